/*
 * Pins down the text conversions, name comparison, the keyed collection and the variant's
 * conversion rules. Non-ASCII text is mostly written as byte escapes, so the exact UTF-8 or
 * code-page bytes are what is compared. Where a failure is expected, several tests catch the Error
 * and compare its number, since callers tell failures apart by it. Each test builds its own
 * values, so their order does not matter.
 */
#include "platform/core/Text.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/core/Collection.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"

namespace tov {
namespace {

using namespace os::text;

TEST(TextTest, CodePages) {
  EXPECT_EQ(ToWindows1252("a\xC3\xA9\xE2\x82\xAC"), "a\xE9\x80");  // a é €
  EXPECT_EQ(ToWindows1252("\xE6\x97\xA5"), "?");                   // outside the code page
  EXPECT_EQ(FromWindows1252("a\xE9\x80"), "a\xC3\xA9\xE2\x82\xAC");
  // The explicit length is needed because the literal contains zero bytes; without it the string
  // would end after "a".
  EXPECT_EQ(ToUtf16Le("ab"), std::string("a\0b\0", 4));
  // The emoji lies outside the 16-bit range, so the round trip passes through a surrogate pair.
  EXPECT_EQ(FromUtf16Le(ToUtf16Le("x\xF0\x9F\x98\x80y")), "x\xF0\x9F\x98\x80y");
  EXPECT_TRUE(IsValidUtf8("\xC3\xA9"));
  // E9 opens a three-byte sequence in UTF-8, so alone it is incomplete, though it is a whole
  // character in Windows-1252.
  EXPECT_FALSE(IsValidUtf8("\xE9"));
}

TEST(TextTest, LengthsCountUtf16Units) {
  const std::string smile = "\xF0\x9F\x98\x80";
  EXPECT_EQ(Len16("abc"), 3);
  EXPECT_EQ(Len16(smile), 2);
  EXPECT_EQ(Left16("a" + smile + "b", 2), "a");  // never half a pair
  EXPECT_EQ(Left16("a" + smile + "b", 3), "a" + smile);
  EXPECT_EQ(Left16("abc", 10), "abc");
}

TEST(TextTest, CaseAndTrim) {
  EXPECT_TRUE(EqualsFolded("Room \xC3\x84", "ROOM \xC3\xA4"));
  EXPECT_FALSE(EqualsFolded("a", "b"));
  // The literal is split because a hex escape takes in every hex digit that follows, and the "e"
  // would become part of it.
  EXPECT_EQ(Upper("stra\xC3\x9F"
                  "e"),
            "STRASSE");
  EXPECT_EQ(Trim("  a b  "), "a b");
  EXPECT_EQ(Trim("\ta "), "\ta");  // blanks only, as VB trims
  EXPECT_EQ(Replace("a.b.c", ".", "/"), "a/b/c");
  EXPECT_EQ(SplitAll("k #$# v", " #$# "), (std::vector<std::string>{"k", "v"}));
}

// Names compare one character to one character: a letter that folds to two
// letters matches neither of them.
TEST(TextTest, FoldingIsOneCharacterToOne) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  };
  const Case cases[] = {
      {"Stra\xC3\x9F"
       "e",
       "STRASSE", false},  // sharp s is not "ss"
      {"Stra\xC3\x9F"
       "e",
       "STRA\xE1\xBA\x9E"
       "E",
       true},                                          // capital sharp s
      {"\xEF\xAC\x81", "fi", false},                   // ligature fi
      {"\xC5\x89", "\xCA\xBCn", false},                // n preceded by apostrophe
      {"\xCE\xA3\xCE\xA3", "\xCF\x83\xCF\x82", true},  // both sigmas
      {"\xD0\x96\xD0\x9A", "\xD0\xB6\xD0\xBA", true},  // Cyrillic
      {"\xFF"
       "A",
       "\xFF"
       "a",
       true},  // bytes that are not UTF-8 stay
      {"\xFF", "\xFE", false},
      {"\xE2\x84\xAA"
       "ey",
       "KEY", true},  // the Kelvin sign is a k
      {"Subject", "SUBJECT", true},
      {"Subject", "Subjects", false},
      {"[x]", "{X}", false},  // only letters fold
  };
  // The two texts are printed on failure, since the loop would otherwise not show which row broke.
  for (const Case& c : cases) EXPECT_EQ(EqualsFolded(c.a, c.b), c.same) << c.a << " / " << c.b;
  // The sharp s has no single-character fold to "ss" and stays, while both letters before it
  // become lower case.
  EXPECT_EQ(Fold("\xC3\x84"
                 "B\xC3\x9F"),
            "\xC3\xA4"
            "b\xC3\x9F");
}

// Positions count from 1 and keys ignore case: an item added under "K1" is found as "k1".
TEST(CollectionTest, OrderPositionsAndKeys) {
  Collection<std::string> c;
  c.Add("one", "K1");
  c.Add("two");
  c.Add("three", "k3");
  EXPECT_EQ(c.Count(), 3);
  EXPECT_EQ(c.Item(2), "two");
  EXPECT_EQ(c.Item("K3"), "three");
  EXPECT_TRUE(c.Exists("k1"));
  try {
    c.Add("again", "k1");
    // Reached only if the duplicate key was accepted; without it the test would pass when nothing
    // is thrown.
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 457);
  }
  EXPECT_THROW(c.Item(0), Error);
  EXPECT_THROW(c.Item("none"), Error);
  c.Remove("K1");
  // After the removal "two" moves up from position 2 to 1, while the key "k3" must still lead to
  // "three".
  EXPECT_EQ(c.Item(1), "two");
  EXPECT_EQ(c.Item("k3"), "three");
  std::string all;
  for (const auto& s : c) all += s;
  EXPECT_EQ(all, "twothree");
}

TEST(VariantTest, Conversions) {
  // The two differ in type, although both convert to the same empty text.
  EXPECT_FALSE(Variant() == Variant(""));
  EXPECT_EQ(Variant().ToString(), "");
  EXPECT_EQ(Variant(true).ToString(), "True");
  EXPECT_EQ(Variant(int32_t{-5}).ToString(), "-5");
  EXPECT_EQ(Variant(2.5).ToString(), "2.5");
  EXPECT_EQ(Variant(Date::FromParts(2024, 3, 5)).ToString(), "3/5/2024");
  EXPECT_EQ(Variant("2.5").ToInt32(), 2);  // half to even
  EXPECT_EQ(Variant(3.5).ToInt32(), 4);
  EXPECT_EQ(Variant(" 12 ").ToInt16(), 12);
  EXPECT_TRUE(Variant("True").ToBool());
  EXPECT_TRUE(Variant(int16_t{-1}).ToBool());
  EXPECT_EQ(Variant("3/5/2024").ToDate(), Date::FromParts(2024, 3, 5));
  // Returns the number of the error raised, or 0 when the conversion succeeds, so a missing error
  // shows up as 0 in the comparison.
  auto number = [](const Variant& v, auto f) {
    try {
      f(v);
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  };
  EXPECT_EQ(number(Variant("x"), [](const Variant& v) { v.ToInt32(); }), 13);
  // 40000 would fit 32 bits but exceeds 32767, the largest 16-bit value.
  EXPECT_EQ(number(Variant(40000.0), [](const Variant& v) { v.ToInt16(); }), 6);
  EXPECT_EQ(number(Variant::Null(), [](const Variant& v) { v.ToString(); }), 94);
  EXPECT_TRUE(Variant("1e3").IsNumeric());
  EXPECT_FALSE(Variant("1,000x").IsNumeric());
}

// Numbers outside what a date or an integer can hold overflow, NaN included.
TEST(VariantTest, OutOfRangeConversionsOverflow) {
  const double nan = std::nan("");
  auto number = [](auto f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  };
  // Dates run from serial -657434 to 2958465, so -657435 and 2958466 each lie one day outside. The
  // text forms must overflow like the numbers, not count as a type mismatch.
  for (const Variant& v : {Variant(5e30), Variant("5e30"), Variant(-657435.0), Variant(2958466.0),
                           Variant(nan), Variant("-1e300")}) {
    EXPECT_EQ(number([&] { v.ToDate(); }), 6) << v.ToString();
  }
  EXPECT_EQ(number([&] { Variant(nan).ToInt32(); }), 6);
  EXPECT_EQ(number([&] { Variant(nan).ToInt16(); }), 6);
  EXPECT_EQ(number([&] { Variant(3e9).ToInt32(); }), 6);
  // Below zero the fraction still counts as time of day, so this value is on the first valid day
  // although it is less than -657434.
  EXPECT_EQ(Variant(-657434.5).ToDate().Year(), 100);  // noon of 1 January 100
  EXPECT_EQ(Variant(2958465.999).ToDate().Year(), 9999);
}

}  // namespace
}  // namespace tov
