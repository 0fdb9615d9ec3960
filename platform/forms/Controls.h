// The basic controls: label, text box, check box, option button, command
// button, progress bar and timer. Setting a value from code raises the same
// Click or Change event as the user's action does.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "platform/forms/Control.h"

namespace tov::forms {

struct LabelDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string caption;
  bool auto_size = false;
  bool word_wrap = false;  // with AutoSize: the width stays and the height fits the text
  int16_t alignment = vbLeftJustify;
  forms::Font font;
  Color fore_color = vbButtonText;
  Color back_color = vbButtonFace;
};

class Label : public ControlOf<LabelDesign> {
 public:
  Label(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Caption() const { return state().caption; }
  void Caption(std::string value);
  bool AutoSize() const { return state().auto_size; }
  void AutoSize(bool value);
  bool WordWrap() const { return state().word_wrap; }
  void WordWrap(bool value);
  int16_t Alignment() const { return state().alignment; }
  void Alignment(int16_t value);  // 380 outside 0 to 2
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value);
  Color ForeColor() const { return state().fore_color; }
  void ForeColor(Color value) { state().fore_color = value; }
  Color BackColor() const { return state().back_color; }
  void BackColor(Color value) { state().back_color = value; }

  std::string ShownText() const override { return raw().caption; }
  bool UserClick() override;

  std::function<void()> OnClick;

 protected:
  void Reset() override;
  void Resized() override;

 private:
  // Fits the size to the caption when AutoSize is on.
  void Fit();
};

struct TextBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string text;
  std::string password_char;  // one character, or empty
  bool multi_line = false;
  bool locked = false;
  int32_t max_length = 0;  // characters a user may type; 0: no limit
  forms::Font font;
};

class TextBox : public ControlOf<TextBoxDesign> {
 public:
  TextBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Text() const { return state().text; }
  // Raises Change when the text differs.
  void Text(std::string value);
  const std::string& PasswordChar() const { return state().password_char; }
  void PasswordChar(std::string value) { state().password_char = std::move(value); }
  bool MultiLine() const { return state().multi_line; }
  bool Locked() const { return state().locked; }
  void Locked(bool value) { state().locked = value; }
  int32_t MaxLength() const { return state().max_length; }
  void MaxLength(int32_t value);  // 380 below 0
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  // The user types the text at the end, one key at a time: each key goes
  // through KeyPress (a key set to 0 is dropped), then into the text unless
  // the box is locked or full, raising Change; a backspace ("\b") takes
  // the last character away. False when the box takes no input now.
  bool UserType(std::string_view typed);

  // A password box shows its character in place of each one typed.
  std::string ShownText() const override;
  bool UserClick() override;

  std::function<void()> OnChange;
  std::function<void(int32_t& key_ascii)> OnKeyPress;

 protected:
  bool Focusable() const override { return true; }
};

inline constexpr int16_t vbUnchecked = 0;
inline constexpr int16_t vbChecked = 1;
inline constexpr int16_t vbGrayed = 2;

struct CheckBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string caption;
  int16_t value = vbUnchecked;
  forms::Font font;
};

class CheckBox : public ControlOf<CheckBoxDesign> {
 public:
  CheckBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Caption() const { return state().caption; }
  void Caption(std::string value) { state().caption = std::move(value); }
  int16_t Value() const { return state().value; }
  // 380 outside 0 to 2; raises Click when the value changes.
  void Value(int16_t value);
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  std::string ShownText() const override { return raw().caption; }
  std::string ShownValue() const override { return std::to_string(raw().value); }
  // A click ticks a box that is not ticked and clears a ticked one.
  bool UserClick() override;

  std::function<void()> OnClick;

 protected:
  bool Focusable() const override { return true; }
};

struct OptionButtonDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string caption;
  bool value = false;
  forms::Font font;
};

// Option buttons form one group per container: the form, a frame, a
// picture box, a user control, or one tab of a tab control.
class OptionButton : public ControlOf<OptionButtonDesign> {
 public:
  OptionButton(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Caption() const { return state().caption; }
  void Caption(std::string value) { state().caption = std::move(value); }
  bool Value() const { return state().value; }
  // True clears the others of the group and raises Click when it was not
  // selected yet.
  void Value(bool value);
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  std::string ShownText() const override { return raw().caption; }
  std::string ShownValue() const override { return raw().value ? "True" : "False"; }
  bool UserClick() override;

  std::function<void()> OnClick;

 protected:
  bool Focusable() const override { return true; }
};

struct CommandButtonDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  std::string caption;
  bool default_button = false;  // Enter clicks it
  bool cancel = false;          // Esc clicks it
  forms::Font font;
};

class CommandButton : public ControlOf<CommandButtonDesign> {
 public:
  CommandButton(Form& parent, std::string name, const Design& design, int16_t index = -1);

  const std::string& Caption() const { return state().caption; }
  void Caption(std::string value) { state().caption = std::move(value); }
  // Only one button of a form is the default and one the cancel button:
  // setting either clears it on the others.
  bool Default() const { return state().default_button; }
  void Default(bool value);
  bool Cancel() const { return state().cancel; }
  void Cancel(bool value);
  bool Value() const;
  // True raises Click.
  void Value(bool value);
  const forms::Font& Font() const { return state().font; }
  void Font(forms::Font value) { state().font = std::move(value); }

  std::string ShownText() const override { return raw().caption; }
  bool UserClick() override;
  // Enter or Esc on its form: a click that leaves the focus where it is.
  bool UserPress();
  bool IsDefault() const { return raw().default_button; }
  bool IsCancel() const { return raw().cancel; }

  std::function<void()> OnClick;

 protected:
  bool Focusable() const override { return true; }
};

struct ProgressBarDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  double min = 0;
  double max = 100;
  double value = 0;
};

class ProgressBar : public ControlOf<ProgressBarDesign> {
 public:
  ProgressBar(Form& parent, std::string name, const Design& design, int16_t index = -1);

  double Min() const { return state().min; }
  // 380 unless Min stays below Max; a value outside the new range is
  // brought into it.
  void Min(double value);
  double Max() const { return state().max; }
  void Max(double value);
  double Value() const { return state().value; }
  void Value(double value);  // 380 outside Min to Max

  std::string ShownValue() const override;
};

struct TimerDesign {
  Rect at;
  bool visible = false;
  bool enabled = true;
  std::string tool_tip;
  int32_t interval = 0;  // milliseconds; 0 stops it
};

// Raises its Timer event every Interval milliseconds through the machine's
// message loop while its form is loaded and it is enabled.
class Timer : public ControlOf<TimerDesign> {
 public:
  Timer(Form& parent, std::string name, const Design& design, int16_t index = -1);
  ~Timer() override;

  int32_t Interval() const { return state().interval; }
  // Starts the count again; 380 outside 0 to 65535.
  void Interval(int32_t value);
  using Control::Enabled;
  void Enabled(bool value);

  bool AppearsAtRunTime() const override { return false; }
  // Armed on the loop right now.
  bool Running() const { return timer_id_ != 0; }

  std::function<void()> OnTimer;

 protected:
  void Loaded() override { Arm(); }
  void Unloaded() override { Disarm(); }

 private:
  void Arm();
  void Disarm();

  int32_t timer_id_ = 0;
};

}  // namespace tov::forms
