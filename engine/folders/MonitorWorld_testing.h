// The folder monitor as the engine runs it: this computer PC1 with the
// standard groupware profile, the engine made the way the add-in makes it
// (so messages to the add-in and message boxes are seen), two partner
// computers PC2 (L001) and PC3 (L002), and a monitor logged on to the
// session whose ID counters live in memory. No item type is monitored
// until a test switches it on.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/computers/clsComputer.h"
#include "engine/control/Control_testing.h"
#include "engine/control/clsInt.h"
#include "engine/folders/Folders_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::testing {

class MonitorWorld : public ::testing::Test {
 protected:
  MonitorWorld();
  // PC1 made from its own spec (its program folder, say).
  explicit MonitorWorld(const os::testing::MachineSpec& spec);
  ~MonitorWorld() override;

  SrvGlobals& g() { return engine_->globals(); }
  TestFolderMonitor& mon() { return *monitor_; }
  // Item types switched on: "mail", "cal", "cnts", "tasks", "journal", "notes".
  void Monitor(std::initializer_list<std::string> types);
  // A registry value under the settings key; "" when missing.
  std::string Reg(const std::string& name);
  void SetReg(const std::string& name, const std::string& value);

  // The wrapped folders' names, in registry order.
  std::vector<std::string> WrappedNames();
  static std::vector<std::string> Names(const FolderList& folders);

  std::vector<std::string> Log();
  std::vector<std::string> LogWith(const std::string& text);
  // The messages the add-in received, as "name(p1;p2;p3;p4)".
  const std::vector<std::string>& ToAddin() const { return sink_->calls; }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& pc_;
  forms::testing::ScriptedUi ui_;
  ol::testing::OutlookWorld w_{pc_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::shared_ptr<RecordingSink> sink_ = std::make_shared<RecordingSink>();
  std::shared_ptr<clsInt> engine_;
  std::shared_ptr<TestFolderMonitor> monitor_;
  std::shared_ptr<clsComputer> pc2_, pc3_;
};

}  // namespace tov::testing
