// The system's own message window: an information message, a yes/no
// question, a choice between two or three options, or the busy window with
// its running progress bar; with an optional "do not show again" box and a
// link. clsMsg fills and shows it; ShowBusyMsgBox shows the busy style.
#pragma once

#include <cstdint>
#include <string>

#include "engine/foundation/FoundationContext.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class frmMessage : public forms::Form {
 public:
  static constexpr int16_t kInformation = 1;
  static constexpr int16_t kYesNo = 2;
  static constexpr int16_t kBusy = 3;
  static constexpr int16_t kOptions = 4;

  explicit frmMessage(FoundationContext& ctx);

  std::string Message;
  int16_t MsgStyle = 0;
  std::string CaptionCheckBox;
  std::string CaptionOption1;
  std::string CaptionOption2;
  std::string CaptionOption3;
  std::string CaptionLink;
  std::string HyperLink;
  bool CanBeCanceled = false;
  // An unattended run clicks OK (yes, or the selected first option) in
  // place of the close box.
  bool UnattendedOk = false;
  bool UserClosedDialog = false;
  bool IsCanceled = false;

  // The check box was ticked when the window closed.
  bool IsCheckboxSet() const { return mbCheckboxSet; }
  bool YesBtnClicked() const { return mbYesBtnClicked; }
  // Closed by OK, not by the close box or the time-out.
  bool OkClicked() const { return mbOkClicked; }
  // 16, 17 or 21 for the first, second or third option.
  int32_t OptionChoosen() const { return mlOptionChoosen; }

  // Nobody answers the busy window: its owner closes it.
  forms::Answer UnattendedAnswer() const override;

  forms::Label lblMessage{
      *this, "lblMessage", {.at = {255, 180, 6192, 1092}, .auto_size = true, .word_wrap = true}};
  forms::OptionButton optOne{*this, "optOne", {.at = {255, 1440, 6180, 300}}};
  forms::OptionButton optTwo{*this, "optTwo", {.at = {255, 1800, 6180, 300}}};
  forms::OptionButton optThree{*this, "optThree", {.at = {240, 2160, 6180, 300}, .visible = false}};
  forms::ProgressBar ProgBar{*this, "ProgBar", {.at = {240, 1440, 6375, 375}}};
  forms::CheckBox chkBox{*this, "chkBox", {.at = {255, 1815, 6216, 528}}};
  forms::Label lblLink{*this,
                       "lblLink",
                       {.at = {255, 2430, 6180, 240},
                        .visible = false,
                        .alignment = forms::vbCenter,
                        .font = {.bold = true, .underline = true},
                        .fore_color = forms::vbBlue}};
  forms::CommandButton cmdOk{
      *this, "cmdOk", {.at = {1716, 2835, 1440, 384}, .default_button = true}};
  forms::CommandButton cmdCancel{
      *this, "cmdCancel", {.at = {3384, 2835, 1440, 372}, .visible = false, .cancel = true}};
  forms::Timer tmrProgbar{*this, "tmrProgbar", {.enabled = false}};

 protected:
  void Form_Load() override;
  // Every way of closing passes here: a button, the close box, the time-out.
  void Form_Unload(bool& cancel) override;

 private:
  void cmdOk_Click();
  void cmdCancel_Click();
  void lblLink_Click();
  void tmrProgbar_Timer();
  // OK alone moves to the middle; with a cancel wish Cancel shows beside it.
  void PlaceOkAndCancel();
  void Layout();
  std::string Text(int16_t nr) const;

  FoundationContext& ctx_;
  bool mbCheckboxSet = false;
  bool mbYesBtnClicked = false;
  bool mbOkClicked = false;
  int32_t mlOptionChoosen = 0;
  int32_t mlProgress = 0;
};

}  // namespace tov
