// What the person sets up in the compare windows reaching the partners:
// PCA asks PCB for compare data through the compare window, an answer kept
// in the question window or set in the compare options holds for the
// compares after it, the IDs removed on PCA end the folder's sync on PCB and
// touch nothing else there, and the scheduled compare asks once its days
// have passed.
#include <cmath>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmCompare.h"
#include "engine/dialogs/frmCompareOptions.h"
#include "engine/dialogs/frmDelOrCreate.h"
#include "engine/dialogs/frmRemoveIDs.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/kxGenFunctions.h"
#include "platform/forms/ListBox.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using os::testing::kKey;

// A step picking the list row that shows the folder's name.
std::function<bool(forms::Form&)> PickRow(const std::string& name) {
  return [name](forms::Form& form) {
    auto* box = dynamic_cast<forms::ListBox*>(form.FindControl("lstFldSingle"));
    if (!box) return false;
    for (int32_t i = 0; i < box->ListCount(); ++i)
      if (box->List(i).find(name) != std::string::npos) return box->UserSelect(i);
    return false;
  };
}

class CompareSetupTest : public ScenarioTest,
                         public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  CompareSetupTest() : ScenarioTest(GetParam()) {}
  void SetUp() override {
    StartAll();
    ASSERT_FALSE(HasFailure());
    SyncFolder(A(), {&B()}, Calendar);
    RunUntilIdle();
  }

  // An appointment some days ahead, at noon, as a finished sync leaves it on
  // the computers given.
  void PutApp(const std::vector<Computer*>& on, const std::string& subject, int day,
              const std::string& location = "") {
    const Date at = Date::FromSerial(std::floor(A().machine().clock().Now().Serial()) + day + 0.5);
    PutSyncedItem(on, Calendar,
                  {{"Subject", Variant(subject)},
                   {"Start", Variant(at)},
                   {"End", Variant(at.AddSeconds(3600))},
                   {"Location", Variant(location)}});
  }
  // The window shown on the computer as the advanced options show it, the
  // test waiting until the person has closed it.
  void Show(Computer& on, const std::shared_ptr<forms::Form>& window) {
    on.g().ShowToviWindow(*window, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_FALSE(window->IsShown());
  }
  // PCB reads PCA's request and writes its compare data, PCA's reading pass
  // compares.
  void BAnswersAndACompares() {
    ReadMessages(B());
    RunUntilIdle();
    ReadMessages(A());
    RunUntilIdle();
  }
  std::string Hidden(Computer& on, const std::string& name) {
    const std::shared_ptr<clsFolder> wrapper =
        on.g().gofldmon->GetFldWrapper(on.folders().calendar, true);
    return wrapper ? wrapper->GetHiddenMsgValue(name) : "<no wrapper>";
  }
  std::string Param(Computer& on, const char* key) {
    return kxGetKeyValue(on.g(), Hidden(on, "CompareParams"), key, "$");
  }
  int32_t RegLong(Computer& on, const std::string& key, const std::string& name) {
    return apiRegistry(on.machine().registry())
        .GetLongValue(os::HKEY_CURRENT_USER, key, name, true);
  }
  std::string RegText(Computer& on, const std::string& name) {
    return apiRegistry(on.machine().registry())
        .GetStringValue(os::HKEY_CURRENT_USER, kKey, name, false);
  }
  // The first lines of the messages waiting from one computer for another
  // that carry the command.
  std::vector<std::string> Waiting(Computer& from, Computer& to, const std::string& command) {
    std::vector<std::string> found;
    for (const std::string& name : MessagesWaiting(from, to)) {
      const std::string line = FirstLine(MessageFolder(from, to) / name);
      if (line.starts_with(command + "#$")) found.push_back(line);
    }
    return found;
  }
  // Every item of the folder with the program's IDs, by subject.
  std::map<std::string, Fields> WithIDs(Computer& on, const ol::mapi::Folder& folder) {
    std::map<std::string, Fields> out;
    for (const ol::mapi::Message& item : Items(folder)) out[item.Subject()] = Read(on, item);
    return out;
  }
  bool Synced(Computer& on, Computer& with, const ol::mapi::Folder& folder) {
    return on.g().gofldmon->IsSyncedWithComp(folder, *on.Partner(with));
  }
};

// Six months with the duplicates removed first, asked through the window;
// PCB's appointment that PCA lacks is created once the person says so and
// keeps that answer, so the next compare creates without a window.
TEST_P(CompareSetupTest, TheWindowsRequestIsAnsweredAndAKeptCreateAsksNoMore) {
  PutApp({&A(), &B()}, "Lunch", 2);
  PutApp({&B()}, "Only on B", 3);
  // The person makes Lunch a second time and keeps it when asked; the copy
  // travels.
  A().user().On("frmMessage").Click("cmdOk");
  const Date lunch = Find(A().folders().calendar, "Lunch").Get("Start").ToDate();
  A().world()
      .NewItem(A().folders().calendar)
      .Set("Subject", Variant("Lunch"))
      .Set("Start", Variant(lunch))
      .Set("End", Variant(lunch.AddSeconds(3600)))
      .Set("Location", Variant(""))
      .Save();
  RunUntilIdle();
  ReadMessages(B());
  ASSERT_THAT(Items(B().folders().calendar), SizeIs(3));
  std::string ready;
  A().user()
      .On("frmCompare")
      .Do("tick Calendar", PickRow("Calendar"))
      .Choose("cmbApps", 4)  // next 6 months
      .Focus("chkRemDups")
      .Check("chkRemDups")
      .Click("cmdCreate")
      .Do("asked",
          [&](forms::Form& f) {
            ready = static_cast<frmCompare&>(f).lblReady.Caption();
            return true;
          })
      .Close();
  int16_t run_mode = -1;
  A().user()
      .On("frmDelOrCreate")
      .Do("the item is missing here",
          [&](forms::Form& f) {
            run_mode = static_cast<frmDelOrCreate&>(f).RunMode;
            return true;
          })
      .Click("optCreate")
      .Click("optFutureSame")
      .Click("cmdOK");
  Show(A(), std::make_shared<frmCompare>(A().g()));
  EXPECT_EQ(ready, "Tovimer has sent messages to synced computers asking for compare data.");
  EXPECT_EQ(Param(A(), "now"), "26");
  EXPECT_EQ(Param(A(), "rd"), "true");
  EXPECT_EQ(Param(A(), "nrc"), "1");
  EXPECT_THAT(Waiting(A(), B(), "ASKCMP"), SizeIs(1));
  EXPECT_THAT(Items(A().folders().calendar), SizeIs(1)) << "the duplicate went before asking";
  EXPECT_THAT(A().LogWith("READY removing duplicates from folder Calendar"), SizeIs(1));

  BAnswersAndACompares();
  EXPECT_THAT(A().user().ShownNamed("frmDelOrCreate"), SizeIs(1));
  EXPECT_EQ(run_mode, 1);
  EXPECT_FALSE(Find(A().folders().calendar, "Only on B").IsNothing());
  EXPECT_EQ(A().Partner(B())->ChoiceAppNotFound(), frmDelOrCreate::kCreate);
  EXPECT_EQ(RegLong(A(), std::string(kKey) + "\\" + A().Partner(B())->ID(), "ChoiceAppNotFound"),
            frmDelOrCreate::kCreate);

  PutApp({&B()}, "Also only on B", 4);
  A().g().gofldmon->AskCompsForCompareData(A().folders().calendar, nullptr);
  BAnswersAndACompares();
  EXPECT_THAT(A().user().ShownNamed("frmDelOrCreate"), SizeIs(1)) << "no second window";
  EXPECT_FALSE(Find(A().folders().calendar, "Also only on B").IsNothing());
  EXPECT_EQ(Param(A(), "nrc"), "2");
  ReadMessages(B());
  EXPECT_THAT(Items(B().folders().calendar), SizeIs(3)) << "the duplicate went on PCB too";
  EXPECT_EQ(SnapshotWithoutReminders(A().folders().calendar),
            SnapshotWithoutReminders(B().folders().calendar));
  ExpectNoUnprovokedErrors();
}

// PCB's copy of Lunch holds another location than PCA's. Set in the
// compare options, PCB's copy takes PCA's properties without a window.
TEST_P(CompareSetupTest, AStandingAnswerSetInTheCompareOptionsAsksNothing) {
  PutApp({&A(), &B()}, "Lunch", 2, "Canteen");
  // PCB's copy differs as an older version's crossed edits could leave it:
  // written as the program writes, never sent.
  const ol::mapi::Message at_b = Find(B().folders().calendar, "Lunch");
  at_b.Set("Location", Variant("Roof terrace"));
  B().g().gofldmon->SetToviLMT(at_b);
  SetMirrors({&A(), &B()}, Calendar, false);
  RunUntilIdle();
  ReadMessages(A());
  ReadMessages(B());
  ASSERT_EQ(SnapshotWithoutReminders(A().folders().calendar)["Lunch"]["Location"], "Canteen");
  ASSERT_EQ(SnapshotWithoutReminders(B().folders().calendar)["Lunch"]["Location"], "Roof terrace");

  A().user()
      .On("frmCompareOptions")
      .Tab("tabCompare", 1)
      .Select("lstSync", 0)
      .Click("optFutureUpdOther")
      .Click("cmdOK");
  Show(A(), std::make_shared<frmCompareOptions>(A().g()));
  EXPECT_EQ(A().Partner(B())->ChoiceAppDiffProp(), 3);

  A().g().gofldmon->AskCompsForCompareData(A().folders().calendar, nullptr);
  BAnswersAndACompares();
  EXPECT_THAT(A().user().ShownNamed("frmAppDiffProp"), IsEmpty());
  ReadMessages(B());
  EXPECT_EQ(SnapshotWithoutReminders(B().folders().calendar)["Lunch"]["Location"], "Canteen");
  EXPECT_EQ(SnapshotWithoutReminders(A().folders().calendar),
            SnapshotWithoutReminders(B().folders().calendar));
  ExpectNoUnprovokedErrors();
}

// The IDs of PCA's calendar removed: PCB is told and stops syncing the
// calendar with PCA; its items, their IDs and its tasks' sync stay.
TEST_P(CompareSetupTest, RemovingTheIDsTellsThePartnerAndChangesNothingElseThere) {
  SyncFolder(A(), {&B()}, Tasks);
  RunUntilIdle();
  PutApp({&A(), &B()}, "Lunch", 2, "Canteen");
  PutApp({&A(), &B()}, "Review", 3);
  ReadMessages(B());
  const std::map<std::string, Fields> before = WithIDs(B(), B().folders().calendar);
  ASSERT_THAT(before, SizeIs(2));
  ASSERT_NE(before.at("Lunch").at("kxSCid"), "");

  const std::string path = A().g().gofldmon->CreateFolderPathAndType(A().folders().calendar, false);
  std::string ready;
  A().user()
      .On("frmRemoveIDs")
      .Click("optFolder")
      .Do("calendar", PickRow("Calendar"))
      .Click("cmdCleanIds")
      .Do("ready",
          [&](forms::Form& f) {
            auto& w = static_cast<frmRemoveIDs&>(f);
            if (w.lblReady.IsShown()) ready = w.lblReady.Caption();
            return true;
          })
      .Click("cmdClose");
  Show(A(), std::make_shared<frmRemoveIDs>(A().g()));
  EXPECT_EQ(ready, "Ready! Close and restart Outlook to continue!");
  EXPECT_THAT(Waiting(A(), B(), "SYNFNO"), ElementsAre("SYNFNO#$" + path));
  EXPECT_FALSE(Synced(A(), B(), A().folders().calendar));
  EXPECT_FALSE(A().g().gbMonitoring) << "suspended until the engine starts again";

  B().user().On("frmMessage").Click("cmdOk");  // told of the stop
  ReadMessages(B());
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_FALSE(Synced(B(), A(), B().folders().calendar));
  EXPECT_TRUE(Synced(B(), A(), B().folders().tasks));
  EXPECT_EQ(WithIDs(B(), B().folders().calendar), before);
  EXPECT_EQ(B().folders().calendar.Name(), "Calendar");
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// The calendar in the scheduled compare, every day: the start a day after
// the last compare sets the timer, which asks ten minutes later.
TEST_P(CompareSetupTest, TheScheduledCompareAsksOnTheStartADayLater) {
  A().user()
      .On("frmCompare")
      .Do("tick Calendar", PickRow("Calendar"))
      .Click("chkIncScheduled")
      .Close();
  Show(A(), std::make_shared<frmCompare>(A().g()));
  A().user().On("frmCompareOptions").Click("optCompareDays").Type("txtCmpDays", "1").Click("cmdOK");
  Show(A(), std::make_shared<frmCompareOptions>(A().g()));
  EXPECT_EQ(Hidden(A(), "ScheduledCompare"), "true");
  EXPECT_EQ(RegLong(A(), kKey, "CompareDays"), 1);
  const std::string first = RegText(A(), "DateCmpDataCreated");
  ASSERT_NE(first, "");

  // Started again the same day: no timer.
  A().Stop();
  ASSERT_TRUE(A().Start());
  EXPECT_FALSE(A().g().timers().IsTimerSet("ScheduledCreateCompareData"));

  A().Stop();
  B().Stop();
  lan_.Advance(int64_t{24} * 3600 * 1000);
  ASSERT_TRUE(A().Start());
  EXPECT_TRUE(A().g().timers().IsTimerSet("ScheduledCreateCompareData"));
  lan_.Advance(590000);
  EXPECT_THAT(Waiting(A(), B(), "ASKCMP"), IsEmpty());
  EXPECT_EQ(RegText(A(), "DateCmpDataCreated"), first);
  lan_.Advance(10000);
  EXPECT_THAT(Waiting(A(), B(), "ASKCMP"), SizeIs(1));
  EXPECT_EQ(Param(A(), "nrc"), "1");
  EXPECT_THAT(A().LogWith("clsFolderMonitor.CreateScheduledCompareData: runs"), SizeIs(1));
  std::string created = RegText(A(), "DateCmpDataCreated");
  EXPECT_NE(created, first);
  EXPECT_EQ(std::floor(kxCDate(A().g(), created).Serial()),
            std::floor(A().machine().clock().Now().Serial()));
  ASSERT_TRUE(B().Start());
  ExpectNoUnprovokedErrors();
}

INSTANTIATE_TEST_SUITE_P(Modes, CompareSetupTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer),
                         ScenarioTest::ModeName);

}  // namespace
}  // namespace tov::scenario
