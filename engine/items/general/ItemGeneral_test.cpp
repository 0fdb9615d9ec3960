/*
 * Checks the helpers that items of all kinds share: reading a data file into key and value rows,
 * side files for bodies, the escaping of separators, telling item kinds apart, open inspectors,
 * categories and sharing marks. Most tests use a simulated Outlook and a temporary folder, and
 * many run a table of cases through one function. Settings, log and recorded events belong to the
 * fixture, so loops set or clear what they depend on in each round. What a function did is often
 * read from the log or the events and not just from its result.
 */
#include "engine/items/general/ItemGeneral.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using Row = ItemGeneral::TxtDataRow;

// Adds only a reader for data files to the shared item world; the other tests use the world's
// folders, faults and logs directly.
class ItemGeneralTest : public testing::ItemWorldTest {
 protected:
  // Reads a file of these bytes; skip_header: the caller read the header.
  std::vector<Row> Read(const std::string& bytes, bool& has_data, bool skip_header = false) {
    const std::string path = WriteFile("msg.txt", bytes);
    os::TextFile file(machine_.files(), path, os::TextFile::Mode::Input);
    // Takes the first line away before the import, so for a file with only a header the import
    // starts at the end of the file.
    if (skip_header) file.LineInput();
    return ItemGeneral::ImportTxtData(g(), file, has_data);
  }
};

// ---------------------------------------------------------------------------
// Body lines

struct LinesCase {
  // Shown by SCOPED_TRACE when a case fails.
  const char* name;
  std::string bytes;
  // The expected key and value pairs, in file order.
  std::vector<Row> rows;
};

// Only the data file's own extension gives way: folders named ".txt" or
// ".TXT" keep their names.
TEST(ItemFilePathTest, OnlyTheExtensionOfTheDataFileIsReplaced) {
  // The first two paths have folders that end like the data file, so replacing the first ".txt"
  // found would rename a folder. The last has no extension and simply gets ".msg" added.
  const struct {
    const char* data;
    const char* item;
  } cases[] = {
      {"\\\\SERVER\\a.txt\\PCA\\PCB\\000001.txt", "\\\\SERVER\\a.txt\\PCA\\PCB\\000001.msg"},
      {"C:\\Data.TXT\\B.TXT\\000002.TXT", "C:\\Data.TXT\\B.TXT\\000002.msg"},
      {"C:\\Out\\000003", "C:\\Out\\000003.msg"},
  };
  for (const auto& c : cases) EXPECT_EQ(ItemGeneral::ItemFilePath(c.data), c.item) << c.data;
}

// A line with "#$#" starts a row; a line without it continues the value before it, joined by CR
// LF. One character on each side of the separator is dropped, whatever it is, and the rest is
// trimmed. So "Subject#$#Hi" gives "Subjec" and "i", and writers must put a blank on both sides.
TEST_F(ItemGeneralTest, BodyLinesBecomeRowsInFileOrder) {
  // The first line is the header and never becomes a row, not even when it holds the separator, as
  // the second case shows.
  const std::string head = "APPUPD#$A#%12#$x#%3\r\n";
  // Repeated keys stay separate rows, a row with an empty key is dropped, and "@DEL@" passes
  // through as a plain value. A lone LF belongs to the text, while a lone CR ends a line and
  // therefore comes back as CR LF.
  const std::vector<LinesCase> cases = {
      {"header only", head, {}},
      {"header holding the separator", "APPUPD#$A#$#%x\r\nSubject #$# Hi\r\n", {{"Subject", "Hi"}}},
      {"empty value",
       head + "Subject #$# \r\nLocation #$#    \r\n",
       {{"Subject", ""}, {"Location", ""}}},
      {"blanks around the value", head + "Subject #$#   Hi there  \r\n", {{"Subject", "Hi there"}}},
      {"no blanks around the separator", head + "Subject#$#Hi\r\n", {{"Subjec", "i"}}},
      {"characters, not bytes, dropped", head + "Grüß#$#éx\r\n", {{"Grü", "x"}}},
      {"two blanks before the separator", head + "MemberAdd  #$# Ann\r\n", {{"MemberAdd", "Ann"}}},
      {"continuation with an empty line",
       head + "Body #$# a\r\n\r\nb\r\n",
       {{"Body", "a\r\n\r\nb"}}},
      {"last record over several lines",
       head + "Subject #$# s\r\nBody #$# a\r\nb\r\nc",
       {{"Subject", "s"}, {"Body", "a\r\nb\r\nc"}}},
      {"identical lines at the end",
       head + "Categories #$# A\r\nCategories #$# A\r\n",
       {{"Categories", "A"}, {"Categories", "A"}}},
      {"a deleted field", head + "Location #$# @DEL@\r\n", {{"Location", "@DEL@"}}},
      {"separator further on a continuation",
       head + "Body #$# a\r\nx #$# y\r\n",
       {{"Body", "a"}, {"x", "y"}}},
      {"empty key", head + " #$# y\r\n", {}},
      {"lone LF stays, lone CR ends a line",
       head + "Body #$# a\nb\rc\r\n",
       {{"Body", "a\nb\r\nc"}}},
  };
  for (const LinesCase& c : cases) {
    SCOPED_TRACE(c.name);
    bool has_data = false;
    EXPECT_EQ(Read(c.bytes, has_data), c.rows);
    // A file with only a header counts as having data when the import reads the header itself;
    // AFileAtItsEndHasNoData shows the other case.
    EXPECT_TRUE(has_data);
  }
}

TEST_F(ItemGeneralTest, TheLogListsTheRowsButNoConferencePassword) {
  bool has_data = false;
  Read("APPNEW#$A\r\nSubject #$# Hi\r\nConferenceServerPassword #$# secret\r\n", has_data);
  // The log must show that the password row was there, but with "***" in place of its value.
  EXPECT_THAT(LogWith("Properties to update"),
              ElementsAre("ItemGeneral.ImportTxtData: file imported into object. Properties to "
                          "update:  Subject:Hi ConferenceServerPassword:***"));
}

TEST_F(ItemGeneralTest, AFileAtItsEndHasNoData) {
  // Starts as true, so the false expected below must have been set by the import.
  bool has_data = true;
  EXPECT_THAT(Read("CNTNEW#$C#%x\r\n", has_data, /*skip_header=*/true), IsEmpty());
  EXPECT_FALSE(has_data);
  EXPECT_THAT(LogWith("NO DATA"),
              ElementsAre("ItemGeneral.ImportTxtData: MESSAGE CONTAINS NO DATA!!"));
}

TEST_F(ItemGeneralTest, ALineStartingWithTheSeparatorFailsTheWholeFile) {
  bool has_data = false;
  try {
    // The separator is the very start of the third line, so there is no character before it that
    // could be dropped as the blank. The good lines around it do not help: the whole import ends
    // with error 5.
    Read("APPUPD#$A\r\nSubject #$# s\r\n#$# b\r\nLocation #$# l\r\n", has_data);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 5);
    EXPECT_EQ(e.Source(), "ItemGeneral.ImportTxtData");
  }
  const auto lines = LogWith("ItemGeneral.ImportTxtData: error# not displayed 5 ");
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_NE(lines[0].find("line 3"), std::string::npos) << lines[0];
  // The summary of the rows is not logged, since the import did not reach its end.
  EXPECT_THAT(LogWith("Properties to update"), IsEmpty());
}

TEST_F(ItemGeneralTest, ASeparatorTooFarIntoALineOverflows) {
  bool has_data = false;
  try {
    // The separator begins at character 32764. With its three characters and the blank after it,
    // the value begins at 32768, one more than a signed 16-bit number can hold, and error 6 is
    // expected.
    Read("APPUPD#$A\r\n" + std::string(32763, 'k') + "#$# v\r\n", has_data);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
}

TEST_F(ItemGeneralTest, SideFileRoundTrip) {
  const std::string msg = WriteFile("000123.txt", "DLSUPD#$x\r\n");
  // The body goes beside the data file under the same name with ".rtf", so both functions are
  // given the path of the data file.
  ItemGeneral::SaveRTFbody(g(), msg, "{\\rtf1 a}\rline two");
  EXPECT_THAT(LogWith("SaveRTFbody"),
              ElementsAre("ItemGeneral.SaveRTFbody: body saved in RTF file " +
                          (tmp_.path() / "000123.rtf").string()));
  // The text does not come back byte for byte: the lone CR returns as CR LF, and the last line
  // gets a CR LF it did not have.
  EXPECT_EQ(ItemGeneral::ImportBody(g(), msg), "{\\rtf1 a}\r\nline two\r\n");

  const std::string other = (tmp_.path() / "000124.txt").string();
  // A missing side file is no error: the body is empty and the log names the file looked for.
  EXPECT_EQ(ItemGeneral::ImportBody(g(), other), "");
  EXPECT_THAT(LogWith("ImportBody"),
              ElementsAre("ItemGeneral.ImportBody: file " + (tmp_.path() / "000124.rtf").string() +
                          " not found!"));
  WriteFile("000125.rtf", "");
  EXPECT_EQ(ItemGeneral::ImportBody(g(), (tmp_.path() / "000125.txt").string()), "");
  // Still one line, the one from the missing file: an empty side file also gives an empty body but
  // is not logged.
  EXPECT_THAT(LogWith("ImportBody"), SizeIs(1));
}

TEST_F(ItemGeneralTest, AnUnreadableSideFileIsError900) {
  // A folder with the name of the side file exists but cannot be read as a file, which sets this
  // case apart from a missing one.
  std::filesystem::create_directory(tmp_.path() / "000126.rtf");
  try {
    ItemGeneral::ImportBody(g(), (tmp_.path() / "000126.txt").string());
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 900);
  }
  EXPECT_THAT(LogWith("in proc: ItemGeneral.ImportBody"), SizeIs(1));
}

TEST(MakeSafe, PutsABlankAfterTheHashOfEachSeparator) {
  using ItemGeneral::SafeFor;
  // The place where a value is written decides which separators are broken up, since only those
  // would end the value there.
  struct Case {
    const char* value;
    SafeFor where;
    const char* safe;
  };
  // A header field guards "#%", "#$" and "#*", while a part of a user field guards only "#%" and
  // leaves "#$" alone. In "a#$#$#b" two separators share a hash, so both get a blank: "a# $# $#b".
  // Link names guard ";*" and member names "*$", so there the blank follows the semicolon or the
  // star.
  const Case cases[] = {
      {"a#%b#$c#*d", SafeFor::kHeaderField, "a# %b# $c# *d"},
      {"a#$#$#b\r\nc", SafeFor::kKeyLine, "a# $# $#b\r\nc"},
      {"a#%b#$c", SafeFor::kUdfPart, "a# %b#$c"},
      {"a#$b#*1", SafeFor::kCompactCategory, "a# $b#*1"},
      {"Ann;*x", SafeFor::kLinkName, "Ann; *x"},
      {"Bob*$x*$$", SafeFor::kMemberName, "Bob* $x* $$"},
      {"plain", SafeFor::kKeyLine, "plain"},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemGeneral::MakeSafe(c.value, c.where), c.safe) << c.value;
}

// ---------------------------------------------------------------------------
// Kinds

TEST_F(ItemGeneralTest, KindsInBothViews) {
  using Test = bool (*)(const ol::Object&);
  // The order of this table is also the order of the words in the expected texts below.
  const std::pair<const char*, Test> tests[] = {
      {"contact", ItemGeneral::IsContactItem},   {"list", ItemGeneral::IsDistListItem},
      {"app", ItemGeneral::IsAppointmentItem},   {"rdoapp", ItemGeneral::IsRDOAppointment},
      {"task", ItemGeneral::IsTaskItem},         {"taskorapp", ItemGeneral::IsTaskOrAppointment},
      {"note", ItemGeneral::IsNoteItem},         {"journal", ItemGeneral::IsJournalItem},
      {"mail", ItemGeneral::IsMailItem},         {"remote", ItemGeneral::IsRemoteItem},
      {"report", ItemGeneral::IsReportItem},     {"post", ItemGeneral::IsPostItem},
      {"mailorpost", ItemGeneral::IsMailOrPost}, {"supported", ItemGeneral::IsSupportedItem},
      {"rdo", ItemGeneral::IsRDOItem},
  };
  // Joins the names of the tests that say yes, separated by blanks, so one comparison covers the
  // wanted answers and the unwanted ones.
  auto kinds = [&](const ol::Object& o) {
    std::string out;
    for (auto& [name, test] : tests)
      if (test(o)) out += std::string(out.empty() ? "" : " ") + name;
    return out;
  };
  struct Case {
    const char* message_class;
    const char* outlook;  // the object-model view
    const char* mapi;     // the MAPI library's view
  };
  // The MAPI view adds "rdo" to every kind, and "rdoapp" for appointments. The views differ in two
  // more places: a remote item is known as such only in the Outlook view, and a meeting request is
  // supported only in the MAPI view. A report also counts as mail, so code that treats reports
  // differently must ask for them first.
  const Case cases[] = {
      {"IPM.Contact", "contact supported", "contact supported rdo"},
      {"IPM.DistList", "list supported", "list supported rdo"},
      {"IPM.Appointment", "app taskorapp supported", "app rdoapp taskorapp supported rdo"},
      {"IPM.Task", "task taskorapp supported", "task taskorapp supported rdo"},
      {"IPM.StickyNote", "note supported", "note supported rdo"},
      {"IPM.Activity", "journal supported", "journal supported rdo"},
      {"IPM.Note", "mail mailorpost supported", "mail mailorpost supported rdo"},
      {"REPORT.IPM.Note.NDR", "mail report mailorpost supported",
       "mail report mailorpost supported rdo"},
      {"IPM.Remote", "mail remote mailorpost supported", "mail mailorpost supported rdo"},
      {"IPM.Post", "post mailorpost supported", "post mailorpost supported rdo"},
      {"IPM.Schedule.Meeting.Request", "", "supported rdo"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message_class);
    // All items are created in the inbox, so the kind must come from the message class and not
    // from the folder.
    const ol::mapi::Message m = s_.inbox.Items().Add(Variant(c.message_class));
    m.Subject(c.message_class);
    m.Save();
    EXPECT_EQ(kinds(ol::Item::From(m)), c.outlook);
    EXPECT_EQ(kinds(m), c.mapi);
    EXPECT_FALSE(ItemGeneral::IsFolderObject(m));
  }
  EXPECT_TRUE(ItemGeneral::IsFolderObject(s_.calendar));
  EXPECT_TRUE(ItemGeneral::IsFolderObject(ol::MAPIFolder::From(s_.calendar)));
  // The item tests do not answer false for an Outlook folder but raise an error, so a caller that
  // may hold a folder must ask IsFolderObject first.
  EXPECT_THROW(ItemGeneral::IsContactItem(ol::MAPIFolder::From(s_.calendar)), Error);
}

TEST_F(ItemGeneralTest, CalendarMetaDataOnlyInTheLanModes) {
  const ol::mapi::Message app = w_.NewItem(s_.calendar).Set("Subject", "a").Save();
  const ol::mapi::Message task = w_.NewItem(s_.tasks).Set("Subject", "t").Save();
  // Cloud mode runs as the LAN server mode, its folder in the cloud keeping
  // no database.
  for (const bool cloud : {false, true}) {
    g().cloudMode = cloud;
    for (int32_t mode : {0, 1, 2, 3}) {
      g().geConnectMode = mode;
      // Modes 0 and 2 use the calendar's metadata, but cloud mode switches it off even there. The
      // expected value is worked out here so that all eight combinations are covered.
      const bool lan = (mode == 0 || mode == 2) && !cloud;
      EXPECT_EQ(ItemGeneral::UsesCalendarMetaData(g(), s_.calendar), lan) << mode << cloud;
      // An item is judged like its folder, so the appointment must give the same answer as the
      // calendar; tasks give false in every mode.
      EXPECT_EQ(ItemGeneral::UsesCalendarMetaData(g(), ol::Item::From(app)), lan) << mode << cloud;
      EXPECT_FALSE(ItemGeneral::UsesCalendarMetaData(g(), task)) << mode << cloud;
      EXPECT_FALSE(ItemGeneral::UsesCalendarMetaData(g(), s_.tasks)) << mode << cloud;
    }
  }
}

TEST_F(ItemGeneralTest, ParentFolderInTheLibrarysView) {
  const ol::mapi::Message app = w_.NewItem(s_.calendar).Set("Subject", "a").Save();
  // Both views of the item must lead to the same folder, compared by entry ID because the objects
  // themselves may differ.
  EXPECT_EQ(ItemGeneral::GetParentRDOFolder(g(), app).EntryID(), s_.calendar.EntryID());
  EXPECT_EQ(ItemGeneral::GetParentRDOFolder(g(), ol::Item::From(app)).EntryID(),
            s_.calendar.EntryID());
}

// ---------------------------------------------------------------------------
// Inspector

TEST_F(ItemGeneralTest, AnOpenItemIsMarkedOnce) {
  const ol::mapi::Message app = w_.NewItem(s_.calendar).Set("Subject", "Review").Save();
  const ol::mapi::Message other = w_.NewItem(s_.calendar).Set("Subject", "Other").Save();
  // Asked before any window is open, so the answer has to be no without an inspector to look at.
  EXPECT_FALSE(ItemGeneral::IsOpenInInspector(g(), app));  // no inspector

  w_.User().OpenInspector(app);
  // An inspector is open now, but for a different item. The answer is no and no mark may be
  // written.
  EXPECT_FALSE(ItemGeneral::IsOpenInInspector(g(), other));
  EXPECT_THAT(Calls("SetNamedProp(kxInspect"), IsEmpty());

  EXPECT_TRUE(ItemGeneral::IsOpenInInspector(g(), app));
  EXPECT_TRUE(ItemGeneral::IsItemInInspector(g(), ol::Item::From(app)));
  // Two questions were answered yes, yet kxInspect was written only once: the second one finds the
  // mark already set.
  EXPECT_THAT(Calls("SetNamedProp(kxInspect"), ElementsAre("SetNamedProp(kxInspect,True)"));
  EXPECT_TRUE(fldmon().GetNamedProp(app, "kxInspect", 2).ToBool());
  // The line about drafts belongs to items in the Drafts folder, so an appointment must not cause
  // it.
  EXPECT_THAT(LogWith("Drafts"), IsEmpty());
}

TEST_F(ItemGeneralTest, AnOpenDraftIsLogged) {
  const ol::mapi::Message draft = w_.NewItem(s_.drafts).Set("Subject", "Hello").Save();
  // The draft is open and unfinished, so besides the answer yes the log must say why the item is
  // busy.
  w_.User().OpenInspector(draft);
  EXPECT_TRUE(ItemGeneral::IsOpenInInspector(g(), ol::Item::From(draft)));
  EXPECT_THAT(LogWith("Drafts"),
              ElementsAre("ItemGeneral.IsOpenInInspector: new email or post in fld Drafts still "
                          "open in inspector"));
}

TEST_F(ItemGeneralTest, AnItemWhoseEntryIDCannotBeReadIs950) {
  const ol::mapi::Message app = w_.NewItem(s_.calendar).Set("Subject", "Gone").Save();
  w_.User().OpenInspector(app);
  // The fault is tied to this item's entry ID, which is fetched while reading still works.
  w_.Faults().Fail(ol::Op::Read, static_cast<int32_t>(0x8004010A), 1, app.EntryID());
  try {
    ItemGeneral::IsOpenInInspector(g(), app);
    FAIL() << "no error";
  } catch (const Error& e) {
    // Error 950 replaces the MAPI error, so a caller can tell an item that may be gone from one
    // that is merely not open.
    EXPECT_EQ(e.Number(), 950);
  }
  EXPECT_THAT(LogWith("could not be read"),
              ElementsAre("ItemGeneral.IsOpenInInspector: entryId for Gone could not be read. "
                          "Item could have been deleted"));
  EXPECT_THAT(Calls("SetNamedProp(kxInspect"), IsEmpty());
}

TEST_F(ItemGeneralTest, AnUnreadableMarkAnswersNotOpen) {
  const ol::mapi::Message app = w_.NewItem(s_.calendar).Set("Subject", "Review").Save();
  w_.User().OpenInspector(app);
  (*services_->named_faults)["kxInspect"] = 998;
  // A failure on the mark does not reach the caller: it is logged and the answer is false, even
  // though the item is open.
  EXPECT_FALSE(ItemGeneral::IsOpenInInspector(g(), app));
  EXPECT_THAT(LogWith("while trying to read kxInspect"), SizeIs(1));
}

// ---------------------------------------------------------------------------
// Categories

TEST_F(ItemGeneralTest, CategoryChangesAsLinesAndCompactText) {
  // "last" holds the categories of the last sync and "current" those of now; "data" is the text
  // that should be added to the message.
  struct Case {
    const char* last;
    const char* current;
    bool compact;
    bool use_markers;
    const char* data;
  };
  // Removed categories come first, with "@DEL@" before the name, then the new ones. Names are
  // compared with their case, so "Work" to "work" is one removal and one addition. Order does not
  // matter, and both comma and semicolon separate. The Tovimer markers are skipped only while
  // UseTovimerCats is on. In compact text an entry ends with "#$" and keeps its "#*" part, so
  // "C#$x#*3" becomes "C# $x#*3#$".
  const Case cases[] = {
      {"A; B", "B; C", false, true, "\r\nCategories #$# @DEL@A\r\nCategories #$# C"},
      {"A", "B", false, true, ""},  // one character is no list
      {"", "B", false, true, ""},
      {"", "Bb", false, true, "\r\nCategories #$# Bb"},
      {"Work", "work", false, true, "\r\nCategories #$# @DEL@Work\r\nCategories #$# work"},
      {"TovimerNew; Ab", "Ab", false, true, ""},
      {"Ab", "Ab; TovimerNew", false, true, ""},
      {"Ab", "Ab; TovimerNew", false, false, "\r\nCategories #$# TovimerNew"},
      {"Ab, Cd", "Cd;Ab", false, true, ""},
      {"", "a#$#b", false, true, "\r\nCategories #$# a# $#b"},
      {"A#*1; B#*2", "B#*2; C#$x#*3", true, true, "@DEL@A#*1#$C# $x#*3#$"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.last) + " -> " + c.current);
    g().settings.UseTovimerCats = c.use_markers;
    // ProcessCategoryChanges changes both strings, so every case needs fresh ones.
    std::string data, last = c.last;
    // The result says whether anything was added to the data, so it must be false exactly when the
    // expected text is empty.
    EXPECT_EQ(ItemGeneral::ProcessCategoryChanges(g(), data, last, c.current, c.compact),
              *c.data != '\0');
    EXPECT_EQ(data, c.data);
  }
  std::string data, last = "Ab, Cd";
  ItemGeneral::ProcessCategoryChanges(g(), data, last, "Ab", false);
  // The list of the last sync comes back with semicolons between the names, even if it went in
  // with commas.
  EXPECT_EQ(last, "Ab; Cd");
}

TEST_F(ItemGeneralTest, SaveCategoriesAndTheMasterListCheck) {
  struct Case {
    const char* name;
    const char* cats;
    // "shared" is an argument of the call, while "share_cats" is the setting ShareCategories.
    bool full, changed, shared, share_cats;
    int16_t year;
    const char* data;
    // How often the check of the master category list must run, counted from the recorded events.
    size_t master_checks;
  };
  // Full data sends the whole list as CatAll, and a change sends only the differences. A shared
  // item sends categories only if the setting allows it. The master list check runs whenever data
  // is full or changed, even if nothing is sent, but not for Outlook 2003.
  const Case cases[] = {
      {"full data", "A, B", true, false, false, false, 2013, "\r\nCatAll #$# A, B", 1},
      {"full data without categories", " ; ", true, false, false, false, 2013, "", 1},
      {"changes", "Ab; Cd", false, true, false, false, 2013, "\r\nCategories #$# Cd", 1},
      {"no change noted", "Ab; Cd", false, false, false, false, 2013, "", 0},
      {"shared, not sharing categories", "Ab; Cd", true, true, true, false, 2013, "", 1},
      {"shared, sharing categories", "Ab; Cd", false, true, true, true, 2013,
       "\r\nCategories #$# Cd", 1},
      {"Outlook 2003", "Ab; Cd", false, true, false, false, 2003, "\r\nCategories #$# Cd", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The checks are counted per case, so the events of the round before must go.
    services_->events->clear();
    g().settings.ShareCategories = c.share_cats;
    g().outlookYear = c.year;
    std::string data;
    // The last known category is "Ab" throughout, so for "Ab; Cd" only "Cd" is a change.
    ItemGeneral::SaveCategories(g(), c.cats, "Ab", data, c.full, c.changed, c.shared);
    EXPECT_EQ(data, c.data);
    EXPECT_THAT(Calls("ProcessMasterCatsChanges"), SizeIs(c.master_checks));
  }
}

TEST_F(ItemGeneralTest, ImportingCategoryChanges) {
  // "cats" is the item's present list and "value" one category row from a message, with "@DEL@" in
  // front if it is to be removed.
  struct Case {
    const char* cats;
    const char* value;
    const char* result;
  };
  // Taking "X" out of "X; Y" leaves " Y", with the blank that followed the semicolon. A category
  // already present is not added again, and the value is trimmed first, so " Y " matches "Y". An
  // empty list or a lone ";" gives just the new name, without a separator. "X, Y" comes back with
  // a semicolon.
  const Case cases[] = {
      {"X; Y", "@DEL@X", " Y"}, {"X; Y", "Z", "X; Y; Z"}, {"X; Y", " Y ", "X; Y"}, {"", "X", "X"},
      {";", "X", "X"},          {"A;B", "B", "A;B; B"},   {"X, Y", "Y", "X; Y"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ItemGeneral::ImportCategoryChange(g(), c.cats, c.value), c.result)
        << c.cats << " + " << c.value;
  // The two blanks before "Y" are the one from the message and the one left over in the list.
  // Additions leave no such line.
  EXPECT_THAT(
      LogWith("ImportCategoryChange: category X removed"),
      ElementsAre("ItemGeneral.ImportCategoryChange: category X removed; new categories:  Y"));
}

TEST_F(ItemGeneralTest, MarkerCategories) {
  const ol::mapi::Message item =
      w_.NewItem(s_.calendar).Set("Categories", "A; TovimerChanged").Save();
  ItemGeneral::SetNewOrChangedCat(g(), item, true);
  // The two markers exclude each other: setting "new" takes "changed" away, and the other
  // categories stay.
  EXPECT_EQ(item.Categories(), "A, TovimerNew");
  const ol::mapi::Message bare = w_.NewItem(s_.calendar).Set("Subject", "b").Save();
  ItemGeneral::SetNewOrChangedCat(g(), ol::Item::From(bare), false);
  EXPECT_EQ(bare.Categories(), "TovimerChanged");

  // The flag starts as false before both calls, so the first shows that it is set when a marker
  // goes and the second that it is left alone when there is none.
  bool changed = false;
  std::string cats = "A, TovimerNew; TovimerChanged";
  // Commas and semicolons are mixed here, and the markers must be found behind either.
  EXPECT_EQ(ItemGeneral::RemoveTovimerCats(g(), cats, changed), "A");
  EXPECT_TRUE(changed);
  changed = false;
  cats = "A; B";
  EXPECT_EQ(ItemGeneral::RemoveTovimerCats(g(), cats, changed), "A; B");
  EXPECT_FALSE(changed);
  cats = "A, B";
  // No marker is present, yet the list comes back with a semicolon instead of the comma, so the
  // result may differ from the input in form alone.
  EXPECT_EQ(ItemGeneral::StripNewOrChangedCats(g(), cats), "A; B");
}

struct Partner {
  std::string id, friendly;
  const std::string& ID() const { return id; }
  const std::string& FriendlyName() const { return friendly; }
};

TEST_F(ItemGeneralTest, SharingMarks) {
  const Partner p1{"L001", "LAPTOP"}, p2{"L002", "OFFICE"};
  // The item already has the name of the second partner as a category, to show below that it is
  // not added twice.
  const ol::mapi::Message item = w_.NewItem(s_.calendar).Set("Categories", "OFFICE").Save();
  ItemGeneral::AddCompToSharedWith(g(), item, p1);
  ItemGeneral::AddCompToSharedWith(g(), item, p2);
  ItemGeneral::AddCompToSharedWith(g(), item, p1);
  // The first partner was added twice but is listed once. Every ID is followed by a semicolon, the
  // last one too.
  EXPECT_EQ(Named(item, "kxSharedWith"), "L001;L002;");
  ItemGeneral::RemoveCompFromSharedWith(g(), item, p1);
  EXPECT_EQ(Named(item, "kxSharedWith"), "L002;");

  ItemGeneral::AddSharedCompToCats(g(), item, p2);
  EXPECT_EQ(item.Categories(), "OFFICE");
  ItemGeneral::AddSharedCompToCats(g(), item, p1);
  EXPECT_EQ(item.Categories(), "OFFICE, LAPTOP");
  ItemGeneral::RemoveSharedCompFromCats(g(), item, p2);
  // Removing the first name also takes its separator, so no comma is left in front of the
  // remaining one.
  EXPECT_EQ(item.Categories(), "LAPTOP");
}

}  // namespace
}  // namespace tov
