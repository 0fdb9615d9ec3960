#include "engine/foundation/basConvert.h"

#include <gtest/gtest.h>

namespace tov {
namespace {

TEST(ConvertTest, BytesFromHexReadsPairsAsVbDid) {
  struct Case {
    const char* hex;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"ABC", {0xAB, 0xC0}},   // an odd length reads as if "0" followed
      {"0a1B", {0x0A, 0x1B}},  // either case
      {"1G", {0x01}},          // reading stops at a non-digit
      {"G1", {0x00}},          // a pair without a leading digit is 0
      {"", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(BytesFromHex(c.hex), c.bytes) << c.hex;
}

TEST(ConvertTest, HexOfBytesIsTwoUpperCaseDigitsEach) {
  EXPECT_EQ(HexFromByte(10), "0A");
  EXPECT_EQ(HexFromByte(256 + 0xFE), "FE");
  EXPECT_EQ(HexFromByte(-1), "FF");
  EXPECT_EQ(HexFromString(std::string("\x00\x0A\xFF", 3)), "000AFF");
  EXPECT_EQ(StringFromHex("41424"), "AB");  // a last single digit is ignored
  EXPECT_EQ(StringFromHex("zz41"), std::string("\0A", 2));
}

TEST(ConvertTest, EveryByteRoundTrips) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string hex = HexFromString(all);
  ASSERT_EQ(hex.size(), 512u);
  EXPECT_EQ(StringFromHex(hex), all);
  const std::vector<uint8_t> bytes = BytesFromHex(hex);
  EXPECT_EQ(std::string(bytes.begin(), bytes.end()), all);
}

}  // namespace
}  // namespace tov
