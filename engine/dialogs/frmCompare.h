// The window in which the person asks the partners for compare data of
// synced e-mail and calendar folders. Each folder's period, its duplicate
// removal and its place in the scheduled compare live in the folder's own
// hidden items ("CompareParams", "ScheduledCompare"), written the moment a
// choice changes, so the scheduled compare and the compare run find them.
// One window is kept and shown again.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/forms/ComboBox.h"
#include "platform/forms/Containers.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsFolder;

class frmCompare : public forms::Form {
 public:
  explicit frmCompare(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::Label lblExpl;
  forms::Label lblSelect;
  forms::ListBox lstFldSingle;
  forms::Frame frmCal;
  forms::Label lblApps;
  forms::ComboBox cmbApps;
  forms::Frame frmEmail;
  forms::Label lblEmailFld;
  forms::ComboBox cmbEmail;
  forms::CommandButton cmdIncludeSubflds;
  forms::CheckBox chkIncScheduled;
  forms::CheckBox chkRemDups;
  forms::ProgressBar ProgBar;
  forms::CommandButton cmdCreate;
  forms::Label lblReady;
  forms::Label lblTMdialog;
  forms::CommandButton cmdCompareOptions;
  forms::CommandButton cmdCancel;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
  void Form_Unload(bool& cancel) override;

 private:
  void EnableTypeFrames(bool mail, bool cal);
  void lstFldSingle_Click();
  // The period of the combo box's picked entry stored in the current
  // folder when it differs from the one shown as the box got the focus.
  void StorePeriod(forms::ComboBox& box);
  void chkIncScheduled_Click();
  void chkRemDups_Click();
  void cmdIncludeSubflds_Click();
  void cmdCreate_Click();
  void cmdCompareOptions_Click();
  void SetIncludedSubFlds(bool include);
  // The e-mail sub-folders of the current folder, the folder itself left
  // out by its entry ID.
  std::vector<ol::mapi::Folder> EmailSubFolders();
  // The include-subfolders flag applies: an e-mail folder with sub-folders.
  bool SubFoldersFollow();
  // The folder's wrapper, never made here; null (logged) when it has none.
  std::shared_ptr<clsFolder> WrapperOf(const ol::mapi::Folder& folder, const std::string& proc);
  void Log(const std::string& line);
  void Report(const std::string& proc);

  SrvGlobals& g_;
  std::vector<ol::mapi::Folder> folders_;
  ol::mapi::Folder current_;
  std::shared_ptr<clsFolder> wrapper_;
  std::string params_;  // the current folder's "CompareParams" as last read or written
  bool filling_ = false;
  bool include_subs_ = false;
  bool ticking_ = false;  // the include-subfolders action ticks list entries
  bool running_ = false;  // the requests of cmdCreate run
  int32_t period_on_entry_ = -1;
};

}  // namespace tov
