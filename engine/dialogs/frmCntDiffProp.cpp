/*
 * Shows one differing property of a contact or distribution list with both values, and records
 * which side wins and how far that answer reaches. Form_Load turns the raw values into short
 * one-line texts, replaces known number codes by names, and builds the captions from the results.
 * The handlers set in the constructor store the choices, raise UserClosedDialog and unload. The
 * value texts have to be final before the option captions are built, because those quote them.
 */
#include "engine/dialogs/frmCntDiffProp.h"

#include <charconv>
#include <optional>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmCntShowBoth.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// Counted in UTF-16 units; a cut text gets three dots on top, so it has at most 33.
constexpr int32_t kCut = 30;

// A whole number as text, or nothing: a partner's value that is not one is
// shown as it came.
std::optional<int32_t> Number(const std::string& text) {
  // from_chars does not skip leading blanks, so they are trimmed first: " 2 " gives 2. "2x" stops
  // before the end and a number too large for 32 bits reports an error; both give nothing.
  const std::string t = Trim(text);
  int32_t n = 0;
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  if (t.empty() || ec != std::errc() || end != t.data() + t.size()) return std::nullopt;
  return n;
}

// The label takes its width from its caption, without wrapping. Form_Load relies on that width to
// line up the parts of the sentence.
forms::LabelDesign Sized(forms::LabelDesign d) {
  d.auto_size = true;
  d.word_wrap = false;
  return d;
}

}  // namespace

frmCntDiffProp::frmCntDiffProp(SrvGlobals& g)
    : ConflictDialog(g, "frmCntDiffProp", ConflictWindow(7965, 7650)),
      lblExplain(*this, "lblExplain", LabelAt(120, 120, 7575)),
      lblFldPathOther(*this, "lblFldPathOther", ValueAt(120, 400, 7575)),
      lblExplain2(*this, "lblExplain2", LabelAt(120, 680, 7575)),
      lblDiff(*this, "lblDiff", Sized(LabelAt(120, 1080, 600))),
      lblProp(*this, "lblProp", Sized(ValueAt(720, 1080, 600))),
      lblDiff2(*this, "lblDiff2", Sized(LabelAt(1320, 1080, 600))),
      lblCntDisplayName(*this, "lblCntDisplayName", Sized(ValueAt(1920, 1080, 600))),
      lblDiff3(*this, "lblDiff3", Sized(LabelAt(2520, 1080, 600))),
      lblDiffThis(*this, "lblDiffThis", LabelAt(240, 1440, 2400)),
      lblPropThis(*this, "lblPropThis", ValueAt(2760, 1440, 4935)),
      lblDiffOther(*this, "lblDiffOther", LabelAt(240, 1740, 2400)),
      lblPropOther(*this, "lblPropOther", ValueAt(2760, 1740, 4935)),
      lblTodo(*this, "lblTodo", LabelAt(120, 2160, 7575)),
      optUpdThis(*this, "optUpdThis", {.at = {240, 2460, 7455, 255}, .value = true}),
      optUpdOther(*this, "optUpdOther", {.at = {240, 2760, 7455, 255}}),
      optSkip(*this, "optSkip", {.at = {240, 3060, 7455, 255}}),
      frmPropDiff(*this, "frmPropDiff", {.at = {120, 3420, 7695, 1275}}),
      lblPropDiff(*this, "lblPropDiff", LabelAt(120, 200, 7455, 435)),
      optShow(*this, "optShow", {.at = {120, 660, 7455, 255}, .value = true}),
      optSame(*this, "optSame", {.at = {120, 940, 7455, 255}}),
      frmOtherDifNow(*this, "frmOtherDifNow", {.at = {120, 4800, 7695, 1275}}),
      lblOtherDifNow(*this, "lblOtherDifNow", LabelAt(120, 200, 7455, 435)),
      optDiffNowAsk(*this, "optDiffNowAsk", {.at = {120, 660, 7455, 255}, .value = true}),
      optDiffNowSame(*this, "optDiffNowSame", {.at = {120, 940, 7455, 255}}),
      cmdShowBothCnts(*this, "cmdShowBothCnts", {.at = {120, 6240, 2415, 375}}),
      cmdCompareOptions(*this, "cmdCompareOptions",
                        {.at = {2640, 6240, 2415, 375}, .caption = "Compare folders options..."}),
      cmdOK(*this, "cmdOK", {.at = {5160, 6240, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {6480, 6240, 1215, 375}, .cancel = true}) {
  // The casts give the braced list one element type; labels and option buttons together would
  // leave the loop nothing to deduce.
  for (forms::Control* c :
       {static_cast<forms::Control*>(&lblPropDiff), static_cast<forms::Control*>(&optShow),
        static_cast<forms::Control*>(&optSame)})
    c->PlaceIn(frmPropDiff);
  for (forms::Control* c :
       {static_cast<forms::Control*>(&lblOtherDifNow), static_cast<forms::Control*>(&optDiffNowAsk),
        static_cast<forms::Control*>(&optDiffNowSame)})
    c->PlaceIn(frmOtherDifNow);
  cmdOK.OnClick = [this] {
    // Neither update option marked means a skip. The choices are stored before the flag goes up,
    // so whoever sees the flag finds a complete answer.
    Choice = static_cast<int16_t>(optUpdThis.Value()    ? kUpdateThis
                                  : optUpdOther.Value() ? kUpdateOther
                                                        : kSkip);
    // Two separate reaches: ChoicePropDiff belongs to the frame about this property, ChoiceDiffNow
    // to the one about other differences. Each is 0 for asking again and 1 for doing the same.
    ChoicePropDiff = optShow.Value() ? 0 : 1;
    ChoiceDiffNow = optDiffNowAsk.Value() ? 0 : 1;
    UserClosedDialog = true;
    Unload();
  };
  cmdCancel.OnClick = [this] {
    // A no returns before anything is stored, and the window stays open.
    if (!ConfirmStop(CompName)) return;
    Choice = kStop;
    UserClosedDialog = true;
    Unload();
  };
  cmdCompareOptions.OnClick = [this] {
    OpenCompareOptions("frmCntDiffProp.cmdCompareOptions_Click");
  };
  cmdShowBothCnts.OnClick = [this] {
    try {
      // Written as this->g() because the constructor's parameter g hides the member function of
      // that name, and the lambda captures just this.
      frmCntShowBoth::Open(this->g(), redCntOnThis.Item(), redCntOnOther.Item(), CompName);
    } catch (...) {
      if (this->g().errHandler)
        this->g().errHandler->HandleError("frmCntDiffProp.cmdShowBothCnts_Click");
    }
  };
}

std::string frmCntDiffProp::SideText(const Variant& value, const std::string& missing) const {
  const std::string text = AsText(value);
  // A value of blanks counts as missing, and the replacement text is returned whole, without the
  // cut.
  if (Trim(text).empty()) return missing;
  // A partner's text goes into a label on one line.
  std::string line = Replace(text, "\r\n", "");
  // Measured after the line breaks are gone, so they do not use up room. A text of 35 units
  // becomes its first 30 and "..."; one of exactly 30 stays whole.
  if (os::text::Len16(line) > kCut) line = os::text::Left16(line, kCut) + "...";
  return line;
}

void frmCntDiffProp::Form_Load() {
  cmdOK.Caption(Text(1));
  cmdCancel.Caption(Text(2));
  // DisplayItem 5 is a distribution list; other values get the contact wording.
  const bool list = DisplayItem == 5;
  const std::string kind = list ? Text(988) : Text(296);
  Caption(Text(215, kind));
  lblTodo.Caption(Text(188));
  lblExplain.Caption(Text(185));
  lblFldPathOther.Caption(FldPathOther);
  lblExplain2.Caption(Text(223, CompName));

  lblDiff.Caption(Text(216));
  lblProp.Caption(PropDisplayName);
  lblDiff2.Caption(Text(225, kind));
  lblCntDisplayName.Caption(DisplayName);
  lblDiff3.Caption(Text(226));
  // Joins five labels into one sentence by starting each where the one before ends. The captions
  // must be set first: with lblDiff at 120 and a width of 900, lblProp moves to 1020.
  forms::Label* before = &lblDiff;
  for (forms::Label* l : {&lblProp, &lblDiff2, &lblCntDisplayName, &lblDiff3}) {
    l->Left(before->Left() + before->Width());
    before = l;
  }

  // These two names stand for membership in a list, not for a stored property, so a blank side of
  // a list gets its own wording.
  const bool member = PropName == "MemberIsOnOther" || PropName == "MemberIsOnThis";
  const std::string missing = member && list ? Text(990) : Text(227);
  std::string here = SideText(PropThis, missing);
  std::string there = SideText(PropOther, missing);
  // A stand-by for when the globals hold no contact processor; it has to live as long as proc,
  // which may refer to it.
  clsContactProcessor own(g());
  const clsContactProcessor& proc = g().goCntProc ? *g().goCntProc : own;
  auto as_number = [&](std::string& text, std::string (clsContactProcessor::*name)(int32_t) const,
                       bool empty_is_zero) {
    std::string source = text;
    // SideText has already turned a blank into the missing text, so that text is turned back into
    // a 0 to be looked up.
    if (empty_is_zero && source == missing) source = "0";
    // Text that is no whole number stays as it is, including the missing text when blanks do not
    // count as zero.
    if (const auto n = Number(source)) text = (proc.*name)(*n);
  };
  // A blank sensitivity or mailing address stays "missing"; the lookup is for real numbers alone.
  if (PropName == "Sensitivity") {
    as_number(here, &clsContactProcessor::GetSensitivity, false);
    as_number(there, &clsContactProcessor::GetSensitivity, false);
  } else if (PropName == "SelectedMailingAddress") {
    as_number(here, &clsContactProcessor::GetSelectedMailingAdrs, false);
    as_number(there, &clsContactProcessor::GetSelectedMailingAdrs, false);
  } else if (PropName == "FlagStatus") {
    // A blank flag status is the status 0 and gets its name. The raw value is asked, so a
    // partner's text that happens to equal the missing text is not taken for a blank.
    as_number(here, &clsContactProcessor::GetFlagStatus, Trim(AsText(PropThis)).empty());
    as_number(there, &clsContactProcessor::GetFlagStatus, Trim(AsText(PropOther)).empty());
  }
  lblPropThis.Caption(here);
  lblPropOther.Caption(there);
  lblDiffThis.Caption(Text(217));
  lblDiffOther.Caption(Text(218, CompName));

  // Here the member is absent on this side, so the options speak of the membership itself. The
  // next branch is the mirror case, with the two leading texts swapped.
  if (Trim(AsText(PropThis)).empty() && PropName == "MemberIsOnOther") {
    optUpdThis.Caption(Text(992) + Text(217));
    optUpdOther.Caption(Text(991) + Text(993));
  } else if (Trim(AsText(PropOther)).empty() && PropName == "MemberIsOnThis") {
    optUpdThis.Caption(Text(991) + Text(217));
    optUpdOther.Caption(Text(992) + Text(993));
  } else {
    // The values cross over: updating this side brings in the other's value, and the reverse. With
    // "A" here and "B" there, optUpdThis names "B".
    optUpdThis.Caption(Text(219, there));
    optUpdOther.Caption(Text(220, here));
  }
  optSkip.Caption(Text(261));
  lblPropDiff.Caption(Text(253, kind));
  optShow.Caption(Text(205));
  optSame.Caption(Text(206));
  lblOtherDifNow.Caption(Text(221, kind));
  optDiffNowAsk.Caption(Text(205));
  optDiffNowSame.Caption(Text(206));
  // A list has no side-by-side view, and cmdCompareOptions keeps the caption it got in the
  // constructor.
  if (list) {
    cmdShowBothCnts.Visible(false);
  } else {
    cmdShowBothCnts.Caption(Text(556));
    cmdCompareOptions.Caption(Text(449) + "...");
  }
  ui().Beep();
}

void frmCntDiffProp::Form_QueryUnload(bool& /*cancel*/, int16_t /*unload_mode*/) {
  // Covers the close box, which runs no click handler. No choice is written here, so the fields
  // keep what they held.
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmCntDiffProp);

}  // namespace tov
