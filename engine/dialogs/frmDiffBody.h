// The notes-conflict window, as the item helpers ask for it: both notes
// texts side by side and the choice to import the other computer's, keep
// this computer's or append both. Its dialog belongs to the compare and
// conflict dialogs; until that is built no window exists and the check
// takes the unattended answer, append, so that no text is lost.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/forms/Form.h"
#include "platform/ol/Object.h"
#include "platform/os/Machine.h"

namespace tov {

class SrvGlobals;

class frmDiffBody : public forms::Form {
 public:
  using forms::Form::Form;

  // Inputs, set before each showing.
  std::string ItemSubject, CompName, DateThis, DateOther, PropThis, PropOther;
  ol::Object redObjOnThis, redObjOnOther;

  // Outputs: 2 import the other's notes, 3 send this computer's, 20 append;
  // 14 in IsSameForNextImports applies the choice to the later conflicts.
  int32_t Choice = 0;
  int32_t IsSameForNextImports = 15;
  bool UserClosedDialog = false;

  // Every showing opens on the append choice.
  static constexpr int32_t kAppend = 20;
};

// The one notes-conflict window of the engine's process, made when first
// needed; no maker: no window in this build.
class DiffBodyWindows {
 public:
  explicit DiffBodyWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmDiffBody>()> make;

  std::shared_ptr<frmDiffBody> Window() {
    if (!instance_ && make) instance_ = make();
    return instance_;
  }

 private:
  std::shared_ptr<frmDiffBody> instance_;
};

}  // namespace tov
