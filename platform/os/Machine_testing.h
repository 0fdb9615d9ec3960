// Test worlds: several machines on one manual time, with the hosts and
// shares they can see.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/Machine.h"

namespace tov::os::testing {

// The settings' registry root and key, as the tests name them.
inline constexpr HKEY kHkcu = HKEY_CURRENT_USER;
inline constexpr const char* kKey = "Software\\Tovimer";

// A fresh folder under the system temp folder, removed with the object.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

// Writes a file (and its folders) behind the system's back, and reads one.
void WriteFile(const std::filesystem::path& path, std::string_view content = "x");
std::string ReadFile(const std::filesystem::path& path);
// The run-time error number the action raises, or 0.
int32_t ErrorOf(const std::function<void()>& action);

// Runs body as the unprivileged user "nobody" (uid 65534) in a child process
// when the test runs as root, so permission checks apply; the tree is handed
// to that user first. Returns what body returned, or -1 when the child could
// not run it. Without root it simply runs body.
int RunUnprivileged(const std::filesystem::path& tree, const std::function<int()>& body);

struct MachineSpec {
  std::string name;
  std::string locale = "en_US";
  std::string zone = "UTC";
  bool persistent_registry = false;
  // The user logged on to the machine, as the network sees it.
  std::string user = "user";
  std::string password;
  std::filesystem::path program_folder;   // empty: the running executable's folder
  std::filesystem::path trusted_ca_file;  // empty: the system's trust store
  std::shared_ptr<Desktop> desktop;       // null: xdg-open
  // More drive letters beside C, each for a folder; machines may share one.
  std::map<char, std::filesystem::path> drives;
};

// Machines on one network table: each sees the table's hosts through its own
// connections and current user.
class Lan {
 public:
  using Host = NetworkTable::Host;

  // Machines live under root/<NAME>; time starts at 1 March 2024 09:00 UTC
  // unless given.
  explicit Lan(std::filesystem::path root, int64_t start_utc_ms = 1709283600000);

  Machine& AddMachine(const MachineSpec& spec);
  // Takes the machine off the LAN and hands it over: its loop no longer runs
  // on the LAN's time. A crash test keeps it alive, never destroyed, so that
  // nothing of the dead programs on it runs again. Null for a machine that
  // is not on the LAN.
  std::unique_ptr<Machine> Unplug(Machine& machine);
  Host& AddHost(const std::string& name) { return table_->AddHost(name); }
  NetworkTable& table() { return *table_; }
  void Advance(int64_t ms) { time_->Advance(ms); }
  ManualTime& time() { return *time_; }

 private:
  std::filesystem::path root_;
  std::shared_ptr<ManualTime> time_;
  std::shared_ptr<NetworkTable> table_ = std::make_shared<NetworkTable>();
  std::vector<std::unique_ptr<Machine>> machines_;
};

}  // namespace tov::os::testing
