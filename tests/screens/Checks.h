// What a drawn window must hold to: every shown control inside its
// container's client area, no two shown controls of one container on top
// of each other, and every caption fitting its control in its font.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/forms/qt/QtBackend.h"

namespace tov::screens {

// The language tables' texts a window's captions are held against: the
// English table's, and the shown language's own (both empty for English).
struct Texts {
  std::set<std::string> english;
  std::set<std::string> own;
};

// One line for each fault: "cut off: chkBox", "overlap: lblA, lblB",
// "text does not fit: cmdOk", "frame crosses: optA in fraB", "heading off
// its column: lblB", "no picture: Image1", "English text: lblA: ...",
// "label background: lblA".
std::vector<std::string> CheckWindow(const forms::qt::QtBackend& backend, const forms::Form& form,
                                     const Texts& texts = {});

}  // namespace tov::screens
