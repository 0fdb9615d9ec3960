// The compare options: how often this computer asks its partners for
// compare data by itself and how long that data stays valid (stored by OK),
// and per partner the standing answers the compare applies instead of
// asking (stored the moment a choice is clicked, behind the option
// password). The conflict windows and the compare set-up window open the
// one window through CompareOptionsWindows.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/ComboBox.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/TabControl.h"
#include "platform/os/Machine.h"

namespace tov {

class SrvGlobals;
class clsComputer;

class frmCompareOptions : public forms::Form {
 public:
  explicit frmCompareOptions(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::TabControl tabCompare;
  // First tab.
  forms::Label lblCmpCreate;
  forms::OptionButton optCompareNever;
  forms::OptionButton optCompareDays;
  forms::TextBox txtCmpDays;
  forms::Label lblCompareDays;
  forms::Line Line1;
  forms::Label lblExp;
  forms::ComboBox cmbExp;
  forms::Label lblExp2;
  // Second tab.
  forms::Label lblExplainFuture;
  forms::Label lblFromComp;
  forms::ListBox lstSync;
  forms::Frame frmFuture;
  forms::OptionButton optFutureAsk;
  forms::Label lblFuture;
  forms::OptionButton optFutureIfUnchanged;
  forms::OptionButton optFutureUpdThis;
  forms::OptionButton optFutureUpdOther;
  // Third tab.
  forms::Label lblExplainFuture2;
  forms::Label lblFromComp2;
  forms::ListBox lstSync2;
  forms::Frame frmItemType2;
  forms::OptionButton optTypeApp;
  forms::OptionButton optTypeMail;
  forms::Label lblDialogs;
  forms::Frame frmNotOnThis;
  forms::OptionButton optNotOnThisAsk;
  forms::OptionButton optNotOnThisCreate;
  forms::OptionButton optNotOnThisDelete;
  forms::Frame frmNotOnOther;
  forms::OptionButton optNotOnOtherAsk;
  forms::OptionButton optNotOnOhterCreate;
  forms::OptionButton optNotOnOtherDelete;

  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  using Setter = void (clsComputer::*)(int32_t);
  void ShowDiffPropChoice();
  void ShowNotFoundChoices();
  void ShowComputerChoiceCaptions();
  bool MayChangeCompareOptions();
  // A click on a standing-answer button: the code into the property of the
  // tab's computer, or, refused, the stored answers shown again.
  void StoreChoice(bool third_tab, Setter setter, int32_t code);
  void lstSync_Click();
  void lstSync2_Click();
  void ItemTypeClicked(bool mail);
  void ScheduleClicked(bool days);
  void txtCmpDays_Change();
  // The days typed as a whole number of 0 or more; false (after the
  // warning, the focus back in the box) for any other text.
  bool DaysTyped(int32_t& days);
  void cmdOK_Click();
  std::shared_ptr<clsComputer> ComputerAt(int32_t row) const;
  std::string Text(int16_t number, std::initializer_list<std::string> values = {}) const;

  SrvGlobals& g_;
  std::vector<std::shared_ptr<clsComputer>> computers_;
  std::shared_ptr<clsComputer> comp_diff_;   // the second tab's computer
  std::shared_ptr<clsComputer> comp_found_;  // the third tab's computer
  bool mail_type_ = false;
  std::string type_name_;
  bool changed_ = false;
  bool loading_ = false;
  bool filling_ = false;
  int32_t exp_shown_ = -1;
};

// The one compare options window of this engine, made on first use and
// shown again while it is open.
class CompareOptionsWindows {
 public:
  explicit CompareOptionsWindows(os::Machine&) {}
  std::shared_ptr<forms::Form> Window(SrvGlobals& g);

 private:
  std::weak_ptr<frmCompareOptions> window_;
  const SrvGlobals* owner_ = nullptr;
};

}  // namespace tov
