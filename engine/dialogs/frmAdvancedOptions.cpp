/*
 * Lays out the advanced options window, fills it from the stored settings and notes what the
 * person changes. The constructor creates the controls, puts them on their pages and binds the
 * clicks; Form_Load then fills them through LoadSettings with loading_ set, so that the change
 * handlers ignore values set by code. Later clicks set one of two flags, for the unprotected or
 * the protected group, while some buttons act at once. Which controls are enabled is decided both
 * in LoadSettings, from the settings, and in the click handlers, from the ticks, so a rule changed
 * in one place must be changed in the other.
 */
#include "engine/dialogs/frmAdvancedOptions.h"

#include <algorithm>
#include <initializer_list>

#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {


forms::Form::Design AdvancedOptionsWindow() {
  forms::Form::Design d;
  d.caption = "Tovimer Advanced Options";
  d.at = {0, 0, 9720, 7740};
  d.max_button = false;
  return d;
}

// Left and top count from the container the control is put in later, not from the window. That is
// why the same position, such as 240, 480, recurs for boxes on different pages.
forms::CheckBoxDesign Box(int32_t left, int32_t top, int32_t width = 8000) {
  return {.at = {left, top, width, 255}};
}

forms::OptionButtonDesign Option(int32_t left, int32_t top, int32_t width = 3000) {
  return {.at = {left, top, width, 255}};
}

forms::CommandButtonDesign Button(int32_t left, int32_t top, int32_t width = 2400) {
  return {.at = {left, top, width, 375}};
}

forms::LabelDesign Text(int32_t left, int32_t top, int32_t width = 8000, int32_t height = 255) {
  return {.at = {left, top, width, height}, .word_wrap = true};
}

// The width of 1200 is just a start. The label takes the size of its caption, and LoadSettings
// places the neighbouring controls by the width that results.
forms::LabelDesign Sized(int32_t left, int32_t top) {
  return {.at = {left, top, 1200, 255}, .auto_size = true};
}

// Boxes worded as a refusal are given the negated setting: chkNoPrivateCnts is ticked when
// SyncPrivateContacts is false.
int16_t Ticked(bool on) { return on ? forms::vbChecked : forms::vbUnchecked; }

// The folder as the person finds it on this machine, with one kind of
// separator; as stored when it cannot be resolved now.
std::string ShownFolder(const os::FileSystem& files, const std::string& folder) {
  // An Error must not leave this function. It would end LoadSettings at the log folder, with the
  // log options after it unfilled and loading_ still set.
  try {
    return files.Resolve(folder).string();
  } catch (const Error&) {
    return folder;
  }
}

}  // namespace

// frmPrefix, cmdPrefixes and cmdRemPrefixes each exist twice under one name and are told apart by
// the index given last: 0 for appointments, 1 for tasks. The members carry that index in their own
// names.
frmAdvancedOptions::frmAdvancedOptions(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmAdvancedOptions", AdvancedOptionsWindow()),
      tabAO(*this, "tabAO", {.at = {120, 120, 9300, 6600}, .captions = {"", "", "", ""}}),
      chkFldPrep(*this, "chkFldPrep", Box(240, 480)),
      chkMultipleFlds(*this, "chkMultipleFlds", Box(240, 780)),
      chkPsw(*this, "chkPsw", Box(240, 1080)),
      chkShowSY(*this, "chkShowSY", Box(240, 1380)),
      chkReconnect(*this, "chkReconnect", Box(240, 1680, 8880)),
      chkStartLM(*this, "chkStartLM", Box(240, 1980)),
      frmExcl(*this, "frmExcl", {.at = {240, 2400, 8200, 1500}}),
      cmdExcl(*this, "cmdExcl", Button(120, 300)),
      lblExcl(*this, "lblExcl", Text(120, 780, 7900, 600)),
      frmSelProfile(*this, "frmSelProfile", {.at = {240, 4020, 8200, 1500}}),
      cmdSelProfile(*this, "cmdSelProfile", Button(120, 300)),
      lblProfiles(*this, "lblProfiles", Text(120, 780, 7900, 600)),
      tabItems(*this, "tabItems",
               {.at = {120, 420, 9060, 6000}, .captions = {"", "", "", "", "", ""}}),
      chkToviCats(*this, "chkToviCats", Box(240, 480)),
      chkDelvsMove(*this, "chkDelvsMove", {.at = {240, 780, 8000, 480}}),
      chkDelFolders(*this, "chkDelFolders", Box(240, 1320)),
      chkNoPrivateCnts(*this, "chkNoPrivateCnts", Box(240, 480)),
      chkMarkCntUnread(*this, "chkMarkCntUnread", Box(240, 780)),
      chkDelContacts(*this, "chkDelContacts", Box(240, 1080)),
      chkCntReminders(*this, "chkCntReminders", Box(240, 1380)),
      chkNoPrivateApps(*this, "chkNoPrivateApps", Box(240, 480)),
      chkBussy(*this, "chkBussy", Box(480, 780)),
      chkMarkAppUnread(*this, "chkMarkAppUnread", Box(240, 1080)),
      chkDelAppointments(*this, "chkDelAppointments", Box(240, 1380)),
      chkAppReminders(*this, "chkAppReminders", Box(240, 1680)),
      chkNoAppRemChanges(*this, "chkNoAppRemChanges", Box(480, 1980)),
      frmPrefix0(*this, "frmPrefix", {.at = {240, 2400, 7900, 2400}}, 0),
      lblPrefix(*this, "lblPrefix", Text(120, 300, 7600, 600)),
      chkPrefix(*this, "chkPrefix", Box(120, 960, 7600)),
      chkPrefixUpd(*this, "chkPrefixUpd", Box(120, 1260, 7600)),
      cmdPrefixes0(*this, "cmdPrefixes", Button(120, 1680), 0),
      cmdRemPrefixes0(*this, "cmdRemPrefixes", Button(2640, 1680), 0),
      chkNoPrivateTasks(*this, "chkNoPrivateTasks", Box(240, 480)),
      chkMarkTaskUnread(*this, "chkMarkTaskUnread", Box(240, 780)),
      chkDelTasks(*this, "chkDelTasks", Box(240, 1080)),
      chkTaskReminders(*this, "chkTaskReminders", Box(240, 1380)),
      chkNoTaskRemChanges(*this, "chkNoTaskRemChanges", Box(480, 1680)),
      frmPrefix1(*this, "frmPrefix", {.at = {240, 2100, 7900, 1800}}, 1),
      chkPrefixTasks(*this, "chkPrefixTasks", Box(120, 300, 7600)),
      chkPrefTasksUpd(*this, "chkPrefTasksUpd", Box(120, 600, 7600)),
      cmdPrefixes1(*this, "cmdPrefixes", Button(120, 1020), 1),
      cmdRemPrefixes1(*this, "cmdRemPrefixes", Button(2640, 1020), 1),
      chkDelNotes(*this, "chkDelNotes", Box(240, 480)),
      chkDelJournal(*this, "chkDelJournal", Box(240, 780)),
      chkNoPrivateJournal(*this, "chkNoPrivateJournal", Box(240, 1080)),
      chkSyncUnread(*this, "chkSyncUnread", Box(240, 480)),
      lblMarkEmail(*this, "lblMarkEmail", Sized(480, 810)),
      optRead(*this, "optRead", Option(480, 1080)),
      optUnread(*this, "optUnread", Option(3600, 1080)),
      chkDupEmails(*this, "chkDupEmails", Box(240, 1440)),
      chkDelEmail(*this, "chkDelEmail", Box(240, 1740)),
      chkEmailReminders(*this, "chkEmailReminders", Box(240, 2040)),
      lblCompare(*this, "lblCompare", Text(240, 480, 5400, 500)),
      cmdCreateCompare(*this, "cmdCreateCompare", Button(5880, 480, 3120)),
      lblRemDups(*this, "lblRemDups", Text(240, 1200, 5400, 500)),
      cmdRemDups(*this, "cmdRemDups", Button(5880, 1200, 3120)),
      lblCleanIds(*this, "lblCleanIds", Text(240, 1920, 5400, 500)),
      cmdCleanIds(*this, "cmdCleanIds", Button(5880, 1920, 3120)),
      lblRestore(*this, "lblRestore", Text(240, 2640, 5400, 500)),
      cmdRestore(*this, "cmdRestore", Button(5880, 2640, 3120)),
      lblLogExpl(*this, "lblLogExpl", Text(240, 480, 8200, 500)),
      lblLogFld(*this, "lblLogFld", Sized(240, 1080)),
      txtLogs(*this, "txtLogs", {.at = {1500, 1040, 4800, 315}, .locked = true}),
      cmdBrowse(*this, "cmdBrowse", Button(6420, 1020, 1815)),
      optRecreate(*this, "optRecreate", Option(240, 1500, 8000)),
      chkPreviousLog(*this, "chkPreviousLog", Box(480, 1800)),
      chkCopyOnServer(*this, "chkCopyOnServer", Box(480, 2100)),
      optAppend(*this, "optAppend", Option(240, 2400, 4000)),
      lblMaxMb(*this, "lblMaxMb", Sized(480, 2730)),
      cmbMb(*this, "cmbMb", {.at = {2000, 2700, 700, 315}}),
      lblMb(*this, "lblMb", Sized(2800, 2730)),
      chkExtLog(*this, "chkExtLog", Box(240, 3120)),
      cmdOpenAddinLog(*this, "cmdOpenAddinLog", Button(240, 3480)),
      cmdOpenTovimerLog(*this, "cmdOpenTovimerLog", Button(2760, 3480)),
      lblErrExpl(*this, "lblErrExpl", Text(240, 4020)),
      lblTechSup(*this, "lblTechSup", Sized(240, 4320)),
      lblTSpage(*this, "lblTSpage",
                {.at = {3000, 4320, 3000, 255},
                 .auto_size = true,
                 .font = {.bold = true, .underline = true},
                 .fore_color = forms::vbBlue}),
      lblEmail(*this, "lblEmail", Text(240, 4680, 5600, 600)),
      cmdEmail(*this, "cmdEmail", Button(6000, 4680, 2040)),
      lblResult(*this, "lblResult",
                {.at = {240, 5280, 8200, 1200}, .visible = false, .word_wrap = true}),
      cmdOK(*this, "cmdOK", {.at = {6720, 6840, 1300, 375}, .default_button = true}),
      cmdCancel(*this, "cmdCancel", {.at = {8160, 6840, 1300, 375}, .cancel = true}),
      g_(g) {
  // Pages are numbered from 0, in the order of the TabCaption calls in LoadSettings. Controls
  // inside a frame are placed in the frame, and the frame on the page, so moving the frame to
  // another page takes one change.
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&chkFldPrep, &chkMultipleFlds, &chkPsw, &chkShowSY,
                                              &chkReconnect, &chkStartLM, &frmExcl, &frmSelProfile})
    c->PlaceIn(tabAO, 0);
  cmdExcl.PlaceIn(frmExcl);
  lblExcl.PlaceIn(frmExcl);
  cmdSelProfile.PlaceIn(frmSelProfile);
  lblProfiles.PlaceIn(frmSelProfile);
  // The second page of tabAO holds a tab control of its own. Its pages hold general item options
  // (0), contacts (1), appointments (2), tasks (3), notes and journal (4) and email (5), and these
  // numbers must agree with the captions set in LoadSettings.
  tabItems.PlaceIn(tabAO, 1);
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&chkToviCats, &chkDelvsMove, &chkDelFolders})
    c->PlaceIn(tabItems, 0);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &chkNoPrivateCnts, &chkMarkCntUnread, &chkDelContacts, &chkCntReminders})
    c->PlaceIn(tabItems, 1);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &chkNoPrivateApps, &chkBussy, &chkMarkAppUnread, &chkDelAppointments, &chkAppReminders,
           &chkNoAppRemChanges, &frmPrefix0})
    c->PlaceIn(tabItems, 2);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblPrefix, &chkPrefix, &chkPrefixUpd, &cmdPrefixes0, &cmdRemPrefixes0})
    c->PlaceIn(frmPrefix0);
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&chkNoPrivateTasks, &chkMarkTaskUnread, &chkDelTasks,
                                              &chkTaskReminders, &chkNoTaskRemChanges, &frmPrefix1})
    c->PlaceIn(tabItems, 3);
  for (forms::Control* c : std::initializer_list<forms::Control*>{&chkPrefixTasks, &chkPrefTasksUpd,
                                                                  &cmdPrefixes1, &cmdRemPrefixes1})
    c->PlaceIn(frmPrefix1);
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&chkDelNotes, &chkDelJournal, &chkNoPrivateJournal})
    c->PlaceIn(tabItems, 4);
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&chkSyncUnread, &lblMarkEmail, &optRead, &optUnread,
                                              &chkDupEmails, &chkDelEmail, &chkEmailReminders})
    c->PlaceIn(tabItems, 5);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblCompare, &cmdCreateCompare, &lblRemDups, &cmdRemDups, &lblCleanIds, &cmdCleanIds,
           &lblRestore, &cmdRestore})
    c->PlaceIn(tabAO, 2);
  for (forms::Control* c : std::initializer_list<forms::Control*>{
           &lblLogExpl,     &lblLogFld,       &txtLogs,         &cmdBrowse,         &optRecreate,
           &chkPreviousLog, &chkCopyOnServer, &optAppend,       &lblMaxMb,          &cmbMb,
           &lblMb,          &chkExtLog,       &cmdOpenAddinLog, &cmdOpenTovimerLog, &lblErrExpl,
           &lblTechSup,     &lblTSpage,       &lblEmail,        &cmdEmail,          &lblResult})
    c->PlaceIn(tabAO, 3);

  // The unprotected group.
  for (forms::CheckBox* box : std::initializer_list<forms::CheckBox*>{
           &chkExtLog, &chkShowSY, &chkDelContacts, &chkDelFolders, &chkDelAppointments,
           &chkDelTasks, &chkDelNotes, &chkDelJournal, &chkDelEmail})
    box->OnClick = [this] { UnprotectedChanged(); };
  cmbMb.OnClick = [this] { UnprotectedChanged(); };
  // Choosing to append makes the size controls usable and stores a default size at once, without
  // waiting for OK. The change is noted after the catch, so it still counts when the registry
  // write fails and the error has been handled.
  optAppend.OnClick = [this] {
    if (loading_) return;
    try {
      SetLogOptionsEnabled(true);
      WriteLogMaxSizeIfMissing();
    } catch (...) {
      if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.optAppend_Click");
    }
    UnprotectedChanged();
  };
  // Going back to a recreated log makes chkPreviousLog usable again. chkCopyOnServer follows only
  // if chkPreviousLog is still ticked and the connect mode is 0 or 2.
  optRecreate.OnClick = [this] {
    if (loading_) return;
    SetLogOptionsEnabled(false);
    UnprotectedChanged();
  };
  // Only the enabled state of chkCopyOnServer changes here, not its tick, so that box can be
  // ticked and disabled at the same time. In a connect mode other than 0 and 2, ticking
  // chkPreviousLog leaves it as it stands.
  chkPreviousLog.OnClick = [this] {
    if (loading_) return;
    if (chkPreviousLog.Value() != forms::vbChecked)
      chkCopyOnServer.Enabled(false);
    else if (g_.geConnectMode == 0 || g_.geConnectMode == 2)
      chkCopyOnServer.Enabled(true);
    UnprotectedChanged();
  };

  // The protected group.
  for (forms::CheckBox* box : std::initializer_list<forms::CheckBox*>{
           &chkNoPrivateCnts, &chkBussy, &chkNoAppRemChanges, &chkNoTaskRemChanges,
           &chkCntReminders, &chkEmailReminders, &chkNoPrivateTasks, &chkNoPrivateJournal,
           &chkMarkCntUnread, &chkMarkAppUnread, &chkMarkTaskUnread, &chkDupEmails, &chkFldPrep,
           &chkMultipleFlds, &chkToviCats, &chkDelvsMove, &chkReconnect, &chkStartLM,
           &chkCopyOnServer})
    box->OnClick = [this] { ProtectedChanged(); };
  optRead.OnClick = [this] { ProtectedChanged(); };
  optUnread.OnClick = [this] { ProtectedChanged(); };
  // Whether reminder changes are left out matters only while reminders are synced at all, so the
  // second box follows the first. LoadSettings applies the same rule from SyncAppReminders.
  chkAppReminders.OnClick = [this] {
    if (loading_) return;
    chkNoAppRemChanges.Enabled(chkAppReminders.Value() == forms::vbChecked);
    ProtectedChanged();
  };
  chkTaskReminders.OnClick = [this] {
    if (loading_) return;
    chkNoTaskRemChanges.Enabled(chkTaskReminders.Value() == forms::vbChecked);
    ProtectedChanged();
  };
  // The dependency runs the other way round from the reminder boxes: a tick here means that
  // private appointments are not synced, and then chkBussy has nothing to act on.
  chkNoPrivateApps.OnClick = [this] {
    if (loading_) return;
    chkBussy.Enabled(chkNoPrivateApps.Value() != forms::vbChecked);
    ProtectedChanged();
  };
  // When the unread state itself is synced, there is no fixed state to choose for incoming mail,
  // so the label and both options are disabled. Their values are not touched here.
  chkSyncUnread.OnClick = [this] {
    if (loading_) return;
    const bool enabled = chkSyncUnread.Value() != forms::vbChecked;
    for (forms::Control* c :
         std::initializer_list<forms::Control*>{&lblMarkEmail, &optRead, &optUnread})
      c->Enabled(enabled);
    ProtectedChanged();
  };
  // The two boxes of a pair share one button, so each passes itself as the clicked box and its
  // partner as the other.
  chkPrefix.OnClick = [this] { PrefixBoxClicked(chkPrefix, chkPrefixUpd, cmdPrefixes0); };
  chkPrefixUpd.OnClick = [this] { PrefixBoxClicked(chkPrefixUpd, chkPrefix, cmdPrefixes0); };
  chkPrefixTasks.OnClick = [this] {
    PrefixBoxClicked(chkPrefixTasks, chkPrefTasksUpd, cmdPrefixes1);
  };
  chkPrefTasksUpd.OnClick = [this] {
    PrefixBoxClicked(chkPrefTasksUpd, chkPrefixTasks, cmdPrefixes1);
  };

  // What acts at once.
  chkPsw.OnClick = [this] { chkPsw_Click(); };
  // The index tells the handler which pair was meant, 0 for appointments and 1 for tasks. The two
  // cmdPrefixes buttons below share a handler that takes no index.
  cmdRemPrefixes0.OnClick = [this] { cmdRemPrefixes_Click(0); };
  cmdRemPrefixes1.OnClick = [this] { cmdRemPrefixes_Click(1); };
  cmdPrefixes0.OnClick = [this] { cmdPrefixes_Click(); };
  cmdPrefixes1.OnClick = [this] { cmdPrefixes_Click(); };
  cmdExcl.OnClick = [this] { cmdExcl_Click(); };
  cmdSelProfile.OnClick = [this] { cmdSelProfile_Click(); };
  // ShowSingle gets the global that keeps the window, the service that makes a new one, the
  // window's name and the name of this handler. The three tool buttons below follow the same
  // pattern, so the global, the service and the name must be changed together.
  cmdCreateCompare.OnClick = [this] {
    ShowSingle(g_.gfrmCompare, &EngineServices::NewCompareWindow, "frmCompare",
               "frmAdvancedOptions.cmdCreateCompare_Click");
  };
  cmdRemDups.OnClick = [this] {
    ShowSingle(g_.gfrmRemDuplicates, &EngineServices::NewRemDuplicatesWindow, "frmRemDuplicates",
               "frmAdvancedOptions.cmdRemDups_Click");
  };
  cmdCleanIds.OnClick = [this] {
    ShowSingle(g_.gfrmRemoveIDs, &EngineServices::NewRemoveIDsWindow, "frmRemoveIDs",
               "frmAdvancedOptions.cmdCleanIds_Click");
  };
  cmdRestore.OnClick = [this] {
    ShowSingle(g_.gfrmRestoreOneOff, &EngineServices::NewRestoreOneOffWindow, "frmRestoreOneOff",
               "frmAdvancedOptions.cmdRestore_Click");
  };
  // The folder and the log path are read at the click, not when the handler is bound. This matters
  // for main_log_, which LoadSettings fills later.
  cmdBrowse.OnClick = [this] { OpenOnDesktop(g_.logFolder); };
  cmdOpenTovimerLog.OnClick = [this] { OpenOnDesktop(main_log_); };
  cmdOpenAddinLog.OnClick = [this] { OpenOnDesktop(SiblingLog("_zoraddin.log")); };
  // The caption itself is what gets opened, so the label must hold the plain address and no other
  // wording.
  lblTSpage.OnClick = [this] {
    try {
      kxOpenInBrowser(g_, lblTSpage.Caption());
    } catch (...) {
      if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.lblTSpage_Click");
    }
  };
  cmdEmail.OnClick = [this] { cmdEmail_Click(); };
  cmdOK.OnClick = [this] { cmdOK_Click(); };
  cmdCancel.OnClick = [this] { Unload(); };
}

// Without a main log the line is dropped, so callers need not test for one.
void frmAdvancedOptions::Log(const std::string& line) {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

// Many boxes are bound straight to this method or to ProtectedChanged without testing loading_
// themselves. The guard in these two methods is what keeps a load from being counted as a change
// by the person.
void frmAdvancedOptions::UnprotectedChanged() {
  if (!loading_) unprotected_changed_ = true;
}

void frmAdvancedOptions::ProtectedChanged() {
  if (!loading_) protected_changed_ = true;
}

// Keeps the button usable while at least one box of the pair is ticked. If chkPrefix is cleared
// while chkPrefixUpd is still ticked, neither branch applies and the button stays enabled;
// clearing chkPrefixUpd as well then disables it. This relies on LoadSettings having set the right
// state to begin with.
void frmAdvancedOptions::PrefixBoxClicked(forms::CheckBox& clicked, forms::CheckBox& other,
                                          forms::CommandButton& button) {
  if (loading_) return;
  if (clicked.Value() == forms::vbChecked)
    button.Enabled(true);
  else if (other.Value() != forms::vbChecked)
    button.Enabled(false);
  ProtectedChanged();
}

// Both change flags start cleared, so a window that is loaded again forgets earlier changes. An
// exception from LoadSettings ends here: it goes to the error handler if there is one and is
// otherwise dropped, and the window stays as far as it was filled.
void frmAdvancedOptions::Form_Load() {
  // A failure leaves the loading flag set, so that nothing half-loaded
  // counts as the user's change.
  loading_ = true;
  protected_changed_ = unprotected_changed_ = false;
  UserClosedDialog = false;
  try {
    LoadSettings();
    loading_ = false;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.Form_load");
  }
}

// The cancel argument is left alone, so this method does not stop the window from closing.
void frmAdvancedOptions::Form_Unload(bool& /*cancel*/) { UserClosedDialog = true; }

// Sets captions, ticks and enabled states page by page from the settings, the registry and the
// engine's globals. It must run with loading_ set, because the values it assigns belong to
// controls whose click handlers note changes. The order matters in two places: captions come
// before the widths that are measured from them, and the tick of chkPreviousLog comes before
// SetLogOptionsEnabled reads it.
void frmAdvancedOptions::LoadSettings() {
  clsAddinLang& lang = *g_.lang;
  const EngineSettings& s = g_.settings;
  Caption(lang.GetStr(173));
  cmdOK.Caption(lang.GetStr(1));
  cmdCancel.Caption(lang.GetStr(2));

  tabAO.TabCaption(0, lang.GetStr(942));
  tabAO.TabCaption(1, lang.GetStr(943));
  tabAO.TabCaption(2, lang.GetStr(974));
  // In a caption a single ampersand marks the access key and a doubled one shows as one, so this
  // reads "Logging & Errors".
  tabAO.TabCaption(3, "&Logging && Errors");
  tabItems.TabCaption(0, lang.GetStr(944));
  tabItems.TabCaption(1, lang.GetStr(133));
  tabItems.TabCaption(2, lang.GetStr(835));
  tabItems.TabCaption(3, lang.GetStr(599));
  tabItems.TabCaption(4, lang.GetStr(600) + "/" + lang.GetStr(1134));
  tabItems.TabCaption(5, lang.GetStr(458));
  tabAO.Tab(0);
  tabItems.Tab(0);

  // One box serves two settings. It stands for NoLANautoReconnect in client-server mode and for
  // NoP2PautoReconnect otherwise, so its tick has a meaning only together with gbCSmode.
  // chkStartLM is shown in client-server mode alone.
  if (g_.gbCSmode) {
    chkReconnect.Caption(lang.GetStr(923));
    chkReconnect.Value(Ticked(s.NoLANautoReconnect));
    chkStartLM.Caption(lang.GetStr(975));
    chkStartLM.Visible(true);
    // Read from the registry rather than from the settings. Only a value of 1 ticks the box.
    chkStartLM.Value(
        Ticked(g_.registry->GetLongValue(kHkcu, g_.settingsKey, "StartInLM", true) == 1));
  } else {
    chkReconnect.Caption(lang.GetStr(655));
    chkReconnect.Value(Ticked(s.NoP2PautoReconnect));
    chkStartLM.Visible(false);
  }

  chkFldPrep.Caption(lang.GetStr(486));
  // The box stands for the opposite of the flag: with gbFldPrepEnabled true it is empty.
  chkFldPrep.Value(Ticked(!g_.gbFldPrepEnabled));
  chkMultipleFlds.Caption(lang.GetStr(490));
  chkMultipleFlds.Value(Ticked(s.SelMultipleFlds));
  chkPsw.Caption(lang.GetStr(697));
  chkPsw.Value(Ticked(s.AdminPswSet));
  chkShowSY.Caption(lang.GetStr(1179));
  chkShowSY.Value(Ticked(s.UseSyncFldSuffix));

  cmdExcl.Caption(lang.GetStr(970));
  ShowStoreSelection();

  cmdSelProfile.Caption(lang.GetStr(1197));
  frmSelProfile.Caption(lang.GetStr(1198));
  // With exactly one profile there is nothing to choose, so the button and its frame are disabled.
  // Without a session the number is not known, and they stay enabled.
  const bool one_profile = g_.goRDOSession && g_.goRDOSession->Profiles().Count() == 1;
  cmdSelProfile.Enabled(!one_profile);
  frmSelProfile.Enabled(!one_profile);
  ShowProfileSelection();

  // The common beginning of the captions for the delete confirmations; each one adds the kind of
  // item it asks about.
  const std::string ask = lang.GetStr(941);
  chkToviCats.Caption(lang.GetStr(939));
  chkToviCats.Value(Ticked(s.UseTovimerCats));
  chkDelvsMove.Caption(lang.GetStr(627));
  chkDelvsMove.Value(Ticked(s.DelvsMove));
  chkDelFolders.Caption(ask + lang.GetStr(488));
  chkDelFolders.Value(Ticked(s.AskFldDelConfirmation));

  chkNoPrivateCnts.Caption(lang.GetStr(462, lang.GetStr(133)));
  chkNoPrivateCnts.Value(Ticked(!s.SyncPrivateContacts));
  chkMarkCntUnread.Caption(lang.GetStr(463, lang.GetStr(296)));
  chkMarkCntUnread.Value(Ticked(s.MarkContactUnread));
  chkDelContacts.Caption(ask + lang.GetStr(133) + " and " + lang.GetStr(994));
  chkDelContacts.Value(Ticked(s.AskCntDelConfirmation));
  chkCntReminders.Caption(lang.GetStr(1151));
  chkCntReminders.Value(Ticked(s.SyncCntReminders));
  // Can be changed from Outlook 2007 on. With an older one the box is disabled but still shows the
  // stored setting. chkEmailReminders below does the same from 2003 on.
  chkCntReminders.Enabled(g_.outlookYear >= 2007);

  chkNoPrivateApps.Caption(lang.GetStr(462, lang.GetStr(835)));
  chkNoPrivateApps.Value(Ticked(!s.SyncPrivateAppointments));
  chkBussy.Enabled(s.SyncPrivateAppointments);
  chkBussy.Caption(lang.GetStr(1059));
  chkBussy.Value(Ticked(s.SyncPrivAppsBussy));
  chkMarkAppUnread.Caption(lang.GetStr(463, lang.GetStr(297)));
  chkMarkAppUnread.Value(Ticked(s.MarkAppointmentUnread));
  chkAppReminders.Caption(lang.GetStr(1151));
  chkNoAppRemChanges.Caption(lang.GetStr(1188));
  chkAppReminders.Value(Ticked(s.SyncAppReminders));
  chkNoAppRemChanges.Enabled(s.SyncAppReminders);
  // The setting says that changes are synced and the box says that they are not, hence the
  // negation. With SyncAppReminders true and SyncAppRemChanges false the box is ticked; with
  // SyncAppReminders false it is empty whatever the other setting holds.
  chkNoAppRemChanges.Value(Ticked(s.SyncAppReminders && !s.SyncAppRemChanges));
  lblPrefix.Caption(lang.GetStr(945));
  chkPrefix.Caption(lang.GetStr(946));
  chkPrefix.Value(Ticked(s.PrefixAppNew));
  chkPrefixUpd.Caption(lang.GetStr(947));
  chkPrefixUpd.Value(Ticked(s.PrefixAppUpd));
  cmdPrefixes0.Caption(lang.GetStr(953));
  // The starting state for PrefixBoxClicked, which later changes it click by click. Both follow
  // the rule that one ticked box of the pair is enough.
  cmdPrefixes0.Enabled(s.PrefixAppNew || s.PrefixAppUpd);
  cmdRemPrefixes0.Caption("Remove all prefixes");
  chkDelAppointments.Caption(ask + lang.GetStr(835));
  chkDelAppointments.Value(Ticked(s.AskAppDelConfirmation));

  chkNoPrivateTasks.Caption(lang.GetStr(462, lang.GetStr(599)));
  chkNoPrivateTasks.Value(Ticked(!s.SyncPrivateTasks));
  chkPrefixTasks.Caption(lang.GetStr(951));
  chkPrefixTasks.Value(Ticked(s.PrefixTaskNew));
  chkPrefTasksUpd.Caption(lang.GetStr(952));
  chkPrefTasksUpd.Value(Ticked(s.PrefixTaskUpd));
  cmdPrefixes1.Caption(lang.GetStr(953));
  cmdPrefixes1.Enabled(s.PrefixTaskNew || s.PrefixTaskUpd);
  cmdRemPrefixes1.Caption("Remove all prefixes");
  chkMarkTaskUnread.Caption(lang.GetStr(463, lang.GetStr(298)));
  chkMarkTaskUnread.Value(Ticked(s.MarkTaskUnread));
  chkTaskReminders.Caption(lang.GetStr(1151));
  chkNoTaskRemChanges.Caption(lang.GetStr(1188));
  chkTaskReminders.Value(Ticked(s.SyncTaskReminders));
  chkNoTaskRemChanges.Enabled(s.SyncTaskReminders);
  // NoTaskRemChanges already has the sense of the box, so it is not negated as SyncAppRemChanges
  // is for appointments.
  chkNoTaskRemChanges.Value(Ticked(s.SyncTaskReminders && s.NoTaskRemChanges));
  chkDelTasks.Caption(ask + lang.GetStr(599));
  chkDelTasks.Value(Ticked(s.AskTaskDelConfirmation));

  chkDelNotes.Caption(ask + lang.GetStr(600));
  chkDelNotes.Value(Ticked(s.AskNoteDelConfirmation));
  chkDelJournal.Caption(ask + lang.GetStr(1135));
  chkDelJournal.Value(Ticked(s.AskJournalDelConfirmation));
  chkNoPrivateJournal.Caption(lang.GetStr(462, lang.GetStr(1135)));
  chkNoPrivateJournal.Value(Ticked(!s.SyncPrivateJournal));

  lblMarkEmail.Caption(lang.GetStr(467));
  optRead.Caption(lang.GetStr(460));
  optUnread.Caption(lang.GetStr(459));
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&lblMarkEmail, &optRead, &optUnread})
    c->Enabled(!s.SyncMailUnreadFlag);
  chkSyncUnread.Caption(lang.GetStr(896));
  // With the unread state synced, neither option is chosen. Otherwise the setting picks which of
  // the two buttons is switched on: MarkMailUnread true selects optUnread, false selects optRead.
  if (s.SyncMailUnreadFlag) {
    chkSyncUnread.Value(forms::vbChecked);
    optRead.Value(false);
    optUnread.Value(false);
  } else {
    chkSyncUnread.Value(forms::vbUnchecked);
    (s.MarkMailUnread ? optUnread : optRead).Value(true);
  }
  chkDupEmails.Caption(lang.GetStr(656));
  chkDupEmails.Value(Ticked(s.DelDupEmails));
  chkDelEmail.Caption(ask + lang.GetStr(458));
  chkDelEmail.Value(Ticked(s.AskMailDelConfirmation));
  chkEmailReminders.Caption(lang.GetStr(1151));
  chkEmailReminders.Value(Ticked(s.SyncEmailReminders));
  chkEmailReminders.Enabled(g_.outlookYear >= 2003);

  lblCompare.Caption(lang.GetStr(242));
  cmdCreateCompare.Caption(lang.GetStr(263));
  // The local copy of the pointer keeps the manager alive for both the test and the call. Without
  // a manager the button is disabled.
  const std::shared_ptr<clsManager> manager = g_.goManager;
  cmdCreateCompare.Enabled(manager && manager->CanCreateCompareData());
  lblCleanIds.Caption(lang.GetStr(175));
  cmdCleanIds.Caption(lang.GetStr(174) + "...");
  cmdRestore.Caption(lang.GetStr(182) + "...");
  lblRestore.Caption(lang.GetStr(179));
  cmdRemDups.Caption(lang.GetStr(1042));
  lblRemDups.Caption(lang.GetStr(1043));
  // These tools can be started only once the engine is ready. The flag is read while loading, so a
  // window opened too early keeps the buttons disabled until it is loaded again.
  for (forms::Control* c :
       std::initializer_list<forms::Control*>{&cmdCleanIds, &cmdRestore, &cmdRemDups})
    c->Enabled(g_.gbInitReady);

  const std::string& name = g_.computerName;
  cmdOpenAddinLog.Caption(lang.GetStr(1160, "zoraddin.log"));
  cmdOpenTovimerLog.Caption(lang.GetStr(1160, "tovimer.log"));
  cmdBrowse.Caption(lang.GetStr(1161));
  cmdEmail.Caption(lang.GetStr(1162));
  lblLogExpl.Caption(lang.GetStr(1163, name) + lang.GetStr(1189) + name + "_Tovimer.log");
  lblLogFld.Caption(lang.GetStr(1164));
  optRecreate.Caption(lang.GetStr(1165));
  chkPreviousLog.Caption(lang.GetStr(1166));
  chkCopyOnServer.Caption(lang.GetStr(1228));
  optAppend.Caption(lang.GetStr(1167));
  lblMaxMb.Caption(lang.GetStr(1168));
  lblMb.Caption(lang.GetStr(1169));
  lblErrExpl.Caption(lang.GetStr(1172));
  lblTechSup.Caption(lang.GetStr(1170));
  lblTSpage.Caption(g_.techSupportPage);
  lblEmail.Caption(lang.GetStr(1171));

  // Emptied first, because a second load would otherwise add the sizes again. The list index
  // counts from 0, so a stored size of 3 selects index 2, while 0 or 9 gives -1.
  cmbMb.Clear();
  for (const char* size : {"1", "2", "3", "4", "5"}) cmbMb.AddItem(size);
  // A stored size the list does not hold selects nothing.
  cmbMb.ListIndex(g_.logMaxSize >= 1 && g_.logMaxSize <= 5 ? g_.logMaxSize - 1 : -1);

  // These controls are lined up by the real width of their labels, so this must follow the
  // captions, and cmbMb must be moved before lblMb is placed beside it. With lblMaxMb at 480 and
  // 1500 wide, cmbMb goes to 2080 and, being 700 wide, puts lblMb at 2880.
  cmbMb.Left(lblMaxMb.Left() + lblMaxMb.Width() + 100);
  lblMb.Left(cmbMb.Left() + cmbMb.Width() + 100);
  txtLogs.Left(lblLogFld.Left() + lblLogFld.Width() + 100);
  // The text box fills the room up to 100 before cmdBrowse. Starting at 1500 with the button at
  // 6420 it becomes 4820 wide. The minimum of 300 keeps the width from turning negative after a
  // very long label.
  txtLogs.Width(std::max<int32_t>(300, cmdBrowse.Left() - 100 - txtLogs.Left()));
  lblTSpage.Left(lblTechSup.Left() + lblTechSup.Width() + 100);

  // The path for cmdOpenTovimerLog is kept in the form the folder is stored in; just the text box
  // below shows the resolved folder.
  main_log_ = g_.logFolder + "\\" + name + "_Tovimer.log";
  txtLogs.Text(ShownFolder(g_.machine().files(), g_.logFolder));

  const bool to_server = g_.geConnectMode == 0 || g_.geConnectMode == 2;
  chkPreviousLog.Value(Ticked(g_.keepPreviousLog));
  chkCopyOnServer.Value(Ticked(g_.keepPreviousLog && g_.logCopyOnServer));
  // Reads the tick of chkPreviousLog, which is why the ticks are set first. The next line settles
  // chkCopyOnServer from the stored flags: recreating the log, keeping the previous one and
  // connect mode 2 together enable it, while connect mode 1 does not.
  SetLogOptionsEnabled(g_.appendLogFlag);
  chkCopyOnServer.Enabled(!g_.appendLogFlag && g_.keepPreviousLog && to_server);
  if (g_.appendLogFlag) WriteLogMaxSizeIfMissing();

  lblResult.Visible(false);
  chkExtLog.Caption(lang.GetStr(244));
  chkExtLog.Value(Ticked(g_.gbEXLOG));
}

// Selects one of the two log options and enables what belongs to it. With append true the size
// controls are usable and both boxes are disabled. With append false it is the reverse, except
// that chkCopyOnServer also needs a LAN mode and a ticked chkPreviousLog. It does not test
// loading_, since LoadSettings calls it as well as the click handlers.
void frmAdvancedOptions::SetLogOptionsEnabled(bool append) {
  (append ? optAppend : optRecreate).Value(true);
  chkPreviousLog.Enabled(!append);
  // A copy on the server exists only in the LAN modes, of a previous log.
  chkCopyOnServer.Enabled(!append && (g_.geConnectMode == 0 || g_.geConnectMode == 2) &&
                          chkPreviousLog.Value() == forms::vbChecked);
  for (forms::Control* c : std::initializer_list<forms::Control*>{&lblMaxMb, &cmbMb, &lblMb})
    c->Enabled(append);
}

// An answer of -1 is taken to mean that no size is stored, and then 1 is written. A stored 4 stays
// as it is, so calling this repeatedly does no harm.
void frmAdvancedOptions::WriteLogMaxSizeIfMissing() {
  if (g_.registry->GetLongValue(kHkcu, g_.settingsKey, "LogMaxSize", true) == -1)
    g_.registry->SetLongValue(kHkcu, g_.settingsKey, "LogMaxSize", 1);
}

// One setting decides both which list is summarised and which wording the frame gets, so the two
// cannot disagree. The list holds store IDs divided by semicolons, and the label shows the
// matching store names.
void frmAdvancedOptions::ShowStoreSelection() {
  const bool include = g_.settings.IncludeTopLevelFlds;
  const std::string mode = g_.lang->GetStr(include ? 1071 : 1070);
  const std::string& list = include ? g_.gsIncludedStores : g_.gsExcludedStores;
  std::string summary;
  // A list of fewer than three units counts as empty. In that case, or without a session, the
  // label is cleared and just the frame's caption tells the mode.
  if (os::text::Len16(list) >= 3 && g_.goRDOSession) {
    const ol::mapi::Stores stores = g_.goRDOSession->Stores();
    for (const std::string& entry : SplitAll(list, ";")) {
      if (entry.empty()) continue;
      // The stores are counted from 1. The names come out in the order of the stored list, not of
      // the session, and an ID that no present store has is left out without a trace. The search
      // for an entry stops at its first match.
      for (int32_t i = 1; i <= stores.Count(); ++i) {
        const ol::mapi::Store store = stores.Item(i);
        if (store.StoreID() != entry) continue;
        if (!summary.empty()) summary += ", ";
        summary += store.Name();
        break;
      }
    }
  }
  lblExcl.Caption(summary);
  frmExcl.Caption(g_.lang->GetStr(538, mode));
}

// Shows the stored profiles joined by commas, so "Work;Home" becomes "Work, Home", with empty
// entries skipped. A stored text of two units or fewer counts as no selection, and the name of the
// profile in use is shown instead if goredUtil is there; otherwise the label is empty.
void frmAdvancedOptions::ShowProfileSelection() {
  const std::string stored = g_.registry->GetStringValue(kHkcu, g_.settingsKey, "Profiles", false);
  std::string shown;
  if (os::text::Len16(stored) > 2) {
    for (const std::string& entry : SplitAll(stored, ";")) {
      if (entry.empty()) continue;
      if (!shown.empty()) shown += ", ";
      shown += entry;
    }
  } else if (g_.goredUtil) {
    shown = g_.goredUtil->utils.ProfileName();
  }
  lblProfiles.Caption(shown);
  // The same condition that disables cmdSelProfile in LoadSettings, so that the label looks
  // inactive along with the button.
  if (g_.goRDOSession && g_.goRDOSession->Profiles().Count() == 1) lblProfiles.Enabled(false);
}

TOV_WINDOW_CLASS(frmAdvancedOptions);

}  // namespace tov
