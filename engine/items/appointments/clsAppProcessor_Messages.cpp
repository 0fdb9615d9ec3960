// The appointment processor's doors: received appointment and task
// messages go to a new importer each, a partner's request for an item is
// answered, and new and changed items go to a new wrapper each.
#include <memory>
#include <optional>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/EngineServices.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/appointments/AppImporter.h"
#include "engine/items/appointments/clsAppImp.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/appointments/clsAppointment.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

// clsAppImp behind the doors' face.
class RealAppImporter : public AppImporter {
 public:
  // The processor is handed on as a plain address and gains no owner by it, so it has to outlive
  // the importer. In the doors below it does, as the importer is a local there.
  RealAppImporter(SrvGlobals& g, clsAppProcessor& poProc)
      : imp_(g, std::make_shared<AppImportMembers>(g, &poProc)) {}

  void Comp(clsComputer& poComp) override { imp_.Comp(poComp); }
  void MsgType(const std::string& psType) override { imp_.MsgType(psType); }
  void MsgData(const std::string& psData) override { imp_.MsgData(psData); }
  void File(const std::string& psFile) override { imp_.File(psFile); }
  void ImportAppData(bool pbAlwaysImport) override { imp_.ImportAppData(pbAlwaysImport); }
  void CompareAppMsg() override { imp_.CompareAppMsg(); }
  void StopSharing() override { imp_.StopSharing(); }

 private:
  clsAppImp imp_;
};

// The partner as the engine holds it; one held by nobody else when it is
// not in the computer array.
std::shared_ptr<clsComputer> Held(SrvGlobals& g, clsComputer& poComp) {
  // Compared by address, not by ID or name: what is wanted is the shared pointer to this very
  // object.
  for (const auto& comp : g.gaComputers)
    if (comp.get() == &poComp) return comp;
  // A shared pointer that shares nothing: built on an empty one, it points to poComp but never
  // deletes it. The caller must keep poComp alive for as long as the pointer is in use.
  return std::shared_ptr<clsComputer>(std::shared_ptr<clsComputer>(), &poComp);
}

}  // namespace

// Lets code outside build the real importer, whose class is visible in this file alone.
std::unique_ptr<AppImporter> NewRealAppImporter(SrvGlobals& g, clsAppProcessor& poProc) {
  return std::make_unique<RealAppImporter>(g, poProc);
}

clsAppProcessor::~clsAppProcessor() {
  if (g_.mainLog && g_.IsDetailLogging())
    g_.mainLog->WriteToLog("clsAppProcessor.Class_Terminate: processor terminated");
}

namespace {

// Asks the services rather than building the importer here, so a test can supply its own.
std::unique_ptr<AppImporter> NewImporter(SrvGlobals& g, clsAppProcessor& proc) {
  return g.services().NewAppImporter(g, proc);
}

}  // namespace

// The importer gets partner, type, data and file before ImportAppData starts the work. It is
// released on return, also when the import raises; the error is not caught here and reaches the
// caller.
void clsAppProcessor::pmsgImportMsgFile(const std::string& psMsgType, const std::string& psMsgData,
                                        const std::string& psFile, clsComputer& poComp,
                                        bool pbAlwaysImport) {
  const auto importer = NewImporter(g_, *this);
  importer->Comp(poComp);
  importer->MsgType(psMsgType);
  importer->MsgData(psMsgData);
  importer->File(psFile);
  importer->ImportAppData(pbAlwaysImport);
}

void clsAppProcessor::pmsgCompareApp(const std::string& psFile, const std::string& psMsgData,
                                     clsComputer& poComp) {
  const auto importer = NewImporter(g_, *this);
  importer->Comp(poComp);
  // The type is fixed because this door serves one kind of message, and its caller passes none.
  importer->MsgType("CMPAPP");
  importer->MsgData(psMsgData);
  importer->File(psFile);
  importer->CompareAppMsg();
}

void clsAppProcessor::pmsgStopSharing(const std::string& psMsgData, clsComputer& poComp) {
  const auto importer = NewImporter(g_, *this);
  importer->Comp(poComp);
  // No file is set, since this door is given none; the message data carries what is to be stopped.
  importer->MsgType("APPSSH");
  importer->MsgData(psMsgData);
  importer->StopSharing();
}

// The request is an item ID alone, such as "PC1_000007", or an ID, "#%" and a folder path. The
// first form searches the monitored folders, the second looks in the named folder only. Errors of
// type Error end here, so the caller can't tell a refused or failed request from an answered one
// except by the log.
void clsAppProcessor::pmsgAPPASK(clsComputer& poComp, const std::string& psMsgData) {
  Log("clsAppProc.pmsgAPPASK runs: APPASK message received: " + psMsgData);
  try {
    const std::shared_ptr<clsFolderMonitor> fldmon = g_.gofldmon;
    if (!fldmon)
      Raise(91, "clsAppProc.pmsgAPPASK", "Object variable or With block variable not set");
    std::string id;
    ol::mapi::Folder folder;
    ol::mapi::Message item;
    const bool id_alone = psMsgData.find("#%") == std::string::npos;
    if (id_alone) {
      id = psMsgData;
      // Calendars first, then task folders; the first folder holding it.
      for (const int32_t kind : {1, 3}) {
        const std::optional<FolderList> folders = fldmon->GetAllMonFolders(false, kind, false);
        if (!folders) continue;
        for (const ol::mapi::Folder& f : *folders) {
          // Required by the call; whether there are duplicates has no bearing on the answer.
          bool dups = false;
          item = fldmon->FindItemInFolder(id, f, dups);
          // Each search overwrites item, so after the loops it holds either the match or nothing,
          // and folder is set just for a match.
          if (item.IsNothing()) continue;
          folder = f;
          break;
        }
        // The break above leaves the folder loop only; this one keeps the task folders from being
        // searched after a hit in a calendar, which would overwrite item.
        if (!item.IsNothing()) break;
      }
    } else {
      // "#%" is known to be in the text, so there is a second part to read.
      const std::vector<std::string> parts = kxSplit(g_, psMsgData, "#%");
      id = parts[0];
      folder = fldmon->GetFldFromFldPath(parts[1], false, false, false);
      if (folder.IsNothing()) {
        Log("clsAppProc.pmsgAPPASK: folder could not be found!");
        return;
      }
      bool dups = false;
      item = fldmon->FindItemInFolder(id, folder, dups);
    }
    if (item.IsNothing()) {
      Log("clsAppProc.pmsgAPPASK: item could not be found!");
      return;
    }

    clsAppointment app(g_);
    app.AppItem(item, folder);
    // Whoever asks gets only what it is entitled to: a folder it syncs, or
    // an item shared with it.
    const bool allowed =
        fldmon->IsSyncedWithComp(folder, poComp) || (id_alone && app.IsSharedWithComp(poComp));
    // The shared-with test counts only for an ID alone. If the folder is named but not synced with
    // the asker, the request is refused even when the item is shared with it.
    if (!allowed) {
      Log("clsAppProc.pmsgAPPASK: item is not synced with computer " + poComp.Name());
      return;
    }
    app.EventSource(clsAppointment::kAskAnswer);
    // The list holds the asker alone, so other partners of the folder get nothing from this
    // request.
    app.CreateAppMsgData(PartnerList{Held(g_, poComp)});
    Log("clsAppProc.pmsgAPPASK: New app message created for: " + id);
  } catch (const Error&) {
    // With no handler set the error ends here without a trace.
    if (!g_.errHandler) return;
    std::string none;
    g_.errHandler->HandleError("clsAppProc.pmsgAPPASK", none, 0);
  }
}

// Sends a new or changed item through a wrapper of its own. With pcolComps null the partners
// follow from the folder; otherwise the given ones are used. An Error, such as for an item that
// can't be bound, is reported and not passed on.
void clsAppProcessor::CreateAppDataFiles(const ol::Object& poItem, const ol::mapi::Folder& poFld,
                                         bool pbCreateDuplicate, int32_t peEventSource,
                                         const PartnerComps* pcolComps) {
  try {
    // Shared: its marks may be saved once a send batch's files are in place.
    const auto app = std::make_shared<clsAppointment>(g_);
    app->AppItem(poItem, poFld);
    app->EventSource(peEventSource);
    app->CreateDuplicate(pbCreateDuplicate);
    // Copied, because the wrapper may live on after this call while the caller's list need not.
    if (pcolComps) app->MsgsForComps(std::make_shared<PartnerList>(*pcolComps));
    app->CreateAppData();
  } catch (const Error&) {
    if (!g_.errHandler) return;
    std::string none;
    g_.errHandler->HandleError("clsAppProcessor.CreateAppDataFiles", none, 0);
  }
}

}  // namespace tov
