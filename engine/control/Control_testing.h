// Shared globals for tests: one machine of a test LAN, with every call into
// a higher layer recorded.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/control/SharedGlobals.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

class TestGlobals : public SharedGlobals {
 public:
  explicit TestGlobals(os::Machine& machine) : SharedGlobals(machine, "Tovimer.exe") {}

  int32_t MsgBox(const std::string& prompt, int32_t buttons) override {
    boxes.push_back(prompt + "|" + std::to_string(buttons));
    return vbOK;
  }
  void ShowInfoWithLink(const std::string& text, const std::string& caption,
                        const std::string& link) override {
    boxes.push_back(text + "|" + caption + "|" + link);
  }
  std::string CSsrvPath() const override { return server_path; }
  void ShowToviWindow(forms::Form&, bool, bool) override { ++windows; }
  void ApplyLocalMode() override { gbLocalModeLAN = true; }
  bool RDOSessionLogin() override { return true; }
  bool DispatchAddinCommand(const std::string& name, const Variant& p1, const Variant& p2,
                            const Variant& p3, const Variant& p4) override;
  bool DispatchManagerTimer(const std::string& name, const Variant& p1, const Variant& p2) override;
  std::unique_ptr<clsAddinLang> CreateLanguageObject() override {
    if (!language_available) return nullptr;
    return SharedGlobals::CreateLanguageObject();
  }

  // Each dispatch as "name(p1,p2)" or "cmd:name(p1,p2,p3,p4)", with Empty
  // written as "<empty>".
  std::vector<std::string> dispatched;
  std::function<void(const std::string&)> on_dispatch;
  bool have_int = true;
  bool have_manager = true;
  bool language_available = true;
  std::vector<std::string> boxes;
  std::string server_path;
  int windows = 0;
};

}  // namespace tov::testing
