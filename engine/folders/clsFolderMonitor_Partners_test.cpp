/*
 * Checks the partner tests and texts of clsFolderMonitor, then its item-type switches and folder
 * lists, all on the simulated stores of MonitorWorld. PartnerTest prepares a synced calendar with
 * wrappers for the monitored types. ListsTest runs just the store pass, so its tests choose the
 * types and make the wrappers themselves. Results are compared as texts or folder names, with the
 * log, the messages to the add-in and the created processors as further evidence.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/Ui.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A calendar folder synced with LAPTOP read-write and with OFFICE2, where
// it is read-only.
class PartnerTest : public testing::MonitorWorld {
 protected:
  PartnerTest() {
    pc2_->Name("LAPTOP");
    pc3_->Name("OFFICE2");
    // The ID in this hidden message ties the folder to the partners: each partner's SyncAppFolders
    // text below names the same PC10001.
    w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    pc2_->SyncAppFolders(";PC10001;");
    // The # behind the ID is what makes the folder read-only with OFFICE2; LAPTOP has the bare ID
    // and syncs read-write.
    pc3_->SyncAppFolders(";PC10001#;");
    // Only calendars and tasks are switched on before the wrappers are made. The journal therefore
    // has none, and later tests use it as the folder without a wrapper.
    Monitor({"cal", "tasks"});
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, false);
  }
  std::vector<std::string> NamesOf(const PartnerList& comps) {
    std::vector<std::string> out;
    for (const auto& c : comps) out.push_back(c->Name());
    return out;
  }
};

TEST_F(PartnerTest, ThePartnerTextsNameEachPartnerAndHowItSyncs) {
  EXPECT_TRUE(mon().IsSynced(s_.calendar));
  EXPECT_TRUE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc2_));
  EXPECT_EQ(mon().CreateOtherSyncCompsStr(s_.calendar, ""), "LAPTOP#*rw#$OFFICE2#*RO");
  // L001 is LAPTOP's ID. With the first partner left out, no separator may remain in front of
  // OFFICE2.
  EXPECT_EQ(mon().CreateOtherSyncCompsStr(s_.calendar, "L001;"), "OFFICE2#*RO");
  EXPECT_EQ(mon().GetFldSyncComps(s_.calendar), "LAPTOP^rw;OFFICE2^RO;");
  EXPECT_EQ(mon().GetSyncCompsForFld(s_.calendar), "LAPTOP^rw;OFFICE2^RO;");
  EXPECT_THAT(NamesOf(mon().GetSyncedCompsForFld(s_.calendar)), ElementsAre("LAPTOP", "OFFICE2"));
  // Tasks has a wrapper but no partner, so this empty text comes from the partner loop and not
  // from a missing wrapper.
  EXPECT_EQ(mon().CreateOtherSyncCompsStr(s_.tasks, ""), "");
}

TEST_F(PartnerTest, WithoutSyncedFoldersNothingIsSynced) {
  // The calendar's wrapper and partners are still there; the flag alone must turn the answers off.
  // GetFldSyncComps is left out because it doesn't look at the flag.
  g().gbHasSyncFlds = false;
  EXPECT_FALSE(mon().IsSynced(s_.calendar));
  EXPECT_FALSE(mon().IsSyncable(s_.calendar));
  EXPECT_FALSE(mon().IsSyncedWithComp(s_.calendar, *pc2_));
  EXPECT_THAT(mon().GetSyncedCompsForFld(s_.calendar), IsEmpty());
  EXPECT_EQ(mon().CreateOtherSyncCompsStr(s_.calendar, ""), "");
  EXPECT_EQ(mon().GetSyncCompsForFld(s_.calendar), "");
}

TEST_F(PartnerTest, TheOutboxAndFoldersNamedLikeDeletedItemsAreNeverSynced) {
  // Given an ID, a partner and a wrapper of its own, this folder lacks nothing for syncing, so
  // only its name can be the reason for the false below.
  const auto lookalike = w_.User().AddFolder(s_.calendar, "Deleted Items", 9);
  w_.NewHidden(lookalike, "TovimerFolderID").Set("Body", "PC10002").Save();
  pc2_->SyncAppFolders(";PC10001;PC10002;");
  mon().CreateFldWrap(lookalike, false, false);
  EXPECT_FALSE(mon().IsSynced(lookalike));
  EXPECT_FALSE(mon().IsSynced(s_.outbox));
  EXPECT_FALSE(mon().IsSynced(s_.journal));  // no wrapper
}

TEST_F(PartnerTest, SyncableMeansSyncedReadWriteHereAndIncluded) {
  EXPECT_TRUE(mon().IsSyncable(s_.calendar));
  SetReg("ExcludedStores", ";" + s_.personal.StoreID() + ";");
  // The changed setting takes effect with a new store pass; writing it to the registry is not
  // enough.
  mon().GetIncludedStores();
  EXPECT_FALSE(mon().IsSyncable(s_.calendar));
}

TEST_F(PartnerTest, TheAddinIsAnsweredWithThePartnersOrADash) {
  // The three calls cover a folder with partners, one without and an ID that opens nothing. The
  // partner text ends in its own semicolon, which is why two of them stand before the calendar's
  // entry ID in the expected message.
  mon().GetFldSyncCompsForAddin(s_.calendar.EntryID(), s_.personal.StoreID());
  mon().GetFldSyncCompsForAddin(s_.tasks.EntryID(), s_.personal.StoreID());
  mon().GetFldSyncCompsForAddin("00FF", s_.personal.StoreID());
  // Each answer names the folder asked about.
  EXPECT_THAT(
      ToAddin(),
      ElementsAre("GetFldSyncComps(LAPTOP^rw;OFFICE2^RO;;" + s_.calendar.EntryID() + ";;)",
                  "GetFldSyncComps(;" + s_.tasks.EntryID() + ";;)", "GetFldSyncComps(-;00FF;;)"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetFldSyncCompsForAddin: folder with entryid 00FF "
                              "and storeid " +
                              s_.personal.StoreID() + " is NOT found!"));
}

TEST_F(PartnerTest, AFolderWithoutAWrapperHasNoPartners) {
  // The empty text is the same as for a wrapped folder without partners; only the log line tells
  // the two apart.
  EXPECT_EQ(mon().GetFldSyncComps(s_.journal), "");
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetFldSyncComps: Fld Journal has NO fldwrapper!"));
  EXPECT_EQ(mon().GetAltFldName(s_.journal), "");
  EXPECT_FALSE(mon().IsAltFldNameOnThis(s_.journal));
}

TEST_F(PartnerTest, FoldersOfOneTypeSyncedOrNot) {
  // One calendar is in the personal store and one in the archive. Only the first has partners, yet
  // both are listed.
  EXPECT_THAT(Names(mon().GetAllSyncFldsForFldType(1)), ElementsAre("Calendar", "Calendar"));
  EXPECT_THAT(Names(mon().GetAllSyncFldsForFldType(3)), ElementsAre("Tasks"));
}

TEST_F(PartnerTest, TheDeletedItemsFoldersOfTheIncludedStores) {
  EXPECT_THAT(Names(mon().GetAllDelItmsFlds()), ElementsAre("Deleted Items", "Deleted Items"));
  SetReg("ExcludedStores", ";" + s_.personal.StoreID() + ";");
  mon().GetIncludedStores();
  const auto only = mon().GetAllDelItmsFlds();
  ASSERT_EQ(only.size(), 1u);
  // Both Deleted Items folders have the same name, so the entry ID has to show that the archive's
  // one is left.
  EXPECT_EQ(only[0].EntryID(), s_.archiveDeleted.EntryID());
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetAllDelItmsFlds: #DelItmsfolders returned: 1"));
}

TEST_F(PartnerTest, TheOriginalNameOfAFolderSyncedUnderAnotherName) {
  // The start values make it visible which of the two texts the call left untouched.
  std::string name = "before", comp = "before";
  const auto wrapper = mon().GetFldWrapper(s_.calendar, false);
  // Three characters are still too short to be split, so neither text may change.
  wrapper->SetHiddenMsgValue("OrgFldInfo", "abc");
  mon().GetOrgFldInfo(s_.calendar, name, comp);
  EXPECT_EQ(name, "before");
  EXPECT_EQ(comp, "before");
  // A computer that is no partner: the name is taken, the failure logged.
  wrapper->SetHiddenMsgValue("OrgFldInfo", "Kalender%$L009");
  mon().GetOrgFldInfo(s_.calendar, name, comp);
  EXPECT_EQ(name, "Kalender");
  EXPECT_EQ(comp, "before");
  EXPECT_THAT(LogWith("clsFldMon.GetOrgFldInfo: error# (NS): 91 for folder Calendar"),
              ::testing::SizeIs(1));
}

// ---------------------------------------------------------------------------
// Item-type monitoring and folder lists

class ListsTest : public testing::MonitorWorld {
 protected:
  ListsTest() { mon().GetIncludedStores(); }
};

// The second call repeats the log line but must not add wrappers or a second processor: two log
// lines, one "new AppProcessor" event.
TEST_F(ListsTest, EnablingATypeTwiceKeepsOneWrapperPerFolderAndOneProcessor) {
  mon().EnableItemtypeMonitoring(1);
  mon().EnableItemtypeMonitoring(1);
  EXPECT_TRUE(g().gbMonCal);
  EXPECT_THAT(WrappedNames(), ElementsAre("Calendar", "Calendar"));
  EXPECT_EQ(std::count(services_->events->begin(), services_->events->end(), "new AppProcessor"),
            1);
  EXPECT_EQ(
      g().registry->GetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, "MonitorCalendar", true),
      1);
  EXPECT_THAT(LogWith("clsFldMon.EnableItemtypeMonitoring: MonitorAppoitments has been enabled"),
              ::testing::SizeIs(2));
  EXPECT_THAT(ToAddin(), Contains("SetGlobal(gbMonCal;True;;)"));
  EXPECT_EQ(pc_.Service<forms::Ui>().screen().MousePointer, forms::vbDefault);
}

TEST_F(ListsTest, ContactsBringTheDistributionListProcessorAlong) {
  mon().EnableItemtypeMonitoring(2);
  EXPECT_TRUE(g().gbMonCnts);
  EXPECT_THAT(*services_->events, ElementsAre("new ContactProcessor", "new DLprocessor"));
  // The matcher also fixes the order. "Family" shows that contact folders other than the two named
  // Contacts get wrapped as well.
  EXPECT_THAT(WrappedNames(), ElementsAre("Family", "Contacts", "Contacts"));
}

TEST_F(ListsTest, TheTypeSwitchesDecideWhatIsMonitored) {
  Monitor({"mail", "cnts"});
  EXPECT_TRUE(mon().IsFldItemTypeMonitored(s_.inbox));
  EXPECT_FALSE(mon().IsFldItemTypeMonitored(s_.calendar));
  // The item types used in these tests run from 0 to 5. The values 6 and -1 lie just outside that
  // range and must be answered with false, not with an error.
  EXPECT_FALSE(mon().IsFldItemTypeMon2(6));
  EXPECT_FALSE(mon().IsFldItemTypeMon2(-1));
  EXPECT_TRUE(mon().IsFldItemTypeMonByEntryId(s_.contacts.EntryID(), s_.personal.StoreID()));
  EXPECT_FALSE(mon().IsFldItemTypeMonByEntryId("00FF", ""));
  EXPECT_THAT(Log(), Contains("clsFldMon.IsFldItemTypeMonByEntryId: folder not found!"));
}

TEST_F(ListsTest, ItemsBelongInTheFoldersOfTheirKind) {
  // With only contacts switched on, the monitored column is true just for the two classes that
  // belong in folder type 2.
  Monitor({"cnts"});
  struct Case {
    const char* cls;
    int32_t folderType;
    bool monitored;
  } cases[] = {
      {"IPM.Contact", 2, true}, {"IPM.DistList", 2, true},         {"IPM.Appointment", 1, false},
      {"IPM.Task", 3, false},   {"IPM.StickyNote", 5, false},      {"IPM.Activity", 4, false},
      {"IPM.Note", 0, false},   {"REPORT.IPM.Note.NDR", 0, false},
  };
  // The position is the item type: inbox 0, calendar 1, contacts 2, tasks 3, journal 4, notes 5.
  // Reordering the entries would break the inner loop below.
  const ol::mapi::Folder byType[] = {s_.inbox, s_.calendar, s_.contacts,
                                     s_.tasks, s_.journal,  s_.notes};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cls);
    // Each item is made in the inbox, so the expected type can only come from its message class
    // and not from where it lies.
    const auto item = w_.NewItem(s_.inbox).Set("MessageClass", c.cls).Save();
    EXPECT_EQ(mon().GetFldDefaultItemType(item), c.folderType);
    EXPECT_EQ(mon().IsItemMonitored(item), c.monitored);
    // Each class must fit exactly one of the six folders. For "IPM.Task" the answer is true at
    // type 3 and false for the other five.
    for (int32_t type = 0; type < 6; ++type)
      EXPECT_EQ(mon().IsItemSupportedInFld(item, byType[type]), type == c.folderType);
  }
}

TEST_F(ListsTest, AnItemWhoseKindCannotBeReadStaysInItsFolder) {
  const auto item = w_.NewItem(s_.contacts).Set("Subject", "gone").Save();
  // Removed through the other session while this test still holds the item, so reading its class
  // fails afterwards.
  w_.Other().Remove(item);
  // When the kind is unknown the answer is true, which leaves the item where it is.
  EXPECT_TRUE(mon().IsItemSupportedInFld(item, s_.contacts));
  EXPECT_THAT(LogWith("clsFolderMonitor.IsItemSupportedInFld: error# (NS) "), ::testing::SizeIs(1));
  // In a mail folder while mail is monitored: without a log line.
  Monitor({"mail"});
  EXPECT_TRUE(mon().IsItemSupportedInFld(item, s_.inbox));
  // Still one line, the one from the contacts folder: the call for the inbox added none.
  EXPECT_THAT(LogWith("clsFolderMonitor.IsItemSupportedInFld: error# (NS) "), ::testing::SizeIs(1));
}

TEST_F(ListsTest, MonitoredFoldersAreListedByTypeTopLevelAndSyncState) {
  Monitor({"mail", "cnts"});
  const auto a = w_.User().AddFolder(s_.archiveRoot, "A");
  const auto b = w_.User().AddFolder(s_.archiveRoot, "B", 10);
  const auto c = w_.User().AddFolder(s_.archiveRoot, "C");
  // The calendar gets wrapped too, but its type is off, so it must be missing from the lists
  // below.
  for (const auto& f : {a, b, c, s_.calendar, s_.archiveRoot}) mon().CreateFldWrap(f, false, false);
  // B is a contact folder and comes before the mail folders although it was wrapped second; A, C
  // and Archive keep their wrapping order. The first argument decides whether the store's root,
  // Archive, is listed.
  EXPECT_THAT(Names(*mon().GetAllMonFldsOrdered(true, false)),
              ElementsAre("B", "A", "C", "Archive"));
  EXPECT_THAT(Names(*mon().GetAllMonFldsOrdered(false, false)), ElementsAre("B", "A", "C"));
  // The type -1 stands for all monitored types, and this list keeps the wrapping order: A, B, C.
  EXPECT_THAT(Names(*mon().GetAllMonFolders(false, -1, false)), ElementsAre("A", "B", "C"));
  EXPECT_THAT(Names(*mon().GetAllMonFolders(true, 0, false)), ElementsAre("A", "C", "Archive"));
  // B would fit type 2, but none of these folders is synced, so asking for synced ones leaves
  // nothing.
  EXPECT_THAT(*mon().GetAllMonFolders(true, 2, true), IsEmpty());
}

TEST_F(ListsTest, SubFolderTreesAreListedChildrenFirst) {
  const auto x = w_.User().AddFolder(s_.archiveRoot, "X");
  const auto y = w_.User().AddFolder(x, "Y");
  w_.User().AddFolder(x, "Z", 10);
  w_.User().AddFolder(y, "W");
  FolderList all, mail;
  mon().GetAllSubFlds(x, all);
  mon().GetAllEmailSubFlds(x, mail);
  // X holds Y and Z, and Y holds W. A folder follows its whole subtree, so the start folder X
  // comes last. Z is a contact folder and drops out of the mail list.
  EXPECT_THAT(Names(all), ElementsAre("W", "Y", "Z", "X"));
  EXPECT_THAT(Names(mail), ElementsAre("W", "Y", "X"));
}

// A list box needs a form as its owner, so this bare one exists just to hold it.
class FolderListForm : public forms::Form {
 public:
  explicit FolderListForm(forms::Ui& ui) : Form(ui, "frmList", {.caption = "List"}) {}
  forms::ListBox lst{*this, "lst", {}};
};

TEST_F(ListsTest, TheListBoxGetsAHeadingPerTypeAndTheFoldersPositions) {
  w_.NewHidden(s_.archiveCalendar, "TovimerFolderID").Set("Body", "PC10009").Save();
  pc2_->SyncAppFolders(";PC10009;");
  // The name is too long for its column and ends in "(SY)". The expected row has the first 18
  // characters and two dots, 20 in all, and the ending is gone from both the name and the path.
  w_.User().RenameFolder(s_.archiveCalendar, "Project meetings for 2024 (SY)");
  Monitor({"cal", "mail"});
  for (const auto& f : {s_.calendar, s_.archiveCalendar, s_.inbox})
    mon().CreateFldWrap(f, false, false);
  FolderListForm form(pc_.Service<forms::Ui>());
  form.lst.AddItem("kept");
  mon().FillListboxWithAllFolders(form.lst, {s_.calendar, s_.archiveCalendar, s_.inbox});
  const std::string dashes(56, '-');
  // The number is the folder's position in the list passed in, counted from 1, so Inbox has 3.
  // Headings and the row that was there before have 0, which marks them as no folder.
  const std::vector<std::pair<std::string, int32_t>> expected = {
      {"kept", 0},
      {"-- CALENDAR FOLDERS " + dashes, 0},
      {"   Calendar              Personal Folders\\Calendar", 1},
      {"SY Project meetings f..  Archive\\Project meetings for 2024", 2},
      {"-- E-MAIL FOLDERS " + dashes, 0},
      {"   Inbox                 Personal Folders\\Inbox", 3},
  };
  // The loop below runs to ListCount and indexes the expected rows with the same counter, so a
  // differing count has to stop the test first.
  ASSERT_EQ(form.lst.ListCount(), static_cast<int32_t>(expected.size()));
  for (int32_t i = 0; i < form.lst.ListCount(); ++i) {
    EXPECT_EQ(form.lst.List(i), expected[static_cast<size_t>(i)].first);
    EXPECT_EQ(form.lst.ItemData(i), expected[static_cast<size_t>(i)].second);
  }
}

}  // namespace
}  // namespace tov
