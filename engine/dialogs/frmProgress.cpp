#include "engine/dialogs/frmProgress.h"

#include <memory>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsMsg.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

forms::Form::Design ProgressWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 6675, 2700};
  d.centred = true;
  d.max_button = false;
  return d;
}

// Each step of the load runs even when one before it failed.
template <typename F>
void ProgressStep(F&& body) {
  try {
    body();
  } catch (const Error&) {
  }
}

}  // namespace

frmProgress::frmProgress(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmProgress", ProgressWindow()),
      lblExplain(*this, "lblExplain",
                 {.at = {120, 120, 6315, 480}, .word_wrap = true, .alignment = forms::vbCenter}),
      lblBusy1(*this, "lblBusy1", {.at = {120, 660, 6315, 240}, .auto_size = true}),
      ProgBar(*this, "ProgBar", {.at = {120, 960, 6315, 300}, .min = 1, .value = 1}),
      chkDoNotShow(*this, "chkDoNotShow", {.at = {120, 1440, 4200, 300}, .visible = false}),
      // On a row of its own: the cancel captions are long in every language.
      cmdCancel(*this, "cmdCancel", {.at = {3435, 1860, 3000, 375}, .cancel = true}),
      g_(g),
      engine_(g.weak_from_this()) {
  cmdCancel.OnClick = [this] { cmdCancel_Click(); };
  chkDoNotShow.OnClick = [this] { chkDoNotShow_Click(); };
}

frmProgress::~frmProgress() {
  // Posted work may release the window after the engine has gone; and the
  // engine's final clean-up releases its windows without a word.
  const std::shared_ptr<SharedGlobals> engine = engine_.lock();
  if (!engine || g_.gbCleaningUp) return;
  CancelProgress = nullptr;
  try {
    if (g_.mainLog) g_.mainLog->WriteToLog("frmProgress.form_terminated");
  } catch (const Error&) {
  }
}

void frmProgress::Form_Load() {
  ProgressStep([&] {
    if (g_.mainLog) g_.mainLog->WriteToLog("frmProgress.form_loaded");
  });
  ProgressStep([&] { Caption(caption_form_); });
  ProgressStep([&] {
    if (!do_not_show_var_.empty()) {
      chkDoNotShow.Caption(g_.lang ? g_.lang->GetStr(852) : "Do not show this window anymore");
      chkDoNotShow.Visible(true);
    } else {
      chkDoNotShow.Visible(false);
    }
  });
  ProgressStep([&] {
    cmdCancel.Visible(!no_cancel_);
    if (!no_cancel_) cmdCancel.Caption(caption_cancel_);
  });
  ProgressStep([&] {
    lblExplain.Caption(explain_);
    lblBusy1.Caption(busy_);
  });
  loaded_ = true;
}

void frmProgress::Form_Unload(bool& /*cancel*/) {
  CancelProgress = nullptr;
  UserClosedDialog = true;
}

void frmProgress::LabelExplain(const std::string& value) {
  explain_ = value;
  if (!IsLoaded()) return;
  lblExplain.Caption(value);
  lblExplain.Refresh();
}

void frmProgress::LabelBusy1(const std::string& value) {
  busy_ = value;
  if (!IsLoaded()) return;
  lblBusy1.Caption(value);
  lblBusy1.Refresh();
}

void frmProgress::cmdCancel_Click() {
  // The owner may let go of the window while it cancels.
  const std::shared_ptr<Form> keep = weak_from_this().lock();
  if (!cancel_question_.empty() && g_.ShowYesNoMsgBox(cancel_question_) != kMsgYes) return;
  if (const std::function<void()> cancel = CancelProgress) cancel();
  if (IsLoaded()) Unload();
}

void frmProgress::chkDoNotShow_Click() {
  if (do_not_show_var_.empty() || !g_.registry) return;
  g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, do_not_show_var_,
                            chkDoNotShow.Value() == forms::vbChecked ? 0 : 1);
}

void frmProgress::MaxNrInProgBar(int32_t value) {
  if (value <= 0) return;
  try {
    ProgBar.Max(value);
  } catch (const Error&) {
    // A maximum the bar cannot take leaves it as it was.
  }
}

void frmProgress::MinNrInProgBar(int32_t value) {
  try {
    ProgBar.Min(value);
  } catch (const Error&) {
    // A minimum at or above the maximum leaves the bar as it was.
  }
}

void frmProgress::NextProgBarPosition(int32_t value) {
  if (value >= ProgBar.Min() && value <= ProgBar.Max()) ProgBar.Value(value);
}

void frmProgress::MoveToRemembered(int32_t left, int32_t top) {
  const forms::Screen& screen = ui().screen();
  if (left < 0 || top < 0 || left + Width() > screen.Width || top + Height() > screen.Height) {
    Move((screen.Width - Width()) / 2, (screen.Height - Height()) / 2);
    return;
  }
  Move(left, top);
}

TOV_WINDOW_CLASS(frmProgress);

}  // namespace tov
