// The FTP transfer's download: each file claimed, fetched, put in place and
// deleted on the server; and the blocking runs.
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/ftp/clsFtpTransfer_internal.h"

namespace tov {

using namespace ftp_internal;

// ---------------------------------------------------------------------------
// The download

bool clsFtpTransfer::EnterSrvFolder(const std::string& psProc) {
  // The local shared_ptr keeps the connection object alive until the method returns, even if moFtp
  // is reset while the folder walk runs.
  const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
  if (!ftp) Raise(91, psProc);
  std::string folder = msSrvFolder;
  const bool ok = moFtpUtils->SetFTPFolder(*ftp, folder);
  // The cleaned-up flag is read before the result: once the variables are gone, neither the error
  // text nor SetReady may be touched. A false return tells the caller to stop; a failure to be
  // reported has been reported by then.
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

// Starts one pass for the current computer: its main folder when pbCompare is false, its Compare
// folder when true. It only prepares the folders and the numbering and asks for the listing.
// GetDirlistReady takes the answer and DownloadFile walks the list. The end of a main pass starts
// the Compare pass, and the end of that moves on to the next computer.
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
    // Each pass walks to its folders afresh.
    mInPlace.reset();
    mStagingPlace.reset();
    // Compare is added on both sides, Zip below only on the local side. With both in force the
    // files go from <server folder>/Compare to <local folder>\Compare\Zip.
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
    // What a batch of a stopped attempt held is in the journal now.
    marrFetched.clear();
    miFetchedIdx = 0;
    mbPassEnds = false;
    // A number whose first files no longer wait here binds nothing.
    if (mlPrevSeqNrAs > 0 && !g_->machine().files().AnyMatch(msLocalInFolder + "\\" +
                                                             SixDigits(mlPrevSeqNrAs) + ".???")) {
      msPrevSeqNr.clear();
      mlPrevSeqNrAs = 0;
    }

    std::vector<std::string> local_files;
    // With the error code, a folder that cannot be opened gives no entries instead of throwing, so
    // it counts as empty. Names starting with a dot are not counted as waiting files.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(NativeOf(msLocalInFolder), ec)) {
      const std::string name = entry.path().filename().string();
      if (entry.is_regular_file(ec) && !name.starts_with(".")) local_files.push_back(name);
    }
    if (!local_files.empty()) {
      // A result of 0 or less leaves mbRenumber as it was; only an empty folder switches it off
      // here.
      mlHighestSeqNr = g_->goProtProc->GetHighestSeqNr(msLocalInFolder, false);
      if (g_->IsDetailLogging()) {
        std::string all;
        for (const auto& name : local_files) all += " " + name;
        WriteFtpLog("clsFtpTransfer.DownloadFilesForComp: local files still in " + msLocalInFolder +
                        ":  " + all,
                    true);
      }
      if (mlHighestSeqNr > 0) {
        // Example: with 41 the highest number here, 000007.msg from the server is stored as
        // 000042.msg. Otherwise it would be read before messages that arrived earlier.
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
    // Events ran during the wait and may have ended the transfer, so this is checked before the
    // listing is asked for.
    if (mbVarsCleaned) return;
    mbDirItemFired = false;
    ftp->GetDirList();
  });
}

// Takes the answer to a listing request. In a main pass an answer without error is still asked for
// again if mbDirItemFired was not set since the request; a Compare pass accepts such an answer as
// an empty folder.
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
    // Uploads ask for listings too and share this entry point. Their branch leaves before the
    // journal is touched.
    if (mbUploading) {
      UploadListingReady();
      return;
    }
    if (!mbDownloading) return;
    // Journal entries whose claimed copy is gone are done.
    bool changed = false;
    // erase returns the following entry, so the iterator is advanced by hand only for entries that
    // stay. The journal is written once after the loop, and only if something was dropped.
    for (auto it = mJournal.begin(); it != mJournal.end();) {
      if (mClaimedEarlier.count(it->first) == 0) {
        it = mJournal.erase(it);
        changed = true;
      } else {
        ++it;
      }
    }
    if (changed) WriteJournal(mJournal);

    // Two neighbours such as 000012.msg and 000012.txt show that the server lists the files of a
    // number side by side. DownloadFile looks for a missing text file only once this flag is set.
    // Nothing in these methods clears it again.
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
    // A folder without files is one empty string in marrFiles, not an empty vector. The log line
    // further down reads marrFiles[0] and counts on there being an element.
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

// Ends the pass, whether the list is finished or the remaining files must wait. With fetched files
// still open it runs in two rounds: mbPassEnds is set, PlaceFetched works off the batch, and its
// last call comes back here to do the rest.
void clsFtpTransfer::EndOfPass() {
  if (miFetchedIdx < marrFetched.size()) {
    mbPassEnds = true;
    PlaceFetched();
    return;
  }
  WriteFtpLog("clsFtpTransfer.DownloadFile: READY downloading files to " + msLocalInFolder +
                  " total nr of files downloaded: " + std::to_string(miFileIdx),
              true);
  // Only a pass that appended lines to the journal writes it anew from mJournal.
  if (const auto appended = mJournalAppends.find(NativeOf(msLocalInFolder + "\\" + kJournalName));
      appended != mJournalAppends.end() && appended->second > 0)
    WriteJournal(mJournal);
  // No entry of the batch is open at this point, so its staged files have already been moved to
  // their final names.
  DropStagingFolder();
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

// Handles the file at miFileIdx and leaves in one of three ways: it starts a rename or fetch,
// passes on to the batch or the next file, or ends the pass. The normal path is Rename,
// ClaimReady, FetchToStaging, GetFileReady, QueueFetched and back here. The index moves on only
// when a file is queued or set aside, so a retry meets the same file.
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
    // entry is the name the server lists; F is the name without the claim. Server calls need the
    // first, while numbering and messages about a refused file use the second.
    const auto earlier = mClaimedEarlier.find(entry);
    const std::string F =
        earlier != mClaimedEarlier.end() ? UnclaimedName(entry, g_->compIDthis) : entry;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!ftp) Raise(91, "clsFtpTransfer.DownloadFile");
    // A claim of the same name still in the batch is finished first: its
    // claimed copy goes before this file takes that name.
    const std::string claim =
        earlier != mClaimedEarlier.end() ? entry : ClaimedName(F, g_->compIDthis);
    for (size_t i = miFetchedIdx; i < marrFetched.size(); ++i) {
      if (marrFetched[i].claimed != claim) continue;
      // miFileIdx has not moved, so once the batch is worked off DownloadFile is called for this
      // same file again.
      PlaceFetched();
      return;
    }

    // Fetched and in place in an earlier run: only its claimed copy is left.
    if (earlier != mClaimedEarlier.end() && earlier->second) {
      WriteFtpLog("clsFtpTransfer.DownloadFile: deleting the claimed copy " + entry +
                  " of a file fetched earlier");
      // The last field marks the file as already placed: SyncFetched then opens it under its local
      // name and PlaceFetched skips the move. The journal must hold this entry, because operator[]
      // would add an empty local name for an unknown one.
      QueueFetched({entry, entry, mJournal[entry], true});
      return;
    }

    // Larger than a message may be: never fetched.
    if (const auto listed = mListedSizes.find(entry); listed != mListedSizes.end() &&
                                                      ftp->MaxFileBytes() > 0 &&
                                                      listed->second > ftp->MaxFileBytes()) {
      // A limit of 0 switches this check off, and a file of exactly the limit is still fetched.
      SetAside(F,
               "it is " + std::to_string(listed->second) + " bytes, more than " +
                   std::to_string(ftp->MaxFileBytes()) + " (FtpMaxFileKB)",
               true);
      ++miFileIdx;
      DownloadFile();
      return;
    }

    // The text file is looked for up to two places before and after this one, which covers a .msg,
    // .rtf and .txt standing together in any order. Names claimed earlier are compared without
    // their claim. At index 0 the window is cut to 0 to 2.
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
      // The count lives in the registry, so it carries over from run to run, and it is one count
      // for all files. Starting from -1, three passes without the text file store 0, 1 and 2 and
      // end there. The fourth reaches 3, sets the count back to -1 and downloads the file without
      // its companion.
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
          // The whole pass ends, not just this file, so later numbers do not overtake the one that
          // is waiting.
          EndOfPass();
          return;
        }
      }
    }

    // The local name: renumbered to follow what IN still holds, and never
    // one that is taken.
    std::string local = F;
    // F looked at and found free in this step: no second look.
    bool seen_free = false;
    // Only numbered message files may get another number. Any other name is kept, and if it is
    // taken the pass stops at the check further down.
    const bool numbered = clsProtocolProc::IsValidNumericFile(F) && IsMessageName(F);
    // Example: 000007.msg was stored as 000042.msg, so 000007.txt becomes 000042.txt without using
    // up a new number.
    if (numbered && F.substr(0, 6) == msPrevSeqNr && mlPrevSeqNrAs > 0) {
      // The files of one number keep one number here, also when an earlier
      // run placed the first of them.
      local = SixDigits(mlPrevSeqNrAs) + F.substr(6);
    } else if (numbered) {
      // Renumbering also starts in the middle of a pass, at the first name already taken here. The
      // assignment inside the condition keeps the result of the lookup; while renumbering is on,
      // the lookup is not made at this point.
      if (!mbRenumber && !(seen_free = !LocalExists(F))) {
        mbRenumber = true;
        mlHighestSeqNr = g_->goProtProc->GetHighestSeqNr(msLocalInFolder, false);
        // Names the batch holds are taken too.
        for (size_t i = miFetchedIdx; i < marrFetched.size(); ++i)
          if (IsMessageName(marrFetched[i].local))
            mlHighestSeqNr = std::max(mlHighestSeqNr, SeqNrOf(marrFetched[i].local));
        // Forgetting the previous number makes the code below give this file a new one.
        msPrevSeqNr.clear();
      }
      if (mbRenumber) {
        const int32_t N = SeqNrOf(F);
        // Example with 41 as the highest: a free 000042.msg follows on by itself, so it keeps its
        // name and renumbering ends. 000050.msg would become 000042.msg and renumbering would go
        // on.
        if (N == mlHighestSeqNr + 1 && (seen_free = !LocalExists(F))) {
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
    // The lookup is skipped only if F was just found free and is kept as it is. A name made by
    // renumbering is looked up here, since a rename onto an existing file would replace it.
    if (!(seen_free && local == F) && LocalExists(local)) {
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
      // The file already has its claimed name on the server, so there is no rename and ClaimReady
      // is not needed.
      FetchToStaging(entry);
      return;
    }
    msClaimedFile = ClaimedName(F, g_->compIDthis);
    WriteFtpLog("clsFtpTransfer.DownloadFile: claiming file " + F + " as " + msClaimedFile);
    ftp->Rename(F, msClaimedFile);
  });
}

// Takes the outcome of the rename. miFileIdx, msCurFile and msClaimedFile must still be as
// DownloadFile left them, because both the fetch and the error path rely on them.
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
    FetchToStaging(msClaimedFile);
  });
}

// Takes the outcome of a fetch, or of a claim that failed. A refusal of this one file skips it,
// any other error restarts the connection with ReInit, and a success is recorded in the journal
// and queued. The file is still in staging when this method is done with it.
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
      // The first failure of a file sets the count to 1, and the next four raise it to 5, each
      // followed by a new start. The sixth in a row ends the run with an error. A failure of
      // another file starts again at 1.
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
    // never fetches it twice; the record reaches the disk with its batch's.
    mJournal[msClaimedFile] = msCurFile;
    // A line with + adds claimed and local name, separated by tabs; DelFileReady takes the entry
    // out with a - line. mJournal is changed first, so a full rewrite from it already contains the
    // entry.
    RecordInJournal(JournalPlace(), "+\t" + msClaimedFile + "\t" + msCurFile, false,
                    [&] { WriteJournal(mJournal); });
    // The text file comes last of its number: the number is complete.
    if (EndsWithI(msCurFile, ".txt")) {
      msPrevSeqNr.clear();
      mlPrevSeqNrAs = 0;
    }
    WriteFtpLog("clsFtpTransfer.GetFileReady: File retrieved successfully; moFtp.State = " +
                std::to_string(FtpState()) + " " + msClaimedFile + " waits for its batch");
    QueueFetched({F, msClaimedFile, msCurFile, false});
  });
}

// From here on the file is known by its batch entry, since miFileIdx already points to the next
// one. The batch is worked off when kFetchedBatch entries are open; a smaller rest is picked up by
// EndOfPass.
void clsFtpTransfer::QueueFetched(Fetched pFetched) {
  marrFetched.push_back(std::move(pFetched));
  ++miFileIdx;
  if (marrFetched.size() - miFetchedIdx >= kFetchedBatch) {
    PlaceFetched();
  } else {
    DownloadFile();
  }
}

// Handles one batch entry per call: moves the staged file to its final name, then asks the server
// to delete the claimed copy. DelFileReady steps to the next entry and calls this again. With no
// entry left, control goes to EndOfPass or back to DownloadFile.
void clsFtpTransfer::PlaceFetched() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.GetFileReady", [&] {
    // The batch's files, then its records, on disk before the first file
    // takes its name and its claimed copy is deleted on the server.
    if (miFetchedIdx == 0) SyncFetched();
    if (!NextInBatch(marrFetched, miFetchedIdx, [&] { SyncJournal(JournalPlace()); })) {
      if (mbPassEnds) {
        // Cleared first, so that a later batch does not end its pass too early.
        mbPassEnds = false;
        EndOfPass();
      } else {
        DownloadFile();
      }
      return;
    }
    const Fetched& next = marrFetched[miFetchedIdx];
    msClaimedFile = next.claimed;
    msCurFile = next.local;
    if (!next.placed) {
      const os::FileSystem::Place from = StagedPlace(msClaimedFile);
      const os::FileSystem::Place to = InPlace(msCurFile);
      // The move happens in one step, so a reader of the folder never sees a partly written file
      // under the final name. It works only within one file system, so staging must be on the same
      // one as the target.
      if (::renameat(from.dir(), from.name(), to.dir(), to.name()) != 0)
        throw fs::filesystem_error("rename", from.native, to.native,
                                   std::error_code(errno, std::generic_category()));
    }
    WriteFtpLog("clsFtpTransfer.GetFileReady: " + msCurFile +
                " is in place; deleting file on server " + msClaimedFile);
    while (moFtp && moFtp->State() != 0 && moFtp->State() != 1) {
      g_->machine().loop().Sleep(50);
      g_->machine().loop().DoEvents();
      WriteFtpLog("clsFtpTransfer.GetFileReady: ftpx.state NOT NORMAL!: " +
                  std::to_string(FtpState()));
    }
    // The wait above also ends when moFtp is gone, so the state is checked again before moFtp is
    // used.
    if (!TestVars()) return;
    moFtp->Delete(msClaimedFile);
  });
}

// Writes each file of the batch through to disk. One failure raises an error before any file of
// the batch is moved or deleted on the server. O_NOFOLLOW makes the open fail on a symbolic link,
// and a failing close counts as a failed sync.
void clsFtpTransfer::SyncFetched() {
  for (const Fetched& fetched : marrFetched) {
    const os::FileSystem::Place place =
        fetched.placed ? InPlace(fetched.local) : StagedPlace(fetched.claimed);
    bool ok = os::FileFaults::Hit(os::FileOp::kSync, place.native.string()) == 0;
    const int fd = ok ? ::openat(place.dir(), place.name(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC) : -1;
    ok = fd >= 0 && os::SyncFile(fd) == 0;
    if (fd >= 0 && ::close(fd) != 0) ok = false;
    // Unsynced, the partner's copy stays on the server: fetched again next run.
    if (!ok)
      Raise(75, "clsFtpTransfer.GetFileReady", "The fetched file " + fetched.local +
                                                   " cannot be written to disk");
  }
}

// Takes the outcome of deleting a claimed copy. On success the journal entry goes and the next
// batch entry follows. A failed deletion is tried once more, and a second failure ends the run.
void clsFtpTransfer::DelFileReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  (void)psText;
  const auto self = shared_from_this();
  // An answer that arrives with no open entry is ignored; the index below would be out of range.
  if (miFetchedIdx >= marrFetched.size()) return;
  const std::string F = marrFetched[miFetchedIdx].listed;
  Step("clsFtpTransfer.DelFileReady", [&] {
    if (piErr == 0) {
      WriteFtpLog("clsFtpTransfer.DelFileReady: File " + F +
                  " deleted on the server; processing next file");
      // Fetched at last: a later refusal of that name is told again.
      g_->ftpLeftOnServerTold.erase(
          msSrvFolder + "/set aside " +
          (mClaimedEarlier.count(F) != 0 ? UnclaimedName(F, g_->compIDthis) : F));
      mJournal.erase(msClaimedFile);
      // No sync: a lost line leaves an entry whose claimed copy is gone, which
      // the next listing drops.
      RecordInJournal(JournalPlace(), "-\t" + msClaimedFile, false,
                      [&] { WriteJournal(mJournal); });
      // Any value other than 1 allows a retry, so after a success the next file has its own second
      // attempt.
      miStartMark = 2;
      ++miFetchedIdx;
      if (mfrmProgress) mfrmProgress->NextProgBarPosition(miFileIdx);
      PlaceFetched();
      return;
    }
    WriteFtpLog("clsFtpTransfer.DelFileReady: File " + F + " NOT DELETED on the server!!", true);
    // 1 means the retry has been used. It is set before the wait, so a second failure of this file
    // goes on to the endings below.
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
  // Without blocking, errors go through to the caller. In a blocking run only Error is caught;
  // other exceptions still leave this method.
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

// Runs the steps of a blocking run in a loop instead of inside one another. A step that calls
// Continue only stores its successor and returns, and the outermost call then runs it, so a long
// file list does not deepen the stack. There is room for one waiting step; a second would replace
// it.
void clsFtpTransfer::Continue(std::function<void()> step) {
  if (!mbBlocking) return;
  mNextStep = std::move(step);
  if (mbInStepLoop) return;
  const auto self = shared_from_this();
  mbInStepLoop = true;
  while (mNextStep) {
    const std::function<void()> next = std::move(mNextStep);
    // A moved-from std::function has no defined content, so it is emptied by hand. This must come
    // before next(), which may store the following step.
    mNextStep = nullptr;
    next();
  }
  mbInStepLoop = false;
}

void clsFtpTransfer::Then(StepFn step) {
  if (!mbBlocking) return;
  // Number and text are copied now, because another call on the connection could change them
  // before the step runs. Without a connection the step gets 0 and an empty text.
  const int32_t number = moFtp ? moFtp->LastError() : 0;
  const std::string text = moFtp ? moFtp->LastErrorText() : std::string();
  Continue([this, step, number, text] {
    if (EndsOnBound(number)) return;
    (this->*step)(number, text);
  });
}

// Returns once the state is 0 or 1, or at once if there is no connection. Events run while it
// waits, so a caller must check afterwards that the transfer still stands. With a null psProc it
// waits without logging.
void clsFtpTransfer::WaitForIdle(const char* psProc) {
  while (moFtp && moFtp->State() != 0 && moFtp->State() != 1) {
    g_->machine().loop().Sleep(50);
    g_->machine().loop().DoEvents();
    if (psProc != nullptr)
      WriteFtpLog(std::string(psProc) + ": ftpx.state = " + std::to_string(FtpState()));
  }
}

}  // namespace tov
