/*
 * Drives whole reading runs on a simulated LAN with a hand-advanced clock, then checks what is
 * left on disk, in the log, in the settings and in the result window. The fixture combines real
 * partners and the real protocol processor with recording message handlers, which a test can make
 * raise an error. A test lays out numbered files, calls StartRun and advances the clock; each
 * timer call reaches the run through goRemDataProc until the run signals its end and that
 * reference is released. Log lines, recorded calls and stored settings carry over between the runs
 * of one test, so later counts include earlier runs.
 */
#include "engine/protocol/clsRemDataProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/FileFaults.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::StartsWith;

constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
// Expected in front of the partners' lines. The text for an unreachable LAN server comes without
// it, so that test compares against the bare sentence.
constexpr const char* kHeading =
    "Tovimer has checked other computers for changes and found:\r\n\r\n";

// What the result window was told.
struct Seen {
  // One entry for each Message call, oldest first; Result() looks at the last one.
  std::vector<std::string> results;
  // The names given to CompName. In the peer test this is DESK, whose host exists but could not be
  // read, and not GONE, which could not be connected to.
  std::vector<std::string> links;
};

// It is a real Form named "frmMsgRemUpdates" as well as the window interface, because
// RunGlobals::ShowToviWindow recognises it by that name and keeps it off the screen.
class FakeResultWindow : public forms::Form, public frmMsgRemUpdates {
 public:
  FakeResultWindow(SrvGlobals& g, std::shared_ptr<Seen> seen)
      : Form(g.machine().Service<forms::Ui>(), "frmMsgRemUpdates", {}), seen_(std::move(seen)) {}
  forms::Form& Window() override { return *this; }
  void Message(const std::string& value) override { seen_->results.push_back(value); }
  void CompName(const std::string& value) override { seen_->links.push_back(value); }

 private:
  // Shared with RunServices, so the recorded texts outlive the window, which the run creates and
  // lets go by itself.
  std::shared_ptr<Seen> seen_;
};

// Stands in for the sync progress window. The run drops its global reference after unloading it,
// so a test must keep a shared_ptr of its own to read the flag afterwards.
class FakeSyncProgress : public frmProgressSync {
 public:
  void ProgBar(int32_t) override {}
  void Unload() override { unloaded = true; }
  bool unloaded = false;
};

class RunServices : public testing::FakeServices {
 public:
  // Each window made gets the same Seen, so the texts of several runs in one test collect in one
  // list.
  std::shared_ptr<frmMsgRemUpdates> NewMsgRemUpdates(SrvGlobals& g) override {
    return std::make_shared<FakeResultWindow>(g, seen);
  }
  std::shared_ptr<Seen> seen = std::make_shared<Seen>();
};

// Windows show for real, so the scripted user sees them, except the result
// window, whose text the fake keeps.
class RunGlobals : public testing::ShowingSrvGlobals {
 public:
  using ShowingSrvGlobals::ShowingSrvGlobals;
  // The early return means the scripted user gets no chance to answer the result window, and no
  // script is needed for it. Other windows go on to the base class and are really shown.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    if (form.Name() == "frmMsgRemUpdates") return;
    ShowingSrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

// This computer PC1 in LAN and FTP mode on the manual clock, the LAN server
// share, the real protocol processor with recording handlers, and a manager
// whose "ProcRemData" dispatch and end of a run act as the real one's do.
// The dispatch reaches the run through goRemDataProc alone, so a run whose
// end releases that reference must keep itself alive to the end of its step
// (error 875 ends it in the middle of one).
class ReadingRunTest : public ::testing::Test {
 protected:
  // Order matters here: the server share and the shared globals come first, then the timer and
  // call hooks, then the manager and the other objects made from them. Outlook is opened last; a
  // run started without goOutl ends inside Start.
  ReadingRunTest() {
    lan_.AddHost("SERVER").Share("ToviServer", Server());
    g_.InitSharedGlobals(false, "");
    g_.syncLog = std::make_unique<clsLogging>(g_);
    g_.syncLog->LogFile(g_.logFolder, "PC1_sync.log", "", true);
    g_.gbNoComps = false;
    g_.gbCSmode = true;
    g_.geConnectMode = 2;
    g_.gbMonCal = g_.gbMonTasks = true;
    // Must match the 100 that Tick() advances, so that one Tick() lets one armed timer come due.
    g_.settings.RemDataInterval = 100;
    // Zero suppresses the progress window, so most tests need no script for it. The cancel test
    // deletes this value to get the window back.
    reg().SetLongValue(kHkcu, g_.settingsKey, "ShowGRDprogress", 0);

    // Plays the manager's timer dispatch. A compare run that is ready gets released on the
    // following timer call, not in the one that finished it, and a reading run is treated the same
    // way if it is still referenced.
    services_->on_timer = [](SrvGlobals& g, const std::string& name) {
      if (name == "CompareRun" && g.goCompareRun) {
        // The local copy keeps the compare run alive through its own step, even if that step
        // clears the global reference.
        const std::shared_ptr<clsCompareRun> run = g.goCompareRun;
        if (run->Ready()) {
          run->Release();
          g.goCompareRun.reset();
        } else {
          run->ProcessNextFile();
        }
        return;
      }
      // A timer armed by a tick that also ended the run still fires; with the reference gone there
      // is nothing to call, and the timer is ignored.
      if (name != "ProcRemData" || !g.goRemDataProc) return;
      if (g.goRemDataProc->Ready())
        g.goRemDataProc.reset();
      else
        g.goRemDataProc->ManageNext();
    };
    // The run reports its own end through this call, so the reference is dropped while the run's
    // step is still on the stack. Only the run's own hold on itself carries it to the end of that
    // step.
    services_->on_call = [](SrvGlobals& g, const std::string& what) {
      if (what == "GetRemoteDataIsReady") g.goRemDataProc.reset();
    };
    g_.goManager = services_->NewManager(g_);
    g_.gofldmon = services_->NewFolderMonitor(g_);
    g_.goAppProc = services_->NewAppProcessor(g_);
    // The real processor decides deletion, retention and error handling of the files; only the
    // handlers behind it are recorders.
    g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
    auto computers = std::make_shared<clsComputers>(g_);
    computers->CSsrvPath("\\\\SERVER\\ToviServer");
    computers->CSsrvName("server");
    computers->CSlocalPath("C:\\Local");
    g_.goComputers = computers;
    g_.goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(pc_));
  }

  // A partner reached through the LAN server, the FTP server, or both.
  std::shared_ptr<clsComputer> Partner(const std::string& name, int32_t mode,
                                       bool use_ftp = false) {
    // Directions are seen from PC1: the remote path SERVER\name\PC1 is read, the save path
    // SERVER\PC1\name is written. Swapping them would have a run read its own outgoing messages.
    auto c = std::make_shared<clsComputer>(g_);
    // The counter gives partners distinct IDs within one test: the first is L1, the second L2. The
    // ID also names the local queue folder, so the first partner's queue is C:\Local\L1.
    c->ID("L" + std::to_string(++ids_));
    c->Name(name);
    c->ConnectMode(mode);
    c->UseFtpForRemote(use_ftp);
    c->RemotePathLAN("\\\\SERVER\\ToviServer\\" + name + "\\PC1");
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    // Messages written while the LAN server is away are queued here, and are moved to the save
    // path when local mode ends.
    c->SavePathLANlocal("C:\\Local\\" + c->ID());
    c->RemotePathFTPlocal("C:\\Local\\IN\\" + name);
    // All three folders are made whatever the mode, so a partner without messages has an empty
    // folder rather than an absent one, which would count as a failed connection or listing.
    fs::create_directories(LanIn(name));
    fs::create_directories(Server() / "PC1" / name);
    fs::create_directories(FtpIn(name));
    return c;
  }

  // The run is stored in goRemDataProc before Start, because Start can already end the run and
  // release that reference. Nothing may touch goRemDataProc after Start without checking it.
  void StartRun(bool user) {
    g_.goRemDataProc = services_->NewRemDataProcessor(g_);
    g_.goRemDataProc->ShowResultDialog(user);
    g_.goRemDataProc->Start();
  }
  void Tick() { lan_.Advance(100); }
  // The cap of 200 ticks, 20 seconds on the manual clock, turns a run that hangs into a failure. A
  // failed ASSERT leaves just this helper, so the calling test still goes on with its own checks.
  void RunToEnd() {
    for (int i = 0; i < 200 && g_.goRemDataProc; ++i) Tick();
    ASSERT_EQ(g_.goRemDataProc, nullptr) << "the run did not end";
  }
  // The text of the last result window.
  std::string Result() const {
    return services_->seen->results.empty() ? "<none>" : services_->seen->results.back();
  }

  fs::path Server() const { return tmp_.path() / "server"; }
  fs::path C() const { return tmp_.path() / "PC1/C"; }
  // Where the partner's messages for PC1 arrive.
  fs::path LanIn(const std::string& name) const { return Server() / name / "PC1"; }
  fs::path FtpIn(const std::string& name) const { return C() / "Local/IN" / name; }
  // The number becomes six digits, so 5 gives 000005.txt. With no content the file holds the
  // delete message "ITMDEL#$5", which the recorder notes as pmsgDeleteItem(5|name); the number
  // therefore shows which file was handled.
  static void Msg(const fs::path& folder, int n, const std::string& content = "") {
    char name[16];
    std::snprintf(name, sizeof name, "%06d.txt", n);
    os::testing::WriteFile(folder / name,
                           content.empty() ? "ITMDEL#$" + std::to_string(n) : content);
  }

  apiRegistry& reg() { return *g_.registry; }
  int32_t Setting(const std::string& name) {
    return reg().GetLongValue(kHkcu, g_.settingsKey, name, true);
  }
  // The message handlers' calls, and every call the fakes noted.
  std::vector<std::string> Handled() const {
    // Keeps the handler calls in the order they were made, and leaves out the manager's and
    // monitor's notes, which share the same list.
    std::vector<std::string> calls;
    for (const std::string& e : *services_->events)
      if (e.starts_with("pmsg")) calls.push_back(e);
    return calls;
  }
  const std::vector<std::string>& Events() const { return *services_->events; }
  // The position of a noted call, or -1.
  long Index(const std::string& what) const {
    // Finds the first occurrence. An absent call gives -1, which is below every real position, so
    // an order check with EXPECT_LT needs an EXPECT_GE beside it to prove that the earlier call
    // happened.
    const auto it = std::find(Events().begin(), Events().end(), what);
    return it == Events().end() ? -1 : it - Events().begin();
  }
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true);
  }
  // Counts lines, not occurrences, and matches any part of a line. The log is not emptied between
  // runs, so an expected count covers the whole test so far.
  int Logged(const std::string& text) {
    int n = 0;
    for (const std::string& line : Log()) n += line.find(text) != std::string::npos;
    return n;
  }

  // The members are built in this order and destroyed in reverse. The LAN needs the temporary
  // folder, the machine needs the LAN, and g_ needs the machine and the services, so g_ comes
  // after them and is torn down before them.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_ = lan_.AddMachine({.name = "PC1"});
  ol::testing::OutlookWorld world_{pc_};
  ol::testing::Standard profile_ = world_.StandardProfile();
  forms::testing::ScriptedUi user_{pc_};
  std::shared_ptr<RunServices> services_ = std::make_shared<RunServices>();
  RunGlobals g_{pc_, services_};
  int ids_ = 0;
};

// ---------------------------------------------------------------------------
// The reading run

TEST_F(ReadingRunTest, EachPartnerIsReadInNumberOrderOneFilePerTick) {
  // The three ways to be read: mode 0 from the LAN folder, mode 1 from the local FTP folder, and
  // mode 2 with FTP from both.
  g_.gaComputers = {Partner("LAPTOP", 0), Partner("FTPBOX", 1), Partner("BOTH", 2, true)};
  for (int n : {1, 2, 5}) Msg(LanIn("LAPTOP"), n);
  os::testing::WriteFile(FtpIn("FTPBOX") / "CmpIDs.txt");  // no message file
  Msg(FtpIn("BOTH"), 1, "ITMDEL#$ftp");
  Msg(LanIn("BOTH"), 1, "ITMDEL#$lan");

  StartRun(true);
  EXPECT_TRUE(g_.gbProcessingRemData);
  EXPECT_THAT(Events(), Contains("StopMonitoring"));
  // A delete message ends its tick, so one file is handled although two more are waiting.
  Tick();
  EXPECT_THAT(Handled(), ElementsAre("pmsgDeleteItem(1|LAPTOP)"));
  // The folder was listed when the partner was opened and holds 1, 2 and 5. A later arrival is
  // left for the next run, so steady traffic from one partner cannot hold up the others.
  Msg(LanIn("LAPTOP"), 6);  // above the highest number found at opening
  Tick();
  Tick();
  EXPECT_THAT(Handled(), ElementsAre("pmsgDeleteItem(1|LAPTOP)", "pmsgDeleteItem(2|LAPTOP)",
                                     "pmsgDeleteItem(5|LAPTOP)"));
  RunToEnd();

  // The LAN and FTP partner's FTP folder first; one line for both folders.
  EXPECT_THAT(Handled(), ElementsAre("pmsgDeleteItem(1|LAPTOP)", "pmsgDeleteItem(2|LAPTOP)",
                                     "pmsgDeleteItem(5|LAPTOP)", "pmsgDeleteItem(ftp|BOTH)",
                                     "pmsgDeleteItem(lan|BOTH)"));
  EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "000006.txt"));
  // LAPTOP counts 3 files, FTPBOX none because CmpIDs.txt has no message number, and BOTH adds one
  // file from each of its folders in a single line.
  EXPECT_EQ(Result(), std::string(kHeading) +
                          "LAPTOP: 3 data files have been processed\r\n"
                          "FTPBOX: no changes found\r\n"
                          "BOTH: 2 data files have been processed\r\n");
  EXPECT_EQ(Logged("clsRemDataProc.CompDataStart: FIRST remote path to be processed: "
                   "C:\\Local\\IN\\BOTH"),
            1);
  EXPECT_EQ(Logged("clsRemDataProc.CompDataStart: SECOND remote path to be processed: "
                   "\\\\SERVER\\ToviServer\\BOTH\\PC1"),
            1);
  // Monitoring resumes before the manager releases the run.
  EXPECT_FALSE(g_.gbProcessingRemData);
  EXPECT_LT(Index("StartMonitoring"), Index("GetRemoteDataIsReady"));
  EXPECT_GE(Index("StartMonitoring"), 0);
  // Logged once by the destructor, which shows that no reference keeps the run alive after its
  // end.
  EXPECT_EQ(Logged("clsRemDataProcessor.Class_Terminate runs..."), 1);
}

// A tick goes on to the next file only after a plain item message that went
// through, while it has time on the program's clock and up to its count;
// the files it applied are gone before any other message's handler runs.
TEST_F(ReadingRunTest, ATickReadsItemMessagesUntilAnotherKindItsTimeOrItsCount) {
  struct Case {
    const char* what;
    std::vector<std::string> messages;  // "": a delete
    // Milliseconds slept on the program's clock inside each handler; 0 leaves the tick's time
    // budget untouched.
    int64_t handler_ms;                 // each handler's time
    std::vector<size_t> per_tick;
  };
  const std::string app = "APPNEW#$x";
  const std::vector<std::string> five(5, app);
  const std::vector<std::string> many(150, app);
  // The count is reached at 100 files, so 150 messages split into 100 and 50. In the time case
  // five handlers take 20 ms each: after two files 40 ms are used and the tick goes on, after the
  // third 60 ms are used and it stops, leaving two. A message of another kind is still handed over
  // in the tick that meets it, and then ends that tick, hence 3 and 1.
  const Case cases[] = {
      {"another kind", {app, app, "SYNEND#$", app}, 0, {3, 1}},
      {"a delete", {app, "", app}, 0, {2, 1}},
      {"the time", five, 20, {3, 2}},
      {"the count", many, 0, {100, 50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    services_->events->clear();
    g_.gaComputers = {Partner("LAPTOP", 0)};
    for (size_t i = 0; i < c.messages.size(); ++i)
      Msg(LanIn("LAPTOP"), static_cast<int>(i) + 1, c.messages[i]);
    // Filled from inside the SYNEND handler, since a look after the tick could not tell whether
    // files 1 and 2 went before or after that handler ran.
    std::vector<bool> before_gone;
    services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
      if (call.starts_with("pmsgSyncEnd"))
        before_gone.push_back(!fs::exists(LanIn("LAPTOP") / "000001.txt") &&
                              !fs::exists(LanIn("LAPTOP") / "000002.txt"));
      if (c.handler_ms > 0) g.machine().loop().Sleep(c.handler_ms);
    };
    StartRun(false);
    std::vector<size_t> per_tick;
    // Each pass counts what the previous tick handled and then ticks again, so the first pass
    // finds nothing. Ticks without a handled file add no entry, and the last tick with files is
    // counted because the run ends in a later one.
    for (size_t seen = 0; g_.goRemDataProc && per_tick.size() < 10; Tick()) {
      if (Handled().size() > seen) per_tick.push_back(Handled().size() - seen);
      seen = Handled().size();
    }
    RunToEnd();
    EXPECT_EQ(per_tick, c.per_tick);
    EXPECT_EQ(Handled().size(), c.messages.size());
    EXPECT_TRUE(fs::is_empty(LanIn("LAPTOP")));
    // The first case is the one with a SYNEND message in third place; the others leave before_gone
    // empty.
    if (c.messages[2] == "SYNEND#$") {
      EXPECT_THAT(before_gone, ElementsAre(true));
    }
  }
}

// An applied file of the tick that cannot be deleted stays with those
// behind it: none is applied again, the partner's reading stops there, and
// the next reading deletes them.
TEST_F(ReadingRunTest, AHeldFileThatCannotBeDeletedKeepsThoseBehindItApplied) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  for (int n : {1, 2, 3}) Msg(LanIn("LAPTOP"), n, "APPNEW#$" + std::to_string(n));
  // Deleting file 2 fails. All three files were applied in one tick, so file 1 goes, file 2 stays,
  // and file 3 stays too although it could be deleted.
  os::FileFaults::Arm({.op = os::FileOp::kDelete, .errnum = EACCES, .where = "PC1/000002.txt"});
  StartRun(false);
  RunToEnd();
  os::FileFaults::Clear();
  EXPECT_EQ(Handled().size(), 3u);
  EXPECT_FALSE(fs::exists(LanIn("LAPTOP") / "000001.txt"));
  EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "000002.txt"));
  EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "000003.txt"));
  EXPECT_EQ(Logged("the applied message could not be deleted"), 1);

  // The fault is lifted, and the handled count still stands at 3 after this run: the leftovers are
  // recognised as already applied and are merely deleted. A second application would show as 4 or
  // 5.
  StartRun(false);
  RunToEnd();
  EXPECT_EQ(Handled().size(), 3u);
  EXPECT_TRUE(fs::is_empty(LanIn("LAPTOP")));
}

TEST_F(ReadingRunTest, APartnerGetsItsClosingLineUnlessALineBeginsWithItsName) {
  // "PC" is the beginning of "PC2", so comparing bare names would take PC2's line for PC's and
  // leave PC without one. The check includes the colon: "PC2:" does not begin with "PC:".
  g_.gaComputers = {Partner("PC2", 0), Partner("PC", 0)};
  Msg(LanIn("PC2"), 1);
  g_.goManager->CreateCompareDataString("#^x#?L001");
  // The lower-case name still ends up as PC2 in the closing line, so the partner is found without
  // regard to case.
  g_.goManager->CreateCmpDataForComp("pc2");
  auto sync_window = std::make_shared<FakeSyncProgress>();
  g_.gfrmProgressSync = sync_window;
  StartRun(true);
  RunToEnd();
  EXPECT_EQ(Result(), std::string(kHeading) +
                          "PC2: 1 data files have been processed\r\n"
                          "PC: no changes found\r\n"
                          "\r\nCompare data will be created for computer PC2\r\n ");
  EXPECT_TRUE(sync_window->unloaded);
  EXPECT_EQ(g_.gfrmProgressSync, nullptr);
}

TEST_F(ReadingRunTest, ErrorsOfAMessageEndThePartnerOrTheRun) {
  auto laptop = Partner("LAPTOP", 0);
  g_.gaComputers = {laptop, Partner("DESK", 0)};
  // Both errors stop LAPTOP at its first file. After 876 the next partner is still read; after 875
  // the whole run is over and DESK's file stays.
  const struct {
    int32_t error;
    bool run_goes_on;  // DESK is read
  } cases[] = {{876, true}, {875, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    services_->events->clear();
    Msg(LanIn("LAPTOP"), 1);
    Msg(LanIn("LAPTOP"), 2);
    Msg(LanIn("DESK"), 1);
    services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
      if (call != "pmsgDeleteItem(1|LAPTOP)") return;
      // 875 ends the run without reading again.
      if (c.error == 875) g.goRemDataProc->GetDataAgain(Variant(true));
      Raise(c.error, "x");
    };
    StartRun(false);
    // Handles LAPTOP's first file, whose handler raises the error.
    Tick();
    if (!c.run_goes_on) {
      // Within the tick, and the timer that tick armed finds no run.
      EXPECT_EQ(g_.goRemDataProc, nullptr);
      EXPECT_FALSE(g_.gbProcessingRemData);
      Tick();
    }
    RunToEnd();
    // The partner's second file waits for the next run in every case.
    EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "000002.txt"));
    EXPECT_EQ(fs::exists(LanIn("DESK") / "000001.txt"), !c.run_goes_on);
    EXPECT_THAT(Events(), Contains("StartMonitoring"));
    // Removing a file that is already gone is no error, so the same cleanup serves both cases and
    // gives the next one an empty start.
    fs::remove(LanIn("LAPTOP") / "000001.txt");
    fs::remove(LanIn("LAPTOP") / "000002.txt");
    fs::remove(LanIn("DESK") / "000001.txt");
  }
  EXPECT_EQ(Logged("clsRemDataProcessor.ProcessNextFile: error 875 was raised: quitting"), 1);
  EXPECT_EQ(Logged("clsRemDataProcessor.ProcessNextFile: not all data received; processing files "
                   "will be stopped for this computer"),
            1);
}

TEST_F(ReadingRunTest, TheBadFilesOfAReadingAreToldInOneWindow) {
  g_.gaComputers = {Partner("LAPTOP", 0), Partner("DESK", 0)};
  for (int n = 1; n <= 4; ++n) Msg(LanIn("LAPTOP"), n);
  Msg(LanIn("DESK"), 1);
  services_->handlers->on_handler = [](SrvGlobals&, const std::string& call, bool*) {
    // Raised for all five messages over two partners. The window shows the first error and adds "4
    // more", while the log holds five entries; each bad message is deleted, so it cannot block the
    // ones behind it.
    if (call.starts_with("pmsgDeleteItem(")) Raise(13, "x", "Type mismatch in " + call);
  };
  StartRun(false);
  RunToEnd();
  ASSERT_EQ(g_.boxes.size(), 1u);
  EXPECT_THAT(g_.boxes[0], HasSubstr("Type mismatch in pmsgDeleteItem(1|LAPTOP)"));
  EXPECT_THAT(g_.boxes[0],
              HasSubstr("4 more errors occurred in the same run; the log holds each of them."));
  EXPECT_EQ(Logged("error# 13 in proc: clsProtocolProc.ProcessMessage"), 5);
  for (const char* gone : {"000001.txt", "000002.txt", "000003.txt", "000004.txt"})
    EXPECT_FALSE(fs::exists(LanIn("LAPTOP") / gone)) << gone;

  // The next reading tells its own.
  Msg(LanIn("DESK"), 2);
  // A single error this time, so the new window has no "more errors" sentence, which shows that
  // the held errors were cleared when the first run ended.
  StartRun(false);
  RunToEnd();
  ASSERT_EQ(g_.boxes.size(), 2u);
  EXPECT_THAT(g_.boxes[1], HasSubstr("Type mismatch in pmsgDeleteItem(2|DESK)"));
  EXPECT_THAT(g_.boxes[1], Not(HasSubstr("more errors")));
}

TEST_F(ReadingRunTest, AFolderThatCannotBeListedEndsTheRun) {
  g_.gaComputers = {Partner("LAPTOP", 0), Partner("DESK", 0)};
  Msg(LanIn("LAPTOP"), 1);
  Msg(LanIn("LAPTOP"), 2);
  StartRun(false);
  Tick();
  // The server goes away between the ticks, with file 2 still to be read. Looking for that file
  // fails with error 52, which ends the run instead of moving on to DESK, and monitoring must
  // still be switched back on.
  lan_.table().FindHost("SERVER")->Online(false);
  Tick();
  EXPECT_EQ(g_.goRemDataProc, nullptr);
  EXPECT_FALSE(g_.gbProcessingRemData);
  EXPECT_THAT(Events(), Contains("StartMonitoring"));
  EXPECT_EQ(Logged("clsRemDataProcessor.GetNextFileToProcess: error# (NS) 52 while trying to "
                   "read file \\\\SERVER\\ToviServer\\LAPTOP\\PC1\\"),
            1);
  EXPECT_EQ(Logged("error# 52 in proc: clsRemDataProcessor.ManageNext."), 1);
}

TEST_F(ReadingRunTest, ARunThatCannotStartEndsAtOnce) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  Msg(LanIn("LAPTOP"), 1);
  // Without the Outlook object Start fails with error 91. The run has to undo what it has set by
  // then, or monitoring would stay off with no timer left to end it.
  g_.goOutl.reset();
  StartRun(false);
  EXPECT_EQ(g_.goRemDataProc, nullptr);
  EXPECT_FALSE(g_.gbProcessingRemData);
  EXPECT_THAT(Events(), Contains("StartMonitoring"));
  EXPECT_EQ(Logged("error# 91 in proc: clsRemDataProcessor.Start."), 1);
  // Ten timer intervals pass and no handler is called, so the failed start has left no timer that
  // could reach a run.
  lan_.Advance(1000);
  EXPECT_THAT(Handled(), IsEmpty());
}

TEST_F(ReadingRunTest, AKeptMessageWaitsForTheOneRepeatedReading) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  Msg(LanIn("LAPTOP"), 1);
  Msg(LanIn("LAPTOP"), 2);
  std::vector<bool> read_again;
  services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
    if (call != "pmsgDeleteItem(1|LAPTOP)") return;
    // Noted before the request below, so the two entries tell the first reading (false) from the
    // repeated one (true).
    read_again.push_back(g.goRemDataProc->DataIsReadAgain());
    // Made in both readings. If the second request counted too, the message kept by error 890
    // would ask for another reading each time and the run would not end.
    g.goRemDataProc->GetDataAgain(Variant(true));  // dropped in the repeated reading
    Raise(890, "x");
  };
  StartRun(false);
  RunToEnd();
  // File 2 is applied and deleted in the first reading, so the repeated reading finds just the
  // kept file 1.
  EXPECT_THAT(Handled(), ElementsAre("pmsgDeleteItem(1|LAPTOP)", "pmsgDeleteItem(2|LAPTOP)",
                                     "pmsgDeleteItem(1|LAPTOP)"));
  EXPECT_THAT(read_again, ElementsAre(false, true));
  EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "000001.txt"));
  EXPECT_EQ(Logged("clsRemDataProc:SetReady: ready "), 2);
}

TEST_F(ReadingRunTest, CancelInTheProgressWindowEndsTheRunWithoutTheResult) {
  reg().DeleteValueNameDataPair(kHkcu, g_.settingsKey, "ShowGRDprogress");
  g_.gaComputers = {Partner("LAPTOP", 0)};
  for (int n = 1; n <= 6; ++n) Msg(LanIn("LAPTOP"), n);
  services_->handlers->on_handler = [](SrvGlobals& g, const std::string&, bool*) {
    // Asks for a second reading with each message, to show that Cancel overrides the request.
    g.goRemDataProc->GetDataAgain(Variant(true));
  };
  // The answers are scripted before the run starts, because the window appears and is answered
  // while the clock is advanced. The ticked box is what stores 0 in ShowGRDprogress, checked at
  // the end.
  user_.On("frmProgress").Check("chkDoNotShow").Click("cmdCancel");
  user_.On("frmMessage").Click("cmdOk");  // yes, cancel
  StartRun(true);
  RunToEnd();

  const auto windows = user_.ShownNamed("frmProgress");
  ASSERT_EQ(windows.size(), 1u);
  EXPECT_EQ(windows[0].caption, "Importing changes from other computers");
  EXPECT_EQ(windows[0].Text("lblBusy1"), "Processing changes from computer LAPTOP");
  EXPECT_EQ(windows[0].Text("cmdCancel"), "Cancel importing changes");
  EXPECT_THAT(user_.ShownNamed("frmMessage")[0].Text("lblMessage"),
              HasSubstr("Are you sure you want to cancel the import of changes?"));
  EXPECT_EQ(Logged("clsRemDataProc:SetReady: ready ; canceled by the user"), 1);
  // This text is also part of the line with "canceled by the user" counted above, so a total of 1
  // means that there was no second end of a reading.
  EXPECT_EQ(Logged("clsRemDataProc:SetReady: ready "), 1);  // no repeated reading
  EXPECT_EQ(Result(), "<none>");
  EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "000006.txt"));
  // The window's position was stored when it closed; -1 is what an absent value would give.
  EXPECT_NE(Setting("dlgProgX"), -1);
  EXPECT_NE(Setting("dlgProgY"), -1);
  EXPECT_EQ(Setting("ShowGRDprogress"), 0);  // the next run shows no window
}

TEST_F(ReadingRunTest, AnUnreachableServerSwitchesToLocalModeUntilItIsBack) {
  // LAN mode alone, so with the server away there is no other way to reach the partners.
  g_.geConnectMode = 0;
  auto laptop = Partner("LAPTOP", 0);
  g_.gaComputers = {laptop, Partner("DESK", 0)};
  Msg(LanIn("LAPTOP"), 1);
  Msg(LanIn("DESK"), 1);
  lan_.table().FindHost("SERVER")->Online(false);
  StartRun(true);
  RunToEnd();
  EXPECT_TRUE(g_.gbLocalModeLAN);
  // Two partners use the server, but the first failure settles it for the run: the mode is
  // switched once and DESK is not tried.
  EXPECT_EQ(std::count(Events().begin(), Events().end(), "SetLocalModeChangesLAN(True)"), 1);
  EXPECT_EQ(Logged("clsRemDataProcessor.ConnectToLANsrvData: Reading data from the LAN server "
                   "TOVIMER folder failed."),
            1);
  EXPECT_EQ(Logged("Still not possible to read data on the LAN server"), 0);  // DESK not tried
  EXPECT_EQ(Result(), "Tovimer is unable to connect to the LAN server SERVER");
  EXPECT_THAT(Handled(), IsEmpty());

  // Back during local mode: the queued messages go first, then the folder.
  lan_.table().FindHost("SERVER")->Online(true);
  // A message for LAPTOP queued in its local folder. When the server answers again, it must reach
  // PC1's outgoing folder on the share before reading goes on, and keep its content and number.
  Msg(C() / "Local" / laptop->ID(), 1, "ITMDEL#$queued");
  services_->events->clear();
  StartRun(false);
  RunToEnd();
  EXPECT_FALSE(g_.gbLocalModeLAN);
  EXPECT_EQ(os::testing::ReadFile(Server() / "PC1/LAPTOP/000001.txt"), "ITMDEL#$queued");
  EXPECT_GE(Index("SetLocalModeChangesLAN(False)"), 0);
  // Local mode has to end before the first message is handled; otherwise whatever a handler sends
  // out would still go to the local queue.
  EXPECT_LT(Index("SetLocalModeChangesLAN(False)"), Index("pmsgDeleteItem(1|LAPTOP)"));
  EXPECT_THAT(Handled(), ElementsAre("pmsgDeleteItem(1|LAPTOP)", "pmsgDeleteItem(1|DESK)"));
}

TEST_F(ReadingRunTest, PeerPartnersThatCannotBeReadAreToldAndLaterSkipped) {
  g_.gbCSmode = false;
  g_.geConnectMode = 3;
  g_.settings.NoP2PautoReconnect = true;
  // DESK can be connected to but has nothing to read, while GONE is no host at all. This gives the
  // two different result lines below.
  lan_.AddHost("DESK").User("user", "");  // no share for PC1's data
  auto peer = [&](const std::string& name) {
    auto c = std::make_shared<clsComputer>(g_);
    c->ID("P00" + std::to_string(++ids_));
    c->Name(name);
    c->ConnectMode(3);
    c->NeedToLogin(false);
    c->RemotePath("\\\\" + name + "\\Tovimer_Data\\PC1");
    return c;
  };
  auto gone = peer("GONE");
  g_.gaComputers = {gone, peer("DESK")};
  StartRun(true);
  RunToEnd();
  EXPECT_EQ(Result(), std::string(kHeading) +
                          "GONE: connection could not be established\r\n"
                          "DESK: reading data from this computer was not possible\r\n");
  EXPECT_THAT(services_->seen->links, ElementsAre("DESK"));

  // Automatic runs stop trying after two failures, and say so once.
  StartRun(false);
  RunToEnd();
  EXPECT_EQ(gone->NrOfConnectsFailed(), 2);
  // One answer is enough for the two runs that follow, since the notice is shown once. Both runs
  // log the skipped connection, and the failure count stays at 2 because no attempt is made.
  user_.On("frmMessage").Click("cmdOk");
  for (int run = 0; run < 2; ++run) {
    StartRun(false);
    RunToEnd();
  }
  EXPECT_EQ(gone->NrOfConnectsFailed(), 2);
  ASSERT_EQ(user_.ShownNamed("frmMessage").size(), 1u);
  EXPECT_THAT(user_.ShownNamed("frmMessage")[0].Text("lblMessage"),
              HasSubstr("connection to computer GONE twice without success"));
  EXPECT_EQ(Logged("clsRemDataProc.CompDataStart: connecting to GONE skipped: failed already two "
                   "times"),
            2);
}

TEST_F(ReadingRunTest, RemindersStayShutWhileARunExists) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  StartRun(false);
  // The appointment starts in 10 minutes and its reminder is set to 15 minutes before, so the
  // reminder is due as soon as it is saved.
  const ol::Item due = ol::Item::From(world_.NewItem(profile_.calendar, 1)
                                          .Set("Start", pc_.clock().Now().AddSeconds(10 * 60))
                                          .Save());
  due.Set("ReminderMinutesBeforeStart", int32_t{15});
  due.Set("ReminderSet", true);
  due.Save();
  pc_.loop().RunPending();
  EXPECT_FALSE(world_.User().ReminderWindowOpen());
  RunToEnd();
  // A held-back reminder is not lost: within a minute after the run has released its hold, the
  // window opens.
  lan_.Advance(60 * 1000);
  EXPECT_TRUE(world_.User().ReminderWindowOpen());
}

// ---------------------------------------------------------------------------
// Closing a partner's folder

TEST_F(ReadingRunTest, LeftOverCompanionFilesAreReportedOrRemoved) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  const fs::path in = LanIn("LAPTOP");
  Msg(in, 1);  // kept by its handler
  // The highest number is 7. 000004.msg lies below it, so its text file will not come any more and
  // the user is told; 000007.msg is the newest and may still be waiting for its text file.
  // 000001.rtf belongs to the message kept by error 890 and stays, while 000002.rtf has no message
  // and is deleted.
  for (const char* name : {"000001.rtf", "000002.rtf", "000004.msg", "000007.msg"})
    os::testing::WriteFile(in / name);
  services_->handlers->on_handler = [](SrvGlobals& g, const std::string&, bool*) {
    // A tally set by an importer during the run; it is written to the sync log when the partner is
    // closed.
    g.goRemDataProc->SyncMergeItemsDeleted(2);
    Raise(890, "x");
  };
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");
  StartRun(false);
  RunToEnd();

  const auto told = user_.ShownNamed("frmMessage");
  ASSERT_EQ(told.size(), 1u);
  EXPECT_THAT(told[0].Text("lblMessage"),
              HasSubstr("Tovimer cannot process the file\r\n "
                        "\\\\SERVER\\ToviServer\\LAPTOP\\PC1\\000004.msg \r\n"));
  EXPECT_EQ(told[0].Text("lblLink"), "Click here for help on how to do this");
  EXPECT_TRUE(fs::exists(in / "000004.msg"));
  EXPECT_TRUE(fs::exists(in / "000007.msg"));
  EXPECT_TRUE(fs::exists(in / "000001.rtf"));  // its message stays
  EXPECT_FALSE(fs::exists(in / "000002.rtf"));
  EXPECT_EQ(Logged("clsRemDataProc.CompDataEnd: msg file 000004.msg remains unprocessed because "
                   ".txt file is missing. Highest NR in fld = 7 Message is shown to user"),
            1);
  EXPECT_EQ(Logged("clsRemDataProc.CompDataEnd: msg file 000007.msg remains unprocessed; waiting "
                   "for txt file to arrive"),
            1);
  EXPECT_EQ(Logged("clsRemDataProc.CompDataEnd: .rtf file 000002.rtf remains unprocessed and will "
                   "be deleted"),
            1);
  const auto sync = testing::ReadLines(pc_, g_.logFolder + "\\PC1_sync.log", true);
  EXPECT_THAT(sync, Contains(HasSubstr("msg file 000004.msg remains unprocessed")));
  EXPECT_THAT(sync, Contains(HasSubstr("SYNCMERGE: 2 duplicate items are deleted due to DEL msgs "
                                       "created by computer LAPTOP")));

  // Told once in this engine run: the next run only logs it.
  StartRun(false);
  RunToEnd();
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), 1u);
  EXPECT_EQ(Logged("msg file 000004.msg remains unprocessed because"), 2);
}

TEST_F(ReadingRunTest, AnIncompletePartnerSkipsItsLeftOversButNotItsZipsAndCompareData) {
  g_.gaComputers = {Partner("LAPTOP", 0), Partner("DESK", 0)};
  const fs::path in = LanIn("LAPTOP");
  Msg(in, 1);
  Msg(in, 2);
  // One file for each closing check. After error 876 the .msg and .rtf checks are skipped, since
  // the messages they belong to may simply not have been read yet; the ZIP notice and the compare
  // data do not depend on that.
  for (const char* name : {"000003.msg", "000004.rtf", "000005.zip", "Compare/000001.txt"})
    os::testing::WriteFile(in / name);
  Msg(LanIn("DESK"), 1);
  // CmpIDs.txt in a Compare folder is not a numbered compare file, so DESK gets no compare run.
  os::testing::WriteFile(LanIn("DESK") / "Compare/CmpIDs.txt");  // no compare data
  services_->handlers->on_handler = [](SrvGlobals&, const std::string& call, bool*) {
    if (call == "pmsgDeleteItem(1|LAPTOP)") Raise(876, "x");
  };
  user_.On("frmMessage").Click("cmdOk");  // the ZIP notice
  StartRun(true);
  // The first tick hands over file 1 and meets error 876; by the end of the second LAPTOP is
  // closed and its compare run has started. DESK must not be read while that run exists.
  Tick();
  Tick();

  ASSERT_NE(g_.goCompareRun, nullptr);
  EXPECT_EQ(g_.goCompareRun->Computer()->Name(), "LAPTOP");
  EXPECT_TRUE(g_.gbProcessingCmpData);
  EXPECT_TRUE(fs::exists(in / "000004.rtf"));
  EXPECT_THAT(user_.ShownNamed("frmMessage")[0].Text("lblMessage"),
              HasSubstr("Manually unzip all files from the ZIP file(s) in "
                        "\\\\SERVER\\ToviServer\\LAPTOP\\PC1 to this folder"));
  EXPECT_EQ(Logged("clsRemDataProcessor.CompDataEnd: there are unprocessed ZIP files in the \\IN "
                   "folder. Zip enabled = False"),
            1);
  EXPECT_EQ(Logged("msg file 000003.msg"), 0);

  // The run waits for the compare run, and goes on once the compare run,
  // its one file read, has ended and been released.
  EXPECT_TRUE(fs::exists(LanIn("DESK") / "000001.txt"));
  RunToEnd();
  EXPECT_EQ(g_.goCompareRun, nullptr);
  EXPECT_FALSE(fs::exists(in / "Compare/000001.txt"));
  EXPECT_FALSE(fs::exists(LanIn("DESK") / "000001.txt"));
  EXPECT_TRUE(fs::exists(in / "000002.txt"));
  // LAPTOP's line tells of the comparison in progress and not of a number of files, and it also
  // stands as LAPTOP's closing line.
  EXPECT_EQ(Result(), std::string(kHeading) +
                          "LAPTOP: comparing items is in progress...\r\n"
                          "DESK: 1 data files have been processed\r\n");
}

// What the compare run's tick does with a compare file the dispatch could
// not apply: the store refusing writes (891) ends the run as 875 and 876 do,
// the file kept; what the dispatch settles itself lets the run go on.
TEST_F(ReadingRunTest, ACompareFileTheDispatchCannotApplyEndsTheCompareRunWithTheFileKept) {
  const auto laptop = Partner("LAPTOP", 0);
  g_.gaComputers = {laptop};
  const fs::path compare = LanIn("LAPTOP") / "Compare";
  const struct {
    int32_t error;
    bool ends, kept;
  } cases[] = {{875, true, true},
               {876, true, true},
               {891, true, true},
               {53, false, true},
               {5, false, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.error);
    fs::remove_all(compare);
    Msg(compare, 1);
    Msg(compare, 2);
    services_->handlers->on_handler = [&](SrvGlobals&, const std::string& call, bool*) {
      if (call == "pmsgDeleteItem(1|LAPTOP)") Raise(c.error, "x");
    };
    // Stepped directly and not by the timer, so exactly one file is looked at in each case. File 2
    // must therefore still be there whether the run ends or goes on.
    const auto run = std::make_shared<clsCompareRun>(g_);
    g_.goCompareRun = run;
    run->Computer(laptop);
    run->Start();
    run->ProcessNextFile();
    EXPECT_EQ(run->Ready(), c.ends);
    EXPECT_EQ(fs::exists(compare / "000001.txt"), c.kept);
    EXPECT_TRUE(fs::exists(compare / "000002.txt"));
    g_.goCompareRun.reset();
  }
  EXPECT_EQ(Logged("clsCompareRun.ProcessNextFile: error 891 was raised: quitting"), 1);
  EXPECT_EQ(Logged("clsCompareRun.ProcessNextFile: error 875 was raised: quitting"), 1);
}

// ---------------------------------------------------------------------------
// Missing files and the sync-merge counters

TEST_F(ReadingRunTest, AMissingItemFileIsWaitedForOnlyByTheNewestMessage) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  const std::string path = "\\\\SERVER\\ToviServer\\LAPTOP\\PC1\\000003.txt";
  services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
    if (call.starts_with("pmsgImportMsgFile(APPNEW|3|"))
      g.goRemDataProc->HandleMsgFileMissing(path);
  };
  // With 3 as the highest number nothing newer has arrived, so the item file may still be on its
  // way and the message waits. With 9 present later messages have overtaken it, so message 3 is
  // given up and deleted.
  const struct {
    int highest;
    bool kept;
    const char* logged;
  } cases[] = {
      {3, true, "msg file to import not found. TXT file is retained: "},
      {9, false, "msg file to import not found. Highest NR in fld = 9TXT file is deleted: "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.highest);
    Msg(LanIn("LAPTOP"), 3, "APPNEW#$3");
    if (c.highest > 3) Msg(LanIn("LAPTOP"), c.highest, "APPNEW#$x");
    StartRun(false);
    RunToEnd();
    EXPECT_EQ(fs::exists(LanIn("LAPTOP") / "000003.txt"), c.kept);
    EXPECT_EQ(Logged(std::string("clsRemDataProc.HandleMsgFileMissing: ") + c.logged + path), 1);
    fs::remove(LanIn("LAPTOP") / "000003.txt");
  }
}

TEST_F(ReadingRunTest, JunkNamesArePassedOverAndToldOnceAndDoNotRaiseTheHighestNumber) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  const std::string in = "\\\\SERVER\\ToviServer\\LAPTOP\\PC1\\";
  services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
    // The text up to and including the second separator is 25 characters long, so position 25 is
    // the message number. Taking one character works because the numbers here have a single digit.
    if (call.starts_with("pmsgImportMsgFile(APPNEW|"))
      g.goRemDataProc->HandleMsgFileMissing(in + "00000" + call.substr(25, 1) + ".txt");
  };
  Msg(LanIn("LAPTOP"), 1);
  Msg(LanIn("LAPTOP"), 2, "APPNEW#$2");  // its item file never came
  Msg(LanIn("LAPTOP"), 3, "APPNEW#$3");  // a folder where its item file belongs
  // Message 3 has the highest number and would normally wait for its item file. A folder with that
  // name can never become the file, so the message is refused and deleted at once.
  fs::create_directories(LanIn("LAPTOP") / "000003.msg");
  // If this folder counted as a message, the highest number would be 8, and 999999 with the file
  // below. The log line for message 2 must say 3.
  fs::create_directories(LanIn("LAPTOP") / "000008.txt");
  os::testing::WriteFile(LanIn("LAPTOP") / "999999.abc");
  os::testing::WriteFile(LanIn("LAPTOP") / "000004.txt.bak");
  os::testing::WriteFile(LanIn("LAPTOP") / "notes.doc");
  os::testing::WriteFile(LanIn("LAPTOP") / "12345.txt");
  // The system's own: a folder's data marker, a hidden staging file, a
  // sub-folder.
  os::testing::WriteFile(LanIn("LAPTOP") / "z_0042.txt");
  os::testing::WriteFile(LanIn("LAPTOP") / ".staging.000009.txt");
  fs::create_directories(LanIn("LAPTOP") / "Zip");
  // The second reading shows that junk still lying there is not logged again and that no message
  // is handled twice.
  for (int reading = 0; reading < 2; ++reading) {
    StartRun(false);
    RunToEnd();
  }
  EXPECT_THAT(Handled(),
              ElementsAre("pmsgDeleteItem(1|LAPTOP)", StartsWith("pmsgImportMsgFile(APPNEW|2|"),
                          StartsWith("pmsgImportMsgFile(APPNEW|3|")));
  EXPECT_EQ(Logged("msg file to import not found. Highest NR in fld = 3TXT file is deleted: " + in +
                   "000002.txt"),
            1);
  EXPECT_EQ(Logged("clsRemDataProc.HandleMsgFileMissing: " + in +
                   "000003.msg is a folder, no item file; the message is refused and deleted: " +
                   in + "000003.txt"),
            1);
  for (const char* junk :
       {"000003.msg", "000008.txt", "999999.abc", "000004.txt.bak", "notes.doc", "12345.txt"})
    EXPECT_EQ(Logged(std::string("clsRemDataProc.ListMessageFiles: ") + junk + " in " +
                     in.substr(0, in.size() - 1) + " is no message file; it is passed over"),
              1)
        << junk;
  for (const char* gone : {"000001.txt", "000002.txt", "000003.txt"})
    EXPECT_FALSE(fs::exists(LanIn("LAPTOP") / gone)) << gone;
  EXPECT_TRUE(fs::exists(LanIn("LAPTOP") / "999999.abc")) << "not the system's to delete";
  for (const char* own : {"z_0042.txt", ".staging.000009.txt", "Zip"})
    EXPECT_EQ(Logged(std::string("clsRemDataProc.ListMessageFiles: ") + own + " in"), 0) << own;
}

TEST_F(ReadingRunTest, ASyncMergeMessageWithoutItsFolderStaysTwoRunsThenGoesFourRuns) {
  g_.gaComputers = {Partner("LAPTOP", 0)};
  int calls = 0;
  services_->handlers->on_handler = [&](SrvGlobals& g, const std::string& call, bool*) {
    if (!call.starts_with("pmsgImportMsgFile")) return;
    ++calls;
    g.goRemDataProc->HandleSyncMrgFileMissing(1);
  };
  const struct {
    bool kept;
    int32_t counter;  // after the run
    // The first run reads the partners twice and meets the message twice, yet the counter moves on
    // by one for the run. It waits at 1 and 2, gives the message up at 3, 4 and 5 and in the run
    // that sets it back to -1, and then starts again at 1.
    int calls;        // 2: the run read the partners again
  } runs[] = {{true, 1, 2},  {true, 2, 1},   {false, 3, 1}, {false, 4, 1},
              {false, 5, 1}, {false, -1, 1}, {true, 1, 2}};
  int number = 0;
  for (const auto& r : runs) {
    SCOPED_TRACE(++number);
    // A message that was kept is used again; one that was deleted is laid out anew, so each run
    // has exactly one to judge.
    if (!fs::exists(LanIn("LAPTOP") / "000001.txt")) Msg(LanIn("LAPTOP"), 1, "SYNWAP#$x");
    calls = 0;
    StartRun(false);
    RunToEnd();
    EXPECT_EQ(fs::exists(LanIn("LAPTOP") / "000001.txt"), r.kept);
    EXPECT_EQ(Setting("AppMergeMsg"), r.counter);
    EXPECT_EQ(calls, r.calls);
  }
}

// A stored counter outside the window is held to its nearer end: the
// largest number closes the window instead of wrapping round.
TEST_F(ReadingRunTest, AStoredMergeCounterOutsideTheWindowIsHeldToIt) {
  // Inside the window a run moves the counter on by one, 0 to 1 and 4 to 5, even without any
  // messages. From 6 or the largest number the window closes with -1; adding one to 2147483647
  // would overflow. Values below the window are held at -1 and stay there.
  const struct {
    int32_t stored, after;
  } cases[] = {{2147483647, -1}, {6, -1}, {-2147483647 - 1, -1}, {-7, -1}, {0, 1}, {4, 5}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored);
    reg().SetLongValue(kHkcu, g_.settingsKey, "AppMergeMsg", c.stored);
    StartRun(false);
    RunToEnd();
    EXPECT_EQ(Setting("AppMergeMsg"), c.after);
  }
}

TEST_F(ReadingRunTest, EachItemKindHasItsOwnCounterAndPeersNeverDelete) {
  // Starts a run but does not tick it, raises the question once for the given kind, and returns
  // the error number: 890 when the message stays, 920 when it goes.
  auto outcome = [&](int32_t kind) {
    services_->events->clear();
    g_.goRemDataProc = services_->NewRemDataProcessor(g_);
    g_.goRemDataProc->Start();
    const int32_t raised =
        os::testing::ErrorOf([&] { g_.goRemDataProc->HandleSyncMrgFileMissing(kind); });
    EXPECT_TRUE(g_.goRemDataProc->IsSyncMrgFilesMissing());
    // Start has armed the timer. It is removed with the run, so it cannot fire later and step the
    // run of a following call.
    g_.KillTimerForProc("ProcRemData");
    g_.goRemDataProc.reset();
    return raised;
  };
  const struct {
    int32_t kind;
    const char* counter;
  } kinds[] = {{0, "MailMergeMsg"},
               {1, "AppMergeMsg"},
               {2, "CntMergeMsg"},
               {4, "JourMergeMsg"},
               {5, "NoteMergeMsg"}};
  for (const auto& k : kinds) {
    SCOPED_TRACE(k.kind);
    // All counters are removed before each kind, so a 1 found afterwards comes from this kind
    // alone and the other four must still read -1.
    for (const auto& other : kinds)
      reg().DeleteValueNameDataPair(kHkcu, g_.settingsKey, other.counter);
    EXPECT_EQ(outcome(k.kind), 890);
    for (const auto& other : kinds)
      EXPECT_EQ(Setting(other.counter), other.kind == k.kind ? 1 : -1) << other.counter;
  }
  EXPECT_EQ(outcome(6), 890);  // no counter of its own

  // A peer-to-peer installation waits in every run.
  g_.gbCSmode = false;
  // Eight runs go past a full cycle of the counter. In LAN mode the third to sixth would raise
  // 920; here each one waits.
  for (int run = 0; run < 8; ++run) EXPECT_EQ(outcome(1), 890) << run;
}

TEST_F(ReadingRunTest, TheSyncMergeTalliesLiveWithTheRun) {
  StartRun(false);
  clsRemDataProcessor& run = *g_.goRemDataProc;
  EXPECT_FALSE(run.IsSyncMrgFilesMissing());
  EXPECT_EQ(os::testing::ErrorOf([&] { run.HandleSyncMrgFileMissing(2); }), 890);
  // Any value but 0 leaves the flag alone; setting 0 clears it together with the counter.
  run.SyncMergeImpCounter(3);
  EXPECT_TRUE(run.IsSyncMrgFilesMissing());
  run.SyncMergeImpCounter(0);
  EXPECT_FALSE(run.IsSyncMrgFilesMissing());
  // The run was started but not ticked to its end, so its timer has to be removed before the
  // reference is dropped. The reference taken above is not valid after that.
  g_.KillTimerForProc("ProcRemData");
  g_.goRemDataProc.reset();
}

}  // namespace
}  // namespace tov
