/*
 * Exercises the shared FTP helpers against an FTP server run on this machine, whose files lie in a
 * temporary folder the tests can inspect directly. A fixture holds one component, one helper
 * object and the server. Its connect step hooks the component's events before setting up and
 * connecting, so that every folder command is recorded and each event also reaches the helpers'
 * logging. The tests then compare three things: what the helpers return, what is left on the
 * server's disk, and what the log files say. Tests that need the server must start it before
 * connecting, because starting it also stores the address, port and login that the connect reads.
 */
#include "engine/ftp/clsFTPutils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/clsLogging.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using os::ftp::Ftpx;
using os::ftp::testing::FtpServer;

// Given to the server and to the stored login alike, so that they match. The connect test also
// searches the logs for this text, so it has to be something no log line holds by chance.
constexpr const char* kPassword = "s3cret-Pw";

// Returns the lines of a log that mention the FTP classes, each cut to begin at the class name, so
// that tests can compare whole entries whatever stands before it. A log not yet written gives an
// empty list, which lets a test count lines before the first one exists.
std::vector<std::string> ReadLog(os::Machine& pc, const std::string& path) {
  std::vector<std::string> out;
  const fs::path native = pc.files().Resolve(path);
  if (!fs::exists(native)) return out;
  for (auto& line : SplitAll(os::testing::ReadFile(native), "\r\n")) {
    const size_t mark = line.find("clsFtp");
    const size_t mark2 = line.find("clsFTP");
    // Both spellings occur in the log texts. A spelling not found gives npos, the largest size_t,
    // so min picks the one that is there, and npos remains only when neither is.
    const size_t at = std::min(mark, mark2);
    if (at != std::string::npos) out.push_back(line.substr(at));
  }
  return out;
}

// The leading colons in ::testing matter here: inside tov, plain testing is the project's own
// namespace, the one that holds ComputersWorld.
class FtpUtilsTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  FtpUtilsTest() {
    g().ftpLog = std::make_unique<clsLogging>(g());
    g().ftpLog->LogFile(g().logFolder, "PC1_FTP.log", "", true);
    g().goComputers = std::make_shared<clsComputers>(g());
  }
  // Lets go of the computers object while the globals it was built on still exist; the
  // ComputersWorld base is destroyed only after this body and the members.
  ~FtpUtilsTest() override { g().goComputers.reset(); }

  // Call it through a plain statement at the start of a test. A failed ASSERT in here leaves only
  // this helper, not the test that called it.
  void StartServer(os::ftp::testing::FtpServerOptions options = {}) {
    options.password = kPassword;
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftproot", options);
    ASSERT_TRUE(server_->ok());
    clsComputers& comps = *g().goComputers;
    comps.FtpSrvName("127.0.0.1");
    comps.FTPuserName("user");
    comps.FTPsrvPsw(kPassword);
    comps.FTPsrvPath("/pub/ftp/Tovimer");
    // The port comes from the running server, so it goes into the settings for InitFTPobj to pick
    // up. It must be stored before Connect is called.
    reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
  }
  // A component set up and connected the way the engine does it.
  bool Connect(bool show_errors = false) {
    // Keeps the path of each folder change in order: "CWD /pub/ftp" is stored as "/pub/ftp". The
    // line is copied because LogDebugMsg takes a reference it may change, while the event hands
    // out a const one.
    ftp_.Debug = [this](const std::string& l) {
      if (l.rfind("CWD ", 0) == 0) cwds_.push_back(l.substr(4));
      std::string copy = l;
      utils_.LogDebugMsg(copy);
    };
    ftp_.Done = [this](int16_t m, int32_t e, const std::string& t) {
      ++done_;
      utils_.LogDoneEvent(m, e, t);
    };
    utils_.UseStandardLogger(false);
    utils_.InitFTPobj(ftp_);
    // With show_errors the caller expects the failure and checks it; without it, a failed connect
    // is reported as a test failure together with the component's last error.
    const bool ok = utils_.ConnectToFtpSRVblocking(ftp_, show_errors);
    if (!ok && !show_errors) ADD_FAILURE() << ftp_.LastError() << " " << ftp_.LastErrorText();
    return ok;
  }
  // GetCurrentDir runs first so that CurrentDir reports where the component now stands. The call
  // raises a Done event of its own, which counts in done_.
  std::string Here() {
    ftp_.GetCurrentDir();
    return ftp_.CurrentDir();
  }
  // Prepares the answer to the next message box, so it has to be called before the step that shows
  // the box.
  void ExpectMessage() { user.On("frmMessage").Click("cmdOk"); }
  // Valid only after at least one message was shown, since back() on an empty list is undefined.
  std::string LastMessage() { return user.ShownNamed("frmMessage").back().Text("lblMessage"); }
  std::vector<std::string> FtpLog() { return ReadLog(pc(), g().logFolder + "\\PC1_FTP.log"); }
  std::vector<std::string> MainLog() { return ReadLog(pc(), g().logFolder + "\\PC1_Tovimer.log"); }

  std::unique_ptr<FtpServer> server_;
  Ftpx ftp_{pc()};
  clsFTPutils utils_{g()};
  std::vector<std::string> cwds_;
  int done_ = 0;
};

// The expected route climbs to the deepest folder both paths share, then goes down one segment at
// a time. From Tovimer/L001/P002 to Tovimer/P002/L001 the shared part is Tovimer, which makes two
// steps up and two down. A bare name such as "L001" is taken relative to the current folder,
// unless that folder already bears the name.
TEST_F(FtpUtilsTest, NavigationTakesTheShortWayAndComparesWholeSegments) {
  StartServer();
  for (const char* dir : {"pub/ftp/Tovimer/L001/P002/Compare", "pub/ftp/Tovimer/L001/Compare",
                          "pub/ftp/Tovimer/P002/L001/Compare", "pub/ftp/Tovimer/AP002",
                          "pub/ftp/Tovimer/P002"})
    fs::create_directories(server_->root() / dir);
  ASSERT_TRUE(Connect());

  struct Case {
    std::string from, to;
    std::vector<std::string> cwds;  // the folders entered, in order
    std::string end;
  } cases[] = {
      {"/pub/ftp", " /pub/ftp ", {}, "/pub/ftp"},
      {"/pub/ftp",
       "/pub/ftp/Tovimer/L001/P002",
       {"/pub/ftp/Tovimer", "/pub/ftp/Tovimer/L001", "/pub/ftp/Tovimer/L001/P002"},
       "/pub/ftp/Tovimer/L001/P002"},
      {"/pub/ftp/Tovimer/L001/P002",
       "/pub/ftp/Tovimer/P002/L001/",
       {"/pub/ftp/Tovimer/L001", "/pub/ftp/Tovimer", "/pub/ftp/Tovimer/P002",
        "/pub/ftp/Tovimer/P002/L001"},
       "/pub/ftp/Tovimer/P002/L001"},
      {"/pub/ftp/Tovimer/L001",
       "/pub/ftp/Tovimer/L001/Compare",
       {"/pub/ftp/Tovimer/L001/Compare"},
       "/pub/ftp/Tovimer/L001/Compare"},
      // AP002 only ends with the text of P002: not there yet.
      {"/pub/ftp/Tovimer/AP002",
       "/pub/ftp/Tovimer/P002",
       {"/pub/ftp/Tovimer", "/pub/ftp/Tovimer/P002"},
       "/pub/ftp/Tovimer/P002"},
      // Another partner's folder of the same name is not the target.
      {"/pub/ftp/Tovimer/P002/L001/Compare",
       "/pub/ftp/Tovimer/L001/P002/Compare",
       {"/pub/ftp/Tovimer/P002/L001", "/pub/ftp/Tovimer/P002", "/pub/ftp/Tovimer",
        "/pub/ftp/Tovimer/L001", "/pub/ftp/Tovimer/L001/P002", "/pub/ftp/Tovimer/L001/P002/Compare"},
       "/pub/ftp/Tovimer/L001/P002/Compare"},
      {"/pub/ftp/Tovimer/P002/L001",
       "/pub/ftp/Tovimer/L001/Compare",
       {"/pub/ftp/Tovimer/P002", "/pub/ftp/Tovimer", "/pub/ftp/Tovimer/L001",
        "/pub/ftp/Tovimer/L001/Compare"},
       "/pub/ftp/Tovimer/L001/Compare"},
      {"/pub/ftp/Tovimer", "L001", {"/pub/ftp/Tovimer/L001"}, "/pub/ftp/Tovimer/L001"},
      {"/pub/ftp/Tovimer/L001", "L001", {}, "/pub/ftp/Tovimer/L001"},
      {"/pub/ftp", "/", {"/pub", "/"}, "/"},
      {"/", "/", {}, "/"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from + " -> " + c.to);
    ftp_.ChangeDir(c.from);
    // Cleared after moving to the start folder, so that only the commands and events of
    // SetFTPFolder are counted.
    cwds_.clear();
    done_ = 0;
    std::string target = c.to;
    EXPECT_TRUE(utils_.SetFTPFolder(ftp_, target));
    EXPECT_THAT(cwds_, ElementsAreArray(c.cwds));
    EXPECT_EQ(Here(), c.end);
    if (c.cwds.empty()) {
      // When no move is needed, SetFTPFolder causes one event by asking for the current folder,
      // and Here() above causes the second.
      EXPECT_EQ(done_, 2);  // GetCurrentDir, and ours
    }
  }

  ftp_.ChangeDir("/pub/ftp");
  std::string missing = "/pub/ftp/Tovimer/NONE";
  EXPECT_FALSE(utils_.SetFTPFolder(ftp_, missing));
  EXPECT_THAT(FtpLog().back(), HasSubstr("clsFtpUtil.SetFTPFolder: path could not be set to NONEreason "
                                         "returned: 20550"));
}

TEST_F(FtpUtilsTest, ListingLines) {
  struct Case {
    std::string line;
    bool directory, file;
    std::string name;
  } cases[] = {
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 L001", true, false, "L001"},
      {"03-01-24  09:00AM       <DIR>          P002\r\n", true, false, "P002"},
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 ..", false, false, ""},
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 Logs/", true, false, "Logs"},
      {"total 12", false, false, ""},
      {"-rw-r--r--   1 user group   12 Mar 01 09:00 000012.xxx", false, false, ""},
      {"-rw-r--r--   1 user group   12 Mar 01 09:00 my file.txt\r\n", false, true, "file.txt"},
      // A hostile server's names, checked once stripped.
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 ../", false, false, ""},
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 ./", false, false, ""},
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 /", false, false, ""},
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 PC1/../..", false, false, ""},
      {"03-01-24  09:00AM       <DIR>          a/b", false, false, ""},
      {"drwxr-xr-x   2 user group 4096 Mar 01 09:00 PC\x01", false, false, ""},
      {"-rw-r--r--   1 user group   12 Mar 01 09:00 ../CnfComputers.txt", false, false, ""},
      {"-rw-r--r--   1 user group   12 Mar 01 09:00 bad\x1b.txt", false, false, ""},
  };
  utils_.UseStandardLogger(false);
  // The same string goes through both checks in turn, as a caller would do it. IsDirectory may
  // rewrite it only when it answers true, so a refused line has to reach IsFile unchanged.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    std::string line = c.line;
    EXPECT_EQ(clsFTPutils::IsDirectory(line), c.directory);
    if (c.directory) {
      EXPECT_EQ(line, c.name);
      continue;
    }
    EXPECT_EQ(line, c.line);
    EXPECT_EQ(utils_.IsFile(line), c.file);
    if (c.file) {
      EXPECT_EQ(line, c.name);
    }
  }
  EXPECT_THAT(FtpLog(), ::testing::Contains(HasSubstr("zip file with extension xxx is still being "
                                                      "uploaded; item is ignored: 000012.xxx")));
  // The control character in the name is written to the log as "?", so a listing cannot put raw
  // control codes there.
  EXPECT_THAT(FtpLog(),
              ::testing::Contains(HasSubstr(
                  "clsFTPutils.IsFile: folder line with a name that cannot be used passed "
                  "over: drwxr-xr-x   2 user group 4096 Mar 01 09:00 PC?")));
  EXPECT_THAT(FtpLog(), ::testing::Contains(HasSubstr(
                            "clsFTPutils.IsFile: file name that cannot be used passed over: "
                            "-rw-r--r--   1 user group   12 Mar 01 09:00 ../CnfComputers.txt")));
  // Numbers without a name give an empty string instead of failing.
  EXPECT_EQ(clsFTPutils::GetActionName(19), "FtpActionRename");
  EXPECT_EQ(clsFTPutils::GetActionName(18), "");
  EXPECT_EQ(clsFTPutils::GetActionName(23), "");
}

// The expected list is exact, so it also proves what is left out: the line sent before a logger
// was chosen, the PASS command, and the blank line. Surrounding blanks and line ends are trimmed,
// and an error number of 0 leaves out the "err#" part.
TEST_F(FtpUtilsTest, EventLogging) {
  std::string unset = "220 ready";
  utils_.LogDebugMsg(unset);  // no logger yet
  utils_.UseStandardLogger(false);
  for (std::string line : {std::string("  220 ready\r\n\r\n"), std::string("PASS secret"),
                           std::string("   ")})
    utils_.LogDebugMsg(line);
  utils_.LogDoneEvent(4, 20550, "550 No such directory.");
  utils_.LogDoneEvent(5, 0, "");
  EXPECT_THAT(FtpLog(), ElementsAre("clsFtpUtil.LogDebugMsg: 220 ready",
                                    "clsFtpUtil.moftp_Done: Done fires for FtpActionChangeDir  err#: "
                                    "20550: 550 No such directory.",
                                    "clsFtpUtil.moftp_Done: Done fires for FtpActionConnect  "));
}

TEST_F(FtpUtilsTest, SetUpFromTheStoredSettings) {
  // Uses the same sink and ciphlet as the globals, so that InitFTPobj can decrypt the firewall
  // password stored below.
  clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
  struct Case {
    std::vector<std::pair<const char*, int32_t>> numbers;
    bool local_mode;
    int32_t port, timeout;
    bool tls, firewall;
    // The last line expected in the main log, or nullptr when the set-up must add none, as happens
    // when port and timeout end up at 21 and 10.
    const char* log;
  } cases[] = {
      {{}, false, 21, 10, false, false, nullptr},
      {{{"FtpPort", 0}, {"FTPtimeOutSecs", 10}, {"FTPuseFirewall", 2}}, false, 21, 10, false, false,
       nullptr},
      {{{"FtpPort", 2121}}, false, 2121, 10, false, false,
       "clsFTPutils.InitFTPobj: ftp port has been set to 2121"},
      {{{"FTPtimeOutSecs", 30}, {"FTPuseTLS", 1}}, false, 21, 30, true, false,
       "clsFTPutils.InitFTPobj: ftp component will timeout after 30 seconds"},
      {{{"FTPtimeOutSecs", 30}}, true, 21, 45, false, false,
       "clsFTPutils.InitFTPobj: ftp component will timeout after 45 seconds"},
      {{{"FTPuseFirewall", 1}, {"FTPfirewallPort", 1080}, {"FTPfirewallType", 1}}, false, 21, 10,
       false, true, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // Settings outlive a round of the loop, so each case first removes the numbers of the one
    // before; otherwise port 2121 would carry over into the cases that expect 21.
    for (const char* name : {"FtpPort", "FTPtimeOutSecs", "FTPuseFirewall", "FTPuseTLS",
                             "FTPfirewallPort", "FTPfirewallType"})
      reg().DeleteValueNameDataPair(kHkcu, kKey, name);
    for (const auto& [name, value] : c.numbers) reg().SetLongValue(kHkcu, kKey, name, value);
    // The firewall texts are stored in every case, which shows that they have no effect unless
    // FTPuseFirewall is 1. The blanks around name and password must be gone after reading; those
    // of the password lie inside the encrypted text, so they are trimmed after decryption.
    reg().SetStringValue(kHkcu, kKey, "FTPfirewallHost", "proxy.lan");
    reg().SetStringValue(kHkcu, kKey, "FTPfirewallLogonName", " fwuser ");
    reg().SetStringValue(kHkcu, kKey, "FTPfirewallPassword", cipher.Encrypt(" fw-secret "));
    // In local mode the timeout is 45 seconds even though 30 is stored.
    g().gbLocalModeLAN = c.local_mode;
    const size_t before = MainLog().size();
    Ftpx ftp(pc());
    utils_.InitFTPobj(ftp);
    EXPECT_EQ(ftp.Port(), c.port);
    EXPECT_EQ(ftp.TimeOut(), c.timeout);
    EXPECT_EQ(ftp.UseTLS(), c.tls);
    EXPECT_EQ(ftp.FirewallSettings().Type, c.firewall ? 1 : 0);
    if (c.firewall) {
      EXPECT_EQ(ftp.FirewallSettings().Host, "proxy.lan");
      EXPECT_EQ(ftp.FirewallSettings().LogonName, "fwuser");
      EXPECT_EQ(ftp.FirewallSettings().Password, "fw-secret");
      EXPECT_EQ(ftp.FirewallSettings().Port, 1080);
    }
    const auto log = MainLog();
    if (c.log != nullptr) {
      ASSERT_GT(log.size(), before);
      EXPECT_EQ(log.back(), c.log);
    } else {
      EXPECT_EQ(log.size(), before);
    }
  }
  g().gbLocalModeLAN = false;

  // A port beyond the TCP range goes to the error handler; nothing after it
  // applies. One above 32767 is a port like any other.
  reg().SetLongValue(kHkcu, kKey, "FtpPort", 40000);
  {
    Ftpx ftp(pc());
    utils_.InitFTPobj(ftp);
    EXPECT_EQ(ftp.Port(), 40000);
  }
  reg().SetLongValue(kHkcu, kKey, "FtpPort", 70000);
  reg().SetLongValue(kHkcu, kKey, "FTPtimeOutSecs", 30);
  Ftpx ftp(pc());
  utils_.InitFTPobj(ftp);
  EXPECT_EQ(ftp.Port(), 21);
  // The value a component has before set-up touches it. InitFTPobj would have put 30 here from the
  // setting, so 60 shows that the port is handled before the timeout.
  EXPECT_EQ(ftp.TimeOut(), 60);
  EXPECT_TRUE(LogHolds("clsFTPutils.InitFTPobj"));
}

TEST_F(FtpUtilsTest, BlockingConnectLogsAndShowsItsFailures) {
  StartServer();
  ASSERT_TRUE(Connect());
  EXPECT_FALSE(g().gbFtpConnectFailed);
  const std::string ok =
      "clsFtpUtils.ConnectToFtpSRVblocking: connection established to FTP server 127.0.0.1 Path = "
      "/pub/ftp/Tovimer";
  EXPECT_THAT(FtpLog(), ::testing::Contains(ok));
  // A successful connect is written to both logs, although Connect chose the FTP log.
  EXPECT_THAT(MainLog(), ::testing::Contains(ok));

  g().goComputers->FTPsrvPsw("wrong");
  ExpectMessage();
  EXPECT_FALSE(Connect(true));
  EXPECT_TRUE(g().gbFtpConnectFailed);
  EXPECT_THAT(MainLog().back(), HasSubstr("NO connection possible to FTP server 127.0.0.1 reason: 20530: "));
  EXPECT_THAT(LastMessage(), HasSubstr("20530"));

  // The .invalid ending is reserved and never resolves, so this fails at finding the host, before
  // any login, and gives a different message from the refused password.
  g().goComputers->FtpSrvName("x.invalid");
  ExpectMessage();
  EXPECT_FALSE(Connect(true));
  EXPECT_THAT(LastMessage(), HasSubstr("internet connection is not available"));

  // The host is right again but the password is still the wrong one, so the login fails as before.
  // With this setting on, no box may appear even though the caller asks for errors to be shown.
  g().settings.DontShowFTPerrors = true;
  g().goComputers->FtpSrvName("127.0.0.1");
  const size_t shown = user.ShownNamed("frmMessage").size();
  EXPECT_FALSE(Connect(true));
  EXPECT_EQ(user.ShownNamed("frmMessage").size(), shown);

  for (const auto& lines : {FtpLog(), MainLog(), Log()})
    for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr(kPassword)));
}

TEST_F(FtpUtilsTest, RecursiveDeleteStopsAtItsDepth) {
  StartServer();
  const fs::path data = server_->root() / "pub" / "ftp" / "Tovimer";
  fs::path deep = data / "PC3";
  // Two folders more than the limit, so the file at the bottom lies beyond reach whether or not
  // the count includes PC3 itself.
  for (int level = 0; level < clsFTPutils::kMaxDeleteDepth + 2; ++level) deep /= "x";
  os::testing::WriteFile(deep / "000001.txt");
  ASSERT_TRUE(Connect());
  std::string path = "/pub/ftp/Tovimer";
  ASSERT_TRUE(utils_.SetFTPFolder(ftp_, path));

  EXPECT_FALSE(utils_.DelFolderOnFtpSrv(ftp_, "PC3"));
  EXPECT_TRUE(fs::exists(deep / "000001.txt"));
  EXPECT_EQ(Here(), "/pub/ftp/Tovimer") << "every level climbed back";
  EXPECT_THAT(SyncLog(), ::testing::Contains(HasSubstr(
                             "clsFTPutils.DelFolderOnFtpSrv: folder x is more than 16 levels deep "
                             "and is left alone")));
  // Names that are not a plain entry of the current folder. Following ".." would aim the deletion
  // at the parent, so each must be refused with the current folder unchanged.
  for (const char* name : {"..", ".", "", "PC1/.."}) {
    EXPECT_FALSE(utils_.DelFolderOnFtpSrv(ftp_, name)) << name;
    EXPECT_EQ(Here(), "/pub/ftp/Tovimer");
  }
  EXPECT_TRUE(fs::exists(data / "PC3"));
}

TEST_F(FtpUtilsTest, RecursiveDeleteKeepsThePartnerList) {
  StartServer();
  const fs::path data = server_->root() / "pub" / "ftp" / "Tovimer";
  os::testing::WriteFile(data / "PC3" / "PC1" / "000001.txt");
  os::testing::WriteFile(data / "PC3" / "PC2" / "Compare" / "000002.txt");
  os::testing::WriteFile(data / "PC3" / "note.txt");
  os::testing::WriteFile(data / "PC4" / "CnfComputers.txt");
  os::testing::WriteFile(data / "PC4" / "PC1" / "000003.txt");
  ASSERT_TRUE(Connect());
  std::string path = "/pub/ftp/Tovimer";
  ASSERT_TRUE(utils_.SetFTPFolder(ftp_, path));

  EXPECT_TRUE(utils_.DelFolderOnFtpSrv(ftp_, "PC3"));
  EXPECT_FALSE(fs::exists(data / "PC3"));
  EXPECT_EQ(Here(), "/pub/ftp/Tovimer");

  // The result is false because PC4 still holds the partner list and cannot be removed, yet its
  // other contents are deleted all the same. A false result therefore does not mean that nothing
  // was deleted.
  EXPECT_FALSE(utils_.DelFolderOnFtpSrv(ftp_, "PC4"));
  EXPECT_TRUE(fs::exists(data / "PC4" / "CnfComputers.txt"));
  EXPECT_FALSE(fs::exists(data / "PC4" / "PC1"));
  EXPECT_EQ(Here(), "/pub/ftp/Tovimer");

  // A folder that does not exist counts as deleted: the result is true and only a log line tells
  // of it.
  EXPECT_TRUE(utils_.DelFolderOnFtpSrv(ftp_, "NONE"));
  EXPECT_THAT(SyncLog(), ::testing::Contains(HasSubstr(
                             "clsFTPutils.DelFolderOnFtpSrv: could not changeDir to folder NONE "
                             "error# and continuing 20550")));
  EXPECT_THAT(SyncLog(), ::testing::Contains(HasSubstr(
                             "clsFTPutils.DelFolderOnFtpSrv: could not delete subfolder PC4 in folder "
                             "/pub/ftp/Tovimer error# and continuing 20550")));
}

TEST_F(FtpUtilsTest, RecursiveDeleteLeavesAnotherComputersClaimedFile) {
  StartServer();
  const fs::path data = server_->root() / "pub" / "ftp" / "Tovimer";
  // PC2 claimed a file of gone PC3's folder for it and is still fetching it.
  const std::string claimed = "000001.txt.claim-P002.xxx";
  os::testing::WriteFile(data / "PC3" / "PC2" / claimed, "being fetched");
  os::testing::WriteFile(data / "PC3" / "PC2" / "000002.txt");
  ASSERT_TRUE(Connect());
  std::string path = "/pub/ftp/Tovimer";
  ASSERT_TRUE(utils_.SetFTPFolder(ftp_, path));

  // The claimed name ends in .xxx, the ending IsFile passes over as still being uploaded. The file
  // beside it is deleted, but PC2 and PC3 have to stay because they are not empty, hence false.
  EXPECT_FALSE(utils_.DelFolderOnFtpSrv(ftp_, "PC3"));
  EXPECT_EQ(os::testing::ReadFile(data / "PC3" / "PC2" / claimed), "being fetched");
  EXPECT_FALSE(fs::exists(data / "PC3" / "PC2" / "000002.txt"));
  EXPECT_EQ(Here(), "/pub/ftp/Tovimer");
}

// Listing times are coarse, so the answer is the last millisecond they can cover, and an age
// reckoned from it is never too high. 08:49 means 08:49:59.999, which at 09:00 is 10 minutes and 1
// ms ago, just past kCnfLockStaleMs. Dec 31 lies 60 days and 9 hours back, January's 31 days plus
// the leap February's 29.
TEST(FtpListedTimeTest, ALineGivesTheLatestMomentItsTimeCanMean) {
  // 1 March 2024 09:00 UTC.
  constexpr int64_t kNow = 1709283600000;
  constexpr int64_t kMinute = 60000;
  struct Case {
    std::string line;
    std::optional<int64_t> at;
  } cases[] = {
      {"drwxr-xr-x   2 owner group  0 Mar 01 08:49 CnfComputers.lock", kNow - 10 * kMinute - 1},
      {"drwxr-xr-x 2 o g 0 Mar  1 09:05 x", kNow + 6 * kMinute - 1},
      // No year: within the last year, never a day ahead.
      {"drwxr-xr-x 2 o g 0 Dec 31 23:59 x", kNow - (60LL * 24 * 60 + 9 * 60) * kMinute - 1},
      // A year only: the end of that day.
      {"drwxr-xr-x 2 o g 0 Feb 29  2024 x", kNow - 9 * 60 * kMinute - 1},
      {"drwxr-xr-x 2 o g 0 Feb 30  2024 x", std::nullopt},
      {"drwxr-xr-x 2 o g 0 Mar 01 25:00 x", std::nullopt},
      {"03-01-24  08:49AM       <DIR>          x", std::nullopt},
      {"x", std::nullopt},
  };
  // An impossible date or hour, the <DIR> style of listing and a line without a time must all give
  // none, not a guessed moment.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(clsFTPutils::ListedTimeUtcMs(c.line, kNow), c.at);
  }
}

}  // namespace
}  // namespace tov
