#include "engine/dialogs/frmProgress.h"

#include <memory>

#include "engine/control/SrvGlobals.h"
#include "engine/foundation/clsMsg.h"

namespace tov {
namespace {

forms::Form::Design WindowDesign() {
  forms::Form::Design d;
  d.at = {0, 0, 5400, 2250};
  d.centred = true;
  d.max_button = false;
  return d;
}

}  // namespace

frmProgress::frmProgress(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmProgress", WindowDesign()),
      lblExplain(*this, "lblExplain", {.at = {120, 120, 5040, 480}, .word_wrap = true}),
      lblBusy1(*this, "lblBusy1", {.at = {120, 660, 5040, 240}}),
      ProgBar(*this, "ProgBar", {.at = {120, 960, 5040, 300}}),
      chkDoNotShow(*this, "chkDoNotShow",
                   {.at = {120, 1440, 3840, 300},
                    .visible = false,
                    .caption = "Do not show this window anymore"}),
      cmdCancel(*this, "cmdCancel", {.at = {4080, 1380, 1080, 375}, .cancel = true}),
      g_(g) {
  cmdCancel.OnClick = [this] { cmdCancel_Click(); };
  chkDoNotShow.OnClick = [this] { chkDoNotShow_Click(); };
}

void frmProgress::cmdCancel_Click() {
  // The owner may let go of the window while it cancels.
  const std::shared_ptr<Form> keep = weak_from_this().lock();
  if (!cancel_question_.empty() && g_.ShowYesNoMsgBox(cancel_question_) != kMsgYes) return;
  if (CancelProgress) CancelProgress();
  if (IsLoaded()) Unload();
}

void frmProgress::chkDoNotShow_Click() {
  if (do_not_show_var_.empty() || !g_.registry) return;
  g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, do_not_show_var_,
                            chkDoNotShow.Value() == forms::vbChecked ? 0 : 1);
}

void frmProgress::DoNotShowVar(const std::string& value) {
  do_not_show_var_ = value;
  chkDoNotShow.Visible(!value.empty());
}

void frmProgress::NoCancel(bool value) { cmdCancel.Visible(!value); }

void frmProgress::MaxNrInProgBar(int32_t value) {
  if (value > 0) ProgBar.Max(value);
}

void frmProgress::NextProgBarPosition(int32_t value) {
  if (value >= ProgBar.Min() && value <= ProgBar.Max()) ProgBar.Value(value);
}

}  // namespace tov
