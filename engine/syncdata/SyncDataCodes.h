// The numbers the sync and compare data code's files share: the folder
// kinds, the error raised for a missing object, the timer's default interval.
#pragma once

#include <cstdint>
#include <string>

namespace tov {

inline constexpr int32_t kNoObject = 91;
inline constexpr int32_t kDefaultInterval = 100;
inline constexpr const char* kLineEnd = "\r\n";
inline constexpr int32_t kMailFld = 0, kAppFld = 1, kCntFld = 2, kTaskFld = 3, kJournalFld = 4,
                         kNoteFld = 5;
inline std::string Num(int64_t n) { return std::to_string(n); }

}  // namespace tov
