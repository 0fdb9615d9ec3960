/*
 * Keeps one process-wide fault and decides for each file operation whether it fails. Arm or Count
 * set the path filter and reset the counts, the hooks Hit, HitAt and Check then count matching
 * operations, and Clear switches it off. The atomic flag is a cheap early exit; everything else is
 * read and written under the mutex of the shared state.
 */
#include "platform/os/FileFaults.h"

#include <fcntl.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <string>

#include "platform/os/FileErrors.h"

namespace tov::os {
namespace {

struct State {
  std::mutex lock;
  bool failing = false;
  FileFault fault;
  std::string where;  // folded
  std::array<int64_t, kFileOpKinds> seen{};
  int64_t failed = 0;
};

std::atomic<bool> g_armed{false};

State& Shared() {
  static State state;
  return state;
}

std::string FoldPath(std::string_view path) {
  std::string out(path);
  for (char& c : out) {
    if (c == '\\') c = '/';
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

const char* FileOpName(FileOp op) {
  switch (op) {
    case FileOp::kCreate:
      return "create";
    case FileOp::kWrite:
      return "write";
    case FileOp::kSync:
      return "sync";
    case FileOp::kRename:
      return "rename";
    case FileOp::kDelete:
      return "delete";
  }
  return "?";
}

void FileFaults::Arm(FileFault fault) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  // Folded before the move below, which may leave fault.where empty.
  s.where = FoldPath(fault.where);
  s.fault = std::move(fault);
  s.failing = true;
  s.seen = {};
  s.failed = 0;
  g_armed.store(true, std::memory_order_relaxed);
}

void FileFaults::Count(std::string where) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  s.where = FoldPath(where);
  s.failing = false;
  s.seen = {};
  s.failed = 0;
  g_armed.store(true, std::memory_order_relaxed);
}

void FileFaults::Clear() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  g_armed.store(false, std::memory_order_relaxed);
  // The counts stay readable after this; the next Arm or Count resets them.
  s.failing = false;
  s.where.clear();
}

int64_t FileFaults::Seen(FileOp op) {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.seen[static_cast<size_t>(op)];
}

int64_t FileFaults::Failed() {
  State& s = Shared();
  std::lock_guard guard(s.lock);
  return s.failed;
}

bool FileFaults::Armed() { return g_armed.load(std::memory_order_relaxed); }

int FileFaults::HitAt(FileOp op, int dir, std::string_view name) {
  if (!Armed()) return 0;
  if (dir == AT_FDCWD) return Hit(op, name);
  std::error_code ec;
  // On Linux this link names the folder behind the descriptor, which gives a full path to match;
  // if it can't be read, the bare name is matched instead.
  const std::filesystem::path folder =
      std::filesystem::read_symlink("/proc/self/fd/" + std::to_string(dir), ec);
  if (ec) return Hit(op, name);
  return Hit(op, (folder / std::filesystem::path(name)).native());
}

int FileFaults::Hit(FileOp op, std::string_view path) {
  if (!g_armed.load(std::memory_order_relaxed)) return 0;
  State& s = Shared();
  std::lock_guard guard(s.lock);
  if (!s.where.empty() && FoldPath(path).find(s.where) == std::string::npos) return 0;
  // n is the number of matching operations before this one. With skip 1 and times 1, n = 0 passes,
  // n = 1 fails and n = 2 passes again; a negative times skips the upper bound.
  const int64_t n = s.seen[static_cast<size_t>(op)]++;
  if (!s.failing || op != s.fault.op || n < s.fault.skip) return 0;
  if (s.fault.times >= 0 && n >= s.fault.skip + s.fault.times) return 0;
  ++s.failed;
  return s.fault.errnum;
}

void FileFaults::Check(FileOp op, std::string_view path, const char* source) {
  if (const int e = Hit(op, path)) RaiseFileError(e, source);
}

}  // namespace tov::os
