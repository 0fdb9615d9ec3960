// What a drawn window must hold to: every shown control inside its
// container's client area, no two shown controls of one container on top
// of each other, and every caption fitting its control in its font.
#pragma once

#include <string>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/forms/qt/QtBackend.h"

namespace tov::screens {

// One line for each fault: "cut off: chkBox", "overlap: lblA, lblB",
// "text does not fit: cmdOk".
std::vector<std::string> CheckWindow(const forms::qt::QtBackend& backend, const forms::Form& form);

}  // namespace tov::screens
