// Contacts through a computer stopped at any moment. A, sending, after each
// message file its engine writes and after each commit of its store: it is
// dropped as a crash leaves it, starts again from its files and its person
// goes on; what waits for B then tells each contact's final values, holds
// every change the person made, and a message written again holds what its
// first copy held. B, reading, after each message and after each commit of
// its store. Every run ends with B's contacts folders equal to A's field by
// field, each contact once by ID and by content, none without its ID,
// nothing left waiting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <map>
#include <memory>
#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr int kContacts = 4;
// The sweep over every store commit of B's reading stops several times in
// each message, so its person makes fewer contacts.
constexpr int kFewContacts = 3;
constexpr int64_t kPaces[] = {0, 400, 1000, 150, 700};

using sweep::CopyTree;

std::string Name(int i) { return "Ann" + std::to_string(i); }

class ContactCrashTest : public sweep::TwoComputers {
 protected:
  void SetUp() override {
    StartSynced(MonitorContacts, {Contacts, Family});
    ASSERT_FALSE(HasFailure());
    SaveRun();
  }

  // The contact `i` wherever the person left it.
  ol::mapi::Message Contact(Computer& on, int i) {
    for (FolderPick pick : {Contacts, Family}) {
      const ol::mapi::Message m = Find(pick(on.folders()), Name(i) + " Berg");
      if (!m.IsNothing()) return m;
    }
    return {};
  }

  // `n` new contacts, two fields of each changed (lines), the notes of one
  // (its item file), the one before the last moved into Family, the last
  // deleted.
  void PersonWorksOnA(const std::function<void(int64_t)>& pause, int n = kContacts) {
    int step = 0;
    const auto next = [&] { pause(kPaces[step++ % std::size(kPaces)]); };
    for (int i = 0; i < n; ++i) {
      A().world()
          .NewItem(A().folders().contacts)
          .Set("Subject", Variant(Name(i) + " Berg"))
          .Set("FirstName", Variant(Name(i)))
          .Set("LastName", Variant("Berg"))
          .Set("FileAs", Variant("Berg, " + Name(i)))
          .Save();
      next();
    }
    for (int i = 0; i < n; ++i) {
      A().world().User().Edit(Contact(A(), i),
                              {{"JobTitle", Variant("Pilot " + std::to_string(i))},
                               {"Department", Variant("Dept " + std::to_string(i))}});
      next();
    }
    A().world().User().Edit(Contact(A(), 1), {{"Body", Variant("met at the fair")}});
    next();
    A().world().User().Move(Contact(A(), n - 2), A().folders().family);
    next();
    A().world().User().Delete(Contact(A(), n - 1));
    next();
  }

  // B's contacts folders equal A's field by field, each contact once by ID
  // and by content, none without its ID, nothing waiting.
  void ExpectBEqualsA() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    for (FolderPick pick : {Contacts, Family}) {
      std::map<std::string, Fields> ours, theirs;
      // By their names: the subject is the host's own and does not travel.
      for (const ol::mapi::Message& item : Items(pick(A().folders())))
        ours[item.Get("FileAs").ToString()] = Read(item, &A().machine());
      const std::vector<ol::mapi::Message> items = Items(pick(B().folders()));
      for (const ol::mapi::Message& item : items) {
        const Fields f = Read(item, &B().machine());
        theirs[f.at("FileAs")] = f;
      }
      EXPECT_EQ(theirs, ours);
      ExpectEachOnce(B(), items);
    }
  }

  // B starts from its files, reads everything A left and ends equal to A.
  void BReadsAll() {
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    B().PowerOff();
  }

  // What waits for B, contact by contact.
  void ExpectEveryChangeWaitsForB() {
    struct Sent {
      std::vector<std::string> types;
      std::map<std::string, std::set<std::string>> values;  // every value each key had
      std::map<std::string, std::string> last;              // each key's last value
      bool item_file = false;
    };
    std::map<std::string, Sent> by_id;
    for (const WaitingMessage& m : ReadWaiting(A(), B())) {
      const std::vector<std::string> parts = SplitAll(m.first_line, "#$");
      if (parts.size() < 2 || !parts[0].starts_with("CNT")) continue;
      if (parts[0] != "CNTDEL" && parts.size() < 3) continue;
      const std::string id =
          parts[0] == "CNTDEL" ? parts[1].substr(0, parts[1].find("#%")) : parts[2];
      Sent& s = by_id[id];
      s.types.push_back(parts[0]);
      if (m.first_line.substr(0, m.first_line.find("#%")).ends_with("#$M")) s.item_file = true;
      for (const auto& row : m.rows) {
        s.values[row.key].insert(row.value);
        s.last[row.key] = row.value;
      }
    }
    // The contact the person deletes may have gone nowhere when a crash
    // kept it from the engine until then: nothing of it, or its delete
    // alone, waits.
    std::set<std::string> names;
    size_t deleted_only = 0;
    for (const auto& [id, s] : by_id) {
      SCOPED_TRACE(id);
      ASSERT_FALSE(s.types.empty());
      if (std::all_of(s.types.begin(), s.types.end(),
                      [](const std::string& t) { return t == "CNTDEL"; })) {
        ++deleted_only;
        continue;
      }
      EXPECT_EQ(s.types.front(), "CNTNEW");
      ASSERT_EQ(s.last.count("FirstName"), 1u);
      const std::string first = s.last.at("FirstName");
      names.insert(first);
      const int i = first.back() - '0';
      // A message written twice holds the same value each time.
      for (const auto& [key, values] : s.values) EXPECT_EQ(values.size(), 1u) << key;
      if (i == 3) {
        EXPECT_EQ(s.types.back(), "CNTDEL");
        continue;
      }
      EXPECT_EQ(s.item_file, i == 1) << "the body goes with the item file";
      // The item file carries every field; one sent with it need no line.
      if (s.item_file && !s.last.count("JobTitle")) continue;
      EXPECT_EQ(s.last.count("JobTitle") ? s.last.at("JobTitle") : "",
                "Pilot " + std::to_string(i));
      EXPECT_EQ(s.last.count("Department") ? s.last.at("Department") : "",
                "Dept " + std::to_string(i));
    }
    EXPECT_EQ(by_id.size(), names.size() + deleted_only) << "one ID for each contact";
    for (int i = 0; i < kContacts - 1; ++i) EXPECT_EQ(names.count(Name(i)), 1u) << Name(i);
    EXPECT_LE(deleted_only + names.count(Name(kContacts - 1)), 1u);
  }

  // One run of the person's work, A crashing once when `crash_now` first
  // says so (never for the counting run): by `crash`, which starts it again,
  // or as a crash leaves it right then. `started`: A runs, before the person
  // begins; `idle`: the work is done, before the checks. Returns whether A
  // crashed.
  bool RunWithCrash(const std::function<bool()>& crash_now,
                    const std::function<bool()>& crash = nullptr,
                    const std::function<void()>& started = nullptr,
                    const std::function<void()>& idle = nullptr) {
    const auto then = [&] {
      // A delete the crash kept from the Deleted Items watcher goes with
      // the hourly inspection's check for deletions.
      lan_.Advance(61 * 60 * 1000);
      RunA(-1);
      if (idle) idle();
      ExpectEveryChangeWaitsForB();
      EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
      written_ = FilesFor(B());
      BReadsAll();
    };
    return RunCrashingA(
        saved_, [&](const Pause& pause) { PersonWorksOnA(pause); }, then, crash_now, crash,
        started);
  }

  // For every store commit c of A from its start on, A's files and the
  // server folder as they were right after it are what a crash then leaves;
  // A starts again from them and the person goes on.
  void SweepCommits(bool renamed) {
    int commits = 0;
    int with_part = 0;
    EachPoint("crash after store commit", 0, commits, true, [&](int c) {
      std::unique_ptr<sweep::CommitImage> image;
      const bool crashed = RunWithCrash(
          [&] { return c > 0 && image->Taken(); }, [&] { return image->CrashToImage(A()); },
          [&] {
            image = std::make_unique<sweep::CommitImage>(A(), tmp_.path() / "PCA", ServerFolder(),
                                                         tmp_.path() / "image", c, renamed);
          },
          [&] {
            if (c > 0) return;
            commits = image->Seen();
            with_part = image->WithPart();
          });
      if (c == 0) {
        ASSERT_GT(commits, kContacts);
        ASSERT_GT(with_part, 0) << "no commit fell before a message file's rename";
      } else {
        EXPECT_TRUE(crashed);
      }
    });
  }

  // What the person's work leaves for B: its steps run on A from the saved
  // files, and both saved again.
  std::filesystem::path Written(int contacts) {
    PowerOnFrom(saved_);
    [&] {
      ASSERT_TRUE(A().Start());
      PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, contacts);
      RunUntilIdle();
      messages_ = TextFilesFor(B());
    }();
    return SaveRun("written");
  }

  const fs::path saved_ = tmp_.path() / "saved";
  // The message files A left for B in the last run, before B read them.
  int written_ = 0;
  int messages_ = 0;
};

TEST_P(ContactCrashTest, BCrashesAfterEachMessageRead) {
  const fs::path written = Written(kContacts);
  ASSERT_GT(messages_, kContacts);
  const Counted counted = SweepMessagesRead(written, messages_, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
  EXPECT_GT(counted.crashes, 0);
}

// For every store commit c of B's reading, B's files and the server folder
// as they were right after it are what a crash then leaves; B starts again
// from them and reads the rest.
TEST_P(ContactCrashTest, BCrashesAfterEachStoreCommitWhileReading) {
  SweepReadingCommits(Written(kFewContacts), kFewContacts, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
}

TEST_P(ContactCrashTest, ACrashesAfterEachMessageFileWritten) {
  RunWithCrash([] { return false; });
  const int files = written_ - 1;
  ASSERT_GT(files, kContacts - 1);
  EachPoint("crash after message files written:", 0, files, false,
            [&](int k) { RunWithCrash([&] { return FilesFor(B()) >= k; }); });
}

TEST_P(ContactCrashTest, ACrashesAfterEachStoreCommit) { SweepCommits(true); }

TEST_P(ContactCrashTest, ACrashesBeforeTheRenameAfterEachStoreCommit) { SweepCommits(false); }

INSTANTIATE_TEST_SUITE_P(EveryIndex, ContactCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
