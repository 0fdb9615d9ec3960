/*
 * Checks the word helpers at the edges of their range: sums that wrap, byte order, and doubles
 * that a word cannot hold.
 */
#include "engine/foundation/basUnsignedWord.h"

#include <array>

#include <gtest/gtest.h>

#include "platform/core/Error.h"

namespace tov {
namespace {

TEST(UnsignedWordTest, SumsWrapModulo2To32) {
  struct Case {
    uint32_t a, b, sum;
  };
  for (const Case c : {Case{0xFFFFFFFF, 1, 0}, Case{0x80000000, 0x80000000, 0},
                       Case{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFE}, Case{0x7FFFFFFF, 1, 0x80000000}}) {
    EXPECT_EQ(AddUnsigned(c.a, c.b), c.sum) << std::hex << c.a << " + " << c.b;
  }
  EXPECT_EQ(ShiftLeft8(0xAABBCCDD), 0xBBCCDD00u);
}

TEST(UnsignedWordTest, BytesPackMostSignificantFirst) {
  EXPECT_EQ(WordFromBytes(0x12, 0x34, 0x56, 0x78), 0x12345678u);
  // A top byte of 0x80 or more shows that the sign bit survives the packing.
  EXPECT_EQ(WordFromBytes(0xFE, 0xDC, 0xBA, 0x98), 0xFEDCBA98u);
  std::array<uint8_t, 4> bytes{};
  WordToBytes(0x12345678, bytes);
  EXPECT_EQ(bytes, (std::array<uint8_t, 4>{0x12, 0x34, 0x56, 0x78}));
}

TEST(UnsignedWordTest, DoublesOutsideTheWordOverflow) {
  EXPECT_EQ(DoubleToUnsigned(UnsignedToDouble(0xFFFFFFFF)), 0xFFFFFFFFu);
  EXPECT_EQ(UnsignedToDouble(0xFFFFFFFF), 4294967295.0);
  EXPECT_EQ(DoubleToUnsigned(0.0), 0u);
  // 4294967296.0 is 2^32, the first whole number too large.
  for (const double bad : {-1.0, 4294967296.0}) {
    try {
      // Must raise; a plain return reaches ADD_FAILURE, which marks the failure and lets the loop
      // go on.
      DoubleToUnsigned(bad);
      ADD_FAILURE() << bad;
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), err::kOverflow);
    }
  }
}

}  // namespace
}  // namespace tov
