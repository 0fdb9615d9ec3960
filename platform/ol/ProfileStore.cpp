/*
 * Keeps a mail profile's stores, folders, items and properties in memory, backed by an SQLite
 * database. Opening locks and checks the file, creates the schema, loads the tables into records
 * and tests their references before the store joins the machine's commit group. EnterChange starts
 * one SQL transaction for a group of changes and CommitOpenGroup ends it; if that commit fails,
 * memory is rebuilt from the file so that the two agree again. A LiveObject is a handle on one
 * record: it reads through to the store until its first write, then works on its own copy. Faults
 * makes chosen operations fail on demand, just before the real database step.
 */
#include "platform/ol/ProfileStore.h"

#include "platform/ol/ProfileStore_internal.h"

namespace tov::ol {
namespace {

// 2: long texts in pages.
constexpr int kSchemaVersion = 2;

// The provider part of every store ID.
constexpr std::array<uint8_t, 16> kProvider = {0x4E, 0x2F, 0x5A, 0x11, 0x0C, 0x6B, 0x4D, 0x3A,
                                               0x9E, 0x58, 0x7B, 0x1C, 0x2D, 0x3E, 0x4F, 0x50};

// Runs on every open, so an older file gains the tables it lacks. The value columns of meta and
// props have no declared type: SQLite keeps what was bound, and Load picks the reader from the key
// or from props.type. store_root and ipm_root may be NULL because AddStore fills them in after the
// store row exists. AUTOINCREMENT keeps the ID of a deleted object from being given out again, but
// an ID from a rolled back transaction can come back.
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

// number is the key in StoreInfo::defaults and in the default_folders table; item_type is copied
// into the folder's record.
struct DefaultFolderRow {
  int number;
  const char* name;
  int item_type;
};
// AddStore creates the folders in this order, so it also decides their arrival numbers.
constexpr DefaultFolderRow kDefaultFolders[] = {
    {3, "Deleted Items", 0}, {6, "Inbox", 0},     {4, "Outbox", 0},   {5, "Sent Items", 0},
    {9, "Calendar", 1},      {10, "Contacts", 2}, {11, "Journal", 4}, {12, "Notes", 5},
    {13, "Tasks", 3},        {16, "Drafts", 0}};

}  // namespace

using namespace store_internal;


// ---------------------------------------------------------------------------
// Faults

void Faults::Fail(Op op, int32_t code, int times, std::string entry_id, int after) {
  // The ID is upper-cased here and again in Check, so hex IDs match in either case; an empty ID
  // matches every object. With times 2 and after 1, the first matching check passes, the next two
  // raise and the entry is then gone.
  armed_.push_back({op, code, times, os::text::Upper(entry_id), after});
}

// Raises the first armed fault that matches the operation and the ID, and returns quietly if there
// is none.
void Faults::Check(Op op, std::string_view entry_id, const std::string& member) {
  // A full disk comes before the armed faults, so those are not used up while it lasts.
  if (disk_full_ && op == Op::Commit) RaiseMapi(hr::kNotEnoughDisk, member);
  for (auto it = armed_.begin(); it != armed_.end(); ++it) {
    if (it->op != op) continue;
    if (!it->entry_id.empty() && it->entry_id != os::text::Upper(entry_id)) continue;
    // A pass is used up by one matching check, but the search goes on: a later entry can still
    // fail the same call.
    if (it->pass > 0) {
      --it->pass;
      continue;
    }
    // The code is copied first because erase destroys the entry. RaiseMapi throws, so the loop
    // never steps on from the erased iterator.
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

// An id_ of 0 means the object was never saved and the store has nothing to forget. store_ is a
// shared pointer, so the store is still there for this call.
LiveObject::~LiveObject() {
  if (id_ != 0) store_->Forget(id_, this);
}

// Returns null for an object not saved yet and raises if the record has gone. The record is looked
// up on each call, so a deletion is noticed at the next access; callers should not keep the
// pointer.
const Record* LiveObject::record(const std::string& member) const {
  if (id_ == 0) return nullptr;
  const Record* r = store_->Find(id_);
  if (!r) RaiseMapi(hr::kObjectDeleted, member);
  return r;
}

// Once the object is saved its record decides; the index given to the constructor counts only
// until then. folder() follows the same rule.
int LiveObject::store_index(const std::string& member) const {
  const Record* r = record(member);
  return r ? r->store : store_index_;
}

int64_t LiveObject::folder(const std::string& member) const {
  const Record* r = record(member);
  return r ? r->parent : folder_;
}

// A clean saved object reads from its record, a changed or unsaved one from bag_. Computed
// properties come from the record even when there are unsaved changes, since Write and Remove
// never let them into the copy.
std::optional<PropValue> LiveObject::Read(uint32_t t, const std::string& member) {
  const Record* r = record(member);
  if (r && (!dirty_ || IsComputed(PropId(t)))) return store_->ReadTag(*r, t);
  // A computed property gets this far only on an unsaved object, where there is no record to
  // compute it from.
  if (IsComputed(PropId(t)) || IsInternalProp(PropId(t))) return std::nullopt;
  return Lookup(bag_, t);
}

// The reference points into the store's record while the object is clean and into bag_ after the
// first write, so it must not be held across a write.
const PropertyBag& LiveObject::Bag(const std::string& member) {
  const Record* r = record(member);
  if (r && !dirty_) return r->props;
  return bag_;
}

// Copies the record into bag_ before the first change. Once dirty_ is set it does nothing, or a
// second write would wipe out the first. An unsaved object has no record and keeps the bag it has.
void LiveObject::Refresh(const std::string& member, uint16_t except) {
  if (dirty_) return;
  if (const Record* r = record(member)) {
    // The property about to be written is not copied only to be replaced
    // (a folder's long ID list).
    bag_.clear();
    // Both maps have the same order, so the end is always the right hint and each insert avoids a
    // search.
    for (const auto& [id, value] : r->props)
      if (id != except) bag_.emplace_hint(bag_.end(), id, value);
    // Remembers which state of the record the copy was taken from.
    base_change_ = r->change_no;
  }
}

// Refresh has to run before dirty_ is set: it would skip the copy otherwise, and bag_ would hold
// this one property without the rest of the record.
void LiveObject::Write(uint16_t id, PropValue value, const std::string& member) {
  if (IsComputed(id)) RaiseMapi(hr::kAccessDenied, member);
  Refresh(member, id);
  bag_[id] = std::move(value);
  touched_.insert(id);
  dirty_ = true;
}

// The ID goes into touched_ although bag_ no longer has it; that is what tells a removed property
// from one that was never changed.
void LiveObject::Remove(uint16_t id, const std::string& member) {
  if (IsComputed(id)) RaiseMapi(hr::kAccessDenied, member);
  Refresh(member);
  bag_.erase(id);
  touched_.insert(id);
  dirty_ = true;
}

// id_ stays, so a saved object reads from its record again, while an unsaved one loses all it was
// given.
void LiveObject::Discard() {
  bag_.clear();
  touched_.clear();
  dirty_ = false;
}

// Returns true if the change belongs to the open group transaction, which the first change of a
// group begins. Out of turn it returns false, after calling the group's Barrier if a transaction
// is still open.
bool ProfileStore::EnterChange() {
  os::CommitGroup& group = machine_.loop().commits();
  if (!group.InTurn()) {
    if (group_open_) group.Barrier();
    return false;
  }
  // The flag is set only after BEGIN has succeeded, so a failed BEGIN leaves nothing for
  // CommitOpenGroup to end.
  if (!group_open_) {
    db_->Exec("BEGIN IMMEDIATE");
    group_open_ = true;
  }
  return true;
}

// Writes the deferred properties, commits and then runs the commit hooks. Without an open group or
// a database it does nothing, so it can be called again at any time.
void ProfileStore::CommitOpenGroup() {
  if (!group_open_ || !db_) return;
  // Cleared before any work, so that a call after a failure does not try to commit the same group
  // again.
  group_open_ = false;
  // The swap empties the member whichever way the commit ends.
  std::set<std::pair<int64_t, uint16_t>> deferred;
  deferred.swap(deferred_writes_);
  try {
    // The set names properties, not values: what is written is the value in memory now, so a
    // property changed ten times in the group costs one write here.
    for (const auto& [id, prop] : deferred) {
      const auto r = records_.find(id);
      if (r == records_.end()) continue;  // removed since
      const auto v = r->second.props.find(prop);
      if (v != r->second.props.end()) WriteProp(id, prop, v->second);
    }
    // Checked inside the try block, so an armed fault takes the same path of rollback and reload
    // as a failing COMMIT.
    faults_.Check(Op::GroupCommit, {}, "Commit");
    db_->Exec("COMMIT");
    paged_touched_.clear();
    group_before_.clear();
  } catch (...) {
    // SQLite may have ended the transaction by itself after an error, and ROLLBACK then fails;
    // that failure is dropped so that the reload still runs.
    try {
      db_->Exec("ROLLBACK");
    } catch (const sql::Failure&) {
    }
    // Every save of the group is gone from the file; memory must not keep
    // what a restart would not find.
    ReloadFromFile();
    // Throws the first error again: a database failure becomes kCallFailed, while others, such as
    // an armed fault, reach the caller unchanged.
    try {
      throw;
    } catch (const sql::Failure&) {
      RaiseMapi(hr::kCallFailed, "Commit");
    }
  }
  // Reached only after a successful COMMIT, so the hooks never run for a group that was lost.
  ++disk_commits_;
  const std::vector<int64_t> none;
  RunCommitHooks(&none);
}

// Load only adds to the containers and only raises next_arrival_, so all that came from the file
// is reset first. Afterwards the live handles are matched against the records that were found.
void ProfileStore::ReloadFromFile() {
  stores_.clear();
  categories_.clear();
  records_.clear();
  default_store_ = -1;
  next_arrival_ = 1;
  change_log_.clear();
  ++log_era_;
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
      // With dirty_ left set, Refresh would return early and writes would go on into the dead
      // copy. Now the next write looks up the record and raises kObjectDeleted.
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
  // Leaves the group before the database closes, so the group cannot call a store without one. The
  // lock goes last, when no connection to the file remains.
  machine_.loop().commits().Leave(this);
  db_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
}

// Closes without committing, as if the process had died: changes of the open group are lost and
// the lock is released.
void ProfileStore::DropFiles() {
  // The open group dies with the process: closing rolls it back.
  group_open_ = false;
  deferred_writes_.clear();
  machine_.loop().commits().Leave(this);
  db_.reset();
  if (lock_fd_ >= 0) close(lock_fd_);
  // Keeps the destructor from closing the descriptor a second time, when its number may already
  // belong to another file.
  lock_fd_ = -1;
}

// An empty path gives a database in memory, with no lock and no integrity check. If a step throws,
// the shared pointer destroys the half-open store, which closes the database and drops the lock.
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
      // LOCK_NB makes a taken lock fail at once instead of waiting. The lock belongs to this open
      // descriptor, so a second Open of the same profile within this process is refused too.
      if (flock(ps->lock_fd_, LOCK_EX | LOCK_NB) != 0)
        RaiseMapi(errno == EWOULDBLOCK ? hr::kProfileInUse : hr::kLogonFailed, member);
      // The file is created here because SQLite would create it with its own default mode; it then
      // opens the existing file.
      const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
      if (fd < 0) RaiseMapi(hr::kLogonFailed, member);
      close(fd);
      ps->db_ = std::make_unique<sql::Database>(file.string());
      // Exclusive mode is set before WAL is first used, so SQLite keeps the WAL index in its own
      // memory and needs no shared memory file.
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
        // A row may start with a heading line, which is cut off: "*** in database main ***\nPage
        // 5: never used" leaves "Page 5: never used". A heading alone becomes empty and is skipped
        // below.
        if (row.rfind("*** ", 0) == 0)
          row = row.find('\n') == std::string::npos ? "" : row.substr(row.find('\n') + 1);
        std::replace(row.begin(), row.end(), '\n', ' ');
        if (row.empty()) continue;
        if (!verdict.empty()) verdict += "; ";
        verdict += row;
      }
      check.Reset();
      // No row at all is not "ok" either, so it is refused like a finding.
      if (verdict.empty()) verdict = "no answer";
      if (verdict != "ok") throw DamagedProfile("the file fails its integrity check: " + verdict);
    }
    // The order matters: Load needs all tables, also those an older file lacks, and CheckLoaded
    // needs all records. The store joins the commit group last, when it is complete.
    ps->CreateSchema();
    ps->Load();
    ps->CheckLoaded();
    machine.loop().commits().Join(ps.get(), os::CommitGroup::kStore);
  } catch (const sql::Failure& e) {
    throw DamagedProfile(std::string("the file cannot be read: ") + e.what());
  }
  return ps;
}

// A new database gets its three meta rows in one transaction, so a crash cannot leave the schema
// version without the others. Load then reads them back.
void ProfileStore::CreateSchema() {
  db_->Exec(kSchema);
  auto& schema = db_->Prepare("SELECT value FROM meta WHERE key='schema'");
  if (schema.Step()) {
    const int64_t version = schema.Int(0);
    // Ends the read before the same row is updated.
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

// Reads the tables in the order of their references: stores first, since later rows name a store
// by its database ID, then objects, then their properties and pages. A row that refers to nothing
// raises DamagedProfile.
void ProfileStore::Load() {
  // 0 stands for no default store; the ID becomes an index only when the stores are read.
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
        // "4<TAB>Red<LF>5<TAB>Blue" gives Red with colour 4 and Blue with colour 5. A line without
        // a tab is skipped, and the last line needs no line feed.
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
    // "pos < 0" is 0 for open stores and 1 for closed ones, so the closed ones come last. The
    // index of a store is its place in this order and is not kept in the file.
    auto& q = db_->Prepare(
        "SELECT id, uid, name, kind, pst_path, ost_path, is_cached, store_root, ipm_root, "
        "next_named, pos FROM stores ORDER BY pos < 0, pos");
    while (q.Step()) {
      StoreInfo s;
      s.db_id = q.Int(0);
      const std::string uid = q.Blob(1);
      // Copies at most the 16 bytes the array holds, however long the blob is.
      std::copy_n(uid.begin(), std::min<size_t>(uid.size(), 16), s.uid.begin());
      s.name = q.Text(2);
      s.kind = static_cast<int>(q.Int(3));
      s.pst_path = q.Text(4);
      s.ost_path = q.Text(5);
      s.cached = q.Int(6) != 0;
      s.root = q.Int(7);
      s.ipm_root = q.Int(8);
      s.next_named = static_cast<uint16_t>(q.Int(9));
      // Closed stores are loaded too, because their objects and folders still refer to them.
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
      // Key() is taken before the key is moved into the second map. The two maps are the two
      // directions of one relation and must change together.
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
      // The next arrival number stays above every number in use, as new records are placed after
      // the loaded ones.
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
      // The stored type picks both the column reader and the C++ type in the variant; types not
      // listed are read as text.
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
  // Pages are joined before Attach runs, so each record is attached with its full values, in order
  // of arrival.
  LoadPages();
  for (const int64_t id : order) Attach(records_.at(id));
}

// Joins the pages of each long value and puts the result in place of the value read from props;
// the type stays as it was.
void ProfileStore::LoadPages() {
  auto& q =
      db_->Prepare("SELECT object, prop_id, page, text FROM pages ORDER BY object, prop_id, page");
  std::map<PropKey, std::string> texts;
  while (q.Step()) {
    const PropKey key{q.Int(0), static_cast<uint16_t>(q.Int(1))};
    std::string& text = texts[key];
    // Page n fits only when exactly n full pages are already there. After pages 0 and 1 the text
    // has 2 * kPage bytes, so the next must be page 2; a short page can only be the last, since
    // anything after it fails the remainder test.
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
    // The two folder() tests come first and prove that both IDs exist, so the Find results after
    // them are not null.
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
    // Parent 0 is reserved for the root of a store; any other record with it would hang in no
    // tree.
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
    // Two folders that are each other's parent would keep this going forever; the count stops it.
    // The walk simply ends at a missing ancestor, because the record that names it fails the
    // parent test in its own turn.
    for (const Record* up = p; up && up->parent != 0; up = Find(up->parent))
      if (++steps > records_.size())
        throw DamagedProfile(name + " is inside a folder that is its own ancestor");
  }
}

// ---------------------------------------------------------------------------
// Stores

int ProfileStore::AddStore(const std::string& name, int kind, bool make_default) {
  // Builds the store in local variables and in the database first, and touches the members only
  // after the commit, so a failure leaves memory as it was. The first store becomes the default
  // even if the caller did not ask for it.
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
    // Read at once, because the folder inserts that follow change the last insert ID.
    s.db_id = db_->LastInsertId();
    const int index = StoreCount();
    // Counts on a local copy; next_arrival_ moves on only after the commit.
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
      // A store that is not the default gets only the kDeletedItems folder.
      if (!first_default && row.number != kDeletedItems) continue;
      s.defaults[row.number] = make(s.ipm_root, row.name, kFolderGeneric, row.item_type);
    }
    // The folders need the store's ID and the store needs theirs, so the roots are filled in by a
    // second statement.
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
  // The store is already in stores_ at the index its records carry, so Attach finds it there. The
  // ID is copied before the record is moved away.
  for (auto& r : made) {
    const int64_t id = r.id;
    records_.emplace(id, std::move(r));
    Attach(records_.at(id));
  }
  // Posted last, when the store and its folders can be looked up.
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

// The store keeps its place in stores_ and is only marked closed, so the indexes of the others
// stay valid. The default store cannot be closed, and a second close raises kNotFound.
void ProfileStore::CloseStore(int store, const std::string& member) {
  StoreInfo& s = stores_.at(static_cast<size_t>(store));
  if (s.closed) RaiseMapi(hr::kNotFound, member);
  if (store == default_store_) Raise(err::kInvalidCall, "ol." + member);
  faults_.Check(Op::Commit, {}, member);
  try {
    // The negative position is what Load takes as closed.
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

// The members change only after the row is written, so a failure leaves the old paths in force.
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

// SetMeta comes first: if it raises, version_ keeps the value the file still has. SetExchangeMode
// does the same.
void ProfileStore::SetVersion(const std::string& version) {
  SetMeta("version", Variant(version));
  version_ = version;
}

void ProfileStore::SetExchangeMode(int32_t mode) {
  SetMeta("exchange_mode", Variant(mode));
  exchange_mode_ = mode;
}

// Four zero bytes, 16 provider bytes and the 16 byte uid make 36 bytes, or 72 hex digits.
std::string ProfileStore::StoreID(int store) const {
  std::string bytes(4, '\0');
  bytes.append(reinterpret_cast<const char*>(kProvider.data()), kProvider.size());
  const auto& uid = stores_.at(static_cast<size_t>(store)).uid;
  bytes.append(reinterpret_cast<const char*>(uid.data()), uid.size());
  return ToHex(bytes);
}

// The reverse of StoreID. Text of the wrong form raises kInvalidEntryId; a well-formed ID of an
// unknown or closed store raises kNotFound. The uid starts at byte 20, after the 4 zero bytes and
// the provider.
int ProfileStore::StoreFromID(std::string_view store_id, const std::string& member) const {
  const auto bytes = FromHex(store_id);
  if (!bytes || bytes->size() != 36 || bytes->compare(0, 4, std::string(4, '\0')) != 0 ||
      bytes->compare(4, 16, std::string(reinterpret_cast<const char*>(kProvider.data()), 16)) != 0)
    RaiseMapi(hr::kInvalidEntryId, member);
  for (int i = 0; i < StoreCount(); ++i)
    if (!stores_[i].closed && SameUid(stores_[i].uid, *bytes, 20)) return i;
  RaiseMapi(hr::kNotFound, member);
}

// An offline store is reported before a closed one, and read_only matters only when the caller
// means to write.
void ProfileStore::CheckStore(int store, bool writing, const std::string& member) const {
  const StoreInfo& s = stores_.at(static_cast<size_t>(store));
  if (s.offline) RaiseMapi(hr::kLogonFailed, member);
  if (s.closed) RaiseMapi(hr::kNotFound, member);
  if (writing && s.read_only) RaiseMapi(hr::kCannotSave, member);
}

}  // namespace tov::ol
