// The generic progress window: a caption, an explanation line, a busy line
// and a bar, with or without a Cancel button. Its owner configures it
// before it loads, moves the bar and unloads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class SharedGlobals;
class SrvGlobals;

class frmProgress : public forms::Form {
 public:
  explicit frmProgress(SrvGlobals& g);
  ~frmProgress() override;

  // Read once, when the window loads.
  void NoCancel(bool value) { no_cancel_ = value; }
  void CaptionForm(const std::string& value) { caption_form_ = value; }
  void CaptionCancel(const std::string& value) { caption_cancel_ = value; }
  // Asked as a yes-or-no question before the run is cancelled; none when
  // empty.
  void CancelQuestion(const std::string& value) { cancel_question_ = value; }
  // The 32-bit setting that "Do not show this window anymore" writes: 0
  // while ticked, 1 otherwise. The box shows only with a setting.
  void DoNotShowVar(const std::string& value) { do_not_show_var_ = value; }
  // Kept until the window loads, shown at once afterwards.
  void LabelExplain(const std::string& value);
  void LabelBusy1(const std::string& value);
  // Values of 0 or less are ignored.
  void MaxNrInProgBar(int32_t value);
  void MinNrInProgBar(int32_t value);
  // A position the bar cannot take is ignored.
  void NextProgBarPosition(int32_t value);
  // Moves the shown window to a remembered place; a place off the screen
  // centres it instead.
  void MoveToRemembered(int32_t left, int32_t top);
  // True from the end of the first load on.
  bool Loaded() const { return loaded_; }
  // Called when the user cancels (after a yes to the question), before the
  // window unloads itself; dropped when the window unloads.
  std::function<void()> CancelProgress;
  bool UserClosedDialog = false;

  forms::Label lblExplain;
  forms::Label lblBusy1;
  forms::ProgressBar ProgBar;
  forms::CheckBox chkDoNotShow;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void cmdCancel_Click();
  void chkDoNotShow_Click();

  SrvGlobals& g_;
  const std::weak_ptr<SharedGlobals> engine_;
  std::string caption_form_;
  std::string caption_cancel_;
  std::string cancel_question_;
  std::string do_not_show_var_;
  std::string explain_;
  std::string busy_;
  bool no_cancel_ = false;
  bool loaded_ = false;
};

}  // namespace tov
