// The FTP server's partner list and its computers' folders there: reading
// the folders, making the list, deleting and renaming a computer's folders and
// writing a changed list line.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <optional>
#include <set>

#include "engine/computers/PartnerListText.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/ftp/clsFTPutils.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/FileSystem.h"
#include "platform/os/TextFile.h"

namespace tov {

using namespace computers_internal;

// Rebuilds mcolFTPcompFlds from the listing of the current FTP folder. The names are collected in
// a local vector and moved into the member at the very end, so an error on the way leaves the
// earlier list as it was.
void clsComputers::GetCompFldsOnFTPsrv() {
  const std::string proc = "clsComputers.GetCompFldsOnFTPsrv";
  try {
    if (moFtp == nullptr) Raise(91, proc);
    moFtp->GetDirList();
    std::vector<std::string> found;
    for (int32_t i = 0; i < moFtp->DirCount(); ++i) {
      std::string line = moFtp->DirLine(i);
      // From here on line is used as the bare folder name, not as the raw listing line, so this
      // call has to come before the name tests.
      if (!clsFTPutils::IsDirectory(line)) continue;
      // The name becomes a path, a key and a list line.
      if (!IsPlainName(line) || line.starts_with("Tovimer") || line == "Logs" ||
          line.starts_with(clsFTPutils::kCnfLockName)) {
        Log(proc + ": folder skipped, its name cannot be used: " + line);
        continue;
      }
      // Names are kept in upper case because the later lookups compare them exactly with
      // upper-cased machine names and list text. The filter above runs first, on the spelling the
      // server gave.
      found.push_back(os::text::Upper(line));
    }
    mcolFTPcompFlds = std::move(found);
  } catch (...) {
    Handle(g_, proc);
  }
}

// Builds a new partner list from the folders on the FTP server: it gives each folder an ID, reads
// its Cnf.txt, writes the lines to a local file and then tries to upload that. The returned table
// holds the partners only, while the file also has this computer's line. Early exits return the
// one-row empty table with pbSuccess still false, so callers must look at the flags before using
// the rows.
PartnerTable clsComputers::CreateFTPCnfComputersTxt(bool& pbNoComps, bool& pbSuccess) {
  const std::string proc = "clsComputers.CreateFTPCnfComputersTxt";
  int16_t step = 1;
  pbSuccess = false;
  const PartnerTable empty(1);
  try {
    LogToSynclog(proc + ": start creating CnfComputers.txt file for FTP server", 1);
    can_connect_to_ftp_srv_ = true;
    if (moFtp == nullptr) Raise(91, proc);
    os::ftp::Ftpx& ftp = *moFtp;

    step = 2;
    // Folders already read are reused, so the list can be older than the server's present state.
    // That is why step 8 reads the server folder again before uploading.
    if (!mcolFTPcompFlds) GetCompFldsOnFTPsrv();
    const std::vector<std::string> folders = mcolFTPcompFlds.value_or(std::vector<std::string>{});

    step = 3;
    // With no folder at all, or just this computer's own, there is no partner to list. This exit
    // reports pbNoComps and clears can_connect_to_ftp_srv_, although the server itself was
    // reached.
    if (folders.empty() || (folders.size() == 1 && folders[0] == g_.computerName)) {
      pbNoComps = true;
      LogToSynclog(proc +
                       (folders.empty() ? ": NO computers configured yet on FTP server "
                                        : ": no OTHER computers configured yet on FTP server ") +
                       ftp_srv_name_,
                   0);
      can_connect_to_ftp_srv_ = false;
      return empty;
    }
    pbNoComps = false;

    step = 4;
    apiRegistry& reg = Reg(g_);
    const Collection<std::string> keys = reg.EnumRegKeys(kHkcu, g_.settingsKey);
    const auto sub_key = [&](const std::string& key) { return g_.settingsKey + "\\" + key; };
    mbFTPkeysConverted = KeysConverted(g_, keys, folders, [](int32_t mode) { return mode == 1; });

    step = 5;
    int32_t n = 0;
    std::vector<std::pair<std::string, std::string>> machines;  // RemoteID, "\\NAME"
    // Without converted keys, machines stays empty and n stays 0, so every folder gets a new
    // number, starting at 1.
    if (mbFTPkeysConverted) {
      for (const std::string& key : keys) {
        try {
          const std::string remote = reg.GetStringValue(kHkcu, sub_key(key), "RemoteID", false);
          // The number is counted before MachineName is read. If that second read fails, the key
          // matches no folder, but its number still raises n and is not given to another computer.
          n = std::max(n, NumberOf(remote));
          machines.emplace_back(remote, os::text::Upper(reg.GetStringValue(kHkcu, sub_key(key),
                                                                           "MachineName", false)));
        } catch (const Error&) {
          // Unreadable: this key matches no folder, which gets a new number.
        }
      }
    }
    // Runs parallel to folders: ids[i] belongs to folders[i], so each pass of the loop must either
    // add exactly one ID or leave the method.
    std::vector<std::string> ids;
    for (const std::string& folder : folders) {
      const auto known = std::find_if(machines.begin(), machines.end(),
                                      [&](const auto& m) { return m.second == "\\\\" + folder; });
      // A folder keeps the ID the registry has for it, provided that it is a valid partner ID. For
      // example, a MachineName of \\pc1 was upper-cased above and so matches the folder PC1.
      if (known != machines.end() && IsPartnerID(known->first)) {
        ids.push_back(known->first);
        continue;
      }
      // Tested before the increment, so kHighestNumber itself can still be given out. The method
      // gives up before any file is written, so no partial list arises.
      if (n >= kHighestNumber) {
        LogToSynclog(proc + ": could not create CnfComputers.txt for FTP server " + ftp_srv_name_ +
                         ": the " + std::to_string(folders.size()) +
                         " computers would need an ID above 1R999",
                     0);
        return empty;
      }
      // New numbers continue after the highest one found: if that is 7, the first two unknown
      // folders get 8 and 9. Gaps below it are not filled.
      ids.push_back(Numbered("1R", ++n));
    }

    step = 6;
    const std::string path = g_.tempDir + kListName;
    const std::string temp_cnf = g_.tempDir + "tovitemp.txt";
    std::optional<os::TextFile> file;
    if (!NewListFile(file, path, proc)) return empty;

    step = 7;
    PartnerTable table;
    // Reads the connection's last error at the moment of the call, so it must be used before
    // another FTP command can replace that error.
    const auto reason = [&] {
      return " reason: " + std::to_string(ftp.LastError()) + ": " + ftp.LastErrorText();
    };
    for (size_t i = 0; i < folders.size(); ++i) {
      const std::string& name = folders[i];
      // Defaults for a computer whose Cnf.txt cannot be fetched or read: the folder name cut to 10
      // as friendly name, and no prefix. Such a computer still gets its line in the list.
      std::string friendly = os::text::Left16(name, 10);
      std::string prefix;
      bool entered = false;
      try {
        ftp.ChangeDir(name);
        entered = true;
      } catch (const Error&) {
        LogToSynclog(proc + ": could not change to remote dir " + name + " on FTP server " +
                         ftp_srv_name_ + reason(),
                     0);
      }
      // Going up is right only after the change into the folder succeeded. Without this test, a
      // failed change would be followed by "..", which leaves the server folder and makes the
      // later names unreachable.
      if (entered) {
        try {
          ftp.GetFile("Cnf.txt", temp_cnf);
          try {
            ReadCnfFile(temp_cnf, name, friendly, prefix);
            g_.machine().files().Kill(temp_cnf);
          } catch (const Error&) {
            // The defaults stand.
          }
        } catch (const Error&) {
          LogToSynclog(
              proc + ": could not read data from file Cnf.txt " + "for computer " + name + reason(),
              0);
        }
        try {
          ftp.ChangeDir("..");
        } catch (const Error&) {
          // Logged by the caller's Done handler; the next names would be
          // looked for one level too deep, and fail the same way.
        }
      }
      const std::string line = LineText(ids[i], name, friendly, prefix);
      // Folder names are in upper case here, so this match relies on computerName being in upper
      // case too. This computer takes over the ID from the list as its remote ID, but an existing
      // compIDthis is kept.
      if (name == g_.computerName) {
        SetRemCompIDthis(g_, ids[i]);
        if (g_.compIDthis.empty()) SetCompIDthis(g_, ids[i]);
      } else {
        // Rows keep the index of their folder. With folders A, this computer and B, the table gets
        // three rows and the middle one stays blank, so readers must expect blank rows. If this
        // computer comes last, no row is added for it.
        table.resize(i + 1);
        table[i] = {ids[i], name, friendly, prefix};
      }
      file->Print(line);
      LogToSynclog(line, 0);
    }
    file->Close();

    step = 8;
    // Under the list's lock, and only while no computer has put a list
    // there since the folders were read: its lines would be lost.
    clsFTPutils utils(g_);
    utils.UseStandardLogger(false);
    if (utils.LockCnfList(ftp)) {
      bool listed = false;
      try {
        ftp.GetDirList();
        for (int32_t i = 0; i < ftp.DirCount() && !listed; ++i) {
          std::string line = Trim(ftp.DirLine(i));
          // The directory test gets a copy, so that line still holds the whole listing line for
          // the comparison. The leading space in that comparison makes the file name match as a
          // whole, not as the tail of a longer name.
          std::string name = line;
          listed = !clsFTPutils::IsDirectory(name) && line.ends_with(std::string(" ") + kListName);
        }
      } catch (const Error&) {
        // If the folder cannot be read, a list is assumed to be there. Skipping the upload is the
        // careful choice, because an existing list could otherwise be overwritten.
        listed = true;
        LogToSynclog(proc + ": could not read the FTP server folder" + reason(), 0);
      }
      if (listed) {
        LogToSynclog(proc + ": CnfComputers.txt is not uploaded: the FTP server folder has one now",
                     0);
      } else {
        try {
          ftp.PutFile(path, kListName);
          LogToSynclog(proc + ": CnfComputers.txt has been created and uploaded to the FTP server ",
                       0);
        } catch (const Error&) {
          LogToSynclog(proc + ": could not upload file CnfComputers; file: " + path + reason(), 0);
        }
      }
      // FTP errors between lock and unlock are handled on the spot, so that they still lead here
      // and the lock does not stay behind for the other computers.
      utils.UnlockCnfList(ftp);
    } else {
      LogToSynclog(
          proc + ": CnfComputers.txt is not uploaded: the list on the FTP server is locked", 0);
    }

    step = 9;
    // Success means that the local file and the table are complete. An upload that was skipped or
    // failed is only logged and does not change the result.
    pbSuccess = true;
    LogToSynclog(ListReadyText(proc, folders.size()), 2);
    return table;
  } catch (...) {
    Handle(g_, proc, step);
    return empty;
  }
}

// Deletes the folders of computers that are no longer in the list psCnfFile, both at the top level
// and inside each remaining computer's folder. A list that cannot be read or has a fault ends the
// method before anything is deleted.
void clsComputers::DelCompFldsOnFTPsrv(const std::string& psCnfFile) {
  const std::string proc = "clsComputers.DelCompFlds";
  std::vector<std::string> lines;
  try {
    os::TextFile file(g_.machine().files(), psCnfFile, os::TextFile::Mode::Input);
    while (!file.Eof()) lines.push_back(file.LineInput());
    file.Close();
  } catch (const Error& e) {
    LogToSynclog(proc + ": error# and continuing " + std::to_string(e.Number()) +
                     " could not read from CnfComputers file " + e.Description(),
                 3);
    return;
  }
  // A damaged list would take every computer's folders with their messages.
  const std::string fault = ListFault(lines);
  if (!fault.empty()) {
    Log(proc + ": no folder is deleted on the FTP server: the list " + psCnfFile + " " + fault);
    return;
  }
  // The lines are joined into one upper-case text, so that a single search per folder tells
  // whether the computer is still listed.
  std::string listed;
  for (const std::string& line : lines) listed += line;
  listed = os::text::Upper(listed);
  try {
    if (moFtp == nullptr) Raise(91, proc);
    os::ftp::Ftpx& ftp = *moFtp;
    if (!mcolFTPcompFlds || mcolFTPcompFlds->empty()) GetCompFldsOnFTPsrv();
    std::vector<std::string>& folders = *mcolFTPcompFlds;
    const std::string base = ftp_srv_path_;
    const std::string upper_base = os::text::Upper(base);
    // Guards against deleting in a wrong place: unless the server path ends with one of these two
    // names, in any case of letters, nothing is removed.
    if (!upper_base.ends_with("TOVISERVER") && !upper_base.ends_with("TOVIMER")) {
      Log(proc + ": server folder is not the ToviServer folder! quitting. Folder: " + base);
      return;
    }
    clsFTPutils utils(g_);
    utils.UseStandardLogger(true);
    // Runs backwards because entries are erased on the way: removing index k moves only the later
    // entries, which have been dealt with already.
    for (size_t k = folders.size(); k-- > 0;) {
      const std::string gone = folders[k];
      // The "=" before and "#$" after the name make it match a whole field. PC1 is thus not taken
      // as listed just because the text contains "=PC10#$".
      if (listed.find("=" + os::text::Upper(gone) + "#$") != std::string::npos) continue;
      // Only names a computer folder can have are deleted on the server.
      if (!IsPlainName(gone)) continue;
      LogToSynclog(Text(g_, 1126, gone), 0);
      bool all = utils.DelFolderOnFtpSrv(ftp, gone);
      // Taken out before the inner loop, so that the loop does not try to enter the folder just
      // deleted. As folders refers to the member, the cached list loses the name too, even if
      // parts of the deletion fail.
      folders.erase(folders.begin() + static_cast<std::ptrdiff_t>(k));
      for (const std::string& other : folders) {
        try {
          ftp.ChangeDir(other);
        } catch (const Error&) {
          LogToSynclog(proc + ": could not changeDir to folder " + other +
                           " error# and continuing " + std::to_string(ftp.LastError()) + " " +
                           ftp.LastErrorText(),
                       0);
          all = false;
          continue;
        }
        // A failure is noted but does not stop the loop, so the remaining computers' folders are
        // still cleared. The user gets one message per removed computer, not one per failed
        // folder.
        if (!utils.DelFolderOnFtpSrv(ftp, gone)) all = false;
        try {
          ftp.ChangeDir("..");
        } catch (const Error&) {
          all = false;
        }
      }
      if (all) {
        LogToSynclog(proc + ": all folders DELETED for computer " + gone, 2);
      } else {
        LogToSynclog(proc + ": PROBLEMS WHILE DELETING ALL FOLDERS FOR COMPUTER " + gone, 0);
        g_.ShowMsgBoxNoFocus(Text(g_, 1050, gone, Text(g_, 772)), "", false);
      }
    }
  } catch (...) {
    Handle(g_, proc);
  }
}

// Tries the rename twice with a pause between and returns whether it worked. The new path is the
// first parameter here, whereas the FTP call takes the old one first. Without a connection it
// returns false and logs nothing.
bool clsComputers::RenameFldOnFTPsrv(const std::string& psNewPath, const std::string& psOldPath) {
  const std::string proc = "clsComputers.RenameFldOnFTPsrv";
  if (moFtp == nullptr) return false;
  os::ftp::Ftpx& ftp = *moFtp;
  const auto attempt = [&] {
    try {
      ftp.Rename(psOldPath, psNewPath);
      return true;
    } catch (const Error&) {
      return false;
    }
  };
  const auto failure = [&] {
    return ", err#: " + std::to_string(ftp.LastError()) + " " + ftp.LastErrorText();
  };
  if (attempt()) {
    LogToSynclog(proc + ": successfully RENAMED folder " + psOldPath + " to " + psNewPath, 3);
    return true;
  }
  LogToSynclog(proc + ": 1e: could not rename subfld " + psOldPath + " to " + psNewPath + failure(),
               0);
  // Pending events are handled before the wait, and the second attempt follows after it, which
  // gives a passing obstacle on the server time to clear.
  g_.machine().loop().DoEvents();
  g_.machine().loop().Sleep(2000);
  if (attempt()) return true;
  LogToSynclog(proc + ": 2e and quitting: could not rename subfld " + psOldPath + " to " +
                   psNewPath + failure(),
               0);
  return false;
}

// Changes the partner list on the server by fetching it, letting UpdateCnfComputers amend the
// local copy and putting it back. Returns 0 when all of this worked, 1 when a step here failed, or
// else the nonzero result of UpdateCnfComputers.
int16_t clsComputers::UpdateCnfComputersOnFTPsrv(int32_t peAction, const std::string& psText) {
  const std::string proc = "clsComputers.GetCnfComputerTxtToUpdate";
  // A connection of its own, ended when this returns.
  os::ftp::Ftpx ftp(g_.machine());
  clsFTPutils utils(g_);
  utils.UseStandardLogger(true);
  utils.InitFTPobj(ftp);
  if (!utils.ConnectToFtpSRVblocking(ftp, false)) {
    Log(proc + ": Connecting to the ftp server is not possible!");
    return 1;
  }
  std::string folder = ftp_srv_path_;
  if (!utils.SetFTPFolder(ftp, folder)) {
    Log(proc + ": ToviServer folder on the ftp server could not be set!");
    return 1;
  }
  // One computer at a time fetches, amends and puts the list back.
  if (!utils.LockCnfList(ftp)) {
    Log(proc + ": the partner list on the FTP server could not be locked");
    return 1;
  }
  const std::string copy = g_.tempDir + kListName;
  os::FileSystem& files = g_.machine().files();
  // Starts as failure and becomes 0 only after the download, so an error in removing the old copy
  // or in fetching the list skips both later steps.
  int16_t result = 1;
  try {
    // CreateFTPCnfComputersTxt writes its list to this same path, so a file from an earlier run
    // may be there. It is removed first, so that only a freshly fetched list can be amended.
    if (files.FileExists(copy)) files.Kill(copy);
    ftp.GetFile(kListName, copy);
    result = 0;
  } catch (const Error&) {
    Log(proc + ": CnfComputers.txt could not be downloaded from the FTP server");
  }
  // A nonzero result keeps the amended copy from being uploaded, and the server's list stays as it
  // was.
  if (result == 0) result = UpdateCnfComputers(copy, peAction, psText);
  if (result == 0) {
    try {
      ftp.PutFile(copy, kListName);
      files.Kill(copy);
    } catch (const Error&) {
      // The copy stays in the temporary folder for the user.
      result = 1;
    }
  }
  // Reached after success and after the failures handled above, since those set result and do not
  // return while the lock is held.
  utils.UnlockCnfList(ftp);
  return result;
}

}  // namespace tov
