/*
 * Pins down how contact items behave in the simulated Outlook: which fields are derived from
 * others, what unset fields read as, and when a save raises its Write event. The tests write
 * through one handle and often read through another, either fetched by entry ID or wrapped in a
 * SafeContactItem, so they also show that handles on one item agree. Expected failures are checked
 * by error number through Raised.
 */
#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/ol/Mapi.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::ol {
namespace {

using testing::Raised;

using ContactTest = testing::WorldTest;

// Each case saves a contact and reads the full name back through the safe wrapper. A stored value
// wins even when it is empty; without one the name parts are joined, and empty parts leave no
// stray spaces.
TEST_F(ContactTest, FullNameIsStoredOrJoinedFromTheNamesAndNothingElseFillsItself) {
  struct Case {
    const char* first;
    const char* middle;
    const char* last;
    const char* stored;  // null: never set
    const char* full;
  };
  // The last case differs from the first just in storing "", and so expects "" instead of "Anna
  // Berg".
  const Case cases[] = {
      {"Anna", "", "Berg", nullptr, "Anna Berg"},         {"", "", "Berg", nullptr, "Berg"},
      {"Anna", "M.", "Berg", nullptr, "Anna M. Berg"},    {"", "", "", nullptr, ""},
      {"Anna", "", "Berg", "Dr. A. Berg", "Dr. A. Berg"}, {"Anna", "", "Berg", "", ""},
  };
  for (const auto& c : cases) {
    auto b = w.NewItem(s.contacts)
                 .Set("FirstName", c.first)
                 .Set("MiddleName", c.middle)
                 .Set("LastName", c.last)
                 .Set("Email1Address", "anna@x.org");
    // Null must skip the call altogether, since setting an empty string counts as a stored name.
    if (c.stored) b.Set("FullName", c.stored);
    const auto m = b.Save();
    mapi::SafeContactItem safe;
    safe.Item(m);
    EXPECT_EQ(safe.FullName(), c.full) << c.first << "|" << c.last;
    // No e-mail type or display name is made from the address.
    EXPECT_EQ(safe.Email1AddressType(), "");
    EXPECT_EQ(safe.Email1DisplayName(), "");
  }
}

// The subject follows the names as the full name does; a full name or
// file-as somebody set stays when the names change, one the old names gave
// follows them. A list's subject is its name.
TEST_F(ContactTest, SubjectFullNameAndFileAsFollowTheNames) {
  auto m = w.NewItem(s.contacts).Set("FirstName", "Anna").Set("LastName", "Berg").Save();
  EXPECT_EQ(m.Subject(), "Anna Berg");
  EXPECT_EQ(m.Get("FileAs").ToString(), "Berg, Anna");
  const Item item = w.NameSpace().GetItemFromID(m.EntryID());
  // Writes exactly what the names already give. Such a value still counts as derived, so the new
  // last name below turns it into "Anna Lund".
  item.Set("FullName", "Anna Berg");
  item.Set("LastName", "Lund");
  EXPECT_EQ(item.Get("FullName").ToString(), "Anna Lund") << "the old names gave it";
  EXPECT_EQ(item.Get("FileAs").ToString(), "Lund, Anna");
  EXPECT_EQ(item.Get("Subject").ToString(), "Anna Lund");
  // Both texts now differ from what the names yield ("Anna Lund" and "Lund, Anna"), so the middle
  // name set next must leave them alone.
  item.Set("FullName", "Dr. Anna Lund");
  item.Set("FileAs", "Anna at work");
  item.Set("MiddleName", "M.");
  EXPECT_EQ(item.Get("FullName").ToString(), "Dr. Anna Lund");
  EXPECT_EQ(item.Get("FileAs").ToString(), "Anna at work");
  // The subject follows the stored full name here; joining the parts would have given "Anna M.
  // Lund".
  EXPECT_EQ(item.Get("Subject").ToString(), "Dr. Anna Lund");
  item.Save();

  // With a single name part, file-as has no comma and the subject no space.
  const auto only_last = w.NewItem(s.contacts).Set("LastName", "Berg").Save();
  EXPECT_EQ(only_last.Subject(), "Berg");
  EXPECT_EQ(only_last.Get("FileAs").ToString(), "Berg");
  const auto named = w.NewItem(s.contacts).Set("Subject", "Ann at the club").Save();
  named.Set("FirstName", "Ann");
  EXPECT_EQ(named.Subject(), "Ann at the club") << "a subject somebody set stays";
  const auto list = w.NewItem(s.contacts, 7).Set("DLName", "Team").Save();
  EXPECT_EQ(list.Subject(), "Team");
}

TEST_F(ContactTest, ContactFieldsKeepTheirValuesAndTheNoDateReadsForNone) {
  const auto m = w.NewItem(s.contacts)
                     .Set("LastName", "Berg")
                     .Set("Gender", int32_t{2})
                     .Set("SelectedMailingAddress", int32_t{3})
                     .Set("BusinessAddressStreet", "Main 1\r\nBack door")
                     .Set("IMAddress", "anna@im")
                     .Save();
  // A second handle, fetched by entry ID after the save, does the reading. Birthday and the home
  // city were never set: reading them gives the no-date value and an empty string, not an error.
  const Item item = w.NameSpace().GetItemFromID(m.EntryID());
  EXPECT_EQ(item.Get("Gender").ToInt32(), 2);
  EXPECT_EQ(item.Get("SelectedMailingAddress").ToInt32(), 3);
  EXPECT_EQ(item.Get("BusinessAddressStreet").ToString(), "Main 1\r\nBack door");
  EXPECT_EQ(item.Get("Birthday").ToDate(), Date::NoDate());
  EXPECT_EQ(item.Get("HomeAddressCity").ToString(), "");
  mapi::SafeContactItem safe;
  safe.Item(item);
  EXPECT_EQ(safe.IMAddress(), "anna@im");
  EXPECT_EQ(safe.Get("MailingAddressCountry").ToString(), "");
  // A contact field is no member of other kinds.
  const auto mail = w.NewItem(s.inbox, 0).Set("Subject", "Hi").Save();
  // 438 is the error for a member the object does not have, so a mail item refuses the field
  // instead of returning a default.
  EXPECT_EQ(Raised([&] { (void)mail.Get("Gender"); }), 438);
}

TEST_F(ContactTest, HasPictureFollowsThePictureAttachmentAndCannotBeWritten) {
  const auto m = w.NewItem(s.contacts).Set("LastName", "Berg").Save();
  mapi::SafeContactItem safe;
  safe.Item(m);
  EXPECT_FALSE(m.Get("HasPicture").ToBool());
  // Writing the read-only property gives the same number as a missing member.
  EXPECT_EQ(Raised([&] { m.Set("HasPicture", true); }), 438);

  // The 120 comes back below as the attachment's size. The wrapper was bound before the picture
  // existed and must still see it.
  w.User().SetPicture(m, 120);
  EXPECT_TRUE(m.Get("HasPicture").ToBool());
  ASSERT_EQ(safe.Attachments().Count(), 1);
  EXPECT_EQ(safe.Attachments().Item(1).FileName(), "ContactPicture.jpg");
  EXPECT_EQ(safe.Attachments().Item(1).Size(), 120);
  EXPECT_EQ(safe.Attachments().Item(1).Type(), 1);

  // Size 0 takes the picture away, and its attachment with it.
  w.User().SetPicture(m, 0);
  EXPECT_FALSE(m.Get("HasPicture").ToBool());
  EXPECT_EQ(safe.Attachments().Count(), 0);
}

// Counts Write events, answers each with cancel_it, and records whether the watched item still had
// unsaved changes at that moment. Without an item that last check is skipped.
class WriteSink : public ItemEvents {
 public:
  void Write(bool& cancel) override {
    ++writes;
    // Inside Save, before anything is written.
    if (item) dirty_then = item->live()->dirty();
    cancel = cancel_it;
  }
  int writes = 0;
  bool cancel_it = false;
  const Item* item = nullptr;
  bool dirty_then = false;
};

// The sink listens on one handle while the edits and saves go through another, so the event has to
// belong to the shared item and not to the handle that saves.
TEST_F(ContactTest, WriteComesInsideSaveOnEveryHandleAndCancelWritesNothing) {
  const auto m = w.NewItem(s.contacts).Set("LastName", "Berg").Save();
  const Item item = w.NameSpace().GetItemFromID(m.EntryID());
  WriteSink sink;
  sink.item = &item;
  WithEvents<Item> events;
  events.Set(item, sink);

  m.Set("LastName", "Bergman");
  m.Save();
  EXPECT_EQ(sink.writes, 1);
  // Dirty inside the event and clean after Save: together these place Write before the changes are
  // stored.
  EXPECT_TRUE(sink.dirty_then);
  EXPECT_FALSE(item.live()->dirty());
  m.Save();  // clean: no save, no event
  EXPECT_EQ(sink.writes, 1);

  sink.cancel_it = true;
  m.Set("LastName", "Other");
  // A cancelled save raises error 5 at the caller. The event was still counted, and the edit stays
  // pending on the item.
  EXPECT_EQ(Raised([&] { m.Save(); }), 5);
  EXPECT_EQ(sink.writes, 2);
  EXPECT_TRUE(item.live()->dirty());

  // The sink would still cancel, but once unhooked it is not asked. The next Save stores the
  // pending "Other" without its being set again, and the count stays at 2.
  events.Reset();
  m.Save();
  EXPECT_EQ(sink.writes, 2);
  EXPECT_FALSE(item.live()->dirty());
  // Fetched anew from the session, to show that the name reached the store.
  EXPECT_EQ(w.Session().GetMessageFromID(m.EntryID()).Get("LastName").ToString(), "Other");
}

}  // namespace
}  // namespace tov::ol
