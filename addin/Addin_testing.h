// The host with the add-in loaded against an engine of fakes: one machine
// with the standard profile, the person's windows and the message boxes.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "addin/AddinGlobals.h"
#include "engine/control/Control_testing.h"
#include "platform/forms/Forms_testing.h"
#include "platform/ol/Host.h"
#include "platform/ol/OutlookWorld_testing.h"

namespace tov::addin::testing {

// A desktop that notes the addresses it is asked to open.
class RecordingDesktop : public os::Desktop {
 public:
  std::optional<std::string> FindOpener() override {
    if (!has_browser) return std::nullopt;
    return "/usr/bin/xdg-open";
  }
  bool has_browser = true;
  bool Launch(const std::vector<std::string>& argv) override {
    opened.push_back(argv.back());
    return true;
  }
  std::vector<std::string> opened;
};

class AddinWorld {
 public:
  AddinWorld();
  ~AddinWorld();

  // The host starts with one explorer on the Inbox (or none).
  void Start(bool with_window = true);
  void Quit() { host.Quit(); }
  // The add-in's state while it is loaded; null after the host let go.
  std::shared_ptr<AddinGlobals> State() const { return AddinGlobals::Find(pc); }
  // The add-in's log, date stamps removed; empty when there is none.
  std::vector<std::string> Log() const;
  // The engine made last, and its calls to the add-in as the add-in logged
  // them.
  clsInt& Engine() const { return *engines.back(); }
  // The engine made last hangs, or answers again.
  void Hang(bool hung) const { Engine().globals().loopClient().Suspend(hung); }
  void Advance(int64_t ms) { lan.Advance(ms); }
  void SetReg(const std::string& name, const std::string& value) const;
  void SetReg(const std::string& name, int32_t value) const;
  // The engine's start-up report: ExeInitReady, unless it is held back.
  bool report_ready = true;

  os::testing::TempDir tmp;
  os::testing::Lan lan{tmp.path()};
  std::shared_ptr<RecordingDesktop> desktop = std::make_shared<RecordingDesktop>();
  os::Machine& pc;
  forms::testing::ScriptedUi user;
  ol::testing::OutlookWorld world;
  ol::testing::Standard s;
  std::shared_ptr<tov::testing::FakeServices> services;
  std::vector<std::shared_ptr<clsInt>> engines;
  ol::Host host;
  std::string log_path;
};

}  // namespace tov::addin::testing
