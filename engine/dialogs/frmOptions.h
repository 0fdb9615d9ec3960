// The options window, as the manager reaches it while it is open.
#pragma once

namespace tov {

class frmOptions {
 public:
  virtual ~frmOptions() = default;
  // Refills the window's list of partner computers from gaComputers.
  virtual void FillListWithComps() = 0;
};

}  // namespace tov
