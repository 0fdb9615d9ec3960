// Hidden part files: what a write builds before it is renamed over its target.
#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>
#include <string_view>

namespace tov::os {

// Creates a fresh part file beside target, ".<name>.<random>.part", and
// opens it for writing. The name is new each time and the open is exclusive
// and never follows a link, so a link or file that someone planted under a
// part name in a shared folder is never written through. Returns the
// descriptor with its path in *part, or -1 with errno set.
int CreatePartFile(const std::filesystem::path& target, std::filesystem::path* part,
                   mode_t mode = 0666);
// The same in the folder open as dir: target and *part are names in it
// (dir AT_FDCWD: paths, as above).
int CreatePartFileAt(int dir, const std::filesystem::path& target, std::filesystem::path* part,
                     mode_t mode = 0666);

// A fresh part file for target holding bytes, not yet synced: its
// descriptor, open for writing, with its name in *part; or -1 with errno
// set, nothing left behind.
int WritePartFileAt(int dir, const std::filesystem::path& target, std::string_view bytes,
                    mode_t mode, std::filesystem::path* part);

// Writes bytes as the whole of target: a fresh part file, synced, renamed
// over target (a link there is replaced, never written through). Returns 0,
// or the errno of the step that failed, the part file then removed.
int WriteWholeFile(const std::filesystem::path& target, std::string_view bytes, mode_t mode = 0666);
int WriteWholeFileAt(int dir, const std::filesystem::path& target, std::string_view bytes,
                     mode_t mode = 0666);

// The whole of the file name in dir (AT_FDCWD: a path), a link never
// followed when nofollow. Returns 0, EISDIR for a folder, or the errno.
int ReadWholeFileAt(int dir, const char* name, bool nofollow, std::string* bytes);

}  // namespace tov::os
