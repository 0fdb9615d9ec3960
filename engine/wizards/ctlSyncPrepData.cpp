/*
 * Prepares the sync data for the chosen folder and shows progress, then the result or an error
 * panel. UserControl_Show starts a clsCreateSyncData job or, for a folder run already handled,
 * shows its outcome again. The job draws on this page's label and progress bar and reports back
 * through SyncReady. state_, run_, errors_ and result_ keep the outcome between showings, while
 * the engine's globals hold the job itself.
 */
#include "engine/wizards/ctlSyncPrepData.h"

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/MakerPages.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "engine/wizards/PageDesigns.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/WindowClasses.h"

namespace tov {
namespace {

using namespace pages;

// Shared by the design and both later moves of the result box, whose height alone differs. With
// errors it ends at 1380 + 2050 = 3430, just above the error label at 3510; without them it is
// 3020 high and reaches to 4400.
constexpr int32_t kResultTop = 1380;

forms::LabelDesign HiddenLabel(forms::Rect at) {
  forms::LabelDesign d = Body(at);
  d.visible = false;
  return d;
}

bool HasWebScheme(const std::string& address) {
  const std::string lower = os::text::Lower(address);
  return lower.rfind("http://", 0) == 0 || lower.rfind("https://", 0) == 0;
}

std::string WithoutScheme(const std::string& address) {
  // The 3 skips the characters of "://"; an address without them comes back unchanged.
  const size_t at = address.find("://");
  return at == std::string::npos ? address : address.substr(at + 3);
}

}  // namespace

ctlSyncPrepData::ctlSyncPrepData(frmSyncWiz& wizard, std::string name)
    : ctlSyncHeaderPage(wizard, std::move(name)),
      ProgBar(wizard, Child("ProgBar"), {.at = {240, 1800, 6900, 300}, .min = 1, .value = 1}),
      lblBusy1(wizard, Child("lblBusy1"), Body({240, 1200, 6900, 495})),
      lblBusy2(wizard, Child("lblBusy2"), Body({240, 2300, 6900, 255})),
      lblReady(wizard, Child("lblReady"), HiddenLabel({240, 960, 6900, 390})),
      txtResult(wizard, Child("txtResult"),
                {.at = {240, kResultTop, 6900, 3020},
                 .visible = false,
                 .multi_line = true,
                 .locked = true}),
      lblErrors(wizard, Child("lblErrors"), HiddenLabel({240, 3510, 6900, 855})),
      lblTechSupport(wizard, Child("lblTechSupport"), [] {
        forms::LabelDesign d = HiddenLabel({240, 4410, 6900, 255});
        d.fore_color = forms::vbBlue;
        d.font.bold = true;
        d.font.underline = true;
        d.alignment = forms::vbCenter;
        return d;
      }()) {
  Contain(ProgBar, lblBusy1, lblBusy2, lblReady, txtResult, lblErrors, lblTechSupport);
  lblTechSupport.OnClick = [this] {
    OpenWebAddress(g(), SupportAddress(), "ctlSyncPrepData.lblTechSupport_Click");
  };
}

std::string ctlSyncPrepData::SupportAddress() const {
  const std::string& stored = g().techSupportURL;
  if (stored.empty()) return MakerPageAddress(g(), MakerPage::kSupport);
  return HasWebScheme(stored) ? stored : "http://" + stored;
}

void ctlSyncPrepData::SetCaptions() {
  lblStepname.Caption(Text(527));
  lblShortExpl.Caption(Text(528));
  lblBusy2.Caption(Text(127));
}

void ctlSyncPrepData::UserControl_Show() {
  if (!Ambient().UserMode) return;
  SetCaptions();
  // A preparation of this folder has run: its result is shown again, and
  // nothing is sent a second time. Only the next folder prepares anew.
  if (state_ != State::kNone && run_ == wizard().FolderRun()) {
    ShowResultAgain();
    return;
  }
  StartPreparation();
}

void ctlSyncPrepData::ShowBusy() {
  ProgBar.Visible(true);
  lblBusy1.Visible(true);
  lblBusy2.Visible(true);
  lblReady.Visible(false);
  txtResult.Visible(false);
  lblTechSupport.Visible(false);
  lblErrors.Visible(false);
  // Back and Next are shut while the job runs; Cancel is left as it is, so the person can still
  // stop it.
  wizard().cmdBack.Enabled(false);
  wizard().cmdNext.Enabled(false);
}

void ctlSyncPrepData::StartPreparation() {
  frmSyncWiz& w = wizard();
  SrvGlobals& gl = g();
  try {
    ShowBusy();
    // Run and state are set before the steps that can fail, so that a later showing finds this run
    // as handled and does not start it twice.
    run_ = w.FolderRun();
    state_ = State::kBusy;
    errors_ = false;
    result_.clear();
    mcolComps = w.SyncComputers;
    mcolROcomps = w.SyncROcomps;
    if (w.SyncFolders.empty()) Raise(kNoObject, "ctlSyncPrepData.Show", "no folder chosen");
    const ol::mapi::Folder chosen = w.SyncFolders.front();
    if (w.SubFlds) {
      Log("ctlSyncPrepData.Show: subfolders are also synced");
      if (!gl.gofldmon) Raise(kNoObject, "ctlSyncPrepData.Show", "no folder monitor");
      FolderList found;
      gl.gofldmon->GetAllEmailSubFlds(chosen, found);
      // The walk puts each folder after its sub-folders: the chosen one goes
      // first, wherever the walk put it.
      mcolFlds.clear();
      mcolFlds.push_back(chosen);
      for (const ol::mapi::Folder& f : found)
        if (f.EntryID() != chosen.EntryID()) mcolFlds.push_back(f);
    } else {
      mcolFlds = w.SyncFolders;
    }
    auto job = std::make_shared<clsCreateSyncData>(gl);
    gl.goCreateSyncData = job;
    // The globals own the job; job_ only watches it, and UserControl_Terminate locks it to learn
    // whether the job still exists.
    job_ = job;
    job->SyncFolders(mcolFlds);
    job->SyncComps(mcolComps);
    if (mcolROcomps) {
      std::vector<Variant> ro;
      for (bool on : *mcolROcomps) ro.emplace_back(on);
      job->SyncCompsRO(std::move(ro));
    }
    if (w.CleanUpFld) job->ResyncDelete(true);
    if (w.ResyncID) job->NewFolderID(true);
    // The job gets plain pointers to these controls, so the page must outlive its use of them.
    job->Label(&lblBusy1);
    job->ProgBar(&ProgBar);
    if (!w.AltFld.IsNothing()) {
      Log("ctlSyncPrepData.Show: alternative folder name used: " + w.AltFldNameOnOther);
      job->AltFld(w.AltFld);
      job->AltFldNameOnOther(w.AltFldNameOnOther);
    }
    job->PastApps(w.PastAppointments);
    // Set before the start, because the job reports its end through it. shared_from_this needs the
    // page to be owned by a shared_ptr already.
    job->CallBack(std::static_pointer_cast<SyncDataCallback>(shared_from_this()));
    if (!w.AdvancedMode)
      job->Start();
    else
      job->CreateAdvanced();
  } catch (const Error&) {
    // Marks the run as failed, so that coming back shows the error panel instead of starting
    // again.
    state_ = State::kFailed;
    try {
      ShowErrorPanel();
    } catch (const Error&) {
      // The handler below still reports the first failure.
    }
    Report("ctlSyncPrepData.Show");
    w.cmdBack.Enabled(false);
    w.cmdNext.Enabled(false);
  }
}

void ctlSyncPrepData::SyncReady(bool pbSyncErrOccured, const std::string& psResAll) {
  try {
    SrvGlobals& gl = g();
    // Frees the engine's slot first, so that CancelSyncing no longer finds a finished job to
    // cancel.
    gl.goCreateSyncData.reset();
    state_ = State::kReady;
    errors_ = pbSyncErrOccured;
    result_ = psResAll;
    ShowResult();
    if (!gl.gbHasSyncFlds) gl.gbHasSyncFlds = true;
    // Lets waiting window events run, which may call into this page; state and result are
    // therefore complete by now.
    gl.machine().loop().DoEvents();
  } catch (const Error&) {
    Report("ctlSyncPrepData.SyncReady");
  }
}

void ctlSyncPrepData::ShowResult() {
  ProgBar.Visible(false);
  lblBusy1.Visible(false);
  lblBusy2.Visible(false);
  txtResult.Text(result_);
  txtResult.Visible(true);
  lblReady.Visible(true);
  // The error panel replaces the ready text and shortens the box to make room for its labels.
  // Without errors those labels stay hidden, as ShowBusy left them.
  if (errors_) {
    ShowErrorPanel();
  } else {
    const std::string what = mcolFlds.size() == 1 ? Text(454, mcolFlds.front().Name()) : Text(453);
    lblReady.Caption(Text(495, what));
    txtResult.Move(txtResult.Left(), kResultTop, -1, 3020);
  }
  // The data is made, so there is nothing left to cancel; the way on is Next.
  wizard().cmdCancel.Enabled(false);
  wizard().cmdNext.Enabled(true);
}

void ctlSyncPrepData::ShowResultAgain() {
  // A running job keeps its busy display, and SyncReady will change it when the job ends.
  if (state_ == State::kBusy) return;
  if (state_ == State::kFailed) {
    ShowErrorPanel();
    wizard().cmdBack.Enabled(false);
    wizard().cmdNext.Enabled(false);
    return;
  }
  ShowResult();
  // As when the result first came: the way back is closed.
  wizard().cmdBack.Enabled(false);
}

// Serves both a job that ended with errors and a preparation that failed to start, so it sets the
// ready label itself.
void ctlSyncPrepData::ShowErrorPanel() {
  lblReady.Caption(Text(325));
  lblReady.Visible(true);
  lblErrors.Caption(Text(496, g().computerName + "_sync.log"));
  lblErrors.Visible(true);
  const std::string& stored = g().techSupportURL;
  lblTechSupport.Caption(stored.empty() ? WithoutScheme(MakerPageAddress(g(), MakerPage::kSupport))
                                        : stored);
  lblTechSupport.Visible(true);
  txtResult.Move(txtResult.Left(), kResultTop, -1, 2050);
}

// Answers true when the person confirmed. The job is told only if it is still in the globals. A
// busy page returns to kNone, while a finished or failed state is kept.
bool ctlSyncPrepData::CancelSyncing() {
  SrvGlobals& gl = g();
  if (gl.ShowYesNoMsgBox(Text(489)) != 14) return false;
  Log("ctlSyncPrepData.CancelSyncing: creating of Sync data canceled by the user");
  if (const std::shared_ptr<clsCreateSyncData> job = gl.goCreateSyncData)
    job->UserCanceledSyncing();
  if (state_ == State::kBusy) state_ = State::kNone;
  return true;
}

void ctlSyncPrepData::UserControl_Terminate() {
  mcolComps.clear();
  mcolROcomps.reset();
  mcolFlds.clear();
  // The lock keeps the job alive through this method, even when the reset below drops the engine's
  // reference.
  const std::shared_ptr<clsCreateSyncData> mine = job_.lock();
  if (!mine) return;
  // A wizard closed by code while its job runs (the engine stopping) does
  // not leave the partners half a frame.
  if (!mine->Ready()) mine->UserCanceledSyncing();
  // Cleared only if it is still this page's job, so that one started elsewhere since is left
  // running.
  if (g().goCreateSyncData == mine) g().goCreateSyncData.reset();
}

TOV_WINDOW_CLASS(ctlSyncPrepData);

}  // namespace tov
