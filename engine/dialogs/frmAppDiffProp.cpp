/*
 * Puts one difference between two versions of an item on screen and turns the person's clicks into
 * a number. The caller fills the public fields first, then shows the window; Form_Load resets the
 * answer and writes the captions from those fields. The click handlers store Choice and
 * ChoiceDiffNow, raise UserClosedDialog and unload. Ask polls that flag while it pumps the message
 * loop, then reads the answer from the object, which outlives its window. Closing by the box runs
 * no click handler, so the answer set at load stands.
 */
#include "engine/dialogs/frmAppDiffProp.h"

#include "engine/control/SrvGlobals.h"
#include "platform/core/Date.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"
#include "platform/ol/ObjectModel.h"

namespace tov {
namespace {

// Looks at the last four characters, so "1/1/4501" and "2/1/4501" both count as no date. The year
// has to come last in the text: with a time after it the test fails.
bool EndsInNoDate(const std::string& text) {
  return text.size() >= 4 && text.compare(text.size() - 4, 4, "4501") == 0;
}

}  // namespace

frmAppDiffProp::frmAppDiffProp(SrvGlobals& g)
    : ConflictDialog(g, "frmAppDiffProp", ConflictWindow(8685, 6645)),
      lblExplain(*this, "lblExplain", LabelAt(120, 120, 8295, 615)),
      lblSubject(*this, "lblSubject", LabelAt(120, 820, 1200)),
      lblSubVal(*this, "lblSubVal", ValueAt(1440, 820, 6975)),
      lblStart(*this, "lblStart", LabelAt(120, 1100, 1200)),
      lblStartVal(*this, "lblStartVal", ValueAt(1440, 1100, 2400)),
      lblEnd(*this, "lblEnd", LabelAt(3960, 1100, 1800)),
      lblEndVal(*this, "lblEndVal", ValueAt(5880, 1100, 2535)),
      lblRecurs(*this, "lblRecurs", ValueAt(120, 1100, 8295)),
      lblExplDiff(*this, "lblExplDiff", LabelAt(120, 1400, 8295, 495)),
      frmThis(*this, "frmThis", {.at = {120, 1920, 8295, 735}}),
      lblProperty(*this, "lblProperty", LabelAt(120, 240, 2760, 435)),
      lblPropValThis(*this, "lblPropValThis", ValueAt(2880, 240, 5295, 435)),
      frmOther(*this, "frmOther", {.at = {120, 2720, 8295, 735}}),
      lblPropOther(*this, "lblPropOther", LabelAt(120, 240, 2760, 435)),
      lblPropValOther(*this, "lblPropValOther", ValueAt(2880, 240, 5295, 435)),
      lblTodo(*this, "lblTodo", LabelAt(120, 3540, 8295)),
      optUpdThis(*this, "optUpdThis", {.at = {240, 3820, 8175, 255}, .value = true}),
      optUpdOther(*this, "optUpdOther", {.at = {240, 4100, 8175, 255}}),
      optSkip(*this, "optSkip", {.at = {240, 4380, 8175, 255}}),
      frmOtherDifNow(*this, "frmOtherDifNow", {.at = {120, 4740, 8295, 855}}),
      optDiffNowAsk(*this, "optDiffNowAsk", {.at = {120, 240, 8055, 255}, .value = true}),
      optDiffNowSame(*this, "optDiffNowSame", {.at = {120, 520, 8055, 255}}),
      cmdCompareOptions(*this, "cmdCompareOptions", {.at = {120, 5760, 2400, 375}}),
      cmdOK(*this, "cmdOK", {.at = {5880, 5760, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {7200, 5760, 1215, 375}, .cancel = true}) {
  // Positions inside a frame count from that frame, which is why lblProperty and lblPropOther can
  // both sit at 120, 240.
  for (forms::Control* c : {&lblProperty, &lblPropValThis}) c->PlaceIn(frmThis);
  for (forms::Control* c : {&lblPropOther, &lblPropValOther}) c->PlaceIn(frmOther);
  for (forms::Control* c : {&optDiffNowAsk, &optDiffNowSame}) c->PlaceIn(frmOtherDifNow);
  cmdOK.OnClick = [this] { OkClicked(); };
  cmdCancel.OnClick = [this] { CancelClicked(); };
  cmdCompareOptions.OnClick = [this] {
    OpenCompareOptions("frmAppDiffProp.cmdCompareOptions_Click");
  };
}

std::string frmAppDiffProp::Shown(const Variant& value) const {
  // Empty and null become a blank before any conversion. The no-date test waits until after
  // formatting, so one check covers a Date variant and a text such as "2/1/4501".
  if (value.IsEmpty() || value.IsNull()) return "";
  std::string text = value.type() == Variant::Type::Date
                         ? os::date::FormatUser(value.ToDate(), os::date::UserForm::GeneralDate,
                                                g().machine().Locale())
                         : value.ToString();
  return EndsInNoDate(text) ? Text(775) : text;
}

std::string frmAppDiffProp::RecurrenceLine() const {
  // Master has to hold a recurring item here; Form_Load calls this for the exception codes alone.
  const ol::RecurrencePattern rp = ol::Item::From(Master).GetRecurrencePattern();
  std::string phrase;
  // Types 2 and 3 share the monthly wording, 5 and 6 the yearly one. A type without a case leaves
  // the phrase empty, and the line then begins with Text(745).
  switch (rp.RecurrenceType()) {
    case 0:
      phrase = Text(740) + Text(741);
      break;
    case 1:
      phrase = Text(740) + Text(742);
      break;
    case 2:
    case 3:
      phrase = Text(740) + Text(743);
      break;
    case 5:
    case 6:
      phrase = Text(740) + Text(744);
      break;
    default:
      break;
  }
  const std::string& locale = g().machine().Locale();
  using os::date::UserForm;
  return phrase + Text(745) +
         os::date::FormatUser(rp.PatternStartDate(), UserForm::ShortDate, locale) + " " +
         Text(746) + os::date::FormatUser(rp.StartTime(), UserForm::ShortTime, locale) + " " +
         Text(747) + os::date::FormatUser(rp.EndTime(), UserForm::ShortTime, locale);
}

void frmAppDiffProp::Form_Load() {
  // The skip comes from here, not from the close box: Form_Unload leaves Choice alone, so closing
  // gives 2 whatever options are marked.
  Choice = kSkip;
  ChoiceDiffNow = 0;
  ChoiceDiffAlways = 0;
  UserClosedDialog = false;

  std::string kind;
  if (DisplayItem == 1) kind = Text(297);
  if (DisplayItem == 2) kind = Text(298);
  if (DisplayItem == 3) kind = Text(788);
  const bool dated = DisplayItem == 1 || DisplayItem == 2;
  if (DisplayItem == 1) {
    lblStart.Caption(Text(707));
    lblEnd.Caption(Text(708));
    lblStartVal.Caption(StartTime);
    lblEndVal.Caption(EndTime);
  } else if (DisplayItem == 2) {
    auto short_date = [&](const std::string& text) {
      // Tested before parsing, because "1/1/4501" could be read as an ordinary date and shown as
      // one. A text that does not parse comes back unchanged.
      if (EndsInNoDate(text)) return Text(775);
      const auto d = os::date::ParseUser(text, g().machine().Locale());
      return d ? os::date::FormatUser(*d, os::date::UserForm::ShortDate, g().machine().Locale())
               : text;
    };
    lblStart.Caption(Text(735) + ":");
    lblEnd.Caption(Text(756) + ":");
    lblStartVal.Caption(short_date(StartTime));
    lblEndVal.Caption(short_date(EndTime));
  }
  // Start and end have a meaning for appointments and tasks; with DisplayItem 3 all four labels
  // go.
  for (forms::Label* l : {&lblStart, &lblStartVal, &lblEnd, &lblEndVal}) l->Visible(dated);
  lblRecurs.Visible(false);

  Caption(Text(215, kind));
  cmdOK.Caption(Text(ImportMode ? 6 : 1));
  cmdCancel.Caption(Text(2));
  cmdCancel.Visible(!ImportMode);
  cmdCompareOptions.Visible(!ImportMode);
  cmdCompareOptions.Caption(Text(449) + "...");
  lblExplain.Caption(ImportMode ? Text(704, kind, CompName)
                                : Text(705, FolderName, CompName, kind));
  lblSubject.Caption(Text(706) + ":");

  // These start as a plain property, with the same name on both sides; the exception branch
  // overwrites what it needs to.
  std::string expl = ExplDiff, cap_this = PropName, val_this = Shown(PropThis),
              cap_other = PropName, val_other = Shown(PropOther);
  // A code outside the range, such as 7, is handled as a property, and Master is then not touched.
  const bool exception = ExceptionCode >= 1 && ExceptionCode <= 6;
  if (exception) {
    lblSubVal.Caption(ol::Item::From(Master).Subject());
    lblRecurs.Caption(RecurrenceLine());
    lblRecurs.Visible(true);
    // lblRecurs lies on the same row as these labels, at top 1100, so the two must not show
    // together.
    for (forms::Label* l : {&lblStart, &lblStartVal, &lblEnd, &lblEndVal}) l->Visible(false);
    // Exception values go in as they came, without the date formatting and no-date test of Shown.
    val_this = PropThis.IsEmpty() ? "" : PropThis.ToString();
    val_other = PropOther.IsEmpty() ? "" : PropOther.ToString();
    // The codes form mirrored pairs: 1 and 2, 3 and 4, 5 and 6 swap the captions of the two sides.
    // In 1 and 2 the side captioned Text(748) has its value blanked, and its label grows from 2760
    // to 4000, across the blank value label that starts at 2880.
    switch (ExceptionCode) {
      case 1:
        expl = Text(720, kind), cap_this = Text(732), cap_other = Text(748), val_other = "";
        lblPropOther.Width(4000);
        break;
      case 2:
        expl = Text(721, kind), cap_this = Text(748), cap_other = Text(732), val_this = "";
        lblProperty.Width(4000);
        break;
      case 3:
        expl = Text(749, kind), cap_this = Text(750), cap_other = Text(752, kind);
        break;
      case 4:
        expl = Text(754, kind), cap_this = Text(752, kind), cap_other = Text(750);
        break;
      case 5:
        expl = Text(702, kind), cap_this = Text(733), cap_other = Text(755);
        break;
      default:
        expl = Text(703, kind), cap_this = Text(755), cap_other = Text(733);
        break;
    }
  } else {
    lblSubVal.Caption(Subject);
  }
  lblExplDiff.Caption(expl);
  lblProperty.Caption(cap_this);
  lblPropValThis.Caption(val_this);
  lblPropOther.Caption(cap_other);
  lblPropValOther.Caption(val_other);

  frmThis.Caption(Text(709, kind));
  frmOther.Caption(Text(710, kind, CompName));
  lblTodo.Caption(Text(711, kind));
  optUpdThis.Caption(Text(713, kind, CompName));
  optUpdOther.Caption(Text(712, kind));
  optSkip.Caption(Text(714, kind));
  frmOtherDifNow.Caption(Text(221, kind));
  optDiffNowAsk.Caption(Text(205));
  optDiffNowSame.Caption(Text(206));
  ui().Beep();
}

void frmAppDiffProp::Form_Unload(bool& /*cancel*/) {
  // The close box arrives here without a click handler having raised the flag, and a caller that
  // polls it has to see the end.
  UserClosedDialog = true;
  Master = ol::Object();
}

void frmAppDiffProp::OkClicked() {
  // With optUpdOther and optDiffNowSame marked, this stores Choice 1 and ChoiceDiffNow 1. The
  // answer is complete before the flag goes up.
  Choice = optUpdThis.Value() ? 0 : optUpdOther.Value() ? 1 : kSkip;
  ChoiceDiffNow = optDiffNowAsk.Value() ? 0 : 1;
  UserClosedDialog = true;
  Unload();
}

void frmAppDiffProp::CancelClicked() {
  // A no leaves the window open and the answer as it was. After a yes ChoiceDiffNow still has its
  // 0 from load, even with optDiffNowSame marked, so Ask does not make 9 a standing answer.
  if (!ConfirmStop(CompName)) return;
  Choice = 9;
  UserClosedDialog = true;
  Unload();
}

TOV_WINDOW_CLASS(frmAppDiffProp);

int32_t frmAppDiffProp::Ask(int32_t& plStanding) {
  g().ShowToviWindow(*this, WindowWait::kNo, WindowOnTop::kBriefly);
  // A window that failed to load is never closed by anyone.
  while (!UserClosedDialog && IsLoaded()) {
    // The window was shown without waiting, so its clicks are handled by pumping events from this
    // loop.
    g().machine().loop().DoEvents();
    g().machine().loop().Sleep(500);
  }
  const int32_t answer = Choice;
  // Without "same for the rest" the caller's plStanding stays untouched. With it, a choice of 1 is
  // both returned and stored.
  if (ChoiceDiffNow == 1) plStanding = answer;
  // The buttons and the close box have unloaded the window by now; the check avoids a second
  // unload.
  if (IsLoaded()) Unload();
  return answer;
}

}  // namespace tov
