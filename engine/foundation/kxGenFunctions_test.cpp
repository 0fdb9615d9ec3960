/*
 * Checks the stateless helpers against a test machine whose drives lie in a temporary folder,
 * looking at results, at files left on disk and at lines written to the main log. The fixture
 * builds the machine, opens its log and fills in the context; a test then calls a helper through
 * that context and reads the log back. Each test gets a fresh fixture, so a check of the whole log
 * sees only what that test has logged so far. The browser test builds its own machine instead,
 * since it needs a desktop that records what is launched.
 */
#include "engine/foundation/kxGenFunctions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <fstream>

#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::ReadLines;
using Parts = std::vector<std::string>;

// The members are built in the order they are declared, and each after the first uses an earlier
// one: the network takes the folder's path, the context the machine, the log the context. Another
// order would hand a constructor something not yet built.
class GenFunctionsTest : public ::testing::Test {
 protected:
  GenFunctionsTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ctx_(pc_) {
    pc_.files().MkDir("C:\\Logs");
    // The log is opened and put into the context before the first helper runs, since the helpers
    // that log write to ctx_.mainLog.
    log_.LogFile("C:\\Logs", "PC1_Tovimer.log", "", false);
    ctx_.mainLog = &log_;
    ctx_.tempDir = kxGetTempDir(ctx_);
  }
  // The lines come back starting at the procedure name, which the exact comparisons below depend
  // on.
  std::vector<std::string> Logged() { return ReadLines(pc_, "C:\\Logs\\PC1_Tovimer.log", true); }
  // Turns a drive path into the native one, for steps that go straight to the file system, such as
  // making links or changing modes.
  std::string Native(const std::string& path) { return pc_.files().Resolve(path).string(); }
  void Touch(const std::string& path) { std::ofstream(Native(path)) << "x"; }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  testing::TestContext ctx_;
  clsLogging log_{ctx_};
};

// An empty text gives an empty list, not a list with one empty part. Otherwise there is one part
// more than there are separators, so ";" alone gives two empty parts.
TEST_F(GenFunctionsTest, Split) {
  struct Case {
    const char* text;
    const char* sep;
    Parts parts;
  } cases[] = {{"", ";", {}},
               {"a", ";", {"a"}},
               {"a;", ";", {"a", ""}},
               {";a", ";", {"", "a"}},
               {"a;;b", ";", {"a", "", "b"}},
               {";", ";", {"", ""}},
               {"k #$# v", " #$# ", {"k", "v"}}};
  for (const auto& c : cases) EXPECT_EQ(kxSplit(ctx_, c.text, c.sep), c.parts) << c.text;
  EXPECT_THROW(UBound(kxSplit(ctx_, "", ";")), Error);
  EXPECT_EQ(UBound(kxSplit(ctx_, "a;b", ";")), 1);
  // An empty separator is an error inside kxSplit: it is logged, and the caller gets an empty list
  // instead of an exception.
  EXPECT_EQ(kxSplit(ctx_, "a;b", ""), Parts{});
  EXPECT_THAT(Logged(),
              ElementsAre("GenFunctions.kxSplit: err# 5 Invalid procedure call or argument"));
}

TEST_F(GenFunctionsTest, ListsMatchWholeEntries) {
  // Entries are compared without the blanks around them, and every match goes, so "a;x;a" leaves
  // "x". Empty entries that do not match stay, as in "x;;y".
  struct Remove {
    const char* list;
    const char* entry;
    const char* result;
  } removes[] = {{"b", "a", "b"},         {"x;a;y", "a", "x;y"}, {"a", "a", ""},
                 {"x; a ;y", "a", "x;y"}, {"ab;a", "a", "ab"},   {"x;;y", "a", "x;;y"},
                 {"a;x;a", "a", "x"},     {"", "a", ""}};
  for (const auto& r : removes)
    EXPECT_EQ(kxRemoveFromList(ctx_, r.list, r.entry, ";"), r.result) << r.list;

  // A key that is found is replaced where it stands, a missing one is added at the end. Empty
  // entries in the middle are dropped, yet a separator at the end of the list is kept.
  struct Set {
    const char* list;
    const char* key;
    const char* result;
  } sets[] = {{"", "K", "K=5"},
              {"A=1;K=2", "K", "A=1;K=5"},
              {"A=1;K=2;", "K", "A=1;K=5;"},
              {"A=1;;K=2", "K", "A=1;K=5"},
              {"KK=1", "K", "KK=1;K=5"},  // never by prefix
              {"A=K", "K", "A=K;K=5"},    // only inside another entry
              {"K", "K", "K=5"}};
  for (const auto& s : sets)
    EXPECT_EQ(kxSetKeyValue(ctx_, s.list, s.key, "5", ";"), s.result) << s.list;

  // The first entry with the key decides, even if its value is empty: ";K=;K=3" gives "" and not
  // "3". The value starts after the first "=", so "K=a=b" gives "a=b".
  struct Get {
    const char* list;
    const char* key;
    const char* value;
  } gets[] = {{"A=1;K=2", "K", "2"},  {"K=2", "K", "2"}, {"A=1", "K", ""},
              {"KK=1;K=2", "K", "2"}, {"KK=1", "K", ""}, {";K=;K=3", "K", ""},
              {"K=a=b", "K", "a=b"}};
  for (const auto& g : gets) EXPECT_EQ(kxGetKeyValue(ctx_, g.list, g.key, ";"), g.value) << g.list;
}

TEST_F(GenFunctionsTest, DatesAndChecksums) {
  std::string empty;
  EXPECT_EQ(kxCDate(ctx_, empty), Date::NoDate());
  std::string fixed = "3/5/2024 9:05:07 AM";
  EXPECT_EQ(kxCDate(ctx_, fixed), Date::FromParts(2024, 3, 5, 9, 5, 7));
  // Dots are turned into slashes before the text is read, month first: "3.5.2024" becomes
  // "3/5/2024", the fifth of March.
  std::string dotted = "3.5.2024";
  EXPECT_EQ(kxCDate(ctx_, dotted), Date::FromParts(2024, 3, 5));
  EXPECT_EQ(dotted, "3/5/2024");  // the caller's text is changed
  // A text that is no date gives Date(0.0) and a log line, not an exception. The slash in the
  // logged "no/date" shows that the dots were already replaced.
  std::string bad = "no.date";
  EXPECT_EQ(kxCDate(ctx_, bad), Date(0.0));
  EXPECT_THAT(Logged(),
              ElementsAre("kxGenFunctions.kxCDate: error converting date string no/date"));

  EXPECT_FALSE(IsValidDateTime(ctx_, Variant()));
  EXPECT_FALSE(IsValidDateTime(ctx_, Variant("")));
  EXPECT_FALSE(IsValidDateTime(ctx_, Variant(Date::NoDate())));
  EXPECT_FALSE(IsValidDateTime(ctx_, Variant(Date::FromParts(1900, 1, 1))));
  EXPECT_TRUE(IsValidDateTime(ctx_, Variant(Date::FromParts(2010, 3, 15))));
  EXPECT_TRUE(IsValidDateTime(ctx_, Variant("3/15/2010")));
  // A time of day alone counts as valid: 10.5 / 24 is 0.4375 of a day. Only a value of exactly
  // zero, with neither day nor time, is refused below.
  EXPECT_TRUE(IsValidDateTime(ctx_, Variant(Date(10.5 / 24))));  // 10:30:00, no date
  EXPECT_FALSE(IsValidDateTime(ctx_, Variant(Date(0.0))));
  EXPECT_FALSE(IsValidDateTime(ctx_, Variant("not a date")));
  // A plain number is refused even where it could be read as a count of days; only dates and texts
  // can pass.
  EXPECT_FALSE(IsValidDateTime(ctx_, Variant(int32_t{40000})));

  EXPECT_EQ(kxStrChecksum(""), 0);
  // The character codes are added up: 97 + 98 + 99 = 294.
  EXPECT_EQ(kxStrChecksum("abc"), 294);
  // The sum runs over both bytes of the UTF-16 unit, 172 + 32 = 204. Adding the three UTF-8 bytes
  // would give 226 + 130 + 172 = 528.
  EXPECT_EQ(kxStrChecksum("\xE2\x82\xAC"), 0xAC + 0x20);  // € is U+20AC
}

// The comparison is one-sided: line breaks may be missing from the old text, but a break that only
// the old text has counts as a change, as "a" against "a\r\n" shows.
TEST_F(GenFunctionsTest, TextChangedIgnoresLostLineBreaks) {
  EXPECT_FALSE(kxIsTextChanged("one\r\ntwo", "onetwo"));
  EXPECT_FALSE(kxIsTextChanged("one\r\ntwo\r\n", "onetwo"));
  EXPECT_FALSE(kxIsTextChanged("same", "same"));
  EXPECT_TRUE(kxIsTextChanged("one\r\ntwo", "onetwx"));
  EXPECT_TRUE(kxIsTextChanged("new", "old"));
  EXPECT_TRUE(kxIsTextChanged("a", "a\r\n"));
  EXPECT_FALSE(kxIsTextChanged("x\r\ny", "x\r\ny"));
}

TEST_F(GenFunctionsTest, MachineTexts) {
  EXPECT_EQ(kxGetThisComputerName(ctx_), "PC1");
  // The length is given because the literal alone would end at its NUL. Without any NUL the result
  // is empty, not the whole text.
  EXPECT_EQ(kxStripNull(std::string("ab\0cd", 5)), "ab");
  EXPECT_EQ(kxStripNull("no nul"), "");
  // The temp folder ends in a slash, so a file name can be put straight behind it; the common data
  // folder below has none.
  EXPECT_EQ(ctx_.tempDir, (pc_.Home() / "Temp").string() + "/");
  EXPECT_EQ(ctx_.tempDir.back(), '/');
  EXPECT_EQ(kxGetCommonAppDataDir(ctx_), (pc_.Home() / "ProgramData").string());

  int32_t platform = 0;
  // Filled beforehand to show that a version without a name leaves the caller's text untouched.
  std::string name = "unchanged", build;
  kxGetOSVersion(ctx_, platform, name, build);
  EXPECT_EQ(platform, 2);
  EXPECT_EQ(name, "unchanged");  // 10.0 has no name of its own
  EXPECT_EQ(build, "Build 0 Linux, kernel 6.1.0");

  // Only the low 16 bits of the build number are shown: 0x10001DB1 gives 0x1DB1, which is 7601.
  // The letter "A" on 4.10 is written out as "Second Edition".
  struct Version {
    uint32_t platform, major, minor, build;
    const char* csd;
    const char* name;
    const char* text;
  } versions[] = {{1, 4, 10, 2222, "A", "98", "Build 2222  Second Edition"},
                  {2, 5, 1, 2600, "Service Pack 3", "XP", "Build 2600 Service Pack 3"},
                  {2, 6, 0, 6002, "", "Vista", "Build 6002"},
                  {2, 6, 1, 0x10001DB1, "Service Pack 1", "Windows 7", "Build 7601 Service Pack 1"},
                  {2, 7, 3, 1, "", "Windows 8?", "Build 1"}};
  for (const auto& v : versions) {
    os::OsVersionInfo info{.dwMajorVersion = v.major,
                           .dwMinorVersion = v.minor,
                           .dwBuildNumber = v.build,
                           .dwPlatformId = v.platform};
    // One byte less than the buffer is copied, so the zero at its end stays even for a text that
    // fills it.
    std::strncpy(info.szCSDVersion, v.csd, sizeof info.szCSDVersion - 1);
    os::MachineOptions options;
    options.name = "OLD";
    options.home = tmp_.path() / "old";
    options.version = info;
    os::Machine old(options);
    testing::TestContext octx(old);
    std::string n, t;
    kxGetOSVersion(octx, platform, n, t);
    EXPECT_EQ(n, v.name);
    EXPECT_EQ(t, v.text);
  }
}

TEST_F(GenFunctionsTest, FoldersAreCountedAndDeleted) {
  auto& fs = pc_.files();
  fs.MkDir("C:\\Data");
  fs.MkDir("C:\\Data\\Sub");
  Touch("C:\\Data\\a.txt");
  Touch("C:\\Data\\b");
  Touch("C:\\Data\\Sub\\c.txt");
  Touch("C:\\Data\\.hidden");
  // Only a.txt and b count: subfolders, their contents and names starting with a dot are left out.
  EXPECT_EQ(kxCountFiles(ctx_, "C:\\Data"), 2);
  // A link out of the folder is deleted as a link; its target survives.
  fs.MkDir("C:\\Outside");
  Touch("C:\\Outside\\keep.txt");
  // The link lies one level down, so the delete meets it while working through a subfolder.
  std::filesystem::create_directory_symlink(Native("C:\\Outside"), Native("C:\\Data\\Sub\\link"));
  std::filesystem::remove(Native("C:\\Data\\.hidden"));

  EXPECT_TRUE(kxDelFolder(ctx_, "C:\\Data"));
  EXPECT_FALSE(fs.FolderExists("C:\\Data"));
  EXPECT_TRUE(fs.FileExists("C:\\Outside\\keep.txt"));
  EXPECT_THAT(Logged(),
              ::testing::Contains("kxGenFunctions.kxDelFolder: DELETED file C:\\Data\\Sub\\link"));

  fs.MkDir("C:\\Ro");
  Touch("C:\\Ro\\locked.txt");
  // A native unlink looks at the folder's mode and not the file's, so the error 75 below shows
  // that the read-only mark is honoured as on Windows.
  chmod(Native("C:\\Ro\\locked.txt").c_str(), 0444);
  // True although both the file and the folder stay: a failure on one entry is logged and passed
  // over, so callers can't take true as proof that the folder is gone.
  EXPECT_TRUE(kxDelFolder(ctx_, "C:\\Ro"));
  auto lines = Logged();
  EXPECT_THAT(lines, ::testing::Contains(HasSubstr(
                         "error# and continuing 75 could not delete file C:\\Ro\\locked.txt  ")));
  EXPECT_THAT(lines, ::testing::Contains(
                         HasSubstr("error# and continuing 75 could not delete folder C:\\Ro  ")));

  EXPECT_FALSE(kxDelFolder(ctx_, ""));
  EXPECT_EQ(Logged().back(), "kxGenFunctions.kxDelFolder: psFld is empty!!");
  // A folder that can't be reached at all does give false, unlike a failure on an entry within it.
  EXPECT_FALSE(kxDelFolder(ctx_, "Q:\\Nowhere"));
  EXPECT_THAT(Logged().back(),
              HasSubstr("kxGenFunctions.kxDelFolder: error# 68 could not delete file/folder   "));
}

TEST_F(GenFunctionsTest, FolderDeletionNeverLeavesTheFolderGiven) {
  auto& fs = pc_.files();
  fs.MkDir("C:\\Share");
  fs.MkDir("C:\\Share\\PC1");
  fs.MkDir("C:\\Share\\PC1\\PC3");
  Touch("C:\\Share\\PC1\\PC3\\m.txt");
  fs.MkDir("C:\\Outside");
  fs.MkDir("C:\\Outside\\PC3");
  Touch("C:\\Outside\\PC3\\keep.txt");
  // A link in the middle of the path: its target's folder of the same name stays.
  std::filesystem::create_directory_symlink(Native("C:\\Outside"), Native("C:\\Share\\PC2"));
  // A separator at the end or another case of the name must not hide the link.
  for (const char* path : {"C:\\Share\\PC2\\PC3", "C:\\Share\\PC2\\PC3\\", "C:\\Share\\pc2\\PC3"}) {
    EXPECT_FALSE(kxDelFolder(ctx_, path)) << path;
    EXPECT_EQ(Logged().back(),
              std::string("kxGenFunctions.kxDelFolder: not deleted, a link on its path: ") + path);
  }
  EXPECT_TRUE(fs.FileExists("C:\\Outside\\PC3\\keep.txt"));
  // Nothing above the folder given, however the dots are written.
  for (const char* path : {"C:\\Share\\PC1\\PC3\\..", "C:\\Share\\PC1\\PC3\\..\\",
                           "C:\\Share\\PC1\\PC3\\..\\PC3", "C:\\Share\\PC1\\.\\PC3"}) {
    // Any "." or ".." segment is refused with error 52, even where the path as a whole leads back
    // to the same folder.
    EXPECT_FALSE(kxDelFolder(ctx_, path)) << path;
    EXPECT_THAT(Logged().back(), HasSubstr("error# 52")) << path;
  }
  EXPECT_TRUE(fs.FileExists("C:\\Share\\PC1\\PC3\\m.txt"));
  EXPECT_TRUE(kxDelFolder(ctx_, "C:\\Share\\PC1\\PC3\\"));
  EXPECT_FALSE(fs.FolderExists("C:\\Share\\PC1\\PC3"));
  EXPECT_TRUE(fs.FolderExists("C:\\Share\\PC1"));
}

// A native name holding "\" is one entry of the folder, never a path that
// leads out of it.
TEST_F(GenFunctionsTest, DelFolderNeverLeavesTheFolderThroughAName) {
  auto& fs = pc_.files();
  for (const char* folder : {"C:\\A", "C:\\A\\B", "C:\\A\\B\\Data", "C:\\A\\Victim"})
    fs.MkDir(folder);
  Touch("C:\\A\\Victim\\keep.txt");
  // On the native side this makes a single file, as "\" is an ordinary character there. Read as a
  // drive path it would go from x up past Data and B to A, and then down to C:\A\Victim.
  std::ofstream(Native("C:\\A\\B\\Data") + "/x\\..\\..\\..\\Victim") << "x";

  EXPECT_TRUE(kxDelFolder(ctx_, "C:\\A\\B\\Data"));
  EXPECT_TRUE(fs.FileExists("C:\\A\\Victim\\keep.txt"));
  EXPECT_THAT(Logged(),
              ::testing::Contains(HasSubstr("error# and continuing 52 could not delete file "
                                            "C:\\A\\B\\Data\\x\\..\\..\\..\\Victim  ")));
}

// Neither a folder that is itself a link nor a path ending in "." or ".."
// leads the delete out of the folder it was given.
TEST_F(GenFunctionsTest, DelFolderStaysInsideItsFolder) {
  auto& fs = pc_.files();
  for (const char* folder : {"C:\\Parent", "C:\\Parent\\Data", "C:\\Outside"}) fs.MkDir(folder);
  Touch("C:\\Parent\\keep.txt");
  Touch("C:\\Parent\\Data\\keep.txt");
  Touch("C:\\Outside\\keep.txt");
  std::filesystem::create_directory_symlink(Native("C:\\Outside"), Native("C:\\Parent\\Link"));

  // When the folder given is itself a link, the link is removed and its target kept; a link
  // further up the path is refused instead.
  EXPECT_TRUE(kxDelFolder(ctx_, "C:\\Parent\\Link"));
  EXPECT_TRUE(fs.FileExists("C:\\Outside\\keep.txt"));
  EXPECT_FALSE(std::filesystem::is_symlink(Native("C:\\Parent\\Link")));
  EXPECT_EQ(Logged().back(), "kxGenFunctions.kxDelFolder: DELETED folder C:\\Parent\\Link");

  for (const char* path : {"C:\\Parent\\Data\\..", "C:\\Parent\\Data\\.", "C:\\Parent\\Data/.."}) {
    EXPECT_FALSE(kxDelFolder(ctx_, path)) << path;
    EXPECT_THAT(Logged().back(),
                HasSubstr("kxGenFunctions.kxDelFolder: error# 52 could not delete file/folder   "))
        << path;
  }
  EXPECT_TRUE(fs.FileExists("C:\\Parent\\keep.txt"));
  EXPECT_TRUE(fs.FileExists("C:\\Parent\\Data\\keep.txt"));
}

// Records each command instead of starting it, and has no opener until a test sets one.
class GenFunctionsDesktop : public os::Desktop {
 public:
  std::optional<std::string> opener;
  std::vector<std::vector<std::string>> launched;
  std::optional<std::string> FindOpener() override { return opener; }
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return true;
  }
};

TEST(OpenInBrowserTest, OpensThroughTheDesktopAndLeavesNoPage) {
  os::testing::TempDir tmp;
  auto desktop = std::make_shared<GenFunctionsDesktop>();
  os::MachineOptions options;
  options.name = "PC1";
  options.home = tmp.path();
  options.desktop = desktop;
  os::Machine pc(options);
  testing::TestContext ctx(pc);
  ctx.tempDir = kxGetTempDir(ctx);
  const auto page = std::filesystem::path(ctx.tempDir) / "tovitemphtm.HTM";

  // The results are 0 for a launched address, 1 for no opener and 2 for a text that is not
  // accepted as an address.
  EXPECT_EQ(kxOpenInBrowser(ctx, "https://www.tovimer.example"), 1);  // no opener
  EXPECT_FALSE(std::filesystem::exists(page));
  desktop->opener = "/usr/bin/xdg-open";
  EXPECT_EQ(kxOpenInBrowser(ctx, "https://www.tovimer.example"), 0);
  // A leading "-" could be read as an option by the opener, so nothing is launched; the count of
  // one below confirms it.
  EXPECT_EQ(kxOpenInBrowser(ctx, "-not-an-address"), 2);
  EXPECT_FALSE(std::filesystem::exists(page));
  ASSERT_EQ(desktop->launched.size(), 1u);
  EXPECT_EQ(desktop->launched[0][1], "https://www.tovimer.example");
}

TEST_F(GenFunctionsTest, ShellAndWaitUsesArgumentLists) {
  // Two blanks in a row make no empty argument, but an empty pair of quotes does.
  EXPECT_EQ(SplitCommandLine(R"(prog "a b" c  "")"), (Parts{"prog", "a b", "c", ""}));
  // False is the result for a program that ran and ended with 0.
  EXPECT_FALSE(kxShellAndWait(ctx_, "true"));
  auto marker = Native("C:\\made");
  // The semicolon stays inside one argument of test, so no second command runs and the marker is
  // not made.
  EXPECT_FALSE(kxShellAndWait(ctx_, "test -n \"x; touch " + marker + "\""));
  EXPECT_FALSE(std::filesystem::exists(marker));
  // A program that can't be found raises error 53. It is caught by hand because EXPECT_THROW
  // checks the type but not the number.
  try {
    kxShellAndWait(ctx_, "no-such-program-tovimer arg");
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 53);
  }
}

}  // namespace
}  // namespace tov
