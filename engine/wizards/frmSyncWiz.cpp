/*
 * Runs the wizard from a table of rows, each holding a page and an active flag. Next asks the
 * current page whether it may be left, turns the answer into a target row and hands that to
 * ActivateStep, which walks to the next active row, asks its page how to be shown and sets the
 * buttons. A page that skips itself loses its flag, and Back gives the flag back as it walks over
 * the row. Loading stops monitoring and unloading starts it again, so the two belong together.
 */
#include "engine/wizards/frmSyncWiz.h"

#include "engine/control/SrvGlobals.h"
#include "engine/control/clsManager.h"
#include "engine/folders/clsFolder.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

// The rows whose page is always asked, unless the wizard itself skips it.
constexpr int16_t kFixedOn[] = {2, 3, 5, 6, 7, 10, 11, 14, 15, 17};

}  // namespace

const std::array<const char*, frmSyncWiz::kSteps> frmSyncWiz::kPageNames = {
    "ctlSyncStart1",   "ctlReSyncStart1", "ctlSyncWarnings1",  "ctlSyncMode1",
    "ctlSyncFolders1", "ctlSyncSubFlds1", "ctlSyncAltName1",   "ctlSyncPrefix1",
    "ctlReSyncHow1",   "ctlReSyncID1",    "ctlSyncComputers1", "ctlSyncReadOnly1",
    "ctlReSyncFiles1", "ctlRemoveDups1",  "ctlSyncPrepData1",  "ctlSyncCnfComp1",
    "ctlSyncAskNext1", "ctlSyncFinish1"};

ctlSyncWizPage::ctlSyncWizPage(frmSyncWiz& wizard, std::string name)
    : UserControl(wizard, std::move(name), {60, 60, 7410, 5190}), wizard_(wizard) {}

frmSyncWiz::frmSyncWiz(SrvGlobals& g) : frmSyncWiz(g, MakeSyncWizardPage) {}

// The outer size holds the inner 7530 by 5925 twips the pages and the button
// row need inside the caption and borders the windows draw.
frmSyncWiz::frmSyncWiz(SrvGlobals& g, const PageMaker& maker)
    : WizardFrame(g, "frmSyncWiz", {7650, 6330, 5310, 7530, 5460, {1515, 3015, 4335, 5835}}) {
  // The table keeps a plain pointer and pages_ the ownership, so the pointer is taken before the
  // page is moved. A row the maker leaves null stays in the table and counts as skipped when it is
  // reached.
  for (int16_t step = 0; step < kSteps; ++step) {
    std::shared_ptr<ctlSyncWizPage> page = maker(*this, step);
    steps_[step].page = page.get();
    if (page) pages_.push_back(std::move(page));
  }
}

frmSyncWiz::~frmSyncWiz() = default;

void frmSyncWiz::SyncNextFolder(bool pbSyncNext) {
  // Recorded for No as well as Yes: cmdNext_Click reads it when the next-folder step is left, and
  // an earlier Yes must not linger.
  sync_next_ = pbSyncNext;
  if (!pbSyncNext) return;
  AltFldNameOnOther.clear();
  SubFlds = false;
  AltFld = ol::mapi::Folder();
  SyncFolders.clear();
  SyncComputers.clear();
  SyncROcomps.reset();
  ++folder_run_;
}

void frmSyncWiz::StartWithSubFlds() {
  start_with_sub_flds_ = true;
  started_with_fld_ = true;
}

void frmSyncWiz::StartWithComputers() {
  start_with_computers_ = true;
  started_with_fld_ = true;
}

void frmSyncWiz::StartWithReSync() { re_sync_ = true; }

void frmSyncWiz::OnFldSyncReady(std::function<void()> handler) {
  fld_sync_ready_.push_back(std::move(handler));
}

// Called again on each activation and on each row Back passes over, so the rows it rules follow
// the entry variant whatever was written to their flags in between.
void frmSyncWiz::SetControls() {
  steps_[0].active = !re_sync_;
  steps_[1].active = re_sync_;
  steps_[4].active = !re_sync_;
  for (int16_t s : {8, 9, 13, 12}) steps_[s].active = re_sync_;
  steps_[16].active = started_with_fld_ ? false : !re_sync_;
}

void frmSyncWiz::SetCaptions() {
  SetFrameCaptions(487);
  cmdBack.Enabled(false);
}

void frmSyncWiz::Show(int16_t step, bool visible) {
  if (ctlSyncWizPage* page = steps_[step].page) page->Visible(visible);
}

void frmSyncWiz::Form_Load() {
  try {
    UserClosedDialog = false;
    g_.gbCreatingSyncData = true;
    if (g_.goManager) g_.goManager->StopMonitoring(false);
    FitLine();
    SetCaptions();
    for (Step& s : steps_) s.active = false;
    for (int16_t s : kFixedOn) steps_[s].active = true;
    SetControls();
    last_step_ = kLastStep;
    current_step_ = re_sync_ ? 1 : 0;
    for (int16_t s = 0; s < kSteps; ++s) {
      if (ctlSyncWizPage* page = steps_[s].page) {
        FitPage(*page);
        page->Visible(false);
      }
    }
    if (start_with_sub_flds_) {
      Log("frmSyncWiz.Form_load: wizard starts with subfolder step");
      if (SyncFolders.size() == 1) {
        const ol::mapi::Folder& folder = SyncFolders.front();
        if (folder.Items().Count() == 0 && folder.Folders().Count() == 0)
          g_.ShowMsgBox(g_.lang->GetStr(1068, folder.Name()));
      }
      ActivateStep(5);
    } else if (!start_with_computers_ && re_sync_) {
      Log("frmSyncWiz.Form_load: wizard starts with resync step");
      ActivateStep(1);
    } else if (!start_with_computers_) {
      Log("frmSyncWiz.Form_load: wizard starts with first step");
      // Row 0 is shown directly, without DoActions, so the buttons stay as SetCaptions left them.
      Show(0, true);
    } else {
      Log("frmSyncWiz.Form_load: Add computer: wizard starts with subfolder step");
      if (!SyncFolders.empty() && g_.gofldmon) {
        const std::shared_ptr<clsFolder> wrapper =
            g_.gofldmon->GetFldWrapper(SyncFolders.front(), false);
        if (wrapper && !wrapper->AltFldNameOnOther().empty()) {
          AltFld = SyncFolders.front();
          AltFldNameOnOther = wrapper->AltFldNameOnOther();
        }
      }
      steps_[16].active = false;
      ActivateStep(5);
    }
  } catch (const Error&) {
    Report("frmSyncWiz.Form_Load");
  }
}

void frmSyncWiz::ActivateStep(int16_t step) {
  try {
    SetControls();
    // Keeps the target inside the rows that have pages. The walk below stops at the last row even
    // if that row is inactive, so it cannot run off the table.
    if (step > last_step_) step = last_step_;
    while (!steps_[step].active && step < last_step_) ++step;
    ctlSyncWizPage* page = steps_[step].page;
    const int32_t result = page ? page->DoActions() : kxSkipStep;
    switch (result) {
      case kxShowStep:
      case kxShowStepNoNext:
      case kxShowFinish:
        // The old page is hidden while current_step_ still names it; after the assignment it could
        // no longer be found.
        Show(current_step_, false);
        current_step_ = step;
        if (result == kxShowStep) {
          cmdFinish.Enabled(false);
          cmdNext.Enabled(true);
          if (step == 16) {
            cmdBack.Enabled(false);
            cmdCancel.Enabled(false);
          }
          if (step == 14) cmdBack.Enabled(false);
          if (step == 4) cmdCancel.Enabled(true);
        } else if (result == kxShowStepNoNext) {
          cmdNext.Enabled(false);
          cmdFinish.Enabled(false);
        } else {
          cmdFinish.Enabled(true);
          cmdNext.Enabled(false);
          cmdBack.Enabled(false);
          cmdCancel.Enabled(false);
        }
        // The show handler runs last: a page may still change the buttons.
        Show(step, true);
        return;
      case kxSkipStep:
        // The cleared flag makes later walks pass this row until Back crosses it. The go-back
        // answer below leaves the flag alone.
        steps_[step].active = false;
        PassOver(result, step, last_step_);
        return;
      case kxGoBack:
        PassOver(result, step, last_step_);
        return;
      default:
        return;
    }
  } catch (const Error&) {
    Report("frmSyncWiz.ActivateStep");
  }
}

int16_t frmSyncWiz::GetPrevStep(int16_t step) {
  int16_t n = static_cast<int16_t>(step - 1);
  while (n >= 0 && !steps_[n].active) {
    steps_[n].active = true;
    // Gives a skipped page another chance on the way forward. SetControls then switches off again
    // the rows that do not belong to this entry variant. From step 10 of a plain run with row 7
    // skipped, rows 9 and 8 end up off, row 7 comes back on and the result is 6.
    SetControls();
    --n;
  }
  return n < 0 ? 0 : n;
}

void frmSyncWiz::cmdNext_Click() {
  try {
    // Comes first because ActivateStep may switch Back off again, as it does for steps 14, 16 and
    // 17.
    cmdBack.Enabled(true);
    const int16_t cur = current_step_;
    ctlSyncWizPage* page = steps_[cur].page;
    const int32_t r = page ? page->AllowNextStep() : kxShowNext;
    int16_t target = NextStep(r, cur);
    if (target < 0) return;
    // The target is not changed here; the cleared flag makes ActivateStep walk past the row.
    if (r == kxSkipNextStep) steps_[cur + 1].active = false;
    if (cur == 16 && sync_next_) {
      // A new folder starts with a full table from the folder page on, so pages that skipped
      // themselves for the last folder are asked again. SetControls takes the resync rows out.
      for (int16_t s = 4; s < kRows; ++s) steps_[s].active = true;
      SetControls();
      target = 4;
    }
    ActivateStep(target);
  } catch (const Error&) {
    Report("frmSyncWiz.cmdNext_Click");
  }
}

// The page is shown without asking DoActions again. The buttons are set before the show, so the
// page's own show handler has the last word.
void frmSyncWiz::cmdBack_Click() {
  const int16_t target = GetPrevStep(current_step_);
  Show(current_step_, false);
  current_step_ = target;
  cmdNext.Enabled(true);
  cmdFinish.Enabled(false);
  cmdBack.Enabled(!(target == 0 || (target == 1 && re_sync_)));
  Show(target, true);
}

void frmSyncWiz::cmdCancel_Click() {
  Log("frmSyncWiz.cmdCancel_Click: folder syncing is canceled");
  if (current_step_ == 14) {
    ctlSyncWizPage* page = steps_[14].page;
    if (page && !page->CancelSyncing()) return;
  }
  Unload();
}

void frmSyncWiz::cmdFinish_Click() {
  try {
    Unload();
  } catch (const Error&) {
    Report("frmSyncWiz.cmdFinish_Click");
  }
}

void frmSyncWiz::Form_QueryUnload(bool& cancel, int16_t unload_mode) {
  // The close box while the data is being prepared asks as Cancel does: the
  // preparation is never left half-done.
  if (unload_mode != forms::vbFormControlMenu || current_step_ != 14) return;
  ctlSyncWizPage* page = steps_[14].page;
  if (!page || !page->Preparing()) return;
  if (!page->CancelSyncing()) cancel = true;
}

void frmSyncWiz::Form_Unload(bool& /*cancel*/) {
  // Every step runs even when one before it fails: the engine is never
  // left with the flag set and monitoring off.
  auto step = [this](auto&& body) {
    try {
      body();
    } catch (const Error&) {
      Report("frmSyncWiz.Form_Unload");
    }
  };
  step([&] {
    SyncFolders.clear();
    AltFld = ol::mapi::Folder();
    SyncComputers.clear();
    SyncROcomps.reset();
  });
  step([&] {
    g_.SendMsgToAddin(false, "FldOperationReady", Variant(""), Variant(""), Variant(""),
                      Variant(""));
  });
  step([&] {
    for (const std::function<void()>& handler : fld_sync_ready_)
      if (handler) handler();
    g_.machine().loop().DoEvents();
  });
  step([&] {
    // The flag must fall before monitoring is started, because monitoring is refused while sync
    // data is still being created.
    g_.gbCreatingSyncData = false;
    if (g_.goManager) g_.goManager->StartMonitoring(false);
  });
  UserClosedDialog = true;
}

TOV_WINDOW_CLASS(frmSyncWiz);

}  // namespace tov
