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

// Each file of the catalogue gives its windows and the classes of its part
// that have no entry yet.
struct Group {
  std::vector<Entry> entries;
  std::vector<std::string> waiting;
};

std::vector<Entry> BasicEntries();
Group ConflictWindows();
Group ToolWindows();
Group ConnectionWizard();
Group SyncWizard();

std::vector<Entry> Catalogue();

// The classes of windows and pages the catalogue has no entry for yet.
std::vector<std::string> NotYetInCatalogue();

}  // namespace tov::screens
