/*
 * Registers a factory for each page control; the factory makes a class object, and that object's
 * CreatePage makes the page itself.
 */
#include "proppages/PageClasses.h"

#include <memory>

#include "platform/os/Classes.h"
#include "platform/os/Machine.h"
#include "proppages/ctlFolderSync.h"
#include "proppages/ctlQuenbyOptions.h"

namespace tov::proppages {
namespace {

// Serves any page type derived from ol::PropertyPage whose constructor takes the sheet and the
// rectangle to fill.
template <typename Page>
class PageClass : public ol::PropertyPageClass {
 public:
  std::shared_ptr<ol::PropertyPage> CreatePage(forms::Form& sheet, const forms::Rect& at) override {
    return std::make_shared<Page>(sheet, at);
  }
};

}  // namespace

void RegisterPageClasses(os::Machine& machine) {
  machine.classes().Register(kFolderSyncClsid, kFolderSyncProgId, [](os::Machine&) {
    return std::make_shared<PageClass<ctlFolderSync>>();
  });
  machine.classes().Register(kOptionsClsid, kOptionsProgId, [](os::Machine&) {
    return std::make_shared<PageClass<ctlQuenbyOptions>>();
  });
}

}  // namespace tov::proppages
