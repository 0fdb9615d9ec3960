/*
 * Replaces a file in one step: the bytes go into a hidden part file in the target's folder, which
 * is synced, closed and then renamed over the target. Until the rename the target keeps its old
 * content, and a failed step removes the part file. Before the create, write, sync and rename
 * steps FileFaults is asked, and a nonzero answer is treated as that step's errno.
 */
#include "platform/os/PartFile.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

#include "platform/os/FileFaults.h"
#include "platform/os/Syncs.h"

namespace tov::os {
namespace {

// GRND_NONBLOCK makes getrandom fail instead of waiting when the system has no randomness ready
// yet; the generator then takes over, one per thread, so it needs no lock.
uint64_t RandomBits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
    return bits;
  static thread_local std::mt19937_64 fallback{std::random_device{}()};
  return fallback();
}

}  // namespace

int CreatePartFile(const std::filesystem::path& target, std::filesystem::path* part, mode_t mode) {
  return CreatePartFileAt(AT_FDCWD, target, part, mode);
}

int CreatePartFileAt(int dir, const std::filesystem::path& target, std::filesystem::path* part,
                     mode_t mode) {
  if (const int e = FileFaults::HitAt(FileOp::kCreate, dir, target.native())) return errno = e, -1;
  std::string prefix(1, '.');
  prefix += target.filename().string();
  prefix += '.';
  for (int attempt = 0; attempt < 64; ++attempt) {
    // Sixteen hex digits and the closing null.
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(RandomBits()));
    // Staying in the target's folder matters, because a rename cannot cross file systems.
    const std::filesystem::path candidate = target.parent_path() / (prefix + tag + ".part");
    const int fd = ::openat(dir, candidate.c_str(),
                            O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      *part = candidate;
      return fd;
    }
    // Only a name already taken is worth another try with a new tag; other errors would come back
    // the same way.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

int WriteWholeFile(const std::filesystem::path& target, std::string_view bytes, mode_t mode) {
  return WriteWholeFileAt(AT_FDCWD, target, bytes, mode);
}

int WritePartFileAt(int dir, const std::filesystem::path& target, std::string_view bytes,
                    mode_t mode, std::filesystem::path* part) {
  const int fd = CreatePartFileAt(dir, target, part, mode);
  if (fd < 0) return -1;
  // The errno arrives as an argument because close and unlinkat may overwrite it before it is set
  // again.
  const auto fail = [&](int errnum) {
    ::close(fd);
    ::unlinkat(dir, part->c_str(), 0);
    errno = errnum;
    return -1;
  };
  if (const int e = FileFaults::HitAt(FileOp::kWrite, dir, target.native())) return fail(e);
  // A write may take fewer bytes than asked, so the next one goes on from done. Empty bytes skip
  // the loop and leave an empty file.
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(errno);
    done += static_cast<size_t>(n);
  }
  return fd;
}

int WriteWholeFileAt(int dir, const std::filesystem::path& target, std::string_view bytes,
                     mode_t mode) {
  std::filesystem::path part;
  const int fd = WritePartFileAt(dir, target, bytes, mode, &part);
  if (fd < 0) return errno;
  const auto fail = [&](int errnum) {
    ::unlinkat(dir, part.c_str(), 0);
    return errnum;
  };
  if (const int e = FileFaults::HitAt(FileOp::kSync, dir, target.native()))
    return ::close(fd), fail(e);
  // Syncing comes before the rename, so that the target's name does not come to stand for bytes
  // that have not reached the disk.
  if (SyncFile(fd) != 0) {
    const int errnum = errno;
    ::close(fd);
    return fail(errnum);
  }
  // Some file systems report a failed write only at close, so this too is checked before the
  // target is touched.
  if (::close(fd) != 0) return fail(errno);
  if (const int e = FileFaults::HitAt(FileOp::kRename, dir, target.native())) return fail(e);
  if (::renameat(dir, part.c_str(), dir, target.c_str()) != 0) return fail(errno);
  return 0;
}

int ReadWholeFileAt(int dir, const char* name, bool nofollow, std::string* bytes) {
  const int fd = ::openat(dir, name, O_RDONLY | O_CLOEXEC | (nofollow ? O_NOFOLLOW : 0));
  if (fd < 0) return errno;
  struct stat st;
  if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
    const int errnum = S_ISDIR(st.st_mode) ? EISDIR : errno;
    ::close(fd);
    return errnum;
  }
  // Cleared only once the file is open, so a failed open leaves the caller's bytes as they were; a
  // read that fails later leaves the part read so far.
  bytes->clear();
  char buffer[1 << 16];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      const int errnum = errno;
      ::close(fd);
      return errnum;
    }
    if (got == 0) break;
    bytes->append(buffer, static_cast<size_t>(got));
  }
  ::close(fd);
  return 0;
}

}  // namespace tov::os
