/*
 * Supplies the common behaviour of the conflict windows: numbered language texts with values
 * filled in, the stop question, access to the compare options window and ready label designs. The
 * Text overloads with values fetch the raw text first and pass it to Filled. Derived windows
 * combine these helpers, and the only state kept here is the reference to the globals.
 */
#include "engine/dialogs/ConflictDialog.h"

#include <initializer_list>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/frmCompareOptions.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {

constexpr forms::Color kDarkRed = 0x000080;

}  // namespace

forms::Form::Design ConflictWindow(int32_t width, int32_t height) {
  forms::Form::Design d;
  d.at = {0, 0, width, height};
  d.centred = true;
  d.max_button = false;
  return d;
}

// The base is built before g_ is set, so the Ui service has to come from the parameter.
ConflictDialog::ConflictDialog(SrvGlobals& g, std::string name, Design design)
    : Form(g.machine().Service<forms::Ui>(), std::move(name), std::move(design)), g_(g) {}

namespace {

// The search resumes after each inserted value, so a "#$" inside a value is not filled in turn:
// "#$ and #$" with "a#$" and "b" gives "a#$ and b". Surplus values are ignored, and surplus marks
// stay in the text.
std::string Filled(std::string text, std::initializer_list<const std::string*> values) {
  size_t at = 0;
  for (const std::string* v : values) {
    at = text.find("#$", at);
    if (at == std::string::npos) break;
    text.replace(at, 2, *v);
    at += v->size();
  }
  return text;
}

}  // namespace

// Without a language object the text is empty, and the filled overloads then return empty text
// too.
std::string ConflictDialog::Text(int16_t number) const {
  return g_.lang ? g_.lang->GetStr(number) : std::string();
}

std::string ConflictDialog::Text(int16_t number, const std::string& v1) const {
  return Filled(Text(number), {&v1});
}

std::string ConflictDialog::Text(int16_t number, const std::string& v1,
                                 const std::string& v2) const {
  return Filled(Text(number), {&v1, &v2});
}

std::string ConflictDialog::Text(int16_t number, const std::string& v1, const std::string& v2,
                                 const std::string& v3) const {
  return Filled(Text(number), {&v1, &v2, &v3});
}

bool ConflictDialog::ConfirmStop(const std::string& comp_name) const {
  return g_.ShowYesNoMsgBox(Text(228, comp_name)) == kYes;
}

void ConflictDialog::OpenCompareOptions(const std::string& proc) const {
  try {
    const std::shared_ptr<forms::Form> options =
        g_.machine().Service<CompareOptionsWindows>().Window(g_);
    // Raised inside the try, so a missing window takes the same path to the error handler as a
    // failure while showing it.
    if (!options) Raise(429, proc, "ActiveX component can't create object");
    g_.ShowToviWindow(*options, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError(proc);
  }
}

std::string ConflictDialog::AsText(const Variant& value) {
  // Empty and Null are both shown as blank and do not reach ToString.
  if (value.IsEmpty() || value.IsNull()) return "";
  return value.ToString();
}

forms::LabelDesign ConflictDialog::LabelAt(int32_t left, int32_t top, int32_t width,
                                           int32_t height) {
  forms::LabelDesign d;
  d.at = {left, top, width, height};
  d.word_wrap = true;
  return d;
}

forms::LabelDesign ConflictDialog::ValueAt(int32_t left, int32_t top, int32_t width,
                                           int32_t height) {
  // Starts from LabelAt, so a change to the placement or wrapping there applies to value labels as
  // well.
  forms::LabelDesign d = LabelAt(left, top, width, height);
  d.font = {.name = "Arial", .size = 9, .bold = true};
  d.fore_color = kDarkRed;
  return d;
}

}  // namespace tov
