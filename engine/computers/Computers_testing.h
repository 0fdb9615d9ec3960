// A small world for the partner computers: this computer PC1, the partners
// PC2 and PC3, a LAN server share, an in-memory registry, the manual clock,
// and the protocol processor.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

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

  os::testing::TempDir tmp;
  os::testing::Lan lan;

 private:
  os::Machine& pc_;
  std::unique_ptr<TestSrvGlobals> g_;
};

}  // namespace tov::testing
