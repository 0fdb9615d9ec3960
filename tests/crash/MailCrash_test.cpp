// Mail of a synced folder with a computer stopped in the middle: A after
// each message file it writes while its person works, B after each message
// it reads and after each store commit while reading. The person's work:
// mail delivered and moved into Projects, a post, a flag and categories
// (lines), a body edit (item file), the read state, a deletion, a move
// into the synced sub-folder "Projects\Old". Afterwards B's folders equal
// A's field by field, nothing twice, nothing waiting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr int64_t kMailPaces[] = {0, 400, 1000, 150, 700};

ol::mapi::Folder Projects(const ol::testing::Standard& s) { return s.projects; }
ol::mapi::Folder Old(const ol::testing::Standard& s) {
  for (const ol::mapi::Folder& f : s.projects.Folders())
    if (f.Name() == "Old") return f;
  return {};
}

class MailCrashTest : public sweep::TwoComputers {
 protected:
  void SetUp() override {
    StartSynced(MonitorMail, {Projects});
    ASSERT_FALSE(HasFailure());
    // Made on A, it appears on B synced.
    A().world().User().AddFolder(A().folders().projects, "Old");
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
    ReadMessages(A());
    RunUntilIdle();
    ASSERT_FALSE(Old(B().folders()).IsNothing());
  }

  // The person's work on A, `pause` between the steps.
  void PersonWorksOnA(const std::function<void(int64_t)>& pause) {
    int step = 0;
    const auto next = [&] { pause(kMailPaces[step++ % std::size(kMailPaces)]); };
    // Looked up anew at each step: a crash gives A a new store.
    const auto user = [&]() -> const ol::testing::User& { return A().world().User(); };
    for (int i = 0; i < 2; ++i) {
      const std::string subject = "Invoice " + std::to_string(i);
      Deliver(A(), subject, "<inv" + std::to_string(i) + "@example.com>",
              {{"Body", Variant("amount due " + subject)}});
      next();
      user().Move(Find(A().folders().inbox, subject), A().folders().projects);
      next();
    }
    A().world()
        .NewItem(A().folders().projects, Variant(int32_t{6}))
        .Set("Subject", Variant("Notice"))
        .Set("Body", Variant("office closed"))
        .Save();
    next();
    user().Edit(Find(A().folders().projects, "Invoice 0"),
                {{"FlagStatus", Variant(int32_t{2})}, {"Categories", Variant("Finance")}});
    next();
    // A completed flag: the writer clears it while it writes and puts it back.
    user().Edit(Find(A().folders().projects, "Invoice 1"),
                {{"Body", Variant("paid in full")}, {"FlagStatus", Variant(int32_t{1})}});
    next();
    user().MarkRead(Find(A().folders().projects, "Invoice 1"));
    next();
    user().Delete(Find(A().folders().projects, "Notice"));
    next();
    user().Move(Find(A().folders().projects, "Invoice 0"), Old(A().folders()));
    next();
  }
  // Both synced folders' items by folder and subject.
  static std::vector<ol::mapi::Message> Synced(Computer& on) {
    std::vector<ol::mapi::Message> items = Items(on.folders().projects);
    for (const ol::mapi::Message& item : Items(Old(on.folders()))) items.push_back(item);
    return items;
  }
  static std::map<std::string, Fields> Snapshot(Computer& on) {
    std::map<std::string, Fields> items;
    for (const ol::mapi::Message& item : Synced(on)) {
      Fields f = Read(on, item);
      f.erase("ReceivedTime");
      items[item.Parent().Name() + "\\" + item.Subject()] = f;
    }
    return items;
  }
  void ExpectAlike() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
    const auto a = Snapshot(A());
    EXPECT_EQ(a.size(), 2u) << "both invoices, the notice deleted";
    EXPECT_EQ(Snapshot(B()), a);
    if (a.count("Old\\Invoice 0")) {
      EXPECT_EQ(a.at("Old\\Invoice 0").at("FlagStatus"), "2");
    } else {
      ADD_FAILURE() << "Invoice 0 not moved into Old on A";
    }
    for (const auto& [where, fields] : a) {
      if (where.ends_with("\\Invoice 1")) {
        EXPECT_EQ(fields.at("FlagStatus"), "1") << where;
      }
    }
    for (Computer* on : {&A(), &B()}) {
      const std::vector<ol::mapi::Message> items = Synced(*on);
      std::set<std::string> ids, msg_ids;
      for (const ol::mapi::Message& item : items) {
        const Fields f = Read(*on, item);
        EXPECT_FALSE(f.at("kxSCid").empty()) << item.Subject() << " on " << on->Name();
        ids.insert(f.at("kxSCid"));
        msg_ids.insert(f.at("MessageID"));
      }
      EXPECT_EQ(ids.size(), items.size()) << "an item ID twice on " << on->Name();
      EXPECT_EQ(msg_ids.size(), items.size()) << "a mail twice on " << on->Name();
    }
    EXPECT_THAT(Items(B().folders().inbox), IsEmpty()) << "a received mail left in B's Inbox";
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  }
  int TextMessagesFor(const Computer& to) {
    int n = 0;
    for (const std::string& name : MessagesWaiting(A(), to))
      n += name.size() == 10 && name.ends_with(".txt");
    return n;
  }
};

TEST_P(MailCrashTest, ACrashesAfterEachMessageFileWritten) {
  SweepFilesWritten(
      SaveRun(), 4, [&](const Pause& pause) { PersonWorksOnA(pause); },
      [&] {
        ASSERT_TRUE(B().Start());
        ReadBoth();
        ExpectAlike();
      },
      1, true);
}

// The person's work done and written; B's reading is swept.
class MailReadCrashTest : public MailCrashTest {
 protected:
  void SetUp() override {
    MailCrashTest::SetUp();
    if (HasFailure()) return;
    StepsOnA([&](const Pause& pause) { PersonWorksOnA(pause); });
    messages_ = TextMessagesFor(B());
    SaveRun();
  }
  const fs::path saved_ = tmp_.path() / "saved";
  int messages_ = 0;
};

TEST_P(MailReadCrashTest, BCrashesAfterEachMessageRead) {
  ASSERT_GT(messages_, 2);
  SweepMessagesRead(saved_, messages_, [&] {
    ASSERT_TRUE(A().Start());
    ReadBoth();
    ExpectAlike();
  });
}

// Every second store commit of B's reading, to keep each shard short.
TEST_P(MailReadCrashTest, BCrashesAfterStoreCommitsWhileReading) {
  SweepReadingCommits(
      saved_, 2,
      [&] {
        ASSERT_TRUE(A().Start());
        ReadBoth();
        ExpectAlike();
      },
      2);
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, MailCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);
INSTANTIATE_TEST_SUITE_P(EveryIndex, MailReadCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
