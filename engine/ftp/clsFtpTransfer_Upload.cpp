// The FTP transfer's upload: each file stored under a temporary name and
// renamed.
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/ftp/clsFtpTransfer_internal.h"

namespace tov {

using namespace ftp_internal;

namespace {
// What a partner's folder that refuses files is told under, and its window.
constexpr const char* kRefusesFiles = "refuses files";
constexpr int16_t kRefusesFilesText = 1260;
}  // namespace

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
    marrStored.clear();
    miStoredIdx = 0;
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
    // A file in hand keeps the number it was given, which the partner may
    // since have fetched past: the files after it follow that number.
    for (const auto& [local, entry] : mUploads) {
      if (!IsMessageName(local) || !IsMessageName(entry.remote) ||
          entry.remote.substr(0, 6) == local.substr(0, 6))
        continue;
      if (!mbRenumber)
        WriteFtpLog("clsFtpTransfer.GetDirListReady: " + local + " is in hand as " + entry.remote +
                    "; the files after it are numbered after it");
      mbRenumber = true;
      mlHighestSeqNr = std::max(mlHighestSeqNr, SeqNrOf(entry.remote));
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
      // The stored files are still in OUT until they are visible.
      if (!marrStored.empty()) {
        RenameStored();
        return;
      }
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
      const bool partial = mServerPartials.count(temp) != 0;
      if (partial) {
        WriteFtpLog("clsFtpTransfer.UploadFile: file " + P + " was uploaded earlier as " +
                    msSrvFolder + "/" + temp + "; renaming it");
      } else {
        WriteFtpLog("clsFtpTransfer.UploadFile: file " + P + " is on the server already as " +
                    msRemoteFile);
      }
      QueueStored(partial);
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
        if (mlHighestSeqNr >= kMaxSeqNr && !marrStored.empty()) {
          RenameStored();
          return;
        }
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
    // Named in the journal before anything of it is on the server. A power
    // cut that loses the line leaves at most a temporary name on the
    // server, which no reader takes.
    mUploads[msCurFile] = Upload{remote, false};
    RecordUpload(remote, false);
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
  AfterUploadAction(piErr, psText, [&] {
    Upload& entry = mUploads[msCurFile];
    if (entry.remote.empty()) Raise(5, "clsFtpTransfer.PutFileReady", "No journal entry");
    entry.stored = true;
    RecordUpload(entry.remote, true);
    QueueStored(true);
  });
}

void clsFtpTransfer::QueueStored(bool pbRename) {
  marrStored.push_back({msCurFile, pbRename});
  if (EndsWithI(msCurFile, ".txt") || EndsWithI(msCurFile, ".zip")) {
    // The text file goes last of its number, an archive alone: the
    // number is complete.
    msPrevSeqNr.clear();
    mlPrevSeqNrAs = 0;
  }
  ++miOutIdx;
  if (marrStored.size() >= kStoredBatch) {
    RenameStored();
  } else {
    UploadFile();
  }
}

void clsFtpTransfer::RenameStored() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.PutFileReady", [&] {
    // Their records on disk before the first is visible: a run stopped
    // after a rename renames no second copy.
    if (!NextInBatch(marrStored, miStoredIdx, [&] {
          SyncJournal(os::FileSystem::Place{NativeOf(msLocalOutFolder + "\\" + kJournalName)});
        })) {
      UploadFile();
      return;
    }
    msCurFile = marrStored[miStoredIdx].local;
    const std::string remote = mUploads[msCurFile].remote;
    if (remote.empty()) Raise(5, "clsFtpTransfer.PutFileReady", "No journal entry");
    msRemoteFile = msSrvFolder + "/" + remote;
    if (!marrStored[miStoredIdx].rename) {
      PutFileReady(0, "");
      return;
    }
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
  AfterUploadAction(piErr, psText, [&] {
    WriteFtpLog("clsFtpTransfer.PutFileReady: File " + msCurFile +
                " uploaded successfully; moFtp.State: " + std::to_string(FtpState()) +
                " deleting local file " + msCurFile);
    ++miFileIdx;
    // The folder takes files again: a later refusal is told again.
    g_->ftpLeftOnServerTold.erase(msSrvFolder + "/" + kRefusesFiles);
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
    // A lost removal only leaves an entry for a file that is gone.
    RecordInJournal(NativeOf(msLocalOutFolder + "\\" + kJournalName), "done\t" + msCurFile, false,
                    [&] { WriteUploadJournal(false); });
    ++miStoredIdx;
    if (mfrmProgress) mfrmProgress->NextProgBarPosition(miFileIdx);
    RenameStored();
  });
}

void clsFtpTransfer::RecordUpload(const std::string& psRemote, bool pbStored) {
  // Synced with the others of its batch before any of them is renamed.
  RecordInJournal(NativeOf(msLocalOutFolder + "\\" + kJournalName),
                  "up\t" + msCurFile + "\t" + psRemote + "\t" + (pbStored ? "1" : "0"), false,
                  [&] { WriteUploadJournal(); });
}

void clsFtpTransfer::AfterUploadAction(int32_t piErr, const std::string& psText,
                                       const std::function<void()>& body) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  if (piErr != 0) {
    PutFileFailed(piErr, psText);
    return;
  }
  Step("clsFtpTransfer.PutFileReady", body);
}

void clsFtpTransfer::PutFileFailed(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.PutFileReady", [&] {
    // A refusal is told once below, not at every run.
    WriteFtpLog("clsFtpTransfer.PutFileReady: PutFile failed, error: " + std::to_string(piErr) +
                    " " + psText,
                !IsFileRefusal(piErr));
    if (IsFileRefusal(piErr)) {
      // The partner's folder refuses files, not the connection: its files
      // wait in OUT under their journalled names, and the other partners go
      // on. Told once until a file goes into that folder again.
      if (ToldFirstTime(kRefusesFiles)) {
        WriteFtpLog("clsFtpTransfer.PutFileFailed: the FTP server refuses files in " + msSrvFolder +
                        " for computer " + Computer_->Name() + ": error " + std::to_string(piErr) +
                        " " + psText + "; they wait in " + msLocalOutFolder +
                        " for a later transfer",
                    true);
        if (!g_->settings.DontShowFTPerrors)
          g_->ShowMsgBox(Text(kRefusesFilesText, msSrvFolder, clsLogging::CutLongLine(psText)));
      }
      mbIncomplete = true;
      SetNextComputer();
      return;
    }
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

}  // namespace tov
