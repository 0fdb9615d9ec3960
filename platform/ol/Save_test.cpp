/*
 * Follows an item through saves, conflicts with another program, deletion, copying and refusals by
 * the store, with a few checks on folders and categories. The fixture listens to the inbox, so a
 * test that checks events first drains those of its own setup with Pump and Take, then acts, pumps
 * and takes again. Advance moves the clock, which lets a new time stamp be told from an old one.
 * Raised turns a failing call into its number, and Short reduces the store's codes to small ones.
 * Most faults stay on until switched off, so the order of steps matters.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The error handler's object-error rule: the code less 0x80040000.
int32_t Short(int32_t code) {
  // Adding 2147221504 in 32-bit unsigned arithmetic is the same as taking away 0x80040000, since
  // the two add up to 2^32. For example, 0x8004010F becomes 0x10F, or 271. Unsigned types make the
  // wrap-around well defined.
  return static_cast<int32_t>(static_cast<uint32_t>(code) + 2147221504u);
}

// The run-time error number a call raises, or 0.
using testing::Raised;

class SaveTest : public testing::WorldTest {
 public:
  explicit SaveTest(std::string zone = "UTC") : WorldTest(std::move(zone)) {
    // Listening starts before a test makes its first item, so creating one already leaves events
    // that have to be drained.
    w.Events().Sink(s.inbox);
  }
  // Returns an item that is already saved and has no changes pending, which is the starting point
  // the conflict tests need.
  mapi::Message Mail(const std::string& subject) {
    return w.NewItem(s.inbox, 0).Set("Subject", subject).Save();
  }
};

TEST_F(SaveTest, CleanSaveDoesNothingAndAnyAssignmentStamps) {
  auto item = Mail("Review");
  const Date created = item.CreationTime();
  EXPECT_EQ(item.LastModificationTime(), created);
  // Clears away what creating the item caused, so the later checks see only the events of the step
  // under test.
  Pump();
  w.Events().Take();

  Advance(5000);
  item.Save();
  Pump();
  EXPECT_EQ(item.LastModificationTime(), created);
  EXPECT_THAT(w.Events().Take(), IsEmpty());

  // The text is the one the item already has. Assigning is enough to make the item dirty, so this
  // save stamps the time and raises an event, unlike the one above.
  item.Subject("Review");
  item.Save();
  Pump();
  EXPECT_EQ(item.LastModificationTime(), created.AddSeconds(5));
  EXPECT_THAT(w.Events().Take(), ElementsAre("ItemChange Inbox 'Review'"));

  // The clock is now ten seconds past creation, so a stamp made by the read state would show as
  // ten instead of five.
  Advance(5000);
  item.UnRead(true);
  item.Save();
  EXPECT_EQ(item.LastModificationTime(), created.AddSeconds(5)) << "read state does not stamp";
  EXPECT_EQ(item.CreationTime(), created);
  EXPECT_TRUE(item.UnRead());
  EXPECT_EQ(s.inbox.UnReadItemCount(), 1);
}

TEST_F(SaveTest, AnotherProgramsChangeFailsADirtySaveAndReloadsACleanOne) {
  auto item = Mail("Mine");
  w.Other().Edit(item, {{"Subject", "Theirs"}});
  EXPECT_EQ(item.Subject(), "Theirs") << "a clean object reloads";

  // The local assignment has to come before the other program's edit. The other way round the
  // object would still be clean and would just reload.
  item.Subject("Mine again");
  w.Other().Edit(item, {{"Subject", "Theirs again"}});
  const int32_t code = Raised([&] { item.Save(); });
  EXPECT_EQ(Short(code), 265);
  EXPECT_EQ(item.Subject(), "Mine again") << "the changes are kept";
  // The table shows the stored record, not the object's pending text, which proves that the
  // refused save wrote nothing over the other program's subject.
  auto table = s.inbox.Items().MAPITable();
  table.Columns({tag::kSubject});
  EXPECT_EQ(table.GetRow()[0].ToString(), "Theirs again");
}

TEST_F(SaveTest, AnotherProgramChangesTheReadStateWithoutAStamp) {
  auto item = Mail("Read me");
  // Makes the item read first, so that marking it unread below is a real change.
  w.User().MarkRead(item);
  Pump();
  w.Events().Take();
  const Date modified = item.LastModificationTime();
  Advance(5000);
  w.Other().MarkRead(item, false);
  EXPECT_TRUE(item.UnRead());
  EXPECT_EQ(s.inbox.UnReadItemCount(), 1);
  EXPECT_EQ(item.LastModificationTime(), modified);
  Pump();
  // The change raises an event although the modification time stays as it was, so the stamp alone
  // does not reveal it.
  EXPECT_THAT(w.Events().Take(), ElementsAre("ItemChange Inbox 'Read me'"));
  w.Other().Edit(item, {{"UnRead", false}, {"Subject", "Read"}});
  EXPECT_FALSE(item.UnRead());
  EXPECT_EQ(item.LastModificationTime(), modified.AddSeconds(5)) << "with other changes it stamps";
  // A pending read state counts as an unsaved change, so the other program's write makes this save
  // fail like any other conflict.
  item.UnRead(true);
  w.Other().MarkRead(item);
  EXPECT_EQ(Short(Raised([&] { item.Save(); })), 265);
}

TEST_F(SaveTest, EveryMemberOfAGoneRecordRaises266) {
  auto item = Mail("Gone");
  const auto utils = w.Utils();
  w.Other().Remove(item);
  // The calls share one handle whose record is gone. Even the plain read must fail, so the subject
  // cannot be served from what the object had loaded.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"read", [&] { (void)item.Subject(); }},
      {"write", [&] { item.Subject("x"); }},
      {"save", [&] { item.Save(); }},
      {"delete", [&] { item.Delete(); }},
      {"move", [&] { item.Move(s.projects); }},
      {"by tag", [&] { (void)utils.GetOneProp(item, tag::kSubject); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Short(Raised(call)), 266);
  }
}

TEST_F(SaveTest, BothViewsShareOneLiveObject) {
  auto item = Mail("Shared");
  const auto session = w.Session();
  auto msg = session.GetMessageFromID(item.EntryID(), s.personal.StoreID());
  // The ID is passed in lower case, so this lookup also shows that the case of an entry ID does
  // not matter.
  auto om = w.NameSpace().GetItemFromID(os::text::Lower(item.EntryID()));
  msg.Subject("Changed");
  EXPECT_EQ(om.Subject(), "Changed") << "seen before any save";
  EXPECT_TRUE(om == msg);
  EXPECT_EQ(om.TypeName(), "MailItem");
  EXPECT_EQ(msg.TypeName(), "RDOMail");
  om.Save();
  // The first save left the shared object clean. With an object for each view, this one would
  // still hold its own change and collide with the record just written.
  EXPECT_EQ(Raised([&] { msg.Save(); }), 0);
}

TEST_F(SaveTest, BagKeepsEmptyValuesAndReadsDefaultsForAbsentOnes) {
  auto item = w.NewItem(s.inbox, 0).Set("Subject", "").Save();
  const auto utils = w.Utils();
  auto table = s.inbox.Items().MAPITable();
  table.Filter().Set(Restriction::Exist(tag::kSubject));
  table.Restrict();
  EXPECT_EQ(table.GetRowCount(), 1) << "writing \"\" keeps the property";
  // Reading by tag reports an absent property as empty, while the reads by member name below give
  // the default of the member's type.
  EXPECT_TRUE(utils.GetOneProp(item, tag::kBody).IsEmpty());
  EXPECT_EQ(item.Get("Body"), Variant(std::string()));
  EXPECT_EQ(item.Get("ReminderSet"), Variant(false));
  EXPECT_EQ(item.Get("ReceivedTime"), Variant(Date::NoDate()));
  EXPECT_EQ(item.Get("Sensitivity"), Variant(int32_t{0}));

  EXPECT_EQ(Raised([&] { item.Set("Start", 1.0); }), 438) << "mail has no Start";
  EXPECT_EQ(Raised([&] { item.Set("Sensitivity", "high"); }), 13);
  EXPECT_EQ(Raised([&] { mapi::Message().Save(); }), 91);

  auto om = Item::From(item);
  EXPECT_EQ(om.Class(), 43);
  // The class follows the new message class at once, without a save, and the extra ".Sales" part
  // still counts as a contact.
  item.MessageClass("IPM.Contact.Sales");
  EXPECT_EQ(om.Class(), 40);
  EXPECT_EQ(om.TypeName(), "ContactItem");
}

TEST_F(SaveTest, NothingHandlesRaise91InBothViews) {
  // Each handle is built without a record or folder behind it. Calls that would return an object
  // must raise as well, not hand back another empty handle.
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"mapi Move", [&] { mapi::Message().Move(s.projects); }},
      {"mapi Copy", [&] { mapi::Message().Copy(); }},
      {"mapi Parent", [&] { mapi::Message().Parent(); }},
      {"Move", [&] { Item().Move(s.projects); }},
      {"Copy", [&] { Item().Copy(); }},
      {"folder Name", [&] { mapi::Folder().Name("x"); }},
  };
  for (const auto& [name, call] : calls) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Raised(call), 91);
  }
}

TEST_F(SaveTest, StoreSwitchesRaiseTheirCodes) {
  auto item = Mail("x");
  const auto session = w.Session();
  w.Faults().SetReadOnly(s.personal);
  // The assignment itself goes through in a read-only store; it is the save that is refused. The
  // change stays pending for the saves at the end.
  item.Subject("y");
  EXPECT_EQ(Short(Raised([&] { item.Save(); })), 287);
  w.Faults().SetReadOnly(s.personal, false);
  w.Faults().SetStoreOffline(s.personal);
  EXPECT_EQ(Short(Raised([&] { session.GetMessageFromID(item.EntryID()); })), 273);
  w.Faults().SetStoreOffline(s.personal, false);
  // This one is left on, so the steps after it must keep to the personal store.
  w.Faults().SetNoAccess(s.archive);
  EXPECT_EQ(Raised([&] { s.archive.IPMRootFolder(); }), hr::kAccessDenied);

  // The fault is tied to this item's entry ID and is used up by one save: 0x80040680 gives 0x680,
  // or 1664, and the save after it succeeds.
  w.Faults().Fail(Op::Save, static_cast<int32_t>(0x80040680), 1, item.EntryID());
  EXPECT_EQ(Short(Raised([&] { item.Save(); })), 1664);
  EXPECT_EQ(Raised([&] { item.Save(); }), 0) << "only the next call";
}

TEST_F(SaveTest, AFullDiskRefusesEveryChangeUntilThereIsRoomAgain) {
  auto item = Mail("Kept");
  Pump();
  w.Events().Take();
  w.Faults().SetDiskFull();
  // The rows run in order on the same item. The second leaves its new subject pending, and the end
  // of the test saves it.
  const std::pair<const char*, std::function<void()>> refusals[] = {
      {"new item", [&] { w.NewItem(s.inbox, 0).Set("Subject", "New").Save(); }},
      {"changed item",
       [&] {
         item.Subject("Changed");
         item.Save();
       }},
      {"delete", [&] { item.Delete(); }},
      {"move", [&] { item.Move(s.drafts); }},
  };
  for (const auto& [name, change] : refusals) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Raised(change), hr::kNotEnoughDisk);
  }
  Pump();
  EXPECT_THAT(w.Events().Take(), IsEmpty()) << "nothing reached the file";
  EXPECT_EQ(s.inbox.Items().Count(), 1);
  EXPECT_EQ(s.drafts.Items().Count(), 0);
  EXPECT_EQ(Raised([&] { item.Subject(); }), 0) << "reading goes on";

  w.Faults().SetDiskFull(false);
  // Once there is room the same object can be saved again without assigning anything, and the
  // event carries the subject that was refused before.
  item.Save();  // the refused change is still the item's
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("ItemChange Inbox 'Changed'"));
}

TEST_F(SaveTest, FullDiskRefusesTheStoresOwnWritesToo) {
  const Categories cats = w.NameSpace().Categories();
  // Added while there is still room, so the name, colour and removal rows have a category to act
  // on.
  cats.Add("Work", 3);
  const mapi::Utils u = w.Utils();
  w.Faults().SetDiskFull();
  const std::pair<const char*, std::function<void()>> refusals[] = {
      {"new category", [&] { cats.Add("Travel"); }},
      {"category name", [&] { cats.Item(Variant("Work")).Name("Job"); }},
      {"category color", [&] { cats.Item(Variant("Work")).Color(5); }},
      {"category removed", [&] { cats.Remove(Variant("Work")); }},
      {"version text", [&] { w.SetVersion("12.0.0.0"); }},
      {"named-property ID", [&] { u.GetIDsFromNames(s.inbox, kPsPublicStrings, "Fresh", true); }},
      {"closing a store", [&] { w.User().CloseStore(s.archive); }},
  };
  for (const auto& [name, change] : refusals) {
    SCOPED_TRACE(name);
    EXPECT_EQ(Raised(change), hr::kNotEnoughDisk);
  }
  // Stops the test here if the category is gone, since the lines below read it by position.
  ASSERT_EQ(cats.Count(), 1);
  EXPECT_EQ(cats.Item(Variant(int32_t{1})).Name(), "Work");
  EXPECT_EQ(cats.Item(Variant(int32_t{1})).Color(), 3);
  EXPECT_EQ(w.store()->version(), "16.0.0.0");
  // With false as the last argument the lookup registers nothing and gives 0 for an unknown name,
  // so it shows that the refused call left no ID behind.
  EXPECT_EQ(u.GetIDsFromNames(s.inbox, kPsPublicStrings, "Fresh", false), 0);
  EXPECT_EQ(Raised([&] { (void)s.archive.Name(); }), 0) << "the store is still open";

  w.Faults().SetDiskFull(false);
  cats.Add("Travel");
  EXPECT_NE(u.GetIDsFromNames(s.inbox, kPsPublicStrings, "Fresh", true), 0);
  // Two, not three: the refused attempt to add the same category left nothing over.
  EXPECT_EQ(cats.Count(), 2);
}

TEST_F(SaveTest, RefusedRenameLeavesTheFolderAsItWas) {
  auto folder = s.inbox.Folders().Add("Work");
  s.inbox.Folders().Add("Home");
  const std::pair<const char*, std::function<void()>> refusals[] = {
      {"sibling's name", [&] { folder.Name("home"); }},
      {"read-only store",
       [&] {
         w.Faults().SetReadOnly(s.personal);
         folder.Name("Later");
       }},
      {"by tag and Save",
       [&] {
         folder.Fields(tag::kDisplayName, "HOME");
         folder.Save();
       }},
      {"HrSetOneProp", [&] { w.Utils().HrSetOneProp(folder, tag::kDisplayName, "Home", true); }},
      {"failed commit",
       [&] {
         // This name clashes with nothing and the store is writable, so the rename gets as far as
         // the commit and has to be undone from there.
         w.Faults().Fail(Op::Commit, hr::kCallFailed);
         w.Utils().HrSetOneProp(folder, tag::kDisplayName, "Elsewhere", true);
       }},
  };
  for (const auto& [name, rename] : refusals) {
    SCOPED_TRACE(name);
    EXPECT_NE(Raised(rename), 0);
    // One row makes the store read-only. Without this reset its later checks and the rows after it
    // would fail for the wrong reason.
    w.Faults().SetReadOnly(s.personal, false);
    EXPECT_EQ(folder.Name(), "Work");
    EXPECT_EQ(w.Utils().GetOneProp(folder, tag::kDisplayName), Variant("Work"));
    EXPECT_EQ(folder.FolderPath(), "\\\\Personal Folders\\Inbox\\Work");
    // The refused name must not stay pending on the folder, or this save would try it again.
    EXPECT_EQ(Raised([&] { folder.Save(); }), 0) << "nothing refused is left to save";
  }
  folder.Name("Projects 2");
  EXPECT_EQ(folder.FolderPath(), "\\\\Personal Folders\\Inbox\\Projects 2");
}

// A take stands while every property and part but the named set's own
// reads as it did, whoever wrote it and whether or not it was saved.
TEST_F(SaveTest, ATakeStandsOnlyWhileTheItemReadsAsItDid) {
  const mapi::Utils utils(machine());
  // Writes a text property under the given name set; the last argument decides whether it is saved
  // or stays pending on the item.
  const auto named = [&](const mapi::Message& item, std::string_view set, const char* name,
                         bool save) {
    const auto id = static_cast<uint32_t>(utils.GetIDsFromNames(item, set, name, true));
    utils.HrSetOneProp(item, id | pt::kString8, Variant(std::string("marked")), save);
  };
  const struct Row {
    const char* name;
    std::function<void(const mapi::Message&)> change;
    bool stands;
  } rows[] = {
      {"nothing", [](const mapi::Message&) {}, true},
      {"the set's own property, saved",
       [&](const mapi::Message& m) { named(m, kProgramSet, "kxMark", true); }, true},
      {"the same subject again, saved",
       [](const mapi::Message& m) {
         m.Subject(m.Subject());
         m.Save();
       },
       true},
      {"another subject, unsaved", [](const mapi::Message& m) { m.Subject("Other"); }, false},
      {"another set's property, unsaved",
       [&](const mapi::Message& m) { named(m, kPsPublicStrings, "Colour", false); }, false},
      {"another program's edit",
       [&](const mapi::Message& m) { w.Other().Edit(m, {{"Body", Variant("later")}}); }, false},
      {"a part: a recipient",
       [](const mapi::Message& m) {
         m.Recipients().Add("Ann");
         m.Save();
       },
       false},
  };
  for (const Row& r : rows) {
    // The row's name serves as the subject, so the item can be looked up by it after the change.
    // The one row that changes the subject does not save it, so the stored one still matches.
    const mapi::Message item = Mail(r.name);
    const ItemTake take = item.Take(kProgramSet);
    r.change(item);
    EXPECT_EQ(item.Matches(take), r.stands) << r.name;
    // A handle fetched anew must reach the same verdict, even for changes that were not saved.
    EXPECT_EQ(s.inbox.Items().Item(r.name).Matches(take), r.stands) << r.name;
  }
  const mapi::Message gone = Mail("gone");
  const ItemTake take = gone.Take(kProgramSet);
  EXPECT_FALSE(Mail("another").Matches(take));
  // A missing record raises an error instead of counting as a mismatch, so callers have to handle
  // the two cases apart.
  w.Other().Remove(gone);
  EXPECT_EQ(Raised([&] { gone.Matches(take); }), hr::kObjectDeleted);
}

TEST_F(SaveTest, DeleteMovesIntoDeletedItemsThenRemovesForGood) {
  auto item = Mail("Old");
  const std::string id = item.EntryID();
  // The first delete only moves the item and keeps its entry ID, so the same handle can delete it
  // again, this time from Deleted Items and for good.
  item.Delete();
  EXPECT_EQ(item.EntryID(), id);
  EXPECT_EQ(item.Parent().EntryID(), s.deleted.EntryID());
  item.Delete();
  EXPECT_EQ(Short(Raised([&] { w.Session().GetMessageFromID(id); })), 271);
  EXPECT_EQ(s.deleted.Items().Count(), 0);
}

TEST_F(SaveTest, CopyIsANewRecordWithEveryProperty) {
  const auto utils = w.Utils();
  auto item = w.NewItem(s.inbox, 0)
                  .Set("Subject", "Original")
                  .Named(kProgramSet, "kxSCid", "PC1_000007")
                  .Save();
  Advance(3000);
  auto copy = item.Copy();
  EXPECT_NE(copy.EntryID(), item.EntryID());
  EXPECT_EQ(copy.Subject(), "Original");
  const uint32_t tag =
      static_cast<uint32_t>(utils.GetIDsFromNames(copy, kProgramSet, "kxSCid", false)) |
      pt::kString8;
  EXPECT_EQ(utils.GetOneProp(copy, tag), Variant("PC1_000007"));
  // The creation time is the exception to copying: the copy gets the moment it was made, three
  // seconds after the original.
  EXPECT_EQ(copy.CreationTime(), item.CreationTime().AddSeconds(3));
}

class ZoneSaveTest : public SaveTest {
 public:
  ZoneSaveTest() : SaveTest("America/New_York") {}
};

TEST_F(ZoneSaveTest, ViewsShowLocalTimeAndTagsUtcInWholeSeconds) {
  // Leaves the clock off a whole second, so a fraction kept in the stamp would break the
  // comparisons below.
  Advance(1500);
  auto item = Mail("Times");
  const auto utils = w.Utils();
  const Date utc = utils.GetOneProp(item, tag::kCreationTime).ToDate();
  EXPECT_EQ(utc, Date::FromParts(2024, 3, 1, 9, 0, 1));
  // New York is on standard time on 1 March, five hours behind UTC, so 09:00:01 reads as 04:00:01.
  EXPECT_EQ(item.CreationTime(), Date::FromParts(2024, 3, 1, 4, 0, 1));
  EXPECT_EQ(utils.GMTToLocal(utc), item.CreationTime());
}

}  // namespace
}  // namespace tov::ol
