// The FTP server folder page: walks the server's folders on the wizard's
// shared component, makes a "ToviServer" folder where none is, and on Next
// takes the chosen data folder and completes this computer's part of the
// folder tree in it: its own folder with one per partner, and its folder
// in each partner's.
#pragma once

#include <memory>
#include <string>

#include "engine/ftp/clsFTPutils.h"
#include "engine/wizards/WizardPages.h"
#include "platform/forms/Controls.h"
#include "platform/forms/ListBox.h"
#include "platform/ftp/Ftpx.h"

namespace tov {

class ctlFTPfolders : public ctlHeaderPage {
 public:
  ctlFTPfolders(frmWizard& wizard, std::string name);
  int32_t DoActions() override;
  int32_t AllowNextStep() override;

  forms::Label lblExplain;
  forms::Label lblRemDirExp;
  forms::Label lblRemDir;
  forms::Label lblDirInfo;
  forms::ListBox DirList;
  forms::CommandButton cmdCreateFld;
  forms::Label lblStatus;

 protected:
  void SetCaptions() override;
  using ctlHeaderPage::Text;
  std::string Text(int16_t nr, const std::string& s1, const std::string& s2) const;

 private:
  void Listing();
  void RefreshDirList();
  bool CreateFTPFolders();
  void DirList_Click();
  void cmdCreateFld_Click();
  void moFtp_DirItem(const std::string& line);
  void Hook();
  // Runs a component call whose failure is read from its error number.
  template <typename F>
  int32_t Call(F&& call);
  std::string Reason() const;
  // "Tovimer is unable to <verb> the folder '<name>'" with the server's
  // reason, shown and logged; the tree then stays unfinished.
  bool FolderFailure(int16_t verb, const std::string& name);

  std::shared_ptr<os::ftp::Ftpx> moFtp;
  std::unique_ptr<clsFTPutils> utils_;
  // The folder shown was listed, in one mode or the other.
  bool listed_ = false;
};

}  // namespace tov
