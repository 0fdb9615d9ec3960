// A computer stopping while it repeats a partner's folder changes: A's
// person makes a sub-folder with an appointment in it, renames it, moves it
// into another synced folder and deletes a third; B stops after each number
// of messages read, starts again from its files and reads the rest, and
// ends with A's folder tree.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

using sweep::CopyTree;

ol::mapi::Folder Sub(const ol::mapi::Folder& parent, const std::string& name) {
  for (const ol::mapi::Folder& f : parent.Folders())
    if (RemoveSyncSuffix(f.Name()) == name) return f;
  return {};
}

// Every point in one test: its reading is short.
class FolderCrashTest : public sweep::Sweeps {
 protected:
  int Shard() const override { return -1; }

  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    // B's person lets partners delete folders without asking.
    B().g().registry->SetLongValue(os::HKEY_CURRENT_USER, B().g().settingsKey,
                                   "AskFldDelConfirmation", 0);
    B().g().settings.AskFldDelConfirmation = false;
    SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
    A().world().User().AddFolder(A().folders().calendar, "Team");
    A().world().User().AddFolder(A().folders().calendar, "Old");
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
  }

  // The tree under the calendar as a person and the partner see it: each
  // folder's nesting, name, folder ID, whether it is synced with the other
  // computer, and its appointments.
  std::vector<std::string> Tree(Computer& on, Computer& other) {
    std::vector<std::string> lines;
    clsFolderMonitor& mon = *on.g().gofldmon;
    const std::shared_ptr<clsComputer> partner = on.Partner(other);
    std::function<void(const ol::mapi::Folder&, const std::string&)> walk =
        [&](const ol::mapi::Folder& f, const std::string& at) {
          std::vector<std::string> subjects;
          for (const ol::mapi::Message& item : Items(f)) subjects.push_back(item.Subject());
          std::sort(subjects.begin(), subjects.end());
          std::string line = at + "|" + mon.GetFldID(f) + "|" +
                             (mon.IsSyncedWithComp(f, *partner) ? "synced" : "-");
          for (const std::string& s : subjects) line += "|" + s;
          lines.push_back(line);
          for (const ol::mapi::Folder& sub : f.Folders())
            walk(sub, at + "\\" + RemoveSyncSuffix(sub.Name()));
        };
    walk(on.folders().calendar, "Calendar");
    std::sort(lines.begin(), lines.end());
    return lines;
  }
};

TEST_F(FolderCrashTest, BCrashesAfterEachFolderMessageRead) {
  const ol::mapi::Folder cal = A().folders().calendar;
  const ol::mapi::Folder plans = A().world().User().AddFolder(cal, "Plans");
  RunUntilIdle();
  ol::testing::ItemBuilder kickoff = A().world().NewItem(plans);
  kickoff.Set("Subject", Variant("Kickoff"))
      .Set("Start", Variant(Date::FromParts(2024, 5, 6, 9, 0)))
      .Set("End", Variant(Date::FromParts(2024, 5, 6, 10, 0)));
  kickoff.Save();
  RunUntilIdle();
  A().world().User().RenameFolder(plans, "Roadmap");
  RunUntilIdle();
  A().world().User().MoveFolder(plans, Sub(cal, "Team"));
  RunUntilIdle();
  A().world().User().Delete(Sub(cal, "Old"));
  RunUntilIdle();
  const std::vector<std::string> expected = Tree(A(), B());

  const int messages = TextFilesFor(B());
  ASSERT_GE(messages, 5) << "new folder, appointment, rename, move, deletion";
  const Counted counted = SweepMessagesRead(SaveRun(), messages, [&] {
    ReadMessages(B());
    RunUntilIdle();
    EXPECT_EQ(Tree(B(), A()), expected);
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty()) << "written back for A";
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
  EXPECT_GE(counted.crashes, messages - 1) << "the sweep crashed B mid-reading";
}

}  // namespace
}  // namespace tov::scenario
