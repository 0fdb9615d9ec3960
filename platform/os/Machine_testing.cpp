/*
 * Provides scratch folders, file helpers and a Lan of machines for tests. Each machine a Lan makes
 * gets a home under the root but the same manual time and network table, so one Advance serves
 * them all. RunUnprivileged runs a body in a forked child without root's rights and brings its
 * result back through the exit status.
 */
#include "platform/os/Machine_testing.h"

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <iterator>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::os::testing {

TempDir::TempDir() {
  static std::atomic<int> counter{0};
  // The process id separates test programs and the atomic counter separates folders within one,
  // even when made on different threads.
  path_ = std::filesystem::temp_directory_path() /
          ("tovimer-test-" + std::to_string(getpid()) + "-" + std::to_string(counter++));
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

TempDir::~TempDir() {
  std::error_code ec;
  // Uses the overload that reports through ec, since an exception leaving a destructor would end
  // the program.
  std::filesystem::remove_all(path_, ec);
}

void WriteFile(const std::filesystem::path& path, std::string_view content) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << content;
}

std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

int32_t ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& e) {
    // Only Error becomes a number; other exceptions pass on to the caller.
    return e.Number();
  }
  return 0;
}

int RunUnprivileged(const std::filesystem::path& tree, const std::function<int()>& body) {
  if (::geteuid() != 0) return body();
  constexpr uid_t kNobody = 65534;
  std::error_code ec;
  ::lchown(tree.c_str(), kNobody, kNobody);
  // The iterator does not follow folder links and lchown changes a link itself, so what a link
  // points to outside the tree keeps its owner.
  for (auto it = std::filesystem::recursive_directory_iterator(tree, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    ::lchown(it->path().c_str(), kNobody, kNobody);
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // The group has to change first, because after setuid the process no longer has the right to
    // do it.
    if (::setgid(kNobody) != 0 || ::setuid(kNobody) != 0) ::_exit(255);
    int result = -1;
    try {
      result = body();
    } catch (...) {
    }
    ::_exit(result & 0xFF);
  }
  int status = 0;
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
  const int code = WEXITSTATUS(status);
  // 255 stands for failure, and it is also what -1 becomes under the 0xFF mask, so a body that
  // throws comes back as -1. Only results from 0 to 254 return unchanged.
  return code == 255 ? -1 : code;
}

Lan::Lan(std::filesystem::path root, int64_t start_utc_ms)
    : root_(std::move(root)), time_(std::make_shared<ManualTime>(start_utc_ms)) {}

Machine& Lan::AddMachine(const MachineSpec& spec) {
  MachineOptions o;
  o.name = spec.name;
  o.home = root_ / spec.name;
  o.locale = spec.locale;
  o.zone = spec.zone;
  o.persistent_registry = spec.persistent_registry;
  o.manual_time = time_;
  o.program_folder = spec.program_folder.empty() ? ExecutableFolder() : spec.program_folder;
  o.version = OsVersionInfo{.dwMajorVersion = 10, .dwPlatformId = 2};
  std::strncpy(o.version->szCSDVersion, "Linux, kernel 6.1.0", sizeof o.version->szCSDVersion - 1);
  o.network = std::make_shared<Network>(table_, spec.user, spec.password);
  o.trusted_ca_file = spec.trusted_ca_file;
  o.desktop = spec.desktop;
  o.drives = spec.drives;
  // Copied now because o is moved from on the next line, and MapProgram still needs the folder.
  const std::filesystem::path home = o.home;
  machines_.push_back(std::make_unique<Machine>(std::move(o)));
  Machine& machine = *machines_.back();
  // The build folder is shared with the real programs other tests start: a
  // simulated computer's engine program is only its own component, never a
  // real process of this user that it could end.
  if (spec.program_folder.empty())
    machine.processes().MapProgram("Tovimer.exe", home / "program" / "tovimer");
  return machine;
}

std::unique_ptr<Machine> Lan::Unplug(Machine& machine) {
  for (auto it = machines_.begin(); it != machines_.end(); ++it) {
    if (it->get() != &machine) continue;
    // Ownership leaves the vector before the erase, which would otherwise destroy the machine.
    // Halt then detaches its loop from the manual time.
    std::unique_ptr<Machine> out = std::move(*it);
    machines_.erase(it);
    out->loop().Halt();
    return out;
  }
  return nullptr;
}

}  // namespace tov::os::testing
