// A VB form: a window with its controls, events and twip geometry. A form
// class derives from Form, declares its controls as members and overrides
// the events it handles. The constructor plays Initialize and the
// destructor Terminate; Load runs on the first show or the first touch of a
// control or property, and again after every Unload. A form never outlives
// its machine.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Control.h"

namespace tov::forms {

class CommandButton;
class Form;
class Ui;

inline constexpr int16_t vbModeless = 0;
inline constexpr int16_t vbModal = 1;
// How a form is being unloaded (QueryUnload's UnloadMode).
inline constexpr int16_t vbFormControlMenu = 0;  // the close box
inline constexpr int16_t vbFormCode = 1;         // the Unload statement
inline constexpr int16_t vbNormal = 0;
inline constexpr int16_t vbMinimized = 1;
inline constexpr int16_t vbMaximized = 2;
inline constexpr int16_t vbDefault = 0;
inline constexpr int16_t vbHourglass = 11;

// What an unattended run does with a form: its close box unless the form
// declares a click or that it stays open.
struct Answer {
  enum class Kind { kCloseBox, kClick, kLeaveOpen };
  Kind kind = Kind::kCloseBox;
  std::string control;

  static Answer CloseBox() { return {}; }
  static Answer Click(std::string control) { return {Kind::kClick, std::move(control)}; }
  static Answer LeaveOpen() { return {Kind::kLeaveOpen, {}}; }
};

// A weak hold on a form that posted work checks before it acts.
class FormRef {
 public:
  FormRef() = default;
  Form* get() const { return slot_ ? *slot_ : nullptr; }

 private:
  friend class Form;
  explicit FormRef(std::shared_ptr<Form*> slot) : slot_(std::move(slot)) {}
  std::shared_ptr<Form*> slot_;
};

class Form : public std::enable_shared_from_this<Form> {
 public:
  struct Design {
    std::string caption;
    Rect at;                  // left and top count only when not centred
    bool centred = false;     // placed in the middle of the screen when first shown
    bool control_box = true;  // has a close box
    bool max_button = true;
  };

  // Made through std::make_shared, a loaded form stays alive until it is
  // unloaded even when its maker lets go of it, as VB's Forms kept it.
  Form(Ui& ui, std::string name, Design design);
  Form(const Form&) = delete;
  Form& operator=(const Form&) = delete;
  virtual ~Form();

  Ui& ui() const { return ui_; }
  // The form's class name ("frmMessage").
  const std::string& Name() const { return name_; }

  // The Load statement.
  void Load();
  // Modal: runs the message loop until the form is hidden or unloaded; 400
  // when it is already shown. Modeless: 401 while a modal form is shown.
  // 364 when its Load unloads it.
  void Show(int16_t modal = vbModeless);
  void Hide();
  // The Unload statement: QueryUnload with vbFormCode, then Unload; either
  // may cancel.
  void Unload();
  void Refresh();
  // Activates the form; 5 when it is hidden.
  void SetFocus();
  // Shown without taking the focus (ShowWindow with SW_SHOWNOACTIVATE or
  // SW_SHOWMINNOACTIVE); never 401.
  void ShowNoActivate(bool minimised = false);
  void Topmost(bool on);
  bool IsTopmost() const { return topmost_; }

  const std::string& Caption() const;
  void Caption(std::string value);
  int32_t Left() const;
  void Left(int32_t value);
  int32_t Top() const;
  void Top(int32_t value);
  int32_t Width() const;
  void Width(int32_t value);
  int32_t Height() const;
  void Height(int32_t value);
  // A negative width or height keeps the current one.
  void Move(int32_t left, int32_t top, int32_t width = -1, int32_t height = -1);
  int16_t WindowState() const;
  void WindowState(int16_t value);  // 380 outside 0 to 2
  bool Visible() const;
  // True is a modeless Show, false a Hide.
  void Visible(bool value);
  int16_t MousePointer() const;
  void MousePointer(int16_t value);
  bool MaxButton() const { return design_.max_button; }
  bool ControlBox() const { return design_.control_box; }
  // The window handle of this load, unique on the machine.
  int32_t hWnd() const;

  // State without loading the form.
  bool IsLoaded() const { return state_ != State::kUnloaded; }
  bool IsShown() const { return IsLoaded() && now_.visible; }
  bool IsModal() const { return modal_depth_ > 0; }
  // Counts each time the form appeared; posted user actions check it.
  int64_t Showing() const { return showings_; }
  const Rect& Bounds() const { return now_.at; }
  const std::string& ShownCaption() const { return now_.caption; }
  int16_t ShownWindowState() const { return now_.window_state; }
  int16_t ShownMousePointer() const { return now_.mouse_pointer; }
  // Writes to the form and its controls so far. The backend hears of the
  // first write after it last looked (Backend::OnChanged); Looked re-arms it.
  int64_t Writes() const { return writes_; }
  void Looked() { change_told_ = false; }
  FormRef Ref() const { return FormRef(self_); }

  // Every control in declaration order.
  const std::vector<Control*>& Controls() const { return controls_; }
  // Null when there is none of that name (and index, in a control array).
  Control* FindControl(std::string_view name, int16_t index = -1) const;
  Control* ActiveControl() const { return focus_; }

  // The user's side. False when the user could not do it now: the form is
  // hidden, or another form is modal.
  bool AcceptsInput() const;
  bool UserCloseBox();
  // Enter clicks the default button, Esc the cancel button, when shown and
  // enabled; Enter in a multi-line text box types a line break.
  bool UserPressEnter();
  bool UserPressEscape();
  // The person moved the window (twips); its size stays, so no Resize.
  bool UserMove(int32_t left, int32_t top);

  // What an unattended run does with the form.
  virtual Answer UnattendedAnswer() const { return Answer::CloseBox(); }

 protected:
  virtual void Form_Load() {}
  virtual void Form_Activate() {}
  virtual void Form_Deactivate() {}
  virtual void Form_Resize() {}
  virtual void Form_QueryUnload(bool& cancel, int16_t unload_mode) {
    (void)cancel, (void)unload_mode;
  }
  virtual void Form_Unload(bool& cancel) { (void)cancel; }

 private:
  friend class Control;
  friend class Ui;
  friend class OptionButton;
  friend class CommandButton;

  enum class State { kUnloaded, kLoading, kLoaded };
  struct Now {
    std::string caption;
    Rect at;
    int16_t window_state = vbNormal;
    int16_t mouse_pointer = vbDefault;
    bool visible = false;
  };

  // Reading a property loads the form, as in VB, so even const reads may.
  void Touch() const { const_cast<Form*>(this)->EnsureLoaded(); }
  void EnsureLoaded();
  void Register(Control& control) { controls_.push_back(&control); }
  // Makes the form visible (and modal, when asked), activating it if asked.
  void Appear(bool modal, bool activate);
  // The ShowWindow command on this form; false for an unknown command.
  bool ApplyShowCommand(int32_t command);
  bool UnloadWith(int16_t mode);
  void SetBounds(const Rect& at);
  // False when the control that had the focus kept it.
  bool MoveFocus(Control* to);
  void NoteWrite();
  CommandButton* ButtonWhere(bool (CommandButton::*flag)() const) const;

  Ui& ui_;
  const std::string name_;
  const Design design_;
  const std::shared_ptr<Form*> self_;
  std::vector<Control*> controls_;
  State state_ = State::kUnloaded;
  Now now_;
  bool shown_since_load_ = false;
  bool topmost_ = false;
  int modal_depth_ = 0;
  int64_t showings_ = 0;
  int64_t writes_ = 0;
  bool change_told_ = false;
  int32_t hwnd_ = 0;
  Control* focus_ = nullptr;
};

}  // namespace tov::forms
