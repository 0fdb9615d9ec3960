/*
 * Runs the conversion on a simulated PC1 and reads the outcome from the items, the hidden items,
 * the registry levels and the conversion log. Tests enter at three depths: through the monitor's
 * ConvertIfNeeded, which decides from the stored levels what has to run; through StartJob, which
 * opens the item conversion over chosen wrappers; or by calling one step on a job of their own. No
 * timer fires here, so a test calls the ticks itself, and the job stays in its global after the
 * last one. Windows and message boxes are announced to the UI double before the call that opens
 * them.
 */
#include "engine/syncdata/clsConvert.h"

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputers.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;

// The program folder of PC1, made before the machine.
struct ProgramFolder {
  // Kept in a base class because bases are constructed in the order they are listed, before
  // members. MonitorWorld's constructor already takes this path, so a member of ConvertWorld would
  // come too late.
  os::testing::TempDir program_;
};

// PC1 with a profile as an older version left it: the item types monitored,
// partners PC2 and PC3, the program folder a folder of its own.
class ConvertWorld : public ProgramFolder, public testing::MonitorWorld {
 protected:
  ConvertWorld()
      : MonitorWorld(os::testing::MachineSpec{.name = "PC1", .program_folder = program_.path()}) {
    Monitor({"mail", "cal", "cnts", "tasks", "journal", "notes"});
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    g().goOutl = g().outlook->Application();
    g().goManager = services_->NewManager(g());
    g().goAppProc = std::make_shared<clsAppProcessor>(g());
    g().goCntProc = std::make_shared<clsContactProcessor>(g());
    g().goComputers = std::make_shared<clsComputers>(g());
    // Drops the events of the setup, so a test that looks for "StopMonitoring" or
    // "StartMonitoring" finds those of its own run.
    services_->events->clear();
  }
  // The job keeps a reference to the globals, which belong to the base class and are destroyed
  // after this body. It is therefore released here, while they still exist, along with the
  // processors and the manager.
  ~ConvertWorld() override {
    g().goConvert.reset();
    g().goAppProc.reset();
    g().goCntProc.reset();
    g().goManager.reset();
  }

  apiRegistry& reg() { return *g().registry; }
  // A value that isn't in the registry reads as -1, which the tests use to tell "never written"
  // from a stored level.
  int32_t Level(const std::string& name) {
    return reg().GetLongValue(kHkcu, g().settingsKey, name, true);
  }
  void SetLevel(const std::string& name, int32_t value) {
    reg().SetLongValue(kHkcu, g().settingsKey, name, value);
  }

  // A wrapper of the folder with a folder ID, synced with PC2 when asked.
  std::shared_ptr<clsFolder> WrapFolder(const ol::mapi::Folder& f, const std::string& id,
                                        bool synced) {
    // The ID has to be saved before the folder is wrapped, so that the wrapper meets a folder that
    // already has one.
    w_.NewHidden(f, "TovimerFolderID").Set("Body", id).Save();
    auto wrap = FolderMonitorTesting::Wrap(mon(), f);
    if (synced) wrap->MarkSyncedWithComp(*pc2_, false);
    return wrap;
  }
  // An item with the older version's user properties.
  ol::mapi::Message OldItem(const ol::mapi::Folder& f, const std::string& subject,
                            std::initializer_list<std::pair<std::string, std::string>> props,
                            const Variant& type = {}) {
    // The item is saved once before the user properties are added and again afterwards; the second
    // save is what stores them.
    auto item = w_.NewItem(f, type).Set("Subject", subject).Save();
    for (const auto& [name, value] : props)
      item.UserProperties().Add(name, ol::olText).Value(Variant(value));
    item.Save();
    return item;
  }
  std::string Named(const ol::mapi::Message& item, const std::string& name) {
    // A missing named property comes back as an empty text, so a test can't tell it from one that
    // was stored empty.
    return mon().GetNamedProp(item, name, 0).ToString();
  }
  static bool HasUserProp(const ol::mapi::Message& item, const std::string& name) {
    return !item.UserProperties().Find(name).IsNothing();
  }
  // Runs the ticks of the item conversion back to back; their number.
  int RunTicks() {
    // The limit of 1,000 ticks ends a test whose job never becomes ready, instead of letting it
    // hang. Without a job the loop does nothing and returns 0, so callers needn't ask first
    // whether an item conversion was started.
    int ticks = 0;
    while (g().goConvert && !g().goConvert->Ready() && ticks < 1000) {
      g().goConvert->CnvSetFolderIDinItems();
      ++ticks;
    }
    return ticks;
  }
  // A job over the given wrappers at a level, opened as ConvertIfNeeded does.
  std::shared_ptr<clsConvert> StartJob(std::vector<std::shared_ptr<clsFolder>> wrappers,
                                       int16_t level) {
    // The start opens the progress window, so it is announced first. A job left in the global by
    // an earlier call is replaced.
    ui_.LeaveOpen("frmProgress");
    g().goConvert = std::make_shared<clsConvert>(g());
    g().goConvert->CvnID(level);
    g().goConvert->FldWrappers(std::move(wrappers));
    g().goConvert->CnvSetFolderIDinItemsStart();
    return g().goConvert;
  }
  std::vector<std::string> CnvLog() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_convert.log", true);
  }
  std::vector<std::string> Events() { return *services_->events; }
};

// ---------------------------------------------------------------------------
// The level check

struct LevelCase {
  // One starting state of the registry and the profile, with the levels expected right after the
  // check and again after the ticks. The two differ just where an item conversion runs, because
  // that run records its level at its end.
  const char* name;
  bool synced;
  // An empty optional means the value is not written at all, which is a different case from any
  // stored number.
  std::optional<int32_t> cnvrt533, cnvrt53;
  bool convert_string;
  // Expected: the levels, whether an item conversion runs, the Cnvrt53 left.
  int32_t ids, lst, level_after_check, level_after_run;
  // True when the check must leave a job in the global and the converting flag set.
  bool item_run;
  bool cnvrt53_left;
};

class LevelTest : public ConvertWorld, public ::testing::WithParamInterface<LevelCase> {};

// Follows one start from check to end. With no "Cnvrt533", a "Cnvrt53" of 1 and the "Convert"
// text, a synced profile still reads -1 after the check, because the item conversion has only been
// opened; the ticks then bring it to 4.
TEST_P(LevelTest, TheCheckRunsWhatIsMissingOnce) {
  const LevelCase& c = GetParam();
  WrapFolder(s_.calendar, "PC10001", c.synced);
  g().gbHasSyncFlds = c.synced;
  if (c.cnvrt533) SetLevel("Cnvrt533", *c.cnvrt533);
  if (c.cnvrt53) SetLevel("Cnvrt53", *c.cnvrt53);
  if (c.convert_string) reg().SetStringValue(kHkcu, g().settingsKey, "Convert", "yes");
  const auto item = OldItem(s_.calendar, "Dentist", {{"kxOrgMsgcls", "IPM.Appointment.Old"}});
  // The user-property step and the item conversion are separate runs with a window each, so the
  // case that runs both announces two.
  if (c.synced && c.convert_string) ui_.LeaveOpen("frmProgress");
  if (c.item_run) ui_.LeaveOpen("frmProgress");

  mon().ConvertIfNeeded();
  EXPECT_EQ(Level("IDsConverted"), c.ids);
  EXPECT_EQ(Level("CnvrtLstIDs"), c.lst);
  EXPECT_EQ(Level("Cnvrt533"), c.level_after_check);
  // Asks only whether the older value is still there, not what it holds.
  EXPECT_EQ(Level("Cnvrt53") != -1, c.cnvrt53_left);
  EXPECT_EQ(g().goConvert != nullptr, c.item_run);
  EXPECT_EQ(g().gbConverting, c.item_run);
  // The user-property step ran only with the older version's "Convert".
  EXPECT_EQ(HasUserProp(item, "kxOrgMsgcls"), !(c.synced && c.convert_string));

  // Does nothing in the cases without a job, whose level must then stay as the check left it.
  RunTicks();
  EXPECT_EQ(Level("Cnvrt533"), c.level_after_run);
  EXPECT_FALSE(g().gbConverting);
}

// Without a synced folder the level ends at 3, even when 4 was stored before; with one it ends at
// 4. The items are converted when the level is missing or 1, and those cases also lose "Cnvrt53".
// At level 2 the items are skipped and "Cnvrt53" stays.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTest,
    ::testing::Values(
        LevelCase{"NothingSyncedRecordsOnly", false, {}, 1, true, 1, 1, 3, 3, false, true},
        LevelCase{"NothingSyncedOverAnEarlierFour", false, 4, {}, false, 1, 1, 3, 3, false, false},
        LevelCase{
            "LaterStartWithASyncedFolderMovesLogs", true, 3, {}, false, 1, 1, 4, 4, false, false},
        LevelCase{
            "ConvertMissingSkipsUserProperties", true, 4, {}, false, 1, 1, 4, 4, false, false},
        LevelCase{"OlderVersionRunsEverything", true, {}, 1, true, 1, 1, -1, 4, true, false},
        LevelCase{"LevelOneRunsTheItemsAgain", true, 1, 1, false, 1, 1, 1, 4, true, false},
        LevelCase{"LevelTwoKeepsTheOlderValue", true, 2, 1, false, 1, 1, 4, 4, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

// The two steps before the level check have recorded their 1 by the time the read fails. The
// unreadable level stays as it was, and the converting flag must not remain set, since no job
// exists that would clear it.
TEST_F(ConvertWorld, AFailingStepLeavesItsLevelAndTheStepsAfterIt) {
  WrapFolder(s_.calendar, "PC10001", true);
  SetLevel("Cnvrt533", 70000);  // no 16-bit level: the read fails
  fs::create_directories(program_.path() / "LOG");
  ui_.AnswerMsgBox(vbOK);  // the error handler's message

  mon().ConvertIfNeeded();
  EXPECT_EQ(Level("IDsConverted"), 1);
  EXPECT_EQ(Level("CnvrtLstIDs"), 1);
  EXPECT_EQ(Level("Cnvrt533"), 70000);
  // The log-folder move comes after the failing read, so the old folder shows that it was not
  // reached.
  EXPECT_TRUE(fs::exists(program_.path() / "LOG"));
  EXPECT_THAT(LogWith("clsFolderMonitor.ConvertIfNeeded"), Not(IsEmpty()));
  EXPECT_FALSE(g().gbConverting);
}

TEST_F(ConvertWorld, AnInterruptedItemConversionRunsAgainAtTheNextStart) {
  WrapFolder(s_.calendar, "PC10001", true);
  const auto item = OldItem(s_.calendar, "Dentist", {{"kxSCid", "PC2_000007"}});
  // One window for each of the two starts.
  ui_.LeaveOpen("frmProgress").LeaveOpen("frmProgress");
  mon().ConvertIfNeeded();
  ASSERT_TRUE(g().goConvert);
  // The engine ends before the first tick.
  g().goConvert.reset();
  // The flag lives in memory and would be gone after a restart, so it is cleared by hand together
  // with the job.
  g().gbConverting = false;
  // No level was recorded when the run was opened. That is what makes the next start convert the
  // items again instead of taking them as done.
  EXPECT_EQ(Level("Cnvrt533"), -1);

  mon().ConvertIfNeeded();
  EXPECT_TRUE(g().gbConverting);
  RunTicks();
  EXPECT_EQ(Named(item, "kxSCid"), "PC2_000007");
  EXPECT_FALSE(HasUserProp(item, "kxSCid"));
  EXPECT_EQ(Level("Cnvrt533"), 4);

  // Done now: a third start converts nothing.
  mon().ConvertIfNeeded();
  // The finished job of the second start was still in the global, since RunTicks doesn't release
  // it. The check must therefore drop it as well as start no new one.
  EXPECT_FALSE(g().goConvert);
}

// Nothing is synced here, so no job will reach EndConversion and clear the flag. The check has to
// do it, or monitoring would stay held off.
TEST_F(ConvertWorld, TheFlagOfConvertedPartnerKeysGoesWhenNoItemConversionRuns) {
  g().gbHasSyncFlds = false;
  g().gbConverting = true;  // set by the conversion of old partner keys
  mon().ConvertIfNeeded();
  EXPECT_FALSE(g().gbConverting);
}

// ---------------------------------------------------------------------------
// The counter step

struct CounterCase {
  const char* name;
  const char* key;  // where the old counters are; "" nowhere
  // Whether the maker's key survives: it goes when the counters were found in it, and stays when
  // they came from elsewhere or from nowhere.
  bool maker_key_stays;
};

class CounterTest : public ConvertWorld, public ::testing::WithParamInterface<CounterCase> {
 protected:
  std::string Counter(const std::string& name) {
    const auto item = s_.inbox.HiddenItems().Item(name);
    // The marker keeps a missing item apart from one with an empty body.
    return item.IsNothing() ? "<none>" : item.Body();
  }
};

// The stored and the old counter are compared by name. "LastAppointmentID" has 55 against 40 and
// stays 55, while "LastEmailID" has 7 against 30 and becomes 30, so no counter falls back to IDs
// already given out.
TEST_P(CounterTest, TheOldCountersMoveIntoTheInbox) {
  const CounterCase& c = GetParam();
  g().outlookYear = 2003;
  const std::string maker = "Software\\Quenby";
  reg().SetLongValue(kHkcu, maker, "Other", 1);  // the maker's key exists in every case
  if (*c.key) {
    reg().SetLongValue(kHkcu, c.key, "LastContactID", 12);
    reg().SetLongValue(kHkcu, c.key, "LastEmailID", 30);
    reg().SetLongValue(kHkcu, c.key, "LastAppointmentID", 40);
    // "LastFolderID" is missing.
  }
  // An existing counter item keeps the larger value.
  w_.NewHidden(s_.inbox, "LastAppointmentID").Set("Body", "55").Save();
  w_.NewHidden(s_.inbox, "LastEmailID").Set("Body", "7").Save();

  clsConvert convert(g());
  convert.ConvertLastItemIDsinReg();
  // With no old counters found, nothing is created and the existing item keeps its 55.
  if (!*c.key) {
    EXPECT_EQ(Counter("LastContactID"), "<none>");
    EXPECT_EQ(Counter("LastAppointmentID"), "55");
    EXPECT_TRUE(reg().KeyExists(kHkcu, maker));
    return;
  }
  EXPECT_EQ(Counter("LastContactID"), "12");
  EXPECT_EQ(s_.inbox.HiddenItems().Item("LastContactID").MessageClass(), "IPM.Note.Tovimer2");
  EXPECT_EQ(Counter("LastEmailID"), "30");
  EXPECT_EQ(Counter("LastAppointmentID"), "55");
  // The missing registry value reads as -1 and is carried over as such; the counter item is made
  // all the same.
  EXPECT_EQ(Counter("LastFolderID"), "-1");
  // The old values are removed once moved, so a later run can't bring them back.
  EXPECT_EQ(reg().GetLongValue(kHkcu, c.key, "LastContactID", true), -1);
  // The maker's key goes as a whole, with the unrelated value "Other" in it.
  EXPECT_EQ(reg().KeyExists(kHkcu, maker), c.maker_key_stays);
  EXPECT_THAT(CnvLog(), Contains("Conversion:ConvLastItmIDsToInbox: HIDDEN MESSAGE "
                                 "LastAppointmentID ALREADY EXISTS!"));
  EXPECT_THAT(CnvLog(), Contains("Conversion:ConvLastItmIDsToInbox: new msg created for "
                                 "LastAppointmentID with value: 55"));
}

INSTANTIATE_TEST_SUITE_P(
    Places, CounterTest,
    ::testing::Values(CounterCase{"Nowhere", "", true},
                      CounterCase{"OutlookKey", "Software\\Microsoft\\Office\\11.0\\Outlook", true},
                      CounterCase{"MakersKey", "Software\\Quenby", false}),
    [](const auto& info) { return std::string(info.param.name); });

// The counter lies under the key of this Outlook's own version, yet the step must not pick it up:
// for 2010 that place is not searched.
TEST_F(ConvertWorld, OutlookAfter2007HasNoKeyToLookIn) {
  g().outlookYear = 2010;
  reg().SetLongValue(kHkcu, "Software\\Microsoft\\Office\\14.0\\Outlook", "LastContactID", 12);
  clsConvert convert(g());
  convert.ConvertLastItemIDsinReg();
  EXPECT_TRUE(s_.inbox.HiddenItems().Item("LastContactID").IsNothing());
}

// ---------------------------------------------------------------------------
// The user-property step

TEST_F(ConvertWorld, UserPropertiesMoveIntoNamedProperties) {
  WrapFolder(s_.calendar, "PC10001", true);
  WrapFolder(s_.inbox, "PC10002", true);
  const auto app =
      OldItem(s_.calendar, "Dentist",
              {{"kxOrgMsgcls", "IPM.Appointment.X"}, {"kxImpTime", "1/2/2020"}, {"Colour", "red"}});
  const auto kept = OldItem(s_.calendar, "Kept", {{"kxImpTime", "1/2/2020"}});
  // The named property is set beforehand to a different date. It must win over the user property,
  // because it holds the value the program itself has written since.
  mon().SetNamedProp(kept, "kxImpTime", Variant(std::string("3/4/2021")), 0);
  const auto mail = OldItem(s_.inbox, "Hello", {{"kxSCid", "PC2_000003"}});

  ui_.LeaveOpen("frmProgress");
  clsConvert convert(g());
  // The steps are called directly, so the test must open and close the run itself; the log and the
  // progress window belong to that bracket.
  convert.InitConversion();
  convert.ConvertItemIDs(s_.calendar);
  convert.ConvertItemIDs(s_.inbox);
  convert.EndConversion();

  EXPECT_EQ(Named(app, "kxOrgMsgcls"), "IPM.Appointment.X");
  EXPECT_EQ(Named(app, "kxImpTime"), "1/2/2020");
  EXPECT_EQ(Named(kept, "kxImpTime"), "3/4/2021");
  EXPECT_EQ(Named(mail, "kxSCid"), "PC2_000003");
  for (const auto& item : {app, kept, mail}) {
    EXPECT_FALSE(HasUserProp(item, "kxOrgMsgcls"));
    EXPECT_FALSE(HasUserProp(item, "kxImpTime"));
    EXPECT_FALSE(HasUserProp(item, "kxSCid"));
    // Changing an item moves its modification time, so the step has to leave a mark on each item
    // it touched.
    EXPECT_FALSE(mon().GetToviLMT(item).empty());
  }
  EXPECT_TRUE(HasUserProp(app, "Colour"));
  // The calendar's item IDs wait for the item conversion.
  EXPECT_EQ(Named(app, "kxSCid"), "");
  EXPECT_THAT(CnvLog(), Contains("clsConvert.ConvertItemIDs: Id's have been converted in folder "
                                 "Calendar"));
}

// ---------------------------------------------------------------------------
// The item conversion

struct KindCase {
  const char* name;
  int folder;  // 0 calendar, 1 tasks, 2 contacts, 3 inbox, 4 notes, 5 journal
  bool synced;
  int16_t level;
  bool sharing;
  // Expected on the item.
  bool id, fld_id, mark, mirror, shared;
};

class KindTest : public ConvertWorld, public ::testing::WithParamInterface<KindCase> {};

TEST_P(KindTest, TheStepsFollowTheFolderKindAndTheLevel) {
  const KindCase& c = GetParam();
  const ol::mapi::Folder folders[] = {s_.calendar, s_.tasks, s_.contacts,
                                      s_.inbox,    s_.notes, s_.journal};
  const ol::mapi::Folder f = folders[c.folder];
  const auto wrap = WrapFolder(f, "PC10001", c.synced);
  g().gbItemSharing = c.sharing;
  // The partner is recognised by its friendly name among the item's categories. "Private, Office"
  // gives "L001;" for PC2, and "Private" matches no partner and adds nothing.
  pc2_->FriendlyName("Office");
  const auto item = OldItem(f, "Item", {{"kxSCid", "PC2_000009"}});
  item.Categories("Private, Office");
  item.Save();

  StartJob({wrap}, c.level);
  RunTicks();
  EXPECT_EQ(Named(item, "kxSCid") == "PC2_000009", c.id);
  // The user property must go exactly when its value has moved, since otherwise the ID would be
  // lost or kept twice.
  EXPECT_EQ(HasUserProp(item, "kxSCid"), !c.id);
  EXPECT_EQ(Named(item, "kxFldID") == "PC10001", c.fld_id);
  EXPECT_EQ(!mon().GetToviLMT(item).empty(), c.mark);
  EXPECT_EQ(!Named(item, "kxSubject").empty(), c.mirror);
  EXPECT_EQ(Named(item, "kxSharedWith") == "L001;", c.shared);
  // The line before only compares with "L001;". This one also rejects any other text where no
  // sharing is expected.
  EXPECT_EQ(Named(item, "kxSharedWith").empty(), !c.shared);
  // The categories are read to find the partners but must not be changed.
  EXPECT_EQ(item.Categories(), "Private, Office");
  EXPECT_FALSE(g().gbConverting);
}

// Levels -1 and 0 select the same steps. An unsynced calendar gets its ID and mark but no folder
// ID or mirrors; mail and notes get the folder ID and mark only. At level 1 the unsynced calendar
// with sharing on gets the mark and the partner list, while the synced one stays untouched.
INSTANTIATE_TEST_SUITE_P(
    Kinds, KindTest,
    ::testing::Values(
        KindCase{"SyncedCalendar", 0, true, -1, false, true, true, true, true, false},
        KindCase{"SyncedTasksLevelZero", 1, true, 0, false, true, true, true, true, false},
        KindCase{"UnsyncedCalendarGetsIDAndMark", 0, false, -1, false, true, false, true, false,
                 false},
        KindCase{"UnsyncedCalendarSharingOn", 0, false, 1, true, false, false, true, false, true},
        KindCase{"SyncedCalendarLevelOneUntouched", 0, true, 1, false, false, false, false, false,
                 false},
        KindCase{"SyncedContacts", 2, true, -1, false, true, true, true, true, false},
        KindCase{"SyncedMailFolderID", 3, true, -1, false, false, true, true, false, false},
        KindCase{"SyncedNotesFolderID", 4, true, -1, false, false, true, true, false, false},
        KindCase{"SyncedJournalUntouched", 5, true, -1, false, false, false, false, false, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ConvertWorld, ContactsAndListsGetTheirMirrors) {
  const auto wrap = WrapFolder(s_.contacts, "PC10001", true);
  const auto ann = OldItem(s_.contacts, "Ann", {{"kxSCid", "PC2_000001"}});
  ann.Set("FirstName", "Ann");
  ann.Save();
  // Two lists, so the processor made for the first also has to serve the second.
  std::vector<ol::mapi::Message> lists;
  for (const char* id : {"PC2_000002", "PC2_000003"}) {
    lists.push_back(OldItem(s_.contacts, "List", {{"kxSCid", id}}));
    lists.back().Set("MessageClass", "IPM.DistList");
    lists.back().Members().AddOneOff("Bob", "bob@x.org", "SMTP");
    lists.back().Save();
  }
  // Without a processor in the global, the conversion has to provide one before it can write the
  // mirrors of a list.
  g().goDLProc.reset();  // contacts not monitored: the conversion makes one
  StartJob({wrap}, -1);
  RunTicks();
  EXPECT_EQ(Named(ann, "kxFirstName"), "Ann");
  for (const auto& list : lists) {
    EXPECT_EQ(Named(list, "kxDlName"), "List");
    // The address list starts and ends with a semicolon, even for a single member.
    EXPECT_EQ(Named(list, "RecipsOld"), ";bob@x.org;");
  }
  EXPECT_NE(g().goDLProc, nullptr);
  EXPECT_TRUE(LogWith("not available").empty());
  EXPECT_TRUE(ui_.ShownNamed("frmMessage").empty());
}

// In a calendar a missing ID and an empty one both become "--", so a converted item without an ID
// can be told from one not yet visited. Tasks get no such mark and keep an empty ID.
TEST_F(ConvertWorld, ACalendarItemWithoutAnyIDGetsTheEmptyMark) {
  const auto wrap = WrapFolder(s_.calendar, "PC10001", true);
  const auto bare = OldItem(s_.calendar, "Bare", {});
  const auto empty = OldItem(s_.calendar, "Empty", {{"kxSCid", ""}});
  const auto task_wrap = WrapFolder(s_.tasks, "PC10002", true);
  const auto task = OldItem(s_.tasks, "Task", {});
  StartJob({wrap, task_wrap}, -1);
  RunTicks();
  EXPECT_EQ(Named(bare, "kxSCid"), "--");
  EXPECT_EQ(Named(empty, "kxSCid"), "--");
  EXPECT_EQ(Named(task, "kxSCid"), "");
}

// 500 items are exactly one batch, the edge case: the first tick converts the last item without
// noticing that the folder is finished. The run therefore takes three ticks: the items, the end of
// the folder, and the Deleted Items with the end of the run.
TEST_F(ConvertWorld, TicksOf500ItemsSetTheFolderValuesAndTheProgress) {
  const auto wrap = WrapFolder(s_.calendar, "PC10001", true);
  for (int i = 1; i <= 500; ++i)
    OldItem(s_.calendar, "App " + std::to_string(i), {{"kxSCid", "PC2_" + std::to_string(i)}});
  // Read before the job starts, to be compared with the inspection time the ticks write.
  const std::string start = os::date::FormatFixed(pc_.clock().Now());
  StartJob({wrap}, -1);

  const auto window = ui_.ShownNamed("frmProgress");
  ASSERT_EQ(window.size(), 1u);
  EXPECT_EQ(window[0].caption, "Tovimer conversion");
  EXPECT_EQ(window[0].Text("lblExplain"),
            "Tovimer is doing a one-time only conversion, please be patient...");
  EXPECT_EQ(window[0].Control("cmdCancel"), nullptr);
  EXPECT_THAT(Events(), Contains("StopMonitoring"));

  // A folder of 500 items ends its first tick on its last item.
  g().goConvert->CnvSetFolderIDinItems();
  EXPECT_THAT(CnvLog(), Contains("First 500 items are converted in folder Calendar"));
  EXPECT_THAT(CnvLog(), Not(Contains("All items converted in folder Calendar")));
  EXPECT_EQ(wrap->GetHiddenMsgValue("TovimerInspTime"), start);
  EXPECT_EQ(wrap->GetHiddenMsgValue("kxPrevFldPath"),
            mon().CreateFolderPathAndType(s_.calendar, false));
  for (const auto& item : s_.calendar.Items()) ASSERT_FALSE(HasUserProp(item, "kxSCid"));
  EXPECT_TRUE(g().gbConverting);

  // The next tick, a minute later, only ends the folder.
  lan_.Advance(60 * 1000);
  g().goConvert->CnvSetFolderIDinItems();
  EXPECT_THAT(CnvLog(), Contains("All items converted in folder Calendar"));
  EXPECT_EQ(wrap->GetHiddenMsgValue("TovimerInspTime"), start);
  // The last folder is done, but the job isn't ready until the Deleted Items have had their tick.
  EXPECT_FALSE(g().goConvert->Ready());

  g().goConvert->CnvSetFolderIDinItems();  // the Deleted Items and the end
  EXPECT_TRUE(g().goConvert->Ready());
  EXPECT_FALSE(g().gbConverting);
  EXPECT_THAT(Events(), Contains("StartMonitoring"));
  EXPECT_NE(ui_.ShownNamed("frmProgress").back().result, "open");
}

// Level 1 leaves the synced appointment alone, as its remaining user property shows, yet the
// deleted item is marked "del".
TEST_F(ConvertWorld, TheDeletedItemsAreMarkedAtEveryLevel) {
  const auto wrap = WrapFolder(s_.calendar, "PC10001", true);
  const auto app = OldItem(s_.calendar, "Dentist", {{"kxSCid", "PC2_000001"}});
  const auto gone = OldItem(s_.deleted, "Gone", {});
  // The marking goes through the wrappers of deleted-items folders, so one has to exist.
  mon().CreateDelItmsFldWrapper(s_.deleted);
  StartJob({wrap}, 1);
  RunTicks();
  EXPECT_EQ(Named(gone, "kxFldID"), "del");
  EXPECT_TRUE(HasUserProp(app, "kxSCid"));
  EXPECT_THAT(CnvLog(), Contains("Marking 1 items in deleted items folder"));
  EXPECT_THAT(CnvLog(), Contains("Ready marking deleted items"));

  g().gcolDelItmsWrappers.reset();
  // With no wrappers of either kind the job must still reach its end: it logs the missing
  // collection and becomes ready.
  StartJob({}, 1);
  RunTicks();
  EXPECT_THAT(CnvLog(), Contains("collection with delitems folders is nothing"));
}

// ---------------------------------------------------------------------------
// The end of a run

TEST_F(ConvertWorld, AFailingStepIsLoggedTheItemGoesOnAndTheEndTellsThePerson) {
  const auto wrap = WrapFolder(s_.calendar, "PC10001", true);
  const auto app = OldItem(s_.calendar, "Dentist", {{"kxSCid", "PC2_000001"}});
  // Taking the processor away makes one step of the item fail with error 91, while the steps
  // around it can still work.
  g().goAppProc.reset();  // the mirrors step fails
  ui_.On("frmMessage").Click("cmdOk");
  StartJob({wrap}, -1);
  RunTicks();
  EXPECT_THAT(CnvLog(), Contains(HasSubstr("error# 91 occured while converting item# 1= Dentist "
                                           "error= no appointment processor line#: 9")));
  // The ID and the folder ID are stored although the mirrors failed, so one failing step doesn't
  // cost the item its other values.
  EXPECT_EQ(Named(app, "kxSCid"), "PC2_000001");
  EXPECT_EQ(Named(app, "kxFldID"), "PC10001");
  EXPECT_THAT(CnvLog(), Contains("Endconversion: errors occured: dialog shown"));
  const auto shown = ui_.ShownNamed("frmMessage");
  // The person is told once, at the end of the run, and not at the failing item.
  ASSERT_EQ(shown.size(), 1u);
  const std::string text = shown[0].Text("lblMessage");
  EXPECT_THAT(text, HasSubstr("Errors occured during conversion!"));
  EXPECT_THAT(text, HasSubstr(g().logFolder + "\\PC1_convert.log"));
  EXPECT_THAT(text, HasSubstr(g().makerWebSite + "support"));
}

TEST_F(ConvertWorld, ARegistryConversionErrorTellsThePersonWhenTheKeysDoNotMatch) {
  // The first pass has as many registry keys as partners and must stay silent despite the error
  // flag. The second needs unequal counts to bring up the message.
  for (const bool differ : {false, true}) {
    g().goComputers->RegCnvErr = true;
    const int32_t keys = reg().EnumRegKeys(kHkcu, g().settingsKey).Count();
    const int32_t partners = static_cast<int32_t>(g().goComputers->Computers().size());
    // One more subkey raises the key count by one without adding a partner; it is skipped if the
    // counts differ already.
    if (keys == partners && differ) reg().SetLongValue(kHkcu, g().settingsKey + "\\P0001", "x", 1);
    ui_.LeaveOpen("frmProgress");
    if (differ) ui_.On("frmMessage").Click("cmdOk");
    clsConvert convert(g());
    convert.InitConversion();
    convert.EndConversion();
    EXPECT_EQ(ui_.ShownNamed("frmMessage").size(), differ ? 1u : 0u) << differ;
  }
  EXPECT_THAT(CnvLog(),
              Contains("Endconversion: REGISTRY CONVERSION errors occured: dialog shown"));
}

// ---------------------------------------------------------------------------
// The log-folder move

TEST_F(ConvertWorld, TheOldLogFolderMovesIntoTheLogFolder) {
  const fs::path old_folder = program_.path() / "LOG";
  fs::create_directories(old_folder);
  std::ofstream(old_folder / "PC1_sync.log") << "old sync line\r\n";
  std::ofstream(old_folder / "PC1_convert.log") << "old convert line\r\n";
  // Not a log of this program; it must not keep the old folder from being removed.
  std::ofstream(old_folder / "other.txt") << "x";
  // This run's sync log is there already.
  const fs::path current = pc_.files().Resolve(g().logFolder + "\\PC1_sync.log");
  fs::create_directories(current.parent_path());
  std::ofstream(current) << "this run's line\r\n";

  clsConvert convert(g());
  convert.CnvLogFolder();
  EXPECT_FALSE(fs::exists(old_folder));
  const auto sync = testing::ReadLines(pc_, g().logFolder + "\\PC1_sync.log");
  ASSERT_FALSE(sync.empty());
  // When both folders hold a log of the same name, the old lines go in front of the current ones,
  // which keeps the log in order of time.
  EXPECT_EQ(sync.front(), "old sync line");
  EXPECT_EQ(sync.back(), "this run's line");
  EXPECT_THAT(testing::ReadLines(pc_, g().logFolder + "\\PC1_convert.log"),
              Contains("old convert line"));
}

TEST_F(ConvertWorld, NothingMovesWhenTheOldFolderIsTheLogFolder) {
  const fs::path old_folder = program_.path() / "LOG";
  fs::create_directories(old_folder);
  std::ofstream(old_folder / "PC1_sync.log") << "old sync line\r\n";
  // Both names now lead to the same folder. A move would end by removing the old folder, and with
  // it the current logs, so the step must notice this and leave everything in place.
  g().logFolder = (program_.path()).string() + "\\LOG";
  clsConvert convert(g());
  convert.CnvLogFolder();
  EXPECT_TRUE(fs::exists(old_folder / "PC1_sync.log"));
}

}  // namespace
}  // namespace tov
