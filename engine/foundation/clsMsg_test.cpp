/*
 * Plays a scripted user against message windows on a simulated machine and checks the answer, the
 * window's controls and what is remembered afterwards. MsgContext supplies real one-shot timers on
 * the machine's loop, so a time-out travels the whole way from StartTimer through goMsg to the
 * waiting loop. MsgTest connects the registry, the language texts and the scripted user. Because a
 * show operation blocks until its window closes, a test queues the user's steps first and calls
 * the show operation afterwards. Time is the machine's clock, so minutes of waiting can be
 * measured to the millisecond.
 */
#include "engine/foundation/clsMsg.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/os/Loop_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using forms::testing::Script;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

using os::testing::kKey;

// Named one-shot timers on the machine's loop, and the dispatch of
// "dialogTimeOut" to the waiting message, as the engine's timer table does.
class MsgContext : public testing::TestContext {
 public:
  explicit MsgContext(os::Machine& machine)
      : TestContext(machine), client_(machine.loop(), "engine") {}

  // The base class records the request as text, such as "dialogTimeOut=300000", and this override
  // then arms a timer. The record is made even when the name is already armed and the request is
  // refused.
  void StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1,
                  const Variant& p2, const Variant& p3, const Variant& p4) override {
    TestContext::StartTimer(name, interval_ms, p1, p2, p3, p4);
    if (armed_.count(name)) return;  // an armed name is refused
    // The callback stops its own timer to make it one-shot, and frees the name before telling the
    // message, so the name can be armed again from then on. The name is captured by value because
    // the caller's string may be gone by the time it fires.
    armed_[name] =
        client_.SetTimer(0, 0, interval_ms, [this, name](int32_t, uint32_t, int32_t id, uint32_t) {
          client_.KillTimer(0, id);
          armed_.erase(name);
          if (name == "dialogTimeOut" && goMsg) goMsg->TimeOutFired();
        });
  }
  // The call is recorded whether or not the timer is armed; killing a name that is not armed
  // changes nothing else.
  void KillTimerForProc(const std::string& name) override {
    TestContext::KillTimerForProc(name);
    const auto it = armed_.find(name);
    if (it == armed_.end()) return;
    client_.KillTimer(0, it->second);
    armed_.erase(it);
  }
  bool Armed(const std::string& name) const { return armed_.count(name) > 0; }

 private:
  os::LoopClient client_;
  std::map<std::string, int32_t> armed_;
};

class MsgTest : public ::testing::Test {
 protected:
  MsgTest()
      : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ctx_(pc_), reg_(pc_.registry()) {
    os::testing::FailOnUncaught(pc_.loop());
    lang_.InitLang(1033);
    ctx_.lang = &lang_;
    ctx_.registry = &reg_;
    // Opens the window modeless, so the call returns and the waiting is left to the message's own
    // loop, where the time-out can reach it.
    ctx_.show_window = [](forms::Form& form, WindowWait, WindowOnTop) {
      form.Show(forms::vbModeless);
    };
  }
  int64_t Now() const { return pc_.clock().TickMs(); }
  // Reads the switch as the message does; -1 is what comes back when nothing is stored.
  int32_t Switch(const std::string& name) {
    return reg_.GetLongValue(os::HKEY_CURRENT_USER, kKey, name, true);
  }
  // The dialogs shown so far.
  std::vector<forms::testing::ShownRecord> Dialogs() const {
    return user_.ShownNamed("frmMessage");
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  MsgContext ctx_;
  apiRegistry reg_;
  clsAddinLang lang_;
  forms::testing::ScriptedUi user_{pc_};
};

TEST_F(MsgTest, ShowOperationsReturnTheUsersAnswer) {
  // ShowMsg has no answer of its own, so its rows return 0 to fit the table. A cancelled options
  // message still reports the option that was chosen, here the second, so a caller has to ask
  // IsCanceled before using the answer.
  struct Case {
    const char* name;
    std::function<int32_t(clsMsg&)> show;
    std::function<void(Script&)> act;
    int32_t result;
    bool canceled;
  } cases[] = {
      {"yes", [](clsMsg& m) { return m.ShowYesNoMsg(); }, [](Script& s) { s.Click("cmdOk"); },
       kMsgYes, false},
      {"no", [](clsMsg& m) { return m.ShowYesNoMsg(); }, [](Script& s) { s.Click("cmdCancel"); },
       kMsgNo, false},
      {"question closed", [](clsMsg& m) { return m.ShowYesNoMsg(); }, [](Script& s) { s.Close(); },
       kMsgNo, false},
      {"question with Esc", [](clsMsg& m) { return m.ShowYesNoMsg(); },
       [](Script& s) { s.PressEscape(); }, kMsgNo, false},
      {"first option as loaded", [](clsMsg& m) { return m.ShowOptionsMsg(false); },
       [](Script& s) { s.PressEnter(); }, kMsgOption1, false},
      {"second option", [](clsMsg& m) { return m.ShowOptionsMsg(false); },
       [](Script& s) { s.Click("optTwo").Click("cmdOk"); }, kMsgOption2, false},
      {"third option",
       [](clsMsg& m) {
         m.Option3 = "Three";
         return m.ShowOptionsMsg(false);
       },
       [](Script& s) { s.Click("optThree").Click("cmdOk"); }, kMsgOption3, false},
      {"options cancelled", [](clsMsg& m) { return m.ShowOptionsMsg(true); },
       [](Script& s) { s.Click("optTwo").Click("cmdCancel"); }, kMsgOption2, true},
      {"message cancelled",
       [](clsMsg& m) {
         m.ShowMsg(true);
         return 0;
       },
       [](Script& s) { s.Click("cmdCancel"); }, 0, true},
      {"message confirmed",
       [](clsMsg& m) {
         m.ShowMsg(false);
         return 0;
       },
       [](Script& s) { s.Click("cmdOk"); }, 0, false},
  };
  for (const Case& c : cases) {
    // Queued before the show operation runs, since that does not return until the window is
    // closed.
    c.act(user_.On("frmMessage"));
    clsMsg msg(ctx_);
    msg.Message = c.name;
    msg.Option1 = "One";
    msg.Option2 = "Two";
    EXPECT_EQ(c.show(msg), c.result) << c.name;
    EXPECT_EQ(msg.IsCanceled(), c.canceled) << c.name;
    EXPECT_NE(Dialogs().back().result, "open") << c.name;
    EXPECT_EQ(Dialogs().back().Text("lblMessage"), c.name);
  }
  // One window for each row: no operation opened a second one or skipped its own.
  EXPECT_EQ(Dialogs().size(), std::size(cases));
  EXPECT_EQ(ctx_.shown_windows.size(), std::size(cases));  // every one through ShowToviWindow
  // None of the rows sets a time-out, so no timer may have been asked for and goMsg stays null.
  EXPECT_THAT(ctx_.timers, IsEmpty());
  EXPECT_EQ(ctx_.goMsg, nullptr);
}

TEST_F(MsgTest, OptionsShowTheirCaptionsAndAThirdOnlyWhenSet) {
  user_.On("frmMessage").Click("cmdOk");
  user_.On("frmMessage").Click("cmdOk");
  clsMsg two(ctx_);
  two.Option1 = "Keep mine";
  two.Option2 = "Take theirs";
  two.ShowOptionsMsg(false);
  clsMsg three(ctx_);
  three.Option1 = "A";
  three.Option2 = "B";
  three.Option3 = "C";
  three.ShowOptionsMsg(false);

  EXPECT_EQ(Dialogs()[0].Text("optOne"), "Keep mine");
  EXPECT_EQ(Dialogs()[0].Text("optTwo"), "Take theirs");
  // The third option is absent from the window, not merely empty, when its caption is not set.
  EXPECT_EQ(Dialogs()[0].Control("optThree"), nullptr);
  EXPECT_EQ(Dialogs()[1].Text("optThree"), "C");
  // The first option is selected when the window opens, which is why a plain OK answers
  // kMsgOption1.
  EXPECT_EQ(Dialogs()[1].Control("optOne")->value, "True");
}

TEST_F(MsgTest, ATimeOutClosesTheDialogAfterItsMinutes) {
  user_.On("frmMessage").Check("chkBox");  // ticked, then left open
  clsMsg question(ctx_);
  question.DontShowAgainVar("AskAgain");
  question.TimeOutMinutes(5);
  const int64_t start = Now();
  EXPECT_EQ(question.ShowYesNoMsg(), kMsgTimedOut);
  EXPECT_GE(Now() - start, 300000);
  // Five minutes are 300000 ms. The loop looks every 250 ms, so the window may close that much
  // later, with 10 ms to spare for the rest.
  EXPECT_LT(Now() - start, 300000 + 250 + 10);
  // "code" means that the program closed the window, as opposed to the user's button or close box.
  EXPECT_EQ(Dialogs().back().result, "code");
  EXPECT_THAT(ctx_.timers, ElementsAre("dialogTimeOut=300000"));
  EXPECT_EQ(ctx_.goMsg, nullptr);
  EXPECT_EQ(Switch("AskAgain"), 0);  // the tick counts when the time-out closes it

  user_.LeaveOpen("frmMessage");
  clsMsg options(ctx_);
  options.Option1 = "One";
  options.Option2 = "Two";
  options.TimeOutMinutes(1);
  EXPECT_EQ(options.ShowOptionsMsg(false), kMsgTimedOut);

  clsMsg huge(ctx_);
  try {
    // 35792 times 60000 is 2147520000, above the largest 32-bit value of 2147483647; the error
    // comes when the time-out is set, before a window is shown.
    huge.TimeOutMinutes(35792);  // past 2^31 milliseconds
    FAIL();
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 6);
  }
}

// While a partner's message is handled every dialog gets its time-out, an
// information message too; a dialog's own time-out comes first. Outside the
// handling a dialog waits for the person again.
TEST_F(MsgTest, APartnersMessageGivesEveryDialogItsTimeOut) {
  {
    // While this object lives the context carries a time-out of two minutes, 120000 ms; leaving
    // the block sets it back to 0.
    const PartnerMsgDialogs partner(ctx_, 2);
    user_.LeaveOpen("frmMessage");
    clsMsg question(ctx_);
    int64_t start = Now();
    EXPECT_EQ(question.ShowYesNoMsg(), kMsgTimedOut);
    EXPECT_GE(Now() - start, 120000);
    EXPECT_TRUE(question.TimedOut());

    user_.LeaveOpen("frmMessage");
    clsMsg info(ctx_);
    info.ShowMsg(false);
    EXPECT_TRUE(info.TimedOut());

    user_.LeaveOpen("frmMessage");
    clsMsg own(ctx_);
    own.TimeOutMinutes(1);
    start = Now();
    EXPECT_EQ(own.ShowYesNoMsg(), kMsgTimedOut);
    // The message's own minute wins over the partner's two, so it must be over before 120000 ms
    // have passed.
    EXPECT_LT(Now() - start, 120000);
  }
  EXPECT_EQ(ctx_.partnerMsgTimeOutMinutes, 0);
  user_.On("frmMessage").Click("cmdOk");
  clsMsg later(ctx_);
  EXPECT_EQ(later.ShowYesNoMsg(), kMsgYes);
  EXPECT_FALSE(later.TimedOut());
  EXPECT_FALSE(ctx_.Armed("dialogTimeOut"));
}

TEST_F(MsgTest, AnAnsweredDialogTakesItsTimeOutWithIt) {
  user_.On("frmMessage").Click("cmdOk");
  clsMsg first(ctx_);
  first.TimeOutMinutes(1);
  EXPECT_EQ(first.ShowYesNoMsg(), kMsgYes);
  // A timer left armed would do harm in the next dialog: arming the same name again would be
  // refused, and the old timer would close the second question after one minute instead of five.
  EXPECT_FALSE(ctx_.Armed("dialogTimeOut"));
  EXPECT_THAT(ctx_.killed_timers, Contains("dialogTimeOut"));

  // The next dialog waits its own five minutes, not the first one's minute.
  user_.LeaveOpen("frmMessage");
  clsMsg second(ctx_);
  second.TimeOutMinutes(5);
  const int64_t start = Now();
  EXPECT_EQ(second.ShowYesNoMsg(), kMsgTimedOut);
  EXPECT_GE(Now() - start, 300000);
}

TEST_F(MsgTest, ARegistrySwitchSuppressesTheDialog) {
  struct Case {
    std::optional<int32_t> stored;
    // A missing value and 1 show the question, and 0 suppresses it. The rows 2 and -5 pin down
    // that the switch is not a plain test for non-zero.
    bool shown;
  } cases[] = {{std::nullopt, true}, {1, true}, {0, false}, {2, false}, {-5, false}};
  for (const Case& c : cases) {
    // Clears what the previous row stored, so that the row without a value really finds none.
    reg_.DeleteValueNameDataPair(os::HKEY_CURRENT_USER, kKey, "AskSync");
    if (c.stored) reg_.SetLongValue(os::HKEY_CURRENT_USER, kKey, "AskSync", *c.stored);
    // Steps are queued just for the rows that show a window; unused ones would be left over for a
    // later dialog.
    if (c.shown) user_.On("frmMessage").Click("cmdOk");
    const size_t before = Dialogs().size();
    clsMsg msg(ctx_);
    msg.DontShowAgainVar("AskSync");
    EXPECT_EQ(msg.ShowYesNoMsg(), c.shown ? kMsgYes : kMsgNotShown);
    EXPECT_EQ(Dialogs().size(), before + (c.shown ? 1 : 0));
  }

  // Ticking the box stores 0, which keeps the dialog away until the value goes.
  reg_.DeleteValueNameDataPair(os::HKEY_CURRENT_USER, kKey, "AskSync");
  // The tick is stored whatever the answer is, here with No. It can still be read through the
  // message after the window has closed.
  user_.On("frmMessage").Check("chkBox").Click("cmdCancel");
  clsMsg ticked(ctx_);
  ticked.DontShowAgainVar("AskSync");
  EXPECT_EQ(ticked.ShowYesNoMsg(), kMsgNo);
  EXPECT_TRUE(ticked.IsCheckboxSet());
  EXPECT_EQ(Dialogs().back().Text("chkBox"), "Do not show this message again");
  EXPECT_EQ(Switch("AskSync"), 0);
}

TEST_F(MsgTest, TheRunListRemembersForThisRunOnly) {
  // Each call uses a new message object, so whatever is remembered between calls must be held by
  // the context.
  const auto ask = [&](const std::string& name) {
    clsMsg msg(ctx_);
    msg.DontShowAgainVar(name);
    msg.DuringThisSession = true;
    msg.ShowMsg(false);
  };
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");
  ask("A");
  EXPECT_EQ(Dialogs().back().Text("chkBox"),
            "Do not show this message again during this Outlook session");
  EXPECT_EQ(ctx_.dontShowThisRun, ";A;");
  EXPECT_EQ(Switch("A"), -1);  // nothing stored for good

  ask("A");  // suppressed: nothing shown, no script used
  EXPECT_EQ(Dialogs().size(), 1u);
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");
  ask("B");
  EXPECT_EQ(ctx_.dontShowThisRun, ";A;B;");
  user_.On("frmMessage").Click("cmdOk");
  // The list is ";A;B;" by now. The search is for ";AB;", which is not in it, so this window is
  // shown.
  ask("AB");  // whole names only
  EXPECT_EQ(Dialogs().size(), 3u);

  // The registry switch of the same name is a store of its own.
  user_.On("frmMessage").Click("cmdOk");
  // Without DuringThisSession the list for this run is not consulted, so A is shown again although
  // it is suppressed there.
  clsMsg lasting(ctx_);
  lasting.DontShowAgainVar("A");
  lasting.ShowMsg(false);
  EXPECT_EQ(Dialogs().size(), 4u);
}

TEST_F(MsgTest, ACustomCaptionAlwaysShowsAndLeavesTheAnswerToTheCaller) {
  // This 0 would suppress the question if the switch were looked up; the caller's own caption
  // skips the lookup.
  reg_.SetLongValue(os::HKEY_CURRENT_USER, kKey, "Conflicts", 0);
  user_.On("frmMessage").Check("chkBox").Click("cmdOk");
  clsMsg custom(ctx_);
  custom.DontShowAgainVar("Conflicts");
  custom.CaptionCheckBox("Apply to all conflicts");
  EXPECT_EQ(custom.ShowYesNoMsg(), kMsgYes);
  EXPECT_EQ(Dialogs().back().Text("chkBox"), "Apply to all conflicts");

  user_.On("frmMessage").Check("chkBox").Click("cmdOk");
  clsMsg apply(ctx_);
  apply.CaptionCheckBox("Apply to all");
  // The session ending is added to a caller's caption too, not just to the standard text.
  apply.DuringThisSession = true;
  apply.ShowYesNoMsg();
  EXPECT_TRUE(apply.IsCheckboxSet());
  EXPECT_EQ(Dialogs().back().Text("chkBox"), "Apply to all during this Outlook session");
  EXPECT_EQ(ctx_.dontShowThisRun, "");  // no switch name: nothing remembered

  user_.On("frmMessage").Click("cmdOk");
  clsMsg plain(ctx_);
  plain.ShowMsg(false);
  EXPECT_EQ(Dialogs().back().Control("chkBox"), nullptr);
  EXPECT_FALSE(plain.IsCheckboxSet());
}

TEST_F(MsgTest, ALinkNeedsBothCaptionAndAddress) {
  user_.On("frmMessage").Click("cmdOk");
  user_.On("frmMessage").Click("cmdOk");
  clsMsg without(ctx_);
  // A caption without an address creates no link at all, so the user is not offered one that leads
  // nowhere.
  without.SetHyperLink("Read more", "");
  without.ShowMsg(false);
  clsMsg with(ctx_);
  with.SetHyperLink("Read more", "https://www.tovimer.example/help");
  with.ShowMsg(false);
  EXPECT_EQ(Dialogs()[0].Control("lblLink"), nullptr);
  EXPECT_EQ(Dialogs()[1].Text("lblLink"), "Read more");
}

TEST_F(MsgTest, NoFocusMessagesReturnAtOnceAndStayOpen) {
  forms::Ui& ui = pc_.Service<forms::Ui>();
  // These steps wait for the message loop to run. ShowMsgNoFocus does not run it, so the box is
  // not yet ticked when the call returns.
  user_.On("frmMessage").Check("chkBox").Close();
  const int64_t start = Now();
  {
    // The message object is destroyed at the end of this block while its window stays open, so the
    // window must not depend on it.
    clsMsg msg(ctx_);
    msg.Message = "Deleted meeting not synced";
    msg.DontShowAgainVar("NoFocus");
    msg.ShowMsgNoFocus();
  }
  EXPECT_EQ(Now(), start);
  EXPECT_EQ(Dialogs().back().result, "open");
  EXPECT_EQ(ui.ActiveForm(), nullptr);
  EXPECT_THAT(ctx_.shown_windows, IsEmpty());

  // Advancing by nothing runs what is due without moving the clock. The user's tick and close
  // happen now, after the message has already looked at the box.
  lan_.Advance(0);  // the user's steps arrive
  EXPECT_EQ(Dialogs().back().result, "close box");
  EXPECT_EQ(Switch("NoFocus"), -1);  // a tick after the call is not remembered
  EXPECT_THAT(ui.Forms(), IsEmpty());
}

TEST_F(MsgTest, UnattendedQuestionsTakeTheCloseBox) {
  forms::Ui& ui = pc_.Service<forms::Ui>();
  std::vector<std::string> log;
  ui.SetLog([&](const std::string& line) { log.push_back(line); });
  // Without a backend there is nobody to click. As UnattendedOk is not set, the question takes the
  // close box and answers No, and the loop does not wait for ever.
  ui.UseBackend(nullptr);
  clsMsg msg(ctx_);
  EXPECT_EQ(msg.ShowYesNoMsg(), kMsgNo);
  EXPECT_THAT(log, ElementsAre("frmMessage \"Tovimer question\": nobody to answer, closed with "
                               "its close box"));
  ui.UseBackend(&user_);
}

TEST_F(MsgTest, TheAddInShowsItModallyWithoutATimeOut) {
  ctx_.isAddin = true;
  user_.On("frmMessage").Click("cmdOk");
  clsMsg msg(ctx_);
  // The time-out is set on purpose and has to be ignored: the modal window blocks in Show itself,
  // so no timer is started.
  msg.TimeOutMinutes(5);
  EXPECT_EQ(msg.ShowYesNoMsg(), kMsgYes);
  EXPECT_TRUE(Dialogs().back().modal);
  EXPECT_THAT(ctx_.timers, IsEmpty());
  // The add-in's window is shown directly and does not pass through ShowToviWindow, which would
  // have recorded it here.
  EXPECT_THAT(ctx_.shown_windows, IsEmpty());
}

}  // namespace
}  // namespace tov
