// With whom a folder is synced: the per-partner tests through the folder's
// wrapper, the partner texts of the folder messages and of the add-in's
// answer, the folders of one item type and the Deleted Items folders.
#include <cstdint>
#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

// Numbers as GetDefaultFolder takes them, the same as in Outlook's own list of default folders, so
// they can't be renumbered.
constexpr int32_t kDeletedItems = 3;
constexpr int32_t kOutbox = 4;


}  // namespace

// The Outbox is recognised by its entry ID, but Deleted Items by its name, which also catches the
// folders of that name in other stores. After that the wrapper decides, and a folder without one
// is not synced. Failures are logged and raised again, so callers must be ready for them.
bool clsFolderMonitor::IsSynced(const ol::mapi::Folder& poFld) {
  try {
    if (!g_.gbHasSyncFlds) return false;
    const ol::mapi::Session& session = Session();
    if (poFld.EntryID() == session.GetDefaultFolder(kOutbox).EntryID()) return false;
    if (poFld.Name() == session.GetDefaultFolder(kDeletedItems).Name()) return false;
    const auto wrapper = GetFldWrapper(poFld, false);
    return wrapper && wrapper->IsSynced();
  } catch (const Error& e) {
    Log("clsFolderMonitor.IsSynced: error# (not shown): " + Num(e.Number()) + " " +
        e.Description());
    if (poFld.IsNothing()) {
      Log("clsFolderMonitor.IsSynced: pofld is nothing");
    } else {
      std::string name;
      // Reading the name can fail as well. That second error is swallowed so that the first one
      // still reaches the caller.
      try {
        name = poFld.Name();
      } catch (const Error&) {
      }
      Log("clsFolderMonitor.IsSynced: fld: " + name);
    }
    Raise(e.Number(), "clsFolderMonitor.IsSynced", e.Description());
  }
}

// IsSynced may raise; here that ends as false, so a folder whose state can't be read is not
// syncable. The tests stop at the first one that rules the folder out.
bool clsFolderMonitor::IsSyncable(const ol::mapi::Folder& poFld) {
  try {
    return !IsFldExcluded(poFld) && !IsFldReadOnly(poFld) && IsSynced(poFld);
  } catch (const Error& e) {
    Log("clsFolderMonitor.IsSyncable: error# (not shown): " + Num(e.Number()) + " " +
        e.Description());
    return false;
  }
}

bool clsFolderMonitor::IsSyncedWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp) {
  try {
    // Comes before the gbHasSyncFlds test, so a missing folder is logged even when nothing is
    // synced at all.
    if (poFld.IsNothing()) {
      Log("clsFolderMonitor.IsSyncedWithComp: poFld is nothing!!");
      return false;
    }
    if (!g_.gbHasSyncFlds) return false;
    const auto wrapper = GetFldWrapper(poFld, false);
    return wrapper && wrapper->IsSyncedWithComp(poComp);
  } catch (const Error&) {
    Report("clsFolderMonitor.IsSyncedWithComp");
    return false;
  }
}

// False doesn't only mean read-write: it is also the answer without a wrapper, without synced
// folders and after an error. The text builders therefore ask IsSyncedWithComp first and only then
// read false as "rw".
bool clsFolderMonitor::IsSyncedROWithComp(const ol::mapi::Folder& poFld,
                                          const clsComputer& poComp) {
  try {
    if (!g_.gbHasSyncFlds) return false;
    const auto wrapper = GetFldWrapper(poFld, false);
    return wrapper && wrapper->IsSyncedROWithComp(poComp);
  } catch (const Error&) {
    Report("clsFolderMonitor.IsSyncedROWithComp");
    return false;
  }
}

// A folder without a wrapper is reported as not read-only. In IsSyncable it is IsSynced that then
// turns such a folder down.
bool clsFolderMonitor::IsFldReadOnly(const ol::mapi::Folder& poFld) {
  try {
    if (!g_.gbHasSyncFlds) return false;
    const auto wrapper = GetFldWrapper(poFld, false);
    return wrapper && wrapper->IsReadOnlyOnThis();
  } catch (const Error&) {
    Report("clsFolderMonitor.IsFldReadOnly");
    return false;
  }
}

// Unlike IsSyncable, this passes a failure on after logging it, so the caller can tell "could not
// find out" from "no".
bool clsFolderMonitor::IsWrappable(const ol::mapi::Folder& poFld) {
  try {
    return !IsFldExcluded(poFld) && g_.IsSupportedFld(poFld) && IsFldItemTypeMonitored(poFld);
  } catch (const Error& e) {
    Log("clsFldMon.IsWrappable: error# (NS): " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "clsFldMon.IsWrappable", e.Description());
  }
}

// Keeps the order of gaComputers and skips its empty slots. The wrapper is looked up again for
// each partner, inside IsSyncedWithComp.
PartnerList clsFolderMonitor::GetSyncedCompsForFld(const ol::mapi::Folder& poFld) {
  PartnerList result;
  for (const auto& comp : g_.gaComputers)
    if (comp && IsSyncedWithComp(poFld, *comp)) result.push_back(comp);
  return result;
}

PartnerList clsFolderMonitor::GetCompsSyncedWithFlds(const ol::mapi::Folder& poFld) {
  return GetSyncedCompsForFld(poFld);
}

// Fetches the wrapper once and asks it directly, without looking at gbHasSyncFlds. Each partner
// ends with its own semicolon, as in "LAPTOP^rw;OFFICE2^RO;". An error at one partner drops the
// whole text, not just that partner.
std::string clsFolderMonitor::GetFldSyncComps(const ol::mapi::Folder& poFld) {
  try {
    const auto wrapper = GetFldWrapper(poFld, false);
    if (!wrapper) {
      Log("clsFolderMonitor.GetFldSyncComps: Fld " + poFld.Name() + " has NO fldwrapper!");
      return {};
    }
    std::string result;
    for (const auto& comp : g_.gaComputers) {
      if (!comp || !wrapper->IsSyncedWithComp(*comp)) continue;
      result += comp->Name() + "^" + (wrapper->IsSyncedROWithComp(*comp) ? "RO" : "rw") + ";";
    }
    return result;
  } catch (const Error& e) {
    // During cleanup the failure goes unlogged, but the answer is still the empty text.
    if (!g_.gbCleaningUp)
      Log("clsFolderMonitor.GetFldSyncComps: error# (NS) " + Num(e.Number()) + " " +
          e.Description());
    return {};
  }
}

// Same format as GetFldSyncComps, but built on the monitor's own tests: with gbHasSyncFlds off the
// text is empty, and a partner whose sync test fails is left out while the others stay.
std::string clsFolderMonitor::GetSyncCompsForFld(const ol::mapi::Folder& poFld) {
  std::string result;
  for (const auto& comp : g_.gaComputers) {
    if (!comp || !IsSyncedWithComp(poFld, *comp)) continue;
    result += comp->Name() + "^" + (IsSyncedROWithComp(poFld, *comp) ? "RO" : "rw") + ";";
  }
  return result;
}

// The add-in gets one of three answers: the partner text, an empty text for a folder without
// partners, or "-" for a folder that can't be found.
void clsFolderMonitor::GetFldSyncCompsForAddin(const std::string& psFldEntryID,
                                               const std::string& psStoreID) {
  try {
    ol::mapi::Folder folder;
    try {
      folder = Session().GetFolderFromID(psFldEntryID, psStoreID);
    } catch (const Error&) {
      // Not found is answered below.
    }
    std::string answer;
    if (folder.IsNothing()) {
      Log("clsFolderMonitor.GetFldSyncCompsForAddin: folder with entryid " + psFldEntryID +
          " and storeid " + psStoreID + " is NOT found!");
      answer = "-";
    } else {
      answer = GetFldSyncComps(folder);
    }
    // The entry ID asked about goes back with the answer: the add-in may
    // have moved on to another folder meanwhile.
    g_.SendMsgToAddin(false, "GetFldSyncComps", Variant(answer), Variant(psFldEntryID), Variant(""),
                      Variant(""));
    // Runs after the answer has been sent, so an error in this check can't hold the answer back;
    // it is only logged below.
    CheckTFLchanges();
  } catch (const Error& e) {
    if (!g_.gbCleaningUp)
      Log("clsFolderMonitor.GetFldSyncCompsForAddin: error# (NS) " + Num(e.Number()) + " " +
          e.Description());
  }
}

// Here the marks stand between the parts and none follows the last: "LAPTOP#*rw#$OFFICE2#*RO".
// "#*" parts name and mode, "#$" parts the partners.
std::string clsFolderMonitor::CreateOtherSyncCompsStr(const ol::mapi::Folder& poFld,
                                                      const std::string& psExcCompIDs) {
  try {
    std::string result;
    for (const auto& comp : g_.gaComputers) {
      if (!comp) continue;
      // The excluded IDs arrive as one text and are searched as substrings: "L001;" leaves out the
      // partner whose ID is L001.
      if (psExcCompIDs.find(comp->ID()) != std::string::npos) continue;
      if (!IsSyncedWithComp(poFld, *comp)) continue;
      if (!result.empty()) result += "#$";
      result += comp->Name() + "#*" + (IsSyncedROWithComp(poFld, *comp) ? "RO" : "rw");
    }
    return result;
  } catch (const Error&) {
    Report("clsFolderMonitor.CreateOtherSyncCompsStr");
    return {};
  }
}

// Takes the wrapped folders of the type whether they are synced or not; the sync state isn't
// asked. On an error the folders found so far are dropped and the list is empty.
FolderList clsFolderMonitor::GetAllSyncFldsForFldType(int32_t peFldType) {
  try {
    FolderList result;
    for (const auto& w : Wrappers())
      if (w->Folder().DefaultItemType() == peFldType) result.push_back(w->Folder());
    return result;
  } catch (const Error&) {
    Report("clsFldMon.GetAllSyncFldsForFldType");
    return {};
  }
}

// Looks only at the folders directly below each store's root and compares their names with the
// default Deleted Items folder. Errors are caught per folder and per store, so one unreadable
// store doesn't cost the others.
FolderList clsFolderMonitor::GetAllDelItmsFlds() {
  FolderList result;
  std::string deletedName;
  ol::mapi::Folder defaultDeleted;
  try {
    defaultDeleted = Session().GetDefaultFolder(kDeletedItems);
    deletedName = defaultDeleted.Name();
  } catch (const Error&) {
  }
  if (mcolStores) {
    for (const ol::mapi::Store& store : *mcolStores) {
      try {
        for (const ol::mapi::Folder& f : store.IPMRootFolder().Folders()) {
          try {
            // An empty name means the default folder couldn't be read. Nothing may match then, and
            // the fallback below takes over.
            if (deletedName.empty() || f.Name() != deletedName) continue;
            // Added before the log line, because counting the items can fail and the folder must
            // stay in the list even so.
            result.push_back(f);
            Log("clsFolderMonitor.GetAllDelItmsFlds: delitems folder added: " + store.Name() +
                "\\" + f.Name() + " nr items: " + Num(f.Items().Count()));
          } catch (const Error&) {
          }
        }
      } catch (const Error&) {
      }
    }
  }
  if (result.empty()) {
    Log("clsFolderMonitor.GetAllDelItmsFlds: NO deleted items flds found in non-excluded .pst "
        "files so the default delitms fld will be used");
    // If the default folder couldn't be opened either, the list stays empty, so callers can't
    // count on a first element.
    if (!defaultDeleted.IsNothing()) result.push_back(defaultDeleted);
  }
  Log("clsFolderMonitor.GetAllDelItmsFlds: #DelItmsfolders returned: " +
      std::to_string(result.size()));
  return result;
}

// An empty text also stands for a folder without a wrapper. Errors aren't caught here and go to
// the caller.
std::string clsFolderMonitor::GetAltFldName(const ol::mapi::Folder& poFld) {
  const auto wrapper = GetFldWrapper(poFld, false);
  return wrapper ? wrapper->AltFldNameOnOther() : std::string();
}

bool clsFolderMonitor::IsAltFldNameOnThis(const ol::mapi::Folder& poFld) {
  const auto wrapper = GetFldWrapper(poFld, false);
  return wrapper && wrapper->IsAltFldName();
}

// Both texts keep the caller's values when there is no wrapper or no usable info. "Kalender%$L009"
// gives the name "Kalender" and the partner with ID L009. The errors raised inside are caught and
// logged by this same method.
void clsFolderMonitor::GetOrgFldInfo(const ol::mapi::Folder& poFld, std::string& psOrgFldName,
                                     std::string& psCompName) {
  try {
    const auto wrapper = GetFldWrapper(poFld, false);
    if (!wrapper) return;
    const std::string info = wrapper->GetHiddenMsgValue("OrgFldInfo");
    if (info.size() <= 3) return;
    const std::vector<std::string> parts = kxSplit(g_, info, "%$");
    if (parts.empty()) Raise(err::kSubscript, "clsFldMon.GetOrgFldInfo");
    // Set before the partner is looked up, so an unknown partner still leaves the caller with the
    // original name and an unchanged psCompName.
    psOrgFldName = parts[0];
    if (parts.size() < 2) Raise(err::kSubscript, "clsFldMon.GetOrgFldInfo");
    if (!g_.goComputers) Raise(kObjectMissing, "clsFldMon.GetOrgFldInfo", "no partner computers");
    const std::shared_ptr<clsComputer> comp = g_.goComputers->GetComputerOnID(parts[1]);
    if (!comp) Raise(kObjectMissing, "clsFldMon.GetOrgFldInfo", "no partner " + parts[1]);
    psCompName = comp->Name();
  } catch (const Error& e) {
    std::string name;
    try {
      name = poFld.Name();
    } catch (const Error&) {
    }
    Log("clsFldMon.GetOrgFldInfo: error# (NS): " + Num(e.Number()) + " for folder " + name + " " +
        e.Description());
  }
}

void clsFolderMonitor::RefreshFldSyncInfo() {
  for (const auto& w : Wrappers()) w->RefreshFldSynced();
}

}  // namespace tov
