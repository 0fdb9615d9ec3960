/*
 * Runs the WNet calls of a machine named PC1, logged on as bob, against a small scripted LAN, and
 * checks the result codes, the connections kept and the names enumerated. The fixture sets up the
 * hosts, and the tests reach them through the machine's network or its file paths. Connections
 * stay with the machine that made them, so within a test the order of calls matters.
 */
#include "platform/os/Network.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/os/Machine_testing.h"

namespace tov::os {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// SERVER: accounts alice/secret and the current user; a guest share, a
// share with its own password and a hidden one. SILENT: scripted failure.
// HIDDEN: not browsable. DOWN: offline.
class NetworkTest : public ::testing::Test {
 protected:
  // The host is added as "server" but looked up and listed as SERVER, so these tests also cover
  // the folding of host names. Data and Locked need a logon while Public does not.
  NetworkTest()
      : lan_(tmp_.path()),
        pc_(lan_.AddMachine({.name = "PC1", .user = "bob", .password = "bobpw"})) {
    lan_.AddHost("server")
        .Comment("the server")
        .User("alice", "secret")
        .User("bob", "bobpw")
        .Share("Data", tmp_.path() / "srv/Data", true)
        .Share("Public", tmp_.path() / "srv/Public")
        .Share("Locked", tmp_.path() / "srv/Locked", true)
        .SharePassword("Locked", "sharepw")
        .Share("Admin$", tmp_.path() / "srv/Admin");
    lan_.AddHost("SILENT").Fail(1208, 4321, "provider says no", "OtherNet");
    lan_.AddHost("HIDDEN").Browsable(false).User("bob", "bobpw");
    lan_.AddHost("DOWN").Online(false).Share("Data", tmp_.path() / "down/Data");
    lan_.AddHost("EMPTY");
  }

  Network& net() { return pc_.network(); }

  static NetResource Res(const std::string& remote, const std::string& local = "") {
    NetResource r;
    r.dwType = RESOURCETYPE_DISK;
    r.lpRemoteName = remote;
    r.lpLocalName = local;
    return r;
  }

  // The remote names of one enumeration level.
  std::vector<std::string> Enum(const NetResource* res, int32_t usage = 0) {
    // Uses EXPECT and not ASSERT because a fatal assertion can only return from a void function,
    // and this one returns the names.
    int32_t handle = 0;
    EXPECT_EQ(net().WNetOpenEnumA(RESOURCE_GLOBALNET, RESOURCETYPE_ANY, usage, res, handle), 0);
    std::vector<std::string> names;
    NetResource r;
    int32_t count = 1;
    while (net().WNetEnumResourceA(handle, count, r) == 0) names.push_back(r.lpRemoteName);
    // The loop stops on whatever nonzero code comes first; this shows it was the normal end of the
    // list and not a failure.
    EXPECT_EQ(net().LastError(), kErrNoMoreItems);
    EXPECT_EQ(net().WNetCloseEnum(handle), 0);
    return names;
  }

  // Members are built in this order and the order counts: lan_ takes the path of tmp_, and pc_
  // refers to a machine that lan_ made.
  testing::TempDir tmp_;
  testing::Lan lan_;
  Machine& pc_;
};

TEST_F(NetworkTest, ConnectionsAreCheckedInOrder) {
  struct Case {
    const char* remote;
    const char* password;
    const char* user;
    int32_t code;
  };
  // The rows share one Network, so earlier rows shape later ones. The null row connects to SERVER
  // as bob, and that is why alice, with a correct password, then gets 1219. Locked still opens
  // afterwards, because its own password is not a logon as another user.
  const Case cases[] = {
      {"\\\\SILENT\\x", "pw", "alice", 1208},         // scripted, before anything else
      {"\\\\NOBODY", "secret", "alice", 53},          // unknown host
      {"\\\\DOWN\\Data", "secret", "alice", 53},      // offline host
      {"\\\\SERVER\\Nope", "secret", "alice", 67},    // unknown share
      {"\\\\SERVER\\Locked", "wrong", "dummy", 86},   // share password
      {"\\\\SERVER", "wrong", "alice", 1326},         // account refused
      {"\\\\SERVER", "", "", 1326},                   // no credentials, no guests
      {"\\\\SERVER", nullptr, nullptr, 0},            // the current user's
      {"\\\\SERVER\\Data", "secret", "alice", 1219},  // already there as bob
      {"\\\\SERVER\\Locked", "sharepw", "dummy", 0},  // the share's own password
  };
  for (const Case& c : cases) {
    EXPECT_EQ(net().WNetAddConnection2A(Res(c.remote), c.password, c.user, 0), c.code)
        << c.remote << " " << (c.user ? c.user : "<null>");
    EXPECT_EQ(net().LastError(), c.code);
  }
}

TEST_F(NetworkTest, DrivesConnectionsAndUsers) {
  // Puts alice's connection on M:, which the rest of the test reads back. The next call asks for
  // "m:" and is refused, as device names ignore case.
  ASSERT_EQ(net().WNetAddConnection2A(Res("\\\\SERVER\\Data", "M:"), "secret", "alice", 0), 0);
  EXPECT_EQ(net().WNetAddConnection2A(Res("\\\\SERVER\\Public", "m:"), "secret", "alice", 0),
            kErrAlreadyAssigned);

  std::string text;
  EXPECT_EQ(net().WNetGetConnectionA("M:", text), 0);
  EXPECT_EQ(text, "\\\\SERVER\\Data");
  EXPECT_EQ(net().WNetGetConnectionA("N:", text), kErrNotConnected);
  // The remote name is matched without regard to case, and the answer is the user of that
  // connection. With a null name the answer is still bob: connecting as alice does not change the
  // current user.
  EXPECT_EQ(net().WNetGetUserA("\\\\server\\data", text), 0);
  EXPECT_EQ(text, "alice");
  EXPECT_EQ(net().WNetGetUserA(nullptr, text), 0);
  EXPECT_EQ(text, "bob");

  UniversalName u;
  EXPECT_EQ(net().WNetGetUniversalNameA("M:\\Tovimer\\x.txt", 2, u), 0);
  // The universal name is the connection name followed by the remaining path. The remaining path
  // keeps its leading backslash, so the two join without a separator.
  EXPECT_EQ(u.lpUniversalName, "\\\\SERVER\\Data\\Tovimer\\x.txt");
  EXPECT_EQ(u.lpConnectionName, "\\\\SERVER\\Data");
  EXPECT_EQ(u.lpRemainingPath, "\\Tovimer\\x.txt");
  EXPECT_EQ(net().WNetGetUniversalNameA("C:\\x", 1, u), kErrNotConnected);

  EXPECT_EQ(net().WNetCancelConnection2A("M:", 0, true), 0);
  // The second cancel finds nothing, which shows that the first one removed the connection.
  EXPECT_EQ(net().WNetCancelConnection2A("M:", 0, true), kErrNotConnected);
  EXPECT_EQ(net().WNetConnectionDialog(0, 1), kErrCancelled);
}

TEST_F(NetworkTest, ProviderErrorFollowsExtendedError) {
  ASSERT_EQ(net().WNetAddConnection2A(Res("\\\\SILENT"), "", "", 0), kErrExtendedError);
  int32_t code = 0;
  std::string description, provider;
  // The call itself succeeds with 0 and hands the provider's own code out separately. The three
  // values are those given to Fail in the fixture.
  EXPECT_EQ(net().WNetGetLastErrorA(code, description, provider), 0);
  EXPECT_EQ(code, 4321);
  EXPECT_EQ(description, "provider says no");
  EXPECT_EQ(provider, "OtherNet");
}

TEST_F(NetworkTest, EnumerationWalksProviderWorkgroupHostsShares) {
  // A null resource starts at the root. Below it the display type picks the level, and the
  // provider and workgroup levels are asked for here without a remote name.
  EXPECT_THAT(Enum(nullptr), ElementsAre("LAN Network"));
  NetResource provider{.dwDisplayType = RESOURCEDISPLAYTYPE_NETWORK};
  EXPECT_THAT(Enum(&provider), ElementsAre("WORKGROUP"));
  NetResource group{.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN};
  // Offline and unbrowsable hosts stay out.
  EXPECT_THAT(Enum(&group), ElementsAre("\\\\EMPTY", "\\\\SERVER", "\\\\SILENT"));
  NetResource server{.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER, .lpRemoteName = "\\\\SERVER"};
  // Admin$ is left out for its "$" ending, while Locked is listed although its password has not
  // been given. Names come in sorted order, not in the order they were added.
  EXPECT_THAT(Enum(&server, RESOURCEUSAGE_CONNECTABLE),
              ElementsAre("\\\\SERVER\\Data", "\\\\SERVER\\Locked", "\\\\SERVER\\Public"));
  NetResource empty{.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER, .lpRemoteName = "\\\\EMPTY"};
  // A host without shares opens normally and reports the end at the first item.
  EXPECT_THAT(Enum(&empty), IsEmpty());

  int32_t handle = 0;
  NetResource down{.dwDisplayType = RESOURCEDISPLAYTYPE_SERVER, .lpRemoteName = "\\\\DOWN"};
  // An offline host already fails at the open, so there is no handle to close.
  EXPECT_EQ(net().WNetOpenEnumA(2, 0, 0, &down, handle), kErrBadNetPath);
  NetResource share{.dwDisplayType = RESOURCEDISPLAYTYPE_SHARE, .lpRemoteName = "\\\\SERVER\\Data"};
  EXPECT_EQ(net().WNetOpenEnumA(2, 0, 0, &share, handle), kErrNotContainer);
  NetResource r;
  int32_t count = 1;
  EXPECT_EQ(net().WNetEnumResourceA(999, count, r), kErrInvalidHandle);
}

TEST_F(NetworkTest, SharePathsOpenOnlyWithAccess) {
  auto& files = pc_.files();
  // The answer of FolderExists is dropped; only the error raised on the way counts, with 0 for
  // none. So x need not exist under the share.
  const auto error = [&](const char* path) {
    return testing::ErrorOf([&] { files.FolderExists(path); });
  };
  EXPECT_EQ(error("\\\\SERVER\\Data\\x"), 0);     // the host knows bob
  EXPECT_EQ(error("\\\\SERVER\\Locked\\x"), 75);  // own password, no connection
  // HIDDEN accepts bob but has no share x, so the path is what fails, with 76, and not the access,
  // with 75.
  EXPECT_EQ(error("\\\\HIDDEN\\x\\y"), 76);
  EXPECT_EQ(error("\\\\DOWN\\Data\\x"), 52);

  // Another user of PC2 needs a connection.
  Machine& pc2 = lan_.AddMachine({.name = "PC2", .user = "carol"});
  const auto error2 = [&](const char* path) {
    return testing::ErrorOf([&] { pc2.files().FolderExists(path); });
  };
  EXPECT_EQ(error2("\\\\SERVER\\Data\\x"), 75);
  // SERVER has no account for carol, so her paths stay shut until she connects as alice. A
  // connection to the host opens Data but not Locked, which has its own password.
  ASSERT_EQ(pc2.network().WNetAddConnection2A(Res("\\\\SERVER"), "secret", "alice", 0), 0);
  EXPECT_EQ(error2("\\\\SERVER\\Data\\x"), 0);
  EXPECT_EQ(error2("\\\\SERVER\\Locked\\x"), 75);
  // A share's own password is no user logon: no conflict with alice.
  ASSERT_EQ(pc2.network().WNetAddConnection2A(Res("\\\\SERVER\\Locked"), "sharepw", "dummy", 0), 0);
  EXPECT_EQ(error2("\\\\SERVER\\Locked\\x"), 0);

  // A host going offline mid-run.
  lan_.AddHost("SERVER").Online(false);
  // The connections made above are still in place, yet the path fails with 52 once the host is
  // offline.
  EXPECT_EQ(error2("\\\\SERVER\\Data\\x"), 52);
}

}  // namespace
}  // namespace tov::os
