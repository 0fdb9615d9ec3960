// The connection wizard's folder pages: the data folder on the server, in
// the cloud folder or in a partner's share, with this computer's folders
// made in it; and the folder on this computer that holds the data (the
// peer-to-peer data folder, or the local folder of the client-server
// modes). The highlighted entry of a folder list and the folder it has
// open are not the same: the data folder page takes the highlighted one,
// the local folder page the open one.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/wizards/WizardPages.h"
#include "platform/forms/Controls.h"
#include "platform/forms/DriveDir.h"

namespace tov {

class clsComputer;

class ctlFolder : public ctlHeaderPage {
 public:
  ctlFolder(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplanation;
  forms::DriveListBox drvBox;
  forms::DirListBox dirFolders;
  forms::CommandButton cmdCreateFld;
  forms::Label lblSelectSame;

 protected:
  // DoActions sets the captions.
  void UserControl_Show() override;
  void SetCaptions() override;

 private:
  void cmdCreateFld_Click();
  void drvBox_Change();
  bool CreateP2PFolder(const std::string& path);
  bool CreateCSmodeFoldersLAN(const std::string& path);
  bool AddCompToLANCnf();
  void CheckIfFldCreated(const std::string& path);
  // The entry the person highlighted, the open folder when none is.
  std::string Highlighted() const;
  std::string UserOf(const std::string& unc) const;

  std::shared_ptr<clsComputer> computer_;
  std::string start_folder_;
  bool use_m_drive_ = false;
  std::string folder_name_;
};

class ctlLocalFld : public ctlHeaderPage {
 public:
  ctlLocalFld(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;
  void IsFTP(bool mbBool) override { is_ftp_ = mbBool; }

  forms::Label lblExpl1;
  forms::DriveListBox drvLocal;
  forms::DirListBox dirFolders;
  forms::CommandButton cmdCreateFld;
  forms::Label lblCreateShareHelp;

 protected:
  void SetCaptions() override;

 private:
  void cmdCreateFld_Click();
  void drvLocal_Change();
  // Opens the list at the start folder, or at the root of its drive (C:
  // when that drive is gone) when the folder is not there any more.
  void OpenAtStart();
  // Whether a file can be made and written in the folder; a file of the
  // person's own there stays untouched.
  bool CanWriteIn(const std::string& path);
  bool OnServerFolder(const std::string& path) const;

  std::string start_folder_;
  bool is_ftp_ = false;
  bool selecting_ = false;
  bool select_existing_ = false;
  std::string folder_name_;
};

}  // namespace tov
