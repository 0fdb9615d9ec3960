// All-day events between computers in different time zones: an all-day
// event keeps its calendar days everywhere, a timed event its instant.
#include <fstream>
#include <iterator>
#include <map>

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

// The zones at the edges: midnight eleven hours behind UTC is the same
// instant as midnight of the next day thirteen hours ahead, and fourteen
// ahead is another hour on. Every computer sends, every other receives.
class AllDayEventsFarZonesTest : public ScenarioTest,
                                 public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  AllDayEventsFarZonesTest()
      : ScenarioTest(GetParam(), false,
                     {{"PCA", "Pacific/Pago_Pago"},    // UTC-11
                      {"PCB", "Pacific/Kiritimati"},   // UTC+14
                      {"PCC", "Pacific/Fakaofo"},      // UTC+13
                      {"PCD", "Europe/Berlin"}}) {}  // UTC+2 in April

  void SetUp() override {
    C();
    AddComputer("PCD", "L004");
    StartAll();
    ASSERT_FALSE(HasFailure());
  }

  std::vector<Computer*> All() { return {&A(), &B(), &C(), &Get("PCD")}; }

  void ReadEverywhere() {
    for (int round = 0; round < 2; ++round) {
      RunUntilIdle();
      for (Computer* on : All()) ReadMessages(*on);
    }
    RunUntilIdle();
  }

  // Every computer but the sender shows the sender's days.
  void ExpectDaysEverywhere(const std::string& subject, Date start, Date end) {
    for (Computer* on : All()) {
      const ol::mapi::Message item = Find(on->folders().calendar, subject);
      ASSERT_FALSE(item.IsNothing()) << subject << " on " << on->Name();
      EXPECT_EQ(os::date::FormatFixed(item.Get("Start").ToDate()), os::date::FormatFixed(start))
          << subject << " on " << on->Name();
      EXPECT_EQ(os::date::FormatFixed(item.Get("End").ToDate()), os::date::FormatFixed(end))
          << subject << " on " << on->Name();
      EXPECT_TRUE(item.Get("AllDayEvent").ToBool()) << subject << " on " << on->Name();
    }
  }
};

TEST_P(AllDayEventsFarZonesTest, EveryZoneShowsTheSendersDays) {
  // Made before the folder is synced: it travels as the sync's data.
  Create(A(), {{"Subject", Variant("Synced from -11")},
               {"Start", Variant(At(2024, 4, 1))},
               {"End", Variant(At(2024, 4, 2))},
               {"AllDayEvent", Variant(true)}});
  SyncFolder(A(), {&B(), &C(), &Get("PCD")}, Calendar);
  RunUntilIdle();
  ExpectDaysEverywhere("Synced from -11", At(2024, 4, 1), At(2024, 4, 2));

  // Each computer makes one with notes (an item file) and one without (data lines).
  const std::vector<Computer*> all = All();
  for (size_t i = 0; i < all.size(); ++i) {
    const int day = 10 + static_cast<int>(i) * 2;
    Create(*all[i], {{"Subject", Variant("File from " + all[i]->Name())},
                     {"Start", Variant(At(2024, 4, day))},
                     {"End", Variant(At(2024, 4, day + 1))},
                     {"AllDayEvent", Variant(true)},
                     {"Body", Variant("the office is closed")}});
    Create(*all[i], {{"Subject", Variant("Lines from " + all[i]->Name())},
                     {"Start", Variant(At(2024, 4, day))},
                     {"End", Variant(At(2024, 4, day + 2))},
                     {"AllDayEvent", Variant(true)}});
  }
  ReadEverywhere();
  for (size_t i = 0; i < all.size(); ++i) {
    const int day = 10 + static_cast<int>(i) * 2;
    ExpectDaysEverywhere("File from " + all[i]->Name(), At(2024, 4, day), At(2024, 4, day + 1));
    ExpectDaysEverywhere("Lines from " + all[i]->Name(), At(2024, 4, day), At(2024, 4, day + 2));
  }

  // Each moves the one another computer made: a change as data lines.
  for (size_t i = 0; i < all.size(); ++i) {
    Computer& other = *all[(i + 1) % all.size()];
    const int day = 1 + static_cast<int>(i) * 3;
    all[i]->world().User().Edit(Find(all[i]->folders().calendar, "Lines from " + other.Name()),
                                {{"Start", Variant(At(2024, 5, day))},
                                 {"End", Variant(At(2024, 5, day + 1))}});
  }
  ReadEverywhere();
  for (size_t i = 0; i < all.size(); ++i) {
    Computer& other = *all[(i + 1) % all.size()];
    const int day = 1 + static_cast<int>(i) * 3;
    ExpectDaysEverywhere("Lines from " + other.Name(), At(2024, 5, day), At(2024, 5, day + 1));
  }
  for (Computer* from : all) {
    for (Computer* to : all) {
      if (from == to) continue;
      EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty())
          << from->Name() << " to " << to->Name() << ": the days put right are not sent back";
    }
  }
  ExpectNoUnprovokedErrors();
}

// The days travel beside Start and End, which stay the instants an older
// reader takes; from an older sender the instants alone tell the days
// within the zones they can.
TEST_P(AllDayEventsFarZonesTest, StartAndEndStayInstantsAndAnOlderSenderStillArrives) {
  Computer& berlin = Get("PCD");
  SyncFolder(A(), {&B(), &C(), &berlin}, Calendar);
  RunUntilIdle();
  Create(A(), {{"Subject", Variant("New line")},
               {"Start", Variant(At(2024, 4, 10))},
               {"End", Variant(At(2024, 4, 11))},
               {"AllDayEvent", Variant(true)}});
  RunUntilIdle();
  std::map<std::string, std::string> sent;
  for (const WaitingMessage& m : ReadWaiting(A(), B()))
    for (const auto& row : m.rows) sent[row.key] = row.value;
  EXPECT_EQ(sent["Start"], "4/10/2024 11:00:00 AM");
  EXPECT_EQ(sent["End"], "4/11/2024 11:00:00 AM");
  EXPECT_EQ(sent["kxAllDayDates"], "2024-04-10;2024-04-11");

  // Berlin's message for Kiritimati as an older version writes it.
  Create(berlin, {{"Subject", Variant("Older")},
                  {"Start", Variant(At(2024, 4, 12))},
                  {"End", Variant(At(2024, 4, 13))},
                  {"AllDayEvent", Variant(true)}});
  RunUntilIdle();
  int taken_out = 0;
  for (const std::string& name : MessagesWaiting(berlin, B())) {
    const std::filesystem::path path = MessageFolder(berlin, B()) / name;
    std::ifstream in(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const size_t at = text.find("\r\nkxAllDayDates #$# ");
    if (at == std::string::npos) continue;
    text.erase(at, text.find("\r\n", at + 2) - at);
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    ++taken_out;
  }
  ASSERT_EQ(taken_out, 1);
  ReadMessages(B());
  const ol::mapi::Message older = Find(B().folders().calendar, "Older");
  ASSERT_FALSE(older.IsNothing());
  EXPECT_EQ(older.Get("Start").ToDate(), At(2024, 4, 12));
  EXPECT_EQ(older.Get("End").ToDate(), At(2024, 4, 13));
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, AllDayEventsFarZonesTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
