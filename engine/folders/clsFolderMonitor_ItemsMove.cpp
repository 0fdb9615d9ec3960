// The folder monitor's item move messages: writing ITMMOV for an item the
// user moved, and applying a partner's ITMMOV here.
#include <memory>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderPathText.h"
#include "engine/folders/clsAddedItem.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/protocol/toDB.h"
#include "platform/core/Error.h"

namespace tov {

namespace {

// The item was copied, not moved.
constexpr int32_t kMovedAsCopy = static_cast<int32_t>(0x80040680);

// Without a language table the text is empty, so a message built from several of these loses words
// but can still be shown.
std::string MoveStr(SrvGlobals& g, int16_t nr, const std::string& s1 = "", const std::string& s2 = "",
                const std::string& s3 = "") {
  return g.lang ? g.lang->GetStr(nr, s1, s2, s3) : std::string();
}

// Used while an error is being handled, when the folder may not have been found yet. A second
// error from reading the name would escape that handler, so both cases give an empty name.
std::string MoveNameOf(const ol::mapi::Folder& f) {
  try {
    return f.IsNothing() ? std::string() : f.Name();
  } catch (const Error&) {
    return {};
  }
}

// The subject serves only log lines and the message box, so failing to read it must not stop a
// move.
std::string MoveSubjectOf(const ol::mapi::Message& m) {
  try {
    return m.IsNothing() ? std::string() : m.Subject();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Writing

void clsFolderMonitor::CreateItemMovMsg(const ol::Object& poItem, const ol::mapi::Folder& poFldFrom,
                                        const ol::mapi::Folder& poFldTo, bool pbCreateDuplicate,
                                        const std::string& psLogicalID,
                                        const PartnerList* pcolComps) {
  const ol::mapi::Message item = ol::mapi::Message::From(poItem);
  // Taken before anything is sent. The comparison after the try block shows whether a partner was
  // skipped during this call.
  const int64_t skipped = g_.goProtProc ? g_.goProtProc->PartnersSkipped() : 0;
  try {
    const std::string from = CreateFolderPathAndType(poFldFrom, false);
    const std::string to = CreateFolderPathAndType(poFldTo, false);
    const std::string id = GetItemID(item);
    // Without an ID nothing is sent, but control still reaches the end of the method, where the
    // item gets its new folder ID and mark.
    if (id.empty()) {
      Log("clsFldMon.CreateItemMovMsg: ITMMOV cannot be created, item has no kxSCid!!");
    } else {
      // Six fields in fixed order, such as ID#%from#%to#%False#%logicalID#%time. pmsgMoveItem
      // splits on the same separator and reads by position, so a change of order or separator must
      // be made on both sides.
      const std::string data = id + "#%" + from + "#%" + to + "#%" +
                               (pbCreateDuplicate ? "True" : "False") + "#%" + psLogicalID + "#%" +
                               os::date::FormatFixed(g_.machine().clock().Now());
      const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
      if (!protocol) Raise(91, "clsFldMon.CreateItemMovMsg");
      // A null list means the partners synced with the source folder. A list that is present but
      // empty sends to nobody.
      if (!pcolComps) {
        protocol->CreateMsgForAllSynced("ITMMOV", data, &poFldFrom);
      } else {
        std::string names;
        for (const auto& comp : *pcolComps) {
          if (!comp) continue;
          protocol->CreateMsg("ITMMOV", data, *comp);
          names += comp->Name() + ", ";
        }
        Log("clsFldMon.CreateItemMovMsg: ITMMOV for " + id + " from " + poFldFrom.Name() +
            " to: " + poFldTo.Name() + "; " + item.Subject() + " for computers: " + names);
      }

      if (ItemGeneral::IsMailOrPost(item) && g_.settings.SyncMailUnreadFlag) {
        // kxUnread is compared with the item's present state. Only a difference, and a synced
        // target, leads to a change message, which is written after the ITMMOV so that it concerns
        // the item in its new folder.
        const bool lastSent = GetNamedProp(item, "kxUnread", 2).ToBool();
        if (lastSent != item.UnRead() && IsSynced(poFldTo)) {
          Log("clsFldMon.CreateItemMovMsg: email move has changed the read/unread flag: maiupd "
              "msg created");
          CreateItemChangedMsg(item, poFldTo);
        }
      }
      // A contact changed since it last went: from here on the target knows
      // it as unchanged, so its change goes now, after the move, to the
      // copies the move put in the target.
      if (ItemGeneral::IsContactItem(item) && IsSynced(poFldTo))
        CreateItemChangedMsg(poItem, poFldTo);

      // Reached only when the messages above were written without an error; otherwise the ID stays
      // on the source folder's list.
      RemoveIDfromItemIDs(poFldFrom, id);
      if (ItemGeneral::UsesCalendarMetaData(g_, item)) {
        // Bound parameters: the IDs come from items and messages.
        os::db::Statement query{"update calendar set folderID = ?, lmt = ? where toviID = ?",
                                {Variant(GetFldID(poFldTo)),
                                 toDB::DateTimeParam(g_.machine().clock().Now()), Variant(id)}};
        // In these modes the update is added to a text file through the protocol object, and the
        // database is not touched here.
        if (g_.gbLocalModeLAN || ItemGeneral::MetaDataViaTxtFile()) {
          protocol->AppendToMetaDataTxtFile(query);
        } else {
          clsMetaData md(g_);
          // The result is the number of rows changed. Zero, as when the calendar table has no row
          // with this ID, is logged and is not treated as an error.
          if (md.ActionQuery(query) > 0) {
            Log("clsFldMon.CreateItemMovMsg: metaData has been updated with new folderID for "
                "item " +
                id);
          } else {
            Log("clsFldMon.CreateItemMovMsg: metaData has NOT been updated with new folderID for "
                "item " +
                id);
          }
        }
      }
    }
  } catch (const Error&) {
    // During clean-up the error is dropped without a report. In both cases the method goes on to
    // the folder ID and mark below.
    if (!g_.gbCleaningUp) {
      std::string none;
      if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.CreateItemMovMsg", none, 0);
    }
  }
  // A partner missed the move: the item keeps the folder ID it came from,
  // so the next inspection sees the move again and tells every partner.
  if (g_.goProtProc && g_.goProtProc->PartnersSkipped() != skipped) {
    try {
      KeepForNextInspection(item, GetFldID(poFldFrom));
      item.Save();
    } catch (const Error&) {
      std::string none;
      if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.CreateItemMovMsg", none, 7);
    }
    // Leaves before the target's folder ID and a new mark are written, since those would make the
    // move look finished.
    return;
  }
  // The next inspection of the target must see the item as known.
  try {
    // Also reached after an error handled above, provided the count of skipped partners did not
    // change.
    SetNamedProp(item, "kxFldID", Variant(GetFldID(poFldTo)), 0);
    SetToviLMT(item);
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.CreateItemMovMsg", none, 7);
  }
}

// ---------------------------------------------------------------------------
// Received moves

void clsFolderMonitor::pmsgMoveItem(const std::string& psMsgData, clsComputer& poComp,
                                    bool& pbDelFiles) {
  // Names the stage for the error handler. The stages run from reading the fields, through finding
  // both folders and the item, to the checks in the target and the move itself, and each early
  // return leaves the item unmoved.
  int16_t step = 0;
  std::string id;
  ol::mapi::Folder source, target;
  // Lowers the global flag on every way out, including early returns and exceptions. It is bound
  // here although the flag is raised only in step 8.
  struct MovingFlag {
    bool& flag;
    ~MovingFlag() { flag = false; }
  } moving{g_.gbMovingItem};
  try {
    Log("clsFoldermonitor.pmsgMoveItem: processing msg: " + psMsgData);
    // Set at once, so a move that is ignored or refused also returns true. Of the calls below,
    // only HandleItemNotFound is handed this variable and can change it.
    pbDelFiles = true;
    step = 1;
    const std::vector<std::string> f = kxSplit(g_, psMsgData, "#%");
    // Two folders are the least a move names; the check box of error 9
    // speaks of a different version.
    if (f.size() < 3) Raise(9, "clsFoldermonitor.pmsgMoveItem");
    id = f[0];
    bool duplicate = false;
    if (f.size() > 3) {
      // Any other spelling counts as false, and so does a message of three fields, which has no
      // such value.
      duplicate = f[3] == "True" || f[3] == "true" || f[3] == "-1";
      // Three fields are accepted, and so are five or more, but exactly four is an error: with the
      // duplicate flag the logical ID must come too.
      if (f.size() < 5) Raise(9, "clsFoldermonitor.pmsgMoveItem");
    }
    // A message of five fields carries no time, so an empty text goes on to HandleItemNotFound.
    const std::string msgTime = f.size() >= 6 ? f[5] : std::string();
    if (!folderpath::IsReadable(f[1]) || !folderpath::IsReadable(f[2])) {
      Log("clsFoldermonitor.pmsgMoveItem: item " + id +
          " NOT MOVED; a folder path of the message cannot be read: " + psMsgData);
      return;
    }

    step = 2;
    source = GetFldFromFldPath(f[1], false, false, false);  // 887 and 888 go on as they are
    if (source.IsNothing()) {
      Log("clsFoldermonitor.pmsgMoveItem: sourceFolder not found: " + f[1]);
      return;
    }
    if (!IsSyncedWithComp(source, poComp)) {
      Log("clsFoldermonitor.pmsgMoveItem: item " + id + " NOT MOVED; folder " + source.Name() +
          " is not synced with computer " + poComp.Name());
      return;
    }

    step = 3;
    try {
      target = GetFldFromFldPath(f[2], false, false, false);
    } catch (const Error& e) {
      Log("clsFoldermonitor.pmsgMoveItem: target toplevel folder not in msg, error# " +
          std::to_string(e.Number()));
      // Only 888 is dealt with here, and its description carries the name of the top-level folder.
      // Other errors go to the outer handler.
      if (e.Number() != 888) throw;
      const std::string topLevel = e.Description();
      // A name found in the TopLevelFlds setting is raised as 888 again, which the outer handler
      // passes to the caller. Only a name not found there leads to the deletion below.
      if (RegString("TopLevelFlds", true).find(topLevel) != std::string::npos)
        Raise(888, "clsFoldermonitor.pmsgMoveItem", topLevel);
      // The target is in a data file only the sender has: the item left
      // this computer's folders.
      bool dups = false;
      const ol::mapi::Message gone = FindItemInFolder(id, source, dups);
      if (!gone.IsNothing()) {
        DeleteItem(gone, false);
        Log("clsFoldermonitor.pmsgMoveItem: targetfolder in .pst folder on other machine. Item is "
            "deleted in the sourcefolder " +
            source.Name());
      }
      return;
    }
    // A target this computer lacks is not made for the move: the item stays
    // where it is.
    if (target.IsNothing()) target = GetFldFromFldPath(f[2], false, true, false);
    if (target.IsNothing()) {
      Log("clsFoldermonitor.pmsgMoveItem: targetFolder not found: " + f[2]);
      return;
    }
    // Compared by entry ID because two different path texts can lead to the same folder.
    if (source.EntryID() == target.EntryID()) {
      Log("clsFoldermonitor.pmsgMoveItem: source- and targetFolder are the same, move msg ignored");
      return;
    }

    step = 4;
    bool dups = false;
    ol::mapi::Message item = FindItemInFolder(id, source, dups);
    if (item.IsNothing()) {
      // The message time and the target go along, so that the decision about a missing item, and
      // about the message files, is made there.
      HandleItemNotFound(source, msgTime, id, pbDelFiles, "MOVE", target);
      return;
    }
    const std::string subject = MoveSubjectOf(item);
    if (!IsItemMonitored(item)) {
      Log("clsFoldermonitor.pmsgMoveItem: itemtype NOT monitored, item not moved. ID: " + id +
          " subject: " + subject);
      return;
    }

    step = 5;
    bool dupsInTarget = false;
    // The target is searched for the same ID first, because the move would otherwise leave two
    // items with one ID in that folder.
    const ol::mapi::Message existing = FindItemInFolder(id, target, dupsInTarget);
    if (!existing.IsNothing()) {
      const std::string existingSubject = MoveSubjectOf(existing);
      Log("clsFldMon.pmsgMoveItem: item to move with ID: " + id +
          " exist already in targetfolder " + target.Name() +
          "!. Move msg will be ignored. Item subject: " + subject +
          " existing item in targetfolder subject: " + existingSubject);
      if (g_.registry && g_.registry->GetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey,
                                                   "ShowMoveMsg", true) == 0) {
        const std::string text = MoveStr(g_, 584, poComp.Name(), source.Name(), target.Name()) +
                                 MoveStr(g_, 616) + "\r\n\r\n" + MoveStr(g_, 587, source.Name()) + " " +
                                 subject + "\r\n" + MoveStr(g_, 588, target.Name()) + " " +
                                 existingSubject + "\r\n\r\n" + MoveStr(g_, 589, MoveStr(g_, 624));
        g_.ShowMsgBox(text, "ShowMoveMsg", true);
      }
      return;
    }

    step = 6;
    // When the sender set the duplicate flag, the logical-ID check is skipped and the item moves
    // even if the target holds a matching one.
    if (!duplicate) {
      clsAddedItem check(g_);
      check.FldFrom(source);
      check.FldIn(target);
      check.item(item);
      // The sender, held without owning it, for the question's text.
      check.Computer(std::shared_ptr<clsComputer>(std::shared_ptr<clsComputer>(), &poComp));
      check.MultipleItems(true);
      const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc;
      // The choice kept by the current run is the starting value and is written back after a
      // match, so the next move message of the run begins with it. Without a run it starts at 0.
      check.ChoiceWhenDupIDs(run ? run->ChoiceLogicalDupIDs : 0);
      check.Action("PMSGMOV");
      check.IsActionSet(true);
      if (check.IsInFldOnLogicalID()) {
        if (run) run->ChoiceLogicalDupIDs = check.ChoiceWhenDupIDs();
        if (!check.CreateDuplicate()) return;  // stays in the source folder
      }
    }

    step = 7;
    const bool isMail = ItemGeneral::IsMailItem(item);
    bool flagWasComplete = false;
    // A completed flag is taken off before the move and put back afterwards, on the moved item or,
    // if the move fails, on the item left behind. flagWasComplete remembers that this is owed.
    if (isMail && item.Get("FlagStatus").ToInt32() == 1) {
      item.Set("FlagStatus", 0);
      flagWasComplete = true;
    }
    step = 8;
    // Raised before the save and the event loop below, so that handlers they set off already find
    // it set.
    g_.gbMovingItem = true;
    // Written before the move, so the item arrives in the target already carrying its ID and that
    // folder's ID.
    SetIDsInNamedProps(item, id, GetFldID(target));
    item.Save();
    // Lets events already waiting, such as those from the save, run before the item changes
    // folder.
    g_.machine().loop().DoEvents();
    g_.machine().loop().Sleep(100);
    step = 9;
    ol::mapi::Message moved;
    try {
      moved = item.Move(target);
    } catch (const Error&) {
      // The item stays where it is: with its flag as it was.
      if (flagWasComplete) {
        item.Set("FlagStatus", 1);
        item.Save();
      }
      throw;
    }
    if (flagWasComplete) {
      // The item as it now stands in the target folder.
      const ol::mapi::Message& now = moved.IsNothing() ? item : moved;
      // When Move gave back no object, the flag is set through the reference held from before the
      // move.
      now.Set("FlagStatus", 1);
      now.Save();
    }
    Log("clsFoldermonitor.pmsgMoveItem: item " + id + " moved from: " + source.Name() +
        " to: " + target.Name());
    // Gone from the source by the partner's move, not deleted here: the
    // source's next check for deletions must not send it as a delete.
    RemoveIDfromItemIDs(source, id);
  } catch (const Error& e) {
    // These two folder errors belong to the caller and are passed on with their description,
    // without a report here.
    if (e.Number() == 887 || e.Number() == 888)
      Raise(e.Number(), "clsFoldermonitor.pmsgMoveItem", e.Description());
    // The low 16 bits of 0x80040680 are 0x0680, which is 6 * 256 + 128 = 1664, the number named in
    // the log line.
    if (e.Number() == kMovedAsCopy) {
      Log("clsFldMon.pmsgMoveItem: error 1664 = unable to move item ignored: " + id +
          " not moved but copied from: " + MoveNameOf(source) + " to: " + MoveNameOf(target));
      // The exception jumped over RemoveIDfromItemIDs, so the ID stays on the source folder's
      // list, in keeping with an item that was copied.
      return;
    }
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFoldermonitor.pmsgMoveItem", none, step);
    // Error 9, raised above for a message with too few fields, also tells the user, in addition to
    // the normal error report.
    if (e.Number() == 9) g_.ShowMsgBox(MoveStr(g_, 536), "MoveItmErr9", true);
  }
}

}  // namespace tov
