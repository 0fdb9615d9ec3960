// One machine's files as the system names them: drive letters and UNC shares
// mapped to native folders, Windows-style paths resolved without regard to
// case, and the VB file statements with their run-time error numbers.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Date.h"
#include "platform/os/CommitGroup.h"

namespace tov::os {

// File attributes of GetAttr and List. System and volume are never set.
inline constexpr int32_t vbNormal = 0;
inline constexpr int32_t vbReadOnly = 1;
inline constexpr int32_t vbHidden = 2;
inline constexpr int32_t vbSystem = 4;
inline constexpr int32_t vbDirectory = 16;

// Where \\HOST\SHARE leads for this machine at the moment.
struct ShareAccess {
  enum class Status { kOpen, kHostUnreachable, kNoSuchShare, kLogonNeeded };
  Status status = Status::kHostUnreachable;
  std::filesystem::path folder;  // the share's folder, when open
  bool read_only = false;        // every change under it gives 70
};

// The network's side of UNC paths; the network stand-in implements it over
// its table of hosts and shares.
class ShareLookup {
 public:
  virtual ~ShareLookup() = default;
  // Host and share as the path spells them; the lookup ignores case.
  virtual ShareAccess Find(std::string_view host, std::string_view share) const = 0;
};

// base & "\" & name for a name from outside (partner lists, message data,
// listings, archives). Raises 52 for an empty name, "." and "..", and a name
// holding "\", "/", ":", NUL or another control character.
std::string JoinName(std::string_view base, std::string_view name);

// DOS wildcards without regard to case: "*" any run, "?" exactly one
// character. A trailing ".*" also matches a name without a dot, so "*.*"
// matches every name.
bool MatchesPattern(std::string_view pattern, std::string_view name);

// Listing order, on disk and over FTP: by folded name, then by exact name.
bool ListingLess(std::string_view a, std::string_view b);

// Every operation takes drive ("C:\Tovimer_Data\x.txt"), UNC
// ("\\SERVER\share\dir") or native ("/tmp/x") paths and raises tov::Error
// with the VB number and its standard text.
//
// A symbolic link is an entry of its own: GetAttr, List and the Exists
// queries never report it as a folder, and deleting it removes the link, so
// a folder walk never leaves the folder it deletes. Reading and writing go
// through links, except inside a guarded root.
//
// Guarded roots are every share, the network drives and the local data
// folders named by GuardFolder. A path inside one is resolved from the root
// one folder at a time by handles, never following a link: a link anywhere
// below the root (the last component too) makes every operation raise
// kLinkOnPath naming the link, and is reported once per folder through the
// log set by OnLinkRefused. The root's own path resolves as elsewhere.
class FileSystem {
 public:
  struct Options {
    std::map<char, std::filesystem::path> drives;  // 'C' -> native folder
    std::set<char> network_drives;                 // upper case; guarded roots
    const ShareLookup* shares = nullptr;           // not owned; null: no network
    std::string zone;                              // IANA zone of FileDateTime; empty: the system's
    // Committed before every change to a file or folder: what the file says
    // may depend on what the stores hold. Null: none.
    CommitGroup* commits = nullptr;
  };

  // Where an operation acts: the folder of the last component, held open,
  // and the entry's name in it. Outside the guarded roots the folder is
  // the current directory and the name the whole native path.
  struct Place {
    std::filesystem::path native;
    std::shared_ptr<const int> folder;  // the folder's handle inside a guarded root
    std::string entry;                  // relative to folder
    int dir() const { return folder ? *folder : AT_FDCWD; }
    const char* name() const { return folder ? entry.c_str() : native.c_str(); }
    bool guarded() const { return folder != nullptr; }
    // The same folder's entry called name (a part file, another case).
    std::string Sibling(const std::string& name) const;
  };

  explicit FileSystem(Options options);

  // A local data folder (a system path) whose tree is guarded from now on.
  void GuardFolder(std::string_view path);
  // Where refused links are reported, one line each; starts a new run: each
  // folder's link is reported once again.
  void OnLinkRefused(std::function<void(const std::string& line)> log);

  // The durability barrier before an outside effect: commits the open
  // group of the machine's stores.
  void Barrier() const {
    if (options_.commits) options_.commits->Barrier();
  }

  // The native path of a system path. Components match an existing entry
  // exactly, else the first entry equal without regard to case in listing
  // order; the rest keep their given case. Raises 68 for an unmapped drive;
  // 52, 76 or 75 for an unreachable host, an unknown share or a share that
  // needs a logon; 76 for a relative path; 52 for a bad name.
  std::filesystem::path Resolve(std::string_view path) const;
  // The same for a file about to be written: 70 on a read-only share. No
  // barrier: the caller publishes the file later (see TextFile).
  std::filesystem::path ResolveForWriting(std::string_view path, const char* source) const;
  // The place of path for an operation of the caller's own (TextFile, the
  // item files); writing adds 70 on a read-only share.
  Place Locate(std::string_view path, bool writing, const char* source) const;
  // The place of name in the folder `beside` lies in (a place Locate gave),
  // found there as Locate finds a last component, a link refused alike, the
  // folders above not walked again: a pass over one folder's files holds
  // it. folder is that folder's path as given, for the refusal's text; what
  // Locate checked for writing holds. *exists: whether the entry is there.
  Place LocateIn(const Place& beside, std::string_view folder, std::string_view name,
                 const char* source, bool* exists = nullptr) const;

  void MkDir(std::string_view path);  // exists: 75; no parent: 76
  void RmDir(std::string_view path);  // missing: 76; not empty: 75
  void Kill(std::string_view path);   // missing or a folder: 53; read-only: 75
  // Kill where FileExists holds; false, and nothing done, where it does not.
  bool KillIfExists(std::string_view path);
  // Name from As to: to exists: 58; from missing: 53. Across file systems a
  // file is copied and then deleted; a folder gives 74.
  void Name(std::string_view from, std::string_view to);
  // Replaces the destination as a whole, keeping the source's modification
  // time; a read-only destination gives 75.
  void FileCopy(std::string_view source, std::string_view destination);

  int64_t FileLen(std::string_view path) const;
  Date FileDateTime(std::string_view path) const;  // local time of this machine
  int32_t GetAttr(std::string_view path) const;

  // The names matching the last component of pattern, in listing order.
  // Plain files always; folders with vbDirectory; names beginning with "."
  // with vbHidden. A missing folder gives no names.
  std::vector<std::string> List(std::string_view pattern, int32_t attributes = vbNormal) const;
  // The first name List gives, or "".
  std::string Dir(std::string_view pattern, int32_t attributes = vbNormal) const;
  // Whether List would give any name: stops at the first, so a test of a
  // folder of thousands of files does not read and sort them all.
  bool AnyMatch(std::string_view pattern, int32_t attributes = vbNormal) const;

  // The drive letters (upper case) and the folders they stand for.
  const std::map<char, std::filesystem::path>& Drives() const { return options_.drives; }

  // Missing entries give false; bad paths and unreachable hosts still raise.
  bool FileExists(std::string_view path) const;
  bool FolderExists(std::string_view path) const;
  // Whether the last component is a symbolic link (never followed). These
  // two only look; they never raise kLinkOnPath.
  bool IsLink(std::string_view path) const;
  // Whether a component between the drive or share and the last component
  // is a symbolic link: a walk through it would act on the link's target.
  bool LinkAbove(std::string_view path) const;

 private:
  struct Resolved {
    std::filesystem::path native;
    std::string given_name;  // the last component as written
    bool is_root = false;
    bool read_only = false;  // on a read-only share
    size_t root_depth = 0;   // components of native that belong to the root
    Place place;             // native repeated, with the handle when guarded
    // Inside a guarded root the last entry is looked at on the way: whether
    // it is there, and a folder.
    bool last_known = false;
    bool last_exists = false;
    bool last_is_folder = false;
  };

  // pattern, when given, takes the last component as a listing pattern.
  // guard false: today's plain resolution even inside a guarded root.
  Resolved ResolveFull(std::string_view path, std::string* pattern, const char* source,
                       bool guard = true) const;
  static bool IsFileEntry(const Resolved& r);
  // The guarded root's folder handle, and its status in *st; null where
  // the path leads to no folder.
  std::shared_ptr<const int> RootHandle(const std::filesystem::path& native, struct stat* st) const;
  // Kill's work once the path is resolved for the change and the barrier passed.
  static void KillResolved(const Resolved& r);
  // How many of parts lie above the guarded root they are in; npos: none.
  size_t GuardedFrom(std::string_view path, size_t rest, const std::filesystem::path& root,
                     const std::vector<std::string>& parts) const;
  [[noreturn]] void RefuseLink(std::string_view path, size_t rest,
                               const std::vector<std::string>& parts, size_t link,
                               const char* source) const;
  std::filesystem::path RootOf(std::string_view path, size_t* rest, bool* read_only,
                               const char* source) const;
  // The resolved path of a change: 70 on a read-only share. The barrier
  // comes first unless the change is not visible yet.
  Resolved ForChange(std::string_view path, const char* source, bool barrier = true) const;
  // Hands each listed name to take, in the folder's own order, until take
  // says no more.
  void Scan(std::string_view pattern, int32_t attributes,
            const std::function<bool(std::string_view)>& take) const;

  Options options_;
  struct Guards {
    std::mutex mutex;
    std::vector<std::string> folders;       // system paths
    std::vector<std::vector<std::string>> folded;  // each one's native components, folded
    std::set<std::string> reported;         // folded folders whose link was logged
    std::function<void(const std::string&)> log;
  };
  std::unique_ptr<Guards> guards_ = std::make_unique<Guards>();
  // Folders below the guarded roots resolved lately, by their parent's
  // native path and the name as given: the handle stands for as long as
  // the parent's change times stay (a change, a link planted, a rename
  // moves them), so a known path is not walked again.
  struct Handles {
    struct Folder {
      std::shared_ptr<const int> handle;
      std::string entry;  // the name as found
      uint64_t parent_dev = 0, parent_ino = 0;
      int64_t parent_mtime_ns = 0, parent_ctime_ns = 0;
    };
    struct Root {
      std::shared_ptr<const int> handle;
      uint64_t dev = 0, ino = 0;
    };
    std::mutex mutex;
    std::map<std::string, Folder> folders;
    std::map<std::string, Root> roots;  // by native path
  };
  std::unique_ptr<Handles> handles_ = std::make_unique<Handles>();
};

}  // namespace tov::os
