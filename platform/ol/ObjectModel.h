// The object-model view of the store: Application, NameSpace, MAPIFolder,
// Folders, Items and items, as the add-in and the engine reach them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ol/Events.h"
#include "platform/ol/Object.h"
#include "platform/ol/ViewBodies.h"
#include "platform/os/Machine.h"

namespace tov::ol {

namespace mapi {
class Message;
}

class Item;
class Items;
class MAPIFolder;
class Folders;

using ItemsEvents = ItemsEventsOf<Item>;
using FoldersEvents = FoldersEventsOf<MAPIFolder>;

// The item's own events. Write comes inside Save, before anything is
// written; Cancel true makes Save raise 5 and write nothing.
class ItemEvents {
 public:
  virtual ~ItemEvents() = default;
  virtual void Write(bool& /*cancel*/) {}
};

class Item : public detail::ItemOf<Item, MAPIFolder> {
 public:
  using Sink = ItemEvents;
  Item() = default;
  static Item FromLive(std::shared_ptr<LiveObject> live) { return Item(std::move(live)); }
  // The same live object in this view; raises 13 for a folder.
  static Item From(const Object& other);

  int32_t Class() const { return Get("Class").ToInt32(); }
  // The Parent of an occurrence item (RecurrenceState 3) is no folder but
  // its series; nothing for any other item.
  Item Series() const;
  // The same item in the MAPI helper's view, for the utility object.
  mapi::Message MAPIOBJECT() const;
  // Write of this item (every handle of it), for contacts; 91 on nothing.
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

 private:
  explicit Item(std::shared_ptr<LiveObject> live) : ItemOf(std::move(live), View::Outlook) {}
};

class Items : public detail::ItemsOf<Items, ol::Item> {
 public:
  using ItemsOf::ItemsOf;
};

class MAPIFolder : public detail::FolderOf<MAPIFolder, ol::Items, ol::Folders> {
 public:
  MAPIFolder() = default;
  static MAPIFolder FromLive(std::shared_ptr<LiveObject> live) {
    return MAPIFolder(std::move(live));
  }
  static MAPIFolder From(const Object& other);

  // Nothing above the IPM root.
  MAPIFolder Parent() const;

 private:
  explicit MAPIFolder(std::shared_ptr<LiveObject> live)
      : FolderOf(std::move(live), View::Outlook) {}
};

// The sub-folders of a folder, or the IPM roots of the profile's stores.
class Folders : public detail::FoldersOf<MAPIFolder> {
 public:
  using FoldersOf::FoldersOf;
};

// The master category list of the profile.
class Category {
 public:
  Category(std::shared_ptr<ProfileStore> ps, int32_t index) : ps_(std::move(ps)), index_(index) {}
  std::string Name() const;
  void Name(const std::string& name) const;
  int32_t Color() const;
  void Color(int32_t color) const;

 private:
  std::shared_ptr<ProfileStore> ps_;
  int32_t index_;
};

class Categories {
 public:
  explicit Categories(std::shared_ptr<ProfileStore> ps) : ps_(std::move(ps)) {}
  int32_t Count() const;
  // A position from 1 (9 out of range) or a name (case ignored; 9 when absent).
  Category Item(const Variant& index_or_name) const;
  // A present name raises 5.
  Category Add(const std::string& name, int32_t color = 0) const;
  void Remove(const Variant& index_or_name) const;

 private:
  int32_t IndexOf(const Variant& index_or_name, const std::string& member) const;
  std::shared_ptr<ProfileStore> ps_;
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
  ol::Categories Categories() const { return ol::Categories(ps_); }

 private:
  std::shared_ptr<ProfileStore> ps_;
};

struct ExplorerWindow;

class ExplorerEvents {
 public:
  virtual ~ExplorerEvents() = default;
  virtual void Activate() {}
  virtual void Deactivate() {}
  virtual void FolderSwitch() {}
  virtual void Close() {}
};

// The window that shows a folder; state that the person drives. A closed
// explorer's handle still answers Caption and CurrentFolder.
class Explorer {
 public:
  using Sink = ExplorerEvents;
  Explorer() = default;
  Explorer(os::Machine* machine, std::shared_ptr<ExplorerWindow> window)
      : machine_(machine), window_(std::move(window)) {}
  bool IsNothing() const { return machine_ == nullptr; }
  // May be nothing.
  MAPIFolder CurrentFolder() const;
  // The folder's name and " - Outlook".
  std::string Caption() const;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;
  bool operator==(const Explorer& other) const { return window_ == other.window_; }
  const std::shared_ptr<ExplorerWindow>& window() const { return window_; }

 private:
  os::Machine* machine_ = nullptr;
  std::shared_ptr<ExplorerWindow> window_;
};

class ExplorersEvents {
 public:
  virtual ~ExplorersEvents() = default;
  virtual void NewExplorer(const Explorer& /*explorer*/) {}
};

// The open explorers, in the order they were opened.
class Explorers {
 public:
  using Sink = ExplorersEvents;
  explicit Explorers(os::Machine& machine) : machine_(&machine) {}
  int32_t Count() const;
  // From 1; 9 out of range.
  Explorer Item(int32_t index) const;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

 private:
  os::Machine* machine_;
};

class Inspectors {
 public:
  explicit Inspectors(os::Machine& machine) : machine_(&machine) {}
  // The open inspectors; a test can make the read fail (0x80004005).
  int32_t Count() const;

 private:
  os::Machine* machine_;
};

class ApplicationEvents {
 public:
  virtual ~ApplicationEvents() = default;
  virtual void NewMail() {}
};

// The window that shows one item.
class Inspector {
 public:
  Inspector() = default;
  explicit Inspector(os::Machine* machine) : machine_(machine) {}
  bool IsNothing() const { return machine_ == nullptr; }
  Item CurrentItem() const;

 private:
  os::Machine* machine_ = nullptr;
};

class RemindersEvents {
 public:
  virtual ~RemindersEvents() = default;
  // Cancel true keeps the reminder window shut.
  virtual void BeforeReminderShow(bool& /*cancel*/) {}
};

// The due reminders of the open profile. While some are due and no
// reminder window shows, BeforeReminderShow is posted after each commit and
// each minute; uncancelled, the window shows until the person dismisses it.
class Reminders {
 public:
  using Sink = RemindersEvents;
  Reminders(os::Machine& machine, std::shared_ptr<ProfileStore> ps)
      : machine_(&machine), ps_(std::move(ps)) {}
  // The items whose reminder is due now.
  int32_t Count() const;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

 private:
  os::Machine* machine_;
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
  // The user-interface language of the host (LanguageSettings); 0 when none.
  int32_t UiLanguageID() const;
  // "MAPI" only; anything else raises 5.
  NameSpace GetNamespace(std::string_view type) const;
  // The open explorer activated last; nothing when no window is open.
  Explorer ActiveExplorer() const;
  ol::Explorers Explorers() const { return ol::Explorers(*state_->machine); }
  Inspector ActiveInspector() const;
  ol::Inspectors Inspectors() const { return ol::Inspectors(*state_->machine); }
  // NewMail.
  using Sink = ApplicationEvents;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;
  ol::Reminders Reminders() const { return ol::Reminders(*state_->machine, state_->ps); }
  // 1 appointment, 2 contact, 3 task, 5 note (5 for others): unsaved, filed
  // at its first save in the default store's folder of its kind.
  Item CreateItem(int32_t type) const;
  // An unsaved item from an item file, filed like CreateItem.
  Item CreateItemFromTemplate(std::string_view path) const;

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
