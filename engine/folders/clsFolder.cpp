/*
 * Ties one mail store folder to the engine and keeps the folder's settings in hidden messages
 * stored in the folder itself, each found by its subject. SetFolder sinks the folder's events,
 * loads ID, read-only mark, alternative name and highest item number into members, and repairs or
 * removes outdated hidden messages. Later changes go from the members back through
 * SetHiddenMsgValue and DelHiddenMsg, which log errors and do not pass them on. The folder ID is
 * part of the summary in "kxFldInfo", so saving the ID also rebuilds that summary. CheckHighestID
 * guards the numbering of new items.
 */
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
#include "engine/folders/FolderCodes.h"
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

// The message class given to the hidden items created here. They are looked up by subject, not by
// this class.
constexpr char kHiddenClass[] = "IPM.Note.Tovimer";
// Raised by SetFolder when an object was missing while it read the folder. Other errors are logged
// and reported there, and the caller sees a normal return.
constexpr int32_t kCannotReadFolder = 995;

}  // namespace

clsFolder::clsFolder(SrvGlobals& g) : g_(g) {}

clsFolder::~clsFolder() {
  // Both sinks end before the folder is released, so no event can reach an object that is being
  // destroyed.
  mordoSubFlds.Reset();
  mordoItems.Reset();
  Folder_ = {};
}

clsFolderMonitor& clsFolder::Monitor() const {
  // Raises when there is no monitor, so callers need no null check. The reference holds no
  // ownership; HeldMonitor is the variant that keeps the monitor alive for as long as the caller
  // holds the pointer.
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
  // Does nothing when the global object is missing or of another type, because the cast then gives
  // null.
  if (auto* u = dynamic_cast<MapiUtilsObject*>(g_.goredUtil.get())) u->utils.Cleanup();
}

// ---------------------------------------------------------------------------
// Binding

void clsFolder::SetFolder(const ol::mapi::Folder& poFld, bool pbRefreshHidMsg) {
  if (g_.gbTerminating) return;
  // Step and name live outside the try block, so that the handlers can tell how far the binding
  // got and in which folder.
  int16_t step = 2;
  std::string name;
  try {
    name = poFld.Name();
    SetFolderRef(poFld);

    step = 3;
    // Both start from false on a repeated binding; the read-only flag comes back only through the
    // "#" at the end of the stored ID.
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
      // An empty text or "--" counts as no ID. The hidden item is then deleted, and the steps
      // after this block still run.
      if (folderID_.empty() || folderID_ == "--") {
        // No ID: the binding goes on as for a folder that never had one.
        Log("clsfolder.SetFolder: hidden msg with folderID will be deleted");
        idItem.Delete();
        folderID_.clear();
      } else {
        // A trailing "#" is the read-only mark that SaveFolderID appends: "PC1_F0001#" gives the
        // ID "PC1_F0001" and a read-only folder. The empty text was sorted out above, so back()
        // has a character to read.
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
          // Type 0 is the mail item type; the unread count is only taken for such folders, and
          // only when the unread flag is synced.
          if (poFld.DefaultItemType() == 0 && g_.settings.SyncMailUnreadFlag)
            UnreadItemsCnt_ = poFld.UnReadItemCount();
          const auto info = hidden.Item("kxFldInfo");
          // Written only when missing or different, which spares a save at each binding. The
          // alternative name must be loaded before this, as it is part of the compared text.
          if (info.IsNothing() || StripLineBreaks(info.Body()) != BuildAddInFldInfo())
            SetAddInFldInfo();
          Log("clsfolder.SetFolder: " + PadRight(msFolderName, 34) + " ID: " +
              PadRight(folderID_, 17) + (IsReadOnlyOnThis_ ? " READ-ONLY" : std::string(10, ' ')) +
              " Path: " + Monitor().GetFldDisplayPath(poFld));
        } else {
          // A folder that is not synced keeps neither the add-in summary nor the read-only mark,
          // even if an earlier state left them behind.
          if (const auto info = hidden.Item("kxFldInfo"); !info.IsNothing()) info.Delete();
          if (IsReadOnlyOnThis_) SetReadOnlyOnThisFlag(false);
        }
      }
    }

    step = 6;
    // From here on hidden items are rewritten when the caller asks for it, and otherwise only when
    // they are missing.
    if (pbRefreshHidMsg || hidden.Item("kxFldName").IsNothing()) RefreshHidFldName();
    step = 7;
    if (!IsTopLevel_ && (pbRefreshHidMsg || hidden.Item("kxPrevFldPath").IsNothing()))
      RefreshHidFldPath(false);
    step = 8;
    // A folder without subfolders normally has no list, so its absence alone is no reason to write
    // one.
    if (pbRefreshHidMsg ||
        (hidden.Item("kxSubFldNames").IsNothing() && poFld.Folders().Count() > 0))
      RefreshHidSubFldNames();

    step = 9;
    const std::string entryID = poFld.EntryID();
    // The standard folders are recognised by entry ID, not by name. The global synced flags are
    // only raised here; binding an unsynced folder leaves them as they were.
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
    // While the program is cleaning up, errors are expected to have no consequence: they are
    // neither logged nor raised.
    if (g_.gbCleaningUp) return;
    if (e.Number() == kObjectMissing) {
      Log("clsFolder.SetFolder: error# 91 (NS), line# " + std::to_string(step) +
          " occured in folder " + name);
      // Thrown from inside the handler, so it leaves SetFolder and reaches the caller.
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
  // If the type cannot be read the folder counts as not a journal, and the subfolder events are
  // tried anyway.
  bool journal = false;
  try {
    journal = poFld.DefaultItemType() == 4;
  } catch (const Error&) {
  }
  if (!journal) {
    // Each sink has its own try block, so a folder that does not support one collection still gets
    // the events of the other.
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

// Reads the live name from the folder, so a rename made outside the program shows here, while
// msFolderName keeps the name last set.
std::string clsFolder::FolderName() const { return RemoveSyncSuffix(Folder_.Name()); }

void clsFolder::FolderName(const std::string& psName) {
  // The folder is renamed first; if that throws, msFolderName still holds the old name.
  Folder_.Name(psName);
  msFolderName = psName;
}

void clsFolder::RefreshHiddenInfo() {
  RefreshHidSubFldNames();
  RefreshHidFldPath(true);
  RefreshHidFldName();
  SetAddInFldInfo();
}

// Checks a proposed item number and may change it in the caller's variable. With 41 as the
// highest, 42 is accepted and gives true; 40 is replaced by 42, the highest plus one, and gives
// false. False also comes back after an error, so it does not prove that the number was replaced.
bool clsFolder::CheckHighestID(int32_t& plNewID) {
  try {
    // The scan reads all items and is costly, so it runs at most once per object: when no highest
    // number is known, or when the item count ends in "00", as with 100 or 1200.
    if (!mbHighestScanned &&
        (EndsWith(std::to_string(Folder_.Items().Count()), "00") || mlHighestID == 0)) {
      mlHighestID = GetHighestItemID();
      mbHighestScanned = true;
    }
    bool higher = true;
    if (plNewID > mlHighestID) {
      mlHighestID = plNewID;
    } else {
      // Adding one to INT32_MAX would be undefined. The error is caught below, reported and
      // answered with false, and plNewID stays as it was.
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
    // Stored after either branch, so that the next SetFolder starts from this number and does not
    // have to scan.
    SetHiddenMsgValue("HighestID", std::to_string(mlHighestID), false);
    return higher;
  } catch (const Error&) {
    Report("clsFolder.CheckHighestID");
    return false;
  }
}

// The stored number can exceed the scanned one when the item that had it is no longer in the
// folder, hence the larger of the two. Unlike CheckHighestID this scans on each call and stores
// nothing.
int32_t clsFolder::HighestOwnItemID() { return std::max(mlHighestID, GetHighestItemID()); }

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
        // Only numbers given out by this computer count, compared without regard to case. On PC1,
        // "PC1_000042" counts as 42 and "PC2_000099" is skipped.
        if (parts.size() < 2 || os::text::Upper(parts[0]) != own) continue;
        const auto n = ParseWholeNumber(parts[1]);
        // The inner try block skips a single unreadable item. If the listing itself fails, the
        // highest number found so far is returned.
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
  // The container is a second result. It stays set when the list was opened but the message is
  // absent, and is emptied when the list could not be opened, which is how SetHiddenMsgValue knows
  // whether it can create the message.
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
    // One more attempt after 10 ms; a second failure is logged and gives nothing.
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
  // A missing message, an unreadable one and an empty body all give an empty string, so callers
  // cannot tell them apart.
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
  // The step serves only the log line in the handler. Errors end there, so a caller does not learn
  // that the value was not stored.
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
        // The subject is the key under which GetHiddenMsg finds the message later, so it must be
        // exactly psMsg.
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
      // pbUseOOMfld changes nothing but this wording; the message is stored in the same folder
      // either way.
      const std::string where = pbUseOOMfld ? "OOM folder" : "RDO folder";
      // The value of AllitemIDs is left out of the log; other values are written in full.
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
    // A message that does not exist is no error and leaves no log line, so deleting twice does no
    // harm.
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
    // Without syncing the summary must go, because its presence would describe a folder that is no
    // longer synced.
    DelHiddenMsg("kxFldInfo", false);
  }
}

std::string clsFolder::BuildAddInFldInfo() {
  // Six fields joined by "#": ID, read-only, synced, alternative name, a fixed 0 and the original
  // info. A synced, writable folder without the optional texts gives "PC1_F0001#0#1#-#0#-"; the
  // "-" keeps an empty field visible. SetFolder compares the whole text, so a changed format makes
  // it rewrite the message at the next binding.
  const std::string org = GetHiddenMsgValue("OrgFldInfo");
  return folderID_ + "#" + (IsReadOnlyOnThis_ ? "1" : "0") + "#" + (IsSynced_ ? "1" : "0") + "#" +
         (AltFldNameOnOther_.empty() ? "-" : AltFldNameOnOther_) + "#0#" +
         (org.empty() ? "-" : org);
}

// ---------------------------------------------------------------------------
// Folder ID

void clsFolder::folderID(const std::string& psID) {
  // Setting the ID stores it at once, together with the current read-only mark.
  folderID_ = psID;
  SaveFolderID();
}

void clsFolder::SaveFolderID() {
  // folderID_ itself never gets the "#" here; it exists only in the stored text, and SetFolder
  // takes it off again.
  SetHiddenMsgValue("TovimerFolderID", folderID_ + (IsReadOnlyOnThis_ ? "#" : ""), false);
  SetAddInFldInfo();
}

void clsFolder::CreateFolderID() {
  folderID_ = Monitor().CreateNewFldID();
  SaveFolderID();
  Log("clsfolder.CreateFolderID: new folderID " + folderID_ + " created for fld " + msFolderName);
}

std::string clsFolder::GetFldIDforSyncing() {
  // An unsynced folder gets a new ID even if it still holds an old one; a synced folder keeps the
  // ID it has.
  if (!IsSynced_) CreateFolderID();
  return folderID_;
}

}  // namespace tov
