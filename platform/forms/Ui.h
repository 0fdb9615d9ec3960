// One machine's user interface: its loaded forms, the active and modal
// ones, the screen, message boxes, beeps and the window calls (ShowWindow,
// SetWindowPos, FindWindow). A per-machine service, reached as
// machine.Service<forms::Ui>(). What a person would see and do goes to a
// backend: headless and unattended by default, scripted in tests.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/forms/Control.h"
#include "platform/forms/Form.h"
#include "platform/os/Machine.h"

namespace tov::forms {

// MsgBox buttons (the low bits of its style) and results.
inline constexpr int32_t vbOKOnly = 0;
inline constexpr int32_t vbOKCancel = 1;
inline constexpr int32_t vbAbortRetryIgnore = 2;
inline constexpr int32_t vbYesNoCancel = 3;
inline constexpr int32_t vbYesNo = 4;
inline constexpr int32_t vbRetryCancel = 5;
// MsgBox icons (added to the buttons).
inline constexpr int32_t vbCritical = 16;
inline constexpr int32_t vbQuestion = 32;
inline constexpr int32_t vbExclamation = 48;
inline constexpr int32_t vbInformation = 64;
inline constexpr int32_t vbOK = 1;
inline constexpr int32_t vbCancel = 2;
inline constexpr int32_t vbAbort = 3;
inline constexpr int32_t vbRetry = 4;
inline constexpr int32_t vbIgnore = 5;
inline constexpr int32_t vbYes = 6;
inline constexpr int32_t vbNo = 7;

// The results a box of this style offers, in button order; OK alone for an
// unknown style.
std::vector<int32_t> MsgBoxButtons(int32_t buttons);
// The answer nobody gives: Cancel or No when the box has one, else its first
// button.
int32_t UnattendedMsgBoxAnswer(int32_t buttons);

// ShowWindow commands, SetWindowPos places and flags.
inline constexpr int32_t SW_HIDE = 0;
inline constexpr int32_t SW_SHOWNORMAL = 1;
inline constexpr int32_t SW_SHOWMINIMIZED = 2;
inline constexpr int32_t SW_SHOWMAXIMIZED = 3;
inline constexpr int32_t SW_SHOWNOACTIVATE = 4;
inline constexpr int32_t SW_SHOW = 5;
inline constexpr int32_t SW_MINIMIZE = 6;
inline constexpr int32_t SW_SHOWMINNOACTIVE = 7;
inline constexpr int32_t SW_SHOWNA = 8;
inline constexpr int32_t SW_RESTORE = 9;
inline constexpr int32_t SW_FORCEMINIMIZE = 11;
inline constexpr int32_t HWND_TOP = 0;
inline constexpr int32_t HWND_TOPMOST = -1;
inline constexpr int32_t HWND_NOTOPMOST = -2;
inline constexpr uint32_t SWP_NOSIZE = 0x0001;
inline constexpr uint32_t SWP_NOMOVE = 0x0002;
inline constexpr uint32_t SWP_NOZORDER = 0x0004;
inline constexpr uint32_t SWP_NOACTIVATE = 0x0010;
inline constexpr uint32_t SWP_SHOWWINDOW = 0x0040;
inline constexpr uint32_t SWP_HIDEWINDOW = 0x0080;

struct Screen {
  int32_t Width = 28800;   // twips: 1920 pixels
  int32_t Height = 16200;  // 1080 pixels
  int32_t TwipsPerPixelX = 15;
  int32_t TwipsPerPixelY = 15;
  int16_t MousePointer = vbDefault;
};

struct MsgBoxRequest {
  std::string prompt;
  int32_t buttons = vbOKOnly;
  std::string title;
};

// A file-open dialog as the common dialog control asks for it.
struct FileDialogRequest {
  std::string title;
  std::string filter;
  std::string file_name;  // the name it starts with
};

// How a shown form went away.
enum class Closing { kHidden, kCloseBox, kCode };

// What a person would see and do. Calls come on the loop's thread; a
// backend acts on a form by posting, never inside these calls.
class Backend {
 public:
  virtual ~Backend() = default;

  // The form has just appeared, its Load done.
  virtual void OnShow(Form& form, bool modal) = 0;
  virtual void OnClose(Form& form, Closing how) { (void)form, (void)how; }
  // The first write to the form or its controls since the backend last
  // looked (Form::Looked). Only marks it: the drawing follows later.
  virtual void OnChanged(Form& form) { (void)form; }
  // The button pressed.
  virtual int32_t MsgBox(const MsgBoxRequest& box) = 0;
  virtual void Beep() {}
  // The file the person chose in a file-open dialog; nothing when cancelled,
  // as an unattended run always does.
  virtual std::optional<std::string> FileOpen(const FileDialogRequest& request) {
    (void)request;
    return std::nullopt;
  }
  // The size of a text in a font, wrapped at wrap_width twips when that is
  // above 0. Headless: every character is half the font's size wide and a
  // line 1.2 times its size high.
  virtual Size MeasureText(const Font& font, std::string_view text, int32_t wrap_width) const;
};

class Ui {
 public:
  explicit Ui(os::Machine& machine);
  Ui(const Ui&) = delete;
  Ui& operator=(const Ui&) = delete;
  ~Ui();

  os::Machine& machine() const { return machine_; }
  os::LoopClient& loop() { return loop_; }

  // Puts a backend in place (not owned); null restores the unattended one.
  void UseBackend(Backend* backend);
  Backend& backend() const { return *backend_; }
  // Runs at the next yield of the machine's loop.
  void Post(std::function<void()> event) { loop_.Post(std::move(event)); }
  // Where unattended answers are written; standard error until set.
  void SetLog(std::function<void(const std::string&)> log) { log_ = std::move(log); }
  void Log(const std::string& line) const;

  int32_t MsgBox(const std::string& prompt, int32_t buttons = vbOKOnly,
                 const std::string& title = {});
  void Beep() { backend_->Beep(); }
  // The file-open dialog; nothing when the person cancelled it.
  std::optional<std::string> ShowOpen(const FileDialogRequest& request);
  Screen& screen() { return screen_; }

  // The loaded forms in load order.
  const std::vector<Form*>& Forms() const { return forms_; }
  Form* ActiveForm() const { return active_; }
  // The modal form on top, or null.
  Form* ModalForm() const { return modal_.empty() ? nullptr : modal_.back(); }
  // The loaded form with this caption (compared without case), or 0.
  int32_t FindWindow(std::string_view caption) const;
  // Whether the window was visible before; 0 as well for an unknown handle.
  int32_t ShowWindow(int32_t hwnd, int32_t command);
  // x, y, cx and cy in pixels. False for an unknown handle.
  bool SetWindowPos(int32_t hwnd, int32_t insert_after, int32_t x, int32_t y, int32_t cx,
                    int32_t cy, uint32_t flags);

 private:
  friend class Form;

  Form* FormOf(int32_t hwnd) const;
  // A form has loaded; its new window handle.
  int32_t Loaded(Form& form);
  void Unloaded(Form& form);
  // A form goes without its events (its destructor).
  void Forget(Form& form);
  void Activate(Form* form);
  void Hidden(Form& form);
  void PushModal(Form& form) { modal_.push_back(&form); }
  void PopModal(Form& form);

  os::Machine& machine_;
  os::LoopClient loop_;
  std::unique_ptr<Backend> unattended_;
  Backend* backend_;
  std::function<void(const std::string&)> log_;
  Screen screen_;
  std::vector<Form*> forms_;
  std::vector<std::shared_ptr<Form>> held_;  // loaded forms made shared
  std::vector<Form*> activated_;             // visible forms, most recently active last
  std::vector<Form*> modal_;
  Form* active_ = nullptr;
  int32_t last_hwnd_ = 0x10000;
};

}  // namespace tov::forms
