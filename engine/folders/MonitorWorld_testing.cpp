/*
 * Starts the engine through clsInt and works on the globals it owns, so g() is valid only once
 * engine_ is set. The constructor then clears the item-type flags, installs the monitor, logs it
 * on to the session and adds the two partners. Tests switch item types on, drive the monitor and
 * look at the wrapped folders, the registry, the log or the calls the sink recorded.
 */
#include "engine/folders/MonitorWorld_testing.h"

#include "engine/foundation/Foundation_testing.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsLogging.h"
#include "platform/os/Loop_testing.h"

namespace tov::testing {

MonitorWorld::MonitorWorld() : MonitorWorld(os::testing::MachineSpec{.name = "PC1"}) {}

MonitorWorld::MonitorWorld(const os::testing::MachineSpec& spec)
    : pc_(lan_.AddMachine(spec)), ui_(pc_) {
  os::testing::FailOnUncaught(pc_.loop());
  engine_ = clsInt::Create(pc_, services_);
  engine_->Advise(sink_);
  g().InitSharedGlobals(false, "");
  // Each test switches on the item types it monitors.
  g().gbMonMail = g().gbMonCal = g().gbMonCnts = g().gbMonTasks = g().gbMonJournal =
      g().gbMonNotes = false;
  // Made after the flags are cleared, so the monitor is created and logged on with no item type
  // switched on.
  monitor_ = std::make_shared<TestFolderMonitor>(g());
  g().gofldmon = monitor_;
  monitor_->RDOSessionLogin("");
  pc2_ = std::make_shared<clsComputer>(g());
  pc2_->ID("L001");
  pc2_->Name("PC2");
  pc3_ = std::make_shared<clsComputer>(g());
  pc3_->ID("L002");
  pc3_->Name("PC3");
  g().gaComputers = {pc2_, pc3_};
  g().gbHasSyncFlds = true;
}

// g() goes through engine_, which is still held here, so the globals stay valid during these
// resets. The monitor, which refers to them, is let go first.
MonitorWorld::~MonitorWorld() {
  g().gofldmon.reset();
  monitor_.reset();
  g().goInt.reset();
}

// Only switches types on, so calls add up: "mail" and later "cal" leave both monitored. A name not
// in the list changes nothing.
void MonitorWorld::Monitor(std::initializer_list<std::string> types) {
  for (const std::string& t : types) {
    if (t == "mail") g().gbMonMail = true;
    if (t == "cal") g().gbMonCal = true;
    if (t == "cnts") g().gbMonCnts = true;
    if (t == "tasks") g().gbMonTasks = true;
    if (t == "journal") g().gbMonJournal = true;
    if (t == "notes") g().gbMonNotes = true;
  }
}

std::string MonitorWorld::Reg(const std::string& name) {
  return g().registry->GetStringValue(os::HKEY_CURRENT_USER, g().settingsKey, name, true);
}

void MonitorWorld::SetReg(const std::string& name, const std::string& value) {
  g().registry->SetStringValue(os::HKEY_CURRENT_USER, g().settingsKey, name, value);
}

std::vector<std::string> MonitorWorld::WrappedNames() {
  std::vector<std::string> out;
  for (const auto& w : mon().Wrappers()) out.push_back(w->Folder().Name());
  return out;
}

// Keeps the order and any duplicates of the list, so a test can compare both.
std::vector<std::string> MonitorWorld::Names(const FolderList& folders) {
  std::vector<std::string> out;
  for (const auto& f : folders) out.push_back(f.Name());
  return out;
}

std::vector<std::string> MonitorWorld::Log() {
  return ReadLines(pc_, g().logFolder + "\\PC1_Tovimer.log", true);
}

std::vector<std::string> MonitorWorld::LogWith(const std::string& text) {
  std::vector<std::string> out;
  for (auto& line : Log())
    if (line.find(text) != std::string::npos) out.push_back(line);
  return out;
}

}  // namespace tov::testing
