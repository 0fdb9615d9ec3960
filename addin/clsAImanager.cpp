/*
 * Runs the add-in between start and clean-up. Start ends a leftover engine, then makes the menu
 * wrapper, the first explorer wrapper, the folder tracker and the bridge, and has the bridge start
 * the engine. ExeInitReady later sets the ready flag that the explorers' handlers wait for. The
 * objects are shared through AddinGlobals, so methods that may set off a clean-up first take
 * references to it and to the manager. Broadcasts point the one menu wrapper at each explorer in
 * turn and then back at the current one.
 */
#include "addin/clsAImanager.h"

#include <algorithm>

#include "addin/AddinGlobals.h"
#include "addin/ProcessWatch.h"
#include "addin/clsExplorer.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsMenuWrap.h"
#include "addin/clsSrvInterface.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/ol/Events.h"

namespace tov::addin {

// The host's events the manager listens to: new mail, and the Close of the
// explorer it follows.
class clsAImanager::Sinks : public ol::ApplicationEvents,
                            public ol::ExplorerEvents,
                            public ol::ExplorersEvents {
 public:
  explicit Sinks(clsAImanager& owner) : owner_(owner) {}
  void NewMail() override {
    // Holds the manager while the handler runs. If a clean-up inside it drops the last other
    // reference, the manager, and this sink with it, still lives until the handler returns.
    const auto keep = owner_.shared_from_this();
    owner_.moOutlook_NewMail();
  }
  void Close() override {
    const auto keep = owner_.shared_from_this();
    owner_.moExplorer_Close();
  }
  void NewExplorer(const ol::Explorer& explorer) override {
    const auto keep = owner_.shared_from_this();
    owner_.moExplorers_NewExplorer(explorer);
  }
  std::shared_ptr<ol::Subscription> outlook;
  std::shared_ptr<ol::Subscription> explorers;
  std::shared_ptr<ol::Subscription> explorer;
  // The window whose Close the manager follows; it changes together with the explorer subscription
  // when that window closes and others stay open.
  ol::Explorer moExplorer;

 private:
  // A plain reference is enough, as the manager owns this object and resets it in its destructor.
  clsAImanager& owner_;
};

clsAImanager::clsAImanager(AddinGlobals& g) : g_(g), sinks_(std::make_unique<Sinks>(*this)) {}

clsAImanager::~clsAImanager() {
  // The sinks go before the wrappers, so no event handler runs on a half-emptied manager. A
  // wrapper whose last reference is in the list runs its own destructor here, which logs and tries
  // the clean-up.
  sinks_.reset();
  expl_wrappers_.clear();
  Log("clsAImanager:class_terminate fires..");
}

void clsAImanager::Log(const std::string& line) const { g_.Log(line); }

// g_ is a plain reference and keeps nothing alive; the returned pointer does, for as long as the
// caller holds it.
std::shared_ptr<AddinGlobals> clsAImanager::Keep() const {
  return std::static_pointer_cast<AddinGlobals>(g_.shared_from_this());
}

void clsAImanager::ReRegisterDlls() { Log("clsAImanager.ReRegisterDlls runs..."); }

// Number and description are set before HandleError is called, since it receives only the
// procedure and the step. Once the handler is gone the error is dropped without a word.
void clsAImanager::Report(const char* proc, const Error& e, int16_t step) const {
  if (!g_.errHandler) return;
  g_.errHandler->ErrorNumber(e.Number());
  g_.errHandler->ErrorDescription(e.Description());
  std::string none;
  g_.errHandler->HandleError(proc, none, step);
}

namespace {

const char* Shown(bool b) { return b ? "True" : "False"; }

}  // namespace

// ---------------------------------------------------------------------------
// Explorer wrappers

void clsAImanager::CreateExplWrapper(const ol::Explorer& poExpl) {
  try {
    auto wrapper = std::make_shared<clsExplorer>(g_);
    // Subscribes the wrapper to its window and makes it goExplWrap, so the newest window becomes
    // the current one.
    wrapper->Explorer(poExpl);
    ++wrapper_count_;
    // The wrapper hands this number back to RemoveExpl when its window closes. Numbers are not
    // reused: after windows 1 and 2, with 1 closed, the next is 3.
    wrapper->TempID(wrapper_count_);
    expl_wrappers_.emplace_back(std::to_string(wrapper_count_), wrapper);
    Log("clsAImanager.CreateExplWrapper: oExplWrap object added to the explorers collection. "
        "Key = " +
        std::to_string(wrapper_count_));
  } catch (const Error& e) {
    Report("clsAImanager.CreateExplWrapper", e);
  }
}

void clsAImanager::moExplorers_NewExplorer(const ol::Explorer& explorer) {
  try {
    Log("clsAImanager.moExplorers_NewExplorer: new explorer created");
  } catch (const Error& e) {
    try {
      Log("clsAImanager.moExplorers_NewExplorer: error# (ns) no expl.wrapper created. Err: " +
          std::to_string(e.Number()) + " " + e.Description());
    } catch (...) {
    }
    return;
  }
  // Its menu is built at its first activation after the engine is ready.
  CreateExplWrapper(explorer);
}

// Called from the wrapper's own Close handler. The id is looked up as text, 2 as "2"; an id that
// is not in the list is logged and changes nothing.
void clsAImanager::RemoveExpl(int32_t plItemID) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  const std::string key = std::to_string(plItemID);
  const auto it = std::find_if(expl_wrappers_.begin(), expl_wrappers_.end(),
                               [&](const auto& entry) { return entry.first == key; });
  if (it == expl_wrappers_.end()) {
    Log("clsAImanager.RemoveExpl: error 5 ignored: invalid procedure call or argument");
    return;
  }
  // Held to the end: its own end tries the clean-up too.
  const std::shared_ptr<clsExplorer> removed = it->second;
  try {
    expl_wrappers_.erase(it);
    if (g_.mainLog)
      Log("clsAImanager.RemoveExpl: oIExpl object removed from collection; key: " + key);
    // The oldest wrapper left becomes the current one, whichever window closed: with 1, 2 and 3
    // open, closing 3 makes 1 current. After the last removal goExplWrap is not changed here.
    if (!expl_wrappers_.empty()) g_.goExplWrap = expl_wrappers_.front().second;
    g_.CleanUpGlobals(false);
  } catch (const Error& e) {
    Report("clsAImanager.RemoveExpl", e);
  }
}

// ---------------------------------------------------------------------------
// Broadcasts to every explorer's menu

void clsAImanager::ToggleMnuBtns(bool pbState, bool pbResetBtns, bool pbForLongRunning) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    Log(std::string("clsAImanager.ToggleMnuBtns: to ") + Shown(pbState) +
        " resetbtns: " + Shown(pbResetBtns) + " longrunning: " + Shown(pbForLongRunning));
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!menu) Raise(91, "clsAImanager.ToggleMnuBtns");
    // The loop runs over a copy, which keeps each wrapper alive and the iteration valid even if a
    // call changes the list meanwhile.
    const Wrappers wrappers = expl_wrappers_;
    for (const auto& [key, wrapper] : wrappers) {
      menu->ExplWrap(*wrapper);
      // A reset wins over the long-running captions when both are asked for. The buttons
      // themselves are switched in either case.
      if (pbResetBtns) {
        Log("clsAImanager.ToggleMnuBtns: resetting buttons in explorer " +
            wrapper->Explorer().Caption());
        menu->ResetBtnCaptions();
      } else if (pbForLongRunning) {
        menu->SetLongRunningCaptions();
      }
      menu->ToggleLongRunningBtns(pbState);
    }
    if (const std::shared_ptr<clsExplorer> current = g_.goExplWrap) menu->ExplWrap(*current);
  } catch (const Error& e) {
    // Once the clean-up has started a missing menu is expected, so the error is not reported.
    if (!g_.gbCleanUpStarted) Report("clsAImanager.ToggleMnuBtns", e);
  }
}

void clsAImanager::ToggleSyncFldBtns(bool pbBool) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    Log(std::string("clsAImanager.ToggleSyncFldBtns: to ") + Shown(pbBool));
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!menu) Raise(91, "clsAImanager.ToggleSyncFldBtns");
    const Wrappers wrappers = expl_wrappers_;
    for (const auto& [key, wrapper] : wrappers) {
      menu->ExplWrap(*wrapper);
      menu->ToggleSyncFldSubmenu(pbBool);
    }
    if (const std::shared_ptr<clsExplorer> current = g_.goExplWrap) menu->ExplWrap(*current);
  } catch (const Error& e) {
    if (!g_.gbCleanUpStarted) Report("clsAImanager.ToggleSyncFldBtns", e);
  }
}

void clsAImanager::SetLMchangesInMenu(bool pbLM) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  try {
    Log(std::string("clsAImanager.SetLMchangesInMenu: localmodeLAN set to ") + Shown(pbLM));
    // Set before the menu is looked for, so the mode holds even when there is no menu and error 91
    // is reported.
    g_.gbLocalModeLAN = pbLM;
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!menu) Raise(91, "clsAImanager.SetLMchangesInMenu");
    const Wrappers wrappers = expl_wrappers_;
    for (const auto& [key, wrapper] : wrappers) {
      // Stands in for the ExplWrap call of the other broadcasts: it binds the menu to a window
      // that has a folder, even when the menu is built already and nothing new is made.
      wrapper->CreateToviMenu(false);
      menu->SetLocalModeChanges();
    }
    // Back to the current window, as the other broadcasts end.
    if (const std::shared_ptr<clsExplorer> current = g_.goExplWrap) menu->ExplWrap(*current);
  } catch (const Error& e) {
    Report("clsAImanager.SetLMchangesInMenu", e);
  }
}

// The text is not read; the message serves only as the signal to call SetInitReady.
void clsAImanager::FillCompsArray(const std::string& /*psCompsInfo*/) {
  try {
    const std::shared_ptr<clsMenuWrap> menu = g_.goMenuWrap;
    if (!menu) Raise(91, "clsAImanager.FillCompsArray");
    menu->SetInitReady();
  } catch (const Error& e) {
    Report("clsAImanager.FillCompsArray", e);
  }
}

void clsAImanager::Start() {
  const auto keep = Keep();
  const auto self = shared_from_this();
  // Records how far the start has come; the error handler gets it with the error.
  int16_t step = 0;
  try {
    step = 1;
    int32_t id = 0;
    // An engine left over from an earlier session is ended before the bridge starts a new one. The
    // id is filled in only when a process was found.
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
    // Has to exist before a menu is built, as CreateToviMenu raises 91 without it.
    g_.goMenuWrap = std::make_shared<clsMenuWrap>(g_);
    step = 5;
    CreateExplWrapper(active);
    step = 6;
    // In ribbon mode the host asks for the menu through GetCustomUI, so it is built here only for
    // the other mode.
    if (!g_.RibbonMode())
      if (const std::shared_ptr<clsExplorer> wrapper = g_.goExplWrap) wrapper->CreateToviMenu(true);
    step = 7;
    sinks_->outlook = g_.goOutl->Subscribe(*sinks_);
    sinks_->moExplorer = active;
    // The wrapper hears this window's Close as well. It removes itself from the list, while the
    // manager tries the clean-up and moves on to another window.
    sinks_->explorer = active.Subscribe(*sinks_);
    sinks_->explorers = g_.goOutl->Explorers().Subscribe(*sinks_);
    step = 10;
    g_.goFldCurrent = std::make_shared<clsFldCurrent>(g_);
    const ol::MAPIFolder folder = active.CurrentFolder();
    if (folder.IsNothing()) {
      Log("clsAImanager.Start: goOutl.ActiveExplorer.CurrentFolder is nothing");
      // With no folder shown, the tracker starts on default folder 6, the Inbox.
      g_.goFldCurrent->SetFld(g_.goNameSpace->GetDefaultFolder(6));
    } else {
      g_.goFldCurrent->SetFld(folder);
    }
    step = 11;
    g_.goSrvInterface = std::make_shared<clsSrvInterface>(g_);
    const std::shared_ptr<clsSrvInterface> bridge = g_.goSrvInterface;
    // True ends the start without waiting: the engine reports later, through ExeInitReady. What
    // follows is the refusal: a message, the buttons reset and switched off, then the clean-up,
    // which comes last because the toggle needs the menu wrapper.
    if (bridge->StartServer(false)) {
      Log("clsAImanager.Start: end");
      return;
    }
    g_.ShowMsgBox(g_.lang ? g_.lang->GetStr(1199) : "", "ShowMsgNoRunWithProfile", false);
    ToggleMnuBtns(false, true, false);
    g_.CleanUpGlobals(true);
  } catch (const Error& e) {
    // Numbers 996 to 999 leave as 999 with their description, after the manager is taken out of
    // the state: 997 reaches the caller as 999. Others, such as 995, go to the error handler and
    // Start returns normally.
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
  // Set before the buttons and the ribbon are refreshed, so that code reading the flag during the
  // refresh finds the engine ready.
  g_.gbInitReady = true;
  // Mail that came during start-up was only noted by moOutlook_NewMail; the engine is told of it
  // now, once, however many arrived.
  if (g_.gbMonMail && new_mail_arrived_) {
    if (const auto bridge = g_.goSrvInterface)
      bridge->SendToSrv(false, "NewMailArrived", Variant(""), Variant(""), Variant(""),
                        Variant(""));
  }
  ToggleMnuBtns(true, true, false);
  // Invalidate makes the host ask for labels and enabled states again. goRibbon is null until the
  // host has called ribbonLoaded.
  if (g_.outlookYear >= 2010)
    if (const std::shared_ptr<ol::IRibbonUI> ribbon = g_.goRibbon) ribbon->Invalidate();
  if (!g_.gbNoTLFldsIncluded) g_.timers().StartTimer("TestTovimerIsRunning", 600000);
}

// The timer's name picks the work, and an unknown name does nothing. The two engine checks stop
// once the clean-up has started, while ShuttingDown still sets its flag.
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
  // Each run starts the timer for the next one. The return above comes first, so the chain ends
  // once the engine is marked as not logged on.
  g_.timers().StartTimer("TestTovimerIsRunning", 600000);
  if (const auto bridge = g_.goSrvInterface) bridge->TestIfSrvRunning();
}

void clsAImanager::ShowToviFrmInSrv(const std::string& psForm) {
  const auto keep = Keep();
  const auto self = shared_from_this();
  if (g_.gbSrvNotLoggedOn) return;
  const std::shared_ptr<clsSrvInterface> bridge = g_.goSrvInterface;
  if (!bridge) Raise(91, "clsAImanager.ShowToviFrmInSrv");
  // When the engine has gone, the person is told, it is started again, and the request goes out
  // after a fixed pause instead of waiting for a ready report.
  if (!bridge->IsToviProcessRunning()) {
    g_.MsgBox(g_.lang ? g_.lang->GetStr(1190) : "", vbExclamation | vbOKOnly);
    bridge->StartServer(true);
    g_.DoEvents();
    g_.machine().loop().Sleep(5000);
  }
  bridge->SendToSrv(false, psForm, Variant(""), Variant(""), Variant(""), Variant(""));
}

void clsAImanager::ServerNotLoggedOn() {
  // From here on the running check and ShowToviFrmInSrv return at once, so neither uses the bridge
  // after its reference is dropped.
  g_.gbSrvNotLoggedOn = true;
  if (const auto bridge = g_.goSrvInterface) bridge->KillSrvRef();
}

void clsAImanager::moOutlook_NewMail() {
  // Only the first mail before the engine is ready matters; later ones change nothing.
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
    // goOutl is tested after the clean-up, which may have let it go. Only while windows remain
    // does the manager follow another one.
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
