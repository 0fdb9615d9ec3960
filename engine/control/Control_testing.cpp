#include "engine/control/Control_testing.h"

#include "platform/core/Date.h"
#include "platform/ol/Props.h"

namespace tov::testing {
namespace {

std::string Shown(const Variant& v) { return v.IsEmpty() ? "<empty>" : v.ToString(); }

using Events = std::shared_ptr<std::vector<std::string>>;

// A fake that notes its making and its end.
template <typename Service>
class Recorded : public Service {
 public:
  template <typename... Args>
  Recorded(Events events, std::string name, Args&&... args)
      : Service(std::forward<Args>(args)...), events_(std::move(events)), name_(std::move(name)) {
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

// The real monitor, with the item bookkeeping it does not have yet done
// directly in the store.
class NamedPropFolderMonitor : public clsFolderMonitor {
 public:
  NamedPropFolderMonitor(SrvGlobals& g, Events events)
      : clsFolderMonitor(g), g_(g), events_(std::move(events)) {}

  ol::mapi::Folder GetRDOfld(const ol::Object& poFld) override {
    return ol::mapi::Folder::From(poFld);
  }

  std::string GetFldID(const ol::mapi::Folder& poFld) override {
    const auto it = folder_ids_->find(poFld.EntryID());
    return it == folder_ids_->end() ? std::string() : it->second;
  }

  // Named properties of the program set, read and written in the store.
  Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                       int32_t eMapiType) override {
    if (poItem.IsNothing()) return Variant(std::string());
    if (named_faults_->count(psProp)) Raise(named_faults_->at(psProp), "clsFldMon.GetNamedProp");
    const ol::mapi::Utils utils(g_.machine());
    const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, psProp, false);
    const Variant v =
        id ? utils.GetOneProp(poItem, static_cast<uint32_t>(id) | TypeOf(eMapiType)) : Variant();
    switch (eMapiType) {
      case 2:
        return v.IsEmpty() ? Variant(false) : Variant(v.ToBool());
      case 3:
        return v.IsEmpty() ? Variant(int16_t{0}) : Variant(v.ToInt16());
      case 4:
        return v.IsEmpty() ? Variant(int32_t{0}) : Variant(v.ToInt32());
      case 5:
        return v;
      default: {
        std::string text = v.IsEmpty() ? std::string() : v.ToString();
        for (size_t p; (p = text.find("\r\n")) != std::string::npos;) text.erase(p, 2);
        return Variant(text);
      }
    }
  }
  void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                    const Variant& pvValue, int32_t eMapiType) override {
        events_->push_back("SetNamedProp(" + psProp + "," + Shown(pvValue) + ")");
    if (named_faults_->count(psProp)) Raise(named_faults_->at(psProp), "clsFldMon.SetNamedProp");
    const ol::mapi::Utils utils(g_.machine());
    const int32_t id = utils.GetIDsFromNames(poItem, ol::kProgramSet, psProp, true);
    Variant value = pvValue;
    switch (eMapiType) {
      case 2:
        value = Variant(pvValue.ToBool());
        break;
      case 3:
        value = Variant(pvValue.ToInt16());
        break;
      case 4:
        value = Variant(pvValue.ToInt32());
        break;
      case 5:
        value = Variant(pvValue.ToDate());
        break;
      default:
        value = Variant(pvValue.ToString());
    }
    utils.HrSetOneProp(poItem, static_cast<uint32_t>(id) | TypeOf(eMapiType), value, true);
  }
  std::string GetItemID(const ol::mapi::Message& poItem) override {
    return GetNamedProp(poItem, "kxSCid", 0).ToString();
  }
  void SetItemID(const ol::mapi::Message& poItem, const std::string& psID) override {
    SetNamedProp(poItem, "kxSCid", Variant(psID), 0);
  }
  void SetToviLMT(const ol::mapi::Message& poItem) override {
    SetNamedProp(poItem, "kxToviLMT", Variant(os::date::FormatFixed(g_.machine().clock().Now())),
                 0);
  }
  void SetIDsInNamedProps(const ol::mapi::Message& poItem, const std::string& psID,
                          const std::string& psFldID) override {
    SetItemID(poItem, psID);
    SetNamedProp(poItem, "kxFldID", Variant(psFldID), 0);
    SetToviLMT(poItem);
  }

  std::shared_ptr<std::map<std::string, std::string>> folder_ids_;
  std::shared_ptr<std::map<std::string, int32_t>> named_faults_;

 private:
  static uint16_t TypeOf(int32_t form) {
    switch (form) {
      case 2:
        return ol::pt::kBoolean;
      case 3:
        return ol::pt::kShort;
      case 4:
        return ol::pt::kLong;
      case 5:
        return ol::pt::kSysTime;
      default:
        return ol::pt::kString8;
    }
  }

  SrvGlobals& g_;
  Events events_;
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
std::shared_ptr<clsFolderMonitor> NewNamedPropFolderMonitor(const FakeServices& services,
                                                            SrvGlobals& g) {
  auto monitor = std::make_shared<NamedPropFolderMonitor>(g, services.events);
  monitor->folder_ids_ = services.folder_ids;
  monitor->named_faults_ = services.named_faults;
  return monitor;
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
std::shared_ptr<clsAppProcessor> FakeServices::NewAppProcessor(SrvGlobals& g) {
  // The real processor, noted like the fakes.
  return std::make_shared<Recorded<clsAppProcessor>>(events, "AppProcessor", g);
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
