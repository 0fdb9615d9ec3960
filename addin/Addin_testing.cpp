/*
 * Builds the simulated PC the add-in tests run on: it registers an engine factory and the add-in's
 * classes, starts and quits the host, and reads the log. The factory records each engine and gives
 * it a timer that answers a shutdown, which lets the add-in's wait end.
 */
#include "addin/Addin_testing.h"

#include <algorithm>

#include "addin/Connect.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/os/Loop_testing.h"

namespace tov::addin::testing {
namespace {

constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);

}  // namespace

AddinWorld::AddinWorld()
    : pc(lan.AddMachine({.name = "PC1", .desktop = desktop})),
      user(pc),
      world(pc),
      s(world.StandardProfile()),
      services(std::make_shared<tov::testing::FakeServices>()),
      host(pc) {
  // Makes an exception that escapes a loop callback fail the test.
  os::testing::FailOnUncaught(pc.loop());
  services->on_start = [this](SrvGlobals& g, const std::string&) {
    if (report_ready) g.SendMsgToAddin(false, "ExeInitReady");
  };
  pc.classes().Register(kEngineClsid, "", [this](os::Machine& m) {
    auto engine = clsInt::CreateServer(m, services);
    engines.push_back(engine);
    // The fake manager only notes the shutdown; the engine's own loop
    // answers it with "RefsCleaned", as the real one does, and not while it
    // hangs.
    const auto events = services->events;
    // The event list is shared by all engines, so counting starts at what is already there; a new
    // engine does not answer an earlier one's shutdown.
    const auto seen = std::make_shared<size_t>(
        std::count(events->begin(), events->end(), std::string("StopRunning")));
    // The engine's own loop client holds the callback, so a shared pointer in it would keep the
    // engine alive for good.
    std::weak_ptr<clsInt> weak = engine;
    engine->globals().loopClient().SetTimer(
        0, 0, 100, [events, seen, weak](int32_t, uint32_t, int32_t, uint32_t) {
          const size_t now = std::count(events->begin(), events->end(), std::string("StopRunning"));
          const auto self = weak.lock();
          if (now <= *seen || !self) return;
          *seen = now;
          self->globals().SendMsgToAddin(true, "RefsCleaned");
        });
    return engine;
  });
  RegisterAddinClasses(pc);
  apiRegistry reg(pc.registry());
  reg.SetStringValue(kHkcu, "Software\\Tovimer", "created", "test");
}

// Quits while the PC and the other members still exist.
AddinWorld::~AddinWorld() { host.Quit(); }

void AddinWorld::Start(bool with_window) {
  host.Start(with_window);
  // The path is kept because the state is gone after Quit, while the tests still read the log.
  if (const auto state = State(); state && !state->logFolder.empty())
    log_path = state->logFolder + "\\" + state->computerName + "_zoraddin.log";
}

std::vector<std::string> AddinWorld::Log() const {
  if (log_path.empty()) return {};
  return tov::testing::ReadLines(pc, log_path, true);
}

void AddinWorld::SetReg(const std::string& name, const std::string& value) const {
  apiRegistry(pc.registry()).SetStringValue(kHkcu, "Software\\Tovimer", name, value);
}

void AddinWorld::SetReg(const std::string& name, int32_t value) const {
  apiRegistry(pc.registry()).SetLongValue(kHkcu, "Software\\Tovimer", name, value);
}

}  // namespace tov::addin::testing
