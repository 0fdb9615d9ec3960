/*
 * Builds the engine's real objects on request: its processors, monitor, windows and transfers. A
 * caller passes its globals to a virtual maker and gets back a new object, so a derived class can
 * replace single makers and leave the rest as they are. Nothing is cached here: two calls give two
 * objects, and a caller that needs one shared instance has to keep the pointer. The Outlook name
 * space is the exception, as its maker here raises an error.
 */
#include "engine/control/EngineServices.h"

#include "engine/control/SharedGlobals.h"
#include "engine/dialogs/frmAbout.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/dialogs/frmCompare.h"
#include "engine/dialogs/frmFldProperties.h"
#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmOptions.h"
#include "engine/dialogs/frmPsw.h"
#include "engine/dialogs/frmRemDuplicates.h"
#include "engine/dialogs/frmRemoveIDs.h"
#include "engine/dialogs/frmRestoreOneOff.h"
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/items/appointments/AppImporter.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "engine/wizards/WizardPages.h"
#include "engine/wizards/frmSyncWiz.h"
#include "engine/wizards/frmWizard.h"
#include "platform/core/Error.h"

namespace tov {

// The globals go through make_shared as a reference, so the manager works on the caller's own
// SrvGlobals and not on a copy. The same holds for the makers below that use make_shared.
std::shared_ptr<clsManager> EngineServices::NewManager(SrvGlobals& g) {
  return std::make_shared<clsManager>(g);
}
std::shared_ptr<clsProtocolProc> EngineServices::NewProtocolProc(SrvGlobals& g) {
  return std::make_shared<clsProtocolProc>(g);
}
std::shared_ptr<clsContactProcessor> EngineServices::NewContactProcessor(SrvGlobals& g) {
  return std::make_shared<clsContactProcessor>(g);
}
std::shared_ptr<clsDLprocessor> EngineServices::NewDLprocessor(SrvGlobals& g) {
  return std::make_shared<clsDLprocessor>(g);
}
std::shared_ptr<clsAppProcessor> EngineServices::NewAppProcessor(SrvGlobals& g) {
  return std::make_shared<clsAppProcessor>(g);
}
std::shared_ptr<clsNoteProcessor> EngineServices::NewNoteProcessor(SrvGlobals& g) {
  return std::make_shared<clsNoteProcessor>(g);
}
std::shared_ptr<clsJournalProcessor> EngineServices::NewJournalProcessor(SrvGlobals& g) {
  return std::make_shared<clsJournalProcessor>(g);
}
std::shared_ptr<clsMailProcessor> EngineServices::NewMailProcessor(SrvGlobals& g) {
  return std::make_shared<clsMailProcessor>(g);
}

std::shared_ptr<clsFolderMonitor> EngineServices::NewFolderMonitor(SrvGlobals& g) {
  return std::make_shared<clsFolderMonitor>(g);
}

// There is no return because Raise leaves by throwing; callers must expect the error and not test
// for null. A real connection comes only from an override.
std::shared_ptr<OutlookSide> EngineServices::NewOutlookNameSpace(SrvGlobals&) {
  Raise(err::kCannotCreateObject, "Outlook.Application");
}

std::shared_ptr<clsRemDataProcessor> EngineServices::NewRemDataProcessor(SrvGlobals& g) {
  return std::make_shared<clsRemDataProcessor>(g);
}
// The window class made here is a subclass of the type returned, so callers depend on
// frmMsgRemUpdates alone.
std::shared_ptr<frmMsgRemUpdates> EngineServices::NewMsgRemUpdates(SrvGlobals& g) {
  return std::make_shared<frmMsgRemUpdatesWindow>(g);
}

// Every page is the real one; a step whose page is missing makes the wizard
// refuse to open (429) rather than run on a stand-in.
std::shared_ptr<forms::Form> EngineServices::NewConnectionWizard(SrvGlobals& g) {
  // The wizard receives the page maker as a function and no finished pages.
  return std::make_shared<frmWizard>(g, MakeConnectionWizardPage);
}
std::shared_ptr<frmSyncWiz> EngineServices::NewSyncWizard(SrvGlobals& g) {
  return std::make_shared<frmSyncWiz>(g);
}
// Callers see just a forms::Form, but the shared pointer still destroys the object as the frmAbout
// it was made as.
std::shared_ptr<forms::Form> EngineServices::NewAboutWindow(SrvGlobals& g) {
  return std::make_shared<frmAbout>(g);
}
// Returned as frmOptions and not as a plain form, so the caller can reach the window's own
// members.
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
// OptionPasswordWindow is not itself a form: a caller sets the caption and explanation through it
// and gets the form to show from Window().
std::shared_ptr<OptionPasswordWindow> EngineServices::NewPswWindow(SrvGlobals& g) {
  return std::make_shared<frmPsw>(g);
}

// Construction is left to the class's own Create, unlike the make_shared makers.
std::shared_ptr<clsFtpTransfer> EngineServices::NewFtpTransfer(SrvGlobals& g) {
  return clsFtpTransfer::Create(g);
}

// A unique pointer, since an importer serves one message and has a single owner.
std::unique_ptr<AppImporter> EngineServices::NewAppImporter(SrvGlobals& g,
                                                            clsAppProcessor& poProc) {
  return NewRealAppImporter(g, poProc);
}

}  // namespace tov
