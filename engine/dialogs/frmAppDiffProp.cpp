#include "engine/dialogs/frmAppDiffProp.h"

#include "engine/control/SrvGlobals.h"
#include "platform/core/Date.h"
#include "platform/forms/Ui.h"
#include "platform/ol/ObjectModel.h"

namespace tov {
namespace {

constexpr int16_t kYes = 14;

forms::Form::Design WindowDesign() {
  forms::Form::Design d;
  d.at = {0, 0, 7725, 6525};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::LabelDesign At(int32_t left, int32_t top, int32_t width, int32_t height = 255) {
  forms::LabelDesign d;
  d.at = {left, top, width, height};
  d.word_wrap = true;
  return d;
}

bool EndsInNoDate(const std::string& text) {
  return text.size() >= 4 && text.compare(text.size() - 4, 4, "4501") == 0;
}

}  // namespace

frmAppDiffProp::frmAppDiffProp(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmAppDiffProp", WindowDesign()),
      lblExplain(*this, "lblExplain", At(120, 120, 7335, 495)),
      lblSubject(*this, "lblSubject", At(120, 720, 1200)),
      lblSubVal(*this, "lblSubVal", At(1440, 720, 6015)),
      lblStart(*this, "lblStart", At(120, 1000, 1200)),
      lblStartVal(*this, "lblStartVal", At(1440, 1000, 2400)),
      lblEnd(*this, "lblEnd", At(3960, 1000, 1200)),
      lblEndVal(*this, "lblEndVal", At(5160, 1000, 2295)),
      lblRecurs(*this, "lblRecurs", At(120, 1000, 7335)),
      lblExplDiff(*this, "lblExplDiff", At(120, 1320, 7335, 495)),
      lblThis(*this, "lblThis", At(120, 1900, 7335)),
      lblProperty(*this, "lblProperty", At(240, 2180, 2400)),
      lblPropValThis(*this, "lblPropValThis", At(2760, 2180, 4695, 495)),
      lblOther(*this, "lblOther", At(120, 2760, 7335)),
      lblPropOther(*this, "lblPropOther", At(240, 3040, 2400)),
      lblPropValOther(*this, "lblPropValOther", At(2760, 3040, 4695, 495)),
      lblTodo(*this, "lblTodo", At(120, 3660, 7335)),
      optUpdThis(*this, "optUpdThis", {.at = {240, 3960, 7215, 255}, .value = true}),
      optUpdOther(*this, "optUpdOther", {.at = {240, 4260, 7215, 255}}),
      optSkip(*this, "optSkip", {.at = {240, 4560, 7215, 255}}),
      chkDiffNow(*this, "chkDiffNow", {.at = {240, 5040, 7215, 255}}),
      cmdOK(*this, "cmdOK", {.at = {4920, 5640, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {6240, 5640, 1215, 375}, .cancel = true}),
      g_(g) {
  cmdOK.OnClick = [this] { OkClicked(); };
  cmdCancel.OnClick = [this] { CancelClicked(); };
}

std::string frmAppDiffProp::Text(int16_t number, const std::string& v1, const std::string& v2,
                                 const std::string& v3) const {
  return g_.lang ? g_.lang->GetStr(number, v1, v2, v3) : std::string();
}

std::string frmAppDiffProp::Shown(const Variant& value) const {
  if (value.IsEmpty() || value.IsNull()) return "";
  std::string text = value.type() == Variant::Type::Date
                         ? os::date::FormatUser(value.ToDate(), os::date::UserForm::GeneralDate,
                                                g_.machine().Locale())
                         : value.ToString();
  return EndsInNoDate(text) ? Text(775) : text;
}

std::string frmAppDiffProp::RecurrenceLine() const {
  const ol::RecurrencePattern rp = ol::Item::From(Master).GetRecurrencePattern();
  std::string phrase;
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
  const std::string& locale = g_.machine().Locale();
  using os::date::UserForm;
  return phrase + Text(745) +
         os::date::FormatUser(rp.PatternStartDate(), UserForm::ShortDate, locale) + " " +
         Text(746) + os::date::FormatUser(rp.StartTime(), UserForm::ShortTime, locale) + " " +
         Text(747) + os::date::FormatUser(rp.EndTime(), UserForm::ShortTime, locale);
}

void frmAppDiffProp::Form_Load() {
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
      if (EndsInNoDate(text)) return Text(775);
      const auto d = os::date::ParseUser(text, g_.machine().Locale());
      return d ? os::date::FormatUser(*d, os::date::UserForm::ShortDate, g_.machine().Locale())
               : text;
    };
    lblStart.Caption(Text(735) + ":");
    lblEnd.Caption(Text(756) + ":");
    lblStartVal.Caption(short_date(StartTime));
    lblEndVal.Caption(short_date(EndTime));
  }
  for (forms::Label* l : {&lblStart, &lblStartVal, &lblEnd, &lblEndVal}) l->Visible(dated);
  lblRecurs.Visible(false);

  Caption(Text(215, kind));
  cmdOK.Caption(Text(ImportMode ? 6 : 1));
  cmdCancel.Caption(Text(2));
  cmdCancel.Visible(!ImportMode);
  lblExplain.Caption(ImportMode ? Text(704, kind, CompName)
                                : Text(705, FolderName, CompName, kind));
  lblSubject.Caption(Text(706) + ":");

  std::string expl = ExplDiff, cap_this = PropName, val_this = Shown(PropThis),
              cap_other = PropName, val_other = Shown(PropOther);
  const bool exception = ExceptionCode >= 1 && ExceptionCode <= 6;
  if (exception) {
    lblSubVal.Caption(ol::Item::From(Master).Subject());
    lblRecurs.Caption(RecurrenceLine());
    lblRecurs.Visible(true);
    for (forms::Label* l : {&lblStart, &lblStartVal, &lblEnd, &lblEndVal}) l->Visible(false);
    val_this = PropThis.IsEmpty() ? "" : PropThis.ToString();
    val_other = PropOther.IsEmpty() ? "" : PropOther.ToString();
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

  lblThis.Caption(Text(709, kind));
  lblOther.Caption(Text(710, kind, CompName));
  lblTodo.Caption(Text(711, kind));
  optUpdThis.Caption(Text(713, kind, CompName));
  optUpdOther.Caption(Text(712, kind));
  optSkip.Caption(Text(714, kind));
  chkDiffNow.Caption(Text(206));
  ui().Beep();
}

void frmAppDiffProp::Form_Unload(bool& /*cancel*/) {
  UserClosedDialog = true;
  Master = ol::Object();
}

void frmAppDiffProp::OkClicked() {
  Choice = optUpdThis.Value() ? 0 : optUpdOther.Value() ? 1 : kSkip;
  ChoiceDiffNow = chkDiffNow.Value() == forms::vbChecked ? 1 : 0;
  Unload();
}

void frmAppDiffProp::CancelClicked() {
  if (g_.ShowYesNoMsgBox(Text(228, CompName)) != kYes) return;
  Choice = 9;
  Unload();
}

}  // namespace tov
