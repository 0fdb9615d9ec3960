// The blocking FTP helpers every user of the FTP component shares: setting a
// new component up from the stored settings, the blocking connect with its
// messages, moving into a server folder, deleting a folder tree, telling
// folder and file lines of a listing apart, and logging the component's
// events. Keeps no FTP state: each procedure works on the component given.
#pragma once

#include <cstdint>
#include <string>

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
  // Folder lines become the bare folder name.
  static bool IsDirectory(std::string& psLine);
  // File lines become the file name; folder lines are not recognised.
  bool IsFile(std::string& psLine);
  void InitFTPobj(os::ftp::Ftpx& poFtp);
  // Deletes a folder below the current one with its contents, keeping the
  // partner list and the program's own files; the current folder stays.
  bool DelFolderOnFtpSrv(os::ftp::Ftpx& poFtp, const std::string& psFolder);
  void DisplConnectErrors(int32_t plErrNr, const std::string& psErrText, const std::string& psHost);

 private:
  void Log(const std::string& line);
  void LogBoth(const std::string& line);
  void SyncLog(const std::string& line, int32_t style = 0);
  void Wait(os::ftp::Ftpx& poFtp);

  SrvGlobals& g_;
  clsLogging* log_ = nullptr;
};

}  // namespace tov
