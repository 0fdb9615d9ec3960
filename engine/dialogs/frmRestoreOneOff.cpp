/*
 * Asks for the name of a custom form, has the person confirm it and passes it with the window
 * itself to the manager, which does the restore. The busy labels show while the manager works and
 * the ready text takes their place afterwards. From the confirmation until the handler ends,
 * running_ keeps the window from unloading, because the restore writes to it.
 */
#include "engine/dialogs/frmRestoreOneOff.h"

#include <memory>

#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/DialogTexts.h"
#include "engine/dialogs/ToolWindows.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


forms::Form::Design RestoreOneOffWindow() { return tools::CentredWindow(5400, 3600); }

}  // namespace

// lblResBusy1 and lblResReady share the same top position, 1320, so the run hides the one before
// it shows the other.
frmRestoreOneOff::frmRestoreOneOff(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmRestoreOneOff", RestoreOneOffWindow()),
      lblRestore(*this, "lblRestore", {.at = {120, 120, 5040, 435}}),
      lblResName(*this, "lblResName",
                 {.at = {120, 660, 1800, 600}, .alignment = forms::vbRightJustify}),
      txtFormName(*this, "txtFormName", {.at = {2040, 690, 3120, 315}}),
      lblResBusy2(*this, "lblResBusy2", {.at = {120, 1680, 5040, 255}, .visible = false}),
      lblResBusy1(*this, "lblResBusy1", {.at = {120, 1320, 5040, 255}, .visible = false}),
      lblResReady(*this, "lblResReady",
                  {.at = {120, 1320, 5040, 435},
                   .visible = false,
                   .alignment = forms::vbCenter,
                   .font = tools::BoldFont(13.5)}),
      cmdRestore(*this, "cmdRestore", {.at = {720, 2640, 2880, 375}}),
      cmdClose(*this, "cmdClose", {.at = {3720, 2640, 1440, 375}, .cancel = true}),
      g_(g) {
  cmdRestore.OnClick = [this] { cmdRestore_Click(); };
  cmdClose.OnClick = [this] { Unload(); };
}

// Hides the labels again because a kept window may still show the result of its last run.
void frmRestoreOneOff::Form_Load() {
  Caption(LangText(g_, 181));
  lblRestore.Caption(LangText(g_, 179));
  lblResName.Caption(LangText(g_, 180));
  cmdRestore.Caption(LangText(g_, 182));
  cmdClose.Caption(LangText(g_, 6));
  lblResBusy1.Visible(false);
  lblResBusy2.Visible(false);
  lblResReady.Visible(false);
}

void frmRestoreOneOff::EnableButtons(bool on) {
  cmdClose.Enabled(on);
  cmdRestore.Enabled(on);
}

void frmRestoreOneOff::cmdRestore_Click() {
  // Read once, so the name in the question is the very name that is restored, whatever happens to
  // the text box in between.
  const std::string name = txtFormName.Text();
  // Comes before the guard and the button changes, so a no can simply return with nothing to undo.
  if (g_.ShowYesNoMsgBox(LangText(g_, 183, {name})) != kYes) return;
  const tools::Running run(running_);
  try {
    EnableButtons(false);
    lblResReady.Visible(false);
    lblResBusy1.Caption(LangText(g_, 127));
    lblResBusy1.Visible(true);
    lblResBusy2.Visible(true);
    if (!g_.goManager) Raise(91, "frmRestoreOneOff.cmdRestore_Click", "no manager");
    // Holds the window alive for the whole call. It needs the window to be owned by a shared_ptr;
    // otherwise shared_from_this throws.
    std::shared_ptr<forms::Form> self = shared_from_this();
    g_.goManager->RestoreOneOffsToForm(self, name);
    lblResBusy1.Visible(false);
    lblResBusy2.Visible(false);
    lblResReady.Caption(LangText(g_, 18));
    lblResReady.Visible(true);
    EnableButtons(true);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmRestoreOneOff.cmdRestore_Click");
    // An error gives the buttons back for another try, but only while the window is still loaded.
    if (IsLoaded()) EnableButtons(true);
  }
}

void frmRestoreOneOff::Form_QueryUnload(bool& cancel, int16_t /*unload_mode*/) {
  // The run writes to the window until it ends.
  if (running_) cancel = true;
}

void frmRestoreOneOff::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

TOV_WINDOW_CLASS(frmRestoreOneOff);

}  // namespace tov
