// Computer PCB's engine reading its partner's messages from the LAN server
// folder until none is left, in a process of its own so that a test can
// kill it at any moment. It runs on the files a scenario left under the
// LAN's root: PCB's profile and registry, and the server's share.
//
//   tov_reader_child <lan root> <start time, ms since 1970 UTC>
//
// It reports on file descriptor 3: "o" before the engine starts, "c" after
// each commit of PCB's store, "S" once the engine is ready, "." after each
// step of its clock, "D" when no message is left; then it shuts the engine
// down as the host does. After each "c" it waits for a byte on file
// descriptor 4 before it goes on, so a test can kill it right after any
// commit of its store, in the middle of the work the commit belongs to. The
// child drives its own manual clock.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace {

namespace fs = std::filesystem;
using tov::SrvGlobals;

constexpr int kReport = 3;
constexpr int kGoOn = 4;

void Report(char what) {
  while (::write(kReport, &what, 1) < 0 && errno == EINTR) {
  }
}

// Short work under way: the reading run or a timer other than the long
// periodic ones.
bool Busy(SrvGlobals& g) {
  if (g.goRemDataProc) return true;
  for (const auto& row : g.timers().Rows()) {
    if (row.name.empty() || row.suspended) continue;
    if (row.name == "GetRemoteData" || row.name == "CheckAllFldChanges") continue;
    return true;
  }
  return false;
}

bool MessagesLeft(const fs::path& folder) {
  for (const auto& entry : fs::directory_iterator(folder))
    if (entry.is_regular_file()) return true;
  return false;
}

int Run(const fs::path& root, int64_t start_ms) {
  tov::os::testing::Lan lan(root, start_ms);
  const fs::path server = root / "server" / "ToviServer";
  lan.AddHost("SERVER").Share("ToviServer", server).Guest(true);
  tov::os::Machine& machine = lan.AddMachine({.name = "PCB", .persistent_registry = true});
  tov::scenario::Computer b(lan, machine, "L002", false);
  const auto on_commit =
      std::make_shared<tov::ol::ProfileStore::CommitHook>([](const std::vector<int64_t>*) {
        Report('c');
        char go = 0;
        while (::read(kGoOn, &go, 1) < 0 && errno == EINTR) {
        }
      });
  b.world().store()->AddCommitHook(on_commit);
  Report('o');
  if (!b.Start()) {
    std::fprintf(stderr, "the engine of PCB did not start\n");
    return 1;
  }
  Report('S');
  const fs::path inbox = server / "PCA" / "PCB";
  SrvGlobals& g = b.g();
  // A message kept by one reading (its item file not there yet, say) is
  // read again by the next.
  for (int reading = 0; reading < 3 && MessagesLeft(inbox); ++reading) {
    g.timers().StartTimer("startGetRemData", 2);
    int steps = 0;
    do {
      lan.Advance(100);
      Report('.');
    } while (Busy(g) && ++steps < 3000);
    if (steps >= 3000) {
      std::fprintf(stderr, "the reading of PCB did not end\n");
      return 2;
    }
  }
  if (MessagesLeft(inbox)) {
    std::fprintf(stderr, "messages are left after three readings\n");
    return 3;
  }
  Report('D');
  b.Stop();
  // A shutdown that did not end, or an error nothing caught, is a failure.
  return ::testing::UnitTest::GetInstance()->ad_hoc_test_result().Failed() ? 4 : 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s <lan root> <start time ms>\n", argv[0]);
    return 64;
  }
  try {
    return Run(argv[1], std::strtoll(argv[2], nullptr, 10));
  } catch (const std::exception& e) {
    std::fprintf(stderr, "PCB stopped: %s\n", e.what());
    return 5;
  }
}
