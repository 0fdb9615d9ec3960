// The sync progress window, loaded while a partner's sync data are imported. The message dispatch
// moves its bar to giSyncItemCount; the end of a reading run unloads it.
#pragma once

#include <cstdint>

namespace tov {

class frmProgressSync {
 public:
  virtual ~frmProgressSync() = default;
  // The position of the progress bar ProgBar.
  virtual void ProgBar(int32_t value) = 0;
  virtual void Unload() = 0;
};

}  // namespace tov
