// The add-in's module state: its shared globals (the add-in build of the
// shared modules), its objects and flags, the start-up, the receiver of the
// engine's "SetGlobal", the administrator-password question and the
// clean-up. One per machine for as long as the host holds the add-in.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/control/SharedGlobals.h"
#include "platform/ol/Host.h"
#include "platform/ol/ObjectModel.h"

namespace tov::addin {

class clsAImanager;
class clsSrvInterface;
class clsFldCurrent;
class clsMenuWrap;
class clsExplorer;

// The add-in's entry in the host's Addins key.
inline constexpr const char* kProgId = "TovimerPro.Connect";
inline constexpr const char* kConnectClsid = "{B5E4A1F6-2C47-4D8E-9A31-6F0C2D7E8B19}";
// The engine's class.
inline constexpr const char* kEngineClsid = "{54ED457E-7C1C-490B-B861-8C7D16FA7541}";

class AddinGlobals : public SharedGlobals {
 public:
  explicit AddinGlobals(os::Machine& machine);
  ~AddinGlobals() override;

  // The machine's module state, made on first use; it lives while someone
  // holds it (the connection object, a call in progress).
  static std::shared_ptr<AddinGlobals> Of(os::Machine& machine);
  // The state when one exists; null otherwise.
  static std::shared_ptr<AddinGlobals> Find(os::Machine& machine);

  void ConnectOnConnection(const ol::Application& application, int32_t connectMode,
                           const ol::AddinInstance& addin, const Variant& custom);
  void InitializeGlobals(bool appendLog);
  void AcceptGlobal(const std::string& name, const Variant& value);
  bool CheckAdminPsw(const std::string& explanation);
  // skipHandShake: the engine was never started.
  void CleanUpGlobals(bool skipHandShake);
  bool IsSupportedFld(const ol::MAPIFolder& folder);
  bool IsExcluded(const ol::MAPIFolder& folder);

  // SharedGlobals
  bool DispatchAddinCommand(const std::string& name, const Variant& p1, const Variant& p2,
                            const Variant& p3, const Variant& p4) override;
  bool DispatchManagerTimer(const std::string& name, const Variant& p1, const Variant& p2) override;
  int32_t MsgBox(const std::string& prompt, int32_t buttons) override;
  void ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                        const std::string& link) override;
  std::string CSsrvPath() const override;
  void ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) override;
  void ApplyLocalMode() override {}
  bool RDOSessionLogin() override { return false; }
  void ReRegisterDlls() override;

  // The ribbon tab rather than the legacy menu: a version from 2010 on,
  // unless the setting asks for the menu.
  bool RibbonMode() const { return outlookYear >= 2010 && !gbLegacyMenu; }

  void Log(const std::string& line) const;
  // Lets the pending window messages run once.
  void DoEvents();

  std::optional<ol::Application> goOutl;
  std::optional<ol::NameSpace> goNameSpace;
  std::string gsAddinProgId;
  std::shared_ptr<clsAImanager> goAImanager;
  std::shared_ptr<clsSrvInterface> goSrvInterface;
  std::shared_ptr<clsFldCurrent> goFldCurrent;
  std::shared_ptr<clsMenuWrap> goMenuWrap;
  std::shared_ptr<clsExplorer> goExplWrap;
  std::shared_ptr<ol::IRibbonUI> goRibbon;
  bool gbLegacyMenu = false;
  bool gbCleanUpStarted = false;
  bool gbRefsCleaned = false;
  bool gbShutdownTimeOut = false;
  bool gbTerminated = false;
  bool gbSrvNotLoggedOn = false;
  bool gbFldOperationReady = false;

 private:
  // A clean-up under way: a call inside it (its wait, a wrapper's end)
  // returns at once.
  bool cleanUpWaiting_ = false;
};

}  // namespace tov::addin
