/*
 * Asks what to do with a contact that sits in another folder here than at the partner. The caller
 * fills the names and paths, and Form_Load turns them into captions and fits the contact's name
 * beside its label. OK reads the three option groups into Choice, ChoiceDiffNow and
 * ChoiceDiffAlways; Cancel can only end in kStop. Both set their answer before unloading, and the
 * caller reads it from the fields.
 */
#include "engine/dialogs/frmCntOtherFnd.h"

#include <algorithm>

#include "engine/control/SrvGlobals.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {

frmCntOtherFnd::frmCntOtherFnd(SrvGlobals& g)
    : ConflictDialog(g, "frmCntOtherFnd", ConflictWindow(6690, 7350)),
      lblExplain(*this, "lblExplain", LabelAt(120, 120, 6375)),
      lblFldPathOther(*this, "lblFldPathOther", ValueAt(120, 400, 6375)),
      lblExplain2(*this, "lblExplain2", LabelAt(120, 680, 6375, 435)),
      lblDiff(*this, "lblDiff",
              [] {
                // Sizes itself to its text on a single line, because Form_Load places the
                // contact's name by this label's width.
                forms::LabelDesign d = LabelAt(120, 1180, 1200);
                d.auto_size = true;
                d.word_wrap = false;
                return d;
              }()),
      lblCntDisplayName(*this, "lblCntDisplayName", ValueAt(1470, 1180, 5025)),
      lblDiff2(*this, "lblDiff2", LabelAt(120, 1500, 6375, 435)),
      lblFldPathThis(*this, "lblFldPathThis", ValueAt(120, 1960, 6375)),
      lblTodo(*this, "lblTodo", LabelAt(120, 2320, 6375)),
      optMovThis(*this, "optMovThis", {.at = {240, 2600, 6255, 255}, .value = true}),
      optCpyThis(*this, "optCpyThis", {.at = {240, 2880, 6255, 255}}),
      optMovOther(*this, "optMovOther", {.at = {240, 3160, 6255, 255}}),
      optCpyOther(*this, "optCpyOther", {.at = {240, 3440, 6255, 255}}),
      optSkip(*this, "optSkip", {.at = {240, 3720, 6255, 255}}),
      frmOtherDifNow(*this, "frmOtherDifNow", {.at = {120, 4080, 6375, 855}}),
      optDiffNowAsk(*this, "optDiffNowAsk", {.at = {120, 240, 6135, 255}, .value = true}),
      optDiffNowSame(*this, "optDiffNowSame", {.at = {120, 520, 6135, 255}}),
      frmFuture(*this, "frmFuture", {.at = {120, 5040, 6375, 1275}}),
      optFutureAsk(*this, "optFutureAsk", {.at = {120, 240, 6135, 435}, .value = true}),
      optFutureSame(*this, "optFutureSame", {.at = {120, 720, 6135, 435}}),
      cmdOK(*this, "cmdOK", {.at = {3960, 6480, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {5280, 6480, 1215, 375}, .cancel = true}) {
  // Positions inside a frame count from the frame: top 240 here belongs to a frame at 4080. Each
  // frame has its own preset answer, beside the preset among the five main options.
  for (forms::Control* c : {&optDiffNowAsk, &optDiffNowSame}) c->PlaceIn(frmOtherDifNow);
  for (forms::Control* c : {&optFutureAsk, &optFutureSame}) c->PlaceIn(frmFuture);
  cmdOK.OnClick = [this] {
    // Skip is what remains when none of the other four options is set.
    Choice = optMovThis.Value()    ? kMoveThis
             : optCpyThis.Value()  ? kCopyThis
             : optMovOther.Value() ? kMoveOther
             : optCpyOther.Value() ? kCopyOther
                                   : kSkip;
    ChoiceDiffNow = optDiffNowAsk.Value() ? 0 : 1;
    ChoiceDiffAlways = optFutureAsk.Value() ? 0 : 1;
    UserClosedDialog = true;
    Unload();
  };
  cmdCancel.OnClick = [this] {
    // Answering no leaves the window open with its options as they were. After a yes only Choice
    // changes; the two "same" fields keep their 0.
    if (!ConfirmStop(CompName)) return;
    Choice = kStop;
    UserClosedDialog = true;
    Unload();
  };
}

void frmCntOtherFnd::Form_Load() {
  Caption(Text(215, Text(296)));
  cmdOK.Caption(Text(1));
  cmdCancel.Caption(Text(2));
  lblTodo.Caption(Text(188));
  lblExplain.Caption(Text(185));
  lblFldPathOther.Caption(FldPathOther);
  lblExplain2.Caption(Text(223, CompName));
  // The item words here are fixed English in every language.
  lblDiff.Caption(Text(199, "Contact"));
  lblCntDisplayName.Caption(CntDisplayName);
  // The name follows the word before it and ends where the lines above do.
  const int32_t right = lblFldPathOther.Left() + lblFldPathOther.Width();
  // Must come after the label's caption is set, since that decides its width. With the designed
  // width of 1200 the name starts at 120 + 1200 + 150 = 1470 and is 6495 - 1470 = 5025 wide, as
  // designed. A longer word moves the start and shortens the name.
  lblCntDisplayName.Left(lblDiff.Left() + lblDiff.Width() + 150);
  // A label that reaches past the right edge would give a negative width, so 0 is the lower limit.
  lblCntDisplayName.Width(std::max<int32_t>(right - lblCntDisplayName.Left(), 0));
  lblDiff2.Caption(Text(224));
  lblFldPathThis.Caption(FldPathThis);
  // The options for this computer's contact name the partner's folder, and the other way round,
  // because the text gives the destination.
  optMovThis.Caption(Text(200, FldNameOther));
  optCpyThis.Caption(Text(201, FldNameOther));
  optMovOther.Caption(Text(202, FldNameThis));
  optCpyOther.Caption(Text(203, FldNameThis));
  optSkip.Caption(Text(260, "contact"));
  frmOtherDifNow.Caption(Text(204));
  optDiffNowAsk.Caption(Text(205));
  optDiffNowSame.Caption(Text(206));
  frmFuture.Caption(Text(456));
  optFutureAsk.Caption(Text(208));
  optFutureSame.Caption(Text(457));
  ui().Beep();
}

// Leaves Choice alone, so the close box returns the initial kSkip while the buttons keep what they
// stored.
void frmCntOtherFnd::Form_QueryUnload(bool& /*cancel*/, int16_t /*unload_mode*/) {
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmCntOtherFnd);

}  // namespace tov
