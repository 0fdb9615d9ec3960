/*
 * Builds one simulated computer from its options. The constructor fills in defaults and then makes
 * the parts in the order they depend on each other: the clock, the loop on that clock, the
 * registry and file system that share the loop's commit group, and the system services.
 * FromEnvironment only gathers options, from environment variables, the host name and network.ini,
 * and hands them to the same constructor.
 */
#include "platform/os/Machine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <set>

#include "platform/core/Error.h"
#include "platform/os/NetworkIni.h"

namespace tov::os {
namespace {

std::string Env(const char* name) {
  // getenv returns null for an unset variable, so callers see unset and empty alike.
  const char* v = std::getenv(name);
  return v ? v : "";
}

void MakePrivateFolder(const std::filesystem::path& folder) {
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  // A folder that already exists leaves ec clear, so it is accepted and only gets its mode reset
  // to 0700. Parents created on the way keep their default mode.
  if (ec) Raise(err::kPathFileAccess, "Machine", "Cannot create " + folder.string());
  chmod(folder.c_str(), 0700);
}

}  // namespace

std::filesystem::path ExecutableFolder() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return ec ? std::filesystem::current_path() : exe.parent_path();
}

Machine::Machine(MachineOptions options) : options_(std::move(options)) {
  // Checked before the folders are made, so a rejected name leaves no home folder behind.
  if (!IsValidComputerName(options_.name))
    Raise(err::kInvalidCall, "Machine",
          "Invalid computer name '" + options_.name +
              "': use 1 to 15 characters A-Z, 0-9, '_' or '-'");
  MakePrivateFolder(options_.home);
  // Only the default C folder is created and made private. A c_drive from the caller, such as
  // $HOME in FromEnvironment, is used as it stands.
  if (options_.c_drive.empty()) {
    options_.c_drive = options_.home / "C";
    MakePrivateFolder(options_.c_drive);
  }
  if (options_.temp.empty()) options_.temp = options_.home / "Temp";
  if (options_.program_folder.empty()) options_.program_folder = ExecutableFolder();

  if (!options_.network)
    options_.network = std::make_shared<Network>(std::make_shared<NetworkTable>(), Env("USER"));
  // A plain pointer is enough for the machine's own network: options_ is declared first, so it is
  // destroyed after files_, which uses the pointer.
  const ShareLookup* shares = options_.shares ? options_.shares : options_.network.get();

  if (options_.manual_time)
    clock_ = std::make_unique<ManualClock>(options_.manual_time, options_.zone);
  else
    clock_ = std::make_unique<RealClock>();
  loop_ = std::make_unique<MessageLoop>(*clock_);
  registry_ = options_.persistent_registry
                  ? std::make_unique<Registry>(options_.home / "registry.sqlite")
                  : std::make_unique<Registry>(Registry::InMemory());
  // The registry and the file system below join the same commit group, which belongs to the loop.
  // The loop must therefore be made before them and destroyed after them, as the member order
  // ensures.
  registry_->JoinGroup(loop_->commits());
  std::map<char, std::filesystem::path> drives = options_.drives;
  // A 'C' among the given drives gives way to c_drive.
  drives['C'] = options_.c_drive;
  // The drives beside C are network.ini's mapped shares: guarded like shares.
  std::set<char> network_drives;
  for (const auto& [letter, folder] : options_.drives)
    if (letter != 'C' && letter != 'c') network_drives.insert(letter);
  files_ = std::make_unique<FileSystem>(FileSystem::Options{.drives = std::move(drives),
                                                            .network_drives = network_drives,
                                                            .shares = shares,
                                                            .zone = options_.zone,
                                                            .commits = &loop_->commits()});
  system_ = std::make_unique<System>(SystemOptions{.computer_name = options_.name,
                                                   .home = options_.home,
                                                   .temp = options_.temp,
                                                   .program_folder = options_.program_folder,
                                                   .locale = options_.locale,
                                                   .version = options_.version,
                                                   .desktop = options_.desktop});
}

Machine::~Machine() = default;

std::unique_ptr<Machine> Machine::FromEnvironment() {
  MachineOptions o;
  o.name = Env("TOVIMER_COMPUTERNAME");
  if (o.name.empty()) {
    char host[256] = {};
    // The last byte of the zeroed buffer is never handed over, so the name ends in a null even
    // when it is cut short.
    gethostname(host, sizeof host - 1);
    o.name = ComputerNameFromHost(host);
  }
  std::string home = Env("TOVIMER_HOME");
  if (home.empty()) {
    std::string xdg = Env("XDG_DATA_HOME");
    home = !xdg.empty() ? xdg + "/tovimer" : Env("HOME") + "/.local/share/tovimer";
  }
  o.home = home;
  o.persistent_registry = true;
  auto table = std::make_shared<NetworkTable>();
  // Reading needs the table, so it comes before the table is moved into the Network.
  o.drives = ReadNetworkIni(std::filesystem::path(home) / "network.ini", *table);
  o.network = std::make_shared<Network>(std::move(table), Env("USER"));
  // The user's language, as the message catalogue would see it.
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    std::string v = Env(var);
    if (v.empty()) continue;
    // Cuts off encoding and modifier: "de_DE.UTF-8" becomes "de_DE", and "C.UTF-8" becomes "C" and
    // then "en_US". Only the first variable that is not empty counts; with none, the locale stays
    // empty.
    v = v.substr(0, v.find_first_of(".@"));
    o.locale = (v == "C" || v == "POSIX") ? "en_US" : v;
    break;
  }
  o.c_drive =
      Env("HOME").empty() ? std::filesystem::path(home) : std::filesystem::path(Env("HOME"));
  std::string tmp = Env("TMPDIR");
  // The user id keeps users of a common /tmp apart: user 1000 gets /tmp/tovimer-1000.
  o.temp =
      std::filesystem::path(tmp.empty() ? "/tmp" : tmp) / ("tovimer-" + std::to_string(getuid()));
  return std::make_unique<Machine>(std::move(o));
}

}  // namespace tov::os
