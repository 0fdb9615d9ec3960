// The compare progress window, loaded while a compare run shows it. The message dispatch moves its
// bar to giCmpItemCount; the run sets the rest.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/os/Machine.h"

namespace tov {

class frmProgressComp {
 public:
  virtual ~frmProgressComp() = default;
  // The position of the progress bar ProgBar.
  virtual void ProgBar(int32_t value) = 0;
  // 0 while a partner's compare data are worked through; the partner's name
  // in the caption.
  virtual void DisplayMode(int32_t /*piMode*/) {}
  virtual void ComputerName(const std::string& /*psName*/) {}
  // The busy line above the bar, and the bar's range.
  virtual void Label(const std::string& /*psCaption*/) {}
  virtual void ProgBarMin(int32_t /*value*/) {}
  virtual void ProgBarMax(int32_t /*value*/) {}
  // Shown in front, nobody waiting.
  virtual void Show() {}
  virtual void Unload() {}
};

// Makes the window for a run; no maker: no window in this build.
class ProgressCompWindows {
 public:
  explicit ProgressCompWindows(os::Machine&) {}
  std::function<std::shared_ptr<frmProgressComp>()> make;

  std::shared_ptr<frmProgressComp> New() const { return make ? make() : nullptr; }
};

}  // namespace tov
