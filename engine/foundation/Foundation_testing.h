// A foundation context for tests: one machine on a test LAN, with message
// boxes and the server path recorded or scripted.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/foundation/FoundationContext.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

class TestContext : public FoundationContext {
 public:
  explicit TestContext(os::Machine& machine) : FoundationContext(machine) {}

  struct Box {
    std::string prompt;
    int32_t buttons;
  };
  int32_t MsgBox(const std::string& prompt, int32_t buttons) override {
    boxes.push_back({prompt, buttons});
    return box_answer;
  }
  void ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                        const std::string& link) override {
    infos.push_back(text + "|" + link_caption + "|" + link);
  }
  std::string CSsrvPath() const override { return server_path; }
  void StartTimer(const std::string& name, int32_t interval_ms, const Variant& p1,
                  const Variant& p2, const Variant& p3, const Variant& p4) override {
    (void)p1, (void)p2, (void)p3, (void)p4;
    timers.push_back(name + "=" + std::to_string(interval_ms));
  }
  void KillTimerForProc(const std::string& name) override { killed_timers.push_back(name); }
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override;
  void ApplyLocalMode() override {
    ++local_mode_calls;
    gbLocalModeLAN = true;
  }
  bool RDOSessionLogin() override {
    ++logins;
    return login_ok;
  }

  // Shows the form modelessly when it is set; tests of windows set it.
  std::function<void(forms::Form&, WindowWait, WindowOnTop)> show_window;
  std::vector<std::string> shown_windows;
  std::vector<std::string> timers;
  std::vector<std::string> killed_timers;
  int local_mode_calls = 0;
  int logins = 0;
  bool login_ok = true;
  std::vector<Box> boxes;
  std::vector<std::string> infos;
  int32_t box_answer = vbOK;
  std::string server_path;
};

// Every line of a log file, without its CR LF; the date stamp of log lines
// removed when strip_stamp is set.
std::vector<std::string> ReadLines(os::Machine& machine, const std::string& path,
                                   bool strip_stamp = false);

}  // namespace tov::testing
