#include "engine/ftp/clsFtpTransfer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/control/kxTimers.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/ftp/clsFTPutils.h"
#include "engine/protocol/clsProtocolProc.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Control.h"
#include "platform/forms/Ui.h"
#include "platform/ftp/Ftpx.h"
#include "platform/os/FileFaults.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"
#include "platform/os/PartFile.h"
#include "platform/zip/Zip.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
constexpr int32_t kMaxSeqNr = 999999;
constexpr const char* kClaimMark = ".claim-";
// The hidden folder of one archive's files while it is made or unpacked.
constexpr const char* kZipStagingPrefix = ".files.";
// The setting "WinzipPsw"'s default, shared by every installation so that
// computers where nobody chose a password read each other's archives.
constexpr const char* kDefaultZipPsw = "Plumtex";
// The window naming what a run set aside.
constexpr int16_t kSetAsideText = 1258;

bool IsDigits(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

bool IsLetters(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalpha(c); });
}

bool IsAlnum(std::string_view text) {
  return !text.empty() &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isalnum(c); });
}

// Six digits, ".", three letters.
bool IsMessageName(std::string_view name) {
  return name.size() == 10 && IsDigits(name.substr(0, 6)) && name[6] == '.' &&
         IsLetters(name.substr(7));
}

int32_t SeqNrOf(const std::string& name) { return std::stoi(name.substr(0, 6)); }

std::string SixDigits(int32_t number) {
  std::string text = std::to_string(number);
  return std::string(text.size() < 6 ? 6 - text.size() : 0, '0') + text;
}

bool EndsWithI(const std::string& text, std::string_view tail) {
  return text.size() >= tail.size() &&
         os::text::Lower(text.substr(text.size() - tail.size())) == os::text::Lower(tail);
}

}  // namespace

// ---------------------------------------------------------------------------
// Names

std::string clsFtpTransfer::ClaimedName(const std::string& psFile, const std::string& psCompID) {
  return psFile + kClaimMark + psCompID + ".xxx";
}

std::string clsFtpTransfer::UnclaimedName(const std::string& psClaimed,
                                          const std::string& psCompID) {
  const std::string tail = std::string(kClaimMark) + psCompID + ".xxx";
  if (psCompID.empty() || psClaimed.size() <= tail.size() || !psClaimed.ends_with(tail)) return "";
  return psClaimed.substr(0, psClaimed.size() - tail.size());
}

bool clsFtpTransfer::IsTransferName(const std::string& psName, bool pbComparePass, bool pbZip) {
  try {
    os::JoinName("C:", psName);
  } catch (const Error&) {
    return false;
  }
  // Zip files travel only in zip mode; "xxx" marks a file still in transfer.
  if (IsMessageName(psName))
    return (pbZip || !EndsWithI(psName, ".zip")) && !EndsWithI(psName, ".xxx");
  if (pbComparePass && psName == "CmpIDs.txt") return true;
  if (psName.size() > 6 && psName.starts_with("z_") && EndsWithI(psName, ".txt"))
    return IsAlnum(std::string_view(psName).substr(2, psName.size() - 6));
  return false;
}

std::string clsFtpTransfer::UploadTempName(const std::string& psRemote, bool pbZip) {
  // Only the extension changes: a folder named "zip" stays as it is.
  if (pbZip && IsMessageName(psRemote) && EndsWithI(psRemote, ".zip"))
    return psRemote.substr(0, 7) + "xxx";
  return psRemote + ".xxx";
}

// ---------------------------------------------------------------------------
// Creation

std::shared_ptr<clsFtpTransfer> clsFtpTransfer::Create(SrvGlobals& g) {
  std::shared_ptr<clsFtpTransfer> made(new clsFtpTransfer(g));
  made->Init();
  return made;
}

clsFtpTransfer::clsFtpTransfer() = default;

clsFtpTransfer::clsFtpTransfer(SrvGlobals& g) : g_(&g) {}

void clsFtpTransfer::Init() {
  WriteFtpLog("clsFtpTransfer.Class_Initialize runs", true);
  moFtpUtils = std::make_unique<clsFTPutils>(*g_);
  moFtpUtils->UseStandardLogger(false);
  MakeComponent();
  marrFiles = {""};
}

void clsFtpTransfer::MakeComponent() {
  moFtp.reset();
  try {
    moFtp = std::make_shared<os::ftp::Ftpx>(g_->machine());
  } catch (const std::exception&) {
    g_->machine().loop().Sleep(100);
    try {
      moFtp = std::make_shared<os::ftp::Ftpx>(g_->machine());
    } catch (const std::exception&) {
    }
  }
  if (!moFtp) return;
  // Events reach the run only while it lives: a component kept by a step
  // in hand may outlive it.
  const std::weak_ptr<clsFtpTransfer> run = weak_from_this();
  moFtp->Done = [run](int16_t m, int32_t e, const std::string& t) {
    if (const auto self = run.lock()) self->moFtp_Done(m, e, t);
  };
  moFtp->DirItem = [run](const std::string& line) {
    if (const auto self = run.lock()) self->moFtp_DirItem(line);
  };
  moFtp->Debug = [run](const std::string& line) {
    if (const auto self = run.lock()) self->moFtp_Debug(line);
  };
  moFtp->Progress = [run](int64_t bytes) {
    if (const auto self = run.lock()) self->moFtp_Progress(bytes);
  };
  moFtp->Disconnected = [run] {
    if (const auto self = run.lock()) self->moFtp_Disconnected();
  };
  try {
    moFtpUtils->InitFTPobj(*moFtp);
  } catch (const Error&) {
  }
  moFtp->Deadline(mlDeadlineTick);
}

clsFtpTransfer::~clsFtpTransfer() {
  if (g_ == nullptr) return;
  try {
    CleanUpVars();
    if (g_->ftpLog) WriteFtpLog("clsFtpTransfer.Class_Terminate fires", true);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Small helpers

void clsFtpTransfer::WriteFtpLog(const std::string& psLine, bool pbMainLog) {
  if (!g_->ftpLog) return;
  g_->ftpLog->WriteToLog(psLine);
  if (pbMainLog && g_->mainLog != nullptr) g_->mainLog->WriteToLog(psLine);
}

std::string clsFtpTransfer::Text(int16_t nr, const std::string& s1, const std::string& s2,
                                 const std::string& s3) {
  return g_->lang != nullptr ? g_->lang->GetStr(nr, s1, s2, s3) : std::string();
}

template <typename Body>
void clsFtpTransfer::Step(const char* psProc, Body&& body) {
  try {
    body();
  } catch (const Error& e) {
    mlErrNr = e.Number();
    msErrText = e.Description();
    HandleErr(psProc);
  } catch (const fs::filesystem_error& e) {
    mlErrNr = 75;  // path/file access error
    msErrText = e.what();
    HandleErr(psProc);
  } catch (const std::exception& e) {
    mlErrNr = err::kOutOfMemory;
    msErrText = e.what();
    HandleErr(psProc);
  }
}

bool clsFtpTransfer::TestVars() {
  if (!mbVarsCleaned) return true;
  WriteFtpLog("clsFtpTransfer.TestVars: mbVarsCleaned = True so quiting");
  if (!mbSetReadyHasRun) SetReady(false);
  return false;
}

bool clsFtpTransfer::WaitWhileBusy() {
  g_->machine().loop().DoEvents();
  g_->machine().loop().Sleep(100);
  return moFtp != nullptr;
}

int16_t clsFtpTransfer::FtpState() { return moFtp ? moFtp->State() : 0; }

std::string clsFtpTransfer::NativeOf(const std::string& psPath) {
  return g_->machine().files().Resolve(psPath).string();
}

std::string clsFtpTransfer::StagingPath(const std::string& psClaimed) {
  return msLocalInFolder + "\\" + kStagingPrefix + psClaimed;
}

bool clsFtpTransfer::LocalExists(const std::string& psName) {
  std::error_code ec;
  return fs::exists(NativeOf(msLocalInFolder + "\\" + psName), ec);
}

// ---------------------------------------------------------------------------
// Events

void clsFtpTransfer::moFtp_Debug(const std::string& DebugMsg) {
  if (!g_->IsDetailLogging()) return;
  std::string line = DebugMsg;
  moFtpUtils->LogDebugMsg(line);
}

void clsFtpTransfer::moFtp_Disconnected() {
  WriteFtpLog("clsFtpTransfer.moFtp_Disconnected: disconnected from FTP server");
}

void clsFtpTransfer::moFtp_Progress(int64_t BytesTransfered) {
  if (mlFileSize != 0 && mfrmProgress)
    mfrmProgress->NextProgBarPosition(
        static_cast<int32_t>(static_cast<double>(BytesTransfered) / mlFileSize * 100));
}

void clsFtpTransfer::moFtp_DirItem(const std::string& line) {
  mbDirItemFired = true;
  if (!moFtpUtils) return;
  std::string name = line;
  if (clsFTPutils::IsDirectory(name)) {
    WriteFtpLog("clsFtpTransfer.moftp_DirItem: DIR item ignored: " + name);
    return;
  }
  // A copy this computer claimed in an earlier run: finished first.
  {
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    const size_t blank = bare.rfind(' ');
    bare = blank == std::string::npos ? bare : bare.substr(blank + 1);
    const std::string original = UnclaimedName(bare, g_->compIDthis);
    if (mbDownloading && !original.empty()) {
      if (!IsTransferName(original, mbComparePass, g_->settings.ZipFTPtransfer)) {
        WriteFtpLog("clsFtpTransfer.moftp_DirItem: item ignored: " + line);
        return;
      }
      const bool journaled = mJournal.count(bare) != 0;
      mClaimedEarlier[bare] = journaled;
      mListedSizes[bare] = os::ftp::ListingSize(line);
      size_t at = 0;
      while (at < marrFiles.size() && mClaimedEarlier.count(marrFiles[at]) != 0 &&
             !marrFiles[at].empty())
        ++at;
      if (marrFiles.size() == 1 && marrFiles[0].empty()) {
        marrFiles[0] = bare;
      } else {
        marrFiles.insert(marrFiles.begin() + static_cast<std::ptrdiff_t>(at), bare);
      }
      WriteFtpLog("clsFtpTransfer.moftp_DirItem: claimed file of an earlier run to finish: " +
                  bare);
      return;
    }
  }
  if (mbUploading) {
    // A temporary upload name is no file a reader takes, but an upload of
    // an earlier attempt may be waiting under it for its rename.
    std::string bare = line;
    while (!bare.empty() && (bare.back() == '\n' || bare.back() == '\r')) bare.pop_back();
    const size_t blank = bare.rfind(' ');
    bare = blank == std::string::npos ? bare : bare.substr(blank + 1);
    if (EndsWithI(bare, "xxx")) {
      mServerPartials.insert(bare);
      WriteFtpLog("clsFtpTransfer.moftp_DirItem: upload still in transfer: " + bare);
      return;
    }
  }
  if (!moFtpUtils->IsFile(name)) {
    WriteFtpLog("clsFtpTransfer.moftp_DirItem: item ignored: " + line);
    return;
  }
  if (mbDownloading) {
    if (!IsTransferName(name, mbComparePass, g_->settings.ZipFTPtransfer)) {
      if (mRefusedLogged.insert(msSrvFolder + "/" + name).second && ToldFirstTime(name))
        WriteFtpLog("clsFtpTransfer.moftp_DirItem: not a message file, left on the server: " + name,
                    true);
      return;
    }
    if (marrFiles.size() == 1 && marrFiles[0].empty()) {
      marrFiles[0] = name;
    } else {
      marrFiles.push_back(name);
    }
    if (EndsWithI(name, ".msg")) mbMsgListed = true;
    mListedSizes[name] = os::ftp::ListingSize(line);
    WriteFtpLog("clsFtpTransfer.moftp_DirItem: item added to list marrFiles(" +
                std::to_string(marrFiles.size() - 1) + "): " + name);
    return;
  }
  if (clsProtocolProc::IsValidNumericFile(name) && IsDigits(name.substr(0, 6)))
    mlHighestSeqNr = std::max(mlHighestSeqNr, SeqNrOf(name));
  WriteFtpLog("clsFtpTransfer.moftp_DirItem: item still on server: " + name);
}

void clsFtpTransfer::moFtp_Done(int16_t LastMethod, int32_t ErrorCode,
                                const std::string& ErrorString) {
  const auto self = shared_from_this();
  // The component lives until its event has been handled.
  const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
  if (!TestVars()) return;
  msErrText =
      ErrorCode != 0 ? "err#: " + std::to_string(ErrorCode) + ": " + ErrorString : std::string();
  const std::string action = clsFTPutils::GetActionName(LastMethod);
  WriteFtpLog("clsFtpTransfer.moftp_Done: Done fires for " +
                  std::string(mbBlocking ? "blocking " : "") + action + "  " + msErrText,
              true);
  if (mbBlocking) return;
  if (LastMethod != os::ftp::kActionDisconnect && EndsOnBound(ErrorCode)) return;
  const auto other = [&] {
    if (ErrorCode == 0) return;
    mlErrNr = ErrorCode;
    msErrText = ErrorString;
    HandleErr("clsFtpTransfer.Done");
  };
  if (action == "FtpActionConnect") {
    ConnectReady(ErrorCode, ErrorString);
  } else if (action == "FtpActionDelete") {
    DelFileReady(ErrorCode, ErrorString);
  } else if (action == "FtpActionGetCurrentDir") {
    WriteFtpLog("clsFtpTransfer.moftp_Done: current Dir = " +
                (moFtp ? moFtp->CurrentDir() : std::string()));
    other();
  } else if (action == "FtpActionGetDirList") {
    GetDirlistReady(ErrorCode, ErrorString);
  } else if (action == "FtpActionGetFile") {
    GetFileReady(ErrorCode, ErrorString);
  } else if (action == "FtpActionRename" && mbDownloading) {
    ClaimReady(ErrorCode, ErrorString);
  } else if (action == "FtpActionPutFile") {
    // In zip mode this is the archive's rename from ".xxx" to ".zip".
    PutFileStored(ErrorCode, ErrorString);
  } else if (action == "FtpActionRename") {
    PutFileReady(ErrorCode, ErrorString);
  } else if (action == "FtpActionReinitialize") {
    ReInitializeReady(ErrorCode, ErrorString);
  } else {
    other();
  }
}

// ---------------------------------------------------------------------------
// Start and connect

void clsFtpTransfer::StartFTPfilesTransfer(int32_t peMode) {
  const auto self = shared_from_this();
  try {
    if (!TestVars()) return;
    g_->gbFtpBusy = true;
    if (g_->goManager) g_->goManager->StopMonitoring(false);
    miStartMark = 2;
    meTransferMode = peMode;
    // The whole run is bounded on the machine's clock.
    miMaxRunMinutes = clsFTPutils::kDefaultMaxRunMinutes;
    if (g_->registry != nullptr) {
      const int32_t stored =
          g_->registry->GetLongValue(kHkcu, g_->settingsKey, "FtpMaxRunMinutes", true);
      if (stored > 0) miMaxRunMinutes = stored;
    }
    mlDeadlineTick = g_->machine().clock().TickMs() + int64_t{miMaxRunMinutes} * 60000;
    if (moFtp) moFtp->Deadline(mlDeadlineTick);
    WriteFtpLog("clsFtpTransfer.StartFTPfilesTransfer: file transfer started, transfermode = " +
                    std::string(peMode == 0   ? "upload"
                                : peMode == 1 ? "download"
                                              : "up-and download"),
                true);
  } catch (const Error&) {
    if (g_->errHandler != nullptr)
      g_->errHandler->HandleError("clsFtpTransfer.StartFTPfilesTransfer");
    return;
  }
  try {
    if (FtpState() != 0) {
      WriteFtpLog("clsFtpTransfer.StartFTPfilesTransfer: still connected; state = " +
                      std::to_string(FtpState()) + " transfering files will start",
                  true);
      TransferFiles();
      return;
    }
    ConnectToSRV();
    if (!mbBlocking || !moFtp) return;
    if (moFtp->LastError() == 0) {
      TransferFiles();
    } else {
      WriteFtpLog(
          "clsFtpTransfer.StartFTPfilesTransfer: NON-Blocking connection to the FTP "
          "server could not possible. Errorcode " +
              std::to_string(moFtp->LastError()),
          true);
    }
  } catch (...) {
  }
}

void clsFtpTransfer::ConnectToSRV() {
  if (!TestVars()) return;
  if (!g_->goComputers || !moFtp) Raise(91, "clsFtpTransfer.ConnectToSRV");
  const clsComputers& comps = *g_->goComputers;
  msHost = comps.FtpSrvName();
  msUser = comps.FTPuserName();
  msPassword = comps.FTPsrvPsw();
  moFtp->HostName(msHost);
  moFtp->UserName(msUser);
  moFtp->Password(msPassword);
  moFtp->TransferType(1);
  moFtp->Blocking(mbBlocking);
  moFtp->ActiveMode(comps.FTPnoPassive());
  if (!g_->timers().IsTimerSet("FTPtestComponent"))
    g_->timers().StartTimer("FTPtestComponent", 60000);
  const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
  try {
    ftp->Connect();
  } catch (const Error&) {
    // Blocking: the outcome is in LastError and the Done already ran.
  }
}

void clsFtpTransfer::ConnectReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  if (EndsOnBound(piErr)) return;
  try {
    if (piErr != 0) {
      WriteFtpLog(
          "clsFtpTransfer.ConnectReady: NO NON-Blocking connection possible to FTP "
          "server. Reason: " +
              msErrText,
          true);
      moFtpUtils->DisplConnectErrors(piErr, psText, msHost);
      CleanUpVars();
    } else {
      WriteFtpLog(
          "clsFtpTransfer.ConnectReady: " + std::string(mbBlocking ? "Blocking" : "NON-blocking") +
              " connection established to FTP server " + (moFtp ? moFtp->HostName() : msHost),
          true);
      if (!mbBlocking && miStartMark == 2) TransferFiles();
    }
    if (g_->goManager) {
      const std::shared_ptr<clsManager> manager = g_->goManager;
      manager->FtpConnectResult(static_cast<int16_t>(piErr));
    }
  } catch (const Error& e) {
    mlErrNr = e.Number();
    msErrText = e.Description();
    HandleErr("clsFtpTransfer.ConnectReady");
  }
}

// ---------------------------------------------------------------------------
// The partner loop

void clsFtpTransfer::TransferFiles() {
  WriteFtpLog("clsFtpTransfer.TransferFiles: started...", true);
  if (!TestVars()) return;
  Step("clsFtpTransfer.TransferFiles", [&] {
    mbDownloading = meTransferMode != 0;
    mbUploading = meTransferMode == 0;
    if (!g_->goComputers) Raise(91, "clsFtpTransfer.TransferFiles");
    std::string path = g_->goComputers->FTPsrvPath();
    msSrvFolder = path;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    const bool ok = moFtpUtils->SetFTPFolder(*ftp, path);
    if (mbVarsCleaned) return;  // a failed change ended the run meanwhile
    if (ok) {
      ShowProgressForm();
      miCompIdx = -1;
      SetNextComputer();
      return;
    }
    if (EndsOnBound(ftp->LastError())) return;
    mbErrOccurred = true;
    msErrText = Text(872, Text(871), g_->goComputers->FTPsrvPath()) +
                " error: " + std::to_string(ftp->LastError()) + " " + ftp->LastErrorText();
    SetReady(false);
  });
}

void clsFtpTransfer::ResetComputerVars() {
  miFileTries = miDirListTries = miReinitTries = miFileIdx = 0;
  marrFiles = {""};
  mbRenumber = false;
  msPrevSeqNr.clear();
  msFailedFile.clear();
  msCurFile.clear();
  msRemoteFile.clear();
  msClaimedFile.clear();
  mlHighestSeqNr = 0;
  mbDirItemFired = mbComparePass = false;
  mClaimedEarlier.clear();
  mJournal.clear();
  mUploads.clear();
  mlPrevSeqNrAs = 0;
  marrOutFiles.clear();
  miOutIdx = 0;
  mServerPartials.clear();
  mListedSizes.clear();
}

void clsFtpTransfer::SetNextComputer() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.SetNextComputer", [&] {
    const auto& partners = g_->gaComputers;
    Computer_.reset();
    while (++miCompIdx < static_cast<int32_t>(partners.size())) {
      const std::shared_ptr<clsComputer>& comp = partners[static_cast<size_t>(miCompIdx)];
      if (comp && (comp->ConnectMode() == 1 || comp->ConnectMode() == 2)) {
        Computer_ = comp;
        break;
      }
    }
    ResetComputerVars();
    if (Computer_) {
      WriteFtpLog("clsFtpTransfer.SetNextComputer: next computer: " + Computer_->Name(), true);
      if (mbDownloading) {
        DownloadFilesForComp(false);
      } else {
        UploadFilesForComp(false);
      }
      return;
    }
    if (mbDownloading) {
      mbDownloading = false;
      if (meTransferMode == 1) {
        SetReady(false);
        return;
      }
      mbUploading = true;
      miCompIdx = -1;
      WriteFtpLog(
          "clsFtpTransfer.SetNextComputer: DOWNLOADING files from FTP server is ready; "
          "Uploading files will start");
      if (g_->goManager) {
        const std::shared_ptr<clsManager> manager = g_->goManager;
        manager->FtpTransferReady(false, 2);
      }
      SetNextComputer();
      return;
    }
    mbUploading = false;
    SetReady(false);
  });
}

// ---------------------------------------------------------------------------
// The end of the run

void clsFtpTransfer::SetReady(bool pbErrShown) {
  const std::shared_ptr<clsFtpTransfer> self =
      weak_from_this().expired() ? nullptr : shared_from_this();
  mbSetReadyHasRun = true;
  try {
    if (!mbVarsCleaned && !marrSetAside.empty()) {
      std::string names, folders;
      for (const std::string& name : marrSetAside) names += (names.empty() ? "" : ", ") + name;
      for (const std::string& folder : msetRejectedFolders)
        folders += (folders.empty() ? "" : ", ") + folder;
      g_->ShowMsgBox(Text(kSetAsideText, names, folders));
      marrSetAside.clear();
    }
  } catch (const Error&) {
  }
  try {
    if (!mbVarsCleaned) {
      if (mbErrOccurred) {
        if (!pbErrShown) {
          WriteFtpLog(
              "clsFtpTransfer.SetReady: problems during file transfer, not all files are "
              "processed! Reason : " +
                  msErrText,
              true);
          if (!g_->settings.DontShowFTPerrors)
            g_->ShowMsgBox(Text(907, Text(mbDownloading ? 909 : 908), msHost) + "\r\n\r\n" +
                           msErrText + "\r\n\r\n" + Text(840) + Text(911));
        }
      } else if (mbUserCanceled) {
        WriteFtpLog("clsFtpTransfer.SetReady: User canceled file transfer", true);
        if (moFtp) {
          const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
          ftp->Abort();
          if (ftp->LastError() == 0 || ftp->LastError() == os::ftp::ftperr::kAborted) {
            while (moFtp && moFtp->State() != 0 && moFtp->State() != 1 && WaitWhileBusy()) {
            }
          }
        }
      } else if (mbIncomplete) {
        WriteFtpLog(
            "clsFtpTransfer.SetReady: files were left on the FTP server; this transfer "
            "does not count as complete",
            true);
      } else {
        WriteFtpLog(
            "clsFtpTransfer.SetReady: Ready Up and Downloading files from/to FTP server; "
            " nr of reconnects necessary: " +
                std::to_string(miReconnects),
            true);
        apiRegistry* reg = g_->registry;
        if (reg == nullptr) Raise(91, "clsFtpTransfer.SetReady");
        const std::string now = os::date::FormatFixed(g_->machine().clock().Now());
        std::string prev = reg->GetStringValue(kHkcu, g_->settingsKey, "FTPfilesTransfered", false);
        if (prev.empty()) prev = now;
        reg->SetStringValue(kHkcu, g_->settingsKey, "FTPfilesTransferedPrev", prev);
        reg->SetStringValue(kHkcu, g_->settingsKey, "FTPfilesTransfered", now);
      }
    }
  } catch (const Error& e) {
    if (g_->errHandler != nullptr) {
      g_->errHandler->ErrorNumber(e.Number());
      g_->errHandler->ErrorDescription(e.Description());
      g_->errHandler->HandleError("clsFtpTransfer.SetReady");
    }
    WriteFtpLog("clsFtpTransfer.SetReady: error# " + std::to_string(e.Number()) + " " +
                e.Description());
  }
  CleanUpVars();
  g_->gbFtpBusy = false;
  if (g_->goManager) {
    const std::shared_ptr<clsManager> manager = g_->goManager;
    try {
      manager->StartMonitoring(false);
    } catch (...) {
    }
    manager->FtpTransferReady(true, meTransferMode);
  }
}

void clsFtpTransfer::HandleErr(const std::string& psProc) {
  if (mlErrNr == os::ftp::ftperr::kNotLoggedIn) {
    WriteFtpLog("clsFtpTransfer.HandleErr: not logged in, trying to reconnect...", true);
    ReConnect();
    return;
  }
  bool shown = false;
  if (mlErrNr == os::ftp::ftperr::kUnavailable) {
    WriteFtpLog(psProc + " error# (NS) 20550: " + msErrText, true);
    WriteFtpLog("clsFtpTransfer.HandleErr: Tovimer cannot navigate to folder " + msSrvFolder, true);
    g_->ShowMsgBox(Text(1154, msSrvFolder) + "\r\n\r\n" + Text(1155) + "\r\n\r\n" + Text(1156));
    shown = true;
  } else {
    WriteFtpLog(psProc + " error# (NS) " + std::to_string(mlErrNr) + ": " + msErrText, true);
  }
  mbErrOccurred = true;
  if (!mbSetReadyHasRun) SetReady(shown);
}

void clsFtpTransfer::CleanUpVars() {
  mbDownloading = mbUploading = false;
  if (mbVarsCleaned) return;
  WriteFtpLog("clsFtpTransfer.CleanUpVars: runs...", true);
  if (!moFtp) {
    WriteFtpLog("clsFtpTransfer.CleanUpVars: moftp is already nothing; exiting");
  } else {
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    try {
      if (ftp->State() == 1) {
        ftp->Disconnect();
        WriteFtpLog("clsFtpTransfer.CleanUpVars: disconnecting from ftp server...", true);
        while (ftp->State() != 0 && WaitWhileBusy()) {
        }
      }
    } catch (...) {
    }
  }
  if (mfrmProgress) {
    try {
      if (mfrmProgress->IsLoaded()) mfrmProgress->Unload();
    } catch (...) {
    }
    mfrmProgress.reset();
  }
  if (g_->settings.ShowFTPready) {
    try {
      g_->ShowMsgBox(Text(926));
    } catch (...) {
    }
  }
  moFtp.reset();
  Computer_.reset();
  mbVarsCleaned = true;
}

// ---------------------------------------------------------------------------
// The progress window

void clsFtpTransfer::ShowProgressForm() {
  try {
    apiRegistry* reg = g_->registry;
    if (reg == nullptr || mfrmProgress) return;
    if (reg->GetLongValue(kHkcu, g_->settingsKey, "ShowFTPprogress", true) == 0) return;
    auto window = std::make_shared<frmProgress>(*g_);
    const std::weak_ptr<clsFtpTransfer> run = weak_from_this();
    window->CancelProgress = [run] {
      if (const auto self = run.lock()) self->CancelProgress();
    };
    window->DoNotShowVar("ShowFTPprogress");
    window->CaptionForm(Text(849));
    window->CaptionCancel(Text(851));
    window->LabelExplain(Text(850, msHost));
    window->LabelBusy1(Text(864));
    try {
      if (window->ui().ModalForm())
        Raise(forms::err::kModalFormShown, "clsFtpTransfer.ShowProgressForm");
      window->ShowNoActivate(reg->GetLongValue(kHkcu, g_->settingsKey, "ShowFTPprgMin", true) == 1);
      mfrmProgress = window;
    } catch (const Error&) {
      if (window->IsLoaded()) window->Unload();
      WriteFtpLog(
          "clsFtpTransfer.ShowProgressForm: modeless form could not be shown, modal form "
          "is already open",
          true);
    }
  } catch (...) {
  }
}

void clsFtpTransfer::CancelProgress() {
  const auto self = shared_from_this();
  WriteFtpLog("clsFtpTransfer.CancelProgress called...", true);
  mbUserCanceled = true;
  SetReady(false);
}

// ---------------------------------------------------------------------------
// The transfer journal

namespace {

// A record's number in hand: six digits and the number they became, or
// "-" and 0 for none.
bool TakeSeq(const std::string& psSeq, const std::string& psAs, std::string& seq, int32_t& seq_as) {
  if (psSeq == "-" && psAs == "0") {
    seq.clear();
    seq_as = 0;
    return true;
  }
  if (psSeq.size() != 6 || !IsDigits(psSeq) || !IsDigits(psAs) || psAs.size() > 6) return false;
  seq = psSeq;
  seq_as = std::stoi(psAs);
  return true;
}

// The journal's whole lines; a last one without its end is what a stop in
// the middle of an append left, and stands for nothing.
std::vector<std::string> WholeLines(const std::string& psText) {
  std::vector<std::string> lines;
  for (size_t at = 0, end; (end = psText.find('\n', at)) != std::string::npos; at = end + 1)
    lines.push_back(psText.substr(at, end - at));
  return lines;
}

}  // namespace

std::map<std::string, std::string> clsFtpTransfer::ParseJournal(const std::string& psText,
                                                                const std::string& psCompID,
                                                                bool pbZip, std::string& seq,
                                                                int32_t& seq_as) {
  std::map<std::string, std::string> entries;
  seq.clear();
  seq_as = 0;
  // Only what this run could have written.
  const auto ours = [&](const std::string& claimed, const std::string& local) {
    return !UnclaimedName(claimed, psCompID).empty() && IsTransferName(local, true, pbZip);
  };
  for (const std::string& line : WholeLines(psText)) {
    const std::vector<std::string> f = SplitAll(line, "\t");
    if (f.size() == 3 && f[0] == "seq" && f[1].size() == 6 && IsDigits(f[1]) && IsDigits(f[2]) &&
        f[2].size() <= 6) {
      seq = f[1];
      seq_as = std::stoi(f[2]);
      continue;
    }
    // The records a pass appends: an entry made or done, with the number
    // in hand after it.
    if (f.size() == 5 && f[0] == "+") {
      std::string s;
      int32_t as = 0;
      if (ours(f[1], f[2]) && TakeSeq(f[3], f[4], s, as)) {
        entries[f[1]] = f[2];
        seq = s;
        seq_as = as;
      }
      continue;
    }
    if (f.size() == 4 && f[0] == "-") {
      if (TakeSeq(f[2], f[3], seq, seq_as)) entries.erase(f[1]);
      continue;
    }
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::string claimed = line.substr(0, tab), local = line.substr(tab + 1);
    if (!ours(claimed, local)) continue;
    entries[claimed] = local;
  }
  return entries;
}

std::map<std::string, std::string> clsFtpTransfer::ReadJournal() {
  const std::string path = NativeOf(msLocalInFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  return ParseJournal(text, g_->compIDthis, g_->settings.ZipFTPtransfer, msPrevSeqNr,
                      mlPrevSeqNrAs);
}

void clsFtpTransfer::WriteJournal(const std::map<std::string, std::string>& entries) {
  std::string text;
  if (!msPrevSeqNr.empty() && mlPrevSeqNrAs > 0)
    text += "seq\t" + msPrevSeqNr + "\t" + std::to_string(mlPrevSeqNrAs) + "\n";
  for (const auto& [claimed, local] : entries) text += claimed + "\t" + local + "\n";
  const std::string path = NativeOf(msLocalInFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  WriteWholeFile(path, text, true);
  mJournalAppends[path] = 0;
}

std::string clsFtpTransfer::SeqFields() const {
  if (msPrevSeqNr.empty() || mlPrevSeqNrAs <= 0) return "-\t0";
  return msPrevSeqNr + "\t" + std::to_string(mlPrevSeqNrAs);
}

void clsFtpTransfer::RecordInJournal(const std::string& psTarget, const std::string& psRecord,
                                     bool pbDurable, const std::function<void()>& whole) {
  const auto appended = mJournalAppends.find(psTarget);
  if (appended == mJournalAppends.end() || appended->second >= kCompactAfter) {
    whole();
    return;
  }
  // A line that failed may have left a part of it: the next write is whole.
  mJournalAppends.erase(appended);
  AppendLine(psTarget, psRecord + "\t" + SeqFields() + "\n", pbDurable);
  ++mJournalAppends[psTarget];
}

void clsFtpTransfer::AppendLine(const std::string& target, const std::string& line,
                                bool pbDurable) {
  bool ok = os::FileFaults::Hit(os::FileOp::kWrite, target) == 0;
  // Never through a link.
  const int fd =
      ok ? ::open(target.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644)
         : -1;
  ok = fd >= 0;
  size_t done = 0;
  while (ok && done < line.size()) {
    const ssize_t n = ::write(fd, line.data() + done, line.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (!pbDurable ||
              (os::FileFaults::Hit(os::FileOp::kSync, target) == 0 && ::fdatasync(fd) == 0));
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (!ok) Raise(75, "clsFtpTransfer.WriteJournal", "The transfer journal cannot be written");
}

void clsFtpTransfer::WriteWholeFile(const std::string& target, const std::string& text,
                                    bool pbDurable) {
  std::error_code ec;
  if (text.empty()) {
    fs::remove(target, ec);
    if (ec) Raise(75, "clsFtpTransfer.WriteJournal", "The transfer journal cannot be removed");
    return;
  }
  // A fresh hidden name beside the journal, made exclusively and never through a link.
  std::filesystem::path part;
  const int fd = os::CreatePartFile(target, &part, 0644);
  const std::string temp = part.string();
  bool ok = fd >= 0;
  size_t done = 0;
  while (ok && done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = ok && (!pbDurable || ::fsync(fd) == 0);
  if (fd >= 0 && ::close(fd) != 0) ok = false;
  if (ok && std::rename(temp.c_str(), target.c_str()) == 0) return;
  ::unlink(temp.c_str());
  Raise(75, "clsFtpTransfer.WriteJournal", "The transfer journal cannot be written");
}

void clsFtpTransfer::ResolveJournalLocally() {
  mJournal = ReadJournal();
  std::error_code ec;
  // A staging file without an entry was not yet whole or not yet recorded:
  // its claimed copy on the server is fetched again.
  const std::string folder = NativeOf(msLocalInFolder);
  std::vector<std::string> stray;
  for (const auto& entry : fs::directory_iterator(folder, ec)) {
    const std::string name = entry.path().filename().string();
    // What a fetch stopped in the middle left of a staging file.
    if (name.starts_with(std::string(".") + kStagingPrefix)) {
      stray.push_back(name);
      continue;
    }
    if (!name.starts_with(kStagingPrefix)) continue;
    if (mJournal.count(name.substr(std::string(kStagingPrefix).size())) == 0) stray.push_back(name);
  }
  for (const std::string& name : stray) fs::remove(fs::path(folder) / name, ec);
  bool changed = false;
  for (auto& [claimed, local] : mJournal) {
    const std::string staging = NativeOf(StagingPath(claimed));
    if (!fs::exists(staging, ec)) continue;
    // Recorded whole: it goes in place, under a free name when its own was
    // taken meanwhile.
    if (LocalExists(local)) {
      const int32_t next = g_->goProtProc->GetHighestSeqNr(msLocalInFolder, false) + 1;
      if (!IsMessageName(local) || next > kMaxSeqNr)
        Raise(58, "clsFtpTransfer.ResolveJournal", "No free name for " + local);
      local = SixDigits(next) + local.substr(6);
      changed = true;
    }
    if (changed) WriteJournal(mJournal);
    fs::rename(staging, NativeOf(msLocalInFolder + "\\" + local));
    WriteFtpLog("clsFtpTransfer.ResolveJournal: file of an earlier run put in place: " + local,
                true);
  }
}

// ---------------------------------------------------------------------------
// The download

bool clsFtpTransfer::EnterSrvFolder(const std::string& psProc) {
  const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
  if (!ftp) Raise(91, psProc);
  std::string folder = msSrvFolder;
  const bool ok = moFtpUtils->SetFTPFolder(*ftp, folder);
  if (mbVarsCleaned) return false;
  if (!ok && EndsOnBound(ftp->LastError())) return false;
  if (!ok) {
    mbErrOccurred = true;
    msErrText = Text(872, Text(871), msSrvFolder) + " error: " + std::to_string(ftp->LastError()) +
                " " + ftp->LastErrorText();
    SetReady(false);
    return false;
  }
  return true;
}

void clsFtpTransfer::DownloadFilesForComp(bool pbCompare) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.DownloadFilesForComp", [&] {
    if (!Computer_ || !g_->goComputers) Raise(91, "clsFtpTransfer.DownloadFilesForComp");
    // Claimed names carry this computer's ID: without one a claim could not
    // be told from another computer's.
    if (!IsAlnum(g_->compIDthis))
      Raise(5, "clsFtpTransfer.DownloadFilesForComp", "This computer has no usable ID");
    mbComparePass = pbCompare;
    msSrvFolder = g_->goComputers->FTPsrvPath() + "/" + Computer_->RemotePathFTPserver();
    msLocalInFolder = Computer_->RemotePathFTPlocal();
    if (pbCompare) {
      msSrvFolder += "/Compare";
      msLocalInFolder += "\\Compare";
      fs::create_directories(NativeOf(msLocalInFolder));
    }
    if (g_->settings.ZipFTPtransfer) {
      msLocalInFolder += "\\Zip";
      fs::create_directories(NativeOf(msLocalInFolder));
    }
    WriteFtpLog("clsFtpTransfer.DownloadFilesForComp: Downloading files from FTP server from " +
                    msSrvFolder + " to " + msLocalInFolder,
                true);
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!EnterSrvFolder("clsFtpTransfer.DownloadFilesForComp")) return;
    ResolveJournalLocally();
    // A number whose first files no longer wait here binds nothing.
    if (mlPrevSeqNrAs > 0 && !g_->machine().files().AnyMatch(msLocalInFolder + "\\" +
                                                             SixDigits(mlPrevSeqNrAs) + ".???")) {
      msPrevSeqNr.clear();
      mlPrevSeqNrAs = 0;
    }

    std::vector<std::string> local_files;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(NativeOf(msLocalInFolder), ec)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file(ec) && !name.starts_with(".")) local_files.push_back(name);
    }
    if (!local_files.empty()) {
      mlHighestSeqNr = g_->goProtProc->GetHighestSeqNr(msLocalInFolder, false);
      if (g_->IsDetailLogging()) {
        std::string all;
        for (const auto& name : local_files) all += " " + name;
        WriteFtpLog("clsFtpTransfer.DownloadFilesForComp: local files still in " + msLocalInFolder +
                        ":  " + all,
                    true);
      }
      if (mlHighestSeqNr > 0) {
        mbRenumber = true;
        WriteFtpLog(
            "clsFtpTransfer.DownloadFilesForComp: downloading files assigns new sequence "
            "numbers, starting with " +
                std::to_string(mlHighestSeqNr + 1),
            true);
      }
    } else {
      mbRenumber = false;
    }
    while (ftp->State() != 0 && ftp->State() != 1) g_->machine().loop().DoEvents();
    if (mbVarsCleaned) return;
    mbDirItemFired = false;
    ftp->GetDirList();
  });
}

void clsFtpTransfer::GetDirlistReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  (void)psText;
  Step("clsFtpTransfer.GetDirlistReady", [&] {
    if (piErr != 0 || (!mbComparePass && !mbDirItemFired)) {
      ReGetDirList(piErr);
      return;
    }
    mbDirItemFired = false;
    miDirListTries = 0;
    if (mbUploading) {
      UploadListingReady();
      return;
    }
    if (!mbDownloading) return;
    // Journal entries whose claimed copy is gone are done.
    bool changed = false;
    for (auto it = mJournal.begin(); it != mJournal.end();) {
      if (mClaimedEarlier.count(it->first) == 0) {
        it = mJournal.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (changed) WriteJournal(mJournal);

    if (mbMsgListed && !g_->gbFtpCompanionsAdjacent) {
      for (size_t i = 0; i + 1 < marrFiles.size(); ++i) {
        if (EndsWithI(marrFiles[i], ".msg") &&
            marrFiles[i + 1].substr(0, 6) == marrFiles[i].substr(0, 6)) {
          g_->gbFtpCompanionsAdjacent = true;
          break;
        }
      }
    }
    if (mfrmProgress && marrFiles.size() > 1) {
      mfrmProgress->MaxNrInProgBar(static_cast<int32_t>(marrFiles.size()));
      mfrmProgress->LabelBusy1(Text(855, Computer_ ? Computer_->Name() : std::string()));
    }
    if (marrFiles.size() == 1 && marrFiles[0].empty()) {
      // Archives an earlier run fetched.
      if (g_->settings.ZipFTPtransfer) {
        UnZipFTPfiles(msLocalInFolder);
        if (!TestVars()) return;
      }
      WriteFtpLog(
          "clsFtpTransfer.GetDirListReady: there are no files for downloading in ftp "
          "folder " +
              msSrvFolder,
          true);
      if (mbComparePass) {
        SetNextComputer();
      } else {
        DownloadFilesForComp(true);
      }
      return;
    }
    WriteFtpLog("clsFtpTransfer.GetDirListReady: NR# files for downloading in " + msSrvFolder +
                    ": " + std::to_string(marrFiles.size()),
                true);
    WriteFtpLog("clsFtpTransfer.GetDirListReady: download will start with file: " + marrFiles[0],
                true);
    if (g_->IsDetailLogging()) {
      std::string first, last;
      for (size_t i = 0; i < std::min<size_t>(4, marrFiles.size()); ++i)
        first += " " + marrFiles[i];
      WriteFtpLog("clsFtpTransfer.GetDirListReady: first 4 files to download: " + first, true);
      if (marrFiles.size() > 4) {
        for (size_t i = 0; i < 4; ++i) last += " " + marrFiles[marrFiles.size() - 1 - i];
        WriteFtpLog("clsFtpTransfer.GetDirListReady: last 4 files to download: " + last, true);
      }
    }
    DownloadFile();
  });
}

void clsFtpTransfer::EndOfPass() {
  WriteFtpLog("clsFtpTransfer.DownloadFile: READY downloading files to " + msLocalInFolder +
                  " total nr of files downloaded: " + std::to_string(miFileIdx),
              true);
  if (const auto appended = mJournalAppends.find(NativeOf(msLocalInFolder + "\\" + kJournalName));
      appended != mJournalAppends.end() && appended->second > 0)
    WriteJournal(mJournal);
  if (g_->settings.ZipFTPtransfer) {
    UnZipFTPfiles(msLocalInFolder);
    if (!TestVars()) return;
  }
  if (mbComparePass) {
    SetNextComputer();
  } else {
    ResetComputerVars();
    DownloadFilesForComp(true);
  }
}

void clsFtpTransfer::DownloadFile() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.DownloadFile", [&] {
    if (mbUserCanceled) {
      SetReady(false);
      return;
    }
    if (miFileIdx >= static_cast<int32_t>(marrFiles.size())) {
      EndOfPass();
      return;
    }
    const std::string entry = marrFiles[static_cast<size_t>(miFileIdx)];
    if (entry.empty()) {
      WriteFtpLog("clsFtpTransfer.DownloadFile: file marrFiles(" + std::to_string(miFileIdx) +
                  ") is empty!; skipping.");
      EndOfPass();
      return;
    }
    const auto earlier = mClaimedEarlier.find(entry);
    const std::string F =
        earlier != mClaimedEarlier.end() ? UnclaimedName(entry, g_->compIDthis) : entry;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!ftp) Raise(91, "clsFtpTransfer.DownloadFile");

    // Fetched and in place in an earlier run: only its claimed copy is left.
    if (earlier != mClaimedEarlier.end() && earlier->second) {
      msClaimedFile = entry;
      msCurFile = mJournal[entry];
      WriteFtpLog("clsFtpTransfer.DownloadFile: deleting the claimed copy " + entry +
                  " of a file fetched earlier");
      ftp->Delete(entry);
      return;
    }

    // Larger than a message may be: never fetched.
    if (const auto listed = mListedSizes.find(entry); listed != mListedSizes.end() &&
                                                      ftp->MaxFileBytes() > 0 &&
                                                      listed->second > ftp->MaxFileBytes()) {
      SetAside(F,
               "it is " + std::to_string(listed->second) + " bytes, more than " +
                   std::to_string(ftp->MaxFileBytes()) + " (FtpMaxFileKB)",
               true);
      ++miFileIdx;
      DownloadFile();
      return;
    }

    if ((EndsWithI(F, ".msg") || EndsWithI(F, ".rtf")) && g_->gbFtpCompanionsAdjacent) {
      const std::string txt = F.substr(0, 6) + ".txt";
      const int32_t last = static_cast<int32_t>(marrFiles.size()) - 1;
      bool found = false;
      for (int32_t i = std::max(miFileIdx - 2, 0); i <= std::min(miFileIdx + 2, last); ++i) {
        const std::string& other = marrFiles[static_cast<size_t>(i)];
        const std::string plain =
            mClaimedEarlier.count(other) != 0 ? UnclaimedName(other, g_->compIDthis) : other;
        if (plain == txt) found = true;
      }
      apiRegistry* reg = g_->registry;
      if (reg == nullptr) Raise(91, "clsFtpTransfer.DownloadFile");
      int32_t V = reg->GetLongValue(kHkcu, g_->settingsKey, "FtpDwldSkipped", true);
      if (found) {
        if (V != -1) reg->SetLongValue(kHkcu, g_->settingsKey, "FtpDwldSkipped", -1);
      } else {
        ++V;
        if (V >= 3) {
          WriteFtpLog("clsFtpTransfer.DownloadFile: corresponding .txt file for file " + F +
                          " is not uploaded. Skipped already 3 times so download will be "
                          "continued",
                      true);
          reg->SetLongValue(kHkcu, g_->settingsKey, "FtpDwldSkipped", -1);
        } else {
          WriteFtpLog("clsFtpTransfer.DownloadFile: corresponding .txt file for file " + F +
                          " is not uploaded so downloading of this file will be postphoned. " +
                          std::to_string(V) + "e time",
                      true);
          reg->SetLongValue(kHkcu, g_->settingsKey, "FtpDwldSkipped", V);
          EndOfPass();
          return;
        }
      }
    }

    // The local name: renumbered to follow what IN still holds, and never
    // one that is taken.
    std::string local = F;
    const bool numbered = clsProtocolProc::IsValidNumericFile(F) && IsMessageName(F);
    if (numbered && F.substr(0, 6) == msPrevSeqNr && mlPrevSeqNrAs > 0) {
      // The files of one number keep one number here, also when an earlier
      // run placed the first of them.
      local = SixDigits(mlPrevSeqNrAs) + F.substr(6);
    } else if (numbered) {
      if (!mbRenumber && LocalExists(F)) {
        mbRenumber = true;
        mlHighestSeqNr = g_->goProtProc->GetHighestSeqNr(msLocalInFolder, false);
        msPrevSeqNr.clear();
      }
      if (mbRenumber) {
        const int32_t N = SeqNrOf(F);
        if (N == mlHighestSeqNr + 1 && !LocalExists(F)) {
          mbRenumber = false;
        } else {
          if (F.substr(0, 6) != msPrevSeqNr) {
            if (mlHighestSeqNr + 1 > kMaxSeqNr) {
              WriteFtpLog("clsFtpTransfer.DownloadFile: no sequence number left after " +
                              SixDigits(mlHighestSeqNr) + " for file " + F +
                              "; it waits on the server until the received files are read",
                          true);
              mbIncomplete = true;
              EndOfPass();
              return;
            }
            ++mlHighestSeqNr;
            msPrevSeqNr = F.substr(0, 6);
          }
          local = SixDigits(mlHighestSeqNr) + F.substr(6);
        }
      }
      msPrevSeqNr = F.substr(0, 6);
      mlPrevSeqNrAs = SeqNrOf(local);
    }
    if (LocalExists(local)) {
      // A marker or compare list of the same name is still to be read.
      WriteFtpLog("clsFtpTransfer.DownloadFile: " + F + " is still in " + msLocalInFolder +
                      " unread; it and the files after it wait on the server",
                  true);
      mbIncomplete = true;
      EndOfPass();
      return;
    }
    msCurFile = local;
    if (earlier != mClaimedEarlier.end()) {
      // Claimed by a run that stopped before recording it: fetched again.
      msClaimedFile = entry;
      WriteFtpLog("clsFtpTransfer.DownloadFile: downloading file " + entry +
                  " to file: " + msLocalInFolder + "\\" + msCurFile);
      ftp->GetFile(entry, StagingPath(entry));
      return;
    }
    msClaimedFile = ClaimedName(F, g_->compIDthis);
    WriteFtpLog("clsFtpTransfer.DownloadFile: claiming file " + F + " as " + msClaimedFile);
    ftp->Rename(F, msClaimedFile);
  });
}

void clsFtpTransfer::ClaimReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  const std::string F = marrFiles[static_cast<size_t>(miFileIdx)];
  if (piErr != 0) {
    // Treated as a failed fetch: the file stays on the server.
    GetFileReady(piErr, psText);
    return;
  }
  Step("clsFtpTransfer.DownloadFile", [&] {
    WriteFtpLog("clsFtpTransfer.DownloadFile: downloading file " + F +
                " to file: " + msLocalInFolder + "\\" + msCurFile);
    moFtp->GetFile(msClaimedFile, StagingPath(msClaimedFile));
  });
}

void clsFtpTransfer::GetFileReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  const std::string F = marrFiles[static_cast<size_t>(miFileIdx)];
  Step("clsFtpTransfer.GetFileReady", [&] {
    if (piErr != 0) {
      if (EndsOnBound(piErr)) return;
      WriteFtpLog("clsFtpTransfer.GetFileReady:GetFile failed for file " + F +
                      ", error: " + std::to_string(piErr) + " " + psText,
                  true);
      if (IsFileRefusal(piErr)) {
        // The server will not give this one file: the others go on. A claim
        // made is finished by a later run.
        const std::string plain =
            mClaimedEarlier.count(F) != 0 ? UnclaimedName(F, g_->compIDthis) : F;
        SetAside(plain, "error " + std::to_string(piErr) + " " + psText, true);
        msFailedFile.clear();
        miFileTries = 0;
        ++miFileIdx;
        DownloadFile();
        return;
      }
      // A file claimed in the failed attempt is listed under its claimed
      // name afterwards: still the same file.
      const std::string plain =
          mClaimedEarlier.count(F) != 0 ? UnclaimedName(F, g_->compIDthis) : F;
      if (plain != msFailedFile) {
        miFileTries = 1;
        msFailedFile = plain;
        ReInit(piErr);
      } else if (miFileTries <= 4) {
        ++miFileTries;
        ReInit(piErr);
      } else {
        msErrText = Text(828, Text(909));
        mbErrOccurred = true;
        SetReady(false);
      }
      return;
    }
    // Whole and recorded before it takes its name, so a stop from here on
    // never fetches it twice.
    mJournal[msClaimedFile] = msCurFile;
    RecordInJournal(NativeOf(msLocalInFolder + "\\" + kJournalName),
                    "+\t" + msClaimedFile + "\t" + msCurFile, true,
                    [&] { WriteJournal(mJournal); });
    fs::rename(NativeOf(StagingPath(msClaimedFile)), NativeOf(msLocalInFolder + "\\" + msCurFile));
    // The text file comes last of its number: the number is complete.
    if (EndsWithI(msCurFile, ".txt")) {
      msPrevSeqNr.clear();
      mlPrevSeqNrAs = 0;
    }
    WriteFtpLog("clsFtpTransfer.GetFileReady: File retrieved successfully; moFtp.State = " +
                std::to_string(FtpState()) + " deleting file on server " + msClaimedFile);
    while (moFtp && moFtp->State() != 0 && moFtp->State() != 1) {
      g_->machine().loop().Sleep(50);
      g_->machine().loop().DoEvents();
      WriteFtpLog("clsFtpTransfer.GetFileReady: ftpx.state NOT NORMAL!: " +
                  std::to_string(FtpState()));
    }
    if (!TestVars()) return;
    moFtp->Delete(msClaimedFile);
  });
}

void clsFtpTransfer::DelFileReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  (void)psText;
  const auto self = shared_from_this();
  const std::string F = marrFiles[static_cast<size_t>(miFileIdx)];
  Step("clsFtpTransfer.DelFileReady", [&] {
    if (piErr == 0) {
      WriteFtpLog("clsFtpTransfer.DelFileReady: File " + F +
                  " deleted on the server; processing next file");
      // Fetched at last: a later refusal of that name is told again.
      g_->ftpLeftOnServerTold.erase(
          msSrvFolder + "/set aside " +
          (mClaimedEarlier.count(F) != 0 ? UnclaimedName(F, g_->compIDthis) : F));
      mJournal.erase(msClaimedFile);
      RecordInJournal(NativeOf(msLocalInFolder + "\\" + kJournalName), "-\t" + msClaimedFile, true,
                      [&] { WriteJournal(mJournal); });
      miStartMark = 2;
      ++miFileIdx;
      if (mfrmProgress) mfrmProgress->NextProgBarPosition(miFileIdx);
      DownloadFile();
      return;
    }
    WriteFtpLog("clsFtpTransfer.DelFileReady: File " + F + " NOT DELETED on the server!!", true);
    if (miStartMark != 1) {
      miStartMark = 1;
      g_->machine().loop().Sleep(10000);
      if (!TestVars()) return;
      moFtp->Delete(msClaimedFile);
      return;
    }
    if (piErr == os::ftp::ftperr::kUnavailable) {
      // The fetched copy is whole and stays; the journal deletes the claimed
      // copy next run. Files are left on the server, so the run is not
      // complete.
      WriteFtpLog("clsFtpTransfer.DelFileReady: DELETING File " + F +
                      " failed already 2 times with errorcode 20550; the local file " +
                      msLocalInFolder + "\\" + msCurFile +
                      " stays, the server file is deleted by the next transfer; quitting "
                      "processing",
                  true);
      mbIncomplete = true;
      SetReady(false);
      return;
    }
    WriteFtpLog("clsFtpTransfer.DelFileReady: DELETING File " + F +
                    " failed already 2 times: quit processing!!",
                true);
    mbErrOccurred = true;
    msErrText = Text(910, F) + "\r\n\r\n" + Text(912) + Text(911);
    SetReady(false);
  });
}

// ---------------------------------------------------------------------------
// Blocking runs

void clsFtpTransfer::Act(const std::function<void()>& action) {
  if (!mbBlocking) {
    action();
    return;
  }
  try {
    action();
  } catch (const Error&) {
    // The outcome is in LastError; the step that follows reads it.
  }
}

void clsFtpTransfer::Continue(std::function<void()> step) {
  if (!mbBlocking) return;
  mNextStep = std::move(step);
  if (mbInStepLoop) return;
  const auto self = shared_from_this();
  mbInStepLoop = true;
  while (mNextStep) {
    const std::function<void()> next = std::move(mNextStep);
    mNextStep = nullptr;
    next();
  }
  mbInStepLoop = false;
}

void clsFtpTransfer::Then(StepFn step) {
  if (!mbBlocking) return;
  const int32_t number = moFtp ? moFtp->LastError() : 0;
  const std::string text = moFtp ? moFtp->LastErrorText() : std::string();
  Continue([this, step, number, text] {
    if (EndsOnBound(number)) return;
    (this->*step)(number, text);
  });
}

void clsFtpTransfer::WaitForIdle(const char* psProc) {
  while (moFtp && moFtp->State() != 0 && moFtp->State() != 1) {
    g_->machine().loop().Sleep(50);
    g_->machine().loop().DoEvents();
    if (psProc != nullptr)
      WriteFtpLog(std::string(psProc) + ": ftpx.state = " + std::to_string(FtpState()));
  }
}

// ---------------------------------------------------------------------------
// The upload

std::vector<std::string> clsFtpTransfer::OutFiles(const std::string& psFolder) {
  std::vector<std::string> names;
  try {
    names = g_->machine().files().List(psFolder + "\\*.???");
  } catch (const Error&) {
    return {};
  }
  // Hidden files are the transfer's own.
  std::erase_if(names, [](const std::string& n) { return n.empty() || n[0] == '.'; });
  std::sort(names.begin(), names.end());
  return names;
}

void clsFtpTransfer::UploadFilesForComp(bool pbCompare) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.UploadFilesForComp", [&] {
    if (!Computer_ || !g_->goComputers) Raise(91, "clsFtpTransfer.UploadFilesForComp");
    mbComparePass = pbCompare;
    const std::string K = pbCompare ? "Compare" : "";
    msLocalOutFolder = Computer_->SavePathFTPlocal();
    msSrvFolder = g_->goComputers->FTPsrvPath() + "/" + Computer_->SavePathFTPserver();
    if (pbCompare) {
      msLocalOutFolder += "\\Compare";
      msSrvFolder += "/Compare";
    }
    os::FileSystem& files = g_->machine().files();
    marrOutFiles = OutFiles(msLocalOutFolder);
    miOutIdx = 0;
    if (marrOutFiles.empty() && !files.AnyMatch(msLocalOutFolder + "\\zip\\*.zip") &&
        !(g_->settings.ZipFTPtransfer &&
          files.AnyMatch(msLocalOutFolder + "\\zip\\" + kZipStagingPrefix + "*",
                         os::vbHidden | os::vbDirectory))) {
      WriteFtpLog("clsFtpTransfer.UploadFilesForComp: there are no " + K +
                      " files to upload for computer " + Computer_->Name(),
                  true);
      // Nothing is in hand any more: an earlier run's journal is done.
      mUploads.clear();
      msPrevSeqNr.clear();
      mlPrevSeqNrAs = 0;
      if (files.FolderExists(msLocalOutFolder)) WriteUploadJournal(false);
      if (pbCompare) {
        SetNextComputer();
      } else {
        UploadFilesForComp(true);
      }
      return;
    }
    WriteFtpLog("clsFtpTransfer.UploadFilesForComp: Uploading " + K + " files to FTP server " +
                    "from " + msLocalOutFolder + " to " + msSrvFolder,
                true);
    if (g_->settings.ZipFTPtransfer) {
      if (mfrmProgress) mfrmProgress->LabelBusy1(Text(1011, msLocalOutFolder));
      ZipFTPfiles(msLocalOutFolder);
      if (mbVarsCleaned) return;
      marrOutFiles = OutFiles(msLocalOutFolder);
    }
    if (g_->IsDetailLogging()) {
      std::string first;
      for (size_t i = 0; i < std::min<size_t>(6, marrOutFiles.size()); ++i)
        first += " " + marrOutFiles[i];
      WriteFtpLog("clsFtpTransfer.UploadFilesForComp: " + std::to_string(marrOutFiles.size()) +
                      " local files to be uploaded. First 6: " + first,
                  true);
    }
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!EnterSrvFolder("clsFtpTransfer.UploadFilesForComp")) return;
    if (mfrmProgress) {
      mfrmProgress->MaxNrInProgBar(static_cast<int32_t>(marrOutFiles.size()));
      mfrmProgress->LabelBusy1(Text(854, Computer_->Name()));
    }
    ReadUploadJournal();
    while (ftp->State() != 0 && ftp->State() != 1) {
      g_->machine().loop().DoEvents();
      g_->machine().loop().Sleep(50);
    }
    if (mbVarsCleaned) return;
    mbDirItemFired = false;
    mServerPartials.clear();
    Act([&] { ftp->GetDirList(); });
    Then(&clsFtpTransfer::GetDirlistReady);
  });
}

void clsFtpTransfer::UploadListingReady() {
  if (mbComparePass) {
    // Compare files keep their names.
    mlHighestSeqNr = 0;
    mbRenumber = false;
  } else {
    const int32_t H = mlHighestSeqNr;
    if (H == 0) {
      mbRenumber = false;
      WriteFtpLog(
          "clsFtpTransfer.GetDirListReady: uploading files does NOT assign new sequence numbers",
          true);
    } else if (H == 1) {
      mbRenumber = true;
      WriteFtpLog(
          "clsFtpTransfer.GetDirListReady: uploading files assign new sequence numbers, "
          "starting with #2",
          true);
    } else {
      const int32_t L = g_->goProtProc ? g_->goProtProc->GetLowestTxtSeqNr(msLocalOutFolder) : 0;
      if (L == H + 1 || L == H) {
        mbRenumber = false;
        WriteFtpLog(
            "clsFtpTransfer.GetDirListReady: uploading files will resume with file sequence "
            "number " +
                std::to_string(L),
            true);
      } else {
        mbRenumber = true;
        WriteFtpLog(
            "clsFtpTransfer.GetDirListReady: uploading files assign new sequence numbers, "
            "starting with " +
                std::to_string(H + 1),
            true);
      }
    }
    // Numbers given to files in hand are taken, listed or not.
    if (mbRenumber) mlHighestSeqNr = std::max(mlHighestSeqNr, mlPrevSeqNrAs);
  }
  UploadFile();
}

void clsFtpTransfer::UploadFile() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.UploadFile", [&] {
    if (mbUserCanceled) {
      SetReady(false);
      return;
    }
    os::FileSystem& files = g_->machine().files();
    while (miOutIdx < marrOutFiles.size() &&
           !files.FileExists(msLocalOutFolder + "\\" + marrOutFiles[miOutIdx]))
      ++miOutIdx;
    if (miOutIdx >= marrOutFiles.size()) {
      // Files written while the pass ran go too.
      marrOutFiles = OutFiles(msLocalOutFolder);
      miOutIdx = 0;
      if (marrOutFiles.empty()) {
        EndOfUploadPass();
        return;
      }
    }
    msCurFile = marrOutFiles[miOutIdx];
    const std::string P = msLocalOutFolder + "\\" + msCurFile;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!ftp) Raise(91, "clsFtpTransfer.UploadFile");

    const auto journaled = mUploads.find(msCurFile);
    if (journaled != mUploads.end() && journaled->second.stored) {
      // Whole on the server in an earlier attempt: only made visible, once.
      const std::string remote = journaled->second.remote;
      msRemoteFile = msSrvFolder + "/" + remote;
      const std::string temp = UploadTempName(remote, g_->settings.ZipFTPtransfer);
      if (mServerPartials.count(temp) != 0) {
        WriteFtpLog("clsFtpTransfer.UploadFile: file " + P + " was uploaded earlier as " +
                    msSrvFolder + "/" + temp + "; renaming it");
        Act([&] { ftp->Rename(temp, remote); });
        Then(&clsFtpTransfer::PutFileReady);
      } else {
        WriteFtpLog("clsFtpTransfer.UploadFile: file " + P + " is on the server already as " +
                    msRemoteFile);
        PutFileReady(0, "");
      }
      return;
    }

    std::string remote = msCurFile;
    if (journaled != mUploads.end()) {
      remote = journaled->second.remote;
    } else if (!mbComparePass && clsProtocolProc::IsValidNumericFile(msCurFile) &&
               IsMessageName(msCurFile)) {
      // The files of one number share one number on the server.
      const std::string prefix = msCurFile.substr(0, 6);
      int32_t number = SeqNrOf(msCurFile);
      if (prefix == msPrevSeqNr && mlPrevSeqNrAs > 0) {
        number = mlPrevSeqNrAs;
      } else if (mbRenumber) {
        if (mlHighestSeqNr >= kMaxSeqNr) {
          WriteFtpLog("clsFtpTransfer.UploadFile: no sequence number left after " +
                          SixDigits(mlHighestSeqNr) + " for file " + P +
                          "; it and the files after it wait until the partner has fetched "
                          "the files on the server",
                      true);
          mbIncomplete = true;
          EndOfUploadPass();
          return;
        }
        number = ++mlHighestSeqNr;
      }
      msPrevSeqNr = prefix;
      mlPrevSeqNrAs = number;
      mlHighestSeqNr = std::max(mlHighestSeqNr, number);
      remote = SixDigits(number) + msCurFile.substr(6);
    }
    // Named in the journal before anything of it is on the server.
    mUploads[msCurFile] = Upload{remote, false};
    RecordInJournal(NativeOf(msLocalOutFolder + "\\" + kJournalName),
                    "up\t" + msCurFile + "\t" + remote + "\t0", true,
                    [&] { WriteUploadJournal(); });
    msRemoteFile = msSrvFolder + "/" + remote;
    mlFileSize = 0;
    WriteFtpLog("clsFtpTransfer.UploadFile: uploading file " + P + " to: " + msRemoteFile);
    // Readers pass over the temporary name until the rename.
    const std::string temp = UploadTempName(remote, g_->settings.ZipFTPtransfer);
    Act([&] { ftp->PutFile(P, temp); });
    Then(&clsFtpTransfer::PutFileStored);
  });
}

void clsFtpTransfer::PutFileStored(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  if (piErr != 0) {
    PutFileFailed(piErr, psText);
    return;
  }
  Step("clsFtpTransfer.PutFileReady", [&] {
    Upload& entry = mUploads[msCurFile];
    if (entry.remote.empty()) Raise(5, "clsFtpTransfer.PutFileReady", "No journal entry");
    entry.stored = true;
    RecordInJournal(NativeOf(msLocalOutFolder + "\\" + kJournalName),
                    "up\t" + msCurFile + "\t" + entry.remote + "\t1", true,
                    [&] { WriteUploadJournal(); });
    const std::string remote = entry.remote;
    WaitForIdle("clsFtpTransfer.PutFileReady");
    if (!TestVars()) return;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!ftp) Raise(91, "clsFtpTransfer.PutFileReady");
    const std::string temp = UploadTempName(remote, g_->settings.ZipFTPtransfer);
    const char* proc = g_->settings.ZipFTPtransfer ? "clsFtpTransfer.RenameZip: File "
                                                   : "clsFtpTransfer.PutFileReady: File ";
    WriteFtpLog(proc + msCurFile + " stored as " + temp + "; renaming it to " + remote);
    Act([&] { ftp->Rename(temp, remote); });
    Then(&clsFtpTransfer::PutFileReady);
  });
}

void clsFtpTransfer::PutFileReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  if (piErr != 0) {
    PutFileFailed(piErr, psText);
    return;
  }
  Step("clsFtpTransfer.PutFileReady", [&] {
    WriteFtpLog("clsFtpTransfer.PutFileReady: File " + msCurFile +
                " uploaded successfully; moFtp.State: " + std::to_string(FtpState()) +
                " deleting local file " + msCurFile);
    ++miFileIdx;
    WaitForIdle("clsFtpTransfer.PutFileReady");
    if (!TestVars()) return;
    const std::string P = msLocalOutFolder + "\\" + msCurFile;
    os::FileSystem& files = g_->machine().files();
    const auto remove = [&] {
      try {
        files.Kill(P);
        return true;
      } catch (const Error&) {
        return !files.FileExists(P);
      }
    };
    if (!remove()) {
      WriteFtpLog("clsFtpTransfer.PutFileReady: deleting local file " + msCurFile +
                  " 1th time failed. Ftpx.state = " + std::to_string(FtpState()));
      g_->machine().loop().Sleep(1000);
      g_->machine().loop().DoEvents();
      if (!TestVars()) return;
      if (!remove()) {
        // The journal keeps it as sent: the next run deletes it and sends
        // it no second time.
        WriteFtpLog("clsFtpTransfer.PutFileReady: DELETING local File " + P +
                        " failed already 2 times: quit processing!!",
                    true);
        mbErrOccurred = true;
        msErrText = Text(913, P);
        SetReady(false);
        return;
      }
    }
    mUploads.erase(msCurFile);
    if (EndsWithI(msCurFile, ".txt") || EndsWithI(msCurFile, ".zip")) {
      // The text file goes last of its number, an archive alone: the
      // number is complete.
      msPrevSeqNr.clear();
      mlPrevSeqNrAs = 0;
    }
    // A lost removal only leaves an entry for a file that is gone.
    RecordInJournal(NativeOf(msLocalOutFolder + "\\" + kJournalName), "done\t" + msCurFile, false,
                    [&] { WriteUploadJournal(false); });
    ++miOutIdx;
    if (mfrmProgress) mfrmProgress->NextProgBarPosition(miFileIdx);
    UploadFile();
  });
}

void clsFtpTransfer::PutFileFailed(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.PutFileReady", [&] {
    WriteFtpLog("clsFtpTransfer.PutFileReady: PutFile failed, error: " + std::to_string(piErr) +
                    " " + psText,
                true);
    if (piErr == os::ftp::ftperr::kStorageFull) {
      if (!g_->settings.DontShowFTPerrors) g_->ShowMsgBox(Text(917));
      // The files stay in OUT: the run does not count as complete.
      mbIncomplete = true;
      SetReady(false);
      return;
    }
    if (piErr == os::ftp::ftperr::kLocalOpen) {
      if (!g_->settings.DontShowFTPerrors)
        g_->ShowMsgBox(Text(916, os::text::Upper(msLocalOutFolder + "\\" + msCurFile)));
      mbErrOccurred = true;
      SetReady(false);
      return;
    }
    if (msCurFile != msFailedFile) {
      miFileTries = 1;
      msFailedFile = msCurFile;
      ReInit(piErr);
    } else if (miFileTries <= 4) {
      ++miFileTries;
      ReInit(piErr);
    } else {
      msErrText = Text(828, Text(908));
      mbErrOccurred = true;
      SetReady(false);
    }
  });
}

void clsFtpTransfer::EndOfUploadPass() {
  WriteFtpLog("clsFtpTransfer.UploadFile uploadfile: READY uploading files from " +
                  msLocalOutFolder + " total nr of files uploaded: " + std::to_string(miFileIdx),
              true);
  if (mUploads.empty() && OutFiles(msLocalOutFolder).empty()) {
    msPrevSeqNr.clear();
    mlPrevSeqNrAs = 0;
    WriteUploadJournal(false);
  } else if (const auto appended =
                 mJournalAppends.find(NativeOf(msLocalOutFolder + "\\" + kJournalName));
             appended != mJournalAppends.end() && appended->second > 0) {
    WriteUploadJournal();
  }
  if (mbComparePass) {
    SetNextComputer();
    return;
  }
  if (!OutFiles(Computer_->SavePathFTPlocal() + "\\Compare").empty()) {
    ResetComputerVars();
    UploadFilesForComp(true);
    return;
  }
  SetNextComputer();
}

// ---------------------------------------------------------------------------
// Zip mode
//
// A message is always in exactly one place: OUT, one whole archive in
// OUT\zip, or the server. The files of an archive first move into a hidden
// staging folder named after it; the archive is written beside it and the
// folder goes. A staging folder whose archive exists was zipped; one without
// it is zipped again. Unpacking mirrors that: each archive unpacks into a
// hidden folder in temp, the archive is deleted, and the files move into IN
// by renames; a folder whose archive is still there is unpacked again.

const std::string& clsFtpTransfer::ZipPassword() {
  if (mbZipPswRead) return msZipPsw;
  mbZipPswRead = true;
  std::string stored;
  if (g_->registry != nullptr)
    stored = g_->registry->GetStringValue(kHkcu, g_->settingsKey, "WinzipPsw", false);
  if (!stored.empty()) {
    clsEncrypt cipher(g_->encryptSink(), g_->ciphlet, g_->gbOldEncryptionUsed);
    msZipPsw = cipher.Decrypt(stored);
    if (msZipPsw.empty() || msZipPsw == "invalid string") {
      msZipPsw.clear();
      WriteFtpLog(
          "clsFtpTransfer.ZipPassword: the stored zip password cannot be read; the "
          "default password is used",
          true);
    }
  }
  if (msZipPsw.empty()) {
    msZipPsw = kDefaultZipPsw;
    WriteFtpLog(
        "clsFtpTransfer.ZipPassword: zip files are made and opened with the default "
        "password: anyone who knows the default can read them",
        true);
  }
  return msZipPsw;
}

void clsFtpTransfer::ReportZipError(const Error& e, const char* psProc) {
  WriteFtpLog(
      std::string(psProc) + ": error# " + std::to_string(e.Number()) + " " + e.Description(), true);
  if (g_->errHandler == nullptr) return;
  g_->errHandler->ErrorNumber(e.Number());
  g_->errHandler->ErrorDescription(e.Description());
  g_->errHandler->HandleError(psProc);
}

std::string clsFtpTransfer::RejectedFolder() const {
  const std::string in = Computer_ ? Computer_->RemotePathFTPlocal() : std::string();
  const size_t slash = in.rfind('\\');
  return (slash == std::string::npos ? in : in.substr(0, slash)) + "\\rejected";
}

bool clsFtpTransfer::MoveToRejected(const std::string& psPath) {
  os::FileSystem& files = g_->machine().files();
  try {
    const std::string folder = RejectedFolder();
    if (!files.FolderExists(folder)) fs::create_directories(NativeOf(folder));
    const std::string name = psPath.substr(psPath.rfind('\\') + 1);
    std::string target = folder + "\\" + name;
    for (int n = 1; files.FileExists(target) && n < 1000; ++n)
      target = folder + "\\" + name + "." + std::to_string(n);
    files.Name(psPath, target);
    return true;
  } catch (const Error& e) {
    WriteFtpLog("clsFtpTransfer.SetAside: " + psPath + " cannot be moved: error# " +
                    std::to_string(e.Number()) + " " + e.Description(),
                true);
  } catch (const fs::filesystem_error& e) {
    WriteFtpLog("clsFtpTransfer.SetAside: " + psPath + " cannot be moved: " + e.what(), true);
  }
  return false;
}

void clsFtpTransfer::SetAside(const std::string& psName, const std::string& psWhy,
                              bool pbOnServer) {
  const std::string partner = Computer_ ? Computer_->Name() : std::string();
  if (pbOnServer) mbIncomplete = true;
  if (!mRefusedLogged.insert("set aside " + msSrvFolder + "/" + psName).second) return;
  if (pbOnServer && !ToldFirstTime("set aside " + psName)) return;
  WriteFtpLog(
      "clsFtpTransfer.SetAside: " + psName + " from " + partner + " is set aside: " + psWhy +
          (pbOnServer ? "; it stays on the FTP server" : "; it is kept in " + RejectedFolder()),
      true);
  marrSetAside.push_back(psName + " (" + partner + ")");
  msetRejectedFolders.insert(RejectedFolder());
}

bool clsFtpTransfer::ToldFirstTime(const std::string& psWhat) {
  return !g_ || g_->ftpLeftOnServerTold.insert(msSrvFolder + "/" + psWhat).second;
}

bool clsFtpTransfer::IsFileRefusal(int32_t piErr) {
  using namespace os::ftp::ftperr;
  // Permanent replies only: a transient one (450, 451) is tried again.
  return piErr == kTooLarge || piErr == kUnavailable || piErr == 20551 || piErr == 20553;
}

bool clsFtpTransfer::EndsOnBound(int32_t piErr) {
  if (piErr != os::ftp::ftperr::kTimeLimit && piErr != os::ftp::ftperr::kTooSlow) return false;
  if (mbSetReadyHasRun || mbVarsCleaned) return true;
  msErrText = piErr == os::ftp::ftperr::kTimeLimit
                  ? "the transfer has run for " + std::to_string(miMaxRunMinutes) +
                        " minutes (FtpMaxRunMinutes)"
                  : "the server moved the file " + msCurFile +
                        " too slowly (FtpMinBytesPerSec, FtpLowSpeedSecs)";
  WriteFtpLog(
      "clsFtpTransfer.EndsOnBound: " + msErrText + "; it stops here and goes on at its next time",
      true);
  mbErrOccurred = true;
  SetReady(false);
  return true;
}

void clsFtpTransfer::ZipFTPfiles(std::string& psDir) {
  const std::string Z = psDir + "\\zip";
  os::FileSystem& files = g_->machine().files();
  try {
    if (!files.FolderExists(Z)) files.MkDir(Z);
  } catch (const Error& e) {
    WriteFtpLog("clsFtpTransfer.ZipFTPfiles: creating ZIP folder failed, error# " +
                    std::to_string(e.Number()) + " " + e.Description(),
                true);
    return;
  }
  try {
    const std::string& password = ZipPassword();
    // A stopped run's staging folders first: they hold the older messages.
    for (const std::string& staging :
         files.List(Z + "\\" + kZipStagingPrefix + "*", os::vbHidden | os::vbDirectory)) {
      if (!files.FolderExists(Z + "\\" + staging)) continue;
      const std::string zip = staging.substr(std::string(kZipStagingPrefix).size());
      if (!IsMessageName(zip) || !EndsWithI(zip, ".zip")) continue;
      const std::string folder = Z + "\\" + staging;
      if (files.FileExists(Z + "\\" + zip)) {
        for (const std::string& name : files.List(folder + "\\*.*", os::vbHidden))
          files.Kill(folder + "\\" + name);
      } else {
        WriteFtpLog("clsFtpTransfer.ZipFTPfiles: zipping the files of an earlier run again: " +
                        os::zip::DescribeZip(Z + "\\" + zip, folder),
                    true);
        os::zip::ZipAndRemove(files, folder, Z + "\\" + zip, password);
      }
      files.RmDir(folder);
    }
    const std::vector<std::string> names = OutFiles(psDir);
    if (names.empty()) {
      psDir = Z;
      return;
    }
    // Above every archive here and every one the upload journal still names.
    int32_t highest = g_->goProtProc->GetHighestSeqNr(Z, false);
    std::ifstream journal(NativeOf(Z + "\\" + kJournalName), std::ios::binary);
    std::string line;
    while (std::getline(journal, line)) {
      for (const std::string& field : SplitAll(line, "\t"))
        if (IsMessageName(field)) highest = std::max(highest, SeqNrOf(field));
    }
    if (highest >= kMaxSeqNr) Raise(6, "clsFtpTransfer.ZipFTPfiles", "No archive number left");
    const std::string zip = SixDigits(highest + 1) + ".zip";
    const std::string folder = Z + "\\" + kZipStagingPrefix + zip;
    files.MkDir(folder);
    for (const std::string& name : names) files.Name(psDir + "\\" + name, folder + "\\" + name);
    WriteFtpLog("clsFtpTransfer.ZipFTPfiles: " + os::zip::DescribeZip(Z + "\\" + zip, psDir), true);
    os::zip::ZipAndRemove(files, folder, Z + "\\" + zip, password);
    files.RmDir(folder);
    psDir = Z;
  } catch (const Error& e) {
    // The messages stay where they are (OUT, or a staging folder the next
    // run zips); the pass goes on with the files left in OUT.
    ReportZipError(e, "clsFtpTransfer.ZipFTPfiles");
  }
}

void clsFtpTransfer::UnZipFTPfiles(const std::string& psDir) {
  const auto self = shared_from_this();
  os::FileSystem& files = g_->machine().files();
  const std::string I = psDir.substr(0, psDir.size() >= 4 ? psDir.size() - 4 : 0);
  const std::string T = psDir + "\\temp";
  clsProtocolProc& protocol = *g_->goProtProc;
  try {
    if (!files.FolderExists(T)) files.MkDir(T);
    const std::string& password = ZipPassword();
    // Unpacked folders of a stopped run: unpacked again while their archive
    // is still there, else moved on.
    for (const std::string& unpacked :
         files.List(T + "\\" + kZipStagingPrefix + "*", os::vbHidden | os::vbDirectory)) {
      const std::string folder = T + "\\" + unpacked;
      if (!files.FolderExists(folder)) continue;
      const std::string zip = unpacked.substr(std::string(kZipStagingPrefix).size());
      if (files.FileExists(psDir + "\\" + zip)) {
        for (const std::string& name : files.List(folder + "\\*.*", os::vbHidden))
          files.Kill(folder + "\\" + name);
      } else {
        WriteFtpLog(
            "clsFtpTransfer.UnZipFTPfiles: moving the files an earlier run unzipped "
            "to \\IN folder",
            true);
        protocol.MoveMsgs(folder, I, false);
      }
      files.RmDir(folder);
    }
    if (files.AnyMatch(T + "\\??????.???")) {
      WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: moving remaining files in \\temp to \\IN folder",
                  true);
      protocol.MoveMsgs(T, I, false);
    }
    if (!files.AnyMatch(psDir + "\\??????.???")) {
      WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: zipfolder is empty: " + psDir, true);
      return;
    }
    const int32_t H = protocol.GetHighestSeqNr(psDir, false);
    for (int32_t n = 1; n <= H; ++n) {
      const std::string zip = SixDigits(n) + ".zip";
      const std::string F = psDir + "\\" + zip;
      if (!files.FileExists(F)) continue;
      const std::string folder = T + "\\" + kZipStagingPrefix + zip;
      if (files.FileLen(F) >= 50) {
        if (mfrmProgress) mfrmProgress->LabelBusy1(Text(1012, psDir));
        WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: " + os::zip::DescribeUnzip(F, T), true);
        std::string failure;
        try {
          const os::zip::Unpacked got = os::zip::Unzip(files, F, folder, password);
          for (const std::string& name : got.skipped)
            WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: entry of " + F +
                            " skipped, not a file name: " + name,
                        true);
          if (got.names.empty()) failure = "no entry to unzip";
        } catch (const Error& e) {
          failure = "error# " + std::to_string(e.Number()) + " " + e.Description();
        }
        if (!failure.empty()) {
          if (files.FolderExists(folder)) {
            for (const std::string& name : files.List(folder + "\\*.*", os::vbHidden))
              files.Kill(folder + "\\" + name);
            files.RmDir(folder);
          }
          // One archive that cannot be unpacked holds no later one back.
          if (MoveToRejected(F)) {
            SetAside(zip, "it cannot be unpacked (" + failure + ")", false);
          } else {
            SetAside(zip, "it cannot be unpacked (" + failure + ") nor moved", false);
          }
          continue;
        }
      } else {
        WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: empty zipfile deleted: " + F, true);
      }
      files.Kill(F);
      if (files.FolderExists(folder)) {
        if (mfrmProgress) mfrmProgress->LabelBusy1(Text(1013, I));
        protocol.MoveMsgs(folder, I, false);
        files.RmDir(folder);
      }
    }
    // Message files that came unzipped.
    bool plain = false;
    for (const std::string& name : files.List(psDir + "\\??????.???"))
      plain = plain || !EndsWithI(name, ".zip");
    if (plain) {
      WriteFtpLog(
          "clsFtpTransfer.UnZipFTPfiles: moving remaining files in " + psDir + " to \\IN folder",
          true);
      protocol.MoveMsgs(psDir, I, false);
    }
  } catch (const Error& e) {
    ReportZipError(e, "clsFtpTransfer.UnZipFTPfiles");
  }
}

// ---------------------------------------------------------------------------
// Recovery

std::string clsFtpTransfer::ReconnectMessage() const {
  return "Tovimer has already reconnected to the FTP server " + msHost +
         " 4 times  during this FTP transfer and again lost the connection. FTP Transfer is "
         "now aborted";
}

void clsFtpTransfer::ReGetDirList(int32_t piErr) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReGetDirList", [&] {
    if (miDirListTries > 2) {
      miDirListTries = 0;
      WriteFtpLog("clsFtpTransfer.ReGetDirList: failed already three times; trying to reinit",
                  true);
      ReInit(piErr);
      return;
    }
    ++miDirListTries;
    if (piErr != 0) {
      ReInit(piErr);
      return;
    }
    WriteFtpLog("clsFtpTransfer.ReGetDirList: dirlist didn't fire, retrying...", true);
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!ftp) Raise(91, "clsFtpTransfer.ReGetDirList");
    WaitForIdle(nullptr);
    mbDirItemFired = false;
    Act([&] { ftp->GetDirList(); });
    Then(&clsFtpTransfer::GetDirlistReady);
  });
}

void clsFtpTransfer::ReInit(int32_t piErr) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReInit", [&] {
    if (miReconnects == 4) {
      msErrText = ReconnectMessage();
      WriteFtpLog("clsFtpTransfer.ReInit: " + msErrText, true);
      mbErrOccurred = true;
      SetReady(false);
      return;
    }
    if (piErr == os::ftp::ftperr::kReset) {
      WriteFtpLog(
          "clsFtpTransfer.ReInit: socket connection is reset by server; Trying to reconnect");
      MakeComponent();
      if (moFtp) moFtp->Blocking(mbBlocking);
      marrFiles = {""};
      ReConnect();
      return;
    }
    if (!moFtp) {
      // Nothing can go on: the run ends, and does not count as complete.
      WriteFtpLog("clsFtpTransfer.ReInit: moftp is nothing; exiting");
      mbIncomplete = true;
      SetReady(false);
      return;
    }
    WaitForIdle(nullptr);
    if (!TestVars()) return;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (ftp->State() != 0) {
      WriteFtpLog(
          "clsFtpTransfer.ReInit: trying to reinitialize connection to the FTP server due to "
          "ftp error: " +
              std::to_string(piErr) + "; moftp.state = " + std::to_string(ftp->State()),
          true);
      ++miReconnects;
      Act([&] { ftp->Reinitialize(msUser, msPassword); });
      Then(&clsFtpTransfer::ReInitializeReady);
      return;
    }
    WriteFtpLog("clsFtpTransfer.ReInit: Connection is lost due to ftp error: " +
                    std::to_string(piErr) + "; Trying to reconnect",
                true);
    ReConnect();
  });
}

void clsFtpTransfer::ReInitializeReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  (void)psText;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReInitializeReady", [&] {
    if (piErr == 20502) {
      WriteFtpLog(
          "clsFtpTransfer.ReInitializeReady: REIN command not implemented, going to reconnect "
          "instead",
          true);
      ReConnect();
      return;
    }
    if (piErr != 0) {
      if (miReinitTries == 3) {
        mbErrOccurred = true;
        msErrText = Text(827);
        WriteFtpLog("clsFtpTransfer.ReInitializeReady: All ReInitialize attemps failed; quiting",
                    true);
        SetReady(false);
        return;
      }
      ++miReinitTries;
      WriteFtpLog("clsFtpTransfer.ReInitializeReady: ReInitialize failed " +
                      std::to_string(miReinitTries) + " times; Retrying",
                  true);
      ReInit(piErr);
      return;
    }
    miReinitTries = 0;
    WriteFtpLog("clsFtpTransfer.ReInitializeReady: continuing in folder: " + msSrvFolder, true);
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!EnterSrvFolder("clsFtpTransfer.ReInitializeReady")) return;
    if (mbDownloading) {
      WriteFtpLog("clsFtpTransfer.ReInitializeReady: continuing downloading files", true);
      // Listed afresh: what was fetched is gone from the server, and a file
      // claimed before the failure comes first under its claimed name.
      marrFiles = {""};
      miFileIdx = 0;
      mClaimedEarlier.clear();
      msClaimedFile.clear();
      DownloadFilesForComp(false);
    } else if (mbUploading) {
      WriteFtpLog("clsFtpTransfer.ReInitializeReady: continuing uploading files", true);
      UploadFilesForComp(false);
    }
  });
}

void clsFtpTransfer::ReConnect() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReConnect", [&] {
    if (miReconnects == 4) {
      msErrText = ReconnectMessage();
      WriteFtpLog("clsFtpTransfer.ReConnect: " + msErrText, true);
      mbErrOccurred = true;
      SetReady(false);
      return;
    }
    ++miReconnects;
    if (moFtp && moFtp->State() == 1) {
      const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
      Act([&] { ftp->Disconnect(); });
      while (moFtp && moFtp->State() != 0) {
        g_->machine().loop().DoEvents();
        g_->machine().loop().Sleep(50);
      }
    }
    if (!TestVars()) return;
    WriteFtpLog("clsFtpTransfer.ReConnect: reconnecting to the ftp server", true);
    // The run starts again from its first partner once connected.
    miStartMark = 2;
    ConnectToSRV();
    if (mbBlocking && moFtp) {
      const int32_t number = moFtp->LastError();
      const std::string text = moFtp->LastErrorText();
      Continue([this, number, text] {
        if (number != 0) {
          ConnectReady(number, text);
        } else {
          TransferFiles();
        }
      });
    }
  });
}

// ---------------------------------------------------------------------------
// The upload journal

void clsFtpTransfer::ReadUploadJournal() {
  mUploads.clear();
  msPrevSeqNr.clear();
  mlPrevSeqNrAs = 0;
  const std::string path = NativeOf(msLocalOutFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  os::FileSystem& files = g_->machine().files();
  const bool zip = g_->settings.ZipFTPtransfer;
  for (const std::string& line : WholeLines(text)) {
    const std::vector<std::string> f = SplitAll(line, "\t");
    if (f.size() == 3 && f[0] == "seq" && f[1].size() == 6 && IsDigits(f[1]) && IsDigits(f[2]) &&
        f[2].size() <= 6) {
      msPrevSeqNr = f[1];
      mlPrevSeqNrAs = std::stoi(f[2]);
    } else if ((f.size() == 4 || f.size() == 6) && f[0] == "up" && (f[3] == "0" || f[3] == "1") &&
               IsTransferName(f[2], true, zip) && IsTransferName(f[1], true, zip)) {
      // A record appended in a pass carries the number in hand after it.
      if (f.size() == 6 && !TakeSeq(f[4], f[5], msPrevSeqNr, mlPrevSeqNrAs)) continue;
      mUploads[f[1]] = Upload{f[2], f[3] == "1"};
    } else if (f.size() == 4 && f[0] == "done") {
      if (TakeSeq(f[2], f[3], msPrevSeqNr, mlPrevSeqNrAs)) mUploads.erase(f[1]);
    }
  }
  // An entry whose file is gone was finished.
  std::erase_if(mUploads, [&](const auto& entry) {
    return !files.FileExists(msLocalOutFolder + "\\" + entry.first);
  });
  // A number no file here carries any more binds nothing.
  if (!msPrevSeqNr.empty() && !files.AnyMatch(msLocalOutFolder + "\\" + msPrevSeqNr + ".???")) {
    msPrevSeqNr.clear();
    mlPrevSeqNrAs = 0;
  }
}

void clsFtpTransfer::WriteUploadJournal(bool pbDurable) {
  std::string text;
  if (!msPrevSeqNr.empty() && mlPrevSeqNrAs > 0)
    text += "seq\t" + msPrevSeqNr + "\t" + std::to_string(mlPrevSeqNrAs) + "\n";
  for (const auto& [local, entry] : mUploads)
    text += "up\t" + local + "\t" + entry.remote + "\t" + (entry.stored ? "1" : "0") + "\n";
  const std::string path = NativeOf(msLocalOutFolder + "\\" + kJournalName);
  mJournalAppends.erase(path);
  WriteWholeFile(path, text, pbDurable);
  mJournalAppends[path] = 0;
}

}  // namespace tov
