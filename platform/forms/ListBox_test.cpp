#include "platform/forms/ListBox.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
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
  std::vector<int32_t> clicks;
  ListBox lst{*this, "lst", {.at = {120, 120, 2400, 1800}}};
};

class ListBoxTest : public ::testing::Test {
 protected:
  ListBoxTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})) {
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
  EXPECT_EQ(ErrorOf([&] { lst_.AddItem("x", 3); }), 5);
  EXPECT_EQ(ErrorOf([&] { lst_.RemoveItem(1); }), 5);
  EXPECT_EQ(lst_.ListCount(), 1);
}

}  // namespace
}  // namespace tov::forms
