/*
 * Converts between callers' loose values and the strict forms the property bags keep: GUIDs in one
 * spelling, named properties as lookup strings, values with a fixed type, and bytes as hex. Both
 * NamedKey factories normalize the GUID first, so Key gives equal strings for equal properties.
 * Coerce decides the type on the way in, and Lookup checks it on the way out.
 */
#include "platform/ol/Props.h"

#include <cctype>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::ol {
namespace {

bool IsStringType(uint16_t type) { return type == pt::kString8 || type == pt::kUnicode; }

}  // namespace

std::string NormalizeGuid(std::string_view guid) {
  static constexpr std::string_view kShape = "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}";
  // Equal length is also what keeps kShape[i] in range in the loop below.
  if (guid.size() != kShape.size()) Raise(err::kInvalidCall, "ol.GetIDsFromNames");
  std::string out(guid);
  for (size_t i = 0; i < out.size(); ++i) {
    const char want = kShape[i];
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (want == 'X') {
      // The hex digits, as every locale has them, without a call per character.
      const bool digit = c >= '0' && c <= '9';
      const bool lower = c >= 'a' && c <= 'f';
      if (!digit && !lower && !(c >= 'A' && c <= 'F'))
        Raise(err::kInvalidCall, "ol.GetIDsFromNames");
      if (lower) out[i] = static_cast<char>(c - 'a' + 'A');
    } else if (out[i] != want) {
      Raise(err::kInvalidCall, "ol.GetIDsFromNames");
    }
  }
  return out;
}

NamedKey NamedKey::ByName(std::string_view guid, std::string_view name) {
  return NamedKey{NormalizeGuid(guid), std::string(name), -1};
}

NamedKey NamedKey::ById(std::string_view guid, int32_t lid) {
  // The mask keeps long IDs within 0 to 65535, so none can be mistaken for the -1 that marks a
  // name: -1 itself becomes 65535.
  return NamedKey{NormalizeGuid(guid), {}, lid & 0xFFFF};
}

std::string NamedKey::Key() const {
  // The separator keeps long ID 5 and the name "5" apart. A normalized GUID is always 38
  // characters, so the separator's place is fixed and no name can imitate the other form. Names
  // keep their case and so differ by it.
  return lid >= 0 ? guid + "#" + std::to_string(lid) : guid + "\"" + name;
}

// Types not listed, kMvString8 among them, raise a type mismatch, as does an unspecified type with
// a value that is none of the six kinds below.
PropValue Coerce(uint16_t type, const Variant& v) {
  switch (type) {
    case pt::kShort:
      return {type, v.ToInt16()};
    case pt::kLong:
      return {type, v.ToInt32()};
    case pt::kDouble:
    case pt::kCurrency:
      return {type, v.ToDouble()};
    case pt::kAppTime:
    case pt::kSysTime:
      return {type, v.ToDate()};
    case pt::kBoolean:
      return {type, v.ToBool()};
    case pt::kString8:
    case pt::kUnicode:
    case pt::kBinary:
      return {type, v.ToString()};
    case pt::kUnspecified:
      switch (v.type()) {
        case Variant::Type::Bool:
          return {pt::kBoolean, v};
        case Variant::Type::Int16:
          return {pt::kShort, v};
        case Variant::Type::Int32:
          return {pt::kLong, v};
        case Variant::Type::Double:
          return {pt::kDouble, v};
        case Variant::Type::Date:
          return {pt::kSysTime, v};
        case Variant::Type::String:
          return {pt::kString8, v};
        default:
          break;
      }
      break;
    default:
      break;
  }
  Raise(err::kTypeMismatch, "ol.Property");
}

std::optional<PropValue> Lookup(const PropertyBag& bag, uint32_t tag) {
  const auto hit = bag.find(PropId(tag));
  if (hit == bag.end()) return std::nullopt;
  const uint16_t want = PropType(tag);
  const uint16_t have = hit->second.type;
  // Numbers are not converted: a stored kLong asked for as kShort reads as absent.
  if (want == pt::kUnspecified || want == have) return hit->second;
  // The result carries the string type asked for, not the stored one.
  if (IsStringType(want) && IsStringType(have)) return PropValue{want, hit->second.value};
  return std::nullopt;
}

std::string ToHex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  // Entry IDs are written out for every property read: filled in place.
  std::string out(bytes.size() * 2, '\0');
  char* digit = out.data();
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    *digit++ = kDigits[b >> 4];
    *digit++ = kDigits[b & 0xF];
  }
  return out;
}

// Empty input gives an empty string, not nullopt, so callers that need a certain length must check
// it themselves, as Resolve does.
std::optional<std::string> FromHex(std::string_view hex) {
  if (hex.size() % 2 != 0) return std::nullopt;
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
  };
  std::string out;
  out.reserve(hex.size() / 2);
  for (size_t i = 0; i < hex.size(); i += 2) {
    const int hi = nibble(hex[i]);
    const int lo = nibble(hex[i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    // The first digit is the high half: "4F" gives 4 * 16 + 15 = 79.
    out.push_back(static_cast<char>(hi * 16 + lo));
  }
  return out;
}

}  // namespace tov::ol
