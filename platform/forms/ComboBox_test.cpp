#include "platform/forms/ComboBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

// Two drop-down lists and a button, writing down their events; cmb keeps
// the focus while keep_focus is set.
class frmCombo : public Form {
 public:
  explicit frmCombo(Ui& ui) : Form(ui, "frmCombo", {.caption = "Combo"}) {
    cmb.OnClick = [this] { events.push_back("cmb_Click " + std::to_string(cmb.ListIndex())); };
    cmb.OnGotFocus = [this] { events.push_back("cmb_GotFocus"); };
    cmb.OnLostFocus = [this] { events.push_back("cmb_LostFocus"); };
    cmb.OnValidate = [this](bool& cancel) {
      events.push_back("cmb_Validate " + cmb.Text());
      cancel = keep_focus;
    };
    cmdGo.OnClick = [this] { events.push_back("cmdGo_Click"); };
  }
  std::vector<std::string> events;
  bool keep_focus = false;
  ComboBox cmb{*this, "cmb", {.at = {120, 120, 2400, 315}, .rows = {"one", "two"}}};
  ComboBox sorted{*this, "sorted", {.at = {120, 600, 2400, 315}, .sorted = true}};
  CommandButton cmdGo{*this, "cmdGo", {.at = {120, 1200, 1200, 375}, .caption = "Go"}};
};

class ComboBoxTest : public ::testing::Test {
 protected:
  ComboBoxTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})) {
    os::testing::FailOnUncaught(pc_.loop());
  }
  static int32_t ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  }
  void RunUntilClosed(Form& form) {
    form.Show();
    while (form.IsShown()) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(50);
    }
  }
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
};

TEST_F(ComboBoxTest, RowsKeepTheirItemDataTextFollowsThePickAndCodeRaisesClick) {
  frmCombo form(pc_.Service<Ui>());
  ComboBox& cmb = form.cmb;
  EXPECT_EQ(cmb.ItemData(1), 0);  // the design's rows have theirs
  cmb.AddItem("zero", 0);
  cmb.ItemData(0, 42);
  EXPECT_EQ(cmb.ListCount(), 3);
  EXPECT_EQ(cmb.Text(), "");
  cmb.ListIndex(2);
  cmb.ListIndex(2);  // no change, no click
  EXPECT_EQ(cmb.Text(), "two");
  cmb.AddItem("first", 0);
  EXPECT_EQ(cmb.ListIndex(), 3);  // still on "two"
  cmb.Text("zero");
  EXPECT_EQ(cmb.ItemData(cmb.ListIndex()), 42);
  cmb.RemoveItem(1);
  EXPECT_EQ(cmb.ListIndex(), -1);
  EXPECT_THAT(form.events, ::testing::ElementsAre("cmb_Click 2", "cmb_Click 1"));

  EXPECT_EQ(ErrorOf([&] { cmb.List(3); }), 381);
  EXPECT_EQ(ErrorOf([&] { cmb.ItemData(-1, 1); }), 381);
  EXPECT_EQ(ErrorOf([&] { cmb.ListIndex(3); }), 380);
  EXPECT_EQ(ErrorOf([&] { cmb.Text("none"); }), 380);
  EXPECT_EQ(ErrorOf([&] { cmb.AddItem("x", 4); }), 5);
  EXPECT_EQ(ErrorOf([&] { cmb.RemoveItem(3); }), 5);
  cmb.Clear();
  EXPECT_EQ(cmb.ListCount(), 0);
  EXPECT_EQ(cmb.ListIndex(), -1);

  // A sorted list puts a row without a place in alphabetical order,
  // whatever the case; a row with a place goes there.
  for (const char* row : {"beta", "Delta", "alpha", "charlie"}) form.sorted.AddItem(row);
  form.sorted.AddItem("last", 1);
  std::vector<std::string> rows;
  for (int32_t i = 0; i < form.sorted.ListCount(); ++i) rows.push_back(form.sorted.List(i));
  EXPECT_THAT(rows, ::testing::ElementsAre("alpha", "last", "beta", "charlie", "Delta"));
  // A new load brings the design back.
  form.Unload();
  EXPECT_EQ(cmb.ListCount(), 2);
  EXPECT_EQ(form.sorted.ListCount(), 0);
}

TEST_F(ComboBoxTest, ThePersonsPickAndTheValidationAsTheFocusLeaves) {
  testing::ScriptedUi user(pc_);
  frmCombo form(pc_.Service<Ui>());
  user.On("frmCombo")
      .Choose("cmb", 1)
      .Snapshot()
      .Do("keep the focus", [&](Form&) { return form.keep_focus = true; })
      .Click("cmdGo")
      .Do("a refused focus move",
          [](Form& f) { return !f.FindControl("cmdGo")->UserFocus(); })
      .Do("the focus stayed", [&](Form&) { return form.ActiveControl() == &form.cmb; })
      .Do("let it go", [&](Form&) { return !(form.keep_focus = false); })
      .Click("cmdGo")
      .Do("a row that is not there",
          [](Form& f) { return !static_cast<ComboBox*>(f.FindControl("cmb"))->UserChoose(2); })
      .Close();
  RunUntilClosed(form);
  // A refused move leaves the button unclicked; hiding the form asks
  // nothing.
  EXPECT_THAT(form.events, ::testing::ElementsAre("cmb_GotFocus", "cmb_Click 1", "cmb_Validate two",
                                                  "cmb_Validate two", "cmb_Validate two",
                                                  "cmb_LostFocus", "cmdGo_Click"));
  const testing::ShownControl* shown = user.Snapshots().at(0).Control("cmb");
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->text, "two");
  EXPECT_EQ(shown->rows, (std::vector<testing::ShownRow>{{"one", false}, {"two", true}}));
}

TEST_F(ComboBoxTest, ADisabledBoxTakesNoPickNorFocus) {
  testing::ScriptedUi user(pc_);
  frmCombo form(pc_.Service<Ui>());
  form.cmb.Enabled(false);
  user.On("frmCombo")
      .Do("no pick",
          [](Form& f) {
            auto* cmb = static_cast<ComboBox*>(f.FindControl("cmb"));
            return !cmb->UserChoose(0) && !cmb->UserFocus() && cmb->ListIndex() == -1;
          })
      .Close();
  RunUntilClosed(form);
  EXPECT_TRUE(form.events.empty());
}

}  // namespace
}  // namespace tov::forms
