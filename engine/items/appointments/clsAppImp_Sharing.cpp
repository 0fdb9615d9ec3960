// A partner stopped sharing a single item: the sharing marks go from the
// local copy, and no message leaves.
#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// The computer's ID, its ";" and its category leave the item.
void RemoveSharing(SrvGlobals& g, const ol::mapi::Message& item, const clsComputer& comp) {
  ItemGeneral::RemoveCompFromSharedWith(g, item, comp);
  ItemGeneral::RemoveSharedCompFromCats(g, item, comp);
}

}  // namespace

void clsAppImp::StopSharing() {
  try {
    clsFolderMonitor& fldmon = FldMon();
    const std::string data = msMsgData.size() > 5 ? msMsgData.substr(5) : std::string();
    const std::vector<std::string> parts = kxSplit(g_, data, "#%");
    msItemID = parts.empty() ? std::string() : parts[0];
    msFldPath = parts.size() > 1 ? parts[1] : std::string();
    const std::string only = parts.size() > 2 ? parts[2] : std::string();
    mbIsUpdate = true;
    mbIsShared = true;
    // The sender's folder type ends the path before "#*": 3 for tasks.
    const size_t hash = msFldPath.find("#*");
    mbIsTask = hash != std::string::npos && hash > 0 && msFldPath[hash - 1] == '3';

    // Looked up, never made: a partner's message builds no folders here.
    if (g_.settings.CreateInDefFlds)
      moFld = mbIsTask ? g_.goTasksFld : g_.goCalendarFld;
    else
      moFld = fldmon.GetFldFromFldPath(msFldPath, false, false, false);
    if (moFld.IsNothing()) {
      Log("clsAppImp.pmsgStopSharing: cannot find the calendar/task folder; unsharing not "
          "possible");
      return;
    }
    const ol::mapi::Message item = GetAppItem();
    if (item.IsNothing()) {
      Log("clsAppImp.pmsgStopSharing: cannot find the appointment/task to unshare");
      return;
    }

    if (parts.size() <= 2) {
      RemoveSharing(g_, item, *comp_);
    } else if (only == os::text::Upper(g_.computerName)) {
      // Shared with nobody here any more.
      const std::string shared_with = fldmon.GetNamedProp(item, "kxSharedWith", 0).ToString();
      for (const auto& comp : g_.gaComputers) {
        if (!comp || comp->ID().empty()) continue;
        if ((";" + shared_with).find(";" + comp->ID() + ";") != std::string::npos)
          RemoveSharing(g_, item, *comp);
      }
    } else {
      for (const auto& comp : g_.gaComputers) {
        if (comp && comp->Name() == only) {
          RemoveSharing(g_, item, *comp);
          break;
        }
      }
    }
    item.Save();
    fldmon.SetToviLMT(item);
    Log("clsAppImp.pmsgStopSharing: app/task " + item.Subject() + " STOPS sharing with " +
        comp_->FriendlyName());
  } catch (const Error& e) {
    if (e.Number() == 887 || e.Number() == 888) Raise(e.Number(), "StopSharing", e.Description());
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      std::string none;
      g_.errHandler->HandleError("clsAppImpessor.pmsgStopSharing", none, 0);
    }
  }
}

}  // namespace tov
