// A Deleted Items watcher, as the timer dispatch calls it: the engine keeps
// every watcher in gcolDelItmsWrappers.
#pragma once

namespace tov {

class clsFldDelItmsWrap {
 public:
  virtual ~clsFldDelItmsWrap() = default;
  // Processes the items deleted since the watcher last ran ("ItemDeleted").
  virtual void ProcessChanges() = 0;
};

}  // namespace tov
