// A machine's Outlook: its profiles (one SQLite file each under
// <LocalAppData>/ol, or all in memory for tests) and the open profile
// stores that the application and every session share.
#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/ol/ProfileStore.h"
#include "platform/os/Machine.h"

namespace tov::ol {

struct OutlookOptions {
  bool in_memory = false;  // tests; same schema, nothing on disk
};

class Outlook {
 public:
  // The machine's Outlook, made on first use with the profile files.
  static Outlook& Of(os::Machine& machine);
  // Replaces the machine's Outlook (tests choose in-memory profiles).
  static Outlook& Install(os::Machine& machine, OutlookOptions options);
  // Closes its profiles; the next Of makes a new one.
  static void Uninstall(os::Machine& machine);
  // The process holding the profiles died: the system closes their files
  // and frees their locks, so the profiles open again from what was
  // committed. Nothing more is written; handles still held must not be used.
  void DropFiles();
  // The installed one, or null.
  static Outlook* Find(const os::Machine& machine);

  Outlook(os::Machine& machine, OutlookOptions options);
  Outlook(const Outlook&) = delete;
  Outlook& operator=(const Outlook&) = delete;

  os::Machine& machine() const { return machine_; }
  bool in_memory() const { return options_.in_memory; }

  // Profile names in creation order; the first is the default.
  const std::vector<std::string>& ProfileNames() const { return profiles_; }
  std::string DefaultProfile() const { return profiles_.empty() ? std::string() : profiles_[0]; }
  bool HasProfile(const std::string& name) const;
  // Raises 5 for an empty or taken name.
  void CreateProfile(const std::string& name);
  // Takes a profile out of the list, as the mail set-up deletes one; 5 for
  // an unknown profile or one that is open.
  void RemoveProfile(const std::string& name);
  // The profile's store, opened on first use: 0x80040111 when the profile
  // is missing, held by another process or of a newer version.
  std::shared_ptr<ProfileStore> Profile(const std::string& name);
  std::filesystem::path ProfileFile(const std::string& name) const;

  // The host program's own log: problems it met that no caller is told in
  // detail (a damaged profile file). Also written to standard error.
  const std::vector<std::string>& log() const { return log_; }
  void Log(const std::string& line);

  // Whether the host program has the application open.
  bool running() const { return running_ > 0; }
  void AddRunning(int delta) { running_ += delta; }

 private:
  std::filesystem::path Folder() const;
  void WriteProfileList() const;

  os::Machine& machine_;
  const OutlookOptions options_;
  std::vector<std::string> profiles_;
  std::map<std::string, std::shared_ptr<ProfileStore>> open_;
  std::vector<std::string> log_;
  int running_ = 0;
};

}  // namespace tov::ol
