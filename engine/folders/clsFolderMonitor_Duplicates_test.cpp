/*
 * Checks the monitor's duplicate removal, ID stripping and compare filter against a simulated
 * Outlook profile. The tests fill folders through the fixture's helpers, call the monitor, and
 * then look at what is left in the folders, at the delete messages the test monitor recorded and
 * at the manager's stop and start events. Where the order of those events matters, the ones
 * gathered during set-up are cleared before the call.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/folders/DelItems_testing.h"
#include "engine/folders/Folders_testing.h"
#include "platform/core/Error.h"
#include "platform/ol/Props.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// Has to equal the name RemDuplicatesInFld builds from its prefix and the language text, or the
// helpers below look for a folder that the run doesn't make.
constexpr char kDupName[] = "Tovimer_Duplicated_Items";

class DuplicatesTest : public testing::DelItemsWorld {
 protected:
  // Last name, company and e-mail are the same for each contact, so two of them are duplicates
  // exactly when the first names match.
  ol::mapi::Message Contact(const std::string& id, const std::string& first) {
    return Item(s_.contacts, id, "PC1_F0001",
                {{"FirstName", Variant(first)},
                 {"LastName", Variant("Ames")},
                 {"CompanyName", Variant("Acme")},
                 {"Email1Address", Variant("ann@acme.example")}});
  }
  std::vector<std::string> SubFolderNames(const ol::mapi::Folder& f) {
    std::vector<std::string> names;
    for (const ol::mapi::Folder& sub : f.Folders()) names.push_back(sub.Name());
    return names;
  }
  ol::mapi::Folder DupFolder(const ol::mapi::Folder& f) {
    for (const ol::mapi::Folder& sub : f.Folders())
      if (sub.Name() == kDupName) return sub;
    return {};
  }
  // The folder registry's part: the duplicates folder carries its ID in its
  // wrapper.
  std::shared_ptr<clsFolder> WrapDupFolder(const ol::mapi::Folder& parent) {
    const ol::mapi::Folder dup = parent.Folders().Add(kDupName);
    return FolderMonitorTesting::Wrap(mon(), dup);
  }
  // Keeps just the stop and start events, in their order, so that other events don't disturb the
  // comparison.
  std::vector<std::string> ManagerCalls() {
    std::vector<std::string> out;
    for (const std::string& e : *services_->events)
      if (e == "StopMonitoring" || e == "StartMonitoring") out.push_back(e);
    return out;
  }
};

TEST_F(DuplicatesTest, ThreeMatchingContactsLeaveTheFirstAndMoveTwoAside) {
  // The sub-folder exists beforehand, so this run has to find it instead of making one, and still
  // give it its folder ID.
  const auto dupWrap = WrapDupFolder(s_.contacts);
  // The duplicates folder's own wrapper has no say here: what its item
  // handler makes of the arrivals is its own tests' matter.
  pc_.loop().SetUncaughtHook([](std::exception_ptr e) {
    try {
      std::rethrow_exception(e);
    } catch (const Error& err) {
      // Error 999 from the handling of the arrivals is let through; any other error fails the
      // test.
      if (err.Number() != 999) ADD_FAILURE() << err.Description();
    } catch (...) {
      ADD_FAILURE() << "unexpected exception";
    }
  });
  Contact("PC1_000001", "Ann");
  Contact("PC1_000002", "Ann");
  Contact("PC1_000003", "Ann");
  Contact("PC1_000004", "Bob");
  services_->events->clear();

  EXPECT_EQ(mon().RemDuplicatesInFld(s_.contacts, nullptr), 2);

  std::vector<std::string> left;
  for (const ol::mapi::Message& m : s_.contacts.Items()) left.push_back(mon().GetItemID(m));
  EXPECT_THAT(left, ElementsAre("PC1_000001", "PC1_000004"));
  EXPECT_EQ(DupFolder(s_.contacts).Items().Count(), 2);
  EXPECT_EQ(DupFolder(s_.contacts).DefaultItemType(), 2) << "a contacts folder like its parent";
  // The messages name the removed items from the last to the first; PC1_000001, where the walk
  // stood, stays.
  EXPECT_THAT(mon().calls, ElementsAre("ITMDEL PC1_000003 Contacts", "ITMDEL PC1_000002 Contacts"));
  EXPECT_EQ(dupWrap->folderID(), "dupitems");
  EXPECT_THAT(ManagerCalls(), ElementsAre("StopMonitoring", "StartMonitoring"));
  EXPECT_FALSE(g().timers().IsTimerSet("ItemDeleted"));

  // A second run finds nothing more and makes no second folder.
  mon().calls.clear();
  // A second Bob matches PC1_000004, which stays, so one item moves and the sub-folder grows from
  // 2 to 3.
  Contact("PC1_000005", "Bob");
  EXPECT_EQ(mon().RemDuplicatesInFld(s_.contacts, nullptr), 1);
  EXPECT_THAT(SubFolderNames(s_.contacts), ElementsAre("Family", kDupName));
  EXPECT_EQ(DupFolder(s_.contacts).Items().Count(), 3);
}

// Notes take the other path: no delete message and no sub-folder, but a deletion that sets the
// ItemDeleted timer at the end of the run. Of three equal notes the first stays and two land in
// Deleted Items.
TEST_F(DuplicatesTest, DuplicateNotesAreDeletedForTheDeletedItemsWatcher) {
  for (int i = 0; i < 3; ++i)
    Item(s_.notes, "PC1_00000" + std::to_string(i + 1), "PC1_F0003",
         {{"Subject", "Call"}, {"Body", "Call"}});
  EXPECT_EQ(mon().RemDuplicatesInFld(s_.notes, nullptr), 2);
  EXPECT_EQ(s_.notes.Items().Count(), 1);
  EXPECT_EQ(s_.deleted.Items().Count(), 2);
  EXPECT_THAT(mon().calls, IsEmpty());
  EXPECT_THAT(SubFolderNames(s_.notes), IsEmpty());
  EXPECT_TRUE(g().timers().IsTimerSet("ItemDeleted"));
  EXPECT_THAT(LogWith("will be moved"), IsEmpty());
}

// The kxContact value is what marks the two as linked; both stay, nothing is counted and no
// message is made.
TEST_F(DuplicatesTest, DuplicatesOfALinkedBirthdayStay) {
  for (int i = 0; i < 2; ++i) {
    ol::mapi::Message b = Item(s_.calendar, "PC1_00000" + std::to_string(i + 1), "PC1_F0002",
                               {{"Subject", "Birthday Ann"}});
    mon().SetNamedProp(b, "kxContact", Variant("PC1_000077"), 0);
  }
  EXPECT_EQ(mon().RemDuplicatesInFld(s_.calendar, nullptr), 0);
  EXPECT_EQ(s_.calendar.Items().Count(), 2);
  EXPECT_THAT(mon().calls, IsEmpty());
}

// Ann and Bob differ in first name, and the two Team items, though alike in subject, don't count
// as duplicates of each other. With nothing to move, the sub-folder isn't made.
TEST_F(DuplicatesTest, AFolderWithoutDuplicatesMakesNoSubFolder) {
  Contact("PC1_000001", "Ann");
  Contact("PC1_000002", "Bob");
  w_.NewItem(s_.contacts, Variant(int32_t{7})).Set("Subject", "Team").Save();
  w_.NewItem(s_.contacts, Variant(int32_t{7})).Set("Subject", "Team").Save();
  EXPECT_EQ(mon().RemDuplicatesInFld(s_.contacts, nullptr), 0);
  EXPECT_THAT(SubFolderNames(s_.contacts), ElementsAre("Family"));
}

TEST_F(DuplicatesTest, AFailureStillStartsMonitoringAgain) {
  Contact("PC1_000001", "Ann");
  // The fault strikes when the logical ID is read, after monitoring has stopped, so the run must
  // go through its error path to start it again.
  mon().logical_id_fault = 920;
  services_->events->clear();
  // Set before the call, because the message box opens during it.
  ui_.AnswerMsgBox(forms::vbOK);  // the error handler's message
  EXPECT_EQ(mon().RemDuplicatesInFld(s_.contacts, nullptr), 0);
  EXPECT_THAT(ManagerCalls(), ElementsAre("StopMonitoring", "StartMonitoring"));
}

// ---------------------------------------------------------------------------
// Item IDs and compare data

TEST_F(DuplicatesTest, RemovingIDsRecursivelyLeavesNoIdentityInTheTree) {
  const std::vector<ol::mapi::Message> items = {Contact("PC1_000001", "Ann"),
                                                Item(s_.family, "PC1_000002", "PC1_F0009", {}),
                                                Item(s_.family, "PC1_000003", "PC1_F0009", {})};
  for (const ol::mapi::Message& m : items) {
    auto props = m.UserProperties();
    // Nick isn't one of the removed names and has to survive. The other two stand next to each
    // other, so removing the first moves the second into its position; a loop that then advanced
    // would miss it.
    props.Add("Nick", 1).Value(Variant("x"));
    props.Add("kxSCid", 1).Value(Variant("PC1_000001"));
    props.Add("kxOrgMsgcls", 1).Value(Variant("IPM.Contact"));
    m.Save();
  }
  mon().RemoveIDsFromFld(s_.contacts, true);
  for (const ol::mapi::Folder& f : {s_.contacts, s_.family}) {
    for (const ol::mapi::Message& m : f.Items()) {
      EXPECT_EQ(mon().GetItemID(m), "");
      EXPECT_EQ(Named(m, "kxFldID"), "");
      std::vector<std::string> names;
      const auto props = m.UserProperties();
      for (int32_t i = 1; i <= props.Count(); ++i) names.push_back(props.Item(Variant(i)).Name());
      EXPECT_THAT(names, ElementsAre("Nick"));
    }
  }
}

TEST_F(DuplicatesTest, CompareDataTakesItemsByKindPrivacyAndTime) {
  const Date now = pc_.clock().Now();
  struct Case {
    const char* what;
    const ol::mapi::Folder& folder;
    ol::testing::Values values;
    bool private_setting;
    bool included;
  };
  const Date past = now.AddDays(-2), future = now.AddDays(2);
  const Case cases[] = {
      {"contact", s_.contacts, {}, false, true},
      {"private contact", s_.contacts, {{"Sensitivity", Variant(int32_t{2})}}, false, false},
      {"private contact, synced", s_.contacts, {{"Sensitivity", Variant(int32_t{2})}}, true, true},
      {"coming appointment",
       s_.calendar,
       {{"Start", Variant(future)}, {"End", Variant(future)}},
       false,
       true},
      {"past appointment",
       s_.calendar,
       {{"Start", Variant(past)}, {"End", Variant(past)}},
       false,
       false},
      {"open task", s_.tasks, {}, false, true},
      {"completed task, due passed",
       s_.tasks,
       {{"Complete", Variant(true)}, {"DueDate", Variant(past)}},
       false,
       false},
      {"completed task, due later",
       s_.tasks,
       {{"Complete", Variant(true)}, {"DueDate", Variant(future)}},
       false,
       true},
      {"private task", s_.tasks, {{"Sensitivity", Variant(int32_t{2})}}, false, false},
      {"note", s_.notes, {}, false, false},
      {"mail", s_.inbox, {}, false, false},
  };
  for (const Case& c : cases) {
    // The three settings are set anew for each case, so none carries over from the one before.
    g().settings.SyncPrivateContacts = c.private_setting;
    g().settings.SyncPrivateAppointments = c.private_setting;
    g().settings.SyncPrivateTasks = c.private_setting;
    const ol::mapi::Message m = Item(c.folder, "PC1_000001", "", c.values);
    EXPECT_EQ(mon().InclItemInCompare(m), c.included) << c.what;
  }
}

}  // namespace
}  // namespace tov
