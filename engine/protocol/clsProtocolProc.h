// The message-protocol processor, as engine control and the partner
// computers use it. The engine start-up makes the one instance; the message
// protocol implements it.
#pragma once

#include <cstdint>
#include <string>

#include "platform/os/Database.h"

namespace tov {

class clsComputer;
class SrvGlobals;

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
  virtual void MoveMsgs(const std::string& psFrom, const std::string& psTo, bool pbShowProgress);

  // Local mode LAN (clsProtocolProc_LocalMode.cpp): the messages and the
  // metadata statements queued while the LAN server was away go there.
  // Every partner's queued messages, then the statement queue; nothing in
  // cloud mode.
  virtual void MoveLocalMsgsToLANServer();
  // MoveMsgs of the folder and its "Compare" folder; a read error switches
  // local mode LAN on again.
  virtual void MoveMsgsToSrv(const std::string& psFrom, const std::string& psTo,
                             bool pbShowProgress);
  // Runs each queued statement on the server database; lines the database
  // could not take for being away or locked stay queued, in order.
  virtual void RunMetaDataQueries(const std::string& psSqlFile);
  virtual void AppendToMetaDataTxtFile(const os::db::Statement& psQuery);
  // The empty database goes to the LAN server folder when it has none.
  virtual void CopyMDBtoLANserver();

 protected:
  explicit clsProtocolProc(SrvGlobals* g = nullptr) : local_mode_g_(g) {}

 private:
  SrvGlobals& LocalModeGlobals() const;
  void MoveToviFile(const std::string& psName, const std::string& psFrom, const std::string& psTo,
                    int32_t plNr);
  SrvGlobals* local_mode_g_;
};

}  // namespace tov
