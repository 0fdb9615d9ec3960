// One profile's stores, folders and items: the records both views share,
// kept in memory and written through to one SQLite file (or an in-memory
// database with the same schema). Every change is one transaction; the
// events it raises are posted to the machine's loop after the commit.
#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "platform/core/Date.h"
#include "platform/ol/Props.h"
#include "platform/ol/Sqlite.h"
#include "platform/os/Machine.h"

namespace tov::ol {

enum class RecordKind : int { Folder = 1, Item = 2, Hidden = 3 };

// Folder kinds and the default item types of folders.
inline constexpr int kFolderRoot = 0;
inline constexpr int kFolderGeneric = 1;
inline constexpr int kFolderSearch = 2;

// Default folder numbers.
inline constexpr int kDeletedItems = 3;

struct Record {
  int64_t id = 0;
  int store = 0;  // index in the profile's stores
  RecordKind kind = RecordKind::Item;
  int64_t parent = 0;
  int64_t arrival = 0;
  int64_t change_no = 0;
  Date created;
  Date modified;
  int folder_kind = kFolderGeneric;
  int item_type = 0;
  PropertyBag props;
  // Children of a folder, in arrival order.
  std::vector<int64_t> folders, items, hidden;
  // Of a folder: how many of its items are unread, kept as they change.
  int unread = 0;
};

struct StoreInfo {
  int64_t db_id = 0;
  std::array<uint8_t, 16> uid{};
  std::string name;
  int kind = 0;
  std::string pst_path, ost_path;
  bool cached = false;
  int64_t root = 0, ipm_root = 0;
  std::map<int, int64_t> defaults;  // default folder number -> folder
  std::map<std::string, uint16_t> named;
  std::map<uint16_t, NamedKey> named_by_id;
  uint16_t next_named = 0x8000;
  // Closed by the user: out of the profile's stores, its records kept.
  bool closed = false;
  // Fixture switches; never stored.
  bool offline = false, no_access = false, read_only = false;
};

enum class EventKind {
  ItemAdd,
  ItemChange,
  ItemRemove,
  FolderAdd,
  FolderChange,
  FolderRemove,
  StoreAdd,
  StoreRemove
};
enum class Channel { Items, Folders, Stores };

struct StoreEvent {
  EventKind kind;
  int64_t source = 0;        // the folder whose Items or Folders raise it
  int64_t subject = 0;       // the item or folder; the store index for StoreAdd
  std::string instance_key;  // the store ID for StoreRemove
};

// One sink's hold on a source; the store keeps only weak references.
struct Subscription {
  std::function<void(const StoreEvent&)> deliver;
  // An item's Write event: synchronous, inside its Save.
  std::function<void(bool& cancel)> write;
};

// Operations a test can make fail.
// GroupCommit: the commit of a grouped turn's open transaction.
enum class Op { Open, Read, Write, Save, Delete, Move, Copy, Commit, Restrict, Names, GroupCommit };

// Injected failures: the next n calls of an operation, on one entry ID or
// any, raise a code.
class Faults {
 public:
  // `after`: that many matching calls pass first.
  void Fail(Op op, int32_t code, int times = 1, std::string entry_id = {}, int after = 0);
  void Clear() { armed_.clear(); }
  // A full disk: every commit of a change to the file fails until it is
  // switched off; reading goes on. Clear leaves it as it is.
  void DiskFull(bool on) { disk_full_ = on; }
  void Check(Op op, std::string_view entry_id, const std::string& member);

 private:
  struct Armed {
    Op op;
    int32_t code;
    int left;
    std::string entry_id;
    int pass = 0;
  };
  std::vector<Armed> armed_;
  bool disk_full_ = false;
};

class ProfileStore;

// A profile file that fails its checks at open: the text names the problem.
class DamagedProfile : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The one live object of a record (or of an item not saved yet), shared by
// every handle in both views: what one handle assigns the others read.
class LiveObject : public std::enable_shared_from_this<LiveObject> {
 public:
  LiveObject(std::shared_ptr<ProfileStore> store, RecordKind kind, int64_t folder, int store_index);
  ~LiveObject();
  LiveObject(const LiveObject&) = delete;
  LiveObject& operator=(const LiveObject&) = delete;

  ProfileStore& store() const { return *store_; }
  const std::shared_ptr<ProfileStore>& store_ptr() const { return store_; }
  RecordKind kind() const { return kind_; }
  int64_t id() const { return id_; }
  bool saved() const { return id_ != 0; }
  bool dirty() const { return dirty_; }

  // The record; raises 0x8004010A when it is gone, null before the first save.
  const Record* record(const std::string& member) const;
  int store_index(const std::string& member) const;
  int64_t folder(const std::string& member) const;

  // Reads the working bag (reloaded first when clean and changed outside).
  std::optional<PropValue> Read(uint32_t tag, const std::string& member);
  // The whole working bag, as Read sees it.
  const PropertyBag& Bag(const std::string& member);
  // Any assignment, even of the same value, makes the object dirty.
  void Write(uint16_t id, PropValue value, const std::string& member);
  void Remove(uint16_t id, const std::string& member);
  // Drops the unsaved changes; the next read shows the record.
  void Discard();
  // The sinks of the item's Write event, in subscription order.
  void AddWriteSink(const std::shared_ptr<Subscription>& sink) { write_sinks_.push_back(sink); }
  // The series an occurrence item was taken from; null for any other object.
  const std::shared_ptr<LiveObject>& series() const { return series_; }
  void set_series(std::shared_ptr<LiveObject> series) { series_ = std::move(series); }
  // The end date the person gave an unsaved series: its count is taken
  // through that day whatever is set after it (the stored end moves to the
  // last occurrence). Gone at the save.
  std::optional<Date>& requested_series_end() { return requested_series_end_; }

 private:
  friend class ProfileStore;
  // The working bag from the record when clean, but the property `except`.
  void Refresh(const std::string& member, uint16_t except = 0);

  std::shared_ptr<ProfileStore> store_;
  RecordKind kind_;
  int64_t id_ = 0;
  int64_t folder_ = 0;  // before the first save
  int store_index_ = 0;
  int64_t base_change_ = 0;
  PropertyBag bag_;
  std::set<uint16_t> touched_;
  bool dirty_ = false;
  std::shared_ptr<LiveObject> series_;
  std::optional<Date> requested_series_end_;
  std::vector<std::weak_ptr<Subscription>> write_sinks_;
};

class ProfileStore final : public std::enable_shared_from_this<ProfileStore>,
                           private os::CommitGroup::Member {
 public:
  // file empty: in memory. Raises 0x80040111 when the profile is held by
  // another process or written by a newer version, DamagedProfile when the
  // file fails its checks.
  static std::shared_ptr<ProfileStore> Open(os::Machine& machine, std::string profile,
                                            const std::filesystem::path& file);
  ~ProfileStore();
  // The owner process died (see Outlook::DropFiles): the file and its lock
  // are let go without another write. The store must not be used after.
  void DropFiles();
  ProfileStore(const ProfileStore&) = delete;
  ProfileStore& operator=(const ProfileStore&) = delete;

  os::Machine& machine() const { return machine_; }
  const std::string& profile() const { return profile_; }
  const std::string& version() const { return version_; }
  int32_t exchange_mode() const { return exchange_mode_; }
  // The reported host version and Exchange connection mode, kept in the file.
  void SetVersion(const std::string& version);
  void SetExchangeMode(int32_t mode);
  Faults& faults() { return faults_; }

  // The master category list, in order; SaveCategories writes it.
  struct CategoryRow {
    std::string name;
    int32_t color = 0;
  };
  std::vector<CategoryRow>& categories() { return categories_; }
  void SaveCategories();
  // Runs after every commit that posted its events (the reminders' check)
  // with the items the commit added or changed, or null when it added
  // folders or stores, whose items are not listed.
  using CommitHook = std::function<void(const std::vector<int64_t>* items)>;
  void AddCommitHook(std::weak_ptr<CommitHook> hook) { commit_hooks_.push_back(std::move(hook)); }

  // Commits that reached the file (one sync to disk each): a change made
  // outside a grouped turn, or a group of the changes of one.
  int64_t DiskCommits() const { return disk_commits_; }

  // Stores by index, closed ones included; OpenStores gives the profile's
  // stores in order.
  int StoreCount() const { return static_cast<int>(stores_.size()); }
  std::vector<int> OpenStores() const;
  const StoreInfo& store(int index) const { return stores_.at(static_cast<size_t>(index)); }
  StoreInfo& mutable_store(int index) { return stores_.at(static_cast<size_t>(index)); }
  int DefaultStore() const { return default_store_; }
  // Adds a store with its two roots; a default store gets the ten default
  // folders, any other Deleted Items. Posts StoreAdd.
  int AddStore(const std::string& name, int kind, bool make_default);
  std::string StoreID(int store) const;
  // Takes the store out of the profile (not the default store: 5). Posts
  // StoreRemove and FolderRemove on the name space's folders.
  void CloseStore(int store, const std::string& member);
  void SetStoreFiles(int store, const std::string& pst, const std::string& ost, bool cached);
  // The store an ID names: 0x80040107 when malformed, 0x8004010F when unknown.
  int StoreFromID(std::string_view store_id, const std::string& member) const;
  // Raises 0x80040111 offline, 0x8004010F closed, 0x8004011F read-only
  // when writing.
  void CheckStore(int store, bool writing, const std::string& member) const;

  // Records.
  const Record* Find(int64_t id) const;
  const Record& Get(int64_t id, const std::string& member) const;
  std::string EntryID(const Record& r) const;
  std::string EntryIDBytes(const Record& r) const;
  // The record an entry ID names among the kinds given (store ID optional).
  int64_t Resolve(std::string_view entry_id, std::string_view store_id,
                  std::initializer_list<RecordKind> kinds, const std::string& member) const;
  // A store-level property of a record, computed ones included.
  std::optional<PropValue> ReadTag(const Record& r, uint32_t tag) const;
  int64_t DefaultFolder(int store, int number, const std::string& member) const;
  // The items (or hidden items) of a folder whose text property `tag` folds
  // to `folded`, in the folder's order: what an equality restriction can
  // match, without reading every item. Nullopt where some item holds the
  // property as other than text. Kept until the property or the folder's
  // contents change.
  std::optional<std::vector<int64_t>> TextMatches(int64_t folder, bool hidden, uint32_t tag,
                                                  const std::string& folded) const;
  // What an equality compares a value by, as a folder's index keeps it: the
  // folded text, or a time's, a long's or a yes or no's exact value. None
  // for the other kinds.
  static std::optional<std::string> IndexKey(const PropValue& value);
  // The index's items for the key, in the folder's order; nullopt where
  // some item holds the property as a kind without a key.
  std::optional<std::vector<int64_t>> IndexHits(int64_t folder, bool hidden, uint32_t tag,
                                                const std::string& key) const;
  // How many they are, without a copy of them.
  std::optional<size_t> IndexHitCount(int64_t folder, bool hidden, uint32_t tag,
                                      const std::string& key) const;
  // Each item's key in a folder's index of one property: null for an item
  // without the property. Valid until the store next changes.
  class IndexKeys {
   public:
    const std::string* Of(int64_t id) const {
      const auto hit = key_of_->find(id);
      return hit == key_of_->end() ? nullptr : &hit->second;
    }

   private:
    friend class ProfileStore;
    explicit IndexKeys(const std::unordered_map<int64_t, std::string>& key_of) : key_of_(&key_of) {}
    const std::unordered_map<int64_t, std::string>* key_of_;
  };
  // Nullopt where some item holds the property as a kind without a key.
  std::optional<IndexKeys> KeysOf(int64_t folder, bool hidden, uint32_t tag) const;
  // What the index tells of the items that may hold other terms, in no
  // order; nullopt where some item holds the property as a kind without a
  // key. Those holding it under another key than `key` (every holder when
  // none is given):
  std::optional<std::vector<int64_t>> IndexOthers(int64_t folder, bool hidden, uint32_t tag,
                                                  const std::optional<std::string>& key) const;
  // those without the property:
  std::optional<std::vector<int64_t>> IndexAbsent(int64_t folder, bool hidden, uint32_t tag) const;
  // and those holding a time from `from` to `to`, both included.
  std::optional<std::vector<int64_t>> IndexTimes(int64_t folder, bool hidden, uint32_t tag,
                                                 double from, double to) const;
  // A mark of the folder's items holding the property: it changes whenever
  // one of them comes, goes, moves or holds another value, or an item without
  // it comes or goes, and never comes back, in this store or another. An
  // equal mark tells the items and their values are those it was taken with.
  std::optional<uint64_t> IndexMark(int64_t folder, bool hidden, uint32_t tag) const;
  // The items whose entry in that index changed after the mark was given
  // (came, went, moved or hold another value), each once, in no order; with
  // no mark, every holder. Nullopt where the index cannot tell, or the mark
  // is not one it gave or is older than the changes it keeps. The index's
  // mark then is the one they bring a list up to.
  std::optional<std::vector<int64_t>> IndexChangesSince(int64_t folder, bool hidden, uint32_t tag,
                                                        std::optional<uint64_t> mark) const;
  // A place in the store's change log: the records that changed after it
  // can be asked for. Taking one keeps the log written from then on.
  struct LogPlace {
    uint64_t era = 0;
    size_t at = 0;
  };
  LogPlace ChangeLogPlace() const;
  // The records whose properties or folder changed after the place, in
  // order (a record may come more than once); nullopt where the log no
  // longer reaches back to it (cut short, the store read again from its
  // file, or changes made while it was not written).
  std::optional<std::vector<int64_t>> ChangedSince(const LogPlace& place) const;
  // Those of the items that are in the folder, in the folder's order.
  std::vector<int64_t> InFolderOrder(int64_t folder, bool hidden,
                                     const std::vector<int64_t>& ids) const;
  int UnreadCount(const Record& folder) const;

  // Named properties: the ID in the store, 0 when absent and not created.
  uint16_t NamedId(int store, const NamedKey& key, bool create);
  void AdvanceNamedIds(int store, uint16_t next);

  // Live objects.
  std::shared_ptr<LiveObject> Live(int64_t id);
  std::shared_ptr<LiveObject> NewLive(int64_t folder, RecordKind kind);

  // Changes, one transaction each; inside a grouped turn of the loop
  // (see os::CommitGroup) a savepoint of the turn's open transaction, so
  // that a failed change is still undone alone. The commit hooks run after
  // each change, and once more, with no items, when a group reaches the
  // file.
  void Save(LiveObject& live, const std::string& member);
  int64_t CreateFolder(int64_t parent, const std::string& name, int item_type, int folder_kind,
                       const std::string& member);
  // Into the store's Deleted Items keeping the entry ID; from there, or in a
  // store without one, for good.
  void Delete(int64_t id, const std::string& member);
  // Within the store the parent changes; across stores a new record
  // replaces the old. Returns the moved record.
  int64_t Move(int64_t id, int64_t folder, const std::string& member);
  int64_t Copy(int64_t id, const std::string& member);
  // A folder with its sub-tree, hidden items included, under another parent:
  // within the store the entry IDs stay, across stores new records replace
  // the old. Not a root or default folder (0x80070005), not into itself
  // (0x8004060B), not beside a sibling of its name (0x80040604).
  void MoveFolder(int64_t id, int64_t parent, const std::string& member);
  // A copy of the folder's sub-tree under the parent; returns the new folder.
  int64_t CopyFolder(int64_t id, int64_t parent, const std::string& member);
  void RemoveForGood(int64_t id, const std::string& member);
  // Another program's write: stamps, raises the change number.
  void Edit(int64_t id, const PropertyBag& set, const std::string& member);

  std::shared_ptr<Subscription> Subscribe(Channel channel, int64_t source,
                                          std::function<void(const StoreEvent&)> deliver);

  // Now on the machine's clock, UTC, in whole seconds.
  Date NowUtc() const;

 private:
  struct Batch;
  class Txn;
  friend class LiveObject;

  ProfileStore(os::Machine& machine, std::string profile);
  // Whether the change about to be made joins the open group; a change from
  // outside the turn first commits the group.
  bool EnterChange();
  void CommitOpenGroup() override;
  // After a group that did not reach the file: memory goes back to what the
  // file holds. Live objects of records the file lacks are cut loose.
  void ReloadFromFile();
  void RunCommitHooks(const std::vector<int64_t>* items);
  void CreateSchema();
  void Load();
  void Forget(int64_t id, const LiveObject* live);
  void CheckLoaded() const;
  void CheckFolderTarget(const Record& folder, const Record& target,
                         const std::string& member) const;
  void CopyTree(const Record& from, int64_t parent, int store, int64_t store_db, Date now,
                int64_t& arrival, std::vector<Record>& made);
  void SetMeta(const char* key, const Variant& value);
  void MapNamedIds(int64_t id, int store);
  void SaveChanges(LiveObject& live, const std::string& member);

  int64_t InsertRecord(Record& r, int64_t store_db);
  void UpdateHeader(int64_t id, int64_t parent, int64_t arrival, int64_t change_no, Date modified);
  void WriteProp(int64_t id, uint16_t prop, const PropValue& v);
  void WritePages(int64_t id, uint16_t prop, uint16_t type, std::string text);
  void DropPages(int64_t id, uint16_t prop);
  void LoadPages();
  void DeleteProp(int64_t id, uint16_t prop);
  void DeleteRecordRows(int64_t id);
  void Detach(const Record& r);
  // The record under another parent of its store, last in its order; one
  // transaction.
  Record& MoveWithinStore(int64_t id, int64_t parent, const std::string& member);
  void Attach(Record& r);
  // An item's read state changed in place: its folder's count follows.
  void ReadStateChanged(const Record& item, bool was_unread);
  void CollectSubtree(int64_t id, std::vector<int64_t>& out) const;
  void CheckSiblingName(int64_t parent, int64_t self, const std::string& name,
                        const std::string& member) const;
  bool IsProtectedFolder(const Record& r) const;
  int64_t DeletedItemsOf(int store) const;
  PropertyBag Remap(const PropertyBag& bag, int from, int to);
  std::string InstanceKey(const Record& r) const;
  void Emit(Batch& batch);
  void Post(const StoreEvent& event);
  void PostTo(Channel channel, int64_t source, const StoreEvent& event);

  os::Machine& machine_;
  const std::string profile_;
  std::unique_ptr<sql::Database> db_;
  int lock_fd_ = -1;
  bool group_open_ = false;
  // The properties of the open group written at its commit, with the
  // record's value then.
  std::set<std::pair<int64_t, uint16_t>> deferred_writes_;
  int64_t disk_commits_ = 0;
  // A long text sits in the file in pages, so that a text that grows at its
  // end (a folder's ID list) costs its last page at each write, not its
  // length. The paged properties whose pages are known: the file holds the
  // record's text, or, while the open group has changed it in memory only,
  // the text kept in group_before_. One missing here is written whole.
  // The record is the only copy of a text the group has not changed, so a
  // profile's long texts (attachments) are not held twice.
  using PropKey = std::pair<int64_t, uint16_t>;
  std::set<PropKey> paged_;
  std::map<PropKey, std::string> group_before_;
  // The text the file holds in pages for the property, if known.
  std::optional<std::string> FileText(const PropKey& key) const;
  // The properties that may have pages in the file (more are harmless).
  std::set<PropKey> paged_in_file_;
  // Paged properties written by the change under way: forgotten in paged_
  // when it rolls back.
  std::vector<PropKey> paged_touched_;
  os::LoopClient loop_;
  Faults faults_;
  std::string version_ = "16.0.0.0";
  int32_t exchange_mode_ = 0;
  std::vector<StoreInfo> stores_;
  std::vector<CategoryRow> categories_;
  std::vector<std::weak_ptr<CommitHook>> commit_hooks_;
  int default_store_ = -1;
  std::unordered_map<int64_t, Record> records_;
  int64_t next_arrival_ = 1;
  std::unordered_map<int64_t, std::weak_ptr<LiveObject>> live_;
  // The records whose properties or folder changed, in order: a text index
  // catches up from its place in it, re-reading only those records, so a
  // folder that grows by one item is not read whole again.
  std::vector<int64_t> change_log_;
  // Whether an index has read the log to its end since its last entry.
  mutable bool log_tail_read_ = false;
  // Moves on whenever the log loses entries or misses a change: places of
  // an era before are no longer answered for.
  uint64_t log_era_ = 0;
  // Whether a log place was given, which keeps the log written without an
  // index.
  mutable bool log_places_given_ = false;
  void LogChange(int64_t id);
  struct TextIndex {
    size_t log_pos = 0;
    bool built = false, usable = true;
    std::unordered_map<std::string, std::vector<int64_t>> ids;  // key -> items, in arrival order
    std::unordered_map<int64_t, std::string> key_of;            // item -> key
    // The folder's items without the property.
    std::unordered_set<int64_t> absent;
    // The holders by their time, for a property holding times.
    std::set<std::pair<double, int64_t>> by_time;
    // What the mark covers of each holder: its value's exact text (the key
    // ignores case) and its place in the folder.
    struct Held {
      size_t value = 0;
      int64_t arrival = 0;
      double time = 0;
      bool operator==(const Held&) const = default;
    };
    std::unordered_map<int64_t, Held> held;
    uint64_t mark = 0;
    // The items whose entries changed, each under the mark it moved to,
    // oldest first; they answer for the marks from `first_mark` on.
    std::vector<std::pair<uint64_t, int64_t>> history;
    uint64_t first_mark = 0;
  };
  // The folder's index of the property, caught up with the change log.
  TextIndex& UpToDate(int64_t folder, bool hidden, uint32_t tag) const;
  mutable std::map<std::tuple<int64_t, bool, uint32_t>, TextIndex> text_indexes_;
  std::map<std::pair<int, int64_t>, std::vector<std::weak_ptr<Subscription>>> subscriptions_;
};

}  // namespace tov::ol
