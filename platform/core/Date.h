// The serial date: days since 30 December 1899 with the time of day as the
// fraction, so date arithmetic and the no-date value 949998 read as they
// always have. Text forms come in two kinds: the fixed English (United
// States) form for everything stored or sent, and the user's locale for
// what a person reads.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tov {

class Date {
 public:
  constexpr Date() = default;
  constexpr explicit Date(double serial) : serial_(serial) {}

  // 1 January 4501: "no date".
  static constexpr Date NoDate() { return Date(949998.0); }
  // Raises 6 for a serial outside 1 January 100 to 31 December 9999 or NaN;
  // reading the parts of such a date, formatting it or moving it raises 6 too.
  static Date FromSerial(double serial);
  // Raises 5 for a date outside years 100 to 9999 or a bad time.
  static Date FromParts(int year, int month, int day, int hour = 0, int minute = 0, int second = 0);

  constexpr double Serial() const { return serial_; }
  Date DatePart() const;
  double TimeOfDay() const;  // 0 <= t < 1

  int Year() const;
  int Month() const;
  int Day() const;
  int Hour() const;
  int Minute() const;
  int Second() const;
  int Weekday() const;  // 1 Sunday .. 7 Saturday

  Date AddDays(double days) const { return Date(serial_ + days); }
  Date AddSeconds(int64_t seconds) const;  // 6 outside the years

  friend constexpr bool operator==(Date a, Date b) { return a.serial_ == b.serial_; }
  friend constexpr auto operator<=>(Date a, Date b) { return a.serial_ <=> b.serial_; }

 private:
  double serial_ = 0.0;
};

namespace os::date {

// Wall-clock conversions. zone is an IANA name; empty means the system zone.
// A local time in a spring gap moves forward; an ambiguous one takes its
// first occurrence.
Date UtcMsToLocal(int64_t utc_ms, const std::string& zone);
int64_t LocalToUtcMs(Date local, const std::string& zone);
Date UtcMsToDate(int64_t utc_ms);  // no zone: the UTC wall clock
int64_t DateToUtcMs(Date utc);
Date LocalToUtc(Date local, const std::string& zone);
Date UtcToLocal(Date utc, const std::string& zone);

// "3/5/2024 9:05:07 AM"; the date alone at midnight, the time alone when the
// date part is 0.
std::string FormatFixed(Date d);
// Reads the fixed form, 24-hour times, yyyy-mm-dd[ hh:mm[:ss]] and two-digit
// years (00-29 are 20xx); never the locale.
std::optional<Date> ParseFixed(std::string_view text);

enum class UserForm { GeneralDate, ShortDate, LongTime, ShortTime };
// locale is an ICU locale id ("de_DE"); empty means the process default.
std::string FormatUser(Date d, UserForm form, const std::string& locale);
// Reads what FormatUser writes.
std::optional<Date> ParseUser(std::string_view text, const std::string& locale);

enum class Style { Fixed, User };
// VB format masks: d dd ddd dddd, m mm mmm mmmm (minutes after h), yy yyyy,
// h hh, n nn, s ss, AM/PM; anything else is literal.
std::string Format(Date d, std::string_view mask, Style style, const std::string& locale = {});

}  // namespace os::date
}  // namespace tov
