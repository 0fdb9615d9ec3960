/*
 * Supplies the engine's Outlook side by opening the application on the globals' machine.
 */
#include "engine/app/ProductionServices.h"

#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"

namespace tov {

std::shared_ptr<OutlookSide> ProductionServices::NewOutlookNameSpace(SrvGlobals& g) {
  // Nothing is kept here, so each call makes another connection.
  return std::make_shared<OutlookConnection>(ol::Application::Open(g.machine()));
}

}  // namespace tov
