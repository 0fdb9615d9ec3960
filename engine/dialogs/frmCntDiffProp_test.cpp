// The contact windows: one differing property, both contacts side by side,
// a contact found in another folder, and an older update from a handheld.
#include "engine/dialogs/frmCntDiffProp.h"

#include <gtest/gtest.h>

#include "engine/control/clsManager.h"
#include "engine/dialogs/ConflictDialog_testing.h"
#include "engine/dialogs/frmCntImpPDA.h"
#include "engine/dialogs/frmCntOtherFnd.h"
#include "engine/dialogs/frmCntShowBoth.h"
#include "lang/clsAddinLang.h"

namespace tov {
namespace {

// Runs the contact questions against scripted clicks. A test fills a window's public fields,
// queues the clicks for that window's name in ui_, and only then calls Ask, which shows the window
// and returns a record of its caption, texts and positions. Answers are read from the window's own
// fields afterwards, so a test that needs them keeps the window itself.
class ContactWindowsTest : public testing::ConflictWindowTest {
 protected:
  // One difference to ask about: key becomes PropName, here is this computer's value and there the
  // partner's. A display_item of 5 makes it a distribution list; the 0 that shorter initialisers
  // leave makes it a contact.
  struct Values {
    const char* key;
    Variant here, there;
    int16_t display_item = 0;
  };
  // Shows one difference and answers it with a plain OK, so the preset options stand. Only the
  // record comes back: tests use this for what is displayed, not for the choice made. The partner,
  // folder, contact and property names are the same for each call.
  forms::testing::ShownRecord Difference(const Values& v) {
    auto w = g_.machine().Service<CntDiffPropWindows>().New(g_);
    w->CompName = "PC2";
    w->FldPathOther = "Personal Folders-Contacts";
    w->DisplayName = "Ann Lee";
    w->PropDisplayName = "Title";
    w->PropName = v.key;
    w->PropThis = v.here;
    w->PropOther = v.there;
    w->DisplayItem = v.display_item;
    // The click has to be queued before Ask shows the window.
    ui_.On("frmCntDiffProp").Click("cmdOK");
    return Ask(*w);
  }
};

// Checks how raw values turn into display text, and that the two update options repeat that text
// crosswise: updating this computer names the partner's value, and updating the others names the
// value held here.
TEST_F(ContactWindowsTest, TheValuesAsShownAndTheOptionsThatFollow) {
  struct Case {
    Values v;
    const char* here;
    const char* there;
    const char* upd_this;
    const char* upd_other;
  };
  // 19 characters, a line break, then 21 more. The break is dropped with nothing put in its place,
  // and the first 30 characters remain (19 from the first line, 11 from the second). The three
  // dots come on top of the 30.
  const std::string forty = "1234567890123456789\r\n01234567890123456789X";
  const Case cases[] = {
      {{"Title", Variant(forty), Variant("")},
       "123456789012345678901234567890...",
       "no value",
       "Update the property on this computer to no value",
       "Update the property on the other computer(s) to 123456789012345678901234567890..."},
      {{"MemberIsOnOther", Variant(""), Variant("ann@x.example"), 5},
       "does not exist",
       "ann@x.example",
       "ADD this member to the DL on THIS computer",
       "REMOVE this member from the DL on the OTHER computer(s)"},
      {{"MemberIsOnThis", Variant("ann@x.example"), Variant(""), 5},
       "ann@x.example",
       "does not exist",
       "REMOVE this member from the DL on THIS computer",
       "ADD this member to the DL on the OTHER computer(s)"},
      {{"FlagStatus", Variant(""), Variant("2")}, "no flag", "flag is set", nullptr, nullptr},
      {{"Sensitivity", Variant("x"), Variant("2")}, "x", "Private", nullptr, nullptr},
      {{"SelectedMailingAddress", Variant(int32_t{1}), Variant("")},
       "home address",
       "no value",
       nullptr,
       nullptr},
  };
  for (const Case& c : cases) {
    const auto shown = Difference(c.v);
    EXPECT_EQ(shown.Text("lblPropThis"), c.here) << c.v.key;
    EXPECT_EQ(shown.Text("lblPropOther"), c.there) << c.v.key;
    // A null upd_this marks a case that checks the two values only; upd_other is then null as well
    // and must not be compared.
    if (c.upd_this) {
      EXPECT_EQ(shown.Text("optUpdThis"), c.upd_this) << c.v.key;
      EXPECT_EQ(shown.Text("optUpdOther"), c.upd_other) << c.v.key;
    }
  }
}

TEST_F(ContactWindowsTest, AListHidesBothContactsAndTheSentenceRunsOnOneLine) {
  const auto contact = Difference({"Title", Variant("Dr"), Variant("Prof")});
  EXPECT_EQ(contact.caption, "Tovimer contact comparison");
  EXPECT_EQ(contact.Text("cmdShowBothCnts"), "Show both contacts...");
  EXPECT_EQ(contact.Text("cmdCompareOptions"), "Compare Options...");
  EXPECT_EQ(contact.Text("lblExplain2"),
            "from computer PC2 with the same folder on this computer and finds the following "
            "difference:");
  // The five labels form one sentence, with the property and contact names between fixed words.
  // Each label must start exactly where the one before it ends, whatever the width of its text.
  const char* line[] = {"lblDiff", "lblProp", "lblDiff2", "lblCntDisplayName", "lblDiff3"};
  for (size_t i = 1; i < 5; ++i) {
    const auto* before = contact.Control(line[i - 1]);
    EXPECT_EQ(contact.Control(line[i])->at.left, before->at.left + before->at.width) << line[i];
  }

  // The same property key with a display_item of 5 changes the caption and the options button, and
  // the button for both contacts is absent from the record, so Control gives null.
  const auto list = Difference({"Title", Variant("a"), Variant("b"), 5});
  EXPECT_EQ(list.caption, "Tovimer Distribution List comparison");
  EXPECT_EQ(list.Control("cmdShowBothCnts"), nullptr);
  EXPECT_EQ(list.Text("cmdCompareOptions"), "Compare folders options...");
}

// Picking the others and "same" gives 1 in both Choice and ChoicePropDiff. Nothing is clicked in
// the frame for the other contacts, so ChoiceDiffNow has to stay 0: the two "same" answers are
// independent.
TEST_F(ContactWindowsTest, TheSameChoiceForTheOtherProperties) {
  auto w = g_.machine().Service<CntDiffPropWindows>().New(g_);
  w->CompName = "PC2";
  ui_.On("frmCntDiffProp").Click("optUpdOther").Click("optSame").Click("cmdOK");
  Ask(*w);
  EXPECT_EQ(w->Choice, 1);
  EXPECT_EQ(w->ChoicePropDiff, 1);
  EXPECT_EQ(w->ChoiceDiffNow, 0);
}

// Calls FillContactText directly on a window that is never shown. The expected strings pin down
// the line breaks as well as the order, which is that of the groups in the listing and not the
// order in which the properties were set here.
TEST_F(ContactWindowsTest, TheListingOfAContact) {
  const auto full = world_.NewItem(s_.contacts)
                        .Set("LastName", "Lee")
                        .Set("Title", "Dr")
                        .Set("HomeAddressCity", "Utrecht")
                        .Set("Email1Address", "ann@x.example")
                        .Set("SelectedMailingAddress", int32_t{2})
                        .Set("Gender", int32_t{1})
                        .Set("User3", "u3")
                        .Set("Birthday", *os::date::ParseFixed("5/6/1970"))
                        .Set("Sensitivity", int32_t{2})
                        .Set("Body", "notes")
                        .Save();
  frmCntShowBoth w(g_);
  // The contact must be put into the wrapper first, because FillContactText reads it back through
  // Item().
  auto listing = [&](const ol::mapi::Message& contact) {
    ol::mapi::SafeContactItem safe;
    safe.Item(contact);
    return w.FillContactText(safe);
  };
  // Without a first name the text starts with a break. Each group with values then closes with one
  // break and the next property opens with another, which makes the empty line. The notes are the
  // last group, so no break follows them.
  EXPECT_EQ(listing(full),
            "\r\nLastName: Lee\r\nTitle: Dr\r\n"
            "\r\nHomeAddress, City: Utrecht\r\n"
            "\r\nEmail1 Address: ann@x.example\r\nSelected MailingAddress: business address\r\n"
            "\r\nBirthday: 5/6/1970\r\nGender: 1\r\nUser: u3\r\n"
            "\r\nSensitivity: Private\r\n"
            "\r\nNotes: notes");
  // An item with nothing set gives an empty text, with no labels and no stray breaks.
  const auto bare = world_.NewItem(s_.contacts).Save();
  EXPECT_EQ(listing(bare), "");
  // The first name is the one property without a break before it. Categories is not the last
  // group, so its line still ends with a break, although no notes follow.
  const auto named =
      world_.NewItem(s_.contacts).Set("FirstName", "Ann").Set("Categories", "A").Save();
  EXPECT_EQ(listing(named), "FirstName: Ann\r\n\r\nCategories: A\r\n");
  // The four user fields share one label; no first name, so a break first.
  const auto users = world_.NewItem(s_.contacts)
                         .Set("User1", "u1")
                         .Set("User2", "u2")
                         .Set("User3", "u3")
                         .Set("User4", "u4")
                         .Save();
  EXPECT_EQ(listing(users), "\r\nUser: u1\r\nUser: u2\r\nUser: u3\r\nUser: u4\r\n");
}

// Two clicks must give two separate listings, both still open after the question has been
// answered. OK then stores 0, the preset option, over the skip that Choice starts with.
TEST_F(ContactWindowsTest, EachClickOpensOneMoreListingThatOutlivesTheQuestion) {
  const auto ann = world_.NewItem(s_.contacts).Set("FirstName", "Ann").Save();
  const auto bob = world_.NewItem(s_.contacts).Set("FirstName", "Bob").Save();
  auto w = g_.machine().Service<CntDiffPropWindows>().New(g_);
  w->CompName = "PC2";
  w->redCntOnThis.Item(ann);
  w->redCntOnOther.Item(bob);
  ui_.On("frmCntDiffProp").Click("cmdShowBothCnts").Click("cmdShowBothCnts").Click("cmdOK");
  // One LeaveOpen for each listing the two clicks will open, queued before Ask like the clicks.
  ui_.LeaveOpen("frmCntShowBoth").LeaveOpen("frmCntShowBoth");
  Ask(*w);
  EXPECT_EQ(w->Choice, 0);
  const auto both = ui_.ShownNamed("frmCntShowBoth");
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(both[0].caption, "All contact properties on both computers");
  EXPECT_EQ(both[0].Text("txtThis"), "FirstName: Ann\r\n");
  EXPECT_EQ(both[0].Text("txtOther"), "FirstName: Bob\r\n");
  EXPECT_EQ(both[0].Text("lblOther"), "on computer PC2");
  EXPECT_EQ(both[1].result, "open");
  // The result changes from "open" to "code" once the program, and not the user, has unloaded the
  // listing.
  frmCntShowBoth::UnloadAll(g_);
  EXPECT_EQ(ui_.ShownNamed("frmCntShowBoth")[1].result, "code");
}

TEST_F(ContactWindowsTest, ClosingTheEngineUnloadsTheListingsLeftOpen) {
  const auto ann = world_.NewItem(s_.contacts).Set("FirstName", "Ann").Save();
  auto w = g_.machine().Service<CntDiffPropWindows>().New(g_);
  w->CompName = "PC2";
  w->redCntOnThis.Item(ann);
  w->redCntOnOther.Item(ann);
  ui_.On("frmCntDiffProp").Click("cmdShowBothCnts").Click("cmdOK");
  ui_.LeaveOpen("frmCntShowBoth");
  Ask(*w);
  ASSERT_EQ(ui_.ShownNamed("frmCntShowBoth").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("frmCntShowBoth")[0].result, "open");
  // The question window is released first, so that what is checked below is the clean-up of a
  // listing whose question no longer exists.
  w.reset();
  g_.goManager = std::make_shared<clsManager>(g_);
  g_.CleanUpGlobals();
  EXPECT_EQ(ui_.ShownNamed("frmCntShowBoth")[0].result, "code");
}

// In German the item words stay English, "Contact" in the label and "contact" in the skip option.
// The move options name the destination: this computer's contact goes to the partner's "Clients",
// the partner's to "Kunden" here.
TEST_F(ContactWindowsTest, AContactInAnotherFolderKeepsItsFixedWords) {
  g_.lang->InitLang(1031);
  auto w = g_.machine().Service<CntOtherFndWindows>().New(g_);
  w->CompName = "PC2";
  w->FldNameThis = "Kunden";
  w->FldNameOther = "Clients";
  ui_.On("frmCntOtherFnd").Click("optCpyOther").Click("cmdOK");
  const auto shown = Ask(*w);
  EXPECT_EQ(w->Choice, frmCntOtherFnd::kCopyOther);
  EXPECT_EQ(shown.Text("lblDiff"), "Element (Contact):");
  EXPECT_EQ(shown.Text("optSkip"), "Dieses Element (contact) jetzt überspringen");
  EXPECT_NE(shown.Text("optMovThis").find("Clients"), std::string::npos);
  EXPECT_NE(shown.Text("optMovOther").find("Kunden"), std::string::npos);
  // The name follows the longer German word and still ends with the path.
  const auto* label = shown.Control("lblDiff");
  const auto* name = shown.Control("lblCntDisplayName");
  const auto* path = shown.Control("lblFldPathOther");
  // 150 is the gap that Form_Load leaves between the label and the name.
  EXPECT_EQ(name->at.left, label->at.left + label->at.width + 150);
  EXPECT_EQ(name->at.left + name->at.width, path->at.left + path->at.width);
}

// The tick box and the choice are separate: ticking stores 14 in IsSameForNextImports, while OK
// stores 15 in Choice because ignoring is the preset option.
TEST_F(ContactWindowsTest, AnOlderUpdateFromAHandheld) {
  const auto ann =
      world_.NewItem(s_.contacts).Set("FirstName", "Ann").Set("FileAs", "Lee, Ann").Save();
  frmCntImpPDA w(g_);
  w.CompName = "PC2";
  w.redCntOnThis.Item(ann);
  ui_.On("frmCntImpPDA").Click("chkOtherImp").Click("cmdOK");
  const auto shown = Ask(w);
  EXPECT_EQ(w.Choice, frmCntImpPDA::kIgnore);
  EXPECT_EQ(w.IsSameForNextImports, 14);
  // Finding the text at position 0 is a prefix test; the rest of the explanation is left
  // unchecked.
  EXPECT_EQ(shown.Text("lblExpl").rfind("Tovimer is processing an update for contact Lee, Ann. "
                                        "This contact has been updated on computer PC2",
                                        0),
            0u);
}

}  // namespace
}  // namespace tov
