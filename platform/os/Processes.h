// The programs running for this user as the add-in sees them: components
// (an engine started in this process, standing in for its own process) and
// the system's processes, found by the file name of their executable.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace tov::os {

class Machine;

inline constexpr int32_t kFirstComponentId = 0x40000000;

class Processes {
 public:
  explicit Processes(Machine& machine);
  // What still runs when the machine goes stays in memory, never freed.
  ~Processes();
  Processes(const Processes&) = delete;
  Processes& operator=(const Processes&) = delete;

  // A component that runs as the program `exe_name`. `on_end` runs once when
  // it is ended (killed, or ending by itself); `keep` is what a killed
  // component leaves in memory: a killed process runs no destructor, so it
  // is held from then on for the rest of the process and never freed.
  int32_t AddComponent(const std::string& exe_name, std::function<void()> on_end,
                       std::weak_ptr<void> keep);
  // A component made as a server of its own keeps running, and holds its
  // objects, until it ends, even when no client holds it any more.
  void Hold(int32_t id, std::shared_ptr<void> life);
  // The component ends by itself (its clean-up has run): its objects go at
  // their last release.
  void EndComponent(int32_t id);
  bool IsComponentRunning(int32_t id) const;

  // Where a name of the program table runs from: "Tovimer.exe" is the
  // engine program beside this one. An unmapped name never matches.
  void MapProgram(const std::string& exe_name, std::filesystem::path path);
  std::filesystem::path ProgramPath(const std::string& exe_name) const;

  // Components first, then this user's processes in pid order whose
  // executable is the mapped path (the calling process never). The name is
  // compared without regard to case; a name with a folder never matches.
  // The id is written only on a match.
  bool IsProcessRunning(const std::string& exe_name, int32_t& id) const;
  // Ends a component, or sends SIGKILL to a process rechecked through its
  // pidfd; false for 0, an unknown id or a failed check.
  bool KillProcess(int32_t id);
  static int32_t GetPlatformId() { return 2; }
  // Starts a program (no shell); the pid, or 0. Every attempt is kept.
  int32_t StartProgram(const std::vector<std::string>& argv);
  const std::vector<std::vector<std::string>>& StartAttempts() const { return attempts_; }
  static int32_t GetCurrentProcessId();
  static int32_t GetCurrentThreadId();

 private:
  struct Component {
    std::string name;
    std::function<void()> on_end;
    std::weak_ptr<void> keep;
    std::shared_ptr<void> life;
  };
  // Drops what ended components left to free, outside their own calls.
  void Sweep() const;
  // Ends it; `killed` keeps its objects for good.
  void End(int32_t id, bool killed);

  Machine& machine_;
  int32_t next_id_ = kFirstComponentId;
  mutable std::map<int32_t, Component> components_;
  mutable std::vector<std::shared_ptr<void>> released_;
  std::vector<std::vector<std::string>> attempts_;
  std::map<std::string, std::filesystem::path> programs_;  // folded name
};

}  // namespace tov::os
