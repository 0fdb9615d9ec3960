// A program's real windows: its one QApplication and the Qt backend on the
// machine's Ui. A program includes only this header, which needs no Qt.
#pragma once

#include <memory>
#include <string>

#include "platform/forms/Ui.h"

namespace tov::forms::qt {

class QtBackend;

class QtSession {
 public:
  // The windows, when TOVIMER_UI is not "headless" and a display is named
  // (DISPLAY, WAYLAND_DISPLAY or QT_QPA_PLATFORM) and answers. Otherwise
  // null, and `why` tells the reason when a display was named but failed
  // (Qt would end the process on it).
  static std::unique_ptr<QtSession> Start(Ui& ui, const std::string& program, std::string& why);
  // Whether the environment asks for real windows and the display answers.
  static bool Wanted(std::string& why);
  ~QtSession();
  QtSession(const QtSession&) = delete;
  QtSession& operator=(const QtSession&) = delete;

  QtBackend& backend();

 private:
  struct Parts;
  explicit QtSession(std::unique_ptr<Parts> parts);
  std::unique_ptr<Parts> parts_;
};

}  // namespace tov::forms::qt
