// Access to the calendar metadata database on the LAN server: one object
// per use, which connects on its first operation. The connection stays
// open for the rest of the engine's turn, shared by the objects of the
// turn (an appointment's checks and changes, a whole inspection's), and
// closes on the loop's next pass. Failures are logged, never raised,
// except a duplicate toviID (933).
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/os/Database.h"

namespace tov {

namespace os {
class Machine;
}
class SrvGlobals;
class clsAppMD;

// Per machine: whether this engine run has replaced a refused metadata
// database already.
struct MetadataReplaced {
  explicit MetadataReplaced(os::Machine&) {}
  bool done = false;
};

class clsMetaData {
 public:
  explicit clsMetaData(SrvGlobals& g) : g_(g) {}
  ~clsMetaData() { Disconnect(); }
  clsMetaData(const clsMetaData&) = delete;
  clsMetaData& operator=(const clsMetaData&) = delete;

  // One record per row in result order; empty when there is none or the
  // query failed.
  std::vector<std::unique_ptr<clsAppMD>> getRows(const os::db::Statement& psQuery);
  // Rows affected; 0 on failure, except a duplicate, which raises 933.
  int32_t ActionQuery(const os::db::Statement& psQry);
  // Passes on 901 to 999 (the duplicate's 933); else as ActionQuery.
  int32_t InsertMetaData(const clsAppMD& poMD);
  // Lets go of the connection; it closes with the turn.
  void Disconnect();
  // Never raises: a duplicate gives 0 too.
  int32_t UpdateMetaData(const clsAppMD& poMD);
  // The first row; null when there is none or the query or fill failed.
  std::unique_ptr<clsAppMD> getInstance(const os::db::Statement& psQuery);
  // The first column of the first row; Empty when there is none or the
  // query failed.
  Variant getField(const os::db::Statement& psQuery);

  // The number of the last operation's failure; 0 after a success. A
  // connection that could not be opened shows as the database's "not open".
  int32_t LastErrorNumber() const { return last_error_; }

 private:
  void Connect();
  // A database refused for its shape, or a folder in its place, is moved
  // aside under a dated name and a fresh one made, once a run; true when
  // it was.
  bool SetAside(const std::filesystem::path& native, const std::string& why);
  void LogADOerrors();
  void Failed(const char* proc, int32_t number, const std::string& description);

  SrvGlobals& g_;
  std::string connection_string_;
  std::shared_ptr<os::db::Connection> connection_;
  int32_t last_error_ = 0;
};

}  // namespace tov
