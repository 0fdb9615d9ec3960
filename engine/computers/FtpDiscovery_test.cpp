/*
 * Checks how the partner collection builds its FTP partners: from stored registry keys, through
 * the decision whether a run connects at all, and from the partner list on a loopback server. A
 * test stages keys, partner objects, server folders and the list through the fixture and scripts
 * its message boxes beforehand, since an unscripted one is not allowed. It then runs one discovery
 * routine and compares the collection, registry, folders, messages and logs. Renew replaces only
 * the collection; globals, registry, disk and logs last for the whole test, so tests that loop
 * over cases must reset what they depend on.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using os::ftp::testing::FtpServer;
using os::ftp::testing::FtpServerOptions;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::UnorderedElementsAre;

// Given to both the client and the server, and distinctive enough for NoPasswordLogged to search
// every log for it.
constexpr const char* kPassword = "ftp-Secret-9";
constexpr const char* kData = "C:\\Data";

// PC1 in an FTP mode with the fake manager and folder monitor; the loopback
// FTP server, when a test starts it, has the data folder /Tovimer.
class FtpDiscoveryTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  FtpDiscoveryTest() {
    g().ftpLog = std::make_unique<clsLogging>(g());
    g().ftpLog->LogFile(g().logFolder, "PC1_ftp.log", "", true);
    g().goManager = services_.NewManager(g());
    g().gofldmon = services_.NewFolderMonitor(g());
    g().gbInitReady = true;
    // The base world starts in mode 0, LAN only. FTP only is the default here, and tests that need
    // LAN and FTP together set 2.
    g().geConnectMode = 1;
    // Discovery makes each partner's IN and OUT folders below this one. The tests that point at
    // C:\Missing instead show that nothing is made when the parent is absent.
    fs::create_directories(Native(kData));
    Renew();
  }
  // Drops the globals' reference so that the collection, which was built on g(), is released with
  // comps_, ahead of the services and the base class's globals.
  ~FtpDiscoveryTest() override { g().goComputers.reset(); }

  // A fresh collection, as every start has.
  void Renew() {
    // Keys stored through an earlier collection are still in the registry, so the new one can find
    // its partners again there.
    comps_ = std::make_shared<clsComputers>(g());
    g().goComputers = comps_;
    comps_->FtpSrvName("127.0.0.1");
    comps_->FTPuserName("user");
    comps_->FTPsrvPsw(kPassword);
    comps_->FTPsrvPath("/Tovimer");
    comps_->CSlocalPath(kData);
  }
  // Returns void because ASSERT_TRUE requires it. The folders are created before the server
  // starts, and the options carry the faults a test wants, such as a refused command or slow
  // replies.
  void Serve(const std::vector<std::string>& folders, FtpServerOptions options = {}) {
    options.password = kPassword;
    fs::create_directories(Data());
    for (const auto& f : folders) fs::create_directories(Data() / f);
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftp", options);
    ASSERT_TRUE(server_->ok());
    // The server's port is known only once it runs, so it is handed to the client through the
    // registry. Call Serve before any discovery that should reach the server.
    reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
  }
  void List(const std::vector<std::string>& lines) {
    std::string text;
    for (const auto& line : lines) text += line + "\r\n";
    os::testing::WriteFile(Data() / "CnfComputers.txt", text);
  }
  // One entry of the partner list, with the name repeated as old and friendly name and an empty
  // prefix: Line("1R001", "PC2") gives 1R001=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=.
  static std::string Line(const std::string& id, const std::string& name) {
    return id + "=" + name + "#$OldName=" + name + "#$FriendlyName=" + name + "#$Prefix=";
  }
  // Stores a partner as an earlier run would have left it. The machine name is kept with two
  // leading backslashes, and the mode is 0 for LAN, 1 for FTP and 2 for both.
  void Key(const std::string& id, const std::string& machine, int32_t mode) {
    reg().SetStringValue(kHkcu, Sub(id), "MachineName", "\\\\" + machine);
    reg().SetLongValue(kHkcu, Sub(id), "ConnectMode", mode);
  }
  bool HasKey(const std::string& id) { return reg().KeyExists(kHkcu, Sub(id)); }
  int32_t StoredMode(const std::string& id) {
    return reg().GetLongValue(kHkcu, Sub(id), "ConnectMode", true);
  }
  // Puts a partner object straight into the collection, bypassing both the registry reading and
  // the server's list. The LAN paths mirror each other: PC1 saves under PC1\name and reads from
  // name\PC1.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name,
                                       int32_t mode) {
    auto comp = std::make_shared<clsComputer>(g());
    comp->ID(id);
    comp->Name(name);
    comp->ConnectModeForRun(mode);
    if (mode != 1) {  // as the LAN discovery leaves it
      comp->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
      comp->RemotePathLAN("\\\\SERVER\\ToviServer\\" + name + "\\PC1");
    }
    comps_->Computers().push_back(comp);
    return comp;
  }
  // Keeps the collection's order, so ElementsAre on the result also checks the order in which
  // partners were added.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const auto& comp : comps_->Computers()) ids.push_back(comp->ID());
    return ids;
  }
  // Holds every message text shown since the test began, oldest first; back() is therefore the
  // latest one.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& shown : user.ShownNamed("frmMessage"))
      texts.push_back(shown.Text("lblMessage"));
    return texts;
  }
  bool Noted(const std::string& event) {
    const auto& events = *services_.events;
    return std::find(events.begin(), events.end(), event) != events.end();
  }
  std::vector<std::string> FtpLog() {
    return testing::ReadLines(pc(), g().logFolder + "\\PC1_ftp.log", true);
  }
  // Uses EXPECT rather than ASSERT, so every line that holds the password is reported. Call it
  // last, when the discovery has written all its lines.
  void NoPasswordLogged() {
    for (const auto& lines : {Log(), SyncLog(), FtpLog()})
      for (const auto& line : lines) EXPECT_THAT(line, Not(HasSubstr(kPassword)));
  }
  // The server's side of /Tovimer on disk. Local is the other end, PC1's own C:\Data, where files
  // wait before and after a transfer.
  fs::path Data() const { return tmp.path() / "ftp" / "Tovimer"; }
  fs::path Local(const std::string& path) { return Native(std::string(kData) + "\\" + path); }

  testing::FakeServices services_;
  std::unique_ptr<FtpServer> server_;
  std::shared_ptr<clsComputers> comps_;
};

using FtpRegistryTest = FtpDiscoveryTest;

// In FTP mode the stored mode does not matter: the LAN partner DESK and the LAN and FTP partner
// TOWER are taken in along with LAPTOP, and all three run with mode 1.
TEST_F(FtpRegistryTest, EveryStoredPartnerBecomesAnFtpPartnerWithItsFolders) {
  Key("1R002", "LAPTOP", 1);
  Key("L003", "DESK", 0);
  Key("L004", "TOWER", 2);
  comps_->GetFTPcompsFromRegistry();

  EXPECT_THAT(Ids(), ElementsAre("1R002", "L003", "L004"));
  for (const auto& comp : comps_->Computers()) EXPECT_EQ(comp->ConnectMode(), 1) << comp->ID();
  // The override holds for the run only. The keys keep 0 and 2, so a later run in another mode
  // still finds the partner's own setting.
  EXPECT_EQ(StoredMode("L003"), 0);
  EXPECT_EQ(StoredMode("L004"), 2);
  const auto laptop = comps_->GetComputerOnID("1R002");
  // The server folders are crossed: PC1 uploads into PC1/LAPTOP and downloads from LAPTOP/PC1.
  // Locally, IN pairs with the remote path and OUT with the save path, both below the partner's
  // ID.
  EXPECT_EQ(laptop->SavePathFTPserver(), "PC1/LAPTOP");
  EXPECT_EQ(laptop->RemotePathFTPserver(), "LAPTOP/PC1");
  EXPECT_EQ(laptop->RemotePathFTPlocal(), "C:\\Data\\1R002\\IN");
  EXPECT_EQ(laptop->SavePathFTPlocal(), "C:\\Data\\1R002\\OUT");
  EXPECT_TRUE(fs::is_directory(Local("1R002\\IN")));
  EXPECT_TRUE(fs::is_directory(Local("1R002\\OUT")));
  EXPECT_TRUE(
      LogHolds("clsComputers.GetFTPcompsFromRegistry: previous connectmode for computer "
               "DESK is overridden with the connectmode of this computer!"));
  EXPECT_TRUE(
      LogHolds("clsComputers.GetFTPcompsFromRegistry: computer LAPTOP with ID 1R002 "
               "added to collection."));

  // A second reading adds nothing: this key, written after the first call, is not picked up and
  // the count stays at 3.
  Key("1R005", "LATE", 1);
  comps_->GetFTPcompsFromRegistry();
  EXPECT_EQ(comps_->Computers().size(), 3u);
}

// With LAN and FTP both in use, a partner stored as LAN only (DESK) is skipped and gets no local
// FTP folder, while TOWER, already built by the LAN side, is completed and LAPTOP is added.
TEST_F(FtpRegistryTest, LanAndFtpModeLeavesLanPartnersToTheLanDiscovery) {
  g().geConnectMode = 2;
  Key("L003", "DESK", 0);
  Key("L004", "TOWER", 2);
  Key("1R005", "LAPTOP", 1);
  const auto tower = Partner("L004", "TOWER", 2);
  comps_->GetFTPcompsFromRegistry();

  EXPECT_THAT(Ids(), ElementsAre("L004", "1R005"));
  // Compares pointers: the existing object gains the FTP paths instead of being replaced, so what
  // the LAN side set on it is kept.
  EXPECT_EQ(comps_->Computers()[0], tower);
  EXPECT_EQ(tower->SavePathFTPserver(), "PC1/TOWER");
  EXPECT_EQ(tower->SavePathFTPlocal(), "C:\\Data\\L004\\OUT");
  EXPECT_FALSE(fs::exists(Local("L003")));
}

// The same failure ends differently by mode. With FTP alone nothing is left to exchange data
// through, so error 999 is raised; with LAN too, the partner falls back to mode 0 and stays in the
// collection.
TEST_F(FtpRegistryTest, LocalFoldersThatCannotBeMade) {
  struct Case {
    int32_t mode;
    const char* last_text;
  } cases[] = {
      {1, "Tovimer cannot exchange data with the FTP server and will stop running!"},
      {2, "Tovimer will not be able to exchange data with computer TOWER via the FTP server"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    g().geConnectMode = c.mode;
    Key("L004", "TOWER", 2);
    Renew();
    // This parent folder is never created, so making L004 below it must fail.
    comps_->CSlocalPath("C:\\Missing");
    const auto tower = Partner("L004", "TOWER", 2);
    user.On("frmMessage").Click("cmdOk");
    std::optional<int32_t> raised;
    try {
      comps_->GetFTPcompsFromRegistry();
    } catch (const Error& e) {
      raised = e.Number();
    }
    const std::string shown = Messages().back();
    EXPECT_THAT(shown, HasSubstr("connect to FTP server 127.0.0.1 and needs to create folders"));
    EXPECT_THAT(shown, HasSubstr("Tovimer attempted to create folder C:\\Missing\\L004"));
    EXPECT_THAT(shown, HasSubstr(c.last_text));
    EXPECT_TRUE(LogHolds("local FTPpath C:\\Missing\\L004 could not be created. Reason: "));
    if (c.mode == 1) {
      EXPECT_EQ(raised, 999);
    } else {
      EXPECT_EQ(raised, std::nullopt);
      EXPECT_EQ(tower->ConnectMode(), 0);
      EXPECT_THAT(Ids(), ElementsAre("L004"));
      EXPECT_TRUE(LogHolds("connectmode for TOWERswitched from kxCmBoth to kxCmLan"));
    }
  }
}

// How the first FTP decision of a run comes out. The server refuses every
// connection here: a discovery that runs leaves its first log line.
TEST_F(FtpDiscoveryTest, FirstConnectionDecisions) {
  // Stands for a registry value that does not exist. GetLongValue also returns -1 for such a
  // value, so the same constant serves for setting up and for checking.
  constexpr int32_t kUnset = -1;
  // The defaults describe LAN and FTP mode with the LAN down, one partner on both and no stored
  // answer, so each row names only what differs from that.
  struct Case {
    const char* name;
    int32_t mode = 2;
    bool lan_reachable = false;
    int32_t when = 0;           // FtpWhenToConnect
    int32_t sync = kUnset;      // SyncViaFtpSrv
    int32_t question = kUnset;  // ShowSyncViaFtpSrv
    bool both_partner = true;
    bool ftp_only_partner = false;
    std::vector<const char*> answers;  // clicked buttons, in order
    // What SendFTPmsg should return: 0 for nothing, 1 for the start message now, 2 for the start
    // message at a later transfer click, 3 for the end message.
    int32_t send = 0;
    bool via_ftp = false;
    // The stored answer after the decision. With the LAN back, a stored 1 becomes 9, but stays 1
    // when the question is switched off; a stored 9 with the question off becomes 0.
    int32_t sync_after = kUnset;
    bool discovery = true;
    const char* logged = "";
    bool sets_via = true;  // decides gbSyncBothViaFTP
  } cases[] = {
      {.name = "never",
       .when = 3,
       .discovery = false,
       .logged = "FtpWhenToConnect = Never. No connection possible: LOCALMODEFTP is set"},
      {.name = "ftp mode", .mode = 1, .logged = "clsComputers.FirstConnectToFTPsrv: runs"},
      {.name = "lan reachable",
       .lan_reachable = true,
       .sync = 1,
       .send = 3,
       .sync_after = 9,
       .logged = "FTPEndSync (FTPESY) msg will be send"},
      {.name = "lan reachable, question off",
       .lan_reachable = true,
       .sync = 1,
       .question = 0,
       .send = 3,
       .sync_after = 1},
      {.name = "no both partner",
       .both_partner = false,
       .logged = "there are no kxBoth configured computers",
       .sets_via = false},
      {.name = "yes, yes",
       .answers = {"cmdOk", "cmdOk"},
       .send = 1,
       .via_ftp = true,
       .sync_after = 1,
       .logged = "FTPStartSync (FTPSSY) msg will be send"},
      {.name = "yes, no",
       .answers = {"cmdOk", "cmdCancel"},
       .send = 2,
       .via_ftp = true,
       .sync_after = 1,
       .logged = "msg will be send Later on FTP transfer click."},
      {.name = "no",
       .answers = {"cmdCancel"},
       .sync_after = 0,
       .discovery = false,
       .logged = "there are NO computers configured for FTP only"},
      {.name = "no, with an FTP partner",
       .ftp_only_partner = true,
       .answers = {"cmdCancel"},
       .sync_after = 0,
       .logged = "BOTH connectable computers will NOT sync through FTP!"},
      {.name = "stored no", .sync = 0, .sync_after = 0, .discovery = false},
      {.name = "suppressed",
       .sync = 9,
       .question = 0,
       .via_ftp = true,
       .sync_after = 0,
       .logged = "users answer = no"},
      {.name = "stored yes, question off",
       .sync = 1,
       .question = 0,
       .send = 1,
       .via_ftp = true,
       .sync_after = 1,
       .logged = "always syncing BOTH computers via FTP"},
  };
  Serve({});
  const int port = server_->port();
  server_.reset();  // nothing listens on its port any more
  reg().SetLongValue(kHkcu, kKey, "FtpPort", port);
  // Without this each refused connection would show a message that no row scripts, and the count
  // of messages at the end would no longer hold.
  g().settings.DontShowFTPerrors = true;

  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g().geConnectMode = c.mode;
    g().settings.FtpWhenToConnect = c.when;
    g().gbLocalModeLAN = !c.lan_reachable;
    g().gbLocalModeFTP = false;
    // Starts as the opposite of the expected value, so the later comparison passes only if the
    // decision really wrote the flag.
    g().gbBothViaFtp = !c.via_ftp;
    for (const auto& [name, value] :
         {std::pair{"SyncViaFtpSrv", c.sync}, std::pair{"ShowSyncViaFtpSrv", c.question}}) {
      // Values left by the previous row must go, or a row meant to have no stored answer would
      // inherit one. Only a value that is present is deleted.
      if (value == kUnset) {
        if (reg().GetLongValue(kHkcu, kKey, name, true) != kUnset)
          reg().DeleteValueNameDataPair(kHkcu, kKey, name);
      } else
        reg().SetLongValue(kHkcu, kKey, name, value);
    }
    // Rows share one log and can write the same texts, so the search below starts after the lines
    // that were there before this row.
    const size_t logged_before = Log().size();
    const auto logged = [&](const std::string& text) {
      const std::vector<std::string> lines = Log();
      return std::any_of(
          lines.begin() + static_cast<std::ptrdiff_t>(logged_before), lines.end(),
          [&](const std::string& line) { return line.find(text) != std::string::npos; });
    };
    // The decision belongs to the first connection of a run, so every row needs a collection that
    // has not decided yet.
    Renew();
    if (c.both_partner) Partner("L002", "PC2", 2);
    if (c.ftp_only_partner) Partner("1R003", "PC3", 1);
    for (const char* button : c.answers) user.On("frmMessage").Click(button);

    // False in every row, because either no discovery runs or the server refuses it; the checks
    // below tell the two apart.
    EXPECT_FALSE(comps_->FirstConnectToFTPsrv());
    EXPECT_EQ(comps_->SendFTPmsg(), c.mode == 2 ? c.send : 0);
    // The flag is compared only where the decision sets it: not in FTP mode, not with "never", and
    // not without a partner on both.
    if (c.mode == 2 && c.when != 3 && c.sets_via) {
      EXPECT_EQ(g().gbBothViaFtp, c.via_ftp);
    }
    EXPECT_EQ(reg().GetLongValue(kHkcu, kKey, "SyncViaFtpSrv", true), c.sync_after);
    EXPECT_EQ(logged("clsComputers.GetCScomputersFTP runs"), c.discovery);
    EXPECT_TRUE(logged(c.logged));
    EXPECT_EQ(g().gbLocalModeFTP, c.when == 3);
  }
  // Two questions each for "yes, yes" and "yes, no", and one for each of the two "no" rows, make
  // 6. The rows with a stored or suppressed answer must not ask.
  EXPECT_EQ(user.ShownNamed("frmMessage").size(), 6u);
}

// The server's list knows PC2 as 1R001, while the LAN side knows it as L002. Discovery joins the
// two: L002 stays, takes 1R001 as its RemoteID, and the FTP-only duplicate disappears with its key
// and folder.
TEST_F(FtpDiscoveryTest, ListedLanPartnerBecomesLanAndFtpKeepingItsId) {
  g().geConnectMode = 2;
  Serve({"PC1", "PC2"});
  List({Line("1R001", "PC2"), Line("1R002", "PC1")});
  Key("L002", "PC2", 0);
  Key("1R001", "PC2", 1);  // the same computer held as an FTP-only partner too
  reg().SetStringValue(kHkcu, Sub("1R001"), "RemoteID", "1R001");
  auto lan_side = std::make_shared<clsComputer>(g());
  lan_side->ReadFromRegistry("L002");
  lan_side->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\PC2");
  lan_side->RemotePathLAN("\\\\SERVER\\ToviServer\\PC2\\PC1");
  lan_side->SavePathLANlocal("C:\\Queue\\L002");
  comps_->Computers().push_back(lan_side);
  comps_->GetFTPcompsFromRegistry();
  // Confirms that PC2 really is held twice before the discovery, so the single entry afterwards
  // proves the merge.
  ASSERT_THAT(Ids(), ElementsAre("L002", "1R001"));

  g().gbNoComps = false;
  EXPECT_TRUE(comps_->GetCScomputersFTP());
  ASSERT_THAT(Ids(), ElementsAre("L002"));
  EXPECT_EQ(lan_side->ConnectMode(), 2);
  EXPECT_EQ(lan_side->RemoteID(), "1R001");
  EXPECT_EQ(reg().GetStringValue(kHkcu, Sub("L002"), "RemoteID", false), "1R001");
  // The local folder follows the ID that was kept, not the server's ID for the computer.
  EXPECT_EQ(lan_side->SavePathFTPlocal(), "C:\\Data\\L002\\OUT");
  EXPECT_FALSE(HasKey("1R001"));
  EXPECT_FALSE(fs::exists(Local("1R001")));
  EXPECT_TRUE(comps_->FTPcompsAreInited());
  EXPECT_FALSE(comps_->RegCnvErr);
  EXPECT_FALSE(g().gbLocalModeFTP);
  // The FTP component is released once the discovery has ended.
  EXPECT_EQ(comps_->moFtp, nullptr);
  EXPECT_TRUE(
      LogHolds("clsComputers.GetCScomputersFTP: RemoteID 1R001 set for connectmode BOTH "
               "computer PC2; ID L002. Currently connecting via LAN"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("registry key deleted for FTP computer 1R001! This "
                                            "computer also exists as the for BOTH configured "
                                            "computer L002")));
  EXPECT_TRUE(Noted("FillComputerArray"));
  // The component's own lines went to the FTP log, without the password.
  EXPECT_FALSE(LogHolds("clsFtpUtil.moftp_Done"));
  EXPECT_THAT(FtpLog(), Contains(HasSubstr("clsFtpUtil.moftp_Done: Done fires for ")));
  EXPECT_THAT(FtpLog(), Contains(HasSubstr("clsFtpUtil.LogDebugMsg: ")));
  NoPasswordLogged();
}

// One missing local parent folder, two outcomes: PC2 has a LAN side to fall back on and stays as a
// LAN partner, while PC3 is known through FTP only and is left out.
TEST_F(FtpDiscoveryTest, LanPartnerWithoutLocalFtpFoldersStaysALanPartner) {
  g().geConnectMode = 2;
  Serve({"PC1", "PC2", "PC3"});
  List({Line("1R001", "PC2"), Line("1R002", "PC1"), Line("1R003", "PC3")});
  comps_->CSlocalPath("C:\\Missing");
  const auto pc2 = Partner("L002", "PC2", 0);
  // The clean-up's registry partners come to PC3 once more.
  for (int i = 0; i < 3; ++i) user.On("frmMessage").Click("cmdOk");

  comps_->GetCScomputersFTP();
  EXPECT_EQ(pc2->ConnectMode(), 0);
  EXPECT_TRUE(
      LogHolds("clsComputers.GetCScomputersFTP: connectmode for PC2switched from kxCmBoth "
               "to kxCmLan"));
  EXPECT_THAT(Messages()[0], HasSubstr("exchange data with computer PC2 via the FTP server"));
  // The next partner is still read; without a LAN side it is left out.
  EXPECT_THAT(Messages()[1], HasSubstr("exchange data with computer PC3 via the FTP server"));
  EXPECT_THAT(Ids(), ElementsAre("L002"));
}

// An old key is named after the computer instead of an ID. Discovery moves it to the ID from the
// list, and the stored mode changes from 0 to 1.
TEST_F(FtpDiscoveryTest, OldKeyIsConvertedInFtpMode) {
  Serve({"PC1", "LAPTOP"});
  List({Line("1R001", "LAPTOP"), Line("1R002", "PC1")});
  Key("LAPTOP", "LAPTOP", 0);
  // An arbitrary value in the old key; finding the same 4 under 1R001 shows that the key's
  // contents were carried over, not just its name.
  reg().SetLongValue(kHkcu, Sub("LAPTOP"), "ChoiceCntFound", 4);

  EXPECT_TRUE(comps_->GetCScomputersFTP());
  EXPECT_FALSE(HasKey("LAPTOP"));
  EXPECT_EQ(reg().GetLongValue(kHkcu, Sub("1R001"), "ChoiceCntFound", true), 4);
  EXPECT_EQ(reg().GetStringValue(kHkcu, Sub("1R001"), "RemoteID", false), "1R001");
  EXPECT_EQ(StoredMode("1R001"), 1);
  EXPECT_THAT(SyncLog(), Contains("clsComputers.GetCScomputersFTP: REG key converted from LAPTOP "
                                  "to 1R001"));
  ASSERT_THAT(Ids(), ElementsAre("1R001"));
  EXPECT_EQ(comps_->Computers()[0]->RemotePathFTPserver(), "LAPTOP/PC1");
  EXPECT_TRUE(fs::is_directory(Local("1R001\\IN")));
}

// PC3 is in neither list, which would normally mark it as removed. A list without partners, or one
// with a line that cannot be read, is no proof of that, so its key, folder and waiting upload must
// survive.
TEST_F(FtpDiscoveryTest, ListThatDecidesNothingDeletesNothing) {
  Key("1R003", "PC3", 1);
  os::testing::WriteFile(Local("1R003\\OUT\\000001.txt"), "waiting upload");
  comps_->GetFTPcompsFromRegistry();
  Serve({"PC1", "PC2"});
  const std::vector<std::vector<std::string>> lists = {
      {Line("1R002", "PC1")},
      {Line("1R001", "PC2"), Line("1R002", "PC1"), "not a partner line"},
  };
  for (const auto& list : lists) {
    SCOPED_TRACE(list.size());
    List(list);
    // The list without partners sets this flag, so it is cleared before each pass; the check after
    // the loop then speaks for the second list alone.
    g().gbLocalModeFTP = false;
    comps_->GetCScomputersFTP();
    EXPECT_TRUE(HasKey("1R003"));
    EXPECT_TRUE(fs::exists(Local("1R003\\OUT\\000001.txt")));
    EXPECT_TRUE(comps_->GetComputerOnID("1R003") != nullptr);
  }
  EXPECT_TRUE(LogHolds("No computers are configured on the FTP server: connecting is stopped"));
  EXPECT_TRUE(LogHolds("no server folder, registry key or local folder is deleted"));
  // Only the list without partners stops FTP for the run.
  EXPECT_FALSE(g().gbLocalModeFTP);
  EXPECT_TRUE(comps_->GetComputerOnID("1R001") != nullptr);
  // A new collection meets the list without partners first. FTP stops for the run, and both
  // partners come back from the registry, 1R001 because the second list had stored it there.
  Renew();
  List(lists[0]);
  EXPECT_FALSE(comps_->GetCScomputersFTP());
  EXPECT_TRUE(g().gbLocalModeFTP);
  EXPECT_TRUE(LogHolds("Cleanitup: connection to server is not possible: LOCALMODEFTP is set"));
  EXPECT_THAT(Ids(), UnorderedElementsAre("1R001", "1R003"));  // from the registry
}

// No list is written here, so discovery makes one from the server's two folders: ALPHA gets 1R001
// and PC1 gets 1R002. PC1 must then count as configured and raise no message.
TEST_F(FtpDiscoveryTest, CreatedListWithThisComputerCountsAsConfigured) {
  Serve({"ALPHA", "PC1"});
  EXPECT_TRUE(comps_->GetCScomputersFTP());
  EXPECT_EQ(g().remCompIDthis, "1R002");
  ASSERT_THAT(Ids(), ElementsAre("1R001"));
  EXPECT_EQ(comps_->Computers()[0]->Name(), "ALPHA");
  EXPECT_TRUE(fs::exists(Data() / "CnfComputers.txt"));
  EXPECT_THAT(Messages(), IsEmpty());  // no "not configured anymore"
  EXPECT_TRUE(comps_->FTPcompsAreInited());
}

// The server accepts the connection but answers 550 when the data folder is selected, which the
// message shows as 20550. Unlike an unreachable server, this rules out FTP for the rest of the
// run.
TEST_F(FtpDiscoveryTest, DataFolderThatCannotBeSelectedStopsFtpForTheRun) {
  Serve({}, {.fail = {"CWD /Tovimer=550"}});
  Key("1R003", "PC3", 1);
  user.On("frmMessage").Click("cmdOk");
  EXPECT_FALSE(comps_->GetCScomputersFTP());
  const std::string shown = Messages().back();
  EXPECT_THAT(shown, HasSubstr("has connected to this server but experiences the following "
                               "problem"));
  EXPECT_THAT(shown, HasSubstr("unable to select the folder 'ToviServer'"));
  EXPECT_THAT(shown, HasSubstr("20550: "));
  EXPECT_TRUE(LogHolds("clsComputers.ConnectToFTPsrv: unable to set Tovimer folder"));
  EXPECT_FALSE(comps_->CanConnectToFTPsrv());
  EXPECT_TRUE(g().gbLocalModeFTP);
  EXPECT_THAT(Ids(), ElementsAre("1R003"));
}

TEST_F(FtpDiscoveryTest, UnreachableServerKeepsTheRegistryPartners) {
  Serve({});
  // Read before the server goes, since the port must be one that was just in use and now refuses
  // connections.
  const int port = server_->port();
  server_.reset();
  reg().SetLongValue(kHkcu, kKey, "FtpPort", port);
  Key("1R003", "PC3", 1);
  comps_->GetFTPcompsFromRegistry();
  user.On("frmMessage").Click("cmdOk");

  EXPECT_FALSE(comps_->GetCScomputersFTP());
  // A refused connection may be temporary, so FTP is not switched off for the run and the partner
  // from the registry stays.
  EXPECT_FALSE(g().gbLocalModeFTP);
  EXPECT_FALSE(comps_->FTPcompsAreInited());
  EXPECT_TRUE(comps_->CanConnectToFTPsrv());  // the next transfer tries again
  EXPECT_THAT(Ids(), ElementsAre("1R003"));
  // 10061 is the Windows Sockets number for a refused connection.
  EXPECT_THAT(Messages().back(), HasSubstr("10061"));
  NoPasswordLogged();
}

// Two keys, L005 and the newly stored 1R001, face one partner object. The discovery still
// succeeds, but the mismatch is flagged and logged, and the unmatched key is not deleted.
TEST_F(FtpDiscoveryTest, KeyCountThatDiffersFromTheCollectionIsNoted) {
  g().geConnectMode = 2;
  Serve({"PC1", "PC2"});
  List({Line("1R001", "PC2"), Line("1R002", "PC1")});
  Key("L005", "PC5", 0);  // a LAN partner the LAN discovery has not built

  EXPECT_TRUE(comps_->GetCScomputersFTP());
  EXPECT_TRUE(comps_->RegCnvErr);
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("2 = NR OF REGISTY KEYS <> COMPUTER OBJECTS IN "
                                            "COLLECTION! = 1")));
  EXPECT_TRUE(HasKey("L005"));
}

TEST_F(FtpDiscoveryTest, SlowServerRaisesTheTimeOutAtMostThreeTimes) {
  // With a time-out second lasting 2 ms, even 40 of them take only 80 ms, well short of the
  // server's delay, so every attempt times out quickly.
  pc().TimeOutSecondMs(2);
  Serve({}, {.slow_seconds = 5});
  g().settings.DontShowFTPerrors = true;
  EXPECT_FALSE(comps_->GetCScomputersFTP());
  int retries = 0;
  for (const auto& line : Log())
    if (line.find("error 11 (division by zero) ignored: timeout is increased with 10 seconds") !=
        std::string::npos)
      ++retries;
  EXPECT_EQ(retries, 3);
  // Three raises of 10 seconds end at 40, so the time-out went 10, 20, 30, 40. The last value
  // stays stored, and the next time-out is reported as a failed connection.
  EXPECT_EQ(reg().GetLongValue(kHkcu, kKey, "FTPtimeOutSecs", true), 40);
  EXPECT_TRUE(LogHolds("NO connection possible to FTP server 127.0.0.1 reason: 11"));
  EXPECT_FALSE(comps_->FTPcompsAreInited());
}

// A refresh request rebuilds the partners from the server's list: OLD, which is not on it, goes
// and PC2 comes in. The manager's array and the folder information must be refreshed too, or they
// would still describe the former partners.
TEST_F(FtpDiscoveryTest, RefcomRebuildsTheFtpPartners) {
  Serve({"PC1", "PC2"});
  List({Line("1R001", "PC2"), Line("1R002", "PC1")});
  Partner("1R009", "OLD", 1);
  comps_->pmsgRefreshComputers("Computer OLD is DELETED by PC2");
  EXPECT_THAT(Ids(), ElementsAre("1R001"));
  EXPECT_TRUE(Noted("FillComputerArray"));
  EXPECT_TRUE(Noted("RefreshFldSyncInfo"));
}

}  // namespace
}  // namespace tov
