// The sync data of a folder as a partner leaves it: the SYNBEG .. SYNEND
// frame with its folder begin and end, its items of every kind with their
// item and body files and the folder's data marker, read by the receiver's
// reading run as its timer starts it. PCA and PCB on the LAN server
// monitor every kind; nothing is synced between them yet, and PCB holds an
// item of each kind that PCA's seeds hold too, so the frame merges. The
// input is the files of PCA's folder for PCB (EngineWorld.h); PCB reads
// them, the engines then run until idle.
//
// The reading may apply, refuse, keep or delete what it reads; it ends, and
// no error is left uncaught in a loop callback.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes the frame PCA's sync-data job writes
// for a folder of each kind into the folder and ends: the seed corpus, with
// the IDs this world gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "fuzz/EngineWorld.h"

namespace {

namespace fs = std::filesystem;
using tov::ol::mapi::Folder;

// A world reads this many inputs before it is made anew.
constexpr int kInputsPerWorld = 60;

class World : public tov::fuzz::EngineWorld {
 public:
  World() : EngineWorld({.contacts = true, .notes_and_journal = true, .mail = true}) {
    MakeOneOfEach(B());
    RunUntilIdle();
    ClearMessages();
  }

  void Read(std::string_view input) { ReadFiles(input, MessageFolder(A(), B()), B()); }

  // The frame of each folder's sync from PCA for PCB, one of two folders at
  // once, and a frame followed by a compare request.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    MakeOneOfEach(A());
    MakeMore(A());
    RunUntilIdle();
    ClearMessages();
    const auto& f = A().folders();
    const std::vector<std::vector<Folder>> frames = {
        {f.calendar}, {f.tasks}, {f.contacts}, {f.notes}, {f.journal}, {f.drafts},
        {f.calendar, f.tasks}};
    int seed = 0;
    std::vector<tov::fuzz::InputFile> first;
    for (const std::vector<Folder>& folders : frames) {
      StartFolderSync(A(), {.folders = folders, .computers = {&B()}});
      RunUntilSyncDataDone(A());
      CloseSyncWizard(A());
      const std::vector<tov::fuzz::InputFile> files = TakeFiles(MessageFolder(A(), B()));
      if (first.empty()) first = files;
      tov::os::testing::WriteFile(to / ("seed" + std::to_string(++seed)),
                                  tov::fuzz::JoinFiles(files));
      ClearMessages();
    }
    // The calendar's frame and then PCA's request to compare it, which PCB
    // answers at the end of its reading.
    A().g().gofldmon->AskCompsForCompareData(f.calendar, nullptr);
    RunUntilIdle();
    for (const tov::fuzz::InputFile& file : TakeFiles(MessageFolder(A(), B())))
      if (file.name != first.back().name) first.push_back(file);
    tov::os::testing::WriteFile(to / ("seed" + std::to_string(++seed)), tov::fuzz::JoinFiles(first));
    ClearMessages();
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tov::fuzz::Initialize<World>(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tov::fuzz::RunOnWorld<World>(kInputsPerWorld, &World::Read, data, size);
  return 0;
}
