/*
 * Supplies wizard pages for tests and moves a loaded wizard to a chosen step. MakeTestWizardPage
 * scripts step 3 and steps 6 to 15 and passes the others to MakeRealWizardPage, which falls back
 * to a scripted page when MakeConnectionWizardPage returns null. A scripted page answers through
 * two replaceable functions that are handed the wizard.
 */
#include "engine/wizards/Wizards_testing.h"

#include "engine/wizards/WizardPages.h"

namespace tov::testing {

ScriptedPage::ScriptedPage(frmWizard& wizard, std::string name, int16_t step)
    : ctlWizardPage(wizard, std::move(name)),
      lblStepname(wizard, Child("lblStepname"),
                  {.at = {240, 120, 6600, 255}, .caption = "step " + std::to_string(step)}) {
  Contain(lblStepname);
  const int32_t shows = step == 15 ? kxSkipStep : kxShowStep;
  do_actions = [shows](frmWizard&) { return shows; };
  allow_next = [](frmWizard&) { return kxShowNext; };
}

int32_t ScriptedPage::DoActions() { return do_actions(wizard()); }

int32_t ScriptedPage::AllowNextStep() { return allow_next(wizard()); }

std::unique_ptr<ctlWizardPage> MakeTestWizardPage(frmWizard& wizard, int16_t step) {
  if (step == 3 || (step >= 6 && step <= 15))
    return std::make_unique<ScriptedPage>(wizard, frmWizard::kPageNames.at(step), step);
  return MakeRealWizardPage(wizard, step);
}

std::unique_ptr<ctlWizardPage> MakeRealWizardPage(frmWizard& wizard, int16_t step) {
  if (std::unique_ptr<ctlWizardPage> real = MakeConnectionWizardPage(wizard, step)) return real;
  return std::make_unique<ScriptedPage>(wizard, frmWizard::kPageNames.at(step), step);
}

void WizardAt::Step(frmWizard& wizard, int16_t step) {
  wizard.ActivateStep(step);
  // Asks CurrentStep again, so Back follows where ActivateStep left the wizard.
  wizard.cmdBack.Enabled(wizard.CurrentStep() > 0);
}

void WizardAt::PageOnly(frmWizard& wizard, int16_t step) {
  // Must run before current_step_ changes, which still points at the page to hide. Asking for the
  // current step hides and reshows it.
  wizard.steps_[wizard.current_step_].page->Visible(false);
  wizard.steps_[step].page->Visible(true);
  wizard.current_step_ = step;
  wizard.cmdBack.Enabled(step > 0);
  wizard.cmdNext.Enabled(true);
  wizard.cmdFinish.Enabled(false);
}

ScriptedPage* Scripted(frmWizard& wizard, int16_t step) {
  return dynamic_cast<ScriptedPage*>(&wizard.Page(step));
}

}  // namespace tov::testing
