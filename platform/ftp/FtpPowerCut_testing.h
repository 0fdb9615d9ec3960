// A machine of the tests going down: its FTP components' connections close
// as a dead process's sockets do, under the server and without a goodbye.
#pragma once

namespace tov::os {
class Machine;
}

namespace tov::os::ftp {

// Every connection of the machine's FTP components ends at once, no QUIT
// sent. The components are never to run again: their machine's loop has
// halted.
void CutConnections(const Machine& machine);

}  // namespace tov::os::ftp
