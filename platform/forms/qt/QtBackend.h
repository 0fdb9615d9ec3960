// Real windows for the forms runtime on Qt 6 Widgets. The model stays the
// truth: a window draws what its form and controls hold, brought up to date
// at the pump after the form changed, and every input the person makes is
// posted to the machine's loop as the runtime's User* call, so it runs at
// the loop's next yield as a click always has. Qt's events are processed by
// the machine's loop itself (an I/O source), so modal forms and message
// boxes wait in RunModal and the machine's timers go on meanwhile.
//
// Geometry: pixels are twips x DPI / 1440 at the screen's logical DPI. A
// form's Width and Height are its outer size; its client area is that less
// a fixed allowance for the caption and the borders (kFrameWidthTwips,
// kFrameHeightTwips). Fonts: "MS Sans Serif", "Arial" and the other sans
// faces are drawn as Liberation Sans, "Courier New" as Liberation Mono,
// "Times New Roman" as Liberation Serif, at the points given.
//
// One QApplication per process, made before the backend.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Form.h"
#include "platform/forms/Ui.h"

class QFont;
class QRect;
class QWidget;

namespace tov::forms::qt {

// What the caption and the borders take of a form's outer size.
inline constexpr int32_t kFrameWidthTwips = 120;   // 4 pixels each side at 96 DPI
inline constexpr int32_t kFrameHeightTwips = 405;  // caption and borders: 27 pixels

// The face a design's font is drawn in.
std::string MappedFamily(const std::string& name);
QFont QtFont(const Font& font);

// A drawn frame's caption, in the frame's own pixels (empty without one),
// and the height its border runs at.
QRect FrameCaptionRect(const QWidget& frame);
int FrameBorderTop(const QWidget& frame);

class QtBackend : public Backend {
 public:
  // Takes the machine's Ui (UseBackend) until it goes.
  explicit QtBackend(Ui& ui);
  ~QtBackend() override;
  QtBackend(const QtBackend&) = delete;
  QtBackend& operator=(const QtBackend&) = delete;

  void OnShow(Form& form, bool modal) override;
  void OnClose(Form& form, Closing how) override;
  void OnChanged(Form& form) override;
  int32_t MsgBox(const MsgBoxRequest& box) override;
  void Beep() override;
  std::optional<std::string> FileOpen(const FileDialogRequest& request) override;
  Size MeasureText(const Font& font, std::string_view text, int32_t wrap_width) const override;

  // Brings the changed windows up to date, then lets Qt process its events.
  void Pump();
  // Pixels of a length in twips, and back.
  int Px(int32_t twips) const;
  int32_t Twips(int px) const;

  // The window of a shown form and the widget of a shown control; null when
  // there is none. For tests and screenshots.
  QWidget* WindowOf(const Form& form) const;
  QWidget* WidgetOf(const Control& control) const;
  // The message box or file dialog waiting for the person, or null.
  QWidget* OpenDialog() const { return dialog_; }
  // A window shows: the loop looks at Qt at least once a frame.
  bool AnyWindow() const { return !windows_.empty() || dialog_ != nullptr; }

 private:
  class Pumping;
  struct Window;

  void Sync(Window& window);
  void Build(Window& window);
  QWidget* MakeWidget(Window& window, Control& control, QWidget* parent);
  QWidget* ParentFor(Window& window, const Control& control);
  void SyncControl(Window& window, Control& control, QWidget& widget);
  void Dirty(Form& form);
  // Runs a User* call on the form at the loop's next yield; the window is
  // drawn again afterwards, whatever the call did.
  void PostInput(const FormRef& ref, std::function<void(Form&)> call);
  Window* Find(const Form& form) const;

  Ui& ui_;
  std::unique_ptr<Pumping> pumping_;
  std::vector<std::unique_ptr<Window>> windows_;
  QWidget* dialog_ = nullptr;
  double dpi_ = 96;
  bool syncing_ = false;
  // Input posted by windows of a backend that has gone is dropped.
  const std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Whether a display is named and can be reached (DISPLAY, WAYLAND_DISPLAY
// or QT_QPA_PLATFORM); `why` says what failed.
bool DisplayReachable(std::string& why);

}  // namespace tov::forms::qt
