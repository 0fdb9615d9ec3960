/*
 * Fills the run-wide state from the registry, the host and the machine, and puts small services on
 * top of it: job gates, message boxes and timers. InitSharedGlobals works in a fixed order:
 * settings key, registry, computer name, connection mode, main log, language, error handler,
 * remaining settings. Later parts lean on earlier ones, since GetLong and GetString read under
 * settingsKey through registry, and the log's file name contains the computer name. Failures
 * before the language object end the start with error 970, while the numbered steps at the end log
 * theirs and go on. InitSharedGlobals clears gbInitReady, which keeps the job gates closed.
 */
#include "engine/control/SharedGlobals.h"

#include "platform/ol/ObjectModel.h"

#include "engine/control/OutlookConnection.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

// The base answer for a host without a category list: it leaves by raising 91, so there is no
// value to return.
ol::Categories OutlookSide::MasterCategories() const {
  Raise(91, "OutlookSide.MasterCategories", "Object variable or With block variable not set");
}

namespace {

// HKEY_CURRENT_USER as a signed 32-bit number. The value is above the int32_t maximum, hence the
// explicit cast, and it becomes -2147483647.
constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);

const char* BoolText(bool b) { return b ? "True" : "False"; }

}  // namespace

// timers_ gets a reference to an object that is still being built, so the pure virtual dispatch
// functions must not be called through it until construction has ended.
SharedGlobals::SharedGlobals(os::Machine& machine, const std::string& component)
    : FoundationContext(machine),
      loop_client_(machine.loop(), component),
      timers_(*this),
      file_numbers_(machine.files()) {
  keepPreviousLog = false;  // set only by the start-up
  // The engine's store writes of one tick reach the disk together.
  loop_client_.GroupTurns();
}

SharedGlobals::~SharedGlobals() = default;

// blocking can only close the gate, never open it. After a start without a ConnectMode setting
// gbNoComps is true, and all three gates stay closed.
bool SharedGlobals::CanGetRemoteData(bool blocking) const {
  return !blocking && !gbNoComps && gbInitReady && !gbNoTLFldsIncluded;
}

// gbLocalModeLAN matters only in mode 0 (LAN); modes 1, 2 and 3 pass this last condition whatever
// its value.
bool SharedGlobals::CanPrepareFldSync(bool blocking) const {
  return !blocking && gbFldPrepEnabled && !gbNoComps && gbInitReady && !gbNoTLFldsIncluded &&
         (geConnectMode != 0 || !gbLocalModeLAN);
}

// Only the modes with an FTP side pass: 1 (FTP) and 2 (LAN and FTP). Modes 0, 3 and the "not set"
// value 9 are refused.
bool SharedGlobals::CanTransferFTPData(bool blocking) const {
  return !blocking && !gbNoComps && gbInitReady && !gbNoTLFldsIncluded &&
         (geConnectMode == 1 || geConnectMode == 2);
}

// The marker must stand at the very end and in this exact case: "Inbox (SY)" gives "Inbox", but
// "Inbox (SY) " with a trailing blank comes back unchanged. Trimming happens only when a marker
// was removed, and only one marker is taken off.
std::string RemoveSyncSuffix(const std::string& folderName) {
  // The length is compared first because the subtraction is unsigned and would wrap for a name
  // shorter than the marker.
  auto ends = [&](std::string_view marker) {
    return folderName.size() >= marker.size() &&
           std::string_view(folderName).substr(folderName.size() - marker.size()) == marker;
  };
  if (ends("(SY)")) return Trim(folderName.substr(0, folderName.size() - 4));
  if (ends("(SY-RO)")) return Trim(folderName.substr(0, folderName.size() - 7));
  return folderName;
}

// Mode 2 is "BOTH" here but "LAN & FTP" in connectModeName, so the two texts cannot stand in for
// each other.
std::string GetConnectModeName(int32_t mode) {
  switch (mode) {
    case 0:
      return "LAN";
    case 1:
      return "FTP";
    case 2:
      return "BOTH";
    case 3:
      return "P2P";
    default:
      return {};
  }
}

// Without a switch name pbDuringThisSession has no effect, as there is no stored choice for it to
// limit.
void SharedGlobals::PrepareMsg(clsMsg& msg, const std::string& psMsg, const std::string& psSwitch,
                               bool pbDuringThisSession) {
  msg.Message = psMsg;
  if (psSwitch.empty()) return;
  msg.DontShowAgainVar(psSwitch);
  msg.DuringThisSession = pbDuringThisSession;
}

void SharedGlobals::ShowMsgBox(const std::string& psMsg, const std::string& psSwitch,
                               bool pbDuringThisSession) {
  clsMsg msg(*this);
  PrepareMsg(msg, psMsg, psSwitch, pbDuringThisSession);
  msg.ShowMsg(false);
}

// TimedOut is asked after the dialog has returned; when it says yes, the dialog's own answer is
// dropped in favour of plTimedOut.
int32_t SharedGlobals::ShowYesNoMsgBox(const std::string& psMsg, const std::string& psSwitch,
                                       bool pbDuringThisSession, int32_t plTimedOut) {
  clsMsg msg(*this);
  PrepareMsg(msg, psMsg, psSwitch, pbDuringThisSession);
  const int32_t answer = msg.ShowYesNoMsg();
  return msg.TimedOut() ? plTimedOut : answer;
}

// An override may return null or raise an Error; InitSharedGlobals ends the start in the same way
// for both.
std::unique_ptr<clsAddinLang> SharedGlobals::CreateLanguageObject() {
  return std::make_unique<clsAddinLang>();
}

// Called inside a numbered step of the start, so an Error raised here is logged and goredUtil
// stays null.
std::shared_ptr<MapiUtilsObject> SharedGlobals::CreateMapiUtils() {
  return std::make_shared<MapiUtilsObject>(machine());
}

void SharedGlobals::StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1,
                               const Variant& p2, const Variant& p3, const Variant& p4) {
  timers_.StartTimer(name, interval_ms, p1, p2, p3, p4, false);
}

void SharedGlobals::KillTimerForProc(const std::string& name) { timers_.KillTimerForProc(name); }

// A value that is not set reads as -1, and the callers use that to tell "not set" from 0. Both
// readers need settingsKey and registry to be in place.
int32_t SharedGlobals::GetLong(const std::string& name) {
  return registry->GetLongValue(kHkcu, settingsKey, name, true);
}

std::string SharedGlobals::GetString(const std::string& name) {
  return registry->GetStringValue(kHkcu, settingsKey, name, false);
}

// outlook, isAddin and gbWizardOnly are read but not set here, so they need their final values
// before the call.
void SharedGlobals::InitSharedGlobals(bool appendLog, const std::string& outlookVersionText) {
  // Lines written before mainLog exists are dropped silently.
  auto log = [this](const std::string& line) {
    if (mainLog) mainLog->WriteToLog(line);
  };

  // Steps up to the language id: any failure ends the start.
  try {
    gbInitReady = false;
    gbCleaningUp = false;
    settingsKey = "Software\\Tovimer";
    if (outlook) {
      // The first marker folder decides: "Inbox", "ToviDevelop" selects the develop key, while
      // "ToviTesting", "ToviDevelop" keeps the normal one. The comparison is case-sensitive.
      for (const auto& name : outlook->TopLevelFolderNames()) {
        if (name == "ToviTesting") break;
        if (name == "ToviDevelop") {
          settingsKey = "Software\\Tovimer develop";
          break;
        }
      }
    }
    oldMakerKey = "Software\\Quenby";
    registryObject = std::make_unique<apiRegistry>(machine().registry());
    registry = registryObject.get();
    // The registry object exists before the main log, so the callback tests mainLog on each call
    // instead of once here.
    registry->DamageLog([this](const std::string& line) {
      if (mainLog) mainLog->WriteToLog(line);
    });

    std::string alt;
    try {
      // This first read also shows whether the settings key exists. On error 2 a "created" value
      // is written, which makes the key; other error numbers are ignored. Either way alt stays
      // empty and the machine's own name is used.
      alt = GetString("AltCompName");
    } catch (const Error& e) {
      if (e.Number() == 2) {
        try {
          registry->SetStringValue(kHkcu, settingsKey, "created",
                                   os::date::FormatFixed(machine().clock().Now()));
        } catch (const Error&) {
          // The key stays missing; every later read says so.
        }
      }
    }
    computerName = os::text::Upper(!alt.empty() ? alt : kxGetThisComputerName(*this));

    kxGetOSVersion(*this, winPlatform, osVersionName, winBuildText);

    if (outlook) {
      // Two characters are enough: "9.0" gives "9.", with the dot because its major number has one
      // digit, and "16.0.4266" gives "16". An unlisted version such as "13.0" leaves outlookYear
      // unchanged.
      const std::string v = outlook->Version().substr(0, 2);
      if (v == "9.")
        outlookYear = 2000;
      else if (v == "10")
        outlookYear = 2002;
      else if (v == "11")
        outlookYear = 2003;
      else if (v == "12")
        outlookYear = 2007;
      else if (v == "14")
        outlookYear = 2010;
      else if (v == "15" || v == "16" || v == "17")
        outlookYear = 2013;
    }

    // Indexed by the mode, so the order must follow the numbers 0 to 3.
    static const char* const kModeNames[] = {"LAN", "FTP", "LAN & FTP", "P2P"};
    const int32_t mode = GetLong("ConnectMode");
    // Not set: 9 lies outside the real modes, and gbNoComps closes the job gates. Any other value
    // outside 0 to 3 changes neither the mode nor its name.
    if (mode == -1) {
      geConnectMode = 9;
      gbNoComps = true;
    } else if (mode >= 0 && mode <= 3) {
      geConnectMode = mode;
      connectModeName = kModeNames[mode];
    }

    if (GetLong("AppendLog") == 1) {
      appendLogFlag = true;
    } else {
      // Read only when the setting does not ask to append. A missing value counts as yes.
      const int32_t previous = GetLong("PreviousLog");
      if (previous == 1 || previous == -1) keepPreviousLog = true;
    }
    const int32_t max_size = GetLong("LogMaxSize");
    // Not set means 1. A number beyond 16 bits, such as 40000, raises error 6 in ToInt16 and so
    // ends the start with 970.
    logMaxSize = max_size == -1 ? int16_t{1} : Variant(max_size).ToInt16();

    mainLogObject = std::make_unique<clsLogging>(*this);
    mainLog = mainLogObject.get();

    std::string folder = GetString("pathToLogFiles");
    if (folder.empty()) folder = kxGetCommonAppDataDir(*this);
    // "Tovimer" is added to a configured folder too: "C:\MyLogs" becomes "C:\MyLogs\Tovimer". The
    // program folder serves only when both sources are empty.
    logFolder = !folder.empty() ? folder + "\\Tovimer"
                                : machine().system().ProgramFolder().string() + "\\LOG";

    bool append = appendLog || appendLogFlag;
    isEngine = !isAddin;
    std::string first;
    if (isAddin) {
      first = "--- Tovimer Add-in Logfile " + std::string(49, '-');
    } else if (gbWizardOnly) {
      // A wizard run continues the server's log, whatever the caller and the setting say.
      append = true;
      first =
          "--- Tovimer server - connection Wizard started from commandline " + std::string(44, '-');
    } else {
      first = "--- Tovimer server Logfile " + std::string(81, '-');
    }
    // In the add-in the flag keeps its earlier value. The setting counts only in modes 0 and 2,
    // which have a LAN side.
    if (!isAddin)
      logCopyOnServer =
          (geConnectMode == 0 || geConnectMode == 2) && GetLong("LogCopyOnServer") == 1;

    // Add-in and server share the folder, so their file names differ to keep the two logs apart.
    mainLog->LogFile(logFolder, computerName + (isAddin ? "_zoraddin.log" : "_Tovimer.log"), first,
                     append);
    if (isAddin) {
      log("SharedGlobals.Init Tovimer addin connected on " + computerName);
    } else {
      if (append) mainLog->WriteEmptyLine();
      log("SharedGlobals.Init ToviSrv " + std::to_string(kVersionMajor) + "." +
          std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) + " started on " +
          computerName + " on Windows " + osVersionName + " " + winBuildText + " for Outlook " +
          outlookVersionText);
      if (gbCSmode) log("SharedGlobals.Init: Connection mode = " + connectModeName);
    }

    tempDir = kxGetTempDir(*this);
    // -1 or 0: the host's user-interface language, or the system's without
    // a host (or when the host cannot tell).
    const int32_t locale_id = GetLong("UseLocaleID");
    if (locale_id == -1 || locale_id == 0) {
      const int32_t host = outlook ? outlook->UiLanguageId() : 0;
      languageId = host != 0 ? host : machine().system().GetSystemDefaultLangID();
    } else {
      languageId = locale_id;
    }
  } catch (const Error& e) {
    // Callers get the one number 970; the original number survives only in the text. Exceptions of
    // other types pass through.
    throw Error(
        970, "SharedGlobals",
        "error " + std::to_string(e.Number()) + " is raised in the beginning of SharedGlobals");
  }

  // The language object and the error handler: failures pass step by step,
  // except a language library that cannot be used.
  std::unique_ptr<clsAddinLang> language;
  try {
    language = CreateLanguageObject();
  } catch (const Error&) {
  }
  if (!language) {
    const std::string text = "Tovimer languages could not be intialized, quitting!";
    // Logged before the message box opens, so the reason is on record while the box still waits
    // for an answer.
    log(text);
    MsgBox(text, vbCritical | vbOKOnly);
    throw Error(970, "SharedGlobals", text);
  }
  langObject = std::move(language);
  // lang does not own the object and is valid only as long as langObject holds it.
  lang = langObject.get();
  try {
    languageCode = lang->InitLang(languageId);
    log("InitSharedGlobals: language = " + languageCode);
    // Without a host outlookYear is 0, so the second text is logged.
    log(outlookYear > 2012 ? "InitSharedGlobals: this tovimer version is for outlook 2013"
                           : "InitSharedGlobals: this tovimer version is for outlook 2007/2010");
  } catch (const Error&) {
  }
  try {
    appTitle = lang->GetStr(50);
  } catch (const Error&) {
  }
  // An error handler that is already there is kept with its title; the new one needs appTitle,
  // hence its place after the language object.
  if (!errHandler) {
    errHandlerObject = std::make_unique<clsErrHandler>(*this);
    errHandler = errHandlerObject.get();
    errHandler->AppTitle(appTitle);
  }
  errHandler->UseLanguages(true);

  // The remaining settings: a failing step is logged and the next one runs.
  int16_t progress = 7;
  // An Error skips the rest of that step's body, so fields not yet reached keep their earlier
  // values. The step number appears in the log as "line#".
  auto step = [&](int16_t at, auto&& body) {
    progress = at;
    try {
      body();
    } catch (const Error& e) {
      log("SharedGlobals.Init error# (NS) " + std::to_string(e.Number()) + " " + e.Description() +
          " line# " + std::to_string(progress));
    }
  };
  step(7, [&] { goredUtil = CreateMapiUtils(); });
  if (!goredUtil) log("SharedGlobals.Init: goredUtil could NOT be created");
  step(8, [&] {
    const int32_t v = GetLong("ExtendedLogging");
    // Both -1 (not set) and 0 mean off. Writing 0 back leaves the value present in the registry
    // for the next start.
    gbEXLOG = v != -1 && v != 0;
    if (!gbEXLOG) registry->SetLongValue(kHkcu, settingsKey, "ExtendedLogging", 0);
    log(std::string("SharedGlobals.Init: extended logging enabled = ") + BoolText(gbEXLOG));
  });
  step(9, [&] {
    compIDthis = GetString("CompIDthis");
    remCompIDthis = GetString("RemCompIDthis");
    techSupportURL = GetString("TechSupportURL");
    // Only an explicit 0 switches this off; a missing value reads as -1 and leaves it on.
    gbFldPrepEnabled = GetLong("EnableFolderSyncPrep") != 0;
  });
  step(10, [&] {
    std::string folder = machine().system().ProgramFolder().string();
    // The tails below use backslashes, so a path with forward slashes has to be converted before
    // it can match.
    folder = Replace(folder, "/", "\\");
    auto ends = [&](const std::string& tail) {
      return folder.size() >= tail.size() &&
             os::text::Fold(folder.substr(folder.size() - tail.size())) == os::text::Fold(tail);
    };
    devFlag = ends("\\Split\\Addin") || ends("\\Split\\ToviSrv");
    sharedTrue = Variant(true);
  });
  step(11, [&] {
    const int32_t cs = GetLong("CSMode");
    // A missing value and any number other than 1 both give P2P mode and differ only in the log
    // line. CloudMode is read only when CSMode is 1.
    if (cs == -1) {
      gbCSmode = false;
      log("SharedGlobals.Init: connectmode has not been set, running in P2P mode");
    } else if (cs == 1) {
      gbCSmode = true;
      const int32_t cloud = GetLong("CloudMode");
      if (cloud != -1 && cloud != 0) cloudMode = true;
      log(cloudMode ? "SharedGlobals.Init: Tovimer running in CS mode, connect mode = cloud"
                    : "SharedGlobals.Init: Tovimer running in CS mode, connect mode = " +
                          connectModeName);
    } else {
      gbCSmode = false;
      log("SharedGlobals.Init: Tovimer running in P2P mode");
    }
  });
  step(11, [&] {
    // On for a missing value or 1, off for everything else, including 2.
    auto on = [&](const char* name) {
      const int32_t v = GetLong(name);
      return v == -1 || v == 1;
    };
    gbMonCnts = on("MonitorContacts");
    gbMonCal = on("MonitorCalendar");
    gbMonTasks = on("MonitorTasks");
    gbMonNotes = on("MonitorNotes");
    // The journal needs an explicit 1, so unlike the other item types it is off by default.
    gbMonJournal = GetLong("MonitorJournal") == 1;
    gbMonMail = on("MonitorEmail");
  });
  step(12, [&] {
    log(std::string("SharedGlobals.Init: MonCnts: ") + BoolText(gbMonCnts) +
        " MonCal: " + BoolText(gbMonCal) + " MonTasks: " + BoolText(gbMonTasks) +
        "  MonNotes: " + BoolText(gbMonNotes) + " MonMail: " + BoolText(gbMonMail) +
        " MonJournal: " + BoolText(gbMonJournal));
  });
}

}  // namespace tov
