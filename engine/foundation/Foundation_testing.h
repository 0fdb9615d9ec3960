// A foundation context for tests: one machine on a test LAN, with message
// boxes and the server path recorded or scripted.
#pragma once

#include <string>
#include <vector>

#include "engine/foundation/FoundationContext.h"
#include "platform/os/Machine_testing.h"

namespace tov::testing {

class TestContext : public FoundationContext {
 public:
  explicit TestContext(os::Machine& machine) : FoundationContext(machine) {}

  struct Box {
    std::string prompt;
    int32_t buttons;
  };
  int32_t MsgBox(const std::string& prompt, int32_t buttons) override {
    boxes.push_back({prompt, buttons});
    return box_answer;
  }
  void ShowInfoWithLink(const std::string& text, const std::string& link_caption,
                        const std::string& link) override {
    infos.push_back(text + "|" + link_caption + "|" + link);
  }
  std::string CSsrvPath() const override { return server_path; }

  std::vector<Box> boxes;
  std::vector<std::string> infos;
  int32_t box_answer = vbOK;
  std::string server_path;
};

// Every line of a log file, without its CR LF; the date stamp of log lines
// removed when strip_stamp is set.
std::vector<std::string> ReadLines(os::Machine& machine, const std::string& path,
                                   bool strip_stamp = false);

}  // namespace tov::testing
