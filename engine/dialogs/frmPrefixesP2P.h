// The subject prefixes of peer-to-peer mode: the user's prefix for each
// partner, stored as soon as its box is left; OK switches to the user's
// prefixes.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"

namespace tov {

class SrvGlobals;
class clsComputer;

class frmPrefixesP2P : public forms::Form {
 public:
  explicit frmPrefixesP2P(SrvGlobals& g);

  bool UserClosedDialog = false;
  bool PrefixesAreSet = false;

  forms::Label lblComp;
  forms::ListBox lstComps;
  forms::Label lblUsePrefix;
  forms::TextBox txtPrefix;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void cmdOK_Click();
  void ShowSelectedCompPrefix();
  void txtPrefix_LostFocus();

  SrvGlobals& g_;
  bool loading_ = false;
  std::shared_ptr<clsComputer> current_;
};

}  // namespace tov
