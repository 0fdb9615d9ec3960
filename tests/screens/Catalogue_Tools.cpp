// The options, maintenance, status and folder windows, and the host's
// property pages.
#include "tests/screens/Catalogue.h"

namespace tov::screens {

Group ToolWindows() {
  Group group;
  group.waiting = {
      "frmAdvancedOptions",
      "frmCompare",
      "frmCompareOptions",
      "frmFldProperties",
      "frmFTPOptions",
      "frmMsgRemUpdatesWindow",
      "frmOptions",
      "frmProgressCompWindow",
      "frmProgressSyncWindow",
      "frmRemDuplicates",
      "frmRemoveIDs",
      "frmRestoreOneOff",
      "ctlFolderSync",
      "ctlQuenbyOptions",
  };
  return group;
}

}  // namespace tov::screens
