/*
 * Drives the FTP options window as a user would and checks what is left in the registry, the live
 * settings and the partners' folders. A test first queues the clicks and entries for the window,
 * and the answers for any password and message windows, then calls Run, which returns once the
 * window has closed. The queueing must come first, because nothing can be added while Run waits.
 * Two tests also build the window directly to look at its controls without a script. Shown windows
 * are counted over the whole test, so later checks include earlier openings.
 */
#include "engine/dialogs/frmFTPOptions.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/clsManager.h"
#include "engine/dialogs/frmPsw.h"
#include "engine/folders/MonitorWorld_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/os/Machine_testing.h"

namespace tov {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
using ::testing::Not;
using ::testing::SizeIs;

using os::testing::kHkcu;

// A desktop that notes the pages it is asked to open.
class FtpOptionsDesktop : public os::Desktop {
 public:
  // A path must be returned for a page to count as openable; it is not run, since Launch just
  // notes the last argument, the page address, and reports success.
  std::optional<std::string> FindOpener() override { return "/usr/bin/xdg-open"; }
  bool Launch(const std::vector<std::string>& argv) override {
    opened.push_back(argv.back());
    return true;
  }
  std::vector<std::string> opened;
};

// A base class rather than a member of the fixture: bases are built in the order listed, so the
// desktop exists before MonitorWorld's constructor receives it. As a member it would still be
// unbuilt at that point.
struct WithFtpOptionsDesktop {
  std::shared_ptr<FtpOptionsDesktop> desktop = std::make_shared<FtpOptionsDesktop>();
};

// PC1 in LAN-and-FTP mode; PC2 and PC3 configured for both.
class FtpOptionsTest : protected WithFtpOptionsDesktop, public testing::MonitorWorld {
 protected:
  // Sets up the state the window reads at opening. The partner collection has to exist before its
  // passive switch is set, and the partners get their modes and paths before they are saved.
  FtpOptionsTest() : MonitorWorld(os::testing::MachineSpec{.name = "PC1", .desktop = desktop}) {
    g().gbNoComps = false;
    g().gbCSmode = true;
    g().geConnectMode = 2;
    g().goComputers = std::make_shared<clsComputers>(g());
    g().goComputers->FTPnoPassive(true);  // most tests start with nothing protected on
    for (const auto& comp : {pc2_, pc3_}) {
      comp->ConnectModeForRun(2);
      comp->SavePathLAN("C:\\Srv\\" + comp->Name());
      comp->SavePathFTPlocal("C:\\FtpOut\\" + comp->Name());
      // Both folders of each partner must really exist, since Files lists them and a missing
      // folder would make the directory iterator throw.
      for (const std::string& p : {comp->SavePathLAN(), comp->SavePathFTPlocal()})
        std::filesystem::create_directories(pc_.files().Resolve(p));
      comp->SaveToRegistry(false);
    }
    // The order matters: the tests pick partners by list position, 0 for PC2 and 1 for PC3.
    g().goComputers->Computers() = {pc2_, pc3_};
    // Lets the window open the real password form, so scripts queued under frmPsw drive its actual
    // checks.
    services_->new_psw_window = [](SrvGlobals& gl) { return std::make_shared<frmPsw>(gl); };
  }
  // Shows a new window and waits until the script closes it. The form is returned so that a test
  // can still read FtpSyncChanged after closing.
  std::shared_ptr<frmFTPOptions> Run() {
    auto f = std::make_shared<frmFTPOptions>(g());
    g().ShowToviWindow(*f, WindowWait::kUntilClosed, WindowOnTop::kBriefly);
    EXPECT_TRUE(f->UserClosedDialog);
    return f;
  }
  forms::testing::Script& Dialog() { return ui_.On("frmFTPOptions"); }
  // Queues one click for one message window, so a test needs as many calls as it expects messages.
  // The default button is spelled cmdOk here, unlike cmdOK on the other two forms.
  void Answer(const char* button = "cmdOk") { ui_.On("frmMessage").Click(button); }
  // Collects the texts of the message windows shown since the test began, not just those of the
  // last Run; hence a count that stays the same proves that no new message came.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : ui_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // A key that was never written reads as -1, which lets the tests tell "not stored" from a stored
  // 0.
  int32_t Long(const std::string& name) {
    return g().registry->GetLongValue(kHkcu, g().settingsKey, name, true);
  }
  void SetLong(const std::string& name, int32_t value) {
    g().registry->SetLongValue(kHkcu, g().settingsKey, name, value);
  }
  std::string Str(const std::string& name) {
    return g().registry->GetStringValue(kHkcu, g().settingsKey, name, false);
  }
  void SetStr(const std::string& name, const std::string& value) {
    g().registry->SetStringValue(kHkcu, g().settingsKey, name, value);
  }
  std::string T(int16_t n, const std::string& a = "") { return g().lang->GetStr(n, a); }
  // Both parts are needed: the flag makes the window ask, and the enciphered entry is what the
  // typed password is compared with. Clearing the flag alone turns the asking off again.
  void SetPassword() {
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
    SetStr("AdminPsw", cipher.Encrypt("admin"));
    g().settings.AdminPswSet = true;
  }
  // Uses the same cipher set-up as SetPassword. Tests compare the deciphered text, because the
  // stored form is not readable.
  std::string Decrypt(const std::string& stored) {
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
    return cipher.Decrypt(stored);
  }
  // Empties a box before Type is used on it. It returns true so that a Do step can return the
  // result directly. The cast is unchecked, so the name must be that of a text box.
  static bool Clear(forms::Form& f, const char* name) {
    static_cast<forms::TextBox*>(f.FindControl(name))->Text("");
    return true;
  }
  // Drops trailing line ends, so "FTPSSY#$1" followed by CR and LF compares equal to "FTPSSY#$1".
  static std::string Line(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
  }
  // The texts of the message files in a partner's folder.
  std::vector<std::string> Files(const std::string& folder) {
    std::vector<std::string> out;
    for (const auto& e : std::filesystem::directory_iterator(pc_.files().Resolve(folder)))
      if (e.is_regular_file()) out.push_back(Line(os::testing::ReadFile(e.path())));
    // Directory order is unspecified; sorting makes exact list comparisons repeatable.
    std::sort(out.begin(), out.end());
    return out;
  }
};

TEST_F(FtpOptionsTest, PassiveFirewallOrZipOnAtOpeningMeansOkAsksThePassword) {
  struct Case {
    const char* what;
    std::function<void()> set;
  } cases[] = {
      {"passive mode", [&] { g().goComputers->FTPnoPassive(false); }},
      {"firewall", [&] { SetLong("FTPuseFirewall", 1); }},
      {"zipping", [&] { g().settings.ZipFTPtransfer = true; }},
  };
  SetPassword();
  // Each case switches on one protected setting, is refused the password, and is reset afterwards,
  // so the next case is tested alone. After the loop none is on, though the password is still set.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.set();
    Dialog().PressEnter();
    ui_.On("frmPsw").Click("cmdCancel");
    Answer();  // 696: refused
    Run();
    // The schedule belongs to the unprotected settings, yet it is missing too: a refusal at OK
    // stops the whole saving.
    EXPECT_EQ(Long("FtpWhenToConnect"), -1) << "nothing protected stored";
    g().goComputers->FTPnoPassive(true);
    SetLong("FTPuseFirewall", 0);
    g().settings.ZipFTPtransfer = false;
  }
  EXPECT_THAT(Messages(), SizeIs(3));
  // With none of them on, OK asks nothing.
  Dialog().PressEnter();
  Run();
  // Still the three password windows from the loop, so the last OK asked for none.
  EXPECT_THAT(ui_.ShownNamed("frmPsw"), SizeIs(3));
}

TEST_F(FtpOptionsTest, IntervalAndTimeOutEntries) {
  g().settings.FtpWhenToConnect = 1;
  g().settings.FTPintervalMinutes = 15;
  auto& script = Dialog();
  // One entry below zero, one too large and one that is no number. Each is checked when the
  // interval option is clicked, which is why three answers are queued for a single opening.
  for (const char* wrong : {"-1", "40000", "x"}) {
    script.Do("clear", [](forms::Form& f) { return Clear(f, "txtTransferTime"); })
        .Type("txtTransferTime", wrong)
        .Click("optInterval");
    Answer();
  }
  script.PressEscape();
  Run();
  EXPECT_THAT(Messages(), ElementsAre(T(304, T(287)), T(304, T(287)), T(304, T(287))));

  // 0 is accepted and stored; the time-out shown at opening is not written.
  Dialog()
      .Do("clear", [](forms::Form& f) { return Clear(f, "txtTransferTime"); })
      .Type("txtTransferTime", "0")
      .Click("optInterval")
      .PressEnter();
  Run();
  EXPECT_EQ(Long("FTPintervalMinutes"), 0);
  // OK has to update the running settings as well as the registry, or the new interval would not
  // be seen in memory.
  EXPECT_EQ(g().settings.FTPintervalMinutes, 0);
  EXPECT_EQ(Long("FtpWhenToConnect"), 1);
  EXPECT_EQ(Long("FTPtimeOutSecs"), -1);
  EXPECT_THAT(Messages(), SizeIs(3));

  // A time-out that is no number keeps the window open.
  Dialog()
      .Tab("tabOptions", 1)
      .Do("clear", [](forms::Form& f) { return Clear(f, "txtTimeout"); })
      .Type("txtTimeout", "x")
      .PressEnter()
      .Do("still open", [](forms::Form& f) { return f.IsShown(); })
      .Do("clear", [](forms::Form& f) { return Clear(f, "txtTimeout"); })
      .Type("txtTimeout", "25")
      .PressEnter();
  Answer();
  Run();
  // The first Enter brings the message and leaves the window open; the second, after 25 is typed,
  // saves and closes.
  EXPECT_EQ(Messages().back(), T(304, T(665)));
  EXPECT_EQ(Long("FTPtimeOutSecs"), 25);
}

TEST_F(FtpOptionsTest, PortIsClearedOnlyWhereOneWasStored) {
  Dialog().Check("chkReconnect").PressEnter();
  Run();
  // Saving another setting must not create a port entry where none existed.
  EXPECT_EQ(Long("FtpPort"), -1);
  EXPECT_EQ(Long("NoFTPautoReconnect"), 1);

  SetLong("FtpPort", 2121);
  Dialog()
      .Do("shown",
          [](forms::Form& f) {
            return static_cast<forms::TextBox*>(f.FindControl("txtPortNumber"))->Text() == "2121";
          })
      .Tab("tabOptions", 1)
      .Check("chkPortNumber", false)
      .PressEnter();
  Run();
  // Unticking the box writes 0 over 2121 instead of removing the key, so 0 and -1 both occur for
  // "no port".
  EXPECT_EQ(Long("FtpPort"), 0);
}

TEST_F(FtpOptionsTest, FirewallSettings) {
  // On, with "No firewall" chosen: the type stays; empty logon and password
  // are stored as one blank, the password enciphered.
  SetLong("FTPfirewallType", 2);
  Dialog()
      .Tab("tabOptions", 1)
      .Check("chkFw")
      .Type("txtFwHost", "proxy.lan")
      .Choose("cmbFwType", 0)
      .PressEnter();
  Run();
  EXPECT_EQ(Long("FTPuseFirewall"), 1);
  // List entry 0 was chosen, but the earlier type 2 is kept; the switch and the host are still
  // saved.
  EXPECT_EQ(Long("FTPfirewallType"), 2);
  EXPECT_EQ(Str("FTPfirewallHost"), "proxy.lan");
  EXPECT_EQ(Str("FTPfirewallLogonName"), " ");
  // The stored text must differ from a plain blank while deciphering to one, which shows that even
  // the placeholder goes through the cipher.
  EXPECT_NE(Str("FTPfirewallPassword"), " ");
  EXPECT_EQ(Decrypt(Str("FTPfirewallPassword")), " ");

  // Load fills the controls without showing the window. The stored blanks come back as blanks, and
  // the kept type is selected again.
  auto f = std::make_shared<frmFTPOptions>(g());
  f->Load();
  EXPECT_EQ(f->txtFwLogon.Text(), " ");
  EXPECT_EQ(f->txtFwPsw.Text(), " ");
  EXPECT_EQ(f->cmbFwType.ListIndex(), 2);
  f->Unload();

  // A password kept in plain text shows as it is and is enciphered at OK.
  SetStr("FTPfirewallPassword", "oldplain");
  Dialog()
      .Do("shown",
          [](forms::Form& f) {
            return static_cast<forms::TextBox*>(f.FindControl("txtFwPsw"))->Text() == "oldplain";
          })
      .PressEnter();
  Run();
  EXPECT_EQ(Decrypt(Str("FTPfirewallPassword")), "oldplain");

  // No host.
  Dialog()
      .Do("clear", [](forms::Form& f) { return Clear(f, "txtFwHost"); })
      .PressEnter()
      .PressEscape();
  Answer();
  Run();
  EXPECT_EQ(Messages().back(), T(21, T(686)));

  // Off: only the switch is written.
  SetStr("FTPfirewallHost", "proxy.lan");
  Dialog().Tab("tabOptions", 1).Check("chkFw", false).PressEnter();
  Run();
  EXPECT_EQ(Long("FTPuseFirewall"), 0);
  EXPECT_EQ(Str("FTPfirewallHost"), "proxy.lan");
  EXPECT_EQ(Long("FTPfirewallType"), 2);
}

TEST_F(FtpOptionsTest, BrowsingForTheZipToolAndItsPassword) {
  Dialog()
      .Tab("tabOptions", 2)
      .Check("chkUseZip")
      .ChooseFile("C:\\Tools\\setup.exe")
      .Click("cmdBrowse")
      .CancelFile()
      .Click("cmdBrowse")
      .ChooseFile("C:\\Program Files\\WinZip\\wzzip.Exe")
      .Click("cmdBrowse")
      .Do("shown",
          [](forms::Form& f) {
            return static_cast<forms::Label*>(f.FindControl("lblExeLocation"))->Caption() ==
                   "wzzip.exe path: C:\\Program Files\\WinZip\\wzzip.Exe";
          })
      .Click("cmdOK");
  Answer();  // 1015
  Run();
  // Three browses give one message: the wrong program is refused, the cancelled choice is silent,
  // and wzzip.Exe is accepted despite its capital letter.
  EXPECT_THAT(Messages(), ElementsAre(T(1015)));
  // The folder is stored with its closing backslash and without the program name.
  EXPECT_EQ(Str("WinzipFolder"), "C:\\Program Files\\WinZip\\");
  EXPECT_EQ(Long("ZipFTPtransfer"), 1);
  EXPECT_TRUE(g().settings.ZipFTPtransfer);

  // A password set while zipping is then switched off is not stored.
  ui_.On("frmPsw").Type("txtPsw1", "zip").Type("txtPsw2", "zip").Click("cmdOK");
  Dialog().Tab("tabOptions", 2).Click("cmdPsw").Check("chkUseZip", false).PressEnter();
  Run();
  // The new password is held by the window until OK, and is dropped there because zipping is off
  // by then.
  EXPECT_EQ(Str("WinzipPsw"), "");
  EXPECT_EQ(Long("ZipFTPtransfer"), 0);
  EXPECT_EQ(ui_.ShownNamed("frmPsw").at(0).caption, T(1008));
}

TEST_F(FtpOptionsTest, WhatIsEnabledAtOpening) {
  struct Case {
    int32_t mode;
    bool partners_both;
    // The two results depend on different things: getting remote updates needs this computer in
    // mode 2, while the switches need partners set for both ways. The second and third cases each
    // turn one of them off.
    bool get_rem_upd, switches;
  } cases[] = {{2, true, true, true}, {1, true, false, true}, {2, false, true, false}};
  for (const Case& c : cases) {
    g().geConnectMode = c.mode;
    for (const auto& comp : {pc2_, pc3_}) comp->ConnectModeForRun(c.partners_both ? 2 : 0);
    // Lets Show return with the window still open, so its controls can be examined; the test must
    // then unload it itself.
    ui_.LeaveOpen("frmFTPOptions");
    auto f = std::make_shared<frmFTPOptions>(g());
    f->Show();
    EXPECT_EQ(f->optGetRemUpd.Enabled(), c.get_rem_upd);
    for (forms::Control* ctl : std::initializer_list<forms::Control*>{
             &f->frmComm, &f->frmOtherComp, &f->cmbComputers, &f->cmdComm, &f->cmdCommOther})
      EXPECT_EQ(ctl->Enabled(), c.switches) << ctl->Name();
    EXPECT_EQ(f->cmbComputers.ListCount(), c.partners_both ? 2 : 0);
    f->Unload();
  }
}

// The switches act at once: Cancel undoes nothing.
TEST_F(FtpOptionsTest, SwitchingThePartnersBetweenLanAndFtp) {
  g().goManager = std::make_shared<clsManager>(g());
  g().goProtProc = services_->NewProtocolProc(g());
  // The switch's own transfer is not possible now.
  g().gbInitReady = true;
  g().gbNoTLFldsIncluded = true;
  os::testing::WriteFile(pc_.files().Resolve("C:\\Srv\\PC2\\000001.txt"), "APPNEW#$for PC2");
  os::testing::WriteFile(pc_.files().Resolve("C:\\Srv\\PC3\\000001.txt"), "APPNEW#$for PC3");

  // Refused, then asked and answered no: nothing.
  SetPassword();
  // Scripts of one form are used in the order queued: the first click on the switch meets the
  // cancelled password, the second the accepted one and then the question.
  ui_.On("frmPsw").Click("cmdCancel");
  Answer();  // 696
  ui_.On("frmPsw").Type("txtPsw1", "admin").Click("cmdOK");
  Answer("cmdCancel");  // no
  Dialog().Click("cmdComm").Click("cmdComm").Click("cmdCancel");
  EXPECT_FALSE(Run()->FtpSyncChanged);
  EXPECT_EQ(Long("SyncViaFtpSrv"), -1);
  EXPECT_EQ(Messages().back(), T(672, "FTP"));

  // Without the flag no password window opens, so the single queued answer goes to the question
  // itself.
  g().settings.AdminPswSet = false;
  Answer();  // yes
  Dialog().Click("cmdComm").Click("cmdCancel");
  EXPECT_TRUE(Run()->FtpSyncChanged);
  EXPECT_EQ(Long("SyncViaFtpSrv"), 1);
  EXPECT_TRUE(g().gbBothViaFtp);
  for (const char* name : {"PC2", "PC3"}) {
    SCOPED_TRACE(name);
    // The waiting message must be moved, not copied: it is now in the FTP folder, and the LAN
    // folder holds nothing but the FTPSSY notice, which is put in both.
    const auto ftp = Files(std::string("C:\\FtpOut\\") + name);
    EXPECT_THAT(ftp, Contains(std::string("APPNEW#$for ") + name));
    EXPECT_THAT(ftp, Contains("FTPSSY#$1"));
    EXPECT_THAT(Files(std::string("C:\\Srv\\") + name), ElementsAre("FTPSSY#$1"));
  }

  // One partner back to the LAN: what waits for its upload goes there.
  g().gbBothViaFtp = false;
  pc2_->UseFtpForRemote(true);
  pc3_->UseFtpForRemote(false);
  // Empties the LAN folder of PC2, so whatever is found there later was put there by the switch.
  // It is made again at once because the listing needs it.
  std::filesystem::remove_all(pc_.files().Resolve("C:\\Srv\\PC2"));
  std::filesystem::create_directories(pc_.files().Resolve("C:\\Srv\\PC2"));
  Dialog()
      .Do("PC2 shown through FTP",
          [&](forms::Form& f) {
            return static_cast<forms::Label*>(f.FindControl("lblCommOther"))->Caption() ==
                   T(670) + "FTP";
          })
      .Choose("cmbComputers", 1)
      .Do("PC3 picked: its own channel shown",
          [&](forms::Form& f) {
            return static_cast<forms::Label*>(f.FindControl("lblCommOther"))->Caption() ==
                   T(670) + "LAN";
          })
      .Choose("cmbComputers", 0)
      .Click("cmdCommOther")
      .Click("cmdCancel");
  EXPECT_TRUE(Run()->FtpSyncChanged);
  EXPECT_FALSE(pc2_->UseFtpForRemote());
  // Everything waiting has left the FTP folder, including the notice from the earlier switch.
  EXPECT_THAT(Files("C:\\FtpOut\\PC2"), IsEmpty());
  EXPECT_THAT(Files("C:\\Srv\\PC2"), Contains("APPNEW#$for PC2"));
  EXPECT_THAT(Files("C:\\FtpOut\\PC3"), Contains("APPNEW#$for PC3")) << "the other stays";
  g().goManager.reset();
}

// The switches act at once, so each asks the option password with 1086
// first; refused, nothing changes.
TEST_F(FtpOptionsTest, ARefusedPasswordStopsEitherSwitch) {
  g().goProtProc = services_->NewProtocolProc(g());
  pc2_->UseFtpForRemote(true);
  // Gives the single-partner switch something to move, so the unchanged folders below prove that
  // the refusal came before any file was touched.
  os::testing::WriteFile(pc_.files().Resolve("C:\\FtpOut\\PC2\\000001.txt"), "APPNEW#$for PC2");
  SetPassword();
  for (const char* button : {"cmdComm", "cmdCommOther"}) {
    SCOPED_TRACE(button);
    ui_.On("frmPsw").Click("cmdCancel");
    Answer();  // 696
    Dialog().Click(button).Click("cmdCancel");
    EXPECT_FALSE(Run()->FtpSyncChanged);
    EXPECT_EQ(ui_.ShownNamed("frmPsw").back().Text("lblPswExplain"), T(1086));
  }
  EXPECT_THAT(ui_.ShownNamed("frmPsw"), SizeIs(2));
  EXPECT_THAT(Messages(), ElementsAre(T(696), T(696)));  // no question after a refusal
  EXPECT_EQ(Long("SyncViaFtpSrv"), -1);
  EXPECT_FALSE(g().gbBothViaFtp);
  EXPECT_TRUE(pc2_->UseFtpForRemote());
  EXPECT_THAT(Files("C:\\FtpOut\\PC2"), ElementsAre("APPNEW#$for PC2"));
  EXPECT_THAT(Files("C:\\Srv\\PC2"), IsEmpty());
}

TEST_F(FtpOptionsTest, TheLinksOpenTheMakersPages) {
  // The address ends with a slash, and the page paths are appended to it directly.
  g().makerWebSite = "https://www.tovimer.example/";
  Dialog()
      .Tab("tabOptions", 1)
      .Click("lblTMpda")
      .Tab("tabOptions", 2)
      .Click("lblWinzipURL")
      .Click("lblCLSaddonUrl")
      .Click("cmdCancel");
  Run();
  // Zipping is done in process: both zip links lead to the maker's page on it.
  EXPECT_THAT(desktop->opened, ElementsAre("https://www.tovimer.example/help/ftpfirewall",
                                           "https://www.tovimer.example/help/ftpzip",
                                           "https://www.tovimer.example/help/ftpzip"));
  EXPECT_THAT(Messages(), IsEmpty());
}

TEST_F(FtpOptionsTest, ZippingOnPassesWithoutAZipToolFolder) {
  // Makes sure no folder is stored beforehand; otherwise the test would pass without covering its
  // case.
  ASSERT_EQ(Str("WinzipFolder"), "");
  Dialog().Tab("tabOptions", 2).Check("chkUseZip").PressEnter();
  Run();
  EXPECT_THAT(Messages(), IsEmpty());  // no 1016
  EXPECT_EQ(Long("ZipFTPtransfer"), 1);
  EXPECT_TRUE(g().settings.ZipFTPtransfer);
  EXPECT_EQ(Str("WinzipFolder"), "");
}

TEST_F(FtpOptionsTest, NoPasswordReachesALogLine) {
  SetPassword();
  // The order follows the clicks: the first script sets the new zip password, entered twice, and
  // the second answers the option password asked at OK.
  ui_.On("frmPsw").Type("txtPsw1", "Zip-s3cret").Type("txtPsw2", "Zip-s3cret").Click("cmdOK");
  ui_.On("frmPsw").Type("txtPsw1", "admin").Click("cmdOK");
  Dialog()
      .Tab("tabOptions", 1)
      .Check("chkFw")
      .Type("txtFwHost", "proxy.lan")
      .Type("txtFwLogon", "fwuser")
      .Type("txtFwPsw", "Fw-s3cret")
      .Tab("tabOptions", 2)
      .Check("chkUseZip")
      .Click("cmdPsw")
      .Click("cmdOK");
  Run();
  EXPECT_THAT(Messages(), IsEmpty());
  // Proves that both passwords really were typed and saved; if they had not been, their absence
  // from the log would mean nothing.
  ASSERT_EQ(Decrypt(Str("FTPfirewallPassword")), "Fw-s3cret");
  ASSERT_EQ(Decrypt(Str("WinzipPsw")), "Zip-s3cret");
  // The first entry is the ending shared by both typed passwords, so one search finds either, even
  // cut short at the front. The stored enciphered forms must not be logged either.
  const std::vector<std::string> secrets = {"s3cret", "admin", Str("FTPfirewallPassword"),
                                            Str("WinzipPsw"), Str("AdminPsw")};
  int files = 0;
  for (const auto& e :
       std::filesystem::recursive_directory_iterator(pc_.files().Resolve(g().logFolder))) {
    if (!e.is_regular_file()) continue;
    ++files;
    const std::string text = os::testing::ReadFile(e.path());
    for (const std::string& secret : secrets) EXPECT_THAT(text, Not(HasSubstr(secret))) << e.path();
  }
  // Guards against an empty log folder, where the loop would check nothing and still pass.
  EXPECT_GT(files, 0);
}

}  // namespace
}  // namespace tov
