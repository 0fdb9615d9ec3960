/*
 * Reads the message files that partner computers have left in their folders and has each one
 * applied, a small batch per timer tick so that Outlook stays responsive. Start pauses monitoring
 * and sets the timer. Each ManageNext call then takes one step for the current partner: open its
 * folder, process a batch, or close it and move on. The flags opened_, has_data_ and partner_done_
 * choose that step, and NextComputer resets them. Normal end, failure and cancel all go through
 * SetReady, which closes the windows, resumes monitoring and reports back to the manager.
 */
#include "engine/protocol/clsRemDataProcessor.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/os/MessageLoop.h"

namespace tov {
namespace {

constexpr const char* kLineEnd = "\r\n";
constexpr int32_t kRemObjectNotSet = 91;
constexpr int32_t kDefaultInterval = 100;
// One tick reads files for this long on the program's clock, and at most
// this many: their changes are committed together, then their files go.
constexpr int64_t kTurnMs = 50;
constexpr int kTurnFiles = 100;

// Rebuilds the number part of a message file name, so 42 becomes "000042". It has to match the six
// leading digits that ListMessageFiles parsed, or the file will not be found again.
std::string RemSixDigits(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", static_cast<int>(number));
  return text;
}

std::string Flag(bool value) { return value ? "True" : "False"; }

// The engine's object; 91 when it is not set.
template <typename T>
std::shared_ptr<T> Need(const std::shared_ptr<T>& object, const char* proc) {
  if (!object) Raise(kRemObjectNotSet, proc);
  return object;
}

}  // namespace

clsRemDataProcessor::clsRemDataProcessor(SrvGlobals& g) : g_(g) {
  Log("clsRemDataProcessor.Class_Initialize runs");
}

// moReminders was given a reference to this object, so it is detached here. Held error messages
// are released as well, in case the object goes away without passing through SetReady.
clsRemDataProcessor::~clsRemDataProcessor() {
  current_.reset();
  progress_.reset();
  moReminders.Reset();
  ReleaseErrorMessages();
  Log("clsRemDataProcessor.Class_Terminate runs...");
}

// The flag pairs one HoldMessages with one ReleaseMessages. Repeated calls do nothing, so SetReady
// and the destructor can both release.
void clsRemDataProcessor::HoldErrorMessages() {
  if (holding_messages_ || !g_.errHandler) return;
  g_.errHandler->HoldMessages();
  holding_messages_ = true;
}

void clsRemDataProcessor::ReleaseErrorMessages() {
  if (!holding_messages_) return;
  holding_messages_ = false;
  if (g_.errHandler) g_.errHandler->ReleaseMessages();
}

// ---------------------------------------------------------------------------
// Helpers

std::string clsRemDataProcessor::Text(int16_t number, const std::string& value1,
                                      const std::string& value2) const {
  // Missing language texts are an error that ends up in the caller's handler, while a missing log
  // in Log or SyncLog is silently skipped.
  if (!g_.lang) Raise(91, "clsRemDataProcessor", "the language library is not loaded");
  return g_.lang->GetStr(number, value1, value2);
}

void clsRemDataProcessor::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void clsRemDataProcessor::SyncLog(const std::string& line, bool spaced) const {
  if (!g_.syncLog) return;
  if (spaced)
    g_.syncLog->WriteToLogSpaced(line);
  else
    g_.syncLog->WriteToLog(line);
}

// Callers without real line numbers pass their step number as line_nr, which shows how far the
// method had come. Without an error handler the failure is dropped.
void clsRemDataProcessor::ReportError(const std::string& proc, int16_t line_nr) {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(proc, none, line_nr);
}

int32_t clsRemDataProcessor::GetLong(const std::string& psName) {
  if (!g_.registry) Raise(91, "clsRemDataProcessor", "the registry is not open");
  return g_.registry->GetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, psName, true);
}

void clsRemDataProcessor::SetLong(const std::string& psName, int32_t plValue) {
  if (!g_.registry) Raise(91, "clsRemDataProcessor", "the registry is not open");
  g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, psName, plValue);
}

// Tests the program's own connect mode, not the ConnectMode() of the current partner.
bool clsRemDataProcessor::IsLanMode() const {
  return g_.geConnectMode == 0 || g_.geConnectMode == 2;
}

int32_t clsRemDataProcessor::Interval() const {
  // Before the start-up has read the setting it counts as missing.
  return g_.settings.RemDataInterval > 0 ? g_.settings.RemDataInterval : kDefaultInterval;
}

// Created on first use and kept in g_, so every caller shares one instance. That matters because
// the list of held file removals lives in it: ProcessFilesOfTurn fills the list and SetReady may
// have to empty it.
std::shared_ptr<clsProtocolProc> clsRemDataProcessor::ProtocolProc() {
  if (!g_.goProtProc) g_.goProtProc = g_.services().NewProtocolProc(g_);
  return Need(g_.goProtProc, "clsRemDataProcessor");
}

// Looks for the name plus a colon at the start of a line only. With a line "ANNA: ..." the name
// "ANNA" is found, but "ANN" is not, because the colon has to follow directly.
bool clsRemDataProcessor::HasResultLine(const std::string& psName) const {
  const std::string start = psName + ":";
  size_t from = 0;
  while (from <= result_text_.size()) {
    if (result_text_.compare(from, start.size(), start) == 0) return true;
    const size_t end = result_text_.find(kLineEnd, from);
    if (end == std::string::npos) break;
    // Skips the two characters of kLineEnd, so this step must change if the line end does.
    from = end + 2;
  }
  return false;
}

void clsRemDataProcessor::AddResultLine(const std::string& psLine) {
  result_text_ += psLine + kLineEnd;
}

// ---------------------------------------------------------------------------
// The run

void clsRemDataProcessor::Start() {
  // SetReady, called on failure below, can make the manager drop its reference to this object. The
  // local one keeps it alive until the method returns. The object must therefore be owned by a
  // shared_ptr.
  const std::shared_ptr<clsRemDataProcessor> keep = shared_from_this();
  // The failures of the partners' files are told in one window at the end.
  HoldErrorMessages();
  try {
    position_ = 0;
    partner_done_ = false;
    canceled_ = false;
    lan_unreachable_ = false;
    if (show_result_dialog_) result_text_ = Text(334) + kLineEnd + kLineEnd;
    TopLvlFldErrShown = false;
    show_progress_ = GetLong("ShowGRDprogress") != 0;
    g_.gbProcessingRemData = true;
    // Monitoring stops before the first tick is requested, so no message is applied while it is
    // still on. SetReady turns it on again on every way out.
    Need(g_.goManager, "clsRemDataProcessor.Start")->StopMonitoring(false);
    const auto* app = dynamic_cast<const OutlookApplicationObject*>(g_.goOutl.get());
    if (!app) Raise(91, "clsRemDataProcessor.Start", "the host application is not connected");
    moReminders.Set(app->application.Reminders(), *this);
    g_.StartTimer("ProcRemData", Interval(), Variant(), Variant(), Variant(), Variant());
    // These reads also write: each open counter moves one step in the registry. They belong here,
    // once per run, and HandleSyncMrgFileMissing works with the values kept in the members.
    cnt_merge_counter_ = GetMergeMsgCounter("CntMergeMsg");
    app_merge_counter_ = GetMergeMsgCounter("AppMergeMsg");
    mail_merge_counter_ = GetMergeMsgCounter("MailMergeMsg");
    jour_merge_counter_ = GetMergeMsgCounter("JourMergeMsg");
    note_merge_counter_ = GetMergeMsgCounter("NoteMergeMsg");
  } catch (...) {
    ReportError("clsRemDataProcessor.Start");
    // A run that cannot start must not keep monitoring off.
    g_.KillTimerForProc("ProcRemData");
    SetReady(true);
  }
}

// The step run by the timer. Opening a partner and reading its first batch happen in the same
// call; a partner without data is left at once. The timer is requested anew after each step, so
// two steps never overlap through it.
void clsRemDataProcessor::ManageNext() {
  const std::shared_ptr<clsRemDataProcessor> keep = shared_from_this();
  try {
    const auto& computers = g_.gaComputers;
    // Running past the last partner is the normal end of a pass, and an empty slot in the list
    // ends it in the same way. SetReady may start a second pass from here.
    if (position_ < 0 || static_cast<size_t>(position_) >= computers.size() ||
        !computers[static_cast<size_t>(position_)]) {
      SetReady();
      return;
    }
    if (!opened_) {
      current_ = computers[static_cast<size_t>(position_)];
      CompDataStart();
    }
    if (!has_data_) {
      NextComputer();
    } else if (partner_done_) {
      // Closing comes before NextComputer because it still needs current_, folder_ and the file
      // listing.
      CompDataEnd();
      NextComputer();
    } else {
      ProcessFilesOfTurn();
    }
    // While a compare run is active no new tick is requested, so the run rests until ManageNext is
    // called again. Without partners there is nothing to wait for.
    if (!g_.goCompareRun && !g_.gbNoComps)
      g_.StartTimer("ProcRemData", Interval(), Variant(), Variant(), Variant(), Variant());
  } catch (...) {
    // During program shutdown a failure is neither reported nor followed by SetReady, which would
    // open windows and restart monitoring.
    if (g_.gbCleaningUp) return;
    ReportError("clsRemDataProcessor.ManageNext");
    // The run cannot go on; it ends, so that monitoring resumes and the next
    // run can start.
    SetReady(true);
  }
}

// Chooses the partner's folder, tests whether it can be read and lists its files. Failures are
// caught here: the partner counts as opened but without data, so ManageNext goes on to the next
// one instead of ending the run.
void clsRemDataProcessor::CompDataStart() {
  try {
    if (g_.gbNoComps) return;
    clsComputer& comp = *current_;
    if (g_.gbCSmode) {
      switch (comp.ConnectMode()) {
        case 0:
          has_data_ = ConnectToLANsrvData();
          folder_ = comp.RemotePath();
          break;
        case 1:
          folder_ = comp.RemotePathFTPlocal();
          has_data_ = true;
          break;
        case 2: {
          // Through the FTP server first when the partner uses it.
          const bool ftp = comp.UseFtp() != second_folder_;
          if (ftp) {
            folder_ = comp.RemotePathFTPlocal();
            has_data_ = true;
          } else {
            has_data_ = ConnectToLANsrvData();
            folder_ = comp.RemotePathLAN();
          }
          Log(std::string("clsRemDataProc.CompDataStart: ") +
              (second_folder_ ? "SECOND" : "FIRST") + " remote path to be processed: " + folder_);
          break;
        }
        default:
          folder_.clear();
          has_data_ = false;
      }
      if (g_.gbLocalModeLAN)
        Log("clsRemDataProc.CompDataStart: LocalmodeLAN so data is NOT processed on " +
            comp.RemotePathLAN());
    } else {
      folder_ = comp.RemotePath();
      has_data_ = false;
      // After two failed connects the partner is skipped if automatic reconnecting is turned off.
      // A run that shows a result dialog still tries. The message box appears once per partner,
      // remembered in P2PmsgDisplayed.
      if (comp.NrOfConnectsFailed() >= 2 && g_.settings.NoP2PautoReconnect &&
          !show_result_dialog_) {
        if (!comp.P2PmsgDisplayed()) {
          g_.ShowMsgBox(Text(628, os::text::Upper(comp.Name())) + kLineEnd + kLineEnd + Text(629),
                        "ShowNoP2PConnectionMsg");
          comp.P2PmsgDisplayed(true);
        }
        Log("clsRemDataProc.CompDataStart: connecting to " + comp.Name() +
            " skipped: failed already two times");
      } else {
        const bool connected = ConnectToP2Pcomp();
        // Distinguishes two failures: no connection at all (text 333), and a connection whose
        // folder could not be read (text 335). The last such partner's name is passed to the
        // result dialog.
        if (show_result_dialog_ && (!connected || !has_data_)) {
          AddResultLine(comp.Name() + Text(connected ? 335 : 333));
          result_computer_ = comp.Name();
        }
      }
    }
    if (has_data_) {
      ListMessageFiles();
      // A highest number of 0 or 1 means at most one message, which is not worth a window.
      if (show_progress_ && highest_seq_nr_in_fld_ > 1) InitProgressForm();
    }
    opened_ = true;
  } catch (...) {
    ReportError("clsRemDataProcessor.CompDataStart");
    opened_ = true;
    has_data_ = false;
  }
}

// Returns whether the server folder can be read, and switches the program in or out of local LAN
// mode to match what it finds.
bool clsRemDataProcessor::ConnectToLANsrvData() {
  // One failed test counts for the whole run, so the remaining partners do not each wait for the
  // same unreachable server.
  if (lan_unreachable_) return false;
  if (g_.gbLocalModeLAN && g_.settings.NoLANautoReconnect && !show_result_dialog_) return false;
  const std::shared_ptr<clsComputers> computers =
      Need(g_.goComputers, "clsRemDataProcessor.ConnectToLANsrvData");
  const std::shared_ptr<clsManager> manager =
      Need(g_.goManager, "clsRemDataProcessor.ConnectToLANsrvData");
  if (computers->TestSrvConnection()) {
    if (g_.gbLocalModeLAN) {
      // Messages stored locally while the server was away are moved to it before local mode is
      // switched off.
      ProtocolProc()->MoveLocalMsgsToLANServer();
      manager->SetLocalModeChangesLAN(false);
    }
    const std::string path = current_->RemotePath();
    const std::vector<std::string> names = g_.machine().files().List(path + "\\?.txt");
    if (!names.empty() && g_.IsDetailLogging())
      Log("clsRemDataProcessor.ConnectToLANsrvData: first file read from " + path + "\\" +
          names.front());
    return true;
  }
  if (g_.gbLocalModeLAN) {
    Log("clsRemDataProcessor.ConnectToLANsrvData: Still not possible to read data on the LAN "
        "server");
  } else {
    Log("clsRemDataProcessor.ConnectToLANsrvData: Reading data from the LAN server TOVIMER "
        "folder failed. err#: 0:  Tovimer is switching to LocalModeLAN");
    manager->SetLocalModeChangesLAN(true);
  }
  lan_unreachable_ = true;
  return false;
}

// The return value tells only whether the connection was made. Whether the folder can be read is
// reported through has_data_, so a connected partner with an unreadable folder gives true with
// has_data_ still false.
bool clsRemDataProcessor::ConnectToP2Pcomp() {
  clsComputer& comp = *current_;
  if (!comp.Connect()) return false;
  try {
    g_.machine().files().List(comp.RemotePath() + "\\*.txt");
    has_data_ = true;
  } catch (const Error& e) {
    Log("clsRemDataProc.ConnectToP2Pcomp: Reading data from " + comp.Name() +
        " failed. err#: " + std::to_string(e.Number()) + ": " + e.Description());
  }
  return true;
}

// Takes one snapshot of the folder, grouped by extension, that the rest of the partner's handling
// works from. Files arriving later are not seen until the folder is opened again.
// highest_seq_nr_in_fld_ covers .txt, .msg and .rtf together, and is later used to judge whether a
// missing companion can still arrive.
void clsRemDataProcessor::ListMessageFiles() {
  listed_.clear();
  highest_seq_nr_in_fld_ = 0;
  const os::FileSystem& files = g_.machine().files();
  std::vector<std::string> names;
  try {
    names = files.List(folder_ + "\\*", os::vbDirectory);
  } catch (const Error& e) {
    Log("clsRemDataProc.ListMessageFiles: error (NS) " + std::to_string(e.Number()) +
        " in DIR: " + folder_);
    throw Error(e.Number(), "clsRemDataProcessor.ListMessageFiles", e.Description());
  }
  const auto digit = [](char c) { return c >= '0' && c <= '9'; };
  for (const std::string& name : names) {
    // A message file is six digits plus an extension, so at least seven characters. "000012.txt"
    // gives number 12 and extension ".txt"; "12.txt" is too short.
    if (name.size() < 7 || !std::all_of(name.begin(), name.begin() + 6, digit)) {
      // A folder's data marker, the transfer's hidden staging files and the
      // sub-folders (names without an extension; never looked at, a link
      // among them is refused where it is used) are the system's own.
      if (name.starts_with('.') || name.starts_with("z_") || name.find('.') == std::string::npos)
        continue;
      if (ProtocolProc()->FirstJunkReport(folder_ + "\\" + name))
        Log("clsRemDataProc.ListMessageFiles: " + name + " in " + folder_ +
            " is no message file; it is passed over");
      continue;
    }
    const std::string ext = os::text::Lower(name.substr(6));
    // What a partner is still writing, and the FTP transfer's archives.
    if (ext == ".zip" || ext.ends_with(".part")) continue;
    const bool message_file = ext == ".txt" || ext == ".msg" || ext == ".rtf";
    // A folder can carry a message file's name. It is not listed, but falls through to the junk
    // report below.
    if (message_file && !files.FolderExists(folder_ + "\\" + name)) {
      const int32_t number = std::stoi(name.substr(0, 6));
      listed_[ext].push_back(number);
      highest_seq_nr_in_fld_ = std::max(highest_seq_nr_in_fld_, number);
      continue;
    }
    if (ProtocolProc()->FirstJunkReport(folder_ + "\\" + name))
      Log("clsRemDataProc.ListMessageFiles: " + name + " in " + folder_ +
          " is no message file; it is passed over");
  }
  // GetNextFileToProcess searches these lists with lower_bound, which requires ascending order.
  // The sort also makes messages run in number order.
  for (auto& [ext, numbers] : listed_) std::sort(numbers.begin(), numbers.end());
}

// Returns the next listed file after file_cursor_ that still exists, or an empty string when there
// is none. With numbers 2, 4 and 7 and the cursor at 2, the search starts at 3 and returns
// "000004.txt"; if that file is gone, it returns "000007.txt". The cursor then rests on the number
// returned. Set the cursor to 0 before starting on another extension.
std::string clsRemDataProcessor::GetNextFileToProcess(const std::string& psExt) {
  ++file_cursor_;
  const std::string ext = psExt.empty() ? ".txt" : psExt;
  const os::FileSystem& files = g_.machine().files();
  std::string name;
  try {
    const auto it = listed_.find(ext);
    if (it == listed_.end()) return "";
    const std::vector<int32_t>& numbers = it->second;
    for (auto n = std::lower_bound(numbers.begin(), numbers.end(), file_cursor_);
         n != numbers.end(); ++n) {
      name = RemSixDigits(*n) + ext;
      // Gone since the listing (a companion deleted with its message).
      if (files.FileExists(folder_ + "\\" + name)) {
        file_cursor_ = *n;
        return name;
      }
    }
    return "";
  } catch (const Error& e) {
    Log("clsRemDataProcessor.GetNextFileToProcess: error# (NS) " + std::to_string(e.Number()) +
        " while trying to read file " + folder_ + "\\" + name + " Error: " + e.Description());
    throw Error(e.Number(), "clsRemDataProcessor.GetNextFileToProcess", e.Description());
  }
}

// Handles one .txt message and turns its error number into a decision: go on, stop this partner,
// or end the run. The outcome is left in partner_done_, stopped_by_876_ and has_data_, which go_on
// and ManageNext read afterwards.
void clsRemDataProcessor::ProcessNextFile() {
  const std::string file = GetNextFileToProcess("");
  if (file.empty()) {
    partner_done_ = true;
    return;
  }
  // Guards against handling one file over and over: the same name twice in a row closes the
  // partner.
  if (file == previous_file_) {
    Log("clsRemDataProcessor.ProcessNextFile: file to process is the same as the previous file; "
        "skipping this computer; file = " +
        file);
    partner_done_ = true;
    return;
  }
  // The partner may go while its message is handled (a partner list
  // rebuilt by REFCOM).
  const std::shared_ptr<clsComputer> comp = current_;
  Log("clsRemDataProcessor.ProcessNextFile: file: " + file + " from " + comp->Name());
  int32_t number = 0;
  std::string description;
  try {
    // Exists only for this one call, so the dialog time-out setting is tied to the handling of a
    // partner's message and ends with it, also when an error is thrown.
    const PartnerMsgDialogs unattended(g_, g_.settings.DialogTimeOutMinutes);
    ProtocolProc()->ProcessMessage(folder_ + "\\" + file, *comp);
  } catch (const Error& e) {
    number = e.Number();
    description = e.Description();
  } catch (const std::exception& e) {
    number = err::kInvalidCall;
    description = e.what();
  }
  ++files_handled_;
  switch (number) {
    case 0:
    // A file that was not found counts as handled, just like success.
    case 53:
      break;
    case 875:
      Log("clsRemDataProcessor.ProcessNextFile: error 875 was raised: quitting");
      // Ends the whole run, not just this partner. SetReady also drops progress_, which is why the
      // pointer is tested again below.
      SetReady(true);
      break;
    case 876:
      Log("clsRemDataProcessor.ProcessNextFile: not all data received; processing files will be "
          "stopped for this computer");
      partner_done_ = true;
      stopped_by_876_ = true;
      break;
    case clsProtocolProc::kKeptUnapplied:
      // The message waits for the next reading, and what the partner sent
      // after it waits behind it.
      partner_done_ = true;
      stopped_by_876_ = true;
      return;
    case 52:
    case 75:
    case 76:
      // Path and file access errors on the LAN switch to local mode. The file is not counted as
      // processed, and the partner is not marked done here.
      if (IsLanMode() && !g_.gbLocalModeLAN) ProtocolProc()->ApplyLocalMode();
      return;
    default:
      has_data_ = false;
      partner_done_ = true;
      // The catch block has already ended, so the number and description are handed to the error
      // handler explicitly before the report.
      if (g_.errHandler) {
        g_.errHandler->ErrorNumber(number);
        g_.errHandler->ErrorDescription(description);
      }
      ReportError("clsRemDataProcessor.ProcessNextFile");
      return;
  }
  ++files_processed_;
  if (progress_) progress_->NextProgBarPosition(files_processed_);
  previous_file_ = file;
}

void clsRemDataProcessor::ProcessFilesOfTurn() {
  const std::shared_ptr<clsProtocolProc> proc = ProtocolProc();
  os::MessageLoop& loop = g_.machine().loop();
  const int64_t start = loop.clock().TickMs();
  const std::shared_ptr<clsComputer> partner = current_;
  // Whether the next file may follow in this turn: after a whole item's
  // message gone through, within the partner's folder and the run, and
  // while the turn has time left, so that the host stays responsive.
  const auto go_on = [&](size_t held_before, int taken) {
    // The held count must have grown, so a file that queued no removal ends the turn. With 3 held
    // before and 4 after, the next file may follow; with 3 after, it waits for the next tick. The
    // comparisons with current_ and goRemDataProc catch a run or partner replaced while the
    // message was handled.
    return proc->HeldRemovals() > held_before && !partner_done_ && has_data_ && !ready_ &&
           !canceled_ && current_ == partner && g_.goRemDataProc.get() == this &&
           !g_.goCompareRun && !g_.gbCleaningUp && taken < kTurnFiles &&
           loop.clock().TickMs() - start < kTurnMs;
  };
  proc->HoldRemovals(true);
  try {
    for (int taken = 1;; ++taken) {
      const size_t held = proc->HeldRemovals();
      ProcessNextFile();
      if (!go_on(held, taken)) break;
      // What the last file posted runs before the next, as between two ticks.
      loop.RunPending();
      // Asked a second time because the work just run may have canceled the run, started a compare
      // run or used up the time.
      if (!go_on(held, taken)) break;
    }
  } catch (...) {
    // Files of messages already applied must go even when a later one fails, or they would be read
    // again.
    RemoveHeldFiles(*proc);
    throw;
  }
  RemoveHeldFiles(*proc);
}

// Holding is switched off first, so removals outside a turn are no longer collected. If a file
// could not be removed, the partner is closed for this pass.
void clsRemDataProcessor::RemoveHeldFiles(clsProtocolProc& proc) {
  proc.HoldRemovals(false);
  if (proc.RemoveHeld()) return;
  // As for a message kept unapplied: what the partner sent later waits.
  partner_done_ = true;
  stopped_by_876_ = true;
}

// Moves to the partner's second folder, to the next partner, or back to the first one. Every path
// clears the per-folder state, so the next ManageNext opens a folder afresh.
void clsRemDataProcessor::NextComputer() {
  // No current partner means the list has been run through: SetReady calls this to begin the
  // second pass.
  if (!current_) {
    position_ = 0;
    second_folder_ = false;
    files_processed_ = 0;
  } else if (current_->ConnectMode() == 2 && !second_folder_) {
    // files_processed_ is left alone here, so the result line counts the messages of both folders
    // together.
    second_folder_ = true;
  } else {
    const std::string& name = current_->Name();
    // A line already written for this partner, such as a failed connection, is not followed by a
    // second one with a count.
    if (!HasResultLine(name)) {
      AddResultLine(files_processed_ == 0 ? name + Text(338)
                                          : name + Text(336, std::to_string(files_processed_)));
    }
    current_.reset();
    second_folder_ = false;
    files_processed_ = 0;
    stopped_by_876_ = false;
    ++position_;
  }
  opened_ = false;
  has_data_ = false;
  partner_done_ = false;
  file_cursor_ = 0;
  previous_file_.clear();
}

void clsRemDataProcessor::SetReady(bool pbNoRepeat) {
  // A run ends once (a cancel may come after the last tick ended it).
  if (ready_) return;
  // GetRemoteDataIsReady releases goRemDataProc while this runs.
  const std::shared_ptr<clsRemDataProcessor> keep = shared_from_this();
  // The files this turn applied go before monitoring resumes.
  if (g_.goProtProc) g_.goProtProc->RemoveHeld();
  int16_t step = 1;
  try {
    Log(std::string("clsRemDataProc:SetReady: ready ") +
        (canceled_ ? "; canceled by the user" : ""));
    // The partners are read at most once more. The first normal end with get_data_again_ set
    // starts over and returns with ready_ still false; the second end finds data_is_read_again_
    // set and finishes. A cancel or pbNoRepeat skips the repeat.
    if (!canceled_ && !pbNoRepeat && get_data_again_) {
      if (!data_is_read_again_) {
        data_is_read_again_ = true;
        NextComputer();
        ManageNext();
        return;
      }
      get_data_again_ = false;
    }
    step = 3;
    if (const std::shared_ptr<frmProgressSync> sync = g_.gfrmProgressSync) {
      g_.gfrmProgressSync.reset();
      sync->Unload();
    }
    step = 4;
    if (const std::shared_ptr<frmProgress> window = progress_) {
      // Emptied before the window is unloaded, so anything that re-enters while it closes finds no
      // progress window.
      progress_.reset();
      if (window->IsLoaded()) {
        // InitProgressForm reads this position back the next time it shows the window.
        SetLong("dlgProgX", window->Left());
        SetLong("dlgProgY", window->Top());
        window->Unload();
      }
    }
  } catch (...) {
    ReportError("clsRemDataProcessor.SetReady", step);
  }
  ready_ = true;
  ReleaseErrorMessages();
  // The rest runs whatever failed above: the run is over.
  try {
    step = 6;
    if (!g_.goCompareRun && show_result_dialog_ && !canceled_) {
      std::string text = result_text_;
      if (g_.gbLocalModeLAN) {
        const std::shared_ptr<clsComputers> computers = g_.goComputers;
        // In local LAN mode the collected partner lines are replaced by one text about the server.
        text = Text(920, Text(771), os::text::Upper(computers ? computers->CSsrvName() : ""));
      }
      const std::shared_ptr<clsManager> manager = g_.goManager;
      if (manager && !manager->CreateCompareDataString().empty())
        text += std::string(kLineEnd) + Text(1224) + " " +
                os::text::Upper(manager->CreateCmpDataForComp()) + kLineEnd + " ";
      const std::shared_ptr<frmMsgRemUpdates> dialog = Need(
          g_.services().NewMsgRemUpdates(g_), "clsRemDataProcessor.SetReady");
      dialog->Message(text);
      if (!result_computer_.empty()) dialog->CompName(result_computer_);
      g_.ShowToviWindow(dialog->Window(), WindowWait::kNo, WindowOnTop::kKeep);
    }
  } catch (...) {
    ReportError("clsRemDataProcessor.SetReady", step);
  }
  try {
    step = 7;
    // Cleared before monitoring restarts, so the program no longer counts as processing remote
    // data by then.
    g_.gbProcessingRemData = false;
    const std::shared_ptr<clsManager> manager =
        Need(g_.goManager, "clsRemDataProcessor.SetReady");
    step = 8;
    manager->StartMonitoring(false);
    step = 9;
    // Comes last because the manager lets go of this object here.
    manager->GetRemoteDataIsReady();
  } catch (...) {
    ReportError("clsRemDataProcessor.SetReady", step);
  }
}

void clsRemDataProcessor::GetDataAgain(const Variant& value) {
  // Once the second pass has begun, further requests are turned into false, so a message cannot
  // keep the run repeating.
  get_data_again_ = data_is_read_again_ ? false : value.ToBool();
}

// Suppresses Outlook's reminder window while this object is attached to the reminders.
void clsRemDataProcessor::moReminders_BeforeReminderShow(bool& Cancel) { Cancel = true; }

// ---------------------------------------------------------------------------
// Closing a partner

void clsRemDataProcessor::CompDataEnd() {
  int16_t step = 1;
  try {
    if (sync_merge_items_deleted_ > 0) {
      SyncLog("SYNCMERGE: " + std::to_string(sync_merge_items_deleted_) +
                  " duplicate items are deleted due to DEL msgs created by computer " +
                  current_->Name(),
              false);
      sync_merge_items_deleted_ = 0;
    }
    // When the partner was stopped early, its remaining files are still waiting to be read, so
    // they must not be treated as left over.
    if (!stopped_by_876_) {
      step = 2;
      CheckLeftOverMsgFiles();
      step = 3;
      CheckLeftOverRtfFiles();
    }
    step = 4;
    CheckZipFiles();
    step = 5;
    Log("clsRemDataProcessor.CompDataEnd: all files processed in " + folder_);
    step = 6;
    StartCompareRun();
  } catch (...) {
    ReportError("clsRemDataProcessor.CompDataEnd", step);
  }
}

void clsRemDataProcessor::CheckLeftOverMsgFiles() {
  const os::FileSystem& files = g_.machine().files();
  if (!files.AnyMatch(folder_ + "\\*.msg")) return;
  file_cursor_ = 0;
  for (std::string name; !(name = GetNextFileToProcess(".msg")).empty();) {
    const std::string txt = name.substr(0, name.size() - 4) + ".txt";
    if (files.FileExists(folder_ + "\\" + txt)) continue;
    // A higher number in the folder means the sender has already moved on, so the .txt is not
    // expected any more. With 9 as the highest, 000007.msg without its .txt is shown to the user,
    // while 000009.msg is only logged because its .txt may still be on its way.
    if (file_cursor_ < highest_seq_nr_in_fld_) {
      const std::string line = "clsRemDataProc.CompDataEnd: msg file " + name +
                               " remains unprocessed because .txt file is missing. Highest NR "
                               "in fld = " +
                               std::to_string(highest_seq_nr_in_fld_) + " Message is shown to user";
      Log(line);
      SyncLog(line, true);
      g_.ShowMsgBoxWithLink(Text(574, folder_ + "\\" + name), Text(252), g_.unprocessedMsgLink,
                            "UnprocessedMsg", true);
    } else {
      Log("clsRemDataProc.CompDataEnd: msg file " + name +
          " remains unprocessed; waiting for txt file to arrive");
    }
  }
}

void clsRemDataProcessor::CheckLeftOverRtfFiles() {
  os::FileSystem& files = g_.machine().files();
  if (!files.AnyMatch(folder_ + "\\*.rtf")) return;
  file_cursor_ = 0;
  for (std::string name; !(name = GetNextFileToProcess(".rtf")).empty();) {
    // The side file of a message that stays in the folder stays with it.
    const std::string txt = name.substr(0, name.size() - 4) + ".txt";
    if (files.FileExists(folder_ + "\\" + txt)) continue;
    Log("clsRemDataProc.CompDataEnd: .rtf file " + name +
        " remains unprocessed and will be deleted");
    try {
      files.Kill(folder_ + "\\" + name);
    } catch (const Error&) {
      // Listed again when the folder is closed next time.
    }
  }
}

void clsRemDataProcessor::CheckZipFiles() {
  // ListMessageFiles passes over archives without a word, so this is where the user hears of any
  // that remain.
  if (!g_.machine().files().AnyMatch(folder_ + "\\*.zip")) return;
  Log("clsRemDataProcessor.CompDataEnd: there are unprocessed ZIP files in the \\IN folder. Zip "
      "enabled = " +
      Flag(g_.settings.ZipFTPtransfer));
  g_.ShowMsgBox(Text(1018, folder_));
}

void clsRemDataProcessor::StartCompareRun() {
  if (g_.goCompareRun || !has_data_) return;
  const os::FileSystem& files = g_.machine().files();
  const std::string compare = folder_ + "\\Compare";
  if (!files.FolderExists(compare)) return;
  const std::vector<std::string> names = files.List(compare + "\\??????.txt");
  if (std::none_of(names.begin(), names.end(), clsProtocolProc::IsValidNumericFile)) return;
  const auto run = std::make_shared<clsCompareRun>(g_);
  // Stored in g_ before Start, because ManageNext and go_on read goCompareRun to hold back further
  // message files.
  g_.goCompareRun = run;
  run->Computer(current_);
  run->Start();
  AddResultLine(os::text::Upper(current_->Name()) + Text(337));
}

// ---------------------------------------------------------------------------
// Missing files and the sync-merge counters

void clsRemDataProcessor::HandleMsgFileMissing(const std::string& psFile) {
  const std::string digits = psFile.size() >= 10 ? psFile.substr(psFile.size() - 10, 6) : "";
  if (digits.size() != 6 ||
      !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
    Raise(err::kTypeMismatch, "clsRemDataProcessor.HandleMsgFileMissing");
  const int32_t number = std::stoi(digits);
  // A folder in the item file's place never becomes the file.
  const std::string item_file = psFile.substr(0, psFile.size() - 4) + ".msg";
  if (g_.machine().files().FolderExists(item_file)) {
    Log("clsRemDataProc.HandleMsgFileMissing: " + item_file +
        " is a folder, no item file; the message is refused and deleted: " + psFile);
    Raise(920, "clsRemDataProcessor.HandleMsgFileMissing", "msg file is a folder");
  }
  if (number < highest_seq_nr_in_fld_) {
    Log("clsRemDataProc.HandleMsgFileMissing: msg file to import not found. Highest NR in fld = " +
        std::to_string(highest_seq_nr_in_fld_) + "TXT file is deleted: " + psFile);
    Raise(920, "clsRemDataProcessor.HandleMsgFileMissing", "msg file not found");
  }
  Log("clsRemDataProc.HandleMsgFileMissing: msg file to import not found. TXT file is retained: " +
      psFile);
  Raise(890, "clsRemDataProcessor.HandleMsgFileMissing", "msg file not found");
}

// Advances the stored counter and returns the value for this run. A stored 1 becomes 2 and returns
// 2; a stored 5 returns 5 and is closed to -1; a stored 9 is treated as 5; -1 stays closed and is
// returned unchanged.
int32_t clsRemDataProcessor::GetMergeMsgCounter(const std::string& psName) {
  // The window runs from -1 (closed) through 1 to 5; a stored value outside
  // it is held to its nearer end, so a counter never wraps and never keeps
  // the sync-merge messages waiting for good.
  const int32_t stored = GetLong(psName);
  const int32_t value = std::clamp(stored, -1, 5);
  if (value == -1) {
    if (stored != -1) SetLong(psName, -1);
    return -1;
  }
  if (value == 5) {
    SetLong(psName, -1);
    return 5;
  }
  SetLong(psName, value + 1);
  return value + 1;
}

// Always raises: 890 skips the import for now, 920 gives it up. In CS mode the limit is 2, so the
// run that opens the window has counter 1 and skips, the next reads 2 and skips, and the one after
// reads 3 and gives up. Item types outside the cases keep counter 0 and are skipped.
void clsRemDataProcessor::HandleSyncMrgFileMissing(int32_t peItemType) {
  is_sync_mrg_files_missing_ = true;
  int32_t counter = 0;
  std::string name;
  switch (peItemType) {
    case 0:
      counter = mail_merge_counter_;
      name = "MailMergeMsg";
      break;
    case 1:
      counter = app_merge_counter_;
      name = "AppMergeMsg";
      break;
    case 2:
      counter = cnt_merge_counter_;
      name = "CntMergeMsg";
      break;
    case 4:
      counter = jour_merge_counter_;
      name = "JourMergeMsg";
      break;
    case 5:
      counter = note_merge_counter_;
      name = "NoteMergeMsg";
      break;
    default:
      break;
  }
  if (counter == -1) {
    // The first run that meets the missing folder starts the window and
    // reads the partners once more.
    SetLong(name, 1);
    GetDataAgain(Variant(true));
    counter = 1;
  }
  const int32_t limit = g_.gbCSmode ? 2 : 5;
  if (counter > limit) {
    Log("clsRemDataProc.HandleSyncMrgFileMissing: folder to import new synced items in is not "
        "found or not synced. Max skipped: files are deleted!");
    Raise(920, "clsRemDataProcessor.HandleSyncMrgFileMissing", "sync-merge folder not found");
  }
  Log("clsRemDataProc.HandleSyncMrgFileMissing: folder to import new synced items in is not "
      "found or not synced, import is skipped");
  Raise(890, "clsRemDataProcessor.HandleSyncMrgFileMissing", "sync-merge folder not found");
}

// Reading this is not neutral: at a count of 1 it also asks for a second pass over the partners.
int16_t clsRemDataProcessor::SyncMergeImpCounter() {
  if (sync_merge_imp_counter_ == 1) GetDataAgain(Variant(true));
  return sync_merge_imp_counter_;
}

void clsRemDataProcessor::SyncMergeImpCounter(int16_t value) {
  sync_merge_imp_counter_ = value;
  if (value == 0) is_sync_mrg_files_missing_ = false;
}

// ---------------------------------------------------------------------------
// The progress window

void clsRemDataProcessor::InitProgressForm() {
  if (!progress_) {
    auto window = std::make_shared<frmProgress>(g_);
    // The window is owned by this object through progress_, so its callback holds only a weak
    // reference. A strong one would make the two keep each other alive.
    const std::weak_ptr<clsRemDataProcessor> run = weak_from_this();
    window->CancelProgress = [run] {
      if (const std::shared_ptr<clsRemDataProcessor> r = run.lock()) r->CancelProgress();
    };
    window->CancelQuestion(Text(642));
    window->DoNotShowVar("ShowGRDprogress");
    window->CaptionForm(Text(643));
    window->CaptionCancel(Text(644));
    window->LabelExplain(Text(645));
    window->MaxNrInProgBar(highest_seq_nr_in_fld_);
    window->LabelBusy1(Text(646, os::text::Upper(current_->Name())));
    try {
      // A window that takes no focus still cannot show beside a modal one.
      if (window->ui().ModalForm())
        Raise(forms::err::kModalFormShown, "clsRemDataProcessor.InitProgressForm");
      if (GetLong("ShowGRDprgMin") == 1) {
        window->ShowNoActivate(true);
      } else {
        window->ShowNoActivate(false);
        const int32_t x = GetLong("dlgProgX");
        const int32_t y = GetLong("dlgProgY");
        // Without a stored place it stays where it was shown.
        if (x != -1 || y != -1) window->MoveToRemembered(x, y);
      }
      progress_ = window;
    } catch (const Error&) {
      if (window->IsLoaded()) window->Unload();
      Log("clsRemDataProcessor.InitProgressForm: modeless form could not be shown, modal form is "
          "already open");
      return;
    }
  }
  // An existing window is reused for the next partner or folder; only its range and label change.
  progress_->MaxNrInProgBar(highest_seq_nr_in_fld_);
  progress_->LabelBusy1(Text(646, os::text::Upper(current_->Name())));
}

void clsRemDataProcessor::CancelProgress() {
  if (g_.gbCleaningUp || ready_) return;
  Log("clsRemDataProcessor.CancelProgress called...");
  // Set before SetReady, which reads it to skip both the second pass and the result dialog.
  canceled_ = true;
  SetReady(true);
}

}  // namespace tov
