/*
 * Plays the Windows WNet calls over an in-memory table of hosts and shares, each share backed by a
 * local folder. The table is set up through chained Host calls; a Network then checks logons
 * against it and keeps its own list of connections. Connect does the checking for the three add
 * calls, and Find later uses those connections to decide whether a share opens and which folder
 * stands behind it. Results pass through Done, which records the last error. Names are compared
 * case-folded throughout.
 */
#include "platform/os/Network.h"

#include <algorithm>

#include "platform/core/Text.h"

namespace tov::os {
namespace {

// "\\HOST\SHARE\rest" split into host and share; false when it is no UNC name.
bool SplitUnc(std::string_view remote, std::string& host, std::string& share) {
  // The outputs may have been written even when this returns false: "\\\X" passes this test but
  // gives an empty host.
  if (remote.size() < 3 || remote[0] != '\\' || remote[1] != '\\') return false;
  const std::string_view rest = remote.substr(2);
  const size_t sep = rest.find('\\');
  // With no further backslash, find gives npos and substr takes the whole rest, so "\\PC" yields
  // host PC and an empty share. "\\PC\Data\x" yields PC and Data; the deeper path is dropped.
  host = std::string(rest.substr(0, sep));
  share.clear();
  if (sep != std::string_view::npos) {
    std::string_view tail = rest.substr(sep + 1);
    share = std::string(tail.substr(0, tail.find('\\')));
  }
  return !host.empty();
}

std::string Text(const char* s) { return s == nullptr ? std::string() : std::string(s); }

bool SameName(std::string_view a, std::string_view b) { return text::EqualsFolded(a, b); }

}  // namespace

// Calling it again for the same name updates the entry in place and keeps its password and
// read-only flag. Mounted must be called first for a mounted host, or the folder is created here.
// A folder that cannot be created throws before the entry is touched.
NetworkTable::Host& NetworkTable::Host::Share(const std::string& name,
                                              const std::filesystem::path& folder,
                                              bool needs_logon) {
  // A mount's folder is the system's: it comes and goes with the mount.
  if (!mounted_) std::filesystem::create_directories(folder);
  auto& entry = shares_[text::Fold(name)];
  entry.name = name;
  entry.folder = folder;
  entry.guest = !needs_logon;
  return *this;
}

// The share must have been added already; an unknown name is ignored. A non-empty password takes
// the share out of the account and guest checks: from then on Connect compares this password
// alone.
NetworkTable::Host& NetworkTable::Host::SharePassword(const std::string& share,
                                                      const std::string& password) {
  if (ShareEntry* entry = FindShare(share)) entry->password = password;
  return *this;
}

NetworkTable::Host& NetworkTable::Host::ReadOnly(const std::string& share, bool read_only) {
  if (ShareEntry* entry = FindShare(share)) entry->read_only = read_only;
  return *this;
}

NetworkTable::Host& NetworkTable::Host::Online(bool online) {
  online_ = online;
  return *this;
}

NetworkTable::Host& NetworkTable::Host::Browsable(bool browsable) {
  browsable_ = browsable;
  return *this;
}

NetworkTable::Host& NetworkTable::Host::Comment(const std::string& comment) {
  comment_ = comment;
  return *this;
}

NetworkTable::Host& NetworkTable::Host::User(const std::string& name, const std::string& password) {
  users_[text::Fold(name)] = password;
  return *this;
}

NetworkTable::Host& NetworkTable::Host::Guest(bool guest) {
  guest_ = guest;
  return *this;
}

// Turning it on also lets guests in. Turning it off leaves the guest setting as it is.
NetworkTable::Host& NetworkTable::Host::Mounted(bool mounted) {
  mounted_ = mounted;
  guest_ = guest_ || mounted;
  return *this;
}

// A mounted host counts as up while at least one of its share folders exists, so one without
// shares is unreachable. The folders are looked at on each call, and the error_code form makes a
// failed lookup count as absent instead of throwing.
bool NetworkTable::Host::Reachable() const {
  if (!online_) return false;
  if (!mounted_) return true;
  for (const auto& [key, share] : shares_) {
    std::error_code ec;
    if (std::filesystem::is_directory(share.folder, ec)) return true;
  }
  return false;
}

// A non-zero code makes connecting to this host, or listing its shares, fail with it; 0 lifts
// that. The provider details are copied to the Network at that moment, for WNetGetLastErrorA to
// return. Find does not consult the code.
NetworkTable::Host& NetworkTable::Host::Fail(int32_t code, int32_t provider_code,
                                             const std::string& provider_text,
                                             const std::string& provider_name) {
  fail_code_ = code;
  provider_code_ = provider_code;
  provider_text_ = provider_text;
  provider_name_ = provider_name;
  return *this;
}

NetworkTable::Host::ShareEntry* NetworkTable::Host::FindShare(std::string_view name) {
  auto it = shares_.find(text::Fold(name));
  return it == shares_.end() ? nullptr : &it->second;
}

// Adding a known name returns the existing host with its settings, so a set-up can be extended
// later.
NetworkTable::Host& NetworkTable::AddHost(const std::string& name) {
  Host& host = hosts_[text::Fold(name)];
  if (host.name_.empty()) host.name_ = text::Upper(name);
  return host;
}

NetworkTable::Host* NetworkTable::FindHost(std::string_view name) {
  auto it = hosts_.find(text::Fold(name));
  return it == hosts_.end() ? nullptr : &it->second;
}

Network::Network(std::shared_ptr<NetworkTable> table, std::string user, std::string password)
    : table_(std::move(table)), user_(std::move(user)), password_(std::move(password)) {}

// Connections already made keep the user they were made with.
void Network::SetCurrentUser(std::string user, std::string password) {
  user_ = std::move(user);
  password_ = std::move(password);
}

// Leaves the last error alone. The order of the checks matters: a connection to the share itself
// opens it even when it has a password, while a connection to the bare host "\\PC" opens its other
// shares but not a password-protected one. Without a connection, guest access or the current
// user's account decides.
ShareAccess Network::Find(std::string_view host_name, std::string_view share_name) const {
  NetworkTable::Host* host = table_->FindHost(host_name);
  if (host == nullptr || !host->Reachable()) return {ShareAccess::Status::kHostUnreachable, {}};
  NetworkTable::Host::ShareEntry* share = host->FindShare(share_name);
  if (share == nullptr) return {ShareAccess::Status::kNoSuchShare, {}};
  const ShareAccess open{ShareAccess::Status::kOpen, share->folder, share->read_only};
  const std::string unc_host = "\\\\" + std::string(host_name);
  const std::string unc_share = unc_host + "\\" + std::string(share_name);
  if (FindConnection(unc_share) != nullptr) return open;
  if (!share->password.empty()) return {ShareAccess::Status::kLogonNeeded, {}};
  if (FindConnection(unc_host) != nullptr || share->guest || host->guest_) return open;
  auto account = host->users_.find(text::Fold(user_));
  if (!user_.empty() && account != host->users_.end() && account->second == password_) return open;
  return {ShareAccess::Status::kLogonNeeded, {}};
}

// Wrapping each return value in this keeps the recorded error in step with what the caller sees.
int32_t Network::Done(int32_t code) {
  last_error_ = code;
  return code;
}

// Matches the remote name or the drive. The check for an empty local name keeps an empty search
// name from matching connections made without a drive. The pointer holds until connections_ next
// changes.
const Network::Connection* Network::FindConnection(std::string_view name) const {
  for (const Connection& c : connections_) {
    if (SameName(c.remote, name) || (!c.local.empty() && SameName(c.local, name))) return &c;
  }
  return nullptr;
}

// Returns the code without recording it; the callers pass it to Done. The connection list stays
// untouched until all the checks have passed.
int32_t Network::Connect(const NetResource& res, const char* password, const char* user) {
  std::string host_name, share_name;
  if (!SplitUnc(res.lpRemoteName, host_name, share_name)) return kErrBadNetName;
  NetworkTable::Host* host = table_->FindHost(host_name);
  // Tested before reachability, so an offline host with a set failure reports that failure.
  if (host != nullptr && host->fail_code_ != 0) {
    provider_code_ = host->provider_code_;
    provider_text_ = host->provider_text_;
    provider_name_ = host->provider_name_;
    return host->fail_code_;
  }
  if (host == nullptr || !host->Reachable()) return kErrBadNetPath;
  NetworkTable::Host::ShareEntry* share = nullptr;
  if (!share_name.empty()) {
    share = host->FindShare(share_name);
    if (share == nullptr) return kErrBadNetName;
  }
  // Null means the current user's value, but an empty string counts as given: an empty user asks
  // for guest access.
  const std::string given_user = user == nullptr ? user_ : std::string(user);
  const std::string given_password = password == nullptr ? password_ : std::string(password);
  // The user name plays no part in this check.
  if (share != nullptr && !share->password.empty()) {
    if (given_password != share->password) return kErrInvalidPassword;
  } else if (given_user.empty()) {
    if (!host->guest_ && (share == nullptr || !share->guest)) return kErrLogonFailure;
  } else {
    auto account = host->users_.find(text::Fold(given_user));
    // The mount has logged on already: a host without accounts takes any.
    const bool any = host->mounted_ && host->users_.empty();
    if (!any && (account == host->users_.end() || account->second != given_password))
      return kErrLogonFailure;
  }
  const bool share_level = share != nullptr && !share->password.empty();
  // A host takes one user at a time: with "\\PC\A" connected as u1, "\\PC\B" as u2 is a conflict,
  // while u1 again passes. A share with its own password is exempt, since no account is involved.
  for (const Connection& c : connections_) {
    if (share_level) break;
    std::string other_host, other_share;
    if (SplitUnc(c.remote, other_host, other_share) && SameName(other_host, host_name) &&
        !SameName(c.user, given_user))
      return kErrSessionCredentialConflict;
  }
  if (!res.lpLocalName.empty()) {
    for (const Connection& c : connections_)
      if (SameName(c.local, res.lpLocalName)) return kErrAlreadyAssigned;
  }
  // Reconnecting without a drive replaces the earlier driveless entry instead of adding a
  // duplicate. Drive mappings to the same share stay.
  std::erase_if(connections_, [&](const Connection& c) {
    return SameName(c.remote, res.lpRemoteName) && c.local.empty() && res.lpLocalName.empty();
  });
  connections_.push_back({res.lpRemoteName, res.lpLocalName, given_user});
  return kNoError;
}

int32_t Network::WNetAddConnection2A(const NetResource& res, const char* password, const char* user,
                                     int32_t) {
  return Done(Connect(res, password, user));
}

int32_t Network::WNetAddConnection3A(int32_t, const NetResource& res, const char* password,
                                     const char* user, int32_t) {
  return Done(Connect(res, password, user));
}

int32_t Network::WNetAddConnectionA(const char* remote, const char* password, const char* local) {
  NetResource res;
  res.dwType = RESOURCETYPE_DISK;
  res.lpRemoteName = Text(remote);
  res.lpLocalName = Text(local);
  return Done(Connect(res, password, nullptr));
}

// A remote name drops every connection to it, mapped drives included; a drive name drops just that
// mapping. An unchanged count means that nothing matched.
int32_t Network::WNetCancelConnection2A(const char* name, int32_t, bool) {
  const std::string target = Text(name);
  const auto before = connections_.size();
  std::erase_if(connections_, [&](const Connection& c) {
    return SameName(c.remote, target) || (!c.local.empty() && SameName(c.local, target));
  });
  return Done(connections_.size() == before ? kErrNotConnected : kNoError);
}

int32_t Network::WNetCancelConnectionA(const char* name, bool force) {
  return WNetCancelConnection2A(name, 0, force);
}

// The output is left untouched when the drive is not mapped.
int32_t Network::WNetGetConnectionA(const char* local, std::string& remote) {
  const std::string name = Text(local);
  for (const Connection& c : connections_) {
    if (!c.local.empty() && SameName(c.local, name)) {
      remote = c.remote;
      return Done(kNoError);
    }
  }
  return Done(kErrNotConnected);
}

// Null asks for the current user; a name gives the user that connection was made with, which may
// differ.
int32_t Network::WNetGetUserA(const char* name, std::string& user) {
  if (name == nullptr) {
    user = user_;
    return Done(kNoError);
  }
  const Connection* c = FindConnection(name);
  if (c == nullptr) return Done(kErrNotConnected);
  user = c->user;
  return Done(kNoError);
}

// With Z: mapped to "\\PC\Data", "Z:/a/b.txt" gives "\\PC\Data\a\b.txt". Level 2 adds the parts,
// "\\PC\Data" and "\a\b.txt"; level 1 leaves them empty.
int32_t Network::WNetGetUniversalNameA(const char* local_path, int32_t level, UniversalName& out) {
  if (level != 1 && level != 2) return Done(kErrInvalidLevel);
  const std::string path = Text(local_path);
  if (path.size() < 2 || path[1] != ':') return Done(kErrNotConnected);
  std::string remote;
  const std::string drive = path.substr(0, 2);
  if (WNetGetConnectionA(drive.c_str(), remote) != kNoError) return Done(kErrNotConnected);
  std::string rest = path.substr(2);
  std::replace(rest.begin(), rest.end(), '/', '\\');
  out.lpUniversalName = remote + rest;
  out.lpConnectionName = level == 2 ? remote : "";
  out.lpRemainingPath = level == 2 ? rest : "";
  return Done(kNoError);
}

// Does not go through Done, so reading the provider's error keeps the last error as it was.
int32_t Network::WNetGetLastErrorA(int32_t& code, std::string& description, std::string& provider) {
  code = provider_code_;
  description = provider_text_;
  provider = provider_name_;
  return kNoError;
}

// Each open lists one level: null gives the network, then the workgroup, its servers, and a
// server's shares. The entries are a snapshot, so later table changes do not show in an open
// handle. A failure leaves the handle output unset.
int32_t Network::WNetOpenEnumA(int32_t, int32_t type, int32_t usage, const NetResource* res,
                               int32_t& handle) {
  std::vector<NetResource> entries;
  const auto add = [&](NetResource r) {
    // A usage of 0 lets everything through; otherwise one shared bit is enough. Asking for
    // containers alone thus leaves out the shares, which are marked connectable.
    if (usage != 0 && (r.dwUsage & usage) == 0) return;
    entries.push_back(std::move(r));
  };
  if (res == nullptr && table_->browse_fail != 0) return Done(table_->browse_fail);
  if (res == nullptr) {
    add({RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_NETWORK, RESOURCEUSAGE_CONTAINER,
         "", table_->provider, "", table_->provider});
  } else if (res->dwDisplayType == RESOURCEDISPLAYTYPE_NETWORK) {
    add({RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_DOMAIN, RESOURCEUSAGE_CONTAINER,
         "", table_->workgroup, "", table_->provider});
  } else if (res->dwDisplayType == RESOURCEDISPLAYTYPE_DOMAIN) {
    for (const auto& [key, host] : table_->hosts()) {
      if (!host.Reachable() || !host.browsable_) continue;
      add({RESOURCE_GLOBALNET, RESOURCETYPE_ANY, RESOURCEDISPLAYTYPE_SERVER,
           RESOURCEUSAGE_CONTAINER, "", "\\\\" + host.name_, host.comment_, table_->provider});
    }
  } else if (res->dwDisplayType == RESOURCEDISPLAYTYPE_SERVER) {
    std::string host_name, share_name;
    if (!SplitUnc(res->lpRemoteName, host_name, share_name)) return Done(kErrBadNetName);
    NetworkTable::Host* host = table_->FindHost(host_name);
    if (host != nullptr && host->fail_code_ != 0) {
      provider_code_ = host->provider_code_;
      provider_text_ = host->provider_text_;
      provider_name_ = host->provider_name_;
      return Done(host->fail_code_);
    }
    if (host == nullptr || !host->Reachable()) return Done(kErrBadNetPath);
    for (const auto& [key, share] : host->shares_) {
      // Hidden from the listing only: Connect and Find still accept such a share by name.
      if (share.name.ends_with('$')) continue;
      if (type != RESOURCETYPE_ANY && type != RESOURCETYPE_DISK) continue;
      add({RESOURCE_GLOBALNET, RESOURCETYPE_DISK, RESOURCEDISPLAYTYPE_SHARE,
           RESOURCEUSAGE_CONNECTABLE, "", "\\\\" + host->name_ + "\\" + share.name, "",
           table_->provider});
    }
  } else {
    return Done(kErrNotContainer);
  }
  handle = next_handle_++;
  enums_[handle] = std::move(entries);
  return Done(kNoError);
}

// Hands out one entry per call. After the last one the handle stays open and keeps reporting no
// more items until WNetCloseEnum.
int32_t Network::WNetEnumResourceA(int32_t handle, int32_t& count, NetResource& out) {
  auto it = enums_.find(handle);
  if (it == enums_.end()) return Done(kErrInvalidHandle);
  if (it->second.empty()) {
    count = 0;
    return Done(kErrNoMoreItems);
  }
  out = std::move(it->second.front());
  it->second.erase(it->second.begin());
  count = 1;
  return Done(kNoError);
}

// Closing the same handle twice gives the invalid-handle error the second time.
int32_t Network::WNetCloseEnum(int32_t handle) {
  return Done(enums_.erase(handle) == 1 ? kNoError : kErrInvalidHandle);
}

// Nothing is shown; both dialogs answer as if the user had cancelled.
int32_t Network::WNetConnectionDialog(int32_t, int32_t) { return Done(kErrCancelled); }
int32_t Network::WNetDisconnectDialog(int32_t, int32_t) { return Done(kErrCancelled); }

}  // namespace tov::os
