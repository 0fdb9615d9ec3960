/*
 * Checks the shared rules on when a job may start, and the helpers for folder suffixes and mode
 * names. The first test changes one TestGlobals step by step, so each expectation depends on the
 * flags set before it.
 */
#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"

namespace tov {
namespace {

TEST(SharedPredicatesTest, JobsStartOnlyWhenTheEngineIsReady) {
  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  testing::TestGlobals g(lan.AddMachine({.name = "PC1"}));
  g.geConnectMode = 0;
  EXPECT_FALSE(g.CanGetRemoteData(false) || g.CanPrepareFldSync(false));  // not ready yet
  g.gbInitReady = true;
  EXPECT_TRUE(g.CanGetRemoteData(false));
  EXPECT_TRUE(g.CanPrepareFldSync(false));
  EXPECT_FALSE(g.CanGetRemoteData(true));
  g.gbLocalModeLAN = true;
  EXPECT_FALSE(g.CanPrepareFldSync(false));
  EXPECT_TRUE(g.CanGetRemoteData(false));
  // Local mode LAN is still on here, yet mode 3 lets the folder preparation run.
  g.geConnectMode = 3;
  EXPECT_TRUE(g.CanPrepareFldSync(false));
  g.gbFldPrepEnabled = false;
  EXPECT_FALSE(g.CanPrepareFldSync(false));

  struct Ftp {
    int32_t mode;
    bool can;
  } modes[] = {{0, false}, {1, true}, {2, true}, {3, false}, {9, false}};
  // Folder preparation is still disabled and local mode LAN still on; neither stops an FTP
  // transfer in modes 1 and 2.
  for (const auto& m : modes) {
    g.geConnectMode = m.mode;
    EXPECT_EQ(g.CanTransferFTPData(false), m.can) << m.mode;
  }
  g.geConnectMode = 1;
  g.gbNoTLFldsIncluded = true;
  EXPECT_FALSE(g.CanTransferFTPData(false) || g.CanGetRemoteData(false));
  g.gbNoTLFldsIncluded = false;
  g.gbNoComps = true;
  EXPECT_FALSE(g.CanTransferFTPData(false) || g.CanGetRemoteData(false));
}

TEST(SharedPredicatesTest, SyncSuffixesAndModeNames) {
  // Case counts, and outer blanks go only along with a suffix: " Tasks " keeps its blanks.
  struct Case {
    const char* name;
    const char* result;
  } cases[] = {{"Calendar (SY)", "Calendar"}, {"  Calendar (SY-RO)", "Calendar"},
               {"Calendar(SY)", "Calendar"},  {"Calendar (sy)", "Calendar (sy)"},
               {" Tasks ", " Tasks "},        {"(SY)", ""},
               {"(SY) Inbox", "(SY) Inbox"}};
  for (const auto& c : cases) EXPECT_EQ(RemoveSyncSuffix(c.name), c.result) << c.name;
  const char* names[] = {"LAN", "FTP", "BOTH", "P2P"};
  for (int32_t m = 0; m < 4; ++m) EXPECT_EQ(GetConnectModeName(m), names[m]);
  // Numbers outside 0 to 3 give an empty name.
  EXPECT_EQ(GetConnectModeName(9), "");
  EXPECT_EQ(GetConnectModeName(-1), "");
}

}  // namespace
}  // namespace tov
