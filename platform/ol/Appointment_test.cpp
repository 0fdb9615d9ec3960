/*
 * Checks appointments, tasks, contacts, reminders, windows and categories of the Outlook object
 * model from the caller's side. Each test gets a fresh world in the Berlin time zone: times set
 * through an Item are local, while the same times read by property tag are in UTC, and several
 * checks compare the two. A save does not call the reminder sink itself; a test calls Pump to run
 * what was posted and Advance to move the clock to the next minute tick. Where a test walks
 * through a table of steps, the steps build on each other and cannot be reordered.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookUi.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;

using testing::Raised;

Date AppAt(int y, int mo, int d, int h = 0, int mi = 0) { return Date::FromParts(y, mo, d, h, mi); }

// Berlin is an hour ahead of UTC in March 2024, so local and UTC differ.
class AppointmentTest : public testing::WorldTest {
 public:
  AppointmentTest() : WorldTest("Europe/Berlin") {}

  // 0x820D and its like are names within a property set, not tags. The id behind such a name is
  // asked for at the calendar, and the type is ored into the low bits.
  uint32_t AppTag(int32_t lid, uint16_t type) {
    const auto u = w.Utils();
    return static_cast<uint32_t>(u.GetIDsFromNames(s.calendar, kPsAppointment, lid, false)) | type;
  }
  Item Om(const Object& o) { return Item::From(o); }
};

TEST_F(AppointmentTest, StartIsLocalInTheViewsAndUtcByTag) {
  const auto app = w.NewItem(s.calendar, 1).Set("Subject", "Review").Save();
  const Item om = Om(app);
  om.Set("Start", AppAt(2024, 3, 5, 10, 0));
  EXPECT_EQ(om.Get("End").ToDate(), AppAt(2024, 3, 5, 10, 30)) << "a first Start lasts half an hour";
  om.Set("End", AppAt(2024, 3, 5, 12, 0));
  om.Set("Start", AppAt(2024, 3, 6, 9, 0));
  EXPECT_EQ(app.Get("End").ToDate(), AppAt(2024, 3, 6, 11, 0)) << "Start keeps the duration";
  om.Save();

  const auto u = w.Utils();
  // Berlin is one hour ahead, so 09:00 local is stored as 08:00 UTC and the End of 11:00 as 10:00.
  EXPECT_EQ(u.GetOneProp(om.MAPIOBJECT(), AppTag(0x820D, pt::kSysTime)).ToDate(),
            AppAt(2024, 3, 6, 8, 0));
  EXPECT_EQ(u.GetOneProp(app, AppTag(0x820E, pt::kSysTime)).ToDate(), AppAt(2024, 3, 6, 10, 0));
  EXPECT_EQ(u.GetOneProp(app, AppTag(0x8223, pt::kBoolean)), Variant(false))
      << "every save writes IsRecurring";

  // By tag moves the one property only.
  u.HrSetOneProp(app, AppTag(0x820D, pt::kSysTime), AppAt(2024, 3, 6, 7, 0), true);
  // Writing the tag goes past the rule that keeps the duration: Start becomes 08:00 local, End
  // stays at 11:00, and the appointment now lasts three hours.
  EXPECT_EQ(om.Get("Start").ToDate(), AppAt(2024, 3, 6, 8, 0));
  EXPECT_EQ(om.Get("End").ToDate(), AppAt(2024, 3, 6, 11, 0));
}

TEST_F(AppointmentTest, AllDayEventTakesWholeLocalDays) {
  // Start goes back to its midnight and End forward to the next one, so 5 March 22:00 to 7 March
  // 01:00 covers 5 March up to the start of 8 March. An appointment of no length still gets one
  // whole day.
  struct Case {
    Date start, end, want_start, want_end;
  } cases[] = {
      {AppAt(2024, 3, 5, 10), AppAt(2024, 3, 5, 11), AppAt(2024, 3, 5), AppAt(2024, 3, 6)},
      {AppAt(2024, 3, 5, 22), AppAt(2024, 3, 7, 1), AppAt(2024, 3, 5), AppAt(2024, 3, 8)},
      {AppAt(2024, 3, 5), AppAt(2024, 3, 5), AppAt(2024, 3, 5), AppAt(2024, 3, 6)},
  };
  for (const auto& c : cases) {
    const Item app = Om(w.NewItem(s.calendar, 1).Set("Start", c.start).Set("End", c.end).Save());
    app.Set("AllDayEvent", true);
    EXPECT_EQ(app.Get("Start").ToDate(), c.want_start);
    EXPECT_EQ(app.Get("End").ToDate(), c.want_end);
  }
}

TEST_F(AppointmentTest, ReminderTimeFollowsStartOnAppointmentsOnly) {
  const Item app = Om(w.NewItem(s.calendar, 1).Set("Start", AppAt(2024, 3, 5, 10)).Save());
  app.Set("ReminderMinutesBeforeStart", int32_t{15});
  // 10:00 less 15 minutes; the value follows Start, so moving Start to 12:00 gives 11:45.
  EXPECT_EQ(app.Get("ReminderTime").ToDate(), AppAt(2024, 3, 5, 9, 45));
  app.Set("Start", AppAt(2024, 3, 5, 12));
  EXPECT_EQ(app.Get("ReminderTime").ToDate(), AppAt(2024, 3, 5, 11, 45));

  const Item task = Om(w.NewItem(s.tasks, 3).Set("Subject", "Plan").Save());
  task.Set("ReminderTime", AppAt(2024, 3, 9, 8));
  EXPECT_EQ(task.Get("ReminderTime").ToDate(), AppAt(2024, 3, 9, 8)) << "other kinds keep it";
  EXPECT_EQ(Raised([&] { task.Get("Location"); }), vb::kNoSuchMember);
}

TEST_F(AppointmentTest, TaskStateMovesTogether) {
  const Item task = Om(w.NewItem(s.tasks, 3).Set("Subject", "Plan").Save());
  // Run in order on one task. Completing it by flag or by status 2 forces 100 percent; going back
  // to 50 percent clears the flag and puts the status at 1, while clearing the flag resets both
  // numbers to 0. Status 1 alone leaves the 40 percent as they were.
  struct Step {
    const char* name;
    Variant value;
    bool complete;
    int32_t status, percent;
  } steps[] = {
      {"PercentComplete", int32_t{40}, false, 0, 40},
      {"Status", int32_t{1}, false, 1, 40},
      {"Complete", true, true, 2, 100},
      {"PercentComplete", int32_t{50}, false, 1, 50},
      {"Status", int32_t{2}, true, 2, 100},
      {"Complete", false, false, 0, 0},
  };
  for (const auto& st : steps) {
    task.Set(st.name, st.value);
    EXPECT_EQ(task.Get("Complete").ToBool(), st.complete) << st.name;
    EXPECT_EQ(task.Get("Status").ToInt32(), st.status) << st.name;
    EXPECT_EQ(task.Get("PercentComplete").ToInt32(), st.percent) << st.name;
  }
  task.Set("DueDate", AppAt(2024, 3, 9));
  task.Save();
  const int32_t due = w.Utils().GetIDsFromNames(s.tasks, kPsTask, 0x8105, false);
  EXPECT_EQ(w.Utils().GetOneProp(task, static_cast<uint32_t>(due) | pt::kSysTime).ToDate(),
            AppAt(2024, 3, 8, 23));
}

TEST_F(AppointmentTest, PatternIsWeeklyByDefaultAndNoEndDateClearsTheEnd) {
  const auto app = w.NewItem(s.calendar, 1).Set("Subject", "Standup").Save();
  Om(app).Set("Start", AppAt(2024, 3, 5, 9));  // a Tuesday
  // Asking an item without a pattern for one makes it: weekly, on the weekday of the start. The
  // mask has one bit per day from Sunday = 1, so Tuesday is 4.
  const RecurrencePattern p = Om(app).GetRecurrencePattern();
  EXPECT_EQ(p.RecurrenceType(), 1);
  EXPECT_EQ(p.DayOfWeekMask(), 4);
  EXPECT_EQ(p.PatternStartDate(), AppAt(2024, 3, 5));
  EXPECT_EQ(p.StartTime(), Date(AppAt(2024, 3, 5, 9).TimeOfDay()));
  EXPECT_EQ(p.Duration(), 30);
  EXPECT_TRUE(p.NoEndDate());

  // A count of occurrences and an end date each give the pattern an end, so each of them clears
  // NoEndDate; setting NoEndDate again wipes what was set.
  p.Occurrences(10);
  EXPECT_FALSE(p.NoEndDate());
  p.NoEndDate(true);
  EXPECT_EQ(p.Occurrences(), 0);
  p.PatternEndDate(AppAt(2024, 6, 4));
  EXPECT_FALSE(p.NoEndDate());
  p.NoEndDate(true);
  EXPECT_EQ(p.PatternEndDate(), Date::NoDate());

  EXPECT_FALSE(app.Get("IsRecurring").ToBool()) << "recurs from its next save";
  EXPECT_EQ(app.Get("RecurrenceState").ToInt32(), 1);
  app.Save();
  EXPECT_TRUE(app.Get("IsRecurring").ToBool());

  // The table restriction on 0x8223 sees it, and not a single appointment.
  w.NewItem(s.calendar, 1).Set("Subject", "Once").Save();
  const auto table = s.calendar.Items().MAPITable();
  table.Filter().Set(Restriction::Property(AppTag(0x8223, pt::kBoolean), RELOP_EQ, true));
  table.Columns({tag::kSubject, 0x7E00001E});
  table.Restrict();
  EXPECT_EQ(table.GetRowCount(), 1);
  EXPECT_EQ(table.GetRow(), (mapi::Table::Row{Variant("Standup"), Variant()}))
      << "the parts are no property by tag";

  // The pattern travels with the record.
  const Item again = w.NameSpace().GetItemFromID(app.EntryID());
  // Read through a second handle opened by id, so the pattern must have been saved with the record
  // and not just kept in the first handle.
  EXPECT_EQ(again.GetRecurrencePattern().PatternEndDate(), Date::NoDate());
  mapi::SafeAppointmentItem safe;
  safe.Item(again);
  safe.ClearRecurrencePattern();
  again.Save();
  EXPECT_FALSE(again.Get("IsRecurring").ToBool());
}

TEST_F(AppointmentTest, ExceptionsAreReadOnlyOccurrences) {
  const auto app = w.NewItem(s.calendar, 1)
                       .Set("Subject", "Standup")
                       .Set("Location", "Room 1")
                       .Set("Start", AppAt(2024, 3, 5, 9))
                       .Save();
  // Called for its effect, which is to make the item a weekly series; the occurrences of 12 and 19
  // March belong to it.
  Om(app).GetRecurrencePattern();
  w.ChangeOccurrence(app, AppAt(2024, 3, 12, 9), {{"Subject", "Standup (moved)"}});
  w.DeleteOccurrence(app, AppAt(2024, 3, 19, 9));
  app.Save();

  const Exceptions ex = Om(app).GetRecurrencePattern().Exceptions();
  ASSERT_EQ(ex.Count(), 2);
  EXPECT_FALSE(ex.Item(1).Deleted());
  EXPECT_EQ(ex.Item(1).OriginalDate(), AppAt(2024, 3, 12, 9));
  const Item occurrence = ex.Item(1).AppointmentItem();
  EXPECT_EQ(occurrence.Subject(), "Standup (moved)");
  EXPECT_EQ(occurrence.Get("Location").ToString(), "Room 1");
  EXPECT_EQ(occurrence.Get("Start").ToDate(), AppAt(2024, 3, 12, 9));
  EXPECT_EQ(occurrence.Get("RecurrenceState").ToInt32(), 3);
  EXPECT_EQ(occurrence.Class(), 26);
  EXPECT_NE(Raised([&] { occurrence.Save(); }), 0) << "an occurrence has no folder to go to";

  EXPECT_EQ(occurrence.Series().EntryID(), app.EntryID()) << "its Parent is the series";
  EXPECT_TRUE(Om(app).Series().IsNothing());

  EXPECT_TRUE(ex.Item(2).Deleted());
  EXPECT_EQ(Raised([&] { ex.Item(2).AppointmentItem(); }), hr::kNotFound);
  EXPECT_EQ(Raised([&] { ex.Item(3); }), err::kSubscript);

  // Listed by planned date, however they were made.
  w.DeleteOccurrence(app, AppAt(2024, 3, 7, 9));
  app.Save();
  const Exceptions again = Om(app).GetRecurrencePattern().Exceptions();
  // The last one made has the earliest date and so comes first; the one of 12 March moves from
  // place 1 to place 2.
  ASSERT_EQ(again.Count(), 3);
  EXPECT_EQ(again.Item(1).OriginalDate(), AppAt(2024, 3, 7, 9));
  EXPECT_EQ(again.Item(2).OriginalDate(), AppAt(2024, 3, 12, 9));
}

TEST_F(AppointmentTest, RestrictOnStartFindsTheAllDayAppointmentOfThatLocalDate) {
  w.NewItem(s.calendar, 1)
      .Set("Subject", "Day")
      .Set("Start", AppAt(2024, 3, 5, 10))
      .Set("AllDayEvent", true)
      .Save();
  w.NewItem(s.calendar, 1).Set("Subject", "Meeting").Set("Start", AppAt(2024, 3, 5, 10)).Save();
  w.NewItem(s.journal, 4).Set("Subject", "Call").Save();
  // A date without a time means local midnight. AllDayEvent has moved the first Start from 10:00
  // to midnight, so it equals the date; the meeting at 10:00 is greater than it, which the second
  // filter shows.
  const auto found = MAPIFolder::From(s.calendar).Items().Restrict("Start = '2024-03-05'");
  ASSERT_EQ(found.Count(), 1);
  EXPECT_EQ(found.Item(1).Subject(), "Day");
  EXPECT_EQ(MAPIFolder::From(s.calendar).Items().Restrict("[Start] > '2024-03-05'").Count(), 1);
}

// Counts the calls and answers with cancel_it. It starts out cancelling, so the reminder window
// stays shut until a test allows it.
class ReminderSink : public RemindersEvents {
 public:
  void BeforeReminderShow(bool& cancel) override {
    ++calls;
    cancel = cancel_it;
  }
  int calls = 0;
  bool cancel_it = true;
};

TEST_F(AppointmentTest, DueReminderPostsBeforeReminderShowAndCancelKeepsItShut) {
  const Application app = Application::Open(machine());
  ReminderSink sink;
  WithEvents<Reminders> reminders;
  reminders.Set(app.Reminders(), sink);

  // Lan time starts at 1 March 2024 09:00 UTC, 10:00 in Berlin.
  const Item due = Om(w.NewItem(s.calendar, 1).Set("Start", AppAt(2024, 3, 1, 10, 10)).Save());
  // 10:10 less 15 minutes is 09:55, five minutes before the clock's 10:00, so the reminder is due
  // as soon as it is saved.
  due.Set("ReminderMinutesBeforeStart", int32_t{15});
  due.Set("ReminderSet", true);
  due.Save();
  EXPECT_EQ(sink.calls, 0) << "never inside the save";
  Pump();
  EXPECT_EQ(sink.calls, 1);
  EXPECT_FALSE(w.User().ReminderWindowOpen());

  Advance(60 * 1000);
  Pump();
  EXPECT_EQ(sink.calls, 2) << "asked again each minute while due";

  sink.cancel_it = false;
  Advance(60 * 1000);
  Pump();
  EXPECT_EQ(sink.calls, 3);
  EXPECT_TRUE(w.User().ReminderWindowOpen());
  Advance(60 * 1000);
  Pump();
  EXPECT_EQ(sink.calls, 3) << "not while the window shows";

  w.User().DismissReminders();
  EXPECT_EQ(app.Reminders().Count(), 0);
  Advance(60 * 1000);
  Pump();
  EXPECT_EQ(sink.calls, 3);

  // An item that a save makes due rings at once, not at the next minute;
  // one whose reminder is switched off rings no more.
  const Item second = Om(w.NewItem(s.calendar, 1).Set("Start", AppAt(2024, 3, 1, 10, 30)).Save());
  // The clock stands at 10:04 and the reminder is not switched on yet. With 60 minutes set it
  // falls at 09:30, already past, so the save alone brings the event and no Advance is needed.
  EXPECT_EQ(app.Reminders().Count(), 0);
  second.Set("ReminderMinutesBeforeStart", int32_t{60});
  second.Set("ReminderSet", true);
  second.Save();
  Pump();
  EXPECT_EQ(sink.calls, 4);
  EXPECT_EQ(app.Reminders().Count(), 1);
  second.Set("ReminderSet", false);
  second.Save();
  EXPECT_EQ(app.Reminders().Count(), 0);
}

TEST_F(AppointmentTest, RemindersFollowTheItemsFromMinuteToMinute) {
  const Application app = Application::Open(machine());
  // The first Count starts the watching; from here on commits and the minute timer keep the due
  // items up to date.
  EXPECT_EQ(app.Reminders().Count(), 0);
  // Lan time starts at 10:00 in Berlin.
  const auto remind = [&](Date start, int32_t minutes) {
    const Item item = Om(w.NewItem(s.calendar, 1).Set("Start", start).Save());
    item.Set("ReminderMinutesBeforeStart", minutes);
    item.Set("ReminderSet", true);
    item.Save();
    return mapi::Message::From(item);
  };
  // Kept outside the table because later steps change the items that earlier ones made. The move
  // hands back a message, so soon is set again.
  mapi::Message now_due, soon;
  struct Step {
    const char* what;
    std::function<void()> act;
    int32_t due;
  } steps[] = {
      {"due at once", [&] { now_due = remind(AppAt(2024, 3, 1, 10, 10), 15); }, 1},
      {"due in three minutes", [&] { soon = remind(AppAt(2024, 3, 1, 10, 20), 17); }, 1},
      {"the minutes pass", [&] { Advance(2 * 60 * 1000); }, 2},
      {"switched off by another program",
       [&] { w.Other().Edit(now_due, {{"ReminderSet", Variant(false)}}); }, 1},
      {"moved to another folder", [&] { soon = w.User().Move(soon, s.projects); }, 1},
      {"removed", [&] { w.Other().Remove(soon); }, 0},
      {"switched on again", [&] { w.Other().Edit(now_due, {{"ReminderSet", Variant(true)}}); }, 1},
      {"started later", [&] { w.Other().Edit(now_due, {{"Start", Variant(AppAt(2024, 3, 1, 12, 0))}}); }, 0},
  };
  // Each step is followed by one more minute. The first reminder falls at 09:55. The second, 10:20
  // less 17, falls at 10:03: at 10:02 it is not counted, and after the two extra minutes, at
  // 10:05, it is. At the end a start of 12:00 puts the first at 11:45, so nothing is due.
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.act();
    Advance(60 * 1000);
    Pump();
    EXPECT_EQ(app.Reminders().Count(), step.due);
  }
}

TEST_F(AppointmentTest, WindowsAndNewItemsFollowThePerson) {
  const Application app = Application::Open(machine());
  EXPECT_TRUE(app.ActiveExplorer().IsNothing());
  EXPECT_TRUE(app.ActiveInspector().IsNothing());
  w.User().SwitchFolder(s.calendar);
  EXPECT_EQ(app.ActiveExplorer().CurrentFolder().Name(), "Calendar");
  w.User().SwitchFolder(s.projects);
  EXPECT_EQ(app.ActiveExplorer().CurrentFolder().Name(), "Projects");

  const auto item = w.NewItem(s.calendar, 1).Set("Subject", "Open me").Save();
  w.User().OpenInspector(item);
  EXPECT_EQ(app.ActiveInspector().CurrentItem().EntryID(), item.EntryID());
  w.User().CloseInspector();
  EXPECT_TRUE(app.ActiveInspector().IsNothing());

  struct Case {
    int32_t type;
    const char* folder;
    int32_t cls;
  } cases[] = {{1, "Calendar", 26}, {2, "Contacts", 40}, {3, "Tasks", 48}, {5, "Notes", 44}};
  for (const auto& c : cases) {
    // Each type goes to its own default folder. The item has no id until it is saved, and then its
    // Parent is that folder.
    const Item made = app.CreateItem(c.type);
    EXPECT_EQ(made.EntryID(), "");
    made.Subject("new");
    made.Save();
    EXPECT_EQ(made.Parent().Name(), c.folder);
    EXPECT_EQ(made.Class(), c.cls);
  }
  EXPECT_EQ(Raised([&] { app.CreateItem(0); }), err::kInvalidCall);

  // The version is read at the call, not when the application object was opened.
  w.SetVersion("9.0.0.0");
  EXPECT_EQ(app.Version(), "9.0.0.0");
}

TEST_F(AppointmentTest, UserPropertiesLinksAttachmentsAndRecipients) {
  const auto contact = w.NewItem(s.contacts, 2).Set("Subject", "Ann Smith").Save();
  const auto filed =
      w.NewItem(s.contacts, 2).Set("Subject", "Bob").Set("FileAs", "Jones, Bob").Save();
  const Item app = Om(w.NewItem(s.calendar, 1).Set("Subject", "Lunch").Save());

  const auto props = app.UserProperties();
  props.Add("Budget", olCurrency).Value(12.5);
  props.Add("Due", olDateTime).Value(AppAt(2024, 3, 5, 10));
  props.Add("Done", olYesNo);
  // Names are matched without regard to case: the same type gives back the property already there,
  // another type is refused.
  EXPECT_EQ(props.Add("budget", olCurrency).Name(), "Budget") << "a present name comes back";
  EXPECT_EQ(Raised([&] { props.Add("Budget", olText); }), err::kInvalidCall);
  EXPECT_EQ(props.Count(), 3);
  EXPECT_EQ(props.Item(Variant("due")).Value().ToDate(), AppAt(2024, 3, 5, 10));
  EXPECT_EQ(props.Item(Variant(int32_t{3})).Value(), Variant(false));
  EXPECT_TRUE(props.Find("Missing").IsNothing());
  props.Remove(3);
  EXPECT_EQ(props.Count(), 2);

  app.Links().Add(contact);
  app.Links().Add(filed);
  // A link shows the contact's FileAs where the test set one, and the subject otherwise.
  EXPECT_EQ(app.Links().Item(1).Name(), "Ann Smith");
  EXPECT_EQ(app.Links().Item(2).Name(), "Jones, Bob");
  EXPECT_EQ(app.Links().Item(1).Item().EntryID(), contact.EntryID());

  const std::string file = "C:\\notes.txt";
  {
    // The file is put on the host side of the machine's C: drive, where Attachments.Add finds it
    // under its Windows path.
    const auto native = machine().files().Resolve("C:\\");
    std::filesystem::create_directories(native);
    std::ofstream(native / "notes.txt") << "Hello";
  }
  const Attachment a = app.Attachments().Add(file, 1, 3);
  EXPECT_EQ(a.FileName(), "notes.txt");
  EXPECT_EQ(a.DisplayName(), "notes.txt");
  EXPECT_EQ(a.Size(), 5);
  EXPECT_EQ(a.Position(), 3);
  EXPECT_EQ(Raised([&] { app.Attachments().Add("C:\\missing.txt"); }), 53);
  a.SaveAsFile("C:\\copy.txt");
  {
    std::ifstream in(machine().files().Resolve("C:\\copy.txt"));
    std::string text;
    std::getline(in, text);
    EXPECT_EQ(text, "Hello");
  }

  app.Set("RequiredAttendees", "ann@example.org; Bob");
  app.Set("OptionalAttendees", "Carl");
  // Two required attendees and one optional make three recipients. The one with a mail address
  // resolves; the bare name Bob does not.
  EXPECT_EQ(app.Recipients().Count(), 3);
  EXPECT_TRUE(app.Recipients().Item(1).Resolve());
  EXPECT_FALSE(app.Recipients().Item(2).Resolve());
  app.Set("RequiredAttendees", "Dora");
  EXPECT_EQ(app.Get("RequiredAttendees").ToString(), "Dora");
  EXPECT_EQ(app.Get("OptionalAttendees").ToString(), "Carl");

  app.MarkAsTask(4);
  EXPECT_EQ(app.Get("FlagStatus").ToInt32(), 2);
  EXPECT_EQ(app.Get("FlagRequest").ToString(), "Follow up");
  EXPECT_EQ(Raised([&] { app.MarkAsTask(0); }), err::kInvalidCall);

  app.Set("Categories", "Work; Private,, Travel ");
  // Semicolon and comma both part the names, blanks are trimmed and the empty entry between the
  // two commas is dropped.
  EXPECT_EQ(app.Categories(), "Work, Private, Travel");
  app.Save();

  // Another handle of the record reads all of it; a gone contact keeps its name.
  const Item again = w.NameSpace().GetItemFromID(app.EntryID());
  EXPECT_EQ(again.UserProperties().Item(Variant("Budget")).Value(), Variant(12.5));
  EXPECT_EQ(again.Attachments().Item(1).FileName(), "notes.txt");
  const int32_t names = w.Utils().GetIDsFromNames(again, kPsCommon, 0x8586, false);
  EXPECT_EQ(w.Utils().GetOneProp(again, static_cast<uint32_t>(names) | pt::kString8),
            Variant("Ann Smith; Jones, Bob"));
  w.Other().Remove(contact);
  // The name is stored with the link, so it outlives the contact; opening the contact fails as
  // deleted.
  EXPECT_EQ(Raised([&] { again.Links().Item(1).Item(); }), hr::kObjectDeleted);
  EXPECT_EQ(again.Links().Item(1).Name(), "Ann Smith");

  // Across stores the named values take the other store's tags.
  const Item moved = again.Move(s.archiveCalendar);
  EXPECT_EQ(moved.UserProperties().Item(Variant("Budget")).Value(), Variant(12.5));
  EXPECT_EQ(moved.Attachments().Item(1).Size(), 5);
  EXPECT_EQ(moved.Categories(), "Work, Private, Travel");
  EXPECT_EQ(moved.Get("OptionalAttendees").ToString(), "Carl");
}

TEST_F(AppointmentTest, BodyAndRtfBodyStayInStep) {
  const Item app = Om(w.NewItem(s.calendar, 1).Save());
  app.Body("Line one\r\nLine {two}");
  // CR LF becomes one \par, and braces are escaped since RTF uses them for groups.
  EXPECT_EQ(app.RTFBody(), "{\\rtf1\\ansi\\deff0 Line one\\par\nLine \\{two\\}}");
  app.Body("}a\\b\rc\n");
  EXPECT_EQ(app.RTFBody(), "{\\rtf1\\ansi\\deff0 \\}a\\\\b\rc\\par\n}")
      << "a lone CR stays, a lone LF is a paragraph, at either end";
  app.RTFBody("{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Caf\\'e9\\par Bye}");
  // The font table is not text. \'e9 is an e with an acute accent in the ANSI code page and comes
  // back as the two UTF-8 bytes C3 A9, and \par as CR LF.
  EXPECT_EQ(app.Body(), "Caf\xC3\xA9\r\nBye");

  // Every special character, at either end too, on a saved item whose
  // other properties stay as they were.
  app.Subject("Kept");
  app.Save();
  const struct {
    const char* body;
    const char* rtf;
  } cases[] = {
      {"", "{\\rtf1\\ansi\\deff0 }"},
      {"plain", "{\\rtf1\\ansi\\deff0 plain}"},
      {"{a}\\", "{\\rtf1\\ansi\\deff0 \\{a\\}\\\\}"},
      {"\na\rb\r", "{\\rtf1\\ansi\\deff0 \\par\na\rb\r}"},
      {"a\r\n\r\n", "{\\rtf1\\ansi\\deff0 a\\par\n\\par\n}"},
  };
  // Body has to come back exactly as set, lone line ends included. RTF has the same \par for LF
  // and CR LF, so the plain text cannot be rebuilt from the RTF alone.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    app.Body(c.body);
    app.Save();
    EXPECT_EQ(app.RTFBody(), c.rtf);
    EXPECT_EQ(app.Body(), c.body);
    EXPECT_EQ(app.Subject(), "Kept");
  }
}

TEST_F(AppointmentTest, NamespaceCategoriesAreThePersistentMasterList) {
  const NameSpace ns = w.NameSpace();
  ns.Categories().Add("Work", 3);
  ns.Categories().Add("Travel");
  EXPECT_EQ(Raised([&] { ns.Categories().Add("work"); }), err::kInvalidCall);
  EXPECT_EQ(ns.Categories().Item(Variant("travel")).Name(), "Travel");
  // Each call of Categories gives a handle on the same list, so the colour set here is still seen
  // after the removal of the second entry.
  ns.Categories().Item(Variant(int32_t{1})).Color(7);
  ns.Categories().Remove(Variant("Travel"));
  ASSERT_EQ(ns.Categories().Count(), 1);
  EXPECT_EQ(ns.Categories().Item(Variant(int32_t{1})).Color(), 7);
}

TEST_F(AppointmentTest, ThePersonEditsTheMasterListByName) {
  // Taken before the edits and used after them: the handle reads the shared list at each call and
  // keeps no copy.
  const Categories cats = w.NameSpace().Categories();
  w.User().AddCategory("Work", 3);
  w.User().AddCategory("Home", 5);
  w.User().RecolourCategory("work", 8);
  w.User().RemoveCategory("Home");
  ASSERT_EQ(cats.Count(), 1);
  EXPECT_EQ(cats.Item(Variant(int32_t{1})).Color(), 8);
  EXPECT_EQ(Raised([&] { w.User().AddCategory("WORK", 1); }), err::kInvalidCall);
}

TEST_F(AppointmentTest, OutlookBirthdayIsAYearlyAllDayLinkedAppointment) {
  const auto ann =
      w.NewItem(s.contacts, 2).Set("Subject", "Ann Smith").Set("Birthday", AppAt(1990, 3, 7)).Save();
  // The birthday is made from a contact born on 7 March 1990: yearly type 5, month 3, with a link
  // back to the contact, and filed in the Calendar, not among the contacts.
  const Item b = Om(w.OutlookBirthday(ann));
  EXPECT_EQ(b.Subject(), "Ann Smith's Birthday");
  EXPECT_TRUE(b.Get("AllDayEvent").ToBool());
  EXPECT_TRUE(b.Get("IsRecurring").ToBool());
  EXPECT_EQ(b.GetRecurrencePattern().RecurrenceType(), 5);
  EXPECT_EQ(b.GetRecurrencePattern().MonthOfYear(), 3);
  EXPECT_EQ(b.Links().Item(1).Item().EntryID(), ann.EntryID());
  EXPECT_EQ(b.Parent().Name(), "Calendar");
}

}  // namespace
}  // namespace tov::ol
