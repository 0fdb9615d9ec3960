// Items the person creates on one computer reaching its partners: the
// item-add event queues the folder, the inspection timer finds the new item
// and the appointment processor sends it with the folder's partner list; the
// partner's reading run creates its copy.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// A timed appointment, 14:00 to 15:30, with a 30-minute reminder. That reminder is what later
// shows that an update coming from B leaves A's own reminder alone.
const ol::testing::Values kNewReview = {{"Subject", Variant("Design review")},
                                     {"Start", Variant(Date::FromParts(2024, 4, 2, 14, 0))},
                                     {"End", Variant(Date::FromParts(2024, 4, 2, 15, 30))},
                                     {"Location", Variant("Room 4")},
                                     {"Body", Variant("bring the drawings")},
                                     {"Categories", Variant("Work, Project X")},
                                     {"Importance", Variant(int32_t{2})},
                                     {"BusyStatus", Variant(int32_t{1})},
                                     {"ReminderSet", Variant(true)},
                                     {"ReminderMinutesBeforeStart", Variant(int32_t{30})}};
// The end of an all-day event is the midnight after its last day, so 1 April to 2 April is one
// day. The test leaves this item untouched after creating it, which makes it the control when a
// neighbour is deleted.
const ol::testing::Values kHoliday = {{"Subject", Variant("Bank holiday")},
                                      {"Start", Variant(Date::FromParts(2024, 4, 1))},
                                      {"End", Variant(Date::FromParts(2024, 4, 2))},
                                      {"AllDayEvent", Variant(true)},
                                      {"BusyStatus", Variant(int32_t{3})}};
// 1 April 2024 is a Monday, so this first meeting falls on the weekly pattern the test puts on it
// afterwards.
const ol::testing::Values kStandup = {{"Subject", Variant("Standup")},
                                      {"Start", Variant(Date::FromParts(2024, 4, 1, 9, 0))},
                                      {"End", Variant(Date::FromParts(2024, 4, 1, 9, 15))},
                                      {"Location", Variant("Room 1")}};
const ol::testing::Values kInvoices = {{"Subject", Variant("Send the invoices")},
                                       {"StartDate", Variant(Date::FromParts(2024, 4, 1))},
                                       {"DueDate", Variant(Date::FromParts(2024, 4, 5))},
                                       {"Status", Variant(int32_t{1})},
                                       {"PercentComplete", Variant(int32_t{25})},
                                       {"Importance", Variant(int32_t{0})},
                                       {"Body", Variant("April and March")}};

// Items are keyed by subject, so two with the same subject collapse into one entry. A duplicate
// copy would therefore go unnoticed here, and callers check the number of items separately.
std::map<std::string, Fields> Snapshot(const ol::mapi::Folder& folder) {
  std::map<std::string, Fields> items;
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder))
    items[item.Subject()] = ScenarioTest::Read(item);
  return items;
}

// Reminders are not synced in these settings: a copy made from a partner's
// item rings on the computer the item was made on only.
std::map<std::string, Fields> NoReminders(std::map<std::string, Fields> items) {
  // The map was taken by value, so erasing here leaves the caller's snapshot whole. Items without
  // reminder fields pass through unchanged.
  for (auto& [subject, fields] : items) {
    fields.erase("ReminderSet");
    fields.erase("ReminderMinutesBeforeStart");
  }
  return items;
}

// The person at the computer makes a new item in the folder.
ol::mapi::Message Create(Computer& on, const ol::mapi::Folder& folder,
                         const ol::testing::Values& values) {
  // Only the store is touched here. The engine has to notice the item by itself, so a caller runs
  // the timers before it looks for messages.
  ol::testing::ItemBuilder item = on.world().NewItem(folder);
  for (const auto& [name, value] : values) item.Set(name, value);
  return item.Save();
}

// The same round on a LAN server folder and peer-to-peer through the
// partners' shares.
class NewItemsTest : public ScenarioTest, public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  NewItemsTest() : ScenarioTest(GetParam()) {}

  void SetUp() override {
    StartAll();
    // An ASSERT that fails inside StartAll returns from that function only. This check stops SetUp
    // too, and googletest then skips the test body.
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    SyncFolder(A(), {&B()}, Tasks);
    // Work left over from pairing the folders is finished here, before the test makes its first
    // item.
    RunUntilIdle();
  }

  // The message types waiting from one computer for another, by the first
  // field of each header file.
  std::vector<std::string> Types(const Computer& from, const Computer& to) const {
    std::vector<std::string> types;
    for (const std::string& name : MessagesWaiting(from, to)) {
      // A message may have an item file beside its header, so counting the .txt files alone counts
      // such a message once.
      if (!name.ends_with(".txt")) continue;
      const std::string text = os::testing::ReadFile(MessageFolder(from, to) / name);
      // A header that begins "APPNEW#$" gives "APPNEW". Without a separator, find returns npos and
      // the whole text is taken, which then matches no expected type.
      types.push_back(text.substr(0, text.find("#$")));
    }
    return types;
  }

  static std::string ItemID(Computer& on, const ol::mapi::Folder& folder,
                            const std::string& subject) {
    const ol::mapi::Message item = Find(folder, subject);
    // A missing item gives an empty ID, and so may one without an ID. Two empty IDs would compare
    // equal, so the test first checks that A's are not empty.
    return item.IsNothing() ? "" : on.g().gofldmon->GetItemID(item);
  }
};

// Created on A, changed on B, deleted on A. No one calls the engine: the
// store's events and the engines' own timers send every message.
TEST_P(NewItemsTest, CreatedOnAChangedOnBDeletedOnA) {
  Create(A(), A().folders().calendar, kNewReview);
  Create(A(), A().folders().calendar, kHoliday);
  Create(A(), A().folders().tasks, kInvoices);
  // This is saved as a single appointment first, then turned into a series and saved again before
  // the timers run. The test expects one APPNEW for it, not two messages.
  const ol::mapi::Message series = Create(A(), A().folders().calendar, kStandup);
  const ol::RecurrencePattern p = series.GetRecurrencePattern();
  // Type 1 is weekly in Outlook. It is set first because it decides which other pattern properties
  // apply. Six occurrences from 1 April give 1, 8, 15, 22 and 29 April and 6 May.
  p.RecurrenceType(1);
  p.Interval(1);
  p.DayOfWeekMask(2);  // Mondays
  p.PatternStartDate(Date::FromParts(2024, 4, 1));
  p.Occurrences(6);
  // An occurrence is named by its original start, 9:00, although it moves to 10:00. The exception
  // is looked up on B under that same original time.
  A().world().ChangeOccurrence(series, Date::FromParts(2024, 4, 8, 9, 0),
                               {{"Start", Variant(Date::FromParts(2024, 4, 8, 10, 0))},
                                {"End", Variant(Date::FromParts(2024, 4, 8, 10, 15))},
                                {"Location", Variant("Room 2")}});
  A().world().DeleteOccurrence(series, Date::FromParts(2024, 4, 15, 9, 0));
  series.Save();
  RunUntilIdle();

  // Three calendar items and one task make four APPNEW, since tasks travel under the same type.
  // The two folders add one SYNCMP each.
  EXPECT_THAT(Types(A(), B()),
              UnorderedElementsAre("APPNEW", "APPNEW", "APPNEW", "APPNEW", "SYNCMP", "SYNCMP"))
      << "four new items and each folder's partner list once";
  const std::string review_id = ItemID(A(), A().folders().calendar, "Design review");
  const std::string invoices_id = ItemID(A(), A().folders().tasks, "Send the invoices");
  EXPECT_FALSE(review_id.empty()) << "the new item got its ID on A";
  EXPECT_FALSE(invoices_id.empty());

  ReadMessages(B());

  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_EQ(NoReminders(Snapshot(B().folders().calendar)),
            NoReminders(Snapshot(A().folders().calendar)));
  EXPECT_EQ(Snapshot(B().folders().tasks), Snapshot(A().folders().tasks));
  // The snapshots would match even if B held an item twice, so the counts rule that out. The
  // series counts as one item, with its exceptions inside it.
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(3));
  EXPECT_THAT(Items(B().folders().tasks), SizeIs(1));
  const Fields standup = Snapshot(B().folders().calendar)["Standup"];
  EXPECT_EQ(standup.count("Exception 4/8/2024 9:00:00 AM"), 1u);
  EXPECT_EQ(standup.count("Exception 4/15/2024 9:00:00 AM"), 1u);
  const Fields review = Snapshot(B().folders().calendar)["Design review"];
  EXPECT_EQ(review.at("Location"), "Room 4");
  EXPECT_EQ(review.at("Categories"), "Work, Project X");
  EXPECT_EQ(review.at("ReminderSet"), "False") << "reminders are not synced";
  EXPECT_EQ(Snapshot(B().folders().calendar)["Bank holiday"].at("AllDayEvent"), "True");
  EXPECT_EQ(Snapshot(B().folders().tasks)["Send the invoices"].at("PercentComplete"), "25");
  EXPECT_EQ(ItemID(B(), B().folders().calendar, "Design review"), review_id)
      << "B's copy carries A's item ID";
  EXPECT_EQ(ItemID(B(), B().folders().tasks, "Send the invoices"), invoices_id);
  // B's engine gets its chance to react to the copies it has just made. Without this run the check
  // for silence would pass before anything could be sent.
  RunUntilIdle();
  EXPECT_THAT(Types(B(), A()), IsEmpty()) << "B's new copies are not new items of B's";

  lan_.Advance(400);  // the person at B looks at the new items
  B().world().User().Edit(Find(B().folders().calendar, "Design review"),
                          {{"Location", Variant("Room 7")},
                           {"Start", Variant(Date::FromParts(2024, 4, 2, 15, 0))},
                           {"End", Variant(Date::FromParts(2024, 4, 2, 16, 30))}});
  B().world().User().Edit(
      Find(B().folders().tasks, "Send the invoices"),
      {{"Status", Variant(int32_t{2})}, {"PercentComplete", Variant(int32_t{100})}});
  RunUntilIdle();
  // The holiday and the series were not edited and so add nothing, and no partner list goes out
  // this time.
  EXPECT_THAT(Types(B(), A()), UnorderedElementsAre("APPUPD", "APPUPD"));
  ReadMessages(A());

  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  EXPECT_EQ(NoReminders(Snapshot(A().folders().calendar)),
            NoReminders(Snapshot(B().folders().calendar)));
  EXPECT_EQ(Snapshot(A().folders().tasks), Snapshot(B().folders().tasks));
  EXPECT_EQ(Snapshot(A().folders().calendar)["Design review"].at("Location"), "Room 7");
  // B's copy has its reminder off, so taking over every field of B's update would have lost this
  // value.
  EXPECT_EQ(Snapshot(A().folders().calendar)["Design review"].at("ReminderMinutesBeforeStart"),
            "30")
      << "A keeps its own reminder";
  EXPECT_EQ(Snapshot(A().folders().tasks)["Send the invoices"].at("Status"), "2");
  RunUntilIdle();
  EXPECT_THAT(Types(A(), B()), IsEmpty()) << "an applied change is not sent back";

  // Taken before the delete, so that any side effect on another item of B's calendar shows up as a
  // difference.
  const Fields holiday = Snapshot(B().folders().calendar)["Bank holiday"];
  A().world().User().Delete(Find(A().folders().calendar, "Design review"));
  RunUntilIdle();
  EXPECT_THAT(Types(A(), B()), UnorderedElementsAre("APPDEL"));
  ReadMessages(B());

  EXPECT_TRUE(Find(B().folders().calendar, "Design review").IsNothing());
  EXPECT_FALSE(Find(B().folders().deleted, "Design review").IsNothing())
      << "B's copy goes to Deleted Items";
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(2));
  EXPECT_EQ(Snapshot(B().folders().calendar)["Bank holiday"], holiday);
  EXPECT_EQ(Snapshot(B().folders().tasks), Snapshot(A().folders().tasks));
  EXPECT_EQ(NoReminders(Snapshot(B().folders().calendar)),
            NoReminders(Snapshot(A().folders().calendar)));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  // Moving B's copy to Deleted Items is itself a change in B's store, so B's timers run before the
  // check that nothing was sent.
  RunUntilIdle();
  EXPECT_THAT(Types(B(), A()), IsEmpty()) << "a received delete is not announced back";
  ExpectNoUnprovokedErrors();
}

// The whole round runs once for each mode, the two FTP ones included, each time with a fresh
// fixture.
INSTANTIATE_TEST_SUITE_P(Modes, NewItemsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer,
                                           ScenarioTest::Mode::kFtp, ScenarioTest::Mode::kFtpZip),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
