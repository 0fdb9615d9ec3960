// The end-to-end scenario on a network that misbehaves, each connection
// mode in turn. PCA, PCB and PCC share a folder of every kind; PCD is on
// the same network, set up the same way, and syncs none of their folders.
// While the person works on each of the three, PCB's folder refuses writes
// for a while, PCC is stopped in the middle of a send and started again,
// PCA works on its own for a part of it, PCD sends messages of every type
// naming the partners' folders, a link takes the place of a partner's
// message folder on the share and, over FTP, a damaged archive and an
// oversized file wait on the server. At the end every folder is the same on
// the three, PCD changed nothing, nothing outside the data folders changed,
// each refusal and set-aside was told once, no message file is left but
// those set aside, no error nobody provoked is logged and a compare finds
// nothing.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsProtocolProc_Gate.h"
#include "platform/os/FileFaults.h"
#include "tests/EndToEnd_testing.h"
#include "tests/GateData_testing.h"

namespace tov::scenario::faults {
namespace {

namespace fs = std::filesystem;
using every_kind::EndToEndTest;
using every_kind::FindKey;
using every_kind::Kind;
using every_kind::kKinds;
using every_kind::Named;
using every_kind::PickOf;
using every_kind::Sub;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Every entry under a folder with its size and modification time.
using Listing = std::map<std::string, std::tuple<bool, uintmax_t, int64_t>>;
Listing ListingOf(const fs::path& root) {
  Listing tree;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const bool folder = e.is_directory();
    tree[fs::relative(e.path(), root).string()] = {folder, folder ? 0 : e.file_size(),
                                                   e.last_write_time().time_since_epoch().count()};
  }
  return tree;
}

// What was added, removed or changed between two listings, one line each.
std::vector<std::string> Changes(const Listing& before, const Listing& after) {
  std::vector<std::string> changes;
  for (const auto& [path, entry] : before) {
    const auto now = after.find(path);
    if (now == after.end())
      changes.push_back("gone: " + path);
    else if (now->second != entry)
      changes.push_back("changed: " + path);
  }
  for (const auto& [path, entry] : after)
    if (!before.count(path)) changes.push_back("new: " + path);
  return changes;
}

// A planted folder's data as the neighbour words it.
std::string DataFor(const gate::Row& row, const std::string& path, const std::string& id) {
  return GateDataFor(row, path, id, {"#%Planted#*1#*PCD0999#*rw#%PCD#*rw", "#%Old#%Planted"});
}

class FaultScenarioTest : public EndToEndTest {
 protected:
  void SetUp() override {
    C();
    Computer& d = AddComputer("PCD", "L004");
    // A message or archive on the FTP server may be at most 1 MB for PCB.
    SetSetting(B(), "FtpMaxFileKB", 1024);
    SetUpComputers({&d});
    // What is set aside stays: in the rejected folder beside IN, or on the
    // FTP server.
    kept_ = [](const std::string& rel) {
      return rel.find("/rejected/") != std::string::npos ||
             rel == "ftproot/ToviServer/PCD/PCB/000900.zip" ||
             rel == "ftproot/ToviServer/PCD/PCB/000901.txt";
    };
    ASSERT_FALSE(HasFailure());
    // A person's own folder beside the data folders.
    os::testing::WriteFile(outside_ / "letter.txt", "APPNEW not a message at all\r\n");
    os::testing::WriteFile(outside_ / "thesis.doc", "years of work");
    outside_before_ = ListingOf(outside_);
    // The person's files on every computer, on the share beside the data
    // folders and on the FTP server beside the sync folders.
    for (Computer* on : Everyone()) {
      os::testing::WriteFile(on->machine().Home() / "C" / "Users" / "person" / "budget.xls",
                             "figures");
      if (GetParam() == Mode::kPeer)
        os::testing::WriteFile(on->DataFolder() / "minutes.txt", "000001 not a message");
    }
    if (fs::exists(ServerFolder())) {
      os::testing::WriteFile(ServerFolder() / "minutes.txt", "000001 not a message");
      os::testing::WriteFile(ServerFolder() / "PCA" / "notes.txt", "000002 not a message");
    }
    if (ftp_server()) {
      os::testing::WriteFile(ftp_server()->root() / "Public" / "prices.txt", "prices");
      os::testing::WriteFile(ftp_server()->root() / "ToviServer" / "readme.txt", "read me");
      os::testing::WriteFile(ftp_server()->root() / "ToviServer" / "PCA" / "notes.txt",
                             "000002 not a message");
    }
    everything_before_ = OutsideTheRoots();
  }
  void TearDown() override {
    os::FileFaults::Clear();
    if (HasFailure() && std::getenv("TOVIMER_SCENARIO_LOGS"))
      for (Computer* on : Everyone())
        if (on->powered())
          for (const std::string& line : on->Log())
            std::fprintf(stderr, "%s| %s\n", on->Name().c_str(), line.c_str());
    EndToEndTest::TearDown();
  }

  Computer& D() { return Get("PCD"); }

  // Every tree a computer could touch outside what the program keeps
  // there: on each computer its data folders, FTP queues, mail store,
  // logs, temporary folder and registry; on a share, the LAN server, the
  // cloud folder and the FTP server the folders one computer writes for
  // another, and the LAN server's metadata database. A folder holding one
  // of those keeps no time, as they are replaced under it.
  Listing OutsideTheRoots() {
    std::set<std::string> homes;
    for (Computer* on : Everyone()) homes.insert(on->Name());
    const auto own = [&](const std::vector<std::string>& parts, bool folder) {
      const size_t n = parts.size();
      if (folder && n >= 3 && parts[n - 3] == "ToviServer") return true;
      // The metadata database on the LAN server, with its journal.
      if (n >= 2 && parts[n - 2] == "ToviServer" && parts[n - 1].starts_with("Tovimer.mdb"))
        return true;
      if (n < 2 || !homes.count(parts[0])) return false;
      if (n == 2) return parts[1] == "Temp" || parts[1].starts_with("registry.sqlite");
      if (n == 3)
        return (parts[1] == "C" && parts[2] == "Tovimer_Queue") ||
               (parts[1] == "LocalAppData" && parts[2] == "ol") ||
               (parts[1] == "ProgramData" && parts[2] == "Tovimer");
      return folder && n == 4 && parts[1] == "C" && parts[2] == "Tovimer_Data";
    };
    Listing tree;
    std::set<std::string> holders;
    for (auto it = fs::recursive_directory_iterator(tmp_.path()); it != fs::end(it); ++it) {
      const fs::path rel = fs::relative(it->path(), tmp_.path());
      const bool folder = it->is_directory();
      if (own(std::vector<std::string>(rel.begin(), rel.end()), folder)) {
        it.disable_recursion_pending();
        holders.insert(rel.parent_path().string());
        continue;
      }
      tree[rel.string()] = {folder, folder ? 0 : it->file_size(),
                            it->last_write_time().time_since_epoch().count()};
    }
    for (const std::string& holder : holders)
      if (const auto at = tree.find(holder); at != tree.end()) std::get<2>(at->second) = 0;
    return tree;
  }
  bool FtpOnly() const { return GetParam() == Mode::kFtpZip; }
  bool WithFtp() const { return GetParam() == Mode::kFtpZip || GetParam() == Mode::kLanAndFtp; }

  // Every partner's trees of every kind, as PCD must leave them.
  std::map<std::string, Tree> Trees() {
    std::map<std::string, Tree> trees;
    for (Computer* on : All())
      for (Kind k : kKinds) trees[on->Name() + " " + Named(k)] = TreeOf(*on, k);
    return trees;
  }

  // The next inspections send what a refusal or a crash kept back: an hour
  // of clock, every computer taking its turns.
  void AnHourLater() {
    for (int minute = 0; minute < 61; ++minute) {
      lan_.Advance(60 * 1000);
      RunUntilIdle();
    }
    Exchange();
  }

  // ---- the faults ----

  // A partner works while the folder it writes for PCB refuses every write
  // (over FTP the server answers 550 to every file stored there): PCB gets
  // nothing until the folder takes writes again, the third partner gets it
  // all at once; the writer is told once. Over LAN and FTP only PCC reaches
  // PCB through the FTP server.
  void WorkWhileBRefuses() {
    Computer& writer = GetParam() == Mode::kLanAndFtp ? C() : A();
    Computer& third = GetParam() == Mode::kLanAndFtp ? A() : C();
    const std::string refuses = "the FTP server refuses files in /ToviServer/" + writer.Name() +
                                "/PCB for computer PCB: error 20550 550";
    size_t boxes = 0;
    if (WithFtp()) {
      ReplaceFtpServer({.fail_under = {"STOR /ToviServer/" + writer.Name() + "/PCB=550"}});
      writer.user().On("frmMessage").Click("cmdOk");
      boxes = writer.user().ShownNamed("frmMessage").size();
    } else {
      const std::string where = MessageFolder(writer, B()).string();
      os::FileFaults::Arm(
          {.op = os::FileOp::kCreate, .errnum = EBUSY, .where = where, .times = -1});
      writer.user().AnswerMsgBox(forms::vbOK);
      boxes = writer.user().ShownNamed("MsgBox").size();
    }
    for (Kind k : kKinds)
      DoWork(writer, k, {.add = "A2", .change = "B", .move = "Both", .del = "A"}, 4);
    Exchange();
    if (WithFtp()) {
      // The writer's transfers went on meanwhile, each trying PCB's folder
      // again quietly.
      ReplaceFtpServer({});
      EXPECT_EQ(writer.user().ShownNamed("frmMessage").size(), boxes + 1) << "told once";
      EXPECT_THAT(writer.LogWith(refuses), SizeIs(1)) << "told once";
      EXPECT_THAT(writer.LogWith("FTP Transfer is now aborted"), IsEmpty());
    } else {
      EXPECT_GT(os::FileFaults::Failed(), 0);
      os::FileFaults::Clear();
      EXPECT_EQ(writer.user().ShownNamed("MsgBox").size(), boxes + 1) << "told once";
      EXPECT_THAT(writer.LogWith("partner PCB skipped: file "), ::testing::Not(IsEmpty()));
    }
    for (Kind k : kKinds) {
      EXPECT_FALSE(FindKey(PickOf(k)(third.folders()), Of("A2", k)).IsNothing()) << Named(k);
      EXPECT_TRUE(FindKey(PickOf(k)(B().folders()), Of("A2", k)).IsNothing()) << Named(k);
    }
    AnHourLater();
    ExpectAllEqual("after PCB's folder took writes again");
  }

  // PCB works while the folder it writes for PCA is a link PCD planted to
  // the person's own folder: nothing there is touched, PCB is told once,
  // and once the share is mended PCA gets what PCB did.
  void WorkWhileALinkIsPlanted() {
    if (FtpOnly()) {
      for (Kind k : kKinds)
        DoWork(B(), k,
               {.add = "B2", .change = "A2", .move = "B", .del = "Both", .del_in_sub = true}, 5);
      Exchange();
      return;
    }
    const fs::path folder = MessageFolder(B(), A());
    const fs::path aside = tmp_.path() / "aside";
    fs::rename(folder, aside);
    fs::create_directory_symlink(outside_, folder);
    B().user().AnswerMsgBox(forms::vbOK);
    for (Kind k : kKinds)
      DoWork(B(), k, {.add = "B2", .change = "A2", .move = "B", .del = "Both", .del_in_sub = true},
             5);
    Exchange();
    EXPECT_EQ(ListingOf(outside_), outside_before_);
    EXPECT_THAT(B().LogWith("os::FileSystem.Dir: A link is not followed: "), SizeIs(1))
        << "told once";
    fs::remove(folder);
    fs::rename(aside, folder);
    AnHourLater();
    ExpectAllEqual("after the link was taken away");
  }

  // PCC is stopped right after the first file of a send and started again
  // from its files.
  void WorkAndCrashInTheMiddleOfASend() {
    for (Kind k : {Kind::kMail, Kind::kCalendar, Kind::kTasks})
      DoWork(C(), k, {.add = "C2", .change = "B2", .move = "B", .del = "A2", .move_out = true}, 6);
    const size_t waiting = MessagesWaiting(C(), A()).size() + MessagesWaiting(C(), B()).size();
    lan_.Advance(5000);
    C().world().User().Edit(FindKey(C().folders().calendar, Of("C2", Kind::kCalendar)),
                            {{"Location", Variant("Room 9")}});
    bool written = false;
    for (int step = 0; step < 20000 && !written; ++step) {
      lan_.Advance(10);
      written = MessagesWaiting(C(), A()).size() + MessagesWaiting(C(), B()).size() > waiting;
    }
    ASSERT_TRUE(written) << "PCC never sent its change";
    C().Crash();
    ASSERT_TRUE(C().Start());
    for (Kind k : {Kind::kContacts, Kind::kNotes, Kind::kJournal})
      DoWork(C(), k, {.add = "C2", .change = "B2", .move = "B", .del = "A2", .move_out = true}, 6);
    AnHourLater();
    ExpectAllEqual("after PCC's crash");
  }

  // PCA works on its own, marks the mail folder read and comes back.
  void WorkOffline() {
    GoOffline(A());
    for (Kind k : kKinds)
      DoWork(A(), k, {.add = "A3", .change = "C2", .move = "B2", .del = "B"}, 7);
    for (const ol::mapi::Message& mail : Items(A().folders().projects))
      if (mail.UnRead()) A().world().User().MarkRead(mail);
    RunUntilIdle();
    GoOnline(A());
    Exchange();
    ExpectAllEqual("after PCA's work on its own");
    for (Computer* on : All())
      for (const ol::mapi::Message& mail : Items(on->folders().projects))
        EXPECT_FALSE(mail.UnRead()) << mail.Subject() << " on " << on->Name();
  }

  // PCD sends each partner every message type that names a folder, naming
  // the partner's folders of every kind by ID or by path: each is refused
  // and told once, and nothing of the partners' changes.
  void HostileNeighbour() {
    const std::map<std::string, Tree> before = Trees();
    std::map<std::string, std::map<std::string, size_t>> sent;  // partner -> type -> count
    size_t turn = 0;
    // The data of a refused frame are dropped unread, not refused again:
    // the data go first.
    std::vector<const gate::Row*> rows;
    for (const gate::Row& row : gate::Table())
      if (row.rule == gate::Rule::kSyncData) rows.push_back(&row);
    for (const gate::Row& row : gate::Table())
      if (row.rule != gate::Rule::kSyncData) rows.push_back(&row);
    for (Computer* to : All()) {
      for (const gate::Row* r : rows) {
        const gate::Row& row = *r;
        if (row.rule == gate::Rule::kAnyPartner || row.rule == gate::Rule::kHandler ||
            row.ref == gate::Ref::kNone)
          continue;
        for (std::string_view t : row.types) {
          const std::string type(t);
          // Compare data travel in the compare folders, read by a compare run.
          if (type.starts_with("CMP")) continue;
          const Kind k = kKinds[turn++ % std::size(kKinds)];
          const ol::mapi::Folder folder = PickOf(k)(to->folders());
          const std::string path = to->g().gofldmon->CreateFolderPathAndType(folder, false);
          const std::string id = to->g().gofldmon->GetFldID(folder);
          D().g().goProtProc->CreateMsg(type, DataFor(row, path, id), *D().Partner(*to));
          ++sent[to->Name()][type];
        }
      }
    }
    RunUntilIdle();
    if (WithFtp()) PlantOnFtpServer();
    Exchange();
    for (Computer* to : All())
      for (const auto& [type, count] : sent[to->Name()])
        EXPECT_EQ(
            to->LogWith("clsProtocolProc.ProcessMessage: " + type + " from computer PCD refused: ")
                .size(),
            count)
            << type << " to " << to->Name() << ": told once";
    const std::map<std::string, Tree> after = Trees();
    for (const auto& [what, tree] : before) EXPECT_TRUE(after.at(what) == tree) << what;
  }

  // PCD's faulty program leaves a damaged archive and a file larger than a
  // message may be in its folder for PCB on the FTP server.
  void PlantOnFtpServer() {
    const fs::path folder = FtpFolder(D(), B());
    fs::create_directories(folder);
    os::testing::WriteFile(folder / "000900.zip", "PK\x03\x04" + std::string(200, 'z'));
    os::testing::WriteFile(folder / "000901.txt", std::string(2 * 1024 * 1024, 'x'));
    // The run's one window names what it set aside.
    b_windows_ = B().user().ShownNamed("frmMessage").size();
    B().user().On("frmMessage").Click("cmdOk");
  }
  // Each told once, in the log and in one window; the archive kept in the
  // rejected folder, the oversized file left on the server.
  void ExpectSetAsideOnce() {
    if (!WithFtp()) return;
    EXPECT_THAT(B().LogWith("clsFtpTransfer.SetAside: 000901.txt from PCD is set aside"),
                SizeIs(1));
    EXPECT_TRUE(fs::exists(FtpFolder(D(), B()) / "000901.txt"));
    EXPECT_EQ(B().user().ShownNamed("frmMessage").size(), b_windows_ + 1) << "told once";
    // Without zip mode an archive is no message file of the partner's.
    if (GetParam() == Mode::kFtpZip) {
      EXPECT_THAT(B().LogWith("clsFtpTransfer.SetAside: 000900.zip from PCD is set aside"),
                  SizeIs(1));
      EXPECT_TRUE(fs::exists(FtpIn(B(), D()).parent_path() / "rejected" / "000900.zip"));
    } else {
      EXPECT_THAT(B().LogWith("not a message file, left on the server: 000900.zip"), SizeIs(1));
      EXPECT_TRUE(fs::exists(FtpFolder(D(), B()) / "000900.zip"));
    }
  }

  std::vector<std::string> Provoked() const {
    std::vector<std::string> provoked = EndToEndTest::Provoked();
    for (const char* text : {"skipped: file ", "A link is not followed", "SetAside"})
      provoked.push_back(text);
    return provoked;
  }

  const fs::path outside_ = tmp_.path() / "person" / "Documents";
  Listing outside_before_;
  Listing everything_before_;
  size_t b_windows_ = 0;
};

TEST_P(FaultScenarioTest, EveryPromiseHoldsUnderFaults) {
  SyncEveryKind();
  ExpectAllEqual("after the folders' sync");
  AddArchives();
  if (HasFatalFailure()) return;

  WorkWhileBRefuses();
  HostileNeighbour();
  WorkWhileALinkIsPlanted();
  WorkAndCrashInTheMiddleOfASend();
  if (HasFatalFailure()) return;
  WorkOffline();
  ChangeSubFolders();
  AnswerAConflict();

  ExpectAllEqual("at the end");
  ExpectNothingWaiting();
  ExpectSetAsideOnce();
  CompareEveryKind();
  ExpectAllEqual("after the compare");
  ExpectNothingWaiting();
  EXPECT_EQ(ListingOf(outside_), outside_before_) << "nothing outside the data folders changed";
  EXPECT_THAT(Changes(everything_before_, OutsideTheRoots()), IsEmpty())
      << "nothing outside the program's folders changed";
  for (Computer* on : Everyone())
    EXPECT_THAT(on->UnprovokedErrors(Provoked()), IsEmpty()) << on->Name();
}

INSTANTIATE_TEST_SUITE_P(Modes, FaultScenarioTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer,
                                           ScenarioTest::Mode::kFtpZip,
                                           ScenarioTest::Mode::kLanAndFtp,
                                           ScenarioTest::Mode::kCloud),
                         ScenarioTest::ModeName);

// B's tasks folder loses an item by A's move into a sub-folder, which B
// applies: an hour of B's checks for deletions later B has sent no
// delete, so the item C moves back stays on every computer.
class PartnerMoveTest : public ScenarioTest {
 protected:
  void ReadAll() {
    for (int round = 0; round < 4; ++round) {
      RunUntilIdle();
      for (Computer* on : {&A(), &B(), &C()}) ReadMessages(*on);
    }
  }
};

TEST_F(PartnerMoveTest, AnItemAPartnerMovedAwayIsNotSentAsDeleted) {
  C();
  StartAll();
  ASSERT_FALSE(HasFailure());
  SyncFolder(A(), {&B(), &C()}, Tasks);
  A().world().User().AddFolder(A().folders().tasks, "Archive");
  ReadAll();
  A().world()
      .NewItem(A().folders().tasks)
      .Set("Subject", Variant("Plan"))
      .Set("DueDate", Variant(Date::FromParts(2024, 3, 8)))
      .Save();
  ReadAll();
  for (Computer* on : {&B(), &C()})
    ASSERT_FALSE(Find(on->folders().tasks, "Plan").IsNothing()) << on->Name();

  lan_.Advance(5000);
  A().world().User().Move(Find(A().folders().tasks, "Plan"), Sub(A().folders().tasks, "Archive"));
  ReadAll();
  for (int minute = 0; minute < 61; ++minute) {
    lan_.Advance(60 * 1000);
    RunUntilIdle();
  }
  for (Computer* on : {&B(), &C()})
    EXPECT_THAT(on->LogWith("msg: ITMDEL"), IsEmpty()) << on->Name() << " sent a delete";

  lan_.Advance(5000);
  C().world().User().Move(Find(Sub(C().folders().tasks, "Archive"), "Plan"), C().folders().tasks);
  ReadAll();
  for (int minute = 0; minute < 61; ++minute) {
    lan_.Advance(60 * 1000);
    RunUntilIdle();
  }
  ReadAll();
  for (Computer* on : {&A(), &B(), &C()}) {
    EXPECT_EQ(Items(on->folders().tasks).size(), 1u) << on->Name();
    EXPECT_THAT(Items(Sub(on->folders().tasks, "Archive")), IsEmpty()) << on->Name();
  }
}

}  // namespace
}  // namespace tov::scenario::faults
