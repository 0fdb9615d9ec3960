// PCB refused PCA's first frame of the Team calendar, then turned calendar
// monitoring on; PCA syncs Team again under the same ID and PCB meets the
// frame before its end is written. PCB then reads the whole frame, stopped
// after each of its store commits and started again from its files: Team
// ends with every appointment once on both computers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;


ol::mapi::Folder Team(const ol::testing::Standard& s) {
  for (const ol::mapi::Folder& sub : s.calendar.Folders())
    if (sub.Name() == "Team") return sub;
  return {};
}

class SyncFrameCrashTest : public sweep::TwoComputers {
 protected:
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    Put(A(), A().world().User().AddFolder(A().folders().calendar, "Team", Variant(9)), "X", 4);
    Put(A(), Team(A().folders()), "Y", 5);
    Put(B(), B().world().User().AddFolder(B().folders().calendar, "Team", Variant(9)), "Y", 5);
    RunUntilIdle();
  }
  void Put(Computer& on, const ol::mapi::Folder& folder, const std::string& subject, int day) {
    on.world()
        .NewItem(folder)
        .Set("Subject", Variant(subject))
        .Set("Location", Variant("Room 1"))
        .Set("Start", Variant(Date::FromParts(2030, 3, day, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, day, 13, 0)))
        .Save();
  }
  void SendTeamFromA() {
    StartFolderSync(A(), {.folders = {Team(A().folders())}, .computers = {&B()}});
    RunUntilSyncDataDone(A());
    CloseSyncWizard(A());
  }
  std::vector<std::string> Subjects(const ol::mapi::Folder& folder) {
    std::vector<std::string> subjects;
    for (const ol::mapi::Message& item : Items(folder)) subjects.push_back(item.Subject());
    return subjects;
  }
  void ExpectTeamSingle() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
    for (Computer* on : {&A(), &B()}) {
      SCOPED_TRACE(on->Name());
      const ol::mapi::Folder team = Team(on->folders());
      EXPECT_THAT(Subjects(team), UnorderedElementsAre("X", "Y"));
      std::set<std::string> ids;
      for (const ol::mapi::Message& item : Items(team)) {
        const std::string id = on->g().gofldmon->GetItemID(item);
        EXPECT_FALSE(id.empty() || id == "--") << item.Subject();
        ids.insert(id);
      }
      EXPECT_EQ(ids.size(), 2u);
      EXPECT_THAT(on->UnprovokedErrors(), IsEmpty());
    }
    EXPECT_EQ(SnapshotWithoutReminders(Team(B().folders())),
              SnapshotWithoutReminders(Team(A().folders())));
  }
};

TEST_P(SyncFrameCrashTest, BCrashesAfterEachStoreCommitOfTheFrameItMetUnended) {
  // The refused frame.
  B().g().gbMonCal = false;
  B().user().On("frmMessage").Click("cmdCancel");
  SendTeamFromA();
  ReadMessages(B());
  ASSERT_THAT(Subjects(Team(B().folders())), UnorderedElementsAre("Y"));
  B().g().gofldmon->EnableItemtypeMonitoring(1);

  // The second frame, met by PCB's reading before its end is there.
  SendTeamFromA();
  const fs::path folder = MessageFolder(A(), B());
  const fs::path aside = tmp_.path() / "aside";
  fs::create_directories(aside);
  std::vector<std::string> held;
  bool behind = false;
  for (const std::string& name : MessagesWaiting(A(), B())) {
    if (name.starts_with("z_")) continue;
    if (behind) {
      fs::rename(folder / name, aside / name);
      held.push_back(name);
    } else if (name.ends_with(".txt") && FirstLine(folder / name).starts_with("SYNFLB#$")) {
      behind = true;
    }
  }
  ASSERT_FALSE(held.empty());
  ReadMessages(B());
  for (const std::string& name : held) fs::rename(aside / name, folder / name);

  SweepReadingCommits(SaveRun(), 2, [&] {
    ASSERT_TRUE(A().Start());
    ReadBoth();
    ExpectTeamSingle();
  });
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, SyncFrameCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
