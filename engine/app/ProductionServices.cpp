#include "engine/app/ProductionServices.h"

#include "engine/dialogs/frmPsw.h"

namespace tov {

std::shared_ptr<OptionPasswordWindow> ProductionServices::NewPswWindow(SrvGlobals& g) {
  return std::make_shared<frmPsw>(g);
}

}  // namespace tov
