/*
 * Settles a differing field by rule number, fetching the dates only for the rule that weighs them.
 */
#include "engine/items/general/CompareRule.h"

namespace tov {

DiffRuling RuleOnDiff(int32_t rule, const std::function<DiffDates()>& pDates) {
  switch (rule) {
    case 0:
      return DiffRuling::kAsk;
    case 1: {
      const DiffDates d = pDates();
      // Equal dates fail these strict comparisons, so a tie asks.
      return d.compared != Date::NoDate() && d.here < d.compared && d.there > d.here
                 ? DiffRuling::kTheirs
                 : DiffRuling::kAsk;
    }
    case 3:
      return DiffRuling::kOurs;
    default:
      return DiffRuling::kTheirs;
  }
}

}  // namespace tov
