/*
 * Shows the options window and stores what the user changes in it. Form_Load fills the controls
 * from the shared globals and the registry, the handlers wired in the constructor note what was
 * touched, and cmdOK_Click writes back on that basis. Two flags divide the work: progress_changed_
 * stands for the two progress boxes and main_changed_ for the other settings, while loading_ keeps
 * the filling itself from setting either. Deleting a partner takes effect at once and does not
 * wait for OK; the wizard, advanced and FTP buttons open windows of their own.
 */
#include "engine/dialogs/frmOptions.h"

#include <algorithm>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/frmFTPOptions.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// The box shows this for a one-minute interval in peer-to-peer mode, where
// the check runs at least every five minutes.
constexpr int16_t kHiddenOneMinute = 743;

forms::Form::Design OptionsWindow() {
  forms::Form::Design d;
  d.caption = "Tovimer options";
  d.at = {0, 0, 8880, 7260};
  d.max_button = false;
  return d;
}

forms::CheckBoxDesign OptionsBox(int32_t left, int32_t top, int32_t width = 2200) {
  return {.at = {left, top, width, 255}};
}

forms::CommandButtonDesign OptionsButton(int32_t left, int32_t top, int32_t width = 1815) {
  return {.at = {left, top, width, 375}};
}

const char* OnOff(bool on) { return on ? "true" : "false"; }

// An item type of the monitor boxes, in the order OK handles them.
struct MonitorType {
  // A pointer to member, like flag below, so one table can serve the wiring in the constructor,
  // the filling in Form_Load and the comparison in cmdOK_Click.
  forms::CheckBox frmOptions::*box;
  bool SharedGlobals::*flag;
  // The same flag by name, because SetGlobal is given a name and not a member when monitoring is
  // switched off.
  const char* flag_name;
  // The registry value under settingsKey that is set to 0 on switching off; the log line uses it
  // too.
  const char* value;
  // Handed to EnableItemtypeMonitoring. It is not the row's position: contacts stand first with 2,
  // e-mail fourth with 0.
  int32_t type;
  const char* enabled_line;  // logged when switched on; null: none
};

// A row added here is wired, loaded and saved by the loops over this table; its caption and its
// place in the window are still set by hand. Each row must pair the box with its own flag, since
// OK compares exactly those two.
constexpr MonitorType kTypes[] = {
    {&frmOptions::chkMonContacts, &SharedGlobals::gbMonCnts, "gbMonCnts", "MonitorContacts", 2,
     "frmOptions.cmdOK_click: MonitorContacts has been enabled"},
    {&frmOptions::chkMonAppointments, &SharedGlobals::gbMonCal, "gbMonCal", "MonitorCalendar", 1,
     "frmOptions.cmdOK_click: MonitorCalendar has been enabled"},
    {&frmOptions::chkMonTasks, &SharedGlobals::gbMonTasks, "gbMonTasks", "MonitorTasks", 3,
     "frmOptions.cmdOK_click: MonitorTasks has been ensabled"},
    {&frmOptions::chkMonEmail, &SharedGlobals::gbMonMail, "gbMonMail", "MonitorEmail", 0,
     "frmOptions.cmdOK_click: MonitorEmail has been enabled"},
    {&frmOptions::chkMonNotes, &SharedGlobals::gbMonNotes, "gbMonNotes", "MonitorNotes", 5,
     nullptr},
    {&frmOptions::chkMonJournal, &SharedGlobals::gbMonJournal, "gbMonJournal", "MonitorJournal", 4,
     nullptr},
};

}  // namespace

// Lays out the controls without captions, which Form_Load and FillListWithComps set from the
// language texts. The list needs its fixed-width font: CompRow lines up its columns with blanks,
// and PlaceHeadings puts the headings over them by character position.
frmOptions::frmOptions(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmOptions", OptionsWindow()),
      lblMonitor(*this, "lblMonitor", {.at = {120, 120, 3000, 255}}),
      chkMonContacts(*this, "chkMonContacts", OptionsBox(240, 420, 3000)),
      chkMonAppointments(*this, "chkMonAppointments", OptionsBox(240, 720)),
      chkMonTasks(*this, "chkMonTasks", OptionsBox(240, 1020)),
      chkMonEmail(*this, "chkMonEmail", OptionsBox(3600, 420)),
      chkMonNotes(*this, "chkMonNotes", OptionsBox(3600, 720)),
      chkMonJournal(*this, "chkMonJournal", OptionsBox(3600, 1020)),
      lblSyncMinutes(*this, "lblSyncMinutes", {.at = {120, 1440, 3600, 255}, .auto_size = true}),
      txtSyncTime(*this, "txtSyncTime", {.at = {3770, 1400, 500, 315}}),
      lblMin(*this, "lblMin", {.at = {4310, 1440, 2400, 255}, .auto_size = true}),
      chkCheckOnStart(*this, "chkCheckOnStart", OptionsBox(120, 1800, 5000)),
      chkShowProgress(*this, "chkShowProgress", OptionsBox(120, 2100, 8400)),
      chkMinimized(*this, "chkMinimized", OptionsBox(400, 2400, 5000)),
      fraComputers(*this, "fraComputers", {.at = {120, 2760, 8520, 3000}}),
      lblCompName(*this, "lblCompName", {.at = {120, 300, 2400, 255}}),
      lblConfig(*this, "lblConfig", {.at = {2600, 300, 1200, 255}}),
      lblCurrent(*this, "lblCurrent", {.at = {3900, 300, 1200, 255}}),
      lstComp(*this, "lstComp",
              {.at = {120, 600, 5160, 1800}, .font = {.name = "Courier New", .size = 7.5}}),
      cmdDelete(*this, "cmdDelete", OptionsButton(5400, 600, 3060)),
      lblLM(*this, "lblLM", {.at = {120, 2500, 8280, 255}, .visible = false}),
      cmdConnWizard(*this, "cmdConnWizard", OptionsButton(120, 5900, 3480)),
      cmdAdvanced(*this, "cmdAdvanced", OptionsButton(3720, 5900, 2400)),
      cmdFtpOptions(*this, "cmdFtpOptions", OptionsButton(6240, 5900, 2400)),
      cmdOK(*this, "cmdOK", {.at = {5880, 6360, 1300, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {7320, 6360, 1300, 375}, .cancel = true}),
      g_(g) {
  // These six are laid out against the frame and not the window; measured from the window, a top
  // of 600 would put the list among the monitor boxes.
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblCompName, &lblConfig, &lblCurrent, &lstComp, &cmdDelete, &lblLM})
    c->PlaceIn(fraComputers);
  for (const MonitorType& t : kTypes) (this->*t.box).OnClick = [this] { MainChanged(); };
  chkCheckOnStart.OnClick = [this] { MainChanged(); };
  chkShowProgress.OnClick = [this] {
    // The enabling follows the box while loading too.
    chkMinimized.Enabled(chkShowProgress.Value() == forms::vbChecked);
    // Form_Load sets this box as well, and that must not count as a change by the user.
    if (!loading_) progress_changed_ = true;
  };
  chkMinimized.OnClick = [this] {
    if (!loading_) progress_changed_ = true;
  };
  // The result can be ignored here: a wrong entry has already been reported and the focus put back
  // by ValidateSyncMinutes itself.
  txtSyncTime.OnLostFocus = [this] {
    if (!loading_) ValidateSyncMinutes();
  };
  lstComp.OnClick = [this] {
    if (!loading_) lstComp_Click();
  };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
  cmdDelete.OnClick = [this] { cmdDelete_Click(); };
  cmdConnWizard.OnClick = [this] { cmdConnWizard_Click(); };
  cmdAdvanced.OnClick = [this] { cmdAdvanced_Click(); };
  cmdFtpOptions.OnClick = [this] { cmdFtpOptions_Click(); };
}

// Without a main log the line is dropped, so callers need no check of their own.
void frmOptions::Log(const std::string& line) {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void frmOptions::MainChanged() {
  if (!loading_) main_changed_ = true;
}

// Builds a row in fixed columns. The name part is 31 characters long: "OFFICE" gets 25 blanks, and
// a name of 35 is cut to 28 plus ".." and gets one. Five more blanks put the mode at column 36,
// while "CLOUD" follows directly at 31. For mode 2, 5 + 7 + 6 characters lead on to the current
// connection at 49. PlaceHeadings relies on these numbers, so change both together.
std::string frmOptions::CompRow(const SrvGlobals& g, const clsComputer& comp) {
  std::string name = comp.Name();
  if (name.size() > 30) name = name.substr(0, 28) + "..";
  // The inner min keeps the unsigned subtraction from wrapping should the name limit ever be
  // raised above 31; the outer max then still leaves one blank before the mode.
  std::string row =
      name + std::string(std::max<size_t>(1, 31 - std::min<size_t>(31, name.size())), ' ');
  if (!g.gbCSmode) return row;
  if (g.cloudMode) return row + "CLOUD";
  switch (comp.ConnectMode()) {
    case 0:
      return row + "     LAN";
    case 1:
      return row + "     FTP";
    case 2:
      // Only this mode has two ways to connect, so only here does the row also say which one is in
      // use.
      return row + "     LAN+FTP      " + (comp.UseFtp() ? "FTP" : "LAN");
    default:
      return row;
  }
}

// Rebuilds the frame caption, the headings and the rows from gaComputers. It clears the list
// first, so it can be called again whenever the partners or their connections change, as after a
// deletion or a change in the FTP window.
void frmOptions::FillListWithComps() {
  Log("frmOptions.FillListWithComps: filling listbox with configured computers");
  std::string caption = g_.lang->GetStr(311, g_.computerName);
  if (g_.gbCSmode) caption += " " + g_.lang->GetStr(g_.cloudMode ? 1248 : 815);
  fraComputers.Caption(caption);
  lblCompName.Caption(g_.lang->GetStr(309));
  lblConfig.Caption(g_.lang->GetStr(1139));
  lblConfig.ToolTipText(g_.lang->GetStr(1140));
  lblConfig.Visible(g_.gbCSmode);
  lblCurrent.Caption(g_.lang->GetStr(1141));
  lblCurrent.ToolTipText(g_.lang->GetStr(1142));
  lblCurrent.Visible(g_.gbCSmode && g_.geConnectMode == 2);
  lstComp.Clear();
  for (const std::shared_ptr<clsComputer>& comp : g_.gaComputers) {
    if (comp) lstComp.AddItem(CompRow(g_, *comp));
  }
  // Comes last because the width of a heading depends on whether the next one is visible, which is
  // settled above.
  PlaceHeadings();
}

void frmOptions::PlaceHeadings() {
  // The columns of CompRow: the name, its mode after 36 characters (a
  // cloud's after 31), the current connection after 49.
  const int32_t config_column = g_.cloudMode ? 31 : 36;
  constexpr int32_t kCurrentColumn = 49;
  // Each heading placed by its column, as wide as the design gives it
  // unless the next heading is shown before that.
  const auto place = [&](forms::Label& heading, int32_t design_width, int32_t column,
                         const forms::Label* next, int32_t next_column) {
    // The left edge is set before the width, which is measured from it. With the name heading at
    // 100 and the next column at 2300, the name gets 2200 instead of its 2400.
    heading.Left(lstComp.ColumnLeft(column));
    int32_t width = design_width;
    if (next && next->Visible())
      width = std::min(width, lstComp.ColumnLeft(next_column) - heading.Left());
    heading.Width(width);
  };
  // The design widths are repeated from the constructor and not read back from the labels: a label
  // narrowed by an earlier call could otherwise never grow again.
  place(lblCompName, 2400, 0, &lblConfig, config_column);
  place(lblConfig, 1200, config_column, &lblCurrent, kCurrentColumn);
  place(lblCurrent, 1200, kCurrentColumn, nullptr, 0);
}

// Fills the window while loading_ is set. Captions come before positions, because the interval
// label sizes itself to its text.
void frmOptions::Form_Load() {
  try {
    loading_ = true;
    main_changed_ = progress_changed_ = false;
    UserClosedDialog = false;
    clsAddinLang& lang = *g_.lang;
    cmdOK.Caption(lang.GetStr(1));
    cmdCancel.Caption(lang.GetStr(2));
    lblMonitor.Caption(lang.GetStr(769));
    chkMonContacts.Caption(lang.GetStr(133) + " + " + lang.GetStr(994));
    chkMonAppointments.Caption(lang.GetStr(598));
    chkMonTasks.Caption(lang.GetStr(599));
    chkMonEmail.Caption(lang.GetStr(458));
    chkMonNotes.Caption(lang.GetStr(600));
    chkMonJournal.Caption(lang.GetStr(1134));
    lblSyncMinutes.Caption(lang.GetStr(307));
    // The second text is added only in peer-to-peer mode, the mode in which ValidateSyncMinutes
    // refuses 1 to 4 minutes.
    lblMin.Caption(lang.GetStr(287) + (g_.gbCSmode ? "" : lang.GetStr(308)));
    chkCheckOnStart.Caption(lang.GetStr(447));
    chkShowProgress.Caption(lang.GetStr(647));
    chkMinimized.Caption(lang.GetStr(658));
    cmdDelete.Caption(lang.GetStr(319));
    cmdConnWizard.Caption(lang.GetStr(313));
    cmdAdvanced.Caption(lang.GetStr(19));
    cmdFtpOptions.Caption(lang.GetStr(575));

    for (const MonitorType& t : kTypes)
      (this->*t.box).Value(g_.*t.flag ? forms::vbChecked : forms::vbUnchecked);

    if (g_.gbNoComps) {
      lstComp.Enabled(false);
    } else {
      FillListWithComps();
    }

    // The box and the unit follow the label, whose width varies with the language. A label 2000
    // wide at 120 puts the box at 2170 and the unit at 2170 + 500 + 40 = 2710.
    txtSyncTime.Left(lblSyncMinutes.Left() + lblSyncMinutes.Width() + 50);
    lblMin.Left(txtSyncTime.Left() + txtSyncTime.Width() + 40);
    const int32_t minutes = g_.settings.SyncMinutes;
    // In peer-to-peer mode a stored 1 appears as 743, which passes the check against 1 to 4, and
    // cmdOK_Click turns it back into 1. The text is kept so that OK can tell whether the box was
    // edited.
    shown_minutes_ = std::to_string(!g_.gbCSmode && minutes == 1 ? kHiddenOneMinute : minutes);
    txtSyncTime.Text(shown_minutes_);
    // Disabling the box does not empty it: its number is still read and checked when OK stores
    // another change.
    const bool no_timer = (g_.gbCSmode && g_.geConnectMode == 1) || g_.gbNoComps;
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&lblSyncMinutes, &txtSyncTime, &lblMin})
      c->Enabled(!no_timer);
    Log("frmOptions.form_load: SyncMin:  " + std::to_string(minutes) +
        "  CreateInDefFlds: " + OnOff(g_.settings.CreateInDefFlds));

    chkCheckOnStart.Value(g_.settings.CheckOnStart ? forms::vbChecked : forms::vbUnchecked);
    chkCheckOnStart.Enabled(!g_.gbNoComps);

    const int32_t show = g_.registry->GetLongValue(kHkcu, g_.settingsKey, "ShowGRDprogress", true);
    if (show != 0) {
      chkShowProgress.Value(forms::vbChecked);
      chkMinimized.Enabled(true);
      const bool minimised =
          g_.registry->GetLongValue(kHkcu, g_.settingsKey, "ShowGRDprgMin", true) == 1;
      // Here only a stored 1 ticks the box, whereas for showing the progress any value but 0 does.
      chkMinimized.Value(minimised ? forms::vbChecked : forms::vbUnchecked);
    } else {
      chkShowProgress.Value(forms::vbUnchecked);
      chkMinimized.Enabled(false);
    }

    // No row has been clicked yet; lstComp_Click decides whether the button may be used.
    cmdDelete.Enabled(false);
    lblLM.Visible(false);
    if (g_.gbCSmode) {
      // There is one line for both notices, so local LAN mode takes precedence over a failed FTP
      // connection.
      if (g_.gbLocalModeLAN) {
        lblLM.Caption(lang.GetStr(1148));
        lblLM.Visible(true);
      } else if ((g_.geConnectMode == 1 || g_.geConnectMode == 2) && g_.gbFtpConnectFailed) {
        const std::string server = g_.goComputers ? g_.goComputers->FtpSrvName() : "";
        lblLM.Caption(lang.GetStr(867, server));
        lblLM.Visible(true);
      }
    }
    cmdFtpOptions.Enabled(g_.gbCSmode || g_.gbNoComps);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.form_load");
  }
  // Outside the try, so it is also reached after an error; left set, it would make the handlers
  // ignore the user's changes.
  loading_ = false;
}

// Runs for OK as well as Cancel, since both end in Unload, so the flag does not tell one from the
// other.
void frmOptions::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

// Checks the text and leaves the number in typed_minutes_, where cmdOK_Click picks it up. On false
// the user has seen a message and the focus is back in the box. Zero is accepted and means no
// timer; 1 to 4 are refused only in peer-to-peer mode.
bool frmOptions::ValidateSyncMinutes() {
  bool converted = true;
  try {
    typed_minutes_ = Variant(txtSyncTime.Text()).ToInt16();
  } catch (const Error&) {
    converted = false;
  }
  if (!converted) {
    g_.ShowMsgBox(g_.lang->GetStr(304, g_.lang->GetStr(287)));
    txtSyncTime.SetFocus();
    return false;
  }
  if (!g_.gbCSmode && typed_minutes_ >= 1 && typed_minutes_ <= 4) {
    g_.ShowMsgBox(g_.lang->GetStr(306));
    txtSyncTime.SetFocus();
    return false;
  }
  // Any accepted number counts as a change, even the one shown before, so merely leaving the box
  // makes OK ask IsPswAdminOk.
  MainChanged();
  return true;
}

// Stores the progress choice first and without the admin check, so it is kept even if the check or
// the interval then stops the rest.
void frmOptions::cmdOK_Click() {
  try {
    if (progress_changed_) {
      if (chkShowProgress.Value() == forms::vbChecked) {
        g_.registry->SetLongValue(kHkcu, g_.settingsKey, "ShowGRDprogress", 1);
        g_.registry->SetLongValue(kHkcu, g_.settingsKey, "ShowGRDprgMin",
                                  chkMinimized.Value() == forms::vbChecked ? 1 : 0);
      } else {
        g_.registry->SetLongValue(kHkcu, g_.settingsKey, "ShowGRDprogress", 0);
      }
    }
    bool restart_needed = false;
    // An interval typed and confirmed with Enter has not left its box: it
    // is checked here, and a wrong one keeps the window open.
    if (txtSyncTime.Text() != shown_minutes_) main_changed_ = true;
    if (main_changed_) {
      if (!g_.IsPswAdminOk("")) {
        // A refused check closes the window and drops the main changes, whereas a wrong interval
        // below leaves it open with none of them stored yet.
        Unload();
        return;
      }
      if (!ValidateSyncMinutes()) return;

      int32_t minutes = typed_minutes_;
      if (!g_.gbCSmode && minutes == kHiddenOneMinute) minutes = 1;
      // An unchanged interval leaves the running timer alone, so storing another option does not
      // start its count again.
      if (minutes != g_.settings.SyncMinutes) {
        g_.registry->SetLongValue(kHkcu, g_.settingsKey, "SyncMinutes", minutes);
        g_.settings.SyncMinutes = minutes;
        const std::shared_ptr<clsManager> manager = g_.goManager;
        // While goCompareRun is set, a positive interval is only stored and no timer is armed
        // here; zero still switches the timer off.
        if (!g_.goCompareRun && minutes > 0) {
          // Armed anew, so the new interval counts from now; a resumed
          // timer would first run out its old one.
          g_.timers().KillTimerForProc("GetRemoteData");
          if (manager) manager->SetRemoteDataTimer(true);
          Log("frmOptions.form_load: Timer set for syncing/sharing, fires every " +
              std::to_string(minutes) + " minutes");
        } else if (minutes == 0) {
          if (manager) manager->SetRemoteDataTimer(false);
        }
      }

      const bool on_start = chkCheckOnStart.Value() == forms::vbChecked;
      if (on_start != g_.settings.CheckOnStart) {
        g_.settings.CheckOnStart = on_start;
        g_.registry->SetLongValue(kHkcu, g_.settingsKey, "CheckOnStart", on_start ? 1 : 0);
        Log(on_start ? "frmOptions.cmdOK_click: checking on startup has been enabled"
                     : "frmOptions.cmdOK_click: checking on startup has been disabled");
      }

      for (const MonitorType& t : kTypes) {
        const bool on = (this->*t.box).Value() == forms::vbChecked;
        // The flag is the state before OK, so boxes that still agree with it cause no write and no
        // log line.
        if (on == g_.*t.flag) continue;
        if (on) {
          // Switching on is left to the folder monitor, and neither the flag nor the registry is
          // written here. Switching off writes both itself and asks for the message below.
          if (const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon) {
            monitor->EnableItemtypeMonitoring(t.type);
            if (t.enabled_line) Log(t.enabled_line);
          }
        } else {
          g_.SetGlobal(t.flag_name, Variant(false));
          g_.registry->SetLongValue(kHkcu, g_.settingsKey, t.value, 0);
          Log(std::string("frmOptions.cmdOK_click: ") + t.value + " has been disabled");
          restart_needed = true;
        }
      }
    }
    // Shown once, however many types were switched off.
    if (restart_needed) g_.ShowMsgBox(g_.lang->GetStr(468));
    Unload();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.cmdOK_click");
  }
}

// Allows deletion only when no connection the current mode relies on is in local mode. In mode 2
// both count: with only gbLocalModeFTP set, the button stays disabled. Outside gbCSmode a click on
// the list always enables it.
void frmOptions::lstComp_Click() {
  bool enabled = true;
  if (g_.gbCSmode) {
    switch (g_.geConnectMode) {
      case 0:
        enabled = !g_.gbLocalModeLAN;
        break;
      case 1:
        enabled = !g_.gbLocalModeFTP;
        break;
      case 2:
        enabled = !g_.gbLocalModeLAN && !g_.gbLocalModeFTP;
        break;
      default:
        enabled = false;
    }
  }
  cmdDelete.Enabled(enabled);
}

void frmOptions::cmdDelete_Click() {
  try {
    const int32_t row = lstComp.ListIndex();
    // The rows follow gaComputers, so the row names its partner whole, also
    // when its name was cut or holds a blank.
    std::shared_ptr<clsComputer> comp;
    // With no row selected, or one past the end, comp stays null and nothing is asked or deleted.
    if (row >= 0 && static_cast<size_t>(row) < g_.gaComputers.size())
      comp = g_.gaComputers[static_cast<size_t>(row)];
    if (comp && g_.IsPswAdminOk(g_.lang->GetStr(1086))) {
      const std::string name = comp->Name();
      Log("frmOptions.cmdDelete: user wants to DELETE computer " + name);
      std::string question = g_.lang->GetStr(320, name);
      if (g_.gbCSmode) question += "\r\n\r\n" + g_.lang->GetStr(1185, name);
      if (g_.ShowYesNoMsgBox(question) == kYes) DelConfigInfo(comp, lstComp);
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.cmdDelete_Click");
  }
  // Reached after a refusal or an error too, so each deletion needs a fresh click on a row.
  cmdDelete.Enabled(false);
}

// Removes a partner in a fixed order: configuration file, registry key, notice to the others,
// list. If the file step fails, it returns with the key still there and nobody told.
void frmOptions::DelConfigInfo(const std::shared_ptr<clsComputer>& comp, forms::ListBox& list) {
  try {
    // Taken as a copy up front, because the log, the notice and the closing message still need the
    // name after the deletion.
    const std::string name = comp->Name();
    const std::shared_ptr<clsComputers> computers = g_.goComputers;
    if (!computers) return;
    // A row left over from an earlier list deletes nothing.
    const std::string id = computers->GetComputerOnID(comp->ID()) ? comp->ID() : "";
    if (id.empty()) return;
    if (!computers->DelCompFromCnfFile(id)) return;

    const std::string key = g_.settingsKey + "\\" + id + " for computer " + name;
    // Has its own try because the partner is already out of the configuration file: a key that is
    // missing or can't be deleted is logged, and the notice and the new list must still follow.
    try {
      g_.registry->DeleteSubKey(kHkcu, g_.settingsKey, id);
      Log("frmOptions.DelConfigInfo: regkey deleted: " + key);
    } catch (const Error& e) {
      if (e.Number() == 2) {
        Log("frmOptions.DelConfigInfo: regkey was already deleted; key: " + key);
      } else {
        Log("frmOptions.DelConfigInfo: regkey could not be deleted; key: " + key + "; error# " +
            std::to_string(e.Number()) + " " + e.Description());
      }
    }

    if (const std::shared_ptr<clsProtocolProc> protocol = g_.goProtProc) {
      protocol->CreateMsgForAllSynced(
          "REFCOM", "Computer " + name + " is DELETED by " + g_.computerName, nullptr);
    }
    const int32_t row = list.ListIndex();
    if (row >= 0 && row < list.ListCount()) list.RemoveItem(row);
    // Rebuilds lstComp from gaComputers, so the rows match the array that cmdDelete_Click indexes
    // by row.
    FillListWithComps();
    g_.ShowMsgBox(g_.lang->GetStr(321, name) + "\r\n\r\n" + g_.lang->GetStr(318));
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.DelConfigInfo");
  }
}

// Looks for a wizard window that is shown under the caption of text 30; the name alone is not
// enough. The caller gets a plain pointer and does not own the window. Null also covers an error
// during the search, in which case cmdConnWizard_Click goes on to open a new wizard.
forms::Form* frmOptions::TestIfalreadyRunning() {
  try {
    const std::string caption = g_.lang->GetStr(30);
    for (forms::Form* form : ui().Forms()) {
      if (form->Name() == "frmWizard" && form->IsShown() && form->ShownCaption() == caption)
        return form;
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.TestIfalreadyRunning");
  }
  return nullptr;
}

// Brings a running wizard to the front instead of opening a second one. IsPswAdminOk is asked only
// for a new one.
void frmOptions::cmdConnWizard_Click() {
  try {
    if (forms::Form* running = TestIfalreadyRunning()) {
      g_.ShowMsgBox(g_.lang->GetStr(314));
      if (running->IsShown()) {
        // A minimized window has to be restored first, or giving it the focus would not bring its
        // contents into view.
        if (running->WindowState() == forms::vbMinimized)
          ui().ShowWindow(running->hWnd(), forms::SW_RESTORE);
        running->SetFocus();
      }
      return;
    }
    if (!g_.IsPswAdminOk(g_.lang->GetStr(1086))) return;
    Log("frmOptions.cmdConnWizard_Click: wizard started from Outlook");
    const std::shared_ptr<forms::Form> wizard = g_.services().NewConnectionWizard(g_);
    if (!wizard) Raise(err::kCannotCreateObject, "frmWizard");
    g_.ShowToviWindow(*wizard, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.cmdConnWizard_Click");
  }
}

void frmOptions::cmdAdvanced_Click() {
  try {
    // The window is kept in the globals, so a second click shows the same one and does not create
    // another.
    if (!g_.gfrmAdvancedOptions)
      g_.gfrmAdvancedOptions = g_.services().NewAdvancedOptionsWindow(g_);
    if (!g_.gfrmAdvancedOptions) Raise(err::kCannotCreateObject, "frmAdvancedOptions");
    // A reference of its own keeps the window alive during the call, even if the global one is
    // cleared meanwhile.
    const std::shared_ptr<forms::Form> advanced = g_.gfrmAdvancedOptions;
    g_.ShowToviWindow(*advanced, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.cmdAdvanced_Click");
  }
}

void frmOptions::cmdFtpOptions_Click() {
  try {
    auto ftp = std::make_shared<frmFTPOptions>(g_);
    // Waits until the window is closed, since FtpSyncChanged is read right after it. The rows and
    // headings name the connection modes, so a change there calls for a new list.
    g_.ShowToviWindow(*ftp, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    if (ftp->FtpSyncChanged) FillListWithComps();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmOptions.cmdFtpOptions_Click");
  }
}

TOV_WINDOW_CLASS(frmOptions);

}  // namespace tov
