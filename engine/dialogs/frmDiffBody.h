// The notes-conflict window: the notes here were changed after the
// received update was made. Import the other computer's notes (2), keep
// this computer's and send them (3), or append both (20), the answer of
// the close box too, so that no text is lost. Its caller keeps the one
// window between questions; each showing starts without an answer.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/core/Variant.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/ol/Object.h"
#include "platform/os/Machine.h"

namespace tov {

class frmDiffBody : public ConflictDialog {
 public:
  explicit frmDiffBody(SrvGlobals& g);

  static constexpr int32_t kImport = 2;
  static constexpr int32_t kKeepThis = 3;
  static constexpr int32_t kAppend = 20;

  std::string CompName, ItemSubject;
  // When the notes were last changed here and on the sender, as shown.
  std::string DateThis, DateOther;
  Variant PropThis, PropOther;
  int32_t Choice = kAppend;
  // 14 the same choice for the other changes read now, 15 the box was
  // cleared, 0 untouched.
  int32_t IsSameForNextImports = 0;
  bool UserClosedDialog = false;
  ol::Object redObjOnThis, redObjOnOther;

  forms::Label lblExplain;
  forms::Frame frmThis;
  forms::TextBox txtPropThis;
  forms::Frame frmOther;
  forms::TextBox txtPropOther;
  forms::Label lblTodo;
  forms::OptionButton optUpdThis, optUpdOther, optAppend;
  forms::CheckBox chkOtherImp;
  forms::CommandButton cmdShowBothCnts;
  forms::Label lblTellMore;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
};

// The one notes-conflict window of the engine, made when first needed and
// let go with the engine.
class DiffBodyWindows {
 public:
  explicit DiffBodyWindows(os::Machine&) {}
  std::shared_ptr<frmDiffBody> Window(SrvGlobals& g);
  void Release(const SrvGlobals& g);

 private:
  std::shared_ptr<frmDiffBody> instance_;
};

}  // namespace tov
