// The MAPI properties and texts of a mail that the mail code's files share.
#pragma once

#include <cstdint>

namespace tov {

inline constexpr uint32_t kPrClientSubmitTime = 0x00390040;
inline constexpr uint32_t kPrInternetMessageId = 0x1035001E;
inline constexpr uint32_t kPrIconIndex = 0x10800003;
inline constexpr uint32_t kPrLastVerbExecuted = 0x10810003;
inline constexpr uint32_t kPrLastVerbExecutionTime = 0x10820040;
inline constexpr int16_t kTextMail = 458;
inline constexpr int16_t kTextPost = 774;

}  // namespace tov
