// The connection wizard driven through its real pages on the scenarios'
// computers, as the person at each computer does it.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "engine/app/ProductionServices.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/wizards/frmWizard.h"
#include "platform/forms/DriveDir.h"
#include "platform/forms/Ui.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using forms::testing::Script;

using os::testing::kHkcu;
using os::testing::kKey;
// The local folder the person chooses in the client-server modes.
constexpr const char* kLocal = "C:\\Tovimer_Queue";

// A missing folder counts as already empty. The folder itself is kept, so a share made on it still
// has its target.
void Empty(const fs::path& folder) {
  if (!fs::exists(folder)) return;
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

// A folder list's entry of that name: a click highlights it, or a double
// click opens it.
bool PickNamed(forms::Form& f, const std::string& list_name, const std::string& folder, bool open) {
  // The cast gives null when the control is missing or is no folder list; the loop then never runs
  // and the step reports false.
  auto* list = dynamic_cast<forms::DirListBox*>(f.FindControl(list_name));
  // The whole entry text must match, so callers pass full paths such as D:\ToviServer. The first
  // match decides the result.
  for (int32_t i = 0; list && i < list->ListCount(); ++i)
    if (list->List(i) == folder) return open ? list->UserOpen(i) : list->UserHighlight(i);
  return false;
}

// Relies on Unconfigure having made the folder anew in the client-server modes; without its entry
// in the list the step returns false.
void OpenLocal(Script& s) {
  s.Do("open the local folder",
       [](forms::Form& f) { return PickNamed(f, "ctlLocalFld1.dirFolders", kLocal, true); });
  s.Click("cmdNext");
}

void FtpPages(Script& s, const os::ftp::testing::FtpServerOptions& logon) {
  s.Type("ctlFTPconnect1.txtMachine", "127.0.0.1")
      .Type("ctlFTPconnect1.txtUsername", logon.user)
      .Type("ctlFTPconnect1.txtPassword", logon.password)
      .Click("cmdNext");
  // Picked by position, not by name: a change in what the list shows ahead of the folder would
  // pick another one.
  s.Select("ctlFTPfolders1.DirList", 1).Click("cmdNext");  // "ToviServer"
}

}  // namespace

const std::vector<std::string>& ScenarioTest::ConnectionSettings() {
  // Unconfigure deletes exactly these values and leaves others under the key alone. A setting
  // missing here would survive from one setup into the next.
  static const std::vector<std::string> names = {
      "CSMode",        "ConnectMode", "CloudMode",      "AltCompName", "CSsrvName",
      "CSsrvPath",     "CSlocalPath", "CSfriendlyName", "CSprefix",    "CSsrvLogin",
      "CSsrvUsername", "CSsrvPsw",    "CSuseMDrive",    "CompIDthis",  "RemCompIDthis",
      "P2PdataPath",   "FTPsrvName",  "FTPsrvPath",     "FTPUsername", "FTPsrvPsw",
      "FTPnoPassive"};
  return names;
}

void ScenarioTest::Unconfigure(const std::vector<Computer*>& computers) {
  for (Computer* c : computers) {
    apiRegistry reg(c->machine().registry());
    for (const std::string& name : ConnectionSettings())
      reg.DeleteValueNameDataPair(kHkcu, kKey, name);
    for (const std::string& sub : reg.EnumRegKeys(kHkcu, kKey)) reg.DeleteSubKey(kHkcu, kKey, sub);
    // The shares themselves stay.
    if (mode_ == Mode::kPeer) Empty(c->DataFolder());
    // Deleting before creating leaves an empty folder whatever an earlier run put there. In the
    // peer and cloud modes it stays absent.
    fs::remove_all(c->machine().files().Resolve(kLocal));
    if (mode_ != Mode::kPeer && mode_ != Mode::kCloud)
      fs::create_directories(c->machine().files().Resolve(kLocal));
  }
  // Outside the loop because the computers share one server folder.
  if (mode_ == Mode::kServer || mode_ == Mode::kLanAndFtp) Empty(server_);
  // The first computer makes the server folder in the cloud folder.
  if (mode_ == Mode::kCloud) fs::remove_all(server_);
  if (ftp_server_) Empty(ftp_server_->root() / "ToviServer");
}

// Scripts the answers in page order before RunWizard opens the wizard, so a page added to the
// wizard needs its step at the same place here. `others` matters only in peer mode, `first` only
// in cloud mode.
void ScenarioTest::PlanWizard(Computer& on, const std::vector<Computer*>& others, bool first) {
  Script& s = on.user().On("frmWizard");
  s.Click("cmdNext");  // welcome
  // A computer named in off_lan_ takes the FTP pages alone even when the scenario's mode is
  // kLanAndFtp; the others there choose both.
  const bool ftp_only = Ftp() || off_lan_.count(on.Name()) > 0;
  switch (mode_) {
    case Mode::kPeer: {
      s.Click("ctlMode1.optPtP").Click("cmdNext");
      s.Click("ctlP2PaskLocFld1.rbNo").Click("cmdNext");
      // C:\ holds the shared data folder.
      s.Click("cmdNext");
      for (size_t i = 0; i < others.size(); ++i) {
        s.Type("ctlExplain1.txtMachine", others[i]->Name()).Click("cmdNext");
        s.Highlight("ctlFolder1.dirFolders", -1).Click("cmdNext");
        // Another partner? Yes until every other computer is named.
        const bool more = i + 1 < others.size();
        // With two others, i = 0 gives 1 < 2 and answers yes; i = 1 gives 2 < 2 and answers no.
        // The lambda copies `more`, since it can run after this pass of the loop is over.
        s.Do(more ? "say there is another partner" : "say there is no other partner",
             [more](forms::Form& f) {
               // When the wizard is not at the step that asks, the last partner's answer counts as
               // done, but with partners still to name the step returns false.
               if (static_cast<frmWizard&>(f).CurrentStep() != 16) return !more;
               forms::Control* answer =
                   f.FindControl(more ? "ctlAskNext1.optYes" : "ctlAskNext1.optNo");
               forms::Control* next = f.FindControl("cmdNext");
               // Next is pressed only if the answer's click succeeded.
               return answer && answer->UserClick() && next && next->UserClick();
             });
      }
      break;
    }
    case Mode::kCloud:
      s.Click("ctlMode1.optCloud").Click("cmdNext");
      s.Click("cmdNext");  // no alternative name
      s.PickDrive("ctlFolder1.drvBox", "D");
      if (first) {
        // The first computer makes the server folder; the wizard says so.
        s.Highlight("ctlFolder1.dirFolders", -1).Click("ctlFolder1.cmdCreateFld");
        // The notice is a form of its own, so its answer goes into a separate script from the
        // wizard's.
        on.user().On("frmMessage").Click("cmdOk");
      } else {
        // Later computers find this folder only because the first one's wizard has already run to
        // its end.
        s.Do("highlight the server folder", [](forms::Form& f) {
          return PickNamed(f, "ctlFolder1.dirFolders", "D:\\ToviServer", false);
        });
      }
      s.Click("cmdNext");
      break;
    default:
      s.Click("ctlMode1.optCS").Click("cmdNext");
      s.Click("cmdNext");  // no alternative name
      // Here the FTP pages come before the local folder; with LAN and FTP together they come after
      // it.
      if (ftp_only) {
        s.Click("ctlServerType1.optFTP").Click("cmdNext");
        FtpPages(s, ftp_server_->options());
        OpenLocal(s);
        break;
      }
      s.Click(mode_ == Mode::kLanAndFtp ? "ctlServerType1.optBoth" : "ctlServerType1.optLan")
          .Click("cmdNext");
      s.Type("ctlExplain1.txtMachine", "SERVER").Click("cmdNext");
      // The share is the server's data folder.
      s.Highlight("ctlFolder1.dirFolders", -1).Click("cmdNext");
      OpenLocal(s);
      if (mode_ == Mode::kLanAndFtp) FtpPages(s, ftp_server_->options());
      break;
  }
  s.Click("cmdFinish");
}

void ScenarioTest::RunWizard(Computer& on) {
  // Messages shown before this run are counted so that the check at the end judges only new ones.
  const size_t told = on.user().ShownNamed("frmMessage").size();
  auto engine = clsInt::Create(on.machine(), std::make_shared<ProductionServices>());
  SrvGlobals& g = engine->globals();
  forms::Ui& ui = on.machine().Service<forms::Ui>();
  engine->StartWizard();
  // Gives up after 3000 steps of 20, that is 60000 on the simulated clock. The loop also ends at
  // once if no form ever opened, so the log is checked as well.
  for (int i = 0; i < 3000 && !ui.Forms().empty(); ++i) lan_.Advance(20);
  EXPECT_TRUE(ui.Forms().empty()) << on.Name() << "'s wizard is still open";
  const auto log =
      testing::ReadLines(on.machine(), g.logFolder + "\\" + on.Name() + "_zorwiz.log", true);
  // A closed wizard may have been cancelled; this log line shows that the settings were written.
  EXPECT_TRUE(std::any_of(
      log.begin(), log.end(),
      [](const std::string& l) { return l.find("config info saved to reg") != std::string::npos; }))
      << on.Name() << " did not finish the wizard; its log:\n"
      << ::testing::PrintToString(log);
  // Only the folder the first cloud computer made is told.
  const std::vector<forms::testing::ShownRecord> shown = on.user().ShownNamed("frmMessage");
  for (size_t i = told; i < shown.size(); ++i) {
    const std::string text = shown[i].Text("lblMessage");
    if (mode_ == Mode::kCloud && text.find("D:\\ToviServer") != std::string::npos) continue;
    ADD_FAILURE() << on.Name() << " was told: " << text;
  }
  // `g` refers into the engine's globals, so this has to happen while `engine` is still in scope.
  if (!g.gbCleaningUp) g.CleanUpGlobals();
  g.goInt.reset();
}

// Clears every computer before the first wizard starts, since clearing later would wipe the server
// folder an earlier one had set up. The wizards then run one at a time in the order given, and the
// front computer is the one that creates the cloud folder.
void ScenarioTest::SetUpThroughWizard(const std::vector<Computer*>& computers) {
  Unconfigure(computers);
  for (Computer* on : computers) {
    std::vector<Computer*> others;
    for (Computer* c : computers)
      if (c != on) others.push_back(c);
    PlanWizard(*on, others, on == computers.front());
    RunWizard(*on);
  }
}

}  // namespace tov::scenario
