/*
 * Runs the logical ID search against a test Outlook profile, with a processor that counts how
 * often the tags are looked up. A table of small folders pins down which contacts pass the filter
 * and the re-check; further tests follow the kept tags from folder to folder, the Outlook 2000
 * path, an unknown property name and a failure. The last two go through the callers of the search,
 * duplicate removal and the question about an added item. Most checks rest on the result, the
 * look-up count and the log together, since an error in the search is logged and not raised.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/clsAddedItem.h"
#include "engine/items/contacts/Contact_testing.h"
#include "engine/items/contacts/clsContactProcessor.h"
#include "platform/forms/Forms_testing.h"

namespace tov::testing {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

// The real search, counting its look-ups of the store's tags.
class CountingProcessor : public clsContactProcessor {
 public:
  using clsContactProcessor::clsContactProcessor;
  int lookups = 0;

 protected:
  // Counted before the real look-up runs, so one that finds nothing counts as well.
  bool LookUpLogicalIDTags(const ol::mapi::Folder& f, const ol::mapi::Items& items, int32_t& email,
                           int32_t& scid) override {
    ++lookups;
    return clsContactProcessor::LookUpLogicalIDTags(f, items, email, scid);
  }
};

// Describes one item to put in a folder. An empty field is not written at all, whereas an empty id
// writes an empty kxSCid; only nullptr leaves that property off. The search treats these two
// differently.
struct Person {
  const char* subject;
  const char* first = "";
  const char* last = "";
  const char* company = "";
  const char* email = "";
  const char* id = "PC1_000001";  // nullptr: no kxSCid at all
  const char* message_class = "IPM.Contact";
};

class ContactSearchTest : public ContactWorldTest {
 protected:
  // Puts the counting processor in the globals as well as in proc_, so that the folder monitor and
  // the added item reach the same object as the tests. counting_ keeps the derived type for
  // reading the count.
  ContactSearchTest() {
    g_->goCntProc = proc_ = counting_ = std::make_shared<CountingProcessor>(*g_);
  }
  // Writes only fields that have text, so a contact without a company lacks the property instead
  // of holding an empty one.
  ol::mapi::Message Put(const ol::mapi::Folder& f, const Person& p) {
    auto b = w_.NewItem(f).Set("MessageClass", p.message_class).Set("Subject", p.subject);
    const std::pair<const char*, const char*> fields[] = {{"FirstName", p.first},
                                                          {"LastName", p.last},
                                                          {"CompanyName", p.company},
                                                          {"Email1Address", p.email}};
    for (const auto& [name, value] : fields)
      if (*value) b.Set(name, value);
    if (p.id) b.Named(ol::kProgramSet, "kxSCid", p.id);
    return b.Save();
  }
  ol::mapi::Folder NewFolder(const std::string& name, const ol::mapi::Folder& parent) {
    return w_.User().AddFolder(parent, name, Variant(int32_t{10}));
  }
  static std::vector<std::string> Subjects(const std::vector<ol::mapi::Message>& items) {
    std::vector<std::string> out;
    for (const auto& m : items) out.push_back(m.Subject());
    return out;
  }

  std::shared_ptr<CountingProcessor> counting_;
};

TEST_F(ContactSearchTest, TheSearchFindsByTheFourPartsAndRechecksEachCandidate) {
  // One folder of people and one search in it. The parts are in the order first name, last name,
  // company, e-mail. Without restrict only the first entry of found is compared, as the search
  // then gives a single item.
  struct Case {
    const char* name;
    std::vector<Person> people;
    const char* parts[4];
    bool no_kxscid = false;
    bool restrict = false;
    std::vector<std::string> found;  // subjects
    bool duplicates_in = false;
    bool duplicates = false;
  };
  // Filter and re-check are told apart by blanks. Asked for "ANN ", the filter drops "ann", which
  // lacks the blank, and passes "Ann "; the re-check then trims and ignores case. Asked for "Ann
  // ", a contact "ANN" is lost in the filter although the re-check would accept it. With all parts
  // empty every contact with a usable ID gets through, and the re-check alone keeps the blank
  // ones.
  const Case cases[] = {
      {"all parts empty: only contacts with all four blank",
       {{"blank"}, {"blanks", "  ", " "}, {"ann", "Ann"}, {"acme", "", "", "Acme"}},
       {"", "", "", ""},
       false,
       true,
       {"blank", "blanks"}},
      {"case and end blanks count in the re-check only",
       {{"ann", "ann", "Berg"}, {"ann blank", "Ann ", "Berg"}},
       {"ANN ", "Berg", "", ""},
       false,
       true,
       {"ann blank"}},
      {"a part keeps its blanks in the filter",
       {{"ann", "ANN", "Berg"}},
       {"Ann ", "BERG", "", ""},
       false,
       false,
       {}},
      {"case is the store's and the re-check's to ignore",
       {{"ann", "ANN", "Berg"}},
       {"Ann", "BERG", "", ""},
       false,
       false,
       {"ann"}},
      {"duplicateID never found",
       {{"dup", "Ann", "Berg", "", "", "duplicateID"}},
       {"Ann", "Berg", "", ""},
       false,
       true,
       {}},
      {"two matches: the first, with duplicates",
       {{"first", "Ann", "Berg", "Acme", "ann@x.org"},
        {"other", "Bob", "Berg", "Acme", "ann@x.org"},
        {"second", "Ann", "Berg", "Acme", "ANN@X.ORG"}},
       {"Ann", "Berg", "Acme", "ann@x.org"},
       false,
       false,
       {"first"},
       false,
       true},
      {"one match leaves the flag as given",
       {{"first", "Ann", "Berg"}},
       {"Ann", "Berg", "", ""},
       false,
       false,
       {"first"},
       true,
       true},
      {"one match does not set the flag",
       {{"first", "Ann", "Berg"}, {"company", "Ann", "Berg", "Acme"}},
       {"Ann", "Berg", "", ""},
       false,
       false,
       {"first"}},
      {"no match: an empty collection", {{"bob", "Bob"}}, {"Ann", "", "", ""}, false, true, {}},
      {"every match, the searched one included",
       {{"a1", "Ann", "Berg"}, {"b", "Bob", "Berg"}, {"a2", "Ann", "Berg"}, {"a3", "Ann", "Berg"}},
       {"Ann", "Berg", "", ""},
       false,
       true,
       {"a1", "a2", "a3"}},
      {"a distribution list never matches",
       {{"list", "", "", "", "", "PC1_000009", "IPM.DistList"}, {"blank"}},
       {"", "", "", ""},
       false,
       true,
       {"blank"}},
      {"a contact without kxSCid is no candidate",
       {{"never synced", "Ann", "Berg", "", "", nullptr}, {"synced", "Ann", "Berg"}},
       {"Ann", "Berg", "", ""},
       false,
       true,
       {"synced"}},
      {"only contacts whose ID is empty",
       {{"with ID", "Ann", "Berg"}, {"cleared", "Ann", "Berg", "", "", ""}},
       {"Ann", "Berg", "", ""},
       true,
       true,
       {"cleared"}},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A folder for each case keeps its people away from the next one, and the new name also makes
    // the search look up its tags afresh.
    const ol::mapi::Folder f = NewFolder("Case " + std::to_string(++n), s_.contacts);
    for (const Person& p : c.people) Put(f, p);
    // Starts from the value the case gives, because the search may raise the flag but must not
    // lower it.
    bool dups = c.duplicates_in;
    const auto found = proc_->FindCntOnLogicalID(f, c.parts[0], c.parts[1], c.parts[2], c.parts[3],
                                                 dups, c.no_kxscid, c.restrict);
    // The two result shapes exclude each other: a restricted search fills only the collection, the
    // other only the single item.
    if (c.restrict) {
      ASSERT_TRUE(found.items.has_value());
      EXPECT_THAT(Subjects(*found.items), ElementsAreArray(c.found));
      EXPECT_TRUE(found.item.IsNothing());
    } else {
      EXPECT_FALSE(found.items.has_value());
      if (c.found.empty())
        EXPECT_TRUE(found.item.IsNothing());
      else
        EXPECT_EQ(found.item.Subject(), c.found[0]);
    }
    EXPECT_EQ(dups, c.duplicates);
  }
  // The search catches its own errors, so a case that expects nothing would also pass after a
  // failure. An empty error log rules that out.
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// Named-property IDs differ between stores, so the tags are kept for one
// folder of one store: a folder of the same name in another store, or one of
// another name, looks them up again.
TEST_F(ContactSearchTest, TheTagsAreLookedUpOncePerFolderOfAStore) {
  // The Archive store meets other names first, so its IDs differ.
  w_.NewItem(s_.archiveContacts)
      .Named(ol::kProgramSet, "kxFldID", "X")
      .Set("Email2Address", "b@x.org")
      .Save();
  Put(s_.archiveContacts, {"archived", "Ann", "Berg", "", "ann@x.org", "PC1_000002"});
  Put(s_.contacts, {"personal", "Ann", "Berg", "", "ann@x.org"});
  const ol::mapi::Utils& utils = g_->goredUtil->utils;
  // Without different IDs in the two stores, tags wrongly kept from one would still work in the
  // other and the steps below would prove nothing.
  ASSERT_NE(utils.GetIDsFromNames(s_.contacts, ol::kProgramSet, "kxSCid", false),
            utils.GetIDsFromNames(s_.archiveContacts, ol::kProgramSet, "kxSCid", false));
  ASSERT_NE(utils.GetIDsFromNames(s_.contacts, ol::kPsAddress, 0x8083, false),
            utils.GetIDsFromNames(s_.archiveContacts, ol::kPsAddress, 0x8083, false));
  // Stays without items, so that a search in it returns before the tags are considered.
  const ol::mapi::Folder empty = NewFolder("Empty", s_.contacts);
  const ol::mapi::Folder club = NewFolder("Club", s_.contacts);
  Put(club, {"club", "Ann", "Berg", "", "ann@x.org"});

  auto find = [&](const ol::mapi::Folder& f) {
    bool dups = false;
    const auto found =
        proc_->FindCntOnLogicalID(f, "Ann", "Berg", "", "ann@x.org", dups, false, false);
    return found.item.IsNothing() ? std::string("nothing") : found.item.Subject();
  };
  // The look-up count is the running total after the step, not the number made by it.
  struct Step {
    const ol::mapi::Folder* folder;
    const char* found;
    int lookups;
  };
  // The empty folder leaves the count at 1 and the tags of the contacts folder in place, so the
  // fourth step needs no new look-up. Club and the archive add one each. Going back to the
  // contacts folder adds another, since only the last folder's tags are kept.
  const Step steps[] = {
      {&s_.contacts, "personal", 1},
      {&s_.contacts, "personal", 1},
      {&empty, "nothing", 1},
      {&s_.contacts, "personal", 1},
      {&club, "club", 2},
      {&club, "club", 2},
      {&s_.archiveContacts, "archived", 3},
      {&s_.contacts, "personal", 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.folder->Name() + " " + s.found);
    EXPECT_EQ(find(*s.folder), s.found);
    EXPECT_EQ(counting_->lookups, s.lookups);
  }
}

// Under this version the IDs are read through a contact, and a distribution list does not serve.
TEST_F(ContactSearchTest, UnderOutlook2000AFolderWithoutAContactHasNoTags) {
  g_->outlookYear = 2000;
  const ol::mapi::Folder lists = NewFolder("Lists", s_.contacts);
  Put(lists, {"list", "", "", "", "", "PC1_000009", "IPM.DistList"});
  bool dups = false;
  const auto none = proc_->FindCntOnLogicalID(lists, "", "", "", "", dups, false, true);
  // No collection at all, although one was asked for: the look-up fails before the empty
  // collection is made. That differs from a search that ran and found nobody.
  EXPECT_FALSE(none.items.has_value());
  EXPECT_THAT(LogWith("clsCntProc.FindCntOnLogicalID: hex lPrEmailTag or lkxSCidTag tag in Lists "
                      "not set: no contactitem in this folder found while #items = 1"),
              SizeIs(1));
  // With a contact there the tags are read through it.
  Put(lists, {"ann", "Ann", "", "", "ann@x.org"});
  // The failed look-up left both tags at 0 for this folder, so the same folder name does not stop
  // a second attempt.
  const auto found =
      proc_->FindCntOnLogicalID(lists, "Ann", "", "", "ann@x.org", dups, false, false);
  ASSERT_FALSE(found.item.IsNothing());
  EXPECT_EQ(found.item.Subject(), "ann");
}

// A store that has never met kxSCid holds no candidate, and the tag is
// looked up again once it has.
TEST_F(ContactSearchTest, ANameTheStoreHasNotMetIsLookedUpAgain) {
  // Placed in the archive store, where this test has not yet saved an item with kxSCid.
  const ol::mapi::Folder f = NewFolder("Fresh", s_.archiveRoot);
  Put(f, {"unsynced", "Ann", "Berg", "", "", nullptr});
  bool dups = false;
  // The collection is there but empty, because the look-up itself succeeded and only the tag is
  // unknown. Reading it through the pointer relies on that.
  EXPECT_THAT(*proc_->FindCntOnLogicalID(f, "Ann", "Berg", "", "", dups, false, true).items,
              IsEmpty());
  Put(f, {"synced", "Ann", "Berg"});
  const auto found = proc_->FindCntOnLogicalID(f, "Ann", "Berg", "", "", dups, false, true);
  EXPECT_THAT(Subjects(*found.items), ElementsAre("synced"));
  // One look-up for each of the two searches: the unknown tag was not taken as settled after the
  // first.
  EXPECT_EQ(counting_->lookups, 2);
}

TEST_F(ContactSearchTest, AFailureIsReportedAndGivesNoCollection) {
  Put(s_.contacts, {"ann", "Ann"});
  const auto session = g_->goRDOSession;
  // The search checks the session only after its filter is set, so this failure comes late, with
  // the table already in use, and goes through the catch block.
  g_->goRDOSession.reset();
  bool dups = false;
  const auto found = proc_->FindCntOnLogicalID(s_.contacts, "Ann", "", "", "", dups, false, true);
  // Put back before the checks, so the rest of the fixture has its session again.
  g_->goRDOSession = session;
  // An empty collection would read as "no such contact", so a failed search must give none.
  EXPECT_FALSE(found.items.has_value());
  EXPECT_THAT(LogWith("error# 91 in proc: clsCntProc.FindCntOnLogicalID"), SizeIs(1));
}

TEST_F(ContactSearchTest, TheLogicalIDTextHasTheEmailLineLastWithoutABreak) {
  // The empty last name leaves no line behind, while the empty address still gets its label.
  EXPECT_EQ(proc_->GetLogicalIDString("Ann", "", "Acme", ""),
            "FirstName: Ann\r\nCompany Name: Acme\r\nEmail1 Address: ");
  EXPECT_EQ(proc_->GetLogicalIDString("", "", "", ""), "Email1 Address: ");
  EXPECT_EQ(proc_->GetLogicalIDString("Ann", "Berg", "", "a@x.org"),
            "FirstName: Ann\r\nLastName: Berg\r\nEmail1 Address: a@x.org");
}

// ---------------------------------------------------------------------------
// The folder monitor's duplicate checks through the real search

TEST_F(ContactSearchTest, DuplicateRemovalKeepsTheFirstOfThreeAndMovesTwoAside) {
  // Three contacts are the same person, the third only when case is ignored. Bob differs in the
  // first name alone, and the distribution list has none of the four parts; both have to stay.
  Put(s_.contacts, {"a1", "Ann", "Berg", "Acme", "ann@x.org", "PCA_000001"});
  Put(s_.contacts, {"list", "", "", "", "", "PCA_000009", "IPM.DistList"});
  Put(s_.contacts, {"a2", "Ann", "Berg", "Acme", "ann@x.org", "PCA_000002"});
  Put(s_.contacts, {"bob", "Bob", "Berg", "Acme", "ann@x.org", "PCA_000004"});
  Put(s_.contacts, {"a3", "ANN", "berg", "acme", "Ann@X.org", "PCA_000003"});

  EXPECT_EQ(mon_->RemDuplicatesInFld(s_.contacts, nullptr), 2);

  std::vector<std::string> left;
  for (const ol::mapi::Message& m : s_.contacts.Items()) left.push_back(m.Subject());
  EXPECT_THAT(left, ElementsAre("a1", "list", "bob"));
  // The copies leave in reverse order, the last one first, and the first contact is kept.
  EXPECT_THAT(mon_->calls, ElementsAre("ITMDEL(PCA_000003)", "ITMDEL(PCA_000002)"));
  EXPECT_THAT(LogWith("clsFldMon.RemDuplicatesInFld: 2 duplicate items found for item with "
                      "logID's: Ann; Berg; Acme; ann@x.org"),
              SizeIs(1));
  // Both the error line and the line about missing tags carry this name, so an empty result means
  // that each search ran normally.
  EXPECT_THAT(LogWith("FindCntOnLogicalID"), IsEmpty());
}

TEST_F(ContactSearchTest, TheAddedItemQuestionShowsTheContactsLogicalID) {
  // Has the same four parts as the added contact but another ID, so the two can only be matched by
  // logical ID.
  Put(s_.contacts, {"here", "Ann", "Berg", "Acme", "ann@x.org", "PCA_000001"});
  // The search finds the added contact itself too.
  const auto added = Put(s_.contacts, {"added", "Ann", "Berg", "Acme", "ann@x.org", "PCB_000005"});
  // Answers the question by script; it has to exist before the check that opens the form.
  forms::testing::ScriptedUi user(machine_);
  user.On("frmMessage").Click("cmdOk");
  clsAddedItem item(*g_);
  item.FldIn(s_.contacts);
  item.item(added);
  item.Action("NEWBYOTHER");
  item.IsActionSet(true);
  EXPECT_TRUE(item.IsInFldOnLogicalID());
  const auto shown = user.ShownNamed("frmMessage");
  // Exactly one question, even though the search gives both the contact already there and the
  // added one.
  ASSERT_THAT(shown, SizeIs(1));
  // The text comes from GetLogicalIDString, so its order is names, company and then the address,
  // with no break after the last line.
  EXPECT_THAT(shown[0].Text("lblMessage"),
              HasSubstr("FirstName: Ann\r\nLastName: Berg\r\nCompany Name: Acme\r\nEmail1 "
                        "Address: ann@x.org"));
}

}  // namespace
}  // namespace tov::testing
