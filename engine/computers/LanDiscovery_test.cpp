/*
 * Exercises how clsComputers finds its LAN partners: by the list CnfComputers.txt in the server
 * folder, by the registry, and by the folder names on the server when the list is missing. A test
 * lays out server folders, list lines and registry keys, runs a discovery, then checks the
 * collection together with its side effects on registry, folders, log and messages. Files are
 * written through native paths under the temp folder, while clsComputers sees the same places as
 * \\SERVER\ToviServer and C:\Queue. Settings, registry and log belong to the test's world rather
 * than to the collection, so they carry over when a test makes a new collection halfway, and later
 * steps often rely on what earlier ones left.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// The last folder name matters: discovery refuses a server path that does not end in an accepted
// name, as ServerDataFolderNameRule checks.
constexpr const char* kServer = "\\\\SERVER\\ToviServer";
constexpr const char* kQueue = "C:\\Queue";

// PC1 on a LAN whose server SERVER shares ToviServer, with partners' keys in
// the registry and the fake manager and folder monitor.
class DiscoveryTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  // gbInitReady is set so that tests run as a discovery after start-up, where StartInLM has no
  // say. Tests of the start-up itself set it back to false.
  DiscoveryTest() {
    fs::create_directories(server_);
    lan.AddHost("SERVER").Guest(true);
    g().goManager = services_.NewManager(g());
    g().gofldmon = services_.NewFolderMonitor(g());
    g().gbInitReady = true;
    Renew();
  }

  // A fresh collection, as every start has.
  void Renew() {
    // The old collection is destroyed here, so a reference taken from comps() earlier must not be
    // used afterwards. Only name and paths are set again; login data and UseMDrive set on the old
    // collection still hold for the new one, which LocalModeDecisions relies on.
    comps_ = std::make_unique<clsComputers>(g());
    comps_->CSsrvName("SERVER");
    comps_->CSsrvPath(kServer);
    comps_->CSlocalPath(kQueue);
  }
  clsComputers& comps() { return *comps_; }

  // Without last_break the final CR LF is cut off, which gives a file that stops in the middle of
  // a line. The check for empty text keeps size() - 2 from wrapping around when there are no
  // lines.
  static void WriteLines(const fs::path& path, const std::vector<std::string>& lines,
                         bool last_break = true) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    if (!last_break && !text.empty()) text.resize(text.size() - 2);
    os::testing::WriteFile(path, text);
  }
  static std::vector<std::string> LinesOf(const fs::path& path) {
    std::vector<std::string> lines;
    const std::string text = os::testing::ReadFile(path);
    for (size_t at = 0; at < text.size();) {
      // Without a further break, end is npos: substr then takes the rest and the loop ends.
      // "a\r\nb" gives "a" with at going to 3, then "b". A closing break adds no empty line, so
      // lists with and without one read the same here.
      const size_t end = text.find("\r\n", at);
      lines.push_back(text.substr(at, end - at));
      at = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }
  // The key is named by the partner's ID, or by the bare computer name for a key in the old form.
  // Mode 0 is a LAN partner, 1 an FTP one, 2 both, and 3 is used with a P key.
  void Key(const std::string& id, const std::string& machine, int32_t mode = 0) {
    reg().SetStringValue(kHkcu, Sub(id), "MachineName", "\\\\" + machine);
    reg().SetLongValue(kHkcu, Sub(id), "ConnectMode", mode);
  }
  bool HasKey(const std::string& id) { return reg().KeyExists(kHkcu, Sub(id)); }
  // Computer folders on the server, each with a folder per other computer.
  void Folders(const std::vector<std::string>& names) {
    // For PC1 and PC2 this makes PC1, PC1\PC2, PC2 and PC2\PC1. The case of equal names makes the
    // top folder, so a single name works too. Folders that exist already are left as they are, so
    // it can be called again to restore a tree.
    for (const std::string& a : names)
      for (const std::string& b : names)
        fs::create_directories(a == b ? server_ / a : server_ / a / b);
  }
  fs::path ServerList() const { return server_ / "CnfComputers.txt"; }
  fs::path Queue(const std::string& id) { return Native(std::string(kQueue) + "\\" + id); }
  // Keeps the order of the collection, so ElementsAre on the result checks the order of the
  // partners as well as their number.
  std::vector<std::string> Ids() {
    std::vector<std::string> ids;
    for (const auto& comp : comps().Computers()) ids.push_back(comp->ID());
    return ids;
  }
  const std::vector<std::string>& Events() const { return *services_.events; }
  // Prepares the answer in advance, so it has to come before the call that shows the window.
  void ExpectMessage() { user.On("frmMessage").Click("cmdOk"); }
  std::vector<std::string> Messages() {
    // Returns the texts of the windows shown so far, oldest first, so back() is the latest one.
    // Check that the list is not empty before using back() where a window might not appear.
    std::vector<std::string> texts;
    for (const auto& shown : user.ShownNamed("frmMessage"))
      texts.push_back(shown.Text("lblMessage"));
    return texts;
  }

  const fs::path server_ = tmp.path() / "server";
  testing::FakeServices services_;
  // Declared after services_ so that it is destroyed first, while the fake services still exist.
  std::unique_ptr<clsComputers> comps_;
};

// The rule looks at the last folder name without regard to case and takes the path as written: the
// accepted ToviServer path is refused once it ends in a backslash.
TEST_F(DiscoveryTest, ServerDataFolderNameRule) {
  struct Case {
    const char* path;
    bool ok;
  } cases[] = {
      {"\\\\SRV\\Data\\ToviServer", true},
      {"D:\\Sync\\TOVIMER", true},
      {"d:\\sync\\tovimer", true},
      {"\\\\SRV\\Data\\ToviServer\\", false},
      {"\\\\SRV\\Data", false},
      {"", false},
  };
  for (const Case& c : cases) EXPECT_EQ(clsComputers::IsServerDataFolder(c.path), c.ok) << c.path;

  // A share named Data: the folder is reachable but not taken.
  lan.AddHost("SERVER").Share("Data", server_);
  // A good list is in place, so an empty collection below can only come from the refused folder
  // name and not from a list without partners.
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  for (const char* path : {"\\\\SERVER\\Data", "\\\\SERVER\\ToviServer\\"}) {
    comps().CSsrvPath(path);
    ExpectMessage();
    EXPECT_FALSE(comps().GetCScomputersLAN()) << path;
    EXPECT_THAT(Ids(), IsEmpty());
    // Refusing the folder must also leave the collection marked as not read, or callers would take
    // the empty collection for a LAN without partners.
    EXPECT_FALSE(comps().LANcompsAreInited());
    EXPECT_THAT(Messages().back(),
                HasSubstr("The folder for Tovimer on the server is not correct!"));
    EXPECT_TRUE(
        LogHolds("clsComputers.GetCScomputersLAN: server folder is not the ToviServer "
                 "folder! Computers are not read. Folder: " +
                 std::string(path)));
  }
}

TEST_F(DiscoveryTest, StartInLocalModeOnlyAtStartUp) {
  reg().SetLongValue(kHkcu, kKey, "StartInLM", 1);
  Key("L002", "PC2");
  // Mode 1 and an ID of the FTP form: the key must be passed over when the LAN partners are taken
  // from the registry.
  Key("1R004", "PC4", 1);
  g().gbInitReady = false;
  lan.AddHost("SERVER").Online(false);  // never asked

  // The result tells whether the server was read, not whether there are partners: it is false here
  // although L002 is built from the registry.
  EXPECT_FALSE(comps().GetCScomputersLAN());
  EXPECT_TRUE(g().gbLocalModeLAN);
  EXPECT_TRUE(LogHolds("clsComputers.ConnectToLANsrv: starting in LOCALMODE"));
  // TestSrvConnection logs when it runs, so its absence from the log shows that the start went to
  // local mode by the setting and not after a failed connection.
  EXPECT_FALSE(LogHolds("clsComputers.TestSrvConnection"));
  EXPECT_THAT(Ids(), ElementsAre("L002"));  // the FTP-only partner is not a LAN one
  EXPECT_TRUE(fs::is_directory(Queue("L002")));
  EXPECT_EQ(comps().Computers()[0]->SavePath(), std::string(kQueue) + "\\L002");
  // Mode 0 lists the partners of local mode.
  EXPECT_TRUE(LogHolds("clsComputers.GetCScomputersLAN Cleanitup: ListPaths called"));
  EXPECT_TRUE(LogHolds(" SavePathLANlocal = C:\\Queue\\L002"));

  // Later discoveries test the server, and take the registry partners once.
  g().gbInitReady = true;
  // StartInLM is still 1, but with gbInitReady set it no longer counts. Local mode now results
  // from the offline host, and L002, already in the collection, must not be added a second time.
  EXPECT_FALSE(comps().GetCScomputersLAN());
  EXPECT_TRUE(g().gbLocalModeLAN);
  EXPECT_TRUE(LogHolds("clsComputer.Connect to SERVER"));
  EXPECT_TRUE(
      LogHolds("connecting to server SERVER returns false, data will be saved locally; "
               "LOCALMODE Lan enabled"));
  EXPECT_THAT(Ids(), ElementsAre("L002"));
}

// The steps depend on their order: the first discovery writes L002 to the registry, and the
// refused logon later finds its partner there.
TEST_F(DiscoveryTest, LocalModeDecisions) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  Folders({"PC1", "PC2"});

  // The server reached: partners read, local mode off.
  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(g().gbLocalModeLAN);
  EXPECT_TRUE(comps().LANcompsAreInited());
  EXPECT_TRUE(LogHolds("clsComputers.TestSrvConnection: Connected to server SERVER"));

  // A host that refuses the logon.
  lan.AddHost("SERVER").Guest(false).User("admin", "admin-pw");
  // Set on the collection that Renew replaces just below; the settings are kept outside it and
  // reach the new one.
  comps().CSsrvLogin(true);
  comps().CSsrvUsername("admin");
  comps().CSsrvPsw("wrong");
  Renew();
  EXPECT_FALSE(comps().GetCScomputersLAN());
  EXPECT_TRUE(g().gbLocalModeLAN);
  EXPECT_FALSE(comps().LANcompsAreInited());
  EXPECT_TRUE(LogHolds("Authentication error"));
  EXPECT_THAT(Ids(), ElementsAre("L002"));  // from the registry the first discovery wrote
  // The password "wrong" must not end up in the log. LogHolds looks for the bare word, so a log
  // text that happens to contain it would fail this line too.
  EXPECT_FALSE(LogHolds("wrong"));

  // The right password logs on.
  comps().CSsrvPsw("admin-pw");
  Renew();
  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(g().gbLocalModeLAN);

  // An offline server through a mapped path: the folder test fails with 52.
  comps().UseMDrive(true);
  lan.AddHost("SERVER").Online(false);
  Renew();
  // Called directly to see the folder test by itself; the discovery after it shows that the same
  // failure leads to local mode.
  EXPECT_FALSE(comps().TestSrvConnection());
  EXPECT_TRUE(LogHolds("clsComputers.TestSrvConnection: Reading datapath " + std::string(kServer) +
                       " on server SERVER failed. error#: 52: "));
  EXPECT_FALSE(comps().GetCScomputersLAN());
  EXPECT_TRUE(g().gbLocalModeLAN);

  // Cloud mode never enters local mode: the failed read still goes to the
  // error handler, whose switch to local mode the manager refuses.
  g().cloudMode = true;
  Renew();
  comps().GetCScomputersLAN();
  // The flag was true after the step before, so this also checks that local mode does not carry
  // over into cloud mode.
  EXPECT_FALSE(g().gbLocalModeLAN);
  EXPECT_TRUE(LogHolds("Reading ToviServer folder in Cloud folder " + std::string(kServer) +
                       " failed. error#: 52"));
}

// The connection wizard asks for no local folder in cloud mode, which never
// queues locally: the partners are built all the same, with no queue.
TEST_F(DiscoveryTest, CloudModeWithoutALocalFolderBuildsThePartners) {
  g().cloudMode = true;
  // An empty path would normally leave nowhere to make the queue folder of a partner. Cloud mode
  // has to skip that step rather than fail on it, which the check for no "error#" in the log
  // confirms.
  comps().CSlocalPath("");
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=#$Prefix=",
                            "L003=PC3#$OldName=PC3#$FriendlyName=#$Prefix="});
  Folders({"PC1", "PC2", "PC3"});
  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_THAT(Ids(), ElementsAre("L002", "L003"));
  EXPECT_FALSE(g().gbLocalModeLAN);
  // SavePath follows the mode. Here it is the server folder, built from computer names as PC1\PC2;
  // in local mode it is the queue, built from the ID as C:\Queue\L002.
  EXPECT_EQ(comps().Computers()[0]->SavePath(), std::string(kServer) + "\\PC1\\PC2");
  EXPECT_EQ(comps().Computers()[0]->SavePathLANlocal(), "");
  EXPECT_FALSE(LogHolds("error#"));
}

TEST_F(DiscoveryTest, LocalQueueFolderGetsEveryMissingLevel) {
  // Only C:\A exists, so B, C and L001 all have to be made, one below the other.
  fs::create_directories(Native("C:\\A"));
  comps().CSlocalPath("C:\\A\\B\\C");
  comps().CreateLMpathLAN("L001");
  EXPECT_TRUE(fs::is_directory(Native("C:\\A\\B\\C\\L001")));
  EXPECT_TRUE(LogHolds("clsComputers.CreateLMpathLAN: LocalMode path created: C:\\A\\B\\C\\L001"));

  // A file where a level belongs.
  os::testing::WriteFile(Native("C:\\F"));
  comps().CSlocalPath("C:\\F\\G");
  // The error number is checked as well as the throw. ADD_FAILURE is needed because a call that
  // returns normally would otherwise skip the catch block and let the test pass.
  try {
    comps().CreateLMpathLAN("L001");
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 999);
  }
  EXPECT_TRUE(LogHolds("clsComputers.CreateLMpathLAN: error# "));
}

TEST_F(DiscoveryTest, OldKeyIsConvertedToTheListedId) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=Two#$Prefix=T",
                            "L003=LAPTOP#$OldName=LAPTOP#$FriendlyName=Lap#$Prefix=LP"});
  Folders({"PC1", "PC2", "LAPTOP"});
  // A key in the old form is named by the computer, not by an ID. Discovery looks LAPTOP up in the
  // list, finds L003 and moves the settings there.
  Key("LAPTOP", "LAPTOP");
  // A value other than the 9 that a new partner gets, so finding 4 under L003 shows that it was
  // moved and not filled in afresh.
  reg().SetLongValue(kHkcu, Sub("LAPTOP"), "ChoiceCntFound", 4);
  reg().SetStringValue(kHkcu, Sub("LAPTOP"), "SyncCntFolders", "#1#");
  reg().SetStringValue(kHkcu, Sub("CNFCOMPUTERS.TXT"), "MachineName", "x");

  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_TRUE(g().gbConverting);
  EXPECT_FALSE(HasKey("LAPTOP"));
  EXPECT_FALSE(HasKey("CNFCOMPUTERS.TXT"));
  EXPECT_EQ(reg().GetLongValue(kHkcu, Sub("L003"), "ChoiceCntFound", true), 4);
  EXPECT_THAT(reg().GetStringValue(kHkcu, Sub("L003"), "SyncCntFolders", false), HasSubstr("#1#"));
  // The old key had no friendly name, so "Lap" can only come from the list.
  EXPECT_EQ(reg().GetStringValue(kHkcu, Sub("L003"), "FriendlyName", false), "Lap");
  EXPECT_THAT(SyncLog(), Contains("clsComputers.GetCScomputersLAN: REG key converted from LAPTOP "
                                  "to L003"));
  EXPECT_THAT(Ids(), ElementsAre("L002", "L003"));
  const auto laptop = comps().GetComputerOnID("L003");
  // The two paths hold the same pair of names in opposite order: this computer writes to
  // PC1\LAPTOP and the partner's side is LAPTOP\PC1. Swapping them would make a computer read its
  // own messages.
  EXPECT_EQ(laptop->SavePathLAN(), std::string(kServer) + "\\PC1\\LAPTOP");
  EXPECT_EQ(laptop->RemotePathLAN(), std::string(kServer) + "\\LAPTOP\\PC1");
  EXPECT_EQ(laptop->PrefixOnOther(), "LP");
  EXPECT_TRUE(fs::is_directory(Queue("L003")));
  // PC2 had no old key: it is built all the same, with a key of its own,
  // and asks what to do with what only one side holds.
  EXPECT_TRUE(HasKey("L002"));
  const auto two = comps().GetComputerOnID("L002");
  EXPECT_EQ(two->ChoiceAppNotFound(), 9);
  EXPECT_EQ(two->ChoiceAppFound(), 9);
  EXPECT_EQ(two->ChoiceMailNotFound(), 9);
  EXPECT_EQ(two->ChoiceCntFound(), 9);
  EXPECT_EQ(two->ChoiceAppDiffProp(), 0);
}

TEST_F(DiscoveryTest, UnlistedLanKeyGoesWithItsQueueAndFtpPartnerBecomesBoth) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  Folders({"PC1", "PC2"});
  Key("L002", "PC2", 1);
  // A LAN key whose ID is not in the list: the key, its queue with the waiting file and its entry
  // in the collection all have to go.
  Key("L005", "PC5");
  // P001 and 1R004 are not in the LAN list either, but they are not LAN partners. The list says
  // nothing about them, so their keys must survive.
  Key("P001", "PC7", 3);
  Key("1R004", "PC4", 1);
  fs::create_directories(Queue("L005"));
  os::testing::WriteFile(Queue("L005") / "000001.txt");
  // Both partners are put into the collection beforehand, as if read for another connection, so
  // that discovery has to merge with what it finds there.
  auto ftp_side = std::make_shared<clsComputer>(g());
  ftp_side->ReadFromRegistry("L002");
  comps().Computers().push_back(ftp_side);
  auto gone = std::make_shared<clsComputer>(g());
  gone->ReadFromRegistry("L005");
  comps().Computers().push_back(gone);

  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(HasKey("L005"));
  EXPECT_FALSE(fs::exists(Queue("L005")));
  EXPECT_TRUE(HasKey("P001"));
  EXPECT_TRUE(HasKey("1R004"));
  // ASSERT rather than EXPECT, because the next line indexes the collection.
  ASSERT_THAT(Ids(), ElementsAre("L002"));
  // Compares the pointers: discovery has to change the existing object, from mode 1 to 2, and not
  // replace it by a second one. Others who hold the pointer then see the new mode.
  EXPECT_EQ(comps().Computers()[0], ftp_side);
  EXPECT_EQ(ftp_side->ConnectMode(), 2);
  EXPECT_TRUE(LogHolds("connectmode for computer PC2; ID L002 set to BOTH."));
  EXPECT_THAT(SyncLog(), Contains("clsComputers.DelRegKeysForLanComps: registry key deleted for "
                                  "LAN computer L005"));
}

TEST_F(DiscoveryTest, ServerFoldersOfARemovedComputerGo) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  // PC3 has folders but no line in the list, which is how a removed computer looks. Its own folder
  // and the PC3 folder inside each remaining computer's folder have to go, while PC2\PC1 stays.
  Folders({"PC1", "PC2", "PC3"});
  for (int i = 0; i < 25; ++i)
    os::testing::WriteFile(server_ / "PC3" / ("f" + std::to_string(i) + ".txt"));
  // No click is prepared for this window: the code that opens it must also close it, which the
  // check on its result at the end of the test confirms.
  user.LeaveOpen("frmMessage");

  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(fs::exists(server_ / "PC3"));
  EXPECT_FALSE(fs::exists(server_ / "PC1" / "PC3"));
  EXPECT_FALSE(fs::exists(server_ / "PC2" / "PC3"));
  EXPECT_TRUE(fs::exists(server_ / "PC2" / "PC1"));
  const std::string announce =
      "Computer PC3 has been deleted from the CnfComputers.txt file. Tovimer will Delete all "
      "folders for this computer";
  EXPECT_THAT(SyncLog(), Contains(announce));
  EXPECT_THAT(SyncLog(),
              Contains("clsComputers.DelCompFlds: all folders DELETED for computer PC3"));
  // The big folder showed the busy window, which is closed again.
  ASSERT_THAT(Messages(), ElementsAre(announce));
  EXPECT_NE(user.ShownNamed("frmMessage").back().result, "open");
}

TEST_F(DiscoveryTest, ALinkNamedLikeAPartnerFolderLeadsNowhere) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  // PC2 is left out so that the link below can take its name; it is a listed partner, so the
  // deletion of PC3 does look inside it.
  Folders({"PC1", "PC3"});
  // Someone with write access replaced PC2's folder by a link to elsewhere.
  const fs::path elsewhere = tmp.path() / "elsewhere";
  // Seen through the link, this is PC2\PC3, just the folder that would be deleted for the removed
  // PC3. Following the link would destroy keep.txt outside the server folder.
  fs::create_directories(elsewhere / "PC3");
  os::testing::WriteFile(elsewhere / "PC3" / "keep.txt");
  fs::create_directory_symlink(elsewhere, server_ / "PC2");
  ExpectMessage();  // the folder left alone is a problem the user is told of

  comps().GetCScomputersLAN();
  EXPECT_FALSE(fs::exists(server_ / "PC3"));
  EXPECT_FALSE(fs::exists(server_ / "PC1" / "PC3"));
  EXPECT_TRUE(fs::exists(elsewhere / "PC3" / "keep.txt"));
  EXPECT_TRUE(LogHolds("A link is not followed: \\\\SERVER\\ToviServer\\PC2"));
  EXPECT_THAT(SyncLog(),
              Contains(HasSubstr("PROBLEMS WHILE DELETING ALL FOLDERS FOR COMPUTER PC3")));
}

// A partner missing from a damaged list cannot be told from one that was removed. Discovery
// therefore deletes nothing unless the list has content, consists of whole lines and holds this
// computer's own line.
TEST_F(DiscoveryTest, DamagedListDeletesNothing) {
  struct Case {
    const char* what;
    std::vector<std::string> lines;
    bool last_break;
    const char* why;
  } cases[] = {
      {"empty", {}, true, "is empty"},
      {"cut inside a line",
       {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=", "L002=PC2#$OldName=PC2#$Frie"},
       false,
       "holds a line that is not a whole partner line: L002=PC2#$OldName=PC2#$Frie"},
      {"without this computer",
       {"L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="},
       true,
       "does not hold this computer's line"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Tree, keys and queue are laid out again in each round, so one case cannot pass or fail by
    // what an earlier one did.
    Folders({"PC1", "PC2", "PC3"});
    Key("L002", "PC2");
    Key("L005", "PC5");
    fs::create_directories(Queue("L005"));
    WriteLines(ServerList(), c.lines, c.last_break);
    Renew();
    // Only this list can be read well enough to show that PC1 itself is missing, and that is what
    // the user is told.
    if (std::string(c.what) == "without this computer") ExpectMessage();
    // The log grows over the cases. Looking only at lines from here on keeps the reason of an
    // earlier case from being counted, and ElementsAre then demands exactly one reason.
    const size_t before = Log().size();

    comps().GetCScomputersLAN();
    EXPECT_TRUE(fs::exists(server_ / "PC3"));
    EXPECT_TRUE(fs::exists(server_ / "PC2" / "PC3"));
    EXPECT_TRUE(HasKey("L005"));
    EXPECT_TRUE(fs::exists(Queue("L005")));
    std::vector<std::string> reasons;
    const std::vector<std::string> log = Log();
    for (size_t i = before; i < log.size(); ++i)
      if (log[i].find("is deleted: the list") != std::string::npos) reasons.push_back(log[i]);
    EXPECT_THAT(reasons, ElementsAre("clsComputers.GetCScomputersLAN: no server folder, registry "
                                     "key or local queue is deleted: the list " +
                                     std::string(kServer) + "\\CnfComputers.txt " + c.why));
  }

  // The same tree with a sound list.
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  Renew();
  // PC3 and L005 now go, which shows that in the cases above it was the state of the list alone
  // that held the deletion back.
  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(fs::exists(server_ / "PC3"));
  EXPECT_FALSE(HasKey("L005"));
  EXPECT_FALSE(fs::exists(Queue("L005")));
}

// With no list at all, discovery makes one from the folders on the server. That differs from an
// empty list, which counts as damaged.
TEST_F(DiscoveryTest, CreatedListWithThisComputerLeavesLocalModeOff) {
  Folders({"PC1", "PC2"});
  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(g().gbLocalModeLAN);
  EXPECT_THAT(Messages(), IsEmpty());
  EXPECT_THAT(Events(), Not(Contains("SetLocalModeChangesLAN(True)")));
  EXPECT_THAT(Ids(), ElementsAre("L002"));
  EXPECT_TRUE(LogHolds("CnfComputers.txt file is not present in " + std::string(kServer)));

  // Without this computer's folder the list does not hold it.
  fs::remove_all(server_ / "PC1");
  fs::remove(ServerList());
  Renew();
  ExpectMessage();
  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_THAT(Messages().back(),
              HasSubstr("This computer PC1 is NOT configured anymore on the LAN"));
  EXPECT_THAT(Events(), Contains("SetLocalModeChangesLAN(True)"));
}

// Contact folders an older version kept in "SyncFolders" reach the partner
// as FLDSYN, and only then are they stored in the current form.
TEST_F(DiscoveryTest, OlderSyncFoldersOfAConvertedKeyAreToldToThePartner) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L003=LAPTOP#$OldName=LAPTOP#$FriendlyName=Lap#$Prefix=LP"});
  Folders({"PC1", "LAPTOP"});
  Key("LAPTOP", "LAPTOP");
  // The old value has no closing ";". It is stored and sent as "AB0001;AB0003;", so both sides
  // work with the same form.
  reg().SetStringValue(kHkcu, Sub("LAPTOP"), "SyncFolders", "AB0001;AB0003");

  EXPECT_TRUE(comps().GetCScomputersLAN());
  EXPECT_FALSE(HasKey("LAPTOP"));
  EXPECT_EQ(reg().GetStringValue(kHkcu, Sub("L003"), "SyncFolders", false), "");
  EXPECT_EQ(reg().GetStringValue(kHkcu, Sub("L003"), "SyncCntFolders", false), "AB0001;AB0003;");
  // The message lies in PC1\LAPTOP, the folder this computer writes for that partner. The whole
  // file is compared, so a second message or a missing line break would show.
  EXPECT_EQ(os::testing::ReadFile(server_ / "PC1" / "LAPTOP" / "000001.txt"),
            "FLDSYN#$2#$AB0001;AB0003;\r\n");
  EXPECT_EQ(comps().GetComputerOnID("L003")->SyncCntFolders(), "AB0001;AB0003;");
  EXPECT_FALSE(LogHolds("error#"));
}

TEST_F(DiscoveryTest, RenamedComputerTakesItsFolders) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC4#$OldName=PC2#$FriendlyName=PC2#$Prefix=x"});
  Folders({"PC1", "PC2"});
  fs::create_directories(server_ / "PC3");  // PC3\PC2 is missing: nothing to rename

  // A line whose name differs from its OldName asks for a rename, here PC2 to PC4. The folder
  // itself and the PC2 folder below PC1 are renamed, then OldName is set to the new name so that
  // the line no longer asks.
  EXPECT_TRUE(comps().ChangeCompNameFlds(std::string(kServer) + "\\CnfComputers.txt", false));
  EXPECT_THAT(LinesOf(ServerList()),
              ElementsAre("L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                          "L002=PC4#$OldName=PC4#$FriendlyName=PC4#$Prefix=x"));
  EXPECT_FALSE(fs::exists(server_ / "CnfComputers.bak"));
  EXPECT_TRUE(fs::is_directory(server_ / "PC4" / "PC1"));
  EXPECT_TRUE(fs::is_directory(server_ / "PC1" / "PC4"));
  EXPECT_FALSE(fs::exists(server_ / "PC2"));
  EXPECT_THAT(SyncLog(), Contains("clsComputers.ChangeCompNameFlds: All folders are sucessfully "
                                  "renamed from PC2 to PC4"));
}

// A new name that holds the old one: the name fields and the folders take
// it whole, and the next discovery finds nothing more to rename.
TEST_F(DiscoveryTest, ANewNameHoldingTheOldOneIsTakenWhole) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=DESK2#$OldName=DESK#$FriendlyName=DESK#$Prefix=DK"});
  Folders({"PC1", "DESK"});
  const std::string list = std::string(kServer) + "\\CnfComputers.txt";

  // Replacing the text DESK by DESK2 all over the line would also hit the new name, turning
  // L002=DESK2 into L002=DESK22. The checks for DESK22 on both folder levels guard against the
  // same slip there.
  EXPECT_TRUE(comps().ChangeCompNameFlds(list, false));
  const std::vector<std::string> renamed = {
      "L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
      "L002=DESK2#$OldName=DESK2#$FriendlyName=DESK2#$Prefix=DK"};
  EXPECT_EQ(LinesOf(ServerList()), renamed);
  // False means that nothing was renamed, since name and OldName now agree.
  EXPECT_FALSE(comps().ChangeCompNameFlds(list, false)) << "nothing is left to rename";
  EXPECT_EQ(LinesOf(ServerList()), renamed);
  EXPECT_TRUE(fs::is_directory(server_ / "DESK2" / "PC1"));
  EXPECT_TRUE(fs::is_directory(server_ / "PC1" / "DESK2"));
  EXPECT_FALSE(fs::exists(server_ / "DESK"));
  EXPECT_FALSE(fs::exists(server_ / "DESK22"));
  EXPECT_FALSE(fs::exists(server_ / "PC1" / "DESK22"));
}

TEST_F(DiscoveryTest, RenameThatFailsTwiceKeepsTheLine) {
  const std::vector<std::string> lines = {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                                          "L002=PC4#$OldName=PC2#$FriendlyName=PC2#$Prefix=x"};
  WriteLines(ServerList(), lines);
  Folders({"PC1", "PC2"});
  fs::create_directories(server_ / "PC1" / "PC4");  // in the way of PC1\PC2
  user.LeaveOpen("frmMessage");
  // The time is taken from the test machine's clock, so the check for 2000 ms below sees the wait
  // that goes with the second try.
  const int64_t start = pc().clock().TickMs();

  EXPECT_FALSE(comps().ChangeCompNameFlds(std::string(kServer) + "\\CnfComputers.txt", false));
  // The line must keep OldName=PC2 after a failure. That difference is the only record that a
  // rename is still due, and the second call below depends on it.
  EXPECT_EQ(LinesOf(ServerList()), lines);
  EXPECT_GE(pc().clock().TickMs() - start, 2000);
  EXPECT_THAT(SyncLog(), Contains(HasSubstr("2e and quitting: could not rename subfld " +
                                            std::string(kServer) + "\\PC1\\PC2")));
  ASSERT_THAT(Messages(), Not(IsEmpty()));
  EXPECT_EQ(Messages().back(),
            "Tovimer could not rename all folders PC2 to PC4 on the LAN server. Please review "
            "CONVERT.LOG for details and rename folders manually");

  // The next discovery finds the same new name and tries again; a folder
  // that already carries it counts as done.
  fs::remove_all(server_ / "PC1" / "PC4");
  EXPECT_TRUE(comps().ChangeCompNameFlds(std::string(kServer) + "\\CnfComputers.txt", false));
  EXPECT_TRUE(fs::is_directory(server_ / "PC1" / "PC4"));
}

TEST_F(DiscoveryTest, ListWithOnlyThisComputerReadsNoPartnerAndDeletesNothing) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix="});
  Folders({"PC1", "PC3"});
  // False although the server was reached, because there is no partner to read. PC3 stays even
  // though it is not listed: a list with only this computer is no ground for deleting folders.
  EXPECT_FALSE(comps().GetCScomputersLAN());
  EXPECT_FALSE(comps().LANcompsAreInited());
  EXPECT_FALSE(g().gbLocalModeLAN);
  // Compare ServerFoldersOfARemovedComputerGo, where the same unlisted PC3 is deleted because the
  // list names another partner.
  EXPECT_TRUE(fs::exists(server_ / "PC3"));
  EXPECT_TRUE(
      LogHolds("clsComputers.GetCScomputersLAN: no other computers configured yet on LAN "
               "server SERVER"));
}

TEST_F(DiscoveryTest, LocalQueueThatCannotBeMadeEndsTheDiscovery) {
  reg().SetLongValue(kHkcu, kKey, "StartInLM", 1);
  g().gbInitReady = false;
  Key("L002", "PC2");
  // A file at C:\F makes it impossible to create C:\F\G\L002, so the queue of the first registry
  // partner already fails.
  os::testing::WriteFile(Native("C:\\F"));
  comps().CSlocalPath("C:\\F\\G");
  ExpectMessage();
  try {
    comps().GetCScomputersLAN();
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 999);
  }
  EXPECT_THAT(Messages().back(),
              HasSubstr("in client-server mode and sees that the server is not available and tries "
                        "to create the local folder C:\\F\\G\\L002 but fails."));
  // The next discovery tries the registry partners again.
  comps().CSlocalPath(kQueue);
  // Registry partners are taken once per collection, but a failed attempt must not count as that
  // once, or L002 would stay missing. The start-up settings are unchanged, so this discovery also
  // ends in local mode and returns false.
  EXPECT_FALSE(comps().GetCScomputersLAN());
  EXPECT_THAT(Ids(), ElementsAre("L002"));
}

TEST_F(DiscoveryTest, RefcomRebuildsByMode) {
  WriteLines(ServerList(), {"L001=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=",
                            "L002=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix="});
  Folders({"PC1", "PC2"});
  // An entry that is in neither list nor registry; it disappears only if the collection is emptied
  // before it is read again.
  auto stale = std::make_shared<clsComputer>(g());
  stale->ID("L009");
  comps().Computers().push_back(stale);

  // The text names PC9, which appears nowhere in the setup. The new collection comes from the
  // server's list, and the text is checked only as a log entry.
  comps().pmsgRefreshComputers("Computer PC9 is DELETED by PC2");
  EXPECT_THAT(Ids(), ElementsAre("L002"));
  EXPECT_TRUE(
      LogHolds("clsComputers.pmsgRefreshComputers: REFCOM msg received: Computer PC9 is "
               "DELETED by PC2"));
  EXPECT_THAT(Events(), Contains("FillComputerArray"));
  EXPECT_THAT(Events(), Contains("RefreshFldSyncInfo"));

  // With this mode the refresh still empties the collection but reads no LAN partners back,
  // although the list on the server is unchanged.
  g().geConnectMode = 9;
  comps().pmsgRefreshComputers("x");
  EXPECT_THAT(Ids(), IsEmpty());
}

}  // namespace
}  // namespace tov
