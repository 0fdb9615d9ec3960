// The engine's entry in the machine's class table.
#pragma once

namespace tov {
namespace os {
class Machine;
}

// The engine class {54ED457E-…}, made with this build's makers.
void RegisterEngineClass(os::Machine& machine);

}  // namespace tov
