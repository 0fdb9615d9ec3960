/*
 * Exercises the folder monitor's registry of wrappers in a simulated Outlook world: wrapping a
 * whole store or one folder, lookups, removal and recreation. A test typically picks the monitored
 * item types with Monitor, shapes folders through Add or PutHidden, calls the monitor, then
 * compares wrapper names and log lines. Names are compared in registry order, so the sequence of
 * calls is part of what is checked. Faults are planted just before the call that should meet them,
 * and state such as the inspection queue or the shutdown flag is set directly through g().
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"
#include "engine/folders/clsFldDelItmsWrap.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// A folder type as AddFolder takes it, not an item type: in Outlook's numbering a contacts folder
// is 10, while a contact item is 2.
constexpr int kContactsFolder = 10;

class WrapperTest : public testing::MonitorWorld {
 protected:
  // A folder added without a type counts as a mail folder in these tests: Monitor({"mail"}) gets
  // it wrapped, Monitor({"cnts"}) does not.
  ol::mapi::Folder Add(const ol::mapi::Folder& parent, const std::string& name,
                       const Variant& type = {}) {
    return w_.User().AddFolder(parent, name, type);
  }
  // Folder settings live in hidden items: the subject is the key they are found by, the body holds
  // the value.
  void PutHidden(const ol::mapi::Folder& f, const std::string& subject, const std::string& body) {
    w_.NewHidden(f, subject).Set("Body", body).Save();
  }
  std::vector<std::string> Events() { return *services_->events; }
};

TEST_F(WrapperTest, AStoreIsWrappedChildrenFirstWithItsRootLastAndItsDeletedItemsWatched) {
  Monitor({"mail"});
  const auto inbox = Add(s_.archiveRoot, "Inbox");
  const auto a = Add(inbox, "A");
  Add(a, "B");
  for (int i = 1; i <= 9; ++i) Add(s_.archiveRoot, "F" + std::to_string(i));
  mon().GetIncludedStores();
  mon().CreateWrappersForStore(s_.archive, false);
  // B, A, Inbox shows the nesting unwound from the deepest folder up. The archive's contacts
  // folder is absent because only mail is monitored.
  EXPECT_THAT(WrappedNames(), ElementsAre("B", "A", "Inbox", "F1", "F2", "F3", "F4", "F5", "F6",
                                          "F7", "F8", "F9", "Archive"));
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.CreateWrappersForStore: creating wrappers for "
                            "folders in store Archive"));
  // Twelve matches the names above without the root: Inbox, A, B and F1 to F9.
  EXPECT_THAT(log, Contains("clsFolderMonitor.CreateWrappersForStore: 12 folders are read"));
  // Fourteen fits the 13 registry names plus the Deleted Items wrapper, which is kept in a
  // collection of its own and so is missing from WrappedNames.
  EXPECT_THAT(log, Contains("clsFolderMonitor.CreateWrappersForStore: 14 wrappers created"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.CreateFldWrap: creating wrapper for TLF Archive"));
  // Stops the test here if the collection is null, since the next lines dereference it.
  ASSERT_TRUE(g().gcolDelItmsWrappers);
  ASSERT_EQ(g().gcolDelItmsWrappers->size(), 1u);
  EXPECT_EQ(g().gcolDelItmsWrappers->front()->Folder().EntryID(), s_.archiveDeleted.EntryID());
}

TEST_F(WrapperTest, AFolderWhoseSupportTestFailsIsWalkedAsSupported) {
  Monitor({"mail"});
  mon().GetIncludedStores();
  w_.Faults().Fail(ol::Op::Open, 0x8004010F, 1, s_.deleted.EntryID());
  mon().CreateWrappersForStore(s_.personal, false);
  // The failed open costs the folder nothing: it still gets a wrapper, and the first one.
  EXPECT_EQ(WrappedNames().front(), "Deleted Items");
  // The log shows the low 16 bits of the code: 0x8004010F ends in 0x010F, which is 271.
  EXPECT_THAT(Log(), Contains(HasSubstr("clsFolderMonitor.GetMoreFolders: error# (ns) 271 for "
                                        "folder Personal Folders\\Deleted Items: ")));
  EXPECT_THAT(Log(), Contains(HasSubstr(" linenr: 3")));
}

TEST_F(WrapperTest, AFolderThatCannotBeReadIsReportedWithAHintAboutItsStore) {
  Monitor({"mail"});
  mon().GetIncludedStores();
  const auto odd = Add(s_.archiveRoot, "Odd");
  w_.Faults().Fail(ol::Op::Read, 91, 1, odd.EntryID());
  // The answer has to be queued before the call, because the message box comes up inside
  // CreateFldWrap.
  ui_.AnswerMsgBox(vbOK);
  EXPECT_EQ(mon().CreateFldWrap(odd, false, false), nullptr);
  EXPECT_THAT(WrappedNames(), IsEmpty());
  EXPECT_THAT(Log(), Contains(HasSubstr("clsFolderMonitor.CreateFldWrap: error# (NS) 91 for fld "
                                        "Odd ")));
  ASSERT_EQ(ui_.ShownNamed("MsgBox").size(), 1u);
  EXPECT_THAT(ui_.ShownNamed("MsgBox")[0].prompt,
              HasSubstr("This error can be caused if the Outlook top level folder Archive is a "
                        "non standard Outlook folder."));
}

TEST_F(WrapperTest, AnExcludedStoreGetsNoWrappers) {
  // Set before GetIncludedStores runs. The ID stands between semicolons, the form in which these
  // lists are searched, so that one ID cannot match part of another.
  SetReg("ExcludedStores", ";" + s_.archive.StoreID() + ";");
  mon().GetIncludedStores();
  mon().CreateWrappersForStore(s_.archive, false);
  EXPECT_THAT(WrappedNames(), IsEmpty());
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.CreateWrappersForStore: no wrappers are created "
                              "for EXCLUDED store Archive"));
}

TEST_F(WrapperTest, ADeletedItemsFolderThatCannotBeWatchedIsLoggedAndRaisedAgain) {
  try {
    mon().CreateDelItmsFldWrapper(ol::mapi::Folder());
    // Reached only when nothing was thrown. Without it, a call that logged the error but swallowed
    // it would still pass.
    ADD_FAILURE() << "nothing raised";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 91);
    EXPECT_EQ(e.Source(), "");
  }
  EXPECT_THAT(LogWith("CreateDelItmsFldWrapper"),
              ElementsAre(HasSubstr("clsFolderMonitor.CreateDelItmsFldWrapper: error# (NS) 91 for "
                                    "fld ")));
  // The collection is still null, not merely empty: a failed watch leaves nothing behind.
  EXPECT_FALSE(g().gcolDelItmsWrappers);
}

TEST_F(WrapperTest, AMonitoredFolderInAnUnmonitoredOneBringsItsParentInOnce) {
  Monitor({"cnts"});
  const auto mail = Add(s_.archiveRoot, "Mail");
  const auto c1 = Add(mail, "C1", kContactsFolder);
  const auto c2 = Add(mail, "C2", kContactsFolder);
  // Asking for C1 also wraps its parent Mail, though Mail is no contacts folder, yet the wrapper
  // returned is the one asked for.
  const auto w1 = mon().CreateFldWrap(c1, false, false);
  ASSERT_TRUE(w1);
  EXPECT_EQ(w1->Folder().Name(), "C1");
  mon().CreateFldWrap(c2, false, false);
  // Mail follows C1, the folder that brought it in, and C2 finds it already registered. A second
  // Mail entry here would mean that the parent was not looked up first.
  EXPECT_THAT(WrappedNames(), ElementsAre("C1", "Mail", "C2"));
  // Not the root folder, though.
  mon().CreateFldWrap(s_.archiveContacts, false, false);
  EXPECT_THAT(WrappedNames(), ElementsAre("C1", "Mail", "C2", "Contacts"));
}

TEST_F(WrapperTest, ARecursiveWalkPassesAnUnmonitoredFolderButWrapsWhatIsBelow) {
  Monitor({"cnts"});
  const auto mail = Add(s_.archiveRoot, "Mail");
  Add(mail, "C1", kContactsFolder);
  // A null result does not mean that the folder has no wrapper. Mail itself is passed over for its
  // type, but wrapping C1 below it then brings Mail in as a parent.
  EXPECT_EQ(mon().CreateFldWrap(mail, true, false), nullptr);
  EXPECT_THAT(WrappedNames(), ElementsAre("C1", "Mail"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.CreateFldWrap: ITEM TYPE for folder Mail NOT "
                              "MONITORED: no folderwrapper is created"));
}

TEST_F(WrapperTest, AFolderIsWrappedOnceHoweverOftenItIsAskedFor) {
  Monitor({"mail"});
  const auto first = mon().CreateFldWrap(s_.inbox, true, false);
  const auto again = mon().CreateFldWrap(s_.inbox, true, false);
  EXPECT_EQ(first, again);
  // Going down from a folder registers Inbox before its subfolder Projects, the reverse of the
  // children-first order of a store walk. The second call adds neither again.
  EXPECT_THAT(WrappedNames(), ElementsAre("Inbox", "Projects"));
}

TEST_F(WrapperTest, TheOutboxAndSearchFoldersAreNeverWrapped) {
  Monitor({"mail"});
  mon().GetIncludedStores();  // the default folders
  // Gives the recursive call something below the Outbox to find; it must not be wrapped either.
  Add(s_.outbox, "Queued");
  EXPECT_EQ(mon().CreateFldWrap(s_.outbox, true, false), nullptr);
  // Checked before the search folder is tried, because that call does write a CreateFldWrap line.
  EXPECT_THAT(LogWith("CreateFldWrap"), IsEmpty());
  EXPECT_EQ(mon().CreateFldWrap(s_.search, false, false), nullptr);
  // Creates the registry first. Without one, the lookup below could return null for that reason
  // alone and prove nothing about search folders.
  mon().CreateFldWrap(s_.inbox, false, false);
  EXPECT_EQ(mon().GetFldWrapper(s_.search, true), nullptr);
  EXPECT_THAT(WrappedNames(), ElementsAre("Inbox"));
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.CreateFldWrap: no fldwrapper for search fld Unread "
                            "Mail"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.GetFldWrapper: no fldwrapper for search fld Unread "
                            "Mail"));
}

TEST_F(WrapperTest, NothingIsWrappedOnceTheShutdownHasBegun) {
  Monitor({"mail"});
  g().gbTerminating = true;
  EXPECT_EQ(mon().CreateFldWrap(s_.inbox, true, false), nullptr);
  EXPECT_THAT(WrappedNames(), IsEmpty());
  // The shutdown flag is tested ahead of anything CreateFldWrap would log.
  EXPECT_THAT(LogWith("CreateFldWrap"), IsEmpty());
}

TEST_F(WrapperTest, ALookupCreatesAWrapperOnlyForAWrappableFolder) {
  Monitor({"mail"});
  EXPECT_EQ(mon().GetFldWrapper(s_.inbox, true), nullptr);  // no registry yet
  mon().GetIncludedStores();
  // Wrapping the root brings the registry into being. From here on a lookup that is allowed to
  // create can add Inbox, while Calendar fails the item type test.
  mon().CreateFldWrap(s_.personalRoot, false, false);
  EXPECT_NE(mon().GetFldWrapper(s_.inbox, true), nullptr);
  EXPECT_EQ(mon().GetFldWrapper(s_.calendar, true), nullptr);
  EXPECT_THAT(WrappedNames(), ElementsAre("Personal Folders", "Inbox"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetFldWrapper: no fldwrapper is created: fld "
                              "Calendar is NOT WRAPPABLE!"));
}

TEST_F(WrapperTest, AnUnreadableWrapperIsDroppedDuringALookup) {
  Monitor({"mail"});
  const auto a = Add(s_.archiveRoot, "A");
  const auto b = Add(s_.archiveRoot, "B");
  const auto c = Add(s_.archiveRoot, "C");
  for (const auto& f : {a, b, c}) mon().CreateFldWrap(f, false, false);
  w_.Faults().Fail(ol::Op::Read, 0x8004010A, 1, b.EntryID());  // gone under the wrapper
  // The search for C passes B on its way. Dropping B in the middle of the walk must not make it
  // skip the entry behind.
  EXPECT_EQ(mon().GetFldWrapper(c, false)->Folder().Name(), "C");
  EXPECT_THAT(WrappedNames(), ElementsAre("A", "C"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetFldWrapper: entryID invalid for folder B. "
                              "Fldwrapper is removed"));
  // The last one unreadable: dropped, and no match.
  w_.Faults().Fail(ol::Op::Read, 0x8004010A, 1, c.EntryID());
  // B lost its wrapper above, so the search runs past A to C. Removing that final entry has to end
  // the walk cleanly.
  EXPECT_EQ(mon().GetFldWrapper(b, false), nullptr);
  EXPECT_THAT(WrappedNames(), ElementsAre("A"));
}

TEST_F(WrapperTest, TheCheckListHoldsTheFoldersThatAreNeitherRootsNorReadOnlyHere) {
  Monitor({"mail"});
  const auto f1 = Add(s_.archiveRoot, "F1");
  const auto f2 = Add(s_.archiveRoot, "F2");
  // The trailing # together with PC2 listing the ID makes F1 read-only here. PC2's list carries
  // the ID without the mark.
  PutHidden(f1, "TovimerFolderID", "PC20001#");
  pc2_->SyncMailFolders(";PC20001;");
  mon().CreateFldWrap(s_.archiveRoot, false, false);
  mon().CreateFldWrap(f1, false, false);
  mon().CreateFldWrap(f2, false, false);
  EXPECT_EQ(FolderMonitorTesting::FldsToCheck(mon()), ";" + f2.EntryID() + ";");
}

TEST_F(WrapperTest, DeletingAWrapperTakesTheFolderOutOfTheInspectionQueue) {
  Monitor({"mail"});
  mon().CreateFldWrap(s_.inbox, true, false);
  const std::string inbox = s_.inbox.EntryID(), other = s_.projects.EntryID();
  // Inbox is queued twice on purpose: both entries must go, and the rest must keep single
  // semicolons, so ;inbox;other;inbox; becomes ;other;.
  g().gsFldsToInspect = ";" + inbox + ";" + other + ";" + inbox + ";";
  FolderMonitorTesting::DeleteWrapper(mon(), s_.inbox);
  EXPECT_EQ(g().gsFldsToInspect, ";" + other + ";");
  EXPECT_THAT(WrappedNames(), ElementsAre("Projects"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.DeleteFldWrapper: folderwrapper deleted for "
                              "folder Inbox"));
  // A folder without a wrapper leaves the queue all the same.
  g().gsFldsToInspect = ";" + s_.calendar.EntryID() + ";" + other + ";";
  FolderMonitorTesting::DeleteWrapper(mon(), s_.calendar);
  EXPECT_EQ(g().gsFldsToInspect, ";" + other + ";");
  // The check list keeps the folder.
  EXPECT_THAT(FolderMonitorTesting::FldsToCheck(mon()), HasSubstr(inbox));
}

TEST_F(WrapperTest, AFolderNoLongerSyncedLosesItsInspectionTime) {
  PutHidden(s_.calendar, "TovimerInspTime", "20240101");
  FolderMonitorTesting::RemoveHidMsgs(mon(), s_.calendar);
  EXPECT_TRUE(s_.calendar.HiddenItems().Item("TovimerInspTime").IsNothing());
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.RemoveUnSyncedFldHidMsgs: hidden msgs are "
                              "deleted for folder Calendar"));
}

TEST_F(WrapperTest, RecreatingBuildsEveryStoresWrappersAnew) {
  Monitor({"cal"});
  for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, false);
  // Copies the shared pointers, which keeps the old wrappers alive. A new wrapper therefore cannot
  // reuse an old address, and the inequality below is meaningful.
  const auto before = mon().Wrappers();
  mon().RecreateFldWrappers();
  EXPECT_THAT(WrappedNames(), ElementsAre("Calendar", "Personal Folders", "Calendar", "Archive"));
  EXPECT_NE(mon().Wrappers()[0], before[0]);
  // One Deleted Items wrapper for each of the two stores; a higher count would mean that those
  // from before the recreation had been kept.
  EXPECT_EQ(g().gcolDelItmsWrappers->size(), 2u);
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFldMon.RecreateFldWrappers: all folder wrappers will be "
                            "recreated"));
  EXPECT_THAT(log, Contains("clsFldMon.RecreateFldWrappers: all folder wrappers are created "
                            "again."));
}

TEST_F(WrapperTest, TheSyncedFolderListsOfEachPartnerAreLoggedWhenTheyHoldAny) {
  // A list of bare semicolons holds no folder, so PC2 gets no line for contacts.
  pc2_->SyncCntFolders(";;");
  pc2_->SyncAppFolders(";PC10001;");
  pc3_->SyncMailFolders(";PC10002;");
  // An empty slot among the partners has to be skipped, not dereferenced.
  g().gaComputers.push_back(nullptr);
  mon().LogSyncedFlds();
  EXPECT_THAT(LogWith("clsFldMon: Synced"),
              ElementsAre("clsFldMon: Synced App/Task/NoteFlds for PC2:;PC10001;",
                          "clsFldMon: Synced MailFlds for PC3:;PC10002;"));
}

}  // namespace
}  // namespace tov
