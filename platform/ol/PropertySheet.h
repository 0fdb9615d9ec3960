// One of the host's property sheets (a folder's properties, the options):
// a window that holds one page made through the class table, with OK,
// Cancel and Apply calling the page's interface. Modeless: a page that
// waits for an answer runs the machine's loop itself.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/ol/PropertyPage.h"

namespace tov::ol {

class PropertySheet : public forms::Form {
 public:
  // The page area is the page's design size.
  PropertySheet(forms::Ui& ui, std::string name, int32_t page_width, int32_t page_height);
  ~PropertySheet() override;

  // Places a new page of the class (its ProgID or class identifier); 429
  // when the class is unknown or makes no page class, and any failure of
  // the page's Initialize.
  void Place(const std::string& page_class);
  PropertyPage* Page() const { return page_.get(); }

  forms::CommandButton cmdOK;
  forms::CommandButton cmdCancel;
  forms::CommandButton cmdApply;

 protected:
  // Unattended, it stays open: the person works on it through the console.
  forms::Answer UnattendedAnswer() const override { return forms::Answer::LeaveOpen(); }
  void Form_Unload(bool& cancel) override;

 private:
  void ApplyIfDirty();

  forms::Rect page_area_;
  std::shared_ptr<PropertyPage> page_;
};

}  // namespace tov::ol
