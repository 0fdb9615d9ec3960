// The engine's controller, as the rest of the engine calls it: the one
// instance in goManager starts the engine for a profile, receives every
// named timer that is not an add-in command, switches monitoring around
// long jobs, runs the remote-data and FTP schedules, local mode, the
// import-error funnel, the FTP switch and master-category messages and the
// shutdown. The engine holds it as a counted reference; whoever calls it
// holds one of its own for the call, so a method may release goManager
// (CleanUpGlobals) and go on.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/core/Variant.h"

namespace tov {

class clsComputer;
namespace forms {
class Form;
}

// What started a remote-data run.
enum class GetRemDataTrigger : int32_t {
  kUserMenu = 0,       // the user's "check for changes"
  kTimer = 1,          // the timer "GetRemoteData", or the start-up
  kFtpTransfered = 2,  // the timer "startGetRemData" after an FTP download
};

class clsManager {
 public:
  virtual ~clsManager() = default;

  // Start-up.
  // Reads the partner computers, makes the folder monitor, logs on and
  // runs InitTovimer; on a failed logon ends the run (CleanUpGlobals).
  virtual void Start(const std::string& psProfile) = 0;
  virtual void InitTovimer() = 0;
  virtual void RefreshComputersAndOptions() = 0;
  virtual void SetNewMailArrivedTmr() = 0;
  virtual void FillComputerArray() = 0;
  virtual bool CanCreateCompareData() = 0;
  virtual bool IsItemSharedWithComp(const Variant& poItem, const clsComputer& poComp) = 0;

  // Timer dispatch.
  virtual void TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                          const Variant& pvParm2) = 0;

  // Monitoring and the data timers.
  virtual void StopMonitoring(bool pbForLongRunning) = 0;
  virtual void StartMonitoring(bool pbResetBtns) = 0;
  virtual void SetRemoteDataTimer(bool pbProc) = 0;
  virtual void SetFTPtransferTimer(bool pbProc) = 0;
  virtual void GetRemoteData(GetRemDataTrigger peGetRemDataTrigger) = 0;
  virtual void GetRemoteDataIsReady() = 0;
  // The compare-data requests (ASKCMP) queued during a remote-data run,
  // and the computer that asked last.
  virtual std::string CreateCompareDataString() const = 0;
  virtual void CreateCompareDataString(const std::string& value) = 0;
  virtual std::string CreateCmpDataForComp() const = 0;
  virtual void CreateCmpDataForComp(const std::string& value) = 0;
  // The restore window is handed on and back.
  virtual void RestoreOneOffsToForm(std::shared_ptr<forms::Form>& pfrmAO,
                                    const std::string& psFrmName) = 0;

  // Local mode and import errors.
  virtual void SetLocalModeChangesLAN(bool pbLocalMode) = 0;
  virtual void SetLocalModeChangesFTP() = 0;
  // Raises the number the importer must give up with, except for an
  // ordinary failure in a sync import, which returns.
  virtual void HandleImportError(int32_t plErr, const std::string& psErr,
                                 const std::string& psTxtFile, const std::string& psFldPath,
                                 const std::string& psHeader, const std::string& psProcName,
                                 bool pbSyncImport, bool pbErrInHeader, const std::string& psItem,
                                 const std::string& psSubject, int16_t piLineNr) = 0;

  // FTP scheduling and the FTP switch messages.
  virtual void FTPtransferData(int32_t peMode, bool pbBlocking) = 0;
  virtual void FtpTransferReady(bool pbComplete, int32_t peTransferMode) = 0;
  virtual void FtpConnectResult(int16_t piResult) = 0;
  virtual void FTPtestComponent() = 0;
  virtual void FTPsendSyncMsg(int32_t peMsgType) = 0;
  virtual void pmsgFTPStartSyncing(clsComputer& poComp, const std::string& psMsgData) = 0;
  virtual void pmsgFTPEndSyncing(clsComputer& poComp, const std::string& psMsgData) = 0;

  // The master category list.
  virtual std::string CreateMasterCatsString() = 0;
  virtual void ProcessMasterCatsChanges() = 0;
  virtual void pmsgUpdMasterCats(const std::string& psMsgData) = 0;

  // Smaller services.
  virtual void AddCompareID(const std::string& psID) = 0;
  virtual void ShowDupIDsFndMsg(const std::string& psFolder, const std::string& psID,
                                const std::string& psSubject) = 0;
  virtual void GotoQuenbyWeb(const std::string& psPage, const std::string& psQueryStr) = 0;

  // Shutdown.
  virtual void StopRunning() = 0;
  virtual void StopRunningContinue() = 0;
};

}  // namespace tov
