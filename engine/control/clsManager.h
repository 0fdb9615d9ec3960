// The engine's manager, as the start-up and the timers reach it: it starts
// the engine for a profile and receives every named timer that is not an
// add-in command.
#pragma once

#include <string>

#include "platform/core/Variant.h"

namespace tov {

class clsManager {
 public:
  virtual ~clsManager() = default;
  // Reads the partner computers, logs on and starts monitoring.
  virtual void Start(const std::string& psProfile) = 0;
  virtual void TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                          const Variant& pvParm2) = 0;
};

}  // namespace tov
