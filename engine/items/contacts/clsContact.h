// One contact for the length of one sending operation: binds the contact to
// its folder, gives it its item ID, and tells what changed since it was last
// sent. The mirrors its change test rewrites stay unsaved in the wrapper's
// mirror writer until the run commits them with its marks; a wrapper that
// ends without committing puts them back.
#pragma once

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/ol/Events.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsContactProcessor;
class clsUDFs;

class clsContact : public ol::ItemEvents {
 public:
  explicit clsContact(SrvGlobals& g);
  ~clsContact() override;
  clsContact(const clsContact&) = delete;
  clsContact& operator=(const clsContact&) = delete;

  // Event sources: where a sending comes from.
  enum : int32_t {
    kItemEvent = 0,
    kNewItem = 1,
    kChangedItem = 2,
    kSyncData = 5,
    kSyncMerge = 6,
    kCompareData = 7,
    kCompareCreate = 9,
  };

  // Binds the wrapper to a contact (either view) and its folder (may be
  // nothing: a new contact takes the explorer's contacts folder, any other
  // its own). The first call. Errors are logged and raised again.
  void CntItem(const ol::Object& poCntItem, const ol::mapi::Folder& poFld);
  const std::string& SC_ID() const { return msSCid; }
  void EventSource(int32_t peSource) { meEventSource = peSource; }
  int32_t EventSource() const { return meEventSource; }
  void MsgsForComps(std::shared_ptr<PartnerList> pcolComps) {
    mcolMsgsForComps = std::move(pcolComps);
  }
  ol::Item item() const { return moOlContactItem; }
  void CreateDuplicate(bool pbBool) { mbCreateDuplicate = pbBool; }
  bool CreateDuplicate() const { return mbCreateDuplicate; }
  // No contact is shared with single computers outside a synced folder.
  bool IsShared() const { return false; }

  // A new item ID, saved on the contact; "" when it could not be saved
  // (the contact then has none, and goes as new at its next inspection).
  std::string CreateContactID();
  // True when a synchronised field differs from its mirror; the mirrors of
  // the changed ones are rewritten (unsaved, see Mirrors) and their changed
  // flags set. False without a difference, the refreshed subject mirror then
  // saved, and False after a failure, every mirror then as it was.
  bool HasContactChanged();

  // The mirrors the change test rewrote, for the run to commit.
  MirrorWriter& Mirrors();

  // One message per computer of the list: the contact as field lines, or
  // as a header beside its item file. The mirrors, the cleaned names and
  // the marks are committed in one save once every file is written; when a
  // computer's file failed the mirrors go back and the contact is marked
  // for the next inspection. Sync data puts a failure's description in
  // psSyncErr and raises 920; compare data raises the failure again.
  void CreateContactMsgData(const PartnerList& pcolComps, std::string* psSyncErr = nullptr);
  // A new or changed contact to the computers given through MsgsForComps,
  // or else to every partner its folder is synced with; nothing from a
  // folder not synced, the marks only from one read-only here.
  void CreateContactData();
  // "CNTDEL" to every partner the folder is synced with. The wrapper is
  // marked deleted first, also when the contact has no item ID.
  void CreateContDelMsg(const ol::mapi::Folder& poDelFromFld, bool pbIsSynced);

  // --- Steps of the data-file writer; reachable for tests.
  void SetMsgType();
  // The header line, fields 0 to 8.
  std::string CreateHeader();
  // The field lines, each after a line break.
  std::string CreateDataLines(bool pbFull);
  const std::string& MsgType() const { return msMsgType; }
  bool SendMsgFile() const { return mbSendMsgFile; }
  bool IsDeleted() const { return mbIsDeleted; }

  // What CntItem read and the change test found.
  const ol::mapi::Folder& Folder() const { return mordoFld; }
  bool IsNew() const { return mbIsNew; }
  bool IsSynced() const { return mbIsSynced; }
  bool CustomMsgClass() const { return mbCustomMsgClass; }
  const std::string& DisplayName() const { return msDisplayName; }
  const std::string& CategoriesOld() const { return msCategoriesOld; }
  const std::string& FirstNameOld() const { return msFirstNameOld; }
  const std::string& LastNameOld() const { return msLastNameOld; }
  const std::string& CompanyOld() const { return msCompanyOld; }
  const std::string& Email1Old() const { return msEmail1Old; }
  const std::string& BirthdayOld() const { return msBirthdayOld; }
  const std::string& AnniversaryOld() const { return msAnniversaryOld; }
  bool CatsChanged() const { return mbCatsChanged; }
  bool UDFsChanged() const { return mbUDFsChanged; }
  const ItemGeneral::FlagChanges& FlagsChanged() const { return mFlags; }
  const ItemGeneral::ReminderChanges& RemindersChanged() const { return mReminders; }
  // The changed flag of one field, by its key ("FirstName", "HasPicture").
  bool Changed(std::string_view psKey) const { return changed_.count(std::string(psKey)) > 0; }

  // ol::ItemEvents: the contact was saved while wrapped.
  void Write(bool& cancel) override;

 private:
  void ReadLogicalIDProps();
  void MakeSafeItem();
  void Log(const std::string& line) const;
  void ReportError(const std::string& psProc, int16_t piStep);
  // To the error handler, as a contact; raises again without one.
  void HandleFailure(const std::string& psProc);
  std::shared_ptr<clsFolderMonitor> Fldmon() const;
  ol::mapi::Message Msg() const { return ol::mapi::Message::From(moOlContactItem); }
  ol::mapi::Folder ExplorerFolder() const;
  bool ShowSaveFailure();
  bool ChooseMsgFile(bool pbFull);

  SrvGlobals& g_;
  ol::Item moOlContactItem;
  ol::WithEvents<ol::Item> mWriteEvents;
  ol::mapi::SafeContactItem moSafeCntItem;
  ol::mapi::Folder mordoFld;
  std::shared_ptr<PartnerList> mcolMsgsForComps;
  std::shared_ptr<clsUDFs> moUDFs;
  // Shared: the marks saved after the message files take them along.
  std::shared_ptr<MirrorWriter> mMirrors;

  int32_t meEventSource = kItemEvent;
  bool mbIsNew = false;
  bool mbIsSynced = false;
  bool mbCreateDuplicate = false;
  bool mbCustomMsgClass = false;
  bool mbCatsChanged = false;
  bool mbUDFsChanged = false;
  bool mbSendMsgFile = false;
  bool mbIsDeleted = false;
  std::string msMsgType;
  std::string msSCid;
  std::string msCategoriesOld;
  std::string msFirstNameOld, msLastNameOld, msCompanyOld, msEmail1Old;
  std::string msBirthdayOld, msAnniversaryOld;
  std::string msDisplayName;
  ItemGeneral::FlagChanges mFlags;
  ItemGeneral::ReminderChanges mReminders;
  std::set<std::string> changed_;
};

}  // namespace tov
