/*
 * Drives the compare run through a simulated machine, with PC1 receiving the compare data that PC2
 * wrote. One group of tests writes numbered message files and fires the manager's timer ticks
 * until the run is released; the other calls the folder begin and end handlers directly, so no
 * numbered file has to be read. The run, the manager and the processors hang on the shared
 * globals, and some tests swap a processor there for a recording one to see which items reach it.
 * A folder begin needs its marker "z_<folder ID>.txt" on disk first, otherwise it raises 876.
 * Results are read from the files left, the two logs, the timers, the dialogs shown and the folder
 * contents.
 */
#include "engine/syncdata/clsCompareRun.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmFldCmp.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Date.h"
#include "platform/ol/Props.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The path as the simulated machine sees it; dir_ holds the same folder resolved to the real disk.
// File() needs both, one to write and one to ask the machine for the file's time.
constexpr const char* kCompare = "C:\\Remote\\PC2\\Compare";

// PC1 asked PC2 for compare data; PC2's compare folder for PC1 is
// C:\Remote\PC2\Compare, the calendar is synced with PC2 as L001_F000003.
class CompareRunWorld : public testing::MonitorWorld {
 protected:
  CompareRunWorld() {
    Monitor({"cal", "tasks"});
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    g().goOutl = g().outlook->Application();
    g().goManager = std::make_shared<clsManager>(g());
    g().goAppProc = std::make_shared<clsAppProcessor>(g());
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    g().gbCSmode = false;
    // The expiry cases rest on this limit: a file 24 hours old is still read, one of 25 hours is
    // deleted unread.
    g().settings.NrHoursCompExpires = 24;
    pc2_->RemotePath("C:\\Remote\\PC2");
    for (const auto& [comp, out] : {std::pair{pc2_, "C:\\Out\\PC2"}, {pc3_, "C:\\Out\\PC3"}}) {
      comp->SavePathP2P(out);
      fs::create_directories(pc_.files().Resolve(out));
    }
    pc2_->ChoiceAppFound(2);
    dir_ = pc_.files().Resolve(kCompare);
    fs::create_directories(dir_);
    // The hidden message gives the calendar its folder ID. The same ID ends the path-and-type
    // strings after "#*" and names the marker z_L001_F000003.txt, so the three have to agree.
    w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "L001_F000003").Save();
    calendar_ = FolderMonitorTesting::Wrap(mon(), s_.calendar);
    calendar_->MarkSyncedWithComp(*pc2_, false);
    // The request the folder begin reads back: nrc becomes CompareSeqNr "7" and pcd becomes
    // PrevCompareDate. The fd and td dates bound the period, so an item of 3/5/2024 takes part and
    // one of 5/7/2024 does not.
    calendar_->SetHiddenMsgValue("CompareParams",
                                 "fd=3/1/2024$td=4/1/2024$nrc=7$pcd=2/1/2024 8:00:00 AM");
  }
  // Runs before the base fixture is torn down, so the run, which keeps a reference to the globals,
  // is let go while they still exist. Tests that set a contact or note processor have to drop it
  // themselves, as it is not released here.
  ~CompareRunWorld() override {
    g().goCompareRun.reset();
    g().goProtProc.reset();
    g().goAppProc.reset();
    g().goManager.reset();
  }

  // Started as the reading pass starts it.
  std::shared_ptr<clsCompareRun> StartRun() {
    // The run derives from enable_shared_from_this, so it has to be owned by a shared_ptr. It is
    // put in goCompareRun and given its partner before Start(), since the ticks that Start() arms
    // reach it through the globals.
    auto run = std::make_shared<clsCompareRun>(g());
    g().goCompareRun = run;
    run->Computer(pc2_);
    run->Start();
    return run;
  }
  // The manager's ticks until the run is released; their number.
  int RunToRelease() {
    int ticks = 0;
    // The limit of 100 keeps a run that does not end from hanging the test. The loop goes through
    // the manager and not ProcessNextFile(), because the manager is what releases a ready run and
    // clears goCompareRun.
    while (g().goCompareRun && ticks < 100) {
      g().goManager->TimerFired("CompareRun", Variant(), Variant());
      ++ticks;
    }
    return ticks;
  }
  // A compare file changed the given number of hour boundaries before this
  // machine's now, inside its hour (never after now).
  void File(const std::string& name, const std::string& content, int hours_old = 0) {
    const fs::path path = dir_ / name;
    os::testing::WriteFile(path, content);
    // Date serials count days as a floating value, so the seconds are rounded; cutting them off
    // could lose a second and put a time just before a full hour into the hour before.
    const auto seconds = [](Date d) { return std::llround(d.Serial() * 86400.0); };
    const int64_t now = seconds(pc_.clock().Now());
    const int64_t hour = now - now % 3600;
    // With now at 10:50 and hours_old 25 the target is 10:00 less 25 hours plus 1800 seconds, 9:30
    // the day before. At 10:20 only 1200 seconds are added, so a file with hours_old 0 is dated
    // 10:20 and not 10:30, which would lie ahead of now.
    const int64_t target = hour - int64_t{3600} * hours_old + std::min<int64_t>(1800, now - hour);
    const int64_t written = seconds(pc_.files().FileDateTime(kCompare + std::string("\\") + name));
    // Moves the file time by the difference between the target and what the machine reads for the
    // file just written. That way the host's file clock never has to be converted into the
    // machine's time.
    fs::last_write_time(path, fs::last_write_time(path) + std::chrono::seconds(target - written));
  }
  // A folder's path-and-type string beside the calendar.
  std::string Path(const std::string& name_and_type, const std::string& id) {
    // Cutting at the last "#$" drops the calendar's own name, type and ID and keeps its parents.
    // "Personal Folders0#$Calendar1#*L001_F000003" becomes "Personal Folders0", to which
    // "Projects1" and "L001_F000004" add "#$Projects1#*L001_F000004".
    const std::string cal = mon().CreateFolderPathAndType(s_.calendar, true);
    return cal.substr(0, cal.rfind("#$")) + "#$" + name_and_type + "#*" + id;
  }
  bool Left(const std::string& name) const { return fs::exists(dir_ / name); }
  std::vector<std::string> CmpLog() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_Compare.log", false);
  }
  // Saves an appointment of one hour. An empty id still writes the ID property, with an empty
  // value, unlike the note and contact helpers below, which leave the property out.
  ol::mapi::Message App(const std::string& subject, const std::string& id, const char* start) {
    const Date at = os::date::ParseFixed(start).value();
    return w_.NewItem(s_.calendar)
        .Set("Subject", subject)
        .Set("Start", at)
        .Set("End", at.AddSeconds(3600))
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  }

  // Real directory behind kCompare, for direct checks with std::filesystem.
  fs::path dir_;
  // Wrapper of the calendar, through which tests change its hidden values, read-only flag and
  // compare parameters before a folder begin reads them.
  std::shared_ptr<clsFolder> calendar_;
};

// ---------------------------------------------------------------------------
// The ticks

TEST_F(CompareRunWorld, TheTicksTakeTheFilesInOrderAndTheReleaseResumesTheReadingPass) {
  struct Case {
    const char* what;
    std::vector<std::string> files;  // "name|content|hours old"
    std::vector<std::string> kept;
    bool began;          // a CMPBEG was read
    const char* logged;  // "" none
  };
  const Case cases[] = {
      {"lowest number 000057, a gap, CMPEND before the last",
       {"000057.txt|CMPBEG#$|0", "000058.txt|CMPEND#$|0", "000060.txt|CMPBEG#$|0"},
       {},
       true,
       "clsCompareRun.SetReady: END OF COMPARING DATA with computer PC2"},
      {"exactly NrHoursCompExpires old is read", {"000001.txt|CMPBEG#$|24"}, {}, true, ""},
      {"an hour more is deleted unread",
       {"000001.txt|CMPBEG#$|25"},
       {},
       false,
       "is not processed because older then 24 hours"},
      {"an expired folder begin takes its marker with it",
       {"000001.txt|CMPFLB#$Personal Folders0#$Calendar1#*L001_F000003#%1|25",
        "z_L001_F000003.txt|all sync msgs ready|25"},
       {},
       false,
       "is not processed because older then 24 hours"},
      {"a folder begin before its marker stops the run and stays",
       {"000001.txt|CMPFLB#$Personal Folders0#$Calendar1#*L001_F000003#%1|0",
        "000002.txt|CMPFLE#$Personal Folders0#$Calendar1#*L001_F000003|0"},
       {"000001.txt", "000002.txt"},
       false,
       "clsCompareRun.ProcessNextFile: not all data received; processing files will be stopped "
       "for this computer"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts from an empty compare folder, because the check after the run looks at
    // whatever file is left there.
    for (const auto& e : fs::directory_iterator(dir_)) fs::remove(e.path());
    for (const std::string& f : c.files) {
      // Splits at the first and the last bar, so the content between them could hold bars of its
      // own. "000001.txt|CMPBEG#$|24" gives the name, "CMPBEG#$" and 24 hours.
      const auto bar = f.find('|'), bar2 = f.rfind('|');
      File(f.substr(0, bar), f.substr(bar + 1, bar2 - bar - 1), std::stoi(f.substr(bar2 + 1)));
    }
    // Set to 0 so that a 9 after the run proves that a CMPBEG was handled; an expired or held-back
    // file leaves the 0 standing.
    g().compareAnswers.appOnlyHere = 0;
    // Cleared first, so that finding the timer set afterwards shows that the release armed it.
    g().timers().KillTimerForProc("ProcRemData");
    StartRun();
    EXPECT_TRUE(g().gbProcessingCmpData);
    RunToRelease();
    EXPECT_EQ(g().goCompareRun, nullptr);
    EXPECT_FALSE(g().gbProcessingCmpData);
    EXPECT_TRUE(g().timers().IsTimerSet("ProcRemData"));
    // Together with the next loop this asks for an exact match: nothing is left but the kept
    // files, and the kept files are all there. With an empty list a single leftover fails the
    // case.
    for (const auto& e : fs::directory_iterator(dir_))
      EXPECT_THAT(c.kept, Contains(e.path().filename().string()));
    for (const std::string& k : c.kept) EXPECT_TRUE(Left(k)) << k;
    if (*c.logged) {
      EXPECT_THAT(LogWith(c.logged), Not(IsEmpty()));
    }
    // CMPBEG asks again for every standing answer.
    EXPECT_EQ(g().compareAnswers.appOnlyHere, c.began ? 9 : 0);
  }
  // The compare log: a header at every start, the closing line at every release.
  const auto log = CmpLog();
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log[0], "\"--- QUENBY Tovimer compare Logfile --------------------------------\"");
  EXPECT_THAT(log, Contains(std::string(117, '=')));
  EXPECT_THAT(LogWith("clsCompareRun.Class_Terminate runs..."), Not(IsEmpty()));
}

// The person stops the compare in the folder question: that tick deletes the
// compare data and makes the run ready, the next one releases it and the
// reading pass goes on.
TEST_F(CompareRunWorld, AStopInAQuestionEndsTheRunAtItsTickAndTheNextTickReleasesIt) {
  // Projects exists only in the partner's path, so its folder begin opens the folder question. The
  // marker written below is needed for that; without it the begin would stop at the incomplete
  // data and no question would be asked.
  const std::string projects = Path("Projects1", "L001_F000004");
  File("000001.txt", "CMPBEG#$");
  File("000002.txt", "CMPFLB#$" + projects + "#%1");
  File("000003.txt", "CMPFLE#$" + projects);
  File("000004.txt", "CMPEND#$");
  File("z_L001_F000004.txt", "");
  ui_.On("frmFldCmp").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  g().timers().KillTimerForProc("ProcRemData");
  // A weak pointer, so that the test does not keep the run alive itself. The expired() check after
  // the last tick would otherwise fail even though the manager had let go of it.
  const std::weak_ptr<clsCompareRun> run = StartRun();
  const auto tick = [&] { g().goManager->TimerFired("CompareRun", Variant(), Variant()); };
  tick();
  EXPECT_FALSE(Left("000001.txt"));
  ASSERT_FALSE(run.lock()->Ready());
  tick();
  ASSERT_EQ(g().goCompareRun, run.lock()) << "released only by the next tick";
  EXPECT_TRUE(run.lock()->IsCanceled());
  EXPECT_TRUE(run.lock()->Ready());
  // The job flag falls as soon as the run is stopped, one tick before the release, while
  // "ProcRemData" is armed only by the release itself.
  EXPECT_FALSE(g().gbProcessingCmpData);
  EXPECT_TRUE(fs::is_empty(dir_)) << "the compare data are deleted";
  EXPECT_FALSE(g().timers().IsTimerSet("ProcRemData"));
  tick();
  EXPECT_EQ(g().goCompareRun, nullptr);
  EXPECT_TRUE(run.expired());
  EXPECT_TRUE(g().timers().IsTimerSet("ProcRemData")) << "the reading pass goes on";
  EXPECT_THAT(LogWith("clsCompareRun.Class_Terminate runs..."), Not(IsEmpty()));
}

// The release ends the compare log with its closing line and an empty line,
// and arms the reading pass again unless the engine is shutting down (the
// manager's ticks then stop, so the release is called as its step calls it).
TEST_F(CompareRunWorld, TheReleaseClosesTheCompareLogAndResumesReadingUnlessShuttingDown) {
  for (const bool terminating : {false, true}) {
    SCOPED_TRACE(terminating ? "shutting down" : "running");
    File("000001.txt", "CMPBEG#$");
    g().timers().KillTimerForProc("ProcRemData");
    // This pointer outlives the reset of goCompareRun below, so the run is not yet destroyed when
    // the log is read. The closing lines found there therefore come from Release() and not from
    // the destructor.
    const std::shared_ptr<clsCompareRun> run = StartRun();
    // Calls the tick directly: the manager would release the run as soon as it found it ready, and
    // the test wants to make that call with gbTerminating set its own way. Ten ticks are ample for
    // one file.
    for (int i = 0; i < 10 && !run->Ready(); ++i) run->ProcessNextFile();
    ASSERT_TRUE(run->Ready());
    g().gbTerminating = terminating;
    run->Release();
    g().gbTerminating = false;
    g().goCompareRun.reset();
    EXPECT_EQ(g().timers().IsTimerSet("ProcRemData"), !terminating);
    const auto log = CmpLog();
    ASSERT_GE(log.size(), 3u);
    EXPECT_EQ(log[log.size() - 2], std::string(117, '='));
    EXPECT_EQ(log.back(), "");
  }
}

TEST_F(CompareRunWorld, AFileLeftInPlaceTwiceEndsTheRunWithTheCompareDataGone) {
  // A handler that leaves its message in the file.
  struct Keeping : clsContactProcessor {
    using clsContactProcessor::clsContactProcessor;
    void pmsgImportContact(const std::string&, const std::string&, clsComputer&) override {
      // Leaving by an error is what keeps the message file in place, since the dispatch did not
      // succeed.
      Raise(889, "clsContactProcessor.pmsgImportContact", "kept");
    }
  };
  g().gbMonCnts = true;
  g().goCntProc = std::make_shared<Keeping>(g());
  // The first tick fails on this file and leaves it. The next one meets the same name as the one
  // before, which ends the run and deletes the compare data, the marker included, instead of
  // trying the file for ever.
  File("000001.txt", "CMPCNT#$x");
  File("z_L001_F000003.txt", "");
  StartRun();
  RunToRelease();
  g().goCntProc.reset();
  EXPECT_THAT(LogWith("sFile = msPreviousFile; compare data will be deleted"), Not(IsEmpty()));
  EXPECT_FALSE(Left("000001.txt"));
  EXPECT_FALSE(Left("z_L001_F000003.txt"));
}

TEST_F(CompareRunWorld, ATickMakesTheProtocolProcessorItDispatchesWith) {
  auto run = StartRun();
  File("000001.txt", "CMPBEG#$");
  // Start() only arms the timer, so the processor can be taken away, and the file written, after
  // the start and before the first tick.
  g().goProtProc.reset();  // made again by the tick
  run->ProcessNextFile();
  EXPECT_NE(g().goProtProc, nullptr);
  EXPECT_FALSE(Left("000001.txt"));
}

// ---------------------------------------------------------------------------
// Folder begin and end

TEST_F(CompareRunWorld, AComparedFolderOffersOnlyItsItemsWhoseWholeIDThePartnerLacks) {
  // Of the three items only PC2_00000 may be offered. PC2_000001 is in the partner's list,
  // PC1_000009 lies outside the period, and PC2_00000 is merely the beginning of a listed ID, so a
  // plain substring search would wrongly take it as present.
  App("Sent by PC2", "PC2_000001", "3/5/2024 9:00:00 AM");
  App("Only a prefix matches", "PC2_00000", "3/6/2024 9:00:00 AM");
  App("Outside the period", "PC1_000009", "5/7/2024 9:00:00 AM");
  // Decided items are stored under the request number followed by "CompareRun". The begin for
  // request 7 empties the list of request 6 and loads that of request 7 into ComparedItemsInRun.
  calendar_->SetHiddenMsgValue("6CompareRun", "L001_F000003-X;");
  calendar_->SetHiddenMsgValue("7CompareRun", "L001_F000003-PC1_000005;");
  File("z_L001_F000003.txt", "");
  auto run = StartRun();
  run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc2_);
  EXPECT_EQ(run->CompareSeqNr(), "7");
  EXPECT_EQ(run->PrevCompareDate(), "2/1/2024 8:00:00 AM");
  EXPECT_EQ(run->ComparedItemsInRun, "L001_F000003-PC1_000005;");
  EXPECT_EQ(calendar_->GetHiddenMsgValue("6CompareRun"), "");
  EXPECT_EQ(run->Folder("ignored#*L001_F000003").EntryID(), s_.calendar.EntryID());
  // The longer ID ends with the real one and comes first in the list. A search that gave up at the
  // first partial hit would miss the true entry behind it and offer PC2_000001.
  g().goManager->AddCompareID("XPC2_000001");
  g().goManager->AddCompareID("PC2_000001");
  // A second frame of the same folder waits behind this one.
  File("000009.txt", "CMPFLB#$Personal Folders0#$Calendar1#*L001_F000003#%1");

  run->pmsgCompareFldEnd(Path("Calendar1", "L001_F000003"), *pc2_);
  EXPECT_THAT(LogWith("item PC2_000001 on THIS FOUND"), IsEmpty());
  // The space after the ID keeps this text from matching a line about PC2_000001.
  EXPECT_THAT(LogWith("item PC2_00000 on THIS FOUND"), Not(IsEmpty()));
  EXPECT_THAT(LogWith("item PC1_000009 on THIS FOUND"), IsEmpty());
  EXPECT_NE(calendar_->GetDateCompared(), Date::NoDate());
  // The folder end writes the decided items back under the request number, so a run that goes on
  // with the same request still knows them.
  EXPECT_THAT(calendar_->GetHiddenMsgValue("7CompareRun"), HasSubstr("L001_F000003-PC1_000005;"));
  EXPECT_FALSE(Left("CmpIDs.txt"));
  EXPECT_TRUE(Left("z_L001_F000003.txt")) << "the second frame still needs its marker";

  // With no later folder begin waiting, the same begin and end now take the marker away.
  fs::remove(dir_ / "000009.txt");
  run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc2_);
  run->pmsgCompareFldEnd(Path("Calendar1", "L001_F000003"), *pc2_);
  EXPECT_FALSE(Left("z_L001_F000003.txt"));
}

// The notes the partner's compare data did not list are offered, whatever
// their date; a run started again after a stop in the middle of the folder
// (its begin handled by the run before) still offers them.
TEST_F(CompareRunWorld, ANotesFolderOffersEveryNoteThePartnerLacksAlsoInARunStartedAgain) {
  struct Notes : clsNoteProcessor {
    using clsNoteProcessor::clsNoteProcessor;
    void CompareNoteFound(ol::mapi::Message& poNote, const std::string& psID, clsComputer&,
                          bool& pbCancel) override {
      offered.push_back(psID + "|" + poNote.Subject());
      // The item is recorded before the cancel is set, so the stopping note itself is in the list
      // and the one saved after it must not be.
      pbCancel = psID == "PC1_000009";
    }
    std::vector<std::string> offered;
  };
  auto notes = std::make_shared<Notes>(g());
  g().goNoteProc = notes;
  Monitor({"notes"});
  w_.NewHidden(s_.notes, "TovimerFolderID").Set("Body", "L001_F000005").Save();
  const std::shared_ptr<clsFolder> wrapper = FolderMonitorTesting::Wrap(mon(), s_.notes);
  wrapper->MarkSyncedWithComp(*pc2_, false);
  const auto note = [&](const char* subject, const char* id) {
    auto b = w_.NewItem(s_.notes).Set("Subject", subject);
    if (*id) b.Named(ol::kProgramSet, "kxSCid", id);
    b.Save();
  };
  note("Listed by PC2", "PC2_000007");
  note("Only here", "PC1_000008");
  note("Without an ID", "");
  note("Stops the compare", "PC1_000009");
  note("After the stop", "PC1_000010");
  // No folder begin is called on this run, so the folder end finds the folder unset and has to
  // look it up from the path string and its ID; the "resumed" log line shows that it took this
  // way.
  auto run = StartRun();
  g().goManager->AddCompareID("---");
  g().goManager->AddCompareID("PC2_000007");

  run->pmsgCompareFldEnd(Path("Notes5", "L001_F000005"), *pc2_);
  EXPECT_THAT(LogWith("comparing of folder Notes resumed with computer PC2"), Not(IsEmpty()));
  EXPECT_EQ(notes->offered, (std::vector<std::string>{"PC1_000008|Only here", "|Without an ID",
                                                      "PC1_000009|Stops the compare"}));
  g().goNoteProc.reset();
}

// A contacts folder offers its contacts whose whole ID the partner did not
// list, never its distribution lists.
TEST_F(CompareRunWorld, AContactsFolderOffersItsContactsThePartnerLacksButNoList) {
  struct Contacts : clsContactProcessor {
    using clsContactProcessor::clsContactProcessor;
    void CompareCntFound(ol::mapi::Message& poCnt, const std::string& psID, clsComputer&,
                         bool& pbCancel) override {
      offered.push_back(psID + "|" + poCnt.Get("FileAs").ToString());
      pbCancel = psID == "PC1_000009";
    }
    std::vector<std::string> offered;
  };
  auto contacts = std::make_shared<Contacts>(g());
  g().goCntProc = contacts;
  Monitor({"cnts"});
  w_.NewHidden(s_.contacts, "TovimerFolderID").Set("Body", "L001_F000002").Save();
  FolderMonitorTesting::Wrap(mon(), s_.contacts)->MarkSyncedWithComp(*pc2_, false);
  const auto contact = [&](const char* name, const char* id) {
    // FileAs is set beside the subject because the recording processor reads FileAs to name what
    // it was offered.
    auto b = w_.NewItem(s_.contacts).Set("Subject", name).Set("FileAs", name);
    if (*id) b.Named(ol::kProgramSet, "kxSCid", id);
    b.Save();
  };
  contact("Listed", "PC2_000001");
  contact("A prefix of a listed ID", "PC2_00000");
  // Item type 7 is a distribution list. Its ID is not among those the partner listed, so only its
  // being a list can keep it out of the offers.
  w_.NewItem(s_.contacts, 7)
      .Set("DLName", "Team")
      .Named(ol::kProgramSet, "kxSCid", "PC1_000007")
      .Save();
  contact("Without an ID", "");
  contact("Stops the compare", "PC1_000009");
  contact("After the stop", "PC1_000010");
  File("z_L001_F000002.txt", "");
  auto run = StartRun();
  run->pmsgCompareFldBegin(Path("Contacts2", "L001_F000002") + "#%1", *pc2_);
  g().goManager->AddCompareID("XPC2_000001");
  g().goManager->AddCompareID("PC2_000001");

  run->pmsgCompareFldEnd(Path("Contacts2", "L001_F000002"), *pc2_);
  EXPECT_EQ(contacts->offered,
            (std::vector<std::string>{"PC2_00000|A prefix of a listed ID", "|Without an ID",
                                      "PC1_000009|Stops the compare"}));
  g().goCntProc.reset();
}

TEST_F(CompareRunWorld, TheCompareFolderOverrideLastsOneFolder) {
  auto run = StartRun();
  g().compareFolderOverride = "x";
  run->pmsgCompareBegin(*pc2_);
  EXPECT_EQ(g().compareFolderOverride, "");
  g().compareFolderOverride = "x";
  // Cleared even for a folder whose data are incomplete.
  EXPECT_EQ(os::testing::ErrorOf([&] {
              // No marker was written for the folder, so the begin raises 876; the override has to
              // be cleared before that check for the next line to hold.
              run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc2_);
            }),
            876);
  EXPECT_EQ(g().compareFolderOverride, "");
}

TEST_F(CompareRunWorld, TheRunsStandingAnswersAndErrorFlagEndWithIt) {
  auto run = StartRun();
  for (const bool at_begin : {true, false}) {
    // Three different answers, 0 among them, so that a reset skipping certain values would show. 9
    // is the value that makes the run ask again.
    g().compareAnswers.cntDiffers = 3;
    g().compareAnswers.cntOnlyHere = 2;
    g().compareAnswers.appNotHere = 0;
    g().compareErrorReported = true;
    if (at_begin)
      run->pmsgCompareBegin(*pc2_);
    else
      run->pmsgCompareEnd("", *pc2_);
    EXPECT_EQ(g().compareAnswers.cntDiffers, 9) << at_begin;
    EXPECT_EQ(g().compareAnswers.cntOnlyHere, 9) << at_begin;
    EXPECT_EQ(g().compareAnswers.appNotHere, 9) << at_begin;
    EXPECT_FALSE(g().compareErrorReported) << at_begin;
  }
}

TEST_F(CompareRunWorld, AReadOnlyCalendarLosesOnlyTheComparedPeriod) {
  App("In the period", "PC2_000001", "3/5/2024 9:00:00 AM");
  App("Later", "PC2_000002", "5/5/2024 9:00:00 AM");
  calendar_->SetReadOnlyOnThisFlag(true);
  File("z_L001_F000003.txt", "");
  auto run = StartRun();
  run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc2_);
  // The begin has already removed the item of 3/5/2024, which lies in the period from 3/1 to
  // 4/1/2024; the one left is that of 5/5/2024.
  ASSERT_EQ(s_.calendar.Items().Count(), 1);
  run->pmsgCompareFldEnd(Path("Calendar1", "L001_F000003"), *pc2_);
  EXPECT_EQ(s_.calendar.Items().Count(), 1) << "nothing is offered from a read-only copy";
}

// Their compare data carry no items, so read-only task and notes folders
// keep theirs.
TEST_F(CompareRunWorld, ReadOnlyTaskAndNotesFoldersKeepTheirItemsAtTheFolderBegin) {
  Monitor({"cal", "tasks", "notes"});
  struct Case {
    const ol::mapi::Folder* folder;
    const char* name_and_type;
    const char* id;
  };
  const Case cases[] = {{&s_.tasks, "Tasks3", "L001_F000005"},
                        {&s_.notes, "Notes5", "L001_F000006"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name_and_type);
    w_.NewHidden(*c.folder, "TovimerFolderID").Set("Body", c.id).Save();
    const std::shared_ptr<clsFolder> wrapper = FolderMonitorTesting::Wrap(mon(), *c.folder);
    wrapper->MarkSyncedWithComp(*pc2_, false);
    wrapper->SetReadOnlyOnThisFlag(true);
    // The item carries the same kind of partner ID as the one a read-only calendar loses at its
    // folder begin, so the type of folder is what makes the difference.
    w_.NewItem(*c.folder)
        .Set("Subject", "Kept")
        .Named(ol::kProgramSet, "kxSCid", "PC2_000001")
        .Save();
    File(std::string("z_") + c.id + ".txt", "");
    auto run = StartRun();
    run->pmsgCompareFldBegin(Path(c.name_and_type, c.id) + "#%1", *pc2_);
    EXPECT_EQ(run->Folder("x#*" + std::string(c.id)).EntryID(), c.folder->EntryID());
    EXPECT_EQ(c.folder->Items().Count(), 1);
    g().goCompareRun.reset();
  }
}

// The folder end removes the calendar's duplicates when the request asked
// for it ("rd=true").
TEST_F(CompareRunWorld, TheFolderEndRemovesDuplicatesOnlyWhenAsked) {
  for (const char* rd : {"", "$rd=true"}) {
    SCOPED_TRACE(rd);
    calendar_->SetHiddenMsgValue(
        "CompareParams", "fd=3/1/2024$td=4/1/2024$nrc=7$pcd=2/1/2024 8:00:00 AM" + std::string(rd));
    File("z_L001_F000003.txt", "");
    // The log runs on through both passes, so the earlier lines are subtracted. The pass without
    // rd gives 0 - 0, the one with "rd=true" 1 - 0.
    const size_t before = LogWith("clsFldMon.RemDuplicatesInFld: removing duplicate items").size();
    auto run = StartRun();
    run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc2_);
    run->pmsgCompareFldEnd(Path("Calendar1", "L001_F000003"), *pc2_);
    EXPECT_EQ(LogWith("clsFldMon.RemDuplicatesInFld: removing duplicate items from folder Calendar")
                      .size() -
                  before,
              *rd ? 1u : 0u);
    g().goCompareRun.reset();
  }
}

// The folder end offers the calendar's items the partner lacks, but an item
// with neither an ID nor a subject is passed over.
TEST_F(CompareRunWorld, AnItemWithNeitherIDNorSubjectIsNotOffered) {
  struct Apps : clsAppProcessor {
    using clsAppProcessor::clsAppProcessor;
    void CompareAppFound(const ol::Object& poItem, const ol::mapi::Folder&, const std::string& psID,
                         clsComputer&, bool&) override {
      // The cancel argument is left alone, so the comparison goes on through the whole period and
      // all offers are collected.
      offered.push_back(psID + "|" + ol::mapi::Message::From(poItem).Subject());
    }
    std::vector<std::string> offered;
  };
  auto apps = std::make_shared<Apps>(g());
  g().goAppProc = apps;
  App("", "", "3/5/2024 9:00:00 AM");
  App("No ID", "", "3/6/2024 9:00:00 AM");
  App("", "PC1_000004", "3/7/2024 9:00:00 AM");
  File("z_L001_F000003.txt", "");
  auto run = StartRun();
  run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc2_);
  run->pmsgCompareFldEnd(Path("Calendar1", "L001_F000003"), *pc2_);
  // One missing value, ID or subject, is no reason to pass an item over; only the first
  // appointment lacks both. The order of the calendar's items is left open.
  EXPECT_THAT(apps->offered, ::testing::UnorderedElementsAre("|No ID", "PC1_000004|"));
}

// A folder the person moved or renamed here is found by its folder ID.
TEST_F(CompareRunWorld, AFolderMovedHereIsFoundByItsID) {
  File("z_L001_F000003.txt", "");
  auto run = StartRun();
  // Neither "Old place" nor "Elsewhere" exists here, so the path leads nowhere and only the ID
  // after "#*" can lead to the calendar.
  run->pmsgCompareFldBegin("Personal Folders0#$Old place1#$Elsewhere1#*L001_F000003#%1", *pc2_);
  EXPECT_EQ(run->Folder("x#*L001_F000003").EntryID(), s_.calendar.EntryID());
  EXPECT_THAT(LogWith("FOLDER COMPARE PROCESS STARTED FOR FOLDER Calendar with computer PC2"),
              Not(IsEmpty()));
}

// A folder begin whose folder ID is no plain file name is a bad header: told
// once and deleted, and its frame is compared in no folder, not in the one
// compared before it.
TEST_F(CompareRunWorld, AFolderBeginWithABadFolderIDIsABadHeaderAndItsFrameComparesNothing) {
  // Lies in the compared period and is not listed by the partner, so each compare of the calendar
  // offers it once. That makes it the counter for how many frames were compared there.
  App("Only here", "PC1_000009", "3/5/2024 9:00:00 AM");
  const std::string calendar = Path("Calendar1", "L001_F000003");
  // The ID goes into the marker's file name, so one with a path part in it is refused before any
  // file is looked for.
  const std::string bad = Path("Calendar1", "..\\L001_F000003");
  File("000001.txt", "CMPFLB#$" + calendar + "#%1");
  File("000002.txt", "CMPFLE#$" + calendar);
  File("000003.txt", "CMPFLB#$" + bad + "#%1");
  File("000004.txt",
       "CMPAPP#$SYN#$PC2_000001#$A#$-#$573#%3/1/2024 8:00:00 AM#%3/5/2024 8:00:00 AM#$3/5/2024 "
       "9:00:00 AM#$Room 1#$Theirs#%" +
           bad + "#% #%0#%3/1/2024 7:00:00 AM#%False#%-#%-#%-#%-#%0#%\r\nSubject #$# Theirs\r\n");
  File("000005.txt", "CMPFLE#$" + bad);
  File("000006.txt", "CMPEND#$");
  File("z_L001_F000003.txt", "");
  ui_.AnswerMsgBox(vbOK);
  StartRun();
  RunToRelease();
  // The compared-ID list of a skipped frame waits for the next folder begin.
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_)) left.push_back(e.path().filename().string());
  EXPECT_THAT(left, ::testing::ElementsAre("CmpIDs.txt"));
  const auto told = ui_.ShownNamed("MsgBox");
  // Begin, item and end of the frame all name the bad folder, yet only the begin may bring up the
  // message.
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0].prompt, HasSubstr("Invalid Tovimer header"));
  EXPECT_THAT(told[0].prompt, HasSubstr("Error number: 9"));
  // A second line would mean that the bad frame's end had run on the calendar, still set from the
  // frame before.
  EXPECT_THAT(LogWith("item PC1_000009 on THIS FOUND"), ::testing::SizeIs(1))
      << "offered by the calendar's frame only";
  EXPECT_THAT(LogWith("clsAppImp.GetAppItem"), IsEmpty()) << "its item is looked for nowhere";
  EXPECT_EQ(s_.calendar.Items().Count(), 1);
}

TEST_F(CompareRunWorld, AFolderOfAnotherPartnerOrMissingHereIsSettledByTheFolderQuestion) {
  File("z_L001_F000004.txt", "");
  File("z_L001_F000003.txt", "");
  // The calendar is not synced with PC3: skipped, told once.
  auto run = StartRun();
  // Only pc2_ was marked as synced with the calendar in the fixture, so the folder is found here
  // but does not count for pc3_.
  run->pmsgCompareFldBegin(Path("Calendar1", "L001_F000003") + "#%1", *pc3_);
  EXPECT_THAT(LogWith("clsCompareRun.pmsgCompareFldBegin: folder Calendar is not synced with "
                      "computer PC3; folder skipped"),
              Not(IsEmpty()));
  EXPECT_TRUE(run->Folder(Path("Calendar1", "L001_F000003")).IsNothing());

  struct Case {
    int32_t choice;  // -1: the window's close box
    bool created, asked_others, stopped;
  };
  const Case cases[] = {
      {-1, false, false, false},
      {frmFldCmp::kSkip, false, false, false},
      {frmFldCmp::kDeleteOnOthers, false, true, false},
      {frmFldCmp::kStop, false, false, true},
      {frmFldCmp::kCreate, true, false, false},  // last: the folder is here from then on
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.choice);
    // Written anew in each round, because a stop deletes the partner's compare files with their
    // markers, and the create case after it would then end in 876 without a question.
    File("z_L001_F000004.txt", "");
    forms::testing::Script& user = ui_.On("frmFldCmp");
    switch (c.choice) {
      case frmFldCmp::kSkip:
        user.Click("optTwo").Click("cmdOK");
        break;
      case frmFldCmp::kDeleteOnOthers:
        user.Click("optOne").Click("cmdOK");
        ui_.On("frmMessage").Click("cmdOk");
        break;
      case frmFldCmp::kStop:
        user.Click("cmdCancel");
        ui_.On("frmMessage").Click("cmdOk");
        break;
      case frmFldCmp::kCreate:
        user.Click("optZero").Click("cmdOK");
        break;
      default:
        // Chooses the create option and then closes the window, to show that the close box does
        // not carry out the option selected: no folder may be created.
        user.Click("optZero").Close();
        break;
    }
    g().goCompareRun.reset();
    run = StartRun();
    run->pmsgCompareFldBegin(Path("Projects1", "L001_F000004") + "#%1", *pc2_);
    // The records of earlier rounds stay in the list, so the last one is this round's window.
    const forms::testing::ShownRecord shown = ui_.ShownNamed("frmFldCmp").back();
    EXPECT_EQ(shown.Text("lblDiff"), "The folder Projects is not found on this computer.");
    EXPECT_EQ(shown.Text("lblExplain2"),
              "from computer PC2 with the same folder on this computer and finds the following "
              "difference:");
    EXPECT_EQ(!run->Folder("x#*L001_F000004").IsNothing(), c.created);
    // The value lives in the globals and outlasts a run, so the stop case, which follows the
    // delete case, also shows that a 1 does not carry over into the next run.
    EXPECT_EQ(g().compareDeletedFolder == 1, c.asked_others);
    EXPECT_EQ(run->IsCanceled(), c.stopped);
  }
}

}  // namespace
}  // namespace tov
