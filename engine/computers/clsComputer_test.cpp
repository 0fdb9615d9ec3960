/*
 * Drives single partner objects through their setters, registry reads and saves, numbering and
 * Connect, and checks what ends up in memory, registry, folders, log and network. The global flags
 * on g() choose between peer-to-peer, LAN, local and FTP folders, so tests set them before asking
 * for a path or number. Registry, log and g() are shared by the partner objects within a test, and
 * later expectations often build on what earlier steps stored or logged. The connection tests
 * extend the same fixture with a host whose share has its own password.
 */
#include "engine/computers/clsComputer.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>

#include "engine/computers/Computers_testing.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Error.h"
#include "platform/os/FileFaults.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class ComputerTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  // A partner PC2 whose folders each hold one message: P2P 10, LAN 20,
  // local LAN 30, FTP OUT 40.
  std::unique_ptr<clsComputer> Partner() {
    // The four files carry numbers far apart, so the first number handed out tells which folder
    // was looked at: 11, 21, 31 or 41.
    auto c = std::make_unique<clsComputer>(g());
    c->ID("L001");
    c->Name("PC2");
    const struct {
      void (clsComputer::*set)(const std::string&);
      const char* path;
      const char* file;
    } folders[] = {
        {&clsComputer::SavePathP2P, "C:\\P2P\\PC2", "000010.txt"},
        {&clsComputer::SavePathLAN, "C:\\Srv\\PC1\\PC2", "000020.txt"},
        {&clsComputer::SavePathLANlocal, "C:\\Local\\L001", "000030.txt"},
        {&clsComputer::SavePathFTPlocal, "C:\\Local\\L001\\OUT", "000040.txt"},
    };
    // Setter, path and file sit in one row and the setter is called through its member pointer, so
    // a folder cannot get another folder's file.
    for (const auto& f : folders) {
      (c.get()->*f.set)(f.path);
      os::testing::WriteFile(Native(f.path) / f.file);
    }
    // Local mode has no remote counterpart among these, which is why its rows in the route table
    // expect an empty remote path.
    c->RemotePath("\\\\PC2\\Share\\PC1");
    c->RemotePathLAN("C:\\Srv\\PC2\\PC1");
    c->RemotePathFTPlocal("C:\\Local\\L001\\IN");
    return c;
  }
  // Reads the registry past the object, so a test can tell a stored value from one held in memory.
  // A missing value comes back as an empty string.
  std::string Text(const std::string& id, const std::string& name) {
    return reg().GetStringValue(kHkcu, Sub(id), name, true);
  }
  // Takes a whole key path, whereas Text takes the partner ID and builds the path itself. A
  // missing value comes back as -1, so an expected -1 means the value was not written.
  int32_t Number(const std::string& path, const std::string& name) {
    return reg().GetLongValue(kHkcu, path, name, true);
  }
};

TEST_F(ComputerTest, FoldersAndCounterFollowTheCurrentRoute) {
  struct Case {
    bool cs_mode;
    int32_t mode;
    bool use_ftp_for_remote;
    bool sync_both_via_ftp;
    bool local_mode;
    const char* save;
    const char* remote;
    int32_t first;
  };
  // Mode 2 takes the FTP folders when either the partner's own flag or the global one is set, and
  // this wins over local mode: the sixth row has local mode on and still expects OUT. With neither
  // flag set, mode 2 behaves like mode 0.
  const Case cases[] = {
      {false, 0, false, false, false, "C:\\P2P\\PC2", "\\\\PC2\\Share\\PC1", 11},
      {true, 0, false, false, false, "C:\\Srv\\PC1\\PC2", "C:\\Srv\\PC2\\PC1", 21},
      {true, 0, false, false, true, "C:\\Local\\L001", "", 31},
      {true, 1, false, false, false, "C:\\Local\\L001\\OUT", "C:\\Local\\L001\\IN", 41},
      {true, 2, true, false, false, "C:\\Local\\L001\\OUT", "C:\\Local\\L001\\IN", 41},
      {true, 2, false, true, true, "C:\\Local\\L001\\OUT", "C:\\Local\\L001\\IN", 41},
      {true, 2, false, false, false, "C:\\Srv\\PC1\\PC2", "C:\\Srv\\PC2\\PC1", 21},
      {true, 2, false, false, true, "C:\\Local\\L001", "", 31},
  };
  // The counters live in the partner, so each row needs a new one; a reused partner would go on
  // from the numbers of an earlier row. All three global flags are set again for the same reason.
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.save) + " mode " + std::to_string(c.mode));
    auto partner = Partner();
    g().gbCSmode = c.cs_mode;
    g().gbBothViaFtp = c.sync_both_via_ftp;
    g().gbLocalModeLAN = c.local_mode;
    partner->ConnectMode(c.mode);
    partner->UseFtpForRemote(c.use_ftp_for_remote);
    EXPECT_EQ(partner->SavePath(), c.save);
    EXPECT_EQ(partner->ComparePath(), std::string(c.save) + "\\Compare");
    EXPECT_EQ(partner->RemotePath(), c.remote);
    // The first call starts from the highest file number in the folder, the second just counts on:
    // 000020.txt gives 21, then 22.
    EXPECT_EQ(partner->NextTxtSeqNr(), c.first);
    EXPECT_EQ(partner->NextTxtSeqNr(), c.first + 1);
  }
}

TEST_F(ComputerTest, WrongSaveFolderRaises978AndLeavesTheCountersAlone) {
  // An empty path, a lone backslash and a drive's top in either case are refused as save folders.
  for (const char* path : {"", "\\", "c:\\", "C:\\"}) {
    SCOPED_TRACE(path);
    auto partner = Partner();
    partner->SavePathLAN(path);
    try {
      // Caught by hand rather than with ErrorOf, because source and description are compared as
      // well as the number.
      partner->NextTxtSeqNr();
      ADD_FAILURE() << "no error";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 978);
      EXPECT_EQ(e.Source(), "clsComputer.SavePath");
      EXPECT_EQ(e.Description(), "error sDir is incorrect !");
    }
    EXPECT_EQ(os::testing::ErrorOf([&] { partner->ComparePath(); }), 978);
    // With a proper folder the same partner starts at 21, one above 000020.txt. This successful
    // call logs nothing, so the last log line checked below is still that of the refused path.
    partner->SavePathLAN("C:\\Srv\\PC1\\PC2");
    EXPECT_EQ(partner->NextTxtSeqNr(), 21);  // the counter was left at 0
    EXPECT_EQ(Log().back(),
              "clsComputer.SavePath: wrong path: " + std::string(path) + " Error 978 will be raised");
  }
  // Any other connection mode of a client-server partner has no folder.
  auto partner = Partner();
  // SavePath raises for such a mode while RemotePath quietly returns an empty string, so a caller
  // cannot rely on RemotePath to report it.
  partner->ConnectMode(3);
  EXPECT_EQ(os::testing::ErrorOf([&] { partner->SavePath(); }), 978);
  EXPECT_EQ(partner->RemotePath(), "");
}

TEST_F(ComputerTest, NumbersRunOnInMemoryPerTargetUntilReset) {
  auto partner = Partner();
  const auto lan = Native("C:\\Srv\\PC1\\PC2");
  // The highest number becomes 41, which makes the first result 42. The two files without a purely
  // numeric name must not disturb the count.
  std::filesystem::remove(lan / "000020.txt");
  os::testing::WriteFile(lan / "000041.txt");
  os::testing::WriteFile(lan / "CmpIDs.txt");
  os::testing::WriteFile(lan / "z_AB0001.txt");

  EXPECT_EQ(partner->NextTxtSeqNr(), 42);
  // Written after the series has started: the next number is 43 and not 100, because the folder is
  // not looked at again while the counter runs.
  os::testing::WriteFile(lan / "000099.txt");
  EXPECT_EQ(partner->NextTxtSeqNr(), 43);

  // Local mode and the FTP route keep series of their own.
  g().gbLocalModeLAN = true;
  // The LAN series stands at 43 during this detour, and the call after it continues with 44.
  EXPECT_EQ(partner->NextTxtSeqNr(), 31);
  g().gbLocalModeLAN = false;
  EXPECT_EQ(partner->NextTxtSeqNr(), 44);
  // Mode 2 changes series with the global flag: through FTP it starts at 41, and back on the LAN
  // folder it continues the same series with 45.
  partner->ConnectMode(2);
  g().gbBothViaFtp = true;
  EXPECT_EQ(partner->NextTxtSeqNr(), 41);
  g().gbBothViaFtp = false;
  EXPECT_EQ(partner->NextTxtSeqNr(), 45);

  // Clearing the counters makes the next call look into the folder again, where 000099.txt now
  // leads to 100.
  partner->ResetSeqNrs();
  EXPECT_EQ(partner->NextTxtSeqNr(), 100);
}

TEST_F(ComputerTest, OlderSyncFoldersAreConvertedOnceWithOneMessage) {
  reg().SetStringValue(kHkcu, Sub("L001"), "MachineName", "\\\\pc2");
  reg().SetStringValue(kHkcu, Sub("L001"), "SyncFolders", "AB0001;AB0003#;");
  reg().SetStringValue(kHkcu, Sub("L001"), "SyncMailFolders", "AB0004");
  const auto folder = Native("C:\\Srv\\PC1\\PC2");
  std::filesystem::create_directories(folder);

  // The partner's folder refuses the message: the key stays to be told.
  os::FileFaults::Arm({.op = os::FileOp::kCreate, .errnum = EACCES, .where = "PC1/PC2"});
  {
    // The folder must be set before the read, since ReadFromRegistry itself writes the conversion
    // message into it.
    clsComputer partner(g());
    partner.SavePathLAN("C:\\Srv\\PC1\\PC2");
    partner.ReadFromRegistry("L001");
  }
  os::FileFaults::Clear();
  // The conversion is all or nothing: as the message could not be written, the old value stays and
  // the new one is not created, so the next read can try again.
  EXPECT_EQ(Text("L001", "SyncFolders"), "AB0001;AB0003#;");
  EXPECT_EQ(Text("L001", "SyncCntFolders"), "");
  EXPECT_FALSE(std::filesystem::exists(folder / "000001.txt"));

  // The first pass converts and sends the message. The second finds the old value empty and must
  // give the same lists without another message, hence the check that 000002.txt is absent.
  for (int read = 0; read < 2; ++read) {
    clsComputer partner(g());
    partner.SavePathLAN("C:\\Srv\\PC1\\PC2");
    partner.ReadFromRegistry("L001");
    EXPECT_EQ(partner.UncName(), "\\\\PC2");
    EXPECT_EQ(partner.Name(), "PC2");
    EXPECT_EQ(partner.SyncCntFolders(), "AB0001;AB0003#;");
    // A list is given a closing semicolon on reading: "AB0004" becomes "AB0004;" and a missing
    // list becomes ";".
    EXPECT_EQ(partner.SyncMailFolders(), "AB0004;");
    EXPECT_EQ(partner.SyncAppFolders(), ";");
  }
  EXPECT_EQ(Text("L001", "SyncCntFolders"), "AB0001;AB0003#;");
  EXPECT_EQ(Text("L001", "SyncFolders"), "");
  EXPECT_EQ(os::testing::ReadFile(folder / "000001.txt"), "FLDSYN#$2#$AB0001;AB0003#;\r\n");
  EXPECT_FALSE(std::filesystem::exists(folder / "000002.txt"));
}

TEST_F(ComputerTest, ChoicesModeAndNamesReadWithTheirDefaults) {
  // The order must match that of read_all below, because stored and read values are compared by
  // position.
  const char* names[] = {"ChoiceCntNotFound",   "ChoiceCntFound",     "ChoiceCntDiffProp",
                         "ChoiceDiffCntAlways", "ChoiceAppNotFound",  "ChoiceAppFound",
                         "ChoiceAppDiffProp",   "ChoiceNoteNotFound", "ChoiceNoteFound",
                         "ChoiceNoteDiffProp",  "ChoiceDLNotFound",   "ChoiceDLFound",
                         "ChoiceDLDiffProp",    "ChoiceMailNotFound", "ChoiceMailFound"};
  const auto read_all = [](const clsComputer& c) {
    return std::vector<int32_t>{
        c.ChoiceCntNotFound(),   c.ChoiceCntFound(),     c.ChoiceCntDiffProp(),
        c.ChoiceDiffCntAlways(), c.ChoiceAppNotFound(),  c.ChoiceAppFound(),
        c.ChoiceAppDiffProp(),   c.ChoiceNoteNotFound(), c.ChoiceNoteFound(),
        c.ChoiceNoteDiffProp(),  c.ChoiceDLNotFound(),   c.ChoiceDLFound(),
        c.ChoiceDLDiffProp(),    c.ChoiceMailNotFound(), c.ChoiceMailFound()};
  };
  reg().SetStringValue(kHkcu, Sub("L001"), "MachineName", "\\\\WORKSTATION12");
  clsComputer defaults(g());
  defaults.ReadFromRegistry("L001");
  // Nothing is stored for the choices here. The four DiffProp ones then default to 0 and the other
  // eleven to 9.
  EXPECT_EQ(read_all(defaults),
            (std::vector<int32_t>{9, 9, 0, 9, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9}));
  EXPECT_EQ(defaults.ConnectMode(), 0);
  // After a read without a stored friendly name the full computer name is used; an object that was
  // never read cuts it to ten characters, as checked further down.
  EXPECT_EQ(defaults.FriendlyName(), "WORKSTATION12");
  EXPECT_EQ(defaults.ChoiceImpApp(), 9);

  // Each choice from the value of its own name; a stored -1 is missing.
  std::vector<int32_t> stored;
  // Every choice gets a number of its own, so one read under another's name would show. Index 5,
  // ChoiceAppFound, stores -1 and must come back as its default 9.
  for (int32_t i = 0; i < 15; ++i) {
    stored.push_back(i == 5 ? 9 : 100 + i);
    reg().SetLongValue(kHkcu, Sub("L001"), names[i], i == 5 ? -1 : 100 + i);
  }
  clsComputer partner(g());
  partner.ReadFromRegistry("L001");
  EXPECT_EQ(read_all(partner), stored);

  // Never read: the first ten characters of the name.
  clsComputer fresh(g());
  fresh.Name("WORKSTATION12");
  EXPECT_EQ(fresh.FriendlyName(), "WORKSTATIO");
  EXPECT_EQ(fresh.ChoiceAppNotFound(), 0);
  EXPECT_EQ(fresh.ChoiceImpApp(), 9);
  EXPECT_TRUE(fresh.NeedToLogin());
  // Name and UncName follow each other: setting either one updates both, in upper case.
  fresh.UncName("\\\\pc1");
  EXPECT_EQ(fresh.UncName(), "\\\\PC1");
  EXPECT_EQ(fresh.Name(), "PC1");
  fresh.Name("pc2");
  EXPECT_EQ(fresh.UncName(), "\\\\PC2");
}

TEST_F(ComputerTest, PeerToPeerReadNeedsLoginAndDecryptsPasswords) {
  g().gbCSmode = false;
  clsComputer saved(g());
  saved.ID("P001");
  saved.Name("PC2");
  saved.Share("\\\\PC2\\Tovimer");
  saved.UserID("anna");
  saved.Password("anna-secret");
  saved.LoginToShare(true);
  // The two bytes at the end are one Cyrillic letter in UTF-8, which a Western code page cannot
  // hold.
  saved.SharePassword("share-secret \xD0\xBF");
  saved.RemotePath("\\\\PC2\\Tovimer\\Data\\PC1");
  saved.ChoiceAppNotFound(1);  // no sub-key yet: kept in memory only
  // With true the choices are saved too, including the one set above before there was a sub-key.
  saved.SaveToRegistry(true);

  EXPECT_EQ(Number(Sub("P001"), "ChoiceAppNotFound"), 1);
  EXPECT_THAT(Text("P001", "Password"), Not(HasSubstr("anna-secret")));
  EXPECT_THAT(Text("P001", "SharePassword"), Not(HasSubstr("share-secret")));
  // Without this check the two before it would also pass for a password that was not stored at
  // all.
  EXPECT_THAT(Text("P001", "Password"), Not(IsEmpty()));

  clsComputer read(g());
  read.ReadFromRegistry("P001");
  EXPECT_EQ(read.Share(), "\\\\PC2\\Tovimer");
  EXPECT_EQ(read.UserID(), "anna");
  EXPECT_EQ(read.Password(), "anna-secret");
  EXPECT_TRUE(read.LoginToShare());
  EXPECT_EQ(read.SharePassword(), "share-secret \xD0\xBF") << "never stored as \"?\"";
  EXPECT_TRUE(Text("P001", "SharePassword").starts_with("U8"));
  EXPECT_TRUE(Text("P001", "Password").starts_with("U8"));
  EXPECT_EQ(read.ConnectMode(), 0);  // written by the save
  EXPECT_EQ(read.ChoiceAppNotFound(), 1);

  // Without "Login" the read stops at that step and reports it.
  reg().SetStringValue(kHkcu, Sub("P002"), "MachineName", "\\\\PC3");
  clsComputer broken(g());
  // The error does not reach the caller. What was read before the failing step stays, so the name
  // is already PC3, and the log names step 4.
  broken.ReadFromRegistry("P002");
  EXPECT_EQ(broken.Name(), "PC3");
  EXPECT_EQ(broken.FriendlyName(), "PC3");  // from the name: never read
  EXPECT_TRUE(LogHolds("clsComputer.ReadFromRegistry: ID = P002 name = PC3"));
  EXPECT_TRUE(LogHolds("in proc: clsComputer.ReadFromRegistry"));
  EXPECT_TRUE(LogHolds("LineNumber: 4"));
  EXPECT_FALSE(LogHolds("secret"));

  reg().SetLongValue(kHkcu, Sub("P002"), "Login", 0);
  // The same object can be read again once the value exists. A missing connection mode reads as 3
  // in peer-to-peer mode, but as 0 in client-server mode.
  broken.ReadFromRegistry("P002");
  EXPECT_EQ(broken.ConnectMode(), 3);
  EXPECT_FALSE(broken.NeedToLogin());
}

TEST_F(ComputerTest, MissingSubKeyIsOnlyLogged) {
  clsComputer partner(g());
  partner.Name("PC2");
  // The object takes the requested ID even though the key is missing, and keeps the name it had.
  partner.ReadFromRegistry("L009");
  EXPECT_EQ(partner.ID(), "L009");
  EXPECT_EQ(partner.Name(), "PC2");
  EXPECT_EQ(Log().back(),
            "clsComputer.ReadFromRegistry: computer KEY in registry does not exist: L009");
}

TEST_F(ComputerTest, SettersWriteOnlyIntoTheirOwnSubKey) {
  clsComputer copy(g());  // a wizard's copy: no sub-key
  copy.Name("PC2");
  copy.ChoiceMailFound(1);
  copy.SyncCntFolders("AB0001;");
  copy.SyncAppFolders("AB0002;");
  // Line breaks inside a folder list are removed by the setter, in memory as well as in the
  // registry.
  copy.SyncMailFolders("AB\r\n0003;");
  copy.PrefixSetByMe("[2]");
  copy.PrefixOnOther("[o]");
  copy.UseFtpForRemote(true);
  copy.FtpSSYmsgReceived(true);
  // This counter is not held in memory: without a sub-key the 7 is lost and 0 is read back below.
  copy.NrFTPSSY(7);
  copy.NrRecFTPESY(8);
  copy.ConnectMode(2);
  copy.RemoteID("1R001");
  EXPECT_EQ(copy.SyncMailFolders(), "AB0003;");
  EXPECT_EQ(copy.NrFTPSSY(), 0);
  // With no sub-key path set, the values must not land in kKey itself. Each name is tried as text
  // and as number, since the settings are of both types.
  for (const char* name : {"ChoiceMailFound", "SyncCntFolders", "Prefix", "UseFtpForRemote",
                           "NrFTPSSY", "ConnectMode", "RemoteID", "SyncMailFolders"}) {
    EXPECT_EQ(reg().GetStringValue(kHkcu, kKey, name, false), "") << name;
    EXPECT_EQ(Number(kKey, name), -1) << name;
  }

  clsComputer partner(g());
  // The path alone ties the object to its sub-key. No read is needed before the setters write, and
  // the key appears with the first value written.
  partner.CompRegPath(Sub("L001"));
  partner.UncName("\\\\PC2");  // replaces nothing: not written
  EXPECT_FALSE(reg().KeyExists(kHkcu, Sub("L001")));
  partner.UncName("\\\\pc4");
  EXPECT_EQ(Text("L001", "MachineName"), "\\\\PC4");
  partner.SyncMailFolders("AB\r\n0003;\r\n");
  EXPECT_EQ(Text("L001", "SyncMailFolders"), "AB0003;");
  partner.ChoiceMailFound(1);
  // ChoiceImpApp stays in memory even when there is a sub-key, hence the -1 in the registry.
  partner.ChoiceImpApp(4);
  EXPECT_EQ(Number(Sub("L001"), "ChoiceMailFound"), 1);
  EXPECT_EQ(Number(Sub("L001"), "ChoiceImpApp"), -1);
  EXPECT_EQ(partner.NrFTPSSY(), 0);
  partner.NrFTPSSY(12);
  EXPECT_EQ(partner.NrFTPSSY(), 12);
  partner.UseFtpForRemote(false);
  EXPECT_EQ(Number(Sub("L001"), "UseFtpForRemote"), 0);

  partner.PrefixSetByMe("[me]");
  partner.PrefixOnOther("[it]");
  EXPECT_EQ(partner.Prefix(), "[it]");
  // Prefix() looks at the setting on each call, so the switch takes effect without setting a
  // prefix again.
  g().settings.PrefixUseSetByMe = true;
  EXPECT_EQ(partner.Prefix(), "[me]");
}

TEST_F(ComputerTest, SaveWritesTheSubKeyOfItsIdOrName) {
  clsComputer partner(g());
  // No ID is set, so the sub-key is named by the computer name. As no login is needed, the user ID
  // is left out, and false leaves the choices unwritten.
  partner.Name("PC2");
  partner.NeedToLogin(false);
  partner.UserID("anna");
  partner.SyncCntFolders("AB0001;");
  partner.SaveToRegistry(false);
  EXPECT_EQ(Text("PC2", "MachineName"), "\\\\PC2");
  EXPECT_EQ(Number(Sub("PC2"), "Login"), 0);
  EXPECT_EQ(Text("PC2", "UserID"), "");
  EXPECT_EQ(Number(Sub("PC2"), "ChoiceAppFound"), -1);
  EXPECT_EQ(Text("PC2", "PathToData"), "");  // client-server

  clsComputer by_id(g());
  // Once there is an ID it names the sub-key, and the name PC3 is not used for it.
  by_id.ID("L002");
  by_id.Name("PC3");
  by_id.SyncCntFolders("AB0001;");
  by_id.SaveToRegistry(true);
  EXPECT_EQ(Text("L002", "SyncCntFolders"), "AB0001;");
  EXPECT_EQ(Number(Sub("L002"), "ChoiceAppFound"), 0);
  EXPECT_EQ(Number(Sub("L002"), "FtpSSYmsgReceived"), 0);
}

class ConnectTest : public ComputerTest {
 protected:
  // The failure count starts at 1, so that the reset to 0 by a successful connection can be seen.
  ConnectTest() {
    lan.AddHost("PC2")
        .Share("Tovimer", tmp.path() / "pc2", true)
        .SharePassword("Tovimer", "share-secret");
    partner_.Name("PC2");
    partner_.UserID("anna");
    partner_.Password("anna-secret");
    partner_.NrOfConnectsFailed(1);
  }
  clsComputer partner_{g()};
};

TEST_F(ConnectTest, SessionConflictCountsAsConnected) {
  os::NetResource res{.dwType = 1, .lpRemoteName = "\\\\PC2"};
  lan.AddHost("PC2").User("anna2", "anna-secret");
  // Opens a session to PC2 as another user first. Windows refuses a second set of credentials for
  // the same server, and Connect must take that refusal as being connected already.
  ASSERT_EQ(pc().network().WNetAddConnection2A(res, "anna-secret", "anna2", 0), 0);
  EXPECT_TRUE(partner_.Connect());
  EXPECT_EQ(partner_.NrOfConnectsFailed(), 0);
}

TEST_F(ConnectTest, FailuresAreLoggedAndCounted) {
  struct Case {
    const char* host;
    const char* password;
    std::string line;
  };
  const Case cases[] = {
      {"PC9", "anna-secret",
       "clsComputer.Connect to PC9 failed; network name not found; computer probably offline"},
      {"PC2", "wrong-secret",
       "clsComputer.Connect to PC2 failed; Authentication error: 1326: Username and/or password "
       "are incorrect, please try again"},
  };
  // Begins with the count set in the constructor, so the two failures are expected to bring it to
  // 2 and then 3.
  int16_t failures = 1;
  for (const Case& c : cases) {
    partner_.Name(c.host);
    partner_.Password(c.password);
    EXPECT_FALSE(partner_.Connect());
    EXPECT_EQ(partner_.NrOfConnectsFailed(), ++failures);
    EXPECT_EQ(Log().back(), c.line);
  }
  // Error 1311 still counts as connected, while 1240 below is a failure logged with its number and
  // the system's text.
  lan.AddHost("PC2").Fail(1311);
  partner_.Name("PC2");
  EXPECT_TRUE(partner_.Connect());
  lan.AddHost("PC2").Fail(1240);
  EXPECT_FALSE(partner_.Connect());
  EXPECT_TRUE(LogHolds("clsComputer.Connect to PC2 = false; WNetAddConnection2 err#1240: A DLL"));
  EXPECT_FALSE(LogHolds("secret"));
}

TEST_F(ConnectTest, ShareWithItsOwnPasswordGetsASecondConnection) {
  partner_.Share("\\\\PC2\\Tovimer");
  partner_.LoginToShare(true);
  partner_.SharePassword("share-secret");
  EXPECT_TRUE(partner_.Connect());
  EXPECT_EQ(partner_.NrOfConnectsFailed(), 0);
  EXPECT_EQ(Log().back(), "clsComputer.Connect: connected to \\\\PC2\\Tovimer");
  // Connect makes two connections in order, first to the computer and then to the share with its
  // own password, so the share is at index 1.
  ASSERT_THAT(pc().network().connections(), SizeIs(2));
  EXPECT_EQ(pc().network().connections()[1].remote, "\\\\PC2\\Tovimer");
  EXPECT_TRUE(pc().files().FolderExists("\\\\PC2\\Tovimer"));

  // The computer itself can still be reached, but a share that cannot be connected makes the whole
  // call fail.
  partner_.Share("\\\\PC2\\Gone");
  EXPECT_FALSE(partner_.Connect());
  EXPECT_EQ(Log().back(),
            "clsComputer.Connect to \\\\PC2\\Gone failed; network name not found; computer "
            "probably offline");
  partner_.Share("\\\\PC2\\Tovimer");
  partner_.SharePassword("wrong-secret");
  EXPECT_FALSE(partner_.Connect());
  EXPECT_EQ(Log().back(),
            "clsComputer.Connect to \\\\PC2\\Tovimer failed; WNetAddConnection2 err#: 86");
  // The successful call set the count to 0, and the missing share and the wrong share password add
  // one each.
  EXPECT_EQ(partner_.NrOfConnectsFailed(), 2);
  EXPECT_FALSE(LogHolds("secret"));
}

}  // namespace
}  // namespace tov
