/*
 * Runs the add-in against a simulated PC with a host, a user and engines, and judges it by its
 * log, its flags and the number of engines created. Start connects the add-in, Advance lets the
 * given milliseconds pass so that timers and messages run, and Quit leads to the shutdown. The
 * tests cover the normal start and stop, a hung, killed or refused engine, and the ways a clean-up
 * can be postponed, nested or forced. Most of them compare exact log text, so rewording a log line
 * in the add-in breaks them.
 */
#include <unistd.h>

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/Addin_testing.h"
#include "addin/clsAImanager.h"
#include "addin/clsFldCurrent.h"
#include "addin/clsSrvInterface.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "platform/core/Error.h"
#include "platform/ol/OutlookUi.h"

namespace tov::addin {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

// Counts whole-line matches only; a line that merely contains the text is not counted.
int Count(const std::vector<std::string>& lines, const std::string& line) {
  return static_cast<int>(std::count(lines.begin(), lines.end(), line));
}

class AddinTest : public ::testing::Test {
 protected:
  testing::AddinWorld w;
  std::vector<std::string> EngineLog() {
    SrvGlobals& g = w.Engine().globals();
    return tov::testing::ReadLines(w.pc, g.logFolder + "\\" + g.computerName + "_Tovimer.log",
                                   true);
  }
  // The commands the add-in sent, in order.
  std::vector<std::string> Sent() {
    std::vector<std::string> sent;
    // The prefix is 27 characters long, so substr(27) leaves the command, as in "TestIfResponding
    // with params: ; ; ; ". Error lines that SendToSrv logs carry the same prefix and are in the
    // list too.
    for (const auto& line : w.Log())
      if (line.rfind("clsSrvInterface.SendToSrv: ", 0) == 0) sent.push_back(line.substr(27));
    return sent;
  }
};

TEST_F(AddinTest, TheHostStartsTheEngineForItsProfileAndStopsItWithTheHandShake) {
  w.Start();
  // Gives the engine's messages time to arrive; gbInitReady below depends on the ExeInitReady
  // among them.
  w.Advance(20);
  auto log = w.Log();
  EXPECT_THAT(log, Contains("clsSrvInterface.StartServer: runs"));
  EXPECT_THAT(log, Contains("clsSrvInterface.StartServer: creating server object"));
  EXPECT_THAT(log, Contains("clsSrvInterface.StartServer: starting Tovimer with profile: Outlook"));
  EXPECT_THAT(log, Contains("clsSrvInterface.SendToSrv: Start with params: Outlook; 16.0.0.0; "
                            "False; "));
  EXPECT_THAT(log, Contains("clsAImanager.ExeInitReady: runs"));
  EXPECT_THAT(*w.services->events, Contains("Start(Outlook)"));
  EXPECT_TRUE(w.Engine().globals().outlook != nullptr);  // OutlookRef came first
  EXPECT_TRUE(w.State()->gbInitReady);
  EXPECT_EQ(w.State()->goFldCurrent->FldName(), "Inbox");

  // Weak on purpose: a shared pointer held here would keep the state alive, and the expiry check
  // after Quit would fail.
  std::weak_ptr<AddinGlobals> state = w.State();
  w.Quit();
  EXPECT_TRUE(state.expired());  // the host dropped the module state
  log = w.Log();
  EXPECT_EQ(log.back(), "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
  // The engine set up by AddinWorld looks for the shutdown every 100 ms, and a pass of the wait
  // sleeps 1000 ms, so the answer is there after the first pass.
  EXPECT_EQ(Count(log,
                  "AddinGlobals.CleanUpGlobals: waiting for tovimer.exe to finish normal "
                  "processing..."),
            1);
  EXPECT_THAT(log, Contains("AddinGlobals.CleanUpGlobals: tovmer.exe has finished processing; "
                            "continuing shutdown"));
  EXPECT_THAT(EngineLog(), Contains(HasSubstr("OutlookClosing")));
  // A later start gets a fresh module state.
  w.Start();
  EXPECT_FALSE(w.State()->gbCleanUpStarted);
}

TEST_F(AddinTest, AnEngineLeftRunningIsEndedBeforeTheStart) {
  // Creating the class runs AddinWorld's factory, so this engine is already in w.engines before
  // the add-in starts its own.
  auto leftover = w.pc.classes().CreateAs<clsInt>(kEngineClsid);
  w.Start();
  EXPECT_THAT(w.Log(),
              Contains("clsAImanager.Start: Tovimer is still running; killing Tovimer process"));
  EXPECT_TRUE(leftover->Ended());
  // The test still holds a reference, but a call through it has to fail as on a server whose
  // process is gone.
  EXPECT_EQ(os::testing::ErrorOf([&] { leftover->AcceptCommand(vbFalse, "TestIfResponding"); }),
            kRpcServerUnavailable);
  EXPECT_FALSE(w.Engine().Ended());
}

TEST_F(AddinTest, TheProfileListDecidesWhetherTheEngineStarts) {
  struct Case {
    const char* profiles;
    bool starts;
  };
  // The host's profile is "Outlook". An empty list allows every profile, a list that names it
  // allows it, and ";outlook;" does not, because the match is case-sensitive.
  for (const Case& c : {Case{";Work;Home;", false}, Case{";outlook;", false}, Case{"", true},
                        Case{";Home;Outlook;", true}}) {
    SCOPED_TRACE(c.profiles);
    // Each case needs a world of its own, since the setting must be in place before the add-in
    // connects. The fixture's w is not started here.
    testing::AddinWorld world;
    world.SetReg("Profiles", c.profiles);
    // The box opens during Start, so the click has to be arranged beforehand.
    if (!c.starts) world.user.On("frmMessage").Click("cmdOk");
    world.Start();
    EXPECT_EQ(world.engines.size(), c.starts ? 1u : 0u);
    if (c.starts) continue;
    auto log = world.Log();
    EXPECT_THAT(log, Contains("clsSrvInterface.StartServer: Tovimer IS NOT STARTED. Current "
                              "profile: Outlook is not a profile in " +
                              std::string(c.profiles)));
    // The forced clean-up: no hand-shake, everything released.
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back(), "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
    EXPECT_THAT(log, Not(Contains(HasSubstr("OutlookClosing"))));
    const auto boxes = world.user.ShownNamed("frmMessage");
    // An assertion that stops the test, because the next line reads the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_THAT(boxes[0].Text("lblMessage"), HasSubstr("disabled in this Outlook profile"));
  }
}

TEST_F(AddinTest, WithoutAWindowOnlyTheWatcherIsAskedFor) {
  // No explorer window, so ConnectOnConnection takes its idle branch.
  w.Start(false);
  auto& attempts = w.pc.processes().StartAttempts();
  ASSERT_EQ(attempts.size(), 1u);
  const auto& argv = attempts[0];
  // The program plus three switches, each with its value: 1 + 3 * 2 = 7.
  ASSERT_EQ(argv.size(), 7u);
  EXPECT_THAT(argv[0], HasSubstr("HostWatch.exe"));
  EXPECT_EQ(argv[1] + " " + argv[2] + " " + argv[3] + " " + argv[5], "/n TovimerPro.Connect /p /t");
  // The simulated PC runs inside the test process, so the add-in reports the test's own process
  // ID.
  EXPECT_EQ(argv[4], std::to_string(getpid()));
  apiRegistry reg(w.pc.registry());
  EXPECT_EQ(
      reg.GetLongValue(static_cast<int32_t>(0x80000001u),
                       std::string(ol::kAddinsKey) + "\\TovimerPro.Connect", "HostWatch", true),
      0);
  // AddinWorld sets log_path only when the state has a log folder; an empty path shows that
  // InitializeGlobals did not run.
  EXPECT_TRUE(w.log_path.empty());
  EXPECT_TRUE(w.engines.empty());
}

TEST_F(AddinTest, TheIdentificationLineAndTheMirroredSettings) {
  // Has to be written before Start, because the identification line is logged while connecting.
  w.SetReg("CompIDthis", "PC10001");
  w.Start();
  EXPECT_THAT(w.Log(), Contains(HasSubstr("PC1 ID=PC10001 with Tovimer PRO version: 6.0.0 "
                                          "running in Outlook 16.0.0.0 on Windows ")));
  EXPECT_THAT(w.Log(), Not(Contains(HasSubstr("; RemID="))));
  auto state = w.State();
  w.Engine().globals().SendMsgToAddin(false, "SetGlobal", Variant("geConnectMode"), Variant("3"),
                                      Variant(""), Variant(""));
  // The capital G makes this a different name: AcceptGlobal logs it and matches nothing, so
  // geConnectMode stays 3 below.
  w.Engine().globals().SendMsgToAddin(false, "SetGlobal", Variant("GeConnectMode"), Variant("1"),
                                      Variant(""), Variant(""));
  // The value travels as the text "0", which AsBool turns into false.
  w.Engine().globals().SendMsgToAddin(false, "SetGlobal", Variant("gbMonMail"), Variant("0"),
                                      Variant(""), Variant(""));
  EXPECT_EQ(state->geConnectMode, 3);
  EXPECT_FALSE(state->gbMonMail);
  EXPECT_THAT(w.Log(), Contains("AddinGlobals.AcceptGlobal: GeConnectMode: 1"));
}

// The engine hangs after its start: three more tests, then the question.
TEST_F(AddinTest, AHungEngineIsTestedFourTimesThenTheUserIsAsked) {
  w.Start();
  w.Advance(20);
  // Only after ExeInitReady has arrived, so that the start is complete and the periodic test is
  // armed.
  w.Hang(true);
  w.user.On("frmMessage").Click("cmdOk");  // Yes
  // The first test falls due 600 s after the engine reported ready. The repeats follow at 660, 720
  // and 780 s, and the question at 840 s.
  w.Advance(600000);
  EXPECT_EQ(Count(Sent(), "TestIfResponding with params: ; ; ; "), 1);
  w.Advance(60000);
  w.Advance(60000);
  w.Advance(60000);
  auto log = w.Log();
  EXPECT_THAT(log, Contains("clsSrvInterface.TestSrv: 1e test. Testing again"));
  EXPECT_THAT(log, Contains("clsSrvInterface.TestSrv: 3e test. Testing again"));
  // Three repeats without an answer still do not replace the engine; that waits for the user's
  // consent.
  EXPECT_EQ(w.engines.size(), 1u);
  w.Advance(60000);  // 840 s: the question, answered yes
  log = w.Log();
  EXPECT_THAT(log, Contains("clsSrvInterface.TestSrv: User approved to kill and restart "
                            "Tovimer.exe!"));
  ASSERT_EQ(w.engines.size(), 2u);
  EXPECT_TRUE(w.engines[0]->Ended());
  // The third parameter is True on this restart, where the first start sends False.
  EXPECT_THAT(log, Contains("clsSrvInterface.SendToSrv: Start with params: Outlook; 16.0.0.0; "
                            "True; "));
  w.Advance(20);  // the new engine's ExeInitReady arms the test again
  EXPECT_TRUE(w.State()->timers().IsTimerSet("TestTovimerIsRunning"));
}

TEST_F(AddinTest, ANoOrAnAnswerDuringTheQuestionEndsTheTests) {
  w.Start();
  w.Advance(20);
  w.Hang(true);
  // The engine answers while the box is open; the person says no.
  w.user.On("frmMessage")
      .Do("answer",
          [&](forms::Form&) {
            // Goes straight to the bridge, as if the engine had sent it, because the engine itself
            // is hanging at this moment.
            w.State()->goSrvInterface->SendByExe("Response", Variant(true), Variant(""),
                                                 Variant(""), Variant(""));
            return true;
          })
      .Click("cmdCancel");
  // 600 s to the first test and four steps of 60 s, 840 s in all, reach the question in one go.
  w.Advance(600000 + 4 * 60000);
  EXPECT_THAT(w.Log(), Contains("clsSrvInterface.TestSrv: Tovimer DID respond during the display "
                                "of the yes/no question window"));
  EXPECT_EQ(w.engines.size(), 1u);
  // Checks that the timer is gone, so this engine is not tested again.
  EXPECT_FALSE(w.State()->timers().IsTimerSet("TestTovimerIsRunning"));
}

TEST_F(AddinTest, AnEngineGoneAtATestIsRestartedWithoutAQuestion) {
  w.Start();
  w.Advance(20);
  int32_t id = 0;
  ASSERT_TRUE(w.pc.processes().IsProcessRunning("Tovimer.exe", id));
  // Unlike Hang, this ends the process, so a call fails at once instead of staying unanswered.
  w.pc.processes().KillProcess(id);
  // The next command fails as on a dead server.
  EXPECT_EQ(os::testing::ErrorOf([&] { w.State()->CheckAdminPsw("x"); }), kRpcServerUnavailable);
  EXPECT_THAT(w.Log(), Contains("clsSrvInterface.SendToSrv: error# (NS) 198330 The RPC server is "
                                "unavailable."));
  // Reaches the first periodic test, which finds the engine gone and starts a second one; no box
  // may appear.
  w.Advance(600000);
  EXPECT_EQ(w.engines.size(), 2u);
  EXPECT_THAT(w.user.ShownNamed("frmMessage"), IsEmpty());
}

TEST_F(AddinTest, MailDuringTheStartIsReportedOnceWhenMailIsMonitored) {
  for (const bool monitored : {true, false}) {
    SCOPED_TRACE(monitored);
    testing::AddinWorld world;
    // Stops the engine from reporting ready by itself, so mail can arrive during the start; the
    // test sends ExeInitReady further down.
    world.report_ready = false;
    if (!monitored) world.SetReg("MonitorEmail", 0);
    world.Start();
    world.world.User().DeliverMail();
    world.world.User().DeliverMail();
    world.Advance(20);
    world.Engine().globals().SendMsgToAddin(false, "ExeInitReady", Variant(""), Variant(""),
                                            Variant(""), Variant(""));
    world.world.User().DeliverMail();
    world.Advance(20);
    int sent = 0;
    for (const auto& line : world.Log())
      if (line.rfind("clsSrvInterface.SendToSrv: NewMailArrived", 0) == 0) ++sent;
    // Three deliveries, two before and one after the ready report, give a single NewMailArrived in
    // total, and none with MonitorEmail at 0.
    EXPECT_EQ(sent, monitored ? 1 : 0);
  }
}

TEST_F(AddinTest, AfterNotLoggedOnNothingIsSentAndTheTestsEnd) {
  w.Start();
  w.Advance(20);
  w.Engine().globals().SendMsgToAddin(false, "NotLoggedOn", Variant(""), Variant(""), Variant(""),
                                      Variant(""));
  // The log length is the measure: an unchanged count shows that neither call below got as far as
  // logging a command.
  const size_t lines = w.Log().size();
  // Also shows that a refused engine gives a plain false here and raises no error.
  EXPECT_FALSE(w.State()->CheckAdminPsw("explanation"));
  w.State()->goAImanager->ShowToviFrmInSrv("ShowFrmAbout");
  EXPECT_EQ(w.Log().size(), lines);
  w.Advance(600000);
  EXPECT_FALSE(w.State()->timers().IsTimerSet("TestTovimerIsRunning"));
  // The shutdown does not wait for an engine that cannot answer.
  w.Quit();
  // gbSrvNotLoggedOn makes CleanUpGlobals leave out the hand-shake, and the wait with it.
  EXPECT_THAT(w.Log(), Not(Contains(HasSubstr("waiting for tovimer.exe"))));
  EXPECT_EQ(w.Log().back(), "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
}

TEST_F(AddinTest, AWindowOfTheGoneEngineRestartsItFirst) {
  w.Start();
  w.Advance(20);
  int32_t id = 0;
  ASSERT_TRUE(w.pc.processes().IsProcessRunning("Tovimer.exe", id));
  w.pc.processes().KillProcess(id);
  // The restart is announced in a message box inside the call below, so its answer is prepared
  // first.
  w.user.AnswerMsgBox(vbOK);
  const int64_t before = w.pc.clock().TickMs();
  w.State()->goAImanager->ShowToviFrmInSrv("ShowFrmOptions");
  w.Hang(true);                                     // the fakes have no options window to show
  EXPECT_GE(w.pc.clock().TickMs() - before, 6000);  // the restart's second and the 5 s
  ASSERT_EQ(w.engines.size(), 2u);
  const auto sent = Sent();
  ASSERT_GE(sent.size(), 2u);
  // The window command has to come last, after the commands that start the new engine.
  EXPECT_EQ(sent.back(), "ShowFrmOptions with params: ; ; ; ");
  EXPECT_THAT(w.user.ShownNamed("MsgBox")[0].prompt, HasSubstr("will be restarted"));
}

TEST_F(AddinTest, TheShutdownWaitsForWindowsAndForTheEngine) {
  w.Start();
  w.Advance(20);
  // This shared pointer keeps the state alive past Quit, which the repeated clean-up call at the
  // end needs.
  auto state = w.State();
  // An inspector open, and a count that cannot be read: postponed.
  w.world.User().OpenInspector(w.s.inbox);
  state->CleanUpGlobals(false);
  w.world.User().CloseInspector();
  ol::OutlookUi::Of(w.pc).inspectors_count_fails = true;
  state->CleanUpGlobals(false);
  ol::OutlookUi::Of(w.pc).inspectors_count_fails = false;
  // Two lines for two causes: one inspector really open and one count that could not be read.
  EXPECT_EQ(Count(w.Log(), "AddinGlobals.CleanUpGlobals: inspectors still open, no cleanup"), 2);
  // An explorer on a synced folder.
  w.world.User().RenameFolder(w.s.inbox, "Inbox (SY)");
  state->CleanUpGlobals(false);
  EXPECT_THAT(w.Log(), Contains("AddinGlobals.CleanUpGlobals: explorer for folder Inbox is still "
                                "open, no cleanup"));
  // The flag is set only past the window tests, so a postponed clean-up leaves it false and the
  // manager in place.
  EXPECT_FALSE(state->gbCleanUpStarted);  // the liveness test goes on
  EXPECT_TRUE(state->goAImanager != nullptr);
  // The engine hangs: the wait ends after 180 s.
  w.Hang(true);
  const int64_t before = w.pc.clock().TickMs();
  w.Quit();
  EXPECT_GE(w.pc.clock().TickMs() - before, 180000);
  auto log = w.Log();
  EXPECT_THAT(log, Contains("AddinGlobals.CleanUpGlobals: tovmer.exe didn't finish within 3 "
                            "minutes!"));
  EXPECT_EQ(log.back(), "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
  // A second call writes nothing.
  state->CleanUpGlobals(false);
  // goOutl is empty after the first clean-up, so the repeated call returns before its first log
  // line.
  EXPECT_EQ(w.Log().size(), log.size());
}

TEST_F(AddinTest, ACallInsideTheWaitReleasesNothingTwice) {
  w.Start();
  w.Advance(20);
  auto state = w.State();
  w.Hang(true);
  // Five seconds into the wait another clean-up call arrives (an explorer
  // wrapper ending), then the engine answers again.
  os::LoopClient probe(w.pc.loop(), "probe");
  probe.SetTimer(0, 0, 5000, [&](int32_t, uint32_t, int32_t id, uint32_t) {
    // Makes the timer fire once; otherwise it would come back every 5 s while the wait goes on.
    probe.KillTimer(0, id);
    state->CleanUpGlobals(false);
    w.Hang(false);
  });
  // Closing the explorer sets off the clean-up, and its wait pumps the loop in which the probe
  // fires.
  w.world.User().CloseExplorer();
  w.Advance(20);
  const auto log = w.Log();
  // The line is written only after the cleanUpWaiting_ test, so a count of 1 shows that the nested
  // call stopped there.
  EXPECT_EQ(Count(log, "AddinGlobals.CleanUpGlobals runs... "), 1);
  EXPECT_THAT(log, Contains("AddinGlobals.CleanUpGlobals: tovmer.exe has finished processing; "
                            "continuing shutdown"));
  EXPECT_EQ(Count(log, "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED"), 1);
  EXPECT_TRUE(state->gbTerminated);
}

TEST_F(AddinTest, TheForcedCleanUpSkipsTheWindowsAndTheEngine) {
  w.Start();
  w.Advance(20);
  auto state = w.State();
  // The explorer is still open here; without the true argument the call would be postponed.
  state->CleanUpGlobals(true);
  auto log = w.Log();
  EXPECT_EQ(log.back(), "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
  EXPECT_THAT(log, Not(Contains(HasSubstr("OutlookClosing"))));
  EXPECT_TRUE(state->gbTerminated);
  EXPECT_TRUE(state->goSrvInterface != nullptr);  // the bridge is not released
  EXPECT_TRUE(state->goAImanager == nullptr);
}

}  // namespace
}  // namespace tov::addin
