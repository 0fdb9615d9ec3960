/*
 * Publishes a set of files in steps, so that none gets its final name before all of its group are
 * synced. Write and Take collect part files with their open descriptors; PublishTogether then
 * starts the writeback, passes the barrier, syncs and closes each file, calls the hook and
 * renames. A step that fails discards its group's files, and the error is kept for the caller.
 * Open groups are listed per thread.
 */
#include "platform/os/FileGroup.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <utility>

#include "platform/os/FileErrors.h"
#include "platform/os/FileFaults.h"
#include "platform/os/PartFile.h"
#include "platform/os/Syncs.h"

namespace tov::os {
namespace {

thread_local std::vector<FileGroup*> g_open_groups;

std::mutex g_synced_mutex;
std::function<void(const FileSystem&)> g_synced_hook;

}  // namespace

FileGroup::FileGroup(const FileSystem& files) : files_(&files) { g_open_groups.push_back(this); }

FileGroup::~FileGroup() {
  Discard(0);
  std::erase(g_open_groups, this);
}

FileGroup* FileGroup::Open(const FileSystem& files) {
  // Searched from the back, so the innermost of nested groups on the same files wins.
  for (auto at = g_open_groups.rbegin(); at != g_open_groups.rend(); ++at)
    if ((*at)->files_ == &files) return *at;
  return nullptr;
}

int FileGroup::Write(const FileSystem::Place& place, std::string_view bytes, mode_t mode) {
  std::filesystem::path part;
  const int fd = WritePartFileAt(place.dir(), place.name(), bytes, mode, &part);
  if (fd < 0) return errno;
  Take(place, fd, std::move(part));
  return 0;
}

void FileGroup::Take(const FileSystem::Place& place, int fd, std::filesystem::path part) {
  members_.push_back({place, fd, std::move(part)});
}

void FileGroup::StartWriteback() {
  // Length 0 means to the end of the file. This only starts the writing; SyncAll is what waits.
  for (const Member& m : members_) ::sync_file_range(m.fd, 0, 0, SYNC_FILE_RANGE_WRITE);
}

void FileGroup::SyncAll() {
  // Each file its own sync: one sync of the whole file system waits also
  // for every other writer's data on it.
  for (Member& m : members_) {
    int errnum = FileFaults::HitAt(FileOp::kSync, m.place.dir(), m.place.name());
    if (errnum == 0 && SyncFileData(m.fd) != 0) errnum = errno;
    // The descriptor is set to -1 before the result is known, so Discard never closes it a second
    // time.
    if (errnum == 0 && ::close(std::exchange(m.fd, -1)) != 0) errnum = errno;
    if (errnum != 0) {
      Discard(0);
      RaiseFileError(errnum, "Close");
    }
  }
}

void FileGroup::RenameAll() {
  for (size_t i = 0; i < members_.size(); ++i) {
    const Member& m = members_[i];
    int errnum = FileFaults::HitAt(FileOp::kRename, m.place.dir(), m.place.name());
    if (errnum == 0 &&
        ::renameat(m.place.dir(), m.part.c_str(), m.place.dir(), m.place.name()) != 0)
      errnum = errno;
    if (errnum != 0) {
      // If the rename at index 2 fails, files 0 and 1 already have their final names and are
      // deleted under those, the rest under their part names.
      Discard(i);
      RaiseFileError(errnum, "Close");
    }
  }
  members_.clear();
}

void FileGroup::Synced(const FileSystem& files) {
  const std::lock_guard lock(g_synced_mutex);
  // Runs with the mutex held, so a hook that called OnSynced would deadlock.
  if (g_synced_hook) g_synced_hook(files);
}

void FileGroup::Publish() {
  const std::vector<std::exception_ptr> outcome = PublishTogether({this});
  if (outcome.front()) std::rethrow_exception(outcome.front());
}

void FileGroup::Close() { std::erase(g_open_groups, this); }

std::vector<std::exception_ptr> FileGroup::PublishTogether(const std::vector<FileGroup*>& groups) {
  std::vector<std::exception_ptr> outcome(groups.size());
  if (groups.empty()) return outcome;
  // The disk starts on every file at once, beside the stores' commit: the
  // syncs after it mostly find their bytes written.
  for (FileGroup* group : groups) group->StartWriteback();
  try {
    groups.front()->files_->Barrier();
  } catch (...) {
    // No group may go on without the barrier, so all are discarded and each gets the same error.
    for (size_t i = 0; i < groups.size(); ++i) {
      groups[i]->Discard(0);
      outcome[i] = std::current_exception();
    }
    return outcome;
  }
  bool any_synced = false;
  for (size_t i = 0; i < groups.size(); ++i) {
    try {
      groups[i]->SyncAll();
      any_synced = true;
    } catch (...) {
      outcome[i] = std::current_exception();
    }
  }
  // Called once for all groups, after the syncs and before the first rename.
  if (any_synced) Synced(*groups.front()->files_);
  for (size_t i = 0; i < groups.size(); ++i) {
    // A group that failed its sync is already discarded; the others still publish.
    if (outcome[i]) continue;
    try {
      groups[i]->RenameAll();
    } catch (...) {
      outcome[i] = std::current_exception();
    }
  }
  return outcome;
}

void FileGroup::OnSynced(std::function<void(const FileSystem&)> hook) {
  const std::lock_guard lock(g_synced_mutex);
  g_synced_hook = std::move(hook);
}

void FileGroup::Discard(size_t published) {
  for (size_t i = 0; i < members_.size(); ++i) {
    Member& m = members_[i];
    if (m.fd >= 0) ::close(std::exchange(m.fd, -1));
    if (i < published)
      ::unlinkat(m.place.dir(), m.place.name(), 0);
    else
      ::unlinkat(m.place.dir(), m.part.c_str(), 0);
  }
  members_.clear();
}

}  // namespace tov::os
