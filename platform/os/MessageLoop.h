// One machine's message loop: the timer calls, posted events, DoEvents,
// Sleep and the top-level and modal loops. Every program on the machine (the
// host, the add-in, an engine component) reaches it through a LoopClient of
// its own, which owns that program's timers and posts. One thread only.
#pragma once

#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <poll.h>

#include "platform/os/Clock.h"
#include "platform/os/CommitGroup.h"

namespace tov::os {

class LoopClient;
class IoSource;

// The timer callback: window handle (0), message (WM_TIMER), timer id and
// the tick count in milliseconds.
using TimerProc = std::function<void(int32_t hwnd, uint32_t msg, int32_t id, uint32_t time)>;
using Event = std::function<void()>;
// Receives an exception that escaped a timer callback or an event.
using UncaughtHook = std::function<void(std::exception_ptr)>;

inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr int32_t kMinTimerMs = 10;

class MessageLoop {
 public:
  explicit MessageLoop(Clock& clock);
  ~MessageLoop();
  MessageLoop(const MessageLoop&) = delete;
  MessageLoop& operator=(const MessageLoop&) = delete;

  Clock& clock() const { return clock_; }
  // The group commit of the grouped programs' turns (see LoopClient).
  CommitGroup& commits() { return commits_; }

  // Re-entrant. Completes ready I/O (on manual time: all I/O in flight),
  // runs the events queued by then, and fires each timer due at this moment
  // once, in due order (ties: lower id). A timer whose callback is on the
  // stack does not fire.
  void DoEvents();
  // Blocks and runs nothing. On manual time it finishes the I/O in flight
  // and moves time on.
  void Sleep(int64_t ms);
  // Runs the queued events, and those they post, without moving time.
  // True when it ran any.
  bool RunPending();

  // The top-level loop, until Quit.
  void Run();
  // Ends Run, and every modal loop on the way out of it.
  void Quit();
  // The nested loop of a modal form: runs until `until` holds (or Quit).
  // On manual time an idle loop takes one step of Advance: time moves to the
  // next timer due on any machine sharing it, which fires. With nothing left
  // to wait for it raises 5, where a real wait would never end.
  void RunModal(const std::function<bool()>& until);

  // Where escaped exceptions go for clients without a hook of their own.
  // The default writes them to standard error.
  void SetUncaughtHook(UncaughtHook hook) { default_hook_ = std::move(hook); }

  // The machine lost power: nothing on this loop runs again. Its timers and
  // queued events stay where they are, never fired and never destroyed here,
  // since the programs that armed them died without running any code.
  void Halt();
  bool Halted() const { return halted_; }

 private:
  friend class LoopClient;
  friend class IoSource;
  friend class ManualTime;

  struct ClientState {
    MessageLoop* loop = nullptr;
    std::string name;
    UncaughtHook hook;
    bool grouped = false;
    bool suspended = false;
  };
  struct Timer {
    int32_t id = 0;
    int64_t interval_ms = 0;
    int64_t due_tick = 0;
    int running = 0;  // depth of its callback on the stack
    TimerProc proc;
    std::shared_ptr<ClientState> owner;
  };
  struct Posted {
    uint64_t seq = 0;
    std::shared_ptr<ClientState> owner;
    Event event;
  };
  struct Due {
    int64_t tick;
    int32_t id;
  };

  int32_t SetTimer(const std::shared_ptr<ClientState>& owner, int32_t ms, TimerProc proc);
  bool KillTimer(const ClientState& owner, int32_t id);
  void Post(const std::shared_ptr<ClientState>& owner, Event event);
  void Close(ClientState& owner);

  // Manual time waits for nothing in real time, so there I/O in flight is
  // finished; on the real clock only what is ready completes.
  void CompleteIo();
  // Runs queued events up to (not including) sequence number `limit`.
  bool RunEventsBefore(uint64_t limit);
  // The earliest timer that may fire now (its callback not on the stack).
  std::optional<Due> NextDue() const;
  void Fire(int32_t id, int64_t now_tick);
  // Runs a callback; an exception that escapes goes to the owner's hook.
  void Deliver(const ClientState* owner, const std::function<void()>& call);
  void RunUntil(const std::function<bool()>& done);
  void Wait();
  void WaitReal();
  void WaitManual();
  void Wake();
  void DrainWake();

  // The eventfd that a poll on the top-level loop wakes on when work is posted.
  class WakeFd {
   public:
    WakeFd();
    ~WakeFd();
    WakeFd(const WakeFd&) = delete;
    WakeFd& operator=(const WakeFd&) = delete;
    int fd() const { return fd_; }

   private:
    int fd_;
  };

  Clock& clock_;
  CommitGroup commits_;
  const std::shared_ptr<ManualTime> manual_;
  const WakeFd wake_;
  int32_t last_id_ = 0;
  uint64_t next_seq_ = 0;
  std::map<int32_t, std::shared_ptr<Timer>> timers_;
  std::deque<Posted> queue_;
  std::vector<std::shared_ptr<ClientState>> clients_;
  std::vector<IoSource*> io_;
  UncaughtHook default_hook_;
  int run_depth_ = 0;
  bool quit_ = false;
  bool halted_ = false;
};

// A program's hold on its machine's loop. Closing it (or destroying it) drops
// the program's timers and queued events; afterwards SetTimer gives 0 and
// posts vanish.
class LoopClient {
 public:
  explicit LoopClient(MessageLoop& loop, std::string name = {});
  ~LoopClient() { Close(); }
  LoopClient(const LoopClient&) = delete;
  LoopClient& operator=(const LoopClient&) = delete;

  // hwnd and id_event must be 0: the system arms thread timers only. Returns
  // a new non-zero id, never reused, or 0 on failure. Periodic until killed;
  // intervals under 10 ms count as 10.
  int32_t SetTimer(int32_t hwnd, int32_t id_event, int32_t ms, TimerProc proc);
  // False for an id this program does not hold. Allowed inside the timer's
  // own callback.
  bool KillTimer(int32_t hwnd, int32_t id);
  // FIFO; never runs inside this call. False once closed.
  bool Post(Event event);

  void Close();
  bool Closed() const { return state_->loop == nullptr; }
  // Where this program's escaped exceptions go (its log).
  void SetUncaughtHook(UncaughtHook hook) { state_->hook = std::move(hook); }

  // Each timer call and event of this program is a turn of the group
  // commit: its store writes reach the disk together at its end or at a
  // barrier (the engine).
  void GroupTurns() { state_->grouped = true; }

  // A hung program: its timers and posted events wait, kept, until it is
  // resumed.
  void Suspend(bool suspended) { state_->suspended = suspended; }
  bool Suspended() const { return state_->suspended; }

  // Null once closed.
  MessageLoop* loop() const { return state_->loop; }

 private:
  const std::shared_ptr<MessageLoop::ClientState> state_;
};

// An I/O stand-in (the FTP component's transfers) that completes its work
// through the loop. It registers with the loop for its lifetime. Results are
// posted as events, never delivered inside these calls.
class IoSource {
 public:
  IoSource(const IoSource&) = delete;
  IoSource& operator=(const IoSource&) = delete;

  // Completes what is ready without blocking.
  virtual void Complete() = 0;
  // Blocks until the work in flight has finished.
  virtual void Finish() = 0;
  // What the top-level loop waits on for this source: descriptors, and the
  // longest wait in milliseconds before Complete must run (-1: no limit).
  virtual void AddPollFds(std::vector<pollfd>& /*fds*/) const {}
  virtual int PollTimeoutMs() const { return -1; }

 protected:
  explicit IoSource(MessageLoop& loop);
  virtual ~IoSource();

 private:
  friend class MessageLoop;

  MessageLoop* loop_;  // null once the loop is gone
};

}  // namespace tov::os
