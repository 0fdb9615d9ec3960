// The duplicate removal over a contacts folder (1% of its contacts
// duplicated) and the answer to a partner's CNTASK from a folder of n
// contacts, for 1,000 and 10,000 contacts in the profile files.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <memory>
#include <string>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/protocol/clsProtocolProc.h"

namespace tov {
namespace {

namespace fs = std::filesystem;

// Counts from 1 and pads to six digits: 0 gives PC1_000001 and 9999 gives PC1_010000. It holds up
// to i = 999998; a seventh digit would make the padding length wrap around.
std::string Id(int i) {
  const std::string n = std::to_string(i + 1);
  return "PC1_" + std::string(6 - n.size(), '0') + n;
}

// One computer with the standard profile in its files, a contacts folder
// of n contacts synced with one partner on a LAN server share.
struct World {
  // Connects the globals by hand, in place of a full start of the engine, and then fills the
  // contacts folder. All of this happens before the timed loops begin.
  World(int n, bool duplicates) {
    EXPECT_TRUE(g.Init("16.0.0.0", false));
    g.outlookYear = 2010;
    g.gofldmon = mon = std::make_shared<testing::ContactFolderMonitor>(g);
    g.goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(pc));
    g.goRDOSession = w.Session();
    g.goContactsFld = s.contacts;
    g.goCntProc = proc = std::make_shared<clsContactProcessor>(g);
    mon->synced.insert(s.contacts.EntryID());
    mon->monitored = {s.contacts};
    mon->folder_ids[s.contacts.EntryID()] = "PCA0001";

    lan.AddHost("SERVER").Share("ToviServer", tmp.path() / "server");
    // The same directory that the partner's LAN path names through the share. It must exist for
    // the answers to be written, and Answers counts them there.
    fs::create_directories(tmp.path() / "server" / "PC1" / "PC2");
    g.geConnectMode = 0;
    g.gbCSmode = true;
    g.gbMonitoring = true;
    g.compIDthis = "L000";
    g.goComputers = std::make_shared<clsComputers>(g);
    g.goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g.goComputers->CSlocalPath("C:\\Local");
    pc.files().MkDir("C:\\Local");
    g.goProtProc = std::make_shared<clsProtocolProc>(g);
    partner = std::make_shared<clsComputer>(g);
    partner->ID("L001");
    partner->Name("PC2");
    partner->ConnectMode(0);
    partner->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\PC2");
    partner->SavePathLANlocal("C:\\Local\\L001");
    g.gaComputers = {partner};

    // With duplicates, contact 99 takes the person number 98: the same names, company and address,
    // but its own ID PC1_000100. That makes n / 100 pairs, 10 for 1,000 contacts.
    for (int i = 0; i < n; ++i) {
      // Every hundredth contact has the logical ID of the one before.
      const int person = duplicates && i % 100 == 99 ? i - 1 : i;
      const std::string p = std::to_string(person);
      w.NewItem(s.contacts)
          .Set("Subject", "Person " + p)
          .Set("FirstName", "First" + p)
          .Set("LastName", "Last" + p)
          .Set("CompanyName", "Company " + std::to_string(person % 50))
          .Set("Email1Address", "p" + p + "@x.org")
          .Set("FileAs", "Last" + p + ", First" + p)
          .Named(ol::kProgramSet, "kxSCid", Id(i))
          .Save();
    }
  }
  // Both objects were built on g. Dropping its pointers leaves mon and proc as the holders here,
  // and these, declared after g, are destroyed before it.
  ~World() {
    g.goCntProc.reset();
    g.gofldmon.reset();
  }
  // One answer is one .txt file in the partner's directory; other files there are not counted.
  size_t Answers() const {
    size_t n = 0;
    for (const auto& e : fs::directory_iterator(tmp.path() / "server" / "PC1" / "PC2"))
      n += e.path().extension() == ".txt";
    return n;
  }

  // The order of these members matters, as each is built from earlier ones: the network from the
  // directory, the machine from the network, the Outlook world from the machine, and the globals
  // from machine and services.
  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  os::Machine& pc = lan.AddMachine({.name = "PC1", .zone = "Europe/Amsterdam"});
  ol::testing::OutlookWorld w{pc, {.in_memory = false}};
  ol::testing::Standard s = w.StandardProfile();
  std::shared_ptr<testing::FakeServices> services = std::make_shared<testing::FakeServices>();
  testing::TestSrvGlobals g{pc, services};
  std::shared_ptr<testing::ContactFolderMonitor> mon;
  std::shared_ptr<clsContactProcessor> proc;
  std::shared_ptr<clsComputer> partner;
};

// Limited to one iteration, because the first pass moves the duplicates out. A second would find
// none and be reported as an error.
void RemoveDuplicates(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  World world(n, true);
  for (auto _ : state) {
    const int32_t moved = world.mon->RemDuplicatesInFld(world.s.contacts, nullptr);
    if (moved != n / 100) state.SkipWithError("not every duplicate was moved aside");
  }
  state.SetItemsProcessed(state.iterations() * n);
}
BENCHMARK(RemoveDuplicates)->Arg(1000)->Arg(10000)->Iterations(1)->Unit(benchmark::kMillisecond);

// Asks for the last hundred contacts in turn, from the end backwards. For 1,000 contacts that is
// PC1_001000 down to PC1_000901, gone through twice in 200 iterations.
void AnswerCntAsk(benchmark::State& state) {
  const auto n = static_cast<int>(state.range(0));
  World world(n, false);
  int asked = 0;
  for (auto _ : state) world.proc->pmsgCNTASK(*world.partner, Id(n - 1 - asked++ % 100));
  // Repeated requests for one contact must each leave a file of their own for this count to agree.
  if (world.Answers() != static_cast<size_t>(asked)) state.SkipWithError("a request had no answer");
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(AnswerCntAsk)->Arg(1000)->Arg(10000)->Iterations(200)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
