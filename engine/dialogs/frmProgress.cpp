#include "engine/dialogs/frmProgress.h"

#include "engine/control/SrvGlobals.h"

namespace tov {
namespace {

forms::Form::Design WindowDesign() {
  forms::Form::Design d;
  d.at = {0, 0, 5400, 1800};
  d.centred = true;
  d.max_button = false;
  return d;
}

}  // namespace

frmProgress::frmProgress(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmProgress", WindowDesign()),
      lblExplain(*this, "lblExplain", {.at = {120, 120, 5040, 480}, .word_wrap = true}),
      ProgBar(*this, "ProgBar", {.at = {120, 720, 5040, 300}}),
      cmdCancel(*this, "cmdCancel", {.at = {4080, 1140, 1080, 375}, .cancel = true}) {
  cmdCancel.OnClick = [this] {
    if (CancelProgress) CancelProgress();
    Unload();
  };
}

void frmProgress::NoCancel(bool value) {
  cmdCancel.Visible(!value);
}

void frmProgress::MaxNrInProgBar(int32_t value) {
  if (value > 0) ProgBar.Max(value);
}

void frmProgress::NextProgBarPosition(int32_t value) {
  if (value >= ProgBar.Min() && value <= ProgBar.Max()) ProgBar.Value(value);
}

}  // namespace tov
