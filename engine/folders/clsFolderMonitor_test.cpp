/*
 * Checks how the folder monitor and its wrappers number folders, mark synced folders in their
 * names and find wrappers again. The fixtures share one simulated Outlook world. Hidden items and
 * the partners' folder lists are usually filled first, because wrapping a folder reads them and
 * may rename it at once. The monitor or the wrapper is then called, and the results are read back
 * from folder names, hidden items, the counter and the logs.
 */
#include "engine/folders/clsFolderMonitor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/Folders_testing.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// ---------------------------------------------------------------------------
// Folder IDs

class FolderIDTest : public testing::FolderWorld {
 protected:
  // A wrapped folder of its own holding the ID.
  void WrapWithID(const std::string& name, const std::string& id) {
    const auto f = w_.User().AddFolder(s_.notes, name);
    // Stored before the folder is wrapped, so that the wrapper has the ID from the start.
    PutHidden(f, "TovimerFolderID", id);
    Wrap(f);
  }
  // Returns a reference, so a test can preset the counter as well as read it.
  int32_t& counter() { return monitor().counters["LastFolderID"]; }
};

TEST_F(FolderIDTest, TheFirstIDEverIsTheIDNameAndOne) {
  // The ID is the name PC1 followed by four digits, 0001. The log pads the same number to six.
  EXPECT_EQ(monitor().CreateNewFldID(), "PC10001");
  EXPECT_EQ(counter(), 1);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.CreateNewFldID: new ID created = 000001"));
}

TEST_F(FolderIDTest, ACounterBehindTheFoldersInUseIsRaisedAboveThem) {
  WrapWithID("A", "PC10042");
  WrapWithID("B", "PC100012");  // computer PC10's folder 12
  WrapWithID("C", "PC1X0003");  // computer PC1X's
  // The next number would be 5. Of the three folders only PC10042 belongs to PC1, so 42 is the
  // highest in use and 43 is taken.
  counter() = 4;
  EXPECT_EQ(monitor().CreateNewFldID(), "PC10043");
  EXPECT_EQ(counter(), 43);
  const std::string line =
      "clsFolderMonitor.CreateNewFldID: the NEW folderID 5 IS NOT HIGHER then the highest "
      "existing folderID: 42!. FolderID will be set to 43";
  // The correction goes to the sync log as well as the ordinary one.
  EXPECT_THAT(Log(), Contains(line));
  EXPECT_THAT(SyncLog(), Contains(line));
}

TEST_F(FolderIDTest, OnlyTheLastFourDigitsOfTheCounterCount) {
  // One more gives 10023, of which 0023 goes into the ID. The next number, 24, is then not above
  // folder 30, so 31 is used.
  counter() = 10022;
  EXPECT_EQ(monitor().CreateNewFldID(), "PC10023");
  WrapWithID("A", "PC10030");
  EXPECT_EQ(monitor().CreateNewFldID(), "PC10031");
}

TEST_F(FolderIDTest, WithFourDigitsSpentTheLowestFreeNumberIsTaken) {
  WrapWithID("A", "PC19999");
  WrapWithID("B", "PC10001");
  WrapWithID("C", "PC10002#");  // a mark is no part of the number
  // The next number, 9991, is not above 9999, and 10000 would need a fifth digit. The search
  // therefore starts from the bottom: 1 and 2 are in use, 3 is free, and the counter restarts
  // there.
  counter() = 9990;
  EXPECT_EQ(monitor().CreateNewFldID(), "PC10003");
  EXPECT_EQ(counter(), 3);
}

TEST_F(FolderIDTest, ACounterThatFailsGivesNoID) {
  // Stands in for a counter that yields no number. It shares g() with the ordinary monitor, so its
  // error shows up in the same log.
  class Failing : public testing::TestFolderMonitor {
   public:
    using TestFolderMonitor::TestFolderMonitor;
    std::string GetNextID(const std::string&) override { return ""; }
  } failing(g());
  EXPECT_EQ(failing.CreateNewFldID(), "");
  EXPECT_THAT(Log(), Contains(HasSubstr("error# 13 in proc: clsFolderMonitor.CreateNewFldID.")));
}

TEST_F(FolderIDTest, GetFldIDReadsTheWrapperOrElseTheHiddenItem) {
  PutHidden(s_.calendar, "TovimerFolderID", "OFFICEPC0007#");
  // With no wrapper the hidden item is read, and its trailing # is left off.
  EXPECT_EQ(monitor().GetFldID(s_.calendar), "OFFICEPC0007");
  PutHidden(s_.contacts, "TovimerFolderID", "OFFICEPC0008");
  // Setting the ID on the wrapper also rewrites the hidden item, which is why both read 0009
  // afterwards and 0008 is gone.
  Wrap(s_.contacts)->folderID("OFFICEPC0009");
  EXPECT_EQ(monitor().GetFldID(s_.contacts), "OFFICEPC0009");
  EXPECT_EQ(Hidden(s_.contacts, "TovimerFolderID"), "OFFICEPC0009");
  EXPECT_EQ(monitor().GetFldID(s_.search), "");
}

TEST_F(FolderIDTest, SyncingStartedHereTakesAFreshIDUnlessAlreadySynced) {
  PutHidden(s_.calendar, "TovimerFolderID", "PC10005");
  auto cal = Wrap(s_.calendar);
  EXPECT_EQ(cal->GetFldIDforSyncing(), "PC10006");  // 1 is not above 5
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "PC10006");
  EXPECT_THAT(Log(), Contains("clsfolder.CreateFolderID: new folderID PC10006 created for fld "
                              "Calendar"));

  cal->StartSyncingInitOnThis(*pc2_, false);
  // PC2 now lists the ID, so asking again returns the same one. A fresh ID at this point would no
  // longer match the partner's list.
  EXPECT_EQ(cal->GetFldIDforSyncing(), "PC10006");
  EXPECT_EQ(pc2_->SyncAppFolders(), ";PC10006;");
  EXPECT_EQ(Hidden(s_.calendar, "kxSyncInitOnThis"), "true");
  EXPECT_TRUE(cal->IsSyncInitOnThis());
}

TEST_F(FolderIDTest, ANewIDReplacesTheOneAWrappedFolderHad) {
  PutHidden(s_.contacts, "TovimerFolderID", "PC10007");
  Wrap(s_.contacts);
  // The counter starts at 0, so its first number, 1, is not above the 7 in use and 8 is taken.
  EXPECT_EQ(monitor().SetNewFolderID(s_.contacts), "PC10008");
  EXPECT_EQ(Hidden(s_.contacts, "TovimerFolderID"), "PC10008");

  // A folder without a wrapper gets one on demand, unless its store is
  // excluded.
  EXPECT_EQ(monitor().SetNewFolderID(s_.calendar), "PC10009");
  EXPECT_EQ(Hidden(s_.calendar, "TovimerFolderID"), "PC10009");
  g().gsExcludedStores = ";" + s_.archive.StoreID() + ";";
  EXPECT_EQ(monitor().SetNewFolderID(s_.archiveCalendar), "");
  // The helper's answer when there is no such hidden item: for an excluded store nothing is
  // written.
  EXPECT_EQ(Hidden(s_.archiveCalendar, "TovimerFolderID"), "<none>");
}

// ---------------------------------------------------------------------------
// The sync indicator

class IndicatorTest : public testing::FolderWorld {
 protected:
  // Switched on for the whole fixture, because adding a marker does nothing while the setting is
  // off. Tests that need it off reset it themselves.
  IndicatorTest() { g().settings.UseSyncFldSuffix = true; }
  ol::mapi::Folder Folder(const std::string& name) { return w_.User().AddFolder(s_.tasks, name); }
  std::string Add(const ol::mapi::Folder& f, bool read_only) {
    // The monitor takes the flag by reference and may change it. The local copy allows literals to
    // be passed, and the changed value is dropped.
    bool ro = read_only;
    return monitor().AddFldSyncIndicator(f, ro);
  }
};

TEST_F(IndicatorTest, AFolderShowsWhetherItIsReadOnly) {
  EXPECT_EQ(Add(s_.inbox, false), "Inbox (SY)");
  EXPECT_EQ(s_.inbox.Name(), "Inbox (SY)");
  // The old marker is replaced, not followed by a second one. The result is the name written, or
  // empty when no rename was needed.
  EXPECT_EQ(Add(s_.inbox, true), "Inbox (SY-RO)");
  EXPECT_EQ(s_.inbox.Name(), "Inbox (SY-RO)");
  EXPECT_EQ(Add(s_.inbox, false), "Inbox (SY)");
  EXPECT_EQ(Add(s_.inbox, false), "");  // already there
  EXPECT_EQ(s_.inbox.Name(), "Inbox (SY)");
}

TEST_F(IndicatorTest, OnlyATrailingMarkerCounts) {
  // An empty written field means that no rename is expected: Trips already carries the right
  // marker, and Budget(SY) counts as marked even without a space before it.
  const struct {
    const char* name;
    bool read_only;
    const char* written;
  } cases[] = {
      {"Plans (SY) 2024", true, "Plans (SY) 2024 (SY-RO)"},
      {"Old (SY) notes (SY)", true, "Old (SY-RO) notes (SY-RO)"},
      {"Trips (SY-RO)", true, ""},
      {"Budget(SY)", false, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto f = Folder(c.name);
    EXPECT_EQ(Add(f, c.read_only), c.written);
    // With an empty written field the folder must still have its starting name.
    EXPECT_EQ(f.Name(), *c.written ? c.written : c.name);
  }
}

TEST_F(IndicatorTest, RemovingTakesTheMarkerOffWhateverTheSetting) {
  // Markers must remain removable after the setting is switched off, or they would stay in the
  // names for good.
  g().settings.UseSyncFldSuffix = false;
  const struct {
    const char* name;
    const char* left;
  } cases[] = {
      {"Budget(SY)", "Budget"},
      {"Plans (SY-RO)", "Plans"},
      {"Old (SY) notes", "Old (SY) notes"},
  };
  for (const auto& c : cases) {
    const auto f = Folder(c.name);
    monitor().RemoveFldSyncIndicator(f);
    // The space before the marker goes with it, so Plans (SY-RO) becomes Plans. A marker inside
    // the name stays.
    EXPECT_EQ(f.Name(), c.left);
  }
}

TEST_F(IndicatorTest, WithTheSettingOffNothingIsWritten) {
  g().settings.UseSyncFldSuffix = false;
  EXPECT_EQ(Add(s_.inbox, true), "");
  EXPECT_EQ(s_.inbox.Name(), "Inbox");
}

TEST_F(IndicatorTest, TheWrappersReadOnlyFlagWinsAndReachesTheCaller) {
  PutHidden(s_.calendar, "TovimerFolderID", "PC20001#");
  pc2_->SyncAppFolders(";PC20001;");
  // Off while wrapping, because wrapping a synced folder would already write the marker and leave
  // the call below nothing to do.
  g().settings.UseSyncFldSuffix = false;
  Wrap(s_.calendar);
  g().settings.UseSyncFldSuffix = true;
  bool read_only = false;
  // Called directly, not through Add, because the flag that comes back matters: false goes in, but
  // the wrapper knows the folder as read-only.
  EXPECT_EQ(monitor().AddFldSyncIndicator(s_.calendar, read_only), "Calendar (SY-RO)");
  EXPECT_TRUE(read_only);
}

TEST_F(IndicatorTest, BindingMarksSyncedFoldersAndClearsStaleMarkers) {
  PutHidden(s_.calendar, "TovimerFolderID", "PC20001");
  pc2_->SyncAppFolders(";PC20001;");
  const auto old = Folder("Old (SY)");
  // No partner lists PC20002, so this folder has an ID but is not synced, and its marker is stale.
  PutHidden(old, "TovimerFolderID", "PC20002");
  Wrap(s_.calendar);
  Wrap(old);
  EXPECT_EQ(s_.calendar.Name(), "Calendar (SY)");
  EXPECT_EQ(old.Name(), "Old");
  // The name kept in the hidden item follows the cleaned folder name.
  EXPECT_EQ(Hidden(old, "kxFldName"), "Old");
}

TEST_F(IndicatorTest, SwitchingTheSettingRenamesTheWrappedFolders) {
  PutHidden(s_.calendar, "TovimerFolderID", "PC20001");
  pc2_->SyncAppFolders(";PC20001;");
  g().settings.UseSyncFldSuffix = false;
  Wrap(s_.calendar);
  Wrap(s_.contacts);
  // Renamed only after wrapping, since wrapping clears stale markers.
  w_.User().RenameFolder(s_.contacts, "Contacts (SY)");  // left from an earlier sync

  g().settings.UseSyncFldSuffix = true;
  monitor().AddFldSyncIndToAllFlds();
  EXPECT_EQ(s_.calendar.Name(), "Calendar (SY)");
  // Adding markers to all folders leaves a stale one alone; the removal below strips it from
  // synced and unsynced folders alike.
  EXPECT_EQ(s_.contacts.Name(), "Contacts (SY)");

  g().settings.UseSyncFldSuffix = false;
  monitor().RemoveFldSyncIndToAllFlds();
  EXPECT_EQ(s_.calendar.Name(), "Calendar");
  EXPECT_EQ(s_.contacts.Name(), "Contacts");
}

TEST_F(IndicatorTest, MarkingAFolderSyncedShowsIt) {
  PutHidden(s_.tasks, "TovimerFolderID", "PC10004");
  auto tasks = Bind(s_.tasks);
  // An ID alone does not mark the folder. The marker comes once a partner shares it, and goes when
  // the last one stops.
  EXPECT_EQ(s_.tasks.Name(), "Tasks");
  tasks->MarkSyncedWithComp(*pc3_, false);
  EXPECT_EQ(s_.tasks.Name(), "Tasks (SY)");
  tasks->SetReadOnlyOnThisFlag(true);
  EXPECT_EQ(s_.tasks.Name(), "Tasks (SY-RO)");
  tasks->StopSyncing(*pc3_);
  EXPECT_EQ(s_.tasks.Name(), "Tasks");
}

// ---------------------------------------------------------------------------
// The registry as far as this build has it

class RegistryTest : public testing::FolderWorld {};

TEST_F(RegistryTest, WrappersAreFoundByEntryIDAndUnreadableOnesDropped) {
  EXPECT_EQ(monitor().GetFldWrapper(s_.calendar, true), nullptr);  // no registry yet
  const auto a = w_.User().AddFolder(s_.notes, "A");
  const auto b = w_.User().AddFolder(s_.notes, "B");
  auto wa = Wrap(a);
  auto wb = Wrap(b);
  auto wc = Wrap(s_.calendar);
  // Put together before the removal, while B's entry ID can still be read.
  const std::string checked =
      ";" + a.EntryID() + ";" + b.EntryID() + ";" + s_.calendar.EntryID() + ";";
  // A second reference to the same folder finds the same wrapper, so the match is on the entry ID
  // and not on the object.
  EXPECT_EQ(monitor().GetFldWrapper(ol::mapi::Folder::From(s_.calendar), false), wc);
  EXPECT_EQ(monitor().GetFldWrapper(s_.search, false), nullptr);
  w_.Other().Remove(b);
  EXPECT_EQ(monitor().GetFldWrapper(s_.calendar, false), wc);
  EXPECT_EQ(monitor().Wrappers(), (std::vector<std::shared_ptr<clsFolder>>{wa, wc}));
  // The name in this line is blank because the removed folder can no longer supply it.
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetFldWrapper: entryID invalid for folder . "
                              "Fldwrapper is removed"));
  // Dropping a wrapper does not touch the check list: B's ID is still in it.
  EXPECT_EQ(FolderMonitorTesting::FldsToCheck(monitor()), checked);
}

// A sub-folder by name and item type: one whose name differs only in case
// is the one asked for (the store would refuse a second); otherwise it is
// made, of the item type.
TEST_F(RegistryTest, ASubFolderIsFoundOrMadeByNameAndType) {
  EXPECT_EQ(monitor().CreateNewFld(s_.inbox, "PROJECTS", 1).EntryID(), s_.projects.EntryID());
  const ol::mapi::Folder made = monitor().CreateNewFld(s_.inbox, "Plans", 1);
  EXPECT_EQ(made.Name(), "Plans");
  EXPECT_EQ(made.DefaultItemType(), 1);
  // Projects and Plans: the request for PROJECTS added nothing.
  EXPECT_EQ(s_.inbox.Folders().Count(), 2);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.CreateNewFld: NEW folder created: Plans in folder "
                              "Inbox"));
}

}  // namespace
}  // namespace tov
