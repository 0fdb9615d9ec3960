// Which stores of the session the engine works with: a list of included
// stores, or of excluded ones. OK stores the choice and lets the folder
// monitor drop or add the affected stores' wrappers at once.
#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"

namespace tov {

class SrvGlobals;

class frmSelStores : public forms::Form {
 public:
  explicit frmSelStores(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::CheckBox chkInclFlds;
  forms::Label lblExplain;
  forms::ListBox lstStores;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void chkInclFlds_Click();
  void cmdOK_Click();
  void ShowMode();

  SrvGlobals& g_;
  bool loading_ = false;
  bool include_ = false;
  bool changed_ = false;
};

}  // namespace tov
