#include "engine/control/clsManager.h"

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsAddedItem.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using os::testing::kHkcu;
using os::testing::kKey;

// The folder monitor with its logon, stores and wrappers standing in.
class Monitor : public clsFolderMonitor {
 public:
  // The events list is shared with the services object that makes the monitor, so its entries can
  // still be read after a shutdown has released the monitor.
  Monitor(SrvGlobals& g, std::shared_ptr<std::vector<std::string>> events)
      : clsFolderMonitor(g), events_(std::move(events)) {}
  void LogSyncedFlds() override { events_->push_back("LogSyncedFlds"); }
  bool RDOSessionLogin(const std::string& psProfile) override {
    events_->push_back("RDOSessionLogin(" + psProfile + ")");
    return login_ok;
  }
  // The count constructor gives that many default-constructed stores. Only their number matters,
  // because CreateWrappersForStore below ignores the store it is handed; with 0 there is nothing
  // to wrap.
  std::vector<ol::mapi::Store> GetIncludedStores() override {
    return std::vector<ol::mapi::Store>(stores);
  }
  // Records the call before running the hook, which lets a test act in the middle of the start-up,
  // for instance by queueing a shutdown there.
  void CreateWrappersForStore(const ol::mapi::Store&, bool) override {
    events_->push_back("CreateWrappersForStore");
    if (on_wrap) on_wrap();
  }
  void SetAllFldsToBeChecked() override { events_->push_back("SetAllFldsToBeChecked"); }
  // Answers for one property name only; any other name gives an empty string, as does kxSharedWith
  // until a test fills shared_with.
  Variant GetNamedProp(const ol::mapi::Message&, const std::string& psProp, int32_t) override {
    return Variant(psProp == "kxSharedWith" ? shared_with : std::string());
  }

  bool login_ok = true;
  size_t stores = 1;
  std::string shared_with;
  std::function<void()> on_wrap;

 private:
  std::shared_ptr<std::vector<std::string>> events_;
};

// A reading run that records its start and answers Ready as told.
class ManagerRun : public clsRemDataProcessor {
 public:
  ManagerRun(SrvGlobals& g, std::shared_ptr<std::vector<std::string>> events)
      : clsRemDataProcessor(g), events_(std::move(events)) {}
  // Keeps the choice instead of opening a window, so that tests can tell a run the user asked for
  // (true) from one the timer started (false).
  void ShowResultDialog(bool show) override { result_dialog = show; }
  void Start() override { events_->push_back("run Start"); }
  // Stays false until a test sets the field, so a run made by the engine counts as unfinished
  // however many ticks pass.
  bool Ready() const override { return ready; }
  void ManageNext() override { events_->push_back("run ManageNext"); }
  bool ready = false;
  bool result_dialog = false;

 private:
  std::shared_ptr<std::vector<std::string>> events_;
};

// The real manager, with the folder monitor and the reading run standing
// in, and the host opened from the machine's in-memory profiles.
class ManagerServices : public testing::FakeServices {
 public:
  std::shared_ptr<clsManager> NewManager(SrvGlobals& g) override {
    return std::make_shared<clsManager>(g);
  }
  // The hook runs before the engine receives the monitor, so a failing login or an empty store
  // list is already in force when the start-up first uses it.
  std::shared_ptr<clsFolderMonitor> NewFolderMonitor(SrvGlobals& g) override {
    auto made = std::make_shared<Monitor>(g, events);
    monitor = made;
    if (on_monitor) on_monitor(*made);
    return made;
  }
  // The strong reference kept in runs lets a test inspect a run after the engine has dropped or
  // replaced it. For the same reason the fixture has to clear the list before the engine goes.
  std::shared_ptr<clsRemDataProcessor> NewRemDataProcessor(SrvGlobals& g) override {
    auto made = std::make_shared<ManagerRun>(g, events);
    runs.push_back(made);
    return made;
  }
  std::shared_ptr<OutlookSide> NewOutlookNameSpace(SrvGlobals& g) override {
    return std::make_shared<OutlookConnection>(ol::Application::Open(g.machine()));
  }
  std::function<void(Monitor&)> on_monitor;
  // Weak on purpose: holding the monitor here would keep it alive past the shutdown that should
  // release it. Lock it before use.
  std::weak_ptr<Monitor> monitor;
  std::vector<std::shared_ptr<ManagerRun>> runs;
};

class ManagerTest : public ::testing::Test {
 protected:
  // Members are initialised in the order they are declared, so the temporary folder exists before
  // the LAN built on it, and the machine before the dialogs and the registry that belong to it.
  ManagerTest()
      : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_), reg_(pc_.registry()) {
    // Makes an exception that escapes a timer or a queued call fail the test.
    os::testing::FailOnUncaught(pc_.loop());
    ol::Outlook::Install(pc_, {.in_memory = true});
    services_ = std::make_shared<ManagerServices>();
    engine_ = clsInt::Create(pc_, services_);
    sink_ = std::make_shared<testing::RecordingSink>();
    // The sink is attached before any test starts the engine, so the calls made during start-up
    // are recorded as well.
    engine_->Advise(sink_);
  }
  ~ManagerTest() override {
    services_->runs.clear();  // a run logs as it goes, into the engine's log
    // goInt is reached through the engine, so it has to be let go while engine_ still holds it.
    engine_->globals().goInt.reset();
    engine_.reset();  // its host goes with the Outlook it opened
  }

  SrvGlobals& g() { return engine_->globals(); }
  // Reads the file afresh on each call. Tests take its size before an action and look only at the
  // lines from that index on.
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
  }
  // Compares whole lines, so a prefix or a fragment does not match; for those, tests use Log()
  // with HasSubstr.
  bool Logged(const std::string& line) {
    const auto log = Log();
    return std::find(log.begin(), log.end(), line) != log.end();
  }
  void Set(const std::string& name, int32_t value) { reg_.SetLongValue(kHkcu, kKey, name, value); }
  void SetText(const std::string& name, const std::string& value) {
    reg_.SetStringValue(kHkcu, kKey, name, value);
  }
  // Peer-to-peer partners as the connection wizard leaves them.
  void PeerPartners(const std::vector<std::string>& names) {
    // Mode 3 is the peer-to-peer setting the tests start from. The values are read at start-up, so
    // this has to run before Start.
    Set("ConnectMode", 3);
    SetText("P2PdataPath", "C:\\Tovimer_Data");
    int n = 0;
    for (const std::string& name : names) {
      // Partners get numbered subkeys in list order: LAPTOP, DESK, TABLET become P001, P002 and
      // P003. The fixed "P00" prefix keeps the three-digit form for up to nine partners.
      const std::string sub = std::string(kKey) + "\\P00" + std::to_string(++n);
      reg_.SetStringValue(kHkcu, sub, "MachineName", "\\\\" + name);
      reg_.SetLongValue(kHkcu, sub, "Login", 0);
      reg_.SetStringValue(kHkcu, sub, "PathToData", "\\\\" + name + "\\Tovimer_Data\\PC1");
      // Each partner needs its own folder on the local disk, since messages for it are written
      // there; the Messages helper also iterates over that folder and would throw if it were
      // absent.
      fs::create_directories(pc_.files().Resolve("C:\\Tovimer_Data\\" + name));
    }
  }
  // vbTrue has the command carried out before AcceptCommand returns, so tests can check results at
  // once; vbFalse would queue it. The last argument is empty for the normal add-in and
  // "fromAltAddin" for the alternative one.
  void Start(const std::string& p4 = "") {
    engine_->AcceptCommand(vbTrue, "Start", "Outlook", "16.0", Variant(false), Variant(p4));
  }
  // Valid only while a manager exists. After a refused logon or a finished shutdown goManager is
  // null and must not be dereferenced through this.
  clsManager& manager() { return *g().goManager; }
  // The engine after a start with partners, the timers table emptied.
  void Running() {
    // Brings the engine to its normal running state with a single partner, P001. Recorded calls
    // are dropped, so tests see just their own, while the timers armed by the start stay armed. A
    // failed ASSERT leaves only this helper, not the calling test.
    PeerPartners({"LAPTOP"});
    Start();
    ASSERT_TRUE(g().goManager);
    sink_->calls.clear();
  }
  std::vector<std::string>& events() { return *services_->events; }

  // The order matters in both directions: members are destroyed from the bottom up, so the folder
  // on disk outlives the machine and the registry that use it.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  apiRegistry reg_;
  std::shared_ptr<ManagerServices> services_;
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<testing::RecordingSink> sink_;
};

// --- Start-up

TEST_F(ManagerTest, StartWithThreePartnersReportsThemAndArmsTheTimers) {
  PeerPartners({"LAPTOP", "DESK", "TABLET"});
  Start();

  ASSERT_EQ(sink_->calls.size(), 3u);
  // The calls are compared by position: the partner state goes out first, then the partner list,
  // and the ready signal last, once the add-in has what it needs.
  EXPECT_EQ(sink_->calls[0], "SetGlobal(gbNoComps;False;;)");
  const std::string& info = sink_->calls[1];
  EXPECT_THAT(info, HasSubstr("CompsInfo(P001#LAPTOP#"));
  // Entries are separated by '*', so three partners give two separators.
  EXPECT_EQ(std::count(info.begin(), info.end(), '*'), 2);
  EXPECT_EQ(sink_->calls[2], "ExeInitReady(;;;)");
  EXPECT_EQ(g().gaComputers.size(), 3u);
  EXPECT_TRUE(g().gbInitReady);
  EXPECT_TRUE(g().gbMonitoring);
  EXPECT_TRUE(g().timers().IsTimerSet("CheckAllFldChanges"));
  EXPECT_TRUE(g().timers().IsTimerSet("GetRemoteData"));
  EXPECT_THAT(events(), Contains("RDOSessionLogin(Outlook)"));
  EXPECT_TRUE(Logged("clsManager.InitTovimer: Tovimer initialization is ready."));

  // The hourly check and the remote-data run come round on their intervals.
  lan_.Advance(600000);
  pc_.loop().DoEvents();
  ASSERT_EQ(services_->runs.size(), 1u);
  // A run started by the timer works without a result window.
  EXPECT_FALSE(services_->runs[0]->result_dialog);
  // Together with the 600,000 ms before, this makes 3,600,000 ms, exactly the hour after which the
  // folder check is due.
  lan_.Advance(3000000);
  pc_.loop().DoEvents();
  EXPECT_THAT(events(), Contains("SetAllFldsToBeChecked"));
}

TEST_F(ManagerTest, AFreshMachineShowsThatNoComputersAreConfigured) {
  // The answer is scripted first because the message opens inside Start, which would otherwise
  // meet a dialog nobody closes.
  ui_.On("frmMessage").Click("cmdOk");
  Start();
  const auto shown = ui_.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text("lblMessage"), g().lang->GetStr(281));
  EXPECT_EQ(g().geConnectMode, 9);
  EXPECT_THAT(sink_->calls, Contains("SetGlobal(gbNoComps;True;;)"));
  EXPECT_THAT(sink_->calls, Contains("ExeInitReady(;;;)"));
  EXPECT_FALSE(g().timers().IsTimerSet("GetRemoteData"));  // no partners to read
}

// Only a start from the alternative add-in consults "Profiles".
TEST_F(ManagerTest, TheProfilesValueAdmitsOnlyTheProfilesItEncloses) {
  // A profile is admitted when the list holds its name with a semicolon on both sides.
  // ";Outlook;Work;" contains ";Work;" and admits it. "Outlook;Work" admits neither: Outlook lacks
  // the leading semicolon and Work the trailing one. With no list at all, any current profile
  // passes.
  struct Case {
    std::string profiles, current;
    bool admitted;
  } cases[] = {
      {";Outlook;Work;", "Outlook", true}, {";Outlook;Work;", "Work", true},
      {"Outlook;Work", "Outlook", false},  {"Outlook;Work", "Work", false},
      {";Outlook;", "Home", false},        {"", "Home", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.profiles + " / " + c.current);
    // Each case needs a fresh engine, because a refused start leaves the old one without a manager
    // and with its timers stopped. New services also give an empty events list, so a login seen
    // below belongs to this case.
    engine_->globals().goInt.reset();
    engine_.reset();  // its host goes with the Outlook it opened
    ol::Outlook::Uninstall(pc_);
    // Reinstalled so that the current case's profile is the one the engine reads; the start passes
    // "Outlook" as a name, but from the alternative add-in that name is not used.
    ol::Outlook::Install(pc_, {.in_memory = true}).CreateProfile(c.current);
    services_ = std::make_shared<ManagerServices>();
    engine_ = clsInt::Create(pc_, services_);
    sink_ = std::make_shared<testing::RecordingSink>();
    engine_->Advise(sink_);
    PeerPartners({"LAPTOP"});
    // The registry outlives the engine, so the list left by the previous case has to be deleted
    // for the case that tests its absence.
    if (c.profiles.empty()) {
      reg_.DeleteValueNameDataPair(kHkcu, kKey, "Profiles");
    } else {
      SetText("Profiles", c.profiles);
    }
    Start("fromAltAddin");
    EXPECT_TRUE(
        Logged("clsManager.Start: profile is read, not passed from the addin. Profile to use: " +
               c.current));
    if (c.admitted) {
      EXPECT_THAT(events(), Contains("RDOSessionLogin(" + c.current + ")"));
      EXPECT_THAT(sink_->calls, Contains("ExeInitReady(;;;)"));
    } else {
      // A refused profile ends like a failed logon: the add-in is told, no ready signal follows,
      // and the manager is gone with its timers stopped.
      EXPECT_THAT(sink_->calls, Contains("NotLoggedOn(;;;)"));
      EXPECT_THAT(sink_->calls, Not(Contains("ExeInitReady(;;;)")));
      EXPECT_EQ(g().goManager, nullptr);
      EXPECT_TRUE(g().gbTimersStopped);
    }
  }
}

TEST_F(ManagerTest, AFailedLogonEndsInNotLoggedOnAndACleanedUpEngine) {
  PeerPartners({"LAPTOP"});
  // Set through the hook because the monitor does not exist until the start-up creates it, and the
  // logon follows within that same start-up.
  services_->on_monitor = [](Monitor& m) { m.login_ok = false; };
  Start();
  EXPECT_EQ(sink_->calls.back(), "NotLoggedOn(;;;)");
  EXPECT_THAT(sink_->calls, Not(Contains("ExeInitReady(;;;)")));
  EXPECT_EQ(g().goManager, nullptr);
  EXPECT_TRUE(g().gbTimersStopped);
  EXPECT_TRUE(Logged("clsManager.Start: logging on was not possible; tovimer.exe is stopped"));
}

TEST_F(ManagerTest, WithNoTopLevelFolderIncludedNothingIsMonitored) {
  PeerPartners({"LAPTOP"});
  services_->on_monitor = [this](Monitor& m) {
    m.stores = 0;
    g().gbNoTLFldsIncluded = true;
  };
  Start();
  // The add-in still gets its ready signal, and exactly once, although monitoring stays off and
  // the folder-change timer is not armed.
  EXPECT_EQ(std::count(sink_->calls.begin(), sink_->calls.end(), "ExeInitReady(;;;)"), 1);
  EXPECT_TRUE(g().gbInitReady);
  EXPECT_FALSE(g().gbMonitoring);
  EXPECT_FALSE(g().timers().IsTimerSet("CheckAllFldChanges"));
}

// A shutdown queued while the stores are wrapped runs in the first message
// pump; the start-up then meets a released engine and ends quietly.
TEST_F(ManagerTest, AShutdownInsideTheStartUpPumpIsClean) {
  PeerPartners({"LAPTOP"});
  services_->on_monitor = [this](Monitor& m) {
    // vbFalse queues the shutdown instead of running it here, inside the wrapping. Moving the
    // clock by 10 ms makes it due, so the next message pump of the start-up executes it.
    m.on_wrap = [this] {
      engine_->AcceptCommand(vbFalse, "OutlookClosing");
      lan_.Advance(10);
    };
  };
  Start();
  // Gives the part of the clean-up that was itself queued a chance to finish before the results
  // are checked.
  lan_.Advance(10);
  pc_.loop().DoEvents();
  EXPECT_THAT(sink_->calls, Contains("RefsCleaned(;;;)"));
  EXPECT_EQ(g().goManager, nullptr);
  EXPECT_TRUE(g().gbCleaningUp);
  // The start-up must notice the release and stop: going on with released objects would show up as
  // an error line in the log.
  for (const std::string& line : Log()) EXPECT_THAT(line, Not(HasSubstr("error# ")));
}

TEST_F(ManagerTest, SetNewMailArrivedTmrReArmsTheHourlyCheck) {
  Running();
  engine_->AcceptCommand(vbTrue, "NewMailArrived");
  // The new-mail command brings the check forward to 10,000 ms. At 9,990 nothing may have run; 20
  // ms more gives 10,010 and the check is due.
  lan_.Advance(9990);
  pc_.loop().DoEvents();
  EXPECT_THAT(events(), Not(Contains("SetAllFldsToBeChecked")));
  lan_.Advance(20);
  pc_.loop().DoEvents();
  EXPECT_THAT(events(), Contains("SetAllFldsToBeChecked"));
}

TEST_F(ManagerTest, CanCreateCompareDataNeedsEveryCondition) {
  Running();
  // Begins with a state that allows a compare, then changes one condition at a time. Local LAN
  // mode blocks only in connect mode 0: mode 2 with the flag set gives True, mode 0 with it gives
  // False, and mode 0 without it gives true again.
  g().gbHasSyncFlds = true;
  g().geConnectMode = 2;
  g().gbLocalModeLAN = true;
  EXPECT_EQ(engine_->AcceptCommandWithReturn("CanCreateCompareData"),
            "True");  // only mode 0 is out
  g().geConnectMode = 0;
  EXPECT_EQ(engine_->AcceptCommandWithReturn("CanCreateCompareData"), "False");
  g().gbLocalModeLAN = false;
  EXPECT_TRUE(manager().CanCreateCompareData());
  // Each flag is switched back before the next is tried, so a refusal can be put down to that flag
  // alone.
  for (bool* off : {&g().gbNoComps, &g().gbNoTLFldsIncluded}) {
    *off = true;
    EXPECT_FALSE(manager().CanCreateCompareData());
    *off = false;
  }
  g().gbHasSyncFlds = false;
  EXPECT_FALSE(manager().CanCreateCompareData());
}

TEST_F(ManagerTest, ACommandBeforeTheManagerExistsIsReported) {
  PeerPartners({"LAPTOP"});
  Start();
  // Removes just the manager while the engine goes on accepting commands. The command then has to
  // end in a reported error 91, object variable not set, and not in a crash.
  g().goManager.reset();
  ui_.AnswerMsgBox(vbOK);
  engine_->AcceptCommand(vbTrue, "UserGetRemoteData");
  EXPECT_THAT(Log(), Contains(HasSubstr("error# 91 in proc: clsInt.ExecAddinCommand.")));
}

TEST_F(ManagerTest, AnItemIsSharedWithTheComputersItsListNames) {
  Running();
  auto monitor = services_->monitor.lock();
  const auto& laptop = *g().gaComputers[0];
  ASSERT_EQ(laptop.ID(), "P001");
  // IDs are compared as whole entries between semicolons. "P0011;P002" and "XP001" both contain
  // the text P001 but not as an entry, so they do not match, while the trailing semicolon in
  // "P001;" does no harm.
  const struct {
    std::string shared_with;
    bool shared;
  } cases[] = {
      {"P001", true},        {"P002;P001", true}, {"P001;", true},
      {"P0011;P002", false}, {"XP001", false},    {"", false},
  };
  ol::testing::OutlookWorld world(pc_);
  const auto profile = world.StandardProfile();
  const ol::mapi::Message item = profile.calendar.Items().Add();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shared_with);
    monitor->shared_with = c.shared_with;
    EXPECT_EQ(manager().IsItemSharedWithComp(item, laptop), c.shared);
  }
  // A computer without an ID is in no list, not in every one.
  clsComputer nameless(g());
  // An empty ID is found inside any string by a plain text search, so the function has to rule it
  // out before looking.
  monitor->shared_with = "P001";
  EXPECT_FALSE(manager().IsItemSharedWithComp(item, nameless));
}

// --- Timer dispatch

TEST_F(ManagerTest, TheDispatchGuardsAndItsForProcLine) {
  Running();
  // Removes the timers the start armed, so that log lines in the checks below come only from the
  // direct TimerFired calls.
  g().timers().KillAllTimers();
  struct Case {
    // The "for proc" line appears only for a name without special treatment and only while
    // monitoring: NoSuchName logs it, CompareRun and Convert do not. Once terminating is set, a
    // normal name is refused with its own line whether monitoring is on or off.
    std::string name;
    bool monitoring, terminating;
    std::string line;  // "" when none
  } cases[] = {
      {"NoSuchName", true, false, "clsManager.TimerFired: for proc: NoSuchName"},
      {"NoSuchName", false, false, ""},
      {"CompareRun", true, false, ""},
      {"Convert", true, false, ""},
      {"GetRemoteData", true, true,
       "clsManager.TimerFired: proc: GetRemoteData is not executed; already shutting down"},
      {"Convert", false, true,
       "clsManager.TimerFired: proc: Convert is not executed; already shutting down"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g().gbMonitoring = c.monitoring;
    g().gbTerminating = c.terminating;
    // Log() returns the whole file, so the old line count marks where the lines written by this
    // one call begin.
    const size_t before = Log().size();
    manager().TimerFired(c.name, Variant(), Variant());
    const auto log = Log();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(before),
                                         log.end());
    if (c.line.empty()) {
      EXPECT_THAT(added, IsEmpty());
    } else {
      EXPECT_THAT(added, ElementsAre(c.line));
    }
  }
  // While terminating, the three shutdown names still run.
  g().gbTerminating = true;
  // TimeOut belongs to the shutdown itself and so gets past the terminating guard that stopped
  // Convert and GetRemoteData above.
  manager().TimerFired("TimeOut", Variant(), Variant());
  EXPECT_TRUE(g().gbTimeOutFired);
  // Once the clean-up has begun nothing runs, not even those.
  g().gbCleaningUp = true;
  // Cleared first, so that a false value afterwards proves the handler did not run.
  g().gbTerminateFired = false;
  manager().TimerFired("Terminate", Variant(), Variant());
  EXPECT_FALSE(g().gbTerminateFired);
  g().gbCleaningUp = false;
}

TEST_F(ManagerTest, AJobStepsUntilReadyAndIsThenReleased) {
  Running();
  // A sync-data job with nothing chosen: its one step ends it, and the tick
  // after that releases it.
  auto job = std::make_shared<clsCreateSyncData>(g());
  g().goCreateSyncData = job;
  manager().TimerFired("CreateSyncData", Variant(), Variant());
  EXPECT_TRUE(job->Ready());
  EXPECT_TRUE(Logged("clsCreateSyncData.SetReady: READY CREATING Sync DATA"));
  // The step that finishes the job leaves it in place; releasing it is the work of the next tick,
  // so code that reads the finished job in between still finds it.
  EXPECT_EQ(g().goCreateSyncData, job);
  manager().TimerFired("CreateSyncData", Variant(), Variant());
  EXPECT_EQ(g().goCreateSyncData, nullptr);
  // Released, not stepped again.
  const auto log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       std::string("clsCreateSyncData.SetReady: READY CREATING Sync DATA")),
            1);
  manager().TimerFired("CreateSyncData", Variant(), Variant());  // none: nothing

  auto run = std::make_shared<ManagerRun>(g(), services_->events);
  // Already finished before its first tick, so a single tick is enough to release it.
  run->ready = true;
  g().goRemDataProc = run;
  manager().TimerFired("ProcRemData", Variant(), Variant());
  EXPECT_EQ(g().goRemDataProc, nullptr);
  EXPECT_TRUE(Logged("frmTimers.tmrRemDataProcessor_Timer: remdata is ready, setting to nothing"));
  // A tick that arrives after the release finds no run and has to return quietly.
  manager().TimerFired("ProcRemData", Variant(), Variant());
}

// The scheduled compare's timer reaches the folder monitor, which dates the
// compare also when none can be asked for.
TEST_F(ManagerTest, TheScheduledCompareTimerReachesTheFolderMonitor) {
  Running();
  // Without synced folders CanCreateCompareData answers false, which puts the monitor on its
  // refusing path.
  g().gbHasSyncFlds = false;
  manager().TimerFired("ScheduledCreateCompareData", Variant(), Variant());
  EXPECT_TRUE(Logged("clsFolderMonitor.CreateScheduledCompareData: runs"));
  EXPECT_TRUE(
      Logged("clsFolderMonitor.CreateScheduledCompareData: compare data cannot be created"));
  EXPECT_EQ(g().goComputers->DateCmpDataCreated(), os::date::FormatFixed(pc_.clock().Now()));
}

// The user's FTP command reaches the transfer; peer-to-peer refuses it.
TEST_F(ManagerTest, TheUsersFtpCommandAsksForATransfer) {
  Running();
  engine_->AcceptCommand(vbTrue, "UserFTPtransferData");
  EXPECT_TRUE(Logged("clsManager.FTPtransferData: NOT possible!"));
}

// An FTP-only start takes the FTP partners from the registry and makes the
// first FTP decision; with connecting switched off that is local mode FTP.
TEST_F(ManagerTest, AnFtpStartMakesTheFirstFtpDecision) {
  Set("CSMode", 1);
  Set("ConnectMode", 1);
  // The value 3 is logged as Never, so the start makes no connection attempt and goes straight to
  // local FTP mode.
  Set("FtpWhenToConnect", 3);
  SetText("CSlocalPath", "C:\\Data");
  Start();
  EXPECT_EQ(g().geConnectMode, 1);
  EXPECT_TRUE(
      Logged("clsComputers.FirstConnectToFTPsrv: FtpWhenToConnect = Never. No connection "
             "possible: LOCALMODEFTP is set"));
  EXPECT_TRUE(g().gbLocalModeFTP);
  EXPECT_THAT(Log(), Not(Contains(HasSubstr("error#"))));
}

// --- Monitoring and the data timers

TEST_F(ManagerTest, StartMonitoringTestsTheBusyFlagsInOrder) {
  Running();
  // The rows stand in the order in which StartMonitoring tests the flags. Pointers to members let
  // one loop set them by position; a new flag has to be inserted at the place where it is tested.
  const struct {
    bool SrvGlobals::*flag;
    const char* line;
  } busy[] = {
      {&SrvGlobals::gbConverting, "still converting"},
      {&SrvGlobals::gbCreatingSyncData, "still creating sync data"},
      {&SrvGlobals::gbCreatingCmpData, "still creating compare data"},
      {&SrvGlobals::gbProcessingCmpData, "still processing compare data"},
      {&SrvGlobals::gbProcessingRemData, "still processing remote data"},
      {&SrvGlobals::gbFtpBusy, "still transferring ftp files"},
      {&SrvGlobals::gbConnWizRunning, "still running connection wizard"},
      {&SrvGlobals::gbProcessingAddedItems, "still processing all added items"},
  };
  // Each flag with every later one set too: only its own line is logged.
  for (size_t i = std::size(busy); i-- > 0;) {
    // The loop runs from the last row to the first and leaves the flags set. At index 5, for
    // example, the FTP, wizard and added-items flags are all on, and only "still transferring ftp
    // files" may be logged because it is tested first.
    SCOPED_TRACE(busy[i].line);
    g().*busy[i].flag = true;
    // Monitoring is stopped before the log is measured, so that lines written by stopping do not
    // mix with the single line expected from starting.
    manager().StopMonitoring(false);
    const size_t before = Log().size();
    manager().StartMonitoring(false);
    EXPECT_FALSE(g().gbMonitoring);
    const auto log = Log();
    EXPECT_THAT(
        std::vector<std::string>(log.begin() + static_cast<std::ptrdiff_t>(before), log.end()),
        ElementsAre(std::string("clsManager.StartMonitoring: ") + busy[i].line +
                    "; monitoring is NOT set"));
  }
}

TEST_F(ManagerTest, TheHourlyCheckHoldsMonitoringWhileFoldersRemain) {
  Running();
  g().gbCheckAllFlds = true;
  // The queue is a text with semicolons around each entry: ";A;" holds one folder and ";" alone is
  // the empty queue.
  g().gsFldsToInspect = ";A;";
  manager().StopMonitoring(true);
  EXPECT_THAT(sink_->calls, ElementsAre("MnuBtnsShowProcessing(;;;)"));
  g().gbFtpBusy = true;
  manager().StopMonitoring(true);  // a transfer shows as disabled buttons instead
  EXPECT_EQ(sink_->calls.back(), "ToggleMnuBtns(False;False;True;)");
  // As long as the queue holds a folder, a start request does not switch monitoring on but arms
  // the timer that works through the queue.
  manager().StartMonitoring(false);
  EXPECT_FALSE(g().gbMonitoring);
  EXPECT_TRUE(g().timers().IsTimerSet("ProcessAllModifiedFlds"));
  g().gsFldsToInspect = ";";
  // gbFtpBusy is still set from above, so this also shows that a finished hourly check passes over
  // the busy flags, clears gbCheckAllFlds and enables the buttons again.
  manager().StartMonitoring(true);  // the queue is done: busy flags are not asked
  EXPECT_TRUE(g().gbMonitoring);
  EXPECT_FALSE(g().gbCheckAllFlds);
  EXPECT_EQ(sink_->calls.back(), "ToggleMnuBtns(True;True;False;)");
}

TEST_F(ManagerTest, TheRemoteDataTimerIsHeldResumedAndRefused) {
  Running();
  manager().StopMonitoring(false);
  EXPECT_TRUE(Logged("clsManager.SetRemoteDataTimer: SUSPENDED"));
  EXPECT_EQ(sink_->calls.back(), "ToggleMnuBtns(False;False;False;)");
  manager().StartMonitoring(false);
  EXPECT_TRUE(Logged("clsManager.SetRemoteDataTimer: RESUMED"));

  // The timer is removed first; otherwise the one already armed would hide whether the calls below
  // armed a new one.
  g().timers().KillTimerForProc("GetRemoteData");
  // 35,792 × 60,000 = 2,147,520,000, just above the 32-bit limit of 2,147,483,647; 35,791 minutes
  // would still fit. The overflow is reported as error 6 and no timer is armed.
  g().settings.SyncMinutes = 35792;  // 60,000 times that does not fit
  ui_.AnswerMsgBox(vbOK);
  manager().SetRemoteDataTimer(true);
  EXPECT_FALSE(g().timers().IsTimerSet("GetRemoteData"));
  EXPECT_THAT(Log(), Contains(HasSubstr("error# 6 in proc: clsManager.SetRemoteDataTimer.")));
  // Zero minutes means no timer, and this refusal needs no message.
  g().settings.SyncMinutes = 0;
  manager().SetRemoteDataTimer(true);
  EXPECT_FALSE(g().timers().IsTimerSet("GetRemoteData"));
  g().settings.SyncMinutes = 10;
  g().geConnectMode = 1;  // FTP only: read after each download instead
  manager().SetRemoteDataTimer(true);
  EXPECT_FALSE(g().timers().IsTimerSet("GetRemoteData"));
}

// A new interval counts from the moment it is stored, not after the one
// the timer was armed with.
TEST_F(ManagerTest, ANewIntervalFromTheOptionsStartsTheNextRunThatLater) {
  Running();
  g().gbCSmode = true;
  g().geConnectMode = 0;
  ASSERT_TRUE(g().timers().IsTimerSet("GetRemoteData"));
  // One minute of the old interval has gone by, so that a new interval wrongly counted from the
  // old start would come too early.
  lan_.Advance(60000);
  // The box is emptied first so that the typed 3 does not join the number already there.
  ui_.On("frmOptions")
      .Do("clear",
          [](forms::Form& f) {
            static_cast<forms::TextBox*>(f.FindControl("txtSyncTime"))->Text("");
            return true;
          })
      .Type("txtSyncTime", "3")
      .PressEnter();
  engine_->AcceptCommand(vbTrue, "ShowFrmOptions");
  // The command may return before the window has opened or closed, so time is moved on in small
  // steps until the window has been shown and has a final result.
  while (ui_.ShownNamed("frmOptions").empty() ||
         ui_.ShownNamed("frmOptions").back().result == "open")
    lan_.Advance(10);
  EXPECT_EQ(reg_.GetLongValue(kHkcu, kKey, "SyncMinutes", true), 3);
  // Three minutes are 180,000 ms. After 179,000 no run may have started; another 2,000 gives
  // 181,000 and exactly one has.
  lan_.Advance(179000);
  pc_.loop().DoEvents();
  EXPECT_TRUE(services_->runs.empty()) << "neither the old interval nor the new one is up";
  lan_.Advance(2000);
  pc_.loop().DoEvents();
  EXPECT_EQ(services_->runs.size(), 1u);
  EXPECT_TRUE(Logged("frmOptions.form_load: Timer set for syncing/sharing, fires every 3 minutes"));
}

TEST_F(ManagerTest, ARunInProgressIsNotReplacedButAStalledOneIs) {
  Running();
  engine_->AcceptCommand(vbTrue, "UserGetRemoteData");
  ASSERT_EQ(services_->runs.size(), 1u);
  EXPECT_TRUE(services_->runs[0]->result_dialog);
  EXPECT_THAT(events(), Contains("run Start"));

  // A run counts as alive as long as its ProcRemData timer is armed, since that tick is what moves
  // it on. A second request then leaves it alone.
  g().timers().StartTimer("ProcRemData", 100);  // its tick is armed: live
  manager().GetRemoteData(GetRemDataTrigger::kTimer);
  EXPECT_EQ(services_->runs.size(), 1u);
  EXPECT_TRUE(Logged("clsManager:GetRemoteData: remote data is already being processed"));

  // With the timer gone, nothing would ever finish the old run. The next request has to replace
  // it, or remote data would stay blocked from then on.
  g().timers().KillTimerForProc("ProcRemData");  // nothing drives it any more
  manager().GetRemoteData(GetRemDataTrigger::kTimer);
  ASSERT_EQ(services_->runs.size(), 2u);
  EXPECT_EQ(g().goRemDataProc, services_->runs[1]);
  EXPECT_FALSE(services_->runs[1]->result_dialog);

  manager().CreateCompareDataString("");
  // Reporting the data as ready makes the engine let go of its run; the test still holds both runs
  // through the services.
  manager().GetRemoteDataIsReady();
  EXPECT_EQ(g().goRemDataProc, nullptr);
}

TEST_F(ManagerTest, GetRemoteDataWhileConvertingWritesNothing) {
  Running();
  g().gbConverting = true;
  // A refusal during a conversion is silent even for a request from the user's menu, so neither
  // the log nor the list of runs may grow.
  const size_t before = Log().size();
  manager().GetRemoteData(GetRemDataTrigger::kUserMenu);
  EXPECT_EQ(Log().size(), before);
  EXPECT_TRUE(services_->runs.empty());
}

// --- Local mode and import errors

TEST_F(ManagerTest, LocalModeLanTellsTheUserWordForWord) {
  Running();
  g().geConnectMode = 2;
  g().settings.FtpWhenToConnect = 0;
  g().settings.NoLANautoReconnect = true;
  g().settings.SyncMinutes = 10;
  // Stored in lower case to show that the message puts the server name in capitals: server01
  // appears as SERVER01.
  g().goComputers->CSsrvName("server01");
  ui_.On("frmMessage").Click("cmdOk");
  manager().SetLocalModeChangesLAN(true);
  clsAddinLang& lang = *g().lang;
  const std::string expected =
      "Tovimer is unable to connect to the LAN server SERVER01 and will switch to Local Mode in "
      "order to save all data locally until the LAN server is available again.\r\n\r\n" +
      lang.GetStr(924) + "\r\n\r\n" + lang.GetStr(927) + "\r\n\r\n" + lang.GetStr(928) +
      "\r\n\r\n" + lang.GetStr(629);
  const auto shown = ui_.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text("lblMessage"), expected);
  EXPECT_TRUE(g().gbLocalModeLAN);
  EXPECT_EQ(sink_->calls.back(), "SetLMchangesInMenu(True;;;)");
  EXPECT_TRUE(Logged("clsManager.SetRemoteDataTimer: SUSPENDED"));

  // An unnamed server is a blank; without reconnect suppression the text
  // ends with the reconnect hint.
  g().goComputers->CSsrvName("");
  g().settings.NoLANautoReconnect = false;
  ui_.On("frmMessage").Click("cmdOk");
  manager().SetLocalModeChangesLAN(true);
  // Index 1 is the second message, because the UI keeps the earlier one in its list.
  EXPECT_EQ(ui_.ShownNamed("frmMessage")[1].Text("lblMessage"),
            lang.GetStr(920, "LAN", " ") + lang.GetStr(922, "LAN") + "\r\n\r\n" + lang.GetStr(924));

  // Leaving shows nothing; cloud mode changes nothing at all.
  manager().SetLocalModeChangesLAN(false);
  // The count stays at two: leaving local mode tells the add-in to change its menu but opens no
  // message.
  EXPECT_EQ(ui_.ShownNamed("frmMessage").size(), 2u);
  EXPECT_EQ(sink_->calls.back(), "SetLMchangesInMenu(False;;;)");
  // The flag is already false from leaving local mode, so it still being false after a request to
  // enter shows that cloud mode ignores the request.
  g().cloudMode = true;
  manager().SetLocalModeChangesLAN(true);
  EXPECT_FALSE(g().gbLocalModeLAN);
}

TEST_F(ManagerTest, LocalModeFtpNamesTheFtpServer) {
  Running();
  g().goComputers->FtpSrvName("ftp.example");
  g().gbLocalModeFTP = false;
  manager().SetLocalModeChangesFTP();  // shows nothing
  // The message was scripted only after the first call, so that call had no dialog to answer; the
  // single message counted below comes from this second call.
  g().gbLocalModeFTP = true;
  ui_.On("frmMessage").Click("cmdOk");
  manager().SetLocalModeChangesFTP();
  const auto shown = ui_.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].Text("lblMessage"),
            "Tovimer is unable to connect to the FTP server FTP.EXAMPLE\r\n\r\n");
}

TEST_F(ManagerTest, HandleImportErrorMapsEveryNumber) {
  Running();
  // Three outcomes are covered. Numbers 7 and 28 are raised as 875 whether syncing or not. The
  // numbers from 887 upwards in the table pass through unchanged. An ordinary error such as 5 is
  // recorded and swallowed during a sync, so that one bad item does not stop the rest, but becomes
  // 900 outside one.
  struct Case {
    int32_t number;
    bool sync;
    int32_t raised;  // 0: returns
  } cases[] = {
      {7, false, 875},   {28, true, 875},   {887, false, 887}, {888, true, 888},
      {889, false, 889}, {890, false, 890}, {891, false, 891}, {900, true, 900},
      {910, false, 910}, {920, false, 920}, {5, true, 0},      {5, false, 900},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    // Only these cases show a message box, so only they get an answer; an answer scripted for the
    // others would be left over.
    if (c.number == 7 || c.number == 28 || (c.number == 5 && !c.sync)) {
      ui_.AnswerMsgBox(vbOK);  // reported with a message
    }
    // Stays 0 if the call returns normally, which the table uses to mean that nothing was raised.
    int32_t raised = 0;
    try {
      manager().HandleImportError(c.number, "boom", "C:\\m\\000001.txt", "", "APPNEW#$x",
                                  "clsX.Imp", c.sync, false, "appointment", "Lunch", 0);
    } catch (const Error& e) {
      raised = e.Number();
      // For these numbers the original text has to travel with the error, so that the caller can
      // show it.
      if (raised == 887 || raised == 888 || raised == 891) {
        EXPECT_EQ(e.Description(), "boom");
      }
    }
    EXPECT_EQ(raised, c.raised);
  }
  EXPECT_TRUE(Logged("clsX.Imp: toplevel folder not found"));
  EXPECT_TRUE(Logged("clsManager.HandleImportError: clsX.Imp: error# (ns): 5: boom"));
  EXPECT_THAT(testing::ReadLines(pc_, g().logFolder + "\\PC1_sync.log", true),
              Contains("error#: 5 boom. HEADER: APPNEW#$x FILE: C:\\m\\000001.txt"));
  EXPECT_TRUE(g().gbSyncError);
  // Of all the cases only number 5 during a sync adds to the count; the raised errors leave it
  // alone, including 28, 888 and 900, which were also raised during a sync.
  EXPECT_EQ(g().giSyncErrorCount, 1);
  // A folder's failed count goes on past 16 bits.
  g().giSyncErrorCount = 32767;
  // 32,767 is the largest signed 16-bit value, so the step to 32,768 shows that the counter is
  // wider.
  manager().HandleImportError(5, "boom", "f", "", "h", "clsX.Imp", true, false, "", "", 0);
  EXPECT_EQ(g().giSyncErrorCount, 32768);
}

TEST_F(ManagerTest, AVersionMismatchHintGoesWithErrors9And13InTheHeader) {
  Running();
  const std::string hint = g().lang->GetStr(136);
  // Error 9 gets the hint even outside the header. Error 13 gets it only when the header was being
  // read, as the second and third rows show with true and false.
  struct Case {
    int32_t number;
    bool in_header, hint;
  } cases[] = {{9, false, true}, {13, true, true}, {13, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.number);
    ui_.AnswerMsgBox(vbOK);
    EXPECT_THROW(manager().HandleImportError(c.number, "bad", "f", "", "h", "clsX.Imp", false,
                                             c.in_header, "contact", "Ann", 3),
                 Error);
    const auto boxes = ui_.ShownNamed("MsgBox");
    ASSERT_FALSE(boxes.empty());
    // When present, the hint follows the error text after one blank line; looking for both
    // together also checks their order.
    EXPECT_EQ(boxes.back().prompt.find("bad\r\n\r\n" + hint) != std::string::npos, c.hint);
    EXPECT_THAT(boxes.back().prompt, HasSubstr("contact Ann"));
  }
  EXPECT_THAT(Log(), Contains("clsManager.HandleImportError: msg shown: " + hint));
  // The last argument, 3, comes out as the line number in the log entry.
  EXPECT_THAT(Log(), Contains(HasSubstr("error# 13 in proc: clsX.Imp. bad  LineNumber: 3")));
}

// --- Shutdown

TEST_F(ManagerTest, AShutdownWithNoQueuedItemsAnswersAtOnce) {
  Running();
  engine_->AcceptCommand(vbTrue, "OutlookClosing");
  EXPECT_THAT(sink_->calls, ElementsAre("RefsCleaned(;;;)"));
  // The engine reference and the folder monitor are gone as soon as the command returns, but the
  // manager is still carrying out the call. Its own release is queued and needs the pump below.
  EXPECT_EQ(g().goInt, nullptr);
  EXPECT_EQ(g().gofldmon, nullptr);
  lan_.Advance(10);
  pc_.loop().DoEvents();
  EXPECT_TRUE(g().gbTimersStopped);
  EXPECT_EQ(g().goManager, nullptr);
}

TEST_F(ManagerTest, ThreeQueuedItemsWaitForTheTerminateTimer) {
  Running();
  // One item is put in three times, since only the length of the queue decides whether the
  // shutdown has to wait.
  g().gcolAddedItems = std::make_shared<std::vector<std::shared_ptr<clsAddedItem>>>(
      3, std::make_shared<clsAddedItem>(g()));
  engine_->AcceptCommand(vbTrue, "OutlookClosing");
  EXPECT_TRUE(Logged("clsManager.StopRunning: still processing 3 added items"));
  EXPECT_THAT(sink_->calls, IsEmpty());
  // The Terminate timer is due after 6,000 ms: at 5,990 it has not fired, and 20 ms more takes it
  // to 6,010.
  lan_.Advance(5990);
  pc_.loop().DoEvents();
  EXPECT_FALSE(g().gbTerminateFired);
  lan_.Advance(20);
  pc_.loop().DoEvents();  // no pass over the queue calls back: the tick goes on
  EXPECT_TRUE(g().gbTerminateFired);
  EXPECT_THAT(sink_->calls, ElementsAre("RefsCleaned(;;;)"));
  // The clean-up ends in a second, queued step that writes the last line and closes the log, so it
  // needs one more pump.
  lan_.Advance(10);
  pc_.loop().DoEvents();
  const auto log = testing::ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
  // Guards the index two from the end, which would wrap around on a shorter list.
  ASSERT_GE(log.size(), 2u);
  EXPECT_EQ(log[log.size() - 2], "clsManager.StopRunningContinue: TOVIMER.EXE HAS BEEN TERMINATED");
  EXPECT_EQ(log.back(), "");
  EXPECT_THAT(log, Contains("clsManager.StopRunning: Terminate timer fired. Continuing cleaning "
                            "references"));
  EXPECT_EQ(g().mainLog, nullptr);
}

TEST_F(ManagerTest, AnEmptiedQueueGoesOnWithoutTheTimer) {
  Running();
  g().gcolAddedItems = std::make_shared<std::vector<std::shared_ptr<clsAddedItem>>>(
      1, std::make_shared<clsAddedItem>(g()));
  // With one item queued this call only starts the wait. Once the queue is empty, the second call
  // has to complete the shutdown at once instead of waiting for the timer.
  manager().StopRunning();
  g().gcolAddedItems->clear();  // the monitor's pass ends and calls again
  manager().StopRunning();
  EXPECT_TRUE(Logged("clsManager.StopRunning: still processing 0 added items"));
  EXPECT_THAT(sink_->calls, ElementsAre("RefsCleaned(;;;)"));
  // Goes past the 6,000 ms mark to show that the Terminate timer does not run the clean-up again:
  // the count of answers remains one.
  lan_.Advance(6010);
  pc_.loop().DoEvents();
  EXPECT_EQ(std::count(sink_->calls.begin(), sink_->calls.end(), "RefsCleaned(;;;)"), 1);
}

TEST_F(ManagerTest, TheAlternativeAddinShutsDownWithoutAnswer) {
  PeerPartners({"LAPTOP"});
  Start("fromAltAddin");
  sink_->calls.clear();
  // This reference keeps the manager alive while StopRunning executes, even when goManager is
  // dropped during the call.
  std::shared_ptr<clsManager> hold = g().goManager;
  hold->StopRunning();
  EXPECT_THAT(sink_->calls, IsEmpty());
  EXPECT_TRUE(g().gbTimersStopped);
  EXPECT_FALSE(Logged("clsManager.StopRunningContinue: calling doevents"));
}

// --- The master category list

class CategoriesTest : public ManagerTest {
 protected:
  CategoriesTest() : world_(pc_), profile_(world_.StandardProfile()) {}
  // The engine started with partners, the host handed over and logged on.
  void Started(const std::vector<std::string>& partners) {
    PeerPartners(partners);
    // The host has to be handed over before the start, which can then use it.
    engine_->OutlookRef(std::make_shared<OutlookConnection>(ol::Application::Open(pc_)));
    Start();
    ASSERT_TRUE(g().goManager);
    g().goRDOSession = world_.Session();
    sink_->calls.clear();
  }
  void SetList(const std::vector<std::pair<std::string, int32_t>>& list) {
    // Positions start at 1 and close up after each removal, so taking the first entry until none
    // remain skips nothing.
    const ol::Categories cats = world_.NameSpace().Categories();
    while (cats.Count() > 0) cats.Remove(Variant(int32_t{1}));
    for (const auto& [name, colour] : list) world_.User().AddCategory(name, colour);
  }
  std::string Remembered() {
    const ol::mapi::Message m = profile_.personalRoot.HiddenItems().Item("MasterCats");
    return m.IsNothing() ? "<none>" : m.Body();
  }
  // The message files written for a partner, their first lines.
  std::vector<std::string> Messages(const std::string& partner) {
    std::vector<std::string> lines;
    const fs::path folder = pc_.files().Resolve("C:\\Tovimer_Data\\" + partner);
    for (const auto& file : fs::directory_iterator(folder)) {
      if (file.path().extension() != ".txt") continue;
      const std::string text = os::testing::ReadFile(file.path());
      // If the text has no line break, find returns npos and substr gives the whole text. The
      // order of the files is up to the file system, so comparing by position is sound only for a
      // single message.
      lines.push_back(text.substr(0, text.find("\r\n")));
    }
    return lines;
  }

  ol::testing::OutlookWorld world_;
  ol::testing::Standard profile_;
};

TEST_F(CategoriesTest, TheSenderSavesFirstThenSendsEachChangeToEveryPartner) {
  Started({"LAPTOP", "DESK"});
  SetList({{"Work", 3}, {"Home", 5}});
  // With nothing remembered there is no earlier list to compare with, so the first pass only
  // saves. Entries are written as name#*colour and joined by semicolons.
  manager().ProcessMasterCatsChanges();
  EXPECT_EQ(Remembered(), "Work#*3;Home#*5");
  EXPECT_TRUE(
      Logged("clsManager.ProcessMasterCatsChanges: mastercategories are saved for the "
             "first time: Work#*3;Home#*5"));
  EXPECT_THAT(Messages("LAPTOP"), IsEmpty());

  manager().ProcessMasterCatsChanges();  // unchanged: nothing
  EXPECT_THAT(Messages("LAPTOP"), IsEmpty());

  world_.User().RecolourCategory("Home", 7);
  world_.User().AddCategory("Travel", 1);
  manager().ProcessMasterCatsChanges();
  for (const char* partner : {"LAPTOP", "DESK"}) {
    SCOPED_TRACE(partner);
    // Only the differences travel, all in one message. Home changed from 5 to 7, so its old form
    // goes out marked @DEL@ and then its new one; Travel is new; Work did not change and is left
    // out.
    EXPECT_THAT(Messages(partner), ElementsAre("MSTCAT#$@DEL@Home#*5#$Home#*7#$Travel#*1#$"));
  }
  EXPECT_EQ(Remembered(), "Work#*3;Home#*7;Travel#*1");
}

TEST_F(CategoriesTest, TheReceiverAppliesEachEntryAndRemembersItsOwnList) {
  Started({"LAPTOP"});
  // The root folder has to be wrapped by the monitor first, because the receiving side stores its
  // remembered list there.
  FolderMonitorTesting::Wrap(*g().gofldmon, profile_.personalRoot);
  struct Case {
    // A deletion takes effect only if name and colour both match: A#*1 goes, while B has colour 2
    // and survives a deletion of B#*5. A known name with another colour is recoloured, and an
    // unknown one is added. "work" is not recognised as the existing "Work", so adding it fails
    // with error 5, and the loop still goes on to add D.
    std::vector<std::pair<std::string, int32_t>> before;
    std::string data;
    std::string after;  // the master list text afterwards
    std::string line;   // a line the run logs, or ""
  } cases[] = {
      {{{"A", 1}, {"B", 2}},
       "@DEL@A#*1#$@DEL@B#*5#$",
       "B#*2",
       "clsManager.pmsgUpdMasterCats: category A removed from Master categories"},
      {{{"A", 1}},
       "A#*4#$",
       "A#*4",
       "clsManager.pmsgUpdMasterCats: category in Master categories A changed color to 4"},
      {{{"A", 1}}, "A#*1#$", "A#*1", ""},
      {{},
       "C#*3#$",
       "C#*3",
       "clsManager.pmsgUpdMasterCats: category C with color 3 added to the Master categories"},
      {{{"Work", 1}},
       "work#*2#$D#*6#$",
       "Work#*1;D#*6",
       "clsManager.pmsgUpdMasterCats: error#(ns) while trying to add category work err: 5 "},
      {{{"A", 1}}, "", "A#*1", "clsManager.pmsgUpdMasterCats: message received: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    SetList(c.before);
    const size_t before = Log().size();
    manager().pmsgUpdMasterCats(c.data);
    EXPECT_EQ(manager().CreateMasterCatsString(), c.after);
    // The receiver saves its own resulting list, not the one it was sent, so its next comparison
    // does not take the received changes for local ones and send them back.
    EXPECT_EQ(Remembered(), c.after);
    const auto log = Log();
    const std::vector<std::string> added(log.begin() + static_cast<std::ptrdiff_t>(before),
                                         log.end());
    EXPECT_EQ(added[0], "clsManager.pmsgUpdMasterCats: message received: " + c.data);
    if (!c.line.empty()) {
      EXPECT_THAT(added, Contains(::testing::StartsWith(c.line)));
    } else {
      // When nothing changes, the received message is the only thing logged.
      EXPECT_EQ(added.size(), 1u);
    }
  }
}

// --- Smaller services

TEST_F(ManagerTest, CompareIDsAreAppendedDuringACompareRunOnly) {
  Running();
  const std::string folder = "C:\\Tovimer_Data\\LAPTOP\\Compare";
  fs::create_directories(pc_.files().Resolve(folder));
  const fs::path file = pc_.files().Resolve(folder + "\\CmpIDs.txt");
  // No compare run exists yet, so the ID is dropped without a file being created.
  manager().AddCompareID("PC1000001");
  EXPECT_FALSE(fs::exists(file));
  auto laptop = std::make_shared<clsComputer>(g());
  laptop->Name("LAPTOP");
  // The target file is built from this path plus the Compare folder, which the test created
  // beforehand.
  laptop->RemotePath("C:\\Tovimer_Data\\LAPTOP");
  g().gbCSmode = false;
  g().goCompareRun = std::make_shared<clsCompareRun>(g());
  g().goCompareRun->Computer(laptop);
  manager().AddCompareID("PC1000001");
  manager().AddCompareID("PC1000001");
  // An ID is appended as it comes, without a check for duplicates, and each entry ends with % and
  // a line break.
  EXPECT_EQ(os::testing::ReadFile(file), "PC1000001%\r\nPC1000001%\r\n");
}

TEST_F(ManagerTest, TheDuplicateIDMessageShowsEveryTime) {
  Running();
  clsAddinLang& lang = *g().lang;
  const std::string text = lang.GetStr(568, "Calendar") + "\r\n\r\n" +
                           lang.GetStr(623, "PC1000007") + "\r\n" + lang.GetStr(588, "Calendar") +
                           "Lunch\r\n\r\n" + lang.GetStr(579);
  for (int i = 0; i < 2; ++i) {
    // An answer is scripted in each round because the message has to open both times; showing it
    // once must not suppress it later.
    ui_.On("frmMessage").Click("cmdOk");
    manager().ShowDupIDsFndMsg("Calendar", "PC1000007", "Lunch");
  }
  const auto shown = ui_.ShownNamed("frmMessage");
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[1].Text("lblMessage"), text);
  EXPECT_THAT(Log(), Contains("clsManager.ShowDupIDsFndMsg: " + lang.GetStr(568, "Calendar")));
}

// A desktop whose browser can be missing or fail to start.
class Desktop : public os::Desktop {
 public:
  std::optional<std::string> FindOpener() override {
    // An empty result is how the desktop says that no browser is installed; Launch is a separate
    // step that can fail on its own.
    if (!has_browser) return std::nullopt;
    return "/usr/bin/xdg-open";
  }
  bool Launch(const std::vector<std::string>& argv) override {
    // The address is the last argument of the command line. It is recorded even when the launch is
    // set to fail.
    opened.push_back(argv.back());
    return starts;
  }
  bool has_browser = true;
  bool starts = true;
  std::vector<std::string> opened;
};

TEST(WebPageTest, OpensTheMakersPagesAndSaysWhenItCannot) {
  os::testing::TempDir tmp;
  auto desktop = std::make_shared<Desktop>();
  os::MachineOptions options;
  options.name = "PC1";
  options.home = tmp.path();
  options.desktop = desktop;
  os::Machine pc(options);
  forms::testing::ScriptedUi ui(pc);
  auto engine = clsInt::Create(pc, std::make_shared<ManagerServices>());
  ui.On("frmMessage").Click("cmdOk");  // no partners yet
  engine->AcceptCommand(vbTrue, "Start", "Outlook", "16.0", Variant(false), "");
  SrvGlobals& g = engine->globals();
  // Declared after the engine, so it is destroyed first and lets go of goInt while the globals
  // still exist. Being a destructor, it also does so when an ASSERT leaves the test early.
  const struct Release {
    SrvGlobals& g;
    ~Release() { g.goInt.reset(); }
  } release{g};
  // The start has already shown its message about missing partners, so later counts are taken
  // relative to this one.
  const size_t shown = ui.ShownNamed("frmMessage").size();

  // "--" stands for an argument left out, and an empty page is treated the same way: both open the
  // site's root. A real query is appended to the page exactly as given.
  const struct {
    std::string page, query, opened;
  } cases[] = {
      {"--", "--", "https://www.tovimer.example/"},
      {"", "--", "https://www.tovimer.example/"},
      {"download.htm", "--", "https://www.tovimer.example/download.htm"},
      {"buy.htm", "?v=1", "https://www.tovimer.example/buy.htm?v=1"},
  };
  for (const auto& c : cases) {
    engine->AcceptCommand(vbTrue, "GotoQuenbyWeb", Variant(c.page), Variant(c.query));
    EXPECT_EQ(desktop->opened.back(), c.opened);
  }
  EXPECT_EQ(ui.ShownNamed("frmMessage").size(), shown);

  auto log = [&] { return testing::ReadLines(pc, g.logFolder + "\\PC1_Tovimer.log", true); };
  // The two failures are told apart in the log: no browser found at all, then a browser that is
  // found but does not start. Each shows the user one message.
  desktop->has_browser = false;
  ui.On("frmMessage").Click("cmdOk");
  g.goManager->GotoQuenbyWeb("--", "--");
  ASSERT_EQ(ui.ShownNamed("frmMessage").size(), shown + 1);
  EXPECT_EQ(ui.ShownNamed("frmMessage").back().Text("lblMessage"), g.lang->GetStr(145));
  EXPECT_THAT(log(), Contains("clsManager.GotoQuenbyWeb: default browser not found"));
  desktop->has_browser = true;
  desktop->starts = false;
  ui.On("frmMessage").Click("cmdOk");
  g.goManager->GotoQuenbyWeb("--", "--");
  EXPECT_EQ(ui.ShownNamed("frmMessage").size(), shown + 2);
  EXPECT_THAT(log(), Contains("clsManager.GotoQuenbyWeb: unable to start default browser"));
}

// --- The add-in's folder and window commands

class CommandMonitor : public Monitor {
 public:
  using Monitor::Monitor;
  std::vector<std::string> calls;
  std::shared_ptr<frmSyncWiz> SyncAllFolders(const ol::mapi::Folder& f, bool add) override {
    // A call without a folder is recorded as "all", so tests can tell it from a call for one named
    // folder.
    calls.push_back("SyncAllFolders(" + (f.IsNothing() ? std::string("all") : f.Name()) + "," +
                    (add ? "True" : "False") + ")");
    return nullptr;
  }
  void ReSyncFld(const ol::mapi::Folder& f) override {
    calls.push_back("ReSyncFld(" + f.Name() + ")");
  }
  void StopFldSync(const ol::mapi::Folder& f, bool, bool) override {
    calls.push_back("StopFldSync(" + f.Name() + ")");
  }
  void UnsetRO(const ol::mapi::Folder& f, const std::string& c, bool) override {
    calls.push_back("UnsetRO(" + f.Name() + "," + c + ")");
  }
  bool IsSyncable(const ol::mapi::Folder&) override { return true; }
  void CheckTFLchanges() override { calls.push_back("CheckTFLchanges"); }
};

class CommandServices : public ManagerServices {
 public:
  // Replaces the inherited factory method entirely, so the on_monitor hook and the weak monitor
  // reference are not used with these services.
  std::shared_ptr<clsFolderMonitor> NewFolderMonitor(SrvGlobals& g) override {
    auto made = std::make_shared<CommandMonitor>(g, events);
    command_monitor = made;
    return made;
  }
  std::shared_ptr<forms::Form> NewAboutWindow(SrvGlobals& g) override {
    // Counts how often the window is created, as opposed to shown, which the UI records
    // separately.
    ++about_made;
    return std::make_shared<forms::Form>(g.machine().Service<forms::Ui>(), "frmAbout",
                                         forms::Form::Design{.caption = "About Tovimer"});
  }
  std::shared_ptr<CommandMonitor> command_monitor;
  int about_made = 0;
};

TEST_F(CategoriesTest, FolderCommandsFindTheirFolderInTheSession) {
  auto services = std::make_shared<CommandServices>();
  engine_->globals().goInt.reset();
  // The fixture's engine was built with the plain services; this one replaces it before anything
  // has started, and needs its own sink.
  engine_ = clsInt::Create(pc_, services);
  sink_ = std::make_shared<testing::RecordingSink>();
  engine_->Advise(sink_);
  Started({"LAPTOP"});
  CommandMonitor& monitor = *services->command_monitor;
  const ol::mapi::Folder calendar = profile_.calendar;
  const std::string id = calendar.EntryID(), store = calendar.Store().StoreID();

  // Nothing is carried out before the pump below. The empty first argument then counts as False,
  // and without IDs no folder is passed on.
  engine_->AcceptCommand(vbFalse, "SyncAllFolders", "", "", "", "");  // queued: p1 arrives empty
  lan_.Advance(10);
  pc_.loop().DoEvents();
  engine_->AcceptCommand(vbTrue, "SyncAllFolders", Variant(true), Variant(id), Variant(store));
  engine_->AcceptCommand(vbTrue, "ReSyncFld", Variant(id), Variant(store));
  engine_->AcceptCommand(vbTrue, "StopFldSync", Variant(id), Variant(store));
  engine_->AcceptCommand(vbTrue, "UnsetRO", Variant(id), Variant(store), Variant("LAPTOP"));
  EXPECT_THAT(monitor.calls, ElementsAre("SyncAllFolders(all,False)",
                                         "SyncAllFolders(Calendar,True)", "ReSyncFld(Calendar)",
                                         "StopFldSync(Calendar)", "UnsetRO(Calendar,LAPTOP)"));
  EXPECT_THAT(testing::ReadLines(pc_, g().logFolder + "\\PC1_sync.log", true),
              Contains("USER wants to stop syncing folder (OCX Property tab) Calendar"));

  // A folder that is gone: nothing, but the two answer all the same.
  monitor.calls.clear();
  sink_->calls.clear();
  // Changing only the last four digits keeps the ID well formed but leaves it matching no folder.
  // That reaches the "not found" path, unlike "not hex" further down, which fails the format
  // check.
  const std::string gone = id.substr(0, id.size() - 4) + "0000";
  engine_->AcceptCommand(vbTrue, "SyncAllFolders", Variant(true), Variant(gone), Variant(store));
  for (const char* cmd : {"ReSyncFld", "StopFldSync", "UnsetRO"})
    engine_->AcceptCommand(vbTrue, cmd, Variant(gone), Variant(store), Variant("LAPTOP"));
  EXPECT_THAT(monitor.calls, IsEmpty());
  // Of the four commands sent, two still report that they are ready even though no folder was
  // found, so an add-in waiting on them is not left hanging.
  EXPECT_THAT(sink_->calls, ElementsAre("FldOperationReady(;;;)", "FldOperationReady(;;;)"));

  EXPECT_EQ(engine_->AcceptCommandWithReturn("isFldSyncable", Variant(id), Variant(store)), "True");
  EXPECT_EQ(engine_->AcceptCommandWithReturn("isFldSyncable", Variant("not hex"), Variant(store)),
            "False");
  EXPECT_TRUE(Logged("clsInt.ExecAddinCommand: command 'isFldSyncable': entryID is not valid!"));
  EXPECT_EQ(engine_->AcceptCommandWithReturn("isFldSyncable", Variant(gone), Variant(store)),
            "False");
  EXPECT_TRUE(
      Logged("clsInt.ExecAddinCommand: command 'isFldSyncable': folder not found with id " + gone));

  engine_->AcceptCommand(vbTrue, "LastSelectedFldID", Variant(id));
  EXPECT_EQ(monitor.FldChangedLastEntryID(), id);
  engine_->AcceptCommand(vbTrue, "CheckTFLchanges");
  EXPECT_THAT(monitor.calls, ElementsAre("CheckTFLchanges"));

  // Each window is made once and shown again; one this build lacks is 429.
  ui_.On("frmAbout").Close();
  engine_->AcceptCommand(vbTrue, "ShowFrmAbout");
  // Scripted a second time because the window opens twice; the counts below show two displays of a
  // single created window.
  ui_.On("frmAbout").Close();
  engine_->AcceptCommand(vbTrue, "ShowFrmAbout");
  EXPECT_EQ(ui_.ShownNamed("frmAbout").size(), 2u);
  EXPECT_EQ(services->about_made, 1);
  // Error 429, the failure to create an object, is shown to the user, so its message box needs an
  // answer before the command runs.
  ui_.AnswerMsgBox(vbOK);
  engine_->AcceptCommand(vbTrue, "LinkSetupStarter");
  EXPECT_THAT(Log(), Contains(HasSubstr("error# 429 in proc: clsInt.ExecAddinCommand.")));
  g().goInt.reset();
}

}  // namespace
}  // namespace tov
