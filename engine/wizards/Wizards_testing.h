// The connection wizard for tests: the steps whose pages this build does
// not have hold scripted pages that answer DoActions and AllowNextStep and
// set the wizard's members the way a real page would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/wizards/frmWizard.h"
#include "platform/forms/Controls.h"

namespace tov::testing {

class ScriptedPage : public ctlWizardPage {
 public:
  using Answer = std::function<int32_t(frmWizard&)>;

  // Shows itself and lets itself be left; the registration step 15 runs
  // silently (answers 6), as its page does.
  ScriptedPage(frmWizard& wizard, std::string name, int16_t step);

  int32_t DoActions() override;
  int32_t AllowNextStep() override;
  void IsFTP(bool value) override { is_ftp.push_back(value); }

  // Replace the answers; each may set members of the wizard first.
  Answer do_actions;
  Answer allow_next;
  // Every IsFTP the wizard gave, in order.
  std::vector<bool> is_ftp;
  int shown = 0;

  forms::Label lblStepname;

 protected:
  void UserControl_Show() override { ++shown; }
};

// The frame under test: real pages for the welcome, mode, server type,
// alternative name, peer-to-peer question, next-partner and closing steps,
// scripted pages for the network and folder steps in between.
std::unique_ptr<ctlWizardPage> MakeTestWizardPage(frmWizard& wizard, int16_t step);
// The real page of a step where this build has one, else a scripted page.
std::unique_ptr<ctlWizardPage> MakeRealWizardPage(frmWizard& wizard, int16_t step);

// Brings a loaded wizard to a step as though Next had led there, without
// the pages before it: the step's page does what it does when reached and
// shows, Back on. For pictures of a page.
struct WizardAt {
  static void Step(frmWizard& wizard, int16_t step);
  // Shows the step's page as it stands, its DoActions not run: the
  // registration step, whose work a person never sees.
  static void PageOnly(frmWizard& wizard, int16_t step);
};

// The scripted page of a step; null where the step has a real page.
ScriptedPage* Scripted(frmWizard& wizard, int16_t step);

}  // namespace tov::testing
