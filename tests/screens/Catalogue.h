// The windows and pages the screenshots show, each with the inputs that
// bring up each of its states on one language's machine.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/control/SrvGlobals.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::screens {

struct State {
  std::string name;  // empty: the window's only state
  // Makes the window in that state, shown modelessly; or, for a message
  // box, leaves the form null and fills `box`.
  std::function<std::shared_ptr<forms::Form>(SrvGlobals& g)> show;
  std::function<forms::MsgBoxRequest(SrvGlobals& g)> box;
};

struct Entry {
  std::string window;  // the class, or "MsgBox"
  std::vector<State> states;
};

// Each file of the catalogue gives the windows of its part.
struct Group {
  std::vector<Entry> entries;
};

std::vector<Entry> BasicEntries();
Group ConflictWindows();
Group ToolWindows();
Group ConnectionWizard();
Group SyncWizard();

std::vector<Entry> Catalogue();

}  // namespace tov::screens
