// A folder put into sync the way the person does it: the sync-data job on
// the computer that starts it, each partner reading the frame, the items a
// partner held before coming back as sync-merge items; afterwards the
// copies change hands like any other item. Checked item by item on every
// computer, with nothing left waiting.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/wizards/frmSyncWiz.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;
using ::testing::UnorderedElementsAreArray;

std::vector<std::string> SyncedSubjects(const ol::mapi::Folder& folder) {
  std::vector<std::string> subjects;
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder))
    subjects.push_back(item.Subject());
  return subjects;
}

// The folder's items by subject, field by field, of the subjects given.
std::map<std::string, Fields> Only(const ol::mapi::Folder& folder,
                                   const std::vector<std::string>& subjects) {
  std::map<std::string, Fields> all = SnapshotWithoutReminders(folder);
  std::map<std::string, Fields> some;
  for (const std::string& s : subjects)
    if (all.count(s)) some[s] = all[s];
  return some;
}

class FolderSyncTest : public ScenarioTest {
 protected:
  explicit FolderSyncTest(Mode mode = Mode::kServer) : ScenarioTest(mode) {}

  // An appointment at noon of a day of March (2030 unless another year).
  ol::mapi::Message PutApp(Computer& on, const std::string& subject, int day, int year = 2030,
                           ol::testing::Values more = {}) {
    ol::testing::ItemBuilder item = on.world()
                                        .NewItem(on.folders().calendar)
                                        .Set("Subject", Variant(subject))
                                        .Set("Location", Variant("Room " + std::to_string(day)))
                                        .Set("Start", Variant(Date::FromParts(year, 3, day, 12, 0)))
                                        .Set("End", Variant(Date::FromParts(year, 3, day, 13, 0)));
    for (const auto& [name, value] : more) item.Set(name, value);
    return item.Save();
  }
  ol::mapi::Message PutTask(Computer& on, const std::string& subject, int day) {
    return on.world()
        .NewItem(on.folders().tasks)
        .Set("Subject", Variant(subject))
        .Set("DueDate", Variant(Date::FromParts(2030, 4, day)))
        .Set("Status", Variant(int32_t{1}))
        .Save();
  }
  // A weekly series of six Mondays from 4 March 2030, its second one moved.
  void PutSeries(Computer& on, const std::string& subject) {
    const ol::mapi::Message series = PutApp(on, subject, 4);
    const ol::RecurrencePattern p = series.GetRecurrencePattern();
    p.RecurrenceType(1);
    p.Interval(1);
    p.DayOfWeekMask(2);
    p.PatternStartDate(Date::FromParts(2030, 3, 4));
    p.Occurrences(6);
    series.Save();
    on.world().ChangeOccurrence(series, Date::FromParts(2030, 3, 11, 12, 0),
                                {{"Start", Variant(Date::FromParts(2030, 3, 11, 15, 0))},
                                 {"End", Variant(Date::FromParts(2030, 3, 11, 16, 0))},
                                 {"Location", Variant("Hall")}});
    series.Save();
  }
  std::string Id(Computer& on, const ol::mapi::Folder& folder, const std::string& subject) {
    return on.g().gofldmon->GetItemID(Find(folder, subject));
  }
  bool Synced(Computer& on, const ol::mapi::Folder& folder, Computer& with) {
    return on.g().gofldmon->IsSyncedWithComp(folder, *on.Partner(with));
  }
  std::vector<std::string> SyncLog(Computer& on) {
    return testing::ReadLines(on.machine(), on.g().logFolder + "\\" + on.Name() + "_sync.log",
                              true);
  }
  // The types of the numbered messages waiting from one computer for another.
  std::vector<std::string> Types(Computer& from, Computer& to) {
    std::vector<std::string> types;
    for (const std::string& name : MessagesWaiting(from, to))
      if (name.size() == 10 && name.ends_with(".txt"))
        types.push_back(FirstLine(MessageFolder(from, to) / name).substr(0, 6));
    return types;
  }
  // Nothing waits between any two computers of the LAN.
  void ExpectNothingWaiting(const std::vector<Computer*>& computers) {
    for (Computer* from : computers) {
      for (Computer* to : computers) {
        if (from == to) continue;
        EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty())
            << from->Name() << " for " << to->Name();
      }
    }
  }
  // The person edits the item; the change detection sends it.
  void Edit(Computer& on, const ol::mapi::Folder& folder, const std::string& subject,
            const ol::testing::Values& values) {
    on.world().User().Edit(Find(folder, subject), values);
    RunUntilIdle();
  }
};

class FolderSyncRoundTest : public FolderSyncTest,
                            public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  FolderSyncRoundTest() : FolderSyncTest(GetParam()) {}
};

// A's calendar and tasks put into sync with B, whose calendar has items of
// its own: what is synced, what stays behind with "--", what is merged
// back, and then a change on each side travelling to the other.
TEST_P(FolderSyncRoundTest, AFirstSyncOfCalendarAndTasksThenChangesBothWays) {
  StartAll();
  ASSERT_FALSE(HasFailure());
  A().g().settings.SyncPrivateAppointments = false;
  PutSeries(A(), "Standup");
  PutApp(A(), "Old review", 4, 2020);
  PutApp(A(), "Doctor", 6, 2030, {{"Sensitivity", Variant(int32_t{2})}});
  const std::vector<std::pair<std::string, int>> plain = {
      {"Lunch", 7}, {"Dentist", 8}, {"Review", 9}, {"Planning", 10}};
  for (const auto& [subject, day] : plain) PutApp(A(), subject, day);
  const ol::mapi::Message plants = PutTask(A(), "Water plants", 1);
  plants.GetRecurrencePattern().Interval(1);
  plants.Set("Complete", true);
  plants.Save();
  PutTask(A(), "Report", 2);
  PutTask(A(), "Taxes", 3);
  PutApp(B(), "Lunch", 7);
  PutApp(B(), "Gym", 12);
  RunUntilIdle();
  const std::string a_lunch_before = Id(A(), A().folders().calendar, "Lunch");

  const std::string cal_id =
      SyncFolderThroughWizard(A(), {&B()}, Calendar, {.past_appointments = false});
  const std::string task_id =
      SyncFolderThroughWizard(A(), {&B()}, Tasks, {.past_appointments = false});
  ASSERT_FALSE(cal_id.empty());
  ASSERT_NE(cal_id, task_id);
  EXPECT_TRUE(a_lunch_before.empty() || a_lunch_before == "--");

  const ol::mapi::Folder a_cal = A().folders().calendar, b_cal = B().folders().calendar;
  const std::vector<std::string> synced = {"Standup", "Lunch",    "Dentist",
                                           "Review",  "Planning", "Gym"};
  EXPECT_THAT(SyncedSubjects(a_cal), UnorderedElementsAre("Standup", "Old review", "Doctor", "Lunch",
                                                    "Dentist", "Review", "Planning", "Gym"));
  EXPECT_THAT(SyncedSubjects(b_cal), UnorderedElementsAreArray(synced));
  EXPECT_EQ(SnapshotWithoutReminders(b_cal), Only(a_cal, synced));
  EXPECT_EQ(SnapshotWithoutReminders(b_cal)["Standup"].count("Exception 3/11/2030 12:00:00 PM"),
            1u);
  for (const std::string& subject : synced) {
    const std::string id = Id(A(), a_cal, subject);
    EXPECT_EQ(Id(B(), b_cal, subject), id) << subject;
    EXPECT_THAT(id, StartsWith(subject == "Gym" ? "PCB_" : "PCA_")) << subject;
  }
  EXPECT_EQ(Id(A(), a_cal, "Old review"), "--");
  EXPECT_EQ(Id(A(), a_cal, "Doctor"), "--");

  EXPECT_THAT(SyncedSubjects(A().folders().tasks), UnorderedElementsAre("Report", "Taxes"));
  EXPECT_THAT(SyncedSubjects(A().folders().deleted), Contains("Water plants"));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().tasks),
            SnapshotWithoutReminders(A().folders().tasks));
  for (const FolderPick pick : {FolderPick{Calendar}, FolderPick{Tasks}}) {
    EXPECT_TRUE(Synced(A(), pick(A().folders()), B()));
    EXPECT_TRUE(Synced(B(), pick(B().folders()), A()));
  }
  const std::vector<std::string> a_log = SyncLog(A()), b_log = SyncLog(B());
  EXPECT_THAT(a_log, Contains("READY CREATING DATA FOR ITEMS IN FOLDER Calendar"));
  EXPECT_THAT(a_log, Contains("Number of past appointments skipped: 1"));
  EXPECT_THAT(a_log, Contains("Number of items skipped because marked as private: 1"));
  EXPECT_THAT(a_log, Contains(HasSubstr("1 merged items have been imported sucessfully")));
  EXPECT_THAT(b_log, Contains("5 items imported successfully, NO items failed during importing."));
  EXPECT_THAT(b_log, Contains("READY IMPORTING SYNCHRONIZED ITEMS"));
  ExpectNothingWaiting({&A(), &B()});

  Edit(A(), a_cal, "Dentist", {{"Location", Variant("High Street")}});
  Edit(B(), b_cal, "Gym", {{"Location", Variant("Pool")}});
  Edit(B(), B().folders().tasks, "Report", {{"PercentComplete", Variant(int32_t{50})}});
  ReadMessages(B());
  ReadMessages(A());
  EXPECT_EQ(Read(Find(b_cal, "Dentist")).at("Location"), "High Street");
  EXPECT_EQ(Read(Find(a_cal, "Gym")).at("Location"), "Pool");
  EXPECT_EQ(SnapshotWithoutReminders(b_cal), Only(a_cal, synced));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().tasks),
            SnapshotWithoutReminders(A().folders().tasks));
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, FolderSyncRoundTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

// Three computers: B read/write, C read-only. C's own items go to its
// Deleted Items, its folder shows it is read-only, B's own items reach A and
// C, and what the person changes on C is not sent.
TEST_F(FolderSyncTest, ThreeComputersOneOfThemReadOnly) {
  C();
  StartAll();
  ASSERT_FALSE(HasFailure());
  C().g().settings.UseSyncFldSuffix = true;
  PutApp(A(), "Lunch", 7);
  PutApp(A(), "Dentist", 8);
  PutApp(B(), "Gym", 12);
  PutApp(C(), "Yoga", 14);
  RunUntilIdle();

  SyncFolderThroughWizard(A(), {&B(), &C()}, Calendar, {.read_only = {"PCC"}});

  const ol::mapi::Folder c_cal = C().folders().calendar;
  EXPECT_THAT(SyncedSubjects(C().folders().deleted), Contains("Yoga"));
  EXPECT_TRUE(C().g().gofldmon->IsFldReadOnly(c_cal));
  EXPECT_EQ(c_cal.Name(), "Calendar (SY-RO)");
  for (Computer* on : {&A(), &B(), &C()})
    EXPECT_THAT(SyncedSubjects(on->folders().calendar), UnorderedElementsAre("Lunch", "Dentist", "Gym"))
        << on->Name();
  EXPECT_EQ(SnapshotWithoutReminders(c_cal), SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
            SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_EQ(Id(C(), c_cal, "Gym"), Id(A(), A().folders().calendar, "Gym"));
  EXPECT_TRUE(Synced(B(), B().folders().calendar, C()));
  ExpectNothingWaiting({&A(), &B(), &C()});

  Edit(C(), c_cal, "Lunch", {{"Location", Variant("Garden")}});
  EXPECT_THAT(MessagesWaiting(C(), A()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(C(), B()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// A resync that empties the partner's folder first: B's items are kept in
// the backup folder, A's fill the folder, nothing is merged back.
TEST_F(FolderSyncTest, AResyncWithDeleteKeepsThePartnersItemsInTheBackup) {
  StartAll();
  ASSERT_FALSE(HasFailure());
  PutApp(A(), "Lunch", 7);
  PutApp(A(), "Dentist", 8);
  PutApp(B(), "Gym", 12);
  PutApp(B(), "Lunch", 7);
  RunUntilIdle();

  SyncFolder(A(), {&B()}, Calendar, {.empty_first = true});

  ol::mapi::Folder backup;
  for (const ol::mapi::Folder& sub : B().folders().calendar.Parent().Folders())
    if (sub.Name() == "Calendar_Backup") backup = sub;
  ASSERT_FALSE(backup.IsNothing());
  EXPECT_THAT(SyncedSubjects(backup), UnorderedElementsAre("Gym", "Lunch"));
  EXPECT_THAT(SyncedSubjects(A().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
            SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_THAT(SyncLog(A()), Not(Contains(HasSubstr("items received from sync merge"))));
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

// A resync under a new folder ID: B is told first that the old folder ID is
// no more, then gets the new frame; its folder takes the new ID and holds
// every item once.
TEST_F(FolderSyncTest, AResyncWithANewFolderIDReplacesTheOldOne) {
  StartAll();
  ASSERT_FALSE(HasFailure());
  PutApp(A(), "Lunch", 7);
  const std::string old_id = SyncFolder(A(), {&B()}, Calendar);
  PutApp(A(), "Dentist", 8);
  RunUntilIdle();
  ReadMessages(B());
  ASSERT_THAT(SyncedSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));

  StartFolderSync(
      A(), {.folders = {A().folders().calendar}, .computers = {&B()}, .new_folder_id = true});
  RunUntilSyncDataDone(A());
  CloseSyncWizard(A());
  const std::vector<std::string> types = Types(A(), B());
  ASSERT_GE(types.size(), 3u);
  EXPECT_EQ(types[0], "SYNBEG");
  EXPECT_EQ(types[1], "SYNFNO");
  EXPECT_EQ(types[2], "SYNFLB");
  const std::string stop = MessagesWaiting(A(), B())[1];
  EXPECT_THAT(FirstLine(MessageFolder(A(), B()) / stop), HasSubstr(old_id + "#%all"));
  B().user().On("frmMessage").Click("cmdOk");  // told that PCA stopped the old sync
  ReadMessages(B());
  ReadMessages(A());

  const std::string new_id = A().g().gofldmon->GetFldID(A().folders().calendar);
  EXPECT_NE(new_id, old_id);
  EXPECT_EQ(B().g().gofldmon->GetFldID(B().folders().calendar), new_id);
  EXPECT_THAT(SyncedSubjects(B().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  EXPECT_THAT(SyncedSubjects(A().folders().calendar), UnorderedElementsAre("Lunch", "Dentist"));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar),
            SnapshotWithoutReminders(A().folders().calendar));
  EXPECT_TRUE(Synced(B(), B().folders().calendar, A()));
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

// The advanced mode over two calendars that hold the same items already:
// A's items get their IDs and no item travels, B is only marked synced;
// A's next change reaches B's copy through its logical ID.
TEST_F(FolderSyncTest, AdvancedModeMarksThePartnerSyncedAndAChangeFindsItsCopy) {
  StartAll();
  ASSERT_FALSE(HasFailure());
  for (Computer* on : {&A(), &B()}) {
    PutApp(*on, "Lunch", 7);
    PutApp(*on, "Dentist", 8);
  }
  RunUntilIdle();
  const ol::mapi::Folder a_cal = A().folders().calendar, b_cal = B().folders().calendar;

  frmSyncWiz* wizard = WalkSyncWizardToDataPage(
      A(), {&B()}, Calendar, {.entry = WizardChoices::Entry::kPlain, .advanced = true});
  ASSERT_NE(wizard, nullptr);
  FinishSyncWizard(A(), *wizard);
  const std::vector<std::string> types = Types(A(), B());
  EXPECT_THAT(types, Contains("SYNFLB"));
  EXPECT_THAT(types, Not(Contains("SYNAPP")));
  for (int round = 0; round < 3; ++round) {
    ReadMessages(B());
    ReadMessages(A());
  }
  for (const char* subject : {"Lunch", "Dentist"}) {
    EXPECT_THAT(Id(A(), a_cal, subject), StartsWith("PCA_")) << subject;
    EXPECT_EQ(Id(B(), b_cal, subject), "") << subject;
  }
  EXPECT_TRUE(Synced(A(), a_cal, B()));
  EXPECT_TRUE(Synced(B(), b_cal, A()));
  EXPECT_EQ(B().g().gofldmon->GetFldID(b_cal), A().g().gofldmon->GetFldID(a_cal));
  EXPECT_EQ(SnapshotWithoutReminders(b_cal), SnapshotWithoutReminders(a_cal));
  ExpectNothingWaiting({&A(), &B()});

  Edit(A(), a_cal, "Dentist", {{"Location", Variant("High Street")}});
  ReadMessages(B());
  ReadMessages(A());
  ReadMessages(B());
  EXPECT_THAT(SyncedSubjects(b_cal), UnorderedElementsAre("Lunch", "Dentist"));
  EXPECT_EQ(Read(Find(b_cal, "Dentist")).at("Location"), "High Street");
  EXPECT_EQ(Id(B(), b_cal, "Dentist"), Id(A(), a_cal, "Dentist"));
  EXPECT_EQ(SnapshotWithoutReminders(b_cal), SnapshotWithoutReminders(a_cal));
  ExpectNothingWaiting({&A(), &B()});
  ExpectNoUnprovokedErrors();
}

// Bad input from a partner inside a first sync: a SYNAPP cut short fails
// alone, the rest is imported and the summary counts the failure; a
// read-only begin from a computer the folder here is not synced with
// changes nothing.
TEST_F(FolderSyncTest, BadSyncDataFromAPartnerChangesNothingElse) {
  C();
  StartAll();
  ASSERT_FALSE(HasFailure());
  PutApp(A(), "Lunch", 7);
  PutApp(A(), "Dentist", 8);
  PutApp(A(), "Review", 9);
  RunUntilIdle();
  StartFolderSync(A(), {.folders = {A().folders().calendar}, .computers = {&B()}});
  RunUntilSyncDataDone(A());
  CloseSyncWizard(A());
  std::string cut;
  for (const std::string& name : MessagesWaiting(A(), B())) {
    const fs::path file = MessageFolder(A(), B()) / name;
    if (!name.ends_with(".txt") || !FirstLine(file).starts_with("SYNAPP#$")) continue;
    const std::string line = FirstLine(file);
    cut = line.substr(0, line.find("#%"));
    std::ofstream(file, std::ios::binary | std::ios::trunc) << cut;
    break;
  }
  ASSERT_FALSE(cut.empty());
  ReadMessages(B());
  ReadMessages(A());
  EXPECT_THAT(SyncedSubjects(B().folders().calendar), SizeIs(2));
  EXPECT_THAT(SyncLog(B()), Contains("2 items imported successfully, 1 items failed during "
                                     "importing."));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());

  // A read-only begin for B's folder, by its ID, from C, which B's folder
  // is not synced with, is refused with the rest of its frame.
  const std::map<std::string, Fields> before = SnapshotWithoutReminders(B().folders().calendar);
  PutApp(C(), "Yoga", 14);
  RunUntilIdle();
  StartFolderSync(
      C(),
      {.folders = {C().folders().calendar}, .computers = {&B()}, .read_only = {Variant(true)}});
  RunUntilSyncDataDone(C());
  CloseSyncWizard(C());
  const std::string c_id = C().g().gofldmon->GetFldID(C().folders().calendar);
  const std::string b_id = B().g().gofldmon->GetFldID(B().folders().calendar);
  const fs::path c_to_b = MessageFolder(C(), B());
  for (const std::string& name : MessagesWaiting(C(), B())) {
    if (!name.ends_with(".txt")) continue;
    const std::string text = os::testing::ReadFile(c_to_b / name);
    std::ofstream(c_to_b / name, std::ios::binary | std::ios::trunc)
        << Replace(text, "#*" + c_id, "#*" + b_id);
  }
  fs::rename(c_to_b / ("z_" + c_id + ".txt"), c_to_b / ("z_" + b_id + ".txt"));
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("SYNFLB from computer PCC refused: PCC does not sync folder Calendar"),
              SizeIs(1));
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar), before);
  EXPECT_FALSE(B().g().gofldmon->IsFldReadOnly(B().folders().calendar));
  EXPECT_FALSE(Synced(B(), B().folders().calendar, C()));
  EXPECT_TRUE(Synced(B(), B().folders().calendar, A()));
  // Only the refused frame's marker stays: no message of it waits.
  EXPECT_THAT(Types(C(), B()), IsEmpty());
}

}  // namespace
}  // namespace tov::scenario
