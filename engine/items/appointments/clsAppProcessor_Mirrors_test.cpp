/*
 * Checks which mirrors an appointment or task gets, which are left alone, and how the label colour
 * travels to and from a store. A test builds and saves items, runs the processor on them and reads
 * the named properties back. Some mirrors are seeded first with a value that differs from the
 * item's, which tells a mirror that was kept from one that was written. The Outlook version has to
 * be chosen before the items are made, since both the simulated Outlook and the processor depend
 * on it.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

class MirrorsTest : public testing::ItemWorldTest {
 protected:
  MirrorsTest() : ItemWorldTest("Europe/Berlin") {
    // The processor looks gofldmon up on each call and raises or logs error 91 without it. It can
    // therefore be installed here, after proc_ has been constructed, but before a test uses proc_.
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
    Version(2010);
  }
  // Sets the version string and outlookYear together so that the simulated Outlook and the
  // processor's year tests agree. Years other than 2000 and 2013 get the 14.0 string, so testing a
  // further version needs its own case here.
  void Version(int year) {
    w_.SetVersion(year == 2000 ? "9.0.0.0" : year == 2013 ? "15.0.0.0" : "14.0.0.0");
    g_->outlookYear = static_cast<int16_t>(year);
  }
  // Month comes before day, and the text must parse, because the result is dereferenced without a
  // test.
  static Date At(const char* text) { return *os::date::ParseFixed(text); }
  // Asks with kind 4, the one the processor writes whole numbers with; Flag below does the same
  // with kind 2 for booleans.
  int32_t Number(const ol::Object& item, const char* name) {
    return fldmon().GetNamedProp(ol::mapi::Message::From(item), name, 4).ToInt32();
  }
  bool Flag(const ol::Object& item, const char* name) {
    return fldmon().GetNamedProp(ol::mapi::Message::From(item), name, 2).ToBool();
  }

  clsAppProcessor proc_{g()};
};

// One plain appointment covers the common and the appointment fields: prefix and marker stripping,
// dates as text, the colour, and the two seeded mirrors that must fare differently.
TEST_F(MirrorsTest, AnAppointmentsMirrors) {
  const auto anna = w_.NewItem(s_.contacts).Set("FileAs", "Anna").Save();
  const auto app = w_.NewItem(s_.calendar, int32_t{1})
                       .Set("Subject", "[PC2] Review")
                       .Set("Start", At("3/5/2024 10:00"))
                       .Set("End", At("3/5/2024 11:00"))
                       .Set("Location", "Room 1")
                       .Set("Categories", "TovimerNew; Blue")
                       .Set("BusyStatus", int32_t{2})
                       .Set("ReminderSet", false)
                       .Set("ReminderMinutesBeforeStart", int32_t{15})
                       .Set("ConferenceServerPassword", "abc")
                       .Set("Body", "  notes ")
                       .Save();
  app.Links().Add(anna);
  app.Save();
  // The colour is set through the processor, which writes both the real property and the mirror.
  // The run below has to read the 3 back from the item to keep it.
  proc_.SetLabelColor(app, 3);
  // Stands for an item that was private earlier. The appointment itself has sensitivity 0, so this
  // 2 has to be overwritten.
  fldmon().SetNamedProp(app, "kxSensitivity", Variant(int32_t{2}), 4);
  // Differs from the item's 15 on purpose: a result of 5 shows that the minutes were not written
  // while the reminder is off.
  fldmon().SetNamedProp(app, "kxReminderMinutesBeforeStart", Variant(int32_t{5}), 4);

  proc_.SetPropsInNamedProps(app, false);
  EXPECT_EQ(Named(app, "kxSubject"), "Review");
  EXPECT_EQ(Named(app, "kxCategories"), " Blue") << "as the marker strip leaves it";
  EXPECT_EQ(Named(app, "kxLinks"), "Anna");
  EXPECT_EQ(Named(app, "kxStart"), "3/5/2024 10:00:00 AM");
  EXPECT_EQ(Named(app, "kxEnd"), "3/5/2024 11:00:00 AM");
  EXPECT_EQ(Named(app, "kxLocation"), "Room 1");
  EXPECT_EQ(Number(app, "kxBusyStatus"), 2);
  EXPECT_EQ(Number(app, "kxLabelColor"), 3);
  EXPECT_EQ(Number(app, "kxSensitivity"), 0) << "a normal item clears the private mark";
  EXPECT_EQ(Number(app, "kxReminderMinutesBeforeStart"), 5) << "no reminder: kept";
  EXPECT_FALSE(Flag(app, "kxIsRecurring"));
  EXPECT_EQ(Named(app, "kxRecurrenceType"), "");
  EXPECT_EQ(Named(app, "kxBodyCheckSum"), std::to_string(kxStrChecksum("notes")));
  EXPECT_EQ(Named(app, "kxConferenceServerPassword"), "#294") << "never the password";
  // The password must not turn up in the log either.
  EXPECT_THAT(LogWith("abc"), IsEmpty());
}

// The series falls on 5, 12, 19 and 26 March and 2 April 2024. The second occurrence is changed,
// the third deleted and the fourth changed, so a deleted exception lies between two changed ones.
TEST_F(MirrorsTest, ARecurringAppointmentsExceptions) {
  const auto app = w_.NewItem(s_.calendar, int32_t{1})
                       .Set("Subject", "Weekly")
                       .Set("Start", At("3/5/2024 10:00"))
                       .Set("End", At("3/5/2024 11:00"))
                       .Save();
  // Asking a single appointment for its pattern makes it recurring in Outlook; the weekly type
  // checked below is the default.
  app.GetRecurrencePattern().Occurrences(5);
  app.Save();
  w_.ChangeOccurrence(app, At("3/12/2024 10:00"), {{"Subject", "Moved"}});
  w_.DeleteOccurrence(app, At("3/19/2024 10:00"));
  w_.ChangeOccurrence(app, At("3/26/2024 10:00"), {{"Location", "Room 9"}});
  app.Save();

  proc_.SetPropsInNamedProps(app, false);
  EXPECT_TRUE(Flag(app, "kxIsRecurring"));
  EXPECT_EQ(Number(app, "kxRecurrenceType"), 1);
  EXPECT_EQ(Number(app, "kxOccurrences"), 5);
  EXPECT_EQ(Named(app, "kxPatternStartDate"), "3/5/2024");
  EXPECT_EQ(Named(app, "kxStartTime"), "10:00:00 AM");
  EXPECT_EQ(Number(app, "kxNrExceptions"), 3);
  // The marks read "0", "-1", "0" for changed, deleted, changed.
  EXPECT_EQ(Named(app, "kxDelExceps"), "0-10");
  const std::string strings = Named(app, "kxExceptions");
  EXPECT_EQ(strings.rfind("#$Moved*", 0), 0u) << strings;
  EXPECT_NE(strings.find("*Room 9"), std::string::npos) << strings;
  // Each changed occurrence brings one "$", so two of them show that the deleted one added no
  // string.
  EXPECT_EQ(std::count(strings.begin(), strings.end(), '$'), 2) << strings;
}

// Covers the task branch: a field that is set gets its mirror, a missing due date leaves the
// seeded one, and the appointment branch does not run.
TEST_F(MirrorsTest, ATasksMirrors) {
  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Report")
                        .Set("StartDate", At("3/5/2024"))
                        .Set("Status", int32_t{1})
                        .Set("PercentComplete", int32_t{50})
                        .Set("Owner", "Anna")
                        .Set("FlagRequest", "Send it")
                        .Save();
  // The task has no due date, so this text can survive only if the processor writes nothing for
  // it.
  fldmon().SetNamedProp(task, "kxDueDate", Variant("3/1/2024"), 0);
  proc_.SetPropsInNamedProps(task, true);
  EXPECT_EQ(Named(task, "kxStartDate"), "3/5/2024");
  EXPECT_EQ(Named(task, "kxDueDate"), "3/1/2024") << "no due date: kept";
  EXPECT_EQ(Number(task, "kxStatus"), 1);
  EXPECT_EQ(Number(task, "kxPercentComplete"), 50);
  EXPECT_EQ(Named(task, "kxOwner"), "Anna");
  EXPECT_EQ(Named(task, "kxFlagRequest"), "Send it");
  EXPECT_FALSE(Flag(task, "kxComplete"));
  EXPECT_EQ(Named(task, "kxLocation"), "") << "no appointment mirrors";
}

// Outlook 2000 lacks the colour and meeting status mirrors but has links; 2013 is the other way
// round for links and meeting status. Both runs use the same kind of item, so the version alone
// makes the difference.
TEST_F(MirrorsTest, OutlookVersionsDecideSomeMirrors) {
  const auto anna = w_.NewItem(s_.contacts).Set("FileAs", "Anna").Save();
  // Called after Version, so the item is made under the version being tested.
  auto make = [&] {
    const auto app = w_.NewItem(s_.calendar, int32_t{1})
                         .Set("Subject", "Review")
                         .Set("MeetingStatus", int32_t{1})
                         .Save();
    app.Links().Add(anna);
    app.Save();
    return app;
  };
  Version(2000);
  const auto old = make();
  proc_.SetPropsInNamedProps(old, false);
  EXPECT_EQ(Named(old, "kxLabelColor"), "");
  EXPECT_EQ(Named(old, "kxMeetingStatus"), "");
  EXPECT_EQ(Named(old, "kxLinks"), "Anna");

  Version(2013);
  const auto recent = make();
  proc_.SetPropsInNamedProps(recent, false);
  EXPECT_EQ(Named(recent, "kxLinks"), "");
  EXPECT_EQ(Number(recent, "kxMeetingStatus"), 1);
}

// Two stores hold the same label name under different IDs, so an ID taken from the wrong store
// would miss the label.
TEST_F(MirrorsTest, TheLabelColourIsReadAndWrittenPerStore) {
  const auto mine = w_.NewItem(s_.calendar, int32_t{1}).Set("Subject", "A").Save();
  const auto archived = w_.NewItem(s_.archiveCalendar, int32_t{1}).Set("Subject", "B").Save();
  // Has to come before anything makes the name in this store, or it would no longer cover the case
  // of an unknown name.
  EXPECT_EQ(proc_.GetAppLabelColor(mine), 0) << "a store without the name has no label";
  const auto u = w_.Utils();
  // Makes the name in both stores and insists on different IDs. With equal IDs the checks below
  // would pass even if one store's ID were used for both.
  ASSERT_NE(u.GetIDsFromNames(s_.calendar, ol::kPsAppointment, 0x8214, true),
            u.GetIDsFromNames(s_.archiveCalendar, ol::kPsAppointment, 0x8214, true));
  proc_.SetLabelColor(mine, 4);
  proc_.SetLabelColor(archived, 7);
  EXPECT_EQ(proc_.GetAppLabelColor(mine), 4);
  EXPECT_EQ(proc_.GetAppLabelColor(archived), 7);
  EXPECT_EQ(mine.Get("LabelColor").ToInt32(), 4);
  EXPECT_EQ(archived.Get("LabelColor").ToInt32(), 7);
  EXPECT_EQ(Number(archived, "kxLabelColor"), 7);
  // One line for each SetLabelColor call; the line that GetAppLabelColor may log is worded
  // differently and does not match.
  EXPECT_THAT(LogWith("label color set to"), SizeIs(2));
}

// "abc" has the character codes 97, 98 and 99, which add up to 294. An empty password must give no
// mark at all, not a "#" with a checksum.
TEST(PasswordMirror, IsAChecksumNeverThePassword) {
  EXPECT_EQ(clsAppProcessor::PasswordMirror(""), "");
  EXPECT_EQ(clsAppProcessor::PasswordMirror("abc"), "#294");
}

}  // namespace
}  // namespace tov
