#include "platform/ol/ProfileStore.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <limits>
#include <random>
#include <unordered_set>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/InternalProp.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/SaveHook.h"

namespace tov::ol {
namespace {

// 2: long texts in pages.
constexpr int kSchemaVersion = 2;
// Texts and binary values from this length on are kept in pages of this size.
constexpr size_t kPagedText = 8192;
constexpr size_t kPage = 4096;

// The provider part of every store ID.
constexpr std::array<uint8_t, 16> kProvider = {0x4E, 0x2F, 0x5A, 0x11, 0x0C, 0x6B, 0x4D, 0x3A,
                                               0x9E, 0x58, 0x7B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};

constexpr const char* kSchema = R"sql(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
CREATE TABLE IF NOT EXISTS stores(id INTEGER PRIMARY KEY, uid BLOB NOT NULL UNIQUE,
  pos INTEGER NOT NULL, name TEXT NOT NULL, kind INTEGER NOT NULL, pst_path TEXT NOT NULL,
  ost_path TEXT NOT NULL, is_cached INTEGER NOT NULL, store_root INTEGER, ipm_root INTEGER,
  next_named INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS default_folders(store INTEGER NOT NULL, number INTEGER NOT NULL,
  folder INTEGER NOT NULL, PRIMARY KEY(store, number));
CREATE TABLE IF NOT EXISTS named_ids(store INTEGER NOT NULL, guid TEXT NOT NULL,
  name TEXT NOT NULL, lid INTEGER NOT NULL, prop_id INTEGER NOT NULL,
  UNIQUE(store, guid, name, lid), UNIQUE(store, prop_id));
CREATE TABLE IF NOT EXISTS objects(id INTEGER PRIMARY KEY AUTOINCREMENT, store INTEGER NOT NULL,
  kind INTEGER NOT NULL, parent INTEGER NOT NULL, arrival INTEGER NOT NULL,
  change_no INTEGER NOT NULL, created REAL NOT NULL, modified REAL NOT NULL,
  folder_kind INTEGER NOT NULL, item_type INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS props(object INTEGER NOT NULL, prop_id INTEGER NOT NULL,
  type INTEGER NOT NULL, value, PRIMARY KEY(object, prop_id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS pages(object INTEGER NOT NULL, prop_id INTEGER NOT NULL,
  page INTEGER NOT NULL, text BLOB NOT NULL, PRIMARY KEY(object, prop_id, page)) WITHOUT ROWID;
)sql";

struct DefaultFolderRow {
  int number;
  const char* name;
  int item_type;
};
constexpr DefaultFolderRow kDefaultFolders[] = {
    {3, "Deleted Items", 0}, {6, "Inbox", 0},     {4, "Outbox", 0},   {5, "Sent Items", 0},
    {9, "Calendar", 1},      {10, "Contacts", 2}, {11, "Journal", 4}, {12, "Notes", 5},
    {13, "Tasks", 3},        {16, "Drafts", 0}};

bool IsUnread(const PropertyBag& bag) {
  const auto flags = Lookup(bag, tag::kMessageFlags);
  return !flags || (flags->value.ToInt32() & kMsgFlagRead) == 0;
}

std::string StringOf(const PropertyBag& bag, uint32_t t) {
  const auto v = Lookup(bag, t);
  return v ? v->value.ToString() : std::string();
}

bool SameUid(const std::array<uint8_t, 16>& uid, const std::string& bytes, size_t at) {
  for (size_t i = 0; i < uid.size(); ++i)
    if (uid[i] != static_cast<uint8_t>(bytes[at + i])) return false;
  return true;
}

bool IsComputed(uint16_t id) {
  return id == PropId(tag::kEntryId) || id == PropId(tag::kCreationTime) ||
         id == PropId(tag::kLastModificationTime);
}

}  // namespace

// ---------------------------------------------------------------------------
// Faults

void Faults::Fail(Op op, int32_t code, int times, std::string entry_id, int after) {
  armed_.push_back({op, code, times, os::text::Upper(entry_id), after});
}

void Faults::Check(Op op, std::string_view entry_id, const std::string& member) {
  if (disk_full_ && op == Op::Commit) RaiseMapi(hr::kNotEnoughDisk, member);
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->op != op) continue;
    if (!it->entry_id.empty() && it->entry_id != os::text::Upper(entry_id)) continue;
    if (it->pass > 0) {
      --it->pass;
      continue;
    }
    const int32_t code = it->code;
    if (--it->left <= 0) armed_.erase(it);
    RaiseMapi(code, member);
  }
}

// ---------------------------------------------------------------------------
// LiveObject

LiveObject::LiveObject(std::shared_ptr<ProfileStore> store, RecordKind kind, int64_t folder,
                       int store_index)
    : store_(std::move(store)), kind_(kind), folder_(folder), store_index_(store_index) {}

LiveObject::~LiveObject() {
  if (id_ != 0) store_->Forget(id_, this);
}

const Record* LiveObject::record(const std::string& member) const {
  if (id_ == 0) return nullptr;
  const Record* r = store_->Find(id_);
  if (!r) RaiseMapi(hr::kObjectDeleted, member);
  return r;
}

int LiveObject::store_index(const std::string& member) const {
  const Record* r = record(member);
  return r ? r->store : store_index_;
}

int64_t LiveObject::folder(const std::string& member) const {
  const Record* r = record(member);
  return r ? r->parent : folder_;
}

std::optional<PropValue> LiveObject::Read(uint32_t t, const std::string& member) {
  const Record* r = record(member);
  if (r && (!dirty_ || IsComputed(PropId(t)))) return store_->ReadTag(*r, t);
  if (IsComputed(PropId(t)) || IsInternalProp(PropId(t))) return std::nullopt;
  return Lookup(bag_, t);
}

const PropertyBag& LiveObject::Bag(const std::string& member) {
  const Record* r = record(member);
  if (r && !dirty_) return r->props;
  return bag_;
}

void LiveObject::Refresh(const std::string& member, uint16_t except) {
  if (dirty_) return;
  if (const Record* r = record(member)) {
    // The property about to be written is not copied only to be replaced
    // (a folder's long ID list).
    bag_.clear();
    for (const auto& [id, value] : r->props)
      if (id != except) bag_.emplace_hint(bag_.end(), id, value);
    base_change_ = r->change_no;
  }
}

void LiveObject::Write(uint16_t id, PropValue value, const std::string& member) {
  if (IsComputed(id)) RaiseMapi(hr::kAccessDenied, member);
  Refresh(member, id);
  bag_[id] = std::move(value);
  touched_.insert(id);
  dirty_ = true;
}

void LiveObject::Remove(uint16_t id, const std::string& member) {
  if (IsComputed(id)) RaiseMapi(hr::kAccessDenied, member);
  Refresh(member);
  bag_.erase(id);
  touched_.insert(id);
  dirty_ = true;
}

void LiveObject::Discard() {
  bag_.clear();
  touched_.clear();
  dirty_ = false;
}

// ---------------------------------------------------------------------------
// Events of one commit: removals, then additions and changes, then the
// folders whose counts or properties changed.

struct ProfileStore::Batch {
  std::vector<StoreEvent> removals, additions;
  std::vector<int64_t> changed;
  void Changed(int64_t folder) {
    if (folder && std::find(changed.begin(), changed.end(), folder) == changed.end())
      changed.push_back(folder);
  }
};

// ---------------------------------------------------------------------------
// One change: a transaction of its own, or a savepoint of the open group.

class ProfileStore::Txn {
 public:
  explicit Txn(ProfileStore& ps) : db_(*ps.db_), ps_(ps), grouped_(ps.EnterChange()) {
    db_.Exec(grouped_ ? "SAVEPOINT change" : "BEGIN IMMEDIATE");
  }
  ~Txn() {
    if (!open_) return;
    // What the file holds of a paged text written here is no longer known.
    for (const PropKey& key : ps_.paged_touched_) {
      ps_.paged_.erase(key);
      ps_.group_before_.erase(key);
    }
    ps_.paged_touched_.clear();
    try {
      db_.Exec(grouped_ ? "ROLLBACK TO change; RELEASE change" : "ROLLBACK");
    } catch (const sql::Failure&) {
      // A failed commit may already have rolled back.
    }
  }
  Txn(const Txn&) = delete;
  Txn& operator=(const Txn&) = delete;
  bool grouped() const { return grouped_; }
  void Commit() {
    db_.Exec(grouped_ ? "RELEASE change" : "COMMIT");
    open_ = false;
    ps_.paged_touched_.clear();
    if (!grouped_) ++ps_.disk_commits_;
  }

 private:
  sql::Database& db_;
  ProfileStore& ps_;
  const bool grouped_;
  bool open_ = true;
};

bool ProfileStore::EnterChange() {
  os::CommitGroup& group = machine_.loop().commits();
  if (!group.InTurn()) {
    if (group_open_) group.Barrier();
    return false;
  }
  if (!group_open_) {
    db_->Exec("BEGIN IMMEDIATE");
    group_open_ = true;
  }
  return true;
}

void ProfileStore::CommitOpenGroup() {
  if (!group_open_ || !db_) return;
  group_open_ = false;
  std::set<std::pair<int64_t, uint16_t>> deferred;
  deferred.swap(deferred_writes_);
  try {
    for (const auto& [id, prop] : deferred) {
      const auto r = records_.find(id);
      if (r == records_.end()) continue;  // removed since
      const auto v = r->second.props.find(prop);
      if (v != r->second.props.end()) WriteProp(id, prop, v->second);
    }
    faults_.Check(Op::GroupCommit, {}, "Commit");
    db_->Exec("COMMIT");
    paged_touched_.clear();
    group_before_.clear();
  } catch (...) {
    try {
      db_->Exec("ROLLBACK");
    } catch (const sql::Failure&) {
    }
    // Every save of the group is gone from the file; memory must not keep
    // what a restart would not find.
    ReloadFromFile();
    try {
      throw;
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, "Commit");
    }
  }
  ++disk_commits_;
  const std::vector<int64_t> none;
  RunCommitHooks(&none);
}

void ProfileStore::ReloadFromFile() {
  stores_.clear();
  categories_.clear();
  records_.clear();
  default_store_ = -1;
  next_arrival_ = 1;
  change_log_.clear();
  text_indexes_.clear();
  paged_.clear();
  group_before_.clear();
  paged_in_file_.clear();
  paged_touched_.clear();
  Load();
  for (auto it = live_.begin(); it != live_.end();) {
    const auto live = it->second.lock();
    if (live && records_.count(it->first) == 0) {
      // Saved only in the lost group: the object is gone, and its ID may be
      // given to another record.
      live->id_ = -1;
      live->dirty_ = false;
      it = live_.erase(it);
    } else {
      ++it;
    }
  }
}

// ---------------------------------------------------------------------------
// Opening

ProfileStore::ProfileStore(os::Machine& machine, std::string profile)
    : machine_(machine), profile_(std::move(profile)), loop_(machine.loop(), "ol") {}

ProfileStore::~ProfileStore() {
  // A clean close keeps what the open group holds.
  try {
    CommitOpenGroup();
  } catch (const Error&) {
  }
  machine_.loop().commits().Leave(this);
  db_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

void ProfileStore::DropFiles() {
  // The open group dies with the process: closing rolls it back.
  group_open_ = false;
  deferred_writes_.clear();
  machine_.loop().commits().Leave(this);
  db_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
  lock_fd_ = -1;
}

std::shared_ptr<ProfileStore> ProfileStore::Open(os::Machine& machine, std::string profile,
                                                 const std::filesystem::path& file) {
  std::shared_ptr<ProfileStore> ps(new ProfileStore(machine, std::move(profile)));
  const std::string member = "Application.Open";
  try {
    if (file.empty()) {
      ps->db_ = std::make_unique<sql::Database>(":memory:");
    } else {
      // The side-file lock keeps a second process off the profile; the
      // file itself is the owner's only.
      const std::string lock = file.string() + ".lock";
      ps->lock_fd_ = ::open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (ps->lock_fd_ < 0) RaiseMapi(hr::kLogonFailed, member);
      if (flock(ps->lock_fd_, LOCK_EX | LOCK_NB) != 0)
        RaiseMapi(errno == EWOULDBLOCK ? hr::kProfileInUse : hr::kLogonFailed, member);
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) RaiseMapi(hr::kLogonFailed, member);
      close(fd);
      ps->db_ = std::make_unique<sql::Database>(file.string());
      ps->db_->Exec("PRAGMA locking_mode=EXCLUSIVE; PRAGMA journal_mode=WAL;");
    }
    // The savepoints of a group keep their undo pages in memory.
    ps->db_->Exec("PRAGMA synchronous=FULL; PRAGMA temp_store=MEMORY;");
    if (!file.empty()) {
      // SQLite's quick check: "ok", or what it found (the first two findings).
      auto& check = ps->db_->Prepare("PRAGMA quick_check(3)");
      std::string verdict;
      while (check.Step()) {
        std::string row = check.Text(0);
        if (row.rfind("*** ", 0) == 0)
          row = row.find('\n') == std::string::npos ? "" : row.substr(row.find('\n') + 1);
        std::replace(row.begin(), row.end(), '\n', ' ');
        if (row.empty()) continue;
        if (!verdict.empty()) verdict += "; ";
        verdict += row;
      }
      check.Reset();
      if (verdict.empty()) verdict = "no answer";
      if (verdict != "ok") throw DamagedProfile("the file fails its integrity check: " + verdict);
    }
    ps->CreateSchema();
    ps->Load();
    ps->CheckLoaded();
    machine.loop().commits().Join(ps.get(), os::CommitGroup::kStore);
  } catch (const sql::Failure& e) {
    throw DamagedProfile(std::string("the file cannot be read: ") + e.what());
  }
  return ps;
}

void ProfileStore::CreateSchema() {
  db_->Exec(kSchema);
  auto& schema = db_->Prepare("SELECT value FROM meta WHERE key='schema'");
  if (schema.Step()) {
    const int64_t version = schema.Int(0);
    schema.Reset();
    // A newer program wrote this profile: refuse it rather than guess.
    if (version > kSchemaVersion) RaiseMapi(hr::kLogonFailed, "Application.Open");
    // An older file gains the pages; an older program must not read it after.
    if (version < kSchemaVersion)
      db_->Prepare("UPDATE meta SET value=? WHERE key='schema'")
          .Bind(1, int64_t{kSchemaVersion})
          .Run();
    return;
  }
  schema.Reset();
  sql::Transaction t(*db_);
  auto& put = db_->Prepare("INSERT INTO meta(key, value) VALUES(?, ?)");
  put.Bind(1, std::string_view("schema")).Bind(2, int64_t{kSchemaVersion}).Run();
  put.Bind(1, std::string_view("version")).Bind(2, std::string_view(version_)).Run();
  put.Bind(1, std::string_view("exchange_mode")).Bind(2, int64_t{exchange_mode_}).Run();
  t.Commit();
}

void ProfileStore::Load() {
  int64_t default_db = 0;
  {
    auto& q = db_->Prepare("SELECT key, value FROM meta");
    while (q.Step()) {
      const std::string key = q.Text(0);
      if (key == "version") version_ = q.Text(1);
      if (key == "exchange_mode") exchange_mode_ = static_cast<int32_t>(q.Int(1));
      if (key == "default_store") default_db = q.Int(1);
      if (key == "categories") {
        // One "colour<TAB>name" line per category.
        const std::string all = q.Text(1);
        size_t at = 0;
        while (at < all.size()) {
          size_t nl = all.find('\n', at);
          if (nl == std::string::npos) nl = all.size();
          const std::string line = all.substr(at, nl - at);
          const size_t tab = line.find('\t');
          if (tab != std::string::npos)
            categories_.push_back({line.substr(tab + 1), std::atoi(line.substr(0, tab).c_str())});
          at = nl + 1;
        }
      }
    }
    q.Reset();
  }
  std::map<int64_t, int> store_index;
  {
    auto& q = db_->Prepare(
        "SELECT id, uid, name, kind, pst_path, ost_path, is_cached, store_root, ipm_root, "
        "next_named, pos FROM stores ORDER BY pos < 0, pos");
    while (q.Step()) {
      StoreInfo s;
      s.db_id = q.Int(0);
      const std::string uid = q.Blob(1);
      std::copy_n(uid.begin(), std::min<size_t>(uid.size(), 16), s.uid.begin());
      s.name = q.Text(2);
      s.kind = static_cast<int>(q.Int(3));
      s.pst_path = q.Text(4);
      s.ost_path = q.Text(5);
      s.cached = q.Int(6) != 0;
      s.root = q.Int(7);
      s.ipm_root = q.Int(8);
      s.next_named = static_cast<uint16_t>(q.Int(9));
      s.closed = q.Int(10) < 0;
      store_index[s.db_id] = static_cast<int>(stores_.size());
      if (s.db_id == default_db) default_store_ = static_cast<int>(stores_.size());
      stores_.push_back(std::move(s));
    }
    q.Reset();
  }
  if (default_db != 0 && default_store_ < 0)
    throw DamagedProfile("the default store " + std::to_string(default_db) + " does not exist");
  auto store_of = [&](int64_t db_id, const std::string& what) {
    const auto hit = store_index.find(db_id);
    if (hit == store_index.end())
      throw DamagedProfile(what + " belongs to store " + std::to_string(db_id) +
                           ", which does not exist");
    return hit->second;
  };
  {
    auto& q = db_->Prepare("SELECT store, number, folder FROM default_folders");
    while (q.Step()) {
      const int number = static_cast<int>(q.Int(1));
      stores_[store_of(q.Int(0), "default folder " + std::to_string(number))].defaults[number] =
          q.Int(2);
    }
    q.Reset();
  }
  {
    auto& q = db_->Prepare("SELECT store, guid, name, lid, prop_id FROM named_ids");
    while (q.Step()) {
      StoreInfo& s = stores_[store_of(q.Int(0), "named property " + std::to_string(q.Int(4)))];
      NamedKey key{q.Text(1), q.Text(2), static_cast<int32_t>(q.Int(3))};
      const auto id = static_cast<uint16_t>(q.Int(4));
      s.named[key.Key()] = id;
      s.named_by_id[id] = std::move(key);
    }
    q.Reset();
  }
  std::vector<int64_t> order;
  {
    auto& q = db_->Prepare(
        "SELECT id, store, kind, parent, arrival, change_no, created, modified, folder_kind, "
        "item_type FROM objects ORDER BY arrival");
    while (q.Step()) {
      Record r;
      r.id = q.Int(0);
      r.store = store_of(q.Int(1), "object " + std::to_string(r.id));
      r.kind = static_cast<RecordKind>(q.Int(2));
      r.parent = q.Int(3);
      r.arrival = q.Int(4);
      r.change_no = q.Int(5);
      r.created = Date(q.Real(6));
      r.modified = Date(q.Real(7));
      r.folder_kind = static_cast<int>(q.Int(8));
      r.item_type = static_cast<int>(q.Int(9));
      next_arrival_ = std::max(next_arrival_, r.arrival + 1);
      order.push_back(r.id);
      records_.emplace(r.id, std::move(r));
    }
    q.Reset();
  }
  {
    auto& q = db_->Prepare("SELECT object, prop_id, type, value FROM props");
    while (q.Step()) {
      auto hit = records_.find(q.Int(0));
      if (hit == records_.end())
        throw DamagedProfile("a property belongs to object " + std::to_string(q.Int(0)) +
                             ", which does not exist");
      PropValue v;
      v.type = static_cast<uint16_t>(q.Int(2));
      switch (v.type) {
        case pt::kShort:
          v.value = static_cast<int16_t>(q.Int(3));
          break;
        case pt::kLong:
          v.value = static_cast<int32_t>(q.Int(3));
          break;
        case pt::kBoolean:
          v.value = q.Int(3) != 0;
          break;
        case pt::kDouble:
        case pt::kCurrency:
          v.value = q.Real(3);
          break;
        case pt::kAppTime:
        case pt::kSysTime:
          v.value = Date(q.Real(3));
          break;
        case pt::kBinary:
          v.value = q.Blob(3);
          break;
        default:
          v.value = q.Text(3);
          break;
      }
      hit->second.props[static_cast<uint16_t>(q.Int(1))] = std::move(v);
    }
    q.Reset();
  }
  LoadPages();
  for (const int64_t id : order) Attach(records_.at(id));
}

void ProfileStore::LoadPages() {
  auto& q =
      db_->Prepare("SELECT object, prop_id, page, text FROM pages ORDER BY object, prop_id, page");
  std::map<PropKey, std::string> texts;
  while (q.Step()) {
    const PropKey key{q.Int(0), static_cast<uint16_t>(q.Int(1))};
    std::string& text = texts[key];
    if (static_cast<size_t>(q.Int(2)) != text.size() / kPage || text.size() % kPage != 0)
      throw DamagedProfile("a page of property " + std::to_string(key.second) + " of object " +
                           std::to_string(key.first) + " is missing");
    text += q.Blob(3);
  }
  q.Reset();
  for (auto& [key, text] : texts) {
    const auto r = records_.find(key.first);
    if (r == records_.end())
      throw DamagedProfile("a page belongs to object " + std::to_string(key.first) +
                           ", which does not exist");
    const auto v = r->second.props.find(key.second);
    if (v == r->second.props.end() ||
        (v->second.type != pt::kString8 && v->second.type != pt::kUnicode &&
         v->second.type != pt::kBinary))
      throw DamagedProfile("object " + std::to_string(key.first) + " has pages of property " +
                           std::to_string(key.second) + ", which is no text");
    v->second.value = Variant(text);
    paged_in_file_.insert(key);
    paged_.insert(key);
  }
}

// What a damaged or tampered file could hold that the store would trip
// over later: references to nothing and parent chains that never end.
void ProfileStore::CheckLoaded() const {
  auto folder = [&](int64_t id) {
    const Record* r = Find(id);
    return r && r->kind == RecordKind::Folder;
  };
  for (size_t i = 0; i < stores_.size(); ++i) {
    const StoreInfo& st = stores_[i];
    const std::string name = "store '" + st.name + "'";
    if (!folder(st.root) || !folder(st.ipm_root) || Find(st.ipm_root)->parent != st.root ||
        Find(st.root)->parent != 0)
      throw DamagedProfile(name + " has no root folder");
    for (const auto& [number, id] : st.defaults)
      if (!folder(id) || Find(id)->store != static_cast<int>(i))
        throw DamagedProfile("default folder " + std::to_string(number) + " of " + name +
                             " points to no folder of its store");
  }
  for (const auto& [id, r] : records_) {
    const std::string name = "object " + std::to_string(id);
    if (r.kind != RecordKind::Folder && r.kind != RecordKind::Item && r.kind != RecordKind::Hidden)
      throw DamagedProfile(name + " is of unknown kind " +
                           std::to_string(static_cast<int>(r.kind)));
    if (r.parent == 0) {
      if (id != stores_[static_cast<size_t>(r.store)].root)
        throw DamagedProfile(name + " has no parent");
      continue;
    }
    const Record* p = Find(r.parent);
    if (!p || p->kind != RecordKind::Folder || p->store != r.store)
      throw DamagedProfile(name + " has parent " + std::to_string(r.parent) +
                           ", which is no folder of its store");
    // Every chain ends at a store root within as many steps as there are
    // records; one that does not loops.
    size_t steps = 0;
    for (const Record* up = p; up && up->parent != 0; up = Find(up->parent))
      if (++steps > records_.size())
        throw DamagedProfile(name + " is inside a folder that is its own ancestor");
  }
}

// ---------------------------------------------------------------------------
// Stores

int ProfileStore::AddStore(const std::string& name, int kind, bool make_default) {
  const std::string member = "Stores.Add";
  StoreInfo s;
  s.name = name;
  s.kind = kind;
  std::random_device rd;
  for (auto& b : s.uid) b = static_cast<uint8_t>(rd());
  const Date now = NowUtc();
  std::vector<Record> made;
  const bool first_default = make_default || default_store_ < 0;
  try {
    Txn t(*this);
    db_->Prepare(
           "INSERT INTO stores(uid, pos, name, kind, pst_path, ost_path, is_cached, next_named) "
           "VALUES(?, ?, ?, ?, '', '', 0, ?)")
        .BindBlob(1, std::string_view(reinterpret_cast<const char*>(s.uid.data()), 16))
        .Bind(2, int64_t{StoreCount()})
        .Bind(3, std::string_view(name))
        .Bind(4, int64_t{kind})
        .Bind(5, int64_t{s.next_named})
        .Run();
    s.db_id = db_->LastInsertId();
    const int index = StoreCount();
    int64_t arrival = next_arrival_;
    auto make = [&](int64_t parent, const std::string& folder_name, int folder_kind,
                    int item_type) {
      Record r;
      r.store = index;
      r.kind = RecordKind::Folder;
      r.parent = parent;
      r.arrival = arrival++;
      r.change_no = 1;
      r.created = r.modified = now;
      r.folder_kind = folder_kind;
      r.item_type = item_type;
      r.props[PropId(tag::kDisplayName)] = {pt::kString8, folder_name};
      InsertRecord(r, s.db_id);
      made.push_back(r);
      return r.id;
    };
    s.root = make(0, name, kFolderRoot, 0);
    s.ipm_root = make(s.root, name, kFolderGeneric, 0);
    for (const auto& row : kDefaultFolders) {
      if (!first_default && row.number != kDeletedItems) continue;
      s.defaults[row.number] = make(s.ipm_root, row.name, kFolderGeneric, row.item_type);
    }
    db_->Prepare("UPDATE stores SET store_root=?, ipm_root=? WHERE id=?")
        .Bind(1, s.root)
        .Bind(2, s.ipm_root)
        .Bind(3, s.db_id)
        .Run();
    for (const auto& [number, folder] : s.defaults)
      db_->Prepare("INSERT INTO default_folders(store, number, folder) VALUES(?, ?, ?)")
          .Bind(1, s.db_id)
          .Bind(2, int64_t{number})
          .Bind(3, folder)
          .Run();
    if (first_default)
      db_->Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('default_store', ?)")
          .Bind(1, s.db_id)
          .Run();
    faults_.Check(Op::Commit, {}, member);
    t.Commit();
    next_arrival_ = arrival;
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  const int index = StoreCount();
  stores_.push_back(std::move(s));
  if (first_default) default_store_ = index;
  for (auto& r : made) {
    const int64_t id = r.id;
    records_.emplace(id, std::move(r));
    Attach(records_.at(id));
  }
  Post({EventKind::StoreAdd, 0, index, {}});
  Post({EventKind::FolderAdd, 0, stores_[static_cast<size_t>(index)].ipm_root, {}});
  return index;
}

std::vector<int> ProfileStore::OpenStores() const {
  std::vector<int> open;
  for (int i = 0; i < StoreCount(); ++i)
    if (!stores_[static_cast<size_t>(i)].closed) open.push_back(i);
  return open;
}

void ProfileStore::CloseStore(int store, const std::string& member) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  if (s.closed) RaiseMapi(hr::kNotFound, member);
  if (store == default_store_) Raise(err::kInvalidCall, "ol." + member);
  faults_.Check(Op::Commit, {}, member);
  try {
    db_->Prepare("UPDATE stores SET pos=-1 WHERE id=?").Bind(1, s.db_id).Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  const std::string id = StoreID(store);
  const std::string key = InstanceKey(records_.at(s.ipm_root));
  s.closed = true;
  Post({EventKind::StoreRemove, 0, store, id});
  Post({EventKind::FolderRemove, 0, s.ipm_root, key});
}

void ProfileStore::SetStoreFiles(int store, const std::string& pst, const std::string& ost,
                                 bool cached) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  faults_.Check(Op::Commit, {}, "SetStoreFiles");
  try {
    db_->Prepare("UPDATE stores SET pst_path=?, ost_path=?, is_cached=? WHERE id=?")
        .Bind(1, std::string_view(pst))
        .Bind(2, std::string_view(ost))
        .Bind(3, int64_t{cached ? 1 : 0})
        .Bind(4, s.db_id)
        .Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "SetStoreFiles");
  }
  s.pst_path = pst;
  s.ost_path = ost;
  s.cached = cached;
}

void ProfileStore::SetMeta(const char* key, const Variant& value) {
  faults_.Check(Op::Commit, {}, "SetMeta");
  try {
    auto& put = db_->Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES(?, ?)");
    put.Bind(1, std::string_view(key));
    if (value.IsString())
      put.Bind(2, std::string_view(value.ToString()));
    else
      put.Bind(2, int64_t{value.ToInt32()});
    put.Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "SetMeta");
  }
}

void ProfileStore::SetVersion(const std::string& version) {
  SetMeta("version", Variant(version));
  version_ = version;
}

void ProfileStore::SetExchangeMode(int32_t mode) {
  SetMeta("exchange_mode", Variant(mode));
  exchange_mode_ = mode;
}

std::string ProfileStore::StoreID(int store) const {
  std::string bytes(4, '\0');
  bytes.append(reinterpret_cast<const char*>(kProvider.data()), kProvider.size());
  const auto& uid = stores_.at(static_cast<size_t>(store)).uid;
  bytes.append(reinterpret_cast<const char*>(uid.data()), uid.size());
  return ToHex(bytes);
}

int ProfileStore::StoreFromID(std::string_view store_id, const std::string& member) const {
  const auto bytes = FromHex(store_id);
  if (!bytes || bytes->size() != 36 || bytes->compare(0, 4, std::string(4, '\0')) != 0 ||
      bytes->compare(4, 16, std::string(reinterpret_cast<const char*>(kProvider.data()), 16)) != 0)
    RaiseMapi(hr::kInvalidEntryId, member);
  for (int i = 0; i < StoreCount(); ++i)
    if (!stores_[i].closed && SameUid(stores_[i].uid, *bytes, 20)) return i;
  RaiseMapi(hr::kNotFound, member);
}

void ProfileStore::CheckStore(int store, bool writing, const std::string& member) const {
  const StoreInfo& s = stores_.at(static_cast<size_t>(store));
  if (s.offline) RaiseMapi(hr::kLogonFailed, member);
  if (s.closed) RaiseMapi(hr::kNotFound, member);
  if (writing && s.read_only) RaiseMapi(hr::kCannotSave, member);
}

// ---------------------------------------------------------------------------
// Records and identity

const Record* ProfileStore::Find(int64_t id) const {
  const auto hit = records_.find(id);
  return hit == records_.end() ? nullptr : &hit->second;
}

const Record& ProfileStore::Get(int64_t id, const std::string& member) const {
  const Record* r = Find(id);
  if (!r) RaiseMapi(hr::kObjectDeleted, member);
  return *r;
}

std::string ProfileStore::EntryIDBytes(const Record& r) const {
  std::string bytes(4, '\0');
  const auto& uid = stores_.at(static_cast<size_t>(r.store)).uid;
  bytes.append(reinterpret_cast<const char*>(uid.data()), uid.size());
  const uint64_t tail = (static_cast<uint64_t>(r.kind) << 56) | static_cast<uint64_t>(r.id);
  for (int shift = 56; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>(tail >> shift));
  return bytes;
}

std::string ProfileStore::EntryID(const Record& r) const { return ToHex(EntryIDBytes(r)); }

int64_t ProfileStore::Resolve(std::string_view entry_id, std::string_view store_id,
                              std::initializer_list<RecordKind> kinds,
                              const std::string& member) const {
  const auto bytes = FromHex(entry_id);
  if (!bytes || bytes->size() != 28 || bytes->compare(0, 4, std::string(4, '\0')) != 0)
    RaiseMapi(hr::kInvalidEntryId, member);
  const int named_store = store_id.empty() ? -1 : StoreFromID(store_id, member);
  int store = -1;
  for (int i = 0; i < StoreCount(); ++i)
    if (!stores_[i].closed && SameUid(stores_[i].uid, *bytes, 4)) store = i;
  if (store < 0 || (named_store >= 0 && named_store != store)) RaiseMapi(hr::kNotFound, member);
  uint64_t tail = 0;
  for (int i = 20; i < 28; ++i) tail = (tail << 8) | static_cast<uint8_t>((*bytes)[i]);
  const auto kind = static_cast<RecordKind>(tail >> 56);
  const auto id = static_cast<int64_t>(tail & 0x00FFFFFFFFFFFFFFULL);
  const Record* r = Find(id);
  if (!r || r->store != store || r->kind != kind ||
      std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
    RaiseMapi(hr::kNotFound, member);
  CheckStore(store, false, member);
  return id;
}

std::optional<PropValue> ProfileStore::ReadTag(const Record& r, uint32_t t) const {
  const uint16_t id = PropId(t);
  const uint16_t type = PropType(t);
  auto typed = [&](uint16_t have, Variant v) -> std::optional<PropValue> {
    if (type != pt::kUnspecified && type != have) return std::nullopt;
    return PropValue{have, std::move(v)};
  };
  if (id == PropId(tag::kEntryId)) return typed(pt::kBinary, EntryIDBytes(r));
  if (id == PropId(tag::kCreationTime)) return typed(pt::kSysTime, r.created);
  if (id == PropId(tag::kLastModificationTime)) return typed(pt::kSysTime, r.modified);
  if (IsInternalProp(id)) return std::nullopt;
  return Lookup(r.props, t);
}

namespace {
// Marks are unique in the process: one taken from another store, or from an
// index built again, never equals a later one.
uint64_t NextIndexMark() {
  static std::atomic<uint64_t> last{0};
  return ++last;
}
}  // namespace

void ProfileStore::LogChange(int64_t id) {
  if (text_indexes_.empty()) return;
  // A save writes many properties of one record: it is logged once, unless
  // an index has read the log since.
  if (!log_tail_read_ && !change_log_.empty() && change_log_.back() == id) return;
  log_tail_read_ = false;
  // A log longer than the folders it serves costs more than reading them;
  // its length grows with the store's, so that reading them again costs
  // no more than the changes that led to it.
  if (change_log_.size() >= std::max<size_t>(200000, 4 * records_.size())) {
    change_log_.clear();
    for (auto& [key, index] : text_indexes_) index.built = false;
  }
  change_log_.push_back(id);
}

std::optional<std::vector<int64_t>> ProfileStore::TextMatches(int64_t folder, bool hidden,
                                                              uint32_t tag,
                                                              const std::string& folded) const {
  std::optional<std::vector<int64_t>> hits = IndexHits(folder, hidden, tag, folded);
  if (!hits) return std::nullopt;
  return InFolderOrder(folder, hidden, *hits);
}

std::optional<std::string> ProfileStore::IndexKey(const PropValue& value) {
  if (value.type == pt::kString8 || value.type == pt::kUnicode)
    return os::text::Fold(value.value.ToString());
  // Times compare by their exact value; the leading byte keeps them apart
  // from any text.
  if (value.type == pt::kSysTime) {
    const double at = value.value.ToDouble() + 0.0;  // -0 and 0 are one time
    return "\x01" + std::to_string(std::bit_cast<uint64_t>(at));
  }
  if (value.type == pt::kBoolean) return std::string("\x03") + (value.value.ToBool() ? "1" : "0");
  // A long (a note's colour) by its value; a leading byte of its own.
  if (value.type == pt::kLong) {
    const double n = value.value.ToDouble() + 0.0;
    return "\x02" + std::to_string(std::bit_cast<uint64_t>(n));
  }
  return std::nullopt;
}

ProfileStore::TextIndex& ProfileStore::UpToDate(int64_t folder, bool hidden, uint32_t tag) const {
  TextIndex& index = text_indexes_[{folder, hidden, tag}];
  const Record* f = Find(folder);
  if (!f) {
    index = TextIndex{};
    index.log_pos = change_log_.size();
    index.usable = false;
    return index;
  }
  const std::vector<int64_t>& members = hidden ? f->hidden : f->items;
  const RecordKind kind = hidden ? RecordKind::Hidden : RecordKind::Item;
  // The record's entry as it stands now, in arrival order (the folder's
  // order: a changed item keeps its place); false when it holds the
  // property as a kind without a key.
  const auto add = [&](const Record& r, bool last) {
    const auto v = ReadTag(r, tag);
    if (!v) {
      index.absent.insert(r.id);
      return true;
    }
    std::optional<std::string> k = IndexKey(*v);
    // Only a tag of the long type holds longs alone: under a tag of no type
    // a text's equality may hold for a long, which a key of its own would
    // miss. So for a yes or no.
    if (!k || (v->type == pt::kLong && PropType(tag) != pt::kLong) ||
        (v->type == pt::kBoolean && PropType(tag) != pt::kBoolean))
      return false;
    std::vector<int64_t>& list = index.ids[*k];
    const auto arrival_of = [&](int64_t id) {
      const Record* other = Find(id);
      return other ? other->arrival : 0;
    };
    if (last || list.empty() || arrival_of(list.back()) < r.arrival)
      list.push_back(r.id);
    else
      list.insert(std::partition_point(list.begin(), list.end(),
                                       [&](int64_t id) { return arrival_of(id) < r.arrival; }),
                  r.id);
    TextIndex::Held held{std::hash<std::string>{}(v->value.ToString()), r.arrival, 0};
    if (v->type == pt::kSysTime) {
      held.time = v->value.ToDouble() + 0.0;
      index.by_time.emplace(held.time, r.id);
    }
    index.held[r.id] = held;
    index.key_of[r.id] = std::move(*k);
    return true;
  };
  const auto unusable = [&] {
    index.usable = false;
    index.ids.clear();
    index.key_of.clear();
    index.absent.clear();
    index.by_time.clear();
    index.held.clear();
  };
  const bool behind = index.log_pos < change_log_.size();
  if (!index.built || (!index.usable && behind)) {
    index = TextIndex{};
    index.log_pos = change_log_.size();
    index.built = true;
    index.mark = NextIndexMark();
    for (const int64_t id : members) {
      const Record* r = Find(id);
      if (r && !add(*r, true)) {
        unusable();
        break;
      }
    }
  } else if (behind && index.usable) {
    std::unordered_set<int64_t> seen;
    bool changed = false;
    for (size_t i = index.log_pos; i < change_log_.size() && index.usable; ++i) {
      const int64_t id = change_log_[i];
      if (!seen.insert(id).second) continue;
      std::optional<TextIndex::Held> before;
      const bool was_absent = index.absent.erase(id) != 0;
      if (const auto old = index.key_of.find(id); old != index.key_of.end()) {
        auto& list = index.ids[old->second];
        list.erase(std::remove(list.begin(), list.end(), id), list.end());
        if (list.empty()) index.ids.erase(old->second);
        index.key_of.erase(old);
        const auto was = index.held.find(id);
        before = was->second;
        index.by_time.erase({was->second.time, id});
        index.held.erase(was);
      }
      const Record* r = Find(id);
      if (r && r->parent == folder && r->kind == kind && !add(*r, false)) index.usable = false;
      if (!index.usable) break;
      const auto now = index.held.find(id);
      const bool is_absent = index.absent.count(id) != 0;
      if (was_absent != is_absent || before.has_value() != (now != index.held.end()) ||
          (before && *before != now->second))
        changed = true;
    }
    index.log_pos = change_log_.size();
    if (!index.usable)
      unusable();
    else if (changed)
      index.mark = NextIndexMark();
  }
  index.log_pos = change_log_.size();
  log_tail_read_ = true;
  return index;
}

std::optional<std::vector<int64_t>> ProfileStore::IndexHits(int64_t folder, bool hidden,
                                                            uint32_t tag,
                                                            const std::string& key) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  const auto hit = index.ids.find(key);
  if (hit == index.ids.end()) return std::vector<int64_t>{};
  return hit->second;
}

std::optional<size_t> ProfileStore::IndexHitCount(int64_t folder, bool hidden, uint32_t tag,
                                                  const std::string& key) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  const auto hit = index.ids.find(key);
  return hit == index.ids.end() ? 0 : hit->second.size();
}

std::optional<ProfileStore::IndexKeys> ProfileStore::KeysOf(int64_t folder, bool hidden,
                                                            uint32_t tag) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  return IndexKeys(index.key_of);
}

std::optional<std::vector<int64_t>> ProfileStore::IndexOthers(
    int64_t folder, bool hidden, uint32_t tag, const std::optional<std::string>& key) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  // By key: a folder's items mostly share a few values (the folder's own
  // ID), so the others are found without a pass over every item.
  std::vector<int64_t> others;
  for (const auto& [k, ids] : index.ids)
    if (!key || k != *key) others.insert(others.end(), ids.begin(), ids.end());
  return others;
}

std::optional<std::vector<int64_t>> ProfileStore::IndexAbsent(int64_t folder, bool hidden,
                                                              uint32_t tag) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  return std::vector<int64_t>(index.absent.begin(), index.absent.end());
}

std::optional<std::vector<int64_t>> ProfileStore::IndexTimes(int64_t folder, bool hidden,
                                                             uint32_t tag, double from,
                                                             double to) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  std::vector<int64_t> ids;
  for (auto it = index.by_time.lower_bound({from, std::numeric_limits<int64_t>::min()});
       it != index.by_time.end() && it->first <= to; ++it)
    ids.push_back(it->second);
  return ids;
}

std::optional<uint64_t> ProfileStore::IndexMark(int64_t folder, bool hidden, uint32_t tag) const {
  if (!Find(folder)) return std::nullopt;
  const TextIndex& index = UpToDate(folder, hidden, tag);
  if (!index.usable) return std::nullopt;
  return index.mark;
}

std::vector<int64_t> ProfileStore::InFolderOrder(int64_t folder, bool hidden,
                                                 const std::vector<int64_t>& ids) const {
  const Record* f = Find(folder);
  if (!f) return {};
  const RecordKind kind = hidden ? RecordKind::Hidden : RecordKind::Item;
  // In the folder's order, whatever order the entries were added in: a
  // folder's members are in arrival order (each one attached takes the next
  // arrival), so the hits are placed by their arrival, not looked up in the
  // folder one by one. The index keeps them in that order mostly.
  std::vector<std::pair<int64_t, int64_t>> placed;
  placed.reserve(ids.size());
  bool in_order = true;
  for (const int64_t id : ids) {
    const Record* r = Find(id);
    if (!r || r->parent != folder || r->kind != kind) continue;
    if (!placed.empty() && placed.back().first > r->arrival) in_order = false;
    placed.emplace_back(r->arrival, id);
  }
  if (!in_order) std::sort(placed.begin(), placed.end());
  std::vector<int64_t> ordered;
  ordered.reserve(placed.size());
  for (const auto& [arrival, id] : placed) ordered.push_back(id);
  return ordered;
}

int64_t ProfileStore::DefaultFolder(int store, int number, const std::string& member) const {
  const auto& defaults = stores_.at(static_cast<size_t>(store)).defaults;
  const auto hit = defaults.find(number);
  if (hit == defaults.end() || !Find(hit->second)) RaiseMapi(hr::kNotFound, member);
  return hit->second;
}

int ProfileStore::UnreadCount(const Record& folder) const { return folder.unread; }

// ---------------------------------------------------------------------------
// Named properties

uint16_t ProfileStore::NamedId(int store, const NamedKey& key, bool create) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  const std::string k = key.Key();
  if (const auto hit = s.named.find(k); hit != s.named.end()) return hit->second;
  if (!create) return 0;
  const uint16_t id = s.next_named;
  if (id < 0x8000) RaiseMapi(hr::kCallFailed, "GetIDsFromNames");
  faults_.Check(Op::Commit, {}, "GetIDsFromNames");
  try {
    Txn t(*this);
    db_->Prepare("INSERT INTO named_ids(store, guid, name, lid, prop_id) VALUES(?, ?, ?, ?, ?)")
        .Bind(1, s.db_id)
        .Bind(2, std::string_view(key.guid))
        .Bind(3, std::string_view(key.name))
        .Bind(4, int64_t{key.lid})
        .Bind(5, int64_t{id})
        .Run();
    db_->Prepare("UPDATE stores SET next_named=? WHERE id=?")
        .Bind(1, int64_t{id} + 1)
        .Bind(2, s.db_id)
        .Run();
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "GetIDsFromNames");
  }
  s.named[k] = id;
  s.named_by_id[id] = key;
  s.next_named = static_cast<uint16_t>(id + 1);
  return id;
}

void ProfileStore::AdvanceNamedIds(int store, uint16_t next) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  if (next <= s.next_named) return;
  faults_.Check(Op::Commit, {}, "GetIDsFromNames");
  try {
    db_->Prepare("UPDATE stores SET next_named=? WHERE id=?")
        .Bind(1, int64_t{next})
        .Bind(2, s.db_id)
        .Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "GetIDsFromNames");
  }
  s.next_named = next;
}

PropertyBag ProfileStore::Remap(const PropertyBag& bag, int from, int to) {
  if (from == to) return bag;
  PropertyBag out;
  const StoreInfo& source = stores_.at(static_cast<size_t>(from));
  for (const auto& [id, value] : bag) {
    if (id < 0x8000) {
      out[id] = value;
      continue;
    }
    const auto key = source.named_by_id.find(id);
    if (key == source.named_by_id.end()) continue;
    out[NamedId(to, key->second, true)] = value;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Live objects

std::shared_ptr<LiveObject> ProfileStore::Live(int64_t id) {
  if (const auto hit = live_.find(id); hit != live_.end())
    if (auto live = hit->second.lock()) return live;
  const Record* r = Find(id);
  auto live = std::make_shared<LiveObject>(shared_from_this(), r ? r->kind : RecordKind::Item,
                                           r ? r->parent : 0, r ? r->store : 0);
  live->id_ = id;
  live_[id] = live;
  return live;
}

std::shared_ptr<LiveObject> ProfileStore::NewLive(int64_t folder, RecordKind kind) {
  return std::make_shared<LiveObject>(shared_from_this(), kind, folder, Get(folder, "Add").store);
}

void ProfileStore::Forget(int64_t id, const LiveObject* live) {
  const auto hit = live_.find(id);
  if (hit == live_.end()) return;
  const auto held = hit->second.lock();
  if (!held || held.get() == live) live_.erase(hit);
}

// ---------------------------------------------------------------------------
// Rows

int64_t ProfileStore::InsertRecord(Record& r, int64_t store_db) {
  db_->Prepare(
         "INSERT INTO objects(store, kind, parent, arrival, change_no, created, modified, "
         "folder_kind, item_type) VALUES(?, ?, ?, ?, ?, ?, ?, ?, ?)")
      .Bind(1, store_db)
      .Bind(2, int64_t{static_cast<int>(r.kind)})
      .Bind(3, r.parent)
      .Bind(4, r.arrival)
      .Bind(5, r.change_no)
      .Bind(6, r.created.Serial())
      .Bind(7, r.modified.Serial())
      .Bind(8, int64_t{r.folder_kind})
      .Bind(9, int64_t{r.item_type})
      .Run();
  r.id = db_->LastInsertId();
  for (const auto& [id, value] : r.props) WriteProp(r.id, id, value);
  return r.id;
}

void ProfileStore::UpdateHeader(int64_t id, int64_t parent, int64_t arrival, int64_t change_no,
                                Date modified) {
  db_->Prepare("UPDATE objects SET parent=?, arrival=?, change_no=?, modified=? WHERE id=?")
      .Bind(1, parent)
      .Bind(2, arrival)
      .Bind(3, change_no)
      .Bind(4, modified.Serial())
      .Bind(5, id)
      .Run();
}

void ProfileStore::WriteProp(int64_t id, uint16_t prop, const PropValue& v) {
  LogChange(id);
  if (v.type == pt::kString8 || v.type == pt::kUnicode || v.type == pt::kBinary) {
    std::string text = v.value.ToString();
    if (text.size() >= kPagedText) return WritePages(id, prop, v.type, std::move(text));
  }
  if (paged_in_file_.count({id, prop})) DropPages(id, prop);
  auto& s = db_->Prepare(
      "INSERT OR REPLACE INTO props(object, prop_id, type, value) "
      "VALUES(?, ?, ?, ?)");
  s.Bind(1, id).Bind(2, int64_t{prop}).Bind(3, int64_t{v.type});
  switch (v.type) {
    case pt::kShort:
    case pt::kLong:
      s.Bind(4, int64_t{v.value.ToInt32()});
      break;
    case pt::kBoolean:
      s.Bind(4, int64_t{v.value.ToBool() ? 1 : 0});
      break;
    case pt::kDouble:
    case pt::kCurrency:
      s.Bind(4, v.value.ToDouble());
      break;
    case pt::kAppTime:
    case pt::kSysTime:
      s.Bind(4, v.value.ToDate().Serial());
      break;
    case pt::kBinary:
      s.BindBlob(4, v.value.ToString());
      break;
    default:
      s.Bind(4, std::string_view(v.value.ToString()));
      break;
  }
  s.Run();
}

void ProfileStore::WritePages(int64_t id, uint16_t prop, uint16_t type, std::string text) {
  const PropKey key{id, prop};
  const std::optional<std::string> known = FileText(key);
  if (!known) {
    if (paged_in_file_.count(key)) DropPages(id, prop);
    db_->Prepare("INSERT OR REPLACE INTO props(object, prop_id, type, value) VALUES(?, ?, ?, NULL)")
        .Bind(1, id)
        .Bind(2, int64_t{prop})
        .Bind(3, int64_t{type})
        .Run();
  }
  const std::string* before = known ? &*known : nullptr;
  auto& put =
      db_->Prepare("INSERT OR REPLACE INTO pages(object, prop_id, page, text) VALUES(?, ?, ?, ?)");
  const size_t pages = (text.size() + kPage - 1) / kPage;
  for (size_t page = 0; page < pages; ++page) {
    const std::string_view now = std::string_view(text).substr(page * kPage, kPage);
    if (before && before->size() > page * kPage &&
        std::string_view(*before).substr(page * kPage, kPage) == now)
      continue;
    put.Bind(1, id)
        .Bind(2, int64_t{prop})
        .Bind(3, static_cast<int64_t>(page))
        .BindBlob(4, now)
        .Run();
  }
  if (before && before->size() > pages * kPage)
    db_->Prepare("DELETE FROM pages WHERE object=? AND prop_id=? AND page>=?")
        .Bind(1, id)
        .Bind(2, int64_t{prop})
        .Bind(3, static_cast<int64_t>(pages))
        .Run();
  paged_in_file_.insert(key);
  paged_touched_.push_back(key);
  paged_.insert(key);
  group_before_.erase(key);
}

std::optional<std::string> ProfileStore::FileText(const PropKey& key) const {
  if (!paged_.count(key)) return std::nullopt;
  if (const auto kept = group_before_.find(key); kept != group_before_.end()) return kept->second;
  const auto r = records_.find(key.first);
  if (r == records_.end()) return std::nullopt;
  const auto v = r->second.props.find(key.second);
  if (v == r->second.props.end()) return std::nullopt;
  return v->second.value.ToString();
}

void ProfileStore::DropPages(int64_t id, uint16_t prop) {
  db_->Prepare("DELETE FROM pages WHERE object=? AND prop_id=?")
      .Bind(1, id)
      .Bind(2, int64_t{prop})
      .Run();
  paged_.erase({id, prop});
  group_before_.erase({id, prop});
  paged_touched_.push_back({id, prop});
}

void ProfileStore::DeleteProp(int64_t id, uint16_t prop) {
  LogChange(id);
  if (paged_in_file_.count({id, prop})) DropPages(id, prop);
  db_->Prepare("DELETE FROM props WHERE object=? AND prop_id=?")
      .Bind(1, id)
      .Bind(2, int64_t{prop})
      .Run();
}

void ProfileStore::DeleteRecordRows(int64_t id) {
  for (auto it = paged_in_file_.lower_bound({id, 0});
       it != paged_in_file_.end() && it->first == id;)
    DropPages(id, (it++)->second);
  db_->Prepare("DELETE FROM props WHERE object=?").Bind(1, id).Run();
  db_->Prepare("DELETE FROM objects WHERE id=?").Bind(1, id).Run();
}

void ProfileStore::Attach(Record& r) {
  LogChange(r.id);
  auto parent = records_.find(r.parent);
  if (parent == records_.end()) return;
  auto& list = r.kind == RecordKind::Folder ? parent->second.folders
               : r.kind == RecordKind::Item ? parent->second.items
                                            : parent->second.hidden;
  list.push_back(r.id);
  if (r.kind == RecordKind::Item && IsUnread(r.props)) ++parent->second.unread;
}

void ProfileStore::ReadStateChanged(const Record& item, bool was_unread) {
  if (item.kind != RecordKind::Item || was_unread == IsUnread(item.props)) return;
  const auto parent = records_.find(item.parent);
  if (parent != records_.end()) parent->second.unread += was_unread ? -1 : 1;
}

void ProfileStore::Detach(const Record& r) {
  LogChange(r.id);
  auto parent = records_.find(r.parent);
  if (parent == records_.end()) return;
  auto& list = r.kind == RecordKind::Folder ? parent->second.folders
               : r.kind == RecordKind::Item ? parent->second.items
                                            : parent->second.hidden;
  const auto gone = std::remove(list.begin(), list.end(), r.id);
  if (gone != list.end() && r.kind == RecordKind::Item && IsUnread(r.props))
    --parent->second.unread;
  list.erase(gone, list.end());
}

void ProfileStore::CollectSubtree(int64_t id, std::vector<int64_t>& out) const {
  out.push_back(id);
  const Record& r = records_.at(id);
  for (const int64_t c : r.folders) CollectSubtree(c, out);
  out.insert(out.end(), r.items.begin(), r.items.end());
  out.insert(out.end(), r.hidden.begin(), r.hidden.end());
}

void ProfileStore::CheckSiblingName(int64_t parent, int64_t self, const std::string& name,
                                    const std::string& member) const {
  const Record* p = Find(parent);
  if (!p) return;
  for (const int64_t c : p->folders)
    if (c != self &&
        os::text::EqualsFolded(StringOf(records_.at(c).props, tag::kDisplayName), name))
      RaiseMapi(hr::kFolderExists, member);
}

bool ProfileStore::IsProtectedFolder(const Record& r) const {
  const StoreInfo& s = stores_.at(static_cast<size_t>(r.store));
  if (r.id == s.root || r.id == s.ipm_root) return true;
  for (const auto& [number, folder] : s.defaults)
    if (folder == r.id) return true;
  return false;
}

int64_t ProfileStore::DeletedItemsOf(int store) const {
  const auto& defaults = stores_.at(static_cast<size_t>(store)).defaults;
  const auto hit = defaults.find(kDeletedItems);
  return hit == defaults.end() ? 0 : hit->second;
}

std::string ProfileStore::InstanceKey(const Record& r) const {
  std::string key;
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(r.id >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) key.push_back(static_cast<char>(r.arrival >> shift));
  return key;
}

Date ProfileStore::NowUtc() const {
  const int64_t ms = machine_.clock().NowUtcMs();
  return os::date::UtcMsToDate(ms - ((ms % 1000) + 1000) % 1000);
}

// ---------------------------------------------------------------------------
// Changes

void ProfileStore::Save(LiveObject& live, const std::string& member) {
  if (live.kind_ != RecordKind::Folder) return SaveChanges(live, member);
  // A folder keeps no refused change: its name and properties read as
  // stored, and its next save is not refused again for the same reason.
  try {
    SaveChanges(live, member);
  } catch (const Error&) {
    live.Discard();
    throw;
  }
}

void ProfileStore::SaveChanges(LiveObject& live, const std::string& member) {
  const Record* old = live.record(member);
  if (!live.dirty_) return;
  if (!live.write_sinks_.empty()) {
    std::erase_if(live.write_sinks_, [](const auto& w) { return w.expired(); });
    bool cancel = false;
    // A copy: a sink may end its own subscription.
    const auto sinks = live.write_sinks_;
    for (const auto& w : sinks)
      if (const auto sink = w.lock(); sink && sink->write) sink->write(cancel);
    if (cancel) Raise(err::kInvalidCall, "ol." + member, "the item's Write was cancelled");
    old = live.record(member);
    if (!live.dirty_) return;
  }
  if (const SaveHook prepare = PrepareSaveHook()) prepare(live, member);
  // An unsaved item goes into its folder, which may have gone meanwhile.
  if (!old) Get(live.folder_, member);
  const std::string entry = old ? EntryID(*old) : std::string();
  faults_.Check(Op::Save, entry, member);
  const int store = live.store_index(member);
  CheckStore(store, true, member);
  if (old && old->change_no != live.base_change_) RaiseMapi(hr::kObjectChanged, member);
  const uint16_t flags_id = PropId(tag::kMessageFlags);
  const bool read_state_only = old && std::all_of(live.touched_.begin(), live.touched_.end(),
                                                  [&](uint16_t id) { return id == flags_id; });
  if (live.kind_ == RecordKind::Folder && live.touched_.count(PropId(tag::kDisplayName)))
    CheckSiblingName(old ? old->parent : live.folder_, live.id_,
                     StringOf(live.bag_, tag::kDisplayName), member);
  const Date now = NowUtc();
  // The store is named as its IPM root: renaming one renames the other.
  const bool renames_store = old && live.kind_ == RecordKind::Folder &&
                             old->id == stores_[store].ipm_root &&
                             live.touched_.count(PropId(tag::kDisplayName));
  const std::string new_name = renames_store ? StringOf(live.bag_, tag::kDisplayName) : "";

  Record made;
  const int64_t change_no = old ? old->change_no + 1 : 1;
  const Date modified = old && read_state_only ? old->modified : now;
  std::vector<uint16_t> deferred;
  try {
    Txn t(*this);
    if (!old) {
      made.store = store;
      made.kind = live.kind_;
      made.parent = live.folder_;
      made.arrival = next_arrival_;
      made.change_no = 1;
      made.created = made.modified = now;
      made.props = live.bag_;
      InsertRecord(made, stores_[store].db_id);
    } else {
      // The modification time changes with the header.
      LogChange(old->id);
      UpdateHeader(old->id, old->parent, old->arrival, change_no, modified);
      for (const uint16_t id : live.touched_) {
        const auto hit = live.bag_.find(id);
        if (hit == live.bag_.end()) {
          DeleteProp(old->id, id);
        } else if (t.grouped()) {
          // Written once, with its value at the group's commit: a long text
          // saved again and again in one turn (a folder's ID list) costs
          // its length once, not at every save.
          LogChange(old->id);
          deferred.push_back(id);
        } else {
          WriteProp(old->id, id, hit->second);
        }
      }
      if (renames_store) {
        db_->Prepare("UPDATE stores SET name=? WHERE id=?")
            .Bind(1, std::string_view(new_name))
            .Bind(2, stores_[store].db_id)
            .Run();
        WriteProp(stores_[store].root, PropId(tag::kDisplayName), {pt::kString8, new_name});
      }
    }
    faults_.Check(Op::Commit, entry, member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  for (const uint16_t id : deferred) deferred_writes_.insert({old->id, id});

  Batch batch;
  if (!old) {
    ++next_arrival_;
    const int64_t id = made.id;
    const int64_t parent = made.parent;
    records_.emplace(id, std::move(made));
    Attach(records_.at(id));
    live.id_ = id;
    live_[id] = live.weak_from_this();
    if (live.kind_ == RecordKind::Item) {
      batch.additions.push_back({EventKind::ItemAdd, parent, id, {}});
      batch.Changed(parent);
    }
  } else {
    Record& r = records_.at(old->id);
    const bool was_unread = IsUnread(r.props);
    // The file keeps the record's text until the group's commit writes it.
    for (const uint16_t id : deferred) {
      const PropKey key{r.id, id};
      if (!paged_.count(key) || group_before_.count(key)) continue;
      if (std::optional<std::string> text = FileText(key))
        group_before_.emplace(key, std::move(*text));
      else
        paged_.erase(key);
    }
    // The working bag is cleared below: its values move (a long text is
    // not copied once more).
    for (const uint16_t id : live.touched_) {
      const auto hit = live.bag_.find(id);
      if (hit != live.bag_.end())
        r.props[id] = std::move(hit->second);
      else
        r.props.erase(id);
    }
    r.change_no = change_no;
    r.modified = modified;
    ReadStateChanged(r, was_unread);
    if (live.kind_ == RecordKind::Item) {
      batch.additions.push_back({EventKind::ItemChange, r.parent, r.id, {}});
      if (was_unread != IsUnread(r.props)) batch.Changed(r.parent);
    } else if (live.kind_ == RecordKind::Folder) {
      batch.Changed(r.id);
    }
    if (renames_store) {
      stores_[store].name = new_name;
      records_.at(stores_[store].root).props[PropId(tag::kDisplayName)] = {pt::kString8, new_name};
    }
  }
  live.base_change_ = records_.at(live.id_).change_no;
  live.touched_.clear();
  live.bag_.clear();
  live.dirty_ = false;
  Emit(batch);
}

int64_t ProfileStore::CreateFolder(int64_t parent, const std::string& name, int item_type,
                                   int folder_kind, const std::string& member) {
  const Record& p = Get(parent, member);
  if (p.kind != RecordKind::Folder) RaiseMapi(hr::kNotFound, member);
  CheckStore(p.store, true, member);
  CheckSiblingName(parent, 0, name, member);
  Record f;
  f.kind = RecordKind::Folder;
  f.parent = parent;
  f.arrival = next_arrival_;
  f.change_no = 1;
  f.created = f.modified = NowUtc();
  f.folder_kind = folder_kind;
  f.item_type = item_type;
  f.props[PropId(tag::kDisplayName)] = {pt::kString8, name};
  const int store = p.store;
  try {
    Txn t(*this);
    f.store = store;
    InsertRecord(f, stores_[store].db_id);
    faults_.Check(Op::Commit, {}, member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  ++next_arrival_;
  const int64_t id = f.id;
  records_.emplace(id, std::move(f));
  Attach(records_.at(id));
  Batch batch;
  batch.additions.push_back({EventKind::FolderAdd, parent, id, {}});
  batch.Changed(parent);
  Emit(batch);
  return id;
}

void ProfileStore::Delete(int64_t id, const std::string& member) {
  const Record& r = Get(id, member);
  faults_.Check(Op::Delete, EntryID(r), member);
  CheckStore(r.store, true, member);
  if (r.kind == RecordKind::Folder && IsProtectedFolder(r)) RaiseMapi(hr::kAccessDenied, member);
  const int64_t deleted = DeletedItemsOf(r.store);
  bool inside = deleted == 0 || r.kind == RecordKind::Hidden;
  for (int64_t up = r.parent; !inside && up; up = Get(up, member).parent) inside = up == deleted;
  if (inside) {
    RemoveForGood(id, member);
    return;
  }
  const int64_t from = r.parent;
  try {
    Txn t(*this);
    UpdateHeader(id, deleted, next_arrival_, r.change_no, r.modified);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  Record& live = records_.at(id);
  Detach(live);
  live.parent = deleted;
  live.arrival = next_arrival_++;
  Attach(live);
  Batch batch;
  const bool folder = live.kind == RecordKind::Folder;
  batch.removals.push_back(
      {folder ? EventKind::FolderRemove : EventKind::ItemRemove, from, id, InstanceKey(live)});
  batch.additions.push_back({folder ? EventKind::FolderAdd : EventKind::ItemAdd, deleted, id, {}});
  batch.Changed(from);
  batch.Changed(deleted);
  Emit(batch);
}

int64_t ProfileStore::Move(int64_t id, int64_t folder, const std::string& member) {
  const Record& r = Get(id, member);
  if (r.kind != RecordKind::Item) Raise(err::kInvalidCall, "ol." + member);
  const Record& target = Get(folder, member);
  if (target.kind != RecordKind::Folder) RaiseMapi(hr::kNotFound, member);
  faults_.Check(Op::Move, EntryID(r), member);
  CheckStore(r.store, true, member);
  CheckStore(target.store, true, member);
  if (target.id == r.parent) return id;
  const int64_t from = r.parent;
  Batch batch;
  if (target.store == r.store) {
    try {
      Txn t(*this);
      UpdateHeader(id, folder, next_arrival_, r.change_no, r.modified);
      faults_.Check(Op::Commit, EntryID(r), member);
      t.Commit();
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, member);
    }
    Record& moved = records_.at(id);
    batch.removals.push_back({EventKind::ItemRemove, from, id, InstanceKey(moved)});
    Detach(moved);
    moved.parent = folder;
    moved.arrival = next_arrival_++;
    Attach(moved);
    batch.additions.push_back({EventKind::ItemAdd, folder, id, {}});
  } else {
    Record made;
    made.kind = RecordKind::Item;
    made.parent = folder;
    made.arrival = next_arrival_;
    made.change_no = 1;
    made.created = r.created;
    made.modified = r.modified;
    made.props = Remap(r.props, r.store, target.store);
    const int store = target.store;
    try {
      Txn t(*this);
      made.store = store;
      InsertRecord(made, stores_[store].db_id);
      DeleteRecordRows(id);
      faults_.Check(Op::Commit, EntryID(r), member);
      t.Commit();
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, member);
    }
    ++next_arrival_;
    batch.removals.push_back({EventKind::ItemRemove, from, id, InstanceKey(r)});
    Detach(r);
    records_.erase(id);
    const int64_t made_id = made.id;
    records_.emplace(made_id, std::move(made));
    Attach(records_.at(made_id));
    batch.additions.push_back({EventKind::ItemAdd, folder, made_id, {}});
    id = made_id;
  }
  batch.Changed(from);
  batch.Changed(folder);
  Emit(batch);
  return id;
}

int64_t ProfileStore::Copy(int64_t id, const std::string& member) {
  const Record& r = Get(id, member);
  if (r.kind != RecordKind::Item) Raise(err::kInvalidCall, "ol." + member);
  faults_.Check(Op::Copy, EntryID(r), member);
  CheckStore(r.store, true, member);
  Record made;
  made.kind = r.kind;
  made.parent = r.parent;
  made.arrival = next_arrival_;
  made.change_no = 1;
  made.created = made.modified = NowUtc();
  made.props = r.props;
  const int store = r.store;
  try {
    Txn t(*this);
    made.store = store;
    InsertRecord(made, stores_[store].db_id);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  ++next_arrival_;
  const int64_t made_id = made.id;
  const int64_t parent = made.parent;
  records_.emplace(made_id, std::move(made));
  Attach(records_.at(made_id));
  Batch batch;
  batch.additions.push_back({EventKind::ItemAdd, parent, made_id, {}});
  batch.Changed(parent);
  Emit(batch);
  return made_id;
}

void ProfileStore::CheckFolderTarget(const Record& folder, const Record& target,
                                     const std::string& member) const {
  if (folder.kind != RecordKind::Folder || target.kind != RecordKind::Folder)
    Raise(err::kTypeMismatch, "ol." + member);
  CheckStore(folder.store, false, member);
  CheckStore(target.store, true, member);
  const StoreInfo& t = stores_.at(static_cast<size_t>(target.store));
  if (target.id == t.root) RaiseMapi(hr::kAccessDenied, member);
  for (const Record* up = &target; up; up = Find(up->parent))
    if (up->id == folder.id) RaiseMapi(hr::kFolderCycle, member);
  CheckSiblingName(target.id, folder.id, StringOf(folder.props, tag::kDisplayName), member);
}

// Gives the target store the named IDs of the sub-tree before the copy's
// transaction (each new name is a commit of its own, as for an item).
void ProfileStore::MapNamedIds(int64_t id, int store) {
  std::vector<int64_t> all;
  CollectSubtree(id, all);
  for (const int64_t d : all) {
    const Record& r = records_.at(d);
    if (r.store != store) Remap(r.props, r.store, store);
  }
}

// Inserts copies of the sub-tree in arrival order (a folder, its
// sub-folders, its items, its hidden items), so that a reload attaches them
// as they were.
void ProfileStore::CopyTree(const Record& from, int64_t parent, int store, int64_t store_db,
                            Date now, int64_t& arrival, std::vector<Record>& made) {
  Record r;
  r.store = store;
  r.kind = from.kind;
  r.parent = parent;
  r.arrival = arrival++;
  r.change_no = 1;
  r.created = r.modified = now;
  r.folder_kind = from.folder_kind;
  r.item_type = from.item_type;
  r.props = Remap(from.props, from.store, store);
  InsertRecord(r, store_db);
  const int64_t id = r.id;
  made.push_back(std::move(r));
  for (const int64_t c : from.folders)
    CopyTree(records_.at(c), id, store, store_db, now, arrival, made);
  for (const auto* list : {&from.items, &from.hidden})
    for (const int64_t c : *list) CopyTree(records_.at(c), id, store, store_db, now, arrival, made);
}

void ProfileStore::MoveFolder(int64_t id, int64_t parent, const std::string& member) {
  const Record& r = Get(id, member);
  const Record& target = Get(parent, member);
  if (r.kind == RecordKind::Folder && IsProtectedFolder(r)) RaiseMapi(hr::kAccessDenied, member);
  faults_.Check(Op::Move, EntryID(r), member);
  CheckStore(r.store, true, member);
  CheckFolderTarget(r, target, member);
  if (r.parent == parent) return;
  const int64_t from = r.parent;
  Batch batch;
  batch.removals.push_back({EventKind::FolderRemove, from, id, InstanceKey(r)});
  if (target.store == r.store) {
    try {
      Txn t(*this);
      UpdateHeader(id, parent, next_arrival_, r.change_no, r.modified);
      faults_.Check(Op::Commit, EntryID(r), member);
      t.Commit();
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, member);
    }
    Record& moved = records_.at(id);
    Detach(moved);
    moved.parent = parent;
    moved.arrival = next_arrival_++;
    Attach(moved);
    batch.additions.push_back({EventKind::FolderAdd, parent, id, {}});
  } else {
    // Another store: new records with their own entry IDs, the old ones go.
    std::vector<Record> made;
    std::vector<int64_t> doomed;
    CollectSubtree(id, doomed);
    int64_t arrival = next_arrival_;
    const int store = target.store;
    MapNamedIds(id, store);
    try {
      Txn t(*this);
      CopyTree(r, parent, store, stores_[store].db_id, NowUtc(), arrival, made);
      // Entry IDs change, the times of the records do not.
      for (size_t i = 0; i < made.size(); ++i) {
        const Record& src = records_.at(doomed[i]);
        made[i].created = src.created;
        made[i].modified = src.modified;
        db_->Prepare("UPDATE objects SET created=?, modified=? WHERE id=?")
            .Bind(1, src.created.Serial())
            .Bind(2, src.modified.Serial())
            .Bind(3, made[i].id)
            .Run();
      }
      for (const int64_t d : doomed) DeleteRecordRows(d);
      faults_.Check(Op::Commit, EntryID(r), member);
      t.Commit();
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, member);
    }
    next_arrival_ = arrival;
    Detach(r);
    for (const int64_t d : doomed) records_.erase(d);
    const int64_t top = made.front().id;
    for (auto& m : made) {
      const int64_t made_id = m.id;
      records_.emplace(made_id, std::move(m));
      Attach(records_.at(made_id));
    }
    batch.additions.push_back({EventKind::FolderAdd, parent, top, {}});
  }
  batch.Changed(from);
  batch.Changed(parent);
  Emit(batch);
}

int64_t ProfileStore::CopyFolder(int64_t id, int64_t parent, const std::string& member) {
  const Record& r = Get(id, member);
  const Record& target = Get(parent, member);
  if (r.kind == RecordKind::Folder && (r.id == stores_.at(static_cast<size_t>(r.store)).root ||
                                       r.id == stores_.at(static_cast<size_t>(r.store)).ipm_root))
    RaiseMapi(hr::kAccessDenied, member);
  faults_.Check(Op::Copy, EntryID(r), member);
  CheckFolderTarget(r, target, member);
  if (r.parent == parent) RaiseMapi(hr::kFolderExists, member);
  std::vector<Record> made;
  int64_t arrival = next_arrival_;
  const int store = target.store;
  MapNamedIds(id, store);
  try {
    Txn t(*this);
    CopyTree(r, parent, store, stores_[store].db_id, NowUtc(), arrival, made);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  next_arrival_ = arrival;
  const int64_t top = made.front().id;
  for (auto& m : made) {
    const int64_t made_id = m.id;
    records_.emplace(made_id, std::move(m));
    Attach(records_.at(made_id));
  }
  Batch batch;
  batch.additions.push_back({EventKind::FolderAdd, parent, top, {}});
  batch.Changed(parent);
  Emit(batch);
  return top;
}

void ProfileStore::RemoveForGood(int64_t id, const std::string& member) {
  const Record& r = Get(id, member);
  if (r.kind == RecordKind::Folder && IsProtectedFolder(r)) RaiseMapi(hr::kAccessDenied, member);
  std::vector<int64_t> doomed;
  CollectSubtree(id, doomed);
  try {
    Txn t(*this);
    for (const int64_t d : doomed) DeleteRecordRows(d);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  Batch batch;
  if (r.kind != RecordKind::Hidden) {
    const bool folder = r.kind == RecordKind::Folder;
    batch.removals.push_back(
        {folder ? EventKind::FolderRemove : EventKind::ItemRemove, r.parent, id, InstanceKey(r)});
    batch.Changed(r.parent);
  }
  Detach(r);
  for (const int64_t d : doomed) records_.erase(d);
  Emit(batch);
}

void ProfileStore::Edit(int64_t id, const PropertyBag& set, const std::string& member) {
  const Record& r = Get(id, member);
  const int64_t change_no = r.change_no + 1;
  const bool read_state_only =
      !set.empty() && std::all_of(set.begin(), set.end(), [](const auto& p) {
        return p.first == PropId(tag::kMessageFlags);
      });
  const Date modified = read_state_only ? r.modified : NowUtc();
  try {
    Txn t(*this);
    LogChange(id);
    UpdateHeader(id, r.parent, r.arrival, change_no, modified);
    for (const auto& [prop, value] : set) WriteProp(id, prop, value);
    faults_.Check(Op::Commit, EntryID(r), member);
    t.Commit();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, member);
  }
  Record& e = records_.at(id);
  const bool was_unread = IsUnread(e.props);
  for (const auto& [prop, value] : set) e.props[prop] = value;
  e.change_no = change_no;
  e.modified = modified;
  ReadStateChanged(e, was_unread);
  Batch batch;
  if (e.kind == RecordKind::Item) {
    batch.additions.push_back({EventKind::ItemChange, e.parent, id, {}});
    if (was_unread != IsUnread(e.props)) batch.Changed(e.parent);
  } else if (e.kind == RecordKind::Folder) {
    batch.Changed(id);
  }
  Emit(batch);
}

// ---------------------------------------------------------------------------
// Events

std::shared_ptr<Subscription> ProfileStore::Subscribe(
    Channel channel, int64_t source, std::function<void(const StoreEvent&)> deliver) {
  auto sub = std::make_shared<Subscription>(Subscription{std::move(deliver)});
  auto& list = subscriptions_[{static_cast<int>(channel), source}];
  std::erase_if(list, [](const std::weak_ptr<Subscription>& w) { return w.expired(); });
  list.push_back(sub);
  return sub;
}

void ProfileStore::Emit(Batch& batch) {
  for (const auto& e : batch.removals) Post(e);
  for (const auto& e : batch.additions) Post(e);
  for (const int64_t folder : batch.changed) {
    const Record* f = Find(folder);
    if (f && f->parent) Post({EventKind::FolderChange, f->parent, folder, {}});
  }
  std::erase_if(commit_hooks_, [](const auto& w) { return w.expired(); });
  if (commit_hooks_.empty()) return;
  std::vector<int64_t> items;
  bool listed = true;
  for (const auto& e : batch.additions) {
    if (e.kind == EventKind::ItemAdd || e.kind == EventKind::ItemChange)
      items.push_back(e.subject);
    else if (e.kind == EventKind::FolderAdd || e.kind == EventKind::StoreAdd)
      listed = false;
  }
  RunCommitHooks(listed ? &items : nullptr);
}

void ProfileStore::RunCommitHooks(const std::vector<int64_t>* items) {
  std::erase_if(commit_hooks_, [](const auto& w) { return w.expired(); });
  for (const auto& w : std::vector(commit_hooks_))
    if (const auto hook = w.lock()) (*hook)(items);
}

void ProfileStore::SaveCategories() {
  std::string all;
  for (const auto& c : categories_) {
    if (!all.empty()) all += "\n";
    all += std::to_string(c.color) + "\t" + c.name;
  }
  faults_.Check(Op::Commit, {}, "Categories");
  try {
    db_->Prepare("INSERT OR REPLACE INTO meta(key, value) VALUES('categories', ?)")
        .Bind(1, std::string_view(all))
        .Run();
  } catch (const sql::Failure&) {
    RaiseMapi(hr::kCallFailed, "Categories");
  }
}

void ProfileStore::Post(const StoreEvent& event) {
  Channel channel = Channel::Folders;
  switch (event.kind) {
    case EventKind::ItemAdd:
    case EventKind::ItemChange:
    case EventKind::ItemRemove:
      channel = Channel::Items;
      break;
    case EventKind::StoreAdd:
    case EventKind::StoreRemove:
      channel = Channel::Stores;
      break;
    default:
      break;
  }
  PostTo(channel, event.source, event);
  // The name space's Folders are the IPM roots: they raise what the store
  // roots' Folders raise.
  if (channel == Channel::Folders && event.source != 0)
    for (const auto& st : stores_)
      if (st.root == event.source) PostTo(channel, 0, event);
}

void ProfileStore::PostTo(Channel channel, int64_t source, const StoreEvent& event) {
  const auto hit = subscriptions_.find({static_cast<int>(channel), source});
  if (hit == subscriptions_.end()) return;
  // One task per sink: a sink that raises or pumps leaves the others of the
  // same event as they were.
  for (const auto& w : hit->second) {
    if (w.expired()) continue;
    loop_.Post([w, event] {
      if (const auto sub = w.lock()) sub->deliver(event);
    });
  }
}

}  // namespace tov::ol
