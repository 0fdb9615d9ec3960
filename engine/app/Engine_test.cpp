#include "engine/control/clsInt.h"

#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/app/ProductionServices.h"
#include "engine/control/Control_testing.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);

using Sink = testing::RecordingSink;

// The engine's objects of later subsystems as fakes, and the real windows.
class Services : public testing::FakeServices {
 public:
  std::shared_ptr<OptionPasswordWindow> NewPswWindow(SrvGlobals& g) override {
    return production.NewPswWindow(g);
  }
  ProductionServices production;
};

class EngineClassTest : public ::testing::Test {
 protected:
  EngineClassTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    services_ = std::make_shared<Services>();
    // A manager that reports what a started engine reports.
    services_->on_start = [](SrvGlobals& g, const std::string& profile) {
      g.SendMsgToAddin(false, "CompsInfo", Variant(profile));
      g.SendMsgToAddin(false, "ExeInitReady");
    };
    engine_ = clsInt::Create(pc_, services_);
    sink_ = std::make_shared<Sink>();
    engine_->Advise(sink_);
  }
  ~EngineClassTest() override {
    if (engine_) engine_->globals().goInt.reset();  // the engine's own hold
  }
  SrvGlobals& g() { return engine_->globals(); }
  std::vector<std::string> Log() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
  }
  void Start() { engine_->AcceptCommand(vbTrue, "Start", "Outlook", "16.0", Variant(false), ""); }
  void SetOptionPassword(const std::string& password) {
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
    g().registry->SetStringValue(kHkcu, g().settingsKey, "AdminPsw", cipher.Encrypt(password));
    g().settings.AdminPswSet = true;
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  std::shared_ptr<Services> services_;
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<Sink> sink_;
};

TEST_F(EngineClassTest, AQueuedStartRunsOnItsTimerAndReportsBack) {
  EXPECT_TRUE(
      engine_->AcceptCommand(vbFalse, "Start", "Outlook", "16.0", Variant(false), "").IsEmpty());
  EXPECT_THAT(sink_->calls, IsEmpty());
  lan_.Advance(10);  // a 2 ms timer fires after 10 ms, the shortest interval
  EXPECT_THAT(sink_->calls, ElementsAre("CompsInfo(Outlook;;;)", "ExeInitReady(;;;)"));
  EXPECT_THAT(*services_->events, Contains("Start(Outlook)"));
  // The main log opens during the start, so the start's own entry line has
  // nowhere to go; what follows is logged.
  EXPECT_THAT(Log(), Contains("clsInt.SendToAddIn: ExeInitReady with params: ; ; ; "));
}

TEST_F(EngineClassTest, SynchronousMeansExactlyTrue) {
  Start();
  g().gbMonCal = true;
  Variant now = engine_->AcceptCommand(vbTrue, "gbMonCal");
  EXPECT_EQ(now, Variant(true));
  EXPECT_TRUE(engine_->AcceptCommand(vbFalse, "gbMonCal").IsEmpty());
  EXPECT_TRUE(engine_->AcceptCommand(1, "gbMonCnts").IsEmpty());  // 1 is not True: queued
  EXPECT_TRUE(engine_->AcceptCommand(1, "gbMonCnts").IsEmpty());  // the same name is refused
  EXPECT_TRUE(engine_->AcceptCommand(1, "gbMonTasks").IsEmpty());
  lan_.Advance(10);  // a 2 ms timer fires after 10 ms, the shortest interval
  auto log = Log();
  EXPECT_THAT(log, Contains("clsInt.AcceptCommand: async command gbMonCnts"));
  EXPECT_THAT(log, Contains("kxTimers.StartTimer: timer is already set for proc gbMonCnts"));
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "clsInt.ExecAddinCommand: command gbMonCnts with params: ; ; ; "),
            1);
  EXPECT_THAT(log, Contains("clsInt.ExecAddinCommand: command gbMonTasks with params: ; ; ; "));
  EXPECT_THAT(sink_->calls, ElementsAre("CompsInfo(Outlook;;;)", "ExeInitReady(;;;)"));

  EXPECT_EQ(engine_->AcceptCommandWithReturn("gbMonCal"), "True");
  EXPECT_EQ(engine_->AcceptCommandWithReturn("NoSuchCommand"), "");
  EXPECT_EQ(engine_->AcceptCommandWithReturn("start"), "");  // names are case-sensitive
  EXPECT_EQ(Log().back(),
            "clsInt.ExecAddinCommand: Synchronous command start with params: "
            "; ; ; ");
}

TEST_F(EngineClassTest, OptionPasswordGuardsCommands) {
  Start();
  EXPECT_EQ(engine_->AcceptCommandWithReturn("IsPswAdminOk", ""), "True");  // none set
  EXPECT_THAT(ui_.Shown(), IsEmpty());

  SetOptionPassword("secret");
  ui_.On("frmPsw").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(engine_->AcceptCommandWithReturn("IsPswAdminOk", "Why"), "False");
  auto shown = ui_.Shown();
  ASSERT_EQ(shown.size(), 2u);
  EXPECT_EQ(shown[0].caption, "Tovimer options password");
  EXPECT_EQ(shown[0].Text("lblPswExplain"), "Why");
  EXPECT_EQ(shown[1].Text("lblMessage"), "Password is incorrect, please retry");

  ui_.On("frmPsw")
      .Type("txtPsw1", "wrong")
      .Click("cmdOK")
      .Do("clear the box",
          [](forms::Form& f) {
            static_cast<forms::TextBox*>(f.FindControl("txtPsw1"))->Text("");
            return true;
          })
      .Type("txtPsw1", " secret ")
      .Click("cmdOK");
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(engine_->AcceptCommandWithReturn("IsPswAdminOk", ""), "True");
  EXPECT_EQ(ui_.Shown()[2].Text("lblPswExplain"),
            "Changes to the Tovimer options are password protected ");

  // A stored text in neither format unlocks nothing, whatever is typed.
  g().registry->SetStringValue(kHkcu, g().settingsKey, "AdminPsw", "not enciphered");
  ui_.On("frmPsw").Type("txtPsw1", "invalid string").Click("cmdOK").Click("cmdCancel");  // refused
  ui_.On("frmMessage").Click("cmdOk");
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(engine_->AcceptCommandWithReturn("IsPswAdminOk", ""), "False");
}

TEST_F(EngineClassTest, FailuresOfTheAddinReachTheSender) {
  Start();
  sink_->fail_on = "Response";
  ui_.AnswerMsgBox(forms::vbOK);  // the error handler's message
  EXPECT_TRUE(engine_->AcceptCommand(vbTrue, "TestIfResponding").IsEmpty());
  EXPECT_EQ(sink_->calls.back(), "Response(True;;;)");
  auto log = Log();
  EXPECT_THAT(log, Contains("clsInt.SendToAddIn: error# (NS) 2147221509 Invalid procedure call "
                            "or argument"));
  EXPECT_THAT(log, Contains("SrvGlobals.SendMsgToAddin: error# (NS): 5 Invalid procedure call or "
                            "argument"));
  EXPECT_THAT(log, Contains("error# 5 in proc: clsInt.ExecAddinCommand. Invalid procedure call or "
                            "argument "));
}

TEST_F(EngineClassTest, TheEngineLivesWhileItHoldsItself) {
  Start();
  std::weak_ptr<clsInt> watch = engine_;
  SrvGlobals* globals = &g();
  engine_.reset();
  ASSERT_FALSE(watch.expired());
  globals->goInt.reset();
  EXPECT_TRUE(watch.expired());
}

// The engine runs as a program of its own: ended from outside, its timers
// and events go with it and every call fails as on a server that has gone;
// after its own clean-up it ends by itself.
TEST_F(EngineClassTest, AnEndedEngineAnswersNoMore) {
  Start();
  sink_->calls.clear();
  int32_t id = 0;
  ASSERT_TRUE(pc_.processes().IsProcessRunning("Tovimer.exe", id));
  EXPECT_GE(id, 0x40000000);
  engine_->AcceptCommand(vbFalse, "TestIfResponding");
  EXPECT_TRUE(pc_.processes().KillProcess(id));
  lan_.Advance(10);
  g().SendMsgToAddin(false, "Response", Variant(true));
  EXPECT_THAT(sink_->calls, IsEmpty());
  EXPECT_EQ(os::testing::ErrorOf([&] { engine_->AcceptCommand(vbFalse, "TestIfResponding"); }),
            kRpcServerUnavailable);
  EXPECT_EQ(os::testing::ErrorOf([&] { engine_->OutlookRef(nullptr); }), kRpcServerUnavailable);
  EXPECT_FALSE(pc_.processes().IsProcessRunning("Tovimer.exe", id));

  auto second = clsInt::Create(pc_, services_);
  second->AcceptCommand(vbTrue, "Start", "Outlook", "16.0", Variant(false), "");
  ASSERT_TRUE(pc_.processes().IsProcessRunning("Tovimer.exe", id));
  second->globals().CleanUpGlobals();
  EXPECT_FALSE(pc_.processes().IsProcessRunning("Tovimer.exe", id));
  EXPECT_TRUE(second->Ended());
  second->globals().goInt.reset();
}

// The last steps of a shutdown run on the manager's own timer: the engine
// lets go of itself and releases the manager while the manager's handler
// is still running. The dispatch holds both until the handler returns.
TEST_F(EngineClassTest, AManagerTimerMayEndTheRunThatHoldsIt) {
  services_->on_timer = [](SrvGlobals& g, const std::string& name) {
    if (name != "StopRunningContinue") return;
    g.goInt.reset();
    g.CleanUpGlobals();
  };
  Start();
  g().timers().StartTimer("StopRunningContinue", 2);
  std::weak_ptr<clsInt> watch = engine_;
  engine_.reset();  // the add-in lets go first
  lan_.Advance(10);
  EXPECT_TRUE(watch.expired());
  const auto& events = *services_->events;
  const auto noted =
      std::find(events.begin(), events.end(), "StopRunningContinue(<empty>,<empty>)");
  ASSERT_NE(noted, events.end());
  ASSERT_GE(events.end() - noted, 2);
  EXPECT_EQ(noted[1], "end Manager");  // once its handler has returned
}

// The error handler's new logon goes to the folder monitor the manager
// made, with the profile of the last logon; this machine has no such
// profile, so the logon fails and says so.
TEST_F(EngineClassTest, TheErrorHandlersNewLogonGoesToTheFolderMonitor) {
  services_->on_start = [](SrvGlobals& g, const std::string&) {
    g.gofldmon = g.services().NewFolderMonitor(g);
  };
  Start();
  g().gsLogonProfile = "Outlook";
  ui_.On("frmMessage").Click("cmdOk");  // the monitor cannot log on
  ui_.AnswerMsgBox(forms::vbOK);        // the failed logon is reported
  g().errHandler->ErrorNumber(273);
  g().errHandler->HandleError("clsFolder.ReadItems");
  EXPECT_NE(g().gofldmon, nullptr);
  EXPECT_THAT(Log(), Contains("clsFolderMonitor.RDOSessionLogin: Tovimer will logon to profile: "
                              "Outlook"));
  ASSERT_EQ(ui_.ShownNamed("frmMessage").size(), 1u);
  EXPECT_EQ(ui_.ShownNamed("frmMessage")[0].Text("lblMessage"),
            g().lang->GetStr(1191) + "\r\n\r\n" + g().lang->GetStr(10));
  EXPECT_THAT(Log(), Contains("clsErrHandler.HandleGeneralTovimerErr: new RDOsessionLogin was "
                              "UNSUCCESFUL"));
}

TEST_F(EngineClassTest, TheFolderMonitorMayBeReleasedDuringItsLogon) {
  services_->on_start = [](SrvGlobals& g, const std::string&) {
    g.gofldmon = g.services().NewFolderMonitor(g);
  };
  services_->on_login = [](SrvGlobals& g, const std::string&) {
    g.CleanUpOutlookRefs();
    return false;
  };
  Start();
  g().gsLogonProfile = "Outlook";
  ui_.AnswerMsgBox(forms::vbOK);  // the failed logon is reported
  g().errHandler->ErrorNumber(273);
  g().errHandler->HandleError("clsFolder.ReadItems");
  EXPECT_EQ(g().gofldmon, nullptr);
  const auto& events = *services_->events;
  const auto logon = std::find(events.begin(), events.end(), "RDOSessionLogin(Outlook)");
  ASSERT_NE(logon, events.end());
  ASSERT_GE(events.end() - logon, 3);
  EXPECT_THAT(std::vector<std::string>(events.end() - 2, events.end()),
              ElementsAre("not logged on", "end FolderMonitor"));
  EXPECT_THAT(Log(), Contains("clsErrHandler.HandleGeneralTovimerErr: new RDOsessionLogin was "
                              "UNSUCCESFUL"));
}

TEST_F(EngineClassTest, AFirstStartThatFailsBeforeTheErrorHandlerIsLoggedAndRaised) {
  // A number stored as text fails the shared start-up after the main log
  // opened and before the error handler is made.
  apiRegistry(pc_.registry())
      .SetStringValue(kHkcu, "Software\\Tovimer", "UseLocaleID", "not a number");
  try {
    Start();
    ADD_FAILURE() << "the failed start did not reach the caller";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 970);
  }
  EXPECT_EQ(g().errHandler, nullptr);
  auto log = Log();
  EXPECT_THAT(log, Contains("clsInt.ExecAddinCommand: error# (NS) 970 error 234 is raised in the "
                            "beginning of SharedGlobals"));
  EXPECT_THAT(log, Contains(::testing::StartsWith("clsInt.AcceptCommand: error# (NS) ")));
}

TEST_F(EngineClassTest, WizardOnlyStart) {
  ui_.AnswerMsgBox(forms::vbOK);  // these makers give no wizard: reported
  engine_->StartWizard();
  EXPECT_TRUE(g().gbWizardOnly);
  auto lines = testing::ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log");
  EXPECT_THAT(lines, Contains("\"--- Tovimer server - connection Wizard started from commandline " +
                              std::string(44, '-') + "\""));
  auto log = Log();
  EXPECT_THAT(log, Contains("SrvGlobals.Init: psOutlVersion not passed!"));
  EXPECT_THAT(log, Contains("clsInt.StartWizard: wizard started from LinkSetupStarter.exe"));
  EXPECT_THAT(log, Contains(::testing::StartsWith("error# 429 in proc: clsInt.StartWizard.")));
  EXPECT_THAT(*services_->events, ElementsAre("new Manager"));  // no processors without Outlook
}

// The add-in's set-up command opens the real connection wizard on its
// welcome; the close box cancels it and nothing of the mode is written.
TEST_F(EngineClassTest, TheSetupStarterCommandOpensTheConnectionWizard) {
  services_->new_connection_wizard = [this](SrvGlobals& gl) {
    return services_->production.NewConnectionWizard(gl);
  };
  Start();
  ui_.On("frmWizard").Snapshot().Close();
  engine_->AcceptCommand(vbTrue, "LinkSetupStarter", "", "", Variant(false), "");
  for (int i = 0; i < 100 && !ui_.ui().Forms().empty(); ++i) lan_.Advance(10);
  EXPECT_THAT(ui_.ui().Forms(), IsEmpty());
  ASSERT_EQ(ui_.Snapshots().size(), 1u);
  const forms::testing::ShownRecord& welcome = ui_.Snapshots()[0];
  EXPECT_EQ(welcome.name, "frmWizard");
  EXPECT_EQ(welcome.Text("ctlStart1.lblStepname"), g().lang->GetStr(43));
  EXPECT_EQ(welcome.Text("ctlStart1.lblShortExpl"), g().lang->GetStr(41));
  EXPECT_EQ(ui_.Shown().back().result, "close box");
  EXPECT_EQ(g().registry->GetLongValue(kHkcu, g().settingsKey, "ConnectMode", true), -1);
}

TEST_F(EngineClassTest, WizardIsRefusedWithoutThePassword) {
  Start();
  SetOptionPassword("secret");
  g().goOutl = std::make_shared<Object>();  // started by the add-in: no second start-up
  ui_.On("frmPsw").Click("cmdCancel");
  ui_.On("frmMessage").Click("cmdOk");
  engine_->StartWizard();
  EXPECT_FALSE(g().gbWizardOnly);
  ASSERT_EQ(ui_.Shown().size(), 2u);
  EXPECT_EQ(ui_.Shown()[1].Text("lblMessage"), "Password is incorrect, please retry");
}

TEST_F(EngineClassTest, WizardOnAnEngineNotYetStartedFailsToItsCaller) {
  // Outlook is handed over, but "Start" has not run: nothing is read yet.
  g().goOutl = std::make_shared<Object>();
  try {
    engine_->StartWizard();
    ADD_FAILURE() << "no failure reached the caller";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), 91);
  }
  EXPECT_FALSE(g().gbWizardOnly);
  EXPECT_THAT(ui_.Shown(), IsEmpty());
}

}  // namespace
}  // namespace tov
