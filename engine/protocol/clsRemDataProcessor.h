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

  // --- What the item delete and move handlers read and set for this run.
  // Standing answers for the rest of the reading (0 none; 14 yes, 15 no).
  int32_t ChoiceDeleteItem = 0;
  int32_t ChoiceLogicalDupIDs = 0;
  // The reading is the repeated one; set GetDataAgain to have one more.
  bool DataIsReadAgain = false;
  bool GetDataAgain = false;
  int32_t SyncMergeItemsDeleted = 0;
  // The notes-conflict answer the user chose for the rest of this run; 0:
  // ask each time.
  int32_t ChoiceBodyChanged = 0;
};

}  // namespace tov
