// Notes and journal entries through a computer stopped at any moment: B
// after each message it reads and after each store commit while reading, A
// after each message file it writes (its person going on after the
// restart). B ends equal to A field by field, each item once by ID and by
// content, none without its ID, nothing left waiting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using sweep::CopyTree;
using ::testing::IsEmpty;

constexpr int64_t kNotesPaces[] = {0, 400, 1000, 150, 700};

// The sweeps for one item kind: notes or journal entries.
class ItemCrashTest : public sweep::TwoComputers {
 protected:
  explicit ItemCrashTest(bool journal) : journal_(journal) {}

  void SetUp() override {
    StartSynced(MonitorNotesAndJournal, {journal_ ? Journal : Notes});
  }

  ol::mapi::Folder FolderOf(Computer& c) const {
    return journal_ ? c.folders().journal : c.folders().notes;
  }
  static std::string Subject(int i) { return "Item " + std::to_string(i); }

  // The person's work on A: `items` new ones, then changes of each kind
  // and a deletion. A note changes its colour and its body; an entry its
  // mileage (lines), its body (item file), and is made private and back.
  void PersonWorksOnA(const std::function<void(int64_t)>& pause, int items) {
    int step = 0;
    const auto next = [&] { pause(kNotesPaces[step++ % std::size(kNotesPaces)]); };
    const auto edit = [&](int i, const ol::testing::Values& values) {
      A().world().User().Edit(Find(FolderOf(A()), Subject(i)), values);
      next();
    };
    for (int i = 0; i < items; ++i) {
      ol::testing::ItemBuilder item = A().world().NewItem(FolderOf(A()));
      item.Set("Subject", Variant(Subject(i)));
      item.Set("Body", Variant(Subject(i) + "\r\nline " + std::to_string(i)));
      item.Set("Categories", Variant("Work"));
      if (journal_) {
        const Date start = Date::FromParts(2024, 7, 1 + i, 9, 0);
        item.Set("Start", Variant(start));
        item.Set("End", Variant(start.AddSeconds(1800)));
        item.Set("Type", Variant("Phone call"));
        item.Set("Companies", Variant("Acme"));
      } else {
        item.Set("Color", Variant(int32_t{i % 5}));
      }
      item.Save();
      next();
    }
    if (journal_) {
      edit(0, {{"Mileage", Variant("10 km")}});
      edit(items - 1, {{"Body", Variant(Subject(items - 1) + "\r\nnew notes")}});
      edit(0, {{"Sensitivity", Variant(int32_t{2})}});
      edit(0, {{"Sensitivity", Variant(int32_t{0})}});
    } else {
      edit(0, {{"Color", Variant(int32_t{4})}});
      edit(items - 1, {{"Body", Variant(Subject(items - 1) + "\r\nnew notes")}});
      edit(items - 1, {{"Color", Variant(int32_t{2})}});
    }
    A().world().User().Delete(Find(FolderOf(A()), Subject(1)));
    next();
  }

  void ExpectBEqualsA() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    std::map<std::string, Fields> ours, theirs;
    for (const ol::mapi::Message& item : Items(FolderOf(A())))
      ours[item.Subject()] = Read(item, &A().machine());
    const std::vector<ol::mapi::Message> items = Items(FolderOf(B()));
    for (const ol::mapi::Message& item : items) theirs[item.Subject()] = Read(item, &B().machine());
    EXPECT_EQ(theirs, ours);
    ExpectEachOnce(B(), items);
  }

  void BCrashesAfterEachMessageRead(int items);
  void BCrashesAfterEachStoreCommit(int items);
  void ACrashesAfterEachMessageFileWritten(int items);

  const bool journal_;
};

void ItemCrashTest::BCrashesAfterEachMessageRead(int items) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, items);
  RunUntilIdle();
  const int messages = TextFilesFor(B());
  ASSERT_GT(messages, items);
  const Counted counted = SweepMessagesRead(SaveRun(), messages, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
  EXPECT_GT(counted.crashes, 0);
}

void ItemCrashTest::BCrashesAfterEachStoreCommit(int items) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, items);
  RunUntilIdle();
  SweepReadingCommits(SaveRun(), items, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
}

void ItemCrashTest::ACrashesAfterEachMessageFileWritten(int items) {
  SweepFilesWritten(
      SaveRun(), items, [&](const Pause& pause) { PersonWorksOnA(pause, items); }, [&] {
        // A deletion the crash caught between Deleted Items and its message
        // is found by the folder's deletion check once its latency has
        // passed: A runs on for an hour, to its next check of every folder.
        for (int minute = 0; minute < 61; ++minute) lan_.Advance(60000);
        RunUntilIdle();
        BReadsAll([&] { ExpectBEqualsA(); });
      });
}

class NoteCrashTest : public ItemCrashTest {
 protected:
  NoteCrashTest() : ItemCrashTest(false) {}
};
class JournalCrashTest : public ItemCrashTest {
 protected:
  JournalCrashTest() : ItemCrashTest(true) {}
};

TEST_P(NoteCrashTest, BCrashesAfterEachMessageRead) { BCrashesAfterEachMessageRead(4); }
TEST_P(NoteCrashTest, BCrashesAfterEachStoreCommitWhileReading) { BCrashesAfterEachStoreCommit(2); }
TEST_P(NoteCrashTest, ACrashesAfterEachMessageFileWritten) {
  ACrashesAfterEachMessageFileWritten(4);
}
TEST_P(JournalCrashTest, BCrashesAfterEachMessageRead) { BCrashesAfterEachMessageRead(4); }
TEST_P(JournalCrashTest, BCrashesAfterEachStoreCommitWhileReading) {
  BCrashesAfterEachStoreCommit(2);
}
TEST_P(JournalCrashTest, ACrashesAfterEachMessageFileWritten) {
  ACrashesAfterEachMessageFileWritten(4);
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, NoteCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);
INSTANTIATE_TEST_SUITE_P(EveryIndex, JournalCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
