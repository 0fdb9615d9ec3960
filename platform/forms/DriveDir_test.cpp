#include "platform/forms/DriveDir.h"

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

class frmFolders : public Form {
 public:
  explicit frmFolders(Ui& ui) : Form(ui, "frmFolders", {.caption = "Folders"}) {
    drv.OnChange = [this] { events.push_back("drv " + drv.Drive()); };
    dir.OnChange = [this] { events.push_back("dir " + dir.Path()); };
  }
  std::vector<std::string> events;
  DriveListBox drv{*this, "drv", {.at = {120, 120, 2400, 315}}};
  DirListBox dir{*this, "dir", {.at = {120, 480, 2400, 1800}}};
};

// The order of the members matters: the network needs the folder, the machine the network, and the
// form the machine's Ui.
class DriveDirTest : public ::testing::Test {
 protected:
  DriveDirTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})) {
    os::testing::FailOnUncaught(pc_.loop());
    c_ = pc_.files().Resolve("C:\\");
  }
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  std::filesystem::path c_;
  frmFolders form_{pc_.Service<Ui>()};
};

TEST_F(DriveDirTest, DrivesAreTheMachinesOwnAndItsMappedShares) {
  lan_.AddHost("SRV").Guest(true).Share("Data", tmp_.path() / "srv");
  os::NetResource res{
      .dwType = os::RESOURCETYPE_DISK, .lpLocalName = "M:", .lpRemoteName = "\\\\SRV\\Data"};
  ASSERT_EQ(pc_.network().WNetAddConnection2A(res, nullptr, "", 0), 0);
  ASSERT_EQ(form_.drv.ListCount(), 2);
  EXPECT_EQ(form_.drv.List(0), "c: [" + c_.filename().string() + "]");
  EXPECT_EQ(form_.drv.List(1), "m: [\\\\SRV\\Data]");
  EXPECT_EQ(form_.drv.Drive(), form_.drv.List(0));
  form_.drv.Drive("M");
  EXPECT_EQ(form_.drv.Drive(), "m: [\\\\SRV\\Data]");
  form_.drv.Drive("m: [\\\\SRV\\Data]");  // unchanged: no second Change
  EXPECT_EQ(os::testing::ErrorOf([&] { form_.drv.Drive("Q"); }), 68);
  // The repeated M and the refused Q have left no entry.
  EXPECT_EQ(form_.events, (std::vector<std::string>{"drv m: [\\\\SRV\\Data]"}));
}

TEST_F(DriveDirTest, FolderListKeepsTheHighlightApartFromTheOpenFolder) {
  std::filesystem::create_directories(c_ / "Data" / "b");
  std::filesystem::create_directories(c_ / "Data" / "A");
  os::testing::WriteFile(c_ / "Data" / "file.txt");
  DirListBox& dir = form_.dir;
  EXPECT_EQ(dir.Path(), "C:\\");
  dir.Path("c:\\Data\\");
  EXPECT_EQ(dir.Path(), "C:\\Data");
  ASSERT_EQ(dir.ListCount(), 2);  // folders only, in listing order
  EXPECT_EQ(dir.List(0), "C:\\Data\\A");
  EXPECT_EQ(dir.List(1), "C:\\Data\\b");
  EXPECT_EQ(dir.List(-1), "C:\\Data");
  EXPECT_EQ(dir.List(-2), "C:\\");
  // Entries -1 and -2 use up the chain from C:\Data to the root, so -3 lies beyond it.
  EXPECT_EQ(os::testing::ErrorOf([&] { (void)dir.List(-3); }), 381);
  EXPECT_EQ(os::testing::ErrorOf([&] { (void)dir.List(2); }), 381);

  // False is 0, vbModeless, so the call returns at once; the User calls below are accepted only on
  // a shown form.
  form_.Show(false);
  EXPECT_TRUE(dir.UserHighlight(1));
  EXPECT_EQ(dir.ListIndex(), 1);
  EXPECT_EQ(dir.Path(), "C:\\Data");  // highlighting opens nothing
  EXPECT_TRUE(dir.UserOpen(1));
  EXPECT_EQ(dir.Path(), "C:\\Data\\b");
  EXPECT_EQ(dir.ListIndex(), -1);
  EXPECT_TRUE(dir.UserOpen(-3));  // two up: the root
  EXPECT_EQ(dir.Path(), "C:\\");
  // Neither refused call raises Change, as the list of events below shows.
  EXPECT_EQ(os::testing::ErrorOf([&] { dir.Path("C:\\Gone"); }), 76);
  EXPECT_EQ(os::testing::ErrorOf([&] { dir.ListIndex(5); }), 380);
  EXPECT_EQ(form_.events,
            (std::vector<std::string>{"dir C:\\Data", "dir C:\\Data\\b", "dir C:\\"}));
  form_.Unload();
}

}  // namespace
}  // namespace tov::forms
