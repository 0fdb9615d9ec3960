/*
 * Runs the timers, posted events and I/O sources of its clients. RunUntil, behind Run and
 * RunModal, alternates DoEvents with Wait: a pass completes I/O, runs the events posted before it
 * and then fires the timers that are due. Callbacks go through Deliver, which wraps them in a
 * commit turn and gives an escaping exception to a hook or stderr. On a manual clock, waiting
 * steps the time instead of polling. A callback may quit, halt, close or pump the loop again, so
 * state is tested anew after callbacks.
 */
#include "platform/os/MessageLoop.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <limits>
#include <thread>

#include <sys/eventfd.h>
#include <unistd.h>

#include "platform/core/Error.h"

namespace tov::os {
namespace {

constexpr char kSource[] = "MessageLoop";

void WriteToStderr(const std::string& client, const std::exception_ptr& ep) {
  std::string what = "unknown exception";
  try {
    std::rethrow_exception(ep);
  } catch (const Error& e) {
    what = "error " + std::to_string(e.Number()) + ": " + e.Description();
  } catch (const std::exception& e) {
    what = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "MessageLoop: uncaught exception in %s: %s\n",
               client.empty() ? "a loop callback" : client.c_str(), what.c_str());
}

template <typename T>
bool Contains(const std::vector<T*>& v, const T* x) {
  return std::find(v.begin(), v.end(), x) != v.end();
}

}  // namespace

// Non-blocking, so that DrainWake returns at once when no wake is pending. Running out of
// descriptors is raised as too many files, any other failure as out of memory.
MessageLoop::WakeFd::WakeFd() : fd_(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ >= 0) return;
  Raise(errno == EMFILE || errno == ENFILE ? err::kTooManyFiles : err::kOutOfMemory, kSource);
}

MessageLoop::WakeFd::~WakeFd() { close(fd_); }

MessageLoop::MessageLoop(Clock& clock) : clock_(clock), manual_(clock.Manual()) {
  if (manual_) manual_->Attach(this);
}

// Clients and sources may outlive the loop. With the pointer cleared, LoopClient's calls return 0
// or false and ~IoSource leaves the loop's list alone.
MessageLoop::~MessageLoop() {
  if (manual_) manual_->Detach(this);
  for (const auto& client : clients_) client->loop = nullptr;
  for (IoSource* io : io_) io->loop_ = nullptr;
}

void MessageLoop::Halt() {
  if (manual_) manual_->Detach(this);
  // From here on CompleteIo, RunEventsBefore and Fire run nothing more, and a pass already under
  // way stops before its next callback.
  halted_ = true;
}

int32_t MessageLoop::SetTimer(const std::shared_ptr<ClientState>& owner, int32_t ms,
                              TimerProc proc) {
  // Ids only count up and are not reused, so a stale id cannot kill a newer timer. At the largest
  // id the request fails with 0 instead of overflowing.
  if (!proc || last_id_ == std::numeric_limits<int32_t>::max()) return 0;
  auto timer = std::make_shared<Timer>();
  timer->id = ++last_id_;
  timer->interval_ms = std::max(ms, kMinTimerMs);
  timer->due_tick = clock_.TickMs() + timer->interval_ms;
  timer->proc = std::move(proc);
  timer->owner = owner;
  timers_.emplace(timer->id, std::move(timer));
  return last_id_;
}

bool MessageLoop::KillTimer(const ClientState& owner, int32_t id) {
  const auto it = timers_.find(id);
  // Another client's id is refused just as an unknown one is.
  if (it == timers_.end() || it->second->owner.get() != &owner) return false;
  timers_.erase(it);
  return true;
}

void MessageLoop::Post(const std::shared_ptr<ClientState>& owner, Event event) {
  const bool was_idle = queue_.empty();
  // The rising number lets a pass tell events posted before it from those posted during it.
  queue_.push_back({next_seq_++, owner, std::move(event)});
  if (was_idle) Wake();
}

// The caller must hold its own reference to the owner, because the erasures drop the loop's
// references before the last line writes to it.
void MessageLoop::Close(ClientState& owner) {
  std::erase_if(timers_, [&](const auto& entry) { return entry.second->owner.get() == &owner; });
  std::erase_if(queue_, [&](const Posted& p) { return p.owner.get() == &owner; });
  std::erase_if(clients_, [&](const auto& client) { return client.get() == &owner; });
  owner.loop = nullptr;
}

void MessageLoop::DoEvents() {
  CompleteIo();
  // The limit is fixed before the first event runs, so an event that posts itself again cannot
  // keep the timers from firing. With events 5 and 6 queued and next_seq_ at 7, one posted by
  // event 5 gets number 7 and waits for the next pass.
  RunEventsBefore(next_seq_);

  const int64_t now = clock_.TickMs();
  // Due timers are listed first and fired afterwards, since a callback may add or remove entries
  // of timers_.
  std::vector<Due> due;
  for (const auto& [id, timer] : timers_) {
    if (timer->running == 0 && timer->due_tick <= now && !timer->owner->suspended)
      due.push_back({timer->due_tick, id});
  }
  // Earliest first, ties by id: tick 100 with id 4, tick 90 with id 7 and tick 100 with id 2 fire
  // as 7, 2, 4.
  std::sort(due.begin(), due.end(), [](const Due& a, const Due& b) {
    return a.tick != b.tick ? a.tick < b.tick : a.id < b.id;
  });
  for (const Due& d : due) {
    // An earlier callback may have killed it, or fired it in a nested pump.
    const auto it = timers_.find(d.id);
    if (it == timers_.end() || it->second->running > 0 || it->second->due_tick > now) continue;
    Fire(d.id, now);
  }
}

void MessageLoop::Sleep(int64_t ms) {
  ms = std::max<int64_t>(ms, 0);
  commits_.Pause();
  // On manual time the thread does not sleep: I/O is finished first and the clock is then moved on
  // by ms.
  if (manual_) {
    CompleteIo();
    manual_->MoveOn(ms);
    return;
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// With the largest limit, events posted by the running ones run in the same call too. Timers and
// I/O are left alone, and the result tells whether an event ran.
bool MessageLoop::RunPending() { return RunEventsBefore(std::numeric_limits<uint64_t>::max()); }

void MessageLoop::Run() {
  struct Depth {
    MessageLoop& loop;
    explicit Depth(MessageLoop& l) : loop(l) { ++loop.run_depth_; }
    ~Depth() {
      // Quit ends nested Runs together, as the flag is cleared only when the outermost one leaves.
      // Doing it in a destructor covers an exception as well, such as the one WaitManual raises.
      if (--loop.run_depth_ == 0) loop.quit_ = false;
    }
  } depth(*this);
  RunUntil([] { return false; });
}

void MessageLoop::Quit() {
  quit_ = true;
  Wake();
}

void MessageLoop::RunModal(const std::function<bool()>& until) {
  // A window waits for the person, who may end the program there.
  commits_.Barrier();
  RunUntil(until);
}

void MessageLoop::RunUntil(const std::function<bool()>& done) {
  while (!quit_ && !done()) {
    DoEvents();
    // Tested again because a callback of this pass may have met the condition, and Wait could then
    // block with nothing left to end it.
    if (quit_ || done()) return;
    commits_.Pause();
    Wait();
  }
}

void MessageLoop::Wait() {
  // Posts made during the last pass run on the next one, without waiting;
  // a hung program's events wait for its resumption.
  if (std::any_of(queue_.begin(), queue_.end(),
                  [](const Posted& p) { return !p.owner->suspended; }))
    return;
  if (manual_) {
    WaitManual();
  } else {
    WaitReal();
  }
}

void MessageLoop::WaitReal() {
  DrainWake();
  std::vector<pollfd> fds{{wake_.fd(), POLLIN, 0}};
  int timeout = -1;
  if (const auto next = NextDue()) {
    // An overdue timer gives 0 and a distant one is capped at INT_MAX, while -1 waits without
    // limit. A timer due at tick 5000 gives 800 at tick 4200, and a source that asks for 250
    // lowers that to 250; a negative answer from a source sets no limit.
    timeout = static_cast<int>(std::clamp<int64_t>(next->tick - clock_.TickMs(), 0, INT_MAX));
  }
  for (const IoSource* io : io_) {
    io->AddPollFds(fds);
    const int limit = io->PollTimeoutMs();
    if (limit >= 0) timeout = timeout < 0 ? limit : std::min(timeout, limit);
  }
  // EINTR and readiness alike lead back to the next pass.
  poll(fds.data(), fds.size(), timeout);
}

void MessageLoop::WaitManual() {
  // Nothing moves manual time but a step of its own: with no timer anywhere,
  // waiting would never end.
  if (!manual_->Step(std::nullopt)) {
    Raise(err::kInvalidCall, kSource, "The loop waits on manual time with nothing left to run");
  }
}

void MessageLoop::CompleteIo() {
  if (halted_) return;
  // Works on a copy because a callback may add or remove sources. The Contains test below compares
  // addresses only, so a source destroyed meanwhile is skipped without being touched.
  const std::vector<IoSource*> sources = io_;
  for (IoSource* io : sources) {
    // A source may take the machine down.
    if (halted_) return;
    if (!Contains(io_, io)) continue;
    // With no owner the turn is not grouped, and an exception goes to the default hook.
    Deliver(nullptr, [&] {
      if (manual_) {
        io->Finish();
      } else {
        io->Complete();
      }
    });
  }
}

bool MessageLoop::RunEventsBefore(uint64_t limit) {
  bool ran = false;
  if (halted_) return ran;
  std::deque<Posted> held;  // a hung program's events wait in their order
  // An event may take the machine down: the rest never run.
  while (!halted_ && !queue_.empty() && queue_.front().seq < limit) {
    // Taken out of the queue before it runs, since the event may post, close its client or pump
    // the loop and so change queue_.
    Posted posted = std::move(queue_.front());
    queue_.pop_front();
    if (posted.owner->suspended) {
      held.push_back(std::move(posted));
      continue;
    }
    ran = true;
    Deliver(posted.owner.get(), posted.event);
  }
  // Held events were taken from the front, so their numbers are lower than those still queued.
  // Putting them back there keeps the queue in number order, which the limit test in the loop
  // relies on.
  queue_.insert(queue_.begin(), std::make_move_iterator(held.begin()),
                std::make_move_iterator(held.end()));
  return ran;
}

std::optional<MessageLoop::Due> MessageLoop::NextDue() const {
  std::optional<Due> best;
  for (const auto& [id, timer] : timers_) {
    // Neither kind can fire now. Counting an overdue one would make the timeout 0 and turn the
    // wait into a busy loop.
    if (timer->running > 0 || timer->owner->suspended) continue;
    if (!best || timer->due_tick < best->tick) best = Due{timer->due_tick, id};
  }
  return best;
}

// The next due tick is set before the callback runs, so a callback that throws keeps its timer
// going. A 100 ms timer due at tick 1000 but fired at 1350 is next due at 1450, and the missed
// beats are dropped.
void MessageLoop::Fire(int32_t id, int64_t now_tick) {
  if (halted_) return;
  const auto it = timers_.find(id);
  if (it == timers_.end()) return;
  // Held here so that a kill or a close inside the callback leaves it intact.
  const std::shared_ptr<Timer> timer = it->second;
  // Due again one interval from now, however often it fell due meanwhile.
  timer->due_tick = now_tick + timer->interval_ms;
  // Marks the timer as busy for the whole callback, so that a DoEvents called inside it does not
  // enter the same timer again.
  struct Running {
    Timer& t;
    explicit Running(Timer& timer) : t(timer) { ++t.running; }
    ~Running() { --t.running; }
  } running(*timer);
  Deliver(timer->owner.get(),
          [&] { timer->proc(0, kWmTimer, timer->id, static_cast<uint32_t>(now_tick)); });
}

// Exceptions from callbacks end here, so one failing client does not stop the loop. End is reached
// only when the call returns normally, and an exception from End itself is reported the same way.
void MessageLoop::Deliver(const ClientState* owner, const std::function<void()>& call) {
  try {
    CommitGroup::Turn turn(&commits_, owner && owner->grouped);
    call();
    turn.End();
  } catch (...) {
    const std::exception_ptr ep = std::current_exception();
    // A copy, so the hook stays intact if it is replaced while it runs.
    const UncaughtHook hook = owner && owner->hook ? owner->hook : default_hook_;
    try {
      if (hook) {
        hook(ep);
      } else {
        WriteToStderr(owner ? owner->name : std::string(), ep);
      }
    } catch (...) {
      WriteToStderr("the uncaught-exception hook", std::current_exception());
    }
  }
}

void MessageLoop::Wake() {
  const uint64_t one = 1;
  // A full counter already wakes the poll; nothing else can fail here.
  [[maybe_unused]] const ssize_t n = write(wake_.fd(), &one, sizeof one);
}

void MessageLoop::DrainWake() {
  uint64_t count = 0;
  // One read returns the sum of the wakes so far and sets the counter back to zero, so several
  // wakes need only one drain.
  [[maybe_unused]] const ssize_t n = read(wake_.fd(), &count, sizeof count);
}

LoopClient::LoopClient(MessageLoop& loop, std::string name)
    : state_(std::make_shared<MessageLoop::ClientState>()) {
  state_->loop = &loop;
  state_->name = std::move(name);
  // The loop, its timers and its queued events share this state, so it can outlive the LoopClient.
  loop.clients_.push_back(state_);
}

int32_t LoopClient::SetTimer(int32_t hwnd, int32_t id_event, int32_t ms, TimerProc proc) {
  // Serves only timers without a window or an id chosen by the caller; the loop assigns the id.
  // The result is 0 when no timer was made, also once the client is closed or the loop is gone.
  if (!state_->loop || hwnd != 0 || id_event != 0) return 0;
  return state_->loop->SetTimer(state_, ms, std::move(proc));
}

bool LoopClient::KillTimer(int32_t hwnd, int32_t id) {
  if (!state_->loop || hwnd != 0) return false;
  return state_->loop->KillTimer(*state_, id);
}

bool LoopClient::Post(Event event) {
  if (!state_->loop || !event) return false;
  state_->loop->Post(state_, std::move(event));
  return true;
}

void LoopClient::Close() {
  // Closing clears the loop pointer, so a second Close does nothing and later posts return false.
  if (state_->loop) state_->loop->Close(*state_);
}

IoSource::IoSource(MessageLoop& loop) : loop_(&loop) { loop.io_.push_back(this); }

IoSource::~IoSource() {
  // The loop holds a plain pointer to this source, which must go before the object does. loop_ is
  // null when the loop was destroyed first.
  if (loop_) std::erase(loop_->io_, this);
}

}  // namespace tov::os
