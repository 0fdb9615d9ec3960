// The engine's controller: the one instance in goManager starts the engine
// for a profile, receives every named timer that is not an add-in command,
// switches monitoring around long jobs, runs the remote-data and FTP
// schedules, local mode, the import-error funnel, the FTP switch and
// master-category messages and the shutdown. The engine holds it as a
// counted reference; whoever calls it holds one of its own for the call, so
// a method may release goManager (CleanUpGlobals) and go on.
//
// The members are virtual so that tests of other subsystems can stand a
// recording manager in its place.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsFtpTransfer;
namespace forms {
class Form;
}
namespace ol {
class Object;
}

// What started a remote-data run.
enum class GetRemDataTrigger : int32_t {
  kUserMenu = 0,       // the user's "check for changes"
  kTimer = 1,          // the timer "GetRemoteData", or the start-up
  kFtpTransfered = 2,  // the timer "startGetRemData" after an FTP download
};

class clsManager {
 public:
  explicit clsManager(SrvGlobals& g);
  virtual ~clsManager();
  clsManager(const clsManager&) = delete;
  clsManager& operator=(const clsManager&) = delete;

  // Start-up.
  // Reads the partner computers, makes the folder monitor, logs on and
  // runs InitTovimer; on a failed logon ends the run (CleanUpGlobals).
  // Raises 999 when the partners cannot be read.
  virtual void Start(const std::string& psProfile);
  virtual void InitTovimer();
  virtual void RefreshComputersAndOptions();
  virtual void SetNewMailArrivedTmr();
  virtual void FillComputerArray();
  virtual bool CanCreateCompareData();
  // Whether the item's kxSharedWith names the computer's ID as one of its
  // ";"-separated entries.
  virtual bool IsItemSharedWithComp(const ol::Object& poItem, const clsComputer& poComp);

  // Timer dispatch.
  virtual void TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                          const Variant& pvParm2);

  // Monitoring and the data timers.
  virtual void StopMonitoring(bool pbForLongRunning);
  virtual void StartMonitoring(bool pbResetBtns);
  virtual void SetRemoteDataTimer(bool pbProc);
  virtual void SetFTPtransferTimer(bool pbProc);
  virtual void GetRemoteData(GetRemDataTrigger peGetRemDataTrigger);
  virtual void GetRemoteDataIsReady();
  // The compare-data requests (ASKCMP) queued during a remote-data run,
  // and the computer that asked last.
  virtual std::string CreateCompareDataString() const { return create_compare_data_string_; }
  virtual void CreateCompareDataString(const std::string& value) {
    create_compare_data_string_ = value;
  }
  virtual std::string CreateCmpDataForComp() const { return create_cmp_data_for_comp_; }
  virtual void CreateCmpDataForComp(const std::string& value) { create_cmp_data_for_comp_ = value; }
  // The restore window is handed on and back.
  virtual void RestoreOneOffsToForm(std::shared_ptr<forms::Form>& pfrmAO,
                                    const std::string& psFrmName);

  // Local mode and import errors.
  virtual void SetLocalModeChangesLAN(bool pbLocalMode);
  virtual void SetLocalModeChangesFTP();
  // Raises the number the importer must give up with, except for an
  // ordinary failure in a sync import, which returns.
  virtual void HandleImportError(int32_t plErr, const std::string& psErr,
                                 const std::string& psTxtFile, const std::string& psFldPath,
                                 const std::string& psHeader, const std::string& psProcName,
                                 bool pbSyncImport, bool pbErrInHeader, const std::string& psItem,
                                 const std::string& psSubject, int16_t piLineNr);
  // A received item kept because the store refused it: the store's error
  // as the person reads it, with the kind and the subject. The importer
  // calls it the first time the message fails so.
  virtual void TellKept(int32_t plErr, const std::string& psErr, const std::string& psProcName,
                        const std::string& psItem, const std::string& psSubject);

  // FTP scheduling and the FTP switch messages (clsManager_Ftp.cpp). One
  // transfer at a time; a request while one is connected is dropped.
  virtual void FTPtransferData(int32_t peMode, bool pbBlocking);
  virtual void FtpTransferReady(bool pbComplete, int32_t peTransferMode);
  virtual void FtpConnectResult(int16_t piResult);
  virtual void FTPtestComponent();
  virtual void FTPsendSyncMsg(int32_t peMsgType);
  virtual void pmsgFTPStartSyncing(clsComputer& poComp, const std::string& psMsgData);
  virtual void pmsgFTPEndSyncing(clsComputer& poComp, const std::string& psMsgData);

  // The master category list.
  virtual std::string CreateMasterCatsString();
  virtual void ProcessMasterCatsChanges();
  virtual void pmsgUpdMasterCats(const std::string& psMsgData);

  // Smaller services.
  virtual void AddCompareID(const std::string& psID);
  virtual void ShowDupIDsFndMsg(const std::string& psFolder, const std::string& psID,
                                const std::string& psSubject);
  virtual void GotoQuenbyWeb(const std::string& psPage, const std::string& psQueryStr);

  // Shutdown.
  virtual void StopRunning();
  virtual void StopRunningContinue();

 protected:
  SrvGlobals& globals() const { return g_; }

 private:
  void initConfiguredComps(bool& pbDialogShown);
  void GetDataOnStartup();
  void SetDataTimersAndMnuBtns(bool pbEnable, bool pbResetBtns, bool pbLongRunning);
  // A reading run is under way: not ready, and its step running, its tick
  // armed or a compare run waiting.
  bool RemoteDataBeingProcessed() const;
  // A failure handed to the error handler, when there still is one.
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  void Log(const std::string& line) const;
  // The channel switches accepted or ended during a reading run, acted on at
  // its end.
  void ProcessFTPmsgReceived();
  // The transfer ends without its own call back: monitoring resumes.
  void DropFtpTransfer();

  SrvGlobals& g_;
  std::string create_compare_data_string_;
  std::string create_cmp_data_for_comp_;
  bool mbShowResultDialog = false;
  bool mbFtpBeforeGetRemData = false;
  bool mbFTPSSYreceived = false;
  bool mbFTPESYviaLAN = false;
  std::shared_ptr<clsFtpTransfer> moFtpTransfer;
  // Without keys: a partner whose FTPSSY came twice stands in it twice.
  std::optional<std::vector<std::shared_ptr<clsComputer>>> mcolFTPSSYcomps;
  // StopRunning has passed its wait for the queued added items.
  bool past_added_items_wait_ = false;
  bool rem_data_step_running_ = false;
};

}  // namespace tov
