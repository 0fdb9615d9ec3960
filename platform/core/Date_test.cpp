/*
 * Checks the date code against known values and by round trips: a date is written as text or
 * converted to UTC, read back and compared. Where the serial can carry part of a second, the
 * comparison goes through FormatFixed, which rounds; exact equality is kept for dates built from
 * whole seconds. The user forms are given explicit locales and the zone checks explicit zones, so
 * the machine's own settings do not decide the results.
 */
#include "platform/core/Date.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

#include "platform/core/Error.h"

namespace tov {
namespace {

using os::date::Format;
using os::date::FormatFixed;
using os::date::FormatUser;
using os::date::ParseFixed;
using os::date::ParseUser;
using os::date::Style;
using os::date::UserForm;

TEST(DateTest, SerialAndParts) {
  Date d = Date::FromParts(2024, 3, 5, 9, 5, 7);
  EXPECT_EQ(d.Year(), 2024);
  EXPECT_EQ(d.Month(), 3);
  EXPECT_EQ(d.Day(), 5);
  EXPECT_EQ(d.Hour(), 9);
  EXPECT_EQ(d.Minute(), 5);
  EXPECT_EQ(d.Second(), 7);
  EXPECT_EQ(d.Weekday(), 3);  // a Tuesday
  EXPECT_EQ(Date::FromParts(1899, 12, 30).Serial(), 0.0);
  EXPECT_EQ(Date::FromParts(4501, 1, 1), Date::NoDate());
  // Pins the sign rule for days before 30 December 1899: day -1 with a quarter of a day is -1.25,
  // and the two lines after it read that serial back as the 29th at 6:00.
  EXPECT_EQ(Date::FromParts(1899, 12, 29, 6).Serial(), -1.25);
  EXPECT_EQ(Date(-1.25).Day(), 29);
  EXPECT_EQ(Date(-1.25).Hour(), 6);
  EXPECT_THROW(Date::FromParts(2023, 2, 29), Error);
}

TEST(DateTest, FixedForm) {
  struct Case {
    Date date;
    const char* text;
  } cases[] = {
      {Date::FromParts(2024, 3, 5, 9, 5, 7), "3/5/2024 9:05:07 AM"},
      {Date::FromParts(2024, 12, 15, 23, 59, 59), "12/15/2024 11:59:59 PM"},
      {Date::FromParts(2024, 3, 5), "3/5/2024"},
      {Date(0.5), "12:00:00 PM"},
      {Date(0.0), "12:00:00 AM"},
      {Date::NoDate(), "1/1/4501"},
      {Date(Date::FromParts(2024, 1, 1, 10, 0, 0).Serial() + 0.4 / 86400), "1/1/2024 10:00:00 AM"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.date), c.text);
    auto back = ParseFixed(c.text);
    ASSERT_TRUE(back) << c.text;
    // Compares text and not serials, because the last case carries 0.4 of a second that the text
    // rounds away.
    EXPECT_EQ(FormatFixed(*back), c.text);
  }
}

// The accepted texts all name one moment in different spellings: without seconds, on a 24-hour
// clock, year first, with 'T', in small letters or padded with blanks.
TEST(DateTest, ParseFixedAcceptsItsVariantsAndNothingElse) {
  const Date expected = Date::FromParts(2024, 3, 5, 9, 5, 0);
  for (const char* text : {"3/5/2024 9:05 AM", "3/5/2024 09:05", "2024-03-05 09:05",
                           "2024-03-05T09:05:00", "3/5/24 9:05:00 am", " 3/5/2024 9:05:00 AM "}) {
    auto d = ParseFixed(text);
    ASSERT_TRUE(d) << text;
    EXPECT_EQ(FormatFixed(*d), FormatFixed(expected)) << text;
  }
  // The two sides of the two-digit year split: 30 falls in the 1900s, 29 in the 2000s.
  EXPECT_EQ(ParseFixed("1/1/30")->Year(), 1930);
  EXPECT_EQ(ParseFixed("1/1/29")->Year(), 2029);
  EXPECT_EQ(ParseFixed("14:30")->Serial(), 14.5 / 24);
  // Each text fails at a different point. "2/30/2024" has the right shape but no such day,
  // "5.3.2024" has no known separator and is then no clock time either, "3/5/2024x" has something
  // other than a blank or 'T' after the date, and "13:00 PM" has an hour above 12.
  for (const char* bad : {"", "abc", "2/30/2024", "13/1/2024", "3/5/2024 25:00", "5.3.2024",
                          "3/5/2024x", "1/1/202", "13:00 PM"})
    EXPECT_FALSE(ParseFixed(bad)) << bad;
}

// Dates keep years 100 to 9999; a serial outside them overflows wherever it
// is read, written or moved, and never reaches undefined arithmetic.
TEST(DateTest, RangeIsYears100To9999) {
  // Gives the number of the error raised, or 0 if nothing was raised, so a missing error shows up
  // as 0 against 6.
  auto number = [](auto f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  };
  // Includes both bounds themselves, which are excluded, and NaN and infinity, which have no day
  // at all. Every public route tried below must refuse them before converting to an integer.
  for (const double serial : {5e30, -5e30, -657435.0, 2958466.0, std::nan(""), double{INFINITY}}) {
    const Date d(serial);
    EXPECT_EQ(number([&] { Date::FromSerial(serial); }), 6) << serial;
    EXPECT_EQ(number([&] { d.Year(); }), 6) << serial;
    EXPECT_EQ(number([&] { FormatFixed(d); }), 6) << serial;
    EXPECT_EQ(number([&] { FormatUser(d, UserForm::GeneralDate, "en_US"); }), 6) << serial;
    EXPECT_EQ(number([&] { Format(d, "yyyy", Style::Fixed); }), 6) << serial;
    EXPECT_EQ(number([&] { os::date::LocalToUtc(d, "UTC"); }), 6) << serial;
  }
  const Date last = Date::FromParts(9999, 12, 31, 23, 59, 59);
  const Date first = Date::FromParts(100, 1, 1);
  EXPECT_EQ(number([&] { last.AddSeconds(1); }), 6);
  EXPECT_EQ(number([&] { first.AddSeconds(-1); }), 6);
  // Multiplied by 1000 these two counts would overflow, so they test that AddSeconds checks the
  // size first.
  EXPECT_EQ(number([&] { first.AddSeconds(INT64_MAX); }), 6);
  EXPECT_EQ(number([&] { first.AddSeconds(INT64_MIN); }), 6);
  EXPECT_EQ(first.AddSeconds(86400), Date::FromParts(100, 1, 2));
  EXPECT_EQ(Date::FromSerial(last.Serial()), last);
  // Text beyond the years is simply not a date for the parser, so it gives no value where a serial
  // would raise.
  EXPECT_FALSE(ParseUser("1/1/10000", "en_US"));
}

// Every date the fixed form writes, it reads back; the user forms count
// Gregorian years before 1582 too, so they agree with the fixed form.
TEST(DateTest, EarlyYearsRoundTrip) {
  struct Case {
    Date date;
    const char* fixed;
    const char* user;  // en_US short date
  } cases[] = {
      {Date::FromParts(224, 3, 5), "3/5/0224", "3/5/0224"},
      {Date::FromParts(100, 1, 1), "1/1/0100", "1/1/0100"},
      {Date::FromParts(999, 12, 31, 13, 0, 0), "12/31/0999 1:00:00 PM", "12/31/0999"},
      {Date::FromParts(1582, 10, 10), "10/10/1582", "10/10/1582"},  // in the Julian gap
      {Date::FromParts(1500, 3, 1), "3/1/1500", "3/1/1500"},  // after a day only Julian years have
      {Date::FromParts(9999, 12, 31, 23, 59, 59), "12/31/9999 11:59:59 PM", "12/31/9999"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(FormatFixed(c.date), c.fixed);
    auto back = ParseFixed(c.fixed);
    ASSERT_TRUE(back) << c.fixed;
    // Exact equality holds because both sides divide whole seconds by a day and join them to the
    // same day. ParseUser divides milliseconds, but 46800000 / 86400000 is the same quotient as
    // 46800 / 86400 and so the same double.
    EXPECT_EQ(*back, c.date) << c.fixed;
    EXPECT_EQ(FormatUser(c.date, UserForm::ShortDate, "en_US"), c.user);
    // The two locales order day and month differently, so a mix-up between writing and reading
    // would show.
    for (const char* loc : {"en_US", "de_DE"}) {
      const std::string text = FormatUser(c.date, UserForm::GeneralDate, loc);
      auto user = ParseUser(text, loc);
      ASSERT_TRUE(user) << loc << " " << text;
      EXPECT_EQ(*user, c.date) << loc << " " << text;
    }
  }
}

TEST(DateTest, ZonesMoveGapsForwardAndTakeTheFirstOfTwo) {
  const std::string ny = "America/New_York";
  auto utc = [&](Date local) { return FormatFixed(os::date::LocalToUtc(local, ny)); };
  // Summer time is four hours behind UTC, so noon becomes 4 PM; this is the plain case beside the
  // two at the clock changes.
  EXPECT_EQ(utc(Date::FromParts(2024, 7, 1, 12)), "7/1/2024 4:00:00 PM");
  EXPECT_EQ(utc(Date::FromParts(2024, 3, 10, 2, 30)), "3/10/2024 7:30:00 AM");  // in the gap
  EXPECT_EQ(utc(Date::FromParts(2024, 11, 3, 1, 30)), "11/3/2024 5:30:00 AM");  // first 1:30
  Date local = Date::FromParts(2024, 1, 15, 8, 0);
  // 8:00 in winter becomes 13:00 UTC and comes back as 8:00, with an equal serial.
  EXPECT_EQ(os::date::UtcToLocal(os::date::LocalToUtc(local, ny), ny), local);
  EXPECT_EQ(FormatFixed(os::date::UtcMsToLocal(0, "Europe/Berlin")), "1/1/1970 1:00:00 AM");
}

TEST(DateTest, UserFormsFollowTheLocale) {
  Date d = Date::FromParts(2024, 3, 5, 9, 5, 7);
  EXPECT_EQ(FormatUser(d, UserForm::GeneralDate, "en_US"), "3/5/2024 9:05:07 AM");
  EXPECT_EQ(FormatUser(d, UserForm::GeneralDate, "de_DE"), "05.03.2024 09:05:07");
  EXPECT_EQ(FormatUser(d.DatePart(), UserForm::GeneralDate, "de_DE"), "05.03.2024");
  for (const char* loc : {"en_US", "de_DE", "fr_FR", "nl_NL"}) {
    // The three shapes match the three patterns ParseUser tries: date with time, date alone and
    // time alone.
    for (Date x : {d, d.DatePart(), Date(d.TimeOfDay())}) {
      std::string text = FormatUser(x, UserForm::GeneralDate, loc);
      auto back = ParseUser(text, loc);
      ASSERT_TRUE(back) << loc << " " << text;
      // Compared as text, since taking the time of day from a large serial leaves tiny rounding
      // differences.
      EXPECT_EQ(FormatFixed(*back), FormatFixed(x)) << loc << " " << text;
    }
  }
  EXPECT_FALSE(ParseUser("not a date", "en_US"));
}

// The same second asked again in between other forms, locales and seconds:
// each answer is still its own.
TEST(DateTest, UserFormsOfNeighbouringAsksStayApart) {
  const Date d = Date::FromParts(2024, 3, 5, 9, 5, 7);
  const Date next = Date::FromParts(2024, 3, 5, 9, 5, 8);
  const Date day_after = Date::FromParts(2024, 3, 6, 9, 5, 7);
  const Date within = Date::FromSerial(d.Serial() + 0.3 / 86400);  // rounds to d's second
  struct Ask {
    Date date;
    UserForm form;
    const char* locale;
    const char* text;
  };
  // Six different combinations of form, locale and second compete for the four texts FormatUser
  // keeps, so some are replaced and made again. Neighbours differ in a single part of the key, and
  // the one with 0.3 of a second added must share the answer of the plain date.
  const Ask asks[] = {
      {d, UserForm::GeneralDate, "en_US", "3/5/2024 9:05:07 AM"},
      {d, UserForm::GeneralDate, "de_DE", "05.03.2024 09:05:07"},
      {d, UserForm::LongTime, "en_US", "9:05:07 AM"},
      {next, UserForm::GeneralDate, "en_US", "3/5/2024 9:05:08 AM"},
      {day_after, UserForm::GeneralDate, "en_US", "3/6/2024 9:05:07 AM"},
      {within, UserForm::GeneralDate, "en_US", "3/5/2024 9:05:07 AM"},
      {d, UserForm::ShortDate, "en_US", "3/5/2024"},
      {d, UserForm::GeneralDate, "de_DE", "05.03.2024 09:05:07"},
      {d, UserForm::GeneralDate, "en_US", "3/5/2024 9:05:07 AM"},
  };
  // The second round starts with the texts of the first still kept, so answers are also checked
  // when the cache is already full.
  for (int round = 0; round < 2; ++round)
    for (const Ask& a : asks)
      EXPECT_EQ(FormatUser(a.date, a.form, a.locale), a.text) << a.locale << " " << a.text;
}

TEST(DateTest, Masks) {
  Date d = Date::FromParts(2024, 12, 15, 10, 30, 0);
  EXPECT_EQ(Format(d, "mmmdd", Style::Fixed), "Dec15");
  // Capitals count like small letters, so "Hh" is one run of two; "Nn" gives minutes without
  // needing an hour before it.
  EXPECT_EQ(Format(d, "HhNnSs", Style::Fixed), "103000");
  // The same "mm" is the month after the year and the minutes after the hour.
  EXPECT_EQ(Format(d, "yyyy-mm-dd hh:mm:ss", Style::Fixed), "2024-12-15 10:30:00");
  EXPECT_EQ(Format(d, "dddd d mmmm yy", Style::Fixed), "Sunday 15 December 24");
  EXPECT_EQ(Format(d, "h:nn AM/PM", Style::Fixed), "10:30 AM");
  // The user style takes the month name from the locale, and the name goes beyond ASCII, so the
  // conversion to UTF-8 is covered too.
  EXPECT_EQ(Format(Date::FromParts(2024, 3, 1), "mmmdd", Style::User, "de_DE"), "März01");
}

}  // namespace
}  // namespace tov
