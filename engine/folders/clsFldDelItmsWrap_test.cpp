/*
 * Runs the Deleted Items watcher in a simulated world of folders, clock, timers and dialogs, and
 * checks what it sends, marks, purges and logs. Items are filed in a source folder, optionally
 * marked, and then deleted as the user would, so that the arrival event reaches the watcher. Some
 * tests call ProcessChanges directly; others set dispatch_item_deleted_ and advance the clock, so
 * that the timer starts the run. Messages are read back from mon().calls as text, and a handled
 * item is recognised by kxFldID "del". The second fixture turns on monitoring for all five item
 * kinds and looks at single items by origin and kind.
 */
#include "engine/folders/clsFldDelItmsWrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/DelItems_testing.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class DelWatcherTest : public testing::DelItemsWorld {
 protected:
  // A contact of the Contacts folder, deleted by the user.
  ol::mapi::Message DeletedContact(const std::string& id, const std::string& last,
                                   const std::string& del_by = "") {
    // LastName and Subject get the same text because UserDeletes finds the item again by its
    // subject. Two contacts in one test therefore need different names.
    ol::mapi::Message c = Item(s_.contacts, id, "PC1_F0001",
                               {{"LastName", Variant(last)}, {"Subject", Variant(last)}});
    // The mark has to be on the item before the delete, since the watcher reads it from the item
    // in Deleted Items. An empty del_by sets no property at all, which is how a deletion by the
    // user looks.
    if (!del_by.empty()) mon().SetNamedProp(c, "DelByTovi", Variant(del_by), 0);
    return UserDeletes(c);
  }
  // The item as it stands in Deleted Items after the user deleted it.
  ol::mapi::Message UserDeletes(const ol::mapi::Message& item) {
    // The subject is taken before the delete, while the item is still in its own folder;
    // afterwards it is the key for finding the item in Deleted Items.
    const std::string subject = item.Subject();
    w_.User().Delete(item);
    // Pumps the pending events, so that a bound watcher has seen the arrival before the caller
    // goes on.
    pc_.loop().DoEvents();
    return s_.deleted.Items().Item(subject);
  }
  // Counts handled items that are still in the folder. A purged item is gone and does not count,
  // so tests of the purge look at Items().Count() instead.
  int MarkedDel() {
    int n = 0;
    for (const ol::mapi::Message& m : s_.deleted.Items())
      if (Named(m, "kxFldID") == "del") ++n;
    return n;
  }
};

// Two arrivals inside one timer interval must lead to one tick. The log check also shows that the
// second arrival does not try to set a timer that is already set.
TEST_F(DelWatcherTest, AnArrivalArmsOneRunForABurst) {
  DeletedContact("PC1_000001", "Ames");
  EXPECT_TRUE(g().timers().IsTimerSet("ItemDeleted"));
  DeletedContact("PC1_000002", "Bell");
  lan_.Advance(500);
  EXPECT_EQ(TimerCalls("ItemDeleted"), 1);
  EXPECT_THAT(LogWith("already set for proc ItemDeleted"), IsEmpty());
}

TEST_F(DelWatcherTest, ProgramDeletionsSendNothingAndPermanentOnesArePurged) {
  // The mark "2" suppresses the message but keeps the item; only "1" leads to a purge. That is why
  // this contact is the one left at the end.
  const ol::mapi::Message kept = DeletedContact("PC1_000001", "Ames", "2");
  ol::mapi::Message app = Item(s_.calendar, "PC1_000009", "PC1_F0002", {{"Subject", "Dentist"}});
  mon().SetNamedProp(app, "DelByTovi", Variant("1"), 0);
  UserDeletes(app);
  // A second copy of the same appointment, without the mark.
  UserDeletes(Item(s_.calendar, "PC1_000009", "PC1_F0002", {{"Subject", "Dentist again"}}));
  ASSERT_EQ(s_.deleted.Items().Count(), 3);

  // Three items go in. The marked appointment takes its unmarked copy with it because both carry
  // the ID PC1_000009, so 3 - 2 leaves the contact.
  wrap_->ProcessChanges();

  EXPECT_THAT(mon().calls, IsEmpty());
  ASSERT_EQ(s_.deleted.Items().Count(), 1);
  EXPECT_EQ(Named(s_.deleted.Items().Item(1), "kxFldID"), "del");
  // The first line says 1 although two items go: only the marked one is on the list, and the copy
  // is found while that one is being removed.
  EXPECT_THAT(LogWith("DelItemsPermanent"),
              ElementsAre(HasSubstr("1 items will be removed from the Deleted Items folder"),
                          HasSubstr("item will be removed: Dentist ID: PC1_000009"),
                          HasSubstr("ANOTHER instance of this item is found")));
  EXPECT_THAT(Log(), Contains(HasSubstr("no DEL msg; item is deleted by Tovimer. Item = ")));
  (void)kept;
}

// An import interrupted and run again deletes the same appointment twice:
// both copies are purged with the first, and the item after them still goes.
TEST_F(DelWatcherTest, ACopyPurgedWithAnEarlierOneLeavesNoItemBehind) {
  // Both copies carry the mark here, so both are on the purge list, unlike in the test before.
  // Removing the first takes the second along.
  for (const char* subject : {"Dentist", "Dentist again"}) {
    ol::mapi::Message copy = Item(s_.calendar, "PC1_000009", "PC1_F0002", {{"Subject", subject}});
    mon().SetNamedProp(copy, "DelByTovi", Variant("1"), 0);
    UserDeletes(copy);
  }
  // This item stands after the copies and has its own ID. It shows that a list entry whose item is
  // already gone does not end the purge early.
  ol::mapi::Message other = Item(s_.calendar, "PC1_000010", "PC1_F0002", {{"Subject", "Lunch"}});
  mon().SetNamedProp(other, "DelByTovi", Variant("1"), 0);
  UserDeletes(other);
  ASSERT_EQ(s_.deleted.Items().Count(), 3);

  wrap_->ProcessChanges();

  EXPECT_EQ(s_.deleted.Items().Count(), 0);
  EXPECT_THAT(mon().calls, IsEmpty()) << "no delete message for what the program deleted";
  // Of the three list entries just one finds its item missing, namely the second copy, and that is
  // logged as a normal case and not as an error.
  EXPECT_THAT(LogWith("item already removed from the Deleted Items folder"), SizeIs(1));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// A stop between the program's permanent delete and the watcher's purge:
// the watcher bound at the next start purges at once; with nothing to purge
// it waits for an arrival.
TEST_F(DelWatcherTest, AtBindingWhatWaitsForItsPurgeIsPurged) {
  // Lets the timer's tick reach the watcher, so that advancing the clock by 500 ms performs the
  // run without a direct call to ProcessChanges.
  dispatch_item_deleted_ = true;
  DeletedContact("PC1_000001", "Ames", "2");
  lan_.Advance(500);
  // The folder must hold a handled item before the new binding; otherwise the check that no timer
  // is set would say nothing about items marked "del".
  ASSERT_EQ(MarkedDel(), 1);
  wrap_ = std::make_shared<clsFldDelItmsWrap>(g());
  wrap_->SetFolder(s_.deleted);
  EXPECT_FALSE(g().timers().IsTimerSet("ItemDeleted")) << "nothing to purge";

  ol::mapi::Message copy = Item(s_.calendar, "PC1_000009", "PC1_F0002", {{"Subject", "Dentist"}});
  mon().SetNamedProp(copy, "DelByTovi", Variant("1"), 0);
  wrap_.reset();  // the stop: no watcher sees the arrival
  UserDeletes(copy);
  ASSERT_EQ(s_.deleted.Items().Count(), 2);
  wrap_ = std::make_shared<clsFldDelItmsWrap>(g());
  wrap_->SetFolder(s_.deleted);
  // Binding alone has armed the timer: no event announced the copy, as no watcher existed when it
  // arrived.
  EXPECT_TRUE(g().timers().IsTimerSet("ItemDeleted"));
  lan_.Advance(500);
  // Of the two items the marked appointment is purged and the contact handled earlier stays.
  EXPECT_EQ(s_.deleted.Items().Count(), 1);
  EXPECT_THAT(mon().calls, IsEmpty());
}

// A stop between the person's delete and the watcher's run: the watcher
// bound at the next start tells it at once, and once told it is not told
// again at the start after.
TEST_F(DelWatcherTest, AtBindingADeletionTheStopKeptFromBeingToldIsTold) {
  dispatch_item_deleted_ = true;
  g().gbMonCnts = true;
  Wrapped(s_.contacts, "PC1_F0001");
  ol::mapi::Message ames = Item(s_.contacts, "PC1_000001", "PC1_F0001",
                                {{"LastName", Variant("Ames")}, {"Subject", Variant("Ames")}});
  wrap_.reset();  // the stop: no watcher sees the arrival
  const ol::mapi::Message gone = UserDeletes(ames);
  // Makes sure the deletion really is untold, so that the message below can only come from a later
  // binding.
  ASSERT_NE(Named(gone, "kxFldID"), "del");
  // Two starts in a row: the first finds the unmarked item, arms the timer and sends; the second
  // finds it marked "del" and arms nothing.
  for (int start = 0; start < 2; ++start) {
    wrap_ = std::make_shared<clsFldDelItmsWrap>(g());
    wrap_->SetFolder(s_.deleted);
    EXPECT_EQ(g().timers().IsTimerSet("ItemDeleted"), start == 0) << "start " << start;
    lan_.Advance(500);
  }
  // The calls are not cleared between the starts, so a single entry proves that the second one
  // sent nothing.
  EXPECT_THAT(mon().calls, ElementsAre("CNTDEL PC1_000001 Contacts synced"));
  EXPECT_EQ(MarkedDel(), 1);
}

// 30 contacts are above the limit of 25, so one question stands for all of them. Cancel must leave
// kxFldID untouched, because that is what makes the next run find and ask about the same contacts
// again.
TEST_F(DelWatcherTest, MoreThan25DeletedContactsAskOnceAndNoLeavesThemForTheNextRun) {
  for (int i = 0; i < 30; ++i)
    DeletedContact("PC1_0001" + std::to_string(10 + i), "C" + std::to_string(i));
  ui_.On("frmMessage").Click("cmdCancel");
  wrap_->ProcessChanges();
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_EQ(MarkedDel(), 0);
  EXPECT_THAT(mon().calls, IsEmpty());
  EXPECT_THAT(LogWith("User does NOT want to sync deletions"), SizeIs(1));

  // Asked again next time.
  ui_.On("frmMessage").Click("cmdCancel");
  wrap_->ProcessChanges();
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), SizeIs(2));
}

TEST_F(DelWatcherTest, ContactsTheProgramDeletedOrFewerThan26AskNothing) {
  // 20 contacts of the user's and 10 the program deleted: 20 count.
  for (int i = 0; i < 20; ++i)
    DeletedContact("PC1_0001" + std::to_string(10 + i), "C" + std::to_string(i));
  // These bring the folder to 30 contacts, but their DelByTovi mark keeps them out of the count.
  // 20 is under the limit, so no question comes, and all 30 are still marked as handled.
  for (int i = 0; i < 10; ++i)
    DeletedContact("PC1_0002" + std::to_string(10 + i), "P" + std::to_string(i), "2");
  wrap_->ProcessChanges();
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), IsEmpty());
  EXPECT_EQ(MarkedDel(), 30);
}

// The ticks fall at 500 ms and then after each further 30 seconds, which gives three log lines.
// The contact stays unmarked throughout, so nothing is lost while monitoring is off.
TEST_F(DelWatcherTest, WithMonitoringOffTheRunIsPutOffBy30SecondsEachTime) {
  dispatch_item_deleted_ = true;
  g().gbMonitoring = false;
  DeletedContact("PC1_000001", "Ames");
  lan_.Advance(500);
  lan_.Advance(30000);
  lan_.Advance(30000);
  EXPECT_THAT(LogWith("changes are not yet monitored, trying again in 30 secs"), SizeIs(3));
  EXPECT_EQ(MarkedDel(), 0);

  g().gbMonitoring = true;
  // Switching monitoring on does not start a run by itself; the timer already armed by the third
  // attempt does it.
  lan_.Advance(30000);
  EXPECT_EQ(MarkedDel(), 1);
}

TEST_F(DelWatcherTest, ATickDuringARunsPauseIsIgnoredAndTheRunLooksAgainAtItsEnd) {
  dispatch_item_deleted_ = true;
  for (int i = 0; i < 30; ++i)
    DeletedContact("PC1_0001" + std::to_string(10 + i), "C" + std::to_string(i));
  // The run of the first tick waits on the question; the user's further
  // deletion arms the timer, whose tick falls into the wait.
  ui_.On("frmMessage")
      .Do("delete one more",
          [&](forms::Form&) {
            DeletedContact("PC1_000200", "Late");
            // This advance runs inside the outer one, while the question is open, so the second
            // tick arrives with the first run still on the stack.
            lan_.Advance(500);
            return true;
          })
      .Click("cmdCancel");
  lan_.Advance(500);
  EXPECT_THAT(LogWith("already running; tick ignored"), SizeIs(1));
  // The ignored tick is made up for here: the first run has armed the timer again at its end.
  // Without that the late contact would wait for some other arrival.
  EXPECT_TRUE(g().timers().IsTimerSet("ItemDeleted"));
  EXPECT_EQ(MarkedDel(), 0);
  ui_.On("frmMessage").Click("cmdCancel");
  lan_.Advance(500);
  // The second run asks about 31 contacts, the 30 declined before and the late one, since none of
  // them was marked.
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), SizeIs(2));
}

TEST_F(DelWatcherTest, AFolderOfDuplicatesOrWithoutAWrapperGivesNoFolderMessage) {
  // The watcher gets this folder's ID from the monitor. With "dupitems" it logs the deletion and
  // goes no further.
  mon().folder_ids[s_.family.EntryID()] = "dupitems";
  w_.User().Delete(s_.family);
  pc_.loop().DoEvents();
  EXPECT_THAT(LogWith("moDeletedFolders_FolderAdd"),
              ElementsAre(HasSubstr("folder deleted: Family")));

  w_.User().Delete(s_.projects);
  pc_.loop().DoEvents();
  // The log still holds the line for the first folder, so this looks for one matching entry and
  // does not compare the whole list.
  EXPECT_THAT(LogWith("moDeletedFolders_FolderAdd"),
              Contains(HasSubstr("folder Projects has NO fldwrapper; no del msgs are created")));
  EXPECT_THAT(mon().calls, IsEmpty());
}

TEST_F(DelWatcherTest, TheAddinAnswersWithTheSelectedFolder) {
  // The add-in's answer comes in as a command with the folder's entry ID as its first value; after
  // a short advance the monitor must hold that ID.
  engine_->AcceptCommand(vbFalse, "LastSelectedFldID", s_.contacts.EntryID(), "", "", "");
  lan_.Advance(10);
  EXPECT_EQ(mon().FldChangedLastEntryID(), s_.contacts.EntryID());
}

// ---------------------------------------------------------------------------
// One deleted item, by where it came from and what it is

class ItemDelTest : public DelWatcherTest {
 protected:
  ItemDelTest() {
    // With monitoring on for each kind and private items kept back, a missing message in a test
    // comes from the rule under test and not from a kind that is switched off.
    g().gbMonCnts = g().gbMonCal = g().gbMonTasks = g().gbMonMail = g().gbMonNotes = true;
    g().settings.SyncPrivateAppointments = false;
    g().settings.SyncPrivateContacts = false;
    // The wrapped folders' own item handlers are not this watcher's matter.
    pc_.loop().SetUncaughtHook([](std::exception_ptr e) {
      try {
        std::rethrow_exception(e);
      } catch (const Error& err) {
        // Error 999 from a folder's own handlers is tolerated. Any other number, or an exception
        // that is not an Error, fails the test even though it was thrown inside the event loop.
        if (err.Number() != 999) ADD_FAILURE() << err.Description();
      } catch (...) {
        ADD_FAILURE() << "unexpected exception";
      }
    });
  }
  void Run() { wrap_->ProcessChanges(); }
};

TEST_F(ItemDelTest, AContactFromASyncedFolderSendsItsDeleteUnlessACopyIsStillThere) {
  Wrapped(s_.contacts, "PC1_F0001");
  const ol::mapi::Message gone = DeletedContact("PC1_000001", "Ames");
  Run();
  EXPECT_THAT(mon().calls, ElementsAre("CNTDEL PC1_000001 Contacts synced"));
  EXPECT_EQ(Named(gone, "kxFldID"), "del");

  mon().calls.clear();
  // The same ID stays in Contacts while a copy with it is deleted. A delete message would remove
  // the contact for the partners although it still exists here.
  Item(s_.contacts, "PC1_000002", "PC1_F0001", {{"LastName", Variant("Bell")}});
  DeletedContact("PC1_000002", "Bell copy");
  Run();
  EXPECT_THAT(mon().calls, IsEmpty());
  EXPECT_THAT(LogWith("item is still in folder; no delete msg created."), SizeIs(1));
  // Two are marked: Ames, whose message was sent, and the Bell copy, for which none was. Being
  // handled does not depend on a message.
  EXPECT_EQ(MarkedDel(), 2);
}

TEST_F(ItemDelTest, YesToTheMassQuestionSendsEveryContactsDelete) {
  Wrapped(s_.contacts, "PC1_F0001");
  for (int i = 0; i < 30; ++i)
    DeletedContact("PC1_0001" + std::to_string(10 + i), "C" + std::to_string(i));
  ui_.On("frmMessage").Click("cmdOk");
  Run();
  EXPECT_THAT(mon().calls, SizeIs(30));
  EXPECT_EQ(MarkedDel(), 30);
}

TEST_F(ItemDelTest, KindsPrivacyAndOriginDecideTheMessage) {
  g().settings.ShareProcessDeletes = true;
  Wrapped(s_.calendar, "PC1_F0002");
  Wrapped(s_.inbox, "PC1_F0004");
  // The last argument makes the difference seen in the table: the task's message ends in "shared",
  // the appointment's in "synced".
  Wrapped(s_.tasks, "PC1_F0003", false);
  const Date later = pc_.clock().Now().AddDays(1);
  struct Case {
    const char* what;
    const ol::mapi::Folder& folder;
    const char* fld_id;
    ol::testing::Values values;
    std::vector<std::string> calls;
    bool recurring = false;  // IsRecurring follows the item's pattern
  };
  const Case cases[] = {
      {"appointment",
       s_.calendar,
       "PC1_F0002",
       {{"Subject", Variant("Lunch")}, {"Start", Variant(later)}, {"End", Variant(later)}},
       {"APPDEL PC1_000001 Calendar synced"}},
      {"private appointment",
       s_.calendar,
       "PC1_F0002",
       {{"Subject", Variant("Doctor")}, {"Sensitivity", Variant(int32_t{2})}},
       {}},
      {"completed recurring task, shared",
       s_.tasks,
       "PC1_F0003",
       {{"Subject", Variant("Weekly")}, {"Status", Variant(int32_t{2})}},
       {},
       true},
      {"open task, shared",
       s_.tasks,
       "PC1_F0003",
       {{"Subject", Variant("Once")}},
       {"APPDEL PC1_000001 Tasks shared"}},
      {"unread mail",
       s_.inbox,
       "PC1_F0004",
       {{"Subject", Variant("Hello")}, {"UnRead", Variant(true)}},
       {"ITMDEL PC1_000001 Inbox"}},
  };
  for (const Case& c : cases) {
    mon().calls.clear();
    // All cases use the same item ID, so the calls are cleared and the shared list is set anew in
    // each round; otherwise one case would show up in the next.
    mon().shared = {"PC1_000001"};
    const ol::mapi::Message item = Item(c.folder, "PC1_000001", c.fld_id, c.values);
    if (c.recurring) {
      item.GetRecurrencePattern();  // recurs from its next save
      item.Save();
    }
    const std::string subject = item.Subject();
    UserDeletes(item);
    Run();
    EXPECT_EQ(mon().calls, c.calls) << c.what;
    const ol::mapi::Message there = s_.deleted.Items().Item(subject);
    // Holds for the cases without a message too: a suppressed item is still marked and set to
    // read.
    EXPECT_EQ(Named(there, "kxFldID"), "del") << c.what;
    EXPECT_FALSE(there.UnRead()) << c.what;
  }
}

TEST_F(ItemDelTest, ADeleteFromAReadOnlyFolderIsMovedBackWithANotice) {
  const auto wrapper = Wrapped(s_.contacts, "PC1_F0001");
  // Read-only once the item is there: the folder turns away new items.
  const ol::mapi::Message ames =
      Item(s_.contacts, "PC1_000001", "PC1_F0001",
           {{"LastName", Variant("Ames")}, {"Subject", Variant("Ames")}});
  // Lets the folder deal with the arrival while it is still writable, before the read-only flag is
  // set.
  pc_.loop().DoEvents();
  wrapper->SetReadOnlyOnThisFlag(true);
  UserDeletes(ames);
  ui_.On("frmMessage").Click("cmdOk");
  Run();
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_THAT(mon().calls, IsEmpty());
  EXPECT_EQ(s_.deleted.Items().Count(), 0);
  ASSERT_EQ(s_.contacts.Items().Count(), 1);
  // The returned item carries the folder's own ID again. Had it kept "del", it would look like a
  // handled deletion.
  EXPECT_EQ(Named(s_.contacts.Items().Item(1), "kxFldID"), "PC1_F0001");
  // The flag outlives the run on purpose of the check below: the arrival event in Contacts is
  // still pending, and handling it is what clears the flag.
  EXPECT_TRUE(g().gbRestoringROItem);
  EXPECT_THAT(LogWith("is ReadOnly, no DEL message created"), SizeIs(1));
  // The folder takes the returning item in without turning it away.
  pc_.loop().DoEvents();
  EXPECT_FALSE(g().gbRestoringROItem);
  EXPECT_EQ(s_.contacts.Items().Count(), 1);
  EXPECT_THAT(LogWith("is READ ONLY, Item will be deleted"), IsEmpty());
}

TEST_F(ItemDelTest, AnUnansweredMeetingQuestionTimesOutAndSendsNothing) {
  Wrapped(s_.calendar, "PC1_F0002");
  g().settings.DialogTimeOutMinutes = 1;
  UserDeletes(Item(s_.calendar, "PC1_000001", "PC1_F0002",
                   {{"Subject", Variant("Board")}, {"MeetingStatus", Variant(int32_t{1})}}));
  // Two dialogs are left unanswered, the question and the notice after it, which also explains the
  // two forms counted at the end.
  ui_.LeaveOpen("frmMessage");
  ui_.LeaveOpen("frmMessage");  // the notice
  const int64_t before = pc_.clock().TickMs();
  Run();
  // One minute of timeout is 60000 ms on the simulated clock; the run must not return before that.
  EXPECT_GE(pc_.clock().TickMs() - before, 60000);
  EXPECT_THAT(mon().calls, IsEmpty());
  EXPECT_THAT(LogWith("Dialog timed out after 1 minutes. Meeting is not deleted"), SizeIs(1));
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), SizeIs(2));
}

TEST_F(ItemDelTest, AnItemOfUnknownOriginWaitsAboutASecondForTheAddin) {
  // No folder ID, filed in Deleted Items itself, in no folder's list.
  const ol::mapi::Message item = w_.NewItem(s_.deleted, Variant(int32_t{2}))
                                     .Set("LastName", "Ames")
                                     .Named(ol::kProgramSet, "kxSCid", "PC1_000001")
                                     .Named(ol::kProgramSet, "kxFldID", "PC1_F0099")
                                     .Save();
  const int64_t before = pc_.clock().TickMs();
  Run();
  const int64_t waited = pc_.clock().TickMs() - before;
  // The lower bound shows that the watcher gives the add-in time to answer, the upper one that it
  // stops waiting soon after a second.
  EXPECT_GE(waited, 1000);
  EXPECT_LT(waited, 1200);
  EXPECT_THAT(sink_->calls, Contains("LastFldSelected(;;;)"));
  EXPECT_THAT(LogWith("Addin did NOT send entryID of last selected folder!"), SizeIs(1));
  // With no origin found there is no message, but the item is marked all the same, so the next run
  // does not wait for it again.
  EXPECT_EQ(Named(item, "kxFldID"), "del");
  EXPECT_THAT(mon().calls, IsEmpty());
}

}  // namespace
}  // namespace tov
