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

constexpr char kHiddenClass[] = "IPM.Note.Tovimer";
constexpr int32_t kObjectMissing = 91;
constexpr int32_t kEntryIDUnreadable = 950;
constexpr int32_t kCannotReadFolder = 995;
constexpr int32_t kDeletedItemsFolder = 3;
constexpr int32_t kOutboxFolder = 4;
// The item-ID list: what the deletion check allows and waits for.
constexpr int64_t kLargestShrink = 140;
constexpr size_t kShortestEntry = 4;
constexpr int kLatencyMinutes = 5;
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

// "9:5" or "23:58": minutes after midnight; nothing for any other text.
std::optional<int> ParseTimeOfDay(std::string_view text) {
  const size_t colon = text.find(':');
  if (colon == std::string::npos) return std::nullopt;
  const auto number = [](std::string_view digits) -> std::optional<int> {
    if (digits.empty() || digits.size() > 2) return std::nullopt;
    int value = 0;
    for (const char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      value = value * 10 + (c - '0');
    }
    return value;
  };
  const auto hour = number(text.substr(0, colon));
  const auto minute = number(text.substr(colon + 1));
  if (!hour || !minute || *hour > 23 || *minute > 59) return std::nullopt;
  return *hour * 60 + *minute;
}

// Each ";"-separated part of a list, the text after the last ";" included.
template <typename F>
void ForEachEntry(std::string_view list, F&& f) {
  for (size_t from = 0;;) {
    const size_t end = list.find(';', from);
    f(list.substr(from, end == std::string_view::npos ? std::string_view::npos : end - from));
    if (end == std::string_view::npos) return;
    from = end + 1;
  }
}

// Two times of day apart, the short way round midnight.
int MinutesApart(int a, int b) {
  const int difference = std::abs(a - b);
  return std::min(difference, 24 * 60 - difference);
}

// A Boolean named property; a missing one reads false.
bool NamedBool(const Variant& v) { return !v.IsEmpty() && v.ToBool(); }

std::string NameOf(const ol::mapi::Folder& f) {
  try {
    return f.Name();
  } catch (const Error&) {
    return {};
  }
}

}  // namespace

clsFolder::clsFolder(SrvGlobals& g) : g_(g) {}

clsFolder::~clsFolder() {
  mordoSubFlds.Reset();
  mordoItems.Reset();
  Folder_ = {};
}

clsFolderMonitor& clsFolder::Monitor() const {
  if (!g_.gofldmon) Raise(kObjectMissing, "clsFolder", "the folder monitor is not there");
  return *g_.gofldmon;
}

std::shared_ptr<clsFolderMonitor> clsFolder::HeldMonitor() const {
  if (!g_.gofldmon) Raise(kObjectMissing, "clsFolder", "the folder monitor is not there");
  return g_.gofldmon;
}

std::string clsFolder::Text(int16_t piNr, const std::string& psStr1) const {
  return g_.lang ? g_.lang->GetStr(piNr, psStr1) : std::string();
}

void clsFolder::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void clsFolder::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

void clsFolder::CleanUpUtils() const {
  if (auto* u = dynamic_cast<MapiUtilsObject*>(g_.goredUtil.get())) u->utils.Cleanup();
}

// ---------------------------------------------------------------------------
// Binding

void clsFolder::SetFolder(const ol::mapi::Folder& poFld, bool pbRefreshHidMsg) {
  if (g_.gbTerminating) return;
  int16_t step = 2;
  std::string name;
  try {
    name = poFld.Name();
    SetFolderRef(poFld);

    step = 3;
    IsReadOnlyOnThis_ = false;
    IsSynced_ = false;
    msFolderName = RemoveSyncSuffix(name);
    const ol::mapi::Folder parent = poFld.Parent();
    if (!parent.IsNothing() && parent.FolderKind() == 0) IsTopLevel_ = true;

    step = 4;
    const ol::mapi::Items hidden = poFld.HiddenItems();

    step = 5;
    if (const ol::mapi::Message idItem = hidden.Item("TovimerFolderID"); !idItem.IsNothing()) {
      folderID_ = StripLineBreaks(idItem.Body());
      if (folderID_.empty() || folderID_ == "--") {
        // No ID: the binding goes on as for a folder that never had one.
        Log("clsfolder.SetFolder: hidden msg with folderID will be deleted");
        idItem.Delete();
        folderID_.clear();
      } else {
        if (folderID_.back() == '#') {
          folderID_.pop_back();
          IsReadOnlyOnThis_ = true;
        }
        RefreshFldSynced();
        if (IsSynced_) {
          if (const auto alt = hidden.Item("TovimerAltFldName"); !alt.IsNothing())
            AltFldNameOnOther_ = StripLineBreaks(alt.Body());
          if (const auto high = hidden.Item("HighestID"); !high.IsNothing()) {
            const std::string text = StripLineBreaks(high.Body());
            if (!text.empty()) {
              if (const auto n = ParseWholeNumber(text)) {
                mlHighestID = *n;
              } else {
                // Counts as absent: the next new item ID scans the folder.
                Log("clsfolder.SetFolder: HighestID " + text + " of folder " + msFolderName +
                    " is not a number and is ignored");
              }
            }
          }
          if (poFld.DefaultItemType() == 0 && g_.settings.SyncMailUnreadFlag)
            UnreadItemsCnt_ = poFld.UnReadItemCount();
          const auto info = hidden.Item("kxFldInfo");
          if (info.IsNothing() || StripLineBreaks(info.Body()) != BuildAddInFldInfo())
            SetAddInFldInfo();
          Log("clsfolder.SetFolder: " + PadRight(msFolderName, 34) + " ID: " +
              PadRight(folderID_, 17) + (IsReadOnlyOnThis_ ? " READ-ONLY" : std::string(10, ' ')) +
              " Path: " + Monitor().GetFldDisplayPath(poFld));
        } else {
          if (const auto info = hidden.Item("kxFldInfo"); !info.IsNothing()) info.Delete();
          if (IsReadOnlyOnThis_) SetReadOnlyOnThisFlag(false);
        }
      }
    }

    step = 6;
    if (pbRefreshHidMsg || hidden.Item("kxFldName").IsNothing()) RefreshHidFldName();
    step = 7;
    if (!IsTopLevel_ && (pbRefreshHidMsg || hidden.Item("kxPrevFldPath").IsNothing()))
      RefreshHidFldPath(false);
    step = 8;
    if (pbRefreshHidMsg ||
        (hidden.Item("kxSubFldNames").IsNothing() && poFld.Folders().Count() > 0))
      RefreshHidSubFldNames();

    step = 9;
    const std::string entryID = poFld.EntryID();
    if (entryID == g_.gsInboxEntryID) {
      mbIsInbox = true;
      if (!IsSynced_) Log("clsfolder.SetFolder: object created for unsynced INBOX " + folderID_);
    } else if (entryID == g_.gsSentMailEntryID) {
      if (IsSynced_) g_.gbSentItemsSynced = true;
    } else if (entryID == g_.gsCalendarEntryID) {
      if (IsSynced_) g_.gbCalendarSynced = true;
    } else if (entryID == g_.gsDraftsEntryID) {
      mbIsDrafts = true;
      if (IsSynced_) g_.gbDraftsSynced = true;
    }
  } catch (const Error& e) {
    if (g_.gbCleaningUp) return;
    if (e.Number() == kObjectMissing) {
      Log("clsFolder.SetFolder: error# 91 (NS), line# " + std::to_string(step) +
          " occured in folder " + name);
      Raise(kCannotReadFolder, "clsFolder.SetFolder",
            "the folder " + name + " could not be read (step " + std::to_string(step) + ")");
    }
    Log("clsFolder.SetFolder: error# " + std::to_string(e.Number()) + ", line# " +
        std::to_string(step) + " occured in folder " + name);
    Report("clsFolder.SetFolder", step);
  }
}

void clsFolder::SetFolderRef(const ol::mapi::Folder& poFld) {
  Folder_ = poFld;
  bool journal = false;
  try {
    journal = poFld.DefaultItemType() == 4;
  } catch (const Error&) {
  }
  if (!journal) {
    try {
      mordoSubFlds.Set(poFld.Folders(), *this);
    } catch (const Error& e) {
      Log("clsfolder.SetFolderRef: err:" + std::to_string(e.Number()) + " folder " + NameOf(poFld) +
          " .folders not supported");
    }
  }
  try {
    mordoItems.Set(poFld.Items(), *this);
  } catch (const Error& e) {
    Log("clsfolder.SetFolderRef:  err:" + std::to_string(e.Number()) + " folder " + NameOf(poFld) +
        " .items not supported");
  }
}

std::string clsFolder::FolderName() const { return RemoveSyncSuffix(Folder_.Name()); }

void clsFolder::FolderName(const std::string& psName) {
  Folder_.Name(psName);
  msFolderName = psName;
}

void clsFolder::RefreshHiddenInfo() {
  RefreshHidSubFldNames();
  RefreshHidFldPath(true);
  RefreshHidFldName();
  SetAddInFldInfo();
}

bool clsFolder::CheckHighestID(int32_t& plNewID) {
  try {
    if (!mbHighestScanned &&
        (EndsWith(std::to_string(Folder_.Items().Count()), "00") || mlHighestID == 0)) {
      mlHighestID = GetHighestItemID();
      mbHighestScanned = true;
    }
    bool higher = true;
    if (plNewID > mlHighestID) {
      mlHighestID = plNewID;
    } else {
      if (mlHighestID == INT32_MAX) Raise(err::kOverflow, "clsFolder.CheckHighestID");
      const std::string line =
          "clsFolder.CheckHighestID: the NEW ID " + std::to_string(plNewID) + " in folder " +
          msFolderName +
          " IS NOT HIGHER then the highest existing itemID: " + std::to_string(mlHighestID) +
          "!. Highest ID in folder will be set to " + std::to_string(mlHighestID + 1);
      Log(line);
      if (g_.syncLog) g_.syncLog->WriteToLogSpaced(line);
      ++mlHighestID;
      plNewID = mlHighestID;
      higher = false;
    }
    SetHiddenMsgValue("HighestID", std::to_string(mlHighestID), false);
    return higher;
  } catch (const Error&) {
    Report("clsFolder.CheckHighestID");
    return false;
  }
}

int32_t clsFolder::GetHighestItemID() {
  Log("clsFolder.GetHighestItemID: runs in folder " + msFolderName);
  int32_t highest = 0;
  const std::string own = os::text::Upper(g_.computerName);
  try {
    for (const ol::mapi::Message& item : Folder_.Items()) {
      try {
        const std::string id = Monitor().GetItemID(item);
        if (id.empty()) continue;
        const auto parts = kxSplit(g_, id, "_");
        if (parts.size() < 2 || os::text::Upper(parts[0]) != own) continue;
        const auto n = ParseWholeNumber(parts[1]);
        if (n && *n > highest) highest = *n;
      } catch (const Error&) {
      }
    }
  } catch (const Error&) {
  }
  Log("clsFolder.GetHighestItemID: = " + std::to_string(highest));
  return highest;
}

// ---------------------------------------------------------------------------
// Hidden configuration items

ol::mapi::Message clsFolder::GetHiddenMsg(const std::string& psMsg, ol::mapi::Folder& container) {
  container = Folder_;
  std::optional<ol::mapi::Items> hidden;
  std::optional<Error> failure;
  auto open = [&] {
    try {
      hidden.emplace(container.HiddenItems());
      failure.reset();
    } catch (const Error& e) {
      failure = e;
    }
  };
  open();
  if (!hidden) {
    g_.machine().loop().Sleep(10);
    open();
  }
  if (!hidden) {
    if (failure) {
      Log("clsFolder.GetHiddenMsgValue: error# (NS) " + std::to_string(failure->Number()) +
          " while getting HiddenItems in folder " + msFolderName + " for message " + psMsg +
          " Error: " + failure->Description());
    } else {
      Log("clsFolder.GetHiddenMsgValue: folder " + msFolderName + " has no HiddenItems!! " + psMsg +
          " could not be set!!");
    }
    container = {};
    return {};
  }
  try {
    return hidden->Item(psMsg);
  } catch (const Error&) {
    return {};
  }
}

std::string clsFolder::GetHiddenMsgValue(const std::string& psMsg) {
  ol::mapi::Folder container;
  const ol::mapi::Message item = GetHiddenMsg(psMsg, container);
  if (item.IsNothing()) return {};
  try {
    return StripLineBreaks(item.Body());
  } catch (const Error& e) {
    if (!g_.gbCleaningUp)
      Log("clsFolder.GetHiddenMsgValue: error# (ns) in fld " + msFolderName + " " +
          std::to_string(e.Number()) + " " + e.Description());
    return {};
  }
}

void clsFolder::SetHiddenMsgValue(const std::string& psMsg, const std::string& psValue,
                                  bool pbUseOOMfld) {
  int16_t step = 0;
  try {
    ol::mapi::Folder container;
    const ol::mapi::Message found = GetHiddenMsg(psMsg, container);
    bool stored = true;
    if (found.IsNothing()) {
      step = 1;
      if (container.IsNothing())
        Raise(kObjectMissing, "clsFolder.SetHiddenMsgValue", StandardErrorText(kObjectMissing));
      const ol::mapi::Message item = container.HiddenItems().Add(Variant(kHiddenClass));
      if (item.IsNothing()) {
        Log("clsFolder.SetHiddenMsgValue: hiddenmsg could NOT BE CREATED in folder " +
            msFolderName);
        stored = false;
      } else {
        step = 6;
        item.Subject(psMsg);
        step = 7;
        item.Body(psValue);
        item.Save();
      }
    } else {
      step = 1;
      found.Body(psValue);
      step = 8;
      found.Save();
      container.Save();
    }
    if (stored && g_.gbEXLOG) {
      const std::string where = pbUseOOMfld ? "OOM folder" : "RDO folder";
      if (psMsg == "AllitemIDs") {
        Log("clsFolder.SetHiddenMsgValue: hiddenmsg AllitemIDs set in " + where + " " +
            NameOf(Folder_));
      } else {
        Log("clsFolder.SetHiddenMsgValue: hiddenmsg " + psMsg + " set in " + where + " " +
            NameOf(Folder_) + " with value: " + psValue);
      }
    }
  } catch (const Error& e) {
    if (!g_.gbCleaningUp)
      Log("clsFolder.SetHiddenMsgValue: error# (NS) " + std::to_string(e.Number()) + " in fld " +
          msFolderName + "  " + e.Description() + " while trying to set " + psMsg + " with value " +
          psValue + " linenr: " + std::to_string(step));
  }
  CleanUpUtils();
}

void clsFolder::DelHiddenMsg(const std::string& psMsg, bool pbUseOOMfld) {
  try {
    ol::mapi::Folder container;
    const ol::mapi::Message item = GetHiddenMsg(psMsg, container);
    if (!item.IsNothing()) {
      item.Delete();
      Log("clsFolder.DelHiddenMsg: hidden msg " + psMsg + " deleted in " +
          (pbUseOOMfld ? "OOM folder " : "RDO folder ") + msFolderName);
    }
  } catch (const Error&) {
    Log("clsFolder.DelHiddenMsg: hidden msg " + psMsg + " could not be deleted in folder " +
        msFolderName);
    Report("clsFolder.DelHiddenMsg");
  }
  CleanUpUtils();
}

void clsFolder::SetAddInFldInfo() {
  if (IsSynced_) {
    const std::string value = BuildAddInFldInfo();
    SetHiddenMsgValue("kxFldInfo", value, false);
    Log("clsFolder.SetAddInFldInfo: info for folder " + msFolderName + " has been set to " + value);
  } else {
    Log("clsFolder.SetAddInFldInfo: info for folder " + msFolderName + " is deleted");
    DelHiddenMsg("kxFldInfo", false);
  }
}

std::string clsFolder::BuildAddInFldInfo() {
  const std::string org = GetHiddenMsgValue("OrgFldInfo");
  return folderID_ + "#" + (IsReadOnlyOnThis_ ? "1" : "0") + "#" + (IsSynced_ ? "1" : "0") + "#" +
         (AltFldNameOnOther_.empty() ? "-" : AltFldNameOnOther_) + "#0#" +
         (org.empty() ? "-" : org);
}

// ---------------------------------------------------------------------------
// Folder ID

void clsFolder::folderID(const std::string& psID) {
  folderID_ = psID;
  SaveFolderID();
}

void clsFolder::SaveFolderID() {
  SetHiddenMsgValue("TovimerFolderID", folderID_ + (IsReadOnlyOnThis_ ? "#" : ""), false);
  SetAddInFldInfo();
}

void clsFolder::CreateFolderID() {
  folderID_ = Monitor().CreateNewFldID();
  SaveFolderID();
  Log("clsfolder.CreateFolderID: new folderID " + folderID_ + " created for fld " + msFolderName);
}

std::string clsFolder::GetFldIDforSyncing() {
  if (!IsSynced_) CreateFolderID();
  return folderID_;
}

// ---------------------------------------------------------------------------
// Sync state

std::string clsFolder::GetSyncFlds(const clsComputer& poComp) const {
  switch (Folder_.DefaultItemType()) {
    case 0:
      return poComp.SyncMailFolders();
    case 2:
      return poComp.SyncCntFolders();
    case 1:
    case 3:
    case 4:
    case 5:
      return poComp.SyncAppFolders();
    default:
      return {};
  }
}

void clsFolder::SetSyncFlds(clsComputer& poComp, const std::string& psSyncFlds) {
  switch (Folder_.DefaultItemType()) {
    case 0:
      poComp.SyncMailFolders(psSyncFlds);
      break;
    case 2:
      poComp.SyncCntFolders(psSyncFlds);
      break;
    case 1:
    case 3:
    case 4:
    case 5:
      poComp.SyncAppFolders(psSyncFlds);
      break;
    default:
      break;
  }
}

bool clsFolder::IsSyncedWithComp(const clsComputer& poComp) const {
  if (!g_.gbHasSyncFlds || folderID_.empty()) return false;
  const std::string list = GetSyncFlds(poComp);
  return list.find(";" + folderID_ + "#;") != std::string::npos ||
         list.find(";" + folderID_ + ";") != std::string::npos;
}

bool clsFolder::IsSyncedROWithComp(const clsComputer& poComp) const {
  if (!g_.gbHasSyncFlds || folderID_.empty()) return false;
  return GetSyncFlds(poComp).find(";" + folderID_ + "#;") != std::string::npos;
}

void clsFolder::MarkSyncedWithComp(clsComputer& poComp, bool pbReadOnlyOnOther) {
  if (folderID_.empty()) {
    Log("clsFolder.MarkSyncedWithComp: folderID is empty! folder cannot be marked as synced with "
        "computer " +
        poComp.Name());
    return;
  }
  std::string list = GetSyncFlds(poComp);
  list = Replace(list, ";" + folderID_ + ";", ";");
  list = Replace(list, ";" + folderID_ + "#;", ";");
  if (list.empty()) list = ";";
  SetSyncFlds(poComp, list + folderID_ + (pbReadOnlyOnOther ? "#" : "") + ";");
  if (IsSynced_) return;
  SetHiddenMsgValue("TovimerInspTime", os::date::FormatFixed(g_.machine().clock().Now()), false);
  IsSynced(true);
  g_.gbHasSyncFlds = true;
  if (g_.settings.UseSyncFldSuffix) {
    bool readOnly = false;
    Monitor().AddFldSyncIndicator(Folder_, readOnly);
  }
  RefreshHiddenInfo();
}

void clsFolder::StartSyncingInitOnThis(clsComputer& poComp, bool pbReadOnlyOnOther) {
  try {
    SetHiddenMsgValue("kxSyncInitOnThis", "true", false);
    MarkSyncedWithComp(poComp, pbReadOnlyOnOther);
    std::string line = "clsFolder.StartSyncingInitOnThis: folder " + msFolderName +
                       " with ID: " + folderID_ + " marked for syncing with computer " +
                       poComp.Name();
    if (pbReadOnlyOnOther) line += " as READ ONLY on the other computer";
    if (!AltFldNameOnOther_.empty()) line += " with ALTERNATIVE name " + AltFldNameOnOther_;
    Log(line);
  } catch (const Error&) {
    Report("clsFolder.StartSyncingInitOnThis");
  }
}

void clsFolder::StartSyncingInitOnOther(clsComputer& poComp, const std::string& psFldID,
                                        bool pbReadOnlyOnThis, bool pbROonOther) {
  try {
    if (psFldID != folderID_ && IsSynced_) {
      Log("clsfolder.StartSyncingInitOnOther: previous foldersync is stopped");
      const std::string previous = folderID_;
      StopSyncingWithAllComps();
      Log("clsfolder.StartSyncingInitOnOther: folderID changed from " + previous +
          " to: " + psFldID + " for fld " + msFolderName + "  Fld sync data created on computer " +
          poComp.Name());
      IsSynced(false);
    }
    if (!IsSynced_) {
      folderID_ = psFldID;
      SaveFolderID();
      Log("clsfolder.StartSyncingInitOnOther: new folderID " + folderID_ + " set for fld " +
          msFolderName + " received from computer " + poComp.Name());
    }
    SetReadOnlyOnThisFlag(pbReadOnlyOnThis);
    SetHiddenMsgValue("kxSyncInitOnThis", "false", false);
    MarkSyncedWithComp(poComp, pbROonOther);
    Log("clsFolder.StartSyncingInitOnOther: folder " + msFolderName + " with ID: " + folderID_ +
        " marked for syncing with computer " + poComp.Name() +
        (pbReadOnlyOnThis ? " as READ ONLY on this computer" : ""));
  } catch (const Error&) {
    Report("clsFolder.StartSyncingInitOnOther");
  }
}

void clsFolder::UnsetROWithComp(clsComputer& poComp) {
  if (folderID_.empty()) return;
  const std::string list = GetSyncFlds(poComp);
  const std::string ro = ";" + folderID_ + "#;";
  if (list.find(ro) == std::string::npos) return;
  SetSyncFlds(poComp, Replace(list, ro, ";" + folderID_ + ";"));
}

void clsFolder::StopSyncing(clsComputer& poComp) {
  try {
    std::string list = GetSyncFlds(poComp);
    if (IsSyncedROWithComp(poComp)) {
      list = Replace(list, ";" + folderID_ + "#;", ";");
    } else {
      list = Replace(list, ";" + folderID_ + ";", ";");
    }
    Log("clsFolder.StopSyncing: folder " + msFolderName + " with ID: " + folderID_ +
        " removed from SyncfolderID settings for computer " + poComp.Name());
    SetSyncFlds(poComp, list);
    for (const auto& comp : g_.gaComputers)
      if (comp && IsSyncedWithComp(*comp)) return;
    RemoveAllSyncInfo();
  } catch (const Error&) {
    Report("clsFolder.StopSyncing");
  }
}

void clsFolder::StopSyncingWithAllComps() {
  // A copy: a stop may make the engine refresh its partners.
  const auto computers = g_.gaComputers;
  for (const auto& comp : computers)
    if (comp && IsSyncedWithComp(*comp)) StopSyncing(*comp);
  RemoveAllSyncInfo();
}

void clsFolder::RemoveAllSyncInfo() {
  if (g_.gbTerminating) return;
  Log("clsFolderMonitor.RemoveAllSyncInfo: hidden msgs are deleted for folder " + msFolderName);
  for (const char* key :
       {"TovimerFolderID", "TovimerPDAsupport", "TovimerAltFldName", "TovimerFldCompared",
        "kxFldInfo", "kxFldName", "kxPrevFldPath", "kxSubFldNames", "kxSyncInitOnThis",
        "OrgFldInfo", "AllitemIDs", "HighestID"})
    DelHiddenMsg(key, false);
  folderID_.clear();
  AltFldNameOnOther_.clear();
  SubFldRemoved_.clear();
  IsSynced_ = false;
  IsReadOnlyOnThis_ = false;
  Monitor().RemoveFldSyncIndicator(Folder_);
}

void clsFolder::RefreshFldSynced() {
  if (g_.gbTerminating) return;
  IsSynced_ = false;
  if (g_.gbHasSyncFlds) {
    for (const auto& comp : g_.gaComputers) {
      if (comp && IsSyncedWithComp(*comp)) {
        IsSynced_ = true;
        break;
      }
    }
  }
  if (IsSynced_) {
    if (g_.settings.UseSyncFldSuffix) {
      bool readOnly = IsReadOnlyOnThis_;
      Monitor().AddFldSyncIndicator(Folder_, readOnly);
    }
  } else {
    // A stale indicator goes whatever the setting says.
    Monitor().RemoveFldSyncIndicator(Folder_);
  }
}

void clsFolder::SetReadOnlyOnThisFlag(bool pbReadOnly) {
  try {
    if (pbReadOnly != IsReadOnlyOnThis_) {
      const std::string stored = GetHiddenMsgValue("TovimerFolderID");
      const bool marked = !stored.empty() && stored.back() == '#';
      if (pbReadOnly && !marked) {
        SetHiddenMsgValue("TovimerFolderID", stored + "#", false);
        Log("clsFolder.SetReadOnlyOnThisFlag: folder " + msFolderName + " is marked as READONLY");
      } else if (!pbReadOnly && marked) {
        SetHiddenMsgValue("TovimerFolderID", stored.substr(0, stored.size() - 1), false);
        Log("clsFolder.SetReadOnlyOnThisFlag: folder " + msFolderName +
            " is marked again as ReadWrite");
      }
      IsReadOnlyOnThis_ = pbReadOnly;
      SetAddInFldInfo();
    }
    bool readOnly = IsReadOnlyOnThis_;
    Monitor().AddFldSyncIndicator(Folder_, readOnly);
  } catch (const Error&) {
    Report("clsFolder.SetReadOnlyOnThisFlag");
  }
}

void clsFolder::IsSynced(bool pbSynced) {
  IsSynced_ = pbSynced;
  SetAddInFldInfo();
}

bool clsFolder::IsSyncInitOnThis() { return GetHiddenMsgValue("kxSyncInitOnThis") == "true"; }

void clsFolder::AltFldNameOnOther(const std::string& psAltname) {
  AltFldNameOnOther_ = psAltname;
  SetHiddenMsgValue("TovimerAltFldName", psAltname, false);
  SetAddInFldInfo();
}

void clsFolder::DelAltFldName() {
  if (AltFldNameOnOther_.empty()) return;
  DelHiddenMsg("TovimerAltFldName", false);
  DelHiddenMsg("OrgFldInfo", false);
  AltFldNameOnOther_.clear();
  SetAddInFldInfo();
}

bool clsFolder::IsAltFldName() { return GetHiddenMsgValue("OrgFldInfo").size() > 3; }

void clsFolder::SetDateCompared(Date pdDateCompared) {
  const std::string text = os::date::FormatFixed(pdDateCompared);
  SetHiddenMsgValue("TovimerFldCompared", text, false);
  Log("clsFolder.SetDateCompared: folder compared on " + text);
}

Date clsFolder::GetDateCompared() {
  std::string text = GetHiddenMsgValue("TovimerFldCompared");
  if (text.empty()) return Date::NoDate();
  return kxCDate(g_, text);
}

// ---------------------------------------------------------------------------
// Structure refreshes

void clsFolder::RefreshHidSubFldNames() {
  if (g_.gbTerminating) return;
  try {
    Log("clsFolder.RefreshHidSubFldNames: runs...");
    const ol::mapi::Folders subs = Folder_.Folders();
    if (subs.Count() == 0) {
      if (GetHiddenMsgValue("kxSubFldNames").size() >= 2) {
        SetHiddenMsgValue("kxSubFldNames", "", false);
        Log("clsFolder.RefreshHidSubFldNames: folder " + msFolderName +
            " has not subfolders anymore. Hiddenmsg is reset.");
      }
      return;
    }
    std::string value;
    for (const ol::mapi::Folder& sub : subs) {
      if (value.empty()) value = ";";
      value += RemoveSyncSuffix(sub.Name()) + ";";
    }
    SetHiddenMsgValue("kxSubFldNames", value, false);
    Log("clsFolder.RefreshHidSubFldNames: subfolders of " + msFolderName + " set to: " + value);
  } catch (const Error& e) {
    Log("clsFolder.RefreshHidSubFldNames: error#(NS) " + std::to_string(e.Number()) +
        " in folder " + NameOf(Folder_) + ": " + e.Description());
  }
}

void clsFolder::RefreshHidFldPath(bool pbSubfldAlso) {
  if (g_.gbTerminating) return;
  clsFolderMonitor& monitor = Monitor();
  if (pbSubfldAlso) {
    for (const ol::mapi::Folder& sub : Folder_.Folders()) {
      if (!monitor.IsWrappable(sub)) continue;
      if (auto wrapper = monitor.GetFldWrapper(sub, true)) wrapper->RefreshHidFldPath(true);
    }
  }
  const std::string value = monitor.CreateFolderPathAndType(Folder_, false);
  SetHiddenMsgValue("kxPrevFldPath", value, false);
  Log("clsFolder.RefreshHidFldPath: FolderPath of " + msFolderName + " refreshed to: " + value);
}

void clsFolder::RefreshHidFldName() {
  if (g_.gbTerminating) return;
  SetHiddenMsgValue("kxFldName", msFolderName, false);
  Log("clsFolder.RefreshHidFldName: refreshed to: " + msFolderName);
}

// ---------------------------------------------------------------------------
// Structure-change detection

bool clsFolder::IsSubFldAdded() {
  bool added = false;
  try {
    const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
    const std::string list = GetHiddenMsgValue("kxSubFldNames");
    const ol::mapi::Folders subs = Folder_.Folders();
    const int32_t count = subs.Count();
    for (int32_t i = 1; i <= count; ++i) {
      // One sub-folder that cannot be read does not hold up the others.
      try {
        const ol::mapi::Folder sub = subs.Item(i);
        if (monitor->GetFldID(sub) == "dupitems") continue;
        const std::string name = RemoveSyncSuffix(sub.Name());
        if (list.find(";" + name + ";") != std::string::npos) continue;
        // Under a store's top-level folder a sub-folder may hold any item
        // type; elsewhere it holds its parent's.
        if (monitor->IsFldItemTypeMonitored(IsTopLevel_ ? sub : Folder_)) {
          Log("clsFolder.IsSubFldAdded: folder added = " + name);
          monitor->ProcessFldAdd(sub, Folder_);
          added = true;
        } else {
          Log("clsFolder.IsSubFldAdded: the added folder: " + sub.Name() +
              " foldertype is not monitored");
          RefreshHidSubFldNames();
        }
      } catch (const Error&) {
      }
    }
    if (!added) {
      const int64_t known =
          list.size() < 3 ? 0 : static_cast<int64_t>(SplitAll(list, ";").size()) - 2;
      if (known != count) {
        Log("clsFolder.IsSubFldAdded: refreshing subfolder names because of mismatch");
        RefreshHidSubFldNames();
      }
    }
  } catch (const Error&) {
    if (!g_.gbCleaningUp) Report("clsFolder.IsSubFldAdded");
  }
  return added;
}

bool clsFolder::IsFldRenamed() {
  try {
    if (IsTopLevel_) return false;
    const std::string previous = GetHiddenMsgValue("kxFldName");
    if (Trim(previous).empty()) {
      RefreshHidFldName();
      return false;
    }
    msFolderName = RemoveSyncSuffix(Folder_.Name());
    if (msFolderName == previous) return false;
    if (IsSynced_) {
      Log("clsFolder.IsFldRenamed: SYNCED folder " + previous + " has been renamed to " +
          msFolderName);
      const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc;
      if (!protocol) Raise(kObjectMissing, "clsFolder.IsFldRenamed", "no message protocol");
      protocol->CreateMsgForAllSynced("FLDREN", folderID_ + "#%" + previous + "#%" + msFolderName,
                                      &Folder_);
    } else {
      Log("clsFolder.IsFldRenamed: unsynced folder " + previous + " has been renamed to " +
          msFolderName);
    }
    RefreshHidFldName();
    const std::shared_ptr<clsFolder> parent = HeldMonitor()->GetFldWrapper(Folder_.Parent(), true);
    if (!parent)
      Raise(kObjectMissing, "clsFolder.IsFldRenamed", "the parent folder has no wrapper");
    parent->RefreshHidSubFldNames();
    RefreshHidFldPath(true);
    return true;
  } catch (const Error&) {
    Report("clsFolder.IsFldRenamed");
    return false;
  }
}

// ---------------------------------------------------------------------------
// Item-ID list and deletion check

std::string clsFolder::GetAllIdsInFld() {
  idsMark_.reset();
  try {
    const ol::mapi::Items items = Folder_.Items();
    if (items.Count() == 0) return {};
    const auto tag = static_cast<uint32_t>(HeldMonitor()->GetNamedPropTag(Folder_, "kxSCid", 0));
    const std::optional<uint64_t> mark = tag ? items.ValuesMark(tag) : std::nullopt;
    const ol::mapi::Table table = items.MAPITable();
    table.Filter().Set(ol::Restriction::Exist(tag));
    table.Restrict();
    table.Columns({tag});
    const std::vector<ol::mapi::Table::Row> rows = table.GetRows(table.GetRowCount());
    std::string ids = ";";
    for (const ol::mapi::Table::Row& row : rows) {
      if (!row.empty()) ids += row[0].ToString();
      ids += ";";
    }
    CleanUpUtils();
    idsMark_ = mark;
    idsRead_ = ids;
    return ids;
  } catch (const Error& e) {
    Log("clsFolder.GetAllIdsInFld: error# (ns) " + std::to_string(e.Number()) + " continuing...");
    CleanUpUtils();
    return {};
  }
}

bool clsFolder::IdsAsRead() {
  if (g_.gbCheckAllFlds || !idsMark_) return false;
  try {
    const auto tag = static_cast<uint32_t>(HeldMonitor()->GetNamedPropTag(Folder_, "kxSCid", 0));
    return tag && Folder_.Items().ValuesMark(tag) == idsMark_;
  } catch (const Error&) {
    return false;
  }
}

void clsFolder::CheckFldDeletions() {
  int16_t step = 1;
  try {
    if (g_.gbMonitoring)
      Log("clsFolder.CheckFldDeletions: folder " + msFolderName + " will be checked for deletions");
    step = 2;
    const std::string previous = GetHiddenMsgValue("AllitemIDs");
    std::string current = IdsAsRead() ? idsRead_ : GetAllIdsInFld();
    step = 3;
    if (current == previous) {
      if (g_.gbMonitoring)
        Log("clsFolder.CheckFldDeletions: no extra deletions in folder " + msFolderName);
      return;
    }
    step = 4;
    if (static_cast<int64_t>(previous.size()) - static_cast<int64_t>(current.size()) >
        kLargestShrink) {
      // An archived or restored folder must not delete the partners' items.
      Log("clsFolder.CheckFldDeletions: more then 10 items are gone in folder " + msFolderName +
          ". Most likely folder has been archived or restored. No DEL messages are created");
      SetHiddenMsgValue("AllitemIDs", current, false);
      return;
    }
    int32_t deleted = 0;
    step = 5;
    if (previous.empty()) {
      if (g_.gbMonitoring)
        Log("clsFolder.CheckFldDeletions: no previous ids saved yet in folder " + msFolderName);
    } else {
      step = 6;
      if (previous.find(';') != std::string::npos) {
        const std::shared_ptr<clsFolderMonitor> monitor = HeldMonitor();
        const Date now = g_.machine().clock().Now();
        const int now_minute = now.Hour() * 60 + now.Minute();
        // The IDs the current list holds, also those given a pending entry on
        // the way: a set, so that a large folder costs no search per ID. The
        // views point into the two lists as read, which do not change.
        const std::string listed = current;
        std::unordered_set<std::string_view> present;
        present.reserve(listed.size() / 8 + 1);
        ForEachEntry(listed, [&](std::string_view id) {
          if (!id.empty()) present.insert(id);
        });
        std::vector<std::string_view> entries;
        ForEachEntry(previous, [&](std::string_view part) { entries.push_back(part); });
        for (const std::string_view part : entries) {
          if (part.size() < kShortestEntry) continue;
          const size_t star = part.find('*');
          const std::string_view id = part.substr(0, star);
          if (present.count(id)) continue;
          if (star == std::string_view::npos) {
            const std::string time =
                std::to_string(now.Hour()) + ":" + std::to_string(now.Minute());
            const std::string entry = std::string(id) + "*" + time + ";";
            current += entry;
            present.insert(id);
            Log("clsFolder.CheckFldDeletions: latency time starts for item " + entry);
            continue;
          }
          const std::string_view time = part.substr(star + 1);
          const std::optional<int> missed_minute = ParseTimeOfDay(time);
          if (!missed_minute) {
            Log("clsFolder.CheckFldDeletions: sTime is no valid date: " + std::string(time));
            continue;
          }
          if (MinutesApart(*missed_minute, now_minute) <= kLatencyMinutes) {
            current += std::string(part) + ";";
            present.insert(id);
            continue;
          }
          const std::string missing(id);
          bool duplicates = false;
          if (!monitor->FindItemInFolder(missing, Folder_, duplicates).IsNothing()) continue;
          const int64_t skipped = g_.goProtProc ? g_.goProtProc->PartnersSkipped() : 0;
          const std::string owed = GetHiddenMsgValue("DeletesOwed");
          const bool was_owed = (";" + owed).find(";" + missing + ";") != std::string::npos;
          if (ItemGeneral::UsesCalendarMetaData(g_, Folder_)) {
            const std::shared_ptr<clsAppProcessor> processor = g_.goAppProc;
            if (!processor)
              Raise(kObjectMissing, "clsFolder.CheckFldDeletions", "no appointment processor");
            // Its ID was told to the partners: a delete the Deleted Items
            // watcher did not get to write (a stop, an ID lost with it) is
            // still theirs to hear. The record goes with the message.
            processor->CreateAppDelMsg(Folder_, missing);
          } else {
            monitor->CreateItemDelMsg(missing, Folder_, nullptr, false);
          }
          // A partner missed it: the next check tells every partner again.
          if (g_.goProtProc && g_.goProtProc->PartnersSkipped() != skipped) {
            current += std::string(part) + ";";
            present.insert(id);
            if (!was_owed) SetHiddenMsgValue("DeletesOwed", owed + missing + ";", false);
          } else if (was_owed) {
            std::string rest;
            for (const std::string& entry : SplitAll(owed, ";"))
              if (!entry.empty() && entry != missing) rest += entry + ";";
            SetHiddenMsgValue("DeletesOwed", rest, false);
          }
          ++deleted;
        }
      }
    }
    step = 7;
    SetHiddenMsgValue("AllitemIDs", current, false);
    step = 8;
    if (g_.gbMonitoring)
      Log("clsFolder.CheckFldDeletions: " +
          (deleted == 0 ? std::string("NO") : std::to_string(deleted)) +
          " items were deleted in folder " + msFolderName);
  } catch (const Error&) {
    Report("clsFolder.CheckFldDeletions", step);
  }
}

void clsFolder::AddIDtoItemIDs(const std::string& psID) {
  const std::string list = GetHiddenMsgValue("AllitemIDs");
  // Whole closed entries only: an ID that ends another one is still missing.
  for (size_t from = 0, end; (end = list.find(';', from)) != std::string::npos; from = end + 1)
    if (std::string_view(list).substr(from, end - from) == psID) return;
  SetHiddenMsgValue("AllitemIDs", list + psID + ";", false);
}

void clsFolder::OweDelete(const std::string& psID) {
  if (psID.empty()) return;
  // Listed as missing since before the latency: the next check sends it.
  const Date since = g_.machine().clock().Now().AddSeconds(-(kLatencyMinutes + 1) * 60);
  const std::string list = GetHiddenMsgValue("AllitemIDs");
  const std::string entry =
      psID + "*" + std::to_string(since.Hour()) + ":" + std::to_string(since.Minute());
  if ((";" + list).find(";" + psID + "*") == std::string::npos &&
      (";" + list).find(";" + psID + ";") == std::string::npos)
    SetHiddenMsgValue("AllitemIDs", list + entry + ";", false);
  const std::string owed = GetHiddenMsgValue("DeletesOwed");
  if ((";" + owed).find(";" + psID + ";") == std::string::npos)
    SetHiddenMsgValue("DeletesOwed", owed + psID + ";", false);
}

void clsFolder::RemoveIDfromItemIDs(const std::string& psID) {
  try {
    const std::string list = GetHiddenMsgValue("AllitemIDs");
    if (psID.empty() || list.find(psID) == std::string::npos) return;
    // Whole entries only, plain and pending alike: an ID left behind in
    // either form would be reported as deleted later. The text after the
    // last ";" is no closed entry and stays.
    std::vector<std::string> parts = SplitAll(list, ";");
    const size_t closed = parts.size() - 1;
    std::string kept;
    bool removed = false;
    for (size_t i = 0; i < parts.size(); ++i) {
      const std::string& part = parts[i];
      if (i < closed && part.substr(0, part.find('*')) == psID) {
        removed = true;
        continue;
      }
      kept += part;
      if (i < closed) kept += ";";
    }
    if (removed) SetHiddenMsgValue("AllitemIDs", kept, false);
  } catch (const Error&) {
    Report("clsFolder.RemoveIDfromItemIDs");
  }
}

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
