// The folder-sync wizard's data page: when shown it makes the engine's one
// sync-data job, hands it the wizard's choices and starts it; it shows the
// job's progress and, when the job reports, its result. Cancel while the
// job runs asks first and then stops it. The job holds the page weakly and
// sees it only as SyncDataCallback.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/wizards/SyncWizPages.h"
#include "platform/forms/Controls.h"

namespace tov {

class clsCreateSyncData;

// What the sync-data job tells the page that started it: once, when the
// job has ended without being cancelled.
class SyncDataCallback {
 public:
  virtual ~SyncDataCallback() = default;
  // The page lets go of the job here.
  virtual void SyncReady(bool pbSyncErrOccured, const std::string& psResAll) = 0;
};

class ctlSyncPrepData : public ctlSyncHeaderPage,
                        public SyncDataCallback,
                        public std::enable_shared_from_this<ctlSyncPrepData> {
 public:
  ctlSyncPrepData(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override { return kxShowNext; }
  bool CancelSyncing() override;
  bool Preparing() const override { return state_ == State::kBusy; }
  void SyncReady(bool pbSyncErrOccured, const std::string& psResAll) override;

  forms::ProgressBar ProgBar;
  forms::Label lblBusy1;
  forms::Label lblBusy2;
  forms::Label lblReady;
  forms::TextBox txtResult;
  forms::Label lblErrors;
  forms::Label lblTechSupport;

  // The address the support link opens: a stored "TechSupportURL" as it
  // stands when it names its scheme, else with "http://" before it; without
  // one, the maker's support page.
  std::string SupportAddress() const;

 protected:
  void SetCaptions() override;
  void UserControl_Show() override;
  void UserControl_Terminate() override;

 private:
  enum class State { kNone, kBusy, kReady, kFailed };

  void StartPreparation();
  void ShowErrorPanel();
  void ShowBusy();
  void ShowResult();
  // The result as SyncReady left it, shown again without a new run.
  void ShowResultAgain();

  State state_ = State::kNone;
  // The wizard's folder this page prepared last.
  int32_t run_ = 0;
  bool errors_ = false;
  std::string result_;
  // The job this page made; the global is let go only while it holds it.
  std::weak_ptr<clsCreateSyncData> job_;
  PartnerList mcolComps;
  std::optional<std::vector<bool>> mcolROcomps;
  FolderList mcolFlds;
};

}  // namespace tov
