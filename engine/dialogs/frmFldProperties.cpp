/*
 * Shows the sync state of one Outlook folder and offers the commands that change it. Form_Load
 * takes the explorer's current folder into moFld, and ShowFldInfo asks the folder monitor which of
 * two displays fits. Both displays set the visibility of the same controls, so either can follow
 * the other on one window. Stop and undo redraw at once, while start and add hand a wizard to
 * Follow and redraw when it reports ready. Exceptions in these steps end in Handle rather than
 * leave the event.
 */
#include "engine/dialogs/frmFldProperties.h"

#include <vector>

#include "engine/control/SharedGlobals.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/wizards/frmSyncWiz.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// Compared with DefaultItemType; Outlook numbers its mail item type 0.
constexpr int32_t kMailItemType = 0;

forms::Form::Design FldPropertiesWindow() {
  forms::Form::Design d;
  d.at = {0, 0, 5985, 5685};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::Font Bold() { return forms::Font{.bold = true}; }

forms::LabelDesign FldPropertiesCentred(forms::Rect at, forms::Font font = {}) {
  return {.at = at, .word_wrap = true, .alignment = forms::vbCenter, .font = std::move(font)};
}
forms::LabelDesign Plain(forms::Rect at, forms::Font font = {}) {
  return {.at = at, .word_wrap = true, .font = std::move(font)};
}

// Turns a missing monitor into error 91, which the callers' catch blocks report. The object
// belongs to g.gofldmon, so the reference is for use within a call and not for keeping.
clsFolderMonitor& Monitor(SrvGlobals& g) {
  const std::shared_ptr<clsFolderMonitor> monitor = g.gofldmon;
  if (!monitor) Raise(91, "frmFldProperties", "Object variable or With block variable not set");
  return *monitor;
}

// A partner's line: its name from the fourth character on, "RO " before
// it when it holds the folder read-only, three blanks otherwise.
struct PartnerLines {
  std::vector<std::string> lines;
  bool any_read_only = false;
};

// Turns "N1^rw;N2^RO;" into "   N1" and "RO N2" and sets any_read_only. The mark is compared
// exactly, so "ro" counts as read-write.
PartnerLines ParsePartners(const std::string& partners) {
  PartnerLines out;
  for (const std::string& entry : SplitAll(partners, ";")) {
    // The piece after the closing semicolon is empty and must not become a row or raise the error
    // below.
    if (Trim(entry).empty()) continue;
    const size_t mark = entry.find('^');
    if (mark == std::string::npos)
      Raise(9, "frmFldProperties.DispSyncInfo", "Subscript out of range");
    const bool read_only = entry.substr(mark + 1) == "RO";
    out.any_read_only = out.any_read_only || read_only;
    // Both prefixes are three characters long: the names line up in the fixed-width list, and
    // cmdUnsetRO_Click can cut the name out at position 3.
    out.lines.push_back((read_only ? "RO " : "   ") + entry.substr(0, mark));
  }
  return out;
}

}  // namespace

// Both displays share one area: lblNotSynced and cmdStartSync lie across the list and the buttons
// beside it, so only one set may be visible at a time. The controls are built before g_, which is
// declared after them, so the base class takes what it needs from the parameter g.
frmFldProperties::frmFldProperties(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmFldProperties", FldPropertiesWindow()),
      Image1(*this, "Image1", {.at = {120, 120, 480, 480}, .picture = "tovimer.png"}),
      lblTovimer(*this, "lblTovimer", FldPropertiesCentred({720, 240, 5145, 255}, Bold())),
      lblComps(*this, "lblComps", Plain({120, 615, 2775, 585})),
      lblNotSynced(*this, "lblNotSynced", FldPropertiesCentred({120, 840, 5745, 1095})),
      lblStopSync(*this, "lblStopSync", FldPropertiesCentred({3000, 600, 2865, 660})),
      lstComps(
          *this, "lstComps",
          {.at = {120, 1200, 2775, 2745}, .font = forms::Font{.name = "Courier New", .size = 9}}),
      cmdStopSyncAll(*this, "cmdStopSyncAll", {.at = {3000, 1320, 2865, 375}}),
      cmdAddComp(*this, "cmdAddComp", {.at = {3000, 1800, 2865, 375}}),
      cmdStartSync(*this, "cmdStartSync", {.at = {1185, 2280, 3615, 495}}),
      lblAltNameExpl(*this, "lblAltNameExpl", Plain({3000, 2280, 2865, 435})),
      lblAltName(*this, "lblAltName", Plain({3000, 2760, 2865, 255}, Bold())),
      lblRO(*this, "lblRO", Plain({3000, 3060, 2865, 495}, Bold())),
      cmdUnsetRO(*this, "cmdUnsetRO", {.at = {3000, 3570, 2865, 375}}),
      lblFolderIDExpl(*this, "lblFolderIDExpl", Plain({120, 4080, 1455, 255})),
      lblFolderID(*this, "lblFolderID", Plain({1620, 4080, 1275, 255}, Bold())),
      lblROexpl(*this, "lblROexpl", Plain({120, 4440, 5745, 255})),
      cmdClose(*this, "cmdClose",
               {.at = {2385, 4800, 1215, 375}, .caption = "Close", .default_button = true}),
      g_(g) {
  lstComps.OnClick = [this] { lstComps_Click(); };
  cmdStartSync.OnClick = [this] { cmdStartSync_Click(); };
  cmdAddComp.OnClick = [this] { cmdAddComp_Click(); };
  cmdStopSyncAll.OnClick = [this] { cmdStopSyncAll_Click(); };
  cmdUnsetRO.OnClick = [this] { cmdUnsetRO_Click(); };
  cmdClose.OnClick = [this] { Unload(); };
}

// Gives the list's parsing without a window; DispSyncInfo uses the same ParsePartners, so the two
// cannot differ.
std::vector<std::string> frmFldProperties::PartnerRows(const std::string& partners) {
  return ParsePartners(partners).lines;
}

// A null log drops the line, so the dialog also works where no log was set up; SyncLog follows the
// same rule.
void frmFldProperties::Log(const std::string& line) const {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}
void frmFldProperties::SyncLog(const std::string& line) const {
  if (g_.syncLog) g_.syncLog->WriteToLog(line);
}
// Called only from catch blocks, while the exception is still the current one. It takes just the
// procedure name, and without an error handler the exception ends here.
void frmFldProperties::Handle(const char* proc) const {
  if (g_.errHandler) g_.errHandler->HandleError(std::string("frmFldProperties.") + proc);
}

// Read anew at each call, so a changed setting counts from the next click or redisplay. Only the
// value 1 forces; without a registry the answer is false.
bool frmFldProperties::ForceROunset() const {
  return g_.registry &&
         g_.registry->GetLongValue(kHkcu, g_.settingsKey, "ForceROunsetBtn", true) == 1;
}

void frmFldProperties::Form_Load() {
  UserClosedDialog = false;
  try {
    Log("frmFldProperties.form_load: runs");
    const ol::Explorer explorer = ItemGeneral::OutlookApp(g_).ActiveExplorer();
    // This check and the two like it below log their own reason and unload before anything is
    // drawn, so the log tells which step found no folder.
    if (explorer.IsNothing()) {
      Log("frmFldProperties.form_load: goOutl.ActiveExplorer is nothing; dialog not shown!");
      Unload();
      return;
    }
    const ol::MAPIFolder current = explorer.CurrentFolder();
    if (current.IsNothing()) {
      Log("frmFldProperties.form_load: goOutl.ActiveExplorer.CurrentFolder is nothing; dialog not "
          "shown!");
      Unload();
      return;
    }
    // The explorer's folder is opened again through the RDO session by its entry and store IDs.
    // With no session, or when the open fails, moFld is nothing and the check below closes the
    // dialog quietly; without this inner catch the failure would go to the error handler and the
    // dialog would stay loaded.
    try {
      if (g_.goRDOSession)
        moFld = g_.goRDOSession->GetFolderFromID(current.EntryID(), current.StoreID());
    } catch (const Error&) {
      moFld = ol::mapi::Folder();
    }
    if (moFld.IsNothing()) {
      Log("frmFldProperties.form_load: moFld is nothing; dialog not shown!");
      Unload();
      return;
    }
    clsAddinLang& lang = *g_.lang;
    Caption(RemoveSyncSuffix(moFld.Name()) + " - " + lang.GetStr(1097));
    lblTovimer.Caption(lang.GetStr(473));
    if (g_.IsSupportedFld(moFld))
      ShowFldInfo();
    else
      DispUnsupported();
  } catch (...) {
    Handle("form_load");
  }
}

// The token goes first, so a wizard that outlives the dialog can no longer call back.
// UserClosedDialog is set whatever began the unload.
void frmFldProperties::Form_Unload(bool& /*cancel*/) {
  subscription_.reset();
  mfldSync.reset();
  moFld = ol::mapi::Folder();
  UserClosedDialog = true;
}

// Borrows the not-synced label for its own text and hides the list, the commands and their
// explanations, leaving the picture, the title line and Close.
void frmFldProperties::DispUnsupported() {
  lblNotSynced.Caption(g_.lang->GetStr(481));
  lblNotSynced.Visible(true);
  for (forms::Control* c :
       std::vector<forms::Control*>{&lstComps, &lblComps, &lblStopSync, &cmdStopSyncAll,
                                    &cmdAddComp, &cmdStartSync, &cmdUnsetRO, &lblFolderIDExpl,
                                    &lblFolderID, &lblROexpl, &lblRO, &lblAltNameExpl, &lblAltName})
    c->Visible(false);
}

// Asks the monitor each time and keeps no state of its own, which is why the commands can call it
// as their refresh.
void frmFldProperties::ShowFldInfo() {
  if (Monitor(g_).IsSynced(moFld))
    DispSyncInfo();
  else
    DispNotSyncedInfo();
}

void frmFldProperties::DispSyncInfo() {
  try {
    clsAddinLang& lang = *g_.lang;
    clsFolderMonitor& monitor = Monitor(g_);
    lstComps.Visible(true);
    lblComps.Caption(lang.GetStr(474));
    lblComps.Visible(true);
    lblStopSync.Caption(lang.GetStr(1088));
    lblStopSync.Visible(true);

    const std::string partners = monitor.GetFldSyncComps(moFld);
    Log("frmFldProperties.DispSyncInfo: folder syncs with computers: " + partners);
    const PartnerLines parsed = ParsePartners(partners);
    // Cleared only after the parse has succeeded, so an entry without its mark raises while the
    // earlier rows still stand.
    lstComps.Clear();
    for (const std::string& line : parsed.lines) lstComps.AddItem(line);

    // The read-only flag, the folder ID and the alternative names below all come from the wrapper,
    // so without one the display cannot go on.
    const std::shared_ptr<clsFolder> wrapper = monitor.GetFldWrapper(moFld, false);
    if (!wrapper) Raise(91, "frmFldProperties.DispSyncInfo", "the folder has no wrapper");
    const bool read_only_here = wrapper->IsReadOnlyOnThis();

    lblNotSynced.Visible(false);
    cmdStartSync.Visible(false);
    cmdStopSyncAll.Caption(lang.GetStr(477));
    cmdStopSyncAll.Visible(true);
    cmdAddComp.Caption(lang.GetStr(959));
    cmdAddComp.Visible(true);
    // When the folder is read-only here or cannot be prepared, Stop stays in sight but disabled,
    // while Add disappears.
    if (!read_only_here && g_.CanPrepareFldSync(false)) {
      cmdStopSyncAll.Enabled(true);
      cmdAddComp.Enabled(true);
    } else {
      cmdStopSyncAll.Enabled(false);
      cmdAddComp.Visible(false);
    }

    // A folder that is read-only here gets the undo button only when the setting forces it.
    // Otherwise one read-only partner is enough: "LAPTOP^rw;OFFICE2^RO;" offers it, "LAPTOP^rw;"
    // does not.
    const bool force = ForceROunset();
    bool offer_undo = false;
    if (read_only_here) {
      lblRO.Caption(lang.GetStr(476));
      lblRO.Visible(true);
      offer_undo = force;
    } else {
      lblRO.Visible(false);
      offer_undo = parsed.any_read_only || force;
    }
    if (offer_undo) {
      cmdUnsetRO.Caption(lang.GetStr(1202));
      cmdUnsetRO.Visible(true);
      // The list has just been refilled and no row is chosen; lstComps_Click enables the button
      // once a suitable row is.
      cmdUnsetRO.Enabled(false);
    } else {
      cmdUnsetRO.Visible(false);
    }

    lblFolderIDExpl.Caption("Tovimer folderID: ");
    lblFolderIDExpl.Visible(true);
    lblFolderID.Caption(wrapper->folderID());
    lblFolderID.Visible(true);

    lblROexpl.Caption(lang.GetStr(535));
    lblROexpl.Visible(moFld.DefaultItemType() != kMailItemType);

    // A name used on the other computers wins. Only without one is a name used here looked at,
    // where GetOrgFldInfo fills in the original name and its computer, so the one pair of labels
    // serves both cases.
    if (!wrapper->AltFldNameOnOther().empty()) {
      lblAltNameExpl.Caption(lang.GetStr(537));
      lblAltName.Caption(wrapper->AltFldNameOnOther());
      lblAltNameExpl.Visible(true);
      lblAltName.Visible(true);
    } else if (wrapper->IsAltFldName()) {
      std::string original, computer;
      monitor.GetOrgFldInfo(moFld, original, computer);
      lblAltNameExpl.Caption(lang.GetStr(1193, computer));
      lblAltName.Caption(original);
      lblAltNameExpl.Visible(true);
      lblAltName.Visible(true);
    } else {
      lblAltNameExpl.Visible(false);
      lblAltName.Visible(false);
    }
  } catch (...) {
    Handle("DispSyncInfo");
  }
}

// Hides whatever DispSyncInfo may have shown, because this display can follow a stop on the same
// window.
void frmFldProperties::DispNotSyncedInfo() {
  try {
    clsAddinLang& lang = *g_.lang;
    lstComps.Visible(false);
    lblComps.Visible(false);
    lblStopSync.Visible(false);
    lblNotSynced.Caption(lang.GetStr(475));
    lblNotSynced.Visible(true);
    cmdStartSync.Caption(lang.GetStr(478));
    cmdStartSync.Visible(true);
    // Start stays visible but disabled when the monitor cannot wrap the folder or preparation is
    // not possible.
    cmdStartSync.Enabled(Monitor(g_).IsWrappable(moFld) && g_.CanPrepareFldSync(false));
    for (forms::Control* c : std::vector<forms::Control*>{
             &cmdStopSyncAll, &cmdAddComp, &cmdUnsetRO, &lblFolderIDExpl, &lblFolderID, &lblROexpl,
             &lblRO, &lblAltNameExpl, &lblAltName})
      c->Visible(false);
  } catch (...) {
    Handle("DispNotSyncedInfo");
  }
}

// A negative index means no row is chosen. A read-write partner named ROMA has the row "   ROMA",
// so a name cannot pass for the mark.
void frmFldProperties::lstComps_Click() {
  const int32_t row = lstComps.ListIndex();
  if (row < 0) return;
  cmdUnsetRO.Enabled(ForceROunset() || lstComps.List(row).starts_with("RO"));
}

// The callback holds only a weak token. Following another wizard or unloading the dialog drops the
// token, and a late event from the earlier wizard then returns before it touches this dialog.
void frmFldProperties::Follow(std::shared_ptr<frmSyncWiz> wizard) {
  subscription_.reset();
  mfldSync = std::move(wizard);
  // SyncAllFolders can give back null, for instance after a refused password; then there is
  // nothing to follow.
  if (!mfldSync) return;
  // The number means nothing; only the lifetime of the shared pointer counts.
  subscription_ = std::make_shared<int>(0);
  const std::weak_ptr<int> token = subscription_;
  mfldSync->OnFldSyncReady([this, token] {
    if (!token.lock()) return;
    try {
      ShowFldInfo();
    } catch (...) {
      Handle("mfldSync_FldSyncReady");
    }
  });
}

void frmFldProperties::cmdStartSync_Click() {
  try {
    // No redraw here: the folder's state changes while the wizard runs, and its ready event brings
    // the new display.
    Follow(Monitor(g_).SyncAllFolders(moFld, false));
  } catch (...) {
    Handle("cmdStartSync_Click");
  }
}

void frmFldProperties::cmdAddComp_Click() {
  try {
    // SyncAllFolders asks the option password itself.
    Follow(Monitor(g_).SyncAllFolders(moFld, true));
  } catch (...) {
    Handle("cmdAddComp_Click");
  }
}

void frmFldProperties::cmdStopSyncAll_Click() {
  try {
    // The password first, once: a refused one leaves no trace of a stop.
    if (!g_.IsPswAdminOk(g_.lang->GetStr(1087))) return;
    SyncLog("USER wants to stop syncing folder " + moFld.Name());
    Monitor(g_).StopFldSync(moFld, false, true);
    // The state is asked again, so if the folder is still synced after the call, the synced
    // display simply comes back.
    ShowFldInfo();
  } catch (...) {
    Handle("cmdStopSyncAll_Click");
  }
}

void frmFldProperties::cmdUnsetRO_Click() {
  try {
    // The option password first, once: the lift is told it was asked.
    if (!g_.IsPswAdminOk(g_.lang->GetStr(1087))) return;
    const int32_t row = lstComps.ListIndex();
    const std::string line = row < 0 ? std::string() : lstComps.List(row);
    // Checks the choice again instead of relying on the button being enabled, because the forcing
    // setting may have changed since the row was clicked.
    if (row < 0 || (!ForceROunset() && !line.starts_with("RO"))) {
      g_.ShowMsgBox(g_.lang->GetStr(1203));
      return;
    }
    // Cuts off the three-character prefix: "RO OFFICE2" gives "OFFICE2".
    const std::string name = line.size() > 3 ? line.substr(3) : std::string();
    const int32_t answer = g_.ShowYesNoMsgBox(g_.lang->GetStr(1204, name));
    // Written before the answer is looked at, so a No leaves its line in the sync log too.
    SyncLog("USER wants to undo RO flag with computer " + name + " for folder " + moFld.Name());
    if (answer != kYes) return;
    Monitor(g_).UnsetRO(moFld, name, true);
    ShowFldInfo();
  } catch (...) {
    Handle("cmdUnsetRO_Click");
  }
}

TOV_WINDOW_CLASS(frmFldProperties);

}  // namespace tov
