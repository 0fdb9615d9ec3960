/*
 * Exercises the metadata database: statements and recordsets on a fresh template, the number and
 * record of each failure, the files Open refuses or replaces, and the text form of queued
 * statements. Fixture tests start with an open connection on a new file, while the DatabaseFile
 * tests prepare a file and open it themselves, since the opening is what they check. The
 * DatabaseQueue tests need no file and only pass strings through EncodeLine and DecodeLine. A
 * plain SQLite handle plays the other program that locks or alters the file.
 */
#include "platform/os/Database.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace tov::os::db {
namespace {

using testing::ErrorOf;

class DatabaseTest : public ::testing::Test {
 protected:
  DatabaseTest() {
    CreateTemplate(file);
    con.Open(file);
  }
  int32_t Insert(const std::string& tovi_id, const Variant& start = Variant::Null(),
                 const std::string& location = "") {
    return con.Execute({"insert into calendar(folderID, toviID, startDate, location, isBorA)  "
                        "values(?, ?, ?, ?, ?)",
                        {"F1", tovi_id, start, location, false}});
  }

  // Declared in this order because file is built from tmp's path and members are destroyed in
  // reverse, so con closes the database before tmp is destroyed.
  testing::TempDir tmp;
  std::filesystem::path file = tmp.path() / kFileName;
  // A busy time-out of 0 makes a statement that meets a lock fail at once instead of waiting the
  // default 5000 ms.
  Connection con{0};
};

TEST_F(DatabaseTest, RowsRoundTripWithTheirTypesAndNullKept) {
  const Date start = Date::FromParts(2024, 3, 5, 9, 5);
  EXPECT_EQ(Insert("PC_1", start, "Room 2"), 1);
  EXPECT_EQ(Insert("PC_2"), 1);
  Recordset rs = con.Query({"select ID, toviID, startDate, location, isBorA, lmt from calendar "
                            "order by ID", {}});
  ASSERT_EQ(rs.RecordCount(), 2u);
  EXPECT_EQ(rs.Field("id"), Variant(int32_t{1}));
  EXPECT_EQ(rs.Field("startDate"), Variant(start));
  EXPECT_EQ(rs.Field(3), Variant("Room 2"));
  EXPECT_EQ(rs.Field("isBorA"), Variant(false));
  EXPECT_TRUE(rs.Field("lmt").IsNull());
  rs.MoveNext();
  EXPECT_TRUE(rs.Field("startDate").IsNull());
  EXPECT_EQ(ErrorOf([&] { (void)rs.Field("nope"); }), kNoField);
  // The second step leaves the last of the two rows, so the position equals the row count and
  // reading even a valid column raises kAtEof.
  rs.MoveNext();
  EXPECT_TRUE(rs.Eof());
  EXPECT_EQ(ErrorOf([&] { (void)rs.Field(0); }), kAtEof);
  EXPECT_EQ(con.Execute({"delete from calendar where toviID = ?", {"pc_1"}}), 1);
}

TEST_F(DatabaseTest, FailuresCarryTheirNumbersAndOneErrorRecord) {
  // This row is what the first case collides with, since "pc_1" equals "PC_1" under the collation.
  Insert("PC_1");
  struct Case {
    const char* what;
    Statement st;
    int32_t number;
  } cases[] = {
      {"duplicate, other case", {"insert into calendar(toviID) values(?)", {"pc_1"}}, kFail},
      {"syntax", {"insert calendar values", {}}, kSqlError},
      {"values missing", {"delete from calendar where toviID = ?", {}}, kSqlError},
      {"empty", {"", {}}, kSqlError},
      {"two statements", {"delete from calendar where toviID = ?; delete from calendar", {"x"}},
       kSqlError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ErrorOf([&] { con.Execute(c.st); }), c.number);
    ASSERT_EQ(con.Errors().size(), 1u);
    EXPECT_EQ(con.Errors()[0].Number, c.number);
    EXPECT_EQ(con.Errors()[0].Source, "SQLite");
  }
  // The row from the start is still there. Had the second half of the two-statement case run, its
  // delete without a condition would have emptied the table.
  EXPECT_EQ(con.Query({"select ID from calendar", {}}).RecordCount(), 1u);
  con.Close();
  EXPECT_EQ(ErrorOf([&] { con.Execute({"delete from calendar", {}}); }), kNotOpen);
}

TEST_F(DatabaseTest, AnotherConnectionsLockIsNoDuplicate) {
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  // An exclusive transaction takes its lock at once, without writing, so the insert through con is
  // refused for the lock alone; the table is empty and no duplicate is possible.
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(ErrorOf([&] { Insert("PC_1"); }), kLocked);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  EXPECT_EQ(Insert("PC_1"), 1);
}

TEST_F(DatabaseTest, TextIgnoresCaseAndMinuteDatesCompareEqual) {
  // SQLite's own NOCASE folds only ASCII letters, so matching "Room Ä" with "ROOM ä" needs the
  // collation the connection registers. Both dates have 0 seconds and become "2024-03-05 09:05",
  // which is why equality on the stored text finds the row.
  Insert("PC_1", Date::FromParts(2024, 3, 5, 9, 5), "Room Ä");
  Recordset rs = con.Query({"select toviID from calendar where location = ? and startDate = ?",
                            {"ROOM ä", Date::FromParts(2024, 3, 5, 9, 5, 0)}});
  EXPECT_EQ(rs.RecordCount(), 1u);
  EXPECT_EQ(ErrorOf([&] { Insert("pc_1"); }), kFail);
}

TEST(DatabaseFile, MissingOrForeignFilesAreRefused) {
  testing::TempDir tmp;
  testing::WriteFile(tmp.path() / "junk.mdb", std::string(4096, 'x'));
  Connection con;
  EXPECT_EQ(ErrorOf([&] { con.Open(tmp.path() / "missing.mdb"); }), kFail);
  // Open must not create the file, which a plain sqlite3_open would do on first use.
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "missing.mdb"));
  EXPECT_EQ(ErrorOf([&] { con.Open(tmp.path() / "junk.mdb"); }), kFail);
  EXPECT_FALSE(con.IsOpen());
  ASSERT_EQ(con.Errors().size(), 1u);
}

// A partner with write access to the share changes the file with a tool
// of its own.
void Plant(const std::filesystem::path& file, const char* sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql, nullptr, nullptr, &error), SQLITE_OK) << (error ? error : "");
  sqlite3_free(error);
  sqlite3_close(db);
}

TEST(DatabaseFile, PlantedSchemaIsRefusedBeforeAnythingRuns) {
  const char* plants[] = {
      // Copies every record elsewhere and erases them.
      "CREATE TABLE loot(x); CREATE TRIGGER steal AFTER INSERT ON calendar BEGIN "
      "INSERT INTO loot SELECT toviID FROM calendar; DELETE FROM calendar; END;",
      // Never ends.
      "CREATE TRIGGER hang BEFORE INSERT ON calendar BEGIN SELECT count(*) FROM (WITH RECURSIVE "
      "c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c) SELECT x FROM c); END;",
      "CREATE VIEW v AS SELECT * FROM calendar;",
      "CREATE INDEX extra ON calendar (isBorA);",
      "DROP INDEX calendar_original;",
      "CREATE TABLE calendar2(x);",
  };
  for (const char* plant : plants) {
    SCOPED_TRACE(plant);
    testing::TempDir tmp;
    const auto file = tmp.path() / kFileName;
    CreateTemplate(file);
    Plant(file, plant);
    Connection con{0};
    EXPECT_EQ(ErrorOf([&] { con.Open(file); }), kFail);
    EXPECT_FALSE(con.IsOpen());
    ASSERT_EQ(con.Errors().size(), 1u);
    // kFail also stands for a missing or unopenable file, so the text is checked to show that the
    // schema comparison refused it.
    EXPECT_NE(con.Errors()[0].Description.find("is not the metadata database"), std::string::npos);
  }
}

TEST(DatabaseFile, AnEmptyFileBecomesTheTemplate) {
  testing::TempDir tmp;
  const auto file = tmp.path() / kFileName;
  testing::WriteFile(file, "");
  Connection con{0};
  con.Open(file);
  EXPECT_EQ(con.Execute({"insert into calendar(toviID) values(?)", {"PC_1"}}), 1);
  EXPECT_EQ(con.Query({"select toviID from calendar", {}}).RecordCount(), 1u);
  for (const auto& entry : std::filesystem::directory_iterator(tmp.path()))
    EXPECT_EQ(entry.path().filename(), kFileName) << "no part file is left";
}

TEST(DatabaseFile, TheFileCannotChangeWhatRunsOrWhatItIs) {
  testing::TempDir tmp;
  const auto file = tmp.path() / kFileName;
  CreateTemplate(file);
  Connection con{0, 5};
  con.Open(file);
  // A statement that runs past the limit stops.
  const Statement endless{
      "with recursive c(x) as (select 1 union all select x + 1 from c) select count(*) from c", {}};
  // The recursion has no end condition, so only the 5 ms limit set above can end the query.
  EXPECT_EQ(ErrorOf([&] { con.Query(endless); }), kSqlError);
  ASSERT_EQ(con.Errors().size(), 1u);
  EXPECT_EQ(con.Errors()[0].Description, "The statement ran longer than 5 ms and was stopped");
  // A trigger does not run, even one made through the connection.
  con.Execute(
      {"create trigger later after insert on calendar begin delete from calendar; end", {}});
  // Had the trigger run, it would have deleted the new row and the count below would be 0 instead
  // of 1.
  EXPECT_EQ(con.Execute({"insert into calendar(toviID) values(?)", {"PC_1"}}), 1);
  EXPECT_EQ(con.Query({"select toviID from calendar", {}}).RecordCount(), 1u);

  Connection reader{0};
  // The trigger is now part of the file's schema and Open would refuse it, so the template is
  // written afresh before the reader opens it.
  CreateTemplate(file);
  reader.Open(file, true);
  EXPECT_EQ(reader.Query({"select count(*) from calendar", {}}).RecordCount(), 1u);
  EXPECT_NE(ErrorOf([&] { reader.Execute({"insert into calendar(toviID) values(?)", {"X"}}); }), 0);
}

TEST(DatabaseQueue, LinesRoundTripEveryValue) {
  // The values cover each type a line can carry, with the characters that would break it: TAB
  // separates values and CR or LF would end the line. The doubled blanks in the SQL and 0.1 must
  // also come back exactly, as the statements are compared whole.
  const Statement st{
      "update calendar set  subject  = ?, lmt = ?, isBorA  = ?, x = ?, y = ?, z = ? where toviID = ?",
      {"O'Brien\t\"quoted\"\r\nnext \\ Ä", Date::FromParts(2024, 3, 5, 8, 12, 44), true,
       int32_t{-7}, 0.1, Variant::Null(), ""}};
  const std::string line = EncodeLine(st);
  EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
  const std::optional<Statement> back = DecodeLine(line);
  ASSERT_TRUE(back);
  EXPECT_EQ(*back, st);
  EXPECT_EQ(DateText(Date::FromParts(2024, 3, 5, 9, 5)), "2024-03-05 09:05");
}

TEST(DatabaseQueue, TamperedLinesAreRefused) {
  // Each line breaks a rule. The less plain ones: \q is no known escape, 1x is no whole number,
  // February has no 30th, and a true Boolean is written -1, not 1.
  const char* lines[] = {
      "update calendar set subject = 'x' where toviID = ?\ts:a",  // a literal
      "update calendar set subject = ? where toviID = ?\ts:a",    // value missing
      "update calendar set subject = ?\ts:a\ts:b",                // value too many
      "delete from calendar; drop table calendar",
      "delete from calendar -- all",
      "select toviID from calendar",
      "insert into calendar2(toviID) values(?)\ts:a",
      "drop table calendar",
      "delete from calendar where toviID = ?\tx:a",
      "delete from calendar where toviID = ?\ts:bad\\q",
      "delete from calendar where ID = ?\ti:1x",
      "delete from calendar where lmt = ?\td:2024-02-30 10:00",
      "delete from calendar where isBorA = ?\tb:1",
      "",
  };
  for (const char* line : lines) EXPECT_FALSE(DecodeLine(line)) << line;
  EXPECT_TRUE(DecodeLine("DELETE FROM calendar where toviID = ?\ts:a"));
}

}  // namespace
}  // namespace tov::os::db
