// Opens the folder-sync wizard at a step, as Next reaches it once the
// earlier pages have left their answers in the form.
#pragma once

#include <cstdint>

#include "engine/wizards/frmSyncWiz.h"

namespace tov {

class frmSyncWizTesting {
 public:
  // The wizard is shown; the step's page decides, as after Next, whether it
  // shows or passes on to the next active step.
  static void GoTo(frmSyncWiz& wizard, int16_t step) {
    wizard.cmdBack.Enabled(true);
    wizard.ActivateStep(step);
  }
};

}  // namespace tov
