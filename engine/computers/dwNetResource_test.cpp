/*
 * Checks dwNetResource, dwNetwork and dwRemoteNameInfo against a fake network whose hosts, shares
 * and failures are set through lan. A test names or loads a resource, makes the call and compares
 * names, error numbers, texts and log lines. dwNetResource raises its failures, while dwNetwork
 * returns them and keeps LastError, so the two are checked in different ways. Several error texts
 * are checked both with and without languages, since the wording must be the same either way.
 */
#include "engine/computers/dwNetResource.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/dwNetwork.h"
#include "engine/computers/dwRemoteNameInfo.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The tests also expect a host SERVER, which is not added here and so comes from ComputersWorld.
class NetResourceTest : public ::testing::Test, protected testing::ComputersWorld {
 protected:
  // PC2 has a plain and a hidden share, PC3 is kept out of browsing and PC4 is down, so a listing
  // can be checked for what it leaves out.
  NetResourceTest() {
    lan.AddHost("PC2").Share("Tovimer", tmp.path() / "pc2").Share("C$", tmp.path() / "pc2c");
    lan.AddHost("PC3").Browsable(false);
    lan.AddHost("PC4").Online(false);
  }

  // The error a connection to remote raises, with languages or without.
  Error ConnectError(const std::string& remote, bool languages,
                     const std::optional<std::string>& user = "anna") {
    // A new resource for each call keeps LastError of an earlier failure out of the comparison
    // below.
    dwNetResource res(g());
    res.UseLanguages(languages);
    res.RemoteName(remote);
    try {
      // PC2 does not accept this password, so even a host with no failure set refuses the
      // connection.
      res.WNetAddConnection2("anna-secret-x", user, 0);
    } catch (const Error& e) {
      EXPECT_EQ(res.LastError, e.Number());
      return e;
    }
    ADD_FAILURE() << "no error for " << remote;
    // Reached when nothing was raised; the test has already failed, and error 0 merely lets the
    // caller finish.
    return Error(0, "", "");
  }

  static std::vector<std::string> Names(const NetResources& list) {
    std::vector<std::string> names;
    for (const auto& r : list) names.push_back(r->RemoteName());
    return names;
  }
};

TEST_F(NetResourceTest, TextsKeepOneTerminatingNul) {
  struct Case {
    std::string given;
    std::string read;
  };
  // The third text already ends in NUL and must not read back with it. It is joined from two parts
  // because a plain literal would be cut at the NUL.
  const Case cases[] = {
      {"\\\\PC2\\Tovimer", "\\\\PC2\\Tovimer"},
      {"", ""},
      {std::string("M:") + '\0', "M:"},
      {"x", "x"},
  };
  for (const Case& c : cases) {
    dwNetResource res(g());
    res.RemoteName(c.given);
    res.LocalName(c.given);
    EXPECT_EQ(res.RemoteName(), c.read);
    EXPECT_EQ(res.LocalName(), c.read);
  }
  dwNetResource res(g());
  // The record leaves the comment unset, which must read back as an empty text.
  res.Load({.dwScope = 2,
            .dwType = 1,
            .dwDisplayType = 3,
            .dwUsage = 1,
            .lpRemoteName = "\\\\PC2\\Tovimer"});
  EXPECT_EQ(res.RemoteName(), "\\\\PC2\\Tovimer");
  EXPECT_EQ(res.Comment(), "");
  EXPECT_EQ(res.dwDisplayType(), 3);
}

TEST_F(NetResourceTest, MachinesAndTheirVisibleShares) {
  dwNetResource root(g());
  const NetResources machines = root.EnumMachinesInNetwork();
  // PC3 is not browsable and PC4 is offline, so neither may appear.
  EXPECT_THAT(Names(machines), ElementsAre("\\\\PC2", "\\\\SERVER"));
  EXPECT_EQ(machines[0]->dwDisplayType(), 2);

  // C$ is left out, as a name ending in $ marks a hidden share.
  EXPECT_THAT(Names(machines[0]->EnumSharesInMachine()), ElementsAre("\\\\PC2\\Tovimer"));
  EXPECT_TRUE(LogHolds("WNetEnumResource found resource: \\\\PC2\\Tovimer"));

  // The machine goes down after it was listed. Error 53 then counts as a known refusal:
  // EnumChildResources gives no value, and EnumSharesInMachine turns that into an empty list.
  lan.AddHost("SERVER").Online(false);
  EXPECT_THAT(machines[1]->EnumSharesInMachine(), IsEmpty());
  EXPECT_FALSE(machines[1]->EnumChildResources(2, 1, 1).has_value());
  EXPECT_TRUE(LogHolds(
      "dwNetResource.EnumChildResources: NONfatal err# from WnetOpenEnumRoot/WnetOpenEnum: 53"));

  // A machine that answers but has no shares gives an empty list, which must stay distinct from
  // the missing value above.
  lan.AddHost("EMPTY");
  dwNetResource empty(g());
  empty.Load({.dwScope = 2, .dwDisplayType = 2, .dwUsage = 2, .lpRemoteName = "\\\\EMPTY"});
  auto none = empty.EnumChildResources(2, 1, 1);
  ASSERT_TRUE(none.has_value());
  EXPECT_THAT(*none, IsEmpty());
}

TEST_F(NetResourceTest, OtherEnumerationFailuresAreFatal) {
  // Unlike 53, error 1240 is not among the tolerated numbers, so it must come out of
  // EnumSharesInMachine, with the text naming the inner call that failed.
  lan.AddHost("ODD").Fail(1240);
  dwNetResource odd(g());
  odd.Load({.dwScope = 2, .dwDisplayType = 2, .dwUsage = 2, .lpRemoteName = "\\\\ODD"});
  try {
    odd.EnumSharesInMachine();
    ADD_FAILURE();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 1240);
    EXPECT_EQ(e.Description(),
              "A DLL networkerror occurred; DLL errornumber: 1240\r\nThe error occured in "
              "dwNetResource.EnumChildResources->WNetOpenEnum");
  }
  EXPECT_TRUE(LogHolds(
      "dwNetResource.EnumChildResources: FATAL err# from WnetOpenEnumRoot/WnetOpenEnum: 1240"));
}

TEST_F(NetResourceTest, SharesOfAnythingButAMachineRaise31000) {
  const std::string text =
      "The method 'EnumSharesInMachine()' can only be called on a valid dwNetresource object of "
      "type SERVER";
  for (bool languages : {false, true}) {
    dwNetResource res(g());
    res.UseLanguages(languages);
    // Display type 3 is a share, while the machines listed above have 2.
    res.dwDisplayType(3);
    try {
      res.EnumSharesInMachine();
      ADD_FAILURE();
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 31000);
      EXPECT_EQ(e.Source(), "dwNetResource");
      EXPECT_EQ(e.Description(), text);
    }
  }
}

TEST_F(NetResourceTest, ErrorTextsFillTheirPlaceholders) {
  // 55 and 1330 have texts of their own, filled with the remote name and, for 1330, the user as
  // well. 999 has none and falls back to the general text with the number.
  lan.AddHost("GONE").Fail(55);
  lan.AddHost("OLD").Fail(1330);
  lan.AddHost("ODD").Fail(999);
  for (bool languages : {false, true}) {
    SCOPED_TRACE(languages);
    EXPECT_EQ(ConnectError("\\\\GONE", languages).Description(),
              "The computer \\\\GONE is not available. Please check if the computer is up and "
              "running and try again.");
    EXPECT_EQ(ConnectError("\\\\OLD", languages).Description(),
              "The password on \\\\OLD has expired.\r\n\r\nChange your password on anna and try "
              "again");
  }
  EXPECT_EQ(ConnectError("\\\\PC2", false).Description(),
            "Username and/or password are incorrect, please try again");
  EXPECT_EQ(ConnectError("\\\\ODD", false).Description(),
            "A DLL networkerror occurred; DLL errornumber: 999\r\nThe error occured in "
            "dwNetResource.WNetAddConnection2");
  EXPECT_EQ(ConnectError("\\\\PC4", false).Number(), 53);
}

TEST_F(NetResourceTest, ExtendedErrorRaisesTheProvidersCode) {
  // 1208 says that the provider holds the real error, so the raised number must be its 4321 and
  // not 1208.
  lan.AddHost("ODD").Fail(1208, 4321, "provider says no", "OtherNet");
  const Error e = ConnectError("\\\\ODD", false);
  EXPECT_EQ(e.Number(), 4321);
  EXPECT_EQ(e.Description(),
            "The network providor OtherNet returned the following error:\r\nprovider says no");

  dwNetwork net(pc().network());
  // Nothing is connected to ODD, so the cancel gives 2250. The connect after it returns 1208
  // itself, with the provider's 4321 found in LastNetError.
  EXPECT_EQ(net.WNetCancelConnection2("\\\\ODD", 0, true), 2250);
  EXPECT_EQ(net.LastError, 2250);
  EXPECT_EQ(net.WNetAddConnection("\\\\ODD", "", ""), 1208);
  ASSERT_NE(net.LastNetError, nullptr);
  EXPECT_EQ(net.LastNetError->dwErrorCode, 4321);
  EXPECT_EQ(net.LastNetError->szName, "OtherNet");
}

TEST_F(NetResourceTest, NetworkCallsReportResults) {
  // Extended logging must be on before the connects, or the log checks at the end would have
  // nothing to find.
  g().gbEXLOG = true;
  dwNetwork net(pc().network());
  EXPECT_EQ(net.WNetGetUser(), "user");
  EXPECT_EQ(net.WNetGetUser("\\\\PC2"), "");
  EXPECT_EQ(net.WNetGetConnection("M:"), "");
  EXPECT_EQ(net.WNetConnectionDialog(0, 1), 1223);

  dwNetResource drive(g());
  drive.RemoteName("\\\\PC2\\Tovimer");
  drive.LocalName("M:");
  EXPECT_EQ(drive.WNetAddConnection2("anna-secret", "anna", 0), 0);
  EXPECT_EQ(net.WNetGetUser("M:"), "anna");
  EXPECT_EQ(net.WNetGetConnection("M:"), "\\\\PC2\\Tovimer");
  dwRemoteNameInfo info(pc().network());
  // Level 2 fills all three texts: M:\Data splits into the connection \\PC2\Tovimer and the
  // remaining path \Data.
  EXPECT_EQ(info.Load("M:\\Data", REMOTE_NAME_INFO_LEVEL), 0);
  EXPECT_EQ(info.lpUniversalName, "\\\\PC2\\Tovimer\\Data");
  EXPECT_EQ(info.lpConnectionName, "\\\\PC2\\Tovimer");
  EXPECT_EQ(info.lpRemainingPath, "\\Data");
  EXPECT_EQ(net.WNetCancelConnection("M:", true), 0);

  // Extended logging names the result, never the password.
  EXPECT_EQ(os::testing::ErrorOf([&] { drive.WNetAddConnection2("bad-secret", "anna", 0); }), 1326);
  EXPECT_TRUE(LogHolds("dwNetresource.WnetAddconnection2: lres= 1326 dllerrorcode: 1326"));
  // Both passwords used here contain this word, so one search covers the connect that succeeds and
  // the one that fails.
  EXPECT_FALSE(LogHolds("secret"));
}

}  // namespace
}  // namespace tov
