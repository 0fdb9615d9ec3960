// The network calls beside connecting a resource: cancelling connections,
// the connection dialogs, the remote name of a drive and the user of a
// connection. Returns each call's result and keeps the last error; raises
// nothing.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/computers/dwNetError.h"
#include "platform/os/Network.h"

namespace tov {

class dwNetwork {
 public:
  explicit dwNetwork(os::Network& network) : network_(network) {}

  int32_t WNetAddConnection(const std::string& psRemoteName, const std::string& psPassword,
                            const std::string& psLocalName);
  // LastError := the system's last error; on 1208 the provider's error too.
  void SetErrorValues();
  int32_t WNetCancelConnection(const std::string& psResourceName, bool bForce);
  int32_t WNetCancelConnection2(const std::string& psResourceName, int32_t plFlags, bool pbForce);
  int32_t WNetConnectionDialog(int32_t hwnd, int32_t dwResourceType);
  int32_t WNetDisconnectDialog(int32_t hwnd, int32_t dwResourceType);
  // The remote name of a local device; empty on failure.
  std::string WNetGetConnection(const std::string& szLocalName);
  // The user of a connection, or the current user for none; empty on failure.
  std::string WNetGetUser(const std::optional<std::string>& lpLocalName = std::nullopt);

  int32_t LastError = 0;
  std::shared_ptr<dwNetError> LastNetError;

 private:
  int32_t Checked(int32_t result);

  os::Network& network_;
};

}  // namespace tov
