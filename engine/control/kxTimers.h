// The table of named one-shot timers that carries all scheduled work. A
// timer fires once; its row is freed before the name is dispatched, so the
// handler may arm the same name again.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"

namespace tov {

class SharedGlobals;

class kxTimers {
 public:
  struct Row {
    std::string name;  // empty: a free row
    std::optional<int32_t> timerId;
    bool suspended = false;
    bool addinCommand = false;
    std::array<Variant, 4> params;
  };

  // The table starts with two free rows.
  explicit kxTimers(SharedGlobals& g);

  // Refuses (and logs) a name that is already armed.
  void StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1 = {},
                  const Variant& p2 = {}, const Variant& p3 = {}, const Variant& p4 = {},
                  bool addinCommand = false);
  // The timer callback.
  void TimerFired(int32_t hwnd, uint32_t msg, int32_t id, uint32_t time);
  void KillTimerForProc(const std::string& name);
  void KillAllTimers();
  bool IsTimerSet(const std::string& name);
  void SuspendTimer(const std::string& name);
  void ResumeTimer(const std::string& name);

  const std::vector<Row>& Rows() const { return rows_; }

 private:
  int32_t Arm(int32_t interval_ms);
  void Log(const std::string& line) const;
  void Report(const std::string& proc) const;

  SharedGlobals& g_;
  std::vector<Row> rows_;
};

}  // namespace tov
