// Contacts made, changed, moved and deleted by the person at one computer
// reaching the other through the LAN server or the partners' shares, each
// checked on the receiving store field by field; dates across zones and
// locales, the conflicts settled as the rules say, a contact lost on one
// side asked for again, bad input from a partner refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/dialogs/frmDiffBody.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

using NewFields = std::vector<std::pair<std::string, Variant>>;

// A contact with every kind of field the person fills in.
NewFields Everything() {
  NewFields f = {
      {"Subject", Variant("Anna Berg")},
      {"FirstName", Variant("Anna")},
      {"MiddleName", Variant("Maria")},
      {"LastName", Variant("Berg")},
      {"Title", Variant("Dr.")},
      {"Suffix", Variant("Jr.")},
      {"NickName", Variant("Annie")},
      {"FileAs", Variant("Berg, Anna")},
      {"CompanyName", Variant("Acme")},
      {"Department", Variant("Sales")},
      {"JobTitle", Variant("Buyer")},
      {"Email1Address", Variant("anna@acme.org")},
      {"Email1DisplayName", Variant("Anna Berg (work)")},
      {"Email2Address", Variant("anna@home.org")},
      {"Email2DisplayName", Variant("Anna at home")},
      {"Email3Address", Variant("a.berg@club.org")},
      {"Email3DisplayName", Variant("Anna (club)")},
      {"Birthday", Variant(Date::FromParts(1980, 5, 3))},
      {"Anniversary", Variant(Date::FromParts(2005, 6, 18))},
      {"Categories", Variant("Friends, Work")},
      {"Body", Variant("met at the fair\r\nlikes tea")},
      {"Sensitivity", Variant(int32_t{1})},
  };
  int n = 0;
  for (const char* phone :
       {"AssistantTelephoneNumber", "Business2TelephoneNumber", "BusinessFaxNumber",
        "BusinessTelephoneNumber", "CallbackTelephoneNumber", "CarTelephoneNumber",
        "CompanyMainTelephoneNumber", "Home2TelephoneNumber", "HomeFaxNumber",
        "HomeTelephoneNumber", "ISDNNumber", "MobileTelephoneNumber", "OtherFaxNumber",
        "OtherTelephoneNumber", "PagerNumber", "PrimaryTelephoneNumber", "RadioTelephoneNumber",
        "TelexNumber", "TTYTDDTelephoneNumber"})
    f.emplace_back(phone, Variant("+49 30 1234 " + std::to_string(10 + n++)));
  for (const char* kind : {"Business", "Home", "Other"}) {
    const std::string k = kind;
    f.emplace_back(k + "AddressStreet", Variant(k + " Street 1\r\nBack house"));
    f.emplace_back(k + "AddressCity", Variant(k + "ville"));
    f.emplace_back(k + "AddressState", Variant("BE"));
    f.emplace_back(k + "AddressPostalCode", Variant("10115"));
    f.emplace_back(k + "AddressCountry", Variant("Germany"));
    f.emplace_back(k + "AddressPostOfficeBox", Variant("PO " + k));
  }
  return f;
}

NewFields Person(const std::string& first, const std::string& last) {
  return {{"Subject", Variant(first + " " + last)},
          {"FirstName", Variant(first)},
          {"LastName", Variant(last)},
          {"FileAs", Variant(last + ", " + first)},
          {"CompanyName", Variant("Acme")},
          {"Email1Address", Variant(first + "@acme.org")}};
}

class ContactTravelTest : public ScenarioTest {
 protected:
  explicit ContactTravelTest(Mode mode = Mode::kServer,
                             std::map<std::string, std::string> zones = {},
                             std::map<std::string, std::string> locales = {})
      : ScenarioTest(mode, false, std::move(zones), std::move(locales)) {}

  void SetUp() override {
    for (Computer* c : {&A(), &B()}) MonitorContacts(*c);
    StartAll();
    ASSERT_FALSE(HasFailure());
    contacts_id_ = SyncFolder(A(), {&B()}, Contacts);
    family_id_ = SyncFolder(A(), {&B()}, Family);
    RunUntilIdle();
  }

  // The person makes a contact; its engine sends it.
  ol::mapi::Message Make(Computer& on, const NewFields& values,
                         ol::mapi::Folder folder = ol::mapi::Folder()) {
    if (folder.IsNothing()) folder = on.folders().contacts;
    ol::testing::ItemBuilder item = on.world().NewItem(folder);
    for (const auto& [name, value] : values) item.Set(name, value);
    const ol::mapi::Message saved = item.Save();
    RunUntilIdle();
    return saved;
  }
  // The contact filed as `file_as` ("Berg, Anna"); the subject is the
  // host's own and does not travel.
  static ol::mapi::Message Named(const ol::mapi::Folder& folder, const std::string& file_as) {
    for (const ol::mapi::Message& item : folder.Items())
      if (item.Get("FileAs").ToString() == file_as) return item;
    ADD_FAILURE() << "no contact " << file_as << " in " << folder.Name();
    return {};
  }
  // The person comes back to the contact later and changes it.
  void Edit(Computer& on, const std::string& file_as, const ol::testing::Values& values,
            FolderPick pick = Contacts) {
    lan_.Advance(5000);
    on.world().User().Edit(Named(pick(on.folders()), file_as), values);
    RunUntilIdle();
  }
  // A folder's contacts field by field, by their names and IDs.
  static std::map<std::string, Fields> Snapshot(Computer& c, FolderPick pick = Contacts) {
    std::map<std::string, Fields> items;
    for (const ol::mapi::Message& item : Items(pick(c.folders()))) {
      const Fields f = Read(item, &c.machine());
      items[f.at("FileAs") + " " + f.at("kxSCid")] = f;
    }
    return items;
  }
  // The snapshot without the contacts filed as `file_as`.
  static std::map<std::string, Fields> Without(std::map<std::string, Fields> items,
                                               const std::string& file_as) {
    std::erase_if(items, [&](const auto& item) { return item.second.at("FileAs") == file_as; });
    return items;
  }
  // Every contacts folder the two sync, equal on both.
  void ExpectEqualFolders() {
    for (FolderPick pick : {Contacts, Family}) EXPECT_EQ(Snapshot(B(), pick), Snapshot(A(), pick));
  }
  // Nothing waits between the two and no unprovoked error was logged.
  void ExpectClean(const std::vector<std::string>& provoked = {}) {
    RunUntilIdle();
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
    ExpectNoUnprovokedErrors(provoked);
  }
  // The types of the messages waiting, but the synced-computers message a
  // folder's first new item sends along.
  std::vector<std::string> TypesWaiting(const Computer& from, const Computer& to) const {
    std::vector<std::string> out;
    for (const WaitingMessage& m : ReadWaiting(from, to)) {
      const std::string type = m.first_line.substr(0, m.first_line.find("#$"));
      if (type != "SYNCMP") out.push_back(type);
    }
    return out;
  }
  static bool Whole(const WaitingMessage& m) {
    return m.first_line.substr(0, m.first_line.find("#%")).ends_with("#$M");
  }
  static std::vector<std::string> Deleted(Computer& c) {
    std::vector<std::string> out;
    for (const ol::mapi::Message& m : Items(c.folders().deleted))
      out.push_back(m.Get("FileAs").ToString());
    return out;
  }

  std::string contacts_id_, family_id_;
};

class ContactTravelModeTest : public ContactTravelTest,
                              public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  ContactTravelModeTest() : ContactTravelTest(GetParam()) {}
};

TEST_P(ContactTravelModeTest, AFullContactTravelsItsChangesComeBackItsMoveAndDeletionFollow) {
  const std::string attachment = (tmp_.path() / "offer.pdf").string();
  std::ofstream(attachment, std::ios::binary) << std::string(40 * 1024, 'x');
  ol::testing::ItemBuilder item = A().world().NewItem(A().folders().contacts);
  for (const auto& [name, value] : Everything()) item.Set(name, value);
  const ol::mapi::Message anna = item.Save();
  anna.UserProperties().Add("Shoe size", ol::olText).Value(Variant("38"));
  anna.Attachments().Add(attachment);
  anna.Save();
  A().world().User().SetPicture(anna, 2000);
  RunUntilIdle();
  ASSERT_THAT(TypesWaiting(A(), B()), ElementsAre("CNTNEW"));
  ReadMessages(B());
  ASSERT_THAT(Items(B().folders().contacts), SizeIs(1));
  const Fields theirs = Read(Items(B().folders().contacts)[0], &B().machine());
  EXPECT_EQ(theirs, Read(anna, &A().machine()));
  EXPECT_EQ(theirs.at("HasPicture"), "True");
  EXPECT_EQ(theirs.at("Attachment 2"), "offer.pdf 40960");
  EXPECT_EQ(theirs.at("User field Shoe size"), "38");
  EXPECT_EQ(theirs.at("Email3DisplayName"), "Anna (club)");
  EXPECT_EQ(theirs.at("kxFldID"), contacts_id_);
  EXPECT_FALSE(theirs.at("kxSCid").empty());

  Edit(B(), "Berg, Anna", {{"BusinessTelephoneNumber", Variant("+49 30 999")}});
  std::vector<WaitingMessage> sent = ReadWaiting(B(), A());
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_THAT(sent[0].first_line, StartsWith("CNTUPD#$"));
  EXPECT_FALSE(Whole(sent[0]));
  ASSERT_THAT(sent[0].rows, SizeIs(1));
  EXPECT_EQ(sent[0].rows[0].key, "BusinessTelephoneNumber");
  ReadMessages(A());
  EXPECT_EQ(Read(Named(A().folders().contacts, "Berg, Anna")).at("BusinessTelephoneNumber"),
            "+49 30 999");
  ExpectEqualFolders();

  Edit(B(), "Berg, Anna", {{"Body", Variant("met at the fair\r\nlikes green tea")}});
  sent = ReadWaiting(B(), A());
  ASSERT_THAT(sent, SizeIs(1));
  EXPECT_TRUE(Whole(sent[0]));
  EXPECT_THAT(MessagesWaiting(B(), A()), SizeIs(2)) << "the item file beside the message";
  ReadMessages(A());
  ASSERT_THAT(Items(A().folders().contacts), SizeIs(1));
  EXPECT_EQ(Read(Named(A().folders().contacts, "Berg, Anna")).at("Body"),
            "met at the fair\r\nlikes green tea");
  ExpectEqualFolders();

  lan_.Advance(5000);
  A().world().User().Move(Named(A().folders().contacts, "Berg, Anna"), A().folders().family);
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().contacts), IsEmpty());
  ASSERT_THAT(Items(B().folders().family), SizeIs(1));
  EXPECT_EQ(Read(Items(B().folders().family)[0], &B().machine()).at("kxFldID"), family_id_);
  ExpectEqualFolders();

  const auto b_contacts = Snapshot(B());
  lan_.Advance(5000);
  A().world().User().Delete(Named(A().folders().family, "Berg, Anna"));
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().family), IsEmpty());
  EXPECT_THAT(Deleted(B()), Contains("Berg, Anna"));
  EXPECT_EQ(Snapshot(B()), b_contacts) << "nothing else changes";
  ExpectEqualFolders();
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(BothModes, ContactTravelModeTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

// A in Berlin with a German locale, B in New York in English.
class ContactZonesTest : public ContactTravelTest {
 protected:
  ContactZonesTest()
      : ContactTravelTest(Mode::kServer, {{"PCA", "Europe/Berlin"}, {"PCB", "America/New_York"}},
                          {{"PCA", "de_DE"}}) {}
  std::string Mirror(Computer& c, const std::string& name) {
    return c.g()
        .gofldmon->GetNamedProp(Named(c.folders().contacts, "Berg, Anna"), name, 0)
        .ToString();
  }
};

TEST_F(ContactZonesTest, BirthdayAndAnniversaryArriveAsTheSameDates) {
  NewFields anna = Person("Anna", "Berg");
  anna.emplace_back("Birthday", Variant(Date::FromParts(1980, 5, 3)));
  anna.emplace_back("Anniversary", Variant(Date::FromParts(2005, 6, 18)));
  Make(A(), anna);
  ReadMessages(B());
  Fields theirs = Read(Named(B().folders().contacts, "Berg, Anna"));
  EXPECT_EQ(theirs.at("Birthday"), Variant(Date::FromParts(1980, 5, 3)).ToString());
  EXPECT_EQ(theirs.at("Anniversary"), Variant(Date::FromParts(2005, 6, 18)).ToString());
  EXPECT_FALSE(Mirror(A(), "kxBirthday").empty());
  EXPECT_EQ(Mirror(B(), "kxBirthday"), Mirror(A(), "kxBirthday"));
  EXPECT_EQ(Mirror(B(), "kxAnniversary"), Mirror(A(), "kxAnniversary"));

  // And back: a date changed in New York is the same date in Berlin.
  Edit(B(), "Berg, Anna", {{"Anniversary", Variant(Date::FromParts(2006, 7, 1))}});
  ReadMessages(A());
  EXPECT_EQ(Read(Named(A().folders().contacts, "Berg, Anna")).at("Anniversary"),
            Variant(Date::FromParts(2006, 7, 1)).ToString());
  EXPECT_EQ(Read(Named(A().folders().contacts, "Berg, Anna")).at("Birthday"),
            Variant(Date::FromParts(1980, 5, 3)).ToString());
  EXPECT_EQ(Mirror(B(), "kxAnniversary"), Mirror(A(), "kxAnniversary"));
  ExpectEqualFolders();
  ExpectClean();
}

// The same person entered on both computers before either reads: each
// reading asks about the duplicate. Both kept (16), or each keeps its own
// only (21): the one place where the two folders differ.
TEST_F(ContactTravelTest, TheSamePersonEnteredOnBothIsAskedAbout) {
  Make(A(), Person("Eva", "Lind"));
  Make(B(), Person("Eva", "Lind"));
  for (Computer* reader : {&B(), &A()}) {
    reader->user().On("frmMessage").Click("optOne").Click("cmdOk");
    ReadMessages(*reader);
    EXPECT_THAT(reader->LogWith("AskIfCreateNewCnt: DUPLICATE contact will be created."), SizeIs(1))
        << reader->Name();
  }
  for (Computer* c : {&A(), &B()}) EXPECT_THAT(Items(c->folders().contacts), SizeIs(2));
  ExpectEqualFolders();

  const auto before_a = Snapshot(A());
  const auto before_b = Snapshot(B());
  Make(A(), Person("Olaf", "Strand"));
  Make(B(), Person("Olaf", "Strand"));
  const Fields olaf_a = Read(Named(A().folders().contacts, "Strand, Olaf"), &A().machine());
  const Fields olaf_b = Read(Named(B().folders().contacts, "Strand, Olaf"), &B().machine());
  EXPECT_NE(olaf_a.at("kxSCid"), olaf_b.at("kxSCid"));
  for (Computer* reader : {&B(), &A()}) {
    reader->user().On("frmMessage").Click("optThree").Click("cmdOk");
    ReadMessages(*reader);
    EXPECT_THAT(reader->LogWith(" will be SKIPPED!"), SizeIs(1)) << reader->Name();
  }
  EXPECT_EQ(Read(Named(A().folders().contacts, "Strand, Olaf"), &A().machine()), olaf_a);
  EXPECT_EQ(Read(Named(B().folders().contacts, "Strand, Olaf"), &B().machine()), olaf_b);
  EXPECT_EQ(Without(Snapshot(A()), "Strand, Olaf"), before_a);
  EXPECT_EQ(Without(Snapshot(B()), "Strand, Olaf"), before_b);
  for (Computer* c : {&A(), &B()}) EXPECT_THAT(Items(c->folders().contacts), SizeIs(3));
  ExpectClean();
}

// Both change the notes, A's change more than "BodyDiffSec" after B's: A,
// reading B's notes, asks; the person keeps A's, which then reach B.
TEST_F(ContactTravelTest, NotesChangedOnBothAreAskedAboutOnTheReader) {
  NewFields anna = Person("Anna", "Berg");
  anna.emplace_back("Body", Variant("first notes"));
  Make(A(), anna);
  ReadMessages(B());
  ASSERT_THAT(Items(B().folders().contacts), SizeIs(1));

  // The person keeps this computer's notes.
  A().user().On("frmDiffBody").Click("optUpdOther").Click("cmdClose");
  Edit(B(), "Berg, Anna", {{"Body", Variant("notes from B")}});
  lan_.Advance(60 * 1000);
  Edit(A(), "Berg, Anna", {{"Body", Variant("notes from A")}});
  ReadMessages(A());
  EXPECT_THAT(A().user().ShownNamed("frmDiffBody"), SizeIs(1));
  EXPECT_THAT(A().LogWith("user wants to use body from THIS computer"), SizeIs(1));
  ReadMessages(B());
  for (Computer* c : {&A(), &B()}) {
    ASSERT_THAT(Items(c->folders().contacts), SizeIs(1)) << c->Name();
    EXPECT_EQ(Read(Items(c->folders().contacts)[0]).at("Body"), "notes from A") << c->Name();
  }
  ExpectEqualFolders();
  ExpectClean();
}

// Both change different fields as lines before either reads: each ends
// with both changes.
TEST_F(ContactTravelTest, DifferentFieldsChangedOnBothEndOnBoth) {
  Make(A(), Person("Anna", "Berg"));
  ReadMessages(B());
  Edit(A(), "Berg, Anna", {{"JobTitle", Variant("Pilot")}});
  Edit(B(), "Berg, Anna", {{"MobileTelephoneNumber", Variant("0612 345")}});
  ReadMessages(A());
  ReadMessages(B());
  for (Computer* c : {&A(), &B()}) {
    ASSERT_THAT(Items(c->folders().contacts), SizeIs(1)) << c->Name();
    const Fields f = Read(Items(c->folders().contacts)[0]);
    EXPECT_EQ(f.at("JobTitle"), "Pilot") << c->Name();
    EXPECT_EQ(f.at("MobileTelephoneNumber"), "0612 345") << c->Name();
  }
  ExpectEqualFolders();
  ExpectClean();
}

// Another program removed B's copy for good, so no delete went: A's next
// change finds nothing on B, which asks for the contact and gets it whole.
TEST_F(ContactTravelTest, AContactMissingOnBIsAskedForAndComesBackWhole) {
  const ol::mapi::Message anna = Make(A(), Person("Anna", "Berg"));
  ReadMessages(B());
  B().world().Other().Remove(Named(B().folders().contacts, "Berg, Anna"));
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  Edit(A(), "Berg, Anna", {{"JobTitle", Variant("Pilot")}});
  ReadMessages(B());
  EXPECT_THAT(TypesWaiting(B(), A()), ElementsAre("CNTASK"));
  ReadMessages(A());
  const std::string id = A().g().gofldmon->GetNamedProp(anna, "kxSCid", 0).ToString();
  EXPECT_THAT(A().LogWith("pmsgCNTASK: New contact message created for: " + id), SizeIs(1));
  EXPECT_THAT(TypesWaiting(A(), B()), ElementsAre("CNTNEW"));
  ReadMessages(B());
  ASSERT_THAT(Items(B().folders().contacts), SizeIs(1));
  EXPECT_EQ(Read(Items(B().folders().contacts)[0]).at("JobTitle"), "Pilot");
  ExpectEqualFolders();
  ExpectClean();
}

// Each bad message from a partner gets its log line and its outcome, and
// changes no contact: the bad ones are made from real messages of A's.
TEST_F(ContactTravelTest, BadInputFromAPartnerChangesNoContact) {
  Make(A(), Person("Anna", "Berg"));
  ReadMessages(B());
  const auto b_before = Snapshot(B());
  // Takes the one message (and item file) waiting: its first line.
  std::string whole_text;
  const auto take = [&](std::string* item_file = nullptr) {
    std::string first;
    for (const std::string& name : MessagesWaiting(A(), B())) {
      const fs::path path = MessageFolder(A(), B()) / name;
      const std::string content = os::testing::ReadFile(path);
      if (name.ends_with(".msg") && item_file) *item_file = content;
      if (name.ends_with(".txt")) {
        first = content.substr(0, content.find("\r\n"));
        whole_text = content;
      }
      fs::remove(path);
    }
    return first;
  };
  Edit(A(), "Berg, Anna", {{"JobTitle", Variant("Pilot")}});
  const std::string lines = take();
  const std::string lines_file = whole_text;
  std::string item_file;
  Edit(A(), "Berg, Anna", {{"Body", Variant("met at the fair")}});
  const std::string whole = take(&item_file);
  ASSERT_THAT(lines, StartsWith("CNTUPD#$"));
  ASSERT_THAT(whole, StartsWith("CNTUPD#$"));
  ASSERT_GT(item_file.size(), 100u);
  const auto cut = [](const std::string& line, int fields) {
    size_t at = 0;
    for (int i = 0; i < fields; ++i) at = line.find("#%", at + 2);
    return line.substr(0, at);
  };
  // A folder of B not synced with A.
  const std::shared_ptr<clsFolder> other =
      B().g().gofldmon->GetFldWrapper(B().folders().calendar, true);
  ASSERT_NE(other, nullptr);
  other->CreateFolderID();
  std::string elsewhere = lines;
  const size_t at = elsewhere.find("#*" + contacts_id_);
  ASSERT_NE(at, std::string::npos) << lines;
  elsewhere.replace(at, 2 + contacts_id_.size(), "#*" + other->folderID());

  enum Shown { kNothing, kErrorBox, kMessage };
  struct Case {
    const char* what;
    std::string header;
    std::string item_file;  // "": none
    Shown shown;
    std::string logged;
    bool kept = false;  // the message stays waiting
  } cases[] = {
      {"a first line that is not a message type", "Hello from a stranger", "", kNothing,
       "clsProtocolProc.ProcessMessage: invalid message header in file"},
      {"a header with too few fields", cut(lines, 2), "", kErrorBox,
       "clsManager.HandleImportError: msg shown: Possible cause: different Tovimer versions."},
      {"a header with ten fields", lines + "#%-", "", kErrorBox,
       "clsManager.HandleImportError: msg shown: Possible cause: different Tovimer versions."},
      {"a CNTUPD for a folder not synced with the sender", elsewhere, "", kMessage,
       "is not synced anymore with computer PCA. Messages are NOT IMPORTED!"},
      {"a whole CNTUPD whose item file is damaged", whole,
       item_file.substr(0, item_file.size() / 2), kErrorBox, "could not be imported: error# ",
       true},
  };
  int n = 10;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string number = "0000" + std::to_string(++n);
    std::ofstream(MessageFolder(A(), B()) / (number + ".txt"), std::ios::binary)
        << c.header << "\r\n";
    if (!c.item_file.empty())
      std::ofstream(MessageFolder(A(), B()) / (number + ".msg"), std::ios::binary) << c.item_file;
    if (c.shown == kErrorBox) B().user().AnswerMsgBox(forms::vbOK);
    if (c.shown == kMessage) B().user().On("frmMessage").Click("cmdOk");
    const size_t logged = B().LogWith(c.logged).size();
    ReadMessages(B());
    if (c.kept) {
      EXPECT_THAT(MessagesWaiting(A(), B()), Contains(number + ".txt"));
      ReadMessages(B());
      kept.push_back(number + ".msg");
      kept.push_back(number + ".txt");
    }
    EXPECT_EQ(MessagesWaiting(A(), B()), kept);
    EXPECT_EQ(B().LogWith(c.logged).size(), logged + 1) << "told once";
    EXPECT_EQ(Snapshot(B()), b_before);
  }
  for (const std::string& name : kept) fs::remove(MessageFolder(A(), B()) / name);

  // A whole contact without its item file, with a later message beside it:
  // the item file will not come.
  std::ofstream(MessageFolder(A(), B()) / "000020.txt", std::ios::binary) << whole << "\r\n";
  std::ofstream(MessageFolder(A(), B()) / "000021.txt", std::ios::binary) << lines_file;
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(B().LogWith("clsRemDataProc.HandleMsgFileMissing: msg file to import not found. "
                          "Highest NR in fld"),
              SizeIs(1));
  ASSERT_THAT(Items(B().folders().contacts), SizeIs(1));
  EXPECT_EQ(Read(Items(B().folders().contacts)[0]).at("JobTitle"), "Pilot")
      << "the later message is applied";
  ExpectNoUnprovokedErrors({"error# 9 ", "error# 910", "error# 890", "error# 920",
                            "could not be imported", "error# 283 "});
}

// A compare run over the contacts: A asks B for the compare data of their
// synced contacts folder, B writes a CMPCNT for each of its contacts, and
// A's reading works through them: each contact found is compared field by
// field, one missing here is settled, and at the folder's end each contact
// only A has is settled too.
class ContactCompareTest : public ContactTravelTest,
                           public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  ContactCompareTest() : ContactTravelTest(GetParam()) {}

  // A contact as a finished sync leaves it on each computer given, though
  // no message ever carried it: the first computer's new ID and the
  // folder's ID on every copy.
  void PutSynced(const std::vector<Computer*>& on, const NewFields& values) {
    std::string id;
    for (Computer* c : on) {
      const ol::mapi::Folder folder = c->folders().contacts;
      ol::testing::ItemBuilder item = c->world().NewItem(folder);
      for (const auto& [name, value] : values) item.Set(name, value);
      const ol::mapi::Message saved = item.Save();
      clsFolderMonitor& monitor = *c->g().gofldmon;
      if (id.empty()) id = monitor.GetNextItemID(folder, "LastContactID", 1);
      monitor.SetIDsInNamedProps(saved, id, monitor.GetFldID(folder));
      saved.Save();
    }
    RunUntilIdle();
  }
  // The messages waiting from one computer to the other are lost on the
  // way: the two folders now differ until a compare.
  void LoseWaiting(const Computer& from, const Computer& to) {
    RunUntilIdle();
    for (const auto& e : fs::directory_iterator(MessageFolder(from, to)))
      if (e.is_regular_file()) fs::remove(e.path());
  }
  void AskAndCompare() {
    A().g().gofldmon->AskCompsForCompareData(A().folders().contacts, nullptr);
    ReadMessages(B());
    RunUntilIdle();
    ReadMessages(A());
    RunUntilIdle();
  }
  // The compare files waiting for A.
  size_t CompareFilesLeft() {
    const fs::path folder = MessageFolder(B(), A()) / "Compare";
    size_t n = 0;
    if (!fs::exists(folder)) return 0;
    for (const auto& e : fs::directory_iterator(folder))
      if (e.path().filename() != "CmpIDs.txt") ++n;
    return n;
  }
  void ExpectCompareEnded() {
    EXPECT_THAT(A().LogWith("clsCompareRun.SetReady: END OF COMPARING DATA with computer PCB"),
                SizeIs(1));
    EXPECT_EQ(A().g().goCompareRun, nullptr);
    EXPECT_EQ(CompareFilesLeft(), 0u);
  }
};

TEST_P(ContactCompareTest, EqualFoldersShowNoDifference) {
  NewFields anna = Everything();
  Make(A(), anna);
  NewFields olaf = Person("Olaf", "Strand");
  olaf.emplace_back("MobileTelephoneNumber", Variant("(0612) 345"));
  Make(A(), olaf);
  ReadMessages(B());
  ASSERT_THAT(Items(B().folders().contacts), SizeIs(2));
  ExpectEqualFolders();
  const auto before_a = Snapshot(A());
  const auto before_b = Snapshot(B());

  AskAndCompare();
  ExpectCompareEnded();
  for (const char* window : {"frmCntDiffProp", "frmDelOrCreate"})
    EXPECT_THAT(A().user().ShownNamed(window), IsEmpty()) << window;
  EXPECT_THAT(A().LogWith("clsContactImp.ProcessPropDiff"), IsEmpty());
  EXPECT_THAT(A().LogWith("not on other computer"), IsEmpty());
  EXPECT_THAT(A().LogWith("clsContactImp.ProcessCntNotFound"), IsEmpty());
  EXPECT_EQ(Snapshot(A()), before_a);
  EXPECT_EQ(Snapshot(B()), before_b);
  ExpectClean();
}

// A telephone number changed on B whose message was lost, a contact only B
// has and one only A has: the standing answers in A's record of B take B's
// number, make B's contact here and send A's to B.
TEST_P(ContactCompareTest, WhatDiffersIsFoundAndMendedByTheStandingAnswers) {
  Make(A(), Person("Anna", "Berg"));
  ReadMessages(B());
  Edit(B(), "Berg, Anna", {{"BusinessTelephoneNumber", Variant("+49 30 999")}});
  LoseWaiting(B(), A());
  PutSynced({&B()}, Person("Olaf", "Strand"));
  PutSynced({&A()}, Person("Eva", "Lind"));
  ASSERT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  ASSERT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  const std::shared_ptr<clsComputer> b = A().Partner(B());
  b->ChoiceCntDiffProp(2);
  b->ChoiceCntNotFound(0);
  b->ChoiceCntFound(0);

  AskAndCompare();
  ExpectCompareEnded();
  EXPECT_EQ(Read(Named(A().folders().contacts, "Berg, Anna")).at("BusinessTelephoneNumber"),
            "+49 30 999");
  EXPECT_THAT(
      A().LogWith("contact Eva Lind with ID: " +
                  Read(Named(A().folders().contacts, "Lind, Eva"), &A().machine()).at("kxSCid") +
                  " on THIS FOUND that's not on other computer. CPNWCN msg will be created"),
      SizeIs(1));
  ReadMessages(B());
  for (Computer* c : {&A(), &B()})
    EXPECT_THAT(Items(c->folders().contacts), SizeIs(3)) << c->Name();
  for (const char* window : {"frmCntDiffProp", "frmDelOrCreate"})
    EXPECT_THAT(A().user().ShownNamed(window), IsEmpty()) << window;
  ExpectEqualFolders();
  ExpectClean();
}

// Asked in the difference window, the person sends this computer's value
// to the partner.
TEST_P(ContactCompareTest, ThePersonSendsThisComputersValueFromTheDifferenceWindow) {
  Make(A(), Person("Anna", "Berg"));
  ReadMessages(B());
  Edit(B(), "Berg, Anna", {{"JobTitle", Variant("Pilot")}});
  LoseWaiting(B(), A());
  ASSERT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  A().user().On("frmCntDiffProp").Click("optUpdOther").Click("cmdOK");

  AskAndCompare();
  ExpectCompareEnded();
  EXPECT_THAT(A().user().ShownNamed("frmCntDiffProp"), SizeIs(1));
  EXPECT_EQ(Read(Named(A().folders().contacts, "Berg, Anna")).at("JobTitle"), "");
  ReadMessages(B());
  EXPECT_EQ(Read(Named(B().folders().contacts, "Berg, Anna")).at("JobTitle"), "");
  ExpectEqualFolders();
  ExpectClean();
}

INSTANTIATE_TEST_SUITE_P(BothModes, ContactCompareTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
