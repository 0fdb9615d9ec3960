/*
 * Tests how clsManager starts, watches and ends FTP transfers, and how it moves a partner's
 * messages between the LAN and FTP channels. World builds a simulated PC1 with the real manager
 * and protocol processor, while the transfer and the reading run are normally fakes that append to
 * one shared event list. A test calls the manager, plays the transfer's side through Connect,
 * DownloadDone and Finish, and advances the clock with Tick so that timers fire. Results are then
 * read from the event list, the log, the global flags and the message files. One test swaps in the
 * real transfer and a loopback FTP server.
 */
#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A transfer that plays what its test scripts: it marks itself running and
// stops monitoring on start, then connects, ends its phases or hangs when
// told. Blocking, it connects with `blocking_result` and ends at once. Each
// call back holds the transfer, as the real one must.
class FakeTransfer : public clsFtpTransfer {
 public:
  // Both references are kept, not copied, so the globals and the event list must outlive the
  // transfer.
  FakeTransfer(SrvGlobals& g, std::vector<std::string>& events) : g_(g), events_(events) {}

  void IsBlocking(bool value) override { blocking_ = value; }
  // Leaves the globals as a transfer in progress does: busy mark set, monitoring stopped, state 2
  // (connecting) and a 60000 ms watchdog timer armed. Not blocking, it returns there and the test
  // plays the rest. Blocking, the connect and the end happen inside this call, so the caller finds
  // the transfer over when it returns.
  void StartFTPfilesTransfer(int32_t peMode) override {
    // The event text carries mode and blocking flag, so mode 0 gives "start 0" or "start 0
    // blocking"; the tests compare these strings exactly.
    events_.push_back("start " + std::to_string(peMode) + (blocking_ ? " blocking" : ""));
    mode_ = peMode;
    g_.gbFtpBusy = true;
    Manager()->StopMonitoring(true);
    state = 2;
    g_.timers().StartTimer("FTPtestComponent", 60000);
    if (!blocking_) return;
    Connect(blocking_result);
    // After a failed blocking connect Finish is not called, so cleaning up is left to the
    // manager's FtpConnectResult.
    if (blocking_result == 0) Finish();
  }
  int16_t FtpState() override {
    // Raising from the state query imitates a component that can no longer be asked, which is a
    // different case for the watchdog than any state number.
    if (gone) Raise(91, "clsFtpTransfer", "the FTP component is gone");
    return state;
  }
  bool SetReadyHasRun() override { return ready_has_run; }

  // A result of 0 means connected and gives state 3; another value gives state 0. The state is set
  // before the call back because the manager may query it or drop this object during the call. The
  // busy mark and monitoring are left alone on failure, so a test that finds them restored knows
  // the manager did it.
  void Connect(int16_t result) {
    // The manager may release its pointer inside the call back; this local one keeps the members
    // valid until the function returns.
    const auto self = shared_from_this();
    state = result == 0 ? 3 : 0;
    Manager()->FtpConnectResult(result);
    events_.push_back("connected " + std::to_string(result));  // still alive here
  }
  // Reports the end of the download phase of a two-way transfer. The first argument false says
  // that the whole transfer is not over yet, and the state stays as it was, so the object still
  // counts as busy.
  void DownloadDone() {
    const auto self = shared_from_this();
    Manager()->FtpTransferReady(false, 2);
  }
  // Plays the complete end. State, ready mark and busy mark are set before the manager is called,
  // so that its call backs already see an idle transfer; the mode given at the start is handed
  // back because the manager decides by it whether a reading run follows.
  void Finish() {
    const auto self = shared_from_this();
    state = 0;
    ready_has_run = true;
    g_.gbFtpBusy = false;
    Manager()->StartMonitoring(false);
    Manager()->FtpTransferReady(true, mode_);
    events_.push_back("finished");
  }

  int16_t state = 0;
  bool ready_has_run = false;
  bool gone = false;
  int16_t blocking_result = 0;

 private:
  // Returns a shared pointer by value, so the manager stays alive for the whole call made through
  // it even if the global is reset meanwhile. A call back without a manager raises an error
  // instead of dereferencing null.
  std::shared_ptr<clsManager> Manager() {
    if (!g_.goManager) Raise(91, "FakeTransfer");
    return g_.goManager;
  }
  SrvGlobals& g_;
  std::vector<std::string>& events_;
  bool blocking_ = false;
  int32_t mode_ = 0;
};

// A reading run that records being started and shown but reads nothing. It never reports itself
// ready, so a test ends a run by calling GetRemoteDataIsReady on the manager.
class FakeRun : public clsRemDataProcessor {
 public:
  FakeRun(SrvGlobals& g, std::vector<std::string>& events)
      : clsRemDataProcessor(g), events_(events) {}
  // Called only to show it.
  void ShowResultDialog(bool show) override { events_.push_back(show ? "dialog" : "no dialog"); }
  void Start() override { events_.push_back("run"); }
  bool Ready() const override { return false; }
  void ManageNext() override {}

 private:
  std::vector<std::string>& events_;
};

// Hands the manager a FakeRun whenever it asks for a reading run. The event list lives here so
// that transfers and runs write to the same one, which makes their relative order testable.
class Services : public testing::FakeServices {
 public:
  std::shared_ptr<clsRemDataProcessor> NewRemDataProcessor(SrvGlobals& g) override {
    return std::make_shared<FakeRun>(g, ftp_events);
  }
  std::vector<std::string> ftp_events;
};

constexpr const char* kServer = "\\\\SERVER\\ToviServer";
constexpr const char* kLocal = "C:\\Data";

// This computer in LAN and FTP mode after its start-up, with the real
// manager and protocol processor and the FTP server reached.
class World {
 public:
  // Without the fake transfer no factory is installed and the manager gets the real one. The
  // globals come first because the protocol processor, the computer list and the manager are each
  // built on them; the flags set last describe a finished start-up with computers present, which
  // lets FTPtransferData past its guards.
  explicit World(bool with_transfer = true) : lan(tmp.path()), pc(lan.AddMachine({.name = "PC1"})) {
    services = std::make_shared<Services>();
    if (with_transfer)
      services->new_ftp_transfer = [this](SrvGlobals& g) {
        auto made = std::make_shared<FakeTransfer>(g, services->ftp_events);
        // The second owner kept here lets a test inspect a transfer after the manager has dropped
        // it, and the size of the list tells how many were ever created.
        transfers.push_back(made);
        return made;
      };
    lan.AddHost("SERVER").Share("ToviServer", tmp.path() / "server");
    g_ = std::make_unique<testing::ShowingSrvGlobals>(pc, services);
    g().InitSharedGlobals(false, "");
    g().gbCSmode = true;
    g().geConnectMode = 2;
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    g().goComputers = std::make_shared<clsComputers>(g());
    testing::ComputersAccess::FtpReached(*g().goComputers, true, true);
    testing::ComputersAccess::LanReached(*g().goComputers);
    g().goManager = std::make_shared<clsManager>(g());
    g().gaComputers.clear();
    g().gbInitReady = true;
    g().gbNoComps = false;
    g().gbNoTLFldsIncluded = false;
    // The add-in's side, so that menu messages have somewhere to go.
    add_in_ = clsInt::Create(pc, services);
    g().goInt = add_in_;
  }
  ~World() {
    // The manager was built on these globals, so it is released while they still exist.
    g_->goManager.reset();
    // The add-in object is held by its own globals; unless that pointer is cleared the two keep
    // each other alive and are never freed.
    if (add_in_) add_in_->globals().goInt.reset();  // its context holds it
    g_->goInt.reset();
  }

  SrvGlobals& g() { return *g_; }
  clsManager& manager() { return *g().goManager; }
  std::vector<std::string>& events() { return services->ftp_events; }
  FakeTransfer& transfer() { return *transfers.back(); }

  // A configured partner (its registry key holds its counters) with its LAN
  // server, local queue and FTP folders.
  std::shared_ptr<clsComputer> Partner(const std::string& id, int32_t mode) {
    auto c = std::make_shared<clsComputer>(g());
    c->ID(id);
    // The name takes the last character of the id, so L002 becomes PC2, the name the expected log
    // lines use.
    c->Name("PC" + id.substr(id.size() - 1));
    c->ConnectMode(mode);
    // For L002 the outgoing LAN folder is \\SERVER\ToviServer\L002 and the incoming one
    // \\SERVER\ToviServer\PC1_L002. The local queue is C:\Data\L002, with OUT and IN below it for
    // FTP.
    c->SavePathLAN(std::string(kServer) + "\\" + id);
    c->RemotePathLAN(std::string(kServer) + "\\PC1_" + id);
    c->SavePathLANlocal(std::string(kLocal) + "\\" + id);
    c->SavePathFTPlocal(std::string(kLocal) + "\\" + id + "\\OUT");
    c->RemotePathFTPlocal(std::string(kLocal) + "\\" + id + "\\IN");
    for (const std::string& folder : {c->SavePathLAN(), c->RemotePathLAN(), c->SavePathLANlocal(),
                                      c->SavePathFTPlocal(), c->RemotePathFTPlocal()})
      fs::create_directories(Native(folder));
    c->SaveToRegistry(true);
    // The same object goes into both lists, so a change made through the returned pointer is seen
    // whichever list the code under test walks.
    g().gaComputers.push_back(c);
    g().goComputers->Computers().push_back(c);
    return c;
  }
  // Maps a Windows path to the real file system. A server path keeps its tail with the slashes
  // turned, so \\SERVER\ToviServer\L002 becomes server/L002 under the temporary directory; other
  // paths are resolved by the machine's own file table.
  fs::path Native(const std::string& path) {
    if (path.starts_with(kServer)) {
      std::string rest = path.substr(std::string(kServer).size());
      std::replace(rest.begin(), rest.end(), '\\', '/');
      return tmp.path() / ("server" + rest);
    }
    return pc.files().Resolve(path);
  }
  // Each message file of a folder as "name:first line".
  std::vector<std::string> Messages(const std::string& folder) {
    std::vector<std::string> found;
    for (const auto& e : fs::directory_iterator(Native(folder))) {
      // The FTP folders OUT and IN lie inside the local queue folder, so subfolders have to be
      // skipped.
      if (!e.is_regular_file()) continue;
      // Taking the first line requires that the file has one; an empty message file must not be
      // left in a folder listed here.
      found.push_back(
          e.path().filename().string() + ":" +
          testing::ReadLines(pc, folder + "\\" + e.path().filename().string(), false).front());
    }
    // Directory iteration has no defined order; sorting by the zero-padded names puts the messages
    // in number order for ElementsAre.
    std::sort(found.begin(), found.end());
    return found;
  }
  std::vector<std::string> Log() {
    return testing::ReadLines(pc, g().logFolder + "\\PC1_Tovimer.log", true);
  }
  // Matches a whole line anywhere in the log so far. A line once written keeps matching, so a
  // repeated action in the same World cannot be proved by it.
  bool Logged(const std::string& line) {
    const auto log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  // Advancing the clock makes timers due, and the event loop then has to run for their handlers to
  // be called.
  void Tick(int32_t ms) {
    lan.Advance(ms);
    pc.loop().DoEvents();
  }

  // Declaration order matters here: the network is built on the temporary directory and the
  // machine reference comes from the network. Destruction runs the other way, so the directory
  // goes last.
  os::testing::TempDir tmp;
  os::testing::Lan lan;
  os::Machine& pc;
  // The user at PC1: every message shown must be scripted.
  forms::testing::ScriptedUi user{pc};
  std::shared_ptr<Services> services;
  std::vector<std::shared_ptr<FakeTransfer>> transfers;

 private:
  std::unique_ptr<testing::ShowingSrvGlobals> g_;
  std::shared_ptr<clsInt> add_in_;
};

// Deriving from World puts its members in direct reach of the test bodies, and each TEST_F gets a
// new one. Tests that loop over cases or need other constructor arguments build a World
// themselves.
class FtpTest : public ::testing::Test, protected World {};

// --- Starting a transfer

TEST_F(FtpTest, ATransferStartsOnceAndARequestWhileConnectedIsDropped) {
  manager().FTPtransferData(2, false);
  EXPECT_THAT(events(), ElementsAre("start 2"));
  EXPECT_TRUE(g().gbFtpBusy);
  EXPECT_TRUE(Logged("clsManager.FTPtransferData: transfering FTP data will be started"));

  // The fake is still in state 2, so the second request must be refused by the manager and no
  // second object made.
  manager().FTPtransferData(2, false);  // still connecting
  EXPECT_TRUE(Logged("clsManager.FTPtransferData: transfering data is already in progress"));
  transfer().Connect(0);
  transfer().DownloadDone();
  transfer().Finish();
  // Gives a postponed request time to show itself before the transfers are counted.
  Tick(200);
  EXPECT_EQ(transfers.size(), 1u);  // the dropped request does not come back

  // An object left behind idle is replaced.
  manager().FTPtransferData(0, false);
  // Going idle without Finish means the manager never hears of the end and still holds the object.
  // The next request must see state 0 and replace it, not refuse.
  transfer().state = 0;
  manager().FTPtransferData(1, false);
  EXPECT_THAT(events(), Contains("start 1"));
  EXPECT_TRUE(
      Logged("clsManager.FTPtransferData: moFtpTransfer NOT Nothing but transfering FTP "
             "data will be started"));
}

TEST_F(FtpTest, TheGuardsBeforeATransfer) {
  g().gbConverting = true;
  // This guard is expected to return without logging, so the number of log lines is compared
  // instead of a text.
  const auto before = Log().size();
  manager().FTPtransferData(2, false);
  EXPECT_EQ(Log().size(), before);
  EXPECT_THAT(events(), IsEmpty());
  g().gbConverting = false;

  // Before the start-up is complete the test is not made.
  g().gbInitReady = false;
  manager().FTPtransferData(2, false);
  EXPECT_THAT(events(), ElementsAre("start 2"));
  // Makes the old transfer idle, so that the refusal below can come only from the missing
  // computers and not from a transfer in progress.
  transfer().state = 0;

  g().gbInitReady = true;
  g().gbNoComps = true;
  manager().FTPtransferData(2, false);
  EXPECT_TRUE(Logged("clsManager.FTPtransferData: NOT possible!"));
  EXPECT_EQ(transfers.size(), 1u);
  g().gbNoComps = false;

  // The hourly check gives way to the transfer.
  g().gbCheckAllFlds = true;
  // The timer is armed by hand; the started transfer must cancel it, or the check would run beside
  // the transfer.
  g().timers().StartTimer("ProcessAllModifiedFlds", 200);
  manager().FTPtransferData(2, false);
  EXPECT_FALSE(g().timers().IsTimerSet("ProcessAllModifiedFlds"));
  EXPECT_EQ(transfers.size(), 2u);
}

// --- The transfer's call backs

TEST_F(FtpTest, OnlyADownloadArmsTheReadingRun) {
  // Modes 0, 1 and 2 run in one World, so after the third pass three transfers exist. Modes 1 and
  // 2 include a download and must arm startGetRemData; mode 0 only uploads and must not.
  for (const int32_t mode : {0, 1, 2}) {
    SCOPED_TRACE(mode);
    manager().FTPtransferData(mode, false);
    transfer().Connect(0);
    if (mode == 2) {
      transfer().DownloadDone();  // the object stays, nothing is armed
      EXPECT_TRUE(
          Logged("clsManager.FtpTransferReady: FTP downloading data is ready; "
                 "continuing with uploading"));
      EXPECT_FALSE(g().timers().IsTimerSet("startGetRemData"));
      // Between the two phases the state is still 3, so this request is dropped and the count
      // stays at three.
      manager().FTPtransferData(2, false);
      EXPECT_EQ(transfers.size(), 3u);
    }
    transfer().Finish();
    EXPECT_EQ(events().back(), "finished");
    EXPECT_EQ(g().timers().IsTimerSet("startGetRemData"), mode != 0);
    Tick(100);
    EXPECT_FALSE(g().timers().IsTimerSet("startGetRemData"));
  }
  // One run each for modes 1 and 2, none for mode 0.
  EXPECT_EQ(std::count(events().begin(), events().end(), "run"), 2);
}

TEST_F(FtpTest, AFailedConnectEntersLocalModeFtpAndStillReadsTheLan) {
  Partner("L002", 2);
  testing::ComputersAccess::FtpReached(*g().goComputers, true, false);
  g().settings.FtpWhenToConnect = 0;
  // The answer must be scripted before the failing call, because the message is shown during it.
  user.On("frmMessage").Click("cmdOk");
  manager().GetRemoteData(GetRemDataTrigger::kUserMenu);
  EXPECT_THAT(events(), ElementsAre("start 2"));
  transfer().Connect(10061);
  EXPECT_EQ(events().back(), "connected 10061");
  EXPECT_TRUE(g().gbLocalModeFTP);
  EXPECT_TRUE(Logged("clsManager.SetLocalModeChangesFTP: set to True"));
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_THAT(shown[0].Text("lblMessage"), HasSubstr("unable to connect to the FTP server"));
  // The fake does not clear the busy mark or restart monitoring on a failed connect, so both
  // checks cover the manager's own clean-up.
  EXPECT_FALSE(g().gbFtpBusy);
  EXPECT_TRUE(g().gbMonitoring);
  EXPECT_TRUE(
      Logged("clsManager.FtpConnectResult: continuing with remote data processing, FTP "
             "is done before normal getremotedata"));
  // The reading run is started by a timer, not within the call back. The dialog comes first
  // because the user asked for this run from the menu.
  Tick(100);
  EXPECT_THAT(events(), ElementsAre("start 2", "connected 10061", "dialog", "run"));

  // A transfer that ends leaves local mode FTP; during shutdown it does not.
  manager().FTPtransferData(0, false);
  transfer().Connect(0);
  transfer().Finish();
  EXPECT_FALSE(g().gbLocalModeFTP);
  EXPECT_TRUE(
      Logged("clsManager.FtpTransferReady: LocalModeFTP is set to false; connecting was "
             "possible"));
  // Local mode is set again by hand, and the terminating flag only after the request, so that the
  // start is allowed and just the call backs run during shutdown.
  g().gbLocalModeFTP = true;
  manager().FTPtransferData(0, false);
  g().gbTerminating = true;
  transfer().Connect(0);
  transfer().Finish();
  EXPECT_TRUE(g().gbLocalModeFTP);
}

// Sets the fake's state directly, without call backs, and lets the watchdog timer fire. Connecting
// for the full minute, finished but not released, and unreachable all end the transfer; state 3 is
// real work and is left running. Each case has its own World because the log is searched as a
// whole.
TEST(FtpWatchdogTest, TheWatchdogEndsAHungOrFinishedTransfer) {
  struct Case {
    const char* name;
    int16_t state;
    bool ready_has_run, gone, ended;
    const char* line;
  } cases[] = {
      {"connecting", 2, false, false, true, "clsManager.FTPtestComponent: terminating component"},
      {"finished", 0, true, false, true, "clsManager.FTPtestComponent: terminating component"},
      {"busy", 3, false, false, false, "clsManager.FTPtestComponent: ftp state returned = 3"},
      {"gone", 0, false, true, true,
       "clsManager.FTPtestComponent: ftp error# 91: the FTP component is gone; terminating "
       "component"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    w.manager().FTPtransferData(2, false);
    w.transfer().state = c.state;
    w.transfer().ready_has_run = c.ready_has_run;
    w.transfer().gone = c.gone;
    EXPECT_FALSE(w.g().gbMonitoring);
    // Equals the interval the fake gave FTPtestComponent, so the timer comes due exactly once.
    w.Tick(60000);  // the timer armed by the connect
    EXPECT_TRUE(w.Logged(c.line));
    EXPECT_EQ(w.g().gbFtpBusy, !c.ended);
    EXPECT_EQ(w.g().gbMonitoring, c.ended);
    // With the state idle a new request is accepted in every case. The line about an object that
    // is not Nothing then tells whether the watchdog had released the old one: it appears only for
    // "busy".
    w.transfer().state = 0;
    w.manager().FTPtransferData(2, false);
    EXPECT_EQ(w.Logged("clsManager.FTPtransferData: moFtpTransfer NOT Nothing but transfering "
                       "FTP data will be started"),
              !c.ended);
  }
  // Nothing to watch: a busy mark left over is cleared.
  World w;
  w.g().gbFtpBusy = true;
  w.manager().FTPtestComponent();
  EXPECT_TRUE(w.Logged("clsManager.FTPtestComponent: ftp component is nothing"));
  EXPECT_FALSE(w.g().gbFtpBusy);
  EXPECT_TRUE(w.g().gbMonitoring);
}

// --- The channel switch, sending

TEST_F(FtpTest, AStartWritesBothCopiesMovesTheWaitingMessagesAndUploads) {
  auto laptop = Partner("L002", 2);
  auto lan_only = Partner("L003", 0);
  // The start raises the counter before use, so 4 here gives FTPSSY#$5 in both copies.
  laptop->NrFTPSSY(4);
  // Message 7 waits on the LAN server. It must move to the FTP out folder ahead of the switch
  // message, which therefore becomes 000008 there and keeps its place in the order.
  os::testing::WriteFile(Native(std::string(kServer) + "\\L002\\000007.txt"), "ITMDEL#$x");
  manager().FTPsendSyncMsg(1);
  EXPECT_THAT(Messages(laptop->SavePathLAN()), ElementsAre("000001.txt:FTPSSY#$5"));
  EXPECT_THAT(Messages(laptop->SavePathFTPlocal()),
              ElementsAre("000007.txt:ITMDEL#$x", "000008.txt:FTPSSY#$5"));
  EXPECT_THAT(Messages(lan_only->SavePathLAN()), IsEmpty());
  EXPECT_EQ(laptop->NrFTPSSY(), 5);
  EXPECT_TRUE(g().gbBothViaFtp);
  EXPECT_TRUE(Logged("clsManager.FTPsendSyncMsg: FTPSSY message 5 sent to computer PC2"));
  EXPECT_THAT(events(), ElementsAre("start 0"));

  // Later: the copies are written, the upload waits for the user. The LAN
  // copy still waiting on the server goes to the FTP out folder with the rest.
  transfer().state = 0;
  // The old transfer is idle and would be replaced if an upload were requested, so the unchanged
  // count below proves that argument 2 requests none. In the FTP folder the moved copy of message
  // 5 takes 000009 and the new message 6 takes 000010.
  manager().FTPsendSyncMsg(2);
  EXPECT_THAT(Messages(laptop->SavePathLAN()), ElementsAre("000002.txt:FTPSSY#$6"));
  EXPECT_THAT(Messages(laptop->SavePathFTPlocal()),
              ElementsAre("000007.txt:ITMDEL#$x", "000008.txt:FTPSSY#$5", "000009.txt:FTPSSY#$5",
                          "000010.txt:FTPSSY#$6"));
  EXPECT_EQ(laptop->NrFTPSSY(), 6);
  EXPECT_EQ(transfers.size(), 1u);
}

TEST_F(FtpTest, InLocalModeLanOnlyTheFtpCopyIsWritten) {
  auto laptop = Partner("L002", 2);
  g().gbLocalModeLAN = true;
  // Without the LAN the waiting messages sit in the local queue, so they are moved from there
  // instead of from the server folder.
  os::testing::WriteFile(Native(std::string(kLocal) + "\\L002\\000001.txt"), "ITMDEL#$q");
  manager().FTPsendSyncMsg(2);
  EXPECT_THAT(Messages(laptop->SavePathLAN()), IsEmpty());
  EXPECT_THAT(Messages(laptop->SavePathFTPlocal()),
              ElementsAre("000001.txt:ITMDEL#$q", "000002.txt:FTPSSY#$1"));
  EXPECT_THAT(events(), IsEmpty());
}

TEST_F(FtpTest, AnEndWritesBothCopiesUnraisedAndGoesBackToTheLan) {
  auto laptop = Partner("L002", 2);
  // An end message repeats the number of the start it closes, so the counter must still be 7
  // afterwards.
  laptop->NrFTPSSY(7);
  g().gbBothViaFtp = true;
  manager().FTPsendSyncMsg(3);
  EXPECT_THAT(Messages(laptop->SavePathFTPlocal()), ElementsAre("000001.txt:FTPESY#$7"));
  EXPECT_THAT(Messages(laptop->SavePathLAN()), ElementsAre("000001.txt:FTPESY#$7"));
  EXPECT_EQ(laptop->NrFTPSSY(), 7);
  EXPECT_FALSE(g().gbBothViaFtp);
  EXPECT_TRUE(Logged("clsManager.FTPsendSyncMsg: FTPESY message 7 sent to computer PC2"));
  EXPECT_THAT(events(), ElementsAre("start 0"));
}

TEST_F(FtpTest, WithoutALanAndFtpPartnerNothingIsSent) {
  // A partner with connect mode 0 has no FTP side to switch, so neither start nor end may write a
  // file or begin an upload.
  auto lan_only = Partner("L003", 0);
  manager().FTPsendSyncMsg(1);
  manager().FTPsendSyncMsg(3);
  EXPECT_THAT(Messages(lan_only->SavePathLAN()), IsEmpty());
  EXPECT_THAT(events(), IsEmpty());
}

// --- The channel switch, receiving

TEST_F(FtpTest, AStartIsCheckedAgainstTheLastEnd) {
  auto laptop = Partner("L002", 2);
  // A start is accepted only when its number is above the last end received, here 5. So 5 and 4
  // are refused as outdated and 6 passes. The value 4294967302 is 2^32 + 6 and would wrap to 6 in
  // 32 bits, so it must be refused as invalid and not cut down.
  laptop->NrRecFTPESY(5);
  struct Case {
    std::string data;
    bool accepted;
    const char* refusal;
  } cases[] = {
      {"5", false, " does not match last FTPESY message 5 Syncing via FTP is NOT ENABLED"},
      {"4", false, " does not match last FTPESY message 5 Syncing via FTP is NOT ENABLED"},
      {"x7", false, " is not valid. Syncing via FTP is NOT ENABLED"},
      {"", false, " is not valid. Syncing via FTP is NOT ENABLED"},
      {"-9", false, " is not valid. Syncing via FTP is NOT ENABLED"},
      {"4294967302", false, " is not valid. Syncing via FTP is NOT ENABLED"},
      {"6", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    manager().pmsgFTPStartSyncing(*laptop, c.data);
    const std::string line =
        "clsManager.pmsgFTPStartSyncing: FTPSSY message " + c.data + " received from computer PC2";
    EXPECT_TRUE(Logged(line + c.refusal));
  }
  // The switch waits for the end of the run.
  EXPECT_FALSE(laptop->UseFtpForRemote());
  // GetRemoteDataIsReady closes a reading run, so one is put in place by hand. It is never
  // started, which is why the event list can stay empty.
  g().goRemDataProc = std::make_shared<FakeRun>(g(), events());
  manager().GetRemoteDataIsReady();
  EXPECT_TRUE(laptop->UseFtpForRemote());
  EXPECT_TRUE(laptop->FtpSSYmsgReceived());
  EXPECT_TRUE(Logged("clsManager.ProcessFTPmsgReceived: FTP START sync msg will be processed"));
  EXPECT_TRUE(
      Logged("clsManager.ProcessFTPmsgReceived: FTPSSY message receveived: there is no "
             "data to upload"));
  EXPECT_THAT(events(), IsEmpty());
}

// The messages arrive as files through the dispatcher.
TEST_F(FtpTest, ReceivedSwitchMessagesMoveTheChannelAndTheWaitingFiles) {
  auto laptop = Partner("L002", 2);
  const std::string in = laptop->RemotePathLAN();
  // A new partner has received no end message yet, so number 3 is above its last end and is
  // accepted.
  os::testing::WriteFile(Native(in + "\\000001.txt"), "FTPSSY#$3");
  os::testing::WriteFile(Native(laptop->SavePathLAN() + "\\000004.txt"), "ITMDEL#$w");
  g().goProtProc->ProcessMessage(in + "\\000001.txt", *laptop);
  g().goRemDataProc = std::make_shared<FakeRun>(g(), events());
  manager().GetRemoteDataIsReady();
  EXPECT_TRUE(laptop->UseFtpForRemote());
  EXPECT_THAT(Messages(laptop->SavePathFTPlocal()), ElementsAre("000004.txt:ITMDEL#$w"));
  EXPECT_TRUE(
      Logged("clsManager.ProcessFTPmsgReceived: FTPSSY message receveived from PC2 : "
             "uploading data to ftp server"));
  EXPECT_THAT(events(), ElementsAre("start 0"));
  // The upload is marked idle so that the download requested later is not refused as already in
  // progress.
  transfer().state = 0;

  // The end: the FTP queue goes back to the LAN server and one download
  // fetches what was left on the FTP server.
  const std::string ftp_in = laptop->RemotePathFTPlocal();
  // This copy of the end arrives by the FTP in folder. Unlike a start, it switches the channel
  // back at once; only the download waits for the end of the run.
  os::testing::WriteFile(Native(ftp_in + "\\000002.txt"), "FTPESY#$3");
  g().goProtProc->ProcessMessage(ftp_in + "\\000002.txt", *laptop);
  EXPECT_FALSE(laptop->UseFtpForRemote());
  EXPECT_FALSE(laptop->FtpSSYmsgReceived());
  EXPECT_EQ(laptop->NrRecFTPESY(), 3);
  EXPECT_THAT(Messages(laptop->SavePathLAN()), ElementsAre("000004.txt:ITMDEL#$w"));
  EXPECT_TRUE(Logged("clsManager.pmsgFTPEndSyncing: FTPESY message read from LANsrv"));

  // The second copy only logs and keeps the number.
  manager().pmsgFTPEndSyncing(*laptop, "4");
  EXPECT_TRUE(
      Logged("clsManager.pmsgFTPEndSyncing: FTPESY second message 4 from computer PC2 is "
             "ignored"));
  EXPECT_EQ(laptop->NrRecFTPESY(), 4);
  // An unreadable number must leave the stored one at 4, since later starts are compared with it.
  manager().pmsgFTPEndSyncing(*laptop, "x");
  EXPECT_EQ(laptop->NrRecFTPESY(), 4);

  // A second run has to end before the pending download is requested, which adds "start 1" to the
  // earlier upload.
  g().goRemDataProc = std::make_shared<FakeRun>(g(), events());
  manager().GetRemoteDataIsReady();
  EXPECT_TRUE(Logged("clsManager.ProcessFTPmsgReceived: FTP END sync msg will be processed"));
  EXPECT_THAT(events(), ElementsAre("start 0", "start 1"));
}

TEST_F(FtpTest, AStartAndAnEndInOneRunLeaveTheDownloadForTheNext) {
  auto laptop = Partner("L002", 2);
  laptop->UseFtpForRemote(true);
  // The end comes first and stores 2, so the start with number 3 is newer and accepted. When the
  // run closes, the start is handled and the download owed to the end is kept; closing the next
  // run requests it.
  manager().pmsgFTPEndSyncing(*laptop, "2");
  manager().pmsgFTPStartSyncing(*laptop, "3");
  g().goRemDataProc = std::make_shared<FakeRun>(g(), events());
  manager().GetRemoteDataIsReady();
  EXPECT_TRUE(laptop->UseFtpForRemote());
  EXPECT_THAT(events(), IsEmpty());  // nothing waits for upload
  g().goRemDataProc = std::make_shared<FakeRun>(g(), events());
  manager().GetRemoteDataIsReady();
  EXPECT_THAT(events(), ElementsAre("start 1"));
}

// --- The schedule around the reading run and the shutdown

TEST_F(FtpTest, TheTimerAsksForATwoWayTransfer) {
  // Calls the timer's handler directly with empty arguments, so the test depends on no schedule.
  manager().TimerFired("FTPtransferData", Variant(), Variant());
  EXPECT_THAT(events(), ElementsAre("start 2"));
}

// The reading run waits for a transfer that never starts: it still reads
// the partners reached through the LAN.
TEST_F(FtpTest, WithoutAnFtpConnectionTheReadingRunStillReadsTheLan) {
  Partner("L002", 2);
  testing::ComputersAccess::FtpReached(*g().goComputers, false, false);
  g().settings.FtpWhenToConnect = 0;
  user.On("frmMessage").Click("cmdOk");  // no connection to the FTP server
  manager().GetRemoteData(GetRemDataTrigger::kTimer);
  EXPECT_TRUE(
      Logged("clsManager.FTPtransferData: connecting not possible, no transfer is possible"));
  EXPECT_TRUE(transfers.empty());
  Tick(100);
  // The trigger is the timer and not the user, so the run starts without a dialog.
  EXPECT_THAT(events(), ElementsAre("run"));
}

TEST_F(FtpTest, AReadingRunFromTheFtpTransferStartsNoOther) {
  Partner("L002", 2);
  g().settings.FtpWhenToConnect = 0;
  // The trigger says that a transfer has just brought the data. Starting another from here would
  // make transfer and reading run call each other without end.
  manager().GetRemoteData(GetRemDataTrigger::kFtpTransfered);
  EXPECT_THAT(events(), ElementsAre("run"));
}

TEST_F(FtpTest, AUserRunAfterACompleteTransferShowsTheResult) {
  Partner("L002", 2);
  g().settings.FtpWhenToConnect = 0;
  manager().GetRemoteData(GetRemDataTrigger::kUserMenu);
  transfer().Connect(0);
  transfer().DownloadDone();
  transfer().Finish();
  Tick(100);
  EXPECT_THAT(events(), ElementsAre("start 2", "connected 0", "finished", "dialog", "run"));
}

// The real transfer against the loopback server: the partner's files are
// fetched, the upload this build lacks ends the run with its report, and the
// received files are read.
TEST(FtpRealTransferTest, TheTransferDownloadsThenTheReceivedFilesAreRead) {
  // No fake factory is installed, so the real clsFtpTransfer is used; the reading run is still a
  // FakeRun.
  World w(false);
  w.g().ftpLog = std::make_unique<clsLogging>(w.g());
  w.g().ftpLog->LogFile(w.g().logFolder, "PC1_FTP.log", "", true);
  os::ftp::testing::FtpServer server(w.tmp.path() / "ftproot", {.password = "s3cret-Pw"});
  ASSERT_TRUE(server.ok());
  clsComputers& comps = *w.g().goComputers;
  comps.FtpSrvName("127.0.0.1");
  comps.FTPuserName("user");
  comps.FTPsrvPsw("s3cret-Pw");
  comps.FTPsrvPath("/Tovimer");
  // The loopback server's port is known only once it runs, so it is written to the settings key
  // before the transfer starts.
  w.g().registry->SetLongValue(os::HKEY_CURRENT_USER, w.g().settingsKey, "FtpPort", server.port());
  w.g().settings.DontShowFTPerrors = true;
  w.g().compIDthis = "L001";
  const auto partner = w.Partner("L002", 1);
  partner->RemotePathFTPserver("PC2/PC1");
  const fs::path on_server = server.root() / "Tovimer" / "PC2" / "PC1";
  fs::create_directories(on_server / "Compare");
  os::testing::WriteFile(on_server / "000001.txt", "first\r\n");
  w.user.LeaveOpen("frmProgress");
  w.g().settings.FtpWhenToConnect = 0;

  w.manager().GetRemoteData(GetRemDataTrigger::kTimer);
  // Ticks of 0 ms run the event loop without moving the simulated clock. The limit of 50 rounds
  // keeps a stuck transfer from hanging the test; the check after the loop then fails.
  for (int i = 0; i < 50 && w.g().gbFtpBusy; ++i) w.Tick(0);
  EXPECT_FALSE(w.g().gbFtpBusy);
  EXPECT_EQ(os::testing::ReadFile(w.Native(partner->RemotePathFTPlocal()) / "000001.txt"),
            "first\r\n");
  // A fetched file must be gone from the server, or the next download would bring the same message
  // again.
  EXPECT_FALSE(fs::exists(on_server / "000001.txt"));
  EXPECT_TRUE(
      w.Logged("clsFtpTransfer.StartFTPfilesTransfer: file transfer started, "
               "transfermode = up-and download"));
  // The upload phase follows and, with nothing to send, the run is complete.
  EXPECT_THAT(w.Log(), Contains(HasSubstr("files to upload for computer")));
  EXPECT_THAT(w.Log(), Contains(HasSubstr("Ready Up and Downloading files from/to FTP server")));
  w.Tick(100);
  EXPECT_THAT(w.events(), Contains("run"));
  // The password must not turn up in any line that Log() returns, even after a whole session.
  for (const auto& line : w.Log()) EXPECT_THAT(line, Not(HasSubstr("s3cret-Pw")));
}

// Each row gives connect mode, FtpWhenToConnect, the shutdown switch and whether an upload is
// expected. Modes 1 and 2 upload for the settings 0 and 1; settings 2 and 3, connect mode 0 or
// NoFtpOnShutdown each prevent it.
TEST(FtpShutdownTest, TheBlockingUploadRunsOnlyWhereTheSettingsAskForIt) {
  struct Case {
    int32_t mode, when;
    bool no_ftp_on_shutdown, uploads;
  } cases[] = {
      {1, 0, false, true},  {2, 1, false, true},  {2, 0, true, false},
      {2, 2, false, false}, {1, 3, false, false}, {0, 0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.mode) + "/" + std::to_string(c.when));
    World w;
    w.g().geConnectMode = c.mode;
    w.g().settings.FtpWhenToConnect = c.when;
    w.g().settings.NoFtpOnShutdown = c.no_ftp_on_shutdown;
    w.g().gbTerminating = true;
    // The call below clears goManager, so without this second owner the manager would be destroyed
    // inside its own method.
    const std::shared_ptr<clsManager> hold = w.g().goManager;
    hold->StopRunningContinue();
    if (c.uploads) {
      // No Tick is needed: the blocking transfer connects and finishes within the call. Its call
      // backs go through goManager, so the manager may be released only after them.
      EXPECT_THAT(w.events(), ElementsAre("start 0 blocking", "connected 0", "finished"));
    } else {
      EXPECT_THAT(w.events(), IsEmpty());
    }
    EXPECT_EQ(w.g().goManager, nullptr);
  }
}

}  // namespace
}  // namespace tov
