// The registry root and the message box answer the dialogs' files share.
#pragma once

#include <cstdint>

#include "platform/os/Registry.h"

namespace tov {

inline constexpr auto kHkcu = os::HKEY_CURRENT_USER;
// The same root as the number the registry wrapper takes.
inline constexpr int32_t kHkcuNumber = static_cast<int32_t>(0x80000001u);
inline constexpr int32_t kYes = 14;

}  // namespace tov
