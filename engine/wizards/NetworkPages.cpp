/*
 * These wizard pages lead from naming or finding a computer, through its logon and the choice of a
 * share, to the password of that share. DoActions does a page's network work and its return code
 * says whether the page is shown, skipped or left backwards; AllowNextStep checks the input and
 * says whether the wizard may move on. The pages hand results to each other through the wizard:
 * MachineToConnectTo holds the network resource, and Computer holds the credentials and the share.
 * On the logon and share pages DoActions must run before AllowNextStep, because it fills the
 * members that AllowNextStep uses. Network failures arrive as Error exceptions whose numbers are
 * sorted into short lists, and those lists decide what happens next.
 */
#include "engine/wizards/NetworkPages.h"

#include <algorithm>
#include <initializer_list>
#include <optional>
#include "engine/wizards/PageDesigns.h"

#include "engine/computers/clsComputer.h"
#include "engine/computers/dwNetError.h"
#include "engine/computers/dwNetwork.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

using namespace pages;

// The share-level logon of a share with a password of its own.
constexpr const char* kShareUser = "svwjp";

// Linear search; the lists hold a handful of codes, so their order does not matter.
bool OneOf(int32_t n, std::initializer_list<int32_t> codes) {
  return std::find(codes.begin(), codes.end(), n) != codes.end();
}

// A network name or share text never holds the list separators of the
// partner lists and folder strings.
void DropListSeparators(int32_t& key) {
  // A key set to 0 is no character any more. The separators need tests of their own because they
  // are printable: '#' is 35 and would pass the test for keys below 32.
  if (key == '#' || key == '^' || key == ';' || key < 32 || key == 127) key = 0;
}

}  // namespace

// Tries to list the root of the share and throws the listing away; only the error number counts.
// 52, 75 and 76 mean the share cannot be listed. Any other number, such as 53, still gives true,
// so a share is refused only for the three listed reasons.
bool CanListShare(SrvGlobals& g, const std::string& share) {
  try {
    (void)g.machine().files().List(share + "\\*.*");
  } catch (const Error& e) {
    // 75: the share asks for a logon this computer has not made.
    return !OneOf(e.Number(), {52, 75, 76});
  }
  return true;
}

// --- The computer to connect to.

ctlExplain::ctlExplain(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 6600, 615})),
      lblExpl2(wizard, Child("lblExpl2"), Body({240, 1620, 6600, 615})),
      lblCompExpl(wizard, Child("lblCompExpl"), Body({240, 2280, 6600, 615})),
      lblMachineName(wizard, Child("lblMachineName"), Body({240, 3000, 2760, 390})),
      txtMachine(wizard, Child("txtMachine"), {.at = {3120, 2970, 3000, 315}}),
      lblExpl3(wizard, Child("lblExpl3"), Body({240, 3480, 6600, 390})),
      chkAskUP(wizard, Child("chkAskUP"), {.at = {240, 3930, 4800, 255}}),
      lblWait(wizard, Child("lblWait"),
              [] {
                // The design is built in a lambda that runs at once, because Body returns a plain
                // label design and the member initializer has room for one expression only. The
                // label lies over the area of lblExpl2 (1560 to 2055 against 1620 to 2235), so the
                // two must not be visible together.
                forms::LabelDesign d = Body({240, 1560, 6600, 495}, false);
                d.alignment = forms::vbCenter;
                d.font.bold = true;
                d.font.size = 18;
                return d;
              }()),
      lblPlease(wizard, Child("lblPlease"),
                [] {
                  forms::LabelDesign d = Body({240, 2280, 6600, 255}, false);
                  d.alignment = forms::vbCenter;
                  return d;
                }()),
      cmdAdvanced(wizard, Child("cmdAdvanced"), {.at = {5400, 4710, 1440, 312}}),
      frmAdvanced(wizard, Child("frmAdvanced"), {.at = {240, 3480, 6600, 1140}, .visible = false}),
      lblAdvanced(wizard, Child("lblAdvanced"), Body({120, 240, 6360, 495})),
      chkMappedDrive(wizard, Child("chkMappedDrive"), {.at = {120, 780, 3000, 255}}),
      txtMappedDrive(wizard, Child("txtMappedDrive"), {.at = {3240, 750, 3240, 315}}) {
  // frmAdvanced covers 3480 to 4620, the same area as lblExpl3 at 3480 and chkAskUP at 3930.
  // Whoever shows the frame has to hide those two, and the other way round.
  Contain(lblExplanation, lblExpl2, lblCompExpl, lblMachineName, txtMachine, lblExpl3, chkAskUP,
          lblWait, lblPlease, cmdAdvanced, frmAdvanced);
  // These three belong to the frame and not to the page: their positions count from the frame's
  // corner, and they appear and disappear with it.
  lblAdvanced.PlaceIn(frmAdvanced);
  chkMappedDrive.PlaceIn(frmAdvanced);
  txtMappedDrive.PlaceIn(frmAdvanced);
  txtMachine.OnKeyPress = DropListSeparators;
  cmdAdvanced.OnClick = [this] { cmdAdvanced_Click(); };
  chkMappedDrive.OnClick = [this] { chkMappedDrive_Click(); };
}

// Sets the page to its input state from what the wizard holds. AllowNextStep calls it too, to
// bring the input controls back after a failed connection, so it must undo everything that method
// hides or shows. It also overwrites txtMachine, so a typed name has to be used before the call.
void ctlExplain::SetCaptions() {
  frmWizard& w = wizard();
  lblStepname.Caption(Text(44));
  chkAskUP.Caption(Text(1205));
  chkAskUP.Visible(true);
  std::string word;
  if (w.CSmode()) {
    // The word goes into the shared texts 289, 288 and 48 below, so that one set of texts serves
    // both modes.
    word = Text(807);
    lblShortExpl.Caption(Text(805));
    lblExplanation.Caption(Text(806));
    lblExpl2.Visible(false);
    cmdAdvanced.Visible(true);
    cmdAdvanced.Caption(Text(23));
    lblAdvanced.Caption(Text(1091));
    chkMappedDrive.Caption(Text(1092));
    use_m_drive_ = w.UseMDrive();
    if (use_m_drive_) {
      txtMappedDrive.Text(w.CSpathLan());
      // The mapped drive in use opens the advanced view.
      advanced_shown_ = false;
      // The click handler toggles the view. With the flag cleared just before, it takes the
      // opening branch even when the view was already open, and it sets the check box from
      // use_m_drive_, which therefore has to be loaded first.
      cmdAdvanced_Click();
    } else {
      txtMachine.Text(w.CSsrvName());
      frmAdvanced.Visible(false);
      advanced_shown_ = false;
    }
  } else {
    txtMachine.Text("");
    word = Text(465);
    lblShortExpl.Caption(Text(46));
    lblExplanation.Caption(Text(45));
    lblExpl2.Caption(Text(47));
    lblExpl2.Visible(true);
    frmAdvanced.Visible(false);
    cmdAdvanced.Visible(false);
  }
  lblCompExpl.Caption(wizard().g().lang->GetStr(289, word, word));
  lblMachineName.Caption(Text(288, word));
  lblExpl3.Caption(Text(48, word));
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblCompExpl, &lblMachineName, &lblExpl3, &lblExplanation, &txtMachine})
    c->Visible(true);
  // The loop above has just shown lblExpl3, which lies under the advanced frame, so it is hidden
  // again while that frame is open.
  if (advanced_shown_) lblExpl3.Visible(false);
  lblWait.Visible(false);
  lblPlease.Visible(false);
}

// Toggles between the plain and the advanced view, with advanced_shown_ as the record of which one
// is up. The frame and the pair lblExpl3 and chkAskUP share one area, so each branch shows one and
// hides the other. The button caption changes along: text 24 while the view is open, text 23 while
// it is closed.
void ctlExplain::cmdAdvanced_Click() {
  if (!advanced_shown_) {
    frmAdvanced.Visible(true);
    lblExpl3.Visible(false);
    chkAskUP.Visible(false);
    cmdAdvanced.Caption(Text(24));
    // The check box and the text box are set from use_m_drive_, since the flag may have come from
    // the wizard and not from a click.
    if (use_m_drive_) {
      chkMappedDrive.Value(forms::vbChecked);
      txtMappedDrive.Enabled(true);
      txtMachine.Text("");
      txtMachine.Refresh();
    } else {
      chkMappedDrive.Value(forms::vbUnchecked);
      txtMappedDrive.Enabled(false);
    }
    advanced_shown_ = true;
  } else {
    frmAdvanced.Visible(false);
    lblExpl3.Visible(true);
    chkAskUP.Visible(true);
    cmdAdvanced.Caption(Text(23));
    advanced_shown_ = false;
  }
}

// Keeps use_m_drive_ in step with the check box; AllowNextStep looks at the flag only. A mapped
// drive and a computer name exclude each other, so ticking the box clears the name. Unticking it
// does not bring the name back.
void ctlExplain::chkMappedDrive_Click() {
  if (chkMappedDrive.Value() == forms::vbChecked) {
    txtMappedDrive.Enabled(true);
    use_m_drive_ = true;
    txtMachine.Text("");
  } else {
    txtMappedDrive.Enabled(false);
    use_m_drive_ = false;
  }
}

// There are four ways out. A mapped drive goes on without touching the network. An empty name goes
// on with no computer set here. A name that answers is stored in the wizard and the next step is
// skipped, since the computer is already known. A name that does not answer gives a message and
// keeps the user on the page.
int32_t ctlExplain::AllowNextStep() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  if (use_m_drive_) {
    const std::string typed = Trim(txtMappedDrive.Text());
    // Trim comes first, so a box with only blanks counts as empty. That is refused only when the
    // wizard has no earlier path to fall back on.
    if (typed.empty() && w.CSpathLan().empty()) {
      w.MousePointer(forms::vbDefault);
      g.ShowMsgBox(Text(1093));
      return kxDoNotShowNext;
    }
    w.UseMDrive(true);
    // An empty box keeps the path the form has.
    if (!typed.empty()) w.CSpathLan(typed);
    return kxShowNext;
  }
  if (w.CSmode()) w.UseMDrive(false);
  w.AskUP(chkAskUP.Value() == forms::vbChecked);
  // The input controls make way for the wait texts before the connection attempt, because that
  // call holds up the form until the network answers.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblExplanation, &lblExpl2, &lblExpl3, &lblMachineName, &lblCompExpl, &txtMachine})
    c->Visible(false);
  lblShortExpl.Caption(Text(96));
  lblWait.Caption(Text(97));
  lblPlease.Caption(Text(98));
  lblWait.Visible(true);
  lblPlease.Visible(true);
  w.MousePointer(forms::vbHourglass);
  const std::string typed = Trim(txtMachine.Text());
  if (typed.empty()) return kxShowNext;
  // Adds the two leading backslashes of a network name when they are missing: srv1 becomes \\srv1,
  // while \\srv1 stays as typed. The search starts and ends at position 0, so backslashes further
  // on do not count.
  const std::string name = typed.rfind("\\\\", 0) == 0 ? typed : "\\\\" + typed;
  // Describes the typed computer by hand, as a server that contains shares, in the form that an
  // entry found on the network would have. A shared pointer is used because the wizard holds on to
  // the resource after this method returns.
  auto resource = std::make_shared<dwNetResource>(g);
  resource->dwType(0);
  resource->dwScope(os::RESOURCE_GLOBALNET);
  resource->dwUsage(os::RESOURCEUSAGE_CONTAINER);
  resource->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
  resource->IsNoNetworkRoot(true);
  resource->RemoteName(name);
  int32_t n = 0;
  try {
    // No password and no user name are given; this call only has to find out whether the computer
    // answers.
    resource->WNetAddConnection2(std::nullopt, std::nullopt, 0);
  } catch (const Error& e) {
    n = e.Number();
  }
  // 5, 1244 and 1326 are refusals of the logon. A computer that refuses a logon does exist, so
  // these count as found just like 0, and the credentials are left to the logon page.
  if (OneOf(n, {0, 5, 1244, 1326})) {
    Log("ctlExplain.AllowNextStep: Computer name entered to connect to: " + name);
    w.MachineToConnectTo(resource);
    return kxSkipNextStep;
  }
  // The message has to come before SetCaptions, which replaces the text in txtMachine.
  g.ShowMsgBox(Text(290, txtMachine.Text()));
  SetCaptions();
  w.MousePointer(forms::vbDefault);
  Focus(txtMachine);
  return kxDoNotShowNext;
}

// --- The computers found on the network.

ctlMachines::ctlMachines(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 6600, 1365})),
      lblMachines(wizard, Child("lblMachines"), Body({240, 2400, 3000, 255})),
      lstMachines(wizard, Child("lstMachines"), {.at = {240, 2700, 3000, 1620}}),
      lblSelectMachine(wizard, Child("lblSelectMachine"), Body({3480, 2700, 3360, 615})) {
  Contain(lblExplanation, lblMachines, lstMachines, lblSelectMachine);
}

void ctlMachines::SetCaptions() {
  lblStepname.Caption(Text(36));
  // Together with the Visible calls below, the height undoes what DoActions does when it finds
  // nothing or fails: it stretches this label to 1800 or 2700 and hides the list.
  lblShortExpl.Caption(Text(37));
  // Four lines of text 38 in every language.
  lblExplanation.Height(1365);
  lblExplanation.Caption(Text(38));
  lblMachines.Caption(Text(39));
  lblSelectMachine.Caption(Text(wizard().CSmode() ? 808 : 40));
  lblMachines.Visible(true);
  lstMachines.Visible(true);
  lblSelectMachine.Visible(true);
}

// Returns 0 for a computer that can be used and 9 for one that cannot be reached. Only 53, 55, 64
// and 67 count as unreachable. Another error, such as 5 for access denied, still proves that the
// computer answers, so it stays in the list and the logon is dealt with later.
int16_t ctlMachines::CheckMachAvailable(dwNetResource& resource) {
  resource.dwType(0);
  int32_t n = 0;
  try {
    resource.WNetAddConnection2(std::nullopt, std::nullopt, 0);
  } catch (const Error& e) {
    n = e.Number();
  }
  const std::string name = resource.RemoteName();
  if (OneOf(n, {53, 55, 64, 67})) {
    Log("ctlMachines.CheckMachAvailable: " + name + " not available; err#: " + std::to_string(n));
    return 9;
  }
  Log("ctlMachines.CheckMachAvailable: " + name + " err#: " + std::to_string(n) +
      " continuing by returning errcode 0");
  return 0;
}

// Enumerates the network, drops the computers that cannot be used and shows the rest. The entries
// of lstMachines and machines_ must stay in the same order and number, because AllowNextStep uses
// the list index as an index into machines_. The Next button is withheld unless at least one
// computer is left.
int32_t ctlMachines::DoActions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  int32_t result = kxShowStepNoNext;
  try {
    Log("ctlMachines.DoActions called");
    if (this_machine_.empty()) this_machine_ = "\\\\" + g.computerName;
    w.ThisMachine(this_machine_);
    lstMachines.Clear();
    int32_t n = 0;
    std::string description;
    {
      dwNetResource root(g);
      root.UseLanguages(true);
      // The error is kept in n and not passed on, because two of the codes are handled below as an
      // ordinary empty result.
      try {
        machines_ = root.EnumMachinesInNetwork();
      } catch (const Error& e) {
        machines_.clear();
        n = e.Number();
        description = e.Description();
      }
    }
    // With 2107 or 2141 the catch above has emptied machines_, so the loop does nothing and the
    // user gets the texts for no computers found, not an error.
    if (OneOf(n, {0, 2107, 2141})) {
      for (size_t i = 0; i < machines_.size();) {
        const std::string name = machines_[i]->RemoteName();
        // This computer itself is offered only in CSmode. Names are compared in upper case since
        // network names ignore case. The test stands first, so that no connection is tried for an
        // entry that is dropped anyway.
        if ((!w.CSmode() && os::text::Upper(name) == os::text::Upper(this_machine_)) ||
            CheckMachAvailable(*machines_[i]) != 0) {
          // The index stays put after an erase, because the next entry moves into the gap. With A,
          // B and C where B fails at index 1, C moves to index 1 and is checked in the next round.
          machines_.erase(machines_.begin() + static_cast<std::ptrdiff_t>(i));
          continue;
        }
        lstMachines.AddItem(name);
        Log("ctlMachines.DoActions: comp added to listbox: " + name);
        ++i;
      }
      if (lstMachines.ListCount() > 0) {
        SetCaptions();
        // With one computer there is nothing to select; AllowNextStep then takes entry 0 without
        // asking for a selection.
        if (lstMachines.ListCount() == 1) lblSelectMachine.Visible(false);
        w.NrOfMachines(static_cast<int16_t>(lstMachines.ListCount()));
        Log("ctlMachines.DoActions: nr of computers found: " +
            std::to_string(lstMachines.ListCount()));
        result = kxShowStep;
      } else {
        lblShortExpl.Caption(Text(52));
        lblExplanation.Height(1800);
        lblExplanation.Caption(Text(53));
        lblMachines.Visible(false);
        lstMachines.Visible(false);
        lblSelectMachine.Visible(false);
        Log("ctlMachines.DoActions: listcount=0; no computers found");
      }
    } else {
      lblExplanation.Height(2700);
      lblMachines.Visible(false);
      lblSelectMachine.Visible(false);
      lstMachines.Visible(false);
      // 86 and 1245 concern the user's own logon and get text 109; the other failures get text
      // 111. Text 110 follows in both cases.
      lblExplanation.Caption(Text(n == 86 || n == 1245 ? 109 : 111) + "\r\n\r\n" + Text(110));
      // The exception is already over at this point, so the handler is given the number and
      // description that were saved from it.
      if (g.errHandler) {
        g.errHandler->ErrorNumber(n);
        g.errHandler->ErrorDescription(description);
        g.errHandler->HandleError("ctlMachines.DoActions");
      }
    }
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("ctlMachines.DoActions");
    result = kxShowStepNoNext;
  }
  w.MousePointer(forms::vbDefault);
  return result;
}

// Stores the chosen computer in the wizard for the later pages. A selection is required unless the
// list holds exactly one entry.
int32_t ctlMachines::AllowNextStep() {
  frmWizard& w = wizard();
  try {
    size_t entry = 0;
    if (lstMachines.ListCount() != 1) {
      if (lstMachines.ListIndex() < 0) {
        w.g().ShowMsgBox(Text(54));
        return kxDoNotShowNext;
      }
      entry = static_cast<size_t>(lstMachines.ListIndex());
    }
    // at() throws std::out_of_range if list and vector ever differ in length. That is not an
    // Error, which is why the catch below takes std::exception.
    const std::shared_ptr<dwNetResource> machine = machines_.at(entry);
    w.MachineToConnectTo(machine);
    Log("ctlMachines.AllowNextStep: comp to connect to set: " + machine->RemoteName());
    w.MousePointer(forms::vbDefault);
    return kxShowNext;
  } catch (const std::exception&) {
    if (w.g().errHandler) w.g().errHandler->HandleError("ctlMachines.AllowNextStep");
    return kxDoNotShowNext;
  }
}

// --- The logon.

ctlConnect::ctlConnect(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 6600, 1455})),
      lblUsername(wizard, Child("lblUsername"), Body({240, 2640, 1800, 255})),
      txtUsername(wizard, Child("txtUsername"), {.at = {2160, 2610, 3000, 315}}),
      lblPassword(wizard, Child("lblPassword"), Body({240, 3060, 1800, 255})),
      txtPassword(wizard, Child("txtPassword"),
                  {.at = {2160, 3030, 3000, 315}, .password_char = "*"}) {
  Contain(lblExplanation, lblUsername, txtUsername, lblPassword, txtPassword);
}

// Looks behind a connection that seemed to succeed, since a computer can accept it and still
// refuse its shares. Returns 5, 1244 or 1326 when a logon is needed and 0 otherwise; other errors
// are not this check's concern. Only the first share is tried, and none when the computer is
// marked for a share password, because that refusal is for ctlSharePassword to solve.
int32_t ctlConnect::DoExtraCheck() {
  SrvGlobals& g = wizard().g();
  NetResources shares;
  try {
    shares = resource_->EnumSharesInMachine();
  } catch (const Error& e) {
    return OneOf(e.Number(), {5, 1244, 1326}) ? e.Number() : 0;
  }
  if (shares.empty() || computer_->LoginToShare()) return 0;
  try {
    (void)g.machine().files().List(shares.front()->RemoteName() + "\\*.*");
  } catch (const Error& e) {
    // The file system refuses a share it may not open with 70 or 75: the
    // access denied of the network.
    const int32_t n = OneOf(e.Number(), {70, 75}) ? 5 : e.Number();
    // Example: a listing that fails with 70 becomes 5 and is returned, and DoActions then shows
    // the logon page.
    if (OneOf(n, {5, 1244, 1326})) {
      Log("ctlConnect.DoExtraCheck returned error: " + std::to_string(n));
      return n;
    }
  }
  return 0;
}

// Finds out whether the logon page is needed by trying a connection without the user's help.
// Success, or an error that does not matter here, skips the page. A refused logon shows it, and
// any other error is reported and sends the wizard back. If the user asked for the dialog on the
// first page, there is no trial at all.
int32_t ctlConnect::DoActions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  Log("ctlConnect.DoActions called");
  computer_ = w.Computer();
  unc_name_ = computer_->UncName();
  // Leaves resource_ non-null in either case, as the calls below and in AllowNextStep use it
  // without a test.
  resource_ = w.MachineToConnectTo() ? w.MachineToConnectTo() : std::make_shared<dwNetResource>(g);
  resource_->UseLanguages(true);
  int32_t result = kxShowStep;
  if (w.AskUP()) {
    Log("ctlConnect.DoActions: dialog is always shown; option set by user");
    computer_->NeedToLogin(true);
  } else {
    dwNetwork net(g.machine().network());
    if (!w.CSmode()) {
      // An existing connection is cut first, by force, so that it cannot influence the trial. A
      // failure is only logged: having no connection to cut is a normal case. In CSmode existing
      // connections are left alone.
      const int32_t r = net.WNetCancelConnection2(unc_name_, 0, true);
      Log("ctlConnect.DoActions: cancelconnection returns: " + std::to_string(r));
      if (r != 0 && net.LastError == os::kErrExtendedError && net.LastNetError) {
        Log("ctlConnect.DoActions: cancelconnection extendedErr: " +
            std::to_string(net.LastNetError->dwErrorCode) + " " + net.LastNetError->szDescription);
      } else if (r != 0 && net.LastError == os::kErrNotConnected) {
        Log("ctlConnect.DoActions: cancelconnection 2250: no network connection exists yet");
      }
    }
    resource_->dwType(os::RESOURCETYPE_DISK);
    int32_t n = 0;
    std::string description;
    try {
      // The password is empty but present, unlike the nullopt for the user name, which leaves the
      // name out.
      resource_->WNetAddConnection2(std::string(), std::nullopt, 0);
    } catch (const Error& e) {
      n = e.Number();
      description = e.Description();
    }
    try {
      if (n == 0) n = DoExtraCheck();
      // The setting puts 9999 in place of whatever the trial gave, even 0, and 9999 is in the list
      // that shows the dialog. If reading the setting fails, n keeps the value it had.
      if (g.registry->GetLongValue(kHkcu, g.settingsKey, "ShowAuthDialog", true) == 1) n = 9999;
    } catch (const Error&) {
      // Only the trial's number decides.
    }
    // 1219 means that Windows already has a session with this computer under other credentials. A
    // session is there, so no logon is asked for.
    if (OneOf(n, {0, 1219, 1231, 1311, 2106})) {
      computer_->NeedToLogin(false);
      Log(n == 0 ? std::string("ctlConnect.DoActions: no need to login; logindialog skipped")
                 : "ctlConnect.DoActions: error " + std::to_string(n) +
                       " is ignored; logindialog skipped");
      result = kxSkipStep;
    } else if (OneOf(n, {5, 86, 1244, 1326, 1396, 9999})) {
      Log("ctlConnect.DoActions: login dialog showed");
      computer_->NeedToLogin(true);
    } else {
      // An extended error is only a pointer to a message of the network provider, so that
      // provider's own code and text are written to the log as well.
      if (g.machine().network().LastError() == os::kErrExtendedError && resource_->LastNetError)
        Log("ctlConnect.DoActions: wnetaddconnection extendedErr: " +
            std::to_string(resource_->LastNetError->dwErrorCode) + " " +
            resource_->LastNetError->szDescription);
      if (g.errHandler) {
        g.errHandler->ErrorNumber(n);
        g.errHandler->ErrorDescription(description);
        std::string action = Text(161);
        g.errHandler->HandleError("ctlConnect.DoActions", action, 0);
      }
      result = kxGoBack;
    }
  }
  w.MousePointer(forms::vbDefault);
  return result;
}

void ctlConnect::SetCaptions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  try {
    // Falls back on the name kept by DoActions when the wizard has no computer.
    const std::string unc = w.Computer() ? w.Computer()->UncName() : unc_name_;
    lblStepname.Caption(Text(33));
    lblShortExpl.Caption(Text(32, unc));
    lblUsername.Caption(Text(34));
    // On platform 1 the user name is fixed: the box shows the name the network reports and is
    // locked. AllowNextStep therefore demands a user name on the other platforms only.
    if (g.winPlatform == 1) {
      const std::string user = dwNetwork(g.machine().network()).WNetGetUser(unc);
      lblExplanation.Caption(Text(31) + "\r\n\r\n" + g.lang->GetStr(28, user, unc) + "\r\n\r\n" +
                             g.lang->GetStr(27, user, unc));
      txtUsername.Text(user);
      txtUsername.Enabled(false);
    } else {
      lblExplanation.Caption(Text(31) + "\r\n\r\n" + Text(29, unc));
      if (w.CSmode()) txtUsername.Text(w.CSsrvUsername());
      Focus(txtUsername);
    }
    // An earlier password does not stay in the box when the page is set up again.
    txtPassword.Text("");
    lblPassword.Caption(Text(35));
  } catch (const Error&) {
    if (g.errHandler) g.errHandler->HandleError("ctlConnect.SetCaptions");
  }
}

// Tries the typed credentials and stores them in the computer only once the network has accepted
// them. The checks for empty boxes come before any network call, so an incomplete form leaves the
// existing connection untouched.
int32_t ctlConnect::AllowNextStep() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  const std::string user = txtUsername.Text();
  const std::string password = txtPassword.Text();
  try {
    if (g.winPlatform != 1 && user.empty()) {
      g.ShowMsgBox(Text(55));
      Focus(txtUsername);
      return kxDoNotShowNext;
    }
    if (password.empty()) {
      g.ShowMsgBox(Text(56));
      Focus(txtPassword);
      return kxDoNotShowNext;
    }
  } catch (const Error&) {
    w.MousePointer(forms::vbDefault);
    if (g.errHandler) g.errHandler->HandleError("ctlConnect.AllowNextStep");
    return kxDoNotShowNext;
  }
  // Windows allows one set of credentials per server and user session, and answers a second set
  // with 1219. The old connection therefore has to go before the new name and password are tried.
  if (!w.CSmode()) dwNetwork(g.machine().network()).WNetCancelConnection2(unc_name_, 0, true);
  resource_->dwType(os::RESOURCETYPE_DISK);
  int32_t n = 0;
  try {
    resource_->WNetAddConnection2(password, user, 0);
  } catch (const Error& e) {
    n = e.Number();
  }
  Log("ctlConnect.AllowNextStep: connection attempts returns " + std::to_string(n));
  int32_t result = kxDoNotShowNext;
  // 1219 and 1396 count as success here. In DoActions 1396 is what brings up the dialog, so the
  // two lists must not be merged.
  if (OneOf(n, {0, 1219, 1396})) {
    computer_->UserID(user);
    computer_->Password(password);
    Log("ctlConnect.AllowNextStep: connection ok, UID and PSW set.");
    result = kxShowNext;
  } else if (OneOf(n, {5, 86, 1244, 1326, 1385})) {
    g.ShowMsgBox(g.lang->GetStr(1127, user, computer_->Name()));
  }
  w.MousePointer(forms::vbDefault);
  return result;
}

// --- The share.

ctlShares::ctlShares(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 6600, 1200})),
      lblShares(wizard, Child("lblShares"), Body({240, 2280, 3000, 255})),
      lstShares(wizard, Child("lstShares"), {.at = {240, 2580, 3000, 1620}}),
      lblSelectShare(wizard, Child("lblSelectShare"), Body({3480, 2580, 3360, 855})),
      lblHiddenShare(wizard, Child("lblHiddenShare"), [] {
        // Blue and underlined, so that the label looks like the link it acts as.
        forms::LabelDesign d = Body({3480, 3720, 3360, 390});
        d.font.bold = true;
        d.font.underline = true;
        d.fore_color = forms::vbBlue;
        return d;
      }()) {
  Contain(lblExplanation, lblShares, lstShares, lblSelectShare, lblHiddenShare);
  lblHiddenShare.OnClick = [this] {
    // The constructor's parameter hides the member function of the same name, and the lambda does
    // not capture it; this-> reaches the function.
    SrvGlobals& g = this->wizard().g();
    // The page name is appended as it is, so makerWebSite has to end with a slash.
    kxOpenInBrowser(g, g.makerWebSite + "faq#hidden-share");
  };
}

// Lists the shares of the computer. None shows an explanation without Next, one is taken at once
// and the page is skipped, and several are offered for selection. When the enumeration fails, the
// page explains the problem and also withholds Next.
int32_t ctlShares::DoActions() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  Log("ctlShares.DoActions called");
  w.MousePointer(forms::vbHourglass);
  lstShares.Clear();
  std::shared_ptr<dwNetResource> resource = w.MachineToConnectTo();
  computer_ = w.Computer();
  // Clears the share of an earlier pass, so that it cannot survive when the user comes back and
  // this enumeration fails or finds nothing.
  computer_->Share("");
  const std::string unc = computer_->UncName();
  NetResources shares;
  try {
    // Raised inside the try, so that a missing resource takes the same path as a failed
    // enumeration and the user gets the same explanation.
    if (!resource) Raise(91, "ctlShares.DoActions");
    shares = resource->EnumSharesInMachine();
  } catch (const Error&) {
    w.MousePointer(forms::vbDefault);
    if (g.errHandler) g.errHandler->HandleError("ctlShares.DoActions");
    // The taller label runs down to 3660, over the place of the list, which is why the list and
    // its labels are hidden below.
    lblExplanation.Height(2700);
    const std::string user = dwNetwork(g.machine().network()).WNetGetUser(unc);
    lblShortExpl.Caption(Text(59, unc));
    lblExplanation.Caption(Text(104, unc) + "\r\n\r\n" + g.lang->GetStr(105, user, unc) +
                           "\r\n\r\n" + Text(106, unc) + "\r\n\r\n" +
                           g.lang->GetStr(107, user, unc));
    lblShares.Visible(false);
    lstShares.Visible(false);
    lblSelectShare.Visible(false);
    return kxShowStepNoNext;
  }
  int32_t result = kxShowStepNoNext;
  try {
    for (const auto& s : shares) lstShares.AddItem(s->RemoteName());
    lblStepname.Caption(Text(58));
    lblShortExpl.Caption(Text(59, unc));
    lblHiddenShare.Caption(Text(564));
    lblHiddenShare.ToolTipText(Text(563));
    if (shares.empty()) {
      // Room for text 63 in every language.
      lblExplanation.Height(2550);
      lblExplanation.Caption(g.lang->GetStr(63, unc, unc, unc));
      lblShares.Visible(false);
      lstShares.Visible(false);
      lblSelectShare.Visible(false);
      Log("ctlShares.DoActions: no shares found on " + unc);
    } else if (shares.size() == 1) {
      // The share is set here because AllowNextStep needs a selection in the list, and on a
      // skipped page nobody makes one.
      computer_->Share(shares.front()->RemoteName());
      Log("ctlShares.DoActions: one share found on " + unc + ": " + computer_->Share());
      result = kxSkipStep;
    } else {
      // The two other outcomes that show the page stretch the label, so the normal height is set
      // again.
      lblExplanation.Height(1200);
      if (w.CSmode()) {
        lblExplanation.Caption(Text(809));
        lblSelectShare.Visible(false);
      } else {
        lblExplanation.Caption(Text(60, computer_->Name()));
        lblSelectShare.Caption(Text(62, computer_->Name()));
        lblSelectShare.Visible(true);
      }
      lblShares.Caption(Text(61, unc));
      lblShares.Visible(true);
      lstShares.Visible(true);
      Log("ctlShares.DoActions: more shares found on " + unc);
      result = kxShowStep;
    }
  } catch (const Error&) {
    w.MousePointer(forms::vbDefault);
    if (g.errHandler) g.errHandler->HandleError("ctlShares.DoActions");
    return kxShowStepNoNext;
  }
  w.MousePointer(forms::vbDefault);
  return result;
}

int32_t ctlShares::AllowNextStep() {
  if (lstShares.ListIndex() < 0) {
    wizard().g().ShowMsgBox(Text(65));
    return kxDoNotShowNext;
  }
  // The list holds full remote names, so the share includes the computer, as in \\srv1\data.
  computer_->Share(lstShares.List(lstShares.ListIndex()));
  Log("ctlShares.AllowNextStep: share = " + computer_->Share());
  return kxShowNext;
}

// --- The share's own password.

ctlSharePassword::ctlSharePassword(frmWizard& wizard, std::string name)
    : ctlHeaderPage(wizard, std::move(name)),
      lblExplanation(wizard, Child("lblExplanation"), Body({240, 960, 6600, 1935})),
      lblPassword(wizard, Child("lblPassword"), Body({240, 3120, 1800, 255})),
      txtPassword(wizard, Child("txtPassword"),
                  {.at = {2160, 3090, 3000, 315}, .password_char = "*"}) {
  Contain(lblExplanation, lblPassword, txtPassword);
}

// Depends on share_, which DoActions fills. It is called once to decide whether the page is needed
// and again to test the password.
bool ctlSharePassword::CanReadShare() { return CanListShare(wizard().g(), share_); }

// Skips the page when the share can already be read with the connection at hand. On an unexpected
// error it reports the error and returns the starting value.
int32_t ctlSharePassword::DoActions() {
  frmWizard& w = wizard();
  int32_t result = kxShowNext;  // the frame stays where it was
  try {
    computer_ = w.Computer();
    share_ = computer_->Share();
    Log("ctlSharePassword.DoActions called for share " + share_);
    if (CanReadShare()) {
      Log("ctlSharePassword.DoActions: no need for share password");
      result = kxSkipStep;
    } else {
      Log("ctlSharePassword.DoActions: cannot read from share " + share_ +
          ". Password dialog shown");
      result = kxShowStep;
    }
  } catch (const Error&) {
    w.MousePointer(forms::vbDefault);
    if (w.g().errHandler) w.g().errHandler->HandleError("ctlSharePassword.DoActions");
    return kxShowNext;
  }
  w.MousePointer(forms::vbDefault);
  return result;
}

void ctlSharePassword::SetCaptions() {
  SrvGlobals& g = wizard().g();
  // Kept in a member because AllowNextStep puts the same name in its message when the share stays
  // closed.
  user_name_ = dwNetwork(g.machine().network()).WNetGetUser();
  Log("ctlSharePassword.SetCaptions: username: " + user_name_);
  const std::string unc = computer_ ? computer_->UncName() : "";
  lblStepname.Caption(Text(158));
  lblShortExpl.Caption(Text(159, share_));
  lblExplanation.Caption(g.lang->GetStr(160, unc, share_) + "\r\n\r\n" +
                         g.lang->GetStr(162, unc, user_name_) + "\r\n" +
                         g.lang->GetStr(163, user_name_, unc));
  lblPassword.Caption(Text(35));
  Focus(txtPassword);
}

// Connects to the share with the typed password and then proves the result by reading from it.
// Every failure on the way, including a missing resource or share, ends up in n, so that the code
// after the try has one number to judge.
int32_t ctlSharePassword::AllowNextStep() {
  frmWizard& w = wizard();
  SrvGlobals& g = w.g();
  const std::string password = txtPassword.Text();
  if (password.empty()) {
    g.ShowMsgBox(Text(56));
    Focus(txtPassword);
    return kxDoNotShowNext;
  }
  const std::string unc = computer_->UncName();
  int32_t n = 0;
  std::string description;
  try {
    std::shared_ptr<dwNetResource> resource = w.MachineToConnectTo();
    if (!resource) Raise(91, "ctlSharePassword.AllowNextStep");
    resource->UseLanguages(true);
    std::shared_ptr<dwNetResource> entry;
    // The enumeration is repeated to get the resource object for the share, since earlier pages
    // kept only its name. The comparison is exact, which works because share_ was itself taken
    // from such a remote name.
    for (const auto& s : resource->EnumSharesInMachine()) {
      if (s->RemoteName() == share_) entry = s;
    }
    if (!entry) Raise(os::kErrBadNetName, "ctlSharePassword.AllowNextStep", "share not found");
    entry->UseLanguages(true);
    entry->dwType(os::RESOURCETYPE_DISK);
    // The user types a password only; the user name is always the fixed kShareUser.
    entry->WNetAddConnection2(password, std::string(kShareUser), 0);
  } catch (const Error& e) {
    n = e.Number();
    description = e.Description();
  }
  int32_t result = kxDoNotShowNext;
  // A credential conflict means a session already exists. It is let through here because the read
  // test below has the last word.
  if (n == 0 || n == os::kErrSessionCredentialConflict) {
    computer_->SharePassword(password);
    // With this flag set, ctlConnect::DoExtraCheck no longer tries to list the first share.
    computer_->LoginToShare(true);
    Log("ctlSharePassword.AllowNextStep: connection PSW set");
    // An accepted connection does not yet mean that the files can be read, so only a successful
    // listing lets the wizard go on.
    if (CanReadShare()) {
      Log("ctlSharePassword.AllowNextStep: share is available");
      result = kxShowNext;
    } else {
      g.ShowMsgBox(g.lang->GetStr(70, share_, unc) + "\r\n" + g.lang->GetStr(163, user_name_, unc));
      Log("ctlSharePassword.AllowNextStep: reading from share not possible");
    }
  } else {
    if (g.errHandler) {
      g.errHandler->ErrorNumber(n);
      g.errHandler->ErrorDescription(description);
      g.errHandler->HandleError("ctlSharePassword.AllowNextStep");
    }
    Log("ctlSharePassword.AllowNextStep: resultcode van wnetaddconnection2 is:  " +
        std::to_string(n));
  }
  w.MousePointer(forms::vbDefault);
  return result;
}

TOV_WINDOW_CLASS(ctlConnect);
TOV_WINDOW_CLASS(ctlExplain);
TOV_WINDOW_CLASS(ctlMachines);
TOV_WINDOW_CLASS(ctlSharePassword);
TOV_WINDOW_CLASS(ctlShares);

}  // namespace tov
