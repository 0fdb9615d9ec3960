/*
 * Asks whether an older contact update should replace what this computer has. The caller sets
 * CompName and the contacts before showing the window, as Form_Load builds the texts from them. A
 * button stores its answer in Choice before it unloads the window, and the caller reads it
 * afterwards.
 */
#include "engine/dialogs/frmCntImpPDA.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmCntShowBoth.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"
#include "platform/ol/Mapi.h"

namespace tov {

frmCntImpPDA::frmCntImpPDA(SrvGlobals& g)
    : ConflictDialog(g, "frmCntImpPDA", ConflictWindow(7200, 5580)),
      lblExpl(*this, "lblExpl", LabelAt(120, 120, 6855, 1395)),
      lblWhat(*this, "lblWhat", LabelAt(120, 1620, 6855)),
      optImport(*this, "optImport", {.at = {240, 1920, 6735, 435}}),
      optIgnore(*this, "optIgnore", {.at = {240, 2400, 6735, 435}, .value = true}),
      lblOutOfSync(*this, "lblOutOfSync", LabelAt(480, 2880, 6495, 855)),
      chkOtherImp(*this, "chkOtherImp", {.at = {240, 3840, 6735, 255}}),
      cmdShowBothCnts(*this, "cmdShowBothCnts", {.at = {120, 4620, 2415, 375}}),
      cmdOK(*this, "cmdOK", {.at = {4440, 4620, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {5760, 4620, 1215, 375}, .cancel = true}) {
  // Form_Load leaves the box alone, so the field keeps its 0 until the first click. A tick that is
  // taken back ends at 15, not 0.
  chkOtherImp.OnClick = [this] {
    IsSameForNextImports = chkOtherImp.Value() == forms::vbChecked ? 14 : 15;
  };
  cmdOK.OnClick = [this] {
    Choice = optImport.Value() ? kAccept : kIgnore;
    UserClosedDialog = true;
    Unload();
  };
  // No stop question: nothing but this update is at stake.
  cmdCancel.OnClick = [this] {
    Choice = kCancelled;
    UserClosedDialog = true;
    Unload();
  };
  cmdShowBothCnts.OnClick = [this] {
    // A failure to open the listing goes to the error handler, if there is one, and does not leave
    // the click event, so the question can still be answered. The constructor's parameter g hides
    // the method g(), hence this->g().
    try {
      frmCntShowBoth::Open(this->g(), redCntOnThis.Item(), redCntOnOther.Item(), CompName);
    } catch (...) {
      if (this->g().errHandler)
        this->g().errHandler->HandleError("frmCntImpPDA.cmdShowBothCnts_Click");
    }
  };
}

void frmCntImpPDA::Form_Load() {
  Caption(Text(552));
  const std::string file_as = AsText(redCntOnThis.Get("FileAs"));
  lblExpl.Caption(Text(551, file_as, CompName, CompName));
  lblWhat.Caption(Text(188));
  optImport.Caption(Text(553, CompName));
  optIgnore.Caption(Text(554, CompName));
  lblOutOfSync.Caption(Text(555));
  cmdShowBothCnts.Caption(Text(556));
  cmdOK.Caption(Text(1));
  cmdCancel.Caption(Text(2));
  chkOtherImp.Caption(Text(631));
  ui().Beep();
}

// The close is not held back. Choice still has its initial kCancelled when the close box is used,
// so that counts as a cancel.
void frmCntImpPDA::Form_QueryUnload(bool& /*cancel*/, int16_t /*unload_mode*/) {
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmCntImpPDA);

}  // namespace tov
