// One distribution list for the length of one sending operation: binds the
// list to its folder, gives it its item ID, tells what changed since it was
// last sent (properties against their mirrors, members against the member
// string) and writes its data for every target computer. The mirrors the
// change test rewrites stay unsaved in the wrapper's mirror writer until
// the run commits them with its marks, after the messages; a wrapper that
// ends without committing puts them back.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/MirrorWriter.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;

class clsDistlist {
 public:
  explicit clsDistlist(SrvGlobals& g);
  ~clsDistlist();
  clsDistlist(const clsDistlist&) = delete;
  clsDistlist& operator=(const clsDistlist&) = delete;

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

  // Binds the wrapper to a list (either view) and its folder (may be
  // nothing: the explorer's contacts folder, else the list's own). The
  // first call. Errors are logged and raised again.
  void SetDL(const ol::Object& poDL, const ol::mapi::Folder& pordoFld);
  // True when a property differs from its mirror or the members from the
  // member string; the mirrors of what changed are rewritten (unsaved).
  bool HasDLChanged();
  const std::string& SC_ID() const { return msSCid; }
  void MsgsForComps(std::shared_ptr<PartnerList> pcolComps) {
    mcolMsgsForComps = std::move(pcolComps);
  }
  ol::Item item() const { return moDL; }
  void CreateDuplicate(bool pbBool) { mbCreateDuplicate = pbBool; }
  void EventSource(int32_t peSource) { meEventSource = peSource; }
  // A new item ID, saved on the list; "" when it could not be saved.
  std::string CreateDLID();
  // One message per computer of the list. The mirrors, the member string
  // and the marks are committed in one save once every file is written;
  // when a computer's file failed the mirrors go back and the list is
  // marked for the next inspection. Sync data puts a failure's description
  // in psSyncErr and raises 920; compare data raises the failure again.
  void CreateDLMsgData(const PartnerList& pcolComps, std::string* psSyncErr = nullptr);
  // To the computers given through MsgsForComps, or else to every partner
  // the folder is synced with; nothing from a folder not synced, the marks
  // only from one read-only here.
  void CreateDataFiles();

  // What SetDL read and the change test found; reachable for tests.
  const MembersArray& Members() const { return marrMembers; }
  const std::string& MemberChanges() const { return msMemberChanges; }
  bool IsNew() const { return mbIsNew; }
  const std::string& MsgType() const { return msMsgType; }

 private:
  bool ProcessMembersChanged();
  std::string GetEmailForFaxMember(int32_t piPosition, const std::string& psDisplayName);
  void SetMsgType();
  std::string CreateHeader();
  std::string CreateDataLines(bool pbFull, std::string& psRTF);
  void Log(const std::string& line) const;
  void ReportError(const std::string& psProc, int16_t piStep);
  std::shared_ptr<clsFolderMonitor> Fldmon() const;
  clsDLprocessor& Proc() const;
  ol::mapi::Message Msg() const { return ol::mapi::Message::From(moDL); }
  MirrorWriter& Mirrors();

  SrvGlobals& g_;
  ol::Item moDL;
  ol::mapi::SafeDistList moSafeDL;
  ol::mapi::Folder mordoFld;
  std::shared_ptr<PartnerList> mcolMsgsForComps;
  // Shared: the marks saved after the message files take them along.
  std::shared_ptr<MirrorWriter> mMirrors;
  MembersArray marrMembers;

  int32_t meEventSource = kItemEvent;
  bool mbIsSynced = false;
  bool mbIsNew = false;
  bool mbCreateDuplicate = false;
  bool mbMsgShown = false;
  bool mbCatsChanged = false, mbSensitivityChanged = false, mbNameChanged = false,
       mbBodyChanged = false;
  std::string msSCid;
  std::string msCategoriesOld;
  std::string msLogName;
  std::string msMemberChanges;
  std::string msMsgType;
  ItemGeneral::FlagChanges mFlags;
  ItemGeneral::ReminderChanges mReminders;
};

}  // namespace tov
