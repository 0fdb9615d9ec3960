/*
 * Brings stored item data into the form the rest of the engine reads: IDs and marks go from
 * Outlook user properties to named properties, counters from the registry to hidden Inbox
 * messages, and two logs from the program folder to the log folder. The item conversion runs in
 * timer ticks. CnvSetFolderIDinItemsStart opens the run and arms the timer, and
 * CnvSetFolderIDinItems then converts one batch per tick, keeping its place in miFldIndex,
 * miItemIndex and miBatchNr. Past the last folder it marks the deleted items and calls
 * EndConversion, which resumes monitoring and sets mbReady, so that a later tick does nothing. The
 * counter, log-folder and user-property steps can run outside such a run.
 */
#include "engine/syncdata/clsConvert.h"

#include <cmath>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/folders/clsFldDelItmsWrap.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/syncdata/SyncDataCodes.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

// A tick stops after this many items and arms the next one, so a large folder is spread over
// several ticks.
constexpr int32_t kBatchSize = 500;
constexpr int32_t kFirstTickMs = 500;
constexpr int32_t kNextTickMs = 100;
constexpr const char* kTimer = "Convert";
constexpr const char* kMakerKey = "Software\\Quenby";
constexpr const char* kCounterClass = "IPM.Note.Tovimer2";
// The first name is also the probe that decides which registry key holds the counters; each name
// becomes the subject of its hidden Inbox message.
constexpr const char* kCounters[] = {"LastContactID", "LastEmailID", "LastAppointmentID",
                                     "LastFolderID"};

// Default item types of folders.


// The time as the folder inspection keeps it, to the whole second below.
std::string SecondText(Date d) {
  // Rounding to milliseconds comes first, because a serial for a whole second can lie a hair below
  // it as a double. 11.9999999 s becomes 12000 ms and so 12 s, where flooring at once would give
  // 11.
  const double seconds = std::floor(std::llround(d.Serial() * 86400000.0) / 1000.0);
  return os::date::FormatFixed(Date::FromSerial(seconds / 86400.0));
}

// The Outlook key of the running version; none after 2007.
std::string OutlookKey(int16_t piYear) {
  // A year outside these four gives an empty key, which the caller takes as no place to look.
  switch (piYear) {
    case 2000:
      return "Software\\Microsoft\\Office\\9.0\\Outlook";
    case 2002:
      return "Software\\Microsoft\\Office\\10.0\\Outlook";
    case 2003:
      return "Software\\Microsoft\\Office\\11.0\\Outlook";
    case 2007:
      return "Software\\Microsoft\\Office\\12.0\\Outlook";
    default:
      return {};
  }
}

// Paths compared as the file system reads them: either separator, case
// ignored, no trailing separator.
std::string PathKey(const std::string& psPath) {
  // The size test in the loop below keeps a path that is only a backslash from becoming empty.
  // "C:/Tov/LOG/" and "c:\tov\log" give the same key.
  std::string key = os::text::Fold(Replace(psPath, "/", "\\"));
  while (key.size() > 1 && key.back() == '\\') key.pop_back();
  return key;
}

// Swallows Error only; other exceptions pass through. What f had not yet done is skipped, so
// callers preset their result to the value that stands for failure.
void Ignore(const std::function<void()>& f) {
  try {
    f();
  } catch (const Error&) {
  }
}

}  // namespace

clsConvert::clsConvert(SrvGlobals& g) : g_(g) {}

clsConvert::~clsConvert() = default;

// Raises when the language library is absent. Both users in this run catch that, so it costs the
// window or a label and not the conversion.
std::string clsConvert::Text(int16_t piNr, const std::string& psValue) const {
  if (!g_.lang) Raise(kNoObject, "clsConvert", "the language library is not loaded");
  return g_.lang->GetStr(piNr, psValue);
}

void clsConvert::Log(const std::string& psLine) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(psLine);
}

void clsConvert::OpenCnvLog() {
  // Does nothing when the log is open, so it can be called before each line. EndConversion closes
  // the log, and a later line opens it again.
  if (moCnvLog) return;
  moCnvLog = std::make_unique<clsLogging>(g_);
  moCnvLog->LogFile(g_.logFolder, g_.computerName + "_convert.log", "", true);
}

void clsConvert::CnvLog(const std::string& psLine) {
  // The counter and log-folder steps run outside a run: their lines go to
  // the same log.
  OpenCnvLog();
  moCnvLog->WriteToLog(psLine);
}

void clsConvert::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

// Raises instead of returning null, so that a missing monitor reaches the caller's catch as an
// ordinary Error.
std::shared_ptr<clsFolderMonitor> clsConvert::Fldmon() const {
  if (!g_.gofldmon) Raise(kNoObject, "clsConvert", "no folder monitor");
  return g_.gofldmon;
}

void clsConvert::Arm(int32_t piMs) { g_.timers().StartTimer(kTimer, piMs); }

// ---------------------------------------------------------------------------
// Opening and closing a run

void clsConvert::InitConversion() {
  // Positions count from 1. Item 1 in batch 1 is how a tick recognises a folder it has not started
  // yet, so both are set together.
  mbReady = false;
  miFldIndex = 1;
  miItemIndex = 1;
  miBatchNr = 1;
  // Monitoring stops before the run writes to items; EndConversion starts it again.
  if (const std::shared_ptr<clsManager> manager = g_.goManager) manager->StopMonitoring(false);
  g_.gbConverting = true;

  OpenCnvLog();
  moCnvLog->WriteEmptyLine();
  moCnvLog->WriteToLog("START CONVERSION");
  moCnvLog->WriteEmptyLine();
  Log("clsConvert.InitConversion: CONVERSION STARTED");

  try {
    auto window = std::make_shared<frmProgress>(g_);
    window->NoCancel(true);
    window->CaptionForm(Text(1033));
    window->LabelExplain(Text(1032));
    g_.ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
    // Set only once the window is up. If anything before fails, the member is not assigned this
    // window, and the users of mfrmProgress test it for null.
    mfrmProgress = window;
  } catch (const Error&) {
    // The conversion goes on without its window; the person is told why.
    Report("clsConvert.InitConversion");
  }
}

void clsConvert::EndConversion() {
  // Holds only for a run started by CnvSetFolderIDinItemsStart. The level written is 4 when
  // CnvLogFolder has run as well, otherwise 2.
  if (mbItemRun && g_.registry) {
    // The item conversion is done only now: an interrupted one runs again.
    Ignore([&] {
      g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, "Cnvrt533",
                                mbLogsMoved ? 4 : 2);
    });
  }
  // Both flags are switched before monitoring starts again, so the monitors do not start up in the
  // converting state.
  g_.gbInitReady = true;
  g_.gbConverting = false;
  if (const std::shared_ptr<clsManager> manager = g_.goManager) manager->StartMonitoring(false);
  mbReady = true;
  // The local pointer keeps the window alive while the member is already cleared, so code that
  // runs during the unload finds no window to update.
  if (const std::shared_ptr<frmProgress> window = mfrmProgress) {
    mfrmProgress.reset();
    Ignore([&] {
      if (window->IsLoaded()) window->Unload();
    });
  }

  bool show = false;
  if (mbErrors) {
    CnvLog("Endconversion: errors occured: dialog shown");
    show = true;
  } else if (g_.goComputers && g_.goComputers->RegCnvErr && g_.registry) {
    // A registry conversion error leads to the dialog only if the number of subkeys differs from
    // the number of computers: 3 keys for 3 computers stay silent, 2 keys do not. If the keys
    // cannot be listed the count stays 0, which differs as soon as there is one computer.
    int32_t keys = 0;
    Ignore([&] { keys = g_.registry->EnumRegKeys(os::HKEY_CURRENT_USER, g_.settingsKey).Count(); });
    if (keys != static_cast<int32_t>(g_.goComputers->Computers().size())) {
      CnvLog("Endconversion: REGISTRY CONVERSION errors occured: dialog shown");
      show = true;
    }
  }
  if (show) {
    const std::string main_log =
        g_.logFolder + "\\" +
        (g_.mainLog ? g_.mainLog->LogFileName() : g_.computerName + "_Tovimer.log");
    const std::string cnv_log = g_.logFolder + "\\" + g_.computerName + "_convert.log";
    g_.ShowMsgBox("Errors occured during conversion!\r\n\r\nPlease send the log files " + main_log +
                  " and " + cnv_log + " to Tovimer support: " + g_.makerWebSite + "support");
  }

  // The log closes after the checks above, since their CnvLog calls would open it again.
  if (moCnvLog) {
    moCnvLog->WriteEmptyLine();
    moCnvLog->WriteToLog("END CONVERSION");
    moCnvLog.reset();
  }
  Log("clsConvert.InitConversion: CONVERSION ENDED");
}

// ---------------------------------------------------------------------------
// The user-property step

bool clsConvert::RemoveUserProp(const ol::mapi::Message& poItem, const std::string& psName) {
  // Positions count from 1 and the name must match exactly. It returns right after the removal, so
  // the loop does not go on over shifted positions. The result tells the caller whether the item
  // has changed and needs saving.
  const ol::UserProperties props = poItem.UserProperties();
  for (int32_t i = 1; i <= props.Count(); ++i) {
    if (props.Item(Variant(i)).Name() != psName) continue;
    props.Remove(i);
    return true;
  }
  return false;
}

// Converts one folder in a single pass, without batches. An error while reading or converting an
// item ends the pass for this folder and is reported; a failing mark or save is swallowed and the
// pass goes on.
void clsConvert::ConvertItemIDs(const ol::mapi::Folder& poFld) {
  std::string name;
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = Fldmon();
    name = poFld.Name();
    const ol::MAPIFolder folder =
        ItemGeneral::OutlookNS(g_).GetFolderFromID(poFld.EntryID(), poFld.StoreID());
    for (const ol::Item& oom : folder.Items()) {
      const ol::mapi::Message item = ol::mapi::Message::From(oom);
      const bool app_or_task = ItemGeneral::IsTaskOrAppointment(item);
      const bool mail_or_post = ItemGeneral::IsMailOrPost(item);
      bool save = false;
      if (app_or_task || mail_or_post || ItemGeneral::IsContactItem(item)) {
        const ol::UserProperties props = item.UserProperties();
        if (const ol::UserProperty org = props.Find("kxOrgMsgcls"); !org.IsNothing()) {
          // The value is written to the named property before the user property goes, so a failing
          // write leaves the old value in place.
          fldmon->SetNamedPropUnsaved(item, "kxOrgMsgcls", Variant(org.Value().ToString()), 0);
          // The removal stands first in the "or": with save in front, an item already marked for
          // saving would keep its old property.
          save = RemoveUserProp(item, "kxOrgMsgcls") || save;
        }
        if (mail_or_post) {
          if (const ol::UserProperty id = props.Find("kxSCid"); !id.IsNothing()) {
            fldmon->SetItemID(item, id.Value().ToString());
            save = RemoveUserProp(item, "kxSCid") || save;
          }
        }
        if (app_or_task) {
          const ol::UserProperty imp = props.Find("kxImpTime");
          // An import time already held in the named property wins over the user property, which
          // is removed in either case.
          if (!imp.IsNothing() && fldmon->GetNamedProp(item, "kxImpTime", 0).ToString().empty())
            fldmon->SetNamedPropUnsaved(item, "kxImpTime", Variant(imp.Value().ToString()), 0);
          if (!imp.IsNothing()) save = RemoveUserProp(item, "kxImpTime") || save;
        }
      }
      // Stands outside the class test, so an item of another class that has no mark is marked and
      // saved too.
      if (fldmon->GetToviLMT(item).empty()) save = true;
      if (save) {
        // The mark's digest is of the item as this save leaves it.
        Ignore([&] { fldmon->SetToviLMT(item); });
        Ignore([&] { item.Save(); });
      }
      g_.machine().loop().DoEvents();
    }
    CnvLog("clsConvert.ConvertItemIDs: Id's have been converted in folder " + name);
  } catch (const Error&) {
    Report("clsConvert.ConvertItemIDs");
  }
}

// ---------------------------------------------------------------------------
// The counter step

void clsConvert::ConvertLastItemIDsinReg() {
  if (!g_.registry) return;
  apiRegistry& reg = *g_.registry;
  // Gives -1 when the read raises, and -1 is the value tested below for a counter that is not
  // there.
  const auto read = [&](const std::string& key, const char* name) {
    int32_t value = -1;
    Ignore([&] { value = reg.GetLongValue(os::HKEY_CURRENT_USER, key, name, true); });
    return value;
  };
  std::string key;
  // The maker's key goes before the Outlook key, which is looked at only if the probe counter is
  // missing here.
  if (read(kMakerKey, kCounters[0]) != -1) {
    key = kMakerKey;
  } else {
    const std::string outlook = OutlookKey(g_.outlookYear);
    if (!outlook.empty() && read(outlook, kCounters[0]) != -1) key = outlook;
  }
  // Also the way out after a complete conversion, as the old values have been deleted by then.
  if (key.empty()) return;

  // Every counter is in the Inbox before any old value goes, so a stop on
  // the way leaves them to be read again at the next start.
  // A counter that could not be stored keeps its old value.
  bool all = true;
  std::vector<const char*> stored;
  for (const char* name : kCounters) {
    if (ConvLastItmIDsToInbox(name, read(key, name)))
      stored.push_back(name);
    else
      all = false;
  }
  for (const char* name : stored)
    Ignore([&] { reg.DeleteValueNameDataPair(os::HKEY_CURRENT_USER, key, name); });
  // The whole key goes only when all counters are stored and it is the maker's own. The other
  // candidate is Outlook's settings key, of which only the counter values may be removed.
  if (all && key == kMakerKey)
    Ignore([&] { reg.DeleteSubKey(os::HKEY_CURRENT_USER, "Software", "Quenby"); });
}

// Returns true only after the message is saved; the caller deletes the registry value on the
// strength of that.
bool clsConvert::ConvLastItmIDsToInbox(const std::string& psName, int32_t plValue) {
  try {
    ol::mapi::Folder inbox = g_.goInboxFld;
    if (inbox.IsNothing()) {
      if (!g_.goRDOSession) Raise(kNoObject, "clsConvert", "no MAPI session");
      // 6 is the Inbox in Outlook's numbering of default folders.
      inbox = g_.goRDOSession->GetDefaultFolder(6);
    }
    const ol::mapi::Items hidden = inbox.HiddenItems();
    ol::mapi::Message counter = hidden.Item(psName);
    int32_t value = plValue;
    if (counter.IsNothing()) {
      counter = hidden.Add(Variant(std::string(kCounterClass)));
      counter.Subject(psName);
    } else {
      CnvLog("Conversion:ConvLastItmIDsToInbox: HIDDEN MESSAGE " + psName + " ALREADY EXISTS!");
      // A counter never goes back: no item ID is handed out twice.
      const Variant held(Trim(counter.Body()));
      // The larger value wins. With 120 in the registry and "150" in the message 150 stays; with
      // "90", an empty body or other text it becomes 120. A number that does not fit into 32 bits
      // is passed over.
      if (!held.ToString().empty() && held.IsNumeric() && held.ToDouble() > value &&
          held.ToDouble() <= 2147483647.0)
        value = held.ToInt32();
    }
    counter.Body(Num(value));
    counter.Save();
    CnvLog("Conversion:ConvLastItmIDsToInbox: new msg created for " + psName +
           " with value: " + Num(value));
    return true;
  } catch (const Error&) {
    Report("clsConvert.ConvLastItmIDsToInbox");
    return false;
  }
}

// ---------------------------------------------------------------------------
// The log-folder move

void clsConvert::CnvLogFolder() {
  // Ran, also when there was nothing to move: the item conversion's end
  // records the last level.
  mbLogsMoved = true;
  os::FileSystem& files = g_.machine().files();
  std::string old_folder = g_.machine().system().ProgramFolder().string() + "\\LOG";
  // With the same folder on both sides, source and target would be the same files, and the removal
  // at the end would be aimed at the folder in use.
  if (PathKey(old_folder) == PathKey(g_.logFolder)) return;
  bool exists = false;
  // A failing check counts as "not there", and nothing is moved.
  Ignore([&] { exists = files.FolderExists(old_folder); });
  if (!exists) return;

  const auto failed = [&](const Error& e) {
    Log("clsConvert.CnvLogFolder: error# (NS) " + Num(e.Number()) + " " + e.Description());
  };
  for (const std::string& name :
       {g_.computerName + "_sync.log", g_.computerName + "_convert.log"}) {
    const std::string from = old_folder + "\\" + name;
    const std::string to = g_.logFolder + "\\" + name;
    try {
      if (!files.FileExists(to)) {
        files.FileCopy(from, to);
      } else {
        // This run's lines are already there: the old ones go in front of
        // them, nothing of either is lost.
        std::string current;
        {
          // Read completely before FileCopy overwrites the target; the inner block closes the
          // stream first. With old lines A and new lines B the file ends as A followed by B.
          std::ifstream in(files.Resolve(to), std::ios::binary);
          current.assign(std::istreambuf_iterator<char>(in), {});
        }
        files.FileCopy(from, to);
        std::ofstream out(files.ResolveForWriting(to, "clsConvert.CnvLogFolder"),
                          std::ios::binary | std::ios::app);
        out << current;
        // A stream reports a failed write only by its state. Raising turns it into an Error, so
        // the catch below skips the Kill for this file.
        if (!out.flush()) Raise(61, "clsConvert.CnvLogFolder", "Disk full");
      }
    } catch (const Error& e) {
      failed(e);
      continue;  // the old file stays where it is
    }
    // Has its own try because the copy is already made: a file that cannot be deleted is only
    // logged.
    try {
      files.Kill(from);
    } catch (const Error& e) {
      failed(e);
    }
  }
  kxDelFolder(g_, old_folder);
}

// ---------------------------------------------------------------------------
// The item conversion

void clsConvert::CnvSetFolderIDinItemsStart() {
  Log("clsConvert.CnvSetFolderIDinItemsStart: runs");
  // Returns before any item is converted; the work begins with the first tick. mcolFldWrappers and
  // miCvnID are only read by the ticks, so they must be set by then.
  InitConversion();
  mbItemRun = true;
  Arm(kFirstTickMs);
}

void clsConvert::NextFolder() {
  // Also used for folders that are skipped or cannot be read, so each of those takes a tick of its
  // own. Item 1 and batch 1 make the next tick take a new item list.
  ++miFldIndex;
  miItemIndex = 1;
  miBatchNr = 1;
  mcolItemIDs.clear();
  msFldStartTime.clear();
  Arm(kNextTickMs);
}

void clsConvert::TakeItemList(const ol::mapi::Folder& poFld) {
  // Entry IDs are kept instead of positions in the folder, because items can come and go between
  // ticks and would shift those positions.
  mcolItemIDs.clear();
  for (const ol::mapi::Message& item : poFld.Items()) mcolItemIDs.push_back(item.EntryID());
}

ol::mapi::Message clsConvert::ItemAt(size_t piPosition, const ol::mapi::Folder& poFld) {
  // piPosition counts from 1 and must not exceed the size of the list. A missing session raises
  // and counts as an error of the run, while an item that cannot be fetched is only logged and
  // comes back empty.
  if (!g_.goRDOSession) Raise(kNoObject, "clsConvert", "no MAPI session");
  try {
    return g_.goRDOSession->GetMessageFromID(mcolItemIDs[piPosition - 1], poFld.StoreID());
  } catch (const Error& e) {
    // Deleted meanwhile: nothing left to convert.
    CnvLog("item# " + Num(static_cast<int64_t>(piPosition)) + " is gone: " + e.Description());
    return {};
  }
}

void clsConvert::SetInspectionTime(clsFolder& poWrap) {
  // The time before the folder's first save in this run: every item this
  // run wrote is read once more by the next inspection, where its mark
  // tells the program's write from a person's edit made meanwhile.
  poWrap.SetHiddenMsgValue("TovimerInspTime", msFldStartTime);
}

void clsConvert::MirrorsOf(const ol::mapi::Message& poItem, const std::string& /*psFldName*/) {
  // Hands the item to the processor for its class, which writes the named properties. Items of
  // other classes are left alone, and a missing processor raises, so the tick logs the item as
  // failed.
  if (ItemGeneral::IsContactItem(poItem)) {
    const std::shared_ptr<clsContactProcessor> contacts = g_.goCntProc;
    if (!contacts) Raise(kNoObject, "clsConvert", "no contact processor");
    contacts->SetPropsInNamedProps(poItem);
    return;
  }
  if (ItemGeneral::IsDistListItem(poItem)) {
    // The processor runs only while contacts are monitored; the conversion
    // makes one for itself otherwise.
    if (!g_.goDLProc) g_.goDLProc = g_.services().NewDLprocessor(g_);
    const std::shared_ptr<clsDLprocessor> lists = g_.goDLProc;
    if (!lists) Raise(kNoObject, "clsConvert", "no distribution-list processor");
    lists->SetPropsInNamedProps(poItem);
    return;
  }
  const bool task = ItemGeneral::IsTaskItem(poItem);
  if (!task && !ItemGeneral::IsAppointmentItem(poItem)) return;
  const std::shared_ptr<clsAppProcessor> processor = g_.goAppProc;
  if (!processor) Raise(kNoObject, "clsConvert", "no appointment processor");
  processor->SetPropsInNamedProps(poItem, task);
}

void clsConvert::CnvKxSCid(int32_t peFldType, const ol::mapi::Message& poItem, bool& pbSave) {
  std::string subject;
  try {
    subject = poItem.Subject();
    const std::shared_ptr<clsFolderMonitor> fldmon = Fldmon();
    const ol::UserProperty prop = poItem.UserProperties().Find("kxSCid");
    if (prop.IsNothing()) {
      // Without the user property only an appointment that has no ID is touched: it gets "--", as
      // does one below whose property is empty. pbSave stays as it was on this path.
      if (peFldType == kAppFld && fldmon->GetItemID(poItem).empty())
        fldmon->SetItemID(poItem, "--");
      return;
    }
    pbSave = true;
    std::string id = prop.Value().ToString();
    if (id.empty() && peFldType == kAppFld) id = "--";
    fldmon->SetItemID(poItem, id);
    // Removed only after the ID is stored, so a failing SetItemID leaves the old property on the
    // item.
    RemoveUserProp(poItem, "kxSCid");
  } catch (const Error& e) {
    CnvLog("CnvKxSCid: error# " + Num(e.Number()) + " for " + subject +
           " error= " + e.Description());
    // Raised again after logging, so that the tick's step counts it as an error of the run.
    Raise(e.Number(), "clsCntProc.CnvKxSCid", e.Description());
  }
}

void clsConvert::CnvSharingInfo(const ol::mapi::Message& poItem) {
  std::string subject;
  try {
    subject = poItem.Subject();
    // Turns categories that name a computer into a list of computer IDs. With categories "Work,
    // Laptop" and a computer "Laptop" whose ID is B2, the names are "Work" and "Laptop" and the
    // result is "B2;". The comparison is exact, the order is that of gaComputers, and without a
    // match nothing is written.
    const std::string cats = poItem.Categories();
    if (cats.empty()) return;
    std::vector<std::string> names;
    for (const std::string& cat : SplitAll(Replace(cats, ",", ";"), ";"))
      names.push_back(Trim(cat));
    std::string shared;
    for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers) {
      if (!comp) continue;
      // The form the sharing writes into the item's categories.
      const std::string own = comp->FriendlyName();
      for (const std::string& name : names) {
        if (name != own) continue;
        shared += comp->ID() + ";";
        // One match is enough; a category listed twice must not add the ID twice.
        break;
      }
    }
    if (!shared.empty()) Fldmon()->SetNamedProp(poItem, "kxSharedWith", Variant(shared), 0);
  } catch (const Error& e) {
    CnvLog("CnvSharingInfo: error# " + Num(e.Number()) + " for " + subject +
           " error= " + e.Description());
    Raise(e.Number(), "clsCntProc.CnvSharingInfo", e.Description());
  }
}

void clsConvert::MarkDeletedItems() {
  // An error here ends the marking for the remaining items and folders. It is logged but does not
  // set mbErrors, so by itself it does not bring up the dialog at the end.
  CnvLog("Processing deleted items folders");
  try {
    const auto watchers = g_.gcolDelItmsWrappers;
    if (!watchers) {
      CnvLog("collection with delitems folders is nothing");
    } else {
      const std::shared_ptr<clsFolderMonitor> fldmon = Fldmon();
      for (const std::shared_ptr<clsFldDelItmsWrap>& watcher : *watchers) {
        if (!watcher) continue;
        const ol::mapi::Folder folder = watcher->Folder();
        const int32_t count = folder.Items().Count();
        if (count == 0) continue;
        CnvLog("Marking " + Num(count) + " items in deleted items folder");
        for (const ol::mapi::Message& item : folder.Items())
          fldmon->SetNamedProp(item, "kxFldID", Variant(std::string("del")), 0);
      }
      CnvLog("Ready marking deleted items");
    }
  } catch (const Error&) {
    const std::string line =
        "There were some errors while converting items in the Deleted Items folder. If you EMPTY "
        "the Deleted Items folder then these errors can be ignored";
    Log(line);
    CnvLog(line);
  }
}

void clsConvert::CnvSetFolderIDinItems() {
  if (mbReady) return;
  // Held for the tick: the pump after each item may release the global.
  const std::shared_ptr<clsConvert> self = shared_from_this();
  int16_t line = 0;
  int32_t item_nr = 0;
  std::string subject;
  // Every failing step is logged and the tick goes on with the next one.
  const auto step = [&](int16_t nr, const std::function<void()>& f) {
    // This step number is what the log line prints after "line#", so it leads to the step call,
    // not to a source line. Steps before the item loop report item 0.
    line = nr;
    try {
      f();
    } catch (const Error& e) {
      const std::string text = "error# " + Num(e.Number()) + " occured while converting item# " +
                               Num(item_nr) + "= " + subject + " error= " + e.Description() +
                               " line#: " + Num(line);
      Log("clsConvert.CnvSetFolderIDinItems: " + text);
      CnvLog(text);
      mbErrors = true;
      Arm(kNextTickMs);
    }
  };

  // Folders count from 1: with 3 folders the run ends at index 4, and with none at the first tick.
  if (miFldIndex > static_cast<int32_t>(mcolFldWrappers.size())) {
    MarkDeletedItems();
    EndConversion();
    Arm(kNextTickMs);
    return;
  }

  const std::shared_ptr<clsFolder> wrap = mcolFldWrappers[miFldIndex - 1];
  ol::mapi::Folder folder;
  std::string name, fld_id;
  int32_t type = -1;
  bool synced = false;
  bool usable = false;
  step(1, [&] {
    if (!wrap) Raise(kNoObject, "clsConvert", "no folder wrapper");
    folder = wrap->Folder();
    name = folder.Name();
    if (miBatchNr == 1 && miItemIndex == 1) CnvLog("next folder: " + name);
    fld_id = wrap->folderID();
    synced = wrap->IsSynced();
    type = folder.DefaultItemType();
    // Set last, so a failure in any line before it leaves the folder unusable and the run moves on
    // to the next one.
    usable = true;
  });
  if (!usable) {
    NextFolder();
    return;
  }

  bool id_step = false, fld_id_step = false, insp_step = false, mirror_step = false,
       share_step = false;
  if (type == kAppFld || type == kCntFld || type == kTaskFld) {
    // The steps depend on miCvnID, the folder type and whether it is synced. At 0, an unsynced
    // contact folder with sharing on gets IDs and sharing; at 1 only sharing; a synced one at 1
    // gets nothing and is skipped. Mail and note folders have work only when synced and below 1.
    // insp_step needs no place in the test below, as it is set together with fld_id_step.
    id_step = miCvnID < 1;
    if (synced) {
      fld_id_step = insp_step = mirror_step = miCvnID < 1;
    } else if (g_.gbItemSharing) {
      share_step = miCvnID < 2;
    }
  } else if (type == kMailFld || type == kNoteFld) {
    if (synced) fld_id_step = insp_step = miCvnID < 1;
  }
  if (!id_step && !fld_id_step && !mirror_step && !share_step) {
    NextFolder();
    return;
  }

  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  if (miBatchNr == 1 && miItemIndex == 1) {
    // Taken before the item list and cut to the second, so it is not later than any save this run
    // makes in the folder: 10:15:07.840 is kept as 10:15:07.
    msFldStartTime = SecondText(g_.machine().clock().Now());
    step(2, [&] {
      if (mfrmProgress) {
        mfrmProgress->LabelBusy1(Text(1034, name));
        mfrmProgress->MaxNrInProgBar(folder.Items().Count());
      }
    });
    CnvLog("Start conversion in folder " + name);
    step(3, [&] { TakeItemList(folder); });
  }
  if (insp_step) {
    step(4, [&] {
      if (!fldmon) Raise(kNoObject, "clsConvert", "no folder monitor");
      wrap->SetHiddenMsgValue("kxPrevFldPath", fldmon->CreateFolderPathAndType(folder, false));
    });
  }

  // The list stays the same over all ticks of a folder, and miItemIndex continues where the last
  // tick stopped.
  const int32_t count = static_cast<int32_t>(mcolItemIDs.size());
  while (miItemIndex <= count) {
    item_nr = miItemIndex;
    subject.clear();
    ol::mapi::Message item;
    step(5, [&] {
      item = ItemAt(static_cast<size_t>(miItemIndex), folder);
      if (!item.IsNothing()) subject = item.Subject();
    });
    // An item that is gone or could not be read is passed over, but the index still moves on, so
    // it cannot hold up the run.
    if (!item.IsNothing()) {
      bool save = false;
      if (id_step) step(6, [&] { CnvKxSCid(type, item, save); });
      if (fld_id_step)
        step(7, [&] { Fldmon()->SetNamedProp(item, "kxFldID", Variant(fld_id), 0); });
      step(8, [&] { Fldmon()->SetToviLMT(item); });
      if (mirror_step) step(9, [&] { MirrorsOf(item, name); });
      if (share_step) step(10, [&] { CnvSharingInfo(item); });
      if (save) {
        // A failed save goes to the conversion log only; it does not set mbErrors.
        try {
          item.Save();
        } catch (const Error& e) {
          CnvLog("error# " + Num(e.Number()) + " while saving item " + subject);
        }
      }
    }
    // With 1200 items the ticks take 500, 500 and 200. With exactly 500 the first tick ends at
    // index 501 and batch 2; the next one finds nothing left and closes the folder, and because
    // the batch is no longer 1 it does not take the list anew.
    if (miItemIndex == kBatchSize * miBatchNr) {
      CnvLog("First " + Num(miItemIndex) + " items are converted in folder " + name);
      ++miBatchNr;
      ++miItemIndex;
      if (insp_step) step(11, [&] { SetInspectionTime(*wrap); });
      Arm(kNextTickMs);
      return;
    }
    ++miItemIndex;
    if (mfrmProgress) Ignore([&] { mfrmProgress->NextProgBarPosition(miItemIndex); });
    g_.machine().loop().DoEvents();
    // Events handled by the pump can end the run. Going on would then write to items while
    // monitoring is back on, and would arm the timer again.
    if (mbReady) return;
  }
  CnvLog("All items converted in folder " + name);
  // Must come before NextFolder, which clears msFldStartTime. An empty folder gets its inspection
  // time here too.
  if (insp_step) step(11, [&] { SetInspectionTime(*wrap); });
  NextFolder();
}

}  // namespace tov
