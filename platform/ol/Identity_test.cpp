/*
 * Exercises identity in the simulated Outlook store: entry and store IDs, named property IDs,
 * profiles, the folder tree, hidden items and by-tag access. Each test runs on the fixture's world
 * `w` and its prepared folders `s`, makes items through a chain that ends in Save, and then looks
 * at the same data by another route, such as by ID, by tag or through the Outlook view. Failures
 * are checked by wrapping the call in Raised and comparing its run-time error number. Order
 * matters inside several tests, because named IDs are handed out by first use and an injected
 * fault is used up by the call it hits.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <regex>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;

// The run-time error number a call raises, or 0.
using testing::Raised;

class IdentityTest : public testing::WorldTest {
 public:
  // The item is saved before it is returned, so a test can take its EntryID at once.
  mapi::Message Mail(const mapi::Folder& f, const std::string& subject) {
    return w.NewItem(f, 0).Set("Subject", subject).Save();
  }
  // GetIDsFromNames gives the ID in the high word with an empty type word, so OR-ing in the string
  // type makes a full property tag. With create false a name the store has not met gives 0, which
  // leaves only the type.
  uint32_t Tag(const Object& o, const char* name, bool create = true) {
    return static_cast<uint32_t>(w.Utils().GetIDsFromNames(o, kProgramSet, name, create)) |
           pt::kString8;
  }
};

TEST_F(IdentityTest, IdsHaveFixedFormsAndBadOnesRaiseTheirCodes) {
  auto item = Mail(s.inbox, "x");
  const std::string id = item.EntryID();
  // An entry ID is 28 bytes and a store ID 36, each written as two upper-case hex digits per byte.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9A-F]{56}"))) << id;
  EXPECT_TRUE(std::regex_match(s.personal.StoreID(), std::regex("[0-9A-F]{72}")));
  EXPECT_NE(s.personal.StoreID(), s.archive.StoreID());
  EXPECT_EQ(s.inbox.StoreID(), s.personal.StoreID());

  const auto session = w.Session();
  EXPECT_EQ(session.GetMessageFromID(os::text::Lower(id)).Subject(), "x");
  // Digits 8 to 39 of an entry ID name its store. Replacing only those keeps the ID well formed,
  // so the lookup gets past the format check and fails as not found.
  const std::string other_store = id.substr(0, 8) + std::string(32, '7') + id.substr(40);
  // Two codes are told apart here: text that is not a proper ID raises kInvalidEntryId, while a
  // proper ID that leads to nothing, to the wrong store or to the wrong sort of object raises
  // kNotFound.
  const struct {
    const char* name;
    std::function<void()> call;
    int32_t code;
  } cases[] = {
      {"empty", [&] { session.GetMessageFromID(""); }, hr::kInvalidEntryId},
      {"not hex", [&] { session.GetMessageFromID(std::string(56, 'G')); }, hr::kInvalidEntryId},
      {"short", [&] { session.GetMessageFromID(id.substr(2)); }, hr::kInvalidEntryId},
      {"flags", [&] { session.GetMessageFromID("01" + id.substr(2)); }, hr::kInvalidEntryId},
      {"bad store ID", [&] { session.GetMessageFromID(id, "1234"); }, hr::kInvalidEntryId},
      {"unknown store", [&] { session.GetMessageFromID(other_store); }, hr::kNotFound},
      {"other store ID", [&] { session.GetMessageFromID(id, s.archive.StoreID()); }, hr::kNotFound},
      {"a folder", [&] { session.GetMessageFromID(s.inbox.EntryID()); }, hr::kNotFound},
      {"an item", [&] { session.GetFolderFromID(id); }, hr::kNotFound},
      {"no default", [&] { s.archive.GetDefaultFolder(6); }, hr::kNotFound},
  };
  for (const auto& c : cases) {
    // All cases share one expectation, so the trace is what names the failing one.
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Raised(c.call), c.code);
  }
}

TEST_F(IdentityTest, EntryIdLastsWithinTheStoreAndNotAcrossIt) {
  auto item = w.NewItem(s.inbox, 0)
                  .Set("Subject", "Traveller")
                  .Named(kProgramSet, "kxSCid", "PC1_000042")
                  .Save();
  const std::string id = item.EntryID();
  // Within a store the old handle and the returned one stay the same item, and the old one reports
  // the new parent.
  const auto moved = item.Move(s.projects);
  EXPECT_EQ(moved.EntryID(), id);
  EXPECT_TRUE(moved == item);
  EXPECT_EQ(item.Parent().Name(), "Projects");

  // A move to another store gives the item a new ID and leaves the old handle dead: even reading
  // its subject raises.
  const auto away = item.Move(s.archiveCalendar);
  EXPECT_NE(away.EntryID(), id);
  EXPECT_EQ(away.Parent().StoreID(), s.archive.StoreID());
  EXPECT_EQ(Raised([&] { (void)item.Subject(); }), hr::kObjectDeleted);
  // Looked up without creating, so both IDs must already exist from saving and moving the item.
  // The value has to be found under the target store's own ID.
  const uint32_t here = Tag(s.personalRoot, "kxSCid", false);
  const uint32_t there = Tag(away, "kxSCid", false);
  EXPECT_NE(here, there) << "named IDs differ between stores";
  EXPECT_EQ(w.Utils().GetOneProp(away, there), Variant("PC1_000042"));
  EXPECT_EQ(w.Session().GetMessageFromID(away.EntryID()).Subject(), "Traveller");
}

TEST_F(IdentityTest, NamedIdsArePerStoreInOrderOfFirstUse) {
  const auto utils = w.Utils();
  EXPECT_EQ(utils.GetIDsFromNames(s.inbox, kProgramSet, "kxSCid", false), 0);
  // The first name gets ID 0x8000, seen here in the high word, and each new name takes the next
  // one.
  const int32_t first = utils.GetIDsFromNames(s.inbox, kProgramSet, "kxSCid", true);
  EXPECT_EQ(static_cast<uint32_t>(first), 0x80000000u);
  EXPECT_EQ(s.calendar.GetIDsFromNames(os::text::Lower(std::string(kProgramSet)), "kxFldID"),
            static_cast<int32_t>(0x80010000u));
  // Asking again from another folder and through the Outlook view gives the first ID back and uses
  // up no new one.
  EXPECT_EQ(utils.GetIDsFromNames(MAPIFolder::From(s.tasks), kProgramSet, "kxSCid", true), first);
  // Numeric names draw from the same sequence as text names, hence 0x8002.
  EXPECT_EQ(utils.GetIDsFromNames(s.inbox, kPsCommon, 0x8503, true),
            static_cast<int32_t>(0x80020000u));
  // The archive counts for itself from 0x9000, so an ID from one store cannot pass for one of the
  // other.
  EXPECT_EQ(
      static_cast<uint32_t>(utils.GetIDsFromNames(s.archiveRoot, kProgramSet, "kxSCid", true)),
      0x90000000u);
  EXPECT_EQ(Raised([&] { utils.GetIDsFromNames(s.inbox, "5ECA989B", "kxSCid", true); }), 5);
}

TEST_F(IdentityTest, SessionLogsOnAndListsProfilesAndStores) {
  auto session = mapi::Session::Create(machine());
  EXPECT_FALSE(session.LoggedOn());
  session.Logon(Variant("Nope"));
  EXPECT_FALSE(session.LoggedOn()) << "an unknown profile raises nothing";
  session.Logon();
  ASSERT_TRUE(session.LoggedOn());
  const auto profiles = session.Profiles();
  ASSERT_EQ(profiles.Count(), 2);
  EXPECT_EQ(profiles.Item(1), "Outlook");
  EXPECT_EQ(profiles.Item(2), "Second");
  std::vector<std::string> stores;
  for (const auto& st : session.Stores())
    stores.push_back(st.Name() + " " + std::to_string(st.StoreKind()));
  EXPECT_THAT(stores, ElementsAre("Personal Folders 2", "Archive 1"));
  EXPECT_EQ(session.GetStoreFromID(s.archive.StoreID()).Name(), "Archive");
  EXPECT_EQ(session.GetDefaultFolder(9).Name(), "Calendar");
  EXPECT_EQ(s.archive.GetDefaultFolder(3).Name(), "Deleted Items");

  // A profile can be logged on and still hold no stores; asking it for a default folder then
  // raises not found.
  auto second = mapi::Session::Create(machine());
  second.Logon(Variant("Second"));
  ASSERT_TRUE(second.LoggedOn());
  EXPECT_EQ(second.Stores().Count(), 0);
  EXPECT_EQ(Raised([&] { second.GetDefaultFolder(6); }), hr::kNotFound);
}

TEST_F(IdentityTest, OpeningHiddenItemsTakesInjectedFaultsOfItsFolder) {
  // The fault is tied to the inbox's ID and good for one call: the calendar opens without using it
  // up, the inbox fails once and then opens.
  w.Faults().Fail(Op::Open, hr::kCallFailed, 1, s.inbox.EntryID());
  EXPECT_EQ(Raised([&] { s.calendar.HiddenItems(); }), 0);
  EXPECT_EQ(Raised([&] { s.inbox.HiddenItems(); }), hr::kCallFailed);
  EXPECT_EQ(Raised([&] { s.inbox.HiddenItems(); }), 0);
}

TEST_F(IdentityTest, FolderTreeReadsAlikeInBothViews) {
  EXPECT_EQ(s.projects.FolderPath(), "\\\\Personal Folders\\Inbox\\Projects");
  EXPECT_EQ(s.personalRoot.FolderPath(), "\\\\Personal Folders");
  // The session view has one more level above the top folder, of kind 0 and without a parent. The
  // Outlook view ends at the top folder itself.
  const auto root = s.personalRoot.Parent();
  EXPECT_EQ(root.FolderKind(), 0);
  EXPECT_TRUE(root.Parent().IsNothing());
  EXPECT_EQ(s.search.FolderKind(), 2);
  EXPECT_EQ(s.projects.Parent().Parent().EntryID(), s.personalRoot.EntryID());
  EXPECT_TRUE(MAPIFolder::From(s.personalRoot).Parent().IsNothing());
  EXPECT_EQ(MAPIFolder::From(s.projects).Parent().Name(), "Inbox");
  EXPECT_EQ(s.personalRoot.TypeName(), "RDOFolder2");
  EXPECT_EQ(MAPIFolder::From(s.personalRoot).TypeName(), "MAPIFolder");
  EXPECT_EQ(w.NameSpace().Folders().Count(), 2);
  EXPECT_EQ(w.NameSpace().GetFolderFromID(s.family.EntryID()).DefaultItemType(), 2);

  // Pairs the type given to Add with the item type the new folder reports. The two numberings do
  // not run in step: 12 gives 5 but 13 gives 3. No type gives 0.
  const std::pair<Variant, int32_t> types[] = {{Variant(), 0},   {int32_t{9}, 1},
                                               {int32_t{10}, 2}, {int32_t{11}, 4},
                                               {int32_t{12}, 5}, {int32_t{13}, 3}};
  int n = 0;
  for (const auto& [type, item_type] : types)
    EXPECT_EQ(s.projects.Folders().Add("F" + std::to_string(n++), type).DefaultItemType(),
              item_type);
  // F0 was made by the loop's first round, so this name clashes once case is ignored.
  EXPECT_EQ(Raised([&] { s.projects.Folders().Add("f0"); }), hr::kFolderExists);
  EXPECT_EQ(Raised([&] { s.projects.Folders().Add("G", int32_t{8}); }), 5);
  EXPECT_EQ(Raised([&] { s.inbox.Delete(); }), hr::kAccessDenied);
}

TEST_F(IdentityTest, HiddenItemBySubjectIgnoresCaseAndTakesTheOldest) {
  w.NewHidden(s.inbox, "LastEmailID").Set("Body", "41").Save();
  w.NewHidden(s.inbox, "lastemailid").Set("Body", "7").Save();
  mapi::FolderAdapter adapter;
  adapter.Folder(MAPIFolder::From(s.inbox));
  EXPECT_EQ(adapter.HiddenItems().Item("LASTEMAILID").Body(), "41");
  // A subject that is not there gives Nothing and raises no error.
  EXPECT_TRUE(adapter.HiddenItems().Item("LastContactID").IsNothing());
  EXPECT_EQ(s.inbox.HiddenItems().Count(), 2);
  EXPECT_EQ(s.inbox.Items().Count(), 0) << "hidden items are not contents";
  EXPECT_EQ(MAPIFolder::From(s.inbox).Items().Count(), 0);
}

TEST_F(IdentityTest, UtilityReadsAndWritesByTag) {
  auto item = Mail(s.inbox, "Tagged");
  // The sink is attached after the item is saved, so its creation is not among the events taken
  // below.
  w.Events().Sink(s.inbox);
  const auto utils = w.Utils();
  // An unsaved write is already visible to a second handle on the same item, but the sink hears of
  // it only with the save that follows, as one change.
  utils.HrSetOneProp(item, tag::kSubject, "Unsaved", false);
  EXPECT_EQ(utils.GetOneProp(w.Session().GetMessageFromID(item.EntryID()), tag::kSubject),
            Variant("Unsaved"));
  utils.HrSetOneProp(item, tag::kBody, "Saved", true);
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("ItemChange Inbox 'Unsaved'"));
  // The length is passed explicitly because these are raw bytes, not text; the leading zero of 01
  // must be kept.
  EXPECT_EQ(utils.HexFromBinary(std::string("\x01\xAB", 2)), "01AB");
  EXPECT_EQ(utils.GetOneProp(s.inbox, tag::kDisplayName), Variant("Inbox"));

  s.inbox.Fields(0x3613001E, "IPF.Note");
  s.inbox.Save();
  Pump();
  EXPECT_EQ(s.inbox.Fields(0x3613001E), Variant("IPF.Note"));
}

TEST_F(IdentityTest, SafeItemsAndCatalogueMembersShareTheLiveObject) {
  const Date received = Date::FromParts(2024, 2, 29, 23, 30, 0);
  auto msg = w.NewItem(s.inbox, 0)
                 .Tag(tag::kSenderName, "Ann")
                 .Tag(tag::kDeliveryTime, received)
                 .Set("ReminderSet", true)
                 .Set("Sensitivity", int32_t{2})
                 .Save();
  mapi::SafeMailItem safe;
  safe.Item(Item::From(msg));
  EXPECT_EQ(safe.SenderName(), "Ann");
  EXPECT_EQ(safe.ReceivedTime(), received);
  // Written through the wrapper and read through the original handle with no save between, which
  // shows that both work on one live object.
  safe.Body("Hello");
  EXPECT_EQ(msg.Body(), "Hello");
  EXPECT_EQ(Raised([&] { msg.Set("SenderName", "Bob"); }), 438) << "read-only";

  const auto utils = w.Utils();
  // Setting ReminderSet by name has already created this numeric named ID, so it is looked up
  // without creating it.
  const uint32_t reminder =
      static_cast<uint32_t>(utils.GetIDsFromNames(msg, kPsCommon, 0x8503, false)) | pt::kBoolean;
  EXPECT_EQ(utils.GetOneProp(msg, reminder), Variant(true));
  EXPECT_EQ(utils.GetOneProp(msg, tag::kSensitivity), Variant(int32_t{2}));
  auto note = w.NewItem(s.notes).Save();
  EXPECT_EQ(note.TypeName(), "RDONoteItem");
  EXPECT_EQ(Raised([&] { (void)note.Get("SenderName"); }), 438) << "notes have no sender";
}

TEST_F(IdentityTest, ApplicationOpensTheDefaultProfile) {
  EXPECT_FALSE(Application::Running(machine()));
  EXPECT_EQ(w.Utils().ProfileName(), "");  // no application, no profile
  {
    // The application runs as long as this object lives; after the closing brace it must be gone
    // again.
    const auto app = Application::Open(machine());
    EXPECT_TRUE(Application::Running(machine()));
    EXPECT_EQ(w.Utils().ProfileName(), s.profile);
    EXPECT_EQ(app.Version(), "16.0.0.0");
    const auto ns = app.GetNamespace("MAPI");
    EXPECT_EQ(ns.ExchangeConnectionMode(), 0);
    EXPECT_EQ(ns.GetDefaultFolder(6).EntryID(), s.inbox.EntryID());
    EXPECT_EQ(Raised([&] { app.GetNamespace("IMAP"); }), 5);
  }
  EXPECT_FALSE(Application::Running(machine()));
}

}  // namespace
}  // namespace tov::ol
