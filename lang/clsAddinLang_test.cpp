/*
 * Compares what a clsAddinLang object returns with an expected store built from LanguageTexts,
 * then checks marker filling and the number range on the English texts. Overlay models what
 * InitLang does to the slots, and ExpectStoreHolds reads each slot back through GetStr, so a first
 * load and a second load over it are tested with the same two helpers.
 */
#include "lang/clsAddinLang.h"

#include <gtest/gtest.h>

#include <limits>

#include "lang/TextTables.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

// The store of an object must read exactly as the data view says: the
// table's text where it assigns one, otherwise what the slot held before.
void ExpectStoreHolds(const clsAddinLang& lang, const std::vector<std::string>& expected) {
  for (int n = 0; n < kTextSlots; ++n) {
    // Called without values, GetStr returns the text with its markers still in. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_EQ(lang.GetStr(static_cast<int16_t>(n)), expected[n]) << "row " << n;
  }
}

std::vector<std::string> Overlay(std::vector<std::string> under, Language language) {
  const auto texts = LanguageTexts(language);
  for (int n = 0; n < kTextSlots; ++n) {
    // A row assigned as empty text still has a value and replaces what was there; only an
    // unassigned row keeps it.
    if (texts[n]) under[n] = *texts[n];
  }
  return under;
}

TEST(clsAddinLangTest, FreshObjectHoldsOnlyEmptyTexts) {
  const clsAddinLang lang;
  ExpectStoreHolds(lang, std::vector<std::string>(kTextSlots));
}

TEST(clsAddinLangTest, InitLangChoosesTheTableByExactIdentifier) {
  // 0x10407 is 1031 with a higher bit set: it would select German if only the low 16 bits were
  // compared.
  const struct {
    int32_t id;
    const char* code;
    Language language;
  } cases[] = {
      {1031, "DE", Language::kGerman},     {1034, "ES", Language::kSpanish},
      {1036, "FR", Language::kFrench},     {1040, "IT", Language::kItalian},
      {1043, "NL", Language::kDutch},      {1033, "EN", Language::kEnglish},
      {0, "EN", Language::kEnglish},       {-1, "EN", Language::kEnglish},
      {2055, "EN", Language::kEnglish},    {2067, "EN", Language::kEnglish},
      {3084, "EN", Language::kEnglish},    {3082, "EN", Language::kEnglish},
      {0x10407, "EN", Language::kEnglish},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    clsAddinLang lang;
    EXPECT_EQ(lang.InitLang(c.id), c.code);
    ExpectStoreHolds(lang, Overlay(std::vector<std::string>(kTextSlots), c.language));
  }
}

TEST(clsAddinLangTest, SecondInitLangOverwritesOnlyWhatItsTableAssigns) {
  clsAddinLang lang;
  lang.InitLang(1033);
  EXPECT_EQ(lang.InitLang(1043), "NL");
  // The overlays follow the order of the two calls, so rows that Dutch leaves out must still show
  // English.
  const auto english = Overlay(std::vector<std::string>(kTextSlots), Language::kEnglish);
  ExpectStoreHolds(lang, Overlay(english, Language::kDutch));
}

class GetStrTest : public testing::Test {
 protected:
  void SetUp() override { lang_.InitLang(1033); }
  clsAddinLang lang_;
};

TEST_F(GetStrTest, FillsMarkersInOrderWhileEveryEarlierValueIsGiven) {
  // An empty value ends the filling: with "anna", "", "x" the x is dropped and the second marker
  // stays. A single space is not empty, so row 21 then has three spaces before "cannot".
  const struct {
    int16_t number;
    std::string s1, s2, s3;
    std::string expected;
  } cases[] = {
      {27, "anna", "PC2", "", "Fill out the password for 'anna' used on computer PC2"},
      {27, "anna", "", "", "Fill out the password for 'anna' used on computer #$"},
      {27, "", "PC2", "x", "Fill out the password for '#$' used on computer #$"},
      {27, "anna", "", "x", "Fill out the password for 'anna' used on computer #$"},
      // A marker inside a value is never taken for one of the text's own.
      {27, "a#$b", "PC2", "", "Fill out the password for 'a#$b' used on computer PC2"},
      {21, "#$", "", "", " #$ cannot be empty"},
      {21, "x", "y", "z", " x cannot be empty"},
      {21, " ", "", "", "   cannot be empty"},
      {1, "a", "b", "c", "OK"},
      {429, "PC2", "5", "Contacts",
       "The user on computer PC2 has deleted 5 items from the synchronized folder "
       "Contacts.\r\n\r\nDo you want to allow Tovimer to delete these items on this computer "
       "too?\r\n\r\nIf you answer NO this folder is not in sync anymore with the other "
       "computer(s)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lang_.GetStr(c.number, c.s1, c.s2, c.s3), c.expected) << c.number << " " << c.s1;
  }
}

TEST_F(GetStrTest, NumbersWithoutTextReadEmpty) {
  // All four pass the range check, 0 and 1300 being its ends, so they read as empty instead of
  // raising an error.
  for (const int16_t n : {0, 131, 1250, 1300}) EXPECT_EQ(lang_.GetStr(n, "a"), "") << n;
}

TEST_F(GetStrTest, NumberOutsideTheStoreRaisesSubscriptOutOfRange) {
  // The braced list needs one type throughout, hence int16_t{...}. -1 and 1301 are the first
  // numbers past either end.
  for (const int16_t n : {int16_t{-1}, int16_t{1301}, std::numeric_limits<int16_t>::min(),
                          std::numeric_limits<int16_t>::max()}) {
    try {
      lang_.GetStr(n);
      // Reached only when nothing was raised; it is non-fatal, so the remaining numbers still run.
      ADD_FAILURE() << n << " accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 9);
      EXPECT_EQ(e.Description(), "Subscript out of range");
    }
  }
  EXPECT_EQ(lang_.GetStr(1), "OK");
}

}  // namespace
}  // namespace tov
