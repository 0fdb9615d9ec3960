// The watcher of one store's Deleted Items folder. What the user deletes
// lands there: an arriving folder becomes "FLDDEL" for the partners, and
// arriving items are gathered by the timer "ItemDeleted" and each gets the
// delete message of its kind. Items the program deleted itself carry
// DelByTovi and send nothing; those marked "1" are purged for good. Every
// handled item gets kxFldID "del", so it is never handled twice.
//
// The folder monitor makes one watcher per included store and the engine
// keeps them in gcolDelItmsWrappers.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/ol/Events.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsFolderMonitor;

class clsFldDelItmsWrap : public ol::mapi::ItemsEvents, public ol::mapi::FoldersEvents {
 public:
  explicit clsFldDelItmsWrap(SrvGlobals& g);
  // Ends both event sinks and lets go of the folder.
  ~clsFldDelItmsWrap() override;
  clsFldDelItmsWrap(const clsFldDelItmsWrap&) = delete;
  clsFldDelItmsWrap& operator=(const clsFldDelItmsWrap&) = delete;

  // Binds the watcher to the folder and sinks its events.
  virtual void SetFolder(const ol::mapi::Folder& poFld);
  const ol::mapi::Folder& Folder() const { return Folder_; }

  // The event handlers.
  void moDeletedFolders_FolderAdd(const ol::mapi::Folder& Folder);
  void moDeletedFolders_FolderChange(const ol::mapi::Folder& Folder);
  void moDeletedItems_ItemAdd(const ol::mapi::Message& item);
  void moDeletedItems_ItemRemove(const std::string& InstanceKey);

  // The timer job "ItemDeleted" for this folder. A tick that arrives while
  // a run waits (for events after the purge, or for the add-in) is logged
  // and left; the run arms the timer again at its end.
  virtual void ProcessChanges();
  bool IsRunning() const { return mbRunning; }

  // ItemsEvents, FoldersEvents
  void ItemAdd(const ol::mapi::Message& item) override { moDeletedItems_ItemAdd(item); }
  void ItemRemove(const std::string& key) override { moDeletedItems_ItemRemove(key); }
  void FolderAdd(const ol::mapi::Folder& f) override { moDeletedFolders_FolderAdd(f); }
  void FolderChange(const ol::mapi::Folder& f) override { moDeletedFolders_FolderChange(f); }

 private:
  using ItemList = std::vector<ol::mapi::Message>;

  void ProcessItemDel(const ol::mapi::Message& poItem);
  // The message of the item's kind for an item deleted from poFld.
  void SendDelMsg(const ol::mapi::Message& poItem, const std::string& sID,
                  const ol::mapi::Folder& poFld, bool bSynced);
  // False when the user declined or the question timed out.
  bool MeetingDelConfirmed(const ol::mapi::Message& poItem, const std::string& sID);
  ol::mapi::Folder GetFldDeletedFrom(const ol::mapi::Message& poItem, const std::string& psID);
  // The items whose kxFldID is not "del"; nothing when none or on failure.
  std::optional<ItemList> GetChangedItems();
  std::optional<ItemList> GetItemsToDelPermanent();
  // The table search for items whose property equals (or with bNotEqual
  // differs from) the value.
  std::optional<ItemList> SearchTable(const std::string& sProp, const std::string& sValue,
                                      bool bNotEqual);
  std::optional<ItemList> GetChangedItmsAfterErr(bool pbForPermanentDel);
  void DelItemsPermanent();

  clsFolderMonitor& Monitor() const;
  void Log(const std::string& line) const;
  void Report(const std::string& psProc, int16_t piLineNr = 0) const;
  std::string Text(int16_t piNr, const std::string& s1 = "", const std::string& s2 = "") const;

  SrvGlobals& g_;
  ol::mapi::Folder Folder_;
  ol::WithEvents<ol::mapi::Items> moDeletedItems;
  ol::WithEvents<ol::mapi::Folders> moDeletedFolders;
  bool mbRunning = false;
  bool mbTickMissed = false;
};

}  // namespace tov
