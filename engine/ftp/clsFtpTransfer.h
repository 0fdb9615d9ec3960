// One transfer of message files with the FTP server, as the manager starts
// and watches it: the transfer object connects its own FTP component,
// moves the files of every FTP and LAN-and-FTP partner and calls the
// manager back (FtpConnectResult after each connect attempt, FtpTransferReady
// between the phases of a two-way transfer and at its end). The manager may
// release it inside such a call, so a transfer keeps a reference to itself
// for the length of each of its callbacks.
#pragma once

#include <cstdint>
#include <memory>

namespace tov {

class clsFtpTransfer : public std::enable_shared_from_this<clsFtpTransfer> {
 public:
  virtual ~clsFtpTransfer() = default;

  // Whether its FTP component works in blocking mode.
  virtual void IsBlocking(bool value) = 0;
  // peMode: 0 upload, 1 download, 2 download and then upload. Returns at
  // once unless blocking.
  virtual void StartFTPfilesTransfer(int32_t peMode) = 0;
  // The state of its FTP component: 0 no connection, 2 connecting; 0 when
  // it has none.
  virtual int16_t FtpState() = 0;
  // Its end-of-transfer step has run.
  virtual bool SetReadyHasRun() = 0;
};

}  // namespace tov
