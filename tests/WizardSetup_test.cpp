// Two computers set up by the person through the connection wizard's real
// pages, as the set-up starter opens it, then their engines started: an
// appointment made on PCA reaches PCB. What the wizard leaves (the settings,
// the partner keys, the folders on the LAN server, the shares or the FTP
// server, the partner lists) is what the scenarios' wiring writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "engine/app/ProductionServices.h"
#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "engine/wizards/frmWizard.h"
#include "platform/core/Text.h"
#include "platform/forms/DriveDir.h"
#include "platform/forms/Ui.h"
#include "platform/os/Library.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;
using forms::testing::Script;

constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
constexpr const char* kKey = "Software\\Tovimer";
constexpr const char* kLocal = "C:\\Tovimer_Queue";

// The settings the connection wizard writes, and those of a partner key.
const char* const kSettings[] = {"CSMode",     "ConnectMode", "CloudMode",     "AltCompName",
                                 "CSsrvName",  "CSsrvPath",   "CSlocalPath",   "CSfriendlyName",
                                 "CSprefix",   "CSsrvLogin",  "CSsrvUsername", "CSsrvPsw",
                                 "UseMDrive",  "CompIDthis",  "P2PdataPath",   "FTPsrvName",
                                 "FTPsrvPath", "FTPUsername", "FTPsrvPsw",     "FTPnoPassive"};
const char* const kPartnerValues[] = {
    "RemoteID",   "MachineName",   "Share",        "Login",         "UserID",      "Password",
    "ShareLogin", "SharePassword", "FriendlyName", "PrefixOnOther", "ConnectMode", "PathToData"};

class QuietSink : public EncryptFailureSink {
 public:
  void LogLine(const std::string&) override {}
  void HandleError(const std::string& proc, int32_t number, const std::string& text) override {
    ADD_FAILURE() << proc << ": " << number << " " << text;
  }
};

// A value as the engine reads it: text, a number in digits, a stored
// password in the clear; missing values are left out.
std::map<std::string, std::string> Values(os::Machine& m, const std::string& key,
                                          const std::vector<std::string>& names) {
  std::map<std::string, std::string> out;
  os::Registry& reg = m.registry();
  os::HKEY h = 0;
  if (reg.RegOpenKeyExA(kHkcu, key, 0, os::KEY_READ, &h) != 0) return out;
  for (const std::string& name : names) {
    uint32_t type = 0;
    std::string data(1024, '\0');
    uint32_t size = static_cast<uint32_t>(data.size());
    if (reg.RegQueryValueExA(h, name, nullptr, &type, &data, &size) != 0) continue;
    data.resize(size);
    std::string text;
    if (type == os::REG_DWORD && data.size() >= 4) {
      uint32_t v = 0;
      for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(data[i]);
      text = std::to_string(static_cast<int32_t>(v));
    } else {
      text = data.substr(0, data.find('\0'));
    }
    if (name.find("Psw") != std::string::npos || name.find("Password") != std::string::npos) {
      if (!text.empty()) {
        QuietSink sink;
        os::Library ciphlet("ciphlet.dll", m.system().ProgramFolder());
        text = clsEncrypt(sink, ciphlet, false).Decrypt(text);
      }
    }
    out[name] = text;
  }
  reg.RegCloseKey(h);
  return out;
}

// The folders below a folder, as paths from it, and the files holding
// partner lists with their lines.
std::vector<std::string> Tree(const fs::path& root) {
  std::vector<std::string> out;
  if (!fs::exists(root)) return out;
  for (const auto& e : fs::recursive_directory_iterator(root)) {
    const std::string rel = fs::relative(e.path(), root).generic_string();
    if (e.is_directory()) {
      out.push_back(rel + "/");
    } else if (e.path().filename() == "CnfComputers.txt") {
      for (const std::string& line : SplitAll(os::testing::ReadFile(e.path()), "\r\n"))
        if (!line.empty()) out.push_back(rel + ": " + line);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

void Empty(const fs::path& folder) {
  if (!fs::exists(folder)) return;
  for (const auto& e : fs::directory_iterator(folder)) fs::remove_all(e.path());
}

bool OpenNamed(forms::Form& f, const std::string& list_name, const std::string& folder) {
  auto* list = dynamic_cast<forms::DirListBox*>(f.FindControl(list_name));
  for (int32_t i = 0; list && i < list->ListCount(); ++i)
    if (list->List(i) == folder) return list->UserOpen(i);
  return false;
}

class WizardSetupTest : public ScenarioTest,
                        public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  WizardSetupTest() : ScenarioTest(GetParam()) {}

  // Everything the wiring of a mode writes, one line per setting, partner
  // value, folder and partner-list line.
  std::vector<std::string> Wiring() {
    std::vector<std::string> out;
    for (Computer* c : {&A(), &B()}) {
      const std::string at = c->Name() + " ";
      auto settings = Values(c->machine(), kKey, {std::begin(kSettings), std::end(kSettings)});
      // Without a stored mode the engine runs peer-to-peer, and the wizard
      // writes the mode only where it changes what the engine runs.
      settings.emplace("CSMode", "0");
      for (const auto& [name, value] : settings) out.push_back(at + name + "=" + value);
      apiRegistry reg(c->machine().registry());
      for (const std::string& sub : reg.EnumRegKeys(kHkcu, kKey)) {
        for (const auto& [name, value] :
             Values(c->machine(), std::string(kKey) + "\\" + sub,
                    {std::begin(kPartnerValues), std::end(kPartnerValues)}))
          out.push_back(at + "partner " + sub + " " + name + "=" + value);
      }
      if (GetParam() == Mode::kPeer)
        for (const std::string& f : Tree(c->DataFolder())) out.push_back(at + "share " + f);
    }
    if (GetParam() == Mode::kServer)
      for (const std::string& f : Tree(ServerFolder())) out.push_back("server " + f);
    if (GetParam() == Mode::kFtp)
      for (const std::string& f : Tree(ftp_server()->root())) out.push_back("ftp " + f);
    std::sort(out.begin(), out.end());
    return out;
  }
  // The computers as they were before anyone set them up: no settings of a
  // connection, no partner keys, nothing on the server or in the shares
  // (the shares themselves are there).
  void Unconfigure() {
    for (Computer* c : {&A(), &B()}) {
      apiRegistry reg(c->machine().registry());
      for (const char* name : kSettings) reg.DeleteValueNameDataPair(kHkcu, kKey, name);
      for (const std::string& sub : reg.EnumRegKeys(kHkcu, kKey))
        reg.DeleteSubKey(kHkcu, kKey, sub);
      if (GetParam() == Mode::kPeer) Empty(c->DataFolder());
      // The local folder the person will choose.
      fs::remove_all(c->machine().files().Resolve(kLocal));
      if (GetParam() != Mode::kPeer) fs::create_directories(c->machine().files().Resolve(kLocal));
    }
    if (GetParam() == Mode::kServer) Empty(ServerFolder());
    if (GetParam() == Mode::kFtp) Empty(ftp_server()->root() / "ToviServer");
  }

  // The person's clicks and typing through the wizard on `on`, its partner
  // (peer-to-peer) being `partner`.
  void Plan(Computer& on, const Computer& partner) {
    Script& s = on.user().On("frmWizard");
    s.Click("cmdNext");  // welcome
    switch (GetParam()) {
      case Mode::kServer:
        s.Click("ctlMode1.optCS").Click("cmdNext");
        s.Click("cmdNext");  // no alternative name
        s.Click("ctlServerType1.optLan").Click("cmdNext");
        s.Type("ctlExplain1.txtMachine", "SERVER").Click("cmdNext");
        // The share is the server's data folder.
        s.Highlight("ctlFolder1.dirFolders", -1).Click("cmdNext");
        OpenLocal(s);
        break;
      case Mode::kPeer:
        s.Click("ctlMode1.optPtP").Click("cmdNext");
        s.Click("ctlP2PaskLocFld1.rbNo").Click("cmdNext");
        // C:\ holds the shared data folder.
        s.Click("cmdNext");
        s.Type("ctlExplain1.txtMachine", partner.Name()).Click("cmdNext");
        s.Highlight("ctlFolder1.dirFolders", -1).Click("cmdNext");
        s.Do("say there is no other partner", [](forms::Form& f) {
          if (static_cast<frmWizard&>(f).CurrentStep() != 16) return true;
          forms::Control* no = f.FindControl("ctlAskNext1.optNo");
          forms::Control* next = f.FindControl("cmdNext");
          return no && no->UserClick() && next && next->UserClick();
        });
        break;
      default: {
        const auto& logon = ftp_server()->options();
        s.Click("ctlMode1.optCS").Click("cmdNext");
        s.Click("cmdNext");
        s.Click("ctlServerType1.optFTP").Click("cmdNext");
        s.Type("ctlFTPconnect1.txtMachine", "127.0.0.1")
            .Type("ctlFTPconnect1.txtUsername", logon.user)
            .Type("ctlFTPconnect1.txtPassword", logon.password)
            .Click("cmdNext");
        s.Select("ctlFTPfolders1.DirList", 1).Click("cmdNext");  // "ToviServer"
        OpenLocal(s);
        break;
      }
    }
    s.Click("cmdFinish");
  }
  static void OpenLocal(Script& s) {
    s.Do("open the local folder",
         [](forms::Form& f) { return OpenNamed(f, "ctlLocalFld1.dirFolders", kLocal); });
    s.Click("cmdNext");
  }

  // The wizard alone on the computer, as the set-up starter runs it, until
  // the person has finished it.
  void RunWizard(Computer& on) {
    auto engine = clsInt::Create(on.machine(), std::make_shared<ProductionServices>());
    SrvGlobals& g = engine->globals();
    forms::Ui& ui = on.machine().Service<forms::Ui>();
    engine->StartWizard();
    for (int i = 0; i < 3000 && !ui.Forms().empty(); ++i) lan_.Advance(20);
    EXPECT_TRUE(ui.Forms().empty()) << on.Name() << "'s wizard is still open";
    const auto log =
        testing::ReadLines(on.machine(), g.logFolder + "\\" + on.Name() + "_zorwiz.log", true);
    EXPECT_TRUE(std::any_of(log.begin(), log.end(),
                            [](const std::string& l) {
                              return l.find("config info saved to reg") != std::string::npos;
                            }))
        << on.Name() << " did not finish the wizard; its log:\n"
        << ::testing::PrintToString(log);
    for (const auto& shown : on.user().ShownNamed("frmMessage"))
      ADD_FAILURE() << on.Name() << " was told: " << shown.Text("lblMessage");
    if (!g.gbCleaningUp) g.CleanUpGlobals();
    g.goInt.reset();
  }
};

INSTANTIATE_TEST_SUITE_P(EveryMode, WizardSetupTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer,
                                           ScenarioTest::Mode::kFtp),
                         ScenarioTest::ModeName);

TEST_P(WizardSetupTest, TwoComputersSetUpByTheWizardShareAnAppointment) {
  const std::vector<std::string> wired = Wiring();
  Unconfigure();
  Plan(A(), B());
  RunWizard(A());
  Plan(B(), A());
  RunWizard(B());
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Wiring(), wired);

  StartAll();
  ASSERT_FALSE(HasFailure());
  SyncFolder(A(), {&B()}, Calendar);
  RunUntilIdle();
  ol::testing::ItemBuilder item = A().world().NewItem(A().folders().calendar);
  item.Set("Subject", Variant("Design review"));
  item.Set("Start", Variant(Date::FromParts(2024, 4, 2, 14, 0)));
  item.Set("End", Variant(Date::FromParts(2024, 4, 2, 15, 30)));
  item.Save();
  RunUntilIdle();
  ReadMessages(B());
  const ol::mapi::Message copy = Find(B().folders().calendar, "Design review");
  ASSERT_FALSE(copy.IsNothing()) << "the appointment did not reach PCB";
  EXPECT_EQ(Read(copy).at("Start"),
            Read(Find(A().folders().calendar, "Design review")).at("Start"));
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
