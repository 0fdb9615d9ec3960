// The host application as the engine holds it: the object model's
// application and its "MAPI" name space.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/control/SharedGlobals.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

// The application object kept in goOutl.
struct OutlookApplicationObject : Object {
  explicit OutlookApplicationObject(ol::Application app) : application(std::move(app)) {}
  ol::Application application;
};

class OutlookConnection : public OutlookSide {
 public:
  // The application's "MAPI" name space.
  explicit OutlookConnection(ol::Application application);

  std::vector<std::string> TopLevelFolderNames() const override;
  std::string Version() const override;
  int32_t UiLanguageId() const override;
  std::shared_ptr<Object> Application() const override { return application_; }
  ol::Categories MasterCategories() const override { return ns_.Categories(); }

  const ol::NameSpace& NameSpace() const { return ns_; }

 private:
  std::shared_ptr<OutlookApplicationObject> application_;
  ol::NameSpace ns_;
};

}  // namespace tov
