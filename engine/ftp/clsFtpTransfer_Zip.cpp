// The FTP transfer in zip mode: OUT's files in one archive, and received
// archives unpacked.
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/ftp/clsFtpTransfer_internal.h"

namespace tov {

using namespace ftp_internal;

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
  // The flag goes up before the read, so the registry lookup, the decryption and the warnings
  // below happen once per object; later calls return the cached password.
  if (mbZipPswRead) return msZipPsw;
  mbZipPswRead = true;
  std::string stored;
  if (g_->registry != nullptr)
    stored = g_->registry->GetStringValue(kHkcu, g_->settingsKey, "WinzipPsw", false);
  if (!stored.empty()) {
    clsEncrypt cipher(g_->encryptSink(), g_->ciphlet, g_->gbOldEncryptionUsed);
    msZipPsw = cipher.Decrypt(stored);
    // A failed decryption shows as an empty result or as this literal text. Both are cleared so
    // that the default takes over below, which then logs its own warning as well.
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
  // The log line above is written first because it is the only report when there is no error
  // handler.
  if (g_->errHandler == nullptr) return;
  g_->errHandler->ErrorNumber(e.Number());
  g_->errHandler->ErrorDescription(e.Description());
  g_->errHandler->HandleError(psProc);
}

// Replaces the last part of the partner's local IN path: C:\Data\P002\IN gives
// C:\Data\P002\rejected. A path without a backslash is kept whole and extended.
std::string clsFtpTransfer::RejectedFolder() const {
  const std::string in = Computer_ ? Computer_->RemotePathFTPlocal() : std::string();
  const size_t slash = in.rfind('\\');
  return (slash == std::string::npos ? in : in.substr(0, slash)) + "\\rejected";
}

// Failures are logged and returned as false rather than raised, so the unpacking loop can go on to
// the next archive.
bool clsFtpTransfer::MoveToRejected(const std::string& psPath) {
  os::FileSystem& files = g_->machine().files();
  try {
    const std::string folder = RejectedFolder();
    if (!files.FolderExists(folder)) fs::create_directories(NativeOf(folder));
    const std::string name = psPath.substr(psPath.rfind('\\') + 1);
    std::string target = folder + "\\" + name;
    // A file rejected earlier under the same name is kept: a second 000001.zip becomes
    // 000001.zip.1, the next 000001.zip.2.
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
  // Set before the repeat checks below, so a file that was already reported still makes this run
  // incomplete.
  if (pbOnServer) mbIncomplete = true;
  if (!mRefusedLogged.insert("set aside " + msSrvFolder + "/" + psName).second) return;
  // mRefusedLogged silences repeats within this object, while this check uses the set in the
  // globals and so also silences later runs. A file kept locally skips it and is reported by each
  // run that rejects it.
  if (pbOnServer && !ToldFirstTime("set aside " + psName)) return;
  WriteFtpLog(
      "clsFtpTransfer.SetAside: " + psName + " from " + partner + " is set aside: " + psWhy +
          (pbOnServer ? "; it stays on the FTP server" : "; it is kept in " + RejectedFolder()),
      true);
  marrSetAside.push_back(psName + " (" + partner + ")");
  msetRejectedFolders.insert(RejectedFolder());
}

// The insert succeeds just for a new folder and text pair, which makes the test and the marking
// one step. Without globals everything counts as new.
bool clsFtpTransfer::ToldFirstTime(const std::string& psWhat) {
  return !g_ || g_->ftpLeftOnServerTold.insert(msSrvFolder + "/" + psWhat).second;
}

bool clsFtpTransfer::IsFileRefusal(int32_t piErr) {
  using namespace os::ftp::ftperr;
  // Permanent replies only: a transient one (450, 451) is tried again.
  return piErr == kTooLarge || piErr == kUnavailable || piErr == 20551 || piErr == 20553;
}

// True means the error was one of the two run bounds and has been dealt with here; false leaves it
// to the caller.
bool clsFtpTransfer::EndsOnBound(int32_t piErr) {
  if (piErr != os::ftp::ftperr::kTimeLimit && piErr != os::ftp::ftperr::kTooSlow) return false;
  // The run has already ended, so the error is only acknowledged: no second log line and no second
  // SetReady.
  if (mbSetReadyHasRun || mbVarsCleaned) return true;
  msErrText = piErr == os::ftp::ftperr::kTimeLimit
                  ? "the transfer has run for " + std::to_string(miMaxRunMinutes) +
                        " minutes (FtpMaxRunMinutes)"
                  : "the server moved the file " + msCurFile +
                        " too slowly (FtpMinBytesPerSec, FtpLowSpeedSecs)";
  WriteFtpLog(
      "clsFtpTransfer.EndsOnBound: " + msErrText + "; it stops here and goes on at its next time",
      true);
  // The error text and this flag are in place before SetReady ends the run, and no member is used
  // after that call.
  mbErrOccurred = true;
  SetReady(false);
  return true;
}

std::vector<std::vector<std::string>> clsFtpTransfer::ArchiveParts(
    const std::vector<std::pair<std::string, int64_t>>& psFiles, size_t plMaxEntries,
    int64_t plMaxBytes) {
  // Files are packed greedily in the order given. Starting with one empty part means an empty list
  // returns one empty part, not none.
  std::vector<std::vector<std::string>> parts(1);
  int64_t bytes = 0;
  for (size_t at = 0; at < psFiles.size();) {
    // The files of one number go together.
    size_t end = at + 1;
    const std::string& first = psFiles[at].first;
    // Only neighbours are joined, so the input must list the files of a number side by side. Other
    // names, such as z_PCB0001.txt, form a group of one.
    if (IsMessageName(first)) {
      while (end < psFiles.size() && IsMessageName(psFiles[end].first) &&
             psFiles[end].first.compare(0, 6, first, 0, 6) == 0)
        ++end;
    }
    int64_t size = 0;
    for (size_t k = at; k < end; ++k) size += psFiles[k].second;
    std::vector<std::string>& last = parts.back();
    // The test for an empty part lets a group that exceeds a bound by itself go alone instead of
    // being split. With a bound of 100 bytes, 60 followed by a group of 30 and 20 makes 110 and
    // starts a new part; a following 20 brings that part to 70 and stays.
    if (!last.empty() && (last.size() + (end - at) > plMaxEntries || bytes + size > plMaxBytes)) {
      parts.emplace_back();
      bytes = 0;
    }
    for (size_t k = at; k < end; ++k) parts.back().push_back(psFiles[k].first);
    bytes += size;
    at = end;
  }
  return parts;
}

// psDir is both input and output: it enters as the OUT folder and becomes its zip subfolder once
// everything is zipped or nothing was waiting. After an error it still names OUT.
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
      // A folder is recovered only if its name yields an archive name: .files.000003.zip gives
      // 000003.zip. Anything else with the prefix is left alone.
      if (!IsMessageName(zip) || !EndsWithI(zip, ".zip")) continue;
      const std::string folder = Z + "\\" + staging;
      // The archive is there, so the staged files are leftovers already contained in it. They are
      // deleted, not zipped again, which would send them twice.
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
      // Every field shaped like a message name counts, whatever its column: a field 000021.zip
      // makes the next archive 000022.zip even if no such file is left here. A missing journal
      // simply yields no lines.
      for (const std::string& field : SplitAll(line, "\t"))
        if (IsMessageName(field)) highest = std::max(highest, SeqNrOf(field));
    }
    // A receiver unpacks no larger archive.
    std::vector<std::pair<std::string, int64_t>> sized;
    for (const std::string& name : names)
      sized.emplace_back(name, files.FileLen(psDir + "\\" + name));
    for (const std::vector<std::string>& part : ArchiveParts(
             sized, static_cast<size_t>(os::zip::kMaxEntries), os::zip::kMaxUnpackedBytes)) {
      // Checked before the increment, so 999999 is the last number used. Parts zipped before the
      // error keep their archives, and the remaining files stay in OUT.
      if (highest >= kMaxSeqNr) Raise(6, "clsFtpTransfer.ZipFTPfiles", "No archive number left");
      const std::string zip = SixDigits(++highest) + ".zip";
      const std::string folder = Z + "\\" + kZipStagingPrefix + zip;
      files.MkDir(folder);
      // Moving the listed files fixes the archive's content: a file that appears in OUT after the
      // listing waits for a later pass.
      for (const std::string& name : part) files.Name(psDir + "\\" + name, folder + "\\" + name);
      // The logged command names OUT as the source, although the files are zipped from the staging
      // folder.
      WriteFtpLog("clsFtpTransfer.ZipFTPfiles: " + os::zip::DescribeZip(Z + "\\" + zip, psDir),
                  true);
      os::zip::ZipAndRemove(files, folder, Z + "\\" + zip, password);
      files.RmDir(folder);
    }
    psDir = Z;
  } catch (const Error& e) {
    // The messages stay where they are (OUT, or a staging folder the next
    // run zips); the pass goes on with the files left in OUT.
    ReportZipError(e, "clsFtpTransfer.ZipFTPfiles");
  }
}

void clsFtpTransfer::UnZipFTPfiles(const std::string& psDir) {
  // Holds a reference until the return, so this object survives even if its owner lets go of it
  // during the calls below.
  const auto self = shared_from_this();
  os::FileSystem& files = g_->machine().files();
  // Cuts the four characters of the trailing \Zip, so C:\Data\P002\IN\Zip gives the IN folder.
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
      // With the archive still present the folder may be half filled, so it is emptied. Without it
      // the unpacking had finished and the folder holds the only copy, which must go on to IN.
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
    // Message files lying directly in temp go to IN before any archive is opened, ahead of the
    // messages unpacked below.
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
    // Counting upwards unpacks the archives in number order, and gaps are skipped. MoveMsgs runs
    // after each one, so the messages reach IN in that order too.
    for (int32_t n = 1; n <= H; ++n) {
      const std::string zip = SixDigits(n) + ".zip";
      const std::string F = psDir + "\\" + zip;
      if (!files.FileExists(F)) continue;
      const std::string folder = T + "\\" + kZipStagingPrefix + zip;
      // Anything under 50 bytes is taken as empty: it is logged and deleted below without being
      // opened.
      if (files.FileLen(F) >= 50) {
        if (mfrmProgress) mfrmProgress->LabelBusy1(Text(1012, psDir));
        WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: " + os::zip::DescribeUnzip(F, T), true);
        std::string failure;
        // This inner catch keeps an error with its own archive; the outer one would end the loop
        // and hold back the later archives.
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
          // The partial folder must go before the archive is moved away: a folder without its
          // archive looks finished to the next run, which would move its files into IN.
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
          // Passes over the deletion below, so an archive that could not be moved stays here and
          // is tried again by the next run.
          continue;
        }
      } else {
        WriteFtpLog("clsFtpTransfer.UnZipFTPfiles: empty zipfile deleted: " + F, true);
      }
      // Deleting the archive marks the unpacking as complete, so it comes after Unzip and before
      // the move. If the move came first, a stop in between would unpack the archive again and
      // deliver its messages twice.
      files.Kill(F);
      // A short archive was never unpacked and has no folder.
      if (files.FolderExists(folder)) {
        if (mfrmProgress) mfrmProgress->LabelBusy1(Text(1013, I));
        protocol.MoveMsgs(folder, I, false);
        files.RmDir(folder);
      }
    }
    // Message files that came unzipped.
    bool plain = false;
    // Archives still lying here, such as one that could not be moved to the rejected folder, do
    // not start the move by themselves.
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

}  // namespace tov
