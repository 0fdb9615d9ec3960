// Hidden part files: what a write builds before it is renamed over its target.
#pragma once

#include <sys/types.h>

#include <filesystem>

namespace tov::os {

// Creates a fresh part file beside target, ".<name>.<random>.part", and
// opens it for writing. The name is new each time and the open is exclusive
// and never follows a link, so a link or file that someone planted under a
// part name in a shared folder is never written through. Returns the
// descriptor with its path in *part, or -1 with errno set.
int CreatePartFile(const std::filesystem::path& target, std::filesystem::path* part,
                   mode_t mode = 0666);

}  // namespace tov::os
