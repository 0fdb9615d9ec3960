// Every property of a contact on both computers side by side, read only.
// It asks nothing and lives on after the window that opened it closes.
#pragma once

#include <memory>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/forms/Controls.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/Object.h"
#include "platform/os/Machine.h"

namespace tov {

class frmCntShowBoth : public ConflictDialog {
 public:
  explicit frmCntShowBoth(SrvGlobals& g);

  ol::mapi::SafeContactItem redCntOnThis, redCntOnOther;
  std::string CompName;
  // True once loaded: nobody waits for the window.
  bool UserClosedDialog = false;

  forms::Label lblThis, lblOther;
  forms::TextBox txtThis, txtOther;
  forms::CommandButton cmdClose;

  // The contact as lines of "label: value", grouped by one empty line.
  std::string FillContactText(const ol::mapi::SafeContactItem& contact) const;

  // Opens one more window for the two contacts, shown without waiting.
  static void Open(SrvGlobals& g, const ol::Object& on_this, const ol::Object& on_other,
                   const std::string& comp_name);
  // The windows still open go when the engine closes.
  static void UnloadAll(SrvGlobals& g);

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;
};

}  // namespace tov
