// The store's series ends against an independent calendar library.
#include <gtest/gtest.h>
#include <libical/ical.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Recurrence.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

Date At(int y, int mo, int d) { return Date::FromParts(y, mo, d); }

std::string IcalDay(Date d) {
  char text[16];
  std::snprintf(text, sizeof text, "%04d%02d%02d", d.Year(), d.Month(), d.Day());
  return text;
}

// The days the library gives for the rule from start, with its end part.
std::vector<Date> IcalDays(const std::string& rule, Date start, const std::string& end) {
  const std::string text = rule + ";" + end;
  icalrecurrencetype recur = icalrecurrencetype_from_string(text.c_str());
  EXPECT_NE(recur.freq, ICAL_NO_RECURRENCE) << text;
  const std::string from = IcalDay(start);
  icalrecur_iterator* it = icalrecur_iterator_new(recur, icaltime_from_string(from.c_str()));
  std::vector<Date> days;
  for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
       t = icalrecur_iterator_next(it))
    days.push_back(At(t.year, t.month, t.day));
  icalrecur_iterator_free(it);
  return days;
}

struct Row {
  const char* name;
  int32_t type, interval, mask, day_of_month, instance, month_of_year;
  Date start;
  // The same pattern as the library's rule; a day a month lacks falls on
  // the month's last day, which BYSETPOS=-1 over the month's last days says.
  const char* rule;
  int32_t count;
  Date end;
};

const Row kRows[] = {
    {"every third day", 0, 3, 0, 0, 0, 0, At(2024, 1, 30), "FREQ=DAILY;INTERVAL=3", 20,
     At(2024, 4, 15)},
    {"every weekday", 0, 1, 62, 0, 0, 0, At(2024, 3, 2), "FREQ=DAILY;BYDAY=MO,TU,WE,TH,FR", 15,
     At(2024, 3, 29)},
    {"fortnightly on three days", 1, 2, 2 | 8 | 32, 0, 0, 0, At(2024, 2, 28),
     "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR;WKST=SU", 10, At(2024, 6, 1)},
    {"weekends every third week", 1, 3, 1 | 64, 0, 0, 0, At(2024, 1, 2),
     "FREQ=WEEKLY;INTERVAL=3;BYDAY=SU,SA;WKST=SU", 9, At(2024, 5, 5)},
    {"every other month on the 15th", 2, 2, 0, 15, 0, 0, At(2024, 1, 20),
     "FREQ=MONTHLY;INTERVAL=2;BYMONTHDAY=15", 7, At(2025, 1, 14)},
    {"monthly on day 31", 2, 1, 0, 31, 0, 0, At(2024, 1, 10),
     "FREQ=MONTHLY;BYMONTHDAY=28,29,30,31;BYSETPOS=-1", 14, At(2025, 2, 27)},
    {"monthly on day 30", 2, 1, 0, 30, 0, 0, At(2023, 12, 1),
     "FREQ=MONTHLY;BYMONTHDAY=28,29,30;BYSETPOS=-1", 5, At(2024, 3, 1)},
    {"second Tuesday", 3, 1, 4, 0, 2, 0, At(2024, 1, 20), "FREQ=MONTHLY;BYDAY=2TU", 12,
     At(2024, 9, 9)},
    {"last Friday every quarter", 3, 3, 32, 0, 5, 0, At(2024, 2, 1),
     "FREQ=MONTHLY;INTERVAL=3;BYDAY=-1FR", 6, At(2025, 5, 30)},
    {"last weekday", 3, 1, 62, 0, 5, 0, At(2024, 3, 31),
     "FREQ=MONTHLY;BYDAY=MO,TU,WE,TH,FR;BYSETPOS=-1", 8, At(2024, 11, 28)},
    {"yearly on 14 July", 5, 1, 0, 14, 0, 7, At(2020, 8, 1), "FREQ=YEARLY;BYMONTH=7;BYMONTHDAY=14",
     5, At(2023, 7, 14)},
    {"yearly on 29 February", 5, 1, 0, 29, 0, 2, At(2024, 2, 29),
     "FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=28,29;BYSETPOS=-1", 6, At(2031, 3, 1)},
    {"yearly in months", 5, 12, 0, 3, 0, 5, At(2024, 5, 3), "FREQ=YEARLY;BYMONTH=5;BYMONTHDAY=3", 4,
     At(2026, 5, 2)},
    {"fourth Thursday of November", 6, 1, 16, 0, 4, 11, At(2023, 12, 1),
     "FREQ=YEARLY;BYMONTH=11;BYDAY=4TH", 5, At(2027, 11, 24)},
    {"last Monday of May every other year", 6, 2, 2, 0, 5, 5, At(2024, 5, 28),
     "FREQ=YEARLY;INTERVAL=2;BYMONTH=5;BYDAY=-1MO", 4, At(2032, 5, 31)},
};

class RecurrenceTest : public testing::WorldTest {
 public:
  RecurrencePattern Pattern(const Row& r) {
    const auto app = w.NewItem(s.calendar, 1).Set("Subject", r.name).Save();
    const Item om = Item::From(app);
    om.Set("Start", r.start.AddDays(9.0 / 24));
    const RecurrencePattern p = om.GetRecurrencePattern();
    p.RecurrenceType(r.type);
    p.Interval(r.interval);
    p.DayOfWeekMask(r.mask);
    p.DayOfMonth(r.day_of_month);
    p.Instance(r.instance);
    p.MonthOfYear(r.month_of_year);
    p.PatternStartDate(r.start);
    return p;
  }
};

TEST_F(RecurrenceTest, ACountGivesTheEndDateAndAnEndDateTheCount) {
  for (const Row& r : kRows) {
    SCOPED_TRACE(r.name);
    const auto counted = IcalDays(r.rule, r.start, "COUNT=" + std::to_string(r.count));
    ASSERT_EQ(counted.size(), static_cast<size_t>(r.count));
    const RecurrencePattern p = Pattern(r);
    p.Occurrences(r.count);
    EXPECT_FALSE(p.NoEndDate());
    EXPECT_EQ(p.Occurrences(), r.count);
    EXPECT_EQ(p.PatternEndDate(), counted.back());

    const auto dated = IcalDays(r.rule, r.start, "UNTIL=" + IcalDay(r.end));
    ASSERT_FALSE(dated.empty());
    p.PatternEndDate(r.end);
    EXPECT_EQ(p.Occurrences(), static_cast<int32_t>(dated.size()));
    EXPECT_EQ(p.PatternEndDate(), dated.back()) << "the day of the last occurrence";

    p.NoEndDate(true);
    EXPECT_EQ(p.Occurrences(), 0);
    EXPECT_EQ(p.PatternEndDate(), Date::NoDate());
  }
}

// Days a month lacks, written out: the host's rule, not the library's.
TEST_F(RecurrenceTest, ADayAMonthLacksFallsOnItsLastDay) {
  const RecurrencePattern monthly = Pattern(kRows[5]);
  monthly.Occurrences(3);
  EXPECT_EQ(monthly.PatternEndDate(), At(2024, 3, 31));
  monthly.Occurrences(4);
  EXPECT_EQ(monthly.PatternEndDate(), At(2024, 4, 30));
  monthly.PatternEndDate(At(2024, 2, 28));
  EXPECT_EQ(monthly.Occurrences(), 1) << "29 February 2024 is after the end";
  const RecurrencePattern leap = Pattern(kRows[11]);
  leap.Occurrences(2);
  EXPECT_EQ(leap.PatternEndDate(), At(2025, 2, 28));
  leap.Occurrences(5);
  EXPECT_EQ(leap.PatternEndDate(), At(2028, 2, 29));
}

// What defines the end stays; the other follows a changed pattern, also
// after the item was saved and opened again.
TEST_F(RecurrenceTest, AChangedPatternKeepsWhatEndsIt) {
  const RecurrencePattern counted = Pattern(kRows[0]);
  counted.Occurrences(4);
  EXPECT_EQ(counted.PatternEndDate(), At(2024, 2, 8));
  counted.Interval(1);
  EXPECT_EQ(counted.Occurrences(), 4);
  EXPECT_EQ(counted.PatternEndDate(), At(2024, 2, 2));

  const auto app = w.NewItem(s.calendar, 1).Set("Subject", "Dated").Save();
  Item::From(app).Set("Start", At(2024, 3, 4));  // a Monday
  const RecurrencePattern dated = Item::From(app).GetRecurrencePattern();
  dated.PatternEndDate(At(2024, 3, 31));
  EXPECT_EQ(dated.Occurrences(), 4);
  EXPECT_EQ(dated.PatternEndDate(), At(2024, 3, 25));
  app.Save();
  const Item again = w.NameSpace().GetItemFromID(app.EntryID());
  again.GetRecurrencePattern().DayOfWeekMask(2 | 8);  // Mondays and Wednesdays
  EXPECT_EQ(again.GetRecurrencePattern().PatternEndDate(), At(2024, 3, 25));
  EXPECT_EQ(again.GetRecurrencePattern().Occurrences(), 7);
  // Moved past its last day: the series has none left.
  again.GetRecurrencePattern().PatternStartDate(At(2024, 4, 1));
  EXPECT_EQ(again.GetRecurrencePattern().Occurrences(), 0);
  EXPECT_EQ(again.GetRecurrencePattern().PatternEndDate(), At(2024, 3, 25));
}

// The finite examples of the standard's recurrence rules that one store
// pattern can express, each ended by its count or by its date (an UNTIL at
// midnight UTC ends the day before for a 9:00 series: the date here is that
// day). Set with the pattern first and again with the end first, the store
// ends each series where the library does.
struct Example {
  const char* name;
  int32_t type, interval, mask, instance;
  Date start;
  const char* rule;
  int32_t count;  // 0: ended by `end`
  Date end;
};

const Example kStandardExamples[] = {
    {"daily for 10 occurrences", 0, 1, 0, 0, At(1997, 9, 2), "FREQ=DAILY", 10, {}},
    {"daily until 24 December", 0, 1, 0, 0, At(1997, 9, 2), "FREQ=DAILY", 0, At(1997, 12, 23)},
    {"every 10 days, 5 occurrences", 0, 10, 0, 0, At(1997, 9, 2), "FREQ=DAILY;INTERVAL=10", 5, {}},
    {"weekly for 10 occurrences",
     1,
     1,
     4,
     0,
     At(1997, 9, 2),
     "FREQ=WEEKLY;BYDAY=TU;WKST=SU",
     10,
     {}},
    {"weekly until 24 December", 1, 1, 4, 0, At(1997, 9, 2), "FREQ=WEEKLY;BYDAY=TU;WKST=SU", 0,
     At(1997, 12, 23)},
    {"Tuesday and Thursday for five weeks, until", 1, 1, 4 | 16, 0, At(1997, 9, 2),
     "FREQ=WEEKLY;BYDAY=TU,TH;WKST=SU", 0, At(1997, 10, 6)},
    {"Tuesday and Thursday for five weeks, counted",
     1,
     1,
     4 | 16,
     0,
     At(1997, 9, 2),
     "FREQ=WEEKLY;BYDAY=TU,TH;WKST=SU",
     10,
     {}},
    {"every other week on Monday, Wednesday and Friday until 24 December", 1, 2, 2 | 8 | 32, 0,
     At(1997, 9, 1), "FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE,FR;WKST=SU", 0, At(1997, 12, 23)},
    {"every other week on Tuesday and Thursday, 8 occurrences",
     1,
     2,
     4 | 16,
     0,
     At(1997, 9, 2),
     "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,TH;WKST=SU",
     8,
     {}},
    {"monthly on the first Friday, 10 occurrences",
     3,
     1,
     32,
     1,
     At(1997, 9, 5),
     "FREQ=MONTHLY;BYDAY=1FR",
     10,
     {}},
    {"monthly on the first Friday until 24 December", 3, 1, 32, 1, At(1997, 9, 5),
     "FREQ=MONTHLY;BYDAY=1FR", 0, At(1997, 12, 23)},
    {"the third Tuesday, Wednesday or Thursday, 3 months",
     3,
     1,
     4 | 8 | 16,
     3,
     At(1997, 9, 4),
     "FREQ=MONTHLY;BYDAY=TU,WE,TH;BYSETPOS=3",
     3,
     {}},
    {"every other week on Tuesday and Sunday, weeks from Sunday",
     1,
     2,
     1 | 4,
     0,
     At(1997, 8, 5),
     "FREQ=WEEKLY;INTERVAL=2;BYDAY=TU,SU;WKST=SU",
     4,
     {}},
};

TEST_F(RecurrenceTest, TheStandardsExamplesEndAsTheLibraryEndsThem) {
  for (const Example& x : kStandardExamples) {
    for (const bool end_first : {false, true}) {
      SCOPED_TRACE(std::string(x.name) +
                   (end_first ? ", the end set first" : ", the end set last"));
      const std::vector<Date> days =
          IcalDays(x.rule, x.start,
                   x.count ? "COUNT=" + std::to_string(x.count) : "UNTIL=" + IcalDay(x.end));
      ASSERT_FALSE(days.empty());
      const auto app = w.NewItem(s.calendar, 1).Set("Subject", x.name).Save();
      const Item om = Item::From(app);
      om.Set("Start", x.start.AddDays(9.0 / 24));
      const RecurrencePattern p = om.GetRecurrencePattern();
      const auto end = [&] {
        if (x.count)
          p.Occurrences(x.count);
        else
          p.PatternEndDate(x.end);
      };
      if (end_first) end();
      p.RecurrenceType(x.type);
      p.Interval(x.interval);
      // A daily row has no days of the week: the type leaves none.
      if (x.type != 0) p.DayOfWeekMask(x.mask);
      if (x.instance) p.Instance(x.instance);
      p.PatternStartDate(x.start);
      if (!end_first) end();
      if (x.type == 0) {
        EXPECT_EQ(p.DayOfWeekMask(), 0);
      }
      EXPECT_EQ(p.Occurrences(), static_cast<int32_t>(days.size()));
      EXPECT_EQ(p.PatternEndDate(), days.back());
    }
  }
}

// Item files keep the recurrence record their readers know, without the end
// kind: a count whose last day is the end date reads as a counted series.
TEST_F(RecurrenceTest, AnItemFileCarriesTheSeriesEnd) {
  std::filesystem::create_directories(machine().files().Resolve("C:\\"));
  const auto app = w.NewItem(s.calendar, 1).Set("Subject", "Weekly").Save();
  Item::From(app).Set("Start", At(2024, 3, 4));  // a Monday
  Item::From(app).GetRecurrencePattern().Occurrences(4);
  app.Save();
  app.SaveAs("C:\\weekly.msg", 3);
  std::ifstream in(machine().files().Resolve("C:\\weekly.msg"));
  std::stringstream text;
  text << in.rdbuf();
  const std::string file = text.str();
  const size_t at = file.find("\nrecurrence ");
  ASSERT_NE(at, std::string::npos);
  const std::string line = file.substr(at + 1, file.find('\n', at + 1) - at - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), ' '), 15) << line;
  EXPECT_TRUE(line.ends_with(" \"UTC\"")) << "the series' zone comes last: " << line;

  const auto copy = s.archiveCalendar.Items().Add(int32_t{1});
  copy.Import("C:\\weekly.msg", 3);
  copy.Save();
  const RecurrencePattern q = Item::From(copy).GetRecurrencePattern();
  EXPECT_EQ(q.PatternEndDate(), At(2024, 3, 25));
  q.DayOfWeekMask(2 | 32);  // Mondays and Fridays
  EXPECT_EQ(q.Occurrences(), 4);
  EXPECT_EQ(q.PatternEndDate(), At(2024, 3, 15));
}

// A series keeps its own zone's wall clock on a computer in another zone:
// a weekly 10:00 in Berlin, made before Berlin's clocks go forward and read
// in New York (whose clocks went forward three weeks earlier), starts at the
// same instants on both, reads in New York's time there, and an occurrence
// cancelled in New York is Berlin's occurrence at that instant.
TEST(RecurrenceZones, ASeriesKeepsItsInstantsInAnotherZone) {
  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& berlin = lan.AddMachine({.name = "PCA", .zone = "Europe/Berlin"});
  os::Machine& new_york = lan.AddMachine({.name = "PCB", .zone = "America/New_York"});
  testing::OutlookWorld wa{berlin};
  testing::OutlookWorld wb{new_york};
  const testing::Standard sa = wa.StandardProfile();
  const testing::Standard sb = wb.StandardProfile();

  const auto app = wa.NewItem(sa.calendar, 1).Set("Subject", "Weekly").Save();
  Item::From(app).Set("Start", Date::FromParts(2024, 3, 5, 10));  // a Tuesday
  Item::From(app).Set("End", Date::FromParts(2024, 3, 5, 11));
  const RecurrencePattern pa = Item::From(app).GetRecurrencePattern();
  pa.DayOfWeekMask(4);
  pa.PatternStartDate(Date::FromParts(2024, 3, 5));
  pa.StartTime(Date::FromParts(1899, 12, 30, 10));
  pa.EndTime(Date::FromParts(1899, 12, 30, 11));
  pa.Occurrences(6);
  app.Save();

  std::vector<Date> expected;  // 10:00 in Berlin: 9:00 UTC, 8:00 from 31 March
  for (int week = 0; week < 6; ++week) {
    const Date day = Date::FromParts(2024, 3, 5).AddDays(7.0 * week);
    expected.push_back(day.AddDays((day < Date::FromParts(2024, 3, 31) ? 9.0 : 8.0) / 24));
  }
  EXPECT_EQ(pa.OccurrenceStartsUtc(), expected);

  std::filesystem::create_directories(berlin.files().Resolve("C:\\"));
  std::filesystem::create_directories(new_york.files().Resolve("C:\\"));
  app.SaveAs("C:\\weekly.msg", 3);
  std::filesystem::copy_file(berlin.files().Resolve("C:\\weekly.msg"),
                             new_york.files().Resolve("C:\\weekly.msg"));
  const auto copy = sb.calendar.Items().Add(int32_t{1});
  copy.Import("C:\\weekly.msg", 3);
  copy.Save();
  const RecurrencePattern pb = Item::From(copy).GetRecurrencePattern();
  EXPECT_EQ(pb.OccurrenceStartsUtc(), expected);
  EXPECT_EQ(pb.StartTime(), Date::FromParts(1899, 12, 30, 4)) << "New York's wall clock";
  EXPECT_EQ(pb.PatternStartDate(), Date::FromParts(2024, 3, 5));
  EXPECT_EQ(pb.DayOfWeekMask(), 4);
  EXPECT_EQ(pb.Occurrences(), 6);

  // New York cancels its last occurrence, 4:00 on 9 April there.
  wb.DeleteOccurrence(copy, Date::FromParts(2024, 4, 9, 4));
  copy.Save();
  ASSERT_EQ(pb.Exceptions().Count(), 1);
  EXPECT_EQ(pb.Exceptions().Item(1).OriginalDate(), Date::FromParts(2024, 4, 9, 4));
  copy.SaveAs("C:\\back.msg", 3);
  std::filesystem::copy_file(new_york.files().Resolve("C:\\back.msg"),
                             berlin.files().Resolve("C:\\back.msg"));
  app.Import("C:\\back.msg", 3);
  app.Save();
  ASSERT_EQ(pa.Exceptions().Count(), 1);
  EXPECT_EQ(pa.Exceptions().Item(1).OriginalDate(), Date::FromParts(2024, 4, 9, 10))
      << "Berlin's occurrence at that instant";
  EXPECT_EQ(pa.StartTime(), Date::FromParts(1899, 12, 30, 10)) << "Berlin's wall clock again";

  // A change of days made in New York moves with New York's clock.
  pb.DayOfWeekMask(4 | 16);  // Tuesdays and Thursdays, New York's days
  EXPECT_EQ(pb.DayOfWeekMask(), 4 | 16);
  EXPECT_EQ(pb.OccurrenceStartsUtc(2)[1], Date::FromParts(2024, 3, 7, 9));
}

// A series whose first occurrence falls on another day in the reader's zone
// moves its days with it: 1:00 on Tuesdays in Berlin is Monday evening in
// New York.
TEST(RecurrenceZones, TheDaysMoveWhenTheDateDiffers) {
  RecurrenceRow r;
  r.zone = "Europe/Berlin";
  r.recurrence_type = 1;
  r.day_of_week_mask = 4 | 16;  // Tuesday, Thursday
  r.pattern_start_date = Date::FromParts(2024, 6, 4);
  r.start_time = Date::FromParts(1899, 12, 30, 1);
  r.end_time = Date::FromParts(1899, 12, 30, 2);
  r.no_end_date = true;
  const RecurrenceRow ny = recurrence::InZone(r, "America/New_York");
  EXPECT_EQ(ny.pattern_start_date, Date::FromParts(2024, 6, 3));
  EXPECT_EQ(ny.day_of_week_mask, 2 | 8) << "Monday, Wednesday";
  EXPECT_EQ(ny.start_time, Date::FromParts(1899, 12, 30, 19));
  EXPECT_EQ(ny.end_time, Date::FromParts(1899, 12, 30, 20));
  EXPECT_EQ(recurrence::FromZone(ny, "America/New_York"), r);
  EXPECT_EQ(recurrence::StartsUtc(r, "UTC", 3),
            recurrence::StartsUtc(recurrence::FromZone(ny, "America/New_York"), "UTC", 3));
}

}  // namespace
}  // namespace tov::ol
