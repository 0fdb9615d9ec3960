// A text file opened as the system's Open statements did. Output writes a
// fresh hidden part file (see CreatePartFile) beside the target and renames
// it over the target on Close, so a partner never reads half a file; Append
// adds in place.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "platform/os/FileSystem.h"

namespace tov::os {

class FileGroup;

class TextFile {
 public:
  enum class Mode { Input, Output, Append };

  // Raises 53 or 76 for a missing file or folder, 75 for a folder or, when
  // writing, a read-only target. Appending, and the target's change at
  // Close, come after the files' durability barrier, unless `barrier` is
  // false: a file that tells nothing about what the stores hold (a log).
  // Output with the barrier joins the group open on `files`, if any (see
  // FileGroup): Close hands the file to it, which publishes it.
  TextFile(const FileSystem& files, std::string_view path, Mode mode, bool barrier = true);
  TextFile(const TextFile&) = delete;
  TextFile& operator=(const TextFile&) = delete;
  TextFile(TextFile&& other) noexcept;
  TextFile& operator=(TextFile&& other) noexcept;
  // Output that was never closed is dropped: the target stays as it was.
  ~TextFile();

  // Writes text and CR LF, as UTF-8 without a byte-order mark.
  void Print(std::string_view text);

  // The next line, ended by CR LF or CR; a lone LF stays in the line. Text
  // that is not valid UTF-8 is read as Windows-1252. Past the end: 62.
  std::string LineInput();
  bool Eof();

  // Output: what was printed is on disk before Close publishes it, for a
  // file whose publishing the stores' next commit takes for done.
  void Sync();

  // Idempotent. For Output, this is when the target changes.
  void Close();

 private:
  bool Fill();
  void Require(Mode mode) const;
  void Release() noexcept;

  Mode mode_;
  const FileSystem* files_;  // its barrier before the file changes
  bool barrier_ = true;
  FileGroup* group_ = nullptr;  // Output only: the group it joins at Close
  int fd_ = -1;
  FileSystem::Place target_;    // held open inside a guarded root until Close
  std::filesystem::path part_;  // Output only; beside the target
  std::string buffer_;          // Input only: read, not yet returned
  size_t pos_ = 0;
  bool at_end_ = false;
};

}  // namespace tov::os
