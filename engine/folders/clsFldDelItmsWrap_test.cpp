#include "engine/folders/clsFldDelItmsWrap.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/DelItems_testing.h"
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
    ol::mapi::Message c = Item(s_.contacts, id, "PC1_F0001", {{"LastName", Variant(last)}});
    if (!del_by.empty()) mon().SetNamedProp(c, "DelByTovi", Variant(del_by), 0);
    return UserDeletes(c);
  }
  // The item as it stands in Deleted Items after the user deleted it.
  ol::mapi::Message UserDeletes(const ol::mapi::Message& item) {
    const std::string subject = item.Subject();
    w_.User().Delete(item);
    pc_.loop().DoEvents();
    return s_.deleted.Items().Item(subject);
  }
  int MarkedDel() {
    int n = 0;
    for (const ol::mapi::Message& m : s_.deleted.Items())
      if (Named(m, "kxFldID") == "del") ++n;
    return n;
  }
};

TEST_F(DelWatcherTest, AnArrivalArmsOneRunForABurst) {
  DeletedContact("PC1_000001", "Ames");
  EXPECT_TRUE(g().timers().IsTimerSet("ItemDeleted"));
  DeletedContact("PC1_000002", "Bell");
  lan_.Advance(500);
  EXPECT_EQ(TimerCalls("ItemDeleted"), 1);
  EXPECT_THAT(LogWith("already set for proc ItemDeleted"), IsEmpty());
}

TEST_F(DelWatcherTest, ProgramDeletionsSendNothingAndPermanentOnesArePurged) {
  const ol::mapi::Message kept = DeletedContact("PC1_000001", "Ames", "2");
  ol::mapi::Message app = Item(s_.calendar, "PC1_000009", "PC1_F0002", {{"Subject", "Dentist"}});
  mon().SetNamedProp(app, "DelByTovi", Variant("1"), 0);
  UserDeletes(app);
  // A second copy of the same appointment, without the mark.
  UserDeletes(Item(s_.calendar, "PC1_000009", "PC1_F0002", {{"Subject", "Dentist again"}}));
  ASSERT_EQ(s_.deleted.Items().Count(), 3);

  wrap_->ProcessChanges();

  EXPECT_THAT(mon().calls, IsEmpty());
  ASSERT_EQ(s_.deleted.Items().Count(), 1);
  EXPECT_EQ(Named(s_.deleted.Items().Item(1), "kxFldID"), "del");
  EXPECT_THAT(LogWith("DelItemsPermanent"),
              ElementsAre(HasSubstr("1 items will be removed from the Deleted Items folder"),
                          HasSubstr("item will be removed: Dentist ID: PC1_000009"),
                          HasSubstr("ANOTHER instance of this item is found")));
  EXPECT_THAT(Log(), Contains(HasSubstr("no DEL msg; item is deleted by Tovimer. Item = ")));
  (void)kept;
}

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
  for (int i = 0; i < 10; ++i)
    DeletedContact("PC1_0002" + std::to_string(10 + i), "P" + std::to_string(i), "2");
  wrap_->ProcessChanges();
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), IsEmpty());
  EXPECT_EQ(MarkedDel(), 30);
}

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
            lan_.Advance(500);
            return true;
          })
      .Click("cmdCancel");
  lan_.Advance(500);
  EXPECT_THAT(LogWith("already running; tick ignored"), SizeIs(1));
  EXPECT_TRUE(g().timers().IsTimerSet("ItemDeleted"));
  EXPECT_EQ(MarkedDel(), 0);
  ui_.On("frmMessage").Click("cmdCancel");
  lan_.Advance(500);
  EXPECT_THAT(ui_.ShownNamed("frmMessage"), SizeIs(2));
}

TEST_F(DelWatcherTest, AFolderOfDuplicatesOrWithoutAWrapperGivesNoFolderMessage) {
  mon().folder_ids[s_.family.EntryID()] = "dupitems";
  w_.User().Delete(s_.family);
  pc_.loop().DoEvents();
  EXPECT_THAT(LogWith("moDeletedFolders_FolderAdd"),
              ElementsAre(HasSubstr("folder deleted: Family")));

  w_.User().Delete(s_.projects);
  pc_.loop().DoEvents();
  EXPECT_THAT(LogWith("moDeletedFolders_FolderAdd"),
              Contains(HasSubstr("folder Projects has NO fldwrapper; no del msgs are created")));
  EXPECT_THAT(mon().calls, IsEmpty());
}

TEST_F(DelWatcherTest, TheAddinAnswersWithTheSelectedFolder) {
  engine_->AcceptCommand(vbFalse, "LastSelectedFldID", s_.contacts.EntryID(), "", "", "");
  lan_.Advance(10);
  EXPECT_EQ(mon().FldChangedLastEntryID(), s_.contacts.EntryID());
}

}  // namespace
}  // namespace tov
