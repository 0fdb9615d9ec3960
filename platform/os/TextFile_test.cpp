/*
 * Checks TextFile through the drive paths a program would use, against real files in a temporary
 * folder. The fixture sets up one machine and its FileSystem; tests plant or inspect native files
 * through C() and open the same files as "C:\\...". Line splitting runs from a table of bytes and
 * expected lines, and the error numbers from a table of actions. The others follow a file through
 * Print, Close or destruction and then look at what is left in the folder, hidden names included.
 */
#include "platform/os/TextFile.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;
using Mode = TextFile::Mode;
using Lines = std::vector<std::string>;

void WriteText(const fs::path& p, std::string_view content = "x") { testing::WriteFile(p, content); }
std::string ReadText(const fs::path& p) { return testing::ReadFile(p); }
using testing::ErrorOf;

class TextFileTest : public ::testing::Test {
 protected:
  // The native folder behind drive C of PC1: what is written here is found under "C:\\".
  fs::path C() const { return tmp_.path() / "PC1/C"; }

  // Besides collecting the lines, it checks that one more read after Eof raises 62, so each caller
  // tests the end of the file too.
  Lines ReadAll(std::string_view path) {
    TextFile file(fs_, path, Mode::Input);
    Lines lines;
    while (!file.Eof()) lines.push_back(file.LineInput());
    EXPECT_EQ(ErrorOf([&] { file.LineInput(); }), 62);
    return lines;
  }

  // The order matters: lan_ is built from tmp_'s path and fs_ is taken from lan_, and members are
  // initialized as declared.
  testing::TempDir tmp_;
  testing::Lan lan_{tmp_.path()};
  FileSystem& fs_ = lan_.AddMachine({.name = "PC1"}).files();
};

TEST_F(TextFileTest, LineInputEndsLinesAtCrLfOrCrAndKeepsALoneLf) {
  // The length is tied to the chunk of 65536 bytes in TextFile.cpp: 65535 characters and the CR
  // fill it, leaving the LF for the second read. If the chunk changes, this must follow.
  const std::string long_line(65535, 'x');  // its CR is the last byte of the first read
  const struct {
    std::string bytes;
    Lines lines;
  } cases[] = {
      {"", {}},
      {"\r\n", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
      {"a\r\nb", {"a", "b"}},
      {"a\rb\r", {"a", "b"}},
      {"a\nb\r\nc", {"a\nb", "c"}},
      {"a\r\n\r\n\rb", {"a", "", "", "b"}},
      {"caf\xC3\xA9\r\n", {"caf\xC3\xA9"}},
      {"caf\xE9 \x80\r\nok \xC3\xA9", {"caf\xC3\xA9 \xE2\x82\xAC", "ok \xC3\xA9"}},  // 1252
      {long_line + "\r\nb", {long_line, "b"}},
  };
  for (const auto& c : cases) {
    WriteText(C() / "in.txt", c.bytes);
    // The name is asked for in capitals though in.txt was written, so the lookup must ignore case.
    // The cut to 40 characters keeps the long case from flooding the message.
    EXPECT_EQ(ReadAll("C:\\IN.TXT"), c.lines) << ::testing::PrintToString(c.bytes).substr(0, 40);
  }
}

TEST_F(TextFileTest, PrintWritesUtf8WithCrLf) {
  TextFile file(fs_, "C:\\out.txt", Mode::Output);
  file.Print("caf\xC3\xA9");
  file.Print("");
  file.Close();
  EXPECT_EQ(ReadText(C() / "out.txt"), "caf\xC3\xA9\r\n\r\n");
}

TEST_F(TextFileTest, OutputReplacesTheTargetOnlyOnClose) {
  WriteText(C() / "msg/000001.txt", "old\r\n");
  // Opened before the replacement but read only after it: the rename gives the name to a new file,
  // while this descriptor keeps the old one, so the last check still gets "old".
  TextFile early(fs_, "C:\\msg\\000001.txt", Mode::Input);

  TextFile file(fs_, "C:\\MSG\\000001.TXT", Mode::Output);
  file.Print("new");
  EXPECT_EQ(ReadText(C() / "msg/000001.txt"), "old\r\n");
  EXPECT_EQ(fs_.List("C:\\msg\\*.*"), Lines{"000001.txt"});
  const Lines hidden = fs_.List("C:\\msg\\*.*", vbHidden);
  // Fatal, since the next line indexes into the list.
  ASSERT_EQ(hidden.size(), 2u);
  EXPECT_TRUE(hidden[0].starts_with(".000001.txt.") && hidden[0].ends_with(".part")) << hidden[0];
  EXPECT_EQ(ReadAll("C:\\msg\\000001.txt"), Lines{"old"});

  file.Close();
  // The part file has its final name by now, so a second rename would fail; the repeat must return
  // early.
  file.Close();
  EXPECT_EQ(fs_.List("C:\\msg\\*.*", vbHidden), Lines{"000001.txt"});
  EXPECT_EQ(ReadText(C() / "msg/000001.txt"), "new\r\n");
  EXPECT_EQ(early.LineInput(), "old");
}

// A partner who can write the folder plants a link under the part name or
// the target's name; the message lands in place and nothing outside changes.
TEST_F(TextFileTest, OutputNeverWritesThroughAPlantedLink) {
  WriteText(C() / "outside/victim.txt", "keep");
  fs::create_directories(C() / "msg");
  fs::create_symlink(C() / "outside/victim.txt", C() / "msg/.000002.txt.part");
  // The rename replaces the link entry itself and not the file it points to, so a plain file must
  // stand here afterwards.
  fs::create_symlink(C() / "outside/victim.txt", C() / "msg/000003.txt");
  for (const char* path : {"C:\\msg\\000002.txt", "C:\\msg\\000003.txt"}) {
    TextFile file(fs_, path, Mode::Output);
    file.Print("message");
    file.Close();
  }
  EXPECT_EQ(ReadText(C() / "outside/victim.txt"), "keep");
  EXPECT_EQ(ReadText(C() / "msg/000002.txt"), "message\r\n");
  EXPECT_EQ(ReadText(C() / "msg/000003.txt"), "message\r\n");
  EXPECT_FALSE(fs::is_symlink(C() / "msg/000003.txt"));
}

// Leaving the inner block runs the destructor without Close. The listing with vbHidden shows that
// the part file went as well.
TEST_F(TextFileTest, OutputNeverClosedLeavesTheTargetAlone) {
  WriteText(C() / "x.txt", "old\r\n");
  {
    TextFile file(fs_, "C:\\x.txt", Mode::Output);
    file.Print("half");
  }
  EXPECT_EQ(ReadText(C() / "x.txt"), "old\r\n");
  EXPECT_EQ(fs_.List("C:\\*.*", vbHidden), Lines{"x.txt"});
}

// The first two logs are never closed by hand: Append writes in place, so destruction only closes
// the descriptor and the lines stay. The last log does not exist before, so opening must create
// it.
TEST_F(TextFileTest, AppendAddsInPlace) {
  WriteText(C() / "Logs/PC1_Tovimer.log", "first\r\n");
  for (const char* entry : {"second", "third"}) {
    TextFile log(fs_, "C:\\Logs\\pc1_tovimer.log", Mode::Append);
    log.Print(entry);
  }
  EXPECT_EQ(ReadText(C() / "Logs/PC1_Tovimer.log"), "first\r\nsecond\r\nthird\r\n");

  TextFile fresh(fs_, "C:\\Logs\\PC1_sync.log", Mode::Append);
  fresh.Print("one");
  fresh.Close();
  EXPECT_EQ(ReadText(C() / "Logs/PC1_sync.log"), "one\r\n");
}

TEST_F(TextFileTest, RaisesTheOriginalNumbers) {
  WriteText(C() / "d/locked.txt", "keep\r\n");
  // The constructor tests the owner's write bit itself, so 75 is expected here even when the tests
  // run as root.
  fs::permissions(C() / "d/locked.txt", fs::perms::owner_write, fs::perm_options::remove);
  TextFile reader(fs_, "C:\\d\\locked.txt", Mode::Input);
  // Never closed, so no w.txt is published; it only serves the wrong-mode case below.
  TextFile writer(fs_, "C:\\d\\w.txt", Mode::Output);
  TextFile closed(fs_, "C:\\d\\locked.txt", Mode::Input);
  closed.Close();

  const struct {
    const char* situation;
    std::function<void()> action;
    int32_t number;
  } cases[] = {
      {"Input of a missing file", [&] { TextFile(fs_, "C:\\d\\none.txt", Mode::Input); }, 53},
      {"Input in a missing folder", [&] { TextFile(fs_, "C:\\no\\x.txt", Mode::Input); }, 76},
      {"Input of a folder", [&] { TextFile(fs_, "C:\\d", Mode::Input); }, 75},
      {"Output in a missing folder", [&] { TextFile(fs_, "C:\\no\\x.txt", Mode::Output); }, 76},
      {"Output over a read-only file", [&] { TextFile(fs_, "C:\\d\\locked.txt", Mode::Output); },
       75},
      {"Append to a read-only file", [&] { TextFile(fs_, "C:\\d\\locked.txt", Mode::Append); }, 75},
      {"Output over a folder", [&] { TextFile(fs_, "C:\\d", Mode::Output); }, 75},
      {"Output on an unmapped drive", [&] { TextFile(fs_, "M:\\x.txt", Mode::Output); }, 68},
      {"Print to a file opened for Input", [&] { reader.Print("x"); }, 54},
      {"Line Input from a file opened for Output", [&] { writer.LineInput(); }, 54},
      {"Line Input after Close", [&] { closed.LineInput(); }, 52},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.action), c.number) << c.situation;
  // The refused Output and Append must not have touched the file.
  EXPECT_EQ(ReadText(C() / "d/locked.txt"), "keep\r\n");
}

// The target does not exist, so the constructor's test of the write bit does not apply; the
// folder's own permission has to cause the error.
TEST_F(TextFileTest, ClosedFolderGives75) {
  fs::create_directories(C() / "closed");
  fs::permissions(C() / "closed", fs::perms::owner_write, fs::perm_options::remove);
  // Root writes into any folder: the check runs as an ordinary user.
  EXPECT_EQ(testing::RunUnprivileged(
                C().parent_path(),
                [&] { return ErrorOf([&] { TextFile(fs_, "C:\\closed\\x.txt", Mode::Output); }); }),
            75);
}

}  // namespace
}  // namespace tov::os
