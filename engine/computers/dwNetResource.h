// One network resource (the network root, a provider, a workgroup, a
// machine or a share): browses the machines of the network and the disk
// shares of a machine, and connects to the resource. Failures are raised
// with the Windows error number and a text fit for the user.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/computers/dwNetError.h"
#include "engine/foundation/FoundationContext.h"
#include "platform/os/Network.h"

namespace tov {

class dwNetResource;
using NetResources = std::vector<std::shared_ptr<dwNetResource>>;

class dwNetResource {
 public:
  explicit dwNetResource(FoundationContext& ctx);

  int32_t dwScope() const { return scope_; }
  int32_t dwType() const { return type_; }
  int32_t dwDisplayType() const { return display_type_; }
  int32_t dwUsage() const { return usage_; }
  void dwScope(int32_t lScope) { scope_ = lScope; }
  void dwType(int32_t lRes) { type_ = lRes; }
  void dwDisplayType(int32_t lDisp) { display_type_ = lDisp; }
  void dwUsage(int32_t lUse) { usage_ = lUse; }
  void IsNoNetworkRoot(bool pbValue) { is_no_network_root_ = pbValue; }

  // Each text is kept with one terminating NUL; the get operations give it
  // back without.
  std::string LocalName() const { return Unterminated(local_name_); }
  std::string RemoteName() const { return Unterminated(remote_name_); }
  std::string Comment() const { return Unterminated(comment_); }
  std::string Provider() const { return Unterminated(provider_); }
  void LocalName(const std::string& psName) { local_name_ = Terminated(psName); }
  void RemoteName(const std::string& psName) { remote_name_ = Terminated(psName); }
  void Comment(const std::string& psComment) { comment_ = Terminated(psComment); }
  void Provider(const std::string& psProvider) { provider_ = Terminated(psProvider); }

  // Takes over an enumerated record; a real resource from then on.
  void Load(const os::NetResource& buffer);

  // The children of this resource (of the network root for a new object);
  // nothing when the network refuses to list them for a known reason.
  std::optional<NetResources> EnumChildResources(int32_t dwScope, int32_t dwType, int32_t dwUsage);
  // A null password or user stands for the current user's.
  int32_t WNetAddConnection2(const std::optional<std::string>& lpPassWord,
                             const std::optional<std::string>& lpUser, int32_t dwConnection);
  int32_t WNetAddConnection3(int32_t hwnd, const std::optional<std::string>& lpPassWord,
                             const std::optional<std::string>& lpUser, int32_t dwConnection);
  NetResources EnumMachinesInNetwork();
  // Raises 31000 on anything but a machine.
  NetResources EnumSharesInMachine();
  void UseLanguages(bool pbUseLang) { use_languages_ = pbUseLang; }

  int32_t LastError = 0;
  std::shared_ptr<dwNetError> LastNetError;

 private:
  static std::string Terminated(const std::string& text);
  static std::string Unterminated(const std::string& text);

  os::NetResource Record() const;
  void Walk(const std::shared_ptr<dwNetResource>& resource, NetResources& machines);
  [[noreturn]] void RaiseNetError(int32_t error, const std::string& procedure);
  std::string GetNetText(int16_t number, const std::string& value1 = "",
                         const std::string& value2 = "");
  void Log(const std::string& line) const;

  FoundationContext& ctx_;
  int32_t scope_ = 0;
  int32_t type_ = 0;
  int32_t display_type_ = 0;
  int32_t usage_ = 0;
  std::string local_name_;
  std::string remote_name_;
  std::string comment_;
  std::string provider_;
  bool is_no_network_root_ = false;
  std::string user_name_;
  bool use_languages_ = false;
  std::unique_ptr<clsAddinLang> own_lang_;
};

}  // namespace tov
