// The FTP transfer's process killed with SIGKILL at random moments: right
// after an action of its FTP component, before the engine heard of it, or
// inside the data of a large file. Started again until done, A's uploads
// and then B's downloads leave B's IN holding each of A's messages once, in
// A's order, each item file under its text file's number; A's OUT is empty
// and the server holds nothing, no unfinished and no claimed name.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "platform/os/Machine_testing.h"
#include "tests/kill/Killed_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

constexpr size_t kLargeBody = 2 << 20;

// The message files under a folder, without the transfer's hidden ones:
// name to content, each folder's files by number and kind.
using Files = std::map<std::string, std::string>;
Files MessageFiles(const fs::path& folder) {
  Files files;
  if (!fs::exists(folder)) return files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_regular_file() || name.starts_with(".")) continue;
    files[fs::relative(entry.path(), folder).string()] = os::testing::ReadFile(entry.path());
  }
  return files;
}

// Each number's files as one group, in the numbers' order: the kinds and
// contents of a group, the folder (Compare or not) it is in. Two sets of
// files agree when they hold the same groups in the same order, whatever
// numbers they were given.
std::vector<std::string> Groups(const Files& files) {
  std::vector<std::string> groups;
  std::string last;
  for (const auto& [path, content] : files) {
    const fs::path p(path);
    const std::string number = (p.parent_path() / p.stem()).string();
    if (groups.empty() || number != last) groups.emplace_back(p.parent_path().string() + ":");
    groups.back() += " " + p.extension().string() + "#" +
                     std::to_string(std::hash<std::string>{}(content)) + "/" +
                     std::to_string(content.size());
    last = number;
  }
  return groups;
}

// Everything on the server, hidden or not.
std::vector<std::string> AllFiles(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file()) names.push_back(fs::relative(entry.path(), folder).string());
  return names;
}

class KilledTransferTest : public KilledComputerTest {
 protected:
  KilledTransferTest() : KilledComputerTest(Mode::kFtp) {}
};

TEST_F(KilledTransferTest, EveryMessageArrivesOnceWhereverTheTransferIsKilled) {
  PrepareMessages(kLargeBody);
  ASSERT_FALSE(HasFailure());
  const fs::path out = FtpOut(A(), B());
  const fs::path in = FtpIn(B(), A());
  // Two compare messages beside them.
  os::testing::WriteFile(out / "Compare" / "000001.txt", "CMPAPP#$first compare message");
  os::testing::WriteFile(out / "Compare" / "000002.txt", "CMPAPP#$second compare message");
  const Files sent = MessageFiles(out);
  ASSERT_GE(sent.size(), 50u) << "about forty messages, a third with their item file";
  size_t largest = 0;
  for (const auto& [name, content] : sent) largest = std::max(largest, content.size());
  ASSERT_GE(largest, kLargeBody) << "one message file of two megabytes";
  ASSERT_THAT(MessageFiles(in), IsEmpty());
  const fs::path server = FtpFolder(A(), B());
  ASSERT_THAT(AllFiles(server), IsEmpty());
  const int64_t now_ms = lan_.time().NowUtcMs();
  A().Stop();
  B().Stop();

  // The computers' files under a LAN of their own; the FTP server stays.
  const fs::path root = tmp_.path() / "killed";
  fs::create_directories(root);
  for (const char* pc : {"PCA", "PCB"})
    fs::copy(tmp_.path() / pc, root / pc, fs::copy_options::recursive);
  const auto moved = [&](const fs::path& p) { return root / fs::relative(p, tmp_.path()); };
  const fs::path output = tmp_.path() / "transfer.out";
  // The child's output and the end of each computer's FTP log.
  const auto output_tail = [&] {
    const auto tail = [](const std::string& text) {
      return text.substr(text.size() > 4000 ? text.size() - 4000 : 0);
    };
    std::string text = tail(os::testing::ReadFile(output));
    for (const auto& e : fs::recursive_directory_iterator(root))
      if (e.path().filename().string().ends_with("_FTP.log"))
        text += "\n" + e.path().string() + ":\n" + tail(os::testing::ReadFile(e.path()));
    return text;
  };

  std::mt19937 random(20240418);
  int64_t clock = now_ms;
  for (const char* direction : {"up", "down"}) {
    const bool up = std::string(direction) == "up";
    const fs::path emptied = up ? moved(out) : server;
    int kills = 0, inside_large = 0;
    bool done = false;
    for (int point = 0; point < 40 && !done; ++point) {
      SCOPED_TRACE(std::string(direction) + " run " + std::to_string(point));
      // One kill in six inside the large file's data, the first while it
      // still waits; the others right after a chosen action. Every tenth
      // run is let finish.
      const bool large = point % 6 == 0;
      const int action = 1 + static_cast<int>(random() % 60);
      const bool finish = point % 10 == 9;
      int actions = 0;
      bool started = false;
      const bool had_failed = HasFailure();
      clock += 600000;
      const ChildRun run = RunChild(
          "tov_transfer_child",
          {root.string(), std::to_string(clock), direction, emptied.string(),
           std::to_string(ftp_server()->port())},
          output,
          [&](char report, const std::string&) {
            if (report == 'S') started = true;
            if (finish || !started) return false;
            if (report == 'B') return large;
            return report == 'a' && !large && ++actions >= action;
          },
          "apB");
      ASSERT_TRUE(had_failed || !HasFailure()) << run.reports << output_tail();
      if (run.killed) {
        ++kills;
        if (run.reports.find('B') != std::string::npos) ++inside_large;
      } else {
        ASSERT_EQ(run.exit_code, 0) << output_tail();
        done = run.reports.find('D') != std::string::npos;
      }
    }
    EXPECT_TRUE(done) << direction << " never finished: " << output_tail();
    EXPECT_GE(kills, 5) << direction;
    EXPECT_GE(inside_large, 1) << direction << ": a kill inside the large file's data";
    if (up) {
      EXPECT_THAT(MessageFiles(moved(out)), IsEmpty()) << "A's OUT is empty";
      EXPECT_EQ(Groups(MessageFiles(server)), Groups(sent)) << "on the server, each once";
    }
  }

  EXPECT_EQ(Groups(MessageFiles(moved(in))), Groups(sent)) << "B's IN holds each message once";
  EXPECT_THAT(AllFiles(server), IsEmpty()) << "no unfinished or claimed name is left";
}

}  // namespace
}  // namespace tov::scenario
