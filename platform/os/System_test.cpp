/*
 * Checks the computer name and language rules as plain functions, and System against a throwaway
 * home folder. A recording desktop shared between the fixture and the System notes launches
 * instead of opening anything, so tests can compare whole argument lists. The last test starts
 * real programs, because StartProgram and RunAndWait do not go through the desktop.
 */
#include "platform/os/System.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <functional>

namespace tov::os {
namespace {

// Replaces just the lookup and the launch; ComposeMail is inherited, so the tests exercise the
// real building of its arguments.
class RecordingDesktop : public Desktop {
 public:
  // Resetting this plays a machine without an opener.
  std::optional<std::string> opener = "/usr/bin/xdg-open";
  std::vector<std::vector<std::string>> launched;
  std::optional<std::string> FindOpener() override { return opener; }
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return true;
  }
};

class SystemTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name keep runs side by side out of each other's folders.
    home_ = std::filesystem::temp_directory_path() /
            ("tov-system-" + std::to_string(getpid()) + "-" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::remove_all(home_);
    // Only the home itself is made; tmp, ProgramData and LocalAppData are left for the code under
    // test to create or refuse.
    std::filesystem::create_directories(home_);
    desktop_ = std::make_shared<RecordingDesktop>();
  }
  void TearDown() override { std::filesystem::remove_all(home_); }
  // Each call gives a System that has not settled on a temp folder yet. With no fixed version,
  // GetVersionExA takes its path through uname.
  System Make() {
    return System({.computer_name = "PC1",
                   .home = home_,
                   .temp = home_ / "tmp",
                   .program_folder = home_,
                   .locale = "de_DE",
                   .version = std::nullopt,
                   .desktop = desktop_});
  }
  std::filesystem::path home_;
  std::shared_ptr<RecordingDesktop> desktop_;
};

TEST(ComputerNameTest, HostNamesAndRefusedValues) {
  struct Case {
    const char* host;
    const char* name;
  } cases[] = {{"myhost.example.org", "MYHOST"},
               {"web_01-a", "WEB_01-A"},
               {"a.b", "A"},
               {"very-long-host-name-here", "VERY-LONG-HOST-"},
               {"h\xC3\xA9llo!", "HLLO"},
               {"...", ""}};
  // The long host is cut after 15 kept characters, the two bytes of the accented letter are
  // dropped, and "..." has an empty first label, so nothing is left.
  for (const auto& c : cases) EXPECT_EQ(ComputerNameFromHost(c.host), c.name) << c.host;
  for (const char* good : {"PC1", "A", "SERVER_2-X", "ABCDEFGHIJKLMNO"})
    EXPECT_TRUE(IsValidComputerName(good)) << good;
  // The 16-letter name is one past the limit that the 15-letter name above just meets.
  for (const char* bad : {"", "pc1", "PC 1", "PC/1", "ABCDEFGHIJKLMNOP", "PC.1"})
    EXPECT_FALSE(IsValidComputerName(bad)) << bad;
}

TEST(LangIdTest, LocalesMapToWindowsIdentifiers) {
  struct Case {
    const char* locale;
    int32_t id;
  } cases[] = {{"de_DE", 1031}, {"nl_NL", 1043}, {"fr_FR", 1036}, {"it_IT", 1040}, {"en_US", 1033},
               {"C", 1033},     {"es_ES", 1034}, {"es_MX", 1034}, {"", 1033},      {"de_CH", 2055}};
  // de_CH gives 2055 against 1031 for de_DE, so the region counts for German, while both Spanish
  // locales share 1034.
  for (const auto& c : cases) EXPECT_EQ(LangIdOfLocale(c.locale), c.id) << c.locale;
}

TEST_F(SystemTest, NameVersionAndFolders) {
  System sys = Make();
  char name[51] = {};
  uint32_t size = 50;
  ASSERT_EQ(sys.GetComputerNameA(name, &size), 1);
  EXPECT_STREQ(name, "PC1");
  EXPECT_EQ(size, 3u);
  // "PC1" needs 4 bytes with its terminator, so 2 is refused.
  uint32_t tiny = 2;
  EXPECT_EQ(sys.GetComputerNameA(name, &tiny), 0);

  OsVersionInfo v;
  ASSERT_EQ(sys.GetVersionExA(&v), 1);
  EXPECT_EQ(v.dwPlatformId, 2u);
  EXPECT_EQ(v.dwMajorVersion, 10u);
  // The release text differs per machine, so only the fixed part in the middle is looked for.
  EXPECT_NE(std::string(v.szCSDVersion).find(", kernel "), std::string::npos);

  char temp[512];
  uint32_t n = sys.GetTempPathA(sizeof temp, temp);
  // The returned length leaves out the terminator, so it can size the string directly.
  EXPECT_EQ(std::string(temp, n), (home_ / "tmp").string() + "/");
  EXPECT_TRUE(std::filesystem::is_directory(home_ / "tmp"));

  char path[260];
  // The create flag makes ProgramData appear; the next request lacks the flag, and its folder does
  // not exist, so it fails.
  EXPECT_EQ(sys.SHGetFolderPathA(CSIDL_COMMON_APPDATA | CSIDL_FLAG_CREATE, path), S_OK);
  EXPECT_EQ(std::string(path), (home_ / "ProgramData").string());
  EXPECT_EQ(sys.SHGetFolderPathA(CSIDL_LOCAL_APPDATA, path), E_FAIL);  // not created
  EXPECT_EQ(sys.GetUserDefaultLangID(), 1031);
}

// Plants something unsuitable under the configured name and expects a new folder beside it, with
// the planted thing left unused.
TEST_F(SystemTest, TempFolderIsTheUsersOwn) {
  // The text ends in "/", so the path has an empty last part and the checks below use parent_path
  // to reach the folder itself.
  const auto temp_of = [](const System& sys) {
    char buffer[512];
    const uint32_t n = sys.GetTempPathA(sizeof buffer, buffer);
    return std::filesystem::path(std::string(buffer, n));
  };
  const std::filesystem::path wanted = home_ / "tmp";
  const std::filesystem::path elsewhere = home_ / "elsewhere";
  std::filesystem::create_directories(elsewhere);
  struct Case {
    const char* what;
    std::function<void()> plant;
  } cases[] = {
      {"a link", [&] { std::filesystem::create_directory_symlink(elsewhere, wanted); }},
      {"open to others",
       [&] {
         // The mode is set in a second step because the umask would trim it at creation.
         std::filesystem::create_directory(wanted);
         ::chmod(wanted.c_str(), 0777);
       }},
      {"a file", [&] { std::ofstream(wanted) << "x"; }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Clears the previous case; for a link this removes the link and not the folder it points to.
    std::filesystem::remove_all(wanted);
    c.plant();
    // A new System per case, since one that had settled on a folder would keep returning it.
    const std::filesystem::path got = temp_of(Make());
    EXPECT_NE(got.parent_path(), wanted);
    // The fresh name is the wanted one plus a dash and six generated characters, so only its start
    // can be checked.
    EXPECT_TRUE(got.parent_path().filename().string().starts_with("tmp-")) << got;
    struct stat st;
    ASSERT_EQ(::lstat(got.parent_path().c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 0777, 0700u);
  }
  // The folder behind the link must be untouched. It was created the same way as home_, so home_
  // shows the mode it should still have.
  EXPECT_TRUE(std::filesystem::is_empty(elsewhere));
  EXPECT_EQ(std::filesystem::status(elsewhere).permissions() & std::filesystem::perms::all,
            std::filesystem::status(home_).permissions() & std::filesystem::perms::all)
      << "the link's target keeps its mode";
}

TEST_F(SystemTest, OpenerAndRefusedTargets) {
  System sys = Make();
  std::string page = (home_ / "page.htm").string();
  std::ofstream(page) << "x";
  std::string program;
  EXPECT_GT(sys.FindExecutableA(page, &program), 32);
  EXPECT_EQ(program, "/usr/bin/xdg-open");
  EXPECT_EQ(sys.FindExecutableA((home_ / "missing.htm").string(), &program), SE_ERR_FNF);

  // The upper-case scheme shows that prefixes are compared without regard to case.
  for (const char* ok : {"https://www.tovimer.example/support", "HTTP://x", "mailto:a@b"})
    EXPECT_GT(sys.ShellExecuteOpen(program, ok), 32) << ok;
  EXPECT_GT(sys.ShellExecuteOpen(program, page), 32);
  for (const char* bad : {"", "-x", "ftp://x", "javascript:alert(1)", "/no/such/file"})
    EXPECT_EQ(sys.ShellExecuteOpen(program, bad), SE_ERR_FNF) << bad;
  // Three addresses and one existing page were launched; the five refused targets added nothing.
  ASSERT_EQ(desktop_->launched.size(), 4u);
  EXPECT_EQ(desktop_->launched[0],
            (std::vector<std::string>{program, "https://www.tovimer.example/support"}));

  // The System holds the same desktop object, so the change reaches it without a new Make.
  desktop_->opener.reset();
  EXPECT_EQ(sys.FindExecutableA(page, &program), SE_ERR_NOASSOC);
}

// The mail program gets the subject and every file as their own
// arguments; an address that would read as an option starts nothing.
TEST_F(SystemTest, AMailIsComposedFromArgumentLists) {
  // The semicolon in the subject and the dash in the file name must come through unchanged, each
  // as a single argument.
  EXPECT_TRUE(desktop_->ComposeMail("help@maker.example", "a subject; rm -rf",
                                    {"/logs/PC1_Tovimer.log", "/logs/-odd.log"}));
  EXPECT_TRUE(desktop_->ComposeMail("help@maker.example", "none", {}));
  EXPECT_FALSE(desktop_->ComposeMail("--utf8", "x", {}));
  EXPECT_FALSE(desktop_->ComposeMail("", "x", {}));
  // The two refused addresses left no launch behind.
  ASSERT_EQ(desktop_->launched.size(), 2u);
  EXPECT_EQ(desktop_->launched[0],
            (std::vector<std::string>{"xdg-email", "--subject", "a subject; rm -rf", "--attach",
                                      "/logs/PC1_Tovimer.log", "--attach", "/logs/-odd.log",
                                      "help@maker.example"}));
  EXPECT_EQ(desktop_->launched[1],
            (std::vector<std::string>{"xdg-email", "--subject", "none", "help@maker.example"}));
}

TEST_F(SystemTest, ProgramsRunFromArgumentLists) {
  System sys = Make();
  EXPECT_FALSE(sys.RunAndWait({"true"}));
  EXPECT_FALSE(sys.RunAndWait({"false"}));  // the exit code is not looked at
  // True is the failure value: an unknown program or an empty list means nothing was started.
  EXPECT_TRUE(sys.RunAndWait({"no-such-program-tovimer"}));
  EXPECT_TRUE(sys.RunAndWait({}));
  // An argument is never read by a shell.
  auto marker = home_ / "made";
  // test receives the whole text as one non-empty argument. A shell would have split it at the
  // semicolon and created the marker file.
  EXPECT_FALSE(sys.RunAndWait({"test", "-n", "x; touch " + marker.string()}));
  EXPECT_FALSE(std::filesystem::exists(marker));
  EXPECT_GT(sys.StartProgram({"true"}), 0);
  EXPECT_EQ(sys.StartProgram({"no-such-program-tovimer"}), 0);
}

}  // namespace
}  // namespace tov::os
