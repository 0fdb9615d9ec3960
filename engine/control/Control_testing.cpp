/*
 * Supplies the fakes that engine tests run on: a manager, a folder monitor and item processors
 * derived from the real classes, with chosen methods replaced by ones that write their call to an
 * event list. FakeServices creates them and hands each the same list, so the order of calls across
 * services can be read from it. Hooks set by the test run inside some of these calls and can
 * change state or raise errors. RecordingSink and TestGlobals keep lists of their own for outgoing
 * calls and dispatched commands.
 */
#include "engine/control/Control_testing.h"

#include <algorithm>
#include <initializer_list>

#include "engine/computers/clsComputer.h"

namespace tov::testing {
namespace {

// An Empty variant is spelled out so that it can be told from an empty string in the recorded
// text.
std::string Shown(const Variant& v) { return v.IsEmpty() ? "<empty>" : v.ToString(); }

using Events = std::shared_ptr<std::vector<std::string>>;
using Handlers = std::shared_ptr<FakeHandlers>;

std::string Flag(bool value) { return value ? "True" : "False"; }

// An item by its subject, and a target list by its partners' names ("all"
// for every partner of the folder).
std::string SubjectOf(const ol::Object& item) {
  // A null item is caught first, so the call is still recorded in a readable form.
  return item.IsNothing() ? "<nothing>" : ol::mapi::Message::From(item).Subject();
}
std::string TargetsOf(const std::vector<std::shared_ptr<clsComputer>>* comps) {
  if (!comps) return "all";
  std::string names;
  // Partners PC2, null and PC3 give "PC2,?,PC3". An empty list gives an empty text, which differs
  // from the "all" of a null list.
  for (const auto& c : *comps) names += (names.empty() ? "" : ",") + (c ? c->Name() : "?");
  return names;
}

// A fake that notes its making and its end.
template <typename Service>
class Recorded : public Service {
 public:
  // The entry is written once the real service's constructor has finished. If that constructor
  // throws, neither "new" nor "end" is recorded.
  template <typename... Args>
  Recorded(Events events, std::string name, Args&&... args)
      : Service(std::forward<Args>(args)...), events_(std::move(events)), name_(std::move(name)) {
    events_->push_back("new " + name_);
  }
  // Runs before the destructor of the real service, so "end" stands ahead of whatever that one
  // still causes to be recorded.
  ~Recorded() override { events_->push_back("end " + name_); }

 protected:
  void Note(const std::string& what) { events_->push_back(what); }

 private:
  // Shared ownership keeps the list alive for as long as a fake may still write its "end" entry,
  // even if the services object has gone.
  Events events_;
  std::string name_;
};

// A recorded fake whose message handlers note their call and run the
// test's hook.
template <typename Service>
class Handling : public Recorded<Service> {
 public:
  // Further arguments make the service itself (a real class with fakes for
  // its handlers).
  template <typename... Args>
  Handling(Events events, std::string name, SrvGlobals& g, Handlers handlers, Args&&... args)
      : Recorded<Service>(std::move(events), std::move(name), std::forward<Args>(args)...),
        g_(g),
        handlers_(std::move(handlers)) {}

 protected:
  // Joins the arguments into one text, so that name with "x" and "PC2" becomes "name(x|PC2)". That
  // same text goes to the event list and to the hook, and tests compare against it, so a change of
  // format here affects their expected strings.
  void Handle(const std::string& name, std::initializer_list<std::string> args,
              bool* pbDelFiles = nullptr) {
    std::string call = name + "(";
    for (const std::string& arg : args) call += (call.back() == '(' ? "" : "|") + arg;
    call += ")";
    // Noted ahead of the hook, so events caused by the hook follow the call, and a hook that
    // raises still leaves the call on record. The this-> is needed because Note belongs to a base
    // class that depends on the template argument.
    this->Note(call);
    // Both the handlers and the hook are optional. pbDelFiles is null for handlers without a
    // delete flag, so a hook must test it before writing through it.
    if (handlers_ && handlers_->on_handler) handlers_->on_handler(g_, call, pbDelFiles);
  }
  SrvGlobals& g_;
  Handlers handlers_;
};

// Replaces the manager's larger operations with event entries, so that code calling the manager
// can be tested without the work behind them. Start, TimerFired and the methods that go through
// Call also run a hook of the test.
class FakeManager : public Handling<clsManager> {
 public:
  // g is passed twice: first for the hooks that Handling calls, and last as the argument of the
  // clsManager constructor.
  FakeManager(Events events, SrvGlobals& g, Handlers handlers, FakeServices::StartHook on_start,
              FakeServices::TimerHook on_timer, FakeServices::CallHook on_call)
      : Handling(std::move(events), "Manager", g, std::move(handlers), g),
        on_start_(std::move(on_start)),
        on_timer_(std::move(on_timer)),
        on_call_(std::move(on_call)) {}
  void Start(const std::string& psProfile) override {
    Note("Start(" + psProfile + ")");
    // Runs after the note, so what the hook records appears below the Start entry.
    if (on_start_) on_start_(g_, psProfile);
  }
  void TimerFired(const std::string& psRunProc, const Variant& pvParm1,
                  const Variant& pvParm2) override {
    // Here the hook comes first, the reverse of Start: its events stand above the timer's entry,
    // and if it raises, the timer is not recorded. The manager must still exist when the hook
    // returns, as the note uses its members.
    if (on_timer_) on_timer_(g_, psRunProc);
    Note(psRunProc + "(" + Shown(pvParm1) + "," + Shown(pvParm2) + ")");
  }

  void InitTovimer() override { Note("InitTovimer"); }
  void RefreshComputersAndOptions() override { Note("RefreshComputersAndOptions"); }
  void SetNewMailArrivedTmr() override { Note("SetNewMailArrivedTmr"); }
  void FillComputerArray() override { Note("FillComputerArray"); }
  // This and the next query answer no without leaving an entry, so the event list does not show
  // that they were asked.
  bool CanCreateCompareData() override { return false; }
  bool IsItemSharedWithComp(const ol::Object&, const clsComputer&) override { return false; }
  // Goes through Call and so reaches the on_call hook, unlike the methods that merely note their
  // name. The flag passed in is not recorded.
  void StopMonitoring(bool) override { Call("StopMonitoring"); }
  void StartMonitoring(bool) override { Call("StartMonitoring"); }
  void SetRemoteDataTimer(bool) override { Note("SetRemoteDataTimer"); }
  void SetFTPtransferTimer(bool) override { Note("SetFTPtransferTimer"); }
  void GetRemoteData(GetRemDataTrigger) override { Note("GetRemoteData"); }
  void GetRemoteDataIsReady() override { Call("GetRemoteDataIsReady"); }
  // The getter returns what the setter of the same name stored last, and neither leaves an event.
  std::string CreateCompareDataString() const override { return compare_data_; }
  void CreateCompareDataString(const std::string& value) override { compare_data_ = value; }
  std::string CreateCmpDataForComp() const override { return compare_comp_; }
  void CreateCmpDataForComp(const std::string& value) override { compare_comp_ = value; }
  void RestoreOneOffsToForm(std::shared_ptr<forms::Form>&, const std::string&) override {
    Note("RestoreOneOffsToForm");
  }
  void SetLocalModeChangesLAN(bool on) override {
    Note("SetLocalModeChangesLAN(" + Flag(on) + ")");
    // The flag is really set, because code under test may read it back from the globals; in cloud
    // mode it keeps its value and the call is just noted.
    if (!g_.cloudMode) g_.gbLocalModeLAN = on;
  }
  void SetLocalModeChangesFTP() override { Note("SetLocalModeChangesFTP"); }
  // Noted with what the importer reports, then the number it must give up
  // with, as the real handling raises it.
  void HandleImportError(int32_t plErr, const std::string& psErr, const std::string&,
                         const std::string&, const std::string&, const std::string& psProcName,
                         bool pbSyncImport, bool pbErrInHeader, const std::string& psItem,
                         const std::string& psSubject, int16_t piLineNr) override {
    // The entry leaves out the three unnamed texts. An error 5 in an item gives
    // "HandleImportError(5|text|proc|item|id|subject|12)", with "header" in the fourth place when
    // the header was at fault.
    Note("HandleImportError(" + std::to_string(plErr) + "|" + psErr + "|" + psProcName + "|" +
         (pbErrInHeader ? "header" : "item") + "|" + psItem + "|" + psSubject + "|" +
         std::to_string(piLineNr) + ")");
    // The groups have no break and rely on Raise not returning; otherwise control would run on
    // into the next group.
    switch (plErr) {
      // These numbers are raised unchanged, even during a sync import: 887 comes out as 887.
      case 887:
      case 888:
      case 889:
      case 890:
      case 900:
      case 910:
      case 920:
        Raise(plErr, psProcName, psErr);
      // Both become 875, whether or not a sync import is running.
      case 7:
      case 28:
        Raise(875, psProcName, psErr);
      default:
        // Any other error is swallowed in a sync import, so the importer can go on, and becomes
        // 900 outside one. Error 5 thus either returns quietly or raises 900.
        if (pbSyncImport) return;
        Raise(900, psProcName, psErr);
    }
  }
  void FTPtransferData(int32_t, bool) override { Note("FTPtransferData"); }
  void FtpTransferReady(bool, int32_t) override { Note("FtpTransferReady"); }
  void FtpConnectResult(int16_t) override { Note("FtpConnectResult"); }
  void FTPtestComponent() override { Note("FTPtestComponent"); }
  void FTPsendSyncMsg(int32_t) override { Note("FTPsendSyncMsg"); }
  // The recorded arguments follow the method's parameters, so the computer's name comes first
  // here, while the folder monitor's handlers put it last.
  void pmsgFTPStartSyncing(clsComputer& c, const std::string& d) override {
    Handle("pmsgFTPStartSyncing", {c.Name(), d});
  }
  void pmsgFTPEndSyncing(clsComputer& c, const std::string& d) override {
    Handle("pmsgFTPEndSyncing", {c.Name(), d});
  }
  // Returns an empty text and leaves no event.
  std::string CreateMasterCatsString() override { return {}; }
  void ProcessMasterCatsChanges() override { Note("ProcessMasterCatsChanges"); }
  void pmsgUpdMasterCats(const std::string& d) override { Handle("pmsgUpdMasterCats", {d}); }
  void AddCompareID(const std::string&) override { Note("AddCompareID"); }
  void ShowDupIDsFndMsg(const std::string&, const std::string&, const std::string&) override {
    Note("ShowDupIDsFndMsg");
  }
  void GotoQuenbyWeb(const std::string&, const std::string&) override { Note("GotoQuenbyWeb"); }
  void StopRunning() override { Note("StopRunning"); }
  void StopRunningContinue() override { Note("StopRunningContinue"); }

 private:
  // The hook gets the bare method name and runs after the note, so a test can react to one call by
  // comparing that name.
  void Call(const std::string& what) {
    Note(what);
    if (on_call_) on_call_(g_, what);
  }

  FakeServices::StartHook on_start_;
  FakeServices::TimerHook on_timer_;
  FakeServices::CallHook on_call_;
  std::string compare_data_, compare_comp_;
};

// Records the folder operations instead of running them and sends the message handlers through
// Handle. Methods not overridden here still run the real monitor's code on the same globals.
class FakeFolderMonitor : public Handling<clsFolderMonitor> {
 public:
  FakeFolderMonitor(Events events, SrvGlobals& g, Handlers handlers,
                    FakeServices::LoginHook on_login)
      : Handling(std::move(events), "FolderMonitor", g, std::move(handlers), g),
        on_login_(std::move(on_login)) {}

  bool RDOSessionLogin(const std::string& psProfile) override {
    // Without a login hook the real login runs and nothing is noted here. With one, the hook
    // decides the result, and its own events fall between the two login entries.
    if (!on_login_) return clsFolderMonitor::RDOSessionLogin(psProfile);
    Note("RDOSessionLogin(" + psProfile + ")");
    const bool ok = on_login_(g_, psProfile);
    Note(ok ? "logged on" : "not logged on");  // after the hook, on this object
    return ok;
  }

  void RefreshFldSyncInfo() override { Note("RefreshFldSyncInfo"); }
  void ProcessAllModifiedFlds() override { Note("ProcessAllModifiedFlds"); }
  void SetAllFldsToBeChecked() override { Note("SetAllFldsToBeChecked"); }
  void ProcessRemMailReceived() override { Note("ProcessRemMailReceived"); }
  void SetMsgFlagComplete(const std::string&) override { Note("SetMsgFlagComplete"); }
  void DelDuplicateItems() override { Note("DelDuplicateItems"); }
  void CreateScheduledCompareData() override { Note("CreateScheduledCompareData"); }
  // Reports success, so the caller continues as if the data had been made, though none is.
  bool CreateCompareData(const std::string&) override {
    Note("CreateCompareData");
    return true;
  }
  // The caller gets a null wizard and must be able to cope with that.
  std::shared_ptr<frmSyncWiz> SyncAllFolders(const ol::mapi::Folder&, bool) override {
    Note("SyncAllFolders");
    return nullptr;
  }
  void ReSyncFld(const ol::mapi::Folder&) override { Note("ReSyncFld"); }
  void StopFldSync(const ol::mapi::Folder&, bool, bool) override { Note("StopFldSync"); }
  void UnsetRO(const ol::mapi::Folder&, const std::string&, bool) override { Note("UnsetRO"); }

  // Answers from the test's list by exact computer name and ignores the folder, so a partner is
  // synced with every folder or with none. The handlers must be set, since they are used here
  // without the check that Handle makes.
  bool IsSyncedWithComp(const ol::mapi::Folder&, const clsComputer& c) override {
    const auto& names = handlers_->synced_with;
    return std::find(names.begin(), names.end(), c.Name()) != names.end();
  }
  void pmsgSyncBegin(clsComputer& c) override { Handle("pmsgSyncBegin", {c.Name()}); }
  void pmsgSyncEnd() override { Handle("pmsgSyncEnd", {}); }
  void pmsgSyncFldBegin(const std::string& d, clsComputer& c) override {
    Handle("pmsgSyncFldBegin", {d, c.Name()});
  }
  void pmsgSyncFldEnd(const std::string& d, clsComputer& c) override {
    Handle("pmsgSyncFldEnd", {d, c.Name()});
  }
  void pmsgSyncFldNoMore(const std::string& d, clsComputer& c) override {
    Handle("pmsgSyncFldNoMore", {d, c.Name()});
  }
  void pmsgSyncFldWithComps(const std::string& d, clsComputer& c) override {
    Handle("pmsgSyncFldWithComps", {d, c.Name()});
  }
  void pmsgSynMergeEnd(const std::string& d, clsComputer& c) override {
    Handle("pmsgSynMergeEnd", {d, c.Name()});
  }
  void pmsgASKCMP(const std::string& d, clsComputer& c) override {
    Handle("pmsgASKCMP", {d, c.Name()});
  }
  // The address of the delete flag is handed on, so the hook can decide what happens to the
  // message's files. If no hook writes to it, the caller's value stands.
  void pmsgMoveItem(const std::string& d, clsComputer& c, bool& del) override {
    Handle("pmsgMoveItem", {d, c.Name()}, &del);
  }
  void pmsgDeleteItem(const std::string& d, clsComputer& c, bool& del) override {
    Handle("pmsgDeleteItem", {d, c.Name()}, &del);
  }
  void pmsgDeleteBulk(const std::string& d, clsComputer& c) override {
    Handle("pmsgDeleteBulk", {d, c.Name()});
  }
  // Both folder texts are recorded in the order received, followed by the sender's name.
  void pmsgMoveFolder(const std::string& a, const std::string& d, clsComputer& c) override {
    Handle("pmsgMoveFolder", {a, d, c.Name()});
  }
  void pmsgCreateNewFolder(const std::string& d, clsComputer& c) override {
    Handle("pmsgCreateNewFolder", {d, c.Name()});
  }
  void pmsgDeleteFolder(const std::string& d, clsComputer& c) override {
    Handle("pmsgDeleteFolder", {d, c.Name()});
  }
  void pmsgRenameFolder(const std::string& d, clsComputer& c) override {
    Handle("pmsgRenameFolder", {d, c.Name()});
  }
  void pmsgUnsetRO(const std::string& d, clsComputer& c) override {
    Handle("pmsgUnsetRO", {d, c.Name()});
  }

 private:
  FakeServices::LoginHook on_login_;
};

// The real contact processor with its message handlers and its sending step cut off. Tests can run
// the logic between them and read from the events what would have been sent, and to whom.
class FakeContactProcessor : public Handling<clsContactProcessor> {
 public:
  using Handling::Handling;
  void pmsgImportContact(const std::string& t, const std::string& f, clsComputer& c) override {
    Handle("pmsgImportContact", {t, f, c.Name()});
  }
  void pmsgStopContactSharing(const std::string& d, clsComputer& c) override {
    Handle("pmsgStopContactSharing", {d, c.Name()});
  }
  void pmsgCNTASK(clsComputer& c, const std::string& d) override {
    Handle("pmsgCNTASK", {c.Name(), d});
  }
  // A contact "Lunch" that is no duplicate, with source 1 and folder Contacts, sent to every
  // partner, is noted as "CreateCntDataFiles(Lunch|False|1|Contacts|all)".
  void CreateCntDataFiles(const ol::Object& i, bool dup, int32_t source, const ol::mapi::Folder& f,
                          const PartnerComps* comps) override {
    Handle("CreateCntDataFiles",
           {SubjectOf(i), Flag(dup), std::to_string(source), f.Name(), TargetsOf(comps)});
  }
};

// Works like the contact fake, and its sending entry lists the values in the same order.
class FakeDLprocessor : public Handling<clsDLprocessor> {
 public:
  using Handling::Handling;
  void pmsgImportDL(const std::string& d, const std::string& f, clsComputer& c) override {
    Handle("pmsgImportDL", {d, f, c.Name()});
  }
  void pmsgDLIASK(clsComputer& c, const std::string& d) override {
    Handle("pmsgDLIASK", {c.Name(), d});
  }
  void CreateDLDataFiles(const ol::Object& i, bool dup, int32_t source, const ol::mapi::Folder& f,
                         const PartnerComps* comps) override {
    Handle("CreateDLDataFiles",
           {SubjectOf(i), Flag(dup), std::to_string(source), f.Name(), TargetsOf(comps)});
  }
};

// Differs from the contact fake in also replacing the removal of metadata.
class FakeAppProcessor : public Handling<clsAppProcessor> {
 public:
  using Handling::Handling;
  // The always flag is written as True or False at the end, after the computer's name.
  void pmsgImportMsgFile(const std::string& t, const std::string& d, const std::string& f,
                         clsComputer& c, bool always) override {
    Handle("pmsgImportMsgFile", {t, d, f, c.Name(), Flag(always)});
  }
  void pmsgStopSharing(const std::string& d, clsComputer& c) override {
    Handle("pmsgStopSharing", {d, c.Name()});
  }
  void pmsgAPPASK(clsComputer& c, const std::string& d) override {
    Handle("pmsgAPPASK", {c.Name(), d});
  }
  void pmsgCompareApp(const std::string& f, const std::string& d, clsComputer& c) override {
    Handle("pmsgCompareApp", {f, d, c.Name()});
  }
  // The base method is not called, so the entry shows the request while the metadata itself stays
  // as it was.
  void DelAppFromMetaData(const std::string& id) override { Handle("DelAppFromMetaData", {id}); }
  // The folder stands before the duplicate flag here, the other way round from contacts, and
  // expected strings must follow that order.
  void CreateAppDataFiles(const ol::Object& i, const ol::mapi::Folder& f, bool dup, int32_t source,
                          const PartnerComps* comps) override {
    Handle("CreateAppDataFiles",
           {SubjectOf(i), f.Name(), Flag(dup), std::to_string(source), TargetsOf(comps)});
  }
};

class FakeNoteProcessor : public Handling<clsNoteProcessor> {
 public:
  using Handling::Handling;
  void pmsgImportNote(const std::string& t, const std::string& f, clsComputer& c) override {
    Handle("pmsgImportNote", {t, f, c.Name()});
  }
  void pmsgCompareNote(const std::string& f, clsComputer& c) override {
    Handle("pmsgCompareNote", {f, c.Name()});
  }
  // Notes have no duplicate flag, so the entry has four values: subject, folder, action and
  // partners.
  void CreateNoteDataFiles(const ol::Object& i, const ol::mapi::Folder& f, int32_t action,
                           const PartnerComps* comps) override {
    Handle("CreateNoteDataFiles",
           {SubjectOf(i), f.Name(), std::to_string(action), TargetsOf(comps)});
  }
};

class FakeJournalProcessor : public Handling<clsJournalProcessor> {
 public:
  using Handling::Handling;
  void pmsgImportJournal(const std::string& t, const std::string& d, const std::string& f,
                         clsComputer& c) override {
    Handle("pmsgImportJournal", {t, d, f, c.Name()});
  }
  // Gives the same four values as for notes, under its own name.
  void CreateJournalDataFiles(const ol::Object& i, const ol::mapi::Folder& f, int32_t action,
                              const PartnerComps* comps) override {
    Handle("CreateJournalDataFiles",
           {SubjectOf(i), f.Name(), std::to_string(action), TargetsOf(comps)});
  }
};

// Replaces the mail handlers, the sending step and the reset of unread properties; other methods
// keep their real behaviour.
class FakeMailProcessor : public Handling<clsMailProcessor> {
 public:
  using Handling::Handling;
  void pmsgImportMsgFile(const std::string& t, const std::string& d, const std::string& f,
                         clsComputer& c) override {
    Handle("pmsgImportMsgFile", {t, d, f, c.Name()});
  }
  void pmsgAskMail(const std::string& d, clsComputer& c) override {
    Handle("pmsgAskMail", {d, c.Name()});
  }
  void pmsgCompareMsgs(const std::string& d, const std::string& f, clsComputer& c) override {
    Handle("pmsgCompareMsgs", {d, f, c.Name()});
  }
  void pmsgSetAllItemsRead(const std::string& d, clsComputer& c) override {
    Handle("pmsgSetAllItemsRead", {d, c.Name()});
  }
  // Only the folder's name is noted; the items in it are not touched.
  void ResetAllUnreadItemProps(const ol::mapi::Folder& f) override {
    Handle("ResetAllUnreadItemProps", {f.Name()});
  }
  // The order is that of appointments, with the action number in place of the source.
  void CreateMailDataFiles(const ol::Object& i, const ol::mapi::Folder& f, bool dup, int32_t action,
                           const PartnerComps* comps) override {
    Handle("CreateMailDataFiles",
           {SubjectOf(i), f.Name(), Flag(dup), std::to_string(action), TargetsOf(comps)});
  }
};

// The real monitor, with folder IDs the test gives and its named
// properties behind the test's fault switches.
class NamedPropFolderMonitor : public clsFolderMonitor {
 public:
  // The two maps are still null after this constructor and must be set before an ID or a named
  // property is asked for.
  NamedPropFolderMonitor(SrvGlobals& g, Events events)
      : clsFolderMonitor(g), events_(std::move(events)) {}

  // Converts the object directly instead of using the base class's way of finding the folder.
  ol::mapi::Folder GetRDOfld(const ol::Object& poFld) override {
    return ol::mapi::Folder::From(poFld);
  }

  std::string GetFldID(const ol::mapi::Folder& poFld) override {
    // The test's map is keyed by entry ID. A folder that is not in it gives an empty ID and no
    // error.
    const auto it = folder_ids_->find(poFld.EntryID());
    return it == folder_ids_->end() ? std::string() : it->second;
  }

  // The real named-property bodies behind the tests' switches: a property
  // named in `named_faults` fails with its number, and each write is noted.
  Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                       int32_t eMapiType) override {
    // A null item passes by the fault switch and goes to the real method, so a fault set for the
    // property does not hide how null items are handled.
    if (!poItem.IsNothing() && named_faults_->count(psProp))
      Raise(named_faults_->at(psProp), "clsFldMon.GetNamedProp");
    return clsFolderMonitor::GetNamedProp(poItem, psProp, eMapiType);
  }
  void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                    const Variant& pvValue, int32_t eMapiType) override {
    // Noted before the fault is looked up, so a write that fails is on record too. With a fault of
    // 5 on a property, the list shows the attempt and then error 5 is raised.
    events_->push_back("SetNamedProp(" + psProp + "," + Shown(pvValue) + ")");
    // Unlike reading, this makes no exception for a null item.
    if (named_faults_->count(psProp)) Raise(named_faults_->at(psProp), "clsFldMon.SetNamedProp");
    clsFolderMonitor::SetNamedProp(poItem, psProp, pvValue, eMapiType);
  }

  // Shared with the services object, so entries that a test adds after the monitor was made still
  // take effect.
  std::shared_ptr<std::map<std::string, std::string>> folder_ids_;
  std::shared_ptr<std::map<std::string, int32_t>> named_faults_;

 private:
  Events events_;
};

}  // namespace

// A test's own factory takes precedence; without one the real transfer object is made.
std::shared_ptr<clsFtpTransfer> FakeServices::NewFtpTransfer(SrvGlobals& g) {
  if (new_ftp_transfer) return new_ftp_transfer(g);
  return EngineServices::NewFtpTransfer(g);
}

std::shared_ptr<frmSyncWiz> FakeServices::NewSyncWizard(SrvGlobals& g) {
  return new_sync_wizard ? new_sync_wizard(g) : EngineServices::NewSyncWizard(g);
}

// Has no real window to fall back on: without a factory the caller gets null. The connection
// wizard below behaves the same way.
std::shared_ptr<OptionPasswordWindow> FakeServices::NewPswWindow(SrvGlobals& g) {
  return new_psw_window ? new_psw_window(g) : nullptr;
}

std::shared_ptr<forms::Form> FakeServices::NewConnectionWizard(SrvGlobals& g) {
  return new_connection_wizard ? new_connection_wizard(g) : nullptr;
}

// Falls back to the real window, as do the three factories after it.
std::shared_ptr<forms::Form> FakeServices::NewCompareWindow(SrvGlobals& g) {
  return new_compare_window ? new_compare_window(g) : EngineServices::NewCompareWindow(g);
}

std::shared_ptr<forms::Form> FakeServices::NewRemDuplicatesWindow(SrvGlobals& g) {
  return new_rem_duplicates_window ? new_rem_duplicates_window(g)
                                   : EngineServices::NewRemDuplicatesWindow(g);
}

std::shared_ptr<forms::Form> FakeServices::NewRemoveIDsWindow(SrvGlobals& g) {
  return new_remove_ids_window ? new_remove_ids_window(g) : EngineServices::NewRemoveIDsWindow(g);
}

std::shared_ptr<forms::Form> FakeServices::NewRestoreOneOffWindow(SrvGlobals& g) {
  return new_restore_one_off_window ? new_restore_one_off_window(g)
                                    : EngineServices::NewRestoreOneOffWindow(g);
}

// The three hooks are taken over when the manager is made, so a test must set them before that.
// The handlers are shared, and changes to them are seen later too.
std::shared_ptr<clsManager> FakeServices::NewManager(SrvGlobals& g) {
  return std::make_shared<FakeManager>(events, g, handlers, on_start, on_timer, on_call);
}
// The login hook must be set by now as well, since its presence decides between the fake and the
// real login.
std::shared_ptr<clsFolderMonitor> FakeServices::NewFolderMonitor(SrvGlobals& g) {
  return std::make_shared<FakeFolderMonitor>(events, g, handlers, on_login);
}
std::shared_ptr<clsFolderMonitor> NewNamedPropFolderMonitor(const FakeServices& services,
                                                            SrvGlobals& g) {
  // This monitor is not a Recorded fake, so its making and its end leave no entries; it uses the
  // event list for property writes.
  auto monitor = std::make_shared<NamedPropFolderMonitor>(g, services.events);
  monitor->folder_ids_ = services.folder_ids;
  monitor->named_faults_ = services.named_faults;
  return monitor;
}
std::shared_ptr<clsProtocolProc> FakeServices::NewProtocolProc(SrvGlobals& g) {
  // The real object is returned, so its making is noted by hand and its end is not noted.
  events->push_back("new ProtocolProc");
  return std::make_shared<clsProtocolProc>(g);
}
std::shared_ptr<clsContactProcessor> FakeServices::NewContactProcessor(SrvGlobals& g) {
  // The real processor with its message handlers and its sending noted.
  return std::make_shared<FakeContactProcessor>(events, "ContactProcessor", g, handlers, g);
}
std::shared_ptr<clsDLprocessor> FakeServices::NewDLprocessor(SrvGlobals& g) {
  // The real processor with its message handler and its sending noted.
  return std::make_shared<FakeDLprocessor>(events, "DLprocessor", g, handlers, g);
}
std::shared_ptr<clsAppProcessor> FakeServices::NewAppProcessor(SrvGlobals& g) {
  // The real processor with its message handlers noted.
  return std::make_shared<FakeAppProcessor>(events, "AppProcessor", g, handlers, g);
}
// As with the other processors, the first g serves the hooks and the last one builds the real
// class.
std::shared_ptr<clsNoteProcessor> FakeServices::NewNoteProcessor(SrvGlobals& g) {
  return std::make_shared<FakeNoteProcessor>(events, "NoteProcessor", g, handlers, g);
}
std::shared_ptr<clsJournalProcessor> FakeServices::NewJournalProcessor(SrvGlobals& g) {
  return std::make_shared<FakeJournalProcessor>(events, "JournalProcessor", g, handlers, g);
}
std::shared_ptr<clsMailProcessor> FakeServices::NewMailProcessor(SrvGlobals& g) {
  return std::make_shared<FakeMailProcessor>(events, "MailProcessor", g, handlers, g);
}

void RecordingSink::SendByExe(const std::string& psCall, const Variant& p1, const Variant& p2,
                              const Variant& p3, const Variant& p4) {
  // Here an Empty variant becomes nothing at all, unlike in Shown. A call X with 1 and three Empty
  // values is recorded as "X(1;;;)".
  auto text = [](const Variant& v) { return v.IsEmpty() ? std::string() : v.ToString(); };
  calls.push_back(psCall + "(" + text(p1) + ";" + text(p2) + ";" + text(p3) + ";" + text(p4) + ")");
  // The call is already in the list when it fails, so a test can check both the attempt and how
  // the caller deals with error 5.
  if (fail_on == psCall) Raise(5, "add-in");
}

bool TestGlobals::DispatchAddinCommand(const std::string& name, const Variant& p1,
                                       const Variant& p2, const Variant& p3, const Variant& p4) {
  // Without the add-in the command is refused, leaving no entry and running no hook; the caller
  // learns it from the false result.
  if (!have_int) return false;
  // The "cmd:" prefix tells commands from manager timers, which go into the same list without it.
  dispatched.push_back("cmd:" + name + "(" + Shown(p1) + "," + Shown(p2) + "," + Shown(p3) + "," +
                       Shown(p4) + ")");
  // The hook gets the name without prefix or arguments, after the entry was made, so commands it
  // dispatches in turn are listed below this one.
  if (on_dispatch) on_dispatch(name);
  return true;
}

bool TestGlobals::DispatchManagerTimer(const std::string& name, const Variant& p1,
                                       const Variant& p2) {
  // Follows the same rule as commands, but depends on the manager being there and not the add-in.
  if (!have_manager) return false;
  dispatched.push_back(name + "(" + Shown(p1) + "," + Shown(p2) + ")");
  if (on_dispatch) on_dispatch(name);
  return true;
}

}  // namespace tov::testing
