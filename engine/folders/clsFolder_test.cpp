/*
 * Drives a folder wrapper in a test world: each test plants hidden items and partner ID lists,
 * binds or calls the wrapper, then reads items, lists and log back. Sync state lives in three
 * places that have to agree: hidden items in the folder, semicolon-framed ID lists kept per
 * computer, and flags in the shared globals. What the binding itself is to pick up has to be
 * planted before Bind. Log lines are compared by text or counted around a call, so their wording
 * and number are pinned too.
 */
#include "engine/folders/clsFolder.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/Folders_testing.h"
#include "platform/ol/MapiErrors.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// ---------------------------------------------------------------------------
// Hidden configuration items

class HiddenItemsTest : public testing::FolderWorld {
 protected:
  // Bound anew for each test, before its body runs. The log may then already hold lines of the
  // binding, so tests that count lines take the size first and compare with it.
  std::shared_ptr<clsFolder> cal_ = Bind(s_.calendar);
};

// A missing item is an ordinary state, not an error: reading it gives an empty string, deleting it
// does nothing, and neither adds a log line.
TEST_F(HiddenItemsTest, AKeyNeverWrittenReadsEmptyAndLogsNothing) {
  const size_t lines = Log().size();
  EXPECT_EQ(cal_->GetHiddenMsgValue("TovimerFldCompared"), "");
  cal_->DelHiddenMsg("TovimerFldCompared");
  EXPECT_THAT(Log(), SizeIs(lines));
}

// The second write has to reuse or replace the first item. A second item under the same key would
// leave it open which value a later read finds.
TEST_F(HiddenItemsTest, TwoWritesLeaveOneItemWithTheLastValue) {
  cal_->SetHiddenMsgValue("CompareParams", "now=1");
  cal_->SetHiddenMsgValue("CompareParams", "now=2");
  EXPECT_EQ(CountHidden(s_.calendar, "CompareParams"), 1);
  EXPECT_EQ(Hidden(s_.calendar, "CompareParams"), "now=2");
  EXPECT_EQ(s_.calendar.HiddenItems().Item("CompareParams").MessageClass(), "IPM.Note.Tovimer");
  EXPECT_EQ(s_.calendar.Items().Count(), 0);  // hidden, not among the items
}

// The CR LF is dropped, with no space put in its place, so the two halves join directly.
TEST_F(HiddenItemsTest, ABodyWithLineBreaksReadsAsOneLine) {
  PutHidden(s_.calendar, "OrgFldInfo", "abc\r\ndef");
  EXPECT_EQ(cal_->GetHiddenMsgValue("OrgFldInfo"), "abcdef");
}

TEST_F(HiddenItemsTest, DeletingAKeyRemovesItsItem) {
  cal_->SetHiddenMsgValue("ScheduledCompare", "true");
  cal_->DelHiddenMsg("ScheduledCompare");
  EXPECT_EQ(Hidden(s_.calendar, "ScheduledCompare"), "<none>");
  EXPECT_THAT(Log(), Contains("clsFolder.DelHiddenMsg: hidden msg ScheduledCompare deleted in "
                              "RDO folder Calendar"));
}

// With the store offline, read, write and delete all return normally and only the log tells of the
// failure. A caller therefore cannot tell an unreachable value from one never written.
TEST_F(HiddenItemsTest, UnreachableHiddenItemsReadEmptyAndStoreNothing) {
  PutHidden(s_.calendar, "OrgFldInfo", "Agenda%$L002");
  w_.Faults().SetStoreOffline(s_.personal);
  size_t lines = Log().size();
  EXPECT_EQ(cal_->GetHiddenMsgValue("OrgFldInfo"), "");
  auto log = Log();
  ASSERT_THAT(log, SizeIs(lines + 1));
  EXPECT_THAT(log.back(), HasSubstr("clsFolder.GetHiddenMsgValue: error# (NS) -2147221231 while "
                                    "getting HiddenItems in folder Calendar for message "
                                    "OrgFldInfo Error: "));

  // The write logs two lines, one more than a bare lookup. The last is its own and names key and
  // value, so the lost setting can be found in the log.
  lines = log.size();
  cal_->SetHiddenMsgValue("CompareParams", "now=1");
  log = Log();
  ASSERT_THAT(log, SizeIs(lines + 2));
  EXPECT_THAT(log.back(), HasSubstr("clsFolder.SetHiddenMsgValue: error# (NS) 91 in fld Calendar"));
  EXPECT_THAT(log.back(),
              HasSubstr("while trying to set CompareParams with value now=1 linenr: 1"));

  lines = log.size();
  cal_->DelHiddenMsg("OrgFldInfo");
  EXPECT_THAT(Log(), SizeIs(lines + 1));  // the lookup's line only

  // Back online, the items show that the failed calls had no late effect: the write was not kept
  // for later and the delete left the old value in place.
  w_.Faults().SetStoreOffline(s_.personal, false);
  EXPECT_EQ(Hidden(s_.calendar, "CompareParams"), "<none>");
  EXPECT_EQ(Hidden(s_.calendar, "OrgFldInfo"), "Agenda%$L002");
}

// One injected failure is absorbed by the second try, and the clock has then moved by exactly the
// 10 ms of the wait. Two failures use up both tries, and the read comes back empty although the
// item still holds its value.
TEST_F(HiddenItemsTest, TheLookupTriesOnceMoreAfterTenMilliseconds) {
  PutHidden(s_.calendar, "OrgFldInfo", "Agenda%$L002");
  const int64_t before = pc_.clock().NowUtcMs();
  w_.Faults().Fail(ol::Op::Open, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  EXPECT_EQ(cal_->GetHiddenMsgValue("OrgFldInfo"), "Agenda%$L002");
  EXPECT_EQ(pc_.clock().NowUtcMs() - before, 10);

  w_.Faults().Fail(ol::Op::Open, ol::hr::kCallFailed, 2, s_.calendar.EntryID());
  EXPECT_EQ(cal_->GetHiddenMsgValue("OrgFldInfo"), "");
}

// With gbEXLOG off a write leaves no line of its own. With it on the line gives the value, but for
// AllitemIDs it stops after the folder name, which keeps that list out of the log.
TEST_F(HiddenItemsTest, ExtendedLoggingNamesTheValueExceptForTheItemIDList) {
  cal_->SetHiddenMsgValue("CompareParams", "now=1");
  EXPECT_THAT(LogWith("SetHiddenMsgValue"), IsEmpty());
  g().gbEXLOG = true;
  // The third argument shows in the wording: with true the line speaks of the OOM folder, without
  // it of the RDO folder.
  cal_->SetHiddenMsgValue("CompareParams", "now=2", true);
  cal_->SetHiddenMsgValue("AllitemIDs", ";PC1_000001;");
  EXPECT_THAT(LogWith("SetHiddenMsgValue"),
              ElementsAre("clsFolder.SetHiddenMsgValue: hiddenmsg CompareParams set in OOM folder "
                          "Calendar with value: now=2",
                          "clsFolder.SetHiddenMsgValue: hiddenmsg AllitemIDs set in RDO folder "
                          "Calendar"));
}

// ---------------------------------------------------------------------------
// The add-in folder info and the sync state

class SyncStateTest : public testing::FolderWorld {
 protected:
  // The calendar synced with PC2 under the ID, read-write on both sides.
  std::shared_ptr<clsFolder> SyncedCalendar(const std::string& id) {
    PutHidden(s_.calendar, "TovimerFolderID", id);
    // The semicolons at both ends make the ID one whole entry. Both the hidden ID and the
    // partner's list have to be in place before the wrapper is made, or it would not start out as
    // synced.
    pc2_->SyncAppFolders(";" + id + ";");
    return Wrap(s_.calendar);
  }
};

// kxFldInfo packs six fields split by "#", with "-" for an empty text. The steps show three of
// them: the second turns from 0 to 1 with the read-only flag, the fourth takes the alternative
// name and the sixth the OrgFldInfo text. A setter thus has to rewrite the whole record.
TEST_F(SyncStateTest, TheAddInFolderInfoFollowsTheFolder) {
  auto cal = SyncedCalendar("OFFICEPC0007");
  EXPECT_TRUE(cal->IsSynced());
  EXPECT_EQ(Hidden(s_.calendar, "kxFldInfo"), "OFFICEPC0007#0#1#-#0#-");

  PutHidden(s_.calendar, "OrgFldInfo", "Calendar%$L002");
  cal->AltFldNameOnOther("Agenda");
  cal->SetReadOnlyOnThisFlag(true);
  EXPECT_EQ(Hidden(s_.calendar, "kxFldInfo"), "OFFICEPC0007#1#1#Agenda#0#Calendar%$L002");
  // The trailing "#" in the stored ID marks the folder read-only on this computer. folderID()
  // gives the ID without it, so IDs can be compared directly.
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "OFFICEPC0007#");
  EXPECT_EQ(cal->folderID(), "OFFICEPC0007");

  // pc2_ is the only partner listing this ID, so the stop ends the sync altogether: the hidden
  // items go, and the wrapper forgets its ID as well. An emptied list is a single ";", not an
  // empty string.
  cal->StopSyncing(*pc2_);
  EXPECT_FALSE(cal->IsSynced());
  EXPECT_EQ(pc2_->SyncAppFolders(), ";");
  for (const char* key : {"kxFldInfo", "TovimerFolderID", "TovimerAltFldName", "OrgFldInfo",
                          "kxFldName", "kxSubFldNames"})
    EXPECT_EQ(Hidden(s_.calendar, key), "<none>") << key;
  EXPECT_EQ(cal->folderID(), "");
}

// One step on a partner's list: the list before, the folder's ID, what is done, and the list
// expected after it.
struct ListCase {
  std::string list;
  std::string id;
  enum { kMarkReadOnly, kMarkReadWrite, kStop } action;
  std::string expected;
};

// Marking takes the old entry out and appends the new one. ";B;A;" with B marked read-only first
// becomes ";A;" and then ";A;B#;", so B moves to the end. Stopping B also finds the entry with its
// "#", and removing the last entry leaves ";".
TEST_F(SyncStateTest, PartnerListsAsEntriesMoveAndGo) {
  const ListCase cases[] = {
      {"", "B", ListCase::kMarkReadWrite, ";B;"},
      {";B;A;", "B", ListCase::kMarkReadOnly, ";A;B#;"},
      {";A;B#;", "B", ListCase::kStop, ";A;"},
      {";A;", "A", ListCase::kStop, ";"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.list + " " + c.id);
    PutHidden(s_.tasks, "TovimerFolderID", c.id);
    pc2_->SyncAppFolders(c.list);
    // In the first case no list names the ID yet. The binding keeps the ID even so, and the
    // marking can then put it on the list.
    auto tasks = Bind(s_.tasks);
    if (c.action == ListCase::kStop) {
      tasks->StopSyncing(*pc2_);
    } else {
      tasks->MarkSyncedWithComp(*pc2_, c.action == ListCase::kMarkReadOnly);
    }
    EXPECT_EQ(pc2_->SyncAppFolders(), c.expected);
    // All cases use the same tasks folder, so what one leaves in the hidden items has to go before
    // the next is planted.
    tasks->RemoveAllSyncInfo();
  }
}

// PC10001 is the beginning of PC100012, so a plain text search would wrongly report pc3_ as
// synced. The list is changed after the wrapper exists, which shows that each answer comes from
// the partner's current list.
TEST_F(SyncStateTest, TestsMatchWholeEntriesOnlyWhileSyncedFoldersExist) {
  auto cal = SyncedCalendar("PC10001");
  pc3_->SyncAppFolders(";PC100012;");
  EXPECT_TRUE(cal->IsSyncedWithComp(*pc2_));
  EXPECT_FALSE(cal->IsSyncedWithComp(*pc3_));
  pc3_->SyncAppFolders(";PC10001#;");
  EXPECT_TRUE(cal->IsSyncedROWithComp(*pc3_));
  EXPECT_FALSE(cal->IsSyncedROWithComp(*pc2_));

  // The global flag overrules the lists: they still hold the entries, yet each test now answers
  // false.
  g().gbHasSyncFlds = false;
  EXPECT_FALSE(cal->IsSyncedWithComp(*pc2_));
  EXPECT_FALSE(cal->IsSyncedWithComp(*pc3_));
  EXPECT_FALSE(cal->IsSyncedROWithComp(*pc3_));
}

// SyncedCalendar replaces pc2_'s whole appointment list, so it has to run before the tasks folder
// is marked. The tasks entry is then appended behind the calendar's, while the mail folder's entry
// goes to a list of its own.
TEST_F(SyncStateTest, AMailFolderUsesTheMailListAndTasksShareTheAppointmentList) {
  PutHidden(s_.projects, "TovimerFolderID", "PC10003");
  PutHidden(s_.tasks, "TovimerFolderID", "PC10004");
  auto projects = Bind(s_.projects);
  auto tasks = Bind(s_.tasks);
  auto cal = SyncedCalendar("PC10005");
  projects->MarkSyncedWithComp(*pc2_, false);
  tasks->MarkSyncedWithComp(*pc2_, false);
  EXPECT_EQ(pc2_->SyncMailFolders(), ";PC10003;");
  EXPECT_EQ(pc2_->SyncAppFolders(), ";PC10005;PC10004;");
  EXPECT_TRUE(cal->IsSyncedWithComp(*pc2_));
}

// Taking over the ID the folder already has is no change of sync: the other partner's entry and
// the alternative name stay, and no stop is logged. The two true flags make both sides read-only,
// seen as "#" on the partner's entry and on the stored ID.
TEST_F(SyncStateTest, AdoptingTheSameIDKeepsTheFoldersSyncValues) {
  auto cal = SyncedCalendar("PC20007");
  pc3_->SyncAppFolders(";PC20007;");
  cal->AltFldNameOnOther("Agenda");
  cal->StartSyncingInitOnOther(*pc2_, "PC20007", true, true);
  EXPECT_EQ(cal->folderID(), "PC20007");
  EXPECT_EQ(pc2_->SyncAppFolders(), ";PC20007#;");
  EXPECT_EQ(pc3_->SyncAppFolders(), ";PC20007;");
  EXPECT_EQ(Hidden(s_.calendar, "TovimerAltFldName"), "Agenda");
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "PC20007#");
  EXPECT_EQ(Hidden(s_.calendar, "kxSyncInitOnThis"), "false");
  EXPECT_THAT(LogWith("previous foldersync is stopped"), IsEmpty());
}

// A different ID ends the old sync with each partner that listed it, not only with the new one.
// pc2_ is left with ";", and pc3_ changes from PC20007 to PC30002. Values belonging to the old
// sync are removed, or the new one would start with a foreign name and compare date.
TEST_F(SyncStateTest, AdoptingAnotherIDStopsTheOldSyncFirst) {
  auto cal = SyncedCalendar("PC20007");
  pc3_->SyncAppFolders(";PC20007;");
  cal->AltFldNameOnOther("Agenda");
  PutHidden(s_.calendar, "OrgFldInfo", "Agenda%$L002");
  cal->SetDateCompared(Date(45000.0));
  cal->StartSyncingInitOnOther(*pc3_, "PC30002", false, false);
  EXPECT_EQ(cal->folderID(), "PC30002");
  EXPECT_EQ(pc2_->SyncAppFolders(), ";");
  EXPECT_EQ(pc3_->SyncAppFolders(), ";PC30002;");
  for (const char* key : {"TovimerAltFldName", "OrgFldInfo", "TovimerFldCompared"})
    EXPECT_EQ(Hidden(s_.calendar, key), "<none>") << key;
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "PC30002");
  EXPECT_EQ(Hidden(s_.calendar, "kxFldInfo"), "PC30002#0#1#-#0#-");
  EXPECT_THAT(LogWith("folderID changed from"),
              ElementsAre(HasSubstr("folderID changed from PC20007 to: PC30002 for fld "
                                    "Calendar  Fld sync data created on computer PC3")));
}

// The date is stored as text with the month first and no leading zeros, so day 45353 becomes
// 3/2/2024. Read with the day first it would come back as 3 February, which the last check would
// catch.
TEST_F(SyncStateTest, AFolderNeverComparedGivesTheNoDateValue) {
  auto cal = SyncedCalendar("PC10001");
  EXPECT_EQ(cal->GetDateCompared(), Date::NoDate());
  cal->SetDateCompared(Date(45353.0));  // 2 March 2024
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFldCompared"), "3/2/2024");
  EXPECT_EQ(cal->GetDateCompared(), Date(45353.0));
}

// ---------------------------------------------------------------------------
// Binding

class BindingTest : public testing::FolderWorld {};

// Even an unsynced folder gets its name, path and sub-folder names stored, so a later change can
// be noticed. In the path the levels are joined by "#$" and the end is marked "#*--". Only the
// bound folder is written to, and a top-level folder gets no path.
TEST_F(BindingTest, AFolderWithoutIDStaysUnsyncedAndGetsItsRememberedNames) {
  auto inbox = Bind(s_.inbox);
  EXPECT_FALSE(inbox->IsSynced());
  EXPECT_EQ(inbox->folderID(), "");
  EXPECT_EQ(Hidden(s_.inbox, "kxFldName"), "Inbox");
  EXPECT_EQ(Hidden(s_.inbox, "kxPrevFldPath"), "Personal Folders0#$Inbox0#*--");
  EXPECT_EQ(Hidden(s_.inbox, "kxSubFldNames"), ";Projects;");
  EXPECT_TRUE(FolderMonitorTesting::IsInbox(*inbox));
  EXPECT_THAT(Log(), Contains("clsfolder.SetFolder: object created for unsynced INBOX "));
  EXPECT_EQ(Hidden(s_.calendar, "kxSubFldNames"), "<none>");

  auto root = Bind(s_.personalRoot);
  EXPECT_TRUE(root->IsTopLevel());
  EXPECT_EQ(Hidden(s_.personalRoot, "kxPrevFldPath"), "<none>");
}

// Names already stored survive an ordinary binding. Only the refresh argument overwrites them with
// the present ones.
TEST_F(BindingTest, ARefreshRewritesTheRememberedNames) {
  PutHidden(s_.projects, "kxFldName", "Old");
  PutHidden(s_.projects, "kxPrevFldPath", "Old0");
  Bind(s_.projects);
  EXPECT_EQ(Hidden(s_.projects, "kxFldName"), "Old");
  Bind(s_.projects, true);
  EXPECT_EQ(Hidden(s_.projects, "kxFldName"), "Projects");
  EXPECT_EQ(Hidden(s_.projects, "kxPrevFldPath"), "Personal Folders0#$Inbox0#$Projects0#*--");
  EXPECT_EQ(Hidden(s_.projects, "kxSubFldNames"), "<none>");  // no sub-folders
}

// The "#" on the hidden ID makes this side read-only, while the partner's plain entry is what
// makes the folder count as synced. Binding also raises the global calendar flag.
TEST_F(BindingTest, AnIDListedReadOnlyHereBindsSyncedAndReadOnly) {
  PutHidden(s_.calendar, "TovimerFolderID", "OFFICEPC0007#");
  pc3_->SyncAppFolders(";OFFICEPC0007;");
  auto cal = Bind(s_.calendar);
  EXPECT_EQ(cal->folderID(), "OFFICEPC0007");
  EXPECT_TRUE(cal->IsReadOnlyOnThis());
  EXPECT_TRUE(cal->IsSynced());
  EXPECT_TRUE(g().gbCalendarSynced);
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "OFFICEPC0007#");
  EXPECT_EQ(Hidden(s_.calendar, "kxFldInfo"), "OFFICEPC0007#1#1#-#0#-");
  // The spaces fill the columns of the log: 8 letters and 26 spaces make 34 characters, and the 12
  // of the ID with 5 more make 17.
  EXPECT_THAT(
      LogWith("clsfolder.SetFolder: Calendar"),
      ElementsAre("clsfolder.SetFolder: Calendar" + std::string(26, ' ') + " ID: OFFICEPC0007" +
                  std::string(5, ' ') + " READ-ONLY Path: Personal Folders\\Calendar"));
}

// An ID alone does not make a folder synced; some partner has to list it. The info record and the
// "#" go, but the ID itself stays and can be used for a later sync.
TEST_F(BindingTest, AnIDNobodyListsLosesTheInfoAndTheReadOnlyMark) {
  PutHidden(s_.calendar, "TovimerFolderID", "OFFICEPC0007#");
  PutHidden(s_.calendar, "kxFldInfo", "OFFICEPC0007#1#1#-#0#-");
  auto cal = Bind(s_.calendar);
  EXPECT_FALSE(cal->IsSynced());
  EXPECT_FALSE(cal->IsReadOnlyOnThis());
  EXPECT_FALSE(g().gbCalendarSynced);
  EXPECT_EQ(cal->folderID(), "OFFICEPC0007");
  EXPECT_EQ(Hidden(s_.calendar, "kxFldInfo"), "<none>");
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "OFFICEPC0007");
}

// Either body counts as no ID. The item is deleted, and the names are still written afterwards, so
// a cleared ID must not end the binding early. The log line appears once for each body.
TEST_F(BindingTest, AnEmptyOrClearedIDGoesAndTheBindingGoesOn) {
  for (const char* body : {"--", ""}) {
    SCOPED_TRACE(body);
    PutHidden(s_.drafts, "TovimerFolderID", body);
    auto drafts = Bind(s_.drafts);
    EXPECT_EQ(drafts->folderID(), "");
    EXPECT_EQ(Hidden(s_.drafts, "TovimerFolderID"), "<none>");
    EXPECT_EQ(Hidden(s_.drafts, "kxPrevFldPath"), "Personal Folders0#$Drafts0#*--");
    EXPECT_TRUE(FolderMonitorTesting::IsDrafts(*drafts));
  }
  EXPECT_THAT(LogWith("hidden msg with folderID will be deleted"), SizeIs(2));
}

// A bad number must not stop the binding, so the steps after it still run. The item is added after
// Bind, and its number 30 is found by the check: 5 is not above 30, so the result is 31.
TEST_F(BindingTest, AHighestIDThatIsNoNumberCountsAsAbsent) {
  PutHidden(s_.calendar, "HighestID", "12x");
  PutHidden(s_.calendar, "TovimerFolderID", "PC10001");
  pc2_->SyncAppFolders(";PC10001;");
  auto cal = Bind(s_.calendar);
  EXPECT_TRUE(cal->IsSynced());
  EXPECT_THAT(Log(), Contains("clsfolder.SetFolder: HighestID 12x of folder Calendar is not a "
                              "number and is ignored"));
  EXPECT_EQ(Hidden(s_.calendar, "kxFldName"), "Calendar");
  PutItem(s_.calendar, "PC1_000030");
  int32_t id = 5;
  EXPECT_FALSE(cal->CheckHighestID(id));  // the folder is scanned
  EXPECT_EQ(id, 31);
}

TEST_F(BindingTest, AJournalFolderSinksItsItemsOnly) {
  auto journal = Bind(s_.journal);
  EXPECT_TRUE(FolderMonitorTesting::SinksItems(*journal));
  EXPECT_FALSE(FolderMonitorTesting::SinksSubFolders(*journal));
  auto notes = Bind(s_.notes);
  EXPECT_TRUE(FolderMonitorTesting::SinksItems(*notes));
  EXPECT_TRUE(FolderMonitorTesting::SinksSubFolders(*notes));
}

// The flag has to be set before Bind. The wrapper is still handed out, but holds no folder and has
// written nothing.
TEST_F(BindingTest, NothingIsBoundWhileOutlookCloses) {
  g().gbTerminating = true;
  auto inbox = Bind(s_.inbox);
  EXPECT_TRUE(inbox->Folder().IsNothing());
  EXPECT_EQ(Hidden(s_.inbox, "kxFldName"), "<none>");
}

// Having no folder at all is the one failure here that reaches the caller, as error 995. The log
// keeps the underlying error 91.
TEST_F(BindingTest, AFolderThatCannotBeReadRaises995) {
  clsFolder wrapper(g());
  try {
    wrapper.SetFolder(ol::mapi::Folder(), false);
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 995);
  }
  EXPECT_THAT(Log(), Contains("clsFolder.SetFolder: error# 91 (NS), line# 2 occured in folder "));
}

// The folder is assigned before the step that fails, so the wrapper comes back half bound:
// Folder() works, but the names were not stored. Callers get no exception and have to allow for
// that state.
TEST_F(BindingTest, AnyOtherFailureEndsTheBindingThroughTheErrorHandler) {
  w_.Faults().Fail(ol::Op::Open, ol::hr::kCallFailed, 1, s_.calendar.EntryID());
  auto cal = Bind(s_.calendar);  // nothing raised
  EXPECT_EQ(cal->Folder(), s_.calendar);
  EXPECT_EQ(Hidden(s_.calendar, "kxFldName"), "<none>");  // the later steps did not run
  EXPECT_THAT(Log(), Contains("clsFolder.SetFolder: error# -2147467259, line# 4 occured in "
                              "folder Calendar"));
  EXPECT_THAT(Log(), Contains(HasSubstr("in proc: clsFolder.SetFolder.")));
}

// ---------------------------------------------------------------------------
// The highest item number guard

class HighestIDTest : public testing::FolderWorld {
 protected:
  void SetUp() override {
    // Only 150 counts as the highest number. PC2_000500 belongs to another computer's numbering,
    // two entries carry no number, and 90 is lower than 150 whether or not its lower-case prefix
    // is accepted.
    for (const char* id : {"PC1_000150", "PC2_000500", "duplicateID", "--", "pc1_000090"})
      PutItem(s_.contacts, id);
    PutHidden(s_.contacts, "TovimerFolderID", "PC10002");
    pc2_->SyncCntFolders(";PC10002;");
    contacts_ = Bind(s_.contacts);
  }
  std::shared_ptr<clsFolder> contacts_;
};

// The number is passed by reference and corrected in place: 120 is not above 150, so the caller
// gets 151 and must use that. 200 is above 151, so it stays, and it becomes the new stored
// highest.
TEST_F(HighestIDTest, ANumberNotAboveTheHighestIsRaisedAndStored) {
  int32_t id = 120;
  EXPECT_FALSE(contacts_->CheckHighestID(id));
  EXPECT_EQ(id, 151);
  EXPECT_EQ(Hidden(s_.contacts, "HighestID"), "151");
  const std::string line =
      "clsFolder.CheckHighestID: the NEW ID 120 in folder Contacts IS NOT HIGHER then the highest "
      "existing itemID: 150!. Highest ID in folder will be set to 151";
  EXPECT_THAT(Log(), Contains(line));
  EXPECT_THAT(SyncLog(), Contains(line));

  id = 200;
  EXPECT_TRUE(contacts_->CheckHighestID(id));
  EXPECT_EQ(id, 200);
  EXPECT_EQ(Hidden(s_.contacts, "HighestID"), "200");
}

TEST_F(HighestIDTest, TheFolderIsScannedOncePerWrapper) {
  // The loop variable is a copy, so a correction does not carry over. 100 is raised to 151, 160
  // passes and 10 becomes 161, all measured against the one scan that found 150.
  for (int32_t id : {100, 160, 10}) contacts_->CheckHighestID(id);
  EXPECT_THAT(LogWith("clsFolder.GetHighestItemID: runs in folder Contacts"), SizeIs(1));
  EXPECT_THAT(Log(), Contains("clsFolder.GetHighestItemID: = 150"));

  // A stored number spares a new wrapper the scan until the count ends in 00.
  auto again = Bind(s_.contacts);
  int32_t id = 300;
  EXPECT_TRUE(again->CheckHighestID(id));
  EXPECT_THAT(LogWith("clsFolder.GetHighestItemID: runs"), SizeIs(1));
}

}  // namespace
}  // namespace tov
