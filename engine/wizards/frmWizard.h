// The connection wizard: eighteen pages stacked on one spot, one shown at a
// time, driven by Back, Next, Finish and Cancel. Next applies the rules that
// switch whole groups of steps on and off by the connection mode chosen;
// Finish stores the mode and the server or partner settings and tells the
// engine and the add-in. The pages never talk to each other: each reads and
// writes the wizard's public members, and the wizard asks each page how to
// show itself (DoActions) and whether it may be left (AllowNextStep).
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/wizards/WizardFrame.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/UserControl.h"
#include "platform/ftp/Ftpx.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class dwNetResource;
class frmWizard;
namespace testing {
struct WizardAt;
}

// Every page of the wizard: a user control on frmWizard at the place of
// its step.
class ctlWizardPage : public forms::UserControl {
 public:
  ctlWizardPage(frmWizard& wizard, std::string name);
  virtual int32_t DoActions() = 0;
  virtual int32_t AllowNextStep() = 0;
  // The local-folder and partner-list pages work for the FTP server.
  virtual void IsFTP(bool value) { (void)value; }

 protected:
  frmWizard& wizard() const { return wizard_; }

 private:
  frmWizard& wizard_;
};

class frmWizard : public WizardFrame {
 public:
  static constexpr int16_t kSteps = 18;
  // The page control of each step on the form ("ctlMode1").
  static const std::array<const char*, kSteps> kPageNames;

  // Makes the page of a step under its name; null when this build has no
  // such page.
  using PageMaker = std::function<std::unique_ptr<ctlWizardPage>(frmWizard&, int16_t step)>;

  // 429 when the maker has no page for some step.
  frmWizard(SrvGlobals& g, const PageMaker& maker);
  ~frmWizard() override;

  SrvGlobals& g() const { return g_; }
  // The page of a step, and the step's active flag.
  ctlWizardPage& Page(int16_t step) const { return *steps_.at(step).page; }
  bool StepActive(int16_t step) const { return steps_.at(step).active; }
  int16_t CurrentStep() const { return current_step_; }

  bool WizardCanceled = true;
  bool UserClosedDialog = false;

  // --- What the pages read and write.
  std::string CSpathLan() const;
  void CSpathLan(const std::string& value);
  std::string CSshare() const;
  const std::shared_ptr<clsComputer>& Computer() const { return computer_; }
  const std::shared_ptr<dwNetResource>& MachineToConnectTo() const { return machine_; }
  // A name also makes the computer being configured that computer.
  void MachineToConnectTo(std::shared_ptr<dwNetResource> value);
  // Without the two backslashes of a network name.
  std::string ThisMachine() const;
  void ThisMachine(const std::string& value) { this_machine_ = value; }
  const std::string& ConnectToShare() const { return connect_to_share_; }
  void ConnectToShare(const std::string& value) { connect_to_share_ = value; }
  void ConfigureNextMachine(bool value) { configure_next_ = value; }
  int16_t NrOfMachines() const { return nr_of_machines_; }
  void NrOfMachines(int16_t value) { nr_of_machines_ = value; }
  const std::string& FtpSrvName() const { return ftp_srv_name_; }
  void FtpSrvName(const std::string& value) { ftp_srv_name_ = value; }
  const std::string& FTPuserName() const { return ftp_user_name_; }
  void FTPuserName(const std::string& value) { ftp_user_name_ = value; }
  // In memory only until Finish.
  const std::string& FTPpsw() const { return ftp_psw_; }
  void FTPpsw(const std::string& value) { ftp_psw_ = value; }
  const std::string& FTPsrvPath() const { return ftp_srv_path_; }
  void FTPsrvPath(const std::string& value) { ftp_srv_path_ = value; }
  const std::string& CSlocalPath() const { return cs_local_path_; }
  void CSlocalPath(const std::string& value) { cs_local_path_ = value; }
  const std::string& P2PdataPath() const { return p2p_data_path_; }
  void P2PdataPath(const std::string& value) { p2p_data_path_ = value; }
  const std::string& CSfriendlyName() const { return cs_friendly_name_; }
  const std::string& CSprefix() const { return cs_prefix_; }
  const std::string& CSsrvName() const { return cs_srv_name_; }
  const std::string& CSsrvPsw() const { return cs_srv_psw_; }
  const std::string& CSsrvUsername() const { return cs_srv_username_; }
  // Only ever set to True.
  void UseAltCompName(bool value) { use_alt_comp_name_ = value; }
  bool UseAltCompNameSet() const { return use_alt_comp_name_; }
  bool FTPnoPassive() const { return ftp_no_passive_; }
  void FTPnoPassive(bool value) { ftp_no_passive_ = value; }
  bool FirstFld() const { return first_fld_; }
  void FirstFld(bool value) { first_fld_ = value; }
  bool UseMDrive() const { return use_m_drive_; }
  void UseMDrive(bool value) { use_m_drive_ = value; }
  bool P2PselectLF() const { return p2p_select_lf_; }
  void P2PselectLF(bool value) { p2p_select_lf_ = value; }
  bool CSmode() const { return cs_mode_; }
  void CSmode(bool value) { cs_mode_ = value; }
  bool CloudMode() const { return cloud_mode_; }
  void CloudMode(bool value) { cloud_mode_ = value; }
  int32_t ConnectMode() const { return connect_mode_; }
  void ConnectMode(int32_t value) { connect_mode_ = value; }
  const std::shared_ptr<os::ftp::Ftpx>& Ftpx() const { return ftpx_; }
  void Ftpx(std::shared_ptr<os::ftp::Ftpx> value) { ftpx_ = std::move(value); }
  bool AskUP() const { return ask_up_; }
  void AskUP(bool value) { ask_up_ = value; }
  // The partners finished earlier in this run, in order.
  const std::vector<std::shared_ptr<clsComputer>>& FinishedComputers() const { return done_; }

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  friend struct testing::WizardAt;

  struct Step {
    ctlWizardPage* page = nullptr;
    bool active = true;
  };

  void cmdNext_Click() override;
  void cmdBack_Click() override;
  void cmdCancel_Click() override;
  void cmdFinish_Click() override;
  void ActivateStep(int16_t step) override;
  int16_t GetPrevStep(int16_t step) override;
  void SetCaptions();
  void SaveLANSettings();
  void SaveFTPSettings();
  void Steps(int16_t from, int16_t to, bool active);

  std::vector<std::unique_ptr<ctlWizardPage>> pages_;
  std::array<Step, kSteps> steps_{};
  int16_t last_step_ = kSteps - 1;
  int16_t current_step_ = 0;
  // Suspended the engine's processing at the start of this run.
  bool suspended_ = false;
  std::string main_log_name_;

  std::shared_ptr<clsComputer> computer_;
  std::vector<std::shared_ptr<clsComputer>> done_;
  int16_t nr_of_machines_done_ = 0;
  std::shared_ptr<dwNetResource> machine_;
  std::shared_ptr<os::ftp::Ftpx> ftpx_;
  std::string this_machine_;
  std::string connect_to_share_;
  bool configure_next_ = false;
  int16_t nr_of_machines_ = 0;
  std::string ftp_srv_name_, ftp_user_name_, ftp_psw_, ftp_srv_path_;
  std::string cs_local_path_, p2p_data_path_;
  std::string cs_friendly_name_, cs_prefix_, cs_srv_name_, cs_srv_psw_, cs_srv_username_;
  bool use_alt_comp_name_ = false;
  bool ftp_no_passive_ = false;
  bool first_fld_ = false;
  bool use_m_drive_ = false;
  bool p2p_select_lf_ = false;
  bool cs_mode_ = false;
  bool cloud_mode_ = false;
  int32_t connect_mode_ = 9;
  bool ask_up_ = false;
};

}  // namespace tov
