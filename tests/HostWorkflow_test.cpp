// The system as its users meet it: each computer's host loads the add-in,
// which starts the engine; the person clicks in the ribbon, and closing the
// host stops the engine.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "addin/clsInterface.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;

const ol::testing::Values kBoard = {{"Subject", Variant("Board meeting")},
                                    {"Start", Variant(Date::FromParts(2024, 3, 6, 14, 0))},
                                    {"End", Variant(Date::FromParts(2024, 3, 6, 15, 30))},
                                    {"Location", Variant("Room 4")}};

// The ribbon's label and state of a control on that computer or, with the
// legacy menu, the caption and state of the control of that Tag in the
// active explorer.
std::string Look(Computer& on, const std::string& id) {
  if (const ol::RibbonView* tab = on.host()->Ribbon()) {
    const ol::RibbonControlView* c = tab->Find(id);
    return c->label + (c->enabled ? " on" : " off");
  }
  const ol::MenuNode menu = on.host()->Menu(on.host()->application().ActiveExplorer());
  const ol::MenuNode* c = menu.Find(id);
  return c ? c->caption + (c->enabled ? " on" : " off") : "no " + id;
}

// PCA and PCB started through their hosts, the calendar synced.
class HostWorkflowTest : public ScenarioTest {
 protected:
  explicit HostWorkflowTest(Mode mode = Mode::kServer, bool legacy = false)
      : ScenarioTest(mode), legacy_(legacy) {}
  // Both calendars hold the same, and no message waits either way.
  void ExpectCalendarsAlikeAndNothingWaiting() {
    EXPECT_EQ(SnapshotWithoutReminders(A().folders().calendar),
              SnapshotWithoutReminders(B().folders().calendar));
    EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
    EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  }
  void SetUp() override {
    for (Computer* c : {&A(), &B()})
      if (legacy_)
        apiRegistry(c->machine().registry())
            .SetLongValue(static_cast<int32_t>(0x80000001u), "Software\\Tovimer", "LegacyMenu", 1);
    ASSERT_TRUE(A().StartWithHost());
    ASSERT_TRUE(B().StartWithHost());
    calendar_id_ = SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
  }

  // An appointment saved on A; B's person clicks "Check for changes": the
  // long-running buttons are off while B reads, on with plain labels after.
  void ClickingCheckForChangesBringsItToB() {
    ol::testing::ItemBuilder item = A().world().NewItem(A().folders().calendar);
    for (const auto& [name, value] : kBoard) item.Set(name, value);
    item.Save();
    RunUntilIdle();
    ASSERT_THAT(MessagesWaiting(A(), B()), Not(IsEmpty()));
    EXPECT_TRUE(Find(B().folders().calendar, "Board meeting").IsNothing());

    const std::string plain =
        std::string(legacy_ ? "C&heck" : "Check") + " for changes on other computers on";
    EXPECT_EQ(Look(B(), "mnuRemoteUpd"), plain);
    B().user().On("frmMsgRemUpdates").Click("cmdClose");
    ASSERT_TRUE(B().Click("mnuRemoteUpd"));
    bool seen_off = false;
    for (int i = 0; i < 2000 && (Busy() || i == 0); ++i) {
      lan_.Advance(10);
      seen_off = seen_off || Look(B(), "mnuRemoteUpd").ends_with(" off");
    }
    RunUntilIdle();
    EXPECT_TRUE(seen_off);
    EXPECT_EQ(Look(B(), "mnuRemoteUpd"), plain);
    EXPECT_THAT(B().AddinLog(),
                Contains("clsSrvInterface.SendToSrv: UserGetRemoteData with params: ; ; ; "));
    EXPECT_FALSE(Find(B().folders().calendar, "Board meeting").IsNothing());
    ExpectCalendarsAlikeAndNothingWaiting();
    // The reading the person asked for ends with the window of what changed.
    const auto result = B().user().ShownNamed("frmMsgRemUpdates");
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].result, "code");
    EXPECT_FALSE(result[0].Text("lblMessage").empty());
    ExpectNoUnprovokedErrors();
  }

  const bool legacy_;
  std::string calendar_id_;
};

class HostWorkflowLegacyPeerTest : public HostWorkflowTest {
 protected:
  HostWorkflowLegacyPeerTest() : HostWorkflowTest(Mode::kPeer, true) {}
};

TEST_F(HostWorkflowTest, BsPersonClicksCheckForChangesAndGetsAsAppointment) {
  ClickingCheckForChangesBringsItToB();
}

TEST_F(HostWorkflowLegacyPeerTest, TheSameThroughTheLegacyButtonsTagPeerToPeer) {
  ASSERT_EQ(B().host()->Ribbon(), nullptr);
  ClickingCheckForChangesBringsItToB();
}

// B's engine ends after it applied two of five appointments; the add-in's
// next test starts it again without a question, and the reading completes:
// every appointment once.
TEST_F(HostWorkflowTest, BsEngineEndedMidReadingIsStartedAgainAndTheReadingCompletes) {
  for (int i = 1; i <= 5; ++i) {
    ol::testing::ItemBuilder item = A().world().NewItem(A().folders().calendar);
    for (const auto& [name, value] : kBoard) item.Set(name, value);
    item.Set("Subject", Variant("Board meeting " + std::to_string(i)));
    item.Save();
  }
  RunUntilIdle();
  ReadMessages(B());
  // Changes, which B's reading takes one a tick (new items share a tick).
  for (int i = 1; i <= 5; ++i)
    A().world().User().Edit(Find(A().folders().calendar, "Board meeting " + std::to_string(i)),
                            {{"Location", Variant("Room 9")}});
  RunUntilIdle();
  ASSERT_THAT(MessagesWaiting(A(), B()), ::testing::SizeIs(::testing::Ge(5u)));
  const auto applied = [&] {
    int n = 0;
    for (int i = 1; i <= 5; ++i) {
      const ol::mapi::Message m = Find(B().folders().calendar, "Board meeting " + std::to_string(i));
      if (!m.IsNothing() && m.Get("Location").ToString() == "Room 9") ++n;
    }
    return n;
  };
  ASSERT_TRUE(B().Click("mnuRemoteUpd"));
  for (int i = 0; i < 2000 && applied() < 2; ++i) lan_.Advance(1);
  ASSERT_EQ(applied(), 2);
  const std::string engine_log = B().g().logFolder + "\\PCB_Tovimer.log";
  B().KillEngine();

  lan_.Advance(600000);
  ASSERT_TRUE(B().FollowEngine());
  EXPECT_THAT(B().AddinLog(),
              Contains("clsSrvInterface.IsToviProcessRunning: Tovimer is NOT running anymore!"));
  EXPECT_THAT(B().AddinLog(),
              Contains("clsSrvInterface.StartServer: restarting; killing references"));
  EXPECT_THAT(B().AddinLog(), Contains(::testing::AllOf(HasSubstr("SendToSrv: Start with params: "),
                                                        HasSubstr("; True; "))));
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), IsEmpty());
  // One log, continued by the new engine.
  const std::vector<std::string> log = tov::testing::ReadLines(B().machine(), engine_log, true);
  EXPECT_THAT(log, Contains(HasSubstr("Board meeting 2")));

  ReadMessages(B());
  EXPECT_EQ(applied(), 5);
  EXPECT_EQ(Items(B().folders().calendar).size(), 5u);
  ExpectCalendarsAlikeAndNothingWaiting();
  ExpectNoUnprovokedErrors();
}

TEST_F(HostWorkflowTest, AsHostQuitsAndStartsAgainWithANewEngine) {
  const std::string engine_log = A().g().logFolder + "\\PCA_Tovimer.log";
  A().QuitHost();
  const std::vector<std::string> log = A().AddinLog();
  EXPECT_THAT(log, Contains("clsSrvInterface.SendToSrv: OutlookClosing with params: ; ; ; "));
  EXPECT_THAT(log, Contains(HasSubstr("RefsCleaned")));
  ASSERT_FALSE(log.empty());
  EXPECT_EQ(log.back(), "AddinGlobals.CleanUpGlobals: TOVIMERPRO.DLL HAS TERMINATED");
  const std::vector<std::string> engine = tov::testing::ReadLines(A().machine(), engine_log, true);
  ASSERT_FALSE(engine.empty());
  EXPECT_THAT(engine, Contains(HasSubstr("TOVIMER.EXE HAS BEEN TERMINATED")));

  ASSERT_TRUE(A().StartWithHost());
  const std::vector<std::string> again = A().AddinLog();
  EXPECT_THAT(again, Not(Contains(HasSubstr("killing"))));
  EXPECT_THAT(again, Contains("clsSrvInterface.StartServer: creating server object"));
  EXPECT_TRUE(A().running());
  RunUntilIdle();
  ExpectCalendarsAlikeAndNothingWaiting();
  ExpectNoUnprovokedErrors();
}

TEST_F(HostWorkflowTest, BsFolderPageSeesTheSyncedCalendar) {
  B().world().User().SwitchFolder(B().host()->application().ActiveExplorer(),
                                  B().folders().calendar);
  lan_.Advance(50);
  const auto page = B().machine().classes().CreateAs<addin::clsInterface>(addin::kInterfaceClsid);
  EXPECT_TRUE(page->GetParam("IsSynced").ToBool());
  EXPECT_FALSE(page->GetParam("ReadOnly").ToBool());
  EXPECT_EQ(page->GetParam("FolderID").ToString(), calendar_id_);
  EXPECT_EQ(page->GetParam("FolderType").ToString(), "1");
  EXPECT_EQ(page->GetParam("gsSyncFldWithComps").ToString(), "PCA^rw;");

  // The page asks to stop the sync; B's person says no at the engine's question.
  B().user().On("frmMessage").Click("cmdCancel");
  page->AcceptOCXparams("StopSync", Variant());
  EXPECT_FALSE(page->GetParam("IsFldOperationReady").ToBool());
  RunUntilIdle();
  EXPECT_EQ(B().user().ShownNamed("frmMessage").size(), 1u);
  EXPECT_TRUE(page->GetParam("IsFldOperationReady").ToBool());
  EXPECT_TRUE(page->GetParam("IsSynced").ToBool());
  ExpectCalendarsAlikeAndNothingWaiting();
  ExpectNoUnprovokedErrors();
}

TEST_F(HostWorkflowTest, ABadFolderInfoItemNeitherBreaksThePageNorTheTab) {
  const ol::mapi::Message info = B().folders().calendar.HiddenItems().Item("kxFldInfo");
  ASSERT_FALSE(info.IsNothing());
  const std::string body = info.Body();
  const auto page = B().machine().classes().CreateAs<addin::clsInterface>(addin::kInterfaceClsid);
  const auto show_calendar = [&] {
    B().world().User().SwitchFolder(B().host()->application().ActiveExplorer(),
                                    B().folders().inbox);
    lan_.Advance(50);
    B().world().User().SwitchFolder(B().host()->application().ActiveExplorer(),
                                    B().folders().calendar);
    lan_.Advance(50);
  };
  const std::vector<std::string> labels = {Look(B(), "mnuRemoteUpd"), Look(B(), "mnuOptions")};

  // The partner's folder name holds "#": the page gets the part before it.
  info.Body(calendar_id_ + "#0#1#Agenda#PCA#-");
  info.Save();
  show_calendar();
  EXPECT_EQ(page->GetParam("AltFldName").ToString(), "Agenda");
  EXPECT_TRUE(page->GetParam("IsSynced").ToBool());

  // Two fields only: the failure is logged and the folder counts as not synced.
  info.Body(calendar_id_ + "#0");
  info.Save();
  show_calendar();
  EXPECT_FALSE(page->GetParam("IsSynced").ToBool());
  EXPECT_THAT(B().AddinLog(), Contains(HasSubstr("clsFldCurrent.GetFldInfo: error# (ns) in fld "
                                                 "Calendar 9")));
  EXPECT_THAT(Look(B(), "mnuFldAddComp"), ::testing::EndsWith(" off"));
  EXPECT_EQ((std::vector<std::string>{Look(B(), "mnuRemoteUpd"), Look(B(), "mnuOptions")}), labels);

  info.Body(body);
  info.Save();
  RunUntilIdle();
  ExpectCalendarsAlikeAndNothingWaiting();
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
