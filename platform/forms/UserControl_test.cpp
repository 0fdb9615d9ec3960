/*
 * Tests how a user control behaves on its form. Scripted input clicks a form of two identical
 * pages by their control paths and takes snapshots to see which page is shown, while counters in
 * the page class tell how often each event ran. The last test checks that a control whose name
 * lies outside the user control's path is refused while the form is being made.
 */
#include "platform/forms/UserControl.h"

#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

// A page of two options and a note that counts its events.
class ctlPage : public UserControl {
 public:
  ctlPage(Form& form, std::string name)
      : UserControl(form, std::move(name), {60, 60, 3000, 2000}),
        optA(form, Child("optA"), {.at = {120, 120, 2000, 300}, .caption = "A"}),
        optB(form, Child("optB"), {.at = {120, 480, 2000, 300}, .caption = "B"}),
        lblNote(form, Child("lblNote"), {.at = {120, 840, 2000, 300}, .caption = "note"}) {
    Contain(optA, optB, lblNote);
  }

  OptionButton optA;
  OptionButton optB;
  Label lblNote;
  int inits = 0, shows = 0, resizes = 0, terminates = 0;

 protected:
  void UserControl_Terminate() override { ++terminates; }
  void UserControl_InitProperties() override { ++inits; }
  void UserControl_Show() override { ++shows; }
  void UserControl_Resize() override { ++resizes; }
};

class frmPages : public Form {
 public:
  explicit frmPages(Ui& ui) : Form(ui, "frmPages", {.caption = "Pages", .at = {0, 0, 4800, 3600}}) {
    // Set in the constructor's body, when both pages exist. Each click flips both pages, so one is
    // seen while the other is hidden.
    cmdSwap.OnClick = [this] {
      one.Visible(!one.Visible());
      two.Visible(!two.Visible());
    };
  }
  ctlPage one{*this, "one"};
  ctlPage two{*this, "two"};
  CommandButton cmdSwap{*this, "cmdSwap", {.at = {120, 3000, 1200, 375}}};

 protected:
  // A user control starts hidden, so each load has to show the first page, which raises its Show;
  // the second stays hidden until the swap.
  void Form_Load() override { one.Visible(true); }
};

class UserControlTest : public ::testing::Test {
 protected:
  UserControlTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), user_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
  }
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  testing::ScriptedUi user_;
};

TEST_F(UserControlTest, ItsControlsAreFoundByPathAndSeenOnlyWithIt) {
  auto form = std::make_shared<frmPages>(user_.ui());
  user_.On("frmPages")
      .Click("one.optB")
      .Snapshot()
      .Click("cmdSwap")
      .Click("two.optA")
      .Snapshot()
      .Do("click a hidden page's option",
          [](Form& f) { return !f.FindControl("one.optA")->UserClick(); })
      .Close();
  form->Show();
  // At most 20 passes, so a script that never closes the form fails at the assertion below instead
  // of hanging.
  for (int i = 0; i < 20 && form->IsLoaded(); ++i) pc_.loop().DoEvents();
  ASSERT_FALSE(form->IsLoaded());

  const auto& snaps = user_.Snapshots();
  ASSERT_EQ(snaps.size(), 2u);
  EXPECT_NE(snaps[0].Control("one.lblNote"), nullptr);
  EXPECT_EQ(snaps[0].Control("two.lblNote"), nullptr);
  EXPECT_EQ(snaps[1].Control("one.lblNote"), nullptr);
  // Each page's options are a group of their own.
  EXPECT_EQ(snaps[1].Control("two.optA")->value, "True");
  EXPECT_EQ(snaps[0].Control("one.optB")->value, "True");
  EXPECT_EQ(user_.Shown().at(0).Control("two.optA"), nullptr);
}

TEST_F(UserControlTest, ShowEachTimeItAppearsInitPropertiesOnceAndResize) {
  auto form = std::make_shared<frmPages>(user_.ui());
  form->Load();
  EXPECT_EQ(form->one.inits, 1);
  EXPECT_EQ(form->one.shows, 1);
  EXPECT_TRUE(form->one.Ambient().UserMode);
  form->one.Visible(true);  // already visible: no Show
  form->one.Visible(false);
  form->one.Visible(true);
  EXPECT_EQ(form->one.shows, 2);
  form->one.Move(0, 0, 4000, 2000);
  form->one.Move(100, 100);  // same size
  // The first move widens the page from 3000 to 4000 and counts as a resize; the second gives only
  // a new place, so the count stays at 1.
  EXPECT_EQ(form->one.resizes, 1);
  EXPECT_EQ(form->one.terminates, 0);
  form->Unload();
  EXPECT_EQ(form->one.terminates, 1);
  EXPECT_EQ(form->two.terminates, 1);  // also a page never shown
  form->Load();
  EXPECT_EQ(form->one.inits, 1);
  // The first load, the return from hidden and the second load make three; InitProperties stays at
  // one because the instance is the same.
  EXPECT_EQ(form->one.shows, 3);
  form->Unload();
  EXPECT_EQ(form->one.terminates, 2);
}

// A control may only join a user control under its path on the same form.
class ctlWrong : public UserControl {
 public:
  ctlWrong(Form& form, std::string child)
      : UserControl(form, "pg", {}), lbl(form, std::move(child), {}) {
    Contain(lbl);
  }
  Label lbl;
};

class frmWrong : public Form {
 public:
  frmWrong(Ui& ui, std::string child) : Form(ui, "frmWrong", {}), pg(*this, std::move(child)) {}
  ctlWrong pg;
};

TEST_F(UserControlTest, AControlOutsideItsPathIsRefused) {
  try {
    // The name lacks the "pg." prefix, so Adopt raises while the form's member is being
    // constructed and the next line is not reached.
    frmWrong wrong(user_.ui(), "lbl");
    ADD_FAILURE() << "accepted";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), err::kInvalidPropertyValue);
  }
  frmWrong right(user_.ui(), "pg.lbl");
  EXPECT_EQ(right.FindControl("pg.lbl")->Container(), &right.pg);
}

}  // namespace
}  // namespace tov::forms
