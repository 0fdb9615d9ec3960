// The sync progress window, loaded while a partner's sync data are imported. The message dispatch
// moves its bar to giSyncItemCount; the end of a reading run unloads it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/Machine.h"

namespace tov {

class frmProgressSync {
 public:
  virtual ~frmProgressSync() = default;
  // The position of the progress bar ProgBar.
  virtual void ProgBar(int32_t value) = 0;
  virtual void Unload() = 0;
  // The computer whose data are imported, the bar's maximum, the caption of
  // lblBusy2, and the window shown (in front, nobody waiting).
  virtual void ComputerName(const std::string& /*psName*/) {}
  virtual void ProgBarMax(int32_t /*value*/) {}
  virtual void Busy2(const std::string& /*psCaption*/) {}
  virtual void Show() {}
  // The error state: text 310, with the buttons to view sync.log and to
  // close; the window stays until the person closes it.
  virtual void DisplayErrInfo() {}
};

// Makes the window on first use; no maker: no window in this build.
class ProgressSyncWindows {
 public:
  explicit ProgressSyncWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmProgressSync>()> make;

  std::shared_ptr<frmProgressSync> New() const { return make ? make() : nullptr; }
};

}  // namespace tov
