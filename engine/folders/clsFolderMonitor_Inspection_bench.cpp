// One inspection of a synced task folder of 1,000 and of 10,000 items in
// which 100 items were edited since the last one: the whole inspection,
// the changed-item query, the sorting of the items and the folder checks
// (rename, sub-folders, deletions). The changed-item messages are counted,
// not written. Then the same over a synced contacts folder (and one
// distribution list in it), the 100 changed contacts written as CNTUPD
// files for a partner on a LAN server share.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/Folders_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

// Answers the folder questions with constants and counts the messages, so the timing covers the
// inspection itself and not the lookup of partners or the writing of files.
class BenchMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  bool IsSynced(const ol::mapi::Folder&) override { return true; }
  bool IsSyncedWithComp(const ol::mapi::Folder&, const clsComputer&) override { return true; }
  bool IsFldReadOnly(const ol::mapi::Folder&) override { return false; }
  bool IsItemSupportedInFld(const ol::mapi::Message&, const ol::mapi::Folder&) override {
    return true;
  }
  // Sets the item's mark as well as counting it. The final check expects exactly 100 changes per
  // round, so an edit must not be reported again by a later inspection.
  void CreateItemChangedMsg(const ol::Object& o, const ol::mapi::Folder&) override {
    ++changed;
    SetToviLMT(ol::mapi::Message::From(o));
  }
  // No item is deleted in this benchmark, so a count above zero means the inspection wrongly
  // missed an item, and the run fails.
  void CreateItemDelMsg(const std::string&, const ol::mapi::Folder&, const PartnerList*,
                        bool) override {
    ++deleted;
  }
  int changed = 0, deleted = 0;
};

// Builds the folder and brings the monitor to a settled state outside the timed loop. Then each
// round edits 100 items with the timer paused and times a single ProcessModifiedFld. The counters
// decide at the end whether the timing may stand.
void InspectHundredChanges(benchmark::State& state) {
  const auto count = static_cast<int>(state.range(0));

  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& pc = lan.AddMachine({.name = "PC1", .zone = "UTC"});
  ol::testing::OutlookWorld world(pc);
  const ol::testing::Standard s = world.StandardProfile();
  testing::TestSrvGlobals g(pc, std::make_shared<testing::FakeServices>());
  g.InitSharedGlobals(false, "");
  g.gbMonitoring = true;
  g.gbHasSyncFlds = true;
  g.goRDOSession = world.Session();
  // Task items are opened through the object model: without the
  // application every changed row is skipped.
  g.outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc));
  g.goOutl = g.outlook->Application();
  g.goredUtil = std::make_shared<MapiUtilsObject>(pc);
  auto monitor = std::make_shared<BenchMonitor>(g);
  // The globals and the local variable share the monitor; the globals' reference is given up at
  // the end of the function.
  g.gofldmon = monitor;
  auto partner = std::make_shared<clsComputer>(g);
  partner->ID("L001");
  partner->Name("PC2");
  // The folder ID between the semicolons is the one stored in the hidden item's body and in
  // kxFldID of the items; the three have to agree.
  partner->SyncAppFolders(";PC10001;");
  g.gaComputers = {partner};

  world.NewHidden(s.tasks, "TovimerFolderID").Set("Body", "PC10001").Save();
  // One mark, two seconds ahead of the clock, serves all the items. The edits come after two calls
  // of Advance and so lie past it.
  const std::string mark = os::date::FormatFixed(pc.clock().Now().AddSeconds(2));
  std::vector<ol::mapi::Message> items;
  for (int i = 1; i <= count; ++i) {
    std::string id = std::to_string(i);
    // Pads the number to six digits: 7 becomes PC1_000007 and 10000 becomes PC1_010000. The
    // subtraction is unsigned, so the number must not have more than six digits.
    id = "PC1_" + std::string(6 - id.size(), '0') + id;
    items.push_back(world.NewItem(s.tasks)
                        .Set("Subject", id)
                        .Named(ol::kProgramSet, "kxSCid", id)
                        .Named(ol::kProgramSet, "kxFldID", "PC10001")
                        .Named(ol::kProgramSet, "kxToviLMT", mark)
                        .Save());
  }
  // The deletion check must come before the rounds: it stores the list of IDs that later
  // inspections compare with.
  const auto wrap = FolderMonitorTesting::Wrap(*monitor, s.tasks, true);
  wrap->CheckFldDeletions();             // the stored ID list
  monitor->ProcessModifiedFld(s.tasks);  // the first inspection time
  // The items were saved in the second of that mark, so the next inspection
  // reads them all (edited-since is inclusive): it belongs to the setup, not
  // to the rounds of 100 changes.
  lan.Advance(60 * 1000);
  monitor->ProcessModifiedFld(s.tasks);

  int round = 0;
  for (auto _ : state) {
    // The edits and the saves are setup of the round and stay out of the measured time.
    state.PauseTiming();
    // Moves the clock on so that the edits get a later time than the previous inspection.
    lan.Advance(60 * 1000);
    for (int i = 0; i < 100; ++i) {
      // Walks through the folder in blocks of 100 and wraps around. With 1,000 items round 3 edits
      // indexes 300 to 399 and round 10 starts again at 0. As count is at least 100, the items
      // within a round are all different.
      auto& item = items[static_cast<size_t>((round * 100 + i) % count)];
      item.Set("Body", "edit " + std::to_string(round));
      item.Save();
    }
    // Ends as the number of rounds run, which the check below multiplies by 100.
    ++round;
    state.ResumeTiming();
    monitor->ProcessModifiedFld(s.tasks);
  }
  // A fast result means nothing if edits were missed or reported twice. On a mismatch the
  // inspection's log lines go to stderr and the run is marked as failed.
  if (monitor->changed != 100 * round || monitor->deleted != 0) {
    for (const auto& line : testing::ReadLines(pc, g.logFolder + "\\PC1_Tovimer.log", true))
      if (line.find("ProcessModifiedFld") != std::string::npos)
        std::fprintf(stderr, "%s\n", line.c_str());
    state.SkipWithError(("the inspection did not find exactly the edited items: " +
                         std::to_string(monitor->changed) + " changed, " +
                         std::to_string(monitor->deleted) + " deleted in " + std::to_string(round) +
                         " rounds")
                            .c_str());
  }
  state.counters["items"] = count;
  // Gives up the globals' reference while g is still alive. The local handles were declared after
  // g, so they are destroyed before it.
  g.gofldmon.reset();
}

BENCHMARK(InspectHundredChanges)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// The real road from the inspection on: the contact processor, its wrapper
// and the message files.
class ContactBenchMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  bool IsSynced(const ol::mapi::Folder&) override { return true; }
  bool IsSyncedWithComp(const ol::mapi::Folder&, const clsComputer&) override { return true; }
  bool IsFldReadOnly(const ol::mapi::Folder&) override { return false; }
  bool IsItemSupportedInFld(const ol::mapi::Message&, const ol::mapi::Folder&) override {
    return true;
  }
  // Only deletions are replaced by a counter. Changed contacts take the inherited way, which is
  // why this benchmark counts files and not calls.
  void CreateItemDelMsg(const std::string&, const ol::mapi::Folder&, const PartnerList*,
                        bool) override {
    ++deleted;
  }
  int deleted = 0;
};

// Follows the same course as the task benchmark, but with the contact and distribution list
// processors, a protocol processor and a LAN partner in place, so that the timed call includes
// writing the files. Success is judged by the files found on disk and by the log.
void InspectHundredContactEdits(benchmark::State& state) {
  namespace fs = std::filesystem;
  const auto count = static_cast<int>(state.range(0));

  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& pc = lan.AddMachine({.name = "PC1", .zone = "UTC"});
  ol::testing::OutlookWorld world(pc);
  const ol::testing::Standard s = world.StandardProfile();
  testing::TestSrvGlobals g(pc, std::make_shared<testing::FakeServices>());
  g.InitSharedGlobals(false, "");
  g.gbMonitoring = true;
  g.gbHasSyncFlds = true;
  g.outlookYear = 2010;
  g.goRDOSession = world.Session();
  g.outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc));
  g.goOutl = g.outlook->Application();
  g.goredUtil = std::make_shared<MapiUtilsObject>(pc);
  g.goContactsFld = s.contacts;
  auto monitor = std::make_shared<ContactBenchMonitor>(g);
  g.gofldmon = monitor;
  g.goCntProc = std::make_shared<clsContactProcessor>(g);
  g.goDLProc = std::make_shared<clsDLprocessor>(g);

  // The share's root is the "server" directory, so the partner's path \\SERVER\ToviServer\PC1\PC2
  // ends up in this directory. If the two drift apart, written() counts nothing.
  const fs::path out = tmp.path() / "server" / "PC1" / "PC2";
  lan.AddHost("SERVER").Share("ToviServer", tmp.path() / "server");
  // Has to exist before written() or clear() runs, as a directory iterator throws on a missing
  // directory.
  fs::create_directories(out);
  g.geConnectMode = 0;
  g.gbCSmode = true;
  g.compIDthis = "L000";
  g.goComputers = std::make_shared<clsComputers>(g);
  g.goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
  g.goComputers->CSlocalPath("C:\\Local");
  pc.files().MkDir("C:\\Local");
  g.goProtProc = std::make_shared<clsProtocolProc>(g);
  auto partner = std::make_shared<clsComputer>(g);
  partner->ID("L001");
  partner->Name("PC2");
  partner->ConnectMode(0);
  partner->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\PC2");
  partner->SavePathLANlocal("C:\\Local\\L001");
  g.gaComputers = {partner};
  // The comparison adds 1 for a .txt file and 0 for another, so files with other extensions don't
  // count as messages.
  const auto written = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(out)) n += e.path().extension() == ".txt";
    return n;
  };
  const auto clear = [&] {
    for (const auto& e : fs::directory_iterator(out)) fs::remove(e.path());
  };

  world.NewHidden(s.contacts, "TovimerFolderID").Set("Body", "PC10001").Save();
  const std::string mark = os::date::FormatFixed(pc.clock().Now().AddSeconds(2));
  std::vector<ol::mapi::Message> items;
  for (int i = 1; i <= count; ++i) {
    std::string id = std::to_string(i);
    id = "PC1_" + std::string(6 - id.size(), '0') + id;
    items.push_back(world.NewItem(s.contacts)
                        .Set("Subject", "Person " + id)
                        .Set("FirstName", "First" + id)
                        .Set("LastName", "Last" + id)
                        .Set("FileAs", "Last" + id + ", First" + id)
                        .Set("Email1Address", id + "@x.org")
                        .Named(ol::kProgramSet, "kxSCid", id)
                        .Named(ol::kProgramSet, "kxFldID", "PC10001")
                        .Named(ol::kProgramSet, "kxToviLMT", mark)
                        .Save());
    // The mirrors as the contact's last message left them.
    g.goCntProc->SetPropsInNamedProps(items.back());
    // The first Save came before the mirrors were set, so a second one is needed to store them.
    items.back().Save();
  }
  // Its ID lies above the highest contact ID, PC1_010000, so the two can't clash. The rounds never
  // edit the list, so it adds nothing to the expected 100 files.
  world.NewItem(s.contacts)
      .Set("MessageClass", "IPM.DistList")
      .Set("Subject", "Team")
      .Named(ol::kProgramSet, "kxSCid", "PC1_100000")
      .Named(ol::kProgramSet, "kxFldID", "PC10001")
      .Named(ol::kProgramSet, "kxToviLMT", mark)
      .Save();
  // Same settling as for the tasks: store the ID list, set the first inspection time, then use up
  // the inspection that still sees the setup's saves.
  const auto wrap = FolderMonitorTesting::Wrap(*monitor, s.contacts, true);
  wrap->CheckFldDeletions();
  monitor->ProcessModifiedFld(s.contacts);
  lan.Advance(60 * 1000);
  monitor->ProcessModifiedFld(s.contacts);
  // Removes whatever the two setup inspections wrote.
  clear();

  int round = 0;
  int files = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Emptying the directory before each round makes written() return the files of that round
    // alone, so they can be added up.
    clear();
    lan.Advance(60 * 1000);
    for (int i = 0; i < 100; ++i) {
      auto& item = items[static_cast<size_t>((round * 100 + i) % count)];
      // The round number makes the value new each time: with 1,000 contacts the first one gets
      // "Pilot 0" in round 0 and "Pilot 10" in round 10, so a contact that comes round again is
      // really changed.
      item.Set("JobTitle", "Pilot " + std::to_string(round));
      item.Save();
    }
    ++round;
    state.ResumeTiming();
    monitor->ProcessModifiedFld(s.contacts);
    // Counting the files reads the disk and must not be timed. The timer is resumed afterwards
    // because the next pass starts by pausing it.
    state.PauseTiming();
    files += written();
    state.ResumeTiming();
  }
  // Holds the whole log at first; the loop below looks for lines with "error#".
  const auto errors = testing::ReadLines(pc, g.logFolder + "\\PC1_Tovimer.log", true);
  bool failed = false;
  for (const auto& line : errors) failed = failed || line.find("error#") != std::string::npos;
  // Five rounds must give exactly 500 files. A logged error fails the run even when the number is
  // right, since the monitor logs errors and carries on.
  if (files != 100 * round || monitor->deleted != 0 || failed) {
    for (const auto& line : errors)
      if (line.find("error#") != std::string::npos ||
          line.find("CrCntMsgData") != std::string::npos)
        std::fprintf(stderr, "%s\n", line.c_str());
    state.SkipWithError(
        ("the inspection did not write exactly the edited contacts: " + std::to_string(files) +
         " files, " + std::to_string(monitor->deleted) + " deleted in " + std::to_string(round) +
         " rounds" + (failed ? ", with errors" : ""))
            .c_str());
  }
  state.counters["items"] = count;
  // The processors and the monitor were all built on g, so the globals let go of them before g
  // itself is destroyed.
  g.goDLProc.reset();
  g.goCntProc.reset();
  g.gofldmon.reset();
}

BENCHMARK(InspectHundredContactEdits)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace tov

BENCHMARK_MAIN();
