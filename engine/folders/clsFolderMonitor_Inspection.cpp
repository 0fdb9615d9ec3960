// The folder monitor's change detection: the inspection queue that item
// events fill, its timers, the hourly check of every folder, and the
// inspection of one folder that tells new, changed, moved and copied items
// apart.
#include <cmath>

#include "engine/computers/clsComputer.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsAddedItem.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/folders/clsFolderMonitor_Items.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {

using namespace items_internal;

namespace {

constexpr const char* kInspTimer = "ProcessAllModifiedFlds";
constexpr const char* kInspTime = "TovimerInspTime";
// The registry value of the folders that wait for their inspection.
constexpr const char* kFldsWaiting = "FldsToInspect";
// Changed items one inspection acts on; more go in batches.
constexpr size_t kSyncedBatch = 1500;
constexpr size_t kUnsyncedBatch = 500;

// Second boundaries passed from a to b, as the host counts them.
int64_t WholeSeconds(Date a, Date b) {
  const auto secs = [](Date d) {
    return static_cast<int64_t>(std::floor(std::llround(d.Serial() * 86400000.0) / 1000.0));
  };
  return secs(b) - secs(a);
}

// The text of a moment cut to its whole second, as the store keeps
// modification times: an inspection's time never reads later than an edit
// made after it in the same second.
std::string SecondText(Date d) {
  const double seconds = std::floor(std::llround(d.Serial() * 86400000.0) / 1000.0);
  return os::date::FormatFixed(Date::FromSerial(seconds / 86400.0));
}

// Arms a timer unless it is armed already.
void Arm(SrvGlobals& g, const std::string& name, int32_t ms) {
  if (!g.timers().IsTimerSet(name)) g.timers().StartTimer(name, ms);
}

// The display name of a default folder of the session; "" when it has none.
std::string DefaultFldName(SrvGlobals& g, int32_t number) {
  try {
    const auto fld = Session(g).GetDefaultFolder(number);
    return fld.IsNothing() ? std::string() : fld.Name();
  } catch (const Error&) {
    return {};
  }
}

// The name space's Exchange connection mode; 0 without a host.
int32_t ExchangeMode(SrvGlobals& g) {
  const auto* conn = dynamic_cast<const OutlookConnection*>(g.outlook.get());
  if (conn == nullptr) return 0;
  try {
    return conn->NameSpace().ExchangeConnectionMode();
  } catch (const Error&) {
    return 0;
  }
}

// Runs one step whose failure is ignored.
template <typename F>
void Ignore(F&& f) {
  try {
    f();
  } catch (const Error&) {
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// The inspection queue

void clsFolderMonitor::SetFldToBeMonitored(const ol::mapi::Folder& poFld, bool pbItmChanged,
                                           bool pbDoNotStartProcessing) {
  if (g_.gbCleaningUp || g_.gbConverting) return;
  try {
    if (poFld.IsNothing()) {
      Log("clsFldMon.SetFldToBeMonitored: poFld is nothing!");
      return;
    }
    const std::string name = poFld.Name();
    // By display name, so the Deleted Items and Outbox of every store stay out.
    const std::string deleted = DefaultFldName(g_, 3), outbox = DefaultFldName(g_, 4);
    if ((!deleted.empty() && name == deleted) || (!outbox.empty() && name == outbox)) return;
    if (!IsFldItemTypeMonitored(poFld)) {
      Log("clsFldMon.SetFldToBeMonitored: foldertype of folder " + name + " is NOT MONITORED");
      return;
    }
    if (IsFldReadOnly(poFld)) {
      Log("clsFldMon.SetFldToBeMonitored: folder " + name + " is READ ONLY");
      return;
    }
    if (IsFldExcluded(poFld)) {
      Log("clsFldMon.SetFldToBeMonitored: folder " + name + " is EXCLUDED");
      return;
    }
    std::string& queue = g_.gsFldsToInspect;
    if (queue.empty()) queue = ";";
    const std::string entryID = poFld.EntryID();
    if (queue.find(";" + entryID + ";") == std::string::npos) {
      queue += entryID + ";";
      KeepFldsWaiting();
      if (g_.gbInitReady)
        Log("clsFldMon.SetFldToBeMonitored: folder " + name +
            (pbDoNotStartProcessing ? " Processing postphoned" : ""));
    } else if (g_.gbInitReady) {
      Log("clsFldMon.SetFldToBeMonitored: folder " + name + " is already set for monitoring");
    }
    if (pbDoNotStartProcessing) return;
    if (g_.timers().IsTimerSet(kInspTimer)) {
      Log("clsFldMon.SetFldToBeMonitored: timer ProcessAllModifiedFlds has already been set");
      return;
    }
    // A burst of arriving mail is inspected once.
    int32_t interval = 500;
    if (!g_.goInboxFld.IsNothing() && name == g_.goInboxFld.Name() && !pbItmChanged)
      interval = 30000;
    g_.timers().StartTimer(kInspTimer, interval);
  } catch (...) {
    if (!g_.gbCleaningUp && g_.errHandler)
      g_.errHandler->HandleError("clsFldMon.SetFldToBeMonitored");
  }
}

void clsFolderMonitor::ProcessAllModifiedFlds() {
  try {
    std::string& queue = g_.gsFldsToInspect;
    if (g_.gbNoComps || !g_.gbHasSyncFlds) {
      queue.clear();
      KeepFldsWaiting();
      return;
    }
    if (!g_.gbCheckAllFlds && !g_.gbMonitoring) {
      Log("clsFolderMon.ProcessAllModifiedFlds: skipped, monitoring changes = false");
      Arm(g_, kInspTimer, 30000);
      return;
    }
    if (g_.gbConverting) {
      Log("clsFolderMon.ProcessAllModifiedFlds: skipped, still converting");
      return;
    }
    // What a partner missed of the folders' structure goes before the
    // changes of this turn.
    if (g_.goProtProc) g_.goProtProc->SendOwedMsgs();
    ol::mapi::Folder fld;
    if (queue.size() > 1) {
      if (g_.IsDetailLogging() && !g_.gbCheckAllFlds)
        Log("clsFolderMon.ProcessAllModifiedFlds: runs");
      const size_t end = queue.find(';', 1);
      const std::string entryID =
          queue.substr(1, end == std::string::npos ? std::string::npos : end - 1);
      queue = Replace(queue, ";" + entryID + ";", ";");
      if (!entryID.empty()) {
        const Date now = g_.machine().clock().Now();
        if (entryID == msLastInspEntryID && WholeSeconds(mdLastInspTime, now) < 3) {
          // It waits for the guard at the end of the queue: its next batch,
          // or a change made since its last inspection.
          if (queue.find(";" + entryID + ";") == std::string::npos) queue += entryID + ";";
          if (mcolBatchFlds.count(entryID) == 0 && mcolHeldFlds.insert(entryID).second)
            Log("clsFolderMon.ProcessAllModifiedFlds: folder was already inspected for changes "
                "within the last 2 seconds");
        } else {
          mcolHeldFlds.erase(entryID);
          mdLastInspTime = now;
          msLastInspEntryID = entryID;
          try {
            fld = items_internal::Session(g_).GetFolderFromID(entryID);
          } catch (const Error& e) {
            Log("clsFolderMon.ProcessAllModifiedFlds: error# (NS) " + std::to_string(e.Number()) +
                ": " + e.Description() + "; folder not processed");
            fld = {};
          }
          if (!fld.IsNothing()) {
            msInspectingEntryID = entryID;
            Ignore([&] {
              if (!fld.Parent().IsNothing()) ProcessModifiedFld(fld);
            });
            msInspectingEntryID.clear();
          }
        }
      }
      KeepFldsWaiting();
    }
    if (queue.size() > 1) {
      Arm(g_, kInspTimer, 200);
    } else if (g_.gbCheckAllFlds) {
      g_.gbCheckAllFlds = false;
      if (g_.goManager) g_.goManager->StartMonitoring(true);
      Log("clsFolderMon.ProcessAllModifiedFlds: ready checking all folders for changes");
    }
    g_.machine().loop().DoEvents();
  } catch (...) {
    if (!g_.gbCleaningUp && g_.errHandler)
      g_.errHandler->HandleError("clsFolderMonitor.ProcessAllModifiedFlds");
  }
}

void clsFolderMonitor::SetAllFldsToBeChecked() {
  try {
    Log("clsFolderMonitor.SetAllFldsToBeChecked: runs");
    Arm(g_, "CheckAllFldChanges", 3600000);
    if (!g_.gbMonitoring) {
      Log("clsFolderMonitor.SetAllFldsToBeChecked: monitorchanges = false; no checking");
      return;
    }
    if (!g_.gbHasSyncFlds) {
      Log("clsFolderMonitor.SetAllFldsToBeChecked: NO folders are synced; no checking");
      return;
    }
    g_.gbCheckAllFlds = true;
    if (g_.goManager) g_.goManager->StopMonitoring(true);
    Arm(g_, "ItemDeleted", 500);
    g_.gsFldsToInspect += msFldsToCheck;
    KeepFldsWaiting();
    Arm(g_, kInspTimer, 100);
  } catch (...) {
    if (!g_.gbCleaningUp && g_.errHandler)
      g_.errHandler->HandleError("clsFolderMonitor.SetAllFldsToBeChecked");
  }
}

void clsFolderMonitor::KeepFldsWaiting() {
  std::set<std::string> waiting;
  for (const std::string& id : SplitAll(g_.gsFldsToInspect, ";"))
    if (!id.empty()) waiting.insert(id);
  if (!msInspectingEntryID.empty()) waiting.insert(msInspectingEntryID);
  if (waiting == mcolKeptWaiting || !g_.registry) return;
  std::string text;
  for (const std::string& id : waiting) text += ";" + id;
  if (!text.empty()) text += ";";
  try {
    // An empty text deletes the value.
    g_.registry->SetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, kFldsWaiting, text);
    mcolKeptWaiting = std::move(waiting);
  } catch (const Error& e) {
    // The wait holds in this run; only a crash before the inspection loses it.
    Log("clsFldMon.KeepFldsWaiting: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description() + "; the folders waiting for inspection are not kept");
  }
}

void clsFolderMonitor::QueueFldsLeftWaiting() {
  try {
    if (!g_.registry) return;
    const std::string kept =
        g_.registry->GetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, kFldsWaiting, true);
    for (const std::string& id : SplitAll(kept, ";"))
      if (!id.empty()) mcolKeptWaiting.insert(id);
    std::string& queue = g_.gsFldsToInspect;
    if (queue.empty()) queue = ";";
    for (const std::string& id : mcolKeptWaiting) {
      // Only a folder still monitored here; the others leave the value.
      if (msFldsToCheck.find(";" + id + ";") == std::string::npos) continue;
      if (queue.find(";" + id + ";") != std::string::npos) continue;
      queue += id + ";";
      std::string name;
      Ignore([&] { name = items_internal::Session(g_).GetFolderFromID(id).Name(); });
      Log("clsFldMon.QueueFldsLeftWaiting: folder " + name +
          " waited for its inspection when Tovimer stopped");
    }
    KeepFldsWaiting();
  } catch (const Error& e) {
    Log("clsFldMon.QueueFldsLeftWaiting: error# (NS) " + std::to_string(e.Number()) + " " +
        e.Description());
  }
}

bool clsFolderMonitor::HasFldEventOccured(int32_t peFldEvent, int16_t piWithinSecs) {
  try {
    int64_t seconds = 10000;
    const Date now = g_.machine().clock().Now();
    if (peFldEvent == 5 && !FldChangedLast.IsNothing()) {
      seconds =
          FldChangedLastTime == Date() ? 10000 : std::llabs(WholeSeconds(FldChangedLastTime, now));
    } else if (peFldEvent == 6 && !FldChangedPrev.IsNothing()) {
      seconds = FldChangedPrevTime == Date() ? 10000 : WholeSeconds(FldChangedPrevTime, now);
    }
    return seconds <= piWithinSecs;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.HasFldEventOccured");
    return false;
  }
}

bool clsFolderMonitor::UseRDOitems(const ol::mapi::Folder& poFld) {
  const int32_t type = poFld.DefaultItemType();
  return type == 0 || type == 4 || type == 5;
}

void clsFolderMonitor::DraftsItmRemoved(clsFolder& poFldWrap) {
  try {
    poFldWrap.CheckFldDeletions();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("clsFolderMonitor.DraftsItmRemoved");
  }
}

// ---------------------------------------------------------------------------
// The inspection of one folder

// What one inspection carries from item to item.
struct clsFolderMonitor::InspectionState {
  ol::mapi::Folder fld;
  std::string name, fldID;
  bool synced = false;
  bool sentItems = false;
  bool queued = false;
  // Set once an item has passed the inspector mark: from then on the
  // misplaced-mail deletion and the folder checks fail quietly.
  bool itemPassed = false;
  int16_t step = 0;
};

void clsFolderMonitor::ProcessModifiedFld(const ol::mapi::Folder& poFld) {
  InspectionState in;
  in.fld = poFld;
  std::shared_ptr<clsFolder> wrap;
  bool suspended = false;
  const auto resume = [&] {
    if (suspended) Ignore([&] { g_.timers().ResumeTimer(kInspTimer); });
    suspended = false;
  };
  const auto nowText = [&] { return SecondText(g_.machine().clock().Now()); };
  try {
    in.name = poFld.Name();
    wrap = GetFldWrapper(poFld, false);
    if (!wrap) {
      Log("clsFldMon.ProcessModifiedFld: there is NO FLDWRAPPER for (new or copied) folder " +
          in.name + ".  Changes cannot be processed!");
      return;
    }
    in.step = 1;
    std::string previous = wrap->GetHiddenMsgValue(kInspTime);
    const Date now = g_.machine().clock().Now();
    const std::string now_text = SecondText(now);

    // On an Exchange server a folder is inspected at most five times within
    // the time-out.
    if (g_.outlookYear > 2002 && ExchangeMode(g_) > 200) {
      const std::string times = wrap->InspectionTimes();
      Log("clsFldMon.ProcessModifiedFld: previous inspection times: " + times);
      if (times.find('$') == std::string::npos) {
        wrap->InspectionTimes(times.empty() ? now_text : now_text + "$" + times);
      } else {
        auto parts = SplitAll(times, "$");
        if (parts.size() >= 5) {
          int32_t limit = static_cast<int16_t>(g_.registry->GetLongValue(
              os::HKEY_CURRENT_USER, g_.settingsKey, "FolderInspectionTimeout", true));
          if (limit == -1) limit = 90;
          const int64_t elapsed = WholeSeconds(kxCDate(g_, parts[4]), now);
          if (elapsed < limit) {
            Log("clsFldMon.ProcessModifiedFld: folder " + in.name +
                " has already been inspected 5 times within the last " + std::to_string(limit) +
                " seconds, quitting!");
            return;
          }
          Log("clsFldMon.ProcessModifiedFld: folder " + in.name +
              " has NOT yet been inspected 5 times within the last " + std::to_string(limit) +
              " seconds");
          wrap->InspectionTimes(now_text + "$" + parts[0] + "$" + parts[1] + "$" + parts[2] + "$" +
                                parts[3]);
        } else {
          wrap->InspectionTimes(now_text + "$" + times);
        }
      }
    }

    // The time the inspection began, so that edits made meanwhile fall into
    // the next. It is stored once the items are walked: a crash in the middle
    // leaves the previous time, and the next inspection walks them again.
    std::string stamp = now_text;
    if (previous.empty()) {
      wrap->SetHiddenMsgValue(kInspTime, stamp);
      return;
    }

    in.step = 2;
    const Date start = kxCDate(g_, previous);
    in.synced = IsSynced(poFld);
    in.step = 3;
    in.fldID = GetFldID(poFld);
    in.sentItems = !g_.gsSentMailEntryID.empty() && poFld.EntryID() == g_.gsSentMailEntryID;
    Log("clsFldMon.ProcessModifiedFld: " + std::string(in.synced ? "" : "Unsynced folder ") +
        in.name + " " + in.fldID + " from date: " + os::date::FormatFixed(start));
    if (in.fldID == "dupitems") {
      wrap->SetHiddenMsgValue(kInspTime, stamp);
      return;
    }

    int32_t count = 0;
    try {
      count = poFld.Items().Count();
    } catch (const Error& e) {
      Log("clsFldMon.ProcessModifiedFld: error#(NS) " + std::to_string(e.Number()) + " " +
          e.Description() + " for fld " + in.fldID);
      wrap->SetHiddenMsgValue(kInspTime, stamp);
      return;
    }

    bool more = false;  // a batch limit was hit and changes remain
    if (count == 0) {
      if (g_.IsDetailLogging()) Log("clsFldMon.ProcessModifiedFld: " + in.name + " is empty");
    } else {
      in.step = 4;
      const auto changed = GetChangedItems(poFld, start);
      in.step = 5;
      if (!changed) {
        if (g_.IsDetailLogging()) Log("clsFldMon.ProcessModifiedFld: NO changed items found!");
      } else {
        const size_t n = changed->size();
        Log("clsFldMon.ProcessModifiedFld: folder has " + std::to_string(n) + " changed items!");
        const size_t cap = in.synced ? kSyncedBatch : kUnsyncedBatch;
        const bool batches = n > cap;
        if (batches) {
          Log(std::string(in.synced
                              ? "clsFldMon.ProcessModifiedFld: > 1500 changes found in folder "
                              : "clsFldMon.ProcessModifiedFld: > 500 changes found in unsynced "
                                "folder ") +
              in.name + " since " + os::date::FormatFixed(start) + " processed in batches");
        }
        if (n > 0) {
          g_.timers().SuspendTimer(kInspTimer);
          suspended = true;
        }
        in.step = 6;
        size_t acted = 0;
        int refresh = 0;
        // The items' messages go to disk together, before anything below
        // looks at the folder or the partners' folders.
        clsProtocolProc::SendBatch batch(g_.goProtProc);
        for (const auto& item : *changed) {
          if (batches && acted >= cap) {
            more = true;
            break;
          }
          if (InspectChangedItem(item, in)) ++acted;
          in.step = 25;
          if (batches) continue;
          // Keeps the program's own saves during a long inspection out of the
          // next. Only stored with the end of the walk: stored now, a crash
          // before the end would leave the items not yet walked behind it.
          if (refresh == 100) {
            stamp = nowText();
            refresh = 0;
          } else {
            ++refresh;
          }
        }
        batch.Close();
      }
    }
    in.step = 26;

    if (more) {
      // The next batch queries from the same start; what this one handled
      // reads unchanged by its marks.
      Ignore([&] { wrap->SetHiddenMsgValue(kInspTime, previous); });
      mcolBatchFlds.insert(poFld.EntryID());
      std::string& queue = g_.gsFldsToInspect;
      if (queue.empty()) queue = ";";
      if (queue.find(";" + poFld.EntryID() + ";") == std::string::npos)
        queue += poFld.EntryID() + ";";
      Arm(g_, kInspTimer, 3000);
    } else {
      mcolBatchFlds.erase(poFld.EntryID());
      const auto check = [&](auto&& f) {
        if (in.itemPassed)
          Ignore(f);
        else
          f();
      };
      if (in.synced) check([&] { wrap->IsFldRenamed(); });
      in.step = 27;
      check([&] { wrap->IsSubFldAdded(); });
      in.step = 28;
      if (in.synced) check([&] { wrap->CheckFldDeletions(); });
      if (g_.IsDetailLogging()) Log("clsFldMon.ProcessModifiedFld: " + in.name + " end");
    }
    if (in.queued) ProcessAllItemsAdded();
    if (!more) wrap->SetHiddenMsgValue(kInspTime, stamp);
    resume();
  } catch (const Error& e) {
    if (g_.gbCleaningUp) {
      resume();
      return;
    }
    Log("clsFldMon.ProcessModifiedFld: error in folder " + in.name);
    if (wrap)
      Ignore([&] { wrap->SetHiddenMsgValue(kInspTime, nowText()); });
    else
      Log("clsFldMon.ProcessModifiedFld: TovimerInspTime could not be set: not Fldwrapper!");
    if (e.Number() == 998) {
      Log("clsFldMon.ProcessModifiedFld: error# 998 (NS) in getnamedproperty ignored! Linenr: " +
          std::to_string(in.step));
    } else if (g_.errHandler) {
      std::string none;
      g_.errHandler->HandleError("clsFldMon.ProcessModifiedFld", none, in.step);
    }
    resume();
  }
}

// One changed item. True when the item was acted on: queued, sent, deleted
// or given its marks. Failures of the inspector mark reach the caller;
// others are ignored step by step.
bool clsFolderMonitor::InspectChangedItem(const ol::Object& poItem, InspectionState& in) {
  const auto item = ol::mapi::Message::From(poItem);
  const auto queue = [&](const std::string& action, const ol::mapi::Folder& from) {
    Ignore([&] { AddItemToCollection(poItem, in.fld, from, action); });
    in.queued = true;
  };
  const auto detail = [&](const std::string& line) {
    if (g_.IsDetailLogging()) Log(line);
  };

  // The item's kind does not belong in the folder.
  bool supported = true;
  try {
    supported = IsItemSupportedInFld(item, in.fld);
    if (!supported) {
      const int32_t type = in.fld.DefaultItemType();
      if (ItemGeneral::IsMailItem(poItem) && (type == 1 || type == 3)) {
        Log("clsFldMon.ProcessModifiedFld: email item detected in Calendar or Task folder. Email "
            "will be deleted!");
        // To Deleted Items, where the user can still get it back.
        DeleteItem(item, false);
        return true;
      }
    }
  } catch (const Error&) {
    if (!in.itemPassed) throw;
    return false;
  }
  if (!supported) return false;

  in.step = 7;
  const std::string subject = SubjectOf(item);
  bool open = false;
  try {
    open = ItemGeneral::IsOpenInInspector(g_, poItem);
  } catch (const Error& e) {
    if (e.Number() == 950) return false;
  }
  if (open) {
    Log("clsFldMon.ProcessModifiedFld: item " + subject +
        " skipped because still open in inspector.");
    return false;
  }

  // A copy an import made and a crash kept from its last save: the next
  // reading of its message finishes or removes it. It is the partner's
  // item, not the person's.
  bool unfinished = false;
  Ignore([&] { unfinished = GetNamedProp(item, "kxImportOpen", 2).ToBool(); });
  if (unfinished) {
    Log("clsFldMon.ProcessModifiedFld: item " + subject +
        " skipped because its import is not finished.");
    return false;
  }

  const bool inspected = GetNamedProp(item, "kxInspect", 2).ToBool();
  if (inspected) SetNamedProp(item, "kxInspect", Variant(false), 2);
  in.itemPassed = true;

  std::string id;
  try {
    id = Trim(GetNamedProp(item, "kxSCid", 0).ToString());
  } catch (const Error&) {
    Log("clsFldMon.ProcessModifiedFld: ID could not be read; item skipped");
    return false;
  }
  std::string mark, fldid;
  Ignore([&] { mark = GetNamedProp(item, "kxToviLMT", 0).ToString(); });
  in.step = 8;
  Ignore([&] { fldid = GetNamedProp(item, "kxFldID", 0).ToString(); });
  in.step = 9;
  Date lmt;
  Ignore([&] { lmt = item.LastModificationTime(); });
  detail("clsFldMon.ProcessModifiedFld: " + id + " LMT: " + os::date::FormatFixed(lmt) +
         " ToviLMT: " + mark + " kxFldID: " + fldid + " subj: " + subject);
  Date markDate;
  if (!mark.empty()) Ignore([&] { markDate = kxCDate(g_, mark); });
  // The mark lies 2 seconds after the program's own last write: a
  // modification after it is the person's, and so is one inside it that
  // left the item other than the program wrote it.
  bool inWindow = false;
  const auto editedSinceMark = [&] {
    if (lmt > markDate) return true;
    inWindow = IsChangedInToviLMTWindow(item);
    return inWindow;
  };
  const bool changed = inspected || (!mark.empty() && editedSinceMark());

  if (!in.synced) {
    in.step = 20;
    if (id.empty() || id == "--") return false;
    if (!fldid.empty() && fldid != in.fldID) {
      in.step = 21;
      ol::mapi::Folder origin;
      Ignore([&] { origin = GetFldByID(fldid); });
      bool left = false;
      Ignore([&] {
        bool dups = false;
        left = !origin.IsNothing() && IsSynced(origin) &&
               FindItemInFolder(id, origin, dups).IsNothing();
      });
      if (left) {
        detail("clsFldMon.ProcessModifiedFld: " + subject + " MOVED by user from SYNCED folder: " +
               origin.Name() + " to non-synced folder " + in.name);
        queue("ITMMOV", origin);
      }
      Ignore([&] { SetNamedProp(item, "kxFldID", Variant(in.fldID), 0); });
      Ignore([&] { SetNamedProp(item, "kxToviLMT", Variant(std::string()), 0); });
      return true;
    }
    in.step = 24;
    bool shared = false;
    Ignore([&] {
      if (ItemGeneral::IsContactItem(poItem) || ItemGeneral::IsDistListItem(poItem) ||
          ItemGeneral::IsTaskOrAppointment(poItem))
        shared = GetNamedProp(item, "kxSharedWith", 0).ToString().size() > 1 && editedSinceMark();
    });
    if (!shared) return false;
    detail(
        "clsFldMon.ProcessModifiedFld:  LMT > ToviLMT: Item_Change processed for SHARED item in "
        "non-synced fld " +
        subject);
    Ignore([&] { CreateItemChangedMsg(poItem, in.fld); });
    return true;
  }

  in.step = 10;
  if (id.empty()) {
    in.step = 12;
    bool completedSeries = false;
    Ignore([&] {
      completedSeries = ItemGeneral::IsTaskItem(poItem) && item.Get("Status").ToInt32() == 2 &&
                        item.Get("IsRecurring").ToBool();
    });
    if (completedSeries) {
      Log("clsFldMon.ProcessModifiedFld: completed task " + subject + " is deleted by Tovimer");
      Ignore([&] { DeleteItem(item, false); });
      return true;
    }
    // A partner's frame begun here and not yet ended (a restart in its
    // middle) stripped the folder's IDs: its end merges these items, sent
    // as new now they would double.
    for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers) {
      if (!comp || !IsSyncDataOpen(in.fldID, *comp)) continue;
      Log("clsFldMon.ProcessModifiedFld: item " + subject +
          " without ID waits for the end of the sync data of computer " + comp->Name());
      return false;
    }
    detail("clsFldMon.ProcessModifiedFld: item has no ID; NEW item created by user: " + subject);
    queue("NEWBYOTHER", {});
    in.step = 13;
    return true;
  }
  if (id == "duplicateID" || id == "--") {
    in.step = 18;
    if (!fldid.empty()) return false;
    Ignore([&] { SetNamedProp(item, "kxFldID", Variant(in.fldID), 0); });
    return true;
  }
  if (fldid != in.fldID) {
    in.step = 14;
    if (fldid.empty()) {
      Log("clsFldMon.ProcessModifiedFld: no prevfldid: NEW item copied by user: " + subject);
      queue("NEWBYOTHER", {});
      return true;
    }
    ol::mapi::Folder origin;
    Ignore([&] { origin = GetFldByID(fldid); });
    if (origin.IsNothing()) {
      Log("clsFldMon.ProcessModifiedFld: folder corresponding with folderID " + fldid +
          " is not found for item: " + subject + "; NEW item will be created");
      queue("NEWBYOTHER", {});
      return true;
    }
    bool stillThere = true;
    Ignore([&] {
      bool dups = false;
      stillThere = !FindItemInFolder(id, origin, dups).IsNothing();
    });
    const std::string originName = origin.Name();
    if (!stillThere) {
      detail("clsFldMon.ProcessModifiedFld: " + subject + " " + id +
             " MOVED by user from folder: " + originName);
      queue("ITMMOV", origin);
      std::string sent;
      Ignore([&] { sent = Trim(GetNamedProp(item, "kxSubject", 0).ToString()); });
      if (!sent.empty() && sent != Trim(subject))
        Ignore([&] { CreateItemChangedMsg(poItem, in.fld); });
    } else if (in.sentItems) {
      detail("clsFldMon.ProcessModifiedFld: email " + subject +
             " is resend by user from folder: " + originName);
      queue("ITMRESEND", origin);
    } else {
      detail("clsFldMon.ProcessModifiedFld: NEW item " + subject +
             " copied by user from folder: " + originName);
      queue("NEWBYOTHER", {});
    }
    in.step = 15;
    return true;
  }

  in.step = 18;
  if (changed) {
    if (in.sentItems) {
      bool dups = false;
      Ignore([&] { FindItemInFolder(id, in.fld, dups); });
      if (dups) {
        detail("clsFldMon.ProcessModifiedFld: email " + subject +
               " is resend by user from sent items folder");
        queue("ITMRESEND", {});
      } else {
        Ignore([&] { CreateItemChangedMsg(poItem, in.fld); });
      }
      return true;
    }
    bool twice = false;
    std::shared_ptr<clsAddedItem> check;
    Ignore([&] {
      check = NewAddedItem();
      check->item(poItem);
      check->FldIn(in.fld);
      bool alwaysAsk = true;
      Ignore([&] { alwaysAsk = !ItemGeneral::IsMailOrPost(poItem); });
      twice = check->IsAlreadyInFldOnID(alwaysAsk);
    });
    if (twice) {
      if (check->DeleteItem()) {
        Log("clsFldMon.ProcessModifiedFld: Item already in folder on ID and will be deleted " + id +
            " " + subject);
        Ignore([&] { DeleteItem(item, true); });
      } else {
        Log("clsFldMon.ProcessModifiedFld: Item already in folder on ID; NEW msg will be created "
            "for " +
            id + " " + subject);
        Ignore([&] { CreateItemNewMsg(poItem, in.fld, true, nullptr, false); });
      }
    } else {
      detail(inWindow
                 ? "clsFldMon.ProcessModifiedFld: changed by the user within ToviLMT for " + subject
                 : "clsFldMon.ProcessModifiedFld: LMT > ToviLMT for " + subject);
      if (inspected) Log("clsFldMon.ProcessModifiedFld: kxInspect is set for " + subject);
      Ignore([&] { CreateItemChangedMsg(poItem, in.fld); });
    }
    in.step = 19;
    return true;
  }
  if (mark.empty()) {
    detail("clsFldMon.ProcessModifiedFld: ToviLMT not set for " + subject);
    Ignore([&] { CreateItemChangedMsg(poItem, in.fld); });
    return true;
  }
  return false;
}

bool clsFolderMonitor::IsChangedInToviLMTWindow(const ol::mapi::Message& poItem) {
  std::string written;
  Ignore([&] { written = GetNamedProp(poItem, "kxToviDigest", 0).ToString(); });
  // A mark without its digest tells nothing more than its time.
  if (written.empty()) return false;
  const std::string now = SyncedPropsDigest(poItem);
  return !now.empty() && now != written;
}

bool clsFolderMonitor::IsPastAppointment(const ol::Object& poApp) {
  try {
    const ol::ItemBase app = ol::mapi::Message::From(poApp);
    const Date now = g_.machine().clock().Now();
    if (app.Get("End").ToDate() >= now) return false;
    if (app.Get("RecurrenceState").ToInt32() == 1) {
      const auto pattern = app.GetRecurrencePattern();
      if (pattern.NoEndDate() || pattern.PatternEndDate() > now) return false;
    }
    return true;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("clsFldMon.IsPastAppointment");
    return true;
  }
}

}  // namespace tov
