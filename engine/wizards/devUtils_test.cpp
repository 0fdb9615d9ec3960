/*
 * Compares the logged blocks word for word with two partners built by hand, one reached over both
 * routes and one over FTP alone. The log may already hold lines from the set-up, so the test notes
 * its size first and looks at what was added after it.
 */
#include "engine/wizards/devUtils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/Computers_testing.h"
#include "engine/computers/clsComputer.h"

namespace tov {
namespace {

using ::testing::ElementsAre;

class LogComputersTest : public ::testing::Test, protected testing::ComputersWorld {};

TEST_F(LogComputersTest, OneBlockPerPartnerWithItsCurrentFolders) {
  const size_t before = Log().size();
  // An empty list must leave the log as it was, without even the closing empty line of a block.
  devUtils::LogComputers(g(), {});
  EXPECT_EQ(Log().size(), before);

  auto both = std::make_shared<clsComputer>(g());
  both->ID("L002");
  both->Name("PC2");
  both->ConnectModeForRun(2);
  both->SavePathLAN("\\\\S\\ToviServer\\PC1\\PC2");
  both->RemotePathLAN("\\\\S\\ToviServer\\PC2\\PC1");
  both->SavePathLANlocal("C:\\Q\\L002");
  both->SavePathFTPlocal("C:\\Q\\OUT");
  both->RemotePathFTPlocal("C:\\Q\\IN");
  both->SavePathFTPserver("/t/PC1/PC2");
  both->RemotePathFTPserver("/t/PC2/PC1");
  auto ftp = std::make_shared<clsComputer>(g());
  ftp->ID("1R003");
  ftp->Name("PC3");
  ftp->ConnectModeForRun(1);
  // PC3 gets one folder and no more. Its other paths show that an unset folder still takes its
  // line, with nothing after the equals sign.
  ftp->SavePathFTPlocal("C:\\Q\\OUT");
  ftp->UseFtpForRemote(true);

  devUtils::LogComputers(g(), {both, ftp});
  const std::vector<std::string> log = Log();
  // Starts at the size noted above, so lines of the set-up cannot shift the expected ones.
  const std::vector<std::string> lines(log.begin() + static_cast<std::ptrdiff_t>(before),
                                       log.end());
  EXPECT_THAT(
      lines,
      ElementsAre(
          "COMPUTER PC2 L002 connectmode = BOTH Currently connecting via LAN",
          " SavePathlan = \\\\S\\ToviServer\\PC1\\PC2", " SavePathFTPserver = /t/PC1/PC2",
          " SavePathFTPlocal = C:\\Q\\OUT", " SavePathLANlocal = C:\\Q\\L002",
          "Current savepath set = \\\\S\\ToviServer\\PC1\\PC2",
          " RemotePathLAN = \\\\S\\ToviServer\\PC2\\PC1", " RemotePathFTPserver = /t/PC2/PC1",
          " RemotePathFTPlocal = C:\\Q\\IN", "Current RemotePath set = \\\\S\\ToviServer\\PC2\\PC1",
          "", "COMPUTER PC3 1R003 connectmode = FTP",
          " SavePathlan = ", " SavePathFTPserver = ", " SavePathFTPlocal = C:\\Q\\OUT",
          " SavePathLANlocal = ", "Current savepath set = C:\\Q\\OUT", " RemotePathLAN = ",
          " RemotePathFTPserver = ", " RemotePathFTPlocal = ", "Current RemotePath set = ", ""));

  // Through the FTP server, a LAN and FTP partner says so.
  both->UseFtpForRemote(true);
  devUtils::LogComputers(g(), {both});
  EXPECT_TRUE(LogHolds("COMPUTER PC2 L002 connectmode = BOTH Currently connecting via FTP"));
}

}  // namespace
}  // namespace tov
