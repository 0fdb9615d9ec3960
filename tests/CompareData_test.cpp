// PCB writes compare data for the partners that asked for it: the frame
// each requester finds in its compare folder, the requests it refuses, the
// mail list against a small mail processor, failures and the cancel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <set>

#include "engine/control/clsManager.h"
#include "engine/dialogs/frmCmpDataProgress.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateCmpData.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Text.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

std::string Whole(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

// The numbered files of a folder in sequence.
std::vector<fs::path> Numbered(const fs::path& folder) {
  std::vector<fs::path> files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 10 && name.ends_with(".txt") && clsProtocolProc::IsValidNumericFile(name))
      files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

std::vector<std::string> Types(const fs::path& folder) {
  std::vector<std::string> types;
  for (const fs::path& file : Numbered(folder)) types.push_back(FirstLine(file).substr(0, 6));
  return types;
}

ol::mapi::Folder Inbox(const ol::testing::Standard& s) { return s.inbox; }
ol::mapi::Folder NotesFld(const ol::testing::Standard& s) { return s.notes; }

// The mail processor as far as a compare asks it: every mail or post item
// of the folder, for the kinds it is told to list. An item without an ID
// gets one, unless it is told to fail with a number.
class ListingMailProc : public clsMailProcessor {
 public:
  explicit ListingMailProc(SrvGlobals& g) : clsMailProcessor(g), g_(g) {}

  std::optional<std::vector<ol::Item>> GetAllMailsInRange(const ol::mapi::Folder& poFld,
                                                          const std::string&,
                                                          const std::string&) override {
    std::vector<ol::Item> items;
    for (const ol::mapi::Message& m : poFld.Items())
      if (ItemGeneral::IsMailOrPost(m)) items.push_back(ol::Item::From(m));
    if (items.empty()) return std::nullopt;
    return items;
  }
  bool ListsForCompare(int32_t peFldType) const override { return listed.count(peFldType) > 0; }
  void CreateMailDataFiles(const ol::Object& poItem, const ol::mapi::Folder&, bool pbDuplicate,
                           int32_t, const PartnerComps*) override {
    // The compare's call asks for a duplicate; the change detection's new
    // mail is not this test's.
    if (!pbDuplicate) return;
    if (fail_with) Raise(fail_with, "ListingMailProc", "no data file");
    ++duplicates;
    g_.gofldmon->SetItemID(ol::mapi::Message::From(poItem), "PCB_M" + std::to_string(++ids));
  }

  std::set<int32_t> listed{0};
  int32_t fail_with = 0;
  int ids = 0;
  int duplicates = 0;  // IDs given with the duplicate flag

 private:
  SrvGlobals& g_;
};

// The compare dialog's progress window as the creator meets it.
class ProgressWindow : public forms::Form, public frmCmpDataProgress {
 public:
  explicit ProgressWindow(SrvGlobals& g)
      : Form(g.machine().Service<forms::Ui>(), "frmCompare", {.at = {0, 0, 6000, 2400}}),
        busy(*this, "lblBusy", {.at = {120, 120, 5700, 480}}),
        bar(*this, "ProgBar", {.at = {120, 720, 5700, 300}}) {}
  forms::Label& lblBusy() override { return busy; }
  forms::ProgressBar& ProgBar() override { return bar; }
  void Ready() override { ++ready; }

  forms::Label busy;
  forms::ProgressBar bar;
  int ready = 0;
};

class CompareDataTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    B().g().settings.CreateCmpDataInterval = 10;
    fld_id_ = SyncFolder(B(), {&A(), &C()}, Calendar);
  }
  void TearDown() override { ExpectNoUnprovokedErrors(provoked_); }

  clsFolderMonitor& Mon(Computer& c) { return *c.g().gofldmon; }
  Date Now() { return B().machine().clock().Now(); }
  // A request of `from` for its folder, as PCB's queue holds it.
  std::string Request(Computer& from, FolderPick pick, int64_t expires_in_s = 24 * 3600) {
    return "#^" + Mon(from).CreateFolderPathAndType(pick(from.folders()), false) + "#?false#?" +
           os::date::FormatFixed(Now()) + "#?" + os::date::FormatFixed(Now().AddDays(90)) + "#?" +
           os::date::FormatFixed(Now().AddSeconds(expires_in_s)) + "#?" + from.ID();
  }
  // PCB's path-and-type string of its folder.
  std::string P(FolderPick pick) {
    return Mon(B()).CreateFolderPathAndType(pick(B().folders()), false);
  }
  fs::path CmpFolder(Computer& requester) { return MessageFolder(B(), requester) / "Compare"; }
  void Create(const std::string& queue) { EXPECT_TRUE(Mon(B()).CreateCompareData(queue)); }
  void RunUntilCreated(int64_t limit_ms = 60000) {
    for (int64_t spent = 0; spent < limit_ms && B().g().goCreateCmpData; spent += 10)
      lan_.Advance(10);
    EXPECT_EQ(B().g().goCreateCmpData, nullptr) << "still creating";
  }
  // An appointment in PCB's calendar, in the period; with the ID and
  // folder ID a finished sync leaves, or as the person just made it.
  void PutApp(const std::string& subject, int day, bool with_id = true) {
    const ol::testing::Values values = {{"Subject", Variant(subject)},
                                        {"Start", Variant(Date::FromParts(2024, 3, day, 12, 0))},
                                        {"End", Variant(Date::FromParts(2024, 3, day, 13, 0))}};
    if (with_id) {
      PutSyncedItem({&B()}, Calendar, values);
      return;
    }
    ol::testing::ItemBuilder item = B().world().NewItem(B().folders().calendar);
    for (const auto& [name, value] : values) item.Set(name, value);
    item.Save();
  }
  std::shared_ptr<ListingMailProc> UseMailProc() {
    auto proc = std::make_shared<ListingMailProc>(B().g());
    B().g().goMailProc = proc;
    B().g().gbMonMail = true;
    A().g().gbMonMail = true;  // for the wrapper of PCA's inbox
    SyncFolder(B(), {&A()}, Inbox);
    A().g().gbMonMail = false;
    return proc;
  }
  void PutMails(int n) {
    for (int i = 0; i < n; ++i)
      B().world()
          .NewItem(B().folders().inbox)
          .Set("Subject", Variant("Mail " + std::to_string(i)))
          .Save();
  }
  // Files of a compare folder dated a number of days before PCB's today.
  void DateFiles(const fs::path& folder, int days_back) {
    const std::chrono::system_clock::time_point target(
        std::chrono::milliseconds(os::date::LocalToUtcMs(Now().AddDays(-days_back), "UTC")));
    const auto when =
        fs::file_time_type::clock::now() + std::chrono::duration_cast<fs::file_time_type::duration>(
                                               target - std::chrono::system_clock::now());
    for (const auto& entry : fs::directory_iterator(folder))
      fs::last_write_time(entry.path(), when);
  }

  std::string fld_id_;
  std::vector<std::string> provoked_;
};

// One requester, a calendar of two appointments in the period: every
// first line of the frame, the marker, and monitoring off from the start
// to the end.
TEST_F(CompareDataTest, ACalendarIsOneWholeFrame) {
  PutApp("Lunch", 4);
  PutApp("Dentist", 5);
  ASSERT_TRUE(B().g().gbMonitoring);
  Create(Request(A(), Calendar));
  EXPECT_TRUE(B().g().gbCreatingCmpData);
  EXPECT_FALSE(B().g().gbMonitoring);
  lan_.Advance(10);
  EXPECT_FALSE(B().g().gbMonitoring);
  RunUntilCreated();
  EXPECT_FALSE(B().g().gbCreatingCmpData);
  EXPECT_TRUE(B().g().gbMonitoring);

  const fs::path folder = CmpFolder(A());
  EXPECT_THAT(Types(folder),
              ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPAPP", "CMPFLE", "CMPEND"));
  const std::vector<fs::path> files = Numbered(folder);
  EXPECT_EQ(FirstLine(files[0]), "CMPBEG#$START FOLDER COMPARE PROCESS");
  EXPECT_EQ(FirstLine(files[1]), "CMPFLB#$" + P(Calendar) + "#%2");
  EXPECT_EQ(FirstLine(files[4]), "CMPFLE#$" + P(Calendar));
  EXPECT_EQ(FirstLine(files[5]), "CMPEND#$End folder compare process");
  EXPECT_EQ(FirstLine(folder / ("z_" + fld_id_ + ".txt")), "all sync msgs ready");
  EXPECT_THAT(P(Calendar), ::testing::EndsWith("#*" + fld_id_));
  for (const std::string& name : MessagesWaiting(B(), A()))
    EXPECT_FALSE(FirstLine(MessageFolder(B(), A()) / name).starts_with("CMP")) << name;
  EXPECT_FALSE(fs::exists(CmpFolder(C())));
}

// A progress window shows the folder, the item reached and the end.
TEST_F(CompareDataTest, AProgressWindowFollowsTheCreation) {
  PutApp("Lunch", 4);
  PutApp("Dentist", 5);
  SrvGlobals& g = B().g();
  const auto window = std::make_shared<ProgressWindow>(g);
  const auto creator = std::make_shared<clsCreateCmpData>(g);
  g.goCreateCmpData = creator;
  creator->CompareForm(window);
  creator->Start(Request(A(), Calendar));
  EXPECT_EQ(window->busy.Caption(), g.lang->GetStr(255, "CALENDAR"));
  EXPECT_TRUE(window->busy.Visible());
  EXPECT_EQ(window->bar.Max(), 2);
  EXPECT_EQ(window->bar.Value(), 1);
  RunUntilCreated();
  EXPECT_EQ(window->busy.Caption(), g.lang->GetStr(18));
  EXPECT_EQ(window->bar.Value(), 0);
  EXPECT_EQ(window->ready, 1);
  EXPECT_THAT(Types(CmpFolder(A())),
              ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPAPP", "CMPFLE", "CMPEND"));
}

// An appointment without an ID gets one and goes as CMPAPN.
TEST_F(CompareDataTest, AnAppointmentWithoutAnIdGetsOne) {
  PutApp("Walk", 6, false);
  Create(Request(A(), Calendar));
  RunUntilCreated();
  EXPECT_THAT(Types(CmpFolder(A())), ElementsAre("CMPBEG", "CMPFLB", "CMPAPN", "CMPFLE", "CMPEND"));
  EXPECT_FALSE(Mon(B()).GetItemID(Find(B().folders().calendar, "Walk")).empty());
}

// Two partners in one pass, and one partner asking for two folders: each
// frame in its requester's compare folder, CMPEND for the last requester
// only; the second folder follows the first's marker without CMPBEG.
TEST_F(CompareDataTest, SeveralRequestsShareTheFramesAsTheyShould) {
  PutApp("Lunch", 4);
  UseMailProc();
  PutMails(1);
  Create(Request(A(), Calendar) + Request(A(), Inbox) + Request(C(), Calendar));
  RunUntilCreated();
  EXPECT_THAT(Types(CmpFolder(A())),
              ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPFLE", "CMPFLB", "CMPMAI", "CMPFLE"));
  EXPECT_THAT(Types(CmpFolder(C())), ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPFLE", "CMPEND"));
  EXPECT_TRUE(
      fs::exists(CmpFolder(A()) / ("z_" + Mon(B()).GetFldID(B().folders().inbox) + ".txt")));
  EXPECT_TRUE(fs::exists(CmpFolder(C()) / ("z_" + fld_id_ + ".txt")));
}

// What the compare folder holds decides whether the data start afresh.
TEST_F(CompareDataTest, OldCompareDataGoBeforeNewData) {
  const struct {
    int days_back;
    bool afresh;
  } rows[] = {{0, false}, {1, false}, {2, true}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.days_back);
    fs::remove_all(CmpFolder(A()));
    fs::create_directories(CmpFolder(A()));
    os::testing::WriteFile(CmpFolder(A()) / "000007.txt", "CMPFLE#$old\r\n");
    DateFiles(CmpFolder(A()), row.days_back);
    Create(Request(A(), Calendar));
    RunUntilCreated();
    if (row.afresh) {
      EXPECT_THAT(Types(CmpFolder(A())), ElementsAre("CMPBEG", "CMPFLB", "CMPFLE", "CMPEND"));
      EXPECT_THAT(B().LogWith("clsCreateCompareData.InitCompareDir: existing compare date with "
                              "date "),
                  SizeIs(1));
    } else {
      EXPECT_THAT(Types(CmpFolder(A())), ElementsAre("CMPFLE", "CMPFLB", "CMPFLE", "CMPEND"));
      EXPECT_EQ(Numbered(CmpFolder(A()))[1].filename(), "000008.txt");
    }
  }
}

// Requests that are refused write nothing into the asker's compare folder,
// not even its begin or end; the other requests are handled.
TEST_F(CompareDataTest, RefusedRequestsWriteNoFolderData) {
  const std::string before_path = Mon(A()).CreateFolderPathAndType(A().folders().calendar, false);
  const struct {
    const char* what;
    std::function<std::string()> request;
    std::function<void()> arrange;
    std::string log;
    bool alone;  // the refusal holds for any request of the folder's kind
  } rows[] = {
      {"expired", [&] { return Request(A(), Calendar, -60); }, [] {},
       "request to create compare data has expired", false},
      {"not found",
       [&] {
         return "#^" + Replace(before_path, fld_id_, "PCX_F9999") + "#?false#?a#?b#?" +
                os::date::FormatFixed(Now().AddDays(1)) + "#?L001";
       },
       [] {}, "folder from message NOT FOUND. MESSAGE: ", false},
      {"not a partner of the folder", [&] { return Request(A(), Tasks); },
       [&] { SyncFolder(B(), {&C()}, Tasks); },
       "folder Tasks is not synced with computer PCA; no compare data created", false},
      {"not understood", [&] { return "#^" + before_path + "#?false#?x#?L001"; }, [] {},
       "clsCreateCompareData.Start: request not understood: ", false},
      {"read-only here", [&] { return Request(A(), Calendar); },
       [&] { Mon(B()).GetFldWrapper(B().folders().calendar, false)->SetReadOnlyOnThisFlag(true); },
       "NO data created for READ ONLY folder Calendar", true},
      {"calendar not monitored", [&] { return Request(A(), Calendar); },
       [&] { B().g().gbMonCal = false; }, "items of folder Calendar are not monitored", true},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    fs::remove_all(CmpFolder(A()));
    fs::remove_all(CmpFolder(C()));
    row.arrange();
    const size_t logged = B().LogWith(row.log).size();
    // A second request that goes through, from the other partner.
    Create(row.request() + (row.alone ? "" : Request(C(), Calendar)));
    RunUntilCreated();
    EXPECT_THAT(B().LogWith(row.log), SizeIs(logged + 1));
    EXPECT_FALSE(fs::exists(CmpFolder(A())));
    if (!row.alone) {
      EXPECT_THAT(Types(CmpFolder(C())), ElementsAre("CMPBEG", "CMPFLB", "CMPFLE", "CMPEND"));
    }
    Mon(B()).GetFldWrapper(B().folders().calendar, false)->SetReadOnlyOnThisFlag(false);
    B().g().gbMonCal = true;
  }
}

// A contacts folder: every contact as a compare message, and no compare
// period.
TEST_F(CompareDataTest, AContactsFolderSendsEachContact) {
  for (Computer* on : {&A(), &B()}) {
    on->Stop();
    MonitorContacts(*on);
    ASSERT_TRUE(on->Start());
  }
  B().g().settings.CreateCmpDataInterval = 10;
  SyncFolder(B(), {&A()}, Contacts);
  for (const char* name : {"Ann", "Bob"})
    B().world()
        .NewItem(B().folders().contacts)
        .Set("FirstName", Variant(name))
        .Set("FileAs", Variant(name))
        .Save();
  // A list goes after the contacts.
  B().world().NewItem(B().folders().contacts, 7).Set("DLName", Variant("Team")).Save();
  RunUntilIdle();
  const fs::path folder = CmpFolder(A());
  fs::remove_all(folder);
  Create(Request(A(), Contacts));
  RunUntilCreated();
  EXPECT_THAT(Types(folder),
              ElementsAre("CMPBEG", "CMPFLB", "CMPCNT", "CMPCNT", "CMPDLI", "CMPFLE", "CMPEND"));
  EXPECT_EQ(FirstLine(Numbered(folder)[1]), "CMPFLB#$" + P(Contacts) + "#%3");
  EXPECT_THAT(Whole(Numbered(folder)[2]), HasSubstr("\r\nFirstName #$# "));
}

// The mail list, 250 lines a tick; a folder without mail says "---"; an
// empty task folder gets its frame without items.
TEST_F(CompareDataTest, AMailFolderIsListedInOneMessage) {
  const auto proc = UseMailProc();
  const fs::path folder = CmpFolder(A());
  Create(Request(A(), Inbox));
  RunUntilCreated();
  EXPECT_THAT(Types(folder), ElementsAre("CMPBEG", "CMPFLB", "CMPMAI", "CMPFLE", "CMPEND"));
  EXPECT_EQ(FirstLine(Numbered(folder)[1]), "CMPFLB#$" + P(Inbox) + "#%0");
  EXPECT_EQ(Whole(Numbered(folder)[2]), "CMPMAI#$" + P(Inbox) + "#%-\r\n---\r\n");

  // Gone before the sync, whose reading on PCA would take them up.
  fs::remove_all(folder);
  SyncFolder(B(), {&A()}, Tasks);
  Create(Request(A(), Tasks));
  RunUntilCreated();
  EXPECT_THAT(Types(folder), ElementsAre("CMPBEG", "CMPFLB", "CMPFLE", "CMPEND"));
  EXPECT_EQ(FirstLine(Numbered(folder)[1]), "CMPFLB#$" + P(Tasks) + "#%0");

  const struct {
    int mails;
    int ticks_to_end;  // the tick that writes CMPFLE
  } rows[] = {{500, 3}, {600, 3}};
  int had = 0;
  for (const auto& row : rows) {
    SCOPED_TRACE(row.mails);
    PutMails(row.mails - had);
    had = row.mails;
    fs::remove_all(folder);
    Create(Request(A(), Inbox));  // the first tick
    for (int tick = 1; tick < row.ticks_to_end; ++tick) {
      EXPECT_THAT(Types(folder), ElementsAre("CMPBEG", "CMPFLB")) << tick;
      lan_.Advance(10);
    }
    EXPECT_THAT(Types(folder), ElementsAre("CMPBEG", "CMPFLB", "CMPMAI", "CMPFLE"));
    RunUntilCreated();
    const std::string list = Whole(Numbered(folder)[2]);
    // The first line and the list, each line ended, and the file's end.
    EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), row.mails + 2);
  }
  EXPECT_EQ(proc->duplicates, 600) << "each mail got its ID with its duplicate flag";
  const ol::mapi::Message mail = Find(B().folders().inbox, "Mail 0");
  const std::string line = SplitAll(Whole(Numbered(folder)[2]), "\r\n")[1];
  const auto text = [](const Variant& v) {
    return v.type() == Variant::Type::Date ? os::date::FormatFixed(v.ToDate()) : v.ToString();
  };
  EXPECT_EQ(line, Mon(B()).GetItemID(mail) + "#%" + text(mail.Get("CreationTime")) + "#%" +
                      text(mail.Get("SentOn")) + "#$" + text(mail.Get("SenderName")) + "#$Mail 0");
}

// A failing item is passed over; the same failure twice in a row ends the
// creation without the folder's end; failure 5 gives the item a blank line.
TEST_F(CompareDataTest, ItemFailuresArePassedOverUntilTheyRepeat) {
  const auto proc = UseMailProc();
  PutMails(3);
  const fs::path folder = CmpFolder(A());

  proc->fail_with = 5;
  Create(Request(A(), Inbox));
  RunUntilCreated();
  EXPECT_THAT(Types(folder), ElementsAre("CMPBEG", "CMPFLB", "CMPMAI", "CMPFLE", "CMPEND"));
  EXPECT_EQ(Whole(Numbered(folder)[2]),
            "CMPMAI#$" + P(Inbox) + "#%-\r\n#% #% \r\n#% #% \r\n#% #% \r\n\r\n");

  proc->fail_with = 70;
  fs::remove_all(folder);
  B().user().AnswerMsgBox(1).AnswerMsgBox(1);  // the notices of the two failures
  Create(Request(A(), Inbox));
  RunUntilCreated();
  EXPECT_THAT(Types(folder), ElementsAre("CMPBEG", "CMPFLB"));
  EXPECT_FALSE(fs::exists(folder / ("z_" + Mon(B()).GetFldID(B().folders().inbox) + ".txt")));
  EXPECT_THAT(B().LogWith("clsCreateCompareData.CreateNextFile: error 70 is repeated! Quitting "
                          "creating compare data!"),
              SizeIs(1));
  EXPECT_TRUE(B().g().gbMonitoring);
  provoked_ = {"clsCreateCompareData.CreateNextFile"};
}

// A notes folder has no compare period: each of its notes goes whole, one
// a tick, a note without ID getting one first (CMPNTN); the folder's other
// items are not notes' and are passed over.
TEST_F(CompareDataTest, ANotesFolderSendsEachOfItsNotes) {
  for (Computer* c : {&A(), &B()}) {
    c->g().gbMonNotes = true;
    c->g().goNoteProc = std::make_shared<clsNoteProcessor>(c->g());
  }
  SyncFolder(B(), {&A()}, NotesFld);
  PutSyncedItem({&B()}, NotesFld, {{"Subject", Variant("Shop")}, {"Body", Variant("milk")}});
  B().world().NewItem(B().folders().notes).Set("Subject", Variant("Call Ann")).Save();
  B().world()
      .NewItem(B().folders().notes, int32_t{0})
      .Set("Subject", Variant("A mail in the notes"))
      .Save();

  Create(Request(A(), NotesFld));
  RunUntilCreated();
  const fs::path folder = CmpFolder(A());
  const std::vector<std::string> types = Types(folder);
  ASSERT_THAT(types, SizeIs(6));
  EXPECT_EQ(types[1], "CMPFLB");
  EXPECT_THAT((std::vector<std::string>{types[2], types[3]}),
              ::testing::UnorderedElementsAre("CMPNTE", "CMPNTN"));
  EXPECT_EQ(FirstLine(Numbered(folder)[1]), "CMPFLB#$" + P(NotesFld) + "#%2");
  EXPECT_EQ(types[4], "CMPFLE");
  EXPECT_FALSE(Mon(B()).GetItemID(Find(B().folders().notes, "Call Ann")).empty());
  EXPECT_EQ(FirstLine(folder / ("z_" + Mon(B()).GetFldID(B().folders().notes) + ".txt")),
            "all sync msgs ready");
  for (Computer* c : {&A(), &B()}) c->g().goNoteProc.reset();
}

// Journal entries are not compared: a journal folder's frame goes, empty.
TEST_F(CompareDataTest, AJournalFolderSendsAnEmptyFrame) {
  for (Computer* c : {&A(), &B()}) {
    c->g().gbMonJournal = true;
    c->g().goJournalProc = std::make_shared<clsJournalProcessor>(c->g());
  }
  SyncFolder(B(), {&A()}, Journal);
  Create(Request(A(), Journal));
  RunUntilCreated();
  EXPECT_THAT(Types(CmpFolder(A())), ElementsAre("CMPBEG", "CMPFLB", "CMPFLE", "CMPEND"));
  EXPECT_THAT(B().LogWith("cannot be listed for a compare"), IsEmpty());
  for (Computer* c : {&A(), &B()}) c->g().goJournalProc.reset();
}

// Requests arriving while compare data are created wait for a later pass;
// they still expire.
TEST_F(CompareDataTest, RequestsWaitWhileACreatorRuns) {
  PutApp("Lunch", 4);
  Create(Request(A(), Calendar));
  ASSERT_NE(B().g().goCreateCmpData, nullptr);
  clsManager& manager = *B().g().goManager;
  const std::string waiting = Request(C(), Calendar);
  manager.CreateCompareDataString(waiting);
  manager.GetRemoteDataIsReady();
  EXPECT_EQ(manager.CreateCompareDataString(), waiting);
  RunUntilCreated();
  EXPECT_FALSE(fs::exists(CmpFolder(C())));

  manager.GetRemoteDataIsReady();
  EXPECT_EQ(manager.CreateCompareDataString(), "");
  RunUntilCreated();
  EXPECT_THAT(Types(CmpFolder(C())), ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPFLE", "CMPEND"));

  // One that has ended but is not yet released holds nothing back.
  Create(Request(A(), Calendar));
  B().g().goCreateCmpData->Cancel();
  manager.CreateCompareDataString(Request(A(), Calendar));
  manager.GetRemoteDataIsReady();
  EXPECT_EQ(manager.CreateCompareDataString(), "");
  RunUntilCreated();
  EXPECT_THAT(Types(CmpFolder(A())), ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPFLE", "CMPEND"));
}

// The cancel takes what this creator wrote; another partner's data, not
// yet read there, stay.
TEST_F(CompareDataTest, TheCancelTakesOnlyItsOwnData) {
  PutApp("Lunch", 4);
  PutApp("Dentist", 5);
  Create(Request(C(), Calendar));
  RunUntilCreated();
  const std::vector<std::string> for_c = Types(CmpFolder(C()));
  ASSERT_THAT(for_c, SizeIs(6));

  Create(Request(A(), Calendar));
  ASSERT_THAT(Types(CmpFolder(A())), ElementsAre("CMPBEG", "CMPFLB", "CMPAPP"));
  B().g().goCreateCmpData->Cancel();
  EXPECT_TRUE(B().g().goCreateCmpData->Ready());
  RunUntilCreated();
  EXPECT_THAT(Types(CmpFolder(A())), IsEmpty());
  EXPECT_EQ(Types(CmpFolder(C())), for_c);
  EXPECT_THAT(B().LogWith("clsCreateCompareData.Cancel: CREATING COMPARE DATA HAS STOPPED"),
              SizeIs(1));
  EXPECT_TRUE(B().g().gbMonitoring);
}

}  // namespace
}  // namespace tov::scenario
