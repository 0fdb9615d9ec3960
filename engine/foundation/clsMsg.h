// One message to the user through frmMessage: the caller sets the text and
// options, calls one show operation and reads the answer. Adds what a plain
// message box lacks: a remembered "do not show again" box, a link, option
// buttons, an optional Cancel button and a time-out.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/foundation/FoundationContext.h"
#include "engine/foundation/frmMessage.h"

namespace tov {

// Answers of the show operations.
inline constexpr int32_t kMsgNotShown = 0;  // suppressed by its switch
inline constexpr int32_t kMsgYes = 14;
inline constexpr int32_t kMsgNo = 15;  // also the close box
inline constexpr int32_t kMsgOption1 = 16;
inline constexpr int32_t kMsgOption2 = 17;
inline constexpr int32_t kMsgOption3 = 21;
inline constexpr int32_t kMsgTimedOut = 21;

class clsMsg {
 public:
  explicit clsMsg(FoundationContext& ctx) : ctx_(ctx) {}
  clsMsg(const clsMsg&) = delete;
  clsMsg& operator=(const clsMsg&) = delete;
  ~clsMsg();

  std::string Message;
  // Remember the don't-show-again answer only until the process ends.
  bool DuringThisSession = false;
  std::string Option1;
  std::string Option2;
  std::string Option3;
  // What an unattended run answers: OK (yes, or option 1) instead of the
  // close box.
  bool UnattendedOk = false;

  // Raises 6 when the minutes overflow 32-bit milliseconds.
  void TimeOutMinutes(int32_t plMin);
  // The switch name; asks for the check box.
  void DontShowAgainVar(const std::string& psVar);
  // A caption of the caller's; the switch is then not consulted.
  void CaptionCheckBox(const std::string& psCaption);

  // Waits until the message is closed or timed out.
  void ShowMsg(bool pbCanBeCanceled);
  // Shown without taking the focus; returns at once.
  void ShowMsgNoFocus();
  // kMsgYes, kMsgNo, kMsgTimedOut or kMsgNotShown.
  int32_t ShowYesNoMsg();
  // kMsgOption1, kMsgOption2, kMsgOption3 (also a time-out) or kMsgNotShown.
  int32_t ShowOptionsMsg(bool pbCanBeCanceled);
  void SetHyperLink(const std::string& psShowCaption, const std::string& psLink);
  bool IsCheckboxSet() const { return mfrm && mfrm->IsCheckboxSet(); }
  bool IsCanceled() const { return mfrm && mfrm->IsCanceled; }
  // The window was closed by OK, not by its close box or the time-out.
  bool IsOkClicked() const { return mfrm && mfrm->OkClicked(); }
  // The "dialogTimeOut" timer fired: the waiting loop closes the window.
  void TimeOutFired() { mbTimedOut = true; }
  // The window was closed by its time-out.
  bool TimedOut() const { return mbTimedOut; }

 private:
  // Makes the window; false when its switch suppresses it.
  bool PrepareMsgForm();
  void ShowAndWait();
  void SaveDontShowAgain();
  void Beep() const;

  FoundationContext& ctx_;
  int32_t mlTimeOut = 0;
  bool mbTimedOut = false;
  std::string msLinkCaption;
  std::string msLink;
  std::string msVar;
  std::string msCaptionCheckBox;
  bool mbCheckBox = false;
  bool mbCancel = false;
  std::shared_ptr<frmMessage> mfrm;
};

}  // namespace tov
