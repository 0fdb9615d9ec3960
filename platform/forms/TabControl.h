// A tab control: a row of tabs, each one more container. What is placed on
// a tab (Control::PlaceIn(tabs, i)) shows only while that tab is the current
// one. Setting Tab from code raises Click with the tab before, as the
// user's click on a tab does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Control.h"

namespace tov::forms {

struct TabControlDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::vector<std::string> captions;  // one a tab
  int16_t tab = 0;
  forms::Font font;
  // Per tab; missing entries are visible and enabled.
  std::vector<bool> tab_visible;
  std::vector<bool> tab_enabled;
};

class TabControl : public ControlOf<TabControlDesign> {
 public:
  TabControl(Form& parent, std::string name, const Design& design, int16_t index = -1);

  int16_t Tabs() const { return static_cast<int16_t>(state().captions.size()); }
  // At least 1; the current tab moves to the last when it is gone.
  void Tabs(int16_t value);
  int16_t Tab() const { return state().tab; }
  // 380 outside 0 to Tabs - 1; raises Click when it changes.
  void Tab(int16_t value);
  // 381 for a tab that is not there.
  std::string TabCaption(int16_t tab) const;
  void TabCaption(int16_t tab, std::string value);
  bool TabVisible(int16_t tab) const;
  void TabVisible(int16_t tab, bool value);
  bool TabEnabled(int16_t tab) const;
  void TabEnabled(int16_t tab, bool value);
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  // The captions, one a line, and the current tab.
  std::string ShownText() const override;
  std::string ShownValue() const override { return std::to_string(raw().tab); }
  // The person clicks a tab; false when it is hidden or disabled, or the
  // control takes no input now.
  bool UserTab(int16_t tab);

  std::function<void(int16_t previous)> OnClick;

 protected:
  bool Focusable() const override { return true; }
  bool ShowsTab(int16_t tab) const override { return raw().tab == tab; }
  void Reset() override {
    ControlOf::Reset();
    Fill();
  }

 private:
  size_t At(int16_t tab) const;
  void Fill();
};

}  // namespace tov::forms
