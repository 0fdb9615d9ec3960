/*
 * Passes the host's connection calls and ribbon callbacks on to the add-in's module state, and
 * registers the add-in's classes. The ribbon XML comes from the current explorer wrapper; later
 * label, state and click callbacks arrive by name in Invoke and end in the menu wrapper. Methods
 * that use the state copy its shared pointer first, so a clean-up begun inside a call cannot
 * destroy it before the call returns.
 */
#include "addin/Connect.h"

#include "addin/AddinGlobals.h"
#include "addin/clsExplorer.h"
#include "addin/clsInterface.h"
#include "addin/clsMenuWrap.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/os/Machine.h"

namespace tov::addin {
namespace {

// 0x80000001 does not fit a signed 32-bit integer, so the cast turns it into -2147483647, the same
// bits as the HKEY_CURRENT_USER root.
constexpr int32_t kConnectHkcu = static_cast<int32_t>(0x80000001u);

}  // namespace

Connect::Connect(os::Machine& machine) : g_(AddinGlobals::Of(machine)) {}

Connect::~Connect() = default;

void Connect::OnConnection(const ol::Application& application, int32_t connect_mode,
                           const ol::AddinInstance& addin, const Variant& custom) {
  const auto keep = g_;
  keep->ConnectOnConnection(application, connect_mode, addin, custom);
}

void Connect::OnDisconnection(int32_t /*remove_mode*/, const Variant& /*custom*/) {}

void Connect::OnAddInsUpdate(const Variant& /*custom*/) {}

void Connect::OnStartupComplete(const Variant& /*custom*/) {}

void Connect::OnBeginShutdown(const Variant& /*custom*/) {
  const auto keep = g_;
  keep->Log("OnBeginShutdown event fires.... ");
  keep->CleanUpGlobals(false);
}

std::string Connect::GetCustomUI(const std::string& ribbon_id) {
  const auto keep = g_;
  if (ribbon_id != "Microsoft.Outlook.Explorer") return "";
  const std::shared_ptr<clsExplorer> wrapper = keep->goExplWrap;
  // Cleaned up at the start (a profile the settings leave out, told to the
  // person already): no tab, and nothing more to tell.
  if (!wrapper && keep->gbTerminated) {
    keep->Log("Connect.GetCustomUI: the add-in is not running: no ribbon tab");
    return "";
  }
  if (!wrapper) Raise(91, "Connect.GetCustomUI", "Object variable or With block variable not set");
  // pbInit is true until the engine has reported ready, so an early request builds the menu in its
  // start-up state. The wrapper returns XML only from the call that builds its menu; a repeated
  // request gets an empty string.
  const std::string xml = wrapper->CreateToviMenu(!keep->gbInitReady);
  keep->Log("ribbon XML string:\r\n" + xml);
  return xml;
}

void Connect::ribbonLoaded(const std::shared_ptr<ol::IRibbonUI>& ribbon) {
  const auto keep = g_;
  // Kept so that ExeInitReady can invalidate the ribbon later. An argument that is no IRibbonUI
  // arrives here as null and replaces what was stored.
  keep->goRibbon = ribbon;
  keep->Log(ribbon ? "connect.ribbonLoaded: goRibbon has been set"
                   : "connect.ribbonLoaded: goRibbon NOT SET!");
}

std::string Connect::getBtnLabel(const ol::IRibbonControl& control) {
  const auto keep = g_;
  const std::shared_ptr<clsMenuWrap> menu = keep->goMenuWrap;
  if (!menu) Raise(91, "Connect.getBtnLabel", "Object variable or With block variable not set");
  return menu->getBtnLabel(control);
}

bool Connect::getBtnEnabled(const ol::IRibbonControl& control) {
  const auto keep = g_;
  const std::shared_ptr<clsMenuWrap> menu = keep->goMenuWrap;
  if (!menu) Raise(91, "Connect.getBtnEnabled", "Object variable or With block variable not set");
  return menu->getBtnEnabled(control);
}

void Connect::OnButtonClick(const ol::IRibbonControl& control) {
  const auto keep = g_;
  const std::shared_ptr<clsMenuWrap> menu = keep->goMenuWrap;
  if (!menu) Raise(91, "Connect.OnButtonClick", "Object variable or With block variable not set");
  menu->OnButtonClick(control);
}

Variant Connect::Invoke(const std::string& name, const Variant& argument) {
  // A plain value becomes a null object here. The control callbacks then raise 424, while
  // ribbonLoaded accepts the null and logs it. Names are compared exactly, case included.
  const std::shared_ptr<Object> object = argument.IsObject() ? argument.ToObject() : nullptr;
  if (name == "ribbonLoaded") {
    ribbonLoaded(std::dynamic_pointer_cast<ol::IRibbonUI>(object));
    return Variant();
  }
  if (name == "getBtnLabel" || name == "getBtnEnabled") {
    const auto control = std::dynamic_pointer_cast<ol::IRibbonControl>(object);
    if (!control) Raise(424, "Connect." + name);
    if (name == "getBtnLabel") return Variant(getBtnLabel(*control));
    return Variant(getBtnEnabled(*control));
  }
  if (name == "OnButtonClick") {
    const auto control = std::dynamic_pointer_cast<ol::IRibbonControl>(object);
    if (!control) Raise(424, "Connect." + name);
    OnButtonClick(*control);
    return Variant();
  }
  Raise(438, "Connect", "Object doesn't support this property or method");
}

void RegisterAddinClasses(os::Machine& machine) {
  machine.classes().Register(kConnectClsid, kProgId,
                             [](os::Machine& m) { return std::make_shared<Connect>(m); });
  machine.classes().Register(kInterfaceClsid, kInterfaceProgId,
                             [](os::Machine& m) { return std::make_shared<clsInterface>(m); });
  apiRegistry registry(machine.registry());
  const std::string key = std::string(ol::kAddinsKey) + "\\" + kProgId;
  // A reading of -1 counts as missing. With 2 or 0 already stored the function returns, so a
  // start-up choice made earlier survives registering again.
  if (registry.GetLongValue(kConnectHkcu, key, "LoadBehavior", true) != -1) return;
  registry.SetStringValue(kConnectHkcu, key, "FriendlyName", "Tovimer Pro");
  registry.SetStringValue(kConnectHkcu, key, "Description",
                          "Microsoft Outlook sharing and synchronizing with Tovimer Pro");
  // Written last because it is the value tested above: if one of the earlier writes raises, the
  // next registration starts over. 3 makes the host load the add-in at start-up.
  registry.SetLongValue(kConnectHkcu, key, "LoadBehavior", 3);
}

}  // namespace tov::addin
