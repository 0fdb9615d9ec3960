// The FTP client component: settings, one connection, folder and file
// actions, each reporting through LastError and a Done event. Blocking mode:
// every action has finished, with its events fired, when the call returns,
// and a failed action also raises its number. Non-blocking mode: a method
// checks its arguments and the state and returns; the action runs on the
// machine's loop and its events are posted there, Done last.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/os/FileSystem.h"

namespace tov::os {
class Machine;
class LoopClient;
}  // namespace tov::os

namespace tov::os::ftp {

// Action numbers, as Done reports them.
enum FtpAction : int16_t {
  kActionAbort = 1,
  kActionChangeDir = 4,
  kActionConnect = 5,
  kActionCreateDir = 6,
  kActionDelete = 7,
  kActionDeleteDir = 8,
  kActionDisconnect = 9,
  kActionGetCurrentDir = 10,
  kActionGetDirList = 11,
  kActionGetFile = 12,
  kActionParentDir = 14,
  kActionPutFile = 15,
  kActionRename = 19,
  kActionReinitialize = 20,
};

// Error numbers of the component; a server reply N gives 20000 + N, with
// 452 and 552 both 20452.
namespace ftperr {
inline constexpr int32_t kTimedOutConnect = 11;
inline constexpr int32_t kNotLoggedIn = 20530;
inline constexpr int32_t kUnavailable = 20550;
inline constexpr int32_t kStorageFull = 20452;
inline constexpr int32_t kBadFirewallType = 20504;
inline constexpr int32_t kFailed = 20600;
inline constexpr int32_t kBusy = 20601;
inline constexpr int32_t kAborted = 20603;
inline constexpr int32_t kLocalCreate = 20607;
inline constexpr int32_t kLocalOpen = 20608;
inline constexpr int32_t kTlsUnavailable = 20610;
inline constexpr int32_t kCertificate = 20611;
inline constexpr int32_t kTlsHandshake = 20612;
inline constexpr int32_t kTooLarge = 20613;   // a file past MaxFileBytes
inline constexpr int32_t kTooSlow = 20614;    // a transfer below the low speed
inline constexpr int32_t kTimeLimit = 20615;  // the deadline has passed
inline constexpr int32_t kNotBlocking = 20620;
inline constexpr int32_t kReset = 10054;
inline constexpr int32_t kTimedOut = 10060;
inline constexpr int32_t kRefused = 10061;
inline constexpr int32_t kUnreachable = 10065;
inline constexpr int32_t kUnknownHost = 11001;
}  // namespace ftperr

// What the component takes from a line of a folder listing: the name that
// follows the eight fields of a Unix line, else the text after the last
// blank; and the size field of a Unix line, 0 for other lines.
std::string ListingName(const std::string& line);
int64_t ListingSize(const std::string& line);

struct Firewall {
  std::string Host;
  std::string LogonName;
  std::string Password;
  int32_t Port = 0;
  int16_t Type = 0;  // 0 none, 1 SOCKS4, 2 SOCKS5: the FTP options' list order
};

// What a test watches of every component on one machine, each call before
// the component's own event: an action's end (Done) and a transfer's
// progress.
struct FtpWatch {
  explicit FtpWatch(Machine&) {}
  std::function<void(int16_t LastMethod, int32_t ErrorCode)> done;
  std::function<void(int64_t BytesTransfered)> progress;
};

class Ftpx {
 public:
  // Local paths resolve through the machine; TLS trusts its CA file.
  explicit Ftpx(Machine& machine);
  ~Ftpx();
  Ftpx(const Ftpx&) = delete;

  // The records of the last listing, in its order; rewound only by a new
  // listing.
  class RecordSet {
   public:
    bool Eof() const { return row_ >= rows_.size(); }
    void MoveNext() {
      if (!Eof()) ++row_;
    }
    // "" and 0 at the end.
    std::string Name() const { return Eof() ? std::string() : rows_[row_].name; }
    int64_t Size() const { return Eof() ? 0 : rows_[row_].size; }

   private:
    friend class Ftpx;
    struct Row {
      std::string name;
      int64_t size = 0;
    };
    std::vector<Row> rows_;
    size_t row_ = 0;
  };

  Ftpx& operator=(const Ftpx&) = delete;

  // Settings, applied at the next Connect.
  const std::string& HostName() const { return host_; }
  void HostName(const std::string& value) { host_ = value; }
  const std::string& UserName() const { return user_; }
  void UserName(const std::string& value) { user_ = value; }
  const std::string& Password() const { return password_; }
  void Password(const std::string& value) { password_ = value; }
  int16_t TransferType() const { return transfer_type_; }  // 1 binary, 0 ASCII
  void TransferType(int16_t value);
  bool Blocking() const { return blocking_; }
  void Blocking(bool value) { blocking_ = value; }
  bool ActiveMode() const { return active_mode_; }
  void ActiveMode(bool value) { active_mode_ = value; }
  int32_t Port() const { return port_; }
  void Port(int32_t value);  // 1 to 65535, else 380
  // Bounds the connect, each reply and any stall of a transfer.
  int32_t TimeOut() const;
  void TimeOut(int32_t seconds);
  void TimeOutMs(int32_t ms);
  // TLS on control and data with certificate checks, never a plain fallback.
  bool UseTLS() const { return use_tls_; }
  void UseTLS(bool value) { use_tls_ = value; }
  Firewall& FirewallSettings() { return firewall_; }
  const Firewall& FirewallSettings() const { return firewall_; }

  // 0 not connected, 1 connected and idle, 2 connecting, 3 busy.
  int16_t State() const { return state_; }
  int32_t LastError() const { return last_error_; }
  const std::string& LastErrorText() const { return last_error_text_; }
  // After GetCurrentDir.
  const std::string& CurrentDir() const { return current_dir_; }
  // ChangeDir without an argument goes here.
  const std::string& RemoteDir() const { return remote_dir_; }
  void RemoteDir(const std::string& value) { remote_dir_ = value; }

  // Bounds of each file transfer: a download larger than max bytes is
  // refused (by the server's SIZE answer before it starts, else by counting)
  // with kTooLarge; a transfer that moves fewer than bytes_per_second for
  // seconds on end stops with kTooSlow; no action runs past the deadline, a
  // tick of the machine's clock (0: none), failing with kTimeLimit. Seconds
  // are the time-out's seconds.
  int64_t MaxFileBytes() const { return max_file_bytes_; }
  void MaxFileBytes(int64_t bytes) { max_file_bytes_ = bytes > 0 ? bytes : 0; }
  void LowSpeed(int64_t bytes_per_second, int32_t seconds) {
    low_speed_bytes_ = std::max<int64_t>(bytes_per_second, 0);
    low_speed_seconds_ = std::max<int32_t>(seconds, 1);
  }
  int64_t Deadline() const { return deadline_tick_; }
  void Deadline(int64_t tick_ms) { deadline_tick_ = tick_ms; }

  // The longest listing GetDirList takes (more fails with kFailed); its
  // whole transfer may take ten time-outs.
  void ListLimits(int64_t lines, int64_t bytes) {
    list_max_lines_ = lines;
    list_max_bytes_ = bytes;
  }
  // The last listing, sorted by name; a missing line reads as "".
  int32_t DirCount() const { return static_cast<int32_t>(lines_.size()); }
  std::string DirLine(int32_t index) const;
  RecordSet& Records() { return records_; }

  void Connect();
  void Disconnect();
  void ChangeDir();
  void ChangeDir(const std::string& path);  // a name, a path or ".."
  void ParentDir();
  void CreateDir(const std::string& name);
  void GetCurrentDir();
  void GetDirList();
  // Downloads into a hidden file beside the local path, renamed when complete.
  // beside: a place in local's folder the caller holds; local's entry is
  // found from it, the folders above not walked again.
  void GetFile(const std::string& remote, const std::string& local,
               const FileSystem::Place* beside = nullptr);
  // Uploads as remote + ".xxx", renamed when complete; a remote name that
  // ends in "xxx" is written under that name.
  void PutFile(const std::string& local, const std::string& remote);
  void Delete(const std::string& name);
  void DeleteDir(const std::string& name);
  void Rename(const std::string& from, const std::string& to);
  // Stops the action in flight: its Done carries 20603, and a download
  // leaves no file. LastError is 20603 afterwards.
  void Abort();
  // A fresh login with this component's settings and the given user.
  void Reinitialize(const std::string& user, const std::string& password);

  // Events, Done last: fired inside the call when blocking, else posted.
  std::function<void(int16_t LastMethod, int32_t ErrorCode, const std::string& ErrorString)> Done;
  std::function<void(const std::string& line)> DirItem;
  std::function<void(int64_t BytesTransfered)> Progress;
  std::function<void(const std::string& DebugMsg)> Debug;
  std::function<void()> Disconnected;

 private:
  struct Request;
  struct Session;
  struct Pending;
  class Pump;

  // Runs one action and reports it; when blocking, raises the failure's
  // number.
  void Run(FtpAction action, bool needs_connection, const std::function<void()>& body);
  // One transfer on the connection; `then` gets whether it succeeded (on
  // failure last_error_ is filled). Blocking: done before it returns.
  void Launch(std::unique_ptr<Request> request, std::function<void(bool ok)> then);
  void Setup(Request& request);
  bool Conclude(Request& request, int rc);
  // Moves the transfer in flight on; with `block`, to its end.
  void Step(bool block);
  void FinishAll();
  void EndAction();
  void ConnectSession();
  // Calls an event now when blocking, else posts it.
  void Emit(std::function<void()> event);
  void Fail(int32_t number, std::string text);
  std::string UrlOf(const std::string& folder, const std::string& file = {}) const;
  std::string Absolute(const std::string& path) const;
  void EmitDebug(std::string line);
  void DropConnection(bool notify);
  // One second of a time-out, in milliseconds.
  int32_t SecondMs() const;
  bool PastDeadline() const;

  Machine& machine_;
  std::string host_, user_, password_;
  int16_t transfer_type_ = 1;
  bool blocking_ = true;
  bool active_mode_ = false;
  int32_t port_ = 21;
  int32_t timeout_ms_ = 60000;
  int64_t list_max_lines_ = 100000;
  int64_t list_max_bytes_ = 16 << 20;
  bool use_tls_ = false;
  Firewall firewall_;
  int64_t max_file_bytes_ = int64_t{64} << 20;
  int64_t low_speed_bytes_ = 1024;
  int32_t low_speed_seconds_ = 60;
  int64_t deadline_tick_ = 0;

  int16_t state_ = 0;
  int32_t last_error_ = 0;
  std::string last_error_text_;
  std::string current_dir_;
  std::string remote_dir_;
  std::string cwd_ = "/";
  std::vector<std::string> lines_;
  RecordSet records_;
  FtpAction action_ = kActionConnect;
  bool aborted_ = false;
  std::unique_ptr<Pending> pending_;
  std::unique_ptr<LoopClient> client_;
  std::unique_ptr<Pump> pump_;
  std::string last_reply_;
  std::unique_ptr<Session> session_;
};

}  // namespace tov::os::ftp
