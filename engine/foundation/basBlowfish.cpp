/*
 * Keys the process-wide tables and runs single blocks through them. BlfSetKey checks the length
 * and has BlfKeySchedule rebuild the tables; the block functions then pack eight bytes into two
 * words, run the rounds and write the words back in place. Setting another key between two blocks
 * changes the result of the second.
 */
#include "engine/foundation/basBlowfish.h"

#include <utility>

#include "engine/foundation/basBlfArrays.h"
#include "engine/foundation/basUnsignedWord.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr size_t kMaxKeyBytes = 56;

// Starts from the initial values, so a block enciphered before a key is set still meets filled
// tables.
struct BlfTables {
  BlfPArray p = kBlfInitP;
  BlfSBoxes s = kBlfInitS;
};

// Shared by the whole process, as the key schedule last run decides every
// encipherment that follows.
BlfTables& Tables() {
  static BlfTables tables;
  return tables;
}

}  // namespace

void BlfInitTables() {
  BlfTables& t = Tables();
  t.p = kBlfInitP;
  t.s = kBlfInitS;
}

uint32_t BlfF(uint32_t x) {
  const BlfSBoxes& s = Tables().s;
  const uint32_t a = s[0][x >> 24];
  const uint32_t b = s[1][(x >> 16) & 0xFF];
  const uint32_t c = s[2][(x >> 8) & 0xFF];
  const uint32_t d = s[3][x & 0xFF];
  // The sums wrap at 32 bits, and the order of add, xor and add is part of the cipher.
  return AddUnsigned(AddUnsigned(a, b) ^ c, d);
}

void BlfEncipher(uint32_t& xl, uint32_t& xr) {
  const BlfPArray& p = Tables().p;
  for (size_t i = 0; i < 16; ++i) {
    xl ^= p[i];
    xr ^= BlfF(xl);
    std::swap(xl, xr);
  }
  // Undoes the swap of the last round, which the cipher does not have.
  std::swap(xl, xr);
  xr ^= p[16];
  xl ^= p[17];
}

void BlfDecipher(uint32_t& xl, uint32_t& xr) {
  const BlfPArray& p = Tables().p;
  // The same rounds with the subkeys in reverse; 1 and 0 are left for the closing step.
  for (size_t i = 17; i >= 2; --i) {
    xl ^= p[i];
    xr ^= BlfF(xl);
    std::swap(xl, xr);
  }
  std::swap(xl, xr);
  xr ^= p[1];
  xl ^= p[0];
}

void BlfKeySchedule(std::span<const uint8_t> key) {
  // Raised before the tables are touched; the loop below would read key[0].
  if (key.empty()) Raise(err::kSubscript);
  BlfInitTables();
  BlfTables& t = Tables();
  size_t j = 0;
  for (uint32_t& subkey : t.p) {
    uint32_t word = 0;
    for (int n = 0; n < 4; ++n) {
      // The key "abc" gives 61626361 as its first word, and the second goes on with b.
      word = ShiftLeft8(word) | key[j];
      j = j + 1 == key.size() ? 0 : j + 1;
    }
    subkey ^= word;
  }
  // Each result is the next input and already uses the entries replaced so far, so the order of
  // these loops is fixed.
  uint32_t xl = 0;
  uint32_t xr = 0;
  for (size_t i = 0; i < t.p.size(); i += 2) {
    BlfEncipher(xl, xr);
    t.p[i] = xl;
    t.p[i + 1] = xr;
  }
  for (auto& box : t.s) {
    for (size_t i = 0; i < box.size(); i += 2) {
      BlfEncipher(xl, xr);
      box[i] = xl;
      box[i + 1] = xr;
    }
  }
}

bool BlfSetKey(std::span<const uint8_t> key) {
  if (key.size() > kMaxKeyBytes) return false;
  BlfKeySchedule(key);
  return true;
}

void BlfEncryptBlock(std::span<uint8_t, 8> block) {
  uint32_t xl = WordFromBytes(block[0], block[1], block[2], block[3]);
  uint32_t xr = WordFromBytes(block[4], block[5], block[6], block[7]);
  BlfEncipher(xl, xr);
  WordToBytes(xl, block.first<4>());
  WordToBytes(xr, block.last<4>());
}

void BlfDecryptBlock(std::span<uint8_t, 8> block) {
  uint32_t xl = WordFromBytes(block[0], block[1], block[2], block[3]);
  uint32_t xr = WordFromBytes(block[4], block[5], block[6], block[7]);
  BlfDecipher(xl, xr);
  WordToBytes(xl, block.first<4>());
  WordToBytes(xr, block.last<4>());
}

}  // namespace tov
