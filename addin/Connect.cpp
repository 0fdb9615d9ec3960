#include "addin/Connect.h"

#include "addin/AddinGlobals.h"
#include "engine/foundation/apiRegistry.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"
#include "platform/os/Machine.h"

namespace tov::addin {
namespace {

constexpr int32_t kHkcu = static_cast<int32_t>(0x80000001u);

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

void RegisterAddinClasses(os::Machine& machine) {
  machine.classes().Register(kConnectClsid, kProgId,
                             [](os::Machine& m) { return std::make_shared<Connect>(m); });
  apiRegistry registry(machine.registry());
  const std::string key = std::string(ol::kAddinsKey) + "\\" + kProgId;
  if (registry.GetLongValue(kHkcu, key, "LoadBehavior", true) != -1) return;
  registry.SetStringValue(kHkcu, key, "FriendlyName", "Tovimer Pro");
  registry.SetStringValue(kHkcu, key, "Description",
                          "Microsoft Outlook sharing and synchronizing with Tovimer Pro");
  registry.SetLongValue(kHkcu, key, "LoadBehavior", 3);
}

}  // namespace tov::addin
