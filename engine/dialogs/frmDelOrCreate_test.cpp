#include "engine/dialogs/frmDelOrCreate.h"

#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

class ShowingGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

TEST(DelOrCreate, TheCloseBoxChoosesNothingButSkip) {
  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& pc = lan.AddMachine({.name = "PC1"});
  forms::testing::ScriptedUi ui(pc);
  ShowingGlobals g(pc);
  auto dlg = std::make_shared<frmDelOrCreate>(ui.ui(), "frmDelOrCreate",
                                              forms::Form::Design{.caption = "Compare"});
  ui.On("frmDelOrCreate").Close();
  g.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
  EXPECT_EQ(dlg->Choice, frmDelOrCreate::kSkip);
  EXPECT_TRUE(dlg->UserClosedDialog);
  EXPECT_FALSE(dlg->IsLoaded());
  EXPECT_EQ(ui.ShownNamed("frmDelOrCreate").at(0).result, "close box");
}

}  // namespace
}  // namespace tov
