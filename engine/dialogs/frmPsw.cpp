/*
 * Asks for the option password in one of two modes, to set a new one or to check the stored one.
 * The owner picks the mode and the texts before the window loads, since Form_Load lays out the
 * controls from them and clears the result. OkClicked then encrypts the twice-typed password or
 * compares the entry with the registry, and closes the window only when that succeeds. Afterwards
 * the owner reads the result from the closed window.
 */
#include "engine/dialogs/frmPsw.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


forms::TextBoxDesign PasswordBox(int32_t top) {
  forms::TextBoxDesign d;
  d.at = {2040, top, 2760, 315};
  d.password_char = "*";
  d.max_length = 20;
  return d;
}

// A fixed single border, no minimise or maximise button.
forms::Form::Design PswWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 5040, 2080};
  d.centred = true;
  d.max_button = false;
  return d;
}

}  // namespace

frmPsw::frmPsw(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmPsw", PswWindow()),
      lblPswExplain(*this, "lblPswExplain", {.at = {120, 120, 4680, 468}, .word_wrap = true}),
      // Two lines for each prompt: the longer languages wrap it.
      lblPsw1(*this, "lblPsw1", {.at = {120, 720, 1800, 480}}),
      txtPsw1(*this, "txtPsw1", PasswordBox(690)),
      lblPsw2(*this, "lblPsw2", {.at = {120, 1260, 1800, 480}}),
      txtPsw2(*this, "txtPsw2", PasswordBox(1230)),
      cmdOK(*this, "cmdOK", {.at = {1320, 1150, 1215, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {2640, 1150, 1215, 375}, .cancel = true}),
      g_(g) {
  cmdOK.OnClick = [this] { OkClicked(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

void frmPsw::Form_Load() {
  cmdOK.Caption(g_.lang->GetStr(1));
  cmdCancel.Caption(g_.lang->GetStr(2));
  user_closed_ = false;
  Caption(form_caption_);
  lblPsw1.Caption(g_.lang->GetStr(692));
  if (is_initial_) {
    lblPswExplain.Caption(!explain_.empty() ? explain_ : g_.lang->GetStr(697));
    lblPsw2.Caption(g_.lang->GetStr(693));
    lblPsw2.Visible(true);
    txtPsw2.Visible(true);
    Height(2750);
    cmdOK.Top(1860);
    cmdCancel.Top(1860);
  } else {
    lblPswExplain.Caption(explain_);
    lblPsw2.Visible(false);
    txtPsw2.Visible(false);
    cmdOK.Top(1320);
    cmdCancel.Top(1320);
    Height(2250);
  }
  psw_ok_ = false;
}

// Runs for every way of closing, an accepted OK included, so this flag does not tell success from
// cancelling.
void frmPsw::Form_Unload(bool& /*cancel*/) { user_closed_ = true; }

void frmPsw::OkClicked() {
  if (txtPsw1.Text().empty()) {
    g_.ShowMsgBox(g_.lang->GetStr(56));
    txtPsw1.SetFocus();
    return;
  }
  clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
  if (is_initial_) {
    if (txtPsw2.Text() != txtPsw1.Text()) {
      g_.ShowMsgBox(g_.lang->GetStr(695));
      txtPsw2.SetFocus();
      return;
    }
    password_ = cipher.EncryptKeepingText(txtPsw1.Text());
  } else {
    const std::string stored =
        g_.registry->GetStringValue(kHkcuNumber, g_.settingsKey, "AdminPsw", false);
    // A stored text that cannot be read matches nothing. A password set
    // with outer blanks is stored with them, so the entry counts as typed
    // or trimmed.
    const std::string& typed = txtPsw1.Text();
    // With " pw " stored, typing it with its blanks passes the first check. With "secret" stored,
    // "  secret " fails the first and passes the second. Only the entry is trimmed, so "pw" does
    // not match a stored " pw ".
    if (!cipher.Check(typed, stored) && !cipher.Check(Trim(typed), stored)) {
      g_.ShowMsgBox(g_.lang->GetStr(696));
      txtPsw1.SetFocus();
      return;
    }
  }
  // Set before the window closes, because the owner may look as soon as it has. Cancel and the
  // close box leave the false from Form_Load.
  psw_ok_ = true;
  Unload();
}

TOV_WINDOW_CLASS(frmPsw);

}  // namespace tov
