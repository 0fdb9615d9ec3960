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
  ol::mapi::Message Review(const std::string& id = "") {
    auto b = w_.NewItem(s_.calendar)
                 .Set("Subject", "Review")
                 .Set("Start", At("3/5/2024 10:00:00 AM"))
                 .Set("End", At("3/5/2024 11:00:00 AM"))
                 .Set("Location", "Room 1");
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  ol::mapi::Message Task(const std::string& id = "") {
    auto b = w_.NewItem(s_.tasks)
                 .Set("Subject", "Buy milk")
                 .Set("StartDate", At("3/5/2024"))
                 .Set("DueDate", At("3/7/2024"));
    if (!id.empty()) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  int DeletedCount() { return s_.deleted.Items().Count(); }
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
    auto app = Wrap(item, s_.calendar);
    item.Subject("Call back");
    item.Save();
    lan_.Advance(61000);
    machine_.loop().RunPending();
    EXPECT_FALSE(w_.User().ReminderWindowOpen());
  }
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
  EXPECT_EQ(Named(item, "kxOrgLogicalID"),
            "3/5/2024 10:00:00 AM3/5/2024 11:00:00 AMConference room on tReview");
  EXPECT_THAT(LogWith("clsApp:CreateID: "),
              ElementsAre(::testing::EndsWith("clsApp:CreateID: PC1_000001 created for:Review")));
  EXPECT_THAT(g_->boxes, IsEmpty());

  const ol::mapi::Message task_item = Task();
  auto task = Wrap(task_item, s_.tasks);
  EXPECT_EQ(task->CreateID(), "PC1_000002");
  EXPECT_EQ(Named(task_item, "kxOrgLogicalID"), "");
  EXPECT_EQ(Named(task_item, "kxOrgMsgcls"), "");
}

TEST_F(AppointmentTest, ItemChangedByAnotherProgramKeepsNoID) {
  mon_->commit_named = false;
  const ol::mapi::Message item = Review();
  auto app = Wrap(item, s_.calendar);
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
  item.Set("ReminderSet", true);
  item.UserProperties().Add("Project", ol::olText).Value(Variant("Apollo"));
  item.Save();
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 2, item.EntryID());

  auto app = Wrap(item, s_.calendar);
  EXPECT_EQ(app->CreateID(), "PC1_000001");
  const ol::Item copy = app->item();
  EXPECT_NE(copy.EntryID(), item.EntryID());
  EXPECT_EQ(Named(copy, "kxSCid"), "PC1_000001");
  EXPECT_EQ(Named(copy, "kxFldID"), "PC1_F000001");
  EXPECT_TRUE(copy.ReminderSet());
  EXPECT_EQ(copy.UserProperties().Item(Variant("Project")).Value().ToString(), "Apollo");
  ASSERT_EQ(s_.calendar.Items().Count(), 1);
  EXPECT_EQ(s_.calendar.Items().Item(1).EntryID(), copy.EntryID());
  ASSERT_EQ(DeletedCount(), 1);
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
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 4, item.EntryID());

  for (int run = 0; run < 2; ++run) {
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

}  // namespace
}  // namespace tov
