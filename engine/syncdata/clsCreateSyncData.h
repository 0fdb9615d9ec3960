// The sync-data job: writes, for the folders and partner computers the
// folder-sync wizard's data page chose, the frame of messages the partners
// build or refill each folder from (SYNBEG, per folder SYNFLB, one data
// file per item, SYNFLE, the folder's data marker, SYNCMP, SYNEND), one
// step per tick of the timer "CreateSyncData", and marks the folders synced
// here. In advanced mode it only gives the items their IDs, in one pass.
// The job lives in its global while it runs; the manager's timer dispatch
// releases it on the tick after it became ready.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Variant.h"
#include "platform/forms/Form.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/ObjectModel.h"

namespace tov {

class SrvGlobals;
class clsComputer;
class clsFolder;
class SyncDataCallback;
namespace forms {
class Label;
class ProgressBar;
}  // namespace forms

class clsCreateSyncData : public std::enable_shared_from_this<clsCreateSyncData> {
 public:
  explicit clsCreateSyncData(SrvGlobals& g);
  ~clsCreateSyncData();
  clsCreateSyncData(const clsCreateSyncData&) = delete;
  clsCreateSyncData& operator=(const clsCreateSyncData&) = delete;

  // --- The page's choices, set before Start or CreateAdvanced.
  void SyncFolders(FolderList pcolFlds) { mcolFlds = std::move(pcolFlds); }
  void SyncComps(PartnerList pcolComps) { mcolComps = std::move(pcolComps); }
  // Parallel to the computers: True makes the folder read-only there. None
  // given: no computer is.
  void SyncCompsRO(std::vector<Variant> pcolRO) {
    mcolCompsRO = std::move(pcolRO);
    mbHasCompsRO = true;
  }
  void NewFolderID(bool pbNewID) { mbNewFldID = pbNewID; }
  // Controls of the page; either may be absent. They are left alone once
  // their form is gone.
  void Label(forms::Label* plblLabel);
  void ProgBar(forms::ProgressBar* pProgBar);
  // The folder known by another name on the partners, and that name.
  void AltFld(const ol::mapi::Folder& poFld) { moAltFld = poFld; }
  void AltFldNameOnOther(const std::string& psName) { msAltFldName = psName; }
  // The partners empty the folder before importing.
  void ResyncDelete(bool pbResyncDelete) { mbResyncDelete = pbResyncDelete; }
  void PastApps(bool pbPastApps) { mbPastApps = pbPastApps; }
  // Held weakly: a page that is gone is not called.
  void CallBack(std::weak_ptr<SyncDataCallback> poCallback) {
    moCallback = std::move(poCallback);
    mbHasCallback = true;
  }

  // The path-and-type string of the folder being handled, with "#*" and the
  // run's folder ID; the item writers put it in their headers.
  const std::string& FldPathAndType() const { return msFldPathAndType; }

  // The timer-driven run; the first tick runs at once.
  void Start();
  // One tick.
  void ManageSyncDataCreation();
  // Ended: finished, failed or cancelled. A ready job does no more work.
  bool Ready() const { return mbReady; }
  // Every chosen folder in one pass: item IDs and marks only, and the
  // folder frames marked "ASM" for the partners.
  void CreateAdvanced();
  // The user's cancel: the current folder's messages go, its sync with the
  // chosen computers stops here, and the page is not called.
  void UserCanceledSyncing();

 private:
  struct ItemRef {
    std::string entry_id;
  };

  bool InitCreateForFolder();
  void CreateNextFile(const ol::Object& poItem);
  void EndCreateForFolder();
  void NextFolder();
  void SetReady();
  void SendSYNENDmsg();
  bool IsReadOnlyOnOther(size_t piIndex);
  std::string GetAltFldNameOnOther() const;
  void DelSyncData();

  // The items of the current folder at its start, and the one at a
  // position; nothing when it has gone meanwhile.
  void TakeItemList();
  ol::Object ItemAt(size_t piPosition);
  bool CountsAsAnnounced(const ol::Object& poItem);
  void MarkItem(const ol::Object& poItem);
  // Runs one item's writer with the failure text it fills; false when the
  // writer failed (920), the item then counted as failed with its text in
  // the summary and the progress shown. Other errors go to the caller.
  bool RunWriter(const std::function<void(std::string* psFailure)>& pWrite);
  void ShowProgress();
  void LetMessagesRun();
  void ShowLabel(const std::string& psText);
  forms::Label* LabelNow() const;
  forms::ProgressBar* ProgBarNow() const;

  std::string Text(int16_t piNr, const std::string& psValue = "") const;
  void Log(const std::string& psLine) const;
  void SyncLog(const std::string& psLine) const;
  void SyncLogEmpty() const;
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  std::shared_ptr<clsFolderMonitor> Fldmon() const;

  SrvGlobals& g_;

  // Inputs.
  FolderList mcolFlds;
  PartnerList mcolComps;
  std::vector<Variant> mcolCompsRO;
  bool mbHasCompsRO = false;
  bool mbNewFldID = false;
  forms::Label* mlblLabel = nullptr;
  forms::FormRef mLabelForm;
  forms::ProgressBar* mProgBar = nullptr;
  forms::FormRef mProgBarForm;
  ol::mapi::Folder moAltFld;
  std::string msAltFldName;
  bool mbResyncDelete = false;
  bool mbPastApps = false;
  std::weak_ptr<SyncDataCallback> moCallback;
  bool mbHasCallback = false;

  // The run.
  size_t miFldPos = 1;   // into the chosen folders, from 1
  size_t miItemPos = 1;  // into the current folder's item list, from 1
  bool mbFldStarted = false;
  ol::mapi::Folder moFld;
  ol::MAPIFolder moOOMFld;  // calendar, contacts and task folders only
  std::shared_ptr<clsFolder> moFldWrap;
  std::string msFldID;
  std::string msFldName;
  std::string msAltName;
  std::string msFldPathAndType;
  bool mbAlreadySynced = false;
  bool mbContactsFldSeen = false;
  std::vector<ItemRef> mcolItems;
  std::vector<std::string> mcolFirstMsgFiles;
  int32_t miTaken = 0, miPast = 0, miPrivate = 0, miOther = 0, miFailures = 0;
  std::string msResAll;
  bool mbErrOccured = false;
  bool mbCanceled = false;
  bool mbAdvanced = false;
  bool mbReady = false;
};

}  // namespace tov
