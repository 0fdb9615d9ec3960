// A contact only this computer has, at the end of a compared folder.
#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

// Stands for "not decided yet" wherever an answer can come from: the computer's own setting, the
// answer kept for this compare, and the dialog. An answer that is still 9 after the dialog ends
// the compare in the switch below.
constexpr int32_t kAskUser = 9;
// Equal to kAskUser by value only. This one is handed to CreateCntDataFiles and is never compared
// with an answer.
constexpr int32_t kCompareNew = 9;

}  // namespace

// Settles one answer first and acts on it afterwards, so the contact is sent, deleted or left
// alone in a single place. pbCancel is only ever set to true here; the caller has to start it as
// false.
void clsContactProcessor::CompareCntFound(ol::mapi::Message& poCnt, const std::string& psID,
                                          clsComputer& poComp, bool& pbCancel) {
  const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
  // Checked before anything else, since both the folder path in the dialog and the deletion go
  // through the monitor.
  if (!fldmon)
    Raise(91, "clsContactProcessor.CompareCntFound",
          "Object variable or With block variable not set");
  const std::shared_ptr<clsCompareRun> run = g_.goCompareRun;
  // The compare run may be absent; the line is then logged with a null compare log.
  auto log = [&](const std::string& line) {
    WriteToLogAndCmpLog(g_, run ? run->CompareLog() : nullptr, line);
  };
  const ol::mapi::Folder folder = poCnt.Parent();
  // A contact without an ID has never been sent: it goes, unasked.
  int32_t answer = frmDelOrCreate::kCreate;
  if (!psID.empty()) {
    // The computer's own choice comes first, then the answer kept for this compare, and only if
    // both are 9 is the dialog shown.
    answer = poComp.ChoiceCntFound();
    if (answer == kAskUser) answer = g_.compareAnswers.cntOnlyHere;
    if (answer == kAskUser) {
      const auto dlg = g_.machine().Service<DelOrCreateWindows>().New(g_);
      dlg->CompName = poComp.Name();
      dlg->FldPathOther =
          fldmon->CreateFldDisplayPath(fldmon->CreateFolderPathAndType(folder, false));
      dlg->ItemDisplayName = poCnt.Get("FileAs").ToString();
      dlg->RunMode = 2;
      dlg->DisplayItem = 0;
      g_.ShowToviWindow(*dlg, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
      answer = dlg->Choice;
      // The two ticks are independent: one keeps the answer in the shared compare answers for the
      // next contact, the other stores it with this computer.
      if (dlg->ChoiceDiffNow == 1) g_.compareAnswers.cntOnlyHere = answer;
      if (dlg->ChoiceDiffAlways == 1) poComp.ChoiceCntFound(answer);
      if (dlg->IsLoaded()) dlg->Unload();
      log("clsCntProc.CompareCntFound: form frmDelOrCr shown");
    }
  }
  const std::string head =
      "clsCntProc.CompareCntFound: contact " + poCnt.Subject() + " with ID: " + psID;
  switch (answer) {
    case frmDelOrCreate::kCreate:
      log(head + " on THIS FOUND that's not on other computer. CPNWCN msg will be created");
      CreateCntDataFiles(poCnt, true, kCompareNew, folder, nullptr);
      break;
    case frmDelOrCreate::kDelete:
      log(head +
          " on THIS FOUND that's not on other computer. Contact will be deleted on THIS "
          "computer");
      fldmon->DeleteItem(poCnt, false);
      break;
    case frmDelOrCreate::kSkip:
      log(head + " on THIS FOUND that's not on other computer: skipped");
      break;
    // Reached when the dialog closed without a decision. The run is stopped and the caller told,
    // and the contact itself is left as it was.
    case kAskUser:
      if (run) run->StopFldComparing();
      pbCancel = true;
      g_.machine().loop().DoEvents();
      break;
    default:
      break;
  }
}

}  // namespace tov
