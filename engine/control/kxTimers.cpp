/*
 * Keeps a table that ties each loop timer id to a name and its parameters, and turns a firing back
 * into a dispatch of that name. StartTimer arms the loop and records the id; when the loop calls
 * back, TimerFired looks the id up and hands the name to the add-in or the manager. Suspending
 * only marks a row, and the mark takes effect at the next firing. Free rows keep an empty name, so
 * searches by name must guard against an empty argument.
 */
#include "engine/control/kxTimers.h"

#include "engine/control/SharedGlobals.h"

namespace tov {
namespace {

// The log line in TimerFired spells this delay out as 5 seconds, so change the two together.
constexpr int32_t kSuspendedRetryMs = 5000;

// A parameter given as the empty text travels on as an empty value.
Variant Passed(const Variant& v) { return v.IsString() && v.ToString().empty() ? Variant() : v; }

}  // namespace

kxTimers::kxTimers(SharedGlobals& g) : g_(g), rows_(2) {}

void kxTimers::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Called from inside the catch blocks below, with only the procedure name; failures go unreported
// once the program is terminating.
void kxTimers::Report(const std::string& proc) const {
  if (g_.errHandler && !g_.gbTerminating) g_.errHandler->HandleError(proc);
}

// The callback holds this object by pointer, so the table must still exist whenever an armed timer
// fires.
int32_t kxTimers::Arm(int32_t interval_ms) {
  return g_.loopClient().SetTimer(0, 0, interval_ms,
                                  [this](int32_t hwnd, uint32_t msg, int32_t id, uint32_t time) {
                                    TimerFired(hwnd, msg, id, time);
                                  });
}

void kxTimers::StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1,
                          const Variant& p2, const Variant& p3, const Variant& p4,
                          bool addinCommand) {
  try {
    for (const auto& row : rows_) {
      if (row.name == name) {
        Log("kxTimers.StartTimer: timer is already set for proc " + name);
        return;
      }
    }
    if (!addinCommand) Log("kxTimers.StartTimer: timer set for proc " + name);
    // Armed before the table is touched: if this throws, no row is left claiming a timer that does
    // not exist.
    const int32_t id = Arm(interval_ms);
    Row* target = nullptr;
    for (auto& row : rows_) {
      if (row.name.empty()) {
        target = &row;
        break;
      }
    }
    if (!target) target = &rows_.emplace_back();
    *target = Row{name, id, false, addinCommand, {p1, p2, p3, p4}};
  } catch (...) {
    Report("kxTimers.StartTimer");
  }
}

void kxTimers::TimerFired(int32_t /*hwnd*/, uint32_t /*msg*/, int32_t id, uint32_t /*time*/) {
  // The handler may release the last outside reference to the run.
  const std::shared_ptr<SharedGlobals> keep = g_.weak_from_this().lock();
  // Killed before anything else, even when timers are stopped, so that this id does not fire
  // again.
  g_.loopClient().KillTimer(0, id);
  if (g_.gbTimersStopped) return;
  try {
    bool suspended_met = false;
    int32_t current = id;
    for (size_t i = 0; i < rows_.size(); ++i) {
      Row& row = rows_[i];
      if (row.name.empty() || row.timerId != current) continue;
      if (row.suspended) {
        // Re-armed whatever the monitoring state, so a suspended name always
        // comes round again once it is resumed.
        suspended_met = true;
        current = Arm(kSuspendedRetryMs);
        Log("kxTimers.TimerFired: timer for " + row.name +
            " is suspended and will fire again in 5 seconds");
        row.timerId = current;
        continue;
      }
      // A copy, because the row is cleared before the dispatch and a handler that calls StartTimer
      // can grow the vector and move its rows.
      const Row fired = row;
      if (fired.name != "ProcessAllModifiedFlds" && fired.name != "ProcRemData" &&
          !fired.addinCommand)
        Log("kxTimers.TimerFired: for proc: " + fired.name);
      row = Row{};
      const auto& p = fired.params;
      // Add-in commands receive all four parameters; a manager timer receives the first two, and
      // its p3 and p4 are dropped.
      if (fired.addinCommand) {
        if (!g_.DispatchAddinCommand(fired.name, Passed(p[0]), Passed(p[1]), Passed(p[2]),
                                     Passed(p[3])))
          Log("kxTimers.TimerFired: goInt is nothing, unable to fire command " + fired.name);
      } else if (!g_.DispatchManagerTimer(fired.name, Passed(p[0]), Passed(p[1]))) {
        Log(std::string("kxTimers.TimerFired: ") + (g_.isAddin ? "goAImanager" : "goManager") +
            " is nothing, unable to fire command " + fired.name);
      }
      return;
    }
    // A suspended row did match the id, so the "no procedure" report below would be misleading.
    if (suspended_met) return;
    Log("kxTimers.TimerFired: no procedure to start is found. TimerID: " + std::to_string(id));
    for (size_t i = 0; i < rows_.size(); ++i) {
      const Row& row = rows_[i];
      Log("kxTimers.TimerFired: calls array " + std::to_string(i) + ": proc = " + row.name +
          " timerID = " + (row.timerId ? std::to_string(*row.timerId) : std::string()));
    }
  } catch (...) {
    // A handler's exception ends here. Its row was already cleared, so the failed call is not
    // retried.
    Report("kxTimers.TimerFired");
  }
}

void kxTimers::KillTimerForProc(const std::string& name) {
  try {
    for (auto& row : rows_) {
      // Without the empty check, an empty name would match the free rows.
      if (row.name != name || name.empty()) continue;
      if (row.timerId) g_.loopClient().KillTimer(0, *row.timerId);
      row = Row{};
    }
  } catch (...) {
    Report("kxTimers.KillTimerForProc");
  }
}

// Has no try block, so an exception reaches the caller. The table shrinks to zero rows, and
// StartTimer grows it again on demand.
void kxTimers::KillAllTimers() {
  for (const auto& row : rows_) {
    if (!row.timerId) continue;
    Log("kxTimers.KillAllTimers: timers is killed with timerid " + std::to_string(*row.timerId));
    g_.loopClient().KillTimer(0, *row.timerId);
  }
  rows_.clear();
}

// A suspended timer still counts as set, since its row keeps the name.
bool kxTimers::IsTimerSet(const std::string& name) {
  try {
    if (name.empty()) return false;
    for (const auto& row : rows_)
      if (row.name == name) return true;
  } catch (...) {
    Report("kxTimers.IsTimerSet");
  }
  return false;
}

void kxTimers::SuspendTimer(const std::string& name) {
  try {
    for (auto& row : rows_) {
      if (!name.empty() && row.name == name) {
        row.suspended = true;
        break;
      }
    }
    // Written whether or not a row matched, so this line does not prove that the timer existed.
    if (g_.gbEXLOG) Log("kxTimers.SuspendTimer: timer '" + name + "' is suspended");
  } catch (...) {
    Report("kxTimers.SuspendTimer");
  }
}

// Only clears the mark and arms nothing. If a firing was already put off, the dispatch waits for
// the pending retry, up to 5 seconds away.
void kxTimers::ResumeTimer(const std::string& name) {
  try {
    for (auto& row : rows_) {
      if (!name.empty() && row.name == name) {
        row.suspended = false;
        if (g_.gbEXLOG) Log("kxTimers.ResumeTimer: timer '" + name + "' is resumed");
        return;
      }
    }
    Log("kxTimers.ResumeTimer: timer '" + name + "' to resume is NOT SET!");
  } catch (...) {
    Report("kxTimers.ResumeTimer");
  }
}

}  // namespace tov
