// The connection wizard's pages of the welcome, the mode, the server type,
// the alternative computer name, the peer-to-peer questions and the end.
// Each sets its captions from the language texts whenever it becomes
// visible, and holds the white header band all pages share.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/wizards/frmWizard.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"

namespace tov {

// The header band's height, one value for every page.
inline constexpr int32_t kPageHeaderHeight = 850;

// A page with the header band picMain, its step name and short explanation.
class ctlHeaderPage : public ctlWizardPage {
 public:
  ctlHeaderPage(frmWizard& wizard, std::string name);

  forms::PictureBox picMain;
  forms::Label lblStepname;
  forms::Label lblShortExpl;

 protected:
  void UserControl_Show() override { SetCaptions(); }
  void UserControl_Resize() override;
  virtual void SetCaptions() = 0;
  std::string Text(int16_t nr, const std::string& value = "") const;
  void Log(const std::string& line) const;
};

class ctlStart : public ctlHeaderPage {
 public:
  ctlStart(frmWizard& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblExplanation;
  forms::Label lblTellMore;

 protected:
  void SetCaptions() override;
  void UserControl_Resize() override;
};

class ctlMode : public ctlHeaderPage {
 public:
  ctlMode(frmWizard& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::OptionButton optCloud;
  forms::Label lblRecommended;
  forms::Label lblCloudExpl;
  forms::Label lblCloudHelp;
  forms::OptionButton optCS;
  forms::Label lblExpl2;
  forms::Label lblCSmodeHelp;
  forms::OptionButton optPtP;
  forms::Label lblExpl3;

 protected:
  void SetCaptions() override;
};

class ctlServerType : public ctlHeaderPage {
 public:
  ctlServerType(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::OptionButton optLan;
  forms::OptionButton optFTP;
  forms::OptionButton optBoth;
  forms::Label lblBoth;

 protected:
  void SetCaptions() override;

 private:
  void optFTP_Click();
};

class ctlAltCompName : public ctlHeaderPage {
 public:
  ctlAltCompName(frmWizard& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::Label lblCurrentName;
  forms::Label lblCurrentComp;
  forms::Label lblAltName;
  forms::TextBox txtAltCompName;

 protected:
  void SetCaptions() override;

 private:
  // An alternative name was in force when the page was shown.
  bool alt_name_in_force_ = false;
};

// The alternative name as a computer name: upper case, only A to Z, 0 to 9,
// "_" and "-", at most 15; empty when nothing is left.
std::string AltComputerName(const std::string& typed);

class ctlP2PaskLocFld : public ctlHeaderPage {
 public:
  ctlP2PaskLocFld(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::OptionButton rbYes;
  forms::OptionButton rbNo;

 protected:
  void SetCaptions() override;
};

class ctlAskNext : public ctlHeaderPage {
 public:
  ctlAskNext(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::OptionButton optYes;
  forms::OptionButton optNo;
  forms::Label lblWait;

 protected:
  void SetCaptions() override;
};

class ctlFinish : public ctlHeaderPage {
 public:
  ctlFinish(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxDoNotShowNext; }

  forms::Label lblCongratulation;
  forms::Label lblCongr2;
  forms::Label lblNote;
  forms::Label lblExplanation;

 protected:
  void SetCaptions() override;
};

// The real page of a step, under its name on the wizard; null for the
// steps whose pages this build does not have.
std::unique_ptr<ctlWizardPage> MakeConnectionWizardPage(frmWizard& wizard, int16_t step);

}  // namespace tov
