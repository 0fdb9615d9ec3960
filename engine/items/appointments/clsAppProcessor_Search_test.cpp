/*
 * Checks how the processor finds an appointment or task by its subject, times, location or status,
 * how it finds one by the identity stored at creation, and how it turns those values into text.
 * App stores an appointment from 10:00 to 11:00 local time and Find asks for that same hour in
 * UTC, so a test need only vary the day, subject, location, ID or folder. Cases that must not meet
 * each other's items sit on different days. The duplicates flag and the subject go to the
 * processor by reference, so tests also look at what a search leaves in them.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Optional;
using ::testing::SizeIs;

// Berlin is an hour ahead of UTC in March 2024, so the UTC texts the
// searches take differ from the local times the items show.
class AppSearchTest : public testing::ItemWorldTest {
 protected:
  // proc_ is initialised before this body runs, so this monitor is not yet in g_ while the
  // processor is being constructed.
  AppSearchTest() : ItemWorldTest("Europe/Berlin") {
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
  }

  static Date At(int day, int hour) { return Date::FromParts(2024, 3, day, hour, 0); }

  // An appointment from hour to hour + 1 on that day of March.
  ol::mapi::Message App(const ol::mapi::Folder& fld, const std::string& subject, int day,
                        const std::string& location = "", const char* id = "PC2_000001") {
    auto b = w_.NewItem(fld, int32_t{1})
                 .Set("Subject", subject)
                 .Set("Start", At(day, 10))
                 .Set("End", At(day, 11))
                 .Set("Location", location);
    // A null id leaves the property off the item, while an empty string writes it with an empty
    // value. ItemIDsDecideWhichItemsCanBeFound needs both kinds.
    if (id) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }

  // Searches s_.calendar for the identity of the day's 10:00 to 11:00.
  clsAppProcessor::FoundItems Find(int day, const std::string& location, std::string subject,
                                   bool& dups, bool no_id = false, bool restrict = false,
                                   const ol::mapi::Folder* fld = nullptr) {
    // subject is Find's own copy, because the processor may rewrite the string it is given. A test
    // that wants the rewritten text calls the processor directly.
    return proc_.FindAppOnLogicalID(fld ? *fld : s_.calendar, Utc(At(day, 10)), Utc(At(day, 11)),
                                    location, subject, dups, no_id, restrict, false);
  }
  // The fixed shift of one hour holds until Berlin's clocks go forward on 31 March 2024, so days
  // passed here must lie before that. At(4, 10) becomes 9:00 on 4 March.
  static std::string Utc(Date local) { return Variant(local.AddSeconds(-3600)).ToString(); }

  // The dash stands for no item, so found and not found can be compared in one expectation.
  std::string SubjectOf(const ol::mapi::Message& m) { return m.IsNothing() ? "-" : m.Subject(); }

  clsAppProcessor proc_{g()};
};

// The table pins down how loosely subjects compare. A bracket prefix is dropped and case is
// ignored, so "[PC2] team MEETING" finds "Team meeting". An "'s" on one side only is forgiven
// before Birthday or Anniversary, but not before a lower-case birthday. A shared beginning is not
// enough: "Anna Smiths Birthday" does not find "Anna Smithson Birthday".
TEST_F(AppSearchTest, SubjectsMatchWithoutPrefixesAndWithTheBirthdayTolerance) {
  struct Case {
    const char* item;
    const char* received;
    bool found;
  } cases[] = {
      {"Anna Smith's Birthday", "[Team] Anna Smith Birthday", true},
      {"Anna Smith Birthday", "Anna Smith's Birthday", true},
      {"Anna Birthday", "Bob Birthday", false},
      {"Birthday", "Birthday Bob", false},
      {"anna's birthday", "anna birthday", false},
      {"Anna Smithson Birthday", "Anna Smiths Birthday", false},
      {"Anna Smith's Anniversary", "Anna Smith Anniversary", true},
      {"Team meeting", "[PC2] team MEETING", true},
  };
  // The day is raised before it is used, so the eight cases fall on 2 to 9 March and a search
  // cannot meet the item of another case.
  int day = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.item);
    App(s_.calendar, c.item, ++day, "Room 1");
    bool dups = false;
    const auto found = Find(day, "Room 1", c.received, dups);
    EXPECT_EQ(SubjectOf(found.item), c.found ? c.item : "-");
    // Without the restrict argument the result comes back as a single item and the collection
    // stays unset, whether or not there was a match.
    EXPECT_FALSE(found.items.has_value());
  }
}

// The two items differ only in their location, so a search that ignored it would match both and
// raise the flag.
TEST_F(AppSearchTest, LocationIsOneConditionAndTheItemsMustAgree) {
  App(s_.calendar, "Review", 4, "");
  App(s_.calendar, "Review", 4, "Room 1");
  bool dups = false;
  EXPECT_EQ(Find(4, "", "Review", dups).item.Get("Location").ToString(), "");
  EXPECT_FALSE(dups) << "an empty location still wants a blank location on the item";
  // Case does not matter for the location either: "ROOM 1" finds the item that says "Room 1".
  EXPECT_EQ(Find(4, "ROOM 1", "Review", dups).item.Get("Location").ToString(), "Room 1");
  EXPECT_FALSE(dups);
  EXPECT_TRUE(Find(4, "Room 2", "Review", dups).item.IsNothing());
}

// With two equal items the plain search returns the one saved first and reports the second through
// the flag.
TEST_F(AppSearchTest, TwoMatchesGiveTheFirstAndTheDuplicatesFlag) {
  const auto first = App(s_.calendar, "Review", 5, "", "PC2_000001");
  App(s_.calendar, "Review", 5, "", "PC2_000002");
  bool dups = false;
  EXPECT_EQ(Find(5, "", "Review", dups).item.EntryID(), first.EntryID());
  EXPECT_TRUE(dups);

  // The flag is still true from the search above. It is cleared so that the last check shows what
  // the restricted search itself does to it.
  dups = false;
  const auto all = Find(5, "", "Review", dups, false, /*restrict=*/true);
  ASSERT_TRUE(all.items.has_value());
  EXPECT_THAT(*all.items, SizeIs(2));
  EXPECT_FALSE(dups) << "a collection is no duplicate";
}

// Callers can tell two outcomes apart: an unset collection for a folder without items, and a set
// but empty one for a folder whose items do not match. The task search does not make this
// difference and leaves the collection unset in the second case too.
TEST_F(AppSearchTest, ARestrictedSearchTellsAnEmptyFolderFromNoMatch) {
  bool dups = false;
  std::string subject = "Review";
  EXPECT_FALSE(proc_
                   .FindAppOnLogicalID(s_.archiveCalendar, Utc(At(6, 10)), Utc(At(6, 11)), "",
                                       subject, dups, false, true, false)
                   .items.has_value())
      << "an empty folder gives no collection";
  App(s_.calendar, "Other", 6);
  // Optional(IsEmpty()) wants the collection to be present and to hold nothing. "Other" lies in
  // the same hour, so the subject alone rules it out.
  EXPECT_THAT(Find(6, "", "Review", dups, false, true).items, Optional(IsEmpty()));

  const auto task = w_.NewItem(s_.tasks, int32_t{3}).Set("Subject", "Other").Save();
  (void)task;
  EXPECT_FALSE(proc_.FindTaskOnLogicalID(s_.tasks, "", "", "0", subject, dups, false, true)
                   .items.has_value())
      << "the task search makes no collection without a match";
}

// An item that never had an ID property (a copy the person made on both
// computers before an advanced-mode sync) counts as one without an ID.
TEST_F(AppSearchTest, ItemIDsDecideWhichItemsCanBeFound) {
  App(s_.calendar, "No ID", 7, "", nullptr);
  App(s_.calendar, "Empty ID", 8, "", "");
  // This search passes over an item marked duplicateID, whereas FindAppOnOrgLogicalID still finds
  // one.
  App(s_.calendar, "Duplicate", 9, "", "duplicateID");
  App(s_.calendar, "Synced", 10, "", "PC2_000003");
  // A normal search accepts items with or without an ID. With no_id set it is narrowed to those
  // without one, which is why "Synced" is found in the first mode and not in the second.
  struct Case {
    int day;
    const char* subject;
    bool no_id;
    bool found;
  } cases[] = {
      {7, "No ID", false, true},   {7, "No ID", true, true},       {8, "Empty ID", false, true},
      {8, "Empty ID", true, true}, {9, "Duplicate", false, false}, {10, "Synced", false, true},
      {10, "Synced", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subject) + (c.no_id ? " without ID" : ""));
    bool dups = false;
    EXPECT_EQ(!Find(c.day, "", c.subject, dups, c.no_id).item.IsNothing(), c.found);
  }
}

// The marker is replaced together with the blanks around it, both for the comparison and in the
// caller's string, so the caller ends up with the subject as the item holds it.
TEST_F(AppSearchTest, ALineBreakTravelsAsAMarkerAndComesBackInTheSubject) {
  App(s_.calendar, "Line one\r\nLine two", 11);
  bool dups = false;
  std::string subject = "Line one CrLf Line two";
  const auto found = proc_.FindAppOnLogicalID(s_.calendar, Utc(At(11, 10)), Utc(At(11, 11)), "",
                                              subject, dups, false, false, false);
  EXPECT_FALSE(found.item.IsNothing());
  EXPECT_EQ(subject, "Line one\r\nLine two");
}

TEST_F(AppSearchTest, UtcReadersGiveTheStoredTimes) {
  const auto app = App(s_.calendar, "Review", 12);
  std::string start, end;
  proc_.GetGMTstartEndTimes(ol::Item::From(app), start, end);
  EXPECT_EQ(start, "3/12/2024 9:00:00 AM");
  EXPECT_EQ(end, "3/12/2024 10:00:00 AM");

  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Report")
                        .Set("DueDate", Date::FromParts(2024, 3, 20))
                        .Save();
  // The old text shows that the reader clears its output when the task has no start date, instead
  // of leaving the caller's value standing.
  std::string task_start = "old", due;
  proc_.GetGMTstartdueDates(task, task_start, due);
  EXPECT_EQ(task_start, "") << "no start date";
  // Midnight on 20 March in Berlin is 23:00 UTC on the 19th, so the UTC text of a due date can
  // name the day before.
  EXPECT_EQ(due, "3/19/2024 11:00:00 PM");
}

TEST_F(AppSearchTest, TasksAreFoundByStatusDatesAndTheExactSubject) {
  const auto due_only = w_.NewItem(s_.tasks, int32_t{3})
                            .Set("Subject", "Report")
                            .Set("DueDate", Date::FromParts(2024, 3, 20))
                            .Set("Status", int32_t{1})
                            .Named(ol::kProgramSet, "kxSCid", "PC2_000010")
                            .Save();
  // This task shares subject, due date and status with the first one and differs by having a start
  // date. An empty start in the search must therefore mean "has none" and not "any".
  w_.NewItem(s_.tasks, int32_t{3})
      .Set("Subject", "Report")
      .Set("StartDate", Date::FromParts(2024, 3, 18))
      .Set("DueDate", Date::FromParts(2024, 3, 20))
      .Set("Status", int32_t{1})
      .Named(ol::kProgramSet, "kxSCid", "PC2_000011")
      .Save();
  std::string start, due;
  proc_.GetGMTstartdueDates(due_only, start, due);
  ASSERT_EQ(start, "");

  // Tasks lose the bracket prefix like appointments do, but their subjects compare with case:
  // "report" does not find "Report".
  struct Case {
    const char* subject;
    const char* status;
    bool found;
  } cases[] = {
      {"[PC2] Report", "1", true},
      {"report", "1", false},
      {"Report", "2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.subject) + " " + c.status);
    bool dups = false;
    std::string subject = c.subject;
    const auto found =
        proc_.FindTaskOnLogicalID(s_.tasks, "", due, c.status, subject, dups, false, false);
    EXPECT_EQ(found.item.IsNothing(), !c.found);
    if (c.found) {
      EXPECT_EQ(found.item.EntryID(), due_only.EntryID());
    }
    EXPECT_FALSE(dups) << "the task with a start date is no match for a missing one";
  }
}

TEST_F(AppSearchTest, AStatusThatIsNoNumberFailsTheTaskSearch) {
  w_.NewItem(s_.tasks, int32_t{3}).Set("Subject", "Report").Set("Status", int32_t{1}).Save();
  bool dups = false;
  std::string subject = "Report";
  try {
    proc_.FindTaskOnLogicalID(s_.tasks, "", "", "busy", subject, dups, false, false);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 13);
    EXPECT_EQ(e.Source(), "FindTaskOnLogicalID");
    // rfind with position 0 can match only at the very beginning, so this asks whether the
    // description starts with the method's name.
    EXPECT_EQ(e.Description().rfind("FindTaskOnLogicalID: ", 0), 0u) << e.Description();
  }
  EXPECT_THAT(LogWith("clsAppProc.FindTaskOnLogicalID: error# 13 "), SizeIs(1));
}

// The items get no start or end, so only the stored kxOrgLogicalID text can link them to the
// search. The ID plays no part here: the item marked duplicateID is found, and a second item with
// the same text raises the flag.
TEST_F(AppSearchTest, TheIdentityAtCreationFindsDuplicatesToo) {
  auto make = [&](const char* id) {
    return w_.NewItem(s_.calendar, int32_t{1})
        .Set("Subject", "Review")
        .Named(ol::kProgramSet, "kxSCid", id)
        .Named(ol::kProgramSet, "kxOrgLogicalID", "3/4/2024 10:00:00 AM3/4/2024 11:00:00 AMReview")
        .Save();
  };
  const auto dup = make("duplicateID");
  bool dups = false;
  EXPECT_EQ(proc_
                .FindAppOnOrgLogicalID(s_.calendar,
                                       "3/4/2024 10:00:00 AM3/4/2024 11:00:00 AMReview", dups)
                .EntryID(),
            dup.EntryID());
  EXPECT_FALSE(dups);
  make("PC2_000001");
  EXPECT_FALSE(proc_
                   .FindAppOnOrgLogicalID(s_.calendar,
                                          "3/4/2024 10:00:00 AM3/4/2024 11:00:00 AMReview", dups)
                   .IsNothing());
  EXPECT_TRUE(dups);
  EXPECT_TRUE(proc_.FindAppOnOrgLogicalID(s_.calendar, "other", dups).IsNothing());
}

// Both calendars carry the same name, so the name cannot tell them apart. The second round repeats
// the searches after both folders have been visited, which would expose anything remembered under
// the name alone.
TEST_F(AppSearchTest, CalendarsOfOneNameInTwoStoresEachFindTheirOwnItem) {
  ASSERT_EQ(s_.archiveCalendar.Name(), s_.calendar.Name());
  const auto personal = App(s_.calendar, "Review", 13, "", "PC2_000001");
  const auto archive = App(s_.archiveCalendar, "Review", 13, "", "PC2_000002");
  for (int round = 0; round < 2; ++round) {
    bool dups = false;
    EXPECT_EQ(Find(13, "", "Review", dups).item.EntryID(), personal.EntryID());
    EXPECT_EQ(Find(13, "", "Review", dups, false, false, &s_.archiveCalendar).item.EntryID(),
              archive.EntryID());
  }
}

// The arguments are UTC texts and the output is local time, so 9:00 UTC is shown as 10:00 AM. An
// empty location, date or status drops its whole line, while the blank line after the subject
// stays.
TEST_F(AppSearchTest, DisplayTexts) {
  EXPECT_EQ(proc_.GetAppLogicalIDString(Utc(At(4, 10)), Utc(At(4, 11)), "Room 1", "Review"),
            "Subject: Review\r\n\r\n"
            "Start time: 3/4/2024 10:00:00 AM\r\n"
            "End time: 3/4/2024 11:00:00 AM\r\n"
            "Location: Room 1\r\n");
  EXPECT_EQ(proc_.GetAppLogicalIDString(Utc(At(4, 10)), Utc(At(4, 11)), "", "Review"),
            "Subject: Review\r\n\r\n"
            "Start time: 3/4/2024 10:00:00 AM\r\n"
            "End time: 3/4/2024 11:00:00 AM\r\n");
  EXPECT_EQ(proc_.GetTaskLogicalIDString("", Utc(At(20, 9)), "2", "Report"),
            "Subject: Report\r\n\r\nDue Date: 3/20/2024 9:00:00 AM\r\nStatus: complete\r\n");
  EXPECT_EQ(proc_.GetTaskLogicalIDString("", "", "", "Report"), "Subject: Report\r\n\r\n");
}

// Numbers outside a word list, such as status 5 or importance -1, give an empty text and no error.
TEST_F(AppSearchTest, DisplayWords) {
  struct Case {
    std::string (clsAppProcessor::*word)(int32_t);
    int32_t value;
    const char* text;
  } cases[] = {
      {&clsAppProcessor::GetStatus, 0, "not started"},
      {&clsAppProcessor::GetStatus, 1, "in progress"},
      {&clsAppProcessor::GetStatus, 2, "complete"},
      {&clsAppProcessor::GetStatus, 3, "waiting"},
      {&clsAppProcessor::GetStatus, 4, "deferred"},
      {&clsAppProcessor::GetStatus, 5, ""},
      {&clsAppProcessor::GetImportance, 0, "low"},
      {&clsAppProcessor::GetImportance, 1, "normal"},
      {&clsAppProcessor::GetImportance, 2, "high"},
      {&clsAppProcessor::GetImportance, -1, ""},
      {&clsAppProcessor::GetDelegation, 0, "not delegated"},
      {&clsAppProcessor::GetDelegation, 1, "unknown"},
      {&clsAppProcessor::GetDelegation, 2, "not accepted"},
      {&clsAppProcessor::GetDelegation, 3, "declined"},
      {&clsAppProcessor::GetDelegation, 4, ""},
  };
  // The parentheses around proc_.*c.word are needed because a call binds more tightly than the
  // member pointer operator.
  for (const Case& c : cases) EXPECT_EQ((proc_.*c.word)(c.value), c.text) << c.value;
}

}  // namespace
}  // namespace tov
