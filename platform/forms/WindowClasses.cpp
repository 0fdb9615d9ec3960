#include "platform/forms/WindowClasses.h"

namespace tov::forms {
namespace {

// Made at its first use: registrations run while statics are made, in no
// given order.
std::set<std::string>& Registered() {
  static std::set<std::string> names;
  return names;
}

}  // namespace

const std::set<std::string>& WindowClasses() { return Registered(); }

WindowClass::WindowClass(const char* name) { Registered().insert(name); }

}  // namespace tov::forms
