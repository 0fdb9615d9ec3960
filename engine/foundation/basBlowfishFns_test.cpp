/*
 * Checks padding, round trips and leftover bytes of the text functions, all under one key that the
 * fixture sets before each test, as the key tables are shared by the process.
 */
#include "engine/foundation/basBlowfishFns.h"

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "engine/foundation/basBlowfish.h"

namespace tov {
namespace {

class BlowfishFnsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string key = "KEYLETTER";
    BlfSetKey(std::vector<uint8_t>(key.begin(), key.end()));
  }
};

TEST_F(BlowfishFnsTest, PadsToWholeBlocksWithThePadLength) {
  EXPECT_EQ(BlfEncryptString("").size(), 8u);
  EXPECT_EQ(BlfEncryptString("1234567").size(), 8u);
  EXPECT_EQ(BlfEncryptString("12345678").size(), 16u);

  // The empty text is one block of eight bytes of code 8.
  std::array<uint8_t, 8> pad;
  pad.fill(8);
  BlfEncryptBlock(pad);
  EXPECT_EQ(BlfEncryptString(""), std::string(pad.begin(), pad.end()));
}

TEST_F(BlowfishFnsTest, EveryTextOfBytesRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  for (size_t n = 0; n <= 17; ++n) {
    // Starts at n as well as being n long, so the lengths 0 to 17 cover both sides of one and two
    // blocks with differing bytes.
    const std::string text = all.substr(n, n);
    EXPECT_EQ(BlfDecryptString(BlfEncryptString(text)), text) << n;
  }
  EXPECT_EQ(BlfDecryptString(BlfEncryptString(all)), all);
}

TEST_F(BlowfishFnsTest, BytesBeyondTheLastWholeBlockComeBackAsBlanks) {
  EXPECT_EQ(BlfDecryptString("abc"), "   ");
  EXPECT_EQ(BlfDecryptString(""), "");
  const std::string cipher = BlfEncryptString("1234567");
  // The last byte is now a blank, code 32, which names no padding, so the pad byte 01 stays in the
  // text.
  EXPECT_EQ(BlfDecryptString(cipher + "xy"), "1234567\x01  ");
}

}  // namespace
}  // namespace tov
