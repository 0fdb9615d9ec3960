// A folder's sync started, extended and redone by the person through the
// folder-sync wizard, on two and three computers, and the data travelling
// to the partners.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/clsManager.h"
#include "engine/folders/clsFolderMonitor.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

// Subjects come back in the order Items gives them and duplicates are kept, so the
// UnorderedElementsAre checks below fail on a doubled item as well as on a lost one.
std::vector<std::string> WizardSubjects(const ol::mapi::Folder& folder) {
  std::vector<std::string> out;
  for (const ol::mapi::Message& m : ScenarioTest::Items(folder)) out.push_back(m.Subject());
  return out;
}

// Each test gets its mode from GetParam, so its expectations have to hold for every mode in the
// list at the end of the file.
class WizardSyncTest : public ScenarioTest,
                       public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  WizardSyncTest() : ScenarioTest(GetParam()) {}

  // C() is called for its effect alone, ahead of StartAll, so that the third computer is there
  // when the engines start. Tests with two computers leave it out.
  void Start(bool three = false) {
    if (three) C();
    StartAll();
    ASSERT_FALSE(HasFailure());
  }
  // Makes a one-hour appointment at noon in March 2030, so day has to lie between 1 and 31. Saving
  // only changes the store; callers follow with RunUntilIdle to let the engines deal with it.
  ol::mapi::Message PutApp(Computer& on, const std::string& subject, int day) {
    return on.world()
        .NewItem(on.folders().calendar)
        .Set("Subject", Variant(subject))
        .Set("Start", Variant(Date::FromParts(2030, 3, day, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, day, 13, 0)))
        .Save();
  }
  // Answers for one direction only: what the monitor of the first computer holds about its own
  // partner entry for the second. The tests therefore ask it both ways round.
  bool Synced(Computer& on, Computer& with) {
    return on.g().gofldmon->IsSyncedWithComp(on.folders().calendar, *on.Partner(with));
  }
  // The ID comes from the computer's own monitor, so finding the wizard's ID on a partner shows
  // that both ends know the calendar under the same one.
  std::string FldID(Computer& on) { return on.g().gofldmon->GetFldID(on.folders().calendar); }
  // A's calendar is the yardstick, so A itself need not be passed. A difference is reported with
  // the computer's name and the remaining ones are still compared.
  void ExpectSameCalendars(const std::vector<Computer*>& on) {
    for (Computer* c : on)
      EXPECT_EQ(SnapshotWithoutReminders(c->folders().calendar),
                SnapshotWithoutReminders(A().folders().calendar))
          << c->Name();
  }
  // Goes through the ordered pairs, as each direction has its own messages: two computers give two
  // checks, three give six.
  void ExpectNothingWaiting(const std::vector<Computer*>& computers) {
    for (Computer* from : computers) {
      for (Computer* to : computers) {
        if (from == to) continue;
        EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty())
            << from->Name() << " for " << to->Name();
      }
    }
  }
  // B's copy changes while its engine is down, so nothing is told.
  void BehindTheEnginesBack(const std::function<void()>& change) {
    B().Stop();
    change();
    ASSERT_TRUE(B().Start());
  }
};

TEST_P(WizardSyncTest, ThePersonStartsTheCalendarsSyncAndItReachesB) {
  Start();
  PutApp(A(), "Lunch", 4);
  PutApp(A(), "Dentist", 5);
  RunUntilIdle();

  // The wizard returns the folder's ID, or an empty string when no sync came about. Both
  // appointments were there beforehand, so they have to arrive with the initial data.
  const std::string id = SyncFolderThroughWizard(A(), {&B()}, Calendar);
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(FldID(B()), id);
  EXPECT_TRUE(Synced(A(), B()));
  EXPECT_TRUE(Synced(B(), A()));
  EXPECT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  ExpectSameCalendars({&B()});

  // Made after the sync exists, this one travels as an ordinary change and needs B to read its
  // messages before the comparison.
  PutApp(A(), "Review", 6);
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist", "Review"));
  ExpectSameCalendars({&B()});
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

TEST_P(WizardSyncTest, AddingAThirdComputerBringsItEqualAndDoublesNothing) {
  Start(true);
  PutApp(A(), "Lunch", 4);
  PutApp(A(), "Dentist", 5);
  RunUntilIdle();
  ASSERT_FALSE(SyncFolderThroughWizard(A(), {&B()}, Calendar).empty());

  // Only C is named here, though B already syncs the folder. B is checked again below because the
  // extension must not give it a second Lunch or Dentist.
  const std::string id = SyncFolderThroughWizard(A(), {&C()}, Calendar,
                                                 {.entry = WizardChoices::Entry::kAddComputers});
  ASSERT_FALSE(id.empty());
  EXPECT_EQ(FldID(C()), id);
  EXPECT_TRUE(Synced(A(), C()));
  EXPECT_TRUE(Synced(C(), A()));
  EXPECT_THAT(WizardSubjects(C().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  EXPECT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  ExpectSameCalendars({&B(), &C()});
  ExpectNothingWaiting({&A(), &B(), &C()});
  ExpectNoUnprovokedErrors();
}

TEST_P(WizardSyncTest, AResyncMergesWhatBLostOrEmptiesBsCopyFirst) {
  Start();
  PutApp(A(), "Lunch", 4);
  PutApp(A(), "Dentist", 5);
  RunUntilIdle();
  const std::string id = SyncFolderThroughWizard(A(), {&B()}, Calendar);
  ASSERT_FALSE(id.empty());
  // Another program loses B's copy: nothing is told.
  B().world().Other().Remove(Find(B().folders().calendar, "Dentist"));
  ASSERT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch"));

  // A plain resync keeps the folder ID. B still holds Lunch, so merging has to bring back Dentist
  // without adding another Lunch.
  EXPECT_EQ(
      SyncFolderThroughWizard(A(), {&B()}, Calendar, {.entry = WizardChoices::Entry::kResync}), id);
  EXPECT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  ExpectSameCalendars({&B()});
  ExpectNothingWaiting({&A(), &B()});

  // B's copy has drifted: emptied first, its items kept in the backup.
  BehindTheEnginesBack([&] { PutApp(B(), "Stray", 9); });
  EXPECT_EQ(SyncFolderThroughWizard(A(), {&B()}, Calendar,
                                    {.entry = WizardChoices::Entry::kResync, .empty_first = true}),
            id);
  // Stays Nothing unless a folder beside B's calendar bears the backup's name, which the assertion
  // after the loop relies on.
  ol::mapi::Folder backup;
  for (const ol::mapi::Folder& sub : B().folders().calendar.Parent().Folders())
    if (sub.Name() == "Calendar_Backup") backup = sub;
  ASSERT_FALSE(backup.IsNothing());
  // B held three items when it was emptied, and all three are in the backup. Its calendar is then
  // refilled with A's two, and Stray must not have travelled to A.
  EXPECT_THAT(WizardSubjects(backup), UnorderedElementsAre("Lunch", "Dentist", "Stray"));
  EXPECT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  EXPECT_THAT(WizardSubjects(A().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  ExpectSameCalendars({&B()});
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

TEST_P(WizardSyncTest, AResyncUnderANewFolderIDLeavesTheOldOneNowhere) {
  Start();
  PutApp(A(), "Lunch", 4);
  RunUntilIdle();
  const std::string old_id = SyncFolderThroughWizard(A(), {&B()}, Calendar);
  ASSERT_FALSE(old_id.empty());

  // The answer is laid down before the wizard runs, because the message appears on B while the
  // resync is under way.
  B().user().On("frmMessage").Click("cmdOk");  // told that PCA stopped the old sync
  const std::string new_id = SyncFolderThroughWizard(
      A(), {&B()}, Calendar, {.entry = WizardChoices::Entry::kResync, .new_folder_id = true});
  ASSERT_FALSE(new_id.empty());
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(FldID(B()), new_id);
  for (Computer* on : {&A(), &B()}) {
    // Each side looks up the other: A its entry for B, B its entry for A.
    const std::shared_ptr<clsComputer> other = on->Partner(on == &A() ? B() : A());
    const std::string lists = other->SyncAppFolders();
    // The old ID's absence alone would also hold for an empty list, so the new ID is required as
    // well.
    EXPECT_EQ(lists.find(old_id), std::string::npos) << on->Name() << ": " << lists;
    EXPECT_NE(lists.find(new_id), std::string::npos) << on->Name() << ": " << lists;
  }
  EXPECT_THAT(WizardSubjects(B().folders().calendar), UnorderedElementsAre("Lunch"));
  ExpectSameCalendars({&B()});
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

TEST_P(WizardSyncTest, CancelWhileTheDataIsPreparedLeavesBUntouched) {
  Start();
  for (int day = 1; day <= 28; ++day) PutApp(A(), "Day " + std::to_string(day), day);
  RunUntilIdle();
  // The items the cancelled job had marked are told to need a resync when
  // A inspects them.
  A().user().AnswerMsgBox(forms::vbOK);
  // An empty ID is the sign that the cancel took effect and no sync was set up.
  EXPECT_TRUE(
      SyncFolderThroughWizard(A(), {&B()}, Calendar, {.cancel_while_preparing = true}).empty());
  // Of the frame only its begin is left.
  for (const std::string& name : MessagesWaiting(A(), B()))
    EXPECT_TRUE(FirstLine(MessageFolder(A(), B()) / name).starts_with("SYNBEG")) << name;
  // B reads whatever begin message is left, which must neither create items nor mark the folder as
  // synced, and must leave nothing waiting.
  ReadMessages(B());
  EXPECT_THAT(WizardSubjects(B().folders().calendar), IsEmpty());
  EXPECT_FALSE(Synced(B(), A()));
  EXPECT_FALSE(Synced(A(), B()));
  // The flag for data being prepared has to be down again after a cancel, not just after a
  // completed job.
  EXPECT_FALSE(A().g().gbCreatingSyncData);
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

// The reading B's person asks for shows its progress window; cancelled
// with a Yes it stops, and the next reading applies the rest once and ends
// with the window of what was found.
TEST_P(WizardSyncTest, TheReadingThePersonAsksForShowsItsProgressAndStopsOnCancel) {
  Start();
  PutApp(A(), "Lunch", 3);
  RunUntilIdle();
  ASSERT_FALSE(SyncFolderThroughWizard(A(), {&B()}, Calendar).empty());
  // Days 5 to 12 give eight appointments, left unread so that the reading has enough to do to be
  // cancelled midway.
  for (int day = 5; day <= 12; ++day) PutApp(A(), "Day " + std::to_string(day), day);
  RunUntilIdle();
  ASSERT_GE(MessagesWaiting(A(), B()).size(), 8u);
  SetSetting(B(), "ShowGRDprogress", 1);
  // Captions are looked up by number in B's own language object, so the checks do not depend on
  // the wording.
  const auto text = [&](int16_t nr) { return B().g().lang->GetStr(nr); };

  // Both answers must be in place before GetRemoteData: the first presses cancel in the progress
  // window, the second confirms it.
  B().user().On("frmProgress").Click("cmdCancel");
  B().user().On("frmMessage").Click("cmdOk");
  B().g().goManager->GetRemoteData(GetRemDataTrigger::kUserMenu);
  RunUntilIdle();
  const auto shown = B().user().ShownNamed("frmProgress");
  ASSERT_THAT(shown, SizeIs(1));
  EXPECT_EQ(shown[0].caption, text(643));
  EXPECT_EQ(shown[0].Text("cmdCancel"), text(644));
  EXPECT_EQ(shown[0].Text("lblExplain"), text(645));
  EXPECT_THAT(B().LogWith("clsRemDataProcessor.CancelProgress called..."), SizeIs(1));
  EXPECT_THAT(B().user().ShownNamed("frmMsgRemUpdates"), IsEmpty());
  // Something must be left over, or the second reading would have nothing to prove.
  EXPECT_FALSE(MessagesWaiting(A(), B()).empty());

  // No click is attached this time, so the progress window may show without the reading being
  // cancelled.
  B().user().On("frmProgress");
  B().user().On("frmMsgRemUpdates").Click("cmdClose");
  B().g().goManager->GetRemoteData(GetRemDataTrigger::kUserMenu);
  RunUntilIdle();
  EXPECT_THAT(B().user().ShownNamed("frmMsgRemUpdates"), SizeIs(1));
  // Lunch and the eight later appointments make nine: what was applied before the cancel is not
  // applied twice, and the rest is not lost.
  EXPECT_EQ(Items(B().folders().calendar).size(), 9u);
  ExpectSameCalendars({&B()});
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, WizardSyncTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
