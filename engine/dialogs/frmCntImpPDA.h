// Whether to take a received contact update that is older than the last
// change here (the partner's change came from a handheld): accept it (14),
// keep this computer's changes (15), or cancel (19, the close box too).
#pragma once

#include <cstdint>
#include <string>

#include "engine/dialogs/ConflictDialog.h"
#include "platform/forms/Controls.h"
#include "platform/ol/Mapi.h"

namespace tov {

class frmCntImpPDA : public ConflictDialog {
 public:
  explicit frmCntImpPDA(SrvGlobals& g);

  static constexpr int32_t kAccept = 14;
  static constexpr int32_t kIgnore = 15;
  static constexpr int32_t kCancelled = 19;

  int32_t Choice = kCancelled;
  ol::mapi::SafeContactItem redCntOnThis, redCntOnOther;
  std::string CompName;
  // 14 ticked, 15 cleared, 0 untouched.
  int32_t IsSameForNextImports = 0;
  bool UserClosedDialog = false;

  forms::Label lblExpl, lblWhat;
  forms::OptionButton optImport, optIgnore;
  forms::Label lblOutOfSync;
  forms::CheckBox chkOtherImp;
  forms::CommandButton cmdShowBothCnts, cmdOK, cmdCancel;

 protected:
  void Form_Load() override;
  void Form_QueryUnload(bool& cancel, int16_t unload_mode) override;
};

}  // namespace tov
