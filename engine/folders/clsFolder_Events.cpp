// The folder's store events: an item added, changed or removed, a subfolder
// added, changed or removed, each examined and sent on to the partners.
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
namespace {

constexpr int32_t kEntryIDUnreadable = 950;
constexpr int32_t kDeletedItemsFolder = 3;
constexpr int32_t kOutboxFolder = 4;
// A change event whose item was modified longer ago brought no new save.
constexpr int64_t kFreshChangeSeconds = 10;
// Unread count changes up to this many are the user reading mail.
constexpr int64_t kMarkAllDifference = 15;

int64_t SecondsOf(Date d) { return std::llround(d.Serial() * 86400.0); }

// As the clock counts them: the second and minute marks passed between a and b.
int64_t WholeSecondsBetween(Date a, Date b) { return SecondsOf(b) - SecondsOf(a); }
int64_t WholeMinutesBetween(Date a, Date b) {
  const auto minute = [](Date d) {
    const int64_t s = SecondsOf(d);
    return s >= 0 ? s / 60 : (s - 59) / 60;
  };
  return minute(b) - minute(a);
}

// The same day and time that many years earlier (29 February: the 28th).
Date YearsBack(Date d, int years) {
  const int year = d.Year() - years;
  int day = d.Day();
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (d.Month() == 2 && day == 29 && !leap) day = 28;
  return Date::FromParts(year, d.Month(), day, d.Hour(), d.Minute(), d.Second());
}

// A Boolean named property; a missing one reads false.
bool NamedBool(const Variant& v) { return !v.IsEmpty() && v.ToBool(); }

}  // namespace

// ---------------------------------------------------------------------------
// Item events

bool clsFolder::ExaminedItem(clsFolderMonitor& monitor, const ol::mapi::Message& item,
                             ol::Object& examined) {
  if (monitor.UseRDOitems(Folder_) || ItemGeneral::IsDistListItem(item)) {
    examined = item;
    return true;
  }
  if (!dynamic_cast<const OutlookApplicationObject*>(g_.goOutl.get())) return false;
  examined = ItemGeneral::OutlookNS(g_).GetItemFromID(item.EntryID(), Folder_.StoreID());
  return true;
}

void clsFolder::mordoItems_ItemAdd(const ol::mapi::Message& item) {
  if (g_.gbConverting || g_.gbCleaningUp) return;
  std::string subject;
  try {
    subject = item.Subject();
  } catch (const Error& e) {
    // New mail may not be readable yet; its folder is checked again later.
    if (!mbIsInbox)
      Log("clsFolder.mordoItems_ItemAdd: Item cannot be opened: " + e.Description() + " in fld " +
          msFolderName + ": " + folderID_);
    return;
  }
  try {
    if (ItemGeneral::IsOpenInInspector(g_, item)) {
      Log("clsFolder.mordoItems_ItemAdd: NEW Item " + subject + " in " + msFolderName + ": " +
          folderID_ + " still open in inspector, ItemAdd is ignored");
      return;
    }
  } catch (const Error& e) {
    if (e.Number() == kEntryIDUnreadable) return;
  }

  try {
    const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
    if (!monitor->IsItemMonitored(item)) {
      Log("clsFolder.mordoItems_ItemAdd: Item type = " + item.TypeName() +
          " not supported or item type is not activated; no item_add processed in folder " +
          msFolderName + ": " + folderID_);
      return;
    }
    if (folderID_ == "dupitems") return;
    // The add is told late: an item the program has moved on meanwhile (a
    // received copy of a compare, deleted for good) is no longer this
    // folder's, and its delete mark must stay.
    if (item.Parent().EntryID() != Folder_.EntryID()) {
      Log("clsFolder.mordoItems_ItemAdd: item " + subject + " is no longer in folder " +
          msFolderName + ": " + folderID_);
      return;
    }
    Log("clsFolder.mordoItems_ItemAdd: item: " + subject + " in folder: " + msFolderName + ": " +
        folderID_);
    if (!monitor->GetNamedProp(item, "DelByTovi", 0).ToString().empty())
      monitor->SetNamedProp(item, "DelByTovi", Variant(std::string()), 0);

    if (!g_.gbMonitoring) {
      if (!IsReadOnlyOnThis_) monitor->SetFldToBeMonitored(Folder_, false, true);
      return;
    }
    if (IsReadOnlyOnThis_) {
      if (g_.gbRestoringROItem) {
        // The user's deleted item coming back.
        g_.gbRestoringROItem = false;
      } else {
        Log("clsFolder.mordoItems_ItemAdd: folder " + msFolderName +
            " is READ ONLY, Item will be deleted");
        g_.ShowMsgBox(Text(937, msFolderName), "ROItmAdd", true);
        monitor->DeleteItem(item, false);
      }
      return;
    }

    ol::Object examined;
    if (!ExaminedItem(*monitor, item, examined)) return;
    if (examined.IsNothing()) {
      Log("clsFolder.mordoItems_ItemAdd: outlook item could not be found for item " + subject);
    } else if (!ItemGeneral::IsNoteItem(examined)) {
      const ol::mapi::Message moved = ol::mapi::Message::From(examined);
      const Date now = g_.machine().clock().Now();
      // An older item moved in: a mark older than its modification time makes
      // the inspection take it for a change by the user.
      if (WholeMinutesBetween(moved.CreationTime(), now) > 2)
        monitor->SetNamedProp(moved, "kxToviLMT", Variant(os::date::FormatFixed(YearsBack(now, 5))),
                              0);
    }
    monitor->SetFldToBeMonitored(Folder_, false, false);
  } catch (const Error& e) {
    if (e.Number() == ol::hr::kNotFound) {
      Log("clsFolder.mordoItems_ItemAdd: automation error 271 ignored");
    } else if (e.Number() == ol::hr::kCannotSave) {
      Log("clsFolder.mordoItems_ItemAdd: error 287 ignored, save is not possible");
    } else {
      Report("clsFolder.mordoItems_ItemAdd");
    }
  }
}

void clsFolder::mordoItems_ItemChange(const ol::mapi::Message& item) {
  if (g_.gbConverting || g_.gbCleaningUp) return;
  if (g_.gbMovingItem) {
    Log("clsFolder.mordoItems_ItemChange: ignored in fld " + msFolderName + ": " + folderID_ +
        "; item is moved");
    return;
  }
  if (folderID_ == "dupitems") return;
  const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon;
  if (!monitor) return;

  // Until the item ID is known a failing read stops the handler quietly.
  std::string subject;
  const auto read_subject = [&] {
    if (!subject.empty()) return;
    try {
      subject = item.Subject();
    } catch (const Error&) {
    }
  };
  try {
    (void)item.EntryID();
  } catch (const Error&) {
    read_subject();
    g_.machine().loop().Sleep(10);
    try {
      (void)item.EntryID();
    } catch (const Error&) {
      Log("clsFolder.mordoItems_ItemChange: EntryID could not be read in fld " + msFolderName +
          (subject.empty() ? std::string() : " for item " + subject));
      return;
    }
  }

  bool in_inspector = true;
  try {
    in_inspector = ItemGeneral::IsOpenInInspector(g_, item);
  } catch (const Error&) {
  }
  if (in_inspector) {
    read_subject();
    Log("clsFolder.mordoItems_ItemChange: item " + subject + " in " + msFolderName + ": " +
        folderID_ + " still open in inspector");
    return;
  }

  ol::Object examined;
  try {
    if (!ExaminedItem(*monitor, item, examined)) return;
  } catch (const Error&) {
    return;
  }
  if (examined.IsNothing()) return;
  const ol::mapi::Message changed = ol::mapi::Message::From(examined);

  try {
    if (!monitor->IsItemMonitored(changed)) return;
  } catch (const Error&) {
    bool mail = false;
    try {
      mail = ItemGeneral::IsMailItem(changed);
    } catch (const Error&) {
    }
    if (mail && !g_.gbMonMail) return;
  }

  std::string id;
  try {
    id = monitor->GetItemID(changed);
  } catch (const Error& e) {
    std::string name;
    try {
      name = changed.Subject();
    } catch (const Error&) {
    }
    Log("clsFolder.mordoItems_ItemChange: error# (NS) " + std::to_string(e.Number()) +
        " trying to get itemID for item " + name + " in fld " + msFolderName);
    return;
  }

  int16_t step = 9;
  try {
    step = 10;
    if (IsReadOnlyOnThis_) {
      Log("clsFolder.mordoItems_ItemChange:  " + id + ": folder " + msFolderName +
          " is READ ONLY, ItemChange event ignored");
      return;
    }

    step = 11;
    std::string line = "clsFolder.mordoItems_ItemChange: " + id + ": ";
    try {
      line += changed.Subject() + " in folder: " + msFolderName + ": " + folderID_ + " " +
              "; kxToviLMT = " + monitor->GetToviLMT(changed);
    } catch (const Error& e) {
      Log("clsFolder.mordoItems_ItemChange: error# (ns): " + std::to_string(e.Number()) + " " +
          e.Description());
    }

    step = 12;
    const Date now = g_.machine().clock().Now();
    // The store often reports one save twice: dropped while the folder is
    // still queued. Once its inspection has run, the same report may be
    // the person's edit right after the program's own write.
    if (line == msLastChangeLog && std::abs(WholeSecondsBetween(mdLastChangeLogTime, now)) < 2) {
      if (g_.gsFldsToInspect.find(";" + Folder_.EntryID() + ";") != std::string::npos) return;
    } else {
      Log(line);
      msLastChangeLog = line;
      mdLastChangeLogTime = now;
    }

    step = 13;
    if (!id.empty() && IsSynced_ &&
        changed.LastModificationTime() < now.AddSeconds(-kFreshChangeSeconds)) {
      // No fresh modification: only a read state or a reminder may have
      // changed, which the inspection finds only on marked items.
      if (NamedBool(monitor->GetNamedProp(changed, "kxInspect", 2))) return;
      if (g_.gbEXLOG)
        Log("clsFolder.mordoItems_ItemChange: LMT has NOT changed: " +
            os::date::FormatFixed(changed.LastModificationTime()) + " " + changed.Subject() +
            " in folder: " + msFolderName);
      if (g_.settings.SyncMailUnreadFlag && !g_.gbSettingAllRead && !mbIsDrafts &&
          ItemGeneral::IsMailOrPost(examined)) {
        if (NamedBool(monitor->GetNamedProp(changed, "kxUnread", 2)) != changed.UnRead()) {
          Log("clsFolder.mordoItems_ItemChange: items UNREAD flag has changed. Item: " +
              changed.Subject() + " in folder: " + msFolderName);
          monitor->SetNamedProp(changed, "kxInspect", Variant(true), 2);
          monitor->SetFldToBeMonitored(Folder_, true, !g_.gbMonitoring);
          return;
        }
      }
      if (g_.settings.SyncAppReminders && g_.settings.SyncAppRemChanges &&
          ItemGeneral::IsTaskOrAppointment(examined)) {
        if (NamedBool(monitor->GetNamedProp(changed, "kxReminderSet", 2)) !=
            changed.ReminderSet()) {
          Log("clsFolder.mordoItems_ItemChange: item REMINDER has changed. Item: " +
              changed.Subject() + " in folder: " + msFolderName);
          monitor->SetNamedProp(changed, "kxInspect", Variant(true), 2);
          monitor->SetFldToBeMonitored(Folder_, true, !g_.gbMonitoring);
        }
      }
      return;
    }

    step = 14;
    // The program's own save of an item it keeps for the next inspection (a
    // message that could not be written): that inspection tries again. One
    // started by this save would fail at once, and again after its save.
    if (!id.empty() && IsSynced_ && NamedBool(monitor->GetNamedProp(changed, "kxInspect", 2))) {
      // The digest is of what that save left (an item kept before it was
      // ever sent has no mark): a person's edit since changes it.
      const std::string written = monitor->GetNamedProp(changed, "kxToviDigest", 0).ToString();
      if (!written.empty() && monitor->SyncedPropsDigest(changed) == written) return;
    }
    // A read mark leaves the modification time as it was, so the inspection
    // finds it only on a marked item, right after a change as well. Marked
    // once: the mark is a save of its own, which the store reports again.
    if (!id.empty() && IsSynced_ && g_.settings.SyncMailUnreadFlag && !g_.gbSettingAllRead &&
        !mbIsDrafts && ItemGeneral::IsMailOrPost(examined) &&
        NamedBool(monitor->GetNamedProp(changed, "kxUnread", 2)) != changed.UnRead() &&
        !NamedBool(monitor->GetNamedProp(changed, "kxInspect", 2)))
      monitor->SetNamedProp(changed, "kxInspect", Variant(true), 2);
    monitor->SetFldToBeMonitored(Folder_, true, !g_.gbMonitoring);
  } catch (const Error& e) {
    if (e.Number() == ol::hr::kNotFound) {
      Log("clsFolder.mordoItems_ItemChange: automation error 271 ignored");
    } else {
      Report("clsFolder.mordoItems_ItemChange", step);
    }
  }
}

void clsFolder::mordoItems_ItemRemove(const std::string&) {
  if (g_.gbCleaningUp) return;
  try {
    if (g_.IsDetailLogging())
      Log("clsFolder.mordoItems_ItemRemove: item removed from " + msFolderName + ": " + folderID_);
    // A sent mail leaves the synced Drafts without passing Deleted Items.
    if (mbIsDrafts && IsSynced_) HeldMonitor()->DraftsItmRemoved(*this);
  } catch (const Error&) {
    Report("clsFolder.mordoItems_ItemRemove");
  }
}

// ---------------------------------------------------------------------------
// Folder events

void clsFolder::mordoSubFlds_FolderAdd(const ol::mapi::Folder& Folder) {
  try {
    Log("clsFolder.mordoSubFlds_FolderAdd: folder: " + RemoveSyncSuffix(Folder.Name()) +
        " added to: " + msFolderName + ": " + folderID_);
    const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
    if (monitor->GetFldID(Folder) == "dupitems") return;
    if (g_.gbMonitoring && IsReadOnlyOnThis_) {
      Log("clsFolder.mordoSubFlds_FolderAdd: folder is READ ONLY, folder will be deleted");
      g_.ShowMsgBox(Text(937, msFolderName), "ROfldAdd", true);
      monitor->MarkFldDelByTovi(Folder);
      Folder.Delete();
      return;
    }
    // The new sub-folder is found when this folder is inspected.
    monitor->SetFldToBeMonitored(Folder_, false, !g_.gbMonitoring);
  } catch (const Error&) {
    Report("clsFolder.mordoSubFlds_FolderAdd");
  }
}

void clsFolder::mordoSubFlds_FolderChange(const ol::mapi::Folder& Folder) {
  if (g_.gbCleaningUp) return;
  int16_t step = 2;
  try {
    if (g_.IsDetailLogging())
      Log("clsFolder.mordoSubFlds_FolderChange: folder: " + Folder.Name() +
          " monitored by: " + msFolderName + ": " + folderID_);
    if (!g_.goRDOSession)
      Raise(kObjectMissing, "clsFolder.mordoSubFlds_FolderChange", "no MAPI session");
    const ol::mapi::Session session = *g_.goRDOSession;

    step = 3;
    if (Folder.EntryID() == session.GetDefaultFolder(kOutboxFolder).EntryID()) return;

    step = 4;
    // By name, so the Deleted Items of every store count.
    if (Folder.Name() == session.GetDefaultFolder(kDeletedItemsFolder).Name()) {
      g_.StartTimer("ItemDeleted", 500, {}, {}, {}, {});
      return;
    }

    step = 5;
    const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
    if (!monitor->IsFldItemTypeMonitored(Folder) || monitor->IsFldReadOnly(Folder) ||
        monitor->GetFldID(Folder) == "dupitems" || !g_.gbHasSyncFlds)
      return;

    step = 6;
    const bool synced = monitor->IsSynced(Folder);
    const std::shared_ptr<clsFolder> wrapper = monitor->GetFldWrapper(Folder, false);

    step = 7;
    if (synced && wrapper && !g_.gbSettingAllRead && Folder.DefaultItemType() == 0 &&
        g_.settings.SyncMailUnreadFlag) {
      const int32_t unread = Folder.UnReadItemCount();
      if (std::abs(static_cast<int64_t>(unread) - wrapper->UnreadItemsCnt()) > kMarkAllDifference) {
        if (unread == 0) {
          wrapper->UnreadItemsCnt(0);
          Log("clsFolder.mordoSubFlds_FolderChange: all items in folder " + Folder.Name() +
              " are marked as Read");
          const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
          if (!protocol)
            Raise(kObjectMissing, "clsFolder.mordoSubFlds_FolderChange", "no protocol");
          // Only the partners that share the folder mark their copies read.
          protocol->CreateMsgForAllSynced("MAIRAL", monitor->CreateFolderPathAndType(Folder, false),
                                          &Folder);
          const std::shared_ptr<clsMailProcessor> mail = g_.goMailProc;
          if (!mail)
            Raise(kObjectMissing, "clsFolder.mordoSubFlds_FolderChange", "no mail processor");
          mail->ResetAllUnreadItemProps(Folder);
        } else {
          const ol::mapi::Items marked = Folder.Items().Restrict("[UnRead] = True");
          Log("clsFolder.mordoSubFlds_FolderChange: " + std::to_string(marked.Count()) +
              " items in folder " + Folder.Name() + " are marked as Unread");
          // A new modification time makes the inspection send each of them.
          for (const ol::mapi::Message& mail : marked) {
            mail.Subject(mail.Subject());
            mail.Save();
          }
          wrapper->UnreadItemsCnt(Folder.UnReadItemCount());
        }
      }
    }

    step = 8;
    if (g_.gbMonitoring) {
      monitor->SetFldToBeMonitored(Folder, false, false);
      if (synced && wrapper && wrapper->FolderName() != RemoveSyncSuffix(Folder.Name()))
        wrapper->SetFolderRef(Folder);
    } else {
      monitor->SetFldToBeMonitored(Folder, false, true);
    }
  } catch (const Error&) {
    Report("clsFolder.mordoSubFlds_FolderChange", step);
  }
}

void clsFolder::mordoSubFlds_FolderRemove(const std::string&) {
  Log("clsFolder.mordoSubFlds_FolderRemove: folder removed from folder: " + msFolderName);
}

}  // namespace tov
