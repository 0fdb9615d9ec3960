/*
 * Tests the numbered files against a machine whose drive C is a real temporary folder, so what was
 * written through a number can be read back from disk directly. The cases cover reading and
 * writing across calls, the error for each misuse, the numbers running out and closing everything
 * at once.
 */
#include "platform/os/FileNumbers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "platform/os/Machine_testing.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;
using Mode = TextFile::Mode;
using testing::ErrorOf;

class FileNumbersTest : public ::testing::Test {
 protected:
  fs::path C() const { return tmp_.path() / "PC1/C"; }

  testing::TempDir tmp_;
  testing::Lan lan_{tmp_.path()};
  FileSystem& fs_ = lan_.AddMachine({.name = "PC1"}).files();
  // Declared after the file system it refers to, so it is destroyed before it, and the temporary
  // folder goes last.
  FileNumbers files_{fs_};
};

TEST_F(FileNumbersTest, KeepsFilesOpenUnderTheirNumbersAcrossCalls) {
  testing::WriteFile(C() / "in.txt", "one\r\ntwo\r\n");
  const int32_t in = files_.FreeFile();
  files_.Open(in, "C:\\in.txt", Mode::Input);
  const int32_t out = files_.FreeFile();
  EXPECT_EQ(in, 1);
  EXPECT_EQ(out, 2);
  files_.Open(out, "C:\\out.txt", Mode::Output);

  while (!files_.Eof(in)) files_.Print(out, "got " + files_.LineInput(in));
  EXPECT_FALSE(fs::exists(C() / "out.txt"));  // not before its close
  files_.Close(out);
  files_.Close(in);

  EXPECT_EQ(testing::ReadFile(C() / "out.txt"), "got one\r\ngot two\r\n");
  // Both numbers were given back, so the lowest is 1 again.
  EXPECT_EQ(files_.FreeFile(), 1);
}

TEST_F(FileNumbersTest, BadAndBusyNumbersAreRefused) {
  testing::WriteFile(C() / "a.txt", "a\r\n");
  files_.Open(3, "C:\\a.txt", Mode::Input);
  // Number 3 stays open through the whole table; an error of 0 means the action raised nothing.
  const struct {
    const char* what;
    std::function<void()> action;
    int32_t error;
  } cases[] = {
      {"number 0", [&] { files_.Open(0, "C:\\a.txt", Mode::Input); }, 52},
      {"number 512", [&] { files_.Open(512, "C:\\a.txt", Mode::Input); }, 52},
      {"number in use", [&] { files_.Open(3, "C:\\a.txt", Mode::Input); }, 55},
      {"read a number not open", [&] { files_.LineInput(4); }, 52},
      {"write a number not open", [&] { files_.Print(4, "x"); }, 52},
      {"Eof of a bad number", [&] { files_.Eof(-1); }, 52},
      {"close a bad number", [&] { files_.Close(600); }, 52},
      {"close a number not open", [&] { files_.Close(9); }, 0},
      {"write a file open for input", [&] { files_.Print(3, "x"); }, 54},
      {"open a missing file", [&] { files_.Open(5, "C:\\none.txt", Mode::Input); }, 53},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.action), c.error) << c.what;
  EXPECT_FALSE(files_.IsOpen(5));  // a failed open leaves the number free
  // The refused open and print on number 3 left its file in place, still at the first line.
  EXPECT_EQ(files_.LineInput(3), "a");
}

TEST_F(FileNumbersTest, FreeFileRunsOutAfter255) {
  testing::WriteFile(C() / "a.txt");
  // One file may be open for input under many numbers at once, so a single file fills the range.
  for (int32_t n = 1; n <= 255; ++n) files_.Open(n, "C:\\a.txt", Mode::Input);
  EXPECT_EQ(ErrorOf([&] { files_.FreeFile(); }), 67);
  files_.Open(300, "C:\\a.txt", Mode::Input);  // above FreeFile's range, still usable
  files_.Close(17);
  // 17 is the one gap between 1 and 255, and the open 300 has no bearing on it.
  EXPECT_EQ(files_.FreeFile(), 17);
}

TEST_F(FileNumbersTest, CloseAllCommitsOutputAndFreesEveryNumber) {
  testing::WriteFile(C() / "in.txt", "x\r\n");
  files_.Open(1, "C:\\in.txt", Mode::Input);
  files_.Open(2, "C:\\out.txt", Mode::Output);
  files_.Print(2, "kept");
  files_.Open(3, "C:\\log.txt", Mode::Append);
  files_.Print(3, "line");
  // An output whose folder went away cannot be committed; the rest still close.
  fs::create_directories(C() / "gone");
  files_.Open(4, "C:\\gone\\x.txt", Mode::Output);
  // The folder is removed while number 4 is open, so the failure comes at the close and not at the
  // open.
  fs::remove_all(C() / "gone");

  files_.CloseAll();

  EXPECT_EQ(files_.OpenCount(), 0u);
  EXPECT_EQ(testing::ReadFile(C() / "out.txt"), "kept\r\n");
  EXPECT_EQ(testing::ReadFile(C() / "log.txt"), "line\r\n");
  EXPECT_EQ(files_.FreeFile(), 1);
}

}  // namespace
}  // namespace tov::os
