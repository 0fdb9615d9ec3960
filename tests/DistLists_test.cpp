// Distribution lists travelling between computers: the person makes,
// changes, moves and deletes a list in a synced contacts folder, the
// inspection writes it for the partners and their reading runs apply it.
// The members' contacts sit on each computer in Contacts\Family, monitored
// and not synced, so that only the lists travel.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Text.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Plays each scenario on simulated computers sharing a contacts folder, in server mode and again
// in peer mode. The fixture starts the computers and syncs the folder before it gives each one its
// own Ann and Carl, so a test can tell which computer's contact a member points to. A test acts as
// the person through World().User(), lets the change travel with Exchange and compares the
// snapshots that View takes. Later belongs before an edit to a list the program has already
// written. The three-computer fixture replaces only SetUp, because Exchange goes by computers_.
ol::mapi::Folder ArchiveContacts(const ol::testing::Standard& s) { return s.archiveContacts; }

// A list as the person compares it: its name, body, categories,
// sensitivity and its members (name, address and type, in order).
struct ListView {
  std::string name, body, categories;
  int32_t sensitivity = 0;
  std::vector<std::string> members;
  // Compares field by field, with members as an ordered vector, so the same people in another
  // order count as a different list.
  friend bool operator==(const ListView&, const ListView&) = default;
  // GoogleTest prints both sides of a failed comparison through this operator; without it a
  // mismatch would show up as raw bytes.
  friend std::ostream& operator<<(std::ostream& os, const ListView& v) {
    os << v.name << " [" << v.categories << "] " << v.sensitivity << " {" << v.body << "}";
    for (const auto& m : v.members) os << " " << m;
    return os;
  }
};

class DistListsTest : public ScenarioTest,
                      public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  DistListsTest() : ScenarioTest(GetParam()) {}

  void SetUp() override {
    computers_ = {&A(), &B()};
    for (Computer* on : computers_) MonitorContacts(*on);
    StartAll();
    // Turns any failure recorded so far, even a non-fatal one, into a fatal one. GoogleTest then
    // skips the test body, which would make no sense on computers that did not start.
    ASSERT_FALSE(HasFailure());
    folder_id_ = SyncFolder(A(), {&B()}, Contacts);
    RunUntilIdle();
    // The contacts are made separately on each computer with equal names and addresses. A member
    // on B can therefore be checked by EntryID against B's own contact.
    for (Computer* on : {&A(), &B()}) {
      on->folders().family.ShowAsOutlookAB(true);
      Contact(*on, "Ann Lee", "ann@x.com");
      Contact(*on, "Carl Berg", "carl@y.com");
    }
    RunUntilIdle();
  }

  static ol::mapi::Message Contact(Computer& on, const std::string& name,
                                   const std::string& email) {
    return on.world()
        .NewItem(on.folders().family, 2)
        .Set("Subject", name)
        .Set("FullName", name)
        .Set("Email1Address", email)
        .Save();
  }
  static ol::mapi::Message ContactIn(Computer& on, const std::string& email) {
    // Takes the first item whose address matches exactly, case included. With no match the result
    // is a default-constructed message, so callers pass addresses that SetUp created.
    for (const ol::mapi::Message m : on.folders().family.Items())
      if (m.Get("Email1Address").ToString() == email) return m;
    return {};
  }
  // "Team" on A: Ann and Carl from A's contacts, Dora a one-off.
  ol::mapi::Message MakeTeam() {
    // The list is saved before members are added, and they are added in a fixed order: Ann is 1,
    // Carl 2, Dora 3. Tests rely on these positions. Nothing is sent from here; the caller runs
    // RunUntilIdle or Exchange.
    const ol::mapi::Message list = A().world()
                                       .NewItem(A().folders().contacts, 7)
                                       .Set("DLName", "Team")
                                       .Set("Body", "meets on Monday")
                                       .Set("Categories", "Work")
                                       .Save();
    A().world().User().AddMember(list, ContactIn(A(), "ann@x.com"));
    A().world().User().AddMember(list, ContactIn(A(), "carl@y.com"));
    A().world().User().AddOneOffMember(list, "Dora", "dora@z.org");
    return list;
  }
  static std::vector<ol::mapi::Message> Lists(const ol::mapi::Folder& f) {
    std::vector<ol::mapi::Message> out;
    for (const ol::mapi::Message m : f.Items())
      if (ItemGeneral::IsDistListItem(m)) out.push_back(m);
    return out;
  }
  static ListView View(const ol::mapi::Message& list) {
    // The marks of what arrived new or changed are the receiver's own.
    std::string cats;
    // Rebuilds the category text without the two marks, adding a separator only once something has
    // been kept: "TovimerNew, Work" gives "Work", the same as the sender's untouched copy.
    for (const std::string& cat : SplitAll(list.Categories(), ", "))
      if (cat != "TovimerNew" && cat != "TovimerChanged") cats += (cats.empty() ? "" : ", ") + cat;
    // The body is trimmed so that white space around the text does not make two copies differ.
    ListView v{list.Get("DLName").ToString(), Trim(list.Body()), cats, list.Sensitivity(), {}};
    const ol::ListMembers members = list.Members();
    // Members are numbered from 1, so the loop runs up to and including Count().
    for (int32_t i = 1; i <= members.Count(); ++i) {
      const ol::ListMember m = members.Item(i);
      v.members.push_back(m.Name() + "|" + m.Address() + "|" + m.AddressType());
    }
    return v;
  }
  static std::vector<ListView> Views(const ol::mapi::Folder& f) {
    std::vector<ListView> out;
    for (const auto& m : Lists(f)) out.push_back(View(m));
    return out;
  }
  std::string ID(Computer& on, const ol::mapi::Message& m) { return on.g().gofldmon->GetItemID(m); }
  // The person changes the list later than the program's last write.
  void Later() { lan_.Advance(5000); }
  // The inspections write, and each computer reads what waits for it,
  // twice over: an answer to what it wrote gets back.
  void Exchange() {
    // What the person just did has to be written out before the first read, or round one would
    // find nothing.
    RunUntilIdle();
    // Order matters within a round: A reads before B. If B finds in round one that it lacks a
    // list, it asks; A reads the request in round two and answers, and B reads the answer later in
    // that same round.
    for (int round = 0; round < 2; ++round)
      for (Computer* on : computers_) ReadMessages(*on);
  }

  // The computers that take turns in Exchange, in reading order. SetUp must fill it first, since
  // an empty list would make Exchange read nothing.
  std::vector<Computer*> computers_;

  // Nothing waits between the computers and no log holds an unprovoked
  // error.
  void ExpectClean(const std::vector<std::string>& provoked = {}) {
    // Looks at A and B only, in both directions. Each waiting message is reported as a non-fatal
    // failure with its first line, so one run names them all.
    for (Computer* from : {&A(), &B()})
      for (Computer* to : {&A(), &B()})
        if (from != to)
          for (const std::string& name : MessagesWaiting(*from, *to))
            ADD_FAILURE() << "waiting for " << to->Name() << ": "
                          << FirstLine(MessageFolder(*from, *to) / name);
    ExpectNoUnprovokedErrors(provoked);
  }

  // The ID that SyncFolder returned for the shared contacts folder; the bad-input test builds a
  // valid folder path from it.
  std::string folder_id_;
};

TEST_P(DistListsTest, AListMadeOnAAppearsOnBWithTheSameMembersAndTypes) {
  const ol::mapi::Message team = MakeTeam();
  Exchange();

  const auto on_b = Lists(B().folders().contacts);
  // Fatal on purpose: the lines below index on_b[0], which does not exist if the list never
  // arrived.
  ASSERT_THAT(on_b, SizeIs(1));
  EXPECT_EQ(View(on_b[0]), View(team));
  EXPECT_EQ(ID(B(), on_b[0]), ID(A(), team));
  // Ann and Carl are B's own contacts there; Dora stays a one-off.
  const ol::ListMembers members = on_b[0].Members();
  EXPECT_EQ(members.Item(1).GetContact().EntryID(), ContactIn(B(), "ann@x.com").EntryID());
  EXPECT_EQ(members.Item(2).GetContact().EntryID(), ContactIn(B(), "carl@y.com").EntryID());
  EXPECT_TRUE(members.Item(3).GetContact().IsNothing());
  ExpectClean();
}

TEST_P(DistListsTest, MemberChangesRenameAndBodyOnBReachA) {
  const ol::mapi::Message team = MakeTeam();
  Exchange();
  ASSERT_THAT(Lists(B().folders().contacts), SizeIs(1));

  Later();
  ol::mapi::Message on_b = Lists(B().folders().contacts)[0];
  // Position 2 is Carl. Removing him leaves Ann and Dora, and Eve goes to the end, which gives the
  // order Ann, Dora, Eve expected on A.
  B().world().User().RemoveMember(on_b, 2);
  B().world().User().AddOneOffMember(on_b, "Eve", "eve@w.org");
  Exchange();
  ASSERT_THAT(Lists(A().folders().contacts), SizeIs(1));
  EXPECT_EQ(View(Lists(A().folders().contacts)[0]), View(Lists(B().folders().contacts)[0]));
  EXPECT_THAT(View(Lists(A().folders().contacts)[0]).members,
              ElementsAre(HasSubstr("ann@x.com"), HasSubstr("dora@z.org"), HasSubstr("eve@w.org")));

  Later();
  on_b = Lists(B().folders().contacts)[0];
  B().world().User().Edit(on_b, {{"DLName", Variant("Team B")}, {"Body", Variant("on Tuesday")}});
  Exchange();
  // Comparing whole folders also catches a second copy of the list. The literal checks that follow
  // are needed too, because two equally unchanged folders would pass this one.
  EXPECT_EQ(Views(A().folders().contacts), Views(B().folders().contacts));
  EXPECT_EQ(View(Lists(A().folders().contacts)[0]).name, "Team B");
  EXPECT_EQ(View(Lists(A().folders().contacts)[0]).body, "on Tuesday");
  ExpectClean();
}

TEST_P(DistListsTest, AListDeletedOnAGoesToBsDeletedItems) {
  const ol::mapi::Message team = MakeTeam();
  Exchange();
  ASSERT_THAT(Lists(B().folders().contacts), SizeIs(1));

  Later();
  A().world().User().Delete(team);
  Exchange();
  EXPECT_THAT(Lists(B().folders().contacts), IsEmpty());
  // An empty contacts folder could also mean the list was erased for good, so the copy must turn
  // up here.
  const auto deleted = Lists(B().folders().deleted);
  ASSERT_THAT(deleted, SizeIs(1));
  EXPECT_EQ(View(deleted[0]).name, "Team");
  ExpectClean();
}

// A list held before its folder's first sync goes in the frame and is
// applied on B, members and all.
TEST_P(DistListsTest, AListHeldBeforeTheFirstSyncArrivesWithTheFrame) {
  const ol::mapi::Message club = A().world()
                                     .NewItem(A().folders().archiveContacts, 7)
                                     .Set("DLName", "Club")
                                     .Set("Body", "every second Friday")
                                     .Save();
  A().world().User().AddMember(club, ContactIn(A(), "ann@x.com"));
  A().world().User().AddOneOffMember(club, "Dora", "dora@z.org");
  RunUntilIdle();
  // The archive folder is not synced until this call, so Club can reach B only through what the
  // first sync sends.
  SyncFolder(A(), {&B()}, ArchiveContacts);
  Exchange();
  const auto on_b = Lists(B().folders().archiveContacts);
  ASSERT_THAT(on_b, SizeIs(1));
  EXPECT_EQ(View(on_b[0]), View(club));
  EXPECT_EQ(ID(B(), on_b[0]), ID(A(), club));
  EXPECT_EQ(on_b[0].Members().Item(1).GetContact().EntryID(),
            ContactIn(B(), "ann@x.com").EntryID());
  ExpectClean();
}

TEST_P(DistListsTest, AListMovedToAnotherSyncedContactsFolderMovesOnB) {
  // Both folders have to be synced before the move, so that it runs between two folders B also
  // holds.
  SyncFolder(A(), {&B()}, ArchiveContacts);
  Exchange();
  const ol::mapi::Message team = MakeTeam();
  Exchange();
  ASSERT_THAT(Lists(B().folders().contacts), SizeIs(1));

  Later();
  A().world().User().Move(team, A().folders().archiveContacts);
  Exchange();
  EXPECT_THAT(Lists(B().folders().contacts), IsEmpty());
  ASSERT_THAT(Lists(B().folders().archiveContacts), SizeIs(1));
  EXPECT_EQ(View(Lists(B().folders().archiveContacts)[0]).name, "Team");
  ExpectClean();
}

TEST_P(DistListsTest, BLackingTheListAsksForItAndGetsItWhole) {
  const ol::mapi::Message team = MakeTeam();
  // Not Exchange: A must write its message while B has not read it yet, so that it can be taken
  // away below.
  RunUntilIdle();
  // The new list never reaches B.
  const fs::path to_b = MessageFolder(A(), B());
  for (const std::string& name : MessagesWaiting(A(), B())) {
    if (!name.ends_with(".txt") || !FirstLine(to_b / name).starts_with("DLINEW")) continue;
    fs::remove(to_b / name);
    // The item file shares the message's number: "000012.txt" goes together with "000012.rtf".
    // Removing a file that does not exist is no error here.
    fs::remove(to_b / (name.substr(0, name.size() - 3) + "rtf"));
  }

  Later();
  // This change concerns a list B has never seen, which is what makes B ask for it.
  A().world().User().AddOneOffMember(team, "Eve", "eve@w.org");
  Exchange();
  EXPECT_THAT(B().LogWith("DL not found; DLIASK message created for  " + ID(A(), team)), SizeIs(1));
  EXPECT_THAT(A().LogWith("clsDLproc.pmsgDLIASK: New DL message created for: " + ID(A(), team)),
              SizeIs(1));
  ASSERT_THAT(Lists(B().folders().contacts), SizeIs(1));
  EXPECT_EQ(View(Lists(B().folders().contacts)[0]), View(team));
  ExpectClean();
}

TEST_P(DistListsTest, BadInputFromAPartnerIsLoggedAndChangesNothingElse) {
  const ol::mapi::Message team = MakeTeam();
  Exchange();
  ASSERT_THAT(Lists(B().folders().contacts), SizeIs(1));
  // Taken before any bad message, so that one comparison at the end covers all three.
  const std::vector<ListView> before = Views(B().folders().contacts);
  const std::string id = ID(A(), team);
  const std::string path = "\\\\Personal Folders\\Contacts#2#*" + folder_id_;
  // Writes straight into A's folder for B, past A's engine, and lets only B read. The file name
  // can be reused because each message is read before the next is written.
  auto send = [&](const std::string& text) {
    const auto dir = MessageFolder(A(), B());
    os::testing::WriteFile(dir / "000900.txt", text);
    ReadMessages(B());
  };
  const std::string date = os::date::FormatFixed(A().machine().clock().Now());
  // Four header fields.
  B().user().AnswerMsgBox(forms::vbOK);  // the error's notice
  send("DLINEW#$SYN#$PCA_000999#$Club#$0#$2103#%" + path + "#%" + date + "#%" + date);
  // One import is Team's arrival and the other this message, so the bad one did get as far as the
  // import.
  EXPECT_THAT(B().LogWith("clsDLproc.pmsgImpDL: importing"), SizeIs(2));
  // A class that is not a list's.
  send("DLIUPD#$SYN#$" + id + "#$Team#$3#$2103#%" + path + "#%" + date + "#%" + date +
       "#%False\r\nMessageClass #$# IPM.Note");
  // The message carries Team's real ID, so accepting it would have altered a list B holds.
  EXPECT_THAT(B().LogWith("message class IPM.Note is not a list's; skipped"), SizeIs(1));
  // A folder ID the sender does not sync with.
  send("DLINEW#$SYN#$PCA_000998#$Club#$0#$2103#%\\\\Personal Folders\\Journal#4#*XYZ#%" + date +
       "#%" + date + "#%False\r\nDlName #$# Club");
  // Club must not have been added by either message naming it, and Team must be as it was.
  EXPECT_EQ(Views(B().folders().contacts), before);
  EXPECT_TRUE(ItemGeneral::IsDistListItem(Lists(B().folders().contacts)[0]));
  ExpectClean({"Subscript out of range", "clsDLproc.pmsgImportDL", "folderID"});
}

INSTANTIATE_TEST_SUITE_P(Modes, DistListsTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

// Three computers: A's change reaches B and C once each.
class DistListsThreeTest : public DistListsTest {
 protected:
  // Does not call the base SetUp, which would sync the folder with B alone and start the computers
  // without C.
  void SetUp() override {
    computers_ = {&A(), &B(), &C()};
    for (Computer* on : computers_) MonitorContacts(*on);
    StartAll();
    ASSERT_FALSE(HasFailure());
    folder_id_ = SyncFolder(A(), {&B(), &C()}, Contacts);
    Exchange();
    for (Computer* on : {&A(), &B(), &C()}) {
      on->folders().family.ShowAsOutlookAB(true);
      Contact(*on, "Ann Lee", "ann@x.com");
      Contact(*on, "Carl Berg", "carl@y.com");
    }
    Exchange();
  }
};

TEST_P(DistListsThreeTest, AChangeOnAReachesBAndCOnceEach) {
  const ol::mapi::Message team = MakeTeam();
  Exchange();
  Later();
  A().world().User().Edit(team, {{"DLName", Variant("Team C")}});
  Exchange();
  for (Computer* on : {&B(), &C()}) {
    SCOPED_TRACE(on->Name());
    EXPECT_EQ(Views(on->folders().contacts), std::vector<ListView>{View(team)});
    // One import for the new list and one for the rename; a change passed on again between B and C
    // would raise the count to three.
    EXPECT_THAT(on->LogWith("clsDLproc.pmsgImpDL: importing"), SizeIs(2));
  }
  ExpectNoUnprovokedErrors();
}

// A derived fixture is a suite of its own and does not inherit the modes given to DistListsTest.
INSTANTIATE_TEST_SUITE_P(Modes, DistListsThreeTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
