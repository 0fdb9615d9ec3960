/*
 * Checks list boxes on real forms, driven first from code and then by a scripted user. The forms'
 * handlers write each event into a vector, and the tests compare that vector with the exact
 * expected sequence, so a missing, extra or misordered event fails them. Rows, item data and
 * selection are checked together, because inserts and removals must keep them in step.
 */
#include "platform/forms/ListBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

class frmList : public Form {
 public:
  explicit frmList(Ui& ui) : Form(ui, "frmList", {.caption = "List"}) {
    lst.OnClick = [this] { clicks.push_back(lst.ListIndex()); };
  }
  // Declared before lst, so the vector outlives the control whose handler writes to it.
  std::vector<int32_t> clicks;
  ListBox lst{*this, "lst", {.at = {120, 120, 2400, 1800}}};
};

// A check-box list and an extended multi-select one, writing down their
// events.
class frmLists : public Form {
 public:
  explicit frmLists(Ui& ui) : Form(ui, "frmLists", {.caption = "Lists"}) {
    chk.OnItemCheck = [this](int32_t row) {
      // Reads the tick back inside the handler, which shows that the new state is stored before
      // ItemCheck is raised.
      events.push_back("ItemCheck " + std::to_string(row) + " " + (chk.Selected(row) ? "1" : "0"));
    };
    chk.OnClick = [this] { events.push_back("chk_Click"); };
    // Records the selection count at the time of the Click, so a row not yet cleared would show up
    // as 2.
    ext.OnClick = [this] { events.push_back("ext_Click " + std::to_string(ext.SelCount())); };
  }
  std::vector<std::string> events;
  // The check-box style alone gives this list a selection per row; multi_select stays at none.
  ListBox chk{*this,
              "chk",
              {.at = {120, 120, 2400, 900},
               .rows = {"Mail", "Calendar", "Tasks"},
               .style = vbListBoxCheckbox}};
  ListBox ext{*this,
              "ext",
              {.at = {120, 1200, 2400, 900},
               .rows = {"a", "b", "c"},
               .multi_select = vbMultiSelectExtended}};
};

class ListBoxTest : public ::testing::Test {
 protected:
  ListBoxTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})) {
    os::testing::FailOnUncaught(pc_.loop());
  }
  // The number of the Error that f raises, or 0 when it raises nothing. Other exceptions pass
  // through.
  static int32_t ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  }
  // The order of these members matters: each of the machine, the form and the list reference is
  // built from the ones above it.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  frmList form_{pc_.Service<Ui>()};
  ListBox& lst_ = form_.lst;
};

TEST_F(ListBoxTest, RowsKeepTheirItemDataAndTheSelectionFollowsThem) {
  lst_.AddItem("b");
  lst_.AddItem("c");
  lst_.AddItem("a", 0);
  // The insert at 0 has made the order a, b, c, so row 1 is "b".
  lst_.ItemData(1, 7);
  EXPECT_EQ(lst_.ListCount(), 3);
  EXPECT_EQ(lst_.List(0), "a");
  EXPECT_EQ(lst_.ItemData(0), 0);
  EXPECT_EQ(lst_.ItemData(1), 7);
  EXPECT_EQ(lst_.ShownText(), "a\nb\nc");

  lst_.ListIndex(1);
  lst_.ListIndex(1);  // no change, no click
  lst_.AddItem("first", 0);
  EXPECT_EQ(lst_.ListIndex(), 2);  // still on "b"
  // Removing the picked row clears ListIndex without a Click, which is why clicks holds just the 1
  // from the first ListIndex call.
  lst_.RemoveItem(2);
  EXPECT_EQ(lst_.ListIndex(), -1);
  EXPECT_EQ(lst_.List(2), "c");
  EXPECT_EQ(form_.clicks, std::vector<int32_t>{1});

  lst_.Clear();
  EXPECT_EQ(lst_.ListCount(), 0);
  EXPECT_EQ(lst_.ListIndex(), -1);
}

TEST_F(ListBoxTest, RowsThatAreNotThereAreRefused) {
  lst_.AddItem("only");
  EXPECT_EQ(ErrorOf([&] { lst_.List(1); }), 381);
  EXPECT_EQ(ErrorOf([&] { lst_.ItemData(-1, 3); }), 381);
  EXPECT_EQ(ErrorOf([&] { lst_.ListIndex(1); }), 380);
  // With one row, 0 and 1 are the places AddItem accepts besides -1; 1 would append.
  EXPECT_EQ(ErrorOf([&] { lst_.AddItem("x", 3); }), 5);
  EXPECT_EQ(ErrorOf([&] { lst_.RemoveItem(1); }), 5);
  EXPECT_EQ(lst_.ListCount(), 1);
}

TEST_F(ListBoxTest, SelectedSetFromCodeRaisesClickAsTheUsersChangeDoes) {
  lst_.AddItem("a");
  lst_.AddItem("b");
  // A single-select list: Selected is ListIndex's row.
  lst_.Selected(1, true);
  EXPECT_EQ(lst_.ListIndex(), 1);
  EXPECT_TRUE(lst_.Selected(1));
  // ListIndex is 1 here, so clearing row 0 changes nothing and adds no click.
  lst_.Selected(0, false);  // not its row: nothing
  lst_.Selected(1, false);
  EXPECT_EQ(lst_.ListIndex(), -1);
  // The second entry is -1 because list_index is cleared before Click is raised.
  EXPECT_EQ(form_.clicks, (std::vector<int32_t>{1, -1}));
  EXPECT_EQ(ErrorOf([&] { lst_.Selected(2, true); }), 381);

  frmLists lists(pc_.Service<Ui>());
  lists.chk.Selected(2, true);
  lists.chk.Selected(2, true);  // unchanged: no event
  // The insert puts an unticked row in front and moves the tick from row 2 to row 3, without an
  // event.
  lists.chk.AddItem("Notes", 0);
  EXPECT_TRUE(lists.chk.Selected(3));  // the tick follows its row
  lists.chk.RemoveItem(3);
  EXPECT_EQ(lists.chk.SelCount(), 0);
  EXPECT_THAT(lists.events, ::testing::ElementsAre("ItemCheck 2 1", "chk_Click"));
}

TEST_F(ListBoxTest, TheUserTicksAndSelectsRowsAndTheRecordShowsTheTicks) {
  testing::ScriptedUi user(pc_);
  // This reference keeps the form alive after it closes, for the checks at the end.
  auto lists = std::make_shared<frmLists>(pc_.Service<Ui>());
  // Ticked from code before the form is shown; this gives the first two events and the tick on
  // "Mail" in the record.
  lists->chk.Selected(0, true);
  user.On("frmLists")
      .Tick("chk", 1)
      .Tick("chk", 0)
      .Select("ext", 0)
      .Select("ext", 2)
      .Do("a list of another style has no ticks",
          [](Form& f) { return !static_cast<ListBox*>(f.FindControl("ext"))->UserTick(0); })
      .Close();
  lists->Show();
  // The script's steps run while the loop turns, until its Close takes the form away.
  while (lists->IsShown()) {
    pc_.loop().DoEvents();
    pc_.loop().Sleep(50);
  }
  // The last ext_Click also counts 1: choosing row 2 cleared row 0 before Click was raised.
  EXPECT_THAT(lists->events,
              ::testing::ElementsAre("ItemCheck 0 1", "chk_Click", "ItemCheck 1 1", "chk_Click",
                                     "ItemCheck 0 0", "chk_Click", "ext_Click 1", "ext_Click 1"));
  const testing::ShownRecord& shown = user.Shown().at(0);
  EXPECT_EQ(
      shown.Control("chk")->rows,
      (std::vector<testing::ShownRow>{{"Mail", true}, {"Calendar", false}, {"Tasks", false}}));
  // The record of each showing keeps the ticks it showed; the list now.
  EXPECT_FALSE(lists->chk.IsTicked(0));
  EXPECT_TRUE(lists->chk.IsTicked(1));
  EXPECT_FALSE(lists->ext.IsTicked(0));  // an extended click selects its row alone
  EXPECT_TRUE(lists->ext.IsTicked(2));
}

}  // namespace
}  // namespace tov::forms
