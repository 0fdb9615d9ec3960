/*
 * Splits a text into blocks for the block cipher and handles the padding at its end. A key must
 * have been set before, and the same one for both directions.
 */
#include "engine/foundation/basBlowfishFns.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <span>

#include "engine/foundation/basBlowfish.h"

namespace tov {
namespace {

constexpr size_t kBlock = 8;

void RunBlock(const char* in, char* out, void (*cipher)(std::span<uint8_t, kBlock>)) {
  std::array<uint8_t, kBlock> block;
  std::memcpy(block.data(), in, kBlock);
  // Working on a copy lets in and out be the same place, as BlfEncryptString uses it.
  cipher(std::span<uint8_t, kBlock>(block));
  std::memcpy(out, block.data(), kBlock);
}

}  // namespace

std::string BlfEncryptString(std::string_view bytes) {
  // Never 0: 7 bytes get 1 more, and 8 bytes get a whole block of 8.
  const size_t pad = kBlock - bytes.size() % kBlock;
  std::string text(bytes);
  text.append(pad, static_cast<char>(pad));
  for (size_t at = 0; at < text.size(); at += kBlock) {
    RunBlock(text.data() + at, text.data() + at, BlfEncryptBlock);
  }
  return text;
}

std::string BlfDecryptString(std::string_view bytes) {
  std::string text(bytes.size(), ' ');
  for (size_t at = 0; at + kBlock <= bytes.size(); at += kBlock) {
    RunBlock(bytes.data() + at, text.data() + at, BlfDecryptBlock);
  }
  if (text.empty()) return text;
  const auto pad = static_cast<uint8_t>(text.back());
  // A last byte outside 1 to 8 names no padding, so the text stays whole.
  if (pad >= 1 && pad <= kBlock) text.resize(text.size() - pad);
  return text;
}

}  // namespace tov
