/*
 * Turns Windows-style paths (drive letters, shares, a leading slash) into native entries and
 * carries out file operations on them. Resolving finds the root, settles "." and ".." in the text,
 * then matches each component to a disk entry without regard to case; below a guarded folder each
 * step is opened from the handle of the one before, and links are refused. The operations act on
 * the resulting Place. Those that change something also refuse read-only shares and pass the
 * barrier before they touch the disk. The guarded folders and the cached handles are shared state,
 * each under its own mutex.
 */
#include "platform/os/FileSystem.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <utility>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileErrors.h"
#include "platform/os/FileFaults.h"
#include "platform/os/PartFile.h"

namespace tov::os {
namespace fs = std::filesystem;
namespace {

bool IsSeparator(char c) { return c == '\\' || c == '/'; }
// Without the cast, a signed char would make the bytes of non-ASCII UTF-8 negative, and they would
// count as control characters.
bool IsControl(char c) { return static_cast<unsigned char>(c) < 0x20; }
bool IsAscii(std::string_view s) {
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Case folding for names; plain ASCII needs no trip through ICU.
std::string FoldName(std::string_view s) {
  if (!IsAscii(s)) return text::Fold(s);
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

// Matching works on code points so that "?" takes a whole character and not one byte of it.
// Ill-formed UTF-8 becomes U+FFFD instead of failing.
std::u32string CodePoints(std::string_view utf8) {
  std::u32string out;
  const auto* s = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto n = static_cast<int32_t>(utf8.size());
  for (int32_t i = 0; i < n;) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    out.push_back(c < 0 ? U'\uFFFD' : static_cast<char32_t>(c));
  }
  return out;
}

// Keeps one point to go back to: on a mismatch the latest star takes one more character and
// matching resumes after it. With "a*b" and "acbb" the star first takes nothing, then "c", and "b"
// matches too early with a character left over; the star then takes "cb" and the last "b" ends the
// match.
bool Glob(std::u32string_view pattern, std::u32string_view name) {
  size_t p = 0, n = 0;
  size_t star = std::u32string_view::npos, resume = 0;
  while (n < name.size()) {
    if (p < pattern.size() && (pattern[p] == U'?' || pattern[p] == name[n])) {
      ++p;
      ++n;
    } else if (p < pattern.size() && pattern[p] == U'*') {
      star = p++;
      resume = n;
    } else if (star != std::u32string_view::npos) {
      p = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == U'*') ++p;
  return p == pattern.size();
}

// Rejects what no Windows name may hold. Wildcards pass only in a listing
// pattern.
void CheckComponent(std::string_view component, bool pattern, const char* source) {
  for (const char c : component) {
    const bool wildcard = c == '?' || c == '*';
    if (IsControl(c) || c == ':' || c == '<' || c == '>' || c == '"' || c == '|' ||
        (wildcard && !pattern))
      Raise(err::kBadFileName, source);
  }
}

// Empty parts are kept: "\a\\b" gives "", "a", "", "b", and an empty text gives one empty part, so
// the result always has an element. The views point into the caller's text.
std::vector<std::string_view> SplitAtSeparators(std::string_view s) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  // Runs one step past the end so that the last part is added as well.
  for (size_t i = 0; i <= s.size(); ++i) {
    if (i == s.size() || IsSeparator(s[i])) {
      parts.push_back(s.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}

struct DirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using DirHandle = std::unique_ptr<DIR, DirCloser>;

// Owns a descriptor and closes it on every way out, a raised error included. It cannot be copied,
// so two owners never close the same one.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  bool ok() const { return fd_ >= 0; }
  // Closes now, so a failed close (a full network disk) can be reported.
  int Close() {
    const int rc = ::close(fd_);
    // Cleared even when the close failed: Linux has released the descriptor by then, and a second
    // close could hit the same number given out anew.
    fd_ = -1;
    return rc;
  }

 private:
  int fd_;
};

// Every name that folds to an ASCII name, when there are at most `limit`:
// each letter in either case, and k and s also as the Kelvin sign and the
// long s, the only other characters that fold to ASCII.
std::optional<std::vector<std::string>> CaseVariants(const std::string& name, size_t limit) {
  // Each turn extends every head by every form of the next character. For "a1.k" the count goes 2,
  // 2, 2, 6: two forms of "a", one each of "1" and ".", three of "k".
  std::vector<std::string> variants{std::string()};
  for (const char c : name) {
    std::vector<std::string> forms;
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower >= 'a' && lower <= 'z') {
      forms = {std::string(1, lower), std::string(1, static_cast<char>(lower - 'a' + 'A'))};
      if (lower == 'k') forms.emplace_back("\xE2\x84\xAA");
      if (lower == 's') forms.emplace_back("\xC5\xBF");
    } else {
      forms = {std::string(1, c)};
    }
    // Checked before the product is built, so the lists stay small. With a limit of 64, six
    // letters other than k and s just fit (2 to the 6th) and a seventh gives nullopt; "000001.txt"
    // has three letters and 8 spellings.
    if (variants.size() * forms.size() > limit) return std::nullopt;
    std::vector<std::string> next;
    next.reserve(variants.size() * forms.size());
    for (const std::string& head : variants)
      for (const std::string& form : forms) next.push_back(head + form);
    variants = std::move(next);
  }
  return variants;
}

// The entry in dir that a component names: the exact name, else the first
// name equal to it without regard to case, in listing order.
std::optional<std::string> FindEntry(const fs::path& dir, const std::string& name) {
  struct stat st;
  // lstat, so a link counts as an entry even when it leads nowhere.
  if (::lstat((dir / name).c_str(), &st) == 0) return name;
  // A short ASCII name has few spellings: trying each is cheaper than
  // reading a folder of thousands of message files for every new one.
  if (IsAscii(name)) {
    if (const auto variants = CaseVariants(name, 64)) {
      std::optional<std::string> best;
      // The order is compared before the disk is asked, so a spelling that could not win costs no
      // system call.
      for (const std::string& v : *variants)
        if (v != name && (!best || v < *best) && ::lstat((dir / v).c_str(), &st) == 0) best = v;
      // The variants are every name that folds to this one, so finding none is final and the
      // folder is not read.
      return best;
    }
  }
  const DirHandle d(::opendir(dir.c_str()));
  // A folder that cannot be opened counts as holding no such entry, and the callers go on with the
  // name as given.
  if (!d) return std::nullopt;
  const std::string folded = FoldName(name);
  std::optional<std::string> best;
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    // readdir promises no order, so the least name in byte order is kept: of "a.txt" and "A.TXT"
    // it is "A.TXT" each time.
    if (FoldName(entry) == folded && (!best || entry < *best)) best = std::string(entry);
  }
  return best;
}

// FindEntry in the folder open as dir (an O_PATH handle); *st is the
// entry's own status, a link not followed.
std::optional<std::string> FindEntryAt(int dir, const std::string& name, struct stat* st) {
  if (::fstatat(dir, name.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0) return name;
  std::optional<std::string> best;
  if (IsAscii(name)) {
    if (const auto variants = CaseVariants(name, 64)) {
      // The name as given is not there: its own spelling is not asked again.
      for (const std::string& v : *variants)
        if (v != name && (!best || v < *best) &&
            ::fstatat(dir, v.c_str(), st, AT_SYMLINK_NOFOLLOW) == 0)
          best = v;
      // A try that failed after the best one may have left *st undefined, so the winner's status
      // is read again.
      if (best) ::fstatat(dir, best->c_str(), st, AT_SYMLINK_NOFOLLOW);
      return best;
    }
  }
  // An O_PATH handle cannot be read from. Opening "." through it gives a readable descriptor on
  // the same folder, whatever its path leads to by now.
  const int fd = ::openat(dir, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  const DirHandle d(::fdopendir(fd));
  // fdopendir takes over the descriptor only when it succeeds.
  if (!d) {
    ::close(fd);
    return std::nullopt;
  }
  const std::string folded = FoldName(name);
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view entry = e->d_name;
    if (entry == "." || entry == "..") continue;
    if (FoldName(entry) == folded && (!best || entry < *best)) best = std::string(entry);
  }
  // An entry that went away between the listing and this call counts as missing.
  if (best && ::fstatat(dir, best->c_str(), st, AT_SYMLINK_NOFOLLOW) != 0) return std::nullopt;
  return best;
}

int64_t Nanoseconds(const struct timespec& t) {
  return static_cast<int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// Whether a folder's last change lies at least `ns` back.
bool SettledFor(const struct stat& st, int64_t ns) {
  struct timespec now;
  ::clock_gettime(CLOCK_REALTIME, &now);
  // The later of the two counts, since a program can set the modification time back at will, while
  // the change time moves with every change.
  const int64_t changed = std::max(Nanoseconds(st.st_mtim), Nanoseconds(st.st_ctim));
  // If the clock was set back behind the change, the difference is negative and the folder counts
  // as not settled.
  return Nanoseconds(now) - changed >= ns;
}

// Shares one descriptor between the cache and the places resolved through it. It is closed with
// its last holder, so emptying the cache does not close a folder an operation still uses.
std::shared_ptr<const int> HoldHandle(int fd) {
  return std::shared_ptr<const int>(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
  });
}

// Guarded roots held open by every file system of the process together: a
// process may carry many machines' file systems, the dead ones kept.
constexpr int kMaxHeldRoots = 32;
std::atomic<int> g_held_roots{0};

// The count follows the handles that are alive, not the cache entries: it drops when the last
// holder lets go, which may be after the cache forgot the handle.
std::shared_ptr<const int> HoldRootHandle(int fd) {
  ++g_held_roots;
  return std::shared_ptr<const int>(new int(fd), [](const int* p) {
    ::close(*p);
    delete p;
    --g_held_roots;
  });
}

// Gives a native path in a form that can be compared piece by piece: "/srv/PC1/" becomes "srv",
// "pc1". The leading slash and the empty part after a trailing one are dropped.
std::vector<std::string> FoldedComponents(const fs::path& p) {
  std::vector<std::string> out;
  for (const fs::path& c : p.lexically_normal()) {
    const std::string name = c.string();
    if (!name.empty() && name != "/") out.push_back(FoldName(name));
  }
  return out;
}

// Follows links, so a link to a folder counts as one.
bool IsDirectory(const fs::path& p) {
  struct stat st;
  return ::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The owner's write bit plays the part of the read-only attribute. The mode of a link itself says
// nothing, so a link does not count as read-only.
bool IsReadOnly(const struct stat& st) { return !S_ISLNK(st.st_mode) && !(st.st_mode & S_IWUSR); }

// The one place a file time becomes a date: this machine's wall clock, to
// the second.
Date LocalFileTime(std::time_t utc_seconds, const std::string& zone) {
  return date::UtcMsToLocal(static_cast<int64_t>(utc_seconds) * 1000, zone);
}

// A missing entry counts as a missing path when its folder is missing too.
[[noreturn]] void RaiseEntryError(int errnum, const fs::path& native, bool is_root,
                                  const char* source) {
  // A missing root counts as a missing path whatever lies above it, as the caller's path has
  // nothing before it.
  const bool folder_part = errnum == ENOENT && (is_root || !IsDirectory(native.parent_path()));
  RaiseFileError(errnum, source, folder_part);
}

// Copies through a hidden part file renamed into place, so no reader sees a
// half copy. Keeps the source's permissions and modification time, as the
// platform's copy did.
void CopyWhole(const FileSystem::Place& from, const FileSystem::Place& to, bool replace,
               const char* source) {
  // Resolving has already refused a link here; the flag makes the open fail if the entry became
  // one since.
  const int nofollow = from.guarded() ? O_NOFOLLOW : 0;
  Fd in(::openat(from.dir(), from.name(), O_RDONLY | O_CLOEXEC | nofollow));
  if (!in.ok()) RaiseEntryError(errno, from.native, false, source);
  struct stat st;
  if (::fstat(in.get(), &st) != 0) RaiseFileError(errno, source);
  // Opening a folder for reading succeeds, so it has to be refused by its type.
  if (S_ISDIR(st.st_mode)) Raise(err::kPathFileAccess, source);

  fs::path part;
  // Made for the target's place and not the source's, so the rename at the end stays on one disk
  // even when the copy crosses two.
  Fd out(CreatePartFileAt(to.dir(), to.name(), &part));
  if (!out.ok()) {
    const int errnum = errno;
    // The file being created cannot itself be the missing thing, so ENOENT means the target's
    // folder is.
    RaiseFileError(errnum, source, errnum == ENOENT);
  }
  // Takes the error number by value, before unlinkat can overwrite errno. It raises, so the code
  // after a call to it does not run.
  const auto fail = [&](int errnum) {
    ::unlinkat(to.dir(), part.c_str(), 0);
    RaiseFileError(errnum, source);
  };
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(in.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(errno);
    if (got == 0) break;
    // A write may take less than it was given: after 65536 bytes read and 40000 written, the next
    // turn writes the remaining 25536.
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out.get(), buffer + done, static_cast<size_t>(got - done));
      if (put < 0 && errno == EINTR) continue;
      if (put < 0) fail(errno);
      done += put;
    }
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  // Set after the last write, which would move the modification time again. The mask keeps the
  // plain permissions and drops the set-user, set-group and sticky bits.
  if (::fchmod(out.get(), st.st_mode & 0777) != 0 || ::futimens(out.get(), times) != 0) fail(errno);
  // Closed before the rename, so an error that shows up at the close leaves an existing target
  // untouched.
  if (out.Close() != 0) fail(errno);
  // With RENAME_NOREPLACE the kernel checks and renames in one step: a target that appeared during
  // the copy is kept and gives EEXIST.
  const unsigned flags = replace ? 0 : RENAME_NOREPLACE;
  if (::renameat2(to.dir(), part.c_str(), to.dir(), to.name(), flags) != 0) {
    const int errnum = errno;
    ::unlinkat(to.dir(), part.c_str(), 0);
    if (errnum == EEXIST) Raise(err::kFileExists, source);
    RaiseFileError(errnum, source);
  }
}

}  // namespace

// Adds one name and not a path: a separator or ".." in it could lead out of base, so both are
// refused. "C:\a" and "b.txt" give "C:\a\b.txt".
std::string JoinName(std::string_view base, std::string_view name) {
  if (name.empty() || name == "." || name == "..") Raise(err::kBadFileName, "JoinName");
  for (const char c : name)
    if (IsSeparator(c) || c == ':' || IsControl(c)) Raise(err::kBadFileName, "JoinName");
  std::string joined(base);
  // A base that ends in a separator, such as "C:\", gets no second one; an empty base does get
  // one, so "x" becomes "\x".
  if (joined.empty() || !IsSeparator(joined.back())) joined += '\\';
  joined += name;
  return joined;
}

// Folds both sides first, so case does not count on either.
bool MatchesPattern(std::string_view pattern, std::string_view name) {
  const std::u32string p = CodePoints(FoldName(pattern));
  const std::u32string n = CodePoints(FoldName(name));
  if (Glob(p, n)) return true;
  // "x.*" also takes "x": the extension may be absent.
  const std::u32string_view view(p);
  // So "log.*" takes "log" and "log.txt" but not "logs", and "*.*" takes names without a dot as
  // well.
  return view.size() >= 2 && view.substr(view.size() - 2) == U".*" &&
         Glob(view.substr(0, view.size() - 2), n);
}

// Names that differ only in case fold alike; their exact bytes then decide, so the order is the
// same each time. List sorts by the same rule.
bool ListingLess(std::string_view a, std::string_view b) {
  const std::string fa = FoldName(a);
  const std::string fb = FoldName(b);
  if (fa != fb) return fa < fb;
  return a < b;
}

FileSystem::FileSystem(Options options) : options_(std::move(options)) {
  std::map<char, fs::path> drives;
  for (auto& [letter, folder] : options_.drives) {
    const char upper =
        letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
    // RootOf looks letters up in upper case. If both "C" and "c" were given, the map visits "C"
    // first and emplace keeps that one.
    drives.emplace(upper, std::move(folder));
  }
  options_.drives = std::move(drives);
  std::set<char> network;
  for (const char letter : options_.network_drives)
    network.insert(letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter);
  options_.network_drives = std::move(network);
}

// With a folder handle the answer is relative to it: entry "gone/x.txt" and name "y.txt" give
// "gone/y.txt". Without one it is the path beside native.
std::string FileSystem::Place::Sibling(const std::string& name) const {
  if (!folder) return (native.parent_path() / name).string();
  return (fs::path(entry).parent_path() / name).string();
}

// Records a folder below which links are refused; GuardedFrom compares later paths with it. The
// disk is not asked, so the folder may be guarded before it exists.
void FileSystem::GuardFolder(std::string_view path) {
  // Every share is guarded from its top already.
  if (path.empty() || (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]))) return;
  // Where the folder lies, folded: a name matches its entry without regard
  // to case, so this is what any resolution of it gives, read from the
  // path alone.
  std::vector<std::string> folded;
  try {
    size_t rest = 0;
    bool read_only = false;
    folded = FoldedComponents(RootOf(path, &rest, &read_only, "GuardFolder"));
    const size_t root_size = folded.size();
    for (const std::string_view component : SplitAtSeparators(path.substr(rest))) {
      if (component.empty() || component == ".") continue;
      if (component == "..") {
        // Climbing above the root, as in "C:\..", raises here, and the catch below turns that into
        // guarding nothing.
        if (folded.size() == root_size) Raise(err::kBadFileName, "GuardFolder");
        folded.pop_back();
        continue;
      }
      CheckComponent(component, false, "GuardFolder");
      folded.push_back(FoldName(component));
    }
  } catch (const Error&) {
    return;  // a path that names no folder guards nothing
  }
  const std::lock_guard lock(guards_->mutex);
  for (const std::string& known : guards_->folders)
    if (known == path) return;
  guards_->folders.emplace_back(path);
  guards_->folded.push_back(std::move(folded));
}

void FileSystem::OnLinkRefused(std::function<void(const std::string&)> log) {
  const std::lock_guard lock(guards_->mutex);
  guards_->log = std::move(log);
  // A newly set log has been told nothing yet, so each folder may be reported to it again.
  guards_->reported.clear();
}

// Gives the index in parts from which links are refused, npos for nowhere. With drive C at /srv/c
// and C:\Data guarded, "C:\data\x.txt" matches three folded components, two of them the root's, so
// the answer is 3 - 2 = 1: Data itself may be a link, x.txt may not.
size_t FileSystem::GuardedFrom(std::string_view path, size_t rest, const fs::path& root,
                               const std::vector<std::string>& parts) const {
  // RootOf leaves rest at 0 for a leading slash, at 2 for a drive and at 5 or more for a share
  // ("\\a\b" is the shortest).
  const bool unc = rest > 2 || (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1]));
  if (unc) return 0;  // every share is guarded from its top
  if (rest == 2) {
    // RootOf has already accepted this character as an ASCII letter, so the lower bound alone
    // tells the case.
    const char upper = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    if (options_.network_drives.count(upper) != 0) return 0;
  }
  std::vector<std::vector<std::string>> folders;
  {
    const std::lock_guard lock(guards_->mutex);
    // Copied, so the lock is not held while the names are folded and compared.
    folders = guards_->folded;
  }
  if (folders.empty()) return std::string::npos;
  std::vector<std::string> have = FoldedComponents(root);
  const size_t root_size = have.size();
  for (const std::string& part : parts) have.push_back(FoldName(part));
  size_t from = std::string::npos;
  for (const std::vector<std::string>& want : folders) {
    if (want.size() > have.size() || !std::equal(want.begin(), want.end(), have.begin())) continue;
    // The outermost guarded folder wins. One that lies above the root is shorter than it and gives
    // 0, as the subtraction would wrap around.
    from = std::min(from, want.size() > root_size ? want.size() - root_size : size_t{0});
  }
  return from;
}

void FileSystem::RefuseLink(std::string_view path, size_t rest,
                            const std::vector<std::string>& parts, size_t link,
                            const char* source) const {
  // The message shows the path as the caller spelled it, not the native one. For "C:\a\b" with
  // link 1, folder is "C:\a" and shown is "C:\a\b".
  std::string folder(path.substr(0, rest));
  for (size_t i = 0; i < link; ++i) folder = JoinName(folder, parts[i]);
  const std::string shown = JoinName(folder, parts[link]);
  std::function<void(const std::string&)> log;
  {
    const std::lock_guard lock(guards_->mutex);
    // Told once for each folder, not for each link. The log is copied here and called without the
    // lock, so it may use this file system itself. With no log set, nothing is marked as told.
    if (guards_->log && guards_->reported.insert(FoldName(folder)).second) log = guards_->log;
  }
  if (log) {
    try {
      log("os::FileSystem." + std::string(source) + ": " + LinkOnPathText(shown));
    } catch (...) {
      // A log that cannot be written leaves the refusal to the caller.
    }
  }
  RaiseLinkOnPath(shown, source);
}

// Finds the native folder a path starts from and sets *rest to where its components begin: for
// "\\SERVER\ToviServer\PC2" that is 19, which leaves "\PC2". *read_only is written for a share
// alone, so callers set it beforehand.
fs::path FileSystem::RootOf(std::string_view path, size_t* rest, bool* read_only,
                            const char* source) const {
  if (path.size() >= 2 && IsSeparator(path[0]) && IsSeparator(path[1])) {
    const auto separator = [&](size_t from) {
      return std::min(path.find_first_of("\\/", from), path.size());
    };
    const size_t host_end = separator(2);
    // In "\\SERVER" no separator follows the host, so both ends are the end of the path and the
    // share is empty, which is refused below.
    const size_t share_end = host_end < path.size() ? separator(host_end + 1) : host_end;
    const std::string_view host = path.substr(2, host_end - 2);
    const std::string_view share =
        share_end > host_end ? path.substr(host_end + 1, share_end - host_end - 1) : "";
    if (host.empty() || share.empty()) Raise(err::kBadFileName, source);
    CheckComponent(host, false, source);
    CheckComponent(share, false, source);
    // Without a table of shares, each one fails as an unreachable host does.
    if (options_.shares == nullptr) Raise(err::kBadFileName, source);
    ShareAccess access = options_.shares->Find(host, share);
    switch (access.status) {
      case ShareAccess::Status::kOpen:
        *rest = share_end;
        *read_only = access.read_only;
        return std::move(access.folder);
      case ShareAccess::Status::kHostUnreachable:
        Raise(err::kBadFileName, source);
      case ShareAccess::Status::kNoSuchShare:
        Raise(err::kPathNotFound, source);
      case ShareAccess::Status::kLogonNeeded:
        Raise(err::kPathFileAccess, source);
    }
    Raise(err::kBadFileName, source);
  }
  const bool letter = path.size() >= 2 && path[1] == ':' &&
                      ((path[0] >= 'A' && path[0] <= 'Z') || (path[0] >= 'a' && path[0] <= 'z'));
  if (letter) {
    // "C:x.txt" would mean a file in the drive's current folder, and no such folder is kept. "C:"
    // alone passes as the root.
    if (path.size() > 2 && !IsSeparator(path[2])) Raise(err::kPathNotFound, source);
    const char upper = path[0] >= 'a' ? static_cast<char>(path[0] - 'a' + 'A') : path[0];
    const auto drive = options_.drives.find(upper);
    if (drive == options_.drives.end()) Raise(err::kDeviceUnavailable, source);
    *rest = 2;
    return drive->second;
  }
  // A native path from the real root; one with two leading separators was taken as a share above.
  // A relative path, or one with a single leading backslash, falls through to the error below.
  if (!path.empty() && path[0] == '/') {
    *rest = 0;
    return "/";
  }
  Raise(err::kPathNotFound, source);
}

// Settles the text first, without the disk, and then walks the components. With pattern set, the
// last part is split off and the folder before it resolved: "C:\in\*.txt" gives C:\in and "*.txt",
// while "C:\in\" gives "*". With guard false the walk goes by path alone and refuses no link.
FileSystem::Resolved FileSystem::ResolveFull(std::string_view path, std::string* pattern,
                                             const char* source, bool guard) const {
  size_t rest = 0;
  bool read_only = false;
  const fs::path root = RootOf(path, &rest, &read_only, source);
  std::vector<std::string_view> raw = SplitAtSeparators(path.substr(rest));
  if (pattern != nullptr) {
    // The first raw part is the empty text before the root's separator.
    *pattern = raw.size() > 1 ? std::string(raw.back()) : std::string();
    if (raw.size() > 1) raw.pop_back();
    if (pattern->empty()) pattern->assign(1, '*');
    CheckComponent(*pattern, true, source);
  }

  std::vector<std::string> parts;
  for (const std::string_view component : raw) {
    if (component.empty() || component == ".") continue;
    if (component == "..") {
      // ".." is undone in the text, so "a\..\b" is "b" whether or not a exists. One that would
      // climb above the root is refused.
      if (parts.empty()) Raise(err::kBadFileName, source);
      parts.pop_back();
      continue;
    }
    CheckComponent(component, false, source);
    parts.emplace_back(component);
  }

  // The depth counts the parts of the root's own path, 3 for "/srv/c" with the slash as one, so
  // that LinkAbove can pass over them.
  Resolved resolved{root, parts.empty() ? std::string() : parts.back(), parts.empty(), read_only,
                    static_cast<size_t>(std::distance(root.begin(), root.end()))};
  const size_t guarded = guard ? GuardedFrom(path, rest, root, parts) : std::string::npos;
  // Once a component is missing nothing below it can exist, so the rest is added as given and the
  // disk is not asked again.
  bool matching = true;
  size_t i = 0;
  for (; i < parts.size() && i < guarded; ++i) {
    std::optional<std::string> entry;
    if (matching) entry = FindEntry(resolved.native, parts[i]);
    matching = entry.has_value();
    resolved.native /= entry ? *entry : parts[i];
  }
  // Inside a guarded root, below the root itself: from its handle on, one
  // folder at a time, a link never followed.
  struct stat parent;
  // Null also when a component above is missing: there is nothing to open then, and the loop at
  // the end names what is left.
  std::shared_ptr<const int> folder =
      matching && i < parts.size() ? RootHandle(resolved.native, &parent) : nullptr;
  if (folder) {
    // The root's status was just taken; a folder below it is looked at anew.
    bool parent_known = true;
    for (; i < parts.size(); ++i) {
      const bool last = i + 1 == parts.size();
      std::string key;
      // The first turn uses the status RootHandle took, later turns ask the folder just reached.
      // If that fails the key stays empty, and the step is neither looked up nor kept. The last
      // component is not cached, as the operations need its present state.
      if (!last && (std::exchange(parent_known, false) || ::fstat(*folder, &parent) == 0)) {
        key = resolved.native.string() + '/' + parts[i];
        const std::lock_guard lock(handles_->mutex);
        const auto hit = handles_->folders.find(key);
        // Adding, removing or renaming an entry moves the folder's times, so a parent with the
        // same identity and times still holds the same entry under this name.
        if (hit != handles_->folders.end() && hit->second.parent_dev == parent.st_dev &&
            hit->second.parent_ino == parent.st_ino &&
            hit->second.parent_mtime_ns == Nanoseconds(parent.st_mtim) &&
            hit->second.parent_ctime_ns == Nanoseconds(parent.st_ctim)) {
          resolved.native /= hit->second.entry;
          folder = hit->second.handle;
          continue;
        }
      }
      struct stat st;
      const std::optional<std::string> entry = FindEntryAt(*folder, parts[i], &st);
      resolved.native /= entry ? *entry : parts[i];
      // Tested on the entry's own status, so a link in the last place, which is not opened here,
      // is refused as well.
      if (entry && S_ISLNK(st.st_mode)) RefuseLink(path, rest, parts, i, source);
      // O_NOFOLLOW makes this fail if the entry was replaced by a link since its status was read.
      const int next =
          entry && !last
              ? ::openat(*folder, entry->c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
              : -1;
      // A parent changed within the file system's clock tick could change
      // again without its times moving: it is not kept.
      const bool keep = next >= 0 && !key.empty() && SettledFor(parent, 100 * 1000 * 1000);
      if (next < 0) {
        if (last) {
          // This status was just read, so FileExists and FolderExists can answer from it without
          // another system call.
          resolved.last_known = true;
          resolved.last_exists = entry.has_value();
          resolved.last_is_folder = entry && S_ISDIR(st.st_mode);
        }
        // The last component, or a folder on the way that is missing or a
        // file: what is left is named from the last folder reached, so the
        // operation fails as it would anywhere.
        fs::path remainder = entry ? *entry : parts[i];
        for (size_t j = i + 1; j < parts.size(); ++j) {
          remainder /= parts[j];
          resolved.native /= parts[j];
        }
        // The last component is not opened and always ends here, so a walk by handles that is not
        // refused leaves the place with its folder set.
        resolved.place.folder = std::move(folder);
        resolved.place.entry = remainder.string();
        break;
      }
      folder = HoldHandle(next);
      if (keep) {
        const std::lock_guard lock(handles_->mutex);
        // A full cache is emptied whole. Handles still in use live on through their shared
        // pointers.
        if (handles_->folders.size() >= 256) handles_->folders.clear();
        handles_->folders[key] = {folder, *entry, parent.st_dev, parent.st_ino,
                                  Nanoseconds(parent.st_mtim), Nanoseconds(parent.st_ctim)};
      }
    }
  } else {
    for (; i < parts.size(); ++i) {
      std::optional<std::string> entry;
      if (matching) entry = FindEntry(resolved.native, parts[i]);
      matching = entry.has_value();
      resolved.native /= entry ? *entry : parts[i];
    }
  }
  resolved.place.native = resolved.native;
  return resolved;
}

// Gives a handle on the guarded root, and in *st the status that the first step of the walk
// compares its cached parent with.
std::shared_ptr<const int> FileSystem::RootHandle(const fs::path& native, struct stat* st) const {
  // The root's own path follows links; it is held open while it still
  // leads to the same folder (a held folder's inode is never reused).
  if (::stat(native.c_str(), st) != 0 || !S_ISDIR(st->st_mode)) return nullptr;
  const std::string key = native.string();
  {
    const std::lock_guard lock(handles_->mutex);
    const auto hit = handles_->roots.find(key);
    if (hit != handles_->roots.end() && hit->second.dev == st->st_dev &&
        hit->second.ino == st->st_ino)
      return hit->second.handle;
  }
  const int fd = ::open(native.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return nullptr;
  // Asked of the handle itself, since the path may have come to lead elsewhere after the stat;
  // what is remembered must describe the folder that is open.
  if (::fstat(fd, st) != 0) {
    ::close(fd);
    return nullptr;
  }
  const std::lock_guard lock(handles_->mutex);
  if (handles_->roots.size() >= 16) handles_->roots.clear();
  // At the process-wide bound the handle still serves this call but is not remembered. Emptying
  // this file system's own roots comes first, as that may bring the count down.
  if (g_held_roots.load() >= kMaxHeldRoots) return HoldHandle(fd);
  std::shared_ptr<const int> handle = HoldRootHandle(fd);
  // Also replaces an entry whose path now leads to another folder.
  handles_->roots[key] = {handle, st->st_dev, st->st_ino};
  return handle;
}

fs::path FileSystem::Resolve(std::string_view path) const {
  return ResolveFull(path, nullptr, "Resolve").native;
}

// The common gate for changes: the path is resolved and a read-only share refused before the
// barrier, so a change that cannot go ahead does not pass it. ResolveForWriting and Locate leave
// the barrier out.
FileSystem::Resolved FileSystem::ForChange(std::string_view path, const char* source,
                                           bool barrier) const {
  Resolved r = ResolveFull(path, nullptr, source);
  if (r.read_only) Raise(err::kPermissionDenied, source);
  if (barrier) Barrier();
  return r;
}

fs::path FileSystem::ResolveForWriting(std::string_view path, const char* source) const {
  return ForChange(path, source, false).native;
}

FileSystem::Place FileSystem::Locate(std::string_view path, bool writing,
                                     const char* source) const {
  return writing ? ForChange(path, source, false).place
                 : ResolveFull(path, nullptr, source).place;
}

// Finds another entry in the folder of one already resolved, without walking the path again. The
// folder text serves to word the message when the entry is a link.
FileSystem::Place FileSystem::LocateIn(const Place& beside, std::string_view folder,
                                       std::string_view name, const char* source,
                                       bool* exists) const {
  // One component only: a separator or ".." would lead out of the folder.
  if (name.empty() || name == "." || name == ".." ||
      name.find_first_of("\\/") != std::string_view::npos)
    Raise(err::kBadFileName, source);
  CheckComponent(name, false, source);
  const std::string given(name);
  const fs::path dir = beside.native.parent_path();
  Place place;
  std::optional<std::string> entry;
  if (beside.guarded()) {
    // A folder missing on the way: beside stands in the last one reached.
    struct stat st;
    // If the entry is "gone/x.txt", the handle stands above the missing folder, and a lookup there
    // could find a namesake in the wrong place. The entry then counts as missing.
    if (!fs::path(beside.entry).has_parent_path()) entry = FindEntryAt(beside.dir(), given, &st);
    if (entry && S_ISLNK(st.st_mode)) RefuseLink(folder, folder.size(), {given}, 0, source);
    place.folder = beside.folder;
    place.entry = beside.Sibling(entry ? *entry : given);
  } else {
    entry = FindEntry(dir, given);
  }
  place.native = dir / (entry ? *entry : given);
  if (exists) *exists = entry.has_value();
  return place;
}

void FileSystem::MkDir(std::string_view path) {
  const Resolved r = ForChange(path, "MkDir");
  if (r.is_root) Raise(err::kPathFileAccess, "MkDir");
  if (::mkdirat(r.place.dir(), r.place.name(), 0777) == 0) return;
  const int errnum = errno;
  // An existing entry of either kind, file or folder, gives this error.
  if (errnum == EEXIST) Raise(err::kPathFileAccess, "MkDir");
  // The new folder cannot itself be the missing thing, so ENOENT is reported as a missing path.
  RaiseFileError(errnum, "MkDir", true);
}

void FileSystem::RmDir(std::string_view path) {
  const Resolved r = ForChange(path, "RmDir");
  // The root of a drive or share is not removed, even when it is empty.
  if (r.is_root) Raise(err::kPathFileAccess, "RmDir");
  // rmdir never follows a link: a link gives ENOTDIR.
  if (::unlinkat(r.place.dir(), r.place.name(), AT_REMOVEDIR) != 0)
    RaiseFileError(errno, "RmDir", true);
}

void FileSystem::Kill(std::string_view path) {
  FileFaults::Check(FileOp::kDelete, path, "Kill");
  KillResolved(ForChange(path, "Kill"));
}

bool FileSystem::KillIfExists(std::string_view path) {
  // A path that cannot be resolved still raises, under Dir's name.
  const Resolved r = ResolveFull(path, nullptr, "Dir");
  // Missing, or a folder: the answer comes before the read-only check and the barrier, so asking
  // for a file that is not there neither raises on a read-only share nor passes the barrier.
  if (!IsFileEntry(r)) return false;
  FileFaults::Check(FileOp::kDelete, path, "Kill");
  if (r.read_only) Raise(err::kPermissionDenied, "Kill");
  Barrier();
  KillResolved(r);
  return true;
}

void FileSystem::KillResolved(const Resolved& r) {
  const Place& p = r.place;
  struct stat st;
  // The status of the entry itself, so a link is what gets deleted and not the file it leads to.
  if (::fstatat(p.dir(), p.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    RaiseEntryError(errno, r.native, r.is_root, "Kill");
  // A folder is reported as no file found, not as a refusal.
  if (S_ISDIR(st.st_mode)) Raise(err::kFileNotFound, "Kill");
  // unlink asks for write permission on the folder, not on the file, so it would delete a
  // read-only file; the attribute has to be checked here.
  if (IsReadOnly(st)) Raise(err::kPathFileAccess, "Kill");
  if (::unlinkat(p.dir(), p.name(), 0) != 0) RaiseEntryError(errno, r.native, false, "Kill");
}

// Tries in turn a change of case within one folder, a rename that replaces nothing and, for a file
// going to another disk, a copy followed by a delete.
void FileSystem::Name(std::string_view from, std::string_view to) {
  FileFaults::Check(FileOp::kRename, from, "Name");
  const Resolved source = ForChange(from, "Name");
  const Resolved target = ForChange(to, "Name");
  const Place& s = source.place;
  const Place& t = target.place;
  struct stat st;
  // Comes before the look at the target, so a missing source is reported even when the target
  // exists.
  if (::fstatat(s.dir(), s.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    RaiseEntryError(errno, source.native, source.is_root, "Name");
  if (source.is_root) Raise(err::kPathFileAccess, "Name");

  struct stat existing;
  if (::fstatat(t.dir(), t.name(), &existing, AT_SYMLINK_NOFOLLOW) == 0) {
    // Only the same entry under another case may be renamed onto itself.
    const bool same_entry =
        existing.st_dev == st.st_dev && existing.st_ino == st.st_ino &&
        target.native.parent_path() == source.native.parent_path() &&
        FoldName(target.given_name) == FoldName(source.native.filename().string());
    if (!same_entry) Raise(err::kFileExists, "Name");
    // Resolving matched the target to the entry's present spelling, so the new one comes from the
    // name as given: renaming "A.txt" to "a.txt" resolves to A.txt, with given_name "a.txt".
    const fs::path renamed = target.native.parent_path() / target.given_name;
    if (renamed == source.native) return;
    const std::string renamed_name = t.Sibling(target.given_name);
    if (::renameat(s.dir(), s.name(), t.dir(), renamed_name.c_str()) != 0)
      RaiseFileError(errno, "Name");
    return;
  }

  if (::renameat2(s.dir(), s.name(), t.dir(), t.name(), RENAME_NOREPLACE) == 0) return;
  int errnum = errno;
  if (errnum == EINVAL) {  // no RENAME_NOREPLACE on this file system
    // The plain rename would replace an existing target; the status call above has found none.
    if (::renameat(s.dir(), s.name(), t.dir(), t.name()) == 0) return;
    errnum = errno;
  }
  if (errnum == EEXIST) Raise(err::kFileExists, "Name");
  if (errnum == EXDEV) {
    // CopyWhole copies a single file, so a folder cannot move this way.
    if (S_ISDIR(st.st_mode)) Raise(err::kRenameAcrossDisks, "Name");
    CopyWhole(s, t, false, "Name");
    // The source goes only after the copy stands under its final name. If it cannot be removed the
    // copy is taken away again, so the file does not end up in both places.
    if (::unlinkat(s.dir(), s.name(), 0) != 0) {
      errnum = errno;
      ::unlinkat(t.dir(), t.name(), 0);
      RaiseFileError(errnum, "Name");
    }
    return;
  }
  // The source was there, so a missing part is the target's folder.
  RaiseFileError(errnum, "Name", errnum == ENOENT);
}

void FileSystem::FileCopy(std::string_view source, std::string_view destination) {
  // The source may lie in a read-only share; the destination alone is checked as a change.
  const Resolved from = ResolveFull(source, nullptr, "FileCopy");
  const Resolved to = ForChange(destination, "FileCopy");
  struct stat st;
  // CopyWhole renames over the target, and a rename does not ask about the target's own mode, so a
  // read-only file has to be refused here.
  if (::fstatat(to.place.dir(), to.place.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      (S_ISDIR(st.st_mode) || IsReadOnly(st)))
    Raise(err::kPathFileAccess, "FileCopy");
  CopyWhole(from.place, to.place, true, "FileCopy");
}

namespace {
// The status an operation reports: through a link only outside the guarded
// roots (inside, one was refused already).
int StatusOf(const FileSystem::Place& p, struct stat* st) {
  return ::fstatat(p.dir(), p.name(), st, p.guarded() ? AT_SYMLINK_NOFOLLOW : 0);
}
}  // namespace

int64_t FileSystem::FileLen(std::string_view path) const {
  const Resolved r = ResolveFull(path, nullptr, "FileLen");
  struct stat st;
  if (StatusOf(r.place, &st) != 0) RaiseEntryError(errno, r.native, r.is_root, "FileLen");
  // A folder's st_size is a matter of the file system's own bookkeeping, so 0 is given instead.
  return S_ISDIR(st.st_mode) ? 0 : static_cast<int64_t>(st.st_size);
}

Date FileSystem::FileDateTime(std::string_view path) const {
  const Resolved r = ResolveFull(path, nullptr, "FileDateTime");
  struct stat st;
  if (StatusOf(r.place, &st) != 0) RaiseEntryError(errno, r.native, r.is_root, "FileDateTime");
  return LocalFileTime(st.st_mtim.tv_sec, options_.zone);
}

int32_t FileSystem::GetAttr(std::string_view path) const {
  const Resolved r = ResolveFull(path, nullptr, "GetAttr");
  struct stat st;
  // Unlike FileLen and FileDateTime, this does not follow a link outside the guarded folders
  // either: the link itself is described, as neither folder nor read-only.
  if (::fstatat(r.place.dir(), r.place.name(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    RaiseEntryError(errno, r.native, r.is_root, "GetAttr");
  int32_t attributes = vbNormal;
  if (S_ISDIR(st.st_mode)) attributes |= vbDirectory;
  if (IsReadOnly(st)) attributes |= vbReadOnly;
  // A leading dot stands for the hidden attribute. The root is left out, since the name of its
  // native folder is not part of the caller's path.
  if (!r.is_root && r.native.filename().string().starts_with('.')) attributes |= vbHidden;
  return attributes;
}

// Hands each matching name to take in the order the folder gives them and stops once take returns
// false. Callers that need an order sort for themselves.
void FileSystem::Scan(std::string_view pattern, int32_t attributes,
                      const std::function<bool(std::string_view)>& take) const {
  std::string match;
  const Resolved folder = ResolveFull(pattern, &match, "Dir");
  const Place& p = folder.place;
  DirHandle d;
  if (p.guarded()) {
    // The place's handle is O_PATH and cannot be listed, so the folder is opened anew from it for
    // reading.
    const int fd = ::openat(p.dir(), p.name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd >= 0) {
      d.reset(::fdopendir(fd));
      if (!d) ::close(fd);
    }
  } else {
    d.reset(::opendir(folder.native.c_str()));
  }
  if (!d) {
    const int errnum = errno;
    // A missing folder, or a file in its place, has nothing to list, so the result is empty and no
    // error is raised.
    if (errnum == ENOENT || errnum == ENOTDIR) return;
    RaiseFileError(errnum, "Dir");
  }
  while (const dirent* e = ::readdir(d.get())) {
    const std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    if (name.starts_with('.') && !(attributes & vbHidden)) continue;
    if (!MatchesPattern(match, name)) continue;
    // The listing's own entry type answers for most file systems; a link
    // counts as a file either way.
    bool folder = e->d_type == DT_DIR;
    // Some file systems leave the type unset, and then the status is asked. An entry gone in the
    // meantime is passed over.
    if (e->d_type == DT_UNKNOWN) {
      struct stat st;
      if (::fstatat(::dirfd(d.get()), e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
      folder = S_ISDIR(st.st_mode);
    }
    // The attributes add kinds and take none away: with vbDirectory both files and folders come.
    if (folder && !(attributes & vbDirectory)) continue;
    if (!take(name)) return;
  }
}

bool FileSystem::AnyMatch(std::string_view pattern, int32_t attributes) const {
  bool any = false;
  Scan(pattern, attributes, [&](std::string_view) {
    any = true;
    // Ends the scan at the first hit, so a large folder need not be read through.
    return false;
  });
  return any;
}

std::vector<std::string> FileSystem::List(std::string_view pattern, int32_t attributes) const {
  // Each name is folded once here rather than in every comparison of the sort.
  std::vector<std::pair<std::string, std::string>> found;  // folded, exact
  Scan(pattern, attributes, [&](std::string_view name) {
    found.emplace_back(FoldName(name), name);
    return true;
  });
  std::sort(found.begin(), found.end());
  std::vector<std::string> names;
  names.reserve(found.size());
  for (auto& entry : found) names.push_back(std::move(entry.second));
  return names;
}

// Gives the first name in List's order, not the first one the folder happens to hold, so the whole
// listing is read; no match gives an empty string.
std::string FileSystem::Dir(std::string_view pattern, int32_t attributes) const {
  std::vector<std::string> names = List(pattern, attributes);
  return names.empty() ? std::string() : std::move(names.front());
}

bool FileSystem::FileExists(std::string_view path) const {
  return IsFileEntry(ResolveFull(path, nullptr, "Dir"));
}

// Whatever is not a folder counts as a file, a link that leads nowhere included. After a walk by
// handles the answer is already known, otherwise it takes one status call.
bool FileSystem::IsFileEntry(const Resolved& r) {
  if (r.last_known) return r.last_exists && !r.last_is_folder;
  const Place& p = r.place;
  struct stat st;
  return ::fstatat(p.dir(), p.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
}

bool FileSystem::FolderExists(std::string_view path) const {
  const Resolved r = ResolveFull(path, nullptr, "Dir");
  if (r.last_known) return r.last_exists && r.last_is_folder;
  const Place& p = r.place;
  struct stat st;
  // Links are not followed, so outside the guarded folders a link to a folder does not count as
  // one.
  return ::fstatat(p.dir(), p.name(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
}

bool FileSystem::IsLink(std::string_view path) const {
  struct stat st;
  // Resolved with the guard off, as the guarded walk would raise on the very link asked about.
  return ::lstat(ResolveFull(path, nullptr, "Dir", false).native.c_str(), &st) == 0 &&
         S_ISLNK(st.st_mode);
}

// Looks for a link among the folders between the root and the last component, both left out. With
// root "/srv/c" and path "/srv/c/a/b", depths 0 to 2 are the root's own, "a" at depth 3 is tested,
// and "b" is not reached.
bool FileSystem::LinkAbove(std::string_view path) const {
  const Resolved r = ResolveFull(path, nullptr, "Dir", false);
  fs::path prefix;
  size_t depth = 0;
  const size_t components = static_cast<size_t>(std::distance(r.native.begin(), r.native.end()));
  for (auto it = r.native.begin(); it != r.native.end() && depth + 1 < components; ++it, ++depth) {
    prefix /= *it;
    if (depth < r.root_depth) continue;
    struct stat st;
    if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) return true;
  }
  return false;
}

}  // namespace tov::os
