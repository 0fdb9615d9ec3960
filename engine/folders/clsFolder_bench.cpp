// The deletion check of a synced folder with nothing missing, for 1,000 and
// 10,000 items: once with the stored list in the folder's own order (the
// lists are equal) and once with it in another order, so that the check
// looks up every ID.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

// The one monitor operation the check needs beside the registry.
class BenchMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  int32_t GetNamedPropTag(const ol::mapi::Folder& f, const std::string& name, int32_t) override {
    const ol::mapi::Utils utils(globals().machine());
    return static_cast<int32_t>(
        static_cast<uint32_t>(utils.GetIDsFromNames(f, ol::kProgramSet, name, true)) |
        ol::pt::kString8);
  }
};

void CheckWithNothingMissing(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const bool other_order = state.range(1) == 1;

  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& pc = lan.AddMachine({.name = "PC1"});
  ol::testing::OutlookWorld world(pc);
  const ol::testing::Standard s = world.StandardProfile();
  testing::TestSrvGlobals g(pc, std::make_shared<testing::FakeServices>());
  g.InitSharedGlobals(false, "");
  g.gbMonitoring = true;
  g.gbHasSyncFlds = true;
  auto monitor = std::make_shared<BenchMonitor>(g);
  g.gofldmon = monitor;
  auto partner = std::make_shared<clsComputer>(g);
  partner->ID("L001");
  partner->Name("PC2");
  partner->SyncAppFolders(";PC10001;");
  g.gaComputers = {partner};

  std::vector<std::string> ids;
  for (int i = 1; i <= count; ++i) {
    std::string id = std::to_string(i);
    id = "PC1_" + std::string(6 - id.size(), '0') + id;
    world.NewItem(s.tasks).Set("Subject", id).Named(ol::kProgramSet, "kxSCid", id).Save();
    ids.push_back(id);
  }
  world.NewHidden(s.tasks, "TovimerFolderID").Set("Body", "PC10001").Save();
  const auto tasks = FolderMonitorTesting::Wrap(*monitor, s.tasks);
  if (other_order) std::reverse(ids.begin(), ids.end());
  std::string stored = ";";
  for (const auto& id : ids) stored += id + ";";

  for (auto _ : state) {
    state.PauseTiming();
    tasks->SetHiddenMsgValue("AllitemIDs", stored);
    state.ResumeTiming();
    tasks->CheckFldDeletions();
  }
  if (tasks->GetHiddenMsgValue("AllitemIDs").find('*') != std::string::npos)
    state.SkipWithError("an ID present was taken for missing");
  state.SetItemsProcessed(state.iterations() * count);
  g.gofldmon.reset();
}

BENCHMARK(CheckWithNothingMissing)
    ->ArgNames({"items", "other_order"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
