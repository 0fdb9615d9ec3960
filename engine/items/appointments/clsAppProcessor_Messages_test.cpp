/*
 * Tests the processor's entry points for received messages, item requests and changed items. For
 * the importer doors, the services hand out a recording importer that writes its calls to a shared
 * log, and the tests compare that log with the expected sequence, with and without an error. The
 * other tests run against the partner fixture and look at what lands in the message folders of PC2
 * and PC3 and in the engine's log.
 */
#include <filesystem>
#include <functional>
#include <memory>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/items/appointments/AppImporter.h"
#include "engine/items/appointments/AppPartners_testing.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// What the importers were told, in order, across every message.
struct ImporterLog {
  std::vector<std::string> calls;
  // Error number that the working calls raise; 0 lets them succeed.
  int32_t fail_with = 0;
};

class RecordingImporter : public AppImporter {
 public:
  explicit RecordingImporter(std::shared_ptr<ImporterLog> log) : log_(std::move(log)) {}
  // Puts the release into the same sequence, which lets a test see that it comes after the work.
  ~RecordingImporter() override { log_->calls.push_back("released"); }

  void Comp(clsComputer& poComp) override { Note("Comp(" + poComp.Name() + ")"); }
  void MsgType(const std::string& v) override { Note("MsgType(" + v + ")"); }
  void MsgData(const std::string& v) override { Note("MsgData(" + v + ")"); }
  void File(const std::string& v) override { Note("File(" + v + ")"); }
  void ImportAppData(bool b) override {
    Act(std::string("ImportAppData(") + (b ? "True" : "False") + ")");
  }
  void CompareAppMsg() override { Act("CompareAppMsg"); }
  void StopSharing() override { Act("StopSharing"); }

 private:
  void Note(const std::string& call) { log_->calls.push_back(call); }
  void Act(const std::string& call) {
    // Noted before raising, so a failed call leaves the same entries as a good one and both tests
    // can use the same expected lists.
    Note(call);
    if (log_->fail_with) Raise(log_->fail_with, "clsAppImp", "import failed");
  }
  std::shared_ptr<ImporterLog> log_;
};

class ImporterServices : public testing::FakeServices {
 public:
  // Notes "new" on each request, which shows whether a door asked for an importer of its own.
  std::unique_ptr<AppImporter> NewAppImporter(SrvGlobals&, clsAppProcessor&) override {
    log->calls.push_back("new");
    return std::make_unique<RecordingImporter>(log);
  }
  std::shared_ptr<ImporterLog> log = std::make_shared<ImporterLog>();
};

class EntryPointTest : public ::testing::Test {
 protected:
  EntryPointTest() {
    EXPECT_TRUE(g_.Init("16.0.0.0", false));
    pc2_.ID("L001");
    pc2_.Name("PC2");
  }
  using Door = std::function<void(clsAppProcessor&, clsComputer&)>;
  // One door with fixed arguments, and the full log that a single pass through it must leave.
  struct Case {
    const char* name;
    Door door;
    std::vector<std::string> calls;
  };
  // Shared by the success and the failure test. The order in the lists matters: the setters must
  // come before the working call, and "released" last.
  static std::vector<Case> Cases() {
    return {
        {"import",
         [](clsAppProcessor& p, clsComputer& c) {
           p.pmsgImportMsgFile("APPUPD", "hdr", "C:\\In\\000004.txt", c, true);
         },
         {"new", "Comp(PC2)", "MsgType(APPUPD)", "MsgData(hdr)", "File(C:\\In\\000004.txt)",
          "ImportAppData(True)", "released"}},
        {"compare",
         [](clsAppProcessor& p, clsComputer& c) {
           p.pmsgCompareApp("C:\\In\\000005.txt", "hdr", c);
         },
         {"new", "Comp(PC2)", "MsgType(CMPAPP)", "MsgData(hdr)", "File(C:\\In\\000005.txt)",
          "CompareAppMsg", "released"}},
        {"stop sharing",
         [](clsAppProcessor& p, clsComputer& c) { p.pmsgStopSharing("SHA#$PC2_000001", c); },
         {"new", "Comp(PC2)", "MsgType(APPSSH)", "MsgData(SHA#$PC2_000001)", "StopSharing",
          "released"}},
    };
  }
  // The number the door raised, 0 for none.
  int32_t Run(const Door& door) {
    try {
      door(proc_, pc2_);
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  }

  // The order of these members matters: each is built from ones above it, and they are destroyed
  // in reverse, so the processor goes before the globals it refers to.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1"});
  std::shared_ptr<ImporterServices> services_ = std::make_shared<ImporterServices>();
  testing::TestSrvGlobals g_{pc_, services_};
  clsComputer pc2_{g_};
  clsAppProcessor proc_{g_};
};

TEST_F(EntryPointTest, EachMessageHasItsOwnImporterSetInOrder) {
  for (const Case& c : Cases()) {
    SCOPED_TRACE(c.name);
    services_->log->calls.clear();
    EXPECT_EQ(Run(c.door), 0);
    EXPECT_EQ(services_->log->calls, c.calls);
    // A second message gets a new importer.
    EXPECT_EQ(Run(c.door), 0);
    // The log was not cleared between the two calls, so it must have doubled: the import door
    // leaves 7 entries a time, 14 in all. An importer kept for reuse would leave out the second
    // "new".
    EXPECT_THAT(services_->log->calls, SizeIs(2 * c.calls.size()));
  }
}

// The expected lists end in "released" here too, so the importer must be freed while the error is
// on its way out. Three numbers are tried to show that the door hands on whatever number it gets.
TEST_F(EntryPointTest, TheImportersErrorsPassUnchangedAndTheImporterIsReleased) {
  for (const int32_t number : {890, 920, 887}) {
    for (const Case& c : Cases()) {
      SCOPED_TRACE(std::string(c.name) + " " + std::to_string(number));
      services_->log->calls.clear();
      services_->log->fail_with = number;
      EXPECT_EQ(Run(c.door), number);
      EXPECT_EQ(services_->log->calls, c.calls);
    }
  }
}

// ---------------------------------------------------------------------------
// A partner's request for an item

class AskTest : public testing::AppPartnersTest {
 protected:
  AskTest() { g_->goAppProc = proc_; }
};

// PC2 asks in each row. The rows vary the form of the request, the partners of the task folder and
// the item's shared-with list, and check whether a message goes out and which log line explains
// it.
TEST_F(AskTest, TheItemGoesBackOnlyToAnAskerEntitledToIt) {
  struct Case {
    const char* name;
    std::string data;
    std::set<std::string> tasks_synced_with;
    // IDs of computers, each closed by a semicolon. "L0011;" begins with the asker's L001 but is
    // another computer, so whole entries must be compared.
    std::string shared_with;
    bool sent;
    std::string log;
  };
  // Path of the task folder, ending in its folder ID. The row with an unknown ID differs just in
  // that ending and must not fall back on the folder's name.
  const std::string tasks_path = "Personal Folders0#$Tasks3#*PC1_F000002";
  const Case cases[] = {
      {"ID alone, task folder synced", "PC1_000007", {"PC2"}, "", true, "New app message created"},
      {"ID alone, not synced",
       "PC1_000007",
       {"PC3"},
       "",
       false,
       "item is not synced with computer PC2"},
      {"ID alone, shared with the asker",
       "PC1_000007",
       {"PC3"},
       "L003;L001;",
       true,
       "New app message created"},
      {"ID alone, shared with another",
       "PC1_000007",
       {"PC3"},
       "L0011;L003;",
       false,
       "item is not synced with computer PC2"},
      {"with folder, synced",
       "PC1_000007#%" + tasks_path,
       {"PC2"},
       "",
       true,
       "New app message created"},
      {"with folder, only shared",
       "PC1_000007#%" + tasks_path,
       {"PC3"},
       "L001;",
       false,
       "item is not synced with computer PC2"},
      {"unknown folder ID",
       "PC1_000007#%Personal Folders0#$Tasks3#*PC9_F000009",
       {"PC2"},
       "",
       false,
       "clsAppProc.pmsgAPPASK: folder could not be found!"},
      {"unknown item",
       "PC1_000099",
       {"PC2"},
       "",
       false,
       "clsAppProc.pmsgAPPASK: item could not be found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (const auto& f : std::filesystem::directory_iterator(tmp_.path() / "server" / "PC1"))
      for (const auto& file : std::filesystem::directory_iterator(f.path()))
        std::filesystem::remove(file.path());
    // The task of the last row has the same ID; left in place, it could be found instead of the
    // new one.
    for (const ol::mapi::Message& m : s_.tasks.Items()) m.Delete();
    const ol::mapi::Message task = Task("PC1_000007");
    if (!c.shared_with.empty()) SetNamed(task, "kxSharedWith", Variant(c.shared_with), 0);
    // The calendar is synced with PC2 in each row, which must not help a request for a task: the
    // folder that holds the item decides.
    SyncWith(s_.calendar, {"PC2", "PC3"});
    SyncWith(s_.tasks, c.tasks_synced_with);
    // Some rows expect the same text, so a new line shows up only against the count before the
    // call.
    const size_t logged = LogWith(c.log).size();

    proc_->pmsgAPPASK(*pc2_, c.data);

    EXPECT_THAT(LogWith(c.log), SizeIs(logged + 1));
    // Holds also where PC3 syncs the folder, since an answer goes to the asker alone.
    EXPECT_THAT(Files("PC3"), IsEmpty());
    if (c.sent) {
      ASSERT_THAT(FirstLines("PC2"), SizeIs(1));
      EXPECT_THAT(FirstLines("PC2")[0], StartsWith("APPNEW#$SYN#$PC1_000007#$T#$"));
    } else {
      EXPECT_THAT(Files("PC2"), IsEmpty());
    }
  }
  // The item IDs in the rows all begin with PC1_0000, so the eight requests give eight such lines,
  // refused ones included.
  EXPECT_THAT(LogWith("clsAppProc.pmsgAPPASK runs: APPASK message received: PC1_0000"),
              SizeIs(std::size(cases)));
}

// The same ID is put in both folders, and both are synced with PC2. The single answer must carry
// the A of an appointment, not the T that a task gives.
TEST_F(AskTest, ACalendarIsSearchedBeforeTheTaskFolders) {
  SyncWith(s_.calendar, {"PC2"});
  SyncWith(s_.tasks, {"PC2"});
  Task("PC1_000007");
  const ol::mapi::Message app = Review("PC1_000007");
  proc_->pmsgAPPASK(*pc2_, "PC1_000007");
  ASSERT_THAT(FirstLines("PC2"), SizeIs(1));
  EXPECT_THAT(FirstLines("PC2")[0], StartsWith("APPNEW#$SYN#$PC1_000007#$A#$"));
}

// ---------------------------------------------------------------------------
// New and changed items through a wrapper of their own

TEST_F(AskTest, NewAndChangedItemsGoToTheFoldersPartnersOrToTheOnesGiven) {
  SyncWith(s_.calendar, {"PC2", "PC3"});
  const ol::mapi::Message app = Review();
  // No partners given, so both partners of the calendar get the message.
  proc_->CreateAppDataFiles(app, s_.calendar, false, 1, nullptr);
  EXPECT_THAT(Types("PC2"), ElementsAre("APPNEW"));
  EXPECT_THAT(Types("PC3"), ElementsAre("APPNEW"));
  // The item had no ID before; creating the message must have written one to it.
  const std::string id = Named(app, "kxSCid");
  EXPECT_FALSE(id.empty());

  // PC3 alone is named, so PC2 stays at its one message although it syncs the calendar as well.
  const clsAppProcessor::PartnerComps only{pc3_};
  proc_->CreateAppDataFiles(Review(), s_.calendar, true, 1, &only);
  EXPECT_THAT(Types("PC2"), SizeIs(1));
  EXPECT_THAT(Types("PC3"), ElementsAre("APPNEW", "APPNEW"));

  // An item the wrapper cannot bind is reported, and nothing goes.
  const size_t reports = LogWith("in proc: clsAppProcessor.CreateAppDataFiles").size();
  proc_->CreateAppDataFiles(ol::Object(), s_.calendar, false, 2, nullptr);
  EXPECT_THAT(LogWith("in proc: clsAppProcessor.CreateAppDataFiles"), SizeIs(reports + 1));
  EXPECT_THAT(Types("PC2"), SizeIs(1));
}

}  // namespace
}  // namespace tov
