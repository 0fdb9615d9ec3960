// What the system helpers ask of the computer: its name, version record,
// folders, language, and the desktop's opener and program starts.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tov::os {

// The narrow-character version record.
struct OsVersionInfo {
  uint32_t dwOSVersionInfoSize = 148;
  uint32_t dwMajorVersion = 0;
  uint32_t dwMinorVersion = 0;
  uint32_t dwBuildNumber = 0;
  uint32_t dwPlatformId = 0;
  char szCSDVersion[128] = {};
};

inline constexpr int32_t CSIDL_LOCAL_APPDATA = 0x1C;
inline constexpr int32_t CSIDL_COMMON_APPDATA = 0x23;
inline constexpr int32_t CSIDL_FLAG_CREATE = 0x8000;
inline constexpr int32_t S_OK = 0;
inline constexpr int32_t E_FAIL = static_cast<int32_t>(0x80004005);
inline constexpr int32_t SE_ERR_FNF = 2;
inline constexpr int32_t SE_ERR_NOASSOC = 31;

// Opens things for the user. Production starts xdg-open; tests record.
class Desktop {
 public:
  virtual ~Desktop() = default;
  // The program that opens web pages and files, if there is one.
  virtual std::optional<std::string> FindOpener() = 0;
  // Starts argv without waiting; false when it could not be started.
  virtual bool Launch(const std::vector<std::string>& argv) = 0;
  // A new message in the user's mail program (xdg-email through Launch),
  // addressed, with its subject and the files attached; false when it could
  // not be started or the address would read as an option.
  virtual bool ComposeMail(const std::string& to, const std::string& subject,
                           const std::vector<std::string>& files);
};

// Finds xdg-open on PATH and starts it detached, never through a shell.
class XdgDesktop : public Desktop {
 public:
  std::optional<std::string> FindOpener() override;
  bool Launch(const std::vector<std::string>& argv) override;
};

// The computer name rule: upper case, [A-Z0-9_-], 1 to 15 characters.
bool IsValidComputerName(const std::string& name);
// A name derived from a host name: its first label, upper case, other
// characters dropped, cut to 15; empty when nothing is left.
std::string ComputerNameFromHost(const std::string& host);
// The Windows language identifier of an ICU locale id ("de_DE" 1031); every
// Spanish locale reports 1034, an unknown or C locale 1033.
int32_t LangIdOfLocale(const std::string& locale);
// The PATH lookup of a program name (a name with "/" is taken as it is).
std::optional<std::string> FindProgram(const std::string& name);

struct SystemOptions {
  std::string computer_name;
  std::filesystem::path home;            // <home>/ProgramData, <home>/LocalAppData
  std::filesystem::path temp;            // ends up as a native folder
  std::filesystem::path program_folder;  // the executable's folder
  std::string locale;                    // ICU id; empty: the process default
  std::optional<OsVersionInfo> version;  // fixed in tests
  std::shared_ptr<Desktop> desktop;
};

class System {
 public:
  explicit System(SystemOptions options);

  // Win32-like: TRUE (1) and the name, or FALSE (0) when the buffer is short.
  int32_t GetComputerNameA(char* buffer, uint32_t* size) const;
  int32_t GetVersionExA(OsVersionInfo* info) const;
  // The temp folder, native, ending "/"; returns its length, 0 when no
  // private folder can be made. The folder is the user's own, mode 0700 and
  // not a link; when the configured name is not, a fresh name beside it.
  uint32_t GetTempPathA(uint32_t size, char* buffer) const;
  int32_t SHGetFolderPathA(int32_t csidl, char* path) const;  // path holds 260 characters
  int32_t GetSystemDefaultLangID() const;
  int32_t GetUserDefaultLangID() const;
  const std::filesystem::path& ProgramFolder() const { return options_.program_folder; }

  // > 32 with the opener's path when one is found for an existing file.
  int32_t FindExecutableA(const std::string& file, std::string* result) const;
  // Opens target with program; > 32 on success, 2 for a target that is not
  // http(s), mailto or an existing file, or that begins with "-".
  int32_t ShellExecuteOpen(const std::string& program, const std::string& target) const;

  // Starts argv (PATH lookup, no shell); the pid, or 0.
  int32_t StartProgram(const std::vector<std::string>& argv) const;
  // Runs argv to its end; false when it ran, true when it could not be
  // started or waited for.
  bool RunAndWait(const std::vector<std::string>& argv) const;

  Desktop& desktop() const { return *options_.desktop; }

 private:
  SystemOptions options_;
  mutable std::filesystem::path temp_;  // the folder GetTempPathA settled on
};

}  // namespace tov::os
