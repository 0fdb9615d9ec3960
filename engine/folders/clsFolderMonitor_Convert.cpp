// The level check of the conversion of an older version's data.

#include <memory>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/syncdata/clsConvert.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"

namespace tov {

void clsFolderMonitor::ConvertIfNeeded() {
  int16_t step = 0;
  bool run_open = false;  // the user-property run, between its opening and closing
  const auto job = [&] {
    if (!g_.goConvert) g_.goConvert = std::make_shared<clsConvert>(g_);
    return g_.goConvert;
  };
  try {
    if (!g_.registry) Raise(91, "clsFolderMonitor.ConvertIfNeeded", "no registry");
    apiRegistry& reg = *g_.registry;
    const os::HKEY hkcu = os::HKEY_CURRENT_USER;
    const std::string& key = g_.settingsKey;
    const auto level = [&](const char* name) { return reg.GetLongValue(hkcu, key, name, true); };

    step = 1;
    if (!g_.gbHasSyncFlds && !g_.gbItemSharing) {
      // Not 4: once a partner has a synced folder the old logs still move.
      reg.SetLongValue(hkcu, key, "IDsConverted", 1);
      reg.SetLongValue(hkcu, key, "CnvrtLstIDs", 1);
      reg.SetLongValue(hkcu, key, "Cnvrt533", 3);
    } else {
      step = 2;
      if (reg.GetStringValue(hkcu, key, "Convert", false).empty())
        reg.SetLongValue(hkcu, key, "IDsConverted", 1);

      step = 3;
      if (level("IDsConverted") != 1) {
        const std::shared_ptr<clsConvert> convert = job();
        RecreateFldWrappers();
        convert->InitConversion();
        run_open = true;
        for (const std::shared_ptr<clsFolder>& wrap : Wrappers())
          if (wrap && wrap->IsSynced()) convert->ConvertItemIDs(wrap->Folder());
        run_open = false;
        convert->EndConversion();
        reg.SetLongValue(hkcu, key, "IDsConverted", 1);
      }

      step = 4;
      if (level("CnvrtLstIDs") != 1) {
        job()->ConvertLastItemIDsinReg();
        reg.SetLongValue(hkcu, key, "CnvrtLstIDs", 1);
      }

      step = 5;
      const int16_t cnvrt533 = Variant(level("Cnvrt533")).ToInt16();
      if (cnvrt533 < 2) {
        reg.DeleteValueNameDataPair(hkcu, key, "Cnvrt53");
        const std::shared_ptr<clsConvert> convert = job();
        convert->CvnID(cnvrt533);
        RecreateFldWrappers();
        convert->FldWrappers(Wrappers());
        // The level is recorded when the item conversion ends, so an
        // interrupted one runs again at the next start.
        convert->CnvSetFolderIDinItemsStart();
      }

      step = 6;
      if (cnvrt533 < 4) {
        job()->CnvLogFolder();
        // After an item conversion its end records the level.
        if (cnvrt533 >= 2) reg.SetLongValue(hkcu, key, "Cnvrt533", 4);
      }
    }
  } catch (const Error&) {
    Report("clsFolderMonitor.ConvertIfNeeded", step);
    if (run_open && g_.goConvert) g_.goConvert->EndConversion();
  }
  // Without an item conversion under way nothing holds monitoring off: the
  // flag the conversion of old partner keys set goes too.
  if (!(g_.goConvert && g_.goConvert->ItemConversionRunning())) {
    g_.goConvert.reset();
    g_.gbConverting = false;
  }
}

}  // namespace tov
