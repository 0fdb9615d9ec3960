// The one-off restore window: the person names a custom contact form, and
// the contacts made with it get their form back. So far only its progress
// line, which names the folder being worked on.
#pragma once

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"

namespace tov {

class frmRestoreOneOff : public forms::Form {
 public:
  explicit frmRestoreOneOff(forms::Ui& ui)
      : Form(ui, "frmRestoreOneOff", {.at = {0, 0, 5400, 2400}, .centred = true}),
        lblResBusy2(*this, "lblResBusy2", {.at = {120, 1680, 5040, 255}}) {}

  forms::Label lblResBusy2;
};

}  // namespace tov
