// A received message through the real dispatch of an engine: PCA and PCB on
// the LAN server, their calendars and tasks synced, one appointment on both.
// The input is the header file PCA left for PCB, optionally followed by a
// line "%%item%%" and the item file beside it and a line "%%rtf%%" and the
// rich-text body beside it (EngineWorld.h). PCB's protocol processor
// reads it as its reading run does, the engines then run until idle.
//
// A message may be applied, refused, kept or deleted; what may leave the
// dispatch is only what the reading run handles (875, 876, 891). Another
// error, any other exception, or an error left uncaught in a loop callback
// is a fault.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes the messages PCA sends for a new,
// changed and deleted appointment and task, for a sub-folder of the
// calendar made, renamed, moved and deleted and for a compare request into
// the folder and ends: the seed corpus, with the IDs this world gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/folders/clsFolderMonitor.h"
#include "fuzz/EngineWorld.h"

namespace {

namespace fs = std::filesystem;
using tov::Date;
using tov::Variant;

// A world reads this many messages before it is made anew, so that what
// earlier inputs left does not pile up.
constexpr int kMessagesPerWorld = 400;

const tov::ol::testing::Values kLunch = {{"Subject", Variant("Lunch")},
                                         {"Start", Variant(Date::FromParts(2024, 3, 4, 12, 0))},
                                         {"End", Variant(Date::FromParts(2024, 3, 4, 13, 0))},
                                         {"Location", Variant("Canteen")},
                                         {"Body", Variant("bring the plans")},
                                         {"Categories", Variant("Work")}};

class World : public tov::fuzz::EngineWorld {
 public:
  World() : EngineWorld({}) {
    calendar_id = SyncFolder(A(), {&B()}, tov::scenario::Calendar);
    tasks_id = SyncFolder(A(), {&B()}, tov::scenario::Tasks);
    lunch_id = PutSyncedItem({&A(), &B()}, tov::scenario::Calendar, kLunch);
    RunUntilIdle();
    ClearMessages();
    tov::fuzz::Require(!calendar_id.empty() && !lunch_id.empty(), "the world is set up");
  }

  // The messages PCA sends for new, changed and deleted items.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    int seed = 0;
    const auto take = [&] { seed = TakeMessageSeeds(to, seed); };
    const Made made = MakeMore(A());
    RunUntilIdle();
    take();

    const tov::ol::mapi::Message lunch = Find(A().folders().calendar, "Lunch");
    lunch.Set("Location", Variant("Roof terrace"));
    lunch.Save();
    RunUntilIdle();
    take();

    A().world().User().Delete(made.appointment);
    RunUntilIdle();
    A().g().gofldmon->CreateItemDelMsg(lunch_id, A().folders().calendar, nullptr, false);
    RunUntilIdle();
    take();

    // The folder messages of a sub-folder's life, and a compare request.
    const tov::ol::testing::User& user = A().world().User();
    const tov::ol::mapi::Folder plans = user.AddFolder(A().folders().calendar, "Plans");
    const tov::ol::mapi::Folder team = user.AddFolder(A().folders().calendar, "Team");
    RunUntilIdle();
    take();
    user.RenameFolder(plans, "Roadmap");
    RunUntilIdle();
    take();
    user.MoveFolder(plans, team);
    RunUntilIdle();
    take();
    user.Delete(team);
    RunUntilIdle();
    take();
    A().g().gofldmon->AskCompsForCompareData(A().folders().calendar, nullptr);
    RunUntilIdle();
    take();
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }

  std::string calendar_id, tasks_id, lunch_id;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tov::fuzz::Initialize<World>(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tov::fuzz::RunOnWorld<World>(kMessagesPerWorld, &World::Receive, data, size);
  return 0;
}
