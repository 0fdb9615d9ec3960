/*
 * Wraps a SQLite connection so that errors surface as Failure and handles are released by
 * destructors. Query text goes through Database::Prepare to a cached Statement, which is bound,
 * stepped and read, while scripts and transaction commands go through Exec. Statements borrow the
 * connection, so they must be gone before it closes.
 */
#include "platform/ol/Sqlite.h"

namespace tov::ol::sql {
namespace {

[[noreturn]] void Fail(sqlite3* db, std::string_view what) {
  throw Failure(std::string(what) + ": " + (db ? sqlite3_errmsg(db) : "no database"));
}

}  // namespace

Statement::Statement(sqlite3* db, std::string_view text) : db_(db) {
  // On failure SQLite leaves stmt_ null, so there is nothing to finalize even though a throwing
  // constructor skips the destructor.
  if (sqlite3_prepare_v2(db, text.data(), static_cast<int>(text.size()), &stmt_, nullptr) !=
      SQLITE_OK)
    Fail(db, "prepare");
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

Statement& Statement::Bind(int index, int64_t value) {
  if (sqlite3_bind_int64(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, double value) {
  if (sqlite3_bind_double(stmt_, index, value) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

Statement& Statement::Bind(int index, std::string_view text) {
  // SQLITE_TRANSIENT makes SQLite take its own copy, so the caller's buffer may go before Step.
  if (sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(db_, "bind");
  return *this;
}

Statement& Statement::BindBlob(int index, std::string_view bytes) {
  if (sqlite3_bind_blob(stmt_, index, bytes.data(), static_cast<int>(bytes.size()),
                        SQLITE_TRANSIENT) != SQLITE_OK)
    Fail(db_, "bind");
  return *this;
}

Statement& Statement::BindNull(int index) {
  if (sqlite3_bind_null(stmt_, index) != SQLITE_OK) Fail(db_, "bind");
  return *this;
}

bool Statement::Step() {
  const int rc = sqlite3_step(stmt_);
  if (rc == SQLITE_ROW) return true;
  if (rc == SQLITE_DONE) return false;
  Fail(db_, "step");
}

void Statement::Run() {
  const int rc = sqlite3_step(stmt_);
  // Resetting before the check leaves the statement ready for reuse even when Fail throws.
  Reset();
  if (rc != SQLITE_DONE && rc != SQLITE_ROW) Fail(db_, "run");
}

void Statement::Reset() {
  sqlite3_reset(stmt_);
  // sqlite3_reset alone keeps the old values; after this, a parameter not bound again is NULL.
  sqlite3_clear_bindings(stmt_);
}

std::string Statement::Text(int i) const {
  const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
}

std::string Statement::Blob(int i) const {
  const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, i));
  return p ? std::string(p, static_cast<size_t>(sqlite3_column_bytes(stmt_, i))) : std::string();
}

Database::Database(const std::string& path) {
  const int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
  if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
    std::string what = db_ ? sqlite3_errmsg(db_) : "out of memory";
    // A failed open can still hand back a handle, which must be closed, but only after its message
    // is copied.
    sqlite3_close(db_);
    throw Failure("open: " + what);
  }
}

Database::~Database() {
  // sqlite3_close refuses while statements are unfinalized, and members are destroyed only after
  // this body.
  cache_.clear();
  sqlite3_close(db_);
}

void Database::Exec(std::string_view script) {
  char* message = nullptr;
  if (sqlite3_exec(db_, std::string(script).c_str(), nullptr, nullptr, &message) != SQLITE_OK) {
    std::string what = message ? message : "exec";
    sqlite3_free(message);
    throw Failure(what);
  }
}

// Equal texts share one Statement, so preparing a text again ends any read still running on it.
Statement& Database::Prepare(std::string_view text) {
  auto& slot = cache_[std::string(text)];
  if (!slot) slot = std::make_unique<Statement>(db_, text);
  slot->Reset();
  return *slot;
}

Transaction::Transaction(Database& db) : db_(db) { db_.Exec("BEGIN IMMEDIATE"); }

Transaction::~Transaction() {
  if (!open_) return;
  try {
    db_.Exec("ROLLBACK");
  } catch (const Failure&) {
    // A failed commit may already have rolled back.
  }
}

void Transaction::Commit() {
  db_.Exec("COMMIT");
  // Reached only if COMMIT succeeded; otherwise the destructor still tries to roll back.
  open_ = false;
}

}  // namespace tov::ol::sql
