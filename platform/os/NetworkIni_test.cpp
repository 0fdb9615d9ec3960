/*
 * Lays out real folders and a settings file in a temporary directory, reads the file into a
 * network table and starts a machine over that table. The first test then looks at the result from
 * the outside, through network browsing, connecting and file paths. The second calls the reader
 * alone, with a missing file and with texts it must refuse.
 */
#include "platform/os/NetworkIni.h"

#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/Error.h"
#include "platform/os/Machine.h"
#include "platform/os/Machine_testing.h"

namespace tov::os {
namespace {

namespace fs = std::filesystem;

// A production machine's network.ini: SRV with a mounted share, HID that
// is not browsed, GONE whose mount is not there, and drive M.
class NetworkIniTest : public ::testing::Test {
 protected:
  NetworkIniTest() {
    fs::create_directories(tmp_.path() / "mnt/data");
    fs::create_directories(tmp_.path() / "mnt/hid");
    fs::create_directories(tmp_.path() / "mnt/m");
    testing::WriteFile(tmp_.path() / "mnt/data/file.txt", "x");
    const std::string mnt = (tmp_.path() / "mnt").string();
    // The drive key is a small m, so the later lookups of M: also rest on the reader folding it to
    // a capital.
    Write(
        "; the mounts of this computer\n"
        "[host SRV]\n"
        "share Data = " +
        mnt +
        "/data\n"
        "comment = The office server\n"
        "[host HID]\n"
        "share Data = " +
        mnt +
        "/hid\n"
        "browse = no\n"
        "[host GONE]\n"
        "share Data = " +
        mnt +
        "/gone\n"
        "[drives]\n"
        "m = " +
        mnt + "/m\n");
  }
  // The temporary stream is closed at the end of the statement, so the text is written out before
  // the reader opens the file. Opening it truncates, so a second call replaces the earlier text.
  void Write(const std::string& text) { std::ofstream(tmp_.path() / "network.ini") << text; }
  // The file must be written before this runs. The returned machine belongs to machine_ and lives
  // until the fixture ends or Start is called again.
  Machine& Start() {
    auto table = std::make_shared<NetworkTable>();
    std::map<char, fs::path> drives = ReadNetworkIni(tmp_.path() / "network.ini", *table);
    machine_ =
        std::make_unique<Machine>(MachineOptions{.name = "PC1",
                                                 .home = tmp_.path() / "home",
                                                 .manual_time = time_,
                                                 .network = std::make_shared<Network>(table, "bob"),
                                                 .drives = std::move(drives)});
    return *machine_;
  }
  static NetResource Res(const std::string& remote) {
    NetResource r;
    r.dwType = RESOURCETYPE_DISK;
    r.lpRemoteName = remote;
    return r;
  }

  testing::TempDir tmp_;
  std::shared_ptr<ManualTime> time_ = std::make_shared<ManualTime>(1709283600000);
  std::unique_ptr<Machine> machine_;
};

TEST_F(NetworkIniTest, MountedHostsAreListedAndTheirSharesRead) {
  Machine& pc = Start();
  Network& net = pc.network();
  // Listed: browsable hosts whose mount is there.
  NetResource group;
  group.dwDisplayType = RESOURCEDISPLAYTYPE_DOMAIN;
  int32_t handle = 0;
  ASSERT_EQ(net.WNetOpenEnumA(RESOURCE_GLOBALNET, 0, 0, &group, handle), 0);
  std::vector<std::string> hosts;
  // Leaves on the first nonzero result, which after the last entry is 259.
  for (;;) {
    NetResource e;
    int32_t count = 1;
    if (net.WNetEnumResourceA(handle, count, e) != 0) break;
    hosts.push_back(e.lpRemoteName + " " + e.lpComment);
  }
  net.WNetCloseEnum(handle);
  // HID drops out through browse = no, GONE because its folder was never created.
  EXPECT_EQ(hosts, (std::vector<std::string>{"\\\\SRV The office server"}));
  // The mount has logged on: any logon, or none, is taken.
  EXPECT_EQ(net.WNetAddConnection2A(Res("\\\\SRV\\Data"), nullptr, nullptr, 0), 0);
  // Leaving a host out of browsing does not close it: HID still takes a connection, under a name
  // and password found nowhere in the file.
  EXPECT_EQ(net.WNetAddConnection2A(Res("\\\\HID\\Data"), "pw", "someone", 0), 0);
  EXPECT_EQ(pc.files().List("\\\\SRV\\Data\\*.*"), (std::vector<std::string>{"file.txt"}));
  // A host whose folders are gone is offline.
  EXPECT_EQ(net.WNetAddConnection2A(Res("\\\\GONE\\Data"), nullptr, nullptr, 0), kErrBadNetPath);
  // The host's state follows the folder as it is now, not as it was when the file was read. The
  // connection made above does not help: a new one gives 53 and listing files raises 52.
  fs::remove_all(tmp_.path() / "mnt/data");
  EXPECT_EQ(net.WNetAddConnection2A(Res("\\\\SRV\\Data"), nullptr, nullptr, 0), kErrBadNetPath);
  EXPECT_EQ(testing::ErrorOf([&] { (void)pc.files().List("\\\\SRV\\Data\\*.*"); }), 52);
  // [drives] maps a letter.
  EXPECT_TRUE(pc.files().FolderExists("M:\\"));
  EXPECT_EQ(pc.files().Resolve("M:\\x"), tmp_.path() / "mnt/m/x");
}

TEST_F(NetworkIniTest, AMissingFileIsNoNetworkAndABadLineNamesItself) {
  NetworkTable table;
  EXPECT_TRUE(ReadNetworkIni(tmp_.path() / "none.ini", table).empty());
  EXPECT_TRUE(table.hosts().empty());
  // In turn: no equals sign, a folder that is not absolute, a drive letter below D, an unknown
  // section, and a setting before any section.
  for (const char* bad : {"[host SRV]\nshare Data\n", "[host SRV]\nshare Data = relative\n",
                          "[drives]\nC = /tmp\n", "[other]\n", "browse = no\n"}) {
    SCOPED_TRACE(bad);
    Write(bad);
    NetworkTable t;
    try {
      ReadNetworkIni(tmp_.path() / "network.ini", t);
      ADD_FAILURE() << "accepted";
    } catch (const Error& e) {
      EXPECT_EQ(e.Number(), 5);
      EXPECT_NE(e.Description().find("line "), std::string::npos);
    }
  }
}

}  // namespace
}  // namespace tov::os
