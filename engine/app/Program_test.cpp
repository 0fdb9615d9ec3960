// The built engine program in a home of its own: it starts the engine for
// the machine's profile, runs until SIGTERM and reports how it ended.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/os/Machine_testing.h"
#include "platform/os/Registry.h"

namespace tov {
namespace {

using ::testing::EndsWith;
using ::testing::HasSubstr;

// One run of the program, its standard output and error read through a pipe,
// its standard input written through another.
class Program {
 public:
  // env: variables set for this run, after the defaults; an empty value
  // unsets one.
  explicit Program(const std::string& home, const char* program = TOVIMER_PROGRAM,
                   const std::vector<std::pair<std::string, std::string>>& env = {},
                   const char* argument = nullptr) {
    int fds[2], input[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return;
    if (pipe2(input, O_CLOEXEC) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      dup2(input[0], STDIN_FILENO);
      dup2(fds[1], STDOUT_FILENO);
      dup2(fds[1], STDERR_FILENO);
      setenv("TOVIMER_HOME", home.c_str(), 1);
      setenv("TOVIMER_UI", "headless", 1);
      for (const auto& [name, value] : env) {
        if (value.empty()) {
          unsetenv(name.c_str());
        } else {
          setenv(name.c_str(), value.c_str(), 1);
        }
      }
      execl(program, program, argument, static_cast<char*>(nullptr));
      _exit(127);
    }
    close(fds[1]);
    close(input[0]);
    out_ = fds[0];
    in_ = input[1];
  }
  ~Program() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  // Reads until the output holds the text or the program closes it; true
  // when the text came.
  bool WaitFor(const std::string& text, int timeout_ms = 60000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    while (output.find(text) == std::string::npos) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                            until - std::chrono::steady_clock::now())
                            .count();
      if (left <= 0 || !ReadSome(static_cast<int>(left))) return false;
    }
    return true;
  }
  // The exit code once the program has ended, its output read to the end.
  int Wait() {
    while (ReadSome(60000)) {
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    exited_ = true;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  }
  void Terminate(int signal = SIGTERM) const { kill(pid_, signal); }
  // The person types a line.
  void Type(const std::string& line) const {
    const std::string text = line + "\n";
    if (write(in_, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
      ADD_FAILURE() << "the program's input is closed";
  }

  std::string output;

 private:
  bool ReadSome(int timeout_ms) {
    pollfd p{out_, POLLIN, 0};
    if (poll(&p, 1, timeout_ms) <= 0) return false;
    char buffer[4096];
    const ssize_t n = read(out_, buffer, sizeof buffer);
    if (n <= 0) return false;
    output.append(buffer, static_cast<size_t>(n));
    return true;
  }

  pid_t pid_ = -1;
  int out_ = -1;
  int in_ = -1;
  bool exited_ = false;
};

std::string LineAfter(const std::string& text, const std::string& prefix) {
  const size_t at = text.find(prefix);
  if (at == std::string::npos) return {};
  const size_t start = at + prefix.size();
  return text.substr(start, text.find('\n', start) - start);
}

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  return lines;
}

// Waits until a line of the log holds one of the texts: woken by the file
// system's change events on the log's folder (or the nearest folder above
// it that exists yet), never by a timer of its own. False after timeout_ms.
bool WaitForLogLine(const std::string& path, const std::vector<std::string>& texts,
                    int timeout_ms = 60000) {
  const auto holds = [&] {
    const auto lines = Lines(path);
    return std::any_of(lines.begin(), lines.end(), [&](const std::string& l) {
      return std::any_of(texts.begin(), texts.end(),
                         [&](const std::string& t) { return l.find(t) != std::string::npos; });
    });
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  for (;;) {
    const int fd = inotify_init1(IN_CLOEXEC);
    if (fd < 0) return holds();
    std::filesystem::path watched = std::filesystem::path(path).parent_path();
    while (!std::filesystem::is_directory(watched) && watched.has_parent_path() &&
           watched != watched.parent_path())
      watched = watched.parent_path();
    inotify_add_watch(fd, watched.c_str(), IN_CREATE | IN_MODIFY | IN_CLOSE_WRITE | IN_MOVED_TO);
    // Looked at once the watch stands: no write falls between the two.
    if (holds()) return ::close(fd), true;
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    pollfd p{fd, POLLIN, 0};
    const int ready = left.count() > 0 ? poll(&p, 1, static_cast<int>(left.count())) : 0;
    ::close(fd);
    if (ready <= 0) return holds();
  }
}

TEST(ProgramTest, RunsUntilSigtermAndASecondOneOnTheSameProfileFails) {
  os::testing::TempDir home;
  Program first(home.path().string());
  ASSERT_TRUE(first.WaitFor("running; Ctrl-C or SIGTERM ends it")) << first.output;
  EXPECT_THAT(first.output, HasSubstr("engine: ExeInitReady(;;;)"));
  EXPECT_THAT(first.output, HasSubstr("Tovimer engine on computer "));
  EXPECT_THAT(first.output, HasSubstr("profile: Outlook\n"));
  // Unattended, the first start's message is told with the answer taken.
  EXPECT_THAT(first.output, HasSubstr("frmMessage \"Tovimer message\": You have not configured "
                                      "any computers yet"));
  EXPECT_THAT(
      first.output,
      HasSubstr("frmMessage \"Tovimer message\": nobody to answer, closed with its close box"));

  Program second(home.path().string());
  EXPECT_EQ(second.Wait(), 1);
  EXPECT_THAT(second.output, HasSubstr("tovimer: the engine did not start"));
  // Its reason is in the main log too.
  const auto told = Lines(LineAfter(first.output, "main log: "));
  EXPECT_TRUE(std::any_of(told.begin(), told.end(), [](const std::string& line) {
    return line.find("tovimer: the engine did not start: error ") != std::string::npos;
  }));

  first.Terminate();
  EXPECT_EQ(first.Wait(), 0) << first.output;
  EXPECT_THAT(first.output, HasSubstr("the engine has shut down cleanly"));
  const auto log = Lines(LineAfter(first.output, "main log: "));
  ASSERT_GE(log.size(), 2u);
  EXPECT_THAT(log[log.size() - 2],
              EndsWith("clsManager.StopRunningContinue: TOVIMER.EXE HAS BEEN TERMINATED"));
  EXPECT_EQ(log.back(), "");
}

TEST(ProgramTest, SaysWhichWindowsItTook) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> env;
    std::string ui;
    std::string told;  // on the failed display
  };
  const std::vector<Case> cases = {
    {{{"QT_QPA_PLATFORM", "offscreen"}}, "headless", ""},
    {{{"TOVIMER_UI", ""}, {"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}},
     "headless",
     ""},
#if TOVIMER_WITH_QT
    {{{"TOVIMER_UI", ""}, {"QT_QPA_PLATFORM", "offscreen"}}, "qt", ""},
    {{{"TOVIMER_UI", ""}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}, {"DISPLAY", ":97"}},
     "headless",
     "the display :97 cannot be reached; the windows run headless and unattended"},
#endif
  };
  for (const Case& c : cases) {
    os::testing::TempDir home;
    Program program(home.path().string(), TOVIMER_PROGRAM, c.env);
    ASSERT_TRUE(program.WaitFor("ui: ")) << program.output;
    ASSERT_TRUE(program.WaitFor("\n", 10000));
    EXPECT_EQ(LineAfter(program.output, "ui: "), c.ui) << program.output;
    if (!c.told.empty()) {
      EXPECT_THAT(program.output, HasSubstr(c.told));
    }
  }
}

// The set-up starter's run: the connection wizard alone. Unattended, its
// close box cancels it; the program ends well and has written only its logs
// and the registry the machine keeps.
TEST(ProgramTest, TheWizardAloneUnattendedIsCancelledAndWritesNothing) {
  os::testing::TempDir home;
  Program wizard(home.path().string(), TOVIMER_PROGRAM, {}, "--wizard");
  EXPECT_EQ(wizard.Wait(), 0) << wizard.output;
  EXPECT_THAT(wizard.output, HasSubstr("the connection wizard was closed without saving\n"));
  std::vector<std::string> logs, others;
  std::string wizard_log;
  for (const auto& e : std::filesystem::recursive_directory_iterator(home.path())) {
    if (!e.is_regular_file()) continue;
    const std::string name = e.path().filename().string();
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0) {
      logs.push_back(name);
      if (name.find("_zorwiz.log") != std::string::npos) wizard_log = e.path().string();
    } else {
      others.push_back(std::filesystem::relative(e.path(), home.path()).string());
    }
  }
  ASSERT_FALSE(wizard_log.empty()) << ::testing::PrintToString(logs);
  const auto lines = Lines(wizard_log);
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("Tovimer connection wizard started") != std::string::npos;
  }));
  EXPECT_FALSE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
    return l.find("config info saved to reg") != std::string::npos;
  }));
  for (const std::string& file : others)
    if (file != "registry.sqlite") ADD_FAILURE() << "written: " << file;
  // No mode and no setting of a connection stored.
  os::Registry registry(home.path() / "registry.sqlite");
  os::HKEY key = 0;
  if (registry.RegOpenKeyExA(os::HKEY_CURRENT_USER, "Software\\Tovimer", 0, os::KEY_READ, &key) ==
      0) {
    for (const char* name : {"ConnectMode", "CSMode", "CloudMode", "CSsrvName", "CSsrvPath",
                             "CSlocalPath", "P2PdataPath", "FTPsrvName", "FTPsrvPath"}) {
      uint32_t type = 0, size = 256;
      std::string data(size, '\0');
      EXPECT_NE(registry.RegQueryValueExA(key, name, nullptr, &type, &data, &size), 0) << name;
    }
    registry.RegCloseKey(key);
  }
}

// The host with the add-in: the add-in starts the engine and, when the host
// closes, hands it the shutdown before it cleans up itself.
TEST(ProgramTest, TheHostStartsTheEngineThroughTheAddinAndStopsItOnSigterm) {
  os::testing::TempDir home;
  Program host(home.path().string(), TOVIMER_HOST_PROGRAM);
  ASSERT_TRUE(host.WaitFor("quit, Ctrl-C or SIGTERM closes it")) << host.output;
  EXPECT_THAT(host.output, HasSubstr("add-ins: TovimerPro.Connect"));
  const std::string addin_log = LineAfter(host.output, "add-in log: ");
  // The engine has started once its start line is in the add-in's log.
  WaitForLogLine(addin_log, {"clsSrvInt.moSrvRef_SendByExe: ExeInitReady", "NotLoggedOn"}, 10000);
  host.Terminate();
  EXPECT_EQ(host.Wait(), 0) << host.output;
  const auto log = Lines(addin_log);
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log.back(), EndsWith("AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED"));
  const auto engine = Lines(LineAfter(host.output, "engine log: "));
  EXPECT_TRUE(std::any_of(engine.begin(), engine.end(), [](const std::string& l) {
    return l.find("OutlookClosing") != std::string::npos;
  }));
  ASSERT_GE(engine.size(), 2u);
  EXPECT_THAT(engine[engine.size() - 2],
              EndsWith("clsManager.StopRunningContinue: TOVIMER.EXE HAS BEEN TERMINATED"));
}

TEST(ProgramTest, ThePersonDrivesTheHostFromItsConsoleAndQuits) {
  os::testing::TempDir home;
  Program host(home.path().string(), TOVIMER_HOST_PROGRAM);
  ASSERT_TRUE(host.WaitFor("quit, Ctrl-C or SIGTERM closes it")) << host.output;
  const std::string addin_log = LineAfter(host.output, "add-in log: ");
  // The first start's message asks on the console; its answer is the next line.
  ASSERT_TRUE(host.WaitFor("answer 1 OK (Enter: 1)")) << host.output;
  EXPECT_THAT(host.output, HasSubstr("You have not configured any computers yet"));
  host.Type("ok");
  host.Type("ribbon");
  ASSERT_TRUE(host.WaitFor("mnuAbout: About Tovimer...")) << host.output;
  EXPECT_THAT(host.output, HasSubstr("tab Tovimer\n"));
  EXPECT_THAT(host.output, HasSubstr("mnuRemoteUpd: Check for changes on other computers"));
  host.Type("nonsense");
  ASSERT_TRUE(host.WaitFor("commands (an item is its subject")) << host.output;
  host.Type("quit");
  EXPECT_EQ(host.Wait(), 0) << host.output;
  const auto log = Lines(addin_log);
  ASSERT_FALSE(log.empty());
  EXPECT_THAT(log.back(), EndsWith("AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED"));
  EXPECT_THAT(host.output, HasSubstr("the add-in and the engine have shut down cleanly"));
}

TEST(ProgramTest, HelpAndVersionPrintAndEndAndAnUnknownOptionIsRefused) {
  struct Case {
    const char* program;
    const char* option;
    int code;
    const char* told;
  } cases[] = {
      {TOVIMER_PROGRAM, "--help", 0, "usage: tovimer [--wizard] [--help] [--version]"},
      {TOVIMER_PROGRAM, "--version", 0, "tovimer 6."},
      {TOVIMER_PROGRAM, "--wizzard", 2, "tovimer: unknown option --wizzard\nusage: tovimer"},
      {TOVIMER_HOST_PROGRAM, "--help", 0, "usage: tovimer-host [--help] [--version]"},
      {TOVIMER_HOST_PROGRAM, "--version", 0, "tovimer-host 6."},
      {TOVIMER_HOST_PROGRAM, "-x", 2, "tovimer-host: unknown option -x\nusage: tovimer-host"},
  };
  for (const Case& c : cases) {
    os::testing::TempDir home;
    Program program(home.path().string(), c.program, {}, c.option);
    EXPECT_EQ(program.Wait(), c.code) << c.program << " " << c.option;
    EXPECT_THAT(program.output, HasSubstr(c.told));
    // Nothing of the person's profile was opened or made.
    EXPECT_TRUE(std::filesystem::is_empty(home.path())) << c.program << " " << c.option;
  }
  // The windows' pictures lie beside the programs.
  for (const char* picture : {"logo.png", "tovimer.png"})
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(TOVIMER_HOST_PROGRAM).parent_path() /
                                        "images" / picture))
        << picture;
}

// SIGTERM (or Ctrl-C) while a window waits for the person: the first start's
// message, on the host's console or as a real window, in either program, and
// the connection wizard.
TEST(ProgramTest, SigtermWhileAModalWindowWaitsClosesCleanly) {
  struct Case {
    const char* program;
    bool qt;
    const char* clean;
    const char* option = nullptr;
    int signal = SIGTERM;  // Ctrl-C is SIGINT
  } cases[] = {
    {TOVIMER_HOST_PROGRAM, false, "the add-in and the engine have shut down cleanly"},
    {TOVIMER_HOST_PROGRAM, false, "the add-in and the engine have shut down cleanly", nullptr,
     SIGINT},
#if TOVIMER_WITH_QT
    {TOVIMER_HOST_PROGRAM, true, "the add-in and the engine have shut down cleanly"},
    {TOVIMER_PROGRAM, true, "the engine has shut down cleanly"},
    {TOVIMER_PROGRAM, true, "the wizard has shut down cleanly", "--wizard"},
#endif
  };
  for (const Case& c : cases) {
    os::testing::TempDir home;
    std::vector<std::pair<std::string, std::string>> env = {{"TOVIMER_COMPUTERNAME", "PCT"}};
    if (c.qt) {
      env.emplace_back("TOVIMER_UI", "");
      env.emplace_back("QT_QPA_PLATFORM", "offscreen");
    }
    Program program(home.path().string(), c.program, env, c.option);
    const std::string log = (home.path() / "ProgramData" / "Tovimer" /
                             (c.option ? "PCT_zorwiz.log" : "PCT_Tovimer.log"))
                                .string();
    const char* up = c.option ? "Tovimer connection wizard started"
                              : "SrvGlobals.ShowToviWindow: Tovimer message";
    if (c.qt) {
      // The window is up once the engine has logged that it shows it.
      ASSERT_TRUE(WaitForLogLine(log, {up})) << c.program << " qt\n" << program.output;
      EXPECT_TRUE(program.WaitFor("ui: qt")) << program.output;
    } else {
      ASSERT_TRUE(program.WaitFor("answer 1 OK (Enter: 1)")) << program.output;
    }
    const auto asked = std::chrono::steady_clock::now();
    program.Terminate(c.signal);
    EXPECT_EQ(program.Wait(), 0) << c.program << (c.qt ? " qt\n" : " headless\n") << program.output;
    EXPECT_THAT(program.output, HasSubstr(c.clean));
    // As fast as a quit: no wait for the person or for a time-out.
    EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(30));
  }
}

}  // namespace
}  // namespace tov
