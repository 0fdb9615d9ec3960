// A fault switch for the file operations of a machine's files: a test arms
// it to have one operation of a kind (the nth under a folder) fail with an
// errno, and counts the operations of each kind, as the I/O-error tests of
// a database engine do. Unarmed it costs one relaxed load per operation.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tov::os {

enum class FileOp { kCreate, kWrite, kSync, kRename, kDelete };
inline constexpr int kFileOpKinds = 5;
const char* FileOpName(FileOp op);

struct FileFault {
  FileOp op = FileOp::kCreate;
  int errnum = 0;     // EACCES, ENOSPC, EIO, ...
  std::string where;  // a part of the path ("\" and "/" alike, any case); "" any path
  int64_t skip = 0;   // matching operations let through first
  int64_t times = 1;  // how many fail then; -1 until Clear
};

class FileFaults {
 public:
  // One fault at a time; arming counts afresh.
  static void Arm(FileFault fault);
  // Counts the operations under `where` without failing any.
  static void Count(std::string where);
  static void Clear();
  // Operations of that kind seen under the armed or counted path since.
  static int64_t Seen(FileOp op);
  static int64_t Failed();

  // Whether a fault is armed or operations are counted.
  static bool Armed();
  // The hooks: 0, or the errno the operation fails with.
  static int Hit(FileOp op, std::string_view path);
  // The same for an entry of a folder held open (`dir`, or AT_FDCWD for a
  // path): matched against the folder's path and the name.
  static int HitAt(FileOp op, int dir, std::string_view name);
  // The same, raising the VB file error of the errno with that source.
  static void Check(FileOp op, std::string_view path, const char* source);
};

}  // namespace tov::os
