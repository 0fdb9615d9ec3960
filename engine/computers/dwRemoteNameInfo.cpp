/*
 * Asks the network for the universal name of a local path and copies the answer into the object's
 * texts; a failed call leaves them unchanged, and level 1 leaves the connection name and remaining
 * path unchanged.
 */
#include "engine/computers/dwRemoteNameInfo.h"

namespace tov {

int32_t dwRemoteNameInfo::Load(const std::string& lpLocalPath, int32_t dwInfoLevel) {
  os::UniversalName info;
  const int32_t result = network_.WNetGetUniversalNameA(lpLocalPath.c_str(), dwInfoLevel, info);
  if (result != 0) return result;
  lpUniversalName = info.lpUniversalName;
  if (dwInfoLevel == REMOTE_NAME_INFO_LEVEL) {
    lpConnectionName = info.lpConnectionName;
    lpRemainingPath = info.lpRemainingPath;
  }
  return result;
}

}  // namespace tov
