/*
 * Gives handles to an explorer window's menu controls, and plays the click that reaches the
 * add-in's handlers. A handle shares the bar or control data with others on the same object, so a
 * change made through one shows in all. Members check that the handle is set, where it can be
 * nothing, and then that its window is still open, before they touch the data. Subscribe puts a
 * sink in the machine-wide list that ClickControl walks, matching sinks to the clicked button by
 * Tag and not by identity. That is why one click can reach buttons in several windows.
 */
#include "platform/ol/CommandBars.h"

#include <functional>

#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"
#include "platform/ol/ObjectModel.h"
#include "platform/ol/OutlookUi.h"
#include "platform/os/Machine.h"

namespace tov::ol {
namespace {

// Fails both for a window that is destroyed and for one that something still holds but whose open
// flag is off. The member name goes into the error source, so callers pass their own.
void NeedOpen(const std::weak_ptr<ExplorerWindow>& window, const char* member) {
  const auto open = window.lock();
  if (!open || !open->open) Raise(err::kObjectRequired, std::string("ol.CommandBars.") + member);
}

// Depth first through a bar and its popups.
std::shared_ptr<detail::BarControl> FindIn(const detail::Bar& bar, const std::string& tag) {
  // A control is tested before its popup's contents: a popup tagged "A" that holds a button tagged
  // "A" is itself the result.
  for (const auto& control : bar.controls) {
    if (control->tag == tag) return control;
    if (control->bar)
      if (auto found = FindIn(*control->bar, tag)) return found;
  }
  return nullptr;
}

}  // namespace

// ---------------------------------------------------------------------------
// Controls

bool CommandBarControl::Live() const {
  // A handle to nothing counts as live, so a caller that needs a real control must test IsNothing
  // as well.
  if (!control_) return true;
  const auto window = window_.lock();
  return window && window->open;
}

// The way into the control's data for the properties below. An empty handle raises before the
// window is looked at, so it gives the "not set" error and not the closed-window one. The
// reference stays valid while some handle or bar holds the control.
detail::BarControl& CommandBarControl::Use(const char* member) const {
  if (!control_) Raise(vb::kObjectNotSet, std::string("ol.CommandBarControl.") + member);
  NeedOpen(window_, member);
  return *control_;
}

int32_t CommandBarControl::Type() const { return Use("Type").type; }
std::string CommandBarControl::Caption() const { return Use("Caption").caption; }
void CommandBarControl::Caption(const std::string& caption) const {
  Use("Caption").caption = caption;
}
std::string CommandBarControl::Tag() const { return Use("Tag").tag; }
void CommandBarControl::Tag(const std::string& tag) const { Use("Tag").tag = tag; }
bool CommandBarControl::Enabled() const { return Use("Enabled").enabled; }
void CommandBarControl::Enabled(bool enabled) const { Use("Enabled").enabled = enabled; }
bool CommandBarControl::BeginGroup() const { return Use("BeginGroup").begin_group; }
void CommandBarControl::BeginGroup(bool begin) const { Use("BeginGroup").begin_group = begin; }
std::string CommandBarControl::OnAction() const { return Use("OnAction").on_action; }
void CommandBarControl::OnAction(const std::string& action) const {
  Use("OnAction").on_action = action;
}
std::string CommandBarControl::TooltipText() const { return Use("TooltipText").tooltip; }
void CommandBarControl::TooltipText(const std::string& text) const {
  Use("TooltipText").tooltip = text;
}
int32_t CommandBarControl::HyperlinkType() const { return Use("HyperlinkType").hyperlink_type; }
void CommandBarControl::HyperlinkType(int32_t type) const {
  detail::BarControl& c = Use("HyperlinkType");
  // Only writing is refused on a popup; reading there returns the stored default, 0.
  if (c.type != msoControlButton) Raise(vb::kNoSuchMember, "ol.CommandBarControl.HyperlinkType");
  c.hyperlink_type = type;
}

CommandBar CommandBarControl::CommandBar() const {
  detail::BarControl& c = Use("CommandBar");
  if (!c.bar) Raise(vb::kNoSuchMember, "ol.CommandBarControl.CommandBar");
  return ol::CommandBar(machine_, window_, c.bar);
}

// The list keeps the subscription weakly, so the caller must hold the returned pointer for as long
// as it wants clicks. Once it is dropped, ClickControl skips the entry, and the next Subscribe on
// this machine removes it.
std::shared_ptr<Subscription> CommandBarControl::Subscribe(Sink& sink) const {
  // Called just for its checks: nothing is registered for an empty handle or a closed window.
  Use("Subscribe");
  auto sub = std::make_shared<Subscription>();
  auto& sinks = OutlookUi::Of(*machine_).click_sinks;
  std::erase_if(sinks, [](const ClickSink& s) { return s.subscription.expired(); });
  sinks.push_back({sub, control_, window_, &sink});
  return sub;
}

// ---------------------------------------------------------------------------
// Bars

void CommandBarControls::Check(const char* member) const { NeedOpen(window_, member); }

int32_t CommandBarControls::Count() const {
  Check("Count");
  return static_cast<int32_t>(bar_->controls.size());
}

CommandBarControl CommandBarControls::Item(int32_t index) const {
  // Checked here first, although Count checks too, so that a closed window is reported under Item
  // and not Count.
  Check("Item");
  if (index < 1 || index > Count()) Raise(err::kSubscript, "ol.CommandBarControls.Item");
  return CommandBarControl(machine_, window_, bar_->controls[static_cast<size_t>(index - 1)]);
}

CommandBarControl CommandBarControls::Add(int32_t type, const Variant& before,
                                          bool temporary) const {
  Check("Add");
  if (type != msoControlButton && type != msoControlPopup)
    Raise(err::kInvalidCall, "ol.CommandBarControls.Add");
  // The end of the bar, unless a position is given. With three controls, before = 2 gives index 1
  // and pushes the old second control to third place; before = 4 is accepted too and equals the
  // end.
  size_t at = bar_->controls.size();
  if (!before.IsEmpty()) {
    const int32_t position = before.ToInt32();
    if (position < 1 || position > Count() + 1)
      Raise(err::kInvalidCall, "ol.CommandBarControls.Add");
    at = static_cast<size_t>(position - 1);
  }
  auto control = std::make_shared<detail::BarControl>();
  control->type = type;
  control->temporary = temporary;
  // A popup has its own empty bar from the start, so controls can be added to it at once. A
  // button's stays null, which is how CommandBar() and FindIn tell the two apart.
  if (type == msoControlPopup) control->bar = std::make_shared<detail::Bar>();
  bar_->controls.insert(bar_->controls.begin() + static_cast<std::ptrdiff_t>(at), control);
  return CommandBarControl(machine_, window_, control);
}

void CommandBar::Check(const char* member) const {
  if (!bar_) Raise(vb::kObjectNotSet, std::string("ol.CommandBar.") + member);
  NeedOpen(window_, member);
}

std::string CommandBar::Name() const {
  Check("Name");
  return bar_->name;
}

CommandBarControls CommandBar::Controls() const {
  Check("Controls");
  return CommandBarControls(machine_, window_, bar_);
}

CommandBarControl CommandBar::FindControl(const std::string& tag) const {
  Check("FindControl");
  // Does not go down into popups, unlike CommandBars::FindControl.
  for (const auto& control : bar_->controls)
    if (control->tag == tag) return CommandBarControl(machine_, window_, control);
  return CommandBarControl();
}

// This object holds its window strongly, so the window data cannot vanish under it and only the
// open flag can fail. The bars and controls it hands out hold the window weakly.
void CommandBars::Check(const char* member) const {
  if (!window_) Raise(vb::kObjectNotSet, std::string("ol.CommandBars.") + member);
  NeedOpen(window_, member);
}

CommandBar CommandBars::Item(const std::string& name) const {
  Check("Item");
  // The name must match exactly, case included.
  for (const auto& bar : window_->bars.bars)
    if (bar->name == name) return CommandBar(machine_, window_, bar);
  Raise(err::kInvalidCall, "ol.CommandBars.Item");
}

CommandBarControl CommandBars::FindControl(const std::string& tag) const {
  Check("FindControl");
  for (const auto& bar : window_->bars.bars)
    if (auto found = FindIn(*bar, tag)) return CommandBarControl(machine_, window_, found);
  return CommandBarControl();
}

CommandBars CommandBarsOf(const Explorer& explorer) {
  if (explorer.IsNothing()) Raise(vb::kObjectNotSet, "ol.CommandBars");
  return CommandBars(explorer.window()->machine, explorer.window());
}

bool ClickControl(os::Machine& machine, const CommandBarControl& control) {
  // Live alone would let an empty handle through, and data() is dereferenced next.
  if (control.IsNothing() || !control.Live()) return false;
  const detail::BarControl& clicked = *control.data();
  if (clicked.type != msoControlButton) return false;
  // A hyperlink button never reaches the sinks. The click counts as done even when the desktop has
  // no opener.
  if (clicked.hyperlink_type == msoHyperlinkOpen) {
    const os::System& system = machine.system();
    if (const auto opener = system.desktop().FindOpener())
      system.ShellExecuteOpen(*opener, clicked.tooltip);
    return true;
  }
  // The sinks registered now, each with its own button as the argument.
  std::vector<ClickSink> sinks = OutlookUi::Of(machine).click_sinks;
  // The loop runs over a copy because a handler may call Subscribe, which erases from and appends
  // to the real list. Sinks added during this click therefore wait for the next one.
  for (const ClickSink& s : sinks) {
    // Locked at each turn, so a subscription that an earlier handler dropped, or a window it
    // closed, is passed over. The locks also keep all three alive while the handler runs.
    const auto hold = s.subscription.lock();
    const auto button = s.control.lock();
    const auto window = s.window.lock();
    if (!hold || !button || !window || !window->open) continue;
    // Tags are compared as they are now, not as they were at Subscribe. With a button tagged "X"
    // subscribed in each of two open windows, clicking either raises two events, each handler
    // getting its own button. Two empty tags match as well.
    if (button->type != msoControlButton || button->tag != clicked.tag) continue;
    bool cancel = false;
    s.sink->Click(CommandBarControl(&machine, window, button), cancel);
  }
  return true;
}

}  // namespace tov::ol
