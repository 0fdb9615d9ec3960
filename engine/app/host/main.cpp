// The host program: the groupware application's stand-in with the add-in
// loaded. It opens the default profile with one explorer on the Inbox, lets
// the add-in start the engine, runs the message loop on the real clock with
// the console on standard input (type "help") and, on "quit", SIGINT or
// SIGTERM, closes as the person closing it would: the add-in hands the
// engine its shutdown and cleans up. The end of the input changes nothing.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>

#include "addin/AddinGlobals.h"
#include "addin/Connect.h"
#include "engine/app/CommandLine.h"
#include "engine/app/EngineClass.h"
#include "engine/app/Signals.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/forms/Ui.h"
#include "platform/ol/Host.h"
#include "platform/ol/HostConsole.h"
#include "platform/os/Machine.h"
#if TOVIMER_WITH_QT
#include "platform/forms/qt/QtSession.h"
#endif
#include "proppages/PageClasses.h"
#include "proppages/ctlFolderSync.h"
#include "proppages/ctlQuenbyOptions.h"

namespace {

using namespace tov;

// How long the engine may take to finish its clean-up after the add-in's.
constexpr int64_t kEngineEndWaitMs = 180000;

using app::Signals;

// The add-in's and the engine's logs lie side by side.
std::string LogPath(os::Machine& machine, const addin::AddinGlobals& g, const char* suffix) {
  try {
    return machine.files().Resolve(g.logFolder + "\\" + g.computerName + suffix).string();
  } catch (const Error&) {
    return g.logFolder;
  }
}

bool EngineRunning(os::Machine& machine) {
  int32_t id = 0;
  return machine.processes().IsProcessRunning("Tovimer.exe", id);
}

}  // namespace

int main(int argc, char** argv) {
  std::string option;
  if (const std::optional<int> end = app::HandleCommandLine(
          argc, argv, "tovimer-host",
          "The groupware program with the Tovimer add-in: opens this computer's profile, lets "
          "the add-in start the engine and reads commands on standard input (type help).",
          {}, option))
    return *end;
  // A crash still leaves the logs' last lines.
  clsLogging::FlushOnFatalSignals();
  std::unique_ptr<os::Machine> machine;
  try {
    machine = os::Machine::FromEnvironment();
  } catch (const Error& e) {
    std::fprintf(stderr, "tovimer-host: %s\n", e.Description().c_str());
    return 2;
  }
  Signals signals;
  if (!signals.ok()) {
    std::fprintf(stderr, "tovimer-host: cannot listen for signals: %s\n", std::strerror(errno));
    return 2;
  }
  forms::Ui& ui = machine->Service<forms::Ui>();
  ui.SetLog([](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); });
  // Real windows when Qt is built and a display answers; the console stays
  // a console. After the signals are blocked, so that Qt's threads leave
  // them to the loop.
#if TOVIMER_WITH_QT
  std::string why;
  const std::unique_ptr<forms::qt::QtSession> windows =
      forms::qt::QtSession::Start(ui, "tovimer-host", why);
  if (!windows && !why.empty())
    std::fprintf(stderr, "tovimer-host: %s; the windows run headless and unattended\n",
                 why.c_str());
  const bool real_windows = windows != nullptr;
#else
  const bool real_windows = false;
#endif

  int code = 0;
  {
    ol::Host host(*machine);
    try {
      RegisterEngineClass(*machine);
      addin::RegisterAddinClasses(*machine);
      proppages::RegisterPageClasses(*machine);
      host.PropertyPages(proppages::kFolderSyncProgId, proppages::kOptionsProgId);
      host.Start(true);
    } catch (const Error& e) {
      std::printf("tovimer-host: the host did not start: error %d: %s\n", e.Number(),
                  e.Description().c_str());
      return 1;
    }
    std::printf("Tovimer host on computer %s; add-ins:", machine->ComputerName().c_str());
    for (const std::string& prog_id : host.Addins()) std::printf(" %s", prog_id.c_str());
    std::printf("\nui: %s\n", real_windows ? "qt" : "headless");
    if (const auto state = addin::AddinGlobals::Find(*machine); state && state->mainLog) {
      std::printf("add-in log: %s\n", LogPath(*machine, *state, "_zoraddin.log").c_str());
      std::printf("engine log: %s\n", LogPath(*machine, *state, "_Tovimer.log").c_str());
    }
    std::printf("running; type help for the commands; quit, Ctrl-C or SIGTERM closes it\n");
    std::fflush(stdout);

    os::MessageLoop& loop = machine->loop();
    {
      ol::HostConsole console(host, STDIN_FILENO, stdout, !real_windows);
      // A signal ends what waits (a window, a box asking on the console)
      // and closes the host as "quit" does.
      app::StopOnSignal stop(loop, ui, signals, [&console] { console.Stop(); });
      while (!console.QuitAsked() && !stop.Wait(real_windows ? 20 : 50)) loop.DoEvents();
    }
    std::printf("closing\n");
    std::fflush(stdout);

    const std::shared_ptr<addin::AddinGlobals> state = addin::AddinGlobals::Find(*machine);
    host.Quit();
    if (state && !state->gbTerminated) {
      std::printf("tovimer-host: the add-in did not clean up\n");
      code = 1;
    }
    const auto give_up =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(kEngineEndWaitMs);
    while (EngineRunning(*machine) && std::chrono::steady_clock::now() < give_up) {
      loop.DoEvents();
      signals.Wait(20);
    }
    if (EngineRunning(*machine)) {
      std::printf("tovimer-host: the engine did not shut down within %lld ms\n",
                  static_cast<long long>(kEngineEndWaitMs));
      code = 1;
    }
  }
  if (code == 0) std::printf("tovimer-host: the add-in and the engine have shut down cleanly\n");
  std::fflush(stdout);
  return code;
}
