/*
 * Keeps one process-wide count of syncs, fed from two sides: wrappers around fsync and fdatasync,
 * and a SQLite VFS put in front of the default one at load time. Open lets the real VFS open its
 * file behind a small header and hands SQLite a table of forwarding functions. Later calls on that
 * file step past the header to the real methods, and Sync adds to the count on the way. Install
 * must run before a database opens, since a connection keeps the VFS it was opened with.
 */
#include "platform/os/Syncs.h"

#include <sqlite3.h>
#include <unistd.h>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>

namespace tov::os {
namespace {

// Relaxed order is enough throughout: the number is a tally, and no other memory is published
// through it.
std::atomic<int64_t> g_syncs{0};

// The layer: each open file is SQLite's own, behind a header that names
// the methods it had; only xSync is ours.
sqlite3_vfs g_counting;
// The default VFS as it was before Install; Open and Delete forward to it.
sqlite3_vfs* g_real = nullptr;

// SQLite allocates this block and sees just base, so base must stay the first member for the casts
// in Of and inner to hold.
struct CountedFile {
  sqlite3_file base;               // methods: the counting copy
  const sqlite3_io_methods* real;  // the file's own methods
  // SQLite's file follows, aligned as it needs.
  sqlite3_file* inner() {
    return reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(this) + kHeader);
  }
  // Rounds the two pointers up to a multiple of 16. With 8-byte pointers: 8 + 8 + 15 = 31, masked
  // down to 16, so the real file starts at byte 16.
  static constexpr size_t kHeader = (sizeof(sqlite3_file) + sizeof(void*) + 15) & ~size_t{15};
};

CountedFile* Of(sqlite3_file* f) { return reinterpret_cast<CountedFile*>(f); }

int Close(sqlite3_file* f) { return Of(f)->real->xClose(Of(f)->inner()); }
int Read(sqlite3_file* f, void* p, int n, sqlite3_int64 o) {
  return Of(f)->real->xRead(Of(f)->inner(), p, n, o);
}
int Write(sqlite3_file* f, const void* p, int n, sqlite3_int64 o) {
  return Of(f)->real->xWrite(Of(f)->inner(), p, n, o);
}
int Truncate(sqlite3_file* f, sqlite3_int64 size) {
  return Of(f)->real->xTruncate(Of(f)->inner(), size);
}
// The count rises before the real call, so a sync that fails is counted too.
int Sync(sqlite3_file* f, int flags) {
  g_syncs.fetch_add(1, std::memory_order_relaxed);
  return Of(f)->real->xSync(Of(f)->inner(), flags);
}
int FileSize(sqlite3_file* f, sqlite3_int64* size) {
  return Of(f)->real->xFileSize(Of(f)->inner(), size);
}
int Lock(sqlite3_file* f, int level) { return Of(f)->real->xLock(Of(f)->inner(), level); }
int Unlock(sqlite3_file* f, int level) { return Of(f)->real->xUnlock(Of(f)->inner(), level); }
int CheckReservedLock(sqlite3_file* f, int* out) {
  return Of(f)->real->xCheckReservedLock(Of(f)->inner(), out);
}
int FileControl(sqlite3_file* f, int op, void* arg) {
  return Of(f)->real->xFileControl(Of(f)->inner(), op, arg);
}
int SectorSize(sqlite3_file* f) { return Of(f)->real->xSectorSize(Of(f)->inner()); }
int DeviceCharacteristics(sqlite3_file* f) {
  return Of(f)->real->xDeviceCharacteristics(Of(f)->inner());
}
int ShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** p) {
  return Of(f)->real->xShmMap(Of(f)->inner(), region, size, extend, p);
}
int ShmLock(sqlite3_file* f, int offset, int n, int flags) {
  return Of(f)->real->xShmLock(Of(f)->inner(), offset, n, flags);
}
void ShmBarrier(sqlite3_file* f) { Of(f)->real->xShmBarrier(Of(f)->inner()); }
int ShmUnmap(sqlite3_file* f, int drop) { return Of(f)->real->xShmUnmap(Of(f)->inner(), drop); }
int Fetch(sqlite3_file* f, sqlite3_int64 o, int n, void** p) {
  return Of(f)->real->xFetch(Of(f)->inner(), o, n, p);
}
int Unfetch(sqlite3_file* f, sqlite3_int64 o, void* p) {
  return Of(f)->real->xUnfetch(Of(f)->inner(), o, p);
}

// One counting copy per set of real methods, with the same version.
const sqlite3_io_methods* CountingFor(const sqlite3_io_methods* real) {
  // Files may be opened from several threads at once, so lookup and filling happen under one lock.
  static std::mutex mutex;
  // The tables are held by pointer, so their addresses stay put while the map grows; open files
  // keep pointing at them.
  static std::map<const sqlite3_io_methods*, std::unique_ptr<sqlite3_io_methods>> copies;
  const std::lock_guard lock(mutex);
  std::unique_ptr<sqlite3_io_methods>& copy = copies[real];
  if (!copy) {
    copy = std::make_unique<sqlite3_io_methods>();
    *copy = {real->iVersion, Close,       Read,        Write,    Truncate, Sync,
             FileSize,       Lock,        Unlock,      CheckReservedLock, FileControl,
             SectorSize,     DeviceCharacteristics,    nullptr,  nullptr,  nullptr,
             nullptr,        nullptr,     nullptr};
    // SQLite reads a null xShmMap as no shared-memory support, so a forwarder is set only where
    // the real method exists; otherwise a call would go through a null pointer.
    if (real->iVersion >= 2) {
      copy->xShmMap = real->xShmMap ? ShmMap : nullptr;
      copy->xShmLock = real->xShmLock ? ShmLock : nullptr;
      copy->xShmBarrier = real->xShmBarrier ? ShmBarrier : nullptr;
      copy->xShmUnmap = real->xShmUnmap ? ShmUnmap : nullptr;
    }
    if (real->iVersion >= 3) {
      copy->xFetch = real->xFetch ? Fetch : nullptr;
      copy->xUnfetch = real->xUnfetch ? Unfetch : nullptr;
    }
  }
  return copy.get();
}

// SQLite calls xClose whenever pMethods is set, even after a failed open. The outer pointer
// therefore starts null and is set exactly when the real file has methods.
int Open(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* out_flags) {
  CountedFile* file = Of(f);
  file->base.pMethods = nullptr;
  const int rc = g_real->xOpen(g_real, name, file->inner(), flags, out_flags);
  // A file SQLite could not open has no methods to close it with.
  if (file->inner()->pMethods) {
    file->real = file->inner()->pMethods;
    file->base.pMethods = CountingFor(file->real);
  }
  return rc;
}

// A journal deleted with its folder synced after.
int Delete(sqlite3_vfs*, const char* name, int sync_dir) {
  if (sync_dir) g_syncs.fetch_add(1, std::memory_order_relaxed);
  return g_real->xDelete(g_real, name, sync_dir);
}

int Install() {
  if (sqlite3_initialize() != SQLITE_OK) return 0;
  // Must come before the registration below, or the lookup would find the counting layer itself
  // and Open would call itself.
  g_real = sqlite3_vfs_find(nullptr);
  if (!g_real) return 0;
  g_counting = *g_real;
  g_counting.zName = "tov-counting";
  // SQLite allocates szOsFile bytes per file, so the header is added to what the real VFS asks
  // for.
  g_counting.szOsFile = static_cast<int>(CountedFile::kHeader) + g_real->szOsFile;
  g_counting.xOpen = Open;
  g_counting.xDelete = Delete;
  // The 1 makes this the default VFS, so databases opened without naming one pass through it.
  return sqlite3_vfs_register(&g_counting, 1) == SQLITE_OK;
}

// Before the first database opens.
[[maybe_unused]] const int g_installed = Install();

}  // namespace

int SyncFile(int fd) {
  g_syncs.fetch_add(1, std::memory_order_relaxed);
  return ::fsync(fd);
}

int SyncFileData(int fd) {
  g_syncs.fetch_add(1, std::memory_order_relaxed);
  return ::fdatasync(fd);
}

int64_t SyncsToDisk() { return g_syncs.load(std::memory_order_relaxed); }

}  // namespace tov::os
