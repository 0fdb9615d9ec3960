/*
 * Walks the user through setting up a connection and stores the answers. Form_Load copies the
 * stored settings into members, and pages change those copies until a save method writes them
 * back. Each Next asks the shown page for permission, re-applies the active flags for the chosen
 * mode, then hands a target to ActivateStep, which lets the target page decide whether it appears.
 * current_step_ moves only when a page is really shown, so the rules can rely on it as the page
 * the user last saw. Form_Unload resumes the engine if Form_Load found it had to be suspended.
 */
#include "engine/wizards/frmWizard.h"

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/computers/dwNetResource.h"
#include "engine/control/SrvGlobals.h"
#include "engine/wizards/WizConnectGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

constexpr os::HKEY kWizardHkcu = os::HKEY_CURRENT_USER;

}  // namespace

// A name's position is its step number, and the bare numbers in the rules below depend on that
// order: 6 is ctlExplain1, 12 is ctlFTPconnect1, 14 is ctlLocalFld1 and 16 is ctlAskNext1. Moving
// a page means changing those numbers too.
const std::array<const char*, frmWizard::kSteps> frmWizard::kPageNames = {
    "ctlStart1",         "ctlMode1",    "ctlP2PaskLocFld1", "ctlP2PdataFld",  "ctlAltCompName1",
    "ctlServerType1",    "ctlExplain1", "ctlMachines1",     "ctlConnect1",    "ctlShares1",
    "ctlSharePassword1", "ctlFolder1",  "ctlFTPconnect1",   "ctlFTPfolders1", "ctlLocalFld1",
    "ctlSharingType1",   "ctlAskNext1", "ctlFinish1"};

ctlWizardPage::ctlWizardPage(frmWizard& wizard, std::string name)
    : UserControl(wizard, std::move(name), {60, 60, 7260, 4710}), wizard_(wizard) {}

// Tall enough that the button row stays clear of the bottom border under a
// caption bar.
frmWizard::frmWizard(SrvGlobals& g, const PageMaker& maker)
    : WizardFrame(g, "frmWizard", {7470, 6240, 5190, 7350, 5370, {1560, 3060, 4380, 5880}}) {
  for (int16_t step = 0; step < kSteps; ++step) {
    // The maker gets the wizard while it is still being constructed, with only the earlier steps
    // filled in.
    std::unique_ptr<ctlWizardPage> page = maker(*this, step);
    if (!page) Raise(err::kCannotCreateObject, "frmWizard", kPageNames[step]);
    steps_[step].page = page.get();
    // pages_ owns the page and steps_ keeps a plain pointer to it. Growth of the vector moves only
    // the owners, so the pointer stays valid.
    pages_.push_back(std::move(page));
  }
}

frmWizard::~frmWizard() = default;

std::string frmWizard::CSpathLan() const { return computer_ ? computer_->RemotePathLAN() : ""; }

// Without a computer, as after Form_Unload, the value is dropped and the getter returns an empty
// string.
void frmWizard::CSpathLan(const std::string& value) {
  if (computer_) computer_->RemotePathLAN(value);
}

std::string frmWizard::CSshare() const { return computer_ ? computer_->Share() : ""; }

// The machine is replaced even by null or one without a name, but then the computer being
// configured keeps the network name it had.
void frmWizard::MachineToConnectTo(std::shared_ptr<dwNetResource> value) {
  machine_ = std::move(value);
  if (!machine_ || machine_->RemoteName().empty()) return;
  if (!computer_) computer_ = std::make_shared<clsComputer>(g_);
  computer_->UncName(machine_->RemoteName());
}

// Cuts the first two characters without looking at them: a five-character "\\PC1" gives "PC1", and
// two characters or fewer give an empty string.
std::string frmWizard::ThisMachine() const {
  return this_machine_.size() > 2 ? this_machine_.substr(2) : std::string();
}

// Both ends are included, so Steps(7, 10, false) turns off four steps. The range is not checked
// and must stay within 0 to 17.
void frmWizard::Steps(int16_t from, int16_t to, bool active) {
  for (int16_t s = from; s <= to; ++s) steps_[s].active = active;
}

void frmWizard::SetCaptions() { SetFrameCaptions(30); }

void frmWizard::Form_Load() {
  try {
    UserClosedDialog = false;
    // The main log this run returns to, under the name it has now.
    main_log_name_ = g_.computerName + "_Tovimer.log";
    // Form_Unload relies on this flag to decide whether there is processing to resume.
    suspended_ = g_.goManager && !g_.gbWizardOnly;
    WizConnectGeneral::InitConnectionWizard(g_, *this);
    FitLine();
    SetCaptions();
    for (Step& s : steps_) s.active = true;
    last_step_ = kSteps - 1;
    current_step_ = 0;
    for (Step& s : steps_) {
      FitPage(*s.page);
      s.page->Visible(false);
    }
    // Must exist before the stored LAN path is put into it further down.
    computer_ = std::make_shared<clsComputer>(g_);
    done_.clear();
    nr_of_machines_done_ = 0;
    nr_of_machines_ = 0;
    configure_next_ = false;
    use_alt_comp_name_ = false;
    machine_.reset();
    ftpx_.reset();
    cs_mode_ = g_.gbCSmode;
    cloud_mode_ = g_.cloudMode;
    connect_mode_ = g_.geConnectMode;
    const clsComputers& comps = *g_.goComputers;
    p2p_data_path_ = comps.P2PdataPath();
    cs_local_path_ = comps.CSlocalPath();
    use_m_drive_ = comps.UseMDrive();
    cs_srv_name_ = comps.CSsrvName();
    cs_srv_username_ = comps.CSsrvUsername();
    cs_srv_psw_ = comps.CSsrvPsw();
    cs_friendly_name_ = comps.CSfriendlyName();
    cs_prefix_ = comps.CSprefix();
    ftp_srv_name_ = comps.FtpSrvName();
    ftp_user_name_ = comps.FTPuserName();
    ftp_srv_path_ = comps.FTPsrvPath();
    ftp_no_passive_ = comps.FTPnoPassive();
    ftp_psw_ = comps.FTPsrvPsw();
    computer_->RemotePathLAN(comps.CSsrvPath());
    steps_[0].page->Visible(true);
    cmdBack.Enabled(false);
    cmdFinish.Enabled(false);
    cmdNext.Enabled(true);
  } catch (const Error&) {
    Report("frmWizard.Form_Load");
  }
}

void frmWizard::ActivateStep(int16_t step) {
  try {
    // A target past the end becomes the last step, which is tried even when its flag is off.
    if (step > last_step_) step = last_step_;
    while (!steps_[step].active && step < last_step_) ++step;
    const int32_t result = steps_[step].page->DoActions();
    MousePointer(forms::vbDefault);
    switch (result) {
      case kxShowStep:
      case kxShowStepNoNext:
      case kxShowFinish:
        // Hiding comes before showing, so a step that is already current ends up visible.
        steps_[current_step_].page->Visible(false);
        steps_[step].page->Visible(true);
        current_step_ = step;
        cmdNext.Enabled(result == kxShowStep);
        cmdFinish.Enabled(result == kxShowFinish);
        return;
      case kxSkipStep:
        // current_step_ is still 14 here because the page that asked to be skipped was never
        // shown.
        if (current_step_ == 14 && cs_mode_ && connect_mode_ == 2) {
          // The LAN half of LAN and FTP is complete: it is stored now,
          // and the FTP half follows.
          g_.registry->SetLongValue(kWizardHkcu, g_.settingsKey, "ConnectMode", 2);
          g_.registry->SetLongValue(kWizardHkcu, g_.settingsKey, "CSMode", 1);
          SaveLANSettings();
          steps_[12].active = true;
          ActivateStep(12);
          return;
        }
        // The flag goes off so later moves pass this step by; GetPrevStep turns it on again when
        // Back crosses it.
        steps_[step].active = false;
        PassOver(result, step, last_step_);
        return;
      case kxGoBack:
        PassOver(result, step, last_step_);
        return;
      default:
        return;
    }
  } catch (const Error&) {
    Report("frmWizard.ActivateStep");
  }
}

void frmWizard::cmdNext_Click() {
  try {
    const int16_t cur = current_step_;
    MousePointer(forms::vbHourglass);
    cmdBack.Enabled(true);
    // The page's answer comes first: a negative target keeps the user here with no flag changed.
    const int32_t r = steps_[cur].page->AllowNextStep();
    const int16_t target = NextStep(r, cur);
    if (target < 0) {
      MousePointer(forms::vbDefault);
      return;
    }
    if (r == kxSkipNextStep) steps_[cur + 1].active = false;
    // The start page is left before any mode rule applies.
    if (cur == 0) {
      ActivateStep(target);
      return;
    }
    if (cur >= 6 && use_m_drive_) Steps(7, 10, false);
    if (!cs_mode_) {
      for (int16_t s : {4, 5, 12, 13, 14}) steps_[s].active = false;
      steps_[14].page->IsFTP(false);
      steps_[15].page->IsFTP(false);
      if (cur >= 7) {
        // The question about another partner is dropped when one is left. With 3 machines, it is
        // asked at 0 done (3 left) and 1 done (2 left), but not at 2 done (1 left).
        steps_[16].active = !(nr_of_machines_ == 1 || nr_of_machines_ - nr_of_machines_done_ == 1);
      }
      if (cur == 16) {
        ++nr_of_machines_done_;
        if (configure_next_) {
          // The next partner begins where the first one's network pages did.
          done_.push_back(WizConnectGeneral::CopyComputer(g_, *computer_));
          computer_ = std::make_shared<clsComputer>(g_);
          // Clears the flags left by the first partner; the next press of Next applies the mode
          // rules afresh.
          Steps(1, 17, true);
          use_m_drive_ = false;
          cmdBack.Enabled(false);
          ActivateStep(6);
          return;
        }
      }
      ActivateStep(target);
      return;
    }
    for (int16_t s : {2, 3, 16}) steps_[s].active = false;
    if (cloud_mode_) {
      // Cloud mode keeps only the folder page, step 11, between steps 4 and 17.
      Steps(5, 10, false);
      steps_[11].active = true;
      Steps(12, 16, false);
    } else if (cur < 5) {
      // The server type is not chosen yet.
    } else if (connect_mode_ == 1) {
      // FTP alone goes from the server type at 5 straight to 12.
      Steps(6, 11, false);
      steps_[14].page->IsFTP(true);
    } else {
      // In LAN and FTP the FTP steps stay on once the LAN half is behind.
      if (connect_mode_ != 2 || cur < 12) Steps(12, 13, false);
      steps_[14].page->IsFTP(false);
      if (connect_mode_ == 2) {
        if (cur <= 11) steps_[15].page->IsFTP(false);
        if (cur == 12) steps_[13].active = true;
        // The local folder was already chosen in the LAN half, so step 14 is passed over. Back
        // goes off because that half is already stored.
        if (cur == 13) {
          steps_[14].active = false;
          steps_[15].page->IsFTP(true);
          cmdBack.Enabled(false);
        }
      }
    }
    ActivateStep(target);
  } catch (const Error&) {
    MousePointer(forms::vbDefault);
    Report("frmWizard.cmdNext_Click");
  }
}

// Finds the nearest active step before this one and turns on those it crosses, so that a changed
// answer can offer them again. From 14 with 12 and 13 off, it returns 11 and leaves 12 and 13 on;
// Next from 11 applies the rules anew. Step 0 is accepted whatever its flag.
int16_t frmWizard::GetPrevStep(int16_t step) {
  int16_t n = static_cast<int16_t>(step - 1);
  while (n > 0 && !steps_[n].active) {
    steps_[n].active = true;
    --n;
  }
  return n < 0 ? 0 : n;
}

void frmWizard::cmdBack_Click() {
  const int16_t prev = GetPrevStep(current_step_);
  steps_[current_step_].page->Visible(false);
  steps_[prev].page->Visible(true);
  current_step_ = prev;
  cmdNext.Enabled(true);
  cmdFinish.Enabled(false);
  // In mode 2, step 12 begins the FTP half, and the LAN half before it has been stored.
  cmdBack.Enabled(!(prev == 0 || (prev == 12 && connect_mode_ == 2)));
}

void frmWizard::cmdCancel_Click() {
  if (g_.ShowYesNoMsgBox(g_.lang->GetStr(49)) != 14) return;
  Log("frmWizard:cmdCancel_click: wizard has been canceled");
  WizardCanceled = true;
  Unload();
}

// Runs from Finish in mode 0, but in mode 2 from ActivateStep, midway through the wizard.
void frmWizard::SaveLANSettings() {
  try {
    clsComputers& comps = *g_.goComputers;
    comps.UseMDrive(use_m_drive_);
    if (cloud_mode_) {
      comps.CSsrvName(g_.computerName);
      g_.cloudMode = true;
      g_.gbCSmode = true;
    } else {
      comps.CSsrvName(computer_->Name());
    }
    comps.CSsrvPath(computer_->RemotePathLAN());
    comps.CSlocalPath(cs_local_path_);
    comps.CSfriendlyName(computer_->FriendlyName());
    comps.CSprefix(computer_->PrefixOnOther());
    // Read back after storing, so the pages see the values as clsComputers returns them.
    cs_friendly_name_ = comps.CSfriendlyName();
    cs_prefix_ = comps.CSprefix();
    comps.CSsrvLogin(computer_->NeedToLogin());
    if (computer_->NeedToLogin()) {
      comps.CSsrvUsername(computer_->UserID());
      comps.CSsrvPsw(computer_->Password());
    }
    Log("frmWizard.SaveLANSettings: SERVER config info saved to reg");
  } catch (const Error&) {
    Report("frmWizard.SaveLANSettings");
  }
}

void frmWizard::SaveFTPSettings() {
  clsComputers& comps = *g_.goComputers;
  comps.CSlocalPath(cs_local_path_);
  comps.FTPsrvPath(ftp_srv_path_);
  comps.FtpSrvName(ftp_srv_name_);
  comps.FTPuserName(ftp_user_name_);
  comps.FTPsrvPsw(ftp_psw_);
  comps.FTPnoPassive(ftp_no_passive_);
  // The error passes to cmdFinish_Click, which reports it and leaves the wizard open.
  if (!ftpx_) Raise(91, "frmWizard.SaveFTPSettings", "no FTP connection");
  ftpx_->Disconnect();
}

void frmWizard::cmdFinish_Click() {
  try {
    const bool by_addin = g_.goOutl != nullptr;
    if (g_.geConnectMode != connect_mode_) {
      if (by_addin) g_.SetGlobal("geConnectMode", Variant(connect_mode_));
      g_.registry->SetLongValue(kWizardHkcu, g_.settingsKey, "ConnectMode", connect_mode_);
    }
    if (g_.gbCSmode != cs_mode_) {
      if (by_addin) g_.SetGlobal("gbCSmode", Variant(cs_mode_));
      g_.registry->SetLongValue(kWizardHkcu, g_.settingsKey, "CSMode", cs_mode_ ? 1 : 0);
      g_.gbCSmode = cs_mode_;
    }
    if (cs_mode_) {
      if (g_.cloudMode != cloud_mode_) {
        g_.registry->SetLongValue(kWizardHkcu, g_.settingsKey, "CloudMode", cloud_mode_ ? 1 : 0);
        g_.cloudMode = cloud_mode_;
      }
      if (use_alt_comp_name_)
        g_.registry->SetStringValue(kWizardHkcu, g_.settingsKey, "AltCompName", g_.computerName);
      // Mode 2 saves only the FTP half here, as ActivateStep has stored the LAN half. A value
      // other than 0, 1 or 2 stores no server settings.
      if (connect_mode_ == 0) {
        SaveLANSettings();
      } else if (connect_mode_ == 1 || connect_mode_ == 2) {
        SaveFTPSettings();
      }
      Log("frmWizard.cmdFinish_Click: CS-mode config info saved to reg");
    } else {
      g_.goComputers->P2PdataPath(p2p_data_path_);
      // A Finish pressed again after a failure adds no second copy.
      if (done_.empty() || done_.back() != computer_) done_.push_back(computer_);
      // Earlier partners are copies made at step 16; the last entry is the computer still being
      // configured.
      for (const std::shared_ptr<clsComputer>& c : done_) c->SaveToRegistry(false);
      Log("frmWizard.cmdFinish_Click: P2P-mode config info saved to reg");
    }
    // Set only once the saving steps have run without an error reaching this method, and before
    // Unload, because Form_Unload reads it.
    WizardCanceled = false;
    if (!by_addin) {
      if (g_.mainLog) Log("clsInt.StartWizard: cleanupglobals called from startwizard");
      g_.CleanUpGlobals();
    }
  } catch (const Error&) {
    Report("frmWizard.cmdFinish_Click");
    return;
  }
  Unload();
}

void frmWizard::Form_Unload(bool& /*cancel*/) {
  try {
    computer_.reset();
    machine_.reset();
    done_.clear();
    ftpx_.reset();
    UserClosedDialog = true;
    if (!suspended_) return;
    // Cleared at once so that another unload does not resume processing twice.
    suspended_ = false;
    Log("frmWizard.Form_Unload: processing of remote data resumed");
    // Uses the name noted in Form_Load, since the computer name may have changed during the run.
    g_.mainLog->LogFile(g_.logFolder, main_log_name_, "", true);
    g_.gbConnWizRunning = false;
    // The local pointer keeps the manager alive through both calls, even if the global one is
    // released meanwhile.
    const std::shared_ptr<clsManager> manager = g_.goManager;
    if (manager) manager->StartMonitoring(false);
    if (!WizardCanceled) {
      Log("frmWizard.Form_Unload: Tovimer connection wizard is ready");
      if (manager) manager->RefreshComputersAndOptions();
    }
  } catch (const Error&) {
    Report("frmWizard.Form_Unload");
  }
}

TOV_WINDOW_CLASS(frmWizard);

}  // namespace tov
