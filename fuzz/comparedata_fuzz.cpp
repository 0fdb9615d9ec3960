// The compare data of a folder as a partner leaves it: CMPBEG, the folder's
// CMPFLB, its items' compare files (or a mail folder's list) with their item
// files, CMPFLE and the folder's data marker, and CMPEND, in the compare
// folder the partner writes for the requester, read by the requester's
// reading run, whose compare run works through them. PCA and PCB on the LAN
// server monitor every kind and sync a folder of each, PCA has asked PCB to
// compare each, both hold one item of each kind and PCB more. The input is
// the files of PCB's compare folder for PCA (EngineWorld.h); PCA reads them,
// the engines then run until idle.
//
// The compare may take, offer, refuse or delete what it reads; the reading
// ends, and no error is left uncaught in a loop callback.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes the compare data PCB writes for each
// folder PCA asks for into the folder and ends: the seed corpus, with the
// IDs this world gives.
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

const std::vector<tov::scenario::ScenarioTest::FolderPick> kFolders = {
    tov::scenario::Calendar, tov::scenario::Tasks,   tov::scenario::Contacts,
    tov::scenario::Notes,    tov::scenario::Journal, tov::scenario::Drafts};

class World : public tov::fuzz::EngineWorld {
 public:
  World() : EngineWorld({.contacts = true, .notes_and_journal = true, .mail = true}) {
    MakeOneOfEach(A());
    for (FolderPick pick : kFolders)
      tov::fuzz::Require(!SyncFolder(A(), {&B()}, pick).empty(), "the folders are synced");
    RunUntilIdle();
    // What only PCB holds, and a difference in one both hold.
    MakeMore(B());
    const tov::ol::mapi::Message lunch = Find(B().folders().calendar, "Lunch");
    lunch.Set("Location", tov::Variant("Roof terrace"));
    lunch.Save();
    RunUntilIdle();
    ClearMessages();
    for (FolderPick pick : kFolders) Ask(pick);
    ClearMessages();
  }

  void Ask(FolderPick pick) {
    A().g().gofldmon->AskCompsForCompareData(pick(A().folders()), nullptr);
    RunUntilIdle();
  }

  // Each folder asked for again and answered in turn.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    int seed = 0;
    for (FolderPick pick : kFolders) {
      Ask(pick);
      ReadMessages(B());
      RunUntilIdle();
      const std::vector<tov::fuzz::InputFile> files = TakeFiles(CompareFolder());
      if (!files.empty())
        tov::os::testing::WriteFile(to / ("seed" + std::to_string(++seed)),
                                    tov::fuzz::JoinFiles(files));
      ClearMessages();
    }
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }

  fs::path CompareFolder() { return MessageFolder(B(), A()) / "Compare"; }
  void Read(std::string_view input) { ReadFiles(input, CompareFolder(), A()); }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tov::fuzz::Initialize<World>(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tov::fuzz::RunOnWorld<World>(kInputsPerWorld, &World::Read, data, size);
  return 0;
}
