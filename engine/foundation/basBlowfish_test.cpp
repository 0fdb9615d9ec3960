/*
 * Checks the block cipher against reference vectors in both directions, then the rules for keys:
 * cyclic use, the 56-byte limit and the empty key. The tables outlive a test, so each one that
 * enciphers sets its own key first.
 */
#include "engine/foundation/basBlowfish.h"

#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/foundation/BlowfishVectors_testing.h"

#include "engine/foundation/basConvert.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using Block = std::array<uint8_t, 8>;

Block BlockOf(const std::string& hex) {
  const std::vector<uint8_t> bytes = BytesFromHex(hex);
  // Zero-filled, so shorter hex leaves zeros at the end; hex for more than eight bytes would write
  // past the block.
  Block block{};
  std::copy(bytes.begin(), bytes.end(), block.begin());
  return block;
}

// Takes the block by value, so the caller's plain text can be used again under the next key.
Block Encrypted(Block block) {
  BlfEncryptBlock(block);
  return block;
}

std::vector<uint8_t> KeyOf(const std::string& text) { return {text.begin(), text.end()}; }

TEST(BlowfishTest, MatchesReferenceVectors) {
  for (const auto& v : tov::testing::kBlowfishVectors) {
    SCOPED_TRACE(v.key);
    ASSERT_TRUE(BlfSetKey(BytesFromHex(v.key)));
    Block block = BlockOf(v.plain);
    BlfEncryptBlock(block);
    EXPECT_EQ(block, BlockOf(v.cipher));
    BlfDecryptBlock(block);
    EXPECT_EQ(block, BlockOf(v.plain));
  }
}

TEST(BlowfishTest, KeyBytesAreUsedCyclically) {
  const Block plain = BlockOf("0123456789ABCDEF");
  BlfSetKey(KeyOf("abc"));
  const Block shortKey = Encrypted(plain);
  std::string repeated;
  for (int i = 0; i < 18; ++i) repeated += "abc";  // 54 bytes, wraps where "abc" does
  BlfSetKey(KeyOf(repeated));
  EXPECT_EQ(Encrypted(plain), shortKey);
  // One changed letter must change the result, or the equality above would prove little.
  BlfSetKey(KeyOf("abd"));
  EXPECT_NE(Encrypted(plain), shortKey);
}

TEST(BlowfishTest, KeysOver56BytesLeaveTheScheduleInForce) {
  const Block plain = BlockOf("0123456789ABCDEF");
  ASSERT_TRUE(BlfSetKey(KeyOf(std::string(56, 'k'))));
  const Block before = Encrypted(plain);
  // Other letters than the first key, so that a schedule run in spite of the refusal would show in
  // the next line.
  EXPECT_FALSE(BlfSetKey(KeyOf(std::string(57, 'x'))));
  EXPECT_EQ(Encrypted(plain), before);
}

TEST(BlowfishTest, EmptyKeyIsSubscriptOutOfRange) {
  try {
    BlfSetKey(BytesFromHex(""));
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), err::kSubscript);
  }
}

}  // namespace
}  // namespace tov
