/*
 * Puts the folder monitor in a simulated store with two partners and checks what each change does
 * to the folders, their hidden values, the log and the message files. The first tests add, move or
 * copy folders as the person would and read what was sent; the later ones hand a partner's message
 * to its handler and expect the change to be repeated with nothing sent back. Folder events wait
 * in a queue, so a test runs Settle after a change before it checks. Answers to dialogs have to be
 * set up before the call that shows them.
 */
#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/protocol/clsProtocolProc.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// A calendar synced with LAPTOP read-write and with OFFICE2, where it is
// read-only; the tasks folder synced with nobody. Both partners take their
// messages from a LAN folder.
class FldStructTest : public testing::MonitorWorld {
 protected:
  FldStructTest() {
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    Partner(*pc2_, "LAPTOP");
    Partner(*pc3_, "OFFICE2");
    // The calendar's ID has to exist before the wrappers are made below, and it is the ID that
    // both partners' lists name.
    w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    // Folder IDs between semicolons; a # after the ID makes the folder read-only for that partner,
    // as in the next line for OFFICE2.
    pc2_->SyncAppFolders(";PC10001;");
    pc3_->SyncAppFolders(";PC10001#;");
    Monitor({"cal", "tasks"});
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, true);
    Settle();
  }
  void Partner(clsComputer& c, const std::string& name) {
    c.Name(name);
    c.ConnectMode(0);
    c.SavePathLAN("C:\\Temp\\Out\\" + name);
    // The same place as the LAN path above, seen from the real disk. It is made beforehand because
    // Sent walks it even when nothing was sent, and a missing directory would throw there.
    fs::create_directories(tmp_.path() / "PC1/C/Temp/Out" / name);
  }
  // Every line of the message files the partner got, in file order.
  std::vector<std::string> Sent(const std::string& name) {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "PC1/C/Temp/Out" / name))
      files.push_back(e.path().filename());
    // A directory walk promises no order, so the file names are sorted to give a repeatable one.
    std::sort(files.begin(), files.end());
    std::vector<std::string> out;
    for (const auto& f : files)
      for (const auto& line :
           testing::ReadLines(pc_, "C:\\Temp\\Out\\" + name + "\\" + f.string(), false))
        out.push_back(line);
    return out;
  }
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& shown : ui_.ShownNamed("frmMessage")) out.push_back(shown.Text("lblMessage"));
    return out;
  }
  // Moves the clock on and runs what is waiting in the message loop. Without it a check would run
  // ahead of the folder events that it is about.
  void Settle() {
    lan_.Advance(10);
    pc_.loop().RunPending();
  }
  std::string Path(const ol::mapi::Folder& f) { return mon().CreateFolderPathAndType(f, false); }
  std::string Hidden(const ol::mapi::Folder& f, const std::string& subject) {
    const auto item = f.HiddenItems().Item(subject);
    return item.IsNothing() ? std::string("<none>") : item.Body();
  }
  // Compares without the sync suffix, so Existing also finds Existing (SY). When there is no such
  // folder the result is Nothing.
  ol::mapi::Folder Sub(const ol::mapi::Folder& parent, const std::string& name) {
    for (const auto& f : parent.Folders())
      if (RemoveSyncSuffix(f.Name()) == name) return f;
    return {};
  }
  // A calendar sub-folder synced like its parent, under its own ID.
  ol::mapi::Folder SyncedSub(const ol::mapi::Folder& parent, const std::string& name,
                             const std::string& id) {
    const auto f = parent.Folders().Add(name);
    w_.NewHidden(f, "TovimerFolderID").Set("Body", id).Save();
    // The lists end in a semicolon, so adding the ID and another one keeps the form: ;PC10001;
    // becomes ;PC10001;PC10007;. As with the calendar, OFFICE2 gets the # for read-only.
    pc2_->SyncAppFolders(pc2_->SyncAppFolders() + id + ";");
    pc3_->SyncAppFolders(pc3_->SyncAppFolders() + id + "#;");
    mon().CreateFldWrap(f, false, true);
    // Refreshed before the events run, so that the folder made for the test is not itself reported
    // as new.
    mon().GetFldWrapper(parent, true)->RefreshHidSubFldNames();
    Settle();
    return f;
  }
  // Whether the folder events after a change report anything: the
  // parent's sub-folder check and the folder's rename check.
  bool Echoes(const ol::mapi::Folder& parent, const ol::mapi::Folder& f) {
    Settle();
    bool echo = mon().GetFldWrapper(parent, true)->IsSubFldAdded();
    // The rename check stands before the ||, so it runs even when the first check already found
    // something. A Nothing folder leaves it out, for a parent that the folder has left.
    if (!f.IsNothing()) echo = mon().GetFldWrapper(f, true)->IsFldRenamed() || echo;
    return echo;
  }
  std::shared_ptr<clsFolder> Wrapper(const ol::mapi::Folder& f) {
    return mon().GetFldWrapper(f, false);
  }
  // The failures logged, but for the inspector check this world has no
  // object model for.
  std::vector<std::string> Errors() {
    std::vector<std::string> out;
    for (const auto& line : LogWith("error#"))
      if (line.find("IsOpenInInspector") == std::string::npos) out.push_back(line);
    return out;
  }
};

// ---------------------------------------------------------------------------
// A folder showing up: new, moved or copied

TEST_F(FldStructTest, ANewFolderInASyncedFolderGoesToEachPartnerWithItsOwnFlag) {
  const auto plans = s_.calendar.Folders().Add("Plans");
  Settle();
  // The check sets the live list of sub-folders against the stored one and finds Plans extra. The
  // single log line shows that the folder was processed once and not again by a second event.
  EXPECT_TRUE(mon().GetFldWrapper(s_.calendar, false)->IsSubFldAdded());
  EXPECT_THAT(LogWith("ProcessFldAdd: NEW folder Plans is added to folder Calendar"), SizeIs(1));
  const std::string id = mon().GetFldID(plans);
  ASSERT_FALSE(id.empty());
  // Everything up to the ID is the same for both partners, and so is the list of computers at the
  // end. Just the flag between them differs. The 1 is the item type that Plans took from the
  // calendar.
  const std::string head = "FLDNEW#$" + Path(s_.calendar) + "#%Plans#*1#*" + id;
  const std::string comps = "#%LAPTOP#*rw#$OFFICE2#*RO";
  EXPECT_THAT(Sent("LAPTOP"), ElementsAre(head + "#*rw" + comps));
  EXPECT_THAT(Sent("OFFICE2"), ElementsAre(head + "#*RO" + comps));
  EXPECT_TRUE(mon().IsSyncedWithComp(plans, *pc2_));
  EXPECT_FALSE(mon().IsSyncedROWithComp(plans, *pc2_));
  EXPECT_TRUE(mon().IsSyncedROWithComp(plans, *pc3_));
  EXPECT_THAT(LogWith("FLDNEW msg sent to computers LAPTOP, OFFICE2, "), SizeIs(1));
  // Reported once: the parent's list knows it now.
  EXPECT_FALSE(Echoes(s_.calendar, plans));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FldStructTest, TheDecisionTableSendsOnlyWhereItShould) {
  struct Row {
    std::string name;
    // Makes the situation; returns the added folder and the folder it is in.
    std::function<std::pair<ol::mapi::Folder, ol::mapi::Folder>()> make;
    // Part of a log line that has to be found exactly once. The rows share one log, so two rows
    // must not expect the same text; the folder names in it keep them apart.
    std::string line;
    size_t laptop;       // messages LAPTOP gets
    bool tells = false;  // text 652
  };
  // The rows run in this order in one world, and the folders of earlier rows stay. That is why
  // each row uses names of its own.
  const std::vector<Row> rows = {
      {"new in an unsynced folder",
       [&] {
         return std::pair{s_.tasks.Folders().Add("Errands"), s_.tasks};
       },
       "no FLDNEW msg because folder Tasks is NOT synced", 0},
      {"new in a folder read-only here",
       [&] {
         // Synced with both partners but read-only on this computer, so it is the read-only test
         // that stops the message and not the sync test.
         const auto team = SyncedSub(s_.calendar, "Team", "PC10007");
         Wrapper(team)->SetReadOnlyOnThisFlag(true);
         return std::pair{team.Folders().Add("Rota"), team};
       },
       "New folder in folder. Team is ReadOnly, No FLDNEW message created!", 0},
      {"a wrapper without its path",
       [&] {
         // Wrapped first and robbed of its stored path afterwards, which leads to the branch for
         // an empty path.
         const auto f = s_.tasks.Folders().Add("Loose");
         mon().CreateFldWrap(f, false, false);
         Wrapper(f)->DelHiddenMsg("kxPrevFldPath");
         return std::pair{f, s_.tasks};
       },
       "sPrevFldpath for fld Loose is not set. No FLD msgs created!", 0},
      {"a path whose parent is gone",
       [&] {
         // The stored path runs through a folder Gone that does not exist, so no old parent can be
         // found for it.
         const auto f = s_.tasks.Folders().Add("Stray");
         mon().CreateFldWrap(f, false, true);
         Wrapper(f)->SetHiddenMsgValue("kxPrevFldPath", "Personal Folders0#$Gone3#$Stray3#*--");
         return std::pair{f, s_.tasks};
       },
       "sourcefld for new fld could not be set from fldpath: Personal Folders0#$Gone3#$Stray3#*--",
       0},
      {"wrapped, empty, same parent",
       [&] {
         // The wrapper is there before ProcessFldAdd is called, and the stored path names the same
         // parent. As the folder is empty it still counts as new, and LAPTOP gets its one message.
         const auto f = s_.calendar.Folders().Add("Again");
         mon().CreateFldWrap(f, false, true);
         return std::pair{f, s_.calendar};
       },
       "NEW folder (+wrap) Again is added to folder Calendar", 1},
      {"wrapped, with content, same parent",
       [&] {
         // The single item is what turns this from a new folder into a copy. Tasks is not synced,
         // so no message box appears.
         const auto f = s_.tasks.Folders().Add("Full");
         mon().CreateFldWrap(f, false, true);
         w_.NewItem(f, 3).Set("Subject", "Call").Save();
         return std::pair{f, s_.tasks};
       },
       "folder Full ID:  is COPIED to folder Tasks", 0},
      {"moved, though a folder of its name is still where it was",
       [&] {
         // The stored path still says Tasks when the second Twin is made there. The search by the
         // old path finds that one, and the moved folder is taken for a copy. Calendar is synced,
         // so the person is told.
         const auto f = s_.tasks.Folders().Add("Twin");
         mon().CreateFldWrap(f, false, true);
         w_.User().MoveFolder(f, s_.calendar);
         s_.tasks.Folders().Add("Twin");
         return std::pair{f, s_.calendar};
       },
       "folder Twin ID:  is COPIED to folder Calendar", 0, true},
      {"moved between unsynced folders",
       [&] {
         // All three are wrapped, so the old parent can be found and the move is recognized; what
         // stops the message is that none of them is synced.
         const auto from = s_.tasks.Folders().Add("From");
         const auto to = s_.tasks.Folders().Add("To");
         const auto f = from.Folders().Add("Moving");
         for (const auto& x : {from, to, f}) mon().CreateFldWrap(x, false, true);
         w_.User().MoveFolder(f, to);
         return std::pair{f, to};
       },
       "MOVE not processed, all flds are NOT synced", 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    // Counted before make() runs, because a message may already go out while the situation is
    // being set up. Each row states just what it adds.
    const size_t before = Sent("LAPTOP").size();
    // The answer has to be waiting before the message box comes up.
    if (row.tells) ui_.On("frmMessage").Click("cmdOk");
    const auto [added, in] = row.make();
    Settle();
    mon().ProcessFldAdd(added, in);
    EXPECT_THAT(LogWith(row.line), SizeIs(1));
    EXPECT_EQ(Sent("LAPTOP").size() - before, row.laptop);
    // Whatever the kind, the folder is not reported again.
    EXPECT_FALSE(mon().GetFldWrapper(in, true)->IsSubFldAdded());
    EXPECT_TRUE(mon().HasFldWrapper(added));
  }
  // Over the whole table, OFFICE2 got the folder Again and nothing else, and the one message box
  // came from Twin.
  EXPECT_THAT(Sent("OFFICE2"), SizeIs(1));
  EXPECT_THAT(Messages(), SizeIs(1));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FldStructTest, AMoveGoesToEveryComputerThatSyncsAFolderInvolved) {
  const auto team = SyncedSub(s_.calendar, "Team", "PC10007");
  // Read before the move, since the message has to carry the old path while the stored one is
  // overwritten.
  const std::string before = Hidden(team, "kxPrevFldPath");
  // Moved under a folder synced with nobody: the old parent's partners.
  const auto loose = s_.calendar.Folders().Add("Archive");
  // Wrapped but without an ID or a place in the partners' lists: a known folder that nobody syncs.
  mon().CreateFldWrap(loose, false, true);
  Settle();
  w_.User().MoveFolder(team, loose);
  Settle();
  mon().ProcessFldAdd(team, loose);
  const std::string msg = "FLDMOV#$" + before + "#%" + Path(loose);
  // Both partners sync Calendar, which Team leaves, and that is enough although Archive is synced
  // with neither.
  EXPECT_THAT(Sent("LAPTOP"), ElementsAre(msg));
  EXPECT_THAT(Sent("OFFICE2"), ElementsAre(msg));
  EXPECT_THAT(LogWith("folder Team ID: PC10007 MOVED from Calendar to Archive"), SizeIs(1));
  EXPECT_EQ(Hidden(team, "kxPrevFldPath"), Path(team));
  // Out of a folder read-only here: nothing.
  Wrapper(loose)->SetReadOnlyOnThisFlag(true);
  // Back again, this time out of a read-only folder. The count stays at the one earlier message,
  // yet the stored path follows the folder, as the check below shows.
  w_.User().MoveFolder(team, s_.calendar);
  Settle();
  mon().ProcessFldAdd(team, s_.calendar);
  EXPECT_THAT(LogWith("is moved from the READ-ONLY folder Archive"), SizeIs(1));
  EXPECT_THAT(Sent("LAPTOP"), SizeIs(1));
  EXPECT_EQ(Hidden(team, "kxPrevFldPath"), Path(team));
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FldStructTest, ACopyIntoASyncedFolderLosesEverySyncIdentity) {
  g().settings.UseSyncFldSuffix = true;
  const auto team = SyncedSub(s_.calendar, "Team", "PC10007");
  const auto nested = SyncedSub(team, "Nested", "PC10008");
  // Gives Team its suffix, so that the copy starts with it as well and the test can show that it
  // is taken off.
  bool ro = false;
  mon().AddFldSyncIndicator(team, ro);
  // An item with an ID on each of the two levels. The copy brings both along, which shows whether
  // the removal reaches into sub-folders.
  w_.NewItem(team, 1).Named(ol::kProgramSet, "kxSCid", "PC1_000004").Set("Subject", "A").Save();
  w_.NewItem(nested, 1).Named(ol::kProgramSet, "kxSCid", "PC1_000005").Set("Subject", "B").Save();
  const auto other = SyncedSub(s_.calendar, "Other", "PC10009");
  Settle();
  ASSERT_EQ(team.Name(), "Team (SY)");
  ui_.On("frmMessage").Click("cmdOk");
  const auto copy = w_.User().CopyFolder(team, other);
  Settle();
  EXPECT_TRUE(mon().GetFldWrapper(other, false)->IsSubFldAdded());
  EXPECT_EQ(copy.Name(), "Team");
  // The top folder and its sub-folder alike: no folder ID, not synced, and no ID left on their
  // items.
  for (const auto& f : {copy, Sub(copy, "Nested")}) {
    SCOPED_TRACE(f.Name());
    EXPECT_EQ(mon().GetFldID(f), "");
    EXPECT_FALSE(mon().IsSynced(f));
    for (const auto& item : f.Items()) EXPECT_EQ(mon().GetItemID(item), "");
  }
  EXPECT_THAT(Messages(),
              ElementsAre("You have copied folder TEAM into the synced folder OTHER. If you "
                          "want to synchronise folder TEAM please start the syncing of this "
                          "folder manually"));
  // The original keeps its own.
  EXPECT_EQ(mon().GetFldID(team), "PC10007");
  // Other is synced, so a new folder there would have been announced. A copy is not.
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());
  EXPECT_FALSE(Echoes(other, copy));
  EXPECT_THAT(Errors(), IsEmpty());
}

// ---------------------------------------------------------------------------
// A partner's new, moved, renamed or deleted folder

TEST_F(FldStructTest, ANewFolderFromAPartnerIsMadeAndSyncedWithoutEcho) {
  struct Row {
    std::string name;
    std::string data;  // after the calendar's path and "#%"
    std::string folder;
    // Also decides what is checked: an empty value ends the row once it is clear that no folder
    // was made.
    std::string ro_here;  // "RO", "rw" or "" when nothing is made
  };
  g().settings.UseSyncFldSuffix = true;
  // Has the suffix in its name while the message says just Existing. The refresh after it keeps
  // this folder from counting as added later on.
  s_.calendar.Folders().Add("Existing (SY)");
  mon().GetFldWrapper(s_.calendar, true)->RefreshHidSubFldNames();
  // After the path come name, item type, ID and flag, then the list of other computers, which is
  // empty in four rows. The last two rows lack a usable ID, once as -- and once as nothing at all.
  const std::vector<Row> rows = {
      {"new", "Plans#*1#*PC20003#*rw#%LAPTOP#*rw#$PC1#*rw#$OFFICE2#*rw", "Plans", "rw"},
      {"read-only here", "Rota#*1#*PC20004#*RO#%PC1#*RO", "Rota", "RO"},
      {"already there with its indicator", "Existing#*1#*PC20005#*rw#%", "Existing", "rw"},
      {"an invalid ID", "Bad#*1#*--#*rw#%", "Bad", ""},
      {"an empty ID", "Bad#*1#*#*rw#%", "Bad", ""},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    mon().pmsgCreateNewFolder(Path(s_.calendar) + "#%" + row.data, *pc2_);
    const auto made = Sub(s_.calendar, row.folder);
    if (row.ro_here.empty()) {
      EXPECT_TRUE(made.IsNothing());
      continue;
    }
    ASSERT_FALSE(made.IsNothing());
    EXPECT_EQ(made.DefaultItemType(), 1);
    EXPECT_TRUE(mon().IsSyncedWithComp(made, *pc2_));
    EXPECT_EQ(mon().IsFldReadOnly(made), row.ro_here == "RO");
    // Neither the parent's sub-folder check nor the folder's rename check may see the program's
    // own work, the added suffix included.
    EXPECT_FALSE(Echoes(s_.calendar, made));
  }
  // LAPTOP sent the message, so OFFICE2 can be known here only from the list of other computers in
  // it.
  EXPECT_TRUE(mon().IsSyncedWithComp(Sub(s_.calendar, "Plans"), *pc3_));
  EXPECT_EQ(mon().GetFldID(Sub(s_.calendar, "Existing")), "PC20005");
  // Plans, Rota and Existing: the folder that was there was used again and not made a second time.
  EXPECT_EQ(s_.calendar.Folders().Count(), 3);
  EXPECT_THAT(LogWith("folder ID is not valid. Processing ended."), SizeIs(2));
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FldStructTest, ANewFolderFindsItsParentByNamesAndTooFewFieldsAreExplained) {
  // The partner knows the calendar under another ID.
  mon().pmsgCreateNewFolder(
      mon().CreateFolderPathAndType(s_.calendar, true) + "#*PC29999#%Plans#*1#*PC20003#*rw#%",
      *pc2_);
  // The path is built without its ID and PC29999 is put on instead. The parent can't be found by
  // that ID, so this passes only through the second search, by names.
  EXPECT_FALSE(Sub(s_.calendar, "Plans").IsNothing());
  // The message below has two of the four folder fields. That raises the error for too few fields
  // and brings up two dialogs, the report first and the explanation after it, so two answers are
  // prepared.
  ui_.AnswerMsgBox(vbOK);  // the error report
  ui_.On("frmMessage").Click("cmdOk");
  mon().pmsgCreateNewFolder(Path(s_.calendar) + "#%Short#*1", *pc2_);
  EXPECT_THAT(Messages(), ElementsAre(HasSubstr("different Tovimer version")));
  // The fields are read before the folder is made, so a message cut short leaves nothing behind.
  EXPECT_TRUE(Sub(s_.calendar, "Short").IsNothing());
}

TEST_F(FldStructTest, ANewFolderTakesTheTypeOfItsItemType) {
  struct Row {
    int32_t item_type;
    int32_t made;  // the new folder's item type
  };
  Monitor({"mail", "cnts", "journal", "notes"});
  // Gives each row a name of its own; with one name for all, CreateNewFld would hand back the
  // first folder again.
  int n = 0;
  // A mail folder in the calendar is a mail folder; a type not known takes
  // the parent's.
  for (const Row& row :
       {Row{1, 1}, Row{2, 2}, Row{3, 3}, Row{4, 4}, Row{5, 5}, Row{0, 0}, Row{-1, 1}, Row{8, 1}}) {
    SCOPED_TRACE(row.item_type);
    const auto f = mon().CreateNewFld(s_.calendar, "Kind" + std::to_string(++n), row.item_type);
    // Types 0 to 5 come back as asked. For -1 and 8 no type is passed on, and the folder gets 1
    // from the calendar it is in.
    EXPECT_EQ(f.DefaultItemType(), row.made);
  }
}

TEST_F(FldStructTest, ARenameFromAPartnerIsRepeatedOnlyWhereItShould) {
  const auto team = SyncedSub(s_.calendar, "Team", "PC10007");
  const auto alt = SyncedSub(s_.calendar, "Mine", "PC10009");
  // From here on LAPTOP's name for this folder differs from the one used here.
  Wrapper(alt)->AltFldNameOnOther("Theirs");
  const auto other = s_.calendar.Folders().Add("Other");
  w_.NewHidden(other, "TovimerFolderID").Set("Body", "PC10010").Save();
  // Entered for OFFICE2 alone, so the folder is synced, just not with LAPTOP, which will try to
  // rename it.
  pc3_->SyncAppFolders(pc3_->SyncAppFolders() + "PC10010;");
  mon().CreateFldWrap(other, false, true);
  mon().GetFldWrapper(s_.calendar, true)->RefreshHidSubFldNames();
  Settle();

  mon().pmsgRenameFolder("PC10007#%Team#%Crew", *pc2_);
  EXPECT_EQ(team.Name(), "Crew");
  // The hidden name and the hidden path both follow the rename, which is what keeps the checks
  // below quiet.
  EXPECT_EQ(Hidden(team, "kxFldName"), "Crew");
  EXPECT_EQ(Hidden(team, "kxPrevFldPath"), Path(team));
  EXPECT_FALSE(Echoes(s_.calendar, team));

  mon().pmsgRenameFolder("PC10009#%Theirs#%Theirs2", *pc2_);
  EXPECT_EQ(alt.Name(), "Mine");
  // The new name went into the remembered other name, and the folder kept its own.
  EXPECT_EQ(Wrapper(alt)->AltFldNameOnOther(), "Theirs2");

  mon().pmsgRenameFolder("PC19999#%X#%Y", *pc2_);
  EXPECT_THAT(LogWith("folder to rename not found PC19999#%X#%Y"), SizeIs(1));
  // Synced with OFFICE2 only: LAPTOP has no say.
  mon().pmsgRenameFolder("PC10010#%Other#%Taken", *pc2_);
  EXPECT_EQ(other.Name(), "Other");
  EXPECT_THAT(LogWith("is not synced with computer LAPTOP; rename ignored"), SizeIs(1));
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FldStructTest, AMoveFromAPartnerIsRepeatedWithoutEcho) {
  const auto team = SyncedSub(s_.calendar, "Team", "PC10007");
  const auto target = SyncedSub(s_.calendar, "Target", "PC10011");
  const auto loose = s_.tasks.Folders().Add("Loose");
  mon().CreateFldWrap(loose, false, true);
  mon().GetFldWrapper(s_.tasks, true)->RefreshHidSubFldNames();
  Settle();

  // A target missing here, then a folder nobody syncs with LAPTOP.
  mon().pmsgMoveFolder("FLDMOV", Path(team) + "#%Personal Folders0#$Nowhere1#*PC18888", *pc2_);
  EXPECT_THAT(LogWith("targetFolder not found"), SizeIs(1));
  mon().pmsgMoveFolder("FLDMOV",
                       Path(loose) + "#%" + mon().CreateFolderPathAndType(s_.tasks, false), *pc2_);
  EXPECT_THAT(LogWith("move ignored"), SizeIs(1));
  // Checked after both refusals: a missing target must not leave Team half moved.
  EXPECT_EQ(team.Parent().Name(), "Calendar");

  mon().pmsgMoveFolder("FLDMOV", Path(team) + "#%" + Path(target), *pc2_);
  EXPECT_EQ(team.Parent().Name(), "Target");
  EXPECT_EQ(Hidden(team, "kxPrevFldPath"), Path(team));
  // The new parent is checked together with the folder, and the old parent next on its own, as
  // Team is no longer in it.
  EXPECT_FALSE(Echoes(target, team));
  EXPECT_FALSE(Echoes(s_.calendar, ol::mapi::Folder()));
  EXPECT_THAT(LogWith("folder: Team MOVED from Calendar to: Target"), SizeIs(1));
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());
  EXPECT_THAT(Errors(), IsEmpty());
}

TEST_F(FldStructTest, ADeletionFromAPartnerIsAskedAndRefusedWhereItShould) {
  g().settings.AskFldDelConfirmation = true;
  // Wraps Deleted Items, where the folder ends up at the end of this test.
  mon().CreateDelItmsFldWrapper(s_.deleted);
  const auto team = SyncedSub(s_.calendar, "Team", "PC10007");
  const auto nested = SyncedSub(team, "Nested", "PC10008");
  const auto other = s_.calendar.Folders().Add("Other");
  w_.NewHidden(other, "TovimerFolderID").Set("Body", "PC10010").Save();
  pc3_->SyncAppFolders(pc3_->SyncAppFolders() + "PC10010;");
  mon().CreateFldWrap(other, false, true);
  mon().GetFldWrapper(s_.calendar, true)->RefreshHidSubFldNames();
  Settle();
  // Reads the registry at each call, so the value can be compared after the no and set against the
  // setting in memory.
  auto reg = [&] {
    return g().registry->GetLongValue(os::HKEY_CURRENT_USER, g().settingsKey,
                                      "AskFldDelConfirmation", true);
  };

  // The default Inbox never goes; a folder LAPTOP does not sync is not its
  // to delete.
  mon().pmsgDeleteFolder(mon().CreateFolderPathAndType(s_.inbox, false), *pc2_);
  EXPECT_FALSE(Sub(s_.personalRoot, s_.inbox.Name()).IsNothing());
  // The default folder is refused before the question comes up, so no answer had to be prepared
  // for it.
  EXPECT_THAT(Messages(), IsEmpty());
  mon().pmsgDeleteFolder(Path(other), *pc2_);
  EXPECT_THAT(LogWith("folder Other is not synced with computer LAPTOP; deletion ignored"),
              SizeIs(1));

  // The box ticked and no: the folder stays, no longer synced with LAPTOP,
  // and the next deletion asks again.
  ui_.On("frmMessage").Check("chkBox").Click("cmdCancel");
  mon().pmsgDeleteFolder(Path(team), *pc2_);
  EXPECT_EQ(team.Parent().Name(), "Calendar");
  // The no ends the syncing with LAPTOP for Team and for the folder inside it, while OFFICE2 keeps
  // its own.
  EXPECT_FALSE(mon().IsSyncedWithComp(team, *pc2_));
  EXPECT_FALSE(mon().IsSyncedWithComp(nested, *pc2_));
  EXPECT_TRUE(mon().IsSyncedWithComp(team, *pc3_));
  // The box was ticked, yet the registry holds 1 again after the no, and the setting in memory was
  // not touched.
  EXPECT_EQ(reg(), 1);
  EXPECT_TRUE(g().settings.AskFldDelConfirmation);

  // OFFICE2 deletes it: asked, yes, and the tree stops syncing and goes to
  // Deleted Items marked as the program's, which sends nothing back.
  ui_.On("frmMessage").Check("chkBox").Click("cmdOk");
  // Works because the earlier no left Team synced with OFFICE2. The same ticked box now goes with
  // a yes.
  mon().pmsgDeleteFolder(Path(team), *pc3_);
  Settle();
  // One question for each of the two deletions. The second one came although the box had been
  // ticked the first time.
  EXPECT_THAT(Messages(), SizeIs(2));
  EXPECT_THAT(Messages()[1], HasSubstr("The user on computer OFFICE2 has deleted the synchronized "
                                       "folder Team."));
  // Deleting moved the folder, so its reference is still good and the mark can be read from it.
  EXPECT_EQ(team.Parent().Name(), s_.deleted.Name());
  EXPECT_EQ(Hidden(team, "DelByTovi"), "true");
  // Nested was not named in the message; it loses its syncing and its wrapper because the whole
  // tree is stopped.
  EXPECT_FALSE(mon().IsSynced(nested));
  EXPECT_FALSE(mon().HasFldWrapper(team));
  EXPECT_FALSE(mon().HasFldWrapper(nested));
  EXPECT_FALSE(g().settings.AskFldDelConfirmation);
  EXPECT_FALSE(Echoes(s_.calendar, ol::mapi::Folder()));
  // OFFICE2 knows of the deletion and LAPTOP was dropped earlier, so neither may get a message
  // about it.
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());
  EXPECT_THAT(Sent("OFFICE2"), IsEmpty());
  EXPECT_THAT(LogWith("folder deleted: Team msg from comp: OFFICE2"), SizeIs(1));
  EXPECT_THAT(Errors(), IsEmpty());
}

}  // namespace
}  // namespace tov
