// The common dialog control: the file-open dialog a form shows from code.
// It is never seen on the form itself; ShowOpen asks the machine's user
// interface, whose backend stands for the person choosing a file.
#pragma once

#include <cstdint>
#include <string>

#include "platform/forms/Control.h"

namespace tov::forms {

namespace err {
// "Cancel was selected", raised by ShowOpen when CancelError is set.
inline constexpr int32_t kCancelSelected = 32755;
}  // namespace err

struct CommonDialogDesign {
  Rect at;
  bool visible = false;
  bool enabled = true;
  std::string tool_tip;
  std::string dialog_title;
  // Pairs of description and pattern, "Text files|*.txt|All files|*.*".
  std::string filter;
  std::string file_name;
  bool cancel_error = false;
};

class CommonDialog : public ControlOf<CommonDialogDesign> {
 public:
  CommonDialog(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& DialogTitle() const { return state().dialog_title; }
  void DialogTitle(std::string value) { state().dialog_title = std::move(value); }
  const std::string& Filter() const { return state().filter; }
  void Filter(std::string value) { state().filter = std::move(value); }
  const std::string& FileName() const { return state().file_name; }
  void FileName(std::string value) { state().file_name = std::move(value); }
  bool CancelError() const { return state().cancel_error; }
  void CancelError(bool value) { state().cancel_error = value; }

  // The file-open dialog: FileName becomes the chosen file's full path, or
  // "" when the person cancels, which raises 32755 with CancelError set.
  void ShowOpen();

  bool AppearsAtRunTime() const override { return false; }
};

}  // namespace tov::forms
