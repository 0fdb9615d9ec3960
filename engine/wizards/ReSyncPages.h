// The folder-sync wizard's pages of a resync: its welcome (which refuses
// an empty folder and a folder known here by another computer's name), merge
// or empty first, a new folder ID, the message files still waiting for a
// partner, and the removal of duplicates before the data is prepared.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/wizards/SyncWizPages.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"
#include "platform/ol/Mapi.h"

namespace tov {

class ctlReSyncStart : public ctlSyncHeaderPage {
 public:
  ctlReSyncStart(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblExplain;
  forms::Label lblNote;
  forms::Label lblWarning;
  forms::Label lblClickNext;
  forms::Label lblWarning3;

 protected:
  void SetCaptions() override;
  void UserControl_Terminate() override { moFld = ol::mapi::Folder(); }

 private:
  ol::mapi::Folder moFld;
  bool mbAltNameOnThis = false;
};

class ctlReSyncHow : public ctlSyncHeaderPage {
 public:
  ctlReSyncHow(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::OptionButton rbMerge;
  forms::OptionButton rbEmpty;
  forms::Label lblRecommend;
  forms::Label lblBackup;

 protected:
  void SetCaptions() override;
};

class ctlReSyncID : public ctlSyncHeaderPage {
 public:
  ctlReSyncID(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::Label lblFolderID;
  forms::Label lblID;
  forms::CheckBox chkFolderID;

 protected:
  void SetCaptions() override;
};

class ctlReSyncFiles : public ctlSyncHeaderPage {
 public:
  ctlReSyncFiles(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblExplain;
  forms::ListBox lstComps;
  forms::CommandButton cmdDelete;
  forms::Label lblRecommend;
  forms::Label lblAction1;
  forms::Label lblAction2;
  forms::Label lblClickNext;

  // More waiting files than this lists a partner.
  static constexpr int32_t kManyFiles = 35;
  // The files of this program in a partner's save folder: numbered message
  // files and the folders' end markers. Nothing else is counted or
  // deleted, and never through a link.
  static bool IsMessageFile(const std::string& name);

 protected:
  void SetCaptions() override;

 private:
  void lstComps_Click();
  void cmdDelete_Click();
  std::vector<std::string> MessageFiles(const std::string& folder) const;
};

class ctlRemoveDups : public ctlSyncHeaderPage {
 public:
  ctlRemoveDups(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblExplain;
  forms::CommandButton cmdRemDups;
  forms::ProgressBar ProgBar;
  forms::Label lblBusy;
  forms::Label lblWarning;

 protected:
  void SetCaptions() override;
  void UserControl_Terminate() override { moFld = ol::mapi::Folder(); }

 private:
  void cmdRemDups_Click();

  ol::mapi::Folder moFld;
};

}  // namespace tov
