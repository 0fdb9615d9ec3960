// Hexadecimal text of cipher bytes and back: two upper-case digits per byte,
// most significant first. Texts here are byte strings, one byte per character.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tov {

// An odd length reads as if a "0" followed. Each pair is read up to its first
// character that is not a hexadecimal digit (either case); a pair that does
// not start with a digit gives 0.
std::vector<uint8_t> BytesFromHex(std::string_view hex);
std::string HexFromString(std::string_view bytes);
// One byte per pair, read as in BytesFromHex; a last single digit is ignored.
std::string StringFromHex(std::string_view hex);
// The low 8 bits of the number as two upper-case digits.
std::string HexFromByte(int32_t value);

}  // namespace tov
