// A computer reading distribution lists may stop at any moment: after each
// commit of its store while it reads a run of list messages (new lists,
// members added and removed, a rename, the copy that replaces an updated
// list, and a new list over one already here), B is dropped as a crash
// leaves it, starts again from its files and reads the rest. Its lists then
// equal A's, each once by its ID.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>

#include "engine/folders/clsFolderMonitor.h"
#include "engine/items/distlists/clsDLprocessor.h"
#include "engine/items/general/ItemGeneral.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"
#include "tests/crash/Crash_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::IsEmpty;

using sweep::CopyTree;

class DistListCrashTest : public sweep::TwoComputers {
 protected:
  void SetUp() override {
    StartSynced(MonitorContacts, {Contacts});
    ASSERT_FALSE(HasFailure());
    for (Computer* on : {&A(), &B()}) {
      on->folders().family.ShowAsOutlookAB(true);
      for (const char* mail : {"ann@x.com", "carl@y.com"})
        on->world()
            .NewItem(on->folders().family, 2)
            .Set("Subject", mail)
            .Set("FullName", mail)
            .Set("Email1Address", mail)
            .Save();
    }
    RunUntilIdle();
  }

  static ol::mapi::Message Contact(Computer& on, const std::string& mail) {
    for (const ol::mapi::Message m : on.folders().family.Items())
      if (m.Get("Email1Address").ToString() == mail) return m;
    return {};
  }
  static std::vector<ol::mapi::Message> Lists(Computer& on) {
    std::vector<ol::mapi::Message> out;
    for (const ol::mapi::Message m : on.folders().contacts.Items())
      if (ItemGeneral::IsDistListItem(m)) out.push_back(m);
    return out;
  }
  // Name, body, categories and members (address and type, in order).
  static std::string View(const ol::mapi::Message& list) {
    // The marks of what arrived new or changed are the receiver's own.
    std::string cats;
    for (const std::string& cat : SplitAll(list.Categories(), ", "))
      if (cat != "TovimerNew" && cat != "TovimerChanged") cats += (cats.empty() ? "" : ", ") + cat;
    std::string v = list.Get("DLName").ToString() + "|" + Trim(list.Body()) + "|" + cats;
    const ol::ListMembers members = list.Members();
    for (int32_t i = 1; i <= members.Count(); ++i)
      v += "|" + members.Item(i).Address() + ":" + members.Item(i).AddressType();
    return v;
  }
  static std::multiset<std::string> Views(Computer& on) {
    std::multiset<std::string> out;
    for (const auto& m : Lists(on)) out.insert(View(m));
    return out;
  }

  // The person's lists on A, each step sent before the next.
  void PersonWorksOnA() {
    const auto step = [&] {
      RunUntilIdle();
      lan_.Advance(5000);
    };
    const ol::mapi::Message team = A().world()
                                       .NewItem(A().folders().contacts, 7)
                                       .Set("DLName", "Team")
                                       .Set("Body", "meets on Monday")
                                       .Set("Categories", "Work")
                                       .Save();
    A().world().User().AddMember(team, Contact(A(), "ann@x.com"));
    A().world().User().AddOneOffMember(team, "Dora", "dora@z.org");
    const ol::mapi::Message club =
        A().world().NewItem(A().folders().contacts, 7).Set("DLName", "Club").Save();
    A().world().User().AddMember(club, Contact(A(), "carl@y.com"));
    step();
    A().world().User().RemoveMember(team, 2);
    A().world().User().AddOneOffMember(team, "Eve", "eve@w.org");
    step();
    A().world().User().Edit(club, {{"DLName", Variant("Club B")}});
    step();
    // The whole list once more, over the one B already has.
    A().g().goDLProc->CreateDLDataFiles(team, false, 1, A().folders().contacts, nullptr);
    step();
  }

  void ExpectBEqualsA() {
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_EQ(Views(B()), Views(A()));
    std::set<std::string> ids;
    const auto lists = Lists(B());
    for (const auto& m : lists) ids.insert(B().g().gofldmon->GetItemID(m));
    EXPECT_EQ(ids.size(), lists.size()) << "an item ID on two lists";
    EXPECT_EQ(ids.count(""), 0u) << "a list without its ID";
  }
};

TEST_P(DistListCrashTest, BCrashesAfterEachStoreCommitWhileReadingLists) {
  PersonWorksOnA();
  SweepReadingCommits(SaveRun(), 4, [&] {
    ReadMessages(B());
    ExpectBEqualsA();
    EXPECT_THAT(B().UnprovokedErrors(), IsEmpty());
  });
}

INSTANTIATE_TEST_SUITE_P(Shards, DistListCrashTest, ::testing::Range(0, sweep::Shards()));

}  // namespace
}  // namespace tov::scenario
