/*
 * Works the wizard's FTP logon, folder and registration pages against a test FTP server that
 * serves a temporary folder. A test starts the server first, because a Computer takes the port and
 * certificate from it, then builds a Computer with its own machine, engine and wizard. The pages
 * are either called by hand through Opened or clicked through by a script that Drive runs. Answers
 * to message boxes have to be queued with Ok before the step that shows them. The checks compare
 * the pages' answers, the messages, the log and the files left on the server's disk.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/wizards/Wizards_testing.h"
#include "engine/wizards/ctlFTPconnect.h"
#include "engine/wizards/ctlFTPfolders.h"
#include "engine/wizards/ctlSharingType.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using os::ftp::testing::FtpServer;
using os::ftp::testing::FtpServerOptions;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

using os::testing::kHkcu;
using os::testing::kKey;
constexpr const char* kUser = "pcuser";
// Some tests search the wizard's log for this value and expect not to find it, so it has to be a
// text that no log line would hold by chance.
constexpr const char* kPassword = "ftp-Secret9";

// User and password here replace whatever the options carried. A server that did not start is
// recorded as a failure, and the object is returned all the same.
std::unique_ptr<FtpServer> Serve(const fs::path& root, FtpServerOptions options = {}) {
  options.user = kUser;
  options.password = kPassword;
  auto server = std::make_unique<FtpServer>(root, std::move(options));
  EXPECT_TRUE(server->ok());
  return server;
}

// The folders below a server folder, as paths from it, sorted.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  // Files are left out and the separators are forward slashes, so that expected trees can be
  // written as "PCB/PCA/Compare".
  for (const auto& e : fs::recursive_directory_iterator(root))
    if (e.is_directory()) out.push_back(fs::relative(e.path(), root).generic_string());
  // A directory iterator gives no fixed order. Sorting by character code puts capitals first,
  // which is why "bad:name" and "pcc" come after "PCB" in the expected lists.
  std::sort(out.begin(), out.end());
  return out;
}

// Empty pieces are dropped, so the line end after the last entry adds nothing. A missing file
// gives the same empty result as an empty one; tests that care about the difference check for the
// file itself.
std::vector<std::string> Lines(const fs::path& file) {
  std::vector<std::string> out;
  if (!fs::exists(file)) return out;
  for (std::string& l : SplitAll(os::testing::ReadFile(file), "\r\n"))
    if (!l.empty()) out.push_back(l);
  return out;
}

// Builds a line of the partner list as the pages write it for a computer without a friendly name:
// P007 and PCC give "P007=PCC#$OldName=PCC#$FriendlyName=-#$Prefix=".
std::string ListLine(const std::string& id, const std::string& name) {
  return id + "=" + name + "#$OldName=" + name + "#$FriendlyName=-#$Prefix=";
}

// One computer whose engine the add-in started, its person at the wizard
// in FTP server mode, with the FTP pages real.
class Computer {
 public:
  // Without trusts_server the machine gets an empty certificate path, which lets a test show what
  // happens when a TLS server is not trusted.
  explicit Computer(const std::string& name, const FtpServer& server, bool trusts_server = true)
      : lan_(tmp_.path()),
        pc_(lan_.AddMachine(
            {.name = name, .trusted_ca_file = trusts_server ? server.cert_file() : fs::path()})),
        user_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    services_ = std::make_shared<testing::FakeServices>();
    engine_ = clsInt::Create(pc_, services_);
    g().InitSharedGlobals(false, "");
    g().goManager = services_->NewManager(g());
    g().goOutl = std::make_shared<Object>();
    g().gbCSmode = true;
    g().geConnectMode = 1;
    reg_ = std::make_unique<apiRegistry>(pc_.registry());
    // The server listens on a port of its own, and the pages learn it from this registry value.
    // The logon test changes the same value to make connections fail.
    reg_->SetLongValue(kHkcu, kKey, "FtpPort", server.port());
    if (server.options().tls) reg_->SetLongValue(kHkcu, kKey, "FTPuseTLS", 1);
  }
  // The wizard was built on the engine's globals, so it goes first. g() reaches the globals
  // through engine_, so goInt has to be cleared before engine_ is let go.
  ~Computer() {
    if (wizard_ && wizard_->IsLoaded()) wizard_->Unload();
    wizard_.reset();
    g().goInt.reset();
    engine_.reset();
  }

  SrvGlobals& g() { return engine_->globals(); }
  os::Machine& pc() { return pc_; }
  forms::testing::ScriptedUi& user() { return user_; }
  apiRegistry& reg() { return *reg_; }
  frmWizard& wizard() {
    // Made at the first call. Steps 12, 13 and 15 get the real pages and the other steps get test
    // pages, which a test can script before the wizard opens.
    if (!wizard_)
      wizard_ = std::make_shared<frmWizard>(
          g(), [](frmWizard& w, int16_t step) -> std::unique_ptr<ctlWizardPage> {
            const std::string name = frmWizard::kPageNames.at(step);
            if (step == 12) return std::make_unique<ctlFTPconnect>(w, name);
            if (step == 13) return std::make_unique<ctlFTPfolders>(w, name);
            if (step == 15) return std::make_unique<ctlSharingType>(w, name);
            return testing::MakeTestWizardPage(w, step);
          });
    return *wizard_;
  }
  // The wizard open without a person's script: the pages are worked by hand.
  frmWizard& Opened() {
    user_.LeaveOpen("frmWizard");
    g().ShowToviWindow(wizard(), WindowWait::kNo, WindowOnTop::kBriefly);
    return wizard();
  }
  // Opens the wizard as its openers do and lets the person act.
  void Drive() {
    g().ShowToviWindow(wizard(), WindowWait::kNo, WindowOnTop::kBriefly);
    // The number of rounds is limited, so a script that does not close the wizard ends in failed
    // checks and not in a hang.
    for (int i = 0; i < 200 && wizard_->IsLoaded(); ++i) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(20);
    }
  }
  // The casts here and in the next two methods rely on the page factory in wizard(), which builds
  // exactly these types for 12, 13 and 15.
  ctlFTPconnect& logon() { return static_cast<ctlFTPconnect&>(wizard().Page(12)); }
  ctlFTPfolders& folders() { return static_cast<ctlFTPfolders&>(wizard().Page(13)); }
  ctlSharingType& registration() { return static_cast<ctlSharingType&>(wizard().Page(15)); }

  // The logon page's test with these values.
  int32_t LogOn(const std::string& host, const std::string& user, const std::string& password) {
    logon().txtMachine.Text(host);
    logon().txtUsername.Text(user);
    logon().txtPassword.Text(password);
    // This is the question that a click on Next puts to the page, so the test sees the page's own
    // answer without moving the wizard on.
    return logon().AllowNextStep();
  }
  // Logged on, the folder page shown and the folder of that path opened
  // by the person's clicks.
  void ShowFolders(const std::vector<std::string>& path = {}) {
    // A failed ASSERT leaves this method but not the calling test, which then runs on with the
    // folder page not shown.
    ASSERT_EQ(LogOn("127.0.0.1", kUser, kPassword), kxShowNext);
    folders().Visible(true);
    for (const std::string& name : path) Open(name);
  }
  // Finds the folder by name and clicks it, as a person would; ".." goes up one level. The method
  // returns straight after the click, since opening a folder changes the list being walked. A name
  // that is not listed fails the test.
  void Open(const std::string& name) {
    forms::ListBox& list = folders().DirList;
    for (int32_t i = 0; i < list.ListCount(); ++i) {
      if (list.List(i) != name) continue;
      list.UserSelect(i);
      return;
    }
    ADD_FAILURE() << "no folder " << name << " listed";
  }
  std::vector<std::string> Listed() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < folders().DirList.ListCount(); ++i)
      out.push_back(folders().DirList.List(i));
    return out;
  }
  // The next message is read and closed.
  void Ok(int times = 1) {
    // Each round queues the answer to one message box, so the number has to match the messages
    // that the next action will show.
    for (int i = 0; i < times; ++i) user_.On("frmMessage").Click("cmdOk");
  }
  // Collects the boxes shown since the Computer was made, the newest last. Tests therefore compare
  // the count before and after a step, or look at back().
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : user_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // Expected messages are taken from the same language table that the pages use, so the tests hold
  // on to text numbers and arguments and not to the wording.
  std::string T(int16_t nr, const std::string& a = "", const std::string& b = "") {
    return g().lang->GetStr(nr, a, b);
  }
  std::vector<std::string> WizLog() {
    return testing::ReadLines(pc_, g().logFolder + "\\" + g().computerName + "_zorwiz.log", true);
  }
  bool WizLogHolds(const std::string& text) {
    const auto log = WizLog();
    return std::any_of(log.begin(), log.end(),
                       [&](const std::string& l) { return l.find(text) != std::string::npos; });
  }
  // A connected component in the server folder, as the folder page leaves it.
  void ConnectedIn(const std::string& folder) {
    auto ftp = std::make_shared<os::ftp::Ftpx>(pc_);
    clsFTPutils utils(g());
    utils.InitFTPobj(*ftp);
    // The connect call below receives just the component and a flag, so server name, user and
    // password have to be in goComputers beforehand.
    g().goComputers->FtpSrvName("127.0.0.1");
    g().goComputers->FTPuserName(kUser);
    g().goComputers->FTPsrvPsw(kPassword);
    ASSERT_TRUE(utils.ConnectToFtpSRVblocking(*ftp, false));
    ftp->ChangeDir(folder);
    // The registration page takes the connected component and the server path from the wizard,
    // where the folder page would have put them.
    wizard().Ftpx(ftp);
    wizard().FtpSrvName("127.0.0.1");
    wizard().FTPsrvPath(folder);
  }

 private:
  // Members are built in the order they stand in: the LAN takes the folder's path, the machine
  // belongs to the LAN, and the scripted person works on the machine. Changing the order would use
  // a member before it exists.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi user_;
  std::shared_ptr<testing::FakeServices> services_;
  std::shared_ptr<clsInt> engine_;
  std::unique_ptr<apiRegistry> reg_;
  std::shared_ptr<frmWizard> wizard_;
};

// The parameter says whether the server speaks TLS, so each TEST_P runs once over a plain
// connection and once over an encrypted one.
class FtpPagesTest : public ::testing::TestWithParam<bool> {
 protected:
  fs::path Root() const { return tmp_.path() / "ftproot"; }
  // The entries of fail make the server refuse a command: "MKD=550x1" answers the first MKD with
  // 550 and lets later ones through, while "STOR=553" without a count refuses each one.
  std::unique_ptr<FtpServer> Server(std::vector<std::string> fail = {}) {
    return Serve(Root(), {.fail = std::move(fail), .tls = GetParam()});
  }
  os::testing::TempDir tmp_;
};

INSTANTIATE_TEST_SUITE_P(PlainAndTls, FtpPagesTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "Tls" : "Plain"; });

TEST_P(FtpPagesTest, LogonGoesOnOnlyAfterAConnectThatWorked) {
  auto server = Server();
  Computer pc("PCA", *server);
  frmWizard& w = pc.Opened();
  const std::string host = "127.0.0.1";

  // A working test first: its trimmed values stay through the failures.
  pc.logon().Visible(true);
  // Blanks stand around the host, before the user name and after the password, and the wizard must
  // receive all three without them.
  EXPECT_EQ(pc.LogOn(" " + host + " ", " " + std::string(kUser), std::string(kPassword) + "  "),
            kxShowNext);
  EXPECT_EQ(w.FtpSrvName(), host);
  EXPECT_EQ(w.FTPuserName(), kUser);
  EXPECT_EQ(w.FTPpsw(), kPassword);
  EXPECT_EQ(pc.logon().lblStatus.Caption(), "Connected!");
  // Kept to compare with later: after each failed logon the wizard must still hold this very
  // component and not a new or empty one.
  const std::shared_ptr<os::ftp::Ftpx> passed = w.Ftpx();
  ASSERT_TRUE(passed);
  EXPECT_EQ(passed->State(), 1);

  struct Case {
    std::string what, host, user, password;
    std::string message;
    // The field that must have the focus after the message, so that the person can type at once;
    // null where the failure is not tied to one empty field and the focus is not checked.
    forms::Control* focus;
    int32_t port = 0;  // "FtpPort" for this test, 0 as stored
  } cases[] = {
      {"no server", "", kUser, kPassword, pc.T(866), &pc.logon().txtMachine},
      {"no user", host, "", kPassword, pc.T(55), &pc.logon().txtUsername},
      {"no password", host, kUser, "", pc.T(56), &pc.logon().txtPassword},
      {"a server of blanks reaches the component empty", "   ", kUser, kPassword,
       pc.T(867, "") + pc.T(845), nullptr},
      {"wrong password", host, kUser, "wrong", pc.T(867, host) + "\r\n\r\n" + pc.T(868), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pc.Ok();
    // Messages add up over the cases, so the count taken here shows that a case brought exactly
    // one more.
    const size_t before = pc.Messages().size();
    EXPECT_EQ(pc.LogOn(c.host, c.user, c.password), kxDoNotShowNext);
    ASSERT_EQ(pc.Messages().size(), before + 1);
    EXPECT_EQ(pc.Messages().back(), c.message);
    if (c.focus) {
      EXPECT_EQ(w.ActiveControl(), c.focus);
    }
    EXPECT_EQ(w.FtpSrvName(), host);
    EXPECT_EQ(w.Ftpx(), passed);
  }

  // Any other failure gives the server's number and text: nothing listens
  // on the stored port, or a port of 0 leaves the component's own, 21.
  for (int32_t port : {1, 0}) {
    SCOPED_TRACE(port);
    pc.reg().SetLongValue(kHkcu, kKey, "FtpPort", port);
    pc.Ok();
    // The round with port 0 counts on nothing answering at port 21 of the local host; a server
    // running there would change the result.
    EXPECT_EQ(pc.LogOn(host, kUser, kPassword), kxDoNotShowNext);
    const std::string shown = pc.Messages().back();
    EXPECT_THAT(shown, HasSubstr(pc.T(867, host) + "\r\n\r\n" + pc.T(902, "10061")));
    EXPECT_THAT(shown, HasSubstr("port " + std::to_string(port == 0 ? 21 : port)));
  }
  // A host no route leads to (the limited broadcast address takes no
  // connection): the number with the component's own text.
  pc.reg().SetLongValue(kHkcu, kKey, "FtpPort", server->port());
  pc.Ok();
  EXPECT_EQ(pc.LogOn("255.255.255.255", kUser, kPassword), kxDoNotShowNext);
  EXPECT_THAT(pc.Messages().back(), HasSubstr(pc.T(867, "255.255.255.255") + "\r\n\r\n" +
                                              pc.T(902, "10065") + "Host unreachable: "));
  // The other checks compare T(902, ...) with itself. This one tests the literal words, which
  // proves that the number really gets into the text.
  EXPECT_THAT(pc.T(902, "10065"), HasSubstr("Error number 10065; "));
  EXPECT_EQ(w.Ftpx(), passed);
  // Back on the page, the values that passed show again.
  pc.logon().Visible(false);
  pc.logon().Visible(true);
  EXPECT_EQ(pc.logon().txtMachine.Text(), host);
  EXPECT_EQ(pc.logon().txtPassword.Text(), kPassword);
  // After good and bad logons alike the password must not be in the log, while the refused logon
  // must have left its line with the error number.
  EXPECT_FALSE(pc.WizLogHolds(kPassword));
  EXPECT_TRUE(
      pc.WizLogHolds("ctlFTPConnect.AllowNextStep: connection to " + host + " failed; Err: 20530"));
}

// The server speaks TLS, but the machine was given no certificate file to trust, so correct logon
// data must still not get through.
TEST(FtpLogonTest, AServerCertificateNotTrustedStopsTheLogon) {
  os::testing::TempDir tmp;
  auto server = Serve(tmp.path() / "ftproot", {.tls = true});
  Computer pc("PCA", *server, false);
  pc.Opened();
  pc.Ok();
  EXPECT_EQ(pc.LogOn("127.0.0.1", kUser, kPassword), kxDoNotShowNext);
  ASSERT_EQ(pc.Messages().size(), 1u);
  EXPECT_THAT(pc.Messages()[0],
              HasSubstr(pc.T(867, "127.0.0.1") + "\r\n\r\n" + pc.T(902, "20611")));
  // The message has to be longer than the two fixed texts, which shows that a description of the
  // failure follows the number.
  EXPECT_GT(pc.Messages()[0].size(),
            (pc.T(867, "127.0.0.1") + "\r\n\r\n" + pc.T(902, "20611")).size());
  // After a failed first logon the wizard holds no component, so later pages cannot take the
  // attempt for a connection.
  EXPECT_FALSE(pc.wizard().Ftpx());
}

TEST(FtpFoldersTest, AListingRefusedInPassiveModeIsTriedInActiveMode) {
  os::testing::TempDir tmp;
  const fs::path root = tmp.path() / "ftproot";
  // With one refusal the listing fails in passive mode and works in active mode, so FTPnoPassive
  // stays set. With two, both modes fail, a second message follows and the setting goes back to
  // passive.
  for (int refusals : {1, 2}) {
    SCOPED_TRACE(refusals);
    auto server = Serve(root, {.fail = {"LIST=425x" + std::to_string(refusals)}});
    fs::create_directories(root / "ToviServer");
    Computer pc("PCA", *server);
    frmWizard& w = pc.Opened();
    // One message comes for each refused listing, so as many answers are queued.
    pc.Ok(refusals);
    pc.ShowFolders();
    ASSERT_EQ(pc.Messages().size(), static_cast<size_t>(refusals));
    EXPECT_EQ(pc.Messages()[0], pc.T(904));
    if (refusals == 1) {
      EXPECT_TRUE(w.FTPnoPassive());
      EXPECT_EQ(pc.folders().lblStatus.Caption(), pc.T(874));
      EXPECT_THAT(pc.Listed(), ElementsAre("..", "ToviServer"));
    } else {
      EXPECT_FALSE(w.FTPnoPassive());
      EXPECT_THAT(pc.Messages()[1], HasSubstr(pc.T(872, pc.T(460), "/")));
      // Nothing listed: Next stays, and says no more.
      EXPECT_EQ(pc.folders().AllowNextStep(), kxGoBack);
      EXPECT_EQ(pc.Messages().size(), 2u);
    }
  }
}

// Goes through two refused and two accepted folders. "data" has the wrong name, and a ToviServer
// inside a Tovimer folder is refused with a message of its own. "Tovimer" passes, and so does
// "toviserver", as case does not matter here.
TEST_P(FtpPagesTest, NextTakesOnlyADataFolderThatTheTransfersCanFind) {
  auto server = Server();
  for (const char* dir : {"pub/data", "pub/Tovimer/ToviServer", "pub/toviserver"})
    fs::create_directories(Root() / dir);
  struct Case {
    std::vector<std::string> path;
    int32_t answer;
    int16_t message;  // 0: none
  } cases[] = {
      {{"pub", "data"}, kxDoNotShowNext, 814},
      {{"pub", "Tovimer", "ToviServer"}, kxDoNotShowNext, 1153},
      {{"pub", "Tovimer"}, kxShowNext, 0},
      {{"pub", "toviserver"}, kxShowNext, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.back());
    Computer pc("PCA", *server);
    frmWizard& w = pc.Opened();
    pc.ShowFolders(c.path);
    if (c.message) pc.Ok();
    EXPECT_EQ(pc.folders().AllowNextStep(), c.answer);
    // Puts the clicked names together as the server path the wizard should hold: "pub" and
    // "Tovimer" give "/pub/Tovimer".
    std::string where = "/" + c.path[0];
    for (size_t i = 1; i < c.path.size(); ++i) where += "/" + c.path[i];
    if (c.message) {
      ASSERT_EQ(pc.Messages().size(), 1u);
      EXPECT_EQ(pc.Messages()[0], c.message == 814 ? pc.T(814, "ToviServer") : pc.T(1153));
      // A refused folder must not reach the wizard, or later steps would work with it.
      EXPECT_EQ(w.FTPsrvPath(), "");
    } else {
      EXPECT_THAT(pc.Messages(), IsEmpty());
      EXPECT_EQ(w.FTPsrvPath(), where);
      // The leading slash is cut off because joining an absolute path with "/" would throw away
      // Root() and look at the real root of the disk.
      EXPECT_TRUE(fs::is_directory(Root() / where.substr(1) / "PCA"));
    }
  }
}

// Checks the folders that Next adds when partners are there already, and then in an empty server
// folder, where FirstFld must say that this computer is the first.
TEST_P(FtpPagesTest, NextCompletesThisComputersTreeAmongItsPartners) {
  auto server = Server();
  const fs::path s = Root() / "ToviServer";
  // Besides two partners the folder holds a name no computer can have, a lock folder and this
  // computer's own folder without its contents. The first two must be left alone and the last one
  // completed.
  for (const char* dir : {"PCB", "pcc", "bad:name", "CnfComputers.lock", "PCA"})
    fs::create_directories(s / dir);
  {
    Computer pc("PCA", *server);
    frmWizard& w = pc.Opened();
    pc.ShowFolders({"ToviServer"});
    EXPECT_EQ(pc.folders().AllowNextStep(), kxShowNext);
    EXPECT_EQ(w.FTPsrvPath(), "/ToviServer");
    EXPECT_FALSE(w.FirstFld());
    // PCA gets a folder for each partner and each partner gets one for PCA, with Compare inside.
    // The partner listed as "pcc" is written "PCC" below PCA, while its own folder keeps its
    // spelling.
    EXPECT_THAT(Tree(s),
                ElementsAre("CnfComputers.lock", "PCA", "PCA/PCB", "PCA/PCB/Compare", "PCA/PCC",
                            "PCA/PCC/Compare", "PCB", "PCB/PCA", "PCB/PCA/Compare", "bad:name",
                            "pcc", "pcc/PCA", "pcc/PCA/Compare"));
    EXPECT_TRUE(pc.WizLogHolds("folder passed over, its name cannot be a computer's: bad:name"));
    // The person's "Create ToviServer folder" where one is: refused, the
    // list as it was.
    pc.Open("..");
    const auto before = pc.Listed();
    pc.Ok();
    pc.folders().cmdCreateFld.UserClick();
    ASSERT_EQ(pc.Messages().size(), 1u);
    EXPECT_THAT(pc.Messages()[0], HasSubstr(pc.T(872, pc.T(870), "ToviServer")));
    EXPECT_EQ(pc.Listed(), before);
  }
  // An empty server folder: this computer is its first.
  fs::create_directories(Root() / "New" / "ToviServer");
  Computer pc("PCA", *server);
  frmWizard& w = pc.Opened();
  pc.ShowFolders({"New", "ToviServer"});
  EXPECT_EQ(pc.folders().AllowNextStep(), kxShowNext);
  EXPECT_TRUE(w.FirstFld());
  // Without partners there is no pair to make folders for, so the own folder stays empty.
  EXPECT_THAT(Tree(Root() / "New" / "ToviServer"), ElementsAre("PCA"));
}

TEST(FtpFoldersTest, AFolderThatCannotBeMadeKeepsThePage) {
  os::testing::TempDir tmp;
  // The first MKD is refused and the next ones work, so the same page can be seen failing and then
  // succeeding.
  auto server = Serve(tmp.path() / "ftproot", {.fail = {"MKD=550x1"}});
  fs::create_directories(tmp.path() / "ftproot" / "ToviServer" / "PCB");
  Computer pc("PCA", *server);
  pc.Opened();
  pc.ShowFolders({"ToviServer"});
  pc.Ok();
  // The refused folder is PCA inside PCB, the partner's side of the pair. That is why the message
  // names PCA and why the connection is left standing in PCB.
  EXPECT_EQ(pc.folders().AllowNextStep(), kxGoBack);
  ASSERT_EQ(pc.Messages().size(), 1u);
  EXPECT_THAT(pc.Messages()[0], HasSubstr(pc.T(872, pc.T(870), "PCA")));
  // Left in the partner's folder, which Next does not take; back in the
  // server folder Next makes what is missing.
  pc.Ok();
  EXPECT_EQ(pc.folders().AllowNextStep(), kxDoNotShowNext);
  EXPECT_EQ(pc.Messages().back(), pc.T(814, "ToviServer"));
  pc.Open("..");
  EXPECT_EQ(pc.folders().AllowNextStep(), kxShowNext);
  // The second attempt starts from what the first one left and still completes the whole tree.
  EXPECT_TRUE(fs::is_directory(tmp.path() / "ftproot" / "ToviServer" / "PCA" / "PCB" / "Compare"));
}

TEST(RegistrationTest, LanAndPeerToPeerListsGetTheirLine) {
  os::testing::TempDir tmp;
  auto server = Serve(tmp.path() / "ftproot");
  Computer pc("PCA", *server);
  frmWizard& w = pc.Opened();
  os::FileSystem& files = pc.pc().files();

  // The LAN server folder's list: this computer, "-" and no prefix.
  files.MkDir("C:\\Server");
  w.CSmode(true);
  w.ConnectMode(0);
  w.CSpathLan("C:\\Server");
  // kxSkipStep means that the page has done its work and the wizard goes on without showing it.
  EXPECT_EQ(pc.registration().DoActions(), kxSkipStep);
  // The match starts at "=PCA", so the ID in front of it is left open in this check.
  EXPECT_THAT(Lines(files.Resolve("C:\\Server\\CnfComputers.txt")),
              ElementsAre(HasSubstr("=PCA#$OldName=PCA#$FriendlyName=-#$Prefix=")));

  // Peer-to-peer: the partner's line, its new "P" ID on its record; a
  // partner already listed keeps its ID.
  files.MkDir("C:\\P2P");
  {
    os::TextFile out(files, "C:\\P2P\\CnfComputers.txt", os::TextFile::Mode::Output);
    out.Print(ListLine("P007", "PCC"));
    out.Close();
  }
  w.CSmode(false);
  w.P2PdataPath("C:\\P2P");
  // The list already holds P007 for PCC. PCB is new and gets the next number, P008, while PCC is
  // found and keeps P007 without a second line.
  for (const auto& [name, id] : {std::pair{"PCB", "P008"}, std::pair{"PCC", "P007"}}) {
    SCOPED_TRACE(name);
    w.Computer()->Name(name);
    // The ID is emptied before each round, so that the value checked below must come from this
    // registration and not from the round before.
    w.Computer()->ID("");
    EXPECT_EQ(pc.registration().DoActions(), kxSkipStep);
    EXPECT_EQ(w.Computer()->ID(), id);
  }
  EXPECT_THAT(Lines(files.Resolve("C:\\P2P\\CnfComputers.txt")),
              ElementsAre(ListLine("P007", "PCC"), ListLine("P008", "PCB")));
  EXPECT_THAT(pc.Messages(), IsEmpty());
}

// Follows the list from the server and back: an ID is added after the highest one there, the lock
// and the local work copy are gone afterwards, and a second registration changes nothing.
TEST_P(FtpPagesTest, TheFtpListIsFetchedAmendedAndPutBackUnderItsLock) {
  auto server = Server();
  const fs::path s = Root() / "ToviServer";
  fs::create_directories(s / "PCB");
  os::testing::WriteFile(s / "CnfComputers.txt", ListLine("1R001", "PCB") + "\r\n");
  {
    Computer pc("PCA", *server);
    frmWizard& w = pc.Opened();
    pc.ConnectedIn("/ToviServer");
    w.ConnectMode(1);
    EXPECT_EQ(pc.registration().DoActions(), kxSkipStep);
    // PCB holds 1R001, so PCA is entered as 1R002, and the partner's line stays as it was.
    EXPECT_THAT(Lines(s / "CnfComputers.txt"),
                ElementsAre(ListLine("1R001", "PCB"), ListLine("1R002", "PCA")));
    EXPECT_FALSE(fs::exists(s / "CnfComputers.lock"));
    EXPECT_FALSE(pc.pc().files().FileExists(pc.g().tempDir + ctlSharingType::kWorkCopy));
    // Again: the line is there once.
    EXPECT_EQ(pc.registration().DoActions(), kxSkipStep);
    EXPECT_EQ(Lines(s / "CnfComputers.txt").size(), 2u);
  }
  // A new server folder starts from an empty list, whatever a failed run
  // left in the temporary folder.
  fs::create_directories(Root() / "New" / "ToviServer");
  Computer pc("PCA", *server);
  frmWizard& w = pc.Opened();
  pc.ConnectedIn("/New/ToviServer");
  w.ConnectMode(1);
  // Tells the page that there is no list to fetch yet. Without it a missing list counts as a
  // failure, as the case "no list to fetch" below shows.
  w.FirstFld(true);
  {
    os::TextFile out(pc.pc().files(), pc.g().tempDir + ctlSharingType::kWorkCopy,
                     os::TextFile::Mode::Output);
    // A leftover work copy with a foreign line. If the page used it, OLD would appear in the
    // result or PCA would be numbered after 1R005; the expected list holds PCA alone as 1R001.
    out.Print(ListLine("1R005", "OLD"));
    out.Close();
  }
  EXPECT_EQ(pc.registration().DoActions(), kxSkipStep);
  EXPECT_THAT(Lines(Root() / "New" / "ToviServer" / "CnfComputers.txt"),
              ElementsAre(ListLine("1R001", "PCA")));
}

// Each case breaks registration at another point: logon, server folder, fetching the list, and
// sending it back. In each the person gets two messages, the cause and then text 1054, and the
// wizard is sent back.
TEST(RegistrationTest, EachFailureIsToldAndTheWizardGoesBack) {
  os::testing::TempDir tmp;
  const fs::path root = tmp.path() / "ftproot";
  struct Case {
    std::string what;
    std::vector<std::string> fail;
    std::string folder;
    bool connected;
    // A function and not a plain text, because the message is read from the language table of a
    // Computer that does not exist yet when the cases are written down.
    std::function<std::string(Computer&)> message;
  } cases[] = {
      {"no connection",
       {"PASS=530"},
       "/ToviServer",
       false,
       [](Computer& pc) { return pc.T(867, "127.0.0.1") + "\r\n\r\n" + pc.T(868); }},
      {"no server folder",
       {},
       "/Gone/ToviServer",
       true,
       [](Computer& pc) { return pc.T(872, pc.T(871), "/Gone/ToviServer"); }},
      {"no list to fetch",
       {},
       "/Empty/ToviServer",
       true,
       [](Computer& pc) { return pc.T(875, pc.T(1052)); }},
      {"upload refused",
       {"STOR=553"},
       "/ToviServer",
       true,
       [](Computer& pc) { return pc.T(875, pc.T(1053)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The folder is built anew for each case, so that nothing a case leaves on the server can
    // decide the next one.
    fs::remove_all(root);
    fs::create_directories(root / "ToviServer" / "PCB");
    fs::create_directories(root / "Empty" / "ToviServer");
    os::testing::WriteFile(root / "ToviServer" / "CnfComputers.txt",
                           ListLine("1R001", "PCB") + "\r\n");
    auto server = Serve(root, {.fail = c.fail});
    Computer pc("PCA", *server);
    frmWizard& w = pc.Opened();
    if (c.connected) {
      // Connects at the root, since one case names a folder that is not there and could not be
      // entered. The folder of the case is set on the wizard further down.
      pc.ConnectedIn("/");
    } else {
      // This component is prepared but not connected, so the page has to log on by itself and
      // meets the refused password.
      auto ftp = std::make_shared<os::ftp::Ftpx>(pc.pc());
      clsFTPutils(pc.g()).InitFTPobj(*ftp);
      w.Ftpx(ftp);
      pc.g().goComputers->FtpSrvName("127.0.0.1");
      pc.g().goComputers->FTPuserName(kUser);
      pc.g().goComputers->FTPsrvPsw(kPassword);
      w.FtpSrvName("127.0.0.1");
    }
    w.FTPsrvPath(c.folder);
    w.ConnectMode(1);
    pc.Ok(2);
    EXPECT_EQ(pc.registration().DoActions(), kxGoBack);
    ASSERT_EQ(pc.Messages().size(), 2u);
    EXPECT_THAT(pc.Messages()[0], HasSubstr(c.message(pc)));
    EXPECT_EQ(pc.Messages()[1], pc.T(1054));
    EXPECT_THAT(Lines(root / "ToviServer" / "CnfComputers.txt"),
                ElementsAre(ListLine("1R001", "PCB")));
    // The lock must go on a failure too, or the next registration would find the list still
    // locked; the local work copy must not stay behind either.
    EXPECT_FALSE(fs::exists(root / "ToviServer" / "CnfComputers.lock"));
    EXPECT_FALSE(pc.pc().files().FileExists(pc.g().tempDir + ctlSharingType::kWorkCopy));
  }
}

// Sets a folder's time, as the server's clock sees it, that many minutes
// back.
void Age(const fs::path& folder, int64_t minutes) {
  fs::last_write_time(folder, fs::file_time_type::clock::now() - std::chrono::minutes(minutes));
}

TEST_P(FtpPagesTest, TwoComputersRegisteringAtOnceBothEndInTheListOnce) {
  auto server = Server();
  const fs::path s = Root() / "ToviServer";
  fs::create_directories(s);
  Computer pca("PCA", *server);
  Computer pcb("PCB", *server);
  for (Computer* pc : {&pca, &pcb}) {
    pc->Opened();
    pc->ConnectedIn("/ToviServer");
    pc->wizard().ConnectMode(1);
    pc->wizard().FirstFld(true);
  }
  // PCB registers while PCA holds the lock: it waits, then gives up.
  bool nested = false;
  // The callback sees the component's command lines. At the first STOR PCA is sending its list and
  // holds the lock, which is the moment to let PCB try from inside the callback.
  pca.wizard().Ftpx()->Debug = [&](const std::string& line) {
    if (nested || line.rfind("STOR ", 0) != 0) return;
    // Set before PCB starts, so that a later STOR line does not begin a second attempt.
    nested = true;
    pcb.Ok();
    EXPECT_EQ(pcb.registration().DoActions(), kxGoBack);
    ASSERT_FALSE(pcb.Messages().empty());
    EXPECT_EQ(pcb.Messages().back(), pcb.T(1054));
  };
  EXPECT_EQ(pca.registration().DoActions(), kxSkipStep);
  // Proves that the callback ran; without this the checks inside it could be left out unnoticed.
  EXPECT_TRUE(nested);
  EXPECT_TRUE(pcb.WizLogHolds("another computer is writing the partner list; waiting"));
  // Tried again, PCB finds PCA's list.
  EXPECT_EQ(pcb.registration().DoActions(), kxSkipStep);
  EXPECT_THAT(Lines(s / "CnfComputers.txt"),
              ElementsAre(ListLine("1R001", "PCA"), ListLine("1R002", "PCB")));

  // A lock left behind more than ten minutes ago goes; a younger one is
  // waited for, and stays.
  for (int64_t minutes : {11, 2}) {
    SCOPED_TRACE(minutes);
    fs::create_directories(s / "CnfComputers.lock");
    Age(s / "CnfComputers.lock", minutes);
    // Without the old list the line count below tells whether this round wrote one.
    fs::remove(s / "CnfComputers.txt");
    if (minutes < 10) pcb.Ok();
    EXPECT_EQ(pcb.registration().DoActions(), minutes > 10 ? kxSkipStep : kxGoBack);
    EXPECT_EQ(fs::exists(s / "CnfComputers.lock"), minutes < 10);
    EXPECT_EQ(Lines(s / "CnfComputers.txt").size(), minutes > 10 ? 1u : 0u);
  }
}

TEST_P(FtpPagesTest, APersonSetsUpTheFtpServerModeOnTheRealPages) {
  auto server = Server();
  fs::create_directories(Root() / "pub" / "ToviServer" / "PCB");
  os::testing::WriteFile(Root() / "pub" / "ToviServer" / "CnfComputers.txt",
                         ListLine("1R001", "PCB") + "\r\n");
  Computer pc("PCA", *server);
  // Step 14 is a test page here, so it is scripted to set a local folder and let the wizard go on.
  testing::Scripted(pc.wizard(), 14)->allow_next = [](frmWizard& w) {
    w.CSlocalPath("C:\\ToviLocal");
    return kxShowNext;
  };
  std::vector<int16_t> steps;
  // Notes the step the wizard is on at chosen points of the script, so that the path through the
  // pages can be compared as a whole at the end.
  const auto at = [&](forms::Form& f) {
    steps.push_back(static_cast<frmWizard&>(f).CurrentStep());
    return true;
  };
  forms::testing::Script& s = pc.user().On("frmWizard");
  s.Click("cmdNext")
      .Click("cmdNext")
      .Click("cmdNext")
      .Click("ctlServerType1.optFTP")
      .Click("cmdNext");
  s.Do("be at the logon", at)
      .Type("ctlFTPconnect1.txtMachine", "127.0.0.1")
      .Type("ctlFTPconnect1.txtUsername", kUser)
      .Type("ctlFTPconnect1.txtPassword", kPassword)
      .Click("cmdNext");
  // The first list holds ".." and "pub", so entry 1 opens pub. The list then holds ".." and
  // "ToviServer", and entry 1 opens that.
  s.Do("be at the folders", at)
      .Select("ctlFTPfolders1.DirList", 1)
      .Select("ctlFTPfolders1.DirList", 1);
  s.Click("cmdNext").Do("be at the local folder", at).Click("cmdNext");
  s.Do("be at the end", at).Click("cmdFinish");
  pc.Drive();

  // Registration, step 15, is missing between 14 and 17 because the wizard stops there only when
  // it fails; its work shows in the list checked below.
  EXPECT_THAT(steps, ElementsAre(12, 13, 14, 17));
  EXPECT_THAT(pc.Messages(), IsEmpty());
  EXPECT_FALSE(pc.wizard().WizardCanceled);
  const clsComputers& comps = *pc.g().goComputers;
  EXPECT_EQ(comps.FtpSrvName(), "127.0.0.1");
  EXPECT_EQ(comps.FTPuserName(), kUser);
  EXPECT_EQ(comps.FTPsrvPath(), "/pub/ToviServer");
  EXPECT_EQ(comps.FTPsrvPsw(), kPassword);
  // The password in memory is the one typed, but the value in the registry must not be the same
  // plain text.
  EXPECT_NE(pc.reg().GetStringValue(kHkcu, kKey, "FTPsrvPsw", false), kPassword);
  EXPECT_THAT(Lines(Root() / "pub" / "ToviServer" / "CnfComputers.txt"),
              ElementsAre(ListLine("1R001", "PCB"), ListLine("1R002", "PCA")));
  EXPECT_THAT(
      Tree(Root() / "pub" / "ToviServer"),
      ElementsAre("PCA", "PCA/PCB", "PCA/PCB/Compare", "PCB", "PCB/PCA", "PCB/PCA/Compare"));
  EXPECT_FALSE(pc.WizLogHolds(kPassword));
}

TEST(RegistrationTest, AFailedRegistrationLeavesThePersonOnTheStepBefore) {
  os::testing::TempDir tmp;
  const fs::path root = tmp.path() / "ftproot";
  fs::create_directories(root / "ToviServer");
  // One upload is refused and the next one works, so the same script can show the failure and a
  // repeat that succeeds.
  auto server = Serve(root, {.fail = {"STOR=553x1"}});
  Computer pc("PCA", *server);
  std::vector<int16_t> steps;
  const auto at = [&](forms::Form& f) {
    steps.push_back(static_cast<frmWizard&>(f).CurrentStep());
    return true;
  };
  pc.Ok(2);
  forms::testing::Script& s = pc.user().On("frmWizard");
  s.Click("cmdNext")
      .Click("cmdNext")
      .Click("cmdNext")
      .Click("ctlServerType1.optFTP")
      .Click("cmdNext");
  s.Type("ctlFTPconnect1.txtMachine", "127.0.0.1")
      .Type("ctlFTPconnect1.txtUsername", kUser)
      .Type("ctlFTPconnect1.txtPassword", kPassword)
      .Click("cmdNext");
  // Entry 1 is ToviServer, after "..". The first Next leaves the folder page, the second leaves
  // the local folder page and sets off the registration that fails.
  s.Select("ctlFTPfolders1.DirList", 1).Click("cmdNext").Click("cmdNext");
  // Told, and back on the local folder step: Next tries again.
  s.Do("be back", at).Click("cmdNext").Do("be at the end", at).Click("cmdFinish");
  pc.Drive();

  // First back on the local folder step, then at the end after a single further Next.
  EXPECT_THAT(steps, ElementsAre(14, 17));
  ASSERT_EQ(pc.Messages().size(), 2u);
  EXPECT_EQ(pc.Messages()[0], pc.T(875, pc.T(1053)));
  EXPECT_EQ(pc.Messages()[1], pc.T(1054));
  // The failed attempt has left no line behind, so the repeat starts the numbering at 1R001 and
  // the computer stands there once.
  EXPECT_THAT(Lines(root / "ToviServer" / "CnfComputers.txt"),
              ElementsAre(ListLine("1R001", "PCA")));
  EXPECT_FALSE(pc.wizard().WizardCanceled);
}

TEST(RegistrationTest, InLanAndFtpAFailedLanRegistrationSavesNoLanHalf) {
  os::testing::TempDir tmp;
  auto server = Serve(tmp.path() / "ftproot");
  Computer pc("PCA", *server);
  // Step 11 is a test page that hands over a LAN folder which does not exist yet; this is what
  // makes the first LAN registration fail.
  testing::Scripted(pc.wizard(), 11)->allow_next = [](frmWizard& w) {
    w.CSpathLan("C:\\Server");
    return kxShowNext;
  };
  std::vector<int16_t> steps;
  const auto at = [&](forms::Form& f) {
    steps.push_back(static_cast<frmWizard&>(f).CurrentStep());
    return true;
  };
  // Looks for two traces of the LAN settings being saved, the registry value and the log line, so
  // that either one alone is noticed.
  const auto lan_saved = [&] {
    return pc.reg().GetLongValue(kHkcu, kKey, "CSMode", true) == 1 ||
           pc.WizLogHolds("frmWizard.SaveLANSettings");
  };
  // Starts as true so that the test fails if the script step that sets it does not run.
  bool saved_after_failure = true;
  pc.Ok(2);
  forms::testing::Script& s = pc.user().On("frmWizard");
  s.Click("cmdNext").Click("cmdNext").Click("cmdNext").Click("ctlServerType1.optBoth");
  for (int i = 0; i < 8; ++i) s.Click("cmdNext");
  // No LAN server folder: told, back on step 14, the LAN half not saved.
  s.Do("be back", at).Do("see nothing saved", [&](forms::Form&) {
    saved_after_failure = lan_saved();
    // The folder is made from inside the script, so the next click on Next repeats the
    // registration with the cause of the failure gone.
    pc.pc().files().MkDir("C:\\Server");
    return true;
  });
  // Reaching the FTP logon is enough for this test, so the wizard is closed there without
  // finishing.
  s.Click("cmdNext").Do("be at the FTP logon", at).Do("close", [](forms::Form& f) {
    f.Unload();
    return true;
  });
  pc.Drive();

  EXPECT_THAT(steps, ElementsAre(14, 12));
  EXPECT_FALSE(saved_after_failure);
  // The LAN half counts as saved once its own registration has worked, although the FTP half was
  // not set up.
  EXPECT_TRUE(lan_saved());
  ASSERT_EQ(pc.Messages().size(), 2u);
  EXPECT_EQ(pc.Messages()[1], pc.T(1054));
  EXPECT_THAT(Lines(pc.pc().files().Resolve("C:\\Server\\CnfComputers.txt")),
              ElementsAre(HasSubstr("=PCA#$OldName=PCA#$FriendlyName=-#$Prefix=")));
}

}  // namespace
}  // namespace tov
