/*
 * Drives real file writes, syncs and deletes with a fault armed, most of them through a test
 * machine, and checks the error number, the files left on disk and the counts.
 */
#include "platform/os/FileFaults.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>

#include "platform/os/Machine_testing.h"
#include "platform/os/PartFile.h"
#include "platform/os/TextFile.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;
using testing::ErrorOf;

class FileFaultsTest : public ::testing::Test {
 protected:
  // The fault is shared by the whole process, so one left armed by a failed test would reach the
  // tests after it.
  ~FileFaultsTest() override { FileFaults::Clear(); }
  void Write(const std::string& path) {
    TextFile file(fs_, path, TextFile::Mode::Output);
    file.Print("x");
    file.Close();
  }
  fs::path C() const { return tmp_.path() / "PC1/C"; }

  testing::TempDir tmp_;
  testing::Lan lan_{tmp_.path()};
  FileSystem& fs_ = lan_.AddMachine({.name = "PC1"}).files();
};

// Each kind of operation fails once, at the given count, under its folder
// only, and leaves neither the file nor its part file behind.
TEST_F(FileFaultsTest, TheNthOperationOfAKindFailsOnceUnderItsFolder) {
  fs_.MkDir("C:\\Out");
  fs_.MkDir("C:\\Other");
  const struct {
    FileOp op;
    int errnum;
    int32_t number;
  } cases[] = {{FileOp::kCreate, EACCES, 75}, {FileOp::kWrite, ENOSPC, 61},
               {FileOp::kRename, EIO, 57}};
  for (const auto& c : cases) {
    SCOPED_TRACE(FileOpName(c.op));
    // The capitals and backslashes match Out on disk through the folding. 1.txt is let through by
    // skip, 2.txt is outside the folder, 3.txt fails, and 4.txt passes as times is 1 by default,
    // so three operations are counted.
    FileFaults::Arm({.op = c.op, .errnum = c.errnum, .where = "\\OUT\\", .skip = 1});
    Write("C:\\Out\\1.txt");
    Write("C:\\Other\\2.txt");
    EXPECT_EQ(ErrorOf([&] { Write("C:\\Out\\3.txt"); }), c.number);
    EXPECT_FALSE(fs::exists(C() / "Out/3.txt"));
    Write("C:\\Out\\4.txt");
    EXPECT_EQ(FileFaults::Failed(), 1);
    EXPECT_EQ(FileFaults::Seen(c.op), 3) << "the other folder is not counted";
    for (const auto& entry : fs::directory_iterator(C() / "Out"))
      EXPECT_NE(entry.path().extension(), ".part");
  }
  // An item file's sync, and a delete.
  FileFaults::Arm({.op = FileOp::kSync, .errnum = EIO, .where = "/Out/"});
  EXPECT_EQ(WriteWholeFile(C() / "Out/5.msg", "item", 0644), EIO);
  EXPECT_FALSE(fs::exists(C() / "Out/5.msg"));
  FileFaults::Arm({.op = FileOp::kDelete, .errnum = EACCES, .where = "\\Out\\"});
  EXPECT_EQ(ErrorOf([&] { fs_.Kill("C:\\Out\\1.txt"); }), 75);
  // The same call works the second time, because the single failure is used up and 1.txt is still
  // there.
  fs_.Kill("C:\\Out\\1.txt");

  FileFaults::Clear();
  EXPECT_EQ(WriteWholeFile(C() / "Out/5.msg", "item", 0644), 0);
  // Counting without failing: one text file is one create, one write and one rename.
  FileFaults::Count("/out/");
  Write("C:\\Out\\6.txt");
  EXPECT_EQ(FileFaults::Seen(FileOp::kCreate), 1);
  EXPECT_EQ(FileFaults::Seen(FileOp::kWrite), 1);
  EXPECT_EQ(FileFaults::Seen(FileOp::kRename), 1);
  EXPECT_EQ(FileFaults::Failed(), 0);
}

}  // namespace
}  // namespace tov::os
