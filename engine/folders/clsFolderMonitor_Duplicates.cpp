// The folder monitor's maintenance of a folder's items: duplicates moved
// aside, item IDs stripped, and which items belong in compare data.
#include <string>
#include <vector>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "platform/core/Error.h"
#include "platform/forms/Controls.h"

namespace tov {
using namespace ItemGeneral;
namespace {

constexpr char kDupFldID[] = "dupitems";


std::string DupSubjectOf(const ol::mapi::Message& m) {
  try {
    return m.Subject();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

// Walks the folder by position and keeps the item it stands on; others with the same logical ID
// are moved to the sub-folder, or deleted when they are notes. With Ann at positions 1 to 3 and
// Bob at 4, position 1 clears two items, Bob slides to 2 and the walk ends after him with a result
// of 2. Returns the number moved or deleted, or 0 after an error, even if some had gone before it.
int32_t clsFolderMonitor::RemDuplicatesInFld(const ol::mapi::Folder& poFld,
                                             forms::ProgressBar* poProgBar) {
  int16_t step = 0;
  int32_t result = 0;
  bool bNotes = false;
  bool bStopped = false;
  // Monitoring goes on again however the run ends: left off, no change
  // would be seen until the next start.
  auto restart = [&] {
    // The flag falls after the restart, so the call in the error path does nothing when the normal
    // path has already started monitoring.
    if (bStopped && g_.goManager) g_.goManager->StartMonitoring(false);
    bStopped = false;
  };
  try {
    step = 1;
    Log("clsFldMon.RemDuplicatesInFld: removing duplicate items from folder " + poFld.Name());
    if (g_.goManager) {
      g_.goManager->StopMonitoring(false);
      bStopped = true;
    }
    ol::mapi::Folder dupFld;
    bool bDupFldLooked = false;
    const std::string sDupName = "Tovimer_" + (g_.lang ? g_.lang->GetStr(1046) : "");
    int32_t index = 1;
    int32_t progress = 1;
    step = 2;
    // The count is read anew on each pass, because the moves below shorten the folder and DoEvents
    // may let other changes in. Positions start at 1.
    while (index <= poFld.Items().Count()) {
      if (poProgBar) {
        try {
          // A bar that refuses the value doesn't stop the run. The value can pass the number of
          // items: duplicates that stay in place are counted beside the item found and again when
          // the walk reaches them, so two linked birthdays show 1 and then 3.
          poProgBar->Value(progress);
        } catch (const Error&) {
        }
      }
      const ol::mapi::Message item = poFld.Items().Item(index);
      const std::vector<std::string> ids = GetItemLogicalIDs(item);
      std::optional<std::vector<ol::mapi::Message>> found = FindItemsOnLogicalID(poFld, item, ids);
      if (IsNoteItem(item)) bNotes = true;
      // The finder's list includes the item itself, so one hit means no duplicate; no list at all
      // means a kind that isn't looked up.
      if (found && found->size() > 1) {
        std::string sIDs;
        for (size_t i = 0; i < 4; ++i) sIDs += (i ? "; " : "") + (i < ids.size() ? ids[i] : "");
        Log("clsFldMon.RemDuplicatesInFld: " + Num(static_cast<int64_t>(found->size()) - 1) +
            " duplicate items found for item with logID's: " + sIDs);
        const std::string sEntryID = item.EntryID();
        // Takes the item itself out by its EntryID, so the loop below can't remove the one that is
        // to stay.
        std::erase_if(*found, [&](const ol::mapi::Message& m) { return m.EntryID() == sEntryID; });
        if (!IsNoteItem(item))
          Log("clsFldMon.RemDuplicatesInFld: " + Num(static_cast<int64_t>(found->size())) +
              " duplicates for item " + DupSubjectOf(item) + " will be moved");
        // A birthday or anniversary that names its contact in kxContact keeps its duplicates: the
        // loop below only advances the progress for them.
        const bool bLinkedBirthday = IsAppointmentItem(item) && IsBirthdayOrAnniv(item) &&
                                     !GetNamedProp(item, "kxContact", 0).ToString().empty();
        step = 3;
        for (auto it = found->rbegin(); it != found->rend(); ++it) {
          ++progress;
          if (bLinkedBirthday) continue;
          const ol::mapi::Message& dup = *it;
          if (IsNoteItem(dup)) {
            dup.Delete();
          } else {
            // The ID is read and the delete message made before the move, while the item is still
            // in the folder the message is given. An item without an ID gets no message.
            const std::string sID = GetItemID(dup);
            if (!sID.empty()) CreateItemDelMsg(sID, poFld, nullptr, false);
            // The sub-folder is looked for or made only at the first duplicate that is to be
            // moved, so a folder without any gets none; later duplicates of the run use the same
            // one.
            if (!bDupFldLooked) {
              bDupFldLooked = true;
              for (const ol::mapi::Folder& sub : poFld.Folders())
                if (sub.Name() == sDupName) dupFld = sub;
              if (dupFld.IsNothing()) dupFld = poFld.Folders().Add(sDupName);
              SetFolderID(dupFld, kDupFldID);
            }
            try {
              dup.Move(dupFld);
            } catch (const Error& e) {
              Log("clsFldMon.RemDuplicatesInFld: error# " + Num(e.Number()) +
                  " ignored while moving item. Item is deleted, Error = " + e.Description());
              // An item that can't be moved is deleted instead and counts in the result all the
              // same. An error here ends the run through the outer handler.
              dup.Delete();
            }
          }
          g_.machine().loop().DoEvents();
          ++result;
        }
      }
      ++index;
      ++progress;
    }
    step = 4;
    Log("clsFldMon.RemDuplicatesInFld: READY removing duplicates from folder " + poFld.Name());
    restart();
    // The deleted notes are the Deleted Items watcher's to report.
    if (bNotes) g_.StartTimer("ItemDeleted", 500, {}, {}, {}, {});
    return result;
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.RemDuplicatesInFld", none, step);
    restart();
    return 0;
  }
}

// Removing a property shifts the later ones down, so the position advances only past one that
// stays. With Nick, kxSCid and kxOrgMsgcls, position 1 is passed and position 2 is removed twice;
// the count, read on each pass, then ends the loop.
void clsFolderMonitor::RemoveOldUserProps(const ol::mapi::Message& poItem) {
  const ol::UserProperties props = poItem.UserProperties();
  for (int32_t i = 1; i <= props.Count();) {
    const std::string name = props.Item(Variant(i)).Name();
    if (name == "kxSCid" || name == "kxOrgMsgcls") {
      props.Remove(i);
      try {
        // Saved after each removal; a failed save is passed over and the next property is still
        // tried.
        poItem.Save();
      } catch (const Error&) {
      }
      continue;  // the next one has moved into this position
    }
    ++i;
  }
}

// Blanks the identity of the items, with the sub-folders done first when asked. Each level catches
// its own errors, so after a sub-folder fails its siblings and parent are still worked through; in
// the failing folder itself the items after the error keep their IDs.
void clsFolderMonitor::RemoveIDsFromFld(const ol::mapi::Folder& poFld, bool pbRecursive) {
  try {
    if (pbRecursive) {
      for (const ol::mapi::Folder& sub : poFld.Folders()) RemoveIDsFromFld(sub, true);
    }
    const ol::mapi::Items items = poFld.Items();
    for (const ol::mapi::Message& item : items) {
      g_.machine().loop().DoEvents();
      if (IsContactItem(item) || IsTaskOrAppointment(item)) RemoveOldUserProps(item);
      SetItemID(item, "");
      SetNamedProp(item, "kxFldID", Variant(std::string()), 0);
    }
    Log("clsFolderMonitor.RemoveIDsFromFld: all IDs removed from items in folder " + poFld.Name());
    RemoveUnSyncedFldHidMsgs(poFld);
  } catch (const Error&) {
    std::string none;
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.RemoveIDsFromFld", none, 0);
  }
}

// Privacy goes by kind, each with its own setting, and an appointment must also not be past.
// Notes, mail and other kinds give false.
bool clsFolderMonitor::InclItemInCompare(const ol::mapi::Message& poItem) {
  const bool bPrivate = poItem.Sensitivity() == 2;
  if (IsContactItem(poItem) || IsDistListItem(poItem))
    return !bPrivate || g_.settings.SyncPrivateContacts;
  if (IsAppointmentItem(poItem))
    return (!bPrivate || g_.settings.SyncPrivateAppointments) && !IsPastAppointment(poItem);
  if (IsTaskItem(poItem)) {
    if (bPrivate && !g_.settings.SyncPrivateTasks) return false;
    const bool bComplete = poItem.Get("Complete").ToBool();
    if (!bComplete || poItem.Get("IsRecurring").ToBool()) return true;
    const Variant due = poItem.Get("DueDate");
    // A completed task that doesn't recur still counts while its due date lies ahead: due in two
    // days it is in, due two days ago or without a due date it is out.
    return !due.IsEmpty() && due.ToDate() > g_.machine().clock().Now();
  }
  return false;
}

// What the item families give: the identity, the finders' return-all
// forms and the appointment wrapper's sharing and delete message.
std::vector<std::string> clsFolderMonitor::GetItemLogicalIDs(const ol::mapi::Message& poItem) {
  // Four slots whatever the kind. What each one means differs by kind, and FindItemsOnLogicalID
  // reads them in the same order.
  std::vector<std::string> ids(4);
  ItemGeneral::GetItemLogicalIDs(g_, poItem, ids[0], ids[1], ids[2], ids[3]);
  return ids;
}

// Hands the logical ID to the processor of the item's kind and returns the matches, the item
// itself among them. An empty optional means the kind isn't looked up, unlike an empty list, which
// means nothing matched. A missing processor raises 91 and too short a list 5; RemDuplicatesInFld
// catches both.
std::optional<std::vector<ol::mapi::Message>> clsFolderMonitor::FindItemsOnLogicalID(
    const ol::mapi::Folder& poFld, const ol::mapi::Message& poItem,
    const std::vector<std::string>& pasLogIDs) {
  if (IsContactItem(poItem)) {
    // A contact is known by its first and last name, company and e-mail.
    if (pasLogIDs.size() < 4) Raise(5, "clsFolderMonitor.FindItemsOnLogicalID", "no logical ID");
    if (!g_.goCntProc) Raise(91, "clsFolderMonitor.FindItemsOnLogicalID");
    bool duplicates = false;
    return g_.goCntProc
        ->FindCntOnLogicalID(poFld, pasLogIDs[0], pasLogIDs[1], pasLogIDs[2], pasLogIDs[3],
                             duplicates, false, true)
        .items;
  }
  if (IsNoteItem(poItem)) {
    // A note is known by its text (second) and its colour (third).
    if (pasLogIDs.size() < 3) Raise(5, "clsFolderMonitor.FindItemsOnLogicalID", "no logical ID");
    if (!g_.goNoteProc) Raise(91, "clsFolderMonitor.FindItemsOnLogicalID");
    return g_.goNoteProc
        ->FindNoteOnLogicalID(poFld, pasLogIDs[1], Variant(pasLogIDs[2]).ToInt32(), false, true)
        .items;
  }
  if (IsMailOrPost(poItem)) {
    // A mail is known by its message ID, else its submit time and subject.
    if (pasLogIDs.size() < 3) Raise(5, "clsFolderMonitor.FindItemsOnLogicalID", "no logical ID");
    if (!g_.goMailProc) Raise(91, "clsFolderMonitor.FindItemsOnLogicalID");
    std::string submit = pasLogIDs[1];
    // A mail without a submit time is searched with serial 0 instead of having an empty text
    // parsed as a date.
    const Date submitTime = submit.empty() ? Date::FromSerial(0) : kxCDate(g_, submit);
    std::string subject = pasLogIDs[2];
    bool duplicates = false;
    return g_.goMailProc
        ->FindMailOnLogicalID(poFld, pasLogIDs[0], submitTime, subject, duplicates, false, true)
        .items;
  }
  if (IsJournalItem(poItem)) {
    // An entry is known by its UTC start and end and its subject.
    if (pasLogIDs.size() < 3) Raise(5, "clsFolderMonitor.FindItemsOnLogicalID", "no logical ID");
    if (!g_.goJournalProc) Raise(91, "clsFolderMonitor.FindItemsOnLogicalID");
    std::string subject = pasLogIDs[2];
    bool duplicates = false;
    return g_.goJournalProc
        ->FindJournalOnLogicalID(poFld, pasLogIDs[0], pasLogIDs[1], subject, duplicates, false,
                                 true)
        .items;
  }
  // Distribution lists and any other kind have no duplicates here.
  if (!IsTaskOrAppointment(poItem)) return std::nullopt;
  if (pasLogIDs.size() < 4) Raise(5, "clsFolderMonitor.FindItemsOnLogicalID", "no logical ID");
  if (!g_.goAppProc) Raise(91, "clsFolderMonitor.FindItemsOnLogicalID");
  std::string subject = pasLogIDs[3];
  bool duplicates = false;
  const clsAppProcessor::FoundItems found =
      IsAppointmentItem(poItem)
          ? g_.goAppProc->FindAppOnLogicalID(poFld, pasLogIDs[0], pasLogIDs[1], pasLogIDs[2],
                                             subject, duplicates, false, true, false)
          : g_.goAppProc->FindTaskOnLogicalID(poFld, pasLogIDs[0], pasLogIDs[1], pasLogIDs[2],
                                              subject, duplicates, false, true);
  return found.items;
}

bool clsFolderMonitor::IsBirthdayOrAnniv(const ol::mapi::Message& poItem) {
  if (!g_.goAppProc) Raise(91, "clsFolderMonitor.IsBirthdayOrAnniv");
  return g_.goAppProc->IsBirthdayOrAnniv(poItem, false);
}

bool clsFolderMonitor::IsContactShared(const ol::mapi::Message& poItem) {
  clsContact cnt(g_);
  cnt.CntItem(poItem, ol::mapi::Folder());
  return cnt.IsShared();
}

void clsFolderMonitor::CreateContDelMsg(const ol::mapi::Message& poItem,
                                        const ol::mapi::Folder& poFld, bool pbIsSynced) {
  clsContact cnt(g_);
  cnt.CntItem(poItem, poFld);
  cnt.CreateContDelMsg(poFld, pbIsSynced);
}

bool clsFolderMonitor::IsAppShared(const ol::mapi::Message& poItem) {
  clsAppointment app(g_);
  app.AppItem(poItem, ol::mapi::Folder());
  return app.IsShared();
}

// An item without an ID yields no message. For a synced folder the ID alone goes to the
// appointment processor; otherwise the wrapper works from the item itself.
void clsFolderMonitor::CreateAppDelMsg(const ol::mapi::Message& poItem,
                                       const ol::mapi::Folder& poFld, bool pbIsSynced) {
  const std::string id = GetItemID(poItem);
  if (id.empty()) return;
  if (!pbIsSynced) {
    // A shared item of a folder that is not synced: to each partner it is
    // shared with.
    clsAppointment app(g_);
    app.AppItem(poItem, ol::mapi::Folder());
    app.CreateDelMsg(poFld, false);
    return;
  }
  if (!g_.goAppProc) Raise(91, "clsFolderMonitor.CreateAppDelMsg");
  g_.goAppProc->CreateAppDelMsg(poFld, id);
}

}  // namespace tov
