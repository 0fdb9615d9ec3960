// Property tags, the typed values of a property bag, and the property sets
// that named properties live in.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "platform/core/Variant.h"

namespace tov::ol {

// A tag is the property ID in the upper 16 bits and the type in the lower.
constexpr uint16_t PropId(uint32_t tag) { return static_cast<uint16_t>(tag >> 16); }
constexpr uint16_t PropType(uint32_t tag) { return static_cast<uint16_t>(tag & 0xFFFF); }
constexpr uint32_t MakeTag(uint16_t id, uint16_t type) {
  return (static_cast<uint32_t>(id) << 16) | type;
}

namespace pt {
inline constexpr uint16_t kUnspecified = 0x0000;
inline constexpr uint16_t kShort = 0x0002;
inline constexpr uint16_t kLong = 0x0003;
inline constexpr uint16_t kDouble = 0x0005;
inline constexpr uint16_t kCurrency = 0x0006;
inline constexpr uint16_t kAppTime = 0x0007;
inline constexpr uint16_t kBoolean = 0x000B;
inline constexpr uint16_t kString8 = 0x001E;
inline constexpr uint16_t kUnicode = 0x001F;
inline constexpr uint16_t kSysTime = 0x0040;
inline constexpr uint16_t kBinary = 0x0102;
// A list of strings; held as one string, the values separated by kListSeparator.
inline constexpr uint16_t kMvString8 = 0x101E;
}  // namespace pt

inline constexpr char kListSeparator = '\x1F';

namespace tag {
inline constexpr uint32_t kMessageClass = 0x001A001E;
inline constexpr uint32_t kSubject = 0x0037001E;
inline constexpr uint32_t kSensitivity = 0x00360003;
inline constexpr uint32_t kSenderName = 0x0C1A001E;
inline constexpr uint32_t kDeliveryTime = 0x0E060040;
inline constexpr uint32_t kMessageFlags = 0x0E070003;
inline constexpr uint32_t kEntryId = 0x0FFF0102;
inline constexpr uint32_t kBody = 0x1000001E;
inline constexpr uint32_t kRtfBody = 0x10090102;
inline constexpr uint32_t kImportance = 0x00170003;
inline constexpr uint32_t kDisplayName = 0x3001001E;
inline constexpr uint32_t kCreationTime = 0x30070040;
inline constexpr uint32_t kLastModificationTime = 0x30080040;
}  // namespace tag

inline constexpr int32_t kMsgFlagRead = 1;

// Property sets of the named properties.
inline constexpr std::string_view kProgramSet = "{5ECA989B-DF75-4842-8338-2B5D75887F35}";
inline constexpr std::string_view kPsAppointment = "{00062002-0000-0000-C000-000000000046}";
inline constexpr std::string_view kPsTask = "{00062003-0000-0000-C000-000000000046}";
inline constexpr std::string_view kPsAddress = "{00062004-0000-0000-C000-000000000046}";
inline constexpr std::string_view kPsCommon = "{00062008-0000-0000-C000-000000000046}";
inline constexpr std::string_view kPsLog = "{0006200A-0000-0000-C000-000000000046}";
inline constexpr std::string_view kPsNote = "{0006200E-0000-0000-C000-000000000046}";
inline constexpr std::string_view kPsPublicStrings = "{00020329-0000-0000-C000-000000000046}";

// The upper-case form of a GUID in braces; raises 5 for anything else.
std::string NormalizeGuid(std::string_view guid);

// A named property: its set and either a name or a 16-bit long ID.
struct NamedKey {
  std::string guid;  // normalized
  std::string name;  // empty for a long ID
  int32_t lid = -1;  // -1 for a name

  static NamedKey ByName(std::string_view guid, std::string_view name);
  static NamedKey ById(std::string_view guid, int32_t lid);
  std::string Key() const;
  friend bool operator==(const NamedKey&, const NamedKey&) = default;
};

// One stored value with its MAPI type. Strings and binary bytes are both
// held as std::string; times and dates as tov::Date.
struct PropValue {
  uint16_t type = pt::kUnspecified;
  Variant value;

  friend bool operator==(const PropValue&, const PropValue&) = default;
};

// The bag of one record, keyed by property ID.
using PropertyBag = std::map<uint16_t, PropValue>;

// Converts a caller's value into the type; raises 13 when it does not
// convert. Type 0 takes the value's own type.
PropValue Coerce(uint16_t type, const Variant& value);

// The value of the bag's property for the tag: absent when missing or of
// another type (8-bit and Unicode strings read alike); type 0 reads any.
std::optional<PropValue> Lookup(const PropertyBag& bag, uint32_t tag);

// Upper-case hex of bytes, and back; FromHex gives nullopt for odd lengths
// or characters that are not hex digits.
std::string ToHex(std::string_view bytes);
std::optional<std::string> FromHex(std::string_view hex);

}  // namespace tov::ol
