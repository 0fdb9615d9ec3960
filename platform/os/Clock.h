// A machine's clock: wall-clock UTC, a monotonic tick for timers, and the
// local view in the machine's time zone. Production runs on the system
// clock; tests run every machine of one world on shared manual time.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"

namespace tov::os {

class ManualTime;
class MessageLoop;

class Clock {
 public:
  virtual ~Clock() = default;

  // Milliseconds since the Unix epoch.
  virtual int64_t NowUtcMs() const = 0;
  // Milliseconds on a clock that never steps back; timers run on it.
  virtual int64_t TickMs() const = 0;
  // IANA zone name; empty means the system zone.
  virtual const std::string& Zone() const = 0;

  Date Now() const { return date::UtcMsToLocal(NowUtcMs(), Zone()); }
  Date NowUtc() const { return date::UtcMsToDate(NowUtcMs()); }

  // The manual time this clock runs on, or null for a real clock.
  virtual std::shared_ptr<ManualTime> Manual() const { return nullptr; }
};

// The system clock in the system zone.
class RealClock final : public Clock {
 public:
  int64_t NowUtcMs() const override;
  int64_t TickMs() const override;
  const std::string& Zone() const override { return zone_; }

 private:
  const std::string zone_;
};

// Virtual time shared by the manual clocks and the message loops of one test
// world. It moves only when a test advances it or a program sleeps, and
// Advance runs the due timers of every attached loop in global due order.
class ManualTime {
 public:
  explicit ManualTime(int64_t start_utc_ms) : start_utc_ms_(start_utc_ms) {}
  ManualTime(const ManualTime&) = delete;
  ManualTime& operator=(const ManualTime&) = delete;

  int64_t NowUtcMs() const { return start_utc_ms_ + elapsed_ms_; }
  int64_t TickMs() const { return elapsed_ms_; }

  // Runs the queued events of every loop, then repeatedly moves to the
  // earliest due timer and fires it, until none is due by the target. Ties
  // go by loop (the order loops attached, machine by machine), then by
  // arming order.
  void Advance(int64_t ms);
  void Advance(std::chrono::milliseconds ms) { Advance(static_cast<int64_t>(ms.count())); }

 private:
  friend class MessageLoop;

  // Moves time on without running anything (a program's Sleep).
  void MoveOn(int64_t ms);
  // One step of Advance: finishes I/O and queued events everywhere, then
  // fires the earliest timer due by the limit (no limit: whenever it is due).
  // False when nothing ran.
  bool Step(std::optional<int64_t> limit_tick);

  void Attach(MessageLoop* loop) { loops_.push_back(loop); }
  void Detach(MessageLoop* loop);
  bool Attached(const MessageLoop* loop) const;

  const int64_t start_utc_ms_;
  int64_t elapsed_ms_ = 0;
  std::vector<MessageLoop*> loops_;
};

// A machine's clock on manual time, in the machine's own zone.
class ManualClock final : public Clock {
 public:
  // A clock with manual time of its own.
  ManualClock(int64_t start_utc_ms, std::string zone)
      : ManualClock(std::make_shared<ManualTime>(start_utc_ms), std::move(zone)) {}
  // One of the machines on shared time.
  ManualClock(std::shared_ptr<ManualTime> time, std::string zone)
      : time_(std::move(time)), zone_(std::move(zone)) {}

  int64_t NowUtcMs() const override { return time_->NowUtcMs(); }
  int64_t TickMs() const override { return time_->TickMs(); }
  const std::string& Zone() const override { return zone_; }
  std::shared_ptr<ManualTime> Manual() const override { return time_; }

  // Advances the shared time: every machine on it moves on together.
  void Advance(int64_t ms) { time_->Advance(ms); }
  void Advance(std::chrono::milliseconds ms) { time_->Advance(ms); }

 private:
  const std::shared_ptr<ManualTime> time_;
  const std::string zone_;
};

}  // namespace tov::os
