/*
 * Collects the folders to clean, either all monitored ones or one picked folder with or without
 * its sub-folders, and has the folder monitor take the IDs off them. The folder list is filled
 * only when the single-folder option is first clicked, and filled_ remembers that until the window
 * unloads. The run settles the folders first, then asks for the password, and only then changes
 * anything. running_ holds off unloading during the run, and the early exits share one way back to
 * the idle window.
 */
#include "engine/dialogs/frmRemoveIDs.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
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


using tools::Courier;

forms::Form::Design RemoveIDsWindow() { return tools::CentredWindow(7440, 6780); }

}  // namespace

frmRemoveIDs::frmRemoveIDs(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmRemoveIDs", RemoveIDsWindow()),
      lblCleanIds(*this, "lblCleanIds",
                  {.at = {120, 120, 7080, 435}, .alignment = forms::vbCenter}),
      optAll(*this, "optAll", {.at = {240, 660, 6960, 255}, .value = true}),
      optFolder(*this, "optFolder", {.at = {240, 960, 6960, 255}}),
      lstFldSingle(*this, "lstFldSingle",
                   {.at = {240, 1260, 6960, 2595}, .enabled = false, .font = Courier()}),
      chkSubFlds(*this, "chkSubFlds", {.at = {240, 3960, 6960, 255}, .enabled = false}),
      lblBusy2(*this, "lblBusy2", {.at = {240, 4320, 6960, 255}, .visible = false}),
      cmdCleanIds(*this, "cmdCleanIds", {.at = {2640, 5880, 2280, 375}}),
      lblBusy1(*this, "lblBusy1", {.at = {240, 4680, 6960, 255}, .visible = false}),
      lblReady(*this, "lblReady",
               {.at = {240, 5040, 6960, 675},
                .visible = false,
                .alignment = forms::vbCenter,
                .font = tools::BoldFont(12)}),
      cmdClose(*this, "cmdClose", {.at = {5040, 5880, 2160, 375}, .cancel = true}),
      g_(g) {
  optFolder.OnClick = [this] { optFolder_Click(); };
  lstFldSingle.OnClick = [this] { lstFldSingle_Click(); };
  cmdCleanIds.OnClick = [this] { cmdCleanIds_Click(); };
  cmdClose.OnClick = [this] { Unload(); };
}

void frmRemoveIDs::Form_Load() {
  try {
    Caption(LangText(g_, 174));
    lblCleanIds.Caption(LangText(g_, 175));
    optAll.Caption(LangText(g_, 593));
    optFolder.Caption(LangText(g_, 592));
    chkSubFlds.Caption(LangText(g_, 987));
    cmdCleanIds.Caption(LangText(g_, 174));
    lblBusy1.Caption(LangText(g_, 127));
    cmdClose.Caption(LangText(g_, 6));
    lblBusy1.Visible(false);
    lblBusy2.Visible(false);
    lblReady.Visible(false);
    // The list is not filled here, as the window opens on the option for all folders and may never
    // need it.
    filled_ = false;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmRemoveIDs.Form_load");
  }
}

void frmRemoveIDs::optFolder_Click() {
  // A second click on the option must not fill the list again, so the folder already picked stays
  // picked.
  if (filled_) return;
  try {
    folders_.Fill(g_, *this, lstFldSingle, true, "frmRemoveIDs.optFolder_Click");
    // Set only after Fill returns, so if it throws, the next click on the option tries again.
    filled_ = true;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmRemoveIDs.optFolder_Click");
  }
}

void frmRemoveIDs::lstFldSingle_Click() {
  if (!folders_.Choose(g_, lstFldSingle, "frmRemoveIDs.lstFldSingle_Click")) return;
  // A new choice starts a new job, so the ready text of the last run goes. A heading row returns
  // above and leaves it standing.
  lblReady.Visible(false);
  lblBusy1.Visible(false);
  lblBusy2.Visible(false);
  // Sub-folders can be asked for only where the chosen folder has some.
  chkSubFlds.Enabled(folders_.chosen().Folders().Count() > 0);
}

void frmRemoveIDs::EnableButtons(bool on) {
  cmdClose.Enabled(on);
  cmdCleanIds.Enabled(on);
}

// Shared by the three exits before the run: a no to the question, no folder chosen and a refused
// password. It brings the explanation back, which the click had hidden.
void frmRemoveIDs::NothingRan() {
  lblBusy1.Visible(false);
  lblBusy2.Visible(false);
  lblCleanIds.Visible(true);
  EnableButtons(true);
}

void frmRemoveIDs::cmdCleanIds_Click() {
  const tools::Running run(running_);
  try {
    EnableButtons(false);
    lblCleanIds.Visible(false);
    lblBusy1.Caption(LangText(g_, 127));
    lblBusy1.Visible(true);
    lblBusy2.Visible(true);
    // Checked before the question, so nobody is asked to confirm a run that cannot start.
    if (!g_.gofldmon) Raise(91, "frmRemoveIDs.cmdCleanIds_Click", "no folder monitor");
    clsFolderMonitor& mon = *g_.gofldmon;
    std::vector<ol::mapi::Folder> folders;
    if (optAll.Value()) {
      // Only the run over all folders asks this; for a single folder, picking it is enough.
      if (g_.ShowYesNoMsgBox(LangText(g_, 177)) != kYes) {
        NothingRan();
        return;
      }
      // When the monitor returns no list, the run goes on with an empty one.
      folders = mon.GetAllMonFolders(true, -1, false).value_or(std::vector<ol::mapi::Folder>{});
    } else {
      if (folders_.chosen().IsNothing()) {
        g_.ShowMsgBox(LangText(g_, 121));
        NothingRan();
        return;
      }
      if (chkSubFlds.Value() == forms::vbChecked)
        mon.GetAllSubFlds(folders_.chosen(), folders);
      else
        folders.push_back(folders_.chosen());
    }
    // Every synced folder touched stops syncing with every partner.
    if (!g_.IsPswAdminOk(LangText(g_, 1087))) {
      NothingRan();
      return;
    }
    // The monitor gets lblBusy2 to write the folder it is working on, which is why the label is
    // shown beforehand and the window must stay loaded.
    mon.RemoveAllItemAndFldIDs(&lblBusy2, folders);
    lblBusy1.Visible(false);
    lblBusy2.Visible(false);
    lblReady.Caption(LangText(g_, 18) + " " + LangText(g_, 594));
    lblReady.Visible(true);
    EnableButtons(true);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmRemoveIDs.cmdCleanIds_Click");
    // The window may no longer be loaded once the error has been reported, so the buttons are
    // touched only if it is.
    if (IsLoaded()) EnableButtons(true);
  }
}

void frmRemoveIDs::Form_QueryUnload(bool& cancel, int16_t /*unload_mode*/) {
  // The run writes to the window until it ends.
  if (running_) cancel = true;
}

void frmRemoveIDs::Form_Unload(bool& /*cancel*/) {
  folders_.Clear();
  // Goes together with clearing folders_: the next showing has to fill the list afresh.
  filled_ = false;
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmRemoveIDs);

}  // namespace tov
