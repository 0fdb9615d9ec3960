/*
 * Prepares an FTP component from the registry, connects it, moves it between server folders, reads
 * listing lines, deletes folder trees and locks the partner list with a folder. The port, TLS and
 * time-out set by InitFTPobj belong before ConnectToFtpSRVblocking, and all folder work needs the
 * connection. The component's current folder is shared state: names are relative to it, so a
 * method that enters a folder has to come back out. Many component calls run through PassOver,
 * after which LastError must be read before the next call replaces it.
 */
#include "engine/ftp/clsFTPutils.h"

#include <algorithm>
#include <array>
#include <chrono>

#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov {
namespace {

constexpr os::HKEY kUtilsHkcu = os::HKEY_CURRENT_USER;
// What a missing number in the registry reads as; a stored -1 can't be told apart from it.
constexpr int32_t kUtilsMissing = -1;

std::string Upper(const std::string& s) { return os::text::Upper(s); }

bool IsDataFolderName(const std::string& segment) {
  const std::string u = Upper(segment);
  return u == "TOVISERVER" || u == "TOVIMER";
}

// Looser than IsDataFolderName: the name may be part of a longer segment, so "/x/TovimerOld"
// passes here although none of its segments is a data folder.
bool NamesDataFolder(const std::string& path) {
  const std::string u = Upper(path);
  return u.find("TOVISERVER") != std::string::npos || u.find("TOVIMER") != std::string::npos;
}

// Cuts one line end at most; a line with a doubled end needs two calls.
std::string CutCrLf(std::string s) {
  if (s.size() >= 2 && s.ends_with("\r\n")) s.resize(s.size() - 2);
  return s;
}

// A name from a listing as a log line may show it: control characters as "?".
std::string Printable(std::string s) {
  // Without the cast, bytes from 0x80 up would be negative where char is signed, and each byte of
  // a UTF-8 letter would turn into "?".
  for (char& c : s)
    if (static_cast<unsigned char>(c) < 0x20 || c == '\x7f') c = '?';
  return s;
}

// Without a blank the whole text is the name. A text ending in a blank gives an empty name, which
// IsUsableName then refuses.
std::string AfterLastBlank(const std::string& s) {
  const size_t blank = s.rfind(' ');
  return blank == std::string::npos ? s : s.substr(blank + 1);
}

// Runs a component call whose failure the caller reads from LastError.
template <typename F>
void PassOver(F&& call) {
  // Only the engine's own Error is swallowed; any other exception goes on to the caller.
  try {
    call();
  } catch (const Error&) {
  }
}

}  // namespace

// The log is borrowed, not owned. If the FTP log is not there, log_ becomes null and Log stays
// silent.
void clsFTPutils::UseStandardLogger(bool pbUseStandard) {
  log_ = pbUseStandard ? g_.mainLog : g_.ftpLog.get();
}

void clsFTPutils::Log(const std::string& line) {
  if (log_ != nullptr) log_->WriteToLog(line);
}

void clsFTPutils::LogBoth(const std::string& line) {
  Log(line);
  // Compared with log_ so that a line is not written twice when the main log is the one in use.
  if (g_.mainLog != nullptr && g_.mainLog != log_) g_.mainLog->WriteToLog(line);
}

// Without the computers object the line goes to the ordinary logs, and its style is lost.
void clsFTPutils::SyncLog(const std::string& line, int32_t style) {
  if (g_.goComputers != nullptr)
    g_.goComputers->LogToSynclog(line, style);
  else
    LogBoth(line);
}

// Events are handled while waiting, so other code of the program can run before this returns.
void clsFTPutils::Wait(os::ftp::Ftpx& poFtp) {
  while (poFtp.State() >= 2) g_.machine().loop().DoEvents();
}

// Settings are applied one after another. An error halfway goes to the error handler and is not
// passed on, so the component keeps what was set before it and the caller is not told.
void clsFTPutils::InitFTPobj(os::ftp::Ftpx& poFtp) {
  try {
    apiRegistry* reg = g_.registry;
    if (reg == nullptr) Raise(91, "clsFTPutils.InitFTPobj");
    const std::string& key = g_.settingsKey;
    const auto number = [&](const char* name) { return reg->GetLongValue(kUtilsHkcu, key, name, true); };
    const auto text = [&](const char* name) { return reg->GetStringValue(kUtilsHkcu, key, name, false); };
    const auto to16 = [](int32_t value) {
      // Raised because a plain cast would wrap: 40000 would become -25536.
      if (value < -32768 || value > 32767) Raise(err::kOverflow, "clsFTPutils.InitFTPobj");
      return static_cast<int16_t>(value);
    };
    // Ports are the whole TCP range, not a 16-bit signed number.
    const auto to_port = [](int32_t value) {
      if (value < 1 || value > 65535) Raise(err::kOverflow, "clsFTPutils.InitFTPobj");
      return value;
    };

    const int32_t port = number("FtpPort");
    // Missing or 0 leaves the component's own port. Any other value outside 1 to 65535 raises,
    // which also skips all the settings after it.
    if (port != kUtilsMissing && port != 0) {
      poFtp.Port(to_port(port));
      if (g_.mainLog != nullptr)
        g_.mainLog->WriteToLog("clsFTPutils.InitFTPobj: ftp port has been set to " + std::to_string(port));
    }

    int32_t seconds = 10;
    // On a LAN the time-out is fixed at 45 seconds and the registry is not asked. The default of
    // 10 is set too, but only another value is logged.
    if (g_.gbLocalModeLAN) {
      seconds = 45;
    } else {
      const int32_t stored = number("FTPtimeOutSecs");
      if (stored != kUtilsMissing) seconds = stored;
    }
    if (seconds != 10 && g_.mainLog != nullptr)
      g_.mainLog->WriteToLog("clsFTPutils.InitFTPobj: ftp component will timeout after " +
                             std::to_string(seconds) + " seconds");
    poFtp.TimeOut(seconds);

    // Plain unless TLS is asked for; with TLS there is no plain fallback.
    poFtp.UseTLS(number("FTPuseTLS") == 1);

    // The bounds of each file transfer; a missing or non-positive value
    // keeps the default.
    const auto bound = [&](const char* name, int32_t fallback) {
      // A missing value reads as -1, so this one test covers it as well.
      const int32_t value = number(name);
      return value > 0 ? value : fallback;
    };
    // Widened before multiplying: 2097152 KB is 2147483648 bytes, one more than an int32_t can
    // hold.
    poFtp.MaxFileBytes(int64_t{bound("FtpMaxFileKB", kDefaultMaxFileKB)} * 1024);
    poFtp.LowSpeed(bound("FtpMinBytesPerSec", kDefaultMinBytesPerSec),
                   bound("FtpLowSpeedSecs", kDefaultLowSpeedSecs));

    // Only an exact 1 turns the firewall on; otherwise the component's firewall settings are not
    // touched.
    if (number("FTPuseFirewall") != 1) return;
    os::ftp::Firewall& fw = poFtp.FirewallSettings();
    const std::string host = text("FTPfirewallHost");
    // An empty host keeps the one already set, whereas the logon name and password are overwritten
    // even when the registry has none.
    if (!host.empty()) fw.Host = host;
    fw.LogonName = tov::Trim(text("FTPfirewallLogonName"));
    const std::string stored = text("FTPfirewallPassword");
    if (!stored.empty()) {
      clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
      // Trimmed after decrypting, not before, since cutting the stored text could change what it
      // decrypts to.
      fw.Password = tov::Trim(cipher.Decrypt(stored));
    } else {
      fw.Password.clear();
    }
    const int32_t fw_port = number("FTPfirewallPort");
    if (fw_port != kUtilsMissing) fw.Port = to_port(fw_port);
    const int32_t fw_type = number("FTPfirewallType");
    if (fw_type != kUtilsMissing) fw.Type = to16(fw_type);
  } catch (const Error&) {
    std::string action;
    if (g_.errHandler != nullptr) g_.errHandler->HandleError("clsFTPutils.InitFTPobj", action, 0);
  }
}

// Works in two stages: the server's data is copied from the computers object, where an error goes
// to the error handler, and then the connection is tried, whose outcome is read from LastError and
// logged.
bool clsFTPutils::ConnectToFtpSRVblocking(os::ftp::Ftpx& poFtp, bool bDisplErrors) {
  std::string host, path;
  try {
    if (g_.goComputers == nullptr) Raise(91, "clsFTPutils.ConnectToFtpSRVblocking");
    const clsComputers& comps = *g_.goComputers;
    host = comps.FtpSrvName();
    path = comps.FTPsrvPath();
    poFtp.HostName(host);
    poFtp.UserName(comps.FTPuserName());
    poFtp.Password(comps.FTPsrvPsw());
    poFtp.TransferType(1);
    poFtp.Blocking(true);
    poFtp.ActiveMode(comps.FTPnoPassive());
  } catch (const Error&) {
    std::string action;
    if (g_.errHandler != nullptr)
      g_.errHandler->HandleError("clsFTPutils.ConnectToFtpSRVblocking", action, 0);
    // Leaves before any attempt to connect, so gbFtpConnectFailed keeps its earlier value.
    return false;
  }

  PassOver([&] { poFtp.Connect(); });
  Wait(poFtp);
  const int32_t number = poFtp.LastError();
  const bool connected = number == 0;
  if (connected) {
    LogBoth("clsFtpUtils.ConnectToFtpSRVblocking: connection established to FTP server " + host +
            " Path = " + path);
  } else {
    LogBoth("clsFtpUtils.ConnectToFtpSRVblocking: NO connection possible to FTP server " + host +
            " reason: " + std::to_string(number) + ": " + poFtp.LastErrorText());
    if (bDisplErrors) DisplConnectErrors(number, poFtp.LastErrorText(), host);
  }
  g_.gbFtpConnectFailed = !connected;
  return connected;
}

void clsFTPutils::DisplConnectErrors(int32_t plErrNr, const std::string& psErrText,
                                     const std::string& psHost) {
  const auto text = [&](int16_t nr, const std::string& s1 = "") {
    return g_.lang != nullptr ? g_.lang->GetStr(nr, s1) : std::string();
  };
  // These are the Winsock codes for a host not found and for no route to it. They are tested
  // first, so this message appears even when the user has switched FTP errors off.
  if (plErrNr == 11001 || plErrNr == 10065) {
    g_.ShowMsgBox(text(867, psHost) + text(845), "ShowMsgNoInternetConn");
    return;
  }
  if (g_.settings.DontShowFTPerrors) return;
  g_.ShowMsgBox(text(867, psHost) + "\r\n\r\n" + text(1057) + "\r\n" + std::to_string(plErrNr) + ": " +
                psErrText + "\r\n\r\n" + text(1058));
}

// Walks to the target one folder at a time, choosing the route by where the current folder and the
// target lie relative to the data folder. The first step that fails ends it with false and leaves
// the component wherever it had got to. A slash at the end of psFldPath is cut off for the caller
// too.
bool clsFTPutils::SetFTPFolder(os::ftp::Ftpx& poFtp, std::string& psFldPath) {
  std::string segment = psFldPath;
  try {
    Wait(poFtp);
    // CurrentDir only returns what the last GetCurrentDir has fetched, so the request has to be
    // finished first.
    poFtp.GetCurrentDir();
    Wait(poFtp);
    std::string current = poFtp.CurrentDir();
    if (tov::Trim(psFldPath) == tov::Trim(current)) {
      Log("clsFtpUtil.SetFTPFolder: FROM and TO folder are the same, navigation not necessary.");
      return true;
    }
    Log("clsFtpUtil.SetFTPFolder: navigating from folder " + current + " to folder " + psFldPath);
    // A slash at the end would make the last segment empty and spoil the comparisons below; "/"
    // alone is kept.
    if (current.size() > 1 && current.ends_with("/")) current.pop_back();
    if (psFldPath.size() > 1 && psFldPath.ends_with("/")) psFldPath.pop_back();
    const std::string& target = psFldPath;
    segment = target;

    const auto change = [&](const std::string& to) {
      // Noted before the step, so the handler at the end can name the folder that failed.
      segment = to;
      poFtp.ChangeDir(to);
      Wait(poFtp);
    };
    const auto finish = [&] {
      // Fetched again so that CurrentDir reports the new folder to whoever asks next.
      poFtp.GetCurrentDir();
      Wait(poFtp);
      return true;
    };
    const std::vector<std::string> K = SplitAll(current, "/");
    const std::string current_last = K.empty() ? current : K.back();

    // Reached only when the whole last segment matches; "/" only at "/".
    if (target.find('/') == std::string::npos) {
      // A name without a slash is taken as a folder inside the current one, unless the current
      // folder already bears it.
      if (current != "/" && current_last == target) return true;
      change(target);
      return finish();
    }
    const std::vector<std::string> T = SplitAll(target, "/");
    // A folder of the same name elsewhere is not the target: partners'
    // folders on the server share their names ("Compare", a computer's).
    const auto names_current = [&](const std::string& path) {
      // From "/x/PC1/Compare" the target "PC1/Compare" is already reached, but "PC2/Compare" is
      // not, although both end in the same segment. A target starting with "/" has to match in
      // full.
      if (path.starts_with("/")) return current == path;
      return current == path || current.ends_with("/" + path);
    };
    if (target == "/") {
      if (current == "/") return true;
    } else if (current != "/" && current_last == T.back() && names_current(target)) {
      return true;
    }

    const auto descend_from_root = [&] {
      // The slash at the start of a path gives an empty segment, which is no folder to enter.
      for (const auto& seg : T)
        if (!seg.empty()) change(seg);
      return finish();
    };
    const auto descend_from_data = [&] {
      // Expects the component to stand in the data folder already and enters only what follows it:
      // for "/web/Tovimer/PC1/Compare" that is PC1, then Compare.
      size_t i = 0;
      while (i < T.size() && !IsDataFolderName(T[i])) ++i;
      for (size_t j = i + 1; j < T.size(); ++j) change(T[j]);
      return finish();
    };

    if (current == "/") return descend_from_root();
    // A shortcut from a computer's folder to the Compare folder inside it: one step down instead
    // of going up and back. The size test comes first because the last segment but one is read.
    if (T.size() >= 2 && Upper(T.back()) == "COMPARE" && T[T.size() - 2] == K.back() &&
        names_current(target.substr(0, target.size() - T.back().size() - 1))) {
      change(T.back());
      return finish();
    }
    if (NamesDataFolder(current)) {
      // Goes up until the data folder is the current one. From "/web/Tovimer/PC1/Logs" that takes
      // two steps, for Logs and PC1, and the target's tail is then entered from there.
      for (size_t k = K.size(); k-- > 0;) {
        if (IsDataFolderName(K[k])) break;
        change("..");
      }
      return descend_from_data();
    }
    // The current folder lies outside the data folder while the target is in it. From "/web" to
    // "/web/Tovimer/PC1" the shared start is skipped, Tovimer is entered here and PC1 by
    // descend_from_data.
    if (NamesDataFolder(target)) {
      size_t start = K.size();
      for (size_t i = 0; i < K.size(); ++i) {
        if (i >= T.size() || T[i] != K[i]) {
          start = i == 0 ? K.size() : i;
          break;
        }
      }
      for (size_t j = start; j < T.size(); ++j) {
        change(T[j]);
        if (IsDataFolderName(T[j])) break;
      }
      return descend_from_data();
    }
    Log("clsFtpUtil.SetFTPFolder: navigating back to the ROOT!");
    // Neither path names a data folder, so there is no common point to turn at; it goes up once
    // for each piece of the current path.
    for (size_t k = 0; k < K.size(); ++k) change("..");
    return descend_from_root();
  } catch (const Error& e) {
    // LastError tells a refusal by the server from an error raised elsewhere.
    if (poFtp.LastError() != 0)
      Log("clsFtpUtil.SetFTPFolder: path could not be set to " + segment + "reason returned: " +
          std::to_string(poFtp.LastError()) + " " + poFtp.LastErrorText());
    else
      Log("clsFtpUtil.SetFTPFolder: other error# occured: " + std::to_string(e.Number()) + ": " +
          e.Description());
    return false;
  }
}

void clsFTPutils::LogDebugMsg(std::string& psLine) {
  psLine = tov::Trim(psLine);
  psLine = CutCrLf(CutCrLf(psLine));
  // The command that carries the password is kept out of the log. "PASV" does not match and is
  // still written. The trimming comes first, so blanks in front can't hide the command.
  if (psLine.empty() || psLine.starts_with("PASS") || log_ == nullptr) return;
  Log("clsFtpUtil.LogDebugMsg: " + psLine);
}

void clsFTPutils::LogDoneEvent(int32_t LastMethod, int32_t ErrorCode, const std::string& ErrorString) {
  if (log_ == nullptr) return;
  std::string line = "clsFtpUtil.moftp_Done: Done fires for " + GetActionName(LastMethod) + "  ";
  if (ErrorCode != 0) line += "err#: " + std::to_string(ErrorCode) + ": " + ErrorString;
  Log(line);
}

std::string clsFTPutils::GetActionName(int32_t plAction) {
  // The position in the table is the action's number, so the empty texts at 18 and 21 must stay to
  // keep the later names in place.
  static const std::array<const char*, 23> kNames = {
      "FtpActionNone",          "FtpActionAbort",           "FtpActionAllocate",
      "FtpActionAppend",        "FtpActionChangeDir",       "FtpActionConnect",
      "FtpActionCreateDir",     "FtpActionDelete",          "FtpActionDeleteDir",
      "FtpActionDisconnect",    "FtpActionGetCurrentDir",   "FtpActionGetDirList",
      "FtpActionGetFile",       "FtpActionGetFilenameList", "FtpActionParentDir",
      "FtpActionPutFile",       "FtpActionPutUniqueFile",   "FtpActionSendType",
      "",                       "FtpActionRename",          "FtpActionReinitialize",
      "",                       "FtpActionQuote"};
  if (plAction < 0 || plAction >= static_cast<int32_t>(kNames.size())) return "";
  return kNames[static_cast<size_t>(plAction)];
}

// A usable name is exactly one entry of the current folder: a slash or ".." would lead elsewhere,
// and a line break would end the FTP command early. Bytes from 0x80 up are allowed.
bool clsFTPutils::IsUsableName(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  return std::none_of(name.begin(), name.end(), [](char c) {
    return c == '/' || static_cast<unsigned char>(c) < 0x20 || c == '\x7f';
  });
}

// Accepts Unix lines starting with "d" and DOS lines with "<DIR>". On true psLine is cut down to
// the bare name; on false it is left whole, so the caller can pass the same line on to IsFile.
bool clsFTPutils::IsDirectory(std::string& psLine) {
  if (!psLine.starts_with("d") && Upper(psLine).find("<DIR>") == std::string::npos) return false;
  std::string name = AfterLastBlank(CutCrLf(psLine));
  if (name.ends_with("/")) name.pop_back();
  // Checked once stripped: "../" is "..", "/" is nothing.
  if (!IsUsableName(name)) return false;
  psLine = name;
  return true;
}

// Meant for lines that IsDirectory has refused. On true psLine becomes the bare file name, on
// false it is unchanged.
bool clsFTPutils::IsFile(std::string& psLine) {
  if (psLine.starts_with("total ")) {
    if (log_ != nullptr && g_.IsDetailLogging())
      Log("clsFTPutils.IsFile: summary item ignored: " + psLine);
    return false;
  }
  const std::string name = AfterLastBlank(CutCrLf(psLine));
  // Passed over without a log line, since these two are a normal part of many listings.
  if (name == "." || name == "..") return false;
  // IsDirectory refuses a folder whose name is unusable, so such a line arrives here and must not
  // be handled as a file.
  if (psLine.starts_with("d") || Upper(psLine).find("<DIR>") != std::string::npos) {
    Log("clsFTPutils.IsFile: folder line with a name that cannot be used passed over: " +
        Printable(psLine));
    return false;
  }
  if (!IsUsableName(name)) {
    Log("clsFTPutils.IsFile: file name that cannot be used passed over: " + Printable(psLine));
    return false;
  }
  if (name.ends_with("xxx")) {
    Log("clsFTPutils.IsFile: zip file with extension xxx is still being uploaded; item is ignored: " +
        name);
    return false;
  }
  psLine = name;
  return true;
}

bool clsFTPutils::DelFolderOnFtpSrv(os::ftp::Ftpx& poFtp, const std::string& psFolder) {
  return DelFolderOnFtpSrv(poFtp, psFolder, 0);
}

// Enters the folder, empties it by calling itself for subfolders, goes back up and deletes it by
// name. Once it has entered a folder it must return to the one it started in, because the calling
// level goes on with names relative to that. False from any level is carried up to the first
// caller.
bool clsFTPutils::DelFolderOnFtpSrv(os::ftp::Ftpx& poFtp, const std::string& psFolder,
                                    int32_t depth) {
  try {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv to del: " + psFolder);
  } catch (const Error& e) {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: error# " + std::to_string(e.Number()) +
                " could not delete file/folder " + "  " + e.Description(),
            3);
    return false;
  }
  if (!IsUsableName(psFolder)) {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: folder name that cannot be used left alone: " +
            Printable(psFolder));
    return false;
  }
  // The partner folders are a few levels deep; a server that shows a folder
  // in every folder would take the engine's stack.
  if (depth >= kMaxDeleteDepth) {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: folder " + psFolder + " is more than " +
            std::to_string(kMaxDeleteDepth) + " levels deep and is left alone");
    return false;
  }
  bool result = true;
  const auto error = [&] { return std::to_string(poFtp.LastError()) + " " + poFtp.LastErrorText(); };

  PassOver([&] { poFtp.GetCurrentDir(); });
  poFtp.RemoteDir(psFolder);
  PassOver([&] { poFtp.ChangeDir(); });
  // The folder was not entered, so there is nothing to go back from. It counts as done, and the
  // calling level carries on with its next line.
  if (poFtp.LastError() != 0) {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: could not changeDir to folder " + psFolder +
            " error# and continuing " + error());
    return true;
  }

  PassOver([&] { poFtp.GetDirList(); });
  // Copied before anything is deleted, because a nested call fetches its own listing into the same
  // component.
  std::vector<std::string> lines;
  const int32_t count = poFtp.DirCount();
  if (count > 0)
    for (int32_t i = 0; i <= count; ++i) lines.push_back(poFtp.DirLine(i));
  // A copy of each line, since IsDirectory and IsFile overwrite it with the name.
  for (std::string line : lines) {
    if (tov::Trim(line).empty()) continue;
    if (IsDirectory(line)) {
      if (!DelFolderOnFtpSrv(poFtp, line, depth + 1)) result = false;
    } else if (IsFile(line)) {
      // These files are kept without making the result false. "Logs" can only be a file here, as a
      // folder of that name has already been taken above.
      if (line == "CnfComputers.txt" || line == "Logs" || line.substr(0, 7) == "Tovimer") continue;
      PassOver([&] { poFtp.Delete(line); });
      if (poFtp.LastError() != 0) {
        result = false;
        SyncLog("clsFTPutils.DelFolderOnFtpSrv: could not delete file " + line +
                " error# and continuing " + error());
      }
    }
  }

  // The folder is deleted by its name within the parent, so the component has to be back there
  // first; if it can't get there, the folder is left standing.
  PassOver([&] { poFtp.ChangeDir(".."); });
  if (poFtp.LastError() != 0) {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: could not changeDir to parent folder of folder " + psFolder);
    return result;
  }
  PassOver([&] { poFtp.GetCurrentDir(); });
  const std::string parent = poFtp.CurrentDir();
  PassOver([&] { poFtp.DeleteDir(psFolder); });
  if (poFtp.LastError() == 0) {
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: DELETED subfolder " + psFolder + " in folder " + parent);
  } else {
    result = false;
    SyncLog("clsFTPutils.DelFolderOnFtpSrv: could not delete subfolder " + psFolder + " in folder " +
            parent + " error# and continuing " + error());
  }
  return result;
}

// Gives the last moment that the listing's text allows, so an age worked out from it is never too
// great: "09:00" counts as 09:00:59.999. The listing is read as UTC, which is right only for
// differences between lines of the same server. Text that can't be read gives nullopt.
std::optional<int64_t> clsFTPutils::ListedTimeUtcMs(const std::string& psLine, int64_t plNowUtcMs) {
  using namespace std::chrono;
  static constexpr std::array<const char*, 12> kMonths = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::vector<std::string> words;
  for (const std::string& w : SplitAll(CutCrLf(psLine), " "))
    if (!w.empty()) words.push_back(w);
  const auto digits = [](const std::string& w) {
    return !w.empty() &&
           std::all_of(w.begin(), w.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  // "drwxr-xr-x 2 owner group 0 Mar  1 09:00 name", or the year for an
  // older one: the month, the day and the time or year, then the name.
  for (size_t i = 1; i + 3 < words.size(); ++i) {
    const auto found = std::find(kMonths.begin(), kMonths.end(), words[i]);
    // An owner called "May" is passed over because no day number follows. The limit of two digits
    // also keeps stoi within range.
    if (found == kMonths.end() || !digits(words[i + 1]) || words[i + 1].size() > 2) continue;
    const unsigned m = static_cast<unsigned>(found - kMonths.begin()) + 1;
    const unsigned d = static_cast<unsigned>(std::stoi(words[i + 1]));
    const std::string& when = words[i + 2];
    const sys_time<milliseconds> now{milliseconds(plNowUtcMs)};
    if (digits(when) && when.size() == 4) {
      const year_month_day ymd{year(std::stoi(when)), month(m), day(d)};
      // Refuses a day the calendar lacks, such as the 30th of February.
      if (!ymd.ok()) return std::nullopt;
      // A day only: it may have been made at its last moment.
      return duration_cast<milliseconds>((sys_days(ymd) + days(1)).time_since_epoch()).count() - 1;
    }
    if (when.size() != 5 || when[2] != ':' || !digits(when.substr(0, 2)) || !digits(when.substr(3)))
      return std::nullopt;
    const int hh = std::stoi(when.substr(0, 2));
    const int mm = std::stoi(when.substr(3));
    if (hh > 23 || mm > 59) return std::nullopt;
    year y = year_month_day{floor<days>(now)}.year();
    // This year is tried first, then the one before. On 2 January 2024 the text "Dec 31 23:50"
    // would lie far ahead in 2024 and so means 2023; "Feb 29" likewise skips a year that has no
    // such day.
    for (int tries = 0; tries < 2; ++tries, --y) {
      const year_month_day ymd{y, month(m), day(d)};
      if (!ymd.ok()) continue;
      // A time without a year is within the last year: never much ahead.
      const auto at = sys_days(ymd) + hours(hh) + minutes(mm + 1) - milliseconds(1);
      // The day of slack lets through a server whose time zone or clock is ahead of this machine.
      if (at <= now + days(1)) return duration_cast<milliseconds>(at.time_since_epoch()).count();
    }
    return std::nullopt;
  }
  return std::nullopt;
}

// The lock is a folder because creating one fails if it exists, so a single command both tests and
// takes it. The name is relative, so the component must already be in the folder of the list and
// still be there for UnlockCnfList. On false the caller does not hold the lock and must not write
// the list.
bool clsFTPutils::LockCnfList(os::ftp::Ftpx& poFtp) {
  const std::string proc = "clsFTPutils.LockCnfList: ";
  const auto error = [&] {
    return std::to_string(poFtp.LastError()) + ": " + poFtp.LastErrorText();
  };
  for (int32_t attempt = 0; attempt <= kCnfLockRetries; ++attempt) {
    PassOver([&] { poFtp.CreateDir(kCnfLockName); });
    if (poFtp.LastError() == 0) {
      Log(proc + "the partner list is locked");
      return true;
    }
    // Kept now, because the calls that follow replace the component's last error.
    const std::string refusal = error();
    // The lock's age on the server's own clock: a probe folder made now
    // shows in the same listing.
    const std::string probe = std::string(kCnfLockName) + "." + os::text::Upper(g_.computerName);
    // The probe bears this computer's name, so two computers waiting at the same time don't
    // collide.
    PassOver([&] { poFtp.CreateDir(probe); });
    const bool probed = poFtp.LastError() == 0;
    PassOver([&] { poFtp.GetDirList(); });
    const int32_t listing = poFtp.LastError();
    std::vector<std::string> lines;
    for (int32_t i = 0; i < poFtp.DirCount(); ++i) lines.push_back(poFtp.DirLine(i));
    // Removed before any of the returns below, and only if this call made it. The listing's own
    // error was saved first, since this delete replaces it.
    if (probed) PassOver([&] { poFtp.DeleteDir(probe); });
    if (listing != 0) {
      Log(proc + "the lock could not be made (" + refusal +
          ") nor the folder read: " + std::to_string(listing));
      return false;
    }
    const auto line_of = [&](const std::string& wanted) -> std::optional<std::string> {
      for (const std::string& raw : lines) {
        // IsDirectory cuts its text down to the name, so it works on a copy and the raw line with
        // the time is returned.
        std::string name = raw;
        if (IsDirectory(name) && name == wanted) return raw;
      }
      return std::nullopt;
    };
    const std::optional<std::string> lock_line = line_of(kCnfLockName);
    const bool present = lock_line.has_value();
    // This machine's clock is only the fallback. If the listing shows the probe at 14:10 and the
    // lock at 13:55, the lock is 15 minutes old, whatever the time here or the server's zone.
    int64_t now = g_.machine().clock().NowUtcMs();
    if (const std::optional<std::string> probe_line = line_of(probe))
      now = ListedTimeUtcMs(*probe_line, now).value_or(now);
    const std::optional<int64_t> listed = present ? ListedTimeUtcMs(*lock_line, now) : std::nullopt;
    // The lock could not be made and no lock is listed, so the server refused for another reason
    // and waiting would not help.
    if (!present) {
      Log(proc + "the lock could not be made: " + refusal);
      return false;
    }
    // A lock whose time can't be read is never taken as left behind; it is treated as held and
    // waited for.
    if (listed && now - *listed > kCnfLockStaleMs) {
      PassOver([&] { poFtp.DeleteDir(kCnfLockName); });
      if (poFtp.LastError() != 0) {
        Log(proc + "a lock left behind could not be removed: " + error());
        return false;
      }
      Log(proc + "a lock older than ten minutes was left behind and is removed");
      // Tries again at once without waiting, but this still uses up one of the attempts.
      continue;
    }
    // No wait after the last attempt, as nothing would be tried afterwards.
    if (attempt == kCnfLockRetries) break;
    Log(proc + "another computer is writing the partner list; waiting");
    g_.machine().loop().Sleep(kCnfLockWaitMs);
  }
  Log(proc + "another computer kept the partner list locked; giving up");
  return false;
}

// Deletes the lock whoever made it, so only a caller for whom LockCnfList returned true may call
// this. A failure is only logged; the lock then blocks the others until it is old enough for
// LockCnfList to remove.
void clsFTPutils::UnlockCnfList(os::ftp::Ftpx& poFtp) {
  PassOver([&] { poFtp.DeleteDir(kCnfLockName); });
  if (poFtp.LastError() != 0)
    Log("clsFTPutils.UnlockCnfList: the lock could not be removed: " +
        std::to_string(poFtp.LastError()) + ": " + poFtp.LastErrorText());
}

}  // namespace tov
