// Sub-folders made, renamed, moved, copied and deleted inside a synced
// calendar reaching the partners, with three computers and the calendar
// read-only on PCC; then PCC made read-write by PCA, and the sync stopped
// by PCC with everybody. Nothing comes back to the computer that made a
// change, and nothing is left waiting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

const ol::testing::Values kKickoff = {{"Subject", Variant("Kickoff")},
                                      {"Start", Variant(Date::FromParts(2024, 5, 6, 9, 0))},
                                      {"End", Variant(Date::FromParts(2024, 5, 6, 10, 0))}};
const ol::testing::Values kStructureReview = {{"Subject", Variant("Review")},
                                     {"Start", Variant(Date::FromParts(2024, 5, 7, 9, 0))},
                                     {"End", Variant(Date::FromParts(2024, 5, 7, 10, 0))}};

class FolderStructureTest : public ScenarioTest,
                            public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  FolderStructureTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    for (Computer* c : {&A(), &B(), &C()}) c->g().settings.DialogTimeOutMinutes = 1;
    SyncFolder(A(), {&B(), &C()}, Calendar);
    // Read-only on C: marked so on C and in A's and B's lists for C.
    for (Computer* c : {&A(), &B()})
      Wrapper(*c, Calendar(c->folders()))->MarkSyncedWithComp(*c->Partner(C()), true);
    Wrapper(C(), Calendar(C().folders()))->SetReadOnlyOnThisFlag(true);
    RunUntilIdle();
  }

  static std::shared_ptr<clsFolder> Wrapper(Computer& on, const ol::mapi::Folder& f) {
    return on.g().gofldmon->GetFldWrapper(f, true);
  }
  static ol::mapi::Folder Sub(const ol::mapi::Folder& parent, const std::string& name) {
    for (const ol::mapi::Folder& f : parent.Folders())
      if (RemoveSyncSuffix(f.Name()) == name) return f;
    return {};
  }
  bool Synced(Computer& on, const ol::mapi::Folder& f, Computer& with) {
    return on.g().gofldmon->IsSyncedWithComp(f, *on.Partner(with));
  }
  // Every computer reads what waits for it, until nothing waits.
  void ReadAll() {
    for (int round = 0; round < 4; ++round) {
      bool any = false;
      for (Computer* to : {&A(), &B(), &C()})
        for (Computer* from : {&A(), &B(), &C()})
          if (from != to && !MessagesWaiting(*from, *to).empty()) {
            ReadMessages(*to);
            any = true;
          }
      RunUntilIdle();
      if (!any) return;
    }
  }
  void ExpectNothingWaiting() {
    for (Computer* to : {&A(), &B(), &C()})
      for (Computer* from : {&A(), &B(), &C()})
        if (from != to) {
          EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty())
              << from->Name() << " to " << to->Name();
        }
  }
};

TEST_P(FolderStructureTest, StructureChangesReachThePartnersAndComeBackToNoOne) {
  ol::mapi::Folder cal[] = {A().folders().calendar, B().folders().calendar, C().folders().calendar};

  // A sub-folder made on A appears on B and C, synced with both; C's copy is
  // read-only.
  A().world().User().AddFolder(cal[0], "Plans");
  A().world().User().AddFolder(cal[0], "Team");
  RunUntilIdle();
  ReadAll();
  for (Computer* c : {&B(), &C()}) {
    SCOPED_TRACE(c->Name());
    const ol::mapi::Folder plans = Sub(c->folders().calendar, "Plans");
    ASSERT_FALSE(plans.IsNothing());
    EXPECT_FALSE(Sub(c->folders().calendar, "Team").IsNothing());
    EXPECT_TRUE(Synced(*c, plans, A()));
    EXPECT_EQ(c->g().gofldmon->GetFldID(plans), A().g().gofldmon->GetFldID(Sub(cal[0], "Plans")));
  }
  EXPECT_TRUE(Synced(B(), Sub(cal[1], "Plans"), C()));
  EXPECT_TRUE(Synced(C(), Sub(cal[2], "Plans"), B()));
  EXPECT_TRUE(C().g().gofldmon->IsFldReadOnly(Sub(cal[2], "Plans")));
  ExpectNothingWaiting();

  // An item made in it on B reaches A and C.
  ol::testing::ItemBuilder kickoff = B().world().NewItem(Sub(cal[1], "Plans"));
  for (const auto& [name, value] : kKickoff) kickoff.Set(name, value);
  kickoff.Save();
  RunUntilIdle();
  ReadAll();
  EXPECT_FALSE(Find(Sub(cal[0], "Plans"), "Kickoff").IsNothing());
  EXPECT_FALSE(Find(Sub(cal[2], "Plans"), "Kickoff").IsNothing());
  ExpectNothingWaiting();

  // A rename on B reaches A and C.
  B().world().User().RenameFolder(Sub(cal[1], "Plans"), "Roadmap");
  RunUntilIdle();
  ReadAll();
  for (int i : {0, 2}) {
    EXPECT_FALSE(Sub(cal[i], "Roadmap").IsNothing()) << i;
    EXPECT_TRUE(Sub(cal[i], "Plans").IsNothing()) << i;
  }
  ExpectNothingWaiting();

  // A move on A into the other synced folder is repeated on B and C.
  A().world().User().MoveFolder(Sub(cal[0], "Roadmap"), Sub(cal[0], "Team"));
  RunUntilIdle();
  ReadAll();
  for (int i : {1, 2}) {
    EXPECT_FALSE(Sub(Sub(cal[i], "Team"), "Roadmap").IsNothing()) << i;
    EXPECT_TRUE(Sub(cal[i], "Roadmap").IsNothing()) << i;
  }
  ExpectNothingWaiting();

  // A copy on A sends nothing.
  A().user().On("frmMessage").Click("cmdOk");  // text 652
  A().world().User().CopyFolder(Sub(Sub(cal[0], "Team"), "Roadmap"), cal[0]);
  RunUntilIdle();
  ExpectNothingWaiting();
  EXPECT_TRUE(Sub(cal[1], "Roadmap").IsNothing());
  EXPECT_EQ(A().g().gofldmon->GetFldID(Sub(cal[0], "Roadmap")), "");

  // A deletion on B reaches A, whose person is asked and answers yes, and
  // C, whose person answers yes too.
  A().user().On("frmMessage").Click("cmdOk");
  C().user().On("frmMessage").Click("cmdOk");
  B().world().User().Delete(Sub(cal[1], "Team"));
  RunUntilIdle();
  ReadAll();
  ASSERT_THAT(A().user().ShownNamed("frmMessage"), SizeIs(2));
  EXPECT_THAT(A().user().ShownNamed("frmMessage")[1].Text("lblMessage"),
              HasSubstr("The user on computer PCB has deleted the synchronized folder Team"));
  for (int i : {0, 2}) {
    EXPECT_TRUE(Sub(cal[i], "Team").IsNothing()) << i;
  }
  EXPECT_FALSE(Sub(A().folders().deleted, "Team").IsNothing());
  ExpectNothingWaiting();

  // "UnsetRO" on A for C reaches C, whose next change then reaches A.
  A().g().gofldmon->UnsetRO(cal[0], "PCC");
  RunUntilIdle();
  ReadAll();
  EXPECT_FALSE(C().g().gofldmon->IsFldReadOnly(cal[2]));
  EXPECT_FALSE(B().g().gofldmon->IsSyncedROWithComp(cal[1], *B().Partner(C())));
  ol::testing::ItemBuilder review = C().world().NewItem(cal[2]);
  for (const auto& [name, value] : kStructureReview) review.Set(name, value);
  review.Save();
  RunUntilIdle();
  ReadAll();
  EXPECT_FALSE(Find(cal[0], "Review").IsNothing());
  EXPECT_FALSE(Find(cal[1], "Review").IsNothing());
  ExpectNothingWaiting();

  // C stops the folder with everybody; A and B stop too.
  C().user().On("frmMessage").Click("optTwo").Click("cmdOk");
  C().g().gofldmon->StopFldSync(cal[2], false);
  A().user().On("frmMessage").Click("cmdOk");  // told of the stop
  B().user().On("frmMessage").Click("cmdOk");
  RunUntilIdle();
  ReadAll();
  EXPECT_FALSE(Synced(A(), cal[0], C()));
  EXPECT_FALSE(Synced(B(), cal[1], C()));
  EXPECT_FALSE(Synced(A(), cal[0], B()));
  ExpectNothingWaiting();
  // No change came back to the computer that made it, nor went on from a
  // computer that only repeated it.
  EXPECT_THAT(A().LogWith("clsFolderMonitor.CreateNewFld: NEW folder created"), IsEmpty());
  EXPECT_THAT(B().LogWith("clsFolderMon.pmsgRenameFolder"), IsEmpty());
  EXPECT_THAT(A().LogWith("clsFoldermonitor.pmsgMoveFolder"), IsEmpty());
  EXPECT_THAT(B().LogWith("pmsgDeleteFolder"), IsEmpty());
  for (Computer* c : {&B(), &C()}) {
    EXPECT_THAT(c->LogWith("msg sent to computers"), IsEmpty()) << c->Name();
    EXPECT_THAT(c->LogWith("message sent to computers"), IsEmpty()) << c->Name();
  }
  for (Computer* c : {&A(), &C()}) {
    EXPECT_THAT(c->LogWith("IsFldRenamed: SYNCED folder"), IsEmpty()) << c->Name();
  }
  for (Computer* c : {&A(), &B(), &C()}) {
    EXPECT_THAT(c->LogWith("not available in this build"), IsEmpty()) << c->Name();
  }
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderStructureTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
