// The added-item queue: items that turned up in a monitored folder wait
// here until the inspection that found them is over; a run then tells a
// new item, a move, a sent and a resent mail apart, checks for duplicates
// and writes new, move and delete messages for the right partners.
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsAddedItem.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/foundation/clsErrHandler.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"

namespace tov {

using namespace items_internal;

namespace {

// An empty entry ID matches no folder, so a special folder whose ID was not filled in can't be
// mistaken for the target or source of an item.
bool IsSame(const ol::mapi::Folder& fld, const std::string& entryID) {
  return !fld.IsNothing() && !entryID.empty() && fld.EntryID() == entryID;
}

// Gives an empty text when no language object is set, so a caller needs no null check of its own.
std::string LangText(const SrvGlobals& g, int16_t nr, const std::string& s1 = "") {
  return g.lang != nullptr ? g.lang->GetStr(nr, s1, "", "") : "";
}

}  // namespace

std::shared_ptr<clsAddedItem> clsFolderMonitor::NewAddedItem() {
  return std::make_shared<clsAddedItem>(g_);
}

// Builds the entry completely before it goes into the collection, which is created on first use.
// With an empty psAction the action flag is not set here, and ProcessAllItemsAdded stops at an
// entry whose flag is off.
void clsFolderMonitor::AddItemToCollection(const ol::Object& poItem,
                                           const ol::mapi::Folder& poFldAddedTo,
                                           const ol::mapi::Folder& poFldItemRemFrom,
                                           const std::string& psAction) {
  if (!g_.gcolAddedItems)
    g_.gcolAddedItems = std::make_shared<std::vector<std::shared_ptr<clsAddedItem>>>();
  auto entry = NewAddedItem();
  if (!psAction.empty()) {
    entry->Action(psAction);
    entry->IsActionSet(true);
  }
  entry->FldIn(poFldAddedTo);
  // Left unset for an item without a known source; the run tests FldFrom with IsNothing before it
  // looks up the source's partners.
  if (!poFldItemRemFrom.IsNothing()) entry->FldFrom(poFldItemRemFrom);
  entry->item(poItem);
  // The run takes the last: the oldest entry goes first.
  g_.gcolAddedItems->insert(g_.gcolAddedItems->begin(), std::move(entry));
}

// Works through the queue from its oldest entry. Per entry it settles the action (step 4), looks
// for duplicates (steps 7 to 9), writes the messages (steps 10 and 11) and only then removes the
// entry. An Error ends the whole run: the failing entry is dropped and the later ones stay queued.
// The closing part runs after a normal end and after a caught Error alike.
void clsFolderMonitor::ProcessAllItemsAdded() {
  if (!g_.gcolAddedItems) {
    Log("clsFldMon.ProcessAllItemsAdded: gcolAddedItems is nothing, quiting");
    return;
  }
  // Held for the run: a clean-up may release the engine's reference.
  const auto held = g_.gcolAddedItems;
  const size_t count = held->size();
  Log("clsFldMon.ProcessAllItemsAdded runs; nr items: " + std::to_string(count));
  // Both flags come from the count at the start and keep their value when entries are added during
  // the run. Three items give several but not bulk; four give both.
  const bool several = count > 1;
  const bool bulk = count > 3;
  if (bulk) {
    // The end of the run tests this flag, not bulk, to decide whether the monitoring must be
    // started again.
    g_.gbProcessingAddedItems = true;
    if (g_.goManager) g_.goManager->StopMonitoring(true);
  }

  // Answers to the duplicate questions, handed from one entry to the next. They are kept apart
  // because a match on the ID and a match on the logical ID are separate choices.
  int32_t sameIdAnswer = 0, logicalAnswer = 0;
  // Tells how far an entry got; the catch block logs it as "LineNr" and passes it to the error
  // handler.
  int16_t step = 0;
  std::string action, id;
  std::shared_ptr<clsAddedItem> entry;
  bool normalEnd = false;
  try {
    // The items' messages go to disk together, before the monitoring
    // resumes and sees the marks' saves.
    clsProtocolProc::SendBatch batch(g_.goProtProc);
    // The collection is looked up afresh on each pass because handling an entry may release or
    // empty it.
    while (g_.gcolAddedItems && !g_.gcolAddedItems->empty()) {
      auto& queue = *g_.gcolAddedItems;
      // The entry stays in the queue while it is handled. Its own reference, declared outside the
      // try, lets the catch block still ask for its folder.
      entry = queue.back();
      action.clear();
      id.clear();
      step = 1;
      // Leaves this entry and the newer ones in the queue. The run still counts as a normal end,
      // so the batch is closed and "ready" is logged.
      if (!entry->IsActionSet()) break;

      step = 2;
      const ol::Object item = entry->item();
      action = entry->Action();
      // Remembered separately because step 4 may replace the action, while step 5 still has to
      // know that the item arrived by a move.
      const bool queuedAsMove = action == "ITMMOV";
      const ol::mapi::Folder target = entry->FldIn();
      const ol::mapi::Folder source = entry->FldFrom();
      const bool targetSynced = IsSynced(target);
      const bool toSent = IsSame(target, g_.gsSentMailEntryID);
      // Per partner: the target and the source synced with it.
      std::vector<std::shared_ptr<clsComputer>> comps;
      // These run parallel to comps: index i means the same partner in all three. Null partners
      // are left out of all of them, so step 11 can use the entries unchecked.
      std::vector<bool> targetWith, sourceWith;
      bool sourceRO = false;
      if (queuedAsMove && !source.IsNothing()) {
        for (const auto& c : g_.gaComputers) {
          if (!c) continue;
          comps.push_back(c);
          targetWith.push_back(IsSyncedWithComp(target, *c));
          sourceWith.push_back(IsSyncedWithComp(source, *c));
        }
        sourceRO = IsFldReadOnly(source);
      }

      step = 3;
      entry->MultipleItems(several);
      id = entry->ID();
      const std::string subject =
          item.IsNothing() ? std::string() : SubjectOf(ol::mapi::Message::From(item));

      step = 4;
      // Anything that lands in Sent Items becomes ITMSEND, even if queued as a move, unless it is
      // a resend. With Sent Items not synced it becomes NONE, which matches no branch in step 10,
      // so no message follows from there.
      if (toSent) {
        if (!targetSynced) {
          action = "NONE";
          if (g_.IsDetailLogging())
            Log("clsFldMon.ProcessAllItemsAdded: SentItems not synced, no action taken for send "
                "mail");
        } else if (action != "ITMRESEND") {
          action = "ITMSEND";
          if (g_.IsDetailLogging())
            Log("clsFldMon.ProcessAllItemsAdded: existing email has been send");
        }
      }

      // This goes by the queued action: a mail moved from the Outbox to an unsynced Sent Items is
      // NONE by now, yet the partners' draft still has to go. With Sent Items synced no such
      // delete message is made here.
      step = 5;
      // A mail that left the Outbox was a draft on the partners.
      if (queuedAsMove && IsSame(source, g_.gsOutboxEntryID) && g_.gbDraftsSynced &&
          !g_.gbSentItemsSynced)
        CreateItemDelMsg(id, g_.goDraftsFld, nullptr, false);

      step = 6;
      Log("clsFldMon.ProcessAllItemsAdded: " + std::to_string(queue.size()) + ": " + action + " " +
          id + "; subject: " + subject + " in FLD: " + target.Name() +
          (action == "ITMMOV" ? " from FLD: " + source.Name() : std::string()));

      step = 7;
      bool skip = false, createDup = false;
      std::string logicalID;
      // Mail in Sent Items passes by both the read-only test and the duplicate search.
      if (!toSent) {
        if (action == "ITMMOV" && sourceRO) {
          Log("clsFldMon.ProcessAllItemsAdded: item is moved From the ReadOnly folder " +
              source.Name() + ". This is NOT allowed. No message is created");
          g_.ShowMsgBoxNoFocus(LangText(g_, 1150, source.Name()), "True", true);
          // Only the messages are suppressed; the entry still reaches step 12 and leaves the
          // queue.
          skip = true;
        } else if (targetSynced && (action == "ITMMOV" || action == "NEWBYOTHER")) {
          step = 8;
          // In a run of four or more, a target with default item type 0 gets no duplicate search:
          // createDup stays false and logicalID empty.
          if (!(bulk && target.DefaultItemType() == 0)) {
            // The earlier answer goes in before the check and is read back after it, so it carries
            // over to the next entry. A single item starts without one.
            if (several) entry->ChoiceWhenDupIDs(sameIdAnswer);
            // An item with the same ID is already there. If this one is to be deleted, no new or
            // move message follows; a kept move becomes a new item plus a delete at the source; a
            // kept NEWBYOTHER goes on to step 10 with createDup false.
            if (entry->IsAlreadyInFldOnID(false)) {
              if (several) sameIdAnswer = entry->ChoiceWhenDupIDs();
              if (entry->DeleteItem()) {
                skip = true;
              } else if (action == "ITMMOV") {
                // Kept beside the item that has its ID: new here with a fresh
                // ID, gone from where it came from.
                step = 9;
                Log("clsFldMon.ProcessAllItemsAdded: moved item is kept with a new ID; NEW msgs "
                    "will be created for item " +
                    subject);
                // The delete message has to name the ID the item had in the source folder, so the
                // old ID is preferred and the ID read at step 3 is used only when there is none.
                const std::string oldID = entry->OldID().empty() ? id : entry->OldID();
                CreateItemNewMsg(item, target, false, nullptr, false);
                if (!oldID.empty() && IsSynced(source))
                  CreateItemDelMsg(oldID, source, nullptr, false);
                // Both messages are written by now; without this, step 10 would add another for
                // the same move.
                skip = true;
              }
            } else {
              // No search is made here, so the item counts as a duplicate to be created and
              // logicalID stays empty.
              if (entry->SkipSearchOnLogicalID() || IsSame(target, g_.gsDraftsEntryID)) {
                createDup = true;
              } else {
                if (several) entry->ChoiceWhenDupIDs(logicalAnswer);
                // A match leads either to a duplicate or to no message at all. Without a match
                // createDup stays false, and the logical ID still goes along in a move message.
                if (entry->IsInFldOnLogicalID()) {
                  createDup = entry->CreateDuplicate();
                  if (!createDup) skip = true;
                  if (several) logicalAnswer = entry->ChoiceWhenDupIDs();
                }
                logicalID = entry->LogicalID();
              }
            }
          }
          step = 9;
          // The moved copy is to be deleted, so partners get a delete for the source under the old
          // ID, though no move is reported.
          if (action == "ITMMOV" && entry->DeleteItem() && !entry->OldID().empty() &&
              IsSynced(source)) {
            Log("clsFldMon.ProcessAllItemsAdded: moved item is deleted; DEL msgs will created for "
                "other computers for item " +
                entry->OldID() + "; " + subject);
            CreateItemDelMsg(entry->OldID(), source, nullptr, false);
          }
        }
      }

      step = 10;
      if (!skip) {
        if (action == "NEWBYOTHER") {
          if (g_.IsDetailLogging())
            Log("clsFldMon.ProcessAllItemsAdded: new item msgs will be created for item " + id +
                "; " + subject);
          CreateItemNewMsg(item, target, createDup, nullptr, IsSame(target, g_.gsInboxEntryID));
        } else if (action == "ITMSEND" || action == "ITMRESEND") {
          CreateItemNewMsg(item, target, createDup, nullptr, action == "ITMSEND" && !id.empty());
        } else if (action == "ITMMOV" && IsSame(source, g_.gsDraftsEntryID)) {
          if (g_.IsDetailLogging())
            Log("clsFldMon.ProcessAllItemsAdded: item moved from DRAFTS folder so NEW msg and DEL "
                "msgs will be created");
          CreateItemNewMsg(item, target, createDup, nullptr, false);
          CreateItemDelMsg(id, source, nullptr, false);
        } else if (action == "ITMMOV") {
          step = 11;
          // Splits the partners by what they sync: both folders gives a move, only the target a
          // new item, only the source a delete or a move depending on DelvsMove, neither gives
          // nothing. With A syncing both, B only the target, C only the source and DelvsMove off,
          // toMove holds A and C and toNew holds B.
          PartnerList toNew, toMove, toDelete;
          bool noID = false;
          for (size_t i = 0; i < comps.size(); ++i) {
            // Tested first: without an ID a partner that has the source can be sent neither a move
            // nor a delete. Partners with only the target still get the new item.
            if (sourceWith[i] && id.empty()) {
              noID = true;
            } else if (sourceWith[i] && targetWith[i]) {
              toMove.push_back(comps[i]);
            } else if (!sourceWith[i] && targetWith[i]) {
              toNew.push_back(comps[i]);
            } else if (sourceWith[i]) {
              (g_.settings.DelvsMove ? toDelete : toMove).push_back(comps[i]);
            }
          }
          if (noID)
            Log("clsFldMon.ProcessAllItemsAdded: ITMMOV but NO MOV or DEL msg created; item has "
                "no ID; item= " +
                subject);
          if (!toNew.empty())
            Log("clsFldMon.ProcessAllItemsAdded: ITMMOV but source folder is not synced with all "
                "computers  so itemnew msgs will be created for item " +
                id + "; " + subject);
          if (!toDelete.empty())
            Log("clsFldMon.ProcessAllItemsAdded: ITMMOV but but item " + id +
                " on this will be DELETED on some other computers due to user setting");
          if (!toNew.empty()) CreateItemNewMsg(item, target, createDup, &toNew, true);
          if (!toMove.empty())
            CreateItemMovMsg(item, source, target, createDup, logicalID, &toMove);
          if (!toDelete.empty()) CreateItemDelMsg(id, source, &toDelete, false);
        }
      }

      step = 12;
      // The item is not removed here. Its folder is noted for later and the timer started unless
      // it already runs, so several entries share one timer.
      if (entry->DeleteItem()) {
        mcolItemDelFlds.push_back(target);
        if (!g_.timers().IsTimerSet("delDuplicates")) g_.timers().StartTimer("delDuplicates", 1000);
      }
      // Writing the messages may have released the collection; then there is nothing left to pop.
      if (!g_.gcolAddedItems) break;
      // Entries added meanwhile went in at the front, so the last one is still the entry just
      // handled.
      g_.gcolAddedItems->pop_back();
    }
    // The batch lives inside the try block, so it is closed or destroyed before StartMonitoring is
    // called below.
    batch.Close();
    normalEnd = true;
  } catch (const Error& e) {
    Log("clsFldMon.ProcessAllItemsAdded: error# (NS) " + std::to_string(e.Number()) +
        " LineNr: " + std::to_string(step) + " action=" + action + " ID=" + id);
    // Drops the failing entry so that the next run does not start with it again. This has its own
    // catch so that the handling of the first error goes on.
    try {
      if (g_.gcolAddedItems && !g_.gcolAddedItems->empty()) g_.gcolAddedItems->pop_back();
    } catch (const Error& e2) {
      Log("clsFldMon.ProcessAllItemsAdded: error# " + std::to_string(e2.Number()) + " " +
          e2.Description() + " while trying to remove item");
    }
    // A draft that vanished before it was handled is reported to the partners as deleted. In
    // another folder the same error falls through to the tests below, and with a known ID it
    // reaches the error handler.
    const bool gone = e.Number() == 266 || e.Number() == ol::hr::kObjectDeleted;
    if (gone && entry && IsSame(entry->FldIn(), g_.gsDraftsEntryID)) {
      try {
        CreateItemDelMsg(id, g_.goDraftsFld, nullptr, false);
      } catch (const Error&) {
      }
    } else if (e.Number() == 271 || e.Number() == ol::hr::kNotFound) {
      Log("clsFldMon.ProcessAllItemsAdded: this message has already been moved or deleted by spam "
          "filter. Error will be ignored");
    } else if (!id.empty()) {
      std::string none;
      if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.ProcessAllItemsAdded", none, step);
    } else {
      Log("clsFldMon.ProcessAllItemsAdded: sID empty so no item anymore. message not shown");
    }
  }

  if (normalEnd) Log("clsFldMon.ProcessAllItemsAdded: ready");
  // After an error or an entry without an action the queue may still hold items; then it is kept
  // for the next run.
  if (g_.gcolAddedItems && g_.gcolAddedItems->empty()) {
    g_.gcolAddedItems.reset();
    if (several) Log("clsFldMon.ProcessAllItemsAdded: gcolAddedItems set to nothing");
  }
  if (g_.gbProcessingAddedItems) {
    g_.gbProcessingAddedItems = false;
    if (g_.goManager) g_.goManager->StartMonitoring(true);
  }
  if (g_.gbTerminating && g_.goManager) g_.goManager->StopRunning();
}

}  // namespace tov
