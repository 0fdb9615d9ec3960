// A computer sending contacts may stop at any moment: after each message
// file its engine writes and after each commit of its store, A is dropped as a crash leaves it,
// starts again from its files and its person goes on. What waits for B then tells each contact's
// final values, holds every change the person made, and a message written again holds what its
// first copy held.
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

// Each sweep runs as this many tests, each taking every kShards-th index.
constexpr int kShards = 4;
constexpr int kContacts = 4;
constexpr int64_t kPaces[] = {0, 400, 1000, 150, 700};

using sweep::CopyTree;

std::string Name(int i) { return "Ann" + std::to_string(i); }

class ContactCrashTest : public ScenarioTest, public ::testing::WithParamInterface<int> {
 protected:
  ContactCrashTest() : ScenarioTest(Mode::kServer, /*persistent_registry=*/true) {}

  void SetUp() override {
    for (Computer* on : {&A(), &B()}) MonitorContacts(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Contacts);
    RunUntilIdle();
    B().Stop();
    A().Stop();
    A().PowerOff();
    B().PowerOff();
    CopyTree(tmp_.path() / "PCA", saved_ / "PCA");
    CopyTree(ServerFolder(), saved_ / "server");
  }

  // Four new contacts, two fields of each changed, one body, one deleted.
  void PersonWorksOnA(const std::function<void(int64_t)>& pause) {
    int step = 0;
    const auto next = [&] { pause(kPaces[step++ % std::size(kPaces)]); };
    for (int i = 0; i < kContacts; ++i) {
      A().world()
          .NewItem(A().folders().contacts)
          .Set("Subject", Variant(Name(i) + " Berg"))
          .Set("FirstName", Variant(Name(i)))
          .Set("LastName", Variant("Berg"))
          .Set("FileAs", Variant("Berg, " + Name(i)))
          .Save();
      next();
    }
    for (int i = 0; i < kContacts; ++i) {
      A().world().User().Edit(Find(A().folders().contacts, Name(i) + " Berg"),
                              {{"JobTitle", Variant("Pilot " + std::to_string(i))},
                               {"Department", Variant("Dept " + std::to_string(i))}});
      next();
    }
    A().world().User().Edit(Find(A().folders().contacts, Name(1) + " Berg"),
                            {{"Body", Variant("met at the fair")}});
    next();
    A().world().User().Delete(Find(A().folders().contacts, Name(3) + " Berg"));
    next();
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
    CopyTree(saved_ / "PCA", tmp_.path() / "PCA");
    CopyTree(saved_ / "server", ServerFolder());
    A().PowerOn();
    bool crashed = false;
    [&] {
      ASSERT_TRUE(A().Start());
      if (started) started();
      // A crash is looked for also before the person's next step, which a
      // pause of 0 leaves no time for.
      const auto run_a = [&](int64_t ms) {
        for (int64_t spent = 0;; spent += 10) {
          if (!crashed && crash_now()) {
            crashed = true;
            if (crash) {
              ASSERT_TRUE(crash());
            } else {
              A().Crash();
              ASSERT_TRUE(A().Start());
            }
          }
          if (spent >= (ms < 0 ? 120000 : ms)) break;
          if (ms < 0 && !Busy()) return;
          lan_.Advance(10);
        }
        if (ms < 0) ADD_FAILURE() << "A was still busy";
      };
      PersonWorksOnA(run_a);
      run_a(-1);
      // A delete the crash kept from the Deleted Items watcher goes with
      // the hourly inspection's check for deletions.
      lan_.Advance(61 * 60 * 1000);
      run_a(-1);
      if (idle) idle();
      ExpectEveryChangeWaitsForB();
      EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    }();
    A().Stop();
    A().PowerOff();
    return crashed;
  }

  // For every store commit c of A from its start on, A's files and the
  // server folder as they were right after it are what a crash then leaves;
  // A starts again from them and the person goes on.
  void SweepCommits(bool renamed) {
    int commits = 0;
    int with_part = 0;
    for (int c = 0; c <= commits; ++c) {
      if (c > 0 && !Mine(c)) continue;
      SCOPED_TRACE("crash after store commit " + std::to_string(c));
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
      if (HasFailure()) break;
    }
  }

  bool Mine(int k) const { return k % kShards == GetParam(); }
  int Written() { return static_cast<int>(MessagesWaiting(A(), B()).size()); }

  const fs::path saved_ = tmp_.path() / "saved";
};

TEST_P(ContactCrashTest, ACrashesAfterEachMessageFileWritten) {
  int files = 0;
  RunWithCrash([] { return false; });
  files = Written();
  ASSERT_GT(files, kContacts);
  for (int k = 0; k < files; ++k) {
    if (!Mine(k)) continue;
    SCOPED_TRACE("crash after " + std::to_string(k) + " message files written");
    RunWithCrash([&] { return Written() >= k; });
    if (HasFailure()) break;
  }
}

TEST_P(ContactCrashTest, ACrashesAfterEachStoreCommit) { SweepCommits(true); }

TEST_P(ContactCrashTest, ACrashesBeforeTheRenameAfterEachStoreCommit) { SweepCommits(false); }

INSTANTIATE_TEST_SUITE_P(EveryIndex, ContactCrashTest, ::testing::Range(0, kShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Shard" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tov::scenario
