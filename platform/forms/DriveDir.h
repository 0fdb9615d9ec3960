// The drive list and the folder list over the machine's files: the drives
// this machine has (its own and those mapped to a share), and the folders
// of one open folder with the folders above it. Setting Drive or Path from
// code raises Change, as the user's choice does; highlighting a folder
// (ListIndex) does not open it.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/forms/Control.h"

namespace tov::forms {

struct DriveListBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  forms::Font font;
  std::string drive;  // the chosen entry; empty: drive C
};

class DriveListBox : public ControlOf<DriveListBoxDesign> {
 public:
  DriveListBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  // "c: [label]" for a drive of this machine, "m: [\\SRV\share]" for one
  // mapped to a share; by letter.
  int32_t ListCount() const { return static_cast<int32_t>(Entries().size()); }
  // 381 for an entry that is not there.
  std::string List(int32_t at) const;
  // The chosen entry.
  std::string Drive() const;
  // The entry of the value's first letter; 68 when the machine has no such
  // drive. Raises Change when it changes.
  void Drive(const std::string& value);

  // The user picks the drive of that letter; false when the list takes no
  // input now or there is no such drive.
  bool UserPick(const std::string& letter);

  std::string ShownText() const override { return DriveOf(raw().drive); }

  std::function<void()> OnChange;

 protected:
  bool Focusable() const override { return true; }

 private:
  std::vector<std::string> Entries() const;
  std::string DriveOf(const std::string& chosen) const;
};

struct DirListBoxDesign {
  Rect at;
  bool visible = true;
  bool enabled = true;
  std::string tool_tip;
  forms::Font font;
  std::string path;  // the open folder; empty: the root of drive C
  int32_t list_index = -1;
};

class DirListBox : public ControlOf<DirListBoxDesign> {
 public:
  DirListBox(Form& parent, std::string name, const Design& design, int16_t index = -1);

  // The open folder: "C:\" for a drive's root, else without a trailing "\".
  std::string Path() const;
  // Opens the folder; 76 when it is missing, the file system's error for a
  // bad path or an unreachable share. Clears the highlight and raises
  // Change when the folder changes.
  void Path(const std::string& value);
  // The folders in the open folder.
  int32_t ListCount() const { return static_cast<int32_t>(Children().size()); }
  // 0 and up: a folder in the open folder; -1 the open folder itself, -2
  // its parent and so on up to the root. 381 beyond either end.
  std::string List(int32_t at) const;
  // The highlighted entry; -1 the open folder. 380 outside -1 to
  // ListCount - 1.
  int32_t ListIndex() const { return state().list_index; }
  void ListIndex(int32_t value);

  // The user's side: a click highlights an entry, a double click opens it.
  // False when the list takes no input now or the entry is not there.
  bool UserHighlight(int32_t row);
  bool UserOpen(int32_t row);

  // The open folder, then its folders one a line.
  std::string ShownText() const override;
  std::string ShownValue() const override { return std::to_string(raw().list_index); }
  // The open folder and those above it, the root last: entries -1, -2 and
  // so on.
  std::vector<std::string> Parents() const;

  std::function<void()> OnChange;

 protected:
  bool Focusable() const override { return true; }

 private:
  std::string Open() const;
  std::vector<std::string> Children() const;
};

}  // namespace tov::forms
