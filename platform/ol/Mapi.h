// The MAPI helper's view of the store ("kxMoreUtils.*"): the session, stores,
// folders, items and hidden items, contents tables, the utility object, safe
// items and the folder adapter. It reads and writes the same records as the
// object model, and raises the same events.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/ol/Events.h"
#include "platform/ol/Object.h"
#include "platform/ol/ObjectModel.h"
#include "platform/os/Machine.h"

namespace tov::ol::mapi {

using ol::Restriction;

class Message;
class Folder;
class Store;
class Table;

using ItemsEvents = ItemsEventsOf<Message>;
using FoldersEvents = FoldersEventsOf<Folder>;
using StoresEvents = StoresEventsOf<Store>;

class Message : public detail::ItemOf<Message, Folder> {
 public:
  Message() = default;
  static Message FromLive(std::shared_ptr<LiveObject> live) { return Message(std::move(live)); }
  static Message From(const Object& other);

  // Everything but identity and times from the item file; left dirty for
  // the caller's save. 0x8004011B for a damaged file or another version.
  void Import(std::string_view path, int32_t format = kSaveAsMsg) const;
  // Every property and part of this item onto another (identity and times
  // stay the target's); the target is left dirty for the caller's save.
  void CopyTo(const Message& target) const;
  // The same but a list's members: the target keeps its own, so that they
  // can be added one by one.
  void CopyPropsTo(const Message& target) const;
  // A named property by its schema name: the MAPI "id" namespace, "{GUID}/"
  // and the long ID and type as 8 hex digits ("{00062003-...}/81040040").
  // System times read and write in local time.
  Variant Fields(std::string_view schema_name) const;
  void Fields(std::string_view schema_name, const Variant& value) const;
  // A distribution list's members, in list order.
  ol::ListMembers Members() const;

 private:
  explicit Message(std::shared_ptr<LiveObject> live) : ItemOf(std::move(live), View::Mapi) {}
};

// A folder's items, or its hidden items (which raise no events).
class Items : public detail::ItemsOf<Items, Message> {
 public:
  using ItemsOf::Item;
  using ItemsOf::ItemsOf;
  // The oldest item with that subject, case ignored; nothing when none.
  Message Item(std::string_view subject) const;
  Table MAPITable() const;
  // A mark of the items holding the property, their values and order: an
  // equal mark tells none came, went or changed it (see
  // ProfileStore::IndexMark); nothing where the store cannot tell.
  std::optional<uint64_t> ValuesMark(uint32_t tag) const;
  // An item's entry among the holders of a property: `row` names the item
  // through its edits and moves, `place` orders the folder (an item keeps it
  // while it stays), `value` is none once it holds the property there no
  // more.
  struct ValueEntry {
    int64_t row = 0;
    int64_t place = 0;
    std::optional<Variant> value;
  };
  struct ValueEntries {
    uint64_t mark = 0;
    std::vector<ValueEntry> entries;
  };
  // The entries that came, went, moved or changed since the mark the store
  // gave, or every holder, in the folder's order, when none is given; with
  // the mark they are up to. Nothing where the store cannot tell (see
  // ProfileStore::IndexChangesSince).
  std::optional<ValueEntries> ValuesSince(uint32_t tag, std::optional<uint64_t> mark) const;
};

// A folder's values of one property in the folder's order, as last read,
// brought up to date from the store's changes since instead of read again.
class HeldValues {
 public:
  // Every holder read; false where the store cannot give them so.
  bool Read(const Items& items, uint32_t tag);
  // The changes since the last read applied; false where the store cannot
  // tell (nothing read, or a mark it no longer answers for): a Read is due.
  bool BringUp(const Items& items, uint32_t tag);
  void Forget();
  // The store's mark of the values held; none before a read.
  const std::optional<uint64_t>& mark() const { return mark_; }
  // The separator, then each value as text followed by it.
  std::string List(char separator) const;
  // Whether every value held at the last Settle is held still, as the
  // changes brought up since tell; false after a Read until it is settled.
  bool NoneLost() const { return settled_ && lost_.empty(); }
  // The values held at the last Settle that no item holds now, each once, in
  // the order of the list as it stood then; nothing before a Settle.
  std::optional<std::vector<std::string>> LostSinceSettled() const;
  bool Holds(const std::string& value) const { return holders_.count(value) != 0; }
  size_t size() const { return by_place_.size(); }
  void Settle();

 private:
  void Add(int64_t row, int64_t place, std::string value);
  void Drop(int64_t row);

  std::optional<uint64_t> mark_;
  // By place, in the folder's order.
  std::vector<std::pair<int64_t, std::string>> by_place_;
  // Each row's place, and the settling it was added under: one added before
  // the last Settle was in the list then.
  struct Placed {
    int64_t place = 0;
    uint64_t settling = 0;
  };
  std::unordered_map<int64_t, Placed> place_of_;
  // How many hold each value; those no item holds since the last Settle.
  std::unordered_map<std::string, int> holders_;
  std::unordered_set<std::string> lost_;
  // The values of rows dropped since the last Settle that were in the list
  // then, with the first place they had there.
  std::unordered_map<std::string, int64_t> dropped_;
  uint64_t settling_ = 0;
  bool settled_ = false;
};

class Folders : public detail::FoldersOf<Folder> {
 public:
  using FoldersOf::FoldersOf;
  // Committed at once; type 9 to 13 gives a calendar, contacts, journal,
  // notes or tasks folder; none the parent's own kind. A sibling's name
  // raises 0x80040604.
  mapi::Folder Add(const std::string& name, const Variant& type = {}) const;
};

class Folder : public detail::FolderOf<Folder, mapi::Items, mapi::Folders> {
 public:
  Folder() = default;
  static Folder FromLive(std::shared_ptr<LiveObject> live) { return Folder(std::move(live)); }
  static Folder From(const Object& other);

  // A rename commits at once.
  void Name(const std::string& name) const;
  using FolderBase::Name;
  // Whether a contacts folder is offered as an address book; False until
  // set. A write commits at once.
  bool ShowAsOutlookAB() const;
  void ShowAsOutlookAB(bool show) const;
  // The store root above the IPM root, then nothing.
  Folder Parent() const;
  mapi::Store Store() const;
  int32_t FolderKind() const;
  int32_t UnReadItemCount() const;
  mapi::Items HiddenItems() const;
  // Into Deleted Items with the sub-tree, or for good from there.
  void Delete() const;
  // Properties by tag; Save writes what was set.
  Variant Fields(uint32_t tag) const;
  void Fields(uint32_t tag, const Variant& value) const;
  void Save() const;
  // The named property's ID shifted left 16, created when new.
  int32_t GetIDsFromNames(std::string_view guid, std::string_view name) const;

 private:
  explicit Folder(std::shared_ptr<LiveObject> live) : FolderOf(std::move(live), View::Mapi) {}
};

class Store {
 public:
  Store() = default;
  Store(std::shared_ptr<ProfileStore> ps, int index) : ps_(std::move(ps)), index_(index) {}

  bool IsNothing() const { return ps_ == nullptr; }
  std::string Name() const;
  std::string StoreID() const;
  int32_t StoreKind() const;
  // 0x80070005 in a store without access.
  Folder IPMRootFolder() const;
  Folder GetDefaultFolder(int32_t number) const;
  std::string PstPath() const;
  std::string OstPath() const;
  bool IsCached() const;
  int index() const { return index_; }

 private:
  const StoreInfo& Info(const std::string& member) const;
  std::shared_ptr<ProfileStore> ps_;
  int index_ = -1;
};

// Walks the stores open when the enumeration began.
class StoreIterator {
 public:
  StoreIterator(std::shared_ptr<ProfileStore> ps, std::shared_ptr<const std::vector<int>> ids,
                size_t at)
      : ps_(std::move(ps)), ids_(std::move(ids)), at_(at) {}
  Store operator*() const { return Store(ps_, (*ids_)[at_]); }
  StoreIterator& operator++() {
    ++at_;
    return *this;
  }
  bool operator==(const StoreIterator& o) const { return at_ == o.at_; }

 private:
  std::shared_ptr<ProfileStore> ps_;
  std::shared_ptr<const std::vector<int>> ids_;
  size_t at_;
};

// The profile's open stores, as they are at each call.
class Stores {
 public:
  using Sink = StoresEvents;
  explicit Stores(std::shared_ptr<ProfileStore> ps) : ps_(std::move(ps)) {}

  int32_t Count() const { return static_cast<int32_t>(ps_->OpenStores().size()); }
  Store Item(int32_t position) const;
  StoreIterator begin() const;
  StoreIterator end() const;
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

 private:
  std::shared_ptr<ProfileStore> ps_;
};

class ProfileList {
 public:
  explicit ProfileList(std::vector<std::string> names) : names_(std::move(names)) {}
  int32_t Count() const { return static_cast<int32_t>(names_.size()); }
  std::string Item(int32_t position) const;

 private:
  std::vector<std::string> names_;
};

// "kxRDOSession": new for each logon.
class Session {
 public:
  static Session Create(os::Machine& machine);

  // The default profile when omitted. An unknown or busy profile leaves the
  // session logged off and raises nothing; the other arguments are ignored.
  void Logon(const Variant& profile = {}, const Variant& = {}, const Variant& = {},
             const Variant& = {}, const Variant& = {}, const Variant& = {}) const;
  bool LoggedOn() const { return state_->ps != nullptr; }
  // Why the last Logon failed (hr::kProfileInUse: another program holds the
  // profile); 0 after a logon that worked.
  int32_t LogonError() const { return state_->logon_error; }
  ProfileList Profiles() const;
  mapi::Stores Stores() const;
  Store GetStoreFromID(std::string_view store_id) const;
  Folder GetDefaultFolder(int32_t number) const;
  // An empty store ID lets the entry ID name the store.
  Folder GetFolderFromID(std::string_view entry_id, std::string_view store_id = {}) const;
  Message GetMessageFromID(std::string_view entry_id, std::string_view store_id = {}) const;

 private:
  struct State {
    os::Machine* machine;
    std::shared_ptr<ProfileStore> ps;
    int32_t logon_error = 0;
  };
  explicit Session(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ProfileStore& Profile(const std::string& member) const;
  std::shared_ptr<State> state_;
};

// A folder's contents table: rows in folder order, read when restricted or
// rewound. Copies share one table.
class Table {
 public:
  class TableFilter {
   public:
    void Clear() { restriction_.reset(); }
    void Set(Restriction r) { restriction_ = std::move(r); }
    const std::optional<Restriction>& restriction() const { return restriction_; }

   private:
    std::optional<Restriction> restriction_;
  };
  using Row = std::vector<Variant>;

  explicit Table(detail::ItemsState state);

  TableFilter& Filter() const { return table_->filter; }
  void Columns(std::vector<uint32_t> tags) const { table_->columns = std::move(tags); }
  // Limits the rows to those the filter holds for.
  void Restrict() const;
  void GoToFirst() const;
  // The row at the cursor, moving on; empty past the end. Missing columns
  // are Empty; PR_ENTRYID is the bytes.
  Row GetRow() const;
  int32_t GetRowCount() const;
  std::vector<Row> GetRows(int32_t count) const;
  // Moves to the next row the filter holds for, without restricting.
  bool FindFirst(bool forward = true) const;
  bool FindNext(bool forward = true) const;

 private:
  struct State {
    detail::ItemsState items;
    TableFilter filter;
    bool restricted = false;
    std::vector<uint32_t> columns;
    std::vector<int64_t> rows;
    size_t cursor = 0;
    std::optional<size_t> found;
  };
  void Read() const;
  // The items the filter can hold for, from the folder's index, in the
  // folder's order, or nullopt for every row. `exact`: the index told every
  // term, so each of them holds.
  struct Candidates {
    std::vector<int64_t> ids;
    bool exact = false;
  };
  std::optional<Candidates> FromIndex() const;
  // The items that may hold a restriction, as far as the indexes can tell
  // (more, never fewer); nullopt where they cannot.
  std::optional<std::vector<int64_t>> Narrowed(const Restriction& r) const;
  bool Holds(int64_t id) const;
  // Where an item stands among the rows read.
  std::optional<size_t> RowOf(int64_t id) const;
  bool Find(size_t from, bool forward) const;
  std::shared_ptr<State> table_;
};

// "kx2MAPIUtils": by-tag access, named-property IDs and time conversions.
class Utils {
 public:
  explicit Utils(os::Machine& machine) : machine_(&machine) {}

  // The ID shifted left 16 (type 0), or 0 when absent and not created. The
  // object (item or folder, either view) names the store.
  int32_t GetIDsFromNames(const Object& object, std::string_view guid, std::string_view name,
                          bool create) const;
  int32_t GetIDsFromNames(const Object& object, std::string_view guid, int32_t long_id,
                          bool create) const;
  // Empty when absent. System times in UTC; binary as bytes.
  Variant GetOneProp(const Object& object, uint32_t tag) const;
  // Assignment, then Save when asked.
  void HrSetOneProp(const Object& object, uint32_t tag, const Variant& value, bool save) const;
  std::string HexFromBinary(const Variant& bytes) const;
  Date LocalToGMT(Date local) const;
  Date GMTToLocal(Date utc) const;
  // The profile the machine's open application runs with; empty while none
  // is open.
  std::string ProfileName() const;
  // Releases what the utility holds: it keeps no references, so nothing.
  void Cleanup() const {}

 private:
  int32_t IdOf(const Object& object, const NamedKey& key, bool create) const;
  os::Machine* machine_;
};

// Safe items bind to the same live object as the item they are given.
class SafeItem {
 public:
  void Item(const Object& item);
  Message Item() const { return item_; }
  std::string Body() const { return item_.Body(); }
  void Body(const std::string& v) const { item_.Body(v); }
  Variant Get(std::string_view name) const { return item_.Get(name); }
  void Set(std::string_view name, const Variant& v) const { item_.Set(name, v); }
  void Save() const { item_.Save(); }

 protected:
  Message item_;
};

class SafeMailItem : public SafeItem {
 public:
  std::string SenderName() const { return item_.Get("SenderName").ToString(); }
  Date ReceivedTime() const { return item_.Get("ReceivedTime").ToDate(); }
};

class SafePostItem : public SafeMailItem {};

// Appointments and tasks.
class SafeAppointmentItem : public SafeItem {
 public:
  std::string RTFBody() const { return item_.RTFBody(); }
  void RTFBody(const std::string& v) const { item_.RTFBody(v); }
  std::string RequiredAttendees() const { return item_.Get("RequiredAttendees").ToString(); }
  ol::Attachments Attachments() const { return item_.Attachments(); }
  void SaveAs(std::string_view path, int32_t format = ItemBase::kSaveAsMsg) const {
    item_.SaveAs(path, format);
  }
  // The ID shifted left 16, created in the item's store when new.
  int32_t GetIDsFromNames(std::string_view guid, int32_t long_id) const;
  int32_t GetIDsFromNames(std::string_view guid, std::string_view name) const;
  // Makes the item single again, without exceptions.
  void ClearRecurrencePattern() const;
};

class SafeTaskItem : public SafeAppointmentItem {};

// Contacts: reads by name (Get) and writes by name (Set) besides these.
class SafeContactItem : public SafeItem {
 public:
  std::string FullName() const { return Text("FullName"); }
  std::string CompanyName() const { return Text("CompanyName"); }
  std::string Email1Address() const { return Text("Email1Address"); }
  std::string Email2Address() const { return Text("Email2Address"); }
  std::string Email3Address() const { return Text("Email3Address"); }
  std::string Email1AddressType() const { return Text("Email1AddressType"); }
  std::string Email2AddressType() const { return Text("Email2AddressType"); }
  std::string Email3AddressType() const { return Text("Email3AddressType"); }
  std::string Email1DisplayName() const { return Text("Email1DisplayName"); }
  std::string Email2DisplayName() const { return Text("Email2DisplayName"); }
  std::string Email3DisplayName() const { return Text("Email3DisplayName"); }
  std::string NetMeetingAlias() const { return Text("NetMeetingAlias"); }
  std::string ReferredBy() const { return Text("ReferredBy"); }
  std::string IMAddress() const { return Text("IMAddress"); }
  ol::Attachments Attachments() const { return item_.Attachments(); }
  int32_t LinksCount() const { return item_.Links().Count(); }
  void SaveAs(std::string_view path, int32_t format = ItemBase::kSaveAsMsg) const {
    item_.SaveAs(path, format);
  }

 private:
  std::string Text(std::string_view name) const { return item_.Get(name).ToString(); }
};

// "kxSafeDistList": a distribution list's members as name and address.
class SafeDistList : public SafeItem {
 public:
  struct SafeMember {
    std::string Name, Address;
  };
  int32_t MemberCount() const { return item_.Get("MemberCount").ToInt32(); }
  // Position from 1; 9 out of range. Reading a name is a read as the
  // member collection's (Faults on Op::Read).
  SafeMember GetMember(int32_t index) const;
  std::string RTFBody() const { return item_.RTFBody(); }
  std::string MessageClass() const { return item_.MessageClass(); }
  int32_t Sensitivity() const { return item_.Sensitivity(); }
  std::string DLName() const { return item_.Get("DLName").ToString(); }
};

// "kxMAPIFolder": an object-model folder's hidden items.
class FolderAdapter {
 public:
  void Folder(const Object& folder) { folder_ = mapi::Folder::From(folder); }
  Items HiddenItems() const { return folder_.HiddenItems(); }

 private:
  mapi::Folder folder_;
};

}  // namespace tov::ol::mapi
