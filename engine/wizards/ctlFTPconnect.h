// The FTP server logon page: the server's name, a user name and a password,
// tested by a blocking connect. Only a connection that works lets the
// wizard go on; it then becomes the wizard's shared component, on which the
// folder and registration pages go on working.
#pragma once

#include <memory>
#include <string>

#include "engine/ftp/clsFTPutils.h"
#include "engine/wizards/WizardPages.h"
#include "platform/forms/Controls.h"
#include "platform/ftp/Ftpx.h"

namespace tov {

class ctlFTPconnect : public ctlHeaderPage {
 public:
  ctlFTPconnect(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::Label lblMachineName;
  forms::TextBox txtMachine;
  forms::Label lblEg;
  forms::Label lblUsername;
  forms::TextBox txtUsername;
  forms::Label lblPassword;
  forms::TextBox txtPassword;
  forms::Label lblStatus;

 protected:
  void SetCaptions() override;

 private:
  void ShowFailure(int32_t number, const std::string& text, const std::string& typed);

  // A new one for every test; the one that passed lives on as the wizard's.
  std::shared_ptr<os::ftp::Ftpx> moFtp;
  std::unique_ptr<clsFTPutils> utils_;
};

}  // namespace tov
