// The dates a recurrence pattern falls on, and the end of a series computed
// from its count or its end date, as the host computes them whenever a
// pattern is set.
#pragma once

#include <cstdint>
#include <functional>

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

}  // namespace tov::ol::recurrence
