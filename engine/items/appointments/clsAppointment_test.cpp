/*
 * Exercises the appointment and task wrapper from binding an item to deciding what is sent for it.
 * A test builds an item in a simulated Outlook store, binds it with Wrap and, for sending, sets
 * the event source and calls SetMsgType before the checks that may alter the type or stop the
 * item. Change detection compares the item with mirror properties such as kxLinks stored on the
 * item itself, and refreshes them as it goes, so an answer can be had only once per change.
 * Messages, searches, boxes and log lines are recorded by the fixtures and read afterwards.
 */
#include "engine/items/appointments/clsAppointment.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/appointments/Appointment_testing.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class AppointmentTest : public testing::AppointmentWorldTest {
 protected:
  int DeletedCount() { return s_.deleted.Items().Count(); }
  // Gives the recorded calls that begin with the prefix, in the order they were made; an empty
  // result proves that a message or request was not issued.
  std::vector<std::string> Calls(const std::string& prefix) {
    std::vector<std::string> out;
    for (const auto& c : mon_->calls)
      if (c.rfind(prefix, 0) == 0) out.push_back(c);
    return out;
  }
};

// ---------------------------------------------------------------------------
// Binding and message types

TEST_F(AppointmentTest, MessageTypeByEventSource) {
  struct Case {
    int32_t source;
    bool is_new;
    const char* type;
    bool upd_meta_data;
    bool duplicate;
  };
  // An item counts as new when it has no ID, but the source can overrule that: source 2 gives
  // APPUPD and source 10 APPNEW whichever it is. Source 1 gives APPNEW both times and differs only
  // in the metadata flag. Of the comparing sources, 7 asks for a duplicate just for an item
  // without an ID, 9 in both cases.
  const Case cases[] = {
      {0, true, "APPNEW", true, false},   {0, false, "APPUPD", true, false},
      {1, true, "APPNEW", true, false},   {1, false, "APPNEW", false, false},
      {2, true, "APPUPD", true, false},   {2, false, "APPUPD", true, false},
      {5, true, "SYNAPP", true, false},   {5, false, "SYNAPP", true, false},
      {6, true, "SYNWAP", true, false},   {6, false, "SYNWAP", true, false},
      {7, true, "CMPAPN", true, true},    {7, false, "CMPAPP", false, false},
      {8, true, "CPUPAP", false, false},  {8, false, "CPUPAP", false, false},
      {9, true, "CPNWAP", true, true},    {9, false, "CPNWAP", true, true},
      {10, true, "APPNEW", false, false}, {10, false, "APPNEW", false, false},
  };
  const ol::mapi::Message with_id = Review("PC2_000007");
  const ol::mapi::Message without_id = Review();
  for (const Case& c : cases) {
    auto app = Wrap(c.is_new ? without_id : with_id, s_.calendar);
    // Confirms that the presence of the ID alone decides IsNew, which the expectations below build
    // on.
    EXPECT_EQ(app->IsNew(), c.is_new);
    app->EventSource(c.source);
    app->SetMsgType();
    EXPECT_EQ(app->MsgType(), c.type) << c.source << " new " << c.is_new;
    EXPECT_EQ(app->UpdMetaData(), c.upd_meta_data) << c.source << " new " << c.is_new;
    EXPECT_EQ(app->CreateDuplicate(), c.duplicate) << c.source << " new " << c.is_new;
  }
}

TEST_F(AppointmentTest, BindingReadsTheObjectModelItemAndTheLogicalIDLastSent) {
  const ol::mapi::Message app_item = Review("PC2_000007");
  SetNamed(app_item, "kxStart", Variant("3/5/2024 10:00:00 AM"), 0);
  SetNamed(app_item, "kxEnd", Variant("7/5/2024 11:00:00 AM"), 0);
  // The list has an entry, yet IsShared is expected to be false below: binding does not turn it on
  // here.
  SetNamed(app_item, "kxSharedWith", Variant("L001"), 0);
  // Handed the library's item, the wrapper works on the host's.
  auto app = Wrap(app_item, s_.calendar);
  EXPECT_EQ(app->item().TypeName(), "AppointmentItem");
  EXPECT_EQ(app->item().EntryID(), app_item.EntryID());
  EXPECT_EQ(app->SC_ID(), "PC2_000007");
  EXPECT_FALSE(app->IsNew());
  EXPECT_FALSE(app->IsTask());
  EXPECT_FALSE(app->IsShared());
  // Local times of Amsterdam in winter and in summer, sent in GMT.
  EXPECT_EQ(app->OldStart(), "3/5/2024 9:00:00 AM");
  EXPECT_EQ(app->OldEnd(), "7/5/2024 9:00:00 AM");
  EXPECT_EQ(app->OldSubject(), "Review");
  EXPECT_EQ(app->OldLocation(), "Room 1");
  EXPECT_THAT(LogWith("clsApp:AppItem: "),
              ElementsAre(::testing::EndsWith("clsApp:AppItem: PC2_000007 Review isnew: False")));

  const ol::mapi::Message task_item = Task();
  SetNamed(task_item, "kxStartDate", Variant("3/5/2024"), 0);
  auto task = Wrap(task_item, s_.tasks);
  EXPECT_TRUE(task->IsTask());
  EXPECT_TRUE(task->IsNew());
  // A task's start is a plain date and stays as stored; shifting it to GMT could move it to the
  // day before.
  EXPECT_EQ(task->OldStart(), "3/5/2024");
  EXPECT_EQ(task->OldEnd(), "");
  EXPECT_EQ(task->OldStatus(), "0");
}

TEST_F(AppointmentTest, NoReminderWindowWhileAWrapperLives) {
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Call")
                                     .Set("Start", At("3/1/2024 10:00:00 AM"))
                                     .Set("End", At("3/1/2024 11:00:00 AM"))
                                     .Set("ReminderSet", true)
                                     .Set("ReminderMinutesBeforeStart", 15)
                                     .Save();
  {
    // The wrapper's lifetime is this block. The reminder falls due inside it, and no window may
    // open although the item is saved and the message loop runs.
    auto app = Wrap(item, s_.calendar);
    item.Subject("Call back");
    item.Save();
    lan_.Advance(61000);
    machine_.loop().RunPending();
    EXPECT_FALSE(w_.User().ReminderWindowOpen());
  }
  // The same steps without a wrapper do open the window, which shows that the wrapper held it back
  // and that the reminder itself works.
  item.Subject("Call again");
  item.Save();
  lan_.Advance(61000);
  machine_.loop().RunPending();
  EXPECT_TRUE(w_.User().ReminderWindowOpen());
}

// ---------------------------------------------------------------------------
// The item ID

TEST_F(AppointmentTest, NewIDIsSavedAtOnce) {
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Review")
                                     .Set("Start", At("3/5/2024 10:00:00 AM"))
                                     .Set("End", At("3/5/2024 11:00:00 AM"))
                                     .Set("Location", "Conference room on the third floor")
                                     .Set("MessageClass", "IPM.Appointment.Custom")
                                     .Save();
  auto app = Wrap(item, s_.calendar);
  EXPECT_EQ(app->CreateID(), "PC1_000001");
  EXPECT_THAT(Calls("GetNextItemID"), ElementsAre("GetNextItemID(LastAppointmentID)"));
  EXPECT_EQ(Named(item, "kxSCid"), "PC1_000001");
  EXPECT_EQ(Named(item, "kxOrgMsgcls"), "IPM.Appointment.Custom");
  // Start, end, location and subject are joined without separators, and the location is cut to its
  // first 20 characters: "Conference room on the third floor" becomes "Conference room on t".
  EXPECT_EQ(Named(item, "kxOrgLogicalID"),
            "3/5/2024 10:00:00 AM3/5/2024 11:00:00 AMConference room on tReview");
  EXPECT_THAT(LogWith("clsApp:CreateID: "),
              ElementsAre(::testing::EndsWith("clsApp:CreateID: PC1_000001 created for:Review")));
  EXPECT_THAT(g_->boxes, IsEmpty());

  const ol::mapi::Message task_item = Task();
  auto task = Wrap(task_item, s_.tasks);
  // The number runs on from the appointment's, so tasks and appointments never share an ID. The
  // task keeps neither a logical ID nor a message class.
  EXPECT_EQ(task->CreateID(), "PC1_000002");
  EXPECT_EQ(Named(task_item, "kxOrgLogicalID"), "");
  EXPECT_EQ(Named(task_item, "kxOrgMsgcls"), "");
}

TEST_F(AppointmentTest, ItemChangedByAnotherProgramKeepsNoID) {
  mon_->commit_named = false;
  const ol::mapi::Message item = Review();
  auto app = Wrap(item, s_.calendar);
  // A single failure is enough: the "object changed" error must end the attempt without a second
  // try, so the save that would now succeed is not made. The item keeps no ID, and the user sees
  // no box.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kObjectChanged, 1, item.EntryID());
  EXPECT_EQ(app->CreateID(), "");
  EXPECT_EQ(fldmon().GetItemID(item), "");
  EXPECT_THAT(LogWith("item.save failed; retrying"), SizeIs(1));
  EXPECT_THAT(LogWith("2e try"), IsEmpty());
  EXPECT_THAT(g_->boxes, IsEmpty());
}

TEST_F(AppointmentTest, TwoFailedSavesPutTheIDOnACopyAndTheOriginalInDeletedItems) {
  mon_->commit_named = false;
  const ol::mapi::Message item = Review();
  // The reminder, the user property and the folder ID are there to show that the copy made later
  // carries over more than the standard text fields.
  item.Set("ReminderSet", true);
  item.UserProperties().Add("Project", ol::olText).Value(Variant("Apollo"));
  item.Save();
  // Both the first save and its retry fail, and only for this entry ID, so the copy, having
  // another one, can be saved.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 2, item.EntryID());

  auto app = Wrap(item, s_.calendar);
  EXPECT_EQ(app->CreateID(), "PC1_000001");
  const ol::Item copy = app->item();
  // After CreateID the wrapper holds the copy. Code that kept the item from before the call would
  // go on working with the one now in Deleted Items.
  EXPECT_NE(copy.EntryID(), item.EntryID());
  EXPECT_EQ(Named(copy, "kxSCid"), "PC1_000001");
  EXPECT_EQ(Named(copy, "kxFldID"), "PC1_F000001");
  EXPECT_TRUE(copy.ReminderSet());
  EXPECT_EQ(copy.UserProperties().Item(Variant("Project")).Value().ToString(), "Apollo");
  ASSERT_EQ(s_.calendar.Items().Count(), 1);
  EXPECT_EQ(s_.calendar.Items().Item(1).EntryID(), copy.EntryID());
  ASSERT_EQ(DeletedCount(), 1);
  // The mark and the absence of ITMDEL belong together: the original is removed as a local
  // replacement, and no delete message goes out for it.
  EXPECT_EQ(Named(s_.deleted.Items().Item(1), "DelByTovi"), "2");
  EXPECT_THAT(mon_->calls, ::testing::Contains("DeleteItem(Review,False)"));
  EXPECT_THAT(Calls("ITMDEL"), IsEmpty());
  EXPECT_THAT(g_->boxes, IsEmpty());
}

TEST_F(AppointmentTest, RecurringItemThatCannotBeSavedIsNotCopiedAndTheNoticeShowsOnce) {
  mon_->commit_named = false;
  const ol::mapi::Message item = Review();
  item.GetRecurrencePattern().Interval(1);
  item.Save();
  // Four failures cover two runs of two saves each, so the second run meets the same trouble as
  // the first.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 4, item.EntryID());

  for (int run = 0; run < 2; ++run) {
    // A new wrapper for each run, so whatever remembers that the notice was shown must outlive the
    // wrapper. The log line still comes twice, the box once.
    auto app = Wrap(item, s_.calendar);
    EXPECT_EQ(app->CreateID(), "");
    EXPECT_EQ(fldmon().GetItemID(item), "");
  }
  EXPECT_EQ(s_.calendar.Items().Count(), 1);
  EXPECT_EQ(DeletedCount(), 0);
  EXPECT_THAT(mon_->calls, ::testing::Not(::testing::Contains(::testing::StartsWith("Delete"))));
  ASSERT_THAT(g_->boxes, SizeIs(1));
  EXPECT_EQ(g_->boxes[0],
            "Tovimer is trying to sync appointment 'Review'\r\nbut Tovimer is unable to save "
            "this appointment\r\n\r\nSome other application or Add-in might block Tovimer from "
            "saving this appointment!|If this happens more often please visit this help|" +
                g_->techSupportPage + "#addins");
  EXPECT_THAT(LogWith("unable to save notification will be shown"), SizeIs(2));
}

// ---------------------------------------------------------------------------
// Change detection

class ChangeTest : public AppointmentTest {
 protected:
  // The change list of one check, "" for none.
  std::string Check(const ol::Object& item, const ol::mapi::Folder& folder) {
    // Wraps anew for each check, so nothing is carried over but the mirrors on the item. Asking
    // also refreshes those mirrors: a second check right after the first finds nothing.
    auto app = Wrap(item, folder);
    return app->HasAppChanged() ? LastChanges() : "";
  }
  // Takes the list from the latest log line, after the 10 characters of "changes = ". Every name
  // has a space before it, hence the leading space in the expected texts. "?" stands for a change
  // that was reported without a log line, so it cannot pass for "no change".
  std::string LastChanges() {
    const auto lines = LogWith("clsApp.HasAppChanged: TRUE; changes = ");
    if (lines.empty()) return "?";
    const std::string& line = lines.back();
    return line.substr(line.find("changes = ") + 10);
  }
  // An item as last sent: its mirrors in step with it.
  void Baseline(const ol::Object& item, const ol::mapi::Folder& folder) {
    // The first check brings the mirrors in step whatever it reports; the second proves that they
    // now agree. Without it, later expectations would also list the differences left from making
    // the item.
    Check(item, folder);
    ASSERT_EQ(Check(item, folder), "") << "baseline";
  }
  ol::mapi::Message Weekly() {
    const ol::mapi::Message item = Review("PC1_000003");
    const ol::RecurrencePattern rp = item.GetRecurrencePattern();
    rp.RecurrenceType(1);
    rp.DayOfWeekMask(8);
    // Times are fractions of a day: 10.0 / 24 is 10:00 and 11.0 / 24 is 11:00.
    rp.StartTime(Date(10.0 / 24));
    rp.EndTime(Date(11.0 / 24));
    rp.PatternStartDate(At("3/5/2024"));
    rp.Occurrences(10);
    item.Save();
    return item;
  }
};

TEST_F(ChangeTest, EachChangeAgainstItsMirror) {
  struct Case {
    const char* name;
    std::function<void(const ol::mapi::Message&)> change;
    const char* changes;
  };
  // Names come in the order in which the wrapper compares, not in which the test sets them:
  // BusyStatus is set before NoAging and listed after it. Moving the start drags the end along,
  // since the duration is kept, so that row expects both. The partner prefix, the marker category
  // and reminders with their settings off must not count as changes.
  const Case cases[] = {
      {"nothing", [](auto&) {}, ""},
      {"seconds inside a minute", [&](auto& m) { m.Set("Start", At("3/5/2024 10:00:50 AM")); }, ""},
      {"next minute, keeping the duration",
       [&](auto& m) { m.Set("Start", At("3/5/2024 10:01:00 AM")); }, " Start End"},
      {"subject", [](auto& m) { m.Subject("Review 2"); }, " Subject"},
      {"prefix of a partner", [](auto& m) { m.Subject("[PC2] Review"); }, ""},
      {"marker category", [](auto& m) { m.Categories("TovimerChanged"); }, ""},
      {"category", [](auto& m) { m.Categories("Work"); }, " Categories"},
      {"sensitivity and importance",
       [](auto& m) {
         m.Sensitivity(1);
         m.Set("Importance", 2);
       },
       " Sensitivity Importance"},
      {"aging and busy status",
       [](auto& m) {
         m.Set("BusyStatus", 3);
         m.Set("NoAging", true);
       },
       " NoAging BusyStatus"},
      {"reminder without the reminder settings",
       [](auto& m) { m.Set("ReminderMinutesBeforeStart", 30); }, ""},
      {"attendees and resources",
       [](auto& m) {
         m.Set("RequiredAttendees", "ann@example.org");
         m.Set("Resources", "Beamer");
       },
       " RequiredAttendees Resources"},
      {"password", [](auto& m) { m.Set("ConferenceServerPassword", "secret"); },
       " ConferenceServerPassword"},
      {"body", [](auto&) {}, " Body"},
  };
  for (const Case& c : cases) {
    // A fresh item per row, so no mirror from an earlier row can hide or add a change.
    const ol::mapi::Message item = Review("PC1_000001");
    // The ten seconds matter: 10:00:50 lies in the same minute and is no change, while 10:01:00 is
    // just 50 seconds later but in the next minute and is one.
    item.Set("Start", At("3/5/2024 10:00:10 AM"));
    item.Save();
    Baseline(item, s_.calendar);
    c.change(item);
    item.Save();
    auto app = Wrap(item, s_.calendar);
    // The body row leaves the item alone; the test wrapper is told to report a changed body
    // instead.
    app->body_changed = std::string(c.name) == "body";
    EXPECT_EQ(app->HasAppChanged() ? LastChanges() : "", c.changes) << c.name;
    EXPECT_EQ(Check(item, s_.calendar), "") << c.name << ": mirrors refreshed";
  }
  EXPECT_THAT(LogWith("clsApp.HasAppChanged: FALSE"), ::testing::Not(IsEmpty()));
}

TEST_F(ChangeTest, PasswordMirrorHoldsItsChecksum) {
  const ol::mapi::Message item = Review("PC1_000001");
  item.Set("ConferenceServerPassword", "abc");
  item.Save();
  EXPECT_THAT(Check(item, s_.calendar), ::testing::HasSubstr(" ConferenceServerPassword"));
  // The mirror holds "#" and the sum of the character codes: a, b and c are 97, 98 and 99,
  // together 294. The password itself must reach neither the mirror nor the log.
  EXPECT_EQ(Named(item, "kxConferenceServerPassword"), "#294");
  EXPECT_THAT(LogWith("abc"), IsEmpty());
}

TEST_F(ChangeTest, MissingMirrorsCountOnlyWhatHoldsAValue) {
  // Made by hand and never checked before, so it has an ID but no mirrors. Importance and
  // BusyStatus are 0 on purpose: a zero against a missing mirror is no change, and neither is the
  // empty location, whereas subject and times hold values and are listed.
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "Review")
                                     .Set("Start", At("3/5/2024 10:00:00 AM"))
                                     .Set("End", At("3/5/2024 11:00:00 AM"))
                                     .Set("Importance", 0)
                                     .Set("BusyStatus", 0)
                                     .Named(ol::kProgramSet, "kxSCid", "PC1_000001")
                                     .Save();
  EXPECT_EQ(Check(item, s_.calendar), " Subject Start End");
}

TEST_F(ChangeTest, TwoLineLocationIsReportedOnce) {
  const ol::mapi::Message item = Review("PC1_000001");
  Baseline(item, s_.calendar);
  item.Set("Location", "Room 1\r\nSecond floor");
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), " Location");
  // The line break must not make the stored mirror differ from the location it was taken from, or
  // the item would be sent again at every check.
  EXPECT_EQ(Check(item, s_.calendar), "");
}

TEST_F(ChangeTest, BusyOnlyItemComparesItsTimesOnly) {
  const ol::mapi::Message item = Review("PC1_000001");
  Baseline(item, s_.calendar);
  // From here on the item counts as sent with its times only, so the new subject and location
  // below must go unnoticed.
  SetNamed(item, "kxSyncedBussy", Variant(true), 2);
  item.Subject("Secret talks");
  item.Set("Location", "Elsewhere");
  item.Save();
  auto app = Wrap(item, s_.calendar);
  EXPECT_FALSE(app->HasAppChanged());
  EXPECT_THAT(LogWith("has NOT changed"), SizeIs(1));

  item.Set("End", At("3/5/2024 11:30:00 AM"));
  item.Save();
  auto moved = Wrap(item, s_.calendar);
  EXPECT_TRUE(moved->HasAppChanged());
  EXPECT_TRUE(moved->Changed("End"));
  // The subject still differs from its mirror, but it may not slip into the list just because the
  // end has moved.
  EXPECT_FALSE(moved->Changed("Subject"));
  EXPECT_THAT(LogWith("clsApp.HasAppChanged: app synced as Bussy HAS CHANGED; changes =  End"),
              SizeIs(1));
}

TEST_F(ChangeTest, LinksBefore2013Only) {
  const ol::mapi::Message contact = w_.NewItem(s_.contacts).Set("FileAs", "Smith, Ann").Save();
  const ol::mapi::Message item = Review("PC1_000001");
  Baseline(item, s_.calendar);
  item.Links().Add(contact);
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), "") << "2013";

  g_->outlookYear = 2010;
  // The link was added before the switch to 2010 and is found only now, because the earlier check
  // neither reported it nor wrote its mirror.
  EXPECT_EQ(Check(item, s_.calendar), " Links");
  // The last link removed: the mirror still names it, so it is a change.
  item.Links().Remove(1);
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), " Links");
  EXPECT_EQ(Named(item, "kxLinks"), "");
  EXPECT_EQ(Check(item, s_.calendar), "");
}

TEST_F(ChangeTest, RemindersAndFlagDateWithTheReminderSettings) {
  // Both settings are turned on before the baseline, so that the reminder mirrors are in step when
  // the changes start.
  g_->settings.SyncAppReminders = true;
  g_->settings.SyncAppRemChanges = true;
  const ol::mapi::Message item = Review("PC1_000001");
  item.Set("FlagDueBy", At("3/4/2024 9:00:00 AM"));
  item.Save();
  Baseline(item, s_.calendar);
  item.Set("ReminderMinutesBeforeStart", 30);
  item.Set("ReminderSet", true);
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), " ReminderSet ReminderMinutesBeforeStart");
  // A removed due date goes as a change.
  item.Set("FlagDueBy", Date::NoDate());
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), " FlagDueBy");
  EXPECT_EQ(Named(item, "kxFlagDueBy"), "");
}

TEST_F(ChangeTest, RecurrencePattern) {
  struct Case {
    const char* name;
    std::function<void(const ol::RecurrencePattern&)> before, change;
    const char* changes;
  };
  // Builds a step that sets the interval. The number is captured by value because the step runs
  // long after this call has returned.
  auto interval = [](int32_t n) {
    return [n](const ol::RecurrencePattern& rp) { rp.Interval(n); };
  };
  // An interval of 0 and one of 1 count as equal, so that row expects nothing. The end date is
  // listed only when the pattern has no occurrences; otherwise its move shows as a new count.
  const Case cases[] = {
      {"interval 1 to 2", interval(1), interval(2), " Interval"},
      {"interval 2 to 3", interval(2), interval(3), " Interval"},
      {"interval 0 to 1", interval(0), interval(1), ""},
      // A moved end date changes the count, which goes.
      {"end date moves with the occurrences", [](auto&) {},
       [&](auto& rp) { rp.PatternEndDate(At("6/4/2024")); }, " Occurrences"},
      {"occurrences", [](auto&) {}, [](auto& rp) { rp.Occurrences(12); }, " Occurrences"},
      // An end before the first Wednesday leaves no occurrences.
      {"end date without occurrences", [&](auto& rp) { rp.PatternEndDate(At("3/5/2024")); },
       [&](auto& rp) { rp.PatternEndDate(At("3/4/2024")); }, " PatternEndDate"},
      {"start time", [](auto&) {}, [](auto& rp) { rp.StartTime(Date(9.5 / 24)); }, " StartTime"},
  };
  for (const Case& c : cases) {
    const ol::mapi::Message item = Weekly();
    // The starting pattern is applied ahead of the baseline, so only the second step can be
    // reported as a change.
    c.before(item.GetRecurrencePattern());
    item.Save();
    Baseline(item, s_.calendar);
    c.change(item.GetRecurrencePattern());
    item.Save();
    EXPECT_EQ(Check(item, s_.calendar), c.changes) << c.name;
  }
}

TEST_F(ChangeTest, ExceptionsAndTheEndOfRecurrence) {
  const ol::mapi::Message item = Weekly();
  Baseline(item, s_.calendar);
  // One deleted and one altered occurrence, so that both kinds of exception and their number are
  // reported in a single check.
  w_.DeleteOccurrence(item, At("3/12/2024 10:00:00 AM"));
  w_.ChangeOccurrence(item, At("3/19/2024 10:00:00 AM"),
                      {{"Subject", "Review moved"},
                       {"Start", At("3/19/2024 2:00:00 PM")},
                       {"End", At("3/19/2024 3:00:00 PM")}});
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), " NrExceptions DelExceptions Exceptions");
  EXPECT_EQ(Named(item, "kxDelExceps"), "-10");
  EXPECT_EQ(Check(item, s_.calendar), "");

  // Single again: the pattern is not compared any more.
  ol::mapi::SafeAppointmentItem safe;
  // Clearing the pattern makes the item single. Only IsRecurring is then reported, and kxDelExceps
  // keeps its old value, which shows that the pattern's mirrors are neither compared nor
  // rewritten.
  safe.Item(item);
  safe.ClearRecurrencePattern();
  item.Save();
  EXPECT_EQ(Check(item, s_.calendar), " IsRecurring");
  EXPECT_EQ(Named(item, "kxDelExceps"), "-10");
}

TEST_F(ChangeTest, TaskProperties) {
  const ol::mapi::Message item = Task("PC1_000004");
  Baseline(item, s_.tasks);
  item.Set("Status", 1);
  item.Set("PercentComplete", 50);
  item.Set("DueDate", At("3/8/2024"));
  item.Set("Owner", "Ann");
  item.Save();
  EXPECT_EQ(Check(item, s_.tasks), " Status PercentComplete DueDate Owner");

  // Turned on after the baseline, so the reminder mirrors of this task were not compared up to
  // now. The test therefore asks for two single names and not for the whole list.
  g_->settings.SyncTaskReminders = true;
  item.Set("ReminderPlaySound", true);
  item.Save();
  auto app = Wrap(item, s_.tasks);
  EXPECT_TRUE(app->HasAppChanged());
  EXPECT_TRUE(app->Changed("ReminderPlaySound"));
  EXPECT_FALSE(app->Changed("ReminderSoundFile"));
}

// A wrapper whose number and body mirrors cannot be read.
class UnreadableMirrors : public clsAppointment {
 public:
  using clsAppointment::clsAppointment;

 protected:
  // Raise does not return, so no value is needed. Overriding just the number and the body
  // comparison leaves the text comparison working, which is why Subject can still be found
  // unchanged.
  bool HasLongFieldChanged(const ol::Object&, const std::string&, int32_t) override {
    Raise(5, "mirror", "mirror unreadable");
  }
  bool HasBodyChanged(const ol::Object&) override { Raise(5, "mirror", "body mirror unreadable"); }
};

TEST_F(ChangeTest, FailingComparisonCountsAsChange) {
  const ol::mapi::Message item = Review("PC1_000001");
  Baseline(item, s_.calendar);
  // A comparison that fails counts as a change: the value is sent rather than lost.
  UnreadableMirrors plain(*g_);
  plain.AppItem(item, s_.calendar);
  EXPECT_TRUE(plain.HasAppChanged());
  EXPECT_TRUE(plain.Changed("Sensitivity"));
  EXPECT_TRUE(plain.Changed("Body"));
  EXPECT_FALSE(plain.Changed("Subject"));
  // The failure is logged and not shown to the user, and the check goes on to its end instead of
  // giving up.
  EXPECT_THAT(LogWith("clsApp.HasAppChanged: error# not displayed 5 body mirror unreadable"),
              SizeIs(1));
}

// ---------------------------------------------------------------------------
// Private items

TEST_F(ChangeTest, PrivateRules) {
  struct Case {
    const char* name;
    bool task;
    bool sync_private, busy;  // SyncPrivateAppointments or SyncPrivateTasks; SyncPrivAppsBussy
    bool update;              // an update, else a new item
    int32_t before, after;    // sensitivity last sent and now
    bool moved;
    int32_t result;
    int del_msgs;
    const char* type;
    bool as_busy;
  };
  // Only sensitivity 2 is private; 1 and 3 are sent like 0. ITMDEL goes out when an item sent
  // before turns private (0 to 2, 1 to 2) and, with busy sending, also on the way back (2 to 1).
  // It is then followed by APPNEW where something still has to be sent, because the partner no
  // longer has the item. Result 2 is expected where the item stays home, and for a busy one whose
  // times are the same.
  const Case cases[] = {
      {"stay home: made private", false, false, false, true, 0, 2, false, 2, 1, "APPUPD", false},
      {"stay home: private changed", false, false, false, true, 2, 2, true, 2, 0, "APPUPD", false},
      {"stay home: normal again", false, false, false, true, 2, 0, false, 0, 0, "APPNEW", false},
      {"stay home: personal made private", false, false, false, true, 1, 2, false, 2, 1, "APPUPD",
       false},
      {"stay home: private made confidential", false, false, false, true, 2, 3, false, 0, 0,
       "APPNEW", false},
      {"stay home: new private item", false, false, false, false, 0, 2, false, 2, 0, "APPNEW",
       false},
      {"in full", false, true, false, true, 0, 2, false, 0, 0, "APPUPD", false},
      {"busy: made private", false, true, true, true, 0, 2, false, 0, 1, "APPNEW", true},
      {"busy: subject only", false, true, true, true, 2, 2, false, 2, 0, "APPUPD", true},
      {"busy: moved", false, true, true, true, 2, 2, true, 0, 0, "APPUPD", true},
      {"busy: personal again", false, true, true, true, 2, 1, false, 0, 1, "APPNEW", false},
      {"busy: new private item", false, true, true, false, 0, 2, false, 0, 0, "APPNEW", true},
      {"private task sent", true, true, false, true, 0, 2, false, 0, 0, "APPUPD", false},
      {"private task stays home", true, false, false, true, 0, 2, false, 2, 1, "APPUPD", false},
  };
  for (const Case& c : cases) {
    // The calls are counted per row, so those of the rows before must go.
    mon_->calls.clear();
    g_->settings.SyncPrivateAppointments = !c.task && c.sync_private;
    g_->settings.SyncPrivateTasks = c.task && c.sync_private;
    g_->settings.SyncPrivAppsBussy = c.busy;
    const ol::mapi::Message item = c.task ? Task("PC1_000009") : Review("PC1_000009");
    const ol::mapi::Folder& folder = c.task ? s_.tasks : s_.calendar;
    item.Sensitivity(c.before);
    item.Save();
    // Checked with the old sensitivity in place, so its mirror tells the wrapper what was last
    // sent.
    Baseline(item, folder);
    item.Sensitivity(c.after);
    // The subject changes in every row. For an item sent as busy that alone is not worth a
    // message, which the "subject only" row relies on.
    item.Subject("Talks");
    if (c.moved) item.Set(c.task ? "DueDate" : "End", At("3/8/2024 11:30:00 AM"));
    item.Save();

    auto app = Wrap(item, folder);
    app->EventSource(c.update ? clsAppointment::kChangedItem : clsAppointment::kNewItem);
    // The order counts: the type must be set before CheckPrivateFlagChanges, which may turn APPUPD
    // into APPNEW, and an update must be compared first so that the moved times are known.
    app->SetMsgType();
    if (c.update) app->HasAppChanged();
    EXPECT_EQ(app->CheckPrivateFlagChanges(), c.result) << c.name;
    EXPECT_THAT(Calls("ITMDEL"), SizeIs(c.del_msgs)) << c.name;
    EXPECT_EQ(app->MsgType(), c.type) << c.name;
    // All properties are asked for only where an update was turned into a new item; a row that
    // began as new does not have the flag set by this check.
    EXPECT_EQ(app->AllProps(), std::string(c.type) == "APPNEW" && c.update) << c.name;
    EXPECT_EQ(app->SendAsBusy(), c.as_busy) << c.name;
  }
}

TEST_F(AppointmentTest, PrivateRulesOnlyForSyncedFolders) {
  const ol::mapi::Message item = Review("PC1_000009");
  item.Sensitivity(2);
  item.Save();
  // With no folder synced, the private item yields neither a delete message nor a stop.
  mon_->synced.clear();
  auto app = Wrap(item, s_.calendar);
  app->EventSource(clsAppointment::kChangedItem);
  app->SetMsgType();
  EXPECT_EQ(app->CheckPrivateFlagChanges(), 0);
  EXPECT_THAT(Calls("ITMDEL"), IsEmpty());
}

// ---------------------------------------------------------------------------
// Birthday items

class BirthdayTest : public AppointmentTest {
 protected:
  // An all-day item from 7 to 8 May, the end being the following midnight. The contact link is
  // written only if given, since linked and unlinked items are treated differently when duplicates
  // are removed.
  ol::mapi::Message Birthday(const ol::mapi::Folder& folder, const std::string& contact = "") {
    auto b = w_.NewItem(folder)
                 .Set("Subject", "Ann Smith's Birthday")
                 .Set("Start", At("5/7/2024"))
                 .Set("End", At("5/8/2024"))
                 .Set("AllDayEvent", true);
    if (!contact.empty()) b.Named(ol::kProgramSet, "kxContact", contact);
    return b.Save();
  }
  // The subjects left in the folder, and the result for the item sent.
  int32_t Send(const ol::mapi::Message& item, const ol::mapi::Folder& folder) {
    // Kept in app_ so that a test can ask the wrapper afterwards whether its item was deleted.
    app_ = Wrap(item, folder);
    app_->EventSource(clsAppointment::kNewItem);
    app_->SetMsgType();
    app_->AllProps(true);
    return app_->CheckBorA();
  }
  std::unique_ptr<testing::TestAppointment> app_;
};

TEST_F(BirthdayTest, DuplicatesAreDeletedAndOneIsKept) {
  struct Case {
    const char* name;
    std::vector<const char*> others;  // kxContact of the other items, "" for none
    bool own_linked;
    int32_t result;
    int deleted;
    bool own_survives;
  };
  // A linked item is preferred, and result 1 says that the item being sent was itself removed. In
  // the last row there are three items: C1 stays, C2 and the unlinked one sent are deleted, which
  // leaves 1 + 2 - 2 = 1.
  const Case cases[] = {
      {"alone", {}, false, 0, 0, true},
      {"the other one linked", {"C1;F1"}, false, 1, 1, false},
      {"neither linked", {""}, false, 0, 1, true},
      {"the one sent linked", {""}, true, 0, 1, true},
      {"three, two linked", {"C1;F1", "C2;F1"}, false, 1, 2, false},
  };
  for (const Case& c : cases) {
    // The calendar is cleared before Deleted Items, because what is deleted there lands in that
    // folder and would spoil the count of the next row.
    for (const ol::mapi::Message& m : s_.calendar.Items()) m.Delete();
    for (const ol::mapi::Message& m : s_.deleted.Items()) m.Delete();
    proc_->linked.clear();
    std::vector<ol::mapi::Message> others;
    for (const char* link : c.others) others.push_back(Birthday(s_.calendar, link));
    const ol::mapi::Message own = Birthday(s_.calendar, c.own_linked ? "C9;F1" : "");
    EXPECT_EQ(Send(own, s_.calendar), c.result) << c.name;
    EXPECT_EQ(app_->IsDeleted(), c.result == 1) << c.name;
    EXPECT_TRUE(app_->IsBorA()) << c.name;
    EXPECT_EQ(DeletedCount(), c.deleted) << c.name;
    EXPECT_EQ(s_.calendar.Items().Count(), 1 + static_cast<int>(others.size()) - c.deleted)
        << c.name;
    EXPECT_EQ(own.Parent().EntryID() == s_.calendar.EntryID(), c.own_survives) << c.name;
    // The contact link is made only for a surviving item that had duplicates; one that is alone is
    // left as it is.
    EXPECT_EQ(proc_->linked.size(), (c.own_survives && c.deleted > 0) ? 1u : 0u) << c.name;
    EXPECT_THAT(Calls("ITMDEL"), IsEmpty());
  }
  // Of two linked ones the first the search finds stays.
  EXPECT_EQ(Named(s_.calendar.Items().Item(1), "kxContact"), "C1;F1");
  // One log line for each item deleted over all rows: 0 + 1 + 1 + 1 + 2 = 5.
  EXPECT_THAT(LogWith("clsAppointment:CheckBorA: BA-proc: Duplicate App will be deleted! Ann "
                      "Smith's Birthday"),
              SizeIs(5));
}

TEST_F(BirthdayTest, ItemNotAmongTheFoundSurvivesAndIsSent) {
  mon_->synced.insert(s_.archiveCalendar.EntryID());
  Birthday(s_.archiveCalendar);
  Birthday(s_.archiveCalendar);
  const ol::mapi::Message own = Birthday(s_.calendar);
  // The item lies in the calendar while the wrapper is given the archive folder, so the search
  // finds the two others but not the item itself. Both are deleted, and the one sent must stay, or
  // no birthday would be left.
  EXPECT_EQ(Send(own, s_.archiveCalendar), 0);
  EXPECT_FALSE(app_->IsDeleted());
  EXPECT_EQ(s_.archiveCalendar.Items().Count(), 0);
  EXPECT_EQ(s_.calendar.Items().Count(), 1);
  EXPECT_THAT(proc_->linked, ElementsAre("Ann Smith's Birthday|"));
}

// Two equal birthdays lie ready, so a search would find a duplicate. The first call is stopped by
// its source and the second by the unsynced folder; the empty search list shows that both end
// before any search.
TEST_F(BirthdayTest, UpdatesAndUnsyncedFoldersAreNotExamined) {
  const ol::mapi::Message other = Birthday(s_.calendar);
  const ol::mapi::Message own = Birthday(s_.calendar);
  app_ = Wrap(own, s_.calendar);
  app_->EventSource(clsAppointment::kChangedItem);
  app_->SetMsgType();
  EXPECT_EQ(app_->CheckBorA(), 0);
  mon_->synced.clear();
  EXPECT_EQ(Send(own, s_.calendar), 0);
  EXPECT_FALSE(app_->IsBorA());
  EXPECT_THAT(proc_->searches, IsEmpty());
  EXPECT_EQ(s_.calendar.Items().Count(), 2);
}

}  // namespace
}  // namespace tov
