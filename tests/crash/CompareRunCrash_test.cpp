// A compare run with a computer stopped in the middle of it: B, the asking
// computer, after each compare file its run dispatches and after each store
// commit of its run; A, the responder, after each compare file its creator
// writes (the person on B then asks again). Every run ends with both
// calendars alike item for item, each item once, nothing waiting and the
// compare folders empty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>
#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "platform/ol/ProfileStore.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

// The difference windows B's run shows.
constexpr int kWindows = 4;

using sweep::CopyTree;

class CompareRunCrashTest : public sweep::TwoComputers {
 protected:
  // The synced calendars agree on two appointments; one more is only on A,
  // one only on B. B's standing answers for A make what one side lacks
  // travel: made here, or sent to A.
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
    Put({&A(), &B()}, "Lunch", 2);
    Put({&A(), &B()}, "Review", 3);
    Put({&A()}, "Only on A", 4);
    Put({&B()}, "Only on B", 5);
    SetMirrors({&A(), &B()}, Calendar, false);
    const std::shared_ptr<clsComputer> a = B().Partner(A());
    a->ChoiceAppNotFound(0);
    a->ChoiceAppFound(0);
    RunUntilIdle();
  }

  void Put(const std::vector<Computer*>& on, const std::string& subject, int day) {
    const Date at = Date::FromSerial(std::floor(A().machine().clock().Now().Serial()) + day + 0.5);
    PutSyncedItem(on, Calendar,
                  {{"Subject", Variant(subject)},
                   {"Location", Variant("Room " + std::to_string(day))},
                   {"Start", Variant(at)},
                   {"End", Variant(at.AddSeconds(3600))}});
  }

  // An appointment both calendars hold under one ID, its location A's on A
  // and B's on B: the compare shows B the difference.
  void PutDiverged(const std::string& subject, int day) {
    const Date at = Date::FromSerial(std::floor(A().machine().clock().Now().Serial()) + day + 0.5);
    std::string id;
    for (Computer* on : {&A(), &B()}) {
      const ol::mapi::Folder folder = on->folders().calendar;
      const ol::mapi::Message saved = on->world()
                                          .NewItem(folder)
                                          .Set("Subject", Variant(subject))
                                          .Set("Location", Variant("Room of " + on->Name()))
                                          .Set("Start", Variant(at))
                                          .Set("End", Variant(at.AddSeconds(3600)))
                                          .Save();
      clsFolderMonitor& monitor = *on->g().gofldmon;
      if (id.empty()) id = monitor.GetNextItemID(folder, "LastAppointmentID", 1);
      monitor.SetIDsInNamedProps(saved, id, monitor.GetFldID(folder));
      saved.Save();
    }
    RunUntilIdle();
  }
  // The person on B takes A's version in the next difference window.
  void BTakesAsVersion(const std::function<void()>& while_open = {}) {
    B().user()
        .On("frmAppDiffProp")
        .Do("the window is open",
            [while_open](forms::Form&) {
              if (while_open) while_open();
              return true;
            })
        .Click("optUpdThis")
        .Click("cmdOK");
  }

  void PowerOnAndStart() {
    for (Computer* c : {&A(), &B()}) {
      c->PowerOn();
      ASSERT_TRUE(c->Start()) << c->Name();
    }
  }

  // The person on B asks A for compare data of the calendar.
  void BAsks() { B().g().gofldmon->AskCompsForCompareData(B().folders().calendar, nullptr); }
  fs::path CompareFolder() { return MessageFolder(A(), B()) / "Compare"; }
  // The numbered compare files waiting for B.
  int CompareFiles() {
    int n = 0;
    if (!fs::exists(CompareFolder())) return 0;
    for (const auto& e : fs::directory_iterator(CompareFolder())) {
      const std::string name = e.path().filename().string();
      n += name.size() == 10 && name.ends_with(".txt");
    }
    return n;
  }
  // Both read what waits for them until nothing does.
  void ReadAll() {
    ReadBoth(6, [&] { return CompareFiles() != 0; });
  }

  // The two calendars alike item for item, each ID and each content once,
  // nothing waiting, the compare folder empty, no unprovoked error.
  void ExpectComparedAlike(size_t items = 4) {
    // The Deleted Items watcher's run purges the received copies.
    for (int i = 0; i < 500; ++i) lan_.Advance(10);
    RunUntilIdle();
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
    std::vector<std::string> left;
    if (fs::exists(CompareFolder()))
      for (const auto& e : fs::directory_iterator(CompareFolder()))
        // The compared-ID list of a folder the crash broke off is restarted
        // by the next folder begin.
        if (e.path().filename() != "CmpIDs.txt") left.push_back(e.path().filename().string());
    EXPECT_THAT(left, IsEmpty()) << "the compare folder";
    const ol::mapi::Folder a = A().folders().calendar, b = B().folders().calendar;
    EXPECT_EQ(SnapshotWithoutReminders(b), SnapshotWithoutReminders(a));
    EXPECT_EQ(SnapshotWithoutReminders(a).size(), items) << "Lunch, Review, Only on A, Only on B"
                                                         << " and any diverged ones";
    for (Computer* on : {&A(), &B()}) {
      ExpectEachOnce(*on, Items(on->folders().calendar), [](const ol::mapi::Message& item) {
        return Read(item);
      });
      std::vector<std::string> deleted;
      for (const ol::mapi::Message& item : Items(on->folders().deleted))
        deleted.push_back(item.Subject());
      EXPECT_THAT(deleted, IsEmpty()) << "a received copy left on " << on->Name();
    }
    EXPECT_THAT(A().UnprovokedErrors(), IsEmpty());
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  }
};

// For every k, B's compare run dispatches k compare files, B crashes and
// starts again; its next reading pass starts the run again on the files
// left.
TEST_P(CompareRunCrashTest, BCrashesAfterEachCompareFileItsRunDispatches) {
  BAsks();
  ReadMessages(A());
  const fs::path saved = SaveRun();
  const int files = CompareFiles();
  ASSERT_GT(files, 5);
  int crashes = 0, swept = 0;
  EachPoint("crash after compare files dispatched:", 1, files - 1, false, [&](int k) {
    ++swept;
    PowerOnFrom(saved);
    PowerOnAndStart();
    B().g().timers().StartTimer("startGetRemData", 2);
    for (int step = 0; step < 100000 && files - CompareFiles() < k; ++step) lan_.Advance(10);
    if (files - CompareFiles() >= k) {
      ++crashes;
      B().Crash();
      ASSERT_TRUE(B().Start());
    }
    ReadAll();
    ExpectComparedAlike();
    StopAndPowerOff();
  });
  EXPECT_EQ(crashes, swept) << "the sweep crashed B in the middle of its run";
}

// For every store commit c of B's compare run, B's files and the server
// folder as they were right after it are what a crash leaves; B starts
// again from them, then both read the rest: the answer for "Only on B" is
// marked sent only once its file is in place, and the received copies a
// crash leaves in Deleted Items are purged at the start.
TEST_P(CompareRunCrashTest, BCrashesAfterEachStoreCommitOfItsRun) {
  BAsks();
  ReadMessages(A());
  SweepReadingCommits(
      SaveRun(), 3,
      [&] {
        ReadAll();
        ExpectComparedAlike();
      },
      1, [&] { PowerOnAndStart(); });
}

// For every k, A's compare-data job writes k files and A crashes and starts
// again. B's run stops at the frame left unfinished and changes nothing; the
// person on B asks again, and the new frame settles it.
TEST_P(CompareRunCrashTest, ACrashesAfterEachCompareFileItWrites) {
  BAsks();
  RunUntilIdle();
  const fs::path saved = SaveRun();
  int files = 0;
  EachPoint("crash after compare files written:", 0, files, true, [&](int k) {
    PowerOnFrom(saved);
    PowerOnAndStart();
    if (k == 0) {
      ReadMessages(A());
      files = CompareFiles();
      ASSERT_GT(files, 5);
      ReadAll();
    } else {
      const std::map<std::string, Fields> before = SnapshotWithoutReminders(B().folders().calendar);
      A().g().timers().StartTimer("startGetRemData", 2);
      for (int step = 0; step < 100000 && CompareFiles() < k; ++step) lan_.Advance(10);
      A().Crash();
      ASSERT_TRUE(A().Start());
      RunUntilIdle();
      // A folder's frame is complete once its marker is there; before, B's
      // run stops at it.
      const std::string id = B().g().gofldmon->GetFldID(B().folders().calendar);
      if (!fs::exists(CompareFolder() / ("z_" + id + ".txt"))) {
        ReadMessages(B());
        EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), before)
            << "an unfinished frame changes nothing";
      }
      BAsks();
      ReadAll();
    }
    ExpectComparedAlike();
    StopAndPowerOff();
  });
}

// For every difference window w of B's run, B stops while it is open, after
// the person saved a note meanwhile: a save of the person's commits what the
// run has written so far, the partner's received copy among it. B starts
// again from that and its reading pass compares the rest; the copy is gone
// for good and never travels to A.
TEST_P(CompareRunCrashTest, BStopsWhileEachDifferenceWindowIsOpen) {
  for (int w = 0; w < kWindows; ++w) PutDiverged("Diverged " + std::to_string(w), 6 + w);
  SetMirrors({&A(), &B()}, Calendar, false);
  BAsks();
  ReadMessages(A());
  const fs::path saved = SaveRun();
  const fs::path image = tmp_.path() / "image";
  EachPoint("stop in difference window", 0, kWindows - 1, false, [&](int w) {
    PowerOnFrom(saved);
    PowerOnAndStart();
    bool imaged = false;
    for (int shown = 0; shown < kWindows; ++shown)
      BTakesAsVersion(shown != w ? std::function<void()>() : [&] {
        // The person writes a note meanwhile: the save commits what the
        // run has written so far, the received copy among it.
        B().world().NewItem(B().folders().notes).Set("Subject", Variant("Call Ann")).Save();
        CopyTree(tmp_.path() / "PCB", image / "PCB");
        CopyTree(ServerFolder(), image / "server");
        sweep::DropPartFiles(image);
        imaged = true;
      });
    B().g().timers().StartTimer("startGetRemData", 2);
    for (int step = 0; step < 100000 && (!imaged || B().g().goCompareRun); ++step) lan_.Advance(10);
    ASSERT_TRUE(imaged);
    B().PowerOff();
    CopyTree(image / "PCB", tmp_.path() / "PCB");
    CopyTree(image / "server", ServerFolder());
    B().PowerOn();
    ASSERT_TRUE(B().Start());
    int copies = 0;
    for (const ol::mapi::Message& item : Items(B().folders().calendar))
      copies += B().g().gofldmon->GetItemID(item).empty();
    ASSERT_EQ(copies, 1) << "the stop left the received copy";
    // The window that was open when B stopped shows again, and those after.
    for (int shown = w; shown < kWindows; ++shown) BTakesAsVersion();
    ReadAll();
    ExpectComparedAlike(4 + kWindows);
    for (int d = 0; d < kWindows; ++d)
      EXPECT_EQ(Read(Find(B().folders().calendar, "Diverged " + std::to_string(d)))["Location"],
                "Room of PCA");
    StopAndPowerOff();
  });
}

INSTANTIATE_TEST_SUITE_P(EveryIndex, CompareRunCrashTest, ::testing::Range(0, sweep::Shards()),
                         sweep::ShardName);

}  // namespace
}  // namespace tov::scenario
