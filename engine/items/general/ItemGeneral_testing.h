// A small world for the item code's tests: one machine with the standard
// profile, engine globals started on it with the recording fakes, the
// folder monitor's named properties kept in the store, the application in
// goOutl and the default folders set.
#pragma once

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/control/Control_testing.h"
#include "engine/control/OutlookConnection.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/Foundation_testing.h"
#include "platform/ol/OutlookWorld_testing.h"
#include "platform/ol/Props.h"

namespace tov::testing {

class ItemWorldTest : public ::testing::Test {
 protected:
  explicit ItemWorldTest(std::string zone = "UTC")
      : machine_(lan_.AddMachine({.name = "PC1", .zone = std::move(zone)})) {
    g_ = std::make_unique<TestSrvGlobals>(machine_, services_);
    EXPECT_TRUE(g_->Init("16.0.0.0", false));
    g_->gofldmon = NewNamedPropFolderMonitor(*services_, *g_);
    g_->goOutl = std::make_shared<OutlookApplicationObject>(ol::Application::Open(machine_));
    g_->goRDOSession = w_.Session();
    g_->goDraftsFld = s_.drafts;
    g_->goCalendarFld = s_.calendar;
    g_->goTasksFld = s_.tasks;
  }

  SrvGlobals& g() { return *g_; }
  clsFolderMonitor& fldmon() { return *g_->gofldmon; }
  ol::Application app() { return ol::Application::Open(machine_); }

  // The main log's lines holding `part`, without their date stamps.
  std::vector<std::string> LogWith(const std::string& part) {
    std::vector<std::string> out;
    for (auto& line : ReadLines(machine_, g_->logFolder + "\\PC1_Tovimer.log", true))
      if (line.find(part) != std::string::npos) out.push_back(line);
    return out;
  }
  // The recorded calls of the fakes that start with `part`.
  std::vector<std::string> Calls(const std::string& part) {
    std::vector<std::string> out;
    for (auto& e : *services_->events)
      if (e.rfind(part, 0) == 0) out.push_back(e);
    return out;
  }
  // A file of exactly these bytes, under the test's folder.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path = (tmp_.path() / name).string();
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  std::string Named(const ol::Object& item, const std::string& name) {
    return fldmon().GetNamedProp(ol::mapi::Message::From(item), name, 0).ToString();
  }

  os::testing::TempDir tmp_;
  os::testing::Lan lan_{tmp_.path()};
  os::Machine& machine_;
  ol::testing::OutlookWorld w_{machine_};
  ol::testing::Standard s_ = w_.StandardProfile();
  std::shared_ptr<FakeServices> services_ = std::make_shared<FakeServices>();
  std::unique_ptr<TestSrvGlobals> g_;
};

}  // namespace tov::testing
