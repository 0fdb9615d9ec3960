/*
 * Checks how the flag and reminder data of an Outlook item is written as text lines, applied when
 * such lines arrive, and compared with an earlier state. The comparison rests on mirror properties
 * with a kx prefix that sit on the item itself: the Set...Fields calls and applied values write
 * them, and the Has...Changed calls hold them against the live fields. A test therefore fills the
 * mirrors first, then edits the item, then asks for the changes. The Outlook year chosen in the
 * fixture decides which fields take part.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

using ItemGeneral::FlagChanges;
using ItemGeneral::ReminderChanges;
using ItemGeneral::ReminderLines;

// Berlin is an hour ahead of UTC: task-flag dates and reminder times travel
// in GMT. The clock stands at 1 March 2024 10:00 local.
class FlagsTest : public testing::ItemWorldTest {
 protected:
  FlagsTest() : ItemWorldTest("Europe/Berlin") {
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
    Version(2010);
  }
  // The version string and outlookYear describe the same Outlook and must move together, so tests
  // switch years through here. A year other than 2003 or 2013 gets the 14.0 string.
  void Version(int year) {
    w_.SetVersion(year == 2003 ? "11.0.0.0" : year == 2013 ? "15.0.0.0" : "14.0.0.0");
    g_->outlookYear = static_cast<int16_t>(year);
  }
  static Date At(const char* text) { return *os::date::ParseFixed(text); }

  // Both task dates are local midnights, so their GMT text falls on the evening before: 3/5/2024
  // becomes 3/4/2024 11:00:00 PM.
  ol::mapi::Message Flagged() {
    return w_.NewItem(s_.contacts)
        .Set("FileAs", "Anna")
        .Set("FlagStatus", int32_t{2})
        .Set("FlagRequest", "Call back")
        .Set("FlagIcon", int32_t{0})
        .Set("TaskStartDate", At("3/5/2024"))
        .Set("TaskDueDate", At("3/6/2024"))
        .Save();
  }
  // Reads a named property of the common set. The ID is looked up on the contacts folder, and the
  // type is OR-ed into the low 16 bits to form the full property tag, so a wrong type asks for a
  // different property.
  Variant Common(const ol::mapi::Message& item, int32_t lid, uint16_t type) {
    const auto u = w_.Utils();
    return u.GetOneProp(
        item,
        static_cast<uint32_t>(u.GetIDsFromNames(s_.contacts, ol::kPsCommon, lid, true)) | type);
  }
  // The true asks for the full data, so a default FlagChanges with nothing marked still yields all
  // the lines.
  std::string Full(const ol::Object& item) {
    std::string data;
    ItemGeneral::SaveFlagDataToFile(g(), item, data, true, FlagChanges{});
    return data;
  }
};

TEST_F(FlagsTest, FullDataOfAFlaggedItemWithItsOwnRequest) {
  const auto item = Flagged();
  const std::string lines =
      "\r\nFlagStatus #$# 2\r\nFlagRequest #$# Call back\r\nTaskSubject #$# Call back"
      "\r\nTaskStartDate #$# 3/4/2024 11:00:00 PM\r\nTaskDueDate #$# 3/5/2024 11:00:00 PM";
  // The same item is passed in both of its forms, and the text must not depend on which one the
  // caller holds.
  EXPECT_EQ(Full(item), lines) << "the library's fields";
  EXPECT_EQ(Full(ol::Item::From(item)), lines) << "the object model's members";

  // With 2003 the TaskSubject and task date lines drop out, although the item still has the dates.
  Version(2003);
  EXPECT_EQ(Full(item), "\r\nFlagStatus #$# 2\r\nFlagRequest #$# Call back");

  item.Set("FlagRequest", "Follow up");
  item.Save();
  EXPECT_EQ(Full(item), "\r\nFlagStatus #$# 2") << "Outlook's default request is no text";
}

TEST_F(FlagsTest, AFlagRemovedSinceLastSentGoesAsDeletions) {
  const auto item = Flagged();
  // Fills the mirrors from the item. They keep the task dates as local dates, not in the GMT form
  // of the text lines, so the comparison right after finds no difference.
  ItemGeneral::SetTaskFlagFields(g(), item);
  EXPECT_EQ(Named(item, "kxFlagStatus"), "2");
  EXPECT_EQ(Named(item, "kxTaskStartDate"), "3/5/2024");

  bool changed = false;
  std::string list;
  FlagChanges flags;
  ItemGeneral::HasFlagFieldsChanged(g(), item, changed, list, flags);
  EXPECT_FALSE(changed) << list;

  // Only the status and the start date are edited, yet FlagRequest is listed too, because a
  // request counts as gone once the status is 0. TaskDueDate was not touched and stays out of the
  // list.
  item.Set("FlagStatus", int32_t{0});
  item.Set("TaskStartDate", Date::NoDate());
  item.Save();
  ItemGeneral::HasFlagFieldsChanged(g(), item, changed, list, flags);
  EXPECT_TRUE(changed);
  EXPECT_EQ(list, " FlagRequest FlagStatus TaskStartDate");
  std::string data;
  // With false only the marked changes are written. TaskSubject has no entry in the list, but its
  // deletion goes out together with that of FlagRequest.
  ItemGeneral::SaveFlagDataToFile(g(), item, data, false, flags);
  EXPECT_EQ(data,
            "\r\nFlagStatus #$# @DEL@\r\nFlagRequest #$# @DEL@\r\nTaskSubject #$# @DEL@"
            "\r\nTaskStartDate #$# @DEL@");
}

TEST_F(FlagsTest, AReceivedDueDateInThePastOnlyTurnsTheReplyOff) {
  const auto item = Flagged();
  // A month before the clock. The due date and its mirror stay blank, while the property
  // 0x00300040 still takes the received time, without a shift to local time.
  std::string past = "2/1/2024 10:00:00 AM";
  ItemGeneral::UpdFlagInfo(g(), item, "FlagDueBy", past);
  EXPECT_TRUE(Common(item, 0x8560, ol::pt::kSysTime).IsEmpty());
  EXPECT_EQ(Named(item, "kxFlagDueBy"), "");
  EXPECT_EQ(w_.Utils().GetOneProp(item, 0x0C17000B), Variant(false));
  EXPECT_EQ(w_.Utils().GetOneProp(item, 0x00300040), Variant(At(past.c_str())));

  // Half an hour after the clock, both in UTC.
  std::string soon = "3/1/2024 9:30:00 AM";
  ItemGeneral::UpdFlagInfo(g(), item, "FlagDueBy", soon);
  // The due date comes back as the same UTC text, and its mirror holds that text as well, unlike
  // the task date mirrors, which are local.
  EXPECT_EQ(ItemGeneral::GetFlagDueBy(g(), item), soon);
  EXPECT_EQ(Named(item, "kxFlagDueBy"), soon);
  EXPECT_EQ(w_.Utils().GetOneProp(item, 0x0C17000B), Variant(true));
  EXPECT_EQ(Common(item, 0x8503, ol::pt::kBoolean), Variant(true));

  // An empty value is an explicit removal: the due date property then exists and holds NoDate,
  // whereas the ignored past date above left it empty.
  std::string cleared;
  ItemGeneral::UpdFlagInfo(g(), item, "FlagDueBy", cleared);
  EXPECT_EQ(Common(item, 0x8560, ol::pt::kSysTime), Variant(Date::NoDate()));
  EXPECT_EQ(Named(item, "kxFlagDueBy"), "");
  EXPECT_EQ(Common(item, 0x8503, ol::pt::kBoolean), Variant(false));
}

TEST_F(FlagsTest, AReceivedEmptyStatusIsNoChangeAfterwards) {
  const auto item = Flagged();
  ItemGeneral::SetTaskFlagFields(g(), item);
  std::string value;
  ItemGeneral::UpdFlagInfo(g(), item, "FlagStatus", value);
  // The value is passed by reference and rewritten, so the caller sees "0" after sending in an
  // empty text. The mirror is blank rather than "0", and the change check must treat the two as
  // equal.
  EXPECT_EQ(value, "0");
  EXPECT_EQ(w_.Utils().GetOneProp(item, 0x10900003), Variant(int32_t{0}));
  EXPECT_EQ(Named(item, "kxFlagStatus"), "");

  bool changed = false;
  std::string list;
  FlagChanges flags;
  // The request mirror still dates from the flagged state. Left filled, it would be reported as a
  // removed FlagRequest, as in the deletion test above.
  fldmon().SetNamedProp(item, "kxFlagRequest", Variant(""), 0);
  ItemGeneral::HasFlagFieldsChanged(g(), item, changed, list, flags);
  EXPECT_EQ(list, "");
  EXPECT_FALSE(flags.status);
}

TEST_F(FlagsTest, TheCompletedMarkerFromOutlook2007On) {
  // A new item is made for each year, so a marker written in the 2010 round cannot show up in the
  // 2003 round. The status itself is applied in both.
  for (int year : {2010, 2003}) {
    SCOPED_TRACE(year);
    Version(year);
    const auto item = Flagged();
    std::string one = "1";
    ItemGeneral::UpdFlagInfo(g(), item, "FlagStatus", one);
    EXPECT_EQ(w_.Utils().GetOneProp(item, 0x10900003), Variant(int32_t{1}));
    EXPECT_EQ(Common(item, 0x811C, ol::pt::kBoolean).IsEmpty(), year == 2003);
  }
}

TEST_F(FlagsTest, ReceivedTaskFlagDatesAreLocalOnTheItem) {
  const auto item = ol::Item::From(w_.NewItem(s_.contacts).Set("FileAs", "Anna").Save());
  // 11 PM GMT on 4 March is midnight of 5 March in Berlin; without the conversion the item would
  // show the day before.
  std::string start = "3/4/2024 11:00:00 PM";
  ItemGeneral::UpdFlagInfo(g(), item, "TaskStartDate", start);
  EXPECT_EQ(item.Get("TaskStartDate").ToDate(), At("3/5/2024"));
  EXPECT_EQ(Named(item, "kxTaskStartDate"), "3/5/2024");
  std::string subject = "Call back";
  ItemGeneral::UpdFlagInfo(g(), item, "TaskSubject", subject);
  EXPECT_EQ(item.Get("TaskSubject").ToString(), "Call back");

  // For 2003 a received task date is passed over, so its mirror stays blank.
  Version(2003);
  std::string due = "3/5/2024 11:00:00 PM";
  ItemGeneral::UpdFlagInfo(g(), item, "TaskDueDate", due);
  EXPECT_EQ(Named(item, "kxTaskDueDate"), "");
}

// The text cannot be read as a number. The call does not throw; it logs the field with its value
// and leaves the old status of 2 in place.
TEST_F(FlagsTest, ABadStatusGoesToTheErrorHandler) {
  const auto item = Flagged();
  std::string bad = "two";
  ItemGeneral::UpdFlagInfo(g(), item, "FlagStatus", bad);
  EXPECT_THAT(LogWith("UpdFlagInfo"),
              ::testing::Contains("ItemGeneral.UpdFlagInfo: param: FlagStatus value = two"));
  EXPECT_EQ(w_.Utils().GetOneProp(item, 0x10900003), Variant(int32_t{2}));
}

// ---------------------------------------------------------------------------
// Reminders

TEST_F(FlagsTest, ReminderLines) {
  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Report")
                        .Set("ReminderTime", At("3/5/2024 10:00"))
                        .Set("ReminderSet", true)
                        .Set("ReminderOverrideDefault", true)
                        .Save();
  std::string data;
  // 10:00 local is written as 9:00 GMT. ReminderSet is spelled True or False while the other two
  // switches use 1 and 0, and a missing sound file goes out as a deletion.
  ItemGeneral::SaveReminderDataToFile(g(), task, data, ReminderLines{true, true, true, true});
  EXPECT_EQ(data,
            "\r\nReminderTime #$# 3/5/2024 9:00:00 AM\r\nReminderSet #$# True"
            "\r\nReminderPlaySound #$# 0\r\nReminderOverrideDefault #$# 1"
            "\r\nReminderSoundFile #$# @DEL@");

  task.Set("ReminderTime", Date::NoDate());
  task.Set("ReminderSet", false);
  data.clear();
  // The first switch alone brings both the time and the ReminderSet line; a time of NoDate is sent
  // as a deletion.
  ItemGeneral::SaveReminderDataToFile(g(), task, data, ReminderLines{true, false, false, false});
  EXPECT_EQ(data, "\r\nReminderTime #$# @DEL@\r\nReminderSet #$# False");
}

TEST_F(FlagsTest, OnlyAFutureReminderTimeIsApplied) {
  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Report")
                        .Set("ReminderTime", At("3/5/2024 10:00"))
                        .Save();
  // A time before the clock changes neither the item nor the mirror. The later one is shifted from
  // 9:00 GMT to 10:00 local in both, and an empty text clears both.
  ItemGeneral::UpdReminderFields(g(), task, "ReminderTime", "2/1/2024 9:00:00 AM");
  EXPECT_EQ(task.Get("ReminderTime").ToDate(), At("3/5/2024 10:00"));
  EXPECT_EQ(Named(task, "kxReminderTime"), "");
  ItemGeneral::UpdReminderFields(g(), task, "ReminderTime", "3/7/2024 9:00:00 AM");
  EXPECT_EQ(task.Get("ReminderTime").ToDate(), At("3/7/2024 10:00"));
  EXPECT_EQ(Named(task, "kxReminderTime"), "3/7/2024 10:00:00 AM");
  ItemGeneral::UpdReminderFields(g(), task, "ReminderTime", "");
  EXPECT_EQ(task.Get("ReminderTime").ToDate(), Date::NoDate());
  EXPECT_EQ(Named(task, "kxReminderTime"), "");

  // Both spellings of a switch are accepted on receipt, and the mirror must follow the item each
  // time.
  for (const auto& [value, on] :
       {std::pair{"True", true}, {"0", false}, {"1", true}, {"False", false}}) {
    ItemGeneral::UpdReminderFields(g(), task, "ReminderSet", value);
    EXPECT_EQ(task.Get("ReminderSet").ToBool(), on) << value;
    EXPECT_EQ(fldmon().GetNamedProp(task, "kxReminderSet", 2).ToBool(), on) << value;
  }
  // An empty switch value reaches the caller as an Error, unlike the bad flag status, which is
  // only logged.
  EXPECT_THROW(ItemGeneral::UpdReminderFields(g(), task, "ReminderPlaySound", ""), Error);
}

TEST_F(FlagsTest, ReminderChangesAgainstTheMirrors) {
  const auto contact =
      w_.NewItem(s_.contacts).Set("FileAs", "Anna").Set("ReminderSoundFile", "C:\\ding.wav").Save();
  ItemGeneral::SetReminderFields(g(), contact);
  // Blanking one mirror makes the sound file look newly set. The check reports it and also brings
  // the mirror up to date, so the next call does not list it again.
  fldmon().SetNamedProp(contact, "kxReminderSoundFile", Variant(""), 0);
  bool changed = false;
  std::string list;
  ReminderChanges flags;
  ItemGeneral::HasReminderFieldsChanged(g(), contact, changed, list, flags);
  EXPECT_EQ(list, " ReminderSoundFile");
  EXPECT_EQ(Named(contact, "kxReminderSoundFile"), "C:\\ding.wav");

  contact.Set("ReminderSet", true);
  contact.Set("ReminderTime", At("3/5/2024 10:00"));
  list.clear();
  ItemGeneral::HasReminderFieldsChanged(g(), contact, changed, list, flags);
  EXPECT_EQ(list, " ReminderTime ReminderSet");
  // The list was cleared between the calls but flags was not, so soundFile is still set from the
  // first one.
  EXPECT_TRUE(flags.time && flags.set && flags.soundFile && !flags.playSound);
}

TEST_F(FlagsTest, SwitchingRemindersOff) {
  const auto app = w_.NewItem(s_.calendar, int32_t{1})
                       .Set("Subject", "Review")
                       .Set("Start", At("3/5/2024 10:00"))
                       .Set("ReminderMinutesBeforeStart", int32_t{15})
                       .Set("ReminderSet", true)
                       .Save();
  // An appointment's reminder hangs on its start, so the minutes go from 15 to 0 and the default
  // is overridden; a task has a reminder time of its own, which becomes NoDate.
  ItemGeneral::DisableReminders(g(), app);
  EXPECT_EQ(app.Get("ReminderMinutesBeforeStart").ToInt32(), 0);
  EXPECT_FALSE(app.Get("ReminderSet").ToBool());
  EXPECT_TRUE(app.Get("ReminderOverrideDefault").ToBool());

  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Report")
                        .Set("ReminderTime", At("3/5/2024 10:00"))
                        .Set("ReminderSet", true)
                        .Save();
  ItemGeneral::DisableReminders(g(), task);
  EXPECT_EQ(task.Get("ReminderTime").ToDate(), Date::NoDate());
  EXPECT_FALSE(task.Get("ReminderSet").ToBool());
}

}  // namespace
}  // namespace tov
