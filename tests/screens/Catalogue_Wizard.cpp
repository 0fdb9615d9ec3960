// The connection wizard at each of its steps.
#include "tests/screens/Catalogue.h"

namespace tov::screens {

Group ConnectionWizard() {
  Group group;
  group.waiting = {
      "frmWizard",
      "ctlAltCompName",
      "ctlAskNext",
      "ctlConnect",
      "ctlExplain",
      "ctlFTPconnect",
      "ctlFTPfolders",
      "ctlFinish",
      "ctlFolder",
      "ctlLocalFld",
      "ctlMachines",
      "ctlMode",
      "ctlP2PaskLocFld",
      "ctlServerType",
      "ctlSharePassword",
      "ctlShares",
      "ctlSharingType",
      "ctlStart",
  };
  return group;
}

}  // namespace tov::screens
