/*
 * Drives both pages the way a user meets them: a whole add-in world is started, the host is given
 * the program names of the pages, and the sheets are opened through the host. It checks the joints
 * between the parts, such as captions from the add-in's own language table and a click that ends
 * up as a request in the log.
 */
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/Addin_testing.h"
#include "lang/clsAddinLang.h"
#include "platform/ol/PropertySheet.h"
#include "proppages/PageClasses.h"
#include "proppages/ctlFolderSync.h"
#include "proppages/ctlQuenbyOptions.h"

namespace tov::proppages {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// The host with the add-in loaded shows the pages through the class table.
class HostPagesTest : public ::testing::Test {
 protected:
  // The page classes are registered and named to the host before the start, so they are in place
  // by the time a sheet is asked for.
  HostPagesTest() {
    w.SetReg("ConnectMode", 0);
    RegisterPageClasses(w.pc);
    w.host.PropertyPages(kFolderSyncProgId, kOptionsProgId);
    w.Start();
    w.Advance(20);
  }
  addin::testing::AddinWorld w;
};

TEST_F(HostPagesTest, TheFolderPropertiesAndTheOptionsShowTheAddinsState) {
  w.user.LeaveOpen("frmFolderProperties");
  const auto sheet = w.host.ShowFolderProperties();
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->Caption(), "Inbox Properties");
  // The sheet is wider than its page by a fixed 360.
  EXPECT_EQ(sheet->Width(), kFolderSyncWidth + 360);
  auto& page = dynamic_cast<ctlFolderSync&>(*sheet->Page());
  const clsAddinLang& lang = *w.State()->lang;
  EXPECT_EQ(page.lblTovimer.Caption(), lang.GetStr(473));
  // The Inbox is not synced: Start, which goes to the engine.
  EXPECT_EQ(page.lblNotSynced.Caption(), lang.GetStr(475));
  ASSERT_TRUE(page.cmdStartSync.Visible() && page.cmdStartSync.Enabled());
  // Setting Value to true is the click; the handler has run when the call returns.
  page.cmdStartSync.Value(true);
  EXPECT_THAT(w.Log(), Contains(HasSubstr("clsSrvInterface.SendToSrv: SyncAllFolders with params: "
                                          "False; ")));
  EXPECT_THAT(w.Log(), Contains("OCX:ctlFldSync.UserControl_Initialize runs"));

  // The options replace the open sheet; the version is the add-in's.
  w.user.LeaveOpen("frmOptionsSheet");
  const auto options = w.host.ShowOptions();
  // The host shows one sheet at a time, so opening the options unloads the folder sheet.
  EXPECT_FALSE(sheet->IsLoaded());
  auto& about = dynamic_cast<ctlQuenbyOptions&>(*options->Page());
  EXPECT_EQ(about.lblVersionInfo.Caption(), "6.0.0");
  EXPECT_EQ(about.lblVersion.Caption(), "Tovimer PRO " + lang.GetStr(154));
  EXPECT_EQ(w.host.OpenSheet(), options);
  options->cmdCancel.Value(true);
  EXPECT_EQ(w.host.OpenSheet(), nullptr);
  EXPECT_THAT(w.Log(), Contains("OCX:CleanUPocx runs.."));

  // No explorer: no folder properties.
  w.world.User().CloseExplorer();
  w.Advance(20);
  // The host answers null here, so callers have to check the result before using it.
  EXPECT_EQ(w.host.ShowFolderProperties(), nullptr);
}

}  // namespace
}  // namespace tov::proppages
