/*
 * Builds the dialog frame and decides how a page's answer moves the wizard. The constructor routes
 * each button to a handler that the derived wizard supplies. PassOver and NextStep turn the
 * answers of DoActions and AllowNextStep into step numbers, while ActivateStep and GetPrevStep
 * remain the derived wizard's work.
 */
#include "engine/wizards/WizardFrame.h"

#include "engine/control/SrvGlobals.h"
#include "lang/clsAddinLang.h"

namespace tov {
namespace {

// The inner width of the dialog: its width without the two borders, as the
// windows draw them.
constexpr int32_t kBorders = 120;

// Fixed, centred, without a maximise button.
forms::Form::Design FrameDesign(const WizardFrame::Layout& layout) {
  forms::Form::Design d;
  d.at = {0, 0, layout.width, layout.height};
  d.centred = true;
  d.max_button = false;
  return d;
}

// The index follows Layout::lefts, 0 Cancel to 3 Finish, and is not checked here.
forms::CommandButtonDesign Button(const WizardFrame::Layout& layout, int i, bool enabled = true) {
  forms::CommandButtonDesign d;
  d.at = {layout.lefts[static_cast<size_t>(i)], layout.buttonTop, 1272, 312};
  d.enabled = enabled;
  return d;
}

}  // namespace

WizardFrame::WizardFrame(SrvGlobals& g, std::string name, const Layout& layout)
    : Form(g.machine().Service<forms::Ui>(), std::move(name), FrameDesign(layout)),
      Line1(*this, "Line1",
            {.at = {0, layout.lineTop, layout.lineWidth, 30},
             .fore_color = 0xFFFFFF,
             .back_color = 0xFFFFFF}),
      cmdCancel(*this, "cmdCancel",
                [&] {
                  forms::CommandButtonDesign d = Button(layout, 0);
                  d.cancel = true;
                  return d;
                }()),
      cmdBack(*this, "cmdBack", Button(layout, 1, false)),
      cmdNext(*this, "cmdNext",
              [&] {
                forms::CommandButtonDesign d = Button(layout, 2);
                d.default_button = true;
                return d;
              }()),
      cmdFinish(*this, "cmdFinish", Button(layout, 3, false)),
      g_(g) {
  cmdNext.OnClick = [this] { cmdNext_Click(); };
  cmdBack.OnClick = [this] { cmdBack_Click(); };
  cmdCancel.OnClick = [this] { cmdCancel_Click(); };
  cmdFinish.OnClick = [this] { cmdFinish_Click(); };
}

void WizardFrame::SetFrameCaptions(int16_t piTitle) {
  Caption(g_.lang->GetStr(piTitle));
  cmdNext.Caption(g_.lang->GetStr(3));
  cmdBack.Caption(g_.lang->GetStr(4));
  cmdFinish.Caption(g_.lang->GetStr(5));
  cmdCancel.Caption(g_.lang->GetStr(2));
}

void WizardFrame::FitLine() { Line1.Move(0, Line1.Top(), Width() - kBorders); }

// Leaves 60 units free on every side, measured to the line and not to the dialog's bottom. With a
// width of 7620 and the line at 5000, the page is 7380 wide and 4880 high. The line's top must
// therefore be set first.
void WizardFrame::FitPage(forms::UserControl& page) {
  page.Move(60, 60, Width() - kBorders - 120, Line1.Top() - 120);
}

// Going back is tested first, so it also works from the last step. With a last step of 17, passing
// over 16 activates 17, while passing over 17 activates nothing and leaves Finish as the way on.
void WizardFrame::PassOver(int32_t piResult, int16_t piStep, int16_t piLastStep) {
  if (piResult == kxGoBack) {
    ActivateStep(GetPrevStep(piStep));
  } else if (piStep < piLastStep) {
    ActivateStep(static_cast<int16_t>(piStep + 1));
  } else {
    cmdFinish.Enabled(true);
    cmdNext.Enabled(false);
  }
}

// From step 5 the result is 6 for kxShowNext, 7 for kxSkipNextStep and -1 for any other answer.
// The result is not held to the last step.
int16_t WizardFrame::NextStep(int32_t piAllow, int16_t piStep) {
  if (piAllow == kxShowNext) return static_cast<int16_t>(piStep + 1);
  if (piAllow == kxSkipNextStep) return static_cast<int16_t>(piStep + 2);
  return -1;
}

void WizardFrame::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void WizardFrame::Report(const std::string& proc) const {
  if (!g_.errHandler) return;
  std::string none;
  g_.errHandler->HandleError(proc, none, 0);
}

}  // namespace tov
