/*
 * Shows one message window and turns what the user did into an answer. A show operation has
 * PrepareMsgForm build the window, or stop when the message is switched off, then sets the style
 * and mostly hands over to ShowAndWait. That runs the message loop until the window is closed or
 * the timer, reaching this object through ctx_.goMsg, marks it timed out. SaveDontShowAgain then
 * stores a ticked box where PrepareMsgForm looks for it next time.
 */
#include "engine/foundation/clsMsg.h"

#include <algorithm>
#include <limits>

#include "engine/foundation/apiRegistry.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {

constexpr char kTimerName[] = "dialogTimeOut";
constexpr int32_t kObjectNotSet = 91;
constexpr int32_t kMsPerMinute = 60000;
constexpr int32_t kWaitStepMs = 250;

}  // namespace

clsMsg::~clsMsg() {
  // The context must not keep a pointer to a destroyed message, which a late timer would then
  // call.
  if (ctx_.goMsg == this) ctx_.goMsg = nullptr;
}

void clsMsg::TimeOutMinutes(int32_t plMin) {
  // The limits are checked by division before multiplying, because signed overflow is undefined.
  // 35791 minutes give 2147460000 ms and fit; 35792 raise the error.
  if (plMin > std::numeric_limits<int32_t>::max() / kMsPerMinute ||
      plMin < std::numeric_limits<int32_t>::min() / kMsPerMinute)
    Raise(err::kOverflow, "clsMsg.TimeOutMinutes");
  mlTimeOut = plMin * kMsPerMinute;
}

void clsMsg::DontShowAgainVar(const std::string& psVar) {
  msVar = psVar;
  mbCheckBox = true;
}

void clsMsg::CaptionCheckBox(const std::string& psCaption) {
  msCaptionCheckBox = psCaption;
  mbCheckBox = true;
}

void clsMsg::SetHyperLink(const std::string& psShowCaption, const std::string& psLink) {
  msLinkCaption = psShowCaption;
  msLink = psLink;
}

void clsMsg::Beep() const { ctx_.machine().Service<forms::Ui>().Beep(); }

bool clsMsg::PrepareMsgForm() {
  mfrm = std::make_shared<frmMessage>(ctx_);
  mfrm->Message = Message;
  mfrm->UnattendedOk = UnattendedOk;

  if (mbCheckBox) {
    bool show = true;
    if (!msCaptionCheckBox.empty()) {
      show = true;
    } else if (DuringThisSession) {
      show = ctx_.dontShowThisRun.find(";" + msVar + ";") == std::string::npos;
    } else {
      if (!ctx_.registry) Raise(kObjectNotSet, "clsMsg.PrepareMsgForm");
      const int32_t value =
          ctx_.registry->GetLongValue(os::HKEY_CURRENT_USER, ctx_.settingsKey, msVar, true);
      // Both 1 and -1 mean show. Any other value, such as the 0 stored for a ticked box,
      // suppresses the message.
      show = value == 1 || value == -1;
    }
    if (!show) {
      mfrm.reset();
      return false;
    }
    if (!ctx_.lang) Raise(kObjectNotSet, "clsMsg.PrepareMsgForm");
    std::string caption = msCaptionCheckBox.empty() ? ctx_.lang->GetStr(164) : msCaptionCheckBox;
    if (DuringThisSession) caption += ctx_.lang->GetStr(595);
    mfrm->CaptionCheckBox = caption;
  }
  if (mbCancel) mfrm->CanBeCanceled = true;
  if (!msLinkCaption.empty() && !msLink.empty()) {
    mfrm->CaptionLink = msLinkCaption;
    mfrm->HyperLink = msLink;
  }
  return true;
}

void clsMsg::ShowAndWait() {
  if (ctx_.isAddin) {
    // The add-in's window is modal and has no time-out.
    mfrm->Show(forms::vbModal);
    SaveDontShowAgain();
    return;
  }
  // A partner's message waits for nobody longer than its time-out.
  if (mlTimeOut <= 0 && ctx_.partnerMsgTimeOutMinutes > 0)
    mlTimeOut = std::min(ctx_.partnerMsgTimeOutMinutes,
                         std::numeric_limits<int32_t>::max() / kMsPerMinute) *
                kMsPerMinute;
  // The message's own time-out comes first and a partner's fills in when there is none. It is held
  // to 35791 minutes, so the product fits 32 bits.
  const bool timed = mlTimeOut > 0;
  if (timed) {
    ctx_.goMsg = this;
    ctx_.StartTimer(kTimerName, mlTimeOut);
  }
  Beep();
  ctx_.ShowToviWindow(*mfrm, WindowWait::kNo, WindowOnTop::kBriefly);

  os::MessageLoop& loop = ctx_.machine().loop();
  // Both flags change from inside the loop calls below, by the user's click or by the timer. A
  // time-out is therefore noticed up to one wait step late.
  while (!mfrm->UserClosedDialog && !mbTimedOut) {
    loop.Sleep(kWaitStepMs);
    loop.DoEvents();
  }

  if (ctx_.goMsg == this) ctx_.goMsg = nullptr;
  // A time-out left armed would close whichever dialog waits next.
  if (timed) ctx_.KillTimerForProc(kTimerName);
  if (mbTimedOut) mfrm->Unload();
  SaveDontShowAgain();
}

void clsMsg::SaveDontShowAgain() {
  if (msVar.empty() || !mbCheckBox || !mfrm || !mfrm->IsCheckboxSet()) return;
  if (DuringThisSession) {
    if (ctx_.dontShowThisRun.empty()) {
      // Names are kept between semicolons so that a search matches whole names: after A and B the
      // list is ";A;B;", in which ";AB;" is not found.
      ctx_.dontShowThisRun = ";" + msVar + ";";
    } else {
      ctx_.dontShowThisRun += msVar + ";";
    }
    return;
  }
  if (!ctx_.registry) Raise(kObjectNotSet, "clsMsg.SaveDontShowAgain");
  ctx_.registry->SetLongValue(os::HKEY_CURRENT_USER, ctx_.settingsKey, msVar, 0);
}

void clsMsg::ShowMsg(bool pbCanBeCanceled) {
  mbCancel = pbCanBeCanceled;
  if (!PrepareMsgForm()) return;
  mfrm->MsgStyle = frmMessage::kInformation;
  Beep();
  ShowAndWait();
}

void clsMsg::ShowMsgNoFocus() {
  if (!PrepareMsgForm()) return;
  mfrm->MsgStyle = frmMessage::kInformation;
  Beep();
  mfrm->ShowNoActivate(false);
  SaveDontShowAgain();
}

int32_t clsMsg::ShowYesNoMsg() {
  if (!PrepareMsgForm()) return kMsgNotShown;
  mfrm->MsgStyle = frmMessage::kYesNo;
  Beep();
  ShowAndWait();
  // Asked before the buttons, since a window closed by its time-out has no Yes click and would
  // otherwise count as No.
  if (mbTimedOut) return kMsgTimedOut;
  return mfrm->YesBtnClicked() ? kMsgYes : kMsgNo;
}

int32_t clsMsg::ShowOptionsMsg(bool pbCanBeCanceled) {
  mbCancel = pbCanBeCanceled;
  if (!PrepareMsgForm()) return kMsgNotShown;
  mfrm->MsgStyle = frmMessage::kOptions;
  mfrm->CaptionOption1 = Option1;
  mfrm->CaptionOption2 = Option2;
  if (!Option3.empty()) mfrm->CaptionOption3 = Option3;
  Beep();
  ShowAndWait();
  // This answer has the same value as kMsgOption3; a caller who offers a third option tells them
  // apart with TimedOut().
  if (mbTimedOut) return kMsgTimedOut;
  return mfrm->OptionChoosen();
}

}  // namespace tov
