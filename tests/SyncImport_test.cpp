// A partner's sync data applied on PCB: the frame PCA's sync-data job
// writes (SYNBEG, SYNFLB, the items, SYNFLE, SYNCMP, SYNEND) read by PCB's
// reading run, the items PCB held before sent back as sync-merge items, and
// PCA settling what it already had.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cctype>
#include <fstream>
#include <functional>

#include "engine/dialogs/frmProgressSync.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/core/Text.h"
#include "platform/ol/Props.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using ::testing::UnorderedElementsAre;

// The sync progress window as the tests see it.
struct FakeProgressSync : frmProgressSync {
  void ProgBar(int32_t) override {}
  void Unload() override { unloaded = true; }
  void Show() override { ++shown; }
  void DisplayErrInfo() override { error_state = true; }
  int shown = 0;
  bool unloaded = false, error_state = false;
};

// The lambdas in kBeginCases are not members and reach the fixture through a reference, so
// everything they use has to be public here; PcA, PcB and PcC only forward to A(), B() and C() for
// that purpose.
class SyncImportTest : public ScenarioTest {
 public:
  Computer& PcA() { return A(); }
  Computer& PcB() { return B(); }
  Computer& PcC() { return C(); }
  // The string returned is the folder's ID, which the case "synced here, but not with the sender"
  // hands on to give PCB's calendar the same ID.
  std::string Sync(Computer& from, const std::vector<Computer*>& to, FolderPick pick) {
    return SyncFolder(from, to, pick);
  }

  void SetUp() override {
    // C() is called before StartAll for its effect alone; the result is dropped. HasFailure is
    // tested afterwards because a fatal assertion inside a helper only leaves that helper, while
    // the ASSERT here also keeps GoogleTest from running the test body.
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    B().g().settings.DialogTimeOutMinutes = 1;
  }

  // An appointment at noon of a day of March (2030 unless another year).
  ol::mapi::Message PutApp(Computer& on, const ol::mapi::Folder& folder, const std::string& subject,
                           int day, int year = 2030) {
    // Place and time of day are fixed, so two calls with the same subject, day and year give
    // appointments with equal fields on either computer. The tests rely on this for twins: Lunch
    // on day 4 runs from 12:00 to 13:00 on 4 March 2030 on PCA and on PCB alike.
    return on.world()
        .NewItem(folder)
        .Set("Subject", Variant(subject))
        .Set("Location", Variant("Room 1"))
        .Set("Start", Variant(Date::FromParts(year, 3, day, 12, 0)))
        .Set("End", Variant(Date::FromParts(year, 3, day, 13, 0)))
        .Save();
  }
  // PCA's job writes the folders' frame for PCB, as the wizard starts it.
  void SendFromA(SyncChoices choices) {
    // The choices are taken by value, so filling in PCB as the default receiver leaves the
    // caller's copy alone. Only a test with a third computer in play has to list the receivers
    // itself.
    if (choices.computers.empty()) choices.computers = {&B()};
    StartFolderSync(A(), choices);
    // The job has to finish before the wizard is closed. PCB has read nothing when this returns:
    // the frame lies waiting as files until ReadMessages, and that gap is where EditFrame can
    // change it.
    RunUntilSyncDataDone(A());
    CloseSyncWizard(A());
  }
  fs::path AtoB() { return MessageFolder(A(), B()); }
  // Changes the "#%" fields of the first message of that type waiting for
  // PCB.
  void EditFrame(const std::string& type,
                 const std::function<void(std::vector<std::string>&)>& edit) {
    // A message is one line, the type, then "#$", then fields split by "#%". For "SYNFLB#$a#%b#%c"
    // the substring starts at 6 + 2 = 8, so edit gets a, b and c. It may change the number of
    // fields too, since the line is joined again from whatever is left.
    for (const std::string& name : MessagesWaiting(A(), B())) {
      const fs::path file = AtoB() / name;
      const std::string line = FirstLine(file);
      if (!line.starts_with(type + "#$")) continue;
      std::vector<std::string> fields = SplitAll(line.substr(type.size() + 2), "#%");
      edit(fields);
      std::string data;
      // The separator goes before each field but the first, so an edit that leaves four fields
      // gives a line with three "#%".
      for (size_t i = 0; i < fields.size(); ++i) data += (i ? "#%" : "") + fields[i];
      // The file is replaced by this single line without a line end. The stream is a temporary, so
      // it is flushed and closed at the end of the statement and the change is on disk before PCB
      // reads.
      std::ofstream(file, std::ios::binary | std::ios::trunc) << type << "#$" << data;
      return;
    }
    // Without this failure a type that is not waiting would go unnoticed, and the case would then
    // check PCB against an unchanged frame.
    ADD_FAILURE() << "no " << type << " waiting for PCB";
  }
  std::vector<std::string> SyncLog(Computer& on) {
    return testing::ReadLines(on.machine(), on.g().logFolder + "\\" + on.Name() + "_sync.log",
                              true);
  }
  // An item that was given no ID reads as "--", which is what the case with unsynced past
  // appointments expects of Old.
  std::string Id(Computer& on, const ol::mapi::Message& item) {
    return on.g().gofldmon->GetItemID(item);
  }
  // This asks for one side's view only: whether the first computer has its own partner record for
  // the other one down for this folder. The other computer may hold a different view.
  bool Synced(Computer& on, const ol::mapi::Folder& folder, Computer& with) {
    return on.g().gofldmon->IsSyncedWithComp(folder, *on.Partner(with));
  }
  std::vector<std::string> Subjects(const ol::mapi::Folder& folder) {
    std::vector<std::string> subjects;
    for (const ol::mapi::Message& item : Items(folder)) subjects.push_back(item.Subject());
    return subjects;
  }
  // The types of the messages waiting from one computer for another; the
  // partner lists a newly synced folder sends once are left out.
  std::vector<std::string> Types(Computer& from, Computer& to) {
    // Only names of six characters plus ".txt" count as messages, which passes over longer names
    // such as a "z_" marker with its folder ID. The order of MessagesWaiting is kept, and the
    // ElementsAre checks depend on it.
    std::vector<std::string> types;
    for (const std::string& name : MessagesWaiting(from, to)) {
      if (name.size() != 10 || !name.ends_with(".txt")) continue;
      const std::string type = FirstLine(MessageFolder(from, to) / name).substr(0, 6);
      if (type != "SYNCMP") types.push_back(type);
    }
    return types;
  }
  // The search covers direct sub-folders and compares names with case, so "Team" does not find
  // "team". When there is no match the result is an empty folder, to be tested with IsNothing
  // before its items are read.
  ol::mapi::Folder SubFolder(const ol::mapi::Folder& parent, const std::string& name) {
    for (const ol::mapi::Folder& sub : parent.Folders())
      if (sub.Name() == name) return sub;
    return {};
  }
  // The calendar's parent is where the tests look for folders that the import puts beside the
  // calendar, such as Calendar_Backup and Diary.
  ol::mapi::Folder RootOf(Computer& on) { return on.folders().calendar.Parent(); }
};

// The first sync of a calendar: PCB's own copy of one of PCA's appointments
// takes PCA's ID, PCB's other one goes back as a sync-merge item, and both
// calendars end with every appointment once.
TEST_F(SyncImportTest, AFirstSyncMergesBothCalendars) {
  const ol::mapi::Folder a_cal = A().folders().calendar;
  const ol::mapi::Folder b_cal = B().folders().calendar;
  PutApp(A(), a_cal, "Lunch", 4);
  PutApp(A(), a_cal, "Dentist", 5);
  PutApp(A(), a_cal, "Review", 6);
  // This Lunch equals PCA's, so it is matched and not merged. That gives the numbers in the log
  // below: 3 items received, 1 left over to merge (Gym), and 3 + 1 = 4 in the folder.
  PutApp(B(), b_cal, "Lunch", 4);
  PutApp(B(), b_cal, "Gym", 7);
  RunUntilIdle();

  SendFromA({.folders = {a_cal}});
  const std::string fld_id = A().g().gofldmon->GetFldID(a_cal);
  // The marker is required to exist first; otherwise finding nothing waiting after the read would
  // not show that PCB removed it.
  ASSERT_TRUE(fs::exists(AtoB() / ("z_" + fld_id + ".txt")));
  ReadMessages(B());

  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty()) << "the marker goes too";
  EXPECT_THAT(Subjects(b_cal), UnorderedElementsAre("Lunch", "Dentist", "Review", "Gym"));
  EXPECT_EQ(B().g().gofldmon->GetFldID(b_cal), fld_id);
  EXPECT_TRUE(Synced(B(), b_cal, A()));
  // One leftover item gives one SYNWAP, and SMREND follows it as the end of the merge.
  EXPECT_THAT(Types(B(), A()), ElementsAre("SYNWAP", "SMREND"));
  const std::vector<std::string> log = SyncLog(B());
  // Contains with a plain string needs a whole log line to be equal; where only a part is known,
  // the tests wrap it in HasSubstr.
  EXPECT_THAT(log, Contains("START OF IMPORTING SYNCHRONIZED ITEMS FROM COMPUTER PCA"));
  EXPECT_THAT(log, Contains("START IMPORTING SYNC DATA FROM COMPUTER PCA IN FOLDER Calendar ID: " +
                            fld_id));
  EXPECT_THAT(log, Contains("SYNCMERGE: 1 items already in this folder will be merged with the "
                            "other computer(s)"));
  EXPECT_THAT(log, Contains("READY Importing sync data in folder: Calendar"));
  EXPECT_THAT(log, Contains("3 items received for this folder from computer PCA"));
  EXPECT_THAT(log, Contains("3 items imported successfully, NO items failed during importing."));
  EXPECT_THAT(log, Contains("4 total number of items in this folder"));
  EXPECT_THAT(log, Contains("READY IMPORTING SYNCHRONIZED ITEMS"));
  const auto wrapper = B().g().gofldmon->GetFldWrapper(b_cal, false);
  ASSERT_NE(wrapper, nullptr);
  EXPECT_FALSE(wrapper->GetHiddenMsgValue("TovimerInspTime").empty());
  EXPECT_FALSE(wrapper->IsSyncInitOnThis());

  // PCA learns of Gym only here, by reading the SYNWAP that PCB sent back. Up to this point its
  // calendar holds just its own three appointments.
  ReadMessages(A());
  EXPECT_THAT(Subjects(a_cal), UnorderedElementsAre("Lunch", "Dentist", "Review", "Gym"));
  for (const std::string subject : {"Lunch", "Dentist", "Review", "Gym"}) {
    const std::string id = Id(A(), Find(a_cal, subject));
    EXPECT_EQ(Id(B(), Find(b_cal, subject)), id) << subject;
    // The prefix names the computer that gave the ID. Gym was known to PCB alone and keeps PCB's
    // ID on both sides, while Lunch, which both had, ends with PCA's.
    EXPECT_THAT(id, StartsWith(subject == std::string("Gym") ? "PCB_" : "PCA_")) << subject;
  }
  EXPECT_THAT(SyncLog(A()), Contains("SYNCMERGE: 1 items received from sync merge in folder "
                                     "Calendar from computer PCB. 1 merged items have been "
                                     "imported sucessfully"));
  // Nothing imported is taken for a change of the person's later.
  A().g().gofldmon->SetAllFldsToBeChecked();
  B().g().gofldmon->SetAllFldsToBeChecked();
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// One folder's begin record as PCB meets it: which folder receives the
// data, what becomes of what it held, and what is refused.
struct BeginCase {
  // It also becomes the test's name, with everything but letters and digits removed, so two cases
  // must differ in more than spaces or punctuation.
  const char* name;
  // What PCB holds, and what PCA sends (its calendar holds Lunch and
  // Dentist in 2030).
  std::function<void(SyncImportTest&)> before;
  // The test body overwrites the folders and, when alt_name is set, alt_folder as well, so a case
  // leaves those two out.
  SyncChoices choices;
  // The folder PCA sends; its calendar when none.
  std::function<ol::mapi::Folder(SyncImportTest&)> folder;
  // It gets the fields of the waiting SYNFLB after PCA has written it and before PCB reads it;
  // when empty, the record goes through as sent.
  std::function<void(std::vector<std::string>&)> edit;
  // It must be set for each case: the test body calls it without a test, and calling an empty
  // std::function throws. The other three functions may be left empty.
  std::function<void(SyncImportTest&)> check;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in BeginCase's namespace.
// Without it a failing case would be printed as raw bytes.
void PrintTo(const BeginCase& c, std::ostream* os) { *os << c.name; }

// A class of its own keeps the parameter away from the TEST_F tests, which use SyncImportTest
// directly and have none.
class SyncBeginTest : public SyncImportTest, public ::testing::WithParamInterface<BeginCase> {};

TEST_P(SyncBeginTest, OneFoldersBegin) {
  const BeginCase& c = GetParam();
  PutApp(PcA(), PcA().folders().calendar, "Lunch", 4);
  PutApp(PcA(), PcA().folders().calendar, "Dentist", 5);
  // PCA already holds Lunch and Dentist here, so a case that syncs in its before step brings both
  // to the partner, and the sync under test is then a second one. RunUntilIdle afterwards lets
  // that preparation settle before PCA writes the frame.
  if (c.before) c.before(*this);
  RunUntilIdle();
  SyncChoices choices = c.choices;
  choices.folders = {c.folder ? c.folder(*this) : PcA().folders().calendar};
  if (!choices.alt_name.empty()) choices.alt_folder = choices.folders[0];
  SendFromA(choices);
  if (c.edit) EditFrame("SYNFLB", c.edit);
  ReadMessages(PcB());
  c.check(*this);
}

// Nothing of the folder's data reached PCB's calendar.
void ExpectNothingImported(SyncImportTest& t) {
  // Dentist is the one to look for because no case creates it on PCB, whereas a Lunch there could
  // be PCB's own.
  EXPECT_THAT(t.Subjects(t.PcB().folders().calendar), Not(Contains("Dentist")));
  EXPECT_FALSE(t.Synced(t.PcB(), t.PcB().folders().calendar, t.PcA()));
}

// Designated initialisers must follow the order in which BeginCase declares its members. Answers
// to dialogs are set up in the before step, since the dialogs come up later, while PCB reads.
const BeginCase kBeginCases[] = {
    {.name = "folder ID --",  // sent whole ("ASM"): no marker is waited for
     .before = [](SyncImportTest& t) { t.PcB().user().On("frmMessage").Click("cmdOk"); },
     .choices = {.advanced = true},
     .edit = [](std::vector<std::string>& f) { f[0] = f[0].substr(0, f[0].find("#*")) + "#*--"; },
     .check =
         [](SyncImportTest& t) {
           // The edit keeps the first field up to its first "#*" and puts "--" behind it, so a
           // field "Calendar#*X" would become "Calendar#*--".
           ExpectNothingImported(t);
           ASSERT_THAT(t.PcB().user().ShownNamed("frmMessage"), SizeIs(1));
           EXPECT_THAT(t.PcB().user().ShownNamed("frmMessage")[0].controls[0].text,
                       HasSubstr("but sees that the folderID is not valid"));
         }},
    {.name = "four fields",
     .before = [](SyncImportTest& t) { t.PcB().user().AnswerMsgBox(forms::vbOK); },
     .edit = [](std::vector<std::string>& f) { f.resize(4); },
     .check =
         [](SyncImportTest& t) {
           // Cutting to four fields drops f[4] and whatever follows it; PCB has to reject the
           // short record as a whole and not import from the fields that remain.
           ExpectNothingImported(t);
           EXPECT_THAT(t.PcB().LogWith("Invalid Tovimer header"), Not(IsEmpty()));
         }},
    {.name = "field 3 without #$",
     .before = [](SyncImportTest& t) { t.PcB().user().AnswerMsgBox(forms::vbOK); },
     .edit = [](std::vector<std::string>& f) { f[3] = "7"; },
     .check = [](SyncImportTest& t) { ExpectNothingImported(t); }},
    {.name = "ASM with False",
     .before =
         [](SyncImportTest& t) {
           // Gym is saved with an ID already in place, so the check can tell that the import keeps
           // an existing ID and does not give a new one.
           t.PcB()
               .world()
               .NewItem(t.PcB().folders().calendar)
               .Set("Subject", Variant("Gym"))
               .Named(ol::kProgramSet, "kxSCid", Variant("PCB_000007"))
               .Save();
         },
     .choices = {.advanced = true},
     .edit =
         [](std::vector<std::string>& f) {
           // Field 3 holds two parts joined by "#$"; here the second is False. Field 4 lists
           // partners, and the added "#$PCC#*RO" makes PCC a further, read-only partner, which the
           // check looks up on PCB.
           f[3] = "ASM#$False";
           f[4] += "#$PCC#*RO";
         },
     .check =
         [](SyncImportTest& t) {
           const ol::mapi::Folder cal = t.PcB().folders().calendar;
           EXPECT_TRUE(t.Synced(t.PcB(), cal, t.PcA()));
           EXPECT_TRUE(t.Synced(t.PcB(), cal, t.PcC()));
           EXPECT_TRUE(t.PcB().g().gofldmon->IsSyncedROWithComp(cal, *t.PcB().Partner(t.PcC())));
           EXPECT_EQ(t.Id(t.PcB(), ScenarioTest::Find(cal, "Gym")), "PCB_000007");
           // Gym is unknown to PCA, yet it is not sent back: with False the folder is only set up
           // as synced, without import or merge.
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), IsEmpty()) << "no merge";
           EXPECT_THAT(t.SyncLog(t.PcB()), Not(Contains(HasSubstr("items received for this"))));
           EXPECT_FALSE(t.PcB()
                            .g()
                            .gofldmon->GetFldWrapper(cal, false)
                            ->GetHiddenMsgValue("TovimerInspTime")
                            .empty());
         }},
    {.name = "past appointments not synced",
     .before =
         [](SyncImportTest& t) {
           t.PutApp(t.PcB(), t.PcB().folders().calendar, "Old", 4, 2020);
           t.PutApp(t.PcB(), t.PcB().folders().calendar, "Gym", 7);
         },
     .choices = {.past_appointments = false},
     .check =
         [](SyncImportTest& t) {
           // Old lies in March 2020, so it stays in the calendar but gets no ID and is not merged.
           // The single SYNWAP is Gym's.
           const ol::mapi::Folder cal = t.PcB().folders().calendar;
           EXPECT_EQ(t.Id(t.PcB(), ScenarioTest::Find(cal, "Old")), "--");
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), ElementsAre("SYNWAP", "SMREND"));
           EXPECT_THAT(t.Subjects(cal), UnorderedElementsAre("Lunch", "Dentist", "Old", "Gym"));
         }},
    {.name = "past appointments synced",
     .before =
         [](SyncImportTest& t) {
           t.PutApp(t.PcB(), t.PcB().folders().calendar, "Old", 4, 2020);
           t.PutApp(t.PcB(), t.PcB().folders().calendar, "Gym", 7);
         },
     .check =
         [](SyncImportTest& t) {
           // With the past included, both Old and Gym are left over, hence two SYNWAP before the
           // one SMREND.
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), ElementsAre("SYNWAP", "SYNWAP", "SMREND"));
         }},
    {.name = "read-only",
     .before = [](SyncImportTest& t) { t.PutApp(t.PcB(), t.PcB().folders().calendar, "Gym", 7); },
     .choices = {.read_only = {Variant(true)}},
     .check =
         [](SyncImportTest& t) {
           // A read-only receiver may not add to the folder, so its own Gym is neither merged nor
           // kept: it ends in the deleted items and nothing goes back to PCA.
           const ol::mapi::Folder cal = t.PcB().folders().calendar;
           EXPECT_THAT(t.Subjects(cal), UnorderedElementsAre("Lunch", "Dentist"));
           EXPECT_THAT(t.Subjects(t.PcB().folders().deleted), Contains("Gym"));
           EXPECT_TRUE(t.PcB().g().gofldmon->IsFldReadOnly(cal));
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), IsEmpty());
         }},
    {.name = "read-only with delete first",
     .before = [](SyncImportTest& t) { t.PutApp(t.PcB(), t.PcB().folders().calendar, "Gym", 7); },
     .choices = {.read_only = {Variant(true)}, .empty_first = true},
     .check =
         [](SyncImportTest& t) {
           // With empty_first the earlier content is moved to a backup folder beside the calendar,
           // unlike the plain read-only case, where Gym lands in the deleted items.
           const ol::mapi::Folder backup = t.SubFolder(t.RootOf(t.PcB()), "Calendar_Backup");
           ASSERT_FALSE(backup.IsNothing());
           EXPECT_THAT(t.Subjects(backup), ElementsAre("Gym"));
           EXPECT_THAT(t.Subjects(t.PcB().folders().calendar),
                       UnorderedElementsAre("Lunch", "Dentist"));
           EXPECT_THAT(t.SyncLog(t.PcB()),
                       Contains("All items are MOVED to the backup folder Calendar_Backup"));
         }},
    {.name = "an older backup folder",
     .before =
         [](SyncImportTest& t) {
           const ol::mapi::Folder old =
               t.PcB().world().User().AddFolder(t.RootOf(t.PcB()), "Calendar_Backup", Variant(9));
           t.PutApp(t.PcB(), old, "Older", 2);
           t.PutApp(t.PcB(), t.PcB().folders().calendar, "Gym", 7);
         },
     .choices = {.empty_first = true},
     .check =
         [](SyncImportTest& t) {
           const ol::mapi::Folder backup = t.SubFolder(t.RootOf(t.PcB()), "Calendar_Backup");
           ASSERT_FALSE(backup.IsNothing());
           // Older must be gone from here: the backup holds what this sync moved out and is not
           // added to an earlier one.
           EXPECT_THAT(t.Subjects(backup), ElementsAre("Gym"));
           // Replacing the earlier backup folder must not reach PCA as a folder deletion.
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), Not(Contains("FLDDEL")));
           EXPECT_THAT(t.Subjects(t.PcB().folders().calendar),
                       UnorderedElementsAre("Lunch", "Dentist"));
         }},
    {.name = "found by its ID under another name",
     .before =
         [](SyncImportTest& t) {
           // The first sync gives PCB's calendar PCA's folder ID. After the rename only that ID
           // still ties it to the "Calendar" named in the next frame.
           t.Sync(t.PcA(), {&t.PcB()}, Calendar);
           t.PcB().folders().calendar.Name("Agenda");
         },
     .check =
         [](SyncImportTest& t) {
           EXPECT_THAT(t.Subjects(t.PcB().folders().calendar),
                       UnorderedElementsAre("Lunch", "Dentist"));
           // A lookup by name alone would fail here and could leave a second folder called
           // Calendar beside Agenda.
           EXPECT_TRUE(t.SubFolder(t.RootOf(t.PcB()), "Calendar").IsNothing());
         }},
    {.name = "an alternative name",
     .before =
         [](SyncImportTest& t) {
           t.Sync(t.PcA(), {&t.PcB()}, Calendar);
           t.PcB().folders().calendar.Name("Agenda");
         },
     .choices = {.alt_name = "Diary"},
     .check =
         [](SyncImportTest& t) {
           // Agenda still carries the folder ID from the first sync, but the alternative name
           // wins: the data goes into Diary, and Agenda stops being synced.
           const ol::mapi::Folder diary = t.SubFolder(t.RootOf(t.PcB()), "Diary");
           ASSERT_FALSE(diary.IsNothing());
           EXPECT_THAT(t.Subjects(diary), UnorderedElementsAre("Lunch", "Dentist"));
           EXPECT_TRUE(t.Synced(t.PcB(), diary, t.PcA()));
           EXPECT_FALSE(t.PcB().g().gofldmon->IsSynced(t.PcB().folders().calendar));
           EXPECT_EQ(
               t.PcB().g().gofldmon->GetFldWrapper(diary, false)->GetHiddenMsgValue("OrgFldInfo"),
               "Calendar%$" + t.PcB().Partner(t.PcA())->ID());
         }},
    // Found by its names, synced under another ID with another computer:
    // never taken over.
    {.name = "another folder ID",
     .before = [](SyncImportTest& t) { t.Sync(t.PcB(), {&t.PcC()}, Calendar); },
     .check =
         [](SyncImportTest& t) {
           const ol::mapi::Folder cal = t.PcB().folders().calendar;
           const std::string own = t.PcB().g().gofldmon->GetFldID(cal);
           // PCB's calendar got its ID in the sync with PCC and PCA's got another from its own
           // job. The name matches but the IDs do not, and PCB's sync with PCC has to survive the
           // refusal.
           EXPECT_NE(own, t.PcA().g().gofldmon->GetFldID(t.PcA().folders().calendar));
           ExpectNothingImported(t);
           EXPECT_TRUE(t.Synced(t.PcB(), cal, t.PcC()));
           EXPECT_THAT(t.PcB().LogWith("SYNFLB from computer PCA refused: PCA does not sync "
                                       "folder Calendar"),
                       SizeIs(1));
         }},
    {.name = "type not monitored, no",
     .before =
         [](SyncImportTest& t) {
           t.PcB().g().gbMonCal = false;
           t.PcB().user().On("frmMessage").Click("cmdCancel");
         },
     .check =
         [](SyncImportTest& t) {
           ExpectNothingImported(t);
           EXPECT_FALSE(t.PcB().g().gbMonCal);
         }},
    {.name = "type not monitored, yes",
     .before =
         [](SyncImportTest& t) {
           t.PcB().g().gbMonCal = false;
           t.PcB().user().On("frmMessage").Click("cmdOk");
         },
     .check =
         [](SyncImportTest& t) {
           EXPECT_TRUE(t.PcB().g().gbMonCal);
           EXPECT_THAT(t.Subjects(t.PcB().folders().calendar),
                       UnorderedElementsAre("Lunch", "Dentist"));
         }},
    {.name = "an empty folder",
     .check =
         [](SyncImportTest& t) {
           EXPECT_THAT(t.SyncLog(t.PcB()), Contains("folder to sync IS EMTPY"));
           // With nothing held before there is nothing to merge, and then no SMREND is sent
           // either.
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), IsEmpty());
           EXPECT_THAT(t.Subjects(t.PcB().folders().calendar),
                       UnorderedElementsAre("Lunch", "Dentist"));
         }},
    {.name = "every item matched",
     .before = [](SyncImportTest& t) { t.PutApp(t.PcB(), t.PcB().folders().calendar, "Lunch", 4); },
     .check =
         [](SyncImportTest& t) {
           // PCB's Lunch is matched to PCA's, which leaves no item over. The calendar still gains
           // Dentist, and Lunch must not appear twice.
           EXPECT_THAT(t.SyncLog(t.PcB()),
                       Contains("There are NO items to be merged with other computers"));
           EXPECT_THAT(t.Types(t.PcB(), t.PcA()), IsEmpty());
           EXPECT_THAT(t.Subjects(t.PcB().folders().calendar),
                       UnorderedElementsAre("Lunch", "Dentist"));
         }},
    {.name = "synced here, but not with the sender",
     .before =
         [](SyncImportTest& t) {
           // Here the folder ID does equal PCA's, because it comes from PCA's sync with PCC, but
           // PCB has only PCC down as partner. A matching ID is therefore not enough to accept
           // data from PCA.
           const std::string id = t.Sync(t.PcA(), {&t.PcC()}, Calendar);
           t.PcB().g().gofldmon->SyncFldInitSameAsOther(t.PcB().folders().calendar,
                                                        *t.PcB().Partner(t.PcC()), id, false);
         },
     .check =
         [](SyncImportTest& t) {
           ExpectNothingImported(t);
           EXPECT_TRUE(t.Synced(t.PcB(), t.PcB().folders().calendar, t.PcC()));
           EXPECT_THAT(t.PcB().LogWith("SYNFLB from computer PCA refused: PCA does not sync "
                                       "folder Calendar"),
                       SizeIs(1));
         }},
    {.name = "a sub-folder whose name differs in case only",
     .before =
         [](SyncImportTest& t) {
           const ol::mapi::Folder team =
               t.PcA().world().User().AddFolder(t.PcA().folders().calendar, "Team", Variant(9));
           t.PutApp(t.PcA(), team, "Standup", 8);
           t.PcB().world().User().AddFolder(t.PcB().folders().calendar, "team", Variant(9));
         },
     .folder = [](SyncImportTest& t) { return t.SubFolder(t.PcA().folders().calendar, "Team"); },
     .check =
         [](SyncImportTest& t) {
           const ol::mapi::Folder cal = t.PcB().folders().calendar;
           // A count of one shows that no "Team" was added next to "team"; the exact lookup that
           // follows shows that PCB's own spelling is kept.
           ASSERT_EQ(cal.Folders().Count(), 1);
           EXPECT_THAT(t.Subjects(t.SubFolder(cal, "team")), ElementsAre("Standup"));
         }},
};

INSTANTIATE_TEST_SUITE_P(Begins, SyncBeginTest, ::testing::ValuesIn(kBeginCases),
                         [](const ::testing::TestParamInfo<BeginCase>& info) {
                           std::string name;
                           // GoogleTest does not accept spaces or punctuation in these names, so
                           // "ASM with False" becomes "ASMwithFalse". The cast is needed because
                           // isalnum is undefined for negative char values.
                           for (const char ch : std::string(info.param.name))
                             if (std::isalnum(static_cast<unsigned char>(ch))) name += ch;
                           return name;
                         });

// On the computer that started the sync, a sync-merge item it already has
// replaces its own copy everywhere; on any other computer nothing goes.
TEST_F(SyncImportTest, ASyncMergeTwinIsSettledWhereTheSyncStarted) {
  const ol::mapi::Folder a_cal = A().folders().calendar;
  const ol::mapi::Folder b_cal = B().folders().calendar;
  PutApp(A(), a_cal, "Lunch", 4);
  PutApp(B(), b_cal, "Yoga", 9);
  RunUntilIdle();
  SendFromA({.folders = {a_cal}, .computers = {&B(), &C()}});
  ReadMessages(B());
  ASSERT_THAT(Types(B(), A()), ElementsAre("SYNWAP", "SMREND"));
  // PCA has an appointment of its own that PCB's Yoga matches.
  A().g().goManager->StopMonitoring(true);
  // Monitoring is off while the twin is made, so PCA does not handle it as a new appointment and
  // the ID set by hand stays. The second Save is needed because PutApp saved the item before that
  // ID was set.
  const ol::mapi::Message twin = PutApp(A(), a_cal, "Yoga", 9);
  A().g().gofldmon->SetIDsInNamedProps(twin, "PCA_000042", A().g().gofldmon->GetFldID(a_cal));
  twin.Save();
  A().g().goManager->StartMonitoring(true);
  EXPECT_FALSE(B().g().gofldmon->ProcessSyncMergeImport(Find(b_cal, "Yoga"), b_cal))
      << "PCB did not start the sync";
  EXPECT_FALSE(Find(b_cal, "Yoga").IsNothing());

  ReadMessages(A());
  const std::vector<ol::mapi::Message> yogas = [&] {
    std::vector<ol::mapi::Message> found;
    for (const ol::mapi::Message& item : Items(a_cal))
      if (item.Subject() == "Yoga") found.push_back(item);
    return found;
  }();
  // The list is checked for one element before yogas[0] is read. The survivor must carry PCB's ID,
  // so it is the merged item and not the twin PCA_000042.
  ASSERT_THAT(yogas, SizeIs(1));
  EXPECT_EQ(Id(A(), yogas[0]), Id(B(), Find(b_cal, "Yoga")));
  EXPECT_THAT(Subjects(A().folders().deleted), Contains("Yoga"));
  // PCC took no part in the merge but is a partner of the folder, so it has to be told as well.
  // The deletion is recognised by the twin's ID and must end with the field "SM".
  for (Computer* to : {&B(), &C()}) {
    bool told = false;
    for (const std::string& name : MessagesWaiting(A(), *to)) {
      const std::string line = FirstLine(MessageFolder(A(), *to) / name);
      if (line.starts_with("ITMDEL#$") && line.find("PCA_000042") != std::string::npos) {
        EXPECT_THAT(line, EndsWith("#%SM"));
        told = true;
      }
    }
    EXPECT_TRUE(told) << to->Name();
  }
  EXPECT_THAT(SyncLog(A()), Contains(HasSubstr("that are already present in this folder. DELETE "
                                               "messages have been created for these items")));
}

// An SMREND for a folder not here changes nothing; SYNEND closes the window,
// or leaves it open in its error state after an import error.
TEST_F(SyncImportTest, TheEndsOfTheImport) {
  SrvGlobals& g = B().g();
  // The folder ID stands before "#$"; the log line quotes the argument whole, and the size check
  // requires it exactly once.
  g.gofldmon->pmsgSynMergeEnd("PCX00099#$4", *B().Partner(A()));
  const std::string not_found =
      "clsFoldermonitor.pmsgSynMergeEnd: folder not found on folderID from msg PCX00099#$4";
  EXPECT_THAT(SyncLog(B()), Contains(not_found));
  EXPECT_THAT(B().LogWith(not_found), SizeIs(1));

  for (const bool failed : {false, true}) {
    // Each pass starts with a new window whose flags are false. The local pointer shares
    // ownership, so the flags can still be read after pmsgSyncEnd has cleared the global one.
    auto window = std::make_shared<FakeProgressSync>();
    g.gfrmProgressSync = window;
    g.gbSyncError = failed;
    g.gofldmon->pmsgSyncEnd();
    EXPECT_EQ(window->unloaded, !failed);
    EXPECT_EQ(window->error_state, failed);
    EXPECT_EQ(g.gfrmProgressSync == nullptr, !failed);
  }
  // The failing pass comes last and leaves both window and error flag set, so they are put back
  // before the fixture is torn down.
  g.gfrmProgressSync.reset();
  g.gbSyncError = false;
}

}  // namespace
}  // namespace tov::scenario
