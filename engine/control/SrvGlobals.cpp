/*
 * Brings the sync engine up, holds the state it runs on and takes it down again. StartSrv calls
 * Init, which fills the shared part, reads the settings from the registry, opens the logs and
 * makes the manager and the processors, then hands the profile to the manager. Messages to the
 * add-in pass through SendMsgToAddin, while commands and timer events come in through the Dispatch
 * methods, which hold their own reference for the call. CleanUpGlobals releases things in a fixed
 * order, with the error handler near the end so that earlier steps can still report. The rest
 * shows windows and message boxes on top of that state.
 */
#include "engine/control/SrvGlobals.h"

#include <cmath>

#include "engine/computers/clsComputer.h"
#include "engine/computers/dwNetwork.h"
#include "engine/control/clsInt.h"
#include "engine/dialogs/frmCntShowBoth.h"
#include "engine/dialogs/frmDiffBody.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/frmMessage.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {

// A stored number as a flag; a missing value reads as -1.
bool Nonzero(int32_t v) { return v != 0; }
// The helpers differ in how they take a missing value (-1): Nonzero and OneOrMissing count it as
// on, IsOne and IsSet as off. A stored 2 is on for Nonzero and IsSet but off for IsOne and
// OneOrMissing. Swapping one for another therefore changes what an installation without the value
// does.
bool IsOne(int32_t v) { return v == 1; }
bool IsSet(int32_t v) { return v != 0 && v != -1; }
bool OneOrMissing(int32_t v) { return v == 1 || v == -1; }

// A value really stored as -1 cannot be told from a missing one and also gives the default; a
// stored 0 is kept.
int32_t OrDefault(int32_t v, int32_t missing) { return v == -1 ? missing : v; }

// The constant does not fit a signed 32-bit number, so the cast keeps its bit pattern and the
// result is negative.
constexpr int32_t kSrvHkcu = static_cast<int32_t>(0x80000001u);

constexpr char kFtpLogFirstLine[] =
    "--- QUENBY Tovimer FTP file transfer Logfile --------------------------------";

}  // namespace

// The services are replaced by a default set when none are passed, because services() dereferences
// the pointer without a test. The link callback registered here captures this object, so the
// destructor has to take it back.
SrvGlobals::SrvGlobals(os::Machine& machine, std::shared_ptr<EngineServices> services)
    : SharedGlobals(machine, "Tovimer.exe"),
      ciphlet("ciphlet.dll", machine.system().ProgramFolder()),
      services_(std::move(services)) {
  if (!services_) services_ = std::make_shared<EngineServices>();
  // A link refused in a share or a data folder goes to the main log, once
  // per folder in this run.
  machine.files().OnLinkRefused([this](const std::string& line) { Log(line); });
}

// The protocol processor logs its end while the rest is still there.
SrvGlobals::~SrvGlobals() {
  // First of all the machine lets go of the callback that captures this object; a link refused
  // later would otherwise call into a destroyed one.
  machine().files().OnLinkRefused(nullptr);
  goProtProc.reset();
  // An exception leaving a destructor would end the process, so nothing gets past this block.
  try {
    machine().Service<DiffBodyWindows>().Release(*this);
  } catch (...) {
    // The window goes with the machine's forms.
  }
}

void SrvGlobals::EncryptSink::LogLine(const std::string& entry) { g_.Log(entry); }

// The number and description are put into the handler before HandleError is called with the
// procedure name. Without a handler, as after CleanUpGlobals, the failure is dropped here.
void SrvGlobals::EncryptSink::HandleError(const std::string& proc, int32_t number,
                                          const std::string& description) {
  if (!g_.errHandler) return;
  g_.errHandler->ErrorNumber(number);
  g_.errHandler->ErrorDescription(description);
  g_.errHandler->HandleError(proc);
}

// The registry pointer is used untested here and in the two methods below, so they may not be
// called once CleanUpGlobals has set it to null.
int32_t SrvGlobals::GetLong(const std::string& name) {
  return registry->GetLongValue(os::HKEY_CURRENT_USER, settingsKey, name, true);
}

std::string SrvGlobals::GetString(const std::string& name) {
  return registry->GetStringValue(os::HKEY_CURRENT_USER, settingsKey, name, false);
}

void SrvGlobals::SetLong(const std::string& name, int32_t value) {
  registry->SetLongValue(os::HKEY_CURRENT_USER, settingsKey, name, value);
}

// Without a main log the line is dropped silently, so callers need no test of their own.
void SrvGlobals::Log(const std::string& line) {
  if (mainLog) mainLog->WriteToLog(line);
}

// A stored text that is empty after trimming counts as no password, and IsPswAdminOk then lets
// everyone through without asking.
void SrvGlobals::ReadAdminPsw() {
  // Only whether a password is set; the stored text is the password dialog's.
  settings.AdminPswSet = !Trim(GetString("AdminPsw")).empty();
  if (settings.AdminPswSet) Log("SrvGlobals.Init Tovimer Admin password has been set");
}

// The shared part comes first, since the branches below depend on shared values such as gbCSmode,
// geConnectMode and the gbMon flags. Both returns give true, also the early one that makes no
// processors; a failing step shows as an exception instead.
bool SrvGlobals::Init(const std::string& psOutlVersion, bool pbAppend) {
  InitSharedGlobals(pbAppend, psOutlVersion);
  goManager = services().NewManager(*this);

  syncLog = std::make_unique<clsLogging>(*this);
  // The last argument is fixed at true here, whereas the FTP log gets appendLogFlag in the same
  // place, so pbAppend has no say over the sync log.
  syncLog->LogFile(logFolder, computerName + "_sync.log", "", true);
  // A registry file refused at the machine's start: what it held since its
  // backup is gone. The ID counters lead from the store's own counters.
  if (const std::string& refused = machine().registry().Refused(); !refused.empty())
    Log("SrvGlobals.Init: " + refused);

  {
    // The cipher object gets the flag as it stands and is then asked for the answer that replaces
    // it. The inner block ends the object's life before the settings are read.
    clsEncrypt encrypt(encryptSink(), ciphlet, gbOldEncryptionUsed);
    gbOldEncryptionUsed = encrypt.IsOldEncryptionUsed();
  }
  if (gbOldEncryptionUsed) Log("SrvGlobals.Init: OLD encryption is used");

  EngineSettings& s = settings;
  s.IncludeTopLevelFlds = IsSet(GetLong("IncludeTopLevelFlds"));
  s.UseTopLevelFolder = GetString("UseTopLevelFolder");
  if (!s.UseTopLevelFolder.empty())
    Log("SrvGlobals.Init: DEFAULT store to use has been set: " + s.UseTopLevelFolder);
  ReadAdminPsw();
  // Just the switch of the current mode is read; the other keeps the default it has in
  // EngineSettings.
  if (gbCSmode) {
    s.NoLANautoReconnect = IsSet(GetLong("NoLANautoReconnect"));
  } else {
    s.NoP2PautoReconnect = IsSet(GetLong("NoP2PautoReconnect"));
  }
  // With Nonzero a missing value turns these four prefixes on, and only a stored 0 turns them off.
  s.PrefixAppNew = Nonzero(GetLong("PrefixAppNew"));
  s.PrefixAppUpd = Nonzero(GetLong("PrefixAppUpd"));
  s.PrefixTaskNew = Nonzero(GetLong("PrefixTaskNew"));
  s.PrefixTaskUpd = Nonzero(GetLong("PrefixTaskUpd"));
  s.PrefixUseSetByMe = IsOne(GetLong("PrefixUseSetByMe"));
  s.SyncPrivAppsBussy = IsOne(GetLong("SyncPrivAppsBussy"));
  s.SyncAppReminders = IsOne(GetLong("SyncAppReminders"));
  // Changes to reminders depend on reminders being synced at all: with SyncAppReminders off this
  // is false whatever the registry holds.
  s.SyncAppRemChanges = s.SyncAppReminders && IsOne(GetLong("SyncAppRemChanges"));
  s.SyncTaskReminders = IsOne(GetLong("SyncTaskReminders"));
  s.NoTaskRemChanges = IsOne(GetLong("NoTaskRemChanges"));
  s.SyncCntReminders = IsOne(GetLong("SyncCntReminders"));
  s.SyncEmailReminders = IsOne(GetLong("SyncEmailReminders"));
  s.NrHoursCompExpires = Variant(OrDefault(GetLong("NrHoursCompExpires"), 24)).ToInt16();

  if (geConnectMode == 1 || geConnectMode == 2) {
    // The default depends on the mode. In mode 1, FTP only, no remote data timer runs that FTP
    // could follow, so a missing value gives 1, a timer of its own. In mode 2 it gives 0, fetching
    // along with the LAN check.
    s.FtpWhenToConnect = OrDefault(GetLong("FtpWhenToConnect"), geConnectMode == 1 ? 1 : 0);
    // The interval is read just for the timer choice. Missing gives 30 minutes; a stored 0 is kept
    // and logged below as no timer.
    if (s.FtpWhenToConnect == 1)
      s.FTPintervalMinutes = OrDefault(GetLong("FTPintervalMinutes"), 30);

    // The FTP log is made in connect modes 1 and 2 only, so ftpLog can be null and its users have
    // to allow for that.
    ftpLog = std::make_unique<clsLogging>(*this);
    ftpLog->LogFile(logFolder, computerName + "_FTP.log", kFtpLogFirstLine, appendLogFlag);
    ftpLog->PrintToDebugWindow(false);

    s.ShowFTPready = IsSet(GetLong("ShowFTPready"));
    s.NoFTPautoReconnect = IsSet(GetLong("NoFTPautoReconnect"));
    s.ZipFTPtransfer = IsSet(GetLong("ZipFTPtransfer"));
    s.DontShowFTPerrors = IsSet(GetLong("DontShowFTPerrors"));
    s.NoFtpOnShutdown = IsSet(GetLong("NoFtpOnShutdown"));

    // A stored value outside 0 to 3 is kept in the settings and simply logs nothing.
    switch (s.FtpWhenToConnect) {
      case 0:
        Log("SrvGlobals.Init: FTP data retrieval when Tovimer checks the LAN");
        break;
      case 1:
        Log(s.FTPintervalMinutes != 0
                ? "SrvGlobals.Init: FTP connect Timer set to firing every " +
                      std::to_string(s.FTPintervalMinutes) + " minutes"
                : "SrvGlobals.Init: FTP connect Timer NOT SET, number of minutes = 0");
        break;
      case 2:
        Log("SrvGlobals.Init: FTP data retrieval is set to manual");
        break;
      case 3:
        Log("SrvGlobals.Init: FTP data retrieval is set to NEVER");
        break;
      default:
        break;
    }
  }

  kxGetOSVersion(*this, winPlatform, osVersionName, winBuildText);

  s.CreateInDefFlds = IsSet(GetLong("CreateInDefFlds"));
  s.ShareCategories = IsSet(GetLong("ShareCategories"));
  s.ShareProcessDeletes = IsSet(GetLong("ShareProcessDeletes"));
  s.CheckOnStart = IsSet(GetLong("CheckOnStart"));

  // The older single switch for private items seeds the four that replaced it.
  bool sync_privates = true;
  // The old switch is deleted once read, so it seeds the new values a single time. Only a stored 1
  // means yes; with no old switch the seed stays true.
  if (const int32_t old = GetLong("SyncPrivates"); old != -1) {
    registry->DeleteValueNameDataPair(os::HKEY_CURRENT_USER, settingsKey, "SyncPrivates");
    sync_privates = old == 1;
  }
  // A value already stored wins over the seed, and a missing one is written back so that the next
  // start finds it. With an old SyncPrivates of 0 and only SyncPrivateTasks stored as 1, tasks
  // stay on while contacts, appointments and journal are stored as 0 and are off.
  auto private_items = [&](const std::string& name) {
    const int32_t v = GetLong(name);
    if (v != -1) return Nonzero(v);
    SetLong(name, sync_privates ? 1 : 0);
    return sync_privates;
  };
  s.SyncPrivateContacts = private_items("SyncPrivateContacts");
  s.SyncPrivateAppointments = private_items("SyncPrivateAppointments");
  s.SyncPrivateTasks = private_items("SyncPrivateTasks");
  s.SyncPrivateJournal = private_items("SyncPrivateJournal");

  // The old value has the opposite sense: red 0 becomes unread 1, any other red becomes unread 0.
  // This replaces a MarkMailUnread already stored, and it has to happen before that value is read
  // below.
  if (const int32_t red = GetLong("MarkMailRed"); red != -1) {
    SetLong("MarkMailUnread", red == 0 ? 1 : 0);
    registry->DeleteValueNameDataPair(os::HKEY_CURRENT_USER, settingsKey, "MarkMailRed");
  }
  s.MarkMailUnread = IsOne(GetLong("MarkMailUnread"));
  s.SyncMailUnreadFlag = IsOne(GetLong("SyncMailUnreadFlag"));
  s.MarkContactUnread = IsOne(GetLong("MarkContactUnread"));
  s.MarkAppointmentUnread = IsOne(GetLong("MarkAppointmentUnread"));
  s.MarkTaskUnread = IsOne(GetLong("MarkTaskUnread"));
  s.DelDupEmails = IsSet(GetLong("DelDupEmails"));
  s.SelMultipleFlds = IsSet(GetLong("SelMultipleFlds"));
  // Folder deletions are confirmed unless a 0 is stored, while the item confirmations that follow
  // are off until someone sets them.
  s.AskFldDelConfirmation = Nonzero(GetLong("AskFldDelConfirmation"));
  s.AskAppDelConfirmation = IsSet(GetLong("AskAppDelConfirmation"));
  s.AskCntDelConfirmation = IsSet(GetLong("AskCntDelConfirmation"));
  s.AskTaskDelConfirmation = IsSet(GetLong("AskTaskDelConfirmation"));
  s.AskNoteDelConfirmation = IsSet(GetLong("AskNoteDelConfirmation"));
  s.AskJournalDelConfirmation = IsSet(GetLong("AskJournalDelConfirmation"));
  s.AskMailDelConfirmation = IsSet(GetLong("AskMailDelConfirmation"));
  s.DelvsMove = IsSet(GetLong("DelvsMove"));
  // On when nothing is stored, unlike the suffix setting below, which needs a stored 1.
  s.UseTovimerCats = OneOrMissing(GetLong("UseTovimerCats"));
  s.UseSyncFldSuffix = IsOne(GetLong("UseSyncFldSuffix"));

  // Written at every start, so a different value stored during an earlier run does not last.
  SetLong("ShowMoveMsg", 1);

  // Missing gives 10. The peer-to-peer minimum below leaves 0 alone, because 0 means no timer: a
  // stored 3 becomes 5, a stored 0 stays 0. Only the setting in memory is raised; the registry
  // keeps its 3.
  s.SyncMinutes = OrDefault(GetLong("SyncMinutes"), 10);
  // Peer-to-peer checks its partners no more often than every 5 minutes.
  if (!gbCSmode && s.SyncMinutes >= 1 && s.SyncMinutes <= 4) s.SyncMinutes = 5;
  if (geConnectMode == 1) {
    Log("SrvGlobals.Init: RemoteData Timer NOT SET, running in FTP only mode");
  } else if (s.SyncMinutes == 0) {
    Log("SrvGlobals.Init: RemoteData Timer NOT SET, number of minutes = 0");
  } else {
    Log("SrvGlobals.Init: RemoteData Timer will be set to firing every " +
        std::to_string(s.SyncMinutes) + " minutes");
  }

  // Unlike OrDefault, this also stores the default, so after the first start the registry shows
  // the 100 in use. A stored 0 is kept.
  auto interval = [&](const std::string& name) {
    const int32_t v = GetLong(name);
    if (v != -1) return v;
    SetLong(name, 100);
    return int32_t{100};
  };
  s.CompareInterval = interval("CompareInterval");
  s.CreateCmpDataInterval = interval("CreateCmpDataInterval");
  s.CreateSyncDataInterval = interval("CreateSyncDataInterval");
  s.RemDataInterval = interval("RemDataInterval");
  s.DialogTimeOutMinutes = OrDefault(GetLong("DialogTimeOutMinutes"), 5);

  ReadAdminPsw();

  // Answers and marks left from an earlier compare must not decide anything in this run; a fresh
  // CompareAnswers asks every question again.
  compareAnswers = CompareAnswers{};
  compareErrorReported = false;
  compareDeletedFolder = 0;

  if (psOutlVersion.empty()) {
    Log("SrvGlobals.Init: psOutlVersion not passed!");
    return true;
  }
  // Processors are made only for the monitored kinds of items, so their pointers may be null.
  // Contacts bring the distribution list processor with them, and one appointment processor serves
  // both calendar and tasks. The protocol processor is made in any case once a version was passed.
  if (gbMonCnts) {
    goCntProc = services().NewContactProcessor(*this);
    goDLProc = services().NewDLprocessor(*this);
  }
  if (gbMonCal || gbMonTasks) goAppProc = services().NewAppProcessor(*this);
  if (gbMonNotes) goNoteProc = services().NewNoteProcessor(*this);
  if (gbMonJournal) goJournalProc = services().NewJournalProcessor(*this);
  if (gbMonMail) goMailProc = services().NewMailProcessor(*this);
  goProtProc = services().NewProtocolProc(*this);
  return true;
}

void SrvGlobals::StartSrv(const std::string& psProfile, const std::string& psOutlVersion,
                          bool pbAppend) {
  if (Init(psOutlVersion, pbAppend)) {
    const std::shared_ptr<clsManager> manager = goManager;  // a failed start releases goManager
    // A missing manager becomes an error for the caller here, before the pointer is used.
    if (!manager) Raise(91, "SrvGlobals.StartSrv");
    manager->Start(psProfile);
    return;
  }
  Log("SrvGlobals.StartSrv: initialization of globlals failed. Closing...");
  CleanUpGlobals();
}

// Drops what hangs on the groupware application and its stores. The MAPI session, the manager and
// the protocol processor stay, and so do the entry ID strings. With goOutl gone, a later
// CleanUpGlobals does not repeat this.
void SrvGlobals::CleanUpOutlookRefs() {
  Log("SrvGlobals.CleanUpOutlookRefs runs... ");
  goOutl.reset();
  outlook.reset();
  // The default folders are plain members, not pointers, so each is overwritten with an empty
  // folder to let go of the one it holds.
  for (ol::mapi::Folder* folder :
       {&goContactsFld, &goCalendarFld, &goTasksFld, &goInboxFld, &goDraftsFld, &goSentMailFld,
        &goNotesFld, &goOutboxFld, &goJournalFld})
    *folder = ol::mapi::Folder();
  gcolDelItmsWrappers.reset();
  goConvert.reset();
  goCompareRun.reset();
  goRemDataProc.reset();
  goCreateCmpData.reset();
  goCreateSyncData.reset();
  goCntProc.reset();
  gcolAddedItems.reset();
  goDLProc.reset();
  gcolMonCntFlds.reset();
  goAppProc.reset();
  goNoteProc.reset();
  goMailProc.reset();
  goJournalProc.reset();
  gofldmon.reset();
}

void SrvGlobals::CleanUpGlobals() {
  // Set before the manager is tested, so the flag is raised even when there is nothing to release.
  gbCleaningUp = true;
  // The manager doubles as the run-once mark: it is released further down, and a later call ends
  // here.
  if (!goManager) return;
  // Up to the release of the run's objects a failing step is reported and
  // the next one runs; after it failures are passed over.
  auto reported = [this](auto&& body) {
    try {
      // The body runs inside the try, so a failure goes to the error handler, or is dropped when
      // there is none, and control returns to the next step either way.
      body();
    } catch (...) {
      if (!errHandler) return;
      std::string none;
      errHandler->HandleError("SrvGlobals:CleanUpGlobals", none, 0);
    }
  };
  auto ignored = [](auto&& body) {
    try {
      body();
    } catch (...) {
    }
  };
  reported([&] { Log("SrvGlobals.CleanUpGlobals runs... "); });
  // The conflict windows left open hold items of the stores.
  reported([&] { frmCntShowBoth::UnloadAll(*this); });
  reported([&] { machine().Service<DiffBodyWindows>().Release(*this); });
  reported([&] {
    if (goOutl) CleanUpOutlookRefs();
  });
  // Timers stop before the manager and the computers go, so that none fires into a half-released
  // run.
  reported([&] { timers().KillAllTimers(); });
  // Peer-to-peer: the connections this run opened to the partners go, one
  // at a time, whatever each answers.
  ignored([&] {
    if (gbCSmode) return;
    dwNetwork network(machine().network());
    // This needs the computer list, which the next step empties. The inner wrapper keeps one
    // partner's failure from ending the loop, and the last argument asks for the disconnect even
    // if files are still open there.
    for (const std::shared_ptr<clsComputer>& computer : gaComputers) {
      if (!computer) continue;
      ignored([&] { network.WNetCancelConnection2(computer->UncName(), 0, true); });
    }
  });
  // The empty form of this list is one null slot, not zero entries, which is why loops over it
  // test each pointer.
  reported([&] { gaComputers.assign(1, nullptr); });
  reported([&] { goManager.reset(); });
  reported([&] { goComputers.reset(); });
  reported([&] { goRDOSession.reset(); });
  reported([&] { goProtProc.reset(); });

  ignored([&] { syncLog.reset(); });
  ignored([&] { ftpLog.reset(); });
  ignored([&] { goMsg = nullptr; });
  // The utilities clean up while their object still exists; the next step then releases it, even
  // if the clean-up failed.
  ignored([&] {
    if (goredUtil) goredUtil->utils.Cleanup();
  });
  ignored([&] { goredUtil.reset(); });
  // The plain pointer is cleared before its owner lets the object go, so it never points at a
  // destroyed one. The language and error handler pairs below follow the same order.
  ignored([&] {
    registry = nullptr;
    registryObject.reset();
  });
  ignored([&] {
    lang = nullptr;
    langObject.reset();
  });
  ignored([&] {
    errHandler = nullptr;
    errHandlerObject.reset();
  });
  gbTimersStopped = true;
  // The process would exit now.
  if (componentId != 0) machine().processes().EndComponent(componentId);
}

int32_t SrvGlobals::MsgBox(const std::string& prompt, int32_t buttons) {
  return machine().Service<forms::Ui>().MsgBox(prompt, buttons, appTitle);
}

void SrvGlobals::ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                                  const std::string& link) {
  ShowMsgBoxWithLink(text, link_caption, link, "", false);
}

// Gives an empty text instead of failing once the registry object has been released.
std::string SrvGlobals::CSsrvPath() const {
  return registry ? registry->GetStringValue(kSrvHkcu, settingsKey, "CSsrvPath", false) : "";
}

bool SrvGlobals::RDOSessionLogin() {
  // The error handler's new logon: the old session goes first.
  goRDOSession.reset();
  // The local reference keeps the monitor alive if the logon itself leads to a release of
  // gofldmon. When there is no monitor the old session is already gone, so false also means that
  // no session is left from before.
  const std::shared_ptr<clsFolderMonitor> monitor = gofldmon;
  if (!monitor) {
    Log("SrvGlobals.RDOSessionLogin: the folder monitor is not available");
    return false;
  }
  try {
    return monitor->RDOSessionLogin(gsLogonProfile);
  } catch (const Error& e) {
    // The error handler asked for this logon: a failure is its answer.
    Log("SrvGlobals.RDOSessionLogin: error# " + std::to_string(e.Number()) + " " + e.Description());
    return false;
  }
}

void SrvGlobals::ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) {
  forms::Ui& ui = machine().Service<forms::Ui>();
  os::MessageLoop& loop = machine().loop();
  int32_t hwnd = 0;
  try {
    // Getting the handle is the one step the others cannot do without. If it fails the method
    // logs, unloads and returns normally, so the caller gets no exception telling it that the
    // window never appeared.
    hwnd = form.hWnd();
  } catch (const Error& e) {
    Log("SrvGlobals.ShowToviWindow: form not shown. Error#(NS) " + std::to_string(e.Number()) +
        " " + e.Description());
    // Half loaded, it would never be closed by anyone: a caller polling it
    // would wait for good.
    try {
      if (form.IsLoaded()) form.Unload();
    } catch (const Error&) {
      // Not shown either way.
    }
    return;
  }
  // Only Error is passed over; an exception of another type still leaves the method.
  auto step = [](auto&& body) {
    try {
      body();
    } catch (const Error&) {
      // Each step goes on without the one before.
    }
  };
  step([&] { ui.ShowWindow(hwnd, forms::SW_SHOWNORMAL); });
  step([&] {
    // Half of the free space goes on each side, with halves rounded away from zero: a screen width
    // of 1920 and a form width of 800 give 560, a screen of 1921 gives 560.5 and so 561. A form
    // larger than the screen gets a negative position.
    form.Move(static_cast<int32_t>(std::lround((ui.screen().Width - form.Width()) / 2.0)),
              static_cast<int32_t>(std::lround((ui.screen().Height - form.Height()) / 2.0)));
  });
  step([&] {
    // The zeros are placeholders: the no-size and no-move flags keep the position set just before.
    ui.SetWindowPos(hwnd, forms::HWND_TOPMOST, 0, 0, 0, 0,
                    forms::SWP_NOSIZE | forms::SWP_NOMOVE | forms::SWP_SHOWWINDOW);
  });
  step([&] { Log("SrvGlobals.ShowToviWindow: " + form.Caption()); });
  if (on_top == WindowOnTop::kBriefly) {
    step([&] {
      // Pending events are handled first so that the window can draw itself, then it is held in
      // front for half a second. The caller is blocked for that time.
      loop.DoEvents();
      loop.Sleep(500);
      ui.SetWindowPos(hwnd, forms::HWND_NOTOPMOST, 0, 0, 0, 0,
                      forms::SWP_NOSIZE | forms::SWP_NOMOVE);
    });
  }
  if (wait == WindowWait::kUntilClosed) {
    step([&] {
      // Until the window has unloaded: a window that only hides itself is
      // still open.
      while (form.IsLoaded()) {
        // Other events are handled during this wait, so shared state may have changed when the
        // method returns. The second test saves a last sleep of 250 ms once the window has closed.
        loop.DoEvents();
        if (!form.IsLoaded()) break;
        loop.Sleep(250);
      }
    });
  }
}

std::shared_ptr<frmMessage> SrvGlobals::ShowBusyMsgBox(const std::string& psMsg) {
  auto window = std::make_shared<frmMessage>(*this);
  window->Message = psMsg;
  window->MsgStyle = 3;
  machine().Service<forms::Ui>().Beep();
  // A window that could not be shown is only logged there, so the pointer returned is never null
  // but does not prove that anything is on the screen.
  ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
  return window;
}

void SrvGlobals::ShowMsgBoxWithLink(const std::string& psMsg, const std::string& psCaption,
                                    const std::string& psLink, const std::string& psSwitch,
                                    bool pbDuringThisSession) {
  clsMsg msg(*this);
  PrepareMsg(msg, psMsg, psSwitch, pbDuringThisSession);
  msg.SetHyperLink(psCaption, psLink);
  msg.ShowMsg(false);
}

void SrvGlobals::ShowMsgBoxNoFocus(const std::string& psMsg, const std::string& psSwitch,
                                   bool pbDuringThisSession) {
  clsMsg msg(*this);
  PrepareMsg(msg, psMsg, psSwitch, pbDuringThisSession);
  msg.ShowMsgNoFocus();
}

int32_t SrvGlobals::ShowOptionsMsgBox(const std::string& psMsg, const std::string& psOption1,
                                      const std::string& psOption2, const std::string& psOption3,
                                      const std::string& psSwitch, bool pbDuringThisSession,
                                      int32_t plTimedOut) {
  clsMsg msg(*this);
  PrepareMsg(msg, psMsg, psSwitch, pbDuringThisSession);
  msg.Option1 = psOption1;
  msg.Option2 = psOption2;
  // A third option of one character or none is left out, so a single blank passed as a filler adds
  // no choice.
  if (os::text::Len16(psOption3) > 1) msg.Option3 = psOption3;
  const int32_t answer = msg.ShowOptionsMsg(false);
  // The time-out is asked for after the dialog has run, and the caller's value then replaces
  // whatever the dialog answered.
  return msg.TimedOut() ? plTimedOut : answer;
}

// A failure is not taken as "not supported": it is logged and thrown on with the same number, and
// a missing session counts as error 91.
bool SrvGlobals::IsSupportedFld(const ol::mapi::Folder& folder) {
  constexpr int32_t kDeletedItems = 3;
  try {
    if (!goRDOSession) Raise(91, "SrvGlobals.IsSupportedFld");
    // The comparison is by name alone, so a folder of the same name in another place or store is
    // refused as well.
    if (folder.Name() == goRDOSession->GetDefaultFolder(kDeletedItems).Name()) return false;
    if (folder.EntryID() == gsOutboxEntryID) return false;
    return folder.FolderKind() == 1;
  } catch (const Error& e) {
    Log("SrvGlobals.IsSupportedFld: error# (NS): " + std::to_string(e.Number()) + " " +
        e.Description());
    throw Error(e.Number(), "SrvGlobals.IsSupportedFld", e.Description());
  }
}

bool SrvGlobals::IsPswAdminOk(const std::string& psExplain) {
  if (!settings.AdminPswSet) return true;
  std::shared_ptr<OptionPasswordWindow> window = services().NewPswWindow(*this);
  // Without a window no password can be checked, so this raises an error instead of giving an
  // answer.
  if (!window) Raise(err::kCannotCreateObject, "frmPsw");
  window->IsInitialPsw(false);
  window->FormCaption(lang->GetStr(694));
  window->Explain(!psExplain.empty() ? psExplain : lang->GetStr(691));
  machine().Service<forms::Ui>().Beep();
  // Returns only after the window has unloaded. The shared pointer keeps the window object alive,
  // so its verdict can still be read below.
  ShowToviWindow(window->Window(), WindowWait::kUntilClosed, WindowOnTop::kBriefly);
  if (window->IsPswOk()) return true;
  ShowMsgBox(lang->GetStr(696));
  return false;
}

// A known name is set here first and then passed on. An unknown name changes nothing on this side
// but is still sent to the add-in.
void SrvGlobals::SetGlobal(const std::string& psName, const Variant& pvValue) {
  bool* flag = nullptr;
  if (psName == "gbNoComps")
    flag = &gbNoComps;
  else if (psName == "gbEXLOG")
    flag = &gbEXLOG;
  else if (psName == "gbNoTLFldsIncluded")
    flag = &gbNoTLFldsIncluded;
  else if (psName == "gbFldPrepEnabled")
    flag = &gbFldPrepEnabled;
  else if (psName == "gbCSmode")
    flag = &gbCSmode;
  else if (psName == "gbMonCnts")
    flag = &gbMonCnts;
  else if (psName == "gbMonMail")
    flag = &gbMonMail;
  else if (psName == "gbMonTasks")
    flag = &gbMonTasks;
  else if (psName == "gbMonCal")
    flag = &gbMonCal;
  else if (psName == "gbMonNotes")
    flag = &gbMonNotes;
  else if (psName == "gbMonJournal")
    flag = &gbMonJournal;
  if (flag)
    *flag = pvValue.ToBool();
  else if (psName == "geConnectMode")
    geConnectMode = pvValue.ToInt32();
  // Sent without waiting for a result. When goInt is null, SendMsgToAddin answers by closing the
  // run down, so setting a flag can end in CleanUpGlobals.
  SendMsgToAddin(false, "SetGlobal", Variant(psName), pvValue, Variant(""), Variant(""));
}

// Remote data processing and FTP transfers have busy flags too, but these do not silence the
// detail lines.
bool SrvGlobals::IsDetailLogging() const {
  if (gbEXLOG) return true;
  return !gbCheckAllFlds && !gbCreatingSyncData && !gbProcessingCmpData &&
         !gbProcessingAddedItems && !gbCreatingCmpData;
}

Variant SrvGlobals::SendMsgToAddin(bool pbSynchronous, const std::string& psCall,
                                   const Variant& pvParam1, const Variant& pvParam2,
                                   const Variant& pvParam3, const Variant& pvParam4) {
  try {
    // Without the interface the engine cannot work with its add-in, so the run is closed down and
    // the caller gets an empty Variant, not an exception. After the call a caller must expect the
    // shared objects to be gone.
    if (!goInt) {
      Log("SrvGlobals.SendMsgToAddin: interface to AddIn (goInt) is nothing. Closing...");
      CleanUpGlobals();
      return {};
    }
    const std::shared_ptr<clsInt> engine = goInt;  // the add-in's handler may release goInt
    Variant result =
        engine->SendToAddIn(pbSynchronous, psCall, pvParam1, pvParam2, pvParam3, pvParam4);
    // An asynchronous call has no answer to give, so whatever came back is replaced by an empty
    // Variant.
    return pbSynchronous ? result : Variant();
  } catch (const Error& e) {
    Log("SrvGlobals.SendMsgToAddin: error# (NS): " + std::to_string(e.Number()) + " " +
        e.Description());
    // The number is kept so that callers can still tell errors apart; only the source changes to
    // this method.
    throw Error(e.Number(), "SrvGlobals.SendMsgToAddin", e.Description());
  }
}

bool SrvGlobals::DispatchAddinCommand(const std::string& name, const Variant& p1, const Variant& p2,
                                      const Variant& p3, const Variant& p4) {
  const std::shared_ptr<clsInt> engine = goInt;  // a command may release goInt
  // False says only that there was nobody to take the command. How the command itself went is not
  // reported, and its exceptions pass to the caller.
  if (!engine) return false;
  engine->ExecAddinCommand(name, false, p1, p2, p3, p4);
  return true;
}

bool SrvGlobals::DispatchManagerTimer(const std::string& name, const Variant& p1,
                                      const Variant& p2) {
  const std::shared_ptr<clsManager> manager = goManager;  // the handler may release goManager
  // A timer event that arrives after the manager's release ends here quietly with false.
  if (!manager) return false;
  manager->TimerFired(name, p1, p2);
  return true;
}

void SrvGlobals::ApplyLocalMode() {
  const std::shared_ptr<clsProtocolProc> protocol = goProtProc;
  // Unlike the dispatch methods above, this raises an error when its object is missing, so the
  // caller cannot take the mode as applied.
  if (!protocol) Raise(91, "SrvGlobals.ApplyLocalMode");
  protocol->ApplyLocalMode();
}

}  // namespace tov
