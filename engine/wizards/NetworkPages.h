// The connection wizard's network pages: the computer to connect to (typed
// or found by a search of the network), the logon it asks for, the share
// that holds its data and the share's own password. Every network call
// goes through dwNetResource and dwNetwork; each failure reaches the person
// as the text for its code.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/computers/dwNetResource.h"
#include "engine/wizards/WizardPages.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"

namespace tov {

class clsComputer;

class ctlExplain : public ctlHeaderPage {
 public:
  ctlExplain(frmWizard& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::Label lblExpl2;
  forms::Label lblCompExpl;
  forms::Label lblMachineName;
  forms::TextBox txtMachine;
  forms::Label lblExpl3;
  forms::CheckBox chkAskUP;
  forms::Label lblWait;
  forms::Label lblPlease;
  forms::CommandButton cmdAdvanced;
  forms::Frame frmAdvanced;
  forms::Label lblAdvanced;
  forms::CheckBox chkMappedDrive;
  forms::TextBox txtMappedDrive;

 protected:
  void SetCaptions() override;

 private:
  void cmdAdvanced_Click();
  void chkMappedDrive_Click();

  bool use_m_drive_ = false;
  bool advanced_shown_ = false;
};

class ctlMachines : public ctlHeaderPage {
 public:
  ctlMachines(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::Label lblMachines;
  forms::ListBox lstMachines;
  forms::Label lblSelectMachine;

 protected:
  // DoActions fills the page; showing it changes nothing.
  void UserControl_Show() override {}
  void SetCaptions() override;

 private:
  int16_t CheckMachAvailable(dwNetResource& resource);

  std::string this_machine_;
  NetResources machines_;
};

class ctlConnect : public ctlHeaderPage {
 public:
  ctlConnect(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::Label lblUsername;
  forms::TextBox txtUsername;
  forms::Label lblPassword;
  forms::TextBox txtPassword;

 protected:
  void SetCaptions() override;

 private:
  int32_t DoExtraCheck();

  std::shared_ptr<clsComputer> computer_;
  std::string unc_name_;
  std::shared_ptr<dwNetResource> resource_;
};

class ctlShares : public ctlHeaderPage {
 public:
  ctlShares(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::Label lblShares;
  forms::ListBox lstShares;
  forms::Label lblSelectShare;
  forms::Label lblHiddenShare;

 protected:
  void UserControl_Show() override {}
  void SetCaptions() override {}

 private:
  std::shared_ptr<clsComputer> computer_;
};

class ctlSharePassword : public ctlHeaderPage {
 public:
  ctlSharePassword(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::Label lblPassword;
  forms::TextBox txtPassword;

 protected:
  void SetCaptions() override;

 private:
  bool CanReadShare();

  std::shared_ptr<clsComputer> computer_;
  std::string share_;
  std::string user_name_;
};

// Whether a share's contents can be listed: false when the listing fails
// for a path that is not there or a share this computer has no access to.
bool CanListShare(SrvGlobals& g, const std::string& share);

}  // namespace tov
