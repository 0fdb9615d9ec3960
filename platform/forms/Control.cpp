#include "platform/forms/Control.h"

#include "platform/core/Error.h"
#include "platform/forms/Form.h"

namespace tov::forms {

Control::Control(Form& parent, std::string name, int16_t index, Common design)
    : parent_(parent), name_(std::move(name)), index_(index), design_(design), now_(design) {
  parent_.Register(*this);
}

void Control::Touch() const { parent_.Touch(); }

void Control::NoteWrite() const { parent_.NoteWrite(); }

int32_t Control::Left() const {
  Touch();
  return now_.at.left;
}

void Control::Left(int32_t value) {
  Touch();
  SetBounds({value, now_.at.top, now_.at.width, now_.at.height});
}

int32_t Control::Top() const {
  Touch();
  return now_.at.top;
}

void Control::Top(int32_t value) {
  Touch();
  SetBounds({now_.at.left, value, now_.at.width, now_.at.height});
}

int32_t Control::Width() const {
  Touch();
  return now_.at.width;
}

void Control::Width(int32_t value) {
  Touch();
  SetBounds({now_.at.left, now_.at.top, value, now_.at.height});
}

int32_t Control::Height() const {
  Touch();
  return now_.at.height;
}

void Control::Height(int32_t value) {
  Touch();
  SetBounds({now_.at.left, now_.at.top, now_.at.width, value});
}

void Control::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
  Touch();
  SetBounds({left, top, width < 0 ? now_.at.width : width, height < 0 ? now_.at.height : height});
}

void Control::SetBounds(const Rect& at) {
  if (at.width < 0 || at.height < 0) Raise(err::kInvalidPropertyValue, name_);
  const bool resized = at.width != now_.at.width || at.height != now_.at.height;
  NoteWrite();
  now_.at = at;
  if (resized) Resized();
}

bool Control::Visible() const {
  Touch();
  return now_.visible;
}

void Control::Visible(bool value) {
  Touch();
  NoteWrite();
  now_.visible = value;
  if (!value) DropFocusInside();
}

bool Control::Enabled() const {
  Touch();
  return now_.enabled;
}

void Control::Enabled(bool value) {
  Touch();
  NoteWrite();
  now_.enabled = value;
  if (!value) DropFocusInside();
}

const std::string& Control::ToolTipText() const {
  Touch();
  return now_.tool_tip;
}

void Control::ToolTipText(std::string value) {
  Touch();
  NoteWrite();
  now_.tool_tip = std::move(value);
}

void Control::SetFocus() {
  Touch();
  if (!Focusable() || !IsShown() || !EnabledWithContainers() || !parent_.IsShown())
    Raise(tov::err::kInvalidCall, name_);
  parent_.MoveFocus(this);
}

bool Control::TakeFocus() { return !Focusable() || parent_.MoveFocus(this); }

bool Control::LetFocusGo() {
  bool cancel = false;
  if (OnValidate) OnValidate(cancel);
  return !cancel;
}

bool Control::UserFocus() {
  if (!Focusable() || !CanTakeInput()) return false;
  if (parent_.focus_ == this) return true;
  if (!parent_.MoveFocus(this)) return false;
  // Its Validate may have closed the form or hidden this control.
  return CanTakeInput();
}

bool Control::CanTakeInput() const {
  return parent_.AcceptsInput() && IsShown() && EnabledWithContainers();
}

bool Control::IsShown() const {
  if (!now_.visible) return false;
  for (const Control* c = this; c->container_; c = c->container_) {
    if (!c->container_->now_.visible || !c->container_->ShowsTab(c->container_tab_)) return false;
  }
  return true;
}

bool Control::EnabledWithContainers() const {
  for (const Control* c = this; c; c = c->container_) {
    if (!c->now_.enabled) return false;
  }
  return true;
}

void Control::PlaceIn(Control& container, int16_t tab) {
  for (const Control* c = &container; c; c = c->container_) {
    if (c == this) Raise(err::kInvalidPropertyValue, name_);
  }
  container_ = &container;
  container_tab_ = tab;
}

void Control::DropFocusInside() {
  Control* focus = parent_.focus_;
  if (!focus) return;
  for (const Control* c = focus; c; c = c->container_) {
    if (c == this) {
      parent_.MoveFocus(nullptr);
      return;
    }
  }
}

}  // namespace tov::forms
