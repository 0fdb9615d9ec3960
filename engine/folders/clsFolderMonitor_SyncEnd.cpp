// A partner's sync data end here: SYNFLE closes one folder's import and
// sends back, as sync-merge items, the items of the folder that matched
// nothing the partner sent; SMREND reports on the other side what such a
// merge brought; SYNEND closes the partner's run; and a sync-merge item that
// is already here is settled by the computer that started the sync.
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr const char* kEndP = "clsFoldermonitor.pmsgSyncFldEnd: ";
constexpr const char* kMergeP = "clsFoldermonitor.MergeItemsNotYetSynced: ";
// Outlook's default item types, as DefaultItemType returns them for a folder.
constexpr int32_t kEndMailFld = 0, kEndCalendarFld = 1, kContactsFld = 2, kTasksFld = 3, kJournalFld = 4,
                  kNotesFld = 5;


}  // namespace

// The message holds the folder path, then the number of items sent or "ASM", then optionally "AB",
// as in "<path>#%12#%AB". Most steps catch their own errors and go on, so a failed address book or
// time stamp does not keep the later steps from running.
void clsFolderMonitor::pmsgSyncFldEnd(const std::string& psMsgData, clsComputer& poComp) {
  const auto sync_log = [&](const std::string& line) {
    if (g_.syncLog) g_.syncLog->WriteToLog(line);
  };
  const auto continuing = [&](const char* tag, const Error& e) {
    Log(std::string(kEndP) + "error#(NS;continuing) " + Num(e.Number()) + tag + e.Description());
  };
  // The current sync folder is cleared ahead of every check, so it is also cleared when the data
  // were skipped or the message turns out to be unusable.
  g_.goSyncFld = ol::mapi::Folder();
  if (g_.gbSkipFldSyncData) return;
  try {
    std::vector<std::string> fields;
    try {
      fields = kxSplit(g_, psMsgData, "#%");
    } catch (const Error& e) {
      // A failed split leaves the fields empty, and the size check below then ends the processing.
      continuing(" after split. Msg: ", e);
    }
    if (fields.size() < 2) {
      Log(std::string(kEndP) + "folder could not be found: " + psMsgData);
      return;
    }
    const ol::mapi::Folder folder = GetFldFromFldPath(fields[0], false, false, false);
    if (folder.IsNothing()) {
      Log(std::string(kEndP) + "folder could not be found: " + psMsgData);
      return;
    }
    // Only the sender's own sync data end here.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log(std::string(kEndP) + "folder " + folder.Name() + " is not synced with computer " +
          poComp.Name() + "; message ignored");
      return;
    }
    // "ASM" stands in the place of the item count. Such a message skips the merge and the import
    // totals, but the wrapper's time stamp and the marker file are still dealt with.
    const bool advanced = fields[1] == "ASM";
    if (fields.size() >= 3 && fields[2] == "AB") {
      try {
        folder.ShowAsOutlookAB(true);
      } catch (const Error& e) {
        continuing(" after showasAB. Msg: ", e);
      }
    }

    if (!advanced) {
      if (!g_.gbSyncFldWasEmpty) {
        // Starts as true so that a failing type check does not cost the folder its merge.
        bool monitored = true;
        try {
          monitored = IsFldItemTypeMonitored(folder);
        } catch (const Error& e) {
          continuing(" after IsFldItemTypeMonitored. Msg: ", e);
        }
        if (monitored) MergeItemsNotYetSynced(folder, poComp);
      }
      Log("CLSFOLDERMONITOR.PMSGSYCFLDEND: READY IMPORTING SYNC DATA IN FOLDER " + folder.Name());
      sync_log("READY Importing sync data in folder: " + folder.Name());
      sync_log(fields[1] + " items received for this folder from computer " + poComp.Name());
      sync_log(Num(g_.giSyncItemsImported) + " items imported successfully, " +
               (g_.giSyncErrorCount == 0 ? std::string("NO") : Num(g_.giSyncErrorCount)) +
               " items failed during importing.");
      sync_log(Num(folder.Items().Count()) + " total number of items in this folder");
    }

    // The imported items are no change of the person's.
    std::shared_ptr<clsFolder> wrapper;
    // Comes after the merge, which saves items itself, so the time written here is later than
    // those saves as well.
    try {
      wrapper = GetFldWrapper(folder, false);
      if (wrapper)
        wrapper->SetHiddenMsgValue("TovimerInspTime",
                                   os::date::FormatFixed(g_.machine().clock().Now()), false);
    } catch (const Error& e) {
      continuing(" after getfldwrapper. Msg: ", e);
    }
    // For a mail folder the wrapper also takes over the unread count as it stands after the
    // import.
    if (wrapper && folder.DefaultItemType() == kEndMailFld)
      wrapper->UnreadItemsCnt(folder.UnReadItemCount());

    // The marker is named after the folder's ID on this computer: PC10001 gives "z_PC10001.txt" in
    // the partner's remote path. It is removed last, and only if it exists.
    const std::string marker = poComp.RemotePath() + "\\z_" + GetFldID(folder) + ".txt";
    auto& files = g_.machine().files();
    if (files.FileExists(marker)) {
      files.Kill(marker);
      Log(std::string(kEndP) + marker + " deleted");
    }
  } catch (const Error& e) {
    Log(std::string(kEndP) + "error#(NS;continuing) " + Num(e.Number()) + " " + e.Description());
  }
}

// An item without an item ID matched nothing the partner sent. Each such item is either written
// out for the partners or just stamped with the folder's ID. One SMREND at the end tells every
// partner how many were sent.
void clsFolderMonitor::MergeItemsNotYetSynced(const ol::mapi::Folder& poFld, clsComputer&) {
  try {
    const int32_t type = poFld.DefaultItemType();
    const ol::mapi::Items items = poFld.Items();
    // This count serves the log and the length of the progress bar only; the loop below decides
    // anew for each item. A past appointment is counted here but may not be sent, so the bar can
    // end short of its maximum.
    const auto candidate = [&](const ol::mapi::Message& item) {
      if (!GetItemID(item).empty()) return false;
      return type != kEndMailFld || ItemGeneral::IsMailOrPost(item);
    };
    int32_t candidates = 0;
    for (const ol::mapi::Message& item : items)
      if (candidate(item)) ++candidates;
    Log(std::string(kMergeP) + Num(candidates) +
        " items already in this folder will be merged with the other computer(s)");
    g_.machine().loop().DoEvents();

    // One or two items are merged without a progress window.
    const bool show = candidates > 2;
    if (show) {
      // The window is only decoration for the merge: if it cannot be made or shown, that is logged
      // and the items are still sent.
      try {
        if (!g_.gfrmProgressSync)
          g_.gfrmProgressSync = g_.machine().Service<ProgressSyncWindows>().New(g_);
        if (const auto window = g_.gfrmProgressSync) {
          window->ProgBarMax(candidates);
          window->ProgBar(0);
          if (g_.lang) window->Busy2(g_.lang->GetStr(796, os::text::Upper(poFld.Name())));
          window->Show();
        }
      } catch (const Error& e) {
        Log(std::string(kMergeP) + "the progress window could not be shown: " + e.Description());
      }
    }

    const std::string fld_id = GetFldID(poFld);
    int32_t sent = 0;
    // Items are numbered from 1 in Outlook, and the count is taken once, before the first item is
    // processed.
    const int32_t count = items.Count();
    for (int32_t i = 1; i <= count; ++i) {
      const ol::mapi::Message item = items.Item(i);
      if (!GetItemID(item).empty()) continue;
      bool send = false;
      bool marked = false;
      bool written = false;
      switch (type) {
        // Where past appointments are not synced, a past one is marked by the appointment
        // processor and not sent. It then reaches the last branch below, where "marked" keeps the
        // folder ID from being set a second time.
        case kEndCalendarFld:
          if (ItemGeneral::IsAppointmentItem(item)) {
            if (g_.gbSyncPastApps || !IsPastAppointment(item)) {
              send = true;
            } else {
              if (!g_.goAppProc) Raise(kNoObject, kMergeP, "no appointment processor");
              g_.goAppProc->MarkPastApp(item, fld_id);
              marked = true;
            }
          }
          break;
        case kTasksFld:
          send = ItemGeneral::IsTaskItem(item);
          break;
        // Mail is counted right here. Neither "send" nor "written" is set for it, so a mail item
        // also goes through the last branch, which saves the folder ID and the time on it.
        case kEndMailFld:
          if (ItemGeneral::IsMailOrPost(item)) {
            if (!g_.goMailProc) Raise(kNoObject, kMergeP, "no mail processor");
            g_.goMailProc->CreateMailDataFiles(item, poFld, false, 6, nullptr);
            ++sent;
            // The window is fetched from the global at each step and tested, as it may be empty:
            // making it may have failed, and pmsgSyncEnd clears the pointer.
            if (show)
              if (const auto window = g_.gfrmProgressSync) window->ProgBar(sent);
          }
          break;
        // A contacts folder holds both contacts and distribution lists, and each kind has its own
        // processor.
        case kContactsFld:
          if (ItemGeneral::IsContactItem(item)) {
            if (!g_.goCntProc) Raise(kNoObject, kMergeP, "no contact processor");
            // The wrapper marks what it wrote.
            g_.goCntProc->CreateCntDataFiles(item, false, 6, poFld, nullptr);
            written = true;
          } else if (ItemGeneral::IsDistListItem(item)) {
            if (!g_.goDLProc) Raise(kNoObject, kMergeP, "no distribution-list processor");
            // The wrapper marks what it wrote.
            g_.goDLProc->CreateDLDataFiles(item, false, 6, poFld, nullptr);
            written = true;
          }
          break;
        case kJournalFld:
          if (ItemGeneral::IsJournalItem(item)) {
            if (!g_.goJournalProc) Raise(kNoObject, kMergeP, "no journal processor");
            // The wrapper marks what it wrote, or the private entry it kept.
            g_.goJournalProc->CreateJournalDataFiles(item, poFld, 6, nullptr);
            written = true;
          }
          break;
        case kNotesFld:
          if (ItemGeneral::IsNoteItem(item)) {
            if (!g_.goNoteProc) Raise(kNoObject, kMergeP, "no note processor");
            // The wrapper marks what it wrote (a sync-merge note, SYNWNT).
            g_.goNoteProc->CreateNoteDataFiles(item, poFld, 6, nullptr);
            written = true;
          }
          break;
        default:
          break;
      }
      // Appointments and tasks share this branch, since the appointment processor writes the files
      // of both.
      if (send) {
        if (!g_.goAppProc) Raise(kNoObject, kMergeP, "no appointment processor");
        g_.goAppProc->CreateAppDataFiles(item, poFld, false, 6, nullptr);
        ++sent;
        if (show)
          if (const auto window = g_.gfrmProgressSync) window->ProgBar(sent);
      } else if (written) {
        ++sent;
        if (show)
          if (const auto window = g_.gfrmProgressSync) window->ProgBar(sent);
      } else {
        // Both values are set first and stored by a single Save. If an item cannot be saved, that
        // is logged and the loop goes on with the next one.
        try {
          if (!marked) SetNamedPropUnsaved(item, "kxFldID", Variant(fld_id), 0);
          SetToviLMT(item);
          item.Save();
        } catch (const Error& e) {
          Log(std::string(kMergeP) +
              "unable to save IDs for non-synced item. error# and continuing: " + Num(e.Number()) +
              " " + e.Description());
        }
      }
      g_.machine().loop().DoEvents();
    }

    // Sent after the loop, when the number is final: three items from folder PC10001 give
    // "PC10001#$3". If nothing was sent, the partners get no message.
    if (sent > 0) {
      if (!g_.goProtProc) Raise(kNoObject, kMergeP, "no protocol processor");
      g_.goProtProc->CreateMsgForAllSynced("SMREND", fld_id + "#$" + Num(sent), &poFld);
      if (g_.syncLog)
        g_.syncLog->WriteToLog("SYNCMERGE: " + Num(sent) +
                               " items already in this folder will be merged with the other "
                               "computer(s)");
    } else if (g_.syncLog) {
      g_.syncLog->WriteToLog("There are NO items to be merged with other computers");
    }
  } catch (const Error&) {
    Report("clsFoldermonitor.MergeItemsNotYetSynced");
  }
}

// Turns the counters that the received-data reader kept during the merge into lines of the sync
// log. It changes no items. The number in the message is what the partner sent, while the reader's
// counter is what was imported here, so the two can differ.
void clsFolderMonitor::pmsgSynMergeEnd(const std::string& psMsgData, clsComputer& poComp) {
  const auto both = [&](const std::string& line) {
    Log(line);
    if (g_.syncLog) g_.syncLog->WriteToLog(line);
  };
  try {
    const std::vector<std::string> parts = kxSplit(g_, psMsgData, "#$");
    const std::string fld_id = parts.empty() ? std::string() : parts[0];
    const std::string count = parts.size() > 1 ? parts[1] : std::string();
    // An empty ID is not looked up; it goes straight to the "not found" answer.
    const ol::mapi::Folder folder = fld_id.empty() ? ol::mapi::Folder() : GetFldByID(fld_id);
    if (folder.IsNothing()) {
      both("clsFoldermonitor.pmsgSynMergeEnd: folder not found on folderID from msg " + psMsgData);
      return;
    }
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFoldermonitor.pmsgSynMergeEnd: folder " + folder.Name() +
          " is not synced with computer " + poComp.Name() + "; message ignored");
      return;
    }
    clsRemDataProcessor* const reader = g_.goRemDataProc.get();
    if (!reader) Raise(kNoObject, "clsFoldermonitor.pmsgSynMergeEnd", "no received-data reader");
    if (!g_.syncLog) return;
    // If files of the merge are still missing, the log says the items are not yet imported, and no
    // import count is given.
    if (reader->IsSyncMrgFilesMissing())
      g_.syncLog->WriteToLog("SYNCMERGE: " + count + " items received from sync merge in folder " +
                             folder.Name() + " from computer " + poComp.Name() +
                             " are NOT YET imported. Folder is not yet created or not yet synced.");
    else
      g_.syncLog->WriteToLog("SYNCMERGE: " + count + " items received from sync merge in folder " +
                             folder.Name() + " from computer " + poComp.Name() + ". " +
                             Num(reader->SyncMergeImpCounter()) +
                             " merged items have been imported sucessfully");
    // Set back once it has been reported, so that the next folder's report does not include this
    // folder's items. The delete counter below is treated the same way.
    reader->SyncMergeImpCounter(0);
    if (reader->SyncMergeDelCounter() > 0) {
      g_.syncLog->WriteEmptyLine();
      g_.syncLog->WriteToLog("SYNCMERGE: " + Num(reader->SyncMergeDelCounter()) +
                             " items received from sync merge in folder " + folder.Name() +
                             " from " + poComp.Name() +
                             " that are already present in this folder. DELETE messages have "
                             "been created for these items");
      g_.syncLog->WriteEmptyLine();
      reader->SyncMergeDelCounter(0);
    }
  } catch (const Error&) {
    Report("clsFoldermonitor.pmsgSynMergeEnd");
  }
}

// Without an error the progress window is closed. After an error it stays open and shows what went
// wrong, and the global pointer keeps hold of it.
void clsFolderMonitor::pmsgSyncEnd() {
  if (!g_.gbSyncError) {
    if (const std::shared_ptr<frmProgressSync> window = g_.gfrmProgressSync) {
      // Cleared before Unload, so code that runs while the window closes no longer finds it in the
      // global; the local pointer keeps it alive until then.
      g_.gfrmProgressSync.reset();
      window->Unload();
    }
  } else if (const std::shared_ptr<frmProgressSync> window = g_.gfrmProgressSync) {
    window->DisplayErrInfo();
  }
  if (g_.syncLog) g_.syncLog->WriteToLog("READY IMPORTING SYNCHRONIZED ITEMS");
}

// Returns true when the local duplicate was removed here, and false when the folder has no wrapper
// or its sync was not started on this computer. As only the starting side deletes, the two
// computers do not both remove their copy.
bool clsFolderMonitor::ProcessSyncMergeImport(const ol::mapi::Message& poDupItem,
                                              const ol::mapi::Folder& poFld) {
  try {
    const std::shared_ptr<clsFolder> wrapper = GetFldWrapper(poFld, false);
    if (!wrapper || !wrapper->IsSyncInitOnThis()) return false;
    Log("clsFldMon.ProcessSyncMergeImport: sync import item " + poDupItem.Subject() +
        " already exists in " + poFld.Name() + ". Duplicate will be deleted");
    // Has to come before the deletion below, because the delete message is built from the item's
    // own ID.
    CreateItemDelMsg(GetItemID(poDupItem), poFld, nullptr, true);
    // The counter is 16 bits wide. It stops at 32767, since one more would not fit; the item is
    // deleted all the same.
    if (clsRemDataProcessor* const reader = g_.goRemDataProc.get();
        reader && reader->SyncMergeDelCounter() < std::numeric_limits<int16_t>::max())
      reader->SyncMergeDelCounter(static_cast<int16_t>(reader->SyncMergeDelCounter() + 1));
    // Into Deleted Items: the partner's copy that replaces it is matched on
    // its logical ID only, so the rest of this one stays recoverable.
    DeleteItem(poDupItem, false);
    return true;
  } catch (const Error& e) {
    // The error is logged and then raised again with the same number and text, so the caller
    // learns that the duplicate was not settled.
    Log("clsFldMon.ProcessSyncMergeImport: error# not displayed " + Num(e.Number()) + " " +
        e.Description());
    Raise(e.Number(), "clsFldMon.ProcessSyncMergeImport", e.Description());
  }
}

}  // namespace tov
