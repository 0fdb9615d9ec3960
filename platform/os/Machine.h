// One simulated computer: its name, home folder, registry, files, clock and
// message loop, and system services. Production makes one from the
// environment; tests make several side by side (see Machine_testing.h).
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <typeindex>

#include "platform/os/Classes.h"
#include "platform/os/Clock.h"
#include "platform/os/FileSystem.h"
#include "platform/os/MessageLoop.h"
#include "platform/os/Network.h"
#include "platform/os/Processes.h"
#include "platform/os/Registry.h"
#include "platform/os/System.h"

namespace tov::os {

struct MachineOptions {
  std::string name;                         // a valid computer name (IsValidComputerName)
  std::filesystem::path home;               // created with mode 0700
  std::string locale;                       // ICU id; empty: the process default
  std::string zone;                         // IANA zone; empty: the system zone
  bool persistent_registry = false;         // <home>/registry.sqlite, else in memory
  std::shared_ptr<ManualTime> manual_time;  // null: the real clock
  std::filesystem::path c_drive;            // empty: <home>/C
  std::filesystem::path temp;               // empty: <home>/Temp
  std::filesystem::path program_folder;     // empty: the running executable's folder
  std::optional<OsVersionInfo> version;     // empty: this platform's
  std::shared_ptr<Desktop> desktop;         // null: xdg-open
  const ShareLookup* shares = nullptr;      // not owned; null: the machine's network
  std::shared_ptr<Network> network;         // null: an empty network of the current user
  // The certificates TLS connections trust; empty: the system's trust store.
  std::filesystem::path trusted_ca_file;
  // How long one second of a network time-out lasts; tests shorten it.
  int32_t timeout_second_ms = 1000;
  // More drive letters beside C, each for a folder.
  std::map<char, std::filesystem::path> drives;
};

class Machine {
 public:
  // Raises 5 with the reason when the name is not a valid computer name.
  explicit Machine(MachineOptions options);
  Machine(const Machine&) = delete;
  Machine& operator=(const Machine&) = delete;
  ~Machine();

  // The production machine: name from $TOVIMER_COMPUTERNAME or the host
  // name, its network and drives from <home>/network.ini, home from $TOVIMER_HOME,
  // $XDG_DATA_HOME/tovimer or
  // ~/.local/share/tovimer, C: on $HOME, temp under $TMPDIR. A bad
  // computer name raises 5, since it becomes folder names and ID prefixes.
  static std::unique_ptr<Machine> FromEnvironment();

  const std::string& ComputerName() const { return options_.name; }
  const std::filesystem::path& Home() const { return options_.home; }
  const std::string& Locale() const { return options_.locale; }
  const std::filesystem::path& TrustedCaFile() const { return options_.trusted_ca_file; }
  int32_t TimeOutSecondMs() const { return options_.timeout_second_ms; }
  void TimeOutSecondMs(int32_t ms) { options_.timeout_second_ms = ms; }

  Clock& clock() { return *clock_; }
  MessageLoop& loop() { return *loop_; }
  Registry& registry() { return *registry_; }
  FileSystem& files() { return *files_; }
  const System& system() const { return *system_; }
  Network& network() { return *options_.network; }
  // The creatable classes, and the programs running as this user sees them.
  ClassTable& classes() { return Service<ClassTable>(); }
  Processes& processes() { return Service<Processes>(); }

  // A per-machine service of a higher layer (the forms runtime, the
  // groupware store, the network table), made on first use as T(Machine&)
  // and destroyed before the machine's own members.
  template <typename T>
  T& Service() {
    auto& slot = services_[std::type_index(typeid(T))];
    if (!slot) slot = std::make_shared<T>(*this);
    return *std::static_pointer_cast<T>(slot);
  }

 private:
  MachineOptions options_;
  std::unique_ptr<Clock> clock_;
  std::unique_ptr<MessageLoop> loop_;
  std::unique_ptr<Registry> registry_;
  std::unique_ptr<FileSystem> files_;
  std::unique_ptr<System> system_;
  std::map<std::type_index, std::shared_ptr<void>> services_;  // last: goes first
};

// The folder of the running executable.
std::filesystem::path ExecutableFolder();

}  // namespace tov::os
