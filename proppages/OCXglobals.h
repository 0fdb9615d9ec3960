// The library's one add-in page class object, shared by the pages that are
// open on the machine: the first page makes it, the last one to close
// releases it.
#pragma once

#include <memory>
#include <string>

#include "platform/core/Variant.h"

namespace tov::os {
class Machine;
}
namespace tov::addin {
class clsInterface;
}

namespace tov::proppages {

// The class identifier of the add-in's page class.
inline constexpr const char* kAddinInterfaceClsid = "{03FF218D-583F-4454-AF80-9EB592C35804}";

// Takes a hold on the object, making it when none lives; 429 when the
// add-in's class cannot be created (no hold is taken then).
void InitializeOCX(os::Machine& machine);
// Drops one hold; the last releases the object.
void CleanUPocx(os::Machine& machine);
// The object while any page holds it; null otherwise.
std::shared_ptr<addin::clsInterface> OCXInterface(os::Machine& machine);
// The number of holds (pages open).
int OCXHolders(os::Machine& machine);

// A question to the add-in and a request to it; 91 while no page holds the
// object.
Variant OCXAsk(os::Machine& machine, const std::string& psParam);
void OCXSend(os::Machine& machine, const std::string& psParam, const Variant& pvValue);
// A line for the add-in's log; nothing while no page holds the object.
void OCXLog(os::Machine& machine, const std::string& line);

}  // namespace tov::proppages
