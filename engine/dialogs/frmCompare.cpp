/*
 * Lets the person tick synced mail and calendar folders, set how each is compared and ask the
 * partners for compare data. Loading gathers the monitored folders in one vector, and the list
 * rows carry positions into it. A click on a row makes its folder current and shows the choices
 * stored with it; later changes are written back to the folder, so the final run needs only the
 * ticked rows and reads the settings again. The current folder, its wrapper and its parameter
 * string belong together: a click replaces them and closing empties them. Flags keep events raised
 * by the window's own filling apart from choices of the person.
 */
#include "engine/dialogs/frmCompare.h"

#include <algorithm>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogTexts.h"
#include "engine/dialogs/MakerPages.h"
#include "engine/dialogs/ToolWindows.h"
#include "engine/dialogs/frmCompareOptions.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/foundation/clsLogging.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/core/Error.h"
#include "platform/core/Variant.h"
#include "platform/forms/Ui.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// Item types as DefaultItemType reports them; the same numbers choose the folders asked of
// GetAllMonFolders.
constexpr int32_t kMailFld = 0;
constexpr int32_t kAppFld = 1;
// Absent "now" counts as these weeks.
constexpr int32_t kCalendarWeeks = 13;
// Both defaults must also occur in the tables below, since the row to show is found by its weeks:
// 13 selects " next 3 months" and 4 selects "last month".
constexpr int32_t kMailWeeks = 4;

// One row of a period box: the text shown and the weeks kept as the row's ItemData. Only the weeks
// reach the folder, so no text has to be parsed back.
struct Period {
  const char* entry;
  int32_t weeks;
};
// Fixed English entries, as the partners' compare data is made from them.
constexpr Period kCalendarPeriods[] = {{" next 2 weeks", 2},   {" next month", 4},
                                       {" next 2 months", 9},  {" next 3 months", 13},
                                       {" next 6 months", 26}, {" all appointments", 999}};
// The weeks must differ within one table, as the loop that selects a row runs to the end and a
// later match would win.
constexpr Period kMailPeriods[] = {{"last week", 1},
                                   {"last 2 weeks", 2},
                                   {"last month", 4},
                                   {"last 2 months", 9},
                                   {"all emails", 999}};

forms::Form::Design CompareWindow() { return tools::CentredWindow(7560, 7620); }

using tools::Courier;

forms::Font BoldUnderlined() { return tools::BoldFont(8.25, true); }

// The spelling matters: the code that reads "rd" and "ScheduledCompare" compares with the
// lower-case "true" and takes anything else, an absent value included, as off.
const char* TrueFalse(bool on) { return on ? "true" : "false"; }

}  // namespace

// Builds the controls and connects their events; the texts follow in Form_Load. The check boxes
// and the create button start disabled, because no folder is chosen yet.
frmCompare::frmCompare(SrvGlobals& g)
    : Form(g.machine().Service<forms::Ui>(), "frmCompare", CompareWindow()),
      lblExpl(*this, "lblExpl", {.at = {120, 120, 7200, 255}, .alignment = forms::vbCenter}),
      lblSelect(*this, "lblSelect", {.at = {120, 480, 7200, 255}}),
      lstFldSingle(*this, "lstFldSingle",
                   {.at = {120, 780, 7200, 2400},
                    .font = Courier(),
                    .style = forms::vbListBoxCheckbox,
                    .headings_untickable = true}),
      frmCal(*this, "frmCal", {.at = {120, 3300, 3540, 1620}}),
      lblApps(*this, "lblApps", {.at = {120, 270, 3300, 390}}),
      cmbApps(*this, "cmbApps", {.at = {120, 720, 3300, 315}}),
      frmEmail(*this, "frmEmail", {.at = {3780, 3300, 3540, 1620}}),
      lblEmailFld(*this, "lblEmailFld", {.at = {120, 270, 3300, 390}}),
      cmbEmail(*this, "cmbEmail", {.at = {120, 720, 3300, 315}}),
      cmdIncludeSubflds(*this, "cmdIncludeSubflds", {.at = {120, 1140, 3300, 375}}),
      chkIncScheduled(*this, "chkIncScheduled", {.at = {120, 5040, 7200, 255}, .enabled = false}),
      chkRemDups(*this, "chkRemDups", {.at = {120, 5340, 7200, 255}, .enabled = false}),
      ProgBar(*this, "ProgBar", {.at = {120, 5700, 7200, 255}, .visible = false}),
      cmdCreate(*this, "cmdCreate", {.at = {2220, 6060, 3120, 375}, .enabled = false}),
      lblReady(*this, "lblReady", {.at = {120, 6060, 7200, 435}, .visible = false}),
      lblTMdialog(
          *this, "lblTMdialog",
          {.at = {120, 6660, 2400, 255}, .font = BoldUnderlined(), .fore_color = forms::vbBlue}),
      cmdCompareOptions(*this, "cmdCompareOptions", {.at = {3000, 6600, 2400, 375}}),
      cmdCancel(*this, "cmdCancel", {.at = {5520, 6600, 1800, 375}, .cancel = true}),
      g_(g) {
  // The places of these five count from the corner of their frame, so they have to be moved into
  // it.
  lblApps.PlaceIn(frmCal);
  cmbApps.PlaceIn(frmCal);
  lblEmailFld.PlaceIn(frmEmail);
  cmbEmail.PlaceIn(frmEmail);
  cmdIncludeSubflds.PlaceIn(frmEmail);

  lstFldSingle.OnClick = [this] { lstFldSingle_Click(); };
  // The weeks shown are noted as a box gets the focus, so leaving it without a new pick writes
  // nothing. With no row picked the note is -1, which equals none of the weeks in the tables.
  for (forms::ComboBox* box : {&cmbApps, &cmbEmail}) {
    box->OnGotFocus = [this, box] {
      const int32_t row = box->ListIndex();
      period_on_entry_ = row < 0 ? -1 : box->ItemData(row);
    };
    // The cancel argument is left alone, so a pick does not hold the focus back.
    box->OnValidate = [this, box](bool& /*cancel*/) { StorePeriod(*box); };
  }
  chkIncScheduled.OnClick = [this] { chkIncScheduled_Click(); };
  chkRemDups.OnClick = [this] { chkRemDups_Click(); };
  cmdIncludeSubflds.OnClick = [this] { cmdIncludeSubflds_Click(); };
  cmdCreate.OnClick = [this] { cmdCreate_Click(); };
  cmdCompareOptions.OnClick = [this] { cmdCompareOptions_Click(); };
  lblTMdialog.OnClick = [this] {
    OpenWebAddress(g_, MakerPageAddress(g_, MakerPage::kCompareFolders),
                   "frmCompare.lblTMdialog_Click");
  };
  cmdCancel.OnClick = [this] { Unload(); };
}

void frmCompare::Log(const std::string& line) {
  if (g_.mainLog) g_.mainLog->WriteToLog(line);
}

void frmCompare::Report(const std::string& proc) {
  if (g_.errHandler) g_.errHandler->HandleError(proc);
}

// Both halves may be off, but the callers turn on one at most. The sub-folder button is only
// switched off here; turning it on depends on the folder having sub-folders, which
// lstFldSingle_Click checks afterwards.
void frmCompare::EnableTypeFrames(bool mail, bool cal) {
  frmEmail.Enabled(mail);
  lblEmailFld.Enabled(mail);
  cmbEmail.Enabled(mail);
  if (!mail) cmdIncludeSubflds.Enabled(false);
  frmCal.Enabled(cal);
  lblApps.Enabled(cal);
  cmbApps.Enabled(cal);
}

// A failure is reported and not passed on, so the window stays with whatever was filled up to
// then. The pointer is reset on both paths.
void frmCompare::Form_Load() {
  try {
    MousePointer(forms::vbHourglass);
    Caption(LangText(g_, 240));
    lblExpl.Caption(LangText(g_, 251));
    lblSelect.Caption(LangText(g_, 237));
    frmCal.Caption(LangText(g_, 274));
    lblApps.Caption(LangText(g_, 1213));
    frmEmail.Caption(LangText(g_, 964));
    lblEmailFld.Caption(LangText(g_, 1214));
    cmdIncludeSubflds.Caption(LangText(g_, 969));
    chkIncScheduled.Caption(LangText(g_, 1212));
    chkRemDups.Caption(LangText(g_, 1113));
    cmdCreate.Caption(LangText(g_, 263));
    lblTMdialog.Caption(LangText(g_, 270));
    cmdCompareOptions.Caption(LangText(g_, 449) + "...");
    cmdCancel.Caption(LangText(g_, 6));
    cmdCreate.Enabled(false);
    lblReady.Visible(false);
    ProgBar.Visible(false);

    if (!g_.gofldmon) Raise(91, "frmCompare.Form_Load", "no folder monitor");
    clsFolderMonitor& mon = *g_.gofldmon;
    folders_.clear();
    // Mail folders go in first, calendar folders after them. The list rows refer to this order, so
    // folders_ must not be sorted or shortened while the list is in use.
    for (const int32_t type : {kMailFld, kAppFld}) {
      if (const auto found = mon.GetAllMonFolders(false, type, true))
        folders_.insert(folders_.end(), found->begin(), found->end());
    }
    lstFldSingle.Enabled(true);
    mon.FillListboxWithAllFolders(lstFldSingle, folders_);
    for (const Period& p : kCalendarPeriods) {
      cmbApps.AddItem(p.entry);
      cmbApps.ItemData(cmbApps.ListCount() - 1, p.weeks);
    }
    for (const Period& p : kMailPeriods) {
      cmbEmail.AddItem(p.entry);
      cmbEmail.ItemData(cmbEmail.ListCount() - 1, p.weeks);
    }
    // No folder is current yet, so both halves stay off until a row is clicked.
    EnableTypeFrames(false, false);
    MousePointer(forms::vbDefault);
  } catch (...) {
    MousePointer(forms::vbDefault);
    Report("frmCompare.Form_Load");
  }
}

// Callers pass their own name so that the log tells which action left the folder out. A missing
// folder monitor gives the same null, so one check is enough for them.
std::shared_ptr<clsFolder> frmCompare::WrapperOf(const ol::mapi::Folder& folder,
                                                 const std::string& proc) {
  std::shared_ptr<clsFolder> wrapper =
      g_.gofldmon ? g_.gofldmon->GetFldWrapper(folder, false) : nullptr;
  if (!wrapper) Log(proc + ": folder " + folder.Name() + " has no wrapper and is skipped");
  return wrapper;
}

// Makes the clicked folder current, whether its tick was set or taken off. A set tick shows the
// stored choices, a removed one only turns the option controls off.
void frmCompare::lstFldSingle_Click() {
  // Ticks set by cmdIncludeSubflds_Click must not change the current folder, as that action looks
  // up the sub-folders of current_ once more at its end.
  if (ticking_) return;
  try {
    const int32_t row = lstFldSingle.ListIndex();
    if (row < 0) return;
    // Positions count from 1: position 1 is folders_[0], and with five folders 6 is turned away.
    // Rows with zero or less lead to no folder.
    const int32_t position = lstFldSingle.ItemData(row);
    if (position <= 0 || position > static_cast<int32_t>(folders_.size())) return;
    const ol::mapi::Folder folder = folders_[static_cast<size_t>(position - 1)];
    current_ = folder;
    Log("frmCompare.lstFldSingle_Click: folder " + folder.Name() + " chosen");
    std::shared_ptr<clsFolder> wrapper = WrapperOf(folder, "frmCompare.lstFldSingle_Click");
    // Taken over even when null: the check box and period handlers then return at once instead of
    // writing to the folder chosen before.
    wrapper_ = wrapper;
    if (!wrapper) return;
    // Including sub-folders holds for one folder, so a click on a row ends it.
    include_subs_ = false;
    params_ = wrapper->GetHiddenMsgValue("CompareParams");

    // Clears filling_ on every way out, an exception included. Left set, it would stop the
    // handlers from storing further choices.
    struct Filling {
      bool& flag;
      ~Filling() { flag = false; }
    } filling{filling_};
    if (lstFldSingle.Selected(row)) {
      cmdCreate.Enabled(true);
      filling_ = true;
      const std::string now = kxGetKeyValue(g_, params_, "now", "$");
      const bool calendar = folder.DefaultItemType() == kAppFld;
      // A calendar storing "26" gets 26 and shows " next 6 months"; with nothing stored it gets
      // 13, a mail folder 4.
      const int32_t weeks =
          now.empty() ? (calendar ? kCalendarWeeks : kMailWeeks) : Variant(now).ToInt32();
      chkIncScheduled.Enabled(true);
      // The schedule has a hidden item of its own, while period and duplicate removal share the
      // one string "CompareParams".
      chkIncScheduled.Value(wrapper->GetHiddenMsgValue("ScheduledCompare") == "true"
                                ? forms::vbChecked
                                : forms::vbUnchecked);
      chkRemDups.Enabled(true);
      chkRemDups.Value(kxGetKeyValue(g_, params_, "rd", "$") == "true" ? forms::vbChecked
                                                                       : forms::vbUnchecked);
      forms::ComboBox& box = calendar ? cmbApps : cmbEmail;
      if (calendar) {
        EnableTypeFrames(false, true);
      } else {
        EnableTypeFrames(true, false);
        // Must follow EnableTypeFrames, which leaves this button as it was when mail is turned on;
        // a folder without sub-folders has to turn it off here.
        cmdIncludeSubflds.Enabled(folder.Folders().Count() > 0);
      }
      // Matched by weeks, not by text: 9 picks "last 2 months" for mail and " next 2 months" for a
      // calendar.
      for (int32_t i = 0; i < box.ListCount(); ++i) {
        if (box.ItemData(i) == weeks) box.ListIndex(i);
      }
    } else {
      EnableTypeFrames(false, false);
      chkIncScheduled.Enabled(false);
      chkRemDups.Enabled(false);
    }
  } catch (...) {
    Report("frmCompare.lstFldSingle_Click");
  }
}

// Called as the box is left and again while the window closes. Once a pick is stored it equals
// period_on_entry_, so a second call writes nothing.
void frmCompare::StorePeriod(forms::ComboBox& box) {
  if (filling_ || !wrapper_) return;
  try {
    const int32_t row = box.ListIndex();
    if (row < 0) return;
    const int32_t weeks = box.ItemData(row);
    if (weeks == period_on_entry_) return;
    // The weeks are changed inside the whole parameter string, so the "rd" value beside them is
    // written back with it.
    params_ = kxSetKeyValue(g_, params_, "now", std::to_string(weeks), "$");
    wrapper_->SetHiddenMsgValue("CompareParams", params_);
    // Moved on only after the write, so when that throws the pick still counts as new and the next
    // validation tries again.
    period_on_entry_ = weeks;
    Log("frmCompare." + box.Name() + "_Validate: compare period of folder " + current_.Name() +
        " set to " + std::to_string(weeks) + " weeks");
  } catch (...) {
    Report("frmCompare." + box.Name() + "_Validate");
  }
}

// The flag is tested first, so the folder is asked for its sub-folders only after the include
// button was used. IsNothing has to come before the property reads, as current_ is empty until a
// row is clicked.
bool frmCompare::SubFoldersFollow() {
  return include_subs_ && !current_.IsNothing() && current_.DefaultItemType() == kMailFld &&
         current_.Folders().Count() > 0;
}

std::vector<ol::mapi::Folder> frmCompare::EmailSubFolders() {
  std::vector<ol::mapi::Folder> subs;
  if (!g_.gofldmon || current_.IsNothing()) return subs;
  g_.gofldmon->GetAllEmailSubFlds(current_, subs);
  const std::string id = current_.EntryID();
  // Entry IDs are compared because two folder objects can stand for the same folder.
  std::erase_if(subs, [&](const ol::mapi::Folder& f) { return f.EntryID() == id; });
  return subs;
}

// Off is stored by deleting the hidden item, not by writing "false", so a folder outside the
// schedule carries no such item.
void frmCompare::chkIncScheduled_Click() {
  if (filling_ || !wrapper_) return;
  const bool ticked = chkIncScheduled.Value() == forms::vbChecked;
  if (ticked)
    wrapper_->SetHiddenMsgValue("ScheduledCompare", "true");
  else
    wrapper_->DelHiddenMsg("ScheduledCompare");
  // Before the include button is used, the tick concerns the current folder alone.
  if (SubFoldersFollow()) SetIncludedSubFlds(ticked);
}

void frmCompare::chkRemDups_Click() {
  if (filling_ || !wrapper_) return;
  try {
    const bool ticked = chkRemDups.Value() == forms::vbChecked;
    params_ = kxSetKeyValue(g_, params_, "rd", TrueFalse(ticked), "$");
    wrapper_->SetHiddenMsgValue("CompareParams", params_);
    Log(std::string("frmCompare.chkRemDups_Click: remove duplicates set to ") + TrueFalse(ticked) +
        " for folder " + current_.Name());
    if (!SubFoldersFollow()) return;
    // Each sub-folder's own string is read and only "rd" changed in it. Writing params_ instead
    // would also give it the period of the current folder.
    for (const ol::mapi::Folder& sub : EmailSubFolders()) {
      const auto wrapper = WrapperOf(sub, "frmCompare.chkRemDups_Click");
      if (!wrapper) continue;
      wrapper->SetHiddenMsgValue(
          "CompareParams", kxSetKeyValue(g_, wrapper->GetHiddenMsgValue("CompareParams"), "rd",
                                         TrueFalse(ticked), "$"));
    }
  } catch (...) {
    Report("frmCompare.chkRemDups_Click");
  }
}

// Catches its own errors, so the caller carries on. When one folder throws, those after it keep
// what they had.
void frmCompare::SetIncludedSubFlds(bool include) {
  try {
    for (const ol::mapi::Folder& sub : EmailSubFolders()) {
      const auto wrapper = WrapperOf(sub, "frmCompare.SetIncludedSubFlds");
      if (!wrapper) continue;
      if (include)
        wrapper->SetHiddenMsgValue("ScheduledCompare", "true");
      else
        wrapper->DelHiddenMsg("ScheduledCompare");
    }
  } catch (...) {
    Report("frmCompare.SetIncludedSubFlds");
  }
}

// Ticks the mail sub-folders, copies the shown period and duplicate choice to them and puts them
// in the schedule. Until another row is clicked the two check boxes write to the sub-folders too;
// a later period pick goes to the current folder only.
void frmCompare::cmdIncludeSubflds_Click() {
  try {
    include_subs_ = true;
    const int32_t row = cmbEmail.ListIndex();
    // With no row picked this stays empty, and each sub-folder then keeps its own period.
    const std::string weeks = row < 0 ? std::string() : std::to_string(cmbEmail.ItemData(row));
    const char* rd = TrueFalse(chkRemDups.Value() == forms::vbChecked);
    for (const ol::mapi::Folder& sub : EmailSubFolders()) {
      const std::string id = sub.EntryID();
      const auto at = std::find_if(folders_.begin(), folders_.end(),
                                   [&](const ol::mapi::Folder& f) { return f.EntryID() == id; });
      // A sub-folder that is not among the listed ones is passed over and gets no parameters here.
      if (at == folders_.end()) continue;
      // From index to the position the rows carry: the third folder, at index 2, is looked for as
      // 3.
      const auto position = static_cast<int32_t>(at - folders_.begin()) + 1;
      for (int32_t i = 0; i < lstFldSingle.ListCount(); ++i) {
        if (lstFldSingle.ItemData(i) != position) continue;
        // The current folder stays the one the person clicked.
        ticking_ = true;
        // Spans a single tick, so the person's own clicks count again right after it, even when
        // setting the tick throws.
        struct Done {
          bool& flag;
          ~Done() { flag = false; }
        } done{ticking_};
        lstFldSingle.Selected(i, true);
      }
      const auto wrapper = WrapperOf(sub, "frmCompare.cmdIncludeSubflds_Click");
      if (!wrapper) continue;
      std::string params = wrapper->GetHiddenMsgValue("CompareParams");
      if (!weeks.empty()) params = kxSetKeyValue(g_, params, "now", weeks, "$");
      params = kxSetKeyValue(g_, params, "rd", rd, "$");
      wrapper->SetHiddenMsgValue("CompareParams", params);
    }
    SetIncludedSubFlds(true);
  } catch (...) {
    Report("frmCompare.cmdIncludeSubflds_Click");
  }
}

// Asks the partners for the data of the ticked folders, one after the other. The positions are
// collected first, so a tick changed during the run does not alter it.
void frmCompare::cmdCreate_Click() {
  std::vector<int32_t> positions;
  for (int32_t i = 0; i < lstFldSingle.ListCount(); ++i) {
    if (lstFldSingle.Selected(i) && lstFldSingle.ItemData(i) > 0)
      positions.push_back(lstFldSingle.ItemData(i));
  }
  if (positions.empty()) {
    g_.ShowMsgBox(LangText(g_, 121));
    return;
  }
  // Form_QueryUnload refuses to close while this is set, since the run is handed this window's
  // progress bar. It is cleared on failure too, or the window could no longer be closed.
  running_ = true;
  struct Done {
    bool& flag;
    ~Done() { flag = false; }
  } done{running_};
  try {
    cmdCreate.Enabled(false);
    if (!g_.gofldmon) Raise(91, "frmCompare.cmdCreate_Click", "no folder monitor");
    for (const int32_t position : positions) {
      if (position > static_cast<int32_t>(folders_.size())) continue;
      const ol::mapi::Folder folder = folders_[static_cast<size_t>(position - 1)];
      const auto wrapper = WrapperOf(folder, "frmCompare.cmdCreate_Click");
      if (!wrapper) continue;
      // Read from the folder itself, as params_ describes only the current one.
      if (kxGetKeyValue(g_, wrapper->GetHiddenMsgValue("CompareParams"), "rd", "$") == "true") {
        cmdCreate.Visible(false);
        lblReady.Caption(LangText(g_, 178, {folder.Name()}));
        lblReady.Visible(true);
        ProgBar.Visible(true);
        ProgBar.Min(0);
        ProgBar.Value(0);
        const int32_t items = folder.Items().Count();
        // For an empty folder the earlier maximum stays, as 0 would equal Min and leave the bar
        // without a range.
        if (items > 0) ProgBar.Max(items);
      }
      g_.gofldmon->AskCompsForCompareData(folder, &ProgBar);
    }
    ProgBar.Visible(false);
    lblReady.Caption(LangText(g_, 1215));
    lblReady.Visible(true);
    cmdCancel.Caption(LangText(g_, 6));
  } catch (...) {
    Report("frmCompare.cmdCreate_Click");
  }
}

// The service holds the window only weakly, so the local pointer keeps it alive while it is being
// shown. Nobody waits for it, and this window stays usable.
void frmCompare::cmdCompareOptions_Click() {
  try {
    const std::shared_ptr<forms::Form> options =
        g_.machine().Service<CompareOptionsWindows>().Window(g_);
    if (!options) Raise(429, "frmCompare.cmdCompareOptions_Click");
    g_.ShowToviWindow(*options, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (...) {
    Report("frmCompare.cmdCompareOptions_Click");
  }
}

void frmCompare::Form_QueryUnload(bool& cancel, int16_t /*unload_mode*/) {
  // The run writes to the window until it ends.
  if (running_) cancel = true;
}

void frmCompare::Form_Unload(bool& /*cancel*/) {
  // A period picked just before the window closes is kept too: closing
  // moves the focus on without validating.
  if (ActiveControl() == &cmbApps) StorePeriod(cmbApps);
  if (ActiveControl() == &cmbEmail) StorePeriod(cmbEmail);
  // Must come after the two StorePeriod calls, which need the wrapper, the folder and the
  // parameters. Emptied, the window starts its next showing without a current folder.
  folders_.clear();
  current_ = {};
  wrapper_.reset();
  params_.clear();
  include_subs_ = false;
  filling_ = false;
  period_on_entry_ = -1;
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmCompare);

}  // namespace tov
