/*
 * Runs a FileSystem that takes drive and share paths against a real directory tree under a
 * temporary folder. Tests mostly plant files, links and permission bits through native paths, act
 * through the FileSystem, then look at the tree natively again, so an error in path resolution
 * can't hide itself. Failures are compared as numbers, which ErrorOf takes from the raised Error.
 * One fixture supplies the machine and the network; a second builds on it by planting links below
 * a folder and then guarding that folder. Name joining, wildcard matching and listing order are
 * tested without a fixture.
 */
#include "platform/os/FileSystem.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "platform/core/Date.h"
#include "platform/core/Error.h"
#include "platform/os/FileErrors.h"
#include "platform/os/Machine_testing.h"
#include "platform/os/TextFile.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;

// The default content is one byte long, which the FileLen check counts on. Tests also pass paths
// whose folders don't exist yet, so they rely on WriteFile to create them.
void Write(const fs::path& p, std::string_view content = "x") { testing::WriteFile(p, content); }
std::string Read(const fs::path& p) { return testing::ReadFile(p); }
using testing::ErrorOf;

// PC1 with its C: drive, and a LAN with SERVER (an open share and one that
// needs a logon) and an offline host.
class FileSystemTest : public ::testing::Test {
 protected:
  FileSystemTest() {
    lan_.AddHost("SERVER")
        .Share("Data", Root() / "srv/Data")
        .Share("Secret", Root() / "srv/Secret", true);
    // The offline host has a share Data of its own, so an error there comes from the host being
    // unreachable and not from an unknown share.
    lan_.AddHost("OFFLINE").Share("Data", Root() / "off/Data").Online(false);
  }

  const fs::path& Root() const { return tmp_.path(); }
  // The native folder behind a drive is the machine's name followed by the letter; PC2's drive is
  // PC2/C in the same way.
  fs::path C() const { return Root() / "PC1/C"; }

  // The order of these three members matters: lan_ is built from tmp_'s path and fs_ is reached
  // through lan_. Destruction runs the other way, so the folder outlives the network that uses it.
  testing::TempDir tmp_;
  testing::Lan lan_{tmp_.path()};
  // This initializer runs before the constructor's body, so PC1 exists before SERVER and OFFLINE
  // are added and has to find hosts that come later. The reference must also stay good when a test
  // adds a second machine and goes on using fs_.
  FileSystem& fs_ = lan_.AddMachine({.name = "PC1"}).files();
};

TEST_F(FileSystemTest, ResolvesDriveShareAndNativePaths) {
  Write(C() / "Tovimer_Data/x.txt");
  // Zip and zip side by side need a host file system that tells case apart. They force a choice:
  // zip finds its exact entry, while ZIP has none and takes Zip, which sorts before zip because
  // the names fold alike and Z comes before z.
  fs::create_directories(C() / "Zip");
  fs::create_directories(C() / "zip");
  fs::create_directories(C() / "Ärger");
  fs::create_directories(Root() / "srv/Data/Dir");

  // Parts that exist take their spelling from the disk and parts that don't keep the caller's, so
  // tovimer_data\New\Deeper.TXT gives Tovimer_Data/New/Deeper.TXT. The folder a in the dotted row
  // is never created, so "a\.\.." has to cancel out as text. The last row passes a native absolute
  // path, which gets the same lookup without case.
  const struct {
    std::string path;
    std::string native;  // under the temp root
  } cases[] = {
      {"C:\\Tovimer_Data\\x.txt", "PC1/C/Tovimer_Data/x.txt"},
      {"c:/TOVIMER_DATA/X.TXT", "PC1/C/Tovimer_Data/x.txt"},
      {"C:\\tovimer_data\\New\\Deeper.TXT", "PC1/C/Tovimer_Data/New/Deeper.TXT"},
      {"C:", "PC1/C"},
      {"C:\\", "PC1/C"},
      {"C:\\a\\.\\..\\Tovimer_Data\\\\x.txt", "PC1/C/Tovimer_Data/x.txt"},
      {"C:\\zip", "PC1/C/zip"},  // the exact name first
      {"C:\\ZIP", "PC1/C/Zip"},  // else the first in listing order
      {"C:\\ärger", "PC1/C/Ärger"},
      {"\\\\server\\data\\dir", "srv/Data/Dir"},
      {"\\\\SERVER\\Data", "srv/Data"},
      {"//SERVER/Data/Dir/new.txt", "srv/Data/Dir/new.txt"},
      {(Root() / "PC1/C/TOVIMER_DATA").string(), "PC1/C/Tovimer_Data"},
  };
  for (const auto& c : cases) {
    // An Error that left the loop would end the test at the first bad row; caught here, it is
    // reported with its path and the remaining rows still run.
    try {
      EXPECT_EQ(fs_.Resolve(c.path), Root() / c.native) << c.path;
    } catch (const Error& e) {
      ADD_FAILURE() << c.path << " raised " << e.Number();
    }
  }
}

TEST_F(FileSystemTest, RefusesPathsItCannotResolve) {
  // An unknown drive gives 68, and a path that doesn't start at a drive root or a share gives 76.
  // Forbidden characters, a host that can't be reached and a host without a share name give 52. On
  // a reachable host an unknown share gives 76, and the share that needs a logon gives 75.
  const struct {
    std::string path;
    // Climbing above the top gives 52 instead of stopping there: in C:\a\..\..\x the first ..
    // cancels a and the second has nothing left to cancel. The top of a share counts the same way,
    // so \\SERVER\Data\..\Secret can't step across to another share.
    int32_t number;
  } cases[] = {
      {"Q:\\x", 68},
      {"relative\\x", 76},
      {"\\x", 76},
      {"", 76},
      {"C:x", 76},
      {"C:\\..", 52},
      {"C:\\a\\..\\..\\x", 52},
      {"C:\\a?b", 52},
      {"C:\\*.*", 52},
      {"C:\\a<b", 52},
      {"C:\\a>b", 52},
      {"C:\\a|b", 52},
      {"C:\\a\"b", 52},
      {"C:\\a\tb", 52},
      {"C:\\a:b", 52},
      {"\\\\OFFLINE\\Data\\x", 52},
      {"\\\\NOHOST\\Data", 52},
      {"\\\\SERVER", 52},
      {"\\\\SERVER\\", 52},
      {"\\\\SERVER\\Nope\\x", 76},
      {"\\\\SERVER\\Secret\\x", 75},
      {"\\\\SERVER\\Data\\..\\Secret", 52},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf([&] { fs_.Resolve(c.path); }), c.number) << c.path;
}

// A backslash is added only where the folder doesn't already end in one. Only the exact names "."
// and ".." are refused for their dots, so "..x" still joins.
TEST(JoinNameTest, JoinsOnlyPlainNames) {
  EXPECT_EQ(JoinName("C:\\In", "000001.txt"), "C:\\In\\000001.txt");
  EXPECT_EQ(JoinName("C:\\In\\", "a b.txt"), "C:\\In\\a b.txt");
  EXPECT_EQ(JoinName("\\\\SERVER\\Data", "..x"), "\\\\SERVER\\Data\\..x");
  // The name with a NUL is built with an explicit length of 3; from the bare literal the view
  // would end at the NUL and become the acceptable name "a".
  for (const std::string_view bad : std::initializer_list<std::string_view>{
           "", ".", "..", "..\\x", "a/b", "a\\b", "C:x", std::string_view("a\0b", 3), "a\rb"})
    EXPECT_EQ(ErrorOf([&] { JoinName("C:\\In", bad); }), 52) << bad;
}

TEST(PatternTest, MatchesDosWildcardsWithoutCase) {
  // A final ".*" also matches a name that has no dot, as README and PC1_Tovimer show, but "x.*"
  // refuses "xy" because the y is left over. Each ? takes exactly one character: six of them match
  // 000001 and refuse both 00001 and 0000001.
  const struct {
    std::string_view pattern;
    std::string_view name;
    bool match;
  } cases[] = {
      {"*.*", "README", true},
      {"*.*", "a.b.c", true},
      {"*", ".hidden", true},
      {"??????.txt", "000001.txt", true},
      {"??????.txt", "00001.txt", false},
      {"??????.txt", "0000001.txt", false},
      {"a?c", "ac", false},
      {"*.TXT", "a.txt", true},
      {"*.txt", "a.rtf", false},
      {"*.log", "a.log.bak", false},
      {"PC1_Tovimer_lm_*.*", "pc1_TOVIMER_lm_Dec15.log", true},
      {"PC1_Tovimer*.*", "PC1_Tovimer", true},
      {"x.*", "xy", false},
      {"ÄRGER*", "ärger.txt", true},
      {"?.txt", "é.txt", true},  // one character, two bytes
      {"000001.*", "000001.msg", true},
  };
  for (const auto& c : cases)
    EXPECT_EQ(MatchesPattern(c.pattern, c.name), c.match) << c.pattern << " ~ " << c.name;
}

TEST(PatternTest, OrdersByFoldedNameThenExactName) {
  // Folded order puts RTF between msg and txt, where plain byte order would put the capitals
  // first. B.txt and b.txt fold alike, so the exact names decide, and B sorts before b.
  std::vector<std::string> names{"b.txt", "000001.txt", "B.txt", "000001.RTF", "000001.msg", "a"};
  std::sort(names.begin(), names.end(), ListingLess);
  EXPECT_EQ(names, (std::vector<std::string>{"000001.msg", "000001.RTF", "000001.txt", "a", "B.txt",
                                             "b.txt"}));
}

TEST_F(FileSystemTest, ListsInFoldedOrderWithTheAskedAttributes) {
  for (const char* name : {"000001.txt", "000001.RTF", "000001.msg", "b.txt", "B.txt", ".part"})
    Write(C() / "In" / name);
  fs::create_directories(C() / "In/Sub");
  fs::create_directories(C() / "In/.cache");
  // Taking away the owner's write bit makes b.txt read-only. It still has to appear in the plain
  // listing below, so read-only entries need no attribute to be listed.
  fs::permissions(C() / "In/b.txt", fs::perms::owner_write, fs::perm_options::remove);

  using Names = std::vector<std::string>;
  EXPECT_EQ(fs_.List("C:\\in\\*.*"),
            (Names{"000001.msg", "000001.RTF", "000001.txt", "B.txt", "b.txt"}));
  EXPECT_EQ(fs_.List("C:\\In\\000001.*"), (Names{"000001.msg", "000001.RTF", "000001.txt"}));
  // vbDirectory adds folders to the files and doesn't replace them. The folder .cache stays out,
  // as it is hidden as well.
  EXPECT_EQ(fs_.List("C:\\In\\*", vbDirectory),
            (Names{"000001.msg", "000001.RTF", "000001.txt", "B.txt", "b.txt", "Sub"}));
  // A leading dot makes an entry hidden. The folder .cache needs both bits: vbHidden alone brings
  // only .part, and the next call with both bits brings the two.
  EXPECT_EQ(fs_.List("C:\\In\\.*", vbHidden), (Names{".part"}));
  EXPECT_EQ(fs_.List("C:\\In\\.*", vbHidden | vbDirectory), (Names{".cache", ".part"}));
  // A pattern that ends in a backslash lists the folder's content, just as *.* does.
  EXPECT_EQ(fs_.List("C:\\In\\"), fs_.List("C:\\In\\*.*"));
  EXPECT_EQ(fs_.List("C:\\In\\SUB", vbDirectory), (Names{"Sub"}));

  // A folder that doesn't exist lists as empty without raising, whereas an offline host or a
  // forbidden character raises 52. Callers can therefore tell "nothing there" from "can't look".
  EXPECT_TRUE(fs_.List("C:\\Missing\\*.*").empty());
  EXPECT_TRUE(fs_.List("\\\\SERVER\\Data\\*.*").empty());
  EXPECT_EQ(ErrorOf([&] { fs_.List("\\\\OFFLINE\\Data\\*.*"); }), 52);
  EXPECT_EQ(ErrorOf([&] { fs_.List("C:\\a|b\\*.*"); }), 52);

  // Dir gives the name as it is spelled on disk, so IN comes back as In, and an empty string when
  // nothing matches.
  EXPECT_EQ(fs_.Dir("C:\\IN", vbDirectory), "In");
  EXPECT_EQ(fs_.Dir("C:\\Out", vbDirectory), "");

  // AnyMatch answers as List does, with the same attributes.
  for (const auto& [pattern, attributes] :
       std::vector<std::pair<std::string, int32_t>>{{"C:\\In\\*.rtf", vbNormal},
                                                    {"C:\\In\\*.zip", vbNormal},
                                                    {"C:\\In\\Sub", vbNormal},
                                                    {"C:\\In\\Sub", vbDirectory},
                                                    {"C:\\In\\.*", vbNormal},
                                                    {"C:\\In\\.*", vbHidden},
                                                    {"C:\\Missing\\*.*", vbNormal}})
    EXPECT_EQ(fs_.AnyMatch(pattern, attributes), !fs_.List(pattern, attributes).empty())
        << pattern << " " << attributes;
  // An offline host must raise here too; answering false would look like an empty folder.
  EXPECT_EQ(ErrorOf([&] { fs_.AnyMatch("\\\\OFFLINE\\Data\\*.*"); }), 52);
}

TEST_F(FileSystemTest, ReportsAttributesFromTheEntry) {
  Write(C() / "d/plain.txt");
  Write(C() / "d/.hidden");
  Write(C() / "d/locked.txt");
  fs::create_directories(C() / "d/.store");
  // The read-only attribute comes from the entry's write permission, and the hidden one from the
  // leading dot of its name.
  fs::permissions(C() / "d/locked.txt", fs::perms::owner_write, fs::perm_options::remove);

  EXPECT_EQ(fs_.GetAttr("C:\\d\\plain.txt"), vbNormal);
  EXPECT_EQ(fs_.GetAttr("C:\\d\\LOCKED.TXT"), vbReadOnly);
  EXPECT_EQ(fs_.GetAttr("C:\\d\\.hidden"), vbHidden);
  EXPECT_EQ(fs_.GetAttr("C:\\d\\.store"), vbDirectory | vbHidden);
  EXPECT_EQ(fs_.GetAttr("C:\\d"), vbDirectory);
  EXPECT_EQ(fs_.GetAttr("C:"), vbDirectory);
  EXPECT_EQ(fs_.FileLen("C:\\d\\plain.txt"), 1);
  EXPECT_TRUE(fs_.FileExists("C:\\D\\Plain.txt"));
  // FileExists and FolderExists exclude each other: a folder is no file and a file is no folder. A
  // name that isn't there gives false, but a host that can't be reached raises.
  EXPECT_FALSE(fs_.FileExists("C:\\d"));
  EXPECT_TRUE(fs_.FolderExists("C:\\D"));
  EXPECT_FALSE(fs_.FolderExists("C:\\d\\plain.txt"));
  EXPECT_FALSE(fs_.FolderExists("C:\\none"));
  EXPECT_EQ(ErrorOf([&] { fs_.FolderExists("\\\\OFFLINE\\Data"); }), 52);
}

TEST_F(FileSystemTest, FileDateTimeIsTheMachinesLocalTime) {
  Write(C() / "f.txt");
  FileSystem& berlin = lan_.AddMachine({.name = "PC2", .zone = "Europe/Berlin"}).files();
  Write(Root() / "PC2/C/f.txt");
  const int64_t utc_ms = date::DateToUtcMs(Date::FromParts(2024, 1, 15, 12, 0, 0));
  // utimensat takes the access time first and the modification time second, in whole seconds here,
  // so the milliseconds are divided by 1000. Both files get the same instant, which leaves the
  // zone as the only difference between the two machines.
  const struct timespec times[2] = {{utc_ms / 1000, 0}, {utc_ms / 1000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (C() / "f.txt").c_str(), times, 0), 0);
  ASSERT_EQ(::utimensat(AT_FDCWD, (Root() / "PC2/C/f.txt").c_str(), times, 0), 0);

  EXPECT_EQ(fs_.FileDateTime("C:\\f.txt"), Date::FromParts(2024, 1, 15, 12, 0, 0));
  // Berlin is one hour ahead of UTC in January, so 12:00 UTC reads as 13:00 on PC2. PC1 was given
  // no zone and shows 12:00.
  EXPECT_EQ(berlin.FileDateTime("C:\\f.txt"), Date::FromParts(2024, 1, 15, 13, 0, 0));
}

// Each situation made for real, then the number it raises.
TEST_F(FileSystemTest, RaisesTheOriginalNumbers) {
  Write(C() / "d/file.txt");
  Write(C() / "d/locked.txt");
  Write(C() / "full/x.txt");
  fs::permissions(C() / "d/locked.txt", fs::perms::owner_write, fs::perm_options::remove);

  // Where a file is expected, 53 means that its folder is there but the file isn't, and 76 that
  // the folder itself is missing. Kill sees no file in a folder and gives 53; RmDir sees no folder
  // in a file and gives 76. Each row is meant to fail without changing anything, so the rows don't
  // depend on their order.
  const struct {
    const char* situation;
    std::function<void()> action;
    int32_t number;
  } cases[] = {
      {"MkDir of an existing folder", [&] { fs_.MkDir("C:\\D"); }, 75},
      {"MkDir over a file", [&] { fs_.MkDir("C:\\d\\file.txt"); }, 75},
      {"MkDir without its parent", [&] { fs_.MkDir("C:\\no\\new"); }, 76},
      {"MkDir of a drive root", [&] { fs_.MkDir("C:\\"); }, 75},
      {"RmDir of a folder with files", [&] { fs_.RmDir("C:\\full"); }, 75},
      {"RmDir of a missing folder", [&] { fs_.RmDir("C:\\none"); }, 76},
      {"RmDir of a file", [&] { fs_.RmDir("C:\\d\\file.txt"); }, 76},
      {"RmDir of a drive root", [&] { fs_.RmDir("C:"); }, 75},
      {"Kill of a missing file", [&] { fs_.Kill("C:\\d\\none.txt"); }, 53},
      {"Kill in a missing folder", [&] { fs_.Kill("C:\\none\\x.txt"); }, 76},
      {"Kill of a read-only file", [&] { fs_.Kill("C:\\d\\locked.txt"); }, 75},
      {"Kill of a folder", [&] { fs_.Kill("C:\\full"); }, 53},
      {"Name onto an existing file", [&] { fs_.Name("C:\\d\\file.txt", "C:\\D\\LOCKED.txt"); }, 58},
      {"Name of a missing file", [&] { fs_.Name("C:\\d\\none.txt", "C:\\d\\y.txt"); }, 53},
      {"Name into a missing folder", [&] { fs_.Name("C:\\d\\file.txt", "C:\\no\\y.txt"); }, 76},
      {"FileCopy of a missing file", [&] { fs_.FileCopy("C:\\d\\none", "C:\\d\\y"); }, 53},
      {"FileCopy onto a read-only file",
       [&] { fs_.FileCopy("C:\\d\\file.txt", "C:\\d\\locked.txt"); }, 75},
      {"FileCopy into a missing folder", [&] { fs_.FileCopy("C:\\d\\file.txt", "C:\\no\\y"); }, 76},
      {"FileLen of a missing file", [&] { fs_.FileLen("C:\\d\\none"); }, 53},
      {"FileDateTime of a missing file", [&] { fs_.FileDateTime("C:\\d\\none"); }, 53},
      {"GetAttr of a missing file", [&] { fs_.GetAttr("C:\\d\\none"); }, 53},
      {"GetAttr in a missing folder", [&] { fs_.GetAttr("C:\\none\\x"); }, 76},
  };
  for (const auto& c : cases) EXPECT_EQ(ErrorOf(c.action), c.number) << c.situation;
  // On Linux, unlink asks for write permission on the folder and not on the file. The 75 for
  // locked.txt therefore needs a look at the file's own mode, and the content shows that neither
  // Kill nor FileCopy got through.
  EXPECT_EQ(Read(C() / "d/locked.txt"), "x");
  EXPECT_TRUE(fs::exists(C() / "full/x.txt"));
}

TEST_F(FileSystemTest, FolderPermissionsGive75) {
  Write(C() / "source.txt");
  fs::create_directories(C() / "closed");
  // Adding an entry takes write permission on the folder that holds it, so both MkDir and FileCopy
  // have to fail inside closed.
  fs::permissions(C() / "closed", fs::perms::owner_write, fs::perm_options::remove);
  // Root writes into any folder: the check runs as an ordinary user.
  const fs::path home = C().parent_path();
  EXPECT_EQ(testing::RunUnprivileged(
                home, [&] { return ErrorOf([&] { fs_.MkDir("C:\\closed\\new"); }); }),
            75);
  // The source lies outside the closed folder, so the target's folder is the only obstacle to this
  // copy.
  EXPECT_EQ(
      testing::RunUnprivileged(
          home, [&] { return ErrorOf([&] { fs_.FileCopy("C:\\source.txt", "C:\\closed\\x"); }); }),
      75);
}

TEST_F(FileSystemTest, CreatesRenamesCopiesAndDeletes) {
  fs_.MkDir("C:\\Tovimer_Data");
  // The parent is given in another case. It has to resolve to the Tovimer_Data made above, or
  // MkDir would raise 76 for a missing parent.
  fs_.MkDir("c:\\tovimer_data\\Logs");
  EXPECT_TRUE(fs::is_directory(C() / "Tovimer_Data/Logs"));

  Write(C() / "Tovimer_Data/a.txt", "alpha");
  fs_.Name("C:\\Tovimer_Data\\a.txt", "C:\\Tovimer_Data\\Logs\\b.txt");
  EXPECT_EQ(Read(C() / "Tovimer_Data/Logs/b.txt"), "alpha");
  EXPECT_FALSE(fs::exists(C() / "Tovimer_Data/a.txt"));

  // A change of case alone renames the entry itself.
  fs_.Name("C:\\Tovimer_Data\\Logs\\b.txt", "C:\\Tovimer_Data\\Logs\\B.TXT");
  // Name normally raises 58 when the target exists, and B.TXT finds b.txt when case is ignored.
  // The rename works only if both are recognized as the same entry, and the listing shows a single
  // entry with the new spelling.
  EXPECT_EQ(fs_.List("C:\\Tovimer_Data\\Logs\\*.*"), std::vector<std::string>{"B.TXT"});
  fs_.Name("C:\\Tovimer_Data\\Logs", "C:\\Tovimer_Data\\Old");
  EXPECT_TRUE(fs::is_directory(C() / "Tovimer_Data/Old"));

  // The old content is longer than the five bytes of "alpha", so a copy that wrote over it without
  // cutting the rest would show up below.
  Write(C() / "Tovimer_Data/c.txt", "older and longer");
  const struct timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  // The source gets a time far in the past; otherwise a copy stamped with the current time could
  // pass for one that takes over the source's time.
  ASSERT_EQ(::utimensat(AT_FDCWD, (C() / "Tovimer_Data/Old/B.TXT").c_str(), times, 0), 0);
  fs_.FileCopy("C:\\Tovimer_Data\\Old\\b.txt", "C:\\Tovimer_Data\\C.txt");
  EXPECT_EQ(Read(C() / "Tovimer_Data/c.txt"), "alpha");
  EXPECT_EQ(fs_.FileDateTime("C:\\Tovimer_Data\\c.txt"),
            fs_.FileDateTime("C:\\Tovimer_Data\\Old\\B.txt"));
  // C.txt was the copy's target, yet the entry keeps its own spelling c.txt. vbHidden would also
  // show a dot-named working file left behind by the copy.
  EXPECT_EQ(fs_.List("C:\\Tovimer_Data\\*.*", vbHidden), std::vector<std::string>{"c.txt"});

  fs_.Kill("C:\\Tovimer_Data\\C.TXT");
  fs_.Kill("C:\\Tovimer_Data\\Old\\B.TXT");
  // RmDir takes only an empty folder, so B.TXT had to be killed first.
  fs_.RmDir("C:\\Tovimer_Data\\OLD");
  EXPECT_TRUE(fs::is_empty(C() / "Tovimer_Data"));
}

TEST_F(FileSystemTest, AReadOnlyShareIsReadButNeverChanged) {
  Write(Root() / "srv/Data/in/000001.txt", "APPNEW#$x");
  Write(C() / "local.txt", "local");
  // SERVER is registered already. AddHost with a known name has to lead to that same host, since
  // its share Data still resolves in the calls below.
  lan_.table().AddHost("SERVER").ReadOnly("Data");
  // Name takes an entry away from its source folder, so it is refused when either end lies on the
  // share. FileCopy only reads its source and is refused for the target alone.
  const std::pair<const char*, std::function<void()>> changes[] = {
      {"Kill", [&] { fs_.Kill("\\\\SERVER\\Data\\in\\000001.txt"); }},
      {"MkDir", [&] { fs_.MkDir("\\\\SERVER\\Data\\out"); }},
      {"RmDir", [&] { fs_.RmDir("\\\\SERVER\\Data\\in"); }},
      {"Name", [&] { fs_.Name("\\\\SERVER\\Data\\in\\000001.txt", "\\\\SERVER\\Data\\x.txt"); }},
      {"Name from it", [&] { fs_.Name("\\\\SERVER\\Data\\in\\000001.txt", "C:\\moved.txt"); }},
      {"Name onto it", [&] { fs_.Name("C:\\local.txt", "\\\\SERVER\\Data\\local.txt"); }},
      {"FileCopy onto it", [&] { fs_.FileCopy("C:\\local.txt", "\\\\SERVER\\Data\\copy.txt"); }},
  };
  for (const auto& [name, change] : changes) {
    SCOPED_TRACE(name);
    EXPECT_EQ(ErrorOf(change), 70);
  }
  // The refusal comes from resolving the path, before any file is opened, and also for a name that
  // doesn't exist yet.
  EXPECT_EQ(ErrorOf([&] { fs_.ResolveForWriting("\\\\SERVER\\Data\\new.txt", "Open"); }), 70);
  EXPECT_EQ(fs_.List("\\\\SERVER\\Data\\in\\*.txt"), std::vector<std::string>{"000001.txt"});
  fs_.FileCopy("\\\\SERVER\\Data\\in\\000001.txt", "C:\\copy.txt");
  EXPECT_EQ(Read(C() / "copy.txt"), "APPNEW#$x") << "reading goes on";
  EXPECT_EQ(Read(C() / "local.txt"), "local");
  // Only the folder in is left at the top of the share: it wasn't removed, and none of out, x.txt,
  // local.txt or copy.txt was created before the refusal.
  EXPECT_EQ(fs_.List("\\\\SERVER\\Data\\*.*", vbDirectory), std::vector<std::string>{"in"});

  // With the flag lifted, the same Kill goes through, which shows that the 70 came from the flag
  // and not from the path or the permissions.
  lan_.table().AddHost("SERVER").ReadOnly("Data", false);
  fs_.Kill("\\\\SERVER\\Data\\in\\000001.txt");
  EXPECT_FALSE(fs::exists(Root() / "srv/Data/in/000001.txt"));
}

TEST_F(FileSystemTest, NameMovesFilesButNotFoldersAcrossFileSystems) {
  struct stat here, shm;
  // rename can't move an entry from one file system to another. The device numbers must differ, or
  // the calls below would be ordinary renames and prove nothing about the other way of moving.
  if (::stat(Root().c_str(), &here) != 0 || ::stat("/dev/shm", &shm) != 0 ||
      here.st_dev == shm.st_dev)
    GTEST_SKIP() << "no second file system at /dev/shm";
  testing::TempDir unused;  // a name that is free in /dev/shm as well
  const fs::path other = fs::path("/dev/shm") / unused.path().filename();
  Write(other / "moved.txt", "content");
  fs::create_directories(other / "folder");

  // The source is a native path outside PC1's drive. The file has to be carried over by content
  // and then removed at its old place.
  fs_.Name((other / "moved.txt").string(), "C:\\moved.txt");
  EXPECT_EQ(Read(C() / "moved.txt"), "content");
  EXPECT_FALSE(fs::exists(other / "moved.txt"));
  // A folder isn't carried over: the call gives 74 and leaves the folder where it was.
  EXPECT_EQ(ErrorOf([&] { fs_.Name((other / "folder").string(), "C:\\folder"); }), 74);
  EXPECT_TRUE(fs::is_directory(other / "folder"));
  // This folder lies outside Root(), so the fixture's own cleanup doesn't reach it.
  fs::remove_all(other);
}

TEST_F(FileSystemTest, DeletingNeverFollowsALink) {
  Write(C() / "Outside/keep.txt", "keep");
  fs::create_directories(C() / "Doomed");
  fs::create_directory_symlink(C() / "Outside", C() / "Doomed/folderlink");
  fs::create_symlink(C() / "Outside/keep.txt", C() / "Doomed/filelink");

  // A walk over the folder sees the links as plain entries, never as folders.
  EXPECT_EQ(fs_.List("C:\\Doomed\\*.*", vbDirectory),
            (std::vector<std::string>{"filelink", "folderlink"}));
  // The link points to a folder, but the attributes describe the link itself. A recursive delete
  // that goes by this bit therefore won't descend into Outside.
  EXPECT_EQ(fs_.GetAttr("C:\\Doomed\\folderlink") & vbDirectory, 0);
  EXPECT_FALSE(fs_.FolderExists("C:\\Doomed\\folderlink"));
  // RmDir answers 76 for the link, the same number as for a file; a link to a folder is removed
  // with Kill, as below.
  EXPECT_EQ(ErrorOf([&] { fs_.RmDir("C:\\Doomed\\folderlink"); }), 76);

  fs_.Kill("C:\\Doomed\\folderlink");
  fs_.Kill("C:\\Doomed\\filelink");
  // RmDir succeeds only because the two Kill calls took away the links themselves and left Doomed
  // empty.
  fs_.RmDir("C:\\Doomed");
  EXPECT_EQ(Read(C() / "Outside/keep.txt"), "keep");
}

// A partner who can write the shared folder plants links where a copy's
// part file or its target would go; the copy lands in place, never outside.
TEST_F(FileSystemTest, CopyNeverWritesThroughAPlantedLink) {
  Write(C() / "Outside/victim.txt", "keep");
  Write(C() / "Outside/other.txt", "keep");
  Write(C() / "In/new.txt", "message");
  fs::create_directories(C() / "Out");
  // The planted name is the target a.txt with a dot in front and .part behind. Opening it for
  // writing in the usual way would follow the link and overwrite victim.txt.
  fs::create_symlink(C() / "Outside/victim.txt", C() / "Out/.a.txt.part");
  fs::create_symlink(C() / "Outside/other.txt", C() / "Out/b.txt");

  fs_.FileCopy("C:\\In\\new.txt", "C:\\Out\\a.txt");
  fs_.FileCopy("C:\\In\\new.txt", "C:\\Out\\b.txt");
  EXPECT_EQ(Read(C() / "Outside/victim.txt"), "keep");
  EXPECT_EQ(Read(C() / "Outside/other.txt"), "keep");
  EXPECT_EQ(Read(C() / "Out/a.txt"), "message");
  // b.txt was a link before the copy and is an ordinary file now: the entry was replaced, and the
  // file it pointed to was left alone.
  EXPECT_FALSE(fs::is_symlink(C() / "Out/b.txt"));
  EXPECT_EQ(Read(C() / "Out/b.txt"), "message");
  // The planted .a.txt.part still stands under its name, and vbHidden would show any further
  // working file of the copies.
  EXPECT_EQ(fs_.List("C:\\Out\\*.*", vbHidden),
            (std::vector<std::string>{".a.txt.part", "a.txt", "b.txt"}));
}

// Names compare one character to one: "Straße" and "STRASSE" are two files.
TEST_F(FileSystemTest, NamesFoldOneCharacterToOne) {
  // The literal is split after \x9F because a hex escape takes in each hex digit that follows, and
  // the e of "Straße" is one.
  Write(C() /
            "d/Stra\xC3\x9F"
            "e.txt",
        "sharp");
  Write(C() / "d/STRASSE.txt", "double");
  Write(C() / "d/\xEF\xAC\x81le.txt", "ligature");
  EXPECT_EQ(fs_.Resolve("C:\\d\\strasse.txt"), C() / "d/STRASSE.txt");
  EXPECT_EQ(fs_.Resolve("C:\\d\\STRA\xC3\x9F"
                        "E.TXT"),
            C() /
                "d/Stra\xC3\x9F"
                "e.txt");
  // The first character of the planted name is the single sign for "fi". Folding doesn't take it
  // apart, so the two letters of file.txt don't match it.
  EXPECT_FALSE(fs_.FileExists("C:\\d\\file.txt"));
  // A short ASCII name is looked up by its spellings, the two signs that
  // fold to k and s included.
  Write(C() / "d/\xE2\x84\xAA\xC5\xBF.md", "signs");
  // The two signs are the Kelvin sign and the long s. They lie outside ASCII but fold to k and s
  // one for one, so an ASCII name has to find them.
  EXPECT_EQ(fs_.Resolve("C:\\d\\ks.md"), C() / "d/\xE2\x84\xAA\xC5\xBF.md");
  EXPECT_EQ(fs_.Resolve("C:\\d\\Ks.MD"), C() / "d/\xE2\x84\xAA\xC5\xBF.md");
  Write(C() / "d/kS.md", "ascii");
  // No entry is spelled KS.md, and both kS.md and the name with the two signs fold to it. Exact
  // order decides: the byte of k is lower than the Kelvin sign's first byte. The entry was added
  // after earlier lookups in the same folder and still has to be found.
  EXPECT_EQ(fs_.Resolve("C:\\d\\KS.md"), C() / "d/kS.md") << "the first in listing order";
  EXPECT_FALSE(fs_.FileExists("C:\\d\\ks.mdx"));
  EXPECT_TRUE(
      MatchesPattern("stra\xC3\x9F"
                     "e.*",
                     "STRA\xC3\x9F"
                     "E.txt"));
  EXPECT_FALSE(MatchesPattern("strasse.*",
                              "Stra\xC3\x9F"
                              "e.txt"));
}


// The drives beside C are network.ini's mapped shares (a cloud folder as
// D:): guarded from their top like a share.
TEST_F(FileSystemTest, NetworkDrivesAreGuardedLikeShares) {
  const fs::path cloud = Root() / "cloud";
  Write(Root() / "outside/victim.txt", "keep");
  Write(cloud / "Other/000001.txt", "message");
  // The link stands directly below the top of D:, and GuardFolder is never called for PC2, so the
  // refusals come from the drive mapping alone.
  fs::create_directory_symlink(Root() / "outside", cloud / "ToviServer");
  FileSystem& pc2 = lan_.AddMachine({.name = "PC2", .drives = {{'D', cloud}}}).files();
  EXPECT_EQ(ErrorOf([&] { pc2.List("D:\\ToviServer\\*.*"); }), kLinkOnPath);
  EXPECT_EQ(ErrorOf([&] { pc2.Kill("D:\\toviserver\\victim.txt"); }), kLinkOnPath);
  // A link beside it doesn't close the rest of the drive, and names are still found without regard
  // to case.
  EXPECT_TRUE(pc2.FileExists("D:\\other\\000001.TXT"));
  EXPECT_EQ(Read(Root() / "outside/victim.txt"), "keep");
}

// A share and a local data folder are guarded roots: someone who can write
// there replaces a folder or a file by a link, and the link is refused
// wherever it stands, before anything under it is touched.
class GuardedRootTest : public FileSystemTest {
 protected:
  // The links are in place before GuardFolder runs, so the guard has to refuse links that it finds
  // as well as those added later. Only C:\Data is named to it; the share is guarded without a
  // call.
  GuardedRootTest() {
    Write(Outside() / "victim.txt", "keep");
    Write(C() / "Data/In/000001.txt", "message");
    Write(Root() / "srv/Data/ToviServer/PC1/000001.txt", "shared");
    fs::create_directory_symlink(Outside(), C() / "Data/Link");                    // middle
    fs::create_symlink(Outside() / "victim.txt", C() / "Data/In/000002.txt");      // last
    fs::create_directory_symlink("../../../outside", C() / "Data/In/Relative");    // via ..
    fs::create_directory_symlink(C() / "Data/In", C() / "Data/Alias");             // inside
    fs::create_directory_symlink(Outside(), Root() / "srv/Data/ToviServer/PC2");  // on a share
    fs_.GuardFolder("C:\\Data");
    // The callback holds this fixture's address and appends to logged_, which lets tests count the
    // reported refusals.
    fs_.OnLinkRefused([this](const std::string& line) { logged_.push_back(line); });
  }
  fs::path Outside() const { return Root() / "outside"; }

  std::vector<std::string> logged_;
};

TEST_F(GuardedRootTest, EveryOperationRefusesALinkAnywhereOnThePath) {
  // Each path is paired with the link that the message must name. The name keeps the caller's
  // spelling, as in c:\DATA\link, but comes after .. is reduced: In\..\Link is reported as
  // C:\Data\Link.
  const std::vector<std::pair<std::string, std::string>> paths = {
      {"C:\\Data\\Link\\victim.txt", "C:\\Data\\Link"},
      {"C:\\Data\\In\\000002.txt", "C:\\Data\\In\\000002.txt"},
      {"C:\\Data\\In\\Relative\\victim.txt", "C:\\Data\\In\\Relative"},
      {"C:\\Data\\In\\..\\Link\\victim.txt", "C:\\Data\\Link"},
      {"C:\\Data\\Alias\\000001.txt", "C:\\Data\\Alias"},
      {"c:\\DATA\\link\\VICTIM.TXT", "c:\\DATA\\link"},
      {"\\\\SERVER\\Data\\ToviServer\\PC2\\victim.txt", "\\\\SERVER\\Data\\ToviServer\\PC2"},
  };
  // The two-ended operations use an ordinary path inside the root for their other end, so only the
  // tested path can cause the refusal. The list and mkdir rows add a part, which puts even the
  // file link in the middle of the path.
  const std::vector<std::pair<std::string, std::function<void(const std::string&)>>> operations = {
      {"read", [&](const std::string& p) { TextFile(fs_, p, TextFile::Mode::Input).LineInput(); }},
      {"write",
       [&](const std::string& p) {
         TextFile out(fs_, p, TextFile::Mode::Output);
         out.Print("x");
         out.Close();
       }},
      {"append", [&](const std::string& p) { TextFile(fs_, p, TextFile::Mode::Append).Close(); }},
      {"kill", [&](const std::string& p) { fs_.Kill(p); }},
      {"kill if there", [&](const std::string& p) { fs_.KillIfExists(p); }},
      {"rename from", [&](const std::string& p) { fs_.Name(p, "C:\\Data\\In\\moved.txt"); }},
      {"rename to", [&](const std::string& p) { fs_.Name("C:\\Data\\In\\000001.txt", p); }},
      {"copy from", [&](const std::string& p) { fs_.FileCopy(p, "C:\\Data\\In\\copy.txt"); }},
      {"copy to", [&](const std::string& p) { fs_.FileCopy("C:\\Data\\In\\000001.txt", p); }},
      {"list", [&](const std::string& p) { fs_.List(p + "\\*.*"); }},
      {"mkdir", [&](const std::string& p) { fs_.MkDir(p + "\\new"); }},
      {"rmdir", [&](const std::string& p) { fs_.RmDir(p); }},
      {"attributes", [&](const std::string& p) { fs_.GetAttr(p); }},
      {"length", [&](const std::string& p) { fs_.FileLen(p); }},
      {"time", [&](const std::string& p) { fs_.FileDateTime(p); }},
      {"exists", [&](const std::string& p) { fs_.FileExists(p); }},
      {"folder exists", [&](const std::string& p) { fs_.FolderExists(p); }},
      {"resolve", [&](const std::string& p) { fs_.Resolve(p); }},
  };
  for (const auto& [path, link] : paths) {
    for (const auto& [what, operation] : operations) {
      try {
        operation(path);
        // Reached only when the operation didn't raise. This holds for the exists checks too:
        // below a guarded root they must raise at a link and not answer false.
        ADD_FAILURE() << what << " " << path << " went through";
      } catch (const Error& e) {
        EXPECT_EQ(e.Number(), kLinkOnPath) << what << " " << path << ": " << e.Description();
        EXPECT_EQ(e.Description(), "A link is not followed: " + link) << what << " " << path;
      }
    }
  }
  EXPECT_EQ(Read(Outside() / "victim.txt"), "keep");
  // One entry, victim.txt, is still the whole content, so no mkdir, rename or copy left anything
  // behind the links.
  EXPECT_EQ(std::distance(fs::directory_iterator(Outside()), fs::directory_iterator()), 1);
  EXPECT_EQ(Read(C() / "Data/In/000001.txt"), "message");
  // Kill, RmDir and the renames must not have removed the links either. Inside a guarded root even
  // the link itself is refused, whereas elsewhere Kill deletes it.
  for (const char* link : {"Data/Link", "Data/In/000002.txt", "Data/In/Relative", "Data/Alias"})
    EXPECT_TRUE(fs::is_symlink(C() / link)) << link;
  // Once per folder holding a link: C:\Data, C:\Data\In and the share's folder.
  EXPECT_EQ(logged_.size(), 3u);
  for (const std::string& line : logged_) EXPECT_NE(line.find("A link is not followed: "), std::string::npos);
  // A new run reports them again.
  fs_.OnLinkRefused([this](const std::string& line) { logged_.push_back(line); });
  EXPECT_EQ(ErrorOf([&] { fs_.Kill("C:\\Data\\Link\\victim.txt"); }), kLinkOnPath);
  // This link was refused and logged before. The count still goes from 3 to 4, so setting the
  // callback also clears the memory of what was reported.
  EXPECT_EQ(logged_.size(), 4u);
}

TEST_F(GuardedRootTest, CleanTreesAndPathsOutsideKeepTheirResolution) {
  // Any case, the root's own path, "." and ".." inside the root.
  EXPECT_EQ(TextFile(fs_, "c:\\DATA\\in\\.\\000001.TXT", TextFile::Mode::Input).LineInput(),
            "message");
  // 000002.txt is a link and is listed all the same: showing a name doesn't follow it. Only a link
  // on the path to the listed folder is refused.
  EXPECT_EQ(fs_.List("C:\\data\\IN\\*.txt"), (std::vector<std::string>{"000001.txt", "000002.txt"}));
  EXPECT_EQ(fs_.List("C:\\Data\\*.*", vbDirectory),
            (std::vector<std::string>{"Alias", "In", "Link"}));
  EXPECT_TRUE(fs_.FolderExists("C:\\Data"));
  // Link and the .. after it cancel out before any entry is looked at, so no link remains on the
  // path.
  EXPECT_TRUE(fs_.FolderExists("C:\\Data\\Link\\..\\In"));
  EXPECT_FALSE(fs_.FileExists("C:\\Data\\Missing\\x.txt"));
  EXPECT_EQ(ErrorOf([&] { fs_.Kill("C:\\Data\\Missing\\x.txt"); }), 76);
  // A file used as a folder counts as a missing folder and gives 76.
  EXPECT_EQ(ErrorOf([&] { fs_.Kill("C:\\Data\\In\\000001.txt\\x"); }), 76);
  fs_.MkDir("C:\\DATA\\in\\Sub");
  {
    TextFile out(fs_, "C:\\Data\\In\\SUB\\a.txt", TextFile::Mode::Output);
    out.Print("a");
    out.Close();
  }
  fs_.Name("C:\\Data\\In\\Sub\\A.TXT", "C:\\Data\\In\\Sub\\b.txt");
  // Only the case changes here, so the guarded way of renaming must also treat source and target
  // as one entry and not raise 58.
  fs_.Name("C:\\Data\\In\\Sub\\b.txt", "C:\\Data\\In\\Sub\\B.txt");
  EXPECT_EQ(Read(C() / "Data/In/Sub/B.txt"), "a\r\n");
  fs_.Kill("C:\\Data\\In\\Sub\\B.txt");
  fs_.RmDir("C:\\Data\\In\\Sub");
  // Outside every root a link is followed as before; the looks never raise.
  fs::create_directory_symlink(Outside(), C() / "Elsewhere");
  EXPECT_EQ(TextFile(fs_, "C:\\Elsewhere\\victim.txt", TextFile::Mode::Input).LineInput(), "keep");
  // The path begins inside the guarded folder, but .. takes it out again, and the reduced path
  // decides whether the guard applies.
  EXPECT_EQ(fs_.Resolve("C:\\Data\\..\\Elsewhere"), C() / "Elsewhere");
  EXPECT_TRUE(fs_.IsLink("C:\\Data\\In\\000002.txt"));
  // Here the link stands above the last part of the path. This call and IsLink answer where an
  // operation would raise kLinkOnPath, and they log nothing.
  EXPECT_TRUE(fs_.LinkAbove("C:\\Data\\Link\\victim.txt"));
  EXPECT_TRUE(logged_.empty());
}

// Folders resolved before are held open; what stands at their names now is
// what a later operation acts on, and a link put there is refused.
TEST_F(GuardedRootTest, HeldFoldersGiveWayToWhatNowStandsAtTheirNames) {
  const auto read = [&] {
    return TextFile(fs_, "C:\\Data\\In\\000001.txt", TextFile::Mode::Input).LineInput();
  };
  // This folder has the same layout below it as Data, so the path still leads to a file once the
  // root becomes a link to it.
  Write(Root() / "other/In/000001.txt", "through the root's link");
  struct Case {
    const char* what;
    std::function<void()> change;
    std::string read;  // empty: refused as a link
  };
  // The rows build on one another and must keep their order. Each one moves the former folder to a
  // name of its own, such as Data.old and then Data.older, so that a later rename doesn't meet an
  // earlier leftover.
  const Case cases[] = {
      {"the root replaced",
       [&] {
         fs::rename(C() / "Data", C() / "Data.old");
         Write(C() / "Data/In/000001.txt", "new root");
       },
       "new root"},
      {"a folder replaced",
       [&] {
         fs::rename(C() / "Data/In", C() / "Data/In.old");
         Write(C() / "Data/In/000001.txt", "new folder");
       },
       "new folder"},
      {"a folder replaced by a link",
       [&] {
         fs::rename(C() / "Data/In", C() / "Data/In.older");
         fs::create_directory_symlink(Outside(), C() / "Data/In");
       },
       ""},
      {"the root replaced by a link",
       [&] {
         fs::rename(C() / "Data", C() / "Data.older");
         // The guard covers what lies below the root and not the root's own entry, so a link that
         // takes the place of Data is followed.
         fs::create_directory_symlink(Root() / "other", C() / "Data");
       },
       "through the root's link"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // This read makes the file system resolve the folders before they are swapped; without it
    // there would be nothing held to go stale. In the last row it raises, because Data\In is still
    // the link from the row before, and that error doesn't matter here.
    try {
      read();
    } catch (const Error&) {
    }
    c.change();
    if (c.read.empty()) {
      EXPECT_EQ(ErrorOf(read), kLinkOnPath);
    } else {
      EXPECT_EQ(read(), c.read);
    }
  }
  EXPECT_EQ(Read(Outside() / "victim.txt"), "keep");
}

// One process may carry many machines' file systems, long-lived ones too:
// the roots they hold open stay few together.
TEST_F(GuardedRootTest, ManyFileSystemsHoldFewRootsTogether) {
  // Counts this process's open descriptors. The iterator's own descriptor is in both counts, so it
  // drops out of the difference.
  const auto open_files = [] {
    return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
  };
  const auto before = open_files();
  // Keeps the file systems alive until the final count; if each were destroyed in its turn, its
  // descriptors would be gone and the limit would prove nothing.
  std::vector<std::unique_ptr<FileSystem>> systems;
  for (int i = 0; i < 300; ++i) {
    const fs::path root = Root() / ("pc" + std::to_string(i));
    Write(root / "Data/In/000001.txt", "message");
    systems.push_back(std::make_unique<FileSystem>(FileSystem::Options{.drives = {{'C', root}}}));
    systems.back()->GuardFolder("C:\\Data");
    // A lookup below the root makes this file system actually use its guarded folder.
    EXPECT_TRUE(systems.back()->FileExists("C:\\Data\\In\\000001.txt"));
  }
  // One root held open by each of the 300 file systems would add 300 descriptors, far over the
  // limit of 50, so they have to share a common bound.
  EXPECT_LE(open_files() - before, 50);
}

// Inside a guarded root and outside one: what FileExists and FolderExists
// say, and KillIfExists deletes exactly what FileExists says is there.
TEST_F(GuardedRootTest, ExistsAndKillIfExistsAgreeInAndOutsideTheRoot) {
  // The extension is lower case here and upper case in Plain, while the table asks for the
  // opposite, so both lookups have to ignore case.
  Write(C() / "Data/In/000003.msg");
  Write(C() / "Plain/000003.MSG");
  fs::create_directories(C() / "Data/In/Folder.txt");
  fs::create_directories(C() / "Plain/Folder.txt");
  struct Case {
    const char* path;
    bool file, folder;
  };
  // A path through a missing folder or through a file answers false here, where Kill raises 76 for
  // the same kind of path.
  const Case cases[] = {
      {"C:\\Data\\In\\000003.MSG", true, false},  // another case
      {"C:\\Data\\In\\000003.rtf", false, false},
      {"C:\\Data\\In\\Folder.txt", false, true},
      {"C:\\Data\\In", false, true},
      {"C:\\Data\\Missing\\000003.msg", false, false},
      {"C:\\Data\\In\\000001.txt\\x", false, false},
      {"C:\\plain\\000003.msg", true, false},
      {"C:\\Plain\\000003.rtf", false, false},
      {"C:\\Plain\\folder.TXT", false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(fs_.FileExists(c.path), c.file);
    EXPECT_EQ(fs_.FolderExists(c.path), c.folder);
    // The result says whether a file was deleted, so it must equal what FileExists said just
    // before. Afterwards no row has a file left, and folders stand as they did, which shows that
    // KillIfExists doesn't touch them.
    EXPECT_EQ(fs_.KillIfExists(c.path), c.file);
    EXPECT_FALSE(fs_.FileExists(c.path));
    EXPECT_EQ(fs_.FolderExists(c.path), c.folder);
  }
  EXPECT_FALSE(fs::exists(C() / "Data/In/000003.msg"));
  EXPECT_FALSE(fs::exists(C() / "Plain/000003.MSG"));
  EXPECT_EQ(Read(C() / "Data/In/000001.txt"), "message");
  EXPECT_TRUE(logged_.empty());
}

TEST_F(FileSystemTest, KillIfExistsLeavesAReadOnlyShareAlone) {
  Write(Root() / "srv/Data/in/000001.txt", "APPNEW#$x");
  lan_.table().AddHost("SERVER").ReadOnly("Data");
  EXPECT_EQ(ErrorOf([&] { fs_.KillIfExists("\\\\SERVER\\Data\\in\\000001.txt"); }), 70);
  // Nothing would be deleted, so the read-only flag isn't raised and the answer is a plain false;
  // only a file that is there gives 70.
  EXPECT_FALSE(fs_.KillIfExists("\\\\SERVER\\Data\\in\\000002.txt"));
  EXPECT_EQ(Read(Root() / "srv/Data/in/000001.txt"), "APPNEW#$x");
}

}  // namespace
}  // namespace tov::os
