/*
 * Runs the connection wizard on a simulated PC and checks which steps it shows, what it leaves in
 * the registry and what it logs. A walk is set up in advance: the engine's globals first, then the
 * answers of the scripted pages, then the person's queue of clicks and checks. Drive then shows
 * the form and pumps the loop while that queue plays. Results are read afterwards from the
 * snapshots, the registry, the two log files, the service events and the sink's calls. Tests with
 * a table of cases build a new WizardWorld for each case, so nothing stored by one walk reaches
 * the next.
 */
#include "engine/wizards/frmWizard.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/wizards/WizConnectGeneral.h"
#include "engine/wizards/WizardPages.h"
#include "engine/wizards/Wizards_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

using forms::testing::Script;
using ::testing::Contains;
using ::testing::ElementsAreArray;
using ::testing::Not;
using testing::ScriptedPage;

using os::testing::kHkcu;
using os::testing::kKey;

// The engine the add-in started on PC1, with its manager, and the person
// at PC1 going through the wizard.
class WizardWorld {
 public:
  // The initializers depend on each other from left to right: the LAN lives in the temporary
  // folder, the machine belongs to the LAN, and the scripted user works at that machine. C++ runs
  // them in the order the members are declared, so the declarations below have to keep this order.
  WizardWorld() : lan_(tmp_.path()), pc_(lan_.AddMachine({.name = "PC1"})), user_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    services_ = std::make_shared<testing::FakeServices>();
    engine_ = clsInt::Create(pc_, services_);
    sink_ = std::make_shared<testing::RecordingSink>();
    engine_->Advise(sink_);
    // The assignments that follow come after InitSharedGlobals and so have the last word over
    // whatever it sets. Together they describe the starting point of a plain test: client-server
    // mode with connect mode 0, which the step table below calls the LAN server, and an object in
    // goOutl, which the wizard-only tests take away again.
    g().InitSharedGlobals(false, "");
    g().goManager = services_->NewManager(g());
    g().goOutl = std::make_shared<Object>();
    g().gbCSmode = true;
    g().geConnectMode = 0;
    reg_ = std::make_unique<apiRegistry>(pc_.registry());
  }
  ~WizardWorld() {
    // A walk may end with the wizard still open, so it is unloaded here. The wizard works on
    // globals owned by the engine and therefore has to go before engine_; goInt is reset through
    // g(), which needs engine_ too.
    if (wizard_ && wizard_->IsLoaded()) wizard_->Unload();
    wizard_.reset();
    g().goInt.reset();
    engine_.reset();
  }

  SrvGlobals& g() { return engine_->globals(); }
  frmWizard& wizard() {
    // The form is made at first use, so a test can still change the globals before it exists.
    // After wizard_.reset() the next call makes a new form with new pages.
    if (!wizard_) wizard_ = std::make_shared<frmWizard>(g(), testing::MakeTestWizardPage);
    return *wizard_;
  }
  // Asking for a page creates the wizard if there is none. The answers belong to that wizard's
  // pages, so they have to be set again after wizard_.reset().
  ScriptedPage& page(int16_t step) { return *testing::Scripted(wizard(), step); }
  Script& Person() { return user_.On("frmWizard"); }
  // Opens the wizard as its openers do and lets the person act.
  void Drive() {
    // The window is shown without waiting, so control comes back here at once and the loop below
    // does the pumping. Everything the person is to do must be queued before this call.
    g().ShowToviWindow(wizard(), WindowWait::kNo, WindowOnTop::kBriefly);
    // The wait ends when the form unloads or after 200 rounds. The second limit is the normal end
    // for walks that stop in the middle; the form then stays loaded, and the test can still read
    // its state.
    for (int i = 0; i < 200 && wizard_->IsLoaded(); ++i) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(20);
    }
  }
  // The step of the page each snapshot shows.
  std::vector<int> StepsSeen() const {
    std::vector<int> steps;
    for (const forms::testing::ShownRecord& r : user_.Snapshots()) {
      // The page is recognised by the first control with a dot in its name, whose part before the
      // dot is looked up in kPageNames. For example ctlMode1.optCS gives ctlMode1, which is index
      // 1 and so step 1. A snapshot without a dotted name counts as -1, and an unknown page name
      // as the size of the list, so neither can pass for a real step.
      int step = -1;
      for (const forms::testing::ShownControl& c : r.controls) {
        const size_t dot = c.name.find('.');
        if (dot == std::string::npos) continue;
        const auto& names = frmWizard::kPageNames;
        step = static_cast<int>(std::find(names.begin(), names.end(), c.name.substr(0, dot)) -
                                names.begin());
        break;
      }
      steps.push_back(step);
    }
    return steps;
  }
  // A check at this step of the person's way; it fails the test there.
  static Script& At(Script& s, int16_t step, bool back_enabled) {
    return s.Do("be at step " + std::to_string(step), [step, back_enabled](forms::Form& f) {
      // The cast relies on the script having been queued for frmWizard, as Person() does. Both
      // expectations report a failure, but only the step decides the returned value: a wrong Back
      // button is recorded without making the check itself return false.
      auto& w = static_cast<frmWizard&>(f);
      EXPECT_EQ(w.CurrentStep(), step);
      EXPECT_EQ(w.cmdBack.Enabled(), back_enabled) << "at step " << step;
      return w.CurrentStep() == step;
    });
  }
  static Script& Next(Script& s, int times = 1) {
    // The snapshot is taken before the click, so n calls record the n pages that are left and not
    // the one arrived at. A test that wants the last page in StepsSeen has to add a Snapshot of
    // its own.
    for (int i = 0; i < times; ++i) s.Snapshot().Click("cmdNext");
    return s;
  }
  std::vector<std::string> WizLog() {
    // The host name PC1 is part of the file name, and so are both logs found under it even in
    // walks that give the computer an alternative name.
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_zorwiz.log", true);
  }
  std::vector<std::string> MainLog() {
    return testing::ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
  }
  int32_t Long(const std::string& name, const std::string& key = kKey) {
    // Reads through the test's own registry object, not through the wizard, so it also works once
    // the form is unloaded. The tests expect -1 for a name that nothing has written, which keeps
    // it apart from a stored 0.
    return reg_->GetLongValue(kHkcu, key, name, true);
  }
  std::string Str(const std::string& name, const std::string& key = kKey) {
    return reg_->GetStringValue(kHkcu, key, name, false);
  }
  std::vector<std::string> SetGlobals() const {
    std::vector<std::string> out;
    // rfind with position 0 can match only at the start, so this is a prefix test that leaves out
    // the sink's other calls.
    for (const std::string& c : sink_->calls)
      if (c.rfind("SetGlobal(", 0) == 0) out.push_back(c);
    return out;
  }
  // The list is shared with the fake services and keeps growing over several wizards in one world.
  // A test that counts events per run has to clear it first.
  std::vector<std::string>& events() { return *services_->events; }
  std::string Decrypt(const std::string& stored) {
    // The cipher is built from the engine's own globals, because a stored password can be compared
    // only after decrypting it with the same ciphlet.
    clsEncrypt cipher(g().encryptSink(), g().ciphlet, false);
    return cipher.Decrypt(stored);
  }
  // The FTP logon page's connected component, as page 12 hands it over.
  void FtpLogon() {
    page(12).allow_next = [this](frmWizard& w) {
      w.FtpSrvName("ftp.example");
      w.FTPuserName("pc1user");
      w.FTPpsw("ftp-secret");
      w.FTPnoPassive(true);
      auto ftp = std::make_shared<os::ftp::Ftpx>(pc_);
      // Finished actions are collected in the world and not in the wizard, so a test can still
      // look for the disconnect after the form has gone.
      ftp->Done = [this](int16_t method, int32_t, const std::string&) {
        ftp_done_.push_back(method);
      };
      w.Ftpx(ftp);
      return kxShowNext;
    };
    page(13).allow_next = [](frmWizard& w) {
      w.FTPsrvPath("/data/ToviServer");
      return kxShowNext;
    };
  }
  // The server the LAN pages settle on, with or without a logon.
  void LanServer(bool logon) {
    // User name and password are filled in even when no logon is needed. That lets a test show
    // that Finish leaves the stored logon alone in that case, instead of merely having nothing to
    // write.
    page(8).allow_next = [logon](frmWizard& w) {
      w.Computer()->Name("SERVER");
      w.Computer()->NeedToLogin(logon);
      w.Computer()->UserID("srvuser");
      w.Computer()->Password("srv-secret");
      w.Computer()->FriendlyName("Office server");
      return kxShowNext;
    };
    page(11).allow_next = [](frmWizard& w) {
      w.CSpathLan("\\\\SERVER\\Data\\ToviServer");
      return kxShowNext;
    };
    page(14).allow_next = [](frmWizard& w) {
      w.CSlocalPath("C:\\ToviLocal");
      return kxShowNext;
    };
  }

  // Members are destroyed from the bottom up, so the folder and the LAN outlast what uses them.
  // pc_ is only a reference to a machine owned by lan_.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::Machine& pc_;
  forms::testing::ScriptedUi user_;
  std::shared_ptr<testing::FakeServices> services_;
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<testing::RecordingSink> sink_;
  std::unique_ptr<apiRegistry> reg_;
  std::shared_ptr<frmWizard> wizard_;
  std::vector<int16_t> ftp_done_;
};

// Inheriting from the world gives a TEST_F one ready world as its own members. Plain TESTs make
// their own worlds and use this class only to reach the static helpers, as in WizardTest::Next.
class WizardTest : public ::testing::Test, public WizardWorld {};

// Each walk is compared with the full list of steps in the order shown. Step 15 is missing from
// all the lists because its page answers kxSkipStep; the counter proves that it was passed
// through, once for each partner or server half that needs it.
TEST_F(WizardTest, EachModeShowsItsSteps) {
  struct Case {
    const char* mode;
    bool cs_mode;
    int32_t connect_mode;
    std::function<void(WizardWorld&, Script&)> walk;
    std::vector<int> seen;
    int silent_registrations;
  } cases[] = {
      {"peer-to-peer, two computers, yes on 16",
       false,
       3,
       [](WizardWorld& t, Script& s) {
         t.page(7).allow_next = [](frmWizard& w) {
           // With two computers there is one partner after the first, so question 16 comes once.
           // The second round through steps 6 to 11 goes straight on to 17.
           w.NrOfMachines(2);
           return kxShowNext;
         };
         // The two clicks on Next record steps 0 and 1, and the choice is made on step 2. The
         // eight that follow record 2, 3 and 6 to 11, and the last seven record 16 and 6 to 11
         // again. The closing Snapshot adds 17, which makes the 18 entries of the list.
         Next(s, 2).Click("ctlP2PaskLocFld1.rbNo");
         Next(s, 8).Click("ctlAskNext1.optYes");
         Next(s, 7).Snapshot();
       },
       {0, 1, 2, 3, 6, 7, 8, 9, 10, 11, 16, 6, 7, 8, 9, 10, 11, 17},
       2},
      {"cloud",
       true,
       9,
       [](WizardWorld&, Script& s) { Next(s, 4).Snapshot(); },
       {0, 1, 4, 11, 17},
       0},
      {"LAN server",
       true,
       0,
       [](WizardWorld&, Script& s) { Next(s, 11).Snapshot(); },
       {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 14, 17},
       1},
      {"FTP server",
       true,
       0,
       [](WizardWorld&, Script& s) {
         Next(s, 3).Click("ctlServerType1.optFTP");
         Next(s, 4).Snapshot();
       },
       {0, 1, 4, 5, 12, 13, 14, 17},
       1},
      {"LAN and FTP",
       true,
       0,
       [](WizardWorld&, Script& s) {
         // With both servers chosen, the LAN steps 6 to 11 and 14 come first and the FTP steps 12
         // and 13 after them. Step 14 is not asked a second time, yet the silent registration runs
         // twice.
         Next(s, 3).Click("ctlServerType1.optBoth");
         Next(s, 10).Snapshot();
       },
       {0, 1, 4, 5, 6, 7, 8, 9, 10, 11, 14, 12, 13, 17},
       2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    WizardWorld t;
    t.g().gbCSmode = c.cs_mode;
    t.g().geConnectMode = c.connect_mode;
    int registrations = 0;
    // The script counts and then skips, so the page does its work without being shown. It has to
    // be set on this case's wizard before Drive.
    t.page(15).do_actions = [&registrations](frmWizard&) {
      ++registrations;
      return kxSkipStep;
    };
    t.FtpLogon();
    Script& s = t.Person();
    c.walk(t, s);
    t.Drive();
    EXPECT_EQ(t.StepsSeen(), c.seen);
    EXPECT_EQ(registrations, c.silent_registrations);
    // The last page offers Finish only.
    EXPECT_EQ(t.wizard().CurrentStep(), 17);
    EXPECT_TRUE(t.wizard().cmdFinish.Enabled());
    EXPECT_FALSE(t.wizard().cmdNext.Enabled());
  }
}

TEST_F(WizardTest, RefusalsKeepThePageAndBackSwitchesSkippedStepsOnAgain) {
  page(6).allow_next = [n = 0](frmWizard&) mutable {
    static constexpr int32_t kAnswers[] = {kxDoNotShowNext, kxGoBack, kxSkipNextStep};
    // The counter lives in the lambda and stops at the last entry: the first call refuses with
    // kxDoNotShowNext, the second with kxGoBack, and the third and later ones give kxSkipNextStep.
    // So when page 6 is left a second time after Back, step 7 is passed over again.
    return kAnswers[std::min(n++, 2)];
  };
  auto pointer_reset = [](forms::Form& f) { return f.MousePointer() == forms::vbDefault; };
  Script& s = Person();
  Next(s, 4);
  At(s, 6, true).Click("cmdNext");
  At(s, 6, true).Do("see the pointer reset", pointer_reset).Click("cmdNext");
  At(s, 6, true).Click("cmdNext");
  // Page 6 answered 2: step 7 is passed over.
  At(s, 8, true).Do("see step 7 off", [](forms::Form& f) {
    return !static_cast<frmWizard&>(f).StepActive(7);
  });
  s.Click("cmdBack");
  At(s, 6, true).Do("see step 7 on", [](forms::Form& f) {
    return static_cast<frmWizard&>(f).StepActive(7);
  });
  // These six clicks leave steps 6, 8, 9, 10, 11 and 14. Together with the first four pages they
  // make up the ten snapshots checked below; the refused clicks on page 6 use Click alone and add
  // none.
  Next(s, 6);
  // Going back from 17 lands on 14, the last page that was shown, and on the way the skipped steps
  // 15 and 16 have to become active again. Otherwise the next way forward would pass them without
  // asking their pages.
  At(s, 17, true).Click("cmdBack");
  At(s, 14, true).Do("see steps 15 and 16 on", [](forms::Form& f) {
    auto& w = static_cast<frmWizard&>(f);
    return w.StepActive(15) && w.StepActive(16);
  });
  s.Click("cmdNext");
  At(s, 17, true).Do("see step 16 off", [](forms::Form& f) {
    return !static_cast<frmWizard&>(f).StepActive(16);
  });
  Drive();
  EXPECT_EQ(StepsSeen(), (std::vector<int>{0, 1, 4, 5, 6, 8, 9, 10, 11, 14}));
  // The welcome as it first shows: captions and the pages' common place.
  const auto& first = user_.Snapshots().at(0);
  EXPECT_EQ(first.caption, g().lang->GetStr(30));
  EXPECT_EQ(first.Text("cmdNext"), g().lang->GetStr(3));
  EXPECT_EQ(first.Text("cmdBack"), g().lang->GetStr(4));
  EXPECT_EQ(first.Text("ctlStart1.lblStepname"), g().lang->GetStr(43));
  EXPECT_EQ(first.Control("ctlStart1")->at, (forms::Rect{60, 60, 7230, 5070}));
  EXPECT_EQ(first.Control("cmdFinish")->at, (forms::Rect{5880, 5370, 1272, 312}));
  EXPECT_EQ(first.Control("Line1")->at.width, 7350);
}

TEST_F(WizardTest, LanAndFtpBackFromTheFtpLogonAndFromTheFtpFolder) {
  LanServer(false);
  Script& s = Person();
  Next(s, 3).Click("ctlServerType1.optBoth");
  Next(s, 8);
  // Reached going forward: Back leads into the LAN half.
  At(s, 12, true).Click("cmdBack");
  At(s, 11, true).Click("cmdNext");
  At(s, 14, true).Click("cmdNext");
  At(s, 12, true).Click("cmdNext");
  At(s, 13, true).Click("cmdBack");
  // The LAN half is saved: Back stops here.
  At(s, 12, false).Click("cmdNext");
  At(s, 13, true).Click("cmdNext");
  // Step 17 also has Back disabled here, unlike at the end of the LAN walk above, where 14 can
  // still be reached.
  At(s, 17, false);
  Drive();
  const std::vector<std::string> log = WizLog();
  // The walk goes from the LAN half into the FTP half twice because of the first Back, and the log
  // has to show two saves accordingly.
  EXPECT_EQ(std::count(log.begin(), log.end(),
                       "frmWizard.SaveLANSettings: SERVER config info saved to reg"),
            2);
}

// Partners of a peer-to-peer run: each gets its own name and ID on the
// network pages.
void NamePartners(WizardWorld& t, int16_t machines) {
  t.page(3).allow_next = [](frmWizard& w) {
    w.P2PdataPath("C:\\Tovimer_Data");
    return kxShowNext;
  };
  t.page(7).allow_next = [machines](frmWizard& w) {
    // Numbers start at 2 because PC1 is the computer running the wizard. With no partner finished
    // this gives PC2 and P002, with one finished PC3 and P003. The length of the list is what
    // makes each round's name and ID distinct.
    const std::string n = std::to_string(w.FinishedComputers().size() + 2);
    w.Computer()->Name("PC" + n);
    w.Computer()->ID("P00" + n);
    // Zero leaves the number of machines untouched, which stands for a network page that never
    // reported how many computers it found.
    if (machines > 0) w.NrOfMachines(machines);
    return kxShowNext;
  };
}

// The list asked has one entry per partner and tells whether question 16 follows it. Three
// machines give two questions and then none, one machine gives none, and with an unknown number
// the question keeps coming until the person answers no.
TEST(WizardPeers, TheNextPartnerQuestionFollowsTheComputersFound) {
  struct Case {
    int16_t machines;  // 0: page 7 never set it
    std::vector<bool> asked;
  } cases[] = {{3, {true, true, false}}, {1, {false}}, {0, {true, true, true}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.machines);
    WizardWorld t;
    t.g().gbCSmode = false;
    t.g().geConnectMode = 3;
    NamePartners(t, c.machines);
    Script& s = t.Person();
    WizardTest::Next(s, 2).Click("ctlP2PaskLocFld1.rbNo");
    WizardTest::Next(s, 2);
    for (size_t partner = 0; partner < c.asked.size(); ++partner) {
      WizardTest::Next(s, 6);
      if (!c.asked[partner]) continue;
      // Yes is chosen as long as the table has another partner. In the case 0 the third question
      // is the last entry, so it is answered with no and the walk ends on 17.
      const bool more = partner + 1 < c.asked.size();
      s.Snapshot();
      // The page keeps the earlier answer: the person changes it.
      s.Click(more ? "ctlAskNext1.optYes" : "ctlAskNext1.optNo");
      s.Click("cmdNext");
      // A new partner's round starts with Back disabled, so the person cannot return from it into
      // the partner already finished.
      if (more) WizardTest::At(s, 6, false);
    }
    WizardTest::At(s, 17, true);
    t.Drive();
    std::vector<std::string> named;
    // Control gives null for a page that lacks this label, so only the snapshots of step 16 are
    // collected.
    for (const auto& r : t.user_.Snapshots())
      if (r.Control("ctlAskNext1.lblExplanation"))
        named.push_back(r.Text("ctlAskNext1.lblExplanation"));
    const size_t asked = static_cast<size_t>(std::count(c.asked.begin(), c.asked.end(), true));
    ASSERT_EQ(named.size(), asked);
    // Each question names the partner just configured.
    for (size_t i = 0; i < asked; ++i)
      EXPECT_EQ(named[i], t.g().lang->GetStr(85, "\\\\PC" + std::to_string(i + 2)));
  }
}

// The table shows which setting wins: connect mode 9 or the cloudMode flag selects the cloud
// whatever gbCSmode says. Only without them does the choice fall between peer-to-peer and
// client-server.
TEST(WizardModePage, SelectsTheEnginesModeEachTimeItShows) {
  struct Case {
    bool cs_mode;
    bool cloud;
    int32_t connect_mode;
    const char* selected;
  } cases[] = {{false, false, 3, "optPtP"},
               {false, false, 9, "optCloud"},
               {true, true, 0, "optCloud"},
               {true, false, 9, "optCloud"},
               {true, false, 2, "optCS"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.selected);
    WizardWorld t;
    t.g().gbCSmode = c.cs_mode;
    t.g().cloudMode = c.cloud;
    t.g().geConnectMode = c.connect_mode;
    Script& s = t.Person();
    // The person picks client-server, goes on and comes back.
    WizardTest::Next(s, 1).Click("ctlMode1.optCS").Click("cmdNext").Click("cmdBack").Snapshot();
    t.Drive();
    // The first snapshot is the welcome page, taken by Next; the second is the mode page after
    // coming back. The clicks between them record nothing.
    ASSERT_EQ(t.user_.Snapshots().size(), 2u);
    const auto& back = t.user_.Snapshots().back();
    for (const char* option : {"optPtP", "optCloud", "optCS"}) {
      const auto* shown = back.Control(std::string("ctlMode1.") + option);
      ASSERT_NE(shown, nullptr);
      EXPECT_EQ(shown->value, option == std::string(c.selected) ? "True" : "False") << option;
    }
    // The choice made stays on the form until Next is pressed again.
    EXPECT_TRUE(t.wizard().CSmode());
    EXPECT_EQ(back.Text("ctlMode1.lblStepname"), t.g().lang->GetStr(798));
  }
}

TEST(WizardServerType, FtpAfterALanModeWarnsOfTheSyncedFolders) {
  struct Case {
    const char* name;
    bool by_addin;
    bool synced;  // the engine's flag, or a partner key's folder list
    bool both_first;
    const char* warned;  // null: no message
  } cases[] = {
      {"after LAN", true, true, false, "LAN"},
      {"after LAN and FTP", true, true, true, "LAN & FTP"},
      {"no synced folders", true, false, false, nullptr},
      {"wizard only, a partner with folders", false, true, false, "LAN"},
      {"wizard only, lists too short", false, false, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WizardWorld t;
    if (c.by_addin) {
      // Started by the add-in, the wizard goes by the engine's flag. In the other branch there is
      // no add-in object, and the answer has to come from the partner keys in the registry.
      t.g().gbHasSyncFlds = c.synced;
    } else {
      t.g().gbWizardOnly = true;
      t.g().goOutl.reset();
      const std::string sub = std::string(kKey) + "\\L001";
      t.reg_->SetStringValue(kHkcu, sub, "MachineName", "\\\\PC2");
      // Both values hold a folder list, but only the longer one counts as having synced folders; a
      // key that merely exists is not enough for the warning.
      t.reg_->SetStringValue(kHkcu, sub, "SyncAppFolders", c.synced ? "A;x1;" : "A;");
    }
    Script& s = t.Person();
    WizardTest::Next(s, 3);
    if (c.both_first) s.Click("ctlServerType1.optBoth");
    s.Click("ctlServerType1.optFTP").Do("see FTP chosen", [](forms::Form& f) {
      return static_cast<frmWizard&>(f).ConnectMode() == 1;
    });
    // An answer is queued only when a message is expected. The message names the mode that was
    // selected before FTP, so choosing both first changes its text from LAN to LAN & FTP.
    if (c.warned) t.user_.On("frmMessage").Click("cmdOk");
    t.Drive();
    const auto messages = t.user_.ShownNamed("frmMessage");
    if (!c.warned) {
      EXPECT_TRUE(messages.empty());
      continue;
    }
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].Text("lblMessage"), t.g().lang->GetStr(1128, c.warned));
  }
}

TEST_F(WizardTest, PeerToPeerAsksWhetherConfiguredElsewhereUnlessTheFolderIsKnown) {
  g().gbCSmode = false;
  g().geConnectMode = 3;
  Script& s = Person();
  Next(s, 2);
  // No choice: the page says so and stays.
  At(s, 2, true).Click("cmdNext");
  At(s, 2, true).Click("ctlP2PaskLocFld1.rbYes").Click("cmdNext");
  At(s, 3, true);
  user_.On("frmMessage").Click("cmdOk");
  Drive();
  EXPECT_EQ(user_.ShownNamed("frmMessage").at(0).Text("lblMessage"), g().lang->GetStr(243));
  EXPECT_TRUE(wizard().P2PselectLF());
  EXPECT_THAT(WizLog(), Contains("ctlP2PaksLocFld.AllowNextStep: user has ALREADY configured this "
                                 "computer from another computer!"));
}

TEST(WizardPeers, AKnownDataFolderSkipsTheQuestion) {
  WizardWorld t;
  t.g().gbCSmode = false;
  t.g().geConnectMode = 3;
  // The stored path is what makes step 2 superfluous: the walk goes from 1 to 3, and the step is
  // switched off and not just passed by.
  t.reg_->SetStringValue(kHkcu, kKey, "P2PdataPath", "C:\\Tovimer_Data");
  Script& s = t.Person();
  WizardTest::Next(s, 2);
  WizardTest::At(s, 3, true);
  t.Drive();
  EXPECT_EQ(t.StepsSeen(), (std::vector<int>{0, 1}));
  EXPECT_FALSE(t.wizard().StepActive(2));
}

forms::TextBox& AltNameBox(forms::Form& f) {
  // The pointer is used without a check, so the caller has to be on a wizard form that has this
  // page, and the control has to be a text box.
  return *static_cast<forms::TextBox*>(f.FindControl("ctlAltCompName1.txtAltCompName"));
}

// Cleaning happens in two places. Typing drops the blank at once, so "my pc-2" shows as "mypc-2",
// while text set from code stays as it is in the box. Next then removes dots and blanks and turns
// the name into capitals, which makes "my.pc 2" into MYPC2.
TEST(WizardAltName, TheNameBecomesAComputerNameAtNext) {
  struct Case {
    const char* name;
    const char* in_force;  // the alternative name the engine runs under
    std::function<void(Script&)> on_page;
    const char* shown;  // the box after the keys
    const char* computer;
    bool use_alt;
    const char* stored;  // "AltCompName" before Finish; null: none
  } cases[] = {
      {"typed with a blank", nullptr,
       [](Script& s) { s.Type("ctlAltCompName1.txtAltCompName", "my pc-2"); }, "mypc-2", "MYPC-2",
       true, nullptr},
      {"set from code with dots", nullptr,
       [](Script& s) {
         s.Do("put a name in", [](forms::Form& f) {
           AltNameBox(f).Text("my.pc 2");
           return true;
         });
       },
       "my.pc 2", "MYPC2", true, nullptr},
      {"nothing typed", nullptr, [](Script&) {}, "", "PC1", false, nullptr},
      {"a name in force, cleared", "LAPTOP",
       [](Script& s) {
         s.Do("clear the box", [](forms::Form& f) {
           AltNameBox(f).Text("");
           return true;
         });
       },
       "", "PC1", false, nullptr},
      {"a name in force, kept", "LAPTOP", [](Script&) {}, "LAPTOP", "LAPTOP", true, "LAPTOP"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WizardWorld t;
    if (c.in_force) {
      // Both places are needed for a name in force: the registry holds it for the next start, and
      // computerName is what the engine runs under now.
      t.reg_->SetStringValue(kHkcu, kKey, "AltCompName", c.in_force);
      t.g().computerName = c.in_force;
    }
    Script& s = t.Person();
    WizardTest::Next(s, 2);
    c.on_page(s);
    s.Snapshot();
    WizardTest::Next(s, 1);
    t.Drive();
    // Index 2 is the extra snapshot taken after the page's action, following those of steps 0 and
    // 1. The click on Next adds a further one of the same page.
    const auto& page = t.user_.Snapshots().at(2);
    EXPECT_EQ(page.Text("ctlAltCompName1.txtAltCompName"), c.shown);
    EXPECT_EQ(page.Text("ctlAltCompName1.lblCurrentComp"), "PC1");
    EXPECT_EQ(t.g().computerName, c.computer);
    EXPECT_EQ(t.wizard().UseAltCompNameSet(), c.use_alt);
    // Before Finish a new name is only in the globals and not yet in the registry. Clearing a name
    // in force, however, takes effect on the stored value already at Next.
    EXPECT_EQ(t.Str("AltCompName"), c.stored ? c.stored : "");
  }
}

TEST_F(WizardTest, ANameClearedAfterBackIsStoredAsTheHostsName) {
  LanServer(true);
  Script& s = Person();
  Next(s, 2).Type("ctlAltCompName1.txtAltCompName", "laptop");
  Next(s, 1).Click("cmdBack");
  At(s, 4, true).Do("clear the box", [](forms::Form& f) {
    AltNameBox(f).Text("");
    return true;
  });
  // Nine clicks lead from step 4 over 5 to 11 and 14 to the last page. Having once been set and
  // cleared again, the name is stored at Finish as the host's own name and not left out.
  Next(s, 9).Click("cmdFinish");
  Drive();
  EXPECT_FALSE(wizard().IsLoaded());
  EXPECT_EQ(g().computerName, "PC1");
  EXPECT_EQ(Str("AltCompName"), "PC1");
}

TEST_F(WizardTest, CancelAsksAndOnYesWritesNothing) {
  Script& s = Person();
  Next(s, 3).Click("cmdCancel");
  // The first question is answered with its Cancel button, so the wizard must still be on step 5.
  // Only the second one, confirmed with OK, closes it.
  At(s, 5, true).Click("cmdCancel");
  user_.On("frmMessage").Click("cmdCancel");
  user_.On("frmMessage").Click("cmdOk");
  Drive();
  const auto asked = user_.ShownNamed("frmMessage");
  ASSERT_EQ(asked.size(), 2u);
  EXPECT_EQ(asked[0].Text("lblMessage"), g().lang->GetStr(49));
  EXPECT_FALSE(wizard().IsLoaded());
  EXPECT_TRUE(wizard().WizardCanceled);
  EXPECT_TRUE(wizard().UserClosedDialog);
  EXPECT_THAT(WizLog(), Contains("frmWizard:cmdCancel_click: wizard has been canceled"));
  EXPECT_EQ(Long("ConnectMode"), -1);
  EXPECT_EQ(Str("CSsrvName"), "");
  EXPECT_THAT(events(), Not(Contains("RefreshComputersAndOptions")));
}

TEST_F(WizardTest, TheCloseBoxCancelsWithoutAQuestion) {
  Script& s = Person();
  Next(s, 2).Close();
  Drive();
  EXPECT_TRUE(user_.ShownNamed("frmMessage").empty());
  EXPECT_FALSE(wizard().IsLoaded());
  EXPECT_TRUE(wizard().WizardCanceled);
  // Monitoring has to come back after a cancelled run too, and exactly once.
  EXPECT_EQ(std::count(events().begin(), events().end(), "StartMonitoring"), 1);
  EXPECT_THAT(events(), Not(Contains("RefreshComputersAndOptions")));
}

TEST_F(WizardTest, ARunHasItsOwnLogAndHoldsTheEnginesMonitoring) {
  g().mainLog->WriteToLog("before the wizard");
  // The length of the main log is noted so that the end of the test can prove that two wizard runs
  // added only one line to it.
  const size_t main_before = MainLog().size();
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run);
    // A second run needs a new form, and the events are cleared so that the counts below hold for
    // each run alone.
    wizard_.reset();
    events().clear();
    Script& s = Person();
    Next(s, 1).Do("try to resume monitoring", [this](forms::Form&) {
      // This attempt is made while the wizard is open and must be turned down with a log line. The
      // single StartMonitoring event counted below is therefore the one from the unload.
      clsManager(g()).StartMonitoring(false);
      return true;
    });
    if (run == 0) {
      s.Close();
    } else {
      LanServer(false);
      Next(s, 10).Click("cmdFinish");
    }
    Drive();
    const std::vector<std::string> log = WizLog();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.front(), "\"Tovimer connection wizard started \"");
    // A new log at each start.
    EXPECT_EQ(std::count(log.begin(), log.end(), log.front()), 1);
    EXPECT_THAT(log, Contains("frmWizard.start: processing of remote data suspended"));
    EXPECT_THAT(log, Contains("PC1 running PRO wizard version: 6.0.0"));
    EXPECT_THAT(log, Contains("clsManager.StartMonitoring: still running connection wizard; "
                              "monitoring is NOT set"));
    EXPECT_THAT(log, Contains("frmWizard.Form_Unload: processing of remote data resumed"));
    EXPECT_EQ(std::count(events().begin(), events().end(), "StopMonitoring"), 1);
    EXPECT_EQ(std::count(events().begin(), events().end(), "StartMonitoring"), 1);
    // Only a finished run refreshes computers and options; the first run is closed and must not.
    EXPECT_EQ(std::count(events().begin(), events().end(), "RefreshComputersAndOptions"),
              run == 0 ? 0 : 1);
    EXPECT_FALSE(g().gbConnWizRunning);
  }
  // The main log got nothing from the wizard but, once back, the finished
  // run's last line, and goes on.
  g().mainLog->WriteToLog("after the wizard");
  const std::vector<std::string> main = MainLog();
  ASSERT_EQ(main.size(), main_before + 2) << ::testing::PrintToString(main);
  EXPECT_EQ(main[main_before - 1], "before the wizard");
  EXPECT_EQ(main[main_before], "frmWizard.Form_Unload: Tovimer connection wizard is ready");
  EXPECT_EQ(main.back(), "after the wizard");
}

// Without the add-in there is no monitoring to hold, so neither stop nor start may appear and the
// sink gets no SetGlobal calls. At the end the globals are cleaned up, yet the settings have to be
// in the registry by then.
TEST_F(WizardTest, AWizardOnlyRunHoldsNothingAndReleasesTheGlobals) {
  g().gbWizardOnly = true;
  g().goOutl.reset();
  g().gbCSmode = false;
  g().geConnectMode = 9;
  Script& s = Person();
  Next(s, 4).Click("cmdFinish");
  Drive();
  EXPECT_FALSE(wizard().IsLoaded());
  EXPECT_FALSE(wizard().WizardCanceled);
  const std::vector<std::string> log = WizLog();
  EXPECT_THAT(log, Not(Contains("frmWizard.start: processing of remote data suspended")));
  EXPECT_THAT(log, Not(Contains("frmWizard.Form_Unload: processing of remote data resumed")));
  EXPECT_THAT(log, Contains("clsInt.StartWizard: cleanupglobals called from startwizard"));
  EXPECT_TRUE(g().gbCleaningUp);
  EXPECT_TRUE(SetGlobals().empty());
  EXPECT_THAT(events(), Not(Contains("StopMonitoring")));
  EXPECT_THAT(events(), Not(Contains("StartMonitoring")));
  // Cloud mode was stored all the same.
  EXPECT_EQ(Long("ConnectMode"), 0);
  EXPECT_EQ(Long("CloudMode"), 1);
}

// The check functions look at what is written as well as at what is left alone. A mode that the
// engine already has is not stored again and gives no SetGlobal call, which is why -1 is expected
// in some cases.
TEST(WizardFinish, StoresTheModeAndItsSettings) {
  struct Case {
    const char* name;
    bool cs_mode;
    int32_t connect_mode;
    std::function<void(WizardWorld&, Script&)> walk;
    std::function<void(WizardWorld&)> check;
  } cases[] = {
      {"the engine's own mode", true, 0,
       [](WizardWorld& t, Script& s) {
         t.LanServer(true);
         WizardTest::Next(s, 11).Click("cmdFinish");
       },
       [](WizardWorld& t) {
         EXPECT_EQ(t.Long("ConnectMode"), -1);
         EXPECT_EQ(t.Long("CSMode"), -1);
         EXPECT_TRUE(t.SetGlobals().empty());
         EXPECT_EQ(t.Str("CSsrvName"), "SERVER");
         EXPECT_EQ(t.Str("CSsrvPath"), "\\\\SERVER\\Data\\ToviServer");
         EXPECT_EQ(t.Str("CSlocalPath"), "C:\\ToviLocal");
         EXPECT_EQ(t.Str("CSfriendlyName"), "Office server");
         EXPECT_EQ(t.Long("CSsrvLogin"), 1);
         EXPECT_EQ(t.Long("CSuseMDrive"), 0);
         EXPECT_EQ(t.Str("CSsrvUsername"), "srvuser");
         EXPECT_NE(t.Str("CSsrvPsw"), "srv-secret");
         EXPECT_EQ(t.Decrypt(t.Str("CSsrvPsw")), "srv-secret");
       }},
      {"LAN without logon", false, 3,
       [](WizardWorld& t, Script& s) {
         // These values are planted so that the check can tell untouched from overwritten: a
         // server without logon stores CSsrvLogin as 0 and keeps the old user name and password.
         t.reg_->SetStringValue(kHkcu, kKey, "CSsrvUsername", "kept");
         t.reg_->SetStringValue(kHkcu, kKey, "CSsrvPsw", "kept-cipher");
         t.LanServer(false);
         WizardTest::Next(s, 1).Click("ctlMode1.optCS");
         WizardTest::Next(s, 10).Click("cmdFinish");
       },
       [](WizardWorld& t) {
         EXPECT_EQ(t.Long("ConnectMode"), 0);
         EXPECT_EQ(t.Long("CSMode"), 1);
         EXPECT_THAT(t.SetGlobals(), ElementsAreArray({"SetGlobal(geConnectMode;0;;)",
                                                       "SetGlobal(gbCSmode;True;;)"}));
         EXPECT_EQ(t.Long("CSsrvLogin"), 0);
         EXPECT_EQ(t.Str("CSsrvUsername"), "kept");
         EXPECT_EQ(t.Str("CSsrvPsw"), "kept-cipher");
         EXPECT_EQ(t.g().geConnectMode, 0);
         EXPECT_TRUE(t.g().gbCSmode);
       }},
      {"cloud with an alternative name", false, 9,
       [](WizardWorld& t, Script& s) {
         t.page(11).allow_next = [](frmWizard& w) {
           w.CSpathLan("C:\\Dropbox\\ToviServer");
           return kxShowNext;
         };
         WizardTest::Next(s, 2).Type("ctlAltCompName1.txtAltCompName", "laptop");
         WizardTest::Next(s, 2).Click("cmdFinish");
       },
       [](WizardWorld& t) {
         // In the cloud case no server is picked on the LAN pages, and the computer itself is
         // stored as the server, under its new alternative name. Connect mode 9 is not stored as
         // such but as ConnectMode 0 with CloudMode 1.
         EXPECT_EQ(t.Str("CSsrvName"), "LAPTOP");
         EXPECT_EQ(t.Str("AltCompName"), "LAPTOP");
         EXPECT_EQ(t.Str("CSsrvPath"), "C:\\Dropbox\\ToviServer");
         EXPECT_EQ(t.Long("CloudMode"), 1);
         EXPECT_EQ(t.Long("ConnectMode"), 0);
         EXPECT_TRUE(t.g().cloudMode);
       }},
      {"FTP server", true, 0,
       [](WizardWorld& t, Script& s) {
         t.FtpLogon();
         t.page(14).allow_next = [](frmWizard& w) {
           w.CSlocalPath("C:\\ToviFtp");
           return kxShowNext;
         };
         WizardTest::Next(s, 3).Click("ctlServerType1.optFTP");
         WizardTest::Next(s, 4).Click("cmdFinish");
       },
       [](WizardWorld& t) {
         EXPECT_EQ(t.Long("ConnectMode"), 1);
         EXPECT_EQ(t.Long("CSMode"), -1);
         EXPECT_EQ(t.Str("CSlocalPath"), "C:\\ToviFtp");
         EXPECT_EQ(t.Str("FTPsrvPath"), "/data/ToviServer");
         EXPECT_EQ(t.Str("FTPsrvName"), "ftp.example");
         EXPECT_EQ(t.Str("FTPUsername"), "pc1user");
         EXPECT_NE(t.Str("FTPsrvPsw"), "ftp-secret");
         EXPECT_EQ(t.Decrypt(t.Str("FTPsrvPsw")), "ftp-secret");
         EXPECT_EQ(t.Long("FTPnoPassive"), 1);
         EXPECT_EQ(t.Str("CSsrvName"), "");
         // The component handed over on page 12 must have been disconnected by the end of the run.
         EXPECT_THAT(t.ftp_done_, Contains(os::ftp::kActionDisconnect));
       }},
      {"peer-to-peer with three partners", true, 0,
       [](WizardWorld& t, Script& s) {
         NamePartners(t, 3);
         WizardTest::Next(s, 1).Click("ctlMode1.optPtP");
         WizardTest::Next(s, 1).Click("ctlP2PaskLocFld1.rbNo");
         WizardTest::Next(s, 8).Click("ctlAskNext1.optYes");
         WizardTest::Next(s, 7).Click("ctlAskNext1.optYes");
         // No question follows the third partner, because NamePartners reported three machines;
         // the seven clicks end on step 17, where Finish is waiting.
         WizardTest::Next(s, 7).Click("cmdFinish");
       },
       [](WizardWorld& t) {
         EXPECT_EQ(t.Long("ConnectMode"), 3);
         EXPECT_EQ(t.Long("CSMode"), 0);
         EXPECT_EQ(t.Str("P2PdataPath"), "C:\\Tovimer_Data");
         for (const char* id : {"P002", "P003", "P004"})
           EXPECT_EQ(t.Str("MachineName", std::string(kKey) + "\\" + id),
                     "\\\\PC" + std::string(id).substr(3))
               << id;
       }},
      {"LAN and FTP cancelled on the FTP folder", true, 0,
       [](WizardWorld& t, Script& s) {
         t.LanServer(false);
         t.FtpLogon();
         WizardTest::Next(s, 3).Click("ctlServerType1.optBoth");
         // Nine clicks pass the whole LAN half and the FTP logon and stop on step 13. By then the
         // LAN half is already stored and survives the cancel, while no FTP name is written and
         // the running engine is told nothing.
         WizardTest::Next(s, 9).Click("cmdCancel");
         t.user_.On("frmMessage").Click("cmdOk");
       },
       [](WizardWorld& t) {
         EXPECT_TRUE(t.wizard().WizardCanceled);
         EXPECT_EQ(t.Long("ConnectMode"), 2);
         EXPECT_EQ(t.Long("CSMode"), 1);
         EXPECT_EQ(t.Str("CSsrvName"), "SERVER");
         EXPECT_EQ(t.Str("CSsrvPath"), "\\\\SERVER\\Data\\ToviServer");
         EXPECT_EQ(t.Str("CSlocalPath"), "C:\\ToviLocal");
         EXPECT_EQ(t.Long("CSsrvLogin"), 0);
         EXPECT_EQ(t.Str("FTPsrvName"), "");
         EXPECT_TRUE(t.SetGlobals().empty());
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WizardWorld t;
    t.g().gbCSmode = c.cs_mode;
    t.g().geConnectMode = c.connect_mode;
    c.walk(t, t.Person());
    t.Drive();
    EXPECT_FALSE(t.wizard().IsLoaded());
    c.check(t);
    // No password reaches a log.
    for (const auto& log : {t.WizLog(), t.MainLog()})
      for (const std::string& line : log) {
        // Both test passwords, srv-secret and ftp-secret, contain this word, so one search covers
        // them in the wizard's log and in the main log.
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
      }
  }
}

TEST_F(WizardTest, AFailedFinishKeepsTheWizardOpenAndCancelled) {
  // The FTP logon page never handed over its component.
  page(13).allow_next = [](frmWizard& w) {
    w.FTPsrvPath("/data/ToviServer");
    return kxShowNext;
  };
  Script& s = Person();
  Next(s, 3).Click("ctlServerType1.optFTP");
  Next(s, 4).Click("cmdFinish");
  // After the failure the form stays on 17 with WizardCanceled set, so that leaving it afterwards
  // counts as a cancel and not as a finished run.
  At(s, 17, true).Do("see it still cancelled", [](forms::Form& f) {
    return static_cast<frmWizard&>(f).WizardCanceled;
  });
  s.Click("cmdCancel");
  // The answer to the message box is for the failed Finish and the one after it for the cancel
  // question. Both are queued here because nothing runs before Drive.
  user_.AnswerMsgBox(vbOK);
  user_.On("frmMessage").Click("cmdOk");
  Drive();
  EXPECT_FALSE(wizard().IsLoaded());
  EXPECT_TRUE(wizard().WizardCanceled);
  EXPECT_THAT(WizLog(),
              Not(Contains("frmWizard.cmdFinish_Click: CS-mode config info saved to reg")));
  // What was written before the failure stays written.
  EXPECT_EQ(Str("FTPsrvPath"), "/data/ToviServer");
  EXPECT_EQ(Long("ConnectMode"), 1);
  EXPECT_EQ(std::count(events().begin(), events().end(), "StartMonitoring"), 1);
  EXPECT_THAT(events(), Not(Contains("RefreshComputersAndOptions")));
}

// NeedToLogin decides whether user name and password are copied. The share's password does not
// depend on it and is kept in both rounds.
TEST(WizardRecords, ACopiedPartnerKeepsItsLogonOnlyWhenItLogsOn) {
  WizardWorld t;
  for (bool logon : {true, false}) {
    clsComputer partner(t.g());
    partner.ID("P002");
    partner.Name("PC2");
    partner.FriendlyName("Anna");
    partner.NeedToLogin(logon);
    partner.UserID("anna");
    partner.Password("anna-pw");
    partner.Share("\\\\PC2\\Data");
    partner.RemotePath("\\\\PC2\\Data\\Tovimer_Data\\PC1");
    partner.LoginToShare(true);
    partner.SharePassword("share-pw");
    partner.PrefixOnOther("A");
    const std::shared_ptr<clsComputer> copy = WizConnectGeneral::CopyComputer(t.g(), partner);
    EXPECT_EQ(copy->ID(), "P002");
    EXPECT_EQ(copy->Name(), "PC2");
    EXPECT_EQ(copy->FriendlyName(), "Anna");
    EXPECT_EQ(copy->Share(), "\\\\PC2\\Data");
    EXPECT_EQ(copy->SharePassword(), "share-pw");
    EXPECT_EQ(copy->PrefixOnOther(), "A");
    EXPECT_EQ(copy->NeedToLogin(), logon);
    EXPECT_EQ(copy->UserID(), logon ? "anna" : "");
    EXPECT_EQ(copy->Password(), logon ? "anna-pw" : "");
  }
}

}  // namespace
}  // namespace tov
