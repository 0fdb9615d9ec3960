// Three computers set up by the person through the connection wizard's real
// pages, as the set-up starter opens it, in each way they can meet, then
// their engines started: an appointment made on PCA reaches PCB and PCC, and
// one made on PCC (in LAN and FTP the computer on the FTP server only)
// reaches the other two. What the wizard leaves (the settings, the partner
// keys, the folders on the LAN server, in the cloud folder, the shares or the
// FTP server, the partner lists) is what the scenarios' wiring writes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsEncrypt.h"
#include "platform/core/Text.h"
#include "platform/os/Library.h"
#include "tests/Scenario_testing.h"

namespace tov::scenario {
namespace {

namespace fs = std::filesystem;

using os::testing::kHkcu;
using os::testing::kKey;

// The values of a partner key.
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
std::vector<std::string> SetupTree(const fs::path& root) {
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

class WizardSetupTest : public ScenarioTest,
                        public ::testing::WithParamInterface<ScenarioTest::Mode> {
 protected:
  WizardSetupTest() : ScenarioTest(GetParam()) {}

  // Everything the wiring of a mode writes, one line per setting, partner
  // value, folder and partner-list line.
  std::vector<std::string> Wiring(const std::vector<Computer*>& computers) {
    std::vector<std::string> out;
    for (Computer* c : computers) {
      const std::string at = c->Name() + " ";
      auto settings = Values(c->machine(), kKey, ConnectionSettings());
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
        for (const std::string& f : SetupTree(c->DataFolder())) out.push_back(at + "share " + f);
    }
    if (GetParam() == Mode::kServer || GetParam() == Mode::kLanAndFtp || GetParam() == Mode::kCloud)
      for (const std::string& f : SetupTree(ServerFolder())) out.push_back("server " + f);
    if (ftp_server())
      for (const std::string& f : SetupTree(ftp_server()->root())) out.push_back("ftp " + f);
    std::sort(out.begin(), out.end());
    return out;
  }

  // An appointment the person makes on the computer.
  static void MakeAppointment(Computer& on, const std::string& subject, int day) {
    ol::testing::ItemBuilder item = on.world().NewItem(on.folders().calendar);
    item.Set("Subject", Variant(subject));
    item.Set("Start", Variant(Date::FromParts(2024, 4, day, 14, 0)));
    item.Set("End", Variant(Date::FromParts(2024, 4, day, 15, 30)));
    item.Save();
  }
};

INSTANTIATE_TEST_SUITE_P(EveryMode, WizardSetupTest,
                         ::testing::Values(ScenarioTest::Mode::kServer, ScenarioTest::Mode::kPeer,
                                           ScenarioTest::Mode::kFtp, ScenarioTest::Mode::kFtpTls,
                                           ScenarioTest::Mode::kLanAndFtp,
                                           ScenarioTest::Mode::kCloud),
                         ScenarioTest::ModeName);

TEST_P(WizardSetupTest, ThreeComputersSetUpByTheWizardShareAppointments) {
  const std::vector<Computer*> all = {&A(), &B(), &C()};
  const std::vector<std::string> wired = Wiring(all);
  SetUpThroughWizard(all);
  ASSERT_FALSE(HasFailure());
  EXPECT_EQ(Wiring(all), wired);

  StartAll();
  ASSERT_FALSE(HasFailure());
  SyncFolder(A(), {&B(), &C()}, Calendar);
  RunUntilIdle();
  MakeAppointment(A(), "Design review", 2);
  RunUntilIdle();
  // It waits for each where the mode puts it: in LAN and FTP on the LAN
  // server for PCB and on the FTP server for PCC.
  for (Computer* on : {&B(), &C()})
    EXPECT_THAT(MessagesWaiting(A(), *on), ::testing::Not(::testing::IsEmpty())) << on->Name();
  for (Computer* on : {&B(), &C()}) {
    ReadMessages(*on);
    const ol::mapi::Message copy = Find(on->folders().calendar, "Design review");
    ASSERT_FALSE(copy.IsNothing()) << "the appointment did not reach " << on->Name();
    EXPECT_EQ(Read(copy).at("Start"),
              Read(Find(A().folders().calendar, "Design review")).at("Start"));
  }

  MakeAppointment(C(), "Budget talk", 3);
  RunUntilIdle();
  for (Computer* on : {&A(), &B()}) {
    ReadMessages(*on);
    EXPECT_FALSE(Find(on->folders().calendar, "Budget talk").IsNothing())
        << "the appointment did not reach " << on->Name();
  }
  for (Computer* on : {&B(), &C()})
    EXPECT_EQ(SnapshotWithoutReminders(on->folders().calendar),
              SnapshotWithoutReminders(A().folders().calendar))
        << on->Name();
  for (Computer* from : all) {
    for (Computer* to : all) {
      if (from == to) continue;
      EXPECT_THAT(MessagesWaiting(*from, *to), ::testing::IsEmpty())
          << from->Name() << " to " << to->Name();
    }
  }
  ExpectNoUnprovokedErrors();
}

}  // namespace
}  // namespace tov::scenario
