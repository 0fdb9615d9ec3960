// Saves n items with five named properties each into one folder, restricts
// the folder's table on a named property and reads every match back, in an
// in-memory profile and in a profile file.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ol/Mapi.h"
#include "platform/ol/Outlook.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

class ScratchHome {
 public:
  ScratchHome() {
    // mkdtemp overwrites the six X's in place, so the pattern has to be a writable string.
    std::string pattern = (std::filesystem::temp_directory_path() / "tov-ol-bench-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchHome() {
    std::error_code ec;
    // The error_code overload reports failure without throwing, as a destructor needs.
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void SaveRestrictRead(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  const bool in_memory = state.range(1) == 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before the machine, so the directory outlives the machine that has its home there.
    ScratchHome home;
    os::Machine machine({.name = "BENCH",
                         .home = home.path(),
                         .manual_time = std::make_shared<os::ManualTime>(1709283600000)});
    Outlook& outlook = Outlook::Install(machine, {.in_memory = in_memory});
    outlook.CreateProfile("Outlook");
    outlook.Profile("Outlook")->AddStore("Personal Folders", 2, true);
    auto session = mapi::Session::Create(machine);
    session.Logon();
    const auto inbox = session.GetDefaultFolder(6);
    const mapi::Utils utils(machine);
    const char* names[] = {"kxSCid", "kxFldID", "kxToviLMT", "kxSharedWith", "kxInspect"};
    uint32_t tags[5];
    // Resolves the five names once, off the clock, and adds the string type to each tag, so the
    // timed loop works with ready tags.
    for (int i = 0; i < 5; ++i)
      tags[i] = static_cast<uint32_t>(inbox.GetIDsFromNames(kProgramSet, names[i])) | pt::kString8;
    state.ResumeTiming();

    for (int i = 0; i < count; ++i) {
      auto item = inbox.Items().Add();
      item.Subject("Item " + std::to_string(i));
      utils.HrSetOneProp(item, tags[0], "BENCH_" + std::to_string(i), false);
      // Odd items get BENCH0001, the value restricted on below: of 1000 items, i = 1, 3, ... 999
      // match, which is 500.
      utils.HrSetOneProp(item, tags[1], i % 2 ? "BENCH0001" : "BENCH0002", false);
      for (int p = 2; p < 5; ++p) utils.HrSetOneProp(item, tags[p], "value", false);
      item.Save();
    }
    auto table = inbox.Items().MAPITable();
    table.Filter().Set(Restriction::Property(tags[1], RELOP_EQ, "BENCH0001"));
    table.Columns({tag::kEntryId});
    table.Restrict();
    int64_t read = 0;
    // An empty row marks the end of the table. Each row holds just the entry ID, so every match
    // costs one open by ID and one property read.
    for (auto row = table.GetRow(); !row.empty(); row = table.GetRow()) {
      const auto item = session.GetMessageFromID(utils.HexFromBinary(row[0]));
      read += static_cast<int64_t>(utils.GetOneProp(item, tags[0]).ToString().size());
    }
    // Keeps the compiler from dropping the reads, whose sum is otherwise unused.
    benchmark::DoNotOptimize(read);
    if (table.GetRowCount() != count / 2) state.SkipWithError("restriction lost rows");

    state.PauseTiming();
    // Lets go of the logged-on session before the Outlook instance is uninstalled.
    session = mapi::Session::Create(machine);
    Outlook::Uninstall(machine);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// The second argument picks the profile: 0 in memory, 1 in a file. Three fixed iterations stand in
// for the library's own calibration, which would repeat the untimed setup more often.
BENCHMARK(SaveRestrictRead)
    ->ArgNames({"items", "file"})
    ->Args({1000, 0})
    ->Args({10000, 0})
    ->Args({1000, 1})
    ->Args({10000, 1})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov::ol

BENCHMARK_MAIN();
