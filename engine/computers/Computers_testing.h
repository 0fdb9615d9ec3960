// A small world for the partner computers: this computer PC1, the partners
// PC2 and PC3, a LAN server share, an in-memory registry, the manual clock,
// and the protocol processor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/computers/clsComputers.h"
#include "engine/control/Control_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/forms/Forms_testing.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

// The partner collection's own list-file routines, for their tests.
class ComputersAccess {
 public:
  static PartnerTable CreateLanCnfComputersTxt(clsComputers& c, bool& no_comps, bool& success) {
    return c.CreateLanCnfComputersTxt(no_comps, success);
  }
  static void ReadCnfFile(clsComputers& c, const std::string& path, const std::string& name,
                          std::string& friendly, std::string& prefix) {
    c.ReadCnfFile(path, name, friendly, prefix);
  }
  static void RemoveComputerByID(clsComputers& c, const std::string& id) {
    c.RemoveComputerByID(id);
  }
  static PartnerTable CreateP2PCnfComputersTxt(clsComputers& c, bool& success,
                                               const std::string& folder) {
    return c.CreateP2PCnfComputersTxt(success, folder);
  }
  static void CnvLocalPaths(clsComputers& c, const std::string& old_name, const std::string& id) {
    c.CnvLocalPaths(old_name, id);
  }
  static const std::optional<std::vector<std::string>>& LanFolders(clsComputers& c) {
    c.GetCompFldsOnLan();
    return c.mcolLANcompFlds;
  }
  static bool LanKeysConverted(const clsComputers& c) { return c.mbLANkeysConverted; }
  static PartnerTable CreateFTPCnfComputersTxt(clsComputers& c, bool& no_comps, bool& success) {
    return c.CreateFTPCnfComputersTxt(no_comps, success);
  }
  static const std::optional<std::vector<std::string>>& FtpFolders(clsComputers& c) {
    c.GetCompFldsOnFTPsrv();
    return c.mcolFTPcompFlds;
  }
  static bool FtpKeysConverted(const clsComputers& c) { return c.mbFTPkeysConverted; }
  // The FTP discovery's outcome, as the manager reads it.
  static void FtpReached(clsComputers& c, bool inited, bool can_connect) {
    c.ftp_comps_are_inited_ = inited;
    c.can_connect_to_ftp_srv_ = can_connect;
  }
  static void LanReached(clsComputers& c) { c.lan_comps_are_inited_ = true; }
  static void DelCompFldsOnFTPsrv(clsComputers& c, const std::string& list) {
    c.DelCompFldsOnFTPsrv(list);
  }
  static bool RenameFldOnFTPsrv(clsComputers& c, const std::string& to, const std::string& from) {
    return c.RenameFldOnFTPsrv(to, from);
  }
  static int16_t UpdateCnfComputers(clsComputers& c, const std::string& path, int32_t action,
                                    const std::string& text) {
    return c.UpdateCnfComputers(path, action, text);
  }
};

// Engine globals whose windows really show, so a scripted user sees them.
class ShowingSrvGlobals : public TestSrvGlobals {
 public:
  using TestSrvGlobals::TestSrvGlobals;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override {
    SrvGlobals::ShowToviWindow(form, wait, on_top);
  }
};

class ComputersWorld {
 public:
  static constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
  static constexpr const char* kKey = "Software\\Tovimer";

  ComputersWorld();

  os::Machine& pc() { return pc_; }
  SrvGlobals& g() { return *g_; }
  clsProtocolProc& protocol() { return *g_->goProtProc; }
  apiRegistry& reg() { return *g_->registry; }
  std::string Sub(const std::string& id) const { return std::string(kKey) + "\\" + id; }
  // The native folder of a path on PC1's drive C:.
  std::filesystem::path Native(const std::string& c_path) { return pc_.files().Resolve(c_path); }
  // The main log without its date stamps.
  std::vector<std::string> Log();
  // Some line of the main log holds text.
  bool LogHolds(const std::string& text);
  // The sync log, its lines without their date stamps.
  std::vector<std::string> SyncLog();

  os::testing::TempDir tmp;
  os::testing::Lan lan;

 private:
  os::Machine& pc_;

 public:
  // The user at PC1: every message shown must be scripted.
  forms::testing::ScriptedUi user{pc_};

 private:
  std::unique_ptr<ShowingSrvGlobals> g_;
};

}  // namespace tov::testing
