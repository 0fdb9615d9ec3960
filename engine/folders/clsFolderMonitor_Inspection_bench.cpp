// One inspection of a synced task folder of 1,000 and of 10,000 items in
// which 100 items were edited since the last one: the whole inspection,
// the changed-item query, the sorting of the items and the folder checks
// (rename, sub-folders, deletions). The changed-item messages are counted,
// not written.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

class BenchMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  bool IsSynced(const ol::mapi::Folder&) override { return true; }
  bool IsSyncedWithComp(const ol::mapi::Folder&, const clsComputer&) override { return true; }
  bool IsFldReadOnly(const ol::mapi::Folder&) override { return false; }
  bool IsItemSupportedInFld(const ol::mapi::Message&, const ol::mapi::Folder&) override {
    return true;
  }
  void CreateItemChangedMsg(const ol::Object& o, const ol::mapi::Folder&) override {
    ++changed;
    SetToviLMT(ol::mapi::Message::From(o));
  }
  void CreateItemDelMsg(const std::string&, const ol::mapi::Folder&, const PartnerList*,
                        bool) override {
    ++deleted;
  }
  int changed = 0, deleted = 0;
};

void InspectHundredChanges(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));

  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& pc = lan.AddMachine({.name = "PC1", .zone = "UTC"});
  ol::testing::OutlookWorld world(pc);
  const ol::testing::Standard s = world.StandardProfile();
  testing::TestSrvGlobals g(pc, std::make_shared<testing::FakeServices>());
  g.InitSharedGlobals(false, "");
  g.gbMonitoring = true;
  g.gbHasSyncFlds = true;
  g.goRDOSession = world.Session();
  // Task items are opened through the object model: without the
  // application every changed row is skipped.
  g.outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc));
  g.goOutl = g.outlook->Application();
  g.goredUtil = std::make_shared<MapiUtilsObject>(pc);
  auto monitor = std::make_shared<BenchMonitor>(g);
  g.gofldmon = monitor;
  auto partner = std::make_shared<clsComputer>(g);
  partner->ID("L001");
  partner->Name("PC2");
  partner->SyncAppFolders(";PC10001;");
  g.gaComputers = {partner};

  world.NewHidden(s.tasks, "TovimerFolderID").Set("Body", "PC10001").Save();
  const std::string mark = os::date::FormatFixed(pc.clock().Now().AddSeconds(2));
  std::vector<ol::mapi::Message> items;
  for (int i = 1; i <= count; ++i) {
    std::string id = std::to_string(i);
    id = "PC1_" + std::string(6 - id.size(), '0') + id;
    items.push_back(world.NewItem(s.tasks)
                        .Set("Subject", id)
                        .Named(ol::kProgramSet, "kxSCid", id)
                        .Named(ol::kProgramSet, "kxFldID", "PC10001")
                        .Named(ol::kProgramSet, "kxToviLMT", mark)
                        .Save());
  }
  const auto wrap = FolderMonitorTesting::Wrap(*monitor, s.tasks, true);
  wrap->CheckFldDeletions();             // the stored ID list
  monitor->ProcessModifiedFld(s.tasks);  // the first inspection time
  // The items were saved in the second of that mark, so the next inspection
  // reads them all (edited-since is inclusive): it belongs to the setup, not
  // to the rounds of 100 changes.
  lan.Advance(60 * 1000);
  monitor->ProcessModifiedFld(s.tasks);

  int round = 0;
  for (auto _ : state) {
    state.PauseTiming();
    lan.Advance(60 * 1000);
    for (int i = 0; i < 100; ++i) {
      auto& item = items[static_cast<size_t>((round * 100 + i) % count)];
      item.Set("Body", "edit " + std::to_string(round));
      item.Save();
    }
    ++round;
    state.ResumeTiming();
    monitor->ProcessModifiedFld(s.tasks);
  }
  if (monitor->changed != 100 * round || monitor->deleted != 0) {
    for (const auto& line : testing::ReadLines(pc, g.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find("ProcessModifiedFld") != std::string::npos)
        std::fprintf(stderr, "%s\n", line.c_str());
    state.SkipWithError(("the inspection did not find exactly the edited items: " +
                         std::to_string(monitor->changed) + " changed, " +
                         std::to_string(monitor->deleted) + " deleted in " + std::to_string(round) +
                         " rounds")
                            .c_str());
  }
  state.counters["items"] = count;
  g.gofldmon.reset();
}

BENCHMARK(InspectHundredChanges)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
