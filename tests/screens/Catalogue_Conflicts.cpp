// The windows that settle conflicts and ask the person a question of the
// import or the compare.
#include "tests/screens/Catalogue.h"

namespace tov::screens {

Group ConflictWindows() {
  Group group;
  group.waiting = {
      "frmAppDiffProp",
      "frmCntDiffProp",
      "frmCntImpPDA",
      "frmCntOtherFnd",
      "frmCntShowBoth",
      "frmDelOrCreate",
      "frmDiffBody",
      "frmFldCmp",
      "frmSelection",
      "frmPrefixes",
      "frmPrefixesP2P",
  };
  return group;
}

}  // namespace tov::screens
