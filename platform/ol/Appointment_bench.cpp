// Saves n recurring appointments (one exception, three user properties, two
// recipients each) into one calendar, restricts its table on the start
// (0x820D) and its items on Start, and writes and imports every tenth as an
// item file into a second calendar. In-memory profile.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <string>

#include "platform/ol/ItemMembers.h"
#include "platform/ol/ItemParts.h"
#include "platform/ol/Mapi.h"
#include "platform/ol/Outlook.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

// A temporary directory for one iteration, removed with its contents when the object goes.
class ScratchHome {
 public:
  ScratchHome() {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "tov-app-bench-XXXXXX").string();
    // mkdtemp replaces the X's in the buffer itself, so the pattern is a writable string and not a
    // literal.
    path_ = mkdtemp(pattern.data());
  }
  ~ScratchHome() {
    // With an error code remove_all does not throw for a file it cannot delete; an exception
    // leaving the destructor would end the program.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

void SaveRestrictFile(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    // Declared before the machine, so it is destroyed after it and the directory is still there
    // while the machine shuts down.
    ScratchHome home;
    os::Machine machine({.name = "BENCH",
                         .home = home.path(),
                         .manual_time = std::make_shared<os::ManualTime>(1709283600000)});
    Outlook& outlook = Outlook::Install(machine, {.in_memory = true});
    outlook.CreateProfile("Outlook");
    outlook.Profile("Outlook")->AddStore("Personal Folders", 2, true);
    auto session = mapi::Session::Create(machine);
    session.Logon();
    const auto calendar = session.GetDefaultFolder(9);
    const auto target = calendar.Folders().Add("Imported", int32_t{9});
    const mapi::Utils utils(machine);
    const Date first = Date::FromParts(2024, 3, 4, 9, 0);
    const std::string dir = home.path().string();
    state.ResumeTiming();

    for (int i = 0; i < count; ++i) {
      const auto app = calendar.Items().Add(int32_t{1});
      const Item om = Item::From(app);
      om.Subject("Series " + std::to_string(i));
      // The starts run through 365 days and begin again, so appointments 3, 368 and 733 share the
      // start that is searched below.
      const Date start = first.AddDays(i % 365);
      om.Set("Start", start);
      om.Set("End", start.AddSeconds(3600));
      om.GetRecurrencePattern().Occurrences(10);
      om.UserProperties().Add("Budget", olCurrency).Value(100.0 + i);
      om.UserProperties().Add("Owner", olText).Value("Ann");
      om.UserProperties().Add("Signed", olYesNo).Value(i % 2 == 0);
      om.Set("RequiredAttendees", "ann@example.org; bob@example.org");
      // One changed occurrence, a week after the first.
      auto parts = ReadParts(*app.live(), "bench");
      auto occurrence =
          std::make_shared<LiveObject>(app.live()->store_ptr(), RecordKind::Item, int64_t{0}, 0);
      const Item occ = Item::FromLive(occurrence);
      occ.Set("MessageClass", "IPM.Appointment");
      occ.Subject("Series " + std::to_string(i) + " (moved)");
      // Half an hour later than planned; the entry below keeps the planned 09:00 as its date.
      occ.Set("Start", start.AddDays(7).AddSeconds(1800));
      parts.exceptions.push_back(
          {start.AddDays(7), false, detail::OccurrenceLines(*occurrence, "bench")});
      WriteParts(*app.live(), parts, "bench");
      app.Save();
      if (i % 10 == 0) {
        const std::string path = dir + "/item" + std::to_string(i) + ".msg";
        app.SaveAs(path, 3);
        const auto copy = target.Items().Add(int32_t{1});
        copy.Import(path, 3);
        copy.Save();
      }
    }
    // The id comes without a property type, so the type is ored in to make a full tag.
    const uint32_t start_tag =
        static_cast<uint32_t>(utils.GetIDsFromNames(calendar, kPsAppointment, 0x820D, false)) |
        pt::kSysTime;
    auto table = calendar.Items().MAPITable();
    // By tag the start is in UTC, so the local time is converted; the text filter on Start takes
    // local time.
    table.Filter().Set(
        Restriction::Property(start_tag, RELOP_EQ, utils.LocalToGMT(first.AddDays(3))));
    table.Restrict();
    const auto by_start = calendar.Items().Restrict("Start = '2024-03-07 09:00'");
    // One match for each full round of 365 and one more if the rest goes past 3: 1000 gives 2 + 1
    // = 3, 10000 gives 27 + 1 = 28.
    const int32_t want = count / 365 + (count % 365 > 3 ? 1 : 0);
    if (table.GetRowCount() != want || by_start.Count() != want)
      state.SkipWithError("restriction lost rows");
    // Rounded up, as number 0 is exported too: 11 items would give 2 files.
    if (target.Items().Count() != (count + 9) / 10) state.SkipWithError("imports lost");

    state.PauseTiming();
    // The logged-on session is replaced before Outlook goes, outside the timed part.
    session = mapi::Session::Create(machine);
    Outlook::Uninstall(machine);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(SaveRestrictFile)
    ->ArgNames({"items"})
    ->Args({1000})
    ->Args({10000})
    ->Iterations(3)
    ->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov::ol

BENCHMARK_MAIN();
