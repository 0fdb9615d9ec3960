#include "engine/control/EngineServices.h"

#include "engine/control/SharedGlobals.h"
#include "engine/dialogs/frmAbout.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/dialogs/frmCompare.h"
#include "engine/dialogs/frmFldProperties.h"
#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmOptions.h"
#include "engine/dialogs/frmRemDuplicates.h"
#include "engine/dialogs/frmRemoveIDs.h"
#include "engine/dialogs/frmRestoreOneOff.h"
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/items/appointments/AppImporter.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/wizards/frmSyncWiz.h"
#include "platform/core/Error.h"

namespace tov {

// This build has none of these subsystems yet.
std::shared_ptr<clsManager> EngineServices::NewManager(SrvGlobals&) { return nullptr; }
std::shared_ptr<clsProtocolProc> EngineServices::NewProtocolProc(SrvGlobals&) { return nullptr; }
std::shared_ptr<clsContactProcessor> EngineServices::NewContactProcessor(SrvGlobals&) {
  return nullptr;
}
std::shared_ptr<clsDLprocessor> EngineServices::NewDLprocessor(SrvGlobals&) { return nullptr; }
std::shared_ptr<clsAppProcessor> EngineServices::NewAppProcessor(SrvGlobals&) { return nullptr; }
std::shared_ptr<clsNoteProcessor> EngineServices::NewNoteProcessor(SrvGlobals&) { return nullptr; }
std::shared_ptr<clsJournalProcessor> EngineServices::NewJournalProcessor(SrvGlobals&) {
  return nullptr;
}
std::shared_ptr<clsMailProcessor> EngineServices::NewMailProcessor(SrvGlobals&) { return nullptr; }
std::shared_ptr<clsFldDelItmsWrap> EngineServices::NewDelItmsFldWrapper(SrvGlobals& g) {
  return std::make_shared<clsFldDelItmsWrap>(g);
}

std::shared_ptr<clsFolderMonitor> EngineServices::NewFolderMonitor(SrvGlobals& g) {
  return std::make_shared<clsFolderMonitor>(g);
}

std::shared_ptr<OutlookSide> EngineServices::NewOutlookNameSpace(SrvGlobals&) {
  Raise(err::kCannotCreateObject, "Outlook.Application");
}

std::shared_ptr<clsRemDataProcessor> EngineServices::NewRemDataProcessor(SrvGlobals& g) {
  return std::make_shared<clsRemDataProcessor>(g);
}
std::shared_ptr<frmMsgRemUpdates> EngineServices::NewMsgRemUpdates(SrvGlobals& g) {
  return std::make_shared<frmMsgRemUpdatesWindow>(g);
}

std::shared_ptr<forms::Form> EngineServices::NewConnectionWizard(SrvGlobals&) { return nullptr; }
std::shared_ptr<frmSyncWiz> EngineServices::NewSyncWizard(SrvGlobals& g) {
  return std::make_shared<frmSyncWiz>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewAboutWindow(SrvGlobals& g) {
  return std::make_shared<frmAbout>(g);
}
std::shared_ptr<frmOptions> EngineServices::NewOptionsWindow(SrvGlobals& g) {
  return std::make_shared<frmOptions>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewFldPropertiesWindow(SrvGlobals& g) {
  return std::make_shared<frmFldProperties>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewAdvancedOptionsWindow(SrvGlobals& g) {
  return std::make_shared<frmAdvancedOptions>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewCompareWindow(SrvGlobals& g) {
  return std::make_shared<frmCompare>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewRemDuplicatesWindow(SrvGlobals& g) {
  return std::make_shared<frmRemDuplicates>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewRemoveIDsWindow(SrvGlobals& g) {
  return std::make_shared<frmRemoveIDs>(g);
}
std::shared_ptr<forms::Form> EngineServices::NewRestoreOneOffWindow(SrvGlobals& g) {
  return std::make_shared<frmRestoreOneOff>(g);
}
std::shared_ptr<OptionPasswordWindow> EngineServices::NewPswWindow(SrvGlobals&) { return nullptr; }

std::shared_ptr<clsFtpTransfer> EngineServices::NewFtpTransfer(SrvGlobals& g) {
  return clsFtpTransfer::Create(g);
}

std::unique_ptr<AppImporter> EngineServices::NewAppImporter(SrvGlobals& g,
                                                            clsAppProcessor& poProc) {
  return NewRealAppImporter(g, poProc);
}

}  // namespace tov
