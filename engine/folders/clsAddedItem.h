// One entry of the added-item queue: an item that turned up in a monitored
// folder, the folder it is in now, the folder it came from for a move, the
// action it was queued with and what its duplicate checks decided.
// The checks are virtual so tests of their callers can script the answers.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;
class clsComputer;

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
  // For a partner's move message: the partner that sent it.
  const std::shared_ptr<clsComputer>& Computer() const { return computer_; }
  void Computer(const std::shared_ptr<clsComputer>& value) { computer_ = value; }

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
  bool DuplicatesFound() const { return duplicates_found_; }

  // True when another item of FldIn carries the item's ID. Without
  // pbAlwaysAsk a same-ID item with the same subject is marked unasked;
  // otherwise the user chooses between a new ID and the delete.
  virtual bool IsAlreadyInFldOnID(bool pbAlwaysAsk);
  // True when another item of FldIn has the item's logical ID (for
  // "PMSGMOV": any item, since the moved one is not there yet).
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
  std::shared_ptr<clsComputer> computer_;
  bool duplicates_found_ = false;
  // The text of the last question composed.
  std::string msg_text_;

 private:
  void AskUserIfCreateDuplicate();
  void MarkItemAsDuplicate(bool pbFoundOnLogicalID);
  bool AskUserIfCreateNewID(const std::string& psSubjectFound);
  // The other item of FldIn that carries the ID, copies of an unfinished
  // import passed over (pbUnfinishedSkipped then True); nothing when there
  // is none.
  ol::mapi::Message OtherItemWithID(bool& pbUnfinishedSkipped);
  bool IsUnfinishedImport(const ol::mapi::Message& poItem);
  std::string Subject() const;
  std::string Text(int16_t nr, const std::string& s1 = "", const std::string& s2 = "",
                   const std::string& s3 = "") const;
  void Log(const std::string& line) const;
  void HandleError(const std::string& proc) const;
};

}  // namespace tov
