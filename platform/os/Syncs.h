// Syncs to disk, counted for the whole process: the files' own (SyncFile)
// and every store's and database's commits (SQLite's syncs, counted by a
// thin layer over its file system, installed at load time).
#pragma once

#include <cstdint>

namespace tov::os {

// fsync, counted.
int SyncFile(int fd);
// fdatasync, counted: a new file's bytes and what finds them, for a file
// whose own times need not survive a crash.
int SyncFileData(int fd);
// The syncs to disk this process has made so far.
int64_t SyncsToDisk();

}  // namespace tov::os
