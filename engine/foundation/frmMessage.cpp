/*
 * Runs one message window in four styles. The caller fills the public fields before loading,
 * because Form_Load reads them once to set the captions, show the controls and stack them with
 * Layout. A button click stores its answer in members and then unloads the window, so the results
 * are read from the object after it has closed. Outside the add-in the busy style shows no buttons
 * and a timer drives its bar.
 */
#include "engine/foundation/frmMessage.h"

#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/kxGenFunctions.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

constexpr int32_t kFormObjectNotSet = 91;
constexpr int32_t kOkCentredLeft = 2550;

}  // namespace

frmMessage::frmMessage(FoundationContext& ctx)
    : Form(ctx.machine().Service<forms::Ui>(), "frmMessage",
           {.at = {0, 0, 6765, 3480}, .centred = true, .max_button = false}),
      ctx_(ctx) {
  cmdOk.OnClick = [this] { cmdOk_Click(); };
  cmdCancel.OnClick = [this] { cmdCancel_Click(); };
  optOne.OnClick = [this] { mlOptionChoosen = 16; };
  optTwo.OnClick = [this] { mlOptionChoosen = 17; };
  optThree.OnClick = [this] { mlOptionChoosen = 21; };
  lblLink.OnClick = [this] { lblLink_Click(); };
  tmrProgbar.OnTimer = [this] { tmrProgbar_Timer(); };
}

forms::Answer frmMessage::UnattendedAnswer() const {
  if (MsgStyle == kBusy) return forms::Answer::LeaveOpen();
  return UnattendedOk ? forms::Answer::Click("cmdOk") : forms::Answer::CloseBox();
}

// Without a language object this raises error 91, which Form_Load catches, so the window still
// opens with whatever was set up to that point.
std::string frmMessage::Text(int16_t nr) const {
  if (!ctx_.lang) Raise(kFormObjectNotSet, "frmMessage");
  return ctx_.lang->GetStr(nr);
}

void frmMessage::Form_Load() {
  // Marks the section reached; the error handler logs it as the line number, so 3 points at the
  // style switch.
  int16_t step = 1;
  try {
    ProgBar.Visible(false);
    optOne.Visible(false);
    optTwo.Visible(false);
    UserClosedDialog = false;
    lblMessage.Caption(Message);

    step = 2;
    if (CaptionCheckBox.empty()) {
      chkBox.Visible(false);
    } else {
      chkBox.Caption(CaptionCheckBox);
      chkBox.Visible(true);
    }
    // Both parts are needed: a caption alone would give a link that leads nowhere.
    const bool link = !HyperLink.empty() && !CaptionLink.empty();
    if (link) lblLink.Caption(CaptionLink);
    lblLink.Visible(link);

    step = 3;
    switch (MsgStyle) {
      case kInformation:
        Caption(Text(165));
        PlaceOkAndCancel();
        break;
      case kYesNo:
        // PlaceOkAndCancel is not used here, so a question ignores CanBeCanceled and keeps both
        // buttons at their designed places.
        Caption(Text(963));
        cmdCancel.Visible(true);
        cmdCancel.Caption(Text(16));
        cmdOk.Caption(Text(15));
        break;
      case kBusy:
        // The add-in's window has no busy style.
        if (ctx_.isAddin) break;
        Caption("Tovimer");
        cmdOk.Visible(false);
        cmdCancel.Visible(false);
        ProgBar.Visible(true);
        ProgBar.Min(0);
        ProgBar.Max(30);
        tmrProgbar.Interval(500);
        tmrProgbar.Enabled(true);
        // Lets the window paint before the long step begins.
        ui().machine().loop().DoEvents();
        break;
      case kOptions:
        Caption(Text(963));
        optOne.Caption(CaptionOption1);
        optOne.Visible(true);
        optTwo.Caption(CaptionOption2);
        optTwo.Visible(true);
        // Selecting the option runs its click handler, so OptionChoosen gives 16 even if the user
        // only presses OK.
        optOne.Value(true);
        if (!CaptionOption3.empty()) {
          optThree.Caption(CaptionOption3);
          optThree.Visible(true);
        }
        PlaceOkAndCancel();
        break;
      default:
        break;
    }

    step = 4;
    // Layout does not place the progress bar, so the busy window keeps its designed positions and
    // height.
    if (MsgStyle != kBusy) Layout();

    step = 5;
    ui().Beep();
  } catch (...) {
    if (!ctx_.errHandler) return;
    std::string action;
    ctx_.errHandler->HandleError("frmMessage.Form_load", action, step);
  }
}

void frmMessage::PlaceOkAndCancel() {
  cmdCancel.Visible(false);
  cmdOk.Caption(Text(1));
  if (CanBeCanceled) {
    cmdCancel.Visible(true);
    cmdCancel.Caption(Text(2));
  } else {
    cmdOk.Left(kOkCentredLeft);
  }
}

// Walks down the window with y as the next free top. Hidden controls take no room, so visibility
// must be settled first. With a label 198 high, y starts at 180 + 198 + 250 = 628.
void frmMessage::Layout() {
  int32_t y = lblMessage.Top() + lblMessage.Height() + 250;
  if (MsgStyle == kOptions) {
    for (forms::OptionButton* opt : {&optOne, &optTwo, &optThree}) {
      if (!opt->Visible()) continue;
      opt->Top(y);
      y = opt->Top() + opt->Height() + 150;
    }
    y += 50;
  }
  if (chkBox.Visible()) {
    chkBox.Top(y);
    y += chkBox.Height() + 100;
  }
  if (lblLink.Visible()) {
    lblLink.Top(y);
    y += lblLink.Height() + 100;
  }
  cmdOk.Top(y);
  cmdCancel.Top(y);
  Height(y + 1000);
}

void frmMessage::Form_Unload(bool& cancel) {
  (void)cancel;
  // Read here and not in the button handlers, so the tick also counts when the close box is used.
  mbCheckboxSet = chkBox.Value() == forms::vbChecked;
  UserClosedDialog = true;
}

void frmMessage::cmdOk_Click() {
  IsCanceled = false;
  mbOkClicked = true;
  if (MsgStyle == kYesNo) mbYesBtnClicked = true;
  Unload();
}

void frmMessage::cmdCancel_Click() {
  if (MsgStyle == kYesNo) {
    mbYesBtnClicked = false;
  } else {
    IsCanceled = true;
  }
  Unload();
}

void frmMessage::lblLink_Click() { kxOpenInBrowser(ctx_, HyperLink); }

void frmMessage::tmrProgbar_Timer() {
  // Wraps to 1, not 0: tick 30 shows 30 and tick 31 shows 1.
  mlProgress = mlProgress >= 30 ? 1 : mlProgress + 1;
  ProgBar.Value(mlProgress);
}

TOV_WINDOW_CLASS(frmMessage);

}  // namespace tov
