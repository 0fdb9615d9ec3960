/*
 * Runs SQL statements with bound values against the SQLite metadata database, and turns such
 * statements into lines of text and back. Open takes a file only when its schema equals that of a
 * template built in memory; Execute and Query then prepare, bind and step one statement under a
 * time limit. In a grouped turn the first write opens a transaction, which stays open until
 * CommitGroup calls CommitOpenGroup. EncodeLine and DecodeLine need no connection, but share the
 * date format with the binding code.
 */
#include "platform/os/Database.h"

#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/os/PartFile.h"

namespace tov::os::db {

namespace {

constexpr const char* kSource = "SQLite";

// Totals over all connections of the process. Relaxed order is enough because no other data hangs
// on them; a reader may see an operation's count before its time.
std::atomic<int64_t> used_operations{0};
std::atomic<int64_t> used_nanoseconds{0};

// Counts one operation and its time, also when it raises.
class Timed {
 public:
  Timed() : start_(std::chrono::steady_clock::now()) {}
  ~Timed() {
    const auto spent = std::chrono::steady_clock::now() - start_;
    used_operations.fetch_add(1, std::memory_order_relaxed);
    used_nanoseconds.fetch_add(std::chrono::duration_cast<std::chrono::nanoseconds>(spent).count(),
                               std::memory_order_relaxed);
  }
  Timed(const Timed&) = delete;
  Timed& operator=(const Timed&) = delete;

 private:
  const std::chrono::steady_clock::time_point start_;
};

// No exception may leave this function, since SQLite's C code calls it. Indexes on TOVINOCASE
// columns are stored in this order, so a change in folding would leave those in existing files
// sorted by the old rule.
int FoldedCompare(void*, int la, const void* a, int lb, const void* b) {
  std::string fa(static_cast<const char*>(a), static_cast<size_t>(la));
  std::string fb(static_cast<const char*>(b), static_cast<size_t>(lb));
  try {
    fa = text::Fold(fa);
    fb = text::Fold(fb);
  } catch (...) {
    // Text that does not fold compares as it stands.
  }
  const int c = fa.compare(fb);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

bool IsDateColumn(const char* decl) { return decl && sqlite3_stricmp(decl, "DATETIME") == 0; }
bool IsBoolColumn(const char* decl) { return decl && sqlite3_stricmp(decl, "BOOLEAN") == 0; }

// "yyyy-mm-dd hh:mm[:ss]"; nothing when the text is no such date.
std::optional<Date> ParseDate(std::string_view s) {
  // The length check comes first because the separators below are read by position: 16 characters
  // reach index 15, and index 16 is read only when there are 19.
  if (s.size() != 16 && s.size() != 19) return std::nullopt;
  auto num = [&](size_t at, size_t len, int& out) {
    const char* b = s.data() + at;
    auto [p, ec] = std::from_chars(b, b + len, out);
    return ec == std::errc() && p == b + len;
  };
  int y, mo, d, h, mi, se = 0;
  if (s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':') return std::nullopt;
  if (!num(0, 4, y) || !num(5, 2, mo) || !num(8, 2, d) || !num(11, 2, h) || !num(14, 2, mi))
    return std::nullopt;
  if (s.size() == 19 && (s[16] != ':' || !num(17, 2, se))) return std::nullopt;
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || se > 59) return std::nullopt;
  try {
    const Date date = Date::FromParts(y, mo, d, h, mi, se);
    // 31 April passes the range checks above. If FromParts carries it over to 1 May, the day comes
    // back as 1 instead of 31 and the text is refused.
    if (date.Day() != d) return std::nullopt;
    return date;
  } catch (const Error&) {
    return std::nullopt;
  }
}

void Bind(sqlite3_stmt* st, int i, const Variant& v) {
  using T = Variant::Type;
  switch (v.type()) {
    case T::Empty:
    case T::Null:
      sqlite3_bind_null(st, i);
      break;
    case T::Bool:
      sqlite3_bind_int(st, i, v.ToBool() ? -1 : 0);
      break;
    case T::Int16:
    case T::Int32:
      sqlite3_bind_int(st, i, v.ToInt32());
      break;
    case T::Double:
      sqlite3_bind_double(st, i, v.ToDouble());
      break;
    case T::Date: {
      const std::string s = DateText(v.ToDate());
      // The string ends with this case while the statement runs later, so SQLITE_TRANSIENT has
      // SQLite make its own copy.
      sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case T::String: {
      const std::string s = v.ToString();
      sqlite3_bind_text(st, i, s.c_str(), static_cast<int>(s.size()), SQLITE_TRANSIENT);
      break;
    }
    case T::Object:
      Raise(err::kTypeMismatch, kSource, "An object is no database value");
  }
}

Variant Column(sqlite3_stmt* st, int i) {
  const char* decl = sqlite3_column_decltype(st, i);
  switch (sqlite3_column_type(st, i)) {
    case SQLITE_NULL:
      return Variant::Null();
    case SQLITE_INTEGER: {
      const sqlite3_int64 n = sqlite3_column_int64(st, i);
      if (IsBoolColumn(decl)) return Variant(n != 0);
      if (n >= INT32_MIN && n <= INT32_MAX) return Variant(static_cast<int32_t>(n));
      return Variant(static_cast<double>(n));
    }
    case SQLITE_FLOAT:
      return Variant(sqlite3_column_double(st, i));
    default: {
      // The text call must come before the byte count, because it may convert the value and the
      // count then belongs to the converted text. Text in a DATETIME column that does not parse as
      // a date is returned as a string.
      const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(st, i));
      std::string s(p ? p : "", static_cast<size_t>(sqlite3_column_bytes(st, i)));
      if (IsDateColumn(decl))
        if (auto d = ParseDate(s)) return Variant(*d);
      return Variant(std::move(s));
    }
  }
}

// Keeps a value within one tab-separated field on one line. The backslash is doubled so that
// C:\temp, written as C:\\temp, does not come back with a tab in it.
std::string Escape(std::string_view s) {
  std::string out;
  for (char c : s) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\t': out += "\\t"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  return out;
}

std::optional<std::string> Unescape(std::string_view s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '\\') {
      out += s[i];
      continue;
    }
    // A lone backslash at the end, or one before an unknown letter, refuses the whole text; Escape
    // writes neither.
    if (++i == s.size()) return std::nullopt;
    switch (s[i]) {
      case '\\': out += '\\'; break;
      case 't': out += '\t'; break;
      case 'r': out += '\r'; break;
      case 'n': out += '\n'; break;
      default: return std::nullopt;
    }
  }
  return out;
}

bool IsIdentStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// Identifiers, keywords, "? , ( ) = <> < >" and blanks only; the number of
// placeholders.
std::optional<size_t> CheckSql(std::string_view sql) {
  size_t marks = 0;
  for (size_t i = 0; i < sql.size();) {
    const char c = sql[i];
    // Digits pass only inside a name, so calendar2 is accepted while "ID = 5" is refused, as are
    // quotes and semicolons: values have to come in through placeholders. "delete from calendar
    // where ID = ?" gives 1.
    if (IsIdentStart(c)) {
      while (i < sql.size() && IsIdentChar(sql[i])) ++i;
      continue;
    }
    if (c == '?') ++marks;
    else if (!std::strchr(" ,()=<>", c)) return std::nullopt;
    ++i;
  }
  return marks;
}

bool StartsWithFolded(std::string_view s, std::string_view prefix) {
  return s.size() >= prefix.size() && text::EqualsFolded(s.substr(0, prefix.size()), prefix);
}

struct Deadline {
  std::chrono::steady_clock::time_point end;
};

int PastDeadline(void* deadline) {
  return std::chrono::steady_clock::now() >= static_cast<Deadline*>(deadline)->end ? 1 : 0;
}

}  // namespace

// Leaves out zero seconds, which gives the 16 or 19 characters ParseDate takes. With four-digit
// years the texts sort in time order, "2024-03-05 12:00" before "2024-03-05 12:00:01", so SQL can
// compare and index them.
std::string DateText(Date d) {
  char buf[128];
  if (d.Second() != 0)
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", d.Year(), d.Month(), d.Day(),
                  d.Hour(), d.Minute(), d.Second());
  else
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d", d.Year(), d.Month(), d.Day(),
                  d.Hour(), d.Minute());
  return buf;
}

// The end check comes first, because there is no row to index at the end. The reference points
// into the recordset's own rows and is good only as long as they are.
const Variant& Recordset::Field(size_t index) const {
  if (Eof()) Raise(kAtEof, kSource, "Either BOF or EOF is True, or the current record has been deleted");
  if (index >= names_.size())
    Raise(kNoField, kSource, "Item cannot be found in the collection");
  return rows_[pos_][index];
}

const Variant& Recordset::Field(std::string_view name) const {
  for (size_t i = 0; i < names_.size(); ++i)
    if (text::EqualsFolded(names_[i], name)) return Field(i);
  Raise(kNoField, kSource, "Item cannot be found in the collection: " + std::string(name));
}

// A statement stops once it has run for the limit: one planted in the file
// or a plan gone wrong must not hold the engine.
class Connection::Bounded {
 public:
  Bounded(sqlite3* db, int limit_ms) : db_(db) {
    deadline_.end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limit_ms);
    // SQLite calls the handler about every 1000 steps of its virtual machine with a pointer to
    // deadline_, so the destructor has to unhook it. The limit covers all steps of a statement
    // together; preparing it and the group's BEGIN and COMMIT run without one.
    sqlite3_progress_handler(db_, 1000, &PastDeadline, &deadline_);
  }
  ~Bounded() { sqlite3_progress_handler(db_, 0, nullptr, nullptr); }
  Bounded(const Bounded&) = delete;
  Bounded& operator=(const Bounded&) = delete;

 private:
  sqlite3* db_;
  Deadline deadline_;
};

struct Connection::Prepared {
  sqlite3_stmt* st = nullptr;
  ~Prepared() { sqlite3_finalize(st); }
};

Connection::~Connection() {
  try {
    Close();
  } catch (const Error&) {
  }
  // The group holds a bare pointer to this connection and would still call it at the next barrier.
  if (group_) group_->Leave(this);
}

void Connection::JoinGroup(CommitGroup& group) {
  if (group_) group_->Leave(this);
  group_ = &group;
  group.Join(this, CommitGroup::kMetadata);
}

// Decides which transaction a statement runs in. Outside a grouped turn, a write first has the
// whole group committed, so that the other stores go in their order too, and then commits by
// itself. In a turn the first write opens the transaction and later ones find group_open_ set.
void Connection::EnterGroup(bool writing, const char* source) {
  if (!group_) return;
  if (!group_->InTurn()) {
    if (writing && group_open_) group_->Barrier();
    return;
  }
  if (!writing || group_open_) return;
  // IMMEDIATE takes the write lock now, so a lock held by another process shows up here and not
  // halfway through the turn's writes.
  const int rc = sqlite3_exec(db_, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(rc, source);
  group_open_ = true;
}

void Connection::CommitOpenGroup() {
  if (!group_open_ || !db_) return;
  const Timed timed;
  // Cleared before the commit is tried, so that a failure does not leave later writes counting on
  // a transaction that has ended.
  group_open_ = false;
  if (sqlite3_get_autocommit(db_)) return;  // rolled back by a failure
  errors_.clear();
  const int rc = sqlite3_exec(db_, "COMMIT", nullptr, nullptr, nullptr);
  if (rc == SQLITE_OK) return;
  sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
  Fail(rc, "Connection.Commit");
}

void Connection::Fail(int rc, const char* source) {
  const int ext = db_ ? sqlite3_extended_errcode(db_) : rc;
  std::string description = db_ ? sqlite3_errmsg(db_) : sqlite3_errstr(rc);
  int32_t number = kSqlError;
  std::string state = "42000";
  // The low byte of an extended code is its primary code: SQLITE_CONSTRAINT_UNIQUE, 2067, is 8 *
  // 256 + 19, and 19 is SQLITE_CONSTRAINT. The primary code picks the class of failure; the
  // extended one tells duplicates from other constraints.
  const int primary = ext & 0xFF;
  if (primary == SQLITE_CONSTRAINT) {
    if (ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY) {
      number = kFail;
      description = "The changes you requested to the table were not successful because they "
                    "would create duplicate values in the index (" + description + ")";
    } else {
      number = kConstraint;
    }
    state = "23000";
  } else if (primary == SQLITE_INTERRUPT) {
    description =
        "The statement ran longer than " + std::to_string(statement_ms_) + " ms and was stopped";
    state = "HYT00";
  } else if (primary == SQLITE_BUSY || primary == SQLITE_LOCKED) {
    number = kLocked;
    state = "HYT00";
  } else if (primary != SQLITE_ERROR) {
    state = "HY000";
  }
  errors_.push_back({number, description, kSource, ext, state});
  Raise(number, source, description);
}

Usage ProcessUsage() {
  return {used_operations.load(std::memory_order_relaxed),
          used_nanoseconds.load(std::memory_order_relaxed)};
}

namespace {

// Open compares a file's schema with this one as text, so a change to a CREATE statement, even in
// its inner spacing, makes existing files be refused. The statistics are set by hand, not
// measured: 100000 rows, about 50000 for one folder and 2 for one folder and time. The first index
// named there is the one SQLite makes for UNIQUE.
constexpr const char* kTemplateSql =
    "PRAGMA journal_mode=DELETE;"
    "CREATE TABLE calendar ("
    " ID INTEGER PRIMARY KEY,"
    " folderID TEXT COLLATE TOVINOCASE,"
    " toviID TEXT UNIQUE COLLATE TOVINOCASE,"
    " startDate DATETIME, endDate DATETIME,"
    " location TEXT COLLATE TOVINOCASE, subject TEXT COLLATE TOVINOCASE,"
    " orgStart DATETIME, orgEnd DATETIME,"
    " orgLocation TEXT COLLATE TOVINOCASE, orgSubject TEXT COLLATE TOVINOCASE,"
    " createdBy TEXT COLLATE TOVINOCASE, modifiedBy TEXT COLLATE TOVINOCASE,"
    " creationTime DATETIME, lmt DATETIME,"
    " isBorA BOOLEAN, isMeeting BOOLEAN);"
    "CREATE INDEX calendar_identity ON calendar (folderID, startDate);"
    // The logical-ID search asks for the times or the
    // original times of a folder: each half of its Or
    // reads an index, once the planner knows that a
    // folder holds many rows (else it reads the folder).
    "CREATE INDEX calendar_original ON calendar (folderID, orgStart);"
    "ANALYZE; DELETE FROM sqlite_stat1;"
    "INSERT INTO sqlite_stat1 VALUES"
    " ('calendar', 'sqlite_autoindex_calendar_1', '100000 1'),"
    " ('calendar', 'calendar_identity', '100000 50000 2'),"
    " ('calendar', 'calendar_original', '100000 50000 2');";

// The schema as the file declares it: every table, index, view and trigger
// with its text, in a fixed order.
std::vector<std::string> SchemaOf(sqlite3* db) {
  std::vector<std::string> rows;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY 1, 2",
                         -1, &st, nullptr) != SQLITE_OK)
    return {"?"};
  int rc;
  while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
    std::string row;
    for (int c = 0; c < 4; ++c) {
      // The SQL is null for an index SQLite makes by itself, such as the one for UNIQUE. The
      // separator after each column keeps "ab", "c" apart from "a", "bc".
      const auto* text = sqlite3_column_text(st, c);
      row += text ? reinterpret_cast<const char*>(text) : "<null>";
      row += '\x1f';
    }
    rows.push_back(std::move(row));
  }
  sqlite3_finalize(st);
  if (rc != SQLITE_DONE) rows.push_back("?");
  return rows;
}

// The template's schema, built once in memory.
const std::vector<std::string>& TemplateSchema() {
  static const std::vector<std::string> schema = [] {
    sqlite3* db = nullptr;
    std::vector<std::string> rows{"?"};
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) ==
        SQLITE_OK) {
      // The collation has to exist before the template runs, since creating the indexes on these
      // columns looks it up.
      sqlite3_create_collation(db, "TOVINOCASE", SQLITE_UTF8, nullptr, FoldedCompare);
      if (sqlite3_exec(db, kTemplateSql, nullptr, nullptr, nullptr) == SQLITE_OK)
        rows = SchemaOf(db);
    }
    sqlite3_close(db);
    return rows;
  }();
  return schema;
}

// Writes the template into path, which is missing or empty.
void WriteTemplate(const std::filesystem::path& path) {
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
  if (rc == SQLITE_OK) {
    sqlite3_create_collation(db, "TOVINOCASE", SQLITE_UTF8, nullptr, FoldedCompare);
    rc = sqlite3_exec(db, kTemplateSql, nullptr, nullptr, nullptr);
  }
  const std::string why = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  sqlite3_close(db);
  if (rc != SQLITE_OK)
    Raise(kFail, "CreateTemplate", "Could not create " + path.string() + ": " + why);
}

// A zero-length file (a copy cut short, a file made empty) becomes the
// template, through a fresh file renamed over it.
void ReplaceEmptyFile(const std::filesystem::path& path) {
  std::filesystem::path part;
  const int fd = CreatePartFile(path, &part, 0666);
  if (fd < 0) return;  // the open below reports the file
  ::close(fd);
  try {
    WriteTemplate(part);
  } catch (const Error&) {
    ::unlink(part.c_str());
    // Open then goes on with the empty file, which SQLite takes for a database without tables, and
    // refuses it for its schema.
    return;
  }
  // Another process may have filled or replaced the file while the template was written, so it is
  // looked at again just before the rename. lstat does not follow a link, so a link is left alone.
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0 ||
      ::rename(part.c_str(), path.c_str()) != 0)
    ::unlink(part.c_str());
}

}  // namespace

void Connection::Open(const std::filesystem::path& path, bool read_only) {
  // A pending group is committed first; if that raises, nothing of the new file has been touched.
  // db_ is set on the last line, so a refused file leaves the connection closed.
  Close();
  const Timed timed;
  errors_.clear();
  shape_refused_ = false;
  struct stat st;
  if (!read_only && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size == 0)
    ReplaceEmptyFile(path);
  sqlite3* db = nullptr;
  // Without the CREATE flag a missing file is an error here and does not turn into an empty
  // database.
  const int mode = read_only ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
  int rc = sqlite3_open_v2(path.c_str(), &db, mode | SQLITE_OPEN_NOMUTEX, nullptr);
  // Takes rc by reference, so it records the code of the latest step. The caller builds the
  // message before the handle it comes from is closed.
  auto refuse = [&](const std::string& why) {
    errors_.push_back({kFail, why, kSource, rc, "HY000"});
    if (db) sqlite3_close(db);
    Raise(kFail, "Connection.Open", why);
  };
  if (rc != SQLITE_OK)
    refuse("Could not open the database file " + path.string() + ": " + sqlite3_errstr(rc));
  sqlite3_extended_result_codes(db, 1);
  // Every partner can write the file: nothing it holds beyond the
  // template's tables and indexes may run here, nor change the file's
  // structure behind the engine's back.
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
  sqlite3_busy_timeout(db, busy_ms_);
  sqlite3_create_collation(db, "TOVINOCASE", SQLITE_UTF8, nullptr, FoldedCompare);
  // Fails on a file that is no database; WAL does not work on shares.
  rc = sqlite3_exec(db,
                    read_only ? "SELECT count(*) FROM sqlite_master;"
                              : "PRAGMA journal_mode=DELETE; SELECT count(*) FROM sqlite_master;",
                    nullptr, nullptr, nullptr);
  // Set for a file that is no SQLite database, but not when this step fails on a lock or a read
  // error, so the two refusals can be told apart afterwards.
  if (rc != SQLITE_OK && (rc & 0xff) == SQLITE_NOTADB) shape_refused_ = true;
  if (rc != SQLITE_OK)
    refuse("The file " + path.string() + " is no database: " + sqlite3_errmsg(db));
  shape_refused_ = SchemaOf(db) != TemplateSchema();
  if (shape_refused_)
    refuse("The database " + path.string() + " is not the metadata database: its tables differ");
  db_ = db;
}

void Connection::Close() {
  if (!db_) return;
  // Closes the handle and clears db_ even when the commit raises; the error still reaches the
  // caller. CommitOpenGroup counts its own time, which is why Timed starts below this branch.
  struct Closing {
    Connection& c;
    ~Closing() {
      sqlite3_close_v2(c.db_);
      c.db_ = nullptr;
    }
  };
  if (group_open_) {
    const Closing closing{*this};
    CommitOpenGroup();
    return;
  }
  const Timed timed;
  sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Connection::Prepare(const Statement& statement, Prepared& p, const char* source) {
  const char* tail = nullptr;
  const int rc = sqlite3_prepare_v2(db_, statement.sql.c_str(),
                                    static_cast<int>(statement.sql.size()), &p.st, &tail);
  if (rc != SQLITE_OK) Fail(rc, source);
  if (!p.st) Fail(SQLITE_MISUSE, source);  // nothing but blanks
  // One statement per call: a second one after ";" would otherwise be
  // dropped without a word.
  while (tail && *tail && std::isspace(static_cast<unsigned char>(*tail))) ++tail;
  const bool one = !tail || !*tail;
  // SQLite reads an unbound placeholder as NULL without complaint, so too few values have to be
  // caught here.
  const bool counted = sqlite3_bind_parameter_count(p.st) == static_cast<int>(statement.params.size());
  if (!one || !counted) {
    const std::string why = one ? "Wrong number of values for the statement"
                                : "Only one statement may be run at a time";
    errors_.push_back({kSqlError, why, kSource, 0, one ? "07001" : "42000"});
    Raise(kSqlError, source, why);
  }
  for (size_t i = 0; i < statement.params.size(); ++i)
    Bind(p.st, static_cast<int>(i + 1), statement.params[i]);
}

// Runs a statement to its end and drops any rows it returns. If an error made SQLite roll back the
// whole transaction, group_open_ is cleared before raising: the turn's earlier writes here are
// gone too, and the next write opens a new transaction.
int32_t Connection::Execute(const Statement& statement) {
  const Timed timed;
  errors_.clear();
  if (!db_) {
    errors_.push_back({kNotOpen, "The connection is not open", kSource, 0, "08003"});
    Raise(kNotOpen, "Connection.Execute", "Operation is not allowed when the object is closed");
  }
  EnterGroup(true, "Connection.Execute");
  Prepared p;
  Prepare(statement, p, "Connection.Execute");
  const Bounded bounded(db_, statement_ms_);
  int rc;
  while ((rc = sqlite3_step(p.st)) == SQLITE_ROW) {
  }
  // Some failures roll the whole transaction back.
  if (group_open_ && sqlite3_get_autocommit(db_)) group_open_ = false;
  if (rc != SQLITE_DONE) Fail(rc, "Connection.Execute");
  // Zero when an update or delete matched nothing, which is no error. Only INSERT, UPDATE and
  // DELETE set this count; after another statement it still holds the previous one.
  return sqlite3_changes(db_);
}

// Does not go through EnterGroup: on the same connection a read sees what the open group has
// written, without committing it. The rows are copied out before the return, so no statement stays
// open, and an error halfway raises without a partial result.
Recordset Connection::Query(const Statement& statement) {
  const Timed timed;
  errors_.clear();
  if (!db_) {
    errors_.push_back({kNotOpen, "The connection is not open", kSource, 0, "08003"});
    Raise(kNotOpen, "Connection.Query", "Operation is not allowed when the object is closed");
  }
  Prepared p;
  Prepare(statement, p, "Connection.Query");
  const Bounded bounded(db_, statement_ms_);
  int rc;
  Recordset rs;
  const int n = sqlite3_column_count(p.st);
  for (int i = 0; i < n; ++i) rs.names_.emplace_back(sqlite3_column_name(p.st, i));
  while ((rc = sqlite3_step(p.st)) == SQLITE_ROW) {
    std::vector<Variant> row;
    row.reserve(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) row.push_back(Column(p.st, i));
    rs.rows_.push_back(std::move(row));
  }
  if (rc != SQLITE_DONE) Fail(rc, "Connection.Query");
  return rs;
}

void CreateTemplate(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
  WriteTemplate(path);
}

// Puts a type letter before each value: "delete from calendar where ID = ?" with 7 is followed by
// a tab and i:7. String values are escaped but the SQL is not, so a tab or line break in it makes
// a line that DecodeLine refuses.
std::string EncodeLine(const Statement& statement) {
  std::string line = statement.sql;
  using T = Variant::Type;
  for (const Variant& v : statement.params) {
    line += '\t';
    switch (v.type()) {
      case T::Empty:
      case T::Null: line += "n:"; break;
      case T::Bool: line += v.ToBool() ? "b:-1" : "b:0"; break;
      case T::Int16:
      case T::Int32: line += "i:" + std::to_string(v.ToInt32()); break;
      case T::Double: {
        char buf[40];
        // Seventeen significant digits bring the same double back: 0.1 is written as
        // 0.10000000000000001.
        std::snprintf(buf, sizeof buf, "%.17g", v.ToDouble());
        line += std::string("r:") + buf;
        break;
      }
      case T::Date: line += "d:" + DateText(v.ToDate()); break;
      case T::String: line += "s:" + Escape(v.ToString()); break;
      case T::Object: Raise(err::kTypeMismatch, "EncodeLine", "An object is no database value");
    }
  }
  return line;
}

// Takes a line whole or not at all: one bad field drops the statement. An Int16 comes back as an
// Int32 and an Empty as a Null, since EncodeLine does not keep them apart.
std::optional<Statement> DecodeLine(std::string_view line) {
  if (line.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
  const std::vector<std::string> parts = tov::SplitAll(line, "\t");
  if (parts.empty()) return std::nullopt;
  Statement st{parts[0], {}};
  const std::optional<size_t> marks = CheckSql(st.sql);
  if (!marks || *marks != parts.size() - 1) return std::nullopt;
  size_t matched = 0;
  for (std::string_view prefix : {"insert into calendar", "update calendar set", "delete from calendar"})
    if (StartsWithFolded(st.sql, prefix)) matched = prefix.size();
  // "insert into calendar2" names another table.
  if (matched == 0 || (st.sql.size() > matched && IsIdentChar(st.sql[matched])))
    return std::nullopt;
  for (size_t i = 1; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p.size() < 2 || p[1] != ':') return std::nullopt;
    const std::string_view value = std::string_view(p).substr(2);
    switch (p[0]) {
      case 's': {
        auto s = Unescape(value);
        if (!s) return std::nullopt;
        st.params.emplace_back(std::move(*s));
        break;
      }
      case 'i': {
        int32_t n = 0;
        // Overflow is an error too: 2147483648 does not fit and the line is refused, as it is for
        // 12x, where reading stops before the end.
        auto [q, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
        if (ec != std::errc() || q != value.data() + value.size() || value.empty())
          return std::nullopt;
        st.params.emplace_back(n);
        break;
      }
      case 'r': {
        double d = 0;
        // from_chars also reads inf and nan, which the last test refuses.
        auto [q, ec] = std::from_chars(value.data(), value.data() + value.size(), d);
        if (ec != std::errc() || q != value.data() + value.size() || value.empty() ||
            !std::isfinite(d))
          return std::nullopt;
        st.params.emplace_back(d);
        break;
      }
      case 'b':
        if (value == "-1") st.params.emplace_back(true);
        else if (value == "0") st.params.emplace_back(false);
        else return std::nullopt;
        break;
      case 'd': {
        auto d = ParseDate(value);
        if (!d) return std::nullopt;
        st.params.emplace_back(*d);
        break;
      }
      case 'n':
        // A Null carries no text, so n: followed by anything is a malformed field.
        if (!value.empty()) return std::nullopt;
        st.params.push_back(Variant::Null());
        break;
      default:
        return std::nullopt;
    }
  }
  return st;
}

}  // namespace tov::os::db
