// What every save of an item writes first. The store only carries the item
// parts; the code that reads them sets this once, so the store need not
// know them.
#pragma once

#include <string>

namespace tov::ol {

class LiveObject;

using SaveHook = void (*)(LiveObject& live, const std::string& member);

// The hook saves run first; null until set.
SaveHook PrepareSaveHook();
void SetPrepareSaveHook(SaveHook hook);

}  // namespace tov::ol
