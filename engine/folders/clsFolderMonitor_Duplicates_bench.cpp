// The duplicate removal of a calendar of 1,000 appointments holding 10
// duplicate pairs and of 10,000 holding 100: every appointment looked up on
// its logical ID through the appointment processor, each duplicate's delete
// message counted (not written) and the duplicate moved into the
// duplicates sub-folder.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "platform/core/Date.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

// RemDuplicatesInFld makes its messages through this virtual call, so the override keeps message
// writing out of the measured time and leaves a count to check against the pairs.
class BenchMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  void CreateItemDelMsg(const std::string&, const ol::mapi::Folder&, const PartnerList*,
                        bool) override {
    ++deleted;
  }
  int deleted = 0;
};

// Each pass builds a fresh world with the timer paused, because the run itself uses up the
// duplicates. A count of 1,000 gives 10 pairs, made of 990 different appointments and 10 repeats.
void RemoveDuplicates(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const int pairs = count / 100;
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
    auto monitor = std::make_shared<BenchMonitor>(g);
    g.gofldmon = monitor;
    g.goAppProc = std::make_shared<clsAppProcessor>(g);
    auto partner = std::make_shared<clsComputer>(g);
    partner->ID("L001");
    partner->Name("PC2");
    // The same folder ID appears in the calendar's hidden message and in each item's kxFldID, so
    // change the three together.
    partner->SyncAppFolders(";PC10001;");
    g.gaComputers = {partner};
    world.NewHidden(s.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    // Each appointment an hour of its own and an ID; the first `pairs` once
    // more, with IDs of their own.
    const Date first = Date::FromParts(2030, 1, 7, 8, 0);
    int next_id = 0;
    const auto add = [&](int i) {
      const Date start = first.AddSeconds(int64_t{3600} * i);
      std::string id = std::to_string(++next_id);
      // Pads the number to six digits: 7 becomes PC1_000007. The padding length is unsigned, so
      // the number may not grow past six digits; 10,000 items need five.
      id = "PC1_" + std::string(6 - id.size(), '0') + id;
      world.NewItem(s.calendar)
          .Named(ol::kProgramSet, "kxSCid", id)
          .Named(ol::kProgramSet, "kxFldID", "PC10001")
          .Set("Subject", "Meeting " + std::to_string(i))
          .Set("Start", start)
          .Set("End", start.AddSeconds(1800))
          .Set("Location", "Room " + std::to_string(i % 40))
          .Save();
    };
    for (int i = 0; i < count - pairs; ++i) add(i);
    // The same i gives the same subject, start, end and place, so these match an earlier
    // appointment on the logical ID while carrying an ID of their own.
    for (int i = 0; i < pairs; ++i) add(i);
    FolderMonitorTesting::Wrap(*monitor, s.calendar, true);
    state.ResumeTiming();

    const int32_t removed = monitor->RemDuplicatesInFld(s.calendar, nullptr);

    state.PauseTiming();
    // For 1,000 appointments this asks for 10 removed, 10 messages and 990 left; anything else
    // marks the run as an error, so incomplete work doesn't pass as a fast time.
    if (removed != pairs || monitor->deleted != pairs ||
        s.calendar.Items().Count() != count - pairs)
      state.SkipWithError(
          ("removed " + std::to_string(removed) + " of " + std::to_string(pairs) + " duplicates")
              .c_str());
    // Both were built on g, so g lets go of them while it is still whole.
    g.goAppProc.reset();
    g.gofldmon.reset();
    state.ResumeTiming();
  }
  state.counters["items"] = count;
}

BENCHMARK(RemoveDuplicates)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
