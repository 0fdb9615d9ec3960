#include "engine/computers/Computers_testing.h"

#include <cstdio>

#include "engine/foundation/Foundation_testing.h"
#include "platform/os/TextFile.h"

namespace tov::testing {

int32_t FakeProtocolProc::GetNextTxtSeqNr(const std::string& psPath) {
  listed.push_back(psPath);
  int32_t highest = 0;
  for (const std::string& name : machine_.files().List(psPath + "\\*.txt")) {
    if (name.size() != 10 || name.starts_with("z_")) continue;
    const std::string digits = name.substr(0, 6);
    if (digits.find_first_not_of("0123456789") != std::string::npos) continue;
    highest = std::max(highest, std::stoi(digits));
  }
  return highest + 1;
}

std::string FakeProtocolProc::CreateMsg(const std::string& psMsgType, const std::string& psData,
                                        clsComputer& poComp) {
  char name[16];
  std::snprintf(name, sizeof name, "%06d.txt", static_cast<int>(poComp.NextTxtSeqNr()));
  const std::string path = poComp.SavePath() + "\\" + name;
  os::TextFile file(machine_.files(), path, os::TextFile::Mode::Output);
  file.Print(psMsgType + "#$" + psData);
  file.Close();
  return path;
}

void FakeProtocolProc::MoveMsgs(const std::string& psFrom, const std::string& psTo,
                                bool pbShowProgress) {
  moves.push_back(psFrom + ">" + psTo + (pbShowProgress ? " with progress" : ""));
  os::FileSystem& files = machine_.files();
  if (!files.FolderExists(psFrom)) return;
  for (const std::string& name : files.List(psFrom + "\\*.*"))
    files.Name(psFrom + "\\" + name, psTo + "\\" + name);
}

ComputersWorld::ComputersWorld()
    : lan(tmp.path()), pc_(lan.AddMachine({.name = "PC1", .user = "user", .password = "userpw"})) {
  g_ = std::make_unique<ShowingSrvGlobals>(pc_, std::make_shared<FakeServices>());
  g_->InitSharedGlobals(false, "");
  g_->syncLog = std::make_unique<clsLogging>(*g_);
  g_->syncLog->LogFile(g_->logFolder, "PC1_sync.log", "", true);
  protocol_ = std::make_shared<FakeProtocolProc>(pc_);
  g_->goProtProc = protocol_;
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

bool ComputersWorld::LogHolds(const std::string& text) {
  for (const std::string& line : Log())
    if (line.find(text) != std::string::npos) return true;
  return false;
}

}  // namespace tov::testing
