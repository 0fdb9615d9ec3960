// The compare's question about a compared folder that this computer lacks.
// Display mode 1 (no folder with its ID here): create it here (0), delete
// it on the other computers (1, after a yes/no question) or skip it (2).
// Any other mode (a folder with its ID elsewhere here): move this one (0),
// move the others' (1) or create a new folder here (2). 9 stops comparing
// with that computer. The close box answers skip in mode 1 and stop in any
// other mode, where 2 would make a folder.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/forms/Controls.h"
#include "platform/os/Machine.h"

namespace tov {

class frmFldCmp : public ConflictDialog {
 public:
  explicit frmFldCmp(SrvGlobals& g);

  static constexpr int32_t kCreate = 0;
  static constexpr int32_t kDeleteOnOthers = 1;
  static constexpr int32_t kSkip = 2;
  static constexpr int32_t kStop = 9;

  std::string CompName, FldName, FldPathOther;
  // Display mode 0 only: the folder here with the same folder ID.
  std::string FldPathThis;
  int16_t DisplayMode = 0;
  int16_t Choice = kSkip;
  bool UserClosedDialog = false;

  forms::Label lblExplain, lblFldPathOther, lblExplain2, lblDiff, lblFldPathThis, lblTodo;
  forms::OptionButton optZero, optOne, optTwo;
  forms::CommandButton cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;

 private:
  void OkClicked();
};

// A new question window for each folder.
class FldCmpWindows {
 public:
  explicit FldCmpWindows(os::Machine&) {}
  std::shared_ptr<frmFldCmp> New(SrvGlobals& g) const;
};

}  // namespace tov
