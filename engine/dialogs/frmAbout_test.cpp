/*
 * Tests the about box in two ways: opened by the engine's command, to check that one window is
 * reused and what it shows, and constructed directly, to check the support address. The second
 * test also checks that OpenWebAddress refuses what is not a web address.
 */
#include "engine/dialogs/frmAbout.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dialogs/MakerPages.h"
#include "engine/folders/MonitorWorld_testing.h"

namespace tov {
namespace {

class AboutTest : public testing::MonitorWorld {};

TEST_F(AboutTest, ShowFrmAboutShowsOneBoxAndBringsItForward) {
  ui_.LeaveOpen("frmAbout");
  engine_->ExecAddinCommand("ShowFrmAbout", false, Variant(""), Variant(""), Variant(""),
                            Variant(""));
  auto about = std::dynamic_pointer_cast<frmAbout>(g().gfrmAbout);
  ASSERT_NE(about, nullptr);
  ASSERT_TRUE(about->IsShown());
  // Not loaded again: what it shows now stays.
  about->lblVersionInfo.Caption("still here");
  engine_->ExecAddinCommand("ShowFrmAbout", false, Variant(""), Variant(""), Variant(""),
                            Variant(""));
  EXPECT_EQ(g().gfrmAbout, about);
  EXPECT_EQ(about->lblVersionInfo.Caption(), "still here");
  ASSERT_EQ(ui_.ShownNamed("frmAbout").size(), 1u);

  // The record holds the texts as they were when the window was first shown. That is why it still
  // has "6.0.0" although the live label now says "still here".
  const auto shown = ui_.ShownNamed("frmAbout").at(0);
  EXPECT_EQ(shown.caption, g().lang->GetStr(152));
  EXPECT_EQ(shown.Text("lblVersion"), g().lang->GetStr(154));
  EXPECT_EQ(shown.Text("lblVersionInfo"), "6.0.0");
  EXPECT_EQ(shown.Text("lblTovimer"), g().lang->GetStr(153, " PRO"));
  EXPECT_THAT(shown.Text("lblTovimer"), ::testing::StartsWith("Tovimer PRO"));
  EXPECT_EQ(shown.Text("lblCompany"), g().lang->GetStr(155));
  EXPECT_EQ(shown.Text("cmdClose"), g().lang->GetStr(6));
  EXPECT_EQ(shown.Text("lblTechSup"), g().lang->GetStr(424) + ":");
  EXPECT_EQ(shown.Text("lblWebsite"), "www.tovimer.example");
  // The logo comes from the program folder's pictures, stretched.
  EXPECT_EQ(shown.Control("Image1")->value, "logo.png");
  EXPECT_EQ(shown.Control("Image1")->at.width, 1512);
  EXPECT_EQ(forms::PictureSize(*about, "logo.png").width > 0, true);

  // Setting the button's Value acts as a click: its handler unloads the window, and Form_Unload
  // then sets UserClosedDialog.
  about->cmdClose.Value(true);
  EXPECT_FALSE(about->IsLoaded());
  EXPECT_TRUE(about->UserClosedDialog);
}

TEST_F(AboutTest, TheSupportLinkShowsTheStoredAddressAndOpensAWebAddress) {
  // Each case gives the stored setting, the label's text and the address that is opened. The first
  // row gains a scheme only when opened; the last has nothing stored and falls back to the maker's
  // page, which is shown without its scheme.
  struct Case {
    std::string stored, shown, opened;
  } cases[] = {
      {"help.example.org/desk", "help.example.org/desk", "http://help.example.org/desk"},
      {"https://help.example.org", "https://help.example.org", "https://help.example.org"},
      {"http://help.example.org", "http://help.example.org", "http://help.example.org"},
      {"ftp://help.example.org", "ftp://help.example.org", "http://ftp://help.example.org"},
      {"", "www.tovimer.example/support", "https://www.tovimer.example/support"},
  };
  for (const Case& c : cases) {
    // The setting must be in place before the window loads, because Form_Load copies it into the
    // label.
    g().techSupportURL = c.stored;
    auto about = std::make_shared<frmAbout>(g());
    // Nothing shows the window here. The caption is set in Form_Load, so this passes only if
    // reading the control loads the window.
    EXPECT_EQ(about->lblTMbackup.Caption(), c.shown) << c.stored;
    EXPECT_EQ(about->SupportAddress(), c.opened) << c.stored;
    about->Unload();
  }
  // Only web addresses are ever handed to the browser.
  OpenWebAddress(g(), "file:///etc/passwd", "test");
  OpenWebAddress(g(), "-x http://a", "test");
  // One log line is expected for each of the two refused addresses.
  EXPECT_THAT(LogWith("not a web address"), ::testing::SizeIs(2));
}

}  // namespace
}  // namespace tov
