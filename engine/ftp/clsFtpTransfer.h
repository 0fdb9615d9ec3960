// One transfer of message files with the FTP server, as the manager starts
// and watches it: the transfer object connects its own FTP component,
// moves the files of every FTP and LAN-and-FTP partner and calls the
// manager back (FtpConnectResult after each connect attempt, FtpTransferReady
// between the phases of a two-way transfer and at its end). The manager may
// release it inside such a call, so a transfer keeps a reference to itself
// for the length of each of its callbacks.
//
// A download claims each file before it fetches it: the file is renamed on
// the server to a name of this computer's own that ends in "xxx" (readers
// and uploads pass over such names), fetched into a hidden staging file,
// entered in the partner's transfer journal, put in place under its local
// name, and only then is the claimed copy deleted. A run stopped anywhere
// in between is completed by the next one from the journal and the claimed
// names, so every message arrives exactly once. Files are fetched in
// batches: the journal is synced once for a batch before any of its files
// is put in place.
//
// An upload names each file in the OUT folder's journal with the remote name
// it gets before anything of it goes up, sends it under that name & ".xxx",
// marks it whole, renames it and only then deletes the local file; the files
// of one local number keep one remote number. A run stopped in between is
// finished by the next one under the journalled name, so no message is sent
// twice or parted from its item file. Files go up in batches: the journal is
// synced once for a batch before any of its files is renamed.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"

namespace tov {

class Error;
class SrvGlobals;
class clsComputer;
class clsFTPutils;
class clsManager;
class frmProgress;

namespace os::ftp {
class Ftpx;
}

class clsFtpTransfer : public std::enable_shared_from_this<clsFtpTransfer> {
 public:
  // A transfer set up from the settings, its component made.
  static std::shared_ptr<clsFtpTransfer> Create(SrvGlobals& g);
  virtual ~clsFtpTransfer();
  clsFtpTransfer(const clsFtpTransfer&) = delete;
  clsFtpTransfer& operator=(const clsFtpTransfer&) = delete;

  // The progress window's Cancel.
  virtual void CancelProgress();
  // The state of its FTP component: 0 no connection, 2 connecting; 0 when
  // it has none.
  virtual int16_t FtpState();
  // Whether its FTP component works in blocking mode.
  virtual void IsBlocking(bool value) { mbBlocking = value; }
  virtual bool IsBlocking() const { return mbBlocking; }
  virtual void ConnectToSRV();
  // peMode: 0 upload, 1 download, 2 download and then upload. Returns at
  // once unless blocking.
  virtual void StartFTPfilesTransfer(int32_t peMode);
  int32_t TransferMode() const { return meTransferMode; }
  const std::shared_ptr<clsComputer>& Computer() const { return Computer_; }
  // Its end-of-transfer step has run.
  virtual bool SetReadyHasRun() { return mbSetReadyHasRun; }

  // The component's events.
  void moFtp_Debug(const std::string& DebugMsg);
  void moFtp_DirItem(const std::string& line);
  void moFtp_Disconnected();
  void moFtp_Done(int16_t LastMethod, int32_t ErrorCode, const std::string& ErrorString);
  void moFtp_Progress(int64_t BytesTransfered);

  // The claimed name of a server file (this computer's own, ending "xxx"),
  // and the server name a claimed name came from ("" for any other name).
  static std::string ClaimedName(const std::string& psFile, const std::string& psCompID);
  static std::string UnclaimedName(const std::string& psClaimed, const std::string& psCompID);
  // The names a download takes from a listing.
  // In zip mode numbered ".zip" files travel too.
  static bool IsTransferName(const std::string& psName, bool pbComparePass, bool pbZip = false);
  // The name a file goes up under until it is whole: NNNNNN.xxx for a zip
  // file in zip mode, else the remote name & ".xxx".
  static std::string UploadTempName(const std::string& psRemote, bool pbZip);
  // A transfer journal's text: claimed name to local name, only entries this
  // computer's run could have written; its "seq" line into seq and seq_as.
  static std::map<std::string, std::string> ParseJournal(const std::string& psText,
                                                         const std::string& psCompID, bool pbZip,
                                                         std::string& seq, int32_t& seq_as);
  // Zip mode: OUT's files (in name order, with their sizes) in the archives
  // they go in, in order: each of at most so many entries and bytes, unless
  // one number's files alone are more; the files of a number in one.
  static std::vector<std::vector<std::string>> ArchiveParts(
      const std::vector<std::pair<std::string, int64_t>>& psFiles, size_t plMaxEntries,
      int64_t plMaxBytes);
  // The hidden files of a partner's local folder.
  static constexpr const char* kJournalName = ".ftpjournal";
  static constexpr const char* kStagingPrefix = ".staging.";
  // A fetched file waits under its claimed name in this hidden folder of
  // the local folder: naming a new file there never reads a folder of
  // thousands. Earlier runs staged beside the messages (kStagingPrefix).
  static constexpr const char* kStagingFolder = ".staging";

  const std::vector<std::string>& ListedFiles() const { return marrFiles; }
  int32_t FileIdx() const { return miFileIdx; }

 protected:
  // For scripted stand-ins of a transfer: no component, no settings.
  clsFtpTransfer();

 private:
  explicit clsFtpTransfer(SrvGlobals& g);
  void Init();

  // The run frame.
  void ConnectReady(int32_t piErr, const std::string& psText);
  void TransferFiles();
  void SetNextComputer();
  void ResetComputerVars();
  void SetReady(bool pbErrShown);
  // Selects the partner's server folder; false when the run has ended (its
  // end set here when the folder cannot be selected).
  bool EnterSrvFolder(const std::string& psProc);
  void WriteFtpLog(const std::string& psLine, bool pbMainLog = false);
  void HandleErr(const std::string& psProc);
  void CleanUpVars();
  bool WaitWhileBusy();
  bool TestVars();
  void ShowProgressForm();
  std::string Text(int16_t nr, const std::string& s1 = "", const std::string& s2 = "",
                   const std::string& s3 = "");
  // Runs a step; a run-time error goes to HandleErr under its name.
  template <typename Body>
  void Step(const char* psProc, Body&& body);

  // The download.
  void DownloadFilesForComp(bool pbCompare);
  void GetDirlistReady(int32_t piErr, const std::string& psText);
  void DownloadFile();
  void ClaimReady(int32_t piErr, const std::string& psText);
  void GetFileReady(int32_t piErr, const std::string& psText);
  void DelFileReady(int32_t piErr, const std::string& psText);
  // A file fetched whole and recorded (or placed by an earlier run) waits in
  // the batch; the next file is fetched, or the batch placed when full.
  struct Fetched {
    std::string listed;   // its name in the listing
    std::string claimed;  // its claimed name on the server
    std::string local;    // its name in the local folder
    bool placed = false;  // in place already: only its claimed copy is left
  };
  void QueueFetched(Fetched pFetched);
  // The batch's records synced once, then each file put in place and its
  // claimed copy deleted; then the download goes on.
  void PlaceFetched();
  // The batch's fetched files on disk, or an error.
  void SyncFetched();
  void EndOfPass();
  // The upload.
  void UploadFilesForComp(bool pbCompare);
  void UploadListingReady();
  void UploadFile();
  // The file is whole on the server under its temporary name.
  void PutFileStored(int32_t piErr, const std::string& psText);
  // The file is visible under its remote name.
  void PutFileReady(int32_t piErr, const std::string& psText);
  void PutFileFailed(int32_t piErr, const std::string& psText);
  // The step after an upload's server action: a failure goes to
  // PutFileFailed, else body runs as a step.
  void AfterUploadAction(int32_t piErr, const std::string& psText,
                         const std::function<void()>& body);
  // The file in hand's upload record: its remote name, and whether the
  // server holds it whole.
  void RecordUpload(const std::string& psRemote, bool pbStored);
  // The file in hand is whole on the server under its temporary name
  // (pbRename) or visible already: it waits in the batch, and the next file
  // goes up, or the batch is made visible when full.
  void QueueStored(bool pbRename);
  // The batch's records synced once, then each file of it renamed, its
  // local file deleted; then the upload goes on.
  void RenameStored();
  void EndOfUploadPass();
  // The message files of an OUT folder, in name order.
  std::vector<std::string> OutFiles(const std::string& psFolder);
  // Recovery.
  void ReGetDirList(int32_t piErr);
  void ReInit(int32_t piErr);
  void ReInitializeReady(int32_t piErr, const std::string& psText);
  void ReConnect();
  std::string ReconnectMessage() const;
  // A new component with the settings and this run's events.
  void MakeComponent();
  // Blocking runs: the step after an action, taken by one loop so that a
  // long run does not nest a frame per file. Non-blocking: the Done event
  // takes the run on instead.
  void Continue(std::function<void()> step);
  // Runs a component action; when blocking, its failure is left in
  // LastError for the step that follows.
  void Act(const std::function<void()>& action);
  // When blocking, the step after an action, with its outcome.
  using StepFn = void (clsFtpTransfer::*)(int32_t, const std::string&);
  void Then(StepFn step);
  // Pumps events until the component is idle or disconnected; logs each
  // turn under psProc unless it is null.
  void WaitForIdle(const char* psProc);
  // Zip mode: the files of an OUT folder become one archive in its "zip"
  // folder (psFolder names it on return), and the archives a download pass
  // left in its "Zip" folder are unpacked into IN.
  void UnZipFTPfiles(const std::string& psFolder);
  void ZipFTPfiles(std::string& psFolder);
  // The archive's password from the settings; its default logged once.
  const std::string& ZipPassword();
  // A zip step's failure: reported, and the run goes on.
  void ReportZipError(const Error& e, const char* psProc);
  // A file or archive of the partner that cannot be fetched or unpacked is
  // set aside: one log line, named in the run's one window, and the next
  // goes on. Left on the server (pbOnServer) the run does not count as
  // complete; else it is moved into the rejected folder beside IN.
  void SetAside(const std::string& psName, const std::string& psWhy, bool pbOnServer);
  std::string RejectedFolder() const;
  // False when a file left on the server was told in an earlier run.
  bool ToldFirstTime(const std::string& psWhat);
  // Moves a local file into the rejected folder; false when it cannot.
  bool MoveToRejected(const std::string& psPath);
  // A bound of the run (its time, the low speed) ends it as failed: true
  // when piErr is such a bound.
  bool EndsOnBound(int32_t piErr);
  // A server's refusal of one file, not of the connection.
  static bool IsFileRefusal(int32_t piErr);

  // The transfer journal of the current local folder: claimed name to
  // local name.
  std::map<std::string, std::string> ReadJournal();
  void WriteJournal(const std::map<std::string, std::string>& entries);
  // The upload journal of the current OUT folder: each file in hand with
  // the remote name it was given and whether the server holds it whole,
  // and the last local number with the remote number it became.
  void ReadUploadJournal();
  void WriteUploadJournal(bool pbDurable = true);
  // Replaced whole through a temporary file; an empty text removes it.
  static void WriteWholeFile(const std::string& psTarget, const std::string& psText,
                             bool pbDurable);
  // A journal takes one line per file at its end, with the number in hand
  // after it; it is written whole at the first record of a pass (which
  // drops what a stop in the middle of a line left), after every
  // kCompactAfter records and at the end of the pass. psRecord without its
  // end; whole() writes the journal whole. Each whole write costs a sync of
  // its own: rare beside the one sync of a batch.
  static constexpr int kCompactAfter = 1024;
  // psTarget: the journal's path, or its place in a folder the pass holds.
  void RecordInJournal(const std::string& psTarget, const std::string& psRecord, bool pbDurable,
                       const std::function<void()>& whole);
  void RecordInJournal(const os::FileSystem::Place& psTarget, const std::string& psRecord,
                       bool pbDurable, const std::function<void()>& whole);
  static void AppendLine(const os::FileSystem::Place& psTarget, const std::string& psLine,
                         bool pbDurable);
  // What was appended to a journal, on disk; nothing for a missing one.
  static void SyncJournal(const os::FileSystem::Place& psTarget);
  // Whether a batch has an entry at next: its journal is synced (sync)
  // before the first, and at its end the batch is emptied.
  template <typename Entry, typename Sync>
  static bool NextInBatch(std::vector<Entry>& batch, size_t& next, const Sync& sync) {
    if (next == 0) sync();
    if (next < batch.size()) return true;
    batch.clear();
    next = 0;
    return false;
  }
  // The number in hand as a record carries it: "-\t0" for none.
  std::string SeqFields() const;
  // Puts what a stopped run fetched in place; keeps the claimed names whose
  // server copy is still to be deleted (mJournal) and drops what is done.
  void ResolveJournalLocally();
  std::string NativeOf(const std::string& psPath);
  std::string StagingPath(const std::string& psClaimed);
  // Makes the staging folder once a pass; removes it when it is empty.
  void MakeStagingFolder();
  void DropStagingFolder();
  bool LocalExists(const std::string& psName);
  // The places of the pass in the local folder and in its staging folder:
  // the first of each walks the path from its root, the later ones are
  // found from that folder's handle it holds, a link in the folder refused
  // alike. *exists: whether the entry is there.
  os::FileSystem::Place InPlace(const std::string& psName, bool* exists = nullptr);
  os::FileSystem::Place StagedPlace(const std::string& psClaimed);
  os::FileSystem::Place JournalPlace() { return InPlace(kJournalName); }
  os::FileSystem::Place HeldPlace(std::optional<os::FileSystem::Place>& held,
                                  const std::string& psFolder, const std::string& psName,
                                  bool* exists);
  // Fetches the claimed file into the staging folder.
  void FetchToStaging(const std::string& psClaimed);

  SrvGlobals* g_ = nullptr;
  std::shared_ptr<os::ftp::Ftpx> moFtp;
  std::shared_ptr<clsComputer> Computer_;
  std::unique_ptr<clsFTPutils> moFtpUtils;
  std::shared_ptr<frmProgress> mfrmProgress;
  int32_t meTransferMode = 0;
  bool mbBlocking = false;
  int32_t miStartMark = 0;
  bool mbDownloading = false;
  bool mbUploading = false;
  bool mbComparePass = false;
  int32_t miCompIdx = -1;
  std::string msHost, msUser, msPassword;
  std::string msSrvFolder;
  std::string msLocalInFolder, msLocalOutFolder;
  std::vector<std::string> marrFiles{""};
  int32_t miFileIdx = 0;
  std::string msCurFile, msRemoteFile;
  bool mbRenumber = false;
  int32_t mlHighestSeqNr = 0;
  std::string msPrevSeqNr;
  std::string msFailedFile;
  int32_t miFileTries = 0;
  bool mbDirItemFired = false;
  bool mbMsgListed = false;
  int32_t miDirListTries = 0, miReinitTries = 0, miReconnects = 0;
  int64_t mlFileSize = 0;
  int32_t mlErrNr = 0;
  std::string msErrText;
  bool mbErrOccurred = false;
  bool mbUserCanceled = false;
  bool mbSetReadyHasRun = false;
  bool mbVarsCleaned = false;
  // The run left files on the server: it ends quietly but is not complete.
  bool mbIncomplete = false;

  // The claim of the file in hand: its claimed name on the server, and
  // whether it was claimed by an earlier run (listed under that name).
  std::string msClaimedFile;
  bool mbStagingMade = false;
  // The pass's held places (see InPlace) and the local folder they are in.
  std::optional<os::FileSystem::Place> mInPlace, mStagingPlace;
  std::string msPlacesFolder;
  std::map<std::string, bool> mClaimedEarlier;
  // The current pass's journal entries still waiting for their server
  // deletion, by claimed name.
  std::map<std::string, std::string> mJournal;
  // Names this run refused, each logged once.
  std::set<std::string> mRefusedLogged;
  std::string msZipPsw;
  bool mbZipPswRead = false;
  // The tick of the machine's clock at which the run stops, and its minutes.
  int64_t mlDeadlineTick = 0;
  int32_t miMaxRunMinutes = 0;
  // What this run set aside, for its one window, and the listed sizes.
  std::vector<std::string> marrSetAside;
  std::set<std::string> msetRejectedFolders;
  std::map<std::string, int64_t> mListedSizes;

  struct Upload {
    std::string remote;  // the name on the server, without its folder
    bool stored = false;
  };
  std::map<std::string, Upload> mUploads;
  // The records at each journal's end since it was last written whole in
  // this pass; none for a journal not written whole yet.
  std::map<std::string, int> mJournalAppends;
  int32_t mlPrevSeqNrAs = 0;
  // The files of the pass in name order, and the next one to take.
  std::vector<std::string> marrOutFiles;
  size_t miOutIdx = 0;
  // The download's batch, the next of it to place, and whether the pass
  // ends once it is placed.
  static constexpr size_t kFetchedBatch = 32;
  std::vector<Fetched> marrFetched;
  size_t miFetchedIdx = 0;
  bool mbPassEnds = false;
  // The files whole on the server whose records wait for one sync before
  // they are renamed, in order, and the next to rename.
  struct Stored {
    std::string local;
    bool rename = true;  // false: visible already
  };
  static constexpr size_t kStoredBatch = 32;
  std::vector<Stored> marrStored;
  size_t miStoredIdx = 0;
  // Temporary upload names the last listing showed.
  std::set<std::string> mServerPartials;
  std::function<void()> mNextStep;
  bool mbInStepLoop = false;
};

}  // namespace tov
