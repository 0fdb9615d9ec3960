#include "engine/app/ProductionServices.h"

#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmPsw.h"
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/items/mail/clsMailProcessor.h"
#include "engine/items/notes/clsNoteProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/wizards/WizardPages.h"
#include "engine/wizards/frmWizard.h"

namespace tov {

std::shared_ptr<clsManager> ProductionServices::NewManager(SrvGlobals& g) {
  return std::make_shared<clsManager>(g);
}

std::shared_ptr<clsProtocolProc> ProductionServices::NewProtocolProc(SrvGlobals& g) {
  return std::make_shared<clsProtocolProc>(g);
}

std::shared_ptr<OptionPasswordWindow> ProductionServices::NewPswWindow(SrvGlobals& g) {
  return std::make_shared<frmPsw>(g);
}

std::shared_ptr<OutlookSide> ProductionServices::NewOutlookNameSpace(SrvGlobals& g) {
  return std::make_shared<OutlookConnection>(ol::Application::Open(g.machine()));
}

std::shared_ptr<clsAppProcessor> ProductionServices::NewAppProcessor(SrvGlobals& g) {
  return std::make_shared<clsAppProcessor>(g);
}

std::shared_ptr<clsContactProcessor> ProductionServices::NewContactProcessor(SrvGlobals& g) {
  return std::make_shared<clsContactProcessor>(g);
}

std::shared_ptr<clsDLprocessor> ProductionServices::NewDLprocessor(SrvGlobals& g) {
  return std::make_shared<clsDLprocessor>(g);
}

std::shared_ptr<clsMailProcessor> ProductionServices::NewMailProcessor(SrvGlobals& g) {
  return std::make_shared<clsMailProcessor>(g);
}

std::shared_ptr<clsNoteProcessor> ProductionServices::NewNoteProcessor(SrvGlobals& g) {
  return std::make_shared<clsNoteProcessor>(g);
}

std::shared_ptr<clsFtpTransfer> ProductionServices::NewFtpTransfer(SrvGlobals& g) {
  return clsFtpTransfer::Create(g);
}

std::shared_ptr<clsJournalProcessor> ProductionServices::NewJournalProcessor(SrvGlobals& g) {
  return std::make_shared<clsJournalProcessor>(g);
}

// Every page is the real one; a step whose page this build lacks makes
// the wizard refuse to open (429) rather than run on a stand-in.
std::shared_ptr<forms::Form> ProductionServices::NewConnectionWizard(SrvGlobals& g) {
  return std::make_shared<frmWizard>(g, MakeConnectionWizardPage);
}

}  // namespace tov
