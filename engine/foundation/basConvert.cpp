/*
 * Converts between bytes and hex digits, two digits to a byte. Reading accepts either case and
 * never fails, as bad digits still give a value; writing uses capitals.
 */
#include "engine/foundation/basConvert.h"

namespace tov {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

uint8_t ReadPair(char high, char low) {
  const int h = HexDigit(high);
  // A bad first digit makes the whole pair 0, while a bad second one leaves the first digit's
  // value: "G4" gives 0 and "4G" gives 4.
  if (h < 0) return 0;
  const int l = HexDigit(low);
  return static_cast<uint8_t>(l < 0 ? h : h * 16 + l);
}

}  // namespace

std::vector<uint8_t> BytesFromHex(std::string_view hex) {
  std::vector<uint8_t> bytes;
  bytes.reserve(hex.size() / 2 + 1);
  for (size_t i = 0; i < hex.size(); i += 2) {
    // An odd last digit counts as the high one: "ABC" gives AB C0.
    bytes.push_back(ReadPair(hex[i], i + 1 < hex.size() ? hex[i + 1] : '0'));
  }
  return bytes;
}

std::string HexFromString(std::string_view bytes) {
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const char c : bytes) hex += HexFromByte(static_cast<uint8_t>(c));
  return hex;
}

std::string StringFromHex(std::string_view hex) {
  std::string bytes;
  bytes.reserve(hex.size() / 2);
  // Here an odd last digit is dropped: "ABC" gives only AB.
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    bytes.push_back(static_cast<char>(ReadPair(hex[i], hex[i + 1])));
  }
  return bytes;
}

std::string HexFromByte(int32_t value) {
  constexpr char kDigits[] = "0123456789ABCDEF";
  // Keeps the low eight bits, so -1 gives "FF" and 256 gives "00".
  const auto v = static_cast<uint8_t>(value & 0xFF);
  return {kDigits[v >> 4], kDigits[v & 0x0F]};
}

}  // namespace tov
