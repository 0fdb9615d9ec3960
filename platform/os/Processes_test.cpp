/*
 * Exercises class creation, the process table and a suspended loop client on test machines set up
 * on a temporary folder. The fixture's machine has its program folder at "bin" below that folder,
 * so a test can decide what the engine's mapped path holds. Components are checked purely in
 * memory, while the search through /proc is checked with real child processes that the test
 * starts, waits for and reaps.
 */
#include "platform/os/Processes.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace tov::os {
namespace {

using testing::ErrorOf;

struct Thing : tov::Object {
  int value = 7;
};

class ProcessesTest : public ::testing::Test {
 protected:
  testing::TempDir dir_;
  testing::Lan lan_{dir_.path()};
  Machine& m_ = lan_.AddMachine({.name = "PC1", .program_folder = dir_.path() / "bin"});
};

TEST_F(ProcessesTest, ClassesAreMadeByProgIdOrIdentifierAndUnknownOnesRefused) {
  int made = 0;
  m_.classes().Register("{11111111-2222-3333-4444-555555555555}", "Test.Thing", [&](Machine&) {
    ++made;
    return std::make_shared<Thing>();
  });
  // The program id is matched without regard to case.
  EXPECT_EQ(m_.classes().CreateAs<Thing>("test.THING")->value, 7);
  EXPECT_NE(m_.classes().Create("{11111111-2222-3333-4444-555555555555}"),
            m_.classes().Create("Test.Thing"));
  // One object from CreateAs and two from Create: every request runs the maker again, which is
  // also why the two pointers above differ.
  EXPECT_EQ(made, 3);
  EXPECT_EQ(ErrorOf([&] { m_.classes().Create("Test.Other"); }), 429);
  // A maker that returns null gives the same error 429 as an unknown name.
  m_.classes().Register("{0}", "Test.Nothing", [](Machine&) { return nullptr; });
  EXPECT_EQ(ErrorOf([&] { m_.classes().Create("Test.Nothing"); }), 429);
}

// A test computer on the build folder never takes another test's real engine
// program for its own engine left running.
TEST_F(ProcessesTest, ATestComputerOnTheBuildFolderSeesNoRealEngineProgram) {
  Machine& on_build = lan_.AddMachine({.name = "PC2"});
  ASSERT_EQ(on_build.system().ProgramFolder(), ExecutableFolder());
  const std::filesystem::path engine = on_build.processes().ProgramPath("Tovimer.exe");
  EXPECT_NE(engine.parent_path(), ExecutableFolder());
  EXPECT_EQ(m_.processes().ProgramPath("Tovimer.exe"), dir_.path() / "bin" / "tovimer");
}

TEST_F(ProcessesTest, ComponentsAreFoundByNameAndEndedOnce) {
  Processes& p = m_.processes();
  int ended = 0;
  auto kept = std::make_shared<int>(1);
  const int32_t id = p.AddComponent(
      "Tovimer.exe", [&] { ++ended; }, kept);
  EXPECT_GE(id, kFirstComponentId);
  int32_t found = 0;
  EXPECT_TRUE(p.IsProcessRunning("TOVIMER.EXE", found));
  EXPECT_EQ(found, id);
  EXPECT_FALSE(p.IsProcessRunning("C:\\Tovimer\\Tovimer.exe", found));
  EXPECT_TRUE(p.KillProcess(id));
  // The first kill took the id out of the table, so the second finds nothing and `ended` stays at
  // 1.
  EXPECT_FALSE(p.KillProcess(id));
  EXPECT_EQ(ended, 1);
  // 5 is a marker: it must survive, because the id is written only on a match.
  found = 5;
  EXPECT_FALSE(p.IsProcessRunning("Tovimer.exe", found));
  EXPECT_EQ(found, 5);
  // A killed component's objects stay in memory.
  EXPECT_GT(kept.use_count(), 1);

  // With an empty `keep` the next sweep would drop this component without its callback.
  // EndComponent does not sweep, so it must come directly after the add.
  const int32_t second = p.AddComponent("Tovimer.exe", [&] { ++ended; }, {});
  p.EndComponent(second);
  EXPECT_EQ(ended, 2);
  EXPECT_FALSE(p.IsComponentRunning(second));
  EXPECT_FALSE(p.KillProcess(0));
  EXPECT_EQ(Processes::GetPlatformId(), 2);
  EXPECT_EQ(Processes::GetCurrentProcessId(), getpid());
}

// A copy of sleep named as the engine: only the one in the program folder
// counts, and only that one can be killed by its pid.
TEST_F(ProcessesTest, TheEngineProgramIsFoundOnlyInTheProgramFolder) {
  const auto bin = dir_.path() / "bin";
  const auto elsewhere = dir_.path() / "other";
  std::filesystem::create_directories(bin);
  std::filesystem::create_directories(elsewhere);
  std::filesystem::copy_file("/bin/sleep", bin / "tovimer");
  std::filesystem::copy_file("/bin/sleep", elsewhere / "tovimer");
  auto start = [](const std::filesystem::path& exe) {
    const pid_t pid = fork();
    if (pid == 0) {
      execl(exe.c_str(), "tovimer", "30", static_cast<char*>(nullptr));
      // If execl fails, the child must leave at once, without running the test program's own exit
      // handlers.
      _exit(127);
    }
    return pid;
  };
  const pid_t other = start(elsewhere / "tovimer");
  int32_t found = 0;
  // Until execl has run, the child is still a copy of the test program, and not finding it would
  // prove nothing. The wait is at most 200 times 5 ms, about one second.
  for (int i = 0;
       i < 200 && testing::ReadFile("/proc/" + std::to_string(other) + "/comm") != "tovimer\n"; ++i)
    usleep(5000);
  EXPECT_FALSE(m_.processes().IsProcessRunning("Tovimer.exe", found));
  EXPECT_FALSE(m_.processes().KillProcess(other));

  const pid_t engine = start(bin / "tovimer");
  bool seen = false;
  for (int i = 0; i < 200 && !seen; ++i) {
    seen = m_.processes().IsProcessRunning("tovimer.exe", found) && found == engine;
    if (!seen) usleep(5000);
  }
  EXPECT_TRUE(seen);
  EXPECT_TRUE(m_.processes().KillProcess(engine));
  int status = 0;
  // The killed child stays a zombie until it is waited for; its status then shows that SIGKILL
  // ended it.
  EXPECT_EQ(waitpid(engine, &status, 0), engine);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_FALSE(m_.processes().KillProcess(getpid()));
  kill(other, SIGKILL);
  waitpid(other, &status, 0);
  EXPECT_FALSE(m_.processes().IsProcessRunning("hostwatch.exe", found));
}

TEST_F(ProcessesTest, AHungProgramsTimersAndEventsWaitUntilItResumes) {
  LoopClient client(m_.loop(), "hung");
  int fired = 0, posted = 0;
  client.SetTimer(0, 0, 100, [&](int32_t, uint32_t, int32_t id, uint32_t) {
    ++fired;
    client.KillTimer(0, id);
  });
  client.Suspend(true);
  client.Post([&] { ++posted; });
  // The timer is due after 100, well inside these 500, yet neither it nor the posted call may run
  // while the client is suspended.
  lan_.Advance(500);
  m_.loop().DoEvents();
  EXPECT_EQ(fired + posted, 0);
  client.Suspend(false);
  m_.loop().DoEvents();
  // One firing, not five: the callback kills its own timer.
  EXPECT_EQ(fired, 1);
  EXPECT_EQ(posted, 1);
}

}  // namespace
}  // namespace tov::os
