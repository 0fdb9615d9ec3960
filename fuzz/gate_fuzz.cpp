// The gate of received messages through the real dispatch of an engine:
// PCA and PCB sync their calendars, PCC and PCB PCB's tasks, PCD is
// configured everywhere and syncs nothing. Each input is one message to PCB
// from one of PCA, PCC and PCD: its first byte picks the sender, the second
// a type the dispatch knows (or, above them, the six bytes after it), the
// rest is the data, in which byte 1 stands for the path of one of PCB's
// folders and byte 2 for a folder ID, each picked by the byte after it.
//
// Whatever the message, nothing outside the sender's folders changes: every
// folder of PCB that another computer syncs and the sender does not keeps
// its name, place, items, sub-folders, partners and read-only state; PCB's
// default folders and its store root keep their names; no folder of a name
// a partner may not give appears.
//
// TOVIMER_FUZZ_SEEDS=<folder> writes one message of each type, naming
// PCB's calendar, from each sender, and ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc_Gate.h"
#include "fuzz/EngineWorld.h"

namespace {

namespace fs = std::filesystem;
using tov::Date;
using tov::Variant;
using tov::scenario::Computer;
namespace mapi = tov::ol::mapi;

constexpr int kMessagesPerWorld = 300;
constexpr char kPathMark = '\x01';
constexpr char kIdMark = '\x02';

std::vector<std::string> Types() {
  std::vector<std::string> types;
  for (const tov::gate::Row& row : tov::gate::Table())
    for (std::string_view t : row.types) types.emplace_back(t);
  return types;
}

// What a folder of PCB is, as far as the sender may not change it.
struct Record {
  std::string name, parent, folder_id;
  std::vector<std::string> items, subs;
  std::set<std::string> partners;
  bool read_only = false;
  bool operator==(const Record&) const = default;
};

class World : public tov::scenario::ScenarioTest {
 public:
  void TestBody() override {}

  World() {
    C();
    AddComputer("PCD", "L004");
    StartAll();
    calendar_id = SyncFolder(A(), {&B()}, tov::scenario::Calendar);
    tasks_id = SyncFolder(C(), {&B()}, tov::scenario::Tasks);
    tov::fuzz::EngineWorld::Make(A(), A().folders().calendar,
                                 {{"Subject", Variant("Lunch")},
                                  {"Start", Variant(Date::FromParts(2030, 3, 4, 12, 0))},
                                  {"End", Variant(Date::FromParts(2030, 3, 4, 13, 0))}});
    RunUntilIdle();
    ReadMessages(B());
    B().world().User().AddFolder(B().folders().personalRoot, "Salaries", Variant(9));
    B().world().User().AddFolder(B().folders().calendar, "Team", Variant(9));
    RunUntilIdle();
    ClearAll();
    tov::fuzz::Require(!calendar_id.empty() && !tasks_id.empty(), "the world is set up");
    senders_ = {&A(), &C(), &Get("PCD")};
  }

  // Every message between any two of the computers.
  void ClearAll() {
    for (Computer* from : {&A(), &B(), &C(), &Get("PCD")}) {
      for (Computer* to : {&A(), &B(), &C(), &Get("PCD")}) {
        if (from == to) continue;
        const fs::path folder = MessageFolder(*from, *to);
        for (const fs::path& f : {folder, folder / "Compare"}) {
          std::error_code ec;
          for (const auto& entry : fs::directory_iterator(f, ec))
            if (entry.is_regular_file()) fs::remove(entry.path(), ec);
        }
      }
    }
  }

  std::vector<mapi::Folder> Candidates() {
    const tov::ol::testing::Standard& f = B().folders();
    return {f.calendar, f.tasks, f.projects, f.personalRoot, f.contacts,
            f.deleted,  f.inbox, f.family,   f.notes,        f.archiveCalendar};
  }

  std::string PathOf(const mapi::Folder& folder) {
    return B().g().gofldmon->CreateFolderPathAndType(folder, false);
  }

  void Walk(const mapi::Folder& folder, std::map<std::string, Record>& out) {
    for (const mapi::Folder& sub : folder.Folders()) {
      Record r;
      r.name = sub.Name();
      r.parent = folder.EntryID();
      r.folder_id = B().g().gofldmon->GetFldID(sub);
      for (const mapi::Message& item : Items(sub)) r.items.push_back(item.Subject());
      std::sort(r.items.begin(), r.items.end());
      for (const mapi::Folder& s : sub.Folders()) r.subs.push_back(s.Name());
      std::sort(r.subs.begin(), r.subs.end());
      for (Computer* c : {&A(), &C(), &Get("PCD")})
        if (B().g().gofldmon->IsSyncedWithComp(sub, *B().Partner(*c))) r.partners.insert(c->Name());
      r.read_only = B().g().gofldmon->IsFldReadOnly(sub);
      out[sub.EntryID()] = r;
      Walk(sub, out);
    }
  }
  std::map<std::string, Record> Snapshot() {
    std::map<std::string, Record> all;
    Walk(B().folders().personalRoot, all);
    Walk(B().folders().archiveRoot, all);
    return all;
  }

  void Receive(std::string_view input) {
    if (input.size() < 2) return;
    Computer& from = *senders_[static_cast<unsigned char>(input[0]) % senders_.size()];
    static const std::vector<std::string> types = Types();
    const size_t pick = static_cast<unsigned char>(input[1]);
    size_t at = 2;
    std::string type;
    if (pick < types.size()) {
      type = types[pick];
    } else {
      if (input.size() < 8) return;
      type = std::string(input.substr(2, 6));
      at = 8;
    }
    // A partner list rebuilt from the server's list reloads every folder's
    // partners; it names no folder and is not the sender's doing.
    if (type == "REFCOM") return;
    const std::vector<mapi::Folder> folders = Candidates();
    const std::vector<std::string> ids = {calendar_id, tasks_id, "--", "", "PCA0999", "PCC0777"};
    std::string data;
    for (; at < input.size(); ++at) {
      const char c = input[at];
      if ((c == kPathMark || c == kIdMark) && at + 1 < input.size()) {
        const size_t n = static_cast<unsigned char>(input[++at]);
        data += c == kPathMark ? PathOf(folders[n % folders.size()]) : ids[n % ids.size()];
      } else if (c == '\r' || c == '\n') {
        data += ' ';  // the header is one line
      } else {
        data += c;
      }
    }

    const std::map<std::string, Record> before = Snapshot();
    std::map<std::string, std::string> fixed;
    for (const mapi::Folder& f :
         {B().folders().calendar, B().folders().contacts, B().folders().inbox,
          B().folders().deleted, B().folders().tasks, B().folders().personalRoot})
      fixed[f.EntryID()] = f.Name();

    // The header as the sender leaves it; PCB's reading run hands it over.
    char name[16];
    std::snprintf(name, sizeof name, "%06d.txt", runs_ % 999999 + 1);
    const fs::path folder = MessageFolder(from, B());
    fs::create_directories(folder);
    tov::os::testing::WriteFile(folder / name, type + "#$" + data + "\r\n");
    const std::string path =
        std::string(tov::scenario::kServerPath) + "\\" + from.Name() + "\\PCB\\" + name;
    try {
      B().g().goProtProc->ProcessMessage(path, *B().Partner(from));
    } catch (const tov::Error& e) {
      const int32_t n = e.Number();
      if (n != 875 && n != 876 && n != tov::clsProtocolProc::kKeptUnapplied) {
        std::fprintf(stderr, "fuzz: error %d left the dispatch: %s\n", n, e.Description().c_str());
        std::abort();
      }
    }
    // What the message did; what the engines do afterwards is other
    // computers' doing too.
    const std::map<std::string, Record> after = Snapshot();
    for (const auto& [entry, was] : before) {
      // A folder of the sender's, or one nobody syncs: a sync frame may
      // start its sync.
      if (was.partners.empty() || was.partners.count(from.Name())) continue;
      const auto now = after.find(entry);
      if (now == after.end() || !(now->second == was)) {
        std::fprintf(stderr, "fuzz: %s from %s changed folder %s: %s\n", type.c_str(),
                     from.Name().c_str(), was.name.c_str(), data.c_str());
        if (now != after.end())
          std::fprintf(stderr, "fuzz: now %s in %s, %zu items, %zu sub-folders, %zu partners%s\n",
                       now->second.name.c_str(), now->second.parent.c_str(),
                       now->second.items.size(), now->second.subs.size(),
                       now->second.partners.size(), now->second.read_only ? ", read-only" : "");
        std::abort();
      }
    }
    for (const auto& [entry, name] : fixed) {
      const auto now = after.find(entry);
      const bool root = entry == B().folders().personalRoot.EntryID();
      if ((!root && (now == after.end() || now->second.name != name)) ||
          (root && B().folders().personalRoot.Name() != name)) {
        std::fprintf(stderr, "fuzz: %s from %s renamed or removed %s\n", type.c_str(),
                     from.Name().c_str(), name.c_str());
        std::abort();
      }
    }
    for (const auto& [entry, now] : after) {
      if (before.count(entry)) continue;
      const std::string fault = tov::gate::FolderNameFault(tov::RemoveSyncSuffix(now.name));
      if (!fault.empty()) {
        std::fprintf(stderr, "fuzz: %s from %s made a folder whose name %s\n", type.c_str(),
                     from.Name().c_str(), fault.c_str());
        std::abort();
      }
    }
    RunUntilIdle(5000);
    tov::fuzz::EngineWorld::DebugLog(B());
    ClearAll();
    if (++runs_ >= kMessagesPerWorld) worn_ = true;
  }
  bool Worn(int) const { return worn_; }

  // One message of each type naming PCB's calendar, from each sender.
  void WriteSeeds(const fs::path& to) {
    fs::create_directories(to);
    const std::vector<std::string> types = Types();
    int seed = 0;
    for (size_t s = 0; s < senders_.size(); ++s) {
      for (size_t t = 0; t < types.size(); ++t) {
        const tov::gate::Row* row = tov::gate::Find(types[t]);
        std::string data;
        const std::string path = std::string(1, kPathMark) + '\0';
        const std::string id = std::string(1, kIdMark) + '\0';
        switch (row->rule) {
          case tov::gate::Rule::kNewFolder:
            data = path + "#%Plans#*1#*PCA0501#*rw#%PCB#*rw";
            break;
          case tov::gate::Rule::kMove:
            data = path + "#%" + path;
            break;
          case tov::gate::Rule::kRename:
            data = id + "#%Calendar#%Agenda";
            break;
          case tov::gate::Rule::kSyncFrame:
            data = path + "#%RO#%-#%1#$False#%#%20300101 00:00:00";
            break;
          default: {
            std::vector<std::string> fields(5, "-");
            fields[0] = "PCA_000001";
            if (row->ref == tov::gate::Ref::kPath) fields[row->field] = path;
            if (row->ref == tov::gate::Ref::kID) fields[row->field] = id;
            if (row->ref == tov::gate::Ref::kWholePath) fields = {path};
            if (row->ref == tov::gate::Ref::kIDBeforeHash) fields = {id + "#$3"};
            for (size_t i = 0; i < fields.size(); ++i) data += (i ? "#%" : "") + fields[i];
          }
        }
        std::string input;
        input += static_cast<char>(s);
        input += static_cast<char>(t);
        input += data;
        tov::os::testing::WriteFile(to / ("seed" + std::to_string(++seed)), input);
      }
    }
    std::printf("fuzz: %d seeds written to %s\n", seed, to.c_str());
  }

  std::string calendar_id, tasks_id;

 private:
  std::vector<Computer*> senders_;
  int runs_ = 0;
  bool worn_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) { return tov::fuzz::Initialize<World>(); }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  tov::fuzz::RunOnWorld<World>(kMessagesPerWorld, &World::Receive, data, size);
  return 0;
}
