// The folder monitor, as engine control and the manager call it: the one
// instance in gofldmon logs on to the MAPI session, wraps the folders of
// the included stores and runs the folder-level work the manager's timers
// and the add-in's commands ask for. The engine holds it as a counted
// reference; whoever calls it holds one of its own for the call.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;

class clsFolderMonitor {
 public:
  virtual ~clsFolderMonitor() = default;

  // Logs on to a new MAPI session (the only profile when there is one, else
  // psProfile) and fills the session's globals: goRDOSession,
  // gsLogonProfile and the default folders. False, after telling the user,
  // when the logon failed.
  virtual bool RDOSessionLogin(const std::string& psProfile) = 0;
  // The stores to monitor; empty (and gbNoTLFldsIncluded set) when none.
  virtual std::vector<ol::mapi::Store> GetIncludedStores() = 0;
  virtual void CreateWrappersForStore(const ol::mapi::Store& poStore, bool pbResetHidMsgs) = 0;
  virtual void StoreAdded(const std::string& psName) = 0;
  virtual void CheckTFLchanges() = 0;
  virtual void GetFldSyncCompsForAddin(const std::string& psFldEntryID,
                                       const std::string& psStoreID) = 0;
  virtual bool IsSyncable(const ol::mapi::Folder& poFld) = 0;
  virtual void LogSyncedFlds() = 0;
  // The entry ID of the folder last selected in the host; empty while none
  // is known.
  virtual std::string FldChangedLastEntryID() const = 0;
  virtual void FldChangedLastEntryID(const std::string& value) = 0;

  // The work the manager's named timers run.
  virtual void ProcessAllModifiedFlds() = 0;
  virtual void SetAllFldsToBeChecked() = 0;
  virtual void ProcessRemMailReceived() = 0;
  // psFldAndItem: a folder ID, "*" and an item ID.
  virtual void SetMsgFlagComplete(const std::string& psFldAndItem) = 0;
  virtual void DelDuplicateItems() = 0;
  virtual void CreateScheduledCompareData() = 0;
  virtual void CreateCompareData(const std::string& psData) = 0;

  // The add-in's folder commands.
  virtual void SyncAllFolders(const ol::mapi::Folder& poFld, bool pbAddComp) = 0;
  virtual void ReSyncFld(const ol::mapi::Folder& poFld) = 0;
  virtual void StopFldSync(const ol::mapi::Folder& poFld, bool pbStopWithAll) = 0;
  virtual void UnsetRO(const ol::mapi::Folder& poFld, const std::string& psComp) = 0;

  // Whether the folder is synced with the partner, read-only or not.
  virtual bool IsSyncedWithComp(const ol::mapi::Folder& poFld, clsComputer& poComp) = 0;

  // Received messages. Each handler checks, once it has found its folder,
  // that the folder is synced with poComp, the partner whose folder the
  // message came from. The folder, item and bulk-delete handlers pass 887
  // and 888 on; the item handlers may clear pbDelFiles to keep the message.
  virtual void pmsgSyncBegin(clsComputer& poComp) = 0;
  virtual void pmsgSyncEnd() = 0;
  // Raises 9, 887 and 888 again when the folder's import cannot start.
  virtual void pmsgSyncFldBegin(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgSyncFldEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgSyncFldNoMore(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgSyncFldWithComps(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgSynMergeEnd(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgASKCMP(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgMoveItem(const std::string& psMsgData, clsComputer& poComp,
                            bool& pbDelFiles) = 0;
  virtual void pmsgDeleteItem(const std::string& psMsgData, clsComputer& poComp,
                              bool& pbDelFiles) = 0;
  virtual void pmsgDeleteBulk(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgMoveFolder(const std::string& psAction, const std::string& psMsgData,
                              clsComputer& poComp) = 0;
  virtual void pmsgCreateNewFolder(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgDeleteFolder(const std::string& psMsgData, clsComputer& poComp) = 0;
  virtual void pmsgRenameFolder(const std::string& psData, clsComputer& poComp) = 0;
  virtual void pmsgUnsetRO(const std::string& psMsg, clsComputer& poComp) = 0;
};

}  // namespace tov
