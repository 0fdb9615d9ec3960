// Starting, stopping and comparing a folder's sync on the scenario LAN:
// a frame the partner refused or has not yet received whole, a partner's
// question nobody answers, the option password of a resync, a compare
// against a partner that does not monitor every kind, the read-only
// reset of a stranger, and a second engine on a profile another one holds.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include "engine/app/ProductionServices.h"
#include "engine/control/clsInt.h"
#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Text.h"
#include "platform/ol/Outlook.h"
#include "platform/os/Loop_testing.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using os::testing::kHkcu;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;
using ::testing::UnorderedElementsAre;

ol::mapi::Folder SubNamed(const ol::mapi::Folder& parent, const std::string& name) {
  for (const ol::mapi::Folder& sub : parent.Folders())
    if (sub.Name() == name) return sub;
  return {};
}
// The "Team" calendar under a computer's calendar.
ol::mapi::Folder Team(const ol::testing::Standard& s) { return SubNamed(s.calendar, "Team"); }

std::vector<std::string> StartStopSubjects(const ol::mapi::Folder& folder) {
  std::vector<std::string> subjects;
  for (const ol::mapi::Message& item : ScenarioTest::Items(folder))
    subjects.push_back(item.Subject());
  return subjects;
}

class SyncStartStopTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
  }
  ol::mapi::Message PutApp(Computer& on, const ol::mapi::Folder& folder, const std::string& subject,
                           int day) {
    return on.world()
        .NewItem(folder)
        .Set("Subject", Variant(subject))
        .Set("Location", Variant("Room 1"))
        .Set("Start", Variant(Date::FromParts(2030, 3, day, 12, 0)))
        .Set("End", Variant(Date::FromParts(2030, 3, day, 13, 0)))
        .Save();
  }
  // A Team calendar on each computer: "X" and "Y" on PCA, "Y" on the others.
  void PutTeams(const std::vector<Computer*>& others) {
    PutApp(A(), A().world().User().AddFolder(A().folders().calendar, "Team", Variant(9)), "X", 4);
    PutApp(A(), Team(A().folders()), "Y", 5);
    for (Computer* c : others)
      PutApp(*c, c->world().User().AddFolder(c->folders().calendar, "Team", Variant(9)), "Y", 5);
    RunUntilIdle();
  }
  // PCA's job writes the Team frame for the partners, as the wizard starts it.
  void SendTeamFromA(const std::vector<Computer*>& to) {
    StartFolderSync(A(), {.folders = {Team(A().folders())}, .computers = to});
    RunUntilSyncDataDone(A());
    CloseSyncWizard(A());
  }
  // The message files of the A-to-B folder from the first after the SYNFLB
  // on, moved aside, as a reading meets them before the job has written
  // them; the markers stay.
  std::vector<fs::path> HoldBackBehindSynflb(const fs::path& aside) {
    std::vector<fs::path> held;
    const fs::path folder = MessageFolder(A(), B());
    bool behind = false;
    fs::create_directories(aside);
    for (const std::string& name : MessagesWaiting(A(), B())) {
      if (name.starts_with("z_")) continue;
      if (behind) {
        fs::rename(folder / name, aside / name);
        held.push_back(folder / name);
      } else if (name.ends_with(".txt") && FirstLine(folder / name).starts_with("SYNFLB#$")) {
        behind = true;
      }
    }
    return held;
  }
  std::vector<std::string> Markers(Computer& from, Computer& to) {
    std::vector<std::string> found;
    for (const std::string& name : MessagesWaiting(from, to))
      if (name.starts_with("z_")) found.push_back(name);
    return found;
  }
};

// PCB does not monitor calendars and refuses PCA's Team frame; its marker
// goes with the frame. Monitoring turned on, PCA syncs Team again under the
// same ID, and PCB reads before the frame's end is written: nothing starts
// until it is there, and Team ends with every appointment once.
TEST_F(SyncStartStopTest, ARefusedFrameLeavesNothingThatStartsTheNextOneEarly) {
  PutTeams({&B()});
  B().g().gbMonCal = false;
  B().user().On("frmMessage").Click("cmdCancel");
  SendTeamFromA({&B()});
  ASSERT_THAT(Markers(A(), B()), SizeIs(1));
  ReadMessages(B());
  EXPECT_THAT(Markers(A(), B()), IsEmpty()) << "the refused frame's marker stayed";
  EXPECT_THAT(StartStopSubjects(Team(B().folders())), UnorderedElementsAre("Y"));
  EXPECT_EQ(B().g().gofldmon->GetItemID(Find(Team(B().folders()), "Y")), "");

  B().g().gofldmon->EnableItemtypeMonitoring(1);
  SendTeamFromA({&B()});
  const fs::path aside = tmp_.path() / "aside";
  const std::vector<fs::path> held = HoldBackBehindSynflb(aside);
  ASSERT_THAT(held, Not(IsEmpty()));
  ASSERT_THAT(Markers(A(), B()), SizeIs(1)) << "the new frame's marker is written";
  ReadMessages(B());
  EXPECT_THAT(B().LogWith("still waiting for z_"), Not(IsEmpty()));
  EXPECT_THAT(StartStopSubjects(Team(B().folders())), UnorderedElementsAre("Y"));
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty()) << "PCB sent items of a frame not begun";

  for (const fs::path& file : held) fs::rename(aside / file.filename(), file);
  for (int round = 0; round < 4; ++round) {
    ReadMessages(B());
    ReadMessages(A());
  }
  EXPECT_THAT(StartStopSubjects(Team(B().folders())), UnorderedElementsAre("X", "Y"));
  EXPECT_THAT(StartStopSubjects(Team(A().folders())), UnorderedElementsAre("X", "Y"));
  EXPECT_EQ(B().g().gofldmon->GetItemID(Find(Team(B().folders()), "Y")),
            A().g().gofldmon->GetItemID(Find(Team(A().folders()), "Y")));
  EXPECT_THAT(MessagesWaiting(A(), B()), IsEmpty());
  EXPECT_THAT(MessagesWaiting(B(), A()), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// Every question a partner's message raises, left alone by the person at
// PCB: it closes at the dialog time-out with the answer that leaves PCB's
// items as they are, and the same reading goes on to PCC's messages.
TEST_F(SyncStartStopTest, APartnersQuestionNobodyAnswersClosesAtItsTimeOut) {
  for (Computer* on : {&A(), &B()}) {
    on->Stop();
    MonitorContacts(*on);
    ASSERT_TRUE(on->Start());
  }
  SyncFolder(A(), {&B()}, Contacts);
  PutTeams({&B()});
  PutApp(A(), A().folders().calendar, "Lunch", 7);
  RunUntilIdle();
  SyncFolder(A(), {&B()}, Calendar);
  SyncFolder(C(), {&B()}, Tasks);
  ASSERT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing());
  B().g().settings.DialogTimeOutMinutes = 1;
  B().g().settings.AskAppDelConfirmation = true;
  B().g().settings.AskFldDelConfirmation = true;
  const std::string cal_path =
      A().g().gofldmon->CreateFolderPathAndType(A().folders().calendar, false);

  struct Case {
    const char* name;
    const char* asks;  // a piece of the question's text
    std::function<void()> send;
    std::function<void()> check;
  };
  int nr = 900;
  const auto write_for_b = [&](const std::string& line) {
    std::ofstream(MessageFolder(A(), B()) / ("000" + std::to_string(++nr) + ".txt"),
                  std::ios::binary)
        << line << "\r\n";
  };
  const std::vector<Case> cases = {
      {"an item type not monitored here (797, 818)", "You have NOT set this foldertype",
       [&] {
         B().g().gbMonCal = false;
         SendTeamFromA({&B()});
       },
       [&] {
         EXPECT_FALSE(B().g().gbMonCal);
         EXPECT_THAT(StartStopSubjects(Team(B().folders())), UnorderedElementsAre("Y"));
         EXPECT_EQ(B().g().gofldmon->GetItemID(Find(Team(B().folders()), "Y")), "");
         B().g().gbMonCal = true;
       }},
      {"a bulk delete (429)", "Do you want to allow Tovimer to delete these items",
       [&] { write_for_b("DELBLK#$3#%" + cal_path); },
       [&] {
         EXPECT_EQ(B().g().giCntDelToSkip, 3);
         EXPECT_THAT(B().LogWith("user does NOT approve processing 3 DEL messages"), SizeIs(1));
         B().g().giCntDelToSkip = 0;
       }},
      {"a top-level folder missing here (168, 1055, 1056)", "cannot find the toplevel",
       [&] { write_for_b("DELBLK#$3#%Travel0#$Calendar1#*PCA0999"); },
       [&] {
         const std::vector<std::string> waiting = MessagesWaiting(A(), B());
         EXPECT_THAT(waiting, Contains("000" + std::to_string(nr) + ".txt"))
             << "the partner's files were deleted without the person";
         fs::remove(MessageFolder(A(), B()) / ("000" + std::to_string(nr) + ".txt"));
       }},
      {"a synced folder deleted on the partner (428)", "has deleted the synchronized folder Old",
       [&] {
         A().world().User().AddFolder(A().folders().calendar, "Old", Variant(9));
         RunUntilIdle();
         ReadMessages(B());
         ASSERT_FALSE(SubNamed(B().folders().calendar, "Old").IsNothing());
         A().world().User().Delete(SubNamed(A().folders().calendar, "Old"));
         RunUntilIdle();
       },
       [&] { EXPECT_FALSE(SubNamed(B().folders().calendar, "Old").IsNothing()); }},
      {"a list of a name already here (576, 602, 604)", "is already present in folder",
       [&] {
         for (Computer* on : {&A(), &B()})
           on->world().NewItem(on->folders().contacts, 7).Set("DLName", Variant("Crew")).Save();
         RunUntilIdle();
       },
       [&] {
         int lists = 0;
         for (const ol::mapi::Message& item : Items(B().folders().contacts))
           lists += item.Subject() == "Crew";
         EXPECT_EQ(lists, 1);
         EXPECT_THAT(B().LogWith("import DL Crew will be SKIPPED"), SizeIs(1));
       }},
      {"an item deleted on the partner (596, 597)", "Do you allow Tovimer to delete this",
       [&] {
         A().world().User().Delete(Find(A().folders().calendar, "Lunch"));
         RunUntilIdle();
       },
       [&] { EXPECT_FALSE(Find(B().folders().calendar, "Lunch").IsNothing()); }},
  };
  int day = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.send();
    const std::string task = "Call " + std::to_string(day);
    C().world()
        .NewItem(C().folders().tasks)
        .Set("Subject", Variant(task))
        .Set("DueDate", Variant(Date::FromParts(2030, 4, day++)))
        .Save();
    RunUntilIdle();
    const size_t shown = B().user().ShownNamed("frmMessage").size();
    B().user().LeaveOpen("frmMessage");
    const Date before = B().machine().clock().Now();
    ReadMessages(B());
    const std::vector<forms::testing::ShownRecord> boxes = B().user().ShownNamed("frmMessage");
    ASSERT_EQ(boxes.size(), shown + 1);
    EXPECT_THAT(boxes.back().Text("lblMessage"), HasSubstr(c.asks));
    EXPECT_NE(boxes.back().result, "open") << "the question is still open";
    EXPECT_GE(B().machine().clock().Now(), before.AddSeconds(60));
    c.check();
    EXPECT_FALSE(Find(B().folders().tasks, task).IsNothing()) << "PCC's messages were not read";
  }
  ExpectNoUnprovokedErrors();
}

// A resync under a new folder ID with the option password set: asked once,
// at the wizard's entry, never inside the job. Refused there, the folder
// and its partners stay as they were.
TEST_F(SyncStartStopTest, TheOptionPasswordIsAskedOncePerResync) {
  PutTeams({&B(), &C()});
  const std::string old_id = SyncFolder(A(), {&B(), &C()}, Team);
  ASSERT_FALSE(old_id.empty());
  {
    clsEncrypt cipher(A().g().encryptSink(), A().g().ciphlet, false);
    A().g().registry->SetStringValue(kHkcu, A().g().settingsKey, "AdminPsw",
                                     cipher.Encrypt("team-secret"));
  }
  A().g().settings.AdminPswSet = true;

  // Refused: no wizard, nothing sent, the same ID everywhere.
  A().user().On("frmPsw").Click("cmdCancel");
  A().user().On("frmMessage").Click("cmdOk");  // told the password was wrong
  A().g().gofldmon->ReSyncFld(Team(A().folders()));
  RunUntilIdle();
  EXPECT_EQ(OpenSyncWizard(A()), nullptr);
  EXPECT_EQ(A().g().gofldmon->GetFldID(Team(A().folders())), old_id);
  for (Computer* to : {&B(), &C()}) {
    SCOPED_TRACE(to->Name());
    EXPECT_THAT(MessagesWaiting(A(), *to), IsEmpty());
    EXPECT_TRUE(A().g().gofldmon->IsSyncedWithComp(Team(A().folders()), *A().Partner(*to)));
    EXPECT_EQ(to->g().gofldmon->GetFldID(Team(to->folders())), old_id);
  }

  // Given once at the entry, the job stops the old sync without asking.
  A().user().On("frmPsw").Type("txtPsw1", "team-secret").Click("cmdOK");
  for (Computer* to : {&B(), &C()})
    to->user().On("frmMessage").Click("cmdOk");  // told that PCA stopped the old sync
  const std::string new_id = SyncFolderThroughWizard(
      A(), {&B(), &C()}, Team, {.entry = WizardChoices::Entry::kResync, .new_folder_id = true});
  ASSERT_FALSE(new_id.empty());
  EXPECT_NE(new_id, old_id);
  EXPECT_THAT(A().user().ShownNamed("frmPsw"), SizeIs(2));  // the refusal and this one
  for (Computer* to : {&B(), &C()}) {
    SCOPED_TRACE(to->Name());
    EXPECT_EQ(to->g().gofldmon->GetFldID(Team(to->folders())), new_id);
    EXPECT_THAT(StartStopSubjects(Team(to->folders())), UnorderedElementsAre("X", "Y"));
  }
  EXPECT_THAT(StartStopSubjects(Team(A().folders())), UnorderedElementsAre("X", "Y"));
  ExpectNoUnprovokedErrors();
}

// PCB monitors no mail, so it has no mail processor: its tasks are still
// listed for PCA's compare item by item, and what only PCB has reaches PCA.
// A request PCB refuses writes nothing into PCA's compare folder.
TEST_F(SyncStartStopTest, ATaskFolderIsComparedWithAPartnerThatMonitorsNoMail) {
  ASSERT_EQ(B().g().goMailProc, nullptr);
  SyncFolder(A(), {&B()}, Tasks);
  PutSyncedItem({&A(), &B()}, Tasks, {{"Subject", Variant("Report")}});
  PutSyncedItem({&B()}, Tasks, {{"Subject", Variant("Only on B")}});
  SetMirrors({&A(), &B()}, Tasks, true);
  RunUntilIdle();
  const fs::path compare = MessageFolder(B(), A()) / "Compare";
  const auto types = [&] {
    std::vector<std::string> found;
    if (!fs::exists(compare)) return found;
    for (const auto& e : fs::directory_iterator(compare)) {
      const std::string name = e.path().filename().string();
      if (name.size() == 10 && name.ends_with(".txt")) found.push_back(name);
    }
    std::sort(found.begin(), found.end());
    for (std::string& name : found) name = FirstLine(compare / name).substr(0, 6);
    return found;
  };

  // Refused: PCB's tasks are read-only there.
  const auto b_tasks = B().g().gofldmon->GetFldWrapper(B().folders().tasks, false);
  ASSERT_NE(b_tasks, nullptr);
  b_tasks->SetReadOnlyOnThisFlag(true);
  A().g().gofldmon->AskCompsForCompareData(A().folders().tasks, nullptr);
  ReadMessages(B());
  RunUntilIdle();
  EXPECT_THAT(B().LogWith("NO data created for READ ONLY folder Tasks"), SizeIs(1));
  EXPECT_THAT(types(), IsEmpty());
  b_tasks->SetReadOnlyOnThisFlag(false);
  ReadMessages(A());

  A().Partner(B())->ChoiceAppNotFound(0);
  A().g().gofldmon->AskCompsForCompareData(A().folders().tasks, nullptr);
  ReadMessages(B());
  RunUntilIdle();
  EXPECT_THAT(types(),
              ::testing::ElementsAre("CMPBEG", "CMPFLB", "CMPAPP", "CMPAPP", "CMPFLE", "CMPEND"));
  ReadMessages(A());
  RunUntilIdle();
  EXPECT_THAT(StartStopSubjects(A().folders().tasks), UnorderedElementsAre("Report", "Only on B"));
  EXPECT_THAT(types(), IsEmpty());
  ExpectNoUnprovokedErrors();
}

// A second engine started on the profile PCA's engine holds: a second
// program of the same computer, on the same home, registry and profile files.
class SecondEngineTest : public ScenarioTest {
 protected:
  SecondEngineTest() : ScenarioTest(Mode::kServer, /*persistent_registry=*/true) {}
};

TEST_F(SecondEngineTest, ASecondEngineOnAHeldProfileSaysSoAndDoesNotSync) {
  StartAll();
  ASSERT_FALSE(HasFailure());
  const std::string version = ol::Application::Open(A().machine()).Version();

  os::Machine& other = lan_.AddMachine({.name = "PCA", .persistent_registry = true});
  ol::Outlook::Install(other, {.in_memory = false});
  os::testing::FailOnUncaught(other.loop());
  {
    forms::testing::ScriptedUi person(other);
    person.On("frmMessage").Click("cmdOk");
    auto second = clsInt::Create(other, std::make_shared<ProductionServices>());
    auto sink = std::make_shared<testing::RecordingSink>();
    second->Advise(sink);
    second->AcceptCommand(vbFalse, "Start", Variant(A().folders().profile), Variant(version),
                          Variant(false), Variant("fromAltAddin"));
    for (int i = 0; i < 100 && second->globals().timers().IsTimerSet("Start"); ++i) lan_.Advance(10);
    RunUntilIdle();

    EXPECT_THAT(sink->calls, Not(Contains("ExeInitReady(;;;)")));
    EXPECT_THAT(sink->calls, Contains(HasSubstr("NotLoggedOn")));
    SrvGlobals& g = second->globals();
    EXPECT_TRUE(g.gbTimersStopped) << "the second engine ends";
    for (const auto& row : g.timers().Rows()) EXPECT_EQ(row.name, "") << "nothing scheduled";
    // Both engines write PCA's main log.
    EXPECT_THAT(A().LogWith("another engine holds the profile 'Outlook'"), SizeIs(1));
    EXPECT_THAT(A().LogWith("clsManager.InitTovimer: runs"), SizeIs(1)) << "only PCA's own start";
    const auto shown = person.ShownNamed("frmMessage");
    ASSERT_THAT(shown, SizeIs(1));
    EXPECT_EQ(shown[0].Text("lblMessage"), A().g().lang->GetStr(1259));
    g.goInt.reset();
  }
  ol::Outlook::Uninstall(other);

  // PCA's own engine goes on with the profile.
  EXPECT_TRUE(A().running());
  EXPECT_FALSE(A().g().gbTimersStopped);
  ExpectNoUnprovokedErrors({"another engine holds the profile"});
}

}  // namespace
}  // namespace tov::scenario
