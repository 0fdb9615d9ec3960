/*
 * Drives the notes-conflict window through scripted clicks and checks both the answer it leaves
 * and the texts it showed. All showings of a test use the one window from DiffBodyWindows, so the
 * cases also prove that nothing of an earlier answer carries over.
 */
#include "engine/dialogs/frmDiffBody.h"

#include <gtest/gtest.h>

#include "engine/dialogs/ConflictDialog_testing.h"
#include "platform/core/Date.h"

namespace tov {
namespace {

class DiffBodyTest : public testing::ConflictWindowTest {
 protected:
  DiffBodyTest() {
    // The word for the item kind comes from the folder monitor; without one the captions would
    // have an empty kind.
    g_.gofldmon = services_->NewFolderMonitor(g_);
    window_ = g_.machine().Service<DiffBodyWindows>().Window(g_);
  }
  // Fills every field for each showing, the items above all, because closing the window empties
  // them. It hides the inherited Ask, hence the qualified call at its end.
  forms::testing::ShownRecord Ask(const ol::mapi::Message& item) {
    window_->CompName = "PC2";
    window_->ItemSubject = "Review";
    window_->DateThis = "3/1/2024 11:00:00 AM";
    window_->DateOther = "3/1/2024 10:00:00 AM";
    window_->PropThis = Variant("mine");
    window_->PropOther = Variant("theirs");
    window_->redObjOnThis = item;
    window_->redObjOnOther = item;
    return ConflictWindowTest::Ask(*window_);
  }
  ol::mapi::Message Appointment() {
    return world_.NewItem(s_.calendar, int32_t{1})
        .Set("Subject", "Review")
        .Set("Start", *os::date::ParseFixed("3/5/2024 9:00:00 AM"))
        .Set("End", *os::date::ParseFixed("3/5/2024 10:00:00 AM"))
        .Save();
  }

  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  std::shared_ptr<frmDiffBody> window_;
};

TEST_F(DiffBodyTest, TheChoicesAndTheBoxForTheOtherChangesReadNow) {
  struct Case {
    const char* option;
    int ticks;  // clicks on chkOtherImp
    int32_t choice, same;
  };
  const auto item = Appointment();
  // One tick gives 14, two give 15 and none gives 0. The untouched case comes last, so a 14 or 15
  // left over from before would show.
  for (const Case& c :
       {Case{"optUpdThis", 1, 2, 14}, Case{"optUpdOther", 2, 3, 15}, Case{"optAppend", 0, 20, 0}}) {
    auto& script = ui_.On("frmDiffBody").Click(c.option);
    for (int i = 0; i < c.ticks; ++i) script.Click("chkOtherImp");
    script.Click("cmdClose");
    const int beeps = ui_.beeps();
    Ask(item);
    EXPECT_EQ(window_->Choice, c.choice) << c.option;
    EXPECT_EQ(window_->IsSameForNextImports, c.same) << c.option << " after a ticked showing";
    EXPECT_TRUE(window_->UserClosedDialog);
    EXPECT_EQ(ui_.beeps(), beeps) << "no beep";
  }
  // The close box keeps both texts, whatever is marked.
  ui_.On("frmDiffBody").Click("optUpdThis").Close();
  // Marking an option is not yet an answer: only cmdClose reads the options, so the close box
  // leaves kAppend.
  Ask(item);
  EXPECT_EQ(window_->Choice, frmDiffBody::kAppend);
  EXPECT_TRUE(window_->redObjOnThis.IsNothing()) << "the items are let go";
}

TEST_F(DiffBodyTest, AnAppointmentShowsItsTimesAndOnlyAContactOffersBothContacts) {
  ui_.On("frmDiffBody").Click("cmdClose");
  const auto app = Ask(Appointment());
  EXPECT_EQ(app.caption, "Tovimer notes field update for appointment Review");
  EXPECT_EQ(app.Text("lblExplain"),
            "Tovimer has received an update for the notes field for appointment Review (3/5/2024 "
            "9:00:00 AM - 3/5/2024 10:00:00 AM) from computer PC2 but sees that the notes have "
            "been changed on THIS computer after the update was created.");
  EXPECT_EQ(app.Text("frmThis"),
            "Notes field on THIS computer, last updated on 3/1/2024 11:00:00 AM");
  EXPECT_EQ(app.Text("txtPropOther"), "theirs");
  // The record holds no control for a button that was hidden.
  EXPECT_EQ(app.Control("cmdShowBothCnts"), nullptr);

  const auto contact = world_.NewItem(s_.contacts).Set("FirstName", "Ann").Save();
  // The second window opens from inside the first, so what happens to both is arranged before Ask.
  ui_.On("frmDiffBody").Click("cmdShowBothCnts").Click("cmdClose");
  ui_.LeaveOpen("frmCntShowBoth");
  const auto cnt = Ask(contact);
  EXPECT_EQ(cnt.caption, "Tovimer notes field update for contact Review");
  EXPECT_EQ(cnt.Text("cmdShowBothCnts"), "Show both contacts...");
  ASSERT_EQ(ui_.ShownNamed("frmCntShowBoth").size(), 1u);
  // Ask passes the same contact for both sides, so its name is what the left text has to show.
  EXPECT_EQ(ui_.ShownNamed("frmCntShowBoth")[0].Text("txtThis"), "FirstName: Ann\r\n");
}

}  // namespace
}  // namespace tov
