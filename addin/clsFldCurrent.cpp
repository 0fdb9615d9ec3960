/*
 * Rebuilds the state of the held folder in one pass whenever the folder is set or a refresh is
 * asked for, going from supported to monitored to excluded and reading the hidden item only when
 * all three allow it. The partner list is fetched later: SyncComps sends a question to the engine
 * and runs the event loop until the overload that takes a text stores the answer. A new reading
 * drops that answer, so the next call asks the engine again.
 */
#include "addin/clsFldCurrent.h"

#include "addin/AddinGlobals.h"
#include "addin/clsSrvInterface.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/Mapi.h"

namespace tov::addin {
namespace {

constexpr int32_t kFldHkcu = static_cast<int32_t>(0x80000001u);
// Each pass sleeps 2 ms, so 5000 passes make the ten seconds named in the log; change them
// together.
constexpr int kSyncCompsPasses = 5000;

}  // namespace

void clsFldCurrent::SetFld(const ol::MAPIFolder& poFld) {
  fld_ = poFld;
  GetFldInfo();
}

void clsFldCurrent::RefreshFLdInfo() {
  g_.gbFldOperationReady = true;
  GetFldInfo();
}

bool clsFldCurrent::IsMonitoredType() const {
  const int32_t type = fld_.DefaultItemType();
  auto value = [&](const char* name) {
    return g_.registry->GetLongValue(kFldHkcu, g_.settingsKey, name, true);
  };
  // Both 1 and -1 count as on here, while the journal setting below accepts 1 alone.
  auto on = [&](const char* name) {
    const int32_t v = value(name);
    return v == 1 || v == -1;
  };
  switch (type) {
    case 0:
      return on("MonitorEmail");
    case 1:
      return on("MonitorCalendar");
    case 2:
      return on("MonitorContacts");
    case 3:
      return on("MonitorTasks");
    case 4:
      return value("MonitorJournal") == 1;
    case 5:
      return on("MonitorNotes");
    default:
      return false;
  }
}

void clsFldCurrent::GetFldInfo() {
  const auto keep = std::static_pointer_cast<AddinGlobals>(g_.shared_from_this());
  // Reset before anything is read, so that a failure halfway leaves no flag, folder-info ID or
  // partner list of the previous folder behind.
  is_synced_ = is_monitored_ = is_read_only_ = is_supported_ = is_excluded_ = false;
  fld_id_.clear();
  alt_fld_name_.clear();
  sync_comps_.clear();
  answered_ = false;
  auto cleanup = [&] {
    if (g_.goredUtil) g_.goredUtil->utils.Cleanup();
  };
  try {
    entry_id_ = fld_.EntryID();
    fld_name_ = RemoveSyncSuffix(fld_.Name());
    is_supported_ = g_.IsSupportedFld(fld_);
    if (!is_supported_) {
      item_type_ = -1;
    } else {
      item_type_ = fld_.DefaultItemType();
      is_monitored_ = IsMonitoredType();
      if (is_monitored_) is_excluded_ = g_.IsExcluded(fld_);
      if (is_monitored_ && !is_excluded_) {
        ol::mapi::FolderAdapter adapter;
        adapter.Folder(fld_);
        const ol::mapi::Items hidden = adapter.HiddenItems();
        const ol::mapi::Message info = hidden.Item("kxFldInfo");
        if (!info.IsNothing()) {
          const std::string body = Replace(info.Body(), "\r\n", "");
          const std::vector<std::string> fields = SplitAll(body, "#");
          auto field = [&](size_t i) -> const std::string& {
            if (i >= fields.size()) Raise(9, "clsFldCurrent.GetFldInfo", "Subscript out of range");
            return fields[i];
          };
          // PC10003#1#1#-#0#- gives ID PC10003, read-only, synced and no alternative name, since
          // "-" stands for none. The fields are stored one by one, so a body of only three raises
          // error 9 at index 3 with the first three already kept.
          fld_id_ = field(0);
          is_read_only_ = field(1) == "1";
          is_synced_ = field(2) == "1";
          const std::string alt = field(3);
          alt_fld_name_ = alt == "-" ? "" : alt;
        }
      }
    }
  } catch (const Error& e) {
    // Once shutdown has begun, the error is dropped without a log line and the cleanup below is
    // skipped too.
    if (g_.gbCleanUpStarted) return;
    g_.Log("clsFldCurrent.GetFldInfo: error# (ns) in fld " + fld_name_ + " " +
           std::to_string(e.Number()) + " " + e.Description());
  }
  try {
    cleanup();
  } catch (const Error& e) {
    g_.Log("clsFldCurrent.GetFldInfo: error# (ns) in fld " + fld_name_ + " " +
           std::to_string(e.Number()) + " " + e.Description());
    throw;
  }
}

bool clsFldCurrent::IsTopLevel() const {
  const ol::Folders roots = g_.goNameSpace->Folders();
  for (int32_t i = 1; i <= roots.Count(); ++i)
    if (roots.Item(i).EntryID() == fld_.EntryID()) return true;
  return false;
}

std::string clsFldCurrent::SyncComps() {
  const auto keep = std::static_pointer_cast<AddinGlobals>(g_.shared_from_this());
  // Events run during the wait and may replace the current folder object; holding a reference to
  // it and to the globals keeps the members valid until the return.
  const auto self = shared_from_this();
  try {
    // An empty answer is not reused: the next call asks again.
    if (answered_ && !sync_comps_.empty()) return sync_comps_;
    // Cleared before sending, so that an answer arriving during the send itself still counts.
    answered_ = false;
    if (const auto bridge = g_.goSrvInterface)
      bridge->SendToSrv(false, "GetFldSyncComps", Variant(entry_id_), Variant(fld_.StoreID()),
                        Variant(""), Variant(""));
    else
      Raise(91, "clsFldCurrent.SyncComps", "Object variable or With block variable not set");
    int passes = 0;
    while (!answered_ && passes < kSyncCompsPasses) {
      g_.DoEvents();
      if (answered_) break;
      g_.machine().loop().Sleep(2);
      ++passes;
    }
    if (!answered_) {
      g_.Log("clsFldCurrent.SyncComps: no info returned after 10 sec. Tovimer.exe will be tested");
      if (const auto bridge = g_.goSrvInterface) bridge->TestIfSrvRunning();
      return {};
    }
    return sync_comps_;
  } catch (const Error&) {
    if (g_.errHandler) g_.errHandler->HandleError("clsFldCurrent.SyncComps");
    return {};
  }
}

void clsFldCurrent::SyncComps(const std::string& psInfo) {
  sync_comps_ = psInfo;
  answered_ = true;
  g_.Log("clsFldCurrent.SyncComps: synced computer info received: " + psInfo);
}

void clsFldCurrent::SendCurFldID() {
  if (const auto bridge = g_.goSrvInterface)
    bridge->SendToSrv(false, "LastSelectedFldID", Variant(entry_id_), Variant(""), Variant(""),
                      Variant(""));
}

}  // namespace tov::addin
