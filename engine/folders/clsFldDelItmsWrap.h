// The watcher of one store's Deleted Items folder, as the folder monitor
// knows it: made per included store, bound to the folder once, and held in
// the engine's collection gcolDelItmsWrappers until all wrappers are made
// again or the engine lets go of its Outlook references.
#pragma once

#include "platform/ol/Mapi.h"

namespace tov {

class clsFldDelItmsWrap {
 public:
  virtual ~clsFldDelItmsWrap() = default;

  // Binds the watcher to the folder and sinks its events.
  virtual void SetFolder(const ol::mapi::Folder& poDelFld) = 0;
  // Processes the items deleted since the watcher last ran ("ItemDeleted").
  virtual void ProcessChanges() = 0;
};

}  // namespace tov
