/*
 * Runs statements on the calendar metadata database and turns its rows into clsAppMD objects. The
 * first operation of an object calls Connect, which takes over the connection held for the current
 * turn or opens one and leaves it with TurnConnection for the next object. Connect logs its own
 * failures and returns, so the statement that follows fails on the unopened connection and is
 * handled like any other failure. Every operation starts by setting last_error_ to 0, so
 * LastErrorNumber speaks of the latest one.
 */
#include "engine/protocol/clsMetaData.h"

#include <sys/stat.h>

#include <cstdio>
#include <filesystem>

#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/toDB.h"
#include "platform/core/Error.h"
#include "platform/os/FileSystem.h"
#include "platform/os/Machine.h"
#include "platform/os/MessageLoop.h"

namespace tov {

namespace {

// Lies in the range 901 to 999 that InsertMetaData passes on.
constexpr int32_t kDuplicate = 933;

// The connection of the engine's current turn, per machine. Opening checks
// the whole schema of a file every partner can write, which costs more
// than the statements of one appointment. Kept for one file: a file
// replaced or deleted meanwhile (a copy from the local folder) is opened
// afresh.
class TurnConnection {
 public:
  explicit TurnConnection(os::Machine& machine) : loop_(machine.loop(), "metadata") {}

  std::shared_ptr<os::db::Connection> Find(const std::filesystem::path& path, bool read_only) {
    // A connection opened read-only is not reused for writing, nor the other way round: the mode
    // must match as well as the path.
    if (!held_ || path != path_ || read_only != read_only_ || !held_->IsOpen()) return nullptr;
    struct stat st;
    // A file replaced under the same name has another inode. Writing on through the old connection
    // would change a file that no longer has a name.
    if (::stat(path.c_str(), &st) != 0 || st.st_dev != dev_ || st.st_ino != ino_) {
      Drop();
      return nullptr;
    }
    return held_;
  }
  void Hold(std::shared_ptr<os::db::Connection> connection, const std::filesystem::path& path,
            bool read_only) {
    struct stat st;
    // Without the file's identity a later Find could not check it, so the connection is not kept;
    // the caller still has its own reference.
    if (::stat(path.c_str(), &st) != 0) return;
    Drop();
    held_ = std::move(connection);
    path_ = path;
    read_only_ = read_only;
    dev_ = st.st_dev;
    ino_ = st.st_ino;
    // One posted close serves the whole turn and drops whatever is held when it runs, even if
    // another connection was taken in meanwhile. If posting fails the flag stays false and the
    // next Hold tries again.
    if (!close_posted_)
      close_posted_ = loop_.Post([this] {
        // Cleared first, so that a connection held in a later turn posts its own close.
        close_posted_ = false;
        Drop();
      });
  }

 private:
  void Drop() {
    // Closing commits what the turn left open; the last user closes it.
    held_.reset();
  }
  os::LoopClient loop_;
  std::shared_ptr<os::db::Connection> held_;
  std::filesystem::path path_;
  bool read_only_ = false;
  dev_t dev_ = 0;
  ino_t ino_ = 0;
  bool close_posted_ = false;
};

}  // namespace

void clsMetaData::Failed(const char* proc, int32_t number, const std::string& description) {
  last_error_ = number;
  if (g_.mainLog)
    g_.mainLog->WriteToLog(std::string(proc) + ": error#(NS) " + std::to_string(number) + " " +
                           description);
  LogADOerrors();
}

void clsMetaData::Connect() {
  const std::string folder = g_.goComputers ? g_.goComputers->CSsrvPath() : g_.CSsrvPath();
  const std::string path = folder + "\\" + os::db::kFileName;
  connection_string_ = "Data Source=" + path;
  const os::db::Options& options = g_.machine().Service<os::db::Options>();
  // Set before anything can fail. After a failed Connect the pointer is not null, so the
  // operations meet an unopened connection instead of a null one, and this object does not try to
  // connect again until Disconnect.
  connection_ =
      std::make_shared<os::db::Connection>(options.busy_timeout_ms, options.statement_limit_ms);
  try {
    if (folder.empty()) Raise(76, "clsMetaData.Connect", "Path not found: no LAN server folder");
    // A database file that a cloud service copies between computers can
    // be corrupted by concurrent copies.
    if (g_.cloudMode)
      Raise(os::db::kFail, "clsMetaData.Connect",
            "The metadata database is not used in cloud mode");
    // On a read-only share the records are still read; every change fails.
    os::FileSystem& files = g_.machine().files();
    bool read_only = false;
    std::filesystem::path native;
    try {
      native = files.ResolveForWriting(path, "clsMetaData.Connect");
    } catch (const Error& e) {
      // Only a refused write permission leads to read-only use; any other error, such as an
      // unreachable server, ends the attempt in the outer catch.
      if (e.Number() != err::kPermissionDenied) throw;
      native = files.Resolve(path);
      read_only = true;
    }
    TurnConnection& turn = g_.machine().Service<TurnConnection>();
    // The connection created above is simply discarded here. The held one was already set up when
    // it was first opened.
    if (auto held = turn.Find(native, read_only)) {
      connection_ = std::move(held);
      return;
    }
    try {
      connection_->Open(native, read_only);
    } catch (const Error& e) {
      // A database that may not be written is never replaced. After a replacement the second Open
      // gets no further chance: its error goes to the outer catch.
      if (read_only || !SetAside(native, e.Description())) throw;
      connection_->Open(native, read_only);
    }
    // Nothing is written through a read-only connection: it has no part in the turn's commit.
    if (!read_only) connection_->JoinGroup(g_.machine().loop().commits());
    turn.Hold(connection_, native, read_only);
  } catch (const Error& e) {
    if (g_.mainLog)
      g_.mainLog->WriteToLog("clsMetaData.Connect: error#(NS) " + std::to_string(e.Number()) + " " +
                             e.Description());
  }
}

bool clsMetaData::SetAside(const std::filesystem::path& native, const std::string& why) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // Garbage, a folder or a planted table or trigger in the database's place
  // would keep it refused by every computer: it is replaced, once a run.
  const bool folder = fs::is_directory(native, ec);
  // Other failures to open leave the file alone, since its contents may be good.
  if (!folder && !connection_->ShapeRefused()) return false;
  bool& replaced = g_.machine().Service<MetadataReplaced>().done;
  if (replaced) return false;
  // Set before the rename, so a rename that fails is not tried again in this run either.
  replaced = true;
  const Date now = g_.machine().clock().Now();
  char stamp[32];
  std::snprintf(stamp, sizeof stamp, "%04d%02d%02d-%02d%02d%02d", now.Year(), now.Month(),
                now.Day(), now.Hour(), now.Minute(), now.Second());
  // The new name stays in the same folder: at 10:11:12 on 5 March 2024 the stem Tovimer becomes
  // Tovimer-refused-20240305-101112, with the old extension.
  const fs::path aside = native.parent_path() / (native.stem().string() + "-refused-" +
                                                 std::string(stamp) + native.extension().string());
  fs::rename(native, aside, ec);
  if (ec) return false;
  os::db::CreateTemplate(native);
  if (g_.mainLog)
    g_.mainLog->WriteToLog("clsMetaData.Connect: the metadata database is refused (" +
                           (folder ? std::string("a folder is in its place") : why) +
                           "); it is moved aside as " + aside.filename().string() +
                           " and a fresh one is made");
  return true;
}

void clsMetaData::LogADOerrors() {
  if (!connection_ || !g_.mainLog) return;
  for (const os::db::ErrorRecord& r : connection_->Errors()) {
    g_.mainLog->WriteToLog("clsMetaData:LogADOerrors: ADO error(NS)# " + std::to_string(r.Number) +
                           " description: " + r.Description);
    g_.mainLog->WriteToLog("clsMetaData:LogADOerrors: source: " + r.Source + " DB native error# " +
                           std::to_string(r.NativeError) + " SQL state: " + r.SqlState);
  }
}

int32_t clsMetaData::ActionQuery(const os::db::Statement& psQry) {
  last_error_ = 0;
  if (!connection_) Connect();
  if (g_.IsDetailLogging() && g_.mainLog)
    g_.mainLog->WriteToLog("clsMetaData.ActionQuery: " + toDB::Show(psQry));
  try {
    return connection_->Execute(psQry);
  } catch (const Error& e) {
    Failed("clsMetaData.ActionQuery", e.Number(), e.Description());
    // Failed has just stored the database's own number; it is overwritten so that LastErrorNumber
    // agrees with the 933 that is raised. Errors with other numbers end as 0 rows.
    if (e.Number() == os::db::kFail) {
      last_error_ = kDuplicate;
      Raise(kDuplicate, "clsMetaData.ActionQuery", e.Description());
    }
    return 0;
  }
}

int32_t clsMetaData::InsertMetaData(const clsAppMD& poMD) {
  try {
    return ActionQuery(poMD.CreateInsertQuery());
  } catch (const Error& e) {
    // The duplicate has to reach the caller, who could not tell it from other failures by a 0.
    if (e.Number() > 900 && e.Number() < 1000) throw;
    Failed("clsMetaData.InsertMetaData", e.Number(), e.Description());
    return 0;
  }
}

int32_t clsMetaData::UpdateMetaData(const clsAppMD& poMD) {
  try {
    return ActionQuery(poMD.CreateUpdateQuery());
  } catch (const Error& e) {
    // A duplicate arrives here as 933 and stops. Zero rows can also mean that no row has this
    // toviID; LastErrorNumber tells the two apart.
    last_error_ = e.Number();
    if (g_.mainLog)
      g_.mainLog->WriteToLog("clsMetaData.UpdateMetaData: error#(NS) " +
                             std::to_string(e.Number()) + " " + e.Description());
    return 0;
  }
}

// Gives up this object's reference; TurnConnection may still hold its own. The next operation
// connects again.
void clsMetaData::Disconnect() { connection_.reset(); }

std::vector<std::unique_ptr<clsAppMD>> clsMetaData::getRows(const os::db::Statement& psQuery) {
  last_error_ = 0;
  if (!connection_) Connect();
  std::vector<std::unique_ptr<clsAppMD>> rows;
  try {
    os::db::Recordset rs = connection_->Query(psQuery);
    for (rs.MoveFirst(); !rs.Eof(); rs.MoveNext()) {
      auto md = std::make_unique<clsAppMD>(g_);
      // If one row cannot be filled, the rows read before it are dropped too: the caller gets the
      // full result or nothing.
      md->FillOjbFromRecordSet(rs);
      rows.push_back(std::move(md));
    }
    return rows;
  } catch (const Error& e) {
    Failed("clsMetaData.getRows", e.Number(), e.Description());
    return {};
  }
}

std::unique_ptr<clsAppMD> clsMetaData::getInstance(const os::db::Statement& psQuery) {
  last_error_ = 0;
  if (!connection_) Connect();
  try {
    os::db::Recordset rs = connection_->Query(psQuery);
    if (rs.Eof()) return nullptr;
    auto md = std::make_unique<clsAppMD>(g_);
    md->FillOjbFromRecordSet(rs);
    return md;
  } catch (const Error& e) {
    Failed("clsMetaData.getInstance", e.Number(), e.Description());
    return nullptr;
  }
}

Variant clsMetaData::getField(const os::db::Statement& psQuery) {
  last_error_ = 0;
  if (!connection_) Connect();
  try {
    os::db::Recordset rs = connection_->Query(psQuery);
    // No row gives an Empty value, while a row whose column is Null gives Null. Callers that care
    // must test for the right one.
    if (rs.Eof()) return Variant();
    // The explicit size_t picks the lookup by position; a plain 0 could also be taken for a null
    // name.
    return rs.Field(size_t{0});
  } catch (const Error& e) {
    Failed("clsMetaData.getField", e.Number(), e.Description());
    return Variant();
  }
}

}  // namespace tov
