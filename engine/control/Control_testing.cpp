#include "engine/control/Control_testing.h"

namespace tov::testing {
namespace {

std::string Shown(const Variant& v) { return v.IsEmpty() ? "<empty>" : v.ToString(); }

using Events = std::shared_ptr<std::vector<std::string>>;

// A fake that notes its making and its end.
template <typename Service>
class Recorded : public Service {
 public:
  Recorded(Events events, std::string name) : events_(std::move(events)), name_(std::move(name)) {
    events_->push_back("new " + name_);
  }
  ~Recorded() override { events_->push_back("end " + name_); }

 protected:
  void Note(const std::string& what) { events_->push_back(what); }

 private:
  Events events_;
  std::string name_;
};

class FakeManager : public Recorded<clsManager> {
 public:
  FakeManager(Events events, SrvGlobals& g, FakeServices::StartHook on_start,
              FakeServices::TimerHook on_timer)
      : Recorded(std::move(events), "Manager"),
        g_(g),
        on_start_(std::move(on_start)),
        on_timer_(std::move(on_timer)) {}
  void Start(const std::string& psProfile) override {
    Note("Start(" + psProfile + ")");
    if (on_start_) on_start_(g_, psProfile);
  }
  void TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                  const Variant& pvParm2) override {
    if (on_timer_) on_timer_(g_, psRunProc);
    Note(psRunProc + "(" + Shown(pvParm1) + "," + Shown(pvParm2) + ")");
  }

  void InitTovimer() override { Note("InitTovimer"); }
  void RefreshComputersAndOptions() override { Note("RefreshComputersAndOptions"); }
  void SetNewMailArrivedTmr() override { Note("SetNewMailArrivedTmr"); }
  void FillComputerArray() override { Note("FillComputerArray"); }
  bool CanCreateCompareData() override { return false; }
  bool IsItemSharedWithComp(const Variant&, const clsComputer&) override { return false; }
  void StopMonitoring(bool) override { Note("StopMonitoring"); }
  void StartMonitoring(bool) override { Note("StartMonitoring"); }
  void SetRemoteDataTimer(bool) override { Note("SetRemoteDataTimer"); }
  void SetFTPtransferTimer(bool) override { Note("SetFTPtransferTimer"); }
  void GetRemoteData(GetRemDataTrigger) override { Note("GetRemoteData"); }
  void GetRemoteDataIsReady() override { Note("GetRemoteDataIsReady"); }
  std::string CreateCompareDataString() const override { return compare_data_; }
  void CreateCompareDataString(const std::string& value) override { compare_data_ = value; }
  std::string CreateCmpDataForComp() const override { return compare_comp_; }
  void CreateCmpDataForComp(const std::string& value) override { compare_comp_ = value; }
  void RestoreOneOffsToForm(std::shared_ptr<forms::Form>&, const std::string&) override {
    Note("RestoreOneOffsToForm");
  }
  void SetLocalModeChangesLAN(bool on) override {
    Note(std::string("SetLocalModeChangesLAN(") + (on ? "True" : "False") + ")");
  }
  void SetLocalModeChangesFTP() override { Note("SetLocalModeChangesFTP"); }
  void HandleImportError(int32_t, const std::string&, const std::string&, const std::string&,
                         const std::string&, const std::string&, bool, bool, const std::string&,
                         const std::string&, int16_t) override {
    Note("HandleImportError");
  }
  void FTPtransferData(int32_t, bool) override { Note("FTPtransferData"); }
  void FtpTransferReady(bool, int32_t) override { Note("FtpTransferReady"); }
  void FtpConnectResult(int16_t) override { Note("FtpConnectResult"); }
  void FTPtestComponent() override { Note("FTPtestComponent"); }
  void FTPsendSyncMsg(int32_t) override { Note("FTPsendSyncMsg"); }
  void pmsgFTPStartSyncing(clsComputer&, const std::string&) override {
    Note("pmsgFTPStartSyncing");
  }
  void pmsgFTPEndSyncing(clsComputer&, const std::string&) override { Note("pmsgFTPEndSyncing"); }
  std::string CreateMasterCatsString() override { return {}; }
  void ProcessMasterCatsChanges() override { Note("ProcessMasterCatsChanges"); }
  void pmsgUpdMasterCats(const std::string&) override { Note("pmsgUpdMasterCats"); }
  void AddCompareID(const std::string&) override { Note("AddCompareID"); }
  void ShowDupIDsFndMsg(const std::string&, const std::string&, const std::string&) override {
    Note("ShowDupIDsFndMsg");
  }
  void GotoQuenbyWeb(const std::string&, const std::string&) override { Note("GotoQuenbyWeb"); }
  void StopRunning() override { Note("StopRunning"); }
  void StopRunningContinue() override { Note("StopRunningContinue"); }

 private:
  SrvGlobals& g_;
  FakeServices::StartHook on_start_;
  FakeServices::TimerHook on_timer_;
  std::string compare_data_, compare_comp_;
};

class FakeFolderMonitor : public Recorded<clsFolderMonitor> {
 public:
  FakeFolderMonitor(Events events, SrvGlobals& g, FakeServices::LoginHook on_login)
      : Recorded(std::move(events), "FolderMonitor"), g_(g), on_login_(std::move(on_login)) {}

  bool RDOSessionLogin(const std::string& psProfile) override {
    Note("RDOSessionLogin(" + psProfile + ")");
    const bool ok = on_login_ ? on_login_(g_, psProfile) : true;
    Note(ok ? "logged on" : "not logged on");  // after the hook, on this object
    return ok;
  }
  std::vector<ol::mapi::Store> GetIncludedStores() override { return {}; }
  void CreateWrappersForStore(const ol::mapi::Store&, bool) override {
    Note("CreateWrappersForStore");
  }
  void StoreAdded(const std::string& psName) override { Note("StoreAdded(" + psName + ")"); }
  void CheckTFLchanges() override { Note("CheckTFLchanges"); }
  void GetFldSyncCompsForAddin(const std::string&, const std::string&) override {
    Note("GetFldSyncCompsForAddin");
  }
  bool IsSyncable(const ol::mapi::Folder&) override { return false; }
  void LogSyncedFlds() override { Note("LogSyncedFlds"); }
  void RefreshFldSyncInfo() override { Note("RefreshFldSyncInfo"); }
  std::string FldChangedLastEntryID() const override { return last_entry_id_; }
  void FldChangedLastEntryID(const std::string& value) override { last_entry_id_ = value; }
  void ProcessAllModifiedFlds() override { Note("ProcessAllModifiedFlds"); }
  void SetAllFldsToBeChecked() override { Note("SetAllFldsToBeChecked"); }
  void ProcessRemMailReceived() override { Note("ProcessRemMailReceived"); }
  void SetMsgFlagComplete(const std::string&) override { Note("SetMsgFlagComplete"); }
  void DelDuplicateItems() override { Note("DelDuplicateItems"); }
  void CreateScheduledCompareData() override { Note("CreateScheduledCompareData"); }
  void CreateCompareData(const std::string&) override { Note("CreateCompareData"); }
  void SyncAllFolders(const ol::mapi::Folder&, bool) override { Note("SyncAllFolders"); }
  void ReSyncFld(const ol::mapi::Folder&) override { Note("ReSyncFld"); }
  void StopFldSync(const ol::mapi::Folder&, bool) override { Note("StopFldSync"); }
  void UnsetRO(const ol::mapi::Folder&, const std::string&) override { Note("UnsetRO"); }

 private:
  SrvGlobals& g_;
  FakeServices::LoginHook on_login_;
  std::string last_entry_id_;
};

class FakeProtocolProc : public Recorded<clsProtocolProc> {
 public:
  explicit FakeProtocolProc(Events events) : Recorded(std::move(events), "ProtocolProc") {}
  void ApplyLocalMode() override { Note("ApplyLocalMode"); }
  std::string CreateMsg(const std::string& psMsgType, const std::string& psData,
                        clsComputer&) override {
    Note("CreateMsg(" + psMsgType + "," + psData + ")");
    return "";
  }
  int32_t GetNextTxtSeqNr(const std::string& psPath) override {
    Note("GetNextTxtSeqNr(" + psPath + ")");
    return 1;
  }
  void MoveMsgs(const std::string& psFrom, const std::string& psTo, bool) override {
    Note("MoveMsgs(" + psFrom + "," + psTo + ")");
  }
};

}  // namespace

std::shared_ptr<clsManager> FakeServices::NewManager(SrvGlobals& g) {
  return std::make_shared<FakeManager>(events, g, on_start, on_timer);
}
std::shared_ptr<clsFolderMonitor> FakeServices::NewFolderMonitor(SrvGlobals& g) {
  return std::make_shared<FakeFolderMonitor>(events, g, on_login);
}
std::shared_ptr<clsProtocolProc> FakeServices::NewProtocolProc(SrvGlobals&) {
  return std::make_shared<FakeProtocolProc>(events);
}
std::shared_ptr<clsContactProcessor> FakeServices::NewContactProcessor(SrvGlobals&) {
  return std::make_shared<Recorded<clsContactProcessor>>(events, "ContactProcessor");
}
std::shared_ptr<clsDLprocessor> FakeServices::NewDLprocessor(SrvGlobals&) {
  return std::make_shared<Recorded<clsDLprocessor>>(events, "DLprocessor");
}
std::shared_ptr<clsAppProcessor> FakeServices::NewAppProcessor(SrvGlobals&) {
  return std::make_shared<Recorded<clsAppProcessor>>(events, "AppProcessor");
}
std::shared_ptr<clsNoteProcessor> FakeServices::NewNoteProcessor(SrvGlobals&) {
  return std::make_shared<Recorded<clsNoteProcessor>>(events, "NoteProcessor");
}
std::shared_ptr<clsJournalProcessor> FakeServices::NewJournalProcessor(SrvGlobals&) {
  return std::make_shared<Recorded<clsJournalProcessor>>(events, "JournalProcessor");
}
std::shared_ptr<clsMailProcessor> FakeServices::NewMailProcessor(SrvGlobals&) {
  return std::make_shared<Recorded<clsMailProcessor>>(events, "MailProcessor");
}

void RecordingSink::SendByExe(const std::string& psCall, const Variant& p1, const Variant& p2,
                              const Variant& p3, const Variant& p4) {
  auto text = [](const Variant& v) { return v.IsEmpty() ? std::string() : v.ToString(); };
  calls.push_back(psCall + "(" + text(p1) + ";" + text(p2) + ";" + text(p3) + ";" + text(p4) + ")");
  if (fail_on == psCall) Raise(5, "add-in");
}

bool TestGlobals::DispatchAddinCommand(const std::string& name, const Variant& p1,
                                       const Variant& p2, const Variant& p3, const Variant& p4) {
  if (!have_int) return false;
  dispatched.push_back("cmd:" + name + "(" + Shown(p1) + "," + Shown(p2) + "," + Shown(p3) + "," +
                       Shown(p4) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

bool TestGlobals::DispatchManagerTimer(const std::string& name, const Variant& p1,
                                       const Variant& p2) {
  if (!have_manager) return false;
  dispatched.push_back(name + "(" + Shown(p1) + "," + Shown(p2) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

}  // namespace tov::testing
