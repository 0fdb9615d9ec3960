#include "addin/clsAImanager.h"

#include "addin/AddinGlobals.h"
#include "addin/ProcessWatch.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsSrvInterface.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/ol/Events.h"

namespace tov::addin {

// The host's events the manager listens to: new mail, and the Close of the
// explorer it follows.
class clsAImanager::Sinks : public ol::ApplicationEvents, public ol::ExplorerEvents {
 public:
  explicit Sinks(clsAImanager& owner) : owner_(owner) {}
  void NewMail() override {
    const auto keep = owner_.shared_from_this();
    owner_.moOutlook_NewMail();
  }
  void Close() override {
    const auto keep = owner_.shared_from_this();
    owner_.moExplorer_Close();
  }
  std::shared_ptr<ol::Subscription> outlook;
  std::shared_ptr<ol::Subscription> explorer;
  ol::Explorer moExplorer;

 private:
  clsAImanager& owner_;
};

clsAImanager::clsAImanager(AddinGlobals& g) : g_(g), sinks_(std::make_unique<Sinks>(*this)) {}

clsAImanager::~clsAImanager() {
  sinks_.reset();
  Log("clsAImanager:class_terminate fires..");
}

void clsAImanager::Log(const std::string& line) const { g_.Log(line); }

std::shared_ptr<AddinGlobals> clsAImanager::Keep() const {
  return std::static_pointer_cast<AddinGlobals>(g_.shared_from_this());
}

void clsAImanager::ReRegisterDlls() { Log("clsAImanager.ReRegisterDlls runs..."); }

void clsAImanager::Start() {
  const auto keep = Keep();
  const auto self = shared_from_this();
  int16_t step = 0;
  try {
    step = 1;
    int32_t id = 0;
    if (IsProcessRunning(g_.machine(), "Tovimer.exe", id)) {
      Log("clsAImanager.Start: Tovimer is still running; killing Tovimer process");
      KillProcess(g_.machine(), id);
      g_.DoEvents();
    }
    const ol::Explorer active = g_.goOutl->ActiveExplorer();
    if (active.IsNothing()) {
      Log("clsAImanager.Start: goOutl.ActiveExplorer Is Nothing");
      return;
    }
    step = 7;
    sinks_->outlook = g_.goOutl->Subscribe(*sinks_);
    sinks_->moExplorer = active;
    sinks_->explorer = active.Subscribe(*sinks_);
    step = 10;
    g_.goFldCurrent = std::make_shared<clsFldCurrent>(g_);
    const ol::MAPIFolder folder = active.CurrentFolder();
    if (folder.IsNothing()) {
      Log("clsAImanager.Start: goOutl.ActiveExplorer.CurrentFolder is nothing");
      g_.goFldCurrent->SetFld(g_.goNameSpace->GetDefaultFolder(6));
    } else {
      g_.goFldCurrent->SetFld(folder);
    }
    step = 11;
    g_.goSrvInterface = std::make_shared<clsSrvInterface>(g_);
    const std::shared_ptr<clsSrvInterface> bridge = g_.goSrvInterface;
    if (bridge->StartServer(false)) {
      Log("clsAImanager.Start: end");
      return;
    }
    g_.ShowMsgBox(g_.lang ? g_.lang->GetStr(1199) : "", "ShowMsgNoRunWithProfile", false);
    g_.CleanUpGlobals(true);
  } catch (const Error& e) {
    if (e.Number() >= 996 && e.Number() <= 999) {
      g_.goAImanager.reset();
      throw Error(999, "clsAImanager.Start", e.Description());
    }
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsAImanager.Start", none, step);
    }
  }
}

void clsAImanager::ExeInitReady() {
  Log("clsAImanager.ExeInitReady: runs");
  g_.gbInitReady = true;
  if (g_.gbMonMail && new_mail_arrived_) {
    if (const auto bridge = g_.goSrvInterface)
      bridge->SendToSrv(false, "NewMailArrived", Variant(""), Variant(""), Variant(""),
                        Variant(""));
  }
  if (!g_.gbNoTLFldsIncluded) g_.timers().StartTimer("TestTovimerIsRunning", 600000);
}

void clsAImanager::TimerFired(const std::string& psRunProc, const Variant& /*pvParm1*/,
                              const Variant& /*pvParm2*/) {
  const auto self = shared_from_this();
  if (psRunProc == "TestTovimerIsRunning") {
    if (!g_.gbCleanUpStarted) TestTovimerIsRunning();
  } else if (psRunProc == "TestTovimerResponse") {
    if (!g_.gbCleanUpStarted)
      if (const auto bridge = g_.goSrvInterface) bridge->ToviSrvRespTimerFired();
  } else if (psRunProc == "ShuttingDown") {
    g_.gbShutdownTimeOut = true;
  }
}

void clsAImanager::TestTovimerIsRunning() {
  if (g_.gbSrvNotLoggedOn) return;
  Log("clsAImanager.TestTovimerIsRunning: testing if Tovimer.exe runs...");
  g_.timers().StartTimer("TestTovimerIsRunning", 600000);
  if (const auto bridge = g_.goSrvInterface) bridge->TestIfSrvRunning();
}

void clsAImanager::ShowToviFrmInSrv(const std::string& psForm) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  if (g_.gbSrvNotLoggedOn) return;
  const std::shared_ptr<clsSrvInterface> bridge = g_.goSrvInterface;
  if (!bridge) Raise(91, "clsAImanager.ShowToviFrmInSrv");
  if (!bridge->IsToviProcessRunning()) {
    g_.MsgBox(g_.lang ? g_.lang->GetStr(1190) : "", vbExclamation | vbOKOnly);
    bridge->StartServer(true);
    g_.DoEvents();
    g_.machine().loop().Sleep(5000);
  }
  bridge->SendToSrv(false, psForm, Variant(""), Variant(""), Variant(""), Variant(""));
}

void clsAImanager::ServerNotLoggedOn() {
  g_.gbSrvNotLoggedOn = true;
  if (const auto bridge = g_.goSrvInterface) bridge->KillSrvRef();
}

void clsAImanager::moOutlook_NewMail() {
  if (new_mail_arrived_ || g_.gbInitReady) return;
  Log("clsAImanager.mOutlook_NewMail: new mail arrived while tovimer is starting up");
  new_mail_arrived_ = true;
}

void clsAImanager::moExplorer_Close() {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    if (g_.mainLog) {
      g_.mainLog->WriteEmptyLine();
      Log("clsAImanager:moExplorer_close event fires for " + sinks_->moExplorer.Caption());
    }
    g_.CleanUpGlobals(false);
    if (g_.goOutl && g_.goOutl->Explorers().Count() > 0) {
      // The Close of the next explorer is heard too.
      sinks_->moExplorer = g_.goOutl->ActiveExplorer();
      sinks_->explorer = sinks_->moExplorer.Subscribe(*sinks_);
    }
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError("clsAImanager:moExplorer_Close");
  }
}

}  // namespace tov::addin
