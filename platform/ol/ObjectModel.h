// The object-model view of the store: Application, NameSpace, MAPIFolder,
// Folders, Items and items, as the add-in and the engine reach them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ol/Events.h"
#include "platform/ol/Object.h"
#include "platform/os/Machine.h"

namespace tov::ol {

class Item;
class Items;
class MAPIFolder;
class Folders;

using ItemsEvents = ItemsEventsOf<Item>;
using FoldersEvents = FoldersEventsOf<MAPIFolder>;

class Item : public ItemBase {
 public:
  Item() = default;
  static Item FromLive(std::shared_ptr<LiveObject> live) { return Item(std::move(live)); }
  // The same live object in this view; raises 13 for a folder.
  static Item From(const Object& other);

  int32_t Class() const { return Get("Class").ToInt32(); }
  MAPIFolder Parent() const;
  // Returns the moved item (a new record across stores).
  Item Move(const Object& folder) const;
  Item Copy() const;

 private:
  explicit Item(std::shared_ptr<LiveObject> live) : ItemBase(std::move(live), View::Outlook) {}
};

class Items {
 public:
  using Sink = ItemsEvents;
  explicit Items(detail::ItemsState state) : state_(std::move(state)) {}

  int32_t Count() const;
  ol::Item Item(int32_t position) const;
  // 0 mail, 1 appointment, 2 contact, 3 task, 4 journal, 5 note, 6 post,
  // 7 list; Empty for the folder's own type. Unsaved until Save.
  ol::Item Add(const Variant& type = {}) const;
  // A snapshot, in folder order, of the items the filter holds for.
  Items Restrict(std::string_view filter) const;

  HandleIterator<ol::Item> begin() const;
  HandleIterator<ol::Item> end() const;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

 private:
  detail::ItemsState state_;
};

class MAPIFolder : public FolderBase {
 public:
  MAPIFolder() = default;
  static MAPIFolder FromLive(std::shared_ptr<LiveObject> live) {
    return MAPIFolder(std::move(live));
  }
  static MAPIFolder From(const Object& other);

  // Nothing above the IPM root.
  MAPIFolder Parent() const;
  // As the MAPI view's folder moves and copies.
  void MoveTo(const Object& parent) const;
  MAPIFolder CopyTo(const Object& parent) const;
  ol::Items Items() const;
  ol::Folders Folders() const;

 private:
  explicit MAPIFolder(std::shared_ptr<LiveObject> live)
      : FolderBase(std::move(live), View::Outlook) {}
};

// The sub-folders of a folder, or the IPM roots of the profile's stores.
class Folders {
 public:
  using Sink = FoldersEvents;
  Folders(std::shared_ptr<ProfileStore> ps, int64_t parent) : ps_(std::move(ps)), parent_(parent) {}

  int32_t Count() const;
  MAPIFolder Item(int32_t position) const;
  HandleIterator<MAPIFolder> begin() const;
  HandleIterator<MAPIFolder> end() const;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

 private:
  std::vector<int64_t> Ids() const;

  std::shared_ptr<ProfileStore> ps_;
  int64_t parent_;  // 0: the IPM roots
};

class NameSpace {
 public:
  explicit NameSpace(std::shared_ptr<ProfileStore> ps) : ps_(std::move(ps)) {}

  ol::Folders Folders() const { return ol::Folders(ps_, 0); }
  // Without a store ID the entry ID names the store.
  ol::Item GetItemFromID(std::string_view entry_id, std::string_view store_id = {}) const;
  MAPIFolder GetFolderFromID(std::string_view entry_id, std::string_view store_id = {}) const;
  MAPIFolder GetDefaultFolder(int32_t number) const;
  int32_t ExchangeConnectionMode() const { return ps_->exchange_mode(); }

 private:
  std::shared_ptr<ProfileStore> ps_;
};

class Application {
 public:
  // Opens the machine's default profile (made, with a default store, when
  // the machine has none): 0x80040111 when another process holds it.
  static Application Open(os::Machine& machine);
  // Whether an application is open on the machine.
  static bool Running(os::Machine& machine);

  std::string Version() const { return state_->ps->version(); }
  // "MAPI" only; anything else raises 5.
  NameSpace GetNamespace(std::string_view type) const;

 private:
  struct State {
    os::Machine* machine = nullptr;
    std::shared_ptr<ProfileStore> ps;
    ~State();
  };
  explicit Application(std::shared_ptr<State> state) : state_(std::move(state)) {}
  std::shared_ptr<State> state_;
};

}  // namespace tov::ol
