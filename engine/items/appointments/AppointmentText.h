// The numbers and words the appointment code's files share in their log lines and compares.
#pragma once

#include <cstdint>
#include <string>

#include "platform/core/Error.h"

namespace tov {

inline constexpr int32_t kAsk = 9;
inline constexpr int32_t kBoolean = 2;
inline constexpr int32_t kPrivate = 2;
inline std::string Bool(bool b) { return b ? "True" : "False"; }
inline std::string Num(int32_t n) { return std::to_string(n); }
inline std::string ErrText(const Error& e) { return Num(e.Number()) + " " + e.Description(); }

}  // namespace tov
