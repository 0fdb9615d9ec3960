// An all-day event's own calendar days as a data line beside its Start and
// End. Those travel as instants, and one instant is midnight of one date in
// one zone and of the next date in another (eleven hours behind UTC and
// thirteen ahead), so only the dates themselves name the days meant. An
// older reader passes the unknown line over and reads Start and End as
// before.
#pragma once

#include <optional>
#include <string>
#include <utility>

#include "platform/core/Date.h"

namespace tov::alldaydates {

inline constexpr const char* kKey = "kxAllDayDates";

// "2024-04-10;2024-04-11": the first day and the day after the last, as the
// sender's End says it (local dates, no time).
std::string Format(Date start, Date end);
// The two dates, or nothing when the text is not two such dates in order.
std::optional<std::pair<Date, Date>> Parse(const std::string& text);

// The date sent stands for the instant received when that instant is its
// midnight in some zone (twelve hours behind UTC to fourteen ahead).
bool NamesInstant(Date date, Date utc_instant);

}  // namespace tov::alldaydates
