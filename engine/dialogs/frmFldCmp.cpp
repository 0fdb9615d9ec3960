/*
 * Puts the question in one of two wordings, picked by DisplayMode, and turns the marked option
 * into a Choice number for the caller. The names, paths and DisplayMode must be set before the
 * window loads, because Form_Load copies them into the captions. Form_Load also sets Choice to the
 * close box's answer, which stands unless OK or a confirmed Cancel replaces it.
 */
#include "engine/dialogs/frmFldCmp.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {

frmFldCmp::frmFldCmp(SrvGlobals& g)
    : ConflictDialog(g, "frmFldCmp", ConflictWindow(5655, 5295)),
      lblExplain(*this, "lblExplain", LabelAt(120, 120, 5295)),
      lblFldPathOther(*this, "lblFldPathOther", ValueAt(120, 400, 5295, 435)),
      lblExplain2(*this, "lblExplain2", LabelAt(120, 860, 5295, 435)),
      lblDiff(*this, "lblDiff", LabelAt(120, 1340, 5295, 435)),
      lblFldPathThis(*this, "lblFldPathThis", ValueAt(120, 1800, 5295, 435)),
      lblTodo(*this, "lblTodo", LabelAt(120, 2340, 5295)),
      optZero(*this, "optZero", {.at = {240, 2640, 5175, 435}, .value = true}),
      optOne(*this, "optOne", {.at = {240, 3120, 5175, 435}}),
      optTwo(*this, "optTwo", {.at = {240, 3600, 5175, 255}}),
      cmdOK(*this, "cmdOK", {.at = {2880, 4320, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {4200, 4320, 1215, 375}, .cancel = true}) {
  cmdOK.OnClick = [this] { OkClicked(); };
  cmdCancel.OnClick = [this] {
    // A refused confirmation returns before Choice changes, so the question stays open with its
    // options as they were marked.
    if (!ConfirmStop(CompName)) return;
    Choice = kStop;
    UserClosedDialog = true;
    Unload();
  };
}

void frmFldCmp::Form_Load() {
  // Shut by its close box, the window must not make a folder.
  Choice = DisplayMode == 1 ? kSkip : kStop;
  Caption(Text(187));
  cmdOK.Caption(Text(1));
  cmdCancel.Caption(Text(2));
  lblTodo.Caption(Text(188));
  lblExplain.Caption(Text(185));
  lblFldPathOther.Caption(FldPathOther);
  lblExplain2.Caption(Text(223, CompName));
  if (DisplayMode == 1) {
    lblFldPathThis.Visible(false);
    lblDiff.Caption(Text(186, FldName));
    optZero.Caption(Text(189, FldName));
    optOne.Caption(Text(190, FldName));
    optTwo.Caption(Text(191));
  } else {
    lblDiff.Caption(Text(193));
    lblFldPathThis.Visible(true);
    lblFldPathThis.Caption(FldPathThis);
    optZero.Caption(Text(194, CompName));
    optOne.Caption(Text(195));
    optTwo.Caption(Text(196));
  }
  ui().Beep();
}

void frmFldCmp::OkClicked() {
  if (DisplayMode == 1 && optOne.Value()) {
    // Only a plain Yes deletes a folder on every partner.
    if (g().ShowYesNoMsgBox(Text(192, FldName, CompName)) != kYes) {
      // Marks create again, so pressing OK once more cannot repeat the delete; Unload is not
      // reached and the window stays.
      optZero.Value(true);
      return;
    }
    Choice = kDeleteOnOthers;
  } else {
    // Neither of the first two marked means optTwo, so 2 is the fallback. In mode 0 a marked
    // optOne gives 1 here without a question.
    Choice = optZero.Value() ? kCreate : optOne.Value() ? kDeleteOnOthers : kSkip;
  }
  UserClosedDialog = true;
  Unload();
}

// Leaves cancel alone, so the closing goes on, and leaves Choice alone, so the answer already set
// is the one reported.
void frmFldCmp::Form_QueryUnload(bool& /*cancel*/, int16_t /*unload_mode*/) {
  UserClosedDialog = true;
}

std::shared_ptr<frmFldCmp> FldCmpWindows::New(SrvGlobals& g) const {
  return std::make_shared<frmFldCmp>(g);
}

TOV_WINDOW_CLASS(frmFldCmp);

}  // namespace tov
