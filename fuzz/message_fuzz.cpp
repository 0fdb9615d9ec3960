// A received message through the real dispatch of an engine: PCA and PCB on
// the LAN server, their calendars and tasks synced, one appointment on both.
// The input is the header file PCA left for PCB, optionally followed by a
// line "%%item%%" and the item file beside it. PCB's protocol processor
// reads it as its reading run does, the engines then run until idle.
//
// A message may be applied, refused, kept or deleted; what may leave the
// dispatch is only what the reading run handles (875, 876, 891). Another
// error, any other exception, or an error left uncaught in a loop callback
// is a fault.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes the messages PCA sends for a new,
// changed and deleted appointment and task into the folder and ends: the
// seed corpus, with the IDs this world gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "fuzz/FuzzFixture.h"
#include "platform/core/Error.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace {

namespace fs = std::filesystem;
using tov::Date;
using tov::Variant;

constexpr std::string_view kItemMark = "\n%%item%%\n";
// A world reads this many messages before it is made anew, so that what
// earlier inputs left does not pile up.
constexpr int kMessagesPerWorld = 400;

const tov::ol::testing::Values kLunch = {{"Subject", Variant("Lunch")},
                                         {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                         {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                                         {"Location", Variant("Canteen")},
                                         {"Body", Variant("bring the plans")},
                                         {"Categories", Variant("Work")}};

class World : public tov::scenario::ScenarioTest {
 public:
  World() {
    StartAll();
    calendar_id = SyncFolder(A(), {&B()}, tov::scenario::Calendar);
    tasks_id = SyncFolder(A(), {&B()}, tov::scenario::Tasks);
    lunch_id = PutSyncedItem({&A(), &B()}, tov::scenario::Calendar, kLunch);
    RunUntilIdle();
    ClearMessages();
    partner = B().Partner(A());
    tov::fuzz::Require(partner != nullptr && !calendar_id.empty() && !lunch_id.empty(),
                       "the world is set up");
  }
  void TestBody() override {}

  void ClearMessages() {
    for (const fs::path& folder : {MessageFolder(A(), B()), MessageFolder(B(), A())}) {
      std::error_code ec;
      for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.is_regular_file()) fs::remove(entry.path(), ec);
    }
  }

  // One message read by PCB.
  void Receive(std::string_view header, std::string_view item_file) {
    char name[16];
    std::snprintf(name, sizeof name, "%06d", ++received_);
    const fs::path folder = MessageFolder(A(), B());
    tov::os::testing::WriteFile(folder / (std::string(name) + ".txt"), header);
    if (!item_file.empty())
      tov::os::testing::WriteFile(folder / (std::string(name) + ".msg"), item_file);
    const std::string path =
        std::string(tov::scenario::kServerPath) + "\\PCA\\PCB\\" + name + ".txt";
    try {
      B().g().goProtProc->ProcessMessage(path, *partner);
    } catch (const tov::Error& e) {
      const int32_t n = e.Number();
      if (n != 875 && n != 876 && n != tov::clsProtocolProc::kKeptUnapplied) {
        std::fprintf(stderr, "fuzz: error %d left the dispatch: %s\n", n, e.Description().c_str());
        std::abort();
      }
    }
    RunUntilIdle(5000);
    ClearMessages();
  }
  bool Worn() const { return received_ >= kMessagesPerWorld; }

  // The messages PCA sends for new, changed and deleted items.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    int seed = 0;
    const auto take = [&] {
      const fs::path folder = MessageFolder(A(), B());
      for (const std::string& name : MessagesWaiting(A(), B())) {
        if (!name.ends_with(".txt")) continue;
        std::string text = tov::os::testing::ReadFile(folder / name);
        const fs::path item = folder / (name.substr(0, name.size() - 4) + ".msg");
        if (fs::exists(item)) text += std::string(kItemMark) + tov::os::testing::ReadFile(item);
        tov::os::testing::WriteFile(to / ("seed" + std::to_string(++seed)), text);
      }
      ClearMessages();
    };
    const auto make = [&](const tov::ol::mapi::Folder& folder, const tov::ol::testing::Values& v) {
      tov::ol::testing::ItemBuilder item = A().world().NewItem(folder);
      for (const auto& [field, value] : v) item.Set(field, value);
      return item.Save();
    };
    const auto review =
        make(A().folders().calendar, {{"Subject", Variant("Design review")},
                                      {"Start", Variant(Date::FromParts(2024, 4, 2, 14, 0))},
                                      {"End", Variant(Date::FromParts(2024, 4, 2, 15, 30))},
                                      {"Location", Variant("Room 4")},
                                      {"Categories", Variant("Work, Project X")},
                                      {"ReminderSet", Variant(true)}});
    make(A().folders().calendar, {{"Subject", Variant("Bank holiday")},
                                  {"Start", Variant(Date::FromParts(2024, 4, 1))},
                                  {"End", Variant(Date::FromParts(2024, 4, 2))},
                                  {"AllDayEvent", Variant(true)}});
    const auto series =
        make(A().folders().calendar, {{"Subject", Variant("Standup")},
                                      {"Start", Variant(Date::FromParts(2024, 4, 1, 9, 0))},
                                      {"End", Variant(Date::FromParts(2024, 4, 1, 9, 15))}});
    const tov::ol::RecurrencePattern p = series.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.Interval(1);
    p.DayOfWeekMask(2);
    p.PatternStartDate(Date::FromParts(2024, 4, 1));
    p.Occurrences(6);
    A().world().ChangeOccurrence(series, Date::FromParts(2024, 4, 8, 9, 0),
                                 {{"Location", Variant("Room 2")}});
    A().world().DeleteOccurrence(series, Date::FromParts(2024, 4, 15, 9, 0));
    series.Save();
    make(A().folders().tasks, {{"Subject", Variant("Send the invoices")},
                               {"DueDate", Variant(Date::FromParts(2024, 4, 5))},
                               {"PercentComplete", Variant(int32_t{25})}});
    RunUntilIdle();
    take();

    const tov::ol::mapi::Message lunch = Find(A().folders().calendar, "Lunch");
    lunch.Set("Location", Variant("Roof terrace"));
    lunch.Save();
    RunUntilIdle();
    take();

    A().world().User().Delete(review);
    RunUntilIdle();
    A().g().gofldmon->CreateItemDelMsg(lunch_id, A().folders().calendar, nullptr, false);
    RunUntilIdle();
    take();
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }

  std::string calendar_id, tasks_id, lunch_id;
  std::shared_ptr<tov::clsComputer> partner;

 private:
  int received_ = 0;
};

// Never destroyed: at exit the libraries' own statics may be gone first.
World* world = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tov::fuzz::QuietFixtures();
  if (const char* seeds = std::getenv("TOVIMER_FUZZ_SEEDS")) {
    World().WriteSeeds(seeds);
    std::exit(0);
  }
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t mark = input.find(kItemMark);
  const std::string_view header = input.substr(0, mark);
  const std::string_view item =
      mark == std::string_view::npos ? std::string_view() : input.substr(mark + kItemMark.size());
  if (world != nullptr && world->Worn()) {
    delete world;
    world = nullptr;
  }
  if (world == nullptr) world = new World;
  world->Receive(header, item);
  return 0;
}
