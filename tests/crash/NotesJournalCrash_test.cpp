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
    for (Computer* c : {&A(), &B()}) MonitorNotesAndJournal(*c);
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, journal_ ? Journal : Notes);
    RunUntilIdle();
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
    std::set<std::string> ids;
    std::set<Fields> contents;
    const std::vector<ol::mapi::Message> items = Items(FolderOf(B()));
    for (const ol::mapi::Message& item : items) {
      const Fields f = Read(item, &B().machine());
      theirs[item.Subject()] = f;
      ids.insert(f.at("kxSCid"));
      Fields content = f;
      content.erase("kxSCid");
      contents.insert(content);
    }
    EXPECT_EQ(theirs, ours);
    EXPECT_EQ(ids.size(), items.size()) << "an item ID twice";
    EXPECT_EQ(contents.size(), items.size()) << "an item twice";
    EXPECT_EQ(ids.count(""), 0u) << "an item without its ID";
  }

  void BCrashesAfterEachMessageRead(int items);
  void BCrashesAfterEachStoreCommit(int items);
  void ACrashesAfterEachMessageFileWritten(int items);

  const bool journal_;
};

void ItemCrashTest::BCrashesAfterEachMessageRead(int items) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, items);
  RunUntilIdle();
  int messages = 0;
  for (const std::string& name : MessagesWaiting(A(), B())) messages += name.ends_with(".txt");
  ASSERT_GT(messages, items);
  StopAndPowerOff();
  const fs::path saved = tmp_.path() / "saved";
  SaveAll(saved);
  int crashes = 0;
  for (int k = 0; k <= messages; ++k) {
    if (!Mine(k)) continue;
    SCOPED_TRACE("crash after " + std::to_string(k) + " messages read");
    RestoreAll(saved);
    A().PowerOn();
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    if (sweep::ReadUntil(lan_, B(), k)) {
      ++crashes;
      B().Crash();
      ASSERT_TRUE(B().Start());
    }
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    A().PowerOff();
    B().PowerOff();
    if (HasFailure()) break;
  }
  EXPECT_GT(crashes, 0);
}

void ItemCrashTest::BCrashesAfterEachStoreCommit(int items) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, items);
  RunUntilIdle();
  StopAndPowerOff();
  const fs::path saved = tmp_.path() / "saved";
  const fs::path image = tmp_.path() / "image";
  SaveAll(saved);
  int commits = 0;
  for (int c = 0; c <= commits; ++c) {
    if (c > 0 && !Mine(c)) continue;
    SCOPED_TRACE("crash after store commit " + std::to_string(c));
    RestoreAll(saved);
    A().PowerOn();
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    const int at = sweep::CrashAfterCommit(lan_, B(), tmp_.path() / "PCB", ServerFolder(), image, c,
                                           [&] { ReadMessages(B()); });
    if (c == 0) {
      commits = at;
      ASSERT_GT(commits, items);
    } else {
      ASSERT_EQ(at, c);
      ReadMessages(B());
    }
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    A().PowerOff();
    B().PowerOff();
    if (HasFailure()) break;
  }
}

void ItemCrashTest::ACrashesAfterEachMessageFileWritten(int items) {
  StopAndPowerOff();
  const fs::path saved = tmp_.path() / "saved";
  SaveAll(saved);
  const auto written = [&] { return static_cast<int>(MessagesWaiting(A(), B()).size()); };
  int files = 0;
  for (int k = -1; k < files; ++k) {
    if (k >= 0 && !Mine(k)) continue;
    SCOPED_TRACE("crash after " + std::to_string(k) + " message files written");
    RestoreAll(saved);
    A().PowerOn();
    B().PowerOn();
    ASSERT_TRUE(A().Start());
    bool crashed = k < 0;
    const auto run_a = [&](int64_t ms) {
      for (int64_t spent = 0; spent < (ms < 0 ? 120000 : ms); spent += 10) {
        if (!crashed && written() >= k) {
          crashed = true;
          A().Crash();
          ASSERT_TRUE(A().Start());
        }
        if (ms < 0 && !Busy()) return;
        lan_.Advance(10);
      }
      if (ms < 0) ADD_FAILURE() << "A was still busy";
    };
    PersonWorksOnA(run_a, items);
    run_a(-1);
    // A deletion the crash caught between Deleted Items and its message is
    // found by the folder's deletion check once its latency has passed: A
    // runs on for an hour, to its next check of every folder.
    for (int minute = 0; minute < 61; ++minute) lan_.Advance(60000);
    RunUntilIdle();
    if (k < 0) files = written();
    EXPECT_TRUE(crashed);
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    StopAndPowerOff();
    if (HasFailure()) break;
  }
  EXPECT_GT(files, items);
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

const auto kNotesShardName = [](const ::testing::TestParamInfo<int>& info) {
  return "Shard" + std::to_string(info.param);
};
INSTANTIATE_TEST_SUITE_P(EveryIndex, NoteCrashTest,
                         ::testing::Range(0, sweep::TwoComputers::kShards), kNotesShardName);
INSTANTIATE_TEST_SUITE_P(EveryIndex, JournalCrashTest,
                         ::testing::Range(0, sweep::TwoComputers::kShards), kNotesShardName);

}  // namespace
}  // namespace tov::scenario
