// The dates a recurrence pattern falls on, and the end of a series computed
// from its count or its end date, as the host computes them whenever a
// pattern is set.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/ol/ItemParts.h"

namespace tov::ol::recurrence {

// Calls visit with each occurrence's day (midnight) from the pattern start
// on, in order, until visit returns false or the days pass the year 4500.
// A day a month lacks (31, or 29 February) falls on that month's last day.
void Walk(const RecurrenceRow& r, const std::function<bool(Date)>& visit);

// The day of the count-th occurrence; NoDate when the pattern has fewer.
Date NthDay(const RecurrenceRow& r, int32_t count);

// The number of occurrences on or before end's day.
int32_t CountThrough(const RecurrenceRow& r, Date end);

// Computes what the series' end leaves open: the end date of a counted
// series; the count of one ended by a date, whose end date becomes the day
// of its last occurrence. A series without an end has neither.
void Settle(RecurrenceRow& r);

// The row as a computer in `zone` reads it: the first occurrence's start
// and end on that computer's wall clock, and the days (dates, days of the
// week and of the month) moved with it when the zones' dates differ. The
// row keeps its series' zone. A row of no zone, or of that zone, reads as
// it is.
RecurrenceRow InZone(const RecurrenceRow& r, const std::string& zone);
// A row read in `zone` (see InZone) back on its series' wall clock.
RecurrenceRow FromZone(const RecurrenceRow& view, const std::string& zone);

// The start of each occurrence (at most `limit`), in UTC: each day of the
// series at its start time on the series' wall clock, or on `reader_zone`'s
// for a row of no zone. Exceptions are not applied.
std::vector<Date> StartsUtc(const RecurrenceRow& r, const std::string& reader_zone,
                            int32_t limit = 1000);

// An original date (a planned occurrence's start) from one wall clock to
// another.
Date MoveWallClock(Date local, const std::string& from, const std::string& to);

}  // namespace tov::ol::recurrence
