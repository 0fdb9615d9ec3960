// The options window, as the engine shows it and the manager refills it.
#pragma once

namespace tov {
namespace forms {
class Form;
}

class frmOptions {
 public:
  virtual ~frmOptions() = default;
  virtual forms::Form& Window() = 0;
  // Refills the window's list of partner computers from gaComputers.
  virtual void FillListWithComps() = 0;
};

}  // namespace tov
