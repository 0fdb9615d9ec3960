// The connection wizard on its real pages, walked by a person's clicks and
// typing through every page of every mode, each page read once as the
// person sees it, in English and in German.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>

#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/wizards/WizardPages.h"
#include "engine/wizards/frmWizard.h"
#include "platform/forms/DriveDir.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Loop_testing.h"

namespace tov {
namespace {

namespace fs = std::filesystem;
using forms::testing::Script;
using forms::testing::ShownRecord;
using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

using os::testing::kHkcu;
using os::testing::kKey;
constexpr const char* kFtpUser = "pcuser";
constexpr const char* kFtpPassword = "ftp-Secret9";

// Picks the network the walk meets, the script in Plan and the row of expected steps. A new value
// needs all three (expected.at throws without its row), a place in the suite's Values and a name
// of its own there, since the default answers FtpServer.
enum class Mode { kCloud, kLan, kPeer, kFtp, kLanAndFtp };

// One page as the person read it: the step it was and its texts.
struct Page {
  // Noted while the page is up; the texts below stay empty until Walk::Pages fills them from the
  // snapshots.
  int16_t step = -1;
  std::string step_name;
  std::string short_expl;
  // Keyed by the control's whole name, page prefix included, so labels with the same last part do
  // not overwrite each other.
  std::map<std::string, std::string> labels;  // every visible label's caption
};

// Finds the entry by its full path, such as C:\Cloud, so the order of the list does not matter.
// False when the control is no DirListBox or holds no such entry.
bool WalkOpenNamed(forms::Form& f, const std::string& list_name, const std::string& folder) {
  auto* list = dynamic_cast<forms::DirListBox*>(f.FindControl(list_name));
  for (int32_t i = 0; list && i < list->ListCount(); ++i)
    if (list->List(i) == folder) return list->UserOpen(i);
  return false;
}

// PCA on a LAN with what the mode meets: a LAN server that asks for a
// logon, two partners with their data shares, or the loopback FTP server; its engine started by the
// add-in, the wizard in the language given.
class Walk {
 public:
  Walk(int32_t language, Mode mode)
      : lan_(tmp_.path()),
        server_(tmp_.path() / "ftproot",
                os::ftp::testing::FtpServerOptions{.user = kFtpUser, .password = kFtpPassword}),
        pc_(lan_.AddMachine({.name = "PCA"})),
        user_(pc_) {
    os::testing::FailOnUncaught(pc_.loop());
    services_ = std::make_shared<testing::FakeServices>();
    // g() reaches the globals through engine_, so whatever sets a global has to come after this
    // line.
    engine_ = clsInt::Create(pc_, services_);
    g().InitSharedGlobals(false, "");
    g().lang->InitLang(language);
    g().goManager = services_->NewManager(g());
    g().goOutl = std::make_shared<Object>();
    g().winPlatform = 2;
    // A first run: nothing configured yet.
    g().gbCSmode = false;
    g().geConnectMode = 9;
    apiRegistry(pc_.registry()).SetLongValue(kHkcu, kKey, "FtpPort", server_.port());
    // Made whatever the mode: the FTP root serves the two FTP walks, C:\Cloud the cloud walk and
    // C:\Shared the peer walk.
    fs::create_directories(server_.root() / "ToviServer");
    fs::create_directories(C() / "Cloud" / "ToviServer" / "PCB");
    fs::create_directories(C() / "Shared");
    // One share without a password of its own: the walk goes from step 8 straight to 11. Steps 9
    // and 10 come up with the two shares of kLanAndFtp. The account must match what Plan types.
    if (mode == Mode::kLan) {
      const fs::path data = tmp_.path() / "srv";
      fs::create_directories(data / "ToviServer" / "PCB");
      lan_.AddHost("SRV").Share("Data", data).User("admin", "s3cret");
    }
    if (mode == Mode::kLanAndFtp) {
      // Two shares, the one with the data behind a password of its own.
      const fs::path data = tmp_.path() / "srv";
      fs::create_directories(data / "ToviServer" / "PCB");
      fs::create_directories(tmp_.path() / "apps");
      // Data has to be entry 1 of the shares list, the one Plan selects; Apps precedes it both in
      // order of adding and by name.
      lan_.AddHost("SRV")
          .Share("Apps", tmp_.path() / "apps")
          .Share("Data", data)
          .SharePassword("Data", "share-pw")
          .User("admin", "s3cret");
    }
    if (mode == Mode::kPeer) {
      // The partners' account has an empty password, and the peer walk has no step 8, where the
      // LAN walks type a logon.
      for (const char* name : {"PCB", "PCC"}) {
        const fs::path share = tmp_.path() / name;
        fs::create_directories(share / "Tovimer_Data");
        lan_.AddHost(name).Share("Share", share).User("user", "");
      }
    }
    // The script is laid down before Run creates the wizard, so the answers are waiting when the
    // first page shows.
    Plan(mode);
  }
  // A walk that got stuck leaves the wizard loaded, so it is unloaded here. The wizard was built
  // on the globals and goes before engine_; goInt is reset through g(), which needs engine_ still
  // set.
  ~Walk() {
    if (wizard_ && wizard_->IsLoaded()) wizard_->Unload();
    wizard_.reset();
    g().goInt.reset();
    engine_.reset();
  }

  // Opens the wizard and lets the person walk it to Finish.
  void Run() {
    wizard_ = std::make_shared<frmWizard>(g(), MakeConnectionWizardPage);
    g().ShowToviWindow(*wizard_, WindowWait::kNo, WindowOnTop::kBriefly);
    // The window is shown without waiting, so this loop pumps the events that drive the script.
    // The 400 rounds are a limit: a walk that hangs leaves the wizard loaded, and finished() then
    // answers false.
    for (int i = 0; i < 400 && wizard_->IsLoaded(); ++i) {
      pc_.loop().DoEvents();
      pc_.loop().Sleep(20);
    }
  }
  // Tells a walk that reached Finish from one that was canceled, ran out of rounds or was never
  // run.
  bool finished() const { return wizard_ && !wizard_->IsLoaded() && !wizard_->WizardCanceled; }
  std::vector<int16_t> Steps() const {
    std::vector<int16_t> out;
    for (const Page& p : pages_) out.push_back(p.step);
    return out;
  }
  // Pairs the i-th noted step with the i-th snapshot, which holds because Read queues both
  // together. Differing counts fail the test, and the loop stops at the shorter list. Works on a
  // copy, so pages_ keeps its bare steps.
  std::vector<Page> Pages() const {
    std::vector<Page> out = pages_;
    const std::vector<ShownRecord>& shots = user_.Snapshots();
    EXPECT_EQ(shots.size(), out.size());
    for (size_t i = 0; i < out.size() && i < shots.size(); ++i) {
      for (const auto& c : shots[i].controls) {
        // Cuts the page prefix: ctlMode1.lblStepname gives lblStepname, and a name without a dot
        // stays whole.
        const size_t dot = c.name.rfind('.');
        const std::string leaf = dot == std::string::npos ? c.name : c.name.substr(dot + 1);
        // rfind from position 0 can match just at the start, so this keeps names beginning with
        // lbl and drops the likes of optCloud.
        if (leaf.rfind("lbl", 0) != 0) continue;
        if (leaf == "lblStepname") out[i].step_name = c.text;
        if (leaf == "lblShortExpl") out[i].short_expl = c.text;
        out[i].labels[c.name] = c.text;
      }
    }
    return out;
  }
  std::vector<std::string> Messages() const {
    std::vector<std::string> out;
    for (const auto& r : user_.ShownNamed("frmMessage")) out.push_back(r.Text("lblMessage"));
    return out;
  }
  SrvGlobals& g() { return engine_->globals(); }

 private:
  fs::path C() { return pc_.files().Resolve("C:\\"); }
  // The person reads the page, then acts on it.
  forms::testing::Script& Read(forms::testing::Script& s) {
    // Queues the step note and the snapshot ahead of whatever the caller chains on, so both are
    // taken before a click leaves the page. Call it once per page visit; further actions on the
    // same page go to s directly.
    return s
        .Do("see which step",
            [this](forms::Form& f) {
              pages_.push_back({.step = static_cast<frmWizard&>(f).CurrentStep()});
              return true;
            })
        .Snapshot();
  }
  void Ok() { user_.On("frmMessage").Click("cmdOk"); }
  // Queues one Read for each step in the mode's expected row: the cloud walk has five, for 0, 1,
  // 4, 11 and 17. A page added to the wizard's path needs its Read here and its number there.
  void Plan(Mode mode) {
    forms::testing::Script& s = user_.On("frmWizard");
    Read(s).Click("cmdNext");  // welcome
    switch (mode) {
      case Mode::kCloud:
        Read(s).Click("ctlMode1.optCloud").Click("cmdNext");
        Read(s).Click("cmdNext");  // no alternative name
        Read(s).Do("open the cloud folder", [](forms::Form& f) {
          return WalkOpenNamed(f, "ctlFolder1.dirFolders", "C:\\Cloud");
        });
        // Still the folder page, hence s and not Read: a second Read would add a page that the
        // expected steps do not have.
        s.Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
        break;
      case Mode::kLan:
        Read(s).Click("ctlMode1.optCS").Click("cmdNext");
        Read(s).Click("cmdNext");
        Read(s).Click("ctlServerType1.optLan").Click("cmdNext");
        Read(s).Type("ctlExplain1.txtMachine", "SRV").Click("cmdNext");
        Read(s).Type("ctlConnect1.txtUsername", "admin").Type("ctlConnect1.txtPassword", "s3cret");
        s.Click("cmdNext");
        Read(s).Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
        Read(s).Click("ctlLocalFld1.cmdCreateFld").Click("cmdNext");
        Ok();  // the local folder is made
        break;
      case Mode::kPeer:
        Read(s).Click("ctlMode1.optPtP").Click("cmdNext");
        Read(s).Click("ctlP2PaskLocFld1.rbNo").Click("cmdNext");
        Read(s).Do("open C:\\Shared", [](forms::Form& f) {
          return WalkOpenNamed(f, "ctlP2PdataFld.dirFolders", "C:\\Shared");
        });
        s.Click("ctlP2PdataFld.cmdCreateFld").Click("cmdNext");
        Ok();  // the data folder is made
        // The first round gives steps 6, 7, 11 and 16, where Yes leads back to 6; the second gives
        // 6, 7 and 11 and goes on to 17 without the question.
        for (int32_t partner = 0; partner < 2; ++partner) {
          Read(s).Click("cmdNext");  // an empty name: search the network
          Read(s).Select("ctlMachines1.lstMachines", partner).Click("cmdNext");
          Read(s).Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
          if (partner == 0) Read(s).Click("ctlAskNext1.optYes").Click("cmdNext");
        }
        break;
      case Mode::kLanAndFtp:
        Read(s).Click("ctlMode1.optCS").Click("cmdNext");
        Read(s).Click("cmdNext");
        Read(s).Click("ctlServerType1.optBoth").Click("cmdNext");
        Read(s).Type("ctlExplain1.txtMachine", "SRV").Click("cmdNext");
        Read(s).Type("ctlConnect1.txtUsername", "admin").Type("ctlConnect1.txtPassword", "s3cret");
        s.Click("cmdNext");
        // Data, the share with its own password, so step 10 asks for it before the folders of step
        // 11.
        Read(s).Select("ctlShares1.lstShares", 1).Click("cmdNext");
        Read(s).Type("ctlSharePassword1.txtPassword", "share-pw").Click("cmdNext");
        Read(s).Highlight("ctlFolder1.dirFolders", 0).Click("cmdNext");
        Read(s).Click("ctlLocalFld1.cmdCreateFld").Click("cmdNext");
        Ok();  // the local folder is made
        // With both servers the local folder of step 14 comes before the FTP steps 12 and 13; in
        // the FTP-only walk it comes after them.
        Read(s)
            .Type("ctlFTPconnect1.txtMachine", "127.0.0.1")
            .Type("ctlFTPconnect1.txtUsername", kFtpUser)
            .Type("ctlFTPconnect1.txtPassword", kFtpPassword)
            .Click("cmdNext");
        Read(s).Select("ctlFTPfolders1.DirList", 1).Click("cmdNext");
        break;
      case Mode::kFtp:
        Read(s).Click("ctlMode1.optCS").Click("cmdNext");
        Read(s).Click("cmdNext");
        Read(s).Click("ctlServerType1.optFTP").Click("cmdNext");
        Read(s)
            .Type("ctlFTPconnect1.txtMachine", "127.0.0.1")
            .Type("ctlFTPconnect1.txtUsername", kFtpUser)
            .Type("ctlFTPconnect1.txtPassword", kFtpPassword)
            .Click("cmdNext");
        Read(s).Select("ctlFTPfolders1.DirList", 1).Click("cmdNext");
        Read(s).Click("ctlLocalFld1.cmdCreateFld").Click("cmdNext");
        Ok();  // the local folder is made
        break;
    }
    Read(s).Click("cmdFinish");
  }

  // Members are built in this order: tmp_ first, as lan_ and server_ take paths inside it, then
  // pc_, which lan_ hands out, and user_ on top of it. Destruction runs backwards, so the folder
  // outlives its users.
  os::testing::TempDir tmp_;
  os::testing::Lan lan_;
  os::ftp::testing::FtpServer server_;
  os::Machine& pc_;
  forms::testing::ScriptedUi user_;
  std::shared_ptr<testing::FakeServices> services_;
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<frmWizard> wizard_;
  std::vector<Page> pages_;
};

class WizardWalkTest : public ::testing::TestWithParam<Mode> {};

INSTANTIATE_TEST_SUITE_P(EveryMode, WizardWalkTest,
                         ::testing::Values(Mode::kCloud, Mode::kLan, Mode::kPeer, Mode::kFtp,
                                           Mode::kLanAndFtp),
                         [](const auto& info) {
                           // GoogleTest needs a unique name per value, made of letters, digits and
                           // underscores.
                           switch (info.param) {
                             case Mode::kCloud:
                               return "Cloud";
                             case Mode::kLan:
                               return "LanServer";
                             case Mode::kPeer:
                               return "PeerToPeer";
                             case Mode::kLanAndFtp:
                               return "LanAndFtpServer";
                             default:
                               return "FtpServer";
                           }
                         });

TEST_P(WizardWalkTest, EveryPageReadsInEnglishAndInGerman) {
  // The steps as a person sees them. Step 15 is in no row, since the registration runs without
  // showing its page.
  const std::map<Mode, std::vector<int16_t>> expected = {
      {Mode::kCloud, {0, 1, 4, 11, 17}},
      {Mode::kLan, {0, 1, 4, 5, 6, 8, 11, 14, 17}},
      {Mode::kPeer, {0, 1, 2, 3, 6, 7, 11, 16, 6, 7, 11, 17}},
      {Mode::kFtp, {0, 1, 4, 5, 12, 13, 14, 17}},
      {Mode::kLanAndFtp, {0, 1, 4, 5, 6, 8, 9, 10, 11, 14, 12, 13, 17}},
  };
  std::vector<std::vector<Page>> read;
  // Windows language ids: 1033 is English (United States), 1031 German (Germany). Their order
  // makes read[0] the English pages and read[1] the German ones.
  for (int32_t language : {1033, 1031}) {
    SCOPED_TRACE(language);
    // A fresh Walk per language, so settings and folders made by the first run do not reach the
    // second.
    Walk walk(language, GetParam());
    walk.Run();
    ASSERT_TRUE(walk.finished()) << ::testing::PrintToString(walk.Messages())
                                 << ::testing::PrintToString(walk.Steps());
    EXPECT_THAT(walk.Steps(), ElementsAreArray(expected.at(GetParam())));
    std::vector<Page> pages = walk.Pages();
    for (const Page& p : pages) {
      SCOPED_TRACE(p.step);
      EXPECT_NE(p.step_name, "");
      EXPECT_NE(p.short_expl, "");
      for (const auto& [name, text] : p.labels) {
        // Every text filled in: no placeholder and no reference left.
        EXPECT_EQ(text.find("#$"), std::string::npos) << name << ": " << text;
        EXPECT_EQ(text.find("\\{"), std::string::npos) << name << ": " << text;
      }
    }
    ASSERT_FALSE(pages.empty());
    // Asks the text table of the same walk, so the welcome page is held to the title in the
    // language being tested.
    EXPECT_EQ(pages.front().step_name, walk.g().lang->GetStr(43));
    read.push_back(std::move(pages));
  }
  ASSERT_EQ(read.size(), 2u);
  // Has to stop the test on a mismatch, because the loop below indexes both lists with the same i.
  ASSERT_EQ(read[0].size(), read[1].size());
  for (size_t i = 0; i < read[0].size(); ++i) {
    SCOPED_TRACE(read[0][i].step);
    EXPECT_NE(read[0][i].step_name, read[1][i].step_name) << "not in German";
    EXPECT_NE(read[0][i].short_expl, read[1][i].short_expl) << "not in German";
    // The same labels show in both languages.
    std::vector<std::string> en, de;
    // The map yields its names sorted, so the two vectors compare equal exactly when the pages
    // show the same labels.
    for (const auto& [name, text] : read[0][i].labels) en.push_back(name);
    for (const auto& [name, text] : read[1][i].labels) de.push_back(name);
    EXPECT_EQ(en, de);
  }
}

}  // namespace
}  // namespace tov
