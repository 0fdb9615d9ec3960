// The texts, kinds and names the contact code's files share.
#pragma once

#include <cstdint>
#include <string_view>

namespace tov {

inline constexpr int16_t kTextContact = 296;
inline constexpr int32_t kContactsType = 2;
inline constexpr int32_t kContactType = 2;
inline constexpr int32_t kText = 0;
inline constexpr std::string_view kPictureFile = "ContactPicture";

}  // namespace tov
