/*
 * Keeps the add-in's state for one machine and takes it from connection to shutdown.
 * ConnectOnConnection stores the host objects, builds the shared globals and the manager through
 * InitializeGlobals, and starts the manager; with no explorer window it only launches a watcher
 * process. While the add-in runs, AcceptGlobal mirrors settings into its flags. CleanUpGlobals
 * goes the other way: it tests for open windows, tells the engine to finish, waits for its answer,
 * and then releases the objects in a fixed order with the log last.
 */
#include "addin/AddinGlobals.h"

#include <map>

#include "addin/ProcessWatch.h"
#include "addin/clsAImanager.h"
#include "addin/clsExplorer.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsMenuWrap.h"
#include "addin/clsSrvInterface.h"
#include "engine/control/OutlookConnection.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/ol/OutlookUi.h"

namespace tov::addin {
namespace {

// The registry handle is above the int32_t maximum, so it is written unsigned and cast; the stored
// value is negative.
constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);
// Three minutes, used twice in CleanUpGlobals: for the "ShuttingDown" timer and for the loop's own
// clock check.
constexpr int32_t kShutdownWaitMs = 180000;

// The map holds weak pointers, so it does not keep a state alive. It is allocated once and not
// deleted, so no static destructor can end it while a late caller still looks something up.
std::map<os::Machine*, std::weak_ptr<AddinGlobals>>& States() {
  static auto* states = new std::map<os::Machine*, std::weak_ptr<AddinGlobals>>();
  return *states;
}

// Empty, Null and object values become an empty string here, so ToString is not called on them.
std::string Text(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return {};
  return v.ToString();
}

// The values arrive as text: "True"/"False" and "-1"/"0" alike.
bool AsBool(const Variant& v) {
  if (v.type() == Variant::Type::Bool) return v.ToBool();
  const std::string t = Text(v);
  if (t == "True" || t == "-1") return true;
  // Because of Text, an Empty, Null or object value ends here as false. The comparisons are
  // case-sensitive: "true" or "1" falls through to the Variant's own conversion.
  if (t == "False" || t == "0" || t.empty()) return false;
  return v.ToBool();
}

}  // namespace

AddinGlobals::AddinGlobals(os::Machine& machine) : SharedGlobals(machine, "TovimerPro") {
  isAddin = true;
}

AddinGlobals::~AddinGlobals() {
  // What a clean-up did not release goes before the shared parts.
  goExplWrap.reset();
  goMenuWrap.reset();
  goFldCurrent.reset();
  goRibbon.reset();
  // Left alone, the members would end in reverse order of declaration, goSrvInterface before
  // goAImanager. The explicit resets end the manager first, while the bridge still exists.
  goAImanager.reset();
  goSrvInterface.reset();
}

// Once the last holder lets go, the slot's weak pointer is expired and the next call fills it with
// a new state, all flags at their initial values.
std::shared_ptr<AddinGlobals> AddinGlobals::Of(os::Machine& machine) {
  auto& slot = States()[&machine];
  if (auto state = slot.lock()) return state;
  auto state = std::make_shared<AddinGlobals>(machine);
  slot = state;
  return state;
}

// Uses find, not operator[], so asking does not add an entry; an expired entry also gives null.
std::shared_ptr<AddinGlobals> AddinGlobals::Find(os::Machine& machine) {
  const auto it = States().find(&machine);
  return it == States().end() ? nullptr : it->second.lock();
}

// mainLog is null once a clean-up has finished, so lines written after that are dropped without an
// error.
void AddinGlobals::Log(const std::string& line) const {
  if (mainLog) mainLog->WriteToLog(line);
}

void AddinGlobals::DoEvents() { machine().loop().DoEvents(); }

int32_t AddinGlobals::MsgBox(const std::string& prompt, int32_t buttons) {
  return machine().Service<forms::Ui>().MsgBox(prompt, buttons, appTitle);
}

void AddinGlobals::ShowInfoWithLink(const std::string& text, const std::string& /*link_caption*/,
                                    const std::string& /*link*/) {
  MsgBox(text, vbInformation | vbOKOnly);
}

std::string AddinGlobals::CSsrvPath() const {
  return registry ? registry->GetStringValue(kHkcu, settingsKey, "CSsrvPath", false) : "";
}

void AddinGlobals::ShowToviWindow(forms::Form& /*form*/, WindowWait /*wait*/,
                                  WindowOnTop /*on_top*/) {
  // The add-in shows no window of its own; the engine shows its windows.
}

void AddinGlobals::ReRegisterDlls() {
  // The local copy keeps the manager alive for the whole call, even if goAImanager is reset
  // meanwhile.
  if (const auto manager = goAImanager) manager->ReRegisterDlls();
}

bool AddinGlobals::DispatchAddinCommand(const std::string& /*name*/, const Variant& /*p1*/,
                                        const Variant& /*p2*/, const Variant& /*p3*/,
                                        const Variant& /*p4*/) {
  // The add-in runs no commands of its own on timers: the row is dropped.
  return true;
}

bool AddinGlobals::DispatchManagerTimer(const std::string& name, const Variant& p1,
                                        const Variant& p2) {
  const std::shared_ptr<clsAImanager> manager = goAImanager;  // the tick may release it
  if (!manager) return false;
  // A tick can lead to a clean-up and to the last outside holder letting go, so the state holds
  // itself until the manager returns. shared_from_this needs a shared_ptr owner, which Of
  // provides.
  const auto keep = shared_from_this();
  manager->TimerFired(name, p1, p2);
  return true;
}

// Runs the start-up as steps that swallow their own exceptions, so one failed step does not stop
// the next. Only a failed InitializeGlobals ends the sequence early, because the later steps use
// what it sets up.
void AddinGlobals::ConnectOnConnection(const ol::Application& application, int32_t /*mode*/,
                                       const ol::AddinInstance& addin, const Variant& /*custom*/) {
  const auto keep = shared_from_this();
  auto ignored = [](auto&& body) {
    try {
      body();
    } catch (...) {
      // Every step of the connection goes on without the one before.
    }
  };
  ignored([&] { gsAddinProgId = addin.ProgId; });
  // If the count throws, the value stays true and the add-in starts in full rather than going
  // idle.
  bool windows = true;
  ignored([&] { windows = application.Explorers().Count() > 0; });
  if (windows) {
    ignored([&] {
      // CleanUpGlobals does nothing while goOutl is empty, so this assignment is also what makes a
      // later clean-up possible.
      goOutl = application;
      goNameSpace = application.GetNamespace("MAPI");
      outlook = std::make_shared<OutlookConnection>(application);
    });
    // The lambda's exception is swallowed, so this flag is the only sign that InitializeGlobals
    // reached its end.
    bool initialized = false;
    ignored([&] {
      InitializeGlobals(false);
      initialized = true;
    });
    if (!initialized) return;
    ignored([&] {
      Log("AddinGlobals.ConnectOnConnection: start add-in " +
          os::date::FormatUser(machine().clock().Now(), os::date::UserForm::ShortDate,
                               machine().Locale()));
    });
    ignored([&] {
      std::string line = computerName + " ID=" + compIDthis;
      if (!remCompIDthis.empty()) line += "; RemID=" + remCompIDthis;
      line += " with Tovimer PRO version: " + std::to_string(kVersionMajor) + "." +
              std::to_string(kVersionMinor) + "." + std::to_string(kVersionRevision) +
              " running in Outlook " + application.Version() + " on Windows " + osVersionName +
              " " + winBuildText;
      Log(line);
    });
    ignored([&] {
      // If a clean-up resets goAImanager during Start, this copy keeps the manager alive until
      // Start returns.
      const std::shared_ptr<clsAImanager> manager = goAImanager;
      if (!manager) Raise(91, "AddinGlobals.ConnectOnConnection");
      manager->Start();
    });
    return;
  }

  // No window: the add-in stays idle and leaves the host to its watcher.
  ignored([&] {
    // InitializeGlobals does not run on this path, so the write goes through a registry object of
    // its own instead of the shared registry member.
    apiRegistry reg(machine().registry());
    reg.SetLongValue(kHkcu, std::string(ol::kAddinsKey) + "\\" + gsAddinProgId, "HostWatch", 0);
  });
  ignored([&] {
    const int32_t pid = os::Processes::GetCurrentProcessId();
    const int32_t tid = os::Processes::GetCurrentThreadId();
    int32_t found = 0;
    // One watcher is enough: if the process is already there, the return leaves only this step.
    if (IsProcessRunning(machine(), "hostwatch.exe", found)) return;
    const std::string program = (machine().system().ProgramFolder() / "HostWatch.exe").string();
    machine().processes().StartProgram(
        {program, "/n", gsAddinProgId, "/p", std::to_string(pid), "/t", std::to_string(tid)});
  });
}

void AddinGlobals::InitializeGlobals(bool appendLog) {
  // Must come first: the lines below use registry, and Log has nowhere to write before it.
  InitSharedGlobals(appendLog, "");
  gbInitReady = false;
  const int32_t legacy = registry->GetLongValue(kHkcu, settingsKey, "LegacyMenu", true);
  // Both -1 and 0 select the ribbon; a value such as 1 selects the legacy menu. RibbonMode
  // combines this flag with the Outlook year.
  gbLegacyMenu = legacy != -1 && legacy != 0;
  if (gbLegacyMenu)
    Log("addinglobals.InitializeGlobals: LEGACY tovimer menu will be created instead of tovimer "
        "ribbon tab");
  goAImanager = std::make_shared<clsAImanager>(*this);
  // Drops whatever timers were armed up to here, the manager's constructor included. The manager's
  // Start runs after this, so timers it arms survive.
  timers().KillAllTimers();
}

// Names must match exactly, including case. The line is logged before the match, so an unknown
// name leaves a trace but changes nothing: "GeConnectMode" with 1 is logged while geConnectMode
// keeps its value.
void AddinGlobals::AcceptGlobal(const std::string& name, const Variant& value) {
  Log("AddinGlobals.AcceptGlobal: " + name + ": " + Text(value));
  if (name == "gbNoComps") {
    gbNoComps = AsBool(value);
  } else if (name == "gbEXLOG") {
    gbEXLOG = AsBool(value);
  } else if (name == "gbNoTLFldsIncluded") {
    gbNoTLFldsIncluded = AsBool(value);
  } else if (name == "gbFldPrepEnabled") {
    gbFldPrepEnabled = AsBool(value);
  } else if (name == "geConnectMode") {
    geConnectMode = value.ToInt32();
  } else if (name == "gbCSmode") {
    gbCSmode = AsBool(value);
  } else if (name == "gbMonCnts") {
    gbMonCnts = AsBool(value);
  } else if (name == "gbMonMail") {
    gbMonMail = AsBool(value);
  } else if (name == "gbMonTasks") {
    gbMonTasks = AsBool(value);
  } else if (name == "gbMonCal") {
    gbMonCal = AsBool(value);
  } else if (name == "gbMonNotes") {
    gbMonNotes = AsBool(value);
  } else if (name == "gbMonJournal") {
    gbMonJournal = AsBool(value);
  }
}

// An Empty answer counts as a refusal. Without a bridge error 91 is raised, and a failure of the
// call itself goes on to the caller, so false is not the only negative outcome.
bool AddinGlobals::CheckAdminPsw(const std::string& explanation) {
  const std::shared_ptr<clsSrvInterface> bridge = goSrvInterface;
  if (!bridge) Raise(91, "AddinGlobals.CheckAdminPsw");
  const Variant answer = bridge->SendToSrv(true, "IsPswAdminOk", Variant(explanation), Variant(""),
                                           Variant(""), Variant(""));
  return !answer.IsEmpty() && AsBool(answer);
}

// Without skipHandShake an open window postpones the clean-up: the call returns with nothing
// released and can be repeated later. With it, both the window tests and the engine's part are
// skipped. After a finished clean-up goOutl is empty, so a further call returns before it logs
// anything.
void AddinGlobals::CleanUpGlobals(bool skipHandShake) {
  // A call inside an earlier call's wait leaves the work to that one.
  if (cleanUpWaiting_) return;
  const auto keep = shared_from_this();
  if (!goOutl) return;
  // The releases below end wrappers whose own end calls here again.
  cleanUpWaiting_ = true;
  // Clears the flag on each way out, the early returns for open windows included; otherwise a
  // postponed clean-up could not be tried again.
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{cleanUpWaiting_};
  Log("AddinGlobals.CleanUpGlobals runs... ");
  auto step = [&](auto&& body) {
    try {
      body();
    } catch (...) {
      // errHandler is itself released by one of the steps, so a failure after that is swallowed
      // without a report.
      if (errHandler) errHandler->HandleError("AddinGlobals:CleanUpGlobals");
    }
  };

  if (!skipHandShake) {
    bool inspectors = true;
    try {
      inspectors = goOutl->Inspectors().Count() > 0;
    } catch (...) {
      // A count that cannot be read counts as an open inspector.
    }
    if (inspectors) {
      Log("AddinGlobals.CleanUpGlobals: inspectors still open, no cleanup");
      return;
    }
    // The opposite default to the inspectors: an explorer count that cannot be read stays 0 and
    // does not hold up the clean-up.
    int32_t count = 0;
    try {
      count = goOutl->Explorers().Count();
    } catch (...) {
    }
    if (count > 0) {
      std::optional<Error> pending;
      // Outlook collections count from 1. The first explorer with a readable folder postpones the
      // clean-up; those with no folder or a failing one are passed over, so two explorers that
      // both fail let it continue.
      for (int32_t i = 1; i <= count; ++i) {
        try {
          const ol::MAPIFolder folder = goOutl->Explorers().Item(i).CurrentFolder();
          if (folder.IsNothing()) continue;
          const std::string name = RemoveSyncSuffix(folder.Name());
          Log("AddinGlobals.CleanUpGlobals: explorer for folder " + name +
              " is still open, no cleanup");
          return;
        } catch (const Error& e) {
          Log("AddinGlobals.CleanUpGlobals: CurrentFolder for explorer inaccessible: " +
              e.Description());
        }
      }
      if (pending)
        Log("AddinGlobals.CleanUpGlobals: error# (ns) for oExpl " +
            std::to_string(pending->Number()) + " " + pending->Description());
      Log("AddinGlobals.CleanUpGlobals: " + std::to_string(count) +
          " open explorers but no valid folder so CleanUp continues");
    }
  }
  // Past the window tests: from here on the add-in is silent for good.
  gbCleanUpStarted = true;
  gbTerminating = true;

  if (!skipHandShake) {
    const std::shared_ptr<clsSrvInterface> bridge = goSrvInterface;
    // Nothing can answer without an engine, or after it refused the profile.
    if (bridge && bridge->HasEngine() && !gbSrvNotLoggedOn) {
      step([&] {
        bridge->SendToSrv(false, "OutlookClosing", Variant(""), Variant(""), Variant(""),
                          Variant(""));
      });
      step([&] { timers().StartTimer("ShuttingDown", kShutdownWaitMs); });
      os::MessageLoop& loop = machine().loop();
      const int64_t began = loop.clock().TickMs();
      // The engine's answer arrives through the message loop, so each pass has to pump it. An
      // engine that answers within the first second costs one pass and one log line.
      while (!gbRefsCleaned && !gbShutdownTimeOut) {
        step([&] {
          loop.Sleep(1000);
          Log("AddinGlobals.CleanUpGlobals: waiting for tovimer.exe to finish normal "
              "processing...");
          loop.DoEvents();
        });
        // Bounded also when the time-out timer could not be armed.
        if (loop.clock().TickMs() - began >= kShutdownWaitMs) gbShutdownTimeOut = true;
      }
      // An answer that arrives together with the time-out still counts as finished.
      if (gbShutdownTimeOut && !gbRefsCleaned) {
        Log("AddinGlobals.CleanUpGlobals: tovmer.exe didn't finish within 3 minutes!");
      } else {
        Log("AddinGlobals.CleanUpGlobals: tovmer.exe has finished processing; continuing "
            "shutdown");
        step([&] { loop.Sleep(50); });
      }
    }
    // The local bridge still holds the object, so this only empties the member; the object can end
    // at the close of this block, after DoEvents. A forced clean-up does not come here and leaves
    // the bridge to the destructor.
    step([&] { goSrvInterface.reset(); });
    step([&] { DoEvents(); });
  }

  // Timers go first, so that no tick reaches an object released below.
  step([&] { timers().KillAllTimers(); });
  step([&] { goExplWrap.reset(); });
  step([&] { goMenuWrap.reset(); });
  step([&] { goFldCurrent.reset(); });
  step([&] { goOutl.reset(); });
  step([&] { goNameSpace.reset(); });
  step([&] { goRibbon.reset(); });
  // When the clean-up runs inside one of the manager's own ticks, the copy in DispatchManagerTimer
  // keeps the manager alive until that tick returns.
  step([&] { goAImanager.reset(); });
  step([&] {
    if (goredUtil) goredUtil->utils.Cleanup();
    goredUtil.reset();
  });
  step([&] {
    // The plain pointer is cleared before its owner, so code that runs during the release finds
    // null and not an object that is ending. The language, error handler and log objects below
    // follow the same order.
    registry = nullptr;
    registryObject.reset();
  });
  step([&] {
    lang = nullptr;
    langObject.reset();
  });
  step([&] {
    errHandler = nullptr;
    errHandlerObject.reset();
  });
  Log("AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
  mainLog = nullptr;
  mainLogObject.reset();
  gbTerminated = true;
  // Ticks that still arrive are dropped.
  gbTimersStopped = true;
}

// Turns down the Deleted Items folder (3), the Outbox (4) and a folder without a parent. The first
// is compared by name, so a folder of the same name elsewhere is turned down too; the second is
// compared by entry ID.
bool AddinGlobals::IsSupportedFld(const ol::MAPIFolder& folder) {
  try {
    if (folder.Name() == goNameSpace->GetDefaultFolder(3).Name()) return false;
    if (goNameSpace->GetDefaultFolder(4).EntryID() == folder.EntryID()) return false;
    if (folder.Parent().IsNothing()) return false;
    return true;
  } catch (const Error& e) {
    Log("AddInGlobals.IsSupportedFld: error# (NS): " + std::to_string(e.Number()) + " " +
        e.Description());
    // Rethrown with this method as the source; number and description stay those of the original
    // error.
    throw Error(e.Number(), "AddInGlobals.IsSupportedFld", e.Description());
  }
}

// Works in two modes. With IncludeTopLevelFlds at 1 a store is excluded unless IncludedStores
// lists it, so an empty list excludes every store. Otherwise it is excluded only if ExcludedStores
// lists it, and an empty list excludes none.
bool AddinGlobals::IsExcluded(const ol::MAPIFolder& folder) {
  try {
    // The semicolons make the search match whole entries: "12" is found in ";12;40;" but not in
    // ";112;". The lists therefore need a semicolon at both ends too.
    const std::string id = ";" + folder.StoreID() + ";";
    if (registry->GetLongValue(kHkcu, settingsKey, "IncludeTopLevelFlds", true) == 1)
      return registry->GetStringValue(kHkcu, settingsKey, "IncludedStores", false).find(id) ==
             std::string::npos;
    return registry->GetStringValue(kHkcu, settingsKey, "ExcludedStores", false).find(id) !=
           std::string::npos;
  } catch (const Error& e) {
    Log("AddInGlobals.IsExcluded: error# (NS): " + std::to_string(e.Number()) + " " +
        e.Description());
    throw Error(e.Number(), "AddInGlobals.IsExcluded", e.Description());
  }
}

}  // namespace tov::addin
