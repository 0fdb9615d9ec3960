// The extended error a network provider reported with error 1208, read once
// when the object is made.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Network.h"

namespace tov {

class dwNetError {
 public:
  explicit dwNetError(os::Network& network);

  int32_t dwErrorCode = 0;
  std::string szDescription;
  std::string szName;  // the provider
};

}  // namespace tov
