// All-day events between computers in different time zones: an all-day
// event keeps its calendar days everywhere, a timed event its instant.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::Not;

Date At(int y, int mo, int d, int h = 0) { return Date::FromParts(y, mo, d, h); }

ol::mapi::Message Create(Computer& on, const ol::testing::Values& values) {
  ol::testing::ItemBuilder item = on.world().NewItem(on.folders().calendar);
  for (const auto& [name, value] : values) item.Set(name, value);
  return item.Save();
}

// Berlin is six hours ahead of New York in April.
class AllDayEventsTest : public ScenarioTest,
                         public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  AllDayEventsTest()
      : ScenarioTest(GetParam(), false, {{"PCA", "Europe/Berlin"}, {"PCB", "America/New_York"}}) {}

  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
  }

  // Start and end as the person at the computer reads them, and all-day.
  static std::tuple<Date, Date, bool> When(Computer& on, const std::string& subject) {
    const ol::mapi::Message item = Find(on.folders().calendar, subject);
    if (item.IsNothing()) return {};
    return {item.Get("Start").ToDate(), item.Get("End").ToDate(), item.Get("AllDayEvent").ToBool()};
  }
};

TEST_P(AllDayEventsTest, AnAllDayEventKeepsItsDaysATimedOneItsInstant) {
  Create(A(), {{"Subject", Variant("Holiday")},
               {"Start", Variant(At(2024, 4, 10))},
               {"End", Variant(At(2024, 4, 11))},
               {"AllDayEvent", Variant(true)},
               {"Body", Variant("the office is closed")}});  // a body travels in an item file
  Create(A(), {{"Subject", Variant("Call")},
               {"Start", Variant(At(2024, 4, 10, 15))},
               {"End", Variant(At(2024, 4, 10, 16))}});
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("new item will be imported from msg file"), Not(IsEmpty()));
  EXPECT_EQ(When(B(), "Holiday"), std::make_tuple(At(2024, 4, 10), At(2024, 4, 11), true));
  EXPECT_EQ(When(B(), "Call"), std::make_tuple(At(2024, 4, 10, 9), At(2024, 4, 10, 10), false));

  // Moved on A to two days: the change travels as data lines.
  A().world().User().Edit(Find(A().folders().calendar, "Holiday"),
                          {{"Start", Variant(At(2024, 4, 12))}, {"End", Variant(At(2024, 4, 14))}});
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("item will be imported/updated from TXT file"), Not(IsEmpty()));
  EXPECT_EQ(When(B(), "Holiday"), std::make_tuple(At(2024, 4, 12), At(2024, 4, 14), true));

  // And back from New York to Berlin.
  B().world().User().Edit(Find(B().folders().calendar, "Holiday"),
                          {{"Start", Variant(At(2024, 4, 15))}, {"End", Variant(At(2024, 4, 16))}});
  RunUntilIdle();
  ReadMessages(A());
  EXPECT_EQ(When(A(), "Holiday"), std::make_tuple(At(2024, 4, 15), At(2024, 4, 16), true));
  EXPECT_EQ(When(A(), "Call"), std::make_tuple(At(2024, 4, 10, 15), At(2024, 4, 10, 16), false));
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty()) << "the dates put right here are not sent back";
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, AllDayEventsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
