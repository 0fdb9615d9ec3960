/*
 * Keeps a row of tabs and which of them is current. Captions and the visible and enabled flags are
 * parallel vectors of one length, which Fill sets up and Tabs(value) maintains, so one index
 * checked by At fits all three. Changes of the current tab, from code, from a shrinking row or
 * from a click, meet in Tab(value), which moves the focus and raises Click.
 */
#include "platform/forms/TabControl.h"

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"

namespace tov::forms {

TabControl::TabControl(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {
  Fill();
}

void TabControl::Fill() {
  TabControlDesign& s = raw();
  // At least one tab must exist, or the current tab 0 would have no entry.
  if (s.captions.empty()) s.captions.emplace_back();
  // Pads missing flags with true and cuts off those beyond the last caption.
  s.tab_visible.resize(s.captions.size(), true);
  s.tab_enabled.resize(s.captions.size(), true);
}

size_t TabControl::At(int16_t tab) const {
  if (tab < 0 || tab >= Tabs()) Raise(err::kInvalidArrayIndex, Name());
  return static_cast<size_t>(tab);
}

void TabControl::Tabs(int16_t value) {
  if (value < 1) Raise(err::kInvalidPropertyValue, Name());
  TabControlDesign& s = state();
  s.captions.resize(static_cast<size_t>(value));
  s.tab_visible.resize(s.captions.size(), true);
  s.tab_enabled.resize(s.captions.size(), true);
  // The vectors are already cut, so Tab checks against the new count. Going from 5 tabs to 3 with
  // tab 4 current selects tab 2, and OnClick receives 4, an index that no longer exists.
  if (s.tab >= value) Tab(static_cast<int16_t>(value - 1));
}

void TabControl::Tab(int16_t value) {
  TabControlDesign& s = state();
  if (value < 0 || value >= static_cast<int16_t>(s.captions.size()))
    Raise(err::kInvalidPropertyValue, Name());
  if (value == s.tab) return;
  const int16_t previous = s.tab;
  // Stored before the focus is looked at, because ShowsTab compares against this value.
  s.tab = value;
  // What had the focus on the tab left behind loses it.
  Control* focus = Parent().ActiveControl();
  if (focus && !focus->IsShown()) DropFocusInside();
  if (OnClick) OnClick(previous);
}

std::string TabControl::TabCaption(int16_t tab) const { return state().captions[At(tab)]; }

void TabControl::TabCaption(int16_t tab, std::string value) {
  state().captions[At(tab)] = std::move(value);
}

bool TabControl::TabVisible(int16_t tab) const { return state().tab_visible[At(tab)]; }

void TabControl::TabVisible(int16_t tab, bool value) { state().tab_visible[At(tab)] = value; }

bool TabControl::TabEnabled(int16_t tab) const { return state().tab_enabled[At(tab)]; }

void TabControl::TabEnabled(int16_t tab, bool value) { state().tab_enabled[At(tab)] = value; }

std::string TabControl::ShownText() const {
  std::string text;
  for (const std::string& caption : raw().captions) {
    if (!text.empty()) text += "\n";
    text += caption;
  }
  return text;
}

bool TabControl::UserTab(int16_t tab) {
  const TabControlDesign& s = raw();
  // Hidden and disabled tabs refuse the user's click only; Tab(value) from code can still select
  // them.
  if (!CanTakeInput() || tab < 0 || tab >= static_cast<int16_t>(s.captions.size()) ||
      !s.tab_visible[static_cast<size_t>(tab)] || !s.tab_enabled[static_cast<size_t>(tab)])
    return false;
  // When the focus does not come here the click is still taken, but the current tab stays.
  if (!TakeFocus()) return true;
  Tab(tab);
  return true;
}

}  // namespace tov::forms
