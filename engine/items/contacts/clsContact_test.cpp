/*
 * Drives clsContact against a simulated Outlook: binding a contact through CntItem, logging writes
 * of the bound contact, and giving it an ID through CreateContactID. The tests share the fixture's
 * Outlook world, standard folders, globals and folder monitor, and judge results by the wrapper's
 * state, the stored kx properties and the log. Log lines pile up within a test, so a count after a
 * loop covers the cases run before it. The table-driven cases run in order on that one world, and
 * some depend on what an earlier case left behind.
 */
#include "engine/items/contacts/clsContact.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/items/contacts/Contact_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/MapiErrors.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

using ContactTest = ContactWorldTest;

// A new contact takes the folder of the open explorer when that is a contacts folder, here Family.
// With a mail folder open it falls back to Contacts and logs the difference. A contact that
// already has an ID stays in Contacts even while the explorer shows Family.
TEST_F(ContactTest, CntItemBindsTheOutlookContactToItsFolder) {
  enum class Explorer { kNone, kInbox, kFamily };
  struct Case {
    const char* name;
    bool has_id;
    bool library_view;
    bool folder_given;
    Explorer explorer;
    const char* folder;
    bool different_line;
  };
  const Case cases[] = {
      {"library contact, folder given", true, true, true, Explorer::kNone, "Contacts", false},
      {"new, explorer on a mail folder", false, false, false, Explorer::kInbox, "Contacts", true},
      {"new, explorer on contacts", false, false, false, Explorer::kFamily, "Family", false},
      {"not new, explorer on contacts", true, false, false, Explorer::kFamily, "Contacts", false},
      {"new, no explorer", false, false, false, Explorer::kNone, "Contacts", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The explorer outlives the loop pass, so every case puts it in the state it needs instead of
    // inheriting the previous one.
    if (c.explorer == Explorer::kNone) w_.User().CloseExplorer();
    if (c.explorer == Explorer::kInbox) w_.User().SwitchFolder(s_.inbox);
    if (c.explorer == Explorer::kFamily) w_.User().SwitchFolder(s_.family);
    const ol::mapi::Message m = Anna(c.has_id ? "PCA_000001" : "");
    // The wrapper must accept both the library message and the Outlook item made from it. The
    // TypeName check below expects ContactItem in either case.
    const ol::Object given = c.library_view ? ol::Object(m) : ol::Object(ol::Item::From(m));
    // Counted before wrapping, so that the check at the end of the pass sees just the lines this
    // case added.
    const size_t lines = LogWith("is different from the Contact Fld").size();
    auto cnt = Wrap(given, c.folder_given ? s_.contacts : ol::mapi::Folder());
    EXPECT_EQ(cnt->item().TypeName(), "ContactItem");
    EXPECT_EQ(cnt->item().EntryID(), m.EntryID());
    EXPECT_EQ(cnt->Folder().Name(), c.folder);
    EXPECT_EQ(cnt->IsNew(), !c.has_id);
    EXPECT_EQ(cnt->IsSynced(), std::string(c.folder) == "Contacts");
    EXPECT_EQ(LogWith("is different from the Contact Fld").size(),
              lines + (c.different_line ? 1 : 0));
  }
  // Exactly one line over the five cases: the Inbox case is the one that logs a difference.
  EXPECT_THAT(
      LogWith("is different from the Contact Fld"),
      ElementsAre(HasSubstr(
          "clsContact.CntItem: Current Fld Inbox is different from the Contact Fld:!Contacts")));
  EXPECT_THAT(LogWith("clsContact.CntItem: Berg, Anna ID: PCA_000001 in folder: Contacts"),
              ::testing::Not(IsEmpty()));
}

TEST_F(ContactTest, CntItemResetsTheEventSourceAndReadsTheNameAsLastSent) {
  struct Case {
    const char* first;
    const char* last;
    const char* company;
    const char* display;
  };
  // The display name joins first and last name with a space, so an empty first name gives " Berg"
  // with the space kept. The company stands in when both names are empty, and with that empty too
  // the result is "".
  const Case cases[] = {
      {"Anna", "Berg", "Acme", "Anna Berg"},
      {"", "Berg", "Acme", " Berg"},
      {"", "", "Acme", "Acme"},
      {"", "", "", ""},
  };
  for (const auto& c : cases) {
    // LastName is set to "Now" while kxLastName holds another value. LastNameOld must return the
    // kx value, which shows that the name is not read from the current contact field.
    const auto m = w_.NewItem(s_.contacts)
                       .Set("LastName", "Now")
                       .Named(ol::kProgramSet, "kxFirstName", c.first)
                       .Named(ol::kProgramSet, "kxLastName", c.last)
                       .Named(ol::kProgramSet, "kxCompanyName", c.company)
                       .Save();
    clsContact cnt(*g_);
    // Set to something other than kItemEvent first; otherwise the check after CntItem could pass
    // without any reset.
    cnt.EventSource(clsContact::kSyncData);
    cnt.CntItem(m, s_.contacts);
    EXPECT_EQ(cnt.EventSource(), clsContact::kItemEvent);
    EXPECT_EQ(cnt.DisplayName(), c.display);
    EXPECT_EQ(cnt.LastNameOld(), c.last);
    EXPECT_FALSE(cnt.IsShared());
  }
}

TEST_F(ContactTest, CntItemLogsItsStepAndRaisesTheErrorAgain) {
  const auto m = Anna();
  // Makes the monitor's read of kxCategories fail with error 5 while CntItem runs. The same number
  // must reach the caller and appear in one log line.
  mon_->read_faults["kxCategories"] = 5;
  clsContact cnt(*g_);
  const int32_t raised = os::testing::ErrorOf([&] { cnt.CntItem(m, s_.contacts); });
  EXPECT_EQ(raised, 5);
  EXPECT_THAT(LogWith("clsContact.CntItem: error#(NS): 5"),
              ElementsAre(HasSubstr("Typename: RDOContactItem Linenr: 8")));
}

TEST_F(ContactTest, TheWrapperLogsWritesOfItsContact) {
  const auto m = Anna();
  auto cnt = Wrap(m, s_.contacts);
  m.Set("JobTitle", "Chemist");
  m.Save();
  EXPECT_THAT(LogWith("clsContact:moOlContactItem_write event van contact Anna Berg"),
              ElementsAre(HasSubstr("Anna Berg")));
  // Destroying the wrapper must end its listening. The second save therefore adds no line and the
  // total stays at 1.
  cnt.reset();
  m.Set("JobTitle", "Pilot");
  m.Save();
  EXPECT_EQ(LogWith("moOlContactItem_write").size(), 1u);
}

// ---------------------------------------------------------------------------
// The item ID

TEST_F(ContactTest, CreateContactIDSavesTheIDAndTheFormsMessageClassAtOnce) {
  struct Case {
    const char* message_class;
    const char* kept;  // kxOrgMsgcls
  };
  // The class is kept in kxOrgMsgcls unless it equals "IPM.Contact" exactly. The comparison is
  // case-sensitive, so "IPM.CONTACT" counts as a custom class.
  const Case cases[] = {
      {"IPM.Contact", ""},
      {"IPM.Contact.Sales", "IPM.Contact.Sales"},
      {"IPM.CONTACT", "IPM.CONTACT"},
  };
  for (const auto& c : cases) {
    const auto m = Anna("");
    m.MessageClass(c.message_class);
    m.Save();
    // Reset in every pass, so each case expects PCA_000007: the number is padded to six digits
    // after the prefix.
    mon_->next_id = 7;
    auto cnt = Wrap(m, s_.contacts);
    cnt->EventSource(clsContact::kNewItem);
    EXPECT_EQ(cnt->CreateContactID(), "PCA_000007");
    // A clean item shows that the ID was saved inside CreateContactID and does not wait for a
    // later save by the caller.
    EXPECT_FALSE(Dirty(m));
    EXPECT_EQ(Named(m, "kxSCid"), "PCA_000007");
    EXPECT_EQ(Named(m, "kxOrgMsgcls"), c.kept);
    EXPECT_EQ(cnt->CustomMsgClass(), std::string(c.kept) != "");
  }
  EXPECT_EQ(mon_->calls.back(), "GetNextItemID(LastContactID,1)");
  EXPECT_THAT(LogWith("clsContact:CreateContactID: PCA_000007 created for:Anna Berg"),
              ::testing::SizeIs(3));
}

TEST_F(ContactTest, CreateContactIDTriesTheSaveOnceMore) {
  struct Case {
    const char* name;
    int32_t code;
    int failures;
    const char* result;
    bool box;
  };
  const int32_t changed = ol::hr::kObjectChanged;
  // Order matters in the last two rows: the box shown for the third case has its chkBox ticked,
  // and the fourth expects no box for the same failure. The casts are needed because 0x80004005
  // does not fit in int32_t, and brace initialization rejects the narrowing.
  const Case cases[] = {
      {"one failure", static_cast<int32_t>(0x80004005), 1, "PCA_000007", false},
      {"changed twice", changed, 2, "", false},
      {"another code twice", static_cast<int32_t>(0x80004005), 2, "", true},
      {"another code twice again", static_cast<int32_t>(0x80004005), 2, "", false},
  };
  forms::testing::ScriptedUi user(machine_);
  user.On("frmMessage").Check("chkBox").Click("cmdOk");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto m = Anna("");
    mon_->next_id = 7;
    auto cnt = Wrap(m, s_.contacts);
    const size_t boxes = user.ShownNamed("frmMessage").size();
    // The fault is tied to this contact's entry ID and fails the given number of saves. With 1 the
    // retry succeeds; with 2 both attempts fail and the ID comes back empty.
    w_.Faults().Fail(ol::Op::Save, c.code, c.failures, m.EntryID());
    EXPECT_EQ(cnt->CreateContactID(), c.result);
    // After a double failure the property must be empty as well, so no ID stays on the contact
    // that the caller was not given.
    EXPECT_EQ(Named(m, "kxSCid"), c.result);
    EXPECT_EQ(cnt->item().EntryID(), m.EntryID());
    EXPECT_EQ(user.ShownNamed("frmMessage").size(), boxes + (c.box ? 1 : 0));
    // Drops the fault so that it cannot reach into the next case.
    w_.Faults().Clear();
  }
  // Each of the four cases fails its first save, hence four retry lines. The second failure then
  // splits them: one "changed" line and two for the other code.
  EXPECT_THAT(LogWith("trying to save contactID. Retrying. Error = "), ::testing::SizeIs(4));
  EXPECT_THAT(LogWith("clsContact:CreateContactID: saving failed again because item has been "
                      "changed"),
              ::testing::SizeIs(1));
  EXPECT_THAT(LogWith("clsContact:CreateContactID: 2e try failed. Error#(NS) "),
              ::testing::SizeIs(2));
  // Logged twice although the box appears once, so this line does not prove that a box was shown.
  EXPECT_THAT(LogWith("clsContact:CreateContactID: unable to save notification will be shown"),
              ::testing::SizeIs(2));
  const auto shown = user.ShownNamed("frmMessage");
  // Stops the test here, because back() on an empty vector is undefined.
  ASSERT_FALSE(shown.empty());
  EXPECT_THAT(shown.back().Text("lblMessage"),
              HasSubstr("Tovimer is trying to sync contact 'Anna Berg'"));
}

}  // namespace
}  // namespace tov::testing
