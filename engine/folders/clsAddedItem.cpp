#include "engine/folders/clsAddedItem.h"

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Error.h"

namespace tov {

void clsAddedItem::item(const ol::Object& poItem) {
  item_ = poItem;
  id_ = g_.gofldmon && !poItem.IsNothing() ? g_.gofldmon->GetItemID(ol::mapi::Message::From(poItem))
                                           : std::string();
}

bool clsAddedItem::IsAlreadyInFldOnID(bool) {
  Raise(999, "clsAddedItem", "IsAlreadyInFldOnID is not available in this build");
}

bool clsAddedItem::IsInFldOnLogicalID() {
  Raise(999, "clsAddedItem", "IsInFldOnLogicalID is not available in this build");
}

}  // namespace tov
