/*
 * Converts 32-bit words to and from big-endian bytes and to and from doubles, and adds or shifts
 * them modulo 2^32.
 */
#include "engine/foundation/basUnsignedWord.h"

#include "platform/core/Error.h"

namespace tov {

uint32_t WordFromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
  // Each byte is widened first: a plain uint8_t promotes to int, where 0x80 << 24 would not fit.
  return (uint32_t{b0} << 24) | (uint32_t{b1} << 16) | (uint32_t{b2} << 8) | uint32_t{b3};
}

void WordToBytes(uint32_t word, std::span<uint8_t, 4> bytes) {
  bytes[0] = static_cast<uint8_t>(word >> 24);
  bytes[1] = static_cast<uint8_t>(word >> 16);
  bytes[2] = static_cast<uint8_t>(word >> 8);
  bytes[3] = static_cast<uint8_t>(word);
}

uint32_t ShiftLeft8(uint32_t word) { return word << 8; }

uint32_t AddUnsigned(uint32_t a, uint32_t b) { return a + b; }

double UnsignedToDouble(uint32_t word) { return static_cast<double>(word); }

uint32_t DoubleToUnsigned(double value) {
  // Written so that NaN fails as well.
  if (!(value >= 0.0 && value <= 4294967295.0)) Raise(err::kOverflow);
  // Truncates a fraction: 2.9 gives 2.
  return static_cast<uint32_t>(value);
}

}  // namespace tov
