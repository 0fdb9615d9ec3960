// The start of a connection-wizard run and the copy of a finished partner.
#pragma once

#include <memory>

namespace tov {

class SrvGlobals;
class clsComputer;
class frmWizard;

namespace WizConnectGeneral {

// The first step of the wizard's load: marks it cancelled, turns the
// engine's log to the wizard log (new at each start), holds the engine's
// processing in a normal run and makes the partner collection when there
// is none. Failures go to the caller.
void InitConnectionWizard(SrvGlobals& g, frmWizard& wizard);
// The program's and the system's versions into the log.
void SetVersions(SrvGlobals& g);
// A new record with the partner's identity, logon (only when it logs on),
// paths and share data; it has no registry key yet.
std::shared_ptr<clsComputer> CopyComputer(SrvGlobals& g, const clsComputer& poComp);

}  // namespace WizConnectGeneral
}  // namespace tov
