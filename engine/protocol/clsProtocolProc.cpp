#include "engine/protocol/clsProtocolProc.h"

#include <algorithm>
#include <cstdio>
#include <exception>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/FileErrors.h"
#include "platform/os/FileGroup.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

constexpr int32_t kHighestMsgNr = 999999;
constexpr int16_t kCounterMax = 32767;
constexpr int32_t kChoiceSkip = 18;
constexpr int32_t kOption1 = 16;
constexpr int32_t kObjectNotSet = 91;
// A batch's messages, each up to three open files until it is published.
constexpr size_t kBatchMessages = 64;

bool Is(std::string_view type, std::initializer_list<std::string_view> types) {
  return std::find(types.begin(), types.end(), type) != types.end();
}

std::string SixDigits(int32_t number) {
  char text[16];
  std::snprintf(text, sizeof text, "%06d", static_cast<int>(number));
  return text;
}

// The messages that bring an item whole (a new one, the first sync's):
// between two of them nothing looks at the partner's folder, so their files
// may go together. A crash after their commit applies them again in their
// order, each over the item it made, which takes it once. A change, a move
// or a delete among them would not come out the same (an older version
// over a newer, the item made again where it was before its move). Mail
// stays one a tick: a sent mail read in a tick with its earlier messages
// came out with another sent time.
bool IsItemData(std::string_view type) {
  return Is(type, {"APPNEW", "CNTNEW", "DLINEW", "NTENEW", "JOUNEW", "SYNAPP", "SYNCNT", "SYNDLI",
                   "SYNNTE", "SYNJOU"});
}

// Six capital letters and "#$".
bool IsValidHeader(std::string_view line) {
  if (line.size() < 8 || line.substr(6, 2) != "#$") return false;
  return std::all_of(line.begin(), line.begin() + 6, [](char c) { return c >= 'A' && c <= 'Z'; });
}

// The engine's handler object; 91 when it is not set.
template <typename T>
std::shared_ptr<T> Need(const std::shared_ptr<T>& object) {
  if (!object) Raise(kObjectNotSet, "clsProtocolProc.ProcessMessage");
  return object;
}

bool IsLanMode(const SrvGlobals& g) { return g.geConnectMode == 0 || g.geConnectMode == 2; }

}  // namespace

clsProtocolProc::clsProtocolProc(SrvGlobals& g) : g_(g) {}

clsProtocolProc::~clsProtocolProc() {
  if (g_.mainLog && g_.IsDetailLogging()) Log("clsProtocolProc: processor object Terminated");
}

std::string clsProtocolProc::Text(int16_t number, const std::string& value1,
                                  const std::string& value2) const {
  if (!g_.lang) Raise(91, "clsProtocolProc", "the language library is not loaded");
  return g_.lang->GetStr(number, value1, value2);
}

void clsProtocolProc::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void clsProtocolProc::ReportError(const std::string& proc) {
  if (g_.errHandler) g_.errHandler->HandleError(proc);
}

// ---------------------------------------------------------------------------
// Writing

std::string clsProtocolProc::GetMsgFileName(clsComputer& poComp, bool pbCompare) {
  const std::string folder = pbCompare ? poComp.ComparePath() : poComp.SavePath();
  auto next = [&] {
    if (!pbCompare) return poComp.NextTxtSeqNr();
    const auto carried = compare_next_.find(folder);
    return carried == compare_next_.end() ? GetNextTxtSeqNr(folder) : carried->second++;
  };
  // A counter that ran past the folder (a partner's file, a move, a number
  // past six digits) is set again from what the folder holds; a file of
  // that name is never replaced.
  for (int attempt = 0;; ++attempt) {
    const int32_t number = next();
    if (number > kHighestMsgNr) {
      if (attempt > 0)
        Raise(err::kOverflow, "clsProtocolProc.CreateMsg",
              "no message number is left in folder " + folder);
      Log("clsProtocolProc.CreateMsg: message number " + std::to_string(number) +
          " has more than six digits in folder " + folder + "; counting again from the folder");
      poComp.ResetSeqNrs();
      compare_next_.erase(folder);
      continue;
    }
    const std::string path = folder + "\\" + SixDigits(number) + ".txt";
    if (!g_.machine().files().FileExists(path)) return path;
    if (attempt > 0) Raise(err::kFileExists, "clsProtocolProc.CreateMsg");
    Log("clsProtocolProc.CreateMsg: file " + path +
        " already exists; counting again from the folder");
    poComp.ResetSeqNrs();
    compare_next_.erase(folder);
  }
}

void clsProtocolProc::WriteMsgFile(const std::string& path, const std::string& text) {
  os::TextFile file(g_.machine().files(), path, os::TextFile::Mode::Output);
  file.Print(text);
  // The sent mark goes into the stores' next commit: the header must not
  // be lost behind it.
  file.Sync();
  file.Close();
}

std::string clsProtocolProc::CreateMsg(
    const std::string& psMsgType, const std::string& psMsgData, clsComputer& poComp,
    const std::function<void(const std::string& psHeaderPath)>& pWriteItemFile, bool pbMayWait) {
  const bool wait = pbMayWait && batch_open_ > 0;
  // Messages appear in the order they were written.
  if (!waiting_.empty() && (!wait || waiting_.size() >= kBatchMessages)) PublishBatch();
  std::string path;
  bool companions_written = false;
  try {
    const std::string text = psMsgType + "#$" + psMsgData;
    const bool compare = psMsgType.starts_with("CMP");
    path = GetMsgFileName(poComp, compare);
    // The message's files reach the disk together, then appear companions
    // first: a reader takes a message by its header.
    auto message = std::make_unique<os::FileGroup>(g_.machine().files());
    if (pWriteItemFile) {
      pWriteItemFile(path);
      companions_written = true;
    }
    WriteMsgFile(path, text);
    if (wait) {
      message->Close();
      waiting_.push_back({std::move(message), path, poComp.Name(), waited_++});
      return path;
    }
    message->Publish();
    refusing_told_.erase(poComp.Name());
    return path;
  } catch (const Error& e) {
    // Companions whose header failed are taken away: nothing would ever
    // read them, and a later message of that number brings its own.
    if (companions_written) {
      for (const std::string& companion :
           {ItemGeneral::ItemFilePath(path), path.substr(0, path.size() - 4) + ".rtf"}) {
        try {
          if (g_.machine().files().FileExists(companion)) g_.machine().files().Kill(companion);
        } catch (const Error&) {
        }
      }
    }
    if (clsErrHandler::IsReadError(e.Number()) && IsLanMode(g_) && !g_.gbLocalModeLAN) {
      std::string folder;
      try {
        folder = poComp.SavePath();
      } catch (const Error&) {
      }
      SwitchToLocalMode(e, "in folder " + folder);
      // The partner's SavePath now names its local folder.
      if (g_.gbLocalModeLAN)
        return CreateMsg(psMsgType, psMsgData, poComp, pWriteItemFile, pbMayWait);
    }
    // This partner goes without: one line names it, its file and the error;
    // the caller goes on with the next partner and sends again later.
    std::string file = path;
    if (file.empty()) {
      try {
        file = poComp.SavePath();
      } catch (const Error&) {
      }
    } else if (pWriteItemFile && !companions_written) {
      file = "companion of " + path;
    }
    SkipPartner(e, poComp.Name(), file);
    return "";
  }
}

void clsProtocolProc::SwitchToLocalMode(const Error& e, const std::string& psWhere) {
  Log("clsProtocolProc.CreateMsg: error# (not shown): " + std::to_string(e.Number()) +
      " while trying to create file " + psWhere +
      ". Server was not available; Switching to LOCALMODE LAN.");
  // What waits goes out before the partners' folders move.
  if (!waiting_.empty()) PublishBatch();
  try {
    ApplyLocalMode();
  } catch (const Error& switch_error) {
    Log("clsProtocolProc.CreateMsg: local mode could not be set: error# " +
        std::to_string(switch_error.Number()) + " " + switch_error.Description());
  }
}

void clsProtocolProc::SkipPartner(const Error& e, const std::string& psName,
                                  const std::string& psFile) {
  ++partners_skipped_;
  const std::string what =
      "partner " + psName + " skipped: file " + psFile + " not written: " + e.Description();
  if (!g_.errHandler) {
    Log("error# " + std::to_string(e.Number()) + " in proc: clsProtocolProc.CreateMsg. " + what);
    return;
  }
  // While the folder keeps refusing, the person is told once; each
  // further file is logged.
  if (!refusing_told_.insert(psName).second) {
    Log("clsProtocolProc.CreateMsg: partner " + psName + " skipped: file " + psFile +
        " not written: its folder still refuses writes (error " + std::to_string(e.Number()) +
        ")");
    return;
  }
  try {
    Raise(e.Number(), "clsProtocolProc.CreateMsg", what);
  } catch (const Error&) {
    ReportError("clsProtocolProc.CreateMsg");
  }
}

clsProtocolProc::SendBatch::SendBatch(std::shared_ptr<clsProtocolProc> poProt)
    : prot_(std::move(poProt)) {
  if (prot_) ++prot_->batch_open_;
}

clsProtocolProc::SendBatch::~SendBatch() { Close(); }

void clsProtocolProc::SendBatch::Close() {
  const std::shared_ptr<clsProtocolProc> prot = std::exchange(prot_, nullptr);
  if (!prot) return;
  // An inner batch too (an inspection run from within another's) publishes
  // at its end: what its caller does next may depend on its files.
  --prot->batch_open_;
  prot->PublishBatch();
  if (prot->batch_open_ == 0) prot->failed_waits_.clear();
}

void clsProtocolProc::AfterFilesInPlace(uint64_t psSince,
                                        std::function<void(bool pbAllWritten)> pThen) {
  if (batch_open_ == 0) {
    pThen(true);
    return;
  }
  thens_.push_back({psSince, waited_, std::move(pThen)});
}

bool clsProtocolProc::WaitsIn(const std::string& psDir) const {
  const std::string folder = os::text::Upper(psDir) + "\\";
  return std::any_of(waiting_.begin(), waiting_.end(), [&](const Waiting& w) {
    return os::text::Upper(w.path).starts_with(folder);
  });
}

void clsProtocolProc::PublishBatch() {
  std::vector<Waiting> batch;
  batch.swap(waiting_);
  if (!batch.empty()) {
    std::vector<os::FileGroup*> groups;
    for (const Waiting& w : batch) groups.push_back(w.files.get());
    const std::vector<std::exception_ptr> outcome = os::FileGroup::PublishTogether(groups);
    for (size_t i = 0; i < batch.size(); ++i) {
      if (!outcome[i]) {
        refusing_told_.erase(batch[i].partner);
        continue;
      }
      failed_waits_.insert(batch[i].seq);
      try {
        std::rethrow_exception(outcome[i]);
      } catch (const Error& e) {
        if (clsErrHandler::IsReadError(e.Number()) && IsLanMode(g_) && !g_.gbLocalModeLAN) {
          SwitchToLocalMode(e, batch[i].path);
        }
        SkipPartner(e, batch[i].partner, batch[i].path);
      } catch (const std::exception& e) {
        SkipPartner(Error(51, "clsProtocolProc.CreateMsg", e.what()), batch[i].partner,
                    batch[i].path);
      }
    }
  }
  std::vector<Then> thens;
  thens.swap(thens_);
  for (Then& then : thens) {
    const auto failed = failed_waits_.lower_bound(then.since);
    try {
      then.run(failed == failed_waits_.end() || *failed >= then.until);
    } catch (const Error& e) {
      Log("clsProtocolProc.CreateMsg: error# (NS) " + std::to_string(e.Number()) + " " +
          e.Description() + " while saving after the messages were written");
    }
  }
}

void clsProtocolProc::CreateMsgForAllSynced(const std::string& psMsgType,
                                            const std::string& psMsgData,
                                            const ol::mapi::Folder* poFld) {
  std::shared_ptr<clsFolderMonitor> monitor;
  try {
    if (poFld) monitor = Need(g_.gofldmon);
  } catch (const Error&) {
    ReportError("clsProtocolProc.CreateMsgForAllSynced");
    return;
  }
  // Each partner its own file: one that cannot be written is skipped (and
  // logged by CreateMsg), the rest still get theirs.
  const std::vector<std::shared_ptr<clsComputer>> computers = g_.gaComputers;
  std::string list;
  for (const auto& comp : computers) {
    if (!comp) break;
    if (monitor && !monitor->IsSyncedWithComp(*poFld, *comp)) continue;
    const std::string written = psMsgType == "SYNCMP" ? CreateMsgOrOwe(psMsgType, psMsgData, *comp)
                                                      : CreateMsg(psMsgType, psMsgData, *comp);
    if (!written.empty()) list += comp->Name() + "; ";
  }
  LogMsg(psMsgType, psMsgData, list);
}

std::string clsProtocolProc::CreateMsgOrOwe(const std::string& psMsgType,
                                            const std::string& psMsgData, clsComputer& poComp) {
  // Never waits: a refused one is owed at once.
  const std::string written = CreateMsg(psMsgType, psMsgData, poComp);
  if (!written.empty()) return written;
  try {
    std::vector<std::string> owed = poComp.OwedMessages();
    const std::string line = psMsgType + "#$" + psMsgData;
    if (std::find(owed.begin(), owed.end(), line) == owed.end()) {
      owed.push_back(line);
      poComp.OwedMessages(owed);
      Log("clsProtocolProc.CreateMsgOrOwe: " + psMsgType + " owed to " + poComp.Name() +
          "; written again at a later turn");
    }
    owed_any_ = true;
    owed_tried_[poComp.ID()] = g_.machine().clock().Now();
  } catch (const Error& e) {
    Log("clsProtocolProc.CreateMsgOrOwe: error# " + std::to_string(e.Number()) + " " +
        e.Description() + "; " + psMsgType + " for " + poComp.Name() + " not kept");
  }
  return written;
}

void clsProtocolProc::SendOwedMsgs() {
  if (owed_read_ && !owed_any_) return;
  owed_read_ = true;
  owed_any_ = false;
  const Date now = g_.machine().clock().Now();
  const std::vector<std::shared_ptr<clsComputer>> computers = g_.gaComputers;
  for (const auto& comp : computers) {
    if (!comp) continue;
    std::vector<std::string> owed;
    try {
      owed = comp->OwedMessages();
    } catch (const Error&) {
      continue;
    }
    if (owed.empty()) continue;
    owed_any_ = true;
    const auto tried = owed_tried_.find(comp->ID());
    if (tried != owed_tried_.end() && now < tried->second.AddSeconds(60)) continue;
    owed_tried_[comp->ID()] = now;
    // In their order: what follows a refused one waits behind it.
    size_t sent = 0;
    for (; sent < owed.size(); ++sent) {
      const std::string& line = owed[sent];
      const size_t cut = line.find("#$");
      const std::string type = line.substr(0, cut);
      const std::string data = cut == std::string::npos ? std::string() : line.substr(cut + 2);
      if (CreateMsg(type, data, *comp).empty()) break;
      Log("clsProtocolProc.SendOwedMsgs: " + type + " written again for " + comp->Name() + ": " +
          data);
    }
    if (sent == 0) continue;
    owed.erase(owed.begin(), owed.begin() + static_cast<std::ptrdiff_t>(sent));
    try {
      comp->OwedMessages(owed);
    } catch (const Error& e) {
      Log("clsProtocolProc.SendOwedMsgs: error# " + std::to_string(e.Number()) + " " +
          e.Description());
    }
  }
}

void clsProtocolProc::LogMsg(const std::string& psType, const std::string& psData,
                             const std::string& psList) {
  if (!Is(psType,
          {"FLDREN", "SYNBEG", "SYNEND", "SYNFLB", "SYNFNO", "CNTDEL", "SYNCMP", "FLDMOV", "FLDNEW",
           "FLDDEL", "CMPBEG", "CMPEND", "CMPFLE", "CMPFLB", "CNTSSH", "APPDEL", "APPSSH", "FTPSSY",
           "FTPESY", "ITMDEL", "MAIRAL", "MSTCAT", "REFCOM", "SMREND", "FLDURO", "ASKCMP"}))
    return;
  Log("clsProtProc.LogMsg: msg: " + psType + " " + psData + " for computers: " + psList);
}

void clsProtocolProc::CreateAllFilesCreatedMsg(clsComputer& poComp, const std::string& psFldID,
                                               bool pbCompare) {
  try {
    const std::string folder = pbCompare ? poComp.ComparePath() : poComp.SavePath();
    WriteMsgFile(os::JoinName(folder, "z_" + psFldID + ".txt"), "all sync msgs ready");
  } catch (const Error& e) {
    // A partner folder refused as a link: the file system logged it and the
    // person was told when that partner's messages were skipped.
    if (e.Number() == os::kLinkOnPath) {
      Log("clsProtocolProc.CreateAllFilesCreatedMsg: no end marker for " + poComp.Name() + ": " +
          e.Description());
      return;
    }
    ReportError("clsProtocolProc.CreateAllFilesCreatedMsg");
  }
}

// ---------------------------------------------------------------------------
// Counting

bool clsProtocolProc::IsValidNumericFile(const std::string& psFile) {
  if (psFile == "CmpIDs.txt" || psFile.starts_with("z_") || psFile.size() < 6) return false;
  return std::all_of(psFile.begin(), psFile.begin() + 6,
                     [](char c) { return c >= '0' && c <= '9'; });
}

void clsProtocolProc::CarryCompareSeqNr(const std::string& psDir, int32_t plNext) {
  if (plNext > 0)
    compare_next_[psDir] = plNext;
  else
    compare_next_.erase(psDir);
}

int32_t clsProtocolProc::GetNextTxtSeqNr(const std::string& psDir) {
  return GetHighestSeqNr(psDir, true) + 1;
}

int32_t clsProtocolProc::GetHighestSeqNr(const std::string& psDir, bool pbTxtOnly) {
  // A listing counts the messages that wait as well.
  if (WaitsIn(psDir)) PublishBatch();
  const std::string pattern = psDir + (pbTxtOnly ? "\\??????.txt" : "\\??????.???");
  std::vector<std::string> names;
  try {
    names = g_.machine().files().List(pattern);
  } catch (const Error& e) {
    Log("clsProtocolProc.GetHighestSeqNr: error (NS) " + std::to_string(e.Number()) +
        " in DIR: " + psDir + " file = ");
    throw Error(e.Number(), "clsProtocolProc.GetHighestSeqNr", e.Description());
  }
  int32_t highest = 0;
  for (const std::string& name : names)
    if (IsValidNumericFile(name)) highest = std::max(highest, std::stoi(name.substr(0, 6)));
  return highest;
}

int32_t clsProtocolProc::GetLowestTxtSeqNr(const std::string& psDir) {
  if (WaitsIn(psDir)) PublishBatch();
  try {
    const std::vector<std::string> names = g_.machine().files().List(psDir + "\\??????.txt");
    if (names.empty()) return 0;
    int32_t lowest = kHighestMsgNr;
    for (const std::string& name : names)
      if (IsValidNumericFile(name)) lowest = std::min(lowest, std::stoi(name.substr(0, 6)));
    return lowest;
  } catch (const Error&) {
    Log("clsProtocolProc.GetLowestTxtSeqNr: error in DIR: " + psDir);
    ReportError("clsProtocolProc.GetLowestTxtSeqNr");
    return 0;
  }
}

void clsProtocolProc::KillFiles(const std::string& psPath, bool pbLog) {
  os::FileSystem& files = g_.machine().files();
  try {
    if (!files.KillIfExists(psPath)) {
      Log("clsProtProc.KillFiles: file to kill does not exist: " + psPath);
      return;
    }
    const std::string base = psPath.substr(0, psPath.size() - std::min<size_t>(3, psPath.size()));
    for (const char* extension : {"rtf", "msg"}) files.KillIfExists(base + extension);
  } catch (const Error& e) {
    if (pbLog)
      Log("clsProtProc.KillFiles: error# " + std::to_string(e.Number()) + " " + e.Description() +
          " while deleting " + psPath);
    throw;
  }
}

bool clsProtocolProc::IsStoreWideFailure(int32_t plErr) {
  return plErr == ol::hr::kNotEnoughDisk || plErr == ol::hr::kCannotSave;
}

bool clsProtocolProc::FirstFailure(const std::string& psFile, int32_t plErr) {
  return failures_.insert({psFile, plErr}).second;
}

void clsProtocolProc::ForgetFailures(const std::string& psFile) {
  for (auto it = failures_.lower_bound({psFile, INT32_MIN});
       it != failures_.end() && it->first == psFile;)
    it = failures_.erase(it);
  applied_not_deleted_.erase(psFile);
}

void clsProtocolProc::RemoveApplied(const std::string& psFile) {
  size_t failed = 0;
  RemoveAppliedFiles({psFile}, &failed);
}

void clsProtocolProc::RemoveAppliedFiles(const std::vector<std::string>& files, size_t* failed) {
  *failed = 0;
  // What they changed reaches the disk before their files go. A commit
  // that fails undoes them: they stay, to be applied again.
  try {
    g_.machine().files().Barrier();
  } catch (const Error& e) {
    Raise(kKeptUnapplied, "clsProtocolProc.ProcessMessage",
          "what the message changed could not be saved: error# " + std::to_string(e.Number()) +
              " " + e.Description() + "; it is read again");
  }
  for (size_t i = 0; i < files.size(); ++i) {
    try {
      KillFiles(files[i], false);
    } catch (const Error& e) {
      // Those behind it stay too, so that none is applied again before it.
      *failed = i;
      for (size_t j = i; j < files.size(); ++j) applied_not_deleted_.insert(files[j]);
      Raise(kKeptUnapplied, "clsProtocolProc.ProcessMessage",
            "the applied message could not be deleted: error# " + std::to_string(e.Number()) +
                " " + e.Description() + "; it is not applied again");
    }
    ForgetFailures(files[i]);
  }
}

bool clsProtocolProc::RemoveHeld() {
  if (held_removals_.empty()) return true;
  std::vector<std::string> held;
  held.swap(held_removals_);
  size_t failed = 0;
  try {
    RemoveAppliedFiles(held, &failed);
    return true;
  } catch (const Error& e) {
    if (FirstFailure(held[failed], e.Number()))
      Log("clsProtocolProc.ProcessMessage: " + e.Description() +
          "; files not deleted, the partner's later messages wait behind it: " + held[failed]);
    return false;
  }
}

// ---------------------------------------------------------------------------
// Local mode

void clsProtocolProc::ApplyLocalMode() {
  const std::shared_ptr<clsManager> manager = g_.goManager;
  if (!manager) Raise(kObjectNotSet, "clsProtocolProc.ApplyLocalMode");
  manager->SetLocalModeChangesLAN(true);
}

// ---------------------------------------------------------------------------
// Dispatch

void clsProtocolProc::ProcessMessage(const std::string& psFile, clsComputer& poComp) {
  os::FileNumbers& numbers = g_.fileNumbers();
  bool pbDelFiles = true;
  try {
    // Applied already: only its files are left to delete.
    if (applied_not_deleted_.count(psFile)) {
      if (!RemoveHeld())
        Raise(kKeptUnapplied, "clsProtocolProc.ProcessMessage",
              "a message before it is not deleted yet");
      return RemoveApplied(psFile);
    }
    // The first line. A file that cannot be read stays for the next pass;
    // only an empty one goes.
    std::string line;
    int32_t number = 0;
    try {
      number = numbers.FreeFile();
      numbers.Open(number, psFile, os::TextFile::Mode::Input);
      line = numbers.LineInput(number);
    } catch (const Error& e) {
      if (number != 0) numbers.Close(number);
      if (e.Number() == err::kInputPastEnd) {
        Log("clsProtocolProc.ProcessMessage: ERR 62: FILE " + psFile + " IS EMPTY!");
        try {
          KillFiles(psFile);
        } catch (const Error&) {
        }
        return;
      }
      if (e.Number() != 52 && e.Number() != 53 && e.Number() != 76) {
        Log("clsProtocolProc.ProcessMessage: error# " + std::to_string(e.Number()) + " " +
            e.Description() + " while reading file " + psFile + "; files not deleted");
        return;
      }
      throw;
    }
    // The data start after the type and "#$"; CNTUPD's handler reads the file.
    numbers.Close(number);
    if (!IsValidHeader(line)) {
      Log("clsProtocolProc.ProcessMessage: invalid message header in file " + psFile);
      KillFiles(psFile);
      return;
    }
    const std::string type = line.substr(0, 6);
    const std::string data = type == "CNTUPD" ? std::string() : line.substr(8);
    const bool held = holding_removals_ && IsItemData(type);
    if (!held && !RemoveHeld())
      Raise(kKeptUnapplied, "clsProtocolProc.ProcessMessage",
            "a message before it is not deleted yet");
    if (RefusedAtGate(type, line.substr(8), psFile, poComp)) return;

    Dispatch(type, data, psFile, poComp, pbDelFiles);
    CountMessage(type);

    // Whatever the handler left open is closed before the files go.
    numbers.CloseAll();
    if (pbDelFiles && held)
      held_removals_.push_back(psFile);
    else if (pbDelFiles)
      RemoveApplied(psFile);
    else
      ForgetFailures(psFile);
  } catch (const Error& e) {
    numbers.CloseAll();
    HandleOutcome(e.Number(), e.Description(), psFile);
  } catch (...) {
    numbers.CloseAll();
    ReportError("clsProtocolProc.ProcessMessage");
    KillFiles(psFile);
  }
}

void clsProtocolProc::Dispatch(const std::string& type, const std::string& data,
                               const std::string& psFile, clsComputer& poComp, bool& pbDelFiles) {
  SrvGlobals& g = g_;
  auto fldmon = [&] { return Need(g.gofldmon); };
  auto compare = [&] { return Need(g.goCompareRun); };
  const bool apps = g.gbMonCal || g.gbMonTasks;

  // A new run, a new folder or the end of one closes the partner's open
  // folder data.
  if (type == "SYNBEG") {
    poComp.SyncDataFolderID("");
    fldmon()->pmsgSyncBegin(poComp);
  } else if (type == "SYNEND") {
    poComp.SyncDataFolderID("");
    fldmon()->pmsgSyncEnd();
  } else if (type == "SYNFLB") {
    poComp.SyncDataFolderID("");
    if (!g.gbSyncImportCanceled) CanSyncFldStart(data, poComp, psFile);
  } else if (type == "SYNFLE") {
    if (!g.gbSyncImportCanceled && !g.gbSkipFldSyncData) fldmon()->pmsgSyncFldEnd(data, poComp);
    poComp.SyncDataFolderID("");
    DropFldDataMarker(data, psFile);
  } else if (type == "SYNFNO") {
    fldmon()->pmsgSyncFldNoMore(data, poComp);
  } else if (type == "SYNCMP") {
    fldmon()->pmsgSyncFldWithComps(data, poComp);
  } else if (type == "SMREND") {
    fldmon()->pmsgSynMergeEnd(data, poComp);
  } else if (type == "ASKCMP") {
    fldmon()->pmsgASKCMP(data, poComp);
  } else if (type == "CMPBEG") {
    compare()->pmsgCompareBegin(poComp);
  } else if (type == "CMPEND") {
    compare()->pmsgCompareEnd(data, poComp);
  } else if (type == "CMPFLB") {
    compare()->pmsgCompareFldBegin(data, poComp);
  } else if (type == "CMPFLE") {
    compare()->pmsgCompareFldEnd(data, poComp);
  } else if (type == "ITMMOV") {
    fldmon()->pmsgMoveItem(data, poComp, pbDelFiles);
  } else if (type == "ITMDEL") {
    fldmon()->pmsgDeleteItem(data, poComp, pbDelFiles);
  } else if (type == "FLDMOV") {
    fldmon()->pmsgMoveFolder(type, data, poComp);
  } else if (type == "FLDNEW") {
    fldmon()->pmsgCreateNewFolder(data, poComp);
  } else if (type == "FLDDEL") {
    fldmon()->pmsgDeleteFolder(data, poComp);
  } else if (type == "FLDREN") {
    fldmon()->pmsgRenameFolder(data, poComp);
  } else if (type == "DELBLK") {
    fldmon()->pmsgDeleteBulk(data, poComp);
  } else if (type == "FLDURO") {
    fldmon()->pmsgUnsetRO(data, poComp);
  } else if (Is(type, {"CNTUPD", "CNTNEW", "SYNWCN", "CMPCNT", "CPNWCN"})) {
    if (g.gbMonCnts)
      Need(g.goCntProc)->pmsgImportContact(type, psFile, poComp);
  } else if (type == "CNTSSH") {
    if (g.gbMonCnts) Need(g.goCntProc)->pmsgStopContactSharing(data, poComp);
  } else if (type == "SYNCNT") {
    if (!g.gbSkipFldSyncData && g.gbMonCnts)
      Need(g.goCntProc)->pmsgImportContact(type, psFile, poComp);
  } else if (type == "CNTASK") {
    if (g.gbMonCnts) Need(g.goCntProc)->pmsgCNTASK(poComp, data);
  } else if (type == "CNTDEL") {
    if (g.giCntDelToSkip > 0)
      --g.giCntDelToSkip;
    else if (g.gbMonCnts)
      fldmon()->pmsgDeleteItem(data, poComp, pbDelFiles);
  } else if (Is(type, {"DLINEW", "DLIUPD"})) {
    if (g.gbMonCnts) Need(g.goDLProc)->pmsgImportDL(data, psFile, poComp);
  } else if (Is(type, {"SYNWDL", "SYNDLI"})) {
    if (!g.gbSkipFldSyncData && g.gbMonCnts)
      Need(g.goDLProc)->pmsgImportDL(data, psFile, poComp);
  } else if (type == "DLIASK") {
    if (g.gbMonCnts) Need(g.goDLProc)->pmsgDLIASK(poComp, data);
  } else if (type == "APPSSH") {
    if (apps) Need(g.goAppProc)->pmsgStopSharing(data, poComp);
  } else if (type == "APPDEL") {
    if (apps) fldmon()->pmsgDeleteItem(data, poComp, pbDelFiles);
  } else if (Is(type, {"APPNEW", "APPUPD", "SYNWAP", "CPNWAP", "CMPAPN", "CPUPAP"})) {
    if (apps)
      Need(g.goAppProc)->pmsgImportMsgFile(type, data, psFile, poComp, false);
  } else if (type == "APPASK") {
    if (apps) Need(g.goAppProc)->pmsgAPPASK(poComp, data);
  } else if (type == "SYNAPP") {
    if (!g.gbSkipFldSyncData && apps)
      Need(g.goAppProc)->pmsgImportMsgFile(type, data, psFile, poComp, false);
  } else if (type == "CMPAPP") {
    if (g.compareDeletedFolder != 1 && apps)
      Need(g.goAppProc)->pmsgCompareApp(psFile, data, poComp);
  } else if (Is(type, {"NTENEW", "NTEUPD", "SYNWNT"})) {
    if (g.gbMonNotes) Need(g.goNoteProc)->pmsgImportNote(type, psFile, poComp);
  } else if (type == "SYNNTE") {
    if (!g.gbSkipFldSyncData && g.gbMonNotes)
      Need(g.goNoteProc)->pmsgImportNote(type, psFile, poComp);
  } else if (Is(type, {"CMPNTE", "CMPNTN"})) {
    if (g.compareDeletedFolder != 1 && g.gbMonNotes)
      Need(g.goNoteProc)->pmsgCompareNote(psFile, poComp);
  } else if (type == "CPNWNT") {
    if (g.gbMonNotes) Need(g.goNoteProc)->pmsgImportNote(type, psFile, poComp);
  } else if (Is(type, {"JOUNEW", "JOUUPD", "SYNWJO"})) {
    if (g.gbMonJournal)
      Need(g.goJournalProc)->pmsgImportJournal(type, data, psFile, poComp);
  } else if (type == "SYNJOU") {
    if (!g.gbSkipFldSyncData && g.gbMonJournal)
      Need(g.goJournalProc)->pmsgImportJournal(type, data, psFile, poComp);
  } else if (Is(type, {"MAINEW", "MAIUPD", "MAIREQ", "MAIDCP", "SYNWMA", "CPNWMA"})) {
    if (g.gbMonMail)
      Need(g.goMailProc)->pmsgImportMsgFile(type, data, psFile, poComp);
  } else if (type == "MAIASK") {
    if (g.gbMonMail) Need(g.goMailProc)->pmsgAskMail(data, poComp);
  } else if (type == "SYNMAI") {
    if (!g.gbSkipFldSyncData && g.gbMonMail)
      Need(g.goMailProc)->pmsgImportMsgFile(type, data, psFile, poComp);
  } else if (type == "CMPMAI") {
    if (g.gbMonMail) Need(g.goMailProc)->pmsgCompareMsgs(data, psFile, poComp);
  } else if (type == "MAIRAL") {
    if (g.gbMonMail) Need(g.goMailProc)->pmsgSetAllItemsRead(data, poComp);
  } else if (type == "FTPSSY") {
    Need(g.goManager)->pmsgFTPStartSyncing(poComp, data);
  } else if (type == "FTPESY") {
    Need(g.goManager)->pmsgFTPEndSyncing(poComp, data);
  } else if (type == "MSTCAT") {
    if (g.outlookYear > 2003) Need(g.goManager)->pmsgUpdMasterCats(data);
  } else if (type == "REFCOM") {
    Need(g.goComputers)->pmsgRefreshComputers(data);
  }
}

void clsProtocolProc::CountMessage(const std::string& type) {
  // The counters are 16-bit and stop at their largest value.
  if (Is(type, {"CMPCNT", "CMPAPP", "CMPAPN", "CMPNTE", "CMPNTN", "CMPDLI"})) {
    if (g_.giCmpItemCount < kCounterMax) ++g_.giCmpItemCount;
    if (const std::shared_ptr<frmProgressComp> window = g_.gfrmProgressComp) {
      window->ProgBar(g_.giCmpItemCount);
      g_.machine().loop().DoEvents();
    }
  } else if (Is(type, {"SYNCNT", "SYNAPP", "SYNNTE", "SYNMAI", "SYNJOU", "SYNDLI"})) {
    if (g_.giSyncItemCount < kCounterMax) ++g_.giSyncItemCount;
    if (const std::shared_ptr<frmProgressSync> window = g_.gfrmProgressSync) {
      window->ProgBar(g_.giSyncItemCount);
      g_.machine().loop().DoEvents();
    }
  }
}

void clsProtocolProc::HandleOutcome(int32_t number, const std::string& description,
                                    const std::string& psFile) {
  switch (number) {
    case 52:
    case 76:
      if (!IsLanMode(g_) || g_.gbLocalModeLAN) return;
      try {
        ApplyLocalMode();
      } catch (const Error& e) {
        Log("clsProtocolProc.ProcessMessage: local mode could not be set: error# " +
            std::to_string(e.Number()) + " " + e.Description());
      }
      return;
    case 53:
    case 889:
      return;
    case kKeptUnapplied:
      if (FirstFailure(psFile, number))
        Log("clsProtocolProc.ProcessMessage: " + description +
            "; files not deleted, the partner's later messages wait behind it: " + psFile);
      Raise(number, "clsProtocolProc.ProcessMessage", description);
    case 875:
    case 876:
      Raise(number, "clsProtocolProc.ProcessMessage", description);
    case 887:
      DispTopLvlFldExclMsg(description);
      KillFiles(psFile);
      return;
    case 888: {
      bool skip = false;
      if (const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc) {
        if (!run->TopLvlFldErrShown) DispTopLvlFldNotFndMsg(description);
        skip = run->ChoiceTopLvlFldErr == kChoiceSkip;
      } else {
        // No reading run to remember the answer: it holds for this message.
        skip = DispTopLvlFldNotFndMsg(description);
      }
      if (!skip) KillFiles(psFile);
      return;
    }
    case 890:
      // A message that waits is told once, not at every reading.
      if (FirstFailure(psFile, number))
        Log("clsProtocolProc.ProcessMessage: custom err 890: files not deleted: " + psFile +
            (description.empty() ? "" : "; " + description));
      return;
    case 900:
    case 910:
    case 920:
      KillFiles(psFile);
      return;
    default:
      ReportError("clsProtocolProc.ProcessMessage");
      KillFiles(psFile);
  }
}

namespace {

// The first lines of the numbered files after this one in its folder, in
// their order; a file that cannot be read tells nothing and is passed over.
std::vector<std::string> FirstLinesBehind(os::Machine& machine, os::FileNumbers& numbers,
                                          const std::string& psFile) {
  std::vector<std::string> lines;
  const size_t cut = psFile.find_last_of('\\');
  if (cut == std::string::npos) return lines;
  const std::string folder = psFile.substr(0, cut);
  const std::string own = psFile.substr(cut + 1);
  if (!clsProtocolProc::IsValidNumericFile(own)) return lines;
  const int32_t number = std::stoi(own.substr(0, 6));
  std::vector<std::string> names;
  try {
    names = machine.files().List(folder + "\\??????.txt");
  } catch (const Error&) {
    return lines;
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) {
    if (!clsProtocolProc::IsValidNumericFile(name) || std::stoi(name.substr(0, 6)) <= number)
      continue;
    int32_t handle = 0;
    try {
      handle = numbers.FreeFile();
      numbers.Open(handle, folder + "\\" + name, os::TextFile::Mode::Input);
      lines.push_back(numbers.LineInput(handle));
    } catch (const Error&) {
    }
    if (handle != 0) numbers.Close(handle);
  }
  return lines;
}

}  // namespace

void clsProtocolProc::CanSyncFldStart(const std::string& psMsgData, clsComputer& poComp,
                                      const std::string& psFile) {
  // What can be read of the data; a missing field leaves its value empty.
  std::vector<std::string> fields = kxSplit(g_, psMsgData, "#%");
  std::string folder_id;
  if (fields.empty()) {
    Log("clsProtocolProc.CanSyncFldStart: err#9: arrMsg(0) = folderpath");
  } else {
    const std::vector<std::string> info = kxSplit(g_, fields[0], "#*");
    if (info.size() < 2)
      Log("clsProtocolProc.CanSyncFldStart: err#9: arrFldInfo(1)");
    else
      folder_id = info[1];
  }
  // A start time that cannot be read counts as long past.
  Date start(0.0);
  std::string start_text;
  if (fields.size() >= 6) {
    start_text = fields[5];
    std::string parsed = fields[5];
    const Date d = kxCDate(g_, parsed);
    if (d != Date::NoDate()) start = d;
  }

  try {
    // The folder's marker beside the SYNFLB file. A folder ID that is no plain
    // file name is a bad header, not an unreachable folder.
    const size_t cut = psFile.find_last_of('\\');
    const std::string folder = cut == std::string::npos ? std::string() : psFile.substr(0, cut);
    const std::string marker = "z_" + folder_id + ".txt";
    try {
      os::JoinName(folder, marker);
    } catch (const Error&) {
      Raise(err::kSubscript, "clsProtocolProc.CanSyncFldStart", "Invalid Tovimer header");
    }

    // One message holds the whole folder ("ASM"), or all of it is there.
    const bool all_in_one = fields.size() > 3 && fields[3].starts_with("ASM");
    // The files behind it tell first: the folder's own end (its items are all
    // written before it; a resync under the same folder ID shares the
    // marker, which the earlier frame's end deletes), or a new run's begin
    // before it (its sender stopped in the middle; the marker there may be
    // the new run's).
    bool ended = false;
    const bool new_run = !all_in_one && NewSyncRunBehind(psFile);
    if (!all_in_one && !new_run && !folder_id.empty()) {
      for (const std::string& line : FirstLinesBehind(g_.machine(), g_.fileNumbers(), psFile)) {
        if (line.starts_with("SYNBEG#$")) break;
        if (!line.starts_with("SYNFLE#$")) continue;
        const std::string data = line.substr(8);
        if (data.substr(0, data.find("#%")).ends_with("#*" + folder_id)) {
          ended = true;
          break;
        }
      }
    }
    // Only the frame's own end shows that its items are all there: a marker
    // may be an earlier frame's under the same folder ID, so a frame whose
    // end is not yet written waits, as a missing numbered file does.
    if (all_in_one || ended) {
      Log("clsProtocolProc.CanSyncFldStart: " + marker +
          " has been received; importing folder data will start");
      Need(g_.gofldmon)->pmsgSyncFldBegin(psMsgData, poComp);
      // From here the partner's sync items of this folder may land, also
      // after a restart, until its SYNFLE.
      if (!g_.gbSkipFldSyncData) poComp.SyncDataFolderID(folder_id);
      return;
    }
    // A sender stopped in the middle of the folder never closes this frame;
    // its next run begins behind it, and every later message would wait here.
    if (new_run) {
      g_.gbSkipFldSyncData = true;
      Log("clsProtocolProc.CanSyncFldStart: " + marker + " will not be received: computer " +
          poComp.Name() + " has started a new sync run; all sync msgs of this folder are deleted!");
      return;
    }
    // Without the sender's start time there is nothing to wait for.
    if (fields.size() < 6) return;
    // Eight hours after the sender began, the folder's data are given up.
    if (start.AddSeconds(8 * 3600) < g_.machine().clock().Now()) {
      g_.gbSkipFldSyncData = true;
      Log("clsProtocolProc.CanSyncFldStart: " + marker +
          " has not been received within 8 hours from " + start_text +
          "; all sync messages are deleted!");
      return;
    }
    Log("clsProtocolProc.CanSyncFldStart: still waiting for " + marker +
        "; SYNFLD BEGIN started at " + start_text);
    Raise(876, "clsProtocolProc.CanSyncFldStart", "not all data received");
  } catch (const Error& e) {
    if (e.Number() == 876) throw;
    ReportError("clsProtocolProc.CanSyncFldStart");
  }
}

void clsProtocolProc::DropFldDataMarker(const std::string& psMsgData, const std::string& psFile) {
  // The marker belongs to this frame alone, imported, skipped or failed:
  // left behind it would stand for the next frame under the same folder ID.
  const std::string path = psMsgData.substr(0, psMsgData.find("#%"));
  const size_t id_at = path.rfind("#*");
  const size_t cut = psFile.find_last_of('\\');
  if (id_at == std::string::npos || id_at + 2 >= path.size() || cut == std::string::npos) return;
  std::string marker;
  try {
    marker = os::JoinName(psFile.substr(0, cut), "z_" + path.substr(id_at + 2) + ".txt");
    os::FileSystem& files = g_.machine().files();
    if (!files.FileExists(marker)) return;
    files.Kill(marker);
    Log("clsProtocolProc.DropFldDataMarker: " + marker + " deleted");
  } catch (const Error& e) {
    Log("clsProtocolProc.DropFldDataMarker: error# " + std::to_string(e.Number()) + " " +
        e.Description() + " while deleting " + (marker.empty() ? path : marker));
  }
}

bool clsProtocolProc::NewSyncRunBehind(const std::string& psFile) {
  // Folders follow one another in a run, so the first end behind a folder's
  // begin is its own; a begin before it is a new run's.
  for (const std::string& line : FirstLinesBehind(g_.machine(), g_.fileNumbers(), psFile)) {
    if (line.starts_with("SYNBEG#$")) return true;
    if (line.starts_with("SYNFLE#$")) return false;
  }
  return false;
}

bool clsProtocolProc::DispTopLvlFldNotFndMsg(const std::string& psPath) {
  bool skip = false;
  try {
    if (psPath.find("#$") == std::string::npos) {
      Log("goProtProc.DispTopLvlFldNotFndMsg: folderpath not valid: " + psPath);
      return false;
    }
    const std::string segment = psPath.substr(0, psPath.find("#$"));
    const std::string name = segment.substr(0, segment.empty() ? 0 : segment.size() - 1);
    if (!g_.registry) Raise(91, "clsProtocolProc", "the registry is not open");
    const std::string seen =
        g_.registry->GetStringValue(os::HKEY_CURRENT_USER, g_.settingsKey, "TopLevelFlds", false);
    std::string key = ";";
    key.append(os::text::Upper(name)).append(";");
    const bool used_before = seen.find(key) != std::string::npos;
    std::string message = Text(168, name) + "\r\n\r\n";
    if (used_before) {
      message += Text(170, name);
      Log("goProtProc.DispTopLvlFldNotFndMsg: Top-level folder " + name +
          " is used before on this computer");
    } else {
      message += Text(169, name);
      Log("goProtProc.DispTopLvlFldNotFndMsg: Top-level folder " + name +
          " is NOT used before on this computer");
    }
    // Unanswered, the files wait: only the person deletes them.
    const int32_t answer =
        g_.ShowOptionsMsgBox(message, Text(1055, name), Text(1056, name), "", "", false, kOption1);
    skip = answer == kOption1;
    const std::shared_ptr<clsRemDataProcessor> run = g_.goRemDataProc;
    if (run && skip) run->ChoiceTopLvlFldErr = kChoiceSkip;
    Log("goProtProc.DispTopLvlFldNotFndMsg: Top-level foldername " + name + " not found on " +
        g_.computerName);
    if (run) run->TopLvlFldErrShown = true;
  } catch (const Error&) {
    ReportError("clsProtProc.DispTopLvlFldNotFndMsg");
  }
  return skip;
}

void clsProtocolProc::DispTopLvlFldExclMsg(const std::string& psPath) {
  try {
    if (psPath.find("#$") == std::string::npos) {
      Log("goProtProc.DispTopLvlFldExclMsg: folderpath not valid: " + psPath);
      return;
    }
    const std::string segment = psPath.substr(0, psPath.find("#$"));
    const std::string name = segment.substr(0, segment.empty() ? 0 : segment.size() - 1);
    g_.ShowMsgBox(Text(1149, name, name), "DisplTlfExcluded", true);
  } catch (const Error&) {
    ReportError("clsProtProc.DispTopLvlFldExclMsg");
  }
}

}  // namespace tov
