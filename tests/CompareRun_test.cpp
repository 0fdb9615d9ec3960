// PCA asks PCB for compare data of their synced calendar and works through
// them: equal calendars stay as they are, and what only one side has
// travels as the standing answers in PCA's record of PCB say.
#include <chrono>
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/dialogs/frmAppDiffProp.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

class CompareRunTest : public ScenarioTest,
                       public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  CompareRunTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
  }

  // An appointment some days ahead, in the period a calendar compare covers,
  // as a finished sync leaves it on the computers given.
  // A negative day lies before the period a calendar compare covers.
  void PutApp(const std::vector<Computer*>& on, const std::string& subject, int day,
              const std::string& location = "") {
    // Noon of the day: a time of whole minutes, as a person sets it.
    const Date at = Date::FromSerial(std::floor(A().machine().clock().Now().Serial()) + day + 0.5);
    PutSyncedItem(on, Calendar,
                  {{"Subject", Variant(subject)},
                   {"Start", Variant(at)},
                   {"End", Variant(at.AddSeconds(3600))},
                   {"Location", Variant(location)}});
  }
  // The requester asks its partners, each writes its compare data, the
  // requester's reading pass compares.
  void AskAndCompare(Computer& requester, const std::vector<Computer*>& responders) {
    requester.g().gofldmon->AskCompsForCompareData(requester.folders().calendar, nullptr);
    for (Computer* r : responders) ReadMessages(*r);
    RunUntilIdle();
    ReadMessages(requester);
    RunUntilIdle();
  }
  void AskAndCompare() { AskAndCompare(A(), {&B()}); }
  // PCA asks PCB, which writes its compare data; nobody reads it yet.
  void AskB() {
    A().g().gofldmon->AskCompsForCompareData(A().folders().calendar, nullptr);
    ReadMessages(B());
    RunUntilIdle();
  }
  fs::path CompareFolder(const Computer& from, const Computer& to) {
    return MessageFolder(from, to) / "Compare";
  }
  fs::path CompareFolder() { return CompareFolder(B(), A()); }
  // The compare files and markers waiting; the compared-ID list of a
  // skipped folder stays until the next folder begin.
  size_t CompareFilesLeft(const fs::path& folder) {
    size_t n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != "CmpIDs.txt") ++n;
    return n;
  }
  size_t CompareFilesLeft() { return CompareFilesLeft(CompareFolder()); }
  std::map<std::string, Fields> CalendarOf(Computer& c) {
    return SnapshotWithoutReminders(c.folders().calendar);
  }
};

TEST_P(CompareRunTest, EqualCalendarsStayAsTheyAreAndTheReadingPassGoesOn) {
  PutApp({&A(), &B()}, "Lunch", 2);
  PutApp({&A(), &B()}, "Review", 3);
  AskAndCompare();
  EXPECT_THAT(A().LogWith("clsCompareRun.SetReady: END OF COMPARING DATA with computer PCB"),
              Not(IsEmpty()));
  EXPECT_THAT(A().LogWith("clsCompareRun.Class_Terminate runs..."), Not(IsEmpty()));
  EXPECT_EQ(A().g().goCompareRun, nullptr);
  EXPECT_EQ(CompareFilesLeft(), 0u);
  EXPECT_EQ(Items(A().folders().calendar).size(), 2u);
  EXPECT_EQ(Items(B().folders().calendar).size(), 2u);
  EXPECT_THAT(A().user().ShownNamed("frmAppDiffProp"), IsEmpty());
  EXPECT_THAT(A().LogWith("on THIS FOUND that's not on other computer"), IsEmpty());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_EQ(A().g().goRemDataProc, nullptr) << "the paused reading pass went on to its end";
  ExpectNoUnprovokedErrors();
}

TEST_P(CompareRunTest, WhatOnlyOneSideHasTravelsByTheStandingAnswers) {
  PutApp({&A(), &B()}, "Both", 2);
  PutApp({&B()}, "Only on B", 3);
  PutApp({&A()}, "Only on A", 4);
  const std::shared_ptr<clsComputer> b = A().Partner(B());
  b->ChoiceAppNotFound(0);
  b->ChoiceAppFound(0);
  AskAndCompare();
  EXPECT_FALSE(Find(A().folders().calendar, "Only on B").IsNothing());
  ReadMessages(B());
  EXPECT_FALSE(Find(B().folders().calendar, "Only on A").IsNothing());
  EXPECT_EQ(Items(A().folders().calendar).size(), 3u);
  EXPECT_EQ(Items(B().folders().calendar).size(), 3u);
  EXPECT_EQ(CompareFilesLeft(), 0u);
  ExpectNoUnprovokedErrors();
}

// Both people change Lunch before either computer reads: A its location,
// B a second later its body, sent with the item file, which takes the place
// of A's copy. A's calendar then holds B's older location until a compare.
class CompareDivergedTest : public CompareRunTest {
 protected:
  void SetUp() override {
    CompareRunTest::SetUp();
    PutApp({&A(), &B()}, "Lunch", 2, "Canteen");
    SetMirrors({&A(), &B()}, scenario::Calendar, false);
    Change(A(), scenario::Calendar, "Lunch", {{"Location", Variant("Roof terrace")}});
    lan_.Advance(1000);
    Change(B(), scenario::Calendar, "Lunch", {{"Body", Variant("table for two")}});
    ReadMessages(A());
    ReadMessages(B());
    ASSERT_EQ(CalendarOf(A())["Lunch"]["Location"], "Canteen");
    ASSERT_EQ(CalendarOf(B())["Lunch"]["Location"], "Roof terrace");
  }
  void ExpectAgreedOnBsLocation() {
    EXPECT_EQ(CalendarOf(A())["Lunch"]["Location"], "Roof terrace");
    EXPECT_EQ(CalendarOf(A()), CalendarOf(B()));
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty()) << "nothing more travels";
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
    EXPECT_EQ(CompareFilesLeft(), 0u);
    ExpectNoUnprovokedErrors();
  }
};

TEST_P(CompareDivergedTest, ThePersonChoosesThePartnersLocationInTheDifferenceWindow) {
  std::string label;
  Variant here, there;
  A().user()
      .On("frmAppDiffProp")
      .Do("read the question",
          [&](forms::Form& f) {
            auto& d = dynamic_cast<frmAppDiffProp&>(f);
            label = d.lblProperty.Caption();
            here = d.PropThis;
            there = d.PropOther;
            return true;
          })
      .Click("optUpdThis")
      .Click("cmdOK");
  AskAndCompare();
  EXPECT_THAT(A().user().ShownNamed("frmAppDiffProp"), SizeIs(1));
  EXPECT_THAT(label, HasSubstr("Location"));
  EXPECT_EQ(here.ToString(), "Canteen");
  EXPECT_EQ(there.ToString(), "Roof terrace");
  ExpectAgreedOnBsLocation();
}

TEST_P(CompareDivergedTest, AStandingRuleToUpdateThisComputerAsksNothing) {
  A().Partner(B())->ChoiceAppDiffProp(2);
  AskAndCompare();
  EXPECT_THAT(A().user().ShownNamed("frmAppDiffProp"), IsEmpty());
  ExpectAgreedOnBsLocation();
}

// Three computers, C's calendar read-only: C's copy of the compared period
// is replaced by its partners', what C holds before the period stays.
class CompareReadOnlyTest : public CompareRunTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    // A's own appointments, which the sync gives their IDs and carries.
    const double today = std::floor(A().machine().clock().Now().Serial());
    for (const auto& [subject, day] : {std::pair{"Lunch", 2}, {"Review", 3}, {"Last week", -7}}) {
      const Date at = Date::FromSerial(today + day + 0.5);
      A().world()
          .NewItem(A().folders().calendar)
          .Set("Subject", Variant(subject))
          .Set("Start", Variant(at))
          .Set("End", Variant(at.AddSeconds(3600)))
          .Set("Location", Variant("Canteen"))
          .Save();
    }
    RunUntilIdle();
    SyncFolder(A(), {&B(), &C()}, scenario::Calendar,
               {.read_only = {Variant(false), Variant(true)}});
    RunUntilIdle();
  }
};

TEST_P(CompareReadOnlyTest, TheReadOnlyCopyOfThePeriodIsReplacedAndTheRestStays) {
  const ol::mapi::Folder c_cal = C().folders().calendar;
  ASSERT_TRUE(C().g().gofldmon->IsFldReadOnly(c_cal));
  ASSERT_EQ(CalendarOf(C()), CalendarOf(A()));
  // What the person changes on C never travels: a read-only copy.
  for (const char* subject : {"Lunch", "Last week"})
    C().world().User().Edit(Find(c_cal, subject), {{"Location", Variant("Garden")}});
  RunUntilIdle();

  AskAndCompare(C(), {&A(), &B()});
  EXPECT_THAT(C().LogWith("is ReadOnly. All items are deleted"), Not(IsEmpty()));
  std::map<std::string, Fields> c = CalendarOf(C());
  EXPECT_EQ(c["Last week"]["Location"], "Garden") << "before the period: kept as it was";
  EXPECT_EQ(c["Lunch"]["Location"], "Canteen") << "in the period: the partners' copy";
  c.erase("Last week");
  std::map<std::string, Fields> a = CalendarOf(A());
  a.erase("Last week");
  EXPECT_EQ(c, a);
  EXPECT_EQ(CalendarOf(A()), CalendarOf(B()));
  EXPECT_EQ(Items(c_cal).size(), 3u) << "each item once";
  for (Computer* from : {&A(), &B()}) {
    EXPECT_EQ(CompareFilesLeft(CompareFolder(*from, C())), 0u) << from->Name();
    EXPECT_THAT(MessagesWaiting(C(), *from), IsEmpty());
  }
  ExpectNoUnprovokedErrors();
}

// Bad compare input. PCA's calendar is synced with PCB only, its tasks with
// PCC too.
class CompareBadInputTest : public CompareRunTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, scenario::Calendar);
    SyncFolder(A(), {&C()}, scenario::Tasks);
    RunUntilIdle();
    PutApp({&A(), &B()}, "Lunch", 2, "Canteen");
    PutApp({&B()}, "Only on B", 3);
    A().Partner(B())->ChoiceAppNotFound(0);
    before_ = CalendarOf(A());
  }
  std::map<std::string, Fields> before_;
};

// A folder begin whose marker has not arrived stops the run with that
// partner, its files kept; the reading pass goes on to the next partner's
// messages; once the marker is there the next run compares.
TEST_P(CompareBadInputTest, AFolderBeginBeforeItsMarkerWaitsForTheNextRun) {
  PutSyncedItem({&A(), &C()}, scenario::Tasks, {{"Subject", Variant("Report")}});
  SetMirrors({&A(), &C()}, scenario::Tasks, true);
  AskB();
  const std::string id = A().g().gofldmon->GetFldID(A().folders().calendar);
  const fs::path marker = CompareFolder() / ("z_" + id + ".txt");
  ASSERT_TRUE(fs::exists(marker));
  const fs::path held = tmp_.path() / "held-marker";
  fs::rename(marker, held);
  // The compare's begin is read; the folder's frame behind it waits.
  const size_t frame = CompareFilesLeft() - 1;
  Change(C(), scenario::Tasks, "Report", {{"PercentComplete", Variant(int32_t{75})}});

  ReadMessages(A());
  EXPECT_THAT(A().LogWith("not all data received; processing files will be stopped for this "
                          "computer"),
              Not(IsEmpty()));
  EXPECT_EQ(CompareFilesLeft(), frame) << "every file of the frame is kept";
  EXPECT_EQ(CalendarOf(A()), before_);
  EXPECT_EQ(Read(Find(A().folders().tasks, "Report"))["PercentComplete"], "75")
      << "the next partner's messages are still read";

  fs::rename(held, marker);
  ReadMessages(A());
  EXPECT_FALSE(Find(A().folders().calendar, "Only on B").IsNothing());
  EXPECT_EQ(CompareFilesLeft(), 0u);
  ExpectNoUnprovokedErrors();
}

TEST_P(CompareBadInputTest, ExpiredCompareFilesAreDeletedUnread) {
  AskB();
  ASSERT_GT(CompareFilesLeft(), 0u);
  // Every file of the frame changed 25 hours before PCA's now.
  const std::string folder = A().Partner(B())->RemotePath() + "\\Compare\\";
  const auto seconds = [](Date d) { return std::llround(d.Serial() * 86400.0); };
  const int64_t target = seconds(A().machine().clock().Now()) - int64_t{25} * 3600;
  for (const auto& e : fs::directory_iterator(CompareFolder())) {
    const std::string name = e.path().filename().string();
    const int64_t written = seconds(A().machine().files().FileDateTime(folder + name));
    fs::last_write_time(e.path(),
                        fs::last_write_time(e.path()) + std::chrono::seconds(target - written));
  }
  ReadMessages(A());
  EXPECT_THAT(A().LogWith("is not processed because older then 24 hours"), Not(IsEmpty()));
  EXPECT_EQ(CompareFilesLeft(), 0u);
  EXPECT_EQ(CalendarOf(A()), before_);
  ExpectNoUnprovokedErrors();
}

// PCB's compare data of PCA's calendar, as if PCC had sent it: PCC's
// folder begin names a folder not synced with PCC, which is skipped.
TEST_P(CompareBadInputTest, AFolderBeginFromAComputerTheFolderIsNotSyncedWithIsSkipped) {
  AskB();
  const fs::path to = CompareFolder(C(), A());
  fs::create_directories(to);
  for (const auto& e : fs::directory_iterator(CompareFolder()))
    fs::rename(e.path(), to / e.path().filename());
  ReadMessages(A());
  EXPECT_THAT(A().LogWith("clsCompareRun.pmsgCompareFldBegin: folder Calendar is not synced with "
                          "computer PCC; folder skipped"),
              SizeIs(1));
  EXPECT_EQ(CalendarOf(A()), before_);
  EXPECT_EQ(CompareFilesLeft(to), 0u);
  EXPECT_THAT(MessagesWaiting(A(), C()), IsEmpty()) << "nothing is asked of or sent to PCC";
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, CompareRunTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, CompareDivergedTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, CompareReadOnlyTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);
INSTANTIATE_TEST_SUITE_P(Modes, CompareBadInputTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
