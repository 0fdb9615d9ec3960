// One appointment or task for the length of one sending operation: binds
// the item to its folder, gives it its item ID, chooses the message type,
// tells what changed since it was last sent, and applies the rules for
// private items and for the birthday items the host makes. While a wrapper
// lives it keeps the host's reminder window shut.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/ol/Events.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class Error;
class SrvGlobals;
class clsAppMD;
class clsAppProcessor;
class clsComputer;
class clsUDFs;

class clsAppointment : public ol::RemindersEvents,
                       public std::enable_shared_from_this<clsAppointment> {
 public:
  explicit clsAppointment(SrvGlobals& g);
  ~clsAppointment() override;
  clsAppointment(const clsAppointment&) = delete;
  clsAppointment& operator=(const clsAppointment&) = delete;

  // Event sources: where a sending comes from.
  enum : int32_t {
    kItemEvent = 0,
    kNewItem = 1,
    kChangedItem = 2,
    kSyncData = 5,
    kSyncMerge = 6,
    kCompareData = 7,
    kCompareUpdate = 8,
    kCompareCreate = 9,
    kAskAnswer = 10,
  };

  ol::Item item() const { return moOLitem; }
  // Binds the wrapper to an appointment or task (either view) and its
  // folder (may be nothing); the first call. Errors are logged and raised.
  void AppItem(const ol::Object& poAppItem, const ol::mapi::Folder& poFld);
  void EventSource(int32_t peSource) { meEventSource = peSource; }
  int32_t EventSource() const { return meEventSource; }
  void CreateDuplicate(bool pbBool) { mbCreateDuplicate = pbBool; }
  bool CreateDuplicate() const { return mbCreateDuplicate; }
  const std::string& SC_ID() const { return msSCid; }
  void Folder(const ol::mapi::Folder& poFld);
  const ol::mapi::Folder& Folder() const { return moFolder; }
  void IsNew(bool pbBool) { mbIsNew = pbBool; }
  bool IsNew() const { return mbIsNew; }
  void MsgsForComps(std::shared_ptr<PartnerList> pcolComps) {
    mcolMsgsForComps = std::move(pcolComps);
  }
  // A new item ID, saved on the item; "" when the item could not be saved.
  std::string CreateID();
  // One data file per target computer; psSyncError (sync data only) takes
  // the description of a failure, which is then raised as 920.
  void CreateAppMsgData(const PartnerList& pcolComps, std::string* psSyncError = nullptr);
  // A new or changed item: to the computers its folder is synced with.
  void CreateAppData();
  // True when a synchronised property differs from its mirror; the mirrors
  // of the changed ones are refreshed, unsaved, and their change flags set.
  // A sending run saves them with its marks once its message files are in
  // place: a crash before leaves them as they were, and the change is found
  // again.
  bool HasAppChanged();
  // The birthday rule deleted the item.
  bool IsDeleted() const { return mbIsDeleted; }

  // --- Sharing the item with single computers, and its delete message.
  // kxSharedWith lists the computers' IDs, each followed by ";"; the
  // computer categories show them on the item. Failures go to the error
  // handler; steps done before stay done.
  // A private item whose kind is not synced privately is refused with a
  // notice. pbCreateDataFiles also sends the whole item as new to every
  // computer it is shared with.
  void ShareThisItem(clsComputer& poComp, bool pbCreateDataFiles);
  // Unless pbDoNotSendMsgs (or the item has no ID, or monitoring is off)
  // "APPSSH" naming poComp goes to it and to every computer still sharing.
  void StopSharingThisItem(clsComputer& poComp, bool pbDoNotSendMsgs);
  void StopSharingWithAll(bool pbDoNotSendMsgs);
  // The computer's ID is a whole entry of kxSharedWith. Catches nothing.
  virtual bool IsSharedWithComp(const clsComputer& poComp);
  // "APPDEL" for the deleted item: through the processor to the folder's
  // partners when pbIsSynced, else to each computer it is shared with.
  void CreateDelMsg(const ol::mapi::Folder& poDelFromFld, bool pbIsSynced);
  // "#*" and the ID of each computer the item is shared with.
  const std::string& ShareList() const { return msShareList; }
  // --- End of sharing.

  // ol::RemindersEvents: no reminder window while the wrapper lives.
  void BeforeReminderShow(bool& cancel) override { cancel = true; }

  // --- Steps of the data-file writer; reachable for tests.
  void SetMsgType();
  // Fields 0 to 13 of the header; raises what it meets.
  std::string CreateHeader(const std::string& psSyncMarker);
  // The key lines after the header, each after a line break.
  std::string CreateKeyLines(const std::string& psSubject);
  // An all-day event's days as one line after a line break; "" otherwise.
  std::string AllDayDatesLine();
  // The ID another computer recorded for this appointment, or "" after
  // recording it.
  std::string CheckAndInsertInMetadata();
  // The record of the ID was made by this computer and no item of the
  // folder holds the ID: what a stop left of this item's first sending.
  bool IsOwnUnsentRecord(const std::string& psID);
  // Another computer already recorded this meeting as it is now.
  bool CheckIfMeetingUpdInMetaData();
  void UpdateMetaData();
  // The logical ID as it was when the item got its ID (kxOrgLogicalID),
  // through the writer when one is given, else saved at once.
  void SaveOrgLogicalID(MirrorWriter* poWriter = nullptr);
  void SetAsNew();
  // 0 go on; 1 the item was deleted as a duplicate birthday.
  int32_t CheckBorA();
  // 0 go on; 2 write no data files.
  int32_t CheckPrivateFlagChanges();

  // What the steps decided.
  const std::string& MsgType() const { return msMsgType; }
  bool UpdMetaData() const { return mbUpdMetaData; }
  bool AllProps() const { return mbAllProps; }
  void AllProps(bool pbBool) { mbAllProps = pbBool; }
  bool SendAsBusy() const { return mbSendAsBusy; }
  bool SendMsgFile() const { return mbSendMsgFile; }
  bool IsBorA() const { return mbIsBorA; }
  bool IsShared() const { return mbIsShared; }
  bool IsTask() const { return mbIsTask; }
  bool IsMeeting() const { return mbIsMeeting; }
  bool SyncedBusy() const { return mbSyncedBusy; }
  int32_t OldSensitivity() const { return mlOldSensitivity; }
  // The logical ID as last sent.
  const std::string& OldStart() const { return msOldStart; }
  const std::string& OldEnd() const { return msOldEnd; }
  const std::string& OldSubject() const { return msOldSubject; }
  const std::string& OldLocation() const { return msOldLocation; }
  const std::string& OldStatus() const { return msOldStatus; }
  // The change flag of one synchronised property, by its logged name
  // ("Start", "Subject", "DelExceptions").
  bool Changed(std::string_view psName) const { return changed_.count(std::string(psName)) > 0; }

 protected:
  // --- Helpers of the shared item module, virtual so that tests can set
  // what they answer.
  // The Long test: a value other than 0 against its mirror, or 0 against a
  // mirror holding another number; the mirror takes the value.
  virtual bool HasLongFieldChanged(const ol::Object& poItem, const std::string& psProp,
                                   int32_t plValue);
  // The minute test of a date against its date mirror (local time).
  virtual bool HasDateFieldChanged(const ol::Object& poItem, const std::string& psProp,
                                   const Variant& pvDate);
  // The contact-link names the mirror kxLinks holds.
  virtual std::string GetLinksNamedProp(const ol::Object& poItem);
  virtual std::string GetFlagDueBy(const ol::Object& poItem);
  virtual std::string GetFlagRequest(const ol::Object& poItem);
  // ReminderTime, ReminderSet, ReminderPlaySound, ReminderOverrideDefault and
  // ReminderSoundFile against their mirrors; each change appends its name.
  virtual void HasReminderFieldsChanged(const ol::Object& poItem, bool& pbChanged,
                                        std::string& psChanges, std::set<std::string>& pcolFlags);
  virtual bool HasBodyChanged(const ol::Object& poSafeItem);
  // The form in which kxConferenceServerPassword holds a password.
  virtual std::string PasswordMirror(const std::string& psPassword);
  // The contact links as the data file carries them.
  virtual std::string GetLinksStr(const ol::Object& poItem);

 private:
  void initOldLogicalIDs();
  void Log(const std::string& line) const;
  ol::mapi::Message Msg() const { return ol::mapi::Message::From(moOLitem); }
  std::shared_ptr<clsFolderMonitor> Fldmon() const;
  std::shared_ptr<clsAppProcessor> AppProc() const;
  void MakeSafeItem();
  std::string GMTText(const Variant& local) const;
  // A new item ID with its marks, through the writer when one is given,
  // else saved at once with each; "" when none could be had.
  std::string NewID(MirrorWriter* poWriter);
  // The ID and the marks that go with it, written as NewID writes them.
  void WriteID(const std::string& id, MirrorWriter* poWriter);
  // The ID's save after the first failed: tried again on the item opened
  // anew, then on a copy; "" when the item is left without it. Before its
  // message is sent an item changed meanwhile is left without it at once.
  std::string SaveIDAgain(const std::string& psID, const Error& e, bool pbSent);
  // The ID goes on a copy of the item when the item cannot be saved.
  std::string SaveIDOnCopy(const std::string& psID);
  void ShowCannotSaveNotice();
  void CheckBusyPath(bool& changed, std::string& changes);
  void CheckAllProps(bool& changed, std::string& changes);
  void CheckRecurrence(bool& changed, std::string& changes);
  void SendDelMsgs();
  bool ChooseItemForm();
  std::unique_ptr<clsAppMD> FillMetaDataObjForUpdate();

  SrvGlobals& g_;
  ol::Item moOLitem;
  ol::mapi::SafeAppointmentItem moSafeItem;
  ol::mapi::Folder moFolder;
  std::shared_ptr<PartnerList> mcolMsgsForComps;
  std::shared_ptr<clsUDFs> moUDFs;
  // The mirrors the change test and the baseline assign, unsaved.
  std::optional<MirrorWriter> mMirrors;
  MirrorWriter& Mirrors();
  ol::WithEvents<ol::Reminders> moReminders;

  int32_t meEventSource = kItemEvent;
  bool mbIsShared = false;
  bool mbIsSynced = false;
  bool mbIsTask = false;
  bool mbIsNew = false;
  bool mbIsDeleted = false;
  bool mbIsBorA = false;
  bool mbIsMeeting = false;
  bool mbCreateDuplicate = false;
  bool mbUpdMetaData = false;
  bool mbSendAsBusy = false;
  bool mbAllProps = false;
  bool mbHasChanged = false;
  bool mbSyncedBusy = false;
  bool mbSendMsgFile = false;
  int32_t mlLabelColor = 0;
  std::string msShareList;
  std::string msLinks;
  std::string msGMTstart, msGMTend, msGMTstartDate, msGMTdueDate;
  int32_t mlOldSensitivity = 0;
  std::string msSCid;
  std::string msFldID;
  std::string msMsgType;
  std::string msItemType;
  std::string msSubject;
  std::string msCategories;
  std::string msOldStart, msOldEnd, msOldSubject, msOldLocation, msOldStatus;
  // The change flags that are set, by logged name.
  std::set<std::string> changed_;
};

}  // namespace tov
