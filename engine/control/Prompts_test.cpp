/*
 * Tests how the engine's globals deal with the user and the add-in: flag changes, windows,
 * questions, clean-up and the choice of supported folders. The fixture starts a real clsInt on a
 * test machine with fake services. Scripted answers stand in for the user, a recording sink for
 * the add-in, and the log file shows what was done. A script has to be queued before the call that
 * opens its window.
 */
#include <algorithm>

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <cmath>

#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/control/SrvGlobals.h"
#include "engine/control/clsInt.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/frmMessage.h"
#include "platform/forms/Forms_testing.h"
#include "platform/forms/Ui.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;

using Sink = testing::RecordingSink;

// Starts an engine for each test. The sink is attached before the "Start" command, so a message
// sent during the start would be recorded too.
class PromptsTest : public ::testing::Test {
 protected:
  PromptsTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), ui_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    engine_ = clsInt::Create(pc_, services_);
    engine_->Advise(sink_);
    engine_->AcceptCommand(vbTrue, "Start", "Outlook", "16.0", Variant(false), "");
  }
  // g() goes through engine_, so goInt has to be cleared here, while the members still exist.
  ~PromptsTest() override { g().goInt.reset(); }
  SrvGlobals& g() { return engine_->globals(); }
  std::vector<std::string> Log() {
    // The file name begins with the machine name given in the constructor; change both together.
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
  }

  // Members are initialised in this order, and each of the first four needs the one before it: the
  // LAN uses the folder, the machine comes from the LAN, and the scripted user interface runs on
  // the machine.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  std::shared_ptr<testing::FakeServices> services_ = std::make_shared<testing::FakeServices>();
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<Sink> sink_ = std::make_shared<Sink>();
};

TEST_F(PromptsTest, SetGlobalChangesTheFlagAndMirrorsIt) {
  struct Case {
    const char* name;
    Variant value;
    std::function<bool(const SrvGlobals&)> holds;
  } cases[] = {
      {"gbMonCal", Variant(false), [](const SrvGlobals& g) { return !g.gbMonCal; }},
      {"gbNoComps", Variant(true), [](const SrvGlobals& g) { return g.gbNoComps; }},
      {"gbEXLOG", Variant(true), [](const SrvGlobals& g) { return g.gbEXLOG; }},
      {"gbNoTLFldsIncluded", Variant(true),
       [](const SrvGlobals& g) { return g.gbNoTLFldsIncluded; }},
      {"gbFldPrepEnabled", Variant(false), [](const SrvGlobals& g) { return !g.gbFldPrepEnabled; }},
      {"geConnectMode", Variant(int32_t{3}),
       [](const SrvGlobals& g) { return g.geConnectMode == 3; }},
      {"gbCSmode", Variant(true), [](const SrvGlobals& g) { return g.gbCSmode; }},
      {"gbMonJournal", Variant(true), [](const SrvGlobals& g) { return g.gbMonJournal; }},
      {"gbUnknown", Variant(true), [](const SrvGlobals&) { return true; }},
  };
  for (const auto& c : cases) {
    // Cleared for each case, because ElementsAre accepts exactly one message.
    sink_->calls.clear();
    g().SetGlobal(c.name, c.value);
    EXPECT_TRUE(c.holds(g())) << c.name;
    EXPECT_THAT(sink_->calls,
                ElementsAre(std::string("SetGlobal(") + c.name + ";" + c.value.ToString() + ";;)"));
  }
}

TEST_F(PromptsTest, DetailLoggingFollowsTheBusyJobs) {
  EXPECT_TRUE(g().IsDetailLogging());
  g().gbProcessingCmpData = true;
  EXPECT_FALSE(g().IsDetailLogging());
  // gbEXLOG overrides the busy job: detail logging comes back although the compare data is still
  // being processed.
  g().gbEXLOG = true;
  EXPECT_TRUE(g().IsDetailLogging());
  g().gbEXLOG = false;
  g().gbProcessingCmpData = false;
  // The other job flag is off again, so this one alone must switch detail logging off.
  g().gbCreatingCmpData = true;
  EXPECT_FALSE(g().IsDetailLogging());
}

TEST_F(PromptsTest, WindowsComeToTheFrontCentredAndAreWaitedFor) {
  auto window = std::make_shared<frmMessage>(g());
  window->Message = "x";
  window->MsgStyle = 1;
  ui_.LeaveOpen("frmMessage");
  g().ShowToviWindow(*window, WindowWait::kNo, WindowOnTop::kKeep);
  forms::Ui& ui = pc_.Service<forms::Ui>();
  EXPECT_TRUE(window->IsShown());
  EXPECT_TRUE(window->IsTopmost());
  // Half pixels are rounded away from zero: a window 399 wide on a screen 1024 wide gives 312.5,
  // so Left is 313.
  EXPECT_EQ(window->Left(), std::lround((ui.screen().Width - window->Width()) / 2.0));
  EXPECT_EQ(window->Top(), std::lround((ui.screen().Height - window->Height()) / 2.0));
  EXPECT_EQ(Log().back(), "SrvGlobals.ShowToviWindow: Tovimer message");
  window->Unload();

  auto front = std::make_shared<frmMessage>(g());
  front->MsgStyle = 1;
  ui_.LeaveOpen("frmMessage");
  g().ShowToviWindow(*front, WindowWait::kNo, WindowOnTop::kBriefly);
  EXPECT_TRUE(front->IsShown());
  // Checked straight after the call returns, so the window must have lost its front place within
  // the call, even without waiting for a close.
  EXPECT_FALSE(front->IsTopmost());  // in front for half a second only
  front->Unload();

  auto brief = std::make_shared<frmMessage>(g());
  brief->MsgStyle = 1;
  // Queued first, since the waiting call below returns only after this click has closed the
  // window.
  ui_.On("frmMessage").Click("cmdOk");
  const int64_t before = pc_.clock().TickMs();
  // Returns once the user has closed it.
  g().ShowToviWindow(*brief, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
  EXPECT_FALSE(brief->IsShown());
  // Allows the half second in front plus 250 ms of slack.
  EXPECT_LE(pc_.clock().TickMs() - before, 500 + 250);
}

TEST_F(PromptsTest, TheBusyWindowStaysOpenForItsCaller) {
  ui_.LeaveOpen("frmMessage");
  // The caller gets the window back and has to unload it: it shows a progress bar but neither an
  // OK nor a Cancel button.
  auto busy = g().ShowBusyMsgBox("Removing folders...");
  EXPECT_TRUE(busy->IsShown());
  const auto& shown = ui_.Shown().back();
  EXPECT_EQ(shown.caption, "Tovimer");
  EXPECT_EQ(shown.Text("lblMessage"), "Removing folders...");
  EXPECT_NE(shown.Control("ProgBar"), nullptr);
  EXPECT_EQ(shown.Control("cmdOk"), nullptr);
  EXPECT_EQ(shown.Control("cmdCancel"), nullptr);
  busy->Unload();
  EXPECT_FALSE(busy->IsShown());
}

TEST_F(PromptsTest, OptionQuestionsTakeAThirdOptionOfTwoCharactersOrMore) {
  ui_.On("frmMessage").Click("optTwo").Click("cmdOk");
  // The result tells the chosen option: 17 for the second, 21 for the third. "x" is one character
  // long, so no third option is shown; "xy" below is long enough.
  EXPECT_EQ(g().ShowOptionsMsgBox("Which?", "one", "two", "x", "", false), 17);
  EXPECT_EQ(ui_.Shown().back().Control("optThree"), nullptr);
  ui_.On("frmMessage").Click("optThree").Click("cmdOk");
  EXPECT_EQ(g().ShowOptionsMsgBox("Which?", "one", "two", "xy", "", false), 21);
}

TEST_F(PromptsTest, AMessageWithoutAnAddinCleansTheEngineUp) {
  auto keep = engine_;  // the test's own reference
  // Without goInt the message cannot be delivered, and the globals take this as the sign to close
  // down.
  g().goInt.reset();
  g().SendMsgToAddin(false, "ToggleMnuBtns");
  auto log = Log();
  EXPECT_THAT(log, Contains("SrvGlobals.SendMsgToAddin: interface to AddIn (goInt) is nothing. "
                            "Closing..."));
  EXPECT_THAT(log, Contains("SrvGlobals.CleanUpGlobals runs... "));
  EXPECT_TRUE(g().gbCleaningUp && g().gbTimersStopped);
  EXPECT_EQ(g().goManager, nullptr);
  g().SendMsgToAddin(false, "ToggleMnuBtns");  // the clean-up runs once
  log = Log();
  EXPECT_EQ(std::count(log.begin(), log.end(), "SrvGlobals.CleanUpGlobals runs... "), 1);
  // The sink was not cleared after the start, so this also shows that the start sent no message.
  EXPECT_TRUE(sink_->calls.empty());
}

TEST_F(PromptsTest, TheFinalCleanUpReleasesTheSessionAndEveryObjectButTheMainLog) {
  ol::testing::OutlookWorld world(pc_);
  world.StandardProfile();
  g().goRDOSession = world.Session();
  g().gaComputers.assign(3, nullptr);
  // A minute is long enough for the timer to be still pending when the clean-up has to stop it.
  g().timers().StartTimer("GetRemoteData", 60000);
  g().CleanUpGlobals();
  EXPECT_FALSE(g().goRDOSession.has_value());
  // The three entries are cut back to one; the array does not end up empty.
  EXPECT_EQ(g().gaComputers.size(), 1u);
  EXPECT_FALSE(g().timers().IsTimerSet("GetRemoteData"));
  EXPECT_EQ(g().goredUtil, nullptr);
  EXPECT_EQ(g().goProtProc, nullptr);
  EXPECT_TRUE(g().errHandler == nullptr && g().registry == nullptr && g().lang == nullptr);
  EXPECT_TRUE(g().gbTimersStopped);
  const auto& events = *services_->events;
  const auto manager = std::find(events.begin(), events.end(), "end Manager");
  EXPECT_LT(manager, std::find(events.begin(), events.end(), "end ProtocolProc"));
  EXPECT_THAT(Log(), Contains("SrvGlobals.CleanUpGlobals runs... "));
  EXPECT_NE(g().mainLog, nullptr);  // closed last, by the shutdown
}

TEST_F(PromptsTest, SupportedFoldersAreOrdinaryFoldersButDeletedItemsAndOutbox) {
  ol::testing::OutlookWorld world(pc_);
  const ol::testing::Standard s = world.StandardProfile();
  // The failure is both logged, as error 91, and passed on to the caller.
  EXPECT_THROW(g().IsSupportedFld(s.inbox), Error);  // no session yet
  EXPECT_THAT(Log().back(), ::testing::StartsWith("SrvGlobals.IsSupportedFld: error# (NS): 91 "));
  g().goRDOSession = world.Session();
  // The outbox is recognised by this ID, which the test fills in itself because the session is
  // attached only after the start.
  g().gsOutboxEntryID = s.outbox.EntryID();
  EXPECT_TRUE(g().IsSupportedFld(s.inbox));
  // A folder outside the default store is supported as well.
  EXPECT_TRUE(g().IsSupportedFld(s.archiveCalendar));
  EXPECT_FALSE(g().IsSupportedFld(s.deleted));
  EXPECT_FALSE(g().IsSupportedFld(s.archiveDeleted));  // same name, another store
  EXPECT_FALSE(g().IsSupportedFld(s.outbox));
  EXPECT_FALSE(g().IsSupportedFld(s.search));
  EXPECT_FALSE(g().IsSupportedFld(s.personalRoot.Parent()));  // the store's root
}

// Needs no engine: the connection works on the simulated Outlook alone.
TEST(OutlookConnectionTest, ReadsTheApplicationAndItsTopLevelFolders) {
  os::testing::TempDir tmp;
  os::testing::Lan lan(tmp.path());
  os::Machine& pc = lan.AddMachine({.name = "PC1"});
  ol::testing::OutlookWorld world(pc);
  world.StandardProfile();
  OutlookConnection connection(ol::Application::Open(pc));
  auto names = connection.TopLevelFolderNames();
  // Contains leaves room for further stores in the profile and for any order.
  EXPECT_THAT(names, Contains("Personal Folders"));
  EXPECT_THAT(names, Contains("Archive"));
  EXPECT_FALSE(connection.Version().empty());
  EXPECT_NE(connection.Application(), nullptr);
}

}  // namespace
}  // namespace tov
