/*
 * Turns serial dates into calendar parts, wall-clock milliseconds and text, and back again. Parts
 * and text start from Split, which checks the range and rounds to the second; zone conversion and
 * moving by seconds start from WallMs, which rounds to the millisecond. Join and FromWallMs
 * rebuild serials. The calendar arithmetic counts days from 1970, so kUnixEpochSerial is added or
 * taken off at each crossing. Fixed text is scanned by hand, while the user's text goes through
 * ICU, which is handed the wall clock as if it were UTC. Zones, patterns, formatters and recent
 * user texts are cached per thread and need no lock.
 */
#include "platform/core/Date.h"

#include <unicode/basictz.h>
#include <unicode/dtfmtsym.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <array>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "platform/core/Error.h"

namespace tov {
namespace {

constexpr int64_t kMsPerDay = 86'400'000;
constexpr int64_t kUnixEpochSerial = 25569;  // 1 January 1970

// Days since 1 January 1970 of a proleptic Gregorian date.
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // The year is counted from March, so January and February belong to the year before and a leap
  // day falls at its very end, where it shifts no other month.
  y -= m <= 2;
  // Division rounds towards zero, so a negative year is first lowered by 399 to round down; the
  // year within the 400-year era then stays 0 to 399.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const auto yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year, from 0. Month lengths from March repeat closely enough for (153 *
  // month + 2) / 5 to give the days before each: 0 for March, 31 for April, 61 for May.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // An era has 146097 days, and 719468 days lie between 1 March of year 0 and 1 January 1970.
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

struct Civil {
  int year, month, day;
};

// Undoes DaysFromCivil by the same March-based eras. Day 0 becomes 719468, which is era 4 and day
// 135080 of it; that gives year 369 of the era and day 306 of that year, so month index 10 and day
// 1: 1 January, in calendar year 1970.
Civil CivilFromDays(int64_t z) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const auto doe = static_cast<unsigned>(z - era * 146097);
  // Takes out the leap days passed so far before dividing by 365; without this the last days of a
  // long era would be counted into a later year.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  // January and February get back the year that the March-based count took from them.
  return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// A serial date split the way the original reads it: the whole days (towards
// zero) and the time of day as the absolute fraction, rounded to the second.
struct Parts {
  int64_t serial_day;  // days since 30 December 1899
  int64_t second;      // of the day, 0..86399
};

// Serials of 1 January 100 and of the day after 31 December 9999: every
// date lies strictly between them once the time of day is added.
constexpr double kFirstSerial = -657435.0;
constexpr double kEndSerial = 2958466.0;

// Midnight of 1 January 100 is -657434, and the later hours of that day run down towards -657435,
// so the lower bound itself is excluded. NaN fails both comparisons and counts as out of range.
bool InRange(double serial) { return serial > kFirstSerial && serial < kEndSerial; }

// A date outside years 100 to 9999 (or no number at all) overflows, as the
// original's conversions did; nothing past this point sees one.
void RequireRange(double serial) {
  if (!InRange(serial)) Raise(err::kOverflow, "Date");
}

// The fraction counts forward within the day even for negative serials: -1.25 is day -1 and second
// 21600, which is 29 December 1899 at 6:00.
Parts Split(double serial) {
  RequireRange(serial);
  double whole = std::trunc(serial);
  auto seconds = static_cast<int64_t>(std::llround(std::fabs(serial - whole) * 86400.0));
  auto day = static_cast<int64_t>(whole);
  // Rounding can reach a full day: 1.999999 gives 86400 seconds, which is carried to day 2, second
  // 0. Callers can therefore rely on an hour of 0 to 23.
  if (seconds >= 86400) {
    seconds -= 86400;
    day += 1;
  }
  return {day, seconds};
}

// Reverses Split's reading. Before day 0 the time is subtracted, so day -1 with 0.25 gives -1.25;
// adding it would give -0.75, which reads as day 0 at 18:00.
double Join(int64_t serial_day, double fraction) {
  return serial_day >= 0 ? static_cast<double>(serial_day) + fraction
                         : static_cast<double>(serial_day) - fraction;
}

// Milliseconds from 1 January 1970 on the date's own clock, with no zone applied. The absolute
// fraction is added to the whole day here too; if it rounds up to a full day, the sum simply lands
// on the next midnight.
int64_t WallMs(Date d) {
  RequireRange(d.Serial());
  double whole = std::trunc(d.Serial());
  auto ms = static_cast<int64_t>(std::llround(std::fabs(d.Serial() - whole) * kMsPerDay));
  return (static_cast<int64_t>(whole) - kUnixEpochSerial) * kMsPerDay + ms;
}

// The day is rounded down, not towards zero, so the rest is never negative: -1 gives day -1 and
// 86399999 ms, the last millisecond of 31 December 1969. The range is not checked here; AddSeconds
// and ParseUser check the serial they get.
Date FromWallMs(int64_t wall_ms) {
  int64_t days = wall_ms >= 0 ? wall_ms / kMsPerDay : -((-wall_ms + kMsPerDay - 1) / kMsPerDay);
  int64_t ms = wall_ms - days * kMsPerDay;
  return Date(Join(days + kUnixEpochSerial, static_cast<double>(ms) / kMsPerDay));
}

// Reading a named zone's rules costs a lookup in the zone data, and every
// clock reading converts through one: they are kept per thread. The system
// zone is asked afresh each time.
std::shared_ptr<const icu::TimeZone> OpenZone(const std::string& zone) {
  if (zone.empty()) return std::shared_ptr<const icu::TimeZone>(icu::TimeZone::createDefault());
  thread_local std::map<std::string, std::shared_ptr<const icu::TimeZone>, std::less<>> kept;
  if (auto hit = kept.find(zone); hit != kept.end()) return hit->second;
  // Bounds the cache in the simplest way: the seventeenth name drops the sixteen kept, which are
  // read again when next asked for.
  if (kept.size() >= 16) kept.clear();
  std::shared_ptr<const icu::TimeZone> opened(
      icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zone)));
  kept.emplace(zone, opened);
  return opened;
}

constexpr std::array<const char*, 12> kMonths = {"January",   "February", "March",    "April",
                                                 "May",       "June",     "July",     "August",
                                                 "September", "October",  "November", "December"};
constexpr std::array<const char*, 7> kWeekdays = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                                  "Thursday", "Friday", "Saturday"};

}  // namespace

Date Date::FromParts(int year, int month, int day, int hour, int minute, int second) {
  if (year < 100 || year > 9999 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 ||
      hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
    Raise(err::kInvalidCall, "Date");
  int64_t days = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day));
  // A day the month does not have spills into the next one, so converting back shows it: 29
  // February 2023 comes back as 1 March, and 1 is not 29.
  if (CivilFromDays(days).day != day) Raise(err::kInvalidCall, "Date");
  double fraction = (hour * 3600.0 + minute * 60.0 + second) / 86400.0;
  return Date(Join(days + kUnixEpochSerial, fraction));
}

Date Date::DatePart() const { return Date(std::trunc(serial_)); }

// Takes the raw fraction, without Split's rounding or range check, so it can differ slightly from
// Hour, Minute and Second. For -1.25 it is 0.25.
double Date::TimeOfDay() const { return std::fabs(serial_ - std::trunc(serial_)); }

// Each of these getters rounds through Split first, so they agree with one another: half a second
// before midnight or later, all of them already report the next day at 0:00:00.
int Date::Year() const { return CivilFromDays(Split(serial_).serial_day - kUnixEpochSerial).year; }
int Date::Month() const {
  return CivilFromDays(Split(serial_).serial_day - kUnixEpochSerial).month;
}
int Date::Day() const { return CivilFromDays(Split(serial_).serial_day - kUnixEpochSerial).day; }
int Date::Hour() const { return static_cast<int>(Split(serial_).second / 3600); }
int Date::Minute() const { return static_cast<int>(Split(serial_).second / 60 % 60); }
int Date::Second() const { return static_cast<int>(Split(serial_).second % 60); }
int Date::Weekday() const {
  int64_t days = Split(serial_).serial_day - kUnixEpochSerial;  // 1 January 1970 was a Thursday
  // The remainder is negative before 1970, so 7 is added before the final modulo; 4 is Thursday
  // counted from Sunday as 0. For 30 December 1899 the count is -25569, the remainder -5 and w is
  // 6, a Saturday, returned as 7.
  int64_t w = ((days % 7) + 7 + 4) % 7;
  return static_cast<int>(w) + 1;
}

Date Date::FromSerial(double serial) {
  RequireRange(serial);
  return Date(serial);
}

Date Date::AddSeconds(int64_t seconds) const {
  // Ten thousand years hold fewer than 4e11 seconds: anything larger overflows
  // before the milliseconds are counted.
  constexpr int64_t kSpan = 400'000'000'000;
  const int64_t wall = WallMs(*this);
  // Must come before the multiplication by 1000, which could overflow for a huge count. Both signs
  // are compared without negating seconds, so the smallest int64_t is handled as well.
  if (seconds > kSpan || seconds < -kSpan) Raise(err::kOverflow, "Date");
  const Date moved = FromWallMs(wall + seconds * 1000);
  // A move within kSpan can still leave the years: one second after 31 December 9999 23:59:59 is
  // serial 2958466, which is excluded.
  RequireRange(moved.Serial());
  return moved;
}

namespace os::date {

Date UtcMsToDate(int64_t utc_ms) { return FromWallMs(utc_ms); }
int64_t DateToUtcMs(Date utc) { return WallMs(utc); }

Date UtcMsToLocal(int64_t utc_ms, const std::string& zone) {
  auto tz = OpenZone(zone);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  tz->getOffset(static_cast<UDate>(utc_ms), false, raw, dst, status);
  // If ICU reports an error the offset is taken as zero, so the UTC clock is returned unchanged.
  // LocalToUtcMs does the same.
  if (U_FAILURE(status)) raw = dst = 0;
  return FromWallMs(utc_ms + raw + dst);
}

int64_t LocalToUtcMs(Date local, const std::string& zone) {
  auto tz = OpenZone(zone);
  int64_t wall = WallMs(local);
  int32_t raw = 0, dst = 0;
  UErrorCode status = U_ZERO_ERROR;
  if (const auto* basic = dynamic_cast<const icu::BasicTimeZone*>(tz.get())) {
    // FORMER picks the offset in force before a change, for gaps and repeats alike. In New York,
    // 2:30 in the spring gap uses -5 hours and becomes 7:30 UTC, which is 3:30 on the new clock;
    // the repeated 1:30 in autumn uses -4 hours, its first occurrence.
    basic->getOffsetFromLocal(static_cast<UDate>(wall), UCAL_TZ_LOCAL_FORMER, UCAL_TZ_LOCAL_FORMER,
                              raw, dst, status);
  } else {
    // Zones without that interface still get an offset for local time, but ICU then settles gaps
    // and repeats by its own rule.
    tz->getOffset(static_cast<UDate>(wall), true, raw, dst, status);
  }
  if (U_FAILURE(status)) raw = dst = 0;
  return wall - raw - dst;
}

Date LocalToUtc(Date local, const std::string& zone) {
  return UtcMsToDate(LocalToUtcMs(local, zone));
}
Date UtcToLocal(Date utc, const std::string& zone) { return UtcMsToLocal(WallMs(utc), zone); }

std::string FormatFixed(Date d) {
  Parts p = Split(d.Serial());
  char date[32] = "";
  char time[32] = "";
  Civil c = CivilFromDays(p.serial_day - kUnixEpochSerial);
  // Four-digit years, so that years before 1000 read back as written.
  std::snprintf(date, sizeof date, "%d/%d/%04d", c.month, c.day, c.year);
  int h = static_cast<int>(p.second / 3600);
  // Hours 0 and 12 are both shown as 12, told apart by AM and PM; 13 is shown as 1 PM.
  std::snprintf(time, sizeof time, "%d:%02d:%02d %s", h % 12 == 0 ? 12 : h % 12,
                static_cast<int>(p.second / 60 % 60), static_cast<int>(p.second % 60),
                h < 12 ? "AM" : "PM");
  // Day 0 is tested before midnight, so serial 0 gives "12:00:00 AM" and not an empty time or 30
  // December 1899. ParseFixed reads such text back to day 0.
  if (p.serial_day == 0) return time;
  if (p.second == 0) return date;
  return std::string(date) + " " + time;
}

namespace {

// A cursor over text owned by the caller, which must outlive it. Eat and Number move only past
// what they accept, so after a failed attempt the caller can try another form at the same place.
class Scanner {
 public:
  explicit Scanner(std::string_view s) : s_(s) {}
  bool AtEnd() const { return i_ == s_.size(); }
  size_t Pos() const { return i_; }
  bool Peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
  bool Eat(char c) {
    if (!Peek(c)) return false;
    ++i_;
    return true;
  }
  // Up to max digits; the count read goes to digits.
  std::optional<int> Number(int max, int* digits = nullptr) {
    int n = 0, count = 0;
    while (i_ < s_.size() && count < max && std::isdigit(static_cast<unsigned char>(s_[i_]))) {
      n = n * 10 + (s_[i_++] - '0');
      ++count;
    }
    if (digits) *digits = count;
    if (count == 0) return std::nullopt;
    return n;
  }

 private:
  std::string_view s_;
  size_t i_ = 0;
};

// h:mm[:ss] with an optional AM/PM; the seconds of the day.
std::optional<int> ParseTime(Scanner& sc) {
  auto h = sc.Number(2);
  if (!h || !sc.Eat(':')) return std::nullopt;
  int digits = 0;
  auto m = sc.Number(2, &digits);
  if (!m || digits != 2) return std::nullopt;
  int s = 0;
  if (sc.Eat(':')) {
    auto sec = sc.Number(2, &digits);
    if (!sec || digits != 2) return std::nullopt;
    s = *sec;
  }
  int hour = *h;
  if (hour > 23 || *m > 59 || s > 59) return std::nullopt;
  return hour * 3600 + *m * 60 + s;
}

std::optional<int> ParseClock(std::string_view text) {
  // Splits off a trailing AM or PM, then reads h:mm[:ss].
  std::string_view body = text;
  int meridiem = 0;  // 0 none, 1 AM, 2 PM
  if (body.size() >= 2) {
    std::string tail;
    for (char c : body.substr(body.size() - 2))
      tail.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(c))));
    if (tail == "AM" || tail == "PM") {
      meridiem = tail == "AM" ? 1 : 2;
      body = body.substr(0, body.size() - 2);
      while (!body.empty() && body.back() == ' ') body.remove_suffix(1);
    }
  }
  Scanner sc(body);
  auto secs = ParseTime(sc);
  if (!secs || !sc.AtEnd()) return std::nullopt;
  if (meridiem != 0) {
    int hour = *secs / 3600;
    // With AM or PM the hour must be on a 12-hour clock, so "13:00 PM" and "0:30 AM" are refused.
    if (hour < 1 || hour > 12) return std::nullopt;
    int rest = *secs % 3600;
    // 12 becomes 0 before the PM hours are added: 12:30 AM is 0:30, and 12:30 PM is 12:30.
    hour %= 12;
    if (meridiem == 2) hour += 12;
    return hour * 3600 + rest;
  }
  return secs;
}

int FullYear(int y, int digits) {
  // The digits written decide, not the value: "24" is 2024, but "0024" stays 24 and MakeDate
  // refuses it. With two digits, 29 is 2029 and 30 is 1930.
  if (digits <= 2) return y < 30 ? 2000 + y : 1900 + y;
  return y;
}

// Applies FromParts' date rules, including the conversion back that catches 30 February, but
// answers with nullopt because bad text is an ordinary outcome for a parser.
std::optional<Date> MakeDate(int y, int m, int d, int seconds) {
  if (y < 100 || y > 9999 || m < 1 || m > 12 || d < 1 || d > 31) return std::nullopt;
  int64_t days = DaysFromCivil(y, static_cast<unsigned>(m), static_cast<unsigned>(d));
  if (CivilFromDays(days).day != d) return std::nullopt;
  return Date(Join(days + kUnixEpochSerial, seconds / 86400.0));
}

}  // namespace

std::optional<Date> ParseFixed(std::string_view text) {
  while (!text.empty() && text.front() == ' ') text.remove_prefix(1);
  while (!text.empty() && text.back() == ' ') text.remove_suffix(1);
  if (text.empty()) return std::nullopt;

  // Date part, if any, then an optional time.
  Scanner sc(text);
  int d1 = 0;
  auto first = sc.Number(4, &d1);
  if (!first) return std::nullopt;
  std::optional<Date> date;
  // The length of the first number and the sign after it choose the form: four digits and '-'
  // start year-month-day, one or two and '/' start month/day/year. Anything else leaves date
  // empty.
  if (d1 == 4 && sc.Eat('-')) {
    int dm = 0, dd = 0;
    auto m = sc.Number(2, &dm);
    if (!m || !sc.Eat('-')) return std::nullopt;
    auto d = sc.Number(2, &dd);
    if (!d) return std::nullopt;
    date = MakeDate(*first, *m, *d, 0);
    if (!date) return std::nullopt;
  } else if (d1 <= 2 && sc.Eat('/')) {
    auto d = sc.Number(2);
    if (!d || !sc.Eat('/')) return std::nullopt;
    int dy = 0;
    auto y = sc.Number(4, &dy);
    // A three-digit year is refused, since it could be a four-digit one cut short; FormatFixed
    // pads early years to four, as in "3/5/0224".
    if (!y || dy == 3) return std::nullopt;
    date = MakeDate(FullYear(*y, dy), *first, *d, 0);
    if (!date) return std::nullopt;
  }
  if (!date) {
    // Starts again from the whole text, because the scanner has already taken the hour: in "14:30"
    // the first number was 14. The result has date part 0.
    auto secs = ParseClock(text);
    if (!secs) return std::nullopt;
    return Date(*secs / 86400.0);
  }
  // Find where the date ended: re-scan for the first blank or 'T'.
  if (sc.AtEnd()) return date;
  if (!sc.Peek(' ') && !sc.Peek('T')) return std::nullopt;
  std::string_view tail = text.substr(sc.Pos() + 1);
  while (!tail.empty() && tail.front() == ' ') tail.remove_prefix(1);
  auto secs = ParseClock(tail);
  if (!secs) return std::nullopt;
  Parts p = Split(date->Serial());
  // The time goes through Join and is not simply added to the serial: 29 December 1899 at 6:00
  // must be -1.25, not -0.75.
  return Date(Join(p.serial_day, *secs / 86400.0));
}

namespace {

std::string ToUtf8(const icu::UnicodeString& u) {
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Narrow and no-break spaces become plain blanks so log lines and dialogs
// hold ordinary text.
icu::UnicodeString PlainSpaces(icu::UnicodeString s) {
  s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x202F)), " ");
  s.findAndReplace(icu::UnicodeString(static_cast<UChar>(0x00A0)), " ");
  return s;
}

icu::Locale LocaleOf(const std::string& locale) {
  return locale.empty() ? icu::Locale::getDefault() : icu::Locale(locale.c_str());
}

// Building a pattern or a formatter reads the locale's data, and every log
// line formats a date: both are kept per thread, by locale and pattern.
template <typename Key, typename Value>
Value& Kept(std::map<Key, Value>& cache, const Key& key, const std::function<Value()>& make) {
  if (auto hit = cache.find(key); hit != cache.end()) return hit->second;
  if (cache.size() >= 64) cache.clear();
  return cache.emplace(key, make()).first->second;
}

icu::UnicodeString ShortDatePatternOf(const icu::Locale& loc);

// The user's short date with a four-digit year, as Windows writes it.
icu::UnicodeString ShortDatePattern(const icu::Locale& loc) {
  thread_local std::map<std::string, icu::UnicodeString> kept;
  return Kept<std::string, icu::UnicodeString>(kept, loc.getName(),
                                               [&] { return ShortDatePatternOf(loc); });
}

icu::UnicodeString ShortDatePatternOf(const icu::Locale& loc) {
  std::unique_ptr<icu::DateFormat> f(
      icu::DateFormat::createDateInstance(icu::DateFormat::kShort, loc));
  icu::UnicodeString pattern;
  if (auto* s = dynamic_cast<icu::SimpleDateFormat*>(f.get())) s->toPattern(pattern);
  // A pattern that already has four letters is left alone, since replacing "yy" in it would double
  // them. Otherwise "M/d/yy" becomes "M/d/yyyy", and a lone "y" is widened too, so early years are
  // padded.
  if (pattern.indexOf(icu::UnicodeString("yyyy")) < 0) {
    if (pattern.indexOf(icu::UnicodeString("yy")) >= 0)
      pattern.findAndReplace("yy", "yyyy");
    else if (pattern.indexOf(static_cast<UChar>('y')) >= 0)
      pattern.findAndReplace("y", "yyyy");
  }
  return PlainSpaces(pattern);
}

icu::UnicodeString TimePattern(const icu::Locale& loc, icu::DateFormat::EStyle style) {
  thread_local std::map<std::pair<std::string, int>, icu::UnicodeString> kept;
  return Kept<std::pair<std::string, int>, icu::UnicodeString>(
      kept, {loc.getName(), static_cast<int>(style)}, [&] {
        std::unique_ptr<icu::DateFormat> f(icu::DateFormat::createTimeInstance(style, loc));
        icu::UnicodeString pattern;
        if (auto* s = dynamic_cast<icu::SimpleDateFormat*>(f.get())) s->toPattern(pattern);
        return PlainSpaces(pattern);
      });
}

std::unique_ptr<icu::SimpleDateFormat> Formatter(const icu::UnicodeString& pattern,
                                                 const icu::Locale& loc) {
  UErrorCode status = U_ZERO_ERROR;
  auto f = std::make_unique<icu::SimpleDateFormat>(pattern, loc, status);
  if (U_FAILURE(status)) Raise(err::kInvalidCall, "Date", "date format unavailable");
  // Gregorian all the way back, as the serial dates count, with no switch to
  // the Julian calendar in 1582.
  auto calendar = std::make_unique<icu::GregorianCalendar>(loc, status);
  if (U_SUCCESS(status)) calendar->setGregorianChange(U_DATE_MIN, status);
  if (U_FAILURE(status)) Raise(err::kInvalidCall, "Date", "date format unavailable");
  // The calendar goes in before the zone and the leniency, which are set on the calendar in place
  // and would be lost with the old one. The formatter owns it from here on.
  f->adoptCalendar(calendar.release());
  // Dates arrive as wall-clock milliseconds, so any zone other than UTC would shift them a second
  // time.
  f->adoptTimeZone(icu::TimeZone::createTimeZone("UTC"));
  // Parsing must refuse a day such as 30 February, where a lenient calendar would roll it into
  // March.
  f->setLenient(false);
  return f;
}

std::string FormatWith(const icu::UnicodeString& pattern, const icu::Locale& loc, Date d) {
  using Key = std::pair<std::string, std::string>;
  thread_local std::map<Key, std::unique_ptr<icu::SimpleDateFormat>> kept;
  const std::unique_ptr<icu::SimpleDateFormat>& f =
      Kept<Key, std::unique_ptr<icu::SimpleDateFormat>>(kept, {loc.getName(), ToUtf8(pattern)},
                                                        [&] { return Formatter(pattern, loc); });
  icu::UnicodeString out;
  f->format(static_cast<UDate>(WallMs(d)), out);
  // The patterns are already plain, but the locale's own texts, such as its AM and PM marks, can
  // bring special spaces in again.
  return ToUtf8(PlainSpaces(out));
}

std::string FormatUserUncached(Parts p, UserForm form, const icu::Locale& loc) {
  // ICU cuts off part of a second where Split rounds it: 9:05:07.7 would show as 07 here and as 08
  // in FormatFixed. Formatting the rounded date keeps the two alike.
  Date rounded(Join(p.serial_day, p.second / 86400.0));
  switch (form) {
    case UserForm::ShortDate:
      return FormatWith(ShortDatePattern(loc), loc, rounded);
    case UserForm::LongTime:
      return FormatWith(TimePattern(loc, icu::DateFormat::kMedium), loc, rounded);
    case UserForm::ShortTime:
      return FormatWith(TimePattern(loc, icu::DateFormat::kShort), loc, rounded);
    case UserForm::GeneralDate:
      break;
  }
  // The same order as in FormatFixed: day 0 shows the time alone, even at midnight, and only then
  // does midnight drop the time.
  if (p.serial_day == 0)
    return FormatWith(TimePattern(loc, icu::DateFormat::kMedium), loc, rounded);
  if (p.second == 0) return FormatWith(ShortDatePattern(loc), loc, rounded);
  icu::UnicodeString both = ShortDatePattern(loc);
  both += " ";
  both += TimePattern(loc, icu::DateFormat::kMedium);
  return FormatWith(both, loc, rounded);
}

}  // namespace

std::string FormatUser(Date d, UserForm form, const std::string& locale) {
  // Comes before the cache is searched, so an out-of-range date raises first, and instants that
  // round to the same second share an entry.
  Parts p = Split(d.Serial());
  // Every log line formats the clock's second: the last few are kept, by
  // the locale as named (the default one by its own name).
  struct Shown {
    UserForm form;
    std::string locale;
    Parts p;
    std::string text;
  };
  thread_local std::array<std::optional<Shown>, 4> shown;
  thread_local size_t next_shown = 0;
  // An empty locale is looked up under the default's current name, so a change of the default
  // cannot bring back text made for the old one.
  const char* const name = locale.empty() ? icu::Locale::getDefault().getName() : locale.c_str();
  for (const auto& s : shown)
    if (s && s->form == form && s->p.serial_day == p.serial_day && s->p.second == p.second &&
        s->locale == name)
      return s->text;
  std::string text = FormatUserUncached(p, form, LocaleOf(locale));
  shown[next_shown] = Shown{form, name, p, text};
  // The slots are filled in turn and the oldest text is replaced, whether or not it was used
  // since.
  next_shown = (next_shown + 1) % shown.size();
  return text;
}

std::optional<Date> ParseUser(std::string_view text, const std::string& locale) {
  icu::Locale loc = LocaleOf(locale);
  icu::UnicodeString input = PlainSpaces(icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size()))));
  input.trim();
  icu::UnicodeString both = ShortDatePattern(loc);
  both += " ";
  both += TimePattern(loc, icu::DateFormat::kMedium);
  const icu::UnicodeString patterns[] = {both, ShortDatePattern(loc),
                                         TimePattern(loc, icu::DateFormat::kMedium)};
  // Tries date with time, date alone, then time alone. A pattern counts only if it uses up the
  // whole input, so a date followed by a time is never accepted as the date with the rest dropped.
  for (size_t i = 0; i < 3; ++i) {
    auto f = Formatter(patterns[i], loc);
    icu::ParsePosition pos(0);
    UDate ms = f->parse(input, pos);
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != input.length()) continue;
    // Checked before the cast, because converting a double that int64_t cannot hold is undefined.
    if (!std::isfinite(ms) || std::fabs(ms) > 1e15) continue;  // far outside the years
    auto wall = static_cast<int64_t>(ms);
    if (i == 2) wall -= DaysFromCivil(1970, 1, 1) * kMsPerDay;  // time alone: date part 0
    Date d = FromWallMs(wall);
    // ICU fills the missing date with 1 January 1970; keeping the time of day alone gives the day
    // 0 that FormatUser shows as a time.
    if (i == 2) d = Date(d.TimeOfDay());
    if (!InRange(d.Serial())) continue;
    return d;
  }
  return std::nullopt;
}

std::string Format(Date d, std::string_view mask, Style style, const std::string& locale) {
  Parts p = Split(d.Serial());
  Civil c = CivilFromDays(p.serial_day - kUnixEpochSerial);
  int hour = static_cast<int>(p.second / 3600);
  int minute = static_cast<int>(p.second / 60 % 60);
  int second = static_cast<int>(p.second % 60);
  // Uses the rounded day, so a date that rounds up to midnight names the same day as the number
  // printed beside it.
  int weekday = Date(static_cast<double>(p.serial_day)).Weekday();

  std::unique_ptr<icu::DateFormatSymbols> symbols;
  if (style == Style::User) {
    UErrorCode status = U_ZERO_ERROR;
    symbols = std::make_unique<icu::DateFormatSymbols>(LocaleOf(locale), status);
    // Without symbols the name helpers below fall back to the English tables, as they do for the
    // fixed style.
    if (U_FAILURE(status)) symbols.reset();
  }
  auto month_name = [&](bool abbreviated) -> std::string {
    if (symbols) {
      int32_t n = 0;
      const icu::UnicodeString* names =
          abbreviated ? symbols->getShortMonths(n) : symbols->getMonths(n);
      if (c.month - 1 < n) {
        std::string s = ToUtf8(names[c.month - 1]);
        // Some locales abbreviate months with a final dot; it is removed so that a mask like
        // "mmmdd" runs straight on into the day.
        if (!s.empty() && s.back() == '.') s.pop_back();
        return s;
      }
    }
    std::string s = kMonths[static_cast<size_t>(c.month - 1)];
    return abbreviated ? s.substr(0, 3) : s;
  };
  auto day_name = [&](bool abbreviated) -> std::string {
    if (symbols) {
      int32_t n = 0;
      const icu::UnicodeString* names =
          abbreviated ? symbols->getShortWeekdays(n) : symbols->getWeekdays(n);
      // ICU's weekday names are indexed from 1 for Sunday, with slot 0 unused, so the weekday fits
      // directly; the English table below starts at 0.
      if (weekday < n) return ToUtf8(names[weekday]);
    }
    std::string s = kWeekdays[static_cast<size_t>(weekday - 1)];
    return abbreviated ? s.substr(0, 3) : s;
  };
  auto two = [](int v) {
    char b[8];
    std::snprintf(b, sizeof b, "%02d", v);
    return std::string(b);
  };

  bool has_meridiem = false;
  // The whole mask is searched beforehand because an hour stands before its AM/PM and has to know
  // about it. The bound is written with additions so that a short or empty mask cannot wrap below
  // zero; a piece shorter than five never matches.
  for (size_t i = 0; i + 4 < mask.size() + 1; ++i) {
    std::string w(mask.substr(i, 5));
    for (auto& ch : w) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    if (w == "AM/PM") has_meridiem = true;
  }

  std::string out;
  bool after_hour = false;
  for (size_t i = 0; i < mask.size();) {
    char ch = static_cast<char>(std::tolower(static_cast<unsigned char>(mask[i])));
    size_t run = 1;
    while (i + run < mask.size() && std::tolower(static_cast<unsigned char>(mask[i + run])) == ch)
      ++run;
    std::string upper5(mask.substr(i, 5));
    for (auto& x : upper5) x = static_cast<char>(std::toupper(static_cast<unsigned char>(x)));
    // Tested before the single letters, or the M's in it would be read as months. It is always
    // written in capital English letters, in the user style too.
    if (upper5 == "AM/PM") {
      out += hour < 12 ? "AM" : "PM";
      i += 5;
      continue;
    }
    switch (ch) {
      case 'd':
        if (run == 1)
          out += std::to_string(c.day);
        else if (run == 2)
          out += two(c.day);
        else
          out += day_name(run == 3);
        after_hour = false;
        break;
      case 'm':
        // In "yyyy-mm-dd hh:mm" the first mm is the month and the second the minutes, because an
        // hour came just before it. Three or more letters always mean a month name.
        if (after_hour && run <= 2) {
          out += run == 1 ? std::to_string(minute) : two(minute);
        } else if (run == 1) {
          out += std::to_string(c.month);
        } else if (run == 2) {
          out += two(c.month);
        } else {
          out += month_name(run == 3);
        }
        after_hour = false;
        break;
      case 'y':
        // One or two letters give the last two digits, so 2005 is "05"; longer runs give the year
        // without padding, so 224 stays "224".
        out += run <= 2 ? two(c.year % 100) : std::to_string(c.year);
        after_hour = false;
        break;
      case 'h': {
        int h = has_meridiem ? (hour % 12 == 0 ? 12 : hour % 12) : hour;
        out += run == 1 ? std::to_string(h) : two(h);
        after_hour = true;
        break;
      }
      case 'n':
        out += run == 1 ? std::to_string(minute) : two(minute);
        after_hour = false;
        break;
      case 's':
        out += run == 1 ? std::to_string(second) : two(second);
        after_hour = false;
        break;
      default:
        // Literal text leaves after_hour as it is, so the colon in "hh:mm" does not break the link
        // between hour and minutes. Letters that are codes cannot be written literally, as the
        // mask has no escape.
        out.append(mask.substr(i, run));
        i += run;
        continue;
    }
    i += run;
  }
  return out;
}

}  // namespace os::date
}  // namespace tov
