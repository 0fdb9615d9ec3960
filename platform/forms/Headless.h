// The backend of a run with nobody at the screen: each form takes the answer
// it declares (its close box unless it says otherwise), each message box
// its Cancel or No, and every answer is logged.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::forms {

class HeadlessBackend : public Backend {
 public:
  explicit HeadlessBackend(Ui& ui) : ui_(ui) {}

  // The answer follows at the next yield, like a click; a form under
  // another modal one gets it once that has closed.
  void OnShow(Form& form, bool modal) override;
  void OnClose(Form& form, Closing how) override;
  int32_t MsgBox(const MsgBoxRequest& box) override;
  std::optional<std::string> FileOpen(const FileDialogRequest& request) override;

 private:
  struct Pending {
    FormRef form;
    int64_t showing = 0;
    Answer answer;
  };

  void Post(Pending pending);
  void Run(const Pending& pending);

  Ui& ui_;
  std::vector<Pending> waiting_;
};

// Carries out an answer on a shown form; false when the form could not take
// it (no such control, hidden, disabled, no close box).
bool ApplyAnswer(Form& form, const Answer& answer);
// "closed with its close box", "clicked cmdOk", "left open".
std::string DescribeAnswer(const Answer& answer);
// "OK", "Cancel", "Abort", "Retry", "Ignore", "Yes", "No".
std::string MsgBoxResultName(int32_t result);

}  // namespace tov::forms
