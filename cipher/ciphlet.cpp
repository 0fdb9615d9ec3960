/*
 * Keeps one key schedule in static state, which InitKey builds and the two string functions read.
 * They walk their buffers in 8-byte blocks through RunBlock, which turns bytes into two halves,
 * runs Encipher or Decipher and stores the result. InitKey has to come first, and since nothing
 * here locks the state, it must not overlap another call.
 */
#include "cipher/ciphlet.h"

#include <cstring>
#include <utility>

#include "engine/foundation/basBlfArrays.h"

namespace {

constexpr uint32_t kBlock = 8;

struct KeyState {
  tov::BlfPArray p{};
  tov::BlfSBoxes s{};
  bool keySet = false;
};

KeyState& State() {
  static KeyState state;
  return state;
}

// Each byte of x, highest first, picks from its own box: 0x01020304 reads s[0][1], s[1][2],
// s[2][3] and s[3][4]. The sums rely on unsigned wrap-around.
uint32_t F(const tov::BlfSBoxes& s, uint32_t x) {
  return ((s[0][x >> 24] + s[1][(x >> 16) & 0xFF]) ^ s[2][(x >> 8) & 0xFF]) + s[3][x & 0xFF];
}

void Encipher(const KeyState& k, uint32_t& xl, uint32_t& xr) {
  for (size_t i = 0; i < 16; ++i) {
    xl ^= k.p[i];
    xr ^= F(k.s, xl);
    std::swap(xl, xr);
  }
  // Undoes the swap of the last round before the two remaining P entries are mixed in.
  std::swap(xl, xr);
  xr ^= k.p[16];
  xl ^= k.p[17];
}

// The same rounds with the P entries taken from 17 down to 0, which reverses Encipher.
void Decipher(const KeyState& k, uint32_t& xl, uint32_t& xr) {
  for (size_t i = 17; i >= 2; --i) {
    xl ^= k.p[i];
    xr ^= F(k.s, xl);
    std::swap(xl, xr);
  }
  std::swap(xl, xr);
  xr ^= k.p[1];
  xl ^= k.p[0];
}

// The halves are little-endian: byte 0 is the least significant of the left.
uint32_t LoadHalf(const unsigned char* b) {
  return uint32_t{b[0]} | (uint32_t{b[1]} << 8) | (uint32_t{b[2]} << 16) | (uint32_t{b[3]} << 24);
}

void StoreHalf(uint32_t w, unsigned char* b) {
  for (int i = 0; i < 4; ++i) b[i] = static_cast<unsigned char>(w >> (8 * i));
}

// Both halves are read before either is written, so in and out may be the same block.
template <typename Cipher>
void RunBlock(const KeyState& k, const unsigned char* in, unsigned char* out, Cipher cipher) {
  uint32_t xl = LoadHalf(in);
  uint32_t xr = LoadHalf(in + 4);
  cipher(k, xl, xr);
  StoreHalf(xl, out);
  StoreHalf(xr, out + 4);
}

}  // namespace

extern "C" {

int32_t InitKey(const char* key, const int32_t* keyLength) {
  KeyState& k = State();
  const auto* bytes = reinterpret_cast<const unsigned char*>(key);
  const int32_t length = *keyLength < 1 ? 1 : *keyLength;
  // Starts from the constants again, so nothing of an earlier key stays in the boxes.
  k.s = tov::kBlfInitS;
  int32_t j = 0;
  for (size_t i = 0; i < k.p.size(); ++i) {
    uint32_t word = 0;
    // j runs on from word to word: the key ABC gives ABCA, BCAB, CABC.
    for (int n = 0; n < 4; ++n) {
      word = (word << 8) | bytes[j];
      j = j + 1 == length ? 0 : j + 1;
    }
    k.p[i] = tov::kBlfInitP[i] ^ word;
  }
  uint32_t xl = 0;
  uint32_t xr = 0;
  // Each pass enciphers the previous result under the partly replaced schedule, and the boxes
  // below continue the same chain, so the order is fixed.
  for (size_t i = 0; i < k.p.size(); i += 2) {
    Encipher(k, xl, xr);
    k.p[i] = xl;
    k.p[i + 1] = xr;
  }
  for (auto& box : k.s) {
    for (size_t i = 0; i < box.size(); i += 2) {
      Encipher(k, xl, xr);
      box[i] = xl;
      box[i + 1] = xr;
    }
  }
  const int32_t result = k.keySet ? 0xFFFF : 0;
  k.keySet = true;
  return result;
}

int32_t EncryptString(const char* text, char* out) {
  const KeyState& k = State();
  if (!k.keySet) return 0;
  const size_t n = std::strlen(text);
  const size_t blocks = n / kBlock + 1;
  auto* dest = reinterpret_cast<unsigned char*>(out);
  for (size_t b = 0; b < blocks; ++b) {
    // Zero bytes from the terminator on: nothing behind it is read.
    unsigned char block[kBlock] = {};
    const size_t at = b * kBlock;
    // For n = 8 the second block starts at the terminator, copies nothing and stays all zero.
    if (at < n) std::memcpy(block, text + at, n - at < kBlock ? n - at : kBlock);
    RunBlock(k, block, dest + at, Encipher);
  }
  return static_cast<int32_t>(blocks * kBlock);
}

int32_t DecryptString(const char* cipher, char* out, const int32_t* count) {
  const KeyState& k = State();
  if (!k.keySet) return 0;
  const uint32_t blocks = static_cast<uint32_t>(*count) / kBlock;
  const auto* src = reinterpret_cast<const unsigned char*>(cipher);
  auto* dest = reinterpret_cast<unsigned char*>(out);
  for (uint32_t b = 0; b < blocks; ++b) {
    RunBlock(k, src + size_t{b} * kBlock, dest + size_t{b} * kBlock, Decipher);
  }
  return static_cast<int32_t>(blocks * kBlock);
}

}  // extern "C"
