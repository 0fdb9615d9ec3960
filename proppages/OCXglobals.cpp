/*
 * Keeps the shared add-in object and a count of its holders in the machine's service table, so two
 * machines in one process do not share either. InitializeOCX and CleanUPocx have to be called in
 * pairs; the remaining functions read the same state and leave the count alone.
 */
#include "proppages/OCXglobals.h"

#include "addin/clsInterface.h"
#include "platform/core/Error.h"
#include "platform/os/Classes.h"
#include "platform/os/Machine.h"

namespace tov::proppages {
namespace {

// The library's module state, one per machine.
struct OCXState {
  explicit OCXState(os::Machine&) {}
  std::shared_ptr<addin::clsInterface> goInterface;
  int holders = 0;
};

OCXState& State(os::Machine& machine) { return machine.Service<OCXState>(); }

void Log(addin::clsInterface& object, const char* line) {
  object.AcceptOCXparams("log", Variant(line));
}

}  // namespace

void InitializeOCX(os::Machine& machine) {
  OCXState& state = State(machine);
  // The object comes before the count: when CreateAs throws, neither has changed.
  if (!state.goInterface)
    state.goInterface = machine.classes().CreateAs<addin::clsInterface>(kAddinInterfaceClsid);
  ++state.holders;
  Log(*state.goInterface, "OCX:InitializeOCX runs..");
}

void CleanUPocx(os::Machine& machine) {
  OCXState& state = State(machine);
  if (!state.goInterface) return;
  // Logged before the release, while there is still an object to take the line.
  Log(*state.goInterface, "OCX:CleanUPocx runs..");
  if (state.holders > 0) --state.holders;
  if (state.holders == 0) state.goInterface.reset();
}

std::shared_ptr<addin::clsInterface> OCXInterface(os::Machine& machine) {
  return State(machine).goInterface;
}

int OCXHolders(os::Machine& machine) { return State(machine).holders; }

namespace {
// Gives a plain reference without a hold of its own, so OCXAsk and OCXSend keep a shared pointer
// beside it.
addin::clsInterface& Held(os::Machine& machine) {
  const std::shared_ptr<addin::clsInterface>& object = State(machine).goInterface;
  if (!object) Raise(91, "OCXglobals", "Object variable or With block variable not set");
  return *object;
}
}  // namespace

Variant OCXAsk(os::Machine& machine, const std::string& psParam) {
  // Held for the call: a page closed meanwhile does not pull it away.
  const std::shared_ptr<addin::clsInterface> keep = State(machine).goInterface;
  return Held(machine).GetParam(psParam);
}

void OCXSend(os::Machine& machine, const std::string& psParam, const Variant& pvValue) {
  const std::shared_ptr<addin::clsInterface> keep = State(machine).goInterface;
  Held(machine).AcceptOCXparams(psParam, pvValue);
}

void OCXLog(os::Machine& machine, const std::string& line) {
  // Unlike OCXSend, this raises no 91, so a page can log while failing or closing.
  if (const std::shared_ptr<addin::clsInterface> keep = State(machine).goInterface)
    keep->AcceptOCXparams("log", Variant(line));
}

}  // namespace tov::proppages
