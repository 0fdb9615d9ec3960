// The compare run's question about a compared folder that this computer
// lacks: create it here, delete it on the other computers, skip it, or stop
// comparing with that computer. Until its window is built none exists, and
// the question takes the unattended answer, skip, so that nothing is made
// or deleted that the person did not choose.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Form.h"
#include "platform/os/Machine.h"

namespace tov {

class frmFldCmp : public forms::Form {
 public:
  using forms::Form::Form;

  // Answers in Choice.
  static constexpr int32_t kCreate = 0;
  static constexpr int32_t kDeleteOnOthers = 1;
  static constexpr int32_t kSkip = 2;
  static constexpr int32_t kStop = 9;

  // Inputs, set before the showing. DisplayMode 1: the folder is missing
  // here.
  int32_t DisplayMode = 0;
  std::string FldName, FldPathOther, CompName;

  // Output. The close box leaves Choice at skip.
  int32_t Choice = kSkip;
  bool UserClosedDialog = false;

 protected:
  void Form_Unload(bool& /*cancel*/) override { UserClosedDialog = true; }
};

// Makes a new question window for each folder; no maker: no window in this
// build.
class FldCmpWindows {
 public:
  explicit FldCmpWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmFldCmp>()> make;

  std::shared_ptr<frmFldCmp> New() const { return make ? make() : nullptr; }
};

}  // namespace tov
