// The wrapper registry's making and unmaking: wrapping a folder (with its
// sub-tree, and with the parent that brings a monitored folder in), the
// Deleted Items watchers, dropping one wrapper or rebuilding all of them.
#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/FolderText.h"
#include "engine/folders/clsFldDelItmsWrap.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsMsg.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// CreateFldWrap treats this number like kObjectMissing and adds advice on disabling the folder.
constexpr int32_t kFolderUnreadable = 995;


// The first of the kinds no monitoring switch covers.
constexpr int32_t kFirstOtherKind = 6;

}  // namespace

// Finds a wrapper for a folder about to be synced, making one if its item type is outside the
// monitoring switches. Types below 6 without a wrapper yield null, so type 5 is refused while type
// 6 is wrapped, provided it is supported and not excluded. Callers must expect null.
std::shared_ptr<clsFolder> clsFolderMonitor::GetFldWrapperForSyncing(
    const ol::mapi::Folder& poFld) {
  if (auto wrapper = GetFldWrapper(poFld, true)) return wrapper;
  if (g_.gbTerminating || poFld.DefaultItemType() < kFirstOtherKind || IsFldExcluded(poFld) ||
      !g_.IsSupportedFld(poFld))
    return nullptr;
  Log("clsFolderMonitor.GetFldWrapperForSyncing: wrapper created for folder " + poFld.Name() +
      " of item type " + Num(poFld.DefaultItemType()) + ", which is not monitored");
  return WrapFolder(poFld, false);
}

// Returns the folder's existing or new wrapper, or null when it gets none. With pbRecur the
// sub-folders are visited even if this folder's own type isn't monitored, since a monitored folder
// may lie below it. An error is logged and whatever was made before it is returned.
std::shared_ptr<clsFolder> clsFolderMonitor::CreateFldWrap(const ol::mapi::Folder& poFld,
                                                           bool pbRecur, bool pbRefreshHidMsg) {
  if (g_.gbTerminating) return nullptr;
  std::shared_ptr<clsFolder> result;
  // Marks how far the work got; the number appears in the log and error report as the line.
  int16_t step = 0;
  try {
    // The Outbox and search folders return before the recursion, so nothing below them is visited
    // either.
    if (poFld.EntryID() == g_.gsOutboxEntryID) return nullptr;
    if (poFld.FolderKind() == 2) {
      Log("clsFolderMonitor.CreateFldWrap: no fldwrapper for search fld " + poFld.Name());
      return nullptr;
    }
    step = 1;
    // One wrapper per folder: a second one would sink its events twice.
    if (auto existing = GetFldWrapper(poFld, false)) {
      // No early return here: with pbRecur the sub-folders are still to be visited.
      result = existing;
    } else {
      const ol::mapi::Folder parent = poFld.Parent();
      // Kind 0 is the MAPI root, so a folder directly beneath it is wrapped whatever its item
      // type. Kind 1 is an ordinary folder and 2 a search folder.
      if (parent.FolderKind() == 0) {
        Log("clsFolderMonitor.CreateFldWrap: creating wrapper for TLF " + parent.Name());
        result = WrapFolder(poFld, pbRefreshHidMsg);
        step = 2;
      } else if (IsFldItemTypeMonitored(poFld)) {
        result = WrapFolder(poFld, pbRefreshHidMsg);
        step = 3;
        step = 4;
        // A monitored folder inside a folder of an unmonitored type brings
        // that folder in, so its sub-folder events are seen.
        if (poFld.DefaultItemType() != parent.DefaultItemType() &&
            !IsFldItemTypeMonitored(parent) && parent.Parent().FolderKind() == 1 &&
            !HasFldWrapper(parent) && g_.IsSupportedFld(parent)) {
          // WrapFolder is called directly, so this adds just the one parent and neither climbs
          // further nor descends into its other sub-folders. A calendar folder inside an
          // unmonitored mail folder brings in that mail folder, unless the latter sits directly
          // under the root.
          step = 5;
          WrapFolder(parent, pbRefreshHidMsg);
        }
      } else {
        Log("clsFolderMonitor.CreateFldWrap: ITEM TYPE for folder " + poFld.Name() +
            " NOT MONITORED: no folderwrapper is created");
      }
    }
    if (pbRecur) {
      step = 7;
      const ol::mapi::Folders subs = poFld.Folders();
      // Sub-folders never refresh their hidden messages here, whatever the caller asked for the
      // top one. Each call has its own catch, so an error logged for one folder leaves its
      // siblings to be wrapped.
      if (subs.Count() > 0)
        for (const ol::mapi::Folder& sub : subs) CreateFldWrap(sub, true, false);
      step = 8;
    }
    return result;
  } catch (const Error& e) {
    // During clean-up errors are dropped without a log line.
    if (g_.gbCleaningUp) return result;
    Log("clsFolderMonitor.CreateFldWrap: error# (NS) " + Num(e.Number()) + " for fld " +
        NameOf(poFld) + " " + e.Description() + " Line# " + std::to_string(step));
    // For these two numbers the likely cause is a non-standard store, so the error handler is
    // filled in and given that explanation. Other errors end with the log line above.
    if ((e.Number() == kFolderUnreadable || e.Number() == kObjectMissing) && g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
      g_.errHandler->LineNumber(step);
      std::string action = "This error can be caused if the Outlook top level folder " +
                           GetStoreName(poFld) + " is a non standard Outlook folder.\r\n\r\n" +
                           "Please see \"error# 91 while Tovimer is starting\" on our technical "
                           "support page (" +
                           g_.techSupportPage + ") to learn how to disable that folder.";
      g_.errHandler->HandleError("clsFolderMonitor.CreateFldWrap", action, step);
    }
    return result;
  }
}

// The watcher joins the list only after SetFolder has succeeded, so a folder that fails leaves no
// half-made entry. The list itself is created on first use.
void clsFolderMonitor::CreateDelItmsFldWrapper(const ol::mapi::Folder& poDelFld) {
  try {
    auto wrapper = std::make_shared<clsFldDelItmsWrap>(g_);
    wrapper->SetFolder(poDelFld);
    if (!g_.gcolDelItmsWrappers)
      g_.gcolDelItmsWrappers = std::make_shared<std::vector<std::shared_ptr<clsFldDelItmsWrap>>>();
    g_.gcolDelItmsWrappers->push_back(std::move(wrapper));
  } catch (const Error& e) {
    if (g_.gbCleaningUp) return;
    Log("clsFolderMonitor.CreateDelItmsFldWrapper: error# (NS) " + Num(e.Number()) + " for fld " +
        NameOf(poDelFld) + " " + e.Description());
    // Raised again with the same number so the caller can decide; WrapDelItemsFlds carries on with
    // the next folder.
    Raise(e.Number(), "", e.Description());
  }
}

// Finds the wrapper by entry ID and removes the first match; one is enough because there is one
// wrapper per folder. The folder also leaves the inspection list: taking B out of ";A;B;" leaves
// ";A;".
void clsFolderMonitor::DeleteFldWrapper(const ol::mapi::Folder& poFld) {
  try {
    const std::string entryID = poFld.EntryID();
    if (mcolFldWrappers) {
      auto& wrappers = *mcolFldWrappers;
      for (size_t i = 0; i < wrappers.size(); ++i) {
        std::string id;
        // Caught inside the loop, so that one bad wrapper doesn't keep the search from reaching
        // the right one.
        try {
          id = wrappers[i]->Folder().EntryID();
        } catch (const Error&) {
          continue;  // an unreadable wrapper is no match
        }
        if (id != entryID) continue;
        // Logged before the erase, while the wrapper can still be asked for its folder.
        Log("clsFolderMonitor.DeleteFldWrapper: folderwrapper deleted for folder " +
            NameOf(wrappers[i]->Folder()));
        // Erasing shifts the later elements down, so the loop must stop here.
        wrappers.erase(wrappers.begin() + static_cast<std::ptrdiff_t>(i));
        break;
      }
    }
    // msFldsToCheck keeps the entry: the hourly check queues it all the same.
    if (g_.gsFldsToInspect.find(entryID) != std::string::npos)
      g_.gsFldsToInspect = Replace(g_.gsFldsToInspect, ";" + entryID + ";", ";");
  } catch (const Error& e) {
    Log("clsFolderMonitor.DeleteFldWrapper: unable to delete fldwrapper for folder " +
        NameOf(poFld) + ". Error#(NS) " + Num(e.Number()) + " " + e.Description());
  }
}

// Deletes the inspection-time message directly and leaves the remaining sync data to the wrapper;
// for a folder without a wrapper only the former goes. Failures are logged and not passed on.
void clsFolderMonitor::RemoveUnSyncedFldHidMsgs(const ol::mapi::Folder& poFld) {
  try {
    const ol::mapi::Message inspTime = poFld.HiddenItems().Item("TovimerInspTime");
    if (!inspTime.IsNothing()) inspTime.Delete();
    if (const auto wrapper = GetFldWrapper(poFld, false)) wrapper->RemoveAllSyncInfo();
    Log("clsFolderMonitor.RemoveUnSyncedFldHidMsgs: hidden msgs are deleted for folder " +
        poFld.Name());
  } catch (const Error& e) {
    Log("clsFolderMonitor.RemoveUnSyncedFldHidMsgs: unable to delete msgs in folder " +
        NameOf(poFld) + ". Error#(ns) " + Num(e.Number()) + " " + e.Description());
  }
}

// Clears wrappers, watchers and stores before building anything, because an existing wrapper would
// otherwise be handed back instead of being made anew.
void clsFolderMonitor::RecreateFldWrappers() {
  try {
    Log("clsFldMon.RecreateFldWrappers: all folder wrappers will be recreated");
    mcolFldWrappers.reset();
    g_.gcolDelItmsWrappers.reset();
    mcolStores.reset();
    // A lone ";" is the empty list: entries stand between semicolons, so the first one must
    // already be there.
    msFldsToCheck = ";";
    const std::vector<ol::mapi::Store> stores = GetIncludedStores();
    for (const ol::mapi::Store& store : stores) CreateWrappersForStore(store, false);
    Log("clsFldMon.RecreateFldWrappers: all folder wrappers are created again.");
  } catch (const Error&) {
    Report("clsFolderMonitor.RecreateFldWrappers");
  }
}

void clsFolderMonitor::LogSyncedFlds() {
  try {
    for (const auto& comp : g_.gaComputers) {
      if (!comp) continue;
      const std::pair<const char*, std::string> lists[] = {
          {"clsFldMon: Synced ContactFlds for ", comp->SyncCntFolders()},
          {"clsFldMon: Synced App/Task/NoteFlds for ", comp->SyncAppFolders()},
          {"clsFldMon: Synced MailFlds for ", comp->SyncMailFolders()},
      };
      // A list of up to two characters, such as ";" or ";;", holds no folder ID and isn't worth a
      // line.
      for (const auto& [head, list] : lists)
        if (list.size() > 2) Log(head + comp->Name() + ":" + list);
    }
  } catch (const Error& e) {
    // An object that can't be found gets a message with a link to the support page in place of the
    // usual error report.
    if (e.Number() == kObjectMissing) {
      clsMsg msg(g_);
      msg.Message = Text(1084);
      msg.SetHyperLink(Text(948), g_.techSupportPage);
      msg.ShowMsg(false);
      return;
    }
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
    }
    Report("clsFolderMonitor.LogSyncedFlds");
  }
}

// Wraps a default folder without looking at its item type, unlike CreateFldWrap; only exclusion
// keeps it out. An existing wrapper is kept, and errors are logged and then raised again.
void clsFolderMonitor::WrapDefaultFld(const ol::mapi::Folder& poFld) {
  try {
    if (IsFldExcluded(poFld)) {
      Log("clsFolderMonitor.WrapDefaultFld: default folder " + poFld.Name() + " is excluded");
      return;
    }
    // One wrapper per folder.
    if (!GetFldWrapper(poFld, false)) WrapFolder(poFld, false);
    Log("clsFolderMonitor.WrapDefaultFld: wrapper created for default folder " +
        poFld.Parent().Name() + "\\" + poFld.Name() + " " + GetFldID(poFld));
  } catch (const Error& e) {
    Log("clsFldMon.WrapDefaultFld: error# (NS) " + Num(e.Number()) + " " + e.Description());
    Raise(e.Number(), "", e.Description());
  }
}

void clsFolderMonitor::WrapDelItemsFlds() {
  // Declared outside the try so that a failed listing leaves it empty and the loop below simply
  // has nothing to do.
  FolderList folders;
  try {
    folders = GetAllDelItmsFlds();
  } catch (const Error& e) {
    Log("clsFolderMonitor.WrapDelItemsFlds: error# (ns) " + Num(e.Number()) + " " +
        e.Description());
  }
  for (const ol::mapi::Folder& f : folders) {
    // A try for each folder: one that can't be watched must not cost the others their watcher.
    try {
      CreateDelItmsFldWrapper(f);
    } catch (const Error& e) {
      Log("clsFolderMonitor.WrapDelItemsFlds: error# (ns) " + Num(e.Number()) + " " +
          e.Description());
    }
  }
}

}  // namespace tov
