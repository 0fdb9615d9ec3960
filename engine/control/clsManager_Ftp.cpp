// The manager's side of FTP transport: when a transfer of message files
// starts and in which direction, the one transfer object and its call
// backs, the watchdog that ends a hung transfer, and the switch of LAN and
// FTP partners between the LAN server and the FTP server (FTPSSY, FTPESY).
#include <cstdint>
#include <limits>
#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

// Turns a null pointer into error 91, so the caller's own error handling meets a numbered Error
// instead of a null dereference. The pointer comes back by value, so a caller that stores it keeps
// the object alive even if the manager or the globals let go of theirs.
template <typename T>
std::shared_ptr<T> NeedFtpPart(const std::shared_ptr<T>& object) {
  if (!object) Raise(91, "clsManager", "Object variable or With block variable not set");
  return object;
}

// A switch counter as the senders write it: decimal digits only, within a
// signed 32-bit number. Anything else could switch a partner's channel
// past the test that discards a late copy.
bool ReadCounter(const std::string& psMsgData, int32_t& value) {
  // Ten digits give at most 9999999999, which fits the 64-bit sum, so the loop can't overflow. The
  // range test after it still has work to do: "2147483648" has ten digits and is refused there. On
  // refusal, value keeps what the caller put in it.
  if (psMsgData.empty() || psMsgData.size() > 10) return false;
  int64_t n = 0;
  for (const char c : psMsgData) {
    if (c < '0' || c > '9') return false;
    n = n * 10 + (c - '0');
  }
  if (n > std::numeric_limits<int32_t>::max()) return false;
  value = static_cast<int32_t>(n);
  return true;
}

}  // namespace

// The object and the busy flag are cleared before monitoring starts again, so StartMonitoring
// finds no transfer under way. A throw leaves the remaining steps undone, which is why
// FTPtestComponent repeats these steps with a guard around each.
void clsManager::DropFtpTransfer() {
  moFtpTransfer.reset();
  g_.gbFtpBusy = false;
  StartMonitoring(false);
}

// Starts one transfer in the given mode, or gives up with a log line. A failure is reported here
// and doesn't reach the caller. The result comes back later through FtpConnectResult and
// FtpTransferReady, or before this returns when pbBlocking is set.
void clsManager::FTPtransferData(int32_t peMode, bool pbBlocking) {
  if (g_.gbConverting) return;
  // A reading run waits for this transfer; when none starts, the partners
  // reached through the LAN are still read.
  auto read_lan_anyway = [this] {
    // Does nothing unless a reading run is waiting. The flag is cleared before the timer is
    // started, so one waiting run gets one "startGetRemData" from here.
    if (!mbFtpBeforeGetRemData) return;
    mbFtpBeforeGetRemData = false;
    g_.timers().StartTimer("startGetRemData", 100, Variant(""), Variant(""), Variant(""),
                           Variant(""));
  };
  try {
    // CanTransferFTPData is asked only once gbInitReady is set; before that, the request goes on
    // without this test.
    if (g_.gbInitReady && !g_.CanTransferFTPData(false)) {
      Log("clsManager.FTPtransferData: NOT possible!");
      read_lan_anyway();
      return;
    }
    if (g_.gbCheckAllFlds) {
      Log("clsManager.FTPtransferData: ftp transfer is clicked; checking of all folders for "
          "changes is stopped");
      g_.timers().KillTimerForProc("ProcessAllModifiedFlds");
    }
    Log("clsManager.FTPtransferData: runs");
    const std::shared_ptr<clsComputers> computers = NeedFtpPart(g_.goComputers);
    // The array is refilled only after GetCScomputersFTP has succeeded, because the loops over
    // gaComputers work on that array. When it fails, the array stays as it was and only the LAN
    // read is started.
    if (!computers->FTPcompsAreInited()) {
      if (!computers->GetCScomputersFTP()) {
        Log("clsManager.FTPtransferData: connecting not possible, no transfer is possible");
        read_lan_anyway();
        return;
      }
      FillComputerArray();
    }
    if (moFtpTransfer) {
      // Any state but 0 counts as a running transfer. A waiting reading run keeps its flag here,
      // and FtpConnectResult starts that run if the connection fails. An object left in state 0 is
      // replaced.
      if (moFtpTransfer->FtpState() != 0) {
        Log("clsManager.FTPtransferData: transfering data is already in progress");
        return;
      }
      moFtpTransfer.reset();
      Log("clsManager.FTPtransferData: moFtpTransfer NOT Nothing but transfering FTP data will "
          "be started");
    } else {
      Log("clsManager.FTPtransferData: transfering FTP data will be started");
    }
    // Held for the call: a blocking transfer calls back, and is released,
    // before it returns.
    const std::shared_ptr<clsFtpTransfer> transfer = g_.services().NewFtpTransfer(g_);
    NeedFtpPart(transfer)->IsBlocking(pbBlocking);
    // Stored before the start, because a blocking transfer can reach FtpTransferReady inside the
    // next call, and that resets this member. Stored afterwards, the finished transfer would stay
    // in it.
    moFtpTransfer = transfer;
    transfer->StartFTPfilesTransfer(peMode);
  } catch (...) {
    Report("clsManager.FTPtransferData");
    read_lan_anyway();
  }
}

void clsManager::FtpTransferReady(bool pbComplete, int32_t peTransferMode) {
  try {
    // An incomplete result is the midpoint: the download is done and the upload follows on the
    // same object, so it must not be released yet.
    if (!pbComplete) {
      Log("clsManager.FtpTransferReady: FTP downloading data is ready; continuing with uploading");
      return;
    }
    Log("clsManager.FtpTransferReady: FTP data transfer is ready");
    moFtpTransfer.reset();
    // A completed transfer shows that the server was reached, which ends FTP local mode. The flag
    // changes before SetLocalModeChangesFTP, which then sees the new mode. During shutdown the
    // mode is left alone.
    if (g_.gbLocalModeFTP && !g_.gbTerminating) {
      Log("clsManager.FtpTransferReady: LocalModeFTP is set to false; connecting was possible");
      g_.gbLocalModeFTP = false;
      SetLocalModeChangesFTP();
    }
    // Mode 0, which the switch code uses for uploads, starts no reading run; any other mode does,
    // to process what was downloaded.
    if (peTransferMode != 0)
      g_.timers().StartTimer("startGetRemData", 100, Variant(""), Variant(""), Variant(""),
                             Variant(""));
  } catch (...) {
    Report("clsManager.FtpTransferReady");
  }
}

// No handling of its own: a failure goes to the transfer's connect handler.
void clsManager::FtpConnectResult(int16_t piResult) {
  Log("clsManager.FtpConnectResult: runs, result = " + std::to_string(piResult));
  // Zero means the connection was made and the transfer goes on by itself. Every other result ends
  // in DropFtpTransfer, whether or not local mode is entered.
  if (piResult == 0) return;
  // Local mode is entered only if it is off and CanConnectToFTPsrv also says no, so one failed
  // attempt with a reachable server drops the transfer without changing the mode.
  if (!g_.gbLocalModeFTP && !NeedFtpPart(g_.goComputers)->CanConnectToFTPsrv()) {
    Log("clsManager.FtpConnectResult: connecting to the FTP server is not possible: "
        "LocalModeFTP is enabled!");
    g_.gbLocalModeFTP = true;
    SetLocalModeChangesFTP();
  }
  DropFtpTransfer();
  if (mbFtpBeforeGetRemData) {
    Log("clsManager.FtpConnectResult: continuing with remote data processing, FTP is done "
        "before normal getremotedata");
    mbFtpBeforeGetRemData = false;
    g_.timers().StartTimer("startGetRemData", 100, Variant(""), Variant(""), Variant(""),
                           Variant(""));
  }
}

// Every step runs whatever the one before met.
void clsManager::FTPtestComponent() {
  auto attempt = [](auto&& body) {
    try {
      body();
    } catch (...) {
    }
  };
  auto drop = [&] {
    attempt([&] { moFtpTransfer.reset(); });
    g_.gbFtpBusy = false;
    attempt([&] { StartMonitoring(false); });
  };
  // This reference keeps the object alive until the method ends, even after drop has reset the
  // member.
  const std::shared_ptr<clsFtpTransfer> transfer = moFtpTransfer;
  if (!transfer) {
    attempt([&] { Log("clsManager.FTPtestComponent: ftp component is nothing"); });
    // A busy flag without a transfer object would have nothing left to clear it, so it is cleared
    // here and monitoring resumes.
    if (g_.gbFtpBusy) {
      g_.gbFtpBusy = false;
      attempt([&] { StartMonitoring(false); });
    }
    return;
  }
  int16_t state = 0;
  try {
    state = transfer->FtpState();
  } catch (const Error& e) {
    attempt([&] {
      Log("clsManager.FTPtestComponent: ftp error# " + std::to_string(e.Number()) + ": " +
          e.Description() + "; terminating component");
    });
    drop();
    return;
  } catch (...) {
    attempt([&] { Log("clsManager.FTPtestComponent: ftp error#; terminating component"); });
    drop();
    return;
  }
  attempt(
      [&] { Log("clsManager.FTPtestComponent: ftp state returned = " + std::to_string(state)); });
  bool finished = false;
  attempt([&] { finished = transfer->SetReadyHasRun(); });
  // If SetReadyHasRun throws, finished stays false and the state alone decides. With state 1 and
  // finished false, for example, the transfer is left running.
  if (finished || state == 2) {
    attempt([&] { Log("clsManager.FTPtestComponent: terminating component"); });
    drop();
  }
}

void clsManager::FTPsendSyncMsg(int32_t peMsgType) {
  try {
    // Types 1 and 2 announce the start with FTPSSY, any other type the end with FTPESY. Type 2
    // differs from 1 only at the bottom, where it starts no transfer.
    const bool start = peMsgType == 1 || peMsgType == 2;
    bool any = false;
    const auto partners = g_.gaComputers;  // a message may change the array
    for (const std::shared_ptr<clsComputer>& comp : partners) {
      if (!comp || comp->ConnectMode() != 2) continue;
      any = true;
      const std::shared_ptr<clsProtocolProc> protocol = NeedFtpPart(g_.goProtProc);
      if (start) {
        const int32_t last = comp->NrFTPSSY();
        // Raised before the addition, which would overflow a signed number. The handler lies
        // outside the loop, so the partners after this one get no message.
        if (last == std::numeric_limits<int32_t>::max()) Raise(err::kOverflow, "clsManager");
        const std::string n = std::to_string(last + 1);
        // Kept before any message is written, so a number is not used again if writing fails. From
        // 4, both copies of the start carry "5", and so does the FTPESY that later ends it.
        comp->NrFTPSSY(last + 1);
        // In LAN local mode the waiting files come from the local LAN folder and the copy through
        // the LAN is left out. Otherwise gbBothViaFtp is switched off for that first copy.
        if (g_.gbLocalModeLAN) {
          protocol->MoveMsgs(comp->SavePathLANlocal(), comp->SavePathFTPlocal(), false);
        } else {
          protocol->MoveMsgs(comp->SavePathLAN(), comp->SavePathFTPlocal(), false);
          g_.gbBothViaFtp = false;
          protocol->CreateMsg("FTPSSY", n, *comp);
        }
        // From here on every LAN and FTP partner is written to through the
        // FTP server, the copy that follows first.
        g_.gbBothViaFtp = true;
        protocol->CreateMsg("FTPSSY", n, *comp);
        Log("clsManager.FTPsendSyncMsg: FTPSSY message " + n + " sent to computer " + comp->Name());
      } else {
        const std::string n = std::to_string(comp->NrFTPSSY());
        // The end goes through the FTP server first, then the LAN. This order leaves gbBothViaFtp
        // false, so later messages take the LAN again.
        g_.gbBothViaFtp = true;
        protocol->CreateMsg("FTPESY", n, *comp);
        g_.gbBothViaFtp = false;
        protocol->CreateMsg("FTPESY", n, *comp);
        Log("clsManager.FTPsendSyncMsg: FTPESY message " + n + " sent to computer " + comp->Name());
      }
    }
    if (peMsgType != 2 && any) FTPtransferData(0, false);
  } catch (...) {
    Report("clsManager.FTPsendSyncMsg");
  }
}

// No handling of its own: a failure goes to the message dispatcher.
void clsManager::pmsgFTPStartSyncing(clsComputer& poComp, const std::string& psMsgData) {
  int32_t number = 0;
  if (!ReadCounter(psMsgData, number)) {
    Log("clsManager.pmsgFTPStartSyncing: FTPSSY message " + psMsgData + " received from computer " +
        poComp.Name() + " is not valid. Syncing via FTP is NOT ENABLED");
    return;
  }
  const int32_t last_end = poComp.NrRecFTPESY();
  // FTPSSY comes by two routes, so a copy can arrive after the switch has ended. Once FTPESY 5 is
  // recorded, a late FTPSSY 5 is dropped here, while 6 is accepted.
  if (number <= last_end) {
    Log("clsManager.pmsgFTPStartSyncing: FTPSSY message " + psMsgData + " received from computer " +
        poComp.Name() + " does not match last FTPESY message " + std::to_string(last_end) +
        " Syncing via FTP is NOT ENABLED");
    return;
  }
  // The partner as the run holds it, so it outlives the dispatch.
  std::shared_ptr<clsComputer> held;
  // The dispatcher passes a plain reference, so the owning pointer is looked up by address, first
  // in the array, then in goComputers.
  for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers)
    if (comp.get() == &poComp) held = comp;
  if (!held && g_.goComputers)
    for (const std::shared_ptr<clsComputer>& comp : g_.goComputers->Computers())
      if (comp.get() == &poComp) held = comp;
  if (!held) Raise(91, "clsManager.pmsgFTPStartSyncing", "the partner is not configured");
  if (!mcolFTPSSYcomps) mcolFTPSSYcomps.emplace();
  mcolFTPSSYcomps->push_back(held);
  Log("clsManager.pmsgFTPStartSyncing: FTPSSY message " + psMsgData + " received from computer " +
      poComp.Name());
  // Only noted here; ProcessFTPmsgReceived moves the files and switches the channel at the end of
  // the reading run.
  mbFTPSSYreceived = true;
}

// Every step runs whatever the one before met.
void clsManager::pmsgFTPEndSyncing(clsComputer& poComp, const std::string& psMsgData) {
  auto attempt = [](auto&& body) {
    try {
      body();
    } catch (...) {
    }
  };
  // FTPESY is also sent twice. The first copy switches the partner back to the LAN, so the second
  // finds UseFtpForRemote off and moves nothing.
  if (poComp.UseFtpForRemote()) {
    attempt([&] {
      Log("clsManager.pmsgFTPEndSyncing: FTPESY message " + psMsgData + " received from computer " +
          poComp.Name());
    });
    attempt([&] {
      NeedFtpPart(g_.goProtProc)->MoveMsgs(poComp.SavePathFTPlocal(), poComp.SavePathLAN(), false);
    });
    attempt([&] { poComp.UseFtpForRemote(false); });
    attempt([&] {
      // When the end was read from the LAN server, this flag makes ProcessFTPmsgReceived run a
      // transfer in mode 1.
      if (poComp.RemotePath() == poComp.RemotePathLAN()) {
        Log("clsManager.pmsgFTPEndSyncing: FTPESY message read from LANsrv");
        mbFTPESYviaLAN = true;
      }
    });
  } else {
    attempt([&] {
      Log("clsManager.pmsgFTPEndSyncing: FTPESY second message " + psMsgData + " from computer " +
          poComp.Name() + " is ignored");
    });
  }
  attempt([&] { poComp.FtpSSYmsgReceived(false); });
  attempt([&] {
    int32_t number = 0;
    // Done for both copies. An unreadable number leaves the earlier one in place, and
    // pmsgFTPStartSyncing goes on comparing with that.
    if (ReadCounter(psMsgData, number)) {
      poComp.NrRecFTPESY(number);
    } else {
      Log("clsManager.pmsgFTPEndSyncing: FTPESY message " + psMsgData + " received from computer " +
          poComp.Name() + " is not valid; its number is not kept");
    }
  });
}

// No handling of its own: GetRemoteDataIsReady reports a failure.
void clsManager::ProcessFTPmsgReceived() {
  Log(std::string("clsManager.ProcessFTPmsgReceived: FTP ") + (mbFTPSSYreceived ? "START" : "END") +
      " sync msg will be processed");
  // Starts go first: while one is pending, mbFTPESYviaLAN stays set and is not acted on in this
  // call.
  if (mbFTPSSYreceived) {
    bool upload = false;
    const auto partners = mcolFTPSSYcomps.value_or(std::vector<std::shared_ptr<clsComputer>>{});
    for (const std::shared_ptr<clsComputer>& comp : partners) {
      const std::shared_ptr<clsProtocolProc> protocol = NeedFtpPart(g_.goProtProc);
      if (g_.gbLocalModeLAN) {
        Log("clsManager.ProcessFTPmsgReceived: FTPSSY message receveived: copying data from LAN "
            "srv not possible: LAN server is not available.");
        protocol->MoveMsgs(comp->SavePathLANlocal(), comp->SavePathFTPlocal(), false);
      } else {
        Log("clsManager.ProcessFTPmsgReceived: FTPSSY message receveived: data will be copied "
            "from the lan server to the local\\out folder");
        protocol->MoveMsgsToSrv(comp->SavePathLAN(), comp->SavePathFTPlocal(), false);
      }
      comp->UseFtpForRemote(true);
      comp->FtpSSYmsgReceived(true);
      // One file waiting for any partner is enough, since a single upload after the loop serves
      // them all.
      if (!g_.machine().files().Dir(comp->SavePathFTPlocal() + "\\*.*").empty()) {
        Log("clsManager.ProcessFTPmsgReceived: FTPSSY message receveived from " + comp->Name() +
            " : uploading data to ftp server");
        upload = true;
      }
    }
    // Cleared only after every partner was handled, so a throw in the loop keeps the list for the
    // next call. Clearing before the transfer means a call made during it finds no start pending.
    mbFTPSSYreceived = false;
    mcolFTPSSYcomps.reset();
    if (upload) {
      FTPtransferData(0, false);
    } else {
      Log("clsManager.ProcessFTPmsgReceived: FTPSSY message receveived: there is no data to "
          "upload");
    }
  } else if (mbFTPESYviaLAN) {
    mbFTPESYviaLAN = false;
    FTPtransferData(1, false);
  }
}

}  // namespace tov
