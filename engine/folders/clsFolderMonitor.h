// The folder monitor: the one instance in gofldmon logs on to the MAPI
// session, keeps one wrapper per monitored folder of the included stores,
// answers which folder a path, an entry ID or a folder ID names and with
// whom a folder is synced, hands out folder IDs, shows the sync indicator in
// folder names and runs the folder-level work of the manager's timers and
// the add-in's commands. The engine holds it as a counted reference;
// whoever calls it holds one of its own for the call.
//
// The operations that the item change detection and the folder
// synchronisation workflow give the monitor are virtual, so tests can give
// the ones they lean on a body of their own.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Variant.h"
#include "platform/ol/Mapi.h"

namespace tov {

class clsAddedItem;
class clsComputer;
class clsFolder;
class frmSyncWiz;
class SrvGlobals;
namespace forms {
class Label;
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
  // The wrapper of a folder whose sync is being set up: GetFldWrapper's,
  // and for a folder of a kind no monitoring switch covers (6 or more) one
  // made for it, which holds its folder ID.
  std::shared_ptr<clsFolder> GetFldWrapperForSyncing(const ol::mapi::Folder& poFld);
  bool HasFldWrapper(const ol::mapi::Folder& poFld);
  virtual std::shared_ptr<clsFolder> CreateFldWrap(const ol::mapi::Folder& poFld, bool pbRecur,
                                                   bool pbRefreshHidMsg);
  void CreateDelItmsFldWrapper(const ol::mapi::Folder& poDelFld);
  void RecreateFldWrappers();
  virtual void LogSyncedFlds();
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
  virtual std::vector<ol::mapi::Store> GetIncludedStores();
  bool IsStoreIncluded(const ol::mapi::Store& poTlFld);
  virtual bool IsFldExcluded(const ol::mapi::Folder& poFld);
  bool IsFldExcluded(const ol::mapi::Store& poStore);
  std::string GetStoreName(const ol::mapi::Folder& poFld);
  virtual void CreateWrappersForStore(const ol::mapi::Store& poStore, bool pbResetHidMsgs);
  virtual void StoreAdded(const std::string& psName);
  void ProcessTLFchanges();
  virtual void CheckTFLchanges();

  // --- Folder path-and-type strings and lookups.
  // "Personal Folders0#$Inbox0#*PC10007": the store, each level with its
  // item type, then the folder ID ("--" when none) unless asked not to.
  virtual std::string CreateFolderPathAndType(const ol::mapi::Folder& poFld,
                                              bool pbDoNotAppendFldID);
  virtual ol::mapi::Folder GetFldFromFldPath(const std::string& psFldPath,
                                             bool pbCreateFldIfNotFound, bool pbSearchOnFldname,
                                             bool pbDiffTLFs);
  ol::mapi::Folder GetParentFldfromPath(const std::string& psFldPath);
  virtual std::string GetFldnameFromFldpath(const std::string& psFldPath);
  std::string CreateFldDisplayPath(const std::string& psFolderPath);
  // The folder's path for people to read, without sync indicators.
  std::string GetFldDisplayPath(const ol::mapi::Folder& poFld);
  // Virtual, so that item tests can give their folders IDs.
  virtual ol::mapi::Folder GetFldByID(const std::string& psFldID);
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
  virtual bool IsSynced(const ol::mapi::Folder& poFld);
  virtual bool IsSyncable(const ol::mapi::Folder& poFld);
  virtual bool IsSyncedWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  bool IsSyncedROWithComp(const ol::mapi::Folder& poFld, const clsComputer& poComp);
  virtual bool IsFldReadOnly(const ol::mapi::Folder& poFld);
  virtual bool IsWrappable(const ol::mapi::Folder& poFld);
  PartnerList GetSyncedCompsForFld(const ol::mapi::Folder& poFld);
  PartnerList GetCompsSyncedWithFlds(const ol::mapi::Folder& poFld);
  std::string GetFldSyncComps(const ol::mapi::Folder& poFld);
  std::string GetSyncCompsForFld(const ol::mapi::Folder& poFld);
  virtual void GetFldSyncCompsForAddin(const std::string& psFldEntryID,
                                       const std::string& psStoreID);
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
  virtual std::optional<FolderList> GetAllMonFolders(bool pbIncludeTopLvFlds, int32_t peFldType,
                                                     bool pbOnlyFldsSynced);
  void GetAllEmailSubFlds(const ol::mapi::Folder& poFld, FolderList& pcolFolders);
  void GetAllSubFlds(const ol::mapi::Folder& poFld, FolderList& pcolFolders);
  std::optional<FolderList> GetAllMonFldsOrdered(bool pbInclTopLvFlds, bool pbOnlyFldsSynced);
  virtual bool IsFldItemTypeMonitored(const ol::mapi::Folder& poFld);
  bool IsFldItemTypeMon2(int32_t peItemType);
  bool IsFldItemTypeMonByEntryId(const std::string& psEntryID, const std::string& psStoreID);
  virtual bool IsItemMonitored(const ol::mapi::Message& poItem);
  virtual bool IsItemSupportedInFld(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld);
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
  virtual void AddIDtoItemIDs(const ol::mapi::Folder& poFld, const std::string& psID);
  virtual void RemoveIDfromItemIDs(const ol::mapi::Folder& poFld, const std::string& psID);
  void OweDelete(const ol::mapi::Folder& poFld, const std::string& psID);
  ol::mapi::Folder FindFldItemIsIn(const std::string& psID, int32_t peFldType);

  // --- Item change detection and item messages.
  virtual void SetFldToBeMonitored(const ol::mapi::Folder& poFld, bool pbItmChanged,
                                   bool pbDoNotStartProcessing);
  // The timer "ProcessAllModifiedFlds": inspects the queued folders.
  virtual void ProcessAllModifiedFlds();
  virtual void ProcessModifiedFld(const ol::mapi::Folder& poFld);
  virtual void SetAllFldsToBeChecked();
  // At start: the folders that waited for their inspection when the
  // program last stopped, a crash among it, are queued again.
  void QueueFldsLeftWaiting();
  virtual bool UseRDOitems(const ol::mapi::Folder& poFld);
  // The counter's next value, six digits ("000000").
  virtual std::string GetNextID(const std::string& psItemID);
  virtual void SetNextID(const std::string& psItemID, const std::string& psID);
  // A number kept in a counter item of the store alone, where a registry
  // restored from an older backup cannot lower it: -1 when there is none or
  // it is no number. Failures raise.
  int32_t StoredCounter(const std::string& psName);
  void StoreCounter(const std::string& psName, int32_t plValue);
  // "SYNCMP" to every computer the folder is synced with, once in a run
  // unless pbAlways.
  virtual void SendSyncCompsMsgs(const ol::mapi::Folder& poFld, bool pbAlways);
  // The item's "kxSCid"; "" when it has none or cannot be read. Never raises.
  virtual std::string GetItemID(const ol::mapi::Message& poItem);
  virtual Variant GetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                               int32_t eMapiType);
  virtual void SetNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                            const Variant& pvValue, int32_t eMapiType);
  // The same without saving the item: the value goes with its next save.
  virtual void SetNamedPropUnsaved(const ol::mapi::Message& poItem, const std::string& psProp,
                                   const Variant& pvValue, int32_t eMapiType);
  virtual void SetItemID(const ol::mapi::Message& poItem, const std::string& psID);
  // kxToviLMT := now plus 2 seconds, the window of the program's own write,
  // with kxToviDigest, the digest of what that write leaves; with
  // SetIDsInNamedProps also kxSCid and kxFldID.
  virtual void SetToviLMT(const ol::mapi::Message& poItem);
  // A digest of the item's synchronised properties and parts, as the
  // program's write leaves them (unsaved changes included); "" when they
  // cannot be read. A modification inside the mark's window that changed
  // it is the person's.
  std::string SyncedPropsDigest(const ol::mapi::Message& poItem);
  // Each synchronised field by name with its value, but for a text that
  // has its own question. Raises what reading them raises.
  std::vector<std::pair<std::string, Variant>> SyncedFieldValues(const ol::mapi::Message& poItem);
  // Before a partner's change is applied to the item: a change the person
  // made since its last mark is sent first, and the fields as they stand
  // are kept, so that the import's mark keeps each field's later change.
  void BeginImport(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld);
  // The fields' change times a received message carried ("" for none).
  void ReceivedFieldTimes(const std::string& psTimes) { received_times_ = psTimes; }
  // The fields' change times the message being written carries.
  const std::string& OutgoingFieldTimes() const { return outgoing_times_; }
  virtual void SetIDsInNamedProps(const ol::mapi::Message& poItem, const std::string& psID,
                                  const std::string& psFldID);
  virtual int32_t GetNamedPropTag(const ol::mapi::Folder& poFld, const std::string& sPropertyName,
                                  int32_t eMapiType);
  virtual std::string GetToviLMT(const ol::mapi::Message& poItem);
  virtual ol::mapi::Message FindItemInFolder(const std::string& psID, const ol::mapi::Folder& poFld,
                                             bool& pbDupsFound);
  virtual void DeleteItem(const ol::mapi::Message& poItem, bool pbDelPermanent);
  // The language word for the item's kind, for log lines and questions.
  virtual std::string GetItemDesc(const ol::mapi::Message& poItem);
  // The logical-ID search of the item's kind in the folder: True for a
  // match, pbDuplicatesFound for a second one; psLogicalID becomes the four
  // identifying values joined by "#$". A failure is raised as 920.
  virtual bool FindItemInFldOnLogicalID(const ol::Object& poItem, const ol::mapi::Folder& pordoFld,
                                        std::string& psLogicalID, bool& pbDuplicatesFound);
  // Has the item kind's processor send the item's update data to the
  // folder's partners, then marks it with kxToviLMT.
  virtual void CreateItemChangedMsg(const ol::mapi::Message& poItem, const ol::mapi::Folder& poFld);
  virtual void DraftsItmRemoved(clsFolder& poFldWrap);
  // pcolComps null: every computer the folder is synced with.
  virtual void CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder& poFld,
                                const PartnerList* pcolComps, bool pbDuringSyncMerge);
  // Move messages for the item to pcolComps (null: every partner of the
  // source folder); the item then carries the target's folder ID.
  virtual void CreateItemMovMsg(const ol::Object& poItem, const ol::mapi::Folder& poFldFrom,
                                const ol::mapi::Folder& poFldTo, bool pbCreateDuplicate,
                                const std::string& psLogicalID, const PartnerList* pcolComps);
  // A partner's move, made only when the source folder is synced with it.
  virtual void pmsgMoveItem(const std::string& psMsgData, clsComputer& poComp, bool& pbDelFiles);
  virtual void pmsgDeleteItem(const std::string& psMsgData, clsComputer& poComp, bool& pbDelFiles);
  virtual void pmsgDeleteBulk(const std::string& psMsgData, clsComputer& poComp);
  // Whether a message whose item is missing is deleted (pbDelFiles True) or
  // left for another reading. psMsgTime may be empty; poTargetFld may be
  // nothing (only a move has one).
  virtual void HandleItemNotFound(const ol::mapi::Folder& poFld, const std::string& psMsgTime,
                                  const std::string& psID, bool& pbDelFiles,
                                  const std::string& psAction, const ol::mapi::Folder& poTargetFld);
  virtual void ProcessRemMailReceived();
  // psFldAndItem: a folder ID, "*" and an item ID.
  virtual void SetMsgFlagComplete(const std::string& psFldAndItem);
  virtual void DelDuplicateItems();

  // --- Item bookkeeping: item IDs from the counters, the modification mark,
  // how widely a folder is shared, the changed-item query and the hand-over
  // of new and changed items to their processors.
  // A new item ID: this computer's prefix, "_" and the counter's next value,
  // kept above the folder's own numbers except in sync runs and merges. A
  // failing counter raises 13. poFld may be nothing.
  virtual std::string GetNextItemID(const ol::mapi::Folder& poFld, const std::string& psIDtype,
                                    int32_t peEventSource);
  virtual void SetToviLMTandFldID(const ol::mapi::Message& poItem, const std::string& psFldID);
  // A partner was skipped: the item is kept for the next inspection, which
  // sends it again to every partner. Its mark stays as the partners last
  // had it; the digest lets its own save start no inspection. Unsaved.
  void KeepForNextInspection(const ol::mapi::Message& poItem, const std::string& psFldID);
  // True with two or more partners; pbMultipleFtp becomes True (never False)
  // with two or more partners that are not on the LAN server.
  bool IsSyncedWithMultipleComps(const ol::mapi::Folder& poFld, bool& pbMultipleFtp);
  // Monitored folders of the folder's item type that carry its folder ID.
  int16_t CountFldsWithSameID(const ol::mapi::Folder& poFld);
  // The items changed since pFromDate (local time) or lacking the folder's
  // bookkeeping; nothing when none matched or the query failed. MAPI-library
  // items for mail, journal and note folders, object-model items otherwise.
  virtual std::optional<std::vector<ol::Object>> GetChangedItems(const ol::mapi::Folder& poFld,
                                                                 Date pFromDate);
  // pcolComps null: every partner the folder is synced with.
  virtual void CreateItemNewMsg(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                bool pbCreateDuplicate, const PartnerList* pcolComps,
                                bool pbRetainID);
  virtual void CreateItemChangedMsg(const ol::Object& poItem, const ol::mapi::Folder& poFld);

  // --- Item delete messages.
  // Queues a folder whose items marked "duplicateID" the timer
  // "delDuplicates" deletes.
  void AddItemDelFld(const ol::mapi::Folder& poFld) { mcolItemDelFlds.push_back(poFld); }
  const FolderList& ItemDelFlds() const { return mcolItemDelFlds; }

  // --- Folder inspection, the inspection queue and the added-item queue.
  // Queues an entry at the front of gcolAddedItems; psAction "" leaves the
  // entry without an action, which stops a run at it. Failures reach the
  // caller.
  void AddItemToCollection(const ol::Object& poItem, const ol::mapi::Folder& poFldAddedTo,
                           const ol::mapi::Folder& poFldItemRemFrom, const std::string& psAction);
  // Works gcolAddedItems through, oldest entry first, into new, move and
  // delete messages.
  virtual void ProcessAllItemsAdded();
  // True for an appointment that ended and has no later occurrence; True
  // too when the item cannot be read.
  virtual bool IsPastAppointment(const ol::Object& poApp);
  // peFldEvent 5: the latest folder-change event, 6: the one before it.
  bool HasFldEventOccured(int32_t peFldEvent, int16_t piWithinSecs);
  // A new, empty entry of the added-item queue.
  virtual std::shared_ptr<clsAddedItem> NewAddedItem();

  // --- Folder synchronisation workflow.
  virtual void pmsgSyncBegin(clsComputer& poComp);
  virtual void pmsgSyncEnd();
  virtual void pmsgSyncFldBegin(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSyncFldEnd(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSyncFldNoMore(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgSyncFldWithComps(const std::string& psMsgData, clsComputer& poComp);
  // Stops the folder's sync with poComp, or with every partner when null.
  void SyncFldStopOnThisComp(const ol::mapi::Folder& poFld, clsComputer* poComp);
  virtual void pmsgSynMergeEnd(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgASKCMP(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgMoveFolder(const std::string& psAction, const std::string& psMsgData,
                              clsComputer& poComp);
  virtual void pmsgCreateNewFolder(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgDeleteFolder(const std::string& psMsgData, clsComputer& poComp);
  virtual void pmsgRenameFolder(const std::string& psData, clsComputer& poComp);
  virtual void pmsgUnsetRO(const std::string& psMsg, clsComputer& poComp);
  virtual void ProcessFldAdd(const ol::mapi::Folder& poFldAdded, const ol::mapi::Folder& poInFld);
  // A sync-merge item the importer found already here as poDupItem: on the
  // computer that started the folder's sync the present item is deleted
  // here and on the partners (True); elsewhere nothing is done (False).
  virtual bool ProcessSyncMergeImport(const ol::mapi::Message& poDupItem,
                                      const ol::mapi::Folder& poFld);
  // --- Compare requests.
  // Asks every partner the folder is synced with for compare data of the
  // folder's compare period ("ASKCMP") and records the request in the
  // folder's "CompareParams"; with "rd" the folder's duplicates go first,
  // shown on pProgBar when given. Failures go to the error handler.
  void AskCompsForCompareData(const ol::mapi::Folder& poFld, forms::ProgressBar* pProgBar);
  // The queue of the requests a reading pass received, handed to a new
  // compare-data creator. False when a creator still runs: the queue is
  // the caller's to keep for a later pass. A failure is reported, and the
  // queue counts as handed over.
  virtual bool CreateCompareData(const std::string& psData);
  // Asks for compare data of every folder in the scheduled compare.
  virtual void CreateScheduledCompareData();
  virtual void MarkFldDelByTovi(const ol::mapi::Folder& poFld);
  virtual ol::mapi::Folder CreateNewFld(const ol::mapi::Folder& poFld, const std::string& psName,
                                        int32_t peItemType);
  // --- The folder for received item data.
  // The folder an item message names by its folder ID. An ordinary message
  // needs the folder synced with the sender (900 not found, 910 not synced,
  // each told once in a while); sync data land in a folder found by ID
  // that is synced with the sender or whose data the sender opened (910
  // otherwise, logged); the data the sender opened land by names or in a
  // folder made, marked synced with the sender.
  ol::mapi::Folder GetSyncFolder(const std::string& psFldPath, bool pbSyncImport,
                                 clsComputer& poComp);
  // Whether the partner's SYNFLB opened the data of this folder ID and its
  // SYNFLE has not closed them.
  static bool IsSyncDataOpen(const std::string& psFldID, const clsComputer& poComp);
  // Whether the partner's sync item of this folder ID may land in the folder.
  bool MaySyncDataLand(const ol::mapi::Folder& poFld, const std::string& psFldID,
                       const clsComputer& poComp);
  // Marks the folder synced with the partner, the sync started here.
  void SyncFldInitOnThis(const ol::mapi::Folder& poFld, clsComputer& poComp,
                         bool pbReadOnlyOnOther);
  // Marks the folder synced with the partner as the partner has it, under
  // the partner's folder ID.
  virtual void SyncFldInitSameAsOther(const ol::mapi::Folder& poFld, clsComputer& poComp,
                                      const std::string& psFldID, bool pbReadOnly);
  // --- End of the folder for received item data.

  // Runs, once per installation, what an older version's data still needs:
  // the levels in the registry tell which steps are done. The item
  // conversion goes on on its timer after the return.
  virtual void ConvertIfNeeded();

  // The add-in's folder commands. SyncAllFolders returns the wizard it
  // opened, null when it refused; a wizard that cannot be made raises 429
  // after their checks.
  virtual std::shared_ptr<frmSyncWiz> SyncAllFolders(const ol::mapi::Folder& poFld, bool pbAddComp);
  virtual void ReSyncFld(const ol::mapi::Folder& poFld);
  // The person's stop: this computer stops syncing the folder with every
  // partner, and the partners are told ("SYNFNO", with "all" when they are
  // to stop among themselves too). pbStopWithAll asks no question;
  // pbPswAsked: the caller asked the option password already.
  virtual void StopFldSync(const ol::mapi::Folder& poFld, bool pbStopWithAll,
                           bool pbPswAsked = false);
  // The maintenance dialog's removal of every ID from the folders (not their
  // sub-folders), the partners told first; monitoring stays stopped.
  // plblStatus, the dialog's status line, may be null.
  void RemoveAllItemAndFldIDs(forms::Label* plblStatus, const FolderList& pcolFlds);
  // pbPswAsked: the option password was asked already (the add-in's folder
  // page asks before it sends the command), so it is not asked twice.
  virtual void UnsetRO(const ol::mapi::Folder& poFld, const std::string& psComp,
                       bool pbPswAsked = false);

  // Every wrapped folder the hourly check queues for inspection: ";" and
  // the entry IDs, each followed by ";"; empty before the first wrapper.
  virtual std::string FldsToCheck() const { return msFldsToCheck; }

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
  // item families and the folder registry.
  // The item's four identifying values.
  virtual std::vector<std::string> GetItemLogicalIDs(const ol::mapi::Message& poItem);
  // Every item of the folder with the item's logical ID (not "duplicateID"
  // ones), by the finder of the item's kind; nothing for a kind without one.
  virtual std::optional<std::vector<ol::mapi::Message>> FindItemsOnLogicalID(
      const ol::mapi::Folder& poFld, const ol::mapi::Message& poItem,
      const std::vector<std::string>& pasLogIDs);
  virtual bool IsBirthdayOrAnniv(const ol::mapi::Message& poItem);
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
  // Stops syncing the folder and its sub-folders, deepest first, with
  // poComp or, when null, with every partner; pbDeleteWrappers drops every
  // wrapper of the tree, synced or not. No message is sent.
  virtual void StopFldAndSubfldsSyncing(const ol::mapi::Folder& poFld, bool pbDeleteWrappers,
                                        clsComputer* poComp);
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

 private:
  friend class FolderMonitorTesting;

  // Binds a new wrapper to the folder and adds it at the end of the
  // registry; a failing binding adds nothing and is raised again.
  std::shared_ptr<clsFolder> WrapFolder(const ol::mapi::Folder& poFld, bool pbRefreshHidMsg);
  void DeleteFldWrapper(const ol::mapi::Folder& poFld);
  // The own folder numbers the wrappers hold.
  std::vector<int32_t> OwnFolderNumbers() const;
  // The highest own number in use that the counter hands out: a folder
  // number for "LastFolderID", else an item number in the wrapped folders
  // whose items draw from it.
  int32_t HighestNumberInUse(const std::string& psItemID);
  // Removes the folder ID of a copied folder (and of its sub-folders with
  // pbRecursive).
  void DelCopiedFldID(const ol::mapi::Folder& poFld, bool pbRecursive);
  void WriteNamedProp(const ol::mapi::Message& poItem, const std::string& psProp,
                      const Variant& pvValue, int32_t eMapiType, bool pbSave);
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

  // The synced-computers message: marking a folder synced with the
  // computers a partner's list names.
  void MarkOtherCompsSynced(const ol::mapi::Folder& poFld, const std::string& psFldID,
                            const std::string& psComps, clsComputer& poComp);
  // The sync merge at a folder's SYNFLE: the items that matched nothing of
  // the sender's data go to every partner of the folder.
  void MergeItemsNotYetSynced(const ol::mapi::Folder& poFld, clsComputer& poComp);
  void StartFldSyncing(clsFolder& poWrapper, clsComputer& poComp, const std::string& psFldID,
                       bool pbReadOnlyOnThis, bool pbROonOther);
  // The lists of computers not configured here, already told in this run.
  std::string ms_not_configured_shown_;
  // One changed item of an inspection; True when it was acted on.
  struct InspectionState;
  bool InspectChangedItem(const ol::Object& poItem, InspectionState& in);
  // The inspection queue's bookkeeping: the folder last taken from the
  // queue with the moment it was taken.
  std::string msLastInspEntryID;
  Date mdLastInspTime;
  // Entry IDs of the folders whose changes go in batches: queued again for
  // their next batch, which the 3-second guard must not drop.
  std::set<std::string> mcolBatchFlds;
  // Entry IDs of the folders the guard holds back until it has passed.
  std::set<std::string> mcolHeldFlds;
  // The folder being inspected, and the waiting folders as last kept in
  // the registry.
  std::string msInspectingEntryID;
  std::set<std::string> mcolKeptWaiting;
  // Keeps the queued folders, with the one being inspected, in the
  // registry: a folder waits there from its queueing to the end of its
  // inspection, so a crash in between does not lose the wait.
  void KeepFldsWaiting();
  // Whether the person changed the item inside the window of the program's
  // last write (kxToviDigest differs from what the item holds now).
  bool IsChangedInToviLMTWindow(const ol::mapi::Message& poItem);
  // Fields changed since their last stamp take the item's modification
  // time, unsaved; the stamps go with the message being written.
  void StampFields(const ol::mapi::Message& poItem);
  // The import's mark: a field the person changed later than the partner
  // keeps the person's value; the stamps become the later of the two.
  void MergeImportedFields(const ol::mapi::Message& poItem);
  // A new item from a partner takes the partner's change times.
  void AdoptReceivedFieldTimes(const ol::mapi::Message& poItem);
  // An item marked without change times gets them, none changed yet.
  void StartFieldTimes(const ol::mapi::Message& poItem);
  struct ImportSnapshot {
    std::string id;
    std::string stamps;
    std::vector<std::pair<std::string, Variant>> values;
  };
  std::optional<ImportSnapshot> import_;
  std::string received_times_, outgoing_times_;
  // The digests last computed, by record, with what they were computed
  // from: an item that still reads so has that digest (the inspection of
  // an item just imported asks for the one its mark was written with).
  struct KeptDigest {
    ol::ItemTake take;
    std::string digest;
  };
  std::unordered_map<int64_t, KeptDigest> kept_digests_;
  std::deque<int64_t> kept_digest_order_;
  size_t kept_digest_bytes_ = 0;
  std::string ComputeSyncedPropsDigest(const ol::mapi::Message& poItem);
  void KeepDigest(const ol::mapi::Message& poItem, int64_t record, const std::string& digest);
};

}  // namespace tov
