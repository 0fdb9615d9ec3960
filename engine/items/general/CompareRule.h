// The partner's rule for a field that differs here and there in a compare,
// alike for every kind that asks.
#pragma once

#include <cstdint>
#include <functional>

#include "platform/core/Date.h"

namespace tov {

enum class DiffRuling {
  kAsk,     // the person decides, or the answer given for the whole run
  kTheirs,  // the partner's value is taken here
  kOurs,    // this item's value goes to the partner
};

struct DiffDates {
  Date here;      // this item's last change
  Date there;     // the partner's
  Date compared;  // the folder's last compare; no date when unknown
};

// rule 0: ask. 1: the partner's value when this item has not changed since
// the folder's last compare and the partner's has changed after this one,
// else ask; pDates is read only for this rule. 3: ours. Any other: theirs.
DiffRuling RuleOnDiff(int32_t rule, const std::function<DiffDates()>& pDates);

}  // namespace tov
