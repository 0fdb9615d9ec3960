/*
 * Keeps the members of a group commit sorted by barrier order and has them commit in that order at
 * a barrier or when the outermost grouped turn ends. Turn objects nest and keep a stack that tells
 * which kind of turn is running.
 */
#include "platform/os/CommitGroup.h"

#include <algorithm>

namespace tov::os {

void CommitGroup::Join(Member* member, Order order) {
  Leave(member);
  // A member goes after those of equal order: joining with 2 into 0, 2, 3 gives 0, 2, 2, 3.
  const auto at = std::upper_bound(members_.begin(), members_.end(), order,
                                   [](Order o, const Entry& e) { return o < e.order; });
  members_.insert(at, {member, order});
}

void CommitGroup::Leave(Member* member) {
  std::erase_if(members_, [&](const Entry& e) { return e.member == member; });
}

void CommitGroup::Barrier() {
  // A member's commit may run hooks that join or leave: work on a copy.
  const std::vector<Entry> members = members_;
  for (const Entry& e : members)
    if (std::any_of(members_.begin(), members_.end(),
                    [&](const Entry& m) { return m.member == e.member; }))
      e.member->CommitOpenGroup();
}

void CommitGroup::Pause() {
  const std::vector<Entry> members = members_;
  for (const Entry& e : members)
    if (e.order == kLogs && std::any_of(members_.begin(), members_.end(),
                                        [&](const Entry& m) { return m.member == e.member; }))
      e.member->CommitOpenGroup();
}

CommitGroup::Turn::Turn(CommitGroup* group, bool grouped) : group_(group), grouped_(grouped) {
  if (group_) group_->turns_.push_back(grouped);
}

CommitGroup::Turn::~Turn() {
  if (ended_) return;
  try {
    End();
  } catch (...) {
  }
}

void CommitGroup::Turn::End() {
  if (!group_ || ended_) return;
  // Set before Barrier, which can raise: the destructor then does not commit a second time.
  ended_ = true;
  group_->turns_.pop_back();
  if (grouped_ &&
      std::find(group_->turns_.begin(), group_->turns_.end(), true) == group_->turns_.end())
    group_->Barrier();
}

}  // namespace tov::os
