// The base of every control on a form: its name, place and size in twips,
// visibility, focus and the design-time values it returns to each time its
// form loads. Touching a control loads its form, as it did in VB.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <utility>

namespace tov::forms {

class Form;

struct Rect {
  int32_t left = 0;
  int32_t top = 0;
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Rect&) const = default;
};

struct Size {
  int32_t width = 0;
  int32_t height = 0;
  bool operator==(const Size&) const = default;
};

struct Font {
  std::string name = "MS Sans Serif";
  double size = 8.25;  // points
  bool bold = false;
  bool italic = false;
  bool underline = false;
};

// OLE colours: 0x00BBGGRR, or 0x800000nn for a system colour.
using Color = uint32_t;
inline constexpr Color vbBlack = 0x000000;
inline constexpr Color vbBlue = 0xFF0000;
inline constexpr Color vbButtonFace = 0x8000000F;
inline constexpr Color vbButtonText = 0x80000012;
inline constexpr Color vbWindowBackground = 0x80000005;
inline constexpr Color vbWindowText = 0x80000008;

// Run-time errors of forms and controls.
namespace err {
inline constexpr int32_t kObjectUnloaded = 364;
inline constexpr int32_t kInvalidPropertyValue = 380;
inline constexpr int32_t kAlreadyShownModal = 400;
inline constexpr int32_t kModalFormShown = 401;
}  // namespace err

inline constexpr int16_t vbLeftJustify = 0;
inline constexpr int16_t vbRightJustify = 1;
inline constexpr int16_t vbCenter = 2;

class Control {
 public:
  Control(const Control&) = delete;
  Control& operator=(const Control&) = delete;
  virtual ~Control() = default;

  const std::string& Name() const { return name_; }
  // The element's index in a control array; -1 when it is in none.
  int16_t Index() const { return index_; }
  Form& Parent() const { return parent_; }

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
  bool Visible() const;
  void Visible(bool value);
  bool Enabled() const;
  void Enabled(bool value);
  const std::string& ToolTipText() const;
  void ToolTipText(std::string value);

  // Repaints the control at once (a status text before a blocking call);
  // the headless backend draws nothing.
  void Refresh() const { Touch(); }

  // Raises 5 when the control cannot take the focus now (hidden, disabled,
  // on a hidden form, or a kind that never takes it).
  void SetFocus();

  // The user's side, for backends and scripts; none of these loads the form.
  // What the control shows (its caption or text) and its value, as text.
  virtual std::string ShownText() const { return {}; }
  virtual std::string ShownValue() const { return {}; }
  // A timer is never seen on the form.
  virtual bool AppearsAtRunTime() const { return true; }
  // A click; false when the user could not click it now.
  virtual bool UserClick() { return false; }
  // Visible and enabled, with every container above it, on a form that
  // takes input.
  bool CanTakeInput() const;
  // Enabled, and every container above it enabled.
  bool EnabledWithContainers() const;
  // Its own Visible flag and every container above it shown (on a tab
  // control, its tab the current one), as they stand.
  bool IsShown() const;
  // What the person sees: the same as IsShown.
  bool SeenOnScreen() const { return IsShown(); }
  // Its place, counted from its container's.
  const Rect& Bounds() const { return now_.at; }

  // The container it sits in (a frame, a picture box, a user control, or
  // one tab of a tab control); null for the form itself.
  Control* Container() const { return container_; }
  // The tab of its tab control; -1 in any other container.
  int16_t ContainerTab() const { return container_tab_; }
  // Puts it into a container, or into one tab of a tab control; the form's
  // constructor does this once, after making both.
  void PlaceIn(Control& container, int16_t tab = -1);

  // The person moves the focus here (a click or the Tab key): the control
  // it leaves may refuse in its Validate (the focus stays), then LostFocus
  // and GotFocus. False when this control cannot take the focus now or the
  // move was refused.
  bool UserFocus();

  std::function<void()> OnGotFocus;
  std::function<void()> OnLostFocus;
  // Before the focus leaves it for the person's choice; cancel keeps it.
  std::function<void(bool& cancel)> OnValidate;

 protected:
  struct Common {
    Rect at;
    bool visible = true;
    bool enabled = true;
    std::string tool_tip;
  };

  Control(Form& parent, std::string name, int16_t index, Common design);

  // Loads the parent form when it is not loaded.
  void Touch() const;
  // Counts a write on the form, for the backend to redraw.
  void NoteWrite() const;
  virtual bool Focusable() const { return false; }
  // Back to the design values; the form calls it as it loads.
  virtual void Reset() { now_ = design_; }
  // After the form's design is in place, before its Load event.
  virtual void Loaded() {}
  virtual void Unloaded() {}
  // Called after the size changed.
  virtual void Resized() {}
  // Sets the size without calling Resized (a control fitting itself).
  void SetSizeQuietly(int32_t width, int32_t height) {
    NoteWrite();
    now_.at.width = width;
    now_.at.height = height;
  }
  // The user's action moves the focus here; false when the control that
  // has it kept it (its validation cancelled).
  bool TakeFocus();
  // Asked before the focus leaves this control for another: its Validate;
  // false keeps it here.
  virtual bool LetFocusGo();
  // The current common values, without loading the form.
  const Common& common() const { return now_; }
  // A container tells whether what it holds on that tab shows now; only a
  // tab control shows some of its tabs and not others.
  virtual bool ShowsTab(int16_t tab) const {
    (void)tab;
    return true;
  }
  // After a container hid or disabled what it holds: a focus inside it goes.
  void DropFocusInside();

  static void Fire(const std::function<void()>& handler) {
    if (handler) handler();
  }

 private:
  friend class Form;
  friend class UserControl;

  void SetBounds(const Rect& at);

  Form& parent_;
  const std::string name_;
  const int16_t index_;
  const Common design_;
  Common now_;
  Control* container_ = nullptr;
  int16_t container_tab_ = -1;
};

// A control whose own properties live in its design struct D, which also
// names the common ones (at, visible, enabled, tool_tip).
template <typename D>
class ControlOf : public Control {
 public:
  using Design = D;

  // The values as they stand, read-only and without loading the form: what
  // a backend draws from.
  const D& Drawn() const { return now_; }

 protected:
  ControlOf(Form& parent, std::string name, int16_t index, const D& design)
      : Control(parent, std::move(name), index,
                Common{design.at, design.visible, design.enabled, design.tool_tip}),
        design_(design),
        now_(design) {}

  // The current values, after loading the form; taken to be written.
  D& state() {
    Touch();
    NoteWrite();
    return now_;
  }
  const D& state() const {
    Touch();
    return now_;
  }
  // The current values without loading the form.
  const D& raw() const { return now_; }
  D& raw() {
    NoteWrite();
    return now_;
  }

  void Reset() override {
    Control::Reset();
    now_ = design_;
  }

 private:
  const D design_;
  D now_;
};

}  // namespace tov::forms
