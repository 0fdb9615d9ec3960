#include "platform/ol/Host.h"

#include "platform/core/Error.h"
#include "platform/ol/OutlookUi.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

std::optional<uint32_t> DwordValue(os::Registry& registry, const std::string& key,
                                   const std::string& name) {
  os::HKEY handle = 0;
  if (registry.RegOpenKeyExA(os::HKEY_CURRENT_USER, key, 0, os::KEY_READ, &handle) !=
      os::ERROR_SUCCESS)
    return std::nullopt;
  std::string data(4, '\0');
  uint32_t size = 4, type = 0;
  const auto status = registry.RegQueryValueExA(handle, name, nullptr, &type, &data, &size);
  registry.RegCloseKey(handle);
  if (status != os::ERROR_SUCCESS || type != os::REG_DWORD || size != 4) return std::nullopt;
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = (value << 8) | static_cast<uint8_t>(data[i]);
  return value;
}

}  // namespace

Host::~Host() = default;

std::vector<std::string> Host::AddinsToLoad() const {
  std::vector<std::string> result;
  os::Registry& registry = machine_.registry();
  os::HKEY handle = 0;
  if (registry.RegOpenKeyExA(os::HKEY_CURRENT_USER, kAddinsKey, 0, os::KEY_READ, &handle) !=
      os::ERROR_SUCCESS)
    return result;
  for (uint32_t i = 0;; ++i) {
    std::string name(256, '\0');
    uint32_t size = 256;
    if (registry.RegEnumKeyExA(handle, i, &name, &size, nullptr, nullptr, nullptr) !=
        os::ERROR_SUCCESS)
      break;
    name.resize(name.find('\0') == std::string::npos ? name.size() : name.find('\0'));
    result.push_back(name);
  }
  registry.RegCloseKey(handle);
  std::erase_if(result, [&](const std::string& prog_id) {
    return DwordValue(registry, std::string(kAddinsKey) + "\\" + prog_id, "LoadBehavior") != 3u;
  });
  return result;
}

void Host::Start(bool with_window) {
  application_ = Application::Open(machine_);
  if (with_window) {
    const MAPIFolder inbox = application_->GetNamespace("MAPI").GetDefaultFolder(6);
    OutlookUi::Of(machine_).OpenExplorer(inbox.live()->store_ptr(), inbox.live()->id());
  }
  for (const std::string& prog_id : AddinsToLoad()) {
    try {
      auto addin = machine_.classes().CreateAs<IDTExtensibility2>(prog_id);
      addins_.emplace_back(prog_id, addin);
      addin->OnConnection(*application_, 1, AddinInstance{prog_id}, Variant());
      addin->OnStartupComplete(Variant());
    } catch (const Error&) {
      // The host shows no add-in that failed to load.
    }
  }
}

std::vector<std::string> Host::Addins() const {
  std::vector<std::string> result;
  for (const auto& [prog_id, addin] : addins_) result.push_back(prog_id);
  return result;
}

void Host::Quit() {
  if (!application_) return;
  OutlookUi& ui = OutlookUi::Of(machine_);
  ui.inspector_item.reset();
  while (!ui.explorers.empty()) ui.CloseExplorer(ui.explorers.back());
  machine_.loop().RunPending();
  // Held here: an add-in's own calls may end anything else.
  const auto addins = std::move(addins_);
  addins_.clear();
  for (const auto& [prog_id, addin] : addins) {
    try {
      addin->OnBeginShutdown(Variant());
    } catch (const Error&) {
    }
  }
  for (const auto& [prog_id, addin] : addins) {
    try {
      addin->OnDisconnection(0, Variant());
    } catch (const Error&) {
    }
  }
  application_.reset();
}

}  // namespace tov::ol
