/*
 * Runs a form's life: loading on first use, showing modeless or modal, moving the focus, and
 * unloading with a chance to refuse. The properties here go through EnsureLoaded, which puts the
 * design's values back before Form_Load runs, so an unloaded form starts afresh. Changes are
 * reported through NoteWrite, and new sizes meet in SetBounds, which decides on Resize. The Ui
 * keeps the modal stack, the active form and the window handles, and is told of each step. The
 * User methods ask AcceptsInput first and then take the same paths as code.
 */
#include "platform/forms/Form.h"

#include "platform/core/Error.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Ui.h"

namespace tov::forms {

Form::Form(Ui& ui, std::string name, Design design)
    : ui_(ui),
      name_(std::move(name)),
      design_(std::move(design)),
      self_(std::make_shared<Form*>(this)) {}

// Copies of a FormRef share this slot, so clearing it makes them return null once the form is
// gone.
Form::~Form() {
  *self_ = nullptr;
  if (IsLoaded()) ui_.Forget(*this);
}

// kLoading is set before anything else, so a property touched from Form_Load does not start a
// second load. State and controls return to the design first; Form_Load runs last, with the handle
// in place.
void Form::EnsureLoaded() {
  if (state_ != State::kUnloaded) return;
  state_ = State::kLoading;
  now_ = Now{.caption = design_.caption, .at = design_.at};
  shown_since_load_ = false;
  topmost_ = false;
  focus_ = nullptr;
  for (Control* c : controls_) c->Reset();
  NoteWrite();
  hwnd_ = ui_.Loaded(*this);
  for (Control* c : controls_) c->Loaded();
  // Runs on a throw from Form_Load too. It acts only in kLoading, so an Unload made inside
  // Form_Load stands and is raised as an error below.
  struct Done {
    Form& form;
    ~Done() {
      if (form.state_ == State::kLoading) form.state_ = State::kLoaded;
    }
  } done{*this};
  Form_Load();
  if (state_ == State::kUnloaded) Raise(err::kObjectUnloaded, name_);
}

void Form::Load() { EnsureLoaded(); }

void Form::Show(int16_t modal) {
  // The person may end the program while a window is up: what the stores
  // hold so far is on the disk first.
  ui_.machine().loop().commits().Barrier();
  if (modal != vbModal) {
    const Form* top = ui_.ModalForm();
    if (top && top != this && !IsModal()) Raise(err::kModalFormShown, name_);
    EnsureLoaded();
    Appear(false, true);
    return;
  }
  EnsureLoaded();
  if (now_.visible) Raise(err::kAlreadyShownModal, name_);
  // Its last owner may let go of it while it waits.
  const std::shared_ptr<Form> keep = weak_from_this().lock();
  ++modal_depth_;
  ui_.PushModal(*this);
  // Undoes the two steps above even when an event or the loop throws; otherwise the form would go
  // on blocking the others.
  struct Pop {
    Form& form;
    ~Pop() {
      --form.modal_depth_;
      form.ui_.PopModal(form);
    }
  } pop{*this};
  Appear(true, true);
  // A form that one handler hides and shows again is visible at the next check, but its count has
  // moved, say from 1 to 2, so this Show still returns.
  const int64_t showing = showings_;
  ui_.machine().loop().RunModal([&] { return !IsShown() || showings_ != showing; });
}

// A form already visible is at most activated here: no count, no Resize, no OnShow. On a screen
// 28800 twips wide a centred form of 4800 gets left (28800 - 4800) / 2 = 12000, once per load, so
// a place chosen later survives Hide and Show.
void Form::Appear(bool modal, bool activate) {
  const bool appears = !now_.visible;
  if (appears) {
    NoteWrite();
    now_.visible = true;
    ++showings_;
    if (!shown_since_load_) {
      shown_since_load_ = true;
      if (design_.centred) {
        const Screen& screen = ui_.screen();
        now_.at.left = (screen.Width - now_.at.width) / 2;
        now_.at.top = (screen.Height - now_.at.height) / 2;
      }
      Form_Resize();
    }
  }
  if (activate) ui_.Activate(this);
  if (appears) ui_.backend().OnShow(*this, modal);
}

void Form::Hide() {
  EnsureLoaded();
  if (!now_.visible) return;
  NoteWrite();
  now_.visible = false;
  ui_.Hidden(*this);
  ui_.backend().OnClose(*this, Closing::kHidden);
}

void Form::Unload() { UnloadWith(vbFormCode); }

// False means that an event refused. The form still counts as loaded while the events run, so they
// can read its properties without loading it again. Caption and bounds stay in now_ until the next
// load.
bool Form::UnloadWith(int16_t mode) {
  if (state_ == State::kUnloaded) return true;
  bool cancel = false;
  Form_QueryUnload(cancel, mode);
  if (cancel) return false;
  Form_Unload(cancel);
  if (cancel) return false;
  // Its own events may have unloaded it already.
  if (state_ == State::kUnloaded) return true;
  const bool was_shown = now_.visible;
  NoteWrite();
  now_.visible = false;
  focus_ = nullptr;
  for (Control* c : controls_) c->Unloaded();
  state_ = State::kUnloaded;
  if (was_shown)
    ui_.backend().OnClose(*this, mode == vbFormControlMenu ? Closing::kCloseBox : Closing::kCode);
  ui_.Unloaded(*this);
  return true;
}

void Form::Refresh() { EnsureLoaded(); }

void Form::SetFocus() {
  EnsureLoaded();
  if (!now_.visible) Raise(tov::err::kInvalidCall, name_);
  ui_.Activate(this);
}

void Form::ShowNoActivate(bool minimised) {
  ui_.ShowWindow(hWnd(), minimised ? SW_SHOWMINNOACTIVE : SW_SHOWNOACTIVATE);
}

void Form::Topmost(bool on) {
  ui_.SetWindowPos(hWnd(), on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                   SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

const std::string& Form::Caption() const {
  Touch();
  return now_.caption;
}

void Form::Caption(std::string value) {
  EnsureLoaded();
  NoteWrite();
  now_.caption = std::move(value);
}

int32_t Form::Left() const {
  Touch();
  return now_.at.left;
}

void Form::Left(int32_t value) {
  // A load replaces now_, so it has to come before the other three values are read from it.
  EnsureLoaded();
  SetBounds({value, now_.at.top, now_.at.width, now_.at.height});
}

int32_t Form::Top() const {
  Touch();
  return now_.at.top;
}

void Form::Top(int32_t value) {
  EnsureLoaded();
  SetBounds({now_.at.left, value, now_.at.width, now_.at.height});
}

int32_t Form::Width() const {
  Touch();
  return now_.at.width;
}

void Form::Width(int32_t value) {
  EnsureLoaded();
  SetBounds({now_.at.left, now_.at.top, value, now_.at.height});
}

int32_t Form::Height() const {
  Touch();
  return now_.at.height;
}

void Form::Height(int32_t value) {
  EnsureLoaded();
  SetBounds({now_.at.left, now_.at.top, now_.at.width, value});
}

void Form::Move(int32_t left, int32_t top, int32_t width, int32_t height) {
  EnsureLoaded();
  SetBounds({left, top, width < 0 ? now_.at.width : width, height < 0 ? now_.at.height : height});
}

void Form::SetBounds(const Rect& at) {
  if (at.width < 0 || at.height < 0) Raise(err::kInvalidPropertyValue, name_);
  const bool resized = at.width != now_.at.width || at.height != now_.at.height;
  NoteWrite();
  now_.at = at;
  // A size set in Form_Load raises nothing here; the first Appear raises Resize.
  if (resized && state_ == State::kLoaded) Form_Resize();
}

int16_t Form::WindowState() const {
  Touch();
  return now_.window_state;
}

void Form::WindowState(int16_t value) {
  if (value < vbNormal || value > vbMaximized) Raise(err::kInvalidPropertyValue, name_);
  EnsureLoaded();
  if (now_.window_state == value) return;
  NoteWrite();
  now_.window_state = value;
  if (state_ == State::kLoaded) Form_Resize();
}

bool Form::Visible() const {
  Touch();
  return now_.visible;
}

void Form::Visible(bool value) {
  if (value) {
    Show(vbModeless);
  } else {
    Hide();
  }
}

int16_t Form::MousePointer() const {
  Touch();
  return now_.mouse_pointer;
}

void Form::MousePointer(int16_t value) {
  EnsureLoaded();
  NoteWrite();
  now_.mouse_pointer = value;
}

int32_t Form::hWnd() const {
  Touch();
  return hwnd_;
}

Control* Form::FindControl(std::string_view name, int16_t index) const {
  for (Control* c : controls_) {
    if (c->Name() == name && c->Index() == index) return c;
  }
  return nullptr;
}

bool Form::AcceptsInput() const {
  const Form* modal = ui_.ModalForm();
  return IsShown() && (modal == nullptr || modal == this);
}

// True says that the close box could be clicked, not that the form closed: an event may have
// refused.
bool Form::UserCloseBox() {
  if (!AcceptsInput() || !design_.control_box) return false;
  UnloadWith(vbFormControlMenu);
  return true;
}

// The focused control decides first: a multi-line box takes the line break and a command button is
// pressed itself. Only otherwise is the default button looked for.
bool Form::UserPressEnter() {
  if (!AcceptsInput()) return false;
  if (auto* box = dynamic_cast<TextBox*>(focus_); box && box->MultiLine())
    return box->UserType("\r\n");
  if (auto* focused = dynamic_cast<CommandButton*>(focus_)) return focused->UserPress();
  CommandButton* button = ButtonWhere(&CommandButton::IsDefault);
  return button && button->UserPress();
}

bool Form::UserPressEscape() {
  if (!AcceptsInput()) return false;
  CommandButton* button = ButtonWhere(&CommandButton::IsCancel);
  return button && button->UserPress();
}

CommandButton* Form::ButtonWhere(bool (CommandButton::*flag)() const) const {
  for (Control* c : controls_) {
    auto* button = dynamic_cast<CommandButton*>(c);
    if (button && (button->*flag)()) return button;
  }
  return nullptr;
}

// Three writes in a row give one OnChanged, until Looked arms it again. The setters in this file
// call this before they store, so OnChanged still finds the old value.
void Form::NoteWrite() {
  ++writes_;
  if (change_told_) return;
  change_told_ = true;
  ui_.backend().OnChanged(*this);
}

bool Form::UserMove(int32_t left, int32_t top) {
  if (!AcceptsInput()) return false;
  SetBounds({left, top, now_.at.width, now_.at.height});
  return true;
}

bool Form::MoveFocus(Control* to) {
  if (focus_ == to) return true;
  Control* const from = focus_;
  // Only a move to another control asks; a form that hides or unloads
  // takes the focus away without.
  if (from && to && !from->LetFocusGo()) return false;
  // The validation may have moved the focus itself.
  if (focus_ != from) return focus_ == to;
  NoteWrite();
  // Set before the events, so their handlers already find the new control in ActiveControl.
  focus_ = to;
  if (from) Control::Fire(from->OnLostFocus);
  if (to) Control::Fire(to->OnGotFocus);
  return true;
}

// The window state is set before Appear, so the backend's OnShow already finds it. Unlike Show,
// this does not check for a modal form.
bool Form::ApplyShowCommand(int32_t command) {
  switch (command) {
    case SW_HIDE:
      Hide();
      return true;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      WindowState(vbNormal);
      Appear(false, true);
      return true;
    case SW_SHOW:
      Appear(false, true);
      return true;
    case SW_SHOWMINIMIZED:
      WindowState(vbMinimized);
      Appear(false, true);
      return true;
    case SW_SHOWMAXIMIZED:
      WindowState(vbMaximized);
      Appear(false, true);
      return true;
    case SW_SHOWNOACTIVATE:
      WindowState(vbNormal);
      Appear(false, false);
      return true;
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      WindowState(vbMinimized);
      Appear(false, false);
      return true;
    case SW_SHOWNA:
      Appear(false, false);
      return true;
    default:
      return false;
  }
}

}  // namespace tov::forms
