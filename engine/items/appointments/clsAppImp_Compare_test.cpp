/*
 * Runs CMPAPP messages of one partner against a simulated Outlook store and network share, and
 * judges the compare by what it leaves behind: imports asked for, message files for the partners,
 * keys recorded in the run, log lines and items in the folders. The base fixture builds that
 * world. Its Compare makes a new importer for each message while the run and the globals carry on,
 * so an answer given in one step counts in the next. Derived fixtures add the set-up for
 * properties, settled differences, series and missing items. Dialogs are scripted before the
 * compare that opens them.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/ConflictAnswers_testing.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/items/appointments/Appointment_testing.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Text.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Database.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The text after "#*" is the folder ID, by which CompareMonitor finds the folder. The same ID with
// a dash starts the keys that the run records.
constexpr const char* kCalPath = "Personal Folders0#$Calendar9#*L001_F000003";
constexpr const char* kTaskPath = "Personal Folders0#$Tasks3#*L001_F000005";
constexpr const char* kCalKey = "L001_F000003-";
constexpr const char* kTaskKey = "L001_F000005-";

TEST(IsKeyInAnswerListTest, AKeyCountsOnlyAtTheStartOfAnEntry) {
  struct Case {
    const char* key;
    const char* list;
    bool found;
  };
  // A labelled entry answers for the bare item in the second row. The third fails because the
  // search text starts with ";" and in ";XAB0001" an X follows it; the fourth fails because the
  // labels differ.
  const Case cases[] = {
      {"AB0001-PC_000001", "AB0001-PC_000001;", true},
      {"AB0001-PC_000001", "CD-PC_000007;AB0001-PC_000001Subject;", true},
      {"AB0001-PC_000001", "XAB0001-PC_000001;", false},
      {"AB0001-PC_000001Subject", "AB0001-PC_000001Location;", false},
      {"AB0001-PC_000001", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(IsKeyInAnswerList(c.key, c.list), c.found) << c.list;
}

// The compare progress window the run shows for a folder.
class RecordingProgress : public frmProgressComp {
 public:
  void ProgBar(int32_t) override {}
  // Counts the times the window is brought up; one for four items of a folder shows that the open
  // window is used again.
  void Show() override { ++shown; }
  int shown = 0;
};

// The item bookkeeping of the folder monitor, finding items by their ID.
class CompareMonitor : public testing::AppFolderMonitor {
 public:
  CompareMonitor(SrvGlobals& g, std::shared_ptr<testing::AppMonitorState> s,
                 std::map<std::string, ol::mapi::Folder>& folders)
      : AppFolderMonitor(g, std::move(s)), folders_(folders) {}
  // Without a match the message is empty, which the compare reads as not found. dups is set to
  // false throughout, so duplicates play no part in these tests.
  ol::mapi::Message FindItemInFolder(const std::string& id, const ol::mapi::Folder& f,
                                     bool& dups) override {
    dups = false;
    for (const ol::mapi::Message m : f.Items())
      if (GetItemID(m) == id) return m;
    return {};
  }
  // An ID that is not in the map gives an empty folder, on which CompareAppMsg returns without
  // comparing. The path must contain "#*".
  ol::mapi::Folder GetFldFromFldPath(const std::string& path, bool, bool, bool) override {
    const auto it = folders_.find(path.substr(path.find("#*") + 2));
    return it == folders_.end() ? ol::mapi::Folder() : it->second;
  }

 private:
  // Refers to the fixture's map, which must outlive the monitor.
  std::map<std::string, ol::mapi::Folder>& folders_;
};

// The imports the compare asks for, as "TYPE|always"; on_import may make
// what the import would.
class CompareProcessor : public testing::TestAppProcessor {
 public:
  using TestAppProcessor::TestAppProcessor;
  // The import is noted and not done, so the item here stays as it was after an APPUPD. on_import
  // runs after the note and may also raise an error, as a real import would.
  void pmsgImportMsgFile(const std::string& type, const std::string&, const std::string&,
                         clsComputer&, bool always) override {
    imports.push_back(type + (always ? "|always" : ""));
    if (on_import) on_import();
  }
  std::vector<std::string> imports;
  std::function<void()> on_import;
};

class ShowingGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  // Calls SrvGlobals directly and so passes over TestSrvGlobals: the window is shown by the
  // engine's own code and the scripted user can answer it.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

// PC1 in Amsterdam in LAN mode on the manual clock (1 March 2024, 10:00
// here); the partners PC2 (the sender), PC3 and PC4 on the server share;
// the calendar and task folders synced with PC2 and PC3 only; a compare run
// of PC2's data; scripted dialogs.
class AppCompareTest : public ::testing::Test {
 protected:
  AppCompareTest() {
    lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server");
    // The share's folder is made on the real disk under tmp_, so what the engine writes to the
    // share can be read back through tmp_.path().
    fs::create_directories(tmp_.path() / "server");
    EXPECT_TRUE(g_.Init("16.0.0.0", false));
    g_.outlookYear = 2013;
    g_.geConnectMode = 0;
    g_.gbCSmode = true;
    g_.compIDthis = "L000";
    g_.goComputers = std::make_shared<clsComputers>(g_);
    g_.goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_.goComputers->CSlocalPath("C:\\Local");
    pc_.files().MkDir("C:\\Local");
    pc_.Service<os::db::Options>().busy_timeout_ms = 0;
    os::db::CreateTemplate(tmp_.path() / "server" / os::db::kFileName);
    g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
    g_.goManager = std::make_shared<clsManager>(g_);
    // The monitor works on this map and on mon_, so the folders, their IDs and the partners that
    // sync them must agree here.
    folders_ = {{"L001_F000003", s_.calendar}, {"L001_F000005", s_.tasks}};
    monitor_ = std::make_shared<CompareMonitor>(g_, mon_, folders_);
    g_.gofldmon = monitor_;
    g_.goAppProc = proc_;
    g_.goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(pc_));
    g_.goRDOSession = w_.Session();
    g_.goCalendarFld = s_.calendar;
    g_.goTasksFld = s_.tasks;
    g_.settings.SyncAppReminders = g_.settings.SyncTaskReminders = true;
    mon_->folder_ids[s_.calendar.EntryID()] = "L001_F000003";
    mon_->folder_ids[s_.tasks.EntryID()] = "L001_F000005";
    mon_->synced = {s_.calendar.EntryID(), s_.tasks.EntryID()};
    // PC4 is not among them, so a message written for it would show that a folder it does not
    // share was sent anyway.
    for (const auto* f : {&s_.calendar, &s_.tasks})
      mon_->synced_with[f->EntryID()] = {"PC2", "PC3"};
    g_.gaComputers = {pc2_, Partner("L002", "PC3"), Partner("L003", "PC4")};
    pc2_->RemotePathLAN("C:\\Remote\\PC2");
    // The test of the item list reads CmpIDs.txt from this directory.
    compare_dir_ = pc_.files().Resolve("C:\\Remote\\PC2\\Compare");
    fs::create_directories(compare_dir_);
    // progress_ stays null until the compare asks for a window, hence the null check before its
    // count is read.
    pc_.Service<ProgressCompWindows>().make = [this] {
      progress_ = std::make_shared<RecordingProgress>();
      return progress_;
    };
    NewRun();
  }
  ~AppCompareTest() override {
    // g_ is declared before folders_ and so destroyed after it. If g_ still held the monitor, the
    // monitor would outlive the map it refers to; letting go here leaves it to monitor_, which is
    // destroyed before the map.
    g_.goCompareRun.reset();
    g_.gofldmon.reset();
    g_.goManager.reset();
  }

  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    // This share path and the directory made below are the same place, which is where Sent looks
    // for messages to the partner.
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    // As read from a registry without standing answers.
    c->ChoiceAppNotFound(9);
    fs::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }

  // A CMPAPP header: the sender's modification time (UTC), the attendees,
  // "M" for an item file.
  static std::string Header(const std::string& id, const std::string& lmt = "3/1/2024 8:00:00 AM",
                            const std::string& attendees = " ", const std::string& form = "-",
                            bool task = false) {
    // The times are UTC: 8:00 AM is 09:00 in Amsterdam in early March. The kind letter and the
    // folder path both follow from task and must agree. Room, subject and times stay the same in
    // all tests, because differences are put in the data lines; attendees are the exception and
    // are compared from this header.
    return "SYN#$" + id + "#$" + (task ? "T" : "A") + "#$" + form + "#$573#%" + lmt +
           "#%3/5/2024 8:00:00 AM#$3/5/2024 9:00:00 AM#$Room 1#$Team#%" +
           (task ? kTaskPath : kCalPath) + "#%" + attendees +
           "#%0#%3/1/2024 7:00:00 AM#%False#%-#%-#%-#%-#%0#%";
  }
  std::string File(const std::string& header, const std::string& lines) {
    // The counter gives each file its own name, so the messages of one test do not overwrite each
    // other.
    const std::string path = (tmp_.path() / ("PC2_" + std::to_string(++files_) + ".txt")).string();
    std::ofstream(path, std::ios::binary) << "CMPAPP#$" << header << "\r\n" << lines;
    return path;
  }
  // Runs one compare: 0, or the number it raised.
  // A run on PC2's compare data, as a folder begin leaves it.
  void NewRun() {
    // A new run has no recorded keys. Its number 7 turns up in the log line of a question that is
    // not repeated.
    run_ = std::make_shared<clsCompareRun>(g_);
    run_->Computer(pc2_);
    run_->CompareSeqNr("7");
    g_.goCompareRun = run_;
  }
  int32_t Compare(const std::string& header, const std::string& file) {
    // The run keeps its folder until the next folder begins.
    const std::string path = header.find(kTaskPath) != std::string::npos ? kTaskPath : kCalPath;
    // A new run also drops the recorded keys, so a test that changes folder starts its list
    // afresh.
    if (!folder_path_.empty() && path != folder_path_) NewRun();
    folder_path_ = path;
    run_->PrevCompareDate(prev_);
    // Each message gets its own importer, so what carries over from one compare to the next is the
    // run, the globals and the store.
    clsAppImp importer(g_, services_);
    importer.Comp(*pc2_);
    importer.MsgType("CMPAPP");
    importer.MsgData(header);
    importer.File(file);
    // The number separates an error passed to the caller, such as 890 for a file that waits, from
    // one reported inside, which gives 0.
    try {
      importer.CompareAppMsg();
      return 0;
    } catch (const Error& e) {
      return e.Number();
    }
  }
  int32_t Compare(const std::string& header, const char* lines) {
    return Compare(header, File(header, lines));
  }

  // "Team" on 5 March 09:00 to 10:00 here, in Room 1.
  ol::mapi::Message Team(const std::string& id, const std::string& subject = "Team") {
    // The kxSCid property is the item ID that FindItemInFolder compares; without it the item would
    // count as missing. The clock stands at 10:00, so that is the time of its last change.
    return w_.NewItem(s_.calendar)
        .Set("Subject", subject)
        .Set("Start", At("3/5/2024 9:00:00 AM"))
        .Set("End", At("3/5/2024 10:00:00 AM"))
        .Set("Location", "Room 1")
        .Set("Importance", 1)
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  }
  // The same as the partner sends it.
  static constexpr const char* kTeamLines =
      "Subject #$# Team\r\nStart #$# 3/5/2024 8:00:00 AM\r\nEnd #$# 3/5/2024 9:00:00 AM\r\n"
      "Location #$# Room 1\r\nImportance #$# 1\r\n";

  Date At(const char* text) { return *os::date::ParseFixed(text); }
  int Count(const ol::mapi::Folder& f) {
    int n = 0;
    for (const ol::mapi::Message m : f.Items()) {
      (void)m;
      ++n;
    }
    return n;
  }
  // The message files written for a partner, as "TYPE#$data" first lines.
  std::vector<std::string> Sent(const std::string& partner) {
    // Files pile up during a test, so loops compare the size before and after a step. The lines
    // are sorted because a directory is read in no fixed order.
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "server" / "PC1" / partner)) {
      if (e.path().extension() != ".txt") continue;
      std::ifstream in(e.path(), std::ios::binary);
      std::string first;
      std::getline(in, first);
      if (!first.empty() && first.back() == '\r') first.pop_back();
      out.push_back(first);
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  std::vector<std::string> Types(const std::string& partner) {
    std::vector<std::string> out;
    for (const auto& line : Sent(partner)) out.push_back(line.substr(0, line.find("#$")));
    return out;
  }
  std::vector<std::string> LogWith(const std::string& part) {
    // The log is read from the start on each call; a test that looks at one step takes the
    // difference of two counts.
    std::vector<std::string> out;
    for (auto& line : testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // The next difference window answers by clicking the controls given, then
  // OK; its exception code and values are kept.
  void AnswerDiff(std::vector<std::string> clicks) {
    // The reading step comes before the clicks, because OK ends the question. One call answers one
    // window, so it must be made before each compare that is to ask.
    auto& script = user_.On("frmAppDiffProp").Do("read the question", [this](forms::Form& f) {
      auto& d = dynamic_cast<frmAppDiffProp&>(f);
      shown_code_ = d.ExceptionCode;
      shown_this_ = d.PropThis;
      shown_other_ = d.PropOther;
      shown_label_ = d.lblProperty.Caption();
      return true;
    });
    for (const auto& c : clicks) script.Click(c);
    script.Click("cmdOK");
  }

  // Members are initialised from top to bottom: the machine comes from the LAN, the Outlook world
  // and g_ from the machine, and the processor, services and partner from g_. Moving one above
  // what it uses would break this.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1", .zone = "Europe/Amsterdam"});
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  forms::testing::ScriptedUi user_{pc_};
  std::shared_ptr<testing::FakeServices> fakes_ = std::make_shared<testing::FakeServices>();
  ShowingGlobals g_{pc_, fakes_};
  std::shared_ptr<testing::AppMonitorState> mon_ = std::make_shared<testing::AppMonitorState>();
  std::map<std::string, ol::mapi::Folder> folders_;
  std::shared_ptr<clsCompareRun> run_;
  std::string folder_path_, prev_;
  fs::path compare_dir_;
  std::shared_ptr<RecordingProgress> progress_;
  std::shared_ptr<CompareMonitor> monitor_;
  std::shared_ptr<CompareProcessor> proc_ = std::make_shared<CompareProcessor>(g_);
  std::shared_ptr<AppImportMembers> services_ = std::make_shared<AppImportMembers>(g_);
  std::shared_ptr<clsComputer> pc2_ = Partner("L001", "PC2");
  int files_ = 0;
  // -1 means that no window was read; 0 cannot serve, being the code of a property question.
  int32_t shown_code_ = -1;
  Variant shown_this_, shown_other_;
  std::string shown_label_;
};

// ---------------------------------------------------------------------------
// Whether an item is compared at all

TEST_F(AppCompareTest, EveryItemIsListedButOnlyChangedOnesAreCompared) {
  struct Case {
    const char* what;
    std::string prev;
    const char* sender_lmt;  // UTC
    bool compared;
  };
  // Here the item was last changed at 10:00, the partner's at 09:00 unless
  // said otherwise.
  const Case cases[] = {
      {"no previous compare", "", "3/1/2024 8:00:00 AM", true},
      {"both older than the previous compare", "3/2/2024 10:00:00 AM", "3/1/2024 8:00:00 AM",
       false},
      {"changed here since", "3/1/2024 9:30:00 AM", "3/1/2024 8:00:00 AM", true},
      {"changed there since", "3/1/2024 10:30:00 AM", "3/1/2024 11:00:00 AM", true},
  };
  int n = 0;
  // In the second row both changes, 10:00 here and 09:00 there, lie before 2 March, so the item is
  // skipped. In the third the change here at 10:00 is later than 09:30. In the fourth the sender's
  // 11:00 UTC is 12:00 here, later than 10:30.
  for (const Case& c : cases) {
    const std::string id = "PC2_00004" + std::to_string(++n);
    Team(id);
    prev_ = c.prev;
    // Counted before and after the compare, since the log holds the earlier rows too.
    const size_t compares = LogWith("clsAppImp.CheckAppProperties runs").size();
    const size_t skipped = LogWith("no compare is needed").size();
    EXPECT_EQ(Compare(Header(id, c.sender_lmt), kTeamLines), 0) << c.what;
    EXPECT_EQ(LogWith("clsAppImp.CheckAppProperties runs").size() - compares, c.compared ? 1u : 0u)
        << c.what;
    EXPECT_EQ(LogWith("no compare is needed").size() - skipped, c.compared ? 0u : 1u) << c.what;
  }
  // Every accepted header is listed for the folder's end check, the skipped
  // item too; nothing differed, so nothing was asked or sent.
  std::ifstream in(compare_dir_ / "CmpIDs.txt", std::ios::binary);
  std::stringstream ids;
  ids << in.rdbuf();
  for (int i = 1; i <= 4; ++i) EXPECT_THAT(ids.str(), HasSubstr("PC2_00004" + std::to_string(i)));
  EXPECT_EQ(run_->ComparedItemsInRun, "");
  ASSERT_NE(progress_, nullptr);
  EXPECT_EQ(progress_->shown, 1);
  EXPECT_THAT(proc_->imports, IsEmpty());
  // The received copies are gone again.
  EXPECT_EQ(Count(s_.calendar), 4);
}

TEST_F(AppCompareTest, AReadOnlyFolderTakesThePartnersVersionWithoutAQuestion) {
  // The two subjects differ, yet no key is recorded, since the read-only road ends before the
  // properties are looked at. The item that exists is updated by CPUPAP, the missing one made by
  // CPNWAP.
  mon_->read_only.insert(s_.calendar.EntryID());
  Team("PC2_000042", "Mine");
  EXPECT_EQ(Compare(Header("PC2_000042"), "Subject #$# Theirs\r\n"), 0);
  EXPECT_EQ(Compare(Header("PC2_000043"), kTeamLines), 0);
  EXPECT_THAT(proc_->imports, ElementsAre("CPUPAP|always", "CPNWAP|always"));
  EXPECT_THAT(LogWith("clsAppImp.CheckAppProperties runs"), IsEmpty());
  EXPECT_EQ(run_->ComparedItemsInRun, "");
}

TEST_F(AppCompareTest, AFailureAfterTheCopyWasSavedLeavesNoCopyAndIsReportedOnce) {
  // Both items exist, so a copy is made for the compare. At the bad start line that copy is
  // already saved in the calendar, and a count of 2 shows that it was removed. The error is
  // reported and not raised, so 0 comes back.
  Team("PC2_000042");
  Team("PC2_000043");
  // A start that cannot be read fails the copy after its save.
  const char* bad = "Subject #$# Team\r\nStart #$# not a date\r\n";
  EXPECT_EQ(Compare(Header("PC2_000042"), bad), 0);
  EXPECT_EQ(Count(s_.calendar), 2);
  EXPECT_TRUE(g_.compareErrorReported);
  EXPECT_EQ(LogWith("in proc: clsAppImport.CompareAppMsg").size(), 1u);
  // Later failures of the run end their item silently, and leave no copy
  // either.
  EXPECT_EQ(Compare(Header("PC2_000043"), bad), 0);
  EXPECT_EQ(Count(s_.calendar), 2);
  EXPECT_EQ(LogWith("in proc: clsAppImport.CompareAppMsg").size(), 1u);
}

// What the store cannot take now waits: the compare file stays, a full
// store ends the partner's reading (891) and is told once, a refused save
// keeps the file (890); a read-only folder's import that waits does the
// same, and nothing of the received copy stays.
TEST_F(AppCompareTest, WhatTheStoreCannotTakeKeepsTheCompareFile) {
  Team("PC2_000042");
  // With the disk full the copy cannot be saved, so the compare stops before any question. Both
  // calls raise kKeptUnapplied, but the second adds no report, as compareErrorReported is set by
  // then.
  w_.Faults().SetDiskFull();
  EXPECT_EQ(Compare(Header("PC2_000042"), "Subject #$# Theirs\r\n"),
            clsProtocolProc::kKeptUnapplied);
  EXPECT_EQ(Compare(Header("PC2_000042"), "Subject #$# Theirs\r\n"),
            clsProtocolProc::kKeptUnapplied);
  w_.Faults().SetDiskFull(false);
  EXPECT_EQ(Count(s_.calendar), 1);
  EXPECT_EQ(LogWith("in proc: clsAppImport.CompareAppMsg").size(), 1u) << "told once";

  mon_->read_only.insert(s_.calendar.EntryID());
  for (const int32_t kept : {890, int32_t{clsProtocolProc::kKeptUnapplied}}) {
    // The refusal now comes out of the import on the read-only road; CompareAppMsg passes either
    // number on unchanged.
    proc_->on_import = [kept] { Raise(kept, "clsAppImp.ImportAppData", "refused"); };
    EXPECT_EQ(Compare(Header("PC2_000043"), kTeamLines), kept);
  }
  EXPECT_EQ(Count(s_.calendar), 1);
}

// The copy a question waits with is marked; the next run removes such copies
// a stop left, and only those.
TEST_F(AppCompareTest, TheReceivedCopyIsMarkedWhileItLivesAndTheNextRunRemovesOneLeft) {
  Team("PC2_000042");
  // Rule 0 asks, so the copy can be looked at while the window is open. It is told from the
  // person's item by its missing ID, as Team has one.
  pc2_->ChoiceAppDiffProp(0);
  std::vector<std::string> copies;
  user_.On("frmAppDiffProp")
      .Do("look at the copy",
          [&](forms::Form&) {
            for (const ol::mapi::Message m : s_.calendar.Items())
              if (monitor_->GetItemID(m).empty())
                copies.push_back(m.Subject() + " " +
                                 monitor_->GetNamedProp(m, "kxImportOpen", 2).ToString());
            return true;
          })
      .Click("optSkip")
      .Click("cmdOK");
  EXPECT_EQ(Compare(Header("PC2_000042"), "Subject #$# Theirs\r\n"), 0);
  EXPECT_THAT(copies, ElementsAre("Theirs True"));
  EXPECT_EQ(Count(s_.calendar), 1);

  const auto put = [&](const ol::mapi::Folder& f, const std::string& subject, const char* id,
                       bool marked) {
    auto item = w_.NewItem(f).Set("Subject", subject);
    if (*id) item.Named(ol::kProgramSet, "kxSCid", std::string(id));
    if (marked) item.Named(ol::kProgramSet, "kxImportOpen", true);
    item.Save();
  };
  // The mark and the missing ID must come together: of the four items, the two that have the mark
  // and no ID go, one from each folder, while the one with both and the one with neither stay.
  put(s_.calendar, "copy left", "", true);
  put(s_.tasks, "task copy left", "", true);
  put(s_.calendar, "unfinished import", "PC2_000043", true);
  put(s_.calendar, "the person's new item", "", false);
  clsAppImp::RemoveReceivedCopiesLeft(g_);
  std::vector<std::string> kept;
  for (const auto* f : {&s_.calendar, &s_.tasks})
    for (const ol::mapi::Message m : f->Items()) kept.push_back(m.Subject());
  EXPECT_THAT(
      kept, ::testing::UnorderedElementsAre("Team", "unfinished import", "the person's new item"));
  EXPECT_EQ(LogWith("received copy left by a stop removed").size(), 2u);
}

// ---------------------------------------------------------------------------
// The property table: the first difference only, recorded by its label.

class PropertyTableTest : public AppCompareTest {
 protected:
  // With 2 as the run's answer no window opens, yet ProcessPropDiff still records the key with its
  // label, and the tests read the label from there.
  PropertyTableTest() { g_.compareAnswers.appDiffers = 2; }  // skip, recorded
  // The label of the one question recorded, "" when none.
  std::string Asked(const std::string& key_prefix, const std::string& id) {
    // "L001_F000003-PC2_000111Subject;" has 31 characters; without the 13 of the prefix, the 10 of
    // the ID and the closing ";" 7 are left: "Subject". The list is emptied, so the next row
    // starts without keys.
    const std::string asked = run_->ComparedItemsInRun;
    run_->ComparedItemsInRun.clear();
    if (asked.empty()) return "";
    EXPECT_EQ(asked.rfind(key_prefix + id, 0), 0u) << asked;
    // A first ";" at the very end means a single entry.
    EXPECT_EQ(asked.find(';'), asked.size() - 1) << "one question only: " << asked;
    return asked.substr(key_prefix.size() + id.size(),
                        asked.size() - key_prefix.size() - id.size() - 1);
  }
};

TEST_F(PropertyTableTest, Appointments) {
  struct Case {
    const char* what;
    std::function<void(const ol::mapi::Message&)> here;
    std::string lines;
    std::string attendees;
    const char* label;
  };
  auto set = [](const char* name, Variant v) {
    // Captured by value, since the returned function runs after the arguments of set are gone.
    return [=](const ol::mapi::Message& m) {
      m.Set(name, v);
      m.Save();
    };
  };
  // Rows repeat a line at the end to change it: the later value takes the place of the earlier one
  // and the rest stays equal. The 8:00 start in these lines is UTC and equals the 09:00 of Team.
  const std::string team = kTeamLines;
  const Case cases[] = {
      {"the same", nullptr, team, " ", ""},
      {"prefixes and case", set("Subject", "[PC2] [X] TEAM"), team + "Subject #$# team\r\n", " ",
       ""},
      {"another subject", nullptr, team + "Subject #$# Party\r\n", " ", "Subject"},
      {"a birthday's 's", set("Subject", "John's Birthday"), team + "Subject #$# John Birthday\r\n",
       " ", ""},
      {"'s outside a birthday", set("Subject", "John's party"), team + "Subject #$# John party\r\n",
       " ", "Subject"},
      {"importance", nullptr, team + "Importance #$# 2\r\n", " ", "Importance"},
      {"start, then location: the first only", nullptr,
       team + "Start #$# 3/5/2024 8:30:00 AM\r\nLocation #$# Hall\r\n", " ", "Start time:"},
      {"end", nullptr, team + "End #$# 3/5/2024 9:30:00 AM\r\n", " ", "End time:"},
      {"location", nullptr, team + "Location #$# Hall\r\n", " ", "Location"},
      {"attendees there only", nullptr, team, "bob@example.org", "Required Attendees"},
      {"attendees trimmed",
       [](const ol::mapi::Message& m) {
         m.Recipients().Add("bob@example.org");
         m.Save();
       },
       team, " bob@example.org ", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    // The number counts up from 11, so the IDs keep the same length and none is the start of
    // another.
    const std::string id = "PC2_0001" + std::to_string(10 + ++n);
    const ol::mapi::Message mine = Team(id);
    if (c.here) c.here(mine);
    EXPECT_EQ(Compare(Header(id, "3/1/2024 8:00:00 AM", c.attendees), c.lines.c_str()), 0)
        << c.what;
    EXPECT_EQ(Asked(kCalKey, id), c.label) << c.what;
  }
}

TEST_F(PropertyTableTest, AllDayAgainstMidnightToMidnight) {
  struct Case {
    const char* what;
    const char* end_there;  // UTC
    const char* label;
  };
  const Case cases[] = {
      {"00:00 to 00:00 the next day", "3/5/2024 11:00:00 PM", ""},
      {"00:00 to 12:00", "3/5/2024 11:00:00 AM", "All day event"},
  };
  int n = 0;
  for (const Case& c : cases) {
    // Amsterdam is one hour ahead, so 11:00 PM UTC on 4 March is midnight of the 5th. The first
    // row ends at midnight of the 6th, 24 hour boundaries on, and counts as the same day; the
    // second ends at 12:00, 12 boundaries on, and differs.
    const std::string id = "PC2_00020" + std::to_string(++n);
    w_.NewItem(s_.calendar)
        .Set("Subject", "Team")
        .Set("Start", At("3/5/2024"))
        .Set("End", At("3/6/2024"))
        .Set("AllDayEvent", true)
        .Set("Location", "Room 1")
        .Set("Importance", 1)
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
    const std::string lines =
        std::string("Subject #$# Team\r\nStart #$# 3/4/2024 11:00:00 PM\r\n") + "End #$# " +
        c.end_there + "\r\nLocation #$# Room 1\r\nImportance #$# 1\r\n";
    EXPECT_EQ(Compare(Header(id), lines.c_str()), 0) << c.what;
    EXPECT_EQ(Asked(kCalKey, id), c.label) << c.what;
  }
}

TEST_F(PropertyTableTest, Tasks) {
  struct Case {
    const char* what;
    std::function<void(const ol::mapi::Message&)> here;
    std::string lines;
    const char* label;
  };
  // Task dates are sent as plain days and compared without a shift of zone.
  const std::string milk =
      "Subject #$# Buy milk\r\nStartDate #$# 3/5/2024\r\nDueDate #$# 3/7/2024\r\nImportance #$# "
      "1\r\n";
  // In the third row both completion dates mean none, so they pass even if their values are not
  // equal.
  const Case cases[] = {
      {"the same", nullptr, milk, ""},
      {"due date", nullptr, milk + "DueDate #$# 3/8/2024\r\n", "Due Date"},
      {"two dates that are none",
       [](const ol::mapi::Message& m) {
         m.Set("DateCompleted", Date(0.0));
         m.Save();
       },
       milk + "DateCompleted #$# @DEL@\r\n", ""},
      {"status", nullptr, milk + "Status #$# 2\r\n", "Status"},
      {"percentage", nullptr, milk + "PercentComplete #$# 50\r\n", "Percentage complete"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "PC2_00030" + std::to_string(++n);
    const ol::mapi::Message mine = w_.NewItem(s_.tasks)
                                       .Set("Subject", "Buy milk")
                                       .Set("StartDate", At("3/5/2024"))
                                       .Set("DueDate", At("3/7/2024"))
                                       .Set("Importance", 1)
                                       .Named(ol::kProgramSet, "kxSCid", id)
                                       .Save();
    if (c.here) c.here(mine);
    const std::string header = Header(id, "3/1/2024 8:00:00 AM", " ", "-", true);
    EXPECT_EQ(Compare(header, c.lines.c_str()), 0) << c.what;
    EXPECT_EQ(Asked(kTaskKey, id), c.label) << c.what;
  }
  EXPECT_EQ(Count(s_.tasks), 5) << "the task copies are gone";
}

TEST_F(PropertyTableTest, RecurrencePatterns) {
  struct Case {
    const char* what;
    bool task;
    bool no_end_here;
    std::string lines;
    const char* label;
    int32_t count = 10;  // the occurrences here
  };
  // Outlook's numbers: type 1 is weekly and mask 4 is Tuesday, which 5 March 2024 is.
  const std::string weekly =
      "IsRecurring #$# 1\r\nRecurrenceType #$# 1\r\nDayOfWeekMask #$# 4\r\nInterval #$# 1\r\n"
      "DayOfMonth #$# 0\r\nInstance #$# 0\r\nMonthOfYear #$# 0\r\nPatternStartDate #$# "
      "3/5/2024\r\n";
  // Rows that leave the count out have 10 occurrences here; the interval row sets 1. Regenerate
  // counts for tasks alone: the same line asks for the task and passes for the appointment.
  const Case cases[] = {
      {"the same", false, false, weekly + "Occurrences #$# 10\r\n", ""},
      {"occurrences", false, false, weekly + "Occurrences #$# 12\r\n", "Number of occurrences"},
      {"no end against an end", false, false, weekly + "NoEndDate #$# 1\r\n", "No end date"},
      {"both without end", false, true, weekly + "NoEndDate #$# 1\r\n", ""},
      // One occurrence ends on its first day, whatever the interval.
      {"interval", false, false, weekly + "Occurrences #$# 1\r\nInterval #$# 2\r\n",
       "Interval between occurrances", 1},
      {"regenerate of a task", true, false, weekly + "Occurrences #$# 10\r\nRegenerate #$# 1\r\n",
       "Regenerate?"},
      {"regenerate of an appointment", false, false,
       weekly + "Occurrences #$# 10\r\nRegenerate #$# 1\r\n", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "PC2_00040" + std::to_string(++n);
    const ol::mapi::Message mine = c.task ? w_.NewItem(s_.tasks)
                                                .Set("Subject", "Team")
                                                .Set("StartDate", At("3/5/2024"))
                                                .Set("DueDate", At("3/5/2024"))
                                                .Set("Importance", 1)
                                                .Named(ol::kProgramSet, "kxSCid", id)
                                                .Save()
                                          : Team(id);
    // Asking for the pattern turns the item into a series, and the Save below stores the settings.
    // The end is given either as NoEndDate or as a number of occurrences, not both.
    const ol::RecurrencePattern p = mine.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.DayOfWeekMask(4);
    p.Interval(1);
    p.DayOfMonth(0);
    p.Instance(0);
    p.MonthOfYear(0);
    p.PatternStartDate(At("3/5/2024"));
    if (c.no_end_here)
      p.NoEndDate(true);
    else
      p.Occurrences(c.count);
    mine.Save();
    std::string lines = c.lines;
    if (c.task)
      lines +=
          "Subject #$# Team\r\nStartDate #$# 3/5/2024\r\nDueDate #$# 3/5/2024\r\nImportance #$# "
          "1\r\n";
    else
      lines += kTeamLines;
    EXPECT_EQ(Compare(Header(id, "3/1/2024 8:00:00 AM", " ", "-", c.task), lines.c_str()), 0)
        << c.what;
    EXPECT_EQ(Asked(c.task ? kTaskKey : kCalKey, id), c.label) << c.what;
  }
}

// ---------------------------------------------------------------------------
// Settling a difference

class PropDiffTest : public AppCompareTest {
 protected:
  // "Team" here against "Party" there.
  int32_t CompareParty(const std::string& id, const std::string& lmt = "3/1/2024 8:00:00 AM") {
    // The subject is the single difference, so the recorded key ends in "Subject".
    return Compare(Header(id, lmt), (std::string(kTeamLines) + "Subject #$# Party\r\n").c_str());
  }
};

TEST_F(PropDiffTest, ThePartnersRuleDecidesOrAsks) {
  auto wrapper = FolderMonitorTesting::Wrap(*monitor_, s_.calendar);
  ASSERT_TRUE(wrapper);
  struct Case {
    const char* what;
    int32_t rule;
    bool compared_since_change;  // the folder was compared after the change here
    const char* sender_lmt;
    bool asks;
    std::vector<std::string> imports;
    size_t to_pc2, to_pc3;
  };
  // Updated here, the item goes on to PC3 as well.
  const Case cases[] = {
      {"0 asks", 0, false, "3/1/2024 8:00:00 AM", true, {}, 0, 0},
      {"1, never compared, asks", 1, false, "3/1/2024 11:00:00 AM", true, {}, 0, 0},
      {"1, old here and newer there",
       1,
       true,
       "3/1/2024 11:00:00 AM",
       false,
       {"APPUPD|always"},
       0,
       1},
      {"1, old here and older there, asks", 1, true, "3/1/2024 8:00:00 AM", true, {}, 0, 0},
      {"2 updates here", 2, false, "3/1/2024 8:00:00 AM", false, {"APPUPD|always"}, 0, 1},
      {"3 updates the others", 3, false, "3/1/2024 8:00:00 AM", false, {}, 1, 1},
      {"7 counts as 2", 7, false, "3/1/2024 8:00:00 AM", false, {"APPUPD|always"}, 0, 1},
  };
  // Rule 1 goes by dates. The item here changed at 10:00 and the folder was compared at 10:30, so
  // ours is old. The sender's 11:00 UTC is 12:00 here and newer, so its version wins without a
  // question; 8:00 UTC is 09:00, older as well, and asks. A folder never compared asks too.
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "PC2_00050" + std::to_string(++n);
    Team(id);
    pc2_->ChoiceAppDiffProp(c.rule);
    // Set or blanked for each row, since the wrapper would otherwise keep the date of the row
    // before.
    if (c.compared_since_change)
      wrapper->SetDateCompared(At("3/1/2024 10:30:00 AM"));
    else
      wrapper->SetHiddenMsgValue("TovimerFldCompared", "", false);
    proc_->imports.clear();
    const size_t pc2 = Sent("PC2").size(), pc3 = Sent("PC3").size();
    if (c.asks) AnswerDiff({"optSkip"});
    EXPECT_EQ(CompareParty(id, c.sender_lmt), 0) << c.what;
    // The windows shown so far must equal the asking rows up to and including this one; c refers
    // into the array, so &c + 1 is the end of that part.
    EXPECT_EQ(user_.ShownNamed("frmAppDiffProp").size(),
              static_cast<size_t>(
                  std::count_if(std::begin(cases), &c + 1, [](const Case& k) { return k.asks; })))
        << c.what;
    EXPECT_EQ(proc_->imports, c.imports) << c.what;
    // The partner's version goes on to PC3 alone, as PC2 sent it; our version goes to both.
    EXPECT_EQ(Sent("PC2").size() - pc2, c.to_pc2) << c.what;
    EXPECT_EQ(Sent("PC3").size() - pc3, c.to_pc3) << c.what;
    EXPECT_THAT(run_->ComparedItemsInRun, HasSubstr(kCalKey + id + "Subject;")) << c.what;
  }
  for (const auto& type : Types("PC3")) EXPECT_EQ(type, "CPUPAP");
  EXPECT_THAT(Types("PC4"), IsEmpty()) << "PC4 does not share the folder";
}

TEST_F(PropDiffTest, TheUsersAnswerIsCarriedOut) {
  struct Case {
    const char* what;
    std::vector<std::string> clicks;  // then OK; empty: the close box
    std::vector<std::string> imports;
    size_t to_pc2, to_pc3;
  };
  const Case cases[] = {
      {"0: here, then on to the other synced partner", {"optUpdThis"}, {"APPUPD|always"}, 0, 1},
      {"1: to every synced partner", {"optUpdOther"}, {}, 1, 1},
      {"2: skipped", {"optSkip"}, {}, 0, 0},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "PC2_00060" + std::to_string(++n);
    Team(id);
    proc_->imports.clear();
    const size_t pc2 = Sent("PC2").size(), pc3 = Sent("PC3").size();
    AnswerDiff(c.clicks);
    EXPECT_EQ(CompareParty(id), 0) << c.what;
    EXPECT_EQ(shown_label_, "Subject") << c.what;
    EXPECT_EQ(proc_->imports, c.imports) << c.what;
    EXPECT_EQ(Sent("PC2").size() - pc2, c.to_pc2) << c.what;
    EXPECT_EQ(Sent("PC3").size() - pc3, c.to_pc3) << c.what;
    EXPECT_THAT(run_->ComparedItemsInRun, HasSubstr(kCalKey + id + "Subject;")) << c.what;
  }
  for (const auto& type : Types("PC3")) EXPECT_EQ(type, "CPUPAP");
  EXPECT_THAT(Types("PC4"), IsEmpty()) << "PC4 does not share the folder";
  EXPECT_FALSE(run_->IsCanceled());
  // Without the option for the rest of the run the stored answer is still 9, which makes the next
  // difference ask again.
  EXPECT_EQ(g_.compareAnswers.appDiffers, 9) << "nothing kept for the run";
}

TEST_F(PropDiffTest, TheCloseBoxSkips) {
  Team("PC2_000042");
  // An option is chosen before the close box, so the test shows that closing drops it: no import,
  // no message, just a skip.
  user_.On("frmAppDiffProp").Click("optUpdThis").Close();
  EXPECT_EQ(CompareParty("PC2_000042"), 0);
  EXPECT_THAT(proc_->imports, IsEmpty());
  EXPECT_THAT(Sent("PC2"), IsEmpty());
  EXPECT_THAT(LogWith("user skips this app now"), Not(IsEmpty()));
}

TEST_F(PropDiffTest, StopAsksFirstAndOnlyYesStops) {
  Team("PC2_000042");
  // The first stop is taken back in the message window, so a second click is needed. After the yes
  // the key is recorded all the same, unlike a stop for a missing item.
  user_.On("frmAppDiffProp").Click("cmdCancel").Click("cmdCancel");
  user_.On("frmMessage").Click("cmdCancel");  // no: the window stays
  user_.On("frmMessage").Click("cmdOk");      // yes
  EXPECT_EQ(CompareParty("PC2_000042"), 0);
  EXPECT_TRUE(run_->IsCanceled());
  EXPECT_THAT(proc_->imports, IsEmpty());
  EXPECT_THAT(LogWith("user cancels comparing apps"), Not(IsEmpty()));
  EXPECT_THAT(run_->ComparedItemsInRun, HasSubstr(std::string(kCalKey) + "PC2_000042Subject;"));
}

TEST_F(PropDiffTest, TheSameChoiceForTheRestOfTheRunAndQuestionsAskedOnce) {
  Team("PC2_000042");
  Team("PC2_000043");
  // optDiffNowSame stores the choice 2 for the run. The second item then differs without a window:
  // one window, two skips in the log.
  AnswerDiff({"optSkip", "optDiffNowSame"});
  EXPECT_EQ(CompareParty("PC2_000042"), 0);
  EXPECT_EQ(g_.compareAnswers.appDiffers, 2);
  // The next difference of the run takes it without a window.
  EXPECT_EQ(CompareParty("PC2_000043"), 0);
  EXPECT_EQ(user_.ShownNamed("frmAppDiffProp").size(), 1u);
  EXPECT_EQ(LogWith("user skips this app now").size(), 2u);

  // A question settled in this compare request is not raised again.
  g_.compareAnswers.appDiffers = 9;
  const std::string asked = run_->ComparedItemsInRun;
  // With the run's answer back at 9 a new question would open, so it is the recorded key that
  // holds it back, and the list does not grow.
  EXPECT_EQ(CompareParty("PC2_000042"), 0);
  EXPECT_THAT(LogWith("choice dialog for property Subject for this app was already shown during "
                      "comparerun 7 so skipping it now"),
              Not(IsEmpty()));
  EXPECT_EQ(run_->ComparedItemsInRun, asked);
  EXPECT_EQ(user_.ShownNamed("frmAppDiffProp").size(), 1u);
}

// ---------------------------------------------------------------------------
// Exceptions of a series

class ExceptionsTest : public AppCompareTest {
 protected:
  // "Standup" weekly on Tuesdays 09:00 to 09:30 from 6 February, twenty
  // times, here with the ID and there as the partner's item file.
  ol::mapi::Message Series(const ol::mapi::Folder& f, const std::string& id) {
    auto b = w_.NewItem(f)
                 .Set("Subject", "Standup")
                 .Set("Start", At("2/6/2024 9:00:00 AM"))
                 .Set("End", At("2/6/2024 9:30:00 AM"))
                 .Set("Location", "Room 1")
                 .Set("Importance", 1);
    // An empty ID leaves the item without kxSCid, as the partner's series must not pass for the
    // one here.
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    const ol::mapi::Message m = b.Save();
    const ol::RecurrencePattern p = m.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.DayOfWeekMask(4);
    p.Interval(1);
    p.PatternStartDate(At("2/6/2024"));
    p.Occurrences(20);
    m.Save();
    return m;
  }
  using Changes = std::function<void(const ol::mapi::Message&)>;
  // Compares the series with the exceptions made here and there.
  void CompareSeries(const std::string& id, const Changes& here, const Changes& there) {
    const ol::mapi::Message mine = Series(s_.calendar, id);
    here(mine);
    mine.Save();
    // The partner's series is built in the archive calendar, apart from the folder under compare.
    const ol::mapi::Message theirs = Series(s_.archiveCalendar, "");
    there(theirs);
    theirs.Save();
    const std::string header = Header(id, "3/1/2024 8:00:00 AM", " ", "M");
    const std::string file = File(header, "");
    // The item file stands beside the text file under the same name: "PC2_1.txt" loses four
    // characters and gets ".msg". The "M" in the header makes the importer take the item from it.
    std::string msg = file.substr(0, file.size() - 4) + ".msg";
    ol::Item::From(theirs).SaveAs(msg);
    theirs.Delete();  // to Deleted Items: the item file is all the partner's
    EXPECT_EQ(Compare(header, file), 0);
  }
  Changes Deleted(const char* date) {
    // The pointer is copied and not the text, so date must be a literal or other text that
    // outlives the function.
    return [=, this](const ol::mapi::Message& m) { w_.DeleteOccurrence(m, At(date)); };
  }
  Changes Changed(const char* date, const char* start, const char* end,
                  const char* location = "Room 1") {
    // date names the occurrence by its planned time; start and end are the times it is moved to.
    return [=, this](const ol::mapi::Message& m) {
      w_.ChangeOccurrence(m, At(date),
                          {{"Start", At(start)}, {"End", At(end)}, {"Location", location}});
    };
  }
  static Changes Both(Changes a, Changes b) {
    return [=](const ol::mapi::Message& m) {
      a(m);
      b(m);
    };
  }
  static void None(const ol::mapi::Message&) {}
};

TEST_F(ExceptionsTest, OneQuestionForTheFirstFutureDifference) {
  // Now is 1 March 10:00 here: 13 February lies in the past, 12 and 19
  // March to come.
  struct Case {
    const char* what;
    Changes here, there;
    int32_t code;  // -1: no question
  };
  // With equal numbers of exceptions, a deletion here gives 5 and one there 6; an extra change
  // gives 1 here and 2 there. In the third row the February pair is past, so the March pair is
  // compared: 10:00 against 11:00 is a plain difference in Start, code 0. The location row asks
  // nothing, as CheckAppProperties returns before Location for an exception.
  const Case cases[] = {
      {"same numbers, deleted here", Deleted("3/12/2024 9:00:00 AM"),
       Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM"), 5},
      {"same numbers, deleted there",
       Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM"),
       Deleted("3/12/2024 9:00:00 AM"), 6},
      {"a past deletion is passed over for the next pair",
       Both(Deleted("2/13/2024 9:00:00 AM"),
            Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM")),
       Both(Changed("2/13/2024 9:00:00 AM", "2/13/2024 10:00:00 AM", "2/13/2024 10:30:00 AM"),
            Changed("3/12/2024 9:00:00 AM", "3/12/2024 11:00:00 AM", "3/12/2024 11:30:00 AM")),
       0},
      {"an extra change here",
       Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM"), None, 1},
      {"an extra change there", None,
       Changed("3/19/2024 9:00:00 AM", "3/19/2024 10:00:00 AM", "3/19/2024 10:30:00 AM"), 2},
      {"an extra deletion there, found by its place",
       Changed("3/19/2024 9:00:00 AM", "3/19/2024 10:00:00 AM", "3/19/2024 10:30:00 AM"),
       Both(Deleted("3/12/2024 9:00:00 AM"),
            Changed("3/19/2024 9:00:00 AM", "3/19/2024 10:00:00 AM", "3/19/2024 10:30:00 AM")),
       6},
      {"an occurrence's location is not compared",
       Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM", "Hall"),
       Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM"), -1},
      {"a deletion here without counterpart", Deleted("3/12/2024 9:00:00 AM"), None, -1},
      {"an extra change that is past", None,
       Changed("2/13/2024 9:00:00 AM", "2/13/2024 10:00:00 AM", "2/13/2024 10:30:00 AM"), -1},
  };
  int n = 0;
  for (const Case& c : cases) {
    const std::string id = "PC2_00070" + std::to_string(++n);
    const size_t shown = user_.ShownNamed("frmAppDiffProp").size();
    // Reset, so that a row without a question cannot pass or fail on the code of the row before.
    shown_code_ = -1;
    if (c.code >= 0) AnswerDiff({"optSkip"});
    CompareSeries(id, c.here, c.there);
    EXPECT_EQ(shown_code_, c.code) << c.what;
    EXPECT_EQ(user_.ShownNamed("frmAppDiffProp").size() - shown, c.code >= 0 ? 1u : 0u) << c.what;
    if (c.code == 0) {
      EXPECT_EQ(shown_label_, "Start time:") << c.what;
    }
  }
}

TEST_F(ExceptionsTest, TheDeletedOccurrenceIsDescribed) {
  AnswerDiff({"optSkip"});
  CompareSeries("PC2_000042", Deleted("3/12/2024 9:00:00 AM"),
                Changed("3/12/2024 9:00:00 AM", "3/12/2024 10:00:00 AM", "3/12/2024 10:30:00 AM"));
  ASSERT_EQ(shown_code_, 5);
  // The side that lost the occurrence shows its planned time, the other side a text about the
  // changed one.
  EXPECT_EQ(shown_this_.ToDate(), At("3/12/2024 9:00:00 AM")) << "the planned date";
  EXPECT_THAT(shown_other_.ToString(), HasSubstr("Standup on 3/12/2024 9:00:00 AM from "));
  // An exception question carries no label: it counts for every question
  // of the series.
  EXPECT_EQ(run_->ComparedItemsInRun, std::string(kCalKey) + "PC2_000042;");
  EXPECT_THAT(LogWith("future exception deleted on this computer"), Not(IsEmpty()));
}

// ---------------------------------------------------------------------------
// An item that is not here

class NotFoundTest : public AppCompareTest {
 protected:
  int32_t CompareMissing(const std::string& id = "PC2_000099") {
    return Compare(Header(id), kTeamLines);
  }
  // A missing item is recorded under its bare key, without a label.
  const std::string key_ = std::string(kCalKey) + "PC2_000099;";
};

TEST_F(NotFoundTest, StandingAnswersDecideWithoutAQuestion) {
  pc2_->ChoiceAppNotFound(2);
  EXPECT_EQ(CompareMissing(), 0);
  EXPECT_THAT(LogWith("App PC2_000099 NOT FOUND on this while on other: app skipped"),
              Not(IsEmpty()));
  EXPECT_EQ(run_->ComparedItemsInRun, key_);

  // The run's answer 1: the item goes on the partners that share the folder.
  pc2_->ChoiceAppNotFound(9);
  g_.compareAnswers.appNotHere = 1;
  // The key of the first round would make the compare skip the item before it reached the run's
  // answer. That answer counts now because the partner's is back at 9.
  run_->ComparedItemsInRun.clear();
  EXPECT_EQ(CompareMissing(), 0);
  const std::string del = std::string("APPDEL#$PC2_000099#%") + kCalPath;
  // The sender is among the receivers, since the item is to be deleted there as well.
  EXPECT_THAT(Sent("PC2"), ElementsAre(del));
  EXPECT_THAT(Sent("PC3"), ElementsAre(del));
  EXPECT_THAT(Sent("PC4"), IsEmpty());
  EXPECT_EQ(run_->ComparedItemsInRun, key_);
  EXPECT_EQ(Count(s_.calendar), 0);
}

TEST_F(NotFoundTest, CreatedHereAndPassedOnOnlyWhereTheFolderIsShared) {
  // The import makes the item as the real one would.
  std::string made = "PC2_000099";
  // made is captured by reference, so the second round makes the item under the new ID. Without an
  // item in the folder after the import, nothing would be passed on.
  proc_->on_import = [&] { Team(made); };
  testing::AnswerDelOrCreate(user_, {0});
  // With PC2 alone the sender is the one partner of the folder, and OtherSyncedComps comes back
  // empty.
  mon_->synced_with[s_.calendar.EntryID()] = {"PC2"};
  EXPECT_EQ(CompareMissing(), 0);
  EXPECT_THAT(proc_->imports, ElementsAre("APPNEW|always"));
  EXPECT_THAT(Sent("PC3"), IsEmpty()) << "with the sender as the only partner nothing is sent";
  EXPECT_THAT(Sent("PC2"), IsEmpty());

  mon_->synced_with[s_.calendar.EntryID()] = {"PC2", "PC3"};
  run_->ComparedItemsInRun.clear();
  testing::AnswerDelOrCreate(user_, {0});
  // The first item now exists, so another ID is needed for one that is missing.
  made = "PC2_000098";
  EXPECT_EQ(CompareMissing(made), 0);
  EXPECT_THAT(Types("PC3"), ElementsAre("CPNWAP"));
  EXPECT_THAT(Sent("PC2"), IsEmpty());
  EXPECT_THAT(Sent("PC4"), IsEmpty());
}

TEST_F(NotFoundTest, TheQuestionShowsTheCopyAndKeepsItsAnswers) {
  // Answer 1 with both ticks set: it is kept in the run and with the partner.
  testing::AnswerDelOrCreate(user_, {1, true, true});
  EXPECT_EQ(CompareMissing(), 0);
  const forms::testing::ShownRecord in = user_.ShownNamed("frmDelOrCreate").back();
  EXPECT_EQ(in.Text("lblExplain2"),
            "from computer PC2 with the same folder on this computer and finds the following "
            "difference:");
  EXPECT_EQ(in.Text("lblFldPathOther"), "Personal Folders-Calendar");
  EXPECT_EQ(in.Text("optDelete"), "Delete appointment Team on the other computer(s)");
  // The copy holds local times: 8:00 UTC in the lines shows as 9:00.
  EXPECT_THAT(in.Text("lblItemDisplayName"), HasSubstr("Team\r\non  3/5/2024  from 9:00"));
  EXPECT_EQ(Count(s_.calendar), 0) << "the copy is gone";
  EXPECT_EQ(g_.compareAnswers.appNotHere, 1);
  EXPECT_EQ(pc2_->ChoiceAppNotFound(), 1);
  EXPECT_THAT(Types("PC3"), ElementsAre("APPDEL"));
}

TEST_F(NotFoundTest, StopEndsTheRunAndRecordsNothing) {
  // The stop returns before the key is recorded, and the copy went before the answer was carried
  // out, so both the list and the calendar are empty.
  testing::AnswerDelOrCreate(user_, {9});
  EXPECT_EQ(CompareMissing(), 0);
  EXPECT_TRUE(run_->IsCanceled());
  EXPECT_EQ(run_->ComparedItemsInRun, "");
  EXPECT_EQ(Count(s_.calendar), 0);
}

TEST_F(NotFoundTest, TheCloseBoxSkipsTheItem) {
  // Choices clicked before closing are dropped with the window: the item is not made and 9 stays
  // as the partner's answer. The skip is recorded, so this run does not ask again.
  user_.On("frmDelOrCreate").Click("optCreate").Click("optFutureSame").Close();
  EXPECT_EQ(CompareMissing(), 0);
  EXPECT_EQ(pc2_->ChoiceAppNotFound(), 9) << "nothing remembered";
  EXPECT_EQ(run_->ComparedItemsInRun, key_);
  EXPECT_EQ(Count(s_.calendar), 0);
  EXPECT_THAT(Sent("PC2"), IsEmpty());
}

}  // namespace
}  // namespace tov
