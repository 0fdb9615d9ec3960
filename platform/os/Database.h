// The metadata database: a file database reached by statements with "?"
// placeholders, on SQLite. Text compares without regard to case (the
// TOVINOCASE collation, registered on every connection), dates are stored
// as ISO text at their precision, and a statement can be written as one
// line of the statement queue and read back from it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/os/CommitGroup.h"

struct sqlite3;

namespace tov::os {
class Machine;
}

namespace tov::os::db {

// Error numbers of the database layer.
inline constexpr int32_t kFail = static_cast<int32_t>(0x80004005);        // duplicate, not openable
inline constexpr int32_t kNotOpen = static_cast<int32_t>(0x800A0E7D);     // connection not open
inline constexpr int32_t kLocked = static_cast<int32_t>(0x80040E31);      // lock past the time-out
inline constexpr int32_t kSqlError = static_cast<int32_t>(0x80040E14);    // SQL error
inline constexpr int32_t kConstraint = static_cast<int32_t>(0x80040E21);  // other constraint
inline constexpr int32_t kNoField = static_cast<int32_t>(0x800A0CC1);     // no such field
inline constexpr int32_t kAtEof = static_cast<int32_t>(0x800A0BCD);       // no current row

inline constexpr const char* kFileName = "Tovimer.mdb";
inline constexpr int kBusyTimeoutMs = 5000;
inline constexpr int kStatementLimitMs = 10000;  // the longest one statement may run

// SQL with "?" for each literal, and the values in order: text, whole
// numbers, doubles, Null (or Empty), Booleans (stored -1 and 0) or dates. A
// date with seconds of 0 is kept at minute precision, else at seconds.
struct Statement {
  std::string sql;
  std::vector<Variant> params;

  bool empty() const { return sql.empty(); }
  friend bool operator==(const Statement&, const Statement&) = default;
};

// One error record of the last failed operation.
struct ErrorRecord {
  int32_t Number = 0;
  std::string Description;
  std::string Source = "SQLite";
  int32_t NativeError = 0;
  std::string SqlState;
};

// The rows of a query, read at once (a static cursor). Columns declared
// DATETIME come back as dates, BOOLEAN as Booleans, Null stays Null.
class Recordset {
 public:
  bool Eof() const { return pos_ >= rows_.size(); }
  void MoveFirst() { pos_ = 0; }
  void MoveNext() {
    if (!Eof()) ++pos_;
  }
  size_t RecordCount() const { return rows_.size(); }
  // The current row's value; raises kNoField for an unknown column, kAtEof
  // past the last row. Names compare without regard to case.
  const Variant& Field(std::string_view name) const;
  const Variant& Field(size_t index) const;

 private:
  friend class Connection;
  std::vector<std::string> names_;
  std::vector<std::vector<Variant>> rows_;
  size_t pos_ = 0;
};

class Connection final : private CommitGroup::Member {
 public:
  explicit Connection(int busy_timeout_ms = kBusyTimeoutMs,
                      int statement_limit_ms = kStatementLimitMs)
      : busy_ms_(busy_timeout_ms), statement_ms_(statement_limit_ms) {}
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Opens an existing database file; raises kFail when it is missing, not
  // openable, no database or its schema is not the template's (a table,
  // index, view or trigger more, less or other). The file is not trusted:
  // triggers and views never run, the schema cannot be written, and a
  // statement that runs past the limit stops with kSqlError. A zero-length
  // file is first replaced by the template; read_only opens it for reading.
  void Open(const std::filesystem::path& path, bool read_only = false);
  bool IsOpen() const { return db_ != nullptr; }
  // The last Open failed because the file is no database or not the
  // template's shape (as against missing, locked or unreadable).
  bool ShapeRefused() const { return shape_refused_; }
  // Rows affected.
  int32_t Execute(const Statement& statement);
  Recordset Query(const Statement& statement);
  // Closing commits what the open group holds.
  void Close();
  // Inside a grouped turn the statements go into one transaction of the
  // turn, committed with the group (see CommitGroup). The journal mode
  // stays what a shared folder allows.
  void JoinGroup(CommitGroup& group);
  // The records of the last failure; cleared by each operation.
  const std::vector<ErrorRecord>& Errors() const { return errors_; }

 private:
  struct Prepared;
  class Bounded;
  void Prepare(const Statement& statement, Prepared& p, const char* source);
  [[noreturn]] void Fail(int rc, const char* source);
  // Joins the open group, or commits it before a statement from outside
  // the turn.
  void EnterGroup(bool writing, const char* source);
  void CommitOpenGroup() override;
  sqlite3* db_ = nullptr;
  CommitGroup* group_ = nullptr;
  bool group_open_ = false;
  bool shape_refused_ = false;
  int busy_ms_;
  int statement_ms_;
  std::vector<ErrorRecord> errors_;
};

// What this process's connections have done: the operations (open,
// statement, query, close) and the time spent in them. The sync benchmark
// reports the metadata database's share of a run from it.
struct Usage {
  int64_t operations = 0;
  int64_t nanoseconds = 0;
};
Usage ProcessUsage();

// Per machine: how long a statement waits for another computer's lock, and
// how long it may run.
struct Options {
  explicit Options(Machine&) {}
  int busy_timeout_ms = kBusyTimeoutMs;
  int statement_limit_ms = kStatementLimitMs;
};

// Writes an empty metadata database with its table `calendar`; an existing
// file is replaced.
void CreateTemplate(const std::filesystem::path& path);

// A date parameter's stored text: "yyyy-mm-dd hh:mm", or with ":ss" when
// the seconds are not 0.
std::string DateText(Date d);

// The statement queue's line: the SQL, then a TAB and a typed value for each
// parameter (s: text with \\ \t \r \n escaped, i:, r:, b:-1|0, d: ISO date,
// n: Null). No CR or LF.
std::string EncodeLine(const Statement& statement);
// The statement of a queue line, or nothing when the line is malformed,
// its SQL holds anything but identifiers, keywords, "? , ( ) = <> < >" and
// blanks, its placeholders and values differ in number, or it is no
// insert into, update of or delete from `calendar`.
std::optional<Statement> DecodeLine(std::string_view line);

}  // namespace tov::os::db
