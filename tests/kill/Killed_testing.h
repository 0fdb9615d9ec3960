// What the kill tests share: the messages A leaves for B, and a child
// program that reports on a pipe, one byte at a time, and after some
// reports waits for the word to go on. The test answers each report, kills
// the child with SIGKILL at the report it chose, or lets it end.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/Scenario_testing.h"

namespace tov::scenario {

// Two computers of one mode whose files a child process takes over.
class KilledComputerTest : public ScenarioTest {
 protected:
  explicit KilledComputerTest(Mode mode) : ScenarioTest(mode, /*persistent_registry=*/true) {}
  // The person at A makes, changes and deletes appointments and tasks; A's
  // engine writes a message for B for each. With `large_body`, one more
  // appointment carries a body of that many bytes.
  void PrepareMessages(size_t large_body = 0);
};

struct ChildRun {
  bool killed = false;
  int exit_code = -1;
  std::string reports;  // every report, in order
};

// The child gets the reports' pipe as file descriptor 3 and the word to go
// on as 4; its output is appended to `output`. `kill_at` is asked of every
// report (with those before it); true kills the child there. After a report
// `waits` names, the child is told to go on. A child running a minute is
// killed and the test fails.
ChildRun RunChild(const std::string& program, const std::vector<std::string>& args,
                  const std::filesystem::path& output,
                  const std::function<bool(char report, const std::string& before)>& kill_at,
                  const std::string& waits);

}  // namespace tov::scenario
