/*
 * Receives the add-in's commands for the engine and sends the engine's calls back to it. A command
 * enters through AcceptCommand or AcceptCommandWithReturn and is either run at once by
 * ExecAddinCommand or handed to a timer; ExecAddinCommand picks the work by the command's name and
 * passes it to the manager, the folder monitor or a window. All state but the ended flag and the
 * sink lives in the shared SrvGlobals, so the Start command has to run before commands that need
 * the manager or monitor. Calls to the add-in leave through SendToAddIn.
 */
#include "engine/control/clsInt.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmOptions.h"
#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

constexpr int32_t kShowShift = 2147221504;  // the object-error base removed for the log

// A parameter's text form for the log; Null and objects write nothing.
std::string Text(const Variant& v) {
  // Commands also read their parameters through this, so a Null or object passed as an ID arrives
  // as empty text.
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return {};
  return v.ToString();
}

// A parameter as a Boolean; an empty one is False.
bool AsBool(const Variant& v) {
  // Empty text is answered here, before ToBool would have to convert it.
  if (v.IsEmpty() || (v.IsString() && v.ToString().empty())) return false;
  return v.ToBool();
}

// Adds the shift so that object errors show their small number: 0x80040107 is logged as 263. The
// sum is done unsigned because it may wrap, which would be undefined for signed integers. An
// ordinary number such as 91 comes out large, as 2147221595.
std::string Shown(int32_t number) {
  return std::to_string(
      static_cast<int32_t>(static_cast<uint32_t>(number) + static_cast<uint32_t>(kShowShift)));
}

}  // namespace

std::shared_ptr<clsInt> clsInt::Create(os::Machine& machine,
                                       std::shared_ptr<EngineServices> services) {
  auto g = std::make_shared<SrvGlobals>(machine, std::move(services));
  std::shared_ptr<clsInt> object(new clsInt(g));
  g->goInt = object;
  // Its own program: ending it stops its timers and events.
  std::weak_ptr<clsInt> weak = object;
  // The callback holds a weak pointer, so being registered does not keep the object alive; if the
  // object has already gone, ending the program does nothing here. The returned id is kept because
  // CreateServer needs it.
  g->componentId = machine.processes().AddComponent(
      "Tovimer.exe",
      [weak] {
        if (const auto self = weak.lock()) {
          self->ended_ = true;
          self->g_->loopClient().Close();
        }
      },
      weak);
  return object;
}

std::shared_ptr<clsInt> clsInt::CreateServer(os::Machine& machine,
                                             std::shared_ptr<EngineServices> services) {
  auto object = Create(machine, std::move(services));
  // Must follow Create, which stores the component id used here. The process table is handed an
  // owning pointer, not the weak one.
  machine.processes().Hold(object->g_->componentId, object);
  return object;
}

clsInt::~clsInt() {
  // The global reference is cleared first. The log can still be written afterwards, because g_ is
  // a member and lives until this body has finished.
  g_->goInt.reset();
  Log("clsInt.Class_Terminate fires");
}

void clsInt::Log(const std::string& line) const {
  // Before the main log exists, lines are dropped without an error, so callers need no check of
  // their own.
  if (g_->mainLog) g_->mainLog->WriteToLog(line);
}

void clsInt::CheckRunning(const char* member) const {
  // The public calls that use this make the check before any try block, so the error reaches the
  // caller without being logged or wrapped. Once ended_ is set, nothing here sets it back.
  if (ended_) Raise(kRpcServerUnavailable, member, "The RPC server is unavailable.");
}

void clsInt::OutlookRef(std::shared_ptr<OutlookSide> poNS) {
  CheckRunning("clsInt.OutlookRef");
  g_->outlook = std::move(poNS);
  // A null name space clears the application as well. StartWizard later tests goOutl to learn
  // whether Outlook was handed over.
  g_->goOutl = g_->outlook ? g_->outlook->Application() : nullptr;
}

Variant clsInt::AcceptCommand(int16_t pbSynchronous, const std::string& psCmd,
                              const Variant& pvParam1, const Variant& pvParam2,
                              const Variant& pvParam3, const Variant& pvParam4) {
  CheckRunning("clsInt.AcceptCommand");
  try {
    // Only the exact value of vbTrue, which is -1 in Visual Basic, runs the command at once. A
    // caller passing 1 gets the asynchronous path and an empty answer.
    if (pbSynchronous == vbTrue)
      return ExecAddinCommand(psCmd, true, pvParam1, pvParam2, pvParam3, pvParam4);
    Log("clsInt.AcceptCommand: async command " + psCmd);
    g_->timers().StartTimer(psCmd, 2, pvParam1, pvParam2, pvParam3, pvParam4, true);
    return {};
  } catch (const Error& e) {
    Log("clsInt.AcceptCommand: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    // The caller gets the unshifted number and this method as the source; the shifted number
    // appears only in the log.
    throw Error(e.Number(), "clsInt.AcceptCommand", e.Description());
  }
}

std::string clsInt::AcceptCommandWithReturn(const std::string& psCmd, const Variant& pvParam1,
                                            const Variant& pvParam2, const Variant& pvParam3,
                                            const Variant& pvParam4) {
  CheckRunning("clsInt.AcceptCommandWithReturn");
  try {
    // Runs synchronously in each case, since an asynchronous run would drop the result. Commands
    // that set no result are converted from an empty Variant.
    return ExecAddinCommand(psCmd, true, pvParam1, pvParam2, pvParam3, pvParam4).ToString();
  } catch (const Error& e) {
    Log("clsInt.AcceptCommandWithReturn: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsInt.AcceptCommandWithReturn", e.Description());
  }
}

Variant clsInt::ExecAddinCommand(const std::string& psCmd, bool pbSynchronous,
                                 const Variant& pvParam1, const Variant& pvParam2,
                                 const Variant& pvParam3, const Variant& pvParam4) {
  // Stays empty unless a command sets it. An unknown command name matches no branch, so it is
  // logged and answered with this empty value and no error.
  Variant result;
  try {
    Log("clsInt.ExecAddinCommand: " +
        std::string(pbSynchronous ? "Synchronous command " : "command ") + psCmd +
        " with params: " + Text(pvParam1) + "; " + Text(pvParam2) + "; " + Text(pvParam3) + "; " +
        Text(pvParam4));
    if (psCmd == "Start") {
      Start(pvParam1, pvParam2, pvParam3, pvParam4);
    } else if (psCmd == "ShowFrmAbout") {
      ShowOnce(
          g_->gfrmAbout, [&] { return g_->services().NewAboutWindow(*g_); }, "frmAbout");
    } else if (psCmd == "ShowFrmOptions") {
      // Cannot go through ShowOnce, because this slot holds a frmOptions, whose form is reached
      // through Window(). The local copy keeps it alive while it is being shown, even if the
      // global slot is cleared meanwhile.
      if (!g_->gfrmOptions) g_->gfrmOptions = g_->services().NewOptionsWindow(*g_);
      if (!g_->gfrmOptions) Raise(err::kCannotCreateObject, "frmOptions");
      const std::shared_ptr<frmOptions> options = g_->gfrmOptions;
      g_->ShowToviWindow(options->Window(), WindowWait::kNo, WindowOnTop::kBriefly);
    } else if (psCmd == "LinkSetupStarter") {
      ShowOnce(
          g_->gfrmWizard, [&] { return g_->services().NewConnectionWizard(*g_); }, "frmWizard");
    } else if (psCmd == "ShowfrmFldProperties") {
      ShowOnce(
          g_->gfrmFldProperties, [&] { return g_->services().NewFldPropertiesWindow(*g_); },
          "frmFldProperties");
    } else if (psCmd == "OutlookClosing") {
      Manager()->StopRunning();
    } else if (psCmd == "CanCreateCompareData") {
      result = Variant(Manager()->CanCreateCompareData());
    } else if (psCmd == "IsPswAdminOk") {
      result = Variant(g_->IsPswAdminOk(Text(pvParam1)));
    } else if (psCmd == "CheckTFLchanges") {
      Monitor()->CheckTFLchanges();
    } else if (psCmd == "GetFldSyncComps") {
      Monitor()->GetFldSyncCompsForAddin(Text(pvParam1), Text(pvParam2));
    } else if (psCmd == "SyncAllFolders") {
      // The first parameter has two uses. "--" or nothing means all folders, passed on as an empty
      // folder. Anything else is read as the Boolean for a single folder, whose entry and store
      // IDs are in the second and third parameters; if that folder is not found, nothing is
      // synced.
      const std::string p1 = Text(pvParam1);
      if (p1 == "--" || p1.empty()) {
        Monitor()->SyncAllFolders(ol::mapi::Folder(), false);
      } else if (const ol::mapi::Folder folder = FindFolder(pvParam2, pvParam3);
                 !folder.IsNothing()) {
        Monitor()->SyncAllFolders(folder, AsBool(pvParam1));
      }
    } else if (psCmd == "ReSyncFld") {
      if (const ol::mapi::Folder folder = FindFolder(pvParam1, pvParam2); !folder.IsNothing())
        Monitor()->ReSyncFld(folder);
    } else if (psCmd == "StopFldSync") {
      if (const ol::mapi::Folder folder = FindFolder(pvParam1, pvParam2); !folder.IsNothing()) {
        SyncLog("USER wants to stop syncing folder (OCX Property tab) " + folder.Name());
        Monitor()->StopFldSync(folder, false);
      }
      // Sent whether or not the folder was found, so the add-in gets its answer in both cases. An
      // error raised by StopFldSync skips it.
      g_->SendMsgToAddin(false, "FldOperationReady", Variant(""), Variant(""), Variant(""),
                         Variant(""));
    } else if (psCmd == "UnsetRO") {
      if (const ol::mapi::Folder folder = FindFolder(pvParam1, pvParam2); !folder.IsNothing()) {
        SyncLog("USER wants to unset RO syncing folder (OCX Property tab) " + folder.Name());
        // The add-in's page asked the option password before it sent this.
        Monitor()->UnsetRO(folder, Text(pvParam3), true);
      }
      g_->SendMsgToAddin(false, "FldOperationReady", Variant(""), Variant(""), Variant(""),
                         Variant(""));
    } else if (psCmd == "UserFTPtransferData") {
      Manager()->FTPtransferData(2, false);
    } else if (psCmd == "UserGetRemoteData") {
      Manager()->GetRemoteData(GetRemDataTrigger::kUserMenu);
    } else if (psCmd == "GotoQuenbyWeb") {
      Manager()->GotoQuenbyWeb(Text(pvParam1), Text(pvParam2));
    } else if (psCmd == "TestIfResponding") {
      // The answer goes back as a message of its own; the command's result stays empty.
      g_->SendMsgToAddin(false, "Response", Variant(true), Variant(""), Variant(""), Variant(""));
    } else if (psCmd == "gbMonCnts") {
      result = Variant(g_->gbMonCnts);
    } else if (psCmd == "gbMonCal") {
      result = Variant(g_->gbMonCal);
    } else if (psCmd == "gbMonTasks") {
      result = Variant(g_->gbMonTasks);
    } else if (psCmd == "NewMailArrived") {
      Manager()->SetNewMailArrivedTmr();
    } else if (psCmd == "LastSelectedFldID") {
      Monitor()->FldChangedLastEntryID(Text(pvParam1));
    } else if (psCmd == "isFldSyncable") {
      result = IsFldSyncable(pvParam1, pvParam2);
    }
  } catch (...) {
    // With a handler present the failure ends here, and the caller receives an empty result, not
    // an error. AcceptCommand then has nothing to catch.
    if (g_->errHandler) {
      g_->errHandler->HandleError("clsInt.ExecAddinCommand");
      return {};
    }
    // No error handler yet (a first start that failed early): logged when
    // the main log is there, and raised to the caller.
    try {
      // Rethrown only to sort it by type: an Error is logged, anything else passes silently. The
      // inner handlers end there, so the throw after them raises the original exception again.
      throw;
    } catch (const Error& e) {
      Log("clsInt.ExecAddinCommand: error# (NS) " + std::to_string(e.Number()) + " " +
          e.Description());
    } catch (...) {
    }
    throw;
  }
  return pbSynchronous ? result : Variant();
}

std::shared_ptr<clsManager> clsInt::Manager() const {
  // A command before the start-up made the manager, or after the shutdown
  // released it, fails into the dispatcher's handler.
  std::shared_ptr<clsManager> manager = g_->goManager;
  if (!manager)
    Raise(91, "clsInt.ExecAddinCommand", "Object variable or With block variable not set");
  // The returned copy keeps the manager alive to the end of the calling statement, even if the
  // command releases the global reference while it runs.
  return manager;
}

std::shared_ptr<clsFolderMonitor> clsInt::Monitor() const {
  std::shared_ptr<clsFolderMonitor> monitor = g_->gofldmon;
  if (!monitor)
    Raise(91, "clsInt.ExecAddinCommand", "Object variable or With block variable not set");
  return monitor;
}

ol::mapi::Folder clsInt::FindFolder(const Variant& pvEntryID, const Variant& pvStoreID) const {
  try {
    // This error is caught just below, so a missing session also ends as an empty folder.
    if (!g_->goRDOSession)
      Raise(91, "clsInt.ExecAddinCommand", "Object variable or With block variable not set");
    return g_->goRDOSession->GetFolderFromID(Text(pvEntryID), Text(pvStoreID));
  } catch (const Error&) {
    // A folder that cannot be found leaves the folder empty.
    return {};
  }
}

void clsInt::SyncLog(const std::string& line) const {
  if (g_->syncLog) g_->syncLog->WriteToLog(line);
}

template <typename Make>
void clsInt::ShowOnce(std::shared_ptr<forms::Form>& window, Make make, const char* name) {
  // window refers to the slot in the globals, so a form made here is stored and the next command
  // shows the same one again. If make returns null, the slot stays empty and the next command
  // tries again.
  if (!window) window = make();
  if (!window) Raise(err::kCannotCreateObject, name);
  const std::shared_ptr<forms::Form> shown = window;
  g_->ShowToviWindow(*shown, WindowWait::kNo, WindowOnTop::kBriefly);
}

Variant clsInt::IsFldSyncable(const Variant& pvEntryID, const Variant& pvStoreID) {
  constexpr int32_t kInvalidEntryID = static_cast<int32_t>(0x80040107u);
  bool result = false;
  try {
    int32_t number = 0;
    std::string description;
    ol::mapi::Folder folder;
    // The error is kept instead of leaving the method, so that the log line can be chosen by its
    // number below.
    try {
      if (!g_->goRDOSession)
        Raise(91, "clsInt.ExecAddinCommand", "Object variable or With block variable not set");
      folder = g_->goRDOSession->GetFolderFromID(Text(pvEntryID), Text(pvStoreID));
    } catch (const Error& e) {
      number = e.Number();
      description = e.Description();
    }
    // The same failure in two forms: 0x80040107 less the base 0x80040000 is 0x107, which is 263.
    // Other errors in the full form are negative as 32-bit numbers, so they miss the next test too
    // and are logged as a folder not found.
    if (number == kInvalidEntryID || number == 263) {
      Log("clsInt.ExecAddinCommand: command 'isFldSyncable': entryID is not valid!");
    } else if (number > 0) {
      Log("clsInt.ExecAddinCommand: command 'isFldSyncable': error " + std::to_string(number) +
          " description: " + description);
    } else if (folder.IsNothing()) {
      Log("clsInt.ExecAddinCommand: command 'isFldSyncable': folder not found with id " +
          Text(pvEntryID));
    } else {
      // Without a folder monitor this raises error 91, which the outer catch logs, leaving the
      // answer False.
      result = Monitor()->IsSyncable(folder);
    }
  } catch (const Error& e) {
    // The command handles its own failures: the answer stays False.
    Log("clsInt.ExecAddinCommand: command 'isFldSyncable': error " + std::to_string(e.Number()) +
        " description: " + e.Description());
  }
  return Variant(result);
}

void clsInt::Start(const Variant& p1, const Variant& p2, const Variant& p3, const Variant& p4) {
  g_->goInt = shared_from_this();
  // The marker means the engine must fetch Outlook's name space itself. That has to happen before
  // StartSrv, as does setting the flag.
  if (p4.IsString() && p4.ToString() == "fromAltAddin") {
    Log("clsInt.ExecAddinCommand: Start command from the alternative add-in");
    try {
      OutlookRef(g_->services().NewOutlookNameSpace(*g_));
    } catch (const Error& e) {
      // Another engine holds the profile: the start goes on without the
      // host's name space, so that the logon meets the profile held and says so.
      if (e.Number() != ol::hr::kProfileInUse) throw;
    }
    g_->gbFromAltAddin = true;
  }
  // A missing second parameter becomes an empty version, with which the start makes no processors.
  g_->StartSrv(Text(p1), Text(p2), AsBool(p3));
}

// The first parameter is unused: the sink is called directly either way. The sink is held weakly,
// so when the add-in has gone the call is still logged but goes nowhere.
Variant clsInt::SendToAddIn(bool /*pbSynchronous*/, const std::string& psCall,
                            const Variant& pvParam1, const Variant& pvParam2,
                            const Variant& pvParam3, const Variant& pvParam4) {
  try {
    Log("clsInt.SendToAddIn: " + psCall + " with params: " + Text(pvParam1) + "; " +
        Text(pvParam2) + "; " + Text(pvParam3) + "; " + Text(pvParam4));
    // A process that has gone raises nothing more.
    if (auto sink = sink_.lock(); sink && !ended_)
      sink->SendByExe(psCall, pvParam1, pvParam2, pvParam3, pvParam4);
    return {};
  } catch (const Error& e) {
    Log("clsInt.SendToAddIn: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsInt.SendToAddIn", e.Description());
  }
}

void clsInt::StartWizard() {
  // Tells the error handler how far the wizard got: 1 for the start-up, 2 for the password, 3 for
  // the window.
  int16_t step = 1;
  try {
    // Without Outlook the engine is started for the wizard alone, with an empty version. If
    // Outlook is already there, this start is skipped.
    if (!g_->goOutl) {
      g_->gbWizardOnly = true;
      g_->Init("", true);
      Log("clsInt.StartWizard: wizard started from LinkSetupStarter.exe");
    }
    step = 2;
    // Outlook handed over but not started yet: nothing has been read.
    if (!g_->lang) Raise(91, "clsInt.StartWizard");
    if (!g_->IsPswAdminOk(g_->lang->GetStr(1086))) return;
    step = 3;
    // Made anew on each call and not stored in gfrmWizard, unlike the window of the
    // LinkSetupStarter command.
    std::shared_ptr<forms::Form> wizard = g_->services().NewConnectionWizard(*g_);
    if (!wizard) Raise(err::kCannotCreateObject, "frmWizard");
    // Stays open after this reference goes.
    g_->ShowToviWindow(*wizard, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (const Error& e) {
    // Error 2 is answered with a message and ends the call normally, ahead of the handler check,
    // so it is not raised even when no handler exists.
    if (e.Number() == 2) {
      g_->ShowMsgBox("Tovimer registry key does not exist, please reinstall Tovimer!", "", false);
      return;
    }
    // Without an error handler the failure goes to the caller.
    if (!g_->errHandler) throw;
    std::string none;
    g_->errHandler->HandleError("clsInt.StartWizard", none, step);
  }
}

}  // namespace tov
