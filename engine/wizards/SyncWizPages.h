// The folder-sync wizard's pages but the data page: the welcome, the
// actions before a sync, the mode, the folder, its sub-folders or past
// appointments, its name on the partners, the subject prefixes, the
// computers and the read-only computers, the FTP notice, the next folder
// and the end. Each sets its captions from the language texts whenever it
// becomes visible and holds the white header band every page shares.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/wizards/frmSyncWiz.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"

namespace tov {

class clsComputer;

// A page with the header band picMain holding its step name and short
// explanation.
class ctlSyncHeaderPage : public ctlSyncWizPage {
 public:
  ctlSyncHeaderPage(frmSyncWiz& wizard, std::string name);

  forms::PictureBox picMain;
  forms::Label lblStepname;
  forms::Label lblShortExpl;

 protected:
  void UserControl_Show() override {
    if (Ambient().UserMode) SetCaptions();
  }
  void UserControl_Resize() override;
  virtual void SetCaptions() = 0;
  SrvGlobals& g() const;
  std::string Text(int16_t nr, const std::string& v1 = "", const std::string& v2 = "",
                   const std::string& v3 = "") const;
  void Log(const std::string& line) const;
  void Report(const std::string& proc) const;
  // The first chosen folder; 91 without one.
  const ol::mapi::Folder& Folder1() const;
};

class ctlSyncStart : public ctlSyncHeaderPage {
 public:
  ctlSyncStart(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblWarning1;
  forms::Label lblWarning2;
  forms::Label lblWarning3;
  forms::Label lblClickNext;
  forms::Label lblTellMore;

 protected:
  void SetCaptions() override;
  void UserControl_Resize() override;

 private:
  void PlacePanel();
};

class ctlSyncWarnings : public ctlSyncHeaderPage {
 public:
  ctlSyncWarnings(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblMessage;
  forms::Label Label2_0;
  forms::Label Label2_1;
  forms::Label lblBackup;
  forms::Label lblTMbackup;
  forms::Label lblTopLevel;
  forms::Label lblTMtoplevel;
  forms::CheckBox chkShow;

 protected:
  void SetCaptions() override;
};

class ctlSyncMode : public ctlSyncHeaderPage {
 public:
  ctlSyncMode(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::OptionButton optStandard;
  forms::Label lblStandard;
  forms::OptionButton optAdvanced;
  forms::Label lblAdvanced;
  forms::Label lblDisable;

 protected:
  void SetCaptions() override;
};

class ctlSyncFolders : public ctlSyncHeaderPage {
 public:
  ctlSyncFolders(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override { return kxShowStep; }
  int32_t AllowNextStep() override;

  forms::Label lblWait;
  forms::Label lblDefault;
  forms::Label lblOne;
  forms::ListBox lstFldSingle;
  forms::ListBox LstFldMulti;

 protected:
  void SetCaptions() override;
  void UserControl_Terminate() override;

 private:
  bool Single() const;
  void List_Click();

  forms::ListBox* mlstFolders = nullptr;
  // Fetched on the first show, kept for the wizard's run.
  std::optional<FolderList> mcolFolders;
};

class ctlSyncSubFlds : public ctlSyncHeaderPage {
 public:
  ctlSyncSubFlds(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::CheckBox chkChoice;
  forms::Label lblExplain2;
  forms::Label lblCntsFirst;

 protected:
  void SetCaptions() override;

 private:
  enum class Question { kSubFolders, kPastAppointments };
  Question question_ = Question::kSubFolders;
};

class ctlSyncAltName : public ctlSyncHeaderPage {
 public:
  ctlSyncAltName(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::Label lblFldName;
  forms::TextBox txtAltFldName;

 protected:
  void SetCaptions() override;
};

class ctlSyncPrefix : public ctlSyncHeaderPage {
 public:
  ctlSyncPrefix(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblExplain;
  forms::Label lblExample;
  // A prefixed subject, as the person will see it.
  forms::Image Image1;
  forms::Label lblAddPrefixes;
  forms::CommandButton cmdPrefix;

 protected:
  void SetCaptions() override;

 private:
  void cmdPrefix_Click();
};

class ctlSyncComputers : public ctlSyncHeaderPage {
 public:
  ctlSyncComputers(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblSyncs;
  forms::Label lblSelect;
  forms::ListBox lstSyncs;
  forms::CommandButton cmdDeselect;

 protected:
  void SetCaptions() override;

 private:
  // The partner of each row, in the order of the computer list.
  std::vector<std::shared_ptr<clsComputer>> rows_;
};

class ctlSyncReadOnly : public ctlSyncHeaderPage {
 public:
  ctlSyncReadOnly(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::Label lblSelect;
  forms::Label lblRO;
  forms::ListBox lstSyncs;

 protected:
  void SetCaptions() override;
};

class ctlSyncCnfComp : public ctlSyncHeaderPage {
 public:
  ctlSyncCnfComp(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override { return kxShowNext; }

  forms::Label lblExplain;

 protected:
  void SetCaptions() override;

 private:
  std::string msExplain;
};

class ctlSyncAskNext : public ctlSyncHeaderPage {
 public:
  ctlSyncAskNext(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::OptionButton optYes;
  forms::OptionButton optNo;

 protected:
  void SetCaptions() override;
};

class ctlSyncFinish : public ctlSyncHeaderPage {
 public:
  ctlSyncFinish(frmSyncWiz& wizard, std::string name);
  int32_t DoActions() override { return kxShowFinish; }
  int32_t AllowNextStep() override { return kxDoNotShowNext; }

  forms::Label lblReady;
  forms::Label lblExpl;

 protected:
  void SetCaptions() override;
};

// The name typed for the folder on the partners: it becomes a folder name
// there and the last segment of the folder's path, so a path separator,
// "#" (the message fields' separator) and control characters never go in.
bool IsAltFldNameCharacter(int32_t key_ascii);

}  // namespace tov
