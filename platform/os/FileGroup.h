// The files of one message written as one: each stays its hidden part file
// until the group publishes them all, so they reach the disk together and
// appear in the order they were written, the companions before the header
// that makes the message. While a group is open on a machine's files, each
// file written whole through them that waits for the durability barrier (an
// item file, a text file's output) joins it instead of being published on
// its own.
#pragma once

#include <sys/types.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <string_view>
#include <vector>

#include "platform/os/FileSystem.h"

namespace tov::os {

class FileGroup {
 public:
  // Open until it is destroyed; it outlives the files that join it.
  explicit FileGroup(const FileSystem& files);
  FileGroup(const FileGroup&) = delete;
  FileGroup& operator=(const FileGroup&) = delete;
  // What was not published is taken away: its part files removed.
  ~FileGroup();

  // The innermost group open on these files, or null.
  static FileGroup* Open(const FileSystem& files);

  // bytes as the whole of the entry at place, its part file written now;
  // 0, or the errno (nothing then left behind).
  int Write(const FileSystem::Place& place, std::string_view bytes, mode_t mode);
  // A part file the caller wrote beside place, with its descriptor, open
  // for writing; the group closes it.
  void Take(const FileSystem::Place& place, int fd, std::filesystem::path part);

  // The barrier, every file on disk, then each renamed over its target in
  // the order written. On a failure nothing of the group stays, the files
  // already renamed removed again; raises the step's file error.
  void Publish();
  // No further file joins it (an outer group takes them); it stays to be
  // published.
  void Close();
  // Several groups published as one: one barrier, the files of all on
  // disk, then each group renamed in its order. A group whose step fails
  // is taken away alone; its outcome holds the error, the others null.
  static std::vector<std::exception_ptr> PublishTogether(const std::vector<FileGroup*>& groups);

  // Told of each group of these files on disk with none published yet: the
  // crash sweeps stop there. Null: nobody.
  static void OnSynced(std::function<void(const FileSystem&)> hook);

 private:
  struct Member {
    FileSystem::Place place;
    int fd;
    std::filesystem::path part;
  };
  // Closes and removes what was not published, and the first `published`
  // targets.
  void Discard(size_t published);
  // The steps of Publish: each raises its file error with the group taken
  // away.
  void StartWriteback();
  void SyncAll();
  void RenameAll();
  static void Synced(const FileSystem& files);

  const FileSystem* files_;
  std::vector<Member> members_;
};

}  // namespace tov::os
