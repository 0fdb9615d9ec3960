/*
 * Keeps one Outlook per machine in a service slot and ties together its list of profile names,
 * their files and the stores opened from them. The constructor reads the names from a text file,
 * one per line, and creating or removing a profile rewrites that file. Profile opens a store on
 * first use and then hands the same shared store to later callers. With in_memory set, neither the
 * list nor a profile file is used.
 */
#include "platform/ol/Outlook.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <fstream>

#include "platform/core/Error.h"
#include "platform/ol/MapiErrors.h"
#include "platform/os/PartFile.h"
#include "platform/os/System.h"

namespace tov::ol {
namespace {

// The machine's Outlook lives in a per-machine slot, so it ends with its
// machine.
struct Slot {
  explicit Slot(os::Machine&) {}
  std::unique_ptr<Outlook> outlook;
};

// Turns a profile name into a file name: ASCII letters, digits, space, underscore, dot and hyphen
// stay, and other bytes become a percent sign and two hex digits. "a/b" gives "a%2Fb". The percent
// sign is escaped too, as "%25", so two different names cannot give the same result.
std::string EscapeProfile(const std::string& name) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  for (const char ch : name) {
    // A plain char may be negative for bytes from 0x80 up, which would index kHex out of bounds.
    const auto c = static_cast<unsigned char>(ch);
    const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                       c == ' ' || c == '_' || c == '.' || c == '-';
    if (plain) {
      out.push_back(ch);
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0xF]);
    }
  }
  return out;
}

constexpr const char* kProfileList = "profiles.txt";

}  // namespace

Outlook& Outlook::Of(os::Machine& machine) {
  Slot& slot = machine.Service<Slot>();
  if (!slot.outlook) slot.outlook = std::make_unique<Outlook>(machine, OutlookOptions{});
  return *slot.outlook;
}

Outlook& Outlook::Install(os::Machine& machine, OutlookOptions options) {
  Slot& slot = machine.Service<Slot>();
  // The old Outlook goes before the new one is built, so its hold on open stores has ended by the
  // time the new one reads the profile list.
  slot.outlook.reset();
  slot.outlook = std::make_unique<Outlook>(machine, options);
  return *slot.outlook;
}

void Outlook::Uninstall(os::Machine& machine) { machine.Service<Slot>().outlook.reset(); }

void Outlook::DropFiles() {
  for (auto& [name, ps] : open_) ps->DropFiles();
}

Outlook* Outlook::Find(const os::Machine& machine) {
  return const_cast<os::Machine&>(machine).Service<Slot>().outlook.get();
}

Outlook::Outlook(os::Machine& machine, OutlookOptions options)
    : machine_(machine), options_(options) {
  if (options_.in_memory) return;
  std::ifstream in(Folder() / kProfileList, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) profiles_.push_back(line);
  }
}

std::filesystem::path Outlook::Folder() const {
  char path[260] = {};
  if (machine_.system().SHGetFolderPathA(os::CSIDL_LOCAL_APPDATA | os::CSIDL_FLAG_CREATE, path) !=
      os::S_OK)
    RaiseMapi(hr::kLogonFailed, "Application.Open");
  const std::filesystem::path folder = std::filesystem::path(path) / "ol";
  std::error_code ec;
  // create_directories returns true only when it made the folder, so the mode of an existing
  // folder is left alone.
  if (std::filesystem::create_directories(folder, ec)) ::chmod(folder.c_str(), 0700);
  return folder;
}

std::filesystem::path Outlook::ProfileFile(const std::string& name) const {
  return Folder() / (EscapeProfile(name) + ".sqlite");
}

bool Outlook::HasProfile(const std::string& name) const {
  for (const auto& p : profiles_)
    if (p == name) return true;
  return false;
}

void Outlook::CreateProfile(const std::string& name) {
  if (name.empty() || name.find('\n') != std::string::npos || HasProfile(name))
    Raise(err::kInvalidCall, "ol.CreateProfile");
  profiles_.push_back(name);
  if (!options_.in_memory) WriteProfileList();
}

void Outlook::RemoveProfile(const std::string& name) {
  const auto at = std::find(profiles_.begin(), profiles_.end(), name);
  // Entries stay in open_ for as long as this Outlook lives, so a profile that was opened once
  // counts as open from then on.
  if (at == profiles_.end() || open_.count(name) > 0) Raise(err::kInvalidCall, "ol.RemoveProfile");
  profiles_.erase(at);
  if (!options_.in_memory) WriteProfileList();
}

void Outlook::WriteProfileList() const {
  machine_.loop().commits().Barrier();
  const auto list = Folder() / kProfileList;
  std::filesystem::path part;
  // The text goes to a part file that is then renamed over the list, so a failed write leaves the
  // previous list in place.
  const int fd = os::CreatePartFile(list, &part, 0600);
  if (fd < 0) RaiseMapi(hr::kCallFailed, "CreateProfile");
  std::string text;
  for (const auto& p : profiles_) text += p + "\n";
  bool written = true;
  for (size_t done = 0; written && done < text.size();) {
    const ssize_t put = ::write(fd, text.data() + done, text.size() - done);
    if (put < 0 && errno == EINTR) continue;
    // A short write goes round the loop again from the new offset; a result of 0 counts as
    // failure, so the loop cannot spin.
    written = put > 0;
    if (written) done += static_cast<size_t>(put);
  }
  if (::close(fd) != 0 || !written) {
    ::unlink(part.c_str());
    RaiseMapi(hr::kCallFailed, "CreateProfile");
  }
  std::error_code ec;
  std::filesystem::rename(part, list, ec);
  if (ec) {
    ::unlink(part.c_str());
    RaiseMapi(hr::kCallFailed, "CreateProfile");
  }
}

std::shared_ptr<ProfileStore> Outlook::Profile(const std::string& name) {
  if (auto hit = open_.find(name); hit != open_.end()) return hit->second;
  if (!HasProfile(name)) RaiseMapi(hr::kLogonFailed, "Logon");
  std::shared_ptr<ProfileStore> ps;
  try {
    ps = ProfileStore::Open(machine_, name,
                            options_.in_memory ? std::filesystem::path() : ProfileFile(name));
  } catch (const DamagedProfile& e) {
    // The file stays as it is for the user; the logon fails with the reason logged.
    Log("The profile '" + name + "' is damaged: " + e.what());
    RaiseMapi(hr::kLogonFailed, "Logon");
  }
  // Reached only after a successful open, so a failed logon leaves no entry and the next call
  // tries again.
  open_[name] = ps;
  return ps;
}

void Outlook::Log(const std::string& line) {
  log_.push_back(line);
  std::fprintf(stderr, "ol: %s\n", line.c_str());
}

}  // namespace tov::ol
