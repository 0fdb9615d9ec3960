/*
 * Puts up a program's real windows by checking the environment, building the QApplication and then
 * the backend on the given Ui. Start goes through Wanted before it touches Qt, and gives null
 * without a reason when the process already has an application. The parts live together behind one
 * pointer, so the application and the argument array it refers to share one lifetime.
 */
#include "platform/forms/qt/QtSession.h"

#include <QApplication>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/forms/qt/QtBackend.h"

namespace tov::forms::qt {

struct QtSession::Parts {
  explicit Parts(const std::string& program) : name(program) {
    // QApplication keeps using argc and argv after its constructor, so both stay here beside the
    // string they point into.
    argv.push_back(name.data());
    argv.push_back(nullptr);
  }
  std::string name;
  std::vector<char*> argv;
  int argc = 1;
  std::unique_ptr<QApplication> app;
  std::unique_ptr<QtBackend> backend;
};

bool QtSession::Wanted(std::string& why) {
  const char* choice = std::getenv("TOVIMER_UI");
  if (choice && std::strcmp(choice, "headless") == 0) return false;
  const auto named = [](const char* var) {
    const char* v = std::getenv(var);
    return v && *v;
  };
  if (!named("DISPLAY") && !named("WAYLAND_DISPLAY") && !named("QT_QPA_PLATFORM")) return false;
  return DisplayReachable(why);
}

std::unique_ptr<QtSession> QtSession::Start(Ui& ui, const std::string& program, std::string& why) {
  if (!Wanted(why)) return nullptr;
  // Only one per process: a second program in it draws in the same one.
  if (QCoreApplication::instance()) return nullptr;
  auto parts = std::make_unique<Parts>(program);
  parts->app = std::make_unique<QApplication>(parts->argc, parts->argv.data());
  QApplication::setQuitOnLastWindowClosed(false);
  parts->backend = std::make_unique<QtBackend>(ui);
  return std::unique_ptr<QtSession>(new QtSession(std::move(parts)));
}

QtSession::QtSession(std::unique_ptr<Parts> parts) : parts_(std::move(parts)) {}

QtSession::~QtSession() {
  // The backend goes first, while the application it was built on still exists.
  parts_->backend.reset();
  parts_->app.reset();
}

QtBackend& QtSession::backend() { return *parts_->backend; }

}  // namespace tov::forms::qt
