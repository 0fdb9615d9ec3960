// The status windows of a compare run, of a folder's sync import and of the
// end of a reading the person asked for.
#include <memory>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/foundation/clsMsg.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/syncdata/clsCompareRun.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"
#include "platform/os/FileSystem.h"
#include "platform/os/System.h"

namespace tov {
namespace {

forms::Form::Design Fixed(int32_t width, int32_t height, bool max_button) {
  forms::Form::Design d;
  d.at = {0, 0, width, height};
  d.centred = true;
  d.max_button = max_button;
  return d;
}

// Each step of a load runs even when one before it failed.
template <typename F>
void Step(F&& body) {
  // Just Error is swallowed; an exception of another type still leaves the load.
  try {
    body();
  } catch (const Error&) {
  }
}

// Without a language object the text is empty, so the windows still open, with blank captions.
std::string Text(SrvGlobals& g, int16_t nr, const std::string& v = "") {
  return g.lang ? g.lang->GetStr(nr, v) : std::string();
}

// A value the bar cannot take leaves it as it was.
void SetBar(forms::ProgressBar& bar, int32_t value) {
  // With a bar from 1 to 10, the values 0 and 11 are passed over and 4 is taken.
  if (value >= bar.Min() && value <= bar.Max()) bar.Value(value);
}

// A position above the new maximum goes back to the minimum before Max is lowered, so the bar
// never holds a value outside its range. At position 8 with a minimum of 1, a new maximum of 5
// first gives position 1. A maximum at or below the minimum is ignored.
void SetBarMax(forms::ProgressBar& bar, int32_t value) {
  if (value <= bar.Min()) return;
  if (bar.Value() > value) bar.Value(bar.Min());
  bar.Max(value);
}

}  // namespace

// ---------------------------------------------------------------------------
// The compare run's window

frmProgressCompWindow::frmProgressCompWindow(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmProgressComp", Fixed(6045, 3420, true)),
      lblBusy1(*this, "lblBusy1", {.at = {240, 240, 5535, 255}}),
      lblBusy2(*this, "lblBusy2", {.at = {240, 600, 5535, 255}}),
      lblExpl(*this, "lblExpl", {.at = {240, 1380, 5535, 1000}, .word_wrap = true}),
      Bar(*this, "ProgBar", {.at = {240, 960, 5535, 255}, .min = 1, .value = 1}),
      cmdCancel(*this, "cmdCancel", {.at = {4500, 2520, 1275, 375}, .cancel = true}),
      g_(g) {
  cmdCancel.OnClick = [this] { cmdCancel_Click(); };
}

// The partner's name goes into the label as it stands at load time, so it has to be set before the
// window is shown.
void frmProgressCompWindow::Form_Load() {
  Step([&] { Caption(Text(g_, 198)); });
  Step([&] { lblBusy1.Caption(Text(g_, 229, computer_name_)); });
  Step([&] { lblExpl.Caption(Text(g_, 231)); });
  Step([&] { cmdCancel.Caption(Text(g_, 2)); });
}

// This runs for an unload from code as well, so the flag says that the window is gone, not that a
// person closed it.
void frmProgressCompWindow::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

void frmProgressCompWindow::ProgBar(int32_t value) {
  // Updates are dropped once Live says no, so the caller can go on reporting progress without
  // checking whether the window is still there.
  if (Live()) SetBar(Bar, value);
}

void frmProgressCompWindow::Label(const std::string& psCaption) {
  if (Live()) lblBusy2.Caption(psCaption);
}

// The mirror of SetBarMax: the position is raised to the new minimum before Min moves. At position
// 1 with a maximum of 10, a minimum of 5 gives position 5 first. A minimum at or above the maximum
// is ignored.
void frmProgressCompWindow::ProgBarMin(int32_t value) {
  if (!Live() || value >= Bar.Max()) return;
  if (Bar.Value() < value) Bar.Value(value);
  Bar.Min(value);
}

void frmProgressCompWindow::ProgBarMax(int32_t value) {
  if (Live()) SetBarMax(Bar, value);
}

void frmProgressCompWindow::Show() {
  if (shown_) return;
  // Set before the window is shown, so a further call does nothing, even one that arrives while it
  // is being shown. Nothing here clears it, so a closed window is not shown again.
  shown_ = true;
  g_.ShowToviWindow(*this, WindowWait::kNo, WindowOnTop::kKeep);
}

// Lets callers unload without knowing whether the window was ever loaded or is already closed.
void frmProgressCompWindow::Unload() {
  if (IsLoaded()) Form::Unload();
}

void frmProgressCompWindow::cmdCancel_Click() {
  // The reset below may drop the last other reference to this window. This one keeps the object
  // alive until Unload has returned.
  const std::shared_ptr<Form> keep = weak_from_this().lock();
  // Any answer but yes leaves both the run and the window as they are.
  if (g_.ShowYesNoMsgBox(Text(g_, 228, computer_name_)) != kMsgYes) return;
  // The local copy keeps the run alive during the call, and there may be no run at all.
  if (const std::shared_ptr<clsCompareRun> run = g_.goCompareRun) run->StopFldComparing();
  // Another window may have taken this place in the globals; then it stays registered.
  if (g_.gfrmProgressComp.get() == this) g_.gfrmProgressComp.reset();
  Unload();
}

std::shared_ptr<frmProgressComp> ProgressCompWindows::New(SrvGlobals& g) const {
  // A make function that is set replaces the standard window, so callers should rely on the
  // returned base type alone.
  if (make) return make();
  return std::make_shared<frmProgressCompWindow>(g);
}

// ---------------------------------------------------------------------------
// The sync import's window

frmProgressSyncWindow::frmProgressSyncWindow(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmProgressSync", Fixed(6045, 2385, false)),
      lblBusy1(*this, "lblBusy1", {.at = {240, 240, 5535, 255}}),
      lblBusy2(*this, "lblBusy2", {.at = {240, 600, 5535, 255}}),
      Bar(*this, "ProgBar", {.at = {240, 960, 5535, 255}, .min = 1, .value = 1}),
      lblErrors(
          *this, "lblErrors",
          [] {
            // This label lies over the place of the two busy labels and the bar, so it stays
            // hidden until DisplayErrInfo hides them.
            forms::LabelDesign d{.at = {240, 240, 5535, 975}, .visible = false, .word_wrap = true};
            d.font.size = 9.75;
            return d;
          }()),
      cmdSyncLog(
          *this, "cmdSyncLog",
          {.at = {240, 1500, 2400, 375}, .visible = false, .caption = "View sync.log file ..."}),
      cmdClose(*this, "cmdClose",
               {.at = {4500, 1500, 1275, 375}, .default_button = true, .cancel = true}),
      g_(g) {
  cmdClose.OnClick = [this] { cmdClose_Click(); };
  cmdSyncLog.OnClick = [this] { cmdSyncLog_Click(); };
}

void frmProgressSyncWindow::Form_Load() {
  Step([&] { Caption(Text(g_, 257)); });
  Step([&] { lblBusy1.Caption(Text(g_, 258, computer_name_)); });
  Step([&] { cmdClose.Caption(Text(g_, 2)); });
  // A load puts the window back into its import state, so an error shown earlier would be
  // forgotten. DisplayErrInfo belongs after Show.
  error_state_ = false;
}

void frmProgressSyncWindow::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

void frmProgressSyncWindow::ProgBar(int32_t value) {
  if (Live()) SetBar(Bar, value);
}

void frmProgressSyncWindow::ProgBarMax(int32_t value) {
  if (Live()) SetBarMax(Bar, value);
}

void frmProgressSyncWindow::Busy2(const std::string& psCaption) {
  if (Live()) lblBusy2.Caption(psCaption);
}

void frmProgressSyncWindow::Show() {
  if (shown_) return;
  shown_ = true;
  g_.ShowToviWindow(*this, WindowWait::kNo, WindowOnTop::kKeep);
}

void frmProgressSyncWindow::Unload() {
  if (IsLoaded()) Form::Unload();
}

// Turns the progress window into an error report in place: the progress controls go, and the error
// text and the log button take their room.
void frmProgressSyncWindow::DisplayErrInfo() {
  if (!Live()) return;
  lblBusy1.Visible(false);
  lblBusy2.Visible(false);
  Bar.Visible(false);
  lblErrors.Caption(Text(g_, 310));
  lblErrors.Visible(true);
  cmdSyncLog.Visible(true);
  // From here on cmdClose_Click closes without a question and leaves the two stop flags alone.
  error_state_ = true;
  cmdClose.Caption(Text(g_, 6));
}

// One button with two meanings. During the import it asks and, on yes, stops the import; in the
// error state it just closes.
void frmProgressSyncWindow::cmdClose_Click() {
  // Keeps this object alive past the reset of the global pointer, as Unload still needs it.
  const std::shared_ptr<Form> keep = weak_from_this().lock();
  if (!error_state_) {
    if (g_.ShowYesNoMsgBox(Text(g_, 119)) != kMsgYes) return;
    // The rest of this folder's sync data is not applied, and no further
    // folder of the import starts.
    g_.gbSkipFldSyncData = true;
    g_.gbSyncImportCanceled = true;
  }
  if (g_.gfrmProgressSync.get() == this) g_.gfrmProgressSync.reset();
  Unload();
}

void frmProgressSyncWindow::cmdSyncLog_Click() {
  try {
    const std::string log = g_.logFolder + "\\" + g_.computerName + "_sync.log";
    // The log path is written with backslashes; the machine's file system turns it into the native
    // path that the opener needs.
    const std::string native = g_.machine().files().Resolve(log).string();
    const os::System& sys = g_.machine().system();
    std::string program;
    // As with the Windows function of that name, a result of 32 or less means failure. It is noted
    // in the main log and no message is shown.
    if (sys.FindExecutableA(native, &program) <= 32) {
      if (g_.mainLog)
        g_.mainLog->WriteToLog("frmProgressSync.cmdSyncLog_Click: no program opens " + log);
      return;
    }
    sys.ShellExecuteOpen(Trim(program), native);
  } catch (const Error&) {
    // Without an error handler the error ends here, so a click never throws into the message loop
    // because of an Error.
    if (!g_.errHandler) return;
    std::string none;
    g_.errHandler->HandleError("frmProgressSync.cmdSyncLog_Click", none, 0);
  }
}

std::shared_ptr<frmProgressSync> ProgressSyncWindows::New(SrvGlobals& g) const {
  if (make) return make();
  return std::make_shared<frmProgressSyncWindow>(g);
}

// ---------------------------------------------------------------------------
// The end of a reading the person asked for

frmMsgRemUpdatesWindow::frmMsgRemUpdatesWindow(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmMsgRemUpdates", Fixed(6435, 2400, false)),
      lblMessage(*this, "lblMessage",
                 {.at = {240, 240, 5955, 255}, .auto_size = true, .word_wrap = true}),
      lblTellMore(*this, "lblTellMore",
                  [] {
                    // The label is made to look like a link. Its top is just a starting value,
                    // since Form_Load places it under the message.
                    forms::LabelDesign d{.at = {240, 600, 5955, 255},
                                         .visible = false,
                                         .auto_size = true,
                                         .word_wrap = true};
                    d.fore_color = forms::vbBlue;
                    d.font.bold = true;
                    d.font.underline = true;
                    return d;
                  }()),
      cmdClose(*this, "cmdClose", {.at = {2580, 960, 1275, 375}, .default_button = true}),
      g_(g) {
  cmdClose.OnClick = [this] { Form::Unload(); };
  lblTellMore.OnClick = [this] {
    try {
      kxOpenInBrowser(g_, g_.makerWebSite + "faq#missingupdates");
    } catch (const Error&) {
      if (!g_.errHandler) return;
      std::string none;
      g_.errHandler->HandleError("frmMsgRemUpdates.lblTellMore_Click", none, 0);
    }
  };
}

// The order counts: the message text comes first because the label sizes itself to it, then the
// controls below are placed from its height, and the window's own height is taken last from the
// button.
void frmMsgRemUpdatesWindow::Form_Load() {
  Step([&] { cmdClose.Caption(Text(g_, 6)); });
  Step([&] { Caption(Text(g_, 165)); });
  Step([&] { lblMessage.Caption(message_); });
  Step([&] {
    // With a message of one line at top 240 and height 255 this is 495. Without a computer name
    // the button goes to 645 and the window becomes 1645 high. With one, the link goes to 615 and,
    // if it is 255 high too, the button to 1020 and the height to 2020.
    const int32_t below_message = lblMessage.Top() + lblMessage.Height();
    if (comp_name_.empty()) {
      lblTellMore.Visible(false);
      cmdClose.Top(below_message + 150);
    } else {
      lblTellMore.Top(below_message + 120);
      lblTellMore.Caption(Text(g_, 430, comp_name_));
      lblTellMore.Visible(true);
      cmdClose.Top(lblTellMore.Top() + lblTellMore.Height() + 150);
    }
  });
  // A step of its own, so the window gets a height that fits the button even if the placing above
  // failed partway.
  Step([&] { Height(cmdClose.Top() + 1000); });
}

void frmMsgRemUpdatesWindow::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

TOV_WINDOW_CLASS(frmMsgRemUpdatesWindow);
TOV_WINDOW_CLASS(frmProgressCompWindow);
TOV_WINDOW_CLASS(frmProgressSyncWindow);

}  // namespace tov
