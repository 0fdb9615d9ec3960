/*
 * Registers a maker in the machine's class table that gives each engine it creates a
 * ProductionServices of its own.
 */
#include "engine/app/EngineClass.h"

#include "engine/app/ProductionServices.h"
#include "engine/control/clsInt.h"
#include "platform/os/Machine.h"

namespace tov {

void RegisterEngineClass(os::Machine& machine) {
  machine.classes().Register("{54ED457E-7C1C-490B-B861-8C7D16FA7541}", "", [](os::Machine& m) {
    return clsInt::CreateServer(m, std::make_shared<ProductionServices>());
  });
}

}  // namespace tov
