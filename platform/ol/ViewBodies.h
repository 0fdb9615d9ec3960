// The bodies both views share: an item's parent, move and copy; a folder's
// move, copy and collections; the items and the sub-folders collections.
// Each view names its own handle types and adds what differs.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Error.h"
#include "platform/ol/Events.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/Object.h"

namespace tov::ol::detail {

// An item of a view: Self is its handle, FolderT the view's folder.
template <class Self, class FolderT>
class ItemOf : public ItemBase {
 public:
  FolderT Parent() const {
    LiveObject& live = Checked("Parent");
    return FolderT::FromLive(live.store().Live(live.folder("Parent")));
  }
  // Returns the moved item (a new record across stores). The record moves
  // first: it checks the handle before live_ is used.
  Self Move(const Object& folder) const {
    const int64_t id = MoveRecord(folder, "Move");
    return Self::FromLive(live_->store().Live(id));
  }
  Self Copy() const {
    const int64_t id = CopyRecord("Copy");
    return Self::FromLive(live_->store().Live(id));
  }

 protected:
  ItemOf() = default;
  ItemOf(std::shared_ptr<LiveObject> live, View view) : ItemBase(std::move(live), view) {}
};

// A folder of a view, with its items collection ItemsT and sub-folders
// FoldersT.
template <class Self, class ItemsT, class FoldersT>
class FolderOf : public FolderBase {
 public:
  // With the sub-tree and hidden items under another folder: entry IDs kept
  // within the store; across stores new records replace the old, and this
  // handle's record is gone (0x8004010A). CopyTo returns the copy.
  void MoveTo(const Object& parent) const {
    const Record& r = Folder("MoveTo");
    if (!parent.IsFolder()) Raise(err::kTypeMismatch, "ol.MoveTo");
    live_->store().MoveFolder(r.id, parent.live()->id(), "MoveTo");
  }
  Self CopyTo(const Object& parent) const {
    const Record& r = Folder("CopyTo");
    if (!parent.IsFolder()) Raise(err::kTypeMismatch, "ol.CopyTo");
    ProfileStore& ps = live_->store();
    return Self::FromLive(ps.Live(ps.CopyFolder(r.id, parent.live()->id(), "CopyTo")));
  }
  ItemsT Items() const {
    const Record& r = Folder("Items");
    return ItemsT(ItemsState{live_->store_ptr(), r.id, RecordKind::Item, nullptr});
  }
  FoldersT Folders() const {
    const Record& r = Folder("Folders");
    return FoldersT(live_->store_ptr(), r.id);
  }

 protected:
  FolderOf() = default;
  FolderOf(std::shared_ptr<LiveObject> live, View view) : FolderBase(std::move(live), view) {}
};

// A folder's items (or hidden items, which raise no events) in a view: Self
// is the collection, H its item handle.
template <class Self, class H>
class ItemsOf {
 public:
  using Sink = ItemsEventsOf<H>;
  explicit ItemsOf(ItemsState state) : state_(std::move(state)) {}

  int32_t Count() const { return static_cast<int32_t>(state_.Ids("Items.Count").size()); }
  H Item(int32_t position) const {
    return H::FromLive(state_.ps->Live(state_.At(position, "Items.Item")));
  }
  // A message class ("IPM.Note.Tovimer") or an item type number (0 mail,
  // 1 appointment, 2 contact, 3 task, 4 journal, 5 note, 6 post, 7 list);
  // Empty for the folder's own type. Unsaved until Save.
  H Add(const Variant& class_or_type = {}) const {
    std::string message_class;
    if (class_or_type.IsString())
      message_class = class_or_type.ToString();
    else if (class_or_type.IsEmpty())
      message_class = MessageClassOfType(state_.ps->Get(state_.folder, "Items.Add").item_type);
    else
      message_class = MessageClassOfType(class_or_type.ToInt32());
    return H::FromLive(state_.Add(message_class, "Items.Add"));
  }
  // A snapshot, in folder order, of the items the filter holds for.
  Self Restrict(std::string_view filter) const {
    return Self(state_.Restrict(filter, "Items.Restrict"));
  }

  HandleIterator<H> begin() const {
    return {state_.ps, std::make_shared<const std::vector<int64_t>>(state_.Ids("Items")), 0};
  }
  HandleIterator<H> end() const { return {state_.ps, nullptr, state_.Ids("Items").size()}; }

  std::shared_ptr<Subscription> Subscribe(Sink& sink) const {
    // Hidden items raise nothing: the subscription is never registered.
    if (state_.kind == RecordKind::Hidden) return std::make_shared<Subscription>();
    auto ps = state_.ps;
    return ps->Subscribe(Channel::Items, state_.folder, [&sink, ps](const StoreEvent& e) {
      switch (e.kind) {
        case EventKind::ItemAdd:
          sink.ItemAdd(H::FromLive(ps->Live(e.subject)));
          break;
        case EventKind::ItemChange:
          sink.ItemChange(H::FromLive(ps->Live(e.subject)));
          break;
        case EventKind::ItemRemove:
          sink.ItemRemove(e.instance_key);
          break;
        default:
          break;
      }
    });
  }

 protected:
  ItemsState state_;
};

// The sub-folders of a folder in a view, or (parent 0) the IPM roots of the
// profile's open stores.
template <class H>
class FoldersOf {
 public:
  using Sink = FoldersEventsOf<H>;
  FoldersOf(std::shared_ptr<ProfileStore> ps, int64_t parent)
      : ps_(std::move(ps)), parent_(parent) {}

  int32_t Count() const { return static_cast<int32_t>(Ids().size()); }
  H Item(int32_t position) const {
    const auto ids = Ids();
    if (position < 1 || static_cast<size_t>(position) > ids.size())
      Raise(err::kSubscript, "ol.Folders.Item");
    const int64_t id = ids[static_cast<size_t>(position - 1)];
    const Record& r = ps_->Get(id, "Folders.Item");
    if (parent_ == 0 && ps_->store(r.store).no_access) RaiseMapi(hr::kAccessDenied, "Folders.Item");
    return H::FromLive(ps_->Live(id));
  }
  HandleIterator<H> begin() const {
    return {ps_, std::make_shared<const std::vector<int64_t>>(Ids()), 0};
  }
  HandleIterator<H> end() const { return {ps_, nullptr, Ids().size()}; }

  std::shared_ptr<Subscription> Subscribe(Sink& sink) const {
    auto ps = ps_;
    return ps->Subscribe(Channel::Folders, parent_, [&sink, ps](const StoreEvent& e) {
      switch (e.kind) {
        case EventKind::FolderAdd:
          sink.FolderAdd(H::FromLive(ps->Live(e.subject)));
          break;
        case EventKind::FolderChange:
          sink.FolderChange(H::FromLive(ps->Live(e.subject)));
          break;
        case EventKind::FolderRemove:
          sink.FolderRemove(e.instance_key);
          break;
        default:
          break;
      }
    });
  }

 protected:
  std::vector<int64_t> Ids() const {
    if (parent_ != 0) {
      const Record& r = ps_->Get(parent_, "Folders");
      ps_->CheckStore(r.store, false, "Folders");
      return r.folders;
    }
    std::vector<int64_t> roots;
    for (const int i : ps_->OpenStores()) roots.push_back(ps_->store(i).ipm_root);
    return roots;
  }

  std::shared_ptr<ProfileStore> ps_;
  int64_t parent_;  // 0: the IPM roots
};

}  // namespace tov::ol::detail
