/*
 * Reads the settings text line by line, remembering only which section it is in: a current host,
 * the drives section, or neither before the first header. A header switches that state, and the
 * settings after it go to the host in the caller's table or to the returned drive map. Hosts enter
 * the table as their headers are met, so a bad line further down leaves the earlier ones there.
 */
#include "platform/os/NetworkIni.h"

#include <fstream>
#include <string>

#include "platform/core/Error.h"

namespace tov::os {
namespace {

// Carriage return counts as blank, so a file with Windows line ends reads the same. Text that is
// blank throughout gives "".
std::string Trimmed(const std::string& s) {
  const size_t a = s.find_first_not_of(" \t\r");
  if (a == std::string::npos) return {};
  const size_t b = s.find_last_not_of(" \t\r");
  return s.substr(a, b - a + 1);
}

// Folds only A to Z of a; b has to be in small letters already or it can never match.
bool Same(const std::string& a, const char* b) {
  std::string lower;
  for (char c : a) lower.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
  return lower == b;
}

}  // namespace

std::map<char, std::filesystem::path> ReadNetworkIni(const std::filesystem::path& file,
                                                     NetworkTable& table) {
  std::map<char, std::filesystem::path> drives;
  std::ifstream in(file);
  if (!in) return drives;
  NetworkTable::Host* host = nullptr;
  bool in_drives = false;
  std::string raw;
  for (int number = 1; std::getline(in, raw); ++number) {
    const std::string line = Trimmed(raw);
    const auto bad = [&](const std::string& why) {
      Raise(5, "network.ini", file.string() + " line " + std::to_string(number) + ": " + why);
    };
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.front() == '[') {
      // A lone "[" is refused here too, since its last character is not "]", so size() - 2 below
      // cannot wrap around.
      if (line.back() != ']') bad("a section needs its closing ]");
      const std::string section = Trimmed(line.substr(1, line.size() - 2));
      host = nullptr;
      in_drives = Same(section, "drives");
      if (in_drives) continue;
      if (section.size() < 6 || !Same(section.substr(0, 5), "host ")) bad("unknown section");
      const std::string name = Trimmed(section.substr(5));
      if (name.empty() || name.find_first_of("\\/") != std::string::npos) bad("bad host name");
      host = &table.AddHost(name).Mounted();
      continue;
    }
    // Only the first "=" splits the line, so "share Data = /a=b" gives the folder /a=b.
    const size_t eq = line.find('=');
    if (eq == std::string::npos) bad("a setting needs name = value");
    const std::string key = Trimmed(line.substr(0, eq));
    const std::string value = Trimmed(line.substr(eq + 1));
    if (in_drives) {
      const char letter = key.size() == 1 ? key[0] : '\0';
      const char upper =
          letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
      // "m" has become 'M' by now; a key longer than one character or empty became '\0', which
      // sorts below 'D' and is refused with the rest.
      if (upper < 'D' || upper > 'Z') bad("a drive is one letter from D to Z");
      if (value.empty() || value[0] != '/') bad("a drive needs an absolute folder");
      drives[upper] = value;
      continue;
    }
    if (host == nullptr) bad("a setting outside a section");
    if (key.size() > 6 && Same(key.substr(0, 6), "share ")) {
      const std::string share = Trimmed(key.substr(6));
      if (share.empty() || share.find_first_of("\\/") != std::string::npos) bad("bad share name");
      if (value.empty() || value[0] != '/') bad("a share needs an absolute folder");
      host->Share(share, value);
    } else if (Same(key, "browse")) {
      if (!Same(value, "no") && !Same(value, "yes")) bad("browse is yes or no");
      host->Browsable(Same(value, "yes"));
    } else if (Same(key, "comment")) {
      host->Comment(value);
    } else {
      bad("unknown setting " + key);
    }
  }
  return drives;
}

}  // namespace tov::os
