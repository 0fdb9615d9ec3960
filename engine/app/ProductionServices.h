// The engine's makers in the program: the real ones, and the groupware
// application of this machine.
#pragma once

#include <memory>

#include "engine/control/EngineServices.h"

namespace tov {

class ProductionServices : public EngineServices {
 public:
  std::shared_ptr<OutlookSide> NewOutlookNameSpace(SrvGlobals& g) override;
};

}  // namespace tov
