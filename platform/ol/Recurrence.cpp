#include "platform/ol/Recurrence.h"

#include <algorithm>
#include <vector>

namespace tov::ol::recurrence {
namespace {

constexpr int kLastYear = 4500;

bool IsLeap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

int DaysIn(int year, int month) {
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  return month == 2 && IsLeap(year) ? 29 : kDays[month - 1];
}

bool InMask(int32_t mask, Date day) { return (mask >> (day.Weekday() - 1)) & 1; }

// The day-th of the month, or its last day when it has fewer.
Date DayOf(int year, int month, int day) {
  return Date::FromParts(year, month, std::clamp(day, 1, DaysIn(year, month)));
}

// The instance-th day of the month whose weekday is in mask; 5 is the last.
Date NthOf(int year, int month, int32_t instance, int32_t mask) {
  std::vector<Date> days;
  for (int d = 1; d <= DaysIn(year, month); ++d) {
    const Date day = Date::FromParts(year, month, d);
    if (InMask(mask, day)) days.push_back(day);
  }
  const size_t n = days.size();
  if (instance >= 5 || static_cast<size_t>(std::max(instance, 1)) > n) return days.back();
  return days[static_cast<size_t>(std::max(instance, 1) - 1)];
}

// Steps month by month (every `step` months) from the start's month and
// visits what pick makes of each month, skipping days before the start.
void WalkMonths(Date start, int step, const std::function<Date(int, int)>& pick,
                const std::function<bool(Date)>& visit) {
  int index = start.Year() * 12 + (start.Month() - 1);
  for (;; index += step) {
    const int year = index / 12;
    if (year > kLastYear) return;
    const Date day = pick(year, index % 12 + 1);
    if (day < start) continue;
    if (!visit(day)) return;
  }
}

}  // namespace

void Walk(const RecurrenceRow& r, const std::function<bool(Date)>& visit) {
  const Date start = r.pattern_start_date.DatePart();
  if (start.Year() > kLastYear) return;
  const Date last = Date::FromParts(kLastYear, 12, 31);
  const int interval = std::max(r.interval, 1);
  const int32_t mask =
      (r.day_of_week_mask & 0x7F) ? (r.day_of_week_mask & 0x7F) : (1 << (start.Weekday() - 1));
  const int day_of_month = r.day_of_month > 0 ? r.day_of_month : start.Day();
  const int month_of_year =
      r.month_of_year >= 1 && r.month_of_year <= 12 ? r.month_of_year : start.Month();
  // Yearly intervals may come in months (12 a year) or in years.
  const int years = interval >= 12 && interval % 12 == 0 ? interval / 12 : interval;
  switch (r.recurrence_type) {
    case 0:
      // With days of the week it is "every weekday" (or the days named).
      if (r.day_of_week_mask & 0x7F) {
        for (Date d = start; d <= last; d = d.AddDays(1))
          if (InMask(mask, d) && !visit(d)) return;
      } else {
        for (Date d = start; d <= last; d = d.AddDays(interval))
          if (!visit(d)) return;
      }
      return;
    case 1: {
      // Weeks run from Sunday; the start's week is the first.
      for (Date week = start.AddDays(-(start.Weekday() - 1)); week <= last;
           week = week.AddDays(7.0 * interval)) {
        for (int i = 0; i < 7; ++i) {
          const Date d = week.AddDays(i);
          if (d < start || !InMask(mask, d)) continue;
          if (d > last || !visit(d)) return;
        }
      }
      return;
    }
    case 2:
      WalkMonths(
          start, interval, [&](int y, int m) { return DayOf(y, m, day_of_month); }, visit);
      return;
    case 3:
      WalkMonths(
          start, interval, [&](int y, int m) { return NthOf(y, m, r.instance, mask); }, visit);
      return;
    case 5:
    case 6: {
      // The first year is the start's; its month is the pattern's.
      const Date first = Date::FromParts(start.Year(), month_of_year, 1);
      const int step = 12 * years;
      WalkMonths(
          first, step,
          [&](int y, int m) {
            const Date d =
                r.recurrence_type == 5 ? DayOf(y, m, day_of_month) : NthOf(y, m, r.instance, mask);
            return d < start ? first.AddDays(-1) : d;
          },
          visit);
      return;
    }
    default:
      return;
  }
}

Date NthDay(const RecurrenceRow& r, int32_t count) {
  Date found = Date::NoDate();
  if (count <= 0) return found;
  int32_t seen = 0;
  Walk(r, [&](Date d) {
    if (++seen < count) return true;
    found = d;
    return false;
  });
  return found;
}

int32_t CountThrough(const RecurrenceRow& r, Date end) {
  const Date through = end.DatePart();
  int32_t seen = 0;
  Walk(r, [&](Date d) {
    if (d > through) return false;
    ++seen;
    return true;
  });
  return seen;
}

void Settle(RecurrenceRow& r) {
  if (r.no_end_date) {
    r.occurrences = 0;
    r.pattern_end_date = Date::NoDate();
    r.counted = false;
    return;
  }
  if (r.pattern_start_date.DatePart() >= Date::NoDate()) return;
  if (r.counted) {
    if (r.occurrences > 0) r.pattern_end_date = NthDay(r, r.occurrences);
  } else if (r.pattern_end_date < Date::NoDate()) {
    // The end moves to the last day the series falls on, so a partner that
    // is told the count ends the series on the same date.
    r.occurrences = CountThrough(r, r.pattern_end_date);
    if (r.occurrences > 0) r.pattern_end_date = NthDay(r, r.occurrences);
  }
}

}  // namespace tov::ol::recurrence
