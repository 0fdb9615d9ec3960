// The controls of the advanced options that act at once: the option
// password, the removal of subject prefixes, the prefix, selection and
// maintenance windows, and the log folder and files. Cancel undoes none of
// it, OK repeats none of it.
#include "engine/control/EngineServices.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/DialogCodes.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/dialogs/frmPrefixes.h"
#include "engine/dialogs/frmPrefixesP2P.h"
#include "engine/dialogs/frmSelProfiles.h"
#include "engine/dialogs/frmSelStores.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsErrHandler.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Ui.h"
#include "platform/ol/ObjectModel.h"

namespace tov {
namespace {

// Folder types handed to GetAllSyncFldsForFldType. They differ from the button index: index 0 asks
// for type 1, any other index for type 3.
constexpr int32_t kAppointmentType = 1;
constexpr int32_t kTaskType = 3;

// Restores the pointer however the work ends.
class Hourglass {
 public:
  // The destructor sets the default pointer, not the one found here, so a nested Hourglass would
  // end the outer one's display early.
  explicit Hourglass(forms::Ui& ui) : ui_(ui) { ui_.screen().MousePointer = forms::vbHourglass; }
  ~Hourglass() { ui_.screen().MousePointer = forms::vbDefault; }
  // A copy would reset the pointer at its own end, while the work still runs.
  Hourglass(const Hourglass&) = delete;
  Hourglass& operator=(const Hourglass&) = delete;

 private:
  forms::Ui& ui_;
};

}  // namespace

// The bracket test runs on the trimmed text, so "  [x] Lunch" goes to RemovePrefix without its
// leading blanks, while " Lunch " comes back as "Lunch". A caller comparing the result with its
// input therefore sees a difference for outer blanks alone.
std::string SubjectWithoutPrefix(const std::string& subject) {
  const std::string trimmed = Trim(subject);
  if (trimmed.empty() || trimmed[0] != '[') return trimmed;
  return clsAppProcessor::RemovePrefix(trimmed);
}

void frmAdvancedOptions::chkPsw_Click() {
  // While loading_ is set, a change of the box is not the user's and must neither ask for the
  // password nor touch the registry.
  if (loading_) return;
  try {
    if (chkPsw.Value() != forms::vbChecked) {
      if (!g_.IsPswAdminOk("")) return;  // the password stays set
      g_.settings.AdminPswSet = false;
      g_.registry->DeleteValueNameDataPair(kHkcu, g_.settingsKey, "AdminPsw");
      return;
    }
    // Reached with the password still set when a removal was refused and the box is ticked again:
    // the stored password stays and no new one is asked for.
    if (g_.settings.AdminPswSet) return;
    const std::shared_ptr<OptionPasswordWindow> psw = g_.services().NewPswWindow(g_);
    if (!psw) Raise(err::kCannotCreateObject, "frmPsw");
    psw->IsInitialPsw(true);
    psw->FormCaption(g_.lang->GetStr(694));
    g_.ShowToviWindow(psw->Window(), WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    if (!psw->IsPswOk()) return;
    // The registry is written before the flag is set, so a failed write leaves the program without
    // a password it could not store.
    g_.registry->SetStringValue(kHkcu, g_.settingsKey, "AdminPsw", psw->Password());
    g_.settings.AdminPswSet = true;
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.chkPsw_Click");
  }
}

void frmAdvancedOptions::cmdRemPrefixes_Click(int16_t index) {
  std::string first_failure;
  int32_t failure_number = 0;
  try {
    // Every changed subject travels to the partners.
    if (!g_.IsPswAdminOk("")) return;
    const std::string kind = g_.lang->GetStr(index == 0 ? 297 : 298);
    if (g_.ShowYesNoMsgBox(g_.lang->GetStr(1223, kind)) != kYes) return;
    // The local copy keeps the monitor alive through the whole run, even if the shared pointer in
    // g_ is replaced.
    const std::shared_ptr<clsFolderMonitor> monitor = g_.gofldmon;
    if (!monitor) Raise(91, "frmAdvancedOptions.cmdRemPrefixes_Click", "no folder monitor");
    // Made only after both questions, so these are answered with the normal pointer.
    Hourglass pointer(ui());
    const FolderList folders =
        monitor->GetAllSyncFldsForFldType(index == 0 ? kAppointmentType : kTaskType);
    for (const ol::mapi::Folder& folder : folders) {
      const ol::MAPIFolder oom = monitor->GetOOMfld(folder);
      const ol::Items items = oom.Items();
      const int32_t count = items.Count();
      // The items are numbered from 1, so the last index is count itself.
      for (int32_t i = 1; i <= count; ++i) {
        std::string subject;
        ol::Item item;
        bool changed = false;
        // The try is inside the loop so that an Error on one item does not keep the others from
        // being handled. Anything that is not an Error ends the whole run in the outer handler.
        try {
          item = items.Item(i);
          subject = item.Subject();
          const std::string bare = SubjectWithoutPrefix(subject);
          // An unchanged subject is not saved, which spares the partners a needless update.
          if (bare == subject) continue;
          item.Subject(bare);
          // Set between the assignment and Save: only a failure of Save leads to the old subject
          // being put back, since a failed assignment has nothing to undo.
          changed = true;
          item.Save();
        } catch (const Error& e) {
          // The open item shows what its store holds again.
          if (changed) {
            // A second failure here is swallowed so that the original one still gets logged below.
            try {
              item.Subject(subject);
            } catch (const Error&) {
            }
          }
          // Passed over and logged; the first failure is reported at the end.
          Log("frmAdvancedOptions.cmdRemPrefixes_Click: error# (ns) " + std::to_string(e.Number()) +
              " " + e.Description() + "; subject not changed: " + subject);
          if (first_failure.empty()) {
            first_failure = e.Description();
            failure_number = e.Number();
          }
        }
      }
    }
    // Raised inside the outer try once all folders are done, so the handler reports it a single
    // time. Unwinding restores the pointer before the handler runs.
    if (failure_number != 0)
      Raise(failure_number, "frmAdvancedOptions.cmdRemPrefixes_Click", first_failure);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.cmdRemPrefixes_Click");
  }
}

void frmAdvancedOptions::cmdPrefixes_Click() {
  try {
    // Mode 3 has its own prefix window, every other mode shares the second one. Either is created
    // on first use and kept in g_ for later clicks.
    if (g_.geConnectMode == 3) {
      if (!g_.gfrmPrefixesP2P) g_.gfrmPrefixesP2P = std::make_shared<frmPrefixesP2P>(g_);
      const std::shared_ptr<frmPrefixesP2P> window = g_.gfrmPrefixesP2P;
      g_.ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
    } else {
      if (!g_.gfrmPrefixes) g_.gfrmPrefixes = std::make_shared<frmPrefixes>(g_);
      const std::shared_ptr<frmPrefixes> window = g_.gfrmPrefixes;
      g_.ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
    }
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.cmdPrefixes_Click");
  }
}

void frmAdvancedOptions::cmdExcl_Click() {
  try {
    if (!g_.IsPswAdminOk("")) return;
    auto window = std::make_shared<frmSelStores>(g_);
    // Waits until the window is closed, so the selection shown next is the one the user left
    // there.
    g_.ShowToviWindow(*window, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    ShowStoreSelection();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.cmdExcl_Click");
  }
}

void frmAdvancedOptions::cmdSelProfile_Click() {
  try {
    if (!g_.IsPswAdminOk("")) return;
    auto window = std::make_shared<frmSelProfiles>(g_);
    g_.ShowToviWindow(*window, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    ShowProfileSelection();
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError("frmAdvancedOptions.cmdSelProfile_Click");
  }
}

// The slot is a reference, so a new window lands in the caller's own variable and is reused next
// time. If the maker returns null the slot stays empty and the next click tries again. Errors are
// reported under proc, the name of the calling procedure.
void frmAdvancedOptions::ShowSingle(
    std::shared_ptr<forms::Form>& slot,
    std::shared_ptr<forms::Form> (EngineServices::*make)(SrvGlobals&), const char* name,
    const char* proc) {
  try {
    if (!slot) slot = (g_.services().*make)(g_);
    if (!slot) Raise(err::kCannotCreateObject, name);
    const std::shared_ptr<forms::Form> window = slot;
    g_.ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kBriefly);
  } catch (...) {
    if (g_.errHandler) g_.errHandler->HandleError(proc);
  }
}

std::string frmAdvancedOptions::SiblingLog(const std::string& tail) const {
  // Only the file name changes: the log folder may well be named "tovimer".
  static const std::string kMain = "_Tovimer.log";
  // Just the length of kMain counts, 12 characters, so its capital letter does not matter.
  // main_log_ must end in a name of that form: "D:\logs\tovimer\pc1_tovimer.log" has 31
  // characters, the first 19 are kept, and the tail "_sync.log" gives
  // "D:\logs\tovimer\pc1_sync.log".
  return main_log_.substr(0, main_log_.size() - kMain.size()) + tail;
}

void frmAdvancedOptions::OpenOnDesktop(const std::string& target) {
  // The shell's answer is not looked at: a missing file is the opener's to
  // say.
  try {
    const std::string path = g_.machine().files().Resolve(target).string();
    os::Desktop& desktop = g_.machine().system().desktop();
    // Without an opener on this machine nothing is launched and nothing is logged.
    if (const std::optional<std::string> opener = desktop.FindOpener())
      desktop.Launch({*opener, path});
  } catch (const Error& e) {
    Log("frmAdvancedOptions.OpenOnDesktop: error# (ns) " + std::to_string(e.Number()) + " " +
        e.Description() + " could not open " + target);
  }
}

}  // namespace tov
