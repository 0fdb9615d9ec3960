/*
 * Works through the numbered compare files of one partner computer, at most one file per timer
 * tick. ProcessNextFile picks the file and hands it to the protocol object; the pmsg methods
 * handle the begin and end of the run and of a folder. A folder's begin settles moFld, which
 * Folder then returns, and its end offers the local items whose IDs are missing from CmpIDs.txt.
 * Markers named z_ plus the folder ID show that a folder's data is complete. The computer must be
 * set before the first tick, and SetReady closes the run once.
 */
#include "engine/syncdata/clsCompareRun.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <unordered_set>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmFldCmp.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/SyncDataCodes.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

constexpr int32_t kSubscript = 9;
constexpr int32_t kDefaultExpiryHours = 24;
constexpr int32_t kKeptUnapplied = 891;
// GetLowestTxtSeqNr: ".txt" files, but none of them a message.
constexpr int32_t kNoMessageFile = 999999;

// Default item types of folders.

constexpr const char* kCmpIDs = "CmpIDs.txt";
constexpr const char* kHeader =
    "--- QUENBY Tovimer compare Logfile --------------------------------";


// Turns a missing global object into error 91 that names the object, so callers can use the result
// without testing it.
template <class T>
std::shared_ptr<T> Need(const std::shared_ptr<T>& object, const char* name) {
  if (!object) Raise(kNoObject, "clsCompareRun", std::string("no ") + name);
  return object;
}

std::string SixDigits(int32_t n) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", n);
  return text;
}

// Hour boundaries passed from one time to the other.
int64_t HoursBetween(Date from, Date to) {
  // Counts clock hours, not elapsed time: 10:59 to 11:01 gives 1, while 11:01 to 11:59 gives 0.
  // Rounding to whole seconds first keeps a fraction just below the full hour from falling into
  // the hour before.
  const auto hours = [](Date d) {
    const int64_t seconds = std::llround(d.Serial() * 86400.0);
    // Negative times round down as well: second -1 gives -((1 + 3599) / 3600) = -1, where plain
    // division would give 0 and merge two hours into one.
    return seconds >= 0 ? seconds / 3600 : -((-seconds + 3599) / 3600);
  };
  return hours(to) - hours(from);
}

// The path-and-type string P before the first "#%", and the folder ID after
// its "#*".
std::string FldPath(const std::string& psMsgData) {
  // Without a "#%", find returns npos and the whole text is the path.
  return psMsgData.substr(0, psMsgData.find("#%"));
}
// From "#$Tasks3#*A1#%25", FldPath leaves "#$Tasks3#*A1" and this returns "A1". A path without
// "#*" has an empty ID.
std::string FldIDOf(const std::string& psPath) {
  const size_t at = psPath.find("#*");
  return at == std::string::npos ? std::string() : psPath.substr(at + 2);
}

// Keeps the reminder window shut while the run exists.
class ReminderGuard : public ol::RemindersEvents {
 public:
  void BeforeReminderShow(bool& cancel) override { cancel = true; }
};

}  // namespace

// Finds whole entries only: a hit must stand at the start of the list or right after a semicolon.
// In "AB;B;" the entry "B" is first met at 1, inside "AB", and refused, then accepted at 3. An
// entry that lacks its closing semicolon is not found.
bool HoldsComparedEntry(const std::string& psList, const std::string& psEntry) {
  const std::string entry = psEntry + ";";
  for (size_t at = psList.find(entry); at != std::string::npos; at = psList.find(entry, at + 1))
    if (at == 0 || psList[at - 1] == ';') return true;
  return false;
}

// The subscription is declared after the guard and is therefore released first, so the guard
// outlives it. Keep this order.
struct clsCompareRunReminders {
  ReminderGuard guard;
  std::shared_ptr<ol::Subscription> subscription;
};

clsCompareRun::clsCompareRun(SrvGlobals& g) : g_(g) {
  if (g_.mainLog) g_.mainLog->WriteToLog("clsCompareRun.Class_Initialize runs...");
}

clsCompareRun::~clsCompareRun() = default;

void clsCompareRun::Computer(const std::shared_ptr<clsComputer>& poComp) { moComp = poComp; }

// ---------------------------------------------------------------------------
// Helpers

void clsCompareRun::Log(const std::string& psLine) const {
  WriteToLogAndCmpLog(g_, CompareLog(), psLine);
}

// Without an error handler the error is dropped in silence. The folder begin and end pass their
// step counter as the number, so a report shows which stage failed.
void clsCompareRun::Report(const std::string& psProc, int16_t piLineNr) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(psProc, none, piLineNr);
}

clsLogging* clsCompareRun::CompareLog() const { return g_.compareLog.get(); }

std::shared_ptr<clsFolderMonitor> clsCompareRun::Fldmon() const {
  if (!g_.gofldmon) Raise(kNoObject, "clsCompareRun", "no folder monitor");
  return g_.gofldmon;
}

// A setting of zero or less means the default of 100.
int32_t clsCompareRun::Interval() const {
  return g_.settings.CompareInterval > 0 ? g_.settings.CompareInterval : kDefaultInterval;
}

// Each way out of ProcessNextFile passes through here, even when the run is ready, so the ticks go
// on until the program terminates or the timer is stopped elsewhere.
void clsCompareRun::ArmTick() {
  if (!g_.gbTerminating)
    g_.StartTimer("CompareRun", Interval(), Variant(), Variant(), Variant(), Variant());
}

// Until ProcessNextFile has stored msComparePath, the path is built from the computer on each
// call, and a missing computer raises error 91. After that the stored path holds for the rest of
// the run.
std::string clsCompareRun::ComparePath() {
  if (!msComparePath.empty()) return msComparePath;
  if (!moComp) Raise(kNoObject, "clsCompareRun.ComparePath", "no computer");
  return moComp->RemotePath() + "\\Compare";
}

// ---------------------------------------------------------------------------
// The run

void clsCompareRun::Start() {
  // Raised before anything else and lowered again in SetReady, so it covers the whole run.
  g_.gbProcessingCmpData = true;
  try {
    // With any other kind of object in goOutl, or none, nothing is subscribed and mpReminders
    // stays empty.
    if (const auto* app = dynamic_cast<OutlookApplicationObject*>(g_.goOutl.get())) {
      mpReminders = std::make_shared<clsCompareRunReminders>();
      mpReminders->subscription = app->application.Reminders().Subscribe(mpReminders->guard);
    }
  } catch (const Error&) {
    // Without the application a reminder may show; the compare is not hurt.
    mpReminders.reset();
  }
  try {
    // A log that cannot be opened is reported and the run still starts. CompareLog may therefore
    // return null, and its users test for that.
    g_.compareLog = std::make_unique<clsLogging>(g_);
    g_.compareLog->LogFile(g_.logFolder, g_.computerName + "_Compare.log", kHeader, true);
  } catch (...) {
    Report("clsCompareRun.Start");
  }
  clsAppImp::RemoveReceivedCopiesLeft(g_);
  ArmTick();
}

// Handles one file per call. It takes the next number or, where that is absent, the lowest one
// present, and ends the run when nothing is left. Expired files are deleted unread; the others go
// to ProcessMessage. Errors that are not caught closer by are reported at the bottom, and the next
// tick continues with the next number.
void clsCompareRun::ProcessNextFile() {
  const auto self = shared_from_this();  // the handlers may drop the global
  if (mbReady) {
    ArmTick();
    return;
  }
  if (!moComp) {
    Log("clsCompareRun.ProcessNextFile: no computer to compare with");
    SetReady();
    ArmTick();
    return;
  }
  os::FileSystem& files = g_.machine().files();
  std::string file;
  try {
    if (msComparePath.empty()) msComparePath = ComparePath();
    if (!g_.goProtProc) g_.goProtProc = std::make_shared<clsProtocolProc>(g_);
    // Raised before the lookup, so a failing file does not hold the counter. After 000004, with
    // 000005 absent and 000007 the lowest present, the counter jumps to 7 and the next tick tries
    // 8.
    ++mlCurrentFileNr;
    file = msComparePath + "\\" + SixDigits(mlCurrentFileNr) + ".txt";
    bool exists = false;
    int32_t lowest = 0;
    // A folder that cannot be read ends the run, unlike the errors caught at the bottom, after
    // which the ticks go on to the next number.
    try {
      exists = files.FileExists(file);
      if (!exists) lowest = g_.goProtProc->GetLowestTxtSeqNr(msComparePath);
    } catch (const Error&) {
      Log("clsCompareRun.ProcessNextFile: Compare file could not be read, quit processing. File "
          "= " +
          file);
      SetReady();
      ArmTick();
      return;
    }
    if (!exists) {
      // Nothing is left, or only .txt files that are no messages: the usual end of a run.
      if (lowest == 0 || lowest == kNoMessageFile) {
        SetReady();
        ArmTick();
        return;
      }
      mlCurrentFileNr = lowest;
      file = msComparePath + "\\" + SixDigits(mlCurrentFileNr) + ".txt";
    }
    // The jump back to the lowest number can lead to a file that this run has already handled and
    // kept. Reading it again would go round in circles, so the run ends here, and
    // DelAllCompareFiles spares the kept files.
    if (kept_.count(file) > 0) {
      Log("clsCompareRun.ProcessNextFile: " + Num(static_cast<int64_t>(kept_.size())) +
          " compare file(s) kept for the next reading; the rest is deleted");
      DelAllCompareFiles();
      SetReady();
      ArmTick();
      return;
    }
    // A file still present after its turn would come back as the lowest one at every tick. If
    // 000007 stays on disk and there is no 000008, the lookup gives 7 again, and this check stops
    // the loop.
    if (file == msPreviousFile) {
      Log("clsCompareRun.ProcessNextFile: sFile = msPreviousFile; compare data will be deleted");
      DelAllCompareFiles();
      SetReady();
      ArmTick();
      return;
    }

    // A setting of zero or less means 24 hours. The test below is strict: with 24, a file expires
    // once 25 hour boundaries have passed since it was written.
    const int32_t expiry =
        g_.settings.NrHoursCompExpires > 0 ? g_.settings.NrHoursCompExpires : kDefaultExpiryHours;
    const Date modified = files.FileDateTime(file);
    if (HoursBetween(modified, g_.machine().clock().Now()) > expiry) {
      Log("clsCompareRun.ProcessNextFile: file to compare with date " +
          os::date::FormatFixed(modified) + " is not processed because older then " + Num(expiry) +
          " hours");
      // A folder begin deleted unread takes its folder's marker with it, else
      // the next frame of that folder would be taken as complete before its
      // end has arrived.
      std::string first;
      // Read before the file is deleted. If it cannot be read, the line stays empty and no marker
      // is touched.
      try {
        os::TextFile text(files, file, os::TextFile::Mode::Input);
        if (!text.Eof()) first = text.LineInput();
        text.Close();
      } catch (const Error&) {
      }
      // Its item file goes with it: nothing would ever read it.
      files.Kill(file);
      if (first.starts_with("CMPFLB#$")) DeleteMarker(FldIDOf(FldPath(first.substr(8))));
      // Cutting the four characters of ".txt" leaves the shared stem, so 000012.txt takes
      // 000012.msg and 000012.rtf with it.
      for (const char* side : {".msg", ".rtf"}) {
        const std::string other = file.substr(0, file.size() - 4) + side;
        if (files.FileExists(other)) files.Kill(other);
      }
    } else {
      try {
        // Lives to the end of this try block: it spans the whole of ProcessMessage and is gone
        // before a handler below runs.
        const PartnerMsgDialogs unattended(g_, g_.settings.DialogTimeOutMinutes);
        g_.goProtProc->ProcessMessage(file, *moComp);
        // Remembered by full path, which is how the check above recognises the file when the
        // numbering comes back to it.
        if (g_.goProtProc->KeptForNextReading(file) && files.FileExists(file)) kept_.insert(file);
      } catch (const Error& e) {
        // Error 53 passes without a report. 875, 876 and 891 end the run, and any other number is
        // reported while the run goes on.
        switch (e.Number()) {
          case 53:
            break;
          case 875:
          case kKeptUnapplied:
            Log("clsCompareRun.ProcessNextFile: error " + Num(e.Number()) +
                " was raised: quitting");
            SetReady();
            break;
          case 876:
            Log("clsCompareRun.ProcessNextFile: not all data received; processing files will be "
                "stopped for this computer");
            SetReady();
            break;
          default:
            Report("clsCompareRun.ProcessNextFile");
        }
      }
    }
    msPreviousFile = file;
  } catch (...) {
    Report("clsCompareRun.ProcessNextFile");
    // Recorded after a failure too, so a file that fails each time is recognised when it comes
    // straight back as the lowest one left.
    msPreviousFile = file;
  }
  ArmTick();
}

// Does its work once, whatever way the run ends: no file left, a cancel, or one of the errors that
// stop it. Trouble with the window is reported but does not keep the flags from changing.
void clsCompareRun::SetReady() {
  if (mbReady) return;
  try {
    if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp) {
      // The global is cleared before Unload, while the local pointer keeps the window alive. If
      // Unload throws, no half-closed window stays behind in the globals.
      g_.gfrmProgressComp.reset();
      window->Unload();
    }
  } catch (...) {
    Report("clsCompareRun.SetReady");
  }
  Log("clsCompareRun.SetReady: END OF COMPARING DATA with computer " +
      (moComp ? moComp->Name() : std::string()));
  mbReady = true;
  // Lowered before StartMonitoring, so monitoring does not begin while the globals still announce
  // a compare.
  g_.gbProcessingCmpData = false;
  try {
    if (g_.goManager) g_.goManager->StartMonitoring(false);
    g_.StartTimer("ItemDeleted", 500, Variant(), Variant(), Variant(), Variant());
  } catch (...) {
    Report("clsCompareRun.SetReady");
  }
}

// The destructor does none of this, so the owner has to call it when it lets the run go; a second
// call returns at once. Dropping mpReminders ends this run's hold on the reminder window, and the
// ProcRemData timer is started only if the program is not terminating.
void clsCompareRun::Release() {
  if (mbReleased) return;
  mbReleased = true;
  mpReminders.reset();
  moFld = ol::mapi::Folder();
  if (!g_.gbTerminating) {
    const int32_t interval =
        g_.settings.RemDataInterval > 0 ? g_.settings.RemDataInterval : kDefaultInterval;
    g_.StartTimer("ProcRemData", interval, Variant(), Variant(), Variant(), Variant());
  }
  if (g_.mainLog) g_.mainLog->WriteToLog("clsCompareRun.Class_Terminate runs...");
  if (clsLogging* log = CompareLog()) {
    try {
      log->WriteLine(std::string(117, '='));
      log->WriteEmptyLine();
    } catch (const Error&) {
      // The main log has the line above; the compare log's end is cosmetic.
    }
  }
}

// The flag is set first because this can be called while OfferItemsNotOnOther is handling events:
// its loop sees the flag before the next item and stops.
void clsCompareRun::StopFldComparing() {
  mbCanceled = true;
  DelAllCompareFiles();
  Log("clsCompareRun.StopFldComparing: user canceled comparing of folderitems");
  SetReady();
}

void clsCompareRun::DelAllCompareFiles() {
  try {
    // A file that is still open may refuse to be deleted, so open ones are closed before the loop.
    g_.fileNumbers().CloseAll();
    os::FileSystem& files = g_.machine().files();
    const std::string folder = ComparePath();
    int64_t count = 0;
    if (files.FolderExists(folder)) {
      for (const std::string& name : files.List(folder + "\\*")) {
        // A kept file stays with its item and body files.
        const std::string stem = folder + "\\" + name.substr(0, name.find_last_of('.'));
        // Compared by stem: when 000012.txt is kept, 000012.msg and 000012.rtf are passed over as
        // well. Markers and CmpIDs.txt are not in kept_ and are deleted.
        if (kept_.count(stem + ".txt") > 0) continue;
        try {
          files.Kill(folder + "\\" + name);
          ++count;
        } catch (const Error&) {
          // Counted as left; the next listing finds it again.
        }
      }
    }
    Log("clsCompareRun.DelAllCompareFiles: " + Num(count) + " files deleted from " + folder);
  } catch (...) {
    Report("clsCompareRun.DelAllCompareFiles");
  }
}

void clsCompareRun::ShowProgressForm(const std::string& psFldName, int32_t piNrItemsInFld) {
  try {
    const std::shared_ptr<frmProgressComp> window =
        g_.machine().Service<ProgressCompWindows>().New(g_);
    if (!window) return;
    window->DisplayMode(0);
    window->ComputerName(moComp ? moComp->Name() : std::string());
    int32_t items = piNrItemsInFld;
    if (items == 0) {
      const auto names = g_.machine().files().List(ComparePath() + "\\*");
      // An estimate for when no count was sent: 42 names give (42 - 2) / 2 = 20. The cast comes
      // before the subtraction, so 0 or 1 names go negative and end as 0 instead of wrapping
      // round.
      items = std::max<int32_t>(0, (static_cast<int32_t>(names.size()) - 2) / 2);
    }
    window->ProgBarMin(1);
    if (items > 0) window->ProgBarMax(items);
    if (g_.lang) window->Label(g_.lang->GetStr(230, os::text::Upper(psFldName)));
    // RestartProgress uses this same window again for the folders that follow; pmsgCompareEnd or
    // SetReady closes it.
    g_.gfrmProgressComp = window;
    window->Show();
  } catch (const Error&) {
    // The compare goes on without its window.
  }
}

// Searches once per folder and then returns the stored result, even when that is nothing. Error
// 888 goes on to the caller and leaves the search open; other lookup errors count as not found.
// The message to the user is shown once until the next folder begin resets its flag.
ol::mapi::Folder clsCompareRun::Folder(const std::string& psFldPathOther) {
  if (!mbFldSet) {
    try {
      moFld = Fldmon()->GetFldFromFldPath(psFldPathOther, false, false, false);
    } catch (const Error& e) {
      if (e.Number() == 888) throw;
      moFld = ol::mapi::Folder();
    }
    mbFldSet = true;
  }
  if (moFld.IsNothing() && !mbFldNotFoundShown) {
    mbFldNotFoundShown = true;
    const std::string display = Fldmon()->CreateFldDisplayPath(psFldPathOther);
    if (g_.lang) g_.ShowMsgBox(g_.lang->GetStr(197, display));
    Log("clsCompareRun.Folder: folder not found: " + display);
  }
  return moFld;
}

// ---------------------------------------------------------------------------
// CMPBEG and CMPEND

void clsCompareRun::pmsgCompareBegin(clsComputer& /*poComp*/) {
  // These values live in the globals and outlast a single run object, so each run has to start by
  // clearing them.
  g_.compareAnswers = SrvGlobals::CompareAnswers{};
  g_.compareErrorReported = false;
  g_.compareFolderOverride.clear();
  g_.compareDeletedFolder = 0;
}

// Does not end the run itself: the ticks go on, and SetReady follows when no file is left.
void clsCompareRun::pmsgCompareEnd(const std::string& /*psMsgData*/, clsComputer& /*poComp*/) {
  // A standing answer lasts one run: the next partner's compare asks again.
  g_.compareAnswers = SrvGlobals::CompareAnswers{};
  g_.compareErrorReported = false;
  try {
    if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp) {
      g_.gfrmProgressComp.reset();
      window->Unload();
    }
  } catch (...) {
    // The run goes on; the window is gone from the globals.
  }
}

// ---------------------------------------------------------------------------
// CMPFLB and CMPFLE

bool clsCompareRun::CanCompareFldStart(const std::string& psMsgData, clsComputer& poComp) {
  const std::string path = FldPath(psMsgData);
  if (path.empty()) Log("clsCompareRun.CanCompareFldStart: err#9: arrMsg(0) = folderpath");
  // The folder's data counts as complete once this file is present: for the ID "A1" that is
  // z_A1.txt.
  const std::string marker = "z_" + FldIDOf(path) + ".txt";
  const std::string folder = ComparePath();
  std::string marker_path;
  try {
    // The ID comes out of the message text. If JoinName refuses it, the error becomes number 9,
    // which pmsgCompareFldBegin passes on while its step is still 0.
    marker_path = os::JoinName(folder, marker);
  } catch (const Error&) {
    Raise(kSubscript, "clsCompareRun.CanCompareFldStart", "Invalid Tovimer header");
  }
  try {
    // The marker stays until the folder's end has been handled: a CMPFLB
    // read again after a crash still finds it.
    if (g_.machine().files().FileExists(marker_path)) {
      Log("clsCompareRun.CanCompareFldStart: " + marker +
          " has been received; comparing folder data will start with computer " + poComp.Name());
      return true;
    }
    Log("clsCompareRun.CanCompareFldStart: " + marker + " has not been received from computer " +
        poComp.Name() + ". Comparing with this computer ends.");
  } catch (...) {
    Report("clsCompareRun.CanCompareFldStart");
  }
  // Reached after a failed check too: in doubt the data counts as not received, and no folder is
  // compared against half a list.
  return false;
}

void clsCompareRun::RestartProgress(const std::string& psFldName, int32_t piNrItems) {
  const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp;
  if (!window) {
    ShowProgressForm(psFldName, piNrItems);
  } else {
    // A count of zero leaves the maximum of the folder before in place.
    if (piNrItems > 0) window->ProgBarMax(piNrItems);
    if (g_.lang) window->Label(g_.lang->GetStr(230, os::text::Upper(psFldName)));
    window->ProgBarMin(1);
  }
  g_.machine().loop().DoEvents();
}

// Decides which local folder the items that follow are compared with. moFld is filled only when
// the folder was found and is synced with the partner, or was created on the user's request; in
// the other cases it stays empty. The step counter marks the stages for the error report, and step
// 0 also tells the handler that the header was not yet accepted.
void clsCompareRun::pmsgCompareFldBegin(const std::string& psMsgData, clsComputer& poComp) {
  int16_t step = 0;
  g_.compareFolderOverride.clear();
  // Until this begin is accepted its frame's items are compared in no
  // folder, never in the one compared before.
  moFld = ol::mapi::Folder();
  // With both flags true and moFld empty, Folder returns nothing without a search and without a
  // message.
  mbFldSet = true;
  mbFldNotFoundShown = true;
  try {
    if (!CanCompareFldStart(psMsgData, poComp))
      Raise(876, "clsCompareRun.pmsgCompareFldBegin", "not all data received");
    step = 1;
    g_.compareDeletedFolder = 0;
    // The begin is accepted, so Folder may search again and show its message once for this folder.
    mbFldNotFoundShown = false;
    mbFldSet = false;
    moFld = ol::mapi::Folder();
    msCompareSeqNr.clear();
    msPrevCompareDate.clear();
    ComparedItemsInRun.clear();
    os::FileSystem& files = g_.machine().files();
    const std::string ids = ComparePath() + "\\" + kCmpIDs;
    // The ID list belongs to one folder. IDs left from the folder before would make local items
    // look present on the partner.
    if (files.FileExists(ids)) files.Kill(ids);

    step = 2;
    const std::string path = FldPath(psMsgData);
    msFldID = FldIDOf(path);
    const std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
    // The last level is the folder name followed by one digit for its type: "#$Tasks3#*A1" gives
    // the levels "#$Tasks3", the name "Tasks" and the type 3. Without a "#$" the whole text is the
    // last level.
    const std::string levels = path.substr(0, path.find("#*"));
    const std::string last =
        levels.substr(levels.rfind("#$") == std::string::npos ? 0 : levels.rfind("#$") + 2);
    // The size() - 1 and back() that follow need at least one character.
    if (last.empty()) Raise(kSubscript, "clsCompareRun.pmsgCompareFldBegin", "no folder name");
    const std::string name = last.substr(0, last.size() - 1);
    const char type_char = last.back();
    if (type_char < '0' || type_char > '9')
      Raise(kSubscript, "clsCompareRun.pmsgCompareFldBegin", "no item type");
    const std::shared_ptr<clsFolderMonitor> fldmon = Fldmon();
    // A type that is not monitored here is no error: both flags go back to true, so the folder's
    // items are passed over quietly and the run goes on.
    if (!fldmon->IsFldItemTypeMon2(type_char - '0')) {
      mbFldSet = true;
      mbFldNotFoundShown = true;
      return;
    }

    step = 3;
    g_.giCmpItemCount = 1;
    int32_t count = 0;
    // The field after the path holds the item count. Missing, empty or negative, it becomes 0, and
    // a new progress window then makes its own estimate from the files.
    if (fields.size() > 1 && !fields[1].empty()) {
      std::string text = fields[1];
      count = std::max(0, Variant(text).ToInt32());
    }
    RestartProgress(name, count);

    step = 4;
    ol::mapi::Folder folder = fldmon->GetFldFromFldPath(path, false, false, false);
    // Set only after the search has returned. If it throws, the flag stays false and the next call
    // to Folder searches again.
    mbFldSet = true;
    if (!folder.IsNothing()) {
      // moFld is still empty at this point, so the items of a folder that is not synced find no
      // folder, and the folder's end offers nothing.
      if (!fldmon->IsSyncedWithComp(folder, poComp)) {
        Log("clsCompareRun.pmsgCompareFldBegin: folder " + folder.Name() +
            " is not synced with computer " + poComp.Name() + "; folder skipped");
        mbFldNotFoundShown = true;
        return;
      }
      Log("clsCompareRun.pmsgCompareFldBegin: FOLDER COMPARE PROCESS STARTED FOR FOLDER " +
          folder.Name() + " with computer " + poComp.Name());
      // Heads the new ID list. ResumeFolder takes this entry as the sign that the folder was found
      // or created before a stop.
      if (g_.goManager) g_.goManager->AddCompareID("---");
      if (folder.DefaultItemType() == kAppFld && fldmon->IsFldReadOnly(folder)) {
        // The partner's compare data cover the period only: the read-only
        // copy loses that period, which the partner's items fill again.
        const std::shared_ptr<clsFolder> wrapper = fldmon->GetFldWrapper(folder, true);
        const std::string params = wrapper ? wrapper->GetHiddenMsgValue("CompareParams") : "";
        const std::string from = kxGetKeyValue(g_, params, "fd", "$");
        const std::string until = kxGetKeyValue(g_, params, "td", "$");
        Log("clsCompareRun.pmsgCompareFldBegin: Folder " + folder.Name() +
            " is ReadOnly. All items are deleted");
        const auto items =
            Need(g_.goAppProc, "clsAppProcessor")->GetAppsInRange(folder, from, until);
        // The list was fetched beforehand, so deleting does not disturb the loop. No result counts
        // as an empty list.
        for (const ol::Item& item : items.value_or(std::vector<ol::Item>())) {
          fldmon->DeleteItem(item.MAPIOBJECT(), true);
          g_.machine().loop().DoEvents();
        }
      }
      // Assigned last: if emptying the folder fails, moFld stays empty and nothing is compared
      // with a half-emptied folder.
      moFld = folder;
    } else {
      Log("clsCompareRun.pmsgCompareFldBegin: FOLDER COMPARE PROCESS STARTED FOR FOLDER " +
          os::text::Upper(path) + " with computer " + poComp.Name());
      // Skipping is also the answer when no window can be made.
      int32_t choice = frmFldCmp::kSkip;
      if (const std::shared_ptr<frmFldCmp> dlg = g_.machine().Service<FldCmpWindows>().New(g_)) {
        dlg->DisplayMode = 1;
        dlg->FldName = name;
        dlg->FldPathOther = fldmon->CreateFldDisplayPath(path);
        dlg->CompName = poComp.Name();
        g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
        choice = dlg->Choice;
        if (dlg->IsLoaded()) dlg->Unload();
      }
      step = 5;
      switch (choice) {
        case frmFldCmp::kCreate:
          folder = fldmon->GetFldFromFldPath(path, true, false, false);
          if (folder.IsNothing())
            Raise(kNoObject, "clsCompareRun.pmsgCompareFldBegin", "folder not created");
          fldmon->SyncFldInitSameAsOther(folder, poComp, msFldID, false);
          Log("clsCompareRun.pmsgCompareFldBegin (0): folder " + name +
              " created on THIS computer");
          if (g_.goManager) g_.goManager->AddCompareID("---");
          moFld = folder;
          break;
        case frmFldCmp::kDeleteOnOthers:
          // No folder was found here, so only the synced computers are told. The flag below stays
          // set until the next folder or run begins.
          Need(g_.goProtProc, "clsProtocolProc")->CreateMsgForAllSynced("FLDDEL", path, nullptr);
          g_.compareDeletedFolder = 1;
          break;
        case frmFldCmp::kStop:
          StopFldComparing();
          Log("clsCompareRun.pmsgCompareFldBegin: folder NOT found; comparing canceled by the "
              "user; folder: " +
              path);
          break;
        default:
          break;
      }
      // Only a folder created just now gets past this point. The user has already answered for
      // this one, so Folder must not show its message as well.
      if (moFld.IsNothing()) {
        mbFldNotFoundShown = true;
        return;
      }
    }

    step = 6;
    const std::shared_ptr<clsFolder> wrapper = fldmon->GetFldWrapper(moFld, true);
    if (!wrapper) Raise(kNoObject, "clsCompareRun.pmsgCompareFldBegin", "no folder wrapper");
    const std::string params = wrapper->GetHiddenMsgValue("CompareParams");
    msCompareSeqNr = kxGetKeyValue(g_, params, "nrc", "$");
    msPrevCompareDate = kxGetKeyValue(g_, params, "pcd", "$");
    if (!msCompareSeqNr.empty()) {
      // The list of compared items is stored under the run's number: with "nrc" at 5, 5CompareRun
      // is read back, so a repeated run knows what was done, and 4CompareRun is deleted.
      ComparedItemsInRun = wrapper->GetHiddenMsgValue(msCompareSeqNr + "CompareRun");
      std::string nr = msCompareSeqNr;
      const int32_t before = Variant(nr).ToInt32() - 1;
      wrapper->DelHiddenMsg(Num(before) + "CompareRun", moFld.DefaultItemType() == kAppFld);
    }
  } catch (const Error& e) {
    // These numbers must leave this method; ProcessNextFile ends the run on 876. Other errors are
    // reported here, and the file then counts as handled.
    if (e.Number() == 876 || e.Number() == 887 || e.Number() == 888) throw;
    // A folder ID that is no plain file name: a bad header, which the
    // dispatcher reports and deletes.
    if (step == 0 && e.Number() == kSubscript) throw;
    Report("clsCompareRun.pmsgCompareFldBegin", step);
  } catch (...) {
    Report("clsCompareRun.pmsgCompareFldBegin", step);
  }
}

// Tells whether a file still to come begins the same folder again. Numbers up to the current one
// have had their turn and do not count. Only the first line of each file is read.
bool clsCompareRun::LaterFldBeginWaits(const std::string& psFldID) {
  os::FileSystem& files = g_.machine().files();
  const std::string folder = ComparePath();
  for (const std::string& name : files.List(folder + "\\??????.txt")) {
    // The pattern lets any six characters through, and stoi throws on letters, so the name is
    // checked first.
    if (!clsProtocolProc::IsValidNumericFile(name)) continue;
    if (std::stoi(name.substr(0, 6)) <= mlCurrentFileNr) continue;
    try {
      os::TextFile file(files, folder + "\\" + name, os::TextFile::Mode::Input);
      const std::string line = file.Eof() ? std::string() : file.LineInput();
      file.Close();
      if (line.starts_with("CMPFLB#$") && FldIDOf(FldPath(line.substr(8))) == psFldID) return true;
    } catch (const Error&) {
      // A file that cannot be read is dispatched, and refused, on its turn.
    }
  }
  return false;
}

void clsCompareRun::DeleteMarker(const std::string& psFldID) {
  try {
    std::string marker;
    try {
      marker = os::JoinName(ComparePath(), "z_" + psFldID + ".txt");
    } catch (const Error&) {
      return;  // no plain file name: no marker was ever written under it
    }
    // Each frame of a folder uses the same marker name. Deleting it while another begin waits
    // would make CanCompareFldStart refuse that one and end the run.
    if (LaterFldBeginWaits(psFldID)) return;
    os::FileSystem& files = g_.machine().files();
    if (files.FileExists(marker)) files.Kill(marker);
  } catch (...) {
    Report("clsCompareRun.pmsgCompareFldEnd");
  }
}

// Reads the partner's IDs into a set, gathers the local items, and passes each item missing from
// the set to the processor for its kind. The caller has made sure that CmpIDs.txt exists and that
// the folder is monitored and not read-only. A missing processor raises error 91 before an item is
// offered.
void clsCompareRun::OfferItemsNotOnOther(const ol::mapi::Folder& poFld, const std::string& psFrom,
                                         const std::string& psUntil, clsComputer& poComp) {
  const std::shared_ptr<clsFolderMonitor> fldmon = Fldmon();
  const std::string name = poFld.Name();
  const int32_t kind = poFld.DefaultItemType();
  if (kind != kAppFld && kind != kNoteFld && kind != kMailFld && kind != kCntFld) {
    // Only a calendar's, a contacts, a notes and a mail folder's compare
    // data list their items here: any other folder's items would all look
    // missing on the partner.
    Log("clsCompareRun.pmsgCompareFldEnd: items of folder " + name +
        " that are not on the other computer are not looked for: its compare data list none");
    return;
  }
  const std::string ids_path = ComparePath() + "\\" + kCmpIDs;
  std::unordered_set<std::string> ids;
  {
    os::TextFile file(g_.machine().files(), ids_path, os::TextFile::Mode::Input);
    while (!file.Eof()) {
      std::string line = file.LineInput();
      // One line can hold several IDs: "A1%B2%" gives A1 and B2, and the empty piece at the end is
      // left out.
      for (const std::string& entry : kxSplit(g_, line, "%"))
        if (!entry.empty()) ids.insert(entry);
    }
    file.Close();
  }
  // A calendar's items and a mail folder's mail of the period; a notes
  // folder's every note, as its compare data have no period.
  std::vector<ol::mapi::Message> items;
  // For calendars and mail, apps[i] and items[i] are the same item: the ID is read from the
  // message, while the processor takes the item. Both lists must keep the same order and length.
  std::vector<ol::Item> apps;
  if (kind == kAppFld) {
    if (auto range = Need(g_.goAppProc, "clsAppProcessor")->GetAppsInRange(poFld, psFrom, psUntil))
      apps = std::move(*range);
    for (const ol::Item& app : apps) items.push_back(ol::mapi::Message::From(app));
  } else if (kind == kMailFld) {
    if (auto range =
            Need(g_.goMailProc, "clsMailProcessor")->GetAllMailsInRange(poFld, psFrom, psUntil))
      apps = std::move(*range);
    for (const ol::Item& mail : apps) items.push_back(ol::mapi::Message::From(mail));
  } else if (kind == kCntFld) {
    // Contacts only: distribution lists are not compared.
    Need(g_.goCntProc, "clsContactProcessor");
    for (const ol::mapi::Message item : poFld.Items())
      if (ItemGeneral::IsContactItem(item)) items.push_back(item);
  } else {
    // Called for its check alone, since the loop below uses the processor pointer without testing
    // it.
    Need(g_.goNoteProc, "clsNoteProcessor");
    for (const ol::mapi::Message note : poFld.Items()) items.push_back(note);
  }
  if (items.empty()) {
    Log("clsCompareRun.pmsgCompareFldEnd: folder " + name +
        " has NO ITEMS within the range: " + psFrom + " to " + psUntil);
    return;
  }
  Log("clsCompareRun.pmsgCompareFldEnd: " + Num(static_cast<int64_t>(items.size())) +
      " nr of items to compare in folder " + name + " within the range: " + psFrom + " to " +
      psUntil);
  // Keeps this object alive through the loop, because the events handled inside it could drop the
  // last other reference.
  const std::shared_ptr<clsCompareRun> self = shared_from_this();
  for (size_t i = 0; i < items.size(); ++i) {
    // Tested at the head of each round because StopFldComparing can run during the DoEvents below.
    if (mbCanceled) break;
    ol::mapi::Message& item = items[i];
    const std::string id = fldmon->GetItemID(item);
    const bool on_other = !id.empty() && ids.count(id) > 0;
    // An item without an ID counts as missing on the partner and is offered. One with neither ID
    // nor subject is passed over.
    if (!on_other && !(id.empty() && item.Subject().empty())) {
      Log("clsCompareRun.pmsgCompareFldEnd: item " + id +
          " on THIS FOUND that's not on other computer.");
      bool cancel = false;
      if (kind == kAppFld)
        g_.goAppProc->CompareAppFound(apps[i], poFld, id, poComp, cancel);
      else if (kind == kMailFld)
        g_.goMailProc->CompareMailFound(apps[i], id, poComp, cancel);
      else if (kind == kCntFld)
        g_.goCntProc->CompareCntFound(item, id, poComp, cancel);
      else
        g_.goNoteProc->CompareNoteFound(item, id, poComp, cancel);
      // Ends the offers for this folder only; the rest of the folder's end still runs.
      if (cancel) break;
    }
    if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp)
      window->ProgBar(static_cast<int32_t>(i + 1));
    g_.machine().loop().DoEvents();
  }
}

void clsCompareRun::ResumeFolder(const std::string& psFldPath, clsComputer& poComp) {
  // A run started again after a stop in the middle of a folder: its begin
  // was handled by the run before, which found the folder ("---" heads the
  // compared-ID list only then). The folder's end still offers what the
  // partner lacks.
  os::FileSystem& files = g_.machine().files();
  const std::string ids_path = ComparePath() + "\\" + kCmpIDs;
  if (!files.FileExists(ids_path)) return;
  os::TextFile list(files, ids_path, os::TextFile::Mode::Input);
  const std::string first = list.Eof() ? std::string() : list.LineInput();
  list.Close();
  if (!first.starts_with("---%")) return;
  const ol::mapi::Folder folder = Fldmon()->GetFldFromFldPath(psFldPath, false, false, false);
  // The search is settled either way. A folder that is gone or no longer synced leaves moFld
  // empty, and the caller then clears up the marker.
  mbFldSet = true;
  if (folder.IsNothing() || !Fldmon()->IsSyncedWithComp(folder, poComp)) return;
  moFld = folder;
  Log("clsCompareRun.pmsgCompareFldEnd: comparing of folder " + folder.Name() +
      " resumed with computer " + poComp.Name());
}

// Closes the folder that the begin opened, or picks it up again after a restart. Each early return
// deletes the marker, as nothing more is to be done for the folder. An error is reported and does
// not delete the marker, so a begin that is read again can still find it.
void clsCompareRun::pmsgCompareFldEnd(const std::string& psMsgData, clsComputer& poComp) {
  const std::string path = FldPath(psMsgData);
  int16_t step = 0;
  try {
    if (!mbFldSet) ResumeFolder(path, poComp);
    // Covers folders the begin skipped or refused as well as those not found.
    if (moFld.IsNothing()) {
      Log("clsCompareRun.pmsgCompareFldEnd: folder " + psMsgData + " not found");
      DeleteMarker(FldIDOf(path));
      return;
    }
    step = 1;
    const std::shared_ptr<clsFolderMonitor> fldmon = Fldmon();
    // A copy of its own, so that events which change moFld during the offers do not switch folders
    // halfway.
    const ol::mapi::Folder folder = moFld;
    // A read-only copy is filled from the partner's items, so it has nothing of its own to offer.
    if (!fldmon->IsFldItemTypeMonitored(folder) || fldmon->IsFldReadOnly(folder)) {
      DeleteMarker(FldIDOf(path));
      return;
    }
    const std::string name = folder.Name();
    Log("clsCompareRun.pmsgCompareFldEnd: looking for items on this computer that are not on the "
        "other computer for folder " +
        name);
    const std::string ids_path = ComparePath() + "\\" + kCmpIDs;
    os::FileSystem& files = g_.machine().files();
    if (!files.FileExists(ids_path)) {
      Log("clsCompareRun.pmsgCompareFldEnd: file CmpIDs.txt NOT FOUND. Looking for items on this "
          "not on other is NOT possible. File: " +
          ids_path);
      DeleteMarker(FldIDOf(path));
      return;
    }

    step = 2;
    if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp) {
      window->ProgBarMin(0);
      // An empty folder leaves the maximum as it was.
      const int32_t count = folder.Items().Count();
      if (count > 0) window->ProgBarMax(count);
      if (g_.lang) window->Label(g_.lang->GetStr(578, poComp.Name()));
    }
    const std::shared_ptr<clsFolder> wrapper = fldmon->GetFldWrapper(folder, true);
    if (!wrapper) Raise(kNoObject, "clsCompareRun.pmsgCompareFldEnd", "no folder wrapper");
    const std::string params = wrapper->GetHiddenMsgValue("CompareParams");
    // "fd" and "td" bound the period, the same keys the begin uses when it empties a read-only
    // calendar.
    OfferItemsNotOnOther(folder, kxGetKeyValue(g_, params, "fd", "$"),
                         kxGetKeyValue(g_, params, "td", "$"), poComp);

    step = 3;
    // Stored only after the offers: if they fail, the folder keeps its earlier compare date.
    wrapper->SetDateCompared(g_.machine().clock().Now());
    // Duplicates are removed from calendars only, and only when "rd" is "true". This comes after
    // the offers, so their list of items is no longer in use.
    if (folder.DefaultItemType() == kAppFld && kxGetKeyValue(g_, params, "rd", "$") == "true") {
      if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp) {
        if (g_.lang) window->Label(g_.lang->GetStr(178, name));
        window->ProgBarMin(0);
        const int32_t count = folder.Items().Count();
        if (count > 0) window->ProgBarMax(count);
      }
      fldmon->RemDuplicatesInFld(folder, nullptr);
    }
    // Without a run number there is no name to store the list under. A list saved as 5CompareRun
    // is deleted by the begin that finds number 6.
    if (!ComparedItemsInRun.empty() && !msCompareSeqNr.empty())
      wrapper->SetHiddenMsgValue(msCompareSeqNr + "CompareRun", ComparedItemsInRun,
                                 folder.DefaultItemType() == kAppFld);

    step = 4;
    Log("clsCompareRun.pmsgCompareFldEnd: END OF FOLDER COMPARE PROCESS FOR FOLDER " +
        os::text::Upper(name));
    if (clsLogging* log = CompareLog()) log->WriteEmptyLine();
    // The ID list goes first and the marker last, so the sign of complete data disappears only
    // when the folder's work is done.
    if (files.FileExists(ids_path)) files.Kill(ids_path);
    DeleteMarker(FldIDOf(path));
  } catch (...) {
    Report("clsCompareRun.pmsgCompareFldEnd", step);
  }
}

}  // namespace tov
