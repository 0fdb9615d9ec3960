// The subject prefixes of the client-server modes: whether the partners'
// own prefixes or the user's are used, the user's prefix for each partner
// (stored as soon as its box is left, kept on Cancel), and this computer's
// own prefix as the partners see it (changed on OK, behind the option
// password, in the partner list files on the servers).
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/TabControl.h"

namespace tov {

class SrvGlobals;
class clsComputer;

class frmPrefixes : public forms::Form {
 public:
  explicit frmPrefixes(SrvGlobals& g);

  bool UserClosedDialog = false;
  // False until OK.
  bool PrefixesAreSet = false;

  forms::TabControl SSTab1;
  // Tab 0, "How I see others".
  forms::OptionButton optPrUseOther;
  forms::Label lblComp1;
  forms::Label lblUsePrefix1;
  forms::ListBox lstOthers;
  forms::OptionButton optPrUseMe;
  forms::Label lblComp0;
  forms::ListBox lstComps;
  forms::Label lblUsePrefix0;
  forms::TextBox txtPrefix;
  // Tab 1, "How others see me".
  forms::Label lblPrefixOthers;
  forms::Label lblThePrefix;
  forms::CommandButton cmdChangePrefix;
  forms::TextBox txtChangePrefix;
  forms::Label lblTellMore;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void cmdOK_Click();
  void cmdChangePrefix_Click();
  void EnableSetByMeControls(bool enabled);
  void ShowSelectedCompPrefix();
  void txtPrefix_LostFocus();

  SrvGlobals& g_;
  bool loading_ = false;
  std::shared_ptr<clsComputer> current_;
  std::string prefix_at_opening_;
};

// A row of lstOthers: the name, cut to 23 characters and ".." when longer
// than 25, padded to 27, then the partner's own prefix.
std::string OthersRow(const std::string& name, const std::string& prefix);

}  // namespace tov
