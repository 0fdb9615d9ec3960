// Mail and post items of a synced mail folder travel between the computers:
// a mail delivered and moved into the folder, a post made there and a
// draft reach the partner whole; flags, categories, the body, the read
// state, moves and deletions follow; a mail only one side has is asked for
// through the compare.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::IsEmpty;
using ::testing::SizeIs;

ol::mapi::Folder Projects(const ol::testing::Standard& s) { return s.projects; }

class MailTest : public ScenarioTest, public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  MailTest() : ScenarioTest(GetParam()) {}

  void SetUp() override {
    for (Computer* on : {&A(), &B()}) MonitorMail(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Projects);
    SyncFolder(A(), {&B()}, Drafts);
    RunUntilIdle();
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
    for (FolderPick pick : {FolderPick(Projects), FolderPick(Drafts)}) {
      const auto a = Snapshot(A(), pick(A().folders()));
      EXPECT_EQ(a, Snapshot(B(), pick(B().folders())));
      for (const auto& [subject, fields] : a) EXPECT_FALSE(fields.at("kxSCid").empty()) << subject;
    }
  }
  // Every message read and nothing waiting either way.
  void Settle() {
    for (int round = 0; round < 3; ++round) {
      RunUntilIdle();
      ReadMessages(B());
      ReadMessages(A());
    }
    RunUntilIdle();
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  }
  ol::mapi::Message DeliverIntoProjects(const std::string& subject, const std::string& msg_id) {
    const ol::mapi::Message in =
        Deliver(A(), subject, msg_id, {{"Body", Variant("the figures, " + subject)}});
    RunUntilIdle();
    return A().world().User().Move(in, A().folders().projects);
  }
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
  ReadMessages(B());
  RunUntilIdle();
  ASSERT_THAT(Items(B().folders().projects), SizeIs(1));
  ExpectSameMail();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, MailTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
