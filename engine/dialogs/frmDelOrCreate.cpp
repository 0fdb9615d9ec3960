/*
 * Asks what to do with an item that exists on only one of two computers: create it, delete it,
 * skip it or stop the compare. The caller fills in the item kind, names, folder path, computer and
 * RunMode, and Form_Load turns them into captions when the window loads. The buttons put the
 * answers into Choice, ChoiceDiffNow and ChoiceDiffAlways before they unload the window, so the
 * caller reads them from the form object afterwards.
 */
#include "engine/dialogs/frmDelOrCreate.h"

#include <algorithm>

#include "engine/control/SrvGlobals.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {

// Sets up the fixed layout only; captions that depend on the item come in Form_Load. Three groups
// of option buttons each start with one button set, so OK always finds an answer: create, and ask
// in both frames.
frmDelOrCreate::frmDelOrCreate(SrvGlobals& g)
    : ConflictDialog(g, "frmDelOrCreate", ConflictWindow(7785, 6990)),
      lblExplain(*this, "lblExplain", LabelAt(120, 120, 7455)),
      lblFldPathOther(*this, "lblFldPathOther", ValueAt(120, 400, 7455)),
      lblExplain2(*this, "lblExplain2", LabelAt(120, 680, 7455)),
      lblDiff(*this, "lblDiff",
              [] {
                // Sizes itself to its caption on one line, because Form_Load places the item name
                // by the resulting width.
                forms::LabelDesign d = LabelAt(120, 1040, 1500);
                d.auto_size = true;
                d.word_wrap = false;
                return d;
              }()),
      lblItemDisplayName(*this, "lblItemDisplayName",
                         [] {
                           forms::LabelDesign d = ValueAt(1770, 1040, 5805, 255);
                           d.auto_size = true;
                           return d;
                         }()),
      lblDiff2(*this, "lblDiff2", LabelAt(120, 1640, 7455)),
      lblTodo(*this, "lblTodo", LabelAt(120, 2040, 7455)),
      optCreate(*this, "optCreate", {.at = {240, 2340, 7335, 435}, .value = true}),
      optDelete(*this, "optDelete", {.at = {240, 2800, 7335, 435}}),
      optSkip(*this, "optSkip", {.at = {240, 3260, 7335, 255}}),
      frmOtherDifNow(*this, "frmOtherDifNow", {.at = {120, 3640, 7455, 855}}),
      optDiffNowAsk(*this, "optDiffNowAsk", {.at = {120, 240, 7215, 255}, .value = true}),
      optDiffNowSame(*this, "optDiffNowSame", {.at = {120, 520, 7215, 255}}),
      frmFuture(*this, "frmFuture", {.at = {120, 4600, 7455, 1275}}),
      optFutureAsk(*this, "optFutureAsk", {.at = {120, 240, 7215, 435}, .value = true}),
      optFutureSame(*this, "optFutureSame", {.at = {120, 720, 7215, 435}}),
      cmdOK(*this, "cmdOK", {.at = {5040, 6060, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {6360, 6060, 1215, 375}, .cancel = true}) {
  // The positions of these buttons count from the frame they are placed in, which is why both
  // pairs start at 120, 240.
  for (forms::Control* c : {&optDiffNowAsk, &optDiffNowSame}) c->PlaceIn(frmOtherDifNow);
  for (forms::Control* c : {&optFutureAsk, &optFutureSame}) c->PlaceIn(frmFuture);
  cmdOK.OnClick = [this] {
    // Skip is what remains when neither create nor delete is set. In the two fields below 0 means
    // ask again and 1 means do the same.
    Choice = optCreate.Value() ? kCreate : optDelete.Value() ? kDelete : kSkip;
    ChoiceDiffNow = optDiffNowAsk.Value() ? 0 : 1;
    ChoiceDiffAlways = optFutureAsk.Value() ? 0 : 1;
    UserClosedDialog = true;
    Unload();
  };
  cmdCancel.OnClick = [this] {
    // If the user takes the stop back, the window stays open and no field has changed. After a
    // confirmed stop only Choice is set, and the two fields for later differences keep their
    // values.
    if (!ConfirmStop(CompName)) return;
    Choice = kStop;
    UserClosedDialog = true;
    Unload();
  };
}

void frmDelOrCreate::Form_Load() {
  std::string kind;
  // An unknown DisplayItem leaves the kind empty, and the captions are then built without it.
  switch (DisplayItem) {
    case 0:
      kind = Text(296);
      break;
    case 1:
      kind = Text(297);
      break;
    case 2:
      kind = Text(298);
      break;
    case 3:
      kind = Text(788);
      break;
    case 4:
      kind = Text(770);
      break;
    case 5:
      kind = Text(988);
      break;
    default:
      break;
  }
  Caption(Text(210, kind));
  cmdOK.Caption(Text(1));
  cmdCancel.Caption(Text(2));
  lblTodo.Caption(Text(188));
  lblExplain.Caption(Text(185));
  lblFldPathOther.Caption(FldPathOther);
  lblExplain2.Caption(Text(223, CompName));
  lblDiff.Caption(Text(199, kind));
  // The long name goes into this label only; the sentences on the buttons use ItemDisplayName.
  lblItemDisplayName.Caption(ItemDisplayNameLong.empty() ? ItemDisplayName : ItemDisplayNameLong);
  // The name follows the word before it and ends where the lines above do.
  const int32_t right = lblFldPathOther.Left() + lblFldPathOther.Width();
  // Needs the caption of lblDiff set first. With the right edge at 120 + 7455 = 7575 and a word
  // 900 wide, the name starts at 120 + 900 + 150 = 1170 and gets a width of 6405.
  lblItemDisplayName.Left(lblDiff.Left() + lblDiff.Width() + 150);
  // A very long word could push the start past the right edge; the width then stops at 0 and
  // doesn't turn negative.
  lblItemDisplayName.Width(std::max<int32_t>(right - lblItemDisplayName.Left(), 0));
  optSkip.Caption(Text(260, kind));

  // An e-mail has no name worth showing in a sentence: "this e-mail".
  const bool mail = DisplayItem == 4;
  const std::string word = mail ? Text(171) + " " + kind : kind;
  const std::string name = mail ? " " : ItemDisplayName;
  // Any RunMode other than 1 takes the second set of texts. There text 1216 follows both create
  // and delete, while in mode 1 only creating an e-mail gets an addition, which names the
  // computer.
  if (RunMode == 1) {
    lblDiff2.Caption(Text(211));
    optCreate.Caption(Text(212, word, name) + (mail ? " " + Text(701, CompName) : ""));
    optDelete.Caption(Text(213, word, name));
    optFutureAsk.Caption(Text(214, word));
  } else {
    lblDiff2.Caption(Text(292, CompName));
    optCreate.Caption(Text(293, word, name) + " " + Text(1216));
    optDelete.Caption(Text(294, word, name) + " " + Text(1216));
    optFutureAsk.Caption(Text(295, word));
  }
  frmOtherDifNow.Caption(Text(204));
  optDiffNowAsk.Caption(Text(205));
  optDiffNowSame.Caption(Text(206));
  frmFuture.Caption(Text(456));
  optFutureSame.Caption(Text(457));
  ui().Beep();
}

// Never cancels, so closing is always allowed. Choice is not set here: closed without a button,
// the window leaves it as it was, and the caller has to allow for that.
void frmDelOrCreate::Form_QueryUnload(bool& /*cancel*/, int16_t /*unload_mode*/) {
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmDelOrCreate);

}  // namespace tov
