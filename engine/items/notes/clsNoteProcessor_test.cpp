/*
 * Checks how received note messages are applied to a folder and how a note is found by its colour
 * and text. The import tests build a message file, hand it to Import and compare the returned
 * number, the notes in the folder and the log. The search tests call FindNoteOnLogicalID directly.
 * Both meet in the SYNNTE import, which gives an existing note without an ID the partner's ID when
 * colour and text agree. Settings, sync state and store faults must be in place before the call
 * that is to meet them.
 */
#include "engine/items/notes/clsNoteProcessor.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/notes/Notes_testing.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class NoteImportTest : public testing::NotesWorldTest {
 protected:
  // This hides the base's Received, so tests that need raw lines or none at all must call
  // NotesWorldTest::Received by its full name.
  std::string Received(const std::string& type, const std::string& id, int32_t color,
                       const std::string& cats, const std::string& subject,
                       const std::string& body) {
    return NotesWorldTest::Received(Header(type, id), Lines(color, cats, subject, body));
  }
  int32_t DeletedCount() { return s_.deleted.Items().Count(); }
};

// ---------------------------------------------------------------------------
// The import

TEST_F(NoteImportTest, AnUpdateForAMissingNoteMakesItWithEverythingItCarries) {
  // With this setting the new note gets "TovimerNew" after the categories that came in the
  // message.
  g_->settings.UseTovimerCats = true;
  const std::string file = Received("NTEUPD", "PC2_000007", 4, "Home", "Shop", "milk\r\neggs");
  EXPECT_EQ(Import("NTEUPD", file), 0);

  const ol::mapi::Message note = OnlyNote();
  ASSERT_FALSE(note.IsNothing());
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|milk\r\neggs|4|PC2_000007"));
  EXPECT_EQ(note.Categories(), "Home, TovimerNew");
  EXPECT_EQ(Named(note, "kxFldID"), "PC1_F000003");
  EXPECT_FALSE(Named(note, "kxToviLMT").empty());
  EXPECT_THAT(LogWith("clsNoteProc.pmsgImpNote: New Noteitem created : Shop ID: PC2_000007"),
              SizeIs(1));
}

TEST_F(NoteImportTest, EqualColourAndCategoriesStillSaveAndStamp) {
  const ol::mapi::Message note = Note("Shop", "milk", 3, "PC2_000007", "Home");
  const std::string file = Received("NTEUPD", "PC2_000007", 3, "Home", "Shop", "milk");
  EXPECT_EQ(Import("NTEUPD", file), 0);
  // The handle was taken before the import, so a stamp seen through it proves that the existing
  // note was saved, not replaced by a copy.
  EXPECT_FALSE(Named(note, "kxToviLMT").empty());
  EXPECT_THAT(Notes(s_.notes), SizeIs(1));
  EXPECT_THAT(LogWith("Update processed for Noteitem: Shop ID: PC2_000007"), SizeIs(1));
}

TEST_F(NoteImportTest, SyncDataFindsANoteWithoutIDByColourAndText) {
  // SYNNTE data is imported into the folder held here.
  g_->goSyncFld = s_.notes;
  Note("Shop (mine)", "milk\r\neggs ", 3);  // the same text, one blank more
  Note("Other", "milk\r\neggs", 2);         // another colour
  const std::string file = Received("SYNNTE", "PC2_000007", 3, "", "Shop", "milk\r\neggs");
  // Both texts are compared without line breaks and trimmed, so each becomes "milkeggs". The note
  // in colour 2 is ruled out by its colour before its text is read.
  EXPECT_EQ(Import("SYNNTE", file), 0);

  // Only the ID is taken over: the note keeps its own subject and the blank at the end of its
  // text.
  EXPECT_THAT(Notes(s_.notes),
              ElementsAre("Shop (mine)|milk\r\neggs |3|PC2_000007", "Other|milk\r\neggs|2|"));
  EXPECT_EQ(DeletedCount(), 0) << "no temporary note came and went";
  EXPECT_EQ(g_->giSyncItemsImported, 1);
  EXPECT_THAT(LogWith("existing Noteitem found; ID is set to: PC2_000007"), SizeIs(1));
}

TEST_F(NoteImportTest, SyncDataOfAnEmptyFolderMakeNewNotesAndReuseTheFolder) {
  g_->goSyncFld = s_.notes;
  // This flag switches off the search for a match, so the note below stays without an ID and a
  // second "Shop" is made beside it.
  g_->gbSyncFldWasEmpty = true;
  Note("Shop", "milk", 3);  // would match, but the folder was empty when the sync began
  EXPECT_EQ(Import("SYNNTE", Received("SYNNTE", "PC2_000007", 3, "", "Shop", "milk")), 0);
  // The second message lands in the same folder without a look-up.
  monitor_->folders.clear();
  // With the monitor's folders gone, this import can succeed only with the folder kept from the
  // first one.
  EXPECT_EQ(Import("SYNNTE", Received("SYNNTE", "PC2_000008", 1, "", "Call", "Ann")), 0);

  EXPECT_THAT(Notes(s_.notes),
              ElementsAre("Shop|milk|3|", "Shop|milk|3|PC2_000007", "Call|Ann|1|PC2_000008"));
  EXPECT_EQ(g_->giSyncItemsImported, 2);
}

// Unlike NTEUPD, which overwrites the note with the same ID, CPNWNT gives way to it: the text
// stays "old" and the call returns 900.
TEST_F(NoteImportTest, ACompareNoteAlreadyHereIsRefused) {
  Note("Shop", "old", 3, "PC2_000007");
  EXPECT_EQ(Import("CPNWNT", Received("CPNWNT", "PC2_000007", 3, "", "Shop", "new")), 900);
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|old|3|PC2_000007"));
  EXPECT_THAT(LogWith("note already present, note found during compare on other computer is "
                      "skipped"),
              SizeIs(1));
}

TEST_F(NoteImportTest, AHeaderAloneStillMakesTheNoteWithItsIDs) {
  const std::string file = NotesWorldTest::Received(Header("NTENEW", "PC2_000009"), {});
  EXPECT_EQ(Import("NTENEW", file), 0);
  EXPECT_THAT(LogWith("clsNoteProcessor.ImportNoteData: MESSAGE CONTAINS NO DATA!!"), SizeIs(1));
  // Subject and text stay empty and the colour is 0, yet the ID from the header is there, so later
  // messages can find the note.
  EXPECT_THAT(Notes(s_.notes), ElementsAre("||0|PC2_000009"));
  EXPECT_EQ(Named(OnlyNote(), "kxFldID"), "PC1_F000003");
}

TEST_F(NoteImportTest, BodyLinesKeepTheirBreaksAndAnOldWritersSeparatorCutsTheRest) {
  // From an older writer: a body line holding the separator starts an
  // unknown key, and it and the lines after it are lost.
  const std::string old_file = NotesWorldTest::Received(
      Header("NTENEW", "PC2_000001"), {"Color #$# 1", "Categories #$#  ", "Subject #$# List",
                                       "Body #$# first", "a #$# b", "second"});
  // "a #$# b" is read as key "a" with value "b". The key is unknown, so "second" is dropped with
  // it and only "first" remains of the text.
  EXPECT_EQ(Import("NTENEW", old_file), 0);
  // From this writer, the same line arrives whole.
  const std::string file = NotesWorldTest::Received(
      Header("NTENEW", "PC2_000002"), {"Color #$# 1", "Categories #$#  ", "Subject #$# List",
                                       "Body #$# first", "a # $# b", "second"});
  // "# $#" does not contain the separator, so the line counts as more text, joined with a line
  // break. The blank is not taken out again on import.
  EXPECT_EQ(Import("NTENEW", file), 0);
  EXPECT_THAT(Notes(s_.notes), ElementsAre("List|first|1|PC2_000001",
                                           "List|first\r\na # $# b\r\nsecond|1|PC2_000002"));
}

TEST_F(NoteImportTest, TwoFailedSavesLeaveASavedCopyWithItsSubject) {
  // Read before the import, because the original is gone afterwards.
  const std::string entry_id = Note("Shop", "old", 3, "PC2_000007").EntryID();
  // The two failures apply to this one entry. The copy has another entry ID, so its save goes
  // through.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 2, entry_id);
  EXPECT_EQ(Import("NTEUPD", Received("NTEUPD", "PC2_000007", 3, "", "Shop", "new")), 0);

  // One note with the new text means that the copy took the original's place and did not join it.
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|new|3|PC2_000007"));
  EXPECT_NE(OnlyNote().EntryID(), entry_id);
  EXPECT_EQ(Named(OnlyNote(), "kxFldID"), "PC1_F000003");
  EXPECT_FALSE(Named(OnlyNote(), "kxToviLMT").empty());
}

TEST_F(NoteImportTest, ANoteThatCannotBeSavedKeepsItsMessageAndLeavesNoCopy) {
  const ol::mapi::Message note = Note("Shop", "old", 3, "PC2_000007");
  // No entry is named here, so the save of a replacement copy fails as well as that of the note
  // itself.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCallFailed, 50);
  const std::string file = Received("NTEUPD", "PC2_000007", 3, "", "Shop", "new");
  EXPECT_EQ(Import("NTEUPD", file), 890);
  // The faults are lifted before the folder is read, so the checks see what the import left
  // behind.
  w_.Faults().Clear();
  EXPECT_THAT(Notes(s_.notes), SizeIs(1));
  EXPECT_EQ(OnlyNote().EntryID(), note.EntryID());

  // A store that takes nothing keeps it as well, under its own number.
  w_.Faults().SetDiskFull();
  // The same file is imported again. A full store is told apart from the failed saves above by its
  // own return value.
  EXPECT_EQ(Import("NTEUPD", file), clsProtocolProc::kKeptUnapplied);
  w_.Faults().SetDiskFull(false);
  EXPECT_THAT(Notes(s_.notes), SizeIs(1));
}

TEST_F(NoteImportTest, SyncMergeNeedsTheFolderSyncedWithTheSender) {
  g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  // The message comes from PC2, but the folder is synced with PC3 only, so the import must refuse
  // it.
  SyncWith(s_.notes, {"PC3"});
  const std::string file = Received("SYNWNT", "PC2_000007", 3, "", "Shop", "milk");
  EXPECT_EQ(Import("SYNWNT", file), 890);
  EXPECT_THAT(Notes(s_.notes), IsEmpty());
  // The refusal leaves two marks: this registry value, and the request below to fetch the data
  // again.
  EXPECT_EQ(
      g_->registry->GetLongValue(os::HKEY_CURRENT_USER, g_->settingsKey, "NoteMergeMsg", true), 1);
  EXPECT_TRUE(g_->goRemDataProc->GetDataAgain());
  EXPECT_THAT(LogWith("folder to import new synced note in is not found or not synced"), SizeIs(1));

  SyncWith(s_.notes, {"PC2"});
  // The file refused before is accepted unchanged once the folder is synced with its sender.
  EXPECT_EQ(Import("SYNWNT", file), 0);
  EXPECT_THAT(Notes(s_.notes), ElementsAre("Shop|milk|3|PC2_000007"));
  // The refused attempt was not counted.
  EXPECT_EQ(g_->goRemDataProc->SyncMergeImpCounter(), 1);
  // The processor was built on the globals that hold it, so it is let go while they are still
  // whole.
  g_->goRemDataProc.reset();
}

// ---------------------------------------------------------------------------
// The logical-ID search

class NoteSearchTest : public testing::NotesWorldTest {
 protected:
  // The search fills item when the first match is wanted and items when all are; this puts either
  // into one list. An unset items and an empty one look the same here, so tests that care check
  // items directly.
  std::vector<std::string> Subjects(const clsNoteProcessor::FoundNotes& f) {
    std::vector<std::string> out;
    if (!f.item.IsNothing()) out.push_back(f.item.Subject());
    if (f.items)
      for (const ol::mapi::Message& m : *f.items) out.push_back(m.Subject());
    return out;
  }
};

// The colour restricts the table, then the texts are compared with case. For "Buy milk\r\n " the
// line break goes first and trimming takes the blank, which leaves "Buy milk". The ID matters only
// when no_id is set.
TEST_F(NoteSearchTest, ANoteIsFoundByItsColourAndText) {
  Note("plain", "Buy milk", 3);
  Note("with ID", "Send card", 3, "PC1_000004");
  // The mark is stored in the ID property, so this note would count as having an ID if only those
  // without were asked for.
  Note("duplicate", "Call Bob", 3, "duplicateID");
  const struct {
    const char* what;
    const char* body;
    int32_t color;
    bool no_id;
    std::vector<std::string> found;
  } cases[] = {
      {"the same text", "Buy milk", 3, false, {"plain"}},
      {"with a line break and a blank after it", "Buy milk\r\n ", 3, false, {"plain"}},
      {"one letter's case", "buy milk", 3, false, {}},
      {"another colour", "Buy milk", 1, false, {}},
      {"a note with an ID, when only those without are asked", "Send card", 3, true, {}},
      {"a note without an ID, when only those without are asked", "Buy milk", 3, true, {"plain"}},
      {"a duplicate's mark is no reason to pass it", "Call Bob", 3, false, {"duplicate"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Subjects(notes_->FindNoteOnLogicalID(s_.notes, c.body, c.color, c.no_id, false)),
              c.found);
  }
}

TEST_F(NoteSearchTest, AllMatchesGiveEveryCopyAndTheDuplicateToolUsesThem) {
  const ol::mapi::Message first = Note("a", "Call", 2, "PC1_000001");
  Note("b", "Call", 2, "PC1_000002");
  Note("c", "Call\r\n", 2);
  Note("d", "Call", 4);
  // "c" matches because its line break is ignored; "d" has the same text but another colour.
  EXPECT_THAT(Subjects(notes_->FindNoteOnLogicalID(s_.notes, "Call", 2, false, true)),
              ElementsAre("a", "b", "c"));
  EXPECT_THAT(Subjects(notes_->FindNoteOnLogicalID(s_.notes, "Nobody", 2, false, true)), IsEmpty());
  // The folder monitor's look-up takes the text and colour of the note's
  // identity.
  const auto found =
      fldmon().FindItemsOnLogicalID(s_.notes, first, fldmon().GetItemLogicalIDs(first));
  ASSERT_TRUE(found);
  // The note that the look-up starts from is among the three, so a caller looking for duplicates
  // must expect to meet it.
  EXPECT_THAT(*found, SizeIs(3));
}

TEST_F(NoteSearchTest, EmptyFoldersAndFoldersWithoutNotesGiveNothing) {
  // An empty folder returns before the list is set up, so items is unset even though all matches
  // were asked for.
  EXPECT_FALSE(notes_->FindNoteOnLogicalID(s_.notes, "x", 3, false, true).items);
  EXPECT_THAT(LogWith("FindNoteOnLogicalID"), IsEmpty()) << "an empty folder logs nothing";

  // For this year the property tags are read from the first note in the folder, not from the
  // folder itself.
  g_->outlookYear = 2000;
  // This item is not a note, so the walk passes over it and the colour tag stays 0, which ends the
  // search.
  w_.NewItem(s_.projects).Set("Subject", "Hello").Save();
  const auto found = notes_->FindNoteOnLogicalID(s_.projects, "Hello", 0, false, true);
  EXPECT_FALSE(found.items);
  EXPECT_THAT(LogWith("clsNoteProc.FindNoteOnLogicalID: hex tag in Projects not set: no "
                      "noteitem in this folder found"),
              SizeIs(1));
  // A folder with a note names the tags from it.
  Note("plain", "Buy milk", 3);
  EXPECT_THAT(Subjects(notes_->FindNoteOnLogicalID(s_.notes, "Buy milk", 3, false, false)),
              ElementsAre("plain"));
  // Just one such line: the search in Projects found no note to read tags from and never got as
  // far as logging them.
  EXPECT_THAT(LogWith("clsNoteProc.FindNoteOnLogicalID: hex Color tag: "), SizeIs(1));
}

TEST_F(NoteSearchTest, FoldersOfOneNameInTwoStoresKeepTheirOwnTags) {
  // Same name, different store: only the store ID tells the two folders apart in the kept tags.
  const ol::mapi::Folder other = s_.archiveRoot.Folders().Add("Notes", Variant(int32_t{12}));
  // Named properties the archive store learns in another order than the
  // personal one.
  w_.NewItem(other).Named(ol::kProgramSet, "kxOther", "x").Save();
  Note("here", "Buy milk", 3);
  w_.NewItem(other).Set("Subject", "there").Set("Body", "Buy milk").Set("Color", 3).Save();
  // The processor keeps the tags of one folder at a time, so each search here replaces those of
  // the other. The second round checks that going back to the first store resolves its tags
  // afresh.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    EXPECT_THAT(Subjects(notes_->FindNoteOnLogicalID(s_.notes, "Buy milk", 3, true, false)),
                ElementsAre("here"));
    EXPECT_THAT(Subjects(notes_->FindNoteOnLogicalID(other, "Buy milk", 3, true, false)),
                ElementsAre("there"));
  }
}

}  // namespace
}  // namespace tov
