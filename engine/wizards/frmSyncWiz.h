// The folder-sync wizard: up to eighteen pages on one spot, one shown at a
// time, that lead the person through preparing a folder (or one folder
// after another) for synchronisation with chosen partners. The form owns
// the step table, the four buttons and the answers the pages leave in its
// public fields; it writes no data itself: the data page hands the answers
// to the sync-data job. While it is open monitoring is stopped and the
// engine knows sync data is being created.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/wizards/WizardFrame.h"
#include "engine/wizards/frmWizard.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/UserControl.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class frmSyncWiz;
class frmSyncWizTesting;

// Every page of the folder-sync wizard: a user control on the form at the
// place of its step. The form asks DoActions how to show it and
// AllowNextStep whether Next may leave it (the answers of frmWizard.h).
class ctlSyncWizPage : public forms::UserControl {
 public:
  ctlSyncWizPage(frmSyncWiz& wizard, std::string name);
  virtual int32_t DoActions() = 0;
  virtual int32_t AllowNextStep() = 0;
  // The data page's: Cancel asks whether its running preparation ends; True
  // when it did (or none ran) and the wizard may close.
  virtual bool CancelSyncing() { return true; }
  // A preparation runs now and has not reported.
  virtual bool Preparing() const { return false; }

 protected:
  frmSyncWiz& wizard() const { return wizard_; }

 private:
  frmSyncWiz& wizard_;
};

class frmSyncWiz : public WizardFrame {
 public:
  // Steps 0 to 17 hold pages; rows 18 to 20 none.
  static constexpr int16_t kSteps = 18;
  static constexpr int16_t kRows = 21;
  static constexpr int16_t kLastStep = 17;
  // The page control of each step on the form ("ctlSyncMode1").
  static const std::array<const char*, kSteps> kPageNames;

  // Makes the page of a step under its name; null for a row without one.
  using PageMaker = std::function<std::shared_ptr<ctlSyncWizPage>(frmSyncWiz&, int16_t step)>;

  explicit frmSyncWiz(SrvGlobals& g);
  frmSyncWiz(SrvGlobals& g, const PageMaker& maker);
  ~frmSyncWiz() override;

  SrvGlobals& g() const { return g_; }
  forms::Form& Window() { return *this; }
  // The page of a step (null for a row without one) and its active flag.
  ctlSyncWizPage* Page(int16_t step) const { return steps_.at(step).page; }
  bool StepActive(int16_t step) const { return steps_.at(step).active; }
  int16_t CurrentStep() const { return current_step_; }

  // --- The answers, as the pages leave them.
  bool UserClosedDialog = false;
  FolderList SyncFolders;
  ol::mapi::Folder AltFld;
  PartnerList SyncComputers;
  // One flag per computer of SyncComputers; none: read-only nowhere.
  std::optional<std::vector<bool>> SyncROcomps;
  std::string AltFldNameOnOther;
  bool SubFlds = false;
  bool PastAppointments = false;
  bool AdvancedMode = false;
  bool CleanUpFld = false;
  bool ResyncID = false;

  // True: another folder follows; the previous folder's answers go (the
  // mode and the resync choices stay).
  void SyncNextFolder(bool pbSyncNext);
  // Counts the folders begun in this run: the data page prepares once per
  // folder.
  int32_t FolderRun() const { return folder_run_; }
  // Exactly one of these for a given folder, before the form is shown.
  void StartWithSubFlds();
  void StartWithComputers();
  // The wizard resyncs its one folder.
  void StartWithReSync();
  bool IsReSync() const { return re_sync_; }
  // The active flags the entry variant rules.
  void SetControls();

  // Raised once, when the form unloads however it was closed.
  void OnFldSyncReady(std::function<void()> handler);

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
  void Form_Unload(bool& cancel) override;

 private:
  friend class frmSyncWizTesting;

  struct Step {
    ctlSyncWizPage* page = nullptr;
    bool active = false;
  };

  void cmdNext_Click() override;
  void cmdBack_Click() override;
  void cmdCancel_Click() override;
  void cmdFinish_Click() override;
  void ActivateStep(int16_t step) override;
  int16_t GetPrevStep(int16_t step) override;
  void SetCaptions();
  void Show(int16_t step, bool visible);

  std::vector<std::shared_ptr<ctlSyncWizPage>> pages_;
  std::array<Step, kRows> steps_{};
  int16_t last_step_ = kLastStep;
  int16_t current_step_ = 0;
  bool sync_next_ = false;
  bool start_with_sub_flds_ = false;
  bool start_with_computers_ = false;
  bool re_sync_ = false;
  bool started_with_fld_ = false;
  int32_t folder_run_ = 1;
  std::vector<std::function<void()>> fld_sync_ready_;
};

// The real page of a step under its name.
std::shared_ptr<ctlSyncWizPage> MakeSyncWizardPage(frmSyncWiz& wizard, int16_t step);

}  // namespace tov
