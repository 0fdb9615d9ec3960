// What the conflict windows share: the language texts, the stop question of
// their Cancel button, the compare options button and the look of values.
// Each window keeps its own inputs and results as public fields; its caller
// fills them, shows it, waits for UserClosedDialog and reads the answer.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/core/Variant.h"
#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/os/Machine.h"

namespace tov {

class SrvGlobals;

class ConflictDialog : public forms::Form {
 public:
  SrvGlobals& g() const { return g_; }

 protected:
  ConflictDialog(SrvGlobals& g, std::string name, Design design);

  // A language text with its "#$" filled in order by the values given,
  // an empty one too (an item word the window does not know stays empty).
  std::string Text(int16_t number) const;
  std::string Text(int16_t number, const std::string& v1) const;
  std::string Text(int16_t number, const std::string& v1, const std::string& v2) const;
  std::string Text(int16_t number, const std::string& v1, const std::string& v2,
                   const std::string& v3) const;
  // "Are you sure you want Tovimer to stop comparing items with computer
  // ...?": true only on Yes.
  bool ConfirmStop(const std::string& comp_name) const;
  // Opens the one compare options window without waiting; a failure goes
  // to the error handler under that procedure name.
  void OpenCompareOptions(const std::string& proc) const;
  // A value from a partner as it may be shown: text only, never run.
  static std::string AsText(const Variant& value);

  // A label that shows a value: dark red, bold Arial 9, wrapping.
  static forms::LabelDesign ValueAt(int32_t left, int32_t top, int32_t width, int32_t height = 255);
  static forms::LabelDesign LabelAt(int32_t left, int32_t top, int32_t width, int32_t height = 255);

 private:
  SrvGlobals& g_;
};

// The fixed dialog of the conflict windows, centred, without maximise box.
forms::Form::Design ConflictWindow(int32_t width, int32_t height);

// A new question window of its kind for each question a run asks.
template <class Window>
class QuestionWindows {
 public:
  explicit QuestionWindows(os::Machine&) {}
  std::shared_ptr<Window> New(SrvGlobals& g) const {
    auto window = std::make_shared<Window>(g);
    if (made) made(window);
    return window;
  }
  // Told of each window made, before it is shown (a test keeps them).
  std::function<void(const std::shared_ptr<Window>&)> made;
};

}  // namespace tov
