// The item conversion of a synced calendar of 1,000 and of 10,000
// appointments as an older version left them (their IDs in user
// properties): every tick of 500 items back to back, the Deleted Items
// phase and the end of the run included.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/syncdata/clsConvert.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov {
namespace {

// Each round builds a whole profile of its own, because a conversion uses up its input: once the
// user properties have moved, a second run over the same items would measure something else. The
// clock stands still while the profile is built.
void ConvertCalendar(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    os::testing::TempDir tmp;
    os::testing::Lan lan(tmp.path());
    os::Machine& pc = lan.AddMachine({.name = "PC1", .zone = "UTC"});
    ol::testing::OutlookWorld world(pc);
    const ol::testing::Standard s = world.StandardProfile();
    testing::TestSrvGlobals g(pc, std::make_shared<testing::FakeServices>());
    g.InitSharedGlobals(false, "");
    g.goRDOSession = world.Session();
    g.outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc));
    g.goOutl = g.outlook->Application();
    g.goredUtil = std::make_shared<MapiUtilsObject>(pc);
    auto monitor = std::make_shared<testing::TestFolderMonitor>(g);
    g.gofldmon = monitor;
    g.goAppProc = std::make_shared<clsAppProcessor>(g);
    auto partner = std::make_shared<clsComputer>(g);
    partner->ID("L001");
    partner->Name("PC2");
    partner->SyncAppFolders(";PC10001;");
    g.gaComputers = {partner};
    // The hidden item gives the calendar the folder ID "PC10001", the same ID that stands between
    // semicolons in the partner's folder list above. The two must agree for the calendar to count
    // as synced with PC2.
    world.NewHidden(s.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    for (int i = 1; i <= count; ++i) {
      const ol::mapi::Message item = world.NewItem(s.calendar)
                                         .Set("Subject", "Meeting " + std::to_string(i))
                                         .Set("Location", "Room " + std::to_string(i % 40))
                                         .Save();
      item.UserProperties().Add("kxSCid", ol::olText).Value(Variant("PC2_" + std::to_string(i)));
      item.Save();
    }
    // Wrapped only now, with the folder ID and the items already stored.
    const auto wrap = FolderMonitorTesting::Wrap(*monitor, s.calendar, true);
    auto job = std::make_shared<clsConvert>(g);
    job->CvnID(-1);
    job->FldWrappers({wrap});
    state.ResumeTiming();

    job->CnvSetFolderIDinItemsStart();
    int ticks = 0;
    // The loop takes the place of the timer, so no waiting between ticks is measured. 1,000 items
    // need two full batches, one tick that finds the folder at its end and one for the Deleted
    // Items.
    while (!job->Ready()) {
      job->CnvSetFolderIDinItems();
      ++ticks;
    }

    state.PauseTiming();
    // Positions count from 1, so this is the last item; a run that stopped after an earlier batch
    // is reported as an error instead of a good time.
    if (monitor->GetItemID(s.calendar.Items().Item(count)).empty())
      state.SkipWithError("the calendar was not converted");
    state.counters["ticks"] = ticks;
    g.goAppProc.reset();
    g.gofldmon.reset();
    state.ResumeTiming();
  }
  state.counters["items"] = count;
}

// One iteration per size, so each reported time is that of a single complete run.
BENCHMARK(ConvertCalendar)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
