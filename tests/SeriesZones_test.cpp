// A recurring series between computers in different time zones: every
// occurrence stands at the same instant everywhere, also across the weeks
// where one zone's clocks change and the other's do not, and occurrences
// changed or cancelled on one computer are the same occurrences on the
// others.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

Date ZoneAt(int y, int mo, int d, int h = 0) { return Date::FromParts(y, mo, d, h); }
Date TimeOfDay(int h) { return Date::FromParts(1899, 12, 30, h); }

class SeriesZonesTest : public ScenarioTest {
 protected:
  SeriesZonesTest()
      : ScenarioTest(
            Mode::kPeer, false,
            {{"PCA", "Europe/Berlin"}, {"PCB", "America/New_York"}, {"PCC", "Asia/Tokyo"}}) {}

  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B(), &C()}, Calendar);
    RunUntilIdle();
  }

  void ReadAll() {
    for (int round = 0; round < 2; ++round)
      for (Computer* c : {&A(), &B(), &C()}) ReadMessages(*c);
    RunUntilIdle();
  }

  // Every occurrence as the computer shows it, in UTC: its start and where,
  // the cancelled ones left out.
  static std::set<std::pair<Date, std::string>> Occurrences(Computer& on,
                                                            const std::string& subject) {
    const ol::mapi::Message series = Find(on.folders().calendar, subject);
    std::set<std::pair<Date, std::string>> out;
    if (series.IsNothing()) return out;
    const std::string zone = on.machine().clock().Zone();
    const ol::RecurrencePattern p = series.GetRecurrencePattern();
    const std::string where = series.Get("Location").ToString();
    for (const Date start : p.OccurrenceStartsUtc()) out.insert({start, where});
    const ol::Exceptions exceptions = p.Exceptions();
    for (int32_t i = 1; i <= exceptions.Count(); ++i) {
      const ol::Exception e = exceptions.Item(i);
      const Date planned = os::date::LocalToUtc(e.OriginalDate(), zone);
      EXPECT_EQ(out.erase({planned, where}), 1u)
          << on.Name() << ": an exception of no planned occurrence";
      if (e.Deleted()) continue;
      const ol::Item moved = e.AppointmentItem();
      out.insert({os::date::LocalToUtc(moved.Get("Start").ToDate(), zone),
                  moved.Get("Location").ToString()});
    }
    return out;
  }

  void ExpectSameEverywhere(const std::string& subject, size_t count) {
    const auto at_a = Occurrences(A(), subject);
    EXPECT_EQ(at_a.size(), count);
    EXPECT_EQ(Occurrences(B(), subject), at_a) << "New York";
    EXPECT_EQ(Occurrences(C(), subject), at_a) << "Tokyo";
  }

  // A weekly series on the computer's own wall clock.
  ol::mapi::Message MakeSeries(Computer& on, const std::string& subject, Date first, int hour,
                               int32_t mask, int32_t count) {
    ol::testing::ItemBuilder item = on.world().NewItem(on.folders().calendar);
    item.Set("Subject", Variant(subject));
    item.Set("Start", Variant(first.AddDays(hour / 24.0)));
    item.Set("End", Variant(first.AddDays((hour + 1) / 24.0)));
    item.Set("Location", Variant("Room 1"));
    item.Set("Body", Variant("weekly"));
    const ol::mapi::Message saved = item.Save();
    const ol::RecurrencePattern p = saved.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.DayOfWeekMask(mask);
    p.PatternStartDate(first);
    p.StartTime(TimeOfDay(hour));
    p.EndTime(TimeOfDay(hour + 1));
    p.Occurrences(count);
    saved.Save();
    RunUntilIdle();
    return saved;
  }

  // The person's change of the series' occurrences is saved; the engine
  // sends it.
  void Saved(const ol::mapi::Message& series) {
    series.Save();
    RunUntilIdle();
  }
};

// A weekly Tuesday series at 10:00 in Berlin, 8 occurrences: Tokyo moves one
// and New York cancels one, Berlin changes another; then Tokyo cancels its
// last occurrence, on Tokyo's wall clock.
TEST_F(SeriesZonesTest, EveryOccurrenceStandsAtTheSameInstantOnAllThree) {
  MakeSeries(A(), "Review", ZoneAt(2024, 4, 16), 10, 4, 8);
  ReadAll();
  ExpectSameEverywhere("Review", 8);
  EXPECT_EQ(Find(B().folders().calendar, "Review").GetRecurrencePattern().StartTime(), TimeOfDay(4))
      << "New York reads the series on its own clock";

  // Tokyo moves 23 April (17:00 there) an hour later and to room 2.
  const ol::mapi::Message at_c = Find(C().folders().calendar, "Review");
  C().world().ChangeOccurrence(at_c, ZoneAt(2024, 4, 23, 17),
                               {{"Start", Variant(ZoneAt(2024, 4, 23, 18))},
                                {"End", Variant(ZoneAt(2024, 4, 23, 19))},
                                {"Location", Variant("Room 2")}});
  Saved(at_c);
  ReadAll();
  // New York cancels 30 April (4:00 there); Berlin moves 7 May to 11:00.
  const ol::mapi::Message at_b = Find(B().folders().calendar, "Review");
  B().world().DeleteOccurrence(at_b, ZoneAt(2024, 4, 30, 4));
  Saved(at_b);
  ReadAll();
  const ol::mapi::Message at_a = Find(A().folders().calendar, "Review");
  A().world().ChangeOccurrence(
      at_a, ZoneAt(2024, 5, 7, 10),
      {{"Start", Variant(ZoneAt(2024, 5, 7, 11))}, {"End", Variant(ZoneAt(2024, 5, 7, 12))}});
  Saved(at_a);
  ReadAll();
  ExpectSameEverywhere("Review", 7);

  // Tokyo cancels its last occurrence: 4 June, 17:00 in Tokyo.
  const ol::mapi::Message last = Find(C().folders().calendar, "Review");
  C().world().DeleteOccurrence(last, ZoneAt(2024, 6, 4, 17));
  Saved(last);
  ReadAll();
  ExpectSameEverywhere("Review", 6);
  const auto at_berlin = Occurrences(A(), "Review");
  EXPECT_EQ(at_berlin.count({ZoneAt(2024, 6, 4, 8), "Room 1"}), 0u) << "Berlin's 4 June is gone";
  EXPECT_EQ(at_berlin.count({ZoneAt(2024, 5, 28, 8), "Room 1"}), 1u);
  ExpectNoUnprovokedErrors();
}

// Europe's clocks go forward on 31 March, New York's on 10 March: a series
// at 10:00 in Berlin is at 4:00 and then 5:00 in New York, and back at 4:00
// from April; made in New York at 9:00 it is at 15:00 and then 14:00 in
// Berlin.
TEST_F(SeriesZonesTest, TheWeeksWhereOneZonesClocksChange) {
  MakeSeries(A(), "Berlin call", ZoneAt(2024, 3, 5), 10, 4, 6);
  MakeSeries(B(), "New York call", ZoneAt(2024, 3, 4), 9, 2, 6);
  ReadAll();
  ExpectSameEverywhere("Berlin call", 6);
  ExpectSameEverywhere("New York call", 6);
  const auto berlin = Occurrences(B(), "Berlin call");
  EXPECT_EQ(berlin.begin()->first, ZoneAt(2024, 3, 5, 9));
  EXPECT_EQ(berlin.rbegin()->first, ZoneAt(2024, 4, 9, 8));
  const auto new_york = Occurrences(A(), "New York call");
  EXPECT_EQ(new_york.begin()->first, ZoneAt(2024, 3, 4, 14));
  EXPECT_EQ(new_york.rbegin()->first, ZoneAt(2024, 4, 8, 13));
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
