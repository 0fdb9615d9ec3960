/*
 * Lets the user choose between the partners' own subject prefixes and ones set here, edit the
 * latter, and change this computer's own prefix. Loading fills both partner lists and selects the
 * first row; a selection sets current_ and fills the box, and leaving the box stores its text for
 * that partner at once. OK stores the choice between the two kinds and, if the second tab's box
 * was unlocked and edited, passes the old prefix on for the list files to be changed. OK and
 * Cancel both end in Form_Unload.
 */
#include "engine/dialogs/frmPrefixes.h"

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/MakerPages.h"
#include "engine/dialogs/PrefixBox.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


forms::Form::Design PrefixesWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 5745, 4710};
  d.centred = true;
  d.max_button = false;
  return d;
}

// Both prefix boxes use this, so they share the limit of 5 characters. The one for this computer's
// own prefix starts hidden.
forms::TextBoxDesign PrefixBoxDesign(forms::Rect at, bool visible = true) {
  forms::TextBoxDesign d;
  d.at = at;
  d.visible = visible;
  d.max_length = 5;
  return d;
}

// A fixed-width font, because the rows line up their prefix column with blanks.
forms::ListBoxDesign OthersListDesign() {
  forms::ListBoxDesign d;
  d.at = {240, 1080, 5040, 840};
  d.font = forms::Font{.name = "Courier New", .size = 8.25};
  return d;
}

}  // namespace

// Lengths count 16-bit units. A name of 25 stays whole and gets two blanks; one of 26 becomes 23
// plus "..", again 25, and two blanks. The prefix thus starts at position 27 in each row, where
// Form_Load puts its heading.
std::string OthersRow(const std::string& name, const std::string& prefix) {
  std::string shown = name;
  if (os::text::Len16(shown) > 25) shown = os::text::Left16(shown, 23) + "..";
  while (os::text::Len16(shown) < 27) shown += ' ';
  return shown + prefix;
}

// Controls are built from the parameter g, since g_ is declared after them and is not yet set at
// that point. The paired labels share one name and differ by the index 0 or 1 at the end.
frmPrefixes::frmPrefixes(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmPrefixes", PrefixesWindow()),
      SSTab1(*this, "SSTab1",
             {.at = {120, 120, 5415, 3495}, .captions = {"How I see others", "How others see me"}}),
      optPrUseOther(*this, "optPrUseOther", {.at = {120, 420, 5040, 435}}),
      lblComp1(*this, "lblComp", {.at = {240, 870, 2400, 195}}, 1),
      lblUsePrefix1(*this, "lblUsePrefix", {.at = {2880, 870, 2280, 195}}, 1),
      lstOthers(*this, "lstOthers", OthersListDesign()),
      optPrUseMe(*this, "optPrUseMe", {.at = {120, 2040, 5040, 255}}),
      lblComp0(*this, "lblComp", {.at = {240, 2310, 2400, 195}}, 0),
      lstComps(*this, "lstComps", {.at = {240, 2520, 2760, 840}}),
      lblUsePrefix0(*this, "lblUsePrefix", {.at = {3240, 2310, 1935, 195}}, 0),
      txtPrefix(*this, "txtPrefix", PrefixBoxDesign({3240, 2520, 975, 315})),
      lblPrefixOthers(*this, "lblPrefixOthers", {.at = {240, 540, 4920, 435}, .word_wrap = true}),
      lblThePrefix(*this, "lblThePrefix",
                   {.at = {240, 1080, 1500, 255}, .font = forms::Font{.bold = true}}),
      cmdChangePrefix(*this, "cmdChangePrefix", {.at = {1920, 1020, 1695, 375}}),
      txtChangePrefix(*this, "txtChangePrefix", PrefixBoxDesign({3720, 1050, 975, 315}, false)),
      lblTellMore(*this, "lblTellMore",
                  {.at = {240, 2760, 2400, 255},
                   .font = forms::Font{.underline = true},
                   .fore_color = forms::vbBlue}),
      cmdOK(*this, "cmdOK",
            {.at = {3000, 3780, 1215, 375}, .caption = "OK", .default_button = true}),
      cmdCancel(*this, "cmdCancel",
                {.at = {4320, 3780, 1215, 375}, .caption = "Cancel", .cancel = true}),
      g_(g) {
  // A control belongs to a tab only through these two lists, so a new one has to be added to one
  // of them. OK and Cancel are left out and stay visible under both tabs.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &optPrUseOther, &lblComp1, &lblUsePrefix1, &lstOthers, &optPrUseMe, &lblComp0, &lstComps,
           &lblUsePrefix0, &txtPrefix})
    c->PlaceIn(SSTab1, 0);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblPrefixOthers, &lblThePrefix, &cmdChangePrefix, &txtChangePrefix, &lblTellMore})
    c->PlaceIn(SSTab1, 1);
  KeepPrefixCharacters(txtPrefix);
  KeepPrefixCharacters(txtChangePrefix);
  // Form_Load sets the option buttons itself, and a click raised by that is ignored while loading_
  // is on. It then enables the controls once, from the stored setting.
  optPrUseMe.OnClick = [this] {
    if (!loading_) EnableSetByMeControls(true);
  };
  optPrUseOther.OnClick = [this] {
    if (!loading_) EnableSetByMeControls(false);
  };
  lstComps.OnClick = [this] { ShowSelectedCompPrefix(); };
  txtPrefix.OnLostFocus = [this] { txtPrefix_LostFocus(); };
  cmdChangePrefix.OnClick = [this] { cmdChangePrefix_Click(); };
  lblTellMore.OnClick = [this] {
    OpenWebAddress(g_, MakerPageAddress(g_, MakerPage::kSubjectPrefixes),
                   "frmPrefixes.lblTellMore_Click");
  };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

// Resets the results and the selected partner first, so that a form shown again does not report
// the outcome of its last showing. loading_ is cleared after the catch, otherwise a failed load
// would leave the option buttons without effect.
void frmPrefixes::Form_Load() {
  try {
    loading_ = true;
    UserClosedDialog = false;
    PrefixesAreSet = false;
    current_.reset();
    clsAddinLang& lang = *g_.lang;
    Caption(lang.GetStr(953));
    SSTab1.Tab(0);
    optPrUseOther.Caption(lang.GetStr(996));
    optPrUseMe.Caption(lang.GetStr(997));
    for (forms::Label* l : {&lblComp0, &lblComp1}) l->Caption(lang.GetStr(949));
    for (forms::Label* l : {&lblUsePrefix0, &lblUsePrefix1}) l->Caption(lang.GetStr(950));
    lblPrefixOthers.Caption(lang.GetStr(1233));
    cmdChangePrefix.Caption(lang.GetStr(1235));
    lblTellMore.Caption(lang.GetStr(270));

    const bool by_me = g_.settings.PrefixUseSetByMe;
    if (by_me) {
      optPrUseMe.Value(true);
    } else {
      optPrUseOther.Value(true);
    }
    EnableSetByMeControls(by_me);
    // Without partners neither list is filled and current_ stays null.
    if (g_.gbNoComps) {
      lstComps.Enabled(false);
      lstOthers.Enabled(false);
    } else {
      FillPartnerList(g_, lstComps, false);
      FillPartnerList(g_, lstOthers, true);
      // The prefix column starts after the name's 27 characters.
      lblUsePrefix1.Left(lstOthers.ColumnLeft(27));
      // The first row is selected only if there is one. The box is filled by the call after it in
      // either case, so with an empty list it does not keep a prefix from before.
      if (lstComps.ListCount() > 0) lstComps.ListIndex(0);
      ShowSelectedCompPrefix();
    }
    // Kept for OK, which uses it both to see whether the prefix was changed and as the old value
    // to replace.
    prefix_at_opening_ = g_.ownPrefix;
    lblThePrefix.Caption(prefix_at_opening_);
    // A box opened in an earlier showing is hidden again, so the password is asked for anew.
    txtChangePrefix.Visible(false);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmPrefixes.Form_Load");
  }
  loading_ = false;
}

// Runs after OK as well as Cancel, so UserClosedDialog only says that the window has closed.
// PrefixesAreSet tells the two apart.
void frmPrefixes::Form_Unload(bool& /*cancel*/) {
  current_.reset();
  UserClosedDialog = true;
}

void frmPrefixes::EnableSetByMeControls(bool enabled) {
  lblComp0.Enabled(enabled);
  // Without partners the list stays disabled.
  lstComps.Enabled(enabled && !g_.gbNoComps);
  lblUsePrefix0.Enabled(enabled);
  txtPrefix.Enabled(enabled);
}

// Moves current_ to the selected row and overwrites the box. Text typed for the previous partner
// has to be stored before this runs, or it is lost.
void frmPrefixes::ShowSelectedCompPrefix() {
  current_ = PartnerAtRow(g_, lstComps);
  txtPrefix.Text(current_ ? current_->PrefixSetByMe() : std::string());
}

// Stores under current_, the partner the box was filled for, and passes null when there is none.
void frmPrefixes::txtPrefix_LostFocus() { StorePrefixSetByMe(current_.get(), txtPrefix.Text()); }

// The box becomes visible only after the password is accepted, and cmdOK_Click takes that
// visibility as leave to change the prefix. If it is refused, nothing changes.
void frmPrefixes::cmdChangePrefix_Click() {
  try {
    if (!g_.IsPswAdminOk(g_.lang->GetStr(1086))) return;
    txtChangePrefix.Visible(true);
    txtChangePrefix.Text(g_.ownPrefix);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmPrefixes.cmdChangePrefix_Click");
  }
}

void frmPrefixes::cmdOK_Click() {
  try {
    // Enter clicks OK with the focus still in the box: what it holds is kept
    // as leaving the box would keep it.
    txtPrefix_LostFocus();
    const bool by_me = optPrUseMe.Value();
    // The registry is written only when the choice differs from the running setting.
    if (by_me != g_.settings.PrefixUseSetByMe) {
      g_.settings.PrefixUseSetByMe = by_me;
      g_.registry->SetLongValue(kHkcuNumber, g_.settingsKey, "PrefixUseSetByMe", by_me ? 1 : 0);
    }
    // Set before the own prefix is dealt with, so an error there still counts as OK for the
    // caller.
    PrefixesAreSet = true;
    const std::string typed = txtChangePrefix.Text();
    // An emptied box counts as a change too: with "AB" at opening, clearing it sets an empty
    // prefix.
    if (txtChangePrefix.Visible() && typed != prefix_at_opening_) {
      const std::string old = prefix_at_opening_;
      // The new prefix is in the globals before the list files are handled, as the call below is
      // given only the old one. With "AB" changed to "CD", ownPrefix is "CD" and the call gets
      // "AB".
      g_.ownPrefix = typed;
      if (g_.mainLog)
        g_.mainLog->WriteToLog(
            "frmPrefixes.cmdOK: prefix from this computer will be changed in the "
            "CnfComputers.txt files from '" +
            old + "' to '" + typed + "'");
      // Its failures are its own to report; the dialog closes all the same.
      const std::shared_ptr<clsComputers> computers = g_.goComputers;
      // The local pointer keeps the object alive until the call returns, even if the global one is
      // replaced meanwhile.
      if (computers) computers->ChangePrefixInCnfComputers(old);
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmPrefixes.cmdOK_Click");
  }
  Unload();
}

TOV_WINDOW_CLASS(frmPrefixes);

}  // namespace tov
