// The import of received distribution lists: 100 new lists of 20 members
// (half of them found as contacts by e-mail) and then 100 updates of them
// (a member removed, one added, a new body line), into a contacts folder of
// n contacts and n/10 lists, for 1,000 and 10,000 contacts in an in-memory
// profile. A list's cost must not grow with the folder.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/control/clsManager.h"
#include "engine/items/distlists/DistList_testing.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

// Serves both as the key under which World registers the contacts folder and as the path in each
// message header, so the two cannot drift apart.
constexpr const char* kPath = "\\\\Personal Folders\\Contacts#2#*PCA0001";
constexpr int kLists = 100;
constexpr int kMembers = 20;

// Pads i + 1 to six digits: Id("PC1_", 0) gives PC1_000001. The number may have six digits at
// most, because the pad length is unsigned and would wrap.
std::string Id(const char* prefix, int i) {
  const std::string n = std::to_string(i + 1);
  return std::string(prefix) + std::string(6 - n.size(), '0') + n;
}

// The list world of the tests, with a folder of n contacts and n/10 lists.
class World : public testing::DistListWorldTest {
 public:
  explicit World(int n) {
    g_->goManager = std::make_shared<clsManager>(*g_);
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    g_->gbMonCnts = true;
    g_->settings.UseTovimerCats = false;
    mon_->paths[kPath] = s_.contacts;
    machine_.files().MkDir("C:\\In");
    for (int i = 0; i < n; ++i) {
      const std::string p = std::to_string(i);
      w_.NewItem(s_.contacts, 2)
          .Set("Subject", "Person " + p)
          .Set("FullName", "Person " + p)
          .Set("Email1Address", "p" + p + "@x.org")
          .Named(ol::kProgramSet, "kxSCid", Id("PC1_", i))
          .Save();
    }
    // The L in the prefix keeps the lists' IDs apart from the contacts': PC1_L000001 beside
    // PC1_000001. Imported lists use PC2_.
    for (int i = 0; i < n / 10; ++i) {
      w_.NewItem(s_.contacts, 7)
          .Set("DLName", "Local list " + std::to_string(i))
          .Named(ol::kProgramSet, "kxSCid", Id("PC1_L", i))
          .Save();
    }
    contacts_ = n;
  }
  // Both objects were built on *g_ and are held by it, so they are released here, before the base
  // class takes its world down.
  ~World() override {
    g_->goManager.reset();
    g_->goRemDataProc.reset();
  }
  // The base is a test fixture with a pure virtual TestBody; this empty one lets the benchmark
  // create a World directly.
  void TestBody() override {}

  // A received list message; its members: even ones are contacts here.
  std::string Message(const std::string& type, int list, const std::vector<std::string>& lines) {
    const std::string file = "C:\\In\\" + std::to_string(100000 + ++files_) + ".txt";
    os::TextFile out(machine_.files(), file, os::TextFile::Mode::Output);
    const std::string now = os::date::FormatFixed(machine_.clock().Now());
    // The member count holds for updates too: one member goes and one comes, so 20 stay.
    out.Print(type + "#$SYN#$" + Id("PC2_", list) + "#$Team " + std::to_string(list) + "#$" +
              std::to_string(kMembers) + "#$2103#%" + kPath + "#%" + now + "#%" + now + "#%False");
    for (const std::string& line : lines) out.Print(line);
    out.Close();
    return file;
  }
  std::string Member(int list, int m) const {
    if (m % 2 == 0) {
      const std::string p = std::to_string((list * kMembers + m) % contacts_);
      return "Person " + p + "*$p" + p + "@x.org";
    }
    const std::string o = std::to_string(list) + "_" + std::to_string(m);
    return "Guest " + o + "*$g" + o + "@elsewhere.org";
  }
  std::vector<std::string> NewLines(int list) const {
    std::vector<std::string> lines = {"DlName #$# Team " + std::to_string(list)};
    for (int m = 0; m < kMembers; ++m) lines.push_back("MemberAdd  #$# " + Member(list, m));
    return lines;
  }
  std::vector<std::string> UpdateLines(int list) const {
    // Member 1 is odd, so a guest goes. The removal line carries only the address, hence the cut
    // after "*$".
    const std::string removed = Member(list, 1);
    return {"MemberRemove  #$# " + removed.substr(removed.find("*$") + 2),
            "MemberAdd  #$# Late " + std::to_string(list) + "*$late" + std::to_string(list) +
                "@elsewhere.org",
            "CatAll #$# Team"};
  }
  // Turns an Error into false, so that the benchmark can report a refused file; other exceptions
  // pass through.
  bool Import(const std::string& file) {
    try {
      proc_->pmsgImportDL("-", file, *g_->gaComputers[0]);
      return true;
    } catch (const Error&) {
      return false;
    }
  }
  int Lists() const {
    int n = 0;
    for (const ol::mapi::Message m : s_.contacts.Items()) n += ItemGeneral::IsDistListItem(m);
    return n;
  }

  // Member() takes a remainder by this, so it must be set before any lines are made.
  int contacts_ = 0;
  int files_ = 0;
};

void ImportLists(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  World world(n);
  std::vector<std::string> news, updates;
  // The files are written before the timed loop, so that only their import is measured.
  for (int i = 0; i < kLists; ++i) news.push_back(world.Message("DLINEW", i, world.NewLines(i)));
  for (int i = 0; i < kLists; ++i)
    updates.push_back(world.Message("DLIUPD", i, world.UpdateLines(i)));
  for (auto _ : state) {
    for (const std::string& file : news)
      if (!world.Import(file)) state.SkipWithError("a new list was refused");
    for (const std::string& file : updates)
      if (!world.Import(file)) state.SkipWithError("an update was refused");
  }
  // With 1,000 contacts 100 + 100 = 200 lists must remain. An update stored as a second list would
  // raise the count.
  if (world.Lists() != n / 10 + kLists) state.SkipWithError("not every list arrived once");
  state.SetItemsProcessed(state.iterations() * 2 * kLists);
}
// One iteration only: a second would import the same new lists into a folder that already holds
// them.
BENCHMARK(ImportLists)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
