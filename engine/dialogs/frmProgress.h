// The generic progress window: a caption, an explanation line, a busy line
// and a bar, with or without a Cancel button. Its owner moves the bar and
// unloads it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class SrvGlobals;

class frmProgress : public forms::Form {
 public:
  explicit frmProgress(SrvGlobals& g);

  void NoCancel(bool value);
  void CaptionForm(const std::string& value) { Caption(value); }
  void CaptionCancel(const std::string& value) { cmdCancel.Caption(value); }
  void LabelExplain(const std::string& value) { lblExplain.Caption(value); }
  void LabelBusy1(const std::string& value) { lblBusy1.Caption(value); }
  // Asked as a yes-or-no question before the run is cancelled; none when
  // empty.
  void CancelQuestion(const std::string& value) { cancel_question_ = value; }
  // The 32-bit setting that "Do not show this window anymore" writes: 0
  // while ticked, 1 otherwise. The box shows only with a setting.
  void DoNotShowVar(const std::string& value);
  // Values of 0 or less are ignored.
  void MaxNrInProgBar(int32_t value);
  // Ignored above the maximum.
  void NextProgBarPosition(int32_t value);
  // Called when the user cancels (after a yes to the question), before the
  // window unloads itself.
  std::function<void()> CancelProgress;

  forms::Label lblExplain;
  forms::Label lblBusy1;
  forms::ProgressBar ProgBar;
  forms::CheckBox chkDoNotShow;
  forms::CommandButton cmdCancel;

 private:
  void cmdCancel_Click();
  void chkDoNotShow_Click();

  SrvGlobals& g_;
  std::string cancel_question_;
  std::string do_not_show_var_;
};

}  // namespace tov
