/*
 * Shows the options for synchronizing through an FTP server on three tabs and saves them to the
 * settings in memory and to the registry. Form_Load fills the controls with filling_ on, which
 * keeps MarkDisplay and MarkProtected quiet. After that the handlers note changes in two groups:
 * cmdOK_Click saves the display group freely, but asks for the administrator password before
 * SaveProtected writes the other. The two buttons that switch between LAN and FTP do not wait for
 * OK; they act at once, and Cancel does not take them back.
 */
#include "engine/dialogs/frmFTPOptions.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/MakerPages.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/core/Variant.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// The result of Decrypt that Form_Load takes to mean that the stored password was not encrypted.
constexpr const char* kInvalidStored = "invalid string";
// Nine characters long; cmdBrowse_Click cuts that many from the end of the chosen path, so the two
// have to change together.
constexpr const char* kWinzipExe = "WZZIP.EXE";

forms::Form::Design FTPOptionsWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 9240, 7920};
  d.max_button = false;
  return d;
}

forms::CheckBoxDesign FTPOptionsBox(int32_t left, int32_t top, int32_t width = 8640) {
  return {.at = {left, top, width, 255}};
}
forms::LabelDesign FTPOptionsLabelAt(int32_t left, int32_t top, int32_t width, bool auto_size = false) {
  return {.at = {left, top, width, 255}, .auto_size = auto_size};
}
forms::TextBoxDesign Entry(int32_t left, int32_t top, int32_t width = 2400) {
  return {.at = {left, top, width, 315}};
}
// The firewall kinds. The rows are set after the design is built: g++ 12
// takes the font's name of the whole aggregate for unset otherwise.
forms::ComboBoxDesign FirewallTypes() {
  forms::ComboBoxDesign d{.at = {3240, 2270, 3000, 315}};
  // The row number is what the registry keeps as FTPfirewallType, so 2 is Socks5 and 7 is the
  // simple pipe. A row inserted or moved would change the meaning of values already stored.
  d.rows = {"No firewall",        "Socks4 firewall",     "Socks5 firewall",
            "Proxy USER command", "Proxy SITE command",  "Proxy PROXY command",
            "Proxy OPEN command", "simple Pipe"};
  return d;
}
forms::LabelDesign Link(int32_t left, int32_t top) {
  return {.at = {left, top, 6000, 255},
          .font = {.bold = true, .underline = true},
          .fore_color = forms::vbBlue};
}

// The whole number of an entry, rounded; nothing when it is none.
std::optional<double> FTPOptionsNumber(const std::string& text) {
  // Halves round away from zero, so "7.5" gives 8. The range is not checked here; that is left to
  // the callers.
  try {
    return std::round(Variant(text).ToDouble());
  } catch (const Error&) {
    return std::nullopt;
  }
}

// Only a full tick counts as on; any other state of the box is off.
bool Ticked(const forms::CheckBox& box) { return box.Value() == forms::vbChecked; }
int16_t Tick(bool on) { return on ? forms::vbChecked : forms::vbUnchecked; }

}  // namespace

frmFTPOptions::frmFTPOptions(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmFTPOptions", FTPOptionsWindow()),
      tabOptions(*this, "tabOptions", {.at = {120, 120, 8940, 6800}, .captions = {"", "", ""}}),
      frmConnect(*this, "frmConnect", {.at = {120, 420, 8640, 1800}}),
      optGetRemUpd(*this, "optGetRemUpd", {.at = {120, 240, 8400, 255}}),
      optInterval(*this, "optInterval", {.at = {120, 540, 1020, 255}}),
      txtTransferTime(*this, "txtTransferTime", Entry(1200, 510, 600)),
      lblMin(*this, "lblMin", FTPOptionsLabelAt(1860, 540, 1200)),
      optManual(*this, "optManual", {.at = {120, 840, 8400, 255}}),
      optNever(*this, "optNever", {.at = {120, 1140, 8400, 255}}),
      chkProgress(*this, "chkProgress", FTPOptionsBox(120, 2300)),
      chkMinimized(*this, "chkMinimized", FTPOptionsBox(400, 2600, 8360)),
      chkReconnect(*this, "chkReconnect", FTPOptionsBox(120, 2900)),
      chkNotifyReady(*this, "chkNotifyReady", FTPOptionsBox(120, 3200)),
      chkDontShowFTPerrors(*this, "chkDontShowFTPerrors", FTPOptionsBox(120, 3500)),
      chkNoFtpOnShutdown(*this, "chkNoFtpOnShutdown", FTPOptionsBox(120, 3800)),
      lblComputersBoth(*this, "lblComputersBoth", FTPOptionsLabelAt(120, 4150, 8640)),
      frmComm(*this, "frmComm", {.at = {120, 4450, 4200, 2200}}),
      lblAllcomputers(*this, "lblAllcomputers", {.at = {120, 240, 3960, 765}, .word_wrap = true}),
      lblComm(*this, "lblComm", FTPOptionsLabelAt(120, 1100, 3960)),
      cmdComm(*this, "cmdComm", {.at = {120, 1500, 3960, 375}}),
      frmOtherComp(*this, "frmOtherComp", {.at = {4440, 4450, 4320, 2200}}),
      lblOtherComp(*this, "lblOtherComp", {.at = {120, 240, 4080, 765}, .word_wrap = true}),
      lblCompPick(*this, "lblCompPick", FTPOptionsLabelAt(120, 1040, 1200, true)),
      cmbComputers(*this, "cmbComputers", {.at = {1400, 1010, 2300, 315}}),
      lblCommOther(*this, "lblCommOther", FTPOptionsLabelAt(120, 1400, 4080)),
      cmdCommOther(*this, "cmdCommOther", {.at = {120, 1700, 4080, 375}}),
      lblSrvName(*this, "lblSrvName", FTPOptionsLabelAt(120, 480, 2400)),
      lblUsername(*this, "lblUsername", FTPOptionsLabelAt(120, 780, 2400)),
      lblFTPpath(*this, "lblFTPpath", FTPOptionsLabelAt(120, 1080, 2400)),
      lblDispSrvName(*this, "lblDispSrvName", FTPOptionsLabelAt(2640, 480, 5200)),
      lblDispUserName(*this, "lblDispUserName", FTPOptionsLabelAt(2640, 780, 5200)),
      lblDisFTPpath(*this, "lblDisFTPpath", FTPOptionsLabelAt(2640, 1080, 5200)),
      chkUsePassive(*this, "chkUsePassive", FTPOptionsBox(120, 1440)),
      chkPortNumber(*this, "chkPortNumber", FTPOptionsBox(120, 1740, 4200)),
      lblPort(*this, "lblPort", FTPOptionsLabelAt(4440, 1740, 1800)),
      txtPortNumber(*this, "txtPortNumber", Entry(6300, 1710, 900)),
      lblTimeout(*this, "lblTimeout", FTPOptionsLabelAt(120, 2100, 4800, true)),
      txtTimeout(*this, "txtTimeout", {.at = {5000, 2070, 500, 315}, .max_length = 3}),
      lblSeconds(*this, "lblSeconds", FTPOptionsLabelAt(5600, 2100, 1200)),
      frmProxy(*this, "frmProxy", {.at = {120, 2500, 8640, 3600}}),
      chkFw(*this, "chkFw", FTPOptionsBox(120, 300, 8400)),
      lblFwHost(*this, "lblFwHost", FTPOptionsLabelAt(120, 700, 3000)),
      txtFwHost(*this, "txtFwHost", Entry(3240, 670, 4800)),
      lblFwLogon(*this, "lblFwLogon", FTPOptionsLabelAt(120, 1100, 3000)),
      txtFwLogon(*this, "txtFwLogon", Entry(3240, 1070)),
      lblFwPsw(*this, "lblFwPsw", FTPOptionsLabelAt(120, 1500, 3000)),
      txtFwPsw(*this, "txtFwPsw", {.at = {3240, 1470, 2400, 315}, .password_char = "*"}),
      lblFwPort(*this, "lblFwPort", FTPOptionsLabelAt(120, 1900, 3000)),
      txtFwPort(*this, "txtFwPort", Entry(3240, 1870, 900)),
      lblFwType(*this, "lblFwType", FTPOptionsLabelAt(120, 2300, 3000)),
      cmbFwType(*this, "cmbFwType", FirewallTypes()),
      lblTMpda(*this, "lblTMpda", Link(120, 3000)),
      lblExpZip(*this, "lblExpZip", {.at = {120, 480, 7800, 1200}, .word_wrap = true}),
      lblZipReq(*this, "lblZipReq", {.at = {120, 1740, 7800, 765}, .word_wrap = true}),
      lblWinzipURL(*this, "lblWinzipURL", Link(120, 2580)),
      lblCLSaddonUrl(*this, "lblCLSaddonUrl", Link(120, 2880)),
      chkUseZip(*this, "chkUseZip", FTPOptionsBox(120, 3300)),
      lblZipExes(*this, "lblZipExes", {.at = {120, 3700, 7800, 765}, .word_wrap = true}),
      cmdBrowse(*this, "cmdBrowse", {.at = {120, 4560, 1400, 375}}),
      lblExeLocation(*this, "lblExeLocation", FTPOptionsLabelAt(1640, 4620, 6200)),
      lblPsw(*this, "lblPsw", {.at = {120, 5100, 7800, 765}, .word_wrap = true}),
      cmdPsw(*this, "cmdPsw", {.at = {120, 5940, 2880, 375}}),
      lblPswSet(*this, "lblPswSet", {.at = {3120, 6000, 5640, 510}, .word_wrap = true}),
      dlgBrowse(*this, "dlgBrowse", {}),
      cmdOK(*this, "cmdOK", {.at = {6240, 7020, 1300, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {7740, 7020, 1300, 375}, .cancel = true}),
      g_(g) {
  // Positions count from the container, so these controls belong to the frame before anything
  // else. Only the frame is put on a tab below, and its contents go with it.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &optGetRemUpd, &optInterval, &txtTransferTime, &lblMin, &optManual, &optNever})
    c->PlaceIn(frmConnect);
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&lblAllcomputers, &lblComm, &cmdComm})
    c->PlaceIn(frmComm);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblOtherComp, &lblCompPick, &cmbComputers, &lblCommOther, &cmdCommOther})
    c->PlaceIn(frmOtherComp);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &frmConnect, &chkProgress, &chkMinimized, &chkReconnect, &chkNotifyReady,
           &chkDontShowFTPerrors, &chkNoFtpOnShutdown, &lblComputersBoth, &frmComm, &frmOtherComp})
    c->PlaceIn(tabOptions, 0);
  // The firewall controls get their frame first; the frame then joins the second tab with the
  // server data.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &chkFw, &lblFwHost, &txtFwHost, &lblFwLogon, &txtFwLogon, &lblFwPsw, &txtFwPsw,
           &lblFwPort, &txtFwPort, &lblFwType, &cmbFwType, &lblTMpda})
    c->PlaceIn(frmProxy);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblSrvName, &lblUsername, &lblFTPpath, &lblDispSrvName, &lblDispUserName,
           &lblDisFTPpath, &chkUsePassive, &chkPortNumber, &lblPort, &txtPortNumber, &lblTimeout,
           &txtTimeout, &lblSeconds, &frmProxy})
    c->PlaceIn(tabOptions, 1);
  // OK and Cancel are put in no container, so they stay visible below the tabs whichever tab is
  // open.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblExpZip, &lblZipReq, &lblWinzipURL, &lblCLSaddonUrl, &chkUseZip, &lblZipExes,
           &cmdBrowse, &lblExeLocation, &lblPsw, &cmdPsw, &lblPswSet})
    c->PlaceIn(tabOptions, 2);

  optGetRemUpd.OnClick = [this] {
    // While filling it does nothing at all.
    if (!filling_) ScheduleClicked(false);
  };
  // These three run while filling too, which is harmless to the change flags because MarkProtected
  // checks filling_ itself.
  optInterval.OnClick = [this] { ScheduleClicked(true); };
  optManual.OnClick = [this] { ScheduleClicked(false); };
  optNever.OnClick = [this] { ScheduleClicked(false); };
  txtTransferTime.OnLostFocus = [this] { CheckTransferTime(); };
  // The minimized option has a meaning only with a progress window, so it follows this box.
  chkProgress.OnClick = [this] {
    chkMinimized.Enabled(Ticked(chkProgress));
    MarkDisplay();
  };
  for (forms::CheckBox* c : {&chkMinimized, &chkNotifyReady, &chkDontShowFTPerrors})
    c->OnClick = [this] { MarkDisplay(); };
  for (forms::CheckBox* c : {&chkReconnect, &chkNoFtpOnShutdown})
    c->OnClick = [this] { MarkProtected(); };
  // These three mark the protected group while filling too.
  chkUsePassive.OnClick = [this] { protected_changed_ = true; };
  // Turning the own port off also clears the number, so the box does not show a port that is no
  // longer used.
  chkPortNumber.OnClick = [this] {
    const bool on = Ticked(chkPortNumber);
    lblPort.Enabled(on);
    txtPortNumber.Enabled(on);
    if (!on) txtPortNumber.Text("");
    MarkProtected();
  };
  // Setting a text from code counts as a change as well, so these go through MarkProtected, which
  // ignores what Form_Load fills in.
  for (forms::TextBox* t : {&txtTimeout, &txtFwHost, &txtFwLogon, &txtFwPsw, &txtFwPort})
    t->OnChange = [this] { MarkProtected(); };
  chkFw.OnClick = [this] {
    EnableFwFields(Ticked(chkFw));
    protected_changed_ = true;
  };
  chkUseZip.OnClick = [this] {
    EnableZipFields(Ticked(chkUseZip));
    protected_changed_ = true;
  };
  cmdBrowse.OnClick = [this] { cmdBrowse_Click(); };
  cmdPsw.OnClick = [this] { cmdPsw_Click(); };
  cmdComm.OnClick = [this] { cmdComm_Click(); };
  cmdCommOther.OnClick = [this] { cmdCommOther_Click(); };
  cmbComputers.OnClick = [this] { cmbComputers_Click(); };
  lblTMpda.OnClick = [this] {
    OpenWebAddress(g_, MakerPageAddress(g_, MakerPage::kFtpFirewall), "frmFTPOptions.lblTMpda");
  };
  lblCLSaddonUrl.OnClick = [this] {
    OpenWebAddress(g_, MakerPageAddress(g_, MakerPage::kFtpZip), "frmFTPOptions.lblCLSaddonUrl");
  };
  lblWinzipURL.OnClick = [this] {
    OpenWebAddress(g_, MakerPageAddress(g_, MakerPage::kFtpZip), "frmFTPOptions.lblWinzipURL");
  };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  // Closing without saving is all that Cancel has to do, since edits live only in the controls and
  // members until OK.
  cmdCancel.OnClick = [this] { Unload(); };
}

// Without a log the line is dropped, so callers need no check of their own.
void frmFTPOptions::Log(const std::string& line) {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}
// The callers take -1 for a value that is not stored, and each decides what that means for its
// setting.
int32_t frmFTPOptions::Long(const std::string& name) {
  return g_.registry->GetLongValue(kHkcu, g_.settingsKey, name, true);
}
std::string frmFTPOptions::String(const std::string& name) {
  return g_.registry->GetStringValue(kHkcu, g_.settingsKey, name, false);
}
// Writes the registry only. A setting that also lives in g_.settings has to be changed there by
// the caller, or the running engine keeps the old value.
void frmFTPOptions::SetLong(const std::string& name, int32_t value) {
  g_.registry->SetLongValue(kHkcu, g_.settingsKey, name, value);
}
void frmFTPOptions::SetString(const std::string& name, const std::string& value) {
  g_.registry->SetStringValue(kHkcu, g_.settingsKey, name, value);
}

// The tab is opened first, because a control on a hidden tab cannot take the focus.
void frmFTPOptions::FocusOn(forms::Control& control, int16_t tab) {
  tabOptions.Tab(tab);
  control.SetFocus();
}

void frmFTPOptions::MarkProtected() {
  if (!filling_) protected_changed_ = true;
}
void frmFTPOptions::MarkDisplay() {
  if (!filling_) display_changed_ = true;
}

// The minutes can be entered only while the interval option is the chosen one; each of the other
// options passes false and locks the entry.
void frmFTPOptions::ScheduleClicked(bool interval) {
  txtTransferTime.Enabled(interval);
  lblMin.Enabled(interval);
  MarkProtected();
}

void frmFTPOptions::EnableFwFields(bool on) {
  // Without a firewall the list goes back to row 0, "No firewall". The texts in the other fields
  // stay, so ticking the box again brings them back.
  if (!on) cmbFwType.ListIndex(0);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblFwHost, &txtFwHost, &lblFwLogon, &txtFwLogon, &lblFwPsw, &txtFwPsw, &lblFwPort,
           &txtFwPort, &lblFwType, &cmbFwType})
    c->Enabled(on);
}

// The box chkUseZip and the two links are left out on purpose of use: they have to work while
// zipping is off, or it could not be turned on.
void frmFTPOptions::EnableZipFields(bool on) {
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &cmdBrowse, &cmdPsw, &lblZipExes, &lblExeLocation, &lblPsw, &lblPswSet})
    c->Enabled(on);
}

// Captions, values and enabled states are set in one pass. Some captions have to come before the
// positions that depend on their width, and filling_ has to stay on until the last value is in.
void frmFTPOptions::Form_Load() {
  try {
    filling_ = true;
    display_changed_ = protected_changed_ = false;
    UserClosedDialog = false;
    const clsAddinLang& lang = *g_.lang;
    tabOptions.TabCaption(0, lang.GetStr(683));
    tabOptions.TabCaption(1, lang.GetStr(684));
    tabOptions.TabCaption(2, lang.GetStr(998));
    tabOptions.Tab(0);
    Caption(lang.GetStr(925));
    cmdOK.Caption(lang.GetStr(1));
    cmdCancel.Caption(lang.GetStr(2));
    frmConnect.Caption(lang.GetStr(856));
    optGetRemUpd.Caption(lang.GetStr(857));
    optInterval.Caption(lang.GetStr(239));
    lblMin.Caption(lang.GetStr(858));
    optManual.Caption(lang.GetStr(859));
    optNever.Caption(lang.GetStr(860));
    chkProgress.Caption(lang.GetStr(861));
    chkMinimized.Caption(lang.GetStr(658));
    chkNotifyReady.Caption(lang.GetStr(862));

    // Schedule.
    txtTransferTime.Enabled(false);
    lblMin.Enabled(false);
    // Modes 0 to 3 each mark one option. Any other number marks none, and SaveProtected then
    // writes the mode back unchanged.
    switch (g_.settings.FtpWhenToConnect) {
      case 0:
        optGetRemUpd.Value(true);
        break;
      case 1:
        optInterval.Value(true);
        txtTransferTime.Enabled(true);
        txtTransferTime.Text(std::to_string(g_.settings.FTPintervalMinutes));
        lblMin.Enabled(true);
        break;
      case 2:
        optManual.Value(true);
        break;
      case 3:
        optNever.Value(true);
        break;
      default:
        break;
    }
    // The option can still be the marked one in this mode; it just cannot be picked.
    if (g_.geConnectMode == 1) optGetRemUpd.Enabled(false);

    // Progress window.
    if (Long("ShowFTPprogress") != 0) {
      chkProgress.Value(forms::vbChecked);
      chkMinimized.Enabled(true);
      chkMinimized.Value(Tick(Long("ShowFTPprgMin") == 1));
    } else {
      chkProgress.Value(forms::vbUnchecked);
      chkMinimized.Value(forms::vbUnchecked);
      chkMinimized.Enabled(false);
    }

    // This and the next three boxes come from the settings in memory, against which OK later
    // compares them.
    chkNotifyReady.Value(Tick(g_.settings.ShowFTPready));
    chkReconnect.Value(Tick(g_.settings.NoFTPautoReconnect));
    chkReconnect.Caption(lang.GetStr(914));
    chkDontShowFTPerrors.Value(Tick(g_.settings.DontShowFTPerrors));
    chkDontShowFTPerrors.Caption(lang.GetStr(1030));
    chkNoFtpOnShutdown.Value(Tick(g_.settings.NoFtpOnShutdown));
    chkNoFtpOnShutdown.Caption(lang.GetStr(1206));
    lblComputersBoth.Caption(lang.GetStr(669));

    // The partners configured for both the LAN and the FTP server.
    cmbComputers.Clear();
    if (!g_.gbNoComps) {
      for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers) {
        // Empty places in the list are passed over, as are partners that have only one of the two
        // ways.
        if (!comp || comp->ConnectMode() != 2) continue;
        // A sorted list.
        int32_t at = 0;
        while (at < cmbComputers.ListCount() && cmbComputers.List(at) < comp->Name()) ++at;
        // The index is now the number of names that sort before this one: with B and D in the
        // list, C stops at 1 and goes between them.
        cmbComputers.AddItem(comp->Name(), at);
      }
    }
    // Row 0 is selected below, so picking it again later counts as no change.
    last_partner_index_ = 0;
    SwitchCommLabels();
    // With no partner that has both ways there is nothing to switch, so both frames and all they
    // hold are disabled.
    const bool any = cmbComputers.ListCount() > 0;
    for (forms::Control* c : std::initializer_list<forms::Control*>{
             &frmComm, &lblAllcomputers, &lblComm, &cmdComm, &frmOtherComp, &lblOtherComp,
             &lblCompPick, &cmbComputers, &lblCommOther, &cmdCommOther})
      c->Enabled(any);
    lblAllcomputers.Caption(lang.GetStr(1145));
    lblOtherComp.Caption(lang.GetStr(1144));
    lblCompPick.Caption(lang.GetStr(1146));
    if (any) {
      // cmbComputers_Click does nothing while filling, so the labels for the first partner are set
      // by a call of their own.
      cmbComputers.ListIndex(0);
      SwitchOtherCommLabels();
    }
    // The label grows with its translated caption, so the list can be placed only now. A label at
    // 120 that became 1500 wide puts the list at 1680.
    cmbComputers.Left(lblCompPick.Left() + lblCompPick.Width() + 60);

    // Connection settings.
    lblSrvName.Caption(lang.GetStr(1020));
    lblUsername.Caption(lang.GetStr(1021));
    lblFTPpath.Caption(lang.GetStr(1023));
    chkUsePassive.Caption(lang.GetStr(1022));
    chkPortNumber.Caption(lang.GetStr(929));
    lblPort.Caption(lang.GetStr(930));
    lblTimeout.Caption(lang.GetStr(664));
    lblSeconds.Caption(lang.GetStr(665));
    // The stored flag says "no passive mode" and the box says "use passive", so the value is
    // turned round here and again when saving. Without the computers object the server labels stay
    // as they are and passive is ticked.
    if (const std::shared_ptr<clsComputers> computers = g_.goComputers) {
      lblDispSrvName.Caption(computers->FtpSrvName());
      lblDispUserName.Caption(computers->FTPuserName());
      lblDisFTPpath.Caption(computers->FTPsrvPath());
      chkUsePassive.Value(Tick(!computers->FTPnoPassive()));
    } else {
      chkUsePassive.Value(forms::vbChecked);
    }
    // Kept for SaveProtected, which has to know whether a stored port must be reset. Both -1 and 0
    // mean that no port of its own is set.
    loaded_port_ = Long("FtpPort");
    if (loaded_port_ != -1 && loaded_port_ != 0) {
      chkPortNumber.Value(forms::vbChecked);
      txtPortNumber.Text(std::to_string(loaded_port_));
    } else {
      chkPortNumber.Value(forms::vbUnchecked);
      txtPortNumber.Text("");
      lblPort.Enabled(false);
      txtPortNumber.Enabled(false);
    }
    const int32_t timeout = Long("FTPtimeOutSecs");
    // A time-out that is not stored counts as 10 seconds. The number is kept so that saving can
    // tell whether the user changed it.
    loaded_timeout_ = static_cast<int16_t>(timeout == -1 ? 10 : timeout);
    txtTimeout.Text(std::to_string(loaded_timeout_));
    // The box follows the label and the unit follows the box, so the order matters. A label at 120
    // and 3000 wide puts the box at 3170, and its width of 500 puts the unit at 3745.
    txtTimeout.Left(lblTimeout.Left() + lblTimeout.Width() + 50);
    lblSeconds.Left(txtTimeout.Left() + txtTimeout.Width() + 75);

    // Firewall.
    frmProxy.Caption(lang.GetStr(685));
    chkFw.Caption(lang.GetStr(699));
    lblFwHost.Caption(lang.GetStr(686));
    lblFwLogon.Caption(lang.GetStr(687));
    lblFwPsw.Caption(lang.GetStr(688));
    lblFwPort.Caption(lang.GetStr(689));
    lblFwType.Caption(lang.GetStr(690));
    lblTMpda.Caption(lang.GetStr(270));
    // The stored firewall data are read only when the firewall is on; otherwise the fields are
    // just disabled.
    if (Long("FTPuseFirewall") == 1) {
      chkFw.Value(forms::vbChecked);
      EnableFwFields(true);
      if (const std::string host = String("FTPfirewallHost"); !host.empty()) txtFwHost.Text(host);
      if (const std::string logon = String("FTPfirewallLogonName"); !logon.empty())
        txtFwLogon.Text(logon);
      if (const std::string stored = String("FTPfirewallPassword"); !stored.empty()) {
        // Built from the same three values as in SaveProtected, since text encrypted one way has
        // to be decrypted the same way.
        clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
        const std::string shown = cipher.Decrypt(stored);
        // A password an earlier version kept in plain text shows as it stands.
        txtFwPsw.Text(shown == kInvalidStored ? stored : shown);
      }
      if (const int32_t port = Long("FTPfirewallPort"); port != -1)
        txtFwPort.Text(std::to_string(port));
      // A number from the registry need not fit the list. With eight rows, 0 to 7 are taken and
      // any other leaves the selection alone.
      if (const int32_t type = Long("FTPfirewallType"); type >= 0 && type < cmbFwType.ListCount())
        cmbFwType.ListIndex(type);
    } else {
      chkFw.Value(forms::vbUnchecked);
      EnableFwFields(false);
    }

    // Zip.
    lblExpZip.Caption(lang.GetStr(999));
    lblZipReq.Caption(lang.GetStr(1000));
    lblWinzipURL.Caption(lang.GetStr(1017));
    lblCLSaddonUrl.Caption(lang.GetStr(1001));
    chkUseZip.Caption(lang.GetStr(1002));
    lblZipExes.Caption(lang.GetStr(1003));
    cmdBrowse.Caption(lang.GetStr(22));
    lblPsw.Caption(lang.GetStr(1005));
    cmdPsw.Caption(lang.GetStr(1006));
    chkUseZip.Value(Tick(g_.settings.ZipFTPtransfer));
    // Called directly, so the fields fit the setting whether or not setting the box ran its click
    // handler.
    EnableZipFields(g_.settings.ZipFTPtransfer);
    winzip_folder_ = String("WinzipFolder");
    lblExeLocation.Caption("wzzip.exe " + lang.GetStr(1004) + " " + winzip_folder_);
    // The label tells only whether a password is stored, 1010 for yes and 1009 for no; the
    // password itself is not shown.
    lblPswSet.Caption(lang.GetStr(String("WinzipPsw").empty() ? 1009 : 1010));

    Log("frmFTPOptions.Form_load: options window shown");
    // Only from here on do changes count and switches get logged, so this stays behind the last
    // value set.
    filling_ = false;
  } catch (...) {
    // The filling flag stays on: nothing the user does then is marked.
    if (g_.errHandler) g_.errHandler->HandleError("frmFTPOptions.Form_load");
  }
}

// Set on every unload, by OK as well as by Cancel, so it tells that the window is gone and not how
// the user left it.
void frmFTPOptions::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

// Runs when the focus leaves the minutes. An empty entry passes here and is left to SaveProtected.
// The limits apply to the rounded number, so 32767.4 passes and 32768 does not.
void frmFTPOptions::CheckTransferTime() {
  const std::string text = txtTransferTime.Text();
  if (text.empty()) return;
  const std::optional<double> minutes = FTPOptionsNumber(text);
  if (!minutes || *minutes < 0 || *minutes > 32767) {
    g_.ShowMsgBox(g_.lang->GetStr(304, g_.lang->GetStr(287)));
    // The focus goes back to the entry, and the protected group is not marked for a refused
    // number.
    txtTransferTime.SetFocus();
    return;
  }
  MarkProtected();
}

void frmFTPOptions::cmdBrowse_Click() {
  try {
    dlgBrowse.Filter("wzzip.exe|*.exe");
    dlgBrowse.ShowOpen();
    const std::string chosen = dlgBrowse.FileName();
    // A dialog left without a choice gives no name. The shortest path taken is one character plus
    // the nine of the program's name.
    if (chosen.size() < 10) return;
    const std::string tail = chosen.substr(chosen.size() - 9);
    // Upper and lower case are the same here, as in Windows file names.
    if (!os::text::EqualsFolded(tail, kWinzipExe)) {
      g_.ShowMsgBox(g_.lang->GetStr(1015));
      return;
    }
    // The folder keeps its closing backslash: C:\\Tools\\wzzip.exe gives C:\\Tools\\. It is held
    // in the member and reaches the registry only through SaveProtected.
    winzip_folder_ = chosen.substr(0, chosen.size() - 9);
    lblExeLocation.Caption("wzzip.exe " + g_.lang->GetStr(1004) + " " + chosen);
    protected_changed_ = true;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmFTPOptions.cmdBrowse_Click");
  }
}

void frmFTPOptions::cmdPsw_Click() {
  try {
    const std::shared_ptr<OptionPasswordWindow> psw = g_.services().NewPswWindow(g_);
    // Raised inside the try block, so a window that could not be made ends up with the error
    // handler like any other failure.
    if (!psw) Raise(err::kCannotCreateObject, "frmPsw");
    psw->IsInitialPsw(true);
    psw->FormCaption(g_.lang->GetStr(1008));
    psw->Explain(g_.lang->GetStr(1007));
    g_.ShowToviWindow(psw->Window(), WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    if (psw->IsPswOk()) {
      // Held in memory until SaveProtected writes it. A window that was left without a valid
      // password changes neither this nor the label.
      new_zip_password_ = psw->Password();
      lblPswSet.Caption(g_.lang->GetStr(1010));
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmFTPOptions.cmdPsw_Click");
  }
}

void frmFTPOptions::SwitchCommLabels() {
  // The label names the way in use and the button the way it would switch to, so the two are
  // always opposite.
  const bool ftp = g_.gbBothViaFtp;
  lblComm.Caption(g_.lang->GetStr(670) + (ftp ? "FTP" : "LAN"));
  cmdComm.Caption(g_.lang->GetStr(671) + (ftp ? "LAN" : "FTP"));
  if (!filling_)
    Log("frmFTPOptions.SwitchCommLabels: user switched communication with ALL other both "
        "configured computers to " +
        std::string(ftp ? "FTP" : "LAN"));
}

std::shared_ptr<clsComputer> frmFTPOptions::SelectedPartner() const {
  const int32_t row = cmbComputers.ListIndex();
  if (row < 0) return nullptr;
  // The list is sorted and holds only some of the partners, so its row number is no index into
  // gaComputers and the name is looked up instead. The result is null when no row is selected or
  // no partner has that name.
  const std::string name = cmbComputers.List(row);
  for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers) {
    if (comp && comp->Name() == name) return comp;
  }
  return nullptr;
}

void frmFTPOptions::SwitchOtherCommLabels() {
  const std::shared_ptr<clsComputer> comp = SelectedPartner();
  if (!comp) return;
  // Uses the selected partner's own switch, where SwitchCommLabels uses the common one.
  const bool ftp = comp->UseFtpForRemote();
  lblCommOther.Caption(g_.lang->GetStr(670) + (ftp ? "FTP" : "LAN"));
  cmdCommOther.Caption(g_.lang->GetStr(671) + (ftp ? "LAN" : "FTP"));
  if (!filling_)
    Log("frmFTPOptions.SwitchOtherCommLabels: user switched communication with " + comp->Name() +
        " to " + (ftp ? "FTP" : "LAN"));
}

void frmFTPOptions::cmbComputers_Click() {
  if (filling_) return;
  const auto index = static_cast<int16_t>(cmbComputers.ListIndex());
  // Choosing the row that is already shown needs no new labels. Form_Load starts this number at 0,
  // the row it selects.
  if (index == last_partner_index_) return;
  SwitchOtherCommLabels();
  last_partner_index_ = index;
}

void frmFTPOptions::cmdComm_Click() {
  try {
    // It acts at once, so it is as protected as what OK saves.
    if (!g_.IsPswAdminOk(g_.lang->GetStr(1086))) return;
    // The question names the way that would come next, so with FTP in use it asks about LAN. Any
    // answer but yes leaves everything as it was.
    if (g_.ShowYesNoMsgBox(g_.lang->GetStr(672, g_.gbBothViaFtp ? "LAN" : "FTP")) != kYes) return;
    // Turned round before the branches below, which therefore act on the new way.
    g_.gbBothViaFtp = !g_.gbBothViaFtp;
    const std::shared_ptr<clsManager> manager = g_.goManager;
    if (g_.gbBothViaFtp) {
      // The registry keeps 1 for FTP and 9 for LAN, and the manager gets message 1 or 3 to match.
      // The setting is stored even when there is no manager to tell.
      SetLong("SyncViaFtpSrv", 1);
      if (manager) manager->FTPsendSyncMsg(1);
    } else {
      SetLong("SyncViaFtpSrv", 9);
      if (manager) manager->FTPsendSyncMsg(3);
    }
    FtpSyncChanged = true;
    SwitchCommLabels();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmFTPOptions.cmdComm_Click");
  }
}

void frmFTPOptions::cmdCommOther_Click() {
  try {
    const std::shared_ptr<clsComputer> comp = SelectedPartner();
    // Without a selected partner there is nothing to switch, so the user is not asked for a
    // password either.
    if (!comp) return;
    if (!g_.IsPswAdminOk(g_.lang->GetStr(1086))) return;
    comp->UseFtpForRemote(!comp->UseFtpForRemote());
    FtpSyncChanged = true;
    SwitchOtherCommLabels();
    // Read again after the change, so this is the step from FTP to LAN. The other direction moves
    // no messages.
    if (!comp->UseFtpForRemote()) {
      // What waits for the upload goes to its LAN server folder instead.
      if (const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc)
        protocol->MoveMsgsToSrv(comp->SavePathFTPlocal(), comp->SavePathLAN(), false);
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmFTPOptions.cmdCommOther_Click");
  }
}

void frmFTPOptions::cmdOK_Click() {
  try {
    EngineSettings& s = g_.settings;
    // These settings need no password, so they are saved first and stay saved whatever happens to
    // the protected group.
    if (display_changed_) {
      const bool progress = Ticked(chkProgress);
      SetLong("ShowFTPprogress", progress ? 1 : 0);
      // Written only with the progress window on, so turning that off keeps the last choice about
      // minimizing in the registry.
      if (progress) SetLong("ShowFTPprgMin", Ticked(chkMinimized) ? 1 : 0);
      if (Ticked(chkNotifyReady) != s.ShowFTPready) {
        s.ShowFTPready = Ticked(chkNotifyReady);
        SetLong("ShowFTPready", s.ShowFTPready ? 1 : 0);
      }
      if (Ticked(chkDontShowFTPerrors) != s.DontShowFTPerrors) {
        s.DontShowFTPerrors = Ticked(chkDontShowFTPerrors);
        SetLong("DontShowFTPerrors", s.DontShowFTPerrors ? 1 : 0);
      }
    }
    // With no protected change the window closes without asking for a password.
    if (!protected_changed_) {
      Unload();
      return;
    }
    // Without the right password the window closes and the protected changes are dropped.
    if (!g_.IsPswAdminOk("")) {
      Unload();
      return;
    }
    // A refused entry keeps the window open, with the focus on the field that needs correcting.
    if (SaveProtected()) Unload();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmFTPOptions.cmdOK_click");
  }
}

// Goes through the tabs in order and writes each part once its own entries are accepted. It
// returns false at the first refused entry, after telling the user; parts before that one are
// already written by then.
bool frmFTPOptions::SaveProtected() {
  EngineSettings& s = g_.settings;
  const std::shared_ptr<clsManager> manager = g_.goManager;
  const clsAddinLang& lang = *g_.lang;

  // Schedule.
  if (optInterval.Value()) {
    // Checked again although CheckTransferTime did so, because that one lets an empty entry pass
    // and only warns about a wrong one.
    const std::optional<double> minutes = FTPOptionsNumber(txtTransferTime.Text());
    if (!minutes || *minutes < 0 || *minutes > 32767) {
      g_.ShowMsgBox(lang.GetStr(304, lang.GetStr(287)));
      FocusOn(txtTransferTime, 0);
      return false;
    }
    s.FtpWhenToConnect = 1;
    s.FTPintervalMinutes = static_cast<int32_t>(*minutes);
    SetLong("FTPintervalMinutes", s.FTPintervalMinutes);
    Log("frmFTPOptions.cmdOK_Click: FTP interval has been set to " +
        std::to_string(s.FTPintervalMinutes) + " minutes");
    if (!g_.gbNoComps) {
      // The timer running with the old interval is ended before the manager sets one for the new
      // minutes, which are already in the settings by now.
      g_.timers().KillTimerForProc("FTPtransferData");
      if (manager) manager->SetFTPtransferTimer(true);
    }
  } else if (optGetRemUpd.Value() || optManual.Value() || optNever.Value()) {
    // The same numbers as in Form_Load: 0, 2 and 3, with 1 handled above. None of these uses the
    // interval, so the manager is called with false.
    s.FtpWhenToConnect = optGetRemUpd.Value() ? 0 : optManual.Value() ? 2 : 3;
    if (!g_.gbNoComps && manager) manager->SetFTPtransferTimer(false);
  }
  SetLong("FtpWhenToConnect", s.FtpWhenToConnect);

  if (Ticked(chkReconnect) != s.NoFTPautoReconnect) {
    s.NoFTPautoReconnect = Ticked(chkReconnect);
    SetLong("NoFTPautoReconnect", s.NoFTPautoReconnect ? 1 : 0);
  }
  if (Ticked(chkNoFtpOnShutdown) != s.NoFtpOnShutdown) {
    s.NoFtpOnShutdown = Ticked(chkNoFtpOnShutdown);
    SetLong("NoFtpOnShutdown", s.NoFtpOnShutdown ? 1 : 0);
  }
  // The two flags have opposite senses, so being equal means that they disagree. With "no passive"
  // on and the box ticked, the flag is set to false.
  if (const std::shared_ptr<clsComputers> computers = g_.goComputers;
      computers && computers->FTPnoPassive() == Ticked(chkUsePassive))
    computers->FTPnoPassive(!Ticked(chkUsePassive));
  if (Ticked(chkPortNumber)) {
    SetLong("FtpPort", Variant(txtPortNumber.Text()).ToInt32());
  } else if (loaded_port_ != -1 && loaded_port_ != 0) {
    // Zero is written only over a port that was stored; a value that was not there is not created.
    SetLong("FtpPort", 0);
  }

  // Time-out.
  const std::optional<double> timeout = FTPOptionsNumber(txtTimeout.Text());
  if (!timeout) {
    g_.ShowMsgBox(lang.GetStr(304, lang.GetStr(665)));
    FocusOn(txtTimeout, 1);
    return false;
  }
  // Compared with what was loaded, so a default of 10 that the user left alone is not written to
  // the registry.
  if (*timeout != loaded_timeout_) SetLong("FTPtimeOutSecs", static_cast<int32_t>(*timeout));

  // Firewall.
  if (Ticked(chkFw)) {
    SetLong("FTPuseFirewall", 1);
    // The host is the one firewall entry that may not be empty.
    if (txtFwHost.Text().empty()) {
      g_.ShowMsgBox(lang.GetStr(21, lang.GetStr(686)));
      FocusOn(txtFwHost, 1);
      return false;
    }
    SetString("FTPfirewallHost", txtFwHost.Text());
    SetString("FTPfirewallLogonName", txtFwLogon.Text().empty() ? " " : txtFwLogon.Text());
    // An empty password is encrypted as a single space, just as an empty logon name is stored as
    // one, so the cipher gets at least one character.
    clsEncrypt cipher(g_.encryptSink(), g_.ciphlet, g_.gbOldEncryptionUsed);
    SetString("FTPfirewallPassword",
              cipher.EncryptKeepingText(txtFwPsw.Text().empty() ? " " : txtFwPsw.Text()));
    if (!txtFwPort.Text().empty()) {
      const std::optional<double> port = FTPOptionsNumber(txtFwPort.Text());
      if (!port) {
        g_.ShowMsgBox(lang.GetStr(304, lang.GetStr(689)));
        FocusOn(txtFwPort, 1);
        return false;
      }
      SetLong("FTPfirewallPort", Variant(*port).ToInt32());
    }
    if (cmbFwType.ListIndex() > 0) SetLong("FTPfirewallType", cmbFwType.ListIndex());
  } else {
    // Only the switch is cleared; the host, names and other firewall values stay in the registry.
    SetLong("FTPuseFirewall", 0);
  }

  // Zip.
  if (Ticked(chkUseZip) != s.ZipFTPtransfer) {
    s.ZipFTPtransfer = Ticked(chkUseZip);
    SetLong("ZipFTPtransfer", s.ZipFTPtransfer ? 1 : 0);
  }
  // Tested after the update above, so it follows the box as it is now. A folder or password that
  // was not chosen in this window is empty, and the stored one then stays.
  if (s.ZipFTPtransfer) {
    if (!winzip_folder_.empty()) SetString("WinzipFolder", winzip_folder_);
    if (!new_zip_password_.empty()) SetString("WinzipPsw", new_zip_password_);
  }
  return true;
}

TOV_WINDOW_CLASS(frmFTPOptions);

}  // namespace tov
