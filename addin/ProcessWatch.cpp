#include "addin/ProcessWatch.h"

#include "platform/os/Machine.h"

namespace tov::addin {

bool IsProcessRunning(os::Machine& machine, const std::string& psExeName, int32_t& plProcessID) {
  // Only the family with the process list is left: one search for every
  // platform id but an unknown one.
  if (GetPlatformId(machine) != 2) return false;
  try {
    return machine.processes().IsProcessRunning(psExeName, plProcessID);
  } catch (...) {
    return false;
  }
}

bool KillProcess(os::Machine& machine, int32_t plProcessID) {
  try {
    return machine.processes().KillProcess(plProcessID);
  } catch (...) {
    return false;
  }
}

int32_t GetPlatformId(os::Machine& /*machine*/) { return os::Processes::GetPlatformId(); }

}  // namespace tov::addin
