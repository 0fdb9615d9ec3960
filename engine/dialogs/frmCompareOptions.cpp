/*
 * Edits the compare settings on three tabs: schedule and lifetime on the first, choices kept per
 * partner computer on the other two. The first tab is stored only by OK, while a choice on the
 * others goes to its computer at once, so Cancel does not take it back. The second tab works on
 * comp_diff_ and the third on comp_found_, each picked in its own list, and the third also depends
 * on the item type shown. Changes by the person must pass IsPswAdminOk; loading_ and filling_ mark
 * the times when the code sets the buttons itself.
 */
#include "engine/dialogs/frmCompareOptions.h"

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogTexts.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// The lifetimes offered, in hours, entry by entry.
constexpr int16_t kLifetimes[] = {6, 12, 24, 48, 72, 96, 120};

forms::Form::Design CompareOptionsWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 8580, 6840};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::OptionButtonDesign CompareOptionsOption(int32_t left, int32_t top, int32_t width, int32_t height = 255) {
  return {.at = {left, top, width, height}};
}

forms::LabelDesign LabelAt(int32_t left, int32_t top, int32_t width, int32_t height = 255) {
  return {.at = {left, top, width, height}};
}

}  // namespace

// Builds the controls, spreads them over tabs and frames and ties the ten choice buttons to their
// setters through one table. Places may repeat, as those of lstSync and lstSync2 do, because the
// controls sit on different tabs.
frmCompareOptions::frmCompareOptions(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmCompareOptions", CompareOptionsWindow()),
      tabCompare(*this, "tabCompare", {.at = {120, 120, 8220, 5520}, .captions = {"", "", ""}}),
      lblCmpCreate(*this, "lblCmpCreate",
                   {.at = {240, 480, 7740, 255},
                    .caption = "Ask other computers for compare data for synchronized folders:"}),
      optCompareNever(*this, "optCompareNever", CompareOptionsOption(360, 840, 5000)),
      optCompareDays(*this, "optCompareDays", CompareOptionsOption(360, 1200, 1000)),
      txtCmpDays(*this, "txtCmpDays", {.at = {1440, 1170, 600, 315}}),
      lblCompareDays(*this, "lblCompareDays", LabelAt(2160, 1200, 1200)),
      Line1(*this, "Line1", {.x1 = 240, .y1 = 1740, .x2 = 7980, .y2 = 1740}),
      lblExp(*this, "lblExp", {.at = {240, 2040, 3600, 255}, .auto_size = true}),
      cmbExp(*this, "cmbExp", {.at = {3940, 2000, 1200, 315}}),
      lblExp2(*this, "lblExp2", LabelAt(240, 2460, 7740)),
      lblExplainFuture(*this, "lblExplainFuture", LabelAt(240, 480, 7740, 435)),
      lblFromComp(*this, "lblFromComp",
                  {.at = {240, 1020, 1800, 255}, .alignment = forms::vbRightJustify}),
      lstSync(*this, "lstSync", {.at = {2160, 1020, 3000, 900}}),
      frmFuture(*this, "frmFuture", {.at = {240, 2040, 7740, 3360}}),
      optFutureAsk(*this, "optFutureAsk", CompareOptionsOption(120, 300, 7200, 435)),
      lblFuture(*this, "lblFuture", LabelAt(120, 840, 7200)),
      optFutureIfUnchanged(*this, "optFutureIfUnchanged", CompareOptionsOption(240, 1200, 7080, 435)),
      optFutureUpdThis(*this, "optFutureUpdThis", CompareOptionsOption(240, 1740, 7080)),
      optFutureUpdOther(*this, "optFutureUpdOther", CompareOptionsOption(240, 2100, 7080)),
      lblExplainFuture2(*this, "lblExplainFuture2", LabelAt(240, 480, 7740, 435)),
      lblFromComp2(*this, "lblFromComp2",
                   {.at = {240, 1020, 1800, 255}, .alignment = forms::vbRightJustify}),
      lstSync2(*this, "lstSync2", {.at = {2160, 1020, 3000, 900}}),
      frmItemType2(*this, "frmItemType2", {.at = {5220, 960, 2460, 960}}),
      optTypeApp(*this, "optTypeApp", CompareOptionsOption(120, 300, 2160)),
      optTypeMail(*this, "optTypeMail", CompareOptionsOption(120, 600, 2160)),
      lblDialogs(*this, "lblDialogs", LabelAt(240, 2040, 7740, 435)),
      frmNotOnThis(*this, "frmNotOnThis", {.at = {240, 2520, 7740, 1380}}),
      optNotOnThisAsk(*this, "optNotOnThisAsk", CompareOptionsOption(120, 300, 7500)),
      optNotOnThisCreate(*this, "optNotOnThisCreate", CompareOptionsOption(120, 640, 7500)),
      optNotOnThisDelete(*this, "optNotOnThisDelete", CompareOptionsOption(120, 980, 7500)),
      frmNotOnOther(*this, "frmNotOnOther", {.at = {240, 3960, 7740, 1380}}),
      optNotOnOtherAsk(*this, "optNotOnOtherAsk", CompareOptionsOption(120, 300, 7500)),
      optNotOnOhterCreate(*this, "optNotOnOhterCreate", CompareOptionsOption(120, 640, 7500)),
      optNotOnOtherDelete(*this, "optNotOnOtherDelete", CompareOptionsOption(120, 980, 7500)),
      cmdOK(*this, "cmdOK",
            {.at = {5820, 5880, 1215, 375}, .caption = "OK", .default_button = true}),
      cmdCancel(*this, "cmdCancel",
                {.at = {7140, 5880, 1215, 375}, .caption = "Cancel ", .cancel = true}),
      g_(g) {
  // A control that belongs to a frame is placed in the frame alone; the frame brings it onto the
  // tab.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblCmpCreate, &optCompareNever, &optCompareDays, &txtCmpDays, &lblCompareDays, &Line1,
           &lblExp, &cmbExp, &lblExp2})
    c->PlaceIn(tabCompare, 0);
  for (forms::Control* c : std::initializer_list<forms::Control*>{&lblExplainFuture, &lblFromComp,
                                                                  &lstSync, &frmFuture})
    c->PlaceIn(tabCompare, 1);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &optFutureAsk, &lblFuture, &optFutureIfUnchanged, &optFutureUpdThis, &optFutureUpdOther})
    c->PlaceIn(frmFuture);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblExplainFuture2, &lblFromComp2, &lstSync2, &frmItemType2, &lblDialogs, &frmNotOnThis,
           &frmNotOnOther})
    c->PlaceIn(tabCompare, 2);
  optTypeApp.PlaceIn(frmItemType2);
  optTypeMail.PlaceIn(frmItemType2);
  // Option buttons in one container exclude each other, so each question needs a frame of its own.
  // In a common one, an answer for one side would clear the answer for the other.
  for (forms::OptionButton* o : {&optNotOnThisAsk, &optNotOnThisCreate, &optNotOnThisDelete})
    o->PlaceIn(frmNotOnThis);
  for (forms::OptionButton* o : {&optNotOnOtherAsk, &optNotOnOhterCreate, &optNotOnOtherDelete})
    o->PlaceIn(frmNotOnOther);

  // An option button, the setter it calls for either item type and the code it stores. third_tab
  // picks the computer: comp_found_ when true, comp_diff_ when false.
  struct Choice {
    forms::OptionButton* button;
    bool third_tab;
    Setter app;
    Setter mail;
    int32_t code;
  };
  // These names are both getter and setter; the type Setter picks the overload that takes the
  // code.
  const Setter diff = &clsComputer::ChoiceAppDiffProp;
  const Setter app_not_found = &clsComputer::ChoiceAppNotFound;
  const Setter app_found = &clsComputer::ChoiceAppFound;
  const Setter mail_not_found = &clsComputer::ChoiceMailNotFound;
  const Setter mail_found = &clsComputer::ChoiceMailFound;
  // The second tab names one setter for both types, so mail_type_, which the third tab switches,
  // does not divert its choice. The codes must agree with those read in ShowDiffPropChoice and
  // ShowNotFoundChoices: 0 to 3 there, and 0, 1 or 9 here.
  for (const Choice& c : {Choice{&optFutureAsk, false, diff, diff, 0},
                          Choice{&optFutureIfUnchanged, false, diff, diff, 1},
                          Choice{&optFutureUpdThis, false, diff, diff, 2},
                          Choice{&optFutureUpdOther, false, diff, diff, 3},
                          Choice{&optNotOnThisCreate, true, app_not_found, mail_not_found, 0},
                          Choice{&optNotOnThisDelete, true, app_not_found, mail_not_found, 1},
                          Choice{&optNotOnThisAsk, true, app_not_found, mail_not_found, 9},
                          Choice{&optNotOnOhterCreate, true, app_found, mail_found, 0},
                          Choice{&optNotOnOtherDelete, true, app_found, mail_found, 1},
                          Choice{&optNotOnOtherAsk, true, app_found, mail_found, 9}}) {
    // The entry is copied into the handler because the table ends with the constructor. mail_type_
    // is read at the click, so one button serves whichever type is shown then.
    c.button->OnClick = [this, c] {
      StoreChoice(c.third_tab, mail_type_ ? c.mail : c.app, c.code);
    };
  }
  lstSync.OnClick = [this] { lstSync_Click(); };
  lstSync2.OnClick = [this] { lstSync2_Click(); };
  optTypeApp.OnClick = [this] { ItemTypeClicked(false); };
  optTypeMail.OnClick = [this] { ItemTypeClicked(true); };
  optCompareNever.OnClick = [this] { ScheduleClicked(false); };
  optCompareDays.OnClick = [this] { ScheduleClicked(true); };
  txtCmpDays.OnChange = [this] { txtCmpDays_Change(); };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

std::string frmCompareOptions::Text(int16_t number,
                                    std::initializer_list<std::string> values) const {
  return LangText(g_, number, values);
}

// List rows run in step with computers_, so a row is an index into it. No selection, -1, gives
// null, as does row 0 of an empty list.
std::shared_ptr<clsComputer> frmCompareOptions::ComputerAt(int32_t row) const {
  if (row < 0 || row >= static_cast<int32_t>(computers_.size())) return nullptr;
  return computers_[static_cast<size_t>(row)];
}

// Fills the tabs from what is stored. loading_ stays set to the end, so buttons set here neither
// count as a change nor ask for the password.
void frmCompareOptions::Form_Load() {
  changed_ = false;
  loading_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{loading_};
  Caption("Tovimer " + Text(449));
  tabCompare.TabCaption(0, Text(282));
  tabCompare.TabCaption(1, Text(570));
  tabCompare.TabCaption(2, Text(673));
  tabCompare.Tab(0);
  lblCmpCreate.Caption(Text(237));
  optCompareNever.Caption(Text(1218));
  optCompareDays.Caption(Text(239));
  lblCompareDays.Caption(Text(1209));
  lblExp.Caption(Text(1225));
  // The label sizes itself to its text, so the box can be moved beside it only after the caption
  // is set.
  cmbExp.Left(lblExp.Left() + lblExp.Width() + 100);
  lblExp2.Caption(Text(1226));

  // Zero days stands for no schedule and shows as the never button with the days box off. A
  // missing computers object reads the same way.
  const int32_t days = g_.goComputers ? g_.goComputers->CompareDays() : 0;
  if (days != 0) {
    optCompareDays.Value(true);
    txtCmpDays.Text(std::to_string(days));
  } else {
    optCompareNever.Value(true);
    txtCmpDays.Enabled(false);
    lblCompareDays.Enabled(false);
  }

  const std::string hours = Text(1227);
  const std::string day = Text(1209);
  // The entries must follow kLifetimes one by one, since the picked row is used as an index into
  // it: row 2 shows 1 day and stands for 24 hours.
  for (const std::string& entry : {" 6 " + hours, "12 " + hours, " 1 " + day, " 2 " + day,
                                   " 3 " + day, " 4 " + day, " 5 " + day})
    cmbExp.AddItem(entry);
  // A stored lifetime that is not offered, such as 36, leaves -1: no entry is shown, and OK keeps
  // the setting unless a row is picked.
  exp_shown_ = -1;
  for (int32_t i = 0; i < static_cast<int32_t>(std::size(kLifetimes)); ++i) {
    if (kLifetimes[i] == g_.settings.NrHoursCompExpires) exp_shown_ = i;
  }
  cmbExp.ListIndex(exp_shown_);

  computers_.clear();
  // Null entries are left out of both lists and of computers_ alike, so that rows and indexes stay
  // equal.
  for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers) {
    if (!comp) continue;
    computers_.push_back(comp);
    lstSync.AddItem(comp->Name());
    lstSync2.AddItem(comp->Name());
  }
  // Both tabs start on the first computer, or on null when there is none; the captions and choices
  // below depend on these two.
  comp_diff_ = ComputerAt(0);
  comp_found_ = ComputerAt(0);
  if (!computers_.empty()) {
    lstSync.ListIndex(0);
    lstSync2.ListIndex(0);
  }

  lblExplainFuture.Caption(Text(451, {os::text::Lower(Text(835))}));
  lblFromComp.Caption(Text(455));
  frmFuture.Caption(Text(207, {Text(297)}));
  optFutureAsk.Caption(Text(222));
  lblFuture.Caption(Text(120));
  optFutureIfUnchanged.Caption(Text(124));
  optFutureUpdThis.Caption(Text(1210) + (comp_diff_ ? comp_diff_->Name() : std::string()));
  optFutureUpdOther.Caption(Text(1211));
  lblExplainFuture2.Caption(Text(451));
  lblFromComp2.Caption(Text(455));
  frmItemType2.Caption(Text(1217));
  optTypeApp.Caption(Text(297));
  optTypeMail.Caption(Text(770));
  optNotOnThisAsk.Caption(Text(678));
  optNotOnOtherAsk.Caption(Text(678));
  // Appointments are shown first. type_name_ gets the same text as the caption of optTypeApp,
  // which is where ItemTypeClicked takes it from later.
  mail_type_ = false;
  type_name_ = Text(297);
  optTypeApp.Value(true);

  // These read the computers, the item type and its name, so they come after all of them are set.
  ShowDiffPropChoice();
  ShowNotFoundChoices();
  ShowComputerChoiceCaptions();
}

// Sets the button for the code stored with comp_diff_: code 2, for example, sets optFutureUpdThis.
// Without filling_, a click raised by this would ask for the password.
void frmCompareOptions::ShowDiffPropChoice() {
  if (!comp_diff_) return;
  const bool was = filling_;
  filling_ = true;
  switch (comp_diff_->ChoiceAppDiffProp()) {
    case 0:
      optFutureAsk.Value(true);
      break;
    case 1:
      optFutureIfUnchanged.Value(true);
      break;
    case 2:
      optFutureUpdThis.Value(true);
      break;
    case 3:
      optFutureUpdOther.Value(true);
      break;
    default:
      break;
  }
  filling_ = was;
}

// Reads two codes of comp_found_ for the item type shown and sets one button in each frame. With
// mail shown, a ChoiceMailNotFound of 9 sets optNotOnThisAsk and a ChoiceMailFound of 1 sets
// optNotOnOtherDelete.
void frmCompareOptions::ShowNotFoundChoices() {
  if (!comp_found_) return;
  // The former value is put back at the end, not false, since lstSync2_Click calls this while it
  // is still filling and has captions to set afterwards.
  const bool was = filling_;
  filling_ = true;
  const clsComputer& comp = *comp_found_;
  const int32_t not_found = mail_type_ ? comp.ChoiceMailNotFound() : comp.ChoiceAppNotFound();
  const int32_t found = mail_type_ ? comp.ChoiceMailFound() : comp.ChoiceAppFound();
  if (not_found == 0) optNotOnThisCreate.Value(true);
  if (not_found == 1) optNotOnThisDelete.Value(true);
  if (not_found == 9) optNotOnThisAsk.Value(true);
  if (found == 0) optNotOnOhterCreate.Value(true);
  if (found == 1) optNotOnOtherDelete.Value(true);
  if (found == 9) optNotOnOtherAsk.Value(true);
  filling_ = was;
}

// Puts the item type and the computer's name into the third tab's texts, so it has to run again
// after either changes. Without a computer the name is left empty.
void frmCompareOptions::ShowComputerChoiceCaptions() {
  const std::string& t = type_name_;
  const std::string n = comp_found_ ? comp_found_->Name() : std::string();
  const std::string all = " " + Text(1216);
  lblDialogs.Caption(Text(129, {n}));
  frmNotOnThis.Caption(Text(234, {t}));
  optNotOnThisCreate.Caption(Text(679, {t}) + all);
  optNotOnThisDelete.Caption(Text(680, {t, n}) + all);
  frmNotOnOther.Caption(Text(299, {t, n}));
  optNotOnOhterCreate.Caption(Text(681, {t, n}) + all);
  optNotOnOtherDelete.Caption(Text(682, {t}) + all);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblDialogs, &frmNotOnThis, &optNotOnThisCreate, &optNotOnThisDelete, &frmNotOnOther,
           &optNotOnOhterCreate, &optNotOnOtherDelete})
    c->Refresh();
}

// Only a click of the person needs the password. A button set while loading or filling passes
// without it, as it just repeats the code read from the computer.
bool frmCompareOptions::MayChangeCompareOptions() {
  if (loading_ || filling_) return true;
  return g_.IsPswAdminOk("");
}

// Writes the code to the computer of the button's tab straight away, without waiting for OK. An
// error during the password check counts as a refusal, since allowed starts as false.
void frmCompareOptions::StoreChoice(bool third_tab, Setter setter, int32_t code) {
  // The local pointer keeps the computer alive and the same, even if the member changes while the
  // password is asked for.
  const std::shared_ptr<clsComputer> comp = third_tab ? comp_found_ : comp_diff_;
  if (!comp) return;
  bool allowed = false;
  try {
    allowed = MayChangeCompareOptions();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmCompareOptions.MayChangeCompareOptions");
  }
  if (!allowed) {
    // The buttons show what is stored.
    if (third_tab)
      ShowNotFoundChoices();
    else
      ShowDiffPropChoice();
    return;
  }
  ((*comp).*setter)(code);
}

// Turns the second tab to the computer picked. comp_diff_ has to change first, as
// ShowDiffPropChoice reads it.
void frmCompareOptions::lstSync_Click() {
  const std::shared_ptr<clsComputer> comp = ComputerAt(lstSync.ListIndex());
  if (!comp) return;
  comp_diff_ = comp;
  optFutureUpdThis.Caption(Text(1210) + comp->Name());
  ShowDiffPropChoice();
}

// Turns the third tab to the computer picked. Its captions name the computer, so they are renewed
// along with the choices, and filling_ covers both steps.
void frmCompareOptions::lstSync2_Click() {
  const std::shared_ptr<clsComputer> comp = ComputerAt(lstSync2.ListIndex());
  if (!comp) return;
  const bool was = filling_;
  filling_ = true;
  comp_found_ = comp;
  ShowNotFoundChoices();
  ShowComputerChoiceCaptions();
  filling_ = was;
}

// Both members change before the two calls: mail_type_ decides which codes are read and stored,
// type_name_ goes into the captions.
void frmCompareOptions::ItemTypeClicked(bool mail) {
  mail_type_ = mail;
  type_name_ = mail ? optTypeMail.Caption() : optTypeApp.Caption();
  ShowComputerChoiceCaptions();
  ShowNotFoundChoices();
}

// Only notes the change and switches the days box; the number itself is read when OK is pressed.
void frmCompareOptions::ScheduleClicked(bool days) {
  if (loading_ || filling_) return;
  changed_ = true;
  txtCmpDays.Enabled(days);
  lblCompareDays.Enabled(days);
}

// Accepts one to nine digits with blanks around them: " 14 " gives 14, while "-3", "2.5" and an
// empty box bring up the message. On failure days keeps its value.
bool frmCompareOptions::DaysTyped(int32_t& days) {
  const std::string text = Trim(txtCmpDays.Text());
  int64_t value = 0;
  // Nine digits make 999999999 at most, which fits the int32_t the value is cast to; ten could go
  // past 2147483647.
  bool ok = !text.empty() && text.size() <= 9;
  for (const char c : text) {
    if (c < '0' || c > '9') ok = false;
    // Adds digit by digit, "14" as 1 and then 1 * 10 + 4. It stops at the first wrong character,
    // and a text that is too long is never added up, so the sum cannot overflow.
    if (ok) value = value * 10 + (c - '0');
  }
  if (ok) {
    days = static_cast<int32_t>(value);
    return true;
  }
  ui().MsgBox(Text(304, {Text(1209)}), forms::vbExclamation, Text(50));
  // A hidden window or a disabled box cannot take the focus, so all three conditions are checked
  // first.
  if (txtCmpDays.IsShown() && txtCmpDays.EnabledWithContainers() && IsShown())
    txtCmpDays.SetFocus();
  return false;
}

// Runs on every edit, so a wrong text is reported while it is typed, and only a valid number marks
// a change.
void frmCompareOptions::txtCmpDays_Change() {
  int32_t days = 0;
  if (!DaysTyped(days)) return;
  if (!loading_ && !filling_) changed_ = true;
}

// Stores the first tab if it changed, then closes. A refused password closes the window with
// nothing written; a wrong number of days or an error keeps it open.
void frmCompareOptions::cmdOK_Click() {
  try {
    const int32_t exp = cmbExp.ListIndex();
    // The lifetime box has no handler of its own, so its change is found here by comparing rows.
    if (exp != exp_shown_) changed_ = true;
    // Without synchronized folders nothing is stored and no password is asked for; the window just
    // closes.
    if (changed_ && g_.gbHasSyncFlds) {
      if (!g_.IsPswAdminOk("")) {
        Unload();
        return;
      }
      // Stays 0 when never is chosen, which is how that choice is stored; DaysTyped is then not
      // called, so a leftover text does not matter. A typed 0 is stored alike and shows as never
      // at the next load.
      int32_t days = 0;
      if (!optCompareNever.Value() && !DaysTyped(days)) return;
      if (!g_.goComputers) Raise(91, "frmCompareOptions.cmdOK_click", "no computers");
      g_.goComputers->CompareDays(days);
      // The row is checked before it is used as an index, since -1 means none is picked. Row 3
      // stores 48.
      if (exp != exp_shown_ && exp >= 0) {
        const int16_t hours = kLifetimes[exp];
        g_.settings.NrHoursCompExpires = hours;
        if (!g_.registry) Raise(91, "frmCompareOptions.cmdOK_click", "no registry");
        g_.registry->SetLongValue(os::HKEY_CURRENT_USER, g_.settingsKey, "NrHoursCompExpires",
                                  hours);
      }
    }
    Unload();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmCompareOptions.cmdOK_click");
  }
}

// Lets go of the computers, so a window object that outlives its closing does not keep them alive.
void frmCompareOptions::Form_Unload(bool& /*cancel*/) {
  computers_.clear();
  comp_diff_.reset();
  comp_found_.reset();
  UserClosedDialog = true;
}

// Hands out the window still alive for these globals or makes a new one. Only a weak reference is
// kept, so once the last holder lets go, lock gives null and the next call builds afresh. The
// owner is compared because a window keeps a reference to the globals it was made with and cannot
// serve others.
std::shared_ptr<forms::Form> CompareOptionsWindows::Window(SrvGlobals& g) {
  std::shared_ptr<frmCompareOptions> window = window_.lock();
  if (!window || owner_ != &g) {
    window = std::make_shared<frmCompareOptions>(g);
    window_ = window;
    owner_ = &g;
  }
  return window;
}

TOV_WINDOW_CLASS(frmCompareOptions);

}  // namespace tov
