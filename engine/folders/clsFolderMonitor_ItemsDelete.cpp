// The folder monitor's item delete messages: writing ITMDEL, applying a
// received ITMDEL, CNTDEL, APPDEL or DELBLK, the rule for a message whose item
// is missing, the program's own deletes and the removal of marked duplicates.
#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

using namespace items_internal;

namespace {

// Gives an empty text instead of failing while g.lang is not set.
std::string Str(SrvGlobals& g, int16_t nr, const std::string& s1 = "", const std::string& s2 = "",
                const std::string& s3 = "") {
  return g.lang ? g.lang->GetStr(nr, s1, s2, s3) : std::string();
}

// The two error numbers that the received-delete handlers pass on to their caller under the same
// number; other errors normally end in the error handler.
bool IsFolderError(int32_t number) { return number == 887 || number == 888; }

// For log lines only: a folder that is Nothing, or whose name cannot be read, gives "", so that
// HandleItemNotFound can still write its line.
std::string DeleteNameOf(const ol::mapi::Folder& f) {
  try {
    return f.IsNothing() ? std::string() : f.Name();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void clsFolderMonitor::CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder& poFld,
                                        const PartnerList* pcolComps, bool pbDuringSyncMerge) {
  try {
    // Without an ID the receiver has nothing to look the item up by, so no message is written.
    if (psID.empty()) {
      Log("clsFolderMonitor.CreateItemDelMsg: no DEL msg created: item has no ID");
      return;
    }
    // The fields are joined by "#%" in the order ID, folder path and type, time, and optionally
    // "SM". pmsgDeleteItem reads them by position, so a new field may only go at the end:
    // "ID#%path#%time#%SM" splits into four, with "SM" at index 3.
    std::string data = psID + "#%" + CreateFolderPathAndType(poFld, false) + "#%" +
                       os::date::FormatFixed(g_.machine().clock().Now());
    if (pbDuringSyncMerge) data += "#%SM";
    const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
    if (!protocol) Raise(91, "clsFolderMonitor.CreateItemDelMsg");
    // A null list and an empty list differ: null writes for all computers synced with the folder,
    // while an empty list writes no message and only leaves the log line below.
    if (!pcolComps) {
      protocol->CreateMsgForAllSynced("ITMDEL", data, &poFld);
      return;
    }
    std::string names;
    for (const auto& comp : *pcolComps) {
      if (!comp) continue;
      protocol->CreateMsg("ITMDEL", data, *comp);
      names += comp->Name() + ", ";
    }
    Log("clsFolderMonitor.CreateItemDelMsg: DEL msg created for " + psID +
        " for computers: " + names);
  } catch (const Error&) {
    // During cleanup a failure is dropped silently. Otherwise it goes to the error handler; in
    // both cases the caller is not told.
    if (g_.gbCleaningUp) return;
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.CreateItemDelMsg", none, 0);
  }
}

// ---------------------------------------------------------------------------
// Received deletes

void clsFolderMonitor::pmsgDeleteItem(const std::string& psMsgData, clsComputer& poComp,
                                      bool& pbDelFiles) {
  // Tells the error handler how far the method came. The value 7 also steers the catch block, so
  // renumbering the steps means changing the test there.
  int16_t step = 0;
  try {
    // Set first, so that the early returns below leave the message to be deleted. Within this
    // method only HandleItemNotFound can turn it to false.
    pbDelFiles = true;
    Log("clsFolderMonitor.pmsgDeleteItem: DEL msg received from " + poComp.Name() + ": " +
        psMsgData);
    step = 1;
    const auto fields = kxSplit(g_, psMsgData, "#%");
    // ID and path are required. The time and the "SM" mark may be absent; a missing time reaches
    // HandleItemNotFound as "", which has a branch of its own there.
    if (fields.size() < 2) Raise(err::kSubscript, "clsFolderMonitor.pmsgDeleteItem");
    const std::string& id = fields[0];
    if (id == "--") return;  // a past item that is not synced
    const std::string& path = fields[1];
    const std::string msgTime = fields.size() > 2 ? fields[2] : std::string();
    const bool syncMerge = fields.size() > 3 && fields[3] == "SM";

    step = 2;
    ol::mapi::Folder folder;
    // An error in the first lookup counts as "not found", so that the second one, with its third
    // argument true, still gets its turn. Errors of the second are not swallowed here: they go to
    // the outer catch, which passes 887 and 888 on.
    try {
      folder = GetFldFromFldPath(path, false, false, false);
    } catch (const Error&) {
    }
    if (folder.IsNothing()) folder = GetFldFromFldPath(path, false, true, false);
    if (folder.IsNothing()) {
      Log("clsFolderMonitor.pmsgDeleteItem: item " + id +
          " NOT DELETED; FOLDER not found: " + path);
      return;
    }

    step = 3;
    // Only a partner that syncs the folder, or shares the item, may delete.
    const bool synced = IsSyncedWithComp(folder, poComp);
    bool dups = false;
    const ol::mapi::Message item = FindItemInFolder(id, folder, dups);
    auto refuse = [&] {
      Log("clsFolderMonitor.pmsgDeleteItem: item " + id + " NOT DELETED; folder " + folder.Name() +
          " is not synced with computer " + poComp.Name() + " and the item is not shared with it");
    };
    if (item.IsNothing()) {
      // The sync test comes before HandleItemNotFound, so a computer that does not sync the folder
      // cannot cause a message to be kept or the data to be read again. Sharing cannot be tested
      // here, as the list of sharers is kept on the item itself.
      if (!synced) return refuse();
      if (syncMerge)
        Log("clsFoldermonitor.pmsgDeleteItem: item " + id +
            " is deleted during sync merge on computer " + poComp.Name());
      HandleItemNotFound(folder, msgTime, id, pbDelFiles, "DEL", ol::mapi::Folder());
      return;
    }
    if (!synced) {
      // kxSharedWith holds computer IDs separated by ";". Blanks around an entry are ignored, and
      // a computer with an empty ID matches nothing, not even an empty entry.
      const auto shared = kxSplit(g_, GetNamedProp(item, "kxSharedWith", 0).ToString(), ";");
      bool named = false;
      for (const auto& entry : shared)
        if (!poComp.ID().empty() && Trim(entry) == poComp.ID()) named = true;
      if (!named) return refuse();
    }

    step = 4;
    const std::string subject = SubjectOf(item);
    const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc;
    // 0 means that no answer has been stored for this run, or that there is no run; the settings
    // then decide whether to ask. A stored answer skips both the settings and the question.
    int32_t answer = run ? run->ChoiceDeleteItem : 0;
    if (answer == 0) {
      // Yes is the starting answer: an item whose kind has its confirmation switched off, or is
      // not listed below, is deleted without asking. A filled type is the sign that the question
      // must be put.
      answer = kMsgYes;
      const EngineSettings& s = g_.settings;
      std::string type;
      // Contacts and distribution lists share one setting but have their own texts, 296 and 988.
      if (ItemGeneral::IsContactItem(item) || ItemGeneral::IsDistListItem(item)) {
        if (s.AskCntDelConfirmation) type = Str(g_, ItemGeneral::IsContactItem(item) ? 296 : 988);
      } else if (ItemGeneral::IsAppointmentItem(item)) {
        if (s.AskAppDelConfirmation) type = Str(g_, 297);
      } else if (ItemGeneral::IsTaskItem(item)) {
        if (s.AskTaskDelConfirmation) type = Str(g_, 298);
      } else if (ItemGeneral::IsNoteItem(item)) {
        if (s.AskNoteDelConfirmation) type = Str(g_, 788);
      } else if (ItemGeneral::IsJournalItem(item)) {
        if (s.AskJournalDelConfirmation) type = Str(g_, 1136);
      } else if (ItemGeneral::IsMailOrPost(item)) {
        if (s.AskMailDelConfirmation) type = Str(g_, 770);
      }
      if (!type.empty()) {
        step = 5;
        clsMsg msg(g_);
        msg.Message = Str(g_, 596, poComp.Name(), type, subject) + "\r\n\r\n" +
                      Str(g_, 597, type, folder.Name());
        msg.CaptionCheckBox(Str(g_, 631));
        msg.TimeOutMinutes(g_.settings.DialogTimeOutMinutes);
        answer = msg.ShowYesNoMsg();
        // The answer is stored whether it was Yes or No, so after a ticked box the later deletes
        // of the same run follow it unasked.
        if (msg.IsCheckboxSet() && run) run->ChoiceDeleteItem = answer;
      }
    }

    step = 6;
    // Only an explicit Yes deletes. After another answer pbDelFiles is still true, so the refused
    // message is not kept for a later reading.
    if (answer != kMsgYes) {
      Log("clsFolderMonitor.pmsgDeleteItem: user didn't approve deletion of item: " + subject +
          ", ID: " + id + " from folder " + folder.Name() + " subject: " + subject +
          " by computer " + poComp.Name());
      return;
    }
    // The item is opened again by its entry ID through the Outlook namespace, and the message
    // passed to DeleteItem is made from that object. A failed lookup leaves oom as Nothing, which
    // ends the method below.
    const std::string entryID = item.EntryID();
    ol::Object oom;
    try {
      oom = ItemGeneral::OutlookNS(g_).GetItemFromID(entryID);
    } catch (const Error&) {
    }
    if (oom.IsNothing()) {
      Log("clsFolderMonitor.pmsgDeleteItem: OOM item to delete could not be set");
      return;
    }
    // From here on an error is raised to the caller instead of going to the error handler, so this
    // must be set directly before the delete and not earlier.
    step = 7;
    DeleteItem(ol::mapi::Message::From(oom), false);
    const std::string line = subject + " deleted; ID: " + id + " from folder " + folder.Name() +
                             " by computer " + poComp.Name();
    if (syncMerge) {
      if (run) run->SyncMergeItemsDeleted(static_cast<int16_t>(run->SyncMergeItemsDeleted() + 1));
      Log("clsFolderMonitor.pmsgDeleteItem: SYNCMERGE item " + line);
    } else {
      Log("clsFolderMonitor.pmsgDeleteItem: item " + line);
    }
    g_.machine().loop().DoEvents();
  } catch (const Error& e) {
    // Tested before the step, so that 887 and 888 keep their own numbers even when they occur in
    // step 7.
    if (IsFolderError(e.Number()))
      Raise(e.Number(), "clsFolderMonitor.pmsgDeleteItem", e.Description());
    // The store refused the deletion: the message stays for the next
    // reading, or the item would stay here for good. The reading tells it
    // once.
    if (step == 7)
      Raise(clsProtocolProc::IsStoreWideFailure(e.Number()) ? clsProtocolProc::kKeptUnapplied : 890,
            "clsFolderMonitor.pmsgDeleteItem",
            "the item could not be deleted: error# " + std::to_string(e.Number()) + " " +
                e.Description());
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.pmsgDeleteItem", none, step);
  }
}

// Decides through pbDelFiles whether the message of a missing item is deleted or kept. The tests
// run from the plainest reason to drop it to the last resort, the FTP times. It is kept in two
// cases: the data has not yet been read again, or the message is newer than the previous FTP
// transfer. The item may still be on its way from another computer, which is why a folder synced
// with one computer only never keeps it.
void clsFolderMonitor::HandleItemNotFound(const ol::mapi::Folder& poFld,
                                          const std::string& psMsgTime, const std::string& psID,
                                          bool& pbDelFiles, const std::string& psAction,
                                          const ol::mapi::Folder& poTargetFld) {
  // Declared outside the try so that the catch block can still log the reason reached so far.
  std::string reason;
  try {
    pbDelFiles = true;
    bool multipleFtp = false;
    const bool multiple = IsSyncedWithMultipleComps(poFld, multipleFtp);
    const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc;
    const Date now = g_.machine().clock().Now();
    std::string prev;
    if (!multiple) {
      reason = "Fld syncs with one computer only; MSG is deleted";
    } else if (psMsgTime.empty()) {
      reason = "message has no creation date; older tovimer version; MSG is deleted";
    } else {
      std::string timeText = psMsgTime;
      const Date msgTime = kxCDate(g_, timeText);
      // Only the calendar days count, not the hours: a message of 1 March 23:50 reaches 5 on 6
      // March at 00:10, little more than four days later. This limit stands before the two
      // branches that keep a message, so neither can hold one beyond it.
      if (now.DatePart().Serial() - msgTime.DatePart().Serial() >= 5) {
        reason = "message CREATION DATE: " + psMsgTime + " is OLDER then 5 days; MSG is deleted";
      } else if (run && !run->DataIsReadAgain()) {
        // As long as the run says the data has not been read again, the message is kept and
        // another reading is requested. Once it has been, this branch is passed over and the FTP
        // tests decide, which prevents endless rereading.
        pbDelFiles = false;
        run->GetDataAgain(Variant(true));
        reason =
            "Retaining message; folder syncs with multiple computers so data will be read "
            "again";
      } else if (!multipleFtp) {
        reason = "Not syncing with multiple FTP computers; MSG is deleted";
      } else {
        // Without a registry object prev stays empty and is treated like a missing value.
        if (g_.registry)
          prev = g_.registry->GetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey,
                                             "FTPfilesTransferedPrev", false);
        if (prev.empty()) {
          reason = "No valid FTPfilesTransferedPrev date in registry; MSG is deleted";
        } else {
          std::string prevText = prev;
          // Equal times count as transferred. With a previous transfer at 10:00, a message of
          // 09:30 is deleted, while one of 10:15 is kept because no transfer has followed it yet.
          if (kxCDate(g_, prevText) >= msgTime) {
            reason = "Item: previous ftp transfer time " + prev +
                     " is later then message creation date " + psMsgTime + ";  MSG is deleted";
          } else {
            pbDelFiles = false;
            reason = " creationtime " + psAction + " msg: " + psMsgTime +
                     " is later then previous FTP transfer time: " + prev + " " + psAction +
                     " MSG is not deleted!";
          }
        }
      }
    }
    std::string line = "clsFoldermonitor.pmsg" + psAction + "Item: item " + psID +
                       " NOT FOUND in fld " + DeleteNameOf(poFld) + ". " + reason + ". " + psAction +
                       " not possible ";
    // Only a MOVE has a target folder; pmsgDeleteItem passes an empty one.
    if (psAction == "MOVE") line += "from: " + DeleteNameOf(poFld) + " to: " + DeleteNameOf(poTargetFld);
    Log(line);
  } catch (const Error&) {
    // pbDelFiles keeps the value it had when the error came, so a failure before one of the
    // keeping branches leaves it true.
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFoldermonitor.HandleItemNotFound", none, 0);
    Log("clsFoldermonitor.HandleItemNotFound: smg = " + reason);
  }
}

// Deletes nothing itself: it asks once about an announced batch and leaves the outcome in
// giCntDelToSkip, the number of delete messages to pass over.
void clsFolderMonitor::pmsgDeleteBulk(const std::string& psMsgData, clsComputer& poComp) {
  try {
    const auto fields = kxSplit(g_, psMsgData, "#%");
    if (fields.size() < 2) Raise(err::kSubscript, "clsFldMon.pmsgDeleteBulk");
    const std::string& count = fields[0];
    const ol::mapi::Folder folder = GetFldFromFldPath(fields[1], false, false, false);
    if (folder.IsNothing()) {
      Log("clsFolderMon.pmsgDeleteBulk: folder in message could not be found; msg= " + psMsgData);
      return;
    }
    // A computer that does not sync the folder gets no question shown, and giCntDelToSkip stays as
    // it was.
    if (!IsSyncedWithComp(folder, poComp)) {
      Log("clsFolderMon.pmsgDeleteBulk: folder " + folder.Name() + " is not synced with computer " +
          poComp.Name() + "; msg= " + psMsgData);
      return;
    }
    // Nobody there to allow it: the items stay.
    const int32_t answer =
        g_.ShowYesNoMsgBox(Str(g_, 429, poComp.Name(), count, folder.Name()), "", false, kMsgNo);
    if (answer == kMsgNo) {
      // The count is the text from the message, so "25" makes 25 messages to skip.
      g_.giCntDelToSkip = Variant(count).ToInt16();
      Log("clsFolderMon.pmsgDeleteBulk: user does NOT approve processing " + count +
          " DEL messages");
    } else {
      // Setting 0 also clears what an earlier refused batch may have left, which would otherwise
      // still count against this approved one.
      g_.giCntDelToSkip = 0;
      Log("clsFolderMon.pmsgDeleteBulk: user DOES approve processing " + count + " DEL messages");
    }
  } catch (const Error& e) {
    if (IsFolderError(e.Number())) Raise(e.Number(), "clsFldMon.pmsgDeleteBulk", e.Description());
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.pmsgDeleteBulk", none, 0);
  }
}

// ---------------------------------------------------------------------------
// The program's own deletes

void clsFolderMonitor::DeleteItem(const ol::mapi::Message& poItem, bool pbDelPermanent) {
  // An item never saved is not in the store: there is nothing to mark, and
  // a save would put it there.
  if (poItem.EntryID().empty()) {
    Log("clsFldMon.DeleteItem: unsaved item dropped by Tovimer: " + SubjectOf(poItem));
    return;
  }
  // The Deleted Items watcher sends no delete for what the program deleted.
  // A store that takes no change takes no delete either; one that only
  // refuses saves still lets the item go, and for good, so that the
  // watcher never meets it unmarked.
  bool marked = true;
  try {
    // The mark must be on the item before Delete, as the watcher reads it afterwards: "1" for a
    // permanent delete, "2" for an ordinary one.
    SetNamedProp(poItem, "DelByTovi", Variant(pbDelPermanent ? "1" : "2"), 0);
  } catch (const Error& e) {
    // Leaves before anything is removed, with the ID list untouched. pmsgDeleteItem turns this
    // into kKeptUnapplied; DelDuplicateItems stops and keeps its folder list.
    if (clsProtocolProc::IsStoreWideFailure(e.Number())) throw;
    marked = false;
    Log("clsFldMon.DeleteItem: the mark could not be saved (error# " + std::to_string(e.Number()) +
        "); the item is deleted for good");
  }
  // The ID and the parent folder are read before the delete, while the item still lies in its own
  // folder.
  const std::string id = GetItemID(poItem);
  if (!id.empty()) RemoveIDfromItemIDs(ItemGeneral::GetParentRDOFolder(g_, poItem), id);
  try {
    // Read ahead because the log line after the delete needs it.
    const std::string subject = poItem.Subject();
    poItem.Delete();
    // Out of Deleted Items as well, before its watcher looks.
    if (!marked) poItem.Delete();
    Log("clsFldMon.DeleteItem: item " + id + " deleted " + (pbDelPermanent ? "permanent" : "") +
        " by Tovimer: " + subject);
  } catch (const Error& e) {
    // The error ends here and the caller is not told. DelDuplicateItems notices it by finding the
    // same entry ID again.
    Log("clsFldMon.DeleteItem: error deleting item; error = " + e.Description());
  }
}

void clsFolderMonitor::DelDuplicateItems() {
  try {
    Log("clsFolderMonitor.DelDuplicateItems: runs...");
    if (mcolItemDelFlds.empty()) {
      Log("clsFolderMonitor.DelDuplicateItems: mcolItemDelFlds is already nothing");
      return;
    }
    // The loop walks a separate FolderList, so changes to mcolItemDelFlds during the deletes do
    // not disturb it.
    for (const ol::mapi::Folder& folder : FolderList(mcolItemDelFlds)) {
      std::string lastTried;
      while (true) {
        bool dups = false;
        // Marked duplicates all carry this fixed text as their ID, so each search returns one that
        // is left, until none is found.
        const ol::mapi::Message item = FindItemInFolder("duplicateID", folder, dups);
        if (item.IsNothing()) break;
        const std::string entryID = item.EntryID();
        // A delete that failed leaves the item to be found again.
        if (entryID == lastTried) {
          Log("clsFolderMonitor.DelDuplicateItems: duplicate " + SubjectOf(item) +
              " could not be deleted; duplicates of folder " + folder.Name() + " are left");
          break;
        }
        // Remembered before the delete: if the next search brings the same entry ID, the delete
        // had no effect and the loop would never end.
        lastTried = entryID;
        DeleteItem(item, true);
      }
    }
    // Reached only after all folders were walked, including those given up on. An error on the way
    // leaves the list filled for the next call.
    mcolItemDelFlds.clear();
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.DelDuplicateItems", none, 0);
  }
}

}  // namespace tov
