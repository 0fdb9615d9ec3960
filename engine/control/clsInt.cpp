#include "engine/control/clsInt.h"

#include "engine/control/SrvGlobals.h"
#include "platform/core/Error.h"
#include "platform/forms/Form.h"

namespace tov {
namespace {

constexpr int32_t kShowShift = 2147221504;  // the object-error base removed for the log

// A parameter's text form for the log; Null and objects write nothing.
std::string Text(const Variant& v) {
  if (v.IsEmpty() || v.IsNull() || v.IsObject()) return {};
  return v.ToString();
}

// A parameter as a Boolean; an empty one is False.
bool AsBool(const Variant& v) {
  if (v.IsEmpty() || (v.IsString() && v.ToString().empty())) return false;
  return v.ToBool();
}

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
  return object;
}

clsInt::~clsInt() {
  g_->goInt.reset();
  Log("clsInt.Class_Terminate fires");
}

void clsInt::Log(const std::string& line) const {
  if (g_->mainLog) g_->mainLog->WriteToLog(line);
}

void clsInt::OutlookRef(std::shared_ptr<OutlookSide> poNS) {
  g_->outlook = std::move(poNS);
  g_->goOutl = g_->outlook ? g_->outlook->Application() : nullptr;
}

Variant clsInt::AcceptCommand(int16_t pbSynchronous, const std::string& psCmd,
                              const Variant& pvParam1, const Variant& pvParam2,
                              const Variant& pvParam3, const Variant& pvParam4) {
  try {
    if (pbSynchronous == vbTrue)
      return ExecAddinCommand(psCmd, true, pvParam1, pvParam2, pvParam3, pvParam4);
    Log("clsInt.AcceptCommand: async command " + psCmd);
    g_->timers().StartTimer(psCmd, 2, pvParam1, pvParam2, pvParam3, pvParam4, true);
    return {};
  } catch (const Error& e) {
    Log("clsInt.AcceptCommand: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsInt.AcceptCommand", e.Description());
  }
}

std::string clsInt::AcceptCommandWithReturn(const std::string& psCmd, const Variant& pvParam1,
                                            const Variant& pvParam2, const Variant& pvParam3,
                                            const Variant& pvParam4) {
  try {
    return ExecAddinCommand(psCmd, true, pvParam1, pvParam2, pvParam3, pvParam4).ToString();
  } catch (const Error& e) {
    Log("clsInt.AcceptCommandWithReturn: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsInt.AcceptCommandWithReturn", e.Description());
  }
}

Variant clsInt::ExecAddinCommand(const std::string& psCmd, bool pbSynchronous,
                                 const Variant& pvParam1, const Variant& pvParam2,
                                 const Variant& pvParam3, const Variant& pvParam4) {
  Variant result;
  try {
    Log("clsInt.ExecAddinCommand: " +
        std::string(pbSynchronous ? "Synchronous command " : "command ") + psCmd +
        " with params: " + Text(pvParam1) + "; " + Text(pvParam2) + "; " + Text(pvParam3) + "; " +
        Text(pvParam4));
    if (psCmd == "Start") {
      Start(pvParam1, pvParam2, pvParam3, pvParam4);
    } else if (psCmd == "IsPswAdminOk") {
      result = Variant(g_->IsPswAdminOk(Text(pvParam1)));
    } else if (psCmd == "TestIfResponding") {
      g_->SendMsgToAddin(false, "Response", Variant(true), Variant(""), Variant(""), Variant(""));
    } else if (psCmd == "gbMonCnts") {
      result = Variant(g_->gbMonCnts);
    } else if (psCmd == "gbMonCal") {
      result = Variant(g_->gbMonCal);
    } else if (psCmd == "gbMonTasks") {
      result = Variant(g_->gbMonTasks);
    } else if (psCmd == "LastSelectedFldID") {
      // The add-in's answer to "LastFldSelected".
      if (g_->gofldmon) g_->gofldmon->FldChangedLastEntryID(Text(pvParam1));
    }
  } catch (...) {
    if (g_->errHandler) {
      g_->errHandler->HandleError("clsInt.ExecAddinCommand");
      return {};
    }
    // No error handler yet (a first start that failed early): logged when
    // the main log is there, and raised to the caller.
    try {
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

void clsInt::Start(const Variant& p1, const Variant& p2, const Variant& p3, const Variant& p4) {
  g_->goInt = shared_from_this();
  if (p4.IsString() && p4.ToString() == "fromAltAddin") {
    Log("clsInt.ExecAddinCommand: Start command from the alternative add-in");
    OutlookRef(g_->services().NewOutlookNameSpace(*g_));
    g_->gbFromAltAddin = true;
  }
  g_->StartSrv(Text(p1), Text(p2), AsBool(p3));
}

Variant clsInt::SendToAddIn(bool /*pbSynchronous*/, const std::string& psCall,
                            const Variant& pvParam1, const Variant& pvParam2,
                            const Variant& pvParam3, const Variant& pvParam4) {
  try {
    Log("clsInt.SendToAddIn: " + psCall + " with params: " + Text(pvParam1) + "; " +
        Text(pvParam2) + "; " + Text(pvParam3) + "; " + Text(pvParam4));
    if (auto sink = sink_.lock()) sink->SendByExe(psCall, pvParam1, pvParam2, pvParam3, pvParam4);
    return {};
  } catch (const Error& e) {
    Log("clsInt.SendToAddIn: error# (NS) " + Shown(e.Number()) + " " + e.Description());
    throw Error(e.Number(), "clsInt.SendToAddIn", e.Description());
  }
}

void clsInt::StartWizard() {
  int16_t step = 1;
  try {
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
    std::shared_ptr<forms::Form> wizard = g_->services().NewConnectionWizard(*g_);
    if (!wizard) Raise(err::kCannotCreateObject, "frmWizard");
    // Stays open after this reference goes.
    g_->ShowToviWindow(*wizard, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (const Error& e) {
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
