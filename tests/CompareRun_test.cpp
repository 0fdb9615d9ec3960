// PCA asks PCB for compare data of their synced calendar and works through
// them: equal calendars stay as they are, and what only one side has
// travels as the standing answers in PCA's record of PCB say.
#include <cmath>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::Not;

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
  void PutApp(const std::vector<Computer*>& on, const std::string& subject, int day) {
    // Noon of the day: a time of whole minutes, as a person sets it.
    const Date at = Date::FromSerial(std::floor(A().machine().clock().Now().Serial()) + day + 0.5);
    PutSyncedItem(on, Calendar,
                  {{"Subject", Variant(subject)},
                   {"Start", Variant(at)},
                   {"End", Variant(at.AddSeconds(3600))}});
  }
  // PCA asks, PCB writes its compare data, PCA's reading pass compares.
  void AskAndCompare() {
    A().g().gofldmon->AskCompsForCompareData(A().folders().calendar, nullptr);
    ReadMessages(B());
    RunUntilIdle();
    ReadMessages(A());
    RunUntilIdle();
  }
  fs::path CompareFolder() { return MessageFolder(B(), A()) / "Compare"; }
  size_t CompareFilesLeft() {
    size_t n = 0;
    if (!fs::exists(CompareFolder())) return 0;
    for (const auto& e : fs::directory_iterator(CompareFolder())) {
      (void)e;
      ++n;
    }
    return n;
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

INSTANTIATE_TEST_SUITE_P(Modes, CompareRunTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
