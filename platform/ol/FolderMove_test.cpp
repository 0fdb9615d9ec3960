/*
 * Checks what becomes of a folder and its contents when it is moved or copied, within one store
 * and into another. The fixture builds a sub-tree under the Inbox and clears the events of that
 * set-up, so each test sees only its own. The tests then compare paths, entry IDs, hidden items
 * and a named property, along with the queued events. Refused operations must leave folders and
 * events untouched.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>

#include "platform/ol/MapiErrors.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

using testing::Raised;

class FolderMoveTest : public testing::WorldTest {
 public:
  // Inbox\Projects\Plans with a mail, a hidden value and a program property.
  FolderMoveTest() {
    // This handle is taken before any move, so a test can see whether it follows its parent to the
    // new place.
    plans = s.projects.Folders().Add("Plans");
    w.NewItem(s.projects, 0).Set("Subject", "Kickoff").Named(kProgramSet, "kxSCid", "PC1_7").Save();
    w.NewHidden(s.projects, "kxPrevFldPath").Set("Body", "\\Inbox\\Projects").Save();
    // Folder events come from the parent's collection, so the sinks sit on the possible parents:
    // both roots, Inbox and Drafts.
    for (const auto& f : {s.personalRoot, s.inbox, s.drafts, s.archiveRoot}) w.Events().Sink(f);
    Pump();
    w.Events().Take();
  }
  std::string Named(const Object& item) {
    const auto utils = w.Utils();
    const auto id = utils.GetIDsFromNames(item, kProgramSet, "kxSCid", false);
    return id ? utils.GetOneProp(item, static_cast<uint32_t>(id) | pt::kString8).ToString()
              : std::string("<none>");
  }

  mapi::Folder plans;
};

TEST_F(FolderMoveTest, AFolderAddedWithoutATypeHoldsWhatItsParentHolds) {
  struct Case {
    mapi::Folder parent;
    Variant type;
    int32_t item_type;
  };
  // An empty Variant leaves the type out, so the parent decides. The last case overrides a
  // calendar parent: folder type 13 gives items of type 3, as the two numberings differ.
  for (const auto& c : {Case{s.calendar, Variant(), 1}, Case{s.contacts, Variant(), 2},
                        Case{s.inbox, Variant(), 0}, Case{s.calendar, Variant(int32_t{13}), 3}}) {
    // The item type in the name keeps the two folders under the calendar apart: "Added 1" and
    // "Added 3".
    const auto f = c.parent.Folders().Add("Added " + std::to_string(c.item_type), c.type);
    EXPECT_EQ(f.DefaultItemType(), c.item_type) << c.parent.Name();
    EXPECT_EQ(f.Items().Add().Get("MessageClass").ToString(), MessageClassOfType(c.item_type));
  }
}

TEST_F(FolderMoveTest, MoveWithinTheStoreKeepsEntryIDsAndCarriesTheSubTree) {
  // Both IDs are noted before the move, which must not change them.
  const std::string id = s.projects.EntryID();
  const std::string item_id = s.projects.Items().Item(1).EntryID();
  s.projects.MoveTo(s.drafts);
  EXPECT_THAT(w.Events().Lines(), IsEmpty()) << "delivered inside the call";
  Pump();
  EXPECT_THAT(w.Events().Take(),
              ElementsAre("FolderRemove Inbox", "FolderAdd Drafts 'Projects'",
                          "FolderChange Personal Folders 'Inbox'",
                          "FolderChange Personal Folders 'Drafts'"));
  // The same handle stays usable after a move within the store; only its path and parent change.
  EXPECT_EQ(s.projects.EntryID(), id);
  EXPECT_EQ(s.projects.FolderPath(), "\\\\Personal Folders\\Drafts\\Projects");
  EXPECT_EQ(s.projects.Parent().EntryID(), s.drafts.EntryID());
  EXPECT_EQ(s.projects.Items().Item(1).EntryID(), item_id);
  EXPECT_EQ(s.projects.HiddenItems().Item("kxPrevFldPath").Body(), "\\Inbox\\Projects");
  EXPECT_EQ(plans.FolderPath(), "\\\\Personal Folders\\Drafts\\Projects\\Plans");
  EXPECT_EQ(s.inbox.Folders().Count(), 0);
}

TEST_F(FolderMoveTest, MoveToAnotherStoreMakesNewRecordsAndMapsProgramProperties) {
  const std::string old_id = s.projects.EntryID();
  MAPIFolder::From(s.projects).MoveTo(s.archiveRoot);
  Pump();
  // The target here is a store's root, so unlike the move to Drafts no FolderChange is expected
  // for it.
  EXPECT_THAT(w.Events().Take(),
              ElementsAre("FolderRemove Inbox", "FolderAdd Archive 'Projects'",
                          "FolderChange Personal Folders 'Inbox'"));
  // The old handle and the old ID fail differently: the handle finds its record deleted, the ID
  // finds nothing.
  EXPECT_EQ(Raised([&] { (void)s.projects.Name(); }), hr::kObjectDeleted);
  EXPECT_EQ(Raised([&] { w.Session().GetFolderFromID(old_id); }), hr::kNotFound);

  // The archive's root already holds three folders, so the newcomer is the fourth.
  const auto moved = s.archiveRoot.Folders().Item(4);
  EXPECT_NE(moved.EntryID(), old_id);
  EXPECT_EQ(moved.StoreID(), s.archive.StoreID());
  EXPECT_EQ(moved.FolderPath(), "\\\\Archive\\Projects");
  const auto item = moved.Items().Item(1);
  EXPECT_EQ(item.Subject(), "Kickoff");
  EXPECT_EQ(Named(item), "PC1_7") << "under the archive's own tag";
  EXPECT_EQ(moved.HiddenItems().Item("kxPrevFldPath").Body(), "\\Inbox\\Projects");
  EXPECT_EQ(moved.Folders().Item(1).Name(), "Plans");
}

TEST_F(FolderMoveTest, CopyIsANewSubTreeWithHiddenItemsAndTheOriginalStays) {
  // The clock goes 2000 ms ahead so that the copy's creation time can be told from the original's;
  // the check below expects exactly 2 seconds.
  Advance(2000);
  const auto copy = w.User().CopyFolder(s.projects, s.drafts);
  Pump();
  EXPECT_THAT(w.Events().Take(), ElementsAre("FolderAdd Drafts 'Projects'",
                                             "FolderChange Personal Folders 'Drafts'"));
  EXPECT_NE(copy.EntryID(), s.projects.EntryID());
  EXPECT_EQ(s.projects.Items().Count(), 1);
  const auto item = copy.Items().Item(1);
  EXPECT_NE(item.EntryID(), s.projects.Items().Item(1).EntryID());
  EXPECT_EQ(Named(item), "PC1_7");
  EXPECT_EQ(item.CreationTime(), s.projects.Items().Item(1).CreationTime().AddSeconds(2));
  EXPECT_EQ(copy.HiddenItems().Item("kxPrevFldPath").Body(), "\\Inbox\\Projects");
  EXPECT_EQ(copy.Folders().Item(1).FolderPath(), "\\\\Personal Folders\\Drafts\\Projects\\Plans");

  // The second copy crosses into another store and must still find the property by name.
  const auto other = MAPIFolder::From(s.projects).CopyTo(s.archiveRoot);
  EXPECT_EQ(Named(other.Items().Item(1)), "PC1_7");
}

TEST_F(FolderMoveTest, RefusedMovesAndCopiesChangeNothing) {
  // Differs from "Projects" only in case, which is enough for a clash: the two "beside its name"
  // calls expect kFolderExists.
  s.drafts.Folders().Add("projects");
  const std::pair<const char*, std::function<void()>> calls[] = {
      {"a default folder", [&] { s.calendar.MoveTo(s.drafts); }},
      {"the IPM root", [&] { s.personalRoot.MoveTo(s.drafts); }},
      {"copy the IPM root", [&] { s.personalRoot.CopyTo(s.archiveRoot); }},
      {"into itself", [&] { s.projects.MoveTo(s.projects); }},
      {"into its sub-folder", [&] { s.projects.MoveTo(plans); }},
      {"copy into its sub-folder", [&] { s.projects.CopyTo(plans); }},
      {"beside its name", [&] { s.projects.MoveTo(s.drafts); }},
      {"copy beside its name", [&] { s.projects.CopyTo(s.drafts); }},
      {"read-only target",
       [&] {
         // Set inside the call so that the read-only state holds for this case alone; the loop
         // lifts it again before checking the folders.
         w.Faults().SetReadOnly(s.archive);
         s.projects.MoveTo(s.archiveRoot);
       }},
  };
  // Matched to the calls by position, so a call added above needs its code at the same place here.
  const int32_t codes[] = {hr::kAccessDenied, hr::kAccessDenied, hr::kAccessDenied, hr::kFolderCycle,
                           hr::kFolderCycle,  hr::kFolderCycle,  hr::kFolderExists,
                           hr::kFolderExists, hr::kCannotSave};
  for (size_t i = 0; i < std::size(calls); ++i) {
    SCOPED_TRACE(calls[i].first);
    EXPECT_EQ(Raised(calls[i].second), codes[i]);
    w.Faults().SetReadOnly(s.archive, false);
    EXPECT_EQ(s.projects.FolderPath(), "\\\\Personal Folders\\Inbox\\Projects");
    // The one folder is "projects" from the start of the test.
    EXPECT_EQ(s.drafts.Folders().Count(), 1);
    EXPECT_EQ(s.archiveRoot.Folders().Count(), 3) << "Deleted Items, Calendar, Contacts";
  }
  Pump();
  // Only that first add was queued; the nine refused calls posted nothing.
  EXPECT_THAT(w.Events().Take(), ElementsAre("FolderAdd Drafts 'projects'",
                                             "FolderChange Personal Folders 'Drafts'"));
}

}  // namespace
}  // namespace tov::ol
