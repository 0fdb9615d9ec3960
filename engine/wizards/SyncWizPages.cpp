/*
 * Builds the step pages of the folder-sync wizard and decides for many of them whether they
 * appear. DoActions looks at the choices made so far and shows or skips the page, SetCaptions
 * fills in its texts, and AllowNextStep checks the answer, stores it in the wizard and lets it
 * move on or holds it. The pages share no state but the wizard's own: the chosen folders, then the
 * chosen computers, then the flags that go with them. DoActions has to run before SetCaptions, as
 * two pages prepare there what their captions show. MakeSyncWizardPage turns a step number into
 * its page.
 */
#include "engine/wizards/SyncWizPages.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmPrefixes.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/wizards/PageDesigns.h"
#include "engine/wizards/ReSyncPages.h"
#include "engine/wizards/ctlSyncPrepData.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

using namespace pages;

// Height of the white strip at the top. The page bodies in this file start at 960 or lower, so a
// strip taller than that would run into them.
constexpr int32_t kHeaderHeight = 850;
// These are Outlook's own item type numbers, compared with a folder's DefaultItemType. Contacts
// (2) have no constant because no page here treats them apart: they take the skipping or general
// branch.
constexpr int32_t kMailType = 0;
constexpr int32_t kAppointmentType = 1;
constexpr int32_t kTaskType = 3;
constexpr const char* kParagraph = "\r\n\r\n";

// The computer lists: a tick per row, in a fixed-pitch font so that the
// three-character markers line up.
forms::ListBoxDesign TickList(forms::Rect at) {
  forms::ListBoxDesign d;
  d.at = at;
  d.style = forms::vbListBoxCheckbox;
  d.font.name = "Courier New";
  d.font.size = 9;
  return d;
}

// Both folder lists get the same place and start hidden, since ctlSyncFolders shows just one of
// them. The list ends at 1350 + 2540 = 3890, just above the line of text at 3950.
forms::ListBoxDesign FolderListDesign(bool multi) {
  forms::ListBoxDesign d;
  d.at = {300, 1350, 6600, 2540};
  d.visible = false;
  d.font.name = "Courier New";
  d.font.size = 7.5;
  if (multi) d.multi_select = forms::vbMultiSelectExtended;
  return d;
}

bool Ticked(const forms::ListBox& list, int32_t row) { return list.Selected(row); }

}  // namespace

// The key filter of the name box and the Next check of the same page share this test, so typed and
// pasted names obey one rule. Codes from 128 up pass: 65 ('A') and 233 are accepted, 35 ('#') and
// 9 (tab) are not.
bool IsAltFldNameCharacter(int32_t key_ascii) {
  return !(key_ascii < 32 || key_ascii == 127 || key_ascii == '\\' || key_ascii == '/' ||
           key_ascii == '#');
}

// ---------------------------------------------------------------------------
// Every page

ctlSyncHeaderPage::ctlSyncHeaderPage(frmSyncWiz& wizard, std::string name)
    : ctlSyncWizPage(wizard, std::move(name)),
      picMain(wizard, Child("picMain"),
              {.at = {0, 0, 7410, kHeaderHeight}, .back_color = kWhite, .border = false}),
      lblStepname(wizard, Child("lblStepname"), BoldBody({240, 120, 6600, 255})),
      lblShortExpl(wizard, Child("lblShortExpl"), Body({480, 420, 6360, 375})) {
  Contain(picMain, lblStepname, lblShortExpl);
  // Once placed in the panel, the two labels move with it. ctlSyncStart relies on this when it
  // shifts the panel to the right.
  lblStepname.PlaceIn(picMain);
  lblShortExpl.PlaceIn(picMain);
}

// Only the width follows the page; the height of the strip stays fixed. In the designer, where
// UserMode is false, the panel keeps its design place.
void ctlSyncHeaderPage::UserControl_Resize() {
  if (Ambient().UserMode) picMain.Move(0, 0, Width(), kHeaderHeight);
}

SrvGlobals& ctlSyncHeaderPage::g() const { return wizard().g(); }

std::string ctlSyncHeaderPage::Text(int16_t nr, const std::string& v1, const std::string& v2,
                                    const std::string& v3) const {
  return g().lang->GetStr(nr, v1, v2, v3);
}

// A line is dropped silently while there is no log, so pages may call this at any time.
void ctlSyncHeaderPage::Log(const std::string& line) const {
  if (g().mainLog) g().mainLog->WriteToLog(line);
}

// Called from catch blocks. It hands on the procedure's name, not the caught error, and does
// nothing without a handler, so the caller must still choose a return value that fits the failure.
void ctlSyncHeaderPage::Report(const std::string& proc) const {
  if (!g().errHandler) return;
  std::string none;
  g().errHandler->HandleError(proc, none, 0);
}

// Gives the first chosen folder, also when several were chosen; pages that make sense for one
// folder check the count themselves. It raises an error before ctlSyncFolders has stored a choice.
// The reference points into SyncFolders and must not be kept across a new assignment to that list.
const ol::mapi::Folder& ctlSyncHeaderPage::Folder1() const {
  if (wizard().SyncFolders.empty()) Raise(kNoObject, Name(), "no folder chosen");
  return wizard().SyncFolders.front();
}

// ---------------------------------------------------------------------------
// Welcome

ctlSyncStart::ctlSyncStart(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblWarning1(wizard, Child("lblWarning1"), Body({240, 1900, 5900, 450})),
      lblWarning2(wizard, Child("lblWarning2"), Body({240, 2450, 5900, 495})),
      lblWarning3(wizard, Child("lblWarning3"), Body({240, 3050, 5900, 255})),
      lblClickNext(wizard, Child("lblClickNext"), Body({240, 3600, 5900, 255})),
      lblTellMore(wizard, Child("lblTellMore"), Link({240, 4000, 2400, 255}, true)) {
  Contain(lblWarning1, lblWarning2, lblWarning3, lblClickNext, lblTellMore);
  // The white panel holds every text; their places count from the panel's,
  // 1000 twips from the page's left edge.
  for (forms::Label* l : {&lblWarning1, &lblWarning2, &lblWarning3, &lblClickNext, &lblTellMore})
    l->PlaceIn(picMain);
  lblTellMore.OnClick = [this] { OpenHelp(g(), "help/prepare-folders"); };
}

// Replaces the base class's resize, which would squeeze the panel back into a strip 850 high at
// the left edge.
void ctlSyncStart::UserControl_Resize() {
  if (Ambient().UserMode) PlacePanel();
}

// The panel takes the full height and what is left of the width: a page 7410 wide gives a panel of
// 6410, which holds labels ending at 240 + 5900 = 6140. At a width of 1000 or less the result is 0
// rather than a negative size.
void ctlSyncStart::PlacePanel() {
  // The white panel beside the navy band holds every text.
  picMain.Move(1000, 0, Width() > 1000 ? Width() - 1000 : 0, Height());
}

void ctlSyncStart::SetCaptions() {
  // A page placed at its design size is never resized: the panel takes its
  // place here too.
  PlacePanel();
  // The base class placed these two labels for the low header strip. Here the title is larger and
  // centred: it ends at 240 + 615 = 855, and the short text runs from 1080 to 1695, clear of the
  // first warning at 1900.
  lblStepname.Move(240, 240, 5900, 615);
  lblStepname.Font(Bold(12));
  lblStepname.Alignment(forms::vbCenter);
  lblShortExpl.Move(240, 1080, 5900, 615);
  lblStepname.Caption(Text(498));
  lblShortExpl.Caption(Text(499));
  forms::Font warning;
  warning.size = 9.75;
  lblWarning1.Font(warning);
  lblWarning1.ForeColor(kNavy);
  lblWarning3.Font(warning);
  lblWarning3.ForeColor(kNavy);
  lblWarning1.Caption(Text(500));
  lblWarning2.Caption(Text(501));
  lblWarning3.Caption(Text(502));
  lblClickNext.Caption(Text(42));
  lblTellMore.Caption(Text(270));
  lblTellMore.ToolTipText(Text(503));
}

// ---------------------------------------------------------------------------
// Actions before the sync

ctlSyncWarnings::ctlSyncWarnings(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblMessage(wizard, Child("lblMessage"), Body({240, 1000, 6900, 855})),
      Label2_0(wizard, Child("Label2"), BoldBody({240, 2000, 400, 255}), 0),
      Label2_1(wizard, Child("Label2"), BoldBody({240, 2900, 400, 255}), 1),
      lblBackup(wizard, Child("lblBackup"), Body({720, 2000, 6400, 495})),
      lblTMbackup(wizard, Child("lblTMbackup"), Link({720, 2500, 2400, 255}, true)),
      lblTopLevel(wizard, Child("lblTopLevel"), Body({720, 2900, 6400, 495})),
      lblTMtoplevel(wizard, Child("lblTMtoplevel"), Link({720, 3400, 2400, 255}, true)),
      chkShow(wizard, Child("chkShow"), {.at = {240, 4300, 6000, 255}}) {
  Contain(lblMessage, Label2_0, Label2_1, lblBackup, lblTMbackup, lblTopLevel, lblTMtoplevel,
          chkShow);
  lblTMbackup.OnClick = [this] { OpenHelp(g(), "faq#backup-pst"); };
  lblTMtoplevel.OnClick = [this] { OpenHelp(g(), "faq#toplevel-name"); };
}

void ctlSyncWarnings::SetCaptions() {
  lblStepname.Caption(Text(504));
  lblShortExpl.Caption(Text(505));
  lblMessage.Caption(Text(268));
  for (forms::Label* arrow : {&Label2_0, &Label2_1}) {
    forms::Font f = Bold();
    f.italic = true;
    arrow->Font(f);
    arrow->ForeColor(forms::vbBlue);
    arrow->Caption("=>");
  }
  lblBackup.Caption(Text(64));
  lblTMbackup.Caption(Text(270));
  lblTMbackup.ToolTipText(Text(269));
  lblTopLevel.Caption(Text(271));
  lblTMtoplevel.Caption(Text(270));
  lblTMtoplevel.ToolTipText(Text(272));
  chkShow.Caption(Text(164));
  // One store: there is no second top-level folder to name alike.
  const int32_t stores = g().goRDOSession ? g().goRDOSession->Stores().Count() : 0;
  // Without a session the count stays 0, so the second hint, its arrow and its link are hidden
  // then too.
  const bool several = stores >= 2;
  Label2_1.Visible(several);
  lblTopLevel.Visible(several);
  lblTMtoplevel.Visible(several);
}

// The page shows until the user has switched it off: the fallback is true, and both 1 and -1,
// Visual Basic's True, count as on. Any other value, such as the 0 written by AllowNextStep, skips
// the page.
int32_t ctlSyncWarnings::DoActions() {
  Log("ctlSyncWarnings.DoActions called");
  const int32_t show = g().registry->GetLongValue(kHkcu, g().settingsKey, "ShowDlgFldSync", true);
  return show == -1 || show == 1 ? kxShowStep : kxSkipStep;
}

// Only a ticked box is written. An unticked one leaves the setting as it was, and the effect is
// seen the next time DoActions reads it.
int32_t ctlSyncWarnings::AllowNextStep() {
  if (chkShow.Value() == forms::vbChecked)
    g().registry->SetLongValue(kHkcu, g().settingsKey, "ShowDlgFldSync", 0);
  return kxShowNext;
}

// ---------------------------------------------------------------------------
// Mode

ctlSyncMode::ctlSyncMode(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 495})),
      optStandard(wizard, Child("optStandard"), Option({240, 1600, 3000, 255}, true, true)),
      lblStandard(wizard, Child("lblStandard"), Body({600, 1900, 6500, 855})),
      optAdvanced(wizard, Child("optAdvanced"), Option({240, 2850, 3000, 255}, false, true)),
      lblAdvanced(wizard, Child("lblAdvanced"), Body({600, 3150, 6500, 1170})),
      lblDisable(wizard, Child("lblDisable"), Hidden(BoldBody({240, 4350, 6900, 495}))) {
  Contain(lblExplain, optStandard, lblStandard, optAdvanced, lblAdvanced, lblDisable);
  // The red notice follows the click at once, but the mode itself is not set until AllowNextStep
  // reads the option buttons.
  optAdvanced.OnClick = [this] { lblDisable.Visible(true); };
  optStandard.OnClick = [this] { lblDisable.Visible(false); };
}

void ctlSyncMode::SetCaptions() {
  lblStepname.Caption(Text(982));
  lblShortExpl.Caption(Text(981));
  lblExplain.Caption(Text(978));
  optStandard.Caption(Text(979));
  lblStandard.Caption(Text(977));
  optAdvanced.Caption(Text(980));
  lblAdvanced.Caption(Text(976));
  lblDisable.ForeColor(kRed);
  lblDisable.Caption(Text(984));
  lblDisable.Visible(false);
}

// AdvancedMode steers later pages: it allows several folders in ctlSyncFolders and skips the pages
// for the alternative name and the next folder. If reading the option fails, the mode keeps its
// former value and the wizard still goes on.
int32_t ctlSyncMode::AllowNextStep() {
  try {
    wizard().AdvancedMode = !optStandard.Value();
  } catch (const Error&) {
    Report("ctlSyncMode.AllowNextStep");
  }
  return kxShowNext;
}

// ---------------------------------------------------------------------------
// Folder

ctlSyncFolders::ctlSyncFolders(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblWait(wizard, Child("lblWait"), BoldBody({300, 1350, 6600, 255})),
      lblDefault(wizard, Child("lblDefault"), Hidden(Body({300, 3950, 6600, 255}))),
      lblOne(wizard, Child("lblOne"), Hidden(Body({300, 960, 6600, 390}))),
      lstFldSingle(wizard, Child("lstFldSingle"), FolderListDesign(false)),
      LstFldMulti(wizard, Child("LstFldMulti"), FolderListDesign(true)) {
  Contain(lblWait, lblDefault, lblOne, lstFldSingle, LstFldMulti);
  // List_Click works on mlstFolders, not on the list that was clicked, so a click from the list
  // not in use must be ignored. After UserControl_Terminate the pointer is null and neither list
  // matches.
  lstFldSingle.OnClick = [this] {
    if (mlstFolders == &lstFldSingle) List_Click();
  };
  LstFldMulti.OnClick = [this] {
    if (mlstFolders == &LstFldMulti) List_Click();
  };
}

// Two things must both hold for a single choice: standard mode, and the setting for several
// folders switched off.
bool ctlSyncFolders::Single() const {
  return !wizard().AdvancedMode && !g().settings.SelMultipleFlds;
}

// Resets the page on each visit, because the mode may have changed since the last one and with it
// the list to use. The wait text stands while the folders are listed and gives way to the list at
// the end; if listing fails, it stays on view and Next stays disabled.
void ctlSyncFolders::SetCaptions() {
  try {
    lblStepname.Caption(Text(506));
    lblShortExpl.Caption(Text(507));
    lblWait.Caption(Text(509));
    lblWait.Visible(true);
    lblDefault.Caption(Text(508));
    lblDefault.Visible(false);
    lblOne.Visible(false);
    lstFldSingle.Visible(false);
    LstFldMulti.Visible(false);
    if (Single()) {
      mlstFolders = &lstFldSingle;
      lblOne.Caption(Text(492));
    } else {
      mlstFolders = &LstFldMulti;
      lblOne.Caption(Text(491));
    }
    mlstFolders->Move(300, 1350, -1, 2540);
    // Next is off until List_Click finds a real folder row selected. This comes before the steps
    // that can raise an error, so a page without a list cannot be passed with the button.
    wizard().cmdNext.Enabled(false);
    if (!g().gofldmon) Raise(kNoObject, "ctlSyncFolders.Show", "no folder monitor");
    // The folders are fetched once and kept until UserControl_Terminate; a return to the page
    // refills the list box from the same collection. AllowNextStep uses a row's ItemData as a
    // position in this collection, so the two must be renewed together.
    if (!mcolFolders) {
      mcolFolders = g().gofldmon->GetAllMonFldsOrdered(false, false);
      if (!mcolFolders) Raise(kNoObject, "ctlSyncFolders.Show", "the folders cannot be listed");
    }
    mlstFolders->Clear();
    g().gofldmon->FillListboxWithAllFolders(*mlstFolders, *mcolFolders);
    lblWait.Visible(false);
    mlstFolders->Visible(true);
    lblDefault.Visible(true);
    lblOne.Visible(true);
  } catch (const Error&) {
    Report("ctlSyncFolders.Show");
  }
}

// Keeps header lines, whose ItemData is 0, out of the selection and enables Next for real folders.
// It never disables Next again: after a folder and then a header were clicked the button is still
// on, which is why AllowNextStep checks the choice once more.
void ctlSyncFolders::List_Click() {
  forms::ListBox& list = *mlstFolders;
  if (&list == &lstFldSingle) {
    const int32_t row = list.ListIndex();
    if (row < 0) return;
    if (list.ItemData(row) != 0)
      wizard().cmdNext.Enabled(true);
    else
      list.Selected(row, false);  // a header line cannot be chosen
    return;
  }
  // An extended selection can run across headers. With a header and the folders A and B selected,
  // the header is taken out, A and B stay, and Next is enabled; a selection of headers alone
  // enables nothing.
  bool folder = false;
  for (int32_t row = 0; row < list.ListCount(); ++row) {
    if (!list.Selected(row)) continue;
    if (list.ItemData(row) == 0)
      list.Selected(row, false);
    else
      folder = true;
  }
  if (folder) wizard().cmdNext.Enabled(true);
}

// Turns the selected rows into folders and stores them as SyncFolders, on which the later pages
// build. It refuses an empty choice; the other messages only inform.
int32_t ctlSyncFolders::AllowNextStep() {
  try {
    if (!mlstFolders || !mcolFolders) Raise(kNoObject, "ctlSyncFolders", "no folder list");
    FolderList chosen;
    const auto folders = static_cast<int32_t>(mcolFolders->size());
    if (mlstFolders == &lstFldSingle) {
      const int32_t row = mlstFolders->ListIndex();
      // ItemData counts from 1, so 3 means element 2 of the collection. With no row selected, or
      // on a header line, the number is 0 and the range check below leaves the choice empty.
      const int32_t nr = row >= 0 ? mlstFolders->ItemData(row) : 0;
      if (nr > 0 && nr <= folders) {
        chosen.push_back((*mcolFolders)[nr - 1]);
        Log("ctlSyncFolders.AllowNextStep: selected folder is:  " + chosen.back().Name());
      }
    } else {
      for (int32_t row = 0; row < mlstFolders->ListCount(); ++row) {
        const int32_t nr = mlstFolders->ItemData(row);
        if (mlstFolders->Selected(row) && nr > 0 && nr <= folders)
          chosen.push_back((*mcolFolders)[nr - 1]);
      }
    }
    // Nothing chosen, or only header lines: nothing to prepare.
    if (chosen.empty()) {
      g().ShowMsgBox(Text(121));
      return kxDoNotShowNext;
    }
    // Only a single folder in standard mode gets these hints: one if it has neither items nor
    // sub-folders, otherwise one if it is known under another name. After the message the folder
    // is still accepted.
    if (chosen.size() == 1 && !wizard().AdvancedMode) {
      const ol::mapi::Folder& folder = chosen.front();
      if (folder.Items().Count() == 0 && folder.Folders().Count() == 0) {
        g().ShowMsgBox(Text(1068, folder.Name()));
      } else if (g().gofldmon->IsAltFldNameOnThis(folder)) {
        std::string other, comp;
        g().gofldmon->GetOrgFldInfo(folder, other, comp);
        g().ShowMsgBox(Text(1194, RemoveSyncSuffix(folder.Name()), other, comp) + kParagraph +
                       Text(1195, other, comp));
      }
    }
    // Stored last, so a refused or failed choice leaves the earlier SyncFolders untouched.
    wizard().SyncFolders = std::move(chosen);
    return kxShowNext;
  } catch (const Error&) {
    Report("ctlSyncFolders.AllowNextStep");
    // Going on would prepare the folder of an earlier visit, or none.
    return kxDoNotShowNext;
  }
}

// Lets go of the folder objects. The next SetCaptions fetches them anew and picks the list again;
// until then AllowNextStep refuses to go on.
void ctlSyncFolders::UserControl_Terminate() {
  mcolFolders.reset();
  mlstFolders = nullptr;
}

// ---------------------------------------------------------------------------
// Sub-folders or past appointments

ctlSyncSubFlds::ctlSyncSubFlds(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 735})),
      chkChoice(wizard, Child("chkChoice"), {.at = {240, 1850, 6000, 255}}),
      lblExplain2(wizard, Child("lblExplain2"), Body({240, 2300, 6900, 1500})),
      lblCntsFirst(wizard, Child("lblCntsFirst"), Hidden(BoldBody({240, 3900, 6900, 735}))) {
  Contain(lblExplain, chkChoice, lblExplain2, lblCntsFirst);
}

// Chooses which of two questions this page asks, from the type of the one chosen folder. Both
// SetCaptions and AllowNextStep rely on question_ as set here.
int32_t ctlSyncSubFlds::DoActions() {
  frmSyncWiz& w = wizard();
  // Both answers are cleared before the page can be skipped. Otherwise a tick given for a mail
  // folder would still count after the user went back and chose a task folder.
  w.SubFlds = false;
  w.PastAppointments = false;
  if (w.SyncFolders.size() != 1) return kxSkipStep;
  switch (w.SyncFolders.front().DefaultItemType()) {
    case kMailType:
      question_ = Question::kSubFolders;
      return kxShowStep;
    case kAppointmentType:
      question_ = Question::kPastAppointments;
      return kxShowStep;
    default:
      return kxSkipStep;
  }
}

void ctlSyncSubFlds::SetCaptions() {
  const ol::mapi::Folder& folder = Folder1();
  if (question_ == Question::kSubFolders) {
    lblStepname.Caption(Text(513));
    lblShortExpl.Caption(Text(514));
    chkChoice.Caption(Text(480));
    // One direct sub-folder of the mail type is enough to offer the choice; deeper levels are not
    // looked at. Without one the box is disabled and a different explanation is shown.
    bool mail_sub = false;
    for (const ol::mapi::Folder& sub : folder.Folders())
      if (sub.DefaultItemType() == kMailType) mail_sub = true;
    lblExplain.Caption(Text(mail_sub ? 493 : 494, folder.Name()));
    chkChoice.Enabled(mail_sub);
    lblExplain2.Height(1500);
    lblExplain2.Caption(Text(795) + kParagraph + Text(515));
    lblCntsFirst.Visible(false);
    return;
  }
  lblStepname.Caption(Text(829));
  lblShortExpl.Caption(Text(830));
  lblExplain.Caption(Text(831));
  chkChoice.Caption(Text(832));
  chkChoice.Enabled(true);
  lblExplain2.Height(1300);
  std::string explain = Text(833);
  // The extra paragraph comes from 501 items on; a folder with exactly 500 does without it.
  if (folder.Items().Count() > 500) explain += kParagraph + Text(834);
  lblExplain2.Caption(explain);
  const SrvGlobals& gl = g();
  // True when the contacts folder is known but not yet synced and the chosen folder bears the
  // calendar folder's name. The tests for missing folders and for the monitor come first because
  // the later ones use those objects.
  const bool contacts_first = !gl.goContactsFld.IsNothing() && !gl.goCalendarFld.IsNothing() &&
                              g().gofldmon && !g().gofldmon->IsSynced(gl.goContactsFld) &&
                              folder.Name() == gl.goCalendarFld.Name();
  if (contacts_first) {
    lblCntsFirst.ForeColor(kRed);
    lblCntsFirst.Alignment(forms::vbCenter);
    lblCntsFirst.Caption(Text(273));
  }
  lblCntsFirst.Visible(contacts_first);
}

// Only the flag of the question asked is written; the other one is still false from DoActions.
int32_t ctlSyncSubFlds::AllowNextStep() {
  const bool ticked = chkChoice.Value() == forms::vbChecked;
  if (question_ == Question::kSubFolders)
    wizard().SubFlds = ticked;
  else
    wizard().PastAppointments = ticked;
  return kxShowNext;
}

// ---------------------------------------------------------------------------
// Alternative name

ctlSyncAltName::ctlSyncAltName(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 1935})),
      lblFldName(wizard, Child("lblFldName"), Body({240, 3200, 2200, 390})),
      txtAltFldName(wizard, Child("txtAltFldName"), {.at = {2500, 3150, 4400, 315}}) {
  Contain(lblExplain, lblFldName, txtAltFldName);
  // Setting the key to 0 swallows it, so a refused character does not appear in the box.
  txtAltFldName.OnKeyPress = [](int32_t& key) {
    if (!IsAltFldNameCharacter(key)) key = 0;
  };
}

void ctlSyncAltName::SetCaptions() {
  const ol::mapi::Folder& folder = Folder1();
  const std::string name = folder.Name();
  lblStepname.Caption(Text(510));
  lblShortExpl.Caption(Text(511, name));
  lblExplain.Caption(Text(445, name, name, name));
  lblFldName.Caption(Text(512));
  // The box starts with the alternative name already held for this folder. Without a monitor or a
  // wrapper for the folder its text is left alone.
  if (!g().gofldmon) return;
  if (const std::shared_ptr<clsFolder> wrapper = g().gofldmon->GetFldWrapper(folder, false))
    txtAltFldName.Text(wrapper->AltFldNameOnOther());
}

// An alternative name belongs to one folder, so the page is skipped when several were chosen, and
// in advanced mode too.
int32_t ctlSyncAltName::DoActions() {
  return !wizard().AdvancedMode && wizard().SyncFolders.size() == 1 ? kxShowStep : kxSkipStep;
}

int32_t ctlSyncAltName::AllowNextStep() {
  // A pasted text skipped KeyPress: the same characters go here.
  std::string name;
  // The cast matters where char is signed: byte 233 would arrive as -23, fall below 32 and be
  // dropped.
  for (char c : txtAltFldName.Text())
    if (IsAltFldNameCharacter(static_cast<unsigned char>(c))) name.push_back(c);
  // Trimming follows the filter because dropping a character can leave a blank at the edge: "/
  // Sales" becomes " Sales" and then "Sales". A text of refused characters and blanks alone ends
  // up empty.
  name = Trim(name);
  frmSyncWiz& w = wizard();
  // An empty box is a valid answer. It clears the name of an earlier visit instead of holding the
  // wizard back.
  if (!name.empty()) {
    w.AltFldNameOnOther = name;
    w.AltFld = Folder1();
  } else {
    w.AltFldNameOnOther.clear();
  }
  return kxShowNext;
}

// ---------------------------------------------------------------------------
// Subject prefixes

ctlSyncPrefix::ctlSyncPrefix(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 615})),
      lblExample(wizard, Child("lblExample"), Body({240, 1700, 1000, 255})),
      Image1(wizard, Child("Image1"),
             {.at = {1300, 1700, 3870, 1965}, .picture = "prefixexample.png"}),
      lblAddPrefixes(wizard, Child("lblAddPrefixes"), Body({240, 3800, 6900, 735})),
      cmdPrefix(wizard, Child("cmdPrefix"), {.at = {240, 4600, 2000, 375}}) {
  Contain(lblExplain, lblExample, Image1, lblAddPrefixes, cmdPrefix);
  cmdPrefix.OnClick = [this] { cmdPrefix_Click(); };
}

void ctlSyncPrefix::SetCaptions() {
  lblStepname.Caption(Text(954));
  lblShortExpl.Caption(Text(955));
  lblExplain.Caption(Text(945));
  lblExample.Caption(Text(958));
  // Colour and text are set back here because cmdPrefix_Click turns this label into a red
  // confirmation, which would otherwise greet the user on a second visit.
  lblAddPrefixes.ForeColor(forms::vbButtonText);
  lblAddPrefixes.Caption(Text(957));
  cmdPrefix.Caption(Text(956));
}

// Opens the prefix dialog and waits until it is closed; the shared pointer keeps the object alive
// so that its result can be read afterwards. Only if prefixes were set are both options switched
// on, in the running settings and in the registry, so that this session and the stored settings
// agree.
void ctlSyncPrefix::cmdPrefix_Click() {
  try {
    SrvGlobals& gl = g();
    auto dialog = std::make_shared<frmPrefixes>(gl);
    gl.ShowToviWindow(*dialog, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    if (dialog->PrefixesAreSet) {
      gl.settings.PrefixAppNew = true;
      gl.settings.PrefixAppUpd = true;
      gl.registry->SetLongValue(kHkcu, gl.settingsKey, "PrefixAppNew", 1);
      gl.registry->SetLongValue(kHkcu, gl.settingsKey, "PrefixAppUpd", 1);
      lblAddPrefixes.Caption(Text(1085));
      lblAddPrefixes.ForeColor(kRed);
    }
  } catch (const Error&) {
    Report("ctlSyncPrefix.cmdPrefix_Click");
  }
}

// Only appointments and tasks get this page, judged by the first chosen folder. Folder1 raises an
// error if none was chosen.
int32_t ctlSyncPrefix::DoActions() {
  const int32_t type = Folder1().DefaultItemType();
  return type == kAppointmentType || type == kTaskType ? kxShowStep : kxSkipStep;
}

// ---------------------------------------------------------------------------
// Computers

ctlSyncComputers::ctlSyncComputers(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblSyncs(wizard, Child("lblSyncs"), Body({240, 960, 6900, 255})),
      lblSelect(wizard, Child("lblSelect"), Body({240, 1260, 6900, 780})),
      lstSyncs(wizard, Child("lstSyncs"), TickList({240, 2100, 4800, 2400})),
      cmdDeselect(wizard, Child("cmdDeselect"), {.at = {5200, 2100, 1700, 375}}) {
  Contain(lblSyncs, lblSelect, lstSyncs, cmdDeselect);
  // Clearing all the ticks is only a start for a new selection; AllowNextStep does not accept a
  // list without a tick.
  cmdDeselect.OnClick = [this] {
    for (int32_t row = 0; row < lstSyncs.ListCount(); ++row) lstSyncs.Selected(row, false);
  };
}

void ctlSyncComputers::SetCaptions() {
  lblStepname.Caption(Text(517));
  std::string expl = Text(518);
  if (!g().settings.SelMultipleFlds) expl += Text(521, Folder1().Name());
  lblShortExpl.Caption(expl);
  lblSyncs.Caption(Text(519));
  lblSelect.Caption(Text(wizard().IsReSync() ? 1098 : 520));
  cmdDeselect.Caption(Text(533));
}

// Fills the list with the known computers and presets the ticks, or, for a resync with ResyncID
// set, settles the choice itself and skips the page.
int32_t ctlSyncComputers::DoActions() {
  try {
    frmSyncWiz& w = wizard();
    SrvGlobals& gl = g();
    if (!gl.gofldmon) Raise(kNoObject, "ctlSyncComputers.DoActions", "no folder monitor");
    const ol::mapi::Folder& folder = Folder1();
    // Here the user gets no choice: SyncComputers becomes exactly the computers the folder is
    // synced with now, replacing what an earlier visit left.
    if (w.IsReSync() && w.ResyncID) {
      PartnerList synced;
      for (const auto& comp : gl.gaComputers)
        if (comp && gl.gofldmon->IsSyncedWithComp(folder, *comp)) synced.push_back(comp);
      w.SyncComputers = std::move(synced);
      return kxSkipStep;
    }
    lstSyncs.Clear();
    // rows_ runs parallel to the list box, so row i belongs to rows_[i]. Empty entries of
    // gaComputers are left out of both: with A, an empty entry and B, row 1 is B, though B stands
    // at position 2 there. Both must be cleared and filled together.
    rows_.clear();
    for (const auto& comp : gl.gaComputers) {
      if (!comp) continue;
      const bool synced = gl.gofldmon->IsSyncedWithComp(folder, *comp);
      // With one folder, a new sync ticks the computers not yet synced and a resync ticks those
      // that are; the latter carry the "SY " marker. With several folders there is no marker, and
      // the ticks are all set for a new sync and all clear for a resync. The three blanks keep the
      // names aligned with the marked rows.
      bool ticked = !w.IsReSync();
      std::string row = "   " + comp->Name();
      if (synced && w.SyncFolders.size() == 1) {
        row = "SY " + comp->Name();
        ticked = w.IsReSync();
      }
      lstSyncs.AddItem(row);
      rows_.push_back(comp);
      lstSyncs.Selected(static_cast<int32_t>(rows_.size() - 1), ticked);
    }
    cmdDeselect.Enabled(rows_.size() > 1);
    return kxShowStep;
  } catch (const Error&) {
    Report("ctlSyncComputers.DoActions");
    return 0;
  }
}

// Gathers the ticked computers, asks or informs about doubtful choices and stores the result as
// SyncComputers. At least one computer must remain.
int32_t ctlSyncComputers::AllowNextStep() {
  try {
    frmSyncWiz& w = wizard();
    SrvGlobals& gl = g();
    const int32_t count = lstSyncs.ListCount();
    if (lstSyncs.SelCount() == 0) {
      gl.ShowMsgBox(Text(121));
      return kxDoNotShowNext;
    }
    const ol::mapi::Folder& folder = Folder1();
    const bool one = w.SyncFolders.size() == 1;
    PartnerList chosen;
    // The two flags belong to different runs. ticked_synced is acted on in a new sync, where a
    // computer already synced with the single folder was ticked; left_out is set only in a resync,
    // where a computer synced with the folder was not ticked.
    bool ticked_synced = false;
    bool left_out = false;
    for (int32_t row = 0; row < count; ++row) {
      const std::shared_ptr<clsComputer>& comp = rows_.at(static_cast<size_t>(row));
      if (Ticked(lstSyncs, row)) {
        chosen.push_back(comp);
        if (!w.AdvancedMode && one && gl.gofldmon->IsSyncedWithComp(folder, *comp))
          ticked_synced = true;
      } else if (w.IsReSync() && gl.gofldmon->IsSyncedWithComp(folder, *comp)) {
        left_out = true;
      }
    }
    // Answer 15 takes the already synced computers out again, in the list as well as in the
    // choice. With "SY A" and "B" ticked, only B remains. Any other answer keeps both.
    if (!w.IsReSync() && ticked_synced && gl.ShowYesNoMsgBox(Text(1067)) == 15) {
      chosen.clear();
      for (int32_t row = 0; row < count; ++row) {
        const std::shared_ptr<clsComputer>& comp = rows_.at(static_cast<size_t>(row));
        if (!Ticked(lstSyncs, row) || gl.gofldmon->IsSyncedWithComp(folder, *comp))
          lstSyncs.Selected(row, false);
        else
          chosen.push_back(comp);
      }
      // Nothing left: the page's own rule for nothing ticked.
      if (chosen.empty()) {
        gl.ShowMsgBox(Text(121));
        return kxDoNotShowNext;
      }
    }
    // This message only informs; the resync goes on with the computers that are ticked.
    if (w.IsReSync() && left_out) {
      gl.ShowMsgBox(Text(1099));
      Log("ctlSyncComputers.AllowNextStep: user has unselected one or more computers for "
          "resyncing");
    }
    // Written at the very end, so every refusal above leaves the former list in place. The entries
    // are never null, as rows_ holds none.
    w.SyncComputers = std::move(chosen);
    return kxShowNext;
  } catch (const Error&) {
    Report("ctlSyncComputers.AllowNextStep");
    // Going on would prepare data for the computers of an earlier visit.
    return kxDoNotShowNext;
  }
}

// ---------------------------------------------------------------------------
// Read-only computers

ctlSyncReadOnly::ctlSyncReadOnly(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 960, 6900, 855})),
      lblSelect(wizard, Child("lblSelect"), Body({240, 1850, 6900, 1170})),
      lblRO(wizard, Child("lblRO"), Body({240, 3050, 6900, 255})),
      lstSyncs(wizard, Child("lstSyncs"), TickList({240, 3350, 4800, 1800})) {
  Contain(lblExplain, lblSelect, lblRO, lstSyncs);
}

void ctlSyncReadOnly::SetCaptions() {
  const std::string name = Folder1().Name();
  lblStepname.Caption(Text(522));
  lblShortExpl.Caption(Text(523));
  lblExplain.Caption(Text(524, name));
  lblSelect.Caption(Text(525, name));
  lblRO.Caption(Text(526));
}

// Read-only partners are offered for a single folder that is not a mail folder. The rows come from
// SyncComputers, so ctlSyncComputers must have stored its choice before; computers already synced
// read-only are marked "RO " and ticked in advance.
int32_t ctlSyncReadOnly::DoActions() {
  frmSyncWiz& w = wizard();
  if (w.SyncFolders.size() != 1 || w.SyncFolders.front().DefaultItemType() == kMailType)
    return kxSkipStep;
  if (!g().gofldmon) Raise(kNoObject, "ctlSyncReadOnly.DoActions", "no folder monitor");
  const ol::mapi::Folder& folder = w.SyncFolders.front();
  lstSyncs.Clear();
  int32_t row = 0;
  for (const auto& comp : w.SyncComputers) {
    if (!comp) continue;
    const bool ro = g().gofldmon->IsSyncedROWithComp(folder, *comp);
    lstSyncs.AddItem((ro ? "RO " : "   ") + comp->Name());
    lstSyncs.Selected(row++, ro);
  }
  return kxShowStep;
}

// Stores one flag per row and asks for confirmation if any is set. No tick at all is a valid
// answer and needs no question.
int32_t ctlSyncReadOnly::AllowNextStep() {
  try {
    frmSyncWiz& w = wizard();
    // Flag i belongs to row i and so to SyncComputers[i]. That match holds because
    // ctlSyncComputers stores no empty entries, which DoActions would leave out of the rows.
    std::vector<bool> flags;
    bool any = false;
    for (int32_t row = 0; row < lstSyncs.ListCount(); ++row) {
      flags.push_back(Ticked(lstSyncs, row));
      any = any || flags.back();
    }
    w.SyncROcomps = flags;
    if (!any) return kxShowNext;
    if (g().ShowYesNoMsgBox(Text(1192)) == 14) return kxShowNext;
    // Any answer but 14 takes the choice back: the ticks and the stored flags go and the user
    // stays on the page, free to choose again or to go on with none.
    for (int32_t row = 0; row < lstSyncs.ListCount(); ++row) lstSyncs.Selected(row, false);
    w.SyncROcomps.reset();
    return kxDoNotShowNext;
  } catch (const Error&) {
    Report("ctlSyncReadOnly.AllowNextStep");
    return kxDoNotShowNext;
  }
}

// ---------------------------------------------------------------------------
// FTP and LAN computers

ctlSyncCnfComp::ctlSyncCnfComp(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1000, 6900, 3600})) {
  Contain(lblExplain);
}

// Shows the page only if the chosen computers include both connection kinds: mode 1, logged as
// FTP, and mode 0, logged as LAN. A single computer cannot be both, and an empty list ends at the
// test for an FTP name.
int32_t ctlSyncCnfComp::DoActions() {
  const PartnerList& comps = wizard().SyncComputers;
  if (comps.size() == 1) return kxSkipStep;
  std::string ftp;
  for (const auto& comp : comps) {
    if (comp && comp->ConnectMode() == 1) {
      ftp = comp->Name();
      break;
    }
  }
  if (ftp.empty()) return kxSkipStep;
  int lan = 0;
  for (const auto& comp : comps) {
    if (!comp || comp->ConnectMode() != 0) continue;
    // The first LAN computer is named in the text, and assigning rather than adding drops the text
    // of an earlier visit. A second one adds one general paragraph and ends the loop: with LAN
    // computers A, B and C, A is named, B brings the paragraph and C is not looked at.
    if (++lan == 1) {
      msExplain = Text(933, ftp, ftp) + kParagraph + Text(934, comp->Name(), comp->Name());
    } else {
      msExplain += kParagraph + Text(935);
      break;
    }
  }
  if (lan == 0) return kxSkipStep;
  Log("ctlSyncCnfComp.DoActions: folder is synced with an FTP comp AND one or more LAN comps: "
      "message shown");
  return kxShowStep;
}

void ctlSyncCnfComp::SetCaptions() {
  lblStepname.Caption(Text(931));
  lblShortExpl.Caption(Text(932));
  // The text was put together in DoActions, which has to run first on each visit.
  lblExplain.Caption(msExplain);
}

// ---------------------------------------------------------------------------
// Next folder

ctlSyncAskNext::ctlSyncAskNext(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 1000, 6900, 495})),
      optYes(wizard, Child("optYes"), Option({600, 1700, 2000, 255}, false, true)),
      optNo(wizard, Child("optNo"), Option({600, 2100, 2000, 255}, true, true)) {
  Contain(lblExplanation, optYes, optNo);
}

void ctlSyncAskNext::SetCaptions() {
  lblStepname.Caption(Text(529));
  lblShortExpl.Caption(Text(530));
  lblExplanation.Caption(Text(531));
  optYes.Caption(Text(15));
  optNo.Caption(Text(16));
}

// The question for another folder arises only where folders are chosen one at a time, the same
// condition as in ctlSyncFolders::Single.
int32_t ctlSyncAskNext::DoActions() {
  return !wizard().AdvancedMode && !g().settings.SelMultipleFlds ? kxShowStep : kxSkipStep;
}

int32_t ctlSyncAskNext::AllowNextStep() {
  try {
    wizard().SyncNextFolder(optYes.Value());
  } catch (const Error&) {
    // The answer is the person's; the wizard goes on either way.
  }
  return kxShowNext;
}

// ---------------------------------------------------------------------------
// End

ctlSyncFinish::ctlSyncFinish(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      lblReady(wizard, Child("lblReady"), BoldBody({240, 1100, 6900, 495})),
      lblExpl(wizard, Child("lblExpl"), Body({240, 1800, 6900, 2400})) {
  Contain(lblReady, lblExpl);
}

void ctlSyncFinish::SetCaptions() {
  lblStepname.Caption(Text(86));
  lblShortExpl.Caption(Text(532));
  lblReady.Font(Bold(9.75));
  lblReady.Alignment(forms::vbCenter);
  lblReady.Caption(Text(497));
  // The closing text depends on the mode chosen earlier in ctlSyncMode.
  lblExpl.Caption(Text(wizard().AdvancedMode ? 983 : 128));
}

// ---------------------------------------------------------------------------

std::shared_ptr<ctlSyncWizPage> MakeSyncWizardPage(frmSyncWiz& wizard, int16_t step) {
  // The case numbers below are positions in kPageNames, so a page that is added or moved needs its
  // name and its case changed together.
  const std::string name = frmSyncWiz::kPageNames.at(step);
  switch (step) {
    case 0:
      return std::make_shared<ctlSyncStart>(wizard, name);
    case 2:
      return std::make_shared<ctlSyncWarnings>(wizard, name);
    case 3:
      return std::make_shared<ctlSyncMode>(wizard, name);
    case 4:
      return std::make_shared<ctlSyncFolders>(wizard, name);
    case 5:
      return std::make_shared<ctlSyncSubFlds>(wizard, name);
    case 6:
      return std::make_shared<ctlSyncAltName>(wizard, name);
    case 7:
      return std::make_shared<ctlSyncPrefix>(wizard, name);
    case 10:
      return std::make_shared<ctlSyncComputers>(wizard, name);
    case 11:
      return std::make_shared<ctlSyncReadOnly>(wizard, name);
    case 14:
      return std::make_shared<ctlSyncPrepData>(wizard, name);
    case 15:
      return std::make_shared<ctlSyncCnfComp>(wizard, name);
    case 16:
      return std::make_shared<ctlSyncAskNext>(wizard, name);
    case 17:
      return std::make_shared<ctlSyncFinish>(wizard, name);
    // The resync pages from here on fit in between the others by number: 1 beside the normal
    // welcome, 8 and 9 before the computers at 10, 12 and 13 before the data is prepared at 14.
    // The order of the cases has no effect.
    case 1:
      return std::make_shared<ctlReSyncStart>(wizard, name);
    case 8:
      return std::make_shared<ctlReSyncHow>(wizard, name);
    case 9:
      return std::make_shared<ctlReSyncID>(wizard, name);
    case 12:
      return std::make_shared<ctlReSyncFiles>(wizard, name);
    case 13:
      return std::make_shared<ctlRemoveDups>(wizard, name);
    default:
      // Reached by a step that has a name but no case, so the caller has to expect a null page.
      return nullptr;
  }
}

// The list names the page classes defined above. ctlSyncHeaderPage is not among them: it serves
// only as their base, and MakeSyncWizardPage never creates one by itself.
TOV_WINDOW_CLASS(ctlSyncAltName);
TOV_WINDOW_CLASS(ctlSyncAskNext);
TOV_WINDOW_CLASS(ctlSyncCnfComp);
TOV_WINDOW_CLASS(ctlSyncComputers);
TOV_WINDOW_CLASS(ctlSyncFinish);
TOV_WINDOW_CLASS(ctlSyncFolders);
TOV_WINDOW_CLASS(ctlSyncMode);
TOV_WINDOW_CLASS(ctlSyncPrefix);
TOV_WINDOW_CLASS(ctlSyncReadOnly);
TOV_WINDOW_CLASS(ctlSyncStart);
TOV_WINDOW_CLASS(ctlSyncSubFlds);
TOV_WINDOW_CLASS(ctlSyncWarnings);

}  // namespace tov
