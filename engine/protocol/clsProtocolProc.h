// The message-protocol processor, as engine control uses it. The engine
// start-up makes the one instance; the message protocol implements it.
#pragma once

namespace tov {

class clsProtocolProc {
 public:
  virtual ~clsProtocolProc() = default;
  // Switches the engine into local mode for the LAN server.
  virtual void ApplyLocalMode() = 0;
};

}  // namespace tov
