// Syncs to disk, counted for the whole process: the files' own (SyncFile)
// and every store's and database's commits (SQLite's syncs, counted by a
// thin layer over its file system, installed at load time).
#pragma once

#include <cstdint>

namespace tov::os {

// fsync, counted.
int SyncFile(int fd);
// The syncs to disk this process has made so far.
int64_t SyncsToDisk();

}  // namespace tov::os
