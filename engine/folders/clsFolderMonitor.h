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
  // Each folder's partners are taken anew from the current partner computers.
  virtual void RefreshFldSyncInfo() = 0;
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
};

}  // namespace tov
