// The groupware profiles the engine runs with: OK stores them by name, and
// the add-in reads the choice at its next start.
#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"

namespace tov {

class SrvGlobals;

class frmSelProfiles : public forms::Form {
 public:
  explicit frmSelProfiles(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::Label lblExplain;
  forms::ListBox lstProfiles;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void cmdOK_Click();

  SrvGlobals& g_;
  bool loading_ = false;
  bool changed_ = false;
};

}  // namespace tov
