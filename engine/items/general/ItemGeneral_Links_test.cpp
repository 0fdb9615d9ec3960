/*
 * Checks how an item's links to contacts are turned into text on one computer and rebuilt from
 * that text on another. A test usually links an appointment to contacts, takes the text from
 * GetLinksStr, switches the folder IDs to the partner side with BecomePartner and hands the text
 * to ImportLinks. The two sides share only the IDs: a contact is found by folder ID and item ID,
 * so the switch must come between the export and the import. Results are read from the target's
 * links, the log and the recorded events.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Personal Folders plays this computer, Archive the partner: the same
// contacts with the same item IDs in a folder with the same folder ID.
class LinksTest : public testing::ItemWorldTest {
 protected:
  // The version and year are set below 2013, because from that year on links are neither written
  // nor changed. The folder ID map ties a folder's entry ID to the ID that travels in the text.
  LinksTest() {
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
    g_->goContactsFld = s_.contacts;
    w_.SetVersion("14.0.0.0");
    g_->outlookYear = 2010;
    (*services_->folder_ids)[s_.contacts.EntryID()] = "PC1_F0001";
    (*services_->folder_ids)[s_.calendar.EntryID()] = "PC1_F0002";
  }

  // A null id leaves kxSCid off the contact, as for one never synced, while an empty string writes
  // the property with no text. AContactThatIsNotFoundMakesNoLink needs both.
  ol::mapi::Message Contact(const ol::mapi::Folder& fld, const std::string& name, const char* id) {
    auto b = w_.NewItem(fld).Set("FileAs", name);
    if (id) b.Named(ol::kProgramSet, "kxSCid", id);
    return b.Save();
  }
  // The item is saved before the links are added and again afterwards, so that the links are
  // stored with it. The order of the list is the order of the links.
  ol::mapi::Message App(const ol::mapi::Folder& fld, std::initializer_list<ol::mapi::Message> to) {
    const auto app = w_.NewItem(fld, int32_t{1}).Set("Subject", "Review").Save();
    for (const auto& c : to) app.Links().Add(c);
    app.Save();
    return app;
  }
  // The partner side: its contacts folder holds the folder ID.
  void BecomePartner() {
    // The old entries must go first, or PC1_F0001 would belong to two folders and the import could
    // find the contact on the wrong side.
    services_->folder_ids->clear();
    (*services_->folder_ids)[s_.archiveContacts.EntryID()] = "PC1_F0001";
    (*services_->folder_ids)[s_.archiveCalendar.EntryID()] = "PC1_F0002";
  }
  static std::vector<std::string> Names(const ol::mapi::Message& item) {
    std::vector<std::string> out;
    // The Links collection counts from 1, so the loop runs up to and including Count.
    const ol::Links links = item.Links();
    for (int32_t i = 1; i <= links.Count(); ++i) out.push_back(links.Item(i).Name());
    return out;
  }
  // Compares the FileAs text exactly. It is used on the deleted items folder to see whether a
  // contact was left there.
  int32_t ContactsNamed(const ol::mapi::Folder& fld, const std::string& name) {
    int32_t n = 0;
    for (const auto& c : fld.Items())
      if (c.Get("FileAs").ToString() == name) ++n;
    return n;
  }
};

TEST_F(LinksTest, LinksTravelLastFirstAndAreRebuiltInThatOrder) {
  const auto anna = Contact(s_.contacts, "Anna", "PC1_000001");
  const auto bob = Contact(s_.contacts, "Bob", "PC1_000002");
  const auto app = App(s_.calendar, {anna, bob});
  const std::string text = ItemGeneral::GetLinksStr(g(), app);
  // One entry is folder ID, semicolon, item ID and the end mark ";*". Anna was linked first and
  // Bob second, so Bob's entry leads.
  EXPECT_EQ(text, "PC1_F0001;PC1_000002;*PC1_F0001;PC1_000001;*");
  // The named property text lists the names in link order, not reversed like the travelling text.
  EXPECT_EQ(ItemGeneral::GetLinksNamedProp(g(), app), "Anna; Bob");

  BecomePartner();
  const auto anna2 = Contact(s_.archiveContacts, "Anna", "PC1_000001");
  const auto bob2 = Contact(s_.archiveContacts, "Bob", "PC1_000002");
  // The target starts with a link to Anna, so the result also shows that existing links are
  // removed before the new ones are made; otherwise Anna would appear twice.
  const auto target = App(s_.archiveCalendar, {anna2});
  ItemGeneral::ImportLinks(g(), target, text);
  EXPECT_THAT(Names(target), ElementsAre("Bob", "Anna")) << "the old link went first";
  // The links must lead to the partner's own contacts, so entry IDs are compared and not just
  // names.
  EXPECT_EQ(target.Links().Item(1).Item().EntryID(), bob2.EntryID());
  EXPECT_EQ(target.Links().Item(2).Item().EntryID(), anna2.EntryID());
  EXPECT_THAT(LogWith("ImportLinks"),
              ElementsAre("ItemGeneral.ImportLinks: Links to be created for Review: " + text));
}

TEST_F(LinksTest, ALinkToADeletedContactTravelsAsItsNameOnly) {
  const auto carl = Contact(s_.contacts, "Carl;*Jr", "PC1_000003");
  const auto app = App(s_.calendar, {carl});
  // Removing the contact leaves the link on the appointment with a name but no contact to take IDs
  // from.
  w_.Other().Remove(carl);
  const std::string text = ItemGeneral::GetLinksStr(g(), app);
  // An entry starting with "@" carries a name instead of IDs. The name "Carl;*Jr" holds the end
  // mark ";*", so a blank is put in between and it travels as "Carl; *Jr".
  EXPECT_EQ(text, "@Carl; *Jr;*") << "the name cannot end the entry";

  BecomePartner();
  const auto target = App(s_.archiveCalendar, {});
  const int32_t contacts_before = s_.contacts.Items().Count();
  // Clears the events recorded so far, so that the check at the end sees only what the import did.
  services_->events->clear();
  ItemGeneral::ImportLinks(g(), target, text);
  EXPECT_THAT(Names(target), ElementsAre("Carl; *Jr"));
  EXPECT_THROW(target.Links().Item(1).Item(), Error) << "no contact behind the link";
  EXPECT_EQ(s_.contacts.Items().Count(), contacts_before);
  EXPECT_EQ(ContactsNamed(s_.deleted, "Carl; *Jr"), 0) << "deleted for good";
  // A contact is deleted during the import although the folder count is unchanged: the link is
  // made through a short-lived contact, which must not stay in the contacts or in the deleted
  // items.
  EXPECT_THAT(*services_->events, ElementsAre("DeleteItem(Carl; *Jr,True)"));
}

TEST_F(LinksTest, AContactThatIsNotFoundMakesNoLink) {
  const auto dora = Contact(s_.contacts, "Dora", nullptr);
  const auto app = App(s_.calendar, {dora});
  const std::string text = ItemGeneral::GetLinksStr(g(), app);
  // The folder ID is still written, and the place of the item ID between the two semicolons stays
  // empty.
  EXPECT_EQ(text, "PC1_F0001;;*") << "a contact never synced has no item ID";

  BecomePartner();
  // Eve's item ID is an empty text. She must not be taken for the contact of the entry
  // "PC1_F0001;;*", whose item ID is empty too.
  Contact(s_.archiveContacts, "Eve", "");
  const auto target = App(s_.archiveCalendar, {});
  // The second entry names a folder ID that is not in the map, so both an unknown contact and an
  // unknown folder are covered. Neither stops the import; each leaves one log line.
  ItemGeneral::ImportLinks(g(), target, text + "PC9_F0001;PC9_000001;*");
  EXPECT_THAT(Names(target), IsEmpty());
  EXPECT_THAT(LogWith("could not be found"),
              ElementsAre("ItemGeneral.ImportLinks: Link from IDs PC1_F0001; could not be found",
                          "ItemGeneral.ImportLinks: Link from IDs PC9_F0001;PC9_000001 could not "
                          "be found"));
}

TEST_F(LinksTest, AnEmptyTextOnlyRemovesTheLinks) {
  const auto anna = Contact(s_.contacts, "Anna", "PC1_000001");
  const auto app = App(s_.calendar, {anna});
  // With no entries to create, the old links still go, and the line announcing links to be created
  // is not logged.
  ItemGeneral::ImportLinks(g(), app, "");
  EXPECT_THAT(Names(app), IsEmpty());
  EXPECT_THAT(LogWith("ImportLinks"), IsEmpty());
}

TEST_F(LinksTest, FromOutlook2013OnNothingIsWrittenOrChanged) {
  // The version and the year are changed together so that both describe the same Outlook.
  w_.SetVersion("15.0.0.0");
  g_->outlookYear = 2013;
  const auto anna = Contact(s_.contacts, "Anna", "PC1_000001");
  const auto bob = Contact(s_.contacts, "Bob", "PC1_000002");
  const auto app = App(s_.calendar, {anna});
  EXPECT_EQ(ItemGeneral::GetLinksStr(g(), app), "");
  // Bob exists and his IDs are valid, so only the Outlook year can keep this import from replacing
  // Anna's link.
  ItemGeneral::ImportLinks(g(), app, "PC1_F0001;PC1_000002;*");
  EXPECT_THAT(Names(app), ElementsAre("Anna"));
  (void)bob;
}

}  // namespace
}  // namespace tov
