#include "platform/forms/Containers.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/TabControl.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

using ::testing::ElementsAre;

// Two frames with two option buttons each, two more on the form, and a tab
// control whose second tab holds a frame of its own.
class frmBoxes : public Form {
 public:
  explicit frmBoxes(Ui& ui) : Form(ui, "frmBoxes", {.caption = "Boxes", .at = {0, 0, 6000, 5000}}) {
    for (OptionButton* o : {&optA1, &optA2}) o->PlaceIn(fraA);
    for (OptionButton* o : {&optB1, &optB2}) o->PlaceIn(fraB);
    txtOnTab0.PlaceIn(tabs, 0);
    fraOnTab1.PlaceIn(tabs, 1);
    cmdInner.PlaceIn(fraOnTab1);
    imgLogo.PlaceIn(pic);
    tabs.OnClick = [this](int16_t previous) {
      events.push_back("tabs_Click " + std::to_string(previous) + "->" +
                       std::to_string(tabs.Tab()));
    };
    cmdInner.OnClick = [this] { events.push_back("cmdInner_Click"); };
    txtOnTab0.OnLostFocus = [this] { events.push_back("txtOnTab0_LostFocus"); };
  }
  std::vector<std::string> events;

  Frame fraA{*this, "fraA", {.at = {120, 120, 2400, 900}, .caption = "A"}};
  OptionButton optA1{*this, "optA1", {.at = {120, 240, 2000, 255}}};
  OptionButton optA2{*this, "optA2", {.at = {120, 540, 2000, 255}}};
  Frame fraB{*this, "fraB", {.at = {2640, 120, 2400, 900}, .caption = "B"}};
  OptionButton optB1{*this, "optB1", {.at = {120, 240, 2000, 255}}};
  OptionButton optB2{*this, "optB2", {.at = {120, 540, 2000, 255}}};
  OptionButton optF1{*this, "optF1", {.at = {120, 1140, 2000, 255}}};
  OptionButton optF2{*this, "optF2", {.at = {120, 1440, 2000, 255}}};
  TabControl tabs{
      *this, "tabs", {.at = {120, 1800, 5000, 2000}, .captions = {"One", "Two", "Three"}}};
  TextBox txtOnTab0{*this, "txtOnTab0", {.at = {120, 400, 1200, 315}}};
  Frame fraOnTab1{*this, "fraOnTab1", {.at = {120, 400, 3000, 1200}}};
  CommandButton cmdInner{*this, "cmdInner", {.at = {120, 300, 1200, 375}, .caption = "Inner"}};
  PictureBox pic{*this, "pic", {.at = {120, 3900, 1800, 900}}};
  Image imgLogo{*this, "imgLogo", {.at = {0, 0, 600, 300}, .picture = "logo.png"}};
  Line line{*this, "line", {.x1 = 0, .y1 = 4850, .x2 = 6000, .y2 = 4850}};
};

// A PNG header of that many pixels: all that a size needs.
void WritePng(const std::filesystem::path& file, uint32_t width, uint32_t height) {
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string("\0\0\0\x0dIHDR", 8);
  for (const uint32_t v : {width, height})
    for (int shift = 24; shift >= 0; shift -= 8) bytes += static_cast<char>((v >> shift) & 0xFF);
  bytes += std::string(5, '\0');
  std::ofstream(file, std::ios::binary) << bytes;
}

class ContainersTest : public ::testing::Test {
 protected:
  ContainersTest()
      : lan_(tmp_.path()),
        pc_(lan_.AddMachine({.name = "PC1", .program_folder = tmp_.path() / "program"})) {
    os::testing::FailOnUncaught(pc_.loop());
    std::filesystem::create_directories(tmp_.path() / "program" / "images");
    WritePng(tmp_.path() / "program" / "images" / "logo.png", 100, 40);
    std::ofstream(tmp_.path() / "program" / "images" / "notes.png") << "not a picture";
  }
  static int32_t ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  }
  void Pump(Form& f) {
    while (f.IsShown()) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(50);
    }
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  std::shared_ptr<frmBoxes> form_ = std::make_shared<frmBoxes>(pc_.Service<Ui>());
};

TEST_F(ContainersTest, OptionButtonsGroupPerContainer) {
  frmBoxes& f = *form_;
  f.optA1.Value(true);
  f.optB1.Value(true);
  f.optF1.Value(true);
  f.optA2.Value(true);
  f.optF2.Value(true);
  EXPECT_FALSE(f.optA1.Value());
  EXPECT_TRUE(f.optA2.Value());
  EXPECT_TRUE(f.optB1.Value());  // its frame is another group
  EXPECT_FALSE(f.optF1.Value());
  EXPECT_TRUE(f.optF2.Value());
  EXPECT_EQ(ErrorOf([&] { f.fraA.PlaceIn(f.optA1); }), 380);  // no container inside itself
}

TEST_F(ContainersTest, WhatAContainerHoldsShowsAndTakesInputOnlyWithIt) {
  testing::ScriptedUi user(pc_);
  frmBoxes& f = *form_;
  user.On("frmBoxes")
      .Type("txtOnTab0", "x")
      .Do("click the button on a tab not shown",
          [](Form& form) { return !form.FindControl("cmdInner")->UserClick(); })
      .Tab("tabs", 1)
      .Click("cmdInner")
      .Do("hide the frame",
          [&](Form&) {
            f.fraOnTab1.Visible(false);
            return !f.cmdInner.UserClick() && !f.cmdInner.IsShown();
          })
      .Do("disable the frame",
          [&](Form&) {
            f.fraOnTab1.Visible(true);
            f.fraOnTab1.Enabled(false);
            return f.cmdInner.IsShown() && !f.cmdInner.UserClick();
          })
      .Close();
  f.Show();
  Pump(f);
  EXPECT_THAT(f.events, ElementsAre("txtOnTab0_LostFocus", "tabs_Click 0->1", "cmdInner_Click"));
  const testing::ShownRecord& shown = user.Shown().at(0);
  EXPECT_NE(shown.Control("txtOnTab0"), nullptr);
  EXPECT_EQ(shown.Control("cmdInner"), nullptr);  // on tab 1, not shown at first
  EXPECT_EQ(shown.Control("tabs")->tab, 0);
  // Its place counts from its container's.
  EXPECT_EQ(shown.Control("optA2")->at, (Rect{120, 540, 2000, 255}));
}

TEST_F(ContainersTest, TabControlRaisesClickWithThePreviousTab) {
  frmBoxes& f = *form_;
  f.tabs.Tab(2);
  f.tabs.Tab(2);  // unchanged
  f.tabs.Tab(0);
  EXPECT_THAT(f.events, ElementsAre("tabs_Click 0->2", "tabs_Click 2->0"));
  EXPECT_EQ(f.tabs.Tabs(), 3);
  EXPECT_EQ(f.tabs.TabCaption(1), "Two");
  EXPECT_EQ(ErrorOf([&] { f.tabs.Tab(3); }), 380);
  EXPECT_EQ(ErrorOf([&] { f.tabs.TabCaption(3); }), 381);

  f.Show();
  f.tabs.TabVisible(1, false);
  f.tabs.TabEnabled(2, false);
  EXPECT_FALSE(f.tabs.UserTab(1));
  EXPECT_FALSE(f.tabs.UserTab(2));
  EXPECT_EQ(f.tabs.Tab(), 0);
  // Fewer tabs move the current one onto the last.
  f.tabs.Tab(2);
  f.tabs.Tabs(2);
  EXPECT_EQ(f.tabs.Tab(), 1);
  EXPECT_EQ(f.tabs.TabCaption(1), "Two");
  f.Unload();
  // Its design comes back with the next load.
  EXPECT_EQ(f.tabs.Tabs(), 3);
  EXPECT_TRUE(f.tabs.TabVisible(1));
}

TEST_F(ContainersTest, PicturesComeByNameFromTheImagesFolder) {
  frmBoxes& f = *form_;
  // Reading what a backend draws loads nothing.
  EXPECT_EQ(f.imgLogo.Drawn().picture, "logo.png");
  EXPECT_FALSE(f.IsLoaded());
  // Without Stretch the image takes the picture's size.
  EXPECT_EQ(f.imgLogo.Width(), 1500);
  EXPECT_EQ(f.imgLogo.Height(), 600);
  f.imgLogo.Stretch(true);
  f.imgLogo.Move(0, 0, 1512, 624);
  EXPECT_EQ(f.imgLogo.Width(), 1512);
  EXPECT_EQ(PictureSize(f, "logo.png"), (Size{1500, 600}));
  for (const char* bad : {"missing.png", "notes.png", "../images/logo.png", "", "sub\\logo.png"})
    EXPECT_EQ(ErrorOf([&] { f.pic.Picture(bad); }), std::string(bad).empty() ? 0 : 53) << bad;
  f.pic.Picture("logo.png");
  f.pic.BackColor(vbBlue);
  EXPECT_EQ(f.pic.Drawn().picture, "logo.png");
  EXPECT_EQ(f.pic.Drawn().back_color, vbBlue);

  EXPECT_EQ(f.line.X2(), 6000);
  f.line.BorderWidth(2);
  f.line.BorderColor(vbBlue);
  EXPECT_EQ(f.line.Drawn().border_width, 2);
  EXPECT_EQ(ErrorOf([&] { f.line.BorderWidth(0); }), 380);
}

}  // namespace
}  // namespace tov::forms
