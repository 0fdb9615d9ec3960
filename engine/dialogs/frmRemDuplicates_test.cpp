/*
 * Drives the duplicates window through scripted clicks against a folder monitor that only records
 * its calls and returns a preset count. The fixture puts that monitor in place of the usual one,
 * so the tests can check which folder reached it, how the progress bar was set and which text the
 * window showed. No real duplicates are needed, as the count is set for each case.
 */
#include "engine/dialogs/frmRemDuplicates.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/control/SrvGlobals.h"
#include "engine/dialogs/ToolWorld_testing.h"

namespace tov {
namespace {

using ::testing::ElementsAre;

// The duplicate removal counted and answered: which folder, with the bar
// as it was given.
class CountingMonitor : public testing::TestFolderMonitor {
 public:
  using TestFolderMonitor::TestFolderMonitor;
  // The call is recorded before the failure is raised, so a failing run still shows up in runs. A
  // missing bar is noted as -1.
  int32_t RemDuplicatesInFld(const ol::mapi::Folder& poFld, forms::ProgressBar* bar) override {
    runs.push_back(poFld.Name() + " max " + std::to_string(int(bar ? bar->Max() : -1)));
    if (fail) Raise(5, "RemDuplicatesInFld");
    return removed;
  }
  std::vector<std::string> runs;
  int32_t removed = 0;
  bool fail = false;
};

class RemDuplicatesTest : public testing::ToolWorld {
 protected:
  // rec_, monitor_ and the global pointer all hold the same recorder, and it must be in place
  // before the folders are monitored and wrapped. The calendar gets one item and the notes none,
  // which decides the bar's Max in the tests.
  RemDuplicatesTest() {
    g().gofldmon.reset();
    rec_ = std::make_shared<CountingMonitor>(g());
    monitor_ = rec_;
    g().gofldmon = rec_;
    rec_->RDOSessionLogin("");
    Monitor({"cal", "notes", "cnts"});
    Synced(s_.calendar, "CAL1");
    FolderMonitorTesting::Wrap(mon(), s_.notes);
    FolderMonitorTesting::Wrap(mon(), s_.contacts);
    w_.NewItem(s_.calendar).Set("Subject", "a").Save();
  }
  // Reads the last snapshot, because the window is already closed when the text is checked.
  std::string Busy() { return ui_.Snapshots().back().Text("lblBusy"); }
  std::shared_ptr<CountingMonitor> rec_;
};

// Each case picks a folder, then clicks heading row 0 before running; the run must still get the
// picked folder.
TEST_F(RemDuplicatesTest, TheResultNamesTheFolderOrTheCountAndAHeadingKeepsTheFolder) {
  struct Case {
    const char* folder;
    int32_t removed;
    const char* busy;
  };
  for (const Case& c :
       {Case{"Calendar", 0, "There are no duplicates found in folder Calendar"},
        Case{"Calendar", 4,
             "Tovimer moved 4 duplicate items to subfolder 'Tovimer_Duplicated_Items'"},
        Case{"Notes", 3,
             "Tovimer has deleted 3 duplicate notes. Notes cannot be moved to a subfolder."}}) {
    rec_->removed = c.removed;
    ui_.On("frmRemDuplicates")
        .Do("no folder yet",
            [](forms::Form& f) {
              return !static_cast<frmRemDuplicates&>(f).cmdRemDups.CanTakeInput();
            })
        .Do("pick", TickRow("lstFldSingle", c.folder))
        .Select("lstFldSingle", 0)  // a heading
        .Click("cmdRemDups")
        .Snapshot()
        .Click("cmdClose");
    const auto w = Run(std::make_shared<frmRemDuplicates>(g()));
    EXPECT_EQ(Busy(), c.busy);
    EXPECT_TRUE(w->UserClosedDialog);
  }
  // Every monitored folder, synced or not, contacts first.
  EXPECT_THAT(rec_->runs, ElementsAre("Calendar max 1", "Calendar max 1", "Notes max 100"));
  const auto& list = ui_.Snapshots().back().Control("lstFldSingle")->rows;
  // Three folders take six rows, with Contacts at row 1 and Calendar at row 3, so folder rows and
  // list positions differ.
  ASSERT_EQ(list.size(), 6u);
  EXPECT_NE(list[1].text.find("Contacts"), std::string::npos);
  EXPECT_NE(list[3].text.find("Calendar"), std::string::npos);
}

// Uses one window for both cases: the first click is refused at the password and runs nothing, the
// second gets through and fails in the monitor. The second click and the close only work if the
// buttons came back each time, and the single recorded run is the failed one.
TEST_F(RemDuplicatesTest, ARefusedPasswordOrAFailureLeavesTheButtonsUsable) {
  Password(false);
  ui_.AnswerMsgBox(forms::vbOK);
  ui_.On("frmRemDuplicates")
      .Do("pick", TickRow("lstFldSingle", "Calendar"))
      .Click("cmdRemDups")
      .Do("nothing ran", [this](forms::Form&) { return rec_->runs.empty() && psw_asked_ == 1; })
      .Do("fail next", [this](forms::Form&) { return rec_->fail = true; })
      .Do("password ok",
          [this](forms::Form&) {
            Password(true);
            return true;
          })
      .Click("cmdRemDups")
      .Click("cmdClose");
  Run(std::make_shared<frmRemDuplicates>(g()));
  EXPECT_EQ(rec_->runs.size(), 1u);
  EXPECT_NE(ui_.ShownNamed("MsgBox").at(0).prompt.find("frmRemDuplicates.cmdRemDups_Click"),
            std::string::npos);
}

}  // namespace
}  // namespace tov
