// The machines and shares a computer can see on its network, and the WNet
// calls over them: browsing, connecting and disconnecting shares with
// credentials, the user of a connection and the provider's extended error.
// One NetworkTable per LAN; one Network per machine.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/os/FileSystem.h"

namespace tov::os {

// WNet results used by the system.
inline constexpr int32_t kNoError = 0;
inline constexpr int32_t kErrAccessDenied = 5;
inline constexpr int32_t kErrInvalidHandle = 6;
inline constexpr int32_t kErrBadNetPath = 53;
inline constexpr int32_t kErrBadNetName = 67;
inline constexpr int32_t kErrAlreadyAssigned = 85;
inline constexpr int32_t kErrInvalidPassword = 86;
inline constexpr int32_t kErrInvalidLevel = 124;
inline constexpr int32_t kErrNoMoreItems = 259;
inline constexpr int32_t kErrNotContainer = 1207;
inline constexpr int32_t kErrExtendedError = 1208;
inline constexpr int32_t kErrSessionCredentialConflict = 1219;
inline constexpr int32_t kErrCancelled = 1223;
inline constexpr int32_t kErrLogonFailure = 1326;
inline constexpr int32_t kErrNotConnected = 2250;

// NETRESOURCE scopes, types, display types and usage bits.
inline constexpr int32_t RESOURCE_GLOBALNET = 2;
inline constexpr int32_t RESOURCETYPE_ANY = 0;
inline constexpr int32_t RESOURCETYPE_DISK = 1;
inline constexpr int32_t RESOURCEDISPLAYTYPE_DOMAIN = 1;
inline constexpr int32_t RESOURCEDISPLAYTYPE_SERVER = 2;
inline constexpr int32_t RESOURCEDISPLAYTYPE_SHARE = 3;
inline constexpr int32_t RESOURCEDISPLAYTYPE_NETWORK = 6;
inline constexpr int32_t RESOURCEUSAGE_CONNECTABLE = 1;
inline constexpr int32_t RESOURCEUSAGE_CONTAINER = 2;

// The NETRESOURCE record: four numbers and four texts. An empty text stands
// for a null pointer.
struct NetResource {
  int32_t dwScope = 0;
  int32_t dwType = 0;
  int32_t dwDisplayType = 0;
  int32_t dwUsage = 0;
  std::string lpLocalName;
  std::string lpRemoteName;
  std::string lpComment;
  std::string lpProvider;
};

// What WNetGetUniversalNameA gives for a path on a mapped drive.
struct UniversalName {
  std::string lpUniversalName;
  std::string lpConnectionName;
  std::string lpRemainingPath;
};

// The hosts of one LAN and their shares, shared by every machine on it.
class NetworkTable {
 public:
  class Host {
   public:
    // A share open to everyone unless needs_logon; a name ending in "$" is
    // hidden from browsing.
    Host& Share(const std::string& name, const std::filesystem::path& folder,
                bool needs_logon = false);
    // The share's own password: connecting to it needs this password, and
    // nothing else opens it.
    Host& SharePassword(const std::string& share, const std::string& password);
    // Every change under the share (writing, deleting, renaming, making
    // folders) gives 70; reading goes on.
    Host& ReadOnly(const std::string& share, bool read_only = true);
    Host& Online(bool online);
    Host& Browsable(bool browsable);
    Host& Comment(const std::string& comment);
    // An account the host accepts.
    Host& User(const std::string& name, const std::string& password);
    // The host accepts connections without credentials.
    Host& Guest(bool guest);
    // Folders the system has mounted: the host is online while one of its
    // share folders exists, and takes any logon unless it has accounts.
    Host& Mounted(bool mounted = true);
    // Every connection and enumeration of the host fails with code; for 1208
    // the provider's error follows from WNetGetLastErrorA. 0 clears it.
    Host& Fail(int32_t code, int32_t provider_code = 0, const std::string& provider_text = "",
               const std::string& provider_name = "");

   private:
    friend class NetworkTable;
    friend class Network;
    struct ShareEntry {
      std::string name;  // as given
      std::filesystem::path folder;
      bool guest = true;
      std::string password;
      bool read_only = false;
    };
    ShareEntry* FindShare(std::string_view name);
    bool Reachable() const;

    std::string name_;
    bool online_ = true;
    bool browsable_ = true;
    bool guest_ = false;
    bool mounted_ = false;
    std::string comment_;
    std::map<std::string, std::string> users_;  // folded name -> password
    int32_t fail_code_ = 0;
    int32_t provider_code_ = 0;
    std::string provider_text_;
    std::string provider_name_;
    std::map<std::string, ShareEntry> shares_;  // folded name
  };

  // The host of that name, made on first use.
  Host& AddHost(const std::string& name);
  // Null when there is no such host.
  Host* FindHost(std::string_view name);
  const std::map<std::string, Host>& hosts() const { return hosts_; }

  std::string provider = "LAN Network";
  // Browsing the network from its root fails with this code; 0: it works.
  int32_t browse_fail = 0;
  std::string workgroup = "WORKGROUP";

 private:
  std::map<std::string, Host> hosts_;  // folded name
};

// One machine's side of the network: its connections, its current user and
// the last error of its WNet calls. It also decides which share folders the
// machine's files reach.
class Network : public ShareLookup {
 public:
  Network(std::shared_ptr<NetworkTable> table, std::string user, std::string password = "");

  NetworkTable& table() { return *table_; }
  const std::string& CurrentUser() const { return user_; }
  void SetCurrentUser(std::string user, std::string password);

  // A share is open through a connection to it, through a connection to
  // its host (unless it has its own password), for guests, or when the host
  // accepts the current user.
  ShareAccess Find(std::string_view host, std::string_view share) const override;

  // Null user or password: the current user's; "": none.
  int32_t WNetAddConnection2A(const NetResource& res, const char* password, const char* user,
                              int32_t flags);
  int32_t WNetAddConnection3A(int32_t hwnd, const NetResource& res, const char* password,
                              const char* user, int32_t flags);
  int32_t WNetAddConnectionA(const char* remote, const char* password, const char* local);
  // name: a local device or a remote name.
  int32_t WNetCancelConnection2A(const char* name, int32_t flags, bool force);
  int32_t WNetCancelConnectionA(const char* name, bool force);
  int32_t WNetGetConnectionA(const char* local, std::string& remote);
  // name null: the current user.
  int32_t WNetGetUserA(const char* name, std::string& user);
  int32_t WNetGetUniversalNameA(const char* local_path, int32_t level, UniversalName& out);
  int32_t WNetGetLastErrorA(int32_t& code, std::string& description, std::string& provider);
  // res null: the network root.
  int32_t WNetOpenEnumA(int32_t scope, int32_t type, int32_t usage, const NetResource* res,
                        int32_t& handle);
  // One entry per call; 259 after the last.
  int32_t WNetEnumResourceA(int32_t handle, int32_t& count, NetResource& out);
  int32_t WNetCloseEnum(int32_t handle);
  int32_t WNetConnectionDialog(int32_t hwnd, int32_t type);
  int32_t WNetDisconnectDialog(int32_t hwnd, int32_t type);

  // The system's last error, as the last WNet call left it.
  int32_t LastError() const { return last_error_; }

  struct Connection {
    std::string remote;  // \\HOST or \\HOST\SHARE
    std::string local;   // "M:" or ""
    std::string user;
  };
  const std::vector<Connection>& connections() const { return connections_; }

 private:
  int32_t Done(int32_t code);
  int32_t Connect(const NetResource& res, const char* password, const char* user);
  const Connection* FindConnection(std::string_view name) const;

  std::shared_ptr<NetworkTable> table_;
  std::string user_;
  std::string password_;
  std::vector<Connection> connections_;
  std::map<int32_t, std::vector<NetResource>> enums_;
  int32_t next_handle_ = 1;
  int32_t last_error_ = 0;
  int32_t provider_code_ = 0;
  std::string provider_text_;
  std::string provider_name_;
};

}  // namespace tov::os
