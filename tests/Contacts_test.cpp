// Contacts the person adds, changes and deletes in a synced contacts folder
// reaching the partners as messages: the item events, the inspection, the
// contact processor and its wrapper write them; the partners apply them to
// their own stores. A partner that asks for a contact gets it whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::ElementsAre;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::StartsWith;

class ContactsTest : public ScenarioTest, public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  ContactsTest() : ScenarioTest(GetParam()) {}

  void SetUp() override {
    C();
    for (Computer* on : {&A(), &B(), &C()}) MonitorContacts(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    folder_id_ = SyncFolder(A(), {&B()}, Contacts);
    RunUntilIdle();
  }

  ol::mapi::Message Add(Computer& on, const std::map<std::string, Variant>& values) {
    ol::testing::ItemBuilder item = on.world().NewItem(on.folders().contacts);
    for (const auto& [name, value] : values) item.Set(name, value);
    return item.Save();
  }
  // The waiting messages from A for the partner, read once and then taken
  // away, so each check sees what the last step wrote.
  std::vector<WaitingMessage> Take(Computer& to) {
    auto out = ReadWaiting(A(), to);
    for (const std::string& name : MessagesWaiting(A(), to))
      std::filesystem::remove(MessageFolder(A(), to) / name);
    return out;
  }
  static std::string Type(const WaitingMessage& m) {
    return m.first_line.substr(0, m.first_line.find("#$"));
  }
  static std::vector<std::string> Types(const std::vector<WaitingMessage>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(Type(m));
    return out;
  }
  std::string Named(Computer& on, const ol::mapi::Message& m, const char* name) {
    return on.g().gofldmon->GetNamedProp(m, name, 0).ToString();
  }

  std::string folder_id_;
};

const std::map<std::string, Variant> kAnna = {{"FirstName", Variant("Anna")},
                                              {"LastName", Variant("Berg")},
                                              {"CompanyName", Variant("Acme")},
                                              {"Email1Address", Variant("anna@x.org")},
                                              {"FileAs", Variant("Berg, Anna")}};

TEST_P(ContactsTest, AddedChangedAndDeletedOnAReachB) {
  const ol::mapi::Message anna = Add(A(), kAnna);
  RunUntilIdle();
  auto sent = Take(B());
  ASSERT_THAT(Types(sent), ElementsAre("SYNCMP", "CNTNEW"));
  const std::string id = Named(A(), anna, "kxSCid");
  EXPECT_THAT(id, StartsWith("PCA_"));
  EXPECT_THAT(sent[1].first_line, StartsWith("CNTNEW#$SYN#$" + id +
                                             "#$Anna**Berg#$Acme#$"
                                             "anna@x.org#$600#$-#%"));
  EXPECT_THAT(sent[1].first_line, HasSubstr("#*" + folder_id_ + "#%"));
  EXPECT_EQ(Named(A(), anna, "kxFldID"), folder_id_);
  EXPECT_NE(Named(A(), anna, "kxToviLMT"), "");

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"MobileTelephoneNumber", Variant("0612 345")}});
  RunUntilIdle();
  sent = Take(B());
  ASSERT_THAT(Types(sent), ElementsAre("CNTUPD"));
  ASSERT_THAT(sent[0].rows, SizeIs(1));
  EXPECT_EQ(sent[0].rows[0].key, "MobileTelephoneNumber");
  EXPECT_EQ(sent[0].rows[0].value, "0612 345");

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"Body", Variant("met at the fair")}});
  RunUntilIdle();
  const auto files = MessagesWaiting(A(), B());
  sent = Take(B());
  ASSERT_THAT(Types(sent), ElementsAre("CNTUPD"));
  EXPECT_THAT(sent[0].first_line.substr(0, sent[0].first_line.find("#%")),
              ::testing::EndsWith("#$M"));
  EXPECT_THAT(sent[0].rows, IsEmpty());
  ASSERT_THAT(files, SizeIs(2));
  EXPECT_TRUE(files[0].ends_with(".msg"));

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"Subject", Variant("Anna from Acme")}});
  RunUntilIdle();
  EXPECT_THAT(Take(B()), IsEmpty()) << "the subject does not travel";

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Delete(anna);
  RunUntilIdle();
  sent = Take(B());
  ASSERT_THAT(Types(sent), ElementsAre("CNTDEL"));
  EXPECT_THAT(sent[0].first_line, StartsWith("CNTDEL#$" + id + "#%"));
  EXPECT_THAT(sent[0].first_line, HasSubstr("#*" + folder_id_ + "#%"));

  // A private contact stays here, and so does its deletion.
  A().g().settings.SyncPrivateContacts = false;
  std::map<std::string, Variant> secret = kAnna;
  secret["FirstName"] = Variant("Sven");
  secret["Sensitivity"] = Variant(int32_t{2});
  const ol::mapi::Message sven = Add(A(), secret);
  RunUntilIdle();
  Take(B());
  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Delete(sven);
  RunUntilIdle();
  EXPECT_THAT(Take(B()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

TEST_P(ContactsTest, NamesWithTheSeparatorsArriveAsTheyWere) {
  std::map<std::string, Variant> odd = kAnna;
  odd["FirstName"] = Variant("A**B");
  odd["CompanyName"] = Variant("X#%Y");
  const ol::mapi::Message sent = Add(A(), odd);
  RunUntilIdle();
  const auto waiting = ReadWaiting(A(), B());
  ASSERT_THAT(Types(waiting), ElementsAre("SYNCMP", "CNTNEW"));
  std::map<std::string, std::string> rows;
  for (const auto& r : waiting[1].rows) rows[r.key] = r.value;
  EXPECT_EQ(rows["FirstName"], "A**B");
  EXPECT_EQ(rows["CompanyName"], "X#%Y");

  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  const auto got = Items(B().folders().contacts);
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].Get("FirstName").ToString(), "A**B");
  EXPECT_EQ(got[0].Get("CompanyName").ToString(), "X#%Y");
  EXPECT_EQ(Named(B(), got[0], "kxSCid"), Named(A(), sent, "kxSCid"));
  ExpectNoUnprovokedErrors();
}

// B applies what A sends: the new contact from its lines, a change of one
// field, a change of the notes as the whole contact, all to one contact.
TEST_P(ContactsTest, BAppliesTheNewContactItsChangesAndItsWholeItemFile) {
  const ol::mapi::Message anna = Add(A(), kAnna);
  RunUntilIdle();
  ReadMessages(B());
  auto got = Items(B().folders().contacts);
  ASSERT_THAT(got, SizeIs(1));
  const std::string id = Named(A(), anna, "kxSCid");
  EXPECT_EQ(Named(B(), got[0], "kxSCid"), id);
  EXPECT_EQ(Named(B(), got[0], "kxFldID"), folder_id_);
  EXPECT_EQ(got[0].Get("Email1Address").ToString(), "anna@x.org");
  EXPECT_EQ(Named(B(), got[0], "kxEmail1Address"), "anna@x.org");

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"MobileTelephoneNumber", Variant("0612 345")}});
  RunUntilIdle();
  ReadMessages(B());
  got = Items(B().folders().contacts);
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].Get("MobileTelephoneNumber").ToString(), "0612 345");

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"Body", Variant("met at the fair")}});
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  got = Items(B().folders().contacts);
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].Body(), "met at the fair");
  EXPECT_EQ(got[0].Get("MobileTelephoneNumber").ToString(), "0612 345");
  EXPECT_EQ(Named(B(), got[0], "kxSCid"), id);

  // Nothing B applied goes back to A as B's own change.
  RunUntilIdle();
  EXPECT_THAT(ReadWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// A whole contact whose item file is not there waits while it is the
// partner's last message, and goes once a later one came.
TEST_P(ContactsTest, AWholeContactWithoutItsItemFileWaitsOnlyWhileItIsTheLast) {
  const ol::mapi::Message anna = Add(A(), kAnna);
  RunUntilIdle();
  ReadMessages(B());
  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"Body", Variant("met at the fair")}});
  RunUntilIdle();
  for (const std::string& name : MessagesWaiting(A(), B()))
    if (name.ends_with(".msg")) std::filesystem::remove(MessageFolder(A(), B()) / name);
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), SizeIs(1)) << "the last one waits";

  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"MobileTelephoneNumber", Variant("0612 345")}});
  RunUntilIdle();
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  const auto got = Items(B().folders().contacts);
  ASSERT_THAT(got, SizeIs(1));
  EXPECT_EQ(got[0].Get("MobileTelephoneNumber").ToString(), "0612 345");
  EXPECT_THAT(B().LogWith("clsContactImp.ParseHeader: error in header: 920"),
              ElementsAre(HasSubstr(" LineNr: 14 ")));
  ExpectNoUnprovokedErrors();
}

// B held the same contact without an ID: asked, it keeps both; a contact
// the store cannot take yet waits, whole, until it can.
TEST_P(ContactsTest, BAsksAboutItsOwnCopyAndWaitsWhileItsDiskIsFull) {
  ol::testing::ItemBuilder own = B().world().NewItem(B().folders().contacts);
  for (const auto& [name, value] : kAnna) own.Set(name, value);
  own.Save();
  RunUntilIdle();
  ReadWaiting(B(), A());
  for (const std::string& name : MessagesWaiting(B(), A()))
    std::filesystem::remove(MessageFolder(B(), A()) / name);

  Add(A(), kAnna);
  RunUntilIdle();
  B().world().Faults().SetDiskFull(true);
  B().user().On("frmMessage").Click("optOne").Click("cmdOk");
  B().user().AnswerMsgBox(1);  // the full disk, told once
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), SizeIs(1)) << "kept while nothing can be stored";
  EXPECT_THAT(Items(B().folders().contacts), SizeIs(1));
  B().world().Faults().SetDiskFull(false);
  B().user().On("frmMessage").Click("optOne").Click("cmdOk");
  ReadMessages(B());
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(Items(B().folders().contacts), SizeIs(2));
  ExpectNoUnprovokedErrors({"not enough disk space"});
}

// A contacts folder "Club" beside the standard one.
ol::mapi::Folder Club(const ol::testing::Standard& s) {
  for (const ol::mapi::Folder& f : s.contacts.Parent().Folders())
    if (f.Name() == "Club") return f;
  return {};
}

TEST_P(ContactsTest, EachOfThreeComputersGetsTheContactOnce) {
  SyncFolder(A(), {&B(), &C()}, Contacts);
  for (Computer* on : {&A(), &B()})
    on->world().User().AddFolder(on->folders().contacts.Parent(), "Club", Variant(int32_t{10}));
  RunUntilIdle();
  SyncFolder(A(), {&B()}, Club);
  RunUntilIdle();
  Take(B());
  Take(C());
  Add(A(), kAnna);
  RunUntilIdle();
  EXPECT_THAT(Types(Take(B())), ElementsAre("SYNCMP", "CNTNEW"));
  EXPECT_THAT(Types(Take(C())), ElementsAre("SYNCMP", "CNTNEW"));

  ol::testing::ItemBuilder member = A().world().NewItem(Club(A().folders()));
  for (const auto& [name, value] : kAnna) member.Set(name, value);
  member.Save();
  RunUntilIdle();
  EXPECT_THAT(Types(Take(B())), ElementsAre("SYNCMP", "CNTNEW"));
  EXPECT_THAT(Take(C()), IsEmpty()) << "Club is not synced with PCC";
  ExpectNoUnprovokedErrors();
}

// B asks for a contact of the folder it syncs and gets it whole, alone; C,
// which does not sync the folder, gets nothing.
TEST_P(ContactsTest, APartnersRequestIsAnsweredWithTheWholeContact) {
  const ol::mapi::Message anna = Add(A(), kAnna);
  RunUntilIdle();
  Take(B());
  const std::string id = Named(A(), anna, "kxSCid");
  for (Computer* asker : {&B(), &C()})
    asker->g().goProtProc->CreateMsg("CNTASK", id, *asker->Partner(A()));
  ReadMessages(A());
  RunUntilIdle();

  const auto to_b = Take(B());
  ASSERT_THAT(Types(to_b), ElementsAre("CNTNEW"));
  EXPECT_THAT(to_b[0].first_line, StartsWith("CNTNEW#$SYN#$" + id + "#$Anna**Berg#$Acme#$"));
  std::map<std::string, std::string> rows;
  for (const auto& r : to_b[0].rows) rows[r.key] = r.value;
  EXPECT_EQ(rows["Email1Address"], "anna@x.org");
  EXPECT_EQ(rows["FileAs"], "Berg, Anna");
  EXPECT_THAT(Take(C()), IsEmpty());
  EXPECT_THAT(A().LogWith("clsContactprocessor.pmsgCNTASK: New contact message created for: " + id),
              SizeIs(1));
  EXPECT_THAT(A().LogWith("clsContactprocessor.pmsgCNTASK: item could not be found!"), SizeIs(1));
  ExpectNoUnprovokedErrors();
}

// A contact C held before its first sync of the folder goes back to A as a
// sync-merge contact.
TEST_P(ContactsTest, AContactHeldBeforeTheFirstSyncIsMergedBack) {
  Add(C(), kAnna);
  C().world()
      .NewItem(C().folders().contacts)
      .Set("MessageClass", Variant("IPM.DistList"))
      .Set("Subject", Variant("Team"))
      .Save();
  RunUntilIdle();
  StartFolderSync(A(), {.folders = {A().folders().contacts}, .computers = {&C()}});
  RunUntilSyncDataDone(A());
  CloseSyncWizard(A());
  ReadMessages(C());
  const auto back = ReadWaiting(C(), A());
  ASSERT_THAT(Types(back), ElementsAre("SYNWCN", "SYNWDL", "SMREND"));
  EXPECT_THAT(back[0].first_line, HasSubstr("#$Anna**Berg#$Acme#$anna@x.org#$"));
  EXPECT_THAT(back[1].first_line, HasSubstr("Team"));
  EXPECT_THAT(back[2].first_line, EndsWith("#$2"));
  EXPECT_THAT(C().LogWith("clsFoldermonitor.MergeItemsNotYetSynced: 2 items already in this "
                          "folder will be merged"),
              SizeIs(1));

  // A takes both back: each once, the list as a list.
  ReadMessages(A());
  RunUntilIdle();
  std::multiset<std::string> held;
  for (const ol::mapi::Message m : A().folders().contacts.Items())
    held.insert(m.Get("MessageClass").ToString() + "|" + m.Get("Subject").ToString());
  EXPECT_EQ(held.count("IPM.DistList|Team"), 1u);
  EXPECT_EQ(held.size(), 2u);
  EXPECT_THAT(MessagesWaiting(A(), C()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(C(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// A distribution list saved in the synced Contacts goes as a list, and the
// inspections after it, the folder's contacts sent meanwhile, raise nothing.
TEST_P(ContactsTest, AListInTheContactsFolderGoesAsAList) {
  A().world()
      .NewItem(A().folders().contacts)
      .Set("MessageClass", Variant("IPM.DistList"))
      .Set("Subject", Variant("Team"))
      .Save();
  RunUntilIdle();
  EXPECT_THAT(Types(Take(B())), ElementsAre("SYNCMP", "DLINEW"));
  const ol::mapi::Message anna = Add(A(), kAnna);
  RunUntilIdle();
  lan_.Advance(5000);  // the person comes back to the contact later
  A().world().User().Edit(anna, {{"JobTitle", Variant("Pilot")}});
  RunUntilIdle();
  EXPECT_THAT(Types(Take(B())), ElementsAre("CNTNEW", "CNTUPD"));
  ExpectNoUnprovokedErrors();
}

// The LAN server's share refuses writes while the person changes a
// contact: nothing goes and nothing says it went, and the program does not
// try again and again; the next inspection after the share takes writes
// again sends the change, once.
class ContactsToAReadOnlyServerTest : public ContactsTest {};

TEST_P(ContactsToAReadOnlyServerTest, AChangeGoesOnceTheShareTakesWritesAgain) {
  const ol::mapi::Message anna = Add(A(), kAnna);
  RunUntilIdle();
  Take(B());

  lan_.table().AddHost("SERVER").ReadOnly("ToviServer");
  lan_.Advance(5000);                    // the person comes back to the contact later
  A().user().AnswerMsgBox(forms::vbOK);  // told of the refused write, once
  A().world().User().Edit(anna, {{"MobileTelephoneNumber", Variant("0612 345")}});
  RunUntilIdle();
  lan_.Advance(5000);
  RunUntilIdle();
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_EQ(Named(A(), anna, "kxMobileTelephoneNumber"), "") << "the mirror as before";
  EXPECT_TRUE(A().g().gofldmon->GetNamedProp(anna, "kxInspect", 2).ToBool())
      << "kept for the next inspection";
  const auto errors = A().LogWith("error#");
  EXPECT_THAT(errors, SizeIs(1)) << "one try, until the next inspection";

  lan_.table().AddHost("SERVER").ReadOnly("ToviServer", false);
  for (int minute = 0; minute < 70 && MessagesWaiting(A(), B()).empty(); ++minute) {
    lan_.Advance(60 * 1000);
    RunUntilIdle();
  }
  const auto sent = Take(B());
  ASSERT_THAT(Types(sent), ElementsAre("CNTUPD"));
  ASSERT_THAT(sent[0].rows, SizeIs(1));
  EXPECT_EQ(sent[0].rows[0].key, "MobileTelephoneNumber");
  EXPECT_EQ(sent[0].rows[0].value, "0612 345");
  EXPECT_EQ(Named(A(), anna, "kxMobileTelephoneNumber"), "0612 345");
  EXPECT_FALSE(A().g().gofldmon->GetNamedProp(anna, "kxInspect", 2).ToBool());
  lan_.Advance(60 * 60 * 1000);
  RunUntilIdle();
  EXPECT_THAT(Take(B()), IsEmpty()) << "sent once";
  EXPECT_EQ(A().LogWith("error#"), errors) << "no error once the share takes writes";
}

// A contact made of its names alone arrives under its name: the store
// gives it the subject the names make, and keeps its file-as.
TEST_P(ContactsTest, AReceivedContactIsNamedByItsNames) {
  Add(A(), {{"FirstName", Variant("Anna")},
            {"LastName", Variant("Berg")},
            {"Email1Address", Variant("anna@x.org")}});
  RunUntilIdle();
  ReadMessages(B());
  const ol::mapi::Message theirs = Find(B().folders().contacts, "Anna Berg");
  ASSERT_FALSE(theirs.IsNothing());
  EXPECT_EQ(theirs.Get("FileAs").ToString(), "Berg, Anna");
  EXPECT_THAT(B().LogWith("clsContactImp.ImportContact: Anna Berg ID: "), SizeIs(1));
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, ContactsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

// Peer to peer a computer writes into its own folder, not a partner's share.
INSTANTIATE_TEST_SUITE_P(Modes, ContactsToAReadOnlyServerTest,
                         ::testing::Values(ScenarioTest::Mode::kServer), ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
