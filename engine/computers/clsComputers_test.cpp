/*
 * Checks that clsComputers loads its settings from the registry when it is built and that its
 * setters write them back at once. Many of the tests store values under kKey, build an object and
 * compare its getters; a second object built on the same registry stands for a restart. Which
 * settings are read depends on gbCSmode and geConnectMode in the shared globals and, for the
 * server logon, on a stored switch. The last test works on partner objects put into the list by
 * hand.
 */
#include "engine/computers/clsComputers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/Computers_testing.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Date.h"

namespace tov {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// The helpers go straight to the registry, past the class under test, so what is stored can be
// checked apart from what a getter returns.
class ComputersTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  void Put(const std::string& name, int32_t value) { reg().SetLongValue(kHkcu, kKey, name, value); }
  void PutText(const std::string& name, const std::string& value) {
    reg().SetStringValue(kHkcu, kKey, name, value);
  }
  std::string Stored(const std::string& name) {
    return reg().GetStringValue(kHkcu, kKey, name, false);
  }
  int32_t StoredNumber(const std::string& name) {
    return reg().GetLongValue(kHkcu, kKey, name, true);
  }
  std::string Encrypted(const std::string& plain) {
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
    return cipher.Encrypt(plain);
  }
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name,
                                       int32_t mode = 0) {
    auto c = std::make_shared<clsComputer>(g());
    c->ID(id);
    c->Name(name);
    c->ConnectMode(mode);
    return c;
  }
};

TEST_F(ComputersTest, FirstStartWritesTodayAndNoSchedule) {
  clsComputers comps(g());
  EXPECT_EQ(Stored("DateCmpDataCreated"), "3/1/2024");
  EXPECT_EQ(comps.DateCmpDataCreated(), "3/1/2024");
  std::string text = comps.DateCmpDataCreated();
  // The first date carries no time of day: parsed back, it equals the clock's serial with the
  // fraction cut off.
  EXPECT_EQ(kxCDate(g(), text).Serial(), std::floor(pc().clock().Now().Serial()));
  EXPECT_EQ(StoredNumber("CompareDays"), 0);
  EXPECT_EQ(comps.CompareDays(), 0);

  // Stored values win over the defaults: the date keeps its time of day and 7 stays 7.
  PutText("DateCmpDataCreated", "2/20/2024 10:00:00 PM");
  Put("CompareDays", 7);
  clsComputers again(g());
  EXPECT_EQ(again.DateCmpDataCreated(), "2/20/2024 10:00:00 PM");
  EXPECT_EQ(again.CompareDays(), 7);
  // A stored -1 is not kept as a schedule; building the object writes 0 over it.
  Put("CompareDays", -1);
  clsComputers reset(g());
  EXPECT_EQ(StoredNumber("CompareDays"), 0);
}

TEST_F(ComputersTest, ServerLogonReadsOnlyWhenSwitchedOn) {
  struct Case {
    int32_t login;  // -1: missing
    int32_t m_drive;
    bool login_read;
    bool m_drive_read;
  };
  // The two switches follow different rules: 5 turns the login on but leaves the drive off, while
  // 1 turns on both.
  const Case cases[] = {
      {5, 5, true, false}, {1, 1, true, true}, {0, 0, false, false}, {-1, -1, false, false}};
  PutText("CSsrvUsername", "srvuser");
  PutText("CSsrvPsw", Encrypted("srv-secret"));
  PutText("CSsrvPath", "\\\\SERVER\\ToviServer");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.login);
    Put("CSsrvLogin", c.login);
    Put("CSuseMDrive", c.m_drive);
    // Put has just written -1, so the value is removed to get a truly missing one. The drive
    // switch keeps its stored -1.
    if (c.login == -1) reg().DeleteValueNameDataPair(kHkcu, kKey, "CSsrvLogin");
    clsComputers comps(g());
    EXPECT_EQ(comps.CSsrvLogin(), c.login_read);
    EXPECT_EQ(comps.UseMDrive(), c.m_drive_read);
    // The user name and password stay empty while the login is off, although both are stored; the
    // path is read in every case.
    EXPECT_EQ(comps.CSsrvUsername(), c.login_read ? "srvuser" : "");
    EXPECT_EQ(comps.CSsrvPsw(), c.login_read ? "srv-secret" : "");
    EXPECT_EQ(comps.CSsrvPath(), "\\\\SERVER\\ToviServer");
  }
}

TEST_F(ComputersTest, SettingsOfOtherModesStayUnread) {
  PutText("FTPsrvName", "ftp.example");
  PutText("FTPsrvPsw", Encrypted("ftp-secret"));
  Put("FTPnoPassive", 3);
  PutText("P2PdataPath", "C:\\P2P");
  clsComputers lan_mode(g());
  EXPECT_EQ(lan_mode.FtpSrvName(), "");
  EXPECT_EQ(lan_mode.FTPsrvPsw(), "");
  EXPECT_EQ(lan_mode.P2PdataPath(), "");

  // Mode 2 picks up the FTP values ignored a moment ago, with the registry unchanged. The stored 3
  // reads as true.
  g().geConnectMode = 2;
  clsComputers both(g());
  EXPECT_EQ(both.FtpSrvName(), "ftp.example");
  EXPECT_EQ(both.FTPsrvPsw(), "ftp-secret");
  EXPECT_TRUE(both.FTPnoPassive());

  g().gbCSmode = false;
  g().geConnectMode = 3;
  clsComputers p2p(g());
  EXPECT_EQ(p2p.P2PdataPath(), "C:\\P2P");
  EXPECT_EQ(p2p.CSsrvPath(), "");
  EXPECT_EQ(p2p.FtpSrvName(), "");
}

TEST_F(ComputersTest, PeerToPeerFolderDefaultsToDataBesideTheProgram) {
  os::Machine& pc5 = lan.AddMachine({.name = "PC5", .program_folder = tmp.path() / "prog"});
  testing::TestSrvGlobals g5(pc5, std::make_shared<testing::FakeServices>());
  g5.InitSharedGlobals(false, "");
  g5.gbCSmode = false;
  std::filesystem::create_directories(tmp.path() / "prog");
  // The program folder exists but has no Data folder yet, so there is no default to offer.
  clsComputers without(g5);
  EXPECT_EQ(without.P2PdataPath(), "");

  std::filesystem::create_directories(tmp.path() / "prog" / "Data");
  clsComputers with(g5);
  EXPECT_EQ(with.P2PdataPath(), (tmp.path() / "prog").string() + "\\Data");
  // The default lives in the object alone; it is not saved as if it had been chosen.
  EXPECT_EQ(g5.registry->GetStringValue(kHkcu, kKey, "P2PdataPath", false), "");
}

// Server passwords are stored as UTF-8 behind their marker, so a Cyrillic
// one reads back whole after a restart; an older stored form still reads
// and is written in the new one at its next save.
TEST_F(ComputersTest, ServerPasswordsKeepEveryCharacter) {
  const std::string parol = "\xD0\xBF\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C";
  clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
  PutText("CSsrvPsw", cipher.EncryptNew("old-secret"));
  g().geConnectMode = 2;
  // The login switch must be stored first, because the server password is loaded only while it is
  // on. Mode 2 does the same for the FTP password.
  clsComputers(g()).CSsrvLogin(true);
  {
    clsComputers comps(g());
    comps.FTPsrvPsw(parol);
    EXPECT_EQ(comps.CSsrvPsw(), "old-secret");
    // Setting the password to its own value counts as a save, and that rewrites the older form
    // with the marker.
    comps.CSsrvPsw(comps.CSsrvPsw());
  }
  for (const char* name : {"CSsrvPsw", "FTPsrvPsw"}) EXPECT_TRUE(Stored(name).starts_with("U8"));
  EXPECT_EQ(cipher.Decrypt(Stored("FTPsrvPsw")), parol);
  clsComputers again(g());
  EXPECT_EQ(again.CSsrvPsw(), "old-secret");
  EXPECT_EQ(again.FTPsrvPsw(), parol);
}

TEST_F(ComputersTest, SettersWriteAtOnceAndPasswordsOnlyAsCipherText) {
  clsComputers comps(g());
  comps.CSsrvPsw("srv-secret");
  comps.FTPsrvPsw("ftp-secret");
  for (const char* name : {"CSsrvPsw", "FTPsrvPsw"}) {
    EXPECT_THAT(Stored(name), Not(HasSubstr("secret")));
    // A value that was never written would also pass the check above, so it must not be empty
    // either.
    EXPECT_FALSE(Stored(name).empty());
  }
  clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
  EXPECT_EQ(cipher.Decrypt(Stored("CSsrvPsw")), "srv-secret");
  EXPECT_EQ(comps.CSsrvPsw(), "srv-secret");

  comps.CSsrvUsername("srvuser");
  EXPECT_EQ(Stored("CSsrvUsername"), "srvuser");
  comps.CSsrvUsername("");
  // After an empty name is saved, a numeric read gives -1, the number the logon cases use for a
  // missing value.
  EXPECT_EQ(StoredNumber("CSsrvUsername"), -1);
  comps.UseMDrive(true);
  comps.FTPnoPassive(false);
  comps.FTPuserName("ftpuser");
  EXPECT_EQ(StoredNumber("CSuseMDrive"), 1);
  EXPECT_EQ(StoredNumber("FTPnoPassive"), 0);
  EXPECT_EQ(Stored("FTPUsername"), "ftpuser");

  comps.CSlocalPath("C:\\Data");
  EXPECT_EQ(comps.FTPlocalPathIN(), "C:\\Data\\IN");
  EXPECT_EQ(comps.FTPlocalPathOUT(), "C:\\Data\\OUT");
}

TEST_F(ComputersTest, LookupsAndPredicatesWalkThePartners) {
  clsComputers comps(g());
  EXPECT_FALSE(comps.HasSyncFlds());
  EXPECT_EQ(comps.GetComputerOnID("L001"), nullptr);

  auto pc2 = Partner("L001", "PC2");
  auto pc3 = Partner("1R001", "PC3", 1);
  comps.Computers() = {pc2, pc3};
  // Names and IDs match by exact case: "pc3" gives an empty ID, and "Pc2" or "1r001" a null
  // pointer.
  EXPECT_EQ(comps.GetComputerID("PC3"), "1R001");
  EXPECT_EQ(comps.GetComputerID("pc3"), "");
  EXPECT_EQ(comps.GetComputerOnName("PC2"), pc2);
  EXPECT_EQ(comps.GetComputerOnName("Pc2"), nullptr);
  EXPECT_EQ(comps.GetComputerOnID("1r001"), nullptr);
  // One partner in mode 1 is enough for the first answer; modes 0 and 1 side by side do not count
  // as a partner set up for both.
  EXPECT_TRUE(comps.HasFTPonlyConfiguredComps());
  EXPECT_FALSE(comps.HasBothConfiguredComps());

  // A list holding just the separator counts as no folders. One real entry on one partner then
  // changes the answer.
  for (const auto& c : comps.Computers()) {
    c->SyncCntFolders(";");
    c->SyncAppFolders(";");
    c->SyncMailFolders(";");
  }
  EXPECT_FALSE(comps.HasSyncFlds());
  pc3->SyncMailFolders("AB0001;");
  EXPECT_TRUE(comps.HasSyncFlds());

  pc2->SavePathLAN("C:\\Srv\\PC1\\PC2");
  std::filesystem::create_directories(Native("C:\\Srv\\PC1\\PC2"));
  EXPECT_EQ(pc2->NextTxtSeqNr(), 1);
  EXPECT_EQ(pc2->NextTxtSeqNr(), 2);
  // The reset reaches each partner's counter through the list, so pc2 starts at 1 again instead of
  // going on to 3.
  comps.ResetTxtSeqNrs();
  EXPECT_EQ(pc2->NextTxtSeqNr(), 1);
}

}  // namespace
}  // namespace tov
