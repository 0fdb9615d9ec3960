// An explorer's legacy command bars, as an add-in builds its menu on them:
// the bar "Menu bar" with the host's popups, controls added as buttons or
// popups, look-up by Tag and the buttons' Click event. A control of a window
// that has closed answers every member with 424.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/core/Variant.h"
#include "platform/ol/ProfileStore.h"

namespace tov::os {
class Machine;
}

namespace tov::ol {

struct ExplorerWindow;
class Explorer;

inline constexpr int32_t msoControlButton = 1;
inline constexpr int32_t msoControlPopup = 10;
inline constexpr int32_t msoHyperlinkOpen = 1;

namespace detail {

struct BarControl;

// One command bar: a named bar of the window, or a popup's own bar.
struct Bar {
  std::string name;
  std::vector<std::shared_ptr<BarControl>> controls;
};

struct BarControl {
  int32_t type = msoControlButton;
  std::string caption, tag, on_action, tooltip;
  bool enabled = true;
  bool begin_group = false;
  bool temporary = false;
  int32_t hyperlink_type = 0;
  std::shared_ptr<Bar> bar;  // a popup's controls
};

// The command bars of one explorer window.
struct WindowBars {
  std::vector<std::shared_ptr<Bar>> bars;
};

}  // namespace detail

class CommandBarControl;

class CommandBarButtonEvents {
 public:
  virtual ~CommandBarButtonEvents() = default;
  // cancel_default true keeps the host's own action from running.
  virtual void Click(const CommandBarControl& /*ctrl*/, bool& /*cancel_default*/) {}
};

class CommandBar;

// A button or a popup. Nothing when a look-up found none.
class CommandBarControl {
 public:
  using Sink = CommandBarButtonEvents;
  CommandBarControl() = default;
  CommandBarControl(os::Machine* machine, std::weak_ptr<ExplorerWindow> window,
                    std::shared_ptr<detail::BarControl> control)
      : machine_(machine), window_(std::move(window)), control_(std::move(control)) {}
  bool IsNothing() const { return control_ == nullptr; }

  int32_t Type() const;
  std::string Caption() const;
  void Caption(const std::string& caption) const;
  std::string Tag() const;
  void Tag(const std::string& tag) const;
  bool Enabled() const;
  void Enabled(bool enabled) const;
  bool BeginGroup() const;
  void BeginGroup(bool begin) const;
  std::string OnAction() const;
  void OnAction(const std::string& action) const;
  std::string TooltipText() const;
  void TooltipText(const std::string& text) const;
  int32_t HyperlinkType() const;
  void HyperlinkType(int32_t type) const;
  // A popup's own bar; 438 for a button.
  ol::CommandBar CommandBar() const;
  // Click, raised for every live button of the same Tag in any window.
  std::shared_ptr<Subscription> Subscribe(Sink& sink) const;

  bool operator==(const CommandBarControl& other) const { return control_ == other.control_; }
  const std::shared_ptr<detail::BarControl>& data() const { return control_; }
  // The window is open (or the control is nothing).
  bool Live() const;

 private:
  detail::BarControl& Use(const char* member) const;

  os::Machine* machine_ = nullptr;
  std::weak_ptr<ExplorerWindow> window_;
  std::shared_ptr<detail::BarControl> control_;
};

class CommandBarControls {
 public:
  CommandBarControls(os::Machine* machine, std::weak_ptr<ExplorerWindow> window,
                     std::shared_ptr<detail::Bar> bar)
      : machine_(machine), window_(std::move(window)), bar_(std::move(bar)) {}
  int32_t Count() const;
  // From 1; 9 out of range.
  CommandBarControl Item(int32_t index) const;
  // type 1 (button) or 10 (popup), 5 for any other; before: the position
  // (from 1) the new control takes, Empty for the end; 5 out of range.
  CommandBarControl Add(int32_t type, const Variant& before = {}, bool temporary = false) const;

 private:
  void Check(const char* member) const;
  os::Machine* machine_;
  std::weak_ptr<ExplorerWindow> window_;
  std::shared_ptr<detail::Bar> bar_;
};

class CommandBar {
 public:
  CommandBar() = default;
  CommandBar(os::Machine* machine, std::weak_ptr<ExplorerWindow> window,
             std::shared_ptr<detail::Bar> bar)
      : machine_(machine), window_(std::move(window)), bar_(std::move(bar)) {}
  bool IsNothing() const { return bar_ == nullptr; }
  std::string Name() const;
  CommandBarControls Controls() const;
  // Its own controls only; nothing when none has the Tag.
  CommandBarControl FindControl(const std::string& tag) const;

 private:
  void Check(const char* member) const;
  os::Machine* machine_ = nullptr;
  std::weak_ptr<ExplorerWindow> window_;
  std::shared_ptr<detail::Bar> bar_;
};

// The command bars of one explorer window.
class CommandBars {
 public:
  CommandBars(os::Machine* machine, std::shared_ptr<ExplorerWindow> window)
      : machine_(machine), window_(std::move(window)) {}
  // By name; 5 when the window has no such bar.
  CommandBar Item(const std::string& name) const;
  // Every control of the window and its popups, in depth-first order; the
  // first with the Tag, or nothing.
  CommandBarControl FindControl(const std::string& tag) const;

 private:
  void Check(const char* member) const;
  os::Machine* machine_;
  std::shared_ptr<ExplorerWindow> window_;
};

// An explorer's command bars (its CommandBars); 91 on nothing.
CommandBars CommandBarsOf(const Explorer& explorer);

// The host clicks a control: a hyperlink button opens its tooltip's address
// through the desktop; any other raises Click on every live button of that
// Tag in any window. Returns whether the control was a live button.
bool ClickControl(os::Machine& machine, const CommandBarControl& control);

}  // namespace tov::ol
