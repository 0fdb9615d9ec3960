// Computer PCA's engine sending its messages to the FTP server, or PCB's
// fetching them, in a process of its own so that a test can kill it at any
// moment. It runs on the files a scenario left under the LAN's root (the
// computer's profile and registry, whose settings name the loopback FTP
// server) until the folder it empties holds no message file.
//
//   tov_transfer_child <lan root> <start time, ms since 1970 UTC> up|down <folder> <FTP port>
//
// It reports on file descriptor 3: "o" before the engine starts, "S" once
// it is ready, "a" after each action of its FTP component (before the
// engine hears of it), "p" at the first progress of each transfer and "B"
// at its first progress past 256 KB (inside a large file's data), "D" when
// the folder is empty; then it shuts the engine down as the host does.
// After "a", "p" and "B" it waits for a byte on file descriptor 4 before it
// goes on. The child drives its own manual clock.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "platform/ftp/Ftpx.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace {

namespace fs = std::filesystem;
using tov::SrvGlobals;

constexpr int kReport = 3;
constexpr int kGoOn = 4;
constexpr int64_t kInsideLargeFile = 256 * 1024;

void Report(char what, bool wait) {
  while (::write(kReport, &what, 1) < 0 && errno == EINTR) {
  }
  if (!wait) return;
  char go = 0;
  while (::read(kGoOn, &go, 1) < 0 && errno == EINTR) {
  }
}

// A message file left in the folder or one of its own; the transfer's
// hidden files do not count.
bool MessagesLeft(const fs::path& folder) {
  if (!fs::exists(folder)) return false;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.is_regular_file() && !entry.path().filename().string().starts_with(".")) return true;
  return false;
}

// The periodic work that would read what came down: only transfers run.
void NoReading(SrvGlobals& g) {
  for (const char* timer : {"startGetRemData", "GetRemoteData", "CheckAllFldChanges"})
    g.timers().KillTimerForProc(timer);
}

int Run(const fs::path& root, int64_t start_ms, bool up, const fs::path& folder, int port) {
  tov::os::testing::Lan lan(root, start_ms);
  tov::os::Machine& machine =
      lan.AddMachine({.name = up ? "PCA" : "PCB", .persistent_registry = true});
  tov::scenario::Computer c(lan, machine, up ? "L001" : "L002", false);
  tov::scenario::UseFtpServer(c, port, {});
  auto& watch = machine.Service<tov::os::ftp::FtpWatch>();
  bool first = true, inside = false;
  watch.done = [&](int16_t, int32_t) {
    first = true;
    inside = false;
    Report('a', true);
  };
  watch.progress = [&](int64_t bytes) {
    if (first) {
      first = false;
      Report('p', true);
    }
    if (!inside && bytes > kInsideLargeFile) {
      inside = true;
      Report('B', true);
    }
  };
  Report('o', false);
  if (!c.Start()) {
    std::fprintf(stderr, "the engine of %s did not start\n", c.Name().c_str());
    return 1;
  }
  Report('S', false);
  SrvGlobals& g = c.g();
  NoReading(g);
  // A run that ended early (a dropped connection past its retries) is
  // followed by another, as the schedule would.
  for (int run = 0; run < 3 && MessagesLeft(folder); ++run) {
    g.goManager->FTPtransferData(up ? 0 : 1, false);
    int steps = 0;
    do {
      lan.Advance(2);
      NoReading(g);
      ::usleep(500);  // the loopback server answers in real time
    } while (g.gbFtpBusy && ++steps < 60000);
    if (steps >= 60000) {
      std::fprintf(stderr, "the transfer of %s did not end\n", c.Name().c_str());
      return 2;
    }
  }
  if (MessagesLeft(folder)) {
    std::fprintf(stderr, "messages are left after three transfers\n");
    return 3;
  }
  Report('D', false);
  c.Stop();
  return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 4 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string direction = argc == 6 ? argv[3] : "";
  if (direction != "up" && direction != "down") {
    std::fprintf(stderr, "usage: %s <lan root> <start time ms> up|down <folder> <FTP port>\n",
                 argv[0]);
    return 64;
  }
  try {
    return Run(argv[1], std::strtoll(argv[2], nullptr, 10), direction == "up", argv[4],
               std::atoi(argv[5]));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "the transfer stopped: %s\n", e.what());
    return 5;
  }
}
