// A partner's folder that refuses a write costs the other partners nothing:
// for every kind of item, A writes each partner's files or skips that
// partner with one line naming it, the file and the error; the partners it
// could write get the item at once, and a refusing one gets it once after it
// takes writes again, from the next inspection, which sends the item to
// every partner again. Nobody holds it twice. A partner data folder whose
// path holds ".txt" gets every kind too.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/os/FileFaults.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;

// One kind of item as the person makes it on A, and its copies by name.
struct WriteKind {
  const char* name;
  ScenarioTest::FolderPick pick;
  void (*monitor)(Computer&);
  // A new item named `name`, its body making it travel as its item file
  // where `whole` (and the kind has both forms).
  ol::mapi::Message (*make)(Computer& on, const std::string& name);
  // How a copy is found by that name.
  const char* name_field;
};

ol::mapi::Message New(Computer& on, const ol::mapi::Folder& folder, int32_t type,
                      const ol::testing::Values& values) {
  ol::testing::ItemBuilder item = on.world().NewItem(folder, Variant(type));
  for (const auto& [field, value] : values) item.Set(field, value);
  return item.Save();
}

void NoMonitor(Computer&) {}

const WriteKind kWriteKinds[] = {
    {"Appointment", Calendar, NoMonitor,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().calendar, 1,
                  {{"Subject", Variant(name)},
                   {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                   {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                   {"Body", Variant("bring the plans")}});
     },
     "Subject"},
    {"Task", Tasks, NoMonitor,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().tasks, 3,
                  {{"Subject", Variant(name)},
                   {"DueDate", Variant(Date::FromParts(2024, 3, 8))},
                   {"Importance", Variant(int32_t{2})}});
     },
     "Subject"},
    {"ContactLines", Contacts, MonitorContacts,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().contacts, 2,
                  {{"FirstName", Variant(name)},
                   {"LastName", Variant("Berg")},
                   {"FileAs", Variant(name)},
                   {"JobTitle", Variant("Pilot")}});
     },
     "FileAs"},
    {"ContactItemFile", Contacts, MonitorContacts,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().contacts, 2,
                  {{"FirstName", Variant(name)},
                   {"LastName", Variant("Berg")},
                   {"FileAs", Variant(name)},
                   {"Body", Variant("met at the fair")}});
     },
     "FileAs"},
    {"DistList", Contacts, MonitorContacts,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().contacts, 7,
                  {{"DLName", Variant(name)}, {"Body", Variant("meets on Monday")}});
     },
     "DLName"},
    {"Mail", Drafts, MonitorMail,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().drafts, 0,
                  {{"Subject", Variant(name)}, {"Body", Variant("not yet")}});
     },
     "Subject"},
    {"Note", Notes, MonitorNotesAndJournal,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().notes, 5,
                  {{"Subject", Variant(name)}, {"Body", Variant(name + "\r\nmilk and eggs")}});
     },
     "Subject"},
    {"Journal", Journal, MonitorNotesAndJournal,
     [](Computer& on, const std::string& name) {
       return New(on, on.folders().journal, 4,
                  {{"Subject", Variant(name)},
                   {"Start", Variant(Date::FromParts(2024, 3, 4, 9, 0))},
                   {"End", Variant(Date::FromParts(2024, 3, 4, 9, 30))},
                   {"Type", Variant("Phone call")},
                   {"Body", Variant("talked about the offer")}});
     },
     "Subject"},
};

class PartnerWritesTest : public ScenarioTest, public ::testing::WithParamInterface<WriteKind> {
 protected:
  void SetUp() override {
    C();
    for (Computer* on : {&A(), &B(), &C()}) GetParam().monitor(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B(), &C()}, GetParam().pick);
    RunUntilIdle();
    // The first new item of a run tells the partners the folder's partner
    // list too; from then on a new item is its own message alone.
    GetParam().make(A(), "First");
    RunUntilIdle();
    for (Computer* on : {&B(), &C()}) ReadMessages(*on);
    RunUntilIdle();
  }
  void TearDown() override { os::FileFaults::Clear(); }

  // The copies of the item of that name on the computer.
  int Copies(Computer& on, const std::string& name) {
    int n = 0;
    for (const ol::mapi::Message& item : Items(GetParam().pick(on.folders())))
      n += item.Get(GetParam().name_field).ToString() == name;
    return n;
  }
  size_t Skipped(const Computer& partner) {
    return A().LogWith("partner " + partner.Name() + " skipped: file ").size();
  }
  // The partner's folder on the server, as a part of its native path.
  static std::string Folder(const Computer& to) { return "ToviServer/PCA/" + to.Name() + "/"; }
  // Runs A until an inspection has written for the partner (at most 70
  // minutes of clock).
  void UntilWrittenFor(Computer& to) {
    for (int minute = 0; minute < 70 && MessagesWaiting(A(), to).empty(); ++minute) {
      lan_.Advance(60 * 1000);
      RunUntilIdle();
    }
  }
};

// Every kind x {the first partner refuses, the second, both, one refuses
// a single write and takes the next, one fails a single sync to disk (the
// header's where the item travels as lines, else its item file's)}: each
// failure told once, in one line.
TEST_P(PartnerWritesTest, ARefusingPartnerGetsTheItemOnceAfterwardsAndTheOthersAtOnce) {
  struct Case {
    const char* name;
    std::vector<Computer*> refusing;
    bool once;
    os::FileOp op = os::FileOp::kCreate;
  } cases[] = {{"FirstRefuses", {&B()}, false},
               {"SecondRefuses", {&C()}, false},
               {"BothRefuse", {&B(), &C()}, false},
               {"OneRefusesThenAccepts", {&B()}, true},
               {"OneSyncFailsThenSucceeds", {&B()}, true, os::FileOp::kSync}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string name = std::string(GetParam().name) + c.name;
    const bool both = c.refusing.size() == 2;
    // A share that refuses writes gives 70 ("Permission denied").
    os::FileFaults::Arm({.op = c.op,
                         .errnum = c.op == os::FileOp::kSync ? EIO : EBUSY,
                         .where = both ? "ToviServer/PCA/PC" : Folder(*c.refusing[0]),
                         .times = c.once ? 1 : -1});
    const int failures = static_cast<int>(c.refusing.size());
    for (int i = 0; i < failures; ++i) A().user().AnswerMsgBox(forms::vbOK);
    const size_t skipped_before = Skipped(B()) + Skipped(C());
    GetParam().make(A(), name);
    RunUntilIdle();
    lan_.Advance(5000);
    RunUntilIdle();
    EXPECT_EQ(os::FileFaults::Failed(), failures);
    EXPECT_EQ(Skipped(B()) + Skipped(C()) - skipped_before, static_cast<size_t>(failures))
        << "one line a failure";
    for (Computer* p : {&B(), &C()}) {
      const bool refuses = std::find(c.refusing.begin(), c.refusing.end(), p) != c.refusing.end();
      ReadMessages(*p);
      EXPECT_EQ(Copies(*p, name), refuses ? 0 : 1) << p->Name() << " at once";
    }

    os::FileFaults::Clear();
    for (Computer* p : c.refusing) UntilWrittenFor(*p);
    RunUntilIdle();
    for (Computer* p : {&B(), &C()}) {
      ReadMessages(*p);
      EXPECT_EQ(Copies(*p, name), 1) << p->Name() << " once the folder takes writes";
    }
    // Nothing more goes: the item went, once.
    lan_.Advance(61 * 60 * 1000);
    RunUntilIdle();
    for (Computer* p : {&B(), &C()}) {
      ReadMessages(*p);
      EXPECT_EQ(Copies(*p, name), 1) << p->Name() << " holds a single copy";
      EXPECT_THAT(MessagesWaiting(A(), *p), IsEmpty());
    }
    EXPECT_EQ(Copies(A(), name), 1);
    if (HasFailure()) {
      if (getenv("TOV_DEBUG_LOG"))
        for (const auto& l : A().Log()) std::fprintf(stderr, "A| %s\n", l.c_str());
      break;
    }
  }
  ExpectNoUnprovokedErrors({"skipped: file "});
}

// The partner's data folder lies under folders named "a.txt" and "B.TXT":
// every message of every kind still reaches it, its item file beside it.
TEST_P(PartnerWritesTest, APartnerFolderWhosePathHoldsTxtGetsTheItem) {
  const std::string folder = std::string(kServerPath) + "\\a.txt\\B.TXT";
  fs::create_directories(ServerFolder() / "a.txt" / "B.TXT");
  A().Partner(B())->SavePathLAN(folder);
  B().Partner(A())->RemotePathLAN(folder);
  GetParam().make(A(), "Dotted");
  RunUntilIdle();
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(ServerFolder() / "a.txt" / "B.TXT"))
    names.push_back(entry.path().filename().string());
  EXPECT_THAT(names, Not(IsEmpty()));
  ReadMessages(B());
  EXPECT_EQ(Copies(B(), "Dotted"), 1);
  EXPECT_TRUE(fs::is_empty(ServerFolder() / "a.txt" / "B.TXT")) << "every file read";
  ExpectNoUnprovokedErrors();
}

// What nothing else sends again (a sub-folder made or moved, the folder's
// partner list) that one partner's folder refused: written again to that
// partner alone at a later turn, once.
class OwedMessagesTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B(), &C()}, Calendar);
    RunUntilIdle();
    A().user().Unattended();
  }
  void TearDown() override { os::FileFaults::Clear(); }
  int Waiting(Computer& to, const std::string& type) {
    int n = 0;
    for (const std::string& name : MessagesWaiting(A(), to))
      n += name.ends_with(".txt") && FirstLine(MessageFolder(A(), to) / name).starts_with(type);
    return n;
  }
  static ol::mapi::Folder Sub(const ol::mapi::Folder& parent, const std::string& name) {
    for (const ol::mapi::Folder& f : parent.Folders())
      if (f.Name().starts_with(name)) return f;
    return {};
  }
};

TEST_F(OwedMessagesTest, AMissedFolderOrPartnerListMessageGoesAgainToThePartnerThatMissedIt) {
  const ol::mapi::Folder cal = A().folders().calendar;
  struct Case {
    const char* type;
    std::function<void()> before, act;
    std::function<bool()> arrived;  // on B, after its reading
  } cases[] = {
      {"SYNCMP", nullptr,
       [&] {
         A().world()
             .NewItem(cal)
             .Set("Subject", "Lunch")
             .Set("Start", Date::FromParts(2024, 5, 6, 12, 0))
             .Set("End", Date::FromParts(2024, 5, 6, 13, 0))
             .Save();
       },
       [&] { return !Find(B().folders().calendar, "Lunch").IsNothing(); }},
      {"FLDNEW", nullptr, [&] { A().world().User().AddFolder(cal, "Plans"); },
       [&] { return !Sub(B().folders().calendar, "Plans").IsNothing(); }},
      {"FLDMOV", [&] { A().world().User().AddFolder(cal, "Team"); },
       [&] { A().world().User().MoveFolder(Sub(cal, "Plans"), Sub(cal, "Team")); },
       [&] { return !Sub(Sub(B().folders().calendar, "Team"), "Plans").IsNothing(); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.type);
    if (c.before) {
      c.before();
      RunUntilIdle();
    }
    for (Computer* p : {&B(), &C()}) ReadMessages(*p);
    os::FileFaults::Arm(
        {.op = os::FileOp::kCreate, .errnum = EBUSY, .where = "ToviServer/PCA/PCB/", .times = -1});
    c.act();
    RunUntilIdle();
    EXPECT_EQ(Waiting(C(), c.type), 1) << "the other partner at once";
    EXPECT_EQ(Waiting(B(), c.type), 0);
    ReadMessages(C());

    os::FileFaults::Clear();
    for (int minute = 0; minute < 70 && Waiting(B(), c.type) == 0; ++minute) {
      lan_.Advance(60 * 1000);
      RunUntilIdle();
    }
    EXPECT_EQ(Waiting(B(), c.type), 1) << "once, to the partner that missed it";
    EXPECT_EQ(Waiting(C(), c.type), 0) << "never again to the other";
    ReadMessages(B());
    EXPECT_TRUE(c.arrived());
    lan_.Advance(61 * 60 * 1000);
    RunUntilIdle();
    EXPECT_EQ(Waiting(B(), c.type), 0) << "nothing more goes";
    EXPECT_TRUE(A().Partner(B())->OwedMessages().empty());
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(Kinds, PartnerWritesTest, ::testing::ValuesIn(kWriteKinds),
                         [](const ::testing::TestParamInfo<WriteKind>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace tov::scenario
