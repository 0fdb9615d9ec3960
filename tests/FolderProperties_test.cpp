// A person frees a partner's read-only copy of a synced calendar from the
// folder properties, both the engine's dialog and the host's folder page:
// PCB's copy takes changes again and they reach PCA.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/dialogs/frmFldProperties.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/wizards/frmSyncWiz.h"
#include "platform/forms/Ui.h"
#include "platform/ol/PropertySheet.h"
#include "proppages/ctlFolderSync.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

const ol::testing::Values kReview = {{"Subject", Variant("Review")},
                                     {"Start", Variant(Date::FromParts(2024, 5, 7, 9, 0))},
                                     {"End", Variant(Date::FromParts(2024, 5, 7, 10, 0))}};

class FolderPropertiesTest : public ScenarioTest,
                             public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  FolderPropertiesTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    ASSERT_TRUE(A().StartWithHost());
    ASSERT_TRUE(B().StartWithHost());
    SyncFolder(A(), {&B()}, Calendar);
    // Read-only on B: so marked on B and in A's list for B.
    A().g()
        .gofldmon->GetFldWrapper(A().folders().calendar, true)
        ->MarkSyncedWithComp(*A().Partner(B()), true);
    B().g().gofldmon->GetFldWrapper(B().folders().calendar, true)->SetReadOnlyOnThisFlag(true);
    A().world().User().SwitchFolder(A().host()->application().ActiveExplorer(),
                                    A().folders().calendar);
    RunUntilIdle();
  }
  // B's person changes its copy; the change reaches A.
  void BsChangeReachesA() {
    EXPECT_FALSE(B().g().gofldmon->IsFldReadOnly(B().folders().calendar));
    ol::testing::ItemBuilder review = B().world().NewItem(B().folders().calendar);
    for (const auto& [name, value] : kReview) review.Set(name, value);
    review.Save();
    RunUntilIdle();
    ReadMessages(A());
    RunUntilIdle();
    EXPECT_FALSE(Find(A().folders().calendar, "Review").IsNothing());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  }
};

TEST_P(FolderPropertiesTest, UndoInAsDialogFreesBsCopy) {
  A().user().LeaveOpen("frmFldProperties");
  ASSERT_TRUE(A().Click("mnuFldProperties"));
  RunUntilIdle();
  auto dialog = std::dynamic_pointer_cast<frmFldProperties>(A().g().gfrmFldProperties);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->IsShown());
  ASSERT_EQ(dialog->lstComps.ListCount(), 1);
  EXPECT_EQ(dialog->lstComps.List(0), "RO PCB");
  dialog->lstComps.ListIndex(0);
  A().user().On("frmMessage").Click("cmdOk");  // yes, PCB may change it
  dialog->cmdUnsetRO.Value(true);
  EXPECT_EQ(dialog->lstComps.List(0), "   PCB");
  RunUntilIdle();
  ReadMessages(B());
  RunUntilIdle();
  BsChangeReachesA();
  dialog->Unload();
  ExpectNoUnprovokedErrors();
}

TEST_P(FolderPropertiesTest, UndoOnAsFolderPageFreesBsCopy) {
  A().user().LeaveOpen("frmFolderProperties");
  const auto sheet = A().host()->ShowFolderProperties();
  ASSERT_NE(sheet, nullptr);
  auto& page = dynamic_cast<proppages::ctlFolderSync&>(*sheet->Page());
  ASSERT_EQ(page.lstComps.ListCount(), 1);
  EXPECT_EQ(page.lstComps.List(0), "RO PCB");
  page.lstComps.ListIndex(0);
  A().user().AnswerMsgBox(forms::vbYes);
  page.cmdUnsetRO.Value(true);  // waits for A's engine
  EXPECT_EQ(page.lstComps.List(0), "   PCB");
  RunUntilIdle();
  ReadMessages(B());
  RunUntilIdle();
  BsChangeReachesA();
  sheet->cmdOK.Value(true);
  ExpectNoUnprovokedErrors();
}

// PCA's calendar synced with PCB and PCC; PCA's person stops it between
// all computers from the dialog.
class FolderPropertiesStopTest : public ScenarioTest,
                                 public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  FolderPropertiesStopTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    for (Computer* c : {&A(), &B(), &C()}) ASSERT_TRUE(c->StartWithHost());
    for (Computer* c : {&A(), &B(), &C()}) c->g().settings.DialogTimeOutMinutes = 1;
    SyncFolder(A(), {&B(), &C()}, Calendar);
    A().world().User().SwitchFolder(A().host()->application().ActiveExplorer(),
                                    A().folders().calendar);
    RunUntilIdle();
  }
  bool Synced(Computer& on, Computer& with) {
    return on.g().gofldmon->IsSyncedWithComp(on.folders().calendar, *on.Partner(with));
  }
  // The data of every SYNFNO waiting from one computer for another.
  std::vector<std::string> Stops(Computer& from, Computer& to) {
    std::vector<std::string> found;
    for (const std::string& name : MessagesWaiting(from, to)) {
      const std::string line = FirstLine(MessageFolder(from, to) / name);
      if (line.starts_with("SYNFNO#$")) found.push_back(line.substr(8));
    }
    return found;
  }
};

TEST_P(FolderPropertiesStopTest, StopBetweenAllComputersFromAsDialog) {
  A().user().LeaveOpen("frmFldProperties");
  ASSERT_TRUE(A().Click("mnuFldProperties"));
  RunUntilIdle();
  auto dialog = std::dynamic_pointer_cast<frmFldProperties>(A().g().gfrmFldProperties);
  ASSERT_NE(dialog, nullptr);
  ASSERT_EQ(dialog->lstComps.ListCount(), 2);
  // The folder's path and ID as the partners know it, before the stop clears the ID.
  const std::string path = A().g().gofldmon->CreateFolderPathAndType(A().folders().calendar, false);
  A().user().On("frmMessage").Click("optTwo").Click("cmdOk");  // between all computers
  dialog->cmdStopSyncAll.Value(true);
  EXPECT_TRUE(dialog->lblNotSynced.Visible());
  EXPECT_TRUE(dialog->cmdStartSync.Visible());
  EXPECT_FALSE(dialog->lstComps.Visible());
  RunUntilIdle();
  // The stop reaches both partners, to be passed on among them.
  EXPECT_THAT(Stops(A(), B()), ElementsAre(path + "#%all"));
  EXPECT_THAT(Stops(A(), C()), ElementsAre(path + "#%all"));
  B().user().On("frmMessage").Click("cmdOk");  // told of the stop
  C().user().On("frmMessage").Click("cmdOk");
  ReadMessages(B());
  ReadMessages(C());
  RunUntilIdle();
  EXPECT_FALSE(Synced(B(), A()));
  EXPECT_FALSE(Synced(C(), A()));
  EXPECT_FALSE(Synced(B(), C()));
  EXPECT_FALSE(Synced(C(), B()));
  dialog->Unload();
  ExpectNoUnprovokedErrors();
}

// PCA's tasks not synced yet: Start in the dialog opens the wizard at its
// sub-folder step; walked to its Finish, the folder is synced with PCB and
// the dialog shows the synced display.
TEST_P(FolderPropertiesStopTest, StartFromAsDialogFollowsTheWizardToTheSyncedDisplay) {
  A().world().NewItem(A().folders().tasks).Set("Subject", "Call the bank").Save();
  A().world().User().SwitchFolder(A().host()->application().ActiveExplorer(), A().folders().tasks);
  RunUntilIdle();
  A().user().LeaveOpen("frmFldProperties");
  ASSERT_TRUE(A().Click("mnuFldProperties"));
  RunUntilIdle();
  auto dialog = std::dynamic_pointer_cast<frmFldProperties>(A().g().gfrmFldProperties);
  ASSERT_NE(dialog, nullptr);
  ASSERT_TRUE(dialog->cmdStartSync.Visible());
  ASSERT_TRUE(dialog->cmdStartSync.Enabled());
  A().user().LeaveOpen("frmSyncWiz");
  dialog->cmdStartSync.Value(true);
  const std::shared_ptr<frmSyncWiz> wizard = dialog->SyncWizard();
  ASSERT_NE(wizard, nullptr);
  EXPECT_GE(wizard->CurrentStep(), 5);  // past the welcome and the folder choice
  EXPECT_TRUE(dialog->lblNotSynced.Visible());
  wizard->cmdCancel.Value(true);
  EXPECT_FALSE(wizard->IsLoaded());
  EXPECT_TRUE(dialog->lblNotSynced.Visible());

  // The person walks the wizard the dialog opens to its Finish.
  const std::string id = SyncFolderThroughWizard(
      A(), {&B()}, Tasks, {.open = [&dialog] { dialog->cmdStartSync.Value(true); }});
  EXPECT_FALSE(id.empty());
  ASSERT_NE(dialog->SyncWizard(), nullptr);
  EXPECT_FALSE(dialog->SyncWizard()->IsLoaded());
  EXPECT_FALSE(dialog->lblNotSynced.Visible());
  ASSERT_EQ(dialog->lstComps.ListCount(), 1);
  EXPECT_EQ(dialog->lstComps.List(0), "   PCB");
  EXPECT_EQ(dialog->lblFolderID.Caption(), id);
  EXPECT_FALSE(Find(B().folders().tasks, "Call the bank").IsNothing());
  dialog->Unload();
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderPropertiesStopTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

INSTANTIATE_TEST_SUITE_P(Modes, FolderPropertiesTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
