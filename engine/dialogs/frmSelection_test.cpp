/*
 * Runs the selection form by script with three items, Mail, Calendar and Tasks in rows 0 to 2, and
 * checks the layout, the ticks and the results. NewForm makes a form that is not yet shown, the
 * test sets the caller's members and queues the clicks, and Run shows it until it closes. The test
 * holds the form throughout, so its result members can be read afterwards.
 */
#include "engine/dialogs/frmSelection.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;

class Kind : public NamedItem {
 public:
  explicit Kind(std::string name) : name_(std::move(name)) {}
  std::string Name() const override { return name_; }

 private:
  std::string name_;
};

class SelectionListTest : public testing::MonitorWorld {
 protected:
  std::shared_ptr<frmSelection> NewForm() {
    auto f = std::make_shared<frmSelection>(g());
    for (const char* name : {"Mail", "Calendar", "Tasks"})
      f->ItemsToChooseFrom.push_back(std::make_shared<Kind>(name));
    return f;
  }
  void Run(frmSelection& f) {
    g().ShowToviWindow(f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f.UserClosedDialog);
  }
  static std::vector<std::string> Names(const std::vector<std::shared_ptr<NamedItem>>& items) {
    std::vector<std::string> out;
    for (const auto& item : items) out.push_back(item->Name());
    return out;
  }
};

// Mail and Tasks start ticked although the list writes them in another case. Ticking rows 0 and 1
// takes Mail away and adds Calendar, so Calendar and Tasks come back, in row order.
TEST_F(SelectionListTest, ShowsTheCallersChoiceAndHandsBackTheChosenItems) {
  auto f = NewForm();
  // 65 is the shortest text that moves the label up; the next test uses 64 for the other side of
  // the limit.
  f->Explain = std::string(65, 'e');
  f->ItemsAlreadySelectedString = ";mail;TASKS;";
  f->ShowCheckBox = true;
  f->CaptionCheckBox = "Remember";
  bool deselect_enabled = false;
  ui_.On("frmSelection")
      .Do("look at Deselect All",
          [&](forms::Form& form) {
            // Read before the first click of the script, so the button can only have been enabled
            // by the rows ticked at loading.
            deselect_enabled = static_cast<frmSelection&>(form).cmdDeselect.Enabled();
            return true;
          })
      .Tick("lstItems", 0)
      .Tick("lstItems", 1)
      .Check("chkCheck")
      .Click("cmdOK");
  Run(*f);
  const auto shown = ui_.ShownNamed("frmSelection").at(0);
  EXPECT_EQ(shown.caption, "Tovimer " + g().lang->GetStr(967));
  EXPECT_EQ(shown.Control("lblExplain")->at.top, 130);
  EXPECT_EQ(shown.at.height, 4010);
  EXPECT_EQ(shown.Text("chkCheck"), "Remember");
  // These are the ticks as the form appeared, not as the script left them.
  EXPECT_EQ(shown.Control("lstItems")->rows,
            (std::vector<forms::testing::ShownRow>{
                {"Mail", true}, {"Calendar", false}, {"Tasks", true}}));
  EXPECT_TRUE(deselect_enabled);
  ASSERT_TRUE(f->ItemsChoosen.has_value());
  EXPECT_THAT(Names(*f->ItemsChoosen), ElementsAre("Calendar", "Tasks"));
  EXPECT_EQ(f->ItemsChoosen->at(0), f->ItemsToChooseFrom[1]);  // the caller's own objects
  EXPECT_TRUE(f->CheckboxIsSet);
}

// The first OK comes with no ticks and must leave the form open, or the later Select All and
// Cancel would have no form to act on. Cancel then discards three ticked rows.
TEST_F(SelectionListTest, NoChoiceIsAskedForUnlessAllowed) {
  auto f = NewForm();
  f->Explain = std::string(64, 'e');
  ui_.On("frmSelection")
      .Click("cmdSelectAll")
      .Click("cmdDeselect")
      .Click("cmdOK")
      .Click("cmdSelectAll")
      .Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  Run(*f);
  const auto shown = ui_.ShownNamed("frmSelection").at(0);
  EXPECT_EQ(shown.Control("lblExplain")->at.top, 270);
  EXPECT_EQ(shown.at.height, 3730);
  EXPECT_EQ(shown.Control("chkCheck"), nullptr);
  EXPECT_EQ(ui_.ShownNamed("frmMessage").at(0).Text("lblMessage"), g().lang->GetStr(121));
  EXPECT_FALSE(f->ItemsChoosen.has_value());  // Cancel leaves it unset
  EXPECT_FALSE(f->CheckboxIsSet);

  // With AllowNoChoice the same OK closes the form at once, and the result is still unset, not an
  // empty vector.
  auto allowed = NewForm();
  allowed->AllowNoChoice = true;
  ui_.On("frmSelection").Click("cmdOK");
  Run(*allowed);
  EXPECT_FALSE(allowed->ItemsChoosen.has_value());
}

}  // namespace
}  // namespace tov
