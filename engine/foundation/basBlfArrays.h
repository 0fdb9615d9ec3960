// The published Blowfish initial values: the hexadecimal digits of the
// fractional part of pi, eight to a word, P-array first, then S0 to S3.
// The cipher library compiles this module in as well.
#pragma once

#include <array>
#include <cstdint>

namespace tov {

using BlfPArray = std::array<uint32_t, 18>;
using BlfSBoxes = std::array<std::array<uint32_t, 256>, 4>;

extern const BlfPArray kBlfInitP;
extern const BlfSBoxes kBlfInitS;

}  // namespace tov
