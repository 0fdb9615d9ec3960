// The universal (UNC) name of a path on a mapped drive.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Network.h"

namespace tov {

inline constexpr int32_t UNIVERSAL_NAME_INFO_LEVEL = 1;
inline constexpr int32_t REMOTE_NAME_INFO_LEVEL = 2;

class dwRemoteNameInfo {
 public:
  explicit dwRemoteNameInfo(os::Network& network) : network_(network) {}

  // The WNetGetUniversalNameA result; the texts are filled on 0, the
  // connection and the remaining path only at level 2.
  int32_t Load(const std::string& lpLocalPath, int32_t dwInfoLevel);

  std::string lpUniversalName;
  std::string lpConnectionName;
  std::string lpRemainingPath;

 private:
  os::Network& network_;
};

}  // namespace tov
