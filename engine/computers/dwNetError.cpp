/*
 * Fetches the provider's last error into two 712-byte buffers and keeps the text before the first
 * NUL.
 */
#include "engine/computers/dwNetError.h"

namespace tov {
namespace {

// Without a NUL the whole buffer is kept.
std::string UpToNul(const std::string& buffer) { return buffer.substr(0, buffer.find('\0')); }

}  // namespace

dwNetError::dwNetError(os::Network& network) {
  std::string description(712, '\0');
  std::string name(712, '\0');
  network.WNetGetLastErrorA(dwErrorCode, description, name);
  szDescription = UpToNul(description);
  szName = UpToNul(name);
}

}  // namespace tov
