// The engine program. Without a host application to start it, it creates
// the engine the way a client does and runs the connection wizard, as the
// command-line set-up starter does; it ends when the engine's windows have
// closed.
#include <cstdio>
#include <memory>

#include "engine/app/ProductionServices.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/os/Machine.h"

int main() {
  using namespace tov;
  std::unique_ptr<os::Machine> machine;
  try {
    machine = os::Machine::FromEnvironment();
  } catch (const Error& e) {
    std::fprintf(stderr, "tovimer: %s\n", e.Description().c_str());
    return 2;
  }

  auto engine = clsInt::Create(*machine, std::make_shared<ProductionServices>());
  SrvGlobals& g = engine->globals();
  forms::Ui& ui = machine->Service<forms::Ui>();
  ui.SetLog([&g](const std::string& line) {
    if (g.mainLog) g.mainLog->WriteToLog("forms: " + line);
    std::fprintf(stderr, "%s\n", line.c_str());
  });

  try {
    engine->StartWizard();
  } catch (const Error& e) {
    std::fprintf(stderr, "tovimer: error %d: %s\n", e.Number(), e.Description().c_str());
    g.goInt.reset();
    return 1;
  }
  while (!ui.Forms().empty()) {
    machine->loop().DoEvents();
    machine->loop().Sleep(100);
  }

  std::string log;
  try {
    log = machine->files().Resolve(g.logFolder + "\\" + g.computerName + "_Tovimer.log").string();
  } catch (const Error&) {
    log = g.logFolder;
  }
  std::printf(
      "Tovimer engine on computer %s\n"
      "Settings read from %s; log: %s\n"
      "This build has no connection wizard, no folder monitoring and no transport yet:\n"
      "the engine read its settings, reported the missing wizard and stopped. Nothing was "
      "synchronised.\n",
      g.computerName.c_str(), g.settingsKey.c_str(), log.c_str());

  g.CleanUpGlobals();
  g.goInt.reset();
  return 0;
}
