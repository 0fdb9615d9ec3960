/*
 * Tests the wizard commands and the lifting of a read-only sync against a simulated computer with
 * two partners. The fixture syncs one calendar with both, replaces the wizard factory with one
 * that keeps what it makes, and gives each partner an output directory. Tests script the window
 * answers, run a command, and then look at the wizard's step, the sync marks, the log and the
 * message lines in those directories. Log lines and sent messages add up within a test, so the
 * expected counts include earlier steps.
 */
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/wizards/frmSyncWiz.h"
#include "platform/core/Error.h"
#include "platform/forms/Form.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::SizeIs;

// The option password: the window closes with the entry right or wrong.
class AnsweringPsw : public forms::Form, public OptionPasswordWindow {
 public:
  // The answer is fixed at construction; no password is compared.
  AnsweringPsw(SrvGlobals& g, bool ok)
      : Form(g.machine().Service<forms::Ui>(), "frmPsw", {.at = {0, 0, 3000, 1500}}), ok_(ok) {}
  forms::Form& Window() override { return *this; }
  void IsInitialPsw(bool) override {}
  void FormCaption(const std::string&) override {}
  void Explain(const std::string& value) override { explained = value; }
  bool IsPswOk() const override { return ok_; }
  // The interface wants a reference to a string that lives on, so the explanation text serves; the
  // outcome depends on ok_ alone.
  const std::string& Password() const override { return explained; }
  std::string explained;

 private:
  bool ok_;
};

// The calendar synced with LAPTOP read-write and with OFFICE2 read-only.
class SyncWizardTest : public testing::MonitorWorld {
 protected:
  SyncWizardTest() {
    // With this on, UnsetRO names the partner by ID in FLDURO, which is why the tests expect L002
    // and not OFFICE2.
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().gbFldPrepEnabled = true;
    g().gbNoComps = false;
    // RefusalsOpenNoWizard switches off just this flag to make preparing a folder impossible.
    g().gbInitReady = true;
    g().gbNoTLFldsIncluded = false;
    g().gbLocalModeLAN = false;
    // A received FLDURO that names L000 is therefore about this computer itself.
    g().compIDthis = "L000";
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    Partner(*pc2_, "LAPTOP");
    Partner(*pc3_, "OFFICE2");
    // Gives the calendar the folder ID PC10001, which the partners' sync lists below refer to.
    w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    pc2_->SyncAppFolders(";PC10001;");
    // The "#" after the ID marks the sync as read-only; LAPTOP's entry without it is read-write.
    pc3_->SyncAppFolders(";PC10001#;");
    Monitor({"cal", "tasks"});
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, true);
    // The qualified call makes a real wizard through EngineServices' own factory, and the hook
    // keeps it so that tests can inspect and unload it.
    services_->new_sync_wizard = [this](SrvGlobals& g) {
      made = g.services().EngineServices::NewSyncWizard(g);
      return made;
    };
  }
  ~SyncWizardTest() override {
    // The wizard hook captures this fixture, so it must not stay behind once the fixture is gone.
    services_->new_sync_wizard = nullptr;
    services_->new_psw_window = nullptr;
  }
  void Partner(clsComputer& c, const std::string& name) {
    c.Name(name);
    c.ConnectMode(0);
    c.SavePathLAN("C:\\Temp\\Out\\" + name);
    // The simulated machine's C: drive lies under PC1/C in the temporary directory. Creating the
    // partner's directory here also lets Sent() read it before anything was sent, since iterating
    // a directory that doesn't exist throws.
    fs::create_directories(tmp_.path() / "PC1/C/Temp/Out" / name);
  }
  // Joins the lines of all files in the partner's directory. The order in which a directory is
  // iterated isn't fixed, so after a second message tests check only the number of lines.
  std::vector<std::string> Sent(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(tmp_.path() / "PC1/C/Temp/Out" / name))
      for (const auto& line : testing::ReadLines(
               pc_, "C:\\Temp\\Out\\" + name + "\\" + e.path().filename().string(), false))
        out.push_back(line);
    return out;
  }
  // Scripts the answer to a password prompt, so it is called again before each prompt a test
  // expects. The setting that a password exists stays on afterwards.
  void Password(bool ok) {
    g().settings.AdminPswSet = true;
    services_->new_psw_window = [ok](SrvGlobals& g) {
      return std::make_shared<AnsweringPsw>(g, ok);
    };
    ui_.On("frmPsw").Close();
    if (!ok) ui_.On("frmMessage").Click("cmdOk");  // the wrong password told
  }
  std::shared_ptr<clsFolder> Wrapper(const ol::mapi::Folder& f) {
    return mon().GetFldWrapper(f, false);
  }
  std::shared_ptr<frmSyncWiz> made;
};

// Runs each way of starting the wizard and checks that the command returns the very object the
// factory made, already shown and on the right step. Both rows with a folder open at step 5, the
// one without at step 0.
TEST_F(SyncWizardTest, TheWizardStartsWhereTheCommandAsksOrIsRefused) {
  const auto loose = s_.calendar.Folders().Add("Loose");  // never wrapped, empty
  struct Row {
    std::string name;
    std::function<std::shared_ptr<frmSyncWiz>()> run;
    int16_t step;  // where the wizard opens; -1: it does not
    std::vector<std::string> folders;
    std::string line;
    bool told_empty = false;
  };
  const std::vector<Row> rows = {
      {"no folder: the first page",
       [&] { return mon().SyncAllFolders(ol::mapi::Folder(), false); },
       0,
       {},
       "clsFolderMon.SyncAllFolders: synchronization wizard will be started"},
      {"a folder without a wrapper: its sub-folder step",
       [&] { return mon().SyncAllFolders(loose, false); },
       5,
       {"Loose"},
       "syncing wizard will be started to sync folder Loose",
       true},
      {"computers added to a synced folder",
       [&] { return mon().SyncAllFolders(s_.calendar, true); },
       5,
       {"Calendar"},
       "syncing wizard will be started to sync folder Calendar"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    made.reset();
    // The commands don't wait for the wizard, so its window is left open for inspection and
    // unloaded at the end of the row.
    ui_.LeaveOpen("frmSyncWiz");
    // Only the empty folder "Loose" brings up a message while the wizard starts; it needs its
    // click scripted beforehand.
    if (row.told_empty) ui_.On("frmMessage").Click("cmdOk");
    const std::shared_ptr<frmSyncWiz> wizard = row.run();
    ASSERT_TRUE(made);
    EXPECT_EQ(wizard, made);
    EXPECT_TRUE(made->IsShown());
    EXPECT_EQ(made->CurrentStep(), row.step);
    EXPECT_EQ(Names(made->SyncFolders), row.folders);
    EXPECT_THAT(LogWith(row.line), SizeIs(1));
    made->Unload();
  }
  EXPECT_THAT(ui_.ShownNamed("frmSyncWiz"), SizeIs(3));
  EXPECT_THAT(LogWith("error#"), IsEmpty());

  // A resync opens the wizard on the resync welcome for the folder.
  made.reset();
  // The resync is the fourth wizard window of this test, hence the count of 4 below.
  ui_.LeaveOpen("frmSyncWiz");
  mon().ReSyncFld(s_.calendar);
  EXPECT_THAT(ui_.ShownNamed("frmSyncWiz"), SizeIs(4));
  EXPECT_THAT(LogWith("frmSyncWiz.Form_load: wizard starts with resync step"), SizeIs(1));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
  ASSERT_TRUE(made);
  EXPECT_EQ(made->CurrentStep(), 1);
  made->Unload();
}

// Goes through the three grounds for refusal, for both commands. The factory must not run at all,
// so `made` is still null at the end.
TEST_F(SyncWizardTest, RefusalsOpenNoWizard) {
  // Read-only here: told, for both entry points.
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(true);
  ui_.On("frmMessage").Click("cmdOk");
  EXPECT_EQ(mon().SyncAllFolders(s_.calendar, true), nullptr);
  ui_.On("frmMessage").Click("cmdOk");
  mon().ReSyncFld(s_.calendar);
  const auto told = ui_.ShownNamed("frmMessage");
  ASSERT_THAT(told, SizeIs(2));
  EXPECT_THAT(told[0].Text("lblMessage"),
              HasSubstr("This action is not allowed because folder Calendar is Read-Only"));
  // Lifted again so that the next refusals can't come from the read-only flag.
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(false);

  // A wrong option password: the log line only.
  Password(false);
  mon().ReSyncFld(s_.calendar);
  EXPECT_THAT(LogWith("clsFolderMon.ReSyncFld: not allowed psw is set"), SizeIs(1));
  Password(false);
  EXPECT_EQ(mon().SyncAllFolders(s_.calendar, false), nullptr);
  EXPECT_THAT(LogWith("clsFolderMon.SyncAllFolders: psw not correct; syncing not allowed"),
              SizeIs(1));

  // Nothing can be prepared now.
  g().gbInitReady = false;
  // The password is still set, but no answer is scripted for it: the check whether folders can be
  // prepared comes first and ends the command.
  EXPECT_EQ(mon().SyncAllFolders(ol::mapi::Folder(), false), nullptr);
  mon().ReSyncFld(s_.calendar);
  EXPECT_THAT(LogWith("clsFolderMon.SyncAllFolders: syncing folders is NOT possible!"), SizeIs(1));
  EXPECT_THAT(LogWith("clsFolderMon.ReSyncFld: syncing folders is NOT possible!"), SizeIs(1));
  EXPECT_FALSE(made);
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// A factory that returns nothing makes SyncAllFolders raise 429. Called directly, the error
// reaches the caller; through AcceptCommand it ends up in the log under ExecAddinCommand.
TEST_F(SyncWizardTest, WithoutAWizardTheCommandReportsWhy) {
  services_->new_sync_wizard = [](SrvGlobals&) { return std::shared_ptr<frmSyncWiz>(); };
  try {
    mon().SyncAllFolders(s_.calendar, false);
    ADD_FAILURE() << "no 429";
  } catch (const Error& e) {
    EXPECT_EQ(e.Number(), err::kCannotCreateObject);
  }
  // Has to be scripted before the command, which shows a message box for the failure.
  ui_.AnswerMsgBox(vbOK);
  engine_->AcceptCommand(vbTrue, "SyncAllFolders", Variant("--"));
  EXPECT_THAT(Log(), Contains(HasSubstr("error# 429 in proc: clsInt.ExecAddinCommand.")));
  EXPECT_THAT(Log(), Contains(HasSubstr("clsInt.ExecAddinCommand: Synchronous command "
                                        "SyncAllFolders")));
}

TEST_F(SyncWizardTest, LiftingReadOnlyIsToldToEveryPartner) {
  // The common start of each expected line; the ID of the computer whose read-only sync is lifted
  // is appended to it.
  const std::string msg = "FLDURO#$" + mon().CreateFolderPathAndType(s_.calendar, false) + "#%";
  // Not a partner: the log line only.
  mon().UnsetRO(s_.calendar, "NOBODY");
  EXPECT_THAT(LogWith("computer name NOBODY not found; unsetting RO not possible"), SizeIs(1));
  EXPECT_THAT(Sent("LAPTOP"), IsEmpty());

  // Read-only here too: both marks go, and FLDURO goes out.
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(true);
  mon().UnsetRO(s_.calendar, "OFFICE2");
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_FALSE(mon().IsFldReadOnly(s_.calendar));
  EXPECT_THAT(Sent("LAPTOP"), ElementsAre(msg + "L002"));
  // OFFICE2 gets the message about itself too: it goes to every partner that syncs the folder.
  EXPECT_THAT(Sent("OFFICE2"), ElementsAre(msg + "L002"));

  // A wrong option password stops it.
  pc3_->SyncAppFolders(";PC10001#;");
  // OFFICE2 was just made read-only again, so the refusal has a mark to leave in place.
  Password(false);
  mon().UnsetRO(s_.calendar, "OFFICE2");
  EXPECT_THAT(LogWith("clsFolderMonitor.UnsetRO: password protected: psw not correct"), SizeIs(1));
  EXPECT_TRUE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  // Still the one message from the successful lift.
  EXPECT_THAT(Sent("LAPTOP"), SizeIs(1));

  // Asked already by the add-in's page: no second question, and it is lifted.
  mon().UnsetRO(s_.calendar, "OFFICE2", true);
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_THAT(Sent("LAPTOP"), SizeIs(2));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// Feeds FLDURO messages in directly and checks which of two marks changes: the one kept for
// OFFICE2 or this computer's own flag. Each message should change one of them or neither.
TEST_F(SyncWizardTest, AReceivedLiftActsOnlyWhereItShould) {
  const std::string path = mon().CreateFolderPathAndType(s_.calendar, false);
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(true);
  // A third computer: only the list kept for it changes.
  mon().pmsgUnsetRO(path + "#%L002", *pc2_);
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_TRUE(mon().IsFldReadOnly(s_.calendar));
  EXPECT_THAT(LogWith("user on computer LAPTOP has reset folder Calendar from RO to ReadWrite"),
              SizeIs(1));
  // L999 matches no partner by ID or by name, so the message ends in a log line.
  mon().pmsgUnsetRO(path + "#%L999", *pc2_);
  EXPECT_THAT(LogWith("computer not found for compID L999"), SizeIs(1));
  // From a computer the folder is not synced with: nothing changes.
  pc3_->SyncAppFolders(";PC10002;");
  // OFFICE2's list now holds only PC10002, so it has no say over the calendar, even though L000 is
  // a valid target.
  mon().pmsgUnsetRO(path + "#%L000", *pc3_);
  EXPECT_THAT(LogWith("is not synced with computer OFFICE2; message ignored"), SizeIs(1));
  EXPECT_TRUE(mon().IsFldReadOnly(s_.calendar));
  // This computer's own ID: read-write here.
  mon().pmsgUnsetRO(path + "#%L000", *pc2_);
  EXPECT_FALSE(mon().IsFldReadOnly(s_.calendar));
  // From a peer, the computers by name.
  pc3_->SyncAppFolders(";PC10001#;");
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(true);
  mon().pmsgUnsetRO(path + "#%OFFICE2", *pc2_);
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_TRUE(mon().IsFldReadOnly(s_.calendar));
  // Lower case on purpose: names are compared without regard to case.
  mon().pmsgUnsetRO(path + "#%pc1", *pc2_);
  EXPECT_FALSE(mon().IsFldReadOnly(s_.calendar));
  // A folder without a wrapper here: logged.
  const auto loose = s_.tasks.Folders().Add("Loose");
  mon().pmsgUnsetRO(mon().CreateFolderPathAndType(loose, false) + "#%L000", *pc2_);
  EXPECT_THAT(LogWith("FolderWrapper not found for folder Loose"), SizeIs(1));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

}  // namespace
}  // namespace tov
