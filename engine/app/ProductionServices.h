// The engine's makers as this build has them: the objects of the
// subsystems built so far, none for the rest.
#pragma once

#include <memory>

#include "engine/control/EngineServices.h"

namespace tov {

class ProductionServices : public EngineServices {
 public:
  std::shared_ptr<clsManager> NewManager(SrvGlobals& g) override;
  std::shared_ptr<clsProtocolProc> NewProtocolProc(SrvGlobals& g) override;
  std::shared_ptr<OptionPasswordWindow> NewPswWindow(SrvGlobals& g) override;
  std::shared_ptr<OutlookSide> NewOutlookNameSpace(SrvGlobals& g) override;
  std::shared_ptr<clsAppProcessor> NewAppProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsContactProcessor> NewContactProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsDLprocessor> NewDLprocessor(SrvGlobals& g) override;
  std::shared_ptr<clsNoteProcessor> NewNoteProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsMailProcessor> NewMailProcessor(SrvGlobals& g) override;
  std::shared_ptr<clsFtpTransfer> NewFtpTransfer(SrvGlobals& g) override;
  std::shared_ptr<clsJournalProcessor> NewJournalProcessor(SrvGlobals& g) override;
  std::shared_ptr<forms::Form> NewConnectionWizard(SrvGlobals& g) override;
};

}  // namespace tov
