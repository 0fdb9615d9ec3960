// The message-protocol processor, as engine control and the partner
// computers use it. The engine start-up makes the one instance; the message
// protocol implements it.
#pragma once

#include <cstdint>
#include <string>

namespace tov {

class clsComputer;

class clsProtocolProc {
 public:
  virtual ~clsProtocolProc() = default;
  // Switches the engine into local mode for the LAN server.
  virtual void ApplyLocalMode() = 0;
  // Writes one message of psMsgType with psData for the partner, numbered
  // in its current save folder; the path of the file written.
  virtual std::string CreateMsg(const std::string& psMsgType, const std::string& psData,
                                clsComputer& poComp) = 0;
  // One more than the highest message number in the folder; 1 when it holds
  // none. A failing listing is logged and raised.
  virtual int32_t GetNextTxtSeqNr(const std::string& psPath) = 0;
};

}  // namespace tov
