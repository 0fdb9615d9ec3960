/*
 * Runs the duplicate removal on one folder picked from a list and shows progress and outcome in
 * the same window. Loading fills the list through folders_, a click on a row stores the choice
 * there, and the run button reads it back, asks for the option password and hands the folder to
 * the folder monitor. While that handler is busy, running_ keeps the window from unloading.
 * Unloading drops the stored folder, so a window shown again starts without a choice.
 */
#include "engine/dialogs/frmRemDuplicates.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogTexts.h"
#include "engine/dialogs/ToolWindows.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

constexpr int32_t kNoteFld = 5;
// Form colours keep red in the lowest byte, so 0x0000FF is red and not blue.
constexpr forms::Color kRed = 0x0000FF;

using tools::Courier;

forms::Form::Design RemDuplicatesWindow() { return tools::CentredWindow(7440, 6360); }
forms::Font RemDuplicatesBold() { return tools::BoldFont(); }

}  // namespace

frmRemDuplicates::frmRemDuplicates(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmRemDuplicates", RemDuplicatesWindow()),
      lblExplain(*this, "lblExplain", {.at = {120, 120, 7080, 1335}, .alignment = forms::vbCenter}),
      lblWarning(*this, "lblWarning",
                 {.at = {120, 1560, 7080, 255},
                  .alignment = forms::vbCenter,
                  .font = RemDuplicatesBold(),
                  .fore_color = kRed}),
      lstFldSingle(*this, "lstFldSingle", {.at = {120, 1920, 7080, 2595}, .font = Courier()}),
      ProgBar(*this, "ProgBar", {.at = {120, 4620, 7080, 255}}),
      lblBusy(*this, "lblBusy", {.at = {120, 4980, 7080, 435}, .visible = false}),
      cmdRemDups(*this, "cmdRemDups", {.at = {2220, 5520, 2700, 375}, .enabled = false}),
      cmdClose(*this, "cmdClose", {.at = {5040, 5520, 2160, 375}, .cancel = true}),
      g_(g) {
  lstFldSingle.OnClick = [this] { lstFldSingle_Click(); };
  cmdRemDups.OnClick = [this] { cmdRemDups_Click(); };
  cmdClose.OnClick = [this] { Unload(); };
}

// Also undoes what an earlier showing left behind: the run button goes off until a folder is
// picked, and the old result text is hidden.
void frmRemDuplicates::Form_Load() {
  try {
    Caption(LangText(g_, 1042));
    lblExplain.Caption(LangText(g_, 1043) + "\r\n\r\n" + LangText(g_, 1040));
    lblWarning.Caption(LangText(g_, 1041));
    cmdRemDups.Caption(LangText(g_, 1042));
    cmdClose.Caption(LangText(g_, 6));
    cmdRemDups.Enabled(false);
    lblBusy.Visible(false);
    folders_.Fill(g_, *this, lstFldSingle, false, "frmRemDuplicates.Form_load");
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmRemDuplicates.Form_load");
  }
}

void frmRemDuplicates::lstFldSingle_Click() {
  // A click on a heading row chooses nothing: the folder picked before stays chosen and the button
  // keeps its state.
  if (folders_.Choose(g_, lstFldSingle, "frmRemDuplicates.lstFldSingle_Click"))
    cmdRemDups.Enabled(true);
}

void frmRemDuplicates::EnableButtons(bool on) {
  cmdClose.Enabled(on);
  cmdRemDups.Enabled(on);
}

void frmRemDuplicates::cmdRemDups_Click() {
  // Stands outside the try so that running_ still holds while the catch block reports an error.
  const tools::Running run(running_);
  try {
    EnableButtons(false);
    if (folders_.chosen().IsNothing()) {
      g_.ShowMsgBox(LangText(g_, 121));
      EnableButtons(true);
      return;
    }
    // The duplicates go on every partner too.
    if (!g_.IsPswAdminOk(LangText(g_, 1087))) {
      EnableButtons(true);
      return;
    }
    // The raise lands in the catch below, which reports it and gives the buttons back.
    if (!g_.gofldmon) Raise(91, "frmRemDuplicates.cmdRemDups_Click", "no folder monitor");
    const ol::mapi::Folder folder = folders_.chosen();
    lblBusy.Caption(LangText(g_, 178, {folder.Name()}));
    lblBusy.Visible(true);
    ProgBar.Min(0);
    ProgBar.Value(0);
    const int32_t items = folder.Items().Count();
    // An empty folder leaves Max at its earlier value, since a Max of 0 would equal Min.
    if (items > 0) ProgBar.Max(items);
    const int32_t removed = g_.gofldmon->RemDuplicatesInFld(folder, &ProgBar);
    // Notes get their own text because they are deleted, not moved: 3 removed from a notes folder
    // shows text 1047 with "3", while 4 removed from a calendar shows text 1045 with "4".
    if (removed == 0)
      lblBusy.Caption(LangText(g_, 1044, {folder.Name()}));
    else if (folder.DefaultItemType() == kNoteFld)
      lblBusy.Caption(LangText(g_, 1047, {std::to_string(removed)}));
    else
      lblBusy.Caption(LangText(g_, 1045, {std::to_string(removed)}));
    EnableButtons(true);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmRemDuplicates.cmdRemDups_Click");
    if (IsLoaded()) EnableButtons(true);
  }
}

void frmRemDuplicates::Form_QueryUnload(bool& cancel, int16_t /*unload_mode*/) {
  // The run writes to the window until it ends.
  if (running_) cancel = true;
}

void frmRemDuplicates::Form_Unload(bool& /*cancel*/) {
  folders_.Clear();
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmRemDuplicates);

}  // namespace tov
