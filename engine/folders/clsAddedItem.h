// An item added to or moved into a monitored folder, queued in
// gcolAddedItems until it is checked for duplicates.
#pragma once

namespace tov {

class clsAddedItem {
 public:
  virtual ~clsAddedItem() = default;
};

}  // namespace tov
