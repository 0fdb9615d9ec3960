#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "engine/ftp/clsFTPutils.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using Access = testing::ComputersAccess;
using os::ftp::testing::FtpServer;
using os::ftp::testing::FtpServerOptions;

// Shared by the server and the client login. The text is distinctive, so finding it in a log line
// can only mean that the password was written there.
constexpr const char* kPartnerPassword = "ftp-Secret-9";

// PC1 with an FTP server whose data folder is /Tovimer, connected and in it.
class FtpPartnersTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  // Options are taken by value so that a test can pass only its failures and have the password
  // filled in here. A failed ASSERT returns from Start alone, and the calling test carries on.
  void Start(const std::vector<std::string>& folders, FtpServerOptions options = {}) {
    options.password = kPartnerPassword;
    for (const auto& f : folders) fs::create_directories(tmp.path() / "ftp" / "Tovimer" / f);
    server_ = std::make_unique<FtpServer>(tmp.path() / "ftp", options);
    ASSERT_TRUE(server_->ok());
    comps_ = std::make_shared<clsComputers>(g());
    // The same object is reachable through the globals and through comps_, so code that goes
    // through g() works on the partners the test set up.
    g().goComputers = comps_;
    comps_->FtpSrvName("127.0.0.1");
    comps_->FTPuserName("user");
    comps_->FTPsrvPsw(kPartnerPassword);
    comps_->FTPsrvPath("/Tovimer");
    // The port is known only once the server runs, and it has to be in the registry before the
    // connection below is made.
    reg().SetLongValue(kHkcu, kKey, "FtpPort", server_->port());
    comps_->moFtp = std::make_shared<os::ftp::Ftpx>(pc());
    clsFTPutils utils(g());
    utils.UseStandardLogger(true);
    utils.InitFTPobj(*comps_->moFtp);
    ASSERT_TRUE(utils.ConnectToFtpSRVblocking(*comps_->moFtp, false));
    // SetFTPFolder gets a named string rather than a literal. Tests start in this folder, and
    // several check that an operation returns to it.
    std::string path = "/Tovimer";
    ASSERT_TRUE(utils.SetFTPFolder(*comps_->moFtp, path));
  }
  // Drops the global reference first. comps_ goes next with the members, before the ComputersWorld
  // base that was set up ahead of it is torn down.
  ~FtpPartnersTest() override { g().goComputers.reset(); }

  fs::path Data() const { return tmp.path() / "ftp" / "Tovimer"; }
  // Asks for the directory before reading it, so the answer reflects where the connection stands
  // now and not an earlier position.
  std::string Here() {
    comps_->moFtp->GetCurrentDir();
    return comps_->moFtp->CurrentDir();
  }
  // Looks through both the general log and the sync log, since FTP work can report to either.
  void NoPasswordLogged() {
    for (const auto& lines : {Log(), SyncLog()})
      for (const auto& line : lines) EXPECT_THAT(line, ::testing::Not(HasSubstr(kPartnerPassword)));
  }

  // Declared before comps_ and therefore destroyed after it, so the server outlives the client
  // object that is connected to it.
  std::unique_ptr<FtpServer> server_;
  std::shared_ptr<clsComputers> comps_;
};

// "alpha" comes back as "ALPHA", while Logs, Tovimer_old and the plain file CnfComputers.txt are
// left out.
TEST_F(FtpPartnersTest, ComputerFoldersAreTheUsableFolderNames) {
  Start({"alpha", "Logs", "ZULU", "Tovimer_old"});
  os::testing::WriteFile(Data() / "CnfComputers.txt");
  EXPECT_THAT(*Access::FtpFolders(*comps_), ElementsAre("ALPHA", "ZULU"));
}

TEST_F(FtpPartnersTest, CreatedListNumbersEveryFolderAndIsUploaded) {
  // A fail entry is an FTP command with the reply code it gets. Here entering ZULU is refused with
  // 550, which the sync log shows as 20550.
  Start({"ALPHA", "PC1", "ZULU"}, {.fail = {"CWD /Tovimer/ZULU=550"}});
  os::testing::WriteFile(Data() / "ALPHA" / "Cnf.txt", "FriendlyName=Anna's\r\nPrefix=AN\r\n");
  // Both flags start at the opposite of the expected value, so the checks prove that the call sets
  // them.
  bool no_comps = true, success = false;
  const PartnerTable table = Access::CreateFTPCnfComputersTxt(*comps_, no_comps, success);
  EXPECT_TRUE(success);
  EXPECT_FALSE(no_comps);
  ASSERT_EQ(table.size(), 3u);
  EXPECT_EQ(table[0], (PartnerRow{"1R001", "ALPHA", "Anna's", "AN"}));
  // This computer's own row stays empty but keeps its place, so ZULU is still the third row with
  // 1R003. The uploaded list does have a full PC1 line.
  EXPECT_EQ(table[1], PartnerRow{});
  // The Cnf.txt of ZULU cannot be reached, so its folder name serves as the friendly name and the
  // prefix stays empty. ALPHA shows the other case, with both values read from its file.
  EXPECT_EQ(table[2], (PartnerRow{"1R003", "ZULU", "ZULU", ""}));
  EXPECT_EQ(g().remCompIDthis, "1R002");
  EXPECT_EQ(reg().GetStringValue(kHkcu, kKey, "RemCompIDthis", false), "1R002");

  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"),
            "1R001=ALPHA#$OldName=ALPHA#$FriendlyName=Anna's#$Prefix=AN\r\n"
            "1R002=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n"
            "1R003=ZULU#$OldName=ZULU#$FriendlyName=ZULU#$Prefix=\r\n");
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("could not change to remote dir ZULU on FTP server "
                                            "127.0.0.1 reason: 20550")));
  EXPECT_THAT(SyncLog(),
              Contains(HasSubstr("could not read data from file Cnf.txt for computer PC1")));
  EXPECT_EQ(Here(), "/Tovimer");
  NoPasswordLogged();
}

// With PC1's folder alone there is nobody to pair with: the table still has PC1's row, but nothing
// is uploaded and the FTP connection is reported as unusable.
TEST_F(FtpPartnersTest, NoOtherComputerMakesNoList) {
  Start({"PC1"});
  bool no_comps = false, success = true;
  EXPECT_EQ(Access::CreateFTPCnfComputersTxt(*comps_, no_comps, success).size(), 1u);
  EXPECT_TRUE(no_comps);
  EXPECT_FALSE(success);
  EXPECT_FALSE(comps_->CanConnectToFTPsrv());
  EXPECT_FALSE(fs::exists(Data() / "CnfComputers.txt"));
  EXPECT_THAT(SyncLog(),
              Contains(HasSubstr("no OTHER computers configured yet on FTP server 127.0.0.1")));
}

// BRAVO already has the remote ID 1R007 in the registry, stored under its machine name with
// leading backslashes, and must keep it. ALPHA has none and gets 1R008, the number after the
// highest one in use, rather than 1R001 from its position.
TEST_F(FtpPartnersTest, ConvertedKeysKeepTheirRemoteIds) {
  Start({"ALPHA", "BRAVO"});
  reg().SetStringValue(kHkcu, Sub("1R004"), "MachineName", "\\\\BRAVO");
  reg().SetStringValue(kHkcu, Sub("1R004"), "RemoteID", "1R007");
  bool no_comps = true, success = false;
  const PartnerTable table = Access::CreateFTPCnfComputersTxt(*comps_, no_comps, success);
  EXPECT_TRUE(Access::FtpKeysConverted(*comps_));
  ASSERT_EQ(table.size(), 2u);
  EXPECT_EQ(table[0][0], "1R008");
  EXPECT_EQ(table[1][0], "1R007");
}

class FtpFoldersTest : public FtpPartnersTest {
 protected:
  // PC3 has a folder of its own and one inside each other computer's folder, but no line in the
  // list, which is what marks it as having left. The file in PC3/PC1 means that a folder with
  // content must be removed too.
  void Run(FtpServerOptions options = {}) {
    Start({"ALPHA/PC3", "PC1/PC3", "PC3/PC1"}, options);
    os::testing::WriteFile(Data() / "PC3" / "PC1" / "000001.txt");
    const fs::path list = Native("C:\\list.txt");
    os::testing::WriteFile(list,
                           "1R001=ALPHA#$OldName=ALPHA#$FriendlyName=ALPHA#$Prefix=\r\n"
                           "1R002=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n");
    Access::DelCompFldsOnFTPsrv(*comps_, "C:\\list.txt");
  }
};

// PC3 has to vanish at both levels, while the folders of the listed ALPHA and PC1 stay.
TEST_F(FtpFoldersTest, LeftComputerLosesEveryFolder) {
  Run();
  EXPECT_FALSE(fs::exists(Data() / "PC3"));
  EXPECT_FALSE(fs::exists(Data() / "ALPHA" / "PC3"));
  EXPECT_FALSE(fs::exists(Data() / "PC1" / "PC3"));
  EXPECT_THAT(*Access::FtpFolders(*comps_), ElementsAre("ALPHA", "PC1"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("all folders DELETED for computer PC3")));
  EXPECT_EQ(Here(), "/Tovimer");
  NoPasswordLogged();
}

// One refused folder does not stop the clean-up: ALPHA/PC3 survives, yet PC3's own folder is still
// deleted. The user gets a message because something was left behind.
TEST_F(FtpFoldersTest, FolderThatCannotBeEnteredIsReported) {
  user.LeaveOpen("frmMessage");
  Run({.fail = {"CWD /Tovimer/ALPHA=550"}});
  EXPECT_FALSE(fs::exists(Data() / "PC3"));
  EXPECT_TRUE(fs::exists(Data() / "ALPHA" / "PC3"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("could not changeDir to folder ALPHA error# and "
                                            "continuing 20550")));
  EXPECT_THAT(SyncLog(),
              Contains(HasSubstr("PROBLEMS WHILE DELETING ALL FOLDERS FOR COMPUTER PC3")));
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown.back().Text("lblMessage"), HasSubstr("FTP"));
  EXPECT_EQ(Here(), "/Tovimer");
}

TEST_F(FtpFoldersTest, ListThatCannotBeTrustedDeletesNothing) {
  Start({"ALPHA/PC3", "PC1/PC3", "PC3/PC1"});
  // The first list has no line for PC1, the second has a PC1 line without its FriendlyName and
  // Prefix fields, and the third has a key that contains a path. PC3 is unlisted in each, so a
  // list accepted by mistake would delete its folders.
  for (const char* list : {"1R001=ALPHA#$OldName=ALPHA#$FriendlyName=ALPHA#$Prefix=\r\n",
                           "1R001=ALPHA#$OldName=ALPHA#$FriendlyName=ALPHA#$Prefix=\r\n"
                           "1R002=PC1#$OldName=PC1\r\n",
                           "1R001=ALPHA#$OldName=ALPHA#$FriendlyName=ALPHA#$Prefix=\r\n"
                           "1R002=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n"
                           "../PC3=X#$OldName=X#$FriendlyName=X#$Prefix=\r\n"}) {
    os::testing::WriteFile(Native("C:\\list.txt"), list);
    Access::DelCompFldsOnFTPsrv(*comps_, "C:\\list.txt");
    // The list text is appended to a failure to show which of the three caused it. The folders are
    // not rebuilt between rounds.
    EXPECT_TRUE(fs::exists(Data() / "PC3" / "PC1")) << list;
    EXPECT_TRUE(fs::exists(Data() / "ALPHA" / "PC3")) << list;
  }
  EXPECT_TRUE(LogHolds("no folder is deleted on the FTP server"));
}

// This computer PC1 and ALPHA see PC2 come back as PC4.
class FtpRenameTest : public FtpPartnersTest {
 protected:
  // A name that differs from OldName marks a pending rename, here from PC2 to PC4. The PC1 line in
  // kList has both equal, so nothing is due for it.
  static constexpr const char* kLine = "1R002=PC4#$OldName=PC2#$FriendlyName=PC2#$Prefix=x";
  // PC2 appears both as a folder of its own and inside the folders of PC1 and ALPHA, so the rename
  // must reach both levels. The result is that of ChangeCompNameFlds.
  bool Run(FtpServerOptions options = {}) {
    Start({"PC1/PC2", "ALPHA/PC2", "PC2/PC1", "PC2/ALPHA"}, options);
    os::testing::WriteFile(Data() / "CnfComputers.txt", kList);
    // The copy read at the connection; the server's list is read again.
    os::testing::WriteFile(Native("C:\\Temp\\CnfComputers.txt"), "an older copy\r\n");
    return comps_->ChangeCompNameFlds("C:\\Temp\\CnfComputers.txt", true);
  }
  static inline const std::string kList =
      std::string("1R001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n") + kLine + "\r\n";
};

// Once the folders are renamed, OldName and FriendlyName, both PC2 before, become PC4, so the
// rename is no longer pending. The prefix x is kept, and the local copy ends up equal to the
// server's list.
TEST_F(FtpRenameTest, NewNameTakesBothFoldersAndTheListIsUploaded) {
  EXPECT_TRUE(Run());
  EXPECT_TRUE(fs::is_directory(Data() / "PC4" / "PC1"));
  EXPECT_TRUE(fs::is_directory(Data() / "PC1" / "PC4"));
  EXPECT_TRUE(fs::is_directory(Data() / "ALPHA" / "PC4"));
  EXPECT_FALSE(fs::exists(Data() / "PC2"));
  EXPECT_FALSE(fs::exists(Data() / "PC1" / "PC2"));
  const std::string listed =
      "1R001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n"
      "1R002=PC4#$OldName=PC4#$FriendlyName=PC4#$Prefix=x\r\n";
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"), listed);
  EXPECT_EQ(os::testing::ReadFile(Native("C:\\Temp\\CnfComputers.txt")), listed);
  EXPECT_FALSE(fs::exists(Native("C:\\Temp\\CnfComputers.bak")));
  EXPECT_THAT(*Access::FtpFolders(*comps_), ElementsAre("ALPHA", "PC1", "PC4"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("uploaded to the FTP server")));
  EXPECT_EQ(Here(), "/Tovimer");
  NoPasswordLogged();
}

// With one folder refused, the list must keep OldName=PC2, or the rename would no longer count as
// pending. The lock is removed on this path too.
TEST_F(FtpRenameTest, FolderThatKeepsItsNameLeavesTheListAsItWas) {
  user.LeaveOpen("frmMessage");
  EXPECT_FALSE(Run({.fail = {"RNFR /Tovimer/ALPHA/PC2=550"}}));
  EXPECT_TRUE(fs::is_directory(Data() / "ALPHA" / "PC2"));
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"), kList);
  EXPECT_FALSE(fs::exists(Data() / "CnfComputers.lock"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("2e and quitting: could not rename subfld "
                                            "/Tovimer/ALPHA/PC2 to /Tovimer/ALPHA/PC4")));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("Tovimer was UNABLE to rename all folders!")));
  const auto shown = user.ShownNamed("frmMessage");
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown.back().Text("lblMessage"), HasSubstr("PC2 to PC4 on the FTP server"));
}

TEST_F(FtpRenameTest, TwoWritersOfTheListAtOnceLoseNoLine) {
  // PC5 registered after this computer read its copy, and PC1's prefix
  // changes while the new names are written.
  Start({"PC1/PC2", "ALPHA/PC2", "PC2/PC1", "PC2/ALPHA"});
  // PC5 is on the server but not in the local copy written below. Its line survives only if the
  // rename works from the server's list.
  os::testing::WriteFile(Data() / "CnfComputers.txt",
                         kList + "1R003=PC5#$OldName=PC5#$FriendlyName=PC5#$Prefix=\r\n");
  os::testing::WriteFile(Native("C:\\Temp\\CnfComputers.txt"), kList);
  g().geConnectMode = 1;
  g().ownPrefix = "P1";
  user.On("frmMessage").Click("cmdOk");
  bool nested = false;
  // The callback runs the second writer in the middle of the rename, as the first RNFR command
  // goes out and the list is locked. The nested flag is set before the inner call so that the
  // callback cannot start it again.
  comps_->moFtp->Debug = [&](const std::string& line) {
    if (nested || line.rfind("RNFR ", 0) != 0) return;
    nested = true;
    // This writer waits for the lock, gives up and shows a message, which the prepared click on
    // cmdOk answers. The list is left to the rename.
    comps_->ChangePrefixInCnfComputers("");
    EXPECT_TRUE(LogHolds("another computer is writing the partner list; waiting"));
    EXPECT_TRUE(LogHolds("the partner list on the FTP server could not be locked"));
  };
  EXPECT_TRUE(comps_->ChangeCompNameFlds("C:\\Temp\\CnfComputers.txt", true));
  EXPECT_TRUE(nested);
  EXPECT_FALSE(fs::exists(Data() / "CnfComputers.lock"));
  // Tried again, the prefix lands on the list the rename left.
  comps_->ChangePrefixInCnfComputers("");
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"),
            "1R001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=P1\r\n"
            "1R002=PC4#$OldName=PC4#$FriendlyName=PC4#$Prefix=x\r\n"
            "1R003=PC5#$OldName=PC5#$FriendlyName=PC5#$Prefix=\r\n");
  EXPECT_FALSE(fs::exists(Data() / "CnfComputers.lock"));

  // A list another computer holds locked is left to the next connection.
  fs::create_directories(Data() / "CnfComputers.lock");
  os::testing::WriteFile(Data() / "CnfComputers.txt", kList);
  EXPECT_FALSE(comps_->ChangeCompNameFlds("C:\\Temp\\CnfComputers.txt", true));
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"), kList);
  EXPECT_TRUE(fs::is_directory(Data() / "CnfComputers.lock"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("the names are changed at the next connection")));
  NoPasswordLogged();
}

TEST_F(FtpFoldersTest, RenameIsTriedOnceMore) {
  // The x1 suffix limits the refusal to one attempt, so PC2 is renamed on the second try. PC3 is
  // refused each time and ends in the "quitting" log line. RenameFldOnFTPsrv takes the new name
  // first.
  Start({"PC2", "PC3"}, {.fail = {"RNFR /Tovimer/PC2=550x1", "RNFR /Tovimer/PC3=550"}});
  EXPECT_TRUE(Access::RenameFldOnFTPsrv(*comps_, "PC4", "PC2"));
  EXPECT_TRUE(fs::is_directory(Data() / "PC4"));
  EXPECT_FALSE(Access::RenameFldOnFTPsrv(*comps_, "PC5", "PC3"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("2e and quitting: could not rename subfld PC3 to PC5, "
                                            "err#: 20550")));
}

// The two lists number the same computers differently: PC2 is L002 on the LAN but 1R001 on FTP.
// Each list must therefore be searched by its own ID, and the line that remains keeps its number,
// so PC1 stays 1R002.
TEST_F(FtpPartnersTest, RemovingALanAndFtpPartnerDropsItsLineInBothLists) {
  Start({"PC1"});
  const std::string lan_list =
      "L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n"
      "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=\r\n";
  const std::string ftp_list =
      "1R001=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=\r\n"
      "1R002=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n";
  os::testing::WriteFile(tmp.path() / "server" / "CnfComputers.txt", lan_list);
  os::testing::WriteFile(Data() / "CnfComputers.txt", ftp_list);
  comps_->CSsrvPath("\\\\SERVER\\ToviServer");
  g().geConnectMode = 2;
  auto pc2 = std::make_shared<clsComputer>(g());
  pc2->ID("L002");
  pc2->RemoteID("1R001");
  pc2->Name("PC2");
  pc2->ConnectMode(2);
  // The partner is found through this collection, which also has to be empty once the removal is
  // done.
  comps_->Computers() = {pc2};

  EXPECT_TRUE(comps_->DelCompFromCnfFile("L002"));
  EXPECT_EQ(os::testing::ReadFile(tmp.path() / "server" / "CnfComputers.txt"),
            "L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n");
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"),
            "1R002=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n");
  EXPECT_TRUE(
      LogHolds("clsComputers.GetCnfComputerTxtToUpdate: Computer PC2 with ID 1R001 is "
               "DELETED from the CnfComputers.txt file on the FTP server"));
  EXPECT_TRUE(comps_->Computers().empty());

  // No list on the server: the user is told to edit it by hand.
  fs::remove(Data() / "CnfComputers.txt");
  auto pc3 = std::make_shared<clsComputer>(g());
  pc3->ID("1R003");
  pc3->RemoteID("1R003");
  pc3->Name("PC3");
  pc3->ConnectMode(1);
  comps_->Computers() = {pc3};
  user.On("frmMessage").Click("cmdOk");
  // The call still returns true when the FTP list cannot be downloaded; the message is what tells
  // the user that the line was not removed.
  EXPECT_TRUE(comps_->DelCompFromCnfFile("1R003"));
  EXPECT_THAT(user.ShownNamed("frmMessage").back().Text("lblMessage"),
              HasSubstr("unable to remove computer PC3 from the CnfComputers.txt file on the FTP "
                        "server"));
  EXPECT_TRUE(LogHolds("CnfComputers.txt could not be downloaded from the FTP server"));
  NoPasswordLogged();
}

TEST_F(FtpPartnersTest, WritersOfTheListWaitForItsLockAndKeepAListPutMeanwhile) {
  // The lock lies among the computer folders from the start, so the folder listing has to skip it
  // by name.
  Start({"ALPHA", "CnfComputers.lock"});
  // Another computer is writing the list: nothing is uploaded, its lock
  // stays, and it is no computer's folder.
  bool no_comps = true, success = false;
  // The table is still built for ALPHA although the upload is held back by the lock.
  EXPECT_EQ(Access::CreateFTPCnfComputersTxt(*comps_, no_comps, success).size(), 1u);
  EXPECT_THAT(*Access::FtpFolders(*comps_), ElementsAre("ALPHA"));
  EXPECT_FALSE(fs::exists(Data() / "CnfComputers.txt"));
  EXPECT_TRUE(fs::is_directory(Data() / "CnfComputers.lock"));
  EXPECT_THAT(SyncLog(),
              Contains(HasSubstr("is not uploaded: the list on the FTP server is locked")));

  const std::string list = "1R001=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=\r\n";
  os::testing::WriteFile(Data() / "CnfComputers.txt", list);
  auto pc2 = std::make_shared<clsComputer>(g());
  pc2->ID("1R001");
  pc2->RemoteID("1R001");
  pc2->Name("PC2");
  pc2->ConnectMode(1);
  comps_->Computers() = {pc2};
  g().geConnectMode = 1;
  user.On("frmMessage").Click("cmdOk");
  // Removing a partner obeys the same lock: PC2's line stays in the list, and the user's message
  // is answered by the click prepared above.
  comps_->DelCompFromCnfFile("1R001");
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"), list);
  EXPECT_TRUE(LogHolds("the partner list on the FTP server could not be locked"));

  // Unlocked, a list that another computer put there meanwhile stays.
  fs::remove(Data() / "CnfComputers.lock");
  // The list now present was not made by this computer, so it is kept rather than overwritten with
  // one built from the folders. The lock taken for this check must be gone afterwards.
  EXPECT_EQ(Access::CreateFTPCnfComputersTxt(*comps_, no_comps, success).size(), 1u);
  EXPECT_EQ(os::testing::ReadFile(Data() / "CnfComputers.txt"), list);
  EXPECT_FALSE(fs::exists(Data() / "CnfComputers.lock"));
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("is not uploaded: the FTP server folder has one now")));
  NoPasswordLogged();
}

}  // namespace
}  // namespace tov
