/*
 * Builds the engine globals, sync log and protocol processor on PC1 of a test LAN that also has
 * partners PC2 and PC3 and a server share, and reads PC1's logs back so tests can assert on them.
 */
#include "engine/computers/Computers_testing.h"

#include "engine/foundation/Foundation_testing.h"

namespace tov::testing {

ComputersWorld::ComputersWorld()
    : lan(tmp.path()), pc_(lan.AddMachine({.name = "PC1", .user = "user", .password = "userpw"})) {
  g_ = std::make_unique<ShowingSrvGlobals>(pc_, std::make_shared<FakeServices>());
  g_->InitSharedGlobals(false, "");
  g_->syncLog = std::make_unique<clsLogging>(*g_);
  g_->syncLog->LogFile(g_->logFolder, "PC1_sync.log", "", true);
  g_->goProtProc = std::make_shared<clsProtocolProc>(*g_);
  g_->gbCSmode = true;
  g_->geConnectMode = 0;
  lan.AddHost("PC2").User("anna", "anna-secret");
  lan.AddHost("PC3").User("carl", "carl-secret");
  lan.AddHost("SERVER").Share("ToviServer", tmp.path() / "server");
}

std::vector<std::string> ComputersWorld::Log() {
  return ReadLines(pc_, g_->logFolder + "\\PC1_Tovimer.log", true);
}

std::vector<std::string> ComputersWorld::SyncLog() {
  return ReadLines(pc_, g_->logFolder + "\\PC1_sync.log", true);
}

// Rereads the whole main log on each call, so a line written earlier in the same test matches too.
bool ComputersWorld::LogHolds(const std::string& text) {
  for (const std::string& line : Log())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tov::testing
