// A folder's first sync, started through the wizard, with a computer
// stopped in the middle of it: A while its sync-data job writes the frame
// (the person then resyncs the folder), B while it reads the frame, after
// each message and after each store commit. Both calendars hold items before the sync, so the
// logical-ID adoption and the sync merge are swept too. Nothing may be lost or doubled.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/wizards/frmSyncWiz.h"
#include "platform/ol/ProfileStore.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

using sweep::CopyTree;

class FolderSyncCrashTest : public sweep::TwoComputers {
 protected:
  // A's calendar: a weekly series and two appointments; B's: a copy of one
  // of them made by its person, and one of its own.
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    const ol::mapi::Message series = Put(A(), "Standup", 4);
    const ol::RecurrencePattern p = series.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.Interval(1);
    p.DayOfWeekMask(2);
    p.PatternStartDate(Date::FromParts(2030, 3, 4));
    p.Occurrences(4);
    series.Save();
    Put(A(), "Lunch", 7);
    Put(A(), "Dentist", 8);
    Put(B(), "Lunch", 7);
    Put(B(), "Gym", 12);
    RunUntilIdle();
  }

  ol::mapi::Message Put(Computer& on, const std::string& subject, int day) {
    return on.world()
        .NewItem(on.folders().calendar)
        .Set("Subject", Variant(subject))
        .Set("Location", Variant("Room " + std::to_string(day)))
        .Set("Body", Variant("notes on " + subject))
        .Set("Start", Variant(Date::FromParts(2030, 3, day, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, day, 13, 0)))
        .Save();
  }
  // The person runs the folder sync on A through the wizard to its end.
  void SyncOnA(WizardChoices options = {}) {
    frmSyncWiz* wizard = WalkSyncWizardToDataPage(A(), {&B()}, Calendar, options);
    ASSERT_NE(wizard, nullptr);
    FinishSyncWizard(A(), *wizard);
  }

  // The two calendars alike item for item, each ID and each content once, no
  // item without its ID but the ones the sync passed over ("--"), each side
  // synced with the other, nothing waiting, no unprovoked error.
  void ExpectSyncedAlike() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
    const ol::mapi::Folder a = A().folders().calendar, b = B().folders().calendar;
    EXPECT_EQ(SnapshotWithoutReminders(b), SnapshotWithoutReminders(a));
    EXPECT_EQ(SnapshotWithoutReminders(a).size(), 4u) << "Standup, Lunch, Dentist, Gym";
    for (Computer* on : {&A(), &B()})
      ExpectEachOnce(*on, Items(on->folders().calendar), [](const ol::mapi::Message& item) {
        return Read(item);
      });
    EXPECT_TRUE(A().g().gofldmon->IsSyncedWithComp(a, *A().Partner(B())));
    EXPECT_TRUE(B().g().gofldmon->IsSyncedWithComp(b, *B().Partner(A())));
    EXPECT_EQ(A().g().gofldmon->GetFldID(a), B().g().gofldmon->GetFldID(b));
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  }
};

// For every k, A crashes once the job the person started through the
// wizard has written k files, and starts again from its files: no wizard is
// open, no sync data is being made and the folders are watched. The person
// then resyncs the folder from A, and B reads everything: the frame the
// crash left unclosed is given up when the resync's begin is behind it.
TEST_P(FolderSyncCrashTest, ACrashesAfterEachFileItsJobWrites) {
  const fs::path saved = SaveRun();
  const auto written = [&] { return FilesFor(B()); };
  int files = 0;
  EachPoint("crash after files written:", 0, files, true, [&](int k) {
    PowerOnFrom(saved);
    ASSERT_TRUE(A().Start());
    if (k == 0) {
      SyncOnA();
      files = written();
      ASSERT_GT(files, 5);
    } else {
      ASSERT_NE(WalkSyncWizardToDataPage(A(), {&B()}, Calendar), nullptr);
      for (int step = 0; step < 12000 && A().g().goCreateSyncData && written() < k; ++step)
        lan_.Advance(10);
      A().Crash();
      ASSERT_TRUE(A().Start());
      EXPECT_EQ(OpenSyncWizard(A()), nullptr);
      EXPECT_FALSE(A().g().gbCreatingSyncData);
      EXPECT_TRUE(A().g().gbMonitoring);
      SyncOnA({.entry = WizardChoices::Entry::kResync});
    }
    ASSERT_TRUE(B().Start());
    ReadBoth();
    ExpectSyncedAlike();
    StopAndPowerOff();
  });
}

// For every k, B reads k messages of the frame, crashes, starts again from
// its files and reads the rest; A then reads what B merged back.
TEST_P(FolderSyncCrashTest, BCrashesAfterEachMessageOfTheFrameRead) {
  SyncOnA();
  int messages = 0;
  for (const std::string& name : MessagesWaiting(A(), B()))
    messages += name.size() == 10 && name.ends_with(".txt");
  ASSERT_GT(messages, 5);
  const Counted counted = SweepMessagesRead(SaveRun(), messages, [&] {
    ASSERT_TRUE(A().Start());
    ReadBoth();
    ExpectSyncedAlike();
  });
  EXPECT_GE(counted.crashes, counted.runs / 2) << "the sweep crashed B mid-reading";
}

// For every store commit c of B's reading of the frame, B's files and the
// server folder as they were right after it are what a crash leaves; B
// starts again from them and reads the rest, then A reads. A sync-merge
// item's new ID reaches the disk only after its SYNWAP file: a crash before
// leaves the item without one, and the SYNFLE read again merges it.
TEST_P(FolderSyncCrashTest, BCrashesAfterEachStoreCommitWhileReadingTheFrame) {
  SyncOnA();
  SweepReadingCommits(SaveRun(), 5, [&] {
    ASSERT_TRUE(A().Start());
    ReadBoth();
    ExpectSyncedAlike();
  });
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, FolderSyncCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
