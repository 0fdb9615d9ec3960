// One reading run of the partners' received data. The manager makes one per
// run and keeps it in goRemDataProc; what the message dispatch reads of it
// lives for that run only.
#pragma once

#include <cstdint>

namespace tov {

class clsRemDataProcessor {
 public:
  // The missing-top-level-folder message has been shown in this run.
  bool TopLvlFldErrShown = false;
  // 18: the user chose to skip, so such messages stay in place.
  int32_t ChoiceTopLvlFldErr = 0;
  // The notes-conflict answer the user chose for the rest of this run; 0:
  // ask each time.
  int32_t ChoiceBodyChanged = 0;
};

}  // namespace tov
