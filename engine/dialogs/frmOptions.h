// The engine's main options window: the item types monitored, how often
// and whether at start the other computers are checked, the progress
// window of that check, and the partner computers configured here, one of
// which can be deleted. It opens the connection wizard, the advanced and
// the FTP options. One window is kept and shown again; the manager refills
// its list after the wizard has run.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"

namespace tov {

class SrvGlobals;
class clsComputer;

class frmOptions : public forms::Form {
 public:
  explicit frmOptions(SrvGlobals& g);

  forms::Form& Window() { return *this; }
  // Sets the frame caption and the headings and refills lstComp from
  // gaComputers, one row a partner in the array's order.
  void FillListWithComps();
  // The headings over the list's columns, where the rows' columns start.
  void PlaceHeadings();
  // The row shown for a partner.
  static std::string CompRow(const SrvGlobals& g, const clsComputer& comp);

  bool UserClosedDialog = false;

  forms::Label lblMonitor;
  forms::CheckBox chkMonContacts;
  forms::CheckBox chkMonAppointments;
  forms::CheckBox chkMonTasks;
  forms::CheckBox chkMonEmail;
  forms::CheckBox chkMonNotes;
  forms::CheckBox chkMonJournal;
  forms::Label lblSyncMinutes;
  forms::TextBox txtSyncTime;
  forms::Label lblMin;
  forms::CheckBox chkCheckOnStart;
  forms::CheckBox chkShowProgress;
  forms::CheckBox chkMinimized;
  forms::Frame fraComputers;
  forms::Label lblCompName;
  forms::Label lblConfig;
  forms::Label lblCurrent;
  forms::ListBox lstComp;
  forms::CommandButton cmdDelete;
  forms::Label lblLM;
  forms::CommandButton cmdConnWizard;
  forms::CommandButton cmdAdvanced;
  forms::CommandButton cmdFtpOptions;
  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_Unload(bool& cancel) override;

 private:
  bool ValidateSyncMinutes();
  // The shown connection wizard of this machine, or null.
  forms::Form* TestIfalreadyRunning();
  void DelConfigInfo(const std::shared_ptr<clsComputer>& comp, forms::ListBox& list);
  void cmdOK_Click();
  void cmdDelete_Click();
  void cmdConnWizard_Click();
  void cmdAdvanced_Click();
  void cmdFtpOptions_Click();
  void lstComp_Click();
  void MainChanged();
  void Log(const std::string& line);

  SrvGlobals& g_;
  bool loading_ = false;
  bool main_changed_ = false;
  bool progress_changed_ = false;
  int16_t typed_minutes_ = 0;
  std::string shown_minutes_;
};

}  // namespace tov
