/*
 * Runs the engine from start-up to shutdown. Start loads the partner computers, logs on to the
 * mail session and calls InitTovimer, which wraps the folders and turns monitoring on; after that,
 * named timers drive the work through TimerFired. StopMonitoring and StartMonitoring bracket long
 * jobs, and busy flags in the shared SrvGlobals decide whether monitoring may resume. The objects
 * in SrvGlobals can be released while messages are pumped, so steps fetch them again through Need.
 * StopRunning begins the shutdown, waits for queued items if there are some, and leaves the rest
 * to StopRunningContinue.
 */
#include "engine/control/clsManager.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmOptions.h"
#include "engine/folders/clsFldDelItmsWrap.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "engine/syncdata/clsConvert.h"
#include "engine/syncdata/clsCreateCmpData.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Parts of a message apart by an empty line.
constexpr char kEmptyLine[] = "\r\n\r\n";

// Log text only; the spelling does not depend on the interface values of vbTrue and vbFalse.
std::string TF(bool value) { return value ? "True" : "False"; }

// A global another step may have released meanwhile (a shutdown run nested
// in a message pump): met as nothing, 91, never dereferenced.
template <typename T>
std::shared_ptr<T> Need(const std::shared_ptr<T>& object) {
  // The result is a copy of the shared pointer, so a caller that stores it keeps the object alive
  // even if the global is reset during the call.
  if (!object) Raise(91, "clsManager", "Object variable or With block variable not set");
  return object;
}

// Minutes as a timer interval; 6 when that does not fit in 32 bits.
int32_t MinutesToMs(int32_t minutes) {
  // Multiplied in 64 bits so that the range test sees the true product: 35791 minutes give
  // 2147460000 ms and pass, 35792 give 2147520000 and raise 6. Zero and negative minutes are not
  // tested here; the timer methods turn them away before calling.
  const int64_t ms = int64_t{minutes} * 60 * 1000;
  if (ms > std::numeric_limits<int32_t>::max()) Raise(err::kOverflow, "clsManager");
  return static_cast<int32_t>(ms);
}

// Mode 0 reads its partners from the LAN server, mode 1 from FTP, and mode 2 from both, so 0 and 2
// are the modes with a LAN side.
bool IsLanMode(int32_t mode) { return mode == 0 || mode == 2; }

// Shows a text through an error reported with the given number and
// description: the handler reads the failure being handled, so the preset
// values travel as one of their own.
void ReportAs(SrvGlobals& g, int32_t number, const std::string& description,
              const std::string& proc) {
  // Without an error handler nothing is shown and the caller simply goes on, so whoever needs to
  // stop must raise an error of its own afterwards.
  if (!g.errHandler) return;
  try {
    throw Error(number, proc, description);
  } catch (const Error&) {
    std::string none;
    g.errHandler->HandleError(proc, none, 0);
  }
}

}  // namespace

// The globals are held by reference and must outlive the manager: even the destructor still reads
// them to write its log line.
clsManager::clsManager(SrvGlobals& g) : g_(g) {}

clsManager::~clsManager() { Log("clsManager:class_terminate fires.."); }

void clsManager::Log(const std::string& line) const {
  // Silent when there is no log. That is the normal state at the end of a shutdown, because
  // StopRunningContinue clears mainLog as one of its last steps.
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// To be called from inside a catch block, since the handler reads the failure being handled. The
// methods here pass a step counter as piLineNr, which tells how far they had come.
void clsManager::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

// ---------------------------------------------------------------------------
// Start-up

void clsManager::Start(const std::string& psProfile) {
  // Goes into the report of a failure: 0 while the computers are loaded, 8 while the folder
  // monitor is made, 9 from the profile check on.
  int16_t step = 0;
  try {
    g_.goComputers = std::make_shared<clsComputers>(g_);
    bool dialog_shown = false;
    initConfiguredComps(dialog_shown);

    // Tells the user that no partner is configured. In CS mode this is left out for connect modes
    // 1 and 9; otherwise it is left out when loading the computers has already shown a dialog, so
    // the user does not get two.
    if (Need(g_.goComputers)->Computers().empty()) {
      if (g_.gbCSmode) {
        if (g_.geConnectMode != 1 && g_.geConnectMode != 9)
          g_.ShowMsgBox(g_.lang->GetStr(1237) + g_.lang->GetStr(901), "ShowDlgNoCompsCnf", false);
      } else if (!dialog_shown) {
        g_.ShowMsgBox(g_.lang->GetStr(281), "ShowDlgNoCompsCnf", false);
      }
    }

    step = 8;
    // The monitor has to exist before the logon below, which is one of its own methods.
    g_.gofldmon = g_.services().NewFolderMonitor(g_);
    Need(g_.gofldmon)->LogSyncedFlds();
    step = 9;

    std::string profile = psProfile;
    bool admitted = true;
    if (g_.goredUtil && g_.gbFromAltAddin) {
      profile = g_.goredUtil->utils.ProfileName();
      // Unread while another engine holds the profile: the one passed.
      if (profile.empty()) profile = psProfile;
      Log("clsManager.Start: profile is read, not passed from the addin. Profile to use: " +
          profile);
      if (!g_.registry) Raise(91, "clsManager", "Object variable or With block variable not set");
      // The semicolons on both sides make this a match of a whole entry: "Work" is found in
      // ";Home;Work;" but not in ";Homework;Workshop;". The list must therefore begin and end with
      // a semicolon. An empty value admits every profile.
      const std::string profiles =
          g_.registry->GetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, "Profiles", false);
      if (!profiles.empty() && profiles.find(";" + profile + ";") == std::string::npos) {
        Log("clsManager.Start: Tovimer IS NOT STARTED. Current profile: " + profile +
            " is not a profile in " + profiles);
        admitted = false;
      }
    }
    if (admitted) {
      Log("clsManager.Start: starting Tovimer with profile: " + profile);
      // A successful logon ends Start here, after the whole of InitTovimer has run. A failed logon
      // falls through to the same ending as a profile that was not admitted.
      if (Need(g_.gofldmon)->RDOSessionLogin(profile)) {
        Log("clsManager.Start: end");
        InitTovimer();
        return;
      }
      Log("clsManager.Start: logging on was not possible; tovimer.exe is stopped");
    }
    // The add-in is told first and the globals are cleaned up afterwards, since the message
    // travels through those globals.
    g_.SendMsgToAddin(false, "NotLoggedOn", Variant(""), Variant(""), Variant(""), Variant(""));
    g_.CleanUpGlobals();
  } catch (const Error& e) {
    // These numbers reach the caller as 999 with the original description; other errors are
    // reported below and Start returns normally. The global may hold the last reference to this
    // object, so nothing after the reset touches a member.
    if (e.Number() >= 996 && e.Number() <= 999) {
      g_.goManager.reset();
      Raise(999, "clsManager.Start", e.Description());
    }
    if (!g_.errHandler) return;
    g_.errHandler->ErrorNumber(e.Number());
    g_.errHandler->ErrorDescription(e.Description());
    Report("clsManager.Start", step);
  }
}

// Loads the partners into the existing goComputers according to the connect mode and brings the
// "no computers" state into line with the result. pbDialogShown is handed on to GetP2PComputers
// alone; on the other paths it keeps the caller's value.
void clsManager::initConfiguredComps(bool& pbDialogShown) {
  const std::shared_ptr<clsComputers> computers = Need(g_.goComputers);
  const int32_t mode = g_.geConnectMode;
  if (g_.gbCSmode) {
    if (mode == 0 || mode == 2) computers->GetCScomputersLAN();
    if (mode == 1 || mode == 2) computers->GetFTPcompsFromRegistry();
    if (mode != 1 && g_.logCopyOnServer && g_.mainLog) g_.mainLog->CopyLogToServer();
  } else if (mode != 9) {
    // Outside CS mode every connect mode but 9 becomes 3 before the partners are read. The LAN
    // counts as reachable and FTP as not, so later tests of the two local-mode flags steer the
    // work to GetRemoteData.
    g_.geConnectMode = 3;
    computers->GetP2PComputers(pbDialogShown);
    g_.gbLocalModeLAN = false;
    g_.gbLocalModeFTP = true;
  }
  const auto count = computers->Computers().size();
  Log("clsManager.initConfiguredComps: #computers configured: " + std::to_string(count));
  // Cleared first because FillComputerArray asks for synced folders only while the flag is false;
  // a true value left from an earlier list would otherwise survive the reload.
  g_.gbHasSyncFlds = false;
  if (count == 0) {
    g_.SetGlobal("gbNoComps", Variant(true));
    // The array is not left empty: without partners it holds one null slot, so code that walks it
    // must expect null at index 0.
    g_.gaComputers.assign(1, nullptr);
    Log("clsManager.initConfiguredComps: NO COMPUTERS ARE CONFIGURED!");
  } else {
    FillComputerArray();
  }
}

// Brings the engine to its working state after the logon. The order counts: wrappers first, then
// partners and conversion, then monitoring, and the reading of remote data last. It can also be
// run by a timer of the same name.
void clsManager::InitTovimer() {
  try {
    Log("clsManager.InitTovimer: runs");
    // This copy keeps the monitor alive to the end of the method, whatever happens to the global.
    // The calls through Need, in contrast, stop the start-up with 91 once the global has been
    // released.
    const std::shared_ptr<clsFolderMonitor> monitor = Need(g_.gofldmon);
    const std::vector<ol::mapi::Store> stores = monitor->GetIncludedStores();
    // With no top-level folder included there is nothing to wrap or watch: the add-in hears that
    // the engine is ready, and neither monitoring nor the data timers are started.
    if (g_.gbNoTLFldsIncluded) {
      g_.SendMsgToAddin(false, "ExeInitReady", Variant(""), Variant(""), Variant(""), Variant(""));
      g_.gbInitReady = true;
      return;
    }
    for (const ol::mapi::Store& store : stores) {
      // Tested before each store, so a shutdown that began in the meantime ends the start-up here
      // without wrapping the remaining stores.
      if (g_.gbTerminating) return;
      Need(g_.gofldmon)->CreateWrappersForStore(store, false);
    }
    Log("clsManager.InitTovimer: ready creating folderwrappers");
    // 3600000 ms is one hour: the regular check of all folders, next to the monitoring of single
    // changes.
    g_.timers().StartTimer("CheckAllFldChanges", 3600000);

    const int32_t mode = g_.geConnectMode;
    if (mode == 1 || mode == 2) {
      // A first connection that returns true can have changed the partners, so the array and the
      // list the add-in holds are built anew.
      if (Need(g_.goComputers)->FirstConnectToFTPsrv()) FillComputerArray();
    }
    // Waiting messages and timers run inside this call, a shutdown among them, which is why the
    // globals are fetched again afterwards.
    g_.machine().loop().DoEvents();
    // With the wrappers and the partners known; an item conversion it
    // starts holds monitoring off until it ends.
    Need(g_.gofldmon)->ConvertIfNeeded();

    // Only with the LAN server in reach: messages kept locally are handed over to it, followed by
    // the copy of the MDB.
    if (IsLanMode(g_.geConnectMode) && !g_.gbLocalModeLAN) {
      const std::shared_ptr<clsProtocolProc> protocol = Need(g_.goProtProc);
      protocol->MoveLocalMsgsToLANServer();
      protocol->CopyMDBtoLANserver();
    }
    if (g_.geConnectMode == 2 && !g_.gbConverting) {
      const int32_t kind = Need(g_.goComputers)->SendFTPmsg();
      if (kind >= 1 && kind <= 3) FTPsendSyncMsg(kind);
    }
    // A crash may have kept folders from their inspection.
    monitor->QueueFldsLeftWaiting();
    // On a first start gbInitReady is still false here, so the data timers are set but no
    // ToggleMnuBtns reaches the add-in ahead of ExeInitReady.
    StartMonitoring(true);
    // Must be set before the next test, because CanCreateCompareData refuses while it is false.
    g_.gbInitReady = true;

    if (CanCreateCompareData()) {
      const std::shared_ptr<clsComputers> computers = Need(g_.goComputers);
      if (computers->CompareDays() > 0) {
        std::string created = computers->DateCmpDataCreated();
        // Both moments are cut down to whole days, so the time of day plays no part. With
        // CompareDays at 7, data made on the 1st at 23:50 are due on the 8th at 00:10, since 8 - 1
        // = 7, although less than seven times 24 hours has passed.
        const double then = std::floor(kxCDate(g_, created).Serial());
        const double today = std::floor(g_.machine().clock().Now().Serial());
        if (today - then >= computers->CompareDays()) {
          g_.timers().StartTimer("ScheduledCreateCompareData", 600000);
          Log("clsManager.InitTovimer: comparedata creation timer is set and will run 10 minutes "
              "from now");
        }
      }
    }
    g_.SendMsgToAddin(false, "ExeInitReady", Variant(""), Variant(""), Variant(""), Variant(""));
    // Comes after ExeInitReady and after gbInitReady is set, since SetLocalModeChangesLAN sends
    // the menu change only to an add-in that knows the engine is ready.
    if (IsLanMode(g_.geConnectMode) && g_.gbLocalModeLAN && !g_.gbConverting)
      SetLocalModeChangesLAN(true);
    Log("clsManager.InitTovimer: Tovimer initialization is ready.");
    g_.machine().loop().DoEvents();
    GetDataOnStartup();
  } catch (...) {
    // During the clean-up the globals disappear under a start-up that is still running, so a
    // failure then is expected and is not shown.
    if (g_.gbCleaningUp) return;
    Report("clsManager.InitTovimer");
  }
}

// Chooses one source for the first reading. FTP is used in mode 1 or when the LAN is out of reach,
// unless FTP is in local mode too or FtpWhenToConnect is 3; in the remaining cases GetRemoteData
// runs as if its timer had fired.
void clsManager::GetDataOnStartup() {
  if (!g_.settings.CheckOnStart || g_.gbConverting) return;
  if (g_.geConnectMode == 1 || g_.gbLocalModeLAN) {
    if (g_.gbLocalModeFTP || g_.settings.FtpWhenToConnect == 3) return;
    Log("clsManager.GetDataOnStartup: FTPtransferData will start: set by user on startup");
    FTPtransferData(2, false);
    return;
  }
  Log("clsManager.GetDataOnStartup: GetRemoteData will start: set by user on startup");
  GetRemoteData(GetRemDataTrigger::kTimer);
}

// Rebuilds gaComputers from goComputers and passes the list on to the add-in. Each part runs in
// its own step: a failure is reported and the next part still runs, so the add-in may receive a
// list that stops at the computer that failed.
void clsManager::FillComputerArray() {
  auto step = [this](auto&& body) {
    try {
      body();
    } catch (...) {
      Report("clsManager.FillComputerArray");
    }
  };
  std::string info;
  step([&] {
    g_.gbNoComps = false;
    // Starts again from the single null slot. With partners A and B the array goes from [null] to
    // [A] and then to [A, B], so no null remains once there is a partner.
    g_.gaComputers.assign(1, nullptr);
  });
  step([&] {
    const std::shared_ptr<clsComputers> computers = Need(g_.goComputers);
    for (const std::shared_ptr<clsComputer>& computer : computers->Computers()) {
      // The empty slot takes the first computer.
      if (g_.gaComputers.size() == 1 && !g_.gaComputers[0])
        g_.gaComputers[0] = computer;
      else
        g_.gaComputers.push_back(computer);
      Log("clsManager.FillComputerArray: computer set to sync/share with: " + computer->UncName() +
          " ID: " + computer->ID() +
          "  connectmode = " + GetConnectModeName(computer->ConnectMode()));
      // Fields are parted by # and computers by *, with no * at either end: two partners give
      // "7#DESK#Desk*9#LAP#Laptop". A name that holds one of these signs would shift the fields.
      if (!info.empty()) info += "*";
      info += computer->ID() + "#" + computer->Name() + "#" + computer->FriendlyName();
    }
  });
  step([&] {
    if (!g_.gbHasSyncFlds) g_.gbHasSyncFlds = Need(g_.goComputers)->HasSyncFlds();
    if (!g_.gbHasSyncFlds) Log("clsManager.FillComputerArray: there are NO folders SYNCED");
  });
  step([&] { g_.SetGlobal("gbNoComps", Variant(false)); });
  step([&] {
    g_.SendMsgToAddin(false, "CompsInfo", Variant(info), Variant(""), Variant(""), Variant(""));
  });
}

// Reloads the partners without making a new goComputers. An open options window gets its list
// refilled only when there is at least one computer; the copy of its pointer keeps the window
// alive during the refill.
void clsManager::RefreshComputersAndOptions() {
  Log("clsManager.RefreshComputersAndOptions: wizard has run: getting computers and refreshing "
      "the computer list on the options window");
  bool dialog_shown = false;
  initConfiguredComps(dialog_shown);
  if (const std::shared_ptr<frmOptions> options = g_.gfrmOptions;
      options && !Need(g_.goComputers)->Computers().empty())
    options->FillListWithComps();
}

void clsManager::SetNewMailArrivedTmr() {
  Log("clsManager.SetNewMailArrivedTmr: new mail has arrived while creating wrappers: all flds "
      "are set for evaluation of changes");
  // The running hourly timer is dropped so that the check comes soon instead of at the end of its
  // hour.
  g_.timers().KillTimerForProc("CheckAllFldChanges");
  // True when a reading of remote data may be expected at start-up; the check then waits 5 minutes
  // (300000 ms) so as not to fall into it, otherwise 10 seconds. For example, with CheckOnStart
  // set, no conversion and the LAN in reach it is 5 minutes.
  const bool later =
      g_.settings.CheckOnStart && !g_.gbConverting &&
      (!g_.gbLocalModeLAN || (!g_.gbLocalModeFTP && g_.settings.FtpWhenToConnect == 1));
  g_.timers().StartTimer("CheckAllFldChanges", later ? 300000 : 10000);
}

bool clsManager::CanCreateCompareData() {
  // Compare data need a partner, a synced folder and a finished start-up. In mode 0 the LAN server
  // must be in reach as well, as that mode has no other way to the partners.
  return g_.gbHasSyncFlds && !g_.gbNoComps && g_.gbInitReady && !g_.gbNoTLFldsIncluded &&
         (g_.geConnectMode != 0 || !g_.gbLocalModeLAN);
}

bool clsManager::IsItemSharedWithComp(const ol::Object& poItem, const clsComputer& poComp) {
  // An empty ID is refused before the search, because it would equal an empty entry and make an
  // item that is shared with nobody look shared.
  const std::string id = poComp.ID();
  if (id.empty()) return false;
  const std::string shared = Need(g_.gofldmon)
                                 ->GetNamedProp(ol::mapi::Message::From(poItem), "kxSharedWith", 0)
                                 .ToString();
  size_t begin = 0;
  // Compares whole entries between semicolons, so "12" is not found inside "112". For "112;12" the
  // first pass compares positions 0 to 3 and fails, the second starts at 4 and matches. The loop
  // ends because begin goes past the size after the last entry.
  while (begin <= shared.size()) {
    const size_t end = std::min(shared.find(';', begin), shared.size());
    if (shared.compare(begin, end - begin, id) == 0 && end - begin == id.size()) return true;
    begin = end + 1;
  }
  return false;
}

// ---------------------------------------------------------------------------
// Timer dispatch

void clsManager::TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                            const Variant& /*pvParm2*/) {
  // Turns the name of a timer into the step it stands for. Once the clean-up runs nothing is
  // dispatched, as the objects the steps use are being released.
  if (g_.gbCleaningUp) return;
  try {
    const std::string& name = psRunProc;
    // While the engine shuts down, only the timers the shutdown itself needs still run. The name
    // is searched as a piece of this text, so a new timer name must not be a fragment of a listed
    // one unless it should pass too.
    if (g_.gbTerminating &&
        std::string("Terminate TimeOut StopRunningContinue").find(name) == std::string::npos) {
      Log("clsManager.TimerFired: proc: " + name + " is not executed; already shutting down");
      return;
    }
    // These jobs work in many small ticks and are left out of the log, which they would otherwise
    // fill; the other names are logged only while monitoring is on.
    if (std::string("ProcRemData CreateSyncData CreateCompareData CompareRun Convert").find(name) ==
            std::string::npos &&
        g_.gbMonitoring)
      Log("clsManager.TimerFired: for proc: " + name);

    // A job that reported ready is released on its next tick; otherwise its
    // step runs and re-arms the job's own timer.
    auto job = [](auto& global, auto step, auto&& on_release) {
      // A copy, so the job survives its own step even when that step resets the global.
      const auto object = global;
      if (!object) return;
      if (object->Ready()) {
        // The callback runs before the global is reset, since the one for CompareRun still finds
        // its run through that global.
        on_release();
        global.reset();
        return;
      }
      ((*object).*step)();
    };
    auto none = [] {};

    if (name == "GetRemoteData") {
      GetRemoteData(GetRemDataTrigger::kTimer);
    } else if (name == "ProcessAllModifiedFlds") {
      Need(g_.gofldmon)->ProcessAllModifiedFlds();
    } else if (name == "FTPtransferData") {
      FTPtransferData(2, false);
    } else if (name == "InitTovimer") {
      InitTovimer();
    } else if (name == "CheckAllFldChanges") {
      Need(g_.gofldmon)->SetAllFldsToBeChecked();
    } else if (name == "ProcRemData") {
      // Handled apart from the other jobs because RemoteDataBeingProcessed must be able to see
      // that a step is under way.
      const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc;
      if (!run) return;
      if (run->Ready()) {
        Log("frmTimers.tmrRemDataProcessor_Timer: remdata is ready, setting to nothing");
        if (g_.goRemDataProc == run) g_.goRemDataProc.reset();
        return;
      }
      // The destructor clears the flag even when ManageNext throws. Left standing, the flag would
      // make a stalled run look active, and GetRemoteData would go on refusing to start another.
      struct Running {
        bool& flag;
        explicit Running(bool& f) : flag(f) { flag = true; }
        ~Running() { flag = false; }
      } running(rem_data_step_running_);
      run->ManageNext();
    } else if (name == "CreateSyncData") {
      job(g_.goCreateSyncData, &clsCreateSyncData::ManageSyncDataCreation, none);
    } else if (name == "ScheduledCreateCompareData") {
      Need(g_.gofldmon)->CreateScheduledCompareData();
    } else if (name == "CreateCompareData") {
      job(g_.goCreateCmpData, &clsCreateCmpData::ManageCmpDataCreation, none);
    } else if (name == "CompareRun") {
      // The run stays alive through its own release.
      job(g_.goCompareRun, &clsCompareRun::ProcessNextFile, [this] {
        if (const std::shared_ptr<clsCompareRun> run = g_.goCompareRun) run->Release();
      });
    } else if (name == "FTPtestComponent") {
      FTPtestComponent();
    } else if (name == "ItemDeleted") {
      if (const auto watchers = g_.gcolDelItmsWrappers) {
        const auto snapshot = *watchers;  // a watcher may change the collection
        for (const std::shared_ptr<clsFldDelItmsWrap>& watcher : snapshot)
          if (watcher) watcher->ProcessChanges();
      }
    } else if (name == "seeIfRemMailReceived") {
      Need(g_.gofldmon)->ProcessRemMailReceived();
    } else if (name == "startGetRemData") {
      // The trigger says that the FTP transfer has been done, so GetRemoteData does not start a
      // new one first.
      GetRemoteData(GetRemDataTrigger::kFtpTransfered);
    } else if (name == "delDuplicates") {
      Need(g_.gofldmon)->DelDuplicateItems();
    } else if (name == "setflagcomplete") {
      Need(g_.gofldmon)->SetMsgFlagComplete(pvParm1.IsEmpty() ? "" : pvParm1.ToString());
    } else if (name == "StoreAdded") {
      Need(g_.gofldmon)->StoreAdded(pvParm1.IsEmpty() ? "" : pvParm1.ToString());
    } else if (name == "Convert") {
      job(g_.goConvert, &clsConvert::CnvSetFolderIDinItems, none);
    } else if (name == "TimeOut") {
      g_.gbTimeOutFired = true;
    } else if (name == "Terminate") {
      // Set before StopRunning is called, which then no longer waits for the added items. Once the
      // shutdown is past that wait, a late tick sets the flag and does nothing more.
      g_.gbTerminateFired = true;
      // Nothing else may call the shutdown again when no pass over the
      // queued items is under way.
      if (!past_added_items_wait_) StopRunning();
    } else if (name == "StopRunningContinue") {
      StopRunningContinue();
    } else if (name == "dialogTimeOut") {
      if (g_.goMsg) g_.goMsg->TimeOutFired();
    }
  } catch (...) {
    // Whatever a step throws is reported here under the dispatcher's name instead of travelling on
    // into the timer code.
    Report("clsManager.TimerFired");
  }
}

// ---------------------------------------------------------------------------
// Monitoring and the data timers

void clsManager::StopMonitoring(bool pbForLongRunning) {
  // There is no count of stops: after two calls, a single StartMonitoring resumes the monitoring,
  // unless a busy flag holds it back.
  Log("clsManager.StopMonitoring: runs");
  g_.gbMonitoring = false;
  SetDataTimersAndMnuBtns(false, false, pbForLongRunning);
}

// Resumes monitoring when nothing stands against it. It may be called at the end of a job without
// knowing what else runs: while another job has its flag set, the call logs the reason and changes
// nothing.
void clsManager::StartMonitoring(bool pbResetBtns) {
  if (g_.gbTerminating) {
    Log("clsManager.StartMonitoring: already terminating; monitoring is NOT set");
    return;
  }
  if (g_.gbCheckAllFlds) {
    // A length of 1 or less counts as an empty queue. With folders waiting, monitoring stays off
    // and their inspection is started in 200 ms; with none left, the check of all folders is over
    // and monitoring goes on below.
    if (g_.gsFldsToInspect.size() > 1) {
      Log("clsManager.StartMonitoring: timer to inspect folders for changes is set");
      g_.timers().StartTimer("ProcessAllModifiedFlds", 200);
      return;
    }
    g_.gbCheckAllFlds = false;
  } else {
    // The first flag found set decides and is the one named in the log. A job must therefore clear
    // its own flag before it calls StartMonitoring, or it blocks itself.
    const struct {
      bool flag;
      const char* what;
    } busy[] = {
        {g_.gbConverting, "still converting"},
        {g_.gbCreatingSyncData, "still creating sync data"},
        {g_.gbCreatingCmpData, "still creating compare data"},
        {g_.gbProcessingCmpData, "still processing compare data"},
        {g_.gbProcessingRemData, "still processing remote data"},
        {g_.gbFtpBusy, "still transferring ftp files"},
        {g_.gbConnWizRunning, "still running connection wizard"},
        {g_.gbProcessingAddedItems, "still processing all added items"},
    };
    for (const auto& b : busy) {
      if (!b.flag) continue;
      Log(std::string("clsManager.StartMonitoring: ") + b.what + "; monitoring is NOT set");
      return;
    }
  }
  g_.gbMonitoring = true;
  Log("clsManager.StartMonitoring: monitoring changes resumed");
  // What was queued meanwhile, a person's edit during a reading among it,
  // is inspected now, not at the hourly check.
  if (g_.gsFldsToInspect.size() > 1 && !g_.timers().IsTimerSet("ProcessAllModifiedFlds"))
    g_.timers().StartTimer("ProcessAllModifiedFlds", 500);
  SetDataTimersAndMnuBtns(true, pbResetBtns, false);
}

// Suspends or resumes the timers that fetch data and lets the add-in's menu follow. It does
// nothing during a shutdown, and during a conversion it leaves timers and menu as they are,
// whichever way it was called.
void clsManager::SetDataTimersAndMnuBtns(bool pbEnable, bool pbResetBtns, bool pbLongRunning) {
  if (g_.gbTerminating) return;
  try {
    if (g_.gbConverting) {
      Log("clsManager.SetDataTimersAndMnuBtns: still converting; timers are NOT set");
      return;
    }
    Log("clsManager.SetDataTimersAndMnuBtns: timers set to " + TF(pbEnable) +
        " resetbtns: " + TF(pbResetBtns) + " longrunning: " + TF(pbLongRunning));
    SetRemoteDataTimer(pbEnable);
    // The FTP timer is touched only where timed transfers apply: transfer possible, an interval
    // above 0 and FtpWhenToConnect at 1.
    if (g_.CanTransferFTPData(false) && g_.settings.FTPintervalMinutes > 0 &&
        g_.settings.FtpWhenToConnect == 1)
      SetFTPtransferTimer(pbEnable);
    // The add-in's menu is left alone while only the wizard runs and until the start-up has
    // reported ready.
    if (g_.gbWizardOnly || !g_.gbInitReady) return;
    // Switching off during a check of all folders has two outcomes: with remote data, FTP or sync
    // data at work the buttons are disabled as usual; with none of them the add-in is asked to
    // show processing instead. Switching on, or off outside such a check, is passed on as it is.
    if (pbEnable || !g_.gbCheckAllFlds) {
      g_.SendMsgToAddin(false, "ToggleMnuBtns", Variant(pbEnable), Variant(pbResetBtns),
                        Variant(pbLongRunning), Variant(""));
    } else if (g_.gbProcessingRemData || g_.gbFtpBusy || g_.gbCreatingSyncData) {
      g_.SendMsgToAddin(false, "ToggleMnuBtns", Variant(false), Variant(pbResetBtns),
                        Variant(pbLongRunning), Variant(""));
    } else {
      g_.SendMsgToAddin(false, "MnuBtnsShowProcessing", Variant(""), Variant(""), Variant(""),
                        Variant(""));
    }
  } catch (...) {
    if (!g_.gbCleaningUp) Report("clsManager.SetDataTimersAndMnuBtns");
  }
}

// Mode 1 has no LAN side and therefore no GetRemoteData timer. Switching off suspends the timer
// instead of removing it, so that it can be resumed later.
void clsManager::SetRemoteDataTimer(bool pbProc) {
  try {
    if (g_.gbCleaningUp || g_.gbNoComps || g_.geConnectMode == 1) return;
    if (!pbProc) {
      g_.timers().SuspendTimer("GetRemoteData");
      Log("clsManager.SetRemoteDataTimer: SUSPENDED");
      return;
    }
    // Tested after the suspension, so a running timer can still be suspended when the setting has
    // meanwhile gone to 0.
    if (g_.settings.SyncMinutes <= 0) return;
    if (g_.timers().IsTimerSet("GetRemoteData")) {
      // Resuming passes no interval; SyncMinutes is read only when a new timer is started, where
      // 15 minutes become 900000 ms.
      g_.timers().ResumeTimer("GetRemoteData");
      Log("clsManager.SetRemoteDataTimer: RESUMED");
    } else {
      g_.timers().StartTimer("GetRemoteData", MinutesToMs(g_.settings.SyncMinutes));
      Log("clsManager.SetRemoteDataTimer: ENABLED");
    }
  } catch (...) {
    Report("clsManager.SetRemoteDataTimer");
  }
}

void clsManager::SetFTPtransferTimer(bool pbProc) {
  try {
    if (g_.gbCleaningUp || g_.gbNoComps) return;
    if (!pbProc) {
      g_.timers().SuspendTimer("FTPtransferData");
      Log("clsManager.SetFTPtransferTimer: SUSPENDED");
      return;
    }
    // Repeats the caller's tests on the settings because SetLocalModeChangesFTP comes here
    // directly. As with the other timer, suspending has already been dealt with above.
    if (g_.settings.FTPintervalMinutes <= 0 || g_.settings.FtpWhenToConnect != 1) return;
    if (g_.timers().IsTimerSet("FTPtransferData")) {
      g_.timers().ResumeTimer("FTPtransferData");
      Log("clsManager.SetFTPtransferTimer: RESUMED");
    } else {
      g_.timers().StartTimer("FTPtransferData", MinutesToMs(g_.settings.FTPintervalMinutes));
      Log("clsManager.SetFTPtransferTimer: ENABLED");
    }
  } catch (...) {
    Report("clsManager.SetFTPtransferTimer");
  }
}

// Tells GetRemoteData whether to leave the present run alone. A run that has reported ready counts
// as finished, even though the global holds it until its next tick.
bool clsManager::RemoteDataBeingProcessed() const {
  const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc;
  if (!run) return false;
  // A run that neither steps nor waits for its tick or a compare run has
  // stalled: it is replaced.
  const bool active =
      rem_data_step_running_ || g_.timers().IsTimerSet("ProcRemData") || g_.goCompareRun;
  return active && !run->Ready();
}

// Starts a reading of remote data unless one is active or none is possible. In mode 2 a transfer
// over FTP may have to come first; the call then returns early and the reading is left to a later
// call with the trigger kFtpTransfered.
void clsManager::GetRemoteData(GetRemDataTrigger peGetRemDataTrigger) {
  if (g_.gbConverting) return;
  try {
    std::string trigger;
    switch (peGetRemDataTrigger) {
      case GetRemDataTrigger::kUserMenu:
        trigger = "user menu";
        break;
      case GetRemDataTrigger::kTimer:
        trigger = "timer";
        break;
      case GetRemDataTrigger::kFtpTransfered:
        trigger = "ftp transfered";
        break;
    }
    Log("clsManager:GetRemoteData: started, trigger = " + trigger);
    if (!g_.CanGetRemoteData(false)) {
      Log("clsManager:GetRemoteData: is NOT possible!");
      return;
    }
    if (RemoteDataBeingProcessed()) {
      Log("clsManager:GetRemoteData: remote data is already being processed");
      return;
    }
    // Kept in a member because the user's request may end in an FTP transfer first: the later
    // call, which has another trigger, still knows that the result is to be shown.
    if (peGetRemDataTrigger == GetRemDataTrigger::kUserMenu) mbShowResultDialog = true;
    // With FtpWhenToConnect at 0 the transfer goes before the reading. The test on the trigger
    // breaks the circle: the call made after the transfer passes this branch.
    if (g_.geConnectMode == 2 && peGetRemDataTrigger != GetRemDataTrigger::kFtpTransfered &&
        g_.settings.FtpWhenToConnect == 0) {
      mbFtpBeforeGetRemData = true;
      FTPtransferData(2, false);
      return;
    }
    if (IsLanMode(g_.geConnectMode)) {
      const std::shared_ptr<clsComputers> computers = Need(g_.goComputers);
      // The LAN partners were not loaded before, so loading them is tried again here. When that
      // works, the array is refilled, the messages kept locally go to the server, and local mode
      // is ended.
      if (!computers->LANcompsAreInited() && computers->GetCScomputersLAN()) {
        FillComputerArray();
        Need(g_.goProtProc)->MoveLocalMsgsToLANServer();
        SetLocalModeChangesLAN(false);
      }
    }
    const std::shared_ptr<clsRemDataProcessor> run = g_.services().NewRemDataProcessor(g_);
    // Published before Start, so that steps run from within it find this run in the global; a
    // stalled predecessor is let go here. The local copy keeps the run alive until Start returns.
    g_.goRemDataProc = run;
    if (mbShowResultDialog) run->ShowResultDialog(true);
    // The wish is used up by this run; a later reading by the timer shows no dialog.
    mbShowResultDialog = false;
    run->Start();
  } catch (...) {
    // Cleared after a failure too, or the next timed reading would show the result dialog the user
    // had asked for earlier.
    mbShowResultDialog = false;
    Report("clsManager.GetRemoteData");
  }
}

// Closes a reading: waiting requests for compare data are passed on, FTP messages are handled in
// mode 2, and the run is released. The release also happens after a failure, so that a finished
// run does not linger in the global.
void clsManager::GetRemoteDataIsReady() {
  try {
    Log("clsManager.GetRemoteDataIsReady: runs");
    if (!create_compare_data_string_.empty()) {
      Log("clsManager.GetRemoteDataIsReady: comparedatastring has been set so compare data will "
          "be created");
      // While compare data are still being created the requests wait for
      // a later pass.
      if (Need(g_.gofldmon)->CreateCompareData(create_compare_data_string_))
        create_compare_data_string_.clear();
    }
    if (g_.geConnectMode == 2 && (mbFTPSSYreceived || mbFTPESYviaLAN)) ProcessFTPmsgReceived();
    g_.goRemDataProc.reset();
  } catch (...) {
    if (!g_.gbCleaningUp) Report("clsManager.GetRemoteDataIsReady");
    g_.goRemDataProc.reset();
  }
}

void clsManager::RestoreOneOffsToForm(std::shared_ptr<forms::Form>& pfrmAO,
                                      const std::string& psFrmName) {
  StopMonitoring(false);
  Need(g_.goCntProc)->RestoreOneoffsContacts(pfrmAO, psFrmName);
  StartMonitoring(false);
}

// ---------------------------------------------------------------------------
// Local mode and import errors

void clsManager::SetLocalModeChangesLAN(bool pbLocalMode) {
  // Switches the LAN between reachable and local mode; with cloudMode set there is no such state
  // and the call does nothing.
  if (g_.cloudMode) return;
  try {
    Log("clsManager.SetLocalModeChangesLAN: set to " + TF(pbLocalMode));
    g_.gbLocalModeLAN = pbLocalMode;
    // The timer is suspended only when local mode and NoLANautoReconnect come together. In local
    // mode without that setting it keeps running, so a later GetRemoteData can try the LAN again.
    SetRemoteDataTimer(!(pbLocalMode && g_.settings.NoLANautoReconnect));
    if (g_.gbInitReady)
      g_.SendMsgToAddin(false, "SetLMchangesInMenu", Variant(g_.gbLocalModeLAN), Variant(""),
                        Variant(""), Variant(""));
    // Coming back to the LAN is shown in the menu alone; the message box is for losing it.
    if (!pbLocalMode) return;

    if (!g_.lang) Raise(91, "clsManager", "Object variable or With block variable not set");
    clsAddinLang& lang = *g_.lang;
    std::string server = os::text::Upper(Need(g_.goComputers)->CSsrvName());
    if (server.empty()) server = " ";
    const std::string lan = lang.GetStr(771);
    std::string msg = lang.GetStr(920, lan, server) + lang.GetStr(922, lan);
    msg += std::string(kEmptyLine) + lang.GetStr(924);
    // Added only when timed readings are configured but have just been suspended by
    // NoLANautoReconnect; if the timer goes on, these paragraphs are left out. The text 928 joins
    // them in mode 2 with FtpWhenToConnect at 0.
    if (g_.settings.SyncMinutes > 0 && g_.settings.NoLANautoReconnect) {
      msg += std::string(kEmptyLine) + lang.GetStr(927);
      if (g_.geConnectMode == 2 && g_.settings.FtpWhenToConnect == 0)
        msg += std::string(kEmptyLine) + lang.GetStr(928);
      msg += std::string(kEmptyLine) + lang.GetStr(629);
    }
    g_.ShowMsgBox(msg, "ShowNoSrvConnectionMsg", false);
  } catch (...) {
    Report("clsManager.SetLocalModeChangesLAN");
  }
}

// Unlike the LAN counterpart this takes no argument: the caller must have set gbLocalModeFTP
// beforehand, and timer and message follow from it.
void clsManager::SetLocalModeChangesFTP() {
  try {
    Log("clsManager.SetLocalModeChangesFTP: set to " + TF(g_.gbLocalModeFTP));
    SetFTPtransferTimer(!(g_.gbLocalModeFTP && g_.settings.NoFTPautoReconnect));
    if (!g_.gbLocalModeFTP) return;

    if (!g_.lang) Raise(91, "clsManager", "Object variable or With block variable not set");
    clsAddinLang& lang = *g_.lang;
    std::string server = os::text::Upper(Need(g_.goComputers)->FtpSrvName());
    if (server.empty()) server = " ";
    std::string msg = lang.GetStr(920, lang.GetStr(772), server) + kEmptyLine;
    if (g_.settings.FTPintervalMinutes > 0 && g_.settings.FtpWhenToConnect == 1 &&
        g_.settings.NoFTPautoReconnect)
      msg += lang.GetStr(927);
    g_.ShowMsgBox(msg, "ShowNoSrvConnectionMsg", false);
  } catch (...) {
    Report("clsManager.SetLocalModeChangesFTP");
  }
}

// Decides what an import error means for the importer. Some numbers are raised again for the
// caller to act on, other errors in a sync import are recorded and the call returns, and outside a
// sync import the error is shown and ends in 900.
void clsManager::HandleImportError(int32_t plErr, const std::string& psErr,
                                   const std::string& psTxtFile, const std::string& /*psFldPath*/,
                                   const std::string& psHeader, const std::string& psProcName,
                                   bool pbSyncImport, bool pbErrInHeader, const std::string& psItem,
                                   const std::string& psSubject, int16_t piLineNr) {
  switch (plErr) {
    case err::kOutOfMemory:
    case 28:
      // Shown to the user first and then raised as 875, so the caller receives one number for both
      // cases.
      ReportAs(g_, plErr, psErr, psProcName);
      Raise(875);
    case 887:
      Raise(887, "", psErr);
    case 888:
      Log(psProcName + ": toplevel folder not found");
      Raise(888, "", psErr);
    case 891:  // kept: the store cannot take the item now
      Raise(plErr, psProcName, psErr);
    // Passed up by number alone and not shown here. As 900 is among them, an error that an inner
    // call has already shown travels through an outer handler without a second message.
    case 889:
    case 890:
    case 900:
    case 910:
    case 920:
      Raise(plErr);
    default:
      break;
  }
  // One failed item does not stop a sync import: the error goes to the log and the sync log,
  // gbSyncError is set, and the return lets the importer go on.
  if (pbSyncImport) {
    Log("clsManager.HandleImportError: " + psProcName + ": error# (ns): " + std::to_string(plErr) +
        ": " + psErr);
    try {
      if (g_.syncLog)
        g_.syncLog->WriteToLog("error#: " + std::to_string(plErr) + " " + psErr +
                               ". HEADER: " + psHeader + " FILE: " + psTxtFile);
      g_.gbSyncError = true;
      // Stops at the largest 32-bit value instead of overflowing.
      if (g_.giSyncErrorCount < std::numeric_limits<int32_t>::max()) ++g_.giSyncErrorCount;
    } catch (...) {
      // The importer goes on whatever the bookkeeping met.
    }
    return;
  }
  std::string description = psErr;
  if (g_.errHandler) {
    g_.errHandler->ItemType(psItem);
    g_.errHandler->ItemSubject(psSubject);
    if (piLineNr > 0) g_.errHandler->LineNumber(piLineNr);
  }
  // A missing field, or a wrong type within the header, points to the layout of the file, so the
  // text 136 is added below the error.
  if (plErr == err::kSubscript || (plErr == err::kTypeMismatch && pbErrInHeader)) {
    const std::string hint = g_.lang ? g_.lang->GetStr(136) : std::string();
    Log("clsManager.HandleImportError: msg shown: " + hint);
    description = psErr + kEmptyLine + hint;
  }
  ReportAs(g_, plErr, description, psProcName);
  // Tells the caller that the error has been dealt with and shown; this path does not return
  // normally.
  Raise(900);
}

// Shows an error together with the item it concerns but, unlike HandleImportError, neither raises
// nor counts it, so the caller goes on after the message.
void clsManager::TellKept(int32_t plErr, const std::string& psErr, const std::string& psProcName,
                          const std::string& psItem, const std::string& psSubject) {
  if (g_.errHandler) {
    g_.errHandler->ItemType(psItem);
    g_.errHandler->ItemSubject(psSubject);
  }
  ReportAs(g_, plErr, psErr, psProcName);
}

// ---------------------------------------------------------------------------
// The master category list

namespace {

// The top folder of the default store: the parent of the session's Inbox.
ol::mapi::Folder DefaultStoreTop(SrvGlobals& g) {
  if (!g.goRDOSession) Raise(91, "clsManager", "Object variable or With block variable not set");
  return g.goRDOSession->GetDefaultFolder(6).Parent();
}

}  // namespace

// Writes the list as name, "#*" and colour number, with semicolons between the entries:
// "Red#*1;Work#*8". The collection counts from 1, and an empty one gives an empty text. As the
// result is compared as plain text, a different order counts as a change.
std::string clsManager::CreateMasterCatsString() {
  const ol::Categories categories = Need(g_.outlook)->MasterCategories();
  std::string text;
  const int32_t count = categories.Count();
  for (int32_t i = 1; i <= count; ++i) {
    const ol::Category category = categories.Item(Variant(i));
    if (i > 1) text += ";";
    text += category.Name() + "#*" + std::to_string(category.Color());
  }
  return text;
}

// Compares the master categories with the list remembered in a hidden message of the default
// store's top folder, and sends the differences to the synced partners as an MSTCAT message.
void clsManager::ProcessMasterCatsChanges() {
  int16_t step = 0;
  try {
    clsFolder top(g_);
    top.SetFolder(DefaultStoreTop(g_), false);
    step = 1;
    const std::string remembered = top.GetHiddenMsgValue("MasterCats");
    const std::string current = CreateMasterCatsString();
    step = 2;
    // Nothing is remembered yet, so there is nothing to compare with: the present list is stored
    // as the starting point and no message is made.
    if (remembered.empty()) {
      top.SetHiddenMsgValue("MasterCats", current, false);
      Log("clsManager.ProcessMasterCatsChanges: mastercategories are saved for the first time: " +
          current);
      return;
    }
    step = 3;
    if (remembered == current) return;
    std::string data, old = remembered;
    ItemGeneral::ProcessCategoryChanges(g_, data, old, current, true);
    Need(g_.goProtProc)->CreateMsgForAllSynced("MSTCAT", data, nullptr);
    step = 4;
    // Stored only after the message has been created. If that fails, the old list stays and the
    // same differences are found again at the next comparison.
    top.SetHiddenMsgValue("MasterCats", current, false);
  } catch (...) {
    if (!g_.gbCleaningUp) Report("clsManager.ProcessMasterCatsChanges", step);
  }
}

// Applies a partner's category changes. Parts are separated by "#$" and read name, "#*", colour,
// with "@DEL@" in front for a removal. "Work#*8#$@DEL@Old#*3" gives Work the colour 8, adding it
// if it is not there, and removes Old if its colour is 3.
void clsManager::pmsgUpdMasterCats(const std::string& psMsgData) {
  int16_t step = 0;
  // From the first add attempt on, a failing step is passed over.
  bool passing_over = false;
  // Until the first attempt to add, a failing part leaves through the outer catch: it is reported,
  // the remaining parts are not applied and the list is not stored. Afterwards a failure costs
  // only the part it occurs in.
  auto run = [&](auto&& body) {
    if (!passing_over) {
      body();
      return;
    }
    try {
      body();
    } catch (...) {
    }
  };
  try {
    Log("clsManager.pmsgUpdMasterCats: message received: " + psMsgData);
    const ol::Categories categories = Need(g_.outlook)->MasterCategories();
    step = 1;
    for (const std::string& part : kxSplit(g_, psMsgData, "#$")) {
      if (part.empty()) continue;
      step = 2;
      run([&] {
        const size_t at = part.find("#*");
        std::string name = part.substr(0, at);
        // The colour is read where a step needs it: a part without one fails there.
        auto colour = [&] {
          if (at == std::string::npos) Raise(err::kSubscript, "clsManager.pmsgUpdMasterCats");
          return Variant(part.substr(at + 2)).ToInt32();
        };
        // For the log lines only, and therefore empty instead of failing when the part has no
        // colour.
        const std::string colour_text = at == std::string::npos ? "" : part.substr(at + 2);
        if (name.rfind("@DEL@", 0) == 0) {
          name.erase(0, 5);
          const int32_t count = categories.Count();
          for (int32_t i = 1; i <= count; ++i) {
            const ol::Category category = categories.Item(Variant(i));
            // The colour is read only once the name matches, so a removal without a colour does no
            // harm when there is no such category. A category of the same name in another colour
            // is kept.
            if (category.Name() != name || category.Color() != colour()) continue;
            // Removal shifts the later positions and makes count outdated, so the loop has to end
            // right after it.
            categories.Remove(Variant(i));
            Log("clsManager.pmsgUpdMasterCats: category " + name +
                " removed from Master categories");
            break;
          }
          return;
        }
        const int32_t count = categories.Count();
        for (int32_t i = 1; i <= count; ++i) {
          const ol::Category category = categories.Item(Variant(i));
          if (category.Name() != name) continue;
          const int32_t wanted = colour();
          // Written only when it differs, so a repeated message leaves the category untouched. The
          // return below ends this part, not the whole message.
          if (category.Color() != wanted) {
            category.Color(wanted);
            Log("clsManager.pmsgUpdMasterCats: category in Master categories " + name +
                " changed color to " + colour_text);
          }
          return;
        }
        passing_over = true;
        try {
          categories.Add(name, colour());
          Log("clsManager.pmsgUpdMasterCats: category " + name + " with color " + colour_text +
              " added to the Master categories");
        } catch (const Error& e) {
          Log("clsManager.pmsgUpdMasterCats: error#(ns) while trying to add category " + name +
              " err: " + std::to_string(e.Number()) + " " + e.Description());
        }
      });
    }
    step = 5;
    run([&] {
      // The applied changes are this computer's list now, not changes of its own.
      const std::shared_ptr<clsFolder> top =
          Need(g_.gofldmon)->GetFldWrapper(DefaultStoreTop(g_), false);
      // Without this, ProcessMasterCatsChanges would find the applied changes as differences and
      // send them out again.
      Need(top)->SetHiddenMsgValue("MasterCats", CreateMasterCatsString(), false);
    });
  } catch (...) {
    if (!g_.gbCleaningUp) Report("clsManager.pmsgUpdMasterCats", step);
  }
}

// ---------------------------------------------------------------------------
// Smaller services

void clsManager::AddCompareID(const std::string& psID) {
  try {
    const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
    // IDs are collected only during a compare run, as the file lies in that run's own folder. Each
    // ID is followed by a percent sign, which is what separates it from the next.
    if (!run) return;
    os::TextFile file(g_.machine().files(), run->ComparePath() + "\\CmpIDs.txt",
                      os::TextFile::Mode::Append);
    file.Print(psID + "%");
    file.Close();
  } catch (...) {
    Report("clsManager.AddCompareID");
  }
}

void clsManager::ShowDupIDsFndMsg(const std::string& psFolder, const std::string& psID,
                                  const std::string& psSubject) {
  // Nothing is caught in this method: the 91 for a missing language object goes to the caller.
  if (!g_.lang) Raise(91, "clsManager", "Object variable or With block variable not set");
  clsAddinLang& lang = *g_.lang;
  const std::string text = lang.GetStr(568, psFolder) + "\r\n\r\n" + lang.GetStr(623, psID) +
                           "\r\n" + lang.GetStr(588, psFolder) + psSubject + "\r\n\r\n" +
                           lang.GetStr(579);
  g_.ShowMsgBox(text, "", false);
  Log("clsManager.ShowDupIDsFndMsg: " + text);
}

void clsManager::GotoQuenbyWeb(const std::string& psPage, const std::string& psQueryStr) {
  try {
    // The parts are joined without separators, and "--" stands for a part that is not given. Page
    // "help.htm" with query "?id=3" adds "help.htm?id=3", so the caller supplies the question
    // mark.
    std::string address = g_.makerWebSite;
    if (psPage != "--" && !psPage.empty()) address += psPage;
    if (psQueryStr != "--") address += psQueryStr;
    // 0 means the browser was started. For other results the user gets the same message, and the
    // log tells 1, no default browser, from the rest.
    const int32_t result = kxOpenInBrowser(g_, address);
    if (result == 0) return;
    if (!g_.lang) Raise(91, "clsManager", "Object variable or With block variable not set");
    g_.ShowMsgBox(g_.lang->GetStr(145), "", false);
    Log(result == 1 ? "clsManager.GotoQuenbyWeb: default browser not found"
                    : "clsManager.GotoQuenbyWeb: unable to start default browser");
  } catch (...) {
    Report("clsManager.GotoQuenbyWeb");
  }
}

// ---------------------------------------------------------------------------
// Shutdown

void clsManager::StopRunning() {
  // Set before anything else: from here on StartMonitoring refuses, the data timers are no longer
  // switched, and TimerFired lets only the shutdown's own timers through.
  g_.gbTerminating = true;
  Log("clsManager.StopRunning: Outlook is closing");
  if (const auto added = g_.gcolAddedItems; added && !g_.gbTerminateFired) {
    const size_t count = added->size();
    Log("clsManager.StopRunning: still processing " + std::to_string(count) + " added items");
    if (count > 0) {
      // Two seconds for each waiting item, so 5 items give 10000 ms, worked out in 64 bits and
      // capped at what the timer can take. The Terminate tick then calls this method again, and
      // gbTerminateFired makes it skip the wait.
      const int64_t ms = std::min<int64_t>(int64_t{2000} * static_cast<int64_t>(count),
                                           std::numeric_limits<int32_t>::max());
      g_.timers().StartTimer("Terminate", static_cast<int32_t>(ms));
      return;
    }
  }
  // Set before the clean-up and the message pump below, so a Terminate tick that arrives during
  // them does not start the shutdown a second time.
  past_added_items_wait_ = true;
  if (g_.gbTerminateFired)
    Log("clsManager.StopRunning: Terminate timer fired. Continuing cleaning references");
  g_.CleanUpOutlookRefs();
  // With the alternative add-in no RefsCleaned is sent and no timer is needed; the second half
  // runs directly and leaves out the FTP upload.
  if (g_.gbFromAltAddin) {
    Log("clsManager.StopRunning: refs are cleaned..");
    g_.goInt.reset();
    StopRunningContinue();
    return;
  }
  // Messages handled here may release goInt, which is why it is tested before RefsCleaned is sent.
  g_.machine().loop().DoEvents();
  if (g_.goInt)
    g_.SendMsgToAddin(true, "RefsCleaned", Variant(""), Variant(""), Variant(""), Variant(""));
  // Gives up the engine's own reference, after the last message to the add-in has gone out.
  g_.goInt.reset();
  // The second half runs from a timer, so that the call which began the shutdown can return first.
  g_.timers().StartTimer("StopRunningContinue", 2);
}

void clsManager::StopRunningContinue() {
  Log("clsManager.StopRunningContinue: runs...");
  if (!g_.gbFromAltAddin) {
    g_.machine().loop().Sleep(300);
    Log("clsManager.StopRunningContinue: calling doevents");
    g_.machine().loop().DoEvents();
    const int32_t when = g_.settings.FtpWhenToConnect;
    // Pending data are uploaded only in the modes with an FTP side, with FtpWhenToConnect at 0 or
    // 1 and NoFtpOnShutdown not set.
    if ((g_.geConnectMode == 1 || g_.geConnectMode == 2) && (when == 0 || when == 1) &&
        !g_.settings.NoFtpOnShutdown) {
      Log("clsManager.StopRunningContinue: uploading all pending data");
      FTPtransferData(0, true);
    }
  }
  // Comes after the upload, which still works with the globals. From here on TimerFired is not
  // expected to find the objects its steps use.
  g_.CleanUpGlobals();
  Log("clsManager.StopRunningContinue: TOVIMER.EXE HAS BEEN TERMINATED");
  if (g_.mainLog) g_.mainLog->WriteEmptyLine();
  // The log outlasts the other clean-up so that the last lines can be written. mainLog is cleared
  // before its object is released; a later Log then finds null and does nothing.
  g_.mainLog = nullptr;
  g_.mainLogObject.reset();
}

}  // namespace tov
