/*
 * Types a form name, declines the question once and accepts it the second time, then checks that
 * exactly one restore reached the manager and that the window ends on its ready text.
 */
#include "engine/dialogs/frmRestoreOneOff.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/ToolWorld_testing.h"

namespace tov {
namespace {

using RestoreOneOffTest = testing::ToolWorld;

TEST_F(RestoreOneOffTest, TheTypedFormIsConfirmedAndHandedToTheRestore) {
  // Counts the restore calls in the recorded events, so it can be asked in mid-script and again at
  // the end.
  const auto restores = [this] {
    return std::count(services_->events->begin(), services_->events->end(), "RestoreOneOffsToForm");
  };
  // The answers are used in order: Cancel for the first question, OK for the second.
  ui_.On("frmMessage").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  ui_.On("frmRestoreOneOff")
      .Type("txtFormName", "Sales")
      .Click("cmdRestore")
      .Do("a no restores nothing", [&](forms::Form&) { return restores() == 0; })
      .Click("cmdRestore")
      .Snapshot()
      .Click("cmdClose");
  const auto w = Run(std::make_shared<frmRestoreOneOff>(g()));
  EXPECT_EQ(restores(), 1);
  EXPECT_THAT(ui_.ShownNamed("frmMessage").at(0).Text("lblMessage"),
              ::testing::HasSubstr("restore all one-off items to their form Sales?"));
  const auto& end = ui_.Snapshots().at(0);
  EXPECT_EQ(end.Text("lblResReady"), "Ready!");
  // A hidden label is missing from the snapshot, so nullptr means the busy texts are gone.
  EXPECT_EQ(end.Control("lblResBusy1"), nullptr);
  EXPECT_EQ(end.Control("lblResBusy2"), nullptr);
  EXPECT_TRUE(w->UserClosedDialog);
}

}  // namespace
}  // namespace tov
