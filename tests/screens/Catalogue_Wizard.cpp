// The connection wizard at each of its steps. The wizard opens straight at
// the step; the pages that show what the network holds find it on the LAN
// or on a loopback FTP server made for that picture alone.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/dwNetResource.h"
#include "engine/control/SrvGlobals.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/wizards/FolderPages.h"
#include "engine/wizards/NetworkPages.h"
#include "engine/wizards/WizardPages.h"
#include "engine/wizards/Wizards_testing.h"
#include "engine/wizards/ctlFTPconnect.h"
#include "engine/wizards/frmWizard.h"
#include "platform/ftp/FtpServer_testing.h"
#include "platform/os/Machine_testing.h"
#include "tests/screens/Catalogue.h"

namespace tov::screens {
namespace {

namespace fs = std::filesystem;
using testing::WizardAt;

constexpr const char* kFtpUser = "anna";
constexpr const char* kFtpPassword = "ftp-Secret9";

// The wizard of one picture: what it set up on the machine goes with its
// unloading, so the next picture finds the machine as it was.
class ShownWizard : public frmWizard {
 public:
  explicit ShownWizard(SrvGlobals& g) : frmWizard(g, MakeConnectionWizardPage) {}

  // A folder for the shares and the FTP server's files.
  const fs::path& Folder() { return tmp_.path(); }

  // The LAN's computers as this picture needs them; gone with the wizard.
  os::NetworkTable::Host& Host(const std::string& name) {
    lan_used_ = true;
    return g().machine().network().table().AddHost(name);
  }
  std::shared_ptr<dwNetResource> Machine(const std::string& name) {
    auto machine = std::make_shared<dwNetResource>(g());
    machine->RemoteName("\\\\" + name);
    machine->dwDisplayType(os::RESOURCEDISPLAYTYPE_SERVER);
    machine->IsNoNetworkRoot(true);
    return machine;
  }
  // A share on a computer of the LAN, with these folders in it.
  fs::path ShareFolder(const std::string& name, const std::vector<std::string>& folders) {
    const fs::path root = Folder() / name;
    fs::create_directories(root);
    for (const std::string& f : folders) fs::create_directories(root / f);
    return root;
  }

  // Folders on this computer's C drive, as a person's has them.
  void LocalFolders(const std::vector<std::string>& folders) {
    const fs::path c = g().machine().files().Resolve("C:\\");
    for (const std::string& f : folders) {
      if (fs::exists(c / f)) continue;
      fs::create_directories(c / f);
      made_.push_back(c / f);
    }
  }

  // The loopback FTP server, its port where the logon page reads it.
  void ServeFtp(const std::vector<std::string>& folders) {
    const fs::path root = Folder() / "ftproot";
    for (const std::string& f : folders) fs::create_directories(root / f);
    ftp_ = std::make_unique<os::ftp::testing::FtpServer>(
        root, os::ftp::testing::FtpServerOptions{.user = kFtpUser, .password = kFtpPassword});
    apiRegistry(g().machine().registry())
        .SetLongValue(os::HKEY_CURRENT_USER, g().settingsKey, "FtpPort", ftp_->port());
  }

 protected:
  void Form_Unload(bool& cancel) override {
    frmWizard::Form_Unload(cancel);
    if (ftp_) {
      apiRegistry(g().machine().registry())
          .DeleteValueNameDataPair(os::HKEY_CURRENT_USER, g().settingsKey, "FtpPort");
    }
    if (lan_used_) {
      os::Network& network = g().machine().network();
      const std::vector<os::Network::Connection> made = network.connections();
      for (const os::Network::Connection& c : made)
        network.WNetCancelConnection2A(c.remote.c_str(), 0, true);
      network.table() = os::NetworkTable();
    }
    for (const fs::path& folder : made_) fs::remove_all(folder);
    made_.clear();
  }

 private:
  os::testing::TempDir tmp_;
  std::unique_ptr<os::ftp::testing::FtpServer> ftp_;
  bool lan_used_ = false;
  std::vector<fs::path> made_;
};

using Setup = std::function<void(ShownWizard&)>;

// The wizard opened at a step after `before`, then `after` done on the
// page as the person would.
std::shared_ptr<forms::Form> Wizard(SrvGlobals& g, int16_t step, const Setup& before = {},
                                    const Setup& after = {}) {
  auto w = std::make_shared<ShownWizard>(g);
  w->Load();
  if (before) before(*w);
  if (w->CurrentStep() != step) WizardAt::Step(*w, step);
  if (after) after(*w);
  EXPECT_TRUE(w->Page(step).Visible()) << frmWizard::kPageNames.at(step) << " is not shown";
  w->Show();
  return w;
}

template <typename P>
P& PageOf(ShownWizard& w, int16_t step) {
  return dynamic_cast<P&>(w.Page(step));
}

void SomeLocalFolders(ShownWizard& w) { w.LocalFolders({"Program Files", "Shared", "Users"}); }

void PeerToPeer(ShownWizard& w) {
  w.CSmode(false);
  w.CloudMode(false);
  w.ConnectMode(3);
}

void LanServer(ShownWizard& w) {
  w.CSmode(true);
  w.CloudMode(false);
  w.ConnectMode(0);
}

void FtpServer(ShownWizard& w) {
  w.CSmode(true);
  w.CloudMode(false);
  w.ConnectMode(1);
}

void Cloud(ShownWizard& w) {
  w.CSmode(true);
  w.CloudMode(true);
  w.ConnectMode(0);
}

// The logon page filled in as the person types it.
void TypeFtpLogon(ShownWizard& w, const std::string& host) {
  auto& logon = PageOf<ctlFTPconnect>(w, 12);
  logon.txtMachine.Text(host);
  logon.txtUsername.Text(kFtpUser);
  logon.txtPassword.Text(kFtpPassword);
}

State At(std::string name, int16_t step, Setup before = {}, Setup after = {}) {
  return {std::move(name), [=](SrvGlobals& g) { return Wizard(g, step, before, after); }};
}

}  // namespace

Group ConnectionWizard() {
  Group group;
  group.entries = {
      {"frmWizard", {At("", 0)}},
      {"ctlStart", {At("", 0)}},
      {"ctlMode", {At("", 1)}},
      {"ctlP2PaskLocFld",
       {At("", 2,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.P2PdataPath("");
           })}},
      {"ctlLocalFld",
       {At("datafolder", 3,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.P2PdataPath("");
             SomeLocalFolders(w);
           }),
        // A partner already made this computer's folder: it is chosen, not made.
        At("datafolder-existing", 3,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.P2PdataPath("");
             w.P2PselectLF(true);
             SomeLocalFolders(w);
           }),
        // Set at an earlier run: the page only tells where it is.
        At("datafolder-set", 3,
           [](ShownWizard& w) {
             PeerToPeer(w);
             SomeLocalFolders(w);
             w.P2PdataPath("C:\\Shared");
           }),
        At("localfolder", 14,
           [](ShownWizard& w) {
             LanServer(w);
             w.CSlocalPath("");
             SomeLocalFolders(w);
           }),
        At("localfolder-ftp", 14,
           [](ShownWizard& w) {
             FtpServer(w);
             w.CSlocalPath("");
             SomeLocalFolders(w);
             w.Page(14).IsFTP(true);
           })}},
      {"ctlAltCompName", {At("", 4, LanServer)}},
      {"ctlServerType", {At("", 5, LanServer)}},
      {"ctlExplain",
       {At("server", 6, LanServer), At("partner", 6, PeerToPeer),
        At("advanced", 6, LanServer,
           [](ShownWizard& w) { PageOf<ctlExplain>(w, 6).cmdAdvanced.UserClick(); })}},
      {"ctlMachines",
       {At("partners", 7,
           [](ShownWizard& w) {
             PeerToPeer(w);
             for (const char* name : {"PC2", "PC3"})
               w.Host(name).Guest(true).Share("Share", w.ShareFolder(name, {"Tovimer_Data"}));
           }),
        At("servers", 7,
           [](ShownWizard& w) {
             LanServer(w);
             for (const char* name : {"NAS", "SRV"})
               w.Host(name).Guest(true).Share("Data", w.ShareFolder(name, {"ToviServer"}));
           }),
        // Nothing answers on the network.
        At("none", 7, PeerToPeer)}},
      {"ctlConnect",
       {At("", 8,
           [](ShownWizard& w) {
             LanServer(w);
             w.Host("SRV")
                 .Share("Data", w.ShareFolder("SRV", {"ToviServer"}))
                 .User("admin", "s3cret");
             w.MachineToConnectTo(w.Machine("SRV"));
           })}},
      {"ctlShares",
       {At("partner", 9,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.Host("PC2")
                 .Guest(true)
                 .Share("Data", w.ShareFolder("PC2-Data", {}))
                 .Share("Documents", w.ShareFolder("PC2-Documents", {}))
                 .Share("Public", w.ShareFolder("PC2-Public", {}));
             w.MachineToConnectTo(w.Machine("PC2"));
           }),
        At("server", 9,
           [](ShownWizard& w) {
             LanServer(w);
             w.Host("SRV")
                 .Guest(true)
                 .Share("Data", w.ShareFolder("SRV-Data", {"ToviServer"}))
                 .Share("Backup", w.ShareFolder("SRV-Backup", {}));
             w.MachineToConnectTo(w.Machine("SRV"));
           }),
        // The partner shares nothing yet.
        At("none", 9,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.Host("PC2").Guest(true);
             w.MachineToConnectTo(w.Machine("PC2"));
           })}},
      {"ctlSharePassword",
       {At("", 10,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.Host("PC2")
                 .Guest(true)
                 .Share("Private", w.ShareFolder("PC2", {"Tovimer_Data"}))
                 .SharePassword("Private", "pw");
             w.MachineToConnectTo(w.Machine("PC2"));
             w.Computer()->Share("\\\\PC2\\Private");
           })}},
      {"ctlFolder",
       {At("partner", 11,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.Host("PC2").Guest(true).Share(
                 "Share", w.ShareFolder("PC2", {"Documents", "Pictures", "Tovimer_Data"}));
             w.MachineToConnectTo(w.Machine("PC2"));
             w.Computer()->Share("\\\\PC2\\Share");
           }),
        At("server", 11,
           [](ShownWizard& w) {
             LanServer(w);
             w.Host("SRV").Guest(true).Share("Data",
                                             w.ShareFolder("SRV", {"Backup", "ToviServer"}));
             w.MachineToConnectTo(w.Machine("SRV"));
             w.Computer()->Share("\\\\SRV\\Data");
           }),
        At("cloud", 11,
           [](ShownWizard& w) {
             Cloud(w);
             w.LocalFolders({"Dropbox", "Users"});
           })}},
      {"ctlFTPconnect",
       {At("", 12, FtpServer, [](ShownWizard& w) { TypeFtpLogon(w, "ftp.example.com"); })}},
      {"ctlFTPfolders",
       {At("", 13,
           [](ShownWizard& w) {
             FtpServer(w);
             w.ServeFtp({"Backup", "Public", "ToviServer"});
             // The logon on its own page, then Next.
             WizardAt::Step(w, 12);
             TypeFtpLogon(w, "127.0.0.1");
             w.cmdNext.OnClick();
           })}},
      {"ctlSharingType",
       {{"",
         [](SrvGlobals& g) {
           // The registration runs unseen: its page is what stands between
           // the steps.
           auto w = std::make_shared<ShownWizard>(g);
           w->Load();
           LanServer(*w);
           WizardAt::PageOnly(*w, 15);
           w->Show();
           return std::shared_ptr<forms::Form>(w);
         }}}},
      {"ctlAskNext",
       {At("", 16,
           [](ShownWizard& w) {
             PeerToPeer(w);
             w.MachineToConnectTo(w.Machine("PC2"));
           }),
        // Yes: the page tells what comes next.
        At(
            "yes", 16,
            [](ShownWizard& w) {
              PeerToPeer(w);
              w.MachineToConnectTo(w.Machine("PC2"));
            },
            [](ShownWizard& w) { PageOf<ctlAskNext>(w, 16).optYes.UserClick(); })}},
      {"ctlFinish", {At("", 17, LanServer)}},
  };
  return group;
}

}  // namespace tov::screens
