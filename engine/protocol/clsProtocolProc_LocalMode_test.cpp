/*
 * Exercises what happens while the LAN server cannot be used and on the way back: messages waiting
 * in local folders move to the server folders, and SQL statements waiting in a text file are
 * replayed against the database on the server. Each test puts files on one side, calls the
 * protocol object and compares both sides by name and content. The log is the second witness,
 * since several outcomes differ only in the line they leave. Statements are queued through the
 * same protocol object that later replays them, so writer and reader have to agree on the file's
 * format.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <filesystem>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/toDB.h"
#include "platform/core/Error.h"
#include "platform/os/Database.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

namespace fs = std::filesystem;

// tmp, g(), pc(), lan, user, protocol() and Log() are not declared here; they come from the
// ComputersWorld base.
class LocalModeTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  static constexpr const char* kServer = "\\\\SERVER\\ToviServer";
  static constexpr const char* kLocal = "C:\\Local";

  // Both folders must exist before a test starts, because the database and the queue file are
  // written straight into them. The manager is made after goComputers has its two paths.
  LocalModeTest() {
    fs::create_directories(tmp.path() / "server");
    fs::create_directories(Native(kLocal));
    g().goComputers = std::make_shared<clsComputers>(g());
    g().goComputers->CSsrvPath(kServer);
    g().goComputers->CSlocalPath(kLocal);
    g().goManager = g().services().NewManager(g());
    // With a wait of zero a locked database fails at once; the test that holds an exclusive lock
    // depends on this and would otherwise sit out the timeout.
    pc().Service<os::db::Options>().busy_timeout_ms = 0;
    g().gaComputers.clear();
  }
  // The body runs before the base class is destroyed, so the manager goes while the globals it was
  // made with still exist.
  ~LocalModeTest() override { g().goManager.reset(); }

  // A partner reached through the LAN server, with its local and server
  // folders.
  std::shared_ptr<clsComputer> Partner(const std::string& id, int32_t mode) {
    // The id names the folder on both sides: "L002" gives C:\Local\L002 and
    // \\SERVER\ToviServer\L002. The FTP queue is the OUT folder inside the local one, so one
    // partner can have two local queues. The partner is also added to gaComputers, in the order of
    // the calls.
    auto c = std::make_shared<clsComputer>(g());
    c->ID(id);
    c->Name("PC" + id);
    c->ConnectMode(mode);
    c->SavePathLANlocal(std::string(kLocal) + "\\" + id);
    c->SavePathLAN(std::string(kServer) + "\\" + id);
    c->SavePathFTPlocal(std::string(kLocal) + "\\" + id + "\\OUT");
    g().gaComputers.push_back(c);
    return c;
  }
  fs::path Server(const std::string& rest = "") { return tmp.path() / "server" / rest; }
  fs::path Local(const std::string& rest) { return Native(std::string(kLocal) + "\\" + rest); }
  // Lists regular files only, so subfolders such as Compare and OUT do not show up. The names are
  // sorted because a directory iterator promises no order. A missing folder gives the same empty
  // list as an empty one.
  std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    if (!fs::exists(folder)) return names;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.is_regular_file()) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  std::vector<std::string> LogWith(const std::string& text) {
    std::vector<std::string> lines;
    for (const std::string& line : Log())
      if (line.find(text) != std::string::npos) lines.push_back(line);
    return lines;
  }
  // Uses the protocol's own writer, so a replay reads exactly what the program would have queued.
  void Queue(const std::vector<os::db::Statement>& statements) {
    for (const auto& st : statements) proc.AppendToMetaDataTxtFile(st);
  }
  fs::path QueueFile() { return Local("TovimerMetaData.txt"); }
  void CreateDatabase() { os::db::CreateTemplate(Server(os::db::kFileName)); }

  // Bound before the constructor's body runs, so protocol() has to work with what the base class
  // alone has set up.
  clsProtocolProc& proc = protocol();
};

TEST_F(LocalModeTest, QueuedMessagesMoveRenumberedAfterTheServersAndCountersFollow) {
  auto pc2 = Partner("L002", 0);
  auto pc3 = Partner("L003", 2);
  for (const char* name : {"000001.txt", "000002.txt", "000002.msg", "000003.txt", "z_PC10001.txt"})
    os::testing::WriteFile(Local(std::string("L002/") + name), name);
  os::testing::WriteFile(Server("L002/000041.txt"));
  os::testing::WriteFile(Local("L002/Compare/000001.txt"), "compare");
  // Into an empty server folder names stay; the FTP queue follows in mode 2.
  os::testing::WriteFile(Local("L003/000005.txt"));
  os::testing::WriteFile(Local("L003/OUT/000006.txt"));
  // Asking here fixes the partner's counter at 42, which the move then makes stale; the last check
  // of the test shows that it is counted anew.
  EXPECT_EQ(pc2->NextTxtSeqNr(), 42);  // counted before the move

  user.LeaveOpen("frmProgress");
  proc.MoveLocalMsgsToLANServer();
  EXPECT_THAT(user.ShownNamed("frmProgress"), ::testing::SizeIs(1));  // more than two files only

  EXPECT_THAT(Names(Server("L002")), ElementsAre("000041.txt", "000042.txt", "000043.msg",
                                                 "000043.txt", "000044.txt", "z_PC10001.txt"));
  EXPECT_EQ(os::testing::ReadFile(Server("L002/000043.msg")), "000002.msg");
  EXPECT_EQ(os::testing::ReadFile(Server("L002/000044.txt")), "000003.txt");
  EXPECT_EQ(os::testing::ReadFile(Server("L002/z_PC10001.txt")), "z_PC10001.txt");
  EXPECT_THAT(Names(Server("L002/Compare")), ElementsAre("000001.txt"));
  EXPECT_THAT(Names(Local("L002")), IsEmpty());
  EXPECT_THAT(Names(Server("L003")), ElementsAre("000005.txt", "000006.txt"));
  // For L003 the first move meets an empty folder and logs nothing. Its OUT queue then finds
  // 000005.txt there, so the next number is 6, which 000006.txt happens to have already.
  EXPECT_THAT(
      LogWith("destination folder already contains messages"),
      ElementsAre(HasSubstr("next sequence number 42"), HasSubstr("next sequence number 6")));
  EXPECT_THAT(LogWith("ready inspecting local messages"), ::testing::SizeIs(1));

  // Local mode is switched off so that CreateMsg writes to the server folder. The highest moved
  // number is 44, hence 45.
  g().gbLocalModeLAN = false;
  EXPECT_EQ(protocol().CreateMsg("SYNFLB", "x", *pc2), std::string(kServer) + "\\L002\\000045.txt");
}

// Each file is renamed, never copied and deleted: a stop between the two
// would leave a message in both folders. A read-only one moves as well.
TEST_F(LocalModeTest, MessagesMoveByRenameSoAStopLeavesEachInOneFolder) {
  for (const char* name : {"000001.txt", "000001.msg", "000002.txt"})
    os::testing::WriteFile(Local(std::string("L002/") + name), name);
  os::testing::WriteFile(Server("L002/000007.txt"));
  fs::permissions(Local("L002/000001.txt"), fs::perms::owner_write, fs::perm_options::remove);
  // A rename within one file system keeps the inode, while a copy gets a new one, so equal inodes
  // prove that the file itself moved. A failed stat gives 0.
  const auto inode = [](const fs::path& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  };
  // Taken before the move, in the order 1.txt, 1.msg, 2.txt. With 7 on the server these become
  // 8.txt, 8.msg and 9.txt, and the check below lists the new names in that same order.
  const auto before = {inode(Local("L002/000001.txt")), inode(Local("L002/000001.msg")),
                       inode(Local("L002/000002.txt"))};
  proc.MoveMsgs(std::string(kLocal) + "\\L002", std::string(kServer) + "\\L002", false);
  EXPECT_THAT(Names(Local("L002")), IsEmpty());
  EXPECT_THAT(Names(Server("L002")),
              ElementsAre("000007.txt", "000008.msg", "000008.txt", "000009.txt"));
  EXPECT_THAT(before,
              ElementsAre(inode(Server("L002/000008.txt")), inode(Server("L002/000008.msg")),
                          inode(Server("L002/000009.txt"))));
  EXPECT_EQ(os::testing::ReadFile(Server("L002/000008.msg")), "000001.msg");
}

// Three inputs that move nothing, told apart by the log: an empty folder is reported, a missing
// one is passed over silently, and equal folders are recognised even when one path ends in a
// blank.
TEST_F(LocalModeTest, EmptyMissingAndSameFoldersMoveNothing) {
  fs::create_directories(Local("Empty"));
  proc.MoveMsgs(std::string(kLocal) + "\\Empty", kServer, true);
  proc.MoveMsgs(std::string(kLocal) + "\\Missing", kServer, true);
  proc.MoveMsgs(kServer, std::string(kServer) + " ", true);
  EXPECT_TRUE(LogHolds("there are no files to be moved in C:\\Local\\Empty"));
  EXPECT_FALSE(LogHolds("Missing"));
  EXPECT_TRUE(LogHolds("folder FROM and folder TO are the same!"));
}

TEST_F(LocalModeTest, AServerGoingAwaySwitchesLocalModeAndLeavesCompare) {
  os::testing::WriteFile(Local("L002/000001.txt"));
  os::testing::WriteFile(Local("L002/Compare/000001.txt"));
  // The host is offline before the move starts, so the failure comes from the destination while
  // the local files are still complete.
  lan.AddHost("SERVER").Online(false);
  proc.MoveMsgsToSrv(std::string(kLocal) + "\\L002", std::string(kServer) + "\\L002", true);
  EXPECT_TRUE(g().gbLocalModeLAN);
  EXPECT_THAT(LogWith("clsProtocolProc.MoveMsgsToSrv: error "),
              ElementsAre(HasSubstr("occured; switching to localmode")));
  EXPECT_THAT(Names(Local("L002")), ElementsAre("000001.txt"));
  EXPECT_THAT(Names(Local("L002/Compare")), ElementsAre("000001.txt"));
}

// The same set-up would move a file and replay a statement in LAN mode; in cloud mode both the
// message and the queue file must still be there afterwards.
TEST_F(LocalModeTest, CloudModeNeitherMovesNorReplays) {
  g().cloudMode = true;
  Partner("L002", 0);
  os::testing::WriteFile(Local("L002/000001.txt"));
  Queue({{"delete from calendar where toviID = ?", {"X"}}});
  proc.MoveLocalMsgsToLANServer();
  EXPECT_THAT(Names(Local("L002")), ElementsAre("000001.txt"));
  EXPECT_TRUE(fs::exists(QueueFile()));
}

TEST_F(LocalModeTest, TheDatabaseIsCopiedOnlyInTheLanModesAndWhenMissing) {
  // The copy is taken from the program folder. A template is put there only if none exists and is
  // removed at the end, so the folder is left as it was found.
  const fs::path program = pc().system().ProgramFolder() / os::db::kFileName;
  const bool had_template = fs::exists(program);
  if (!had_template) os::db::CreateTemplate(program);
  for (int32_t mode : {0, 1, 2, 3}) {
    SCOPED_TRACE(mode);
    // Removed in each round, since the copy made in mode 0 would otherwise still be there when
    // mode 1 is checked.
    fs::remove(Server(os::db::kFileName));
    g().geConnectMode = mode;
    proc.CopyMDBtoLANserver();
    EXPECT_EQ(fs::exists(Server(os::db::kFileName)), mode == 0 || mode == 2);
  }
  os::testing::WriteFile(Server(os::db::kFileName), "kept");
  proc.CopyMDBtoLANserver();
  EXPECT_EQ(os::testing::ReadFile(Server(os::db::kFileName)), "kept");
  if (!had_template) fs::remove(program);
}

TEST_F(LocalModeTest, ReplayLogsDuplicatesAndSuccessesThenDropsTheQueue) {
  CreateDatabase();
  const os::db::Statement insert{"insert into calendar(toviID, subject) values(?, ?)",
                                 {"PC1_000042", "O'Brien's review"}};
  {
    // Running the insert directly puts the row in place, so the queued copy of it hits the unique
    // index. The inner block closes this connection before the replay.
    clsMetaData md(g());
    md.ActionQuery(insert);
  }
  Queue({insert, {"update calendar set subject = ? where toviID = ?", {"Budget", "PC1_000042"}}});
  // An altered line: a literal where a value belongs.
  {
    std::string text = os::testing::ReadFile(QueueFile());
    text += "delete from calendar where toviID = 'PC1_000042'\r\n";
    os::testing::WriteFile(QueueFile(), text);
  }
  proc.RunMetaDataQueries(std::string(kLocal) + "\\TovimerMetaData.txt");
  EXPECT_THAT(LogWith("index restriction"),
              ElementsAre(HasSubstr("Query: insert into calendar(toviID, subject) "
                                    "values('PC1_000042', 'O''Brien''s review')")));
  EXPECT_THAT(LogWith("records are affected"),
              ElementsAre(HasSubstr("1 records are affected by query: update calendar set "
                                    "subject = 'Budget' where toviID = 'PC1_000042'")));
  EXPECT_THAT(LogWith("line refused"),
              ElementsAre(HasSubstr("line refused: delete from calendar where toviID = "
                                    "'PC1_000042'")));
  // Neither the duplicate nor the refused line keeps the queue alive. The subject "Budget" below
  // shows that the update ran and that the refused delete did not remove the row.
  EXPECT_FALSE(fs::exists(QueueFile()));
  clsMetaData md(g());
  EXPECT_EQ(md.getField({"select subject from calendar", {}}), Variant("Budget"));
}

// While the database cannot be used, the file must stay byte for byte the same, so that A is still
// replayed before B later.
TEST_F(LocalModeTest, ALockedOrMissingDatabaseKeepsTheQueueInOrder) {
  const std::vector<os::db::Statement> queued = {
      {"insert into calendar(toviID) values(?)", {"A"}},
      {"insert into calendar(toviID) values(?)", {"B"}},
  };
  Queue(queued);
  const std::string before = os::testing::ReadFile(QueueFile());
  proc.RunMetaDataQueries(std::string(kLocal) + "\\TovimerMetaData.txt");  // no database yet
  EXPECT_EQ(os::testing::ReadFile(QueueFile()), before);

  CreateDatabase();
  sqlite3* other = nullptr;
  // A second connection holding an exclusive transaction shuts the replay out. The rollback and
  // close further down release the lock, and the third replay then applies both statements.
  ASSERT_EQ(sqlite3_open(Server(os::db::kFileName).c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "BEGIN EXCLUSIVE", nullptr, nullptr, nullptr), SQLITE_OK);
  proc.RunMetaDataQueries(std::string(kLocal) + "\\TovimerMetaData.txt");
  EXPECT_EQ(os::testing::ReadFile(QueueFile()), before);
  sqlite3_exec(other, "ROLLBACK", nullptr, nullptr, nullptr);
  sqlite3_close(other);

  proc.RunMetaDataQueries(std::string(kLocal) + "\\TovimerMetaData.txt");
  EXPECT_FALSE(fs::exists(QueueFile()));
  EXPECT_THAT(LogWith("records are affected"), ::testing::SizeIs(2));
}

}  // namespace
}  // namespace tov
