/*
 * Lets the user give each partner a subject prefix in peer-to-peer mode. Selecting a row sets
 * current_ and fills the box, and leaving the box stores its text for that partner, so Cancel does
 * not take back what was stored before. OK stores the box once more, switches the program to the
 * user's own prefixes and closes the window.
 */
#include "engine/dialogs/frmPrefixesP2P.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/PrefixBox.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


forms::Form::Design PrefixesP2PWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 5175, 2640};
  d.centred = true;
  d.max_button = false;
  return d;
}

}  // namespace

frmPrefixesP2P::frmPrefixesP2P(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmPrefixesP2P", PrefixesP2PWindow()),
      lblComp(*this, "lblComp", {.at = {120, 120, 2400, 195}}),
      lstComps(*this, "lstComps", {.at = {120, 360, 2760, 1230}}),
      lblUsePrefix(*this, "lblUsePrefix", {.at = {3120, 120, 1800, 195}}),
      txtPrefix(*this, "txtPrefix", {.at = {3120, 360, 975, 315}, .max_length = 5}),
      cmdOK(*this, "cmdOK",
            {.at = {1800, 1740, 1215, 375}, .caption = "OK", .default_button = true}),
      cmdCancel(*this, "cmdCancel",
                {.at = {3120, 1740, 1215, 375}, .caption = "Cancel", .cancel = true}),
      g_(g) {
  // Limits the characters the box takes, on top of the 5 that its design allows.
  KeepPrefixCharacters(txtPrefix);
  lstComps.OnClick = [this] { ShowSelectedCompPrefix(); };
  txtPrefix.OnLostFocus = [this] { txtPrefix_LostFocus(); };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

// Clears the results and the partner of an earlier showing before filling the list. Without
// partners the list is disabled and current_ stays null.
void frmPrefixesP2P::Form_Load() {
  try {
    loading_ = true;
    UserClosedDialog = false;
    PrefixesAreSet = false;
    current_.reset();
    Caption(g_.lang->GetStr(953));
    lblComp.Caption(g_.lang->GetStr(949));
    lblUsePrefix.Caption(g_.lang->GetStr(950));
    if (g_.gbNoComps) {
      lstComps.Enabled(false);
    } else {
      FillPartnerList(g_, lstComps, false);
      if (lstComps.ListCount() > 0) lstComps.ListIndex(0);
      ShowSelectedCompPrefix();
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmPrefixesP2P.Form_Load");
  }
  loading_ = false;
}

// Also runs after OK; a caller learns from PrefixesAreSet whether OK was clicked.
void frmPrefixesP2P::Form_Unload(bool& /*cancel*/) {
  current_.reset();
  UserClosedDialog = true;
}

// Replaces both current_ and the text, so an edit for the previous partner has to be stored first.
void frmPrefixesP2P::ShowSelectedCompPrefix() {
  current_ = PartnerAtRow(g_, lstComps);
  txtPrefix.Text(current_ ? current_->PrefixSetByMe() : std::string());
}

void frmPrefixesP2P::txtPrefix_LostFocus() { StorePrefixSetByMe(current_.get(), txtPrefix.Text()); }

void frmPrefixesP2P::cmdOK_Click() {
  try {
    // Enter clicks OK with the focus still in the box: what it holds is kept
    // as leaving the box would keep it.
    txtPrefix_LostFocus();
    // Peer to peer, a partner publishes no prefix of its own.
    g_.settings.PrefixUseSetByMe = true;
    // Written at each OK, with no look at the former value, since this mode has no other choice to
    // offer.
    g_.registry->SetLongValue(kHkcuNumber, g_.settingsKey, "PrefixUseSetByMe", 1);
    PrefixesAreSet = true;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmPrefixesP2P.cmdOK_Click");
  }
  // Outside the try block, so the window closes even when storing failed and the error was handled
  // above.
  Unload();
}

TOV_WINDOW_CLASS(frmPrefixesP2P);

}  // namespace tov
