/*
 * Runs the notes change test and the conflict check on made-up items, with a scripted window
 * answering in place of a user. The fixture builds engine globals that really open windows, then a
 * partner computer, a folder monitor and a data processor on top of them. A conflict test makes a
 * local item with a chosen change time, queues the window's clicks, calls Check, and then reads
 * back items, settings or window texts. Clicks must be queued before Check, because the window
 * opens and closes inside that call.
 */
#include <filesystem>
#include <fstream>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/frmDiffBody.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/kxGenFunctions.h"
#include "engine/items/general/ItemFolderMonitor_testing.h"
#include "engine/items/general/ItemGeneral.h"
#include "engine/items/general/ItemGeneral_testing.h"
#include "engine/protocol/clsRemDataProcessor.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Engine globals that show windows for real, so the scripts run.
class ShowingGlobals : public testing::TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  // Names SrvGlobals outright, which steps over the direct base TestSrvGlobals.
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

class BodyTest : public testing::ItemWorldTest {
 protected:
  BodyTest() : ui_(machine_) {
    // Replaced before anything else is built, since the computer, the monitor and the processor
    // below are all made from *g_.
    g_ = std::make_unique<ShowingGlobals>(machine_, services_);
    EXPECT_TRUE(g_->Init("16.0.0.0", false));
    g_->goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(machine_));
    g_->goRDOSession = w_.Session();
    g_->goCalendarFld = s_.calendar;
    comp_ = std::make_unique<clsComputer>(*g_);
    comp_->Name("PC2");
    g_->gofldmon = std::make_shared<testing::ItemFolderMonitor>(*services_, *g_);
    // Each test gets its own processor, so a choice remembered in one can't silence the window in
    // another.
    g_->goRemDataProc = std::make_shared<clsRemDataProcessor>(*g_);
  }
  static Date At(const char* text) { return *os::date::ParseFixed(text); }

  // This computer's appointment, its notes changed at `changed`.
  ol::mapi::Message Mine(const std::string& body, const char* changed) {
    // The checksum "1" gives the test that keeps the local notes something to see cleared.
    const auto item = w_.NewItem(s_.calendar, int32_t{1})
                          .Set("Subject", "Review")
                          .Set("Body", body)
                          .Named(ol::kProgramSet, "kxBodyLMT", changed)
                          .Named(ol::kProgramSet, "kxBodyCheckSum", "1")
                          .Save();
    return item;
  }
  // Checks a received body "their notes" sent at 10:00:00.
  bool Check(const ol::mapi::Message& mine, const ol::mapi::Message& theirs, bool& accepted) {
    ol::mapi::SafeAppointmentItem safe;
    safe.Item(mine);
    // With the received side fixed at 10:00:00, the seconds in a test's local time are the gap
    // itself: 10:00:31 is a gap of 31.
    return ItemGeneral::CheckBody(g(), "3/1/2024 10:00:00 AM", safe, theirs, *comp_, accepted);
  }
  ol::mapi::Message Theirs() {
    // The blanks around the text let the tests see that CheckBody trims it.
    return w_.NewItem(s_.calendar, int32_t{1}).Set("Body", " their notes ").Save();
  }
  int32_t Setting(const char* name) {
    // Gives -1 for a value that isn't there, which the tests use to check a deletion.
    return g().registry->GetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, name, true);
  }
  void Setting(const char* name, int32_t v) {
    g().registry->SetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, name, v);
  }

  forms::testing::ScriptedUi ui_;
  std::unique_ptr<clsComputer> comp_;
  // What each notes window showed: this computer's notes, the received
  // ones and the partner.
  std::vector<std::string> Shown() const {
    std::vector<std::string> out;
    // The partner's name is cut from the option's label: the three characters after "computer ",
    // so the name must be three long, as PC2 is.
    for (const auto& r : ui_.ShownNamed("frmDiffBody"))
      out.push_back(r.Text("txtPropThis") + "|" + r.Text("txtPropOther") + "|" +
                    r.Text("optUpdThis").substr(r.Text("optUpdThis").find("computer ") + 9, 3));
    return out;
  }
};

// Follows one appointment through first notes, an unchanged second call and emptied notes, then
// shows how mail differs.
TEST_F(BodyTest, TheChecksumMirrorTellsABodyChange) {
  const auto app = w_.NewItem(s_.calendar, int32_t{1}).Set("Subject", "x").Set("Body", "ab").Save();
  EXPECT_FALSE(ItemGeneral::HasBodyChanged(g(), app)) << "two characters and no checksum";
  app.Body("  abc ");
  EXPECT_TRUE(ItemGeneral::HasBodyChanged(g(), app));
  // The blanks don't count: 294 is 97 + 98 + 99, the codes of a, b and c alone.
  EXPECT_EQ(Named(app, "kxBodyCheckSum"), "294");
  EXPECT_EQ(Named(app, "kxBodyLMT"), "3/1/2024 9:00:00 AM");
  EXPECT_FALSE(ItemGeneral::HasBodyChanged(g(), app));
  app.Body("");
  // The stored 294 keeps the rule for short bodies from applying, so the emptied notes are
  // compared and count as a change.
  EXPECT_TRUE(ItemGeneral::HasBodyChanged(g(), app));
  EXPECT_EQ(Named(app, "kxBodyCheckSum"), "0");

  const auto mail = w_.NewItem(s_.inbox).Set("Subject", "m").Set("Body", "hello").Save();
  EXPECT_FALSE(ItemGeneral::HasBodyChanged(g(), mail)) << "mail starts from its baseline";
  // Plays the part of the baseline; from here on mail is compared like other items.
  fldmon().SetNamedProp(mail, "kxBodyCheckSum", Variant("7"), 0);
  EXPECT_TRUE(ItemGeneral::HasBodyChanged(g(), mail));
  // The checksum of mail moves on, but no change time is written for it.
  EXPECT_EQ(Named(mail, "kxBodyLMT"), "");
}

TEST_F(BodyTest, TheToleranceDecidesAConflict) {
  // Each row gives the local change time, the settings before the call, and the outcome. In
  // "minutes win", 2 minutes make 120 seconds, so a gap of 119 is no conflict although the stored
  // 30 would have made it one; a gap of 121 is.
  struct Case {
    const char* name;
    const char* changed;
    int32_t body_diff_sec;  // -1: none
    int32_t cnt_body_diff_min;
    bool conflict;
    int32_t stored_after;
  } cases[] = {
      {"25 s", "3/1/2024 10:00:25 AM", -1, -1, false, 30},
      {"31 s", "3/1/2024 10:00:31 AM", -1, -1, true, 30},
      {"120 becomes 30", "3/1/2024 10:00:31 AM", 120, -1, true, 30},
      {"119 stays", "3/1/2024 10:00:31 AM", 119, -1, false, 119},
      {"minutes win", "3/1/2024 10:01:59 AM", 30, 2, false, 120},
      {"minutes win again", "3/1/2024 10:02:01 AM", 30, 2, true, 120},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Setting("BodyDiffSec", c.body_diff_sec);
    // Planted in each case so that the check further down can see it removed.
    Setting("BodyDiffMin", 5);
    g().registry->DeleteValueNameDataPair(os::HKEY_CURRENT_USER, g().settingsKey, "CntBodyDiffMin");
    if (c.cnt_body_diff_min != -1) Setting("CntBodyDiffMin", c.cnt_body_diff_min);
    // The rows share one registry, so a value left by the row before must be taken out for "none".
    if (c.body_diff_sec == -1)
      g().registry->DeleteValueNameDataPair(os::HKEY_CURRENT_USER, g().settingsKey, "BodyDiffSec");
    if (c.conflict) ui_.On("frmDiffBody").Click("optUpdThis").Click("cmdClose");
    bool accepted = false;
    // The list of shown windows grows over the whole loop, so the count is compared before and
    // after each call.
    const size_t before = Shown().size();
    EXPECT_TRUE(Check(Mine("my notes", c.changed), Theirs(), accepted));
    const size_t after = Shown().size();
    EXPECT_EQ(after > before, c.conflict);
    // The script picks the received notes, so acceptance follows exactly when a window was shown.
    EXPECT_EQ(accepted, c.conflict);
    EXPECT_EQ(Setting("BodyDiffSec"), c.stored_after);
    if (c.cnt_body_diff_min != -1) {
      EXPECT_EQ(Setting("BodyDiffMin"), -1) << "the old minutes value goes";
      EXPECT_EQ(Setting("CntBodyDiffMin"), c.cnt_body_diff_min);
    }
  }
}

// "abc" is one character short of the more than three a conflict needs. In the second call both
// times are unknown and equal, so the gap is 0.
TEST_F(BodyTest, ShortBodiesAndUnknownTimesAreNoConflict) {
  bool accepted = false;
  EXPECT_TRUE(Check(Mine("my notes", "3/1/2024 11:00:00 AM"),
                    w_.NewItem(s_.calendar, int32_t{1}).Set("Body", "abc").Save(), accepted));
  ol::mapi::SafeAppointmentItem safe;
  safe.Item(Mine("my notes", ""));
  EXPECT_TRUE(ItemGeneral::CheckBody(g(), "", safe, Theirs(), *comp_, accepted));
  EXPECT_THAT(Shown(), IsEmpty()) << "no dialog was shown";
  EXPECT_FALSE(accepted);
}

// The one choice for which CheckBody returns false: the checksum is cleared and a change message
// is made for the item's folder.
TEST_F(BodyTest, KeepingThisComputersNotesSendsThem) {
  const auto mine = Mine("my notes", "3/1/2024 10:05:00 AM");
  ui_.On("frmDiffBody").Click("optUpdOther").Click("cmdClose");
  bool accepted = false;
  EXPECT_FALSE(Check(mine, Theirs(), accepted));
  EXPECT_FALSE(accepted);
  EXPECT_EQ(Named(mine, "kxBodyCheckSum"), "");
  EXPECT_THAT(*services_->events, Contains("CreateItemChangedMsg(Review,Calendar)"));
  EXPECT_THAT(Shown(), ElementsAre("my notes|their notes|PC2"));
}

TEST_F(BodyTest, AppendingPutsBothTextsAndMovesTheAttachments) {
  const auto mine = Mine("  my notes ", "3/1/2024 10:05:00 AM");
  const std::string file = WriteFile("plan.txt", "the plan");
  mine.Attachments().Add(file, 1, 3, "Plan");
  mine.Save();
  const auto theirs = Theirs();
  const std::string pic = WriteFile("pic.bin", "pixels");
  theirs.Attachments().Add(pic, 1, 10, "Pic");

  // Closing without picking an option leaves the window on its starting choice, append.
  ui_.On("frmDiffBody").Click("cmdClose");
  bool accepted = false;
  EXPECT_TRUE(Check(mine, theirs, accepted));
  EXPECT_FALSE(accepted);
  const std::string prefix =
      "my notes\r\n== Tovimer imported notes from computer PC2 ==================\r\n";
  EXPECT_EQ(theirs.Body(), prefix + "their notes");
  // Stops the test here if the count is off, as the lines below read both attachments by number.
  ASSERT_EQ(theirs.Attachments().Count(), 2);
  // The received picture moves from 10 by the length of the text put in front; the local file
  // keeps its 3.
  EXPECT_EQ(theirs.Attachments().Item(1).Position(), 10 + os::text::Len16(prefix));
  EXPECT_EQ(theirs.Attachments().Item(2).DisplayName(), "Plan");
  EXPECT_EQ(theirs.Attachments().Item(2).Position(), 3);
  EXPECT_THAT(LogWith("bodies are appended"),
              ElementsAre("itemgeneral.CheckBody: bodies are appended"));
  // Nothing is left in the temporary folder.
  for (const auto& e : std::filesystem::directory_iterator(kxGetTempDir(g())))
    EXPECT_EQ(e.path().filename().string().rfind("tovimer-att-", 0), std::string::npos)
        << "left behind: " << e.path();
}

TEST_F(BodyTest, AClosedWindowAppendsAndARememberedChoiceAsksNoMore) {
  // An option is picked first, yet the close box discards it and both texts are kept.
  ui_.On("frmDiffBody").Click("optUpdThis").Close();
  bool accepted = false;
  const auto theirs = Theirs();
  EXPECT_TRUE(Check(Mine("my notes", "3/1/2024 10:05:00 AM"), theirs, accepted));
  EXPECT_FALSE(accepted) << "the close box keeps both texts";
  EXPECT_EQ(theirs.Body().rfind("my notes\r\n== Tovimer", 0), 0u);

  ui_.On("frmDiffBody").Click("optUpdThis").Check("chkOtherImp").Click("cmdClose");
  EXPECT_TRUE(Check(Mine("my notes", "3/1/2024 10:05:00 AM"), Theirs(), accepted));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(g_->goRemDataProc->ChoiceBodyChanged, 2);
  // Reset because CheckBody doesn't set the flag back to false itself.
  accepted = false;
  // No clicks are queued for this call, so the remembered choice 2 has to answer.
  EXPECT_TRUE(Check(Mine("other notes", "3/1/2024 10:05:00 AM"), Theirs(), accepted));
  EXPECT_TRUE(accepted);
  EXPECT_EQ(Shown().size(), 2u) << "the third conflict asked no one";
}

}  // namespace
}  // namespace tov
