/*
 * Turns escaped folder names back into plain ones and checks path text level by level, using
 * string searches alone.
 */
#include "engine/folders/FolderPathText.h"

namespace tov::folderpath {

std::string Unescaped(std::string name) {
  for (const char* sep : {"#%", "#$", "#*"}) {
    const std::string escaped = std::string("# ") + (sep + 1);
    // Erasing the blank turns "A# $B" into "A#$B"; stepping two characters on resumes the search
    // behind the restored separator.
    for (size_t at = 0; (at = name.find(escaped, at)) != std::string::npos; at += 2)
      name.erase(at + 1, 1);
  }
  return name;
}

bool IsReadable(const std::string& path) {
  const std::string levels = path.substr(0, path.find("#*"));
  for (size_t from = 0;;) {
    const size_t end = levels.find("#$", from);
    const std::string level = levels.substr(from, end == std::string::npos ? end : end - from);
    // An empty level fails as well, so neither "" nor "Inbox0#$" is readable.
    if (level.empty() || level.back() < '0' || level.back() > '9') return false;
    if (end == std::string::npos) return true;
    from = end + 2;
  }
}

}  // namespace tov::folderpath
