// The blocking FTP helpers every user of the FTP component shares: setting a
// new component up from the stored settings, the blocking connect with its
// messages, moving into a server folder, deleting a folder tree, telling
// folder and file lines of a listing apart, and logging the component's
// events. Keeps no FTP state: each procedure works on the component given.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/ftp/Ftpx.h"

namespace tov {

class SrvGlobals;
class clsLogging;

class clsFTPutils {
 public:
  explicit clsFTPutils(SrvGlobals& g) : g_(g) {}

  // True: the main log; False: the FTP log. No logging until set.
  void UseStandardLogger(bool pbUseStandard);
  bool ConnectToFtpSRVblocking(os::ftp::Ftpx& poFtp, bool bDisplErrors);
  // A trailing "/" is dropped from the caller's path.
  bool SetFTPFolder(os::ftp::Ftpx& poFtp, std::string& psFldPath);
  void LogDebugMsg(std::string& psLine);
  void LogDoneEvent(int32_t LastMethod, int32_t ErrorCode, const std::string& ErrorString);
  static std::string GetActionName(int32_t plAction);
  // Whether a name from a listing can name an entry of the folder listed:
  // not empty, ".", "..", nor holding "/" or a control character.
  static bool IsUsableName(std::string_view name);
  // Folder lines become the bare folder name; a name that cannot be used is
  // no folder.
  static bool IsDirectory(std::string& psLine);
  // File lines become the file name; folder lines and names that cannot be
  // used are passed over with a log line.
  bool IsFile(std::string& psLine);
  // Sets the component up from the settings, with the bounds of each file
  // transfer: "FtpMaxFileKB" (a message or archive at most this large),
  // "FtpMinBytesPerSec" for "FtpLowSpeedSecs" seconds (a slower transfer is
  // dropped).
  void InitFTPobj(os::ftp::Ftpx& poFtp);
  static constexpr int32_t kDefaultMaxFileKB = 64 * 1024;
  static constexpr int32_t kDefaultMinBytesPerSec = 1024;
  static constexpr int32_t kDefaultLowSpeedSecs = 60;
  // "FtpMaxRunMinutes": the longest a whole transfer runs.
  static constexpr int32_t kDefaultMaxRunMinutes = 10;
  // Deletes a folder below the current one with its contents, keeping the
  // partner list and the program's own files; the current folder stays.
  // Goes at most kMaxDeleteDepth folders down.
  bool DelFolderOnFtpSrv(os::ftp::Ftpx& poFtp, const std::string& psFolder);
  static constexpr int32_t kMaxDeleteDepth = 16;
  void DisplConnectErrors(int32_t plErrNr, const std::string& psErrText, const std::string& psHost);

  // The partner list's lock: a folder beside the list in the current
  // folder, held by the one computer that fetches, amends and puts the list
  // back. Every writer of the list on the server takes it.
  static constexpr const char* kCnfLockName = "CnfComputers.lock";
  static constexpr int32_t kCnfLockRetries = 3;
  static constexpr int64_t kCnfLockWaitMs = 5000;
  static constexpr int64_t kCnfLockStaleMs = 10 * 60 * 1000;
  // Another computer's lock is waited for on the machine's timer, at most
  // kCnfLockRetries times; one older than kCnfLockStaleMs is removed as
  // left behind. False when the lock could not be had.
  bool LockCnfList(os::ftp::Ftpx& poFtp);
  void UnlockCnfList(os::ftp::Ftpx& poFtp);
  // The latest moment the time of a listing line can mean, in milliseconds
  // since the epoch (UTC); none when the line shows no time it can read.
  static std::optional<int64_t> ListedTimeUtcMs(const std::string& psLine, int64_t plNowUtcMs);

 private:
  bool DelFolderOnFtpSrv(os::ftp::Ftpx& poFtp, const std::string& psFolder, int32_t depth);
  void Log(const std::string& line);
  void LogBoth(const std::string& line);
  void SyncLog(const std::string& line, int32_t style = 0);
  void Wait(os::ftp::Ftpx& poFtp);

  SrvGlobals& g_;
  clsLogging* log_ = nullptr;
};

}  // namespace tov
