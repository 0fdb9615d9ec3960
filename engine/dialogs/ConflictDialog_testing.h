// One computer's engine globals and the user who answers its windows, for
// the tests of the conflict windows.
#pragma once

#include <memory>

#include "engine/control/Control_testing.h"
#include "engine/control/SrvGlobals.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov::testing {

class ConflictWindowTest : public ::testing::Test {
 protected:
  ConflictWindowTest()
      : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_), world_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    g_.InitSharedGlobals(false, "");
    s_ = world_.StandardProfile();
  }
  // Shows the window and waits for it, as the compare does; the record of
  // what it showed.
  forms::testing::ShownRecord Ask(forms::Form& w) {
    g_.ShowToviWindow(w, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    return ui_.ShownNamed(w.Name()).back();
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  ol::testing::OutlookWorld world_;
  ol::testing::Standard s_;
  SrvGlobals g_{pc_, std::make_shared<FakeServices>()};
};

}  // namespace tov::testing
