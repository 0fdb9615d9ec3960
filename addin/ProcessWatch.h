// Finding a running program by the file name of its executable, and ending
// a program by its id, through the machine's process table.
#pragma once

#include <cstdint>
#include <string>

namespace tov::os {
class Machine;
}

namespace tov::addin {

// The name is compared without regard to case; the id is written only on a
// match. Nothing is raised: a search that fails finds nothing.
bool IsProcessRunning(os::Machine& machine, const std::string& psExeName, int32_t& plProcessID);
// True when the process was ended; false for 0 or an id that is gone.
bool KillProcess(os::Machine& machine, int32_t plProcessID);
int32_t GetPlatformId(os::Machine& machine);

}  // namespace tov::addin
