// The monitor's MAPI session: the logon, the default folders of the
// session's default store, and the walk that collects the folders of the
// monitored item types.
#include <cstdint>
#include <string>
#include <utility>

#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/FolderCodes.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

// "Another Tovimer engine holds this profile".
constexpr int16_t kProfileHeldText = 1259;
// MAPI codes are logged as offsets from the object error base.
constexpr int64_t kObjectErrorBase = -2147221504;


// The Exchange connection modes and their log lines, in the order tested.
const std::pair<int32_t, const char*> kConnectionModes[] = {
    {0, "not connected to exchange"},
    {800, "connected to exchange in ONLINE MODE"},
    {100, "connected to exchange in OFFLINE MODE"},
    {300, "DISCONNECTED from the exchange server"},
    {200, "cached exchange mode; working OFFLINE: olCachedOffline = 200"},
    {400, "cached exchange mode; disconnected from exchange: olCachedDisconnected = 400"},
    {500, "cached exchange mode; olCachedConnectedHeaders"},
    {700, "cached exchange mode; olCachedConnectedFull"},
    {600, "cached exchange mode; olCachedConnectedDrizzle"},
};

}  // namespace

// ---------------------------------------------------------------------------
// Helpers shared by the logon, store, path and list families

void clsFolderMonitor::Report(const std::string& psProc, int16_t piLineNr) const {
  std::string none;
  // Without an error handler the failure goes unreported, and callers such as GetAllMonFolders
  // still return their own failure value.
  if (g_.errHandler) g_.errHandler->HandleError(psProc, none, piLineNr);
}

std::string clsFolderMonitor::Text(int16_t piNr) const {
  if (!g_.lang) Raise(kObjectMissing, "clsFolderMonitor", "the language texts are not there");
  return g_.lang->GetStr(piNr);
}

// Reads from the current user's settings key, the same place RegWrite writes to. Both raise when
// there is no registry object.
std::string clsFolderMonitor::RegString(const std::string& psName, bool pbLongString) const {
  if (!g_.registry) Raise(kObjectMissing, "clsFolderMonitor", "the registry is not there");
  return g_.registry->GetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, psName, pbLongString);
}

void clsFolderMonitor::RegWrite(const std::string& psName, const std::string& psValue) const {
  if (!g_.registry) Raise(kObjectMissing, "clsFolderMonitor", "the registry is not there");
  g_.registry->SetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, psName, psValue);
}

// Keeps each ID between semicolons: adding A and then B to an empty list gives ";A;" and then
// ";A;B;", so a search for ";A;" finds only a whole entry. An ID already listed is added again.
// With pbWrite false the change stays in memory.
void clsFolderMonitor::AppendExcludedStore(const std::string& psStoreID, bool pbWrite) {
  if (g_.gsExcludedStores.empty()) g_.gsExcludedStores = ";";
  g_.gsExcludedStores += psStoreID + ";";
  if (pbWrite) RegWrite("ExcludedStores", g_.gsExcludedStores);
}

bool clsFolderMonitor::IsStoreRootFld(const ol::mapi::Folder& poFld,
                                      const ol::mapi::Store& poStore) const {
  return poStore.IPMRootFolder().EntryID() == poFld.EntryID();
}

// Hands out the object held in goRDOSession, which RDOSessionLogin replaces, so ask again after a
// logon rather than keep the reference.
const ol::mapi::Session& clsFolderMonitor::Session() const {
  if (!g_.goRDOSession) Raise(kObjectMissing, "clsFolderMonitor", "no MAPI session");
  return *g_.goRDOSession;
}

// ---------------------------------------------------------------------------
// Logon

namespace {

// A profile another engine holds says so; any other failure is the general
// logon failure.
void TellLogonFailed(SrvGlobals& g, int32_t number, const std::string& profile) {
  // A missing language object gives empty text here, where the monitor's own Text would raise, so
  // the message box is still reached.
  const auto text = [&g](int16_t nr) { return g.lang ? g.lang->GetStr(nr) : std::string(); };
  if (number == ol::hr::kProfileInUse) {
    if (g.mainLog)
      g.mainLog->WriteToLog("clsFolderMonitor.RDOSessionLogin: another engine holds the profile '" +
                            profile + "'; this engine does not log on");
    g.ShowMsgBox(text(kProfileHeldText));
    return;
  }
  g.ShowMsgBox(text(1191) + "\r\n\r\n" + text(10));
}

}  // namespace

// With exactly one profile on the computer psProfile is ignored and that profile is used;
// otherwise the logon goes by name. The result is true only if the session reports itself logged
// on.
bool clsFolderMonitor::RDOSessionLogin(const std::string& psProfile) {
  // The message box below runs the loop, which may release the monitor:
  // from there on only the globals are used.
  SrvGlobals& g = g_;
  // Captures the globals and not the monitor, so it can still be called after the monitor has been
  // released.
  auto log = [&g](const std::string& line) {
    if (g.mainLog) g.mainLog->WriteToLog("clsFolderMonitor.RDOSessionLogin: " + line);
  };
  bool result = false;
  try {
    // The global is set before the logon is tried, so finding a session there does not prove that
    // it is logged on.
    g.goRDOSession = ol::mapi::Session::Create(g.machine());
    const ol::mapi::Session session = *g.goRDOSession;
    const ol::mapi::ProfileList profiles = session.Profiles();
    if (profiles.Count() == 1) {
      log("outlook is started with (the only one) profile '" + profiles.Item(1) + "'");
      // The library's own defaults pick the only profile.
      session.Logon();
      // A refused logon need not raise an Error; it shows in LoggedOn, with the reason in
      // LogonError, so both have to be asked for.
      result = session.LoggedOn();
      if (!result) TellLogonFailed(g, session.LogonError(), profiles.Item(1));
    } else {
      std::string list;
      // Profiles count from 1 and each name goes in front of the list, so A, B, C are logged as
      // 'C' 'B' 'A'. With no profiles the list is empty and the logon by name is still tried.
      for (int32_t i = 1; i <= profiles.Count(); ++i) list = "'" + profiles.Item(i) + "' " + list;
      log("profiles on this computer: " + list);
      log("Tovimer will logon to profile: " + psProfile);
      session.Logon(Variant(psProfile));
      if (session.LoggedOn()) {
        g.gsLogonProfile = psProfile;
        log("outlook is started with profile " + psProfile);
        result = true;
      } else {
        TellLogonFailed(g, session.LogonError(), psProfile);
      }
    }
  } catch (const Error&) {
    std::string none;
    if (g.errHandler) g.errHandler->HandleError("clsFolderMonitor.RDOSessionLogin", none, 0);
    // A raised error leaves here, before the connection mode is read; a refused logon carries on
    // to it with result still false.
    return false;
  }

  // This part only writes to the log and leaves result alone. ExchangeConnectionMode came with
  // Outlook 2003, hence the test of the year.
  if (g.outlookYear > 2002) {
    try {
      auto* connection = dynamic_cast<OutlookConnection*>(g.outlook.get());
      if (!connection) Raise(kObjectMissing, "clsFolderMonitor", "no Outlook name space");
      const int32_t mode = connection->NameSpace().ExchangeConnectionMode();
      // Values are compared exactly, so a mode that is not in the table writes no line.
      for (const auto& [value, line] : kConnectionModes) {
        if (value == mode) {
          log(line);
          break;
        }
      }
    } catch (const Error& e) {
      // A failed test counts as met: the first line of the table.
      log(kConnectionModes[0].second);
      log("error# (ns) " + Num(e.Number()) +
          " while reading ExchangeConnectionMode: " + e.Description());
    }
  }
  return result;
}

// ---------------------------------------------------------------------------
// Default folders

void clsFolderMonitor::SetDefaultFlds() {
  // One default folder: the number passed to GetDefaultFolder, the two globals to fill, the start
  // of its log lines, and whether to read it at all.
  struct Row {
    int32_t number;
    ol::mapi::Folder* folder;
    std::string* entryID;
    const char* text;
    bool read;
  };
  const Row rows[] = {
      {10, &g_.goContactsFld, &g_.gsContactsEntryID,
       "clsFolderMonitor.SetDefaultFlds contacts: error# (NS) ", true},
      {6, &g_.goInboxFld, &g_.gsInboxEntryID,
       "clsFolderMonitor.SetDefaultFlds inbox: error# (NS) reading Inbox ", true},
      {9, &g_.goCalendarFld, &g_.gsCalendarEntryID,
       "clsFolderMonitor.SetDefaultFlds calendar: error# (NS) reading Calendar ", true},
      {13, &g_.goTasksFld, &g_.gsTasksEntryID,
       "clsFolderMonitor.SetDefaultFlds tasks: error# (NS) reading Tasks ", true},
      {5, &g_.goSentMailFld, &g_.gsSentMailEntryID,
       "clsFolderMonitor.SetDefaultFlds sentmail: error# (NS) reading SentMail ", true},
      {12, &g_.goNotesFld, &g_.gsNotesEntryID,
       "clsFolderMonitor.SetDefaultFlds notes: error# (NS) reading Notes ", g_.gbMonNotes},
      {4, &g_.goOutboxFld, &g_.gsOutboxEntryID,
       "clsFolderMonitor.SetDefaultFlds outbox: error# (NS) reading Outbox ", true},
      {11, &g_.goJournalFld, &g_.gsJournalEntryID,
       "clsFolderMonitor.SetDefaultFlds journal: error# (NS) reading Journal ", g_.gbMonJournal},
      {16, &g_.goDraftsFld, &g_.gsDraftsEntryID,
       "clsFolderMonitor.SetDefaultFlds drafts: error# (NS) reading Drafts", true},
  };
  // Each row stands alone: a failure is logged and the next folder is tried. Notes and journal are
  // read only while their types are monitored; when skipped, their globals keep what they held.
  for (const Row& row : rows) {
    if (!row.read) continue;
    // Read into a local first, so that a failed call does not overwrite the folder already held in
    // the global.
    ol::mapi::Folder folder;
    try {
      folder = Session().GetDefaultFolder(row.number);
    } catch (const Error& e) {
      Log(row.text + Num(e.Number()) + " " + e.Description());
      // A store without Drafts must not keep another store's.
      if (row.number == 16) *row.folder = ol::mapi::Folder();
      continue;
    }
    *row.folder = folder;
    // The ID has its own try because the folder is already stored: it stays in use even when its
    // ID cannot be read.
    try {
      *row.entryID = folder.EntryID();
    } catch (const Error& e) {
      Log(std::string(row.text) + "entryID " + Num(e.Number()) + " " + e.Description());
    }
  }
}

// ---------------------------------------------------------------------------
// Collecting the folders to monitor

void clsFolderMonitor::GetMoreFolders(const ol::mapi::Folders& pcolWalk, FolderList& pcolResult,
                                      bool pbInclStoreRoot, int32_t peItemType, bool pbOnlySynced) {
  std::string folderText;  // of the last failure
  for (const ol::mapi::Folder& fld : pcolWalk) {
    // Each step's failure is logged and passed over; a failed test counts
    // as met, except the synced test, which drops the folder.
    bool stop = false;
    // Runs one step and tells whether it finished. It cannot leave the outer loop itself, so it
    // sets stop, which must be tested after a step before the walk goes on. The step number only
    // serves the log line.
    auto attempt = [&](int16_t step, auto&& body) -> bool {
      try {
        body();
        return true;
      } catch (const Error& e) {
        // During clean-up a failure ends this walk without a log line; folders already in
        // pcolResult stay there.
        if (g_.gbCleaningUp) {
          stop = true;
          return false;
        }
        // Reading the names for the log may fail as well; that second error is dropped so that the
        // first one still gets logged.
        try {
          const ol::mapi::Folder parent = fld.Parent();
          if (parent.FolderKind() == 1) folderText = parent.Name() + "\\" + fld.Name();
        } catch (const Error&) {
        }
        // An error number of -2147221233 is logged as 271. The subtraction is done in 64 bits
        // because numbers above 262143 would take the difference past the 32-bit range.
        Log("clsFolderMonitor.GetMoreFolders: error# (ns) " +
            Num(static_cast<int32_t>(static_cast<int64_t>(e.Number()) - kObjectErrorBase)) +
            " for folder " + folderText + ": " + e.Description() +
            " linenr: " + std::to_string(step));
        return false;
      }
    };

    bool supported = true;
    attempt(3, [&] { supported = g_.IsSupportedFld(fld); });
    if (stop) return;
    // Leaves before the recursion, so an unsupported folder takes its whole branch with it.
    if (!supported) continue;

    bool hasSubFolders = true;
    attempt(4, [&] { hasSubFolders = fld.Folders().Count() > 0; });
    if (stop) return;
    // Subfolders come before the folder's own type tests, so a calendar below a mail folder is
    // found when peItemType is 1, although the mail folder itself is then passed over. Children
    // therefore stand before their parent in pcolResult.
    if (hasSubFolders) {
      attempt(5, [&] {
        GetMoreFolders(fld.Folders(), pcolResult, pbInclStoreRoot, peItemType, pbOnlySynced);
      });
      if (stop) return;
    }

    bool typeMatches = true;
    // -1 accepts any type here; the monitoring flag of the type is still tested in the next step.
    attempt(6, [&] { typeMatches = peItemType == -1 || peItemType == fld.DefaultItemType(); });
    if (stop) return;
    if (!typeMatches) continue;

    bool collect = true;
    attempt(7, [&] { collect = IsFldItemTypeMon2(fld.DefaultItemType()); });
    if (stop) return;
    if (collect && pbOnlySynced) {
      const bool read = attempt(8, [&] { collect = IsSynced(fld); });
      if (stop) return;
      // When the synced test raises, collect still holds the true of the step before, so it has to
      // be cleared here.
      if (!read) collect = false;
    }
    if (collect) attempt(9, [&] { pcolResult.push_back(fld); });
    if (stop) return;
  }
}

}  // namespace tov
