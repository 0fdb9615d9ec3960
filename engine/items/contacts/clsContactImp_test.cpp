/*
 * Drives the contact importer with hand-built message files and checks the contacts, named
 * properties, logs, dialogs and outgoing messages that result. Some tests call the importer's own
 * parsing and single-line steps through an access struct. The others write a data file, sometimes
 * with an item file beside it, and run it through the data processor as if it came from a partner
 * computer. The number handed back then tells whether the message was dealt with, kept for another
 * try or given up. Global settings, the fake folder monitor and the scripted dialogs are shared
 * state, so the order of the steps within a test matters.
 */
#include "engine/items/contacts/clsContactImp.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/protocol/MessageFiles_testing.h"
#include "platform/ol/MapiErrors.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"

namespace tov {

// The importer's header fields and its single-line door, for the tables.
struct ContactImpTestAccess {
  static bool Parse(clsContactImp& imp) { return imp.ParseHeader(); }
  static const std::string& First(const clsContactImp& imp) { return imp.HdrFirstName; }
  static const std::string& Last(const clsContactImp& imp) { return imp.HdrLastName; }
  static const std::string& Display(const clsContactImp& imp) { return imp.DisplayName; }
  static bool Duplicate(const clsContactImp& imp) { return imp.CreateDuplicate; }
  // Joins the four optional header values with ";". When all are empty the result is ";;;", which
  // is how a test sees that a short header left them unset. Header field 6 uses ";" itself, so two
  // IDs from one field and two separate values look the same here.
  static std::string Ids(const clsContactImp& imp) {
    return imp.BirthdayID + ";" + imp.AnniversaryID + ";" + imp.BodyLmt + ";" + imp.HdrLinks;
  }
  static const std::string& MsgFile(const clsContactImp& imp) { return imp.MsgFile; }
  // Applies one line to a contact without any data file. The header's links are set first because
  // a "Links" line takes its content from them and not from its own value; leaving `links` empty
  // therefore stands for a header that carried none.
  static void Line(clsContactImp& imp, const ol::mapi::Message& item, const std::string& key,
                   std::string value, const std::string& links = "") {
    imp.HdrLinks = links;
    ol::mapi::SafeContactItem safe;
    safe.Item(item);
    imp.UpdateProperty(safe, key, value, true);
  }
  static bool Changed(const clsContactImp& imp) { return imp.ContactChanged; }
};

namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;
using Access = ContactImpTestAccess;
using testing::MessageFileNames;
using testing::MessageFileText;

constexpr const char* kFldID = "PCB_F000001";
// The part after "#*" is the folder ID and must stay equal to kFldID, since the fixture registers
// this whole path and that ID for the same contacts folder.
constexpr const char* kImpPath = "\\\\Personal Folders\\Contacts#2#*PCB_F000001";
constexpr const char* kOtherPath = "\\\\Personal Folders\\Club#2#*PCB_F000009";

// Builds the header line of a message. Each test overrides just the parts it is about, by
// assignment or designated initializers, so the order of the fields here must stay the order in
// which the tests name them.
struct Hdr {
  std::string type = "CNTUPD";
  std::string id = "PC2_000001";
  std::string name = "Anna**Berg";
  std::string company = "Acme";
  std::string email = "anna@x.org";
  std::string msg = "-";
  std::string path = kImpPath;
  // Starts with "#%", so it continues straight after the path. Split at "#%", the whole header has
  // nine fields numbered 0 to 8: 0 is everything up to `msg`, 1 the path, 2 and 3 the dates, 4 the
  // duplicate flag, 6 the birthday and anniversary IDs, 7 the time of the notes and 8 the links. A
  // lone "-" marks a field with no value.
  std::string tail = "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%False#%-#%-#%-#%-";
  std::string Text() const {
    return type + "#$SYN#$" + id + "#$" + name + "#$" + company + "#$" + email + "#$600#$" + msg +
           "#%" + path + tail;
  }
};

// PC1 outside UTC with partners PC2 and PC3 on a LAN server share, the
// contacts folder synced with PC2 alone, the real protocol writer, the fake
// manager's import error handler, and the received files in their own
// folder.
class ContactImpTest : public testing::ContactWorldTest {
 protected:
  ContactImpTest() {
    namespace fs = std::filesystem;
    // A folder whose own name ends in ".txt", needed by the test that turns a data file's name
    // into the name of its item file.
    fs::create_directories(tmp_.path() / "in" / "x.txt");
    // Maps the share onto a real folder under the temporary path. What the protocol writer sends
    // to "\\SERVER\ToviServer\PC1\PC2" can thus be read back from server/PC1/PC2.
    lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->gbMonitoring = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    g_->goManager = services_->NewManager(*g_);
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L003", "PC3");
    g_->gaComputers = {pc2_, pc3_};
    // These three entries belong together: the folder's ID, the path that leads to it and the
    // partners it is synced with. Changing only the last is how tests move from a single partner
    // to several.
    mon_->folder_ids[s_.contacts.EntryID()] = kFldID;
    mon_->paths[kImpPath] = s_.contacts;
    mon_->synced_with[s_.contacts.EntryID()] = {"PC2"};
    g_->settings.SyncCntReminders = true;
  }
  // Drops the monitor and the manager while the fixture's members and the base class are still
  // alive, because a destructor's body runs before either of those is destroyed.
  ~ContactImpTest() override {
    g_->gofldmon.reset();
    g_->goManager.reset();
  }
  // Creates the partner's outgoing folder on disk as well as the object, so that messages written
  // for it have somewhere to land. The folder name uses the partner's name, while the local path
  // uses its ID.
  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    std::filesystem::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }
  // The data file of a message; with `msg` an item file beside it.
  std::string File(const Hdr& h, const std::string& lines = "",
                   const std::string& name = "PC2_000001", const std::string& dir = "in") {
    const std::string path = (tmp_.path() / dir / (name + ".txt")).string();
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // importer finds a complete file. Binary mode keeps the "\r\n" between the lines exactly as
    // the tests write it.
    std::ofstream(path, std::ios::binary) << h.Text() << lines;
    return path;
  }
  // Saves a contact as the item file of a message. The default name equals that of File(), because
  // the importer looks for the item file under the data file's name with ".msg" at the end. The
  // contact itself stays in its folder, so tests delete it afterwards if it must not be found
  // there.
  std::string ItemFile(const ol::mapi::Message& from, const std::string& name = "PC2_000001") {
    const std::string path = (tmp_.path() / "in" / (name + ".msg")).string();
    ol::mapi::SafeContactItem safe;
    safe.Item(from);
    safe.SaveAs(path, ol::ItemBase::kSaveAsMsg);
    return path;
  }
  // Runs one message through the processor: 0, or the number it gave up
  // with.
  int32_t Import(const Hdr& h, const std::string& lines = "", clsComputer* from = nullptr) {
    return ImportFile(File(h, lines), h.type, from);
  }
  // Turns the processor's outcome into a number that tests can compare. In the cases below, 0
  // means dealt with, even if nothing was imported; 889 and 890 leave the message for another try;
  // 900 means it is given up. An exception of another type is not caught and fails the test.
  int32_t ImportFile(const std::string& file, const std::string& type,
                     clsComputer* from = nullptr) {
    try {
      proc_->pmsgImportContact(type, file, from ? *from : *pc2_);
      return 0;
    } catch (const Error& e) {
      return e.Number();
    }
  }
  // Returns a copy of the list, so a test can delete contacts while looping over the result
  // without disturbing the folder's own iteration.
  std::vector<ol::mapi::Message> Contacts() {
    std::vector<ol::mapi::Message> out;
    for (const ol::mapi::Message m : s_.contacts.Items()) out.push_back(m);
    return out;
  }
  // Gives each contact as "First Last|ID". An empty name part leaves its blank in place, so a
  // contact with only a first name reads "Anna |PC2_000001".
  std::vector<std::string> Names() {
    std::vector<std::string> out;
    for (const auto& m : Contacts())
      out.push_back(m.Get("FirstName").ToString() + " " + m.Get("LastName").ToString() + "|" +
                    Named(m, "kxSCid"));
    return out;
  }
  // Keeps the events that begin with one of two handler names. Events of other kinds, recorded by
  // the same services, therefore don't upset a test that counts reports.
  std::vector<std::string> Reports() {
    std::vector<std::string> out;
    for (const auto& e : *services_->events)
      if (e.rfind("HandleImportError", 0) == 0 || e.rfind("ShowDupIDs", 0) == 0) out.push_back(e);
    return out;
  }
  // A plain message box and a form keep their text in different places, so both are reduced to one
  // list in the order they were shown.
  std::vector<std::string> Shown() {
    std::vector<std::string> out;
    for (const auto& s : user_.Shown())
      out.push_back(s.name == "MsgBox" ? s.prompt : s.Text("lblMessage"));
    return out;
  }
  std::string Str(int16_t n, const std::string& a = "", const std::string& b = "",
                  const std::string& c = "") {
    return g_->lang->GetStr(n, a, b, c);
  }

  forms::testing::ScriptedUi user_{machine_};
  std::shared_ptr<clsComputer> pc2_, pc3_;
};

// ---------------------------------------------------------------------------
// The header

TEST_F(ContactImpTest, TheHeaderGivesTheNamesTheDisplayNameAndTheOptionalFields) {
  // Names are split at "**" if it is there: "A* *B**Berg" gives "A* *B" and "Berg", as a single
  // star is no separator. Without it, exactly two words are taken as first and last name. In the
  // other cases the first word becomes the last name, so "Ria Lee Berg" yields only "Ria". The
  // display name is first, blank, last, which explains the leading blank in " Anna"; with both
  // empty it falls back to the company.
  struct Case {
    std::string name, company, first, last, display;
  } cases[] = {
      {"Anna**Berg", "Acme", "Anna", "Berg", "Anna Berg"},
      {"Anna", "Acme", "", "Anna", " Anna"},
      {"Anna Berg", "Acme", "Anna", "Berg", "Anna Berg"},
      {"Ria Lee Berg", "Acme", "", "Ria", " Ria"},
      {"**Berg", "Acme", "", "Berg", " Berg"},
      {"A* *B**Berg", "Acme", "A* *B", "Berg", "A* *B Berg"},
      {"**", "Acme", "", "", "Acme"},
  };
  for (const Case& c : cases) {
    Hdr h;
    h.name = c.name;
    h.company = c.company;
    clsContactImp imp(*g_);
    imp.File(File(h));
    ASSERT_TRUE(Access::Parse(imp)) << c.name;
    EXPECT_EQ(Access::First(imp), c.first) << c.name;
    EXPECT_EQ(Access::Last(imp), c.last) << c.name;
    EXPECT_EQ(Access::Display(imp), c.display) << c.name;
  }

  Hdr three;
  // Cuts the header after field 2. The later fields may be absent: the duplicate flag is then
  // false and the other optional values stay empty.
  three.tail = "#%3/1/2024 8:00:00 AM";
  clsContactImp short_one(*g_);
  short_one.File(File(three));
  ASSERT_TRUE(Access::Parse(short_one));
  EXPECT_FALSE(Access::Duplicate(short_one));
  EXPECT_EQ(Access::Ids(short_one), ";;;");

  Hdr full;
  full.tail =
      "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%True#%-#%PC2_000101;PC2_000102#%"
      "3/1/2024 7:00:00 AM#%links";
  clsContactImp all(*g_);
  all.File(File(full));
  ASSERT_TRUE(Access::Parse(all));
  EXPECT_TRUE(Access::Duplicate(all));
  EXPECT_EQ(Access::Ids(all), "PC2_000101;PC2_000102;3/1/2024 7:00:00 AM;links");
}

TEST_F(ContactImpTest, ABadHeaderIsLoggedWithItsStepAndTheMessageGoes) {
  // `step` is the number expected after "LineNr:" in the log and shows how far parsing got. Ten
  // fields fail at 0, before any of them is read; a path without "#*" and an ID fails at 2. In
  // field 6 a lone "PC2_000101" has no ";" and so no second ID, which fails at 6.
  struct Case {
    std::string what;
    Hdr h;
    std::string step;
  } cases[] = {
      {"no folder ID", Hdr{.path = "\\\\Personal Folders\\Contacts#2"}, "2"},
      {"ten fields",
       Hdr{.tail = "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%False#%-#%-#%-#%-#%x"}, "0"},
      {"field 6 without its separator",
       Hdr{.tail = "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%False#%-#%PC2_000101#%-#%-"}, "6"},
  };
  for (const Case& c : cases) {
    // Events pile up over the cases, so they are cleared to let the next check demand exactly one
    // report.
    services_->events->clear();
    EXPECT_EQ(Import(c.h), 900) << c.what;
    EXPECT_THAT(Reports(), ElementsAre(StartsWith("HandleImportError(9|"))) << c.what;
    EXPECT_THAT(Reports()[0], HasSubstr("|header|")) << c.what;
    EXPECT_THAT(LogWith("clsContactImp.ParseHeader: error in header: 9 "),
                Contains(HasSubstr(" LineNr: " + c.step + " Header: " + c.h.Text())))
        << c.what;
  }
  EXPECT_THAT(Contacts(), IsEmpty());

  Hdr shared;
  const std::string text = shared.Text();
  std::ofstream((tmp_.path() / "in" / "PC2_000003.txt").string(), std::ios::binary)
      << "CNTNEW#$SHA#*L000" << text.substr(text.find("#$", 7));
  EXPECT_EQ(ImportFile((tmp_.path() / "in" / "PC2_000003.txt").string(), "CNTNEW"), 0);
  EXPECT_THAT(LogWith("clsContactImp.ParseHeader: shared contact not imported; Sharing has been "
                      "disabled!"),
              SizeIs(1));
  EXPECT_THAT(Contacts(), IsEmpty());
}

TEST_F(ContactImpTest, AnItemFileNotThereYetKeepsTheMessage) {
  Hdr h;
  h.type = "CNTNEW";
  h.msg = "M";
  // A `msg` other than "-" announces an item file. None has been written, so the importer gives
  // 890 instead of 900: the file may still arrive, and giving up would lose the contact.
  EXPECT_EQ(ImportFile(File(h), "CNTNEW"), 890);
  EXPECT_THAT(LogWith("error in header: 890"), Contains(HasSubstr(" LineNr: 14 ")));
  EXPECT_THAT(Contacts(), IsEmpty());

  // Only the name's ending becomes ".msg", not a folder of the path.
  const std::string in_x = File(h, "", "PC2_000004", "in/x.txt");
  clsContactImp imp(*g_);
  imp.File(in_x);
  EXPECT_EQ(Access::MsgFile(imp), "");
  // Parsing throws here because the item file does not exist, but the name has been worked out by
  // then. Replacing every ".txt" would give "in/x.msg/PC2_000004.msg"; the expected name keeps the
  // folder "x.txt".
  try {
    Access::Parse(imp);
  } catch (const Error&) {
  }
  EXPECT_EQ(Access::MsgFile(imp), (tmp_.path() / "in" / "x.txt" / "PC2_000004.msg").string());
}

// ---------------------------------------------------------------------------
// The folder

TEST_F(ContactImpTest, TheFolderIsTheOneSyncedWithTheSender) {
  ASSERT_EQ(Import(Hdr{.type = "CNTNEW"}, "\r\nFirstName #$# Anna\r\nLastName #$# Berg"), 0);
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC2_000001"));
  EXPECT_THAT(LogWith("clsContactImp.GetContactFolder: folder to import in: Contacts"), SizeIs(1));

  // From PC3, with which the folder is not synced: told, nothing imported,
  // the file goes.
  user_.On("frmMessage").Click("cmdOk");
  // The result is 0 although nothing comes in: a folder not shared with this sender won't become
  // right by reading the message again. The user is told through the dialog scripted above.
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC3_000001"}, "\r\nFirstName #$# Eve", pc3_.get()),
            0);
  EXPECT_THAT(Names(), SizeIs(1));
  // An unknown folder ID: the same.
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000002", .path = kOtherPath},
                   "\r\nFirstName #$# Eve"),
            0);
  EXPECT_THAT(Names(), SizeIs(1));
  EXPECT_THAT(Shown(), ElementsAre(HasSubstr("PC3"), HasSubstr("PCB_F000009")));

  // Sync merge data of a folder synced with another partner only: kept
  // while the counter allows, then deleted.
  EXPECT_EQ(Import(Hdr{.type = "SYNWCN", .id = "PC3_000002"}, "\r\nFirstName #$# Eve", pc3_.get()),
            890);
  EXPECT_THAT(Names(), SizeIs(1));

  // A read-only folder says so.
  mon_->read_only.insert(s_.contacts.EntryID());
  ASSERT_EQ(Import(Hdr{}, "\r\nJobTitle #$# Chief"), 0);
  EXPECT_THAT(LogWith("folder to import in: Contacts READ-ONLY"), SizeIs(1));
}

TEST_F(ContactImpTest, SyncDataTakeTheSyncFolderAndReplaceTheUsersCopyWithoutID) {
  // The user's copy carries no ID yet.
  const ol::mapi::Message own = Anna("");
  mon_->SetNamedProp(own, "kxSCid", Variant(""), 0);
  // With the folder not empty before the sync, the importer looks for a contact with the same
  // names, company and e-mail. It finds the user's copy and deletes it, so one contact remains,
  // now with the sender's ID.
  g_->gbSyncFldWasEmpty = false;
  ASSERT_EQ(Import(Hdr{.type = "SYNCNT"},
                   "\r\nFirstName #$# Anna\r\nLastName #$# Berg\r\n"
                   "CompanyName #$# Acme\r\nEmail1Address #$# anna@x.org"),
            0);
  EXPECT_EQ(g_->goSyncFld.EntryID(), s_.contacts.EntryID());
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC2_000001"));
  EXPECT_EQ(g_->giSyncItemsImported, 1);
  EXPECT_THAT(LogWith("existing contact found on logical ID; deleted"), SizeIs(1));

  // Into a folder that was empty nobody is looked for: the same names stay
  // twice.
  mon_->SetNamedProp(Anna(""), "kxSCid", Variant(""), 0);
  g_->gbSyncFldWasEmpty = true;
  ASSERT_EQ(Import(Hdr{.type = "SYNCNT", .id = "PC2_000002"},
                   "\r\nFirstName #$# Anna\r\nLastName #$# Berg"),
            0);
  // The three are the contact from the first message, the copy just added and the contact from
  // this message. The counter goes up by one for each imported message, whether or not a copy was
  // replaced.
  EXPECT_THAT(Contacts(), SizeIs(3));
  EXPECT_EQ(g_->giSyncItemsImported, 2);
}

// ---------------------------------------------------------------------------
// The lines

TEST_F(ContactImpTest, EachLineSetsItsFieldAndItsMirror) {
  g_->outlookYear = 2010;
  const ol::mapi::Message anna = Anna();
  anna.Categories("Work, Home");
  anna.Set("Gender", int32_t{2});
  anna.Save();
  mon_->SetNamedProp(anna, "kxGender", Variant("2"), 0);
  // The rows run in order against one contact and build on each other: "@DEL@Work" needs "Work,
  // Home" and leaves "Home", which "CatAll" then clears. Field and mirror don't always move
  // together. Deleting the gender sets the field to 0 but leaves the mirror at "2", and an empty
  // birthday becomes 1/1/4501, Outlook's value for no date, with an empty mirror. A subject line
  // writes neither.
  struct Case {
    std::string key, value, field, field_value, mirror, mirror_value;
  } cases[] = {
      {"CompanyName", "@DEL@", "CompanyName", "", "kxCompanyName", ""},
      {"Gender", "@DEL@", "Gender", "0", "kxGender", "2"},
      {"Categories", "@DEL@Work", "Categories", "Home", "kxCategories", "Home"},
      {"CatAll", "@DEL@", "Categories", "", "kxCategories", ""},
      {"Birthday", "", "Birthday", "1/1/4501", "kxBirthday", ""},
      {"Birthday", "5/6/1980", "Birthday", "5/6/1980", "kxBirthday", "5/6/1980"},
      {"JobTitle", "Chief", "JobTitle", "Chief", "kxJobTitle", "Chief"},
      {"Sensitivity", "2", "Sensitivity", "2", "kxSensitivity", "2"},
      {"Subject", "Other", "Subject", "Anna Berg", "kxSubject", ""},
  };
  for (const Case& c : cases) {
    clsContactImp imp(*g_);
    Access::Line(imp, anna, c.key, c.value);
    const Variant v = anna.Get(c.field);
    // The formatted date may carry a time, so it is cut to the length of the expected text; for
    // "5/6/1980" the first eight characters are compared.
    const std::string got = c.field == "Birthday"
                                ? os::date::FormatFixed(v.ToDate()).substr(0, c.field_value.size())
                                : v.ToString();
    EXPECT_EQ(got, c.field_value) << c.key << " " << c.value;
    EXPECT_EQ(Named(anna, c.mirror), c.mirror_value) << c.key << " " << c.value;
    // The flag is set for the subject row too, where no value changes. It tells that a line was
    // handled, not that the contact now differs.
    EXPECT_TRUE(Access::Changed(imp)) << c.key;
  }

  // Keys switched off by the host version or the settings change nothing.
  struct Off {
    int32_t year;
    bool reminders;
    std::string key, value, field;
  } off[] = {
      {2000, true, "IMAddress", "anna@im", "IMAddress"},
      {2000, true, "Email1DisplayName", "Anna B", "Email1DisplayName"},
      {2000, true, "ReminderSet", "True", "ReminderSet"},
      {2010, false, "ReminderSet", "True", "ReminderSet"},
  };
  for (const Off& o : off) {
    g_->outlookYear = o.year;
    g_->settings.SyncCntReminders = o.reminders;
    const std::string before = anna.Get(o.field).ToString();
    clsContactImp imp(*g_);
    Access::Line(imp, anna, o.key, o.value);
    EXPECT_EQ(anna.Get(o.field).ToString(), before) << o.key << " " << o.year;
    EXPECT_TRUE(Access::Changed(imp));
  }
}

// The plain text lines are the field table's text fields that have a line,
// and the full name: a mailing-address line (never written) sets nothing.
TEST_F(ContactImpTest, PlainTextLinesAreTheTablesTextFieldsWithALineAndTheFullName) {
  g_->outlookYear = 2010;
  const ol::mapi::Message anna = Anna();
  struct Case {
    std::string key, value;
    bool taken;
  } cases[] = {
      {"HomeAddressStreet", "Main St 1", true},
      {"YomiLastName", "Beru", true},
      {"FullName", "Anna B. Berg", true},
      {"MailingAddressStreet", "Elsewhere 9", false},
      {"MailingAddressCity", "Nowhere", false},
  };
  for (const Case& c : cases) {
    // The value is read before the line is applied, since a mailing address may already hold
    // something. For a row that is not taken, the test asks that this value stays and that no
    // mirror appears.
    const std::string before = anna.Get(c.key).ToString();
    clsContactImp imp(*g_);
    Access::Line(imp, anna, c.key, c.value);
    EXPECT_EQ(anna.Get(c.key).ToString(), c.taken ? c.value : before) << c.key;
    EXPECT_EQ(Named(anna, "kx" + c.key), c.taken ? c.value : "") << c.key;
  }
}

// The header carries the links; a "Links" line with none there removes
// them, except from Outlook 2013 on, where links are left alone.
TEST_F(ContactImpTest, ALinksLineTakesTheHeadersLinks) {
  const ol::mapi::Message bob = Anna("PC2_000007");
  for (const int32_t year : {2010, 2013}) {
    g_->outlookYear = year;
    const ol::mapi::Message anna = Anna("PC2_000001");
    anna.Links().Add(bob);
    anna.Save();
    clsContactImp imp(*g_);
    // The value "x" has no effect, because the header links are empty here. With the year 2010 the
    // link to the other contact is removed and the count is 0; with 2013 it stays at 1.
    Access::Line(imp, anna, "Links", "x");
    EXPECT_EQ(anna.Links().Count(), year < 2013 ? 0 : 1) << year;
    // Removes the contact so that the next year starts with a single one under this ID.
    anna.Delete();
  }
}

TEST_F(ContactImpTest, ALineTheContactRefusesIsToldAndTheOthersAreStoredInOneSave) {
  const ol::mapi::Message anna = Anna("PC2_000001");
  int saves = 0;
  const auto hook =
      std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>* items) {
        // Commits that touch no items are left out, so the counter shows how often items were
        // really stored.
        if (items && !items->empty()) ++saves;
      });
  w_.store()->AddCommitHook(hook);
  // The bad birthday stands before "Hobby" on purpose: a refused line must not stop the ones
  // behind it. The good lines are then stored together in one commit, not in one save per line.
  ASSERT_EQ(Import(Hdr{},
                   "\r\nJobTitle #$# Chief\r\nSpouse #$# Bo\r\nBirthday #$# the fifth\r\n"
                   "Hobby #$# Chess\r\nSensitivity #$# x"),
            0);
  EXPECT_EQ(saves, 1);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");
  EXPECT_EQ(anna.Get("Hobby").ToString(), "Chess");
  EXPECT_EQ(Named(anna, "kxHobby"), "Chess");
  // The mirror is written only once the field has taken the value. A refused date therefore leaves
  // no mirror claiming a birthday the contact doesn't have.
  EXPECT_EQ(Named(anna, "kxBirthday"), "");
  // A date that cannot be read is a damaged value, not a wrong type.
  EXPECT_THAT(LogWith("clsContactImp.UpdateProperty: error# " + std::to_string(ol::hr::kCorruptData) +
                      " not displayed when updating propery Birthday with value: the fifth. Error: "),
              SizeIs(1));
  EXPECT_THAT(LogWith("updating propery Sensitivity with value: x."), SizeIs(1));
  EXPECT_NE(Named(anna, "kxToviLMT"), "");
}

// ---------------------------------------------------------------------------
// The flow

TEST_F(ContactImpTest, EachCaseReachesTheDispatcherAsItsNumber) {
  const std::string lines = "\r\nJobTitle #$# Chief";
  // A change for a contact not here, from the only partner: it is asked for.
  ASSERT_EQ(Import(Hdr{}, lines), 0);
  const auto asked = MessageFileNames(tmp_.path() / "server" / "PC1" / "PC2");
  // Checked as an assertion, since the next line reads the first name and would run past the end
  // of an empty list.
  ASSERT_THAT(asked, SizeIs(1));
  EXPECT_THAT(MessageFileText(tmp_.path() / "server" / "PC1" / "PC2" / asked[0]),
              StartsWith("CNTASK#$PC2_000001"));
  EXPECT_THAT(LogWith("clsContactImp.ImportContact: contact not found; CNTASK message created for  "
                      "PC2_000001"),
              SizeIs(1));
  EXPECT_THAT(Contacts(), IsEmpty());

  // Duplicate IDs: told, deleted.
  Anna("PC2_000005");
  Anna("PC2_000005");
  services_->events->clear();
  // Two contacts carry this ID, so the importer can't tell which one is meant. It reports them and
  // gives up instead of changing either.
  EXPECT_EQ(Import(Hdr{.id = "PC2_000005"}, lines), 900);
  EXPECT_THAT(Reports(), Contains("ShowDupIDsFndMsg"));

  // A new one on an ID already here: the same contact (read a second
  // time) only logged; another contact told.
  const ol::mapi::Message anna = Anna("PC2_000006");
  const size_t boxes = user_.Shown().size();
  // Header names and e-mail agree with the contact already here, so this counts as the same
  // message read again. No dialog is scripted and the number of dialogs must not grow. In the next
  // import another name and e-mail under the same ID make it a clash, which the user sees.
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000006"}, lines), 900);
  EXPECT_EQ(user_.Shown().size(), boxes);
  EXPECT_THAT(LogWith("CNTNEW msg received while this contact with ID PC2_000006 already exists"),
              SizeIs(1));
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(
      Import(Hdr{.type = "CNTNEW", .id = "PC2_000006", .name = "Eve**Lund", .email = "e@x"}, lines),
      900);
  EXPECT_EQ(user_.Shown().size(), boxes + 1);
  EXPECT_THAT(Shown().back(), StartsWith(Str(585, Str(620, "contact"), "Contacts")));
  EXPECT_EQ(Import(Hdr{.type = "CPNWCN", .id = "PC2_000006"}, lines), 900);

  // Found by its ID: another e-mail with both names the same is updated;
  // another e-mail and another name is refused.
  EXPECT_EQ(Import(Hdr{.id = "PC2_000006", .email = "new@x"}, lines), 0);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import(Hdr{.id = "PC2_000006", .name = "Anna**Lund", .email = "new@x"},
                   "\r\nJobTitle #$# Boss"),
            900);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");
  EXPECT_THAT(Shown().back(), StartsWith(Str(585, Str(619, "contact"), "Contacts")));

  // No lines: an existing contact is not saved.
  const std::string lmt = Named(anna, "kxToviLMT");
  // Moves the time on before the import, so that a save that should not happen would leave a
  // different stamp from the one just read.
  lan_.Advance(5000);
  EXPECT_EQ(Import(Hdr{.id = "PC2_000006"}), 0);
  EXPECT_THAT(LogWith("clsContactImp.UpdateContact: contact has not been changed, no update!"),
              SizeIs(1));
  EXPECT_EQ(Named(anna, "kxToviLMT"), lmt);

  // Open in a window: kept.
  w_.User().OpenInspector(anna);
  user_.On("frmMessage").Click("cmdOk");
  // The user may have unsaved edits in the open window, so the change waits. The number is 889
  // here and not the 890 used when something has yet to arrive.
  EXPECT_EQ(Import(Hdr{.id = "PC2_000006"}, lines), 889);
  EXPECT_THAT(Shown().back(),
              StartsWith(Str(768, "contact", "Anna Berg", "contact").substr(0, 40)));
}

TEST_F(ContactImpTest, AChangeForAContactNotHereWaitsWhileOtherPartnersMaySendIt) {
  // With a second partner on the folder, the contact may still come from PC3. The same kind of
  // message that led to a CNTASK with one partner is now kept with 890.
  mon_->synced_with[s_.contacts.EntryID()] = {"PC2", "PC3"};
  Hdr h;
  h.tail = "#%" + os::date::FormatFixed(machine_.clock().Now()) +
           "#%3/1/2024 8:00:00 AM#%False#%-#%-#%-#%-";
  EXPECT_EQ(Import(h, "\r\nJobTitle #$# Chief"), 890);
  EXPECT_THAT(Contacts(), IsEmpty());

  // With its item file it comes in as a new contact, after the logical
  // match.
  const ol::mapi::Message source = Anna("PC2_000001");
  source.Set("JobTitle", std::string("Chief"));
  source.Save();
  h.msg = "M";
  const std::string file = File(h);
  ItemFile(source);
  // The source must go once its item file is written. Left in the folder, it would be found by its
  // ID and the message would be an ordinary update, not a new contact.
  source.Delete();
  user_.On("frmMessage").Click("cmdOk");
  Anna("PC1_000003");
  EXPECT_EQ(ImportFile(file, "CNTUPD"), 0);
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC1_000003", "Anna Berg|PC2_000001"));
  EXPECT_THAT(LogWith("clsContactImp.ImportContact: contact found on logical ID: "), SizeIs(1));
}

TEST_F(ContactImpTest, TheLogicalMatchIsAskedAndTheTickedBoxAnswersTheRestOfTheReading) {
  const std::string lines =
      "\r\nFirstName #$# Anna\r\nLastName #$# Berg\r\nCompanyName #$# Acme\r\n"
      "Email1Address #$# anna@x.org";
  // 21: nothing imported, the file goes.
  const ol::mapi::Message own = Anna("PC1_000003");
  // The dialog's choices as the cases show them: optThree drops the received contact, optOne keeps
  // both, and optTwo replaces the one found. Closing the dialog counts as keeping both, so no data
  // is lost without a clear answer.
  user_.On("frmMessage").Click("optThree").Click("cmdOk");
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000001"}, lines), 0);
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC1_000003"));
  const auto asked = user_.ShownNamed("frmMessage");
  ASSERT_THAT(asked, SizeIs(1));
  EXPECT_THAT(asked[0].Text("lblMessage"), StartsWith(Str(576, "contact", "contact", "Contacts")));

  // 16, closed, or ticked: both stay; the tick answers the next one
  // unasked.
  user_.On("frmMessage").Close();
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000002"}, lines), 0);
  EXPECT_THAT(Contacts(), SizeIs(2));
  // Two now share the logical ID: told.
  user_.On("frmMessage").Click("cmdOk");  // the duplicates message
  // The scripts are used in the order they were added: the one before closes the duplicates
  // message, this one answers the question. The tick makes the answer hold for later messages.
  user_.On("frmMessage").Click("optOne").Check("chkBox").Click("cmdOk");
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000003"}, lines), 0);
  const size_t shown = user_.ShownNamed("frmMessage").size();
  // Only one script is supplied, for the duplicates message. Four contacts then exist: the user's
  // own and those from messages 2, 3 and 4, the last added by the remembered answer.
  user_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000004"}, lines), 0);
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), shown + 1) << "only the duplicates message";
  EXPECT_THAT(Contacts(), SizeIs(4));

  // The next reading asks again; 17 replaces the contact found.
  g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  for (const auto& m : Contacts())
    if (Named(m, "kxSCid") != "PC1_000003") m.Delete();
  user_.On("frmMessage").Click("optTwo").Click("cmdOk");
  EXPECT_EQ(Import(Hdr{.type = "CNTNEW", .id = "PC2_000005"}, lines), 0);
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC2_000005"));

  // Sync merge data with two matches: no duplicates message, no question.
  Anna("PC1_000007");
  Anna("PC1_000008");
  const size_t before = user_.ShownNamed("frmMessage").size();
  EXPECT_EQ(Import(Hdr{.type = "SYNWCN", .id = "PC2_000006"}, lines), 0);
  EXPECT_EQ(user_.ShownNamed("frmMessage").size(), before);
}

TEST_F(ContactImpTest, AnItemFileReplacesTheContactAndKeepsItsReminderTime) {
  // With reminders not synced, the reminder time belongs to this computer. It has to be carried
  // over from the old contact, as the item file brings a time of its own, here 4/9/2030 against
  // 3/9/2030.
  g_->settings.SyncCntReminders = false;
  const ol::mapi::Message anna = Anna("PC2_000001");
  const Date remind = At("3/9/2030 9:00:00 AM");
  anna.Set("ReminderTime", remind);
  anna.Save();
  const ol::mapi::Message sent = Anna("PC2_000099");
  sent.Set("JobTitle", std::string("Chief"));
  sent.Set("ReminderTime", At("4/9/2030 9:00:00 AM"));
  sent.Save();
  Hdr h;
  h.msg = "M";
  const std::string file = File(h);
  ItemFile(sent);
  sent.Delete();
  ASSERT_EQ(ImportFile(file, "CNTUPD"), 0);
  ASSERT_THAT(Contacts(), SizeIs(1));
  const ol::mapi::Message now = Contacts()[0];
  // A different entry ID shows that the contact was replaced by the item from the file, not
  // updated in place. What identifies it therefore comes from the message header: the file's item
  // had the ID PC2_000099, yet the result carries PC2_000001.
  EXPECT_NE(now.EntryID(), anna.EntryID());
  EXPECT_EQ(now.Get("JobTitle").ToString(), "Chief");
  EXPECT_EQ(now.Get("ReminderTime").ToDate(), remind);
  EXPECT_EQ(Named(now, "kxSCid"), "PC2_000001");
  EXPECT_EQ(Named(now, "kxFldID"), kFldID);
  // The mark is true while a replacement is under way. It must be off at the end, or a later
  // import would take the finished contact for a leftover.
  EXPECT_EQ(mon_->GetNamedProp(now, "kxImportOpen", 2).ToBool(), false);
  EXPECT_EQ(Named(now, "kxJobTitle"), "Chief");
}

// This computer's notes changed later than the received ones: the answer
// (here the one kept for the reading) settles it.
TEST_F(ContactImpTest, ANotesConflictKeepsTheNotesHereOrTakesTheReceivedOnes) {
  const ol::mapi::Message anna = Anna("PC2_000001");
  anna.Body("notes written here");
  anna.Save();
  mon_->SetNamedProp(anna, "kxBodyLMT", Variant("3/1/2024 10:00:00 AM"), 0);
  const ol::mapi::Message sent = Anna("PC2_000099");
  sent.Body("notes written there");
  sent.Save();
  Hdr h;
  h.msg = "M";
  // Field 7 says the received notes date from 8:00, while the contact here was stamped 10:00. The
  // later time on this computer is what makes it a conflict.
  h.tail = "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%False#%-#%-#%3/1/2024 8:00:00 AM#%-";
  const std::string file = File(h);
  ItemFile(sent);
  sent.Delete();

  // Setting the answer beforehand avoids the dialog. 3 keeps the contact as it is, down to its
  // entry ID; 2, used on the same files further down, takes the received notes.
  g_->goRemDataProc->ChoiceBodyChanged = 3;
  ASSERT_EQ(ImportFile(file, "CNTUPD"), 0);
  ASSERT_THAT(Contacts(), SizeIs(1));
  EXPECT_EQ(Contacts()[0].EntryID(), anna.EntryID());
  EXPECT_EQ(Contacts()[0].Body(), "notes written here");
  EXPECT_THAT(LogWith("clsContactImp.ImportContact: user cancels import of changed notes field"),
              SizeIs(1));

  g_->goRemDataProc->ChoiceBodyChanged = 2;
  ASSERT_EQ(ImportFile(file, "CNTUPD"), 0);
  ASSERT_THAT(Contacts(), SizeIs(1));
  EXPECT_EQ(Contacts()[0].Body(), "notes written there");
  // Sent on as this computer's change.
  EXPECT_THAT(MessageFileNames(tmp_.path() / "server" / "PC1" / "PC2"), Not(IsEmpty()));
}

TEST_F(ContactImpTest, BirthdayLinksAreWrittenWhenTheCalendarIsSynced) {
  g_->gbCalendarSynced = true;
  // Only the appointment for the birthday exists. The contact gets both IDs all the same, while
  // the link back, "PC2_000001;PCB_F000001", is written to the one that is there and the other is
  // logged once as not found.
  const ol::mapi::Message app = w_.NewItem(s_.calendar)
                                    .Set("Subject", "Anna's birthday")
                                    .Named(ol::kProgramSet, "kxSCid", "PC2_000101")
                                    .Save();
  Hdr h;
  h.type = "CNTNEW";
  h.tail = "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%False#%-#%PC2_000101;PC2_000102#%-#%-";
  ASSERT_EQ(Import(h, "\r\nFirstName #$# Anna"), 0);
  ASSERT_THAT(Contacts(), SizeIs(1));
  EXPECT_EQ(Named(Contacts()[0], "kxBirthdayID"), "PC2_000101");
  EXPECT_EQ(Named(Contacts()[0], "kxAnniversaryID"), "PC2_000102");
  EXPECT_EQ(Named(app, "kxContact"), std::string("PC2_000001;") + kFldID);
  EXPECT_THAT(LogWith("clsContactImp.SetCntIdImpInApp; BA-proc: corresponding appointment not "
                      "found"),
              SizeIs(1));
}

// ---------------------------------------------------------------------------
// Faults

TEST_F(ContactImpTest, ARefusedSaveIsToldOnceAndLeavesNoNewContact) {
  // Two saves fail, which covers the first two readings of the file; the third goes through. The
  // new contact must not remain after a failed save, or each try would add another.
  w_.Faults().Fail(ol::Op::Save, ol::hr::kCorruptData, 2);
  user_.On("frmMessage").Click("cmdOk");
  const std::string file = File(Hdr{.type = "CNTNEW"}, "\r\nFirstName #$# Anna");
  g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
  EXPECT_EQ(ImportFile(file, "CNTNEW"), 890);
  EXPECT_EQ(ImportFile(file, "CNTNEW"), 890);
  EXPECT_THAT(Contacts(), IsEmpty());
  // One message for two failures, as the user would otherwise hear of the same file at each try.
  // It takes "Anna Berg" from the header, whereas the contact made in the end is "Anna " because
  // the lines give no last name.
  EXPECT_THAT(Shown(), ElementsAre(Str(291, "Anna Berg", "Contacts")));
  EXPECT_EQ(ImportFile(file, "CNTNEW"), 0);
  EXPECT_THAT(Names(), ElementsAre("Anna |PC2_000001"));
}

TEST_F(ContactImpTest, ADamagedItemFileIsToldOnceAndChangesNothing) {
  g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
  const ol::mapi::Message anna = Anna("PC2_000001");
  // Each type has its own file name, so the two messages are told apart and each is reported once
  // although each is read twice. The update must also leave the old contact in place, with its
  // entry ID and no unsaved changes: it may go only when the item file has proved readable.
  for (const char* type : {"CNTNEW", "CNTUPD"}) {
    Hdr h;
    h.type = type;
    h.id = std::string(type) == "CNTNEW" ? "PC2_000002" : "PC2_000001";
    h.msg = "M";
    // Kept beside the contact of the same names: no question.
    h.tail = "#%3/1/2024 8:00:00 AM#%3/1/2024 8:00:00 AM#%True#%-#%-#%-#%-";
    const std::string file = File(h, "", std::string("PC2_") + type);
    std::ofstream((tmp_.path() / "in" / (std::string("PC2_") + type + ".msg")).string(),
                  std::ios::binary)
        << "not an item file";
    EXPECT_EQ(ImportFile(file, type), 890) << type;
    EXPECT_EQ(ImportFile(file, type), 890) << type;
  }
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC2_000001"));
  EXPECT_EQ(Contacts()[0].EntryID(), anna.EntryID());
  EXPECT_FALSE(Dirty(anna));
  EXPECT_THAT(g_->boxes, SizeIs(2)) << "once for each message";
  EXPECT_THAT(LogWith("could not be imported"), SizeIs(2));
}

TEST_F(ContactImpTest, AFullDiskKeepsTheMessageAndItIsAppliedOnceWhenThereIsRoom) {
  g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
  const ol::mapi::Message anna = Anna("PC2_000001");
  const std::string file = File(Hdr{}, "\r\nJobTitle #$# Chief\r\nHobby #$# Chess");
  w_.Faults().SetDiskFull(true);
  // A full disk has its own number, separate from the 890 of a refused save. Nothing may stick
  // from the failed tries, neither stored nor as unsaved changes on the contact, so the third
  // reading applies both lines to a clean start.
  EXPECT_EQ(ImportFile(file, "CNTUPD"), clsProtocolProc::kKeptUnapplied);
  EXPECT_EQ(ImportFile(file, "CNTUPD"), clsProtocolProc::kKeptUnapplied);
  w_.Faults().SetDiskFull(false);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "");
  EXPECT_FALSE(Dirty(anna));
  EXPECT_EQ(ImportFile(file, "CNTUPD"), 0);
  EXPECT_EQ(anna.Get("JobTitle").ToString(), "Chief");
  EXPECT_EQ(anna.Get("Hobby").ToString(), "Chess");
  EXPECT_THAT(Reports(), SizeIs(1)) << "told once";
}

// What a stop leaves of a replacement: the new copy saved beside the old
// contact, or saved alone after the old one's deletion; the same message
// read again gives one contact with the change.
TEST_F(ContactImpTest, AStopInTheMiddleOfAReplacementLeavesOneContactWithTheChange) {
  const ol::mapi::Message sent = Anna("PC2_000099");
  sent.Set("JobTitle", std::string("Chief"));
  sent.Save();
  Hdr h;
  h.msg = "M";
  const std::string file = File(h);
  ItemFile(sent);
  sent.Delete();
  for (const bool old_still_there : {true, false}) {
    // Clears what the previous round left, so each round starts from exactly the state it
    // describes.
    for (const auto& m : Contacts()) m.Delete();
    if (old_still_there) Anna("PC2_000001");
    // The leftover copy carries the same ID as the old contact. Two contacts with one ID normally
    // make the importer give up with 900; the kxImportOpen mark is what sets this one apart. The
    // job title "half" shows whether the leftover survived, since the finished contact must say
    // "Chief".
    w_.NewItem(s_.contacts)
        .Set("FirstName", "Anna")
        .Set("LastName", "Berg")
        .Set("JobTitle", "half")
        .Named(ol::kProgramSet, "kxSCid", "PC2_000001")
        .Named(ol::kProgramSet, "kxImportOpen", true)
        .Save();
    EXPECT_EQ(ImportFile(file, "CNTUPD"), 0) << old_still_there;
    ASSERT_THAT(Contacts(), SizeIs(1)) << old_still_there;
    EXPECT_EQ(Contacts()[0].Get("JobTitle").ToString(), "Chief") << old_still_there;
    EXPECT_EQ(mon_->GetNamedProp(Contacts()[0], "kxImportOpen", 2).ToBool(), false);
  }
}

TEST_F(ContactImpTest, StoppingTheSharingOfAContactIsOnlyLogged) {
  const ol::mapi::Message anna = Anna("PC2_000001");
  proc_->pmsgStopContactSharing(std::string("SHA#$PC2_000001#%") + kImpPath, *pc2_);
  EXPECT_THAT(LogWith("clsContactImp.StopContactSharing"),
              ElementsAre(HasSubstr("clsContactImp.StopContactSharing: sharing is not enabled!")));
  EXPECT_THAT(Names(), ElementsAre("Anna Berg|PC2_000001"));
}

}  // namespace
}  // namespace tov
