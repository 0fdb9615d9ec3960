/*
 * Answers Win32-style questions about the machine from a fixed set of options and from Linux
 * itself, and starts other programs. Opening things for the user goes through the Desktop object,
 * which by default forks xdg-open or xdg-email; StartProgram and RunAndWait spawn directly.
 * Programs are started from argument lists, so no shell reads the text. The temp folder is settled
 * on first use and kept in the System, then checked again at each later request.
 */
#include "platform/os/System.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unicode/locid.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/core/Text.h"

extern char** environ;

namespace tov::os {
namespace {

// The pointers borrow from the strings, so argv must outlive the result. The closing null is what
// exec and posix_spawn stop at.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
  std::vector<char*> out;
  for (const auto& a : argv) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Copies the terminator too, so "PC1" needs a capacity of 4; when the text does not fit, the
// buffer is left untouched.
bool CopyOut(const std::string& text, char* buffer, size_t capacity) {
  if (text.size() + 1 > capacity) return false;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return true;
}

}  // namespace

bool IsValidComputerName(const std::string& name) {
  if (name.empty() || name.size() > 15) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-')) return false;
  return true;
}

std::string ComputerNameFromHost(const std::string& host) {
  std::string out;
  for (char c : host.substr(0, host.find('.'))) {
    char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-') out.push_back(u);
    // Counts characters kept, not read, so dropped ones do not use up the 15.
    if (out.size() == 15) break;
  }
  return out;
}

int32_t LangIdOfLocale(const std::string& locale) {
  icu::Locale loc(locale.c_str());
  std::string lang = loc.getLanguage();
  // Spanish is settled before ICU is asked, because ICU gives regions their own identifiers; es_MX
  // would not come out as 1034. English is likewise 1033 for all regions.
  if (lang == "es") return 1034;
  if (lang.empty() || lang == "c" || lang == "posix" || lang == "en") return 1033;
  uint32_t lcid = loc.getLCID();
  return lcid == 0 ? 1033 : static_cast<int32_t>(lcid);
}

std::optional<std::string> FindProgram(const std::string& name) {
  if (name.empty()) return std::nullopt;
  if (name.find('/') != std::string::npos) {
    if (access(name.c_str(), X_OK) == 0) return name;
    return std::nullopt;
  }
  const char* path = std::getenv("PATH");
  for (const auto& dir : SplitAll(path ? path : "/usr/bin:/bin", ":")) {
    // An empty PATH entry traditionally means the current folder; here it is skipped.
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    struct stat st {};
    // Folders usually carry the execute bit as well, so access alone would accept one.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
        access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

bool Desktop::ComposeMail(const std::string& to, const std::string& subject,
                          const std::vector<std::string>& files) {
  // The address goes last as a bare argument, where a leading dash would make it an option.
  // Subject and files each follow their own option.
  if (to.empty() || to[0] == '-') return false;
  std::vector<std::string> argv{"xdg-email", "--subject", subject};
  for (const std::string& file : files) {
    argv.push_back("--attach");
    argv.push_back(file);
  }
  argv.push_back(to);
  return Launch(argv);
}

std::optional<std::string> XdgDesktop::FindOpener() { return FindProgram("xdg-open"); }

bool XdgDesktop::Launch(const std::vector<std::string>& argv) {
  if (argv.empty()) return false;
  // Two forks, so the opener is nobody's child to reap and leaves no zombie.
  pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // A session of its own detaches the program from the terminal of this process.
    setsid();
    pid_t grandchild = fork();
    if (grandchild == 0) {
      int devnull = open("/dev/null", O_RDWR);
      if (devnull >= 0) {
        dup2(devnull, 0);
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      auto args = Argv(argv);
      execvp(args[0], args.data());
      _exit(127);
    }
    // The middle process ends at once, with 0 when the second fork worked. _exit skips the exit
    // handlers and stdio buffers inherited from the parent.
    _exit(grandchild < 0 ? 1 : 0);
  }
  int status = 0;
  // A signal can interrupt the wait; it is repeated so the middle process is reaped.
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

System::System(SystemOptions options) : options_(std::move(options)) {
  // Later methods dereference the desktop without a check and rely on this default.
  if (!options_.desktop) options_.desktop = std::make_shared<XdgDesktop>();
}

// On entry size is the buffer's capacity. For "PC1" a capacity of 2 returns 0 and sets size to 4,
// terminator included; a capacity of 50 returns 1 and sets 3, without it.
int32_t System::GetComputerNameA(char* buffer, uint32_t* size) const {
  const std::string& name = options_.computer_name;
  if (name.size() + 1 > *size) {
    *size = static_cast<uint32_t>(name.size() + 1);
    return 0;
  }
  std::memcpy(buffer, name.c_str(), name.size() + 1);
  *size = static_cast<uint32_t>(name.size());
  return 1;
}

int32_t System::GetVersionExA(OsVersionInfo* info) const {
  // 148 is five 4-byte fields plus the 128-byte text; the caller must have set it beforehand.
  if (info->dwOSVersionInfoSize != 148) return 0;
  if (options_.version) {
    *info = *options_.version;
    return 1;
  }
  *info = OsVersionInfo{};
  info->dwMajorVersion = 10;
  info->dwMinorVersion = 0;
  info->dwBuildNumber = 0;
  info->dwPlatformId = 2;
  struct utsname u {};
  std::string csd = "Linux";
  if (uname(&u) == 0) csd = std::string(u.sysname) + ", kernel " + u.release;
  // The record was zeroed above and the last byte is left alone, so a long text is cut but still
  // terminated.
  std::strncpy(info->szCSDVersion, csd.c_str(), sizeof info->szCSDVersion - 1);
  return 1;
}

namespace {

// A folder of this user's alone: not a link, the user's own, closed to others.
bool IsPrivateFolder(const std::filesystem::path& folder) {
  struct stat st;
  // lstat looks at the link itself, where stat would report on its target.
  return ::lstat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
         (st.st_mode & 0777) == 0700;
}

// The wanted folder when it is private or can be made so, else a fresh one
// beside it: the temp folder's name is known to every user of the machine.
std::filesystem::path PrivateTempFolder(const std::filesystem::path& wanted) {
  std::error_code ec;
  std::filesystem::create_directories(wanted.parent_path(), ec);
  // mkdir fails on anything already there, a link included, so chmod touches only a folder just
  // made. It is needed because the umask may have taken bits from 0700.
  if (::mkdir(wanted.c_str(), 0700) == 0) ::chmod(wanted.c_str(), 0700);
  if (IsPrivateFolder(wanted)) return wanted;
  std::string fresh = wanted.string() + "-XXXXXX";
  // mkdtemp replaces the six X's in place and creates the folder with mode 0700.
  if (::mkdtemp(fresh.data()) == nullptr) return {};
  return fresh;
}

}  // namespace

uint32_t System::GetTempPathA(uint32_t size, char* buffer) const {
  // The remembered folder can be removed or opened up between calls, so it is tested again and
  // replaced if need be.
  if (temp_.empty() || !IsPrivateFolder(temp_)) temp_ = PrivateTempFolder(options_.temp);
  if (temp_.empty()) return 0;
  std::string text = temp_.string();
  if (text.empty() || text.back() != '/') text += '/';
  // For "/h/tmp" the text is "/h/tmp/", 7 characters: a size of 8 returns 7, while a size of 7
  // returns 8 and writes nothing. A result above size thus means a short buffer.
  if (!CopyOut(text, buffer, size)) return static_cast<uint32_t>(text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

int32_t System::SHGetFolderPathA(int32_t csidl, char* path) const {
  std::filesystem::path folder;
  // The low byte selects the folder; flags sit above it, so 0x8023 still selects 0x23.
  switch (csidl & 0xFF) {
    case CSIDL_COMMON_APPDATA:
      folder = options_.home / "ProgramData";
      break;
    case CSIDL_LOCAL_APPDATA:
      folder = options_.home / "LocalAppData";
      break;
    default:
      return E_FAIL;
  }
  // With no home the path would be relative and land in the current folder.
  if (options_.home.empty()) return E_FAIL;
  std::error_code ec;
  if (csidl & CSIDL_FLAG_CREATE) std::filesystem::create_directories(folder, ec);
  if (ec || !std::filesystem::is_directory(folder, ec)) return E_FAIL;
  return CopyOut(folder.string(), path, 260) ? S_OK : E_FAIL;
}

int32_t System::GetSystemDefaultLangID() const { return LangIdOfLocale(options_.locale); }
int32_t System::GetUserDefaultLangID() const { return LangIdOfLocale(options_.locale); }

int32_t System::FindExecutableA(const std::string& file, std::string* result) const {
  result->clear();
  std::error_code ec;
  if (!std::filesystem::exists(file, ec)) return SE_ERR_FNF;
  auto opener = options_.desktop->FindOpener();
  if (!opener) return SE_ERR_NOASSOC;
  *result = *opener;
  // Callers test for a value above 32; 42 has no further meaning.
  return 42;
}

int32_t System::ShellExecuteOpen(const std::string& program, const std::string& target) const {
  auto starts = [&](const char* prefix) {
    return os::text::Fold(target.substr(0, std::strlen(prefix))) == prefix;
  };
  std::error_code ec;
  bool allowed = starts("http://") || starts("https://") || starts("mailto:") ||
                 (!target.empty() && std::filesystem::exists(target, ec));
  // An existing file may itself have a name starting with a dash, so this test stands apart from
  // the allowed kinds.
  if (!allowed || target.empty() || target[0] == '-') return SE_ERR_FNF;
  return options_.desktop->Launch({program, target}) ? 42 : SE_ERR_FNF;
}

int32_t System::StartProgram(const std::vector<std::string>& argv) const {
  if (argv.empty()) return 0;
  auto program = FindProgram(argv[0]);
  if (!program) return 0;
  auto args = Argv(argv);
  pid_t pid = 0;
  // The resolved path is run, while the program's own argv[0] stays as the caller wrote it.
  if (posix_spawn(&pid, program->c_str(), nullptr, nullptr, args.data(), environ) != 0) return 0;
  return pid;
}

bool System::RunAndWait(const std::vector<std::string>& argv) const {
  int32_t pid = StartProgram(argv);
  if (pid == 0) return true;
  int status = 0;
  for (;;) {
    // Any finished wait counts as having run; status is not examined, so a failing exit code also
    // gives false.
    if (waitpid(pid, &status, 0) >= 0) return false;
    if (errno != EINTR) return true;
  }
}

}  // namespace tov::os
