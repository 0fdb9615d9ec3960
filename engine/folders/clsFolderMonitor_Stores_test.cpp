/*
 * Tests how the folder monitor chooses the stores it collects, and how its folder wrappers follow
 * when stores open or close. Most tests put values in the registry or the settings, run a
 * collection pass through Collected, and then read back the registry, the shared globals and the
 * log. Store lists are compared as text, so order and semicolons count. The tests of
 * StoreChangesTest need wrappers from an earlier pass and a finished start-up before they change
 * the stores.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

class StoresTest : public testing::MonitorWorld {
 protected:
  // Runs a whole collection pass, not just a query. Several tests drop the result and call it for
  // what the pass leaves behind in the registry, the globals and the log.
  std::vector<std::string> Collected() {
    std::vector<std::string> out;
    for (const auto& store : mon().GetIncludedStores()) out.push_back(store.Name());
    return out;
  }
  // Builds a list in the stored form, with a semicolon in front and one after each ID: stores A
  // and B give ";A;B;". No stores give ";", not an empty text.
  static std::string List(std::initializer_list<ol::mapi::Store> stores) {
    std::string out = ";";
    for (const auto& s : stores) out += s.StoreID() + ";";
    return out;
  }
};

TEST_F(StoresTest, SomeKindsAndNamesAreExcludedByDefault) {
  // Kind 2 alone excludes nothing: "Fax" goes out by its name while "fax" stays, so case matters
  // there. Kinds 5 and 6 go out under names that are not special.
  struct Case {
    const char* name;
    int kind;
    bool excluded;
  } cases[] = {
      {"Public Folders", 2, true},
      {"Hotmail Mail", 2, true},
      {"hotmail", 2, true},
      {"MSN", 2, true},
      {"Fax", 2, true},
      {"fax", 2, false},
      {"Kind five", 5, true},
      {"Kind six", 6, true},
      {"Ordinary", 1, false},
  };
  std::vector<ol::mapi::Store> stores;
  // Added in table order, so stores[i] belongs to cases[i]; stores[3] further down is the MSN
  // store.
  for (const auto& c : cases) stores.push_back(w_.User().AddStore(c.name, c.kind));
  // The pass has to run before the registry is read, because it writes the default exclusions.
  const auto collected = Collected();
  const std::string excluded = Reg("ExcludedStores");
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    // The semicolons on both sides keep an ID from matching as a part of a longer one.
    const bool listed = excluded.find(";" + stores[i].StoreID() + ";") != std::string::npos;
    EXPECT_EQ(listed, cases[i].excluded);
    EXPECT_EQ(std::find(collected.begin(), collected.end(), cases[i].name) != collected.end(),
              !cases[i].excluded);
  }
  EXPECT_EQ(excluded.front(), ';');
  EXPECT_EQ(g().gsExcludedStores, excluded);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.AddStoreToCollection: store MSN EXCLUDED; not "
                              "added. ID: " +
                              stores[3].StoreID()));
}

TEST_F(StoresTest, ExplicitlyIncludedStoresAreTheOnlyOnesAndNoneIsExcludedByDefault) {
  g().settings.IncludeTopLevelFlds = true;
  const auto pub = w_.User().AddStore("Public Folders", 2);
  SetReg("IncludedStores", List({s_.archive, pub}));
  EXPECT_THAT(Collected(), ElementsAre("Archive", "Public Folders"));
  // Public Folders would go out by default, as the table above shows. A named inclusion outranks
  // that, and no exclusion is written.
  EXPECT_EQ(Reg("ExcludedStores"), "");
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetIncludedStores: stores are explicitly "
                              "included"));
}

TEST_F(StoresTest, OlderNameListsBecomeStoreIDLists) {
  // Names match whatever their case; the empty entry and the unknown "Nowhere" drop out, so four
  // entries give two IDs.
  SetReg("IncTopLevelFlds", "PERSONAL FOLDERS;;Nowhere;archive");
  SetReg("ExcTopLevelFlds", "ab");  // too short to count
  SetReg("ExcludedStores", List({s_.archive}));
  g().settings.IncludeTopLevelFlds = true;
  EXPECT_THAT(Collected(), ElementsAre("Personal Folders", "Archive"));
  EXPECT_EQ(Reg("IncludedStores"), List({s_.personal, s_.archive}));
  // A converted name list is emptied, while the one that is too short stays as it was.
  EXPECT_EQ(Reg("IncTopLevelFlds"), "");
  EXPECT_EQ(Reg("ExcTopLevelFlds"), "ab");
  // Archive is on the excluded list and is collected all the same: with IncludeTopLevelFlds on,
  // the included list decides.
  EXPECT_EQ(g().gsExcludedStores, List({s_.archive}));
}

TEST_F(StoresTest, AStoreThatCannotBeOpenedIsLeftOutForThisPassOnly) {
  w_.Faults().SetNoAccess(s_.archive);
  EXPECT_THAT(Collected(), ElementsAre("Personal Folders"));
  EXPECT_EQ(Reg("ExcludedStores"), "");
  // Only the global holds the temporary exclusion. The registry stays clean of it, which lets the
  // store come back below without a change to the lists.
  EXPECT_EQ(g().gsExcludedStores, List({s_.archive}));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.AddStoreToCollection: folder Archive cannot be "
                              "opened so it will be temporary EXCLUDED"));
  w_.Faults().SetNoAccess(s_.archive, false);
  EXPECT_THAT(Collected(), ElementsAre("Personal Folders", "Archive"));
}

TEST_F(StoresTest, NoStoreCollectedTellsTheUserAndTheAddin) {
  // The setting asks for an included list and none is there, so no store qualifies.
  g().settings.IncludeTopLevelFlds = true;
  // The click is arranged beforehand because the message comes up during the pass.
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_THAT(Collected(), IsEmpty());
  ASSERT_EQ(ui_.ShownNamed("frmMessage").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("frmMessage")[0].Text("lblMessage"), g().lang->GetStr(1063));
  EXPECT_TRUE(g().gbNoTLFldsIncluded);
  EXPECT_THAT(ToAddin(), Contains("SetGlobal(gbNoTLFldsIncluded;True;;)"));
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.GetAllPstFolders: NO TOP LEVEL FOLDERS ARE "
                              "INCLUDED!"));
}

TEST_F(StoresTest, EveryCollectedStoreNameIsRememberedOnceInUpperCase) {
  SetReg("TopLevelFlds", ";ARCHIVE;");
  Collected();
  // ARCHIVE was known already and is not added again; the new name goes at the end. The global
  // below keeps the names as written, in collection order.
  EXPECT_EQ(Reg("TopLevelFlds"), ";ARCHIVE;PERSONAL FOLDERS;");
  EXPECT_EQ(g().gsIncludedTLFnames, ";Personal Folders;Archive;");
  EXPECT_EQ(g().giSessionStoreCount, 2);
  // Read with the long buffer: a list past the short one still grows.
  const std::string longList = ";" + std::string(2500, 'X') + ";";
  SetReg("TopLevelFlds", longList);
  EXPECT_THAT(Collected(), ElementsAre("Personal Folders", "Archive"));
  EXPECT_EQ(Reg("TopLevelFlds"), longList + "PERSONAL FOLDERS;ARCHIVE;");
}

TEST_F(StoresTest, TheKindOfEachStoreIsLogged) {
  w_.SetStoreFiles(s_.archive, "C:\\Archive.pst", "", false);
  const auto ost = w_.User().AddStore("Mailbox - Me", 4);
  w_.SetStoreFiles(ost, "", "C:\\me.ost", true);
  g().outlookYear = 2007;
  Collected();
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.AddStoreToCollection: store:   path to PST file "
                            "(ansi): C:\\Archive.pst"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.AddStoreToCollection: store:   path to OST file: "
                            "C:\\me.ost"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.AddStoreToCollection: OST store in Cached mode?: "
                            "True"));
}

TEST_F(StoresTest, ExclusionIsAskedOfTheFoldersStore) {
  SetReg("ExcludedStores", List({s_.archive}));
  Collected();
  // A folder inside the store and the store itself give the same answer.
  EXPECT_TRUE(mon().IsFldExcluded(s_.archiveCalendar));
  EXPECT_TRUE(mon().IsFldExcluded(s_.archive));
  EXPECT_FALSE(mon().IsFldExcluded(s_.calendar));
  EXPECT_EQ(mon().GetStoreName(s_.calendar), "Personal Folders");
  EXPECT_EQ(mon().GetStoreName(s_.archiveCalendar), "");  // not collected
}

TEST_F(StoresTest, AStoreOpenedWhileTheHostRunsStartsOutExcluded) {
  const auto added = w_.User().AddStore("Added", 2);
  mon().StoreAdded("Added");
  EXPECT_EQ(Reg("ExcludedStores"), List({added}));
  // The second call takes the branch for a store already listed; the ID must not be added twice.
  mon().StoreAdded("Added");
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.StoreAdded: added store Added is EXCLUDED. ID: " +
                            added.StoreID()));
  EXPECT_THAT(log, Contains("clsFolderMonitor.StoreAdded: added store Added was already "
                            "EXCLUDED"));
  g().settings.IncludeTopLevelFlds = true;
  const auto other = w_.User().AddStore("Other", 2);
  mon().StoreAdded("Other");
  // With an included list in use, a store not on it is out anyway, so Other gets no exclusion.
  EXPECT_EQ(Reg("ExcludedStores"), List({added}));
}

class StoreChangesTest : public StoresTest {
 protected:
  StoreChangesTest() {
    Monitor({"cal"});
    // Stands in for the start-up: a pass, wrappers for each store, and then the flag without which
    // changes are not processed.
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, false);
    g().gbInitReady = true;
  }
};

TEST_F(StoreChangesTest, AnOpenedStoreGetsItsOwnWrappersOnly) {
  const auto added = w_.User().AddStore("Added", 2);
  w_.User().AddFolder(added.IPMRootFolder(), "Dates", 9);
  const auto before = mon().Wrappers();
  mon().CheckTFLchanges();
  EXPECT_THAT(WrappedNames(),
              ElementsAre("Calendar", "Personal Folders", "Calendar", "Archive", "Dates", "Added"));
  // The same object as before: existing wrappers are kept and the new ones come after them.
  EXPECT_EQ(mon().Wrappers()[0], before[0]);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.ProcessTLFchanges: creating folderwappers for "
                              "newly added or included top level folder Added"));
}

TEST_F(StoreChangesTest, AClosedStoreRebuildsEveryWrapper) {
  w_.User().CloseStore(s_.archive);
  const auto before = mon().Wrappers();
  mon().CheckTFLchanges();
  EXPECT_THAT(WrappedNames(), ElementsAre("Calendar", "Personal Folders"));
  // Even the calendar that stayed open has a new wrapper, so pointers taken before a store closes
  // must not be used afterwards.
  EXPECT_NE(mon().Wrappers()[0], before[0]);
  auto log = Log();
  EXPECT_THAT(log, Contains("clsFolderMonitor.ProcessTLFchanges: Top level folder Archive has "
                            "been closed or excluded!"));
  EXPECT_THAT(log, Contains("clsFolderMonitor.ProcessTLFchanges: TLFs old: ;Personal "
                            "Folders;Archive; NEW TLFs: ;Personal Folders;"));
}

TEST_F(StoreChangesTest, AnUnchangedStoreCountChangesNothing) {
  // One store closed and one opened leaves the count at two, and CheckTFLchanges goes by the
  // count.
  w_.User().CloseStore(s_.archive);
  w_.User().AddStore("Swapped", 2);
  const auto before = mon().Wrappers();
  mon().CheckTFLchanges();
  EXPECT_EQ(mon().Wrappers(), before);
  EXPECT_THAT(LogWith("ProcessTLFchanges"), IsEmpty());
}

TEST_F(StoreChangesTest, NothingChangesBeforeTheStartUpIsDone) {
  g().gbInitReady = false;
  w_.User().AddStore("Added", 2);
  // Called directly, past the count check, so that only the start-up flag can hold it back.
  mon().ProcessTLFchanges();
  EXPECT_THAT(WrappedNames(), ElementsAre("Calendar", "Personal Folders", "Calendar", "Archive"));
}

}  // namespace
}  // namespace tov
