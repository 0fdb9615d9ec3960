/*
 * Checks how clsDLprocessor reads a distribution list into a member array, turns that array into
 * the stored member string, splits received member texts, and adds or removes members. The tests
 * work on lists and contacts made in the fixture's world and look at the list, the array and the
 * log together. Adding and removing take the array along with the list, and both must stay in
 * step. Faults are injected to show which source of a member's data is used when another fails.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/ProductionServices.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/distlists/DistList_testing.h"
#include "engine/items/distlists/clsDLprocessor.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using MembersTest = DistListWorldTest;

// Puts an empty column 0 in front, because member arrays count from 1: the first member given here
// ends up at index 1, as in the list itself.
MembersArray Arr(std::vector<DLMember> members) {
  members.insert(members.begin(), DLMember{});
  return members;
}

TEST_F(MembersTest, TheMemberStringListsEachAddressWithFaxMembersMarked) {
  struct Case {
    std::vector<DLMember> members;
    const char* string;
  };
  const Case cases[] = {
      {{{"Ann", "ann@x.com"}, {"Bob (Business Fax)", "+31205550000"}},
       ";ann@x.com;F*+31205550000;"},
      {{}, ""},
      {{{"Nobody", ""}, {"", ""}}, ""},
      {{{"Nobody", ""}, {"Carl", "carl@y.com"}}, ";carl@y.com;"},
      {{{"Desk", "Fax@office.com"}}, ";F*Fax@office.com;"},
  };
  for (const Case& c : cases) {
    const auto list = List("Team");
    const MembersArray arr = Arr(c.members);
    EXPECT_EQ(proc_->GetMembersForMbString(arr), c.string);
    proc_->SetNewMemberString(list, &arr);
    list.Save();
    EXPECT_EQ(Named(list, "RecipsOld"), c.string);
    // The mark is set even when the member string is empty.
    EXPECT_EQ(Named(list, "Cnv576", 2), "True") << c.string;
  }
}

TEST_F(MembersTest, TheMembersArrayKeepsAColumnForAMemberWithoutAddressOrUnreadable) {
  const auto ann = Contact("Ann", "ann@x.com");
  const auto list = List("Team");
  w_.User().AddMember(list, ann);
  w_.User().AddOneOffMember(list, "Nobody", "");
  w_.User().AddOneOffMember(list, "Carl", "carl@y.com");
  // The safe list fails to give the first member: the list's own
  // collection does.
  w_.Faults().Fail(ol::Op::Read, ol::hr::kCorruptData, 1, ann.EntryID());
  EXPECT_THAT(proc_->FillArrMembers(list),
              ElementsAre(DLMember{}, DLMember{"Ann", "ann@x.com"}, DLMember{"Nobody", ""},
                          DLMember{"Carl", "carl@y.com"}));
  EXPECT_THAT(LogWith("while trying to read Recipient 1's name"), SizeIs(1));
  // Neither gives it: its column stays, empty.
  w_.Faults().Fail(ol::Op::Read, ol::hr::kCorruptData, 2, ann.EntryID());
  // The unreadable member leaves an empty column instead of shortening the array. Otherwise Nobody
  // would move to index 1, and an index would no longer be the member's position in the list.
  EXPECT_THAT(
      proc_->FillArrMembers(list),
      ElementsAre(DLMember{}, DLMember{}, DLMember{"Nobody", ""}, DLMember{"Carl", "carl@y.com"}));
  EXPECT_THAT(LogWith("while trying to read 1th AddressEntry's name"), SizeIs(1));
}

TEST_F(MembersTest, AReceivedMemberTextSplitsIntoNameAddressAndContactAddress) {
  struct Case {
    const char* text;
    bool fax;
    const char* name;
    const char* address;
    const char* contact;
  };
  // "*$" separates the parts; without it, an address in closed parentheses is taken, and plain
  // text serves as both name and address. A third part is the contact's address for fax members
  // only, so "extra" is dropped.
  const Case cases[] = {
      {"Ann*$ann@x.com", false, "Ann", "ann@x.com", "-"},
      {"Ann Lee (ann@x.com)", false, "Ann Lee", "ann@x.com", "-"},
      {"justtext", false, "justtext", "justtext", "-"},
      {"Ann (ann@x.com", false, "Ann", "-", "-"},
      {"Bob*$+3120*$bob@z.com", true, "Bob", "+3120", "bob@z.com"},
      {"Bob*$+3120*$", true, "Bob", "+3120", ""},
      {"Ann*$ann@x.com*$extra", false, "Ann", "ann@x.com", "-"},
      {"Bob", true, "Bob", "Bob", "-"},
  };
  for (const Case& c : cases) {
    // The "-" shows which outputs were left untouched, as opposed to set to empty: "Bob*$+3120*$"
    // sets the contact address to "", while "Bob" leaves it "-".
    std::string address = "-", name = "-", contact = "-";
    // All three outputs are strings and the address comes before the name, so swapped arguments
    // would still compile.
    clsDLprocessor::SplitMemberString(c.text, c.fax, address, name, contact);
    EXPECT_EQ(name, c.name) << c.text;
    EXPECT_EQ(address, c.address) << c.text;
    EXPECT_EQ(contact, c.contact) << c.text;
  }
}

TEST_F(MembersTest, TheFaxWordIsTheUsersOwn) {
  struct Case {
    const char* name;
    const char* address;
    bool english, french;
  };
  // The parentheses must be closed, and the French word alone in them is not enough: "(Bureau
  // Télécopie)" counts, "(Télécopie)" does not.
  const Case cases[] = {
      {"Bob (Business Fax)", "+31205550000", true, false},
      {"Bob", "Fax@office.com", true, false},
      {"Bob (Fax", "+3120", false, false},
      {"Bob (Télécopie)", "+3120", false, false},
      {"Bob (Bureau Télécopie)", "+3120", false, true},
      {"Ann", "ann@x.com", false, false},
  };
  for (const Case& c : cases) EXPECT_EQ(proc_->IsFax(c.name, c.address), c.english) << c.name;
  // 1036 is the Windows language ID for French. The processor is not made anew, so IsFax has to
  // follow a language switched during its life.
  g_->lang->InitLang(1036);
  for (const Case& c : cases) EXPECT_EQ(proc_->IsFax(c.name, c.address), c.french) << c.name;
}

TEST_F(MembersTest, AnAddedMemberIsTheContactBehindItsAddressOrAOneOff) {
  // Ann is looked up below by her second address, logged as type 1, and Bob by his fax number,
  // logged as type 3. A first address gives type 0, as a later test shows.
  Contact("Ann Lee", "ann@x.com", "lee@y.com");
  Contact("Bob", "bob@z.com", "", "+31205550000");
  // A folder not shown as an address book is passed over.
  const auto hidden = w_.User().AddFolder(s_.contacts, "Hidden");
  w_.NewItem(hidden, 2).Set("FullName", "Dan").Set("Email1Address", "dan@x.com").Save();
  mon_->monitored.push_back(hidden);

  struct Case {
    const char* text;
    bool fax;
    const char* log;
    const char* type;
  };
  // The last two cases find no contact: Dan's is in the hidden folder, and Bob's text has an empty
  // contact address. Both still become members, as one-offs.
  const Case cases[] = {
      {"Ann Lee*$lee@y.com", false, "contact Ann Lee added as member to distlist with type 1",
       "SMTP"},
      {"Bob (Business Fax)*$+31205550000*$bob@z.com", true,
       "contact Bob (Business Fax) added as member to distlist with type 3", "FAX"},
      {"Carl*$carl@y.com", false, "ONE-OFF member Carl with email carl@y.com added", "SMTP"},
      {"Dan*$dan@x.com", false, "ONE-OFF member Dan with email dan@x.com added", "SMTP"},
      {"Bob*$+3120*$", true, "FAX member Bob has no valid email1address", "FAX"},
  };
  const auto list = List("Team");
  MembersArray arr = proc_->FillArrMembers(list);
  int32_t n = 0;
  for (const Case& c : cases) {
    proc_->AddMemberToDL(list, c.text, c.fax, false, arr);
    ++n;
    // Stops the test here, since the next line reads the member at position n.
    ASSERT_EQ(list.Members().Count(), n) << c.text;
    EXPECT_EQ(list.Members().Item(n).AddressType(), c.type) << c.text;
    EXPECT_THAT(LogWith(c.log), SizeIs(1)) << c.text;
  }
  EXPECT_THAT(LogWith("ONE-OFF member Bob with email +3120 added"), SizeIs(1));
  // Five members and the empty column 0.
  ASSERT_THAT(arr, SizeIs(6));
  EXPECT_EQ(arr[2], (DLMember{"Bob (Business Fax)", "+31205550000"}));
  EXPECT_THAT(mon_->calls, ElementsAre("GetAllMonFolders(2)")) << "the folder list is made once";
  EXPECT_TRUE(list.Members().Item(1).GetContact().Get("FullName").ToString() == "Ann Lee");

  // Already there: nothing is added to a list that is not new; a new list
  // makes no such test; short texts are passed over.
  proc_->AddMemberToDL(list, "carl*$carl@y.com", false, false, arr);
  EXPECT_THAT(LogWith("recipient to add: carl*$carl@y.com already exists in DL!"), SizeIs(1));
  proc_->AddMemberToDL(list, "ab", false, true, arr);
  EXPECT_EQ(list.Members().Count(), 5);
  proc_->AddMemberToDL(list, "Carl*$carl@y.com", false, true, arr);
  EXPECT_EQ(list.Members().Count(), 6);
  list.Save();
  // The string follows the order of adding and keeps the duplicate. +3120 has no F* mark: neither
  // the name Bob nor the number holds the fax word, although the member was added as a fax.
  EXPECT_EQ(proc_->GetMembersForMbString(arr),
            ";lee@y.com;F*+31205550000;carl@y.com;dan@x.com;+3120;carl@y.com;");
}

TEST_F(MembersTest, AMemberIsRemovedByItsAddressOneAtATime) {
  const auto list = List("Team");
  w_.User().AddOneOffMember(list, "Ann", "ann@x.com");
  w_.User().AddOneOffMember(list, "Ann (work)", "ann@x.com");
  w_.User().AddOneOffMember(list, "Carl", "carl@y.com");
  MembersArray arr = proc_->FillArrMembers(list);

  // An unknown address is only logged; list and array keep their three members.
  proc_->RemoveMemberFromDL(list, "dora@x.com", arr);
  EXPECT_THAT(LogWith("member to remove with email dora@x.com NOT FOUND in DL: Team"), SizeIs(1));
  EXPECT_EQ(list.Members().Count(), 3);
  EXPECT_THAT(arr, SizeIs(4));

  // The letter case of an address tells nothing.
  proc_->RemoveMemberFromDL(list, "ANN@x.com", arr);
  // Two members share the address. The first call takes the first of them, Ann, from both list and
  // array; it needs a second call to remove Ann (work).
  EXPECT_THAT(arr, ElementsAre(DLMember{}, DLMember{"Ann (work)", "ann@x.com"},
                               DLMember{"Carl", "carl@y.com"}));
  proc_->RemoveMemberFromDL(list, "ann@x.com", arr);
  EXPECT_THAT(arr, ElementsAre(DLMember{}, DLMember{"Carl", "carl@y.com"}));
  ASSERT_EQ(list.Members().Count(), 1);
  EXPECT_EQ(list.Members().Item(1).Name(), "Carl");
  EXPECT_THAT(LogWith("member ANN@x.com removed from DL: Team"), SizeIs(1));
  EXPECT_THAT(LogWith("member ann@x.com removed from DL: Team"), SizeIs(1));
}

// A received member's address in another letter case is still the
// contact's own: its type is the address it matches, never an empty fax
// number, and it can be removed again by the address it was sent with.
TEST_F(MembersTest, AMemberMatchesItsContactsAddressInAnyLetterCase) {
  Contact("Ann Lee", "ann@x.com");
  const auto list = List("Team");
  MembersArray arr = proc_->FillArrMembers(list);
  proc_->AddMemberToDL(list, "Ann*$Ann@X.com", false, false, arr);
  ASSERT_EQ(list.Members().Count(), 1);
  EXPECT_EQ(list.Members().Item(1).AddressType(), "SMTP");
  // The member carries the contact's own spelling, not the one that was sent.
  EXPECT_EQ(list.Members().Item(1).Address(), "ann@x.com");
  EXPECT_THAT(LogWith("contact Ann added as member to distlist with type 0"), SizeIs(1));
  proc_->AddMemberToDL(list, "Ann*$ANN@x.com", false, false, arr);
  EXPECT_EQ(list.Members().Count(), 1) << "already there";
  proc_->RemoveMemberFromDL(list, "Ann@X.com", arr);
  EXPECT_EQ(list.Members().Count(), 0);
}

TEST_F(MembersTest, TheMirrorsFollowTheListAndAnEmptyValueLeavesItsMirror) {
  const auto list = List("Team");
  list.Body("Meets on Monday ");
  list.Sensitivity(3);
  list.Categories("Work");
  list.Save();
  proc_->SetPropsInNamedProps(list);
  list.Save();
  EXPECT_EQ(Named(list, "kxDlName"), "Team");
  EXPECT_EQ(Named(list, "kxSensitivity"), "3");
  EXPECT_EQ(Named(list, "kxCategories"), "Work");
  // The checksum is that of the text without its trailing space.
  EXPECT_EQ(Named(list, "kxBodyCheckSum"), std::to_string(kxStrChecksum("Meets on Monday")));
  EXPECT_EQ(Named(list, "Cnv576", 2), "True");

  list.Body("");
  list.Save();
  proc_->SetPropsInNamedProps(list);
  list.Save();
  // The emptied body has not replaced the earlier checksum.
  EXPECT_EQ(Named(list, "kxBodyCheckSum"), std::to_string(kxStrChecksum("Meets on Monday")));
}

// Asks the production factory itself, which the fixture's own processor would not cover.
TEST_F(MembersTest, TheEngineMakesTheRealProcessor) {
  ProductionServices production;
  EXPECT_NE(production.NewDLprocessor(*g_), nullptr);
}

}  // namespace
}  // namespace tov::testing
