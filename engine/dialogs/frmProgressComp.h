// The compare progress window, loaded while a compare run shows it. The message dispatch moves its
// bar to giCmpItemCount.
#pragma once

#include <cstdint>

namespace tov {

class frmProgressComp {
 public:
  virtual ~frmProgressComp() = default;
  // The position of the progress bar ProgBar.
  virtual void ProgBar(int32_t value) = 0;
};

}  // namespace tov
