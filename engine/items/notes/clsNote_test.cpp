/*
 * Runs notes through the note writer and reads back what it leaves behind: the files in each
 * partner's folder, the properties stamped on the note, the log and the calls recorded in mon_.
 * Some tests give CreateNoteDataFiles a folder and let it find the partners; others wrap one note
 * and hand CreateMsgData the partners and the action. The stamp kxToviLMT runs through most of the
 * checks, since it shows whether the writer regards the note as dealt with.
 */
#include "engine/items/notes/clsNote.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "engine/items/notes/Notes_testing.h"
#include "engine/syncdata/clsCreateSyncData.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class NoteWriterTest : public testing::NotesWorldTest {
 protected:
  std::unique_ptr<clsNote> Wrap(const ol::mapi::Message& note) {
    // CreateMsgData takes neither note nor folder, so both are set here before a test calls it.
    auto w = std::make_unique<clsNote>(*g_);
    w->SetNoteItem(note, s_.notes);
    return w;
  }
  // The compare data written for a partner, by their first lines.
  std::vector<std::string> CompareTypes(const std::string& partner) {
    std::vector<std::string> out;
    const auto dir = tmp_.path() / "server" / "PC1" / partner / "Compare";
    // Iterating a directory that does not exist throws, so a partner without compare data gives an
    // empty list instead.
    if (!std::filesystem::exists(dir)) return out;
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir))
      names.push_back(e.path().filename().string());
    // Directory iteration has no fixed order. Sorting by name lets a test take back() as the file
    // with the highest name.
    std::sort(names.begin(), names.end());
    for (const std::string& n : names) out.push_back(Content(partner, "Compare/" + n));
    return out;
  }
  void MakeCompareFolders() {
    for (const char* p : {"PC2", "PC3"})
      std::filesystem::create_directories(tmp_.path() / "server" / "PC1" / p / "Compare");
  }
  std::string OnlyFile(const std::string& partner) {
    const std::vector<std::string> files = Files(partner);
    // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a value.
    // With no file the caller compares against an empty text and fails there too.
    EXPECT_THAT(files, SizeIs(1)) << partner;
    return files.empty() ? std::string() : Content(partner, files[0]);
  }
};

TEST_F(NoteWriterTest, ANoteTravelsAsItsHeaderAndFourLinesToEverySyncedPartner) {
  const ol::mapi::Message note = Note("Shop", "milk\r\neggs", 3, "PC1_000042");
  // The expected times are read before the call, because the writer stamps properties on this same
  // note.
  const std::string created = os::date::FormatFixed(note.CreationTime());
  const std::string modified = os::date::FormatFixed(note.LastModificationTime());
  const std::string path = fldmon().CreateFolderPathAndType(s_.notes, false);

  notes_->CreateNoteDataFiles(note, s_.notes, clsNote::kUpdate, nullptr);

  // The body comes last and its own line break is written as it is, so "eggs" stands on a line
  // without a field name. Empty categories still get their line, with nothing after the separator
  // but a blank.
  const std::string expected = "NTEUPD#$SYN#$PC1_000042#%" + created + "#%" + modified + "#%" +
                               path +
                               "\r\nColor #$# 3\r\nCategories #$#  \r\nSubject #$# Shop\r\n"
                               "Body #$# milk\r\neggs";
  const std::string pc2 = OnlyFile("PC2");
  // Trailing line breaks are left out of the comparison. For an empty file find_last_not_of gives
  // npos, and npos + 1 wraps to 0, so substr yields an empty text rather than throwing.
  EXPECT_EQ(pc2.substr(0, pc2.find_last_not_of("\r\n") + 1), expected);
  EXPECT_EQ(OnlyFile("PC3"), pc2) << "two partners, two equal files";
  EXPECT_THAT(Files("PC4"), IsEmpty()) << "the folder is not synced with PC4";
  EXPECT_EQ(Named(note, "kxFldID"), "PC1_F000003");
  EXPECT_FALSE(Named(note, "kxToviLMT").empty());
}

TEST_F(NoteWriterTest, APartnerWhoseFileFailsGetsTheNoteAtTheNextInspection) {
  // PC3's folder lies on a second share that can be switched between read-only and writable, so
  // its file can fail while PC2's succeeds.
  const std::filesystem::path refused = tmp_.path() / "other" / "PC1" / "PC3";
  std::filesystem::create_directories(refused);
  os::NetworkTable::Host& other = lan_.AddHost("OTHER");
  other.Share("Other", tmp_.path() / "other").ReadOnly("Other");
  pc3_->SavePathLAN("\\\\OTHER\\Other\\PC1\\PC3");
  const ol::mapi::Message note = Note("Shop", "milk", 3, "PC1_000042");

  notes_->CreateNoteDataFiles(note, s_.notes, clsNote::kUpdate, nullptr);
  EXPECT_THAT(Files("PC2"), SizeIs(1));
  EXPECT_TRUE(std::filesystem::is_empty(refused));
  // One failed partner is enough to withhold the stamp, although PC2 has its file. kxInspect is
  // set instead, which marks the note for another pass.
  EXPECT_EQ(Named(note, "kxToviLMT"), "");
  EXPECT_TRUE(fldmon().GetNamedProp(note, "kxInspect", 2).ToBool());

  other.ReadOnly("Other", false);
  notes_->CreateNoteDataFiles(note, s_.notes, clsNote::kUpdate, nullptr);
  // The repeat goes to both partners, not just the one that failed, so PC2 now holds two files for
  // the same note.
  EXPECT_THAT(Files("PC2"), SizeIs(2));
  EXPECT_FALSE(std::filesystem::is_empty(refused));
  EXPECT_FALSE(Named(note, "kxToviLMT").empty());
}

TEST_F(NoteWriterTest, ANeverSentNoteGetsItsIDFirstAndComparesAsNew) {
  MakeCompareFolders();
  const ol::mapi::Message note = Note("Call Ann", "soon", 1);
  auto w = Wrap(note);
  ASSERT_TRUE(w->IsNew());
  w->CreateMsgData({pc2_}, clsNote::kCompare);

  // The ID of a note is drawn from the counter named LastAppointmentID, and the note can be found
  // by it afterwards.
  EXPECT_THAT(mon_->calls, ::testing::Contains("GetNextItemID(LastAppointmentID)"));
  EXPECT_FALSE(ByID("PC1_000001").IsNothing());
  ASSERT_THAT(CompareTypes("PC2"), SizeIs(1));
  EXPECT_THAT(CompareTypes("PC2")[0], ::testing::StartsWith("CMPNTN#$SYN#$PC1_000001#%"));
  EXPECT_THAT(mon_->calls, ::testing::Contains("AddIDtoItemIDs(PC1_000001)"));

  // Once it has an ID its compare data are typed as known.
  auto again = Wrap(ByID("PC1_000001"));
  // PC3 is used for the second round so that its folder holds exactly one compare file to look at.
  again->CreateMsgData({pc3_}, clsNote::kCompare);
  ASSERT_THAT(CompareTypes("PC3"), SizeIs(1));
  EXPECT_THAT(CompareTypes("PC3")[0], ::testing::StartsWith("CMPNTE#$"));
}

TEST_F(NoteWriterTest, TheChangedMarkGoesOnlyFromNewAndChangedNotes) {
  MakeCompareFolders();
  g_->settings.UseTovimerCats = true;
  // The kSyncData case needs this job; without it the call ends in error 920, as the last test
  // shows.
  g_->goCreateSyncData = std::make_shared<clsCreateSyncData>(*g_);
  const struct {
    int32_t action;
    const char* type;
    bool removed;
  } cases[] = {{clsNote::kUpdate, "NTEUPD", true},
               {clsNote::kSyncData, "SYNNTE", false},
               {clsNote::kSyncMerge, "SYNWNT", false},
               {clsNote::kCmpNew, "CPNWNT", false},
               {clsNote::kCompare, "CMPNTE", false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.type);
    // Each case gets its own note, PC1_000100 to PC1_000104, because the update case changes the
    // categories of the note it is given.
    const std::string id = "PC1_00010" + std::to_string(n++);
    Note("Shop", "milk", 3, id, "Home;TovimerChanged");
    Wrap(ByID(id))->CreateMsgData({pc2_}, c.action);
    std::vector<std::string> files = Files("PC2");
    // What does not end in .txt is dropped, so that files.back() below is a message file.
    std::erase_if(files, [](const std::string& f) { return !f.ends_with(".txt"); });
    const std::string last =
        c.action == clsNote::kCompare ? CompareTypes("PC2").back() : Content("PC2", files.back());
    EXPECT_EQ(last.substr(0, 6), c.type);
    // The file and the stored note must agree: for the update both read "Home", for the other
    // actions both keep the mark.
    const std::string kept = c.removed ? "Home" : "Home, TovimerChanged";
    EXPECT_THAT(last, HasSubstr("\r\nCategories #$# " + kept + "\r\n"));
    EXPECT_EQ(ByID(id).Categories(), kept);
  }
  // The job was built on the globals that hold it, so it is released while they still exist.
  g_->goCreateSyncData.reset();
}

// The folder-ID notice is a real window the person closes.
class NoteWriterWindowTest : public testing::NotesWorldTest {
 protected:
  NoteWriterWindowTest() : NotesWorldTest(true) {}
  forms::testing::ScriptedUi user_{machine_};
};

TEST_F(NoteWriterWindowTest, AnInvalidFolderIDIsToldOnceAndStillStamps) {
  mon_->folder_ids[s_.notes.EntryID()] = "--";
  Note("Shop", "milk", 3, "PC1_000042");
  // The answer is scripted before the first call, because the window opens inside CreateMsgData.
  user_.On("frmMessage").Click("cmdOk");
  clsNote w(*g_);
  w.SetNoteItem(ByID("PC1_000042"), s_.notes);
  w.CreateMsgData({pc2_}, clsNote::kUpdate);
  // The same object is used twice on purpose: the window appears once, while the log gets a line
  // for each call.
  w.CreateMsgData({pc2_}, clsNote::kUpdate);

  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_THAT(user_.ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_THAT(LogWith("clsNote.CreateMsgData: FolderID for folder Notes is Invalid:--"), SizeIs(2));
  EXPECT_EQ(Named(ByID("PC1_000042"), "kxFldID"), "--");
  EXPECT_FALSE(Named(ByID("PC1_000042"), "kxToviLMT").empty());
}

TEST_F(NoteWriterTest, AReadOnlyOrUnsyncedFolderWritesAndStampsNothing) {
  const ol::mapi::Message note = Note("Shop", "milk", 3, "PC1_000042");
  mon_->read_only.insert(s_.notes.EntryID());
  notes_->CreateNoteDataFiles(note, s_.notes, clsNote::kUpdate, nullptr);
  EXPECT_THAT(LogWith("clsNote.CreateDataFiles: PC1_000042 folder is READ-ONLY"), SizeIs(1));
  // Read-only is lifted first, so that the missing sync entry alone can stop the second call.
  mon_->read_only.clear();
  mon_->synced.erase(s_.notes.EntryID());
  notes_->CreateNoteDataFiles(note, s_.notes, clsNote::kUpdate, nullptr);

  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_TRUE(Named(note, "kxToviLMT").empty());
}

TEST_F(NoteWriterTest, ASyncDataFailureGivesTheSyncErrorTextAnd920) {
  const ol::mapi::Message note = Note("Shop", "milk", 3, "PC1_000042");
  // No sync-data job: the folder path cannot be read.
  std::string text;
  auto w = Wrap(note);
  EXPECT_EQ(os::testing::ErrorOf([&] { w->CreateMsgData({pc2_}, clsNote::kSyncData, &text); }),
            920);
  // The text is filled in although the call raises. It carries the number of the underlying error,
  // 91, while the caller sees 920.
  EXPECT_THAT(text, HasSubstr("Error during creation of sync data for note: Shop\r\nkxSCid: "
                              "PC1_000042\r\nError nr: 91: "));
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_TRUE(Named(note, "kxToviLMT").empty());

  // The same failure of a changed note is only reported.
  g_->goProtProc.reset();
  // ErrorOf gives 0 when nothing is raised. The failure shows only in the stamp, which stays
  // empty.
  EXPECT_EQ(os::testing::ErrorOf([&] { Wrap(note)->CreateMsgData({pc2_}, clsNote::kUpdate); }), 0);
  EXPECT_TRUE(Named(note, "kxToviLMT").empty());
}

}  // namespace
}  // namespace tov
