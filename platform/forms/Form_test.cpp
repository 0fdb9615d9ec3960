/*
 * Drives a form with common controls through loading, showing, input, timers and unloading,
 * without real windows. The form writes its events into a list, and many tests compare the whole
 * list, so order and missing events count too. Where a ScriptedUi is present it plays the person:
 * scripts are queued by form name, a show uses up one of them, and the steps run from the message
 * loop. Without it a form gets its declared unattended answer. lan_.Advance moves the time and
 * runs work that is due.
 */
#include "platform/forms/Form.h"

#include <gmock/gmock.h>
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Headless.h"
#include "platform/forms/Ui.h"
#include "platform/os/CommitGroup.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::forms {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A small form that writes down its events.
class frmTest : public Form {
 public:
  // The handlers are set in the body, after the controls below have been built. cmdOk unloads the
  // form and cmdCancel hides it, the two ways a modal Show can end.
  explicit frmTest(Ui& ui)
      : Form(ui, "frmTest", {.caption = "Test", .at = {0, 0, 4800, 3600}, .centred = true}) {
    chk.OnClick = [this] { events.push_back("chk_Click " + std::to_string(chk.Value())); };
    optA.OnClick = [this] { events.push_back("optA_Click"); };
    optB.OnClick = [this] { events.push_back("optB_Click"); };
    txt.OnChange = [this] { events.push_back("txt_Change " + txt.Text()); };
    // A key set to 0 is dropped, so a typed "!" does not reach the text.
    txt.OnKeyPress = [](int32_t& key) {
      if (key == '!') key = 0;
    };
    cmdOk.OnClick = [this] {
      events.push_back("cmdOk_Click");
      Unload();
    };
    cmdCancel.OnClick = [this] {
      events.push_back("cmdCancel_Click");
      Hide();
    };
    tmr.OnTimer = [this] { events.push_back("tmr_Timer"); };
  }

  std::vector<std::string> events;
  // Makes Form_QueryUnload refuse, in which case Form_Unload does not run.
  bool refuse_unload = false;
  // Unloads the form from inside its own Form_Load, which makes the load fail with 364.
  bool unload_in_load = false;
  Answer unattended = Answer::CloseBox();

  Label lbl{*this, "lbl", {.at = {120, 120, 2400, 600}, .caption = "Hello"}};
  TextBox txt{*this, "txt", {.at = {120, 840, 2400, 300}, .max_length = 5}};
  CheckBox chk{*this, "chk", {.at = {120, 1200, 2400, 300}, .caption = "Tick"}};
  OptionButton optA{*this, "optA", {.at = {120, 1560, 2400, 300}, .caption = "A"}};
  OptionButton optB{*this, "optB", {.at = {120, 1920, 2400, 300}, .caption = "B"}};
  CommandButton cmdOk{
      *this, "cmdOk", {.at = {120, 2400, 1200, 375}, .caption = "OK", .default_button = true}};
  CommandButton cmdCancel{
      *this, "cmdCancel", {.at = {1440, 2400, 1200, 375}, .caption = "Cancel", .cancel = true}};
  ProgressBar bar{*this, "bar", {.at = {120, 2880, 2400, 240}, .max = 10}};
  Timer tmr{*this, "tmr", {}};

 protected:
  void Form_Load() override {
    events.push_back("Load");
    if (unload_in_load) Unload();
  }
  void Form_Activate() override { events.push_back("Activate"); }
  void Form_Deactivate() override { events.push_back("Deactivate"); }
  void Form_QueryUnload(bool& cancel, int16_t mode) override {
    events.push_back("QueryUnload " + std::to_string(mode));
    cancel = refuse_unload;
  }
  void Form_Unload(bool& cancel) override {
    (void)cancel;
    events.push_back("Unload");
  }
  Answer UnattendedAnswer() const override { return unattended; }
};

class FormTest : public ::testing::Test {
 protected:
  FormTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})) {
    os::testing::FailOnUncaught(pc_.loop());
  }
  Ui& ui() { return pc_.Service<Ui>(); }
  std::shared_ptr<frmTest> NewForm() { return std::make_shared<frmTest>(ui()); }
  // 0 stands for no error, so a call that succeeds unexpectedly shows up as a mismatch.
  static int32_t ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const Error& e) {
      return e.Number();
    }
    return 0;
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
};

TEST_F(FormTest, LoadsOnFirstTouchAndReturnsToItsDesignAfterUnload) {
  auto frm = NewForm();
  // Setting chk below would otherwise add a chk_Click to the exact list of events.
  frm->chk.OnClick = nullptr;
  EXPECT_FALSE(frm->IsLoaded());
  EXPECT_EQ(frm->lbl.Caption(), "Hello");
  EXPECT_THAT(frm->events, ElementsAre("Load"));

  frm->lbl.Caption("Changed");
  frm->chk.Value(vbChecked);
  frm->Caption("Other");
  // Taken while the form is loaded; after the Unload, hWnd() would load it and give the new
  // handle.
  const int32_t first_hwnd = frm->hWnd();
  frm->Unload();
  EXPECT_FALSE(frm->IsLoaded());
  EXPECT_THAT(frm->events, ElementsAre("Load", "QueryUnload 1", "Unload"));

  // A property read loads it afresh, with the design's values and a new window.
  EXPECT_EQ(frm->chk.Value(), vbUnchecked);
  EXPECT_EQ(frm->lbl.Caption(), "Hello");
  EXPECT_EQ(frm->Caption(), "Test");
  EXPECT_NE(frm->hWnd(), first_hwnd);
  EXPECT_EQ(frm->events.back(), "Load");
}

// The setters raise an event only on a real change, so the repeated chk, optB and txt calls leave
// nothing behind. For a command button, Value(true) is the click itself.
TEST_F(FormTest, ValuesSetFromCodeRaiseTheirEvents) {
  auto frm = NewForm();
  frm->chk.Value(vbChecked);
  frm->chk.Value(vbChecked);  // unchanged: no event
  frm->chk.Value(vbGrayed);
  frm->optA.Value(true);
  frm->optB.Value(true);
  frm->optB.Value(true);  // already selected
  frm->txt.Text("abc");
  frm->txt.Text("abc");
  frm->cmdCancel.Value(true);
  EXPECT_THAT(frm->events, ElementsAre("Load", "chk_Click 1", "chk_Click 2", "optA_Click",
                                       "optB_Click", "txt_Change abc", "cmdCancel_Click"));
  EXPECT_FALSE(frm->optA.Value());  // one group per form
  EXPECT_TRUE(frm->optB.Value());
}

// The bar's design has max 10, so Value(11) is one beyond it and Min(10) would leave no range.
// WindowState(3) is one past vbMaximized.
TEST_F(FormTest, InvalidPropertyValuesRaise380) {
  auto frm = NewForm();
  const std::vector<std::function<void()>> cases = {
      [&] { frm->chk.Value(3); },     [&] { frm->chk.Value(-1); },
      [&] { frm->bar.Value(11); },    [&] { frm->bar.Value(-1); },
      [&] { frm->bar.Min(10); },      [&] { frm->bar.Max(0); },
      [&] { frm->tmr.Interval(-1); }, [&] { frm->tmr.Interval(65536); },
      [&] { frm->WindowState(3); },   [&] { frm->lbl.Alignment(3); },
      [&] { frm->lbl.Width(-1); },    [&] { frm->txt.MaxLength(-1); },
  };
  for (size_t i = 0; i < cases.size(); ++i) EXPECT_EQ(ErrorOf(cases[i]), 380) << "case " << i;
  // Max has to grow first, because 30 is beyond the old Max of 10.
  frm->bar.Max(30);
  frm->bar.Value(30);
  frm->bar.Max(20);  // the value follows into the new range
  EXPECT_EQ(frm->bar.Value(), 20);
}

// The script is queued before Show, because a modal Show returns only once the form is hidden or
// unloaded. Typing goes key by key: "!" is dropped, a to e fill the five characters of max_length,
// and f and g no longer fit, which makes five changes. cmdOk unloads from code, hence mode 1 and
// the result "code".
TEST_F(FormTest, ModalShowWaitsForTheScriptedUser) {
  testing::ScriptedUi user(pc_);
  user.On("frmTest").Check("chk").Type("txt", "ab!cdefg").Click("cmdOk");
  auto frm = NewForm();
  frm->Show(vbModal);

  EXPECT_FALSE(frm->IsLoaded());
  EXPECT_THAT(frm->events,
              ElementsAre("Load", "Activate", "chk_Click 1", "txt_Change a", "txt_Change ab",
                          "txt_Change abc", "txt_Change abcd", "txt_Change abcde", "cmdOk_Click",
                          "QueryUnload 1", "Unload"));
  ASSERT_EQ(user.Shown().size(), 1u);
  const testing::ShownRecord& shown = user.Shown()[0];
  EXPECT_TRUE(shown.modal);
  EXPECT_EQ(shown.caption, "Test");
  // With a screen of 28800 by 16200 twips, left is (28800 - 4800) / 2 = 12000 and top is (16200 -
  // 3600) / 2 = 6300.
  EXPECT_EQ(shown.at, (Rect{12000, 6300, 4800, 3600}));  // centred on the screen
  EXPECT_EQ(shown.Text("cmdCancel"), "Cancel");
  EXPECT_EQ(shown.result, "code");
}

// The first Close is refused in QueryUnload, so Form_Unload is not called and the modal loop goes
// on to the next step, which lifts the refusal for the second Close. Mode 0 in the events and
// "close box" in the record set this apart from an Unload in code.
TEST_F(FormTest, TheCloseBoxIsToldApartFromCode) {
  testing::ScriptedUi user(pc_);
  auto frm = NewForm();
  frm->refuse_unload = true;
  user.On("frmTest")
      .Close()
      .Do("allow closing",
          [&](Form&) {
            frm->refuse_unload = false;
            return true;
          })
      .Close();
  frm->Show(vbModal);
  EXPECT_THAT(frm->events,
              ElementsAre("Load", "Activate", "QueryUnload 0", "QueryUnload 0", "Unload"));
  EXPECT_EQ(user.Shown()[0].result, "close box");
}

// The two modal shows use up one script each, Esc first. Hiding keeps the form loaded, so the
// second Show needs no new Load; the default button then unloads it.
TEST_F(FormTest, EnterAndEscapeClickTheDefaultAndCancelButtons) {
  testing::ScriptedUi user(pc_);
  user.On("frmTest").PressEscape();
  user.On("frmTest").PressEnter();
  auto frm = NewForm();
  frm->Show(vbModal);  // Esc hides it: the modal show returns
  EXPECT_TRUE(frm->IsLoaded());
  EXPECT_FALSE(frm->Visible());
  EXPECT_EQ(user.Shown()[0].result, "hidden");
  frm->Show(vbModal);
  EXPECT_FALSE(frm->IsLoaded());
  EXPECT_THAT(frm->events, ::testing::Contains("cmdCancel_Click"));
  EXPECT_THAT(frm->events, ::testing::Contains("cmdOk_Click"));
}

// While a is modal, b is refused before it is loaded, so IsLoaded stays false for it, and a itself
// is refused because it is already visible. The error numbers are kept in variables and compared
// once a's Show has returned.
TEST_F(FormTest, ModalRules) {
  auto frm = NewForm();
  frm->unload_in_load = true;
  EXPECT_EQ(ErrorOf([&] { frm->Show(vbModeless); }), 364);

  auto a = NewForm();
  auto b = NewForm();
  testing::ScriptedUi user(pc_);
  int32_t modeless_while_modal = 0;
  int32_t modal_twice = 0;
  user.On("frmTest")
      .Do("show another form modeless",
          [&](Form&) {
            modeless_while_modal = ErrorOf([&] { b->Show(vbModeless); });
            return true;
          })
      .Do("show it again modal",
          [&](Form&) {
            modal_twice = ErrorOf([&] { a->Show(vbModal); });
            return true;
          })
      .Click("cmdOk");
  a->Show(vbModal);
  EXPECT_EQ(modeless_while_modal, 401);
  EXPECT_EQ(modal_twice, 400);
  EXPECT_FALSE(b->IsLoaded());
}

// LeaveOpen goes to the form below, which is shown first; the script after it goes to the modal
// form. The lower form refuses clicks while the other is modal and takes them again once it has
// gone.
TEST_F(FormTest, OtherFormsTakeNoInputWhileOneIsModal) {
  testing::ScriptedUi user(pc_);
  auto below = NewForm();
  auto modal = NewForm();
  user.LeaveOpen("frmTest");
  below->Show();
  user.On("frmTest")
      .Do("try the form below",
          [&](Form&) { return !below->cmdOk.UserClick() && !below->UserCloseBox(); })
      .Click("cmdOk");
  modal->Show(vbModal);
  EXPECT_TRUE(below->Visible());
  EXPECT_TRUE(below->cmdOk.UserClick());
  EXPECT_FALSE(below->IsLoaded());
}

// The blocks hold a ScriptedUi of their own, so that a failure reported when it goes out of scope
// still falls inside the block that expects it.
TEST_F(FormTest, ScriptFaultsFailTheTest) {
  auto frm = NewForm();
  EXPECT_NONFATAL_FAILURE(
      {
        testing::ScriptedUi user(pc_);
        frm->Show(vbModal);
        EXPECT_EQ(user.Shown()[0].result, "close box");
      },
      "frmTest \"Test\" shown without a script");

  // Without its handler a click on Cancel could not hide the form, so the modal show ends through
  // the Close step.
  frm->cmdCancel.OnClick = nullptr;
  EXPECT_NONFATAL_FAILURE(
      {
        testing::ScriptedUi user(pc_);
        user.On("frmTest")
            .Do("hide Cancel",
                [](Form& f) {
                  f.FindControl("cmdCancel")->Visible(false);
                  return true;
                })
            .Click("cmdCancel")
            .Close();
        frm->Show(vbModal);
      },
      "could not click cmdCancel");

  EXPECT_NONFATAL_FAILURE(
      {
        testing::ScriptedUi user(pc_);
        user.On("frmOther").Close();
      },
      "script(s) for frmOther never used");

  // vbYes is 6, a button that an OK and Cancel box does not have; the call still hands back the
  // scripted answer.
  EXPECT_NONFATAL_FAILURE(
      {
        testing::ScriptedUi user(pc_);
        user.AnswerMsgBox(vbYes);
        EXPECT_EQ(user.ui().MsgBox("Go on?", vbOKCancel), vbYes);
      },
      "has no button 6");
}

// With no ScriptedUi the form's own declaration decides. The second Show ends hidden, so the form
// is still loaded at the third and no further Load appears. A click that cannot be made falls back
// to the close box, which lets the modal Show return.
TEST_F(FormTest, UnattendedRunsTakeTheDeclaredAnswerAndLogIt) {
  std::vector<std::string> log;
  ui().SetLog([&](const std::string& line) { log.push_back(line); });

  auto frm = NewForm();
  frm->Show(vbModal);  // no declaration: the close box
  frm->unattended = Answer::Click("cmdCancel");
  frm->Show(vbModal);
  frm->unattended = Answer::Click("bar");  // not clickable: the close box after all
  frm->Show(vbModal);
  EXPECT_THAT(frm->events,
              ElementsAre("Load", "Activate", "QueryUnload 0", "Unload", "Load", "Activate",
                          "cmdCancel_Click", "Deactivate", "Activate", "QueryUnload 0", "Unload"));
  EXPECT_THAT(log, ElementsAre("frmTest \"Test\": nobody to answer, closed with its close box",
                               "frmTest \"Test\": nobody to answer, clicked cmdCancel",
                               "frmTest \"Test\": nobody to answer, could not click bar, closed "
                               "with its close box"));

  log.clear();
  // The answer is Cancel where the box has one, else No, Abort or the only button, OK. The last
  // case adds 32 to vbYesNo, which must not change the answer.
  struct Case {
    int32_t buttons;
    int32_t answer;
  } cases[] = {{vbOKOnly, vbOK},          {vbOKCancel, vbCancel}, {vbAbortRetryIgnore, vbAbort},
               {vbYesNoCancel, vbCancel}, {vbYesNo, vbNo},        {vbRetryCancel, vbCancel},
               {vbYesNo | 32, vbNo}};
  for (const Case& c : cases) EXPECT_EQ(ui().MsgBox("Sure?\r\nReally?", c.buttons), c.answer);
  // The line break in the text becomes one space, so the entry stays on one line.
  EXPECT_EQ(log.front(), "MsgBox \"Sure? Really?\": nobody to answer, took OK");
  EXPECT_EQ(log.size(), std::size(cases));
}

// The form below is shown first, but it takes no input while the other is modal, so its close box
// has to wait until that one has closed. Advance(0) runs what is due without moving the time.
TEST_F(FormTest, AnUnattendedAnswerWaitsForTheModalFormAbove) {
  std::vector<std::string> log;
  ui().SetLog([&](const std::string& line) { log.push_back(line); });
  auto below = NewForm();
  auto modal = NewForm();
  below->Show();
  modal->Show(vbModal);
  lan_.Advance(0);
  EXPECT_FALSE(below->IsLoaded());
  EXPECT_EQ(log.size(), 2u);
}

// The ticks fall at 500, 1000 and 1500; the disabled second adds none, and 500 more after enabling
// gives the fourth. Interval is read last because reading it loads the form again.
TEST_F(FormTest, TimerTicksOnTheLoopWhileItsFormIsLoaded) {
  auto frm = NewForm();
  frm->tmr.Interval(500);
  lan_.Advance(1600);
  frm->tmr.Enabled(false);
  lan_.Advance(1000);
  frm->tmr.Enabled(true);
  lan_.Advance(500);
  frm->Unload();
  lan_.Advance(1000);
  EXPECT_EQ(std::count(frm->events.begin(), frm->events.end(), "tmr_Timer"), 4);
  EXPECT_FALSE(frm->tmr.Running());
  EXPECT_EQ(frm->tmr.Interval(), 0);  // loads again with the design value
}

// "Hello" is 5 * 82.5 = 412.5, rounded to 413, and the longer line "two three" is 9 * 82.5 =
// 742.5, rounded to 743. With WordWrap the width stays as set and only the height follows: 825 /
// 82.5 gives 10 characters, and the 22 letters break into 10, 10 and 2.
TEST_F(FormTest, AutoSizedLabelsFitTheirText) {
  auto frm = NewForm();
  // Headless metrics for the default 8.25-point font: 82.5 twips a
  // character, 198 a line.
  frm->lbl.AutoSize(true);
  EXPECT_EQ(frm->lbl.Height(), 198);
  EXPECT_EQ(frm->lbl.Width(), 413);  // "Hello"
  frm->lbl.Caption("one\r\ntwo three");
  EXPECT_EQ(frm->lbl.Height(), 396);
  EXPECT_EQ(frm->lbl.Width(), 743);

  frm->lbl.WordWrap(true);
  frm->lbl.Width(825);  // 10 characters a line
  frm->lbl.Caption("aaaa bbbb cccc dddddddddddddddddddddd");
  EXPECT_EQ(frm->lbl.Width(), 825);
  EXPECT_EQ(frm->lbl.Height(), 5 * 198);  // "aaaa bbbb", "cccc", then 22 letters on 3 lines
}

// "ä" counts as one character towards the limit of five and as one star in the mask. Two
// backspaces leave "äbc", and z makes "äbcz". A backspace in the empty box changes nothing, so the
// one event comes from setting Text. A locked box ignores the key; a disabled one also returns
// false.
TEST_F(FormTest, TextBoxTyping) {
  testing::ScriptedUi user(pc_);
  user.LeaveOpen("frmTest");
  auto frm = NewForm();
  frm->txt.PasswordChar("*");
  frm->Show();
  EXPECT_TRUE(frm->txt.UserType("ä!bcdefg"));
  EXPECT_EQ(frm->txt.Text(), "äbcde");  // KeyPress drops "!", five characters fit
  EXPECT_EQ(frm->txt.ShownText(), "*****");
  EXPECT_EQ(frm->ActiveControl(), &frm->txt);
  frm->txt.UserType("\b\bz");  // backspaces go through KeyPress too
  EXPECT_EQ(frm->txt.Text(), "äbcz");
  frm->events.clear();
  frm->txt.Text("");
  frm->txt.UserType("\b");
  EXPECT_THAT(frm->events, ElementsAre("txt_Change "));
  frm->txt.Locked(true);
  frm->txt.Text("");
  frm->txt.UserType("x");
  EXPECT_EQ(frm->txt.Text(), "");
  frm->txt.Enabled(false);
  EXPECT_FALSE(frm->txt.UserType("x"));
  EXPECT_EQ(ErrorOf([&] { frm->txt.SetFocus(); }), 5);
  frm->Unload();
}

// Show is modeless and returns before the queued steps have run. They go with the user: Advance(0)
// runs the loop, yet chk is not ticked and the form stays visible.
TEST_F(FormTest, StepsOfAScriptedUserWhoLeftAreDropped) {
  auto frm = NewForm();
  {
    testing::ScriptedUi user(pc_);
    user.On("frmTest").Check("chk").Click("cmdCancel");
    frm->Show();
  }
  lan_.Advance(0);
  EXPECT_THAT(frm->events, ElementsAre("Load", "Activate"));
  EXPECT_TRUE(frm->Visible());
  frm->Unload();
}

// Once frm is gone the Ui is what keeps the loaded form alive. The unload comes from inside the
// button's own click, so the form is let go only on a later turn of the loop; freeing it at once
// would destroy the handler while it runs.
TEST_F(FormTest, ALoadedFormOutlivesItsMakerUntilUnloaded) {
  testing::ScriptedUi user(pc_);
  user.LeaveOpen("frmTest");
  std::weak_ptr<frmTest> weak;
  {
    auto frm = NewForm();
    weak = frm;
    frm->Show();
  }
  ASSERT_FALSE(weak.expired());
  EXPECT_EQ(ui().Forms().size(), 1u);
  weak.lock()->cmdOk.Value(true);  // unloads itself from its own event
  EXPECT_FALSE(weak.expired());
  lan_.Advance(0);
  EXPECT_TRUE(weak.expired());
  EXPECT_THAT(ui().Forms(), IsEmpty());
}

// A backend that counts what the runtime tells it.
class CountingBackend : public HeadlessBackend {
 public:
  using HeadlessBackend::HeadlessBackend;
  void OnChanged(Form& form) override {
    (void)form;
    ++changes;
  }
  int changes = 0;
};

// After Looked, reads leave both counters alone. The next three writes raise Writes by at least 3
// but changes by only 1, and the second Looked lets the bar's write be told again.
TEST_F(FormTest, TheBackendHearsOfTheFirstWriteSinceItLastLooked) {
  CountingBackend backend(ui());
  ui().UseBackend(&backend);
  auto frm = NewForm();
  frm->unattended = Answer::LeaveOpen();
  frm->Show();
  EXPECT_EQ(backend.changes, 1);  // loading and showing, told once
  frm->Looked();
  const int64_t before = frm->Writes();
  (void)frm->lbl.Caption(), (void)frm->Caption(), (void)frm->chk.Value();
  EXPECT_EQ(frm->Writes(), before);  // reads are no writes
  EXPECT_EQ(backend.changes, 1);
  frm->lbl.Caption("Changed");
  frm->chk.Value(vbChecked);
  frm->Move(0, 0);
  EXPECT_EQ(backend.changes, 2);
  EXPECT_GE(frm->Writes(), before + 3);
  frm->Looked();
  frm->bar.Value(5);
  EXPECT_EQ(backend.changes, 3);
  frm->Unload();
  // The backend is a local of this test while the Ui lives on in the fixture, so it must be taken
  // out before it is destroyed.
  ui().UseBackend(nullptr);
}

// Moving to chk runs txt's Validate first. While that refuses, neither LostFocus nor GotFocus
// fires; once it agrees, both follow in that order. Taking the focus leaves no entry for txt,
// because its OnGotFocus is not set here.
TEST_F(FormTest, ThePersonMovesTheWindowAndTheFocus) {
  testing::ScriptedUi user(pc_);
  user.LeaveOpen("frmTest");
  auto frm = NewForm();
  bool refuse = true;
  frm->txt.OnValidate = [&](bool& cancel) {
    frm->events.push_back("txt_Validate");
    cancel = refuse;
  };
  frm->txt.OnLostFocus = [&] { frm->events.push_back("txt_LostFocus"); };
  frm->chk.OnGotFocus = [&] { frm->events.push_back("chk_GotFocus"); };
  EXPECT_FALSE(frm->UserMove(10, 20));  // not shown
  frm->Show();
  frm->events.clear();
  const Rect at = frm->Bounds();
  EXPECT_TRUE(frm->UserMove(150, 300));
  EXPECT_EQ(frm->Bounds(), (Rect{150, 300, at.width, at.height}));

  EXPECT_TRUE(frm->txt.UserFocus());
  EXPECT_FALSE(frm->chk.UserFocus());  // Validate keeps it
  EXPECT_EQ(frm->ActiveControl(), &frm->txt);
  refuse = false;
  EXPECT_TRUE(frm->chk.UserFocus());
  EXPECT_EQ(frm->ActiveControl(), &frm->chk);
  EXPECT_THAT(frm->events,
              ElementsAre("txt_Validate", "txt_Validate", "txt_LostFocus", "chk_GotFocus"));
  EXPECT_FALSE(frm->lbl.UserFocus());  // a label never takes it
  frm->chk.Enabled(false);
  EXPECT_FALSE(frm->chk.UserFocus());
  frm->Unload();
}

// SetWindowPos takes pixels of 15 twips: 10, 20, 100 and 50 become 150, 300, 1500 and 750.
// FindWindow ignores the case of the caption. ShowNoActivate leaves the first form active, while
// SW_SHOW makes the second one active.
TEST_F(FormTest, WindowCalls) {
  testing::ScriptedUi user(pc_);
  user.LeaveOpen("frmTest").LeaveOpen("frmTest");
  auto first = NewForm();
  auto second = NewForm();
  first->Show();
  second->Caption("Second");
  EXPECT_EQ(ui().FindWindow("second"), second->hWnd());
  EXPECT_EQ(ui().FindWindow("Nothing"), 0);

  second->ShowNoActivate();
  EXPECT_TRUE(second->Visible());
  EXPECT_EQ(ui().ActiveForm(), first.get());
  EXPECT_EQ(ui().ShowWindow(second->hWnd(), SW_SHOW), 1);
  EXPECT_EQ(ui().ActiveForm(), second.get());
  EXPECT_EQ(first->events.back(), "Deactivate");

  EXPECT_TRUE(ui().SetWindowPos(second->hWnd(), HWND_TOPMOST, 0, 0, 0, 0,
                                SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW));
  EXPECT_TRUE(second->IsTopmost());
  second->Topmost(false);
  EXPECT_FALSE(second->IsTopmost());
  ui().SetWindowPos(second->hWnd(), HWND_TOP, 10, 20, 100, 50, SWP_NOZORDER);
  EXPECT_EQ(second->Bounds(), (Rect{150, 300, 1500, 750}));

  // Kept because hWnd() after the Unload would load the form again; the old handle no longer finds
  // a window.
  const int32_t old_handle = second->hWnd();
  second->Unload();  // the form active before it takes over again
  EXPECT_EQ(ui().ActiveForm(), first.get());
  EXPECT_EQ(first->events.back(), "Activate");
  EXPECT_EQ(ui().ShowWindow(old_handle, SW_SHOW), 0);
  first->Unload();
}

// A store with an open transaction: committed by every barrier.
struct CountingStore : os::CommitGroup::Member {
  int commits = 0;
  void CommitOpenGroup() override { ++commits; }
};

// Reading hWnd only loads the form and SW_HIDE shows nothing, so neither commits; SW_SHOWNORMAL
// brings the form up and commits once.
TEST_F(FormTest, AWindowShownThroughTheWindowCallsCommitsTheStoresFirst) {
  testing::ScriptedUi user(pc_);
  user.LeaveOpen("frmTest");
  CountingStore store;
  pc_.loop().commits().Join(&store, os::CommitGroup::kStore);
  auto frm = NewForm();
  const int32_t hwnd = frm->hWnd();
  EXPECT_EQ(store.commits, 0);
  ui().ShowWindow(hwnd, SW_HIDE);
  EXPECT_EQ(store.commits, 0);
  ui().ShowWindow(hwnd, SW_SHOWNORMAL);
  EXPECT_EQ(store.commits, 1);
  frm->Unload();
  // The store is a local, so it has to leave the group before it goes out of scope.
  pc_.loop().commits().Leave(&store);
}

}  // namespace
}  // namespace tov::forms
