// Translation of the host's errno values into the run-time error numbers the
// system has always reacted to (53 file not found, 76 path not found, ...).
#pragma once

#include <cstdint>
#include <string>

namespace tov::os {

// The VB number for a failed file call. folder_part says that a missing
// entry was a folder on the way, or the folder itself, not the file.
int32_t VbFileError(int errnum, bool folder_part = false);

// Raises the number VbFileError gives, with its standard text.
[[noreturn]] void RaiseFileError(int errnum, std::string source, bool folder_part = false);

}  // namespace tov::os
