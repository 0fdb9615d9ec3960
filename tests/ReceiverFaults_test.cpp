// The receiving computer cannot write: its store's disk is full, or the
// LAN server share it reads from and writes to is read-only. What it cannot
// apply stays on the share, the failure is told once however often B reads,
// and once the fault is gone the next reading applies each message once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::Contains;
using ::testing::EndsWith;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class ReceiverFaultsTest : public ScenarioTest {
 protected:
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    SyncFolder(A(), {&B()}, Tasks);
    RunUntilIdle();
    Create(A().folders().calendar, {{"Subject", Variant("Design review")},
                                    {"Start", Variant(Date::FromParts(2024, 4, 2, 14, 0))},
                                    {"End", Variant(Date::FromParts(2024, 4, 2, 15, 0))},
                                    {"Location", Variant("Room 4")}});
    Create(A().folders().tasks, {{"Subject", Variant("Send the invoices")},
                                 {"DueDate", Variant(Date::FromParts(2024, 4, 5))},
                                 {"Status", Variant(int32_t{1})}});
    RunUntilIdle();
    ReadMessages(B());
    ASSERT_THAT(Items(B().folders().calendar), SizeIs(1));
    ASSERT_THAT(Items(B().folders().tasks), SizeIs(1));

    // What B cannot apply: a change, a deletion and a new item.
    A().world().User().Edit(Find(A().folders().calendar, "Design review"),
                            {{"Location", Variant("Room 7")}});
    RunUntilIdle();
    A().world().User().Delete(Find(A().folders().tasks, "Send the invoices"));
    RunUntilIdle();
    // A body: the new item travels as an item file.
    Create(A().folders().calendar, {{"Subject", Variant("Standup")},
                                    {"Start", Variant(Date::FromParts(2024, 4, 3, 9, 0))},
                                    {"End", Variant(Date::FromParts(2024, 4, 3, 9, 15))},
                                    {"Body", Variant("What each did yesterday")}});
    RunUntilIdle();
    waiting_ = MessagesWaiting(A(), B());
    ASSERT_THAT(waiting_, SizeIs(4)) << "APPUPD, APPDEL, and APPNEW with its item file";
    ASSERT_THAT(waiting_, Contains(EndsWith(".msg")));
    calendar_before_ = SnapshotWithoutReminders(B().folders().calendar);
    tasks_before_ = SnapshotWithoutReminders(B().folders().tasks);
  }

  void Create(const ol::mapi::Folder& folder, const ol::testing::Values& values) {
    ol::testing::ItemBuilder item = A().world().NewItem(folder);
    for (const auto& [name, value] : values) item.Set(name, value);
    item.Save();
  }

  // After the fault is gone: B holds what A holds, each item once, and
  // every message was applied once.
  void ExpectEverythingAppliedOnce() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
              SnapshotWithoutReminders(A().folders().calendar));
    EXPECT_EQ(SnapshotWithoutReminders(B().folders().tasks),
              SnapshotWithoutReminders(A().folders().tasks));
    EXPECT_THAT(Items(B().folders().calendar), SizeIs(2));
    EXPECT_THAT(Items(B().folders().tasks), IsEmpty());
    EXPECT_THAT(B().LogWith("Design review imported in fld"), SizeIs(2)) << "made, then changed";
    EXPECT_THAT(B().LogWith("Standup imported in fld"), SizeIs(1));
    EXPECT_THAT(B().LogWith("clsFolderMonitor.pmsgDeleteItem: item Send the invoices deleted"),
                SizeIs(1));
  }

  std::vector<std::string> waiting_;
  std::map<std::string, Fields> calendar_before_, tasks_before_;
};

TEST_F(ReceiverFaultsTest, AFullDiskKeepsEveryMessageAndTellsItOnce) {
  B().world().Faults().SetDiskFull();
  B().user().AnswerMsgBox(forms::vbOK);  // told of the error, once
  ReadMessages(B());
  const auto errors = B().LogWith("error#");
  const auto kept = B().LogWith("the partner's later messages wait behind it");
  EXPECT_THAT(kept, SizeIs(1)) << "the reading waits at the first message";
  EXPECT_THAT(errors, Not(IsEmpty()));
  for (int reading = 0; reading < 3; ++reading) ReadMessages(B());

  EXPECT_EQ(MessagesWaiting(A(), B()), waiting_) << "nothing is deleted, nothing skipped";
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), calendar_before_);
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().tasks), tasks_before_);
  EXPECT_EQ(B().LogWith("error#"), errors) << "the same failure is not told again";
  EXPECT_EQ(B().LogWith("the partner's later messages wait behind it"), kept);

  B().world().Faults().SetDiskFull(false);
  ReadMessages(B());
  ExpectEverythingAppliedOnce();
}

TEST_F(ReceiverFaultsTest, AReadOnlyShareKeepsTheMessagesAndAppliesEachOnce) {
  lan_.table().AddHost("SERVER").ReadOnly("ToviServer");
  ReadMessages(B());
  const auto errors = B().LogWith("error#");
  const auto kept = B().LogWith("the partner's later messages wait behind it");
  EXPECT_THAT(kept, SizeIs(1));
  for (int reading = 0; reading < 3; ++reading) ReadMessages(B());

  EXPECT_EQ(MessagesWaiting(A(), B()), waiting_);
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().tasks), tasks_before_)
      << "nothing past the first message";
  EXPECT_EQ(B().LogWith("error#"), errors);
  EXPECT_EQ(B().LogWith("the partner's later messages wait behind it"), kept);

  lan_.table().AddHost("SERVER").ReadOnly("ToviServer", false);
  ReadMessages(B());
  ExpectEverythingAppliedOnce();
  EXPECT_THAT(B().LogWith("clsAppImp.ParseHeader: MsgType: APPUPD"), SizeIs(1))
      << "the applied change is not read again, only deleted";
}

}  // namespace
}  // namespace tov::scenario
