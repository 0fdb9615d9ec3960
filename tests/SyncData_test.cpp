// A folder's sync started on PCA as the folder-sync wizard's data page
// starts it: the frame of messages each chosen partner finds in PCA's
// message folder for it, what PCA marks on its folders and items, the
// advanced mode, and the person's cancel with its clean-up.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/core/Text.h"
#include "platform/ol/ProfileStore.h"
#include "platform/ol/Props.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The numbered messages of a message folder, in sequence, by their first
// lines.
std::vector<std::string> FirstLines(const fs::path& folder) {
  std::vector<std::string> lines;
  if (!fs::exists(folder)) return lines;
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name.size() == 10 && name.ends_with(".txt") && clsProtocolProc::IsValidNumericFile(name))
      names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  for (const std::string& name : names) lines.push_back(FirstLine(folder / name));
  return lines;
}

std::vector<std::string> TypesIn(const fs::path& folder) {
  std::vector<std::string> types;
  for (const std::string& line : FirstLines(folder)) types.push_back(line.substr(0, 6));
  return types;
}

// The data of the first message of that type, split into its "#%" fields.
std::vector<std::string> FieldsOf(const fs::path& folder, const std::string& type, int nth = 0) {
  for (const std::string& line : FirstLines(folder)) {
    if (!line.starts_with(type + "#$")) continue;
    if (nth-- > 0) continue;
    return SplitAll(line.substr(8), "#%");
  }
  return {};
}

class SyncDataTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    A().g().settings.CreateSyncDataInterval = 100;
  }
  void TearDown() override { ExpectNoUnprovokedErrors(provoked_); }

  void Put(const ol::mapi::Folder& folder, const ol::testing::Values& values) {
    ol::testing::ItemBuilder item = A().world().NewItem(folder);
    for (const auto& [name, value] : values) item.Set(name, value);
    item.Save();
  }
  // An appointment in March 2030, at noon of that day.
  void PutApp(const ol::mapi::Folder& folder, const std::string& subject, int day) {
    A().world()
        .NewItem(folder)
        .Set("Subject", Variant(subject))
        .Set("Start", Variant(Date::FromParts(2030, 3, day, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, day, 13, 0)))
        .Save();
  }
  // The program's own mark on an item ("kxFldID", "kxSCid").
  std::string Mark(const ol::mapi::Message& item, const std::string& name) {
    return A().g().gofldmon->GetNamedProp(item, name, 0).ToString();
  }
  fs::path To(Computer& partner) { return MessageFolder(A(), partner); }
  std::string FldID(const ol::mapi::Folder& folder) { return A().g().gofldmon->GetFldID(folder); }
  bool SyncedWith(const ol::mapi::Folder& folder, Computer& partner) {
    return A().g().gofldmon->IsSyncedWithComp(folder, *A().Partner(partner));
  }
  // Runs the job to its end and closes the wizard.
  std::shared_ptr<SyncDataPage> SyncOnA(const SyncChoices& choices) {
    auto page = StartFolderSync(A(), choices);
    RunUntilSyncDataDone(A());
    CloseSyncWizard(A());
    return page;
  }

  std::vector<std::string> provoked_;
};

// One calendar of three appointments for PCB alone: the whole frame, and
// the folder synced with PCB on PCA.
TEST_F(SyncDataTest, ACalendarForOnePartnerIsOneWholeFrame) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  PutApp(calendar, "Lunch", 4);
  PutApp(calendar, "Dentist", 5);
  PutApp(calendar, "Review", 6);

  const auto page = SyncOnA({.folders = {calendar}, .computers = {&B()}});

  const std::string id = FldID(calendar);
  ASSERT_FALSE(id.empty());
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(To(B())))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_THAT(names,
              ElementsAre("000001.txt", "000002.txt", "000003.txt", "000004.txt", "000005.txt",
                          "000006.txt", "000007.txt", "000008.txt", "z_" + id + ".txt"));
  const std::vector<std::string> lines = FirstLines(To(B()));
  EXPECT_EQ(lines[0], "SYNBEG#$Beginning of sync process");
  EXPECT_THAT(TypesIn(To(B())), ElementsAre("SYNBEG", "SYNFLB", "SYNAPP", "SYNAPP", "SYNAPP",
                                          "SYNFLE", "SYNCMP", "SYNEND"));
  EXPECT_EQ(lines[7], "SYNEND#$End of syncing process");
  EXPECT_EQ(FirstLine(To(B()) / ("z_" + id + ".txt")), "all sync msgs ready");

  const std::string path = A().g().gofldmon->CreateFolderPathAndType(calendar, true) + "#*" + id;
  const std::vector<std::string> begin = FieldsOf(To(B()), "SYNFLB");
  ASSERT_EQ(begin.size(), 7u);
  EXPECT_EQ(begin[0], path);
  EXPECT_EQ(begin[1], "rw");
  EXPECT_EQ(begin[2], "-");
  EXPECT_EQ(begin[3], "3#$True");
  EXPECT_EQ(begin[4], "PCB#*rw");
  EXPECT_TRUE(os::date::ParseFixed(begin[5]).has_value()) << begin[5];
  EXPECT_EQ(begin[6], "-");
  EXPECT_THAT(FieldsOf(To(B()), "SYNFLE"), ElementsAre(path, "3"));
  EXPECT_THAT(lines[4], HasSubstr(path));
  EXPECT_THAT(MessagesWaiting(A(), C()), IsEmpty());

  EXPECT_TRUE(SyncedWith(calendar, B()));
  EXPECT_FALSE(SyncedWith(calendar, C()));
  for (const ol::mapi::Message& item : Items(calendar)) EXPECT_EQ(Mark(item, "kxFldID"), id);
  EXPECT_EQ(page->ready_calls, 1);
  EXPECT_FALSE(page->errors);
  EXPECT_THAT(page->summary, StartsWith("START PREPARING ITEMS FOR SYNCING: FOLDER Calendar ID: " +
                                        id + " WITH COMPUTERS: PCB\r\n"));
  EXPECT_THAT(page->summary, HasSubstr("Number of datafiles created = 3; \r\nNO data creation "
                                       "failures! \r\n"));
  EXPECT_THAT(page->summary, HasSubstr("READY CREATING DATA FOR ITEMS IN FOLDER Calendar"));
  EXPECT_FALSE(A().g().gbCreatingSyncData);
  EXPECT_TRUE(A().g().gbMonitoring);
}

// Two folders for two partners, the second read-only there: each computer
// gets the same sequence, every item written for both in one tick.
TEST_F(SyncDataTest, TwoFoldersForTwoPartnersInterleave) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  const ol::mapi::Folder tasks = A().folders().tasks;
  PutApp(calendar, "Lunch", 4);
  PutApp(calendar, "Dentist", 5);
  Put(tasks, {{"Subject", Variant("Invoices")}});

  auto page = StartFolderSync(A(), {.folders = {calendar, tasks},
                                    .computers = {&B(), &C()},
                                    .read_only = {Variant(false), Variant(true)}});
  // The first tick: both begin the calendar and get its first item.
  for (Computer* to : {&B(), &C()})
    EXPECT_THAT(TypesIn(To(*to)), ElementsAre("SYNBEG", "SYNFLB", "SYNAPP")) << to->Name();
  lan_.Advance(100);
  for (Computer* to : {&B(), &C()})
    EXPECT_THAT(TypesIn(To(*to)), ElementsAre("SYNBEG", "SYNFLB", "SYNAPP", "SYNAPP"));
  RunUntilSyncDataDone(A());
  CloseSyncWizard(A());

  for (Computer* to : {&B(), &C()}) {
    EXPECT_THAT(TypesIn(To(*to)),
                ElementsAre("SYNBEG", "SYNFLB", "SYNAPP", "SYNAPP", "SYNFLE", "SYNCMP", "SYNFLB",
                            "SYNAPP", "SYNFLE", "SYNCMP", "SYNEND"))
        << to->Name();
    EXPECT_EQ(FieldsOf(To(*to), "SYNFLB")[4], "PCB#*rw#$PCC#*RO");
    EXPECT_TRUE(fs::exists(To(*to) / ("z_" + FldID(tasks) + ".txt")));
  }
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLB")[1], "rw");
  EXPECT_EQ(FieldsOf(To(C()), "SYNFLB")[1], "RO");
  EXPECT_EQ(FieldsOf(To(C()), "SYNFLB", 1)[3], "1#$True");
  EXPECT_TRUE(A().g().gofldmon->IsSyncedROWithComp(tasks, *A().Partner(C())));
  EXPECT_FALSE(A().g().gofldmon->IsSyncedROWithComp(tasks, *A().Partner(B())));
  EXPECT_THAT(page->summary, HasSubstr("WITH COMPUTERS: PCB; PCC READ-ONLY\r\n"
                                       "folder will be ReadOnly on computer PCC\r\n"));
}

// A folder of n items takes n ticks, its start sharing the first and its
// end one more; an empty one is begun and ended in one. The tick after the
// job became ready releases it.
TEST_F(SyncDataTest, OneItemPerTickAndTheEndItsOwn) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  const ol::mapi::Folder tasks = A().folders().tasks;  // empty
  PutApp(calendar, "Lunch", 4);
  PutApp(calendar, "Dentist", 5);

  const auto page = StartFolderSync(A(), {.folders = {tasks, calendar}, .computers = {&B()}});
  EXPECT_THAT(TypesIn(To(B())), ElementsAre("SYNBEG", "SYNFLB", "SYNFLE", "SYNCMP"));
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLB")[3], "0#$True");
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLE")[1], "0");
  const std::vector<size_t> counts = {6, 7, 9, 10, 10};
  for (size_t tick = 0; tick < counts.size(); ++tick) {
    lan_.Advance(100);
    EXPECT_EQ(TypesIn(To(B())).size(), counts[tick]) << "tick " << tick + 2;
  }
  // The SYNEND tick made it ready; the manager lets go of it on the next.
  EXPECT_EQ(page->ready_calls, 1);
  EXPECT_EQ(A().g().goCreateSyncData, nullptr);  // the page let go
  CloseSyncWizard(A());
}

// The kinds this build cannot write are refused before their frame, and
// the job goes on with the next folder.
// A contacts folder goes as its contacts, its distribution lists after
// them.
TEST_F(SyncDataTest, AContactsFolderSendsItsContactsThenItsLists) {
  for (Computer* on : {&A(), &B()}) {
    on->Stop();
    MonitorContacts(*on);
    ASSERT_TRUE(on->Start());
  }
  const ol::mapi::Folder contacts = A().folders().contacts;
  A().world()
      .NewItem(contacts)
      .Set("FirstName", Variant("Ann"))
      .Set("LastName", Variant("Smith"))
      .Set("FileAs", Variant("Smith, Ann"))
      .Save();

  auto page = SyncOnA({.folders = {contacts}, .computers = {&B()}});
  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNBEG", "SYNFLB", "SYNCNT", "SYNFLE", "SYNCMP", "SYNEND"));
  const std::vector<std::string> end = FieldsOf(To(B()), "SYNFLE");
  ASSERT_EQ(end.size(), 3u);
  EXPECT_EQ(end[1], "1");
  EXPECT_TRUE(end[2] == "AB" || end[2] == "-") << end[2];
  EXPECT_THAT(FieldsOf(To(B()), "SYNCNT"), Not(IsEmpty()));
  EXPECT_FALSE(page->errors);
  EXPECT_TRUE(SyncedWith(contacts, B()));

  const ol::mapi::Folder lists =
      A().world().User().AddFolder(contacts.Parent(), "Lists", Variant(int32_t{10}));
  A().world().NewItem(lists, 7).Set("DLName", Variant("Team")).Save();
  A().world()
      .NewItem(lists)
      .Set("FirstName", Variant("Bo"))
      .Set("LastName", Variant("Lund"))
      .Set("FileAs", Variant("Lund, Bo"))
      .Save();
  for (const auto& entry : fs::directory_iterator(To(B())))
    if (entry.is_regular_file()) fs::remove(entry.path());
  page = SyncOnA({.folders = {lists}, .computers = {&B()}});
  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNBEG", "SYNFLB", "SYNCNT", "SYNDLI", "SYNFLE", "SYNCMP", "SYNEND"));
  EXPECT_FALSE(page->errors) << page->summary;
  EXPECT_TRUE(SyncedWith(lists, B()));
}

// Advanced mode over a contacts folder: each contact gets the next contact
// ID and its mirrors, and only the frame is written; so does a list.
TEST_F(SyncDataTest, AdvancedModeGivesContactsTheirIDsAndMirrors) {
  for (Computer* on : {&A(), &B()}) {
    on->Stop();
    MonitorContacts(*on);
    ASSERT_TRUE(on->Start());
  }
  const ol::mapi::Folder contacts = A().folders().contacts;
  Put(contacts, {{"Subject", Variant("Ann Smith")},
                 {"FirstName", Variant("Ann")},
                 {"LastName", Variant("Smith")},
                 {"FileAs", Variant("Smith, Ann")}});
  const std::string next = A().g().gofldmon->GetNextID("LastContactID");

  auto page = SyncOnA({.folders = {contacts}, .computers = {&B()}, .advanced = true});
  EXPECT_THAT(TypesIn(To(B())), ElementsAre("SYNFLB", "SYNFLE", "SYNCMP"));
  const ol::mapi::Message ann = Find(contacts, "Ann Smith");
  const int32_t counter = Variant(next).ToInt32() + 1;
  EXPECT_EQ(Mark(ann, "kxSCid"), "PCA_" + std::string(6 - std::to_string(counter).size(), '0') +
                                     std::to_string(counter));
  EXPECT_EQ(Mark(ann, "kxFirstName"), "Ann");
  EXPECT_EQ(Mark(ann, "kxFldID"), FldID(contacts));
  EXPECT_FALSE(page->errors);
  EXPECT_THAT(page->summary, HasSubstr("Number of processed items = 1; "));

  const ol::mapi::Folder lists =
      A().world().User().AddFolder(contacts.Parent(), "Lists", Variant(int32_t{10}));
  const ol::mapi::Message team = A().world().NewItem(lists, 7).Set("DLName", "Team").Save();
  A().world().User().AddOneOffMember(team, "Bob", "bob@x.org");
  page = SyncOnA({.folders = {lists}, .computers = {&B()}, .advanced = true});
  EXPECT_FALSE(page->errors) << page->summary;
  EXPECT_EQ(Mark(team, "kxSCid"), "PCA_" +
                                      std::string(6 - std::to_string(counter + 1).size(), '0') +
                                      std::to_string(counter + 1));
  EXPECT_EQ(Mark(team, "kxDlName"), "Team");
  EXPECT_EQ(Mark(team, "RecipsOld"), ";bob@x.org;");
  EXPECT_EQ(Mark(team, "kxFldID"), FldID(lists));
}

// A journal processor whose UTC times of one entry cannot be read.
class FailingJournal : public clsJournalProcessor {
 public:
  using clsJournalProcessor::clsJournalProcessor;
  void GetGMTstartEndTimes(const ol::Object& poJournal, std::string& psStart,
                           std::string& psEnd) override {
    if (ol::mapi::Message::From(poJournal).Subject() == "Broken")
      Raise(5, "FailingJournal", "the times cannot be read");
    clsJournalProcessor::GetGMTstartEndTimes(poJournal, psStart, psEnd);
  }
};

// A journal folder: each entry goes whole beside its item file, a private
// one stays here with its marks; an entry whose writer fails is told in the
// summary, left unmarked, and the job goes on.
TEST_F(SyncDataTest, AJournalFolderSendsItsEntriesAndKeepsPrivateOnes) {
  A().g().gbMonJournal = true;
  A().g().settings.SyncPrivateJournal = false;
  A().g().goJournalProc = std::make_shared<FailingJournal>(A().g());
  const ol::mapi::Folder journal = A().folders().journal;
  auto entry = [&](const std::string& subject, int32_t sensitivity) {
    A().world()
        .NewItem(journal)
        .Set("Subject", Variant(subject))
        .Set("Start", Variant(Date::FromParts(2030, 3, 4, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, 4, 13, 0)))
        .Set("Sensitivity", Variant(sensitivity))
        .Save();
  };
  entry("Broken", 0);
  entry("Call Ann", 0);
  entry("Doctor", 2);

  const auto page = SyncOnA({.folders = {journal}, .computers = {&B()}});

  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNBEG", "SYNFLB", "SYNJOU", "SYNFLE", "SYNCMP", "SYNEND"));
  const std::vector<std::string> header = FieldsOf(To(B()), "SYNJOU");
  ASSERT_THAT(header, SizeIs(5));
  EXPECT_THAT(header[0], HasSubstr("#$M#$"));
  EXPECT_THAT(header[2], EndsWith("#$Call Ann"));
  EXPECT_EQ(header[3], FieldsOf(To(B()), "SYNFLB")[0]);
  size_t item_files = 0;
  for (const auto& e : fs::directory_iterator(To(B())))
    item_files += e.path().extension() == ".msg";
  EXPECT_EQ(item_files, 1u);
  for (const ol::mapi::Message& item : Items(journal)) {
    SCOPED_TRACE(item.Subject());
    EXPECT_EQ(Mark(item, "kxFldID"), item.Subject() == "Broken" ? "" : FldID(journal));
    EXPECT_EQ(Mark(item, "kxSCid").empty(), item.Subject() == "Doctor");
  }
  EXPECT_TRUE(page->errors);
  EXPECT_THAT(page->summary, HasSubstr("Error during creation of sync data for journal: Broken"));
  A().g().goJournalProc.reset();
  provoked_ = {"clsJournal.CreateMsgData"};
}

// A folder of a kind no monitoring switch covers writes no item data: each
// item gets the folder's ID only, and the partners' lists of synced folders
// have no place for its kind.
// A mail folder's mail goes whole in the frame; advanced mode gives each
// mail the next mail ID and its marks, and a journal entry the next
// appointment ID, with nothing but the frame written.
TEST_F(SyncDataTest, MailAndJournalFoldersInBothModes) {
  for (Computer* on : {&A(), &B()}) {
    on->Stop();
    MonitorMail(*on);
    MonitorNotesAndJournal(*on);
    ASSERT_TRUE(on->Start());
  }
  const ol::mapi::Folder inbox = A().folders().inbox;
  const ol::mapi::Folder journal = A().folders().journal;
  A().world().NewItem(inbox).Set("Subject", Variant("Quarterly report")).Save();
  auto page = SyncOnA({.folders = {inbox}, .computers = {&B()}});
  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNBEG", "SYNFLB", "SYNMAI", "SYNFLE", "SYNCMP", "SYNEND"));
  EXPECT_THAT(FieldsOf(To(B()), "SYNMAI"), Not(IsEmpty()));
  EXPECT_FALSE(Mark(Find(inbox, "Quarterly report"), "kxSCid").empty());
  EXPECT_FALSE(page->errors) << page->summary;

  for (const auto& entry : fs::directory_iterator(To(B())))
    if (entry.is_regular_file()) fs::remove(entry.path());
  const ol::mapi::Folder archive = A().folders().projects;
  A().world().NewItem(archive).Set("Subject", Variant("Old report")).Save();
  A().world()
      .NewItem(journal)
      .Set("Subject", Variant("Call Ann"))
      .Set("Start", Variant(Date::FromParts(2030, 3, 4, 12, 0)))
      .Set("End", Variant(Date::FromParts(2030, 3, 4, 13, 0)))
      .Save();
  const std::string next_mail = A().g().gofldmon->GetNextID("LastEmailID");
  const std::string next_app = A().g().gofldmon->GetNextID("LastAppointmentID");
  page = SyncOnA({.folders = {archive, journal}, .computers = {&B()}, .advanced = true});
  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNFLB", "SYNFLE", "SYNCMP", "SYNFLB", "SYNFLE", "SYNCMP"));
  const ol::mapi::Message old = Find(archive, "Old report");
  const ol::mapi::Message call = Find(journal, "Call Ann");
  const auto following = [](const std::string& counter) {
    const std::string n = std::to_string(Variant(counter).ToInt32() + 1);
    return "PCA_" + std::string(6 - n.size(), '0') + n;
  };
  EXPECT_EQ(Mark(old, "kxSCid"), following(next_mail));
  EXPECT_EQ(Mark(old, "kxFldID"), FldID(archive));
  EXPECT_EQ(Mark(call, "kxSCid"), following(next_app));
  EXPECT_EQ(Mark(call, "kxFldID"), FldID(journal));
  EXPECT_FALSE(page->errors) << page->summary;
}

TEST_F(SyncDataTest, AFolderOfAnotherKindGetsItsMarksOnly) {
  const std::shared_ptr<ol::ProfileStore>& store = A().world().store();
  const ol::mapi::Folder board = ol::mapi::Folder::FromLive(store->Live(store->CreateFolder(
      A().folders().inbox.live()->id(), "Board", 6, ol::kFolderGeneric, "testing")));
  ASSERT_EQ(board.DefaultItemType(), 6);
  ASSERT_EQ(A().g().gofldmon->GetFldWrapper(board, true), nullptr);
  Put(board, {{"Subject", Variant("Minutes")}});
  Put(board, {{"Subject", Variant("Agenda")}});

  const auto page = SyncOnA({.folders = {board}, .computers = {&B()}});

  const std::string id = FldID(board);
  ASSERT_FALSE(id.empty());
  EXPECT_THAT(TypesIn(To(B())), ElementsAre("SYNBEG", "SYNFLB", "SYNFLE", "SYNEND"));
  const std::string path = A().g().gofldmon->CreateFolderPathAndType(board, true) + "#*" + id;
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLB")[0], path);
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLB")[3], "2#$True");
  EXPECT_THAT(FieldsOf(To(B()), "SYNFLE"), ElementsAre(path, "0"));
  for (const ol::mapi::Message& item : Items(board)) EXPECT_EQ(Mark(item, "kxFldID"), id);
  EXPECT_FALSE(SyncedWith(board, B()));
  EXPECT_FALSE(page->errors);
  EXPECT_THAT(page->summary, HasSubstr("PostItem skipped\r\n"));
  EXPECT_THAT(page->summary, HasSubstr("Number of (other) items skipped: 2"));
}

// A completed recurring task goes to Deleted Items, not for good, and no
// delete message goes for it; the task after it still gets its data.
TEST_F(SyncDataTest, ACompletedRecurringTaskIsSetAside) {
  const ol::mapi::Folder tasks = A().folders().tasks;
  const ol::mapi::Message done = A().world()
                                     .NewItem(tasks)
                                     .Set("Subject", Variant("Water plants"))
                                     .Set("Complete", Variant(true))
                                     .Named(ol::kProgramSet, "kxSCid", Variant("PCA_000009"))
                                     .Save();
  const ol::Item om = ol::Item::From(done);
  om.GetRecurrencePattern();
  om.Save();
  ASSERT_TRUE(done.Get("IsRecurring").ToBool());
  Put(tasks, {{"Subject", Variant("Invoices")}});
  SyncFolder(A(), {&B()}, Tasks);

  const auto page = SyncOnA({.folders = {tasks}, .computers = {&B()}});
  RunUntilIdle();

  // The frame holds one item; no delete message goes.
  std::vector<std::string> items;
  for (const std::string& line : FirstLines(To(B()))) {
    EXPECT_THAT(line, Not(StartsWith("ITMDEL"))) << line;
    if (line.starts_with("SYNAPP")) items.push_back(line);
  }
  ASSERT_THAT(items, SizeIs(1));
  EXPECT_THAT(items[0], HasSubstr(Mark(Find(tasks, "Invoices"), "kxSCid")));
  ASSERT_EQ(Items(tasks).size(), 1u);
  EXPECT_EQ(Items(tasks)[0].Subject(), "Invoices");
  EXPECT_FALSE(Find(A().folders().deleted, "Water plants").IsNothing());
  EXPECT_THAT(A().Log(), Contains("clsCreateSyncData.CreateNextFile: completed recurring task "
                                  "Water plants will be deleted!"));
  EXPECT_THAT(page->summary, HasSubstr("Number of datafiles created = 1; \r\nNO data creation "
                                       "failures! \r\n"));
  EXPECT_FALSE(page->errors);
}

// A resync with a new folder ID: the partners are told to stop first, the
// folder gets a new ID and the summary is not a resync's. Empty first and an
// alternative name for a folder marked " (SY)" go into the begin record.
TEST_F(SyncDataTest, ANewFolderIDEmptyFirstAndAnAlternativeName) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  const std::string old_id = SyncFolder(A(), {&B()}, Calendar);
  PutApp(calendar, "Lunch", 4);
  calendar.Name("Calendar (SY)");

  const auto page = SyncOnA({.folders = {calendar},
                             .computers = {&B()},
                             .new_folder_id = true,
                             .empty_first = true,
                             .alt_folder = calendar,
                             .alt_name = "Agenda"});

  const std::string id = FldID(calendar);
  EXPECT_NE(id, old_id);
  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNBEG", "SYNFNO", "SYNFLB", "SYNAPP", "SYNFLE", "SYNCMP", "SYNEND"));
  EXPECT_THAT(FieldsOf(To(B()), "SYNFNO"), ElementsAre(EndsWith("#*" + old_id), "all"));
  const std::vector<std::string> begin = FieldsOf(To(B()), "SYNFLB");
  EXPECT_THAT(begin[0], EndsWith("#$Agenda1#*" + id));
  EXPECT_EQ(begin[2], "Calendar");
  EXPECT_EQ(begin[6], "RD");
  EXPECT_THAT(page->summary,
              StartsWith("START PREPARING ITEMS FOR SYNCING: FOLDER Calendar AS Agenda ID: " + id));
}

// A resync without a new ID keeps the ID and says so.
TEST_F(SyncDataTest, AResyncKeepsTheFolderID) {
  const std::string id = SyncFolder(A(), {&B()}, Calendar);
  const auto page = SyncOnA({.folders = {A().folders().calendar}, .computers = {&B()}});
  EXPECT_EQ(FldID(A().folders().calendar), id);
  EXPECT_THAT(page->summary, StartsWith("START PREPARING ITEMS FOR RE-SYNCING: FOLDER Calendar"));
}

// Advanced mode: no SYNBEG or SYNEND, "ASM" in the frames, item IDs from the
// counter given from the last item to the first; a synced folder's items
// are left alone.
TEST_F(SyncDataTest, AdvancedModeGivesIDsOnlyAndLeavesSyncedFoldersAlone) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  const ol::mapi::Folder tasks = A().folders().tasks;
  PutApp(calendar, "First", 4);
  PutApp(calendar, "Second", 5);
  SyncFolder(A(), {&B()}, Tasks);
  Put(tasks, {{"Subject", Variant("Invoices")}});

  const auto page = SyncOnA({.folders = {calendar, tasks}, .computers = {&B()}, .advanced = true});

  EXPECT_THAT(TypesIn(To(B())),
              ElementsAre("SYNFLB", "SYNFLE", "SYNCMP", "SYNFLB", "SYNFLE", "SYNCMP"));
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLB")[3], "ASM#$True");
  EXPECT_EQ(FieldsOf(To(B()), "SYNFLE")[1], "ASM");
  const std::string first = Mark(Find(calendar, "First"), "kxSCid");
  const std::string second = Mark(Find(calendar, "Second"), "kxSCid");
  ASSERT_FALSE(first.empty());
  EXPECT_LT(second, first);  // the last item got its ID first
  EXPECT_EQ(Mark(Find(calendar, "First"), "kxFldID"), FldID(calendar));
  EXPECT_EQ(Mark(Find(tasks, "Invoices"), "kxSCid"), "");
  EXPECT_THAT(page->summary, HasSubstr("Number of processed items = 2; "));
  EXPECT_THAT(page->summary, HasSubstr("READY ASSIGNING TOVIMER ID'S TO ITEMS IN FOLDER Calendar"));
  EXPECT_THAT(page->summary, HasSubstr("FOLDER IS ALREADY SYNCED, NO NEW ID'S CREATED"));
  EXPECT_EQ(page->lblProgress.Caption(), "Creating message for other computers for folder TASKS");
  EXPECT_FALSE(page->ProgBar.Visible());
  EXPECT_THAT(A().Log(), Contains("clsCreateSyncData.SetReady: READY CREATING TOVIMER ID'S FOR "
                                  "SYNCHRONIZATION"));
}

// The person's cancel, posted to PCA's loop, runs inside the item step:
// the folder's own files go, others stay, and the page hears nothing.
TEST_F(SyncDataTest, ACancelRemovesTheFoldersOwnFilesOnly) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  const ol::mapi::Folder tasks = A().folders().tasks;
  Put(tasks, {{"Subject", Variant("Invoices")}});
  for (int day = 1; day <= 4; ++day) PutApp(calendar, "Day " + std::to_string(day), day);

  struct Case {
    const char* name;
    int ticks_before;       // after the first
    bool inside_step;       // posted, so that it runs inside an item's step
    bool foreign_in_frame;  // a message of another kind written meanwhile
    bool gap;               // a file of the frame moved away
    bool high_numbers;      // the frame numbered past 32,767
  };
  // The tasks take ticks 1 and 2; the calendar begins on tick 3 and has its
  // fourth item written on tick 6.
  const Case cases[] = {
      {"between two folders", 1, false, false, false, false},
      {"while the fourth item is written", 4, true, false, false, false},
      {"with a foreign message in the frame", 4, true, true, false, false},
      {"with a gap after the begin", 4, true, false, true, false},
      {"with the frame numbered past 32,767", 4, true, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Computer* to : {&B(), &C()})
      for (const std::string& name : MessagesWaiting(A(), *to)) fs::remove(To(*to) / name);
    for (const ol::mapi::Message& item : Items(calendar))
      A().g().gofldmon->SetNamedProp(item, "kxFldID", Variant(""), 0);
    if (c.high_numbers) {  // the counters start again from what the folders hold
      for (Computer* to : {&B(), &C()}) {
        std::ofstream(To(*to) / "032766.txt") << "FLDREN#$an earlier rename";
        A().Partner(*to)->ResetSeqNrs();
      }
    }
    auto page = StartFolderSync(A(), {.folders = {tasks, calendar}, .computers = {&B(), &C()}});
    const auto job = A().g().goCreateSyncData;
    for (int i = 0; i < c.ticks_before; ++i) lan_.Advance(100);
    if (c.foreign_in_frame)
      A().g().goProtProc->CreateMsg("FLDREN", "a rename meanwhile", *A().Partner(B()));
    if (c.gap) {  // the calendar's second item
      std::vector<std::string> names = MessagesWaiting(A(), C());
      std::erase_if(names, [](const std::string& n) { return n.starts_with("z_"); });
      ASSERT_GE(names.size(), 8u);
      fs::remove(To(C()) / names[7]);
    }
    if (c.inside_step) {
      A().g().loopClient().Post([job] { job->UserCanceledSyncing(); });
      A().g().goManager->TimerFired("CreateSyncData", Variant(), Variant());
    } else {
      job->UserCanceledSyncing();
    }
    EXPECT_TRUE(job->Ready());
    lan_.Advance(100);
    EXPECT_EQ(A().g().goCreateSyncData, nullptr);
    CloseSyncWizard(A());

    EXPECT_EQ(page->ready_calls, 0);
    for (Computer* to : {&B(), &C()}) {
      std::vector<std::string> expected = {"SYNBEG", "SYNFLB", "SYNAPP", "SYNFLE", "SYNCMP"};
      if (c.foreign_in_frame && to == &B()) expected.push_back("FLDREN");
      if (c.gap && to == &C())  // the walk stops at the gap
        expected = {"SYNBEG", "SYNFLB", "SYNAPP", "SYNFLE", "SYNCMP", "SYNAPP", "SYNAPP"};
      if (c.high_numbers) {
        expected.insert(expected.begin(), "FLDREN");
        EXPECT_THAT(MessagesWaiting(A(), *to), Contains("032771.txt"));       // the tasks' SYNCMP
        EXPECT_THAT(MessagesWaiting(A(), *to), Not(Contains("032772.txt")));  // the begin
      }
      EXPECT_THAT(TypesIn(To(*to)), ElementsAreArray(expected))
          << to->Name() << ::testing::PrintToString(MessagesWaiting(A(), *to));
      EXPECT_THAT(TypesIn(To(*to)), Not(Contains("SYNEND")));
    }
    EXPECT_TRUE(SyncedWith(tasks, B()));
    if (c.inside_step) {  // the item in progress was the last one marked
      int marked = 0;
      for (const ol::mapi::Message& item : Items(calendar))
        marked += !Mark(item, "kxFldID").empty();
      EXPECT_EQ(marked, 4);
    }
    EXPECT_FALSE(SyncedWith(calendar, B()));
    EXPECT_FALSE(SyncedWith(calendar, C()));
    A().g().gofldmon->SyncFldStopOnThisComp(tasks, nullptr);
  }
  EXPECT_THAT(A().Log(), Contains("clsCreateSyncData.SetReady: Sync DATA creation has been "
                                  "cancelled"));
}

// A cancel during the advanced pass ends it after the item in progress.
TEST_F(SyncDataTest, ACancelEndsTheAdvancedPassAfterTheItemInProgress) {
  const ol::mapi::Folder calendar = A().folders().calendar;
  for (int day = 1; day <= 3; ++day) PutApp(calendar, "Day " + std::to_string(day), day);
  auto page = std::make_shared<SyncDataPage>(A().g());
  A().g().goManager->StopMonitoring(true);
  auto job = std::make_shared<clsCreateSyncData>(A().g());
  A().g().goCreateSyncData = job;
  job->SyncFolders({calendar});
  job->SyncComps({A().Partner(B())});
  job->Label(&page->lblProgress);
  job->CallBack(page);
  A().g().loopClient().Post([job] { job->UserCanceledSyncing(); });
  job->CreateAdvanced();

  EXPECT_TRUE(job->Ready());
  EXPECT_EQ(page->ready_calls, 0);
  EXPECT_EQ(page->lblProgress.Caption(), "Creating Tovimer ID's for items in folder CALENDAR");
  int with_ids = 0;
  for (const ol::mapi::Message& item : Items(calendar)) with_ids += !Mark(item, "kxSCid").empty();
  EXPECT_EQ(with_ids, 1);
  EXPECT_EQ(Mark(Find(calendar, "Day 3"), "kxSCid").empty(), false);
  EXPECT_THAT(TypesIn(To(B())), IsEmpty());  // its begin went with the cancel
  EXPECT_THAT(A().Log(),
              Contains("clsCreateSyncData.CreateAdvanced: creating of Sync data canceled by the "
                       "user"));
  A().g().goCreateSyncData.reset();
  CloseSyncWizard(A());
}

// The page gone before the end: nothing shown, the job ends as usual; the
// page letting go of the job inside SyncReady leaves the running call alive.
TEST_F(SyncDataTest, APageGoneOrLettingGoInsideItsCallback) {
  provoked_ = {"the wizard page is gone"};
  const ol::mapi::Folder calendar = A().folders().calendar;
  PutApp(calendar, "Lunch", 4);
  {
    auto page = StartFolderSync(A(), {.folders = {calendar}, .computers = {&B()}});
    page->Unload();  // the wizard closed without its page
    page.reset();
    RunUntilSyncDataDone(A());
    CloseSyncWizard(A());
  }
  EXPECT_THAT(A().Log(), Contains(HasSubstr("clsCreateSyncData.SetReady: error# (NS) 398")));
  EXPECT_TRUE(SyncedWith(calendar, B()));

  const auto page = SyncOnA({.folders = {calendar}, .computers = {&C()}, .advanced = true});
  EXPECT_EQ(page->ready_calls, 1);
  EXPECT_EQ(A().g().goCreateSyncData, nullptr);
}

}  // namespace
}  // namespace tov::scenario
