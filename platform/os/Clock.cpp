#include "platform/os/Clock.h"

#include <algorithm>
#include <chrono>

#include "platform/os/MessageLoop.h"

namespace tov::os {
namespace {

template <typename Clk>
int64_t MillisecondsOf() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clk::now().time_since_epoch())
      .count();
}

}  // namespace

int64_t RealClock::NowUtcMs() const { return MillisecondsOf<std::chrono::system_clock>(); }

int64_t RealClock::TickMs() const { return MillisecondsOf<std::chrono::steady_clock>(); }

void ManualTime::Advance(int64_t ms) {
  const int64_t target = elapsed_ms_ + std::max<int64_t>(ms, 0);
  while (Step(target)) {
  }
  elapsed_ms_ = std::max(elapsed_ms_, target);
}

void ManualTime::MoveOn(int64_t ms) { elapsed_ms_ += std::max<int64_t>(ms, 0); }

bool ManualTime::Step(std::optional<int64_t> limit_tick) {
  bool ran = false;
  // A callback may end a machine on the way; only loops still attached run.
  const std::vector<MessageLoop*> loops = loops_;
  for (MessageLoop* loop : loops) {
    if (!Attached(loop)) continue;
    loop->CompleteIo();
    ran = loop->RunPending() || ran;
  }

  MessageLoop* best = nullptr;
  MessageLoop::Due best_due{};
  for (MessageLoop* loop : loops_) {
    const auto due = loop->NextDue();
    if (due && (!best || due->tick < best_due.tick)) {
      best = loop;
      best_due = *due;
    }
  }
  // The limit holds even when a sleep inside a callback has carried time past
  // it, so a callback that sleeps longer than its interval cannot keep an
  // Advance going for ever.
  if (!best || (limit_tick && best_due.tick > *limit_tick)) return ran;
  elapsed_ms_ = std::max(elapsed_ms_, best_due.tick);
  best->Fire(best_due.id, elapsed_ms_);
  return true;
}

void ManualTime::Detach(MessageLoop* loop) { std::erase(loops_, loop); }

bool ManualTime::Attached(const MessageLoop* loop) const {
  return std::find(loops_.begin(), loops_.end(), loop) != loops_.end();
}

}  // namespace tov::os
