/*
 * Keeps a table of components living in this process and looks up, kills and starts real programs.
 * A search by name tries the components first and then scans /proc for the path the name is mapped
 * to; component ids start at kFirstComponentId, which is how KillProcess tells them from pids.
 * Ending a component takes it out of the table before its callback runs and parks its objects,
 * either in a list that is not freed or in released_, which the next Sweep empties. Lookups sweep
 * first, so they don't report a component whose objects have gone.
 */
#include "platform/os/Processes.h"

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <system_error>
#include <vector>

#include "platform/core/Text.h"
#include "platform/os/Machine.h"

namespace tov::os {
namespace {

// What a killed component leaves behind, kept until the process ends.
std::vector<std::shared_ptr<void>>& Killed() {
  // Allocated and not deleted, so no static destructor frees the kept objects at exit.
  static auto* killed = new std::vector<std::shared_ptr<void>>();
  return *killed;
}

// The executable of a process, without the kernel's " (deleted)" mark;
// empty when it cannot be read.
std::filesystem::path ExeOf(int pid) {
  std::error_code ec;
  std::string exe =
      std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec).string();
  if (ec) return {};
  constexpr std::string_view kDeleted = " (deleted)";
  // "/a/tovimer (deleted)" becomes "/a/tovimer", so a process whose file was replaced after it
  // started still matches its mapped path.
  if (exe.size() > kDeleted.size() && exe.ends_with(kDeleted))
    exe.resize(exe.size() - kDeleted.size());
  return exe;
}

bool OwnedByMe(int pid) {
  struct stat st {};
  // A process that ended after it was listed fails here and counts as not owned.
  if (stat(("/proc/" + std::to_string(pid)).c_str(), &st) != 0) return false;
  return st.st_uid == getuid();
}

// The kernel gives the exe link with symbolic links resolved, so a mapped path must be resolved
// too before the two are compared. On an error the path is used as given.
std::filesystem::path Canonical(const std::filesystem::path& p) {
  std::error_code ec;
  auto c = std::filesystem::weakly_canonical(p, ec);
  return ec ? p : c;
}

}  // namespace

Processes::Processes(Machine& machine) : machine_(machine) {
  MapProgram("Tovimer.exe", machine_.system().ProgramFolder() / "tovimer");
}

Processes::~Processes() {
  for (auto& [id, component] : components_)
    if (component.life) Killed().push_back(std::move(component.life));
  for (auto& life : released_) Killed().push_back(std::move(life));
}

// An empty `keep` counts as expired as well, so a component added with one goes at the next sweep.
// Its on_end is not called here.
void Processes::Sweep() const {
  // The objects a client no longer holds are gone with their program.
  std::erase_if(components_, [](const auto& c) { return c.second.keep.expired(); });
  // Moved to a local first: the destructors run on return, when released_ is already empty, so one
  // that calls back in finds a consistent list.
  const auto released = std::move(released_);
  released_.clear();
}

void Processes::Hold(int32_t id, std::shared_ptr<void> life) {
  if (auto it = components_.find(id); it != components_.end()) it->second.life = std::move(life);
}

int32_t Processes::AddComponent(const std::string& exe_name, std::function<void()> on_end,
                                std::weak_ptr<void> keep) {
  Sweep();
  const int32_t id = next_id_++;
  components_[id] = {exe_name, std::move(on_end), std::move(keep)};
  return id;
}

void Processes::End(int32_t id, bool killed) {
  auto it = components_.find(id);
  if (it == components_.end()) return;
  Component component = std::move(it->second);
  // Erased before on_end runs, so a nested End for the same id finds nothing and the callback runs
  // once.
  components_.erase(it);
  if (killed) {
    if (auto kept = component.keep.lock()) Killed().push_back(std::move(kept));
    if (component.life) Killed().push_back(std::move(component.life));
  }
  if (component.on_end) component.on_end();
  // Freed later: this may run on the component's own stack.
  if (component.life) released_.push_back(std::move(component.life));
}

void Processes::EndComponent(int32_t id) { End(id, false); }

bool Processes::IsComponentRunning(int32_t id) const {
  Sweep();
  return components_.contains(id);
}

void Processes::MapProgram(const std::string& exe_name, std::filesystem::path path) {
  programs_[text::Fold(exe_name)] = std::move(path);
}

std::filesystem::path Processes::ProgramPath(const std::string& exe_name) const {
  const auto it = programs_.find(text::Fold(exe_name));
  return it == programs_.end() ? std::filesystem::path() : it->second;
}

bool Processes::IsProcessRunning(const std::string& exe_name, int32_t& id) const {
  Sweep();
  if (exe_name.find_first_of("\\/") != std::string::npos) return false;
  for (const auto& [cid, component] : components_) {
    if (text::EqualsFolded(component.name, exe_name)) {
      id = cid;
      return true;
    }
  }
  const std::filesystem::path wanted = ProgramPath(exe_name);
  if (wanted.empty()) return false;
  const std::filesystem::path target = Canonical(wanted);

  std::vector<int> pids;
  if (DIR* dir = opendir("/proc")) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name.empty() || !std::all_of(name.begin(), name.end(), ::isdigit)) continue;
      pids.push_back(std::stoi(name));
    }
    closedir(dir);
  }
  // readdir gives no fixed order; sorting makes the lowest matching pid win.
  std::sort(pids.begin(), pids.end());
  const int self = getpid();
  for (const int pid : pids) {
    if (pid == self || !OwnedByMe(pid)) continue;
    const std::filesystem::path exe = ExeOf(pid);
    if (!exe.empty() && exe == target) {
      id = pid;
      return true;
    }
  }
  return false;
}

bool Processes::KillProcess(int32_t id) {
  if (id == 0) return false;
  Sweep();
  if (components_.contains(id)) {
    End(id, true);
    return true;
  }
  if (id < 0 || id >= kFirstComponentId || id == getpid()) return false;
  // Opened before the checks: the descriptor stays with this process, so if it exits and its pid
  // is reused, the signal cannot reach the newcomer.
  const int fd = static_cast<int>(syscall(SYS_pidfd_open, id, 0));
  if (fd < 0) return false;
  // The pid still names a process of this user running the mapped program.
  bool mapped = false;
  if (OwnedByMe(id)) {
    const std::filesystem::path exe = ExeOf(id);
    for (const auto& [name, path] : programs_)
      if (!exe.empty() && exe == Canonical(path)) mapped = true;
  }
  bool killed = false;
  if (mapped) killed = syscall(SYS_pidfd_send_signal, fd, SIGKILL, nullptr, 0) == 0;
  close(fd);
  return killed;
}

int32_t Processes::StartProgram(const std::vector<std::string>& argv) {
  // Recorded before the start, so a failed attempt is kept too.
  attempts_.push_back(argv);
  return machine_.system().StartProgram(argv);
}

int32_t Processes::GetCurrentProcessId() { return static_cast<int32_t>(getpid()); }

int32_t Processes::GetCurrentThreadId() { return static_cast<int32_t>(gettid()); }

}  // namespace tov::os
