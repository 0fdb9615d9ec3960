/*
 * Exercises distribution lists in a test world: members are added from a contact or as entries of
 * their own, then read back through the object model and, in the first test, through a
 * SafeDistList too. The later tests carry a list through a message file and through two kinds of
 * property copy, to see what of a member survives. Refused calls are checked by comparing what
 * Raised returns with an expected error code.
 */
#include <filesystem>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ol/Mapi.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using testing::Raised;

using DistListTest = testing::WorldTest;

TEST_F(DistListTest, MembersByContactAddressIndexOrOneOffInBothViews) {
  const auto ann = w.NewItem(s.family, 2)
                       .Set("FullName", "Ann Lee")
                       .Set("Email1Address", "ann@x.com")
                       .Set("Email2Address", "lee@y.com")
                       .Set("Email2DisplayName", "Ann (work)")
                       .Set("BusinessFaxNumber", "+31205550000")
                       .Save();
  const auto list = s.contacts.Items().Add(int32_t{7});
  EXPECT_EQ(list.MessageClass(), "IPM.DistList");
  list.Set("DLName", "Team");
  auto members = list.Members();
  members.AddContact(ann, 1);
  members.AddContact(ann, 3);
  members.AddOneOff("Carl", "carl@y.com", "SMTP");
  // Neither refused call may leave a trace: the count read after Save is still 3.
  EXPECT_EQ(Raised([&] { members.AddOneOff("Dan", "d@z", "X400"); }), tov::err::kInvalidCall);
  EXPECT_EQ(Raised([&] { members.AddContact(ann, 6); }), tov::err::kInvalidCall);
  list.Save();

  struct Row {
    const char* name;
    const char* address;
    const char* type;
    bool contact;
  };
  const Row rows[] = {{"Ann (work)", "lee@y.com", "SMTP", true},
                      {"Ann Lee (Business Fax)", "+31205550000", "FAX", true},
                      {"Carl", "carl@y.com", "SMTP", false}};
  // Fetching by EntryID gives a second view of the list, which needs the Save above.
  const Item outlook = w.NameSpace().GetItemFromID(list.EntryID());
  EXPECT_EQ(outlook.Get("MemberCount").ToInt32(), 3);
  EXPECT_EQ(outlook.Get("DLName").ToString(), "Team");
  // The list's name also serves as its subject, though only DLName was set.
  EXPECT_EQ(outlook.Subject(), "Team");
  mapi::SafeDistList safe;
  safe.Item(outlook);
  ASSERT_EQ(safe.MemberCount(), 3);
  for (int32_t i = 1; i <= 3; ++i) {
    const Row& r = rows[i - 1];
    const ListMember m = list.Members().Item(i);
    EXPECT_EQ(m.Name(), r.name);
    EXPECT_EQ(m.Address(), r.address);
    EXPECT_EQ(m.AddressType(), r.type);
    // A member without a contact answers with Nothing and raises no error.
    EXPECT_EQ(m.GetContact().IsNothing(), !r.contact) << i;
    EXPECT_EQ(safe.GetMember(i).Name, r.name);
    EXPECT_EQ(safe.GetMember(i).Address, r.address);
  }
  EXPECT_EQ(Raised([&] { safe.GetMember(4); }), tov::err::kSubscript);

  // Removing member 1 moves the others up: the fax entry becomes 1 and Carl 2. The bound
  // SafeDistList shows this without being given the item again.
  w.User().RemoveMember(list, 1);
  EXPECT_EQ(safe.MemberCount(), 2);
  EXPECT_EQ(safe.GetMember(1).Name, "Ann Lee (Business Fax)");
  // The contact gone, its member stays and can no longer give it.
  w.Other().Remove(ann);
  EXPECT_EQ(Raised([&] { list.Members().Item(1).GetContact(); }), hr::kObjectDeleted);
  // A failing read of the list leaves the name unread.
  w.Faults().Fail(Op::Read, hr::kCorruptData, 1, list.EntryID());
  // The first call uses up the fault, so the same call then succeeds.
  EXPECT_EQ(Raised([&] { safe.GetMember(2); }), hr::kCorruptData);
  EXPECT_EQ(safe.GetMember(2).Name, "Carl");
}

TEST_F(DistListTest, MembersTravelInTheItemFileAndKeepTheirContactOnlyInItsStore) {
  const auto ann =
      w.NewItem(s.contacts, 2).Set("FullName", "Ann").Set("Email1Address", "a@x").Save();
  const auto list = w.NewItem(s.contacts, 7).Set("DLName", "Team").Save();
  w.User().AddMember(list, ann);
  w.User().AddOneOffMember(list, "Bob", "+3120", "FAX");
  std::filesystem::create_directories(machine().files().Resolve("C:\\"));
  list.SaveAs("C:\\list.msg", 3);

  const auto here = s.contacts.Items().Add(int32_t{7});
  here.Import("C:\\list.msg", 3);
  here.Save();
  ASSERT_EQ(here.Members().Count(), 2);
  // The new list lies in the same store as Ann's contact, so its member still leads to her.
  EXPECT_EQ(here.Members().Item(1).GetContact().EntryID(), ann.EntryID());
  EXPECT_EQ(here.Members().Item(2).AddressType(), "FAX");

  const auto archived = s.archiveContacts.Items().Add(int32_t{7});
  archived.Import("C:\\list.msg", 3);
  // In the archive the copied address is still readable, but the contact lies in another store and
  // is given as Nothing.
  EXPECT_EQ(archived.Members().Item(1).Address(), "a@x");
  EXPECT_TRUE(archived.Members().Item(1).GetContact().IsNothing());
}

TEST_F(DistListTest, CopyingPropertiesLeavesTheMembersToBeAddedOneByOne) {
  const auto list = w.NewItem(s.contacts, 7)
                        .Set("DLName", "Team")
                        .Set("Body", "the team")
                        .Set("Categories", "Work")
                        .Named(kProgramSet, "kxSCid", "PCA_000001")
                        .Save();
  w.User().AddOneOffMember(list, "Bob", "bob@x", "SMTP");
  w.User().AddOneOffMember(list, "Eve", "eve@x", "SMTP");

  const auto copy = s.contacts.Items().Add(int32_t{7});
  // This member is there beforehand so that the count of 1 below proves two things: Bob and Eve
  // did not come over, and the target's own member was not cleared.
  copy.Members().AddOneOff("Own", "own@x", "SMTP");
  list.CopyPropsTo(copy);
  copy.Save();
  EXPECT_EQ(copy.Get("DLName").ToString(), "Team");
  EXPECT_EQ(copy.Body(), "the team");
  EXPECT_EQ(copy.Categories(), "Work");
  EXPECT_NE(copy.EntryID(), list.EntryID());
  ASSERT_EQ(copy.Members().Count(), 1);
  EXPECT_EQ(copy.Members().Item(1).Address(), "own@x");

  // CopyTo is the contrast to CopyPropsTo: it brings both members along.
  const auto whole = s.contacts.Items().Add(int32_t{7});
  list.CopyTo(whole);
  whole.Save();
  EXPECT_EQ(whole.Members().Count(), 2);
  EXPECT_EQ(Raised([&] { list.CopyPropsTo(mapi::Message()); }), tov::err::kObjectRequired);
}

}  // namespace
}  // namespace tov::ol
