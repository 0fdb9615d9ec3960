// The computers' folders in the LAN server data folder, kept in step with
// the partner list: the folders of a computer that left the list go, and
// those of a computer with a new name take it.
#include <algorithm>
#include <memory>
#include <optional>

#include "engine/computers/PartnerListText.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/frmMessage.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/ftp/clsFTPutils.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {

using namespace computers_internal;

namespace {

// The test is strictly greater, so 20 files bring no busy box and 21 do.
constexpr int32_t kBusyAbove = 20;  // files in a folder that make the deletion long

}  // namespace

// Deletes the server folders of computers that the list no longer names: the computer's own
// folder, and the folder with its name inside every other computer's folder. An unreadable or
// damaged list, a missing folder listing or a base that IsServerDataFolder refuses ends the LAN
// part before anything is deleted.
void clsComputers::DelCompFlds(const std::string& psCnfFile, bool pbOnFTPsrv) {
  const std::string proc = "clsComputers.DelCompFlds";
  if (pbOnFTPsrv) {
    DelCompFldsOnFTPsrv(psCnfFile);
    return;
  }
  os::FileSystem& files = g_.machine().files();
  std::vector<std::string> lines;
  try {
    os::TextFile file(files, psCnfFile, os::TextFile::Mode::Input);
    while (!file.Eof()) lines.push_back(file.LineInput());
    file.Close();
  } catch (...) {
    const Failure f = CurrentFailure();
    LogToSynclog(proc + ": error# and continuing " + std::to_string(f.number) +
                     " could not read from CnfComputers file " + f.description,
                 3);
    return;
  }
  // A damaged list would take every computer's folders with their messages.
  const std::string fault = ListFault(lines);
  if (!fault.empty()) {
    Log(proc + ": no folder is deleted: the list " + psCnfFile + " " + fault);
    return;
  }
  std::string text;
  for (const std::string& line : lines) text += line;
  // Upper case on both sides makes the name search below ignore letter case.
  text = os::text::Upper(text);

  if (!mcolLANcompFlds) GetCompFldsOnLan();
  if (!mcolLANcompFlds) return;
  const std::string& base = cs_srv_path_;
  if (!IsServerDataFolder(base)) {
    Log(proc + ": server folder is not the ToviServer folder! quitting. Folder: " + base);
    return;
  }

  // A reference to the member, so an erased name is gone from mcolLANcompFlds too. Walking from
  // the end keeps an erase from shifting the folders still to come.
  std::vector<std::string>& folders = *mcolLANcompFlds;
  for (size_t at = folders.size(); at-- > 0;) {
    if (at >= folders.size()) continue;
    // A copy, because the element is erased while its name is still needed.
    const std::string gone = folders[at];
    // The equals sign and the separator keep PC1 from being found in =PC10#$. A name still
    // standing as an old name counts as listed too: L004=NEWPC#$OldName=OLDPC#$ keeps the folder
    // OLDPC until its renaming is done.
    if (text.find("=" + os::text::Upper(gone) + "#$") != std::string::npos) continue;
    const std::string announce = Text(g_, 1126, gone);
    LogToSynclog(announce, 0);

    std::shared_ptr<frmMessage> busy;
    bool all_deleted = true;
    // Notes a failed deletion instead of stopping. The busy box opens at the first large folder
    // and serves for the computer's other folders as well.
    const auto remove = [&](const std::string& folder) {
      try {
        if (!busy && files.List(folder + "\\*.*").size() > kBusyAbove)
          busy = g_.ShowBusyMsgBox(announce);
      } catch (const Error&) {
        // The deletion itself reports what cannot be read.
      }
      if (!kxDelFolder(g_, folder)) all_deleted = false;
    };
    try {
      remove(os::JoinName(base, gone));
    } catch (...) {
      const Failure f = CurrentFailure();
      Log(proc + ": folder " + gone + " left alone: " + f.description);
      continue;
    }
    // Out of the listing before the inner loop, which must visit only the other computers. The
    // name goes even if part of its folder could not be deleted.
    folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(at));
    for (const std::string& other : folders) {
      try {
        const std::string inside = os::JoinName(os::JoinName(base, other), gone);
        if (files.FolderExists(inside)) remove(inside);
      } catch (...) {
        const Failure f = CurrentFailure();
        Log(proc + ": folder " + other + "\\" + gone +
            " not deleted, err#: " + std::to_string(f.number) + " " + f.description);
        all_deleted = false;
      }
    }
    if (busy) busy->Unload();

    if (all_deleted) {
      LogToSynclog(proc + ": all folders DELETED for computer " + gone, 2);
    } else {
      LogToSynclog(proc + ": PROBLEMS WHILE DELETING ALL FOLDERS FOR COMPUTER " + gone, 0);
      g_.ShowMsgBoxNoFocus(Text(g_, 1050, gone, Text(g_, 771)), "", false);
    }
  }
}

// Carries new computer names from the list to the folders: where a line's name and old name
// differ, the folders are renamed and the line is rewritten so that both agree. A line whose
// folders could not all be renamed stays as it was and is tried again on the next call. Returns
// true when a line changed, but false if the old list was put back from its backup.
bool clsComputers::ChangeCompNameFlds(const std::string& psCnfFile, bool pbOnFTPsrv) {
  const std::string proc = "clsComputers.ChangeCompNameFlds";
  os::FileSystem& files = g_.machine().files();
  bool changed = false;
  std::string old_name;
  // On the FTP server the list is fetched again under its lock and put back
  // before the lock goes: a copy read earlier misses the lines another
  // computer wrote since, and uploading it would drop them.
  clsFTPutils utils(g_);
  utils.UseStandardLogger(true);
  // Unlocks the list on every way out, exceptions included. ftp stays null until the lock is held,
  // so a refused lock is not released; Release empties it, so the destructor does not unlock a
  // second time. utils is declared earlier and so outlives the reference kept here.
  struct Lock {
    clsFTPutils& utils;
    std::shared_ptr<os::ftp::Ftpx> ftp;
    void Release() {
      if (ftp) utils.UnlockCnfList(*ftp);
      ftp.reset();
    }
    ~Lock() { Release(); }
  } lock{utils, nullptr};
  try {
    if (pbOnFTPsrv) {
      if (moFtp == nullptr) Raise(91, proc);
      if (!utils.LockCnfList(*moFtp)) {
        LogToSynclog(proc +
                         ": the partner list on the FTP server could not be locked; the names are "
                         "changed at the next connection",
                     3);
        return false;
      }
      lock.ftp = moFtp;
      try {
        // Removed first, so that a file found after the download is the one just fetched.
        if (files.FileExists(psCnfFile)) files.Kill(psCnfFile);
        moFtp->GetFile(kListName, psCnfFile);
      } catch (const Error&) {
      }
      // An Error from the download is swallowed above; the error code and the file itself decide.
      if (moFtp->LastError() != 0 || !files.FileExists(psCnfFile)) {
        LogToSynclog(proc +
                         ": unable to download the CnfComputers.txt file from the FTP server, "
                         "reason:" +
                         std::to_string(moFtp->LastError()) + ": " + moFtp->LastErrorText(),
                     3);
        return false;
      }
    }
    if (!files.FileExists(psCnfFile)) return false;
    std::vector<std::string> lines;
    try {
      os::TextFile file(files, psCnfFile, os::TextFile::Mode::Input);
      while (!file.Eof()) lines.push_back(file.LineInput());
      file.Close();
    } catch (...) {
      const Failure f = CurrentFailure();
      LogToSynclog("clsComputers.GetNewCompID: could not open file " + psCnfFile +
                       " err#: " + std::to_string(f.number) + " " + f.description,
                   3);
      return false;
    }

    // A later failure replaces an earlier one, so the message at the end names one pair.
    std::optional<std::pair<std::string, std::string>> failed;  // old, new
    for (std::string& line : lines) {
      if (Trim(line).empty()) continue;
      const std::vector<std::string> fields = kxSplit(g_, line, "#$");
      if (fields.size() < 2) continue;
      const std::string new_name = os::text::Upper(Trim(AfterEquals(fields[0])));
      old_name = os::text::Upper(Trim(AfterEquals(fields[1])));
      // A line without an old name has nothing to rename from.
      if (old_name.empty() || new_name.empty() || old_name == new_name) continue;
      if (RenameToviFlds(new_name, old_name, pbOnFTPsrv)) {
        LogToSynclog(
            proc + ": All folders are sucessfully renamed from " + old_name + " to " + new_name, 3);
        // The old name's fields take the new name whole; a new name that
        // holds the old one must not grow at every discovery.
        const std::string written = AfterEquals(fields[1]);
        // For example, L004=NEWPC#$OldName=OLDPC#$FriendlyName=OLDPC#$Prefix=OLD gets NEWPC for
        // both OLDPC values. The prefix stays, as only whole values are compared, and field 0 is
        // never touched.
        std::string renamed;
        for (size_t i = 0; i < fields.size(); ++i) {
          std::string field = fields[i];
          const size_t eq = field.find('=');
          if (i > 0 && eq != std::string::npos && field.substr(eq + 1) == written)
            field = field.substr(0, eq + 1) + new_name;
          renamed += (i > 0 ? "#$" : "") + field;
        }
        line = renamed;
        changed = true;
      } else {
        LogToSynclog(proc + ": Tovimer was UNABLE to rename all folders!", 3);
        failed.emplace(old_name, new_name);
      }
    }

    if (changed) {
      LogToSynclog(proc + ": CnfComputers.txt will be renamed to CnfComputers.bak", 0);
      // The backup needs a name of its own: CnfComputers.txt gives CnfComputers.bak, and a path
      // without .txt gets .bak added.
      std::string backup = Replace(psCnfFile, ".txt", ".bak");
      if (backup == psCnfFile) backup += ".bak";
      try {
        if (files.FileExists(backup)) files.Kill(backup);
        // The list stays in place while it is written again, so no other
        // computer ever finds it missing and makes a new one.
        files.FileCopy(psCnfFile, backup);
        LogToSynclog(proc + ": CnfComputers.txt is created again with changed names", 0);
        try {
          os::TextFile out(files, psCnfFile, os::TextFile::Mode::Output);
          for (const std::string& line : lines) out.Print(line);
          out.Close();
          // The backup goes only after the new list is closed.
          files.Kill(backup);
        } catch (...) {
          LogToSynclog(
              proc + ": Tovimer could not update the CnfComputers.txt file with the new name!", 0);
          // Puts the old lines back and reports no change. The folders already have their new
          // names by then; on the LAN the next call finds the old ones missing, which RenameFld
          // counts as done, and the list can be written again.
          files.FileCopy(backup, psCnfFile);
          files.Kill(backup);
          changed = false;
        }
      } catch (...) {
        const Failure f = CurrentFailure();
        Log(proc + ": the list could not be written again, err#: " + std::to_string(f.number) +
            " " + f.description);
      }
      if (pbOnFTPsrv) {
        // The server's list is the one the other computers read.
        try {
          if (moFtp == nullptr) Raise(91, proc);
          moFtp->PutFile(psCnfFile, kListName);
          LogToSynclog(proc +
                           ": CnfComputers.txt has been updated with the new name and uploaded to "
                           "the FTP server",
                       0);
        } catch (const Error&) {
          // moFtp may be the very thing that is missing, so it is tested before its error is read.
          const int32_t number = moFtp ? moFtp->LastError() : 91;
          const std::string text = moFtp ? moFtp->LastErrorText() : "no FTP connection";
          LogToSynclog(proc + ": could not upload file CnfComputers; file: " + psCnfFile +
                           " reason: " + std::to_string(number) + ": " + text,
                       0);
        }
        // Comes after the upload, so the next computer to lock the list reads the new lines, and
        // before the folders are listed again, so the others need not wait for that.
        lock.Release();
        mcolFTPcompFlds.reset();
        GetCompFldsOnFTPsrv();
      } else {
        // The listing still has the old names. GetCompFldsOnLan replaces it only on success, so
        // without the reset a failed listing would leave them standing.
        mcolLANcompFlds.reset();
        GetCompFldsOnLan();
      }
    }

    if (failed)
      g_.ShowMsgBoxNoFocus(
          Text(g_, 1049, failed->first, failed->second, Text(g_, pbOnFTPsrv ? 772 : 771)), "",
          false);
    return changed;
  } catch (...) {
    const Failure f = CurrentFailure();
    LogToSynclog("clsComputers.ChangeCompNameFlds: error# " + std::to_string(f.number) +
                     " could not remname folder " + old_name + "  " + f.description,
                 3);
    return changed;
  }
}

// Renames the computer's own folder and the one with its old name inside each other computer's
// folder. A failed rename does not stop the rest but makes the result false, so ChangeCompNameFlds
// leaves the line for another try.
bool clsComputers::RenameToviFlds(const std::string& psNewName, const std::string& psOldname,
                                  bool pbOnFTPsrv) {
  const std::string proc = "clsComputers.RenameToviFlds";
  if (pbOnFTPsrv) {
    if (!mcolFTPcompFlds) GetCompFldsOnFTPsrv();
    std::string base = ftp_srv_path_;
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    // A slash and a name are appended to base, so the root has to become empty: / and PC1 give
    // /PC1, while /data/ is cut to /data and gives /data/PC1.
    if (base == "/") base.clear();
    // The names come from the list: only plain folder names become paths.
    if (!IsPlainName(psNewName) || !IsPlainName(psOldname)) {
      Log(proc + ": folders of " + psOldname + " left alone, the name " + psNewName +
          " cannot be used");
      return false;
    }
    bool all = RenameFldOnFTPsrv(base + "/" + psNewName, base + "/" + psOldname);
    if (mcolFTPcompFlds) {
      // A copy of the listing, so the loop does not depend on the member while folders are
      // renamed.
      const std::vector<std::string> folders = *mcolFTPcompFlds;
      for (const std::string& other : folders) {
        if (other == psNewName || other == psOldname) continue;
        const std::string parent = base + "/" + other + "/";
        if (!RenameFldOnFTPsrv(parent + psNewName, parent + psOldname)) all = false;
      }
    }
    return all;
  }
  if (!mcolLANcompFlds) GetCompFldsOnLan();
  const std::string& base = cs_srv_path_;
  bool all = true;
  // An empty folder argument stands for the base itself. A name that cannot be made into a path
  // counts as a failure of this one rename.
  const auto rename = [&](const std::string& folder, const std::string& inside) {
    std::string from, to;
    try {
      const std::string parent = folder.empty() ? base : os::JoinName(base, folder);
      from = os::JoinName(parent, psOldname);
      to = os::JoinName(parent, psNewName);
    } catch (...) {
      Log(proc + ": folder " + inside + " left alone, its name cannot be used");
      all = false;
      return;
    }
    if (!RenameFld(to, from)) all = false;
  };
  rename("", psOldname);
  if (mcolLANcompFlds) {
    const std::vector<std::string> folders = *mcolLANcompFlds;
    for (const std::string& other : folders)
      if (other != psNewName && other != psOldname) rename(other, other + "\\" + psOldname);
  }
  return all;
}

// Renames psOld to psNew, the new name coming first in the arguments. A failed first try is
// followed by a pause and one more, which helps when the folder is in use only for a moment.
bool clsComputers::RenameFld(const std::string& psNew, const std::string& psOld) {
  const std::string proc = "clsComputers.RenameFld: ";
  os::FileSystem& files = g_.machine().files();
  // A folder that is not there has nothing to rename: it counts as done.
  const auto attempt = [&](Failure& why) {
    try {
      files.Name(psOld, psNew);
      return true;
    } catch (...) {
      why = CurrentFailure();
      // Error 53 is File not found.
      return why.number == 53;
    }
  };
  Failure why{0, ""};
  if (attempt(why)) {
    LogToSynclog(proc + "successfully RENAMED folder " + psOld + " to " + psNew, 0);
    return true;
  }
  LogToSynclog(proc + "1e: could not rename subfld " + psOld + " to " + psNew +
                   ", err#: " + std::to_string(why.number) + " " + why.description,
               0);
  g_.machine().loop().DoEvents();
  g_.machine().loop().Sleep(2000);
  if (attempt(why)) return true;
  LogToSynclog(proc + "2e and quitting: could not rename subfld " + psOld + " to " + psNew +
                   ", err#: " + std::to_string(why.number) + " " + why.description,
               0);
  return false;
}

}  // namespace tov
