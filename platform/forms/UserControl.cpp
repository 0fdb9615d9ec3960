/*
 * Turns a user control's changes of state into its events: Show on each step from hidden to shown,
 * InitProperties on the first load only, and Terminate on each unload.
 */
#include "platform/forms/UserControl.h"

#include "platform/core/Error.h"
#include "platform/forms/Form.h"

namespace tov::forms {

UserControl::UserControl(Form& parent, std::string name, Rect at, int16_t index)
    : Control(parent, std::move(name), index, Common{.at = at, .visible = false}) {}

void UserControl::Visible(bool value) {
  // Read before the change, since showing a visible control again must not raise Show.
  const bool was = IsShown();
  Control::Visible(value);
  if (value && !was) UserControl_Show();
}

void UserControl::Adopt(Control& control) {
  if (&control.Parent() != &Parent() || control.Name().rfind(Name() + ".", 0) != 0)
    Raise(err::kInvalidPropertyValue, control.Name());
  control.container_ = this;
}

void UserControl::Unloaded() { UserControl_Terminate(); }

void UserControl::Loaded() {
  if (properties_inited_) return;
  properties_inited_ = true;
  UserControl_InitProperties();
}

}  // namespace tov::forms
