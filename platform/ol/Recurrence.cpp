#include "platform/ol/Recurrence.h"

#include <algorithm>
#include <cmath>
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

namespace {

int32_t RotateMask(int32_t mask, int days) {
  const int32_t week = mask & 0x7F;
  if (!week || days == 0) return mask;
  const int by = ((days % 7) + 7) % 7;
  const int32_t turned = ((week << by) | (week >> (7 - by))) & 0x7F;
  return (mask & ~0x7F) | turned;
}

// The row moved so that its first occurrence, `from` on the wall clock it
// holds, starts at `to`.
RecurrenceRow Moved(RecurrenceRow r, Date from, Date to) {
  // Whole seconds: the clocks' offsets are, and the serials' rounding is not.
  const auto seconds = [](double days) { return std::round(days * 86400.0) / 86400.0; };
  const double shift = seconds(to.Serial() - from.Serial());
  const int days = static_cast<int>(std::lround(to.DatePart().Serial() - from.DatePart().Serial()));
  const auto time_of = [&](double t) {
    const double within = seconds(t - std::floor(t));
    return Date(within >= 1.0 ? 0.0 : within);
  };
  r.start_time = time_of(r.start_time.TimeOfDay() + shift);
  r.end_time = time_of(r.end_time.TimeOfDay() + shift);
  if (days == 0) return r;
  r.pattern_start_date = r.pattern_start_date.AddDays(days);
  if (r.pattern_end_date < Date::NoDate()) r.pattern_end_date = r.pattern_end_date.AddDays(days);
  r.day_of_week_mask = RotateMask(r.day_of_week_mask, days);
  if (r.day_of_month > 0) r.day_of_month = std::clamp(r.day_of_month + days, 1, 31);
  return r;
}

Date FirstStart(const RecurrenceRow& r) {
  return Date(r.pattern_start_date.DatePart().Serial() + r.start_time.TimeOfDay());
}

bool SameClock(const RecurrenceRow& r, const std::string& zone) {
  return r.zone.empty() || r.zone == zone || r.pattern_start_date >= Date::NoDate();
}

}  // namespace

Date MoveWallClock(Date local, const std::string& from, const std::string& to) {
  if (from == to) return local;
  return os::date::UtcToLocal(os::date::LocalToUtc(local, from), to);
}

RecurrenceRow InZone(const RecurrenceRow& r, const std::string& zone) {
  if (SameClock(r, zone)) return r;
  const Date first = FirstStart(r);
  return Moved(r, first, MoveWallClock(first, r.zone, zone));
}

RecurrenceRow FromZone(const RecurrenceRow& view, const std::string& zone) {
  if (SameClock(view, zone)) return view;
  const Date first = FirstStart(view);
  return Moved(view, first, MoveWallClock(first, zone, view.zone));
}

std::vector<Date> StartsUtc(const RecurrenceRow& r, const std::string& reader_zone, int32_t limit) {
  const std::string& zone = r.zone.empty() ? reader_zone : r.zone;
  std::vector<Date> starts;
  const int32_t count = r.no_end_date ? limit : std::min(limit, r.occurrences);
  int32_t seen = 0;
  Walk(r, [&](Date day) {
    if (seen++ >= count) return false;
    starts.push_back(os::date::LocalToUtc(Date(day.Serial() + r.start_time.TimeOfDay()), zone));
    return true;
  });
  return starts;
}

}  // namespace tov::ol::recurrence
