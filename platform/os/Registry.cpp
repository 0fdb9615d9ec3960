/*
 * Answers registry calls in the Win32 style from an SQLite database, where keys are rows linked by
 * parent id and values are rows found by key id and folded name. A call checks its arguments and
 * handle in memory, then passes a body to Run, which wraps it in a transaction, or in a savepoint
 * when a commit group is open, and turns StorageFailure into an error code. Bodies work through
 * Session, whose statements are kept between calls. A handle is only a key id with an access mask
 * and can outlive its key, so bodies ask KeyAlive first.
 */
#include "platform/os/Registry.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <optional>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"

namespace tov::os {
namespace {

using text::Fold;
using text::Upper;

// The root has no row in keys. SQLite numbers rows from 1 here, so 0 cannot clash with a stored
// key.
constexpr int64_t kRootId = 0;

// Unwinds a call whose storage failed; the call then gives ERROR_REGISTRY_IO_FAILED.
struct StorageFailure {};

// UNIQUE(parent, fold) keeps sibling names distinct without regard to case, while name holds the
// spelling first given. AUTOINCREMENT does not reuse ids, so a handle to a deleted key cannot come
// to mean a newer one.
constexpr const char* kSchema =
    "CREATE TABLE IF NOT EXISTS keys("
    "  id INTEGER PRIMARY KEY AUTOINCREMENT,"
    "  parent INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  UNIQUE(parent, fold));"
    "CREATE TABLE IF NOT EXISTS vals("
    "  key INTEGER NOT NULL,"
    "  name TEXT NOT NULL,"
    "  fold TEXT NOT NULL,"
    "  type INTEGER NOT NULL,"
    "  data BLOB NOT NULL,"
    "  sum INTEGER,"
    "  PRIMARY KEY(key, fold)) WITHOUT ROWID;";

// The check of a value's stored record: FNV-1a over the key, the folded
// name, the type and the data. A record whose check fails was damaged on
// the disk; it is never read as a value, nor as a missing one.
int64_t RecordSum(int64_t key, std::string_view fold, uint32_t type, std::string_view data) {
  uint64_t h = 14695981039346656037ull;
  const auto mix = [&h](const void* bytes, size_t size) {
    const auto* p = static_cast<const uint8_t*>(bytes);
    for (size_t i = 0; i < size; ++i) h = (h ^ p[i]) * 1099511628211ull;
  };
  // Numbers are hashed by their bytes in memory, so their widths are part of the stored format:
  // with a wider type, existing records would fail their check.
  mix(&key, sizeof key);
  mix(fold.data(), fold.size());
  // One zero byte ends the name, so that bytes cannot move between the name and what follows it
  // without changing the sum.
  mix("", 1);
  mix(&type, sizeof type);
  mix(data.data(), data.size());
  return static_cast<int64_t>(h);
}

// The characters Windows-1252 holds outside ASCII and Latin-1's upper half,
// including the five codes it passes through unchanged.
bool InWindows1252(UChar32 c) {
  // U+0080 to U+009F are not accepted as a range: U+0085 gives false, because the code 0x85 stands
  // for U+2026 in this code page.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return true;
  static constexpr UChar32 kHigh[] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  return std::find(std::begin(kHigh), std::end(kHigh), c) != std::end(kHigh);
}

// Without a NUL, find gives npos and substr keeps the whole text.
std::string_view UpToNul(std::string_view text) { return text.substr(0, text.find('\0')); }

// Path segments below a key; empty segments ("A\\B", a trailing "\") are skipped.
std::vector<std::string_view> SplitPath(std::string_view path) {
  // The names are views into the caller's path and must not outlive it. An empty path gives no
  // names, so Resolve then returns the key it started from.
  path = UpToNul(path);
  std::vector<std::string_view> names;
  while (!path.empty()) {
    const size_t cut = path.find('\\');
    const std::string_view name = path.substr(0, cut);
    if (!name.empty()) names.push_back(name);
    if (cut == std::string_view::npos) break;
    path.remove_prefix(cut + 1);
  }
  return names;
}

// Clears the mode bits outside allowed, on a path of our own.
void Tighten(const std::filesystem::path& path, mode_t allowed) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || st.st_uid != ::geteuid()) return;
  const mode_t mode = st.st_mode & 07777;
  // Bits are only taken away: with 0700 allowed, 0755 becomes 0700 and 0500 stays as it is.
  if ((mode & ~allowed) != 0) ::chmod(path.c_str(), mode & allowed);
}

void Exec(sqlite3* db, const char* sql) {
  if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK) throw StorageFailure{};
}

// Prepared statements kept per connection between calls: the engine writes
// a counter for every new item, and preparing its few queries each time cost
// more than running them. Reset when given back; finalised before their
// connection closes.
class KeptStatements {
 public:
  // The statement leaves the map while it is in use, so a nested use of the same query gets null
  // here and prepares its own.
  static sqlite3_stmt* Take(sqlite3* db, const char* sql) {
    Kept& kept = Get();
    const std::lock_guard lock(kept.mutex);
    const auto hit = kept.statements.find({db, sql});
    if (hit == kept.statements.end()) return nullptr;
    sqlite3_stmt* stmt = hit->second;
    kept.statements.erase(hit);
    return stmt;
  }

  // The reset ends any read the statement still has open, which would otherwise hold back a commit
  // or a checkpoint. If a nested use has already filled the slot, this second copy is finalised.
  static void Give(sqlite3* db, const char* sql, sqlite3_stmt* stmt) {
    sqlite3_reset(stmt);
    sqlite3_clear_bindings(stmt);
    Kept& kept = Get();
    {
      const std::lock_guard lock(kept.mutex);
      if (kept.statements.emplace(std::make_pair(db, sql), stmt).second) return;
    }
    sqlite3_finalize(stmt);
  }

  static void Drop(sqlite3* db) {
    Kept& kept = Get();
    const std::lock_guard lock(kept.mutex);
    // Pairs sort by connection first, so one connection's statements lie side by side and the null
    // text marks where they begin.
    for (auto it = kept.statements.lower_bound({db, nullptr});
         it != kept.statements.end() && it->first.first == db;) {
      sqlite3_finalize(it->second);
      it = kept.statements.erase(it);
    }
  }

 private:
  struct Kept {
    std::mutex mutex;
    // Keyed by the address of the SQL text, not by its content: queries must be string literals,
    // since the address of a temporary string could be reused for another query.
    std::map<std::pair<sqlite3*, const char*>, sqlite3_stmt*> statements;
  };
  // Never destroyed: a registry may close after the statics have gone.
  static Kept& Get() {
    static Kept* const kept = new Kept;
    return *kept;
  }
};

class Statement {
 public:
  // stmt_ stays null until a statement is ready, so the deleter does not run when this constructor
  // throws.
  Statement(sqlite3* db, const char* sql) : stmt_(nullptr, Finalizer{db, sql}) {
    sqlite3_stmt* stmt = KeptStatements::Take(db, sql);
    if (stmt == nullptr && sqlite3_prepare_v2(db, sql, -1, &stmt, nullptr) != SQLITE_OK) {
      sqlite3_finalize(stmt);
      throw StorageFailure{};
    }
    stmt_.reset(stmt);
  }

  // Parameters are filled from 1 upwards in the order of the calls, so the chain must follow the
  // order of the question marks.
  Statement& Bind(int64_t value) {
    Check(sqlite3_bind_int64(stmt_.get(), ++bound_, value));
    return *this;
  }
  // As for blobs: an empty view may have no storage, which would bind NULL.
  Statement& BindText(std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so a temporary such as Fold(name) may go
    // before the statement is stepped.
    Check(sqlite3_bind_text(stmt_.get(), ++bound_, text.empty() ? "" : text.data(),
                            static_cast<int>(text.size()), SQLITE_TRANSIENT));
    return *this;
  }
  // A null pointer would bind NULL, so empty data binds an empty literal.
  Statement& BindBlob(std::string_view data) {
    Check(sqlite3_bind_blob(stmt_.get(), ++bound_, data.empty() ? "" : data.data(),
                            static_cast<int>(data.size()), SQLITE_TRANSIENT));
    return *this;
  }

  // True while a row is ready.
  bool Step() {
    const int rc = sqlite3_step(stmt_.get());
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    // A lock that timed out, a full disk and a damaged page all end here and undo the whole call.
    throw StorageFailure{};
  }

  int64_t Int(int column) const { return sqlite3_column_int64(stmt_.get(), column); }
  std::string Bytes(int column) const {
    // The blob is fetched before its size, since fetching may convert the column and change the
    // size. SQLite gives a null pointer for NULL and for zero length, and both become an empty
    // string.
    const auto* bytes = static_cast<const char*>(sqlite3_column_blob(stmt_.get(), column));
    const int size = sqlite3_column_bytes(stmt_.get(), column);
    return bytes == nullptr ? std::string() : std::string(bytes, size);
  }

 private:
  struct Finalizer {
    sqlite3* db;
    const char* sql;
    void operator()(sqlite3_stmt* stmt) const { KeptStatements::Give(db, sql, stmt); }
  };

  static void Check(int rc) {
    if (rc != SQLITE_OK) throw StorageFailure{};
  }

  std::unique_ptr<sqlite3_stmt, Finalizer> stmt_;
  int bound_ = 0;
};

class Transaction {
 public:
  Transaction(sqlite3* db, bool write) : db_(db) { Exec(db_, write ? "BEGIN IMMEDIATE" : "BEGIN"); }
  Transaction(const Transaction&) = delete;
  Transaction& operator=(const Transaction&) = delete;
  ~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  }

  void Commit() {
    // A failed COMMIT throws with done_ still false, so the destructor rolls back.
    Exec(db_, "COMMIT");
    done_ = true;
  }

 private:
  sqlite3* db_;
  bool done_ = false;
};

struct Value {
  uint32_t type;
  std::string data;
  bool damaged = false;
};

// The queries of one call, inside its transaction.
class Session {
 public:
  explicit Session(sqlite3* db) : db_(db) {}

  bool KeyAlive(int64_t id) const {
    if (id == kRootId) return true;
    Statement stmt(db_, "SELECT 1 FROM keys WHERE id = ?");
    return stmt.Bind(id).Step();
  }

  std::optional<int64_t> Child(int64_t parent, std::string_view name) const {
    Statement stmt(db_, "SELECT id FROM keys WHERE parent = ? AND fold = ?");
    if (!stmt.Bind(parent).BindText(Fold(name)).Step()) return std::nullopt;
    return stmt.Int(0);
  }

  // The key at path below from, or nullopt when a level is missing.
  std::optional<int64_t> Resolve(int64_t from, std::string_view path) const {
    std::optional<int64_t> id = from;
    for (const std::string_view name : SplitPath(path)) {
      // A missing level ends the walk, so id is not dereferenced when empty.
      id = Child(*id, name);
      if (!id) break;
    }
    return id;
  }

  // The caller must have found no child of this name: a duplicate breaks the UNIQUE rule and
  // surfaces as a StorageFailure.
  int64_t AddChild(int64_t parent, std::string_view name) {
    Statement stmt(db_, "INSERT INTO keys(parent, name, fold) VALUES(?, ?, ?)");
    stmt.Bind(parent).BindText(name).BindText(Fold(name)).Step();
    return sqlite3_last_insert_rowid(db_);
  }

  // Sub-key names in ascending order of their upper-cased form.
  std::vector<std::string> Children(int64_t parent) const {
    Statement stmt(db_, "SELECT name FROM keys WHERE parent = ?");
    stmt.Bind(parent);
    std::vector<std::pair<std::string, std::string>> sorted;
    while (stmt.Step()) {
      std::string name = stmt.Bytes(0);
      std::string upper = Upper(name);
      sorted.emplace_back(std::move(upper), std::move(name));
    }
    // Sorted here because the database holds no upper-cased column. The choice of case matters:
    // "AB" comes before "A_" (0x42 before 0x5F), while in lower case they would change places.
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::string> names;
    names.reserve(sorted.size());
    for (auto& entry : sorted) names.push_back(std::move(entry.second));
    return names;
  }

  bool HasChildren(int64_t id) const {
    Statement stmt(db_, "SELECT 1 FROM keys WHERE parent = ? LIMIT 1");
    return stmt.Bind(id).Step();
  }

  void DeleteKey(int64_t id) {
    // Sub-keys are not looked at here; RegDeleteKeyA refuses a key that has some. The values must
    // go as well, as GetValue examines records whose key is gone.
    Statement(db_, "DELETE FROM vals WHERE key = ?").Bind(id).Step();
    Statement(db_, "DELETE FROM keys WHERE id = ?").Bind(id).Step();
  }

  // A value that is not found is damaged too when a record of its key, or
  // one whose key is gone, fails its check: its name may be what was hit.
  std::optional<Value> GetValue(int64_t key, std::string_view name) const {
    const std::string fold = Fold(name);
    Statement stmt(db_, "SELECT type, data, sum FROM vals WHERE key = ? AND fold = ?");
    if (stmt.Bind(key).BindText(fold).Step()) {
      Value value{static_cast<uint32_t>(stmt.Int(0)), stmt.Bytes(1)};
      value.damaged = stmt.Int(2) != RecordSum(key, fold, value.type, value.data);
      return value;
    }
    // The root's values are left out of the second condition, because key 0 has no row in keys and
    // would look orphaned. One bad record is enough to make every absent name reported as damaged
    // instead of missing.
    Statement rest(db_,
                   "SELECT key, fold, type, data, sum FROM vals WHERE key = ?1 OR "
                   "(key != 0 AND key NOT IN (SELECT id FROM keys))");
    // ?1 is a numbered parameter and the only one, so a single Bind fills it.
    rest.Bind(key);
    while (rest.Step()) {
      if (rest.Int(4) !=
          RecordSum(rest.Int(0), rest.Bytes(1), static_cast<uint32_t>(rest.Int(2)), rest.Bytes(3)))
        return Value{0, {}, true};
    }
    return std::nullopt;
  }

  // An existing value keeps the case of its name.
  void PutValue(int64_t key, std::string_view name, uint32_t type, std::string_view data) {
    Statement stmt(db_,
                   "INSERT INTO vals(key, name, fold, type, data, sum) VALUES(?, ?, ?, ?, ?, ?) "
                   "ON CONFLICT(key, fold) DO UPDATE SET type = excluded.type, "
                   "data = excluded.data, sum = excluded.sum");
    // The sum covers the folded name and not the spelling, so an update that leaves the old
    // spelling in place still passes its check.
    const std::string fold = Fold(name);
    stmt.Bind(key).BindText(name).BindText(fold).Bind(type).BindBlob(data).Bind(
        RecordSum(key, fold, type, data));
    stmt.Step();
  }

  // A file from before the check gets it for the records it holds.
  void AddMissingSums() {
    bool has_sum = false;
    // The loop reads to the last row even after a hit, so this query has finished before ALTER
    // TABLE changes the table.
    Statement columns(db_, "SELECT name FROM pragma_table_info('vals')");
    while (columns.Step()) has_sum = has_sum || columns.Bytes(0) == "sum";
    if (!has_sum) Exec(db_, "ALTER TABLE vals ADD COLUMN sum INTEGER");
    // Collected first and written afterwards, so the SELECT does not run over rows being changed.
    // On later opens no sum is NULL and nothing is written.
    std::vector<std::tuple<int64_t, std::string, int64_t>> missing;
    Statement unsummed(db_, "SELECT key, fold, type, data FROM vals WHERE sum IS NULL");
    while (unsummed.Step())
      missing.emplace_back(unsummed.Int(0), unsummed.Bytes(1),
                           RecordSum(unsummed.Int(0), unsummed.Bytes(1),
                                     static_cast<uint32_t>(unsummed.Int(2)), unsummed.Bytes(3)));
    for (const auto& [key, fold, sum] : missing)
      Statement(db_, "UPDATE vals SET sum = ? WHERE key = ? AND fold = ?")
          .Bind(sum)
          .Bind(key)
          .BindText(fold)
          .Step();
  }

  bool DeleteValue(int64_t key, std::string_view name) {
    Statement stmt(db_, "DELETE FROM vals WHERE key = ? AND fold = ?");
    stmt.Bind(key).BindText(Fold(name)).Step();
    // Key and folded name form the primary key, so the count is 0 or 1.
    return sqlite3_changes(db_) > 0;
  }

 private:
  sqlite3* db_;
};

// Runs body(session) as one transaction; write calls take the write lock up
// front so that the busy time-out covers them.
template <typename Body>
LSTATUS Run(sqlite3* db, bool write, Registry::Grouping* g, Body&& body) {
  // A registry whose file could not be opened has no connection; its calls fail here instead of at
  // the start of the program.
  if (db == nullptr) return ERROR_REGISTRY_IO_FAILED;
  try {
    if (g && g->group) {
      const bool in_turn = g->group->InTurn();
      // A write from outside the turn comes after what the group holds.
      if (!in_turn && write && g->open) g->group->Barrier();
      // The first write of a turn opens the outer transaction and leaves it open on return. It
      // ends in CommitOpenGroup or DropOpenGroup, and until then its writes are not on the disk.
      if (in_turn && write && !g->open) {
        Exec(db, "BEGIN IMMEDIATE");
        g->open = true;
      }
      // Reads come this way too while the group is open: SQLite has no nested BEGIN, and on the
      // same connection they see the turn's uncommitted writes.
      if (g->open) {
        // One call of the turn: undone alone when it fails.
        Exec(db, "SAVEPOINT registry_call");
        try {
          Session session(db);
          const LSTATUS code = body(session);
          Exec(db, "RELEASE registry_call");
          return code;
        } catch (const StorageFailure&) {
          // ROLLBACK TO undoes the changes but leaves the savepoint in place, so RELEASE must
          // follow. Earlier calls of the turn keep their writes.
          sqlite3_exec(db, "ROLLBACK TO registry_call; RELEASE registry_call", nullptr, nullptr,
                       nullptr);
          throw;
        }
      }
    }
    Transaction transaction(db, write);
    Session session(db);
    // An error code returned by the body is no storage failure, and the transaction is still
    // committed. A body must therefore return its errors before it writes anything.
    const LSTATUS code = body(session);
    transaction.Commit();
    return code;
  } catch (const StorageFailure&) {
    return ERROR_REGISTRY_IO_FAILED;
  }
}

bool QuickCheckPasses(sqlite3* db) {
  // Prepared directly and not through Statement: OpenFile may close this connection without
  // KeptStatements::Drop, and a kept statement would stay in the map under a closed connection.
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "PRAGMA quick_check", -1, &stmt, nullptr) != SQLITE_OK) {
    sqlite3_finalize(stmt);
    return false;
  }
  bool ok = false;
  // A sound database gives the single row "ok"; otherwise the rows describe the problems found.
  if (sqlite3_step(stmt) == SQLITE_ROW) {
    const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    ok = text != nullptr && std::string_view(text) == "ok";
  }
  sqlite3_finalize(stmt);
  return ok;
}

// The switch to WAL on a new file is refused at once, without the busy
// handler, while a second process opens the same file: it is tried again
// for as long as a lock would be waited for.
bool SwitchToWal(sqlite3* db) {
  constexpr int kStepMs = 2;
  for (int waited = 0;; waited += kStepMs) {
    const int rc = sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
    if (rc == SQLITE_OK) return true;
    // The low byte is the primary code: SQLITE_BUSY_RECOVERY is 261, and 261 & 0xff is 5,
    // SQLITE_BUSY. Any other error ends the wait at once.
    if ((rc & 0xff) != SQLITE_BUSY || waited >= Registry::kDefaultLockTimeoutMs) return false;
    sqlite3_sleep(kStepMs);
  }
}

// Creates the folder and the file with owner-only modes and opens the file
// in WAL mode; null when any step fails.
constexpr const char* kBackupSuffix = ".bak";

sqlite3* OpenFile(const std::filesystem::path& file) {
  // A bare file name has an empty parent, which create_directories would not accept.
  const std::filesystem::path folder = file.parent_path().empty() ? "." : file.parent_path();
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
  if (ec) return nullptr;
  Tighten(folder, S_IRWXU);

  // Created here and not by SQLite, so that a new file has mode 0600 from its first moment. An
  // existing file is opened without being changed.
  const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, S_IRUSR | S_IWUSR);
  if (fd < 0) return nullptr;
  ::close(fd);
  for (const char* suffix : {"", "-wal", "-shm"}) {
    Tighten(file.string() + suffix, S_IRUSR | S_IWUSR);
  }

  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
    // SQLite usually hands back a connection even when opening fails, and it must be closed all
    // the same.
    sqlite3_close(db);
    return nullptr;
  }
  // Set before the steps below, so that they wait for another process's lock instead of failing at
  // once.
  sqlite3_busy_timeout(db, Registry::kDefaultLockTimeoutMs);
  // Every change reaches the disk before the call returns; a damaged file is
  // refused whole and left as it is, never read as missing values.
  if (!SwitchToWal(db) ||
      sqlite3_exec(db, "PRAGMA synchronous=FULL", nullptr, nullptr, nullptr) != SQLITE_OK ||
      !QuickCheckPasses(db)) {
    sqlite3_close(db);
    return nullptr;
  }
  return db;
}

// -1 means there is no file and 0 means an empty one. OpenWithBackup treats them differently: the
// first is a new registry, the second a lost one.
int64_t FileSize(const std::filesystem::path& file) {
  struct stat st;
  return ::stat(file.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// The backup of the last good file beside it, written whole through a
// temporary file; a failure keeps the one there.
void WriteBackup(sqlite3* db, const std::filesystem::path& file) {
  const std::string backup = file.string() + kBackupSuffix;
  const std::string temp = backup + ".new";
  ::unlink(temp.c_str());
  // VACUUM INTO refuses a target that already has content, so a leftover temporary file has to go
  // first. The copy includes pages still in the WAL, so the backup is one complete file, and %Q
  // quotes the path for SQL.
  char* sql = sqlite3_mprintf("VACUUM INTO %Q", temp.c_str());
  const bool ok = sql != nullptr && sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
  sqlite3_free(sql);
  if (ok) Tighten(temp, S_IRUSR | S_IWUSR);
  // rename replaces the old backup in one step, so a reader finds either the old file or the new
  // one.
  if (!ok || std::rename(temp.c_str(), backup.c_str()) != 0) ::unlink(temp.c_str());
}

// Opens the file; one that existed with no content, is no database or
// fails its check is refused: moved aside, and the backup of the last good
// file restored in its place when there is one. `note` tells what happened.
sqlite3* OpenWithBackup(const std::filesystem::path& file, std::string* note) {
  const std::string backup = file.string() + kBackupSuffix;
  const int64_t size = FileSize(file);
  const int64_t wal = FileSize(file.string() + "-wal");
  // A file in WAL mode may be empty while its WAL holds the pages.
  const bool emptied = size == 0 && wal <= 0;
  sqlite3* db = emptied ? nullptr : OpenFile(file);
  // A missing file (-1) ends here with no note, whether or not it could be created. Only a file
  // that had content and passed its check refreshes the backup, so a refused one cannot overwrite
  // the last good copy.
  if (db != nullptr || size < 0) {
    if (db != nullptr && size > 0) WriteBackup(db, file);
    return db;
  }
  const std::string why = emptied ? "it is empty" : "it fails its check";
  // Covers a missing backup (-1) as well as an empty one (0).
  if (FileSize(backup) <= 0) {
    // Nothing to restore: a damaged file stays as it is, refused; an empty
    // one starts afresh.
    *note = "the registry file was refused (" + why + "); there is no backup to restore";
    return emptied ? OpenFile(file) : nullptr;
  }
  const std::string aside = file.string() + ".refused";
  // The WAL must move along with its database: left behind, it could be taken for the WAL of the
  // restored file. Renaming a side file that does not exist simply fails.
  for (const char* suffix : {"", "-wal", "-shm"})
    std::rename((file.string() + suffix).c_str(), (aside + suffix).c_str());
  std::error_code ec;
  std::filesystem::copy_file(backup, file, std::filesystem::copy_options::overwrite_existing, ec);
  db = ec ? nullptr : OpenFile(file);
  *note = "the registry file was refused (" + why + ") and kept as " +
          std::filesystem::path(aside).filename().string() +
          (db != nullptr ? "; the backup of the last good file is restored"
                         : "; its backup cannot be restored");
  return db;
}

bool CreateSchema(sqlite3* db) {
  // The write lock is taken before the columns are read, so two processes opening an older file
  // cannot both try to add the sum column. No group is passed, so this commits at once.
  const LSTATUS code = Run(db, true, nullptr, [db](Session& s) {
    Exec(db, kSchema);
    s.AddMissingSums();
    return ERROR_SUCCESS;
  });
  return code == ERROR_SUCCESS;
}

}  // namespace

uint32_t AnsiSize(std::string_view utf8) {
  // Gives the size a Windows-1252 program would count. An a, an e acute and a euro sign count 1
  // each, though UTF-8 needs 1, 2 and 3 bytes. A character outside the code page counts its UTF-8
  // length, so a Cyrillic letter adds 2; malformed input counts the bytes consumed.
  const auto* bytes = reinterpret_cast<const uint8_t*>(utf8.data());
  const auto length = static_cast<int32_t>(utf8.size());
  uint32_t size = 0;
  int32_t i = 0;
  while (i < length) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    size += (c >= 0 && InWindows1252(c)) ? 1 : static_cast<uint32_t>(i - start);
  }
  return size;
}

void Registry::Closer::operator()(sqlite3* db) const {
  // The order matters: sqlite3_close refuses to close a connection that still has unfinalised
  // statements.
  KeptStatements::Drop(db);
  sqlite3_close(db);
}

Registry::Registry(std::unique_ptr<sqlite3, Closer> db) : db_(std::move(db)) {
  if (db_ && !CreateSchema(db_.get())) db_.reset();
}

Registry::Registry(const std::filesystem::path& file) {
  std::string note;
  db_.reset(OpenWithBackup(file, &note));
  if (db_ && !CreateSchema(db_.get())) db_.reset();
  // Set even when the backup was restored and the registry works; it stays empty after an ordinary
  // open.
  refused_ = note;
}

Registry Registry::InMemory() {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    sqlite3_close(db);
    db = nullptr;
  }
  // After a failure this holds null, and calls that need storage give ERROR_REGISTRY_IO_FAILED.
  return Registry(std::unique_ptr<sqlite3, Closer>(db));
}

void Registry::LockTimeoutMs(int ms) {
  lock_timeout_ms_ = ms;
  if (db_) sqlite3_busy_timeout(db_.get(), ms);
}

Registry::Registry(Registry&&) noexcept = default;

Registry& Registry::operator=(Registry&& other) noexcept {
  if (this == &other) return *this;
  // Must come first: committing the open group needs the old connection, which the next line
  // closes.
  LeaveGroup();
  db_ = std::move(other.db_);
  grouping_ = std::move(other.grouping_);
  lock_timeout_ms_ = other.lock_timeout_ms_;
  handles_ = std::move(other.handles_);
  refused_ = std::move(other.refused_);
  return *this;
}

Registry::~Registry() { LeaveGroup(); }

void Registry::LeaveGroup() noexcept {
  if (!grouping_) return;  // moved from
  if (grouping_->group) {
    // A clean close: what the group holds is kept.
    try {
      // A failed commit has already rolled back before it throws. The exception stops here because
      // the destructor calls this, and the group must be left in either case.
      grouping_->CommitOpenGroup();
    } catch (...) {
    }
    grouping_->group->Leave(grouping_.get());
    grouping_->group = nullptr;
  }
}

void Registry::JoinGroup(CommitGroup& group) {
  grouping_->db = db_.get();
  grouping_->group = &group;
  // The group is given the address of the Grouping object, not of this Registry, so moving the
  // Registry does not change it.
  group.Join(grouping_.get(), CommitGroup::kRegistry);
}

void Registry::DropOpenGroup() {
  if (!grouping_->open) return;
  // Undoes every write of the turn, including calls that already returned ERROR_SUCCESS.
  sqlite3_exec(db_.get(), "ROLLBACK", nullptr, nullptr, nullptr);
  grouping_->open = false;
}

void Registry::Grouping::CommitOpenGroup() {
  if (!open) return;
  // Cleared before the COMMIT, so the group does not count as open whichever way it ends. After a
  // failure the ROLLBACK frees the connection for the next BEGIN.
  open = false;
  if (sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK) return;
  sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
  Raise(err::kDeviceIo, "Registry", "the registry's changes could not be written");
}

const Registry::Handle* Registry::Find(HKEY key) const {
  // The predefined key is not in handles_: it needs no opening, has full access and always exists.
  static constexpr Handle kHive{kRootId, KEY_ALL_ACCESS};
  if (key == HKEY_CURRENT_USER) return &kHive;
  const auto it = handles_.find(key);
  return it == handles_.end() ? nullptr : &it->second;
}

HKEY Registry::AddHandle(int64_t key_id, uint32_t sam) {
  // Finds the lowest free number, which relies on handles_ being in ascending order: with 1, 2 and
  // 4 in use the result is 3. The number of a closed handle is therefore given out again.
  HKEY handle = 1;
  for (const auto& [used, _] : handles_) {
    if (used != handle) break;
    ++handle;
  }
  handles_.emplace(handle, Handle{key_id, sam});
  return handle;
}

LSTATUS Registry::RegOpenKeyExA(HKEY key, std::string_view sub_key, uint32_t /*options*/,
                                uint32_t sam, HKEY* result) {
  if (result == nullptr) return ERROR_INVALID_PARAMETER;
  const Handle* parent = Find(key);
  if (parent == nullptr) return ERROR_INVALID_HANDLE;
  int64_t id = kRootId;
  const LSTATUS code = Run(db_.get(), false, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(parent->key_id)) return ERROR_KEY_DELETED;
    // An empty sub_key resolves to the parent itself, which gives a second handle to the same key
    // with its own access mask.
    const auto found = s.Resolve(parent->key_id, sub_key);
    if (!found) return ERROR_FILE_NOT_FOUND;
    id = *found;
    return ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return code;
  *result = AddHandle(id, sam);
  return ERROR_SUCCESS;
}

LSTATUS Registry::RegCreateKeyExA(HKEY key, std::string_view sub_key, uint32_t /*reserved*/,
                                  std::string_view /*class_name*/, uint32_t options, uint32_t sam,
                                  HKEY* result, uint32_t* disposition) {
  if (result == nullptr || options != REG_OPTION_NON_VOLATILE) return ERROR_INVALID_PARAMETER;
  const Handle* parent = Find(key);
  if (parent == nullptr) return ERROR_INVALID_HANDLE;
  int64_t id = parent->key_id;
  uint32_t outcome = REG_OPENED_EXISTING_KEY;
  const LSTATUS code = Run(db_.get(), true, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(id)) return ERROR_KEY_DELETED;
    // With only A present, "A\B\C" opens A, then adds B and C, and the outcome is
    // REG_CREATED_NEW_KEY. One created level is enough for that.
    for (const std::string_view name : SplitPath(sub_key)) {
      if (const auto child = s.Child(id, name)) {
        id = *child;
        continue;
      }
      // Access is asked for only when a level is missing. The mask is the same at every level, so
      // a refusal comes at the first missing one, before anything has been written.
      if ((parent->sam & KEY_CREATE_SUB_KEY) == 0) return ERROR_ACCESS_DENIED;
      id = s.AddChild(id, name);
      outcome = REG_CREATED_NEW_KEY;
    }
    return ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return code;
  *result = AddHandle(id, sam);
  if (disposition != nullptr) *disposition = outcome;
  return ERROR_SUCCESS;
}

LSTATUS Registry::RegQueryValueExA(HKEY key, std::string_view value_name, uint32_t* /*reserved*/,
                                   uint32_t* type, std::string* data, uint32_t* data_size) {
  if (data == nullptr || data_size == nullptr) return ERROR_INVALID_PARAMETER;
  const Handle* handle = Find(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if ((handle->sam & KEY_QUERY_VALUE) == 0) return ERROR_ACCESS_DENIED;
  std::optional<Value> value;
  const LSTATUS code = Run(db_.get(), false, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(handle->key_id)) return ERROR_KEY_DELETED;
    value = s.GetValue(handle->key_id, UpToNul(value_name));
    if (!value) return ERROR_FILE_NOT_FOUND;
    // A failed check must not look like a missing value, or the caller might write a default over
    // it.
    return value->damaged ? ERROR_REGISTRY_CORRUPT : ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return code;

  const bool is_text = value->type == REG_SZ;
  // Text is stored without its NUL, which is added here and counts in the size: "abc" needs 4.
  if (is_text) value->data.push_back('\0');
  const uint32_t need = is_text ? AnsiSize(value->data) : static_cast<uint32_t>(value->data.size());
  if (type != nullptr) *type = value->type;
  // The type and the needed size are given but the data is left alone, so the caller can ask again
  // with a larger size.
  if (need > *data_size) {
    *data_size = need;
    return ERROR_MORE_DATA;
  }
  // The size is counted in Windows-1252 but the bytes copied are UTF-8: an e acute with its NUL
  // reports 2 and takes 3. The string therefore grows to the real length; a longer one is not cut,
  // and its tail stays.
  if (data->size() < value->data.size()) data->resize(value->data.size());
  std::copy(value->data.begin(), value->data.end(), data->begin());
  *data_size = need;
  return ERROR_SUCCESS;
}

LSTATUS Registry::RegSetValueExA(HKEY key, std::string_view value_name, uint32_t /*reserved*/,
                                 uint32_t type, std::string_view data) {
  const Handle* handle = Find(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if ((handle->sam & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  switch (type) {
    case REG_SZ:
      // Anything after the first NUL is dropped, so text given with or without its terminator is
      // stored alike.
      data = UpToNul(data);
      break;
    case REG_DWORD:
      if (data.size() != 4) return ERROR_INVALID_PARAMETER;
      break;
    case REG_BINARY:
      break;
    default:
      return ERROR_INVALID_PARAMETER;
  }
  return Run(db_.get(), true, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(handle->key_id)) return ERROR_KEY_DELETED;
    s.PutValue(handle->key_id, UpToNul(value_name), type, data);
    return ERROR_SUCCESS;
  });
}

LSTATUS Registry::RegEnumKeyExA(HKEY key, uint32_t index, std::string* name, uint32_t* name_size,
                                uint32_t* /*reserved*/, std::string* class_name,
                                uint32_t* class_size) {
  if (name == nullptr || name_size == nullptr) return ERROR_INVALID_PARAMETER;
  const Handle* handle = Find(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if ((handle->sam & KEY_ENUMERATE_SUB_KEYS) == 0) return ERROR_ACCESS_DENIED;
  std::vector<std::string> children;
  const LSTATUS code = Run(db_.get(), false, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(handle->key_id)) return ERROR_KEY_DELETED;
    // The list is read and sorted afresh on each call, so an index holds only while the sub-keys
    // stay the same. After deleting the one at index 0, the next one is at 0 and not at 1.
    children = s.Children(handle->key_id);
    return ERROR_SUCCESS;
  });
  if (code != ERROR_SUCCESS) return code;
  if (index >= children.size()) return ERROR_NO_MORE_ITEMS;

  const std::string& found = children[index];
  const uint32_t size = AnsiSize(found);
  // The size passed in counts the NUL and the size given back does not: "Tools" needs room for 6
  // and reports 5.
  if (size + 1 > *name_size) return ERROR_MORE_DATA;
  if (name->size() < found.size() + 1) name->resize(found.size() + 1);
  std::copy(found.begin(), found.end(), name->begin());
  (*name)[found.size()] = '\0';
  *name_size = size;
  // No class is stored for a key, so an empty one is reported, and only when both pointers are
  // given.
  if (class_name != nullptr && class_size != nullptr) {
    if (*class_size < 1) return ERROR_MORE_DATA;
    if (class_name->empty()) class_name->resize(1);
    (*class_name)[0] = '\0';
    *class_size = 0;
  }
  return ERROR_SUCCESS;
}

LSTATUS Registry::RegDeleteKeyA(HKEY key, std::string_view sub_key) {
  const Handle* parent = Find(key);
  if (parent == nullptr) return ERROR_INVALID_HANDLE;
  return Run(db_.get(), true, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(parent->key_id)) return ERROR_KEY_DELETED;
    const auto id = s.Resolve(parent->key_id, sub_key);
    if (!id) return ERROR_FILE_NOT_FOUND;
    // An empty sub_key means the handle's own key, so the root can be reached here and has to be
    // refused. Another key deleted this way leaves its handle open, and later calls through it
    // give ERROR_KEY_DELETED.
    if (*id == kRootId || s.HasChildren(*id)) return ERROR_ACCESS_DENIED;
    s.DeleteKey(*id);
    return ERROR_SUCCESS;
  });
}

LSTATUS Registry::RegDeleteValueA(HKEY key, std::string_view value_name) {
  const Handle* handle = Find(key);
  if (handle == nullptr) return ERROR_INVALID_HANDLE;
  if ((handle->sam & KEY_SET_VALUE) == 0) return ERROR_ACCESS_DENIED;
  return Run(db_.get(), true, grouping_.get(), [&](Session& s) {
    if (!s.KeyAlive(handle->key_id)) return ERROR_KEY_DELETED;
    // Deleting a name that is not there changes nothing and is reported as an error, not as
    // success.
    return s.DeleteValue(handle->key_id, UpToNul(value_name)) ? ERROR_SUCCESS
                                                              : ERROR_FILE_NOT_FOUND;
  });
}

LSTATUS Registry::RegCloseKey(HKEY key) {
  // The predefined key has no entry to erase, so closing it succeeds any number of times.
  if (key == HKEY_CURRENT_USER) return ERROR_SUCCESS;
  return handles_.erase(key) == 1 ? ERROR_SUCCESS : ERROR_INVALID_HANDLE;
}

}  // namespace tov::os
