/*
 * Checks the calendar metadata from the SQL text of one record up to a shared database file on a
 * simulated LAN. The first tests look at the statements clsAppMD builds and at its time
 * conversion; the later ones run them through clsMetaData and then inspect rows, log lines and
 * files. Connections outlive the clsMetaData objects until the loop's next pass, so tests that
 * swap the file or start a new engine run must mind when the loop runs.
 */
#include "engine/protocol/clsMetaData.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/protocol/toDB.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

namespace fs = std::filesystem;

Date At(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
  return Date::FromParts(y, mo, d, h, mi, s);
}

// This computer in Amsterdam (GMT+1 in March), the metadata database on
// the LAN server share.
class MetaDataTest : public ::testing::Test {
 protected:
  MetaDataTest() {
    g.InitSharedGlobals(false, "");
    // The same ID that Meeting puts into createdBy, so the rows inserted here count as this
    // installation's own.
    g.compIDthis = "L001";
    fs::create_directories(tmp.path() / "server");
    lan.AddHost("SERVER").Share("ToviServer", tmp.path() / "server");
    g.goComputers = std::make_shared<clsComputers>(g);
    g.goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g.goComputers->CSlocalPath("C:\\Local");
    // With no waiting time, a locked database fails at once instead of holding up the test.
    pc.Service<os::db::Options>().busy_timeout_ms = 0;
    os::db::CreateTemplate(tmp.path() / "server" / os::db::kFileName);
  }

  std::vector<std::string> LogWith(const std::string& text) {
    std::vector<std::string> lines;
    // The log is read from the disk each time and grows through a test, so counts include the
    // lines of earlier steps.
    for (const std::string& line : testing::ReadLines(pc, g.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }
  // A new meeting as the appointment processor fills it.
  clsAppMD Meeting(const std::string& tovi_id, const std::string& subject = "Budget review") {
    clsAppMD md(g);
    md.toviID = tovi_id;
    md.folderID = "OFFICEPC0003";
    // Local time: 10:00 to 11:00 in Amsterdam is stored as 09:00 to 10:00 GMT. The lookups below
    // rely on these fixed values to describe the same identity again.
    md.startDate(At(2024, 3, 5, 10, 0));
    md.endDate(At(2024, 3, 5, 11, 0));
    md.location("Room 2");
    md.Subject(subject);
    md.createdBy = "L001";
    md.IsMeeting(true);
    return md;
  }

  // The order of these members matters: the LAN is built on the temporary folder, the machine on
  // the LAN and the globals on the machine. They are destroyed in reverse.
  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& pc = lan.AddMachine({.name = "PC1", .zone = "Europe/Amsterdam"});
  testing::TestSrvGlobals g{pc, std::make_shared<testing::FakeServices>()};
};

TEST_F(MetaDataTest, StatementsReadAsTheirTextsWithAValueForEachLiteral) {
  clsAppMD md(g);
  md.toviID = "OFFICEPC_000042";
  md.Subject("Budget review");
  md.lmt(At(2024, 3, 5, 9, 12, 44));
  md.modifiedBy = "L002";
  md.IsMeeting(true);
  const os::db::Statement update = md.CreateUpdateQuery();
  // Start, end and location were not given, so they are missing from the text. Each assignment
  // brings its own leading blank, hence the two blanks after "set".
  EXPECT_EQ(update.sql,
            "update calendar set  subject  = ?, lmt = ?, modifiedBy  = ?, isBorA  = ?, "
            "isMeeting  = ? where toviID = ?");
  // The local 09:12:44 has become 08:12:44 GMT, and true is passed as -1.
  EXPECT_EQ(update.params,
            (std::vector<Variant>{"Budget review", At(2024, 3, 5, 8, 12, 44), "L002", int32_t{0},
                                  int32_t{-1}, "OFFICEPC_000042"}));
  EXPECT_EQ(toDB::Show(update),
            "update calendar set  subject  = 'Budget review', lmt = #2024/03/05 08:12:44#, "
            "modifiedBy  = 'L002', isBorA  = 0, isMeeting  = -1 where toviID = 'OFFICEPC_000042'");

  clsAppMD meeting = Meeting("OFFICEPC_000042");
  meeting.creationTime(At(2024, 3, 1, 15, 2, 10));
  // Start and end are shown to the minute, creationTime with its seconds. The identity appears
  // twice, the second time for the org columns.
  EXPECT_EQ(toDB::Show(meeting.CreateInsertQuery()),
            "insert into calendar(folderID, toviID, startDate, endDate, location, subject, "
            "orgStart, orgEnd, orgLocation, orgSubject, creationTime, createdBy, isBorA, "
            "isMeeting)  values('OFFICEPC0003', 'OFFICEPC_000042', #2024/03/05 09:00#, "
            "#2024/03/05 10:00#, 'Room 2', 'Budget review', #2024/03/05 09:00#, "
            "#2024/03/05 10:00#, 'Room 2', 'Budget review', #2024/03/01 14:02:10#, 'L001', 0, -1)");

  clsAppMD bare(g);
  bare.toviID = "X";
  // Unlike an update, an insert names the start, end, location and subject columns even when they
  // were never set: ten fixed columns and two flags make twelve question marks.
  EXPECT_EQ(bare.CreateInsertQuery().sql,
            "insert into calendar(folderID, toviID, startDate, endDate, location, subject, "
            "orgStart, orgEnd, orgLocation, orgSubject, isBorA, isMeeting)  values(?, ?, ?, ?, "
            "?, ?, ?, ?, ?, ?, ?, ?)");
}

TEST_F(MetaDataTest, LiteralTextsOfTheValues) {
  EXPECT_EQ(toDB::StrToDB("O'Brien's review"), "'O''Brien''s review'");
  EXPECT_EQ(toDB::StrToDB(""), "''");
  EXPECT_EQ(toDB::BoolToDB(-1), "-1");
  EXPECT_EQ(toDB::BoolToDB(0), "0");
  // Only -1 counts as true here, which is why clsAppMD keeps its flags as -1 or 0 and not as 1.
  EXPECT_EQ(toDB::BoolToDB(1), "0");
  EXPECT_EQ(toDB::DateToDB(At(2024, 3, 5)), "#2024/03/05 00:00#");
  // Seconds are cut off, not rounded, so 23:59:59 does not slip into the next day.
  EXPECT_EQ(toDB::DateToDB(At(2024, 3, 5, 23, 59, 59)), "#2024/03/05 23:59#");
  EXPECT_EQ(toDB::DateTimeToDB(At(2024, 3, 5, 9, 5, 7)), "#2024/03/05 09:05:07#");
  // The parameter is cut in the same way as the text, so a start with seconds equals the stored
  // one when a lookup compares them.
  EXPECT_EQ(toDB::DateParam(At(2024, 3, 5, 23, 59, 59)), Variant(At(2024, 3, 5, 23, 59)));
}

TEST_F(MetaDataTest, TimesGoToGmtButAllDayKeepsItsDay) {
  clsAppMD md(g);
  md.startDate(At(2024, 3, 5));
  EXPECT_EQ(md.startDateGMT(), At(2024, 3, 5));
  // One second after midnight is enough to make it a time of day, and the conversion moves it to
  // the previous date.
  md.startDate(At(2024, 3, 5, 0, 0, 1));
  EXPECT_EQ(md.startDateGMT(), At(2024, 3, 4, 23, 0, 1));
  md.creationTime(At(2024, 3, 5));  // midnight, converted all the same
  // There is no getter for the creation time in GMT, so the converted value is looked for among
  // the parameters of the insert.
  EXPECT_THAT(md.CreateInsertQuery().params, ::testing::Contains(Variant(At(2024, 3, 4, 23, 0))));
  md.lmt(At(2024, 3, 5, 12, 0));
  // Zero dates are given to setters that already hold a value; the expectations below show that
  // the old values stay.
  md.startDate(Date());
  md.startDateGMT(Date());
  md.creationTime(Date());
  md.lmt(Date());
  EXPECT_EQ(md.startDateGMT(), At(2024, 3, 4, 23, 0, 1));
  EXPECT_EQ(md.creationTime(), At(2024, 3, 5));
  EXPECT_EQ(md.lmt(), At(2024, 3, 5, 12, 0));
  md.location(std::string(300, 'x'));
  EXPECT_EQ(md.location().size(), 255u);

  clsAppMD only(g);
  only.toviID = "X";
  only.modifiedBy = "L002";
  only.lmt(At(2024, 3, 5, 12, 0));
  // The two flags are there although nobody set them, while the start, end and texts that were not
  // set are left out.
  EXPECT_EQ(only.CreateUpdateQuery().sql,
            "update calendar set  lmt = ?, modifiedBy  = ?, isBorA  = ?, isMeeting  = ? where "
            "toviID = ?");
}

TEST_F(MetaDataTest, RowsAreInsertedUpdatedAndFoundByTheirIdentity) {
  clsMetaData md(g);
  EXPECT_EQ(md.InsertMetaData(Meeting("PC1_000001", "O'Brien's review")), 1);
  {
    clsMetaData again(g);
    // toviID is unique without regard to case, so pc1_000001 collides with the PC1_000001 already
    // stored.
    EXPECT_EQ(os::testing::ErrorOf([&] { again.InsertMetaData(Meeting("pc1_000001")); }), 933);
    // No row has this ID: 0 rows is the ordinary answer, not a failure.
    EXPECT_EQ(again.UpdateMetaData(Meeting("PC1_000099")), 0);
  }
  // The ID "X" plays no part in this lookup, which goes by folder, start, end, location and
  // subject.
  EXPECT_EQ(Meeting("X", "O'Brien's review").ExistsOnLogicalID(false), "PC1_000001");
  EXPECT_EQ(Meeting("X", "O'Brien's review").ExistsOnLogicalID(true), "");  // this installation inserted it

  // Moved by another computer: still found by its identity at insertion.
  clsAppMD moved(g);
  // Only the start, modifiedBy and the flags are given. The update leaves the subject and the org
  // columns as they were inserted.
  moved.toviID = "PC1_000001";
  moved.startDate(At(2024, 3, 6, 10, 0));
  moved.modifiedBy = "L002";
  moved.IsMeeting(true);
  EXPECT_EQ(md.UpdateMetaData(moved), 1);
  // The row now starts on 6 March, so the current columns no longer match the 5 March asked for;
  // the org columns do. The comparison ignores case as well.
  EXPECT_EQ(Meeting("X", "o'brien's REVIEW").ExistsOnLogicalID(false), "PC1_000001");

  std::unique_ptr<clsAppMD> row = md.getInstance(
      {"select * from calendar where toviID = ?", {"PC1_000001"}});
  ASSERT_TRUE(row);
  EXPECT_EQ(row->Subject(), "O'Brien's review");
  EXPECT_EQ(row->orgSubject, "O'Brien's review");
  EXPECT_EQ(row->startDateGMT(), At(2024, 3, 6, 9, 0));
  // orgStart gives local time, 10:00, and still shows the day of the insertion, while startDateGMT
  // above shows the new day at 09:00.
  EXPECT_EQ(row->orgStart(), At(2024, 3, 5, 10, 0));
  EXPECT_TRUE(row->IsMeeting());
  EXPECT_EQ(row->modifiedBy, "L002");
  EXPECT_THAT(md.getRows({"select * from calendar", {}}), SizeIs(1));
  EXPECT_TRUE(md.getField({"select toviID from calendar where toviID = ?", {"none"}}).IsEmpty());
}

TEST_F(MetaDataTest, QueuedStatementsReplayWithTheirValuesUnchanged) {
  // An apostrophe, double quotes, a tab and a letter outside ASCII are the characters most likely
  // to suffer when a statement is written as one line of text.
  const clsAppMD meeting = Meeting("PC1_000007", "O'Brien's \"review\"\tÄ");
  const std::string line = os::db::EncodeLine(meeting.CreateInsertQuery());
  const std::optional<os::db::Statement> back = os::db::DecodeLine(line);
  // ASSERT, because the optional is dereferenced below.
  ASSERT_TRUE(back);
  clsMetaData md(g);
  EXPECT_EQ(md.ActionQuery(*back), 1);
  EXPECT_EQ(md.getField({"select subject from calendar", {}}), Variant("O'Brien's \"review\"\tÄ"));
}

TEST_F(MetaDataTest, FailuresAreLoggedAndGiveNothing) {
  clsMetaData md(g);
  // The two rows each lack a column that FillOjbFromRecordSet requires: row 5 has no folderID and
  // row 6 no toviID.
  md.ActionQuery({"insert into calendar(ID, toviID) values(?, ?)", {int32_t{5}, "A"}});
  md.ActionQuery({"insert into calendar(ID, folderID) values(?, ?)", {int32_t{6}, "F"}});
  // In descending order row 6 comes first, and its Null toviID raises 94 while the record is
  // filled.
  EXPECT_EQ(md.getInstance({"select * from calendar order by ID desc", {}}), nullptr);
  EXPECT_THAT(LogWith("clsMetaData.getInstance: error#(NS) 94"), SizeIs(1));
  EXPECT_THAT(md.getRows({"select * from calendar", {}}), SizeIs(0));
  // getField does not fill a record, so row 5 can be read in spite of its missing folderID.
  EXPECT_EQ(md.getField({"select toviID from calendar order by ID", {}}), Variant("A"));
  // A malformed statement is not mistaken for a duplicate: it gives 0 and raises nothing.
  EXPECT_EQ(md.ActionQuery({"update nothing", {}}), 0);
  EXPECT_THAT(LogWith("clsMetaData:LogADOerrors: source: SQLite"), ::testing::Not(SizeIs(0)));

  lan.AddHost("SERVER").Online(false);
  // A new object is needed, because md already has its connection and would not look for the
  // server again.
  clsMetaData away(g);
  EXPECT_EQ(away.ActionQuery({"delete from calendar", {}}), 0);
  EXPECT_TRUE(away.getField({"select toviID from calendar", {}}).IsEmpty());
  // Two operations but one line: an object whose first attempt failed does not connect a second
  // time.
  EXPECT_THAT(LogWith("clsMetaData.Connect: error#(NS) "), SizeIs(1));
  // One line comes from the malformed update above and one from the delete without a server.
  EXPECT_THAT(LogWith("clsMetaData.ActionQuery: error#(NS) "), SizeIs(2));
  EXPECT_THAT(LogWith("clsMetaData.getField: error#(NS) "), SizeIs(1));

  lan.AddHost("SERVER").Online(true);
  g.cloudMode = true;
  clsMetaData cloud(g);
  // The server is back, so the refusal comes from cloud mode alone. It is raised in Connect and
  // logged there; the delete itself then fails as "not open".
  EXPECT_EQ(cloud.ActionQuery({"delete from calendar", {}}), 0);
  EXPECT_EQ(cloud.LastErrorNumber(), os::db::kNotOpen);
  EXPECT_THAT(LogWith("not used in cloud mode"), SizeIs(1));
}

// A database that fails its shape check (a planted trigger or table,
// garbage, a folder in its place) is moved aside under a dated name with one
// log line and a fresh one is made, once a run: the next fault of the run is
// only refused.
TEST_F(MetaDataTest, ARefusedDatabaseIsMovedAsideAndMadeAfreshOnceARun) {
  const fs::path file = tmp.path() / "server" / os::db::kFileName;
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a planted trigger",
       [&] {
         // The fault is planted through a connection of its own, which closes at the end of the
         // lambda, before clsMetaData opens the file.
         os::db::Connection raw{0};
         raw.Open(file);
         raw.Execute(
             {"create trigger erase after insert on calendar begin delete from calendar; end", {}});
       }},
      {"a planted table",
       [&] {
         os::db::Connection raw{0};
         raw.Open(file);
         raw.Execute({"create table extra(x)", {}});
       }},
      {"garbage", [&] { os::testing::WriteFile(file, std::string(4096, 'g')); }},
      {"a folder",
       [&] {
         fs::remove(file);
         // The folder is not empty, so it could not be removed like a file; moving it aside still
         // works.
         fs::create_directories(file / "inside");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // What the previous case moved aside is deleted, so that the count below finds one entry for
    // each case.
    for (const auto& e : fs::directory_iterator(tmp.path() / "server"))
      if (e.path().filename().string().find("-refused-") != std::string::npos)
        fs::remove_all(e.path());
    lan.Advance(10);                              // the turn's connection closes
    pc.Service<MetadataReplaced>().done = false;  // a new engine run
    c.plant();
    // The log keeps the lines of the earlier cases, so the check is for one more than before.
    const size_t logged = LogWith("it is moved aside as").size();
    {
      clsMetaData md(g);
      EXPECT_EQ(md.InsertMetaData(Meeting("PC_000001")), 1);
      // The second insert shows that the replacement is in normal use: no further file is moved
      // aside for it.
      EXPECT_EQ(md.InsertMetaData(Meeting("PC_000002")), 1);
    }
    EXPECT_EQ(LogWith("it is moved aside as").size(), logged + 1);
    size_t aside = 0;
    for (const auto& e : fs::directory_iterator(tmp.path() / "server"))
      if (e.path().filename().string().starts_with("Tovimer-refused-")) ++aside;
    EXPECT_EQ(aside, 1u);
    clsMetaData again(g);
    // Two rows, not more: the database made for each case starts empty, which is also why the same
    // IDs can be inserted every time.
    EXPECT_THAT(again.getRows({"select * from calendar", {}}), SizeIs(2));
  }
  // A second fault in the same run is refused, not replaced again.
  lan.Advance(10);
  // The flag is still set by the last case. The insert therefore gives 0, and the garbage stays in
  // place byte for byte.
  os::testing::WriteFile(file, std::string(4096, 'g'));
  clsMetaData md(g);
  EXPECT_EQ(md.InsertMetaData(Meeting("PC_000003")), 0);
  EXPECT_THAT(LogWith("is no database"), Not(IsEmpty()));
  EXPECT_EQ(os::testing::ReadFile(file), std::string(4096, 'g'));
}

TEST_F(MetaDataTest, OnAReadOnlyShareRecordsAreReadButNotWritten) {
  clsMetaData writer(g);
  ASSERT_EQ(writer.InsertMetaData(Meeting("PC_000001")), 1);
  // This lets go of the writer's reference only. The turn still holds a writable connection, which
  // must not serve md once the share is read-only.
  writer.Disconnect();
  lan.AddHost("SERVER").ReadOnly("ToviServer");
  clsMetaData md(g);
  EXPECT_EQ(md.getField({"select toviID from calendar", {}}), Variant("PC_000001"));
  EXPECT_EQ(md.InsertMetaData(Meeting("PC_000002")), 0);
  // Zero rows alone would not prove a failure; the error number does.
  EXPECT_NE(md.LastErrorNumber(), 0);
  lan.AddHost("SERVER").ReadOnly("ToviServer", false);
  // With the share writable again, the count of one shows that the refused insert left nothing
  // behind.
  clsMetaData again(g);
  EXPECT_THAT(again.getRows({"select * from calendar", {}}), SizeIs(1));
}

// The objects of one turn share one connection, opened once; it closes on
// the loop's next pass. A file replaced meanwhile (a copy of the local
// folder's database) is opened afresh, not written through the old one.
TEST_F(MetaDataTest, OneConnectionServesTheTurnAndAReplacedFileIsOpenedAfresh) {
  { EXPECT_EQ(clsMetaData(g).InsertMetaData(Meeting("PC1_000001")), 1); }
  // Counted after the first insert, so the cost of opening the connection is already included.
  const int64_t before = os::db::ProcessUsage().operations;
  EXPECT_THAT(clsMetaData(g).getRows({"select * from calendar", {}}), SizeIs(1));
  // Another temporary object, yet no second opening: the connection is found through the machine,
  // not through the object.
  EXPECT_EQ(clsMetaData(g).UpdateMetaData(Meeting("PC1_000001", "Moved")), 1);
  EXPECT_EQ(os::db::ProcessUsage().operations, before + 2) << "two statements, no open or close";
  pc.loop().RunPending();
  EXPECT_EQ(os::db::ProcessUsage().operations, before + 3) << "closed on the next pass";

  EXPECT_EQ(clsMetaData(g).InsertMetaData(Meeting("PC1_000002")), 1);
  // The connection of the previous insert is still held here, because the loop has not run since.
  os::db::CreateTemplate(tmp.path() / "server" / os::db::kFileName);
  EXPECT_EQ(clsMetaData(g).InsertMetaData(Meeting("PC1_000003")), 1);
  // This pass commits and closes what the turn left open, so the raw connection below sees the
  // finished file.
  pc.loop().RunPending();
  os::db::Connection raw{0};
  raw.Open(tmp.path() / "server" / os::db::kFileName);
  const os::db::Recordset rows = raw.Query({"select toviID from calendar", {}});
  // PC1_000001 and PC1_000002 went with the file that was replaced. Had the third insert used the
  // old connection, the new file would have no rows.
  ASSERT_EQ(rows.RecordCount(), 1u);
  EXPECT_EQ(rows.Field("toviID"), Variant("PC1_000003"));
}

}  // namespace
}  // namespace tov
