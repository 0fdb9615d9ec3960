/*
 * Exercises the discovery of peer-to-peer partners, which starts from the registry keys and uses
 * the list file for friendly names and prefixes. A test sets up keys, partner folders and perhaps
 * a list, runs Discover, and checks the collection, the registry and the file afterwards. The
 * globals are switched to peer-to-peer mode before a collection is built. What one discovery
 * leaves in the registry and the list is the starting point of the next one.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputers.h"
#include "engine/foundation/frmMessage.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Holds the list file and one folder for each partner that has connected to this computer, named
// after the partner's machine.
constexpr const char* kPeerData = "C:\\Tovimer_Data";

class PeerTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  PeerTest() {
    g().gbCSmode = false;
    g().geConnectMode = 3;
    fs::create_directories(Native(kPeerData));
  }

  // Each call builds a new collection, so two calls in one test act like two program starts that
  // share registry and files. dialog receives whether the discovery reported a message to the
  // user.
  std::unique_ptr<clsComputers> Discover(bool* dialog = nullptr) {
    auto comps = std::make_unique<clsComputers>(g());
    comps->P2PdataPath(kPeerData);
    bool shown = false;
    comps->GetP2PComputers(shown);
    if (dialog != nullptr) *dialog = shown;
    return comps;
  }
  // A partner key as the connection wizard leaves it, with its folder when asked.
  void Key(const std::string& key, const std::string& machine, bool folder = true) {
    // A key with folder false stands for a partner on which the wizard has not yet been run
    // towards this computer: the key is there, but its folder below kPeerData is not.
    reg().SetStringValue(kHkcu, Sub(key), "MachineName", "\\\\" + machine);
    reg().SetLongValue(kHkcu, Sub(key), "Login", 0);
    reg().SetStringValue(kHkcu, Sub(key), "PathToData", "\\\\" + machine + "\\Tovimer_Data\\PC1");
    if (folder) fs::create_directories(Native(std::string(kPeerData) + "\\" + machine));
  }
  std::string Value(const std::string& key, const std::string& name) {
    return reg().GetStringValue(kHkcu, Sub(key), name, false);
  }
  void WriteList(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\r\n";
    os::testing::WriteFile(ListFile(), text);
  }
  fs::path ListFile() { return Native(std::string(kPeerData) + "\\CnfComputers.txt"); }
  // Joins ID and name, as in "P001:LAPTOP", so one comparison covers the order of the partners and
  // which name belongs to which ID.
  static std::vector<std::string> IDs(const clsComputers& comps) {
    std::vector<std::string> ids;
    for (const auto& c : comps.Computers()) ids.push_back(c->ID() + ":" + c->Name());
    return ids;
  }
};

TEST_F(PeerTest, WithoutPartnerKeysNothingHappens) {
  auto comps = Discover();
  EXPECT_TRUE(comps->Computers().empty());
  EXPECT_FALSE(fs::exists(ListFile()));
  EXPECT_TRUE(
      LogHolds("clsComputers.GetP2PComputers: no registry keys yet, Wizard hasn't been run "
               "on this computer!"));
}

// Names in registry and list agree, so the list is used: it supplies Lappy and LP, which the keys
// do not hold.
TEST_F(PeerTest, PartnersTakeNameAndPrefixFromTheList) {
  Key("P001", "LAPTOP");
  Key("P002", "DESK");
  WriteList({"P001=LAPTOP#$OldName=LAPTOP#$FriendlyName=Lappy#$Prefix=LP",
             "P002=DESK#$OldName=DESK#$FriendlyName=Desk#$Prefix=DK"});
  bool dialog = true;
  auto comps = Discover(&dialog);
  ASSERT_THAT(IDs(*comps), ElementsAre("P001:LAPTOP", "P002:DESK"));
  const clsComputer& laptop = *comps->Computers()[0];
  EXPECT_EQ(laptop.FriendlyName(), "Lappy");
  EXPECT_EQ(laptop.PrefixOnOther(), "LP");
  EXPECT_EQ(laptop.ConnectMode(), 3);
  EXPECT_TRUE(laptop.ShareData());
  EXPECT_EQ(laptop.SavePathP2P(), "C:\\Tovimer_Data\\LAPTOP");
  EXPECT_EQ(comps->Computers()[1]->PrefixOnOther(), "DK");
  EXPECT_FALSE(dialog);
  EXPECT_FALSE(g().gbConverting);
  EXPECT_TRUE(LogHolds("clsComputers.GetP2PComputers: RemotePath = \\\\LAPTOP\\Tovimer_Data\\PC1"));
}

// The ID P001 is in both places but with different machine names. The registry wins: the partner
// keeps LAPTOP and its friendly name Lap, and the list is deleted instead of corrected. This run
// does not write a new one.
TEST_F(PeerTest, ANameTheListDoesNotShareDeletesTheList) {
  Key("P001", "LAPTOP");
  reg().SetStringValue(kHkcu, Sub("P001"), "FriendlyName", "Lap");
  WriteList({"P001=NOTEBOOK#$OldName=NOTEBOOK#$FriendlyName=Book#$Prefix=NB"});
  auto comps = Discover();
  ASSERT_THAT(IDs(*comps), ElementsAre("P001:LAPTOP"));
  EXPECT_EQ(comps->Computers()[0]->FriendlyName(), "Lap");
  EXPECT_FALSE(fs::exists(ListFile()));
  EXPECT_THAT(SyncLog(), ::testing::Contains("clsComputers.GetP2PComputers: COMPUTER NAMES DON'T "
                                             "MATCH: in registry: LAPTOP in CnfComputers.txt: "
                                             "NOTEBOOK CnfComputers.txt will be deleted"));

  // The next discovery makes it again from the registry.
  Discover();
  EXPECT_EQ(os::testing::ReadFile(ListFile()),
            "P001=LAPTOP#$OldName=LAPTOP#$FriendlyName=Lap#$Prefix=\r\n");
}

TEST_F(PeerTest, APartnerWithoutItsFolderIsShownAndLeftOut) {
  Key("P001", "LAPTOP");
  Key("P002", "DESK", false);
  std::string link;
  // The link is a member of the form and not one of its labels, so it is read while the form is
  // open. Casting to a reference throws if another kind of form turns up.
  user.On("frmMessage")
      .Do("read the link",
          [&](forms::Form& f) {
            link = dynamic_cast<frmMessage&>(f).HyperLink;
            return true;
          })
      .Click("cmdOk");
  bool dialog = false;
  auto comps = Discover(&dialog);

  EXPECT_THAT(IDs(*comps), ElementsAre("P001:LAPTOP"));
  EXPECT_TRUE(dialog);
  const auto shown = user.ShownNamed("frmMessage").back();
  const std::string text = shown.Text("lblMessage");
  EXPECT_THAT(text, HasSubstr("Tovimer is configured to share outlook items with the computer "
                              "\\\\DESK but \\\\DESK has not yet been configured"));
  EXPECT_THAT(text, HasSubstr("\r\n\r\nTo enable outlook sharing, please run the Tovimer "
                              "connection wizard on \\\\DESK and connect"));
  EXPECT_THAT(text, HasSubstr("\r\n\r\nIf you DID run the connection wizard already on computer "
                              "\\\\DESK then"));
  EXPECT_EQ(shown.Text("lblLink"), "Please see our technical support page for help");
  EXPECT_EQ(link, "https://www.tovimer.example/support");
  EXPECT_TRUE(
      LogHolds("clsComputers.GetP2PComputers: Wizard hasn't run FROM \\\\DESK TO this "
               "computer, folder does not exist: C:\\Tovimer_Data\\DESK"));
  // The list holds both registry partners.
  EXPECT_THAT(os::testing::ReadFile(ListFile()), HasSubstr("P002=DESK#$"));
}

// The keys are renumbered in the order of their names, DESK to P001 and LAPTOP to P002, and their
// values move along before the old keys go. The list says P001 is OTHER; during a conversion that
// causes neither a name from the list nor its deletion.
TEST_F(PeerTest, KeysNamedAfterComputersBecomePeerKeys) {
  Key("DESK", "DESK");
  Key("LAPTOP", "LAPTOP");
  reg().SetStringValue(kHkcu, Sub("LAPTOP"), "FriendlyName", "Lap");
  reg().SetStringValue(kHkcu, Sub("LAPTOP"), "SyncCntFolders", "AB01;");
  reg().SetLongValue(kHkcu, Sub("LAPTOP"), "ChoiceCntFound", 4);
  WriteList({"P001=OTHER#$OldName=OTHER#$FriendlyName=Other#$Prefix="});

  auto comps = Discover();
  EXPECT_THAT(IDs(*comps), ElementsAre("P001:DESK", "P002:LAPTOP"));
  EXPECT_TRUE(g().gbConverting);
  EXPECT_FALSE(reg().KeyExists(kHkcu, Sub("DESK")));
  EXPECT_FALSE(reg().KeyExists(kHkcu, Sub("LAPTOP")));
  EXPECT_EQ(Value("P001", "MachineName"), "\\\\DESK");
  EXPECT_EQ(Value("P002", "FriendlyName"), "Lap");
  EXPECT_EQ(Value("P002", "SyncCntFolders"), "AB01;");
  EXPECT_EQ(Value("P002", "PathToData"), "\\\\LAPTOP\\Tovimer_Data\\PC1");
  EXPECT_EQ(reg().GetLongValue(kHkcu, Sub("P002"), "ChoiceCntFound", true), 4);
  EXPECT_TRUE(fs::exists(ListFile()));  // the list there is left for the next discovery
  const auto sync = SyncLog();
  EXPECT_THAT(sync,
              ::testing::Contains("clsComputers.GetP2PComputers: REGISTRY KEYS WILL BE CONVERTED"));
  EXPECT_THAT(
      sync, ::testing::Contains(
                "clsComputers.GetP2PComputers: registy key has been converted from DESK to P001"));
}

// DESK is the first key, so the conversion runs, but P001 already belongs to LAPTOP. DESK
// therefore gets the next free number, P002. The partners keep the order of the keys, which puts
// P002 before P001.
TEST_F(PeerTest, AConvertedKeyNeverOverwritesAPeerKey) {
  Key("DESK", "DESK");
  Key("P001", "LAPTOP");
  reg().SetStringValue(kHkcu, Sub("P001"), "FriendlyName", "Lap");
  reg().SetStringValue(kHkcu, Sub("P001"), "SyncCntFolders", "AB01;");

  auto comps = Discover();
  EXPECT_THAT(IDs(*comps), ElementsAre("P002:DESK", "P001:LAPTOP"));
  EXPECT_EQ(Value("P001", "MachineName"), "\\\\LAPTOP");
  EXPECT_EQ(Value("P001", "FriendlyName"), "Lap");
  EXPECT_EQ(Value("P001", "SyncCntFolders"), "AB01;");
  EXPECT_EQ(Value("P002", "MachineName"), "\\\\DESK");
  EXPECT_FALSE(reg().KeyExists(kHkcu, Sub("DESK")));
}

// P001 comes before ZED and already has the peer form, so no conversion takes place and ZED stays
// a partner under its old key. In the test above, DESK came first and started one.
TEST_F(PeerTest, OnlyTheFirstKeyDecidesOnConversion) {
  Key("P001", "LAPTOP");
  Key("ZED", "ZED");
  auto comps = Discover();
  EXPECT_THAT(IDs(*comps), ElementsAre("P001:LAPTOP", "ZED:ZED"));
  EXPECT_FALSE(g().gbConverting);
  EXPECT_TRUE(reg().KeyExists(kHkcu, Sub("ZED")));
  // Its list gets no line that would read back as a wrong key.
  EXPECT_EQ(os::testing::ReadFile(ListFile()),
            "P001=LAPTOP#$OldName=LAPTOP#$FriendlyName=LAPTOP#$Prefix=\r\n");
  EXPECT_TRUE(
      LogHolds("clsComputers.CreateP2PCnfComputersTxt: partner key skipped, its ID or name "
               "cannot be used: ZED"));
}

}  // namespace
}  // namespace tov
