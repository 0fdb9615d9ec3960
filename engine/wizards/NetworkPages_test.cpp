/*
 * Drives the connection wizard's pages one by one, and then the whole wizard, against a simulated
 * PC1, network and registry. A test first sets up hosts and folders, then gets a page of the
 * lazily built wizard, queues the person's answers and calls DoActions or AllowNextStep. The
 * answers must be queued before the call that shows a box, because the box is answered while the
 * call is still running. Results are read from the returned step code, the wizard's Computer(),
 * the messages shown, the log and the disk. The last three run tests queue all clicks first and
 * then pump PC1's loop until the wizard has unloaded.
 */
#include "engine/wizards/NetworkPages.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/computers/dwNetwork.h"
#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/wizards/FolderPages.h"
#include "engine/wizards/Wizards_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

using forms::testing::Script;
namespace fs = std::filesystem;

using os::testing::kHkcu;
using os::testing::kKey;

// PC1 on a LAN with the engine the add-in started, its wizard on the real
// pages, and the person at PC1.
class PagesTest : public ::testing::Test {
 public:
  // The temporary folder backs the LAN, and pc_ is a reference into the LAN, so the three are
  // initialised in this order. The order comes from the field declarations, not from this list.
  PagesTest() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), user_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    services_ = std::make_shared<testing::FakeServices>();
    engine_ = clsInt::Create(pc_, services_);
    // g() reaches through engine_, so the engine has to exist before this line. The fixture's own
    // values for the globals are set after the shared initialisation.
    g().InitSharedGlobals(false, "");
    g().goManager = services_->NewManager(g());
    g().goOutl = std::make_shared<Object>();
    // Client/server mode is the starting point. Tests that need a peer-to-peer or first-run
    // setting change this before their first wizard(), so the wizard loads with it.
    g().gbCSmode = true;
    g().geConnectMode = 0;
    g().winPlatform = 2;
    reg_ = std::make_unique<apiRegistry>(pc_.registry());
  }
  // The wizard holds a reference to the globals inside the engine, so it is unloaded and released
  // while the engine still lives. goInt goes before engine_ because g() would dereference null
  // afterwards. Tests that ran to Finish come here with the wizard already unloaded.
  ~PagesTest() override {
    if (wizard_ && wizard_->IsLoaded()) wizard_->Unload();
    wizard_.reset();
    g().goInt.reset();
    engine_.reset();
  }

  SrvGlobals& g() { return engine_->globals(); }
  // Builds and loads the wizard on the first call, and again after wizard_.reset(). Whatever the
  // load should find, such as globals and saved settings, must therefore be in place before that
  // call. Tests with a table of cases reset wizard_ so that no page state passes from one case to
  // the next.
  frmWizard& wizard() {
    if (!wizard_) {
      wizard_ = std::make_shared<frmWizard>(g(), testing::MakeRealWizardPage);
      wizard_->Load();
    }
    return *wizard_;
  }
  // The cast is to a reference, so a step that holds another kind of page throws std::bad_cast
  // instead of giving null. Fetch the page anew after wizard_.reset(), since the old reference
  // belongs to the old wizard.
  template <typename P>
  P& page(int16_t step) {
    return dynamic_cast<P&>(wizard().Page(step));
  }
  // The host's path behind PC1's drive C. Tests make and check files here with std::filesystem,
  // while the pages see the same folders as "C:\\...".
  fs::path C() { return pc_.files().Resolve("C:\\"); }
  // The person's OK on each message, and the messages' texts.
  void Ok(int times = 1) {
    // Queues one click for each message expected. It answers frmMessage only; plain message boxes
    // are answered through AnswerMsgBox.
    for (int i = 0; i < times; ++i) user_.On("frmMessage").Click("cmdOk");
  }
  // Collects the messages of the whole test so far, not just of the last call. Use back() for the
  // newest one, or compare sizes before and after a call.
  std::vector<std::string> Messages() {
    std::vector<std::string> out;
    for (const auto& r : user_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  // The log shows which branch a page took where the returned code does not tell, and lets tests
  // check that passwords stay out of it.
  std::vector<std::string> WizLog() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_zorwiz.log", true);
  }
  // Expected texts come from the same language table as the pages' own texts, so the tests check
  // the text number and its insertions and not a fixed wording.
  std::string T(int16_t nr, const std::string& a = "", const std::string& b = "",
                const std::string& c = "") {
    return g().lang->GetStr(nr, a, b, c);
  }

  // The order of these fields matters: each is built from those above it, and destruction runs the
  // other way, so the folder goes last.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi user_;
  std::shared_ptr<testing::FakeServices> services_;
  std::shared_ptr<clsInt> engine_;
  std::unique_ptr<apiRegistry> reg_;
  std::shared_ptr<frmWizard> wizard_;
};

// A code that shows the computer is there, even one that refuses access, must let the person go on
// to the logon. Only the last case is turned down.
TEST_F(PagesTest, TypedComputerAnsweringGoesToTheLogonAndOtherCodesRefuseIt) {
  struct Case {
    int32_t code;  // what the host answers the test connection with
    bool accepted;
  } cases[] = {{0, true}, {5, true}, {1244, true}, {1326, true}, {53, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    wizard_.reset();
    lan_.AddHost("PCB").Share("Data", tmp_.path() / "pcb").Guest(true).Fail(c.code);
    // For 53 the scripted code is taken off again and the host is put offline instead, so the
    // refusal comes from a computer that does not answer.
    if (c.code == 53) lan_.AddHost("PCB").Fail(0).Online(false);
    wizard().CSmode(false);
    auto& explain = page<ctlExplain>(6);
    explain.Visible(true);
    // The blanks around the name test the trimming: the accepted computer becomes "\\\\PCB", while
    // the refusal message quotes the text just as it was typed.
    explain.txtMachine.Text("  \\\\PCB ");
    if (!c.accepted) Ok();
    const int32_t r = explain.AllowNextStep();
    if (c.accepted) {
      // The name is known, so the search page at step 7 is passed over and the logon at step 8
      // comes next.
      EXPECT_EQ(r, kxSkipNextStep);
      ASSERT_TRUE(wizard().MachineToConnectTo());
      EXPECT_EQ(wizard().MachineToConnectTo()->RemoteName(), "\\\\PCB");
      EXPECT_THAT(WizLog(),
                  ::testing::Contains(::testing::HasSubstr(
                      "ctlExplain.AllowNextStep: Computer name entered to connect to: \\\\PCB")));
    } else {
      EXPECT_EQ(r, kxDoNotShowNext);
      EXPECT_EQ(Messages().back(), T(290, "  \\\\PCB "));
      // Peer-to-peer: the box is emptied.
      EXPECT_EQ(explain.txtMachine.Text(), "");
    }
  }
}

// The server name is stored through a first wizard, which is then unloaded, so the second one has
// to pick it up from goComputers.
TEST_F(PagesTest, RefusedServerNameGivesBackTheSavedServer) {
  wizard();
  g().goComputers->CSsrvName("OLDSRV");
  wizard_->Unload();
  wizard_.reset();
  wizard().CSmode(true);
  auto& explain = page<ctlExplain>(6);
  explain.Visible(true);
  EXPECT_EQ(explain.txtMachine.Text(), "OLDSRV");
  explain.txtMachine.Text("NOSUCH");
  Ok();
  EXPECT_EQ(explain.AllowNextStep(), kxDoNotShowNext);
  EXPECT_EQ(Messages().back(), T(290, "NOSUCH"));
  // In client/server mode a refused name is replaced by the saved server, where peer-to-peer
  // empties the box.
  EXPECT_EQ(explain.txtMachine.Text(), "OLDSRV");
  EXPECT_TRUE(explain.txtMachine.Visible()) << "the normal view is back";
  // The page shows a waiting view while it tries the connection. A refusal has to undo that view,
  // or the person could not type another name.
  EXPECT_FALSE(explain.lblWait.Visible());
}

TEST_F(PagesTest, TypedNameGetsBackslashesOnceAndDropsListSeparators) {
  lan_.AddHost("PCB").Guest(true);
  wizard().CSmode(false);
  auto& explain = page<ctlExplain>(6);
  explain.Visible(true);
  // '#' also parts the fields of a line in CnfComputers.txt, as the pattern in
  // CloudModeRunsToFinish shows, so a name holding it would break that line. 9 is the tab
  // character.
  for (int32_t key : {int32_t{'#'}, int32_t{'^'}, int32_t{';'}, int32_t{9}}) {
    // The handler takes the key by reference and swallows it by setting it to 0. The copy keeps
    // the original key for the failure text.
    int32_t k = key;
    explain.txtMachine.OnKeyPress(k);
    EXPECT_EQ(k, 0) << key;
  }
  int32_t kept = 'P';
  explain.txtMachine.OnKeyPress(kept);
  EXPECT_EQ(kept, 'P');
  // The typed name already has its backslashes and a trailing blank, so adding the prefix blindly
  // would give four backslashes instead of two.
  explain.txtMachine.Text("\\\\PCB ");
  EXPECT_EQ(explain.AllowNextStep(), kxSkipNextStep);
  EXPECT_EQ(wizard().Computer()->UncName(), "\\\\PCB");
}

// The path can come from the page's box or from the wizard form. With both empty Next is refused;
// with the box empty and the form holding a path, the form's path is used and kept.
TEST_F(PagesTest, MappedDriveNeedsAPathAndAnEmptyBoxKeepsTheFormsPath) {
  auto& explain = page<ctlExplain>(6);
  wizard().CSpathLan("");
  explain.Visible(true);
  explain.cmdAdvanced.OnClick();
  EXPECT_EQ(explain.cmdAdvanced.Caption(), T(24));
  explain.chkMappedDrive.Value(forms::vbChecked);
  Ok();
  EXPECT_EQ(explain.AllowNextStep(), kxDoNotShowNext);
  EXPECT_EQ(Messages().back(), T(1093));

  // The path goes to the form after the page was shown, without being typed into the box. The box
  // is not touched between the two tries, so the form's path is what makes the second one pass.
  wizard().CSpathLan("M:\\Data\\ToviServer");
  EXPECT_EQ(explain.AllowNextStep(), kxShowNext);
  EXPECT_TRUE(wizard().UseMDrive());
  EXPECT_EQ(wizard().CSpathLan(), "M:\\Data\\ToviServer");
}

// The search tries each browsable host and keeps those that answer, a refusal with 5 included. PCF
// would answer but is not browsable, so it is not found. PC1 itself is listed only in
// client/server mode, where this computer may be the server.
TEST_F(PagesTest, SearchListsTheComputersThatAnswer) {
  lan_.AddHost("PC1").Guest(true);
  lan_.AddHost("PCB").Guest(true);
  lan_.AddHost("PCC").Fail(5);   // refuses: still there
  lan_.AddHost("PCD").Fail(64);  // gone from the network
  lan_.AddHost("PCE").Fail(53);
  lan_.AddHost("PCG").Fail(55);  // the network name went away
  lan_.AddHost("PCH").Fail(67);  // a name the network does not know
  lan_.AddHost("PCF").Guest(true).Browsable(false);
  struct Case {
    bool cs_mode;
    std::vector<std::string> listed;
  } cases[] = {{false, {"\\\\PCB", "\\\\PCC"}}, {true, {"\\\\PC1", "\\\\PCB", "\\\\PCC"}}};
  // Both passes use the same wizard and page, so DoActions must empty the list before filling it.
  // Otherwise the second pass would show 2 + 3 = 5 entries instead of 3.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cs_mode);
    wizard().CSmode(c.cs_mode);
    auto& machines = page<ctlMachines>(7);
    EXPECT_EQ(machines.DoActions(), kxShowStep);
    std::vector<std::string> listed;
    for (int32_t i = 0; i < machines.lstMachines.ListCount(); ++i)
      listed.push_back(machines.lstMachines.List(i));
    EXPECT_EQ(listed, c.listed);
    EXPECT_EQ(wizard().NrOfMachines(), static_cast<int16_t>(c.listed.size()));
    // Several: Next needs a choice.
    Ok();
    // In the second pass this also shows that refilling the list drops the earlier choice of index
    // 1.
    EXPECT_EQ(machines.AllowNextStep(), kxDoNotShowNext);
    EXPECT_EQ(Messages().back(), T(54));
    // Index 1 is PCC in the first pass and PCB in the second, because PC1 then takes index 0.
    machines.lstMachines.ListIndex(1);
    EXPECT_EQ(machines.AllowNextStep(), kxShowNext);
    EXPECT_EQ(wizard().Computer()->UncName(), c.listed[1]);
  }
}

// One page goes through three searches in a row: nobody, one computer, then a failing walk. Each
// DoActions has to undo what the search before it did to the labels and the list.
TEST_F(PagesTest, SearchWithOneOrNoComputerOrAFailingWalk) {
  wizard().CSmode(false);
  auto& machines = page<ctlMachines>(7);
  machines.Visible(true);
  // Nobody.
  EXPECT_EQ(machines.DoActions(), kxShowStepNoNext);
  EXPECT_EQ(machines.lblShortExpl.Caption(), T(52));
  EXPECT_EQ(machines.lblExplanation.Caption(), T(53));
  EXPECT_FALSE(machines.lstMachines.Visible());
  EXPECT_THAT(WizLog(), ::testing::Contains(::testing::HasSubstr(
                            "ctlMachines.DoActions: listcount=0; no computers found")));
  // One: taken without a choice.
  lan_.AddHost("PCB").Guest(true);
  // After the empty result Next must work again. The choice label is hidden because a single
  // computer needs no selection.
  EXPECT_EQ(machines.DoActions(), kxShowStep);
  EXPECT_FALSE(machines.lblSelectMachine.Visible());
  EXPECT_EQ(machines.AllowNextStep(), kxShowNext);
  EXPECT_EQ(wizard().MachineToConnectTo()->RemoteName(), "\\\\PCB");
  // The walk fails.
  struct Case {
    int32_t code;
    int16_t text;
  } cases[] = {{86, 109}, {1245, 109}, {1222 + 1, 111}};
  // 86 and 1245 share one explanation and 1223 has its own. Each is followed by an empty line and
  // the same closing text, 110.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    lan_.table().browse_fail = c.code;
    // The failure comes up in a plain message box, not in frmMessage, so Ok() would not answer it.
    user_.AnswerMsgBox(forms::vbOK);
    // Shown() grows over the whole test, so the count is taken anew before each search.
    const size_t before = user_.Shown().size();
    EXPECT_EQ(machines.DoActions(), kxShowStepNoNext);
    EXPECT_EQ(machines.lblExplanation.Caption(), T(c.text) + "\r\n\r\n" + T(110));
    EXPECT_GT(user_.Shown().size(), before) << "the failure is reported";
  }
}

// Before the page is shown, DoActions tries the computer without asking. The table maps the
// trial's outcome to showing the logon, skipping it or going back, and to the NeedToLogin flag
// left on the computer.
TEST_F(PagesTest, LogonPageFollowsTheTrial) {
  struct Case {
    const char* what;
    std::function<void(os::NetworkTable::Host&, PagesTest&)> set;
    int32_t result;
    // Checked apart from the result because going back with 67 still leaves the flag set, though
    // no logon page is shown.
    bool need_to_login;
  } cases[] = {
      {"always ask", [](auto&, PagesTest& t) { t.wizard().AskUP(true); }, kxShowStep, true},
      {"readable", [](auto& h, PagesTest&) { h.User("user", ""); }, kxSkipStep, false},
      {"1219", [](auto& h, PagesTest&) { h.Fail(1219); }, kxSkipStep, false},
      {"1311", [](auto& h, PagesTest&) { h.Fail(1311); }, kxSkipStep, false},
      {"asked by the registry",
       [](auto& h, PagesTest& t) {
         // The host is readable with this account, as in the "readable" case, which skips the
         // page. The registry value alone makes the difference here.
         h.User("user", "");
         t.reg_->SetLongValue(kHkcu, kKey, "ShowAuthDialog", 1);
       },
       kxShowStep, true},
      {"logon refused", [](auto&, PagesTest&) {}, kxShowStep, true},
      {"86", [](auto& h, PagesTest&) { h.Fail(86); }, kxShowStep, true},
      {"1396", [](auto& h, PagesTest&) { h.Fail(1396); }, kxShowStep, true},
      {"1231", [](auto& h, PagesTest&) { h.Fail(1231); }, kxSkipStep, false},
      {"2106", [](auto& h, PagesTest&) { h.Fail(2106); }, kxSkipStep, false},
      {"5", [](auto& h, PagesTest&) { h.Fail(5); }, kxShowStep, true},
      {"1244", [](auto& h, PagesTest&) { h.Fail(1244); }, kxShowStep, true},
      {"1326", [](auto& h, PagesTest&) { h.Fail(1326); }, kxShowStep, true},
      // Any other answer: reported, and the person goes back.
      {"67", [](auto& h, PagesTest&) { h.Fail(67); }, kxGoBack, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    wizard_.reset();
    // The registry outlives the wizard, so without this the value set by the registry case would
    // force the logon page in the cases after it.
    reg_->DeleteValueNameDataPair(kHkcu, kKey, "ShowAuthDialog");
    // A new table forgets the previous case's host, accounts and failure code. The host reference
    // must be taken after this line.
    lan_.table() = os::NetworkTable();
    auto& host = lan_.AddHost("SRV").Share("Data", tmp_.path() / "srv");
    fs::create_directories(tmp_.path() / "srv");
    // The case is applied before the wizard gets its computer, so both the host's answer and the
    // AskUP setting are there when DoActions runs.
    c.set(host, *this);
    auto machine = std::make_shared<dwNetResource>(g());
    machine->RemoteName("\\\\SRV");
    machine->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
    machine->IsNoNetworkRoot(true);
    wizard().MachineToConnectTo(machine);
    // The error report's box, answered once.
    if (c.result == kxGoBack) user_.AnswerMsgBox(forms::vbOK);
    EXPECT_EQ(page<ctlConnect>(8).DoActions(), c.result);
    EXPECT_EQ(wizard().Computer()->NeedToLogin(), c.need_to_login);
    if (std::string(c.what) == "1219") {
      EXPECT_THAT(
          WizLog(),
          ::testing::Contains(::testing::HasSubstr("error 1219 is ignored; logindialog skipped")));
    }
  }
}

// The checks run in order: user name, password, then a real connection. One failure of each kind
// comes before the logon that works.
TEST_F(PagesTest, TypedLogonIsTestedAndKeptInMemory) {
  lan_.AddHost("SRV").Share("Data", tmp_.path() / "srv").User("admin", "s3cret");
  auto machine = std::make_shared<dwNetResource>(g());
  machine->RemoteName("\\\\SRV");
  machine->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
  wizard().MachineToConnectTo(machine);
  auto& connect = page<ctlConnect>(8);
  EXPECT_EQ(connect.DoActions(), kxShowStep);
  connect.Visible(true);
  EXPECT_EQ(connect.txtPassword.Text(), "");
  // The three clicks are used up by the three refusals below, one each. The accepted logon at the
  // end shows no message.
  Ok(3);
  EXPECT_EQ(connect.AllowNextStep(), kxDoNotShowNext);  // no user
  connect.txtUsername.Text("admin");
  EXPECT_EQ(connect.AllowNextStep(), kxDoNotShowNext);  // no password
  connect.txtPassword.Text("wrong");
  EXPECT_EQ(connect.AllowNextStep(), kxDoNotShowNext);
  // The third text names the computer without its backslashes, "SRV", though its remote name is
  // "\\\\SRV".
  EXPECT_EQ(Messages(), (std::vector<std::string>{T(55), T(56), T(1127, "admin", "SRV")}));
  connect.txtPassword.Text("s3cret");
  EXPECT_EQ(connect.AllowNextStep(), kxShowNext);
  EXPECT_EQ(wizard().Computer()->UserID(), "admin");
  EXPECT_EQ(wizard().Computer()->Password(), "s3cret");
  // The log was written during a refused and an accepted logon, so both paths are covered by this
  // check.
  for (const std::string& line : WizLog()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
  // Shown again: the password box is empty.
  connect.Visible(false);
  connect.Visible(true);
  // The computer still holds the password after Next, but showing the page again does not put it
  // back in the box.
  EXPECT_EQ(connect.txtPassword.Text(), "");
}

// The typed logon's other answers: 1219 (already connected) takes it, a
// refused logon says so, any other answer keeps the page without a word.
TEST_F(PagesTest, TypedLogonTakesAnExistingConnectionAndKeepsThePageOnOtherAnswers) {
  const struct {
    int32_t code;
    int32_t result;
    size_t told;
  } cases[] = {{1219, kxShowNext, 0}, {1385, kxDoNotShowNext, 1}, {67, kxDoNotShowNext, 0}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    wizard_.reset();
    lan_.table() = os::NetworkTable();
    auto& host = lan_.AddHost("SRV").Share("Data", tmp_.path() / "srv").User("admin", "s3cret");
    fs::create_directories(tmp_.path() / "srv");
    auto machine = std::make_shared<dwNetResource>(g());
    machine->RemoteName("\\\\SRV");
    machine->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
    machine->IsNoNetworkRoot(true);
    wizard().MachineToConnectTo(machine);
    auto& connect = page<ctlConnect>(8);
    // The host has no guest access here and refuses the silent trial, which is what brings up the
    // page.
    ASSERT_EQ(connect.DoActions(), kxShowStep);
    connect.Visible(true);
    // The code is set only after DoActions. Set earlier, 1219 would skip the page and 67 would go
    // back, as in LogonPageFollowsTheTrial, and the typed logon would never be tried.
    host.Fail(c.code);
    connect.txtUsername.Text("admin");
    // This is not the account's password. With 1219 the logon is taken all the same, because the
    // answer comes before the password counts.
    connect.txtPassword.Text("other");
    if (c.told) Ok();
    // Messages from earlier cases are still in the list, so only the difference tells whether this
    // case said something.
    const size_t before = Messages().size();
    EXPECT_EQ(connect.AllowNextStep(), c.result);
    EXPECT_EQ(Messages().size(), before + c.told);
    if (c.result == kxShowNext) {
      EXPECT_EQ(wizard().Computer()->UserID(), "admin");
    }
  }
}

// The number of shares decides: none blocks Next, one is taken and the page skipped, several are
// listed for a choice.
TEST_F(PagesTest, SharesOfTheComputer) {
  // Starts a new wizard for the same computer. The pointer it returns lasts until the next call,
  // which destroys the wizard that owns the page.
  auto choose = [&](bool cs_mode) {
    wizard_.reset();
    wizard().CSmode(cs_mode);
    auto machine = std::make_shared<dwNetResource>(g());
    machine->RemoteName("\\\\PCB");
    machine->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
    machine->IsNoNetworkRoot(true);
    wizard().MachineToConnectTo(machine);
    return &page<ctlShares>(9);
  };
  auto& host = lan_.AddHost("PCB").Guest(true);
  ctlShares* shares = choose(false);
  EXPECT_EQ(shares->DoActions(), kxShowStepNoNext);
  EXPECT_EQ(shares->lblExplanation.Caption(), T(63, "\\\\PCB", "\\\\PCB", "\\\\PCB"));

  host.Share("Data", tmp_.path() / "pcb");
  shares = choose(false);
  EXPECT_EQ(shares->DoActions(), kxSkipStep);
  // The single share is stored with its full network path, so the next pages can use it as if the
  // person had chosen it.
  EXPECT_EQ(wizard().Computer()->Share(), "\\\\PCB\\Data");

  host.Share("Other", tmp_.path() / "other");
  shares = choose(true);
  EXPECT_EQ(shares->DoActions(), kxShowStep);
  EXPECT_EQ(shares->lblExplanation.Caption(), T(809));
  // The two modes word the page differently: client/server uses text 809 and hides this label,
  // while peer-to-peer names the computer in both texts.
  EXPECT_FALSE(shares->lblSelectShare.Visible());
  shares = choose(false);
  EXPECT_EQ(shares->DoActions(), kxShowStep);
  EXPECT_EQ(shares->lblExplanation.Caption(), T(60, "PCB"));
  EXPECT_EQ(shares->lblSelectShare.Caption(), T(62, "PCB"));
  // Shares are listed in the order they were added, so index 0 is "Data" and index 1 is "Other".
  shares->lstShares.ListIndex(1);
  EXPECT_EQ(shares->AllowNextStep(), kxShowNext);
  EXPECT_EQ(wizard().Computer()->Share(), "\\\\PCB\\Other");
}

// DoActions first tries to read the share and skips the page if that works. Both shares lie on the
// same folder, so the password is the only difference between them.
TEST_F(PagesTest, SharePasswordIsAskedOnlyForAnUnreadableShare) {
  fs::create_directories(tmp_.path() / "pcb");
  lan_.AddHost("PCB")
      .Guest(true)
      .Share("Open", tmp_.path() / "pcb")
      .Share("Locked", tmp_.path() / "pcb")
      .SharePassword("Locked", "pw");
  auto machine = std::make_shared<dwNetResource>(g());
  machine->RemoteName("\\\\PCB");
  machine->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
  machine->IsNoNetworkRoot(true);
  wizard().MachineToConnectTo(machine);
  auto& psw = page<ctlSharePassword>(10);
  wizard().Computer()->Share("\\\\PCB\\Open");
  EXPECT_EQ(psw.DoActions(), kxSkipStep);
  wizard().Computer()->Share("\\\\PCB\\Locked");
  EXPECT_EQ(psw.DoActions(), kxShowStep);
  psw.Visible(true);
  psw.txtPassword.Text("bad");
  user_.AnswerMsgBox(forms::vbOK);
  const size_t before = user_.Shown().size();
  EXPECT_EQ(psw.AllowNextStep(), kxDoNotShowNext);
  EXPECT_GT(user_.Shown().size(), before) << "a refused password is reported";
  // A refused password must leave this flag unset; it is set once the logon to the share has been
  // accepted.
  EXPECT_FALSE(wizard().Computer()->LoginToShare());
  psw.txtPassword.Text("pw");
  EXPECT_EQ(psw.AllowNextStep(), kxShowNext);
  EXPECT_TRUE(wizard().Computer()->LoginToShare());
  EXPECT_EQ(wizard().Computer()->SharePassword(), "pw");

  // The logon is answered with 1219 (another connection holds the host),
  // which counts as accepted, yet the share still cannot be read: the
  // password is kept for the share's logon, the person told, the page stays.
  lan_.AddHost("PCB").Share("Other", tmp_.path() / "pcb").SharePassword("Other", "pw2");
  // The flag is still true from "Locked". Clearing it lets the check at the end prove that this
  // logon set it again.
  wizard().Computer()->LoginToShare(false);
  wizard().Computer()->Share("\\\\PCB\\Other");
  ASSERT_EQ(psw.DoActions(), kxShowStep);
  psw.Visible(false);
  psw.Visible(true);
  // Adding a known name again gives the same host with its shares. The code is set after
  // DoActions, so it meets the password's logon and not the first reading of the share.
  lan_.AddHost("PCB").Fail(1219);
  psw.txtPassword.Text("pw2");
  Ok();
  EXPECT_EQ(psw.AllowNextStep(), kxDoNotShowNext);
  lan_.AddHost("PCB").Fail(0);
  const std::string unc = wizard().Computer()->UncName();
  const std::string user = dwNetwork(g().machine().network()).WNetGetUser();
  ASSERT_FALSE(Messages().empty());
  // The message joins two texts: the share that cannot be read on that computer, and the user name
  // in use there.
  EXPECT_EQ(Messages().back(), T(70, "\\\\PCB\\Other", unc) + "\r\n" + T(163, user, unc));
  EXPECT_TRUE(wizard().Computer()->LoginToShare());
  EXPECT_EQ(wizard().Computer()->SharePassword(), "pw2");
  EXPECT_THAT(WizLog(), ::testing::Contains(::testing::HasSubstr(
                            "ctlSharePassword.AllowNextStep: reading from share not possible")));
}

// The server folder's entries and the folders made for PC1.
TEST_F(PagesTest, ServerFolderGetsTheFolderPairs) {
  // Choosing the server folder makes PC1's own folder and, for each other computer's folder found,
  // one folder in each direction. With "PCB" present these are PCB\\PC1 and PC1\\PCB; "Logs" gets
  // none. A folder "pc1" counts as PC1's own, so no second one is made. "MyToviServer" is
  // accepted, but the same name in lower case is not.
  struct Case {
    const char* what;
    std::vector<std::string> files, folders;
    std::string server = "ToviServer";
    std::vector<std::string> made;  // relative to the server folder
    // Empty when the folder is accepted, else the number of the text that refuses it. A refusal
    // must also leave the folder without new sub-folders.
    std::string message;
  } cases[] = {
      {"others",
       {"CnfComputers.txt", "Tovimer.mdb"},
       {"Logs", "PCB"},
       "ToviServer",
       {"PCB\\PC1", "PC1", "PC1\\PCB"},
       ""},
      {"a stray file", {"CnfComputers.txt", "notes.txt"}, {"PCB"}, "ToviServer", {}, "773"},
      {"own folder in other case", {}, {"pca", "pc1"}, "ToviServer", {"pca\\PC1", "pc1\\pca"}, ""},
      {"empty", {}, {}, "MyToviServer", {"PC1"}, ""},
      {"lower case", {}, {}, "toviserver", {}, "814"},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case has its own parent folder, so the server folder is the only entry in it and index
    // 0 below picks it.
    const fs::path root = C() / ("srv" + std::to_string(++n)) / c.server;
    fs::create_directories(root);
    for (const auto& f : c.files) os::testing::WriteFile(root / f);
    for (const auto& d : c.folders) fs::create_directories(root / d);
    wizard_.reset();
    wizard().CSmode(true);
    // With the mapped-drive setting the page starts from a plain path on drive C, so this test
    // needs no host or share.
    wizard().UseMDrive(true);
    wizard().CSpathLan("C:\\srv" + std::to_string(n));
    auto& folder = page<ctlFolder>(11);
    ASSERT_EQ(folder.DoActions(), kxShowStep);
    folder.Visible(true);
    folder.dirFolders.ListIndex(0);
    if (!c.message.empty()) Ok();
    EXPECT_EQ(folder.AllowNextStep(), c.message.empty() ? kxShowNext : kxDoNotShowNext);
    std::vector<std::string> made;
    for (const auto& e : fs::recursive_directory_iterator(root)) {
      const std::string rel = fs::relative(e.path(), root).string();
      // Keeps the folders that were not there before the call. Files are passed over, so the test
      // tells nothing about files written there.
      if (e.is_directory() && std::find(c.folders.begin(), c.folders.end(), rel) == c.folders.end())
        made.push_back(rel);
    }
    std::vector<std::string> expected;
    for (std::string m : c.made) {
      // The table is written with backslashes, while the paths read from the disk use the host's
      // separator.
      std::replace(m.begin(), m.end(), '\\', '/');
      expected.push_back(m);
    }
    // A directory walk has no fixed order, so the comparison ignores it.
    EXPECT_THAT(made, ::testing::UnorderedElementsAreArray(expected));
    if (c.message == "773") {
      EXPECT_EQ(Messages().back(), T(773));
    } else if (c.message == "814") {
      EXPECT_EQ(Messages().back(), T(814, "ToviServer (" + T(893) + " Tovimer)"));
    }
  }
}

// The folder's contents settle what it is. "Prog" holds TovimerPro.dll, so its Data sub-folder is
// used and PC1 is made there. "data" in lower case passes when it holds CnfComputers.txt and is
// refused without that file.
TEST_F(PagesTest, PartnersDataFolderIsFoundByItsContents) {
  struct Case {
    const char* what;
    std::string folder;
    std::string file;
    std::string made;  // "": refused with 71
  } cases[] = {
      {"program folder", "Prog", "TovimerPro.dll", "Prog\\Data\\PC1"},
      {"data in lower case with the list", "data", "CnfComputers.txt", "data\\PC1"},
      {"data without the list", "data", "", ""},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const fs::path share = tmp_.path() / ("pcb" + std::to_string(++n));
    fs::create_directories(share / c.folder);
    if (c.file == "TovimerPro.dll") fs::create_directories(share / c.folder / "Data");
    if (!c.file.empty()) os::testing::WriteFile(share / c.folder / c.file);
    lan_.table() = os::NetworkTable();
    lan_.AddHost("PCB").Guest(true).Share("Share", share);
    wizard_.reset();
    g().gbCSmode = false;
    wizard().CSmode(false);
    // Fills in by hand what the pages for the computer and the share would have set, so the folder
    // page can be tested alone.
    wizard().Computer()->UncName("\\\\PCB");
    wizard().Computer()->Share("\\\\PCB\\Share");
    auto& folder = page<ctlFolder>(11);
    ASSERT_EQ(folder.DoActions(), kxShowStep);
    folder.Visible(true);
    folder.dirFolders.ListIndex(0);
    if (c.made.empty()) Ok();
    EXPECT_EQ(folder.AllowNextStep(), c.made.empty() ? kxDoNotShowNext : kxShowNext);
    if (c.made.empty()) {
      EXPECT_EQ(Messages().back(), T(71));
    } else {
      EXPECT_EQ(wizard().Computer()->RemotePath(), "\\\\PCB\\Share\\" + c.made);
      // Looks through PC1's own view of the network, which shows that the stored path leads to the
      // folder that was made.
      EXPECT_TRUE(pc_.files().FolderExists("\\\\PCB\\Share\\" + c.made));
    }
  }
}

TEST_F(PagesTest, LocalFolderIsTestedWithAFileOfItsOwn) {
  const fs::path local = C() / "Shared" / "Tovimer_Data";
  fs::create_directories(local);
  // The page tests a folder by writing a file to it. A user's file with a likely name must survive
  // that unchanged.
  os::testing::WriteFile(local / "test.txt", "the user's own");
  g().gbCSmode = false;
  wizard().CSmode(false);
  wizard().P2PdataPath("");
  auto& page3 = page<ctlLocalFld>(3);
  EXPECT_EQ(page3.DoActions(), kxShowStep);
  page3.Visible(true);
  // The folder holding Tovimer_Data gives its sub-folder.
  page3.dirFolders.Path("C:\\Shared");
  EXPECT_EQ(page3.AllowNextStep(), kxShowNext);
  // The person chose C:\\Shared, but the path kept is the data folder inside it.
  EXPECT_EQ(wizard().P2PdataPath(), "C:\\Shared\\Tovimer_Data");
  EXPECT_EQ(os::testing::ReadFile(local / "test.txt"), "the user's own");
  // Exactly one entry is left, the user's file, so the page has removed the file it wrote for the
  // test.
  EXPECT_EQ(std::distance(fs::directory_iterator(local), fs::directory_iterator()), 1);
  // "\data" in lower case is not the data folder here.
  fs::create_directories(C() / "x" / "data");
  os::testing::WriteFile(C() / "x" / "data" / "CnfComputers.txt");
  page3.dirFolders.Path("C:\\x\\data");
  Ok();
  EXPECT_EQ(page3.AllowNextStep(), kxDoNotShowNext);
  EXPECT_EQ(Messages().back(), T(814, "Tovimer_Data"));
}

// With a saved folder that exists, the page opens without the folder list and its button offers a
// change. Cancelling the question must leave both the view and the saved folder as they were, so
// Next still works.
TEST_F(PagesTest, SavedDataFolderShowsTheInfoViewUntilChanged) {
  fs::create_directories(C() / "Tovimer_Data");
  g().gbCSmode = false;
  wizard().CSmode(false);
  wizard().P2PdataPath("C:\\Tovimer_Data");
  auto& page3 = page<ctlLocalFld>(3);
  page3.DoActions();
  page3.Visible(true);
  EXPECT_FALSE(page3.dirFolders.Visible());
  EXPECT_EQ(page3.cmdCreateFld.Caption(), T(1080));
  user_.On("frmMessage").Click("cmdCancel");
  page3.cmdCreateFld.OnClick();
  EXPECT_FALSE(page3.dirFolders.Visible());
  EXPECT_EQ(page3.AllowNextStep(), kxShowNext);
}

// The share is C:\\Share on PC1 itself, so a local path could be the server folder under another
// name. C:\\Local\\ToviServer is a different folder on disk from C:\\Share\\ToviServer and is
// still refused: the part of the path after the share is what matches. When the server folder is
// the share itself, a path below C:\\Share is refused.
TEST_F(PagesTest, LocalFolderOnTheServerComputerIsNotTheServerFolder) {
  fs::create_directories(C() / "Share" / "ToviServer");
  fs::create_directories(C() / "Local" / "ToviServer");
  fs::create_directories(C() / "Share" / "Local");
  lan_.AddHost("PC1").Guest(true).Share("Share", C() / "Share");
  struct Case {
    std::string server;
    std::string local;
    bool refused;
  } cases[] = {
      {"\\\\PC1\\Share\\ToviServer", "C:\\Local\\ToviServer", true},
      {"\\\\PC1\\Share\\ToviServer", "C:\\Local", false},
      // The server folder is the share itself.
      {"\\\\PC1\\Share", "C:\\Share\\Local", true},
      {"\\\\PC1\\Share", "C:\\Local", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.server + " " + c.local);
    wizard();
    // PC1 is named as its own server, which is the situation these checks are about. As with the
    // saved server name, a first wizard stores it and a second one loads it.
    g().goComputers->CSsrvName("PC1");
    wizard_->Unload();
    wizard_.reset();
    wizard().CSmode(true);
    wizard().CSpathLan(c.server);
    wizard().Computer()->Share("\\\\PC1\\Share");
    // The same class serves two steps: 14 for the local folder in client/server mode and 3 for the
    // peer-to-peer data folder. The two keep their result in different wizard properties,
    // CSlocalPath and P2PdataPath.
    auto& page14 = page<ctlLocalFld>(14);
    page14.DoActions();
    page14.Visible(true);
    page14.dirFolders.Path(c.local);
    if (c.refused) Ok();
    EXPECT_EQ(page14.AllowNextStep(), c.refused ? kxDoNotShowNext : kxShowNext);
    if (c.refused) {
      EXPECT_EQ(Messages().back(), T(661));
    }
  }
}

// The share can be read but not written, so the page can only notice the problem by trying to
// write. The path must not be kept, and nothing may be left behind.
TEST_F(PagesTest, LocalFolderThatCannotBeWrittenIsRefused) {
  fs::create_directories(tmp_.path() / "ro");
  lan_.AddHost("NAS").Guest(true).Share("Files", tmp_.path() / "ro").ReadOnly("Files");
  wizard().CSmode(true);
  auto& page14 = page<ctlLocalFld>(14);
  page14.DoActions();
  page14.Visible(true);
  page14.dirFolders.Path("\\\\NAS\\Files");
  Ok();
  EXPECT_EQ(page14.AllowNextStep(), kxDoNotShowNext);
  EXPECT_EQ(Messages().back(), T(895, "\\\\NAS\\Files"));
  EXPECT_EQ(wizard().CSlocalPath(), "");
  EXPECT_TRUE(fs::is_empty(tmp_.path() / "ro"));
}

// Cloud mode from the welcome to Finish on the real pages, by the person's
// clicks alone.
TEST_F(PagesTest, CloudModeRunsToFinish) {
  // PCB already has a folder here, so the run must also make the pairs between PCB and PC1.
  fs::create_directories(C() / "Cloud" / "ToviServer" / "PCB");
  // A first run: nothing configured yet.
  g().gbCSmode = false;
  g().geConnectMode = 9;
  Script& s = user_.On("frmWizard");
  s.Click("cmdNext");                             // welcome
  s.Click("ctlMode1.optCloud").Click("cmdNext");  // mode
  s.Click("cmdNext");                             // no alternative name
  // The folder is looked up by its full path because its place in the list depends on what else
  // drive C holds. Once it is opened the list shows its contents, so index 0 in the next step is
  // ToviServer.
  s.Do("open the cloud folder", [](forms::Form& f) {
    auto* list = dynamic_cast<forms::DirListBox*>(f.FindControl("ctlFolder1.dirFolders"));
    for (int32_t i = 0; list && i < list->ListCount(); ++i)
      if (list->List(i) == "C:\\Cloud") return list->UserOpen(i);
    return false;
  });
  s.Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
  s.Snapshot().Click("cmdFinish");
  // The window is shown without waiting, so the call returns and the loop below can play the
  // queued clicks.
  g().ShowToviWindow(wizard(), WindowWait::kNo, WindowOnTop::kBriefly);
  // Gives up after 200 rounds of 20 ms, 4 seconds in all, so a step that never completes fails the
  // test instead of hanging it.
  for (int i = 0; i < 200 && wizard_->IsLoaded(); ++i) {
    pc_.loop().DoEvents();
    pc_.loop().Sleep(20);
  }
  ASSERT_FALSE(wizard_->IsLoaded());
  EXPECT_FALSE(wizard_->WizardCanceled);
  const fs::path server = C() / "Cloud" / "ToviServer";
  for (const char* f : {"PCB/PC1", "PC1", "PC1/PCB"})
    EXPECT_TRUE(fs::is_directory(server / f)) << f;
  const std::string cnf = os::testing::ReadFile(server / "CnfComputers.txt");
  // This computer's line, with an empty friendly name and prefix.
  EXPECT_THAT(
      cnf, ::testing::MatchesRegex("L[0-9]+=PC1#\\$OldName=PC1#\\$FriendlyName=#\\$Prefix=\r\n"));
  EXPECT_EQ(reg_->GetLongValue(kHkcu, kKey, "CloudMode", true), 1);
  EXPECT_EQ(reg_->GetLongValue(kHkcu, kKey, "CSMode", true), 1);
  EXPECT_EQ(reg_->GetStringValue(kHkcu, kKey, "CSsrvPath", false), "C:\\Cloud\\ToviServer");
  // With no server computer chosen in cloud mode, this computer's own name is stored as the
  // server.
  EXPECT_EQ(reg_->GetStringValue(kHkcu, kKey, "CSsrvName", false), "PC1");
}

// A step of the person's that opens the folder of that name in a list.
bool OpenNamed(forms::Form& f, const std::string& list_name, const std::string& folder) {
  // The cast gives null when the control is absent or of another kind; the loop then does not run
  // and the step reports false. The comparison is with the full path, such as "C:\\Shared", not
  // the bare folder name.
  auto* list = dynamic_cast<forms::DirListBox*>(f.FindControl(list_name));
  for (int32_t i = 0; list && i < list->ListCount(); ++i)
    if (list->List(i) == folder) return list->UserOpen(i);
  return false;
}

TEST_F(PagesTest, LanModeRunsToFinishWithAServerAskingForALogon) {
  const fs::path data = tmp_.path() / "srv";
  fs::create_directories(data / "ToviServer" / "PCB");
  // There is no guest access, so the silent trial fails and the logon page has to appear in this
  // run.
  lan_.AddHost("SRV").Share("Data", data).User("admin", "s3cret");
  Script& s = user_.On("frmWizard");
  s.Click("cmdNext");                          // welcome
  s.Click("ctlMode1.optCS").Click("cmdNext");  // mode
  s.Click("cmdNext");                          // no alternative name
  s.Click("ctlServerType1.optLan").Click("cmdNext");
  s.Type("ctlExplain1.txtMachine", "SRV").Click("cmdNext");
  s.Type("ctlConnect1.txtUsername", "admin").Type("ctlConnect1.txtPassword", "s3cret");
  s.Click("cmdNext");
  // No clicks are queued for the share or its password: the single share is taken without asking,
  // and it can be read after the logon.
  s.Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
  s.Click("ctlLocalFld1.cmdCreateFld").Click("cmdNext");
  s.Snapshot().Click("cmdFinish");
  // The answers for frmMessage are queued apart from those for frmWizard, so this may stand after
  // the wizard's clicks even though the message appears before Finish.
  Ok();  // the local folder is made
  g().ShowToviWindow(wizard(), WindowWait::kNo, WindowOnTop::kBriefly);
  for (int i = 0; i < 200 && wizard_->IsLoaded(); ++i) {
    pc_.loop().DoEvents();
    pc_.loop().Sleep(20);
  }
  ASSERT_FALSE(wizard_->IsLoaded());
  EXPECT_FALSE(wizard_->WizardCanceled);
  for (const char* f : {"PCB/PC1", "PC1", "PC1/PCB"})
    EXPECT_TRUE(fs::is_directory(data / "ToviServer" / f)) << f;
  EXPECT_TRUE(fs::is_directory(C() / "Tovimer_local"));
  const clsComputers& comps = *g().goComputers;
  EXPECT_EQ(comps.CSsrvName(), "SRV");
  // The stored path is put together from the typed computer, its only share and the highlighted
  // folder.
  EXPECT_EQ(comps.CSsrvPath(), "\\\\SRV\\Data\\ToviServer");
  EXPECT_EQ(comps.CSlocalPath(), "C:\\Tovimer_local");
  EXPECT_EQ(comps.CSsrvUsername(), "admin");
  EXPECT_EQ(comps.CSsrvPsw(), "s3cret");
  for (const std::string& line : WizLog()) EXPECT_EQ(line.find("s3cret"), std::string::npos);
}

TEST_F(PagesTest, PeerToPeerRunsToFinishWithTwoPartners) {
  fs::create_directories(C() / "Shared");
  for (const char* name : {"PCB", "PCC"}) {
    const fs::path share = tmp_.path() / name;
    fs::create_directories(share / "Tovimer_Data");
    // Both partners accept the user "user" with an empty password, as in the "readable" case of
    // LogonPageFollowsTheTrial, so the script has no logon step.
    lan_.AddHost(name).Share("Share", share).User("user", "");
  }
  g().gbCSmode = false;
  g().geConnectMode = 3;
  Script& s = user_.On("frmWizard");
  s.Click("cmdNext");
  s.Click("ctlMode1.optPtP").Click("cmdNext");
  s.Click("ctlP2PaskLocFld1.rbNo").Click("cmdNext");
  s.Do("open C:\\Shared",
       [](forms::Form& f) { return OpenNamed(f, "ctlP2PdataFld.dirFolders", "C:\\Shared"); });
  s.Click("ctlP2PdataFld.cmdCreateFld").Click("cmdNext");
  for (int32_t partner = 0; partner < 2; ++partner) {
    s.Click("cmdNext");  // an empty name: search the network
    // Index 0 is PCB and index 1 is PCC. The second round counts on PCB still being listed after
    // it was set up, or index 1 would not be PCC.
    s.Select("ctlMachines1.lstMachines", partner).Click("cmdNext");
    s.Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
    // After the first partner the person asks for another one. After the second the script goes
    // straight to Finish.
    if (partner == 0) s.Click("ctlAskNext1.optYes").Click("cmdNext");
  }
  s.Snapshot().Click("cmdFinish");
  Ok();  // the data folder is made
  g().ShowToviWindow(wizard(), WindowWait::kNo, WindowOnTop::kBriefly);
  for (int i = 0; i < 300 && wizard_->IsLoaded(); ++i) {
    pc_.loop().DoEvents();
    pc_.loop().Sleep(20);
  }
  ASSERT_FALSE(wizard_->IsLoaded());
  EXPECT_FALSE(wizard_->WizardCanceled);
  EXPECT_EQ(g().goComputers->P2PdataPath(), "C:\\Shared\\Tovimer_Data");
  EXPECT_TRUE(fs::is_directory(C() / "Shared" / "Tovimer_Data"));
  // Each partner's data folder has received a folder for PC1, which shows that both rounds took
  // effect and not just the last.
  for (const char* name : {"PCB", "PCC"})
    EXPECT_TRUE(fs::is_directory(tmp_.path() / name / "Tovimer_Data" / "PC1")) << name;
}

}  // namespace
}  // namespace tov
