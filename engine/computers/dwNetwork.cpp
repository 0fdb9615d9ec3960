/*
 * Passes each call on to the network interface and sends its result through Checked, which records
 * the error details when the result is not 0. Callers get the plain result, or an empty text from
 * the two queries, and can then read LastError and LastNetError.
 */
#include "engine/computers/dwNetwork.h"

namespace tov {

// A success leaves both error fields as they were, so they tell of the latest failure and not of
// the latest call.
int32_t dwNetwork::Checked(int32_t result) {
  if (result != 0) SetErrorValues();
  return result;
}

void dwNetwork::SetErrorValues() {
  LastError = network_.LastError();
  // LastNetError is replaced on 1208 alone; after another error it may still hold an older
  // provider's answer.
  if (LastError == os::kErrExtendedError) LastNetError = std::make_shared<dwNetError>(network_);
}

int32_t dwNetwork::WNetAddConnection(const std::string& psRemoteName, const std::string& psPassword,
                                     const std::string& psLocalName) {
  return Checked(
      network_.WNetAddConnectionA(psRemoteName.c_str(), psPassword.c_str(), psLocalName.c_str()));
}

int32_t dwNetwork::WNetCancelConnection(const std::string& psResourceName, bool bForce) {
  return Checked(network_.WNetCancelConnectionA(psResourceName.c_str(), bForce));
}

int32_t dwNetwork::WNetCancelConnection2(const std::string& psResourceName, int32_t plFlags,
                                         bool pbForce) {
  return Checked(network_.WNetCancelConnection2A(psResourceName.c_str(), plFlags, pbForce));
}

int32_t dwNetwork::WNetConnectionDialog(int32_t hwnd, int32_t dwResourceType) {
  return Checked(network_.WNetConnectionDialog(hwnd, dwResourceType));
}

int32_t dwNetwork::WNetDisconnectDialog(int32_t hwnd, int32_t dwResourceType) {
  return Checked(network_.WNetDisconnectDialog(hwnd, dwResourceType));
}

std::string dwNetwork::WNetGetConnection(const std::string& szLocalName) {
  std::string remote;
  if (Checked(network_.WNetGetConnectionA(szLocalName.c_str(), remote)) != 0) return "";
  // Without a NUL, find gives npos and the minimum becomes 260, so the text is cut at whichever
  // limit comes first.
  return remote.substr(0, std::min<size_t>(remote.find('\0'), 260));
}

std::string dwNetwork::WNetGetUser(const std::optional<std::string>& lpLocalName) {
  std::string user;
  // A null pointer asks for the current user, which an empty name would not express.
  const char* name = lpLocalName ? lpLocalName->c_str() : nullptr;
  if (Checked(network_.WNetGetUserA(name, user)) != 0) return "";
  return user.substr(0, std::min<size_t>(user.find('\0'), 256));
}

}  // namespace tov
