// Makes the library's page controls known to the machine's class table, so
// that the host's property sheets create them by name.
#pragma once

namespace tov::os {
class Machine;
}

namespace tov::proppages {

// Enters ctlFolderSync and ctlQuenbyOptions; each entry makes a class
// object (ol::PropertyPageClass) that places a new page on a sheet.
void RegisterPageClasses(os::Machine& machine);

}  // namespace tov::proppages
