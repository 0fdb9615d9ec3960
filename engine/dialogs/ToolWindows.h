// What the engine's tool windows share: their designs; for the maintenance
// tools (remove duplicates, remove IDs, restore one-offs) the folder list a
// click chooses from and the run that keeps the window open until it ends.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/forms/Controls.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/ol/Mapi.h"

namespace tov {

class SrvGlobals;

namespace tools {

// A tool window: centred, without a maximise button.
forms::Form::Design CentredWindow(int32_t width, int32_t height);
// A list with a tick box on each row.
forms::ListBoxDesign TickList(forms::Rect at);
// The fixed-pitch font of the folder lists.
forms::Font Courier(double size = 7.5);
forms::Font BoldFont(double size = 8.25, bool underline = false);

// The monitored folders, one row each under their kind's heading, and the
// folder the person chose.
class FolderList {
 public:
  // Fills the list with the monitored folders (every kind, or those a tool
  // may work on) while the window shows the hourglass; 91 without a folder
  // monitor.
  void Fill(SrvGlobals& g, forms::Form& window, forms::ListBox& list, bool every_kind,
            const std::string& proc);
  // The clicked row's folder becomes the chosen one, logged by `proc`; a
  // heading's row (or none) leaves the choice as it was and answers false.
  bool Choose(SrvGlobals& g, const forms::ListBox& list, const std::string& proc);
  const ol::mapi::Folder& chosen() const { return chosen_; }
  void Clear();

 private:
  std::vector<ol::mapi::Folder> folders_;
  ol::mapi::Folder chosen_;
};

// Marks a run under way for as long as it lives: the window refuses to
// close meanwhile (its Form_QueryUnload asks `running`).
class Running {
 public:
  explicit Running(bool& running) : running_(running) { running_ = true; }
  ~Running() { running_ = false; }
  Running(const Running&) = delete;
  Running& operator=(const Running&) = delete;

 private:
  bool& running_;
};

}  // namespace tools
}  // namespace tov
