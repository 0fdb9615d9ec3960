// The error numbers and the number text the folder code's files share.
#pragma once

#include <cstdint>
#include <string>

namespace tov {

// VB's "object variable not set", under both names the files use.
inline constexpr int32_t kObjectMissing = 91;
inline constexpr int32_t kNoObject = 91;
// A folder the sync leaves out; a store that is not there.
inline constexpr int32_t kExcluded = 887;
inline constexpr int32_t kStoreMissing = 888;
inline std::string Num(int64_t n) { return std::to_string(n); }

}  // namespace tov
