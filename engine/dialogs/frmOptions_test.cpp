/*
 * Drives the options window through scripted user input and checks what it leaves in the registry,
 * the globals, the log, the partner list file and the partners' folders. A test queues steps for
 * the window and answers for its message boxes, then shows the window, which blocks until a step
 * closes it, so the queueing has to come first. Records of shown windows pile up over a whole
 * test, and repeated runs compare against an earlier count. The deletion tests add a LAN server
 * folder with a list file, registry keys and an outgoing folder for each partner.
 */
#include "engine/dialogs/frmOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/control/kxTimers.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::SizeIs;

using os::testing::kHkcu;

// A window standing in for the connection wizard, or another window.
class OptionsStandIn : public forms::Form {
 public:
  // Name and caption are set apart from each other, so a test can pair the wizard's name with any
  // title, or the wizard's old title with another name.
  OptionsStandIn(forms::Ui& ui, const std::string& name, const std::string& caption)
      : Form(ui, name, {.caption = caption, .at = {0, 0, 4000, 3000}}) {}
};

class OptionsTest : public testing::MonitorWorld {
 protected:
  // The interval is 10 in the settings and in the registry alike, so a test can tell in both
  // places whether a run changed it.
  OptionsTest() {
    g().gbNoComps = false;
    g().settings.SyncMinutes = 10;
    SetLong("SyncMinutes", 10);
  }
  // Returns only after the window has closed, so the script needs a step that closes it. The form
  // handed back is already unloaded; what it showed is read from the records in ui_.
  std::shared_ptr<frmOptions> Run() {
    auto f = std::make_shared<frmOptions>(g());
    g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f->UserClosedDialog);
    return f;
  }
  forms::testing::Script& Dialog() { return ui_.On("frmOptions"); }
  void Answer(const char* button = "cmdOk") { ui_.On("frmMessage").Click(button); }
  // The texts of the message boxes shown since the test began, oldest first, not just those of the
  // last run.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  int32_t Long(const std::string& name) {
    return g().registry->GetLongValue(kHkcu, g().settingsKey, name, true);
  }
  void SetLong(const std::string& name, int32_t value) {
    g().registry->SetLongValue(kHkcu, g().settingsKey, name, value);
  }
  std::string T(int16_t n, const std::string& a = "") { return g().lang->GetStr(n, a); }
  // Strips the line ending, so "text\r\n" read from a file compares equal to "text".
  static std::string Line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // The cast is unchecked: name has to be that of a text box on the form. The result is what a Do
  // step returns, here true whatever the box held.
  static bool ClearBox(forms::Form& f, const char* name) {
    static_cast<forms::TextBox*>(f.FindControl(name))->Text("");
    return true;
  }
};

// The name column is 31 characters wide: "OFFICE-PC" is 9 plus 22 blanks, "PC2" 3 plus 28. A name
// of 30 still fits whole with one blank, while one of 31 is cut to 28 characters plus ".." and a
// blank.
TEST_F(OptionsTest, RowsShowTheNameAndHowEachPartnerIsReached) {
  // As the rows show, mode 0 reads LAN, 1 FTP and 2 LAN+FTP. Only mode 2 has a further column, the
  // way in use now, which via_ftp decides. Cloud mode replaces the LAN entry, and outside
  // client-server mode the row ends after the name.
  struct Case {
    bool cs, cloud;
    int32_t mode;
    bool via_ftp;
    std::string name, row;
  } cases[] = {
      {true, false, 2, true, "OFFICE-PC",
       "OFFICE-PC" + std::string(22, ' ') + "     LAN+FTP      FTP"},
      {true, false, 2, false, "OFFICE-PC",
       "OFFICE-PC" + std::string(22, ' ') + "     LAN+FTP      LAN"},
      {true, false, 0, false, "PC2", "PC2" + std::string(28, ' ') + "     LAN"},
      {true, false, 1, false, "PC2", "PC2" + std::string(28, ' ') + "     FTP"},
      {true, true, 0, false, "PC2", "PC2" + std::string(28, ' ') + "CLOUD"},
      {false, false, 3, false, std::string(30, 'A'), std::string(30, 'A') + " "},
      {false, false, 3, false, std::string(31, 'B'), std::string(28, 'B') + ".. "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.row);
    g().gbCSmode = c.cs;
    g().cloudMode = c.cloud;
    g().gbBothViaFtp = c.via_ftp;
    clsComputer comp(g());
    comp.Name(c.name);
    comp.ConnectModeForRun(c.mode);
    EXPECT_EQ(frmOptions::CompRow(g(), comp), c.row);
  }
}

// The heading for the configured way needs client-server mode, and the one for the current way
// needs mode 2 as well, matching the columns that CompRow fills.
TEST_F(OptionsTest, HeadingsAndFrameFollowTheConnectionMode) {
  struct Case {
    bool cs, cloud;
    int32_t mode;
    std::string frame;
    bool configured, current;
  } cases[] = {
      {true, false, 2, T(311, g().computerName) + " " + T(815), true, true},
      {true, false, 0, T(311, g().computerName) + " " + T(815), true, false},
      {true, true, 0, T(311, g().computerName) + " " + T(1248), true, false},
      {false, false, 3, T(311, g().computerName), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    // The window is left open without a script, so Show returns and the live controls can be read.
    // The Unload at the end of the round closes it before the next case.
    ui_.LeaveOpen("frmOptions");
    g().gbCSmode = c.cs;
    g().cloudMode = c.cloud;
    g().geConnectMode = c.mode;
    auto f = std::make_shared<frmOptions>(g());
    f->Show();
    EXPECT_EQ(f->fraComputers.Caption(), c.frame);
    EXPECT_EQ(f->lblCompName.Caption(), T(309));
    EXPECT_EQ(f->lblConfig.Visible(), c.configured);
    EXPECT_EQ(f->lblConfig.Caption(), T(1139));
    EXPECT_EQ(f->lblCurrent.Visible(), c.current);
    EXPECT_EQ(f->lblCurrent.Caption(), T(1141));
    // An assertion that stops the test, because the next line reads the second row. The rows are
    // those of PC2 and PC3, in that order.
    ASSERT_EQ(f->lstComp.ListCount(), 2);
    EXPECT_EQ(f->lstComp.List(1), frmOptions::CompRow(g(), *pc3_));
    // No row is selected yet, so there is nothing to delete.
    EXPECT_FALSE(f->cmdDelete.Enabled());
    EXPECT_EQ(f->cmdFtpOptions.Enabled(), c.cs);
    f->Unload();
  }
}

// The cases cover both ends of a check: what is refused with a message and leaves the window open,
// and what is stored at once. Peer-to-peer mode refuses a typed 1, whereas client-server mode
// takes 3, 0 and even -5.
TEST_F(OptionsTest, TheIntervalIsCheckedAndStored) {
  struct Case {
    const char* what;
    bool cs;
    int32_t stored;
    // An empty string is a different case from none: it clears the box and is refused, while none
    // leaves the shown text untouched.
    std::optional<std::string> typed;  // none: the box is only passed through
    // The text the box opened with, not what was typed: the case that types 743 still expects "10"
    // here.
    std::string shown;
    int16_t message;  // 0: none, the window closes
    int32_t after;
  } cases[] = {
      {"one minute in peer-to-peer shows 743 and stays 1", false, 1, std::nullopt, "743", 0, 1},
      {"peer-to-peer refuses 1", false, 10, "1", "10", 306, 10},
      {"743 in client-server is 743", true, 10, "743", "10", 0, 743},
      {"3 in client-server", true, 10, "3", "10", 0, 3},
      {"not a number", true, 10, "abc", "10", 304, 10},
      {"empty", true, 10, "", "10", 304, 10},
      {"beyond 16 bits", true, 10, "40000", "10", 304, 10},
      {"zero", true, 10, "0", "10", 0, 0},
      {"negative", true, 10, "-5", "10", 0, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g().gbCSmode = c.cs;
    g().geConnectMode = c.cs ? 0 : 3;
    g().settings.SyncMinutes = c.stored;
    SetLong("SyncMinutes", c.stored);
    // Messages from earlier cases are still in the records, so each case counts only what it adds.
    const size_t before = Messages().size();
    auto& script = Dialog();
    if (c.typed) {
      script.Do("clear", [](forms::Form& f) { return ClearBox(f, "txtSyncTime"); });
      if (!c.typed->empty()) script.Type("txtSyncTime", *c.typed);
      script.PressEnter();
    } else {
      // Clicking into the box and then on OK takes the focus in and out without an edit. A stored
      // 1 shown as 743 must come through this as 1 and not be saved as 743.
      script.Click("txtSyncTime").Click("cmdOK");
    }
    // A refused value leaves the window open, so the message needs an answer and the window an
    // Escape, or Run would not return.
    if (c.message != 0) {
      Answer();
      script.PressEscape();
    }
    Run();
    EXPECT_EQ(ui_.ShownNamed("frmOptions").back().Text("txtSyncTime"), c.shown);
    const std::vector<std::string> shown = Messages();
    if (c.message == 0) {
      EXPECT_EQ(shown.size(), before);
    } else {
      ASSERT_EQ(shown.size(), before + 1);
      EXPECT_EQ(shown.back(), c.message == 304 ? T(304, T(287)) : T(306));
    }
    // Registry and running settings have to agree: after a refusal both keep 10, after "743" both
    // hold 743.
    EXPECT_EQ(Long("SyncMinutes"), c.after);
    EXPECT_EQ(g().settings.SyncMinutes, c.after);
  }
}

// Three runs in a row on one timer: 0 leaves its row in place but suspended, -5 creates none, and
// 7 creates a running one.
TEST_F(OptionsTest, ZeroSuspendsTheReadingTimerAndANegativeIntervalArmsNone) {
  g().gbCSmode = true;
  g().geConnectMode = 0;
  g().goManager = std::make_shared<clsManager>(g());
  // Looks the timer up afresh at each call, because its row may be absent, suspended or running
  // after each run. Empty means that no such timer is set.
  const auto reading = [&]() -> std::optional<kxTimers::Row> {
    for (const kxTimers::Row& row : g().timers().Rows())
      if (row.name == "GetRemoteData") return row;
    return std::nullopt;
  };
  const auto type = [&](const char* minutes) {
    Dialog()
        .Do("clear", [](forms::Form& f) { return ClearBox(f, "txtSyncTime"); })
        .Type("txtSyncTime", minutes)
        .PressEnter();
    Run();
  };
  // Zero can only suspend a timer that exists, so one is started first, with ten minutes given as
  // 10 * 60000.
  g().timers().StartTimer("GetRemoteData", 10 * 60000);
  type("0");
  EXPECT_EQ(Long("SyncMinutes"), 0);
  ASSERT_TRUE(reading().has_value());
  EXPECT_TRUE(reading()->suspended);

  // The suspended timer of the first run is removed; otherwise IsTimerSet could not show that -5
  // arms nothing.
  g().timers().KillTimerForProc("GetRemoteData");
  type("-5");
  EXPECT_EQ(Long("SyncMinutes"), -5);
  EXPECT_EQ(g().settings.SyncMinutes, -5);
  EXPECT_FALSE(g().timers().IsTimerSet("GetRemoteData"));

  type("7");  // a positive one arms it
  ASSERT_TRUE(reading().has_value());
  EXPECT_FALSE(reading()->suspended);
  EXPECT_THAT(Messages(), IsEmpty());
  // Releases the manager while the globals it was made with still exist.
  g().goManager.reset();
}

// The progress settings are stored apart from the main group, before the interval is checked. They
// therefore survive a refused interval, and changing them alone raises no password question.
TEST_F(OptionsTest, TheProgressGroupNeedsNoPasswordAndIsWrittenFirst) {
  g().gbCSmode = true;
  g().settings.AdminPswSet = true;  // any question for it fails the test
  Dialog().Check("chkMinimized").PressEnter();
  Run();
  EXPECT_EQ(Long("ShowGRDprogress"), 1);
  EXPECT_EQ(Long("ShowGRDprgMin"), 1);
  EXPECT_EQ(Long("CheckOnStart"), -1);

  // The second run starts from the values the first one stored. Switching the progress window off
  // writes only its own value and keeps the minimized choice for when it is switched on again.
  Dialog().Check("chkShowProgress", false).PressEnter();
  Run();
  EXPECT_EQ(Long("ShowGRDprogress"), 0);
  EXPECT_EQ(Long("ShowGRDprgMin"), 1) << "left as it was";
  const auto shown = ui_.ShownNamed("frmOptions");
  EXPECT_EQ(shown.back().Control("chkMinimized")->value, "1");

  // A wrong interval stops the main group; the progress group is stored.
  g().settings.AdminPswSet = false;
  // The last run left ShowGRDprogress at 0, so ticking the box has to bring it back to 1 although
  // "abc" is refused in the same click on OK. Escape then closes the window that the refusal left
  // open.
  Dialog()
      .Check("chkShowProgress")
      .Do("clear", [](forms::Form& f) { return ClearBox(f, "txtSyncTime"); })
      .Type("txtSyncTime", "abc")
      .PressEnter()
      .PressEscape();
  Answer();
  Run();
  EXPECT_THAT(Messages(), ElementsAre(T(304, T(287))));
  EXPECT_EQ(Long("ShowGRDprogress"), 1);
  EXPECT_EQ(Long("SyncMinutes"), 10);
}

// Switching a type off brings up message 468, switching one on does not. The first run does both
// at once and still shows the message a single time.
TEST_F(OptionsTest, ItemTypesSwitchedOnAndOff) {
  Monitor({"cal"});
  SetLong("MonitorCalendar", 1);
  Dialog().Check("chkMonTasks").Check("chkMonAppointments", false).PressEnter();
  Answer();
  Run();
  EXPECT_THAT(Messages(), ElementsAre(T(468)));
  EXPECT_TRUE(g().gbMonTasks);
  EXPECT_FALSE(g().gbMonCal);
  EXPECT_EQ(Long("MonitorTasks"), 1);
  EXPECT_EQ(Long("MonitorCalendar"), 0);
  EXPECT_THAT(LogWith("frmOptions.cmdOK_click: MonitorTasks has been ensabled"), SizeIs(1));
  EXPECT_THAT(LogWith("frmOptions.cmdOK_click: MonitorCalendar has been disabled"), SizeIs(1));
  // The new state also goes to the add-in, as a command naming the global and its value.
  EXPECT_THAT(ToAddin(), Contains("SetGlobal(gbMonCal;False;;)"));

  // Only switched on: no restart needed.
  Dialog().Check("chkMonNotes").PressEnter();
  Run();
  // Still the one message of the first run, so this run added none.
  EXPECT_THAT(Messages(), SizeIs(1));
  EXPECT_TRUE(g().gbMonNotes);
  EXPECT_EQ(Long("MonitorNotes"), 1);
}

// PC1 with PC2 and PC3 on a LAN server folder.
class DeleteTest : public OptionsTest {
 protected:
  // Sets up one partner in three places that a deletion has to keep in step: a line in the
  // server's list file, a registry key and an entry among the partners. The ids link them: L001 is
  // PC2 and L002 is PC3, while L000 is this computer. Each outgoing folder is created as well,
  // since FilesOf lists it even when nothing was sent.
  DeleteTest() {
    const auto server = tmp_.path() / "server";
    std::filesystem::create_directories(server);
    lan_.AddHost("SERVER").Share("ToviServer", server);
    list_ = server / "CnfComputers.txt";
    os::testing::WriteFile(list_,
                           "L000=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n"
                           "L001=PC2#$OldName=PC2#$FriendlyName=PC2#$Prefix=\r\n"
                           "L002=PC3#$OldName=PC3#$FriendlyName=PC3#$Prefix=\r\n");
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().goComputers = std::make_shared<clsComputers>(g());
    g().goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    for (const auto& comp : {pc2_, pc3_}) {
      comp->ConnectModeForRun(0);
      comp->SavePathLAN("C:\\Out\\" + comp->Name());
      std::filesystem::create_directories(pc_.files().Resolve(comp->SavePathLAN()));
      comp->SaveToRegistry(false);
    }
    g().goComputers->Computers() = {pc2_, pc3_};
    g().goManager = std::make_shared<clsManager>(g());
    g().goProtProc = services_->NewProtocolProc(g());
  }
  // The manager goes before the base fixtures and what they own are torn down.
  ~DeleteTest() override { g().goManager.reset(); }
  // The content of each file waiting for a partner, without its line ending. Directory order is
  // not defined, so a test should compare exactly only when it expects one file or none.
  std::vector<std::string> FilesOf(const std::shared_ptr<clsComputer>& comp) {
    std::vector<std::string> out;
    for (const auto& e :
         std::filesystem::directory_iterator(pc_.files().Resolve(comp->SavePathLAN())))
      out.push_back(Line(os::testing::ReadFile(e.path())));
    return out;
  }
  bool KeyExists(const std::string& id) {
    return g().registry->KeyExists(kHkcu, g().settingsKey + "\\" + id);
  }
  std::filesystem::path list_;
};

// Row 1 is PC3, as rows count from 0. Deleting it removes its list line and its key, and puts a
// notice into the folder of PC2, the partner that stays. PC3 itself gets no file.
TEST_F(DeleteTest, ThePartnerOfTheSelectedRowIsDeletedAndTheOthersTold) {
  Dialog()
      .Select("lstComp", 1)
      .Click("cmdDelete")
      .Do("cmdDelete is off again",
          [](forms::Form& f) { return !f.FindControl("cmdDelete")->Enabled(); })
      .Snapshot()
      .Click("cmdCancel");
  // Answers are used in order: the first confirms the question, the second closes the report that
  // follows. Without the second the run would be stuck at the report.
  Answer("cmdOk");  // yes
  Answer();
  Run();
  EXPECT_THAT(Messages(), ElementsAre(T(320, "PC3") + "\r\n\r\n" + T(1185, "PC3"),
                                      T(321, "PC3") + "\r\n\r\n" + T(318)));
  const std::string list = os::testing::ReadFile(list_);
  EXPECT_EQ(list.find("L002="), std::string::npos) << list;
  EXPECT_NE(list.find("L001=PC2#$"), std::string::npos) << list;
  EXPECT_NE(list.find("L000=PC1#$"), std::string::npos) << list;
  EXPECT_FALSE(KeyExists("L002"));
  EXPECT_TRUE(KeyExists("L001"));
  EXPECT_THAT(FilesOf(pc2_), ElementsAre("REFCOM#$Computer PC3 is DELETED by PC1"));
  EXPECT_THAT(FilesOf(pc3_), IsEmpty());
  // Read from the snapshot taken between the deletion and Cancel, to show that the list was
  // refilled while the window was still open.
  EXPECT_THAT(ui_.Snapshots().at(0).Control("lstComp")->rows,
              ElementsAre(forms::testing::ShownRow{frmOptions::CompRow(g(), *pc2_)}));
  EXPECT_THAT(LogWith("frmOptions.DelConfigInfo: regkey deleted: " + g().settingsKey +
                      "\\L002 for computer PC3"),
              SizeIs(1));
}

// A missing registry key does not stop a deletion: it is logged and PC2 is still told. A partner
// that is gone altogether does stop it, after the question and before anything is written.
TEST_F(DeleteTest, AMissingKeyIsLoggedAndAStaleRowDeletesNothing) {
  g().registry->DeleteSubKey(kHkcu, g().settingsKey, "L002");
  Dialog().Select("lstComp", 1).Click("cmdDelete").Click("cmdCancel");
  Answer("cmdOk");
  Answer();
  Run();
  EXPECT_THAT(LogWith("frmOptions.DelConfigInfo: regkey was already deleted; key: " +
                      g().settingsKey + "\\L002 for computer PC3"),
              SizeIs(1));
  EXPECT_THAT(FilesOf(pc2_), SizeIs(1));

  // A row whose partner has gone from the partners in the meantime.
  const std::string list = os::testing::ReadFile(list_);
  // The window lists gaComputers, so PC3 gets a row again, although the first deletion took it out
  // of the partners held by goComputers.
  g().gaComputers = {pc2_, pc3_};
  Dialog().Select("lstComp", 1).Click("cmdDelete").Click("cmdCancel");
  Answer("cmdOk");
  Run();
  EXPECT_EQ(os::testing::ReadFile(list_), list);
  EXPECT_THAT(FilesOf(pc2_), SizeIs(1));
  // Two messages come from the first deletion and one from the second, its question. A report
  // would make four.
  EXPECT_THAT(Messages(), SizeIs(3)) << "no deletion reported";
}

// The row's position names the partner: a name that begins another's, or
// one cut in its row, deletes only its own partner.
TEST_F(DeleteTest, ClashingAndCutNamesDeleteTheirOwnPartner) {
  // One character more than a row can show, so the row holds 28 of them and ".." and no longer
  // gives the full name.
  const std::string cut(31, 'Q');
  for (const std::string& name : {std::string("PC A"), cut}) {
    SCOPED_TRACE(name);
    pc2_->Name("PC");
    pc3_->Name(name);
    // The round before deleted L002 from the file and the registry, so both are written anew, this
    // time under the name being tried.
    os::testing::WriteFile(list_,
                           "L000=PC1#$OldName=PC1#$FriendlyName=PC1#$Prefix=\r\n"
                           "L001=PC#$OldName=PC#$FriendlyName=PC#$Prefix=\r\n"
                           "L002=" +
                               name + "#$OldName=" + name + "#$FriendlyName=-#$Prefix=\r\n");
    pc3_->SaveToRegistry(false);
    g().goComputers->Computers() = {pc2_, pc3_};
    g().gaComputers = {pc2_, pc3_};
    // Removes the notice of the round before, so that the check at the end sees only the one from
    // this round.
    for (const auto& e :
         std::filesystem::directory_iterator(pc_.files().Resolve(pc2_->SavePathLAN())))
      std::filesystem::remove(e.path());
    const size_t before = Messages().size();
    Dialog().Select("lstComp", 1).Click("cmdDelete").Click("cmdCancel");
    Answer("cmdOk");  // yes
    Answer();
    Run();
    const std::vector<std::string> shown = Messages();
    ASSERT_EQ(shown.size(), before + 2);
    // The question gives the full name even where the row shows it cut.
    EXPECT_EQ(shown[before], T(320, name) + "\r\n\r\n" + T(1185, name));
    const std::string list = os::testing::ReadFile(list_);
    EXPECT_EQ(list.find("L002="), std::string::npos) << list;
    EXPECT_NE(list.find("L001=PC#$"), std::string::npos) << list;
    EXPECT_TRUE(KeyExists("L001"));
    EXPECT_FALSE(KeyExists("L002"));
    EXPECT_THAT(FilesOf(pc2_), ElementsAre("REFCOM#$Computer " + name + " is DELETED by PC1"));
  }
}

// First a minimized wizard is open and must be restored and activated, with message 314 and no
// second one made. Then only a window with a wizard's title but another name is open, and a new
// wizard has to start.
TEST_F(OptionsTest, ARunningWizardIsBroughtForwardElseOneStarts) {
  // The language is loaded before T(30) is read, so the wizard's title is in that language and not
  // a fixed text.
  g().lang->InitLang(1031);
  ui_.LeaveOpen("frmWizard");
  auto wizard = std::make_shared<OptionsStandIn>(ui_.ui(), "frmWizard", T(30));
  wizard->Show();
  wizard->WindowState(forms::vbMinimized);
  int made = 0;
  // Counts the wizards made, which shows whether the click started a new one or used the one
  // already open.
  services_->new_connection_wizard = [&](SrvGlobals& gl) -> std::shared_ptr<forms::Form> {
    ++made;
    return std::make_shared<OptionsStandIn>(gl.machine().Service<forms::Ui>(), "frmWizard", "made");
  };
  Dialog().Click("cmdConnWizard").Click("cmdCancel");
  Answer();
  Run();
  EXPECT_THAT(Messages(), ElementsAre(T(314)));
  EXPECT_EQ(wizard->WindowState(), forms::vbNormal);
  EXPECT_EQ(ui_.ui().ActiveForm(), wizard.get()) << "brought forward";
  EXPECT_EQ(made, 0);
  wizard->Unload();

  // A window of another kind with the old title is not the wizard.
  ui_.LeaveOpen("frmOther");
  auto other = std::make_shared<OptionsStandIn>(ui_.ui(), "frmOther", "Tovimer wizard");
  other->Show();
  // The wizard made by this click has to close by itself, since only the options window has
  // further steps.
  ui_.On("frmWizard").Close();
  Dialog().Click("cmdConnWizard").Click("cmdCancel");
  Run();
  EXPECT_EQ(made, 1);
  EXPECT_THAT(LogWith("frmOptions.cmdConnWizard_Click: wizard started from Outlook"), SizeIs(1));
  other->Unload();
}

// Sends the command as text instead of creating the form, so the path from the command to the
// shown window is covered too.
TEST_F(OptionsTest, TheCommandShowsTheOneOptionsWindow) {
  ui_.On("frmOptions").Click("cmdCancel");
  engine_->AcceptCommand(vbTrue, "ShowFrmOptions");
  // The window may appear only once events are handled, so the loop keeps handling them until a
  // showing is on record and no longer open.
  while (ui_.ShownNamed("frmOptions").empty() ||
         ui_.ShownNamed("frmOptions").back().result == "open") {
    pc_.loop().DoEvents();
    pc_.loop().Sleep(100);
  }
  // The form is still held after Cancel has closed it, ready to be shown again.
  ASSERT_TRUE(g().gfrmOptions);
  EXPECT_EQ(g().gfrmOptions->Window().Name(), "frmOptions");
  EXPECT_EQ(ui_.ShownNamed("frmOptions").at(0).caption, "Tovimer options");
}

}  // namespace
}  // namespace tov
