/*
 * Builds a window around a single page and connects its three buttons to that page. The
 * constructor only lays out the frame and buttons; Place must follow to create the page, and until
 * then applying does nothing. OK and Apply share one path that asks the page whether it has
 * changes, while Cancel unloads without asking.
 */
#include "platform/ol/PropertySheet.h"

#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/forms/UserControl.h"
#include "platform/os/Classes.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

constexpr int32_t kMargin = 120;
constexpr int32_t kButtonWidth = 1095;
constexpr int32_t kButtonHeight = 345;
// What the window's borders and caption take of its outer size.
constexpr int32_t kFrameWidth = 120;
constexpr int32_t kFrameHeight = 405;

forms::Form::Design SheetDesign(int32_t page_width, int32_t page_height) {
  forms::Form::Design d;
  // The height has three margins: above the page, between page and buttons, and below the buttons.
  d.at = {0, 0, page_width + 2 * kMargin + kFrameWidth,
          page_height + 3 * kMargin + kButtonHeight + kFrameHeight};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::Rect Button(int32_t page_width, int32_t page_height, int32_t from_right) {
  // Counts from the right, with 0 flush with the page's right edge. For a page 6000 wide the left
  // edges are 5025, 3810 and 2595.
  return {kMargin + page_width - (from_right + 1) * kButtonWidth - from_right * kMargin,
          2 * kMargin + page_height, kButtonWidth, kButtonHeight};
}

}  // namespace

PropertySheet::PropertySheet(forms::Ui& ui, std::string name, int32_t page_width,
                             int32_t page_height)
    : Form(ui, std::move(name), SheetDesign(page_width, page_height)),
      cmdOK(*this, "cmdOK",
            {.at = Button(page_width, page_height, 2), .caption = "OK", .default_button = true}),
      cmdCancel(*this, "cmdCancel",
                {.at = Button(page_width, page_height, 1), .caption = "Cancel", .cancel = true}),
      cmdApply(*this, "cmdApply",
               {.at = Button(page_width, page_height, 0), .enabled = false, .caption = "Apply"}),
      page_area_{kMargin, kMargin, page_width, page_height} {
  // If Apply throws, Unload is not reached and the sheet stays open with the changes.
  cmdOK.OnClick = [this] {
    ApplyIfDirty();
    Unload();
  };
  cmdCancel.OnClick = [this] { Unload(); };
  cmdApply.OnClick = [this] { ApplyIfDirty(); };
}

PropertySheet::~PropertySheet() {
  // The page's controls live on this form: it goes before them.
  page_.reset();
}

void PropertySheet::Place(const std::string& page_class) {
  try {
    const auto maker = ui().machine().classes().CreateAs<PropertyPageClass>(page_class);
    page_ = maker->CreatePage(*this, page_area_);
    // Raised inside the try, so a missing page also unloads the sheet before the error goes on.
    if (!page_)
      Raise(os::kCannotCreateObject, "PropertySheet", "ActiveX component can't create object");
    // A page control starts hidden; the sheet shows its one page.
    if (auto* control = dynamic_cast<forms::UserControl*>(page_.get())) control->Visible(true);
    cmdApply.Enabled(page_->Dirty());
  } catch (const Error&) {
    // Without its page the sheet is not shown: nothing may hold it loaded.
    if (IsLoaded()) Unload();
    throw;
  }
}

void PropertySheet::ApplyIfDirty() {
  if (!page_) return;
  if (page_->Dirty()) page_->Apply();
  // Dirty is asked again because the page may still hold changes after Apply; the button then
  // stays enabled.
  cmdApply.Enabled(page_->Dirty());
}

void PropertySheet::Form_Unload(bool& /*cancel*/) {}

}  // namespace tov::ol
