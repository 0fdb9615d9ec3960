// Stopping a folder's sync: by the person on this computer (the partners
// are told with "SYNFNO"), by a partner's "SYNFNO", by the maintenance
// dialog that strips folders of every ID, and, without any message, when
// a folder tree is deleted.
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/protocol/clsProtocolProc.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Controls.h"

namespace tov {
namespace {

// The default item type of a mail folder, the same 0 that ends its segment in a path.
constexpr int32_t kMailFld = 0;

}  // namespace

// Checks the password and the read-only state, asks how far to stop, then tells the partners and
// marks each chosen folder unsynced here. Any refusal on the way returns before anything is
// changed.
void clsFolderMonitor::StopFldSync(const ol::mapi::Folder& poFld, bool pbStopWithAll,
                                   bool pbPswAsked) {
  try {
    // pbPswAsked is for a caller that has already asked, so that the person is not asked twice.
    if (!pbPswAsked && !g_.IsPswAdminOk(Text(1087))) {
      Log("clsFoldermonitor.StopFldSync: password protected: psw not correct");
      return;
    }
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false);
    // A folder that is read-only here cannot be stopped from this computer; the person is told so
    // and nothing is sent.
    if (wrapper && wrapper->IsReadOnlyOnThis()) {
      if (!g_.lang) Raise(kNoObject, "clsFoldermonitor.StopFldSync", "no language texts");
      g_.ShowMsgBox(g_.lang->GetStr(1201, poFld.Name()));
      return;
    }

    bool with_all = false;
    bool with_mail_subs = false;
    if (pbStopWithAll) {
      with_all = true;
    } else {
      int partners = 0;
      for (const auto& comp : g_.gaComputers) {
        if (comp && IsSyncedWithComp(poFld, *comp)) ++partners;
        // Only "fewer than two" or "two and more" matters for the choice of question, so counting
        // stops at 2. Empty places in the list are skipped.
        if (partners >= 2) break;
      }
      if (!g_.lang) Raise(kNoObject, "clsFoldermonitor.StopFldSync", "no language texts");
      if (partners >= 2) {
        clsMsg msg(g_);
        msg.Message = g_.lang->GetStr(962, poFld.Name());
        msg.Option1 = g_.lang->GetStr(960);
        msg.Option2 = g_.lang->GetStr(961);
        msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
        // The offer to include subfolders appears only for a mail folder that has some. In the
        // other branches with_mail_subs stays false and just the one folder is stopped.
        if (poFld.DefaultItemType() == kMailFld && poFld.Folders().Count() > 0)
          msg.CaptionCheckBox(g_.lang->GetStr(1180));
        const int32_t answer = msg.ShowOptionsMsg(true);
        // Cancel, a time-out or a suppressed question stops nothing.
        if (msg.IsCanceled() || (answer != kMsgOption1 && answer != kMsgOption2)) return;
        // The second option stops the sync among all computers, the first only between this one
        // and its partners.
        with_all = answer == kMsgOption2;
        with_mail_subs = msg.IsCheckboxSet();
      } else {
        // Only a yes stops: no answer is no consent.
        clsMsg msg(g_);
        msg.Message = g_.lang->GetStr(479);
        msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
        if (msg.ShowYesNoMsg() != kMsgYes) return;
      }
    }

    FolderList folders;
    if (with_mail_subs)
      GetAllEmailSubFlds(poFld, folders);
    else
      folders.push_back(poFld);
    // Tested before the loop, so that no folder is marked unsynced here while its partners cannot
    // be told.
    if (!g_.goProtProc) Raise(kNoObject, "clsFoldermonitor.StopFldSync", "no protocol processor");
    for (const ol::mapi::Folder& folder : folders) {
      // The path must carry the folder's ID, because the receiver ignores a "SYNFNO" without one.
      // The added "#%all" gives the message a second field, "...#*OFFICEPC0007#%all", and that
      // field is what tells the partner to stop with everyone.
      std::string data = CreateFolderPathAndType(folder, false);
      if (with_all) data += "#%all";
      g_.goProtProc->CreateMsgForAllSynced("SYNFNO", data, &folder);
      if (g_.syncLog)
        g_.syncLog->WriteToLog("clsFoldermonitor.StopFldSync: SYNCING FOLDER " + folder.Name() +
                               " IS STOPPED WITH ALL COMPUTERS; FOLDER IS MARKED UNSYNCED!");
      // A null computer means the sync ends here with all partners, whichever option was chosen.
      // The message is made first, while the folder is still marked as synced.
      SyncFldStopOnThisComp(folder, nullptr);
      Log("clsFolderMonitor.StopFldSync: syncing of folder " + poFld.Name() +
          " stopped on This computer");
    }
  } catch (...) {
    // A failure ends the loop: folders already handled stay stopped and the rest keep their sync.
    Report("clsFolderMonitor.StopFldSync");
  }
}

// Takes a partner's "SYNFNO": finds the folder by its ID, makes sure that this partner syncs it,
// tells the person, then stops either with that partner or with all. A message that fails one of
// the checks changes nothing.
void clsFolderMonitor::pmsgSyncFldNoMore(const std::string& psMsgData, clsComputer& poComp) {
  try {
    // "...#$Family2#*OFFICEPC0007#%all" gives two fields, the path and "all"; without the ending
    // there is just the path.
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    const std::string path = fields.empty() ? std::string() : fields[0];
    const std::string::size_type id_at = path.find("#*");
    if (id_at == std::string::npos)
      Raise(9, "clsFolderMonitor.pmsgSyncFldNoMore", "folder path without a folder ID: " + path);
    const std::string fld_id = path.substr(id_at + 2);
    // Without a real ID the lookup would fall back to names and could stop a different folder that
    // happens to be called the same.
    if (fld_id.empty() || fld_id == "--") {
      Log("clsFolderMonitor.pmsgSyncFldNoMore: folder ID is not valid. Processing ended. " +
          psMsgData);
      return;
    }
    // With creation and search by name both off, and a real ID ensured above, only a match on the
    // ID can return a folder.
    const ol::mapi::Folder folder = GetFldFromFldPath(path, false, false, false);
    if (folder.IsNothing()) {
      Log("clsFoldermonitor.pmsgSyncFldNoMore: folder to End syncing with NOT FOUND: " + path);
      return;
    }
    // A partner speaks only for folders it syncs with this computer.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFoldermonitor.pmsgSyncFldNoMore: folder " + folder.Name() +
          " is not synced with computer " + poComp.Name() + "; message ignored");
      return;
    }
    Log("clsFoldermonitor.pmsgSyncFldNoMore: " + psMsgData + " for computer: " + poComp.Name());
    if (!g_.lang) Raise(kNoObject, "clsFolderMonitor.pmsgSyncFldNoMore", "no language texts");
    g_.ShowMsgBox(g_.lang->GetStr(172, poComp.Name(), folder.Name()), "ShowFldSyncStopped", false);
    // The presence of a second field decides; its text is not looked at.
    if (fields.size() > 1) {
      if (g_.syncLog)
        g_.syncLog->WriteToLog("clsFoldermonitor.pmsgSyncFldNoMore: computer " + poComp.Name() +
                               " instructs to STOP SYNCING FOLDER " + folder.Name() +
                               " WITH ALL COMPUTERS; FOLDER IS MARKED UNSYNCED!");
      SyncFldStopOnThisComp(folder, nullptr);
    } else {
      if (g_.syncLog)
        g_.syncLog->WriteToLog("clsFoldermonitor.pmsgSyncFldNoMore: computer " + poComp.Name() +
                               " instructs to STOP SYNCING FOLDER " + folder.Name() +
                               " WITH COMPUTER " + poComp.Name());
      // Only the sender's sync ends; the folder stays synced with other partners.
      SyncFldStopOnThisComp(folder, &poComp);
    }
  } catch (const Error& e) {
    // Excluded folders and stores not on this computer are the dispatcher's.
    if (e.Number() == 887 || e.Number() == 888) throw;
    // Report is given just the procedure's name, so the number and description are handed to the
    // error handler beforehand.
    if (g_.errHandler) {
      g_.errHandler->ErrorNumber(e.Number());
      g_.errHandler->ErrorDescription(e.Description());
    }
    Report("clsFolderMonitor.pmsgSyncFldNoMore");
  }
}

// Strips the given folders of their IDs, ending the sync of each synced one first. Subfolders are
// handled only if the list holds them.
void clsFolderMonitor::RemoveAllItemAndFldIDs(forms::Label* plblStatus,
                                              const FolderList& pcolFlds) {
  try {
    // Monitoring stops before the first ID goes, so that the removals are not taken for changes by
    // the person. It is not started again here.
    if (g_.goManager) g_.goManager->StopMonitoring(false);
    for (const ol::mapi::Folder& folder : pcolFlds) {
      if (g_.syncLog)
        g_.syncLog->WriteToLog(
            "clsFolderMonitor.RemoveAllItemAndFldIDs: REMOVING ALL IDS IN FOLDER " + folder.Name());
      // The label is optional; without it, or without language texts, the work goes on silently.
      if (plblStatus && g_.lang)
        plblStatus->Caption(g_.lang->GetStr(178, os::text::Upper(folder.Name())));
      // Lets waiting window events run between folders, so that the new caption can be painted
      // during a long run.
      g_.machine().loop().DoEvents();
      if (IsSynced(folder)) {
        if (!g_.goProtProc)
          Raise(kNoObject, "clsFolderMonitor.RemoveAllItemAndFldIDs", "no protocol processor");
        // The path is built while the folder still has its ID; after RemoveIDsFromFld the partners
        // could not find the folder. Without "#%all" they stop with this computer only.
        g_.goProtProc->CreateMsgForAllSynced("SYNFNO", CreateFolderPathAndType(folder, false),
                                             &folder);
        if (g_.syncLog)
          g_.syncLog->WriteToLog("clsFoldermonitor.RemoveAllItemAndFldIDs: SYNCING FOLDER " +
                                 folder.Name() +
                                 " IS STOPPED WITH ALL COMPUTERS; FOLDER IS MARKED UNSYNCED!");
        SyncFldStopOnThisComp(folder, nullptr);
      }
      // Runs for unsynced folders too, since they can still hold IDs.
      RemoveIDsFromFld(folder, false);
    }
  } catch (...) {
    Report("clsFolderMonitor.RemoveAllItemAndFldIDs");
  }
}

// Works from the deepest folders up and sends no message. A null poComp ends the sync with all
// computers, otherwise it ends only with the one given.
void clsFolderMonitor::StopFldAndSubfldsSyncing(const ol::mapi::Folder& poFld,
                                                bool pbDeleteWrappers, clsComputer* poComp) {
  try {
    // Each call catches its own errors, so a failure in one subfolder is reported there and its
    // neighbours are still handled.
    for (const ol::mapi::Folder& sub : poFld.Folders())
      StopFldAndSubfldsSyncing(sub, pbDeleteWrappers, poComp);
    if (IsSynced(poFld)) {
      if (!poComp) {
        if (g_.syncLog)
          g_.syncLog->WriteToLog("clsFolderMonitor.StopFldAndSubfldsSyncing: FOLDER " +
                                 poFld.Name() + " IS MARKED UNSYNCED WITH ALL COMPUTERS!");
      } else if (g_.syncLog) {
        g_.syncLog->WriteToLog("clsFolderMonitor.StopFldAndSubfldsSyncing: FOLDER " + poFld.Name() +
                               " IS MARKED UNSYNCED WITH COMPUTER " + poComp->Name());
      }
      SyncFldStopOnThisComp(poFld, poComp);
    }
    // The wrapper goes last, after the sync state has been read and cleared, and it goes for
    // unsynced folders as well.
    if (pbDeleteWrappers) DeleteFldWrapper(poFld);
  } catch (...) {
    Report("clsFolderMonitor.StopFldAndSubfldsSyncing");
  }
}

}  // namespace tov
