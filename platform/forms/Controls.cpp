/*
 * Turns property writes and user actions on the basic controls into stored values, refitted sizes,
 * armed timers and events. Setters go through state(), which loads the form first, while user
 * actions and drawing read raw(), which does not. A user action asks CanTakeInput, then, on
 * controls that take the focus, TakeFocus (UserPress skips it), and then acts. It still returns
 * true when the focus was refused, because the action did reach the control. A new value is stored
 * before its event fires, so a handler reads the new one.
 */
#include "platform/forms/Controls.h"

#include <cmath>
#include <sstream>
#include <vector>

#include "platform/core/Error.h"
#include "platform/core/Text.h"
#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

namespace tov::forms {
namespace {

// The code points of UTF-8 text; a byte that starts no valid sequence
// stands for itself.
std::vector<char32_t> CodePoints(std::string_view s) {
  std::vector<char32_t> out;
  for (size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The top bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110
    // four. A stray continuation byte gets 0, and a sequence cut off by the end of the text takes
    // the same one-byte path below.
    const int len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
      out.push_back(b);
      ++i;
      continue;
    }
    // The mask keeps the payload bits of the lead byte, and each later byte adds six. For C3 A9,
    // C3 & 1F is 3, and (3 << 6) | 29 gives E9.
    char32_t cp = len == 1 ? b : b & (0x7F >> len);
    for (int k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += len;
  }
  return out;
}

void AppendUtf8(std::string& s, char32_t cp) {
  if (cp < 0x80) {
    s += static_cast<char>(cp);
  } else if (cp < 0x800) {
    s += static_cast<char>(0xC0 | (cp >> 6));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    s += static_cast<char>(0xE0 | (cp >> 12));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    s += static_cast<char>(0xF0 | (cp >> 18));
    s += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    s += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    s += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Setters call this before they write, so a refused value leaves the property as it was.
[[noreturn]] void InvalidValue(const std::string& control) {
  Raise(err::kInvalidPropertyValue, control);
}

}  // namespace

Label::Label(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

// The caption is stored first because Fit measures the current values.
void Label::Caption(std::string value) {
  state().caption = std::move(value);
  Fit();
}

void Label::AutoSize(bool value) {
  state().auto_size = value;
  Fit();
}

void Label::WordWrap(bool value) {
  state().word_wrap = value;
  Fit();
}

void Label::Alignment(int16_t value) {
  if (value < vbLeftJustify || value > vbCenter) InvalidValue(Name());
  state().alignment = value;
}

void Label::Font(forms::Font value) {
  state().font = std::move(value);
  Fit();
}

bool Label::UserClick() {
  if (!CanTakeInput()) return false;
  Fire(OnClick);
  return true;
}

// The design size need not suit the design caption, so an auto-sized label is fitted again after
// each reset.
void Label::Reset() {
  ControlOf::Reset();
  Fit();
}

void Label::Resized() { Fit(); }

// Reads raw() because Reset calls it while the form is loading. It sets the size quietly, since
// Resized calls Fit and would otherwise run again without end.
void Label::Fit() {
  const LabelDesign& d = raw();
  if (!d.auto_size) return;
  const Rect& at = common().at;
  // A wrap width of 0 measures the text unwrapped. With wrapping, a label 1200 wide whose text
  // measures 1100 by 390 becomes 1200 by 390; only the height follows the text.
  const Size size =
      Parent().ui().backend().MeasureText(d.font, d.caption, d.word_wrap ? at.width : 0);
  SetSizeQuietly(d.word_wrap ? at.width : size.width, size.height);
}

TextBox::TextBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

// Writing the same text is silent, so an OnChange handler that writes back what is already there
// does not call itself again.
void TextBox::Text(std::string value) {
  TextBoxDesign& s = state();
  if (s.text == value) return;
  s.text = std::move(value);
  Fire(OnChange);
}

void TextBox::MaxLength(int32_t value) {
  if (value < 0) InvalidValue(Name());
  state().max_length = value;
}

bool TextBox::UserType(std::string_view typed) {
  if (!CanTakeInput()) return false;
  if (!TakeFocus()) return true;
  for (const char32_t cp : CodePoints(typed)) {
    // A handler may have closed the form or moved the focus on.
    if (!Parent().IsShown()) break;
    // The handler gets this copy by reference and may replace the key or set it to 0.
    int32_t key = static_cast<int32_t>(cp);
    if (OnKeyPress) OnKeyPress(key);
    TextBoxDesign& s = raw();
    // A locked box still raises KeyPress, and a handler that locks the box stops the very key it
    // was called for.
    if (key <= 0 || s.locked) continue;
    // Backspace comes before the length check so that a full box can still be shortened. The text
    // is rebuilt without its last code point, which may be several bytes long; an empty box raises
    // no Change.
    if (key == 8) {
      const std::vector<char32_t> now = CodePoints(s.text);
      if (now.empty()) continue;
      s.text.clear();
      for (size_t i = 0; i + 1 < now.size(); ++i) AppendUtf8(s.text, now[i]);
      Fire(OnChange);
      continue;
    }
    // The limit is tested for each key: typing abcd into an empty box with a limit of 3 leaves
    // abc, though KeyPress ran four times.
    if (s.max_length > 0 && os::text::Len16(s.text) >= s.max_length) continue;
    AppendUtf8(s.text, static_cast<char32_t>(key));
    Fire(OnChange);
  }
  return true;
}

std::string TextBox::ShownText() const {
  const TextBoxDesign& s = raw();
  if (s.password_char.empty()) return s.text;
  std::string shown;
  // Counts code points, not bytes, so an accented letter stored in two bytes shows one mask.
  for (size_t n = CodePoints(s.text).size(); n > 0; --n) shown += s.password_char;
  return shown;
}

bool TextBox::UserClick() {
  if (!CanTakeInput()) return false;
  if (!TakeFocus()) return true;
  return true;
}

CheckBox::CheckBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void CheckBox::Value(int16_t value) {
  if (value < vbUnchecked || value > vbGrayed) InvalidValue(Name());
  CheckBoxDesign& s = state();
  if (s.value == value) return;
  s.value = value;
  Fire(OnClick);
}

bool CheckBox::UserClick() {
  if (!CanTakeInput()) return false;
  if (!TakeFocus()) return true;
  // A grayed box becomes checked, as does an unchecked one. The new value differs from the old, so
  // the setter raises Click.
  Value(raw().value == vbChecked ? vbUnchecked : vbChecked);
  return true;
}

OptionButton::OptionButton(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void OptionButton::Value(bool value) {
  OptionButtonDesign& s = state();
  // Clearing a button, or selecting the selected one, leaves the rest of the group alone and
  // raises nothing.
  if (!value || s.value) {
    s.value = value;
    return;
  }
  for (Control* c : Parent().Controls()) {
    auto* other = dynamic_cast<OptionButton*>(c);
    // The others are cleared through raw(), without a Click of their own, and before this one
    // fires, so its handler finds a single button selected.
    if (other && other != this && other->Container() == Container() &&
        other->ContainerTab() == ContainerTab())
      other->raw().value = false;
  }
  s.value = true;
  Fire(OnClick);
}

bool OptionButton::UserClick() {
  if (!CanTakeInput()) return false;
  if (!TakeFocus()) return true;
  Value(true);
  return true;
}

CommandButton::CommandButton(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

void CommandButton::Default(bool value) {
  CommandButtonDesign& s = state();
  if (value) {
    // The loop clears this button too, so its own flag has to be written afterwards. Passing false
    // skips the loop and can leave the form with no default button.
    for (Control* c : Parent().Controls()) {
      if (auto* other = dynamic_cast<CommandButton*>(c)) other->raw().default_button = false;
    }
  }
  s.default_button = value;
}

void CommandButton::Cancel(bool value) {
  CommandButtonDesign& s = state();
  if (value) {
    for (Control* c : Parent().Controls()) {
      if (auto* other = dynamic_cast<CommandButton*>(c)) other->raw().cancel = false;
    }
  }
  s.cancel = value;
}

bool CommandButton::Value() const {
  Touch();
  return false;
}

// Code can click a disabled or hidden button this way: neither input nor focus is checked.
void CommandButton::Value(bool value) {
  Touch();
  if (value) Fire(OnClick);
}

bool CommandButton::UserClick() {
  if (!CanTakeInput()) return false;
  if (!TakeFocus()) return true;
  Fire(OnClick);
  return true;
}

bool CommandButton::UserPress() {
  if (!CanTakeInput()) return false;
  Fire(OnClick);
  return true;
}

ProgressBar::ProgressBar(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

// Min must stay strictly below Max, so the order of calls matters: to go from 0-100 to 200-300,
// set Max first, as Min(200) would be refused against a Max of 100.
void ProgressBar::Min(double value) {
  ProgressBarDesign& s = state();
  if (value >= s.max) InvalidValue(Name());
  s.min = value;
  if (s.value < value) s.value = value;
}

void ProgressBar::Max(double value) {
  ProgressBarDesign& s = state();
  if (value <= s.min) InvalidValue(Name());
  s.max = value;
  if (s.value > value) s.value = value;
}

void ProgressBar::Value(double value) {
  ProgressBarDesign& s = state();
  if (value < s.min || value > s.max) InvalidValue(Name());
  s.value = value;
}

std::string ProgressBar::ShownValue() const {
  const double v = raw().value;
  // Whole values skip the stream, whose default six digits would show 1234567 as 1.23457e+06.
  if (v == std::floor(v)) return std::to_string(static_cast<long long>(v));
  std::ostringstream out;
  out << v;
  return out.str();
}

Timer::Timer(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

// The loop's callback holds this pointer, so the timer must be off the loop before the object
// goes.
Timer::~Timer() { Disarm(); }

void Timer::Interval(int32_t value) {
  if (value < 0 || value > 65535) InvalidValue(Name());
  state().interval = value;
  Arm();
}

void Timer::Enabled(bool value) {
  Control::Enabled(value);
  Arm();
}

// Disarming first keeps at most one loop timer per control and restarts the count on each call. An
// unloaded form, a disabled timer or an interval of 0 leaves it stopped; Loaded calls here again
// when the form loads.
void Timer::Arm() {
  Disarm();
  if (!Parent().IsLoaded() || !common().enabled || raw().interval <= 0) return;
  timer_id_ = Parent().ui().loop().SetTimer(
      0, 0, raw().interval, [this](int32_t, uint32_t, int32_t, uint32_t) { Fire(OnTimer); });
}

void Timer::Disarm() {
  // An id of 0 means not armed, so a second call, such as the destructor's after Unloaded, does
  // nothing.
  if (timer_id_ == 0) return;
  Parent().ui().loop().KillTimer(0, timer_id_);
  timer_id_ = 0;
}

}  // namespace tov::forms
