/*
 * Runs most of the connection wizard's own questions and creates the page object for each step. A
 * page fills its texts in SetCaptions, tells through DoActions whether it wants to be shown, and
 * stores the answer in AllowNextStep or in a click handler. Answers go to frmWizard or to
 * SrvGlobals, so later pages read them there and not from the earlier page. The mode page, for
 * instance, sets the values from which the server type page starts and by which the question about
 * another partner is skipped.
 */
#include "engine/wizards/WizardPages.h"

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/wizards/FolderPages.h"
#include "engine/wizards/NetworkPages.h"
#include "engine/wizards/PageDesigns.h"
#include "engine/wizards/ctlFTPconnect.h"
#include "engine/wizards/ctlFTPfolders.h"
#include "engine/wizards/ctlSharingType.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

using namespace pages;

}  // namespace

// Raises a to z to capitals, drops whatever is not a letter, digit, underscore or hyphen, and
// stops at 15 characters: "My-PC 01!" becomes "MY-PC01". Only ASCII letters pass, so accented ones
// vanish. The result can be empty, which ctlAltCompName::AllowNextStep takes as no alternative
// name.
std::string AltComputerName(const std::string& typed) {
  std::string out;
  for (char c : typed) {
    const char u = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
    if ((u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_' || u == '-') out.push_back(u);
    // Tested after each character, so the length can reach 15 but not pass it.
    if (out.size() == 15) break;
  }
  return out;
}

ctlHeaderPage::ctlHeaderPage(frmWizard& wizard, std::string name)
    : ctlWizardPage(wizard, std::move(name)),
      picMain(wizard, Child("picMain"),
              {.at = {0, 0, 7260, kPageHeaderHeight}, .back_color = kWhite, .border = false}),
      lblStepname(wizard, Child("lblStepname"), BoldBody({240, 120, 6600, 255})),
      lblShortExpl(wizard, Child("lblShortExpl"), Body({480, 420, 6360, 375})) {
  // The white band holds the step's name and its one-line explanation.
  Contain(picMain, lblStepname, lblShortExpl);
  lblStepname.PlaceIn(picMain);
  lblShortExpl.PlaceIn(picMain);
}

// Only the width follows the page; the height stays fixed because the pages lay out their controls
// below a band of that height. ctlStart overrides this with a panel of full height.
void ctlHeaderPage::UserControl_Resize() { picMain.Move(0, 0, Width(), kPageHeaderHeight); }

std::string ctlHeaderPage::Text(int16_t nr, const std::string& value) const {
  return wizard().g().lang->GetStr(nr, value);
}

// Without a main log the line is dropped, so pages may log at any time.
void ctlHeaderPage::Log(const std::string& line) const {
  if (wizard().g().mainLog) wizard().g().mainLog->WriteToLog(line);
}

// --- Welcome.

ctlStart::ctlStart(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 2400, 5400, 495})),
      lblTellMore(wizard, Child("lblTellMore"), Link({240, 3240, 2400, 255}, true)) {
  // Every text stands on the white panel, counted from its left edge.
  Contain(lblExplanation, lblTellMore);
  lblExplanation.PlaceIn(picMain);
  lblTellMore.PlaceIn(picMain);
  // Inside the constructor the parameter wizard hides the method of that name. Writing
  // this->wizard() reaches the method, so the handler does not depend on a parameter that is gone
  // by the time of the click.
  lblTellMore.OnClick = [this] { OpenHelp(this->wizard().g(), "getting-started#connection"); };
}

void ctlStart::UserControl_Resize() {
  // The white panel beside the dark blue band holds every text.
  picMain.BackColor(kWhite);
  // The left 1200 units stay free for the band. A page 7200 wide gives a panel of 6000, and one of
  // 1200 or less gives 0 instead of a negative width.
  picMain.Move(1200, 0, Width() > 1200 ? Width() - 1200 : 0, Height());
}

void ctlStart::SetCaptions() {
  // The welcome's texts stand on the white panel, the title larger.
  lblStepname.Move(240, 240, 5600, 615);
  lblStepname.Font(Bold(12));
  lblShortExpl.Move(240, 1080, 5600, 855);
  lblStepname.Caption(Text(43));
  lblShortExpl.Caption(Text(41));
  lblExplanation.Caption(Text(42));
  lblTellMore.Caption(Text(270));
  lblTellMore.ToolTipText(Text(426));
}

// --- Configuration mode.

ctlMode::ctlMode(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 6600, 255})),
      optCloud(wizard, Child("optCloud"), Option({240, 1320, 1800, 255}, false, true)),
      lblRecommended(wizard, Child("lblRecommended"), BoldBody({2160, 1320, 4680, 255})),
      lblCloudExpl(wizard, Child("lblCloudExpl"), Body({600, 1620, 6240, 780})),
      lblCloudHelp(wizard, Child("lblCloudHelp"), Link({600, 2415, 2400, 255})),
      optCS(wizard, Child("optCS"), Option({240, 2745, 3000, 255}, false, true)),
      lblExpl2(wizard, Child("lblExpl2"), Body({600, 3045, 6240, 780})),
      lblCSmodeHelp(wizard, Child("lblCSmodeHelp"), Link({600, 3840, 2400, 255})),
      optPtP(wizard, Child("optPtP"), Option({240, 4170, 3000, 255}, false, true)),
      lblExpl3(wizard, Child("lblExpl3"), Body({600, 4470, 6240, 585})) {
  Contain(lblExplanation, optCloud, lblRecommended, lblCloudExpl, lblCloudHelp, optCS, lblExpl2,
          lblCSmodeHelp, optPtP, lblExpl3);
  lblCloudHelp.OnClick = [this] { OpenHelp(this->wizard().g(), "faq#cloud-folders"); };
  lblCSmodeHelp.OnClick = [this] { OpenHelp(this->wizard().g(), "faq#client-server"); };
}

void ctlMode::SetCaptions() {
  lblStepname.Caption(Text(798));
  lblShortExpl.Caption(Text(799));
  lblExplanation.Caption(Text(800));
  optCloud.Caption(Text(1243));
  lblRecommended.Caption(Text(1245));
  lblCloudExpl.Caption(Text(1244));
  lblCloudHelp.Caption(Text(270));
  optCS.Caption(Text(803));
  lblExpl2.Caption(Text(801));
  lblCSmodeHelp.Caption(Text(270));
  optPtP.Caption(Text(804));
  lblExpl3.Caption(Text(802));
  // The engine's settings decide, not an earlier choice on this page.
  const SrvGlobals& g = wizard().g();
  // The order of the tests matters. Connect mode 9 selects the cloud option even when gbCSmode is
  // off. Without it, gbCSmode off means peer to peer, whatever cloudMode holds; with gbCSmode on,
  // cloudMode decides between the cloud and client-server options.
  if (!g.gbCSmode && g.geConnectMode != 9) {
    optPtP.Value(true);
  } else if (g.cloudMode || g.geConnectMode == 9) {
    optCloud.Value(true);
  } else {
    optCS.Value(true);
  }
}

// Writes all three mode values on either branch, so nothing is left over from an earlier pass
// through the page. Cloud and client-server differ only in CloudMode; both start at connect mode
// 0, which the server type page can change to 1 or 2. Peer to peer gets 3, and is also the result
// if no option is on.
int32_t ctlMode::AllowNextStep() {
  frmWizard& w = wizard();
  std::string mode;
  if (optCloud.Value() || optCS.Value()) {
    w.CSmode(true);
    w.ConnectMode(0);
    w.CloudMode(optCloud.Value());
    mode = optCloud.Value() ? "Cloud" : "Client-Server";
  } else {
    w.CSmode(false);
    w.CloudMode(false);
    w.ConnectMode(3);
    mode = "Peer to Peer";
  }
  Log("ctlMode.AllowNextStep: configuring in " + mode + " mode");
  return kxShowNext;
}

// --- Server type.

ctlServerType::ctlServerType(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1080, 6600, 390})),
      optLan(wizard, Child("optLan"), Option({480, 1560, 6000, 255})),
      optFTP(wizard, Child("optFTP"), Option({480, 1920, 6000, 255})),
      optBoth(wizard, Child("optBoth"), Option({480, 2280, 6000, 255})),
      lblBoth(wizard, Child("lblBoth"), Body({840, 2580, 6000, 615})) {
  Contain(lblExplain, optLan, optFTP, optBoth, lblBoth);
  // The choice is stored at the click and not on Next, so AllowNextStep only has to log it. LAN
  // and both are stored directly, while FTP goes through a handler that may show a message first.
  optLan.OnClick = [this] { this->wizard().ConnectMode(0); };
  optBoth.OnClick = [this] { this->wizard().ConnectMode(2); };
  optFTP.OnClick = [this] { optFTP_Click(); };
}

int32_t ctlServerType::DoActions() {
  Log("ctlServerType.DoActions runs");
  return kxShowStep;
}

void ctlServerType::SetCaptions() {
  lblStepname.Caption(Text(817));
  lblShortExpl.Caption(Text(820));
  lblExplain.Caption(Text(821));
  optLan.Caption(Text(822));
  optFTP.Caption(Text(823));
  optBoth.Caption(Text(824));
  lblBoth.Caption(Text(825));
  // Selects the option for the stored mode: 1 is FTP, 2 is both, and 0 or any other value shows
  // LAN.
  switch (wizard().ConnectMode()) {
    case 1:
      optFTP.Value(true);
      break;
    case 2:
      optBoth.Value(true);
      break;
    default:
      optLan.Value(true);
      break;
  }
}

// Changing from LAN (0) or both (2) to FTP only shows a message when folders are already synced.
// The message does not ask anything: mode 1 is stored in every case. A further click finds mode 1
// already set and skips the check.
void ctlServerType::optFTP_Click() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  // Read before the mode is overwritten, since both the check and the message's wording depend on
  // the mode being left.
  const int32_t from = w.ConnectMode();
  if (from == 0 || from == 2) {
    if (!g.goOutl) {
      // Without the add-in the engine has not read its partners: their
      // keys tell whether folders are synced.
      const Collection<std::string> keys = g.registry->EnumRegKeys(kHkcu, g.settingsKey);
      // The collection counts from 1, so the last key is at Count().
      for (int32_t i = 1; i <= keys.Count(); ++i) {
        // A temporary record for each key; it serves the check alone and is not added to the
        // partner collection.
        clsComputer comp(g);
        comp.ReadFromRegistry(keys.Item(i));
        // A size above 2 in any of the three folder values counts as synced folders; 0 to 2 does
        // not. The first hit settles the question, so the remaining keys are not read. The flag is
        // only ever raised here, so it stays on for later clicks.
        if (comp.SyncCntFolders().size() > 2 || comp.SyncAppFolders().size() > 2 ||
            comp.SyncMailFolders().size() > 2) {
          g.gbHasSyncFlds = true;
          break;
        }
      }
    }
    if (g.gbHasSyncFlds) g.ShowMsgBox(Text(1128, from == 0 ? "LAN" : "LAN & FTP"));
  }
  w.ConnectMode(1);
}

int32_t ctlServerType::AllowNextStep() {
  static constexpr const char* kModes[] = {"LAN", "FTP", "BOTH"};
  const int32_t mode = wizard().ConnectMode();
  // The range test keeps the index inside kModes; a mode such as 3 is logged with an empty name.
  Log(std::string("ctlServerType:AllowNextStep: connectmode = ") +
      (mode >= 0 && mode <= 2 ? kModes[mode] : ""));
  return kxShowNext;
}

// --- Alternative computer name.

ctlAltCompName::ctlAltCompName(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 960, 6600, 2415})),
      lblCurrentName(wizard, Child("lblCurrentName"), Body({240, 3480, 2400, 255})),
      lblCurrentComp(wizard, Child("lblCurrentComp"),
                     {.at = {2760, 3480, 3000, 255}, .fore_color = kRed}),
      lblAltName(wizard, Child("lblAltName"), Body({240, 3900, 2400, 255})),
      txtAltCompName(wizard, Child("txtAltCompName"),
                     {.at = {2760, 3870, 3000, 315}, .max_length = 15}) {
  Contain(lblExplain, lblCurrentName, lblCurrentComp, lblAltName, txtAltCompName);
  // The name becomes folder names, IDs and list lines: only what a
  // computer name may hold is taken.
  txtAltCompName.OnKeyPress = [](int32_t& key) {
    // Small letters are let through as typed; AltComputerName raises them when the page is left.
    const bool keep = (key >= 'A' && key <= 'Z') || (key >= 'a' && key <= 'z') ||
                      (key >= '0' && key <= '9') || key == '_' || key == '-';
    if (!keep) key = 0;
  };
}

void ctlAltCompName::SetCaptions() {
  lblStepname.Caption(Text(836));
  lblShortExpl.Caption(Text(837));
  lblExplain.Caption(Text(838));
  lblCurrentName.Caption(Text(839));
  lblAltName.Caption(Text(836) + ":");
  SrvGlobals& g = wizard().g();
  const std::string host = kxGetThisComputerName(g);
  lblCurrentComp.Caption(host);
  // The host name is raised to capitals because the names this page stores are in capitals too.
  // With host "desk-7" and g.computerName "OFFICE", an alternative name is in force and fills the
  // box. With "DESK-7" the two are equal and the box is left alone. The flag tells AllowNextStep
  // whether an emptied box has something to undo.
  if (os::text::Upper(host) != g.computerName) {
    alt_name_in_force_ = true;
    txtAltCompName.Text(g.computerName);
    Log("ctlAltCompName.SetCaptions: Alternative computer name was already set to: " +
        g.computerName);
  } else {
    Log("ctlAltCompName.SetCaptions: Dialog shown");
  }
}

// A name that survives the filter becomes g.computerName. An empty one goes back to the host name,
// but only if an alternative name was in force; otherwise nothing changes. An Error is reported
// and does not hold the person on the page.
int32_t ctlAltCompName::AllowNextStep() {
  SrvGlobals& g = wizard().g();
  try {
    // A value from the registry or from code follows the same rule as the
    // keys typed.
    const std::string name = AltComputerName(txtAltCompName.Text());
    // Puts the filtered form back in the box, so it matches what is stored: "desk 7" turns into
    // "DESK7".
    txtAltCompName.Text(name);
    if (!name.empty()) {
      g.computerName = name;
      wizard().UseAltCompName(true);
      Log("ctlAltCompName.AllowNextStep: Alternative computer name set to: " + name);
    } else {
      if (alt_name_in_force_) {
        // The name in memory is restored before the registry value is deleted, so it is already
        // right if the deletion throws.
        g.computerName = os::text::Upper(kxGetThisComputerName(g));
        g.registry->DeleteValueNameDataPair(kHkcu, g.settingsKey, "AltCompName");
      }
      Log("ctlAltCompName.AllowNextStep: NO alternative computer name specified");
    }
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("ctlAltCompName.AllowNextStep");
  }
  return kxShowNext;
}

// --- Peer-to-peer: configured from another computer?

ctlP2PaskLocFld::ctlP2PaskLocFld(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplain(wizard, Child("lblExplain"), Body({240, 1080, 6600, 1215})),
      rbYes(wizard, Child("rbYes"), Option({480, 2520, 2400, 255})),
      rbNo(wizard, Child("rbNo"), Option({480, 2880, 2400, 255})) {
  Contain(lblExplain, rbYes, rbNo);
}

void ctlP2PaskLocFld::SetCaptions() {
  lblStepname.Caption(Text(245));
  lblShortExpl.Caption(Text(209));
  lblExplain.Caption(Text(241));
  rbYes.Caption(Text(15));
  rbNo.Caption(Text(16));
}

int32_t ctlP2PaskLocFld::DoActions() {
  // A data path that is already known makes the question needless. Trim makes a path of blanks
  // count as none.
  if (!Trim(wizard().P2PdataPath()).empty()) return kxSkipStep;
  Log("ctlP2PaksLocFld.Doactions: dialog shown");
  return kxShowStep;
}

// Requires a choice: with neither option on, a message appears and the step stays. The answer goes
// to the wizard as P2PselectLF, true for Yes.
int32_t ctlP2PaskLocFld::AllowNextStep() {
  bool shown = false;
  try {
    if (!rbYes.Value() && !rbNo.Value()) {
      // Set before the message is built and shown. If either throws, the catch still answers
      // kxDoNotShowNext and an unanswered question is not passed over; an Error after a choice was
      // made lets the wizard go on.
      shown = true;
      wizard().g().ShowMsgBox(Text(243));
      return kxDoNotShowNext;
    }
    if (rbYes.Value()) {
      wizard().P2PselectLF(true);
      Log("ctlP2PaksLocFld.AllowNextStep: user has ALREADY configured this computer from another "
          "computer!");
    } else {
      wizard().P2PselectLF(false);
      Log("ctlP2PaksLocFld.AllowNextStep: computer isn't configured from another computer yet");
    }
    return kxShowNext;
  } catch (const Error&) {
    if (wizard().g().errHandler)
      wizard().g().errHandler->HandleError("ctlP2PaksLocFld.AllowNextStep");
    return shown ? kxDoNotShowNext : kxShowNext;
  }
}

// --- Peer-to-peer: another partner?

ctlAskNext::ctlAskNext(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 1080, 6600, 855})),
      optYes(wizard, Child("optYes"), Option({480, 2160, 2400, 255}, false, true)),
      optNo(wizard, Child("optNo"), Option({480, 2520, 2400, 255}, true, true)),
      lblWait(wizard, Child("lblWait"), [] {
        forms::LabelDesign d = Body({240, 3120, 6600, 495});
        d.visible = false;
        return d;
      }()) {
  Contain(lblExplanation, optYes, optNo, lblWait);
  // The wait note starts hidden and follows the choice, so it is already visible when Next is
  // pressed after a Yes.
  optYes.OnClick = [this] { lblWait.Visible(true); };
  optNo.OnClick = [this] { lblWait.Visible(false); };
}

void ctlAskNext::SetCaptions() {
  lblStepname.Caption(Text(83));
  lblShortExpl.Caption(Text(84));
  const std::shared_ptr<clsComputer>& comp = wizard().Computer();
  // The wizard may have no current partner; the text then gets an empty name instead of reading
  // through a null pointer.
  lblExplanation.Caption(Text(85, comp ? comp->UncName() : ""));
  optYes.Caption(Text(15));
  optNo.Caption(Text(16));
  lblWait.Caption(Text(115));
}

int32_t ctlAskNext::DoActions() {
  // Another partner is asked for in peer to peer only; CSmode was set on the mode page for cloud
  // and client-server alike.
  if (wizard().CSmode()) return kxSkipStep;
  Log("ctlAskNext.DoActions called");
  return kxShowStep;
}

// Yes and No both return kxShowNext, so the answer reaches the wizard through ConfigureNextMachine
// and not through the result.
int32_t ctlAskNext::AllowNextStep() {
  try {
    wizard().ConfigureNextMachine(optYes.Value());
  } catch (const Error&) {
    // The answer stays as it was; the wizard goes on.
  }
  return kxShowNext;
}

// --- The end.

ctlFinish::ctlFinish(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblCongratulation(wizard, Child("lblCongratulation"),
                        [] {
                          forms::LabelDesign d = Body({240, 1080, 6600, 375});
                          d.alignment = forms::vbCenter;
                          d.font = Bold(12);
                          return d;
                        }()),
      lblCongr2(wizard, Child("lblCongr2"),
                [] {
                  forms::LabelDesign d = Body({240, 1560, 6600, 675});
                  d.alignment = forms::vbCenter;
                  d.font.size = 9.75;
                  return d;
                }()),
      lblNote(wizard, Child("lblNote"),
              [] {
                forms::LabelDesign d = BoldBody({240, 2280, 6600, 255});
                d.fore_color = kNavy;
                return d;
              }()),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 2580, 6600, 1560})) {
  Contain(lblCongratulation, lblCongr2, lblNote, lblExplanation);
}

void ctlFinish::SetCaptions() {
  lblStepname.Caption(Text(86));
  lblShortExpl.Caption(Text(87));
  lblCongratulation.Caption(Text(88));
  lblCongr2.Caption(Text(89));
  lblNote.Caption(Text(116));
  lblExplanation.Caption(Text(90));
}

// Asks the frame for Finish in place of Next, as no step follows.
int32_t ctlFinish::DoActions() {
  Log("ctlFinish.DoActions called");
  return kxShowFinish;
}

// The case numbers are the wizard's step numbers and must keep the order of frmWizard::kPageNames,
// so a page put in between shifts both. The caller owns the new page.
std::unique_ptr<ctlWizardPage> MakeConnectionWizardPage(frmWizard& wizard, int16_t step) {
  // Looked up before the switch, so every step passed in needs an entry in kPageNames, even one
  // that has no case.
  const std::string name = frmWizard::kPageNames.at(step);
  switch (step) {
    case 0:
      return std::make_unique<ctlStart>(wizard, name);
    case 1:
      return std::make_unique<ctlMode>(wizard, name);
    case 2:
      return std::make_unique<ctlP2PaskLocFld>(wizard, name);
    case 3:
    // Steps 3 and 14 use the same class; each call makes a separate object, with the name listed
    // for its own step.
    case 14:
      return std::make_unique<ctlLocalFld>(wizard, name);
    case 4:
      return std::make_unique<ctlAltCompName>(wizard, name);
    case 5:
      return std::make_unique<ctlServerType>(wizard, name);
    case 6:
      return std::make_unique<ctlExplain>(wizard, name);
    case 7:
      return std::make_unique<ctlMachines>(wizard, name);
    case 8:
      return std::make_unique<ctlConnect>(wizard, name);
    case 9:
      return std::make_unique<ctlShares>(wizard, name);
    case 10:
      return std::make_unique<ctlSharePassword>(wizard, name);
    case 11:
      return std::make_unique<ctlFolder>(wizard, name);
    case 12:
      return std::make_unique<ctlFTPconnect>(wizard, name);
    case 13:
      return std::make_unique<ctlFTPfolders>(wizard, name);
    case 15:
      return std::make_unique<ctlSharingType>(wizard, name);
    case 16:
      return std::make_unique<ctlAskNext>(wizard, name);
    case 17:
      return std::make_unique<ctlFinish>(wizard, name);
    default:
      // A step outside 0 to 17 has no page here, so a caller must be ready for null.
      return nullptr;
  }
}

// One entry for each concrete page class implemented above. The base ctlHeaderPage has none, nor
// have the pages that are only created here, such as ctlShares.
TOV_WINDOW_CLASS(ctlAltCompName);
TOV_WINDOW_CLASS(ctlAskNext);
TOV_WINDOW_CLASS(ctlFinish);
TOV_WINDOW_CLASS(ctlMode);
TOV_WINDOW_CLASS(ctlP2PaskLocFld);
TOV_WINDOW_CLASS(ctlServerType);
TOV_WINDOW_CLASS(ctlStart);

}  // namespace tov
