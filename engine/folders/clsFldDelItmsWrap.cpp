/*
 * Turns what lands in a Deleted Items folder into delete messages for the partner computers.
 * SetFolder must come first: it hooks the folder's item and folder events. Item events only arm
 * the "ItemDeleted" timer. ProcessChanges then purges the items marked DelByTovi "1", searches for
 * those whose kxFldID is not "del", and for each one ProcessItemDel finds the source folder, has
 * SendDelMsg write the message and stamps kxFldID "del". That stamp lives on the item, so it
 * survives a restart and keeps a deletion from being told twice. Deleted folders skip the timer
 * and are handled inside their own event.
 */
#include "engine/folders/clsFldDelItmsWrap.h"

#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsMsg.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Props.h"
#include "platform/ol/Restriction.h"

namespace tov {
using namespace ItemGeneral;
namespace {

constexpr int32_t kNamedPropRead = 998;
// Picks the log line only; an item that fails to read with another error is treated the same way.
constexpr int32_t kItemGone = -131063;
// The comparison is strictly greater: 25 deleted contacts go through without a question, 26 bring
// it up.
constexpr int32_t kMassDelLimit = 25;
constexpr int32_t kDelayMs = 500;
constexpr int32_t kRetryMs = 30000;
// Together these bound the wait for the add-in: about one second, with a look every 50 ms, so
// roughly 20 looks at most.
constexpr int32_t kAddinWaitMs = 1000;
constexpr int32_t kLookPauseMs = 50;


// Used for log lines and dialog texts, often for items that may already be gone. An unreadable
// subject becomes an empty string, so logging cannot abort the work around it.
std::string WrapSubjectOf(const ol::mapi::Message& m) {
  try {
    return m.Subject();
  } catch (const Error&) {
    return {};
  }
}

// Accepts an empty folder as well as one whose name cannot be read; both give an empty string.
std::string WrapNameOf(const ol::mapi::Folder& f) {
  try {
    return f.IsNothing() ? std::string() : f.Name();
  } catch (const Error&) {
    return {};
  }
}

// 2 is Outlook's value for private. Personal (1) and confidential (3) do not count as private
// here.
bool IsPrivate(const ol::mapi::Message& m) { return m.Sensitivity() == 2; }

}  // namespace

clsFldDelItmsWrap::clsFldDelItmsWrap(SrvGlobals& g) : g_(g) {}

// Both event sinks were given this object in SetFolder, so they are released first, while it is
// still whole.
clsFldDelItmsWrap::~clsFldDelItmsWrap() {
  moDeletedFolders.Reset();
  moDeletedItems.Reset();
  Folder_ = {};
}

// Raises rather than handing back an empty reference, so a caller without a monitor ends up in its
// error handling instead of going on.
clsFolderMonitor& clsFldDelItmsWrap::Monitor() const {
  if (!g_.gofldmon) Raise(kObjectMissing, "clsFldDelItmsWrap", "the folder monitor is not there");
  return *g_.gofldmon;
}

void clsFldDelItmsWrap::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// piLineNr carries the step counter of the calling method, which tells how far it had come when
// the error struck.
void clsFldDelItmsWrap::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

// Without a language table the text is empty, so callers need no check of their own.
std::string clsFldDelItmsWrap::Text(int16_t piNr, const std::string& s1,
                                    const std::string& s2) const {
  return g_.lang ? g_.lang->GetStr(piNr, s1, s2) : std::string();
}

// Folder_ is set before the sinks are hooked, because the run that their events lead to reads it.
void clsFldDelItmsWrap::SetFolder(const ol::mapi::Folder& poFld) {
  Folder_ = poFld;
  moDeletedItems.Set(poFld.Items(), *this);
  moDeletedFolders.Set(poFld.Folders(), *this);
  // Has its own try: a store name or count that cannot be read costs this log line but not the
  // check for waiting work below.
  try {
    Log("clsFldDelItmsWrap.SetFolder: deleted items folder in " + poFld.Store().Name() +
        " contains " + Num(poFld.Items().Count()) + " items");
  } catch (const Error&) {
  }
  // What the program deleted for good before a stop, whose purge the stop
  // cut off, is purged at the start rather than an hour later; a deletion
  // the stop kept from being told (not yet marked as told) is told at once,
  // not left to the hourly check of its folder.
  try {
    // An armed timer already leads to a run that does both searches, so looking here would add
    // nothing.
    if (poFld.Items().Count() == 0 || g_.timers().IsTimerSet("ItemDeleted")) return;
    // The results only decide whether to arm the timer; ProcessChanges searches again by itself.
    // One match is enough, so the second search is made only when the first finds nothing.
    std::optional<ItemList> waiting = GetItemsToDelPermanent();
    if (!waiting || waiting->empty()) waiting = GetChangedItems();
    if (waiting && !waiting->empty()) g_.StartTimer("ItemDeleted", kDelayMs, {}, {}, {}, {});
  } catch (const Error&) {
  }
}

// The item is used for the log only. The run finds it through the missing "del" mark, so 40 items
// deleted together need one timer, and an item arriving while it is armed is still picked up.
void clsFldDelItmsWrap::moDeletedItems_ItemAdd(const ol::mapi::Message& item) {
  try {
    if (g_.IsDetailLogging())
      Log("clsFldDelItmsWrap.moDeletedItems_ItemAdd: item deleted: " + WrapSubjectOf(item));
    // One run for a burst of deletions: an armed timer is left as it is.
    if (!g_.timers().IsTimerSet("ItemDeleted"))
      g_.StartTimer("ItemDeleted", kDelayMs, {}, {}, {}, {});
  } catch (const Error&) {
  }
}

// Nothing about single items is kept in memory, so a removal needs no upkeep beyond the log line.
void clsFldDelItmsWrap::moDeletedItems_ItemRemove(const std::string&) {
  try {
    if (g_.IsDetailLogging())
      Log("clsFldDelItmsWrap.moDeletedItems_ItemRemove: item removed from Deleted Items");
  } catch (const Error&) {
    Report("clsFldDelItmsWrap.moDeletedItems_ItemRemove");
  }
}

void clsFldDelItmsWrap::moDeletedFolders_FolderChange(const ol::mapi::Folder& Folder) {
  if (g_.IsDetailLogging())
    Log("clsFldDelItmsWrap.moDeletedFolders_FolderChange: " + WrapNameOf(Folder));
}

// The order matters: guard against re-entry, wait until monitoring is on, purge, search, ask about
// mass deletions, and only then tell the partners.
void clsFldDelItmsWrap::ProcessChanges() {
  if (mbRunning) {
    // Reached from the run's own pauses: the run looks again at its end.
    Log("clsFldDelItmsWrap.ProcessChanges: already running; tick ignored");
    // Remembers the tick instead of working through a second list while the outer run is still in
    // the middle of its own.
    mbTickMissed = true;
    return;
  }
  // Clears the running flag on every way out, early returns and exceptions included. A missed tick
  // leads to a newly armed timer rather than a direct call, so the next run starts from a clean
  // stack.
  struct Running {
    clsFldDelItmsWrap& w;
    explicit Running(clsFldDelItmsWrap& wrap) : w(wrap) { w.mbRunning = true; }
    ~Running() {
      w.mbRunning = false;
      if (w.mbTickMissed) {
        w.mbTickMissed = false;
        if (!w.g_.timers().IsTimerSet("ItemDeleted"))
          w.g_.StartTimer("ItemDeleted", kDelayMs, {}, {}, {}, {});
      }
    }
  };
  Running running(*this);
  int16_t step = 0;
  try {
    step = 1;
    // No timer is armed for an empty folder; the next ItemAdd event does that.
    if (Folder_.IsNothing() || Folder_.Items().Count() == 0) return;
    step = 2;
    if (!g_.gbMonitoring) {
      Log("clsFldDelItmsWrap.ProcessChanges: changes are not yet monitored, trying again in 30 "
          "secs");
      // Nothing has been purged or marked yet, so the later run still finds every waiting item.
      g_.StartTimer("ItemDeleted", kRetryMs, {}, {}, {}, {});
      return;
    }
    step = 3;
    Log("clsFldDelItmsWrap.ProcessChanges: runs. #items in deleted items folder = " +
        Num(Folder_.Items().Count()));
    step = 4;
    // Must come before GetChangedItems. ProcessItemDel holds back only the mark "2", so an item
    // marked "1" that was still here could be sent to the partners as a deletion by the user.
    DelItemsPermanent();
    // Lets waiting events in. A timer tick served here can call ProcessChanges again, which is
    // what the mbRunning guard is for.
    g_.machine().loop().DoEvents();
    step = 5;
    const std::optional<ItemList> items = GetChangedItems();
    // Both forms mean nothing to do: the table search gives no list when it finds nothing, the
    // item-by-item walk gives an empty one.
    if (!items || items->empty()) {
      Log("clsFldDelItmsWrap.ProcessChanges: no changes found!");
      return;
    }
    Log("clsFldDelItmsWrap.ProcessChanges: " + Num(static_cast<int64_t>(items->size())) +
        " new items are deleted");
    step = 6;
    // The cheap test comes first: with 25 items or fewer there cannot be more than 25 contacts, so
    // no properties are read.
    if (static_cast<int32_t>(items->size()) > kMassDelLimit) {
      int32_t contacts = 0;
      for (const ol::mapi::Message& item : *items) {
        if (!IsContactItem(item)) continue;
        try {
          // Only contacts without a DelByTovi mark count. Of 40 items with 30 contacts, 6 of them
          // marked, 24 are counted and no question is asked.
          if (Monitor().GetNamedProp(item, "DelByTovi", 0).ToString().empty()) ++contacts;
        } catch (const Error&) {
          ++contacts;  // unreadable mark: counts as the user's
        }
      }
      if (contacts > kMassDelLimit) {
        Log("clsFldDelItmsWrap.ProcessChanges: more then 25 contacts have been deleted. User will "
            "be asked for confirmation");
        // The answer covers the whole list: on No, the appointments, tasks and other items found
        // with the contacts are not sent in this run either.
        if (g_.ShowYesNoMsgBox(Text(452)) == kMsgNo) {
          Log("clsFldDelItmsWrap.ProcessChanges: > 25 deleted contacts. User does NOT want to "
              "sync deletions");
          return;
        }
      }
    }
    step = 7;
    for (const ol::mapi::Message& item : *items) ProcessItemDel(item);
  } catch (const Error&) {
    Report("clsFldDelItmsWrap.ProcessChanges", step);
  }
}

// Filters in the folder's table instead of opening each item. Gives no list when the property has
// no tag in this folder or when no row matches. Errors are passed on, so that the callers can fall
// back to the item-by-item walk.
std::optional<clsFldDelItmsWrap::ItemList> clsFldDelItmsWrap::SearchTable(const std::string& sProp,
                                                                          const std::string& sValue,
                                                                          bool bNotEqual) {
  const int32_t tag = Monitor().GetNamedPropTag(Folder_, sProp, 0);
  if (tag == 0) return std::nullopt;
  const ol::mapi::Table table = Folder_.Items().MAPITable();
  table.Filter().Clear();
  table.Filter().Set(ol::Restriction::Property(
      static_cast<uint32_t>(tag), bNotEqual ? ol::RELOP_NE : ol::RELOP_EQ, Variant(sValue)));
  // Only the entry ID is fetched, which is why row[0] below is the ID.
  table.Columns({ol::tag::kEntryId});
  table.Restrict();
  table.GoToFirst();
  ItemList result;
  for (ol::mapi::Table::Row row = table.GetRow(); !row.empty(); row = table.GetRow()) {
    // The row holds the ID as raw bytes, while the session is asked with hex text. The list is
    // completed before anyone works on it, so later moves and deletes cannot disturb the walk
    // through the rows.
    result.push_back(
        g_.goRDOSession->GetMessageFromID(ol::ToHex(row[0].ToString()), Folder_.StoreID()));
  }
  if (result.empty()) return std::nullopt;
  return result;
}

// An item not yet handled has something other than "del" in kxFldID, normally the ID of the folder
// it was in. If the table search fails, the items are opened one by one.
std::optional<clsFldDelItmsWrap::ItemList> clsFldDelItmsWrap::GetChangedItems() {
  try {
    return SearchTable("kxFldID", "del", true);
  } catch (const Error& e) {
    Log("clsFldDelItmsWrap.GetChangedItems: error# (not displ) " + Num(e.Number()) + " " +
        e.Description() + " linenr: 3");
    return GetChangedItmsAfterErr(false);
  }
}

// Takes the mark "1" only. Items marked "2" stay in the folder, and ProcessItemDel passes them
// over without a message.
std::optional<clsFldDelItmsWrap::ItemList> clsFldDelItmsWrap::GetItemsToDelPermanent() {
  try {
    return SearchTable("DelByTovi", "1", false);
  } catch (const Error& e) {
    Log("clsFldDelItmsWrap.GetItemsToDelPermanent: error# (not displ) " + Num(e.Number()) + " " +
        e.Description());
    return GetChangedItmsAfterErr(true);
  }
}

// The slow way, opening each item. It only collects, so the 1-based index stays in step with the
// folder. A read that fails anywhere ends the walk without a list; a partial one is not returned.
std::optional<clsFldDelItmsWrap::ItemList> clsFldDelItmsWrap::GetChangedItmsAfterErr(
    bool pbForPermanentDel) {
  try {
    ItemList result;
    const ol::mapi::Items items = Folder_.Items();
    const int32_t count = items.Count();
    for (int32_t i = 1; i <= count; ++i) {
      const ol::mapi::Message item = items.Item(i);
      if (pbForPermanentDel) {
        if (Monitor().GetNamedProp(item, "DelByTovi", 0).ToString() == "1") result.push_back(item);
      } else if (Monitor().GetNamedProp(item, "kxFldID", 0).ToString() != "del") {
        result.push_back(item);
      }
    }
    return result;
  } catch (const Error& e) {
    if (e.Number() == kNamedPropRead)
      Log("clsFldDelItmsWrap.GetChangedItmsAfterErr: error# 998 (NS) in getnamedprop: changes "
          "ignored!");
    else
      Log("clsFldDelItmsWrap.GetChangedItmsAfterErr: error# (NS) " + Num(e.Number()) + " " +
          e.Description());
    return std::nullopt;
  }
}

// Errors stay inside, so ProcessChanges goes on to the user's deletions even when the purge fails.
void clsFldDelItmsWrap::DelItemsPermanent() {
  try {
    const std::optional<ItemList> items = GetItemsToDelPermanent();
    if (!items || items->empty()) return;
    Log("clsFldDelItmsWrap.DelItemsPermanent: " + Num(static_cast<int64_t>(items->size())) +
        " items will be removed from the Deleted Items folder");
    for (const ol::mapi::Message& item : *items) {
      // One item that cannot go (a copy already removed with an earlier
      // one's duplicates, say) must not leave the rest here: what stays
      // would be taken for the user's deletions and sent to the partners.
      try {
        // ID and kind are read before the delete, since the search for further copies needs them
        // when the item itself is gone.
        const std::string sID = Monitor().GetItemID(item);
        const bool bApp = IsAppointmentItem(item);
        Log("clsFldDelItmsWrap.DelItemsPermanent: item will be removed: " + WrapSubjectOf(item) +
            " ID: " + sID);
        item.Delete();
        // Without an ID there is nothing to search by, and other kinds of item are finished after
        // their own delete.
        if (!bApp || sID.empty()) continue;
        // An appointment the program deleted may have left more copies here.
        for (;;) {
          bool dups = false;
          // Searches afresh after each delete until no copy is left. With copies A, B and C of one
          // appointment, A goes above and B and C go here; when the outer list then reaches B, its
          // delete can fail as already removed, which the catch passes over.
          const ol::mapi::Message other = Monitor().FindItemInFolder(sID, Folder_, dups);
          if (other.IsNothing()) break;
          Log("clsFldDelItmsWrap.DelItemsPermanent: ANOTHER instance of this item is found in "
              "DeletedItems and will be removed!");
          other.Delete();
        }
      } catch (const Error& e) {
        // Gone already (with an earlier copy, or by the program's own
        // permanent delete): what this loop wanted.
        if (e.Number() == ol::hr::kObjectDeleted) {
          Log("clsFldDelItmsWrap.DelItemsPermanent: item already removed from the Deleted Items "
              "folder");
          continue;
        }
        Log("clsFldDelItmsWrap.DelItemsPermanent: error#(NS) " + Num(e.Number()) + " " +
            e.Description());
      }
    }
  } catch (const Error& e) {
    Log("clsFldDelItmsWrap.DelItemsPermanent: error#(NS) " + Num(e.Number()) + " " +
        e.Description());
  }
}

// Decides whether a deleted item leads to a delete message, then marks it as handled whatever the
// decision was. Errors while deciding are logged and end in the same marking, so one bad item does
// not hold up the rest of the list.
void clsFldDelItmsWrap::ProcessItemDel(const ol::mapi::Message& poItem) {
  if (Folder_.IsNothing()) {
    Log("clsFldDelItmsWrap.ProcessItemDel: moFld is nothing!! CREATION OF DEL MESSSAGES IS NOT "
        "POSSIBLE");
    return;
  }
  clsFolderMonitor& mon = Monitor();
  const std::string sSubject = WrapSubjectOf(poItem);
  // Every way out from here marks the item handled, but for an item moved
  // back to its folder: the mark would follow it there.
  bool bMovedBack = false;
  try {
    std::string sDelBy;
    bool bRead = true;
    try {
      sDelBy = mon.GetNamedProp(poItem, "DelByTovi", 0).ToString();
    } catch (const Error& e) {
      if (e.Number() == kItemGone) {
        Log("clsFldDelItmsWrap.ProcessItemDel: error -131063 ignored; item has been moved or "
            "deleted");
      } else {
        Log("clsFldDelItmsWrap.ProcessItemDel: item cannot be read, error# ignored, no DEL msg "
            "created");
      }
      // An item whose mark cannot be read gets no message, because it cannot be told whether the
      // program or the user deleted it.
      bRead = false;
    }
    // "2" means the program deleted the item but left it in this folder, so the partners must not
    // hear of it as a deletion by the user.
    if (bRead && sDelBy == "2") {
      Log("clsFldDelItmsWrap.ProcessItemDel: no DEL msg; item is deleted by Tovimer. Item = " +
          sSubject);
    } else if (bRead) {
      // A lambda, so that its many early returns leave only the decision and still reach the
      // marking at the end of the method. Turning it into plain code would make each return skip
      // the mark.
      [&] {
        Log("clsFldDelItmsWrap.ProcessItemDel: runs for " + sSubject);
        if (!mon.IsItemMonitored(poItem)) {
          Log("clsFldDelItmsWrap.ProcessItemDel: item with type " + poItem.TypeName() +
              " is not monitored, no del msg created");
          return;
        }
        const std::string sID = mon.GetItemID(poItem);
        // Partners are told of a deletion by ID. An empty ID names nothing, and the fixed text
        // "duplicateID" checked next does not single out one item.
        if (sID.empty()) {
          Log("clsFldDelItmsWrap.ProcessItemDel: Item has no kxSCid, no del msg created!");
          return;
        }
        if (sID == "duplicateID") {
          Log("clsFldDelItmsWrap.ProcessItemDel: Item is tovimer duplicate, no del msg created!");
          return;
        }
        Log("clsFldDelItmsWrapProcessItemDel item deleted; ID = " + sID +
            " Item typename = " + poItem.TypeName() + " subject: " + sSubject);
        // Must run before the "del" mark is written: the mark overwrites kxFldID, the first place
        // where the source folder is looked up.
        ol::mapi::Folder oDelFromFld = GetFldDeletedFrom(poItem, sID);
        if (oDelFromFld.IsNothing()) {
          Log("clsFldDelItmsWrap.ProcessItemDel: oDelFromFld is nothing! No DEL msg created");
          return;
        }
        // A deletion from a read-only folder is undone instead of told: the user gets a notice and
        // the item goes back.
        if (mon.IsFldReadOnly(oDelFromFld)) {
          Log("clsFldDelItmsWrap.ProcessItemDel: Folder " + WrapNameOf(oDelFromFld) +
              " is ReadOnly, no DEL message created");
          g_.ShowMsgBox(Text(1048, sSubject, WrapNameOf(oDelFromFld)));
          // The folder's item-added handler keeps the item that comes back.
          g_.gbRestoringROItem = true;
          poItem.Move(oDelFromFld);
          // Set only once the move has worked. If Move fails, the item is still in Deleted Items
          // and gets the mark like any other.
          bMovedBack = true;
          return;
        }
        const bool bSynced = mon.IsSynced(oDelFromFld);
        if (bSynced) {
          Log("clsFldDelItmsWrap.ProcessItemDel: item deleted FROM synced folder " +
              WrapNameOf(oDelFromFld));
          if (IsContactItem(poItem)) {
            bool dups = false;
            // Another contact with the same ID still stands in the source folder, so what was
            // deleted is only a copy. A delete message by that ID would name the contact that is
            // meant to stay.
            if (!mon.FindItemInFolder(sID, oDelFromFld, dups).IsNothing()) {
              Log("clsFldDelItmsWrap.ProcessItemDel: item is still in folder; no delete msg "
                  "created.");
              return;
            }
          }
        } else {
          Log("clsFldDelItmsWrap.ProcessItemDel: item deleted from NON-synced folder " +
              WrapNameOf(oDelFromFld));
          // From a folder that is not synced, contacts, tasks and appointments can still be shared
          // one by one, and this setting decides whether their deletion is told. Other kinds pass
          // here, but SendDelMsg creates no message for them without a synced folder.
          if ((IsContactItem(poItem) || IsTaskOrAppointment(poItem)) &&
              !g_.settings.ShareProcessDeletes) {
            if (g_.IsDetailLogging())
              Log("clsFldDelItmsWrap.ProcessItemDel: gbShareProcessDeletes = false, no deleted "
                  "msg created");
            return;
          }
        }
        // An appointment or task filed in the store's top folder belongs
        // to the default folder of its kind.
        try {
          // The test looks two levels up: the source folder has a parent, and that parent has
          // none. If the levels cannot be read, the folder stays as it was found.
          const ol::mapi::Folder parent = oDelFromFld.Parent();
          if (!parent.IsNothing() && parent.Parent().IsNothing()) {
            if (IsAppointmentItem(poItem) && !g_.goCalendarFld.IsNothing())
              oDelFromFld = g_.goCalendarFld;
            else if (IsTaskItem(poItem) && !g_.goTasksFld.IsNothing())
              oDelFromFld = g_.goTasksFld;
          }
        } catch (const Error&) {
        }
        // The ID is forgotten only once the delete is written: a stop before
        // leaves it listed, and the folder's check for deletions sends it.
        const int64_t skipped = g_.goProtProc ? g_.goProtProc->PartnersSkipped() : 0;
        // If this fails, the outer catch takes over and the ID stays listed. The skip counter was
        // read just before: if it goes from 3 to 4 during the call, a partner was missed and the
        // delete is owed again.
        SendDelMsg(poItem, sID, oDelFromFld, bSynced);
        try {
          // Also reached when SendDelMsg chose to send nothing, as for a private contact: the
          // counter is unchanged and the ID is simply dropped. An error here is swallowed, as the
          // message has already been dealt with.
          mon.RemoveIDfromItemIDs(oDelFromFld, sID);
          // A partner missed the delete: the ID is listed again, so that
          // check finds it gone again and tells every partner.
          if (g_.goProtProc && g_.goProtProc->PartnersSkipped() != skipped)
            mon.OweDelete(oDelFromFld, sID);
        } catch (const Error&) {
        }
      }();
    }
  } catch (const Error& e) {
    Log("clsFldDelItmsWrap.ProcessItemDel: error# (NS) " + Num(e.Number()) + " " + e.Description());
  }
  // With the mark on it, an item back in its folder would carry "del" instead of a folder ID, and
  // a later deletion would be taken as already handled.
  if (bMovedBack) return;
  try {
    // Last step on purpose. If the mark cannot be written, the item stays among the changed ones
    // and the next run takes it up again.
    mon.SetNamedProp(poItem, "kxFldID", Variant(std::string("del")), 0);
  } catch (const Error&) {
    Report("clsFldDelItmsWrap.ProcessItemDel");
  }
}

// Picks the message by kind of item. Items from a synced folder are held back only by the privacy
// settings or, for meetings, by the user's answer. Contacts, tasks and appointments from other
// folders need to be shared themselves; the remaining kinds are told only from a synced folder.
void clsFldDelItmsWrap::SendDelMsg(const ol::mapi::Message& poItem, const std::string& sID,
                                   const ol::mapi::Folder& poFld, bool bSynced) {
  clsFolderMonitor& mon = Monitor();
  if (IsContactItem(poItem)) {
    if (bSynced) {
      if (IsPrivate(poItem) && !g_.settings.SyncPrivateContacts) {
        Log("clsFldDelItmsWrap.ProcessItemDel: contact item is Private, no DEL message created");
        return;
      }
      mon.CreateContDelMsg(poItem, poFld, true);
    } else if (mon.IsContactShared(poItem)) {
      // A shared contact is not tied to a synced folder, so an empty folder is passed along.
      mon.CreateContDelMsg(poItem, ol::mapi::Folder(), false);
    }
  } else if (IsDistListItem(poItem)) {
    if (!bSynced) return;
    // Distribution lists follow the privacy setting for contacts; they have none of their own.
    if (IsPrivate(poItem) && !g_.settings.SyncPrivateContacts) {
      Log("clsFldDelItmsWrap.ProcessItemDel: DL item is Private, no DEL message created");
      return;
    }
    mon.CreateItemDelMsg(sID, poFld, nullptr, false);
  } else if (IsJournalItem(poItem)) {
    if (!bSynced) return;
    if (IsPrivate(poItem) && !g_.settings.SyncPrivateJournal) {
      Log("clsFldDelItmsWrap.ProcessItemDel: Journal item is Private, no DEL message created");
      return;
    }
    mon.CreateItemDelMsg(sID, poFld, nullptr, false);
  } else if (IsTaskOrAppointment(poItem)) {
    const bool bApp = IsAppointmentItem(poItem);
    if (bSynced) {
      const bool bPrivOk =
          bApp ? g_.settings.SyncPrivateAppointments : g_.settings.SyncPrivateTasks;
      if (IsPrivate(poItem) && !bPrivOk) {
        Log("clsFldDelItmsWrap.ProcessItemDel: item is Private, no DEL message created");
        return;
      }
      // A status above 0 marks a meeting rather than a plain appointment. The question comes after
      // the privacy check, so the user is not asked about a deletion that would be held back
      // anyway.
      if (bApp && poItem.Get("MeetingStatus").ToInt32() > 0 && !MeetingDelConfirmed(poItem, sID))
        return;
      mon.CreateAppDelMsg(poItem, poFld, true);
    } else {
      // Status 2 is Outlook's value for a completed task. The deletion of a completed recurring
      // task from a folder that is not synced is not told; an open task or a one-off goes on to
      // the sharing check.
      if (!bApp && poItem.Get("Status").ToInt32() == 2 && poItem.Get("IsRecurring").ToBool())
        return;
      if (mon.IsAppShared(poItem)) mon.CreateAppDelMsg(poItem, poFld, false);
    }
  } else if (IsNoteItem(poItem)) {
    if (bSynced) mon.CreateItemDelMsg(sID, poFld, nullptr, false);
  } else if (IsMailOrPost(poItem)) {
    // An unread mail or post is saved as read first, whether or not its folder is synced.
    if (poItem.UnRead()) {
      poItem.UnRead(false);
      poItem.Save();
    }
    if (bSynced) mon.CreateItemDelMsg(sID, poFld, nullptr, false);
  }
}

// True lets the delete message go out. On false SendDelMsg returns without one, and ProcessItemDel
// still marks the item, so the same deletion is not asked about again.
bool clsFldDelItmsWrap::MeetingDelConfirmed(const ol::mapi::Message& poItem,
                                            const std::string& sID) {
  const int32_t ask = g_.registry ? g_.registry->GetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey,
                                                              "AskMeetingDelConfirmation", true)
                                  : -1;
  // Only a stored 0 turns the question off. Without a registry object the value is -1, so the user
  // is asked.
  if (ask == 0) return true;
  const std::string sSubject = WrapSubjectOf(poItem);
  const std::string sLines = "\r\n\r\nMeeting: " + sSubject + "\r\n" + Text(1220) + ": " +
                             poItem.Get("Start").ToString() + " " + Text(1221) + ": " +
                             poItem.Get("End").ToString();
  const std::string sHead = "Tovimer sees that a meeting has been deleted on this computer. ";
  const int32_t minutes = g_.settings.DialogTimeOutMinutes;
  clsMsg msg(g_);
  msg.Message =
      sHead + "Do you want Tovimer to delete this meeting on all synced computers?" + sLines;
  msg.TimeOutMinutes(minutes);
  const int32_t answer = msg.ShowYesNoMsg();
  // Silence counts as No, because a wrong delete would reach the other computers. The notice that
  // follows tells a user who was away that the deletion stayed local.
  if (answer == kMsgTimedOut) {
    Log("clsFldDelItmsWrap.ProcessItemDel: deletion of meeting " + sSubject + " ID: " + sID +
        ":  Dialog timed out after " + Num(minutes) + " minutes. Meeting is not deleted");
    g_.ShowMsgBoxNoFocus(sHead +
                             "This deletion is NOT synced with other computers. Tovimers "
                             "question has timed out" +
                             sLines,
                         "", false);
    return false;
  }
  if (answer == kMsgNo) {
    Log("clsFldDelItmsWrap.ProcessItemDel: user does NOT want to sync the deletion of meeting " +
        sSubject + " ID: " + sID);
    return false;
  }
  return true;
}

// Tries the sources from most to least certain: the folder ID stored on the item, its parent, the
// monitor's own search by ID, the folder selected in the host, and last the default folder of the
// item's kind. An empty result means that no message is created.
ol::mapi::Folder clsFldDelItmsWrap::GetFldDeletedFrom(const ol::mapi::Message& poItem,
                                                      const std::string& psID) {
  try {
    clsFolderMonitor& mon = Monitor();
    const std::string sFldID = mon.GetNamedProp(poItem, "kxFldID", 0).ToString();
    if (!sFldID.empty()) {
      const ol::mapi::Folder f = mon.GetFldByID(sFldID);
      if (!f.IsNothing()) return f;
    }
    Log("clsFldDelItmsWrap.GetFldDeletedFrom: folder corresponding to namedprop folderID " +
        sFldID + " could not be found");
    const ol::mapi::Folder parent = poItem.Parent();
    // Compared by name: a parent named like this folder is taken to be Deleted Items itself and
    // says nothing about where the item came from.
    if (!parent.IsNothing() && parent.Name() != Folder_.Name()) return parent;
    Log("clsFldDelItmsWrap.GetFldDeletedFrom: item.parent is already deleted items folder");
    const int32_t type = mon.GetFldDefaultItemType(poItem);
    ol::mapi::Folder listed;
    try {
      listed = mon.FindFldItemIsIn(psID, type);
    } catch (const Error& e) {
      // Not fatal: the add-in may still name the folder.
      Log("clsFldDelItmsWrap.GetFldDeletedFrom: error# (NS) " + Num(e.Number()) + " " +
          e.Description());
    }
    if (!listed.IsNothing()) return listed;

    // Last resort: the folder the user has selected in the host, as the
    // add-in reports it.
    Log("clsFldDelItmsWrap.GetFldDeletedFrom: no folderchanged events");
    // The flag, the last answer and the old timer are all cleared before the request goes out, so
    // that a leftover from an earlier wait cannot end this one.
    g_.gbTimeOutFired = false;
    mon.FldChangedLastEntryID("");
    g_.KillTimerForProc("TimeOut");
    g_.StartTimer("TimeOut", kAddinWaitMs, {}, {}, {}, {});
    g_.SendMsgToAddin(false, "LastFldSelected");
    while (mon.FldChangedLastEntryID().empty() && !g_.gbTimeOutFired) {
      g_.machine().loop().DoEvents();
      // The answer and the timeout both arrive through DoEvents, so a second look right after it
      // saves a needless pause.
      if (!mon.FldChangedLastEntryID().empty() || g_.gbTimeOutFired) break;
      g_.machine().loop().Sleep(kLookPauseMs);
    }
    g_.KillTimerForProc("TimeOut");
    const std::string sEntryID = mon.FldChangedLastEntryID();
    if (sEntryID.empty()) {
      Log("clsFldDelItmsWrap.GetFldDeletedFrom: Addin did NOT send entryID of last selected "
          "folder!");
      return {};
    }
    const ol::mapi::Folder selected = g_.goRDOSession->GetFolderFromID(sEntryID);
    // The selected folder counts only if it holds this kind of item. For a deleted appointment
    // (type 1) with a contacts folder (type 2) selected, the choice falls through to the default
    // calendar.
    if (!selected.IsNothing() && selected.DefaultItemType() == type) return selected;
    ol::mapi::Folder fallback;
    switch (type) {
      case 0:
        fallback = g_.goInboxFld;
        break;
      case 1:
        fallback = g_.goCalendarFld;
        break;
      case 2:
        fallback = g_.goContactsFld;
        break;
      case 3:
        fallback = g_.goTasksFld;
        break;
      case 4:
        // Journal and notes folders are offered only while they are monitored; otherwise the
        // result stays empty and no message is made.
        if (g_.gbMonJournal) fallback = g_.goJournalFld;
        break;
      case 5:
        if (g_.gbMonNotes) fallback = g_.goNotesFld;
        break;
      default:
        break;
    }
    if (fallback.IsNothing() && g_.IsDetailLogging())
      Log("clsFldDelItmsWrap.GetFldDeletedFrom: GetFldDeletedFrom is nothing!");
    return fallback;
  } catch (const Error&) {
    Report("clsFldDelItmsWrap.GetFldDeletedFrom");
    // A failure looks the same to the caller as a folder that was not found.
    return {};
  }
}

// Works directly in the event. By now the folder sits under Deleted Items, so where it came from
// is taken from the path kept in its hidden message. Stopping the sync comes after the message,
// which is created while the folder's sync state still stands.
void clsFldDelItmsWrap::moDeletedFolders_FolderAdd(const ol::mapi::Folder& Folder) {
  int16_t step = 0;
  try {
    clsFolderMonitor& mon = Monitor();
    step = 1;
    const std::string sName = WrapNameOf(Folder);
    Log("clsFldDelItmsWrap.moDeletedFolders_FolderAdd: folder deleted: " + sName);
    if (mon.GetFldID(Folder) == "dupitems") return;
    step = 2;
    const std::shared_ptr<clsFolder> wrap = mon.GetFldWrapper(Folder, false);
    if (!wrap) {
      Log("clsFldDelItmsWrap.moDeletedFolders_FolderAdd: folder " + sName +
          " has NO fldwrapper; no del msgs are created");
      return;
    }
    step = 3;
    const std::string sFldPath = wrap->GetHiddenMsgValue("kxPrevFldPath");
    // May be empty when the path leads nowhere. No message is created then, but the syncing of the
    // folder is still stopped below.
    const ol::mapi::Folder fromFld = mon.GetParentFldfromPath(sFldPath);
    bool bParentSynced = false;
    if (fromFld.IsNothing()) {
      Log("clsFldDelItmsWrap.moDeletedFolders_FolderAdd: fromfld could not be set! NO FLDDEL "
          "MESSAGE IS CREATED. sFldPath= " +
          sFldPath);
    } else {
      bParentSynced = mon.IsSynced(fromFld);
      Log("clsFldDelItmsWrap.moDeletedFolders_FolderAdd: folder is deleted from " +
          std::string(bParentSynced ? "synced" : "unsynced") + " folder " + WrapNameOf(fromFld));
    }
    step = 4;
    const bool bSynced = wrap->IsSynced();
    // On folders the program's mark is the text "true", unlike the "1" and "2" used on items.
    if (wrap->GetHiddenMsgValue("DelByTovi") == "true") {
      Log("clsFldDelItmsWrap.moDeletedFolders_FolderAdd: folder is deleted by Tovimer");
    } else if ((bSynced || bParentSynced) && !fromFld.IsNothing()) {
      step = 5;
      // Read-only on either level keeps the deletion local; the clean-up from step 6 on runs all
      // the same.
      if (wrap->IsReadOnlyOnThis() || mon.IsFldReadOnly(fromFld)) {
        Log("clsFldDelItmsWrap.moDeletedFolders_FolderAdd: deleted Folder " + sName +
            " or it's parent folder is ReadOnly, no FLDDEL message created");
      } else if (g_.goProtProc) {
        // A folder synced itself is passed as its own reference. If only its parent is synced, the
        // parent is passed instead, since the deleted folder has no sync of its own to go by.
        g_.goProtProc->CreateMsgForAllSynced("FLDDEL", sFldPath, bSynced ? &Folder : &fromFld);
      }
      if (g_.syncLog)
        g_.syncLog->WriteToLogSpaced(
            "clsFldDelItmsWrap.moDeletedFolders_FolderAdd: USER HAS DELETED FOLDER " + sName);
    }
    step = 6;
    const std::string sEntryID = Folder.EntryID();
    // Runs for every folder with a wrapper, including those the program deleted itself.
    mon.StopFldAndSubfldsSyncing(Folder, true, nullptr);
    if (!fromFld.IsNothing()) {
      if (const std::shared_ptr<clsFolder> parentWrap = mon.GetFldWrapper(fromFld, true))
        parentWrap->RefreshHidSubFldNames();
    }
    // The list is delimited by semicolons on both sides, so an ID is matched whole. Removing B
    // from ";A;B;C;" leaves ";A;C;". Each pass shortens the text, so the loop ends and repeated
    // entries go too.
    for (size_t p; (p = g_.gsFldsToInspect.find(";" + sEntryID + ";")) != std::string::npos;)
      g_.gsFldsToInspect.replace(p, sEntryID.size() + 2, ";");
  } catch (const Error&) {
    Report("clsFldDelItmsWrap.moDeletedFolders_FolderAdd", step);
  }
}

}  // namespace tov
