// A received message of the kinds besides appointments and tasks through the
// real dispatch of an engine: PCA and PCB on the LAN server monitoring
// contacts, notes, journal and mail, their contacts, notes, journal and
// drafts synced, one item of each kind on both (EngineWorld.h). The input is
// one message as for message_fuzz; PCB's protocol processor reads it as its
// reading run does, the engines then run until idle.
//
// A message may be applied, refused, kept or deleted; what may leave the
// dispatch is only what the reading run handles (875, 876, 891). Another
// error, any other exception, or an error left uncaught in a loop callback
// is a fault.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes the messages PCA sends for a new,
// changed and deleted item of each kind into the folder and ends: the seed
// corpus, with the IDs this world gives.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "fuzz/EngineWorld.h"

namespace {

namespace fs = std::filesystem;
using tov::Date;
using tov::Variant;
using tov::ol::mapi::Message;

// A world reads this many messages before it is made anew.
constexpr int kMessagesPerWorld = 300;

class World : public tov::fuzz::EngineWorld {
 public:
  World() : EngineWorld({.contacts = true, .notes_and_journal = true, .mail = true}) {
    for (FolderPick pick : {tov::scenario::Contacts, tov::scenario::Notes,
                            tov::scenario::Journal, tov::scenario::Drafts})
      tov::fuzz::Require(!SyncFolder(A(), {&B()}, pick).empty(), "the folders are synced");
    // One item of each kind on both, as the sync leaves them.
    MakeOneOfEach(A());
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
    ClearMessages();
  }

  // The messages PCA sends for new, changed and deleted items.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    int seed = 0;
    const Made m = MakeMore(A());
    RunUntilIdle();
    seed = TakeMessageSeeds(to, seed);

    lan_.Advance(5000);
    const tov::ol::testing::User& user = A().world().User();
    user.Edit(m.contact, {{"CompanyName", Variant("Acme Ltd")},
                          {"MobileTelephoneNumber", Variant("+49 170 1")}});
    user.Edit(m.list, {{"Body", Variant("meets on Tuesday")}});
    user.Edit(m.note,
              {{"Color", Variant(int32_t{1})}, {"Body", Variant("Shopping\r\nmilk\r\neggs")}});
    user.Edit(m.journal, {{"Subject", Variant("Call Carl back")}});
    user.Edit(m.mail, {{"Body", Variant("sent tomorrow")}});
    RunUntilIdle();
    seed = TakeMessageSeeds(to, seed);

    for (const Message& item : {m.contact, m.list, m.note, m.journal, m.mail}) user.Delete(item);
    RunUntilIdle();
    seed = TakeMessageSeeds(to, seed);
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tov::fuzz::Initialize<World>(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tov::fuzz::RunOnWorld<World>(kMessagesPerWorld, &World::Receive, data, size);
  return 0;
}
