/*
 * Lists the drives and folders of the machine and lets code or the user choose among them. Nothing
 * listed is cached: entries, child folders and parent folders are read or worked out again on each
 * call, and only the chosen drive, the open path and the highlighted row are stored. Paths pass
 * through Normal before they are compared or kept, so one folder has one spelling of its drive
 * letter and ending. User actions check input and row, take the focus, and then use the same
 * setters as code, which raise Change.
 */
#include "platform/forms/DriveDir.h"

#include <algorithm>
#include <map>

#include "platform/core/Error.h"
#include "platform/forms/Form.h"
#include "platform/forms/ListBox.h"
#include "platform/forms/Ui.h"

namespace tov::forms {
namespace {

constexpr int32_t kDeviceUnavailable = 68;
constexpr int32_t kPathNotFound = 76;

// Changes ASCII letters only, whatever the locale, so drive letters compare the same everywhere.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

bool IsSeparator(char c) { return c == '\\' || c == '/'; }

// "X:" or "X:\": a drive's root.
bool IsDriveRoot(const std::string& p) {
  return (p.size() == 2 || (p.size() == 3 && IsSeparator(p[2]))) && p[1] == ':';
}

// \\HOST\SHARE without anything below it.
bool IsShareRoot(const std::string& p) {
  // Five characters is the shortest form, as in \\A\B. Host and share must both be non-empty, and
  // a separator after the share means the path is not a share root.
  if (p.size() < 5 || !IsSeparator(p[0]) || !IsSeparator(p[1])) return false;
  const size_t host_end = p.find_first_of("\\/", 2);
  return host_end != std::string::npos && host_end > 2 && host_end + 1 < p.size() &&
         p.find_first_of("\\/", host_end + 1) == std::string::npos;
}

// The folder as the list shows it: a drive's root with its backslash, any
// other folder without a trailing one.
std::string Normal(std::string p) {
  if (IsDriveRoot(p)) return std::string(1, Upper(p[0])) + ":\\";
  while (p.size() > 1 && IsSeparator(p.back()) && !IsDriveRoot(p)) p.pop_back();
  if (p.size() >= 2 && p[1] == ':') p[0] = Upper(p[0]);
  // Stripping can lay a drive root bare, as when c: is followed by several backslashes; the second
  // call then returns at its first test.
  return IsDriveRoot(p) ? Normal(p) : p;
}

bool IsRoot(const std::string& p) { return IsDriveRoot(p) || IsShareRoot(p); }

// The parent of C:\docs is cut to C: and Normal gives it back its backslash. A path without a
// separator comes back unchanged, which Parents takes as its sign to stop.
std::string UpOf(const std::string& p) {
  const size_t cut = p.find_last_of("\\/");
  if (cut == std::string::npos) return p;
  return Normal(p.substr(0, cut));
}

// The base a name is joined to: a root drive without its backslash.
std::string Base(const std::string& p) { return IsDriveRoot(p) ? p.substr(0, 2) : p; }

}  // namespace

// --- DriveListBox

DriveListBox::DriveListBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

std::vector<std::string> DriveListBox::Entries() const {
  os::Machine& machine = Parent().ui().machine();
  // Keyed by lower-case letter, so each letter gives one entry and the list comes out in letter
  // order. Each text starts with its letter, which the lookups below rely on when they compare
  // e[0].
  std::map<char, std::string> by_letter;
  // A connection without a drive letter is left out.
  for (const os::Network::Connection& c : machine.network().connections()) {
    if (c.local.size() >= 2 && c.local[1] == ':')
      by_letter[Lower(c.local[0])] = std::string(1, Lower(c.local[0])) + ": [" + c.remote + "]";
  }
  // A drive of the machine's own wins over a connection of the same letter.
  for (const auto& [letter, folder] : machine.files().Drives())
    by_letter[Lower(letter)] =
        std::string(1, Lower(letter)) + ": [" + folder.filename().string() + "]";
  std::vector<std::string> out;
  for (auto& [letter, text] : by_letter) out.push_back(std::move(text));
  return out;
}

std::string DriveListBox::List(int32_t at) const {
  const std::vector<std::string> entries = Entries();
  if (at < 0 || at >= static_cast<int32_t>(entries.size())) Raise(err::kInvalidArrayIndex, Name());
  return entries[static_cast<size_t>(at)];
}

// No choice yet stands for drive C. A drive that has since gone is returned as it was stored.
std::string DriveListBox::DriveOf(const std::string& chosen) const {
  const char letter = chosen.empty() ? 'c' : Lower(chosen[0]);
  for (const std::string& e : Entries()) {
    if (e[0] == letter) return e;
  }
  return chosen;
}

std::string DriveListBox::Drive() const { return DriveOf(state().drive); }

void DriveListBox::Drive(const std::string& value) {
  if (value.empty()) Raise(kDeviceUnavailable, Name());
  // Only the first character counts, so D and d:\data choose the same drive.
  const char letter = Lower(value[0]);
  std::string found;
  for (const std::string& e : Entries()) {
    if (e[0] == letter) found = e;
  }
  if (found.empty()) Raise(kDeviceUnavailable, Name());
  // Read before the write, and through DriveOf, so choosing C while nothing is stored raises no
  // Change if C is listed.
  const std::string before = Drive();
  state().drive = found;
  if (found != before) Fire(OnChange);
}

bool DriveListBox::UserPick(const std::string& letter) {
  if (!CanTakeInput() || letter.empty()) return false;
  for (const std::string& e : Entries()) {
    if (e[0] == Lower(letter[0])) {
      // The focus moves only once the letter is known to be listed.
      if (!TakeFocus()) return true;
      Drive(e);
      return true;
    }
  }
  return false;
}

// --- DirListBox

DirListBox::DirListBox(Form& parent, std::string name, const Design& design, int16_t index)
    : ControlOf(parent, std::move(name), index, design) {}

// An empty stored path stands for the root of C. It reads raw(), so ShownText can use it without
// loading the form.
std::string DirListBox::Open() const {
  const std::string& p = raw().path;
  return p.empty() ? std::string("C:\\") : p;
}

// state() is called only to load the form; the value comes from Open.
std::string DirListBox::Path() const {
  (void)state();
  return Open();
}

void DirListBox::Path(const std::string& value) {
  const std::string path = Normal(value);
  if (path.empty() || !Parent().ui().machine().files().FolderExists(path))
    Raise(kPathNotFound, Name());
  const std::string before = Path();
  DirListBoxDesign& s = state();
  s.path = path;
  // The highlighted row belonged to the old folder's list, so it is dropped, even when the same
  // path is set again.
  s.list_index = -1;
  if (path != before) Fire(OnChange);
}

std::vector<std::string> DirListBox::Children() const {
  const std::string base = Base(Open());
  const os::FileSystem& files = Parent().ui().machine().files();
  std::vector<std::string> out;
  for (const std::string& name : files.List(base + "\\*", os::vbDirectory)) {
    const std::string full = os::JoinName(base, name);
    // Keeps only folders, whatever else the listing returned.
    if (files.FolderExists(full)) out.push_back(full);
  }
  return out;
}

std::vector<std::string> DirListBox::Parents() const {
  std::vector<std::string> out{Open()};
  while (!IsRoot(out.back())) {
    std::string up = UpOf(out.back());
    // Without this stop, a path that has no root and no separator would loop forever.
    if (up == out.back()) break;
    out.push_back(std::move(up));
  }
  return out;
}

std::string DirListBox::List(int32_t at) const {
  if (at >= 0) {
    const std::vector<std::string> children = Children();
    if (at >= static_cast<int32_t>(children.size())) Raise(err::kInvalidArrayIndex, Name());
    return children[static_cast<size_t>(at)];
  }
  const std::vector<std::string> parents = Parents();
  // Negative rows climb from the open folder: -1 gives index 0, the folder itself, and -2 gives
  // index 1, its parent.
  const auto up = static_cast<size_t>(-at - 1);
  if (up >= parents.size()) Raise(err::kInvalidArrayIndex, Name());
  return parents[up];
}

void DirListBox::ListIndex(int32_t value) {
  if (value < -1 || value >= ListCount()) Raise(err::kInvalidPropertyValue, Name());
  state().list_index = value;
}

bool DirListBox::UserHighlight(int32_t row) {
  if (!CanTakeInput() || row < -1 || row >= ListCount()) return false;
  if (!TakeFocus()) return true;
  ListIndex(row);
  return true;
}

bool DirListBox::UserOpen(int32_t row) {
  // With three entries in Parents, row -3 gives 2 and passes, while -4 gives 3 and is refused. For
  // rows from 0 up this last test is never true, and ListCount sets their limit.
  if (!CanTakeInput() || row >= ListCount() || -row - 1 >= static_cast<int32_t>(Parents().size()))
    return false;
  if (!TakeFocus()) return true;
  Path(List(row));
  return true;
}

std::string DirListBox::ShownText() const {
  std::string out = Open();
  // The open folder is already in the text, so its line stays even if listing its children fails.
  try {
    for (const std::string& c : Children()) out += "\n" + c;
  } catch (const Error&) {
    // A folder gone from under the list shows no folders.
  }
  return out;
}

}  // namespace tov::forms
