/*
 * Lets the person tick the mail profiles with which the program may start and keeps them as one
 * string in the registry. Loading reads that string and ticks the matching profiles of the current
 * session; OK builds it anew from the ticks. Two flags link the steps: loading_ masks the ticks
 * set by the code itself, and changed_ tells OK whether there is anything to write.
 */
#include "engine/dialogs/frmSelProfiles.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/ToolWindows.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


// the buttons clear the window's bottom border
forms::Form::Design SelProfilesWindow() { return tools::CentredWindow(4920, 3960); }

forms::ListBoxDesign CheckList() { return tools::TickList({120, 600, 4560, 2400}); }

}  // namespace

frmSelProfiles::frmSelProfiles(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmSelProfiles", SelProfilesWindow()),
      lblExplain(*this, "lblExplain", {.at = {120, 120, 4560, 420}, .word_wrap = true}),
      lstProfiles(*this, "lstProfiles", CheckList()),
      cmdOK(*this, "cmdOK", {.at = {2160, 3120, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {3480, 3120, 1215, 375}, .cancel = true}),
      g_(g) {
  // Ticks set while Form_Load fills the list must not count as a change by the person.
  lstProfiles.OnClick = [this] {
    if (!loading_) changed_ = true;
  };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

void frmSelProfiles::Form_Load() {
  try {
    loading_ = true;
    UserClosedDialog = false;
    changed_ = false;
    Caption("Tovimer " + g_.lang->GetStr(967));
    cmdOK.Caption(g_.lang->GetStr(1));
    cmdCancel.Caption(g_.lang->GetStr(2));
    lblExplain.Caption(g_.lang->GetStr(1196));
    const std::string stored =
        g_.registry->GetStringValue(kHkcuNumber, g_.settingsKey, "Profiles", false);
    lstProfiles.Clear();
    if (g_.goRDOSession) {
      const ol::mapi::ProfileList profiles = g_.goRDOSession->Profiles();
      // Profiles count from 1 but list rows from 0, hence ListCount() - 1 for the row just added.
      // With ";Home;Work;" stored, "Work" is ticked and "Wor" is not. An empty string ticks every
      // profile.
      for (int32_t i = 1; i <= profiles.Count(); ++i) {
        const std::string name = profiles.Item(i);
        lstProfiles.AddItem(name);
        // As the add-in's start check reads the list: by whole name.
        if (stored.empty() || stored.find(";" + name + ";") != std::string::npos)
          lstProfiles.Selected(lstProfiles.ListCount() - 1, true);
      }
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmSelProfiles.Form_load");
  }
  // Outside the try, so clicks count as changes even after a failed load.
  loading_ = false;
}

// Set after OK as well as after Cancel, since both end in Unload.
void frmSelProfiles::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

void frmSelProfiles::cmdOK_Click() {
  try {
    // Without a change nothing is written, so an empty setting stays empty instead of becoming a
    // fixed list of today's profiles.
    if (!changed_) {
      Unload();
      return;
    }
    // With no ticks the string would be just ";", which is not empty and matches no profile.
    if (lstProfiles.SelCount() == 0) {
      g_.ShowMsgBox(g_.lang->GetStr(121));
      return;
    }
    // The leading semicolon lets the first name match like the others: ticking Home and Work gives
    // ";Home;Work;".
    std::string list = ";";
    for (int32_t row = 0; row < lstProfiles.ListCount(); ++row) {
      if (lstProfiles.Selected(row)) list += lstProfiles.List(row) + ";";
    }
    if (g_.mainLog)
      g_.mainLog->WriteToLog(
          "frmSelProfiles.cmdOK_Click: User has set Tovimer to start only with profiles " + list);
    // Written before the unload, so if it throws, the window stays open with its ticks.
    g_.registry->SetStringValue(kHkcuNumber, g_.settingsKey, "Profiles", list);
    Unload();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmSelProfiles.cmdOK_Click");
  }
}

TOV_WINDOW_CLASS(frmSelProfiles);

}  // namespace tov
