/*
 * Checks that folder path strings are written, read back and cut into texts as the folder monitor
 * needs them. The fixture wraps the folders of the included stores, so that lookups by ID have a
 * registry to search, and its helpers turn a lookup into an entry ID or an error number to
 * compare. A test that needs a folder ID writes it into a hidden message and then has the wrappers
 * made again. Tests that add or exclude stores call GetIncludedStores before they look up a path,
 * because the monitor works from the lists loaded there.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/OutlookConnection.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;

// Three segments, each ending in its type digit: 0 for the store, 2 for the two contacts folders.
// The folder's ID follows "#*".
constexpr const char* kFamilyPath = "Personal Folders0#$Contacts2#$Family2#*OFFICEPC0007";

class PathTest : public testing::MonitorWorld {
 protected:
  PathTest() {
    Monitor({"mail", "cal", "cnts", "tasks"});
    // Wrapping comes after GetIncludedStores has loaded the lists, since CreateWrappersForStore
    // passes over a store that they exclude.
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, false);
  }
  // The subject says which value the message holds and the body is the value, as with
  // "TovimerFolderID".
  void PutHidden(const ol::mapi::Folder& f, const std::string& subject, const std::string& body) {
    w_.NewHidden(f, subject).Set("Body", body).Save();
  }
  // The family folder with its ID, wrapped again so the registry knows it.
  void GiveFamilyItsID() {
    PutHidden(s_.family, "TovimerFolderID", "OFFICEPC0007");
    mon().RecreateFldWrappers();
  }
  // Looks up without creating. Nothing becomes a text no entry ID equals, and an error is left to
  // fail the test.
  std::string Find(const std::string& path, bool byName = false) {
    const auto f = mon().GetFldFromFldPath(path, false, byName, false);
    return f.IsNothing() ? "<nothing>" : f.EntryID();
  }
  // Gives 0 when the lookup returns, with or without a folder, so 0 does not mean that something
  // was found.
  int32_t RaisedBy(const std::string& path, bool create = false, bool byName = false) {
    try {
      mon().GetFldFromFldPath(path, create, byName, false);
    } catch (const Error& e) {
      // Both raised errors carry the full path as their description, and each use of this helper
      // checks that as well.
      EXPECT_EQ(e.Description(), path);
      return e.Number();
    }
    return 0;
  }
};

TEST_F(PathTest, AFolderIsWrittenWithEachLevelAndItsIDAndReadBack) {
  // The marker must not show in the written path, which is expected to say "Family2", nor stop the
  // lookup by name below.
  w_.User().RenameFolder(s_.family, "Family (SY-RO)");
  GiveFamilyItsID();
  EXPECT_EQ(mon().CreateFolderPathAndType(s_.family, false), kFamilyPath);
  EXPECT_EQ(mon().CreateFolderPathAndType(s_.family, true),
            "Personal Folders0#$Contacts2#$Family2");
  EXPECT_EQ(Find(kFamilyPath), s_.family.EntryID());
  // By names: any letter case, any sync marker.
  EXPECT_EQ(Find("Personal Folders0#$CONTACTS2#$family2#*--"), s_.family.EntryID());
  // No folder has this ID. The search by name ignores it, where a search by ID would end with
  // nothing.
  EXPECT_EQ(Find("Personal Folders0#$Contacts2#$Family2#*OFFICEPC9999", true), s_.family.EntryID());
}

TEST_F(PathTest, TheRootIsTheStoreSegmentAlone) {
  // The root gets no "#*" part even though the ID is asked for, while the Tasks folder below,
  // which has no ID, gets "#*--".
  EXPECT_EQ(mon().CreateFolderPathAndType(s_.personalRoot, false), "Personal Folders0");
  EXPECT_EQ(Find("Personal Folders0"), s_.personalRoot.EntryID());
  EXPECT_EQ(mon().CreateFolderPathAndType(s_.tasks, false), "Personal Folders0#$Tasks3#*--");
}

TEST_F(PathTest, ASubFolderNamedLikeTheRootHasAPathOfItsOwn) {
  // A folder with the root's name two levels down must not be taken for the root, or the segments
  // above it would be lost.
  const auto twin = w_.User().AddFolder(s_.inbox, "Personal Folders");
  const auto below = w_.User().AddFolder(twin, "Below");
  EXPECT_EQ(mon().CreateFolderPathAndType(twin, false),
            "Personal Folders0#$Inbox0#$Personal Folders0#*--");
  EXPECT_EQ(mon().CreateFolderPathAndType(below, true),
            "Personal Folders0#$Inbox0#$Personal Folders0#$Below0");
  EXPECT_EQ(Find("Personal Folders0#$Inbox0#$Personal Folders0#$Below0"), below.EntryID());
}

TEST_F(PathTest, EachLevelIsWrittenUnderItsAlternativeName) {
  GiveFamilyItsID();
  // Only Contacts is given another name, yet the path of Family below it must change too, since
  // each level's segment comes from its own folder.
  mon().GetFldWrapper(s_.contacts, false)->AltFldNameOnOther("Kontakte");
  EXPECT_EQ(mon().CreateFolderPathAndType(s_.contacts, true), "Personal Folders0#$Kontakte2");
  EXPECT_EQ(mon().CreateFolderPathAndType(s_.family, false),
            "Personal Folders0#$Kontakte2#$Family2#*OFFICEPC0007");
}

TEST_F(PathTest, DefaultFolderSegmentsNameThisComputersDefaultFolders) {
  // The path starts in Archive, but the segment leads to the default Tasks folder in Personal
  // Folders.
  EXPECT_EQ(Find("Archive0#$DefaultFolder3#*--"), s_.tasks.EntryID());
  // After the jump to the default Contacts folder the walk goes on by name, so Family is found
  // there and not in Archive.
  EXPECT_EQ(Find("Archive0#$DefaultFolder2#$Family2"), s_.family.EntryID());
  // Journal not monitored: the segment stays where the walk was.
  EXPECT_EQ(Find("Personal Folders0#$Inbox0#$DefaultFolder4#$Projects0"), s_.projects.EntryID());
}

TEST_F(PathTest, TheStoreOfAPathDecidesWhereNamesAreLookedUp) {
  EXPECT_EQ(Find("Archive0#$Contacts2"), s_.archiveContacts.EntryID());
  EXPECT_EQ(Find("Archive0#$Missing2"), "<nothing>");
  // Two stores are open and neither is called Elsewhere, so GetStore finds nothing and 888 is
  // raised.
  EXPECT_EQ(RaisedBy("Elsewhere0#$Contacts2#*--"), 888);
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.GetFldFromFldPath: toplevel folder: Elsewhere from "
                            "fldpath Elsewhere0#$Contacts2#*-- not found on this computer; # "
                            "toplevelflds: 2 first toplevelfld on this computer: Personal "
                            "Folders"));
  // With one store the store segment is not looked at.
  w_.User().CloseStore(s_.archive);
  EXPECT_EQ(Find("Elsewhere0#$Contacts2"), s_.contacts.EntryID());
}

TEST_F(PathTest, AnIDNotFoundRaises888OnlyWhenTheNamedStoreIsMissingAmongSeveral) {
  // The ID is unknown and so is the store: the log line about the ID comes first, then 888 for the
  // store.
  EXPECT_EQ(RaisedBy("Elsewhere0#$Contacts2#*PC20001"), 888);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetFldFromFldPath: folder Contacts NOT FOUND on "
                              "ID PC20001"));
  // Archive has a Contacts folder, but after an unknown ID the names are not tried unless creation
  // is allowed.
  EXPECT_EQ(Find("Archive0#$Contacts2#*PC20001"), "<nothing>");
  w_.User().CloseStore(s_.archive);
  // With one store left the store's name is not checked, so the same path now simply finds
  // nothing.
  EXPECT_EQ(RaisedBy("Elsewhere0#$Contacts2#*PC20001"), 0);
}

TEST_F(PathTest, AnExcludedStoreRaises887ByIDAndByName) {
  // The ID has to be written and wrapped while Archive is still included, because an excluded
  // store gets no wrappers.
  PutHidden(s_.archiveContacts, "TovimerFolderID", "PC20002");
  mon().RecreateFldWrappers();
  SetReg("ExcludedStores", ";" + s_.archive.StoreID() + ";");
  // Loads the changed registry value into the list that IsStoreIncluded reads; until then Archive
  // would still count as included.
  mon().GetIncludedStores();
  // Creation is allowed here, yet the folder found by ID raises 887 before any folder could be
  // made.
  EXPECT_EQ(RaisedBy("Archive0#$Contacts2#*PC20002", true), 887);
  EXPECT_EQ(RaisedBy("Archive0#$Contacts2#*PC20002", false, true), 887);
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.GetFldFromFldPath: folder Contacts found on ID is "
                            "EXCLUDED: raising err 887"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.GetFldFromFldPath: store Archive is EXCLUDED: "
                            "raising err 887"));
}

TEST_F(PathTest, MailboxStoresMatchByWhatFollowsTheMailboxWord) {
  // This name lacks the mailbox word, so it can match "Mailbox - Sales Desk" only by the remainder
  // "Sales Desk".
  const auto sales = w_.User().AddStore("Sales Desk", 2);
  const auto mine = w_.User().AddStore("Mailbox - Jo Smith", 2);
  mon().GetIncludedStores();
  const auto salesContacts = w_.User().AddFolder(sales.IPMRootFolder(), "Contacts", 10);
  const auto myContacts = w_.User().AddFolder(mine.IPMRootFolder(), "Contacts", 10);
  EXPECT_EQ(Find("Mailbox - Sales Desk0#$Contacts2"), salesContacts.EntryID());
  EXPECT_EQ(Find("Mailbox - Jo Smith0#$Contacts2"), myContacts.EntryID());
  // No remainder matches: the first mailbox store of this computer.
  EXPECT_EQ(Find("Mailbox - Front Office0#$Contacts2"), myContacts.EntryID());
  // One store for every name.
  g().settings.UseTopLevelFolder = "Archive";
  // The setting outweighs the path, for mailbox names and for the exact name of another open store
  // alike.
  EXPECT_EQ(Find("Mailbox - Sales Desk0#$Contacts2"), s_.archiveContacts.EntryID());
  EXPECT_EQ(Find("Personal Folders0#$Contacts2"), s_.archiveContacts.EntryID());
}

TEST_F(PathTest, AMissingLevelIsCreatedWithTheTypeOfItsDigitWhenAllowed) {
  // The folder workflow's creation, as far as the lookup needs it.
  class Creating : public testing::TestFolderMonitor {
   public:
    using TestFolderMonitor::TestFolderMonitor;
    ol::mapi::Folder CreateNewFld(const ol::mapi::Folder& poFld, const std::string& psName,
                                  int32_t peItemType) override {
      // Name and type are recorded together, so one comparison shows what was made, how often and
      // in what order.
      made.push_back(psName + std::to_string(peItemType));
      // Type 3 passes 13 to Add; the check of DefaultItemType at the end confirms that this yields
      // a folder of type 3.
      return poFld.Folders().Add(psName, peItemType == 3 ? Variant(13) : Variant());
    }
    std::vector<std::string> made;
  } creating(g());
  creating.GetIncludedStores();
  const std::string path = "Archive0#$Plans3#$Later3#*--";
  // The same path without leave to create must find nothing and make nothing.
  EXPECT_TRUE(creating.GetFldFromFldPath(path, false, false, false).IsNothing());
  EXPECT_TRUE(creating.made.empty());
  const auto later = creating.GetFldFromFldPath(path, true, false, false);
  EXPECT_EQ(creating.made, (std::vector<std::string>{"Plans3", "Later3"}));
  ASSERT_FALSE(later.IsNothing());
  EXPECT_EQ(later.Name(), "Later");
  EXPECT_EQ(later.Parent().Name(), "Plans");
  EXPECT_EQ(later.Parent().DefaultItemType(), 3);
}

TEST_F(PathTest, ABrokenPathIsReportedAndFindsNothing) {
  // Two answers are queued, one for each of the two broken paths reported below.
  ui_.AnswerMsgBox(vbOK).AnswerMsgBox(vbOK);
  // "X" is no type digit, so SegmentType raises; the empty path fails at the check before any
  // splitting.
  EXPECT_EQ(Find("Personal Folders0#$ContactsX"), "<nothing>");
  EXPECT_EQ(Find(""), "<nothing>");
  EXPECT_THAT(LogWith("in proc: clsFolderMonitor.GetFldFromFldPath."), ::testing::SizeIs(2));
}

TEST_F(PathTest, TextsCutFromAPath) {
  EXPECT_EQ(mon().GetFldnameFromFldpath(kFamilyPath), "Family");
  EXPECT_EQ(mon().GetFldnameFromFldpath("Personal Folders0"), "Personal Folders");
  EXPECT_EQ(mon().CreateFldDisplayPath(kFamilyPath), "Personal Folders-Contacts-Family");
  EXPECT_EQ(mon().GetParentFldfromPath(kFamilyPath).EntryID(), s_.contacts.EntryID());
  EXPECT_EQ(mon().GetParentFldfromPath("Personal Folders0#$Contacts2").EntryID(),
            s_.personalRoot.EntryID());
  // A store alone has no parent. The error comes from GetParentFldfromPath itself, before the
  // lookup that would have swallowed it.
  EXPECT_THROW(mon().GetParentFldfromPath("Personal Folders0"), Error);
}

TEST_F(PathTest, TheDisplayPathLeavesTheSyncMarkersOut) {
  w_.User().RenameFolder(s_.contacts, "Contacts (SY)");
  w_.User().RenameFolder(s_.family, "Family (SY-RO)");
  EXPECT_EQ(mon().GetFldDisplayPath(s_.family), "Personal Folders\\Contacts\\Family");
  // The text must be the same with the host's year set to 2000.
  g().outlookYear = 2000;
  EXPECT_EQ(mon().GetFldDisplayPath(s_.family), "Personal Folders\\Contacts\\Family");
  EXPECT_EQ(mon().GetFldDisplayPath(s_.personalRoot), "Personal Folders");
}

TEST_F(PathTest, AFolderIsFoundByItsExactID) {
  GiveFamilyItsID();
  EXPECT_EQ(mon().GetFldByID("OFFICEPC0007").EntryID(), s_.family.EntryID());
  // IDs are compared letter for letter, unlike names in a path.
  EXPECT_TRUE(mon().GetFldByID("officepc0007").IsNothing());
  EXPECT_TRUE(mon().GetFldByID("").IsNothing());
  EXPECT_THAT(Log(), Contains("clsFoldermonitor.GetFldByID: folderID is empty, looking for "
                              "folder is impossible"));
}

TEST_F(PathTest, FoldersPassBetweenTheObjectModelAndTheLibrary) {
  // GetOOMfld casts this member to OutlookConnection to reach the name space and raises without
  // it.
  g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
  EXPECT_TRUE(mon().isRDOfld(s_.inbox));
  const ol::MAPIFolder oom = mon().GetOOMfld(s_.inbox);
  EXPECT_FALSE(mon().isRDOfld(oom));
  EXPECT_EQ(oom.EntryID(), s_.inbox.EntryID());
  // There and back again: the two folder objects differ in kind, so the entry ID is what shows
  // they are the same folder.
  EXPECT_EQ(mon().GetRDOfld(oom).EntryID(), s_.inbox.EntryID());
  EXPECT_TRUE(mon().isRDOfld(mon().GetRDOfld(oom)));
}

}  // namespace
}  // namespace tov
