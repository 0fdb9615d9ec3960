// The folder's synced-computers message "SYNCMP": written when a sync run
// ends or a computer first sends a new item of the folder in a run, and
// read by every partner, which marks the folder as synced with the other
// computers the list names.
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/protocol/clsProtocolProc.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

// With pbAlways false the folder's wrapper keeps the message to one per run: its flag is checked
// first and set before the list is built, so a call that finds no partners uses up the turn as
// well. With pbAlways true the flag is neither read nor set, and no wrapper is needed.
void clsFolderMonitor::SendSyncCompsMsgs(const ol::mapi::Folder& poFld, bool pbAlways) {
  try {
    if (!pbAlways) {
      const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false);
      if (!wrapper) Raise(91, "clsFolderMonitor.SendSyncCompsMsgs", "the folder has no wrapper");
      if (wrapper->IsSyncCompsMsgSend()) return;
      wrapper->IsSyncCompsMsgSend(true);
    }
    // The path ends in the folder's ID and the list names each partner with its access, so the
    // text reads like "<path>#*PC10001#%LAPTOP#*rw#$OFFICE2#*RO". pmsgSyncFldWithComps takes it
    // apart by the same marks.
    const std::string path = CreateFolderPathAndType(poFld, false);
    const std::string list = CreateOtherSyncCompsStr(poFld, "");
    // An empty list means the folder has no partners to tell. Returning here also means that no
    // protocol processor is needed in that case.
    if (list.empty()) return;
    if (g_.IsDetailLogging())
      Log("clsFolderMonitor.SendSyncCompsMsgs: folder " + poFld.Name() +
          " msg will be send for comps: " + list);
    if (!g_.goProtProc) Raise(91, "clsFolderMonitor.SendSyncCompsMsgs", "no protocol processor");
    g_.goProtProc->CreateMsgForAllSynced("SYNCMP", path + "#%" + list, &poFld);
  } catch (const Error&) {
    Report("clsFolderMonitor.SendSyncCompsMsgs");
  }
}

// Reads what SendSyncCompsMsgs wrote. The checks run from cheap to specific: a usable ID, a folder
// found here, a folder that is synced at all, and a sender that is one of its partners. A message
// that fails one of them is logged and dropped without changing a folder.
void clsFolderMonitor::pmsgSyncFldWithComps(const std::string& psMsgData, clsComputer& poComp) {
  try {
    // The first "#%" parts path from list. Without it the whole text counts as the path and the
    // list stays empty.
    const std::string::size_type cut = psMsgData.find("#%");
    const std::string path = psMsgData.substr(0, cut);
    const std::string list = cut == std::string::npos ? std::string() : psMsgData.substr(cut + 2);
    // The ID is searched for in the path part alone, because the entries of the list use "#*" too,
    // between name and access.
    const std::string::size_type id_at = path.find("#*");
    const std::string fld_id = id_at == std::string::npos ? std::string() : path.substr(id_at + 2);
    // A sender can write "--" where the ID belongs; it is treated like a missing ID.
    if (fld_id.empty() || fld_id == "--") {
      Log("clsFolderMonitor.pmsgSyncFldWithComps: folder ID in msg from comp " + poComp.Name() +
          " is not valid. Processing ended. " + psMsgData);
      return;
    }
    const ol::mapi::Folder folder = GetFldFromFldPath(path, false, false, false);
    if (folder.IsNothing()) {
      Log("clsFolderMonitor.pmsgSyncFldWithComps: folder " + path +
          " NOT found! Msg received from comp " + poComp.Name());
      return;
    }
    if (!IsSynced(folder)) {
      Log("clsFolderMonitor.pmsgSyncFldWithComps: SYNCMP msg for folder " + folder.Name() +
          " from " + poComp.Name() + " but fld IS NOT SYNCED ANYMORE. msg ignored!");
      return;
    }
    // Only a partner of the folder may say who else syncs it: its ID alone,
    // learnt from any message, opens nothing.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFolderMonitor.pmsgSyncFldWithComps: SYNCMP msg for folder " + folder.Name() +
          " from " + poComp.Name() +
          " but the folder is not synced with that computer. msg ignored!");
      return;
    }
    Log("clsFolderMonitor.pmsgSyncFldWithComps: processing SYNCMP msg for folder " + folder.Name() +
        " received from computer " + poComp.Name());
    MarkOtherCompsSynced(folder, fld_id, list, poComp);
  } catch (const Error& e) {
    // Excluded folders and stores not on this computer are the dispatcher's.
    if (e.Number() == 887 || e.Number() == 888) throw;
    Log("clsFoldermonitor.pmsgSyncFldWithComps: error#(NS) " + std::to_string(e.Number()) + " " +
        e.Description() + " msgData: " + psMsgData);
  }
}

// Works through the list in order and starts syncing with each named computer that is configured
// here. Entries are applied one by one, so those ahead of a malformed entry stay in force when the
// error ends the loop. Computers not configured here are gathered and shown in a single box at the
// end.
void clsFolderMonitor::MarkOtherCompsSynced(const ol::mapi::Folder& poFld,
                                            const std::string& psFldID, const std::string& psComps,
                                            clsComputer& poComp) {
  try {
    Log("clsFoldermonitor.MarkOtherCompsSynced: runs for comps: " + psComps);
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, true);
    if (!wrapper) {
      Log("clsFoldermonitor.MarkOtherCompsSynced: no FLDWRAPPER created: folder not marked for "
          "syncing");
      return;
    }
    // The sender's ID is taken over only by a folder that has none; an ID already present is left
    // as it is.
    if (wrapper->folderID().empty()) {
      Log("clsFoldermonitor.MarkOtherCompsSynced: folder has no ID on this computer. ID is been "
          "set to " +
          psFldID);
      wrapper->folderID(psFldID);
    }
    // This computer's own access comes from its wrapper. The entry that names this computer is
    // skipped below, so the sender's view of it, such as "PC1#*RO", has no effect.
    const bool read_only_here = wrapper->IsReadOnlyOnThis();
    const std::string this_comp = os::text::Upper(g_.computerName);
    int not_configured = 0;
    std::string not_configured_list;
    for (const std::string& entry : kxSplit(g_, psComps, "#$")) {
      const std::string::size_type mark = entry.find("#*");
      if (mark == std::string::npos)
        Raise(5, "clsFoldermonitor.MarkOtherCompsSynced",
              "computer entry without \"#*\": " + entry);
      // "OFFICE2#*RO" gives the name OFFICE2 and read-only access. Anything other than exactly
      // "RO" counts as read-write. Names are compared in upper case, so "newpc" and "NEWPC" are
      // the same computer.
      const std::string name = os::text::Upper(entry.substr(0, mark));
      const bool read_only_there = entry.substr(mark + 2) == "RO";
      if (name == this_comp) continue;
      std::shared_ptr<clsComputer> partner;
      for (const auto& comp : g_.gaComputers)
        if (comp && os::text::Upper(comp->Name()) == name) {
          partner = comp;
          break;
        }
      if (partner) {
        // A partner is left alone only if both the syncing and its access already agree. If
        // OFFICE2 is read-only here and the list says "rw", syncing is started again with the new
        // access.
        if (wrapper->IsSyncedWithComp(*partner) &&
            wrapper->IsSyncedROWithComp(*partner) == read_only_there)
          continue;
        StartFldSyncing(*wrapper, *partner, psFldID, read_only_here, read_only_there);
        continue;
      }
      // Up to four names are listed, joined by "; ". From the fifth on, one general text replaces
      // them all, while the log still names each computer.
      ++not_configured;
      if (not_configured < 5)
        not_configured_list += (not_configured_list.empty() ? "" : "; ") + name;
      else
        not_configured_list = Text(632);
      Log("clsFoldermonitor.MarkOtherCompsSynced: fld " + poFld.Name() +
          " should be marked for syncing with computer " + name +
          " but this computer is NOT CONFIGURED");
    }
    // The whole list text is looked up in what was shown before, so a partner that repeats its
    // message does not bring up the same box again.
    if (not_configured > 0 &&
        ms_not_configured_shown_.find(not_configured_list) == std::string::npos) {
      if (!g_.lang) Raise(91, "clsFoldermonitor.MarkOtherCompsSynced", "no language texts");
      g_.ShowMsgBox(g_.lang->GetStr(633, poComp.Name(), poFld.Name(), not_configured_list));
      ms_not_configured_shown_ += ";" + not_configured_list;
    }
  } catch (const Error&) {
    Report("clsFolderMonitor.MarkOtherCompsSynced");
  }
}

// Which side began the sync decides the call. If it was this computer, the partner's access is all
// that is passed on; otherwise the received folder ID and this computer's own access go along too.
void clsFolderMonitor::StartFldSyncing(clsFolder& poWrapper, clsComputer& poComp,
                                       const std::string& psFldID, bool pbReadOnlyOnThis,
                                       bool pbROonOther) {
  if (poWrapper.IsSyncInitOnThis())
    poWrapper.StartSyncingInitOnThis(poComp, pbROonOther);
  else
    poWrapper.StartSyncingInitOnOther(poComp, psFldID, pbReadOnlyOnThis, pbROonOther);
}

// Without a computer the folder stops syncing with all its partners. A folder that has no wrapper
// is only logged, and none is created for it.
void clsFolderMonitor::SyncFldStopOnThisComp(const ol::mapi::Folder& poFld, clsComputer* poComp) {
  const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false);
  if (!wrapper) {
    Log("clsFolderMonitor.SyncFldStopOnThisComp: no folderwrapper for folder " + poFld.Name() +
        "! Syncing cannot be stopped");
    return;
  }
  if (poComp)
    wrapper->StopSyncing(*poComp);
  else
    wrapper->StopSyncingWithAllComps();
}

}  // namespace tov
