/*
 * Runs the compare window over a small folder tree and checks the hidden CompareParams and
 * ScheduledCompare items it writes, the requests sent to PC2 and the state of the window.
 * CompareParams is a text of parts joined by $, in which the tests follow now for the period, rd
 * for the duplicate removal and nrc, which is 1 after a request. A recording monitor takes the
 * place of the real duplicate removal and tries to close the window in the middle of a run. Each
 * test queues its script first, then passes Window() to Run and reads the folders afterwards.
 */
#include "engine/dialogs/frmCompare.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/ToolWorld_testing.h"
#include "engine/folders/clsFolder.h"

namespace tov {
namespace {

using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The duplicate removal as the window sees it: the status line and the
// bar as each run starts, and whether the window let itself be closed.
class RecordingMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  // Removes nothing. It notes what the window shows at the start of a run, then tries both ways a
  // user could close it, the close box and the Cancel button.
  int32_t RemDuplicatesInFld(const ol::mapi::Folder& /*poFld*/, forms::ProgressBar* bar) override {
    if (window) {
      seen.push_back(window->lblReady.Caption() + " | max " + std::to_string(int(bar->Max())) +
                     " value " + std::to_string(int(bar->Value())));
      window->UserCloseBox();
      window->cmdCancel.UserClick();
      // Once true it stays true, so a later folder can't hide that the window closed during an
      // earlier one.
      closed_during_run = closed_during_run || !window->IsShown();
    }
    // Leaves the bar full, so that a value of 0 noted for the next folder proves the window
    // started it again.
    if (bar) bar->Value(bar->Max());
    return 0;
  }
  // Not owned. Window() sets it, and the test's own pointer must keep the form alive while the
  // script runs.
  frmCompare* window = nullptr;
  std::vector<std::string> seen;
  bool closed_during_run = false;
};

// Calendar and Inbox synced with PC2; the Inbox holds Team (synced, with
// its own sub-folder named Inbox) and Loose (not synced).
class CompareTest : public testing::ToolWorld {
 protected:
  CompareTest() {
    // The monitor already in place is let go before the recording one is made, and the new one is
    // in g() before the login and the folder set-up that follow.
    g().gofldmon.reset();
    rec_ = std::make_shared<RecordingMonitor>(g());
    monitor_ = rec_;
    g().gofldmon = rec_;
    rec_->RDOSessionLogin("");
    Monitor({"mail", "cal"});
    team_ = s_.inbox.Folders().Add("Team");
    // A second folder named Inbox, deeper in the tree. In the list the two rows differ only in
    // their trailing blanks, which is why the tests spell out the full row text.
    team_inbox_ = team_.Folders().Add("Inbox");
    // Never passed to Synced, so it is monitored mail that the compare list leaves out.
    loose_ = s_.inbox.Folders().Add("Loose");
    Synced(s_.calendar, "CAL1");
    Synced(s_.inbox, "INB1");
    Synced(team_, "TEAM1");
    Synced(team_inbox_, "TINB1");
  }
  // Windows have to be made here: without rec_->window the monitor records nothing and never tries
  // to close the form.
  std::shared_ptr<frmCompare> Window() {
    auto w = std::make_shared<frmCompare>(g());
    rec_->window = w.get();
    return w;
  }
  // Compares the whole text, so leading blanks count, as in " next 3 months".
  static std::function<bool(forms::Form&)> Shows(const char* control, std::string text) {
    return [control, text](forms::Form& f) { return f.FindControl(control)->ShownText() == text; };
  }
  std::string Params(const ol::mapi::Folder& f) { return Hidden(f, "CompareParams"); }
  std::string Scheduled(const ol::mapi::Folder& f) { return Hidden(f, "ScheduledCompare"); }

  std::shared_ptr<RecordingMonitor> rec_;
  ol::mapi::Folder team_, team_inbox_, loose_;
};

// A picked period is written when the focus leaves the combo box, hence the Focus steps after
// Choose. Entry 4 gives now=26, the duplicates box adds $rd=true, and entry 5 changes the period
// to 999 and keeps the rest.
TEST_F(CompareTest, ChoicesAreWrittenToTheFolderOnlyWhenTheyChange) {
  std::vector<std::string> params;
  // Takes the text as it stands at that step, since reading it after the run would show only the
  // last state.
  const auto note = [&](forms::Form&) {
    params.push_back(Params(s_.calendar));
    return true;
  };
  ui_.On("frmCompare")
      .Do("tick Calendar", TickRow("lstFldSingle", "Calendar"))
      .Do("three months shown", Shows("cmbApps", " next 3 months"))
      .Do("nothing written", note)
      .Choose("cmbApps", 3)  // the period already shown
      .Focus("chkRemDups")
      .Do("nothing written", note)
      .Choose("cmbApps", 4)
      .Focus("chkRemDups")
      .Do("six months", note)
      .Check("chkRemDups")
      .Do("duplicates", note)
      .Choose("cmbApps", 5)
      .Click("chkIncScheduled")
      .Do("all", note)
      .Do("scheduled", [&](forms::Form&) { return Scheduled(s_.calendar) == "true"; })
      .Click("chkIncScheduled")
      .Do("tick Inbox", TickRow("lstFldSingle", "SY Inbox "))
      .Do("last month shown", Shows("cmbEmail", "last month"))
      .Choose("cmbEmail", 1)
      .Do("the e-mail frame only",
          [](forms::Form& f) {
            auto& w = static_cast<frmCompare&>(f);
            return w.cmbEmail.CanTakeInput() && !w.cmbApps.CanTakeInput() &&
                   w.cmdIncludeSubflds.CanTakeInput();
          })
      .Close();
  Run(Window());
  EXPECT_THAT(params,
              ElementsAre("<none>", "<none>", "now=26", "now=26$rd=true", "now=999$rd=true"));
  EXPECT_EQ(Scheduled(s_.calendar), "<none>") << "unticked, the item goes";
  // No step moved the focus after this choice, so closing the window has to write it.
  EXPECT_EQ(Params(s_.inbox), "now=2") << "picked as the window closed";
}

TEST_F(CompareTest, IncludeSubfoldersCopiesTheChoicesDownAndLaterChangesStayOnTheFolder) {
  // The old values show what the copy replaces: now=9 becomes now=2, while nrc=2 has no control in
  // the window and must survive.
  PutHidden(team_inbox_, "CompareParams", "now=9$rd=true$nrc=2");
  ui_.On("frmCompare")
      .Do("tick Inbox", TickRow("lstFldSingle", "SY Inbox "))
      .Choose("cmbEmail", 1)
      .Click("cmdIncludeSubflds")
      .Do("the sub-folders ticked",
          [](forms::Form& f) {
            // Three rows are selected: the Inbox clicked, Team, and the inner Inbox with the
            // longer run of blanks.
            auto& list = static_cast<frmCompare&>(f).lstFldSingle;
            return list.Selected(RowOf(f, "lstFldSingle", "Team")) &&
                   list.Selected(RowOf(f, "lstFldSingle", "SY Inbox    ")) && list.SelCount() == 3;
          })
      .Choose("cmbEmail", 4)
      .Focus("chkRemDups")
      .Check("chkRemDups")
      .Close();
  Run(Window());
  // The current folder stayed the Inbox clicked: the later period reached
  // it alone, the duplicates box all of them.
  EXPECT_EQ(Params(s_.inbox), "now=999$rd=true");
  EXPECT_EQ(Params(team_), "now=2$rd=true");
  EXPECT_EQ(Params(team_inbox_), "now=2$rd=true$nrc=2");
  // Not listed, so no period; the duplicates box reaches every wrapped one.
  EXPECT_EQ(Params(loose_), "rd=true");
  // The button writes true to the sub-folders although the scheduled box is unticked, and leaves
  // the Inbox itself without the item.
  EXPECT_EQ(Scheduled(team_), "true") << "the box unticked";
  EXPECT_EQ(Scheduled(team_inbox_), "true");
  EXPECT_EQ(Scheduled(s_.inbox), "<none>");

  // Unticking the scheduled box afterwards takes the sub-folders out too.
  ui_.On("frmCompare")
      .Do("tick Inbox", TickRow("lstFldSingle", "SY Inbox "))
      .Click("cmdIncludeSubflds")
      .Click("chkIncScheduled")
      .Click("chkIncScheduled")
      .Close();
  Run(Window());
  EXPECT_EQ(Scheduled(team_), "<none>");
  EXPECT_EQ(Scheduled(s_.inbox), "<none>");
}

TEST_F(CompareTest, TheRequestsGoForEachTickedFolderAndTheWindowStaysOpenMeanwhile) {
  // Calendar and Inbox ask for duplicate removal and Team does not, so two runs are recorded for
  // three ticked folders. The two appointments and the one mail give the bar its max of 2 and 1.
  PutHidden(s_.calendar, "CompareParams", "now=26$rd=true");
  PutHidden(s_.inbox, "CompareParams", "rd=true");
  PutHidden(team_, "CompareParams", "rd=false");
  w_.NewItem(s_.calendar).Set("Subject", "a").Save();
  w_.NewItem(s_.calendar).Set("Subject", "b").Save();
  w_.NewItem(s_.inbox).Set("Subject", "c").Save();
  // Answers the message that appears when cmdCreate is clicked with no folder ticked. Team was
  // ticked and unticked just before, so a tick taken back must not count as a selection.
  ui_.On("frmMessage").Click("cmdOk");
  ui_.On("frmCompare")
      .Do("tick and untick Team", TickRow("lstFldSingle", "Team"))
      .Do("", TickRow("lstFldSingle", "Team"))
      .Click("cmdCreate")
      .Do("tick Team", TickRow("lstFldSingle", "Team"))
      .Do("tick Inbox", TickRow("lstFldSingle", "SY Inbox "))
      .Do("tick Calendar", TickRow("lstFldSingle", "Calendar"))
      .Click("cmdCreate")
      .Snapshot()
      .Close();
  // The pointer is kept so that UserClosedDialog can be read after the window has closed.
  const auto w = Run(Window());
  ASSERT_EQ(ui_.ShownNamed("frmMessage").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("frmMessage")[0].Text("lblMessage"),
            "You have not made a selection. Please select one or more items from the list.");
  // Mail folders come first in the list; the bar starts again for each.
  EXPECT_THAT(rec_->seen, ElementsAre("Processing items in folder Inbox | max 1 value 0",
                                      "Processing items in folder Calendar | max 2 value 0"));
  EXPECT_FALSE(rec_->closed_during_run);
  // Only this part is compared, as the three texts differ in the rest.
  for (const auto& f : {s_.calendar, s_.inbox, team_})
    EXPECT_THAT(Params(f), HasSubstr("nrc=1")) << f.Name();
  int asked = 0;
  // Adds 1 for each line holding ASKCMP; other lines sent to PC2 don't matter here.
  for (const std::string& line : Sent("PC2")) asked += line.find("ASKCMP") != std::string::npos;
  EXPECT_EQ(asked, 3) << ::testing::PrintToString(Sent("PC2"));
  const auto& end = ui_.Snapshots().at(0);
  EXPECT_EQ(end.Text("lblReady"),
            "Tovimer has sent messages to synced computers asking for compare data.");
  // Controls taken off the window are absent from the snapshot, so null means hidden. The Cancel
  // button stays and now reads Close.
  EXPECT_EQ(end.Control("ProgBar"), nullptr);
  EXPECT_EQ(end.Control("cmdCreate"), nullptr);
  EXPECT_EQ(end.Text("cmdCancel"), "Close");
  EXPECT_TRUE(w->UserClosedDialog);
}

TEST_F(CompareTest, AFolderThatLostItsWrapperIsSkipped) {
  ui_.On("frmCompare")
      .Do("tick Inbox", TickRow("lstFldSingle", "SY Inbox "))
      .Do("tick Calendar", TickRow("lstFldSingle", "Calendar"))
      .Do("the Inbox unwrapped",
          [this](forms::Form&) {
            // The wrapper goes after the tick and before the click, so cmdCreate meets a selected
            // folder that can no longer be worked on. It must log that once and still send the
            // Calendar's request.
            FolderMonitorTesting::DeleteWrapper(mon(), s_.inbox);
            return true;
          })
      .Click("cmdCreate")
      .Close();
  Run(Window());
  EXPECT_THAT(LogWith("frmCompare.cmdCreate_Click: folder Inbox has no wrapper and is skipped"),
              ::testing::SizeIs(1));
  EXPECT_THAT(Params(s_.calendar), HasSubstr("nrc=1"));
  // Ticking alone writes nothing, so the skipped folder has no item at all.
  EXPECT_EQ(Params(s_.inbox), "<none>");
  int asked = 0;
  for (const std::string& line : Sent("PC2")) asked += line.find("ASKCMP") != std::string::npos;
  EXPECT_EQ(asked, 1);
}

// The failure ends the click handler before any box is set: rd=true is valid, but the duplicates
// box stays unticked too. The stored text must not be overwritten when the window closes.
TEST_F(CompareTest, APeriodThatIsNotANumberFailsTheClickAndLeavesTheBoxes) {
  PutHidden(s_.calendar, "CompareParams", "now=soon$rd=true");
  ui_.AnswerMsgBox(forms::vbOK);
  ui_.On("frmCompare")
      .Do("tick Calendar", TickRow("lstFldSingle", "Calendar"))
      .Do("nothing set",
          [](forms::Form& f) {
            auto& w = static_cast<frmCompare&>(f);
            return w.cmbApps.ListIndex() == -1 && w.chkRemDups.Value() == forms::vbUnchecked;
          })
      .Close();
  Run(Window());
  EXPECT_THAT(ui_.ShownNamed("MsgBox").at(0).prompt, HasSubstr("frmCompare.lstFldSingle_Click"));
  EXPECT_EQ(Params(s_.calendar), "now=soon$rd=true");
}

}  // namespace
}  // namespace tov
