// The engine program. Without a host application to start it, it starts the
// engine the way the alternative add-in does: it listens to the engine's
// messages, sends "Start" for this machine's profile and runs the message
// loop on the real clock. Ctrl-C or SIGTERM close the engine as the add-in
// does when the host closes. With --wizard it runs only the connection
// wizard, as the command-line set-up starter does.
#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/app/CommandLine.h"
#include "engine/app/ProductionServices.h"
#include "engine/app/Signals.h"
#include "engine/foundation/clsLogging.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "platform/core/Error.h"
#include "platform/forms/Headless.h"
#include "platform/forms/Ui.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"
#include "platform/os/Machine.h"
#if TOVIMER_WITH_QT
#include "platform/forms/qt/QtSession.h"
#endif

namespace {

using namespace tov;

// How long the add-in waits for the engine to clean up.
constexpr int64_t kShutdownWaitMs = 180000;

std::string Text(const Variant& v) { return v.IsEmpty() || v.IsNull() ? "" : v.ToString(); }

// The add-in's side of the engine's messages: each one printed.
class PrintingSink : public clsIntEvents {
 public:
  void SendByExe(const std::string& psCall, const Variant& p1, const Variant& p2, const Variant& p3,
                 const Variant& p4) override {
    std::printf("engine: %s(%s;%s;%s;%s)\n", psCall.c_str(), Text(p1).c_str(), Text(p2).c_str(),
                Text(p3).c_str(), Text(p4).c_str());
    std::fflush(stdout);
    if (psCall == "ExeInitReady") init_ready = true;
    if (psCall == "NotLoggedOn") not_logged_on = true;
  }
  bool init_ready = false;
  bool not_logged_on = false;
};

using app::Signals;

// Unattended windows with the system's own message window told: its
// caption and text on the console (standard error) and in the log, then the
// answer nobody gives, which the headless backend logs as it takes it.
class TellingBackend : public forms::HeadlessBackend {
 public:
  explicit TellingBackend(forms::Ui& ui) : HeadlessBackend(ui), ui_(ui) {}
  void OnShow(forms::Form& form, bool modal) override {
    if (form.Name() == "frmMessage" &&
        form.UnattendedAnswer().kind != forms::Answer::Kind::kLeaveOpen) {
      std::string text;
      if (const forms::Control* message = form.FindControl("lblMessage"))
        text = message->ShownText();
      // One line: the answer follows on the next, as the backend takes it.
      std::string line;
      for (const char c : text)
        if (c != '\r') line += c == '\n' ? ' ' : c;
      ui_.Log("frmMessage \"" + form.Caption() + "\": " + line);
    }
    HeadlessBackend::OnShow(form, modal);
  }

 private:
  forms::Ui& ui_;
};

// The real windows when Qt is built and a display answers, else none: the
// forms run headless and unattended. A display that fails is told once.
struct Windows {
#if TOVIMER_WITH_QT
  std::unique_ptr<forms::qt::QtSession> session;
#endif
  bool real() const {
#if TOVIMER_WITH_QT
    return session != nullptr;
#else
    return false;
#endif
  }
  const char* name() const { return real() ? "qt" : "headless"; }
  // How long the loop waits between its turns: one frame with windows.
  int wait_ms(int headless) const { return real() ? 20 : headless; }
};

Windows StartWindows(os::Machine& machine, const char* program) {
  Windows windows;
#if TOVIMER_WITH_QT
  std::string why;
  windows.session = forms::qt::QtSession::Start(machine.Service<forms::Ui>(), program, why);
  if (!windows.session && !why.empty())
    std::fprintf(stderr, "%s: %s; the windows run headless and unattended\n", program, why.c_str());
#else
  (void)machine, (void)program;
#endif
  return windows;
}

std::string MainLogPath(os::Machine& machine, const SrvGlobals& g) {
  try {
    return machine.files().Resolve(g.logFolder + "\\" + g.computerName + "_Tovimer.log").string();
  } catch (const Error&) {
    return g.logFolder;
  }
}

// The last failure the engine logged, for the reason of a failed start.
std::string LastLoggedError(const std::string& log) {
  std::FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return {};
  std::string last;
  char line[4096];
  while (std::fgets(line, sizeof line, f)) {
    const char* at = std::strstr(line, "error# ");
    if (!at) continue;
    last = at;
    while (!last.empty() && (last.back() == '\n' || last.back() == '\r')) last.pop_back();
  }
  std::fclose(f);
  return last;
}

// A start refused before the engine ran (the profile held by another
// engine) is told in the main log too, appended to what is there.
void LogRefusedStart(os::Machine& machine, const std::string& reason) {
  try {
    auto engine = clsInt::Create(machine, std::make_shared<ProductionServices>());
    SrvGlobals& g = engine->globals();
    g.InitSharedGlobals(true, "");
    if (g.mainLog) g.mainLog->WriteToLog("tovimer: the engine did not start: " + reason);
    g.goInt.reset();
  } catch (const Error&) {
    // Standard output has told it already.
  }
}

int RunWizard(os::Machine& machine, const Windows& windows, app::StopOnSignal& stop) {
  auto engine = clsInt::Create(machine, std::make_shared<ProductionServices>());
  SrvGlobals& g = engine->globals();
  forms::Ui& ui = machine.Service<forms::Ui>();
  try {
    engine->StartWizard();
  } catch (const Error& e) {
    std::fprintf(stderr, "tovimer: error %d: %s\n", e.Number(), e.Description().c_str());
    g.goInt.reset();
    return 1;
  }
  // What the wizard writes from here on tells how it ended.
  std::vector<std::pair<std::string, long>> logs;
  for (const char* suffix : {"_Tovimer.log", "_zorwiz.log"}) {
    std::string path;
    try {
      path = machine.files().Resolve(g.logFolder + "\\" + g.computerName + suffix).string();
    } catch (const Error&) {
      continue;
    }
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    logs.emplace_back(path, ec ? 0L : static_cast<long>(size));
  }
  while (!ui.Forms().empty() && !stop.stopped()) {
    machine.loop().DoEvents();
    stop.Wait(windows.wait_ms(100));
  }
  if (stop.stopped()) {
    // Closed as its close box would: what the wizard had not saved stays unsaved.
    std::printf("closing\n");
    std::fflush(stdout);
    for (forms::Form* form : std::vector<forms::Form*>(ui.Forms())) {
      const forms::FormRef ref = form->Ref();
      if (ref.get()) ref.get()->Unload();
    }
    machine.loop().DoEvents();
  }
  std::string saved;
  for (const auto& [path, from] : logs) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) continue;
    std::fseek(f, from, SEEK_SET);
    char line[4096];
    while (std::fgets(line, sizeof line, f))
      if (const char* at = std::strstr(line, "-mode config info saved to reg")) {
        const char* mode = at;
        while (mode > line && mode[-1] != ' ') --mode;
        saved = std::string(mode, at);
      }
    std::fclose(f);
  }
  if (saved.empty())
    std::printf("tovimer: the connection wizard was closed without saving%s\n",
                stop.stopped() ? " (the program was asked to end)" : "");
  else
    std::printf("tovimer: the connection wizard finished and saved the %s-mode settings\n",
                saved.c_str());
  g.CleanUpGlobals();
  g.goInt.reset();
  std::printf("tovimer: the wizard has shut down cleanly\n");
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string option;
  if (const std::optional<int> end = app::HandleCommandLine(
          argc, argv, "tovimer",
          "Runs the Tovimer engine for this computer's groupware profile, as the add-in does "
          "when the host starts it.",
          {{"--wizard", "runs the connection wizard alone, as the set-up starter does"}}, option))
    return *end;
  const bool wizard = option == "--wizard";
  // A crash still leaves the logs' last lines.
  clsLogging::FlushOnFatalSignals();
  std::unique_ptr<os::Machine> machine;
  try {
    machine = os::Machine::FromEnvironment();
  } catch (const Error& e) {
    std::fprintf(stderr, "tovimer: %s\n", e.Description().c_str());
    return 2;
  }
  Signals signals;
  if (!signals.ok()) {
    std::fprintf(stderr, "tovimer: cannot listen for signals: %s\n", std::strerror(errno));
    return 2;
  }
  app::StopOnSignal stop(machine->loop(), machine->Service<forms::Ui>(), signals);
  if (wizard) {
    const Windows windows = StartWindows(*machine, "tovimer");
    std::printf("ui: %s\n", windows.name());
    std::fflush(stdout);
    return RunWizard(*machine, windows, stop);
  }

  // After the signals are blocked, so that Qt's threads leave them to the
  // loop too; made before the engine and gone after it.
  const Windows windows = StartWindows(*machine, "tovimer");

  std::string version, profile;
  try {
    version = ol::Application::Open(*machine).Version();
    profile = ol::Outlook::Of(*machine).DefaultProfile();
  } catch (const Error& e) {
    const std::string reason = "error " + std::to_string(e.Number()) + ": " + e.Description();
    std::printf("tovimer: the engine did not start: %s\n", reason.c_str());
    std::fflush(stdout);
    LogRefusedStart(*machine, reason);
    return 1;
  }

  auto engine = clsInt::Create(*machine, std::make_shared<ProductionServices>());
  SrvGlobals& g = engine->globals();
  auto sink = std::make_shared<PrintingSink>();
  engine->Advise(sink);
  forms::Ui& ui = machine->Service<forms::Ui>();
  ui.SetLog([&g](const std::string& line) {
    if (g.mainLog) g.mainLog->WriteToLog("forms: " + line);
    std::fprintf(stderr, "%s\n", line.c_str());
  });

  TellingBackend telling(ui);
  if (!windows.real()) ui.UseBackend(&telling);
  struct Restore {
    forms::Ui& ui;
    bool on;
    ~Restore() {
      if (on) ui.UseBackend(nullptr);
    }
  } restore{ui, !windows.real()};
  std::printf("Tovimer engine on computer %s\nui: %s\n", machine->ComputerName().c_str(),
              windows.name());
  std::fflush(stdout);
  engine->AcceptCommand(vbFalse, "Start", Variant(""), Variant(version), Variant(false),
                        Variant("fromAltAddin"));

  os::MessageLoop& loop = machine->loop();
  bool reported = false;
  bool closing = false;
  std::chrono::steady_clock::time_point give_up{};
  std::string log;
  while (!g.gbTimersStopped) {
    loop.DoEvents();
    if (!reported && !g.timers().IsTimerSet("Start")) {
      reported = true;
      log = MainLogPath(*machine, g);
      std::printf("profile: %s\nmode: %s\nmain log: %s\n", profile.c_str(),
                  g.connectModeName.empty() ? "not configured" : g.connectModeName.c_str(),
                  log.c_str());
      if (!sink->init_ready) {
        std::string reason =
            sink->not_logged_on ? "not logged on to the profile" : LastLoggedError(log);
        if (reason.empty()) reason = "the start ended without telling why";
        std::printf("tovimer: the engine did not start: %s\n", reason.c_str());
        if (!g.gbCleaningUp) g.CleanUpGlobals();
        g.goInt.reset();
        return 1;
      }
      std::printf("running; Ctrl-C or SIGTERM ends it\n");
      std::fflush(stdout);
    }
    if (closing && std::chrono::steady_clock::now() > give_up) {
      std::printf("tovimer: the engine did not clean up within %lld ms\n",
                  static_cast<long long>(kShutdownWaitMs));
      g.goInt.reset();
      return 1;
    }
    if (stop.Wait(windows.wait_ms(50)) && !closing) {
      closing = true;
      give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(kShutdownWaitMs);
      std::printf("closing\n");
      std::fflush(stdout);
      engine->AcceptCommand(vbFalse, "OutlookClosing");
    }
  }
  std::printf("tovimer: the engine has shut down cleanly\n");
  g.goInt.reset();
  return 0;
}
