// The maintenance tool that removes the duplicate items of one chosen
// folder: moved aside into its duplicates sub-folder here (notes deleted)
// and deleted on the partners, behind the option password. One window is
// kept and shown again.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "engine/dialogs/ToolWindows.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

class frmRemDuplicates : public forms::Form {
 public:
  explicit frmRemDuplicates(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::Label lblExplain;
  forms::Label lblWarning;
  forms::ListBox lstFldSingle;
  forms::ProgressBar ProgBar;
  forms::Label lblBusy;
  forms::CommandButton cmdRemDups;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
  void Form_Unload(bool& cancel) override;

 private:
  void lstFldSingle_Click();
  void cmdRemDups_Click();
  void EnableButtons(bool on);

  SrvGlobals& g_;
  tools::FolderList folders_;
  bool running_ = false;
};

}  // namespace tov
