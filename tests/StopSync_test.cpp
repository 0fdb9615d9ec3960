// A folder's sync stopped: by the person at PCA (the partners told with
// "SYNFNO"), by a partner's "SYNFNO", by the removal of every ID, and
// without messages when a folder tree goes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>

#include "engine/folders/clsFolder.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/core/Text.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

ol::mapi::Folder StopInbox(const ol::testing::Standard& s) { return s.inbox; }
ol::mapi::Folder StopProjects(const ol::testing::Standard& s) { return s.projects; }

class StopSyncTest : public ScenarioTest {
 protected:
  void SetUp() override {
    C();
    StartAll();
    ASSERT_FALSE(HasFailure());
    A().g().settings.DialogTimeOutMinutes = 1;
  }

  bool Synced(Computer& on, Computer& with, FolderPick pick = Calendar) {
    return on.g().gofldmon->IsSyncedWithComp(pick(on.folders()), *on.Partner(with));
  }
  // The data of every SYNFNO waiting from one computer for another.
  std::vector<std::string> Stops(Computer& from, Computer& to) {
    std::vector<std::string> found;
    for (const std::string& name : MessagesWaiting(from, to)) {
      std::ifstream in(MessageFolder(from, to) / name);
      std::string line;
      std::getline(in, line);
      if (!line.empty() && line.back() == '\r') line.pop_back();
      if (line.starts_with("SYNFNO#$")) found.push_back(line.substr(8));
    }
    return found;
  }
  std::string Path(Computer& on, FolderPick pick = Calendar) {
    return on.g().gofldmon->CreateFolderPathAndType(pick(on.folders()), false);
  }
  void StopOnA(FolderPick pick = Calendar) {
    A().g().gofldmon->StopFldSync(pick(A().folders()), false);
  }
};

// The person's answer decides; only a yes or a chosen option stops, and
// this computer always stops with everybody.
TEST_F(StopSyncTest, ThePersonStopsAFolderOnThisComputer) {
  struct Case {
    const char* name;
    std::vector<Computer*> partners;
    std::function<void(forms::testing::ScriptedUi&)> answer;
    bool stopped;
    bool with_all;
  };
  const Case cases[] = {
      {"one partner, yes", {&B()}, [](auto& u) { u.On("frmMessage").Click("cmdOk"); }, true, false},
      {"one partner, no",
       {&B()},
       [](auto& u) { u.On("frmMessage").Click("cmdCancel"); },
       false,
       false},
      {"one partner, no answer", {&B()}, [](auto& u) { u.LeaveOpen("frmMessage"); }, false, false},
      {"two partners, this computer only",
       {&B(), &C()},
       [](auto& u) { u.On("frmMessage").Click("optOne").Click("cmdOk"); },
       true,
       false},
      {"two partners, everybody",
       {&B(), &C()},
       [](auto& u) { u.On("frmMessage").Click("optTwo").Click("cmdOk"); },
       true,
       true},
      {"two partners, cancelled",
       {&B(), &C()},
       [](auto& u) { u.On("frmMessage").Click("cmdCancel"); },
       false,
       false},
      {"two partners, no answer",
       {&B(), &C()},
       [](auto& u) { u.LeaveOpen("frmMessage"); },
       false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (Computer* to : {&B(), &C()})
      for (const std::string& name : MessagesWaiting(A(), *to))
        fs::remove(MessageFolder(A(), *to) / name);
    SyncFolder(A(), c.partners, Calendar);
    const std::string path = Path(A());
    c.answer(A().user());
    StopOnA();
    RunUntilIdle();
    for (Computer* to : c.partners) {
      EXPECT_EQ(Synced(A(), *to), !c.stopped) << to->Name();
      if (!c.stopped) {
        EXPECT_THAT(Stops(A(), *to), IsEmpty());
        continue;
      }
      EXPECT_THAT(Stops(A(), *to), ElementsAre(path + (c.with_all ? "#%all" : "")));
    }
    if (!c.stopped) {
      A().g().gofldmon->SyncFldStopOnThisComp(A().folders().calendar, nullptr);
      continue;
    }
    // The partners act on it.
    for (Computer* to : c.partners) {
      to->user().On("frmMessage").Click("cmdOk");  // told of the stop
      ReadMessages(*to);
      EXPECT_FALSE(Synced(*to, A())) << to->Name();
    }
    if (c.partners.size() == 2) {
      EXPECT_EQ(Synced(B(), C()), !c.with_all);
      EXPECT_EQ(Synced(C(), B()), !c.with_all);
      for (Computer* to : c.partners)
        to->g().gofldmon->SyncFldStopOnThisComp(to->folders().calendar, nullptr);
    }
  }
}

// A mail folder with a sub-folder, stopped with everybody and the box
// ticked: one SYNFNO per folder, the sub-folder first.
TEST_F(StopSyncTest, MailSubFoldersStopDeepestFirst) {
  A().g().gbMonMail = true;
  for (Computer* c : {&B(), &C()}) c->g().gbMonMail = true;
  SyncFolder(A(), {&B(), &C()}, StopInbox);
  SyncFolder(A(), {&B(), &C()}, StopProjects);
  const std::string inbox = Path(A(), StopInbox), projects = Path(A(), StopProjects);
  A().user().On("frmMessage").Check("chkBox").Click("optTwo").Click("cmdOk");
  StopOnA(StopInbox);
  EXPECT_THAT(Stops(A(), B()), ElementsAre(projects + "#%all", inbox + "#%all"));
  EXPECT_FALSE(Synced(A(), B(), StopProjects));
  EXPECT_FALSE(Synced(A(), C(), StopInbox));
}

// What stops nothing: a folder read-only here (told), the option password
// refused (logged).
TEST_F(StopSyncTest, AReadOnlyFolderOrARefusedPasswordStopsNothing) {
  SyncFolder(A(), {&B()}, Calendar);
  const auto wrapper = A().g().gofldmon->GetFldWrapper(A().folders().calendar, false);
  wrapper->SetReadOnlyOnThisFlag(true);
  A().user().On("frmMessage").Click("cmdOk");
  StopOnA();
  ASSERT_THAT(A().user().ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_THAT(A().user().ShownNamed("frmMessage")[0].controls[0].text,
              HasSubstr("is Read-Only. Please repeat this action"));
  wrapper->SetReadOnlyOnThisFlag(false);

  A().g().settings.AdminPswSet = true;
  A().user().On("frmPsw").Click("cmdCancel");
  A().user().On("frmMessage").Click("cmdOk");  // told the password was wrong
  StopOnA();
  EXPECT_THAT(A().LogWith("clsFoldermonitor.StopFldSync: password protected: psw not correct"),
              SizeIs(1));
  EXPECT_TRUE(Synced(A(), B()));
  EXPECT_THAT(Stops(A(), B()), IsEmpty());
}

// A partner's SYNFNO: shown unless the person ticked not to see it again,
// any second field means everybody; a folder missing here, or one not
// synced with the sender, changes nothing.
TEST_F(StopSyncTest, APartnersStopMessage) {
  SyncFolder(A(), {&B(), &C()}, Calendar);
  SyncFolder(A(), {&B()}, Tasks);
  auto send = [&](Computer& from, const std::string& data) {
    from.g().goProtProc->CreateMsg("SYNFNO", data, *from.Partner(B()));
  };

  send(C(), Path(A(), Tasks));  // B syncs its tasks with A alone
  send(A(), "Personal Folders0#$Nowhere1#*PCA9999");
  ReadMessages(B());
  EXPECT_TRUE(Synced(B(), A(), Tasks)) << ::testing::PrintToString(B().LogWith("SyncFldNoMore"));
  EXPECT_THAT(B().LogWith("SYNFNO from computer PCC refused: PCC does not sync folder Tasks"),
              SizeIs(1));
  EXPECT_THAT(B().LogWith("folder to End syncing with NOT FOUND: Personal Folders0#$Nowhere1"),
              SizeIs(1));
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), IsEmpty());

  B().user().On("frmMessage").Check("chkBox").Click("cmdOk");
  send(A(), Path(A()) + "#%x");  // any second field: everybody
  ReadMessages(B());
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_THAT(B().user().ShownNamed("frmMessage")[0].controls[0].text,
              HasSubstr("a message from computer PCA to stop the synchronization of folder "
                        "Calendar"));
  EXPECT_FALSE(Synced(B(), A()));
  EXPECT_FALSE(Synced(B(), C()));

  send(A(), Path(A(), Tasks));  // not shown again, and with PCA alone
  ReadMessages(B());
  EXPECT_THAT(B().user().ShownNamed("frmMessage"), SizeIs(1));
  EXPECT_FALSE(Synced(B(), A(), Tasks));
}

// The maintenance dialog's removal of every ID: the partners told first,
// then the IDs go; monitoring stays off.
TEST_F(StopSyncTest, RemovingAllIDsTellsThePartnersFirst) {
  SyncFolder(A(), {&B()}, Calendar);
  PutSyncedItem({&A()}, Calendar,
                {{"Subject", Variant("Lunch")},
                 {"Start", Variant(Date::FromParts(2030, 3, 4, 12, 0))},
                 {"End", Variant(Date::FromParts(2030, 3, 4, 13, 0))}});
  const auto dialog = std::make_shared<SyncDataPage>(A().g());
  const std::string path = Path(A());
  A().g().gofldmon->RemoveAllItemAndFldIDs(&dialog->lblProgress, {A().folders().calendar});
  EXPECT_THAT(Stops(A(), B()), ElementsAre(path));
  EXPECT_EQ(dialog->lblProgress.Caption(), "Processing items in folder CALENDAR");
  EXPECT_FALSE(Synced(A(), B()));
  EXPECT_EQ(A().g().gofldmon->GetItemID(Find(A().folders().calendar, "Lunch")), "");
  EXPECT_FALSE(A().g().gbMonitoring);
}

// A deleted folder tree stops syncing locally, deepest first, and with the
// wrappers dropped every folder of the tree loses its wrapper.
TEST_F(StopSyncTest, ADeletedTreeDropsEveryWrapper) {
  clsFolderMonitor& mon = *A().g().gofldmon;
  const ol::mapi::Folder calendar = A().folders().calendar;
  const ol::mapi::Folder sub = calendar.Folders().Add("Holidays", Variant(int32_t{9}));
  SyncFolder(A(), {&B(), &C()}, Calendar);
  ASSERT_NE(mon.GetFldWrapper(sub, true), nullptr);

  mon.StopFldAndSubfldsSyncing(calendar, false, A().Partner(B()).get());
  EXPECT_FALSE(Synced(A(), B()));
  EXPECT_TRUE(Synced(A(), C()));
  EXPECT_TRUE(mon.HasFldWrapper(calendar));

  mon.StopFldAndSubfldsSyncing(calendar, true, nullptr);
  EXPECT_FALSE(mon.IsSynced(calendar));
  EXPECT_FALSE(mon.HasFldWrapper(calendar));
  EXPECT_FALSE(mon.HasFldWrapper(sub));
  EXPECT_THAT(Stops(A(), B()), IsEmpty());
  EXPECT_THAT(Stops(A(), C()), IsEmpty());
}

}  // namespace
}  // namespace tov::scenario
