// A computer whose registry file is found empty and is restored from the
// backup of an older good open: what it sends its partners afterwards is
// still taken by them. PCA and PCB meet on the LAN server and the FTP server.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/control/clsManager.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace restored_registry {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class RestoredRegistryTest : public ScenarioTest {
 protected:
  RestoredRegistryTest() : ScenarioTest(Mode::kLanAndFtp, /*persistent_registry=*/true) {}

  // The computer off and on again; with `emptied` its registry file is
  // found with no content, as a lost write leaves it. Each good open keeps
  // a backup of the file.
  void Restart(Computer& c, bool emptied) {
    c.Stop();
    const fs::path file = c.machine().Home() / "registry.sqlite";
    c.PowerOff();
    if (emptied) {
      for (const char* suffix : {"-wal", "-shm"}) fs::remove(file.string() + suffix);
      fs::resize_file(file, 0);
    }
    c.PowerOn();
  }

  // PCA switches PCB to the FTP server (a start) or back (an end), and PCB
  // reads it.
  void SendSwitch(int32_t kind) {
    A().g().goManager->FTPsendSyncMsg(kind);
    ReadMessages(B());
  }
};

TEST_F(RestoredRegistryTest, AStartOfFtpSyncAfterAnOlderRegistryIsTakenByThePartner) {
  Restart(A(), false);  // the backup: the registry before any switch
  StartAll();
  ASSERT_FALSE(HasFailure());
  SendSwitch(1);
  EXPECT_TRUE(B().Partner(A())->UseFtpForRemote());
  SendSwitch(3);
  EXPECT_FALSE(B().Partner(A())->UseFtpForRemote());
  EXPECT_EQ(B().Partner(A())->NrRecFTPESY(), 1);

  Restart(A(), true);
  ASSERT_TRUE(A().Start());
  EXPECT_THAT(A().LogWith("the registry file was refused (it is empty)"), SizeIs(1));
  SendSwitch(1);
  EXPECT_THAT(A().LogWith("clsManager.FTPsendSyncMsg: FTPSSY message 2 sent to computer PCB"),
              SizeIs(1));
  EXPECT_THAT(B().LogWith("Syncing via FTP is NOT ENABLED"), IsEmpty());
  EXPECT_THAT(B().LogWith("clsManager.pmsgFTPStartSyncing: FTPSSY message 2 received from "
                          "computer PCA"),
              Not(IsEmpty()));
  EXPECT_TRUE(B().Partner(A())->UseFtpForRemote());
  ExpectNoUnprovokedErrors();
}

}  // namespace restored_registry
}  // namespace tov::scenario
