/*
 * Turns what the code under test did, windows shown and log lines written, into plain strings a
 * test can compare.
 */
#include "engine/foundation/Foundation_testing.h"

#include "platform/core/Error.h"
#include "platform/os/TextFile.h"

namespace tov::testing {

void TestContext::ShowToviWindow(forms::Form& form, WindowWait wait, WindowOnTop on_top) {
  shown_windows.push_back(on_top == WindowOnTop::kKeep ? "topmost" : "normal");
  // Without a hook the window is only recorded, so a waiting caller continues at once.
  if (show_window) show_window(form, wait, on_top);
}

std::vector<std::string> ReadLines(os::Machine& machine, const std::string& path,
                                   bool strip_stamp) {
  std::vector<std::string> lines;
  os::TextFile in(machine.files(), path, os::TextFile::Mode::Input);
  while (!in.Eof()) {
    std::string line = in.LineInput();
    if (strip_stamp) {
      // Cuts at the first double space only. Later ones stay, and a line without one is kept
      // whole.
      size_t at = line.find("  ");
      if (at != std::string::npos) line = line.substr(at + 2);
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

}  // namespace tov::testing
