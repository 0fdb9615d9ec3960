// The host's side of the application: it opens the default profile and an
// explorer, loads the add-ins registered to load at start-up through the
// class table, and closes the windows and the add-ins when the person
// closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/ObjectModel.h"

namespace tov::ol {

// Where add-ins register with the host, under HKEY_CURRENT_USER.
inline constexpr const char* kAddinsKey = "Software\\Microsoft\\Office\\Outlook\\Addins";

// The add-in instance the host passes to OnConnection.
struct AddinInstance {
  std::string ProgId;
};

// An add-in's connection interface, as the host calls it.
class IDTExtensibility2 : public tov::Object {
 public:
  virtual void OnConnection(const Application& application, int32_t connect_mode,
                            const AddinInstance& addin, const Variant& custom) = 0;
  virtual void OnDisconnection(int32_t remove_mode, const Variant& custom) = 0;
  virtual void OnAddInsUpdate(const Variant& custom) = 0;
  virtual void OnStartupComplete(const Variant& custom) = 0;
  virtual void OnBeginShutdown(const Variant& custom) = 0;
};

class Host {
 public:
  explicit Host(os::Machine& machine) : machine_(machine) {}
  ~Host();
  Host(const Host&) = delete;
  Host& operator=(const Host&) = delete;

  // Opens the default profile and one explorer on the Inbox (none: the
  // start without a window), then creates every add-in of the Addins key
  // with LoadBehavior 3 by its ProgID and connects it. An add-in that
  // cannot be created or connected is passed over, as the host does.
  void Start(bool with_window = true);
  // The person closes the host: the inspector and the explorers close and
  // their events are delivered, then OnBeginShutdown and OnDisconnection;
  // the add-ins are released.
  void Quit();

  bool Started() const { return application_.has_value(); }
  const Application& application() const { return *application_; }
  // The ProgIDs of the connected add-ins.
  std::vector<std::string> Addins() const;

 private:
  std::vector<std::string> AddinsToLoad() const;

  os::Machine& machine_;
  std::optional<Application> application_;
  std::vector<std::pair<std::string, std::shared_ptr<IDTExtensibility2>>> addins_;
};

}  // namespace tov::ol
