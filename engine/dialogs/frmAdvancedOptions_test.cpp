/*
 * Runs the advanced options window on a simulated computer, PC1, and checks what its clicks leave
 * in the registry, the in-memory settings, the folders, the drafts and the log. A test first
 * queues a script for each window it expects, then calls Run, which returns once the options
 * window has closed. Loaded instead leaves the window open, so that the test can read its controls
 * and unload it. AdvancedTest builds the shared world; the prefix and support mail fixtures add
 * the folders and the address their buttons need. A registry number that reads as -1 is taken as
 * not written.
 */
#include "engine/dialogs/frmAdvancedOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "engine/control/OutlookConnection.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmPsw.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Text.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/Outlook.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using os::testing::kHkcu;

// The desktop: every program it is asked to start, with its arguments.
class AdvancedOptionsDesktop : public os::Desktop {
 public:
  std::optional<std::string> FindOpener() override { return "/usr/bin/xdg-open"; }
  // Starts nothing: the arguments are kept for the test to compare, and success is reported so
  // that the caller carries on.
  bool Launch(const std::vector<std::string>& argv) override {
    launched.push_back(argv);
    return true;
  }
  std::vector<std::vector<std::string>> launched;
};

// Made before the world, which hands it to the machine.
struct WithAdvancedOptionsDesktop {
  std::shared_ptr<AdvancedOptionsDesktop> desktop_ = std::make_shared<AdvancedOptionsDesktop>();
};

// A window standing in for one made by another part of the engine.
class StandIn : public forms::Form {
 public:
  StandIn(forms::Ui& ui, const std::string& name)
      : Form(ui, name, {.caption = name, .at = {0, 0, 4000, 3000}}) {}
};

// The order of the bases matters. They are built as listed, so desktop_ already exists when the
// constructor hands it to MonitorWorld.
class AdvancedTest : public WithAdvancedOptionsDesktop, public testing::MonitorWorld {
 protected:
  AdvancedTest() : MonitorWorld(os::testing::MachineSpec{.name = "PC1", .desktop = desktop_}) {
    // Password checks open a true frmPsw, which the tests answer by script like any other window.
    services_->new_psw_window = [](SrvGlobals& g) { return std::make_shared<frmPsw>(g); };
    // The dialog's logs, apart from the log this run writes; the folder is
    // named as the default data folder is.
    engine_log_ = g().logFolder + "\\PC1_Tovimer.log";
    logs_ = tmp_.path() / "data" / "tovimer";
    std::filesystem::create_directories(logs_);
    // Changed only after engine_log_ has taken the old folder. LogWith thus reads the log of the
    // run, while the dialog's buttons find the files made by PutLog.
    g().logFolder = logs_.string();
    PutLog("PC1_Tovimer.log", "started\r\n");
    // The tests start in client/server mode; those about the other mode set gbCSmode to false and
    // geConnectMode to 3.
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().outlookYear = 2013;
    g().gbInitReady = true;
  }

  // The window as the options window gets it, shown until it closes.
  std::shared_ptr<frmAdvancedOptions> Run() {
    // Made by the engine's own service, so the cast also proves that the service returns this
    // class of window.
    auto f =
        std::dynamic_pointer_cast<frmAdvancedOptions>(g().services().NewAdvancedOptionsWindow(g()));
    EXPECT_NE(f, nullptr);
    // Does not return before the script has closed the window, so the scripts for it and for the
    // windows it opens must be queued beforehand.
    g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    return f;
  }
  // Loaded and left open, to read.
  std::shared_ptr<frmAdvancedOptions> Loaded() {
    // Must come before Show, as no script will close this window; the test calls Unload when it
    // has read enough.
    ui_.LeaveOpen("frmAdvancedOptions");
    auto f = std::make_shared<frmAdvancedOptions>(g());
    f->Show();
    return f;
  }
  // Each call scripts one showing of the window, so a test that runs the dialog twice calls this
  // twice.
  forms::testing::Script& Dialog() { return ui_.On("frmAdvancedOptions"); }
  // Answers one message, so it is called once for each message expected. The button here is cmdOk,
  // while the options and password windows spell theirs cmdOK.
  void Answer(const char* button = "cmdOk") { ui_.On("frmMessage").Click(button); }
  // Gathers the messages of the whole test in the order shown, not just those of the latest Run.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // Gives -1 for a name that has no value, which is how the tests tell "not written" from a
  // written 0.
  int32_t Long(const std::string& name) {
    return g().registry->GetLongValue(kHkcu, g().settingsKey, name, true);
  }
  void SetLong(const std::string& name, int32_t value) {
    g().registry->SetLongValue(kHkcu, g().settingsKey, name, value);
  }
  std::string T(int16_t n, const std::string& a = "") { return g().lang->GetStr(n, a); }
  // Sets the encrypted registry value and the in-memory flag together, the same pair that the
  // dialog's password box changes.
  void SetOptionPassword(const std::string& password) {
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
    g().registry->SetStringValue(kHkcu, g().settingsKey, "AdminPsw", cipher.Encrypt(password));
    g().settings.AdminPswSet = true;
  }
  // Binary mode keeps "\r\n" and the byte count exactly as given, which the size limits and the
  // split marker depend on.
  void PutLog(const std::string& name, const std::string& text) {
    std::ofstream(logs_ / name, std::ios::binary) << text;
  }
  // A log of exactly that many bytes, holding the text first.
  void PutLogOfSize(const std::string& name, size_t bytes, const std::string& text = "") {
    std::string body = text;
    // Pads with x up to the size; a text longer than the size would be cut.
    body.resize(bytes, 'x');
    PutLog(name, body);
  }
  // A step that sets a box or selects an option button from code, which
  // raises its Click as the person's click does.
  static std::function<bool(forms::Form&)> Set(const char* name, bool on = true,
                                               int16_t index = -1) {
    // The step keeps the bare name pointer until the script runs, so the name must live that long;
    // the tests pass string literals.
    return [name, on, index](forms::Form& f) {
      forms::Control* c = f.FindControl(name, index);
      if (auto* box = dynamic_cast<forms::CheckBox*>(c)) {
        box->Value(on ? forms::vbChecked : forms::vbUnchecked);
        return true;
      }
      if (auto* option = dynamic_cast<forms::OptionButton*>(c)) {
        // The on argument plays no part here, since an option button is only ever selected by this
        // step. A missing control, or one of another kind, ends in false.
        option->Value(true);
        return true;
      }
      return false;
    };
  }
  static std::function<bool(forms::Form&)> Choose(const char* list, int32_t row) {
    return [list, row](forms::Form& f) {
      forms::Control* c = f.FindControl(list);
      if (auto* combo = dynamic_cast<forms::ComboBox*>(c)) return combo->UserChoose(row);
      // What is not a combo box is taken for a list box without a check, so the name must belong
      // to one of the two.
      static_cast<forms::ListBox*>(c)->ListIndex(row);
      return true;
    };
  }
  std::vector<std::string> Drafts() {
    std::vector<std::string> out;
    const ol::mapi::Items items = s_.drafts.Items();
    // These collections count from 1, so the last index is Count() itself.
    for (int32_t i = 1; i <= items.Count(); ++i) out.push_back(items.Item(i).Subject());
    return out;
  }

  // The lines of this run's own log that hold the text.
  std::vector<std::string> LogWith(const std::string& text) {
    std::vector<std::string> out;
    for (auto& line : testing::ReadLines(pc_, engine_log_, true))
      if (line.find(text) != std::string::npos) out.push_back(line);
    return out;
  }

  std::filesystem::path logs_;
  std::string engine_log_;
};

// The two reconnect settings get opposite values, so a box that read the wrong one would show the
// wrong tick: clear in client/server mode, ticked in the other. The box for starting in local mode
// is visible in the first mode only.
TEST_F(AdvancedTest, LoadingShowsTheModesOwnReconnectBoxAndTheLocalModeStart) {
  g().settings.NoLANautoReconnect = false;
  g().settings.NoP2PautoReconnect = true;
  SetLong("StartInLM", 1);
  {
    auto f = Loaded();
    EXPECT_EQ(f->Caption(), T(173));
    EXPECT_EQ(f->chkReconnect.Caption(), T(923));
    EXPECT_EQ(f->chkReconnect.Value(), forms::vbUnchecked);
    EXPECT_TRUE(f->chkStartLM.Visible());
    EXPECT_EQ(f->chkStartLM.Value(), forms::vbChecked);
    EXPECT_EQ(f->tabAO.Tab(), 0);
    EXPECT_EQ(f->tabItems.TabCaption(4), T(600) + "/" + T(1134));
    f->Unload();
  }
  g().gbCSmode = false;
  g().geConnectMode = 3;
  auto f = Loaded();
  EXPECT_EQ(f->chkReconnect.Caption(), T(655));
  EXPECT_EQ(f->chkReconnect.Value(), forms::vbChecked);
  EXPECT_FALSE(f->chkStartLM.Visible());
  f->Unload();
}

TEST_F(AdvancedTest, LoadingEnablesWhatTheVersionAndTheOtherSettingsAllow) {
  // The years sit around the limits: 2002 allows neither kind of reminder, 2003 adds mail, and
  // 2007 has contacts as well.
  struct Case {
    int16_t year;
    bool contacts, mail;
  } cases[] = {{2000, false, false}, {2002, false, false}, {2003, false, true}, {2007, true, true}};
  g().settings.SyncAppReminders = false;
  g().settings.SyncAppRemChanges = false;  // would tick the box if it counted
  // While the unread flag is synchronized, marking mail read or unread has no meaning. Both option
  // buttons must therefore be empty and disabled, although MarkMailUnread is true.
  g().settings.SyncMailUnreadFlag = true;
  g().settings.MarkMailUnread = true;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.year);
    g().outlookYear = c.year;
    auto f = Loaded();
    EXPECT_EQ(f->chkCntReminders.Enabled(), c.contacts);
    EXPECT_EQ(f->chkEmailReminders.Enabled(), c.mail);
    EXPECT_FALSE(f->chkNoAppRemChanges.Enabled());
    EXPECT_EQ(f->chkNoAppRemChanges.Value(), forms::vbUnchecked);
    EXPECT_EQ(f->chkSyncUnread.Value(), forms::vbChecked);
    EXPECT_FALSE(f->optRead.Value());
    EXPECT_FALSE(f->optUnread.Value());
    EXPECT_FALSE(f->optRead.Enabled());
    EXPECT_FALSE(f->optUnread.Enabled());
    f->Unload();
  }
}

// The summary follows the order of the stored list, not that of the stores: with b before a, the
// second store is named first. IDs that match no store, such as "x" and "gone", add nothing.
TEST_F(AdvancedTest, TheStoreAndProfileSummariesNameWhatIsChosen) {
  const ol::mapi::Stores stores = g().goRDOSession->Stores();
  ASSERT_GE(stores.Count(), 2);
  const std::string a = stores.Item(1).StoreID(), b = stores.Item(2).StoreID();
  struct Case {
    bool include;
    std::string list, summary;
  } cases[] = {
      {true, "", ""},
      {true, ";x", ""},
      {true, ";" + b + ";gone;" + a + ";", stores.Item(2).Name() + ", " + stores.Item(1).Name()},
      {false, ";" + a + ";", stores.Item(1).Name()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // This setting decides which list the window reads, the included or the excluded stores, and
    // which word its frame shows. Only the list in use is filled.
    g().settings.IncludeTopLevelFlds = c.include;
    (c.include ? g().gsIncludedStores : g().gsExcludedStores) = c.list;
    auto f = Loaded();
    EXPECT_EQ(f->lblExcl.Caption(), c.summary);
    EXPECT_EQ(f->frmExcl.Caption(), T(538, T(c.include ? 1071 : 1070)));
    f->Unload();
  }

  // One profile on the computer: the one in use, and nothing to choose.
  for (const std::string& name : w_.outlook().ProfileNames())
    if (name != s_.profile) w_.outlook().RemoveProfile(name);
  ASSERT_EQ(g().goRDOSession->Profiles().Count(), 1);
  {
    auto f = Loaded();
    EXPECT_EQ(f->lblProfiles.Caption(), g().goredUtil->utils.ProfileName());
    EXPECT_FALSE(f->cmdSelProfile.Enabled());
    EXPECT_FALSE(f->frmSelProfile.Enabled());
    f->Unload();
  }
  // With a second profile there is something to choose, so the button comes alive. The summary is
  // now read from the stored list, where the empty entry between the two semicolons adds no name.
  w_.outlook().CreateProfile("Work");
  SetReg("Profiles", ";Work;;Home;");
  auto f = Loaded();
  EXPECT_EQ(f->lblProfiles.Caption(), "Work, Home");
  EXPECT_TRUE(f->cmdSelProfile.Enabled());
  f->Unload();
}

// Loading alone stores the size: the window is cancelled, yet LogMaxSize becomes 1 because
// appending was on without one.
TEST_F(AdvancedTest, TheLogSizeIsWrittenWhenAppendingHasNoneAndAStrangeOneSelectsNothing) {
  g().appendLogFlag = true;
  ui_.On("frmAdvancedOptions").Click("cmdCancel");
  Run();
  EXPECT_EQ(Long("LogMaxSize"), 1);

  SetLong("LogMaxSize", 7);
  // The list has no row for 7, so nothing is selected. The other change makes OK save the
  // unprotected group, and the size must come through as 7 because ListIndex is -1.
  g().logMaxSize = 7;
  int32_t shown = 0;
  Dialog()
      .Do("read",
          [&](forms::Form& f) {
            shown = static_cast<frmAdvancedOptions&>(f).cmbMb.ListIndex();
            return true;
          })
      .Do("another change", Set("chkDelTasks"))
      .Click("cmdOK");
  Run();
  EXPECT_EQ(shown, -1);
  EXPECT_EQ(Long("LogMaxSize"), 7);
  EXPECT_EQ(Long("AskTaskDelConfirmation"), 1);
}

// With a password set, a needless protected save would show frmPsw. Moving between tabs must not
// count as a change, nor must the empty read and unread buttons.
TEST_F(AdvancedTest, OkWithoutChangesWritesNothingAndAsksNothing) {
  SetOptionPassword("secret");
  g().settings.SyncMailUnreadFlag = true;
  g().settings.MarkMailUnread = true;
  Dialog().Tab("tabAO", 1).Tab("tabItems", 5).Click("cmdOK");
  Run();
  EXPECT_THAT(ui_.ShownNamed("frmPsw"), IsEmpty());
  for (const char* name : {"StartInLM", "SyncAppRemChanges", "MarkMailUnread", "AppendLog",
                           "AskCntDelConfirmation", "EnableFolderSyncPrep"})
    EXPECT_EQ(Long(name), -1) << name;
}

TEST_F(AdvancedTest, TheUnprotectedGroupNeedsNoPasswordAndSurvivesAWrongOne) {
  SetOptionPassword("secret");
  Dialog().Do("confirm", Set("chkDelNotes")).Click("cmdOK");
  Run();
  EXPECT_EQ(Long("AskNoteDelConfirmation"), 1);
  EXPECT_TRUE(g().settings.AskNoteDelConfirmation);
  EXPECT_THAT(ui_.ShownNamed("frmPsw"), IsEmpty());

  // One change in each group. The wrong password brings the first refusal and cancelling the
  // second, so two messages are answered.
  Dialog().Do("confirm", Set("chkDelEmail")).Do("protected", Set("chkDupEmails")).Click("cmdOK");
  ui_.On("frmPsw").Type("txtPsw1", "wrong").Click("cmdOK").Click("cmdCancel");
  Answer();  // the dialog's own refusal
  Answer();  // the check's
  auto f = Run();
  EXPECT_EQ(Messages(), (std::vector<std::string>{T(696), T(696)}));
  // A refused password is no failure: the window closes as after any OK, with the mail
  // confirmation stored and the duplicate setting untouched.
  EXPECT_FALSE(f->IsLoaded());
  EXPECT_EQ(Long("AskMailDelConfirmation"), 1);
  EXPECT_EQ(Long("DelDupEmails"), -1);
  EXPECT_FALSE(g().settings.DelDupEmails);
}

TEST_F(AdvancedTest, TheSuffixSwitchRenamesTheSyncedFoldersAtOnce) {
  // The hidden item gives the folder its sync ID, which the partner's list below must name for the
  // folder to count as synchronized.
  w_.NewHidden(s_.calendar, "TovimerFolderID").Set("Body", "PC20001").Save();
  // Read-only on this computer: its ID ends in "#".
  w_.NewHidden(s_.tasks, "TovimerFolderID").Set("Body", "PC20002#").Save();
  // The partner names the second folder without the "#", and it still matches: that folder gets
  // the suffix for read-only.
  pc2_->SyncAppFolders(";PC20001;PC20002;");
  FolderMonitorTesting::Wrap(mon(), s_.calendar);
  FolderMonitorTesting::Wrap(mon(), s_.tasks);
  // Checks that wrapping alone adds no suffix, so the renaming below comes from the switch.
  ASSERT_EQ(s_.calendar.Name(), "Calendar");
  Dialog().Do("on", Set("chkShowSY")).Click("cmdOK");
  Run();
  EXPECT_EQ(s_.calendar.Name(), "Calendar (SY)");
  EXPECT_EQ(s_.tasks.Name(), "Tasks (SY-RO)");
  EXPECT_EQ(Long("UseSyncFldSuffix"), 1);
  EXPECT_THAT(LogWith("frmAdvancedOptions.cmdOk_click: use folder suffic set to true"), SizeIs(1));
  Dialog().Do("off", Set("chkShowSY", false)).Click("cmdOK");
  Run();
  EXPECT_EQ(s_.calendar.Name(), "Calendar");
  EXPECT_EQ(s_.tasks.Name(), "Tasks");
  EXPECT_EQ(Long("UseSyncFldSuffix"), 0);
}

// SaveProtected stores the duplicate setting before it reaches folder preparation, where SetGlobal
// fails. So DelDupEmails reads 1, while EnableFolderSyncPrep, written after the failing call,
// stays at -1.
TEST_F(AdvancedTest, AFailureInOkKeepsWhatWasWrittenAndTheWindowOpen) {
  g().gbFldPrepEnabled = true;
  sink_->fail_on = "SetGlobal";  // telling the add-in of the preparation switch fails
  bool open_after = false;
  Dialog()
      .Do("unprotected", Set("chkDelNotes"))
      .Do("protected", Set("chkDupEmails"))
      .Do("preparation off", Set("chkFldPrep"))
      .Click("cmdOK")
      .Do("still open",
          [&](forms::Form& f) {
            // Read by a step after OK, as only a window that is still open can run it and then be
            // cancelled.
            open_after = f.IsShown();
            return true;
          })
      .Click("cmdCancel");
  ui_.AnswerMsgBox(forms::vbOK);  // the error handler's message
  Run();
  EXPECT_TRUE(open_after);
  EXPECT_THAT(LogWith("in proc: frmAdvancedOptions.cmdOK_click"), SizeIs(1));
  EXPECT_EQ(Long("AskNoteDelConfirmation"), 1);
  EXPECT_EQ(Long("DelDupEmails"), 1);
  EXPECT_EQ(Long("EnableFolderSyncPrep"), -1);
}

TEST_F(AdvancedTest, AFailedLoadIsReportedAndLeavesNothingToSave) {
  // The list names a store, so loading has to look up a name and meets the session that is not
  // logged on.
  g().gsIncludedStores = ";" + g().goRDOSession->Stores().Item(1).StoreID() + ";";
  g().settings.IncludeTopLevelFlds = true;
  // The store list cannot be read: the library's session has logged off.
  const ol::mapi::Session kept = *g().goRDOSession;
  g().goRDOSession = ol::mapi::Session::Create(pc_);
  Dialog().Do("a box", Set("chkDelNotes")).Click("cmdOK");
  Run();
  g().goRDOSession = kept;
  EXPECT_THAT(LogWith("in proc: frmAdvancedOptions.Form_load"), SizeIs(1));
  EXPECT_EQ(Long("AskNoteDelConfirmation"), -1) << "a half-loaded window counts no click";
}

TEST_F(AdvancedTest, TheCompareButtonFollowsWhetherCompareDataCanBeMade) {
  g().goManager = std::make_shared<clsManager>(g());
  g().gbNoComps = false;
  g().gbNoTLFldsIncluded = false;
  g().gbLocalModeLAN = false;
  struct Case {
    const char* name;
    std::function<void()> set;
    bool enabled;
  } cases[] = {
      {"synced folders, partners, ready", [] {}, true},
      {"LAN server in local mode", [this] { g().gbLocalModeLAN = true; }, false},
      {"no synced folder", [this] { g().gbHasSyncFlds = false; }, false},
  };
  // The case that expects an enabled button has to stay first, because what a later case sets
  // remains in force.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.set();
    auto f = Loaded();
    EXPECT_EQ(f->cmdCreateCompare.Enabled(), c.enabled);
    f->Unload();
  }
}

TEST_F(AdvancedTest, TheLogSizeCountsWhileAppending) {
  g().appendLogFlag = true;
  SetLong("LogMaxSize", 1);
  // Row 2 stands for size 3, so a row number stored by mistake would show up as 2.
  Dialog().Tab("tabAO", 3).Do("size", Choose("cmbMb", 2)).Click("cmdOK");
  Run();
  EXPECT_EQ(Long("LogMaxSize"), 3);
  EXPECT_EQ(g().logMaxSize, 3);

  // With appending off the list is disabled. The journal box makes OK save the group again, and
  // the stored 3 must stay.
  g().appendLogFlag = false;
  bool list_enabled = true;
  Dialog()
      .Do("read",
          [&](forms::Form& f) {
            list_enabled = static_cast<frmAdvancedOptions&>(f).cmbMb.Enabled();
            return true;
          })
      .Do("recreate is chosen", Set("chkDelJournal"))
      .Click("cmdOK");
  Run();
  EXPECT_FALSE(list_enabled);
  EXPECT_EQ(Long("LogMaxSize"), 3);
}

// StartInLM is 0 after the first save although nobody touched its box: in this mode it goes along
// with whichever protected change is saved.
TEST_F(AdvancedTest, EveryProtectedSaveInClientServerModeWritesTheLocalModeStart) {
  Dialog().Do("protected", Set("chkMultipleFlds")).Click("cmdOK");
  Run();
  EXPECT_EQ(Long("SelMultipleFlds"), 1);
  EXPECT_EQ(Long("StartInLM"), 0);
  SetLong("StartInLM", 1);
  Dialog().Do("protected", Set("chkMultipleFlds", false)).Click("cmdOK");
  Run();
  EXPECT_EQ(Long("StartInLM"), 1);  // written again, as the box shows it
  EXPECT_EQ(Long("SelMultipleFlds"), 0);
}

TEST_F(AdvancedTest, SwitchingFolderPreparationOffTellsTheAddin) {
  g().gbFldPrepEnabled = true;
  Dialog().Do("off", Set("chkFldPrep")).Click("cmdOK");
  Run();
  EXPECT_FALSE(g().gbFldPrepEnabled);
  EXPECT_EQ(Long("EnableFolderSyncPrep"), 0);
  std::vector<std::string> told;
  // Other calls reach the add-in too, so only those beginning with these two names are kept; rfind
  // from position 0 tests the beginning. Their order counts: the global is set before the buttons
  // are told to follow it.
  for (const std::string& call : ToAddin())
    if (call.rfind("SetGlobal(gbFldPrepEnabled", 0) == 0 || call.rfind("ToggleSyncFldBtns", 0) == 0)
      told.push_back(call);
  EXPECT_THAT(told,
              ElementsAre("SetGlobal(gbFldPrepEnabled;False;;)", "ToggleSyncFldBtns(False;;;)"));
}

// A disabled box must not be read. The clear chkNoAppRemChanges would otherwise turn into
// SyncAppRemChanges = true and be written as 1, where -1 is expected.
TEST_F(AdvancedTest, DisabledControlsWriteNothing) {
  EngineSettings& s = g().settings;
  s.SyncMailUnreadFlag = true;
  s.MarkMailUnread = true;
  SetLong("MarkMailUnread", 1);
  s.SyncAppReminders = false;
  s.SyncTaskReminders = false;
  s.NoTaskRemChanges = true;
  Dialog().Do("protected", Set("chkDelvsMove")).Click("cmdOK");
  Run();
  EXPECT_EQ(Long("DelvsMove"), 1);
  EXPECT_EQ(Long("MarkMailUnread"), 1);
  EXPECT_TRUE(s.MarkMailUnread);
  EXPECT_EQ(Long("SyncAppRemChanges"), -1);
  EXPECT_FALSE(s.SyncAppRemChanges);
  EXPECT_EQ(Long("NoTaskRemChanges"), -1);

  // Enabled again, the boxes count.
  Dialog()
      .Do("unread sync off", Set("chkSyncUnread", false))
      .Do("unread", Set("optUnread"))
      .Do("reminders", Set("chkAppReminders"))
      .Do("changes too", Set("chkNoAppRemChanges", false))
      .Click("cmdOK");
  Run();
  EXPECT_EQ(Long("SyncMailUnreadFlag"), 0);
  EXPECT_EQ(Long("SyncAppReminders"), 1);
  EXPECT_EQ(Long("SyncAppRemChanges"), 1);
  // MarkMailUnread was already true in memory, so OK has nothing to write and this is still the 1
  // set at the start.
  EXPECT_EQ(Long("MarkMailUnread"), 1);
}

// The password takes effect when its box is clicked, not at OK: the options are cancelled each
// time it is set or removed, and the change stays.
TEST_F(AdvancedTest, ThePasswordBoxSetsAndRemovesTheOptionPassword) {
  // Set, cancelled: nothing.
  Dialog().Do("on", Set("chkPsw")).Click("cmdCancel");
  ui_.On("frmPsw").Click("cmdCancel");
  Run();
  EXPECT_EQ(Reg("AdminPsw"), "");
  EXPECT_FALSE(g().settings.AdminPswSet);

  // Set with outer blanks, then given as set.
  Dialog().Do("on", Set("chkPsw")).Click("cmdCancel");
  ui_.On("frmPsw").Type("txtPsw1", " pw ").Type("txtPsw2", " pw ").Click("cmdOK");
  Run();
  // The cancelled window of the first part is in the list as well, so the latest one is taken.
  const auto set = ui_.ShownNamed("frmPsw").back();
  EXPECT_EQ(set.caption, T(694));
  EXPECT_EQ(set.Text("lblPswExplain"), T(697));
  clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
  // Decrypting shows that the outer blanks were kept; they are part of the password, and the
  // protected save below needs them typed again.
  EXPECT_EQ(cipher.Decrypt(Reg("AdminPsw")), " pw ");
  EXPECT_TRUE(g().settings.AdminPswSet);

  Dialog().Do("protected", Set("chkToviCats")).Click("cmdOK");
  ui_.On("frmPsw").Type("txtPsw1", " pw ").Click("cmdOK");
  Run();
  EXPECT_EQ(Long("UseTovimerCats"), 1);

  // Cleared with a wrong password: kept.
  Dialog().Do("off", Set("chkPsw", false)).Click("cmdCancel");
  // Cancelling the check counts as a refusal, which brings one message and leaves the stored
  // password in place.
  ui_.On("frmPsw").Click("cmdCancel");
  Answer();
  Run();
  EXPECT_NE(Reg("AdminPsw"), "");
  EXPECT_TRUE(g().settings.AdminPswSet);

  Dialog().Do("off", Set("chkPsw", false)).Click("cmdCancel");
  ui_.On("frmPsw").Type("txtPsw1", " pw ").Click("cmdOK");
  Run();
  EXPECT_EQ(Reg("AdminPsw"), "");
  EXPECT_FALSE(g().settings.AdminPswSet);
}

// Brackets are cut one after another while they lead the subject, and outer blanks go too: "  [P]
// x " becomes "x". Once other text comes first, as in "Re: [x] y", the bracket stays.
TEST(SubjectPrefixTest, OnlyALeadingBracketIsCut) {
  struct Case {
    std::string subject, bare;
  } cases[] = {
      {"[AB] [CD] Meeting", "Meeting"},
      {"[ABCDE] Hi", "Hi"},
      {"Meeting [AB]", "Meeting [AB]"},
      {"  Lunch", "Lunch"},
      {"Re: [x] y", "Re: [x] y"},
      {"  [P] x ", "x"},
      {"", ""},
      {"   ", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(SubjectWithoutPrefix(c.subject), c.bare) << c.subject;
}

class PrefixRemovalTest : public AdvancedTest {
 protected:
  PrefixRemovalTest() {
    g().outlook = std::make_shared<OutlookConnection>(ol::Application::Open(pc_));
    // A calendar outside the main store shows that the removal covers each wrapped calendar and
    // not just the default one.
    archive_cal_ = w_.User().AddFolder(s_.archiveRoot, "Old calendar", 9);
    FolderMonitorTesting::Wrap(mon(), s_.calendar);
    FolderMonitorTesting::Wrap(mon(), archive_cal_);
  }
  ol::mapi::Message Add(const ol::mapi::Folder& folder, const std::string& subject) {
    return w_.NewItem(folder).Set("Subject", subject).Save();
  }
  ol::mapi::Folder archive_cal_;
};

// A subject that stays the same must not be saved. "Meeting [AB]" keeps its modification time,
// while "  Lunch" loses its blanks and so counts as changed.
TEST_F(PrefixRemovalTest, PrefixesGoFromEveryWrappedFolderOfTheTypeAfterYes) {
  const struct {
    std::string subject, after;
    bool saved;
  } cases[] = {
      {"[AB] [CD] Meeting", "Meeting", true},  {"[ABCDE] Hi", "Hi", true},
      {"Meeting [AB]", "Meeting [AB]", false}, {"  Lunch", "Lunch", true},
      {"Re: [x] y", "Re: [x] y", false},
  };
  std::vector<ol::mapi::Message> items;
  for (const auto& c : cases) items.push_back(Add(s_.calendar, c.subject));
  const ol::mapi::Message old = Add(archive_cal_, "[OLD] Party");
  const ol::mapi::Message task = Add(s_.tasks, "[T] Todo");
  std::vector<Date> modified;
  for (const auto& item : items) modified.push_back(item.LastModificationTime());
  // The clock moves on after the times are noted; otherwise a save could carry the same time and
  // look like none.
  lan_.Advance(60000);

  // No: nothing.
  Dialog().Tab("tabAO", 1).Tab("tabItems", 2).Click("cmdRemPrefixes", 0).Click("cmdCancel");
  Answer("cmdCancel");
  Run();
  EXPECT_EQ(items[0].Subject(), "[AB] [CD] Meeting");

  Dialog().Tab("tabAO", 1).Tab("tabItems", 2).Click("cmdRemPrefixes", 0).Click("cmdCancel");
  Answer();
  Run();
  EXPECT_EQ(Messages().back(), T(1223, T(297)));
  for (size_t i = 0; i < items.size(); ++i) {
    SCOPED_TRACE(cases[i].subject);
    // Fetched again by its ID, so the check sees what the store holds rather than the object made
    // before the removal.
    const ol::mapi::Message again = g().goRDOSession->GetMessageFromID(items[i].EntryID());
    EXPECT_EQ(again.Subject(), cases[i].after);
    EXPECT_EQ(again.LastModificationTime() != modified[i], cases[i].saved);
  }
  EXPECT_EQ(g().goRDOSession->GetMessageFromID(old.EntryID()).Subject(), "Party");
  EXPECT_EQ(g().goRDOSession->GetMessageFromID(task.EntryID()).Subject(), "[T] Todo");
  // The mouse pointer must be back to normal once the work is done; the test with the failing save
  // checks the same.
  EXPECT_EQ(ui_.ui().screen().MousePointer, forms::vbDefault);
}

// The password comes before the question about the prefixes, so a refusal ends the click with the
// two refusal messages alone.
TEST_F(PrefixRemovalTest, ARefusedPasswordAsksNothingMoreAndChangesNothing) {
  const ol::mapi::Message item = Add(s_.calendar, "[AB] Meeting");
  SetOptionPassword("secret");
  Dialog().Tab("tabAO", 1).Tab("tabItems", 2).Click("cmdRemPrefixes", 0).Click("cmdCancel");
  ui_.On("frmPsw").Type("txtPsw1", "wrong").Click("cmdOK").Click("cmdCancel");
  Answer();  // the dialog's own refusal
  Answer();  // the check's
  Run();
  EXPECT_THAT(ui_.ShownNamed("frmPsw"), SizeIs(1));
  EXPECT_THAT(Messages(), ElementsAre(T(696), T(696))) << "no question 1223";
  EXPECT_EQ(g().goRDOSession->GetMessageFromID(item.EntryID()).Subject(), "[AB] Meeting");
}

TEST_F(PrefixRemovalTest, AnItemThatCannotBeSavedIsPassedOverAndReported) {
  const ol::mapi::Message stuck = Add(s_.calendar, "[A] Stuck");
  const ol::mapi::Message next = Add(s_.calendar, "[B] Next");
  Dialog().Tab("tabAO", 1).Tab("tabItems", 2).Click("cmdRemPrefixes", 0).Click("cmdCancel");
  // Armed as the person says yes: the run's own work saves items too.
  ui_.On("frmMessage")
      .Do("arm",
          [&](forms::Form&) {
            // Tied to the entry ID, so the fault meets this item's save while the other item saves
            // normally.
            w_.Faults().Fail(ol::Op::Save, static_cast<int32_t>(0x80040109), 1, stuck.EntryID());
            return true;
          })
      .Click("cmdOk");
  ui_.AnswerMsgBox(forms::vbOK);
  Run();
  // The failing item keeps its whole subject and the loop goes on to the next. The log names the
  // subject left unchanged and carries the error report too.
  EXPECT_EQ(g().goRDOSession->GetMessageFromID(stuck.EntryID()).Subject(), "[A] Stuck");
  EXPECT_EQ(g().goRDOSession->GetMessageFromID(next.EntryID()).Subject(), "Next");
  EXPECT_THAT(LogWith("subject not changed: [A] Stuck"), SizeIs(1));
  EXPECT_THAT(LogWith("in proc: frmAdvancedOptions.cmdRemPrefixes_Click"), SizeIs(1));
  EXPECT_EQ(ui_.ui().screen().MousePointer, forms::vbDefault);
}

// The mode chooses the window: outside client/server mode both buttons, index 0 and index 1, open
// frmPrefixesP2P, and the other prefix window is not even made.
TEST_F(AdvancedTest, ThePrefixButtonsOpenTheModesPrefixWindow) {
  g().gbCSmode = false;
  g().geConnectMode = 3;
  g().settings.PrefixAppNew = g().settings.PrefixTaskNew = true;
  ui_.On("frmPrefixesP2P").Click("cmdCancel");
  ui_.On("frmPrefixesP2P").Click("cmdCancel");
  Dialog()
      .Tab("tabAO", 1)
      .Tab("tabItems", 2)
      .Click("cmdPrefixes", 0)
      .Tab("tabItems", 3)
      .Click("cmdPrefixes", 1)
      .Click("cmdCancel");
  Run();
  EXPECT_THAT(ui_.ShownNamed("frmPrefixesP2P"), SizeIs(2));
  EXPECT_THAT(ui_.ShownNamed("frmPrefixes"), IsEmpty());
  EXPECT_NE(g().gfrmPrefixesP2P, nullptr);
  EXPECT_EQ(g().gfrmPrefixes, nullptr);
}

TEST_F(AdvancedTest, TheMaintenanceWindowsAreMadeOnceAndAMissingOneIsReported) {
  int made = 0;
  // Counts how often the window is made. Two clicks must show it twice but make it once, since the
  // global keeps the first one for later use.
  services_->new_rem_duplicates_window = [&](SrvGlobals& g) {
    ++made;
    return std::make_shared<StandIn>(g.machine().Service<forms::Ui>(), "frmRemDuplicates");
  };
  // A window its maker cannot make is reported, not shown.
  services_->new_restore_one_off_window = [](SrvGlobals&) { return nullptr; };
  // Shown without waiting: the options go on while it is open.
  ui_.On("frmRemDuplicates").Close();
  ui_.On("frmRemDuplicates").Close();
  ui_.AnswerMsgBox(forms::vbOK);  // the restore window's 429
  Dialog()
      .Tab("tabAO", 2)
      .Click("cmdRemDups")
      .Click("cmdRemDups")
      .Click("cmdRestore")
      .Click("cmdCancel");
  Run();
  EXPECT_EQ(made, 1);
  EXPECT_THAT(ui_.ShownNamed("frmRemDuplicates"), SizeIs(2));
  EXPECT_NE(g().gfrmRemDuplicates, nullptr);
  EXPECT_EQ(g().gfrmRestoreOneOff, nullptr);
  EXPECT_THAT(LogWith("error# 429 in proc: frmAdvancedOptions.cmdRestore_Click"), SizeIs(1));
}

// Each button starts the opener with a single path, and the list keeps the order of the clicks:
// add-in log, main log, folder.
TEST_F(AdvancedTest, TheLogButtonsOpenTheFolderAndTheLogsByTheirNames) {
  Dialog()
      .Tab("tabAO", 3)
      .Click("cmdOpenAddinLog")
      .Click("cmdOpenTovimerLog")
      .Click("cmdBrowse")
      .Click("cmdCancel");
  Run();
  const std::string opener = "/usr/bin/xdg-open";
  EXPECT_THAT(desktop_->launched,
              ElementsAre(ElementsAre(opener, (logs_ / "PC1_zoraddin.log").string()),
                          ElementsAre(opener, (logs_ / "PC1_Tovimer.log").string()),
                          ElementsAre(opener, logs_.string())));
}

class SupportMailTest : public AdvancedTest {
 protected:
  SupportMailTest() {
    g().supportMailAddress = "help@maker.example";
    g().goDraftsFld = s_.drafts;
  }
  // Clicks the mail button the given number of times and reads the result label while the window
  // is still open. A label that is not visible gives "<hidden>", so no result can't be mistaken
  // for an empty one.
  std::string ResultAfter(int clicks = 1) {
    auto& script = Dialog().Tab("tabAO", 3);
    for (int i = 0; i < clicks; ++i) script.Click("cmdEmail");
    std::string result;
    bool visible = false;
    script
        .Do("read",
            [&](forms::Form& f) {
              const auto& label = static_cast<frmAdvancedOptions&>(f).lblResult;
              result = label.Caption();
              visible = label.Visible();
              return true;
            })
        .Click("cmdCancel");
    Run();
    return visible ? result : "<hidden>";
  }
  // The draft is counted from 1, so Attached(2) reads the second one.
  std::vector<std::string> Attached(int32_t draft = 1) {
    std::vector<std::string> out;
    const ol::Attachments list = s_.drafts.Items().Item(draft).Attachments();
    for (int32_t i = 1; i <= list.Count(); ++i) out.push_back(list.Item(i).FileName());
    return out;
  }
};

// At 4,999,999 bytes the main log is one byte under the limit and is still searched and attached.
// The marker in its first line is enough to send all three logs without a question.
TEST_F(SupportMailTest, ALoggedErrorAttachesEveryLogWithoutAsking) {
  PutLogOfSize("PC1_Tovimer.log", 4999999, "a line with error# 5 in it\r\n");
  PutLog("PC1_sync.log", "sync\r\n");
  PutLog("PC1_zoraddin.log", "addin\r\n");
  EXPECT_EQ(ResultAfter(), T(1177));
  EXPECT_THAT(Messages(), IsEmpty());
  ASSERT_THAT(Drafts(), ElementsAre("technical support request: "));
  const ol::mapi::Message draft = s_.drafts.Items().Item(1);
  EXPECT_EQ(draft.Get("To").ToString(), "help@maker.example");
  EXPECT_THAT(Attached(), ElementsAre("PC1_Tovimer.log", "PC1_sync.log", "PC1_zoraddin.log"));
  // Besides the draft, the mail program is started: the subject, one --attach before each log, and
  // the address last.
  ASSERT_THAT(desktop_->launched, SizeIs(1));
  EXPECT_THAT(desktop_->launched[0],
              ElementsAre("xdg-email", "--subject", "technical support request: ", "--attach",
                          (logs_ / "PC1_Tovimer.log").string(), "--attach",
                          (logs_ / "PC1_sync.log").string(), "--attach",
                          (logs_ / "PC1_zoraddin.log").string(), "help@maker.example"));
}

// At exactly 5,000,000 bytes the limit is reached. The draft is still made, but without
// attachments: the sync log is left out as well, although it exists.
TEST_F(SupportMailTest, AMainLogOfFiveMillionBytesIsLeftOut) {
  PutLogOfSize("PC1_Tovimer.log", 5000000, "error#");
  PutLog("PC1_sync.log", "sync\r\n");
  EXPECT_EQ(ResultAfter(), Replace(T(1178), "#$", "tovimer.log"));
  ASSERT_THAT(Drafts(), SizeIs(1));
  EXPECT_THAT(Attached(), IsEmpty());
}

TEST_F(SupportMailTest, WithoutALoggedErrorTheUserIsAsked) {
  const std::string none = T(1173) + "\r\n\r\n";
  // The search minds case: "ERROR#" is not "error#", so the click goes on to the question.
  PutLog("PC1_Tovimer.log", "ERROR# is not the marker\r\n");
  Answer("cmdCancel");
  EXPECT_EQ(ResultAfter(), none + T(1176));
  EXPECT_THAT(Messages(), ElementsAre(none + T(1174)));
  EXPECT_THAT(Drafts(), IsEmpty());

  // Yes, twice: two drafts, the main and the sync log only.
  PutLog("PC1_sync.log", "sync\r\n");
  // One answer for each click. Each yes makes a draft of its own, so the second click adds one
  // instead of reusing the first.
  Answer();
  Answer();
  EXPECT_EQ(ResultAfter(2), none + T(1175));
  EXPECT_THAT(Drafts(), SizeIs(2));
  EXPECT_THAT(Attached(2), ElementsAre("PC1_Tovimer.log", "PC1_sync.log"));
}

TEST_F(SupportMailTest, AnErrorInTheAddinLogCountsAndAMissingSyncLogIsNotAttached) {
  // The marker is cut by a line break and still has to be found, so the breaks must not count in
  // the search. The main log holds only the fixture's "started", so the match can come from
  // nowhere else.
  PutLog("PC1_zoraddin.log", "err\r\nor# split over two lines\r\n");
  EXPECT_EQ(ResultAfter(), T(1177));
  EXPECT_THAT(Attached(), ElementsAre("PC1_Tovimer.log", "PC1_zoraddin.log"));
}

TEST_F(SupportMailTest, AMissingMainLogMakesNoDraft) {
  // Takes away the log that the fixture made. The click then ends in its error handler before a
  // draft is made or a result shown.
  std::filesystem::remove(logs_ / "PC1_Tovimer.log");
  EXPECT_EQ(ResultAfter(), "<hidden>");
  EXPECT_THAT(Drafts(), IsEmpty());
  EXPECT_THAT(LogWith("in proc: frmAdvancedOptions.cmdEmail_Click"), SizeIs(1));
}

TEST_F(SupportMailTest, ADraftThatCannotBeMadeLeavesTheResultAsItWas) {
  PutLog("PC1_Tovimer.log", "error#\r\n");
  // An empty folder makes the draft fail after the marker was found. CreateMail reports the error
  // itself, the mail program is not started, and the label stays hidden.
  g().goDraftsFld = ol::mapi::Folder();
  ui_.AnswerMsgBox(forms::vbOK);
  EXPECT_EQ(ResultAfter(), "<hidden>");
  EXPECT_THAT(LogWith("in proc: frmAdvancedOptions.CreateMail"), SizeIs(1));
  EXPECT_THAT(desktop_->launched, IsEmpty());
}

}  // namespace
}  // namespace tov
