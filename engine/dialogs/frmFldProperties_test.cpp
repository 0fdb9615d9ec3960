/*
 * Runs the folder dialog against a simulated Outlook, a real folder monitor and two partner
 * computers. The fixture prepares folders with known IDs and sync states, and the tests switch the
 * explorer to one of them, open the dialog and read its controls, logs and the monitor's state.
 * Answers to message and password windows are queued on ui_ before the click that needs them. The
 * last test of a changed setting or fault within a case list puts it back, since the steps of one
 * test share the fixture.
 */
#include "engine/dialogs/frmFldProperties.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputers.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/folders/clsFolder.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsLogging.h"
#include "engine/protocol/clsProtocolProc.h"
#include "engine/wizards/frmSyncWiz.h"
#include "lang/clsAddinLang.h"
#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"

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
  // The counter is the fixture's own, taken by reference, so it adds up over all the password
  // windows of a test.
  AnsweringPsw(SrvGlobals& g, bool ok, int& asked)
      : Form(g.machine().Service<forms::Ui>(), "frmPsw", {.at = {0, 0, 3000, 1500}}),
        ok_(ok),
        asked_(asked) {}
  forms::Form& Window() override { return *this; }
  void IsInitialPsw(bool) override {}
  void FormCaption(const std::string&) override {}
  // Each password question sets its explanation once, so counting these calls counts the
  // questions.
  void Explain(const std::string& value) override {
    ++asked_;
    explained = value;
  }
  bool IsPswOk() const override { return ok_; }
  const std::string& Password() const override { return explained; }
  std::string explained;

 private:
  bool ok_;
  int& asked_;
};

// PC1's calendar synced with LAPTOP read-write and OFFICE2 read-only; the
// active explorer shows it.
class FldPropertiesTest : public testing::MonitorWorld {
 protected:
  FldPropertiesTest() {
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().gbFldPrepEnabled = true;
    g().gbNoComps = false;
    g().gbInitReady = true;
    g().gbNoTLFldsIncluded = false;
    g().gbLocalModeLAN = false;
    g().compIDthis = "L000";
    g().goProtProc = std::make_shared<clsProtocolProc>(g());
    g().syncLog = std::make_unique<clsLogging>(g());
    g().syncLog->LogFile(g().logFolder, g().computerName + "_sync.log", "", true);
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    g().goOutl = g().outlook->Application();
    Partner(*pc2_, "LAPTOP");
    Partner(*pc3_, "OFFICE2");
    // A hidden message in each folder carries its ID: PC10001 for the calendar, PC10002 for the
    // inbox and PC10003 for the tasks. The partners' lists below refer to these.
    w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "PC10001").Save();
    w_.NewHidden(s_.inbox, "TovimerFolderID").Set("Body", "PC10002").Save();
    w_.NewHidden(s_.tasks, "TovimerFolderID").Set("Body", "PC10003").Save();
    // These lists set the starting state. LAPTOP names the calendar and the inbox, OFFICE2 names
    // the calendar with the "#" that makes it read-only, and the tasks are in no list, so they
    // begin unsynced.
    pc2_->SyncAppFolders(";PC10001;");
    pc3_->SyncAppFolders(";PC10001#;");
    pc2_->SyncMailFolders(";PC10002;");
    // Notes are left out on purpose, so that one test has a folder the monitor cannot wrap.
    Monitor({"cal", "tasks", "mail"});
    // The wrappers must exist before a dialog opens, because DispSyncInfo raises 91 for a synced
    // folder without one.
    for (const auto& store : mon().GetIncludedStores()) mon().CreateWrappersForStore(store, true);
    // Builds the usual wizard and keeps it in made, so a test can end it by hand. The call is
    // qualified to reach the standard version directly instead of coming back into this hook.
    services_->new_sync_wizard = [this](SrvGlobals& g) {
      made = g.services().EngineServices::NewSyncWizard(g);
      return made;
    };
    w_.User().SwitchFolder(s_.calendar);
    // Lets the folder switch take effect before a dialog reads the explorer's current folder.
    pc_.loop().DoEvents();
  }
  // The hooks capture this fixture, so they are cleared before its members go.
  ~FldPropertiesTest() override {
    services_->new_sync_wizard = nullptr;
    services_->new_psw_window = nullptr;
    g().goComputers.reset();
  }
  // Creates the partner's save folder on PC1's simulated disk: "C:\Temp\Out\LAPTOP" lies under the
  // test's folder as PC1/C/Temp/Out/LAPTOP.
  void Partner(clsComputer& c, const std::string& name) {
    c.Name(name);
    c.ConnectMode(0);
    c.SavePathLAN("C:\\Temp\\Out\\" + name);
    fs::create_directories(tmp_.path() / "PC1/C/Temp/Out" / name);
  }
  // Turns the password question on and scripts its verdict. A test that does not call this runs
  // the commands without being asked.
  void Password(bool ok) {
    g().settings.AdminPswSet = true;
    services_->new_psw_window = [this, ok](SrvGlobals& g) {
      return std::make_shared<AnsweringPsw>(g, ok, psw_asked);
    };
  }
  std::shared_ptr<clsFolder> Wrapper(const ol::mapi::Folder& f) {
    return mon().GetFldWrapper(f, false);
  }
  // Loads without showing: Form_Load runs in full and the controls can be read, yet no window
  // waits for an answer.
  std::shared_ptr<frmFldProperties> Open() {
    auto dialog = std::make_shared<frmFldProperties>(g());
    dialog->Load();
    return dialog;
  }
  static std::vector<std::string> Rows(const frmFldProperties& d) {
    std::vector<std::string> out;
    for (int32_t i = 0; i < d.lstComps.ListCount(); ++i) out.push_back(d.lstComps.List(i));
    return out;
  }
  // Reads the file opened in the constructor; the computer name PC1 gives "PC1_sync.log".
  std::vector<std::string> SyncLogLines() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_sync.log", true);
  }
  // Expected texts come from the same language table as the dialog's, so the tests fix the text
  // numbers and not the wording.
  std::string T(int16_t n, const std::string& p = "") { return g().lang->GetStr(n, p); }

  std::shared_ptr<frmSyncWiz> made;
  int psw_asked = 0;
};

TEST_F(FldPropertiesTest, TheSyncedDisplayListsThePartnersAndOffersUndoOnAReadOnlyOne) {
  auto d = Open();
  EXPECT_EQ(d->Caption(), "Calendar - " + T(1097));
  EXPECT_EQ(d->lblTovimer.Caption(), T(473));
  // LAPTOP is read-write and gets three blanks, OFFICE2 gets the mark, and the order is that of
  // the monitor's string.
  EXPECT_THAT(Rows(*d), ElementsAre("   LAPTOP", "RO OFFICE2"));
  EXPECT_EQ(d->lstComps.Font().name, "Courier New");
  EXPECT_EQ(d->lstComps.Font().size, 9);
  EXPECT_EQ(d->lblComps.Caption(), T(474));
  EXPECT_EQ(d->lblStopSync.Caption(), T(1088));
  EXPECT_FALSE(d->lblNotSynced.Visible());
  EXPECT_FALSE(d->cmdStartSync.Visible());
  EXPECT_TRUE(d->cmdStopSyncAll.Visible() && d->cmdStopSyncAll.Enabled());
  EXPECT_TRUE(d->cmdAddComp.Visible() && d->cmdAddComp.Enabled());
  EXPECT_EQ(d->cmdAddComp.Caption(), T(959));
  EXPECT_FALSE(d->lblRO.Visible());
  EXPECT_TRUE(d->lblROexpl.Visible());
  EXPECT_EQ(d->lblFolderIDExpl.Caption(), "Tovimer folderID: ");
  EXPECT_EQ(d->lblFolderID.Caption(), "PC10001");
  EXPECT_FALSE(d->lblAltNameExpl.Visible());
  // Undo: offered, enabled only on the read-only partner's line.
  EXPECT_TRUE(d->cmdUnsetRO.Visible());
  EXPECT_EQ(d->cmdUnsetRO.Caption(), T(1202));
  EXPECT_FALSE(d->cmdUnsetRO.Enabled());
  // Setting the index runs the list's click handler, as choosing the row would.
  d->lstComps.ListIndex(1);
  EXPECT_TRUE(d->cmdUnsetRO.Enabled());
  d->lstComps.ListIndex(0);
  EXPECT_FALSE(d->cmdUnsetRO.Enabled());
  EXPECT_THAT(LogWith("frmFldProperties.DispSyncInfo: folder syncs with computers: "
                      "LAPTOP^rw;OFFICE2^RO;"),
              SizeIs(1));
  // Setting Value presses the button. The flag and the emptied folder checked next are the work of
  // Form_Unload.
  d->cmdClose.Value(true);
  EXPECT_TRUE(d->UserClosedDialog);
  EXPECT_TRUE(d->Folder().IsNothing());
}

TEST_F(FldPropertiesTest, ReadOnlyHereForcedUndoMailAndNoPreparationChangeTheButtons) {
  // Read-only here: Undo hidden though OFFICE2 is read-only; Stop disabled, Add hidden.
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(true);
  auto d = Open();
  EXPECT_TRUE(d->lblRO.Visible());
  EXPECT_EQ(d->lblRO.Caption(), T(476));
  EXPECT_FALSE(d->cmdUnsetRO.Visible());
  EXPECT_TRUE(d->cmdStopSyncAll.Visible());
  EXPECT_FALSE(d->cmdStopSyncAll.Enabled());
  EXPECT_FALSE(d->cmdAddComp.Visible());
  d->Unload();

  // With "ForceROunsetBtn" 1: offered, and enabled on any line.
  SetReg("ForceROunsetBtn", "");
  g().registry->SetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, "ForceROunsetBtn", 1);
  d = Open();
  EXPECT_TRUE(d->cmdUnsetRO.Visible());
  // Forcing makes the button appear but does not choose a row, so it still starts disabled.
  EXPECT_FALSE(d->cmdUnsetRO.Enabled());
  // Row 0 is the read-write LAPTOP, which would leave the button disabled without the setting.
  d->lstComps.ListIndex(0);
  EXPECT_TRUE(d->cmdUnsetRO.Enabled());
  d->Unload();
  // The setting and the flag go back first, so that the next case differs from the plain display
  // in one thing only.
  g().registry->SetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, "ForceROunsetBtn", 0);
  Wrapper(s_.calendar)->SetReadOnlyOnThisFlag(false);

  // Preparation not possible: Stop disabled, Add hidden.
  g().gbFldPrepEnabled = false;
  d = Open();
  EXPECT_FALSE(d->cmdStopSyncAll.Enabled());
  EXPECT_FALSE(d->cmdAddComp.Visible());
  d->Unload();
  g().gbFldPrepEnabled = true;

  // A mail folder: no read-only explanation; an alternative name on the others.
  Wrapper(s_.inbox)->AltFldNameOnOther("Posteingang");
  w_.User().SwitchFolder(s_.inbox);
  pc_.loop().DoEvents();
  d = Open();
  // Only LAPTOP lists the inbox. With no read-only partner and nothing forced, the undo button
  // checked below must be gone.
  EXPECT_THAT(Rows(*d), ElementsAre("   LAPTOP"));
  EXPECT_FALSE(d->lblROexpl.Visible());
  EXPECT_FALSE(d->cmdUnsetRO.Visible());
  EXPECT_TRUE(d->lblAltNameExpl.Visible());
  EXPECT_EQ(d->lblAltNameExpl.Caption(), T(537));
  EXPECT_EQ(d->lblAltName.Caption(), "Posteingang");
  d->Unload();

  // Synced with no partner left: an empty list.
  w_.User().SwitchFolder(s_.calendar);
  pc_.loop().DoEvents();
  // The folder still counts as synced, but the partner string is now empty. That must give an
  // empty list and not the error for an entry without its mark.
  g().gaComputers.clear();
  d = Open();
  EXPECT_TRUE(d->lstComps.Visible());
  EXPECT_EQ(d->lstComps.ListCount(), 0);
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(FldPropertiesTest, NotSyncedUnsupportedAndMissingFoldersShowTheirOwnDisplays) {
  // Not synced: the notice and Start, enabled only when it can start.
  w_.User().SwitchFolder(s_.tasks);
  pc_.loop().DoEvents();
  auto d = Open();
  EXPECT_TRUE(d->lblNotSynced.Visible());
  EXPECT_EQ(d->lblNotSynced.Caption(), T(475));
  EXPECT_TRUE(d->cmdStartSync.Visible());
  EXPECT_EQ(d->cmdStartSync.Caption(), T(478));
  // The tasks folder is monitored and preparation is possible; the next two cases each take away
  // one of these conditions.
  EXPECT_TRUE(d->cmdStartSync.Enabled());
  for (const forms::Control* c : std::vector<const forms::Control*>{
           &d->lstComps, &d->lblComps, &d->cmdStopSyncAll, &d->cmdAddComp, &d->cmdUnsetRO,
           &d->lblFolderID, &d->lblRO})
    EXPECT_FALSE(c->Visible()) << c->Name();
  d->Unload();
  // Takes away preparation alone; the folder can still be wrapped.
  g().gbFldPrepEnabled = false;
  d = Open();
  EXPECT_FALSE(d->cmdStartSync.Enabled());
  d->Unload();
  g().gbFldPrepEnabled = true;
  // A folder of an item type not monitored cannot be wrapped.
  w_.User().SwitchFolder(s_.notes);
  pc_.loop().DoEvents();
  d = Open();
  EXPECT_FALSE(d->cmdStartSync.Enabled());
  d->Unload();

  // Deleted Items: text 481 and Close only.
  w_.User().SwitchFolder(s_.deleted);
  pc_.loop().DoEvents();
  d = Open();
  EXPECT_EQ(d->lblNotSynced.Caption(), T(481));
  EXPECT_TRUE(d->lblNotSynced.Visible());
  EXPECT_TRUE(d->cmdClose.Visible());
  for (const forms::Control* c : std::vector<const forms::Control*>{
           &d->lstComps, &d->lblComps, &d->lblStopSync, &d->cmdStopSyncAll, &d->cmdAddComp,
           &d->cmdStartSync, &d->cmdUnsetRO, &d->lblFolderIDExpl, &d->lblROexpl})
    EXPECT_FALSE(c->Visible()) << c->Name();
  d->Unload();

  // No explorer: closed unseen through the engine's command.
  w_.User().CloseExplorer();
  pc_.loop().DoEvents();
  // Goes through the engine and not through Open, because the point is that a dialog which unloads
  // itself while loading is never shown.
  engine_->ExecAddinCommand("ShowfrmFldProperties", false, Variant(""), Variant(""), Variant(""),
                            Variant(""));
  EXPECT_THAT(LogWith("frmFldProperties.form_load: goOutl.ActiveExplorer is nothing; dialog not "
                      "shown!"),
              SizeIs(1));
  // The engine keeps the object although it has unloaded, so the test looks at IsLoaded and not
  // for null.
  ASSERT_NE(g().gfrmFldProperties, nullptr);
  EXPECT_FALSE(g().gfrmFldProperties->IsLoaded());
  EXPECT_THAT(ui_.ShownNamed("frmFldProperties"), IsEmpty());
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(FldPropertiesTest, TheEngineShowsOneDialogAndBringsItForward) {
  // Without this the scripted user interface would need an answer for the window; here it has to
  // be still open when the second command comes.
  ui_.LeaveOpen("frmFldProperties");
  engine_->ExecAddinCommand("ShowfrmFldProperties", false, Variant(""), Variant(""), Variant(""),
                            Variant(""));
  auto d = std::dynamic_pointer_cast<frmFldProperties>(g().gfrmFldProperties);
  ASSERT_NE(d, nullptr);
  EXPECT_TRUE(d->IsShown());
  // Another folder now: the open dialog comes forward as it is.
  w_.User().SwitchFolder(s_.tasks);
  pc_.loop().DoEvents();
  engine_->ExecAddinCommand("ShowfrmFldProperties", false, Variant(""), Variant(""), Variant(""),
                            Variant(""));
  EXPECT_EQ(g().gfrmFldProperties, d);
  // The explorer is on the tasks by now. The old folder's name and the single "runs" line in the
  // log show that Form_Load did not run again.
  EXPECT_EQ(d->Folder().Name(), "Calendar");
  EXPECT_THAT(LogWith("frmFldProperties.form_load: runs"), SizeIs(1));
  EXPECT_THAT(ui_.ShownNamed("frmFldProperties"), SizeIs(1));
  d->Unload();
}

TEST_F(FldPropertiesTest, UndoAsksThePasswordFirstThenConfirmsAndLifts) {
  Password(true);
  auto d = Open();
  // No line chosen: the password, then 1203.
  ui_.On("frmPsw").Close();
  ui_.On("frmMessage").Click("cmdOk");
  // With no row chosen the button is disabled, so it is enabled by hand to reach the handler's own
  // check.
  d->cmdUnsetRO.Enabled(true);
  d->cmdUnsetRO.Value(true);
  EXPECT_EQ(psw_asked, 1);
  EXPECT_EQ(ui_.ShownNamed("frmMessage").back().Text("lblMessage"), T(1203));

  // No to 1204: the sync-log line only.
  d->lstComps.ListIndex(1);
  ui_.On("frmPsw").Close();
  ui_.On("frmMessage").Click("cmdCancel");
  d->cmdUnsetRO.Value(true);
  EXPECT_EQ(psw_asked, 2);
  EXPECT_EQ(ui_.ShownNamed("frmMessage").back().Text("lblMessage"), T(1204, "OFFICE2"));
  EXPECT_THAT(SyncLogLines(),
              Contains("USER wants to undo RO flag with computer OFFICE2 for folder Calendar"));
  // A No is logged as a wish but changes nothing at the monitor.
  EXPECT_TRUE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  // The base for the next two steps: a refused password must add no line, and a Yes exactly one.
  const size_t logged = SyncLogLines().size();

  // A refused password: no question after it, nothing changes.
  services_->new_psw_window = [this](SrvGlobals& g) {
    return std::make_shared<AnsweringPsw>(g, false, psw_asked);
  };
  ui_.On("frmPsw").Close();
  ui_.On("frmMessage").Click("cmdOk");  // the wrong password told
  // Counted before the click. Only the wrong-password message may be added; a question after it
  // would make the difference two.
  const size_t shown = ui_.ShownNamed("frmMessage").size();
  d->cmdUnsetRO.Value(true);
  EXPECT_EQ(psw_asked, 3);
  EXPECT_EQ(ui_.ShownNamed("frmMessage").size(), shown + 1);
  EXPECT_TRUE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  EXPECT_THAT(Rows(*d), ElementsAre("   LAPTOP", "RO OFFICE2"));
  EXPECT_THAT(SyncLogLines(), SizeIs(logged));

  // Yes: lifted with one password question, and the display follows.
  Password(true);
  ui_.On("frmPsw").Close();
  ui_.On("frmMessage").Click("cmdOk");
  d->cmdUnsetRO.Value(true);
  EXPECT_EQ(psw_asked, 4);
  EXPECT_FALSE(mon().IsSyncedROWithComp(s_.calendar, *pc3_));
  // The list is refilled after the lift, and OFFICE2 now has blanks in place of its mark.
  EXPECT_THAT(Rows(*d), ElementsAre("   LAPTOP", "   OFFICE2"));
  // No partner is read-only any more and nothing is forced, so the button disappears along with
  // the mark.
  EXPECT_FALSE(d->cmdUnsetRO.Visible());
  EXPECT_THAT(SyncLogLines(), SizeIs(logged + 1));
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(FldPropertiesTest, StartFollowsTheWizardAndStopShowsTheNotSyncedDisplay) {
  // Start on an unsynced folder: the wizard at its sub-folder step; its end redisplays.
  w_.NewItem(s_.tasks).Set("Subject", "Call the bank").Save();
  w_.NewItem(s_.calendar).Set("Subject", "Dentist").Save();
  w_.User().SwitchFolder(s_.tasks);
  pc_.loop().DoEvents();
  auto d = Open();
  // Keeps the wizard on screen, so the test decides when it ends.
  ui_.LeaveOpen("frmSyncWiz");
  d->cmdStartSync.Value(true);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(d->SyncWizard(), made);
  EXPECT_EQ(made->SyncFolders.size(), 1u);
  // The sync comes into force meanwhile (the partner's list names it).
  pc2_->SyncAppFolders(";PC10001;PC10003;");
  mon().RefreshFldSyncInfo();
  // The monitor already counts the folder as synced, yet the display is still the old one, because
  // only the wizard's end redraws it.
  EXPECT_TRUE(d->lblNotSynced.Visible());
  // Ending the wizard raises the ready event that Follow listens for, and ShowFldInfo then picks
  // the synced display.
  made->Unload();
  EXPECT_FALSE(d->lblNotSynced.Visible());
  // Only LAPTOP's new list names PC10003, so the tasks show a single partner.
  EXPECT_THAT(Rows(*d), ElementsAre("   LAPTOP"));
  d->Unload();

  // Stop with two partners: the question how, then the not-synced display.
  w_.User().SwitchFolder(s_.calendar);
  pc_.loop().DoEvents();
  // A new dialog is needed because the folder is read at load; the earlier one would have stayed
  // on the tasks.
  d = Open();
  ui_.On("frmMessage").Click("optOne").Click("cmdOk");
  d->cmdStopSyncAll.Value(true);
  EXPECT_THAT(SyncLogLines(), Contains("USER wants to stop syncing folder Calendar"));
  // Stop has no wizard to wait for, so the display has changed by the time the click returns.
  EXPECT_TRUE(d->lblNotSynced.Visible());
  EXPECT_TRUE(d->cmdStartSync.Visible());
  EXPECT_FALSE(d->lstComps.Visible());

  // A wizard that ends after the dialog closed reaches nothing.
  ui_.LeaveOpen("frmSyncWiz");
  d->cmdStartSync.Value(true);
  auto wizard = made;
  // The dialog goes first and drops its token. The wizard's event then finds nothing to lock,
  // where a redraw would run on a dialog that has let go of its folder.
  d->Unload();
  wizard->Unload();
  EXPECT_FALSE(d->IsLoaded());
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

// Needs no fixture, since PartnerRows is static and works on the string alone. In the second case
// the blank and empty pieces vanish and the lower-case "ro" gives three blanks, leaving two rows.
TEST(FldPropertiesRows, EachPartnerGivesOneLineAndBlankEntriesNone) {
  const struct {
    std::string partners;
    std::vector<std::string> rows;
  } cases[] = {
      {"N1^rw;N2^RO;", {"   N1", "RO N2"}},
      {" ;N1^rw;;  ;N2^ro;", {"   N1", "   N2"}},  // only "RO" marks read-only
      {"", {}},
      {";", {}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(frmFldProperties::PartnerRows(c.partners), c.rows) << c.partners;
  // The engine's "-" for a folder it cannot find is no partner.
  EXPECT_THROW(frmFldProperties::PartnerRows("N1^rw;-;"), Error);
}

TEST_F(FldPropertiesTest, AnAlternativeNameHereShowsTheOriginalNameAndItsComputer) {
  // The computer ID in the stored value can only be turned into a name through this list, which
  // the fixture does not fill; its destructor drops it again.
  auto comps = std::make_shared<clsComputers>(g());
  comps->Computers() = {pc2_, pc3_};
  g().goComputers = comps;
  // The value holds the original name and a computer ID, parted by "%$": "Agenda%$L002" must
  // appear as Agenda and OFFICE2.
  Wrapper(s_.calendar)->SetHiddenMsgValue("OrgFldInfo", "Agenda%$L002");
  auto d = Open();
  EXPECT_TRUE(d->lblAltNameExpl.Visible());
  EXPECT_EQ(d->lblAltNameExpl.Caption(), T(1193, "OFFICE2"));
  // The text without a name must differ, or the check above would also pass if the computer's name
  // were never put in.
  EXPECT_NE(d->lblAltNameExpl.Caption(), T(1193));
  EXPECT_TRUE(d->lblAltName.Visible());
  EXPECT_EQ(d->lblAltName.Caption(), "Agenda");
  d->Unload();
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(FldPropertiesTest, NoCurrentFolderOrNoFolderObjectClosesTheDialogUnseen) {
  // Each case trips a different check in Form_Load: first an explorer without a current folder,
  // then a current folder whose opening by entry ID fails.
  const struct {
    const char* line;
    std::function<void()> arrange;
  } cases[] = {
      {"frmFldProperties.form_load: goOutl.ActiveExplorer.CurrentFolder is nothing; dialog not "
       "shown!",
       [this] { w_.User().OpenExplorer(ol::mapi::Folder()); }},
      {"frmFldProperties.form_load: moFld is nothing; dialog not shown!",
       [this] { w_.Faults().Fail(ol::Op::Open, ol::hr::kCallFailed, 1, s_.calendar.EntryID()); }},
  };
  for (const auto& c : cases) {
    c.arrange();
    pc_.loop().DoEvents();
    engine_->ExecAddinCommand("ShowfrmFldProperties", false, Variant(""), Variant(""), Variant(""),
                              Variant(""));
    // Exactly one line with the right wording shows that the load stopped at the intended check.
    EXPECT_THAT(LogWith(c.line), SizeIs(1));
    ASSERT_NE(g().gfrmFldProperties, nullptr);
    EXPECT_FALSE(g().gfrmFldProperties->IsLoaded()) << c.line;
    // Clears the fault and returns to the calendar, so the next case starts with a current folder
    // and meets only its own trouble.
    w_.Faults().Clear();
    w_.User().SwitchFolder(s_.calendar);
    pc_.loop().DoEvents();
  }
  EXPECT_THAT(ui_.ShownNamed("frmFldProperties"), IsEmpty());
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

TEST_F(FldPropertiesTest, StopAndAddWithTheRefusedPasswordLeaveNoTrace) {
  Password(false);
  auto d = Open();
  const size_t logged = SyncLogLines().size();
  // The two commands ask in different places, Stop in its own handler and Add inside
  // SyncAllFolders, but each must ask just once, which gives the count of two below.
  for (forms::CommandButton* command : {&d->cmdStopSyncAll, &d->cmdAddComp}) {
    ui_.On("frmPsw").Close();
    ui_.On("frmMessage").Click("cmdOk");  // the wrong password told
    command->Value(true);
  }
  EXPECT_EQ(psw_asked, 2);
  // The refusal comes before a wizard is made, so Follow receives null and the dialog keeps none.
  EXPECT_EQ(made, nullptr);
  EXPECT_EQ(d->SyncWizard(), nullptr);
  // The wish to stop is logged only after the password is accepted, so the log has not grown.
  EXPECT_THAT(SyncLogLines(), SizeIs(logged));
  EXPECT_TRUE(mon().IsSynced(s_.calendar));
  EXPECT_THAT(Rows(*d), ElementsAre("   LAPTOP", "RO OFFICE2"));

  // Given: one question each; Add opens the wizard, Stop writes its line and stops.
  Password(true);
  ui_.On("frmPsw").Close();
  ui_.LeaveOpen("frmSyncWiz");
  d->cmdAddComp.Value(true);
  // One more than before: the dialog does not ask a second time on top of SyncAllFolders.
  EXPECT_EQ(psw_asked, 3);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(d->SyncWizard(), made);
  // Ends the wizard before the next command, which needs the password and message windows for
  // itself.
  made->Unload();
  ui_.On("frmPsw").Close();
  ui_.On("frmMessage").Click("optOne").Click("cmdOk");
  d->cmdStopSyncAll.Value(true);
  EXPECT_EQ(psw_asked, 4);
  EXPECT_THAT(SyncLogLines(), Contains("USER wants to stop syncing folder Calendar"));
  // Asked of the monitor itself, so the stop is shown to be real and not only a change of display.
  EXPECT_FALSE(mon().IsSynced(s_.calendar));
  EXPECT_TRUE(d->lblNotSynced.Visible());
  d->Unload();
  EXPECT_THAT(LogWith("error#"), IsEmpty());
}

}  // namespace
}  // namespace tov
