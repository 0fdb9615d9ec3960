// The compare run's question about an item that one of two computers lacks:
// create it where it is missing, delete it where it is, skip it now, or stop
// comparing with that computer. Its dialog belongs to the compare and
// conflict dialogs; until that is built no window exists and the question
// takes the unattended answer, skip, so that nothing is created or deleted
// that the user did not choose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Form.h"
#include "platform/os/Machine.h"

namespace tov {

class frmDelOrCreate : public forms::Form {
 public:
  using forms::Form::Form;

  // Answers in Choice.
  static constexpr int32_t kCreate = 0;
  static constexpr int32_t kDelete = 1;
  static constexpr int32_t kSkip = 2;
  static constexpr int32_t kStop = 9;

  // Inputs, set before the showing. DisplayItem: 0 contact, 1 appointment,
  // 2 task, 3 note, 4 e-mail, 5 distribution list. RunMode: 1 the item is
  // missing on this computer, 2 on the partner.
  std::string CompName, ItemDisplayName, ItemDisplayNameLong, FldPathOther;
  int32_t DisplayItem = 0;
  int32_t RunMode = 0;

  // Outputs. A dialog ended by its close box leaves Choice at skip: only
  // OK or Cancel make a choice. ChoiceDiffNow 1 applies it to the rest of
  // this compare run, ChoiceDiffAlways 1 to every run with this computer.
  int32_t Choice = kSkip;
  int32_t ChoiceDiffNow = 0;
  int32_t ChoiceDiffAlways = 0;
  bool UserClosedDialog = false;

 protected:
  void Form_Unload(bool& /*cancel*/) override { UserClosedDialog = true; }
};

// Makes a new question window for each item; no maker: no window in this
// build.
class DelOrCreateWindows {
 public:
  explicit DelOrCreateWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmDelOrCreate>()> make;

  std::shared_ptr<frmDelOrCreate> New() const { return make ? make() : nullptr; }
};

}  // namespace tov
