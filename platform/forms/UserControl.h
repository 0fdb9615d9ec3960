// A user control: a control made of controls, placed on its form as one
// container (a wizard page, a property page). Its own controls live on the
// same form under the user control's name and a point ("ctlMode1.optCS"),
// so the form, a backend and a script find them by that path; they are seen
// only while the user control is, and their option buttons form a group of
// their own. The page class derives from UserControl; its constructor plays
// Initialize. Terminate runs when its form unloads, once per load, so a page
// lets go there of what it holds for that load.
#pragma once

#include <string>
#include <string_view>

#include "platform/forms/Control.h"

namespace tov::forms {

class UserControl : public Control {
 public:
  struct AmbientProperties {
    // Running in the program, not in a designer.
    bool UserMode = true;
  };

  UserControl(Form& parent, std::string name, Rect at, int16_t index = -1);

  const AmbientProperties& Ambient() const { return ambient_; }

  using Control::Visible;
  // Becoming visible raises Show, each time.
  void Visible(bool value);

  // The name on the form of this control's own control `name`.
  std::string Child(std::string_view name) const { return Name() + "." + std::string(name); }

 protected:
  // Places controls made with Child's names inside this one.
  template <typename... C>
  void Contain(C&... controls) {
    (Adopt(controls), ...);
  }
  void Adopt(Control& control);

  // The first time its form loads: the defaults of a new instance.
  virtual void UserControl_InitProperties() {}
  virtual void UserControl_Show() {}
  virtual void UserControl_Resize() {}
  virtual void UserControl_Terminate() {}

  void Loaded() override;
  void Unloaded() override;
  void Resized() override { UserControl_Resize(); }

 private:
  AmbientProperties ambient_;
  bool properties_inited_ = false;
};

}  // namespace tov::forms
