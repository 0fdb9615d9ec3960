#include "platform/os/MessageLoop.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/os/Clock.h"
#include "platform/os/Loop_testing.h"

namespace tov::os {
namespace {

// One simulated computer: its clock on the world's time, its loop, and two
// programs on it.
struct Computer {
  Computer(std::shared_ptr<ManualTime> time, std::string zone)
      : clock(std::move(time), std::move(zone)),
        loop(clock),
        host(loop, "host"),
        addin(loop, "addin") {
    testing::FailOnUncaught(loop);
  }
  ManualClock clock;
  MessageLoop loop;
  LoopClient host;
  LoopClient addin;
};

// Two computers on one manual time, and a log of what ran: "A@100" for a
// timer firing at tick 100, "E" for an event, each nested callback marked
// with a leading ">".
class World {
 public:
  World() : pc1(time, "Europe/Berlin"), pc2(time, "America/New_York") {}

  // Arms a logging timer; `then` gets the firing count after the log line.
  int32_t Arm(LoopClient& client, const std::string& name, int32_t ms,
              std::function<void(int)> then = {}) {
    auto count = std::make_shared<int>(0);
    const int32_t id = client.SetTimer(0, 0, ms, [=, this](int32_t, uint32_t, int32_t, uint32_t) {
      const Nested nested(*this, name + "@" + std::to_string(time->TickMs()));
      if (then) then(++*count);
    });
    ids[name] = id;
    return id;
  }

  void Post(LoopClient& client, const std::string& name, std::function<void()> then = {}) {
    client.Post([=, this] {
      const Nested nested(*this, name);
      if (then) then();
    });
  }

  void Mark(const std::string& text) { log_.push_back(text); }

  std::string Log() const {
    std::string out;
    for (const auto& entry : log_) out += (out.empty() ? "" : " ") + entry;
    return out;
  }

  std::shared_ptr<ManualTime> time = std::make_shared<ManualTime>(1'700'000'000'000);
  Computer pc1;
  Computer pc2;
  std::map<std::string, int32_t> ids;

 private:
  // Logs a callback's entry and marks what runs inside it as nested.
  struct Nested {
    Nested(World& w, const std::string& entry) : w(w) {
      w.log_.push_back(std::string(w.depth_++, '>') + entry);
    }
    ~Nested() { --w.depth_; }
    World& w;
  };

  std::vector<std::string> log_;
  int depth_ = 0;
};

TEST(MessageLoopTest, ScriptsGiveTheirFiringLog) {
  struct Case {
    const char* name;
    std::function<void(World&)> script;
    const char* log;
  };
  const Case cases[] = {
      {"a periodic timer fires at each interval",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 100);
         w.time->Advance(350);
       },
       "A@100 A@200 A@300"},
      {"intervals under 10 ms count as 10, and the target itself is reached",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 1);
         w.time->Advance(30);
       },
       "A@10 A@20 A@30"},
      {"a kill inside its own callback stops it",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 100, [&w](int n) {
           if (n == 2) w.Mark("kill=" + std::to_string(w.pc1.host.KillTimer(0, w.ids["A"])));
         });
         w.time->Advance(500);
       },
       "A@100 A@200 kill=1"},
      {"a nested DoEvents fires other due timers, not the running one",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 100, [&w](int n) {
           if (n > 1) return;
           w.pc1.loop.Sleep(300);
           w.pc1.loop.DoEvents();
         });
         w.Arm(w.pc1.host, "B", 100);
         w.time->Advance(150);
       },
       "A@100 >B@400"},
      {"a timer killed by an earlier one in the same pass does not fire",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 100, [&w](int) { w.pc1.host.KillTimer(0, w.ids["B"]); });
         w.Arm(w.pc1.host, "B", 100);
         w.pc1.loop.Sleep(100);
         w.pc1.loop.DoEvents();
       },
       "A@100"},
      {"posts never run inside the call, and posts made during DoEvents wait",
       [](World& w) {
         w.Post(w.pc1.host, "E1", [&w] { w.Post(w.pc1.host, "E2"); });
         w.Mark("posted");
         w.pc1.loop.DoEvents();
         w.Mark("|");
         w.pc1.loop.DoEvents();
       },
       "posted E1 | E2"},
      {"a sleep runs nothing, and a timer due many times fires once",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 100);
         w.pc1.loop.Sleep(1000);
         w.Mark("slept");
         w.pc1.loop.DoEvents();
         w.time->Advance(150);
       },
       "slept A@1000 A@1100"},
      {"queued events run first, and a callback's posts before the next timer",
       [](World& w) {
         w.Arm(w.pc1.host, "A", 100, [&w](int) { w.Post(w.pc1.host, "P"); });
         w.Arm(w.pc1.host, "B", 100);
         w.Post(w.pc1.host, "E");
         w.time->Advance(100);
       },
       "E A@100 P B@100"},
      {"a closed client's timers and posts never run, and it arms nothing",
       [](World& w) {
         w.Arm(w.pc1.addin, "B", 100);
         w.Post(w.pc1.addin, "E");
         w.pc1.addin.Close();
         w.Mark("set=" + std::to_string(w.Arm(w.pc1.addin, "C", 100)));
         w.Arm(w.pc1.host, "A", 100);
         w.time->Advance(250);
       },
       "set=0 A@100 A@200"},
      {"a client closed inside its own callback",
       [](World& w) {
         w.Arm(w.pc1.addin, "B", 100, [&w](int) {
           w.pc1.addin.Close();
           w.Mark("closed");
         });
         w.time->Advance(350);
       },
       "B@100 closed"},
      {"machines interleave by due time; ties go by machine before arming",
       [](World& w) {
         w.Arm(w.pc2.host, "B", 100);
         w.Arm(w.pc1.host, "A", 150);
         w.time->Advance(300);
       },
       "B@100 A@150 B@200 A@300 B@300"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    World w;
    c.script(w);
    EXPECT_EQ(w.Log(), c.log);
  }
}

TEST(MessageLoopTest, TimerCallsReturnWin32Results) {
  World w;
  auto proc = [](int32_t, uint32_t, int32_t, uint32_t) {};
  const int32_t a = w.pc1.host.SetTimer(0, 0, 100, proc);
  ASSERT_NE(a, 0);
  EXPECT_TRUE(w.pc1.host.KillTimer(0, a));
  EXPECT_FALSE(w.pc1.host.KillTimer(0, a));  // already gone
  EXPECT_FALSE(w.pc1.host.KillTimer(0, 9999));

  const int32_t b = w.pc1.host.SetTimer(0, 0, 100, proc);
  EXPECT_NE(b, a);                            // never reused
  EXPECT_FALSE(w.pc1.addin.KillTimer(0, b));  // another program's timer
  EXPECT_FALSE(w.pc1.host.KillTimer(7, b));
  EXPECT_EQ(w.pc1.host.SetTimer(7, 0, 100, proc), 0);  // no windows to arm on
  EXPECT_EQ(w.pc1.host.SetTimer(0, 0, 100, nullptr), 0);

  // What the callback gets: no window, WM_TIMER, its id, the tick.
  std::vector<uint32_t> args;
  const int32_t c =
      w.pc1.host.SetTimer(0, 0, 50, [&](int32_t hwnd, uint32_t msg, int32_t id, uint32_t time) {
        args = {static_cast<uint32_t>(hwnd), msg, static_cast<uint32_t>(id), time};
      });
  w.pc1.host.KillTimer(0, b);
  w.time->Advance(50);
  EXPECT_EQ(args, (std::vector<uint32_t>{0, kWmTimer, static_cast<uint32_t>(c), 50}));
}

TEST(MessageLoopTest, EscapedExceptionsGoToTheProgramsHookAndTheLoopGoesOn) {
  World w;
  std::vector<std::string> host_errors;
  std::vector<std::string> loop_errors;
  auto describe = [](std::exception_ptr ep) -> std::string {
    try {
      std::rethrow_exception(ep);
    } catch (const Error& e) {
      return std::to_string(e.Number());
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  };
  w.pc1.host.SetUncaughtHook([&](std::exception_ptr ep) { host_errors.push_back(describe(ep)); });
  w.pc1.loop.SetUncaughtHook([&](std::exception_ptr ep) { loop_errors.push_back(describe(ep)); });

  w.Arm(w.pc1.host, "A", 100, [](int) { Raise(err::kInvalidCall, "test"); });
  w.Arm(w.pc1.addin, "B", 100);
  w.Post(w.pc1.addin, "E", [] { throw std::runtime_error("boom"); });
  w.time->Advance(200);

  EXPECT_EQ(w.Log(), "E A@100 B@100 A@200 B@200");
  EXPECT_EQ(host_errors, (std::vector<std::string>{"5", "5"}));
  EXPECT_EQ(loop_errors, (std::vector<std::string>{"boom"}));  // the add-in has no hook
}

// Records when the loop asks it to complete, and posts its result.
class FakeIo : public IoSource {
 public:
  FakeIo(MessageLoop& loop, LoopClient& client, World& w)
      : IoSource(loop), loop_(loop), client_(client), w_(w) {}
  void Complete() override { Done("ready"); }
  void Finish() override { Done("finished"); }

 private:
  void Done(const std::string& how) {
    w_.Mark(how + "@" + std::to_string(loop_.clock().TickMs()));
    w_.Post(client_, "Done");
  }
  MessageLoop& loop_;
  LoopClient& client_;
  World& w_;
};

TEST(MessageLoopTest, IoCompletesBeforeEventsAndSleepFinishesItOnManualTime) {
  World w;
  {
    FakeIo io(w.pc1.loop, w.pc1.host, w);
    w.Post(w.pc1.host, "E");
    w.pc1.loop.DoEvents();  // the result posted by the I/O runs in the same pass
    w.pc1.loop.Sleep(500);
    w.Mark("slept@" + std::to_string(w.time->TickMs()));
    w.pc1.loop.DoEvents();
  }
  w.pc1.loop.DoEvents();  // a source gone from the loop is not asked again
  EXPECT_EQ(w.Log(), "finished@0 E Done finished@0 slept@500 finished@500 Done Done");

  RealClock clock;
  MessageLoop loop(clock);
  LoopClient client(loop);
  World log;
  FakeIo io(loop, client, log);
  loop.DoEvents();
  EXPECT_EQ(log.Log().substr(0, 6), "ready@");  // on the real clock only what is ready
}

TEST(MessageLoopTest, ModalLoopOnManualTimeWaitsForTheNextTimer) {
  World w;
  bool closed = false;
  // A timer shows a modal form with a five-minute time-out; the user's
  // scripted click is a post, and the other machine's timers go on.
  w.Arm(w.pc1.host, "Show", 1000, [&](int n) {
    if (n > 1) return;
    w.Arm(w.pc1.host, "TimeOut", 5 * 60 * 1000, [&](int) { closed = true; });
    w.Post(w.pc1.host, "Click");
    w.pc1.loop.RunModal([&] { return closed; });
    w.Mark(">modal ended");
  });
  w.Arm(w.pc2.host, "Other", 2 * 60 * 1000);
  w.time->Advance(1000);
  EXPECT_EQ(w.Log(), "Show@1000 >Click >Other@120000 >Other@240000 >TimeOut@301000 >modal ended");

  for (const char* name : {"Show", "TimeOut"}) w.pc1.host.KillTimer(0, w.ids[name]);
  w.pc2.host.KillTimer(0, w.ids["Other"]);
  try {
    w.pc1.loop.RunModal([] { return false; });
    ADD_FAILURE() << "a modal loop with nothing to wait for returned";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), err::kInvalidCall);
  }
}

// A machine that lost power, here inside one of its own events: its
// programs' timers and posts never run again, the events queued behind
// that one neither, its I/O is asked nothing more, and what they hold is not
// destroyed (a dead process runs no destructors); the other machine goes on.
TEST(MessageLoopTest, AHaltedLoopRunsNothingAndKeepsWhatItHolds) {
  World w;
  const auto held = std::make_shared<int>(0);
  FakeIo io(w.pc1.loop, w.pc1.host, w);
  w.Arm(w.pc1.host, "Dead", 1000, [held](int) {});
  w.Post(w.pc1.host, "PowerCut", [&] { w.pc1.loop.Halt(); });
  w.Post(w.pc1.host, "DeadPost");
  w.Arm(w.pc2.host, "Alive", 1000);
  EXPECT_TRUE(w.pc1.loop.RunPending());
  w.pc1.loop.Halt();
  EXPECT_TRUE(w.pc1.loop.Halted());
  w.time->Advance(2500);
  w.pc1.loop.DoEvents();
  EXPECT_FALSE(w.pc1.loop.RunPending());
  EXPECT_EQ(w.Log(), "PowerCut Alive@1000 Alive@2000");
  EXPECT_EQ(held.use_count(), 2) << "the dead timer still holds its callback";
}

// A clock that is not manual, so the loop waits as on the real clock, but
// whose every reading is a second later: whatever was armed is due at the
// next look, and the loop never blocks for long.
class SteppingClock final : public Clock {
 public:
  int64_t NowUtcMs() const override { return TickMs(); }
  int64_t TickMs() const override { return tick_ += 1000; }
  const std::string& Zone() const override { return zone_; }

 private:
  mutable int64_t tick_ = 0;
  const std::string zone_;
};

TEST(MessageLoopTest, RunAndQuitOnAClockThatIsNotManual) {
  SteppingClock clock;
  MessageLoop loop(clock);
  testing::FailOnUncaught(loop);
  LoopClient client(loop);
  std::vector<std::string> log;

  int beats = 0;
  // The first tick opens a modal loop; its timer cannot fire again inside it.
  client.SetTimer(0, 0, 10, [&](int32_t, uint32_t, int32_t, uint32_t) {
    log.push_back("A");
    loop.RunModal([] { return false; });
    log.push_back("modal ended");
  });
  client.SetTimer(0, 0, 30, [&](int32_t, uint32_t, int32_t, uint32_t) {
    log.push_back("B");
    if (++beats == 3) loop.Quit();
  });
  client.Post([&] { log.push_back("E"); });
  loop.Run();
  EXPECT_EQ(log, (std::vector<std::string>{"E", "A", "B", "B", "B", "modal ended"}));

  // Quit lasts only until Run returns.
  client.Close();
  LoopClient next(loop);
  next.Post([&] {
    log.push_back("again");
    loop.Quit();
  });
  loop.Run();
  EXPECT_EQ(log.back(), "again");
}

}  // namespace
}  // namespace tov::os
