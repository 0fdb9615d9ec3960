// Two jobs of the advanced options whose cost grows with the person's data:
// the removal of subject prefixes over a calendar of 1,000 appointments of
// which 100 carry a prefix and of 10,000 of which 1,000 do (only the
// changed items are saved), and the support mail's search of the main log
// for a logged error, over logs of 500,000 and 4,999,999 bytes holding
// none (the whole log is read; the person then declines the mail). Each
// figure is the click alone, the question answered at once.
#include <benchmark/benchmark.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "engine/control/OutlookConnection.h"
#include "engine/dialogs/frmAdvancedOptions.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "platform/ol/ObjectModel.h"

namespace tov {
namespace {

// The options dialog's world of the unit tests: PC1 with its engine, its
// logs in a data folder of their own.
class World : public testing::MonitorWorld {
 public:
  World() {
    logs_ = tmp_.path() / "data" / "tovimer";
    std::filesystem::create_directories(logs_);
    g().logFolder = logs_.string();
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().outlookYear = 2013;
    g().gbInitReady = true;
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
  }
  void TestBody() override {}
  using MonitorWorld::mon;
  using MonitorWorld::s_;
  using MonitorWorld::ui_;
  using MonitorWorld::w_;

  // Opens the dialog on the tab, has the person click the button (answering the
  // question with `answer`) and close it; returns the click's seconds.
  double TimeClick(int16_t tab, const char* button, int16_t index, const char* answer) {
    double seconds = -1;
    forms::testing::Script& script = ui_.On("frmAdvancedOptions").Tab("tabAO", tab);
    if (tab == 1) script.Tab("tabItems", 2);
    script
        .Do("click",
            [&](forms::Form& f) {
              forms::Control* c = f.FindControl(button, index);
              const auto start = std::chrono::steady_clock::now();
              const bool clicked = c && c->UserClick();
              seconds =
                  std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
              return clicked;
            })
        .Click("cmdCancel");
    ui_.On("frmMessage").Click(answer);
    auto f = std::make_shared<frmAdvancedOptions>(g());
    g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    return seconds;
  }

  std::filesystem::path logs_;
};

void RemovePrefixes(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const int prefixed = count / 10;
  for (auto _ : state) {
    World w;
    for (int i = 0; i < count; ++i) {
      const std::string subject = "Meeting " + std::to_string(i);
      w.w_.NewItem(w.s_.calendar).Set("Subject", i < prefixed ? "[AB] " + subject : subject).Save();
    }
    FolderMonitorTesting::Wrap(w.mon(), w.s_.calendar);
    const double seconds = w.TimeClick(1, "cmdRemPrefixes", 0, "cmdOk");
    int left = 0;
    for (const ol::mapi::Message& m : w.s_.calendar.Items()) left += m.Subject().starts_with("[");
    if (seconds < 0 || left != 0) state.SkipWithError("the prefixes were not all removed");
    state.SetIterationTime(seconds);
  }
  state.counters["items"] = count;
  state.counters["prefixed"] = prefixed;
}

void SearchLogForError(benchmark::State& state) {
  const auto bytes = static_cast<size_t>(state.range(0));
  for (auto _ : state) {
    World w;
    // Lines of a log as the engine writes them, none holding the marker.
    std::string text;
    const std::string line =
        "12/19/2026 9:00:00 AM clsFolderMonitor.ProcessModifiedFld: folder Calendar inspected\r\n";
    while (text.size() + line.size() <= bytes) text += line;
    text.resize(bytes, 'x');
    std::ofstream(w.logs_ / "PC1_Tovimer.log", std::ios::binary) << text;
    const double seconds = w.TimeClick(3, "cmdEmail", -1, "cmdCancel");
    if (seconds < 0 || w.ui_.ShownNamed("frmMessage").size() != 1)
      state.SkipWithError("the person was not asked");
    state.SetIterationTime(seconds);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
}

BENCHMARK(RemovePrefixes)
    ->Arg(1000)
    ->Arg(10000)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);
BENCHMARK(SearchLogForError)
    ->Arg(500000)
    ->Arg(4999999)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
