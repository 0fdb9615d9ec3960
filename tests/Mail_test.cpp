// Mail and post items of a synced mail folder travel between the computers:
// a mail delivered and moved into the folder, a post made there and a
// draft reach the partner whole; flags, categories, the body, the read
// state, moves and deletions follow; a mail only one side has is asked for
// through the compare; the same mail delivered to both stays single; bad
// input from a partner changes no mail.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/computers/clsComputer.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;
using ::testing::StartsWith;

ol::mapi::Folder MailProjects(const ol::testing::Standard& s) { return s.projects; }
// The sub-folder "Old" of Projects, once made.
ol::mapi::Folder Old(const ol::testing::Standard& s) {
  for (const ol::mapi::Folder& f : s.projects.Folders())
    if (f.Name() == "Old") return f;
  return {};
}

// PCA and PCB (`three`: and PCC) monitor mail with its read state;
// Projects and Drafts are synced from A with the others.
class MailScenarioTest : public ScenarioTest {
 protected:
  explicit MailScenarioTest(Mode mode, bool three = false) : ScenarioTest(mode), three_(three) {}

  void SetUp() override {
    if (three_) C();
    for (Computer* on : All()) MonitorMail(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), Others(), MailProjects);
    SyncFolder(A(), Others(), Drafts);
    RunUntilIdle();
  }
  std::vector<Computer*> Others() {
    std::vector<Computer*> out = {&B()};
    if (three_) out.push_back(&C());
    return out;
  }
  std::vector<Computer*> All() {
    std::vector<Computer*> out = Others();
    out.insert(out.begin(), &A());
    return out;
  }

  // The folder's items by subject, as the person and the program see them.
  static std::map<std::string, Fields> Snapshot(Computer& on, const ol::mapi::Folder& folder) {
    std::map<std::string, Fields> items;
    for (const ol::mapi::Message& item : Items(folder)) {
      Fields f = Read(on, item);
      // When the copy arrived is the receiver's own.
      f.erase("ReceivedTime");
      items[item.Subject()] = f;
    }
    return items;
  }
  void ExpectSameMail() {
    for (FolderPick pick : synced_) {
      const auto a = Snapshot(A(), pick(A().folders()));
      for (Computer* other : Others())
        EXPECT_EQ(a, Snapshot(*other, pick(other->folders()))) << other->Name();
      for (const auto& [subject, fields] : a) EXPECT_FALSE(fields.at("kxSCid").empty()) << subject;
    }
  }
  // Every message read and nothing waiting either way.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      RunUntilIdle();
      for (Computer* on : Others()) ReadMessages(*on);
      ReadMessages(A());
    }
    RunUntilIdle();
    for (Computer* from : All()) {
      for (Computer* to : All()) {
        if (from != to) {
          EXPECT_THAT(MessagesWaiting(*from, *to), IsEmpty())
              << from->Name() << " to " << to->Name();
        }
      }
    }
  }
  ol::mapi::Message DeliverIntoProjects(const std::string& subject, const std::string& msg_id,
                                        Computer* to = nullptr) {
    Computer& on = to ? *to : A();
    const ol::mapi::Message in =
        Deliver(on, subject, msg_id, {{"Body", Variant("the figures, " + subject)}});
    RunUntilIdle();
    return on.world().User().Move(in, on.folders().projects);
  }
  // The types of the messages waiting from one computer for another.
  std::vector<std::string> TypesWaiting(const Computer& from, const Computer& to) const {
    std::vector<std::string> out;
    for (const WaitingMessage& m : ReadWaiting(from, to))
      out.push_back(m.first_line.substr(0, m.first_line.find("#$")));
    return out;
  }

  const bool three_;
  std::vector<FolderPick> synced_ = {MailProjects, Drafts};
};

class MailTest : public MailScenarioTest, public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  MailTest() : MailScenarioTest(GetParam()) {}
};

TEST_P(MailTest, MailPostsAndDraftsTravelWithTheirChanges) {
  DeliverIntoProjects("Quarterly figures", "<q1@example.com>");
  A().world()
      .NewItem(A().folders().projects, Variant(int32_t{6}))
      .Set("Subject", Variant("Team notice"))
      .Set("Body", Variant("the kitchen is closed"))
      .Save();
  A().world()
      .NewItem(A().folders().drafts)
      .Set("Subject", Variant("Draft reply"))
      .Set("Body", Variant("not yet"))
      .Save();
  Settle();
  ASSERT_THAT(Items(B().folders().projects), SizeIs(2));
  ASSERT_THAT(Items(B().folders().drafts), SizeIs(1));
  const Fields mail = Read(B(), Find(B().folders().projects, "Quarterly figures"));
  EXPECT_EQ(mail.at("MessageID"), "<q1@example.com>");
  EXPECT_EQ(mail.at("SenderName"), "Ann Sender");
  EXPECT_EQ(mail.at("UnRead"), "True");
  EXPECT_EQ(mail.at("MessageClass"), "IPM.Note");
  EXPECT_EQ(Read(B(), Find(B().folders().projects, "Team notice")).at("MessageClass"), "IPM.Post");
  ExpectSameMail();
  EXPECT_THAT(Items(B().folders().inbox), IsEmpty());

  // On B: flagged and categorised (lines), then the body (item file).
  B().world().User().Edit(
      Find(B().folders().projects, "Quarterly figures"),
      {{"FlagStatus", Variant(int32_t{2})}, {"Categories", Variant("Finance")}});
  Settle();
  EXPECT_EQ(Read(Find(A().folders().projects, "Quarterly figures")).at("Categories"), "Finance");
  EXPECT_EQ(Read(Find(A().folders().projects, "Quarterly figures")).at("FlagStatus"), "2");
  B().world().User().Edit(Find(B().folders().projects, "Quarterly figures"),
                          {{"Body", Variant("figures checked")}});
  Settle();
  EXPECT_EQ(Read(Find(A().folders().projects, "Quarterly figures")).at("Body"), "figures checked");
  ExpectSameMail();

  // Read on A, then deleted on A: B's copy is read, then in Deleted Items.
  // Read right after B's change arrived.
  A().world().User().MarkRead(Find(A().folders().projects, "Quarterly figures"));
  Settle();
  EXPECT_EQ(Read(Find(B().folders().projects, "Quarterly figures")).at("UnRead"), "False");
  ExpectSameMail();
  A().world().User().Delete(Find(A().folders().projects, "Quarterly figures"));
  Settle();
  EXPECT_TRUE(Find(B().folders().projects, "Quarterly figures").IsNothing());
  EXPECT_FALSE(Find(B().folders().deleted, "Quarterly figures").IsNothing());
  ExpectSameMail();
  ExpectNoUnprovokedErrors();
}

// A mail only A has is found by B's compare, asked for and sent to B only.
TEST_P(MailTest, AMailMissingOnThePartnerIsAskedForThroughTheCompare) {
  DeliverIntoProjects("Contract", "<c1@example.com>");
  RunUntilIdle();
  // B never read it: the message is lost on the way.
  for (const std::string& name : MessagesWaiting(A(), B()))
    std::filesystem::remove(MessageFolder(A(), B()) / name);
  ASSERT_THAT(Items(B().folders().projects), IsEmpty());

  B().Partner(A())->ChoiceMailNotFound(0);
  B().g().gofldmon->AskCompsForCompareData(B().folders().projects, nullptr);
  ReadMessages(A());
  RunUntilIdle();
  ReadMessages(B());
  RunUntilIdle();
  std::vector<std::string> types;
  for (const WaitingMessage& m : ReadWaiting(B(), A()))
    types.push_back(m.first_line.substr(0, m.first_line.find("#$")));
  EXPECT_THAT(types, ::testing::ElementsAre("MAIASK"));
  ReadMessages(A());
  RunUntilIdle();
  types.clear();
  for (const WaitingMessage& m : ReadWaiting(A(), B()))
    types.push_back(m.first_line.substr(0, m.first_line.find("#$")));
  EXPECT_THAT(types, ::testing::ElementsAre("MAIREQ")) << "the whole mail, to the asker";
  ReadMessages(B());
  RunUntilIdle();
  ASSERT_THAT(Items(B().folders().projects), SizeIs(1));
  ExpectSameMail();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// One mail read goes as its read state alone; twenty read at once go as
// one "all read" for the folder, which B applies without answering; a mail
// moved into a synced sub-folder moves on B.
TEST_P(MailTest, ReadMarksOneAndManyAtOnceAndAMoveIntoASyncedSubFolder) {
  // Made on A, it appears on B synced.
  A().world().User().AddFolder(A().folders().projects, "Old");
  Settle();
  ASSERT_FALSE(Old(B().folders()).IsNothing());
  synced_.push_back(Old);
  for (int i = 0; i < 21; ++i)
    DeliverIntoProjects("Report " + std::to_string(i), "<r" + std::to_string(i) + "@example.com>");
  Settle();
  ASSERT_THAT(Items(B().folders().projects), SizeIs(21));
  ExpectSameMail();

  A().world().User().MarkRead(Find(A().folders().projects, "Report 0"));
  RunUntilIdle();
  const std::vector<WaitingMessage> one = ReadWaiting(A(), B());
  ASSERT_THAT(one, SizeIs(1));
  EXPECT_THAT(one[0].first_line, StartsWith("MAIUPD#$"));
  EXPECT_THAT(one[0].rows, Contains(ItemGeneral::TxtDataRow{"Unread", "0"}));
  Settle();
  EXPECT_EQ(Read(Find(B().folders().projects, "Report 0")).at("UnRead"), "False");
  EXPECT_EQ(Read(Find(B().folders().projects, "Report 1")).at("UnRead"), "True");

  // The person selects the other twenty and marks them read.
  for (const ol::mapi::Message& item : Items(A().folders().projects))
    if (item.UnRead()) A().world().User().MarkRead(item);
  RunUntilIdle();
  EXPECT_THAT(TypesWaiting(A(), B()), ElementsAre("MAIRAL"));
  ReadMessages(B());
  RunUntilIdle();
  for (const ol::mapi::Message& item : Items(B().folders().projects))
    EXPECT_FALSE(item.UnRead()) << item.Subject();
  EXPECT_THAT(TypesWaiting(B(), A()), IsEmpty()) << "nothing is sent back";
  Settle();
  ExpectSameMail();

  A().world().User().Move(Find(A().folders().projects, "Report 3"), Old(A().folders()));
  Settle();
  EXPECT_TRUE(Find(B().folders().projects, "Report 3").IsNothing());
  EXPECT_FALSE(Find(Old(B().folders()), "Report 3").IsNothing());
  EXPECT_THAT(Items(Old(B().folders())), SizeIs(1));
  ExpectSameMail();
  ExpectNoUnprovokedErrors();
}

// B's person marks the mail read in the seconds right after B's import of
// A's change wrote it: the read mark is the person's, and reaches A.
TEST_P(MailTest, AReadMarkRightAfterAnImportReachesThePartner) {
  DeliverIntoProjects("Report", "<r@example.com>");
  Settle();
  A().world().User().Edit(Find(A().folders().projects, "Report"),
                          {{"Categories", Variant("Figures")}});
  RunUntilIdle();
  B().g().timers().StartTimer("startGetRemData", 2);
  for (int step = 0; step < 2000; ++step) {
    if (Read(Find(B().folders().projects, "Report")).at("Categories") == "Figures") break;
    lan_.Advance(10);
  }
  const ol::mapi::Message at_b = Find(B().folders().projects, "Report");
  ASSERT_EQ(Read(at_b).at("Categories"), "Figures");
  ASSERT_TRUE(at_b.UnRead());
  B().world().User().MarkRead(at_b);
  Settle();
  EXPECT_FALSE(Find(A().folders().projects, "Report").UnRead());
  ExpectSameMail();
  ExpectNoUnprovokedErrors();
}

// The same mail (one message ID) delivered to both computers and moved
// into Projects on each before either reads: each keeps one copy, and a
// later flag on A reaches B's.
TEST_P(MailTest, TheSameMailDeliveredToBothStaysSingleOnEach) {
  // One mail: the same message ID and submit time on both.
  std::vector<ol::mapi::Message> in;
  for (Computer* on : All())
    in.push_back(Deliver(*on, "Board minutes", "<bm@example.com>",
                         {{"Body", Variant("minutes of the board")}}));
  RunUntilIdle();
  for (size_t i = 0; i < in.size(); ++i)
    All()[i]->world().User().Move(in[i], All()[i]->folders().projects);
  RunUntilIdle();
  ASSERT_THAT(TypesWaiting(A(), B()), Contains("MAINEW"));
  ASSERT_THAT(TypesWaiting(B(), A()), Contains("MAINEW"));
  Settle();
  for (Computer* on : All()) {
    EXPECT_THAT(Items(on->folders().projects), SizeIs(1)) << on->Name();
    EXPECT_THAT(Items(on->folders().deleted), IsEmpty()) << on->Name();
  }
  ExpectSameMail();

  A().world().User().Edit(Find(A().folders().projects, "Board minutes"),
                          {{"FlagStatus", Variant(int32_t{2})}});
  Settle();
  ASSERT_THAT(Items(B().folders().projects), SizeIs(1));
  EXPECT_EQ(Read(Find(B().folders().projects, "Board minutes")).at("FlagStatus"), "2");
  ExpectSameMail();
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, MailTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

class MailThreeTest : public MailScenarioTest {
 protected:
  MailThreeTest() : MailScenarioTest(Mode::kServer, true) {}
};

// Three computers share Projects: A's mail reaches B and C, B's flag and
// C's read mark reach the other two, A's deletion both.
TEST_F(MailThreeTest, EachChangeReachesBothOtherComputers) {
  DeliverIntoProjects("Offer", "<of@example.com>");
  Settle();
  for (Computer* on : Others()) ASSERT_THAT(Items(on->folders().projects), SizeIs(1)) << on->Name();
  ExpectSameMail();

  B().world().User().Edit(Find(B().folders().projects, "Offer"),
                          {{"FlagStatus", Variant(int32_t{2})}, {"Categories", Variant("Sales")}});
  Settle();
  for (Computer* on : {&A(), &C()})
    EXPECT_EQ(Read(Find(on->folders().projects, "Offer")).at("Categories"), "Sales") << on->Name();
  ExpectSameMail();

  C().world().User().MarkRead(Find(C().folders().projects, "Offer"));
  Settle();
  for (Computer* on : {&A(), &B()})
    EXPECT_EQ(Read(Find(on->folders().projects, "Offer")).at("UnRead"), "False") << on->Name();
  ExpectSameMail();

  A().world().User().Delete(Find(A().folders().projects, "Offer"));
  Settle();
  for (Computer* on : Others()) {
    EXPECT_THAT(Items(on->folders().projects), IsEmpty()) << on->Name();
    EXPECT_FALSE(Find(on->folders().deleted, "Offer").IsNothing()) << on->Name();
  }
  ExpectNoUnprovokedErrors();
}

class MailBadInputTest : public MailScenarioTest {
 protected:
  MailBadInputTest() : MailScenarioTest(Mode::kServer) {}
  void Drop(const std::string& name, const std::string& content) {
    std::ofstream(MessageFolder(A(), B()) / name, std::ios::binary) << content;
  }
  // Takes what waits from A for B: the header file's first line, the whole
  // header file and the item file, if any.
  struct Taken {
    std::string first, text, item_file;
  };
  Taken Take() {
    Taken t;
    for (const std::string& name : MessagesWaiting(A(), B())) {
      const fs::path path = MessageFolder(A(), B()) / name;
      const std::string content = os::testing::ReadFile(path);
      if (name.ends_with(".msg")) t.item_file = content;
      if (name.ends_with(".txt")) {
        t.first = content.substr(0, content.find("\r\n"));
        t.text = content;
      }
      fs::remove(path);
    }
    return t;
  }
};

// Each bad message from a partner gets what the person at B sees, its log
// line and its outcome, and changes no mail: the bad ones are made from
// real messages of A's.
TEST_F(MailBadInputTest, BadInputFromAPartnerChangesNoMail) {
  DeliverIntoProjects("Contract", "<c1@example.com>");
  Settle();
  // A folder of B's own, not synced with A, holding an unread mail.
  const ol::mapi::Folder own = B().world().User().AddFolder(B().folders().personalRoot, "Private");
  const ol::mapi::Message private_mail = Deliver(B(), "Payslip", "<p1@example.com>");
  B().world().User().Move(private_mail, own);
  RunUntilIdle();
  const std::shared_ptr<clsFolder> unsynced = B().g().gofldmon->GetFldWrapper(own, true);
  ASSERT_NE(unsynced, nullptr);
  unsynced->CreateFolderID();
  const std::string projects_id = B().g().gofldmon->GetFldID(B().folders().projects);
  const auto snapshot = [&] {
    return std::make_pair(Snapshot(B(), B().folders().projects), Snapshot(B(), own));
  };
  const auto b_before = snapshot();
  ASSERT_THAT(Items(own), SizeIs(1));

  A().world().User().Edit(Find(A().folders().projects, "Contract"),
                          {{"Categories", Variant("Legal")}});
  RunUntilIdle();
  const Taken lines = Take();
  DeliverIntoProjects("Memo", "<m1@example.com>");
  RunUntilIdle();
  const Taken whole = Take();
  A().g().goProtProc->CreateMsg("MAIRAL", B().g().gofldmon->CreateFolderPathAndType(own, false),
                                *A().Partner(B()));
  const Taken all_read = Take();
  ASSERT_THAT(lines.first, StartsWith("MAIUPD#$"));
  ASSERT_THAT(whole.first, StartsWith("MAINEW#$"));
  ASSERT_THAT(all_read.first, StartsWith("MAIRAL#$"));
  ASSERT_GT(whole.item_file.size(), 100u);
  std::string elsewhere = whole.first;
  const size_t at = elsewhere.find("#*" + projects_id);
  ASSERT_NE(at, std::string::npos) << elsewhere;
  elsewhere.replace(at, 2 + projects_id.size(), "#*" + unsynced->folderID());

  // What the person at B sees: nothing (the log alone), the error
  // handler's box or the engine's own message window.
  enum Shown { kNothing, kErrorBox, kMessage };
  struct Case {
    const char* what;
    std::string header;
    std::string item_file;  // "": none
    Shown shown;
    std::string seen;  // a part of what is shown
    std::string logged;
    bool kept = false;  // the message stays waiting
  } cases[] = {
      {"a header of nine fields from an older writer", lines.first + "#%-", "", kErrorBox,
       "Possible cause: different Tovimer versions.",
       "clsManager.HandleImportError: msg shown: Possible cause: different Tovimer versions."},
      {"a MAINEW for a folder not synced with the sender", elsewhere, whole.item_file, kMessage,
       "on computer PCA but sees that the folder on this computer is NOT marked for "
       "synchronization",
       "is not synced anymore with computer PCA. Messages are NOT IMPORTED!"},
      {"a MAINEW whose item file is damaged", whole.first,
       whole.item_file.substr(0, whole.item_file.size() / 2), kMessage,
       "was trying to import e-mail 'Memo'",
       "clsMailProc.pmsgImportMsgFile: item file of Memo could not be imported: ", true},
      {"an all-read for a folder the sender does not share", all_read.first, "", kNothing, "",
       "clsMailProc.pmsgSetAllItemsRead: folder from msg not found; msg: "},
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
    const size_t shown = B().user().Shown().size();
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
    std::vector<std::string> seen;
    for (size_t i = shown; i < B().user().Shown().size(); ++i) {
      const forms::testing::ShownRecord& r = B().user().Shown()[i];
      if (r.name == "MsgBox") seen.push_back(r.prompt);
      if (r.name == "frmMessage") seen.push_back(r.Text("lblMessage"));
    }
    if (c.shown == kNothing) {
      EXPECT_THAT(seen, IsEmpty());
    } else {
      ASSERT_THAT(seen, SizeIs(1));
      EXPECT_THAT(seen[0], HasSubstr(c.seen));
    }
    EXPECT_EQ(snapshot(), b_before);
  }
  for (const std::string& name : kept) fs::remove(MessageFolder(A(), B()) / name);

  // A whole mail without its item file, with a later message beside it:
  // the item file will not come, the later one is applied.
  Drop("000020.txt", whole.first + "\r\n");
  Drop("000021.txt", lines.text);
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(B().LogWith("clsRemDataProc.HandleMsgFileMissing: msg file to import not found. "
                          "Highest NR in fld"),
              SizeIs(1));
  EXPECT_TRUE(Find(B().folders().projects, "Memo").IsNothing());
  EXPECT_EQ(Read(Find(B().folders().projects, "Contract")).at("Categories"), "Legal");

  // The newest message without its item file waits for it, and is applied
  // once it arrives.
  Drop("000030.txt", whole.first + "\r\n");
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), ElementsAre("000030.txt"));
  EXPECT_THAT(B().LogWith("clsRemDataProc.HandleMsgFileMissing: msg file to import not found. "
                          "TXT file is retained"),
              SizeIs(1));
  EXPECT_TRUE(Find(B().folders().projects, "Memo").IsNothing());
  Drop("000030.msg", whole.item_file);
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  ASSERT_FALSE(Find(B().folders().projects, "Memo").IsNothing());
  EXPECT_EQ(Read(B(), Find(B().folders().projects, "Memo")).at("MessageID"), "<m1@example.com>");
  EXPECT_TRUE(Find(own, "Payslip").UnRead()) << "nothing marked in B's own folder";
  Settle();
  ExpectSameMail();
  ExpectNoUnprovokedErrors({"error# 9 ", "error# 910", "error# 890", "error# 920",
                            "could not be imported", "The item file is damaged"});
}

}  // namespace
}  // namespace tov::scenario
