// The reading computer's process killed with SIGKILL at random moments: a
// power cut or a killed host leaves the store and the registry as they were
// committed. After every kill the files pass SQLite's integrity check, and
// once the reading is let finish B holds A's items, each once, and no
// message is left.

#include <sqlite3.h>

#include <fstream>
#include <random>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/os/Machine.h"
#include "tests/Scenario_testing.h"
#include "tests/kill/Killed_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

std::vector<std::string> Subjects(const ol::mapi::Folder& folder) {
  std::vector<std::string> subjects;
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder))
    subjects.push_back(item.Subject());
  std::sort(subjects.begin(), subjects.end());
  return subjects;
}

// What differs between two folders' items, for the failure message.
std::string Differences(const std::map<std::string, Fields>& got,
                        const std::map<std::string, Fields>& want) {
  std::string text;
  for (const auto& [subject, fields] : want) {
    const auto hit = got.find(subject);
    if (hit == got.end()) {
      text += "\n  missing: " + subject;
      continue;
    }
    for (const auto& [name, value] : fields) {
      const auto field = hit->second.find(name);
      const std::string there = field == hit->second.end() ? "(none)" : field->second;
      if (there != value)
        text += "\n  " + subject + " " + name + ": " + there + " instead of " + value;
    }
  }
  for (const auto& [subject, unused] : got)
    if (!want.count(subject)) text += "\n  not wanted: " + subject;
  return text;
}

bool IsSqliteFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  char head[16] = {};
  in.read(head, sizeof head);
  return in.gcount() == sizeof head &&
         std::string(head, sizeof head) == std::string("SQLite format 3\0", 16);
}

// What SQLite's integrity check says of the file: "ok" when sound.
std::string IntegrityOf(const fs::path& path) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    const std::string why = db ? sqlite3_errmsg(db) : "no memory";
    sqlite3_close(db);
    return "cannot open: " + why;
  }
  std::string result;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
    result = std::string("cannot check: ") + sqlite3_errmsg(db);
  } else {
    int rc;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW)
      result += (result.empty() ? "" : "; ") +
                std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    if (rc != SQLITE_DONE) result += std::string(" error: ") + sqlite3_errmsg(db);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(db);
  return result;
}

// Every database file under the folder that fails the check, with the reason.
std::vector<std::string> DamagedDatabases(const fs::path& folder) {
  std::vector<std::string> damaged;
  int checked = 0;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (!entry.is_regular_file() || !IsSqliteFile(entry.path())) continue;
    ++checked;
    const std::string result = IntegrityOf(entry.path());
    if (result != "ok") damaged.push_back(entry.path().string() + ": " + result);
  }
  if (checked < 2) damaged.push_back("only " + std::to_string(checked) + " database files found");
  return damaged;
}

// One run of the reading process. It is killed right after its
// `kill_at_commit`-th store commit once the engine is ready (it waits for
// the word to go on after each), inside the work that commit belongs to:
// between saving an imported item and deleting its message file, say. With
// `kill_at_start` it is killed as soon as it reports that the engine starts,
// somewhere in the start-up. -1 and false: not killed.
struct ReaderRun {
  bool killed = false;
  bool finished = false;  // reported that no message is left
  int exit_code = -1;
  std::string reports;
};

ReaderRun RunReader(const fs::path& root, int64_t start_ms, int kill_at_commit, bool kill_at_start,
                    const fs::path& output) {
  int commits = 0;
  bool started = false;
  const ChildRun child = RunChild(
      "tov_reader_child", {root.string(), std::to_string(start_ms)}, output,
      [&](char report, const std::string&) {
        if (report == 'o') return kill_at_start;
        if (report == 'S') started = true;
        if (report != 'c') return false;
        return started && kill_at_commit >= 0 && ++commits >= kill_at_commit;
      },
      "c");
  ReaderRun run;
  run.killed = child.killed;
  run.exit_code = child.exit_code;
  run.reports = child.reports;
  run.finished = child.reports.find('D') != std::string::npos;
  return run;
}

class KilledReaderTest : public KilledComputerTest {
 protected:
  KilledReaderTest() : KilledComputerTest(Mode::kServer) {}
};

TEST_F(KilledReaderTest, BEndsEqualToAWhereverItsProcessIsKilled) {
  PrepareMessages();
  ASSERT_FALSE(HasFailure());
  const size_t waiting = MessagesWaiting(A(), B()).size();
  ASSERT_GE(waiting, 60u) << "a few dozen messages, most with their item file";
  const auto calendar = SnapshotWithoutReminders(A().folders().calendar);
  const auto tasks = SnapshotWithoutReminders(A().folders().tasks);
  ASSERT_EQ(calendar.size(), 13u);
  ASSERT_EQ(tasks.size(), 7u);
  const int64_t now_ms = lan_.time().NowUtcMs();
  A().Stop();
  B().Stop();

  // B's files and the server's share as the engines left them, under a LAN
  // of their own: this process keeps its own B's profile open.
  const fs::path root = tmp_.path() / "killed";
  fs::create_directories(root);
  fs::copy(tmp_.path() / "PCB", root / "PCB", fs::copy_options::recursive);
  fs::copy(tmp_.path() / "server", root / "server", fs::copy_options::recursive);
  const fs::path output = tmp_.path() / "reader.out";
  const auto output_tail = [&] {
    const std::string text = os::testing::ReadFile(output);
    return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
  };

  std::mt19937 random(20240301);
  int kills = 0, finished_early = 0;
  for (int point = 0; point < 24; ++point) {
    // One kill in six during start-up, the others while reading.
    const bool at_start = random() % 6 == 0;
    const int commit = 1 + static_cast<int>(random() % 24);
    const ReaderRun run =
        RunReader(root, now_ms + (point + 1) * 600000, at_start ? -1 : commit, at_start, output);
    ASSERT_FALSE(HasFailure()) << output_tail();
    if (run.killed) {
      ++kills;
    } else {
      ASSERT_EQ(run.exit_code, 0) << "run " << point << ": " << output_tail();
      ++finished_early;
    }
    ASSERT_THAT(DamagedDatabases(root / "PCB"), IsEmpty()) << "after run " << point;
  }
  EXPECT_GE(kills, 18) << "most runs are killed before they finish";

  const ReaderRun last = RunReader(root, now_ms + 25 * 600000, -1, false, output);
  EXPECT_TRUE(last.finished) << output_tail();
  EXPECT_EQ(last.exit_code, 0) << output_tail();
  EXPECT_THAT(DamagedDatabases(root / "PCB"), IsEmpty());

  const fs::path inbox = root / "server" / "ToviServer" / "PCA" / "PCB";
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(inbox))
    if (entry.is_regular_file()) left.push_back(entry.path().filename().string());
  EXPECT_THAT(left, IsEmpty()) << "every message is read";
  std::vector<std::string> sent;
  for (const auto& entry : fs::directory_iterator(root / "server" / "ToviServer" / "PCB" / "PCA"))
    if (entry.is_regular_file()) sent.push_back(entry.path().filename().string());
  EXPECT_THAT(sent, IsEmpty()) << "no copy a crash left behind goes to A as an item of B's";

  os::testing::Lan check(root);
  os::Machine& machine = check.AddMachine({.name = "PCB", .persistent_registry = true});
  ol::testing::OutlookWorld world(machine, {.in_memory = false});
  const ol::testing::Standard b = world.StandardProfile();
  EXPECT_EQ(SnapshotWithoutReminders(b.calendar), calendar)
      << Differences(SnapshotWithoutReminders(b.calendar), calendar);
  EXPECT_EQ(SnapshotWithoutReminders(b.tasks), tasks)
      << Differences(SnapshotWithoutReminders(b.tasks), tasks);
  std::vector<std::string> expected;
  for (const auto& [subject, unused] : calendar) expected.push_back(subject);
  EXPECT_EQ(Subjects(b.calendar), expected) << "each item once";
  expected.clear();
  for (const auto& [subject, unused] : tasks) expected.push_back(subject);
  EXPECT_EQ(Subjects(b.tasks), expected) << "each item once";
}

}  // namespace
}  // namespace tov::scenario
