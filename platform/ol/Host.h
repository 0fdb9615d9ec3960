// The host's side of the application: it opens the default profile and an
// explorer, loads the add-ins registered to load at start-up through the
// class table, and closes the windows and the add-ins when the person
// closes it.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/ObjectModel.h"

namespace tov::ol {

class PropertySheet;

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

// The loaded ribbon as the add-in reaches it from its onLoad callback: the
// host asks the labels and enabled states again, of every control or of one.
class IRibbonUI : public tov::Object {
 public:
  virtual void Invalidate() = 0;
  virtual void InvalidateControl(const std::string& id) = 0;
};

// The control a ribbon callback is asked about.
class IRibbonControl : public tov::Object {
 public:
  IRibbonControl(std::string id, std::string tag) : Id(std::move(id)), Tag(std::move(tag)) {}
  const std::string Id;
  const std::string Tag;
};

// An add-in that adds to the ribbon. Its callbacks are late-bound: the host
// calls them by the names its custom-UI text gives; a name it does not
// answer raises 438.
class IRibbonExtensibility {
 public:
  virtual ~IRibbonExtensibility() = default;
  virtual std::string GetCustomUI(const std::string& ribbon_id) = 0;
  // argument: the IRibbonUI for onLoad, an IRibbonControl otherwise.
  virtual Variant Invoke(const std::string& name, const Variant& argument) = 0;
};

// What the ribbon shows of an add-in's tab, as the callbacks last answered.
struct RibbonControlView {
  std::string type;  // "button", "separator"
  std::string id, label, image, size, tag;
  bool enabled = true;
};
struct RibbonGroupView {
  std::string id, label;
  std::vector<RibbonControlView> controls;
};
struct RibbonView {
  std::string tab_id, tab_label;
  std::vector<RibbonGroupView> groups;
  // The control of that id; null when the tab has none.
  const RibbonControlView* Find(const std::string& id) const;
};

// One control of an explorer's legacy menu, with its popup's controls.
struct MenuNode {
  int32_t type = 0;  // 1 button, 10 popup
  std::string caption, tag, on_action, tooltip;
  bool enabled = true;
  bool begin_group = false;
  bool temporary = false;
  int32_t hyperlink_type = 0;
  std::vector<MenuNode> children;
  // Depth first, this node included; null when none has the Tag.
  const MenuNode* Find(const std::string& tag) const;
};

// The host's custom-UI namespace for its explorer ribbon.
inline constexpr const char* kCustomUiNamespace =
    "http://schemas.microsoft.com/office/2006/01/customui";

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
  os::Machine& machine() const { return machine_; }
  const Application& application() const { return *application_; }
  // The ProgIDs of the connected add-ins.
  std::vector<std::string> Addins() const;

  // The add-in's explorer tab; null when no add-in gave one (a version
  // before 2010, an empty or broken custom-UI text).
  const RibbonView* Ribbon() const;
  // The "Menu bar" of an explorer as a tree (a popup holds its controls);
  // empty when the window has none.
  MenuNode Menu(const Explorer& explorer) const;
  // The person clicks: with an explorer, the menu control of that Tag in
  // it (a hyperlink opens its address, a button raises Click); without,
  // the ribbon control of that id (onAction). False when there is no such
  // control or it is disabled.
  bool Click(const std::string& id_or_tag, const Explorer& explorer = {});

  // The page classes (ProgID or class identifier) the host shows in a
  // folder's properties and in its options.
  void PropertyPages(std::string folder_page, std::string options_page);
  // The person opens the properties of the active explorer's folder, or
  // the options: a sheet holding that page, shown without waiting. Null
  // without an explorer showing a folder; 429 when the page cannot be made
  // (no sheet stays then). A sheet still open is unloaded first.
  std::shared_ptr<PropertySheet> ShowFolderProperties();
  std::shared_ptr<PropertySheet> ShowOptions();
  // The sheet open now; null when none is loaded.
  std::shared_ptr<PropertySheet> OpenSheet() const;

  struct LoadedRibbon;

 private:
  std::shared_ptr<PropertySheet> ShowSheet(const std::string& name, const std::string& caption,
                                           const std::string& page_class, int32_t width,
                                           int32_t height);
  std::vector<std::string> AddinsToLoad() const;
  void LoadRibbon(const std::string& prog_id, const std::shared_ptr<IDTExtensibility2>& addin);

  os::Machine& machine_;
  std::optional<Application> application_;
  std::vector<std::pair<std::string, std::shared_ptr<IDTExtensibility2>>> addins_;
  std::shared_ptr<LoadedRibbon> ribbon_;
  std::shared_ptr<PropertySheet> sheet_;
  std::string folder_page_, options_page_;
};

}  // namespace tov::ol
