/*
 * Tests two parts of the appointment compare: CompareAppFound, which settles an appointment that
 * PC2 lacks, and GetAppsInRange, which picks the appointments of a period. A test puts items in
 * the calendar, queues the user's answers and calls the processor; it then checks the windows
 * shown, the message types waiting for PC2 and PC3, the calendar, the run's list and the log. The
 * processor reaches the compare run through g_->goCompareRun, so a test that needs a fresh run
 * must replace it there before the call. Log, calendar and shown windows carry over within a test,
 * so the checks count from a mark or clear up first.
 */
#include <memory>
#include <optional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/dialogs/ConflictAnswers_testing.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/items/appointments/AppPartners_testing.h"
#include "engine/protocol/clsAppMD.h"
#include "engine/syncdata/clsCompareRun.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// What the user answers in the question window.
struct UserAnswer {
  bool shown = false;  // false: the user leaves it by the close box
  // As the cases below use it: 0 creates the item on the partners, 1 deletes it here and there, 2
  // skips it, 9 stops the compare.
  int32_t choice = 0;
  // Taken as a tick when 1. In the second test both ticks are set: one answer ends up in the run's
  // compareAnswers, the other with the partner.
  int32_t now = 0;
  int32_t always = 0;
};

// Fixture with PC2 as the partner compared with and PC3 as a second partner of the same calendar.
// Answers go in answers_ before Found(), which turns them into scripted windows.
class CompareTest : public testing::AppPartnersTest {
 protected:
  CompareTest() : AppPartnersTest(true) {
    g_->goAppProc = proc_;
    g_->gbMonCal = true;
    std::filesystem::create_directories(tmp_.path() / "server" / "PC2" / "PC1" / "Compare");
    pc2_->RemotePathLAN("\\\\SERVER\\ToviServer\\PC2\\PC1");
    pc2_->RemotePath("\\\\SERVER\\ToviServer\\PC2\\PC1");
    NewRun();
    monitor_->real_del_msgs = true;
    // Both partners sync the calendar, so creating or deleting an item sends a message to PC3 too,
    // although the compare is with PC2.
    SyncWith(s_.calendar, {"PC2", "PC3"});
    // As the partners are read at start-up: nothing remembered.
    pc2_->ChoiceAppFound(9);
    pc3_->ChoiceAppFound(9);
  }
  // Drops the globals' hold on the run, which was built with a reference to those same globals.
  // The last hold is then run_, a member of this class, which is destroyed before the base's g_.
  ~CompareTest() override { g_->goCompareRun.reset(); }

  // Settles the item; true when the user stopped comparing.
  bool Found(const ol::mapi::Message& item, const std::string& id) {
    // The answers are queued before the call because the window opens while CompareAppFound is
    // running; one entry serves one window.
    for (const UserAnswer& a : answers_) {
      if (a.shown)
        testing::AnswerDelOrCreate(user_, {a.choice, a.now == 1, a.always == 1});
      else
        user_.On("frmDelOrCreate").Close();
    }
    // Without this a second Found() in the same test would queue the old answers again.
    answers_.clear();
    bool cancel = false;
    proc_->CompareAppFound(ol::Item::From(item), s_.calendar, id, *pc2_, cancel);
    return cancel;
  }
  // Stores the metadata record for an item, under the folder ID that the expected list keys use. A
  // failed ASSERT here leaves just this helper, and the calling test runs on.
  void Record(const std::string& id) {
    clsAppMD md(*g_);
    md.toviID = id;
    md.folderID = "PC1_F000001";
    md.startDate(At("3/5/2024 10:00:00 AM"));
    md.endDate(At("3/5/2024 11:00:00 AM"));
    md.Subject("Review");
    md.createdBy = "L000";
    ASSERT_EQ(clsMetaData(*g_).InsertMetaData(md), 1);
  }
  size_t ItemsHere() { return static_cast<size_t>(s_.calendar.Items().Count()); }

  // A run on PC2's compare data.
  void NewRun() {
    // A new object rather than a reset one, so the list of decided items and the canceled state
    // start afresh. run_ and the globals must point to the same run, as the tests read through
    // run_ what the processor wrote.
    run_ = std::make_shared<clsCompareRun>(*g_);
    run_->Computer(pc2_);
    g_->goCompareRun = run_;
  }
  std::shared_ptr<clsCompareRun> run_;
  // The questions shown since the last Asked().clear().
  std::vector<forms::testing::ShownRecord> Asked() {
    // The script keeps each showing since the fixture was built; the first asked_before_ of them
    // are cut off. With 2 at the mark and 3 now, one record is returned.
    std::vector<forms::testing::ShownRecord> all = user_.ShownNamed("frmDelOrCreate");
    all.erase(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(asked_before_));
    return all;
  }
  // Moves the mark to the present count, so Asked() is empty until the next window. The script's
  // own records stay.
  void ForgetAsked() { asked_before_ = user_.ShownNamed("frmDelOrCreate").size(); }

  forms::testing::ScriptedUi user_{machine_};
  std::vector<UserAnswer> answers_;
  size_t asked_before_ = 0;
};

// Runs CompareAppFound once per row, each time with a cleared calendar, cleared message folders
// and a new run, and compares the traces it leaves with the row.
TEST_F(CompareTest, AnAppointmentOnlyThisComputerHas) {
  struct Case {
    const char* name;
    std::string id;      // "" for none
    std::string list;    // the run's decided items before
    // 9 stands for no remembered answer; with 9 here and in run_answer, an item with an ID that is
    // not yet listed goes to the user.
    int32_t remembered;  // the partner's answer
    int32_t run_answer;
    std::vector<UserAnswer> user;
    // Outcome: windows shown, the message type sent to each partner ("" for
    // none), deleted here, stopped, the list's new tail, the log tail.
    size_t windows;
    std::string sent;
    bool deleted;
    bool stopped;
    // Just the part added by this call; the check puts it behind the list the row started with.
    std::string appended;
    std::string log;
  };
  // An entry of the run's list is folder ID, hyphen, item ID and semicolon. The item without an ID
  // adds "-;", with both halves empty.
  const std::string key = "PC1_F000001-PC1_000005;";
  // The third row guards the search in the list: "XPC1_F000001-PC1_000005;" contains the whole key
  // as text but is another entry, so the user must still be asked. The row without an ID creates
  // the item with no window, though no answer is remembered. The last row shows that stopping
  // still adds the item to the list.
  const Case cases[] = {
      {"no item ID",
       "",
       "",
       9,
       9,
       {},
       0,
       "CPNWAP",
       false,
       false,
       "-;",
       "CPNWAP msg will be created"},
      {"already shown",
       "PC1_000005",
       "X;" + key,
       9,
       9,
       {},
       0,
       "",
       false,
       false,
       "",
       "choice dialog for this item was already shown so skipping it now"},
      {"an entry only ending like it",
       "PC1_000005",
       "X" + key,
       9,
       9,
       {{true, 2, 0, 0}},
       1,
       "",
       false,
       false,
       key,
       "not on other computer: skipped"},
      {"remembered skip",
       "PC1_000005",
       "",
       2,
       9,
       {},
       0,
       "",
       false,
       false,
       key,
       "not on other computer: skipped"},
      {"run answer delete",
       "PC1_000005",
       "",
       9,
       1,
       {},
       0,
       "ITMDEL",
       true,
       false,
       key,
       "APP will be deleted on THIS computer AND on all other computers"},
      {"user creates",
       "PC1_000005",
       "",
       9,
       9,
       {{true, 0, 0, 0}},
       1,
       "CPNWAP",
       false,
       false,
       key,
       "CPNWAP msg will be created"},
      {"close box skips",
       "PC1_000005",
       "",
       9,
       9,
       {{false}},
       1,
       "",
       false,
       false,
       key,
       "not on other computer: skipped"},
      {"user stops", "PC1_000005", "", 9, 9, {{true, 9, 0, 0}}, 1, "", false, true, key, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Removes the messages of the row before, so that Types() returns those of this row alone.
    for (const auto& f : std::filesystem::directory_iterator(tmp_.path() / "server" / "PC1"))
      for (const auto& file : std::filesystem::directory_iterator(f.path()))
        std::filesystem::remove(file.path());
    // Leaves the new item as the calendar's sole one, which lets ItemsHere() tell deleted (0) from
    // kept (1).
    for (const ol::mapi::Message& m : s_.calendar.Items()) m.Delete();
    const ol::mapi::Message item = Review(c.id);
    clsMetaData(*g_).ActionQuery({"delete from calendar", {}});
    if (!c.id.empty()) Record(c.id);
    NewRun();
    run_->ComparedItemsInRun = c.list;
    pc2_->ChoiceAppFound(c.remembered);
    g_->compareAnswers.appOnlyHere = c.run_answer;
    answers_ = c.user;
    ForgetAsked();
    // The log grows over the rows and several share a text, such as the "skipped" one, so the
    // count before the call is needed to see one new line.
    const size_t logged = c.log.empty() ? 0 : LogWith(c.log).size();

    const bool cancel = Found(item, c.id);

    EXPECT_THAT(Asked(), SizeIs(c.windows));
    const std::vector<std::string> none;
    const std::vector<std::string> sent{c.sent};
    EXPECT_EQ(Types("PC2"), c.sent.empty() ? none : sent);
    EXPECT_EQ(Types("PC3"), c.sent.empty() ? none : sent);
    EXPECT_EQ(ItemsHere(), c.deleted ? 0u : 1u);
    if (!c.id.empty()) {
      // Item and record must go together: a record left after a delete, or lost after a skip,
      // fails here.
      EXPECT_EQ(RecordSubject(c.id) == "<none>", c.deleted);
    }
    EXPECT_EQ(cancel, c.stopped);
    // A stop is told twice, through the cancel argument and in the run itself, and both must
    // agree.
    EXPECT_EQ(run_->IsCanceled(), c.stopped);
    EXPECT_EQ(run_->ComparedItemsInRun, c.list + c.appended);
    if (!c.log.empty()) {
      EXPECT_THAT(LogWith(c.log), SizeIs(logged + 1));
    }
  }
}

// Answers delete with both ticks set, then checks the window's texts and that a second item is
// settled without a window.
TEST_F(CompareTest, TheQuestionAndTheAnswersKeptForLater) {
  const ol::mapi::Message first = Review("PC1_000005");
  // The window is expected to show the subject without the "[PC2] " in front, hence "Review" in
  // the texts below.
  first.Subject("[PC2] Review");
  first.Save();
  answers_ = {{true, 1, 1, 1}};
  EXPECT_FALSE(Found(first, "PC1_000005"));
  ASSERT_THAT(Asked(), SizeIs(1));
  const forms::testing::ShownRecord dlg = Asked()[0];
  EXPECT_EQ(dlg.caption, "Tovimer appointment not found");
  EXPECT_EQ(dlg.Text("lblItemDisplayName"), "Review\r\non  3/5/2024  from 10:00 AM  to  11:00 AM");
  EXPECT_EQ(dlg.Text("lblDiff2"), "is found on this computer but does NOT exist on computer PC2");
  EXPECT_EQ(dlg.Text("optDelete"),
            "Delete appointment Review on THIS computer and all other synced computers");
  EXPECT_EQ(dlg.Text("lblFldPathOther"),
            fldmon().CreateFldDisplayPath(fldmon().CreateFolderPathAndType(s_.calendar, false)));
  EXPECT_THAT(LogWith("clsAppProc.CompareAppFound: form frmDelOrCr shown"), SizeIs(1));
  EXPECT_EQ(ItemsHere(), 0u);
  // The answer holds for the rest of the run and for this partner.
  EXPECT_EQ(g_->compareAnswers.appOnlyHere, 1);
  EXPECT_EQ(pc2_->ChoiceAppFound(), 1);
  // Takes the partner's remembered answer away, so that the second item can be settled by the
  // run's answer alone.
  pc2_->ChoiceAppFound(9);
  EXPECT_FALSE(Found(Review("PC1_000006"), "PC1_000006"));
  // Still the one window from the first item; none was queued for the second.
  EXPECT_THAT(Asked(), SizeIs(1));
  EXPECT_EQ(ItemsHere(), 0u);
  EXPECT_THAT(Types("PC2"), ElementsAre("ITMDEL", "ITMDEL"));
}

// ---------------------------------------------------------------------------
// The appointments of the compare period

class RangeTest : public CompareTest {
 protected:
  // Makes and saves a half-hour appointment (1800 seconds). It hides the inherited At(), which
  // turns text into a date, so that one is called by its full name in this class.
  ol::mapi::Message At(const std::string& subject, const char* start) {
    const Date s = AppointmentWorldTest::At(start);
    return w_.NewItem(s_.calendar)
        .Set("Subject", subject)
        .Set("Start", s)
        .Set("End", s.AddSeconds(1800))
        .Save();
  }
  // Turns an appointment into a series. Asking for the recurrence pattern makes it recurring,
  // weekly by Outlook's default; no end given leaves it open. The second save is needed to keep
  // the pattern.
  ol::mapi::Message Series(const std::string& subject, const char* start, std::optional<Date> end) {
    const ol::mapi::Message m = At(subject, start);
    const ol::RecurrencePattern rp = m.GetRecurrencePattern();
    rp.Interval(1);
    if (end) rp.PatternEndDate(*end);
    m.Save();
    return m;
  }
  // Sorted, so the expectations don't depend on the order in which the folder yields its items. No
  // result at all gives an empty list.
  std::vector<std::string> Subjects(const std::optional<std::vector<ol::Item>>& items) {
    std::vector<std::string> out;
    for (const ol::Item& i : items.value_or(std::vector<ol::Item>{})) out.push_back(i.Subject());
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(RangeTest, BoundsAreLocalAndExclusiveAndSeriesRunningOnCount) {
  // With nothing in the calendar the result is no value, not an empty list.
  EXPECT_EQ(proc_->GetAppsInRange(s_.calendar, "3/1/2024", "3/31/2024"), std::nullopt);

  // Starts at midnight exactly, which is the bound itself, and is therefore left out; the one at
  // midnight on 3/31 is left out likewise.
  At("at the first bound", "3/1/2024");
  At("just after midnight here", "3/1/2024 12:30:00 AM");  // 23:30 the day before in UTC
  At("inside", "3/15/2024 10:00:00 AM");
  At("at the last bound", "3/31/2024");
  At("before", "2/29/2024 11:00:00 PM");
  At("after", "4/1/2024 10:00:00 AM");
  // The series start in January, before the period, so their own start can't decide; what counts
  // is whether they run on into it. Ending 2/27 is too early, ending 3/1 or 3/8 is enough.
  Series("open series", "1/2/2024 9:00:00 AM", std::nullopt);
  Series("series ended before", "1/2/2024 9:00:00 AM", AppointmentWorldTest::At("2/27/2024"));
  // Fridays: its last occurrence is on the first day.
  Series("series ending on the first day", "1/5/2024 9:00:00 AM",
         AppointmentWorldTest::At("3/1/2024"));
  Series("series ending later", "1/2/2024 9:00:00 AM", AppointmentWorldTest::At("3/8/2024"));
  const ol::mapi::Message secret = At("private", "3/10/2024 10:00:00 AM");
  // 2 is Outlook's value for private. The item lies well inside the period, so the setting alone
  // decides on it: 5 items with it off, 6 with it on.
  secret.Set("Sensitivity", 2);
  secret.Save();

  g_->settings.SyncPrivateAppointments = false;
  EXPECT_THAT(Subjects(proc_->GetAppsInRange(s_.calendar, "3/1/2024", "3/31/2024")),
              ElementsAre("inside", "just after midnight here", "open series",
                          "series ending later", "series ending on the first day"));
  EXPECT_THAT(LogWith("Next 5 items are included in the compare: "), SizeIs(1));
  g_->settings.SyncPrivateAppointments = true;
  EXPECT_THAT(Subjects(proc_->GetAppsInRange(s_.calendar, "3/1/2024", "3/31/2024")), SizeIs(6));
}

TEST_F(RangeTest, AFolderWithoutTheNamesGivesNothingAndFailuresAreRaised) {
  // Outlook 2000 names the tags through an appointment, and a task folder
  // has none.
  g_->outlookYear = 2000;
  // One task makes the folder non-empty, and the log line expected below gives that count.
  Task("PC1_000001");
  EXPECT_EQ(proc_->GetAppsInRange(s_.tasks, "3/1/2024", "3/31/2024"), std::nullopt);
  EXPECT_THAT(LogWith("clsAppProc.GetAppsInRange: hex tags in Tasks not set: no appointmentitem "
                      "in this folder found while #items = 1"),
              SizeIs(1));

  g_->outlookYear = 2013;
  At("inside", "3/15/2024 10:00:00 AM");
  // This copy keeps the object alive while the globals are without it, so that it can be put back.
  const auto util = g_->goredUtil;
  g_->goredUtil.reset();
  try {
    proc_->GetAppsInRange(s_.calendar, "3/1/2024", "3/31/2024");
    // Reached when nothing was raised; without it the test would pass with no check made.
    ADD_FAILURE() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 91);
    EXPECT_EQ(e.Source(), "GetAppsInRange");
  }
  g_->goredUtil = util;
  EXPECT_THAT(LogWith("clsAppProc.GetAppsInRange: error# (NS) 91 "), SizeIs(1));
}

}  // namespace
}  // namespace tov
