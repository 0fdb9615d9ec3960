/*
 * Runs one FTP transfer as a chain of steps. StartFTPfilesTransfer connects, TransferFiles selects
 * the server folder, and SetNextComputer takes the partners in turn until SetReady ends the run.
 * Without blocking, each server action returns at once and moFtp_Done picks the next step from the
 * action that finished; in blocking mode the caller goes on itself. Listing lines arrive through
 * moFtp_DirItem, which fills the lists the later steps work through. Steps begin with TestVars,
 * because an event can still arrive after CleanUpVars has released the component.
 */
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/ftp/clsFtpTransfer_internal.h"

namespace tov {

using namespace ftp_internal;

// ---------------------------------------------------------------------------
// Names

std::string clsFtpTransfer::ClaimedName(const std::string& psFile, const std::string& psCompID) {
  return psFile + kClaimMark + psCompID + ".xxx";
}

std::string clsFtpTransfer::UnclaimedName(const std::string& psClaimed,
                                          const std::string& psCompID) {
  // The tail must match exactly what ClaimedName appends. The name has to be longer than the tail,
  // so that something is left of the original: an empty result means "not claimed by this
  // computer". An empty ID is refused because its tail would carry no owner.
  const std::string tail = std::string(kClaimMark) + psCompID + ".xxx";
  if (psCompID.empty() || psClaimed.size() <= tail.size() || !psClaimed.ends_with(tail)) return "";
  return psClaimed.substr(0, psClaimed.size() - tail.size());
}

bool clsFtpTransfer::IsTransferName(const std::string& psName, bool pbComparePass, bool pbZip) {
  try {
    // The joined path is thrown away. The call is made for the Error it raises on a name it
    // refuses, and such a name is not downloaded.
    os::JoinName("C:", psName);
  } catch (const Error&) {
    return false;
  }
  // Zip files travel only in zip mode; "xxx" marks a file still in transfer.
  if (IsMessageName(psName))
    return (pbZip || !EndsWithI(psName, ".zip")) && !EndsWithI(psName, ".xxx");
  // The exact spelling counts here, unlike the extensions, which are compared without regard to
  // case. Outside a compare pass the name falls through and is refused.
  if (pbComparePass && psName == "CmpIDs.txt") return true;
  // "z_" and ".txt" take 6 characters, so a longer name has at least one between them. For
  // "z_ab12.txt", 10 characters long, the part tested is the 4 from position 2, "ab12".
  if (psName.size() > 6 && psName.starts_with("z_") && EndsWithI(psName, ".txt"))
    return IsAlnum(std::string_view(psName).substr(2, psName.size() - 6));
  return false;
}

// In zip mode "000123.zip" keeps its first 7 characters, "000123.", and becomes "000123.xxx";
// "000123.msg" becomes "000123.msg.xxx". Both end in "xxx", which is how moFtp_DirItem recognises
// an unfinished upload in a later listing.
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
  // Init cannot move into the constructor: MakeComponent needs weak_from_this, which is empty
  // until a shared_ptr owns the object.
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
  // A single empty string stands for an empty list. moFtp_DirItem overwrites that slot with the
  // first name and appends after it.
  marrFiles = {""};
}

void clsFtpTransfer::MakeComponent() {
  moFtp.reset();
  try {
    moFtp = std::make_shared<os::ftp::Ftpx>(g_->machine());
  } catch (const std::exception&) {
    // One more try after a short pause. If that fails too, moFtp stays null, which is why its
    // users test it before use.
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
  // Handlers holding a shared_ptr would close a circle, run to component to handler to run, and
  // keep both alive until moFtp is reset.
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
  // A component made during a run takes over the deadline already set. Before
  // StartFTPfilesTransfer the value is still 0, so that method sets it again.
  moFtp->Deadline(mlDeadlineTick);
}

clsFtpTransfer::~clsFtpTransfer() {
  // The protected constructor leaves g_ null, and then there is nothing to log or disconnect.
  if (g_ == nullptr) return;
  try {
    // The weak references have expired by now, so events fired while this disconnects do not reach
    // the object being destroyed. Exceptions are caught because one leaving a destructor ends the
    // program.
    CleanUpVars();
    if (g_->ftpLog) WriteFtpLog("clsFtpTransfer.Class_Terminate fires", true);
  } catch (...) {
  }
}

// ---------------------------------------------------------------------------
// Small helpers

void clsFtpTransfer::WriteFtpLog(const std::string& psLine, bool pbMainLog) {
  // Without an FTP log the main log gets nothing either, even when pbMainLog is set.
  if (!g_->ftpLog) return;
  g_->ftpLog->WriteToLog(psLine);
  if (pbMainLog && g_->mainLog != nullptr) g_->mainLog->WriteToLog(psLine);
}

std::string clsFtpTransfer::Text(int16_t nr, const std::string& s1, const std::string& s2,
                                 const std::string& s3) {
  return g_->lang != nullptr ? g_->lang->GetStr(nr, s1, s2, s3) : std::string();
}

// False tells the caller to stop because the run was cleaned up. If the end step has not run yet,
// it runs here, so that the busy flag is cleared and the manager is told.
bool clsFtpTransfer::TestVars() {
  if (!mbVarsCleaned) return true;
  WriteFtpLog("clsFtpTransfer.TestVars: mbVarsCleaned = True so quiting");
  if (!mbSetReadyHasRun) SetReady(false);
  return false;
}

bool clsFtpTransfer::WaitWhileBusy() {
  // The event loop may run handlers that end the transfer and reset moFtp. Callers therefore stop
  // waiting on false and read the component's state again after each turn.
  g_->machine().loop().DoEvents();
  g_->machine().loop().Sleep(100);
  return moFtp != nullptr;
}

int16_t clsFtpTransfer::FtpState() { return moFtp ? moFtp->State() : 0; }

std::string clsFtpTransfer::NativeOf(const std::string& psPath) {
  return g_->machine().files().Resolve(psPath).string();
}

std::string clsFtpTransfer::StagingPath(const std::string& psClaimed) {
  return msLocalInFolder + "\\" + kStagingFolder + "\\" + psClaimed;
}

void clsFtpTransfer::MakeStagingFolder() {
  // The flag saves a disk call per file. ResetComputerVars clears it, since the next partner may
  // have another local folder.
  if (mbStagingMade) return;
  fs::create_directories(NativeOf(msLocalInFolder + "\\" + kStagingFolder));
  mbStagingMade = true;
}

void clsFtpTransfer::DropStagingFolder() {
  // fs::remove deletes a directory only when it is empty, and with an error_code it reports a
  // failure instead of throwing.
  std::error_code ec;
  // Left while it still holds a file.
  fs::remove(NativeOf(msLocalInFolder + "\\" + kStagingFolder), ec);
  mbStagingMade = false;
  // The held place belongs to the folder just removed, so the next fetch has to look it up again.
  mStagingPlace.reset();
}

// Batch entries from miFetchedIdx on may not be on disk under their local names yet. A disk check
// alone could give two files of one batch the same name. Case is ignored in this comparison.
bool clsFtpTransfer::LocalExists(const std::string& psName) {
  // A name the download's batch holds is taken.
  for (size_t i = miFetchedIdx; i < marrFetched.size(); ++i)
    if (os::text::Lower(marrFetched[i].local) == os::text::Lower(psName)) return true;
  bool exists = false;
  const os::FileSystem::Place place = InPlace(psName, &exists);
  if (place.guarded()) return exists;
  // Outside the guarded roots a link counts by what it leads to.
  std::error_code ec;
  return fs::exists(place.native, ec);
}

os::FileSystem::Place clsFtpTransfer::HeldPlace(std::optional<os::FileSystem::Place>& held,
                                                const std::string& psFolder,
                                                const std::string& psName, bool* exists) {
  // Held places belong to one local folder, so a change of folder drops both. The held parameter
  // refers to one of these two members, so the reset empties it as well and the code below takes
  // the full lookup.
  if (msPlacesFolder != msLocalInFolder) {
    mInPlace.reset();
    mStagingPlace.reset();
    msPlacesFolder = msLocalInFolder;
  }
  os::FileSystem& files = g_->machine().files();
  if (held) return files.LocateIn(*held, psFolder, psName, "Resolve", exists);
  os::FileSystem::Place place = files.Locate(psFolder + "\\" + psName, false, "Resolve");
  if (exists) {
    // With AT_SYMLINK_NOFOLLOW a link counts as an entry itself, even when what it points to is
    // gone.
    struct stat st;
    *exists = ::fstatat(place.dir(), place.name(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  }
  // Held only once the folder itself was reached.
  if (!fs::path(place.entry).has_parent_path()) held = place;
  return place;
}

os::FileSystem::Place clsFtpTransfer::InPlace(const std::string& psName, bool* exists) {
  return HeldPlace(mInPlace, msLocalInFolder, psName, exists);
}

os::FileSystem::Place clsFtpTransfer::StagedPlace(const std::string& psClaimed) {
  return HeldPlace(mStagingPlace, msLocalInFolder + "\\" + kStagingFolder, psClaimed, nullptr);
}

void clsFtpTransfer::FetchToStaging(const std::string& psClaimed) {
  // The folder must be there before the lookups below, which start from it or check it.
  MakeStagingFolder();
  // The first fetch of a pass walks to the staging folder, the others
  // start from its handle; a link put in its place is refused.
  if (mStagingPlace && msPlacesFolder == msLocalInFolder)
    InPlace(kStagingFolder);
  else
    StagedPlace(psClaimed);
  // The place can still be empty if the folder itself was not reached. Then null is passed and the
  // path alone names the target.
  moFtp->GetFile(psClaimed, StagingPath(psClaimed), mStagingPlace ? &*mStagingPlace : nullptr);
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
  // The size test prevents a division by zero. With 512 of 2048 bytes the bar goes to 25; dividing
  // as whole numbers would give 0 until the last byte.
  if (mlFileSize != 0 && mfrmProgress)
    mfrmProgress->NextProgBarPosition(
        static_cast<int32_t>(static_cast<double>(BytesTransfered) / mlFileSize * 100));
}

// Sorts one listing line; the first test that matches decides. Claimed names and temporary upload
// names come before the general file tests, which would otherwise drop them instead of recording
// them for recovery.
void clsFtpTransfer::moFtp_DirItem(const std::string& line) {
  // Set ahead of every filter, so it tells that the server listed something, even if the line is
  // then ignored.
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
    // The name is what follows the last blank: "-rw-r--r-- 1 a b 120 Jan 1 10:00 000123.msg" gives
    // "000123.msg". A line without blanks is taken whole.
    const size_t blank = bare.rfind(' ');
    bare = blank == std::string::npos ? bare : bare.substr(blank + 1);
    const std::string original = UnclaimedName(bare, g_->compIDthis);
    if (mbDownloading && !original.empty()) {
      if (!IsTransferName(original, mbComparePass, g_->settings.ZipFTPtransfer)) {
        WriteFtpLog("clsFtpTransfer.moftp_DirItem: item ignored: " + line);
        return;
      }
      // True when the journal already has this claimed name, which means that only its server copy
      // is still to be deleted.
      const bool journaled = mJournal.count(bare) != 0;
      mClaimedEarlier[bare] = journaled;
      mListedSizes[bare] = os::ftp::ListingSize(line);
      // Finds the end of the claimed names at the front of the list, so they keep their listing
      // order and precede new files. With two claimed names and then "000007.msg", a third claimed
      // name goes in at index 2.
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
      // Remembered by its temporary name, so that the upload steps can tell that an earlier
      // attempt left this file on the server.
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
      // The set is asked first, so ToldFirstTime is called at most once per name and folder in a
      // run, however often the listing is repeated.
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
  // While uploading, files still on the server only raise the highest number seen: "000041.msg"
  // followed by "000039.msg" leaves 41. The digit test comes first because SeqNrOf reads a number
  // from the name.
  if (clsProtocolProc::IsValidNumericFile(name) && IsDigits(name.substr(0, 6)))
    mlHighestSeqNr = std::max(mlHighestSeqNr, SeqNrOf(name));
  WriteFtpLog("clsFtpTransfer.moftp_DirItem: item still on server: " + name);
}

void clsFtpTransfer::moFtp_Done(int16_t LastMethod, int32_t ErrorCode,
                                const std::string& ErrorString) {
  // A step below may lead to a manager callback that releases the last outside reference to this
  // run.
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
  // In blocking mode the code that started the action also takes the next step. Going on here as
  // well would run that step twice.
  if (mbBlocking) return;
  // A disconnect is exempt because CleanUpVars makes it while ending the run; its outcome must not
  // start another end.
  if (LastMethod != os::ftp::kActionDisconnect && EndsOnBound(ErrorCode)) return;
  // For actions that no step waits for: success needs nothing more, a failure goes to the common
  // error handling.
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
    // While downloading, a rename is the claim of a file; while uploading, it makes a stored file
    // visible. This test has to stand before the plain rename test below.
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
    // Stays set, with monitoring stopped, until SetReady clears it and starts monitoring again.
    g_->gbFtpBusy = true;
    if (g_->goManager) g_->goManager->StopMonitoring(false);
    // Tells ConnectReady to go on to TransferFiles. A ConnectToSRV called on its own before any
    // start leaves the mark at 0 and only connects.
    miStartMark = 2;
    meTransferMode = peMode;
    // The whole run is bounded on the machine's clock.
    miMaxRunMinutes = clsFTPutils::kDefaultMaxRunMinutes;
    if (g_->registry != nullptr) {
      const int32_t stored =
          g_->registry->GetLongValue(kHkcu, g_->settingsKey, "FtpMaxRunMinutes", true);
      // A missing, zero or negative setting keeps the default, so the run cannot be left without a
      // time limit.
      if (stored > 0) miMaxRunMinutes = stored;
    }
    // Widened before multiplying: 30 minutes are 1800000 ms, but 40000 minutes would be
    // 2400000000, more than 32 bits hold.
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
    // Without blocking, the Done event leads to ConnectReady, which starts the files. In blocking
    // mode the outcome is read from LastError here.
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
  // Keeps the component alive through Connect, because an event fired inside it may reset moFtp.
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
      // A failed connect releases the component here without SetReady; the manager hears of it
      // through FtpConnectResult below.
      CleanUpVars();
    } else {
      WriteFtpLog(
          "clsFtpTransfer.ConnectReady: " + std::string(mbBlocking ? "Blocking" : "NON-blocking") +
              " connection established to FTP server " + (moFtp ? moFtp->HostName() : msHost),
          true);
      if (!mbBlocking && miStartMark == 2) TransferFiles();
    }
    if (g_->goManager) {
      // The local copy keeps the manager alive for the length of the call, even if g_ lets go of
      // it meanwhile.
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
    // Modes 1 and 2 both begin with the download. SetNextComputer switches mode 2 to uploading
    // once the partners are through.
    mbDownloading = meTransferMode != 0;
    mbUploading = meTransferMode == 0;
    if (!g_->goComputers) Raise(91, "clsFtpTransfer.TransferFiles");
    std::string path = g_->goComputers->FTPsrvPath();
    msSrvFolder = path;
    // Still needed after the folder change, for LastError, by which time moFtp may have been
    // reset.
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    const bool ok = moFtpUtils->SetFTPFolder(*ftp, path);
    if (mbVarsCleaned) return;  // a failed change ended the run meanwhile
    if (ok) {
      ShowProgressForm();
      // SetNextComputer adds one before it looks, so -1 makes it begin with partner 0.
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

// Clears what belongs to one partner. Fields that gather results for the whole run, such as
// marrSetAside, mRefusedLogged, miReconnects, mbIncomplete and mbErrOccurred, are deliberately
// absent: clearing them here would lose what earlier partners reported.
void clsFtpTransfer::ResetComputerVars() {
  miFileTries = miDirListTries = miReinitTries = miFileIdx = 0;
  marrFiles = {""};
  mbRenumber = false;
  msPrevSeqNr.clear();
  msFailedFile.clear();
  msCurFile.clear();
  msRemoteFile.clear();
  msClaimedFile.clear();
  mbStagingMade = false;
  mlHighestSeqNr = 0;
  mbDirItemFired = mbComparePass = false;
  mClaimedEarlier.clear();
  mJournal.clear();
  mUploads.clear();
  mlPrevSeqNrAs = 0;
  marrOutFiles.clear();
  miOutIdx = 0;
  marrStored.clear();
  miStoredIdx = 0;
  marrFetched.clear();
  miFetchedIdx = 0;
  mbPassEnds = false;
  mServerPartials.clear();
  mListedSizes.clear();
}

void clsFtpTransfer::SetNextComputer() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.SetNextComputer", [&] {
    const auto& partners = g_->gaComputers;
    // Still null after the loop means that no partner is left in this phase.
    Computer_.reset();
    // The index lives in a member, so each call goes on where the last one stopped. With connect
    // modes 0, 1, 3, 2 the calls select indexes 1 and 3, and the next one ends the phase.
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
      // The upload goes through the same partners again from the first.
      miCompIdx = -1;
      WriteFtpLog(
          "clsFtpTransfer.SetNextComputer: DOWNLOADING files from FTP server is ready; "
          "Uploading files will start");
      if (g_->goManager) {
        const std::shared_ptr<clsManager> manager = g_->goManager;
        manager->FtpTransferReady(false, 2);
      }
      // Recurses only once, since mbDownloading is now false. Its TestVars stops the upload if the
      // manager ended the run in the callback above.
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
  // shared_from_this throws for an object no shared_ptr owns, so that case is tested first. The
  // reference keeps the run alive through the manager calls at the end.
  const std::shared_ptr<clsFtpTransfer> self =
      weak_from_this().expired() ? nullptr : shared_from_this();
  // Set before anything else, because message boxes and waits below can let events in; HandleErr
  // and TestVars then do not start a second end.
  mbSetReadyHasRun = true;
  try {
    // Reported whatever the outcome, and in a try of its own so that a failure here does not keep
    // the rest of the end from running.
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
      // The order decides the outcome: an error outranks a cancel, and a cancel outranks files
      // left behind. Only a run with none of these records its time as a completed transfer.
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
            // CleanUpVars disconnects only in state 1, so an abort still under way is given time
            // to settle in state 0 or 1. The wait also ends when the component is gone.
            while (moFtp && moFtp->State() != 0 && moFtp->State() != 1 && WaitWhileBusy()) {
            }
          }
        }
      } else if (mbIncomplete) {
        WriteFtpLog(
            "clsFtpTransfer.SetReady: files were left on the FTP server or wait here to go "
            "up; this transfer does not count as complete",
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
        // On the first completed run there is no earlier time, so both values become the present
        // one. Later the stored time moves to the "Prev" value before the new one replaces it.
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
  // Reached after errors too, since the blocks above catch them. The run is cleaned up and no
  // longer busy before the manager is told, so the manager finds a finished transfer.
  CleanUpVars();
  g_->gbFtpBusy = false;
  if (g_->goManager) {
    const std::shared_ptr<clsManager> manager = g_->goManager;
    try {
      manager->StartMonitoring(false);
    } catch (...) {
    }
    // Comes last because the manager may release the run here. A StartMonitoring failure is
    // swallowed above so that this call is still made.
    manager->FtpTransferReady(true, meTransferMode);
  }
}

// Works on mlErrNr and msErrText, which the caller must set first.
void clsFtpTransfer::HandleErr(const std::string& psProc) {
  if (mlErrNr == os::ftp::ftperr::kNotLoggedIn) {
    WriteFtpLog("clsFtpTransfer.HandleErr: not logged in, trying to reconnect...", true);
    // A lost login does not count as an error of the run: the method returns before mbErrOccurred
    // is set.
    ReConnect();
    return;
  }
  bool shown = false;
  if (mlErrNr == os::ftp::ftperr::kUnavailable) {
    WriteFtpLog(psProc + " error# (NS) 20550: " + msErrText, true);
    WriteFtpLog("clsFtpTransfer.HandleErr: Tovimer cannot navigate to folder " + msSrvFolder, true);
    g_->ShowMsgBox(Text(1154, msSrvFolder) + "\r\n\r\n" + Text(1155) + "\r\n\r\n" + Text(1156));
    // The user has just seen this reason, so SetReady is told not to show a second window for it.
    shown = true;
  } else {
    WriteFtpLog(psProc + " error# (NS) " + std::to_string(mlErrNr) + ": " + msErrText, true);
  }
  mbErrOccurred = true;
  if (!mbSetReadyHasRun) SetReady(shown);
}

void clsFtpTransfer::CleanUpVars() {
  mbDownloading = mbUploading = false;
  // Several paths end here, the destructor among them; the work below is done once.
  if (mbVarsCleaned) return;
  WriteFtpLog("clsFtpTransfer.CleanUpVars: runs...", true);
  if (!moFtp) {
    WriteFtpLog("clsFtpTransfer.CleanUpVars: moftp is already nothing; exiting");
  } else {
    // The wait below runs events that may reset moFtp; the local reference keeps the component
    // valid for the state test.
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
  // From here on TestVars turns away late events and steps.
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
      // Raised on purpose into the catch below, so an open modal form and a failed show are
      // handled alike: unload, log, carry on.
      if (window->ui().ModalForm())
        Raise(forms::err::kModalFormShown, "clsFtpTransfer.ShowProgressForm");
      window->ShowNoActivate(reg->GetLongValue(kHkcu, g_->settingsKey, "ShowFTPprgMin", true) == 1);
      // Stored only after it was shown, so a non-null mfrmProgress means there is a window to
      // update and later unload.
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
  // Must be set before SetReady, which aborts the action under way only when it finds this flag
  // and no earlier error.
  mbUserCanceled = true;
  SetReady(false);
}

}  // namespace tov
