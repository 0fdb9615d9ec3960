// The wrapper of one monitored folder: the folder, its sync state as read
// when it was bound, the sinks of its item and sub-folder events, and the
// folder's settings kept in the folder itself as hidden configuration items
// (subject the key, body the value), which move with the folder and survive
// restarts.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>

#include "platform/core/Date.h"
#include "platform/ol/Events.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;
class clsFolderMonitor;
class SrvGlobals;

class clsFolder : public ol::mapi::ItemsEvents, public ol::mapi::FoldersEvents {
 public:
  explicit clsFolder(SrvGlobals& g);
  // Ends both event sinks and lets go of the folder.
  ~clsFolder() override;
  clsFolder(const clsFolder&) = delete;
  clsFolder& operator=(const clsFolder&) = delete;

  // --- Binding.
  // Binds the wrapper: the folder, its sinks, its sync state from the hidden
  // items, the remembered name, path and sub-folder names where missing (all
  // of them with pbRefreshHidMsg), and the default folders. A folder it
  // cannot read raises 995.
  void SetFolder(const ol::mapi::Folder& poFld, bool pbRefreshHidMsg);
  // Stores the folder and sinks its events; never raises.
  void SetFolderRef(const ol::mapi::Folder& poFld);
  const ol::mapi::Folder& Folder() const { return Folder_; }
  // Replaces the folder object and leaves the sinks alone.
  void Folder(const ol::mapi::Folder& poFld) { Folder_ = poFld; }
  bool IsTopLevel() const { return IsTopLevel_; }
  // The folder's current name without the sync indicator.
  std::string FolderName() const;
  void FolderName(const std::string& psName);
  int32_t UnreadItemsCnt() const { return UnreadItemsCnt_; }
  void UnreadItemsCnt(int32_t value) { UnreadItemsCnt_ = value; }
  // Up to five inspection times, newest first, joined by "$".
  const std::string& InspectionTimes() const { return InspectionTimes_; }
  void InspectionTimes(const std::string& value) { InspectionTimes_ = value; }
  // True when plNewID is above every own item number of the folder;
  // otherwise plNewID is raised above them. The number is kept as
  // "HighestID".
  bool CheckHighestID(int32_t& plNewID);
  // The highest own item number the folder holds or has kept as
  // "HighestID"; reads every item.
  int32_t HighestOwnItemID();

  // --- Hidden configuration items. None raises to its caller.
  // "" when the key was never written or the hidden items cannot be reached.
  std::string GetHiddenMsgValue(const std::string& psMsg);
  // pbUseOOMfld only picks the wording of the log line.
  void SetHiddenMsgValue(const std::string& psMsg, const std::string& psValue,
                         bool pbUseOOMfld = false);
  void DelHiddenMsg(const std::string& psMsg, bool pbUseOOMfld = false);

  // --- Folder ID.
  // Without the read-only mark; "" when the folder has none.
  const std::string& folderID() const { return folderID_; }
  void folderID(const std::string& psID);
  void CreateFolderID();
  // A folder whose syncing starts here gets a fresh ID; a synced one keeps
  // its own.
  std::string GetFldIDforSyncing();

  // --- Sync state with the partner computers.
  bool IsSynced() const { return IsSynced_; }
  void IsSynced(bool pbSynced);
  bool IsReadOnlyOnThis() const { return IsReadOnlyOnThis_; }
  void SetReadOnlyOnThisFlag(bool pbReadOnly);
  bool IsSyncedWithComp(const clsComputer& poComp) const;
  bool IsSyncedROWithComp(const clsComputer& poComp) const;
  void MarkSyncedWithComp(clsComputer& poComp, bool pbReadOnlyOnOther);
  void StartSyncingInitOnThis(clsComputer& poComp, bool pbReadOnlyOnOther);
  void StartSyncingInitOnOther(clsComputer& poComp, const std::string& psFldID,
                               bool pbReadOnlyOnThis, bool pbROonOther);
  void UnsetROWithComp(clsComputer& poComp);
  void StopSyncing(clsComputer& poComp);
  void StopSyncingWithAllComps();
  // Deletes every hidden sync value and the indicator; the partners' lists
  // are the callers'.
  void RemoveAllSyncInfo();
  // IsSynced from the partners' lists, and the indicator to match.
  void RefreshFldSynced();
  bool IsSyncInitOnThis();
  const std::string& AltFldNameOnOther() const { return AltFldNameOnOther_; }
  void AltFldNameOnOther(const std::string& psAltname);
  void DelAltFldName();
  bool IsAltFldName();
  void SetDateCompared(Date pdDateCompared);
  // The no-date value when the folder was never compared.
  Date GetDateCompared();
  bool IsSyncCompsMsgSend() const { return IsSyncCompsMsgSend_; }
  void IsSyncCompsMsgSend(bool pbBool) { IsSyncCompsMsgSend_ = pbBool; }

  // --- Structure refreshes and change detection.
  void RefreshHidSubFldNames();
  void RefreshHidFldPath(bool pbSubfldAlso);
  void RefreshHidFldName();
  const std::string& SubFldRemoved() const { return SubFldRemoved_; }
  bool IsSubFldAdded();
  bool IsFldRenamed();

  // --- Item-ID list and deletion check.
  void CheckFldDeletions();
  void RemoveIDfromItemIDs(const std::string& psID);
  void AddIDtoItemIDs(const std::string& psID);
  // A delete a partner missed: the ID is listed again and remembered, so
  // that the next check for deletions tells every partner again.
  void OweDelete(const std::string& psID);

  // --- Event handlers.
  void mordoItems_ItemAdd(const ol::mapi::Message& item);
  void mordoItems_ItemChange(const ol::mapi::Message& item);
  void mordoItems_ItemRemove(const std::string& InstanceKey);
  void mordoSubFlds_FolderAdd(const ol::mapi::Folder& Folder);
  void mordoSubFlds_FolderChange(const ol::mapi::Folder& Folder);
  void mordoSubFlds_FolderRemove(const std::string& InstanceKey);

 private:
  friend class FolderMonitorTesting;

  // The event sources.
  void ItemAdd(const ol::mapi::Message& item) override { mordoItems_ItemAdd(item); }
  void ItemChange(const ol::mapi::Message& item) override { mordoItems_ItemChange(item); }
  void ItemRemove(const std::string& key) override { mordoItems_ItemRemove(key); }
  void FolderAdd(const ol::mapi::Folder& f) override { mordoSubFlds_FolderAdd(f); }
  void FolderChange(const ol::mapi::Folder& f) override { mordoSubFlds_FolderChange(f); }
  void FolderRemove(const std::string& key) override { mordoSubFlds_FolderRemove(key); }

  std::string GetSyncFlds(const clsComputer& poComp) const;
  void SetSyncFlds(clsComputer& poComp, const std::string& psSyncFlds);
  void SaveFolderID();
  int32_t GetHighestItemID();
  void RefreshHiddenInfo();
  void SetAddInFldInfo();
  std::string BuildAddInFldInfo();
  // The item with that subject among the folder's hidden items, or
  // nothing; container is the folder, or nothing when its hidden items
  // cannot be reached.
  ol::mapi::Message GetHiddenMsg(const std::string& psMsg, ol::mapi::Folder& container);
  std::string GetAllIdsInFld();
  // Brings the item IDs as last read up to date from the store's changes
  // since, without reading them all; false at the hourly check and where
  // the store cannot tell.
  bool IdsBroughtUp();

  clsFolderMonitor& Monitor() const;
  // The monitor, held for the length of a call that may release it.
  std::shared_ptr<clsFolderMonitor> HeldMonitor() const;
  // A user text by number, with "#$" filled.
  std::string Text(int16_t piNr, const std::string& psStr1) const;
  // What the item handlers look at: the event's own item in mail, journal
  // and note folders and for distribution lists, else the object model's
  // item of that entry ID (nothing when none). False when that item is
  // needed and the engine has no name space.
  bool ExaminedItem(clsFolderMonitor& monitor, const ol::mapi::Message& item, ol::Object& examined);
  void Log(const std::string& line) const;
  // Hands the failure in hand to the central error handler.
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  void CleanUpUtils() const;

  SrvGlobals& g_;
  ol::mapi::Folder Folder_;
  std::string folderID_;
  bool IsSynced_ = false;
  bool IsReadOnlyOnThis_ = false;
  bool mbIsInbox = false;
  bool mbIsDrafts = false;
  bool IsTopLevel_ = false;
  std::string AltFldNameOnOther_;
  std::string SubFldRemoved_;
  bool IsSyncCompsMsgSend_ = false;
  int32_t mlHighestID = 0;
  // 32-bit, so a folder with more than 32,767 unread mails binds.
  int32_t UnreadItemsCnt_ = 0;
  std::string InspectionTimes_;
  // The item IDs as last read or brought up, and the list they make.
  ol::mapi::HeldValues heldIds_;
  std::string idsRead_;
  // Whether each value of idsRead_ is one plain entry of the list.
  bool idsPlain_ = false;
  // The list the last check for deletions left stored, as this wrapper's
  // own edits since changed it; while idsShaped_, it is the IDs as read then
  // (less idsRemoved_) followed by idsTail_, so that the next check looks
  // only at what went since and at the tail.
  std::string idsStored_;
  bool idsShaped_ = false;
  std::string idsTail_;
  std::unordered_set<std::string> idsRemoved_;
  // Keeps the model above in step with an edit of the stored list from
  // `before` to `after`: `appended` was added at its end, or `removed` taken
  // out of it everywhere.
  void StoredIdsEdited(const std::string& before, const std::string& after,
                       const std::string& appended, const std::string& removed);
  std::string msFolderName;
  ol::WithEvents<ol::mapi::Folders> mordoSubFlds;
  ol::WithEvents<ol::mapi::Items> mordoItems;
  std::string msLastChangeLog;
  Date mdLastChangeLogTime;
  bool mbHighestScanned = false;
};

}  // namespace tov
