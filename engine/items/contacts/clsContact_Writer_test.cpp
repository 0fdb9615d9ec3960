/*
 * Sends contacts through the real writer into partner folders on a simulated network share, then
 * reads the files, mirrors, marks and log back. A typical test makes a contact with Anna(),
 * records it as already sent with Baseline(), edits and saves it, and calls Send(), which sets the
 * event source and runs CreateContactMsgData. Files(), Last(), Lines() and HeaderFields() take the
 * result apart. An update test needs Baseline() first, because a contact with an ID but neither
 * mark nor mirrors goes as new. Later tests enter higher up, through CreateContactData or the
 * processor.
 */
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/items/contacts/clsContact.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/protocol/MessageFiles_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/ProfileStore.h"
#include "platform/os/TextFile.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

// Two partners on a LAN server share, PC2 and PC3, and the real protocol
// writer; the contacts folder has the ID "PCA0001".
class WriterTest : public ContactWorldTest {
 protected:
  WriterTest() {
    namespace fs = std::filesystem;
    host_ = &lan_.AddHost("SERVER");
    host_->Share("ToviServer", tmp_.path() / "server").Share("Other", tmp_.path() / "other");
    fs::create_directories(tmp_.path() / "server");
    // The second share lets one test make PC3 fail while PC2 still gets its files.
    fs::create_directories(tmp_.path() / "other" / "PC1" / "PC3");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->gbMonitoring = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L003", "PC3");
    g_->gaComputers = {pc2_, pc3_};
    // Without this entry the folder has no valid ID and the writer stops before it sends anything.
    mon_->folder_ids[s_.contacts.EntryID()] = "PCA0001";
  }
  // Makes the computer and the directory behind its share path, but does not list it: the caller
  // has to add it to gaComputers.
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
  std::vector<std::string> Files(const std::string& partner) {
    return MessageFileNames(tmp_.path() / "server" / "PC1" / partner);
  }
  std::string Content(const std::string& partner, const std::string& file) {
    return MessageFileText(tmp_.path() / "server" / "PC1" / partner / file);
  }
  // The last text file for the partner, "" when there is none.
  std::string Last(const std::string& partner) {
    std::string last;
    // Relies on the names coming in the order of writing, so the last text file is the newest.
    for (const auto& f : Files(partner))
      if (f.ends_with(".txt")) last = Content(partner, f);
    return last;
  }
  // Calls CreateContactMsgData directly with the given list, so the checks that CreateContactData
  // makes on the folder play no part.
  void Send(const ol::Object& m, int32_t source, const PartnerList& comps) {
    auto cnt = Wrap(m, s_.contacts);
    cnt->EventSource(source);
    cnt->CreateContactMsgData(comps);
  }
  PartnerList Both() { return {pc2_, pc3_}; }
  // What follows the header line, without the file's closing line break.
  static std::string Lines(const std::string& data) {
    // Keeps the leading line break, as each data line starts with one. Without any line break
    // find() gives npos, which min() cuts to the size, and the result is empty.
    std::string lines = data.substr(std::min(data.size(), data.find("\r\n")));
    if (lines.ends_with("\r\n")) lines.resize(lines.size() - 2);
    return lines;
  }
  // The header's fields, split at "#%".
  static std::vector<std::string> HeaderFields(const std::string& data) {
    std::vector<std::string> out;
    const std::string first = data.substr(0, data.find("\r\n"));
    for (size_t from = 0;;) {
      const size_t at = first.find("#%", from);
      // For the last field "at" is npos, and the count is then large enough to take the rest of
      // the line.
      out.push_back(first.substr(from, at - from));
      if (at == std::string::npos) return out;
      from = at + 2;
    }
  }
  // The file as the format fixes it; TOVIMER_UPDATE_GOLDEN=1 writes it anew.
  static void ExpectGolden(const std::string& name, const std::string& data) {
    const std::filesystem::path path = std::filesystem::path(TOVIMER_CONTACT_TESTDATA) / name;
    // With the variable set the file is written first, so the comparison below reads back what was
    // just written.
    if (std::getenv("TOVIMER_UPDATE_GOLDEN")) std::ofstream(path, std::ios::binary) << data;
    EXPECT_EQ(data, MessageFileText(path)) << path;
  }
  // The store's saves of items while it runs.
  int Saves(const std::function<void()>& run) {
    int saves = 0;
    const auto hook =
        std::make_shared<ol::ProfileStore::CommitHook>([&](const std::vector<int64_t>* items) {
          // A commit counts once however many items it names; one that names no item does not
          // count.
          if (items && !items->empty()) ++saves;
        });
    w_.store()->AddCommitHook(hook);
    run();
    return saves;
  }

  std::shared_ptr<clsComputer> pc2_, pc3_;
  os::NetworkTable::Host* host_ = nullptr;
};

TEST_F(WriterTest, ANewContactTravelsAsItsHeaderAndTheLinesOfItsFields) {
  mon_->real_paths = true;
  // An empty ID makes the writer create one, here PCA_000007; Anna() without an argument already
  // has PCA_000001.
  const auto m = Anna("");
  Send(m, clsContact::kNewItem, Both());
  const std::string data = Last("PC2");
  ASSERT_FALSE(data.empty());
  EXPECT_EQ(data, Last("PC3"));
  const std::string first = data.substr(0, data.find("\r\n"));
  // The parts are type, marker, ID, names, company, e-mail, version and form. The final "-" says
  // that the fields follow as lines; an item file would put "M" there.
  EXPECT_EQ(first.substr(0, first.find("#%")),
            "CNTNEW#$SYN#$PCA_000007#$Anna**Berg#$Acme#$anna@x.org#$600#$-");
  const std::string folder = mon_->CreateFolderPathAndType(s_.contacts, false);
  EXPECT_THAT(folder, HasSubstr("#*PCA0001"));
  const std::string dates = os::date::FormatFixed(ol::Item::From(m).LastModificationTime());
  EXPECT_THAT(first, HasSubstr("#%" + folder + "#%"));
  // Field 4 says this is no duplicate. The four dashes are the fixed field 5 and the empty places
  // of the calendar IDs, the body's time and the links.
  EXPECT_THAT(first, ::testing::EndsWith("#%False#%-#%-#%-#%-"));
  EXPECT_EQ(data.substr(first.size()),
            "\r\nSubject #$# Anna Berg\r\nFirstName #$# Anna\r\nLastName #$# Berg"
            "\r\nCompanyName #$# Acme\r\nEmail1Address #$# anna@x.org\r\nFileAs #$# Berg, Anna"
            "\r\n");
  // The callback sets the folder ID, the mark and the mirrors together, and nothing is left
  // unsaved on the contact.
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  EXPECT_NE(Named(m, "kxToviLMT"), "");
  EXPECT_EQ(Named(m, "kxFirstName"), "Anna");
  EXPECT_FALSE(Dirty(m));
  ExpectGolden("CNTNEW.txt", data);
}

TEST_F(WriterTest, AChangedContactSendsOnlyWhatChangedUnderItsNamesAsLastSent) {
  const auto m = Anna();
  m.Set("MobileTelephoneNumber", "0612");
  m.Save();
  // Taken while the mobile number is filled, so that clearing it afterwards is a removal and not a
  // field that was always empty.
  Baseline(m);
  m.Set("MobileTelephoneNumber", "");
  m.Set("FirstName", "Ann");
  m.Set("Gender", int32_t{2});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  const std::string data = Last("PC2");
  const std::string first = data.substr(0, data.find("\r\n"));
  EXPECT_EQ(first.substr(0, first.find("#%")),
            "CNTUPD#$SYN#$PCA_000001#$Anna**Berg#$Acme#$anna@x.org#$600#$-");
  // The test never sets FileAs, but it follows the first name and so goes along. A cleared value
  // travels as "@DEL@".
  EXPECT_EQ(data.substr(first.size()),
            "\r\nFirstName #$# Ann\r\nGender #$# 2\r\nFileAs #$# Berg, Ann\r\n"
            "MobileTelephoneNumber #$# @DEL@\r\n");
  EXPECT_FALSE(Dirty(m));

  // Nothing changed since: no file, the folder ID mended.
  mon_->SetNamedProp(m, "kxFldID", Variant("OLD"), 0);
  const size_t files = Files("PC2").size();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_EQ(Files("PC2").size(), files);
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  EXPECT_THAT(LogWith("clsContact.CrCntMsgData: Contact has NOT changed; NO data is created"),
              SizeIs(1));
}

TEST_F(WriterTest, ABodyMakesTheContactTravelAsItsItemFileBesideAHeader) {
  const auto m = Anna("");
  m.Body("abc");
  m.Save();
  Send(m, clsContact::kNewItem, {pc2_});
  const auto files = Files("PC2");
  ASSERT_THAT(files, SizeIs(2));
  EXPECT_TRUE(files[0].ends_with(".msg"));
  EXPECT_TRUE(files[1].ends_with(".txt"));
  const std::string data = Last("PC2");
  EXPECT_THAT(data.substr(0, data.find("#%")), ::testing::EndsWith("#$600#$M"));
  // No data line goes beside the item file: the separator between a field's name and its value is
  // nowhere in the text.
  EXPECT_EQ(data.find("#$# "), std::string::npos);

  // A body of one line break travels as lines.
  const auto n = Anna("");
  n.Body("\r\n");
  n.Save();
  Send(n, clsContact::kNewItem, {pc3_});
  // The type is CNTNEW, for which a present body is enough, so it is HasNotes that does not count
  // a lone line break.
  EXPECT_THAT(Files("PC3"), SizeIs(1));
}

TEST_F(WriterTest, AnInvalidFolderIDStopsEveryContactOfTheFolderAndIsToldOnce) {
  mon_->folder_ids.erase(s_.contacts.EntryID());
  forms::testing::ScriptedUi user(machine_);
  // Answers the one box that the test expects; without it the message would find no one to close
  // it.
  user.On("frmMessage").Click("cmdOk");
  const auto a = Anna("");
  const auto b = Anna("");
  Send(a, clsContact::kNewItem, Both());
  Send(b, clsContact::kNewItem, Both());
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_EQ(Named(a, "kxToviLMT"), "");
  // The folder test stops the writer before CreateContactID, so not even an ID is saved.
  EXPECT_EQ(Named(b, "kxSCid"), "");
  EXPECT_THAT(LogWith("is Invalid:! NO DATA IS CREATED!"), SizeIs(2));
  // Two contacts leave two log lines but one box, as the processor remembers the folder.
  EXPECT_THAT(user.ShownNamed("frmMessage"), SizeIs(1));
}

TEST_F(WriterTest, APrivateContactSendsItsDeleteOnceAndComesBackAsNew) {
  g_->settings.SyncPrivateContacts = false;
  const auto m = Anna();
  Baseline(m);
  m.Set("Sensitivity", int32_t{2});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  // The mirror did not say "2" yet, so this update is the moment at which partners have to drop
  // the contact.
  EXPECT_THAT(mon_->calls, ::testing::Contains("ITMDEL(PCA_000001)"));
  EXPECT_THAT(LogWith("contact is set to Private: DEL msgs will be created"), SizeIs(1));
  EXPECT_EQ(Named(m, "kxSensitivity"), "2");
  Send(m, clsContact::kChangedItem, {pc2_});
  // Still one: the first run left "2" in the mirror. The line that no file is created comes at
  // each run, hence two of those.
  EXPECT_THAT(LogWith("contact is set to Private: DEL msgs will be created"), SizeIs(1));
  EXPECT_THAT(LogWith("NO datafiles created, contact is Private"), SizeIs(2));
  EXPECT_THAT(Files("PC2"), IsEmpty());

  // 3 is not private, so it counts as back to normal. The partners dropped the contact, and it has
  // to go whole again.
  m.Set("Sensitivity", int32_t{3});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(Last("PC2"), ::testing::StartsWith("CNTNEW#$"));
  EXPECT_EQ(Named(m, "kxSensitivity"), "3");
  m.Set("JobTitle", "Pilot");
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  // The mirror now holds "3" and no longer "2", so the next change is an ordinary update.
  EXPECT_THAT(Last("PC2"), ::testing::StartsWith("CNTUPD#$"));
}

TEST_F(WriterTest, SeparatorsInValuesAreReadBackAsOneValue) {
  const auto m = w_.NewItem(s_.contacts)
                     .Set("Subject", "A")
                     .Set("FirstName", "A**B")
                     .Set("LastName", "Berg")
                     .Set("CompanyName", "X#%Y")
                     .Set("Department", "R #$# D")
                     .Save();
  Send(m, clsContact::kNewItem, {pc2_});
  const std::string data = Last("PC2");
  const std::string first = data.substr(0, data.find("\r\n"));
  // The identity block splits into its seven parts, the names once.
  const std::string block = first.substr(0, first.find("#%"));
  // "**" becomes "* *" and "#%" becomes "# %", so neither splits the block in the wrong place. The
  // empty part between "#$" and "#$" is the missing e-mail address.
  EXPECT_EQ(block, "CNTNEW#$SYN#$PCA_000007#$A* *B**Berg#$X# %Y#$#$600#$-");
  std::string key, value;
  ItemGeneral::ProcesLine("Department #$# " + std::string("R # $# D"), key, value);
  // A separator inside a value gets a blank too, so the line splits at its first " #$# " only.
  EXPECT_THAT(data, HasSubstr("\r\nDepartment #$# R # $# D\r\n"));
  EXPECT_EQ(value, "R # $# D");
}

TEST_F(WriterTest, APartnerWhoseFileFailsGetsTheContactAtTheNextInspection) {
  const auto m = Anna();
  Baseline(m);
  m.Set("JobTitle", "Pilot");
  m.Save();
  // PC3 moves to the second share, which then refuses writing; PC2 keeps its own path and gets its
  // file in the same run.
  pc3_->SavePathLAN("\\\\SERVER\\Other\\PC1\\PC3");
  host_->ReadOnly("Other");
  Send(m, clsContact::kChangedItem, Both());
  EXPECT_THAT(Last("PC2"), HasSubstr("\r\nJobTitle #$# Pilot"));
  // The mirror as before, the contact marked for the next inspection.
  EXPECT_EQ(Named(m, "kxJobTitle"), "");
  EXPECT_TRUE(mon_->GetNamedProp(m, "kxInspect", 2).ToBool());
  EXPECT_FALSE(Dirty(m));

  host_->ReadOnly("Other", false);
  Send(m, clsContact::kChangedItem, Both());
  // The restored mirror makes the job title count as changed once more, so PC2 gets it a second
  // time along with PC3.
  EXPECT_THAT(Last("PC2"), HasSubstr("\r\nJobTitle #$# Pilot"));
  EXPECT_EQ(Named(m, "kxJobTitle"), "Pilot");
}

// An ID with neither the mark nor the mirrors its first message leaves: a
// crash came between the ID's save and that message, which may never have
// gone. The contact goes whole, as new; once marked, a change is an update.
TEST_F(WriterTest, AContactNeverMarkedAsSentGoesAsNew) {
  const auto m = Anna();
  // Baseline() is left out on purpose: the event says changed, yet the missing mark and mirrors
  // turn the message into CNTNEW.
  Send(m, clsContact::kChangedItem, Both());
  EXPECT_THAT(Last("PC2"), StartsWith("CNTNEW#$SYN#$PCA_000001#$Anna**Berg#$"));
  EXPECT_NE(Named(m, "kxToviLMT"), "");
  m.Set("JobTitle", "Pilot");
  m.Save();
  Send(m, clsContact::kChangedItem, Both());
  EXPECT_THAT(Last("PC2"), StartsWith("CNTUPD#$"));
}

TEST_F(WriterTest, AnEmptyListWritesNothingButMarksTheContact) {
  const auto m = Anna("");
  Send(m, clsContact::kNewItem, {});
  EXPECT_THAT(Files("PC2"), IsEmpty());
  // The ID, the folder ID and the marks do not depend on there being a partner to send to.
  EXPECT_EQ(Named(m, "kxSCid"), "PCA_000007");
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  // No computer was named, so the log shows two blanks in a row and nothing after "like".
  EXPECT_THAT(LogWith("clsContact.CrCntMsgData: for PCA_000007: Anna Berg for computers  in "
                      "folders like "),
              SizeIs(1));
}

TEST_F(WriterTest, SyncDataWithoutASyncJobFailsWith920AndItsReport) {
  const auto m = Anna();
  auto cnt = Wrap(m, s_.contacts);
  // No sync job is set up, so CreateHeader raises 91. The caller sees 920, while the report keeps
  // the first number and its text.
  cnt->EventSource(clsContact::kSyncData);
  std::string report;
  EXPECT_EQ(os::testing::ErrorOf([&] { cnt->CreateContactMsgData({pc2_}, &report); }), 920);
  EXPECT_THAT(report, HasSubstr("Error during creation of sync data for contact: Berg, Anna"));
  EXPECT_THAT(report, HasSubstr("kxSCid: PCA_000001"));
  EXPECT_THAT(report, HasSubstr("Error nr: 91: sync data is written outside a sync-data job"));
  EXPECT_THAT(Files("PC2"), IsEmpty());
}

using Edit = std::function<void(const ol::mapi::Message&)>;
// Keeps the pointer to the name and not its text, so the name has to outlive the edit; the tests
// pass literals. The value is copied.
Edit Set(const char* name, const Variant& v) {
  return [name, v](const ol::mapi::Message& m) { m.Set(name, v); };
}
Edit Then(Edit a, Edit b) {
  return [a, b](const ol::mapi::Message& m) {
    a(m);
    b(m);
  };
}
// Fills the place of an edit that does nothing, since calling an empty std::function would throw.
void None(const ol::mapi::Message&) {}

TEST_F(WriterTest, AnUpdateSendsTheLinesOfWhatChangedInTheFileOrder) {
  struct Case {
    const char* name;
    Edit before;  // the contact as last sent
    Edit edit;
    const char* lines;
    int32_t year = 2010;
    const char* emptied = nullptr;  // cleared on the contact and in its mirror
  };
  // A second contact that the link cases can point to.
  const auto other = w_.NewItem(s_.contacts).Set("FileAs", "Olsen, Ole").Save();
  const Edit link = [&](const ol::mapi::Message& m) { m.Links().Add(other); };
  const Edit pilot = Set("JobTitle", "Pilot");
  const Edit business = [](const ol::mapi::Message& m) {
    m.Set("BusinessAddressCity", "Utrecht");
    m.Set("BusinessAddressCountry", "NL");
    m.Set("BusinessAddressPostalCode", "3511");
    m.Set("BusinessAddressState", "UT");
    m.Set("BusinessAddressStreet", "Main 1");
  };
  // The country is left out here. The expected lines still remove it, because a business address
  // without its other parts loses its country as well, on the contact and in the mirror.
  const Edit business_gone = [](const ol::mapi::Message& m) {
    for (const char* part : {"City", "PostalCode", "State", "Street"})
      m.Set(std::string("BusinessAddress") + part, "");
  };
  // Gender 0 means none, so going from 1 to 0 is a removal. A replaced category takes two lines:
  // the old name after "@DEL@", then the new one. 1/1/4501 is Outlook's way of saying that a date
  // is empty. A two-line street simply runs on into the next line.
  const Case cases[] = {
      {"mobile cleared", Set("MobileTelephoneNumber", "0612"), Set("MobileTelephoneNumber", ""),
       "\r\nMobileTelephoneNumber #$# @DEL@"},
      {"gender 1 to 0", Set("Gender", int32_t{1}), Set("Gender", int32_t{0}),
       "\r\nGender #$# @DEL@"},
      {"gender 0 to 2", None, Set("Gender", int32_t{2}), "\r\nGender #$# 2"},
      {"business address cleared", business, business_gone,
       "\r\nBusinessAddress #$# @DEL@\r\nBusinessAddressCity #$# @DEL@"
       "\r\nBusinessAddressCountry #$# @DEL@\r\nBusinessAddressPostalCode #$# @DEL@"
       "\r\nBusinessAddressState #$# @DEL@\r\nBusinessAddressStreet #$# @DEL@",
       2010, "BusinessAddressCountry"},
      {"state alone", business, Set("BusinessAddressState", ""),
       "\r\nBusinessAddressState #$# @DEL@"},
      {"two-line street", None, Set("BusinessAddressStreet", "Main 1\r\nBack door"),
       "\r\nBusinessAddressStreet #$# Main 1\r\nBack door"},
      {"category replaced", Set("Categories", "Red"), Set("Categories", "Blue"),
       "\r\nCategories #$# @DEL@Red\r\nCategories #$# Blue"},
      {"birthday removed", Set("Birthday", Variant(*os::date::ParseFixed("5/3/1955"))),
       Set("Birthday", Variant(*os::date::ParseFixed("1/1/4501"))), "\r\nBirthday #$# @DEL@"},
      {"Outlook 2000 has no IM address", None, Then(Set("IMAddress", "anna@im"), pilot),
       "\r\nJobTitle #$# Pilot", 2000},
      {"Outlook 2013 sends no links", None, Then(link, pilot), "\r\nJobTitle #$# Pilot", 2013},
      {"Outlook 2010 sends links", None, link, "\r\nLinks #$# "},
      {"another class on an update", Set("MessageClass", "IPM.Contact.Club"), pilot,
       "\r\nJobTitle #$# Pilot"},
      {"subject never on an update", None, Then(Set("Subject", "Anna B."), pilot),
       "\r\nJobTitle #$# Pilot"},
  };
  // Each case gets an ID of its own, from PCA_000101 on, so the cases do not share one.
  int n = 100;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Set for each case, as the year would otherwise carry over from the one before.
    g_->outlookYear = c.year;
    const auto m = Anna("PCA_000" + std::to_string(++n));
    c.before(m);
    m.Save();
    // Has to stand between the two edits: what came before it counts as sent, and only what
    // follows may show up in the lines.
    Baseline(m);
    c.edit(m);
    m.Save();
    const size_t files = Files("PC2").size();
    Send(m, clsContact::kChangedItem, {pc2_});
    ASSERT_EQ(Files("PC2").size(), files + 1);
    const std::string data = Last("PC2");
    EXPECT_THAT(
        data, ::testing::StartsWith("CNTUPD#$SYN#$PCA_000" + std::to_string(n) + "#$Anna**Berg#$"));
    if (std::string(c.name) == "Outlook 2010 sends links") {
      // Only the start is compared, as the table does not spell out the text that stands for the
      // link.
      EXPECT_THAT(Lines(data), ::testing::StartsWith(c.lines));
    } else {
      EXPECT_EQ(Lines(data), c.lines);
    }
    if (c.emptied) {
      EXPECT_EQ(ol::Item::From(m).Get(c.emptied).ToString(), "");
      // Both sides have to be empty, or the next comparison would find a difference again.
      EXPECT_EQ(Named(m, std::string("kx") + c.emptied), "");
    }
    EXPECT_FALSE(Dirty(m));
  }
}

TEST_F(WriterTest, FullDataCarriesNoReminderAndTheClassOnlyWhenItIsAnother) {
  struct Case {
    const char* name;
    Edit edit;
    const char* has;
    const char* lacks;
  };
  // Where a case looks for something missing, the other column names a line that must be there, so
  // an empty file cannot pass.
  const Case cases[] = {
      {"reminder",
       Then(Set("ReminderSet", true),
            Set("ReminderTime", Variant(*os::date::ParseFixed("5/3/2027 10:00:00 AM")))),
       "\r\nFileAs #$# Berg, Anna", "Reminder"},
      {"another class", Set("MessageClass", "IPM.Contact.Club"),
       "\r\nMessageClass #$# IPM.Contact.Club", nullptr},
      {"the standard class", None, "\r\nSubject #$# Anna Berg", "MessageClass"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = Anna("");
    c.edit(m);
    m.Save();
    Send(m, clsContact::kNewItem, {pc2_});
    const std::string data = Last("PC2");
    ASSERT_THAT(data, ::testing::StartsWith("CNTNEW#$"));
    if (c.has) {
      EXPECT_THAT(data, HasSubstr(c.has));
    }
    if (c.lacks) {
      EXPECT_THAT(data, Not(HasSubstr(c.lacks)));
    }
  }
}

TEST_F(WriterTest, HeaderFieldsAndTheTravelForm) {
  // Field 6: the calendar entries' IDs; field 8: the links before 2013.
  const auto other = w_.NewItem(s_.contacts).Set("FileAs", "Olsen, Ole").Save();
  auto a = Anna("");
  // Only the anniversary has an ID, so field 6 starts with the semicolon that ends the empty
  // birthday place.
  mon_->SetNamedProp(a, "kxAnniversaryID", Variant("PCA_A01"), 0);
  a.Links().Add(other);
  a.Save();
  g_->outlookYear = 2013;
  Send(a, clsContact::kNewItem, {pc2_});
  auto f = HeaderFields(Last("PC2"));
  ASSERT_THAT(f, SizeIs(9));
  EXPECT_EQ(f[6], ";PCA_A01");
  // The contact has a link, but from 2013 on links are left out of the header.
  EXPECT_EQ(f[8], "-");
  // A new contact that travels as lines in a synced folder is preceded by the message about the
  // folder's computers.
  EXPECT_THAT(mon_->calls, ::testing::Contains("SYNCMP(Contacts)"));

  g_->outlookYear = 2010;
  const auto b = Anna("");
  Send(b, clsContact::kNewItem, {pc2_});
  f = HeaderFields(Last("PC2"));
  EXPECT_EQ(f[6], "-");
  // The year now allows links, but this contact has none, so the field is "-" again.
  EXPECT_EQ(f[8], "-");

  // Compare data never travels as an item file: body, attachment and
  // picture stay here, the fields go as lines of a duplicate.
  const auto c = Anna();
  c.Body("A body of some length");
  const std::string file = (tmp_.path() / "a.txt").string();
  std::ofstream(file, std::ios::binary) << "0123456789";
  c.Attachments().Add(file);
  c.Save();
  w_.User().SetPicture(c, 100);
  const auto compare = tmp_.path() / "server" / "PC1" / "PC3" / "Compare";
  std::filesystem::create_directories(compare);
  // The file is looked for in the Compare directory below the partner's own, not beside its other
  // messages.
  Send(c, clsContact::kCompareData, {pc3_});
  ASSERT_THAT(MessageFileNames(compare), SizeIs(1));
  const std::string data = MessageFileText(compare / MessageFileNames(compare)[0]);
  f = HeaderFields(data);
  EXPECT_THAT(f[0], ::testing::StartsWith("CMPCNT#$SYN#$PCA_000001#$"));
  EXPECT_THAT(f[0], ::testing::EndsWith("#$600#$-"));
  // SetMsgType turns the duplicate flag on for compare data; the test does not set it.
  EXPECT_EQ(f[4], "True");
  EXPECT_THAT(data, HasSubstr("\r\nFirstName #$# Anna"));
  EXPECT_THAT(data, Not(HasSubstr("Body")));

  // An item file goes without the synced-computers message.
  mon_->calls.clear();
  const auto d = Anna("");
  d.Body("abc");
  d.Save();
  Send(d, clsContact::kNewItem, {pc2_});
  EXPECT_THAT(mon_->calls, Not(::testing::Contains("SYNCMP(Contacts)")));
}

TEST_F(WriterTest, ADuplicateOrPrivateNewContactSendsNothing) {
  g_->settings.SyncPrivateContacts = false;
  // The word itself stands in the ID's place. The writer takes it as a stop, but still saves the
  // folder ID and the mark.
  const auto dup = Anna("duplicateID");
  Send(dup, clsContact::kNewItem, Both());
  EXPECT_THAT(LogWith("contactID = duplicateID so NO datafiles created!"), SizeIs(1));
  EXPECT_EQ(Named(dup, "kxFldID"), "PCA0001");
  EXPECT_NE(Named(dup, "kxToviLMT"), "");

  const auto priv = Anna("");
  priv.Set("Sensitivity", int32_t{2});
  priv.Save();
  Send(priv, clsContact::kNewItem, Both());
  EXPECT_THAT(Files("PC2"), IsEmpty());
  // Only an update sends a delete; a contact that is private from the start was never on the
  // partners.
  EXPECT_THAT(mon_->calls, Not(::testing::Contains(HasSubstr("ITMDEL"))));
  EXPECT_THAT(LogWith("NO datafiles created, contact is Private"), SizeIs(1));
  EXPECT_FALSE(Dirty(priv));
}

TEST_F(WriterTest, APrivateContactMadeNormalGoesAsNewThenAsUpdates) {
  g_->settings.SyncPrivateContacts = false;
  const auto m = Anna();
  m.Set("Sensitivity", int32_t{2});
  m.Save();
  Baseline(m);
  // Written by hand so that the mirror surely says private, whatever Baseline() leaves there.
  mon_->SetNamedProp(m, "kxSensitivity", Variant("2"), 0);
  m.Set("Sensitivity", int32_t{0});
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(Last("PC2"), ::testing::StartsWith("CNTNEW#$"));
  // Normal is stored as an empty string and not as "0".
  EXPECT_EQ(Named(m, "kxSensitivity"), "");
  m.Set("JobTitle", "Pilot");
  m.Save();
  Send(m, clsContact::kChangedItem, {pc2_});
  EXPECT_THAT(Last("PC2"), ::testing::StartsWith("CNTUPD#$"));
  // The whole contact went with CNTNEW, so the update holds nothing but the new title.
  EXPECT_EQ(Lines(Last("PC2")), "\r\nJobTitle #$# Pilot");
}

TEST_F(WriterTest, AChangeWithoutALineWritesNoFileButMarksTheContact) {
  const auto m = Anna();
  Baseline(m);
  // Counts as a change but has no line of its own in the data. The text stays under three
  // characters and no file is made.
  m.Set("MailingAddressCity", "Oslo");
  m.Save();
  // Kept from before the run, to show below that the contact was marked anew though nothing was
  // written.
  const std::string mark = Named(m, "kxToviLMT");
  Send(m, clsContact::kChangedItem, Both());
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_NE(Named(m, "kxToviLMT"), mark);
  EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
  EXPECT_FALSE(Dirty(m));
}

TEST_F(WriterTest, AContactWithoutANameGoesOnlyWhenThePersonSaysSo) {
  forms::testing::ScriptedUi user(machine_);
  // Cancel counts as "no" to the question whether a contact without a name and company should go.
  user.On("frmMessage").Click("cmdCancel");
  const auto m = w_.NewItem(s_.contacts).Set("JobTitle", "Pilot").Save();
  Send(m, clsContact::kNewItem, Both());
  EXPECT_THAT(Files("PC2"), IsEmpty());
  // The item ID stays; the mirrors and marks are as before.
  EXPECT_EQ(Named(m, "kxSCid"), "PCA_000007");
  EXPECT_EQ(Named(m, "kxJobTitle"), "");
  EXPECT_EQ(Named(m, "kxToviLMT"), "");

  user.On("frmMessage").Click("cmdOk");
  // A new title shows that the second message and its mirror come from this run and not from the
  // one declined.
  m.Set("JobTitle", "Captain");
  m.Save();
  Send(m, clsContact::kNewItem, {pc2_});
  EXPECT_THAT(Lines(Last("PC2")), HasSubstr("\r\nJobTitle #$# Captain"));
  EXPECT_EQ(Named(m, "kxJobTitle"), "Captain");
  // The question comes at each attempt, so one box for the refusal and one for the consent.
  EXPECT_THAT(user.ShownNamed("frmMessage"), SizeIs(2));
}

TEST_F(WriterTest, AFailedMergeItemCommitsNothing) {
  const auto m = Anna("");
  // CreateHeader reads this property after the mirrors were staged, so the error strikes while
  // they are pending and the catch has to restore them. A merge message raises nothing to the
  // caller.
  mon_->read_faults["kxBodyLMT"] = 5;
  Send(m, clsContact::kSyncMerge, Both());
  // The checks below read named properties themselves and must not meet the fault.
  mon_->read_faults.clear();
  EXPECT_THAT(Files("PC2"), IsEmpty());
  EXPECT_EQ(Named(m, "kxFirstName"), "");
  EXPECT_EQ(Named(m, "kxToviLMT"), "");
  EXPECT_THAT(LogWith("clsContact.CreateContactMsgData"), Not(IsEmpty()));
}

TEST_F(WriterTest, AContactIsSavedAtMostTwiceWhenNewAndOnceWhenChanged) {
  const auto n = Anna("");
  // One save for the new ID and one for the mirrors and marks together.
  EXPECT_EQ(Saves([&] { Send(n, clsContact::kNewItem, Both()); }), 2);
  n.Set("JobTitle", "Pilot");
  n.Save();
  // The ID is there already, so only the save with the mirrors and marks is left.
  EXPECT_EQ(Saves([&] { Send(n, clsContact::kChangedItem, Both()); }), 1);
}

TEST_F(WriterTest, SeparatorsInValuesAreReadBackWhole) {
  const auto m = w_.NewItem(s_.contacts)
                     .Set("Subject", "A")
                     .Set("FirstName", "A**B")
                     .Set("LastName", "Berg")
                     .Set("CompanyName", "X#%Y")
                     .Set("Email1Address", "a@x.org\r\nb")
                     .Set("Department", "R #$# D")
                     .Save();
  Send(m, clsContact::kNewItem, {pc2_});
  // The data file is the last name listed.
  const std::string name = Files("PC2").back();
  const auto f = HeaderFields(Content("PC2", name));
  ASSERT_THAT(f, SizeIs(9));
  // The identity block: type, marker, ID, names, company, e-mail, version, form.
  std::vector<std::string> block;
  for (size_t from = 0;;) {
    const size_t at = f[0].find("#$", from);
    block.push_back(f[0].substr(from, at - from));
    if (at == std::string::npos) break;
    from = at + 2;
  }
  ASSERT_THAT(block, SizeIs(8));
  EXPECT_EQ(block[3].substr(0, block[3].find("**")), "A* *B");
  EXPECT_EQ(block[4], "X# %Y");
  // The header has to stay one line, so the line break in the address became a blank here.
  EXPECT_EQ(block[5], "a@x.org b");

  os::TextFile file(machine_.files(), (tmp_.path() / "server" / "PC1" / "PC2" / name).string(),
                    os::TextFile::Mode::Input);
  // Takes the header off, since the import expects to start at the data lines.
  file.LineInput();
  bool has_data = false;
  const auto rows = ItemGeneral::ImportTxtData(*g_, file, has_data);
  auto value = [&](const std::string& key) {
    for (const auto& r : rows)
      if (r.key == key) return r.value;
    // Tells a key that is missing from one with an empty value.
    return std::string("<none>");
  };
  // The "**" matters only in the header's names, so the data line brings it back unchanged.
  EXPECT_EQ(value("FirstName"), "A**B");
  EXPECT_EQ(value("CompanyName"), "X#%Y");
  // Unlike in the header, the line break survives in the data.
  EXPECT_EQ(value("Email1Address"), "a@x.org\r\nb");
  // The blank put into the separator stays: the value comes back in one piece, but not letter for
  // letter as it was typed.
  EXPECT_EQ(value("Department"), "R # $# D");
  std::string key, text;
  ItemGeneral::ProcesLine("Department #$# R # $# D", key, text);
  EXPECT_EQ(key, "Department");
  EXPECT_EQ(text, "R # $# D");
}

// Whom a new or changed contact goes to.
TEST_F(WriterTest, TheTargetsOfANewOrChangedContact) {
  struct Case {
    const char* name;
    std::function<void()> setup;
    std::shared_ptr<PartnerList> given;  // MsgsForComps, when set
    int to_pc2, to_pc3;
    const char* log;
  };
  const std::string fld = s_.contacts.EntryID();
  // A given list replaces the choice of partners: PC3 gets the contact though the folder is synced
  // with PC2 alone. It does not override the folder itself, which sends nothing when it is not
  // synced at all.
  const Case cases[] = {
      {"every partner of the folder", [] {}, nullptr, 1, 1, "for computers PC2, PC3, "},
      {"read-only here", [&] { mon_->read_only.insert(fld); }, nullptr, 0, 0,
       "clsContact:CreateContactData: NO datafiles created: folder is READ-ONLY"},
      {"not synced, even with a list", [&] { mon_->synced.erase(fld); },
       std::make_shared<PartnerList>(PartnerList{pc2_}), 0, 0,
       "clsContact:CreateContactData: NO datafiles created, folder Contacts is NOT SYNCED"},
      {"a given computer not synced", [&] { mon_->synced_with[fld] = {"PC2"}; },
       std::make_shared<PartnerList>(PartnerList{pc3_}), 0, 1, "for computers PC3, "},
      {"an empty given list", [] {}, std::make_shared<PartnerList>(), 0, 0,
       "for computers  in folders like"},
      {"synced with no computer of the array", [&] { mon_->synced_with[fld] = {}; }, nullptr, 0, 0,
       "for computers  in folders like"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a folder that is synced, writable and open to every partner; setup()
    // then takes one of these away.
    mon_->synced = {fld};
    mon_->read_only.clear();
    mon_->synced_with.clear();
    c.setup();
    const size_t pc2 = Files("PC2").size(), pc3 = Files("PC3").size();
    const size_t logged = LogWith(c.log).size();
    const auto m = Anna("");
    auto cnt = Wrap(m, s_.contacts);
    cnt->EventSource(clsContact::kNewItem);
    if (c.given) cnt->MsgsForComps(c.given);
    // Enters one step above Send(), where the read-only and synced tests are made and the targets
    // are chosen.
    cnt->CreateContactData();
    EXPECT_EQ(Files("PC2").size(), pc2 + c.to_pc2);
    EXPECT_EQ(Files("PC3").size(), pc3 + c.to_pc3);
    EXPECT_EQ(LogWith(c.log).size(), logged + 1);
    if (std::string(c.name) == "read-only here") {
      // Nothing goes out of a read-only folder, but the contact is still marked as handled.
      EXPECT_EQ(Named(m, "kxFldID"), "PCA0001");
      EXPECT_NE(Named(m, "kxToviLMT"), "");
    }
    EXPECT_FALSE(Dirty(m));
  }
}

TEST_F(WriterTest, ADeletedContactSendsItsDeleteToThePartnersOfItsFolder) {
  mon_->real_paths = true;
  const auto m = Anna("PCA_000007");
  EXPECT_FALSE(mon_->IsContactShared(m));
  mon_->CreateContDelMsg(m, s_.contacts, true);
  // After the ID come the folder's path with its types and the time of the delete, taken from the
  // test's clock.
  const std::string expected = "CNTDEL#$PCA_000007#%Personal Folders0#$Contacts2#*PCA0001#%" +
                               os::date::FormatFixed(machine_.clock().Now());
  for (const char* partner : {"PC2", "PC3"}) {
    ASSERT_THAT(Files(partner), SizeIs(1)) << partner;
    EXPECT_EQ(Last(partner).substr(0, Last(partner).find("\r\n")), expected) << partner;
  }

  // The wrapper's own run ends there; one without an item ID sends nothing.
  auto cnt = Wrap(Anna(""), s_.contacts);
  cnt->CreateContDelMsg(s_.contacts, true);
  // The wrapper counts as deleted even when no message could be made, and this is what stops
  // CreateContactData below.
  EXPECT_TRUE(cnt->IsDeleted());
  EXPECT_THAT(LogWith("clsContact.CreateContDelMsg: no kxSCid; no CNTDEL msg created!"), SizeIs(1));
  cnt->EventSource(clsContact::kNewItem);
  cnt->CreateContactData();
  EXPECT_THAT(LogWith("clsContact:CreateContactData: contact is already deleted; no MSG created!"),
              SizeIs(1));
  // Still the one file from the first delete, so neither call on the wrapper wrote anything.
  EXPECT_THAT(Files("PC2"), SizeIs(1));

  // A folder synced with no computer of the array: no file.
  mon_->synced_with[s_.contacts.EntryID()] = {};
  mon_->CreateContDelMsg(Anna("PCA_000008"), s_.contacts, true);
  EXPECT_THAT(Files("PC2"), SizeIs(1));
  EXPECT_THAT(Files("PC3"), SizeIs(1));
}

TEST_F(WriterTest, TheProcessorSendsAContactForEachOfItsCallers) {
  struct Case {
    const char* name;
    int32_t source;
    bool duplicate;
    bool given;  // to PC3 alone
    const char* type;
    const char* dup_field;
    int to_pc2;
  };
  const Case cases[] = {
      {"new", 1, false, false, "CNTNEW", "False", 1},
      {"new, given computers, as a duplicate", 1, true, true, "CNTNEW", "True", 0},
      {"changed", 2, false, false, "CNTUPD", "False", 1},
      {"merged", 6, false, false, "SYNWCN", "False", 1},
      {"compared, copied here", 9, true, false, "CPNWCN", "True", 1},
  };
  int n = 200;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the update brings an ID of its own; the other cases have theirs created by the writer.
    const auto m = Anna(c.source == 2 ? "PCA_000" + std::to_string(++n) : std::string());
    if (c.source == 2) {
      // Needed for the update alone, which would go as CNTNEW without mirrors.
      Baseline(m);
      m.Set("JobTitle", "Pilot");
      m.Save();
    }
    const size_t pc2 = Files("PC2").size();
    const clsContactProcessor::PartnerComps only_pc3{pc3_};
    proc_->CreateCntDataFiles(m, c.duplicate, c.source, s_.contacts, c.given ? &only_pc3 : nullptr);
    EXPECT_EQ(Files("PC2").size(), pc2 + c.to_pc2);
    // PC3 is a target in every case, so its file shows the type, while the count for PC2 shows
    // whether the given list was kept.
    const auto f = HeaderFields(Last("PC3"));
    ASSERT_THAT(f, SizeIs(9));
    EXPECT_EQ(f[0].substr(0, f[0].find("#$")), c.type);
    EXPECT_EQ(f[4], c.dup_field);
  }
}

// A partner's request for a contact is answered with the whole contact, for
// the asker alone, and only from a folder synced with it.
TEST_F(WriterTest, ACNTASKIsAnsweredOnlyFromAFolderSyncedWithTheAsker) {
  // A partner that no folder is synced with; it must not get an answer even for an ID that exists.
  const auto pc4 = Partner("L004", "PC4");
  g_->gaComputers.push_back(pc4);
  int n = 1;
  // Contacts is the folder of the fixture and the others are added to it. Each gets the names of
  // the partners it is synced with and its own folder ID.
  auto folder = [&](const char* name, std::set<std::string> with) {
    const ol::mapi::Folder f =
        name == std::string("Contacts")
            ? s_.contacts
            : w_.User().AddFolder(s_.personalRoot, name, Variant(int32_t{10}));
    mon_->synced.insert(f.EntryID());
    mon_->synced_with[f.EntryID()] = std::move(with);
    mon_->folder_ids[f.EntryID()] = "PCA000" + std::to_string(n++);
    mon_->paths[name] = f;
    return f;
  };
  const ol::mapi::Folder secret = folder("Secret", {"PC3"});
  const ol::mapi::Folder contacts = folder("Contacts", {"PC2", "PC3"});
  const ol::mapi::Folder club = folder("Club", {"PC2", "PC3"});
  // Secret stands first on purpose: a search for PC2 has to pass over its contact with the wanted
  // ID and go on to Contacts.
  mon_->monitored = {secret, contacts, club};
  // Writes the ID straight into the program's properties, so that several contacts can carry the
  // same one.
  auto put = [&](const ol::mapi::Folder& f, const char* first, const char* id) {
    w_.NewItem(f)
        .Set("FirstName", first)
        .Set("LastName", "Berg")
        .Set("FileAs", std::string("Berg, ") + first)
        .Named(ol::kProgramSet, "kxSCid", id)
        .Save();
  };
  put(secret, "Zed", "PC1_000042");
  put(contacts, "Anna", "PC1_000042");
  put(club, "Bert", "PC1_000042");
  put(club, "Carl", "PC1_000077");
  put(club, "Dora", "PC1_000077");
  bool dups = false;
  // Which of the two contacts the folder search returns is not for this test to fix, so it asks
  // first and expects the same one in the answer.
  const std::string twin =
      mon_->FindItemInFolder("PC1_000077", club, dups).Get("FirstName").ToString();
  ASSERT_TRUE(dups);

  struct Case {
    const char* name;
    clsComputer* asker;
    std::string data;
    std::string answer;  // the first name sent, "" for none
    const char* log;
  };
  const Case cases[] = {
      {"the ID alone: the first folder synced with the asker", pc2_.get(), "PC1_000042", "Anna",
       "New contact message created for: PC1_000042"},
      {"with a path: that folder only", pc2_.get(), "PC1_000042#%Club", "Bert",
       "New contact message created for: PC1_000042"},
      {"two contacts with the ID: the folder search's one", pc2_.get(), "PC1_000077#%Club", twin,
       "New contact message created for: PC1_000077"},
      {"an ID found nowhere", pc2_.get(), "PC1_000099", "", "item could not be found!"},
      {"a partner no folder is synced with", pc4.get(), "PC1_000042", "",
       "item could not be found!"},
      {"a path naming a folder not synced with the asker", pc2_.get(), "PC1_000042#%Secret", "",
       "folder could not be found!"},
      {"a path naming no folder", pc2_.get(), "PC1_000042#%Nowhere", "",
       "folder could not be found!"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::map<std::string, size_t> before;
    for (const char* to : {"PC2", "PC3", "PC4"}) before[to] = Files(to).size();
    const size_t logged = LogWith("clsContactprocessor.pmsgCNTASK: " + std::string(c.log)).size();
    proc_->pmsgCNTASK(*c.asker, c.data);
    for (const char* to : {"PC2", "PC3", "PC4"}) {
      // Only the asker may get a file; the counts of the other partners must not move.
      const bool answered = !c.answer.empty() && c.asker->Name() == to;
      EXPECT_EQ(Files(to).size(), before[to] + (answered ? 1 : 0)) << to;
    }
    if (!c.answer.empty()) {
      // What follows "#%" is the folder's path; without one the whole text is the ID.
      const std::string id = c.data.substr(0, c.data.find("#%"));
      EXPECT_THAT(Last(c.asker->Name()),
                  ::testing::StartsWith("CNTNEW#$SYN#$" + id + "#$" + c.answer + "**Berg#$"));
    }
    EXPECT_THAT(LogWith("clsContactprocessor.pmsgCNTASK: " + std::string(c.log)),
                SizeIs(logged + 1));
  }
  EXPECT_THAT(LogWith("clsContactprocessor.pmsgCNTASK runs: CNTASK message received: "),
              SizeIs(std::size(cases)));
  // A refused request is an ordinary outcome with its own log line and does not pass through the
  // error handling.
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

}  // namespace
}  // namespace tov::testing
