#include "platform/os/PartFile.h"

#include <fcntl.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <random>

namespace tov::os {
namespace {

uint64_t RandomBits() {
  uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, GRND_NONBLOCK) == static_cast<ssize_t>(sizeof bits))
    return bits;
  static thread_local std::mt19937_64 fallback{std::random_device{}()};
  return fallback();
}

}  // namespace

int CreatePartFile(const std::filesystem::path& target, std::filesystem::path* part, mode_t mode) {
  std::string prefix(1, '.');
  prefix += target.filename().string();
  prefix += '.';
  for (int attempt = 0; attempt < 64; ++attempt) {
    char tag[17];
    std::snprintf(tag, sizeof tag, "%016llx", static_cast<unsigned long long>(RandomBits()));
    const std::filesystem::path candidate = target.parent_path() / (prefix + tag + ".part");
    const int fd =
        ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      *part = candidate;
      return fd;
    }
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

}  // namespace tov::os
