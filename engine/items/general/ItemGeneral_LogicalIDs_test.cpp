/*
 * Checks the identifying texts of the item kinds, the date and number mirrors kept in named
 * properties, and the removal of parentheses. The items live in a simulated Outlook set to Berlin
 * time, so a conversion to GMT shows up in the expected texts. The mirror tests run through the
 * fixture's folder monitor, which holds the named properties and can be told to fail for one of
 * them. Error cases check the number and source raised as well as the lines logged.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/items/appointments/clsAppProcessor.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "engine/items/journal/clsJournalProcessor.h"
#include "platform/core/Error.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::SizeIs;

// Stands in for the journal processor with fixed times, whatever the item holds. The journal case
// thus checks only that the two texts are passed on and the subject is added.
class FakeJournal : public clsJournalProcessor {
 public:
  using clsJournalProcessor::clsJournalProcessor;
  void pmsgImportJournal(const std::string&, const std::string&, const std::string&,
                         clsComputer&) override {}
  void GetGMTstartEndTimes(const ol::Object&, std::string& s, std::string& e) override {
    s = "3/1/2024 8:00:00 AM";
    e = "3/1/2024 9:00:00 AM";
  }
};

// Sets up the folder monitor and the appointment processor but no journal processor. A test that
// reads journal items must set one, and one test relies on its absence.
class LogicalIDsTest : public testing::ItemWorldTest {
 protected:
  LogicalIDsTest() : ItemWorldTest("Europe/Berlin") {
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
    g_->goAppProc = std::make_shared<clsAppProcessor>(*g_);
  }

  std::vector<std::string> IDs(const ol::Object& item) {
    // Each text starts as "kept", so an expected "kept" means that GetItemLogicalIDs did not touch
    // that text.
    std::vector<std::string> ids(4, "kept");
    ItemGeneral::GetItemLogicalIDs(g(), item, ids[0], ids[1], ids[2], ids[3]);
    return ids;
  }
  // The parse result is used without a check, so the text must be a date that ParseFixed can read.
  static Date At(const char* text) { return *os::date::ParseFixed(text); }
};

TEST_F(LogicalIDsTest, EachKindHasItsFourTexts) {
  g_->goJournalProc = std::make_shared<FakeJournal>(*g_);
  // Blanks are put before, after or around the values, so that a missing trim would show in any of
  // the four.
  const auto contact = w_.NewItem(s_.contacts)
                           .Set("FirstName", " Anna ")
                           .Set("LastName", "Smith ")
                           .Set("CompanyName", " ACME")
                           .Set("Email1Address", " anna@example.org ")
                           .Save();
  EXPECT_THAT(IDs(contact), ElementsAre("Anna", "Smith", "ACME", "anna@example.org"));

  const auto app = w_.NewItem(s_.calendar, int32_t{1})
                       .Set("Subject", " Review ")
                       .Set("Start", At("3/5/2024 10:00"))
                       .Set("End", At("3/5/2024 11:00"))
                       .Set("Location", " Room 1 ")
                       .Save();
  // Berlin is one hour ahead of GMT in early March, so 10:00 to 11:00 becomes 9:00 to 10:00. The
  // item is passed in the Outlook view here, the task below in the MAPI view.
  EXPECT_THAT(IDs(ol::Item::From(app)),
              ElementsAre("3/5/2024 9:00:00 AM", "3/5/2024 10:00:00 AM", "Room 1", "Review"));

  const auto task = w_.NewItem(s_.tasks, int32_t{3})
                        .Set("Subject", "Report ")
                        .Set("StartDate", At("3/6/2024"))
                        .Set("Status", int32_t{2})
                        .Save();
  // Midnight of 3/6 in Berlin is 11 PM of 3/5 in GMT, so the day changes as well. The task has no
  // due date, which gives an empty text.
  EXPECT_THAT(IDs(task), ElementsAre("3/5/2024 11:00:00 PM", "", "2", "Report"));

  const auto note = w_.NewItem(s_.notes)
                        .Set("Subject", " Idea")
                        .Set("Body", " Idea\r\nmore ")
                        .Set("Color", int32_t{3})
                        .Save();
  // Only the ends of the body are trimmed; the line break inside stays.
  EXPECT_THAT(IDs(note), ElementsAre("Idea", "Idea\r\nmore", "3", "kept"));

  const auto journal = w_.NewItem(s_.journal).Set("Subject", " Call ").Save();
  EXPECT_THAT(IDs(journal),
              ElementsAre("3/1/2024 8:00:00 AM", "3/1/2024 9:00:00 AM", "Call", "kept"));

  const auto mail = w_.NewItem(s_.inbox)
                        .Set("Subject", " Hello ")
                        .Tag(0x1035001E, "<abc@example.org>")
                        .Tag(0x00390040, At("3/1/2024 7:30"))
                        .Save();
  // The submit time comes out as it was stored, 7:30, without the hour taken off the appointment.
  // The Outlook view is used so that the way through MAPIOBJECT is covered.
  EXPECT_THAT(IDs(ol::Item::From(mail)),
              ElementsAre("<abc@example.org>", "3/1/2024 7:30:00 AM", "Hello", "kept"));
}

TEST_F(LogicalIDsTest, AFailedReadIsError920AndKeepsWhatWasRead) {
  const auto contact = w_.NewItem(s_.contacts).Set("FirstName", "Anna").Save();
  // The code is cast because MAPI errors are signed: 0x80040115 becomes -2147221227, the number
  // expected in the log.
  w_.Faults().Fail(ol::Op::Read, static_cast<int32_t>(0x80040115), 1);
  std::vector<std::string> ids(4, "kept");
  try {
    ItemGeneral::GetItemLogicalIDs(g(), contact, ids[0], ids[1], ids[2], ids[3]);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 920);
    EXPECT_EQ(e.Source(), "ItemGeneral.GetItemLogicalIDs");
  }
  EXPECT_THAT(LogWith("GetItemLogicalIDs"), SizeIs(1));
  // Searching backwards from position 0 can only match at the start, so this is a test for the
  // beginning of the line. The description after "Err = " is left open.
  EXPECT_EQ(LogWith("GetItemLogicalIDs")[0].rfind(
                "ItemGeneral.GetItemLogicalIDs: (MAPI) error# (NS) -2147221227. Raising err 920. "
                "Err = ",
                0),
            0u)
      << LogWith("GetItemLogicalIDs")[0];
}

TEST_F(LogicalIDsTest, AJournalItemWithoutTheJournalProcessorIsAFailedRead) {
  // The fixture sets no journal processor, so error 91 is raised inside GetItemLogicalIDs, caught
  // there and turned into 920 like a failed read.
  const auto journal = w_.NewItem(s_.journal).Set("Subject", "Call").Save();
  std::string a, b, c, d;
  try {
    ItemGeneral::GetItemLogicalIDs(g(), journal, a, b, c, d);
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 920);
  }
}

TEST_F(LogicalIDsTest, DateMirrorsChangeByWholeMinutes) {
  // One item serves all cases, so the loop writes the mirror anew before each of them.
  const auto app = w_.NewItem(s_.calendar, int32_t{1}).Set("Subject", "x").Save();
  struct Case {
    const char* mirror;  // before the test; "" for none
    Date date;
    bool changed;
    const char* after;
  } cases[] = {
      {"", At("3/5/2024 10:00:10"), true, "3/5/2024 10:00:10 AM"},
      {"3/5/2024 10:00:10 AM", At("3/5/2024 10:00:50"), false, "3/5/2024 10:00:10 AM"},
      {"3/5/2024 10:00:59 AM", At("3/5/2024 10:01:00"), true, "3/5/2024 10:01:00 AM"},
      {"3/5/2024 10:01:00 AM", Date::NoDate(), true, ""},
      {"", Date::NoDate(), false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.mirror) + " -> " + c.after);
    // The empty mirror is written as an empty text, which HasDateFieldChanged treats like a mirror
    // that was never set.
    fldmon().SetNamedProp(app, "kxFlagDueBy", Variant(c.mirror), 0);
    EXPECT_EQ(ItemGeneral::HasDateFieldChanged(g(), app, c.date, "kxFlagDueBy"), c.changed);
    EXPECT_EQ(Named(app, "kxFlagDueBy"), c.after);
    // The second call must answer false in every case: either the mirror was just brought up to
    // date or there was no change to begin with.
    EXPECT_FALSE(ItemGeneral::HasDateFieldChanged(g(), app, c.date, "kxFlagDueBy"))
        << "the mirror holds the new value";
  }
}

TEST_F(LogicalIDsTest, NumberMirrors) {
  const auto app = w_.NewItem(s_.calendar, int32_t{1}).Set("Subject", "x").Save();
  auto mirror = [&] { return fldmon().GetNamedProp(app, "kxIconID", 4).ToInt32(); };
  EXPECT_FALSE(ItemGeneral::HasLongFieldChanged(g(), app, 0, "kxIconID")) << "0 against none";
  EXPECT_TRUE(ItemGeneral::HasLongFieldChanged(g(), app, 5, "kxIconID"));
  EXPECT_EQ(mirror(), 5);
  EXPECT_FALSE(ItemGeneral::HasLongFieldChanged(g(), app, 5, "kxIconID"));
  // Going back to 0 is a change, since the mirror holds 5 by then, and 0 is written as a value
  // like any other.
  EXPECT_TRUE(ItemGeneral::HasLongFieldChanged(g(), app, 0, "kxIconID"));
  EXPECT_EQ(mirror(), 0);
}

TEST_F(LogicalIDsTest, AFailingMirrorIsLoggedAndRaised) {
  const auto app = w_.NewItem(s_.calendar, int32_t{1}).Set("Subject", "x").Save();
  (*services_->named_faults)["kxTaskDueDate"] = 998;
  try {
    ItemGeneral::HasDateFieldChanged(g(), app, At("3/5/2024 10:00"), "kxTaskDueDate");
    FAIL() << "no error";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 998);
    EXPECT_EQ(e.Source(), "ItemGeneral.HasDateFieldChanged");
  }
  // The mirror is read first, so it is still empty when the error is logged and "sDate=" has
  // nothing after it.
  EXPECT_THAT(
      LogWith("HasDateFieldChanged"),
      ElementsAre("ItemGeneral.HasDateFieldChanged: property value=3/5/2024 10:00:00 AM "
                  "named property=kxTaskDueDate sDate=",
                  ::testing::StartsWith("ItemGeneral.HasDateFieldChanged: error# (NS) 998 ")));
  // Step 0 means that the failure came before the mirror had been read.
  EXPECT_THAT(LogWith("HasDateFieldChanged")[1], ::testing::EndsWith("; line#: 0"));
}

TEST(StripParentheses, DropsEveryParenthesisThenTrims) {
  // "out" is the returned text and "left" what remains in the argument. They differ in the outer
  // blanks: for three blanks the result is empty while the argument keeps all three.
  const struct {
    const char* in;
    const char* out;
    const char* left;
  } cases[] = {
      {" Smith (Anna) ", "Smith Anna", " Smith Anna "},
      {"((x)", "x", "x"},
      {"   ", "", "   "},
      {"", "", ""},
      {"()", "", ""},
  };
  for (const auto& c : cases) {
    std::string text = c.in;
    EXPECT_EQ(ItemGeneral::StripParentheses(text), c.out) << c.in;
    EXPECT_EQ(text, c.left) << c.in;
  }
}

}  // namespace
}  // namespace tov
