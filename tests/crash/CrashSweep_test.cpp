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
using sweep::CopyTree;

class CrashSweepTest : public sweep::TwoComputers {
 protected:
  CrashSweepTest() = default;
  explicit CrashSweepTest(Mode mode) : TwoComputers(mode) {}

  void SetUp() override {
    StartSynced(nullptr, {Calendar, Tasks});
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
      SCOPED_TRACE(theirs.Name());
      ExpectEachOnce(B(), Items(theirs), [](const ol::mapi::Message& item) { return Read(item); });
    }
  }

  // Appointments at one lunch hour on A's calendar, made and sent.
  void PutLunches(std::initializer_list<const char*> subjects) {
    for (const char* subject : subjects) {
      ol::testing::ItemBuilder item = A().world().NewItem(A().folders().calendar);
      item.Set("Subject", Variant(subject));
      item.Set("Start", Variant(Date::FromParts(2024, 3, 4, 12, 0)));
      item.Set("End", Variant(Date::FromParts(2024, 3, 4, 13, 0)));
      item.Save();
    }
    RunUntilIdle();
  }

  void SweepStoreCommits(bool bodies);
  void SweepInspectionCommits(bool renamed);
};

// For every k, B reads k messages, crashes, starts again from its files and
// reads the rest. A's messages are written once; each run starts from a
// copy of B's files and of the server folder as they were before B read.
TEST_P(CrashSweepTest, BCrashesAfterEachMessageRead) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); });
  RunUntilIdle();
  const int messages = TextFilesFor(B());
  ASSERT_GT(messages, kItems) << "the new items, the changes and the deletions";
  const Counted counted = SweepMessagesRead(SaveRun(), messages, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
  EXPECT_GE(counted.crashes, counted.runs / 2) << "the sweep crashed B mid-reading";
}

void CrashSweepTest::SweepStoreCommits(bool bodies) {
  PersonWorksOnA([&](int64_t ms) { lan_.Advance(ms); }, kFewItems, bodies);
  RunUntilIdle();
  // The engine's step that made the commit ends; what it does after the
  // image is lost with the crash.
  SweepReadingCommits(SaveRun(), kFewItems, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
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
  SweepFilesWritten(SaveRun(), kItems, [&](const Pause& pause) { PersonWorksOnA(pause); }, [&] {
    RunUntilIdle();
    BReadsAll([&] { ExpectBEqualsA(); });
  });
}

// The person edits one appointment four times within a second, each time
// another field, the first edit at every tenth of a second of the three
// seconds after an inspection of the calendar: right after the program's
// own marks, in the second of an inspection, between two inspections, while
// the folder waits for the guard. Every edit reaches B.
TEST_P(CrashSweepTest, EveryEditOfOneItemWithinASecondReachesB) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  PutLunches({"Lunch", "Dentist"});
  ReadMessages(B());
  RunUntilIdle();
  const auto inspections = [&] {
    return A().LogWith("clsFldMon.ProcessModifiedFld: Calendar ").size();
  };
  int swept = 0;
  EachPoint("first edit tenths of a second after an inspection:", 0, 29, false, [&](int offset) {
    ++swept;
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
  });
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
  const char* const subjects[] = {"Lunch", "Dentist", "Review"};
  PutLunches({"Lunch", "Dentist", "Review"});
  const fs::path saved = SaveRun();
  int commits = 0;
  int with_part = 0;  // commits that fell between a file's last byte and its rename
  EachPoint("crash after store commit", 0, commits, true, [&](int c) {
    PowerOnFrom(saved);
    ASSERT_TRUE(A().Start());
    for (const char* subject : subjects)
      A().world().User().Edit(Find(A().folders().calendar, subject),
                              {{"Location", Variant(std::string("Room of ") + subject)}});
    sweep::CommitImage image(A(), tmp_.path() / "PCA", ServerFolder(), tmp_.path() / "image", c,
                             renamed);
    if (c == 0) {
      RunUntilIdle();
      commits = image.Seen();
      with_part = image.WithPart();
      ASSERT_GT(commits, 0);
      ASSERT_GT(with_part, 0) << "no commit fell before a message file's rename";
    } else {
      for (int step = 0; step < 100000 && !image.Taken(); ++step) lan_.Advance(10);
      ASSERT_TRUE(image.Taken());
      ASSERT_TRUE(image.CrashToImage(A()));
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
    StopAndPowerOff();
  });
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

  int Shard() const override { return GetParam() % kFtpShards; }
  int ShardCount() const override { return kFtpShards; }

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

  void SaveTrees(const fs::path& saved, const std::vector<const char*>& computers) {
    for (const char* name : computers) CopyTree(tmp_.path() / name, saved / name);
    CopyTree(ftp_server()->root(), saved / "ftp");
  }
  void RestoreTrees(const fs::path& saved, const std::vector<const char*>& computers) {
    for (const char* name : computers) CopyTree(saved / name, tmp_.path() / name);
    CopyTree(saved / "ftp", ftp_server()->root());
  }

  // For every FTP action k of the transfer `on` runs (`mode`) from the
  // trees `saved` holds, `on` crashes right after it and starts again from
  // the image (k = 0: the run without a crash, which counts the actions);
  // `then` follows: the reading and the check.
  void SweepFtpActions(const char* what, Computer& on, int32_t mode, const fs::path& saved,
                       const std::vector<const char*>& trees, const std::function<void()>& then) {
    int actions = 0;
    EachPoint(what, 0, actions, true, [&](int k) {
      RestoreTrees(saved, trees);
      for (const char* name : trees) (name == A().Name() ? A() : B()).PowerOn();
      ASSERT_TRUE(on.Start());
      const int seen = TransferAndImageAt(on, mode, k);
      if (k == 0) {
        actions = seen;
        ASSERT_GT(actions, 3);
      } else {
        ASSERT_TRUE(CrashToImage(on));
      }
      then();
    });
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

  SweepFtpActions("crash after FTP action of A's upload:", A(), 0, saved, {"PCA", "PCB"}, [&] {
    ASSERT_TRUE(B().Start());
    ReadMessages(B());
    ExpectBEqualsA();
    ExpectNothingLeftOfTheTransfers();
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    StopAndPowerOff();
  });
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

  SweepFtpActions("crash after FTP action of B's download:", B(), 1, saved, {"PCB"}, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    ExpectNothingLeftOfTheTransfers();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
    B().Stop();
    B().PowerOff();
  });
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, FtpCrashSweepTest, ::testing::Range(0, 2 * kFtpShards),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return std::string(info.param >= kFtpShards ? "Zipped" : "Plain") +
                                  "Shard" + std::to_string(info.param % kFtpShards);
                         });

INSTANTIATE_TEST_SUITE_P(EveryIndex, CrashSweepTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
