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
  // Moves every message with its companion files from one folder to
  // another, numbered after the highest number already in psTo. Nothing
  // happens for the same folder twice, a missing source or an empty one;
  // the progress window shows only when asked and more than two files move.
  // A failure is logged and raised.
  virtual void MoveMsgs(const std::string& psFrom, const std::string& psTo,
                        bool pbShowProgress) = 0;
};

}  // namespace tov
