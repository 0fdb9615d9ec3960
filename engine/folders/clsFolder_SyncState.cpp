// The folder's sync state with each partner (synced, read-only, started
// here or there, stopped), its alternative name and compare date, and the
// refreshes and checks of its structure: subfolders added, the folder
// renamed.
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"

namespace tov {

// ---------------------------------------------------------------------------
// Sync state

std::string clsFolder::GetSyncFlds(const clsComputer& poComp) const {
  // The folder's default item type picks which of the partner's three lists is read; types 1, 3, 4
  // and 5 share one. A type not named here gives an empty list, so the folder counts as not
  // synced. SetSyncFlds has to keep the same mapping, or an entry would be written to one list and
  // looked up in another.
  switch (Folder_.DefaultItemType()) {
    case 0:
      return poComp.SyncMailFolders();
    case 2:
      return poComp.SyncCntFolders();
    case 1:
    case 3:
    case 4:
    case 5:
      return poComp.SyncAppFolders();
    default:
      return {};
  }
}

// Replaces the partner's whole list, not one entry: callers read it with GetSyncFlds, edit the
// text and hand it all back. For an item type not named here nothing is stored and no error is
// raised.
void clsFolder::SetSyncFlds(clsComputer& poComp, const std::string& psSyncFlds) {
  switch (Folder_.DefaultItemType()) {
    case 0:
      poComp.SyncMailFolders(psSyncFlds);
      break;
    case 2:
      poComp.SyncCntFolders(psSyncFlds);
      break;
    case 1:
    case 3:
    case 4:
    case 5:
      poComp.SyncAppFolders(psSyncFlds);
      break;
    default:
      break;
  }
}

bool clsFolder::IsSyncedWithComp(const clsComputer& poComp) const {
  if (!g_.gbHasSyncFlds || folderID_.empty()) return false;
  const std::string list = GetSyncFlds(poComp);
  // An entry is the folder ID between semicolons, with a "#" after the ID when it is read-only on
  // the partner. Searching with both semicolons keeps an ID from matching inside a longer one:
  // "AB" is found in ";AB#;CD;" but not in ";XAB;".
  return list.find(";" + folderID_ + "#;") != std::string::npos ||
         list.find(";" + folderID_ + ";") != std::string::npos;
}

bool clsFolder::IsSyncedROWithComp(const clsComputer& poComp) const {
  if (!g_.gbHasSyncFlds || folderID_.empty()) return false;
  return GetSyncFlds(poComp).find(";" + folderID_ + "#;") != std::string::npos;
}

// Leaves the folder with a single entry in this partner's list. Both forms are taken out before
// the new one is appended, so the latest call decides on read-only: ";AB;CD;" marked read-only for
// "AB" becomes ";CD;" and then ";CD;AB#;".
void clsFolder::MarkSyncedWithComp(clsComputer& poComp, bool pbReadOnlyOnOther) {
  if (folderID_.empty()) {
    Log("clsFolder.MarkSyncedWithComp: folderID is empty! folder cannot be marked as synced with "
        "computer " +
        poComp.Name());
    return;
  }
  std::string list = GetSyncFlds(poComp);
  list = Replace(list, ";" + folderID_ + ";", ";");
  list = Replace(list, ";" + folderID_ + "#;", ";");
  // The lookups need a semicolon in front of the ID too, so a first entry must not start the list
  // bare.
  if (list.empty()) list = ";";
  SetSyncFlds(poComp, list + folderID_ + (pbReadOnlyOnOther ? "#" : "") + ";");
  // The rest is for a folder that had no partner so far; a further partner, or a changed read-only
  // mark, needs only the list entry above.
  if (IsSynced_) return;
  SetHiddenMsgValue("TovimerInspTime", os::date::FormatFixed(g_.machine().clock().Now()), false);
  IsSynced(true);
  // Until this flag is set, IsSyncedWithComp answers false for every partner, whatever the lists
  // hold.
  g_.gbHasSyncFlds = true;
  if (g_.settings.UseSyncFldSuffix) {
    bool readOnly = false;
    Monitor().AddFldSyncIndicator(Folder_, readOnly);
  }
  RefreshHiddenInfo();
}

void clsFolder::StartSyncingInitOnThis(clsComputer& poComp, bool pbReadOnlyOnOther) {
  try {
    // IsSyncInitOnThis reads this back; StartSyncingInitOnOther writes "false" under the same key.
    SetHiddenMsgValue("kxSyncInitOnThis", "true", false);
    MarkSyncedWithComp(poComp, pbReadOnlyOnOther);
    std::string line = "clsFolder.StartSyncingInitOnThis: folder " + msFolderName +
                       " with ID: " + folderID_ + " marked for syncing with computer " +
                       poComp.Name();
    if (pbReadOnlyOnOther) line += " as READ ONLY on the other computer";
    if (!AltFldNameOnOther_.empty()) line += " with ALTERNATIVE name " + AltFldNameOnOther_;
    Log(line);
  } catch (const Error&) {
    Report("clsFolder.StartSyncingInitOnThis");
  }
}

// Takes over the partner's folder ID, so that both sides name the folder alike. A folder already
// synced under that ID keeps it and only gets its flags and list entry renewed; one synced under
// another ID is first stopped with all its partners.
void clsFolder::StartSyncingInitOnOther(clsComputer& poComp, const std::string& psFldID,
                                        bool pbReadOnlyOnThis, bool pbROonOther) {
  try {
    if (psFldID != folderID_ && IsSynced_) {
      Log("clsfolder.StartSyncingInitOnOther: previous foldersync is stopped");
      // Kept for the log line below, since the stop clears folderID_.
      const std::string previous = folderID_;
      // Has to run while folderID_ still holds the old ID: the entries in the partners' lists are
      // found by it.
      StopSyncingWithAllComps();
      Log("clsfolder.StartSyncingInitOnOther: folderID changed from " + previous +
          " to: " + psFldID + " for fld " + msFolderName + "  Fld sync data created on computer " +
          poComp.Name());
      // RemoveAllSyncInfo returns early at termination and leaves the flag set; clearing it here
      // lets the next block take the new ID in that case too.
      IsSynced(false);
    }
    if (!IsSynced_) {
      folderID_ = psFldID;
      SaveFolderID();
      Log("clsfolder.StartSyncingInitOnOther: new folderID " + folderID_ + " set for fld " +
          msFolderName + " received from computer " + poComp.Name());
    }
    SetReadOnlyOnThisFlag(pbReadOnlyOnThis);
    SetHiddenMsgValue("kxSyncInitOnThis", "false", false);
    // Comes after the new ID is in place, because the list entry is built from folderID_.
    MarkSyncedWithComp(poComp, pbROonOther);
    Log("clsFolder.StartSyncingInitOnOther: folder " + msFolderName + " with ID: " + folderID_ +
        " marked for syncing with computer " + poComp.Name() +
        (pbReadOnlyOnThis ? " as READ ONLY on this computer" : ""));
  } catch (const Error&) {
    Report("clsFolder.StartSyncingInitOnOther");
  }
}

// Turns ";AB#;" into ";AB;" where it stands, so the folder stays synced and the list keeps its
// order. Without a read-only entry nothing is written.
void clsFolder::UnsetROWithComp(clsComputer& poComp) {
  if (folderID_.empty()) return;
  const std::string list = GetSyncFlds(poComp);
  const std::string ro = ";" + folderID_ + "#;";
  if (list.find(ro) == std::string::npos) return;
  SetSyncFlds(poComp, Replace(list, ro, ";" + folderID_ + ";"));
}

void clsFolder::StopSyncing(clsComputer& poComp) {
  try {
    std::string list = GetSyncFlds(poComp);
    if (IsSyncedROWithComp(poComp)) {
      list = Replace(list, ";" + folderID_ + "#;", ";");
    } else {
      list = Replace(list, ";" + folderID_ + ";", ";");
    }
    Log("clsFolder.StopSyncing: folder " + msFolderName + " with ID: " + folderID_ +
        " removed from SyncfolderID settings for computer " + poComp.Name());
    // Stored before the loop, which may meet this same partner and would otherwise still find the
    // folder in its list.
    SetSyncFlds(poComp, list);
    for (const auto& comp : g_.gaComputers)
      if (comp && IsSyncedWithComp(*comp)) return;
    // Reached only when no partner lists the folder any longer; until then the others still need
    // its ID and hidden values.
    RemoveAllSyncInfo();
  } catch (const Error&) {
    Report("clsFolder.StopSyncing");
  }
}

void clsFolder::StopSyncingWithAllComps() {
  // A copy: a stop may make the engine refresh its partners.
  const auto computers = g_.gaComputers;
  for (const auto& comp : computers)
    if (comp && IsSyncedWithComp(*comp)) StopSyncing(*comp);
  // Also covers a folder that no partner listed, for which StopSyncing was not called at all.
  RemoveAllSyncInfo();
}

void clsFolder::RemoveAllSyncInfo() {
  if (g_.gbTerminating) return;
  Log("clsFolderMonitor.RemoveAllSyncInfo: hidden msgs are deleted for folder " + msFolderName);
  for (const char* key :
       {"TovimerFolderID", "TovimerPDAsupport", "TovimerAltFldName", "TovimerFldCompared",
        "kxFldInfo", "kxFldName", "kxPrevFldPath", "kxSubFldNames", "kxSyncInitOnThis",
        "OrgFldInfo", "AllitemIDs", "HighestID"})
    DelHiddenMsg(key, false);
  folderID_.clear();
  AltFldNameOnOther_.clear();
  SubFldRemoved_.clear();
  // Set directly, not through IsSynced(false), which would also call SetAddInFldInfo after the
  // hidden values were deleted.
  IsSynced_ = false;
  IsReadOnlyOnThis_ = false;
  Monitor().RemoveFldSyncIndicator(Folder_);
}

void clsFolder::RefreshFldSynced() {
  if (g_.gbTerminating) return;
  // Worked out anew from the partners' lists; one partner that lists the folder is enough.
  IsSynced_ = false;
  if (g_.gbHasSyncFlds) {
    for (const auto& comp : g_.gaComputers) {
      if (comp && IsSyncedWithComp(*comp)) {
        IsSynced_ = true;
        break;
      }
    }
  }
  if (IsSynced_) {
    if (g_.settings.UseSyncFldSuffix) {
      // A local copy goes into the call, so the member keeps its value whatever happens to the
      // argument.
      bool readOnly = IsReadOnlyOnThis_;
      Monitor().AddFldSyncIndicator(Folder_, readOnly);
    }
  } else {
    // A stale indicator goes whatever the setting says.
    Monitor().RemoveFldSyncIndicator(Folder_);
  }
}

// The read-only state is kept as a "#" at the end of the stored folder ID: "AB" becomes "AB#" and
// goes back to "AB". The check for an existing mark prevents a second "#", and the indicator is
// renewed even when the flag has not changed.
void clsFolder::SetReadOnlyOnThisFlag(bool pbReadOnly) {
  try {
    if (pbReadOnly != IsReadOnlyOnThis_) {
      const std::string stored = GetHiddenMsgValue("TovimerFolderID");
      const bool marked = !stored.empty() && stored.back() == '#';
      if (pbReadOnly && !marked) {
        SetHiddenMsgValue("TovimerFolderID", stored + "#", false);
        Log("clsFolder.SetReadOnlyOnThisFlag: folder " + msFolderName + " is marked as READONLY");
      } else if (!pbReadOnly && marked) {
        SetHiddenMsgValue("TovimerFolderID", stored.substr(0, stored.size() - 1), false);
        Log("clsFolder.SetReadOnlyOnThisFlag: folder " + msFolderName +
            " is marked again as ReadWrite");
      }
      IsReadOnlyOnThis_ = pbReadOnly;
      SetAddInFldInfo();
    }
    bool readOnly = IsReadOnlyOnThis_;
    Monitor().AddFldSyncIndicator(Folder_, readOnly);
  } catch (const Error&) {
    Report("clsFolder.SetReadOnlyOnThisFlag");
  }
}

void clsFolder::IsSynced(bool pbSynced) {
  IsSynced_ = pbSynced;
  SetAddInFldInfo();
}

bool clsFolder::IsSyncInitOnThis() { return GetHiddenMsgValue("kxSyncInitOnThis") == "true"; }

void clsFolder::AltFldNameOnOther(const std::string& psAltname) {
  AltFldNameOnOther_ = psAltname;
  SetHiddenMsgValue("TovimerAltFldName", psAltname, false);
  SetAddInFldInfo();
}

void clsFolder::DelAltFldName() {
  if (AltFldNameOnOther_.empty()) return;
  DelHiddenMsg("TovimerAltFldName", false);
  // IsAltFldName judges by this value, so it has to go together with the name.
  DelHiddenMsg("OrgFldInfo", false);
  AltFldNameOnOther_.clear();
  SetAddInFldInfo();
}

// Looks at the stored text, not at AltFldNameOnOther_; three characters or fewer count as none.
bool clsFolder::IsAltFldName() { return GetHiddenMsgValue("OrgFldInfo").size() > 3; }

void clsFolder::SetDateCompared(Date pdDateCompared) {
  const std::string text = os::date::FormatFixed(pdDateCompared);
  SetHiddenMsgValue("TovimerFldCompared", text, false);
  Log("clsFolder.SetDateCompared: folder compared on " + text);
}

Date clsFolder::GetDateCompared() {
  std::string text = GetHiddenMsgValue("TovimerFldCompared");
  if (text.empty()) return Date::NoDate();
  return kxCDate(g_, text);
}

// ---------------------------------------------------------------------------
// Structure refreshes

void clsFolder::RefreshHidSubFldNames() {
  if (g_.gbTerminating) return;
  try {
    Log("clsFolder.RefreshHidSubFldNames: runs...");
    const ol::mapi::Folders subs = Folder_.Folders();
    if (subs.Count() == 0) {
      // A stored value of one character, such as a lone ";", holds no name and is left as it is.
      if (GetHiddenMsgValue("kxSubFldNames").size() >= 2) {
        SetHiddenMsgValue("kxSubFldNames", "", false);
        Log("clsFolder.RefreshHidSubFldNames: folder " + msFolderName +
            " has not subfolders anymore. Hiddenmsg is reset.");
      }
      return;
    }
    std::string value;
    for (const ol::mapi::Folder& sub : subs) {
      if (value.empty()) value = ";";
      // Builds ";A;B;" for subfolders A and B. The sync suffix is left out, so that adding or
      // removing the indicator does not make a known subfolder look new.
      value += RemoveSyncSuffix(sub.Name()) + ";";
    }
    SetHiddenMsgValue("kxSubFldNames", value, false);
    Log("clsFolder.RefreshHidSubFldNames: subfolders of " + msFolderName + " set to: " + value);
  } catch (const Error& e) {
    Log("clsFolder.RefreshHidSubFldNames: error#(NS) " + std::to_string(e.Number()) +
        " in folder " + NameOf(Folder_) + ": " + e.Description());
  }
}

// With pbSubfldAlso the whole tree below is done first, each wrapper calling this again for its
// own subfolders; those that cannot be wrapped are passed over with everything under them.
void clsFolder::RefreshHidFldPath(bool pbSubfldAlso) {
  if (g_.gbTerminating) return;
  clsFolderMonitor& monitor = Monitor();
  if (pbSubfldAlso) {
    for (const ol::mapi::Folder& sub : Folder_.Folders()) {
      if (!monitor.IsWrappable(sub)) continue;
      if (auto wrapper = monitor.GetFldWrapper(sub, true)) wrapper->RefreshHidFldPath(true);
    }
  }
  const std::string value = monitor.CreateFolderPathAndType(Folder_, false);
  SetHiddenMsgValue("kxPrevFldPath", value, false);
  Log("clsFolder.RefreshHidFldPath: FolderPath of " + msFolderName + " refreshed to: " + value);
}

void clsFolder::RefreshHidFldName() {
  if (g_.gbTerminating) return;
  // Stores the name as last read into msFolderName, so IsFldRenamed updates that member before it
  // calls this.
  SetHiddenMsgValue("kxFldName", msFolderName, false);
  Log("clsFolder.RefreshHidFldName: refreshed to: " + msFolderName);
}

// ---------------------------------------------------------------------------
// Structure-change detection

bool clsFolder::IsSubFldAdded() {
  bool added = false;
  try {
    const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
    // Read once for the whole pass: a refresh further down does not change this copy, so a second
    // new subfolder is still noticed.
    const std::string list = GetHiddenMsgValue("kxSubFldNames");
    const ol::mapi::Folders subs = Folder_.Folders();
    const int32_t count = subs.Count();
    for (int32_t i = 1; i <= count; ++i) {
      // One sub-folder that cannot be read does not hold up the others.
      try {
        const ol::mapi::Folder sub = subs.Item(i);
        if (monitor->GetFldID(sub) == "dupitems") continue;
        const std::string name = RemoveSyncSuffix(sub.Name());
        if (list.find(";" + name + ";") != std::string::npos) continue;
        // Under a store's top-level folder a sub-folder may hold any item
        // type; elsewhere it holds its parent's.
        if (monitor->IsFldItemTypeMonitored(IsTopLevel_ ? sub : Folder_)) {
          Log("clsFolder.IsSubFldAdded: folder added = " + name);
          monitor->ProcessFldAdd(sub, Folder_);
          added = true;
        } else {
          Log("clsFolder.IsSubFldAdded: the added folder: " + sub.Name() +
              " foldertype is not monitored");
          // Puts the name into the stored list, so that the next check no longer takes this
          // subfolder for a new one.
          RefreshHidSubFldNames();
        }
      } catch (const Error&) {
      }
    }
    if (!added) {
      // The semicolons at both ends give two empty parts: ";A;B;" splits into four, less two makes
      // 2 names. If only one subfolder is left, 2 differs from 1 and the list is rebuilt; this is
      // how removed subfolders drop out of it.
      const int64_t known =
          list.size() < 3 ? 0 : static_cast<int64_t>(SplitAll(list, ";").size()) - 2;
      if (known != count) {
        Log("clsFolder.IsSubFldAdded: refreshing subfolder names because of mismatch");
        RefreshHidSubFldNames();
      }
    }
  } catch (const Error&) {
    if (!g_.gbCleaningUp) Report("clsFolder.IsSubFldAdded");
  }
  return added;
}

bool clsFolder::IsFldRenamed() {
  try {
    if (IsTopLevel_) return false;
    const std::string previous = GetHiddenMsgValue("kxFldName");
    // With no earlier name there is nothing to compare, so the present one is stored as the
    // starting point.
    if (Trim(previous).empty()) {
      RefreshHidFldName();
      return false;
    }
    msFolderName = RemoveSyncSuffix(Folder_.Name());
    if (msFolderName == previous) return false;
    if (IsSynced_) {
      Log("clsFolder.IsFldRenamed: SYNCED folder " + previous + " has been renamed to " +
          msFolderName);
      const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
      if (!protocol) Raise(kObjectMissing, "clsFolder.IsFldRenamed", "no message protocol");
      // Sent before the new name is stored: if this fails, kxFldName still holds the old name and
      // the next check finds the rename again.
      protocol->CreateMsgForAllSynced("FLDREN", folderID_ + "#%" + previous + "#%" + msFolderName,
                                      &Folder_);
    } else {
      Log("clsFolder.IsFldRenamed: unsynced folder " + previous + " has been renamed to " +
          msFolderName);
    }
    RefreshHidFldName();
    const std::shared_ptr<clsFolder> parent = HeldMonitor()->GetFldWrapper(Folder_.Parent(), true);
    if (!parent)
      Raise(kObjectMissing, "clsFolder.IsFldRenamed", "the parent folder has no wrapper");
    // Without this the parent's IsSubFldAdded would miss the new name in its list and treat the
    // renamed folder as an added one.
    parent->RefreshHidSubFldNames();
    RefreshHidFldPath(true);
    return true;
  } catch (const Error&) {
    Report("clsFolder.IsFldRenamed");
    return false;
  }
}

}  // namespace tov
