// The store's internal property: the item parts kept in the bag, which
// by-tag access never sees.
#pragma once

#include <cstdint>

namespace tov::ol {

// The internal property that holds the parts.
inline constexpr uint16_t kPartsId = 0x7E00;
constexpr bool IsInternalProp(uint16_t id) { return id == kPartsId; }

}  // namespace tov::ol
