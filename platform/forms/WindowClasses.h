// The window classes of the programs. Each registers itself beside its
// definition with TOV_WINDOW_CLASS, so that a list of every window (the
// screenshots' catalogue checks itself against it) comes from the
// programs themselves, not from their file names.
#pragma once

#include <set>
#include <string>

namespace tov::forms {

// Every registered class name, of the objects linked into this program.
const std::set<std::string>& WindowClasses();

class WindowClass {
 public:
  explicit WindowClass(const char* name);
};

}  // namespace tov::forms

#define TOV_WINDOW_CLASS(cls) \
  [[maybe_unused]] static const ::tov::forms::WindowClass kWindowClass_##cls { #cls }
