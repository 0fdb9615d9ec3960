#include "platform/forms/CommonDialog.h"

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::forms {

CommonDialog::CommonDialog(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void CommonDialog::ShowOpen() {
  FileDialogRequest request{.title = DialogTitle(), .filter = Filter(), .file_name = FileName()};
  const std::optional<std::string> chosen = Parent().ui().ShowOpen(request);
  state().file_name = chosen.value_or("");
  if (!chosen && CancelError()) Raise(err::kCancelSelected, Name(), "Cancel was selected.");
}

}  // namespace tov::forms
