/*
 * Drives the timer table on a simulated machine whose clock moves when a test advances it, then
 * compares what was dispatched and what was logged. Dispatches are read as text from the test
 * globals, in the order they happened. Log lines come from the machine's log file through
 * NewLines, which moves a mark forward, so each call consumes what it returns.
 */
#include "engine/control/kxTimers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "platform/core/Error.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class TimersTest : public ::testing::Test {
 protected:
  TimersTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), g_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    g_.InitSharedGlobals(false, "16.0");
    // Sets the mark past whatever initialisation logged, so tests see only their own lines.
    mark_ = Lines().size();
  }
  std::vector<std::string> Lines() {
    return testing::ReadLines(pc_, g_.logFolder + "\\PC1_Tovimer.log", true);
  }
  // The log lines written since the fixture was made, or since the last call.
  std::vector<std::string> NewLines() {
    auto all = Lines();
    std::vector<std::string> out(all.begin() + static_cast<std::ptrdiff_t>(mark_), all.end());
    mark_ = all.size();
    return out;
  }
  kxTimers& t() { return g_.timers(); }

  // Declaration order matters: the network is built on the temporary folder, the machine comes
  // from the network and the globals from the machine.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  testing::TestGlobals g_;
  size_t mark_ = 0;
};

// Dispatch follows due time, not arming order: Start at 2 ms, GetRemoteData at 100 and ProcRemData
// at 200. The refused second call would have fired at 5 ms with "other".
TEST_F(TimersTest, FiresOnceWithItsParametersAndFreesTheRow) {
  t().StartTimer("GetRemoteData", 100, "", "two", "three", "four");
  t().StartTimer("GetRemoteData", 5, "other");  // refused: the first stays
  t().StartTimer("ProcRemData", 200);
  t().StartTimer("Start", 2, "a", Variant(), Variant(int32_t{3}), "d", true);
  lan_.Advance(1000);
  EXPECT_THAT(g_.dispatched, ElementsAre("cmd:Start(a,<empty>,3,d)", "GetRemoteData(<empty>,two)",
                                         "ProcRemData(<empty>,<empty>)"));
  // Start leaves no line at all because it is an add-in command, while ProcRemData is logged when
  // set but not when fired.
  EXPECT_THAT(NewLines(),
              ElementsAre("kxTimers.StartTimer: timer set for proc GetRemoteData",
                          "kxTimers.StartTimer: timer is already set for proc GetRemoteData",
                          "kxTimers.StartTimer: timer set for proc ProcRemData",
                          "kxTimers.TimerFired: for proc: GetRemoteData"));
  EXPECT_FALSE(t().IsTimerSet("GetRemoteData"));
}

// At 150 ms A has freed row 0 while B, due at 500, still holds row 1. So C lands in row 0, and D
// finds no free row and is appended as row 2.
TEST_F(TimersTest, RowsAreReusedFromTheTopAndGrowOneAtATime) {
  t().StartTimer("A", 100);
  t().StartTimer("B", 500);
  ASSERT_EQ(t().Rows().size(), 2u);
  lan_.Advance(150);  // A fires and frees row 0
  t().StartTimer("C", 500);
  EXPECT_EQ(t().Rows()[0].name, "C");
  t().StartTimer("D", 500);
  ASSERT_EQ(t().Rows().size(), 3u);
  EXPECT_EQ(t().Rows()[2].name, "D");
  EXPECT_TRUE(t().IsTimerSet("B"));
  EXPECT_FALSE(t().IsTimerSet("b"));  // names are case-sensitive
}

TEST_F(TimersTest, SuspendedTimersComeRoundEveryFiveSeconds) {
  t().StartTimer("GetRemoteData", 100, "x");
  t().SuspendTimer("GetRemoteData");
  g_.gbMonitoring = true;  // re-armed whatever the monitoring state
  lan_.Advance(100);
  EXPECT_THAT(g_.dispatched, IsEmpty());
  // Read after the first firing, so this is already the id of the first retry, and the second
  // retry must bring a different one.
  const auto first_id = t().Rows()[0].timerId;
  lan_.Advance(5000);
  EXPECT_THAT(g_.dispatched, IsEmpty());
  EXPECT_NE(t().Rows()[0].timerId, first_id);
  t().StartTimer("GetRemoteData", 1);  // still armed while suspended
  t().ResumeTimer("GetRemoteData");
  // The retries fall at 100 and 5100 ms, which gives the two suspended lines; this step reaches
  // 10100 ms, where the resumed timer is dispatched with its original parameter.
  lan_.Advance(5000);
  EXPECT_THAT(g_.dispatched, ElementsAre("GetRemoteData(x,<empty>)"));
  auto lines = NewLines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(),
                       "kxTimers.TimerFired: timer for GetRemoteData is suspended and will fire "
                       "again in 5 seconds"),
            2);
}

TEST_F(TimersTest, SuspendAndResumeOfUnknownNamesAreLogged) {
  g_.gbEXLOG = true;
  t().SuspendTimer("Nothing");
  t().ResumeTimer("Nothing");
  // Armed as an add-in command so that StartTimer adds no line of its own to the expected log.
  t().StartTimer("X", 100, {}, {}, {}, {}, true);
  t().SuspendTimer("X");
  t().ResumeTimer("X");
  EXPECT_THAT(NewLines(), ElementsAre("kxTimers.SuspendTimer: timer 'Nothing' is suspended",
                                      "kxTimers.ResumeTimer: timer 'Nothing' to resume is NOT SET!",
                                      "kxTimers.SuspendTimer: timer 'X' is suspended",
                                      "kxTimers.ResumeTimer: timer 'X' is resumed"));
}

TEST_F(TimersTest, LostFiringsAndMissingTargetsAreLogged) {
  t().StartTimer("A", 100);
  const int32_t id = *t().Rows()[0].timerId;
  // No row holds 999, so the whole table is dumped, free row included. The timer of A is untouched
  // and still fires below.
  t().TimerFired(0, os::kWmTimer, 999, 0);
  g_.have_manager = false;
  lan_.Advance(100);
  auto lines = NewLines();
  EXPECT_THAT(
      lines,
      ElementsAre("kxTimers.StartTimer: timer set for proc A",
                  "kxTimers.TimerFired: no procedure to start is found. TimerID: 999",
                  "kxTimers.TimerFired: calls array 0: proc = A timerID = " + std::to_string(id),
                  "kxTimers.TimerFired: calls array 1: proc =  timerID = ",
                  "kxTimers.TimerFired: for proc: A",
                  "kxTimers.TimerFired: goManager is nothing, unable to fire command A"));
  // The row is freed before the dispatch is tried, so A is gone even though there was no manager
  // to take it.
  EXPECT_FALSE(t().IsTimerSet("A"));
}

// Outer fires at 100 ms and sleeps to 200, past Inner's due time of 150, so DoEvents runs Inner
// before Outer has returned. The re-armed Outer is not due for another second and must survive the
// nested firing.
TEST_F(TimersTest, NestedFiringDuringADispatch) {
  t().StartTimer("Outer", 100);
  t().StartTimer("Inner", 150);
  int outer_calls = 0;
  g_.on_dispatch = [&](const std::string& name) {
    if (name != "Outer" || ++outer_calls > 1) return;
    t().StartTimer("Outer", 1000);  // the row is already free
    pc_.loop().Sleep(100);
    pc_.loop().DoEvents();  // lets Inner fire inside Outer
    g_.dispatched.push_back("end Outer");
  };
  lan_.Advance(100);
  EXPECT_THAT(g_.dispatched,
              ElementsAre("Outer(<empty>,<empty>)", "Inner(<empty>,<empty>)", "end Outer"));
  EXPECT_TRUE(t().IsTimerSet("Outer"));
}

TEST_F(TimersTest, FailuresInADispatchAreHandledAndStoppedTimersStayQuiet) {
  g_.on_dispatch = [](const std::string&) { Raise(5, "handler"); };
  t().StartTimer("A", 100);
  lan_.Advance(100);
  EXPECT_EQ(NewLines().back(),
            "error# 5 in proc: kxTimers.TimerFired. Invalid procedure call or argument ");
  g_.on_dispatch = nullptr;

  t().StartTimer("B", 100);
  t().StartTimer("C", 100);
  t().KillTimerForProc("B");
  EXPECT_FALSE(t().IsTimerSet("B"));
  // Discards the lines about setting B and C, so the next check sees only what KillAllTimers
  // writes.
  NewLines();
  t().KillAllTimers();
  // Exactly one line is expected, for C: B was killed by name, and A's row was freed although its
  // handler failed.
  EXPECT_THAT(
      NewLines(),
      ElementsAre(::testing::StartsWith("kxTimers.KillAllTimers: timers is killed with timerid ")));
  EXPECT_THAT(t().Rows(), IsEmpty());
  t().StartTimer("D", 100);
  // D's loop timer still fires, but TimerFired returns before it looks at the table, so nothing is
  // dispatched or logged.
  g_.gbTimersStopped = true;
  g_.dispatched.clear();
  NewLines();
  lan_.Advance(1000);
  EXPECT_THAT(g_.dispatched, IsEmpty());
  EXPECT_THAT(NewLines(), IsEmpty());
}

}  // namespace
}  // namespace tov
