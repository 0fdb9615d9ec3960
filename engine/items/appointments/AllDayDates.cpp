/*
 * Writes two dates as one fixed-width text line, reads such a line back strictly, and tests
 * whether a date's midnight can be a given UTC instant.
 */
#include "engine/items/appointments/AllDayDates.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/core/Error.h"

namespace tov::alldaydates {

namespace {

std::string Day(Date d) {
  char out[16];
  std::snprintf(out, sizeof out, "%04d-%02d-%02d", d.Year(), d.Month(), d.Day());
  return out;
}

std::optional<Date> ReadDay(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return std::nullopt;
  // std::stoi would take a sign or leading spaces, so the eight other places must hold digits
  // before it runs.
  for (size_t i = 0; i < text.size(); ++i)
    if (i != 4 && i != 7 && (text[i] < '0' || text[i] > '9')) return std::nullopt;
  try {
    return Date::FromParts(std::stoi(text.substr(0, 4)), std::stoi(text.substr(5, 2)),
                           std::stoi(text.substr(8, 2)));
  } catch (const Error&) {
    // FromParts throws for digits that name no real day, such as 2024-02-30; the caller then gets
    // nothing.
    return std::nullopt;
  }
}

}  // namespace

std::string Format(Date start, Date end) { return Day(start) + ";" + Day(end); }

std::optional<std::pair<Date, Date>> Parse(const std::string& text) {
  const size_t at = text.find(';');
  if (at == std::string::npos) return std::nullopt;
  const std::optional<Date> start = ReadDay(text.substr(0, at));
  const std::optional<Date> end = ReadDay(text.substr(at + 1));
  if (!start || !end || *end <= *start) return std::nullopt;
  return std::make_pair(*start, *end);
}

bool NamesInstant(Date date, Date utc_instant) {
  // In whole seconds: the serials' fractions do not add up exactly.
  const int64_t seconds = std::llround((utc_instant.Serial() - date.Serial()) * 86400.0);
  // Midnight at UTC+14 comes 14 hours before the same clock time in UTC, and at UTC-12 it comes 12
  // hours after; both limits count.
  return seconds >= -14 * 3600 && seconds <= 12 * 3600;
}

}  // namespace tov::alldaydates
