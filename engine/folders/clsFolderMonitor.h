// The folder monitor: the one instance in gofldmon logs on to the MAPI
// session, keeps one wrapper per monitored folder of the included stores,
// answers which folder a path, an entry ID or a folder ID names and with
// whom a folder is synced, hands out folder IDs, shows the sync indicator in
// folder names and runs the folder-level work of the manager's timers and
// the add-in's commands. The engine holds it as a counted reference;
// whoever calls it holds one of its own for the call.
//
// An operation whose body this build lacks raises 999 "<name> is not
// available in this build". Those that the item change detection and the
// folder synchronisation workflow give the monitor are virtual, so tests
// can give the ones they lean on a body.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Variant.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsComputer;
class clsFolder;
class SrvGlobals;
namespace forms {
class ListBox;
class ProgressBar;
}  // namespace forms

using PartnerList = std::vector<std::shared_ptr<clsComputer>>;
using FolderList = std::vector<ol::mapi::Folder>;

class clsFolderMonitor {
 public:
  explicit clsFolderMonitor(SrvGlobals& g);
  virtual ~clsFolderMonitor();
  clsFolderMonitor(const clsFolderMonitor&) = delete;
  clsFolderMonitor& operator=(const clsFolderMonitor&) = delete;

  // --- The wrapper registry.
  // The first wrapper whose folder has poFld's entry ID (case-sensitive);
  // wrappers whose folder can no longer be read are dropped on the way.
  // With pbCreate a wrappable folder without one gets one.
  std::shared_ptr<clsFolder> GetFldWrapper(const ol::mapi::Folder& poFld, bool pbCreate);
  bool HasFldWrapper(const ol::mapi::Folder& poFld);
  std::shared_ptr<clsFolder> CreateFldWrap(const ol::mapi::Folder& poFld, bool pbRecur,
                                           bool pbRefreshHidMsg);
  void CreateDelItmsFldWrapper(const ol::mapi::Folder& poDelFld);
  void RecreateFldWrappers();
  void LogSyncedFlds();
  void WrapDefaultFld(const ol::mapi::Folder& poFld);
  void WrapDelItemsFlds();
  // The wrappers in creation order; empty before the first.
  std::vector<std::shared_ptr<clsFolder>> Wrappers() const;

  // --- Logon and default folders.
  // Logs on to a new MAPI session and fills the session's globals. False,
  // after telling the user, when the logon failed.
  virtual bool RDOSessionLogin(const std::string& psProfile);

  // --- Included stores.
  // The stores to monitor; empty (and gbNoTLFldsIncluded set) when none.
  std::vector<ol::mapi::Store> GetIncludedStores();
  bool IsStoreIncluded(const ol::mapi::Store& poTlFld);
  bool IsFldExcluded(const ol::mapi::Folder& poFld);
  bool IsFldExcluded(const ol::mapi::Store& poStore);
  std::string GetStoreName(const ol::mapi::Folder& poFld);
  void CreateWrappersForStore(const ol::mapi::Store& poStore, bool pbResetHidMsgs);
  void StoreAdded(const std::string& psName);
  void ProcessTLFchanges();
  void CheckTFLchanges();

  // --- Folder path-and-type strings and lookups.
  // "Personal Folders0#$Inbox0#*PC10007": the store, each level with its
  // item type, then the folder ID ("--" when none) unless asked not to.
  std::string CreateFolderPathAndType(const ol::mapi::Folder& poFld, bool pbDoNotAppendFldID);
  ol::mapi::Folder GetFldFromFldPath(const std::string& psFldPath, bool pbCreateFldIfNotFound,
                                     bool pbSearchOnFldname, bool pbDiffTLFs);
  ol::mapi::Folder GetParentFldfromPath(const std::string& psFldPath);
  std::string GetFldnameFromFldpath(const std::string& psFldPath);
  std::string CreateFldDisplayPath(const std::string& psFolderPath);
  // The folder's path for people to read, without sync indicators.
  std::string GetFldDisplayPath(const ol::mapi::Folder& poFld);
  ol::mapi::Folder GetFldByID(const std::string& psFldID);
  ol::mapi::Folder GetFldForItem(const ol::mapi::Message& poItem);
  bool isRDOfld(const ol::Object& poFld);
  ol::MAPIFolder GetOOMfld(const ol::Object& poFld);
  virtual ol::mapi::Folder GetRDOfld(const ol::Object& poFld);

  // --- Folder IDs.
  // A new own folder ID, above every own number a wrapper holds; "" on
  // failure. Stores it in no folder.
  std::string CreateNewFldID();
  // The folder ID without the read-only mark; "" when none.
  virtual std::string GetFldID(const ol::mapi::Folder& poFld);
  std::string SetNewFolderID(const ol::mapi::Folder& poFld);
  void SetFolderID(const ol::mapi::Folder& poFld, const std::string& psFldID);

  // --- Sync partners of folders.
  bool IsSynced(const ol::mapi::Folder& poFld);
  bool IsSyncable(const ol::mapi::Folder& poFld);
  virtual bool IsSyncedWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  bool IsSyncedROWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  bool IsFldReadOnly(const ol::mapi::Folder& poFld);
  bool IsWrappable(const ol::mapi::Folder& poFld);
  PartnerList GetSyncedCompsForFld(const ol::mapi::Folder& poFld);
  PartnerList GetCompsSyncedWithFlds(const ol::mapi::Folder& poFld);
  std::string GetFldSyncComps(const ol::mapi::Folder& poFld);
  std::string GetSyncCompsForFld(const ol::mapi::Folder& poFld);
  void GetFldSyncCompsForAddin(const std::string& psFldEntryID, const std::string& psStoreID);
  std::string CreateOtherSyncCompsStr(const ol::mapi::Folder& poFld,
                                      const std::string& psExcCompIDs);
  FolderList GetAllSyncFldsForFldType(int32_t peFldType);
  FolderList GetAllDelItmsFlds();
  std::string GetAltFldName(const ol::mapi::Folder& poFld);
  bool IsAltFldNameOnThis(const ol::mapi::Folder& poFld);
  void GetOrgFldInfo(const ol::mapi::Folder& poFld, std::string& psOrgFldName,
                     std::string& psCompName);
  virtual void RefreshFldSyncInfo();

  // --- Item-type monitoring and folder lists. Nothing on failure.
  std::optional<FolderList> GetAllMonFolders(bool pbIncludeTopLvFlds, int32_t peFldType,
                                             bool pbOnlyFldsSynced);
  void GetAllEmailSubFlds(const ol::mapi::Folder& poFld, FolderList& pcolFolders);
  void GetAllSubFlds(const ol::mapi::Folder& poFld, FolderList& pcolFolders);
  std::optional<FolderList> GetAllMonFldsOrdered(bool pbInclTopLvFlds, bool pbOnlyFldsSynced);
  bool IsFldItemTypeMonitored(const ol::mapi::Folder& poFld);
  bool IsFldItemTypeMon2(int32_t peItemType);
  bool IsFldItemTypeMonByEntryId(const std::string& psEntryID, const std::string& psStoreID);
  bool IsItemMonitored(const ol::mapi::Message& poItem);
  bool IsItemSupportedInFld(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld);
  int32_t GetFldDefaultItemType(const ol::mapi::Message& poItem);
  void EnableItemtypeMonitoring(int32_t peItemType);
  void FillListboxWithAllFolders(forms::ListBox& plstList, const FolderList& pcolFolders);

  // --- The sync indicator in folder names.
  // Puts " (SY)" or " (SY-RO)" on the folder when the setting is on; the
  // name written, "" when nothing was. pbIsRO False takes the wrapper's flag,
  // which the caller receives.
  std::string AddFldSyncIndicator(const ol::mapi::Folder& poFld, bool& pbIsRO);
  // Takes a trailing indicator off, whatever the setting.
  void RemoveFldSyncIndicator(const ol::mapi::Folder& poFld);
  void AddFldSyncIndToAllFlds();
  void RemoveFldSyncIndToAllFlds();

  // --- Item-ID lists.
  void AddIDtoItemIDs(const ol::mapi::Folder& poFld, const std::string& psID);
  void RemoveIDfromItemIDs(const ol::mapi::Folder& poFld, const std::string& psID);
  ol::mapi::Folder FindFldItemIsIn(const std::string& psID, int32_t peFldType);

  // --- Item change detection and item messages.
  virtual void SetFldToBeMonitored(const ol::mapi::Folder& poFld, bool pbItmChanged,
                                   bool pbDoNotStartProcessing);
  // The timer "ProcessAllModifiedFlds": inspects the queued folders.
  virtual void ProcessAllModifiedFlds();
  virtual void ProcessModifiedFld(const ol::mapi::Folder& poFld);
  virtual void SetAllFldsToBeChecked();
  virtual bool UseRDOitems(const ol::mapi::Folder& poFld);
  // The counter's next value, six digits ("000000").
  virtual std::string GetNextID(const std::string& psItemID);
  virtual void SetNextID(const std::string& psItemID, const std::string& psID);
  // The item's "kxSCid"; "" when it has none or cannot be read. Never raises.
  virtual std::string GetItemID(const ol::mapi::Message& poItem);
  virtual Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                               int32_t eMapiType);
  virtual void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                            const Variant& pvValue, int32_t eMapiType);
  virtual void SetItemID(const ol::mapi::Message& poItem, const std::string& psID);
  // kxToviLMT := now; with SetIDsInNamedProps also kxSCid and kxFldID.
  virtual void SetToviLMT(const ol::mapi::Message& poItem);
  virtual void SetIDsInNamedProps(const ol::mapi::Message& poItem, const std::string& psID,
                                  const std::string& psFldID);
  virtual int32_t GetNamedPropTag(const ol::mapi::Folder& poFld, const std::string& sPropertyName,
                                  int32_t eMapiType);
  virtual std::string GetToviLMT(const ol::mapi::Message& poItem);
  virtual ol::mapi::Message FindItemInFolder(const std::string& psID, const ol::mapi::Folder& poFld,
                                             bool& pbDupsFound);
  virtual void DeleteItem(const ol::mapi::Message& poItem, bool pbDelPermanent);
  virtual void DraftsItmRemoved(clsFolder& poFldWrap);
  // pcolComps null: every computer the folder is synced with.
  virtual void CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder& poFld,
                                const PartnerList* pcolComps, bool pbDuringSyncMerge);
  virtual void pmsgMoveItem(const std::string& psMsgData, clsComputer& poComp, bool& pbDelFiles);
  virtual void pmsgDeleteItem(const std::string& psMsgData, clsComputer& poComp, bool& pbDelFiles);
  virtual void pmsgDeleteBulk(const std::string& psMsgData, clsComputer& poComp);
  // True when the message is kept for a repeated reading.
  virtual bool HandleItemNotFound(const std::string& psMsgData, clsComputer& poComp,
                                  bool& pbDelFiles);
  virtual void ProcessRemMailReceived();
  // psFldAndItem: a folder ID, "*" and an item ID.
  virtual void SetMsgFlagComplete(const std::string& psFldAndItem);
  virtual void DelDuplicateItems();

  // --- Folder synchronisation workflow.
  virtual void pmsgSyncBegin(clsComputer& poComp);
  virtual void pmsgSyncEnd();
  virtual void pmsgSyncFldBegin(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSyncFldEnd(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSyncFldNoMore(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSyncFldWithComps(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSynMergeEnd(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgASKCMP(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgMoveFolder(const std::string& psAction, const std::string& psMsgData,
                              clsComputer& poComp);
  virtual void pmsgCreateNewFolder(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgDeleteFolder(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgRenameFolder(const std::string& psData, clsComputer& poComp);
  virtual void pmsgUnsetRO(const std::string& psMsg, clsComputer& poComp);
  virtual void ProcessFldAdd(const ol::mapi::Folder& poFldAdded, const ol::mapi::Folder& poInFld);
  virtual void ProcessSyncMergeImport(const ol::mapi::Message& poItem);
  virtual void CreateCompareData(const std::string& psData);
  virtual void CreateScheduledCompareData();
  virtual void MarkFldDelByTovi(const ol::mapi::Folder& poFld);
  virtual ol::mapi::Folder CreateNewFld(const ol::mapi::Folder& poFld, const std::string& psName,
                                        int32_t peItemType);
  // The add-in's folder commands.
  virtual void SyncAllFolders(const ol::mapi::Folder& poFld, bool pbAddComp);
  virtual void ReSyncFld(const ol::mapi::Folder& poFld);
  virtual void StopFldSync(const ol::mapi::Folder& poFld, bool pbStopWithAll);
  virtual void UnsetRO(const ol::mapi::Folder& poFld, const std::string& psComp);

  // --- Duplicate removal, ID removal and compare-data membership.
  // Moves the items that share another item's logical ID into the folder's
  // duplicates sub-folder (notes are deleted) and tells the partners to
  // delete them; the number dealt with, 0 after a failure. Monitoring is
  // started again on every way out. poProgBar may be null.
  virtual int32_t RemDuplicatesInFld(const ol::mapi::Folder& poFld, forms::ProgressBar* poProgBar);
  // Strips item IDs, kxFldID and the older user properties from every item
  // of the folder (and its sub-folders with pbRecursive) and drops the
  // folder's hidden sync values.
  virtual void RemoveIDsFromFld(const ol::mapi::Folder& poFld, bool pbRecursive);
  // Whether the item takes part in compare data.
  virtual bool InclItemInCompare(const ol::mapi::Message& poItem);

  // --- What duplicate removal and the Deleted Items watcher need of the
  // item families and the folder registry. Each raises 999 "<name> is not
  // available in this build" until its family gives it a body.
  // The item's four identifying values.
  virtual std::vector<std::string> GetItemLogicalIDs(const ol::mapi::Message& poItem);
  // Every item of the folder with the item's logical ID (not "duplicateID"
  // ones), by the finder of the item's kind; nothing for a kind without one.
  virtual std::optional<std::vector<ol::mapi::Message>> FindItemsOnLogicalID(
      const ol::mapi::Folder& poFld, const ol::mapi::Message& poItem,
      const std::vector<std::string>& pasLogIDs);
  virtual bool IsBirthdayOrAnniv(const ol::mapi::Message& poItem);
  virtual bool IsPastAppointment(const ol::mapi::Message& poItem);
  // The contact wrapper's delete message: poFld nothing and pbIsSynced
  // False sends to the partners the contact is shared with.
  virtual bool IsContactShared(const ol::mapi::Message& poItem);
  virtual void CreateContDelMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld,
                                bool pbIsSynced);
  // The appointment wrapper's delete message, likewise for appointments
  // and tasks.
  virtual bool IsAppShared(const ol::mapi::Message& poItem);
  virtual void CreateAppDelMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld,
                               bool pbIsSynced);
  // Stops syncing the folder and its sub-folders with every partner and
  // drops their wrappers.
  virtual void StopFldAndSubfldsSyncing(const ol::mapi::Folder& poFld);
  // Removes every user property named "kxSCid" or "kxOrgMsgcls".
  void RemoveOldUserProps(const ol::mapi::Message& poItem);

  // The entry ID of the folder last selected in the host; empty while none
  // is known.
  const std::string& FldChangedLastEntryID() const { return fld_changed_last_entry_id_; }
  void FldChangedLastEntryID(const std::string& value) { fld_changed_last_entry_id_ = value; }
  // The folders and times of the last two folder-change events; nothing in
  // the system assigns them.
  ol::mapi::Folder FldChangedLast, FldChangedPrev;
  Date FldChangedLastTime, FldChangedPrevTime;

 protected:
  SrvGlobals& globals() const { return g_; }
  // Raises 999 "<name> is not available in this build".
  [[noreturn]] static void NotBuilt(const std::string& name);

 private:
  friend class FolderMonitorTesting;

  // Binds a new wrapper to the folder and adds it at the end of the
  // registry; a failing binding adds nothing and is raised again.
  std::shared_ptr<clsFolder> WrapFolder(const ol::mapi::Folder& poFld, bool pbRefreshHidMsg);
  void DeleteFldWrapper(const ol::mapi::Folder& poFld);
  void RemoveUnSyncedFldHidMsgs(const ol::mapi::Folder& poFld);
  void SetDefaultFlds();
  void GetMoreFolders(const ol::mapi::Folders& pcolWalk, FolderList& pcolResult,
                      bool pbInclStoreRoot, int32_t peItemType, bool pbOnlySynced);
  bool AddStoreToCollection(const ol::mapi::Store& poStore);
  void ConvertStoreStrings();
  ol::mapi::Store GetStore(const std::string& psStoreName);
  void Log(const std::string& line) const;

  // --- Logon, stores, paths and folder lists: their helpers.
  // Hands the failure in hand to the central error handler.
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  // A text of the current language.
  std::string Text(int16_t piNr) const;
  // String values under the settings key; an empty value deletes it.
  std::string RegString(const std::string& psName, bool pbLongString) const;
  void RegWrite(const std::string& psName, const std::string& psValue) const;
  // Puts the store ID on the excluded list, and in the registry when asked.
  void AppendExcludedStore(const std::string& psStoreID, bool pbWrite);
  // The store's top folder, known by the entry ID of its IPM root.
  bool IsStoreRootFld(const ol::mapi::Folder& poFld, const ol::mapi::Store& poStore) const;
  const ol::mapi::Session& Session() const;

  SrvGlobals& g_;
  // Not there until the first wrapper is made.
  std::optional<std::vector<std::shared_ptr<clsFolder>>> mcolFldWrappers;
  std::optional<std::vector<ol::mapi::Store>> mcolStores;
  FolderList mcolItemDelFlds;
  std::string msFldsToCheck;
  ol::mapi::Folder mrdoFldNotSyncedShown;
  std::string fld_changed_last_entry_id_;
};

}  // namespace tov
