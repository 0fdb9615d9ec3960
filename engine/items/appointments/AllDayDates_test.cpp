/*
 * Checks the date line's round trip and the texts Parse must refuse, then the limits of the range
 * that NamesInstant accepts.
 */
#include "engine/items/appointments/AllDayDates.h"

#include <gtest/gtest.h>

namespace tov::alldaydates {
namespace {

TEST(AllDayDatesTest, ReadsWhatItWritesAndNothingElse) {
  // The span crosses 29 February of a leap year.
  const Date start = Date::FromParts(2024, 2, 28), end = Date::FromParts(2024, 3, 1);
  EXPECT_EQ(Format(start, end), "2024-02-28;2024-03-01");
  EXPECT_EQ(Parse(Format(start, end)), std::make_pair(start, end));
  // Among these are a missing end, reversed and equal dates, an impossible day, one-digit months
  // and a trailing time.
  for (const char* bad : {"", "2024-04-10", "2024-04-10;", "2024-04-11;2024-04-10",
                          "2024-04-10;2024-04-10", "2024-02-30;2024-03-01", "2024-4-10;2024-4-11",
                          "2024-04-10;2024-04-11 00:00", "20x4-04-10;2024-04-11"})
    EXPECT_FALSE(Parse(bad).has_value()) << bad;
}

TEST(AllDayDatesTest, ADateNamesTheInstantsOfItsMidnightsInEveryZone) {
  // Against midnight on 10 April, 12:00 that day is +12 hours and 10:00 the day before is -14, the
  // two limits; 13:00 and 09:00 lie one hour outside.
  const Date day = Date::FromParts(2024, 4, 10);
  struct Case {
    Date instant;
    bool names;
  } cases[] = {
      {Date::FromParts(2024, 4, 10, 12), true},   // twelve hours behind UTC
      {Date::FromParts(2024, 4, 10, 11), true},   // eleven behind
      {Date::FromParts(2024, 4, 9, 10), true},    // fourteen ahead
      {Date::FromParts(2024, 4, 9, 11), true},    // thirteen ahead
      {Date::FromParts(2024, 4, 10, 13), false},  // no zone's midnight of that day
      {Date::FromParts(2024, 4, 9, 9), false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(NamesInstant(day, c.instant), c.names) << os::date::FormatFixed(c.instant);
}

}  // namespace
}  // namespace tov::alldaydates
