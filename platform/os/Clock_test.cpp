/*
 * Runs two manual clocks in different zones on one ManualTime, where results are exact, and then
 * the system clock, where the checks leave slack for the time that passes between two readings. No
 * message loop is attached to the manual time, so Advance has no timers to run and just moves the
 * count on for each clock that shares it.
 */
#include "platform/os/Clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>

#include "platform/core/Date.h"

namespace tov::os {
namespace {

TEST(ClockTest, ManualClocksShareTimeAndKeepTheirZones) {
  const int64_t start = date::DateToUtcMs(Date::FromParts(2024, 3, 5, 12, 0, 0));
  auto time = std::make_shared<ManualTime>(start);
  ManualClock berlin(time, "Europe/Berlin");
  ManualClock new_york(time, "America/New_York");

  EXPECT_EQ(berlin.NowUtc(), Date::FromParts(2024, 3, 5, 12, 0, 0));
  EXPECT_EQ(berlin.Now(), Date::FromParts(2024, 3, 5, 13, 0, 0));
  EXPECT_EQ(new_york.Now(), Date::FromParts(2024, 3, 5, 7, 0, 0));
  EXPECT_EQ(berlin.TickMs(), 0);

  // Advancing one machine's clock moves every machine on the same time.
  berlin.Advance(std::chrono::hours(24 * 26));  // over Berlin's spring change on 31 March
  EXPECT_EQ(new_york.NowUtcMs(), start + 26LL * 24 * 3600 * 1000);
  EXPECT_EQ(new_york.TickMs(), 26LL * 24 * 3600 * 1000);
  // Both zones have gained an hour: Berlin went from UTC+1 to UTC+2 that very morning, New York
  // from UTC-5 to UTC-4 on 10 March, so noon UTC reads 14:00 and 8:00.
  EXPECT_EQ(berlin.Now(), Date::FromParts(2024, 3, 31, 14, 0, 0));
  EXPECT_EQ(new_york.Now(), Date::FromParts(2024, 3, 31, 8, 0, 0));

  // A clock made on its own has time of its own.
  ManualClock alone(start, "UTC");
  alone.Advance(1000);
  EXPECT_EQ(alone.NowUtcMs(), start + 1000);
  EXPECT_EQ(berlin.NowUtcMs(), start + 26LL * 24 * 3600 * 1000);
}

TEST(ClockTest, RealClockFollowsTheSystemClock) {
  RealClock clock;
  const auto system_ms = std::chrono::duration_cast<std::chrono::milliseconds>(
                             std::chrono::system_clock::now().time_since_epoch())
                             .count();
  EXPECT_LT(std::llabs(clock.NowUtcMs() - system_ms), 5000);
  EXPECT_EQ(clock.Zone(), "");  // the system zone
  EXPECT_LT(std::abs(clock.NowUtc().Serial() - date::UtcMsToDate(system_ms).Serial()), 0.001);

  const int64_t first = clock.TickMs();
  EXPECT_GE(clock.TickMs(), first);
  EXPECT_EQ(clock.Manual(), nullptr);
}

}  // namespace
}  // namespace tov::os
