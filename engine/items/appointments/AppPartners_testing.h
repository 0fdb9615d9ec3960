// The appointment world with two partners on a LAN server share: this
// computer PC1 ("L000"), partners PC2 ("L001") and PC3 ("L003") with their
// message folders, the real protocol writer, the calendar metadata
// database beside them, and a folder monitor that also lists, finds and
// names the world's folders and items.
#pragma once

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/computers/clsComputers.h"
#include "engine/items/appointments/Appointment_testing.h"
#include "engine/protocol/MessageFiles_testing.h"
#include "engine/protocol/clsMetaData.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/os/Database.h"

namespace tov::testing {

class PartnerMonitor : public AppFolderMonitor {
 public:
  PartnerMonitor(SrvGlobals& g, std::shared_ptr<AppMonitorState> state)
      : AppFolderMonitor(g, state), s_(std::move(state)) {}

  std::optional<FolderList> GetAllMonFolders(bool, int32_t peFldType, bool) override {
    FolderList out;
    for (const auto& f : folders)
      if (peFldType < 0 || f.DefaultItemType() == peFldType) out.push_back(f);
    return out;
  }
  ol::mapi::Folder GetFldFromFldPath(const std::string& psFldPath, bool, bool, bool) override {
    const size_t at = psFldPath.find("#*");
    const std::string id = at == std::string::npos ? std::string() : psFldPath.substr(at + 2);
    for (const auto& f : folders)
      if (!id.empty() && GetFldID(f) == id) return f;
    return {};
  }
  ol::mapi::Message FindItemInFolder(const std::string& psID, const ol::mapi::Folder& poFld,
                                     bool&) override {
    for (const ol::mapi::Message& m : poFld.Items())
      if (GetItemID(m) == psID) return m;
    return {};
  }
  // The real delete message when asked, else only noted.
  void CreateItemDelMsg(const std::string& psID, const ol::mapi::Folder& poFld,
                        const PartnerList* pcolComps, bool pbDuringSyncMerge) override {
    if (real_del_msgs)
      clsFolderMonitor::CreateItemDelMsg(psID, poFld, pcolComps, pbDuringSyncMerge);
    else
      AppFolderMonitor::CreateItemDelMsg(psID, poFld, pcolComps, pbDuringSyncMerge);
  }

  FolderList folders;
  bool real_del_msgs = false;

 private:
  std::shared_ptr<AppMonitorState> s_;
};

// Engine globals whose windows show and wait for real, so a scripted user
// can answer them.
class RealWindowGlobals : public TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

class AppPartnersTest : public AppointmentWorldTest {
 protected:
  // pbRealWindows: the engine's windows show for real (message boxes among
  // them), so each needs a scripted user.
  explicit AppPartnersTest(bool pbRealWindows = false, const char* pzZone = "Europe/Amsterdam")
      : AppointmentWorldTest(pzZone) {
    namespace fs = std::filesystem;
    if (pbRealWindows) {
      proc_.reset();
      g_ = std::make_unique<RealWindowGlobals>(machine_, services_);
      EXPECT_TRUE(g_->Init("16.0.0.0", false));
      g_->outlookYear = 2013;
      proc_ = std::make_shared<TestAppProcessor>(*g_);
      g_->goAppProc = proc_;
      g_->goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(machine_));
      g_->goRDOSession = w_.Session();
      g_->goCalendarFld = s_.calendar;
      g_->goTasksFld = s_.tasks;
    }
    lan_.AddHost("SERVER").Share("ToviServer", tmp_.path() / "server");
    fs::create_directories(tmp_.path() / "server");
    g_->geConnectMode = 0;
    g_->gbCSmode = true;
    g_->gbMonitoring = true;
    g_->compIDthis = "L000";
    g_->goComputers = std::make_shared<clsComputers>(*g_);
    g_->goComputers->CSsrvPath("\\\\SERVER\\ToviServer");
    g_->goComputers->CSlocalPath("C:\\Local");
    machine_.files().MkDir("C:\\Local");
    machine_.Service<os::db::Options>().busy_timeout_ms = 0;
    os::db::CreateTemplate(tmp_.path() / "server" / os::db::kFileName);
    g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
    pc2_ = Partner("L001", "PC2");
    pc3_ = Partner("L003", "PC3");
    g_->gaComputers = {pc2_, pc3_};
    monitor_ = std::make_shared<PartnerMonitor>(*g_, mon_);
    monitor_->folders = {s_.calendar, s_.tasks};
    g_->gofldmon = monitor_;
  }

  std::shared_ptr<clsComputer> Partner(const std::string& id, const std::string& name) {
    auto c = std::make_shared<clsComputer>(*g_);
    c->ID(id);
    c->Name(name);
    c->ConnectMode(0);
    c->SavePathLAN("\\\\SERVER\\ToviServer\\PC1\\" + name);
    c->SavePathLANlocal("C:\\Local\\" + id);
    std::filesystem::create_directories(tmp_.path() / "server" / "PC1" / name);
    return c;
  }
  void SyncWith(const ol::mapi::Folder& f, std::set<std::string> names) {
    mon_->synced_with[f.EntryID()] = std::move(names);
  }

  // The message files written for a partner, in number order.
  std::vector<std::string> Files(const std::string& partner) {
    return MessageFileNames(tmp_.path() / "server" / "PC1" / partner);
  }
  std::string Content(const std::string& partner, const std::string& file) {
    return MessageFileText(tmp_.path() / "server" / "PC1" / partner / file);
  }
  // The first line of each text file for a partner, in number order.
  std::vector<std::string> FirstLines(const std::string& partner) {
    std::vector<std::string> out;
    for (const std::string& f : Files(partner)) {
      if (!f.ends_with(".txt")) continue;
      const std::string c = Content(partner, f);
      out.push_back(c.substr(0, c.find("\r\n")));
    }
    return out;
  }
  // The message types for a partner, in number order.
  std::vector<std::string> Types(const std::string& partner) {
    std::vector<std::string> out;
    for (const std::string& line : FirstLines(partner))
      out.push_back(line.substr(0, line.find("#$")));
    return out;
  }
  std::string RecordSubject(const std::string& id) {
    const Variant v =
        clsMetaData(*g_).getField({"select subject from calendar where toviID = ?", {Variant(id)}});
    return v.IsEmpty() || v.IsNull() ? std::string("<none>") : v.ToString();
  }

  std::shared_ptr<clsComputer> pc2_, pc3_;
  std::shared_ptr<PartnerMonitor> monitor_;
};

}  // namespace tov::testing
