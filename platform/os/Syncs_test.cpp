#include "platform/os/Syncs.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/os/Machine_testing.h"
#include "platform/os/PartFile.h"

namespace tov::os {
namespace {

// A whole file written is one sync; a database's commit is counted too,
// through the layer under SQLite, and a read is none.
TEST(SyncsTest, FilesAndDatabaseCommitsAreCounted) {
  testing::TempDir tmp;
  int64_t before = SyncsToDisk();
  ASSERT_EQ(WriteWholeFile(tmp.path() / "a.txt", "bytes"), 0);
  EXPECT_EQ(SyncsToDisk() - before, 1);

  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open((tmp.path() / "a.db").c_str(), &db), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(db, "PRAGMA synchronous=FULL; CREATE TABLE t(x);", nullptr, nullptr,
                         nullptr),
            SQLITE_OK);
  before = SyncsToDisk();
  ASSERT_EQ(sqlite3_exec(db, "INSERT INTO t VALUES(1);", nullptr, nullptr, nullptr), SQLITE_OK);
  const int64_t commit = SyncsToDisk() - before;
  EXPECT_GE(commit, 1);
  before = SyncsToDisk();
  ASSERT_EQ(sqlite3_exec(db, "SELECT * FROM t;", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(SyncsToDisk() - before, 0);
  sqlite3_close(db);
}

}  // namespace
}  // namespace tov::os
