// The add-in class the host creates: its connection calls go to the
// add-in's module state, its ribbon callbacks to the menu wrapper.
#pragma once

#include <memory>

#include "platform/ol/Host.h"

namespace tov::os {
class Machine;
}

namespace tov::addin {

class AddinGlobals;

class Connect : public ol::IDTExtensibility2, public ol::IRibbonExtensibility {
 public:
  explicit Connect(os::Machine& machine);
  ~Connect() override;

  void OnConnection(const ol::Application& application, int32_t connect_mode,
                    const ol::AddinInstance& addin, const Variant& custom) override;
  void OnDisconnection(int32_t remove_mode, const Variant& custom) override;
  void OnAddInsUpdate(const Variant& custom) override;
  void OnStartupComplete(const Variant& custom) override;
  void OnBeginShutdown(const Variant& custom) override;

  // IRibbonExtensibility: the explorer's tab, and the callbacks by name.
  std::string GetCustomUI(const std::string& ribbon_id) override;
  Variant Invoke(const std::string& name, const Variant& argument) override;

  void ribbonLoaded(const std::shared_ptr<ol::IRibbonUI>& ribbon);
  std::string getBtnLabel(const ol::IRibbonControl& control);
  bool getBtnEnabled(const ol::IRibbonControl& control);
  void OnButtonClick(const ol::IRibbonControl& control);

  AddinGlobals& globals() const { return *g_; }

 private:
  std::shared_ptr<AddinGlobals> g_;
};

// Enters "TovimerPro.Connect" and the property pages' class in the
// machine's class table and, when missing, the add-in's key in the host's
// Addins key (loaded at start-up).
void RegisterAddinClasses(os::Machine& machine);

}  // namespace tov::addin
