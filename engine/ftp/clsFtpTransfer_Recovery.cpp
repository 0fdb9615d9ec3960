// The FTP transfer's recovery from a failed command: reinitialise, reconnect
// or end the run.
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/ftp/clsFtpTransfer_internal.h"

namespace tov {

using namespace ftp_internal;

// ---------------------------------------------------------------------------
// Recovery

std::string clsFtpTransfer::ReconnectMessage() const {
  return "Tovimer has already reconnected to the FTP server " + msHost +
         " 4 times  during this FTP transfer and again lost the connection. FTP Transfer is "
         "now aborted";
}

// Asks for the listing again: on the same connection when piErr is 0, through ReInit otherwise.
// miDirListTries counts both kinds. From 0, three calls raise it to 3; the fourth sets it back to
// 0 and goes to ReInit even when piErr is 0.
void clsFtpTransfer::ReGetDirList(int32_t piErr) {
  if (!TestVars()) return;
  // Holds a reference until the method returns, should something in the step drop the last other
  // one.
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReGetDirList", [&] {
    if (miDirListTries > 2) {
      miDirListTries = 0;
      WriteFtpLog("clsFtpTransfer.ReGetDirList: failed already three times; trying to reinit",
                  true);
      ReInit(piErr);
      return;
    }
    ++miDirListTries;
    if (piErr != 0) {
      ReInit(piErr);
      return;
    }
    WriteFtpLog("clsFtpTransfer.ReGetDirList: dirlist didn't fire, retrying...", true);
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    if (!ftp) Raise(91, "clsFtpTransfer.ReGetDirList");
    WaitForIdle(nullptr);
    mbDirItemFired = false;
    Act([&] { ftp->GetDirList(); });
    Then(&clsFtpTransfer::GetDirlistReady);
  });
}

void clsFtpTransfer::ReInit(int32_t piErr) {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReInit", [&] {
    // ReInit and ReConnect share this count, so two of each use it up. The paths below that hand
    // over to ReConnect leave the counting to it, or one attempt would count twice.
    if (miReconnects == 4) {
      msErrText = ReconnectMessage();
      WriteFtpLog("clsFtpTransfer.ReInit: " + msErrText, true);
      mbErrOccurred = true;
      SetReady(false);
      return;
    }
    if (piErr == os::ftp::ftperr::kReset) {
      WriteFtpLog(
          "clsFtpTransfer.ReInit: socket connection is reset by server; Trying to reconnect");
      MakeComponent();
      // The blocking mode is set again after MakeComponent, before ReConnect reads mbBlocking to
      // decide who handles the result.
      if (moFtp) moFtp->Blocking(mbBlocking);
      marrFiles = {""};
      ReConnect();
      return;
    }
    if (!moFtp) {
      // Nothing can go on: the run ends, and does not count as complete.
      WriteFtpLog("clsFtpTransfer.ReInit: moftp is nothing; exiting");
      mbIncomplete = true;
      SetReady(false);
      return;
    }
    WaitForIdle(nullptr);
    // Checked again after the wait, before moFtp is read and used without a null test.
    if (!TestVars()) return;
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    // State 0 is what ReConnect waits for after a disconnect: with no connection left there is
    // nothing to reinitialise, only to connect anew.
    if (ftp->State() != 0) {
      WriteFtpLog(
          "clsFtpTransfer.ReInit: trying to reinitialize connection to the FTP server due to "
          "ftp error: " +
              std::to_string(piErr) + "; moftp.state = " + std::to_string(ftp->State()),
          true);
      ++miReconnects;
      Act([&] { ftp->Reinitialize(msUser, msPassword); });
      Then(&clsFtpTransfer::ReInitializeReady);
      return;
    }
    WriteFtpLog("clsFtpTransfer.ReInit: Connection is lost due to ftp error: " +
                    std::to_string(piErr) + "; Trying to reconnect",
                true);
    ReConnect();
  });
}

void clsFtpTransfer::ReInitializeReady(int32_t piErr, const std::string& psText) {
  if (!TestVars()) return;
  (void)psText;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReInitializeReady", [&] {
    // The refused attempt was already counted in ReInit and ReConnect counts again, so this way
    // takes two of the four.
    if (piErr == 20502) {
      WriteFtpLog(
          "clsFtpTransfer.ReInitializeReady: REIN command not implemented, going to reconnect "
          "instead",
          true);
      ReConnect();
      return;
    }
    if (piErr != 0) {
      // Starting with both counts at 0, the fourth failure in a row ends the run here. If
      // miReconnects was already 1, the third failure goes back to ReInit, which finds 4 there and
      // ends the run first.
      if (miReinitTries == 3) {
        mbErrOccurred = true;
        msErrText = Text(827);
        WriteFtpLog("clsFtpTransfer.ReInitializeReady: All ReInitialize attemps failed; quiting",
                    true);
        SetReady(false);
        return;
      }
      ++miReinitTries;
      WriteFtpLog("clsFtpTransfer.ReInitializeReady: ReInitialize failed " +
                      std::to_string(miReinitTries) + " times; Retrying",
                  true);
      ReInit(piErr);
      return;
    }
    // Only the failures in a row are forgotten; miReconnects stays, so a connection that keeps
    // failing still reaches its limit.
    miReinitTries = 0;
    WriteFtpLog("clsFtpTransfer.ReInitializeReady: continuing in folder: " + msSrvFolder, true);
    const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
    // REIN ends the login and its working directory, so the folder is entered again before any
    // file command.
    if (!EnterSrvFolder("clsFtpTransfer.ReInitializeReady")) return;
    if (mbDownloading) {
      WriteFtpLog("clsFtpTransfer.ReInitializeReady: continuing downloading files", true);
      // Listed afresh: what was fetched is gone from the server, and a file
      // claimed before the failure comes first under its claimed name.
      marrFiles = {""};
      miFileIdx = 0;
      mClaimedEarlier.clear();
      msClaimedFile.clear();
      DownloadFilesForComp(false);
    } else if (mbUploading) {
      WriteFtpLog("clsFtpTransfer.ReInitializeReady: continuing uploading files", true);
      // Starts with the ordinary files even if the Compare pass was interrupted. Files already
      // finished are gone from OUT, and the journal read there gives those in hand their names
      // again.
      UploadFilesForComp(false);
    }
  });
}

void clsFtpTransfer::ReConnect() {
  if (!TestVars()) return;
  const auto self = shared_from_this();
  Step("clsFtpTransfer.ReConnect", [&] {
    if (miReconnects == 4) {
      msErrText = ReconnectMessage();
      WriteFtpLog("clsFtpTransfer.ReConnect: " + msErrText, true);
      mbErrOccurred = true;
      SetReady(false);
      return;
    }
    ++miReconnects;
    if (moFtp && moFtp->State() == 1) {
      const std::shared_ptr<os::ftp::Ftpx> ftp = moFtp;
      Act([&] { ftp->Disconnect(); });
      // moFtp is read afresh each round, because handlers run by DoEvents may clear it.
      while (moFtp && moFtp->State() != 0) {
        g_->machine().loop().DoEvents();
        g_->machine().loop().Sleep(50);
      }
    }
    if (!TestVars()) return;
    WriteFtpLog("clsFtpTransfer.ReConnect: reconnecting to the ftp server", true);
    // The run starts again from its first partner once connected.
    miStartMark = 2;
    ConnectToSRV();
    // In blocking mode the outcome is taken from the component once the call returns. Number and
    // text are copied into the continuation, which then needs no moFtp to report them.
    if (mbBlocking && moFtp) {
      const int32_t number = moFtp->LastError();
      const std::string text = moFtp->LastErrorText();
      Continue([this, number, text] {
        if (number != 0) {
          ConnectReady(number, text);
        } else {
          TransferFiles();
        }
      });
    }
  });
}

}  // namespace tov
