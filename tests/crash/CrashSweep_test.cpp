// A computer may stop at any moment: the engine dropped as a crash leaves it
// and started again from its files must lose no item and make none twice.
// A's person makes, changes, moves and deletes appointments and tasks; the
// sweeps stop B after each number of messages read, and A after each number
// of message files written; through the FTP server, A after each action of
// its upload and B after each of its download. B ends equal to A.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/ftp/clsFtpTransfer.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/ftp/Ftpx.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;

// How many appointments and tasks A's person makes. Every index of the
// messages they give rise to is swept, each with two engine starts and a
// reading of all of them, so the count keeps the sweep within its time under
// the sanitizers.
constexpr int kItems = 12;
// The sweep over every store commit of B's reading stops some 18 times in
// each message, so its person makes fewer items: two appointments, a task
// and one more appointment, one of each change.
constexpr int kFewItems = 4;
// The person's pace: 0 to 1 second from one step to the next, so that steps
// fall right after the program's own writes and within one inspection.
constexpr int64_t kSweepPaces[] = {0, 400, 1000, 150, 700};
int64_t Pace(int step) { return kSweepPaces[step % std::size(kSweepPaces)]; }
// Each sweep runs as this many tests, each taking every kSweepShards-th index,
// so that the indexes are swept side by side.
constexpr int kSweepShards = 4;

using sweep::CopyTree;

// The message files written but not yet renamed under a folder.
std::vector<fs::path> PartFiles(const fs::path& folder) {
  std::vector<fs::path> parts;
  for (const auto& entry : fs::recursive_directory_iterator(folder))
    if (entry.path().extension() == ".part") parts.push_back(entry.path());
  return parts;
}

class CrashSweepTest : public ScenarioTest, public ::testing::WithParamInterface<int> {
 protected:
  CrashSweepTest() : ScenarioTest(Mode::kServer, /*persistent_registry=*/true) {}
  explicit CrashSweepTest(Mode mode) : ScenarioTest(mode, /*persistent_registry=*/true) {}

  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, [](const ol::testing::Standard& s) { return s.calendar; });
    SyncFolder(A(), {&B()}, [](const ol::testing::Standard& s) { return s.tasks; });
    RunUntilIdle();
  }

  static std::string Subject(int i) {
    return (i % 3 == 2 ? "Task " : "Meeting ") + std::to_string(i);
  }
  static ol::mapi::Folder FolderFor(Computer& c, int i) {
    return i % 3 == 2 ? c.folders().tasks : c.folders().calendar;
  }

  // The person's work on A, step by step: the new items, then changes,
  // moves to another time and deletions. `pause` runs the engines for the
  // time from one step to the next. `bodies`: some changes are to the body.
  void PersonWorksOnA(const std::function<void(int64_t)>& pause, int items = kItems,
                      bool bodies = true) {
    int step = 0;
    const auto next = [&] { pause(Pace(step++)); };
    for (int i = 0; i < items; ++i) {
      ol::testing::ItemBuilder item = A().world().NewItem(FolderFor(A(), i));
      item.Set("Subject", Variant(Subject(i)));
      item.Set("Body", Variant("notes for item " + std::to_string(i)));
      if (i % 3 == 2) {
        item.Set("DueDate", Variant(Date::FromParts(2024, 4, 1 + i)));
        item.Set("Status", Variant(int32_t{1}));
      } else {
        item.Set("Start", Variant(Date::FromParts(2024, 4, 1 + i, 9, 0)));
        item.Set("End", Variant(Date::FromParts(2024, 4, 1 + i, 10, 0)));
        item.Set("Location", Variant("Room " + std::to_string(i)));
      }
      item.Save();
      next();
    }
    // A changed body goes with the item file, which takes the place of the
    // partner's copy; other changes go as data lines.
    for (int i = 0; i < items; i += 2) {
      const ol::mapi::Folder folder = FolderFor(A(), i);
      const bool body = bodies && i % 4 != 0;
      if (body)
        A().world().User().Edit(Find(folder, Subject(i)), {{"Body", Variant("new notes")}});
      else if (i % 3 == 2)
        A().world().User().Edit(Find(folder, Subject(i)), {{"PercentComplete", Variant(50)}});
      else
        A().world().User().Edit(Find(folder, Subject(i)), {{"Location", Variant("Roof")}});
      next();
    }
    for (int i = 1; i < items; i += 3) {
      A().world().User().Edit(Find(A().folders().calendar, Subject(i)),
                              {{"Start", Variant(Date::FromParts(2024, 5, i, 14, 0))},
                               {"End", Variant(Date::FromParts(2024, 5, i, 15, 0))}});
      next();
    }
    for (int i = 3; i < items; i += 5) {
      A().world().User().Delete(Find(FolderFor(A(), i), Subject(i)));
      next();
    }
  }

  // B's folders equal A's item for item, each item once by ID and by
  // content, and nothing waits to be read.
  void ExpectBEqualsA() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    for (auto pick : {+[](const ol::testing::Standard& s) { return s.calendar; },
                      +[](const ol::testing::Standard& s) { return s.tasks; }}) {
      const ol::mapi::Folder theirs = pick(B().folders());
      EXPECT_EQ(SnapshotWithoutReminders(theirs), SnapshotWithoutReminders(pick(A().folders())));
      std::set<std::string> ids;
      std::set<Fields> contents;
      const std::vector<ol::mapi::Message> items = Items(theirs);
      for (const ol::mapi::Message& item : items) {
        ids.insert(B().g().gofldmon->GetItemID(item));
        contents.insert(Read(item));
      }
      EXPECT_EQ(ids.size(), items.size()) << "an item ID twice in " << theirs.Name();
      EXPECT_EQ(contents.size(), items.size()) << "an item twice in " << theirs.Name();
      EXPECT_EQ(ids.count(""), 0u) << "an item without its ID in " << theirs.Name();
    }
  }

  void SweepStoreCommits(bool bodies);
  void SweepInspectionCommits(bool renamed);

  // Whether index k is this test's to sweep.
  bool Mine(int k) const { return k % kSweepShards == GetParam(); }

  // Starts the reader's reading and runs until it has handled k message
  // files; false when the reading ended before.
  bool ReadUntil(Computer& reader, int k) { return sweep::ReadUntil(lan_, reader, k); }
};

// For every k, B reads k messages, crashes, starts again from its files and
// reads the rest. A's messages are written once; each run starts from a
// copy of B's files and of the server folder as they were before B read.
TEST_P(CrashSweepTest, BCrashesAfterEachMessageRead) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); });
  RunUntilIdle();
  int messages = 0;
  for (const std::string& name : MessagesWaiting(A(), B())) messages += name.ends_with(".txt");
  ASSERT_GT(messages, kItems) << "the new items, the changes and the deletions";
  A().Stop();
  B().Stop();
  B().PowerOff();
  const fs::path saved = tmp_.path() / "saved";
  CopyTree(tmp_.path() / "PCB", saved / "PCB");
  CopyTree(ServerFolder(), saved / "server");

  int crashes = 0;
  int swept = 0;
  for (int k = 0; k <= messages; ++k) {
    if (!Mine(k)) continue;
    ++swept;
    SCOPED_TRACE("crash after " + std::to_string(k) + " messages read");
    B().PowerOff();
    CopyTree(saved / "PCB", tmp_.path() / "PCB");
    CopyTree(saved / "server", ServerFolder());
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    if (ReadUntil(B(), k)) {
      ++crashes;
      B().Crash();
      ASSERT_TRUE(B().Start());
    }
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    if (HasFailure()) break;
  }
  EXPECT_GE(crashes, swept / 2) << "the sweep crashed B mid-reading";
}

void CrashSweepTest::SweepStoreCommits(bool bodies) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, kFewItems, bodies);
  RunUntilIdle();
  A().Stop();
  B().Stop();
  B().PowerOff();
  const fs::path saved = tmp_.path() / "saved";
  const fs::path image = tmp_.path() / "image";
  CopyTree(tmp_.path() / "PCB", saved / "PCB");
  CopyTree(ServerFolder(), saved / "server");

  // c = 0: the run without a crash, which counts the commits.
  int commits = 0;
  for (int c = 0; c <= commits; ++c) {
    if (c > 0 && !Mine(c)) continue;
    SCOPED_TRACE("crash after store commit " + std::to_string(c));
    CopyTree(saved / "PCB", tmp_.path() / "PCB");
    CopyTree(saved / "server", ServerFolder());
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    // The engine's step that made the commit ends; what it does after the
    // image is lost with the crash.
    const int at = sweep::CrashAfterCommit(lan_, B(), tmp_.path() / "PCB", ServerFolder(), image, c,
                                           [&] { ReadMessages(B()); });
    if (c == 0) {
      commits = at;
      ASSERT_GT(commits, kFewItems);
    } else {
      ASSERT_EQ(at, c);
      ReadMessages(B());
    }
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    B().PowerOff();
    if (HasFailure()) break;
  }
}

// Inside one message: while B reads, its store commits the imported item,
// the old copy's removal, the IDs and marks. For every commit c, B's files
// and the server folder as they were right after it are what a crash at
// that moment leaves (B's engine goes on and its later work is thrown away
// with the copy); B starts again from them and reads the rest.
TEST_P(CrashSweepTest, BCrashesAfterEachStoreCommitWhileReading) { SweepStoreCommits(false); }

// The same with changed bodies, which come with the item file: the copy
// made from it and the old copy removed after it are commits of their own.
TEST_P(CrashSweepTest, BCrashesAfterEachStoreCommitWhileReadingItemFiles) {
  SweepStoreCommits(true);
}

// For every k, A crashes once it has written k message files (after the
// step of its engine that wrote the k-th), starts again from its files and
// the person goes on working; the restarted engine finds what the crash kept
// from being sent, a folder that still waited for its inspection among it. B, reading everything at
// the end, ends equal to A: what A sends a second time is recognised and not doubled.
TEST_P(CrashSweepTest, ACrashesAfterEachMessageFileWritten) {
  A().Stop();
  B().Stop();
  A().PowerOff();
  B().PowerOff();
  const fs::path saved = tmp_.path() / "saved";
  for (const char* name : {"PCA", "PCB"}) CopyTree(tmp_.path() / name, saved / name);
  CopyTree(ServerFolder(), saved / "server");
  const auto written = [&] { return static_cast<int>(MessagesWaiting(A(), B()).size()); };

  // k < 0: the run without a crash, which tells how many files there are.
  int files = 0;
  for (int k = -1; k < files; ++k) {
    if (k >= 0 && !Mine(k)) continue;
    SCOPED_TRACE("crash after " + std::to_string(k) + " message files written");
    for (const char* name : {"PCA", "PCB"}) CopyTree(saved / name, tmp_.path() / name);
    CopyTree(saved / "server", ServerFolder());
    A().PowerOn();
    B().PowerOn();
    ASSERT_TRUE(A().Start());
    bool crashed = k < 0;
    // Runs the engines for `ms` (-1: until idle), crashing A once.
    const auto run_a = [&](int64_t ms) {
      for (int64_t spent = 0; spent < (ms < 0 ? 120000 : ms); spent += 10) {
        if (!crashed && written() >= k) {
          crashed = true;
          A().Crash();
          ASSERT_TRUE(A().Start());
        }
        if (ms < 0 && !Busy()) return;
        lan_.Advance(10);
      }
      if (ms < 0) ADD_FAILURE() << "A was still busy";
    };
    PersonWorksOnA(run_a);
    run_a(-1);
    if (k < 0) files = written();
    EXPECT_TRUE(crashed);
    RunUntilIdle();
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    A().Stop();
    B().Stop();
    A().PowerOff();
    B().PowerOff();
    if (HasFailure()) break;
  }
  EXPECT_GT(files, kItems);
}

// The person edits one appointment four times within a second, each time
// another field, the first edit at every tenth of a second of the three
// seconds after an inspection of the calendar: right after the program's
// own marks, in the second of an inspection, between two inspections, while
// the folder waits for the guard. Every edit reaches B.
TEST_P(CrashSweepTest, EveryEditOfOneItemWithinASecondReachesB) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  for (const char* subject : {"Lunch", "Dentist"}) {
    ol::testing::ItemBuilder item = A().world().NewItem(calendar);
    item.Set("Subject", Variant(subject));
    item.Set("Start", Variant(Date::FromParts(2024, 3, 4, 12, 0)));
    item.Set("End", Variant(Date::FromParts(2024, 3, 4, 13, 0)));
    item.Save();
  }
  RunUntilIdle();
  ReadMessages(B());
  RunUntilIdle();
  const auto inspections = [&] {
    return A().LogWith("clsFldMon.ProcessModifiedFld: Calendar ").size();
  };
  int swept = 0;
  for (int offset = 0; offset < 30; ++offset) {
    if (!Mine(offset)) continue;
    ++swept;
    SCOPED_TRACE("first edit " + std::to_string(offset * 100) + " ms after an inspection");
    const std::string n = std::to_string(offset);
    // Dentist's change has the calendar inspected.
    A().world().User().Edit(Find(calendar, "Dentist"), {{"Location", Variant("Hall " + n)}});
    const size_t before = inspections();
    for (int step = 0; step < 1000 && inspections() == before; ++step) lan_.Advance(10);
    ASSERT_GT(inspections(), before);
    lan_.Advance(offset * 100);
    const ol::testing::Values edits[] = {
        {{"Location", Variant("Room " + n)}},
        {{"Body", Variant("notes " + n)}},
        {{"Start", Variant(Date::FromParts(2024, 4, 1 + offset, 14, 0))},
         {"End", Variant(Date::FromParts(2024, 4, 1 + offset, 15, 0))}},
        {{"Categories", Variant("Project " + n)}},
    };
    const int64_t pauses[] = {300, 200, 400, 0};
    for (size_t e = 0; e < std::size(edits); ++e) {
      A().world().User().Edit(Find(calendar, "Lunch"), edits[e]);
      lan_.Advance(pauses[e]);
    }
    RunUntilIdle();
    ReadMessages(B());
    ExpectBEqualsA();
    const Fields lunch = Read(Find(B().folders().calendar, "Lunch"));
    EXPECT_EQ(lunch.at("Location"), "Room " + n);
    EXPECT_EQ(lunch.at("Body"), "notes " + n);
    EXPECT_EQ(lunch.at("Start"), Variant(Date::FromParts(2024, 4, 1 + offset, 14, 0)).ToString());
    EXPECT_EQ(lunch.at("Categories"), "Project " + n);
    if (HasFailure()) break;
  }
  EXPECT_GT(swept, 0);
  EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
  EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
}

// The person changes three appointments at once; one inspection sends the
// three changes. For every store commit c of A from then on, A's files and
// the server folder as they were right after it are what a crash at that
// moment leaves. A starts again from them: the changes its inspection had
// not reached are found again and B ends equal to A. The commits fall
// inside the writes of the message files, between a file's last byte and
// its rename; `renamed`: the crash is taken right after the rename (the
// file in place, nothing after it done), else right before it (the file
// never published). Either way the item's mirrors, which say the change
// went, reach the disk only after the file.
void CrashSweepTest::SweepInspectionCommits(bool renamed) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  const char* const subjects[] = {"Lunch", "Dentist", "Review"};
  for (const char* subject : subjects) {
    ol::testing::ItemBuilder item = A().world().NewItem(calendar);
    item.Set("Subject", Variant(subject));
    item.Set("Start", Variant(Date::FromParts(2024, 3, 4, 12, 0)));
    item.Set("End", Variant(Date::FromParts(2024, 3, 4, 13, 0)));
    item.Save();
  }
  RunUntilIdle();
  A().Stop();
  B().Stop();
  A().PowerOff();
  B().PowerOff();
  const fs::path saved = tmp_.path() / "saved";
  const fs::path image = tmp_.path() / "image";
  for (const char* name : {"PCA", "PCB"}) CopyTree(tmp_.path() / name, saved / name);
  CopyTree(ServerFolder(), saved / "server");

  int commits = 0;
  int with_part = 0;  // commits that fell between a file's last byte and its rename
  for (int c = 0; c <= commits; ++c) {
    if (c > 0 && !Mine(c)) continue;
    SCOPED_TRACE("crash after store commit " + std::to_string(c));
    for (const char* name : {"PCA", "PCB"}) CopyTree(saved / name, tmp_.path() / name);
    CopyTree(saved / "server", ServerFolder());
    A().PowerOn();
    B().PowerOn();
    ASSERT_TRUE(A().Start());
    for (const char* subject : subjects)
      A().world().User().Edit(Find(A().folders().calendar, subject),
                              {{"Location", Variant(std::string("Room of ") + subject)}});
    int seen = 0;
    bool imaged = false;
    const auto at_commit =
        std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>*) {
          ++seen;
          if (c == 0 && !PartFiles(ServerFolder()).empty()) ++with_part;
          if (seen != c) return;
          CopyTree(tmp_.path() / "PCA", image / "PCA");
          CopyTree(ServerFolder(), image / "server");
          // ".000006.txt.<tag>.part" is "000006.txt" once renamed.
          for (const fs::path& part : PartFiles(image / "server")) {
            const std::string name = part.stem().string();
            if (renamed)
              fs::rename(part, part.parent_path() / name.substr(1, name.rfind('.') - 1));
            else
              fs::remove(part);
          }
          imaged = true;
        });
    A().world().store()->AddCommitHook(at_commit);
    if (c == 0) {
      RunUntilIdle();
      commits = seen;
      ASSERT_GT(commits, 0);
      ASSERT_GT(with_part, 0) << "no commit fell before a message file's rename";
    } else {
      for (int step = 0; step < 100000 && !imaged; ++step) lan_.Advance(10);
      ASSERT_TRUE(imaged);
      A().PowerOff();
      CopyTree(image / "PCA", tmp_.path() / "PCA");
      CopyTree(image / "server", ServerFolder());
      A().PowerOn();
      ASSERT_TRUE(A().Start());
      RunUntilIdle();
    }
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    ExpectBEqualsA();
    for (const char* subject : subjects)
      EXPECT_EQ(Read(Find(B().folders().calendar, subject)).at("Location"),
                std::string("Room of ") + subject);
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    A().Stop();
    B().Stop();
    A().PowerOff();
    B().PowerOff();
    if (HasFailure()) break;
  }
}

TEST_P(CrashSweepTest, ACrashesAfterEachStoreCommitWhileInspecting) {
  SweepInspectionCommits(true);
}

TEST_P(CrashSweepTest, ACrashesBeforeTheRenameAfterEachStoreCommitWhileInspecting) {
  SweepInspectionCommits(false);
}

// The same person's work carried through the FTP server, plain and in zip
// mode. The FTP component's actions are the points a crash falls on: right
// after an action has ended on the server, before the engine heard of it.
// The engine may be inside a step of its own there, waiting for the action,
// so the crash is taken as an image of the computer's files and the
// server's tree at that moment, as the commit sweeps take theirs.
// Fewer items than above: each run goes through the loopback server in real
// time.
constexpr int kFtpItems = 5;
// Each FTP sweep runs as this many tests per mode.
constexpr int kFtpShards = 6;

class FtpCrashSweepTest : public CrashSweepTest {
 protected:
  FtpCrashSweepTest() : CrashSweepTest(GetParam() >= kFtpShards ? Mode::kFtpZip : Mode::kFtp) {}

  bool FtpMine(int k) const { return k % kFtpShards == GetParam() % kFtpShards; }

  // The computer's manager runs a transfer (0 upload, 1 download) to its
  // end. Right after the FTP component's action k has ended on the server,
  // before the engine hears of it, the computer's files and the server's
  // tree are copied to `image_`: what a crash at that moment leaves (k = 0:
  // none). Returns the actions that ended.
  int TransferAndImageAt(Computer& on, int32_t mode, int k) {
    int seen = 0;
    imaged_ = false;
    const fs::path dir = tmp_.path() / on.Name();
    on.machine().Service<os::ftp::FtpWatch>().done = [&, k](int16_t, int32_t) {
      if (++seen != k) return;
      CopyTree(dir, image_ / "computer");
      CopyTree(ftp_server()->root(), image_ / "ftp");
      sweep::DropPartFiles(image_ / "computer");
      imaged_ = true;
    };
    RunUntilIdle();
    on.g().goManager->FTPtransferData(mode, false);
    RunUntilIdle();
    on.machine().Service<os::ftp::FtpWatch>().done = nullptr;
    return seen;
  }
  // The computer goes down as the image has it and is started again.
  bool CrashToImage(Computer& on) {
    if (!imaged_) return false;
    on.PowerOff();
    CopyTree(image_ / "computer", tmp_.path() / on.Name());
    CopyTree(image_ / "ftp", ftp_server()->root());
    on.PowerOn();
    return on.Start();
  }

  // The files under a folder; `all`: the hidden ones too, else all but the
  // transfer's journals.
  static std::vector<std::string> FilesUnder(const fs::path& folder, bool all) {
    std::vector<std::string> names;
    if (folder.empty() || !fs::exists(folder)) return names;
    for (const auto& entry : fs::recursive_directory_iterator(folder)) {
      const std::string name = entry.path().filename().string();
      if (!entry.is_regular_file() || (!all && name == clsFtpTransfer::kJournalName)) continue;
      names.push_back(fs::relative(entry.path(), folder).string());
    }
    return names;
  }

  // Nothing of the transfers is left: no file on the server, hidden or
  // not, and in A's OUT and B's IN (of the computers running) none but the
  // journals.
  void ExpectNothingLeftOfTheTransfers() {
    for (const fs::path& folder : {FtpFolder(A(), B()), FtpFolder(B(), A())})
      EXPECT_THAT(FilesUnder(folder, true), IsEmpty()) << folder;
    if (A().running()) {
      EXPECT_THAT(FilesUnder(FtpOut(A(), B()), false), IsEmpty());
    }
    if (B().running()) {
      EXPECT_THAT(FilesUnder(FtpIn(B(), A()), false), IsEmpty());
    }
  }

  void StopAndPowerOff() {
    for (Computer* c : {&A(), &B()}) {
      c->Stop();
      c->PowerOff();
    }
  }
  void SaveTrees(const fs::path& saved, const std::vector<const char*>& computers) {
    for (const char* name : computers) CopyTree(tmp_.path() / name, saved / name);
    CopyTree(ftp_server()->root(), saved / "ftp");
  }
  void RestoreTrees(const fs::path& saved, const std::vector<const char*>& computers) {
    for (const char* name : computers) CopyTree(saved / name, tmp_.path() / name);
    CopyTree(saved / "ftp", ftp_server()->root());
  }

  const fs::path image_ = tmp_.path() / "image";
  bool imaged_ = false;
};

// For every k, A crashes right after its upload's FTP action k; A starts
// again from its files and the server's as the crash left them, its next
// transfer finishes the upload, and B reads everything. Each run starts
// from A's messages waiting in its OUT folder.
TEST_P(FtpCrashSweepTest, ACrashesAfterEachFtpActionOfItsUpload) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, kFtpItems);
  RunUntilIdle();
  ASSERT_GT(MessagesWaiting(A(), B()).size(), static_cast<size_t>(kFtpItems));
  StopAndPowerOff();
  const fs::path saved = tmp_.path() / "saved";
  SaveTrees(saved, {"PCA", "PCB"});

  int actions = 0;  // k = 0: the run without a crash counts them
  for (int k = 0; k <= actions; ++k) {
    if (k > 0 && !FtpMine(k)) continue;
    SCOPED_TRACE("crash after FTP action " + std::to_string(k) + " of A's upload");
    RestoreTrees(saved, {"PCA", "PCB"});
    A().PowerOn();
    B().PowerOn();
    ASSERT_TRUE(A().Start());
    const int seen = TransferAndImageAt(A(), 0, k);
    if (k == 0) {
      actions = seen;
      ASSERT_GT(actions, 3);
    } else {
      ASSERT_TRUE(CrashToImage(A()));
    }
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    ExpectBEqualsA();
    ExpectNothingLeftOfTheTransfers();
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    StopAndPowerOff();
    if (HasFailure()) break;
  }
}

// For every k, B crashes right after its download's FTP action k; B starts
// again from its files and the server's as the crash left them and reads
// everything. Each run starts from A's messages on the server, A stopped.
TEST_P(FtpCrashSweepTest, BCrashesAfterEachFtpActionOfItsDownload) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, kFtpItems);
  RunUntilIdle();
  TransferFiles(A());
  ASSERT_THAT(FilesUnder(FtpOut(A(), B()), false), IsEmpty());
  ASSERT_THAT(FilesUnder(FtpFolder(A(), B()), false), Not(IsEmpty()));
  A().Stop();
  B().Stop();
  B().PowerOff();
  const fs::path saved = tmp_.path() / "saved";
  SaveTrees(saved, {"PCB"});

  int actions = 0;
  for (int k = 0; k <= actions; ++k) {
    if (k > 0 && !FtpMine(k)) continue;
    SCOPED_TRACE("crash after FTP action " + std::to_string(k) + " of B's download");
    RestoreTrees(saved, {"PCB"});
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    const int seen = TransferAndImageAt(B(), 1, k);
    if (k == 0) {
      actions = seen;
      ASSERT_GT(actions, 3);
    } else {
      ASSERT_TRUE(CrashToImage(B()));
    }
    ReadMessages(B());
    ExpectBEqualsA();
    ExpectNothingLeftOfTheTransfers();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    B().PowerOff();
    if (HasFailure()) break;
  }
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, FtpCrashSweepTest, ::testing::Range(0, 2 * kFtpShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param >= kFtpShards ? "Zipped" : "Plain") +
                                  "Shard" + std::to_string(info.param % kFtpShards);
                         });

INSTANTIATE_TEST_SUITE_P(EveryIndex, CrashSweepTest, ::testing::Range(0, kSweepShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Shard" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace tov::scenario
