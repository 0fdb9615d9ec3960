// The folder-sync wizard at each step of a plain start and of a resync.
#include "tests/screens/Catalogue.h"

namespace tov::screens {

Group SyncWizard() {
  Group group;
  group.waiting = {
      "frmSyncWiz",
      "ctlReSyncFiles",
      "ctlReSyncHow",
      "ctlReSyncID",
      "ctlReSyncStart",
      "ctlRemoveDups",
      "ctlSyncAltName",
      "ctlSyncAskNext",
      "ctlSyncCnfComp",
      "ctlSyncComputers",
      "ctlSyncFinish",
      "ctlSyncFolders",
      "ctlSyncMode",
      "ctlSyncPrefix",
      "ctlSyncPrepData",
      "ctlSyncReadOnly",
      "ctlSyncStart",
      "ctlSyncSubFlds",
      "ctlSyncWarnings",
  };
  return group;
}

}  // namespace tov::screens
