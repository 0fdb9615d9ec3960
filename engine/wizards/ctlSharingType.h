// The partner-list registration step: never shown. Whenever the wizard
// reaches it, it writes a line into a "CnfComputers.txt": this computer's
// into the LAN or FTP server folder's list, or the partner's into this
// computer's peer-to-peer list. A registration that fails sends the wizard
// back to the step before, since a configuration that no list names cannot
// work.
#pragma once

#include <string>

#include "engine/wizards/frmWizard.h"

namespace tov {

class ctlSharingType : public ctlWizardPage {
 public:
  ctlSharingType(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxShowNext; }
  void IsFTP(bool value) override { is_ftp_ = value; }

  // This computer's working copy of the FTP server's list, in the
  // temporary folder; gone after each registration.
  static constexpr const char* kWorkCopy = "CnfComputers.wizard.txt";

 private:
  bool AddCompToLANCnf();
  bool AddCompToP2Cnf();
  bool AddCompToFTPCnf();
  void Log(const std::string& line) const;
  std::string Text(int16_t nr, const std::string& s1 = "", const std::string& s2 = "") const;
  void Report(const std::string& proc) const;

  bool is_ftp_ = false;
};

}  // namespace tov
