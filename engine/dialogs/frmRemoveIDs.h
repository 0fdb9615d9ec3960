// The maintenance tool that takes the program's item IDs and hidden folder
// values off all folders or one folder (with its sub-folders when asked),
// ending the sync of every synced folder it touches with every partner,
// behind the option password. Monitoring stays stopped until the engine
// starts again. One window is kept and shown again.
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

class frmRemoveIDs : public forms::Form {
 public:
  explicit frmRemoveIDs(SrvGlobals& g);

  bool UserClosedDialog = false;

  forms::Label lblCleanIds;
  forms::OptionButton optAll;
  forms::OptionButton optFolder;
  forms::ListBox lstFldSingle;
  forms::CheckBox chkSubFlds;
  forms::Label lblBusy2;
  forms::CommandButton cmdCleanIds;
  forms::Label lblBusy1;
  forms::Label lblReady;
  forms::CommandButton cmdClose;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
  void Form_Unload(bool& cancel) override;

 private:
  void optFolder_Click();
  void lstFldSingle_Click();
  void cmdCleanIds_Click();
  // Back to the state before the click: nothing ran.
  void NothingRan();
  void EnableButtons(bool on);

  SrvGlobals& g_;
  tools::FolderList folders_;
  bool filled_ = false;
  bool running_ = false;
};

}  // namespace tov
