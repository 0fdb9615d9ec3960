// One entry of the added-item queue: an item that turned up in a monitored
// folder, the folder it is in now, the folder it came from for a move, the
// action it was queued with and what its duplicate checks decided.
//
// The duplicate checks themselves are not in this build: they raise 999
// "<name> is not available in this build". They are virtual so tests can
// script their answers.
#pragma once

#include <cstdint>
#include <string>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

class clsAddedItem {
 public:
  explicit clsAddedItem(SrvGlobals& g) : g_(g) {}
  virtual ~clsAddedItem() = default;
  clsAddedItem(const clsAddedItem&) = delete;
  clsAddedItem& operator=(const clsAddedItem&) = delete;

  // Setting the item reads its ID at this moment.
  const ol::Object& item() const { return item_; }
  void item(const ol::Object& poItem);

  const std::string& Action() const { return action_; }
  void Action(const std::string& value) { action_ = value; }
  bool IsActionSet() const { return is_action_set_; }
  void IsActionSet(bool value) { is_action_set_ = value; }
  const ol::mapi::Folder& FldIn() const { return fld_in_; }
  void FldIn(const ol::mapi::Folder& value) { fld_in_ = value; }
  const ol::mapi::Folder& FldFrom() const { return fld_from_; }
  void FldFrom(const ol::mapi::Folder& value) { fld_from_ = value; }

  const std::string& ID() const { return id_; }
  // The ID the item had before a duplicate check gave it another.
  const std::string& OldID() const { return old_id_; }
  bool MultipleItems() const { return multiple_items_; }
  void MultipleItems(bool value) { multiple_items_ = value; }
  // 0 not set, 9 ask, 4 yes for all, 5 no for all.
  int32_t ChoiceWhenDupIDs() const { return choice_when_dup_ids_; }
  void ChoiceWhenDupIDs(int32_t value) { choice_when_dup_ids_ = value; }
  bool DeleteItem() const { return delete_item_; }
  bool SkipSearchOnLogicalID() const { return skip_search_on_logical_id_; }
  bool CreateDuplicate() const { return create_duplicate_; }
  const std::string& LogicalID() const { return logical_id_; }

  // True when another item of FldIn carries the item's ID.
  virtual bool IsAlreadyInFldOnID(bool pbAlwaysAsk);
  // True when another item of FldIn has the item's logical ID.
  virtual bool IsInFldOnLogicalID();

 protected:
  SrvGlobals& g_;
  ol::Object item_;
  std::string action_;
  bool is_action_set_ = false;
  ol::mapi::Folder fld_in_, fld_from_;
  std::string id_, old_id_;
  bool multiple_items_ = false;
  int32_t choice_when_dup_ids_ = 0;
  bool delete_item_ = false;
  bool skip_search_on_logical_id_ = false;
  bool create_duplicate_ = false;
  std::string logical_id_;
};

}  // namespace tov
