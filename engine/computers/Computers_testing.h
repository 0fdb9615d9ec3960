// A small world for the partner computers: this computer PC1, the partners
// PC2 and PC3, a LAN server share, an in-memory registry, the manual clock,
// and a protocol processor that numbers and writes message files the way
// the message protocol does.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/protocol/clsProtocolProc.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

class FakeProtocolProc : public clsProtocolProc {
 public:
  explicit FakeProtocolProc(os::Machine& machine) : machine_(machine) {}

  void ApplyLocalMode() override {}
  // "<number>.txt" in the partner's save folder, holding type "#$" data.
  std::string CreateMsg(const std::string& psMsgType, const std::string& psData,
                        clsComputer& poComp) override;
  // Lists the folder: one more than the highest "nnnnnn.txt".
  int32_t GetNextTxtSeqNr(const std::string& psPath) override;

  std::vector<std::string> listed;  // each folder listed, in order

 private:
  os::Machine& machine_;
};

class ComputersWorld {
 public:
  static constexpr os::HKEY kHkcu = os::HKEY_CURRENT_USER;
  static constexpr const char* kKey = "Software\\Tovimer";

  ComputersWorld();

  os::Machine& pc() { return pc_; }
  SrvGlobals& g() { return *g_; }
  FakeProtocolProc& protocol() { return *protocol_; }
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
  FakeProtocolProc* protocol_ = nullptr;
};

}  // namespace tov::testing
