// Unsigned 32-bit word arithmetic of the engine's Blowfish: packing bytes most
// significant first, and sums modulo 2^32.
#pragma once

#include <cstdint>
#include <span>

namespace tov {

uint32_t WordFromBytes(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3);
// Writes the word's bytes, most significant first.
void WordToBytes(uint32_t word, std::span<uint8_t, 4> bytes);
// The word shifted left by 8 bits, its top byte dropped.
uint32_t ShiftLeft8(uint32_t word);
uint32_t AddUnsigned(uint32_t a, uint32_t b);
double UnsignedToDouble(uint32_t word);
// Raises error 6 (overflow) for a number outside 0 to 4,294,967,295.
uint32_t DoubleToUnsigned(double value);

}  // namespace tov
