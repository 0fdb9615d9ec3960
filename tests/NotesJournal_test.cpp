// Notes and journal entries made, changed and deleted on one computer
// reaching the others through the LAN server or the partners' shares, each
// checked on the receiving copy field by field; private entries kept home,
// conflicts settled as the rules say, bad input from a partner refused.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsErrHandler.h"
#include "platform/os/FileFaults.h"
#include "platform/os/Machine_testing.h"
#include "platform/os/Syncs.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

// A folder's items field by field, by subject, with their IDs.
std::map<std::string, Fields> NotesSnapshot(Computer& c, ScenarioTest::FolderPick pick) {
  std::map<std::string, Fields> items;
  for (const ol::mapi::Message& item : ScenarioTest::Items(pick(c.folders())))
    items[item.Subject()] = ScenarioTest::Read(item, &c.machine());
  return items;
}

// The fields a person sets on a new item.
using NotesFields = std::vector<std::pair<std::string_view, Variant>>;

const NotesFields kShopping = {
    {"Subject", Variant("Shopping")},
    {"Body", Variant("Shopping\r\nmilk and a #$# b\r\neggs")},
    {"Color", Variant(int32_t{3})},
    {"Categories", Variant("Home")},
};

NotesFields Call(const std::string& subject, const Date& start, const Date& end) {
  return {{"Subject", Variant(subject)},
          {"Start", Variant(start)},
          {"End", Variant(end)},
          {"Type", Variant("Phone call")},
          {"Companies", Variant("Acme; Brick Ltd")},
          {"ContactNames", Variant("Ann Berg")},
          {"Categories", Variant("Work")},
          {"Body", Variant("talked about the offer")}};
}

class NotesJournalTest : public ScenarioTest {
 protected:
  // `three`: PCC too, the folders synced from A with B and C.
  explicit NotesJournalTest(Mode mode = Mode::kServer,
                            std::map<std::string, std::string> zones = {},
                            std::map<std::string, std::string> locales = {}, bool three = false)
      : ScenarioTest(mode, false, std::move(zones), std::move(locales)), three_(three) {}

  void SetUp() override {
    std::vector<Computer*> partners = {&B()};
    if (three_) partners.push_back(&C());
    partners.push_back(&A());
    for (Computer* c : partners) {
      MonitorNotesAndJournal(*c);
      // Private entries stay on their computer.
      SetSetting(*c, "SyncPrivateJournal", 0);
    }
    partners.pop_back();
    StartAll();
    ASSERT_FALSE(HasFailure());
    notes_id_ = SyncFolder(A(), partners, Notes);
    journal_id_ = SyncFolder(A(), partners, Journal);
    RunUntilIdle();
  }

  // The person makes an item on the computer; its engine sends it.
  ol::mapi::Message Make(Computer& on, FolderPick pick, const NotesFields& values) {
    ol::testing::ItemBuilder item = on.world().NewItem(pick(on.folders()));
    for (const auto& [name, value] : values) item.Set(name, value);
    const ol::mapi::Message saved = item.Save();
    RunUntilIdle();
    return saved;
  }
  void Edit(Computer& on, FolderPick pick, const std::string& subject,
            const ol::testing::Values& values) {
    on.world().User().Edit(Find(pick(on.folders()), subject), values);
    RunUntilIdle();
  }
  void Delete(Computer& on, FolderPick pick, const std::string& subject) {
    on.world().User().Delete(Find(pick(on.folders()), subject));
    RunUntilIdle();
  }
  // The subjects in a computer's Deleted Items.
  static std::vector<std::string> Deleted(Computer& c) {
    std::vector<std::string> out;
    for (const ol::mapi::Message& m : Items(c.folders().deleted)) out.push_back(m.Subject());
    return out;
  }
  // The types of the messages waiting from one computer for another, but
  // the synced-computers message a folder's first new item sends along.
  std::vector<std::string> TypesWaiting(const Computer& from, const Computer& to) const {
    std::vector<std::string> out;
    for (const WaitingMessage& m : ReadWaiting(from, to)) {
      const std::string type = m.first_line.substr(0, m.first_line.find("#$"));
      if (type != "SYNCMP") out.push_back(type);
    }
    return out;
  }
  void Drop(const std::string& name, const std::string& content) {
    std::ofstream(MessageFolder(A(), B()) / name, std::ios::binary) << content;
  }

  const bool three_;
  std::string notes_id_, journal_id_;
};

class NotesJournalModeTest : public NotesJournalTest,
                             public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  NotesJournalModeTest() : NotesJournalTest(GetParam()) {}
};

TEST_P(NotesJournalModeTest, ANoteTravelsWholeItsColourComesBackItsDeletionFollows) {
  Make(A(), Notes, kShopping);
  ASSERT_THAT(TypesWaiting(A(), B()), ::testing::ElementsAre("NTENEW"));
  ReadMessages(B());
  const Fields theirs = Read(Find(B().folders().notes, "Shopping"), &B().machine());
  Fields ours = Read(Find(A().folders().notes, "Shopping"), &A().machine());
  // The separator in a line is written apart, so that the line arrives whole.
  EXPECT_EQ(ours.at("Body"), "Shopping\r\nmilk and a #$# b\r\neggs");
  ours["Body"] = "Shopping\r\nmilk and a # $# b\r\neggs";
  EXPECT_EQ(theirs, ours);
  EXPECT_EQ(theirs.at("Color"), "3");
  EXPECT_EQ(theirs.at("Categories"), "Home");
  EXPECT_FALSE(theirs.at("kxSCid").empty());
  EXPECT_EQ(theirs.at("kxFldID"), notes_id_);

  Edit(B(), Notes, "Shopping", {{"Color", Variant(int32_t{1})}});
  ASSERT_THAT(TypesWaiting(B(), A()), ::testing::ElementsAre("NTEUPD"));
  ReadMessages(A());
  EXPECT_EQ(Read(Find(A().folders().notes, "Shopping")).at("Color"), "1");
  EXPECT_EQ(NotesSnapshot(A(), Notes), NotesSnapshot(B(), Notes));

  Delete(A(), Notes, "Shopping");
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().notes), IsEmpty());
  EXPECT_THAT(Deleted(B()), ::testing::Contains("Shopping"));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

TEST_P(NotesJournalModeTest, AJournalEntryTravelsItsChangesAsLinesOrItemFileItsDeletionFollows) {
  const Date start = Date::FromParts(2024, 7, 1, 10, 0);
  Make(A(), Journal, Call("Call Acme", start, start.AddSeconds(1800)));
  ASSERT_THAT(TypesWaiting(A(), B()), ::testing::ElementsAre("JOUNEW"));
  ReadMessages(B());
  const Fields theirs = Read(Find(B().folders().journal, "Call Acme"), &B().machine());
  EXPECT_EQ(theirs, Read(Find(A().folders().journal, "Call Acme"), &A().machine()));
  EXPECT_EQ(theirs.at("Start"), Variant(start).ToString());
  EXPECT_EQ(theirs.at("Companies"), "Acme; Brick Ltd");
  EXPECT_EQ(theirs.at("ContactNames"), "Ann Berg");
  EXPECT_EQ(theirs.at("Type"), "Phone call");
  EXPECT_EQ(theirs.at("kxFldID"), journal_id_);

  Edit(A(), Journal, "Call Acme", {{"Mileage", Variant("42 km")}});
  const std::vector<WaitingMessage> lines = ReadWaiting(A(), B());
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_THAT(lines[0].first_line, StartsWith("JOUUPD#$SYN#$" + theirs.at("kxSCid") + "#$-#$"));
  ASSERT_THAT(lines[0].rows, SizeIs(1));
  EXPECT_EQ(lines[0].rows[0].key, "Mileage");
  ReadMessages(B());
  EXPECT_EQ(Read(Find(B().folders().journal, "Call Acme")).at("Mileage"), "42 km");

  Edit(A(), Journal, "Call Acme", {{"Body", Variant("offer accepted")}});
  const std::vector<WaitingMessage> whole = ReadWaiting(A(), B());
  ASSERT_THAT(whole, SizeIs(1));
  EXPECT_THAT(whole[0].first_line, StartsWith("JOUUPD#$SYN#$" + theirs.at("kxSCid") + "#$M#$"));
  EXPECT_THAT(MessagesWaiting(A(), B()), SizeIs(2)) << "the item file beside the message";
  ReadMessages(B());
  EXPECT_EQ(NotesSnapshot(B(), Journal), NotesSnapshot(A(), Journal));
  EXPECT_THAT(Items(B().folders().journal), SizeIs(1));

  Delete(A(), Journal, "Call Acme");
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().journal), IsEmpty());
  EXPECT_THAT(Deleted(B()), ::testing::Contains("Call Acme"));
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty()) << "nothing goes back for what B applied";
  ExpectNoUnprovokedErrors();
}

class NotesJournalThreeTest : public NotesJournalTest,
                              public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  NotesJournalThreeTest() : NotesJournalTest(GetParam(), {}, {}, /*three=*/true) {}
};

// Three computers: what A makes reaches both, and a change on C reaches A
// and B.
TEST_P(NotesJournalThreeTest, ThreeComputersKeepTheirNotesAndJournalEqual) {
  Make(A(), Notes, kShopping);
  const Date start = Date::FromParts(2024, 7, 2, 9, 0);
  Make(A(), Journal, Call("Call Brick", start, start.AddSeconds(600)));
  ReadMessages(B());
  ReadMessages(C());
  Edit(C(), Notes, "Shopping", {{"Color", Variant(int32_t{4})}});
  Edit(C(), Journal, "Call Brick", {{"BillingInformation", Variant("project 7")}});
  ReadMessages(A());
  ReadMessages(B());
  for (FolderPick pick : {Notes, Journal}) {
    EXPECT_EQ(NotesSnapshot(B(), pick), NotesSnapshot(A(), pick));
    EXPECT_EQ(NotesSnapshot(C(), pick), NotesSnapshot(A(), pick));
    EXPECT_THAT(Items(pick(A().folders())), SizeIs(1));
  }
  EXPECT_EQ(Read(Find(B().folders().notes, "Shopping")).at("Color"), "4");
  EXPECT_EQ(Read(Find(A().folders().journal, "Call Brick")).at("BillingInformation"), "project 7");
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(BothModes, NotesJournalModeTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);
INSTANTIATE_TEST_SUITE_P(BothModes, NotesJournalThreeTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

// Outlook before 2013 keeps an entry's links to contacts: a link to a
// contact of the synced contacts folder arrives linked to the partner's
// copy of that contact.
class JournalLinksTest : public NotesJournalTest,
                         public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  JournalLinksTest() : NotesJournalTest(GetParam()) {}
  void SetUp() override {
    for (Computer* c : {&A(), &B()}) {
      c->world().SetVersion("14.0.0.0");
      MonitorContacts(*c);
    }
    NotesJournalTest::SetUp();
    if (HasFatalFailure()) return;
    SyncFolder(A(), {&B()}, Contacts);
    PutSyncedItem({&A(), &B()}, Contacts,
                  {{"FirstName", Variant("Ann")},
                   {"LastName", Variant("Berg")},
                   {"FileAs", Variant("Berg, Ann")}});
    for (Computer* c : {&A(), &B()})
      for (const std::string& name : MessagesWaiting(*c, c == &A() ? B() : A()))
        fs::remove(MessageFolder(*c, c == &A() ? B() : A()) / name);
  }
};

TEST_P(JournalLinksTest, ALinkToAContactArrivesLinked) {
  const ol::mapi::Message entry = A().world()
                                      .NewItem(A().folders().journal)
                                      .Set("Subject", Variant("Call Ann"))
                                      .Set("Start", Variant(Date::FromParts(2024, 7, 1, 10, 0)))
                                      .Set("End", Variant(Date::FromParts(2024, 7, 1, 10, 20)))
                                      .Save();
  entry.Links().Add(Items(A().folders().contacts).at(0));
  entry.Save();
  RunUntilIdle();
  ReadMessages(B());
  const ol::mapi::Message theirs = Find(B().folders().journal, "Call Ann");
  ASSERT_FALSE(theirs.IsNothing());
  ASSERT_EQ(theirs.Links().Count(), 1);
  EXPECT_EQ(ol::mapi::Message::From(theirs.Links().Item(1).Item()).EntryID(),
            Items(B().folders().contacts).at(0).EntryID());
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(BothModes, JournalLinksTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

// A note B held before the first sync goes back to A as a sync-merge note
// and is made there.
class NotesMergeTest : public NotesJournalTest {
 protected:
  void SetUp() override {
    B().world()
        .NewItem(B().folders().notes)
        .Set("Subject", Variant("Parking"))
        .Set("Body", Variant("Level 3"))
        .Save();
    NotesJournalTest::SetUp();
  }
};

TEST_F(NotesMergeTest, ANoteHeldBeforeTheFirstSyncIsMergedBack) {
  EXPECT_THAT(B().LogWith("clsFoldermonitor.MergeItemsNotYetSynced: 1 items already in this "
                          "folder will be merged"),
              SizeIs(1));
  const ol::mapi::Message ours = Find(A().folders().notes, "Parking");
  ASSERT_FALSE(ours.IsNothing());
  EXPECT_EQ(Read(ours, &A().machine()), Read(Find(B().folders().notes, "Parking"), &B().machine()));
  EXPECT_THAT(Items(A().folders().notes), SizeIs(1));
  ExpectNoUnprovokedErrors();
}

// A in Berlin with a German locale, B in New York in English.
class JournalZonesTest : public NotesJournalTest {
 protected:
  JournalZonesTest()
      : NotesJournalTest(Mode::kServer, {{"PCA", "Europe/Berlin"}, {"PCB", "America/New_York"}},
                         {{"PCA", "de_DE"}}) {}
};

TEST_F(JournalZonesTest, AnEntryKeepsItsInstantsAndIsFoundByIDOrByItsUtcTimesAndSubject) {
  Make(A(), Journal,
       Call("Call Acme", Date::FromParts(2024, 7, 1, 10, 0), Date::FromParts(2024, 7, 1, 11, 0)));
  ReadMessages(B());
  const Fields theirs = Read(Find(B().folders().journal, "Call Acme"));
  EXPECT_EQ(theirs.at("Start"), Variant(Date::FromParts(2024, 7, 1, 4, 0)).ToString());
  EXPECT_EQ(theirs.at("End"), Variant(Date::FromParts(2024, 7, 1, 5, 0)).ToString());

  // By item ID.
  Edit(B(), Journal, "Call Acme", {{"Mileage", Variant("12 km")}});
  ReadMessages(A());
  EXPECT_EQ(Read(Find(A().folders().journal, "Call Acme")).at("Mileage"), "12 km");
  // With A's ID cleared: by the UTC start, end and subject, which then
  // gives A's copy the ID again.
  const ol::mapi::Message ours = Find(A().folders().journal, "Call Acme");
  A().g().gofldmon->SetIDsInNamedProps(ours, "", journal_id_);
  ours.Save();
  RunUntilIdle();
  Edit(B(), Journal, "Call Acme", {{"Mileage", Variant("20 km")}});
  ReadMessages(A());
  ASSERT_THAT(Items(A().folders().journal), SizeIs(1));
  const Fields after = Read(Find(A().folders().journal, "Call Acme"), &A().machine());
  EXPECT_EQ(after.at("Mileage"), "20 km");
  EXPECT_EQ(after.at("kxSCid"),
            Read(Find(B().folders().journal, "Call Acme"), &B().machine()).at("kxSCid"));
  EXPECT_EQ(after.at("Start"), Variant(Date::FromParts(2024, 7, 1, 10, 0)).ToString());
  ExpectNoUnprovokedErrors();
}

// "SyncPrivateJournal" is off: a private entry stays on its computer.
TEST_F(NotesJournalTest, APrivateEntryIsWithdrawnFromTheOthersAndComesBackWhenNormal) {
  const Date start = Date::FromParts(2024, 7, 3, 9, 0);
  Make(A(), Journal, Call("Call Acme", start, start.AddSeconds(900)));
  ReadMessages(B());
  ASSERT_THAT(Items(B().folders().journal), SizeIs(1));

  Edit(A(), Journal, "Call Acme", {{"Sensitivity", Variant(int32_t{2})}});
  EXPECT_THAT(TypesWaiting(A(), B()), ::testing::ElementsAre("ITMDEL"));
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().journal), IsEmpty());

  Edit(A(), Journal, "Call Acme", {{"Sensitivity", Variant(int32_t{0})}});
  EXPECT_THAT(TypesWaiting(A(), B()), ::testing::ElementsAre("JOUNEW"));
  ReadMessages(B());
  EXPECT_EQ(NotesSnapshot(B(), Journal), NotesSnapshot(A(), Journal));

  Make(A(), Journal,
       {{"Subject", Variant("Doctor")},
        {"Start", Variant(start.AddSeconds(86400))},
        {"End", Variant(start.AddSeconds(86400 + 600))},
        {"Sensitivity", Variant(int32_t{2})}});
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  ReadMessages(B());
  EXPECT_TRUE(Find(B().folders().journal, "Doctor").IsNothing());
  ExpectNoUnprovokedErrors();
}

// Notes saved together go out in one inspection: only their files add
// syncs, the stores' stay as for one note (the IDs before the files, the
// marks after them). One whose file cannot be synced is sent again by a
// later inspection, the others once: B gets each note once.
TEST_F(NotesJournalTest, NotesSavedTogetherShareTheStoresSyncsAndAFailedOneGoesAgain) {
  Make(A(), Notes, {{"Subject", Variant("First")}, {"Body", Variant("First")}});
  ReadMessages(B());
  const auto save = [&](const std::string& prefix, int n) {
    for (int i = 0; i < n; ++i) {
      ol::testing::ItemBuilder item = A().world().NewItem(A().folders().notes);
      item.Set("Subject", Variant(prefix + std::to_string(i)));
      item.Set("Body", Variant(prefix + std::to_string(i) + "\r\nmilk"));
      item.Save();
    }
    const int64_t before = os::SyncsToDisk();
    RunUntilIdle();
    return os::SyncsToDisk() - before;
  };
  const int64_t one = save("One", 1);
  const int64_t five = save("Five", 5);
  EXPECT_THAT(TypesWaiting(A(), B()), SizeIs(6));
  EXPECT_LE(five - one, 4) << "one more sync for each further header, none for the stores";

  // The person is told of the failure; the test looks at the data.
  A().g().errHandler->DisplayErrMsg(false);
  os::FileFaults::Arm({.op = os::FileOp::kSync,
                       .errnum = EIO,
                       .where = "ToviServer/PCA/PCB/",
                       .skip = 2,
                       .times = 1});
  save("Fault", 5);
  EXPECT_EQ(os::FileFaults::Failed(), 1);
  os::FileFaults::Clear();
  for (int minute = 0; minute < 3; ++minute) {
    lan_.Advance(60 * 1000);
    RunUntilIdle();
  }
  EXPECT_THAT(TypesWaiting(A(), B()), SizeIs(11)) << "the failed one once more, none else";
  for (const ol::mapi::Message& note : Items(A().folders().notes))
    EXPECT_NE(A().g().gofldmon->GetToviLMT(note), "") << note.Subject();
  ReadMessages(B());
  EXPECT_EQ(NotesSnapshot(B(), Notes), NotesSnapshot(A(), Notes));
  EXPECT_THAT(Items(B().folders().notes), SizeIs(12));
}

// Both people change one note before either computer reads, each another
// value: both notes end with both changes.
TEST_F(NotesJournalTest, BothChangeOneNoteBeforeEitherReads) {
  Make(A(), Notes,
       {{"Subject", Variant("Shopping")},
        {"Body", Variant("Shopping\r\nmilk")},
        {"Color", Variant(int32_t{3})}});
  ReadMessages(B());
  Edit(A(), Notes, "Shopping", {{"Color", Variant(int32_t{0})}});
  lan_.Advance(1000);
  Edit(B(), Notes, "Shopping", {{"Body", Variant("Shopping\r\nbread")}});
  ReadMessages(A());
  ReadMessages(B());
  ReadMessages(A());
  for (Computer* c : {&A(), &B()}) {
    ASSERT_THAT(Items(c->folders().notes), SizeIs(1)) << c->Name();
    const Fields note = Read(Find(c->folders().notes, "Shopping"));
    EXPECT_EQ(note.at("Body"), "Shopping\r\nbread") << c->Name();
    EXPECT_EQ(note.at("Color"), "0") << c->Name();
  }
  ExpectNoUnprovokedErrors();
}

// A makes an entry private while B changes it: B's copy is withdrawn, A's
// private entry takes B's change and sends nothing.
TEST_F(NotesJournalTest, AnEntryMadePrivateOnAWhileBChangesIt) {
  const Date start = Date::FromParts(2024, 7, 3, 9, 0);
  Make(A(), Journal, Call("Call Acme", start, start.AddSeconds(900)));
  ReadMessages(B());
  Edit(A(), Journal, "Call Acme", {{"Sensitivity", Variant(int32_t{2})}});
  Edit(B(), Journal, "Call Acme", {{"Mileage", Variant("8 km")}});
  ReadMessages(B());
  ReadMessages(A());
  EXPECT_THAT(Items(B().folders().journal), IsEmpty());
  const Fields ours = Read(Find(A().folders().journal, "Call Acme"));
  EXPECT_EQ(ours.at("Mileage"), "8 km");
  EXPECT_EQ(ours.at("Sensitivity"), "2");
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// Each bad message from a partner gets its log line and changes no item:
// the bad ones are made from real messages of A's.
TEST_F(NotesJournalTest, BadInputFromAPartnerChangesNothing) {
  Make(A(), Notes, kShopping);
  const Date start = Date::FromParts(2024, 7, 1, 10, 0);
  Make(A(), Journal, Call("Call Acme", start, start.AddSeconds(1800)));
  ReadMessages(B());
  const auto before = [&] { return std::make_pair(NotesSnapshot(B(), Notes), NotesSnapshot(B(), Journal)); };
  const auto b_before = before();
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
  Edit(A(), Notes, "Shopping", {{"Color", Variant(int32_t{2})}});
  const std::string note = take();
  Edit(A(), Journal, "Call Acme", {{"Mileage", Variant("5 km")}});
  const std::string lines = take();
  const std::string lines_file = whole_text;
  std::string item_file;
  Edit(A(), Journal, "Call Acme", {{"Body", Variant("more")}});
  const std::string whole = take(&item_file);
  ASSERT_THAT(note, StartsWith("NTEUPD#$"));
  ASSERT_THAT(lines, StartsWith("JOUUPD#$"));
  ASSERT_THAT(whole, StartsWith("JOUUPD#$"));
  ASSERT_GT(item_file.size(), 100u);
  const auto cut = [](const std::string& line, int fields) {
    size_t at = 0;
    for (int i = 0; i < fields; ++i) at = line.find("#%", at + 2);
    return line.substr(0, at);
  };
  const auto elsewhere = [&](std::string line, const std::string& from, const std::string& to) {
    const size_t at = line.find("#*" + from);
    EXPECT_NE(at, std::string::npos) << line;
    if (at != std::string::npos) line.replace(at, 2 + from.size(), "#*" + to);
    return line;
  };
  // Folders of B not synced with A here: the calendar and the tasks (the
  // warning is shown once for a folder in a row).
  std::string unsynced[2];
  for (int i = 0; i < 2; ++i) {
    const std::shared_ptr<clsFolder> other = B().g().gofldmon->GetFldWrapper(
        i == 0 ? B().folders().calendar : B().folders().tasks, true);
    ASSERT_NE(other, nullptr);
    other->CreateFolderID();
    unsynced[i] = other->folderID();
  }
  const std::string as_new = "JOUNEW" + whole.substr(6);

  // What the person at B sees: the error handler's box (a damaged item
  // file too, once) or the engine's own message window.
  enum Shown { kErrorBox, kMessage };
  const std::string not_synced =
      "is not synced anymore with computer PCA. Messages are NOT IMPORTED!";
  struct Case {
    const char* what;
    std::string header;
    std::string item_file;  // "": none
    Shown shown;
    std::string logged;
    bool kept = false;  // the message stays waiting
  } cases[] = {
      {"a note header with too few fields", cut(note, 3), "", kErrorBox,
       "error# 9 in proc: clsNoteProcessor.pmsgImportNote."},
      {"a journal header with six fields", lines + "#%-", "", kErrorBox,
       "error# 9 in proc: clsJournalProc.pmsgImportJournal."},
      {"a note for a folder not synced with the sender", elsewhere(note, notes_id_, unsynced[0]),
       "", kMessage, not_synced},
      {"a journal entry for a folder not synced with the sender",
       elsewhere(lines, journal_id_, unsynced[1]), "", kMessage, not_synced},
      {"a JOUNEW whose item file is damaged", as_new, item_file.substr(0, item_file.size() / 2),
       kErrorBox, "clsJournalProc.pmsgImportJournal: error# -2147221221", true},
  };
  int n = 10;
  std::vector<std::string> kept;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string number = "0000" + std::to_string(++n);
    Drop(number + ".txt", c.header + "\r\n");
    if (!c.item_file.empty()) Drop(number + ".msg", c.item_file);
    if (c.shown == kErrorBox) B().user().AnswerMsgBox(forms::vbOK);
    if (c.shown == kMessage) B().user().On("frmMessage").Click("cmdOk");
    const size_t logged = B().LogWith(c.logged).size();
    ReadMessages(B());
    if (c.kept) {
      EXPECT_THAT(MessagesWaiting(A(), B()), ::testing::Contains(number + ".txt"));
      ReadMessages(B());
      kept.push_back(number + ".msg");
      kept.push_back(number + ".txt");
    }
    EXPECT_EQ(MessagesWaiting(A(), B()), kept);
    EXPECT_EQ(B().LogWith(c.logged).size(), logged + 1) << "told once";
    EXPECT_EQ(before(), b_before);
  }
  for (const std::string& name : kept) fs::remove(MessageFolder(A(), B()) / name);

  // A whole entry without its item file, with a later message beside it:
  // the item file will not come.
  Drop("000020.txt", whole + "\r\n");
  Drop("000021.txt", lines_file);
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(B().LogWith("clsRemDataProc.HandleMsgFileMissing: msg file to import not found. "
                          "Highest NR in fld"),
              SizeIs(1));
  EXPECT_EQ(Read(Find(B().folders().journal, "Call Acme")).at("Mileage"), "5 km")
      << "the later message is applied";
  ExpectNoUnprovokedErrors({"error# 9 in proc: clsNoteProcessor.pmsgImportNote.",
                            "error# 9 in proc: clsJournalProc.pmsgImportJournal.", "error# 910",
                            "pmsgImportJournal: error# -2147221221",
                            "pmsgImportJournal. the item file"});
}

// Sync-merge notes for a folder no longer synced with the sender wait
// while the partners are read again, within the retries, and are then
// deleted; the readings do not follow each other without end.
TEST_F(NotesJournalTest, SyncMergeNotesForAFolderNoLongerSyncedEndAfterTheirRetries) {
  Make(A(), Notes, kShopping);
  const std::string note = [&] {
    for (const WaitingMessage& m : ReadWaiting(A(), B()))
      if (m.first_line.starts_with("NTENEW")) return m.first_line;
    return std::string();
  }();
  for (const std::string& name : MessagesWaiting(A(), B()))
    fs::remove(MessageFolder(A(), B()) / name);
  ASSERT_THAT(note, StartsWith("NTENEW#$"));
  B().g().gofldmon->GetFldWrapper(B().folders().notes, true)->StopSyncing(*B().Partner(A()));
  RunUntilIdle();
  for (const std::string& name : MessagesWaiting(B(), A()))
    fs::remove(MessageFolder(B(), A()) / name);
  Drop("000030.txt", "SYNWNT" + note.substr(6) + "\r\nColor #$# 3\r\n");
  for (int reading = 0; reading < 6 && !MessagesWaiting(A(), B()).empty(); ++reading)
    ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(B().LogWith("HandleSyncMrgFileMissing: folder to import new synced items in is not "
                          "found or not synced. Max skipped: files are deleted!"),
              SizeIs(1));
  EXPECT_THAT(Items(B().folders().notes), IsEmpty());
  ExpectNoUnprovokedErrors({"error# 920", "error# 890"});
}

// A asks B to compare their notes; B's standing answers in A's record of
// it settle each difference: a note only on B is made on A, one only on A
// goes to B, and where the colours differ A's note goes to every partner.
TEST_P(NotesJournalModeTest, ACompareOfNotesSettlesEveryDifference) {
  PutSyncedItem({&A(), &B()}, Notes,
                {{"Subject", Variant("Shopping")}, {"Body", Variant("Shopping\r\nmilk")}});
  PutSyncedItem({&A(), &B()}, Notes,
                {{"Subject", Variant("Plants")}, {"Body", Variant("Plants\r\nwater them")}});
  PutSyncedItem({&B()}, Notes,
                {{"Subject", Variant("Only on B")}, {"Body", Variant("Only on B\r\nb")}});
  PutSyncedItem({&A()}, Notes,
                {{"Subject", Variant("Only on A")}, {"Body", Variant("Only on A\r\na")}});
  const ol::mapi::Message plants = Find(B().folders().notes, "Plants");
  B().world().User().Edit(plants, {{"Color", Variant(int32_t{4})}});
  // B's colour stays on B until the compare: its message is lost.
  RunUntilIdle();
  for (const std::string& name : MessagesWaiting(B(), A()))
    fs::remove(MessageFolder(B(), A()) / name);
  for (const std::string& name : MessagesWaiting(A(), B()))
    fs::remove(MessageFolder(A(), B()) / name);

  const std::shared_ptr<clsComputer> b = A().Partner(B());
  b->ChoiceNoteNotFound(0);
  b->ChoiceNoteFound(0);
  b->ChoiceNoteDiffProp(3);
  A().g().gofldmon->AskCompsForCompareData(A().folders().notes, nullptr);
  ReadMessages(B());
  RunUntilIdle();
  ReadMessages(A());
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(Items(A().folders().notes), SizeIs(4));
  EXPECT_EQ(NotesSnapshot(B(), Notes), NotesSnapshot(A(), Notes));
  EXPECT_EQ(Read(Find(B().folders().notes, "Plants")).at("Color"),
            Read(Find(A().folders().notes, "Plants")).at("Color"));
  EXPECT_NE(Read(Find(B().folders().notes, "Plants")).at("Color"), "4");
  EXPECT_THAT(A().LogWith("clsNoteProc.CompareNoteFound: note Only on A"), SizeIs(1));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
