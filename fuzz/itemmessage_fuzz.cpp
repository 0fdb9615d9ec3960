// A received message of the kinds besides appointments and tasks through the
// real dispatch of an engine: PCA and PCB on the LAN server monitoring
// contacts, notes, journal and mail, their contacts, notes, journal and
// drafts synced, a contact, a distribution list, a note, a journal entry and
// a draft on both. The input is one message as for message_fuzz; PCB's
// protocol processor reads it as its reading run does, the engines then run
// until idle.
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
#include <vector>

#include "fuzz/EngineWorld.h"

namespace {

namespace fs = std::filesystem;
using tov::Date;
using tov::Variant;
using tov::ol::mapi::Message;

// A world reads this many messages before it is made anew.
constexpr int kMessagesPerWorld = 300;
constexpr int32_t kContactKind = 2;
constexpr int32_t kListKind = 7;

class World : public tov::fuzz::EngineWorld {
 public:
  World() : EngineWorld({.contacts = true, .notes_and_journal = true, .mail = true}) {
    for (FolderPick pick : {tov::scenario::Contacts, tov::scenario::Notes,
                            tov::scenario::Journal, tov::scenario::Drafts})
      tov::fuzz::Require(!SyncFolder(A(), {&B()}, pick).empty(), "the folders are synced");
    // One item of each kind on both, as the sync leaves them.
    MakeItems("Ann Lee", "Team", "Parking", "Call Ann", "Draft reply");
    RunUntilIdle();
    ReadMessages(B());
    RunUntilIdle();
    ClearMessages();
  }

  // A contact, a list of it and a one-off, a note, a journal entry linked
  // to the contact and a draft, made on PCA.
  std::vector<Message> MakeItems(const std::string& person, const std::string& list,
                                 const std::string& note, const std::string& call,
                                 const std::string& draft) {
    const auto& f = A().folders();
    const Message contact =
        Make(A(), f.contacts,
             {{"FullName", Variant(person)},
              {"FileAs", Variant(person)},
              {"CompanyName", Variant("Acme")},
              {"Email1Address", Variant("ann@acme.org")},
              {"BusinessTelephoneNumber", Variant("+49 30 1234 10")},
              {"BusinessAddressStreet", Variant("Main Street 1\r\nBack house")},
              {"BusinessAddressCity", Variant("Berlin")},
              {"Birthday", Variant(Date::FromParts(1980, 5, 3))},
              {"Categories", Variant("Friends, Work")},
              {"Body", Variant("met at the fair\r\nlikes tea")}},
             Variant(kContactKind));
    RunUntilIdle();
    const Message team = Make(A(), f.contacts,
                              {{"DLName", Variant(list)},
                               {"Body", Variant("meets on Monday")},
                               {"Categories", Variant("Work")}},
                              Variant(kListKind));
    A().world().User().AddMember(team, contact);
    A().world().User().AddOneOffMember(team, "Dora", "dora@z.org");
    const Message parking = Make(A(), f.notes,
                                 {{"Subject", Variant(note)},
                                  {"Body", Variant(note + "\r\nLevel 3, a #$# b")},
                                  {"Color", Variant(int32_t{3})},
                                  {"Categories", Variant("Home")}});
    const Message entry = Make(A(), f.journal,
                               {{"Subject", Variant(call)},
                                {"Type", Variant("Phone call")},
                                {"Start", Variant(Date::FromParts(2024, 7, 1, 10, 0))},
                                {"End", Variant(Date::FromParts(2024, 7, 1, 10, 20))},
                                {"Body", Variant("about the offer")}});
    entry.Links().Add(contact);
    entry.Save();
    const Message mail = Make(A(), f.drafts,
                              {{"Subject", Variant(draft)},
                               {"To", Variant("ann@acme.org")},
                               {"Body", Variant("not yet")},
                               {"Importance", Variant(int32_t{2})}});
    return {contact, team, parking, entry, mail};
  }

  // The messages PCA sends for new, changed and deleted items.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    int seed = 0;
    const std::vector<Message> items =
        MakeItems("Carl Berg", "Board", "Shopping", "Call Carl", "Offer");
    RunUntilIdle();
    seed = TakeMessageSeeds(to, seed);

    lan_.Advance(5000);
    const tov::ol::testing::User& user = A().world().User();
    user.Edit(items[0], {{"CompanyName", Variant("Acme Ltd")},
                         {"MobileTelephoneNumber", Variant("+49 170 1")}});
    user.Edit(items[1], {{"Body", Variant("meets on Tuesday")}});
    user.Edit(items[2],
              {{"Color", Variant(int32_t{1})}, {"Body", Variant("Shopping\r\nmilk\r\neggs")}});
    user.Edit(items[3], {{"Subject", Variant("Call Carl back")}});
    user.Edit(items[4], {{"Body", Variant("nearly done")}});
    RunUntilIdle();
    seed = TakeMessageSeeds(to, seed);

    for (const Message& item : items) user.Delete(item);
    RunUntilIdle();
    seed = TakeMessageSeeds(to, seed);
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }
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
  if (world != nullptr && world->Worn(kMessagesPerWorld)) {
    delete world;
    world = nullptr;
  }
  if (world == nullptr) world = new World;
  world->Receive(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
