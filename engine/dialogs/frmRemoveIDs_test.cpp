/*
 * Runs the ID removal window against a real folder monitor and checks its effect by what is still
 * synced afterwards and what was sent to the partner. The fixture syncs the calendar and its
 * sub-folder Club separately, so a test can tell a run over one folder from a run that includes
 * sub-folders. The scripts cover a no to the question, single-folder runs, a refused password and
 * a missing monitor.
 */
#include "engine/dialogs/frmRemoveIDs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/ToolWorld_testing.h"
#include "engine/folders/clsFolder.h"

namespace tov {
namespace {

using ::testing::HasSubstr;

class RemoveIDsTest : public testing::ToolWorld {
 protected:
  // Club has to be added before it can be synced. Contacts is wrapped but not synced.
  RemoveIDsTest() {
    Monitor({"cal", "cnts"});
    club_ = s_.calendar.Folders().Add("Club");
    Synced(s_.calendar, "CAL1");
    Synced(club_, "CLUB1");
    FolderMonitorTesting::Wrap(mon(), s_.contacts);
  }
  // Builds a script step that passes when the ready text is shown or hidden as asked.
  static std::function<bool(forms::Form&)> Ready(bool shown) {
    return [shown](forms::Form& f) {
      return static_cast<frmRemoveIDs&>(f).lblReady.IsShown() == shown;
    };
  }
  // CanTakeInput tells whether the tick box is enabled for the folder just picked.
  static std::function<bool(forms::Form&)> SubFoldersOffered(bool offered) {
    return [offered](forms::Form& f) {
      return static_cast<frmRemoveIDs&>(f).chkSubFlds.CanTakeInput() == offered;
    };
  }
  ol::mapi::Folder club_;
};

// The window opens with all folders selected, so a click straight away brings up the question,
// which the script answers with Cancel.
TEST_F(RemoveIDsTest, AllFoldersAreConfirmedAndNoLeavesEverythingAsBefore) {
  ui_.On("frmMessage").Click("cmdCancel");
  ui_.On("frmRemoveIDs")
      .Click("cmdCleanIds")
      .Do("as before",
          [](forms::Form& f) {
            auto& w = static_cast<frmRemoveIDs&>(f);
            return w.lblCleanIds.IsShown() && !w.lblBusy1.IsShown() && !w.lblBusy2.IsShown() &&
                   !w.lblReady.IsShown() && w.cmdCleanIds.CanTakeInput() &&
                   w.cmdClose.CanTakeInput();
          })
      .Click("cmdClose");
  Run(std::make_shared<frmRemoveIDs>(g()));
  EXPECT_EQ(
      ui_.ShownNamed("frmMessage").at(0).Text("lblMessage"),
      "Are you sure you want to continue removing all Outlook item ID's assigned by Tovimer?");
  EXPECT_TRUE(mon().IsSynced(s_.calendar));
}

// The first run takes the calendar without the tick, so Club must stay synced. Picking Club clears
// the ready text, and the second run takes the calendar with the tick, which ends the sync of Club
// too.
TEST_F(RemoveIDsTest, OneFolderGoesWithoutQuestionAndItsSubFoldersOnlyWhenTicked) {
  std::vector<std::string> busy;
  // Returns true whatever it finds, as it only keeps the caption for later. The caption can still
  // be read after the run because the label is hidden, not emptied.
  const auto note = [&](forms::Form& f) {
    busy.push_back(static_cast<frmRemoveIDs&>(f).lblBusy2.Caption());
    return true;
  };
  ui_.On("frmRemoveIDs")
      .Click("optFolder")
      .Do("club", TickRow("lstFldSingle", "Club"))
      .Do("no sub-folders", SubFoldersOffered(false))
      .Do("calendar", TickRow("lstFldSingle", "Calendar"))
      .Do("sub-folders", SubFoldersOffered(true))
      .Click("cmdCleanIds")
      .Do("", note)
      .Do("ready", Ready(true))
      .Do("club stays",
          [this](forms::Form&) { return mon().IsSynced(club_) && !mon().IsSynced(s_.calendar); })
      .Do("club", TickRow("lstFldSingle", "Club"))
      .Do("the ready text goes", Ready(false))
      .Do("calendar", TickRow("lstFldSingle", "Calendar"))
      .Check("chkSubFlds")
      .Click("cmdCleanIds")
      .Do("", note)
      .Snapshot()
      .Click("cmdClose");
  Run(std::make_shared<frmRemoveIDs>(g()));
  EXPECT_TRUE(ui_.ShownNamed("frmMessage").empty()) << "no question";
  EXPECT_EQ(busy.at(0), "Processing items in folder CALENDAR");
  EXPECT_FALSE(mon().IsSynced(club_));
  // Counts the lines sent to PC2 that contain SYNFNO. The first run sends one for the calendar and
  // the second one for Club, which makes 2; the calendar is no longer synced by then and adds
  // none.
  int stops = 0;
  for (const std::string& line : Sent("PC2")) stops += line.find("SYNFNO") != std::string::npos;
  EXPECT_EQ(stops, 2) << "the calendar, then the club";
  EXPECT_EQ(ui_.Snapshots().at(0).Text("lblReady"),
            "Ready! Close and restart Outlook to continue!");
}

// One password request and a calendar still synced show that the refusal came before any change.
TEST_F(RemoveIDsTest, ThePasswordIsAskedBeforeTheRunAndARefusalRunsNothing) {
  Password(false);
  ui_.On("frmRemoveIDs")
      .Click("optFolder")
      .Do("calendar", TickRow("lstFldSingle", "Calendar"))
      .Click("cmdCleanIds")
      .Do("no ready text", Ready(false))
      .Click("cmdClose");
  Run(std::make_shared<frmRemoveIDs>(g()));
  EXPECT_EQ(psw_asked_, 1);
  EXPECT_TRUE(mon().IsSynced(s_.calendar));
}

TEST_F(RemoveIDsTest, AFailedRunLeavesBothButtonsUsable) {
  // Keeps the monitor alive while the script empties the global pointer, so it can be put back for
  // the last check.
  const std::shared_ptr<clsFolderMonitor> monitor = g().gofldmon;
  ui_.AnswerMsgBox(forms::vbOK);  // the error handler's message
  bool usable = false;
  // No answer to the confirm question is scripted, because the missing monitor is found before
  // that question is asked.
  ui_.On("frmRemoveIDs")
      .Do("the monitor gone",
          [this](forms::Form&) {
            g().gofldmon.reset();
            return true;
          })
      .Click("cmdCleanIds")
      .Do("usable",
          [&](forms::Form& f) {
            auto& w = static_cast<frmRemoveIDs&>(f);
            usable = w.cmdCleanIds.CanTakeInput() && w.cmdClose.CanTakeInput();
            return true;
          })
      .Click("cmdClose");
  Run(std::make_shared<frmRemoveIDs>(g()));
  g().gofldmon = monitor;
  EXPECT_TRUE(usable);
  EXPECT_THAT(ui_.ShownNamed("MsgBox").at(0).prompt, HasSubstr("frmRemoveIDs.cmdCleanIds_Click"));
  EXPECT_TRUE(mon().IsSynced(s_.calendar));
}

}  // namespace
}  // namespace tov
