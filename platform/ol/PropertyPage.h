// A property page as the host's property sheets call it (a folder's
// properties, the options), and the class object the class table gives for
// a page control: it places a new page on the sheet that shows it.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Variant.h"
#include "platform/forms/Control.h"

namespace tov::forms {
class Form;
}

namespace tov::ol {

class PropertyPage {
 public:
  virtual ~PropertyPage() = default;
  // OK and Apply: the page stores what the person changed.
  virtual void Apply() = 0;
  // Whether the page holds changes not yet applied (Apply is offered then).
  virtual bool Dirty() = 0;
  // The page's help; both stay as they are when it has none.
  virtual void GetPageInfo(std::string& HelpFile, int32_t& HelpContext) = 0;
};

class PropertyPageClass : public tov::Object {
 public:
  // A new page on the sheet, in the area given; its Initialize has run.
  virtual std::shared_ptr<PropertyPage> CreatePage(forms::Form& sheet, const forms::Rect& at) = 0;
};

}  // namespace tov::ol
