/*
 * Drives the import of distribution lists end to end: a test writes a partner's message file into
 * a simulated folder, passes it to proc_ and then reads back the lists, their mirror properties,
 * the boxes shown, the log and the messages sent out. Most outcomes are checked twice, once as the
 * number Import returns and once as the state of the contacts folder. Answers to message boxes,
 * store faults and folder sync settings are shared fixture state, so they must be set before the
 * import they are meant for. Lists, log lines and shown boxes pile up within one test, which is
 * why later expectations count earlier steps too.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/clsManager.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/distlists/DistList_testing.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/TextFile.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// The path field of the message header. The constructor maps this exact string to the contacts
// folder, and a list imported under it is expected to carry the tail after the star, PCA0001, as
// its kxFldID.
constexpr const char* kPath = "\\\\Personal Folders\\Contacts#2#*PCA0001";

// Adds to the base world what an import needs: a manager, a remote data processor, a folder for
// received files and a scripted user. The helpers return plain strings so that a whole list or
// folder can be compared in one matcher.
class DLImportTest : public DistListWorldTest {
 protected:
  DLImportTest() {
    // Both objects are built from *g_ and placed in it before a test body runs. The tests reach
    // the data processor through g_, to set or read its second-reading state.
    g_->goManager = std::make_shared<clsManager>(*g_);
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    g_->gbMonCnts = true;
    g_->settings.UseTovimerCats = false;
    mon_->paths[kPath] = s_.contacts;
    // Received writes its files here, so the folder has to exist first.
    machine_.files().MkDir("C:\\In");
  }
  ~DLImportTest() override {
    // This destructor runs before the base's, so both objects go while the g_ they were built from
    // is still there.
    g_->goManager.reset();
    g_->goRemDataProc.reset();
  }

  // A received message file as a partner writes it; its path.
  std::string Received(const std::string& type, const std::string& id, const std::string& name,
                       const std::vector<std::string>& lines = {}, const char* dup = "False",
                       const std::string& count = "0", const std::string& path = kPath) {
    // The counter rises before use, so the first file of a test is 100001.txt and no message
    // overwrites an earlier one. The failure test also relies on the three-letter extension to
    // derive the companion's name.
    const std::string file = "C:\\In\\" + std::to_string(100000 + ++files_) + ".txt";
    os::TextFile out(machine_.files(), file, os::TextFile::Mode::Output);
    // Two separators are in play: "#$" splits the first part and "#%" the rest. A plain update
    // reads DLIUPD#$SYN#$PCA_000043#$Team#$0#$2103, then path, two dates and the duplicate flag,
    // which makes five "#%" fields. Both dates are the simulated clock's present time.
    out.Print(type + "#$SYN#$" + id + "#$" + name + "#$" + count + "#$2103#%" + path + "#%" +
              os::date::FormatFixed(machine_.clock().Now()) + "#%" +
              os::date::FormatFixed(machine_.clock().Now()) + "#%" + dup);
    for (const std::string& line : lines) out.Print(line);
    out.Close();
    return file;
  }
  // What the import raised; 0 when it ended normally.
  int32_t Import(const std::string& file) {
    // The first computer plays the sender; in these tests it is PC2, so answers to it turn up in
    // Texts("PC2").
    return os::testing::ErrorOf([&] { proc_->pmsgImportDL("-", file, *g_->gaComputers[0]); });
  }
  std::vector<ol::mapi::Message> Lists() {
    std::vector<ol::mapi::Message> out;
    // Contacts and lists share the folder, so contacts made by a test must not count as lists.
    for (const ol::mapi::Message m : s_.contacts.Items())
      if (ItemGeneral::IsDistListItem(m)) out.push_back(m);
    return out;
  }
  // The lists as "name|ID".
  std::vector<std::string> Names() {
    // A list that never got a DlName shows as "|ID", with nothing before the bar.
    std::vector<std::string> out;
    for (const auto& m : Lists())
      out.push_back(m.Get("DLName").ToString() + "|" + Named(m, "kxSCid"));
    return out;
  }
  // Gives the first match, or an empty message for which IsNothing is true. An import may replace
  // a list by a copy, so tests look it up again by ID instead of trusting an old handle.
  ol::mapi::Message ByID(const std::string& id) {
    for (const auto& m : Lists())
      if (Named(m, "kxSCid") == id) return m;
    return {};
  }
  // The members as "name|address|type".
  static std::vector<std::string> Members(const ol::mapi::Message& list) {
    std::vector<std::string> out;
    const ol::ListMembers members = list.Members();
    // Members are numbered from 1 up to and including Count.
    for (int32_t i = 1; i <= members.Count(); ++i) {
      const ol::ListMember m = members.Item(i);
      out.push_back(m.Name() + "|" + m.Address() + "|" + m.AddressType());
    }
    return out;
  }
  // Holds each frmMessage box shown since the test began, in order, so back() is the latest one.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& shown : user_.ShownNamed("frmMessage"))
      out.push_back(shown.Text("lblMessage"));
    return out;
  }
  // Expected texts are built from the same numbered language strings the program uses, so a test
  // does not depend on their wording.
  std::string Str(int16_t n, const std::string& a = "", const std::string& b = "",
                  const std::string& c = "") {
    return g_->lang->GetStr(n, a, b, c);
  }
  // A list here with members, its mirrors and member string as last sent.
  ol::mapi::Message Team(const std::string& id = "PCA_000043") {
    // The members go in before the mirrors are set, so that the member string covers Bob and Eve.
    // The folder ID is set without saving, and the one Save at the end stores it with the rest.
    const auto list = List("Team", id);
    w_.User().AddOneOffMember(list, "Bob", "bob@x.org");
    w_.User().AddOneOffMember(list, "Eve", "eve@x.org");
    proc_->SetPropsInNamedProps(list);
    mon_->SetNamedPropUnsaved(list, "kxFldID", Variant("PCA0001"), 0);
    list.Save();
    return list;
  }

  // An answer has to be scripted before the import that opens the box, since Import returns only
  // after the box is dealt with.
  forms::testing::ScriptedUi user_{machine_};
  int files_ = 0;
};

TEST_F(DLImportTest, ANewListArrivesWithItsMembersBodyAndMirrors) {
  // The contacts must exist before the import so members can be tied to them. Ann matches by her
  // address, Carl by his second one, and his sent name "Carl (work)" gives way to the contact's
  // "Carl Berg". Dora has no contact and keeps the name and address from the message.
  Contact("Ann Lee", "ann@x.com");
  Contact("Carl Berg", "carl@home.org", "carl@work.org");
  const std::string file =
      Received("DLINEW", "PCA_000043", "Team",
               {"DlName #$# Team", "Sensitivity #$# 2", "Body #$# 12/17/2026 10:00:00 AM",
                "MemberAdd  #$# Ann Lee*$ann@x.com", "MemberAdd  #$# Carl (work)*$carl@work.org",
                "MemberAdd  #$# Dora*$dora@y.org", "CatAll #$# Work, Family", "TaskSubject #$# x"},
               "False", "3");
  // The Body line carries only a date; the text comes from this rich-text companion, which has to
  // be in place before the message is read.
  ItemGeneral::SaveRTFbody(*g_, file, "{\\rtf1 Meets on Monday}");

  EXPECT_EQ(Import(file), 0);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  const auto list = ByID("PCA_000043");
  EXPECT_THAT(Members(list), ElementsAre("Ann Lee|ann@x.com|SMTP", "Carl Berg|carl@work.org|SMTP",
                                         "Dora|dora@y.org|SMTP"));
  EXPECT_FALSE(list.Members().Item(1).GetContact().IsNothing());
  EXPECT_FALSE(list.Members().Item(2).GetContact().IsNothing());
  EXPECT_TRUE(list.Members().Item(3).GetContact().IsNothing());
  EXPECT_EQ(list.Sensitivity(), 2);
  EXPECT_EQ(list.Categories(), "Work, Family");
  EXPECT_THAT(list.Body(), HasSubstr("Meets on Monday"));
  EXPECT_EQ(Named(list, "kxSensitivity"), "2");
  EXPECT_EQ(Named(list, "kxCategories"), "Work, Family");
  EXPECT_EQ(Named(list, "kxDlName"), "Team");
  // The checksum is taken from the trimmed body as the list holds it after the import, not from
  // the rich text that was sent.
  EXPECT_EQ(Named(list, "kxBodyCheckSum"), std::to_string(kxStrChecksum(Trim(list.Body()))));
  EXPECT_EQ(Named(list, "kxFldID"), "PCA0001");
  EXPECT_EQ(Named(list, "kxImportOpen", 2), "False");
  EXPECT_THAT(
      LogWith("clsDLproc.pmsgImpDL: new DL with ID: PCA_000043 created in folder: Contacts"),
      SizeIs(1));

  // A message without a line after its header still makes the list.
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000044", "Empty")), 0);
  // The second list has no name although its header says "Empty": the name is set by a DlName
  // line, not by the header.
  EXPECT_THAT(Names(), ElementsAre("Team|PCA_000043", "|PCA_000044"));
}

TEST_F(DLImportTest, AnUpdateChangesTheListAndAFreshCopyReplacesIt) {
  const auto old = Team();
  // Taken before the import, because the update ends in a copy with a new EntryID and the same
  // kxSCid.
  const std::string entry = old.EntryID();
  // With this setting on, the import also adds the TovimerChanged category checked below.
  g_->settings.UseTovimerCats = true;
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team",
                            {"DlName #$# Team B", "Body #$# @DEL@", "MemberAdd  #$# Fay*$fay@z.org",
                             "MemberRemove  #$# bob@x.org", "MemberRemove  #$# nobody@x.org",
                             "Categories #$# +Work"})),
            0);
  ASSERT_THAT(Names(), ElementsAre("Team B|PCA_000043"));
  const auto list = ByID("PCA_000043");
  EXPECT_NE(list.EntryID(), entry) << "the copy replaced the list";
  EXPECT_THAT(Members(list), ElementsAre("Eve|eve@x.org|SMTP", "Fay|fay@z.org|SMTP"));
  EXPECT_EQ(Named(list, "RecipsOld"), ";eve@x.org;fay@z.org;");
  EXPECT_EQ(Named(list, "kxDlName"), "Team B");
  EXPECT_EQ(Named(list, "kxImportOpen", 2), "False");
  EXPECT_EQ(Named(list, "kxFldID"), "PCA0001");
  EXPECT_THAT(list.Categories(), HasSubstr("Work"));
  EXPECT_THAT(list.Categories(), HasSubstr("TovimerChanged"));
  EXPECT_THAT(LogWith("NOT FOUND in DL"), SizeIs(1));

  // Nothing after the header: the list is saved and replaced all the same.
  const std::string before = list.EntryID();
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team B")), 0);
  ASSERT_THAT(Names(), ElementsAre("Team B|PCA_000043"));
  EXPECT_NE(ByID("PCA_000043").EntryID(), before);
  EXPECT_THAT(Members(ByID("PCA_000043")), SizeIs(2));
}

TEST_F(DLImportTest, EachLineLandsOnTheListAsItsKeySays) {
  struct Case {
    const char* line;
    const char* field;
    const char* value;
    const char* mirror;  // nullptr: the mirror is not written
  };
  // Each list starts with the category "Old". A bare @DEL@ resets Sensitivity to 0 and empties the
  // categories under CatAll, but under Categories it removes nothing; there the name to remove
  // must follow, as in @DEL@Old. A message class that is not a list's is skipped, while the
  // subclass IPM.DistList.Club is taken.
  const Case cases[] = {
      {"Sensitivity #$# @DEL@", "Sensitivity", "0", nullptr},
      {"Sensitivity #$# 3", "Sensitivity", "3", "3"},
      {"Categories #$# @DEL@", "Categories", "Old", "Old"},
      {"Categories #$# @DEL@Old", "Categories", "", ""},
      {"CatAll #$# @DEL@", "Categories", "", ""},
      {"MessageClass #$# IPM.Note", "MessageClass", "IPM.DistList", nullptr},
      {"MessageClass #$# IPM.DistList.Club", "MessageClass", "IPM.DistList.Club", nullptr},
      {"UDF #$# @DEL@", "Categories", "Old", nullptr},
  };
  // Runs parallel to cases by index, so a new case needs an entry here at the same place. Rows
  // that expect no mirror name kxSensitivity, which must still be empty afterwards.
  const char* mirrors[] = {"kxSensitivity", "kxSensitivity", "kxCategories",  "kxCategories",
                           "kxCategories",  "kxSensitivity", "kxSensitivity", "kxSensitivity"};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.line);
    // Gives PCA_000100 to PCA_000107. Lists of earlier cases stay in the folder, so each case
    // needs its own ID and name.
    const std::string id = "PCA_00010" + std::to_string(i);
    const auto list = List("L" + std::to_string(i), id);
    list.Categories("Old");
    list.Save();
    EXPECT_EQ(Import(Received("DLIUPD", id, "L" + std::to_string(i), {c.line})), 0);
    const auto after = ByID(id);
    ASSERT_FALSE(after.IsNothing());
    EXPECT_TRUE(ItemGeneral::IsDistListItem(after));
    EXPECT_EQ(after.Get(c.field).ToString(), c.value);
    // A mirror that was not written reads as an empty string, hence the switch from nullptr to "".
    EXPECT_EQ(Named(after, mirrors[i]), c.mirror ? c.mirror : "");
  }
  EXPECT_THAT(LogWith("message class IPM.Note is not a list's; skipped"), SizeIs(1));
}

TEST_F(DLImportTest, ReminderLinesApplyOnlyUnderLaterVersionsWithTheSetting) {
  // Both conditions must hold: 2010 with the setting applies the reminder, while 2010 without it
  // or 2003 with it leaves the list without one. The import still ends with 0 in all three cases.
  const struct {
    int32_t year;
    bool setting;
    bool applied;
  } cases[] = {{2010, true, true}, {2010, false, false}, {2003, true, false}};
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.year);
    g_->outlookYear = c.year;
    g_->settings.SyncCntReminders = c.setting;
    const std::string id = "PCA_00020" + std::to_string(++n);
    List("R", id);
    EXPECT_EQ(Import(Received("DLIUPD", id, "R", {"ReminderSet #$# True"})), 0);
    EXPECT_EQ(ByID(id).Get("ReminderSet").ToBool(), c.applied);
  }
}

TEST_F(DLImportTest, TheOutcomesOfAMessageThatFindsAListOrNot) {
  // Open in a window: told, kept.
  const auto team = Team();
  // An open inspector blocks the update: it ends with 889 and the new name X is not applied.
  w_.User().OpenInspector(team);
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team", {"DlName #$# X"})), 889);
  EXPECT_THAT(Messages(), ElementsAre(Str(768, Str(988), "Team", Str(988))));
  EXPECT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  // Without this the window would still hold the list open for the imports below, which use the
  // same ID.
  w_.User().CloseInspector();

  // A new list whose ID a list of another name has: told, not imported.
  user_.On("frmMessage").Click("cmdOk");
  // Ends with 0 although nothing was imported, so for the caller the message is dealt with and not
  // kept.
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Club", {"DlName #$# Club"})), 0);
  const std::string dl = Str(988), item = os::text::Lower(Str(567));
  EXPECT_EQ(Messages().back(), Str(585, Str(620, dl), "Contacts") + "\r\n\r\n" +
                                   Str(623, "PCA_000043") + "\r\n\r\n" + Str(590, dl) + "Club\r\n" +
                                   Str(591, item) + "Team\r\n\r\n" + Str(586, dl, Str(622), item) +
                                   "\r\n\r\n" + Str(579));
  EXPECT_THAT(LogWith("clsDLImp.ImportDL: DLINEW msg received while itemID PCA_000043 already "
                      "exists in this folder for ANOTHER item. Existing item: Team. New DL to "
                      "import skipped: Club"),
              SizeIs(1));
  EXPECT_THAT(Names(), ElementsAre("Team|PCA_000043"));

  // Of the same name: the new list takes its place, no question.
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team",
                            {"DlName #$# Team", "MemberAdd #$# Ann*$ann@x.com"})),
            0);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  // Ann alone is left; Bob and Eve went with the old list, so this is a replacement and not a
  // merge.
  EXPECT_THAT(Members(ByID("PCA_000043")), ElementsAre("Ann|ann@x.com|SMTP"));

  // With the duplicate flag beside a list of that name: a second list.
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000050", "Team", {}, "True")), 0);
  EXPECT_THAT(Names(), SizeIs(2));
  EXPECT_THAT(LogWith("AskIfCreateNewDL"), IsEmpty());
}

TEST_F(DLImportTest, ANewListBesideOneOfItsNameAsksEachTime) {
  // Closing the window counts as the first option and creates a duplicate. That is why its log
  // line is expected twice in the last case: optOne has already written it once.
  const struct {
    const char* option;  // nullptr: the window is closed
    size_t lists;
    bool old_stays;
    const char* log;
    size_t logged = 1;  // times the line stands in the log by then
  } cases[] = {
      {"optOne", 2, true, "clsDLproc.AskIfCreateNewDL: DUPLICATE DL will be created."},
      {"optTwo", 1, false,
       "clsDLproc.AskIfCreateNewDL: DL will be imported and existing DL found will be DELETED"},
      {"optThree", 1, true, "clsDLproc.AskIfCreateNewDL: import DL Team will be SKIPPED"},
      {nullptr, 2, true, "clsDLproc.AskIfCreateNewDL: DUPLICATE DL will be created.", 2},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.option ? c.option : "closed");
    // Lists() returns its own vector, so deleting from the folder does not disturb the loop. Each
    // case then starts with a single list named Team.
    for (const auto& m : Lists()) m.Delete();
    const auto old = List("Team", "PCA_000001");
    if (c.option)
      user_.On("frmMessage").Click(c.option).Click("cmdOk");
    else
      user_.On("frmMessage").Close();
    EXPECT_EQ(Import(Received("DLINEW", "PCA_00030" + std::to_string(++n), "Team")), 0);
    EXPECT_THAT(Lists(), SizeIs(c.lists));
    EXPECT_EQ(!ByID("PCA_000001").IsNothing(), c.old_stays);
    EXPECT_THAT(LogWith(c.log), SizeIs(c.logged));
    EXPECT_THAT(LogWith("clsDLproc.AskIfCreateNewDL: DUPLICATE DL with same name exists: Team"),
                SizeIs(n));
  }
  const std::string dl = Str(988);
  const auto asked = user_.ShownNamed("frmMessage");
  ASSERT_THAT(asked, SizeIs(4));
  EXPECT_EQ(asked[0].Text("lblMessage"), Str(576, dl, dl, "Contacts") + "\r\n\r\n" + Str(602, dl) +
                                             "\r\n\r\nTeam\r\n\r\n" + Str(188) + "\r\n\r\n" +
                                             Str(604, dl));
  EXPECT_EQ(asked[0].Text("optOne"), Str(1157, dl));
  EXPECT_EQ(asked[0].Text("optTwo"), Str(1158, dl, dl));
  EXPECT_EQ(asked[0].Text("optThree"), Str(1159, dl));
}

TEST_F(DLImportTest, AnUpdateOfAListNotHereAsksTheSenderOrWaits) {
  // Read a second time, the message of a folder synced with two partners
  // is dropped.
  g_->goRemDataProc->DataIsReadAgain(true);
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team", {"DlName #$# Team"})), 0);
  EXPECT_THAT(Names(), IsEmpty());
  ASSERT_THAT(Texts("PC2"), ElementsAre(StartsWith("DLIASK#$PCA_000043")));
  EXPECT_THAT(Texts("PC3"), IsEmpty());
  EXPECT_THAT(
      LogWith("clsDLproc.pmsgImportDL: DL not found; DLIASK message created for  PCA_000043"),
      SizeIs(1));

  // Read the first time, it waits for the second reading; nobody is asked.
  g_->goRemDataProc->DataIsReadAgain(false);
  try {
    // Called directly because Import returns just the number and the description matters here too.
    proc_->pmsgImportDL("-", Received("DLIUPD", "PCA_000044", "Team"), *g_->gaComputers[0]);
    ADD_FAILURE() << "the message is not kept";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 890);
    EXPECT_EQ(e.Description(), "DLIUPD file not found");
  }
  EXPECT_THAT(Texts("PC2"), SizeIs(1)) << "no second DLIASK";
}

TEST_F(DLImportTest, BadHeadersAndFoldersEndAsThePartSays) {
  // A merged list for a folder not synced with the sender waits.
  mon_->synced_with[s_.contacts.EntryID()] = {"PC3"};
  EXPECT_EQ(Import(Received("SYNWDL", "PCA_000043", "Team")), 890);
  EXPECT_THAT(LogWith("clsDLproc.pmsgImpDL: folder to import new synced DL in is not found or not "
                      "synced, import is skipped"),
              SizeIs(1));
  EXPECT_TRUE(g_->goRemDataProc->GetDataAgain());
  // A new list for it is refused by the folder lookup.
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team")), 910);
  // Lifts the sync limit so that the bad headers below fail on their own fields and not on the
  // folder.
  mon_->synced_with.clear();

  // A member count that is no number: 13, told with text 136.
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team", {}, "False", "x")), 900);
  EXPECT_THAT(LogWith("clsManager.HandleImportError: msg shown: " + Str(136)), SizeIs(1));
  // A duplicate flag that is no Boolean.
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team", {}, "Maybe")), 900);
  // Four fields.
  const std::string four = "C:\\In\\four.txt";
  {
    // Written by hand, because Received always adds the fifth field, the duplicate flag.
    os::TextFile out(machine_.files(), four, os::TextFile::Mode::Output);
    out.Print(std::string("DLINEW#$SYN#$PCA_000043#$Team#$0#$2103#%") + kPath + "#%a#%b");
    out.Close();
  }
  EXPECT_EQ(Import(four), 900);
  // One for the count "x", one for the flag "Maybe" and one for the short header.
  EXPECT_THAT(LogWith("msg shown: " + Str(136)), SizeIs(3));
  EXPECT_THAT(Names(), IsEmpty());
}

TEST_F(DLImportTest, FailuresLeaveNothingHalfAppliedAndKeepWhatMayGoLater) {
  // A save the store refuses: kept, and the list this import made goes.
  w_.Faults().Fail(ol::Op::Write, ol::hr::kCannotSave, 1);
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team", {"DlName #$# Team"})),
            clsProtocolProc::kKeptUnapplied);
  EXPECT_THAT(Names(), IsEmpty());

  // Out of memory while saving ends the reading; the message stays.
  w_.Faults().Fail(ol::Op::Write, 7, 1);
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team", {"DlName #$# Team"})), 875);
  EXPECT_THAT(Names(), IsEmpty());
  w_.Faults().Fail(ol::Op::Write, 28, 1);
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team", {"DlName #$# Team"})), 875);
  EXPECT_THAT(Names(), IsEmpty());

  // A rich-text companion that cannot be read: kept, nothing stays, the
  // list here is left as it was.
  const auto team = Team();
  const std::string entry = team.EntryID();
  const std::string file =
      Received("DLIUPD", "PCA_000043", "Team", {"DlName #$# Other", "Body #$# 12/17/2026"});
  // Swapping the last three letters of the message path turns .txt into .rtf. A folder of that
  // name makes the companion exist but fail to open.
  machine_.files().MkDir(file.substr(0, file.size() - 3) + "rtf");  // unreadable as a file
  EXPECT_EQ(Import(file), 890);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  // A finished update would have given a new EntryID, so the same one shows that the list was
  // never replaced.
  EXPECT_EQ(ByID("PCA_000043").EntryID(), entry);
  const std::string fresh =
      Received("DLINEW", "PCA_000060", "New", {"DlName #$# New", "Body #$# 12/17/2026"});
  machine_.files().MkDir(fresh.substr(0, fresh.size() - 3) + "rtf");
  EXPECT_EQ(Import(fresh), 890);
  EXPECT_THAT(Names(), ElementsAre("Team|PCA_000043"));

  // A DLINEW over the list of its ID and name whose save fails: the list
  // here stays as it was.
  w_.Faults().Fail(ol::Op::Write, ol::hr::kCannotSave, 1);
  EXPECT_EQ(Import(Received("DLINEW", "PCA_000043", "Team", {"DlName #$# Team"})),
            clsProtocolProc::kKeptUnapplied);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  EXPECT_EQ(ByID("PCA_000043").EntryID(), entry);
}

TEST_F(DLImportTest, AMemberTheCopyCannotTakeFromItsEntryComesFromTheMembersArray) {
  const auto ann = Contact("Ann Lee", "ann@x.com");
  const auto list = Team();
  w_.User().AddMember(list, ann);
  // Has to run while the contact still exists: it records Ann's name and address, from which the
  // import can rebuild her after the contact is deleted.
  proc_->SetPropsInNamedProps(list);
  list.Save();
  w_.User().Delete(ann);  // its contact gone, the entry cannot be copied
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team", {"Sensitivity #$# 1"})), 0);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  const auto copy = ByID("PCA_000043");
  EXPECT_NE(copy.EntryID(), list.EntryID());
  // All three members survive in their order, though the update itself only changed Sensitivity.
  EXPECT_THAT(Members(copy),
              ElementsAre("Bob|bob@x.org|SMTP", "Eve|eve@x.org|SMTP", "Ann Lee|ann@x.com|SMTP"));
  EXPECT_EQ(Named(copy, "RecipsOld"), ";bob@x.org;eve@x.org;ann@x.com;");
}

TEST_F(DLImportTest, CopiesAnUnfinishedImportLeftAreSettledAtTheNextLookup) {
  // A copy beside the finished list goes.
  const auto team = Team();
  // The copy has no members, so the two members found after the update prove that the finished
  // list survived and the marked one went.
  const auto copy = List("Team", "PCA_000043");
  mon_->SetNamedProp(copy, "kxImportOpen", Variant(true), 2);
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team", {"DlName #$# Team"})), 0);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  EXPECT_THAT(Members(ByID("PCA_000043")), SizeIs(2)) << "the finished list was updated";

  // Only copies: one is kept, unmarked.
  for (const auto& m : Lists()) m.Delete();
  for (int i = 0; i < 2; ++i) {
    const auto c = List("Team", "PCA_000043");
    mon_->SetNamedProp(c, "kxImportOpen", Variant(true), 2);
  }
  // With both lists marked there is no finished one to prefer. The update still finds its list,
  // applies Sensitivity 1 and clears the mark.
  EXPECT_EQ(Import(Received("DLIUPD", "PCA_000043", "Team", {"Sensitivity #$# 1"})), 0);
  ASSERT_THAT(Names(), ElementsAre("Team|PCA_000043"));
  EXPECT_EQ(Named(ByID("PCA_000043"), "kxImportOpen", 2), "False");
  EXPECT_EQ(ByID("PCA_000043").Sensitivity(), 1);
}

TEST_F(DLImportTest, ASyncListReplacesOneOfItsNameUnlessTheFolderWasEmpty) {
  mon_->synced_with[s_.contacts.EntryID()] = {"PC2"};
  List("Team", "PCA_000001");
  // In a folder that was empty before the sync, a list of the same name is left alone, so both
  // stay.
  g_->gbSyncFldWasEmpty = true;
  EXPECT_EQ(Import(Received("SYNDLI", "PCA_000043", "Team", {"DlName #$# Team"})), 0);
  EXPECT_THAT(Names(), SizeIs(2));
  EXPECT_EQ(g_->giSyncItemsImported, 1);

  // Both values live in g_ and outlast an import, so they are set by hand for the second case.
  g_->goSyncFld = ol::mapi::Folder();
  g_->gbSyncFldWasEmpty = false;
  EXPECT_EQ(Import(Received("SYNDLI", "PCA_000044", "Team", {"DlName #$# Team"})), 0);
  // Two lists, plus the imported one, minus one of the same name, leaves two.
  EXPECT_THAT(Names(), SizeIs(2)) << "one of the two of that name went";
  EXPECT_FALSE(ByID("PCA_000044").IsNothing());
  EXPECT_THAT(LogWith("existing DL deleted during sync import: Team"), SizeIs(1));
}

TEST_F(DLImportTest, TheNameSearchComparesTheHeaderFormOfTheName) {
  // The name contains the header separator "#%", so a header can carry it only in its MakeSafe
  // form. The search must therefore find the list by that form.
  List("A#%B", "PCA_000001");
  List("Team", "PCA_000002");
  // A contact with the same name must not be taken for the list.
  w_.NewItem(s_.contacts, 2).Set("FullName", "Team").Set("Subject", "Team").Save();
  EXPECT_EQ(Named(proc_->FindDLonLogicalID(s_.contacts, "Team"), "kxSCid"), "PCA_000002");
  const std::string safe = ItemGeneral::MakeSafe("A#%B", ItemGeneral::SafeFor::kHeaderField);
  EXPECT_EQ(Named(proc_->FindDLonLogicalID(s_.contacts, safe), "kxSCid"), "PCA_000001");
  // The comparison is case-sensitive.
  EXPECT_TRUE(proc_->FindDLonLogicalID(s_.contacts, "team").IsNothing());
}

TEST_F(DLImportTest, APartnerThatAsksForAListGetsItWholeOnlyFromAFolderSyncedWithIt) {
  const auto team = Team();
  proc_->pmsgDLIASK(*g_->gaComputers[0], "PCA_000043");
  // The 2 after the name is the member count, for Bob and Eve. The answer is a complete DLINEW,
  // which the partner can import as a new list.
  ASSERT_THAT(Texts("PC2"), ElementsAre(StartsWith("DLINEW#$SYN#$PCA_000043#$Team#$2#$")));
  EXPECT_THAT(Texts("PC2")[0], HasSubstr("MemberAdd  #$# Bob*$bob@x.org"));
  EXPECT_THAT(Texts("PC3"), IsEmpty());

  mon_->synced_with[s_.contacts.EntryID()] = {"PC3"};
  proc_->pmsgDLIASK(*g_->gaComputers[0], "PCA_000043");
  proc_->pmsgDLIASK(*g_->gaComputers[0], "PCA_000099");
  // Still the one answer from before: neither the request from an unsynced partner nor the one for
  // an unknown ID sends anything, and each leaves its own log line.
  EXPECT_THAT(Texts("PC2"), SizeIs(1));
  EXPECT_THAT(LogWith("is not synced with PC2; request dropped"), SizeIs(1));
  EXPECT_THAT(LogWith("list PCA_000099 not found; request dropped"), SizeIs(1));
}

}  // namespace
}  // namespace tov::testing
