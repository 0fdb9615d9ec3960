// Translation of the host's errno values into the run-time error numbers the
// system has always reacted to (53 file not found, 76 path not found, ...).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace tov::os {

// A symbolic link on a path inside a share or a local data folder: the
// operation is refused and nothing under the link is touched.
inline constexpr int32_t kLinkOnPath = 31038;

// The VB number for a failed file call. folder_part says that a missing
// entry was a folder on the way, or the folder itself, not the file.
int32_t VbFileError(int errnum, bool folder_part = false);

// Raises the number VbFileError gives, with its standard text.
[[noreturn]] void RaiseFileError(int errnum, std::string source, bool folder_part = false);

// The text of kLinkOnPath for the link at path (as the system names it).
std::string LinkOnPathText(std::string_view path);
[[noreturn]] void RaiseLinkOnPath(std::string_view path, std::string source);

}  // namespace tov::os
