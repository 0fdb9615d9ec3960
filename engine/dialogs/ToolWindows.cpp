/*
 * Supplies the window, list and font designs the tool windows share, and keeps the folders behind
 * a list box. FolderList::Fill stores the monitored folders and has the monitor write the rows
 * from that same vector. Choose goes back from the selected row to a folder in it, so it depends
 * on the Fill that came before.
 */
#include "engine/dialogs/ToolWindows.h"

#include "engine/control/SrvGlobals.h"
#include "engine/folders/clsFolderMonitor.h"
#include "engine/foundation/clsLogging.h"
#include "platform/core/Error.h"

namespace tov::tools {

forms::Form::Design CentredWindow(int32_t width, int32_t height) {
  forms::Form::Design d;
  d.at = {0, 0, width, height};
  d.centred = true;
  d.max_button = false;
  return d;
}

forms::ListBoxDesign TickList(forms::Rect at) {
  forms::ListBoxDesign d;
  d.at = at;
  d.style = forms::vbListBoxCheckbox;
  return d;
}

forms::Font Courier(double size) {
  forms::Font f;
  f.name = "Courier New";
  f.size = size;
  return f;
}

forms::Font BoldFont(double size, bool underline) {
  forms::Font f;
  f.bold = true;
  f.size = size;
  f.underline = underline;
  return f;
}

void FolderList::Fill(SrvGlobals& g, forms::Form& window, forms::ListBox& list, bool every_kind,
                      const std::string& proc) {
  // The destructor puts the default pointer back on any way out, also when Raise or the folder
  // monitor throws.
  struct Hourglass {
    forms::Form& window;
    explicit Hourglass(forms::Form& w) : window(w) { window.MousePointer(forms::vbHourglass); }
    ~Hourglass() { window.MousePointer(forms::vbDefault); }
  } hourglass(window);
  if (!g.gofldmon) Raise(91, proc, "no folder monitor");
  folders_ =
      g.gofldmon->GetAllMonFldsOrdered(every_kind, false).value_or(std::vector<ol::mapi::Folder>{});
  list.Enabled(true);
  g.gofldmon->FillListboxWithAllFolders(list, folders_);
}

bool FolderList::Choose(SrvGlobals& g, const forms::ListBox& list, const std::string& proc) {
  const int32_t row = list.ListIndex();
  if (row < 0) return false;
  // ItemData holds a one-based position in folders_. With three folders, 3 chooses folders_[2],
  // while 0 and 4 choose nothing.
  const int32_t position = list.ItemData(row);
  // A heading leaves the folder chosen before.
  if (position <= 0 || position > static_cast<int32_t>(folders_.size())) return false;
  chosen_ = folders_[static_cast<size_t>(position - 1)];
  if (g.mainLog) g.mainLog->WriteToLog(proc + ": folder " + chosen_.Name() + " chosen");
  return true;
}

void FolderList::Clear() {
  folders_.clear();
  chosen_ = {};
}

}  // namespace tov::tools
