// The FTP options window: when transfers with the FTP server run and how
// they are shown (saved at OK), the connection, firewall and zip settings
// (saved at OK behind the option password), and the switches that send the
// LAN-and-FTP partners through the LAN or the FTP server, all together or
// one of them, which act at once. Made anew for each opening.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/ComboBox.h"
#include "platform/forms/CommonDialog.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/TabControl.h"

namespace tov {

class SrvGlobals;
class clsComputer;

class frmFTPOptions : public forms::Form {
 public:
  explicit frmFTPOptions(SrvGlobals& g);

  // A switch was used: the opener refreshes its partner list.
  bool FtpSyncChanged = false;
  bool UserClosedDialog = false;

  forms::TabControl tabOptions;
  // General settings.
  forms::Frame frmConnect;
  forms::OptionButton optGetRemUpd;
  forms::OptionButton optInterval;
  forms::TextBox txtTransferTime;
  forms::Label lblMin;
  forms::OptionButton optManual;
  forms::OptionButton optNever;
  forms::CheckBox chkProgress;
  forms::CheckBox chkMinimized;
  forms::CheckBox chkReconnect;
  forms::CheckBox chkNotifyReady;
  forms::CheckBox chkDontShowFTPerrors;
  forms::CheckBox chkNoFtpOnShutdown;
  forms::Label lblComputersBoth;
  forms::Frame frmComm;
  forms::Label lblAllcomputers;
  forms::Label lblComm;
  forms::CommandButton cmdComm;
  forms::Frame frmOtherComp;
  forms::Label lblOtherComp;
  forms::Label lblCompPick;
  forms::ComboBox cmbComputers;
  forms::Label lblCommOther;
  forms::CommandButton cmdCommOther;
  // Connection settings.
  forms::Label lblSrvName;
  forms::Label lblUsername;
  forms::Label lblFTPpath;
  forms::Label lblDispSrvName;
  forms::Label lblDispUserName;
  forms::Label lblDisFTPpath;
  forms::CheckBox chkUsePassive;
  forms::CheckBox chkPortNumber;
  forms::Label lblPort;
  forms::TextBox txtPortNumber;
  forms::Label lblTimeout;
  forms::TextBox txtTimeout;
  forms::Label lblSeconds;
  forms::Frame frmProxy;
  forms::CheckBox chkFw;
  forms::Label lblFwHost;
  forms::TextBox txtFwHost;
  forms::Label lblFwLogon;
  forms::TextBox txtFwLogon;
  forms::Label lblFwPsw;
  forms::TextBox txtFwPsw;
  forms::Label lblFwPort;
  forms::TextBox txtFwPort;
  forms::Label lblFwType;
  forms::ComboBox cmbFwType;
  forms::Label lblTMpda;
  // ZIP and encrypt.
  forms::Label lblExpZip;
  forms::Label lblZipReq;
  forms::Label lblWinzipURL;
  forms::Label lblCLSaddonUrl;
  forms::CheckBox chkUseZip;
  forms::Label lblZipExes;
  forms::CommandButton cmdBrowse;
  forms::Label lblExeLocation;
  forms::Label lblPsw;
  forms::CommandButton cmdPsw;
  forms::Label lblPswSet;
  forms::CommonDialog dlgBrowse;

  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  void EnableFwFields(bool on);
  void EnableZipFields(bool on);
  void ScheduleClicked(bool interval);
  void CheckTransferTime();
  void cmdBrowse_Click();
  void cmdPsw_Click();
  void cmdComm_Click();
  void cmdCommOther_Click();
  void cmbComputers_Click();
  void SwitchCommLabels();
  void SwitchOtherCommLabels();
  // The first partner whose name is the selected list entry, or null.
  std::shared_ptr<clsComputer> SelectedPartner() const;
  void cmdOK_Click();
  // False when the step stopped the saving (its message shown).
  bool SaveProtected();
  // The offending entry gets the focus, on its tab.
  void FocusOn(forms::Control& control, int16_t tab);
  void MarkProtected();
  void MarkDisplay();
  void Log(const std::string& line);
  // The value under the settings key; -1 when it is missing.
  int32_t Long(const std::string& name);
  std::string String(const std::string& name);
  void SetLong(const std::string& name, int32_t value);
  void SetString(const std::string& name, const std::string& value);

  SrvGlobals& g_;
  bool filling_ = false;
  bool display_changed_ = false;
  bool protected_changed_ = false;
  int16_t loaded_timeout_ = 10;
  int32_t loaded_port_ = -1;
  std::string winzip_folder_;
  std::string new_zip_password_;
  int16_t last_partner_index_ = 0;
};

}  // namespace tov
