/*
 * Checks what the processor does with one item at a time: stripping subject prefixes, building the
 * exception string, cloning, marking past items, choosing a folder and logging a recurrence. The
 * tests save items through the shared item world, call the processor, and then read the outcome
 * from the item's fields, its named properties and the log. Log lines add up within a test, so
 * later expectations count the earlier ones too.
 */
#include "engine/items/appointments/clsAppProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Date.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

class AppProcessorTest : public testing::ItemWorldTest {
 protected:
  // Takes only texts that ParseFixed can read, with a time such as 3/5/2024 9:00:00 AM or a bare
  // date such as 3/8/2024.
  Date At(const char* text) { return *os::date::ParseFixed(text); }
  clsAppProcessor proc_{g()};
};

// The closing bracket must be among the first seven characters: in "[abcde] x" it is the seventh
// and goes, in "[abcdef] x" it is the eighth and stays. The count starts again after each prefix,
// so "[ab] [cd] Meeting" loses both. No opening bracket is needed, and the character after the
// closing one goes with it whatever it is, which turns "a]bc" into "c".
TEST(RemovePrefix, StripsBracketPrefixesInTheFirstSevenCharacters) {
  const std::pair<const char*, const char*> cases[] = {
      {"[ab] [cd] Meeting", "Meeting"},
      {"[abcde] x", "x"},
      {"[abcdef] x", "[abcdef] x"},
      {"Meeting [x]", "Meeting [x]"},
      {"a]bc", "c"},
      {"   ", ""},
      {"[PC1]", ""},
      {"  Plain  ", "Plain"},
  };
  for (const auto& [subject, bare] : cases)
    EXPECT_EQ(clsAppProcessor::RemovePrefix(subject), bare) << subject;
}

TEST_F(AppProcessorTest, ExceptionString) {
  const ol::mapi::Message item = w_.NewItem(s_.calendar)
                                     .Set("Subject", "  Team  ")
                                     .Set("Start", At("3/5/2024 9:00:00 AM"))
                                     .Set("End", At("3/5/2024 10:30:00 AM"))
                                     .Set("Location", "Room 1")
                                     .Save();
  // The outer blanks of the subject are dropped, and the times appear as the item holds them,
  // without a shift to UTC.
  EXPECT_EQ(clsAppProcessor::CreateExceptionString(ol::Item::From(item)),
            "#$Team*3/5/2024 9:00:00 AM*3/5/2024 10:30:00 AM*Room 1");
}

TEST_F(AppProcessorTest, CloningARecurringAppointmentGivesASingleItem) {
  (*services_->folder_ids)[s_.calendar.EntryID()] = "PC1_F000003";
  const ol::mapi::Message source = w_.NewItem(s_.calendar)
                                       .Set("Subject", "Weekly")
                                       .Set("Start", At("3/5/2024 9:00:00 AM"))
                                       .Set("End", At("3/5/2024 10:00:00 AM"))
                                       .Set("Location", "Room 2")
                                       .Set("Categories", "A; B")
                                       .Set("MessageClass", "IPM.Appointment.Custom")
                                       .Named(ol::kProgramSet, "kxSCid", "PC2_000042")
                                       .Save();
  // Asking an Outlook item for its recurrence pattern is what makes it recurring. The assertion
  // below makes sure of that before the clone is judged.
  source.GetRecurrencePattern().Interval(1);
  source.Save();
  ASSERT_TRUE(source.Get("IsRecurring").ToBool());

  const ol::Item clone = proc_.CloneApp(source, s_.calendar);
  ASSERT_FALSE(clone.IsNothing());
  EXPECT_NE(clone.EntryID(), source.EntryID());
  EXPECT_FALSE(clone.Get("IsRecurring").ToBool());
  for (const char* name : {"Subject", "Start", "End", "Location", "Categories"})
    EXPECT_EQ(clone.Get(name).ToString(), source.Get(name).ToString()) << name;
  // The clone keeps the source's item ID but takes its folder ID from the target folder, here the
  // entry put into folder_ids above. The custom message class is remembered in kxOrgMsgcls.
  EXPECT_EQ(Named(clone, "kxSCid"), "PC2_000042");
  EXPECT_EQ(Named(clone, "kxFldID"), "PC1_F000003");
  EXPECT_NE(Named(clone, "kxToviLMT"), "");
  EXPECT_EQ(Named(clone, "kxOrgMsgcls"), "IPM.Appointment.Custom");
  EXPECT_THAT(LogWith("clsappProcessor.CloneApp"),
              ElementsAre("clsappProcessor.CloneApp: app PC2_000042 will be cloned. Subject = "
                          "Weekly",
                          "clsappProcessor.CloneApp: recurrancepattern of app to clone is lost!"));
  EXPECT_TRUE(source.Get("IsRecurring").ToBool());  // the source is left as it was
}

TEST_F(AppProcessorTest, CloningATask) {
  const ol::mapi::Message source = w_.NewItem(s_.tasks)
                                       .Set("Subject", "Report")
                                       .Set("DueDate", At("3/8/2024"))
                                       .Set("Status", int32_t{1})
                                       .Set("PercentComplete", int32_t{50})
                                       .Save();
  const ol::Item clone = proc_.CloneApp(ol::Item::From(source), s_.tasks);
  ASSERT_FALSE(clone.IsNothing());
  EXPECT_EQ(clone.Get("DueDate").ToDate(), At("3/8/2024"));
  EXPECT_EQ(clone.Get("Status").ToInt32(), 1);
  EXPECT_EQ(clone.Get("PercentComplete").ToInt32(), 50);
  // No custom message class was set on this task, so there is none to remember.
  EXPECT_EQ(Named(clone, "kxOrgMsgcls"), "");
  EXPECT_THAT(LogWith("recurrancepattern"), IsEmpty());
}

TEST_F(AppProcessorTest, ACloneThatFailsIsReportedAndGivesNothing) {
  const ol::mapi::Message source = w_.NewItem(s_.calendar).Set("Subject", "x").Save();
  // The fault is set after the source has been saved, so that it hits the save inside CloneApp and
  // not the preparation.
  w_.Faults().Fail(ol::Op::Save, static_cast<int32_t>(0x8004011F));
  EXPECT_TRUE(proc_.CloneApp(source, s_.calendar).IsNothing());
  EXPECT_THAT(LogWith("in proc: clsappProcessor.CloneApp"), ::testing::SizeIs(1));
}

// The mark is the ID "--" in place of a real one. The folder ID is written just as it was passed
// in.
TEST_F(AppProcessorTest, APastItemIsMarkedNeverToBeSent) {
  const ol::mapi::Message item = w_.NewItem(s_.calendar).Set("Subject", "old").Save();
  proc_.MarkPastApp(item, "PC1_F000003");
  EXPECT_EQ(Named(item, "kxSCid"), "--");
  EXPECT_EQ(Named(item, "kxFldID"), "PC1_F000003");
  EXPECT_NE(Named(item, "kxToviLMT"), "");
}

// The folder the user has open wins when it holds the wanted kind; otherwise the default folder is
// taken. An open archive calendar is returned for an appointment, but a task asked for at that
// moment goes to the default task folder. Only the three fallbacks write a log line, so the direct
// hit leaves no trace.
TEST_F(AppProcessorTest, AFolderOfTheItemsKind) {
  EXPECT_EQ(proc_.GetFldForItem(false).EntryID(), s_.calendar.EntryID());  // no explorer
  w_.User().SwitchFolder(s_.archiveCalendar);
  EXPECT_EQ(proc_.GetFldForItem(false).EntryID(), s_.archiveCalendar.EntryID());
  EXPECT_EQ(proc_.GetFldForItem(true).EntryID(), s_.tasks.EntryID());
  w_.User().SwitchFolder(s_.inbox);
  EXPECT_EQ(proc_.GetFldForItem(false).EntryID(), s_.calendar.EntryID());
  EXPECT_THAT(LogWith("GetFldForItem: default"),
              ElementsAre("clsAppProc.GetFldForItem: default app folder set",
                          "clsAppProc.GetFldForItem: default task folder set",
                          "clsAppProc.GetFldForItem: default app folder set"));
}

TEST_F(AppProcessorTest, TheRecurrenceLog) {
  const ol::mapi::Message single = w_.NewItem(s_.calendar).Set("Subject", "one").Save();
  proc_.LogRecurrance(single, false);
  EXPECT_THAT(LogWith("LogRecurrance"), ElementsAre("LogRecurrance: IsRecurring = False"));

  const ol::mapi::Message weekly = w_.NewItem(s_.calendar)
                                       .Set("Subject", "weekly")
                                       .Set("Start", At("3/5/2024 9:00:00 AM"))
                                       .Set("End", At("3/5/2024 10:00:00 AM"))
                                       .Save();
  weekly.GetRecurrencePattern().Interval(2);
  weekly.Save();
  proc_.LogRecurrance(weekly, false);
  const auto lines = LogWith("LogRecurrance");
  // One line comes from the single item and fifteen from the weekly one, whose lines therefore
  // start at index 1. The assertion stops the test before the indexes below could run past the
  // end.
  ASSERT_EQ(lines.size(), 16u);
  EXPECT_EQ(lines[1], "LogRecurrance: IsRecurring = True");
  EXPECT_EQ(lines[6], "LogRecurrance: Interval: 2");
  EXPECT_EQ(lines.back(), "LogRecurrance: # Execptions: 0");
}

}  // namespace
}  // namespace tov
