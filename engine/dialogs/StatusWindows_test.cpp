/*
 * Drives the progress, sync import, compare and result windows through a scripted user and checks
 * what they show, log and leave in the engine's globals. Answers are queued before the click that
 * asks for them, and windows that do not wait are marked to stay open so the test can go on using
 * them. Expected texts come from the language object by number, so the tests do not depend on the
 * wording. The sync log button has its own fixture, whose desktop records the programs it is asked
 * to start.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "engine/dialogs/frmMsgRemUpdates.h"
#include "engine/dialogs/frmProgress.h"
#include "engine/dialogs/frmProgressComp.h"
#include "engine/dialogs/frmProgressSync.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/clsMsg.h"
#include "lang/clsAddinLang.h"
#include "platform/os/System.h"
#include "platform/os/TextFile.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::IsEmpty;
using ::testing::SizeIs;

class StatusWindowsTest : public testing::MonitorWorld {
 protected:
  // Looks a text up as the windows do, with the value filled in.
  std::string Text(int16_t nr, const std::string& v = "") { return g().lang->GetStr(nr, v); }
  int32_t Setting(const std::string& name) {
    return g().registry->GetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, name, true);
  }
  // The person's answer to the next yes-or-no question.
  void Answer(int32_t answer) {
    // In the message box OK stands for yes and Cancel for no. Queue the answer before the click
    // that asks, as the box waits for it.
    ui_.On("frmMessage").Click(answer == kMsgYes ? "cmdOk" : "cmdCancel");
  }
};

TEST_F(StatusWindowsTest, TheProgressWindowTakesItsSettingsWhenItLoads) {
  auto window = std::make_shared<frmProgress>(g());
  window->CaptionForm("Importing");
  window->CaptionCancel("Stop it");
  window->DoNotShowVar("ShowGRDprogress");
  window->LabelExplain("before load");
  // Giving the settings must not load the window; they are kept until it is shown.
  EXPECT_FALSE(window->IsLoaded());
  EXPECT_FALSE(window->Loaded());
  // Without a script that closes it, the window is left open for the steps below.
  ui_.LeaveOpen("frmProgress");
  window->ShowNoActivate(false);
  EXPECT_TRUE(window->Loaded());
  EXPECT_THAT(Log(), Contains("frmProgress.form_loaded"));
  const auto shown = ui_.ShownNamed("frmProgress").at(0);
  EXPECT_EQ(shown.caption, "Importing");
  EXPECT_EQ(shown.Text("cmdCancel"), "Stop it");
  EXPECT_EQ(shown.Text("lblExplain"), "before load");
  EXPECT_EQ(shown.Text("chkDoNotShow"), Text(852));
  window->LabelBusy1("after load");
  EXPECT_EQ(window->lblBusy1.Caption(), "after load");

  // The bar: a maximum of 0 or below and a position outside the bar are
  // passed over; positions are 32-bit.
  window->MaxNrInProgBar(40000);
  // 33000 is above 32767, so a 16-bit position could not hold it.
  window->NextProgBarPosition(33000);
  EXPECT_EQ(window->ProgBar.Value(), 33000);
  for (int32_t max : {0, -5}) window->MaxNrInProgBar(max);
  EXPECT_EQ(window->ProgBar.Max(), 40000);
  // One above the maximum and one below the minimum: both must leave the position at 33000.
  window->NextProgBarPosition(40001);
  window->NextProgBarPosition(0);
  EXPECT_EQ(window->ProgBar.Value(), 33000);
  // A minimum above the maximum of 40000 is passed over, while 10 is taken.
  window->MinNrInProgBar(50000);
  EXPECT_EQ(window->ProgBar.Min(), 1);
  window->MinNrInProgBar(10);
  EXPECT_EQ(window->ProgBar.Min(), 10);

  // Ticking the box writes 0, clearing it 1; the window stays.
  window->chkDoNotShow.Value(forms::vbChecked);
  EXPECT_EQ(Setting("ShowGRDprogress"), 0);
  window->chkDoNotShow.Value(forms::vbUnchecked);
  EXPECT_EQ(Setting("ShowGRDprogress"), 1);
  EXPECT_TRUE(window->IsShown());

  window->Unload();
  EXPECT_TRUE(window->UserClosedDialog);
  // Unloading closes the window but the object lives on. The log line is expected after this last
  // reference is dropped and the loop has run.
  window.reset();
  pc_.loop().DoEvents();
  EXPECT_THAT(Log(), Contains("frmProgress.form_terminated"));
}

TEST_F(StatusWindowsTest, WithoutASettingTheBoxIsHiddenAndNoCancelHidesTheButton) {
  auto window = std::make_shared<frmProgress>(g());
  window->NoCancel(true);
  ui_.LeaveOpen("frmProgress");
  window->ShowNoActivate(false);
  const auto shown = ui_.ShownNamed("frmProgress").at(0);
  // The record gives null for a control that was not visible when the window was shown.
  EXPECT_EQ(shown.Control("chkDoNotShow"), nullptr);
  EXPECT_EQ(shown.Control("cmdCancel"), nullptr);
  window->Unload();
  // During the engine's final clean-up the release says nothing.
  g().gbCleaningUp = true;
  window.reset();
  pc_.loop().DoEvents();
  g().gbCleaningUp = false;
  EXPECT_THAT(LogWith("frmProgress.form_terminated"), IsEmpty());
}

TEST_F(StatusWindowsTest, CancelAsksItsQuestionOrCancelsAtOnce) {
  struct Case {
    std::string question;
    int32_t answer;  // 0: no box
    bool cancelled;
  } cases[] = {{"", 0, true}, {"Sure?", kMsgYes, true}, {"Sure?", kMsgNo, false}};
  // No question cancels at once; with a question, yes cancels and no leaves the window loaded and
  // the callback uncalled.
  for (const Case& c : cases) {
    auto window = std::make_shared<frmProgress>(g());
    int calls = 0;
    window->CancelProgress = [&] { ++calls; };
    window->CancelQuestion(c.question);
    ui_.LeaveOpen("frmProgress");
    window->ShowNoActivate(false);
    if (c.answer) Answer(c.answer);
    // Setting a button's value to true works as a click on it.
    window->cmdCancel.Value(true);
    EXPECT_EQ(calls, c.cancelled ? 1 : 0) << c.question << c.answer;
    EXPECT_EQ(window->IsLoaded(), !c.cancelled) << c.question << c.answer;
    // After No the window is still open and must be closed before the next case makes its own.
    if (window->IsLoaded()) window->Unload();
  }
}

TEST_F(StatusWindowsTest, ARememberedPlaceOffTheScreenCentresTheWindow) {
  auto window = std::make_shared<frmProgress>(g());
  ui_.LeaveOpen("frmProgress");
  window->ShowNoActivate(false);
  window->MoveToRemembered(300, 450);
  EXPECT_EQ(window->Left(), 300);
  EXPECT_EQ(window->Top(), 450);
  const forms::Screen& screen = window->ui().screen();
  // Just the left edge is off the screen here, yet both directions are centred: the top does not
  // stay at 450.
  window->MoveToRemembered(screen.Width + 100, 450);
  EXPECT_EQ(window->Left(), (screen.Width - window->Width()) / 2);
  EXPECT_EQ(window->Top(), (screen.Height - window->Height()) / 2);
  window->Unload();
}

TEST_F(StatusWindowsTest, TheSyncWindowAsksBeforeItStopsTheImportButNotAfterAnError) {
  for (const int32_t answer : {kMsgNo, kMsgYes}) {
    // The round with yes sets both flags, so each round starts by clearing them.
    g().gbSkipFldSyncData = g().gbSyncImportCanceled = false;
    auto window = std::dynamic_pointer_cast<frmProgressSyncWindow>(
        pc_.Service<ProgressSyncWindows>().New(g()));
    ASSERT_NE(window, nullptr);
    g().gfrmProgressSync = window;
    window->ComputerName("PC2");
    window->ProgBarMax(10);
    window->ProgBar(0);  // below the bar: passed over
    // The position, the maximum and the label text are set before Show, and the record below
    // proves that they survive the load.
    window->ProgBar(4);
    window->Busy2("preparing");
    window->Show();
    const auto shown = ui_.ShownNamed("frmProgressSync").back();
    EXPECT_EQ(shown.caption, Text(257));
    EXPECT_EQ(shown.Text("lblBusy1"), Text(258, "PC2"));
    EXPECT_EQ(shown.Text("lblBusy2"), "preparing");
    EXPECT_EQ(shown.Control("ProgBar")->value, "4");
    Answer(answer);
    window->cmdClose.Value(true);
    const bool yes = answer == kMsgYes;
    // One answer decides all four results: yes sets both flags, unloads the window and empties the
    // global pointer, and no changes none of them.
    EXPECT_EQ(g().gbSkipFldSyncData, yes);
    EXPECT_EQ(g().gbSyncImportCanceled, yes);
    EXPECT_EQ(window->IsLoaded(), !yes);
    EXPECT_EQ(g().gfrmProgressSync == nullptr, yes);
    if (!yes) {
      window->Unload();
      // Closed, it stays closed: later updates are not shown.
      window->ProgBar(5);
      window->Busy2("more");
      EXPECT_FALSE(window->IsLoaded());
    }
    g().gfrmProgressSync.reset();
  }

  // The second part starts with clean flags, so that a flag set by closing in the error state
  // would be noticed.
  g().gbSkipFldSyncData = g().gbSyncImportCanceled = false;
  auto window = pc_.Service<ProgressSyncWindows>().New(g());
  auto* form = dynamic_cast<frmProgressSyncWindow*>(window.get());
  g().gfrmProgressSync = window;
  window->Show();
  // Called after Show, because loading the window clears the error state.
  window->DisplayErrInfo();
  EXPECT_FALSE(form->lblBusy1.Visible());
  EXPECT_FALSE(form->Bar.Visible());
  EXPECT_EQ(form->lblErrors.Caption(), Text(310));
  EXPECT_TRUE(form->cmdSyncLog.Visible());
  EXPECT_EQ(form->cmdSyncLog.Caption(), "View sync.log file ...");
  EXPECT_EQ(form->cmdClose.Caption(), Text(6));
  // No answer is queued: in the error state the button must close without a message box and
  // without stopping the import.
  form->cmdClose.Value(true);  // no question
  EXPECT_FALSE(form->IsLoaded());
  EXPECT_FALSE(g().gbSkipFldSyncData);
  EXPECT_FALSE(g().gbSyncImportCanceled);
  EXPECT_EQ(g().gfrmProgressSync, nullptr);
}

// The desktop: every program it is asked to start, with its arguments.
class RecordingDesktop : public os::Desktop {
 public:
  // A fixed path, so the result does not depend on what is installed where the test runs.
  std::optional<std::string> FindOpener() override { return "/usr/bin/xdg-open"; }
  // Starts nothing; it notes the arguments and reports success.
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return true;
  }
  std::vector<std::vector<std::string>> launched;
};

// Made before the world, which hands it to the machine.
struct WithDesktop {
  std::shared_ptr<RecordingDesktop> desktop_ = std::make_shared<RecordingDesktop>();
};

// Base classes are built in the order listed. With MonitorWorld first, desktop_ would be handed
// over before it was constructed.
class SyncLogButtonTest : public WithDesktop, public testing::MonitorWorld {
 protected:
  SyncLogButtonTest()
      : MonitorWorld(os::testing::MachineSpec{.name = "PC1", .desktop = desktop_}) {}
};

// The errors' button opens the sync log with the desktop's opener; without
// the log it opens nothing and says so.
TEST_F(SyncLogButtonTest, TheSyncLogButtonOpensTheLogOnTheDesktop) {
  const std::string log = g().logFolder + "\\PC1_sync.log";
  // The order matters: the first round writes the log, and the second deletes that same file.
  for (const bool present : {true, false}) {
    SCOPED_TRACE(present);
    // The desktop outlives the rounds, so a launch from the first would be counted in the second.
    desktop_->launched.clear();
    if (present) {
      os::TextFile out(pc_.files(), log, os::TextFile::Mode::Output);
      out.Print("a line");
      out.Close();
    } else {
      pc_.files().Kill(log);
    }
    auto window = pc_.Service<ProgressSyncWindows>().New(g());
    auto* form = dynamic_cast<frmProgressSyncWindow*>(window.get());
    ASSERT_NE(form, nullptr);
    g().gfrmProgressSync = window;
    window->Show();
    window->DisplayErrInfo();
    form->cmdSyncLog.Value(true);
    if (present) {
      // Exactly one program is started: the opener, with the native path of the log as its single
      // argument.
      ASSERT_EQ(desktop_->launched.size(), 1u);
      EXPECT_EQ(desktop_->launched[0],
                (std::vector<std::string>{"/usr/bin/xdg-open", pc_.files().Resolve(log).string()}));
    } else {
      EXPECT_TRUE(desktop_->launched.empty());
      EXPECT_THAT(LogWith("frmProgressSync.cmdSyncLog_Click: no program opens"), SizeIs(1));
    }
    // The window is in its error state, so this closes it without a question.
    form->cmdClose.Value(true);
    g().gfrmProgressSync.reset();
  }
}

TEST_F(StatusWindowsTest, TheCompareWindowShowsThePartnerAndItsCancelAsks) {
  auto window = pc_.Service<ProgressCompWindows>().New(g());
  auto* form = dynamic_cast<frmProgressCompWindow*>(window.get());
  ASSERT_NE(form, nullptr);
  window->DisplayMode(0);
  window->ComputerName("PC2");
  window->ProgBarMin(1);
  window->ProgBarMax(3);
  window->Label("comparing");
  window->Show();
  // Sent after Show, to prove that the open window takes updates; the bar now runs from 1 to 3.
  window->ProgBar(2);
  const auto shown = ui_.ShownNamed("frmProgressComp").at(0);
  EXPECT_EQ(shown.caption, Text(198));
  EXPECT_EQ(shown.Text("lblBusy1"), Text(229, "PC2"));
  EXPECT_EQ(shown.Text("lblExpl"), Text(231));
  EXPECT_EQ(shown.Text("cmdCancel"), Text(2));
  EXPECT_EQ(form->Bar.Value(), 2);
  Answer(kMsgNo);
  form->cmdCancel.Value(true);
  // After No the window stays, and the question must have named the partner.
  EXPECT_TRUE(form->IsLoaded());
  EXPECT_EQ(ui_.ShownNamed("frmMessage").back().Text("lblMessage"), Text(228, "PC2"));
  window->Unload();
  // Closed from code, not by the person, and the flag is set all the same.
  EXPECT_TRUE(form->UserClosedDialog);
}

TEST_F(StatusWindowsTest, TheResultWindowPlacesCloseUnderTheMessageOrTheLink) {
  // An empty name gives the layout without the link, a given name the one with it.
  for (const std::string comp : {"", "PC3"}) {
    auto dialog = g().services().NewMsgRemUpdates(g());
    auto* form = dynamic_cast<frmMsgRemUpdatesWindow*>(dialog.get());
    ASSERT_NE(form, nullptr);
    dialog->Message("Nothing new\r\non two lines");
    if (!comp.empty()) dialog->CompName(comp);
    // Queued first, because the window is shown until closed and the call below returns after this
    // click.
    ui_.On("frmMsgRemUpdates").Click("cmdClose");
    g().ShowToviWindow(dialog->Window(), WindowWait::kUntilClosed, WindowOnTop::kKeep);
    const auto shown = ui_.ShownNamed("frmMsgRemUpdates").back();
    EXPECT_EQ(shown.caption, Text(165));
    EXPECT_EQ(shown.Text("cmdClose"), Text(6));
    EXPECT_EQ(shown.Text("lblMessage"), "Nothing new\r\non two lines");
    // Places come from the record, as the window has closed by now. The expected values are worked
    // out from them because the label's height depends on its two lines of text.
    const forms::Rect message = shown.Control("lblMessage")->at;
    const forms::Rect close = shown.Control("cmdClose")->at;
    if (comp.empty()) {
      EXPECT_EQ(shown.Control("lblTellMore"), nullptr);
      EXPECT_EQ(close.top, message.top + message.height + 150);
    } else {
      const forms::Rect link = shown.Control("lblTellMore")->at;
      EXPECT_EQ(shown.Text("lblTellMore"), Text(430, comp));
      EXPECT_EQ(link.top, message.top + message.height + 120);
      EXPECT_EQ(close.top, link.top + link.height + 150);
    }
    // The height follows the button in both layouts, so the window grows with the message and the
    // link.
    EXPECT_EQ(shown.at.height, close.top + 1000);
    EXPECT_TRUE(form->UserClosedDialog);
  }
}

}  // namespace
}  // namespace tov
