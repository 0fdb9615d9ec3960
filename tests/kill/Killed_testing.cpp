/*
 * Runs a child program in lockstep with the test and prepares the data it works on. RunChild gives
 * the child one pipe for its reports and another for the replies, puts each report to the
 * callback, and then kills the child or lets it go on. It returns only when the child has ended
 * and been waited for. PrepareMessages comes earlier in a test and takes A through creations,
 * edits and deletions, with the engines run until idle between the stages.
 */
#include "tests/kill/Killed_testing.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

#include <gtest/gtest.h>

#include "platform/os/Machine.h"

extern char** environ;

namespace tov::scenario {

// A failed pipe or spawn adds a test failure and returns the untouched run: not killed, exit_code
// -1, no reports. Callers therefore check HasFailure as well as the result.
ChildRun RunChild(const std::string& name, const std::vector<std::string>& args,
                  const std::filesystem::path& output,
                  const std::function<bool(char report, const std::string& before)>& kill_at,
                  const std::string& waits) {
  ChildRun run;
  int fds[2], go_fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0 || ::pipe2(go_fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "no pipe";
    return run;
  }
  // Far from 3 and 4, so the dup2 below always clears close-on-exec.
  const int writer = ::fcntl(fds[1], F_DUPFD_CLOEXEC, 10);
  ::close(fds[1]);
  const int go_reader = ::fcntl(go_fds[0], F_DUPFD_CLOEXEC, 10);
  ::close(go_fds[0]);
  // Stays close-on-exec: a child holding this write end itself would never meet end of file on 4
  // after it is closed here.
  const int go_on = go_fds[1];
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, writer, 3);
  posix_spawn_file_actions_adddup2(&actions, go_reader, 4);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0600);
  // The actions run in the order added, so 1 is already the output file when 2 becomes its copy.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  const std::string program = (os::ExecutableFolder() / name).string();
  std::vector<std::string> words{program};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, program.c_str(), &actions, nullptr, argv.data(), environ);
  // The child's ends are closed here as well: with writer still open, the read below would never
  // meet end of file once the child is gone.
  posix_spawn_file_actions_destroy(&actions);
  ::close(writer);
  ::close(go_reader);
  if (spawned != 0) {
    ::close(fds[0]);
    ::close(go_on);
    ADD_FAILURE() << "cannot start " << program << ": " << std::strerror(spawned);
    return run;
  }
  const auto begun = std::chrono::steady_clock::now();
  while (!run.killed) {
    // The poll's 100 ms timeout brings the loop back here even when the child is silent. A child
    // stopped here leaves run.killed false.
    if (std::chrono::steady_clock::now() - begun > std::chrono::minutes(1)) {
      ::kill(child, SIGKILL);
      ADD_FAILURE() << name << " did not end within a minute";
      break;
    }
    // Waits for the child's next report, not for time to pass.
    pollfd p{fds[0], POLLIN, 0};
    if (::poll(&p, 1, 100) == 0) continue;
    char buffer[256];
    const ssize_t got = ::read(fds[0], buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;  // the child has closed its end: it ends by itself
    // One read can bring several reports. The one that kills is still added to run.reports, later
    // ones are dropped: a kill at the second 'c' of S, c, c gives "Scc". It gets no reply, so a
    // child waiting for one dies at that very point.
    for (ssize_t i = 0; i < got && !run.killed; ++i) {
      const char report = buffer[i];
      if (kill_at(report, run.reports)) {
        ::kill(child, SIGKILL);
        run.killed = true;
      } else if (waits.find(report) != std::string::npos) {
        const char go = 'g';
        while (::write(go_on, &go, 1) < 0 && errno == EINTR) {
        }
      }
      run.reports += report;
    }
  }
  ::close(fds[0]);
  ::close(go_on);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) run.exit_code = WEXITSTATUS(status);
  // SIGKILL is the signal sent above, so only another one fails the test; exit_code stays -1 for
  // either.
  if (WIFSIGNALED(status) && WTERMSIG(status) != SIGKILL)
    ADD_FAILURE() << name << " died of signal " << WTERMSIG(status);
  return run;
}

void KilledComputerTest::PrepareMessages(size_t large_body) {
  StartAll();
  ASSERT_FALSE(HasFailure());
  // Both folders are synced before the items below exist, so these reach B as single changes.
  SyncFolder(A(), {&B()}, Calendar);
  SyncFolder(A(), {&B()}, Tasks);
  RunUntilIdle();
  const ol::mapi::Folder calendar = A().folders().calendar;
  const ol::mapi::Folder tasks = A().folders().tasks;
  for (int i = 0; i < 16; ++i) {
    const Date start = Date::FromParts(2024, 4, 1 + i, 9 + i % 8, 0);
    A().world()
        .NewItem(calendar)
        .Set("Subject", Variant("Meeting " + std::to_string(i)))
        .Set("Start", Variant(start))
        .Set("End", Variant(Date::FromParts(2024, 4, 1 + i, 10 + i % 8, 30)))
        .Set("Location", Variant("Room " + std::to_string(i % 5)))
        .Set("Body", Variant("agenda item " + std::to_string(i)))
        .Set("Categories", Variant(i % 2 ? "Work" : "Home"))
        .Save();
  }
  for (int i = 0; i < 8; ++i) {
    A().world()
        .NewItem(tasks)
        .Set("Subject", Variant("Task " + std::to_string(i)))
        .Set("StartDate", Variant(Date::FromParts(2024, 4, 1)))
        .Set("DueDate", Variant(Date::FromParts(2024, 4, 10 + i)))
        .Set("Status", Variant(int32_t{1}))
        .Set("PercentComplete", Variant(int32_t{10 * i}))
        .Set("Body", Variant("steps " + std::to_string(i)))
        .Save();
  }
  if (large_body > 0) {
    std::string body;
    // Whole lines are added until the size is reached, so the body can exceed large_body by less
    // than a line.
    for (size_t i = 0; body.size() < large_body; ++i) body += "line " + std::to_string(i) + "\r\n";
    A().world()
        .NewItem(calendar)
        .Set("Subject", Variant("Long agenda"))
        .Set("Start", Variant(Date::FromParts(2024, 5, 2, 9, 0)))
        .Set("End", Variant(Date::FromParts(2024, 5, 2, 17, 0)))
        .Set("Body", Variant(body))
        .Save();
  }
  RunUntilIdle();
  for (int i = 0; i < 16; i += 2)
    A().world().User().Edit(Find(calendar, "Meeting " + std::to_string(i)),
                            {{"Location", Variant("Hall " + std::to_string(i))},
                             {"Body", Variant("moved to the hall")}});
  for (int i = 0; i < 8; i += 3)
    A().world().User().Edit(
        Find(tasks, "Task " + std::to_string(i)),
        {{"Status", Variant(int32_t{2})}, {"PercentComplete", Variant(int32_t{100})}});
  RunUntilIdle();
  // Meeting 4 was edited above, 3 and 11 only created. 16 - 3 leaves 13 meetings and 8 - 1 leaves
  // 7 tasks, the counts the reader test asserts; a large body adds one meeting.
  for (const char* subject : {"Meeting 3", "Meeting 4", "Meeting 11"})
    A().world().User().Delete(Find(calendar, subject));
  A().world().User().Delete(Find(tasks, "Task 5"));
  RunUntilIdle();
}

}  // namespace tov::scenario
