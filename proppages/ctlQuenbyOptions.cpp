/*
 * Fills the options page once, from the constructor, with the version and company texts that the
 * add-in supplies. Afterwards the page only answers the host's calls; it has no commands and no
 * changes to apply. held_ records whether the library still has to be released, and both the
 * constructor's error path and UserControl_Terminate clear it, so the release happens once at
 * most.
 */
#include "proppages/ctlQuenbyOptions.h"

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/Machine.h"
#include "proppages/OCXglobals.h"

namespace tov::proppages {
namespace {

// An Empty or Null answer leaves a blank caption instead of being converted.
std::string Text(const Variant& v) {
  return v.IsEmpty() || v.IsNull() ? std::string() : v.ToString();
}

}  // namespace

ctlQuenbyOptions::ctlQuenbyOptions(forms::Form& sheet, const forms::Rect& at)
    : UserControl(sheet, "ctlQuenbyOptions", at),
      Image2(sheet, Child("Image2"), {.at = {240, 240, 480, 480}, .picture = "tovimer.png"}),
      lblVersion(sheet, Child("lblVersion"),
                 {.at = {240, 1800, 3375, 255},
                  .alignment = forms::vbRightJustify,
                  .font = {.size = 9.75}}),
      lblVersionInfo(sheet, Child("lblVersionInfo"),
                     {.at = {3735, 1800, 3375, 255}, .font = {.size = 9.75}}),
      lblCompany(sheet, Child("lblCompany"),
                 {.at = {240, 2520, 6915, 255}, .alignment = forms::vbCenter}),
      Image1(sheet, Child("Image1"),
             {.at = {2940, 2940, 1515, 630}, .picture = "logo.png", .stretch = true}),
      lblWebsite(sheet, Child("lblWebsite"),
                 {.at = {240, 3720, 6915, 255},
                  .caption = "www.tovimer.example",
                  .alignment = forms::vbCenter}),
      machine_(sheet.ui().machine()) {
  Contain(Image2, lblVersion, lblVersionInfo, lblCompany, Image1, lblWebsite);
  try {
    InitializeOCX(machine_);
    // Set only after InitializeOCX has returned, so a failure inside it leads to no release. A
    // later failure, such as in OCXAsk, does.
    held_ = true;
    lblVersionInfo.Caption(Text(OCXAsk(machine_, "DLLversion")));
    lblCompany.Caption(Text(OCXAsk(machine_, "LNG155")));
    lblVersion.Caption("Tovimer PRO " + Text(OCXAsk(machine_, "LNG154")));
    OCXLog(machine_, "OCX:Usercontrol_Initialize succesful");
  } catch (const Error& e) {
    // The Error goes no further, so the page still opens, with the captions that were set before
    // it.
    OCXLog(machine_, "OCX: error# " + std::to_string(e.Number()) +
                         " in ctlQuenbyOptions.UserControl_Initialize: " + e.Description());
    if (held_) CleanUPocx(machine_);
    held_ = false;
  }
}

void ctlQuenbyOptions::UserControl_Terminate() {
  // False when the constructor has already released the library or a previous call did.
  if (!held_) return;
  held_ = false;
  CleanUPocx(machine_);
}

bool ctlQuenbyOptions::Dirty() {
  OCXLog(machine_, std::string("OCX:PropertyPage_Dirty fires.. mbChanges = ") +
                       (mbChanges ? "True" : "False"));
  return mbChanges;
}

void ctlQuenbyOptions::GetPageInfo(std::string& /*HelpFile*/, int32_t& /*HelpContext*/) {}

TOV_WINDOW_CLASS(ctlQuenbyOptions);

}  // namespace tov::proppages
